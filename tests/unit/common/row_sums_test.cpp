// The row sums of |A| and the infinity norm that the backward error, the
// selected inversion's solves and its dense LU share, against the same sums
// of a dense copy of the matrix, for every storage the solver keeps: general
// (and its transpose), the upper triangle of a real symmetric, a complex
// symmetric and a Hermitian matrix (off-diagonal entries counted in their
// row and their column, the diagonal once), with an empty row and explicitly
// stored zeros; the same sums from 0-based 64-bit row offsets; NaN and
// entries outside the matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "../support/numerics.hpp"
#include "common/row_sums.hpp"

namespace {

using zc = std::complex<double>;

struct Case {
  const char* name;
  int n;
  std::vector<int> ia, ja;  // 1-based
  std::vector<zc> a;        // real cases use the real parts
  bool complex_values;
  vqsupport::Mirror mirror;
  bool transposed;
};

// Rows of uneven weight, so that row and column sums differ.
const std::vector<int> kGeneralIa{1, 3, 6, 7, 9};
const std::vector<int> kGeneralJa{1, 3, 1, 2, 4, 3, 2, 4};
const std::vector<zc> kGeneralA{{4, 1}, {-1, 2}, {-7.5, 0}, {2, -3}, {0.25, 0}, {3, 4}, {-6, 1}, {1, 0}};

// Upper triangle with the diagonal; row 3 holds only its diagonal.
const std::vector<int> kUpperIa{1, 4, 6, 7, 8};
const std::vector<int> kUpperJa{1, 2, 4, 2, 3, 3, 4};
const std::vector<zc> kUpperA{{5, 0}, {-2, 1}, {0.5, -0.5}, {3, 0}, {-4, 3}, {-1, 0}, {6, 0}};

// Row 2 empty, row 4 without its diagonal, an explicit zero on and off the
// diagonal.
const std::vector<int> kHolesIa{1, 3, 3, 5, 6};
const std::vector<int> kHolesJa{1, 4, 1, 3, 2};
const std::vector<zc> kHolesA{{0, 0}, {2, -1}, {-3, 0}, {0, 0}, {1.5, 2}};

// Upper triangle: row 2 empty (no diagonal either), an explicit zero.
const std::vector<int> kUpperHolesIa{1, 3, 3, 5, 6};
const std::vector<int> kUpperHolesJa{1, 3, 3, 4, 4};
const std::vector<zc> kUpperHolesA{{2, 0}, {0, 0}, {-1, 0}, {7, -2}, {0.5, 0}};

using M = vqsupport::Mirror;
const Case kCases[] = {
    {"general", 4, kGeneralIa, kGeneralJa, kGeneralA, false, M::none, false},
    {"general_transposed", 4, kGeneralIa, kGeneralJa, kGeneralA, false, M::none, true},
    {"complex_general", 4, kGeneralIa, kGeneralJa, kGeneralA, true, M::none, false},
    {"complex_general_transposed", 4, kGeneralIa, kGeneralJa, kGeneralA, true, M::none, true},
    {"symmetric_upper", 4, kUpperIa, kUpperJa, kUpperA, false, M::symmetric, false},
    {"symmetric_upper_transposed", 4, kUpperIa, kUpperJa, kUpperA, false, M::symmetric, true},
    {"complex_symmetric_upper", 4, kUpperIa, kUpperJa, kUpperA, true, M::symmetric, false},
    {"hermitian_upper", 4, kUpperIa, kUpperJa, kUpperA, true, M::hermitian, false},
    {"empty_row_explicit_zeros", 4, kHolesIa, kHolesJa, kHolesA, false, M::none, false},
    {"empty_row_explicit_zeros_transposed", 4, kHolesIa, kHolesJa, kHolesA, true, M::none, true},
    {"upper_empty_row_explicit_zero", 4, kUpperHolesIa, kUpperHolesJa, kUpperHolesA, false, M::symmetric, false},
    {"hermitian_empty_row_explicit_zero", 4, kUpperHolesIa, kUpperHolesJa, kUpperHolesA, true, M::hermitian,
     false},
};

template <class T>
std::vector<T> values_of(const Case& c) {
  std::vector<T> v;
  for (const zc& z : c.a) {
    if constexpr (std::is_same_v<T, zc>) {
      v.push_back(z);
    } else {
      v.push_back(static_cast<T>(z.real()));
    }
  }
  return v;
}

// Sums of |d(i, j)| over j (over i when transposed) of the dense copy.
template <class T>
std::vector<double> dense_sums(const Case& c, const std::vector<T>& a) {
  const vqsupport::CsrView<T> view{c.n, c.ia.data(), c.ja.data(), a.data(), c.mirror};
  const std::vector<T> d = vqsupport::dense(view);
  std::vector<double> s(static_cast<std::size_t>(c.n), 0.0);
  for (int i = 0; i < c.n; ++i) {
    for (int j = 0; j < c.n; ++j) {
      s[c.transposed ? j : i] += vqsupport::magnitude(d[i + static_cast<std::size_t>(j) * c.n]);
    }
  }
  return s;
}

template <class T>
void check(const Case& c) {
  SCOPED_TRACE(c.name);
  const std::vector<T> a = values_of<T>(c);
  const bool mirrored = c.mirror != M::none;
  const std::vector<double> want = dense_sums(c, a);
  double want_norm = 0.0;
  for (const double w : want) want_norm = std::max(want_norm, w);

  const velquor::SparseRows<T> rows{c.n, c.ia.data(), c.ja.data(), a.data(), 1, mirrored};
  std::vector<double> got(static_cast<std::size_t>(c.n), -1.0);
  velquor::abs_row_sums(rows, c.transposed, got.data());
  // The same matrix as 0-based 64-bit offsets (the selected inversion's
  // rows in factor numbering): the same sums, bit for bit.
  std::vector<std::int64_t> offsets(c.ia.begin(), c.ia.end());
  for (std::int64_t& o : offsets) o -= 1;
  const velquor::SparseRows<T, std::int64_t> rows64{c.n, offsets.data(), c.ja.data(), a.data(), 0, mirrored};
  std::vector<double> got64(static_cast<std::size_t>(c.n), -1.0);
  velquor::abs_row_sums(rows64, c.transposed, got64.data());

  const double tol = std::is_same_v<T, float> ? 1e-6 : 1e-15;
  for (int i = 0; i < c.n; ++i) {
    EXPECT_NEAR(got[i], want[i], tol * want_norm) << "row " << i + 1;
    EXPECT_EQ(got64[i], got[i]) << "row " << i + 1;
  }
  const std::optional<double> norm = velquor::inf_norm(rows, c.transposed);
  ASSERT_TRUE(norm.has_value());
  EXPECT_NEAR(*norm, want_norm, tol * want_norm);
}

TEST(RowSums, AgainstDenseForEveryStorage) {
  for (const Case& c : kCases) {
    if (c.complex_values) {
      check<zc>(c);
    } else {
      check<double>(c);
      check<float>(c);
    }
  }
}

// A mirrored storage counts each off-diagonal entry in its row and its
// column and the diagonal once: the 2 x 2 [[1, -2], [-2, 3]] has row sums 3
// and 5 (4 and 6 would count the diagonal twice).
TEST(RowSums, MirrorCountsTheDiagonalOnce) {
  const std::vector<int> ia{1, 3, 4}, ja{1, 2, 2};
  const std::vector<double> a{1.0, -2.0, 3.0};
  std::vector<double> s(2);
  velquor::abs_row_sums(velquor::SparseRows<double>{2, ia.data(), ja.data(), a.data(), 1, true}, false, s.data());
  EXPECT_EQ(s, (std::vector<double>{3.0, 5.0}));
}

TEST(RowSums, NormOfNothingIsZeroAndNaNIsNotPassedOver) {
  const std::vector<int> none{1};
  EXPECT_EQ(velquor::inf_norm(velquor::SparseRows<double>{0, none.data(), nullptr, nullptr}).value(), 0.0);
  // NaN in the first row, a larger sum after it: std::max alone would
  // return the larger sum.
  const std::vector<int> ia{1, 2, 3}, ja{1, 2};
  const std::vector<double> a{std::numeric_limits<double>::quiet_NaN(), 10.0};
  for (const bool mirrored : {false, true}) {
    const velquor::SparseRows<double> rows{2, ia.data(), ja.data(), a.data(), 1, mirrored};
    EXPECT_TRUE(std::isnan(velquor::inf_norm(rows).value()));
    EXPECT_TRUE(std::isnan(velquor::inf_norm(rows, true).value()));
  }
}

// The caller's arrays as the products read them: a column outside 1..n is
// skipped and an inverted row range is empty, so that nothing outside the
// sums is written or read.
TEST(RowSums, EntriesOutsideTheMatrixAreSkipped) {
  // Row 1: columns 0, 2 and 9; row 2: an inverted range; row 3: columns 9
  // and 3 (its range starts inside row 1).
  const std::vector<int> ia{1, 4, 3, 5}, ja{0, 2, 9, 3};
  const std::vector<double> a{100.0, -2.0, 100.0, 1.0};
  for (const bool transposed : {false, true}) {
    for (const bool mirrored : {false, true}) {
      std::vector<double> s(3, -1.0);
      velquor::abs_row_sums(velquor::SparseRows<double>{3, ia.data(), ja.data(), a.data(), 1, mirrored}, transposed,
                            s.data());
      // Row 1 keeps (1, 2) = -2; row 2 reads nothing; row 3 holds (3, 3) = 1.
      const std::vector<double> want = mirrored      ? std::vector<double>{2.0, 2.0, 1.0}
                                       : transposed ? std::vector<double>{0.0, 2.0, 1.0}
                                                    : std::vector<double>{2.0, 0.0, 1.0};
      EXPECT_EQ(s, want) << "mirrored " << mirrored << " transposed " << transposed;
    }
  }
}

}  // namespace
