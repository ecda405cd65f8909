// Residual entry: y = A x and the two norms, against dense products.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "common/name_forms.hpp"
#include "velquor.h"

// Checks the residual entry, which returns y = A x, the norm of b and the norm of A x - b. Test
// matrices are kept as complex numbers for every type; residual() flattens them into the plain
// double arrays the entry takes, and expect_matches_dense() compares its answer with a product
// computed from dense(). The remaining tests pass raw arrays to pin down the answers for an empty
// system, refused types and bad patterns. This macro declares one exported spelling and is applied
// to the whole name list, which the last test uses again to call each of them.
#define VQ_DECLARE_RESIDUAL(name)                                                              \
  extern "C" void name(const int*, const int*, double*, int*, int*, double*, double*, double*, \
                       double*, double*);
VELQUOR_RESIDUAL_NAMES(VQ_DECLARE_RESIDUAL)

namespace {

using Complex = std::complex<double>;

/// Compressed-row matrix with its dense counterpart.
struct Sparse {
  int type;
  int n;
  std::vector<int> ia, ja;
  std::vector<Complex> a;  // imaginary parts zero for the real types
};

// Covers only the complex types the entry accepts; 3 and -4 are among the types it refuses, so
// they never get here.
bool complex_type(int t) { return t == 6 || t == 13; }

/// Dense A as the storage means it: symmetric storage mirrors every
/// off-diagonal entry (without conjugation), wherever it stands in the row.
std::vector<Complex> dense(const Sparse& s) {
  const bool sym = s.type == 2 || s.type == -2 || s.type == 6;
  // Starts at zero and is filled by adding, so entries that repeat a position sum up.
  std::vector<Complex> d(static_cast<size_t>(s.n * s.n));
  for (int i = 0; i < s.n; ++i)
    for (int k = s.ia[i] - 1; k < s.ia[i + 1] - 1; ++k) {
      const int j = s.ja[k] - 1;
      d[i * s.n + j] += s.a[k];
      // The diagonal is left out, as mirroring it would double it. An entry 2 at (1,3) of a 3 x 3
      // matrix goes to d[2] and d[6].
      if (sym && j != i) d[j * s.n + i] += s.a[k];
    }
  return d;
}

struct Result {
  std::vector<Complex> y;
  double norm_b, norm_res;
};

// Writes (re, im) pairs for complex types; for real types the imaginary parts are dropped, so the
// output has one double per number.
std::vector<double> flat(const std::vector<Complex>& v, bool cpx) {
  std::vector<double> out;
  for (const Complex& z : v) {
    out.push_back(z.real());
    if (cpx) out.push_back(z.imag());
  }
  return out;
}

// Takes the matrix by value because the entry wants non-const pointers to the type, the order and
// the pattern.
Result residual(Sparse s, const std::vector<Complex>& b, const std::vector<Complex>& x) {
  const bool cpx = complex_type(s.type);
  std::vector<double> a = flat(s.a, cpx), bf = flat(b, cpx), xf = flat(x, cpx);
  std::vector<double> y(bf.size(), 0.0);
  // -5 is neither a possible norm nor the -1 of a refusal, so a norm that was not written shows
  // up.
  Result r{{}, -5.0, -5.0};
  velquor_abi::velquor_residual(&s.type, &s.n, a.data(), s.ia.data(), s.ja.data(), bf.data(),
                                xf.data(), y.data(), &r.norm_b, &r.norm_res);
  for (int i = 0; i < s.n; ++i)
    r.y.push_back(cpx ? Complex(y[2 * i], y[2 * i + 1]) : Complex(y[i], 0.0));
  return r;
}

void expect_matches_dense(const Sparse& s, const std::vector<Complex>& b,
                          const std::vector<Complex>& x, const std::string& what) {
  const std::vector<Complex> d = dense(s);
  const Result r = residual(s, b, x);
  double nb = 0.0, nr = 0.0, scale = 0.0;
  for (int i = 0; i < s.n; ++i) {
    Complex yi = 0.0;
    for (int j = 0; j < s.n; ++j) {
      yi += d[i * s.n + j] * x[j];
      // Sums the sizes of all products. The residual can cancel to almost nothing while its
      // rounding error follows the terms, so its tolerance is scaled by them.
      scale += std::abs(d[i * s.n + j] * x[j]);
    }
    EXPECT_NEAR(std::abs(r.y[i] - yi), 0.0, 1e-14 * (1.0 + std::abs(yi))) << what << " row " << i;
    // std::norm is the squared modulus, which is why the roots are taken only at the comparison.
    nb += std::norm(b[i]);
    nr += std::norm(yi - b[i]);
  }
  EXPECT_NEAR(r.norm_b, std::sqrt(nb), 1e-14 * std::sqrt(nb)) << what;
  EXPECT_NEAR(r.norm_res, std::sqrt(nr), 1e-14 * (scale + std::sqrt(nb))) << what;
}

TEST(Residual, ExactSolutionOfATwoByTwoGeneralMatrix) {
  Sparse s{11, 2, {1, 3, 5}, {1, 2, 1, 2}, {1, 2, 3, 4}};
  const Result r = residual(s, {3, 7}, {1, 1});
  EXPECT_EQ(r.y[0], Complex(3, 0));
  EXPECT_EQ(r.y[1], Complex(7, 0));
  EXPECT_EQ(r.norm_res, 0.0);
  // b = (3, 7) gives 9 + 49 = 58 under the root.
  EXPECT_DOUBLE_EQ(r.norm_b, std::sqrt(58.0));
}

TEST(Residual, EveryStorageAgreesWithTheDenseProduct) {
  const std::vector<Complex> x5 = {{1, -1}, {0.5, 2}, {-3, 0.25}, {2, 2}, {-1, 0}};
  const std::vector<Complex> b5 = {{4, 1}, {-2, 0}, {1, 1}, {0, -3}, {2, 0.5}};
  std::vector<Complex> xr, br;
  for (auto z : x5) xr.push_back(z.real());
  for (auto z : b5) br.push_back(z.real());
  // Upper triangle of a 5x5 matrix, rows sorted.
  const std::vector<int> ia_u{1, 4, 6, 8, 10, 11}, ja_u{1, 2, 5, 2, 3, 3, 4, 4, 5, 5};
  std::vector<Complex> v_u;
  // The imaginary parts cycle through -1, 0, 1 and are nonzero for some off-diagonal entries, so a
  // conjugated mirror in type 6 would change the product.
  for (int k = 0; k < 10; ++k) v_u.push_back(Complex(1.5 * k - 4, k % 3 - 1.0));
  std::vector<Complex> v_ur;
  for (auto z : v_u) v_ur.push_back(z.real());
  // A general 5x5 matrix with an empty row 3.
  const std::vector<int> ia_g{1, 3, 6, 6, 8, 10}, ja_g{1, 4, 1, 2, 5, 3, 4, 1, 5};
  std::vector<Complex> v_g;
  for (int k = 0; k < 9; ++k) v_g.push_back(Complex(2.0 - 0.75 * k, 0.5 * k));
  std::vector<Complex> v_gr;
  for (auto z : v_g) v_gr.push_back(z.real());

  expect_matches_dense({2, 5, ia_u, ja_u, v_ur}, br, xr, "type 2");
  expect_matches_dense({-2, 5, ia_u, ja_u, v_ur}, br, xr, "type -2");
  expect_matches_dense({6, 5, ia_u, ja_u, v_u}, b5, x5, "type 6, not conjugated");
  expect_matches_dense({11, 5, ia_g, ja_g, v_gr}, br, xr, "type 11");
  expect_matches_dense({13, 5, ia_g, ja_g, v_g}, b5, x5, "type 13");
}

TEST(Residual, SymmetricRowsNeedNotStartWithTheirDiagonal) {
  // Row 1 stores its columns as 3, 1; row 2 has no diagonal at all; row 3
  // stores only its diagonal.  Each entry is read by its column index.
  Sparse s{-2, 3, {1, 3, 4, 5}, {3, 1, 3, 3}, {2.0, 5.0, -1.0, 4.0}};
  const std::vector<Complex> x{1.0, 2.0, 3.0};
  const Result r = residual(s, {0, 0, 0}, x);
  // Dense: [[5, 0, 2], [0, 0, -1], [2, -1, 4]].
  EXPECT_EQ(r.y[0], Complex(5 + 6, 0));
  // Row 2 stores only (2,3) = -1, so y(2) = -1 * 3; the diagonal that is not stored counts as 0.
  EXPECT_EQ(r.y[1], Complex(-3, 0));
  EXPECT_EQ(r.y[2], Complex(2 - 2 + 12, 0));
  expect_matches_dense(s, {1, 1, 1}, x, "unsorted rows");
}

TEST(Residual, LowerEntriesOfASymmetricMatrixCountTwice) {
  // The full 2x2 [[2, 1], [1, 3]] given to a symmetric type: the (2,1)
  // entry stands for itself and its mirror, as the storage says.
  Sparse s{-2, 2, {1, 3, 5}, {1, 2, 1, 2}, {2.0, 1.0, 1.0, 3.0}};
  const Result r = residual(s, {0, 0}, {1.0, 1.0});
  // The matrix in effect is [[2, 2], [2, 3]], because each off-diagonal entry lands on both
  // positions. With x = (1, 1) that gives 4 and 5, not the 3 and 4 of the full matrix.
  EXPECT_EQ(r.y[0], Complex(2 + 1 + 1, 0));
  EXPECT_EQ(r.y[1], Complex(1 + 1 + 3, 0));
}

TEST(Residual, ZeroSolutionGivesTheNormOfB) {
  Sparse s{11, 2, {1, 3, 5}, {1, 2, 1, 2}, {1, 2, 3, 4}};
  const Result r = residual(s, {3, -4}, {0, 0});
  EXPECT_EQ(r.y[0], Complex(0, 0));
  EXPECT_EQ(r.y[1], Complex(0, 0));
  // 3 and -4 give exactly 5. With A x = 0 the residual is -b, so both norms agree.
  EXPECT_EQ(r.norm_b, 5.0);
  EXPECT_EQ(r.norm_res, 5.0);
}

TEST(Residual, EmptySystemTouchesNothing) {
  int type = 11, n = 0;
  int ia[1] = {1}, ja[1] = {1};
  double a[1] = {1}, b[1] = {1}, x[1] = {1}, y[1] = {42};
  // Preset to an impossible norm, so the zeros below must have been written even for n = 0.
  double norm_b = -3, norm_res = -3;
  velquor_abi::velquor_residual(&type, &n, a, ia, ja, b, x, y, &norm_b, &norm_res);
  EXPECT_EQ(norm_b, 0.0);
  EXPECT_EQ(norm_res, 0.0);
  EXPECT_EQ(y[0], 42.0);
}

TEST(Residual, UnsupportedTypesAnswerWithoutEndingTheProcess) {
  for (int type : {1, 3, 4, -4, 5, 0}) {
    int t = type, n = 2;
    int ia[3] = {1, 2, 3}, ja[2] = {1, 2};
    // Four doubles per array leave room for two complex rows, whichever way a type would read
    // them.
    double a[4] = {1, 0, 1, 0}, b[4] = {1, 0, 1, 0}, x[4] = {1, 0, 1, 0};
    double y[4] = {9, 9, 9, 9};
    double norm_b = 0, norm_res = 0;
    ::testing::internal::CaptureStdout();
    velquor_abi::velquor_residual(&t, &n, a, ia, ja, b, x, y, &norm_b, &norm_res);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              " [VELQUOR] This option is not yet available\n")
        << type;
    // A norm cannot be negative, and the entry has no error argument, so -1 in both norms is how a
    // caller learns of the refusal.
    EXPECT_EQ(norm_b, -1.0) << type;
    EXPECT_EQ(norm_res, -1.0) << type;
    for (double v : y) EXPECT_EQ(v, 9.0) << type;
  }
}

TEST(Residual, APatternLeadingOutsideTheArraysIsRefused) {
  struct Case {
    const char* what;
    std::vector<int> ia, ja;
  };
  const std::vector<Case> cases = {
      {"column beyond n", {1, 2, 3}, {1, 3}},
      {"column 0", {1, 2, 3}, {0, 2}},
      {"zero-based row starts", {0, 1, 2}, {1, 2}},
      {"falling row starts", {1, 3, 2}, {1, 2}},
  };
  // One real general, one symmetric and one complex type, so the pattern check is exercised for
  // each kind of storage.
  for (int type : {11, -2, 13}) {
    for (const Case& c : cases) {
      int t = type, n = 2;
      std::vector<int> ia = c.ia, ja = c.ja;
      // n = 2 needs four doubles for type 13; the real types use the first two of b and x.
      std::vector<double> a(4, 1.0), b(4, 1.0), x(4, 1.0);
      std::vector<double> y(6, 9.0);  // two guard entries past the largest use
      double norm_b = 0, norm_res = 0;
      velquor_abi::velquor_residual(&t, &n, a.data(), ia.data(), ja.data(), b.data(), x.data(),
                                    y.data(), &norm_b, &norm_res);
      EXPECT_EQ(norm_b, -1.0) << c.what << " type " << type;
      EXPECT_EQ(norm_res, -1.0) << c.what << " type " << type;
      EXPECT_EQ(y, std::vector<double>(6, 9.0)) << c.what << " type " << type;
    }
  }
}

TEST(Residual, EverySpellingReachesTheBody) {
  int type = 11, n = 2, ia[3] = {1, 3, 5}, ja[4] = {1, 2, 1, 2};
  double a[4] = {1, 2, 3, 4}, b[2] = {3, 7}, x[2] = {1, 1};
  int calls = 0;
// Every spelling gets its own y and norms, so none can pass on the results of the one before;
// #name puts the spelling into the failure message.
#define VQ_CALL_RESIDUAL(name)                                 \
  {                                                            \
    double y[2] = {0, 0}, nb = -1, nr = -1;                    \
    name(&type, &n, a, ia, ja, b, x, y, &nb, &nr);             \
    EXPECT_TRUE(y[0] == 3 && y[1] == 7 && nr == 0.0) << #name; \
    EXPECT_DOUBLE_EQ(nb, std::sqrt(58.0)) << #name;            \
    ++calls;                                                   \
  }
  // The count after the list would reveal a spelling that was dropped or added, which the checks
  // inside the macro cannot notice.
  VELQUOR_RESIDUAL_NAMES(VQ_CALL_RESIDUAL)
  EXPECT_EQ(calls, 12);
}

}  // namespace
