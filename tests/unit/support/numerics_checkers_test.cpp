// The residual checkers every numerical test relies on: a NaN or an
// infinity in a solution never meets a bound (std::max(r, NaN) keeps r, so
// a checker built on it passed a NaN solution), the worst of several
// columns is the one reported, and the products with a mirrored storage
// agree with the dense matrix, also transposed.
#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "numerics.hpp"

namespace {

using zc = std::complex<double>;
using vqsupport::CsrView;
using vqsupport::Mirror;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// [[4, 1, 0], [1, 3, -1], [0, -1, 2]] in upper storage, and the same matrix
// stored in full with an unsymmetric (3, 1) entry for the transposed case.
struct Fixture {
  std::vector<int> ia_u{1, 3, 5, 6}, ja_u{1, 2, 2, 3, 3};
  std::vector<double> a_u{4.0, 1.0, 3.0, -1.0, 2.0};
  std::vector<int> ia_f{1, 3, 6, 9}, ja_f{1, 2, 1, 2, 3, 1, 2, 3};
  std::vector<double> a_f{4.0, 1.0, 1.0, 3.0, -1.0, 0.5, -1.0, 2.0};
  CsrView<double> upper() const { return {3, ia_u.data(), ja_u.data(), a_u.data(), Mirror::symmetric}; }
  CsrView<double> full() const { return {3, ia_f.data(), ja_f.data(), a_f.data(), Mirror::none}; }
};

// Every checker of a solution, on the upper-storage fixture, with b = A x
// for the x it is given.
struct Checker {
  const char* name;
  std::function<double(const Fixture&, const std::vector<double>& x, const std::vector<double>& b)> measure;
};

const Checker kCheckers[] = {
    {"scaled_residual", [](const Fixture& f, const auto& x, const auto& b) {
       return vqsupport::scaled_residual(f.upper(), x.data(), b.data());
     }},
    {"scaled_residual transposed", [](const Fixture& f, const auto& x, const auto& b) {
       return vqsupport::scaled_residual(f.upper(), x.data(), b.data(), true);
     }},
    {"worst_scaled_residual", [](const Fixture& f, const auto& x, const auto& b) {
       // The given column second, after an exact one.
       std::vector<double> xx{1.0, 2.0, 3.0}, bb = vqsupport::multiply(f.upper(), xx.data());
       xx.insert(xx.end(), x.begin(), x.end());
       bb.insert(bb.end(), b.begin(), b.end());
       return vqsupport::worst_scaled_residual(f.upper(), xx.data(), bb.data(), 2);
     }},
    {"dense_scaled_residual", [](const Fixture& f, const auto& x, const auto& b) {
       const std::vector<double> d = vqsupport::dense(f.upper());
       return vqsupport::dense_scaled_residual(3, 1, d.data(), 3, x.data(), 3, b.data(), 3);
     }},
    {"relative_residual", [](const Fixture& f, const auto& x, const auto& b) {
       return vqsupport::relative_residual(f.upper(), x.data(), b.data());
     }},
    {"frobenius_scaled_residual", [](const Fixture& f, const auto& x, const auto& b) {
       return vqsupport::frobenius_scaled_residual(f.upper(), x.data(), b.data());
     }},
    {"relative_difference", [](const Fixture&, const auto& x, const auto&) {
       return vqsupport::relative_difference(std::vector<double>{1.0, -1.0, 0.5}, x);
     }},
};

TEST(ResidualCheckers, ANanOrAnInfinityInTheSolutionMeetsNoBound) {
  const Fixture f;
  const std::vector<double> exact{1.0, -1.0, 0.5};
  const std::vector<double> b = vqsupport::multiply(f.upper(), exact.data());
  for (const Checker& c : kCheckers) {
    EXPECT_LT(c.measure(f, exact, b), 1e-15) << c.name;
    for (int at = 0; at < 3; ++at) {
      for (double bad : {kNan, kInf, -kInf}) {
        std::vector<double> x = exact;
        x[at] = bad;
        EXPECT_EQ(c.measure(f, x, b), kInf) << c.name << ": " << bad << " at " << at;
      }
    }
  }
}

TEST(ResidualCheckers, ANanInTheRightHandSideMeetsNoBound) {
  const Fixture f;
  const std::vector<double> x{1.0, -1.0, 0.5};
  std::vector<double> b = vqsupport::multiply(f.upper(), x.data());
  b[1] = kNan;
  for (const Checker& c : kCheckers) {
    if (std::string(c.name) == "relative_difference") continue;  // reads no right-hand side
    EXPECT_EQ(c.measure(f, x, b), kInf) << c.name;
  }
}

// The worst column decides, whichever it is; a wrong column far below the
// norms still shows.
TEST(ResidualCheckers, SeveralColumnsReportTheWorst) {
  const Fixture f;
  const CsrView<double> A = f.full();
  const std::vector<double> x{1.0, 2.0, 3.0, -1.0, 0.0, 4.0, 0.5, 0.5, 0.5};
  std::vector<double> b;
  for (int c = 0; c < 3; ++c) {
    const std::vector<double> bc = vqsupport::multiply(A, x.data() + 3 * c);
    b.insert(b.end(), bc.begin(), bc.end());
  }
  EXPECT_LT(vqsupport::worst_scaled_residual(A, x.data(), b.data(), 3), 1e-16);
  for (int c = 0; c < 3; ++c) {
    std::vector<double> wrong = b;
    wrong[3 * c + 1] += 1e-6;
    const double one = vqsupport::scaled_residual(A, x.data() + 3 * c, wrong.data() + 3 * c);
    EXPECT_GT(one, 1e-8) << c;
    EXPECT_EQ(vqsupport::worst_scaled_residual(A, x.data(), wrong.data(), 3), one) << c;
    const std::vector<double> d = vqsupport::dense(A);
    EXPECT_DOUBLE_EQ(vqsupport::dense_scaled_residual(3, 3, d.data(), 3, x.data(), 3, wrong.data(), 3), one) << c;
  }
}

// Products and residuals of A^T for the three storages against the dense
// transpose (the mirrored entry of A^T is the stored entry's own position).
TEST(ResidualCheckers, TransposedProductsMatchTheDenseTranspose) {
  const Fixture f;
  const std::vector<int> ia{1, 3, 5, 6}, ja{1, 2, 2, 3, 3};
  const std::vector<zc> az{zc(4, 0), zc(1, 2), zc(3, 0), zc(-1, 0.5), zc(2, 0)};
  const std::vector<zc> xz{zc(1, 1), zc(-2, 0.5), zc(0.25, -3)};
  for (Mirror m : {Mirror::symmetric, Mirror::hermitian}) {
    const CsrView<zc> A{3, ia.data(), ja.data(), az.data(), m};
    const std::vector<zc> d = vqsupport::dense(A);
    const std::vector<zc> y = vqsupport::multiply(A, xz.data(), true);
    for (int i = 0; i < 3; ++i) {
      zc want(0);
      for (int j = 0; j < 3; ++j) want += d[j + 3 * i] * xz[j];
      EXPECT_LT(std::abs(y[i] - want), 1e-14) << static_cast<int>(m) << " row " << i;
    }
    EXPECT_LT(vqsupport::scaled_residual(A, xz.data(), y.data(), true), 1e-16);
  }
  const std::vector<double> x{1.0, -2.0, 3.0};
  const std::vector<double> y = vqsupport::multiply(f.full(), x.data(), true);
  EXPECT_EQ(y, (std::vector<double>{4.0 - 2.0 + 1.5, 1.0 - 6.0 - 3.0, 2.0 + 6.0}));
  EXPECT_LT(vqsupport::scaled_residual(f.full(), x.data(), y.data(), true), 1e-16);
  EXPECT_GT(vqsupport::scaled_residual(f.full(), x.data(), y.data(), false), 1e-2);
}

}  // namespace
