// The equilibration by powers of two that the factorization's scan measures
// in, against a dense copy of R op(A) C for every storage it reads: general
// (and its transpose), the symmetric form of general storage, the upper
// triangle of a real symmetric and a Hermitian matrix, with rows and
// columns spanning 2^+-40, an empty row and column and an explicit zero.
// The factors are powers of two; the largest entries and the sums it hands
// back are those of the scaled matrix; every row and column that holds an
// entry ends with its largest between 1/2 and 2; the symmetric form keeps
// r = c.  The power of two of a row is read from the exponent bits of its
// largest entry, as 0.5 log2 rounded half away from zero.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/equilibration.hpp"

namespace {

using zc = std::complex<double>;

struct Case {
  const char* name;
  int n;
  std::vector<int> ia, ja;  // 1-based
  std::vector<zc> a;        // real cases use the real parts
  bool complex_values;
  bool mirrored;   // the upper triangle of a symmetric (Hermitian) matrix
  bool transposed;
  bool symmetric;  // the symmetric form on general storage
};

// A 5 x 5 pattern with rows and columns of entries 2^-40 .. 2^40 apart: row
// 4 and column 4 hold nothing but an explicit zero on the diagonal.
const std::vector<int> kGeneralIa{1, 4, 7, 9, 10, 13};
const std::vector<int> kGeneralJa{1, 2, 5, 1, 2, 3, 3, 5, 4, 1, 3, 5};
const std::vector<zc> kGeneralA{{3e12, 1e12}, {-2e11, 0}, {7, -1}, {0.5, 0}, {1e-9, 2e-9}, {-3e-7, 0},
                                {6e5, 0},      {-1e5, 4}, {0, 0},  {2, 0},   {-5e-4, 0},   {8e-12, -3e-12}};
// The upper triangle of a symmetric matrix of the same kind of spread.
const std::vector<int> kUpperIa{1, 4, 6, 8, 9, 10};
const std::vector<int> kUpperJa{1, 3, 5, 2, 3, 3, 5, 4, 5};
const std::vector<zc> kUpperA{{4e10, 0}, {-3e3, 2e3}, {1e-6, 0}, {2e-8, 0}, {5e-3, -1e-3},
                              {9e-1, 0}, {-7, 0},     {0, 0},    {1e-20, 0}};

const Case kCases[] = {
    {"general", 5, kGeneralIa, kGeneralJa, kGeneralA, false, false, false, false},
    {"general_transposed", 5, kGeneralIa, kGeneralJa, kGeneralA, false, false, true, false},
    {"complex_general", 5, kGeneralIa, kGeneralJa, kGeneralA, true, false, false, false},
    {"general_symmetric_form", 5, kGeneralIa, kGeneralJa, kGeneralA, false, false, false, true},
    {"upper", 5, kUpperIa, kUpperJa, kUpperA, false, true, false, false},
    {"hermitian_upper", 5, kUpperIa, kUpperJa, kUpperA, true, true, false, false},
};

// |entry (i, j)| of op(A), dense, with the mirror of the upper triangle.
std::vector<double> dense_magnitudes(const Case& c) {
  const int n = c.n;
  std::vector<double> M(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int p = c.ia[i] - 1; p < c.ia[i + 1] - 1; ++p) {
      const int j = c.ja[p] - 1;
      const double v = c.complex_values ? std::abs(c.a[p]) : std::fabs(c.a[p].real());
      const int r = c.transposed ? j : i, k = c.transposed ? i : j;
      M[r + static_cast<std::size_t>(k) * n] = v;
      if (c.mirrored) M[k + static_cast<std::size_t>(r) * n] = v;
    }
  return M;
}

template <class T>
velquor::Equilibration equilibrate_case(const Case& c, std::vector<double>& row_sum, std::vector<double>& col_sum) {
  std::vector<T> values;
  for (const zc& v : c.a) {
    if constexpr (std::is_same_v<T, zc>) {
      values.push_back(v);
    } else {
      values.push_back(v.real());
    }
  }
  const velquor::SparseRows<T> A{c.n, c.ia.data(), c.ja.data(), values.data(), 1, c.mirrored};
  const std::size_t n = static_cast<std::size_t>(c.n);
  velquor::Equilibration e;
  e.row.resize(n), e.col.resize(n), e.row_largest.resize(n), e.col_largest.resize(n);
  row_sum.assign(n, -1.0), col_sum.assign(n, -1.0);
  velquor::equilibrate_into(A, c.transposed,
                            velquor::EquilibrationSpans{e.row.data(), e.col.data(), e.row_largest.data(),
                                                        e.col_largest.data(), row_sum.data(), col_sum.data()},
                            c.symmetric);
  // The vector form gives the same factors and largest entries.
  const velquor::Equilibration v = velquor::equilibrate(A, c.transposed, c.symmetric);
  EXPECT_EQ(v.row, e.row) << c.name;
  EXPECT_EQ(v.col, e.col) << c.name;
  EXPECT_EQ(v.row_largest, e.row_largest) << c.name;
  EXPECT_EQ(v.col_largest, e.col_largest) << c.name;
  return e;
}

bool power_of_two(double f) {
  int e = 0;
  return f > 0.0 && std::frexp(f, &e) == 0.5;
}

TEST(Equilibration, ScaledRowsAndColumnsHoldTheirLargestEntryNearOne) {
  for (const Case& c : kCases) {
    std::vector<double> row_sum, col_sum;
    const velquor::Equilibration e = c.complex_values ? equilibrate_case<zc>(c, row_sum, col_sum)
                                                      : equilibrate_case<double>(c, row_sum, col_sum);
    const int n = c.n;
    const std::vector<double> M = dense_magnitudes(c);
    for (int i = 0; i < n; ++i) {
      const std::string where = std::string(c.name) + " index " + std::to_string(i);
      EXPECT_TRUE(power_of_two(e.row[i]) && power_of_two(e.col[i])) << where;
      if (c.mirrored || c.symmetric) EXPECT_EQ(e.row[i], e.col[i]) << where;
      double rmax = 0.0, cmax = 0.0, rsum = 0.0, csum = 0.0;
      for (int k = 0; k < n; ++k) {
        const double rv = M[i + static_cast<std::size_t>(k) * n] * e.row[i] * e.col[k];
        const double cv = M[k + static_cast<std::size_t>(i) * n] * e.row[k] * e.col[i];
        rmax = std::max(rmax, rv), rsum += rv;
        cmax = std::max(cmax, cv), csum += cv;
      }
      EXPECT_EQ(e.row_largest[i], rmax) << where;
      EXPECT_NEAR(row_sum[i], rsum, 1e-15 * rsum) << where;
      if (!c.symmetric) {
        // The symmetric form of general storage goes by its rows.
        EXPECT_EQ(e.col_largest[i], cmax) << where;
        EXPECT_NEAR(col_sum[i], csum, 1e-15 * csum) << where;
      }
      if (rmax > 0.0) EXPECT_TRUE(rmax >= 0.5 && rmax <= 2.0) << where << ": row's largest " << rmax;
      if (!c.symmetric && cmax > 0.0) EXPECT_TRUE(cmax >= 0.5 && cmax <= 2.0) << where << ": column's largest " << cmax;
      if (rmax == 0.0) EXPECT_EQ(e.row[i], 1.0) << where << ": an empty row keeps the factor 1";
    }
  }
}

TEST(Equilibration, PowerOfTwoOfALargestEntry) {
  using velquor::equilibration_detail::inverse_root_power;
  // 0.5 log2(m) rounded half away from zero, log2 in long double so that it
  // keeps the fraction of m's neighbours of a power of two.
  const auto reference = [](double m) {
    return std::ldexp(1.0, -static_cast<int>(std::lroundl(0.5L * std::log2l(static_cast<long double>(m)))));
  };
  // Within the band, empty, or not finite: 1.
  for (double m : {0.5, 1.0, 1.999, 2.0, 0.0, -3.0, std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(inverse_root_power(m), 1.0) << m;
  // Exact powers of two (odd exponents round half away from zero), their
  // neighbours, values across the range, and subnormals.
  std::vector<double> ms;
  for (int e = -1074; e <= 1023; ++e) {
    const double p = std::ldexp(1.0, e);
    ms.push_back(p);
    ms.push_back(std::nextafter(p, 0.0));
    ms.push_back(std::nextafter(p, std::numeric_limits<double>::infinity()));
    ms.push_back(p * 1.4142135623730951);
  }
  for (double m : ms) {
    if (!std::isfinite(m) || m <= 0.0 || (m >= 0.5 && m <= 2.0)) continue;
    EXPECT_EQ(inverse_root_power(m), reference(m)) << m;
  }
}

}  // namespace
