// Phase 11 through the public entry: every matrix type and ordering, the
// returned ordering, the factor size, the blocks ordered last and the
// rejected caller arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "analysis/analysis_layout.hpp"
#include "interface/handle.hpp"
#include "solver_fixture.hpp"
#include "../support/iparam_index.hpp"

namespace {

using velquor::test::SolverCall;

struct Problem {
  int n;
  std::vector<int> ia, ja;
  std::vector<double> a;
};

// 2D 5-point Laplacian on a k x k grid: upper triangle or full pattern;
// `skew` drops the lower neighbour in x from the full pattern (a
// structurally unsymmetric matrix) and `values` doubles per entry.
Problem grid(int k, bool upper, bool skew = false, int values = 1) {
  Problem p{k * k, {1}, {}, {}};
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < k; ++x) {
      const int i = x + k * y + 1;
      if (!upper && y > 0) p.ja.push_back(i - k);
      if (!upper && !skew && x > 0) p.ja.push_back(i - 1);
      p.ja.push_back(i);
      if (x + 1 < k) p.ja.push_back(i + 1);
      if (y + 1 < k) p.ja.push_back(i + k);
      p.ia.push_back(static_cast<int>(p.ja.size()) + 1);
    }
  p.a.assign(p.ja.size() * values, 1.0);
  return p;
}

bool is_permutation_1based(const std::vector<int>& p) {
  std::vector<int> s(p);
  std::sort(s.begin(), s.end());
  for (size_t k = 0; k < s.size(); ++k)
    if (s[k] != static_cast<int>(k) + 1) return false;
  return true;
}

int analyse(SolverCall& s, Problem& p, std::vector<int>& perm) {
  return s.call(11, p.n, p.a, p.ia, p.ja, nullptr, nullptr, &perm);
}

TEST(AnalysisPhase11, EveryTypeOrderingAndThreadCount) {
  struct Type {
    int type;
    bool upper, skew;
    int values;
  };
  const std::vector<Type> types = {{2, true, false, 1},  {-2, true, false, 1}, {4, true, false, 2},
                                   {-4, true, false, 2}, {6, true, false, 2},  {1, false, false, 1},
                                   {3, false, false, 2}, {11, false, true, 1}, {13, false, true, 2},
                                   {1, false, true, 1}};
  for (const auto& t : types) {
    for (int ordering : {0, 1, 2}) {
      int entries_one_thread = 0;
      for (int threads : {1, 3}) {
        SolverCall s(t.type);
        s.iparam[ip::ordering] = ordering;
        s.iparam[ip::threads] = threads;
        s.iparam[ip::user_perm] = -1;
        Problem p = grid(9, t.upper, t.skew, t.values);
        std::vector<int> perm(p.n, 0);
        ASSERT_EQ(analyse(s, p, perm), 0) << t.type << " " << ordering << " " << threads;
        EXPECT_TRUE(is_permutation_1based(perm)) << t.type;
        EXPECT_GT(s.iparam[ip::factor_entries], p.n) << t.type;  // factor entries
        EXPECT_GT(s.iparam[ip::memory_analysis], 0);  // analysis memory
        EXPECT_GT(s.iparam[ip::memory_kept], 0);  // kept memory
        // The constrained minimum degree decomposes into as many parts as
        // there are threads, so only the other orderings keep the count.
        if (threads == 1) entries_one_thread = s.iparam[ip::factor_entries];
        else if (ordering != 1) EXPECT_EQ(s.iparam[ip::factor_entries], entries_one_thread) << t.type << " " << ordering;
      }
    }
  }
}

// Everything phase 11 keeps that the thread count must not change: the
// ordering, the factor size, the supernodes with their row lists and the
// entry map.  (The work estimate iparam(17) grows with the threads, and the
// default panel width and the nested-dissection parts follow them by
// design, so the panel width is fixed and the orderings are ones without
// parts.)
struct KeptAnalysis {
  std::vector<int> perm;
  int factor_entries = 0;
  int nsuper = 0;
  std::vector<std::int64_t> xlindx, xlnz, amap;
  std::vector<int> xsuper, lindx, xamap, luperm;
  bool operator==(const KeptAnalysis&) const = default;
};

KeptAnalysis kept_analysis(SolverCall& s, const Problem& p, const std::vector<int>& perm) {
  using velquor::Arr;
  using velquor::area_array;
  namespace ci = velquor::ci;
  const auto& ctl = *static_cast<velquor::ControlBlock*>(s.handle[velquor::slot::basic]);
  std::int64_t* F = static_cast<std::int64_t*>(s.handle[velquor::slot::struc_fi]);
  KeptAnalysis k;
  k.perm = perm;
  k.factor_entries = s.iparam[ip::factor_entries];
  k.nsuper = velquor::comi(ctl, ci::nsuper);
  const std::int64_t n = p.n;
  const std::int64_t nnz = p.ia[p.n] - 1;
  auto take = [&](auto* from, std::int64_t count, auto& to) { to.assign(from, from + count); };
  take(area_array<const int>(ctl, F, Arr::xsuper), k.nsuper + 1, k.xsuper);
  take(area_array<const std::int64_t>(ctl, F, Arr::xlindx), k.nsuper + 1, k.xlindx);
  take(area_array<const int>(ctl, F, Arr::lindx), k.xlindx.back() - 1, k.lindx);
  take(area_array<const std::int64_t>(ctl, F, Arr::xlnz), n + 1, k.xlnz);
  take(area_array<const int>(ctl, F, Arr::xamap), n + 1, k.xamap);
  take(area_array<const std::int64_t>(ctl, F, Arr::amap), nnz, k.amap);
  take(area_array<const int>(ctl, F, Arr::luperm), nnz, k.luperm);
  return k;
}

// 3D 7-point Laplacian on a k^3 grid, upper triangle.
Problem grid3d(int k) {
  Problem p{k * k * k, {1}, {}, {}};
  for (int z = 0; z < k; ++z)
    for (int y = 0; y < k; ++y)
      for (int x = 0; x < k; ++x) {
        const int i = x + k * (y + k * z) + 1;
        p.ja.push_back(i);
        if (x + 1 < k) p.ja.push_back(i + 1);
        if (y + 1 < k) p.ja.push_back(i + k);
        if (z + 1 < k) p.ja.push_back(i + k * k);
        p.ia.push_back(static_cast<int>(p.ja.size()) + 1);
      }
  p.a.assign(p.ja.size(), 1.0);
  return p;
}

TEST(AnalysisPhase11, KeptAnalysisDoesNotDependOnTheThreads) {
  // Large enough (n > 4096) for the threaded adjacency, entry map and
  // update tables.
  Problem p = grid3d(18);
  std::vector<int> shuffled(p.n);
  for (int i = 0; i < p.n; ++i) shuffled[i] = i + 1;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  struct Case {
    const char* what;
    int type, ordering, user_perm;
  };
  for (const Case& c : {Case{"minimum degree", 2, 0, -1}, Case{"minimum degree, indefinite", -2, 0, -1},
                        Case{"caller order", 2, 2, 1}}) {
    KeptAnalysis one;
    for (int threads : {1, 2, 8}) {
      SolverCall s(c.type);
      s.iparam[ip::ordering] = c.ordering;
      s.iparam[ip::user_perm] = c.user_perm;
      s.iparam[ip::threads] = threads;
      s.iparam[ip::panel_width] = 48;
      std::vector<int> perm = c.user_perm == 1 ? shuffled : std::vector<int>(p.n, 0);
      ASSERT_EQ(analyse(s, p, perm), 0) << c.what << " " << threads;
      const KeptAnalysis k = kept_analysis(s, p, perm);
      ASSERT_TRUE(is_permutation_1based(k.perm)) << c.what;
      if (threads == 1) {
        one = k;
      } else {
        EXPECT_TRUE(k == one) << c.what << ": " << threads << " threads";
        EXPECT_EQ(k.factor_entries, one.factor_entries) << c.what << " " << threads;
        EXPECT_EQ(k.nsuper, one.nsuper) << c.what << " " << threads;
      }
    }
  }
}

TEST(AnalysisPhase11, DenseMatrixFactorSizeAndReturnedOrdering) {
  // Dense 5x5 SPD, minimum degree, one thread: one supernode of 5 columns
  // stored full (25 entries of L) plus the U count 1 of symmetric storage.
  SolverCall s(2);
  s.iparam[ip::ordering] = 0;
  Problem p{5, {1}, {}, {}};
  for (int i = 1; i <= 5; ++i) {
    for (int j = i; j <= 5; ++j) {
      p.ja.push_back(j);
      p.a.push_back(i == j ? 10.0 : 1.0);
    }
    p.ia.push_back(static_cast<int>(p.ja.size()) + 1);
  }
  std::vector<int> perm(5, 0);
  ASSERT_EQ(analyse(s, p, perm), 0);
  EXPECT_EQ(s.iparam[ip::factor_entries], 26);
  EXPECT_EQ(s.iparam[ip::gflop_count], 0);  // far below 10^9 operations
  EXPECT_EQ(perm, std::vector<int>(5, 0));  // iparam(5) = 0: perm untouched

  // A factor size the caller fixed (non-negative iparam(18)) is left alone.
  SolverCall t(2);
  t.iparam[ip::ordering] = 0;
  t.iparam[ip::factor_entries] = 7;
  ASSERT_EQ(analyse(t, p, perm), 0);
  EXPECT_EQ(t.iparam[ip::factor_entries], 7);

  // Tridiagonal 3x3: the end nodes first (3, then 1), then the middle.
  SolverCall u(2);
  u.iparam[ip::ordering] = 0;
  u.iparam[ip::user_perm] = -1;
  Problem tri{3, {1, 3, 5, 6}, {1, 2, 2, 3, 3}, {2, -1, 2, -1, 2}};
  std::vector<int> order(3, 0);
  ASSERT_EQ(analyse(u, tri, order), 0);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
}

TEST(AnalysisPhase11, SchurAndPartialSolveUnknownsAreOrderedLast) {
  for (int ordering : {0, 2}) {
    SolverCall s(-2);
    s.iparam[ip::ordering] = ordering;
    s.iparam[ip::user_perm] = -1;
    s.iparam[ip::schur_size] = 4;  // Schur block: caller unknowns n-3..n
    Problem p = grid(8, true);
    std::vector<int> perm(p.n, 0);
    ASSERT_EQ(analyse(s, p, perm), 0);
    EXPECT_TRUE(is_permutation_1based(perm));
    EXPECT_EQ(std::vector<int>(perm.end() - 4, perm.end()),
              (std::vector<int>{p.n - 3, p.n - 2, p.n - 1, p.n}));

    SolverCall t(-2);
    t.iparam[ip::ordering] = ordering;
    t.iparam[ip::user_perm] = -1;
    t.iparam[ip::partial_solve] = 1;  // partial solve on the unknowns marked in perm
    std::vector<int> marks(p.n, 0);
    marks[5] = marks[20] = marks[33] = 1;
    ASSERT_EQ(analyse(t, p, marks), 0);
    EXPECT_TRUE(is_permutation_1based(marks));
    std::vector<int> last(marks.end() - 3, marks.end());
    std::sort(last.begin(), last.end());
    EXPECT_EQ(last, (std::vector<int>{6, 21, 34}));
  }
}

TEST(AnalysisPhase11, CallerArraysThatCannotBeUsedAreInputErrors) {
  // With message level 0 an input error is reported as -7; the caller's
  // arrays are left as they were.
  struct Case {
    const char* what;
    int user_perm;
    int partial;
    std::vector<int> perm;
  };
  const std::vector<Case> cases = {
      {"not a permutation", 1, 0, {1, 2, 2, 4, 5, 6, 7, 8, 9}},
      {"out of range", 1, 0, {1, 2, 3, 4, 5, 6, 7, 8, 10}},
      {"ordering together with a partial solve", 1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const auto& c : cases) {
    SolverCall s(2);
    s.iparam[ip::user_perm] = c.user_perm;
    s.iparam[ip::partial_solve] = c.partial;
    Problem p = grid(3, true);
    std::vector<int> perm = c.perm;
    EXPECT_EQ(analyse(s, p, perm), -7) << c.what;
    EXPECT_EQ(perm, c.perm) << c.what;
  }
}

TEST(AnalysisPhase11, NumericalPhasesFailUntilTheKernelsExist) {
  SolverCall s(2);
  Problem p = grid(4, true);
  std::vector<int> perm(p.n, 0);
  std::vector<double> b(p.n, 1.0), x(p.n, 0.0);
  EXPECT_EQ(s.call(12, p.n, p.a, p.ia, p.ja, &b, &x, &perm), -4);
}

}  // namespace
