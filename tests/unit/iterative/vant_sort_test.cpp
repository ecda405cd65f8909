// Sorting services: ascending sorts against std::sort, the by-magnitude
// orderings against a direct transcription of the range quicksort (pending
// ranges taken in the order they were pushed, on an unbounded stack), so the
// order of equal magnitudes is checked entry for entry; the split's
// guarantee; and the eigenvalue ordering.
#include <algorithm>
#include <cmath>
#include <random>

#include "vant_fixture.hpp"

namespace {

using namespace vant_test;

class VantSort : public VantTest {};

/// The by-magnitude range quicksort written out as described: median of
/// three, pivot out at mid, the two scans, pivot placed; the left side
/// pushed before the right one; ranges of up to 40 (or, for the split, the
/// sides that do not straddle keep) left alone.
struct Reference {
  std::vector<int32_t> ind;
  std::vector<double> val;
  int w;
  double mag(std::size_t k) const {
    return w == 2 ? std::sqrt(val[2 * k] * val[2 * k] + val[2 * k + 1] * val[2 * k + 1]) : std::fabs(val[k]);
  }
  bool prec(std::size_t x, std::size_t y) const { return mag(x) > mag(y); }
  void swap(std::size_t x, std::size_t y) {
    std::swap(ind[x], ind[y]);
    for (int s = 0; s < w; ++s) std::swap(val[w * x + s], val[w * y + s]);
  }
  long partition(long lo, long hi) {
    const long mid = (lo + hi) / 2;
    if (prec(mid, lo)) swap(mid, lo);
    if (prec(hi, lo)) swap(hi, lo);
    if (prec(hi, mid)) swap(hi, mid);
    // The pivot is kept in an extra slot n (the arrays carry one spare entry).
    const std::size_t P = ind.size() - 1;
    ind[P] = ind[mid];
    for (int s = 0; s < w; ++s) val[w * P + s] = val[w * mid + s];
    ind[mid] = ind[hi];
    for (int s = 0; s < w; ++s) val[w * mid + s] = val[w * hi + s];
    long i = lo, j = hi;
    for (;;) {
      do ++i;
      while (prec(i, P));
      do --j;
      while (prec(P, j));
      if (i >= j) break;
      swap(i, j);
    }
    ind[hi] = ind[i];
    for (int s = 0; s < w; ++s) val[w * hi + s] = val[w * i + s];
    ind[i] = ind[P];
    for (int s = 0; s < w; ++s) val[w * i + s] = val[w * P + s];
    return i;
  }
  void insertion(long n) {
    for (long k = 1; k < n; ++k)
      for (long j = k; j > 0 && prec(j, j - 1); --j) swap(j, j - 1);
  }
  void sort(long n) {
    if (n >= 40) {
      std::vector<std::pair<long, long>> stack{{0, n - 1}};
      while (!stack.empty()) {
        auto [lo, hi] = stack.back();
        stack.pop_back();
        const long i = partition(lo, hi);
        if (i - lo > 40) stack.emplace_back(lo, i - 1);
        if (hi - i > 40) stack.emplace_back(i + 1, hi);
      }
    }
    insertion(n);
  }
  void split(long n, long keep) {
    if (n <= 15) {
      insertion(n);
      return;
    }
    std::vector<std::pair<long, long>> stack{{0, n - 1}};
    while (!stack.empty()) {
      auto [lo, hi] = stack.back();
      stack.pop_back();
      const long i = partition(lo, hi);
      if (i - lo > 2 && lo < keep && keep < i) stack.emplace_back(lo, i - 1);
      if (hi - i > 2 && i < keep && keep < hi) stack.emplace_back(i + 1, hi);
    }
  }
};

/// A row of n entries with many equal magnitudes (signs and complex
/// rotations make ties between different values).
Reference random_row(int n, int w, unsigned seed) {
  std::mt19937 rng(seed);
  Reference r{std::vector<int32_t>(n + 1), std::vector<double>(static_cast<std::size_t>(w) * (n + 1)), w};
  for (int k = 0; k < n; ++k) {
    r.ind[k] = k;
    const double m = static_cast<double>(rng() % 9);
    if (w == 1) {
      r.val[k] = (rng() % 2 ? -m : m);
    } else {
      const int turn = rng() % 4;  // (m,0), (0,m), (-m,0), (0,-m); or 3-4-5
      const bool pythagoras = m == 5 && rng() % 2;
      const double re = pythagoras ? 3 : (turn == 0 ? m : turn == 2 ? -m : 0);
      const double im = pythagoras ? -4 : (turn == 1 ? m : turn == 3 ? -m : 0);
      r.val[2 * k] = re;
      r.val[2 * k + 1] = im;
    }
  }
  return r;
}

TEST_F(VantSort, IntSortMatchesStdSortAtTheStageBoundaries) {
  std::mt19937 rng(11);
  for (int n : {0, 1, 2, 39, 40, 41, 81, 1000, 20000}) {
    for (int kind = 0; kind < 4; ++kind) {
      std::vector<int32_t> v(n);
      for (int i = 0; i < n; ++i)
        v[i] = kind == 0 ? static_cast<int32_t>(rng() % 97) : kind == 1 ? i : kind == 2 ? n - i : 5;
      std::vector<int32_t> expect = v;
      std::sort(expect.begin(), expect.end());
      sort_int_array(v.data(), n);
      EXPECT_EQ(v, expect) << n << " " << kind;
    }
  }
  std::vector<int32_t> v{3, 1, 2};
  qsort_int(v.data(), 3);
  EXPECT_EQ(v, (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(VantSort, VeryLongInputsOfEveryShapeNeverOverflowTheRangeStack) {
  // Orders that drive a median-of-three quicksort towards its worst case;
  // the range stack stays bounded whatever the shape and the length.
  const int n = 400000;
  std::vector<std::vector<int32_t>> shapes(4, std::vector<int32_t>(n));
  for (int i = 0; i < n; ++i) {
    shapes[0][i] = i % 2 == 0 ? i : n - i;          // interleaved rise and fall
    shapes[1][i] = i < n / 2 ? 2 * i : 2 * (n - i) - 1;  // organ pipe
    shapes[2][i] = static_cast<int32_t>((i * 7919LL) % 1009);  // few keys, many repeats
    shapes[3][i] = n - i;                           // descending
  }
  for (auto& v : shapes) {
    std::vector<int32_t> expect = v;
    std::sort(expect.begin(), expect.end());
    sort_int_array(v.data(), n);
    EXPECT_EQ(v, expect);
  }
}

TEST_F(VantSort, RowSortsMoveValuesWithTheirColumns) {
  std::vector<Row> rows(3);
  std::mt19937 rng(2);
  std::vector<int> cols(60);
  for (int i = 0; i < 60; ++i) cols[i] = i;
  std::shuffle(cols.begin(), cols.end(), rng);
  for (int c : cols) rows[0].emplace_back(c, 100.0 + c);  // 60 entries: partitioned first
  rows[1] = {{5, 5.0}, {1, 1.0}, {3, 3.0}};
  Smat A = make_smat(3, 60, 0, rows);
  const Dense before = dense(A.get());
  for (int i = 0; i < 3; ++i) sort_row_qs(A.get(), i, 1);
  EXPECT_TRUE(rows_sorted(A.get()));
  EXPECT_EQ(dense(A.get()), before);

  // Without values: a pattern's row is sorted by index, values untouched.
  Smat P(smat_new_nnz_struct(1, 60, 60, 0));
  for (int k = 0; k < 60; ++k) P->ja[k] = cols[k];
  P->ia[1] = 60;
  sort_row_qs(P.get(), 0, 0);
  EXPECT_TRUE(rows_sorted(P.get()));
  EXPECT_EQ(P->a, nullptr);

  Smat C = make_cpx_smat(1, 4, 2, {{{3, {3, -3}}, {0, {0, 0.5}}, {2, {2, -2}}}});
  sort_row_insert(C.get(), 0, 1);
  EXPECT_EQ(std::vector<double>(C->a, C->a + 6), (std::vector<double>{0, 0.5, 2, -2, 3, -3}));
}

TEST_F(VantSort, ByMagnitudeOrderMatchesTheRangeQuicksortEntryForEntry) {
  for (int w : {1, 2})
    for (int n : {2, 15, 39, 40, 41, 100, 1000, 5000})
      for (unsigned seed : {1u, 2u, 3u}) {
        Reference ref = random_row(n, w, seed + 100 * n);
        Reference mine = ref;
        ref.sort(n);
        sort_factor_row_by_abs_value(mine.ind.data(), mine.val.data(), n, 0, w == 2);
        for (int k = 0; k < n; ++k) {
          ASSERT_EQ(mine.ind[k], ref.ind[k]) << "w " << w << " n " << n << " k " << k;
          ASSERT_EQ(mine.val[w * k], ref.val[w * k]);
        }
        for (int k = 1; k < n; ++k) ASSERT_GE(ref.mag(k - 1), ref.mag(k));
      }
}

TEST_F(VantSort, SplitMatchesTheRangeQuicksortAndKeepsTheLargest) {
  for (int w : {1, 2})
    for (int n : {3, 15, 16, 17, 64, 500})
      for (int keep : {0, 1, n / 3, n / 2, n - 1, n, n + 3}) {
        Reference ref = random_row(n, w, 7 * n + keep + w);
        Reference mine = ref;
        ref.split(n, keep);
        split_factor_row_by_abs_value(mine.ind.data(), mine.val.data(), n, keep, w == 2);
        for (int k = 0; k < n; ++k) ASSERT_EQ(mine.ind[k], ref.ind[k]) << n << " " << keep << " " << k;
        if (n <= 15) {
          for (int k = 1; k < n; ++k) ASSERT_GE(mine.mag(k - 1), mine.mag(k));
        }
      }
}

TEST_F(VantSort, SplitOfFifteenIsAStableFullSort) {
  Reference r{std::vector<int32_t>(16), std::vector<double>(16), 1};
  const double v[15] = {1, -3, 3, 2, -1, 3, 0, 2, 1, -3, 2, 0, 1, 3, -2};
  for (int k = 0; k < 15; ++k) {
    r.ind[k] = k;
    r.val[k] = v[k];
  }
  split_factor_row_by_abs_value(r.ind.data(), r.val.data(), 15, 4, 0);
  EXPECT_EQ(std::vector<int32_t>(r.ind.begin(), r.ind.begin() + 15),
            (std::vector<int32_t>{1, 2, 5, 9, 13, 3, 7, 10, 14, 0, 4, 8, 12, 6, 11}));
}

TEST_F(VantSort, ComplexMagnitudesTieByModulus) {
  int32_t ind[2] = {0, 1};
  double val[4] = {3, 4, -5, 0};  // |3+4i| = |-5| = 5: a tie keeps the input order
  sort_factor_row_by_abs_value(ind, val, 2, 0, 1);
  EXPECT_EQ(ind[0], 0);
  EXPECT_EQ(ind[1], 1);
}

TEST_F(VantSort, EigenvaluesByModulusWithConjugatePairsTogether) {
  const double wr[] = {2, 1, 1, -0.5}, wi[] = {0, 1, -1, 0};
  double mag[4];
  int32_t order[4] = {-7, -7, -7, -7};
  ant_sort_eigenvalues(wr, wi, mag, order, 4);
  EXPECT_EQ(std::vector<int32_t>(order, order + 4), (std::vector<int32_t>{3, 1, 2, 0}));
  EXPECT_DOUBLE_EQ(mag[1], std::sqrt(2.0));

  ant_sort_eigenvalues(wr, wi, mag, order, 0);  // n = 0: order untouched
  EXPECT_EQ(order[0], 3);
}

TEST_F(VantSort, AnUnpairedTrailingComplexValueWritesNoExtraEntry) {
  const double wr[] = {3, -1, 0.5}, wi[] = {0, 0, 2};  // the last has no partner
  double mag[4] = {0, 0, 0, -99};
  int32_t order[4] = {-7, -7, -7, -99};  // sentinels after the n entries
  ant_sort_eigenvalues(wr, wi, mag, order, 3);
  EXPECT_EQ(std::vector<int32_t>(order, order + 3), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(order[3], -99);
  EXPECT_EQ(mag[3], -99.0);
}

TEST_F(VantSort, EntryPointsWithoutABodyAreRefused) {
  int32_t a[2] = {2, 1};
  double d[2] = {2, 1};
  Smat A = make_smat(1, 2, 0, {{{1, 1.0}, {0, 2.0}}});
  err_of([&] {
    EXPECT_EQ(sort_row_bubble(A.get(), 0, 1), -1);
    EXPECT_EQ(qsort_real(d, 2), -1);
  });
  EXPECT_EQ(a[0], 2);
  EXPECT_EQ(A->ja[0], 1);
}

}  // namespace
