// Interchange helpers (columns of a panel, entries of a vector, ascending to
// apply a pivot record and descending to undo it), the indexed updates and
// the scatter-add into a target supernode, the assembly routines and the
// OpenMP complex vector routines.
#include <gtest/gtest.h>
#include <omp.h>

#include <complex>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

#include "factor_real/dense_exports.hpp"

namespace {

using zc = std::complex<double>;

// ---- vector interchanges

// ipiv = (3, 3, 3) on (x1, x2, x3): ascending swaps 1-3 then 2-3, giving
// (x3, x1, x2); descending swaps 2-3 then 1-3, giving (x2, x3, x1).
struct VectorSwapCase {
  const char* name;
  std::function<void(int cnt, int m, double* x, const int* ipiv)> call;
  bool ascending;
  bool reads_absolute;  // a negative entry -p acts as p (otherwise it is skipped)
};

const VectorSwapCase kVectorSwaps[] = {
    {"luspxmt", [](int c, int m, double* x, const int* p) { luspxmt_velquor_(&c, &m, x, &m, p); }, true, true},
    {"luspxm", [](int c, int m, double* x, const int* p) { luspxm_velquor_(&c, &m, x, &m, p); }, false, true},
    {"luspxmt_32",
     [](int c, int m, double* x, const int* p) {
       std::vector<float> f(x, x + c * m);
       luspxmt_32_velquor_(&c, &m, f.data(), &m, p);
       std::copy(f.begin(), f.end(), x);
     },
     true, true},
    {"luspxm_32",
     [](int c, int m, double* x, const int* p) {
       std::vector<float> f(x, x + c * m);
       luspxm_32_velquor_(&c, &m, f.data(), &m, p);
       std::copy(f.begin(), f.end(), x);
     },
     false, true},
    {"c_luspxmt",
     [](int c, int m, double* x, const int* p) {
       std::vector<zc> z(x, x + c * m);
       c_luspxmt_velquor_(&c, &m, z.data(), &m, p);
       for (int i = 0; i < c * m; ++i) x[i] = z[i].real();
     },
     true, true},
    {"c_luspxm",
     [](int c, int m, double* x, const int* p) {
       std::vector<zc> z(x, x + c * m);
       c_luspxm_velquor_(&c, &m, z.data(), &m, p);
       for (int i = 0; i < c * m; ++i) x[i] = z[i].real();
     },
     false, false},
};

void PrintTo(const VectorSwapCase& vc, std::ostream* os) { *os << vc.name; }

class DenseVectorSwaps : public ::testing::TestWithParam<VectorSwapCase> {};

TEST_P(DenseVectorSwaps, PivotRecordOrder) {
  const VectorSwapCase& vc = GetParam();
  std::vector<double> x = {1, 2, 3};
  const std::vector<int> ipiv = {3, 3, 3};
  vc.call(1, 3, x.data(), ipiv.data());
  EXPECT_EQ(x, vc.ascending ? (std::vector<double>{3, 1, 2}) : (std::vector<double>{2, 3, 1}));

  // m = 1: nothing; a record of k at every k: nothing; step m is never read.
  std::vector<double> y = {1, 2, 3};
  const std::vector<int> one = {3};
  vc.call(1, 1, y.data(), one.data());
  const std::vector<int> identity_with_junk_last = {1, 2, 1};
  vc.call(1, 3, y.data(), identity_with_junk_last.data());
  EXPECT_EQ(y, (std::vector<double>{1, 2, 3}));

  // A negative entry -p: the absolute-value helpers take it as p; the helper
  // that uses entries as stored must not act on it.
  std::vector<double> z = {1, 2, 3};
  const std::vector<int> negative = {-3, 2, 3};
  vc.call(1, 3, z.data(), negative.data());
  EXPECT_EQ(z, vc.reads_absolute ? (std::vector<double>{3, 2, 1}) : (std::vector<double>{1, 2, 3}));

  // cnt = 2: blocks of two consecutive entries are exchanged.
  std::vector<double> w = {1, 2, 3, 4, 5, 6};
  const std::vector<int> two = {3, 2, 3};
  vc.call(2, 3, w.data(), two.data());
  EXPECT_EQ(w, (std::vector<double>{3, 4, 1, 2, 5, 6}));
}

INSTANTIATE_TEST_SUITE_P(Helpers, DenseVectorSwaps, ::testing::ValuesIn(kVectorSwaps),
                         [](const auto& info) { return std::string(info.param.name); });

// Applying a record ascending and then descending restores the vector.
TEST(DenseVectorSwapsRoundTrip, AscendingThenDescendingRestores) {
  std::vector<int> ipiv = {4, -5, 5, 4, 5};
  std::vector<double> x(5);
  std::iota(x.begin(), x.end(), 1.0);
  const auto original = x;
  int cnt = 1, m = 5;
  luspxmt_velquor_(&cnt, &m, x.data(), &m, ipiv.data());
  EXPECT_NE(x, original);
  luspxm_velquor_(&cnt, &m, x.data(), &m, ipiv.data());
  EXPECT_EQ(x, original);
}

// ---- column interchanges of a panel

struct ColumnSwapCase {
  const char* name;
  std::function<void(int nrow, int m, std::vector<double>& a, int lda, const int* ipiv)> call;
  bool ascending;
  bool reads_absolute;
};

template <class T, class F>
void on_copy(std::vector<double>& a, F&& f) {
  std::vector<T> t(a.begin(), a.end());
  f(t.data());
  for (size_t i = 0; i < a.size(); ++i) a[i] = std::real(t[i]);
}

const ColumnSwapCase kColumnSwaps[] = {
    {"luspym", [](int r, int m, std::vector<double>& a, int ld, const int* p) { luspym_velquor_(&r, &m, a.data(), &ld, p); },
     true, true},
    {"lusp", [](int r, int m, std::vector<double>& a, int ld, const int* p) { lusp_velquor_(&r, &m, a.data(), &ld, p); },
     true, true},
    {"lusp_inverse",
     [](int r, int m, std::vector<double>& a, int ld, const int* p) { lusp_inverse_velquor_(&r, &m, a.data(), &ld, p); },
     false, true},
    {"luspym_32",
     [](int r, int m, std::vector<double>& a, int ld, const int* p) {
       on_copy<float>(a, [&](float* t) { luspym_32_velquor_(&r, &m, t, &ld, p); });
     },
     true, true},
    {"lusp_32",
     [](int r, int m, std::vector<double>& a, int ld, const int* p) {
       on_copy<float>(a, [&](float* t) { lusp_32_velquor_(&r, &m, t, &ld, p); });
     },
     true, true},
    {"c_lusp",
     [](int r, int m, std::vector<double>& a, int ld, const int* p) {
       on_copy<zc>(a, [&](zc* t) { c_lusp_velquor_(&r, &m, t, &ld, p); });
     },
     true, false},
    {"c_luspym",
     [](int r, int m, std::vector<double>& a, int ld, const int* p) {
       on_copy<zc>(a, [&](zc* t) { c_luspym_velquor_(&r, &m, t, &ld, p); });
     },
     true, false},
    {"c_lusp_inverse",
     [](int r, int m, std::vector<double>& a, int ld, const int* p) {
       on_copy<zc>(a, [&](zc* t) { c_lusp_inverse_velquor_(&r, &m, t, &ld, p); });
     },
     false, true},
};

void PrintTo(const ColumnSwapCase& cc, std::ostream* os) { *os << cc.name; }

class DenseColumnSwaps : public ::testing::TestWithParam<ColumnSwapCase> {};

// A 2-row panel of 3 columns stored with lda = 3 (the third row must stay):
// columns (c1, c2, c3) under ipiv = (3, 3, 3) become (c3, c1, c2) ascending
// and (c2, c3, c1) descending. A negative first entry -3 acts as 3 for the
// helpers that read absolute values and is left alone by the others.
TEST_P(DenseColumnSwaps, PivotRecordOrder) {
  const ColumnSwapCase& cc = GetParam();
  auto panel = [] { return std::vector<double>{11, 21, -1, 12, 22, -1, 13, 23, -1}; };
  auto a = panel();
  const std::vector<int> ipiv = {3, 3, 3};
  cc.call(2, 3, a, 3, ipiv.data());
  const std::vector<double> asc = {13, 23, -1, 11, 21, -1, 12, 22, -1};
  const std::vector<double> desc = {12, 22, -1, 13, 23, -1, 11, 21, -1};
  EXPECT_EQ(a, cc.ascending ? asc : desc);

  auto b = panel();
  const std::vector<int> negative = {-3, 2, 3};
  cc.call(2, 3, b, 3, negative.data());
  const std::vector<double> swapped = {13, 23, -1, 12, 22, -1, 11, 21, -1};
  EXPECT_EQ(b, cc.reads_absolute ? swapped : panel());

  auto c = panel();
  cc.call(2, 1, c, 3, ipiv.data());  // m = 1: nothing
  EXPECT_EQ(c, panel());
}

INSTANTIATE_TEST_SUITE_P(Helpers, DenseColumnSwaps, ::testing::ValuesIn(kColumnSwaps),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- indexed update and scatter-add into a target supernode

// A target supernode with columns 3 and 4 and row list (3, 4, 6, 8, 9):
// column 3 at lnz(1..5), column 4 at lnz(6..10) (xlnz(3) = 1, xlnz(4) = 6,
// xlnz(5) = 11, the last stored negated to show the absolute value is used).
// Relative indices: rows 3, 4, 6, 8, 9 have 4, 3, 2, 1, 0 rows below them.
struct Target {
  std::vector<std::int64_t> xlnz = {0, 0, 1, 6, -11};     // 1-based columns 1..5
  std::vector<int> indmap = {0, 0, 4, 3, 0, 2, 0, 1, 0};  // indexed by row 1..9
  int rows[5] = {3, 4, 6, 8, 9};
  // The lnz position (0-based) of (row, column).
  int position(int row, int col) const {
    const int col_start = (col == 3) ? 0 : 5;
    for (int i = 0; i < 5; ++i)
      if (rows[i] == row) return col_start + i;
    return -1;
  }
};

template <class T, class Call>
void check_mmpyi(Call call, bool conjugate) {
  const Target t;
  std::vector<T> lnz(10);
  for (int i = 0; i < 10; ++i) lnz[i] = T(i + 1);
  if constexpr (std::is_same_v<T, zc>) lnz[7] = zc(8, 2);
  const auto before = lnz;
  // Source column entries in rows (4, 6, 9), multipliers for target columns (3, 4).
  const std::vector<int> rowidx = {4, 6, 9}, colidx = {3, 4};
  std::vector<T> x(3), y(2);
  if constexpr (std::is_same_v<T, zc>) {
    x = {zc(1, 1), zc(2, -1), zc(0.5, 3)};
    y = {zc(2, 1), zc(-1, 0.5)};
  } else {
    x = {T(1), T(2), T(0.5)};
    y = {T(2), T(-1)};
  }
  call(3, 2, rowidx.data(), colidx.data(), x.data(), y.data(), t.xlnz.data(), lnz.data(), t.indmap.data());
  auto expect = before;
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < 3; ++i) {
      T mult = y[k];
      if constexpr (std::is_same_v<T, zc>) {
        if (conjugate) mult = std::conj(mult);
      }
      expect[t.position(rowidx[i], colidx[k])] -= mult * x[i];
    }
  }
  EXPECT_EQ(lnz, expect);
  // q = 0 or m = 0: no change.
  call(3, 0, rowidx.data(), colidx.data(), x.data(), y.data(), t.xlnz.data(), lnz.data(), t.indmap.data());
  call(0, 2, rowidx.data(), colidx.data(), x.data(), y.data(), t.xlnz.data(), lnz.data(), t.indmap.data());
  EXPECT_EQ(lnz, expect);
}

TEST(DenseIndexedUpdate, SubtractsOuterProductIntoTarget) {
  check_mmpyi<double>(
      [](int m, int q, auto... rest) { mmpyi_velquor_(&m, &q, rest...); }, false);
  check_mmpyi<float>(
      [](int m, int q, auto... rest) { mmpyi_32_velquor_(&m, &q, rest...); }, false);
  check_mmpyi<zc>(
      [](int m, int q, auto... rest) { c_mmpyi_velquor_(&m, &q, rest...); }, false);
  check_mmpyi<zc>(
      [](int m, int q, auto... rest) { ch_mmpyi_velquor_(&m, &q, rest...); }, true);
}

// A 3 x 2 update block for rows (4, 8, 9) of columns (3, 4): block column i
// goes to the target column whose relative index is relcol(i) (xlnz passed
// from the target's first column, top = the target's 5 rows), and the block
// is cleared. Values already in lnz are added to.
TEST(DenseScatterAdd, AddsBlockAndClearsIt) {
  const Target t;
  std::vector<zc> lnz(10, zc(1, 1));
  const std::vector<int> relrow = {3, 1, 0};  // rows 4, 8, 9
  const std::vector<int> relcol = {4, 3};     // rows 3, 4 are columns 3, 4
  std::vector<zc> y = {zc(1, 0), zc(2, 0), zc(3, 0), zc(0, 1), zc(0, 2), zc(0, 3)};
  const auto block = y;
  int m = 3, q = 2, top = 5;
  c_scatt_velquor_(&m, &q, y.data(), relcol.data(), relrow.data(), t.xlnz.data() + 2, lnz.data(), &top);
  std::vector<zc> expect(10, zc(1, 1));
  const int rows[3] = {4, 8, 9}, cols[2] = {3, 4};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) expect[t.position(rows[j], cols[i])] += block[j + 3 * i];
  EXPECT_EQ(lnz, expect);
  EXPECT_EQ(y, std::vector<zc>(6, zc(0, 0)));

  int zero = 0;
  c_scatt_velquor_(&m, &zero, y.data(), relcol.data(), relrow.data(), t.xlnz.data() + 2, lnz.data(), &top);
  EXPECT_EQ(lnz, expect);
}

// ---- assembly through a position map

TEST(DenseAssembly, PlainScaledAndHermitian) {
  // Two rows of a CSR pattern: row 1 has columns (1, 2), row 2 column 2.
  const std::vector<int> ia = {1, 3, 4}, ja = {1, 2, 2};
  const std::vector<std::int64_t> map = {3, -1, 2};
  const std::vector<zc> values = {zc(1, 2), zc(3, -4), zc(5, 6)};
  const std::vector<double> colscale = {2, 10}, rowscale = {0.5, 3};
  int nnz = 3, nrows = 2;

  std::vector<zc> dest(3, zc(-1, -1));
  int mode = 10;
  c_scat_cmplx_(&nnz, map.data(), values.data(), dest.data(), &mode, &nrows, ia.data(), ja.data(),
                colscale.data(), rowscale.data());
  EXPECT_EQ(dest, (std::vector<zc>{zc(3, -4), zc(5, 6), zc(1, 2)}));

  mode = 11;
  c_scat_cmplx_(&nnz, map.data(), values.data(), dest.data(), &mode, &nrows, ia.data(), ja.data(),
                colscale.data(), rowscale.data());
  EXPECT_EQ(dest, (std::vector<zc>{zc(3, -4) * 10.0 * 0.5, zc(5, 6) * 10.0 * 3.0, zc(1, 2) * 2.0 * 0.5}));

  const std::vector<std::int64_t> hmap = {2, -1, 0};
  std::vector<zc> h(3, zc(9, 9));
  ch_scat_cmplx_(&nnz, hmap.data(), values.data(), h.data());
  EXPECT_EQ(h, (std::vector<zc>{zc(3, 4), zc(1, 2), zc(9, 9)}));
}

// ---- OpenMP complex vector routines: the same results on any team size.

TEST(DenseComplexVectors, CopyClearDotAndNorm) {
  const int saved = omp_get_max_threads();
  for (int threads : {1, 3, 8}) {
    omp_set_num_threads(threads);
    for (int n : {0, 1, 5, 1001}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, n = " << n);
      std::mt19937 rng(n);
      std::uniform_real_distribution<double> u(-1, 1);
      std::vector<zc> x(n + 1), y(n + 1, zc(7, 7));
      for (int i = 0; i < n; ++i) x[i] = zc(u(rng), u(rng));
      x[n] = zc(42, 42);

      cmovxy_(&n, x.data(), y.data());
      for (int i = 0; i < n; ++i) EXPECT_EQ(y[i], x[i]);
      EXPECT_EQ(y[n], zc(7, 7));

      std::complex<long double> dot = 0;
      long double norm = 0;
      for (int i = 0; i < n; ++i) {
        dot += std::complex<long double>(x[i]) * std::complex<long double>(y[i]);
        norm += std::norm(std::complex<long double>(x[i]));
      }
      const VelquorComplexResult d = zscap1_(&n, x.data(), y.data());
      const double tol = 1e-14 * (1.0 + static_cast<double>(norm));
      EXPECT_NEAR(d.re, static_cast<double>(dot.real()), tol);
      EXPECT_NEAR(d.im, static_cast<double>(dot.imag()), tol);
      EXPECT_NEAR(cnorm2_(&n, x.data()), static_cast<double>(norm), tol);

      cclrr_(&n, y.data());
      for (int i = 0; i < n; ++i) EXPECT_EQ(y[i], zc(0, 0));
      EXPECT_EQ(y[n], zc(7, 7));
    }
  }
  omp_set_num_threads(saved);
}

}  // namespace
