// Selected inversion (phase -22), its storage modes and the expansion of a
// symmetric result, the dense inverse from a complete-pivoting LU, and the
// Schur-complement entries: every result is compared with a dense LAPACK
// computation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <complex>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <cstring>
#include <optional>
#include <vector>

#include "common/blas_lapack.hpp"
#include "common/memory.hpp"
#include "matrix_market.hpp"
#include "numerics.hpp"
#include "selinv/dense_getci.hpp"
#include "selinv/expand_upper.hpp"
#include "selinv/selinv_core.hpp"
#include "selinv_fixture.hpp"
#include "solver_fixture.hpp"

namespace {

using namespace selinv_fixture;

// ---------------------------------------------------------------- loss bound

// The quick bound of a supernode's multiplier column sums that spares the
// triangular solve must never fall below the exact sums, or a factor whose
// recurrences lose their accuracy would be spent before the solves take over.
TEST(RecurrenceLossBound, TheQuickBoundIsNeverBelowTheExactColumnSums) {
  for (int w : {1, 3, 17}) {
    for (int m : {1, 4, 30}) {
      for (double size : {0.1, 1.0, 3.0}) {
        const int r = w + m;
        std::vector<double> block(static_cast<std::size_t>(r) * w);
        for (int j = 0; j < w; ++j)
          for (int i = 0; i < r; ++i) block[i + j * r] = size * std::sin(0.3 + 1.7 * i + 2.9 * j * j);
        std::vector<double> g(static_cast<std::size_t>(m) * w), y(static_cast<std::size_t>(w));
        for (int j = 0; j < w; ++j)
          for (int i = 0; i < m; ++i) g[i + j * m] = block[w + i + j * r];
        blas::trsm('R', 'L', 'N', 'U', m, w, 1.0, block.data(), r, g.data(), m);
        const double exact = velquor::selinv_detail::largest_column_sum(g.data(), m, w, m);
        const double quick =
            velquor::selinv_detail::cheap_column_sum_bound(block.data() + w, m, w, r, block.data(), r, y.data());
        EXPECT_GE(quick, exact * (1 - 1e-12)) << "w " << w << " m " << m << " size " << size;
        if (w == 1) EXPECT_NEAR(quick, exact, 1e-12 * exact);
      }
    }
  }
}

// ---------------------------------------------------------------- double-double

// The recurrences in double-double serve only factors with 1x1 pivots: a
// factor with Bunch-Kaufman blocks is refused before anything is read,
// never run through the 1x1 branch.
TEST(SelectedInversionDoubleDouble, RefusesAFactorWithBunchKaufmanBlocks) {
  const velquor::SymbolicFactor sf;
  const velquor::NumericFactor<velquor::dd> f;
  velquor::InverseInfo info;
  EXPECT_EQ(velquor::selected_inverse_ldlt<velquor::dd>(sf, f, false, 1, info), velquor::Status::kernel_unavailable);
  EXPECT_EQ(velquor::selected_inverse_ldlt<velquor::dd>(sf, f, true, 1, info), velquor::Status::ok);
}

// ---------------------------------------------------------------- dense getci

TEST(DenseInverseComplete, MatchesTheInverseOfTheFactoredBlock) {
  for (int n : {1, 2, 5, 40, 130}) {
    std::vector<double> b(static_cast<std::size_t>(n) * n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) b[i + j * n] = std::sin(1.0 + i * 0.7 + j * 1.3) + (i == (j * 3) % n ? 2.0 : 0.0);
    std::vector<double> lu = b, ref = b;
    std::vector<int> ipiv(n), jpiv(n);
    int info = 0;
    dgetc2_(&n, lu.data(), &n, ipiv.data(), jpiv.data(), &info);
    ASSERT_TRUE(dense_inverse(ref, n));
    for (int lwork : {n, n * 64}) {
      std::vector<double> inv = lu, work(static_cast<std::size_t>(lwork));
      ASSERT_EQ(velquor::getci_velquor<double>(n, inv.data(), n, ipiv.data(), jpiv.data(), work.data(), lwork), 0);
      EXPECT_LT(vqsupport::relative_difference(ref, inv), 1e-12) << "n = " << n << " lwork = " << lwork;
    }
  }
}

TEST(DenseInverseComplete, EdgeCasesOfTheArguments) {
  // n = 1: the reciprocal.
  double a1 = 4.0, w1 = 0.0;
  int one = 1;
  EXPECT_EQ(velquor::getci_velquor<double>(1, &a1, 1, &one, &one, &w1, 1), 0);
  EXPECT_DOUBLE_EQ(a1, 0.25);
  // n = 0 returns at once, work(1) = 0.
  double w0 = 7.0;
  EXPECT_EQ(velquor::getci_velquor<double>(0, &a1, 1, &one, &one, &w0, 1), 0);
  EXPECT_EQ(w0, 0.0);
  // lwork = -1: a query, the block untouched; lwork = n - 1: info -6.
  std::vector<double> a = {4, 1, 2, 3}, work(4, 0.0);
  std::vector<int> piv = {1, 2};
  EXPECT_EQ(velquor::getci_velquor<double>(2, a.data(), 2, piv.data(), piv.data(), work.data(), -1), 0);
  EXPECT_GE(work[0], 2.0);
  EXPECT_EQ(a, (std::vector<double>{4, 1, 2, 3}));
  EXPECT_EQ(velquor::getci_velquor<double>(2, a.data(), 2, piv.data(), piv.data(), work.data(), 1), -6);
  EXPECT_EQ(a, (std::vector<double>{4, 1, 2, 3}));
  // Rows and columns interchanged in the first step: the column swap of the
  // last step makes the result the inverse of the original block.
  std::vector<double> b = {1, 3, 2, 8};  // column-major [[1 2] [3 8]]
  std::vector<double> lu = b;
  std::vector<int> ip(2), jp(2);
  int info = 0, n = 2;
  dgetc2_(&n, lu.data(), &n, ip.data(), jp.data(), &info);
  ASSERT_EQ(ip[0], 2);
  ASSERT_EQ(jp[0], 2);
  ASSERT_EQ(velquor::getci_velquor<double>(2, lu.data(), 2, ip.data(), jp.data(), work.data(), 2), 0);
  std::vector<double> ref = b;
  ASSERT_TRUE(dense_inverse(ref, 2));
  EXPECT_LT(vqsupport::relative_difference(ref, lu), 1e-14);
}

// ---------------------------------------------------------------- expansion

TEST(ExpandUpper, TheThreeByThreeExample) {
  std::vector<int> ia = {1, 3, 5, 6}, ja = {1, 3, 2, 3, 3, 0, 0};
  std::vector<double> a = {11, 13, 22, 23, 33, 0, 0};
  ASSERT_EQ(velquor::expand_upper_to_full(3, ia.data(), ja.data(), a.data(), false), 0);
  EXPECT_EQ(ia, (std::vector<int>{1, 3, 5, 8}));
  EXPECT_EQ(ja, (std::vector<int>{1, 3, 2, 3, 1, 2, 3}));
  EXPECT_EQ(a, (std::vector<double>{11, 13, 22, 23, 13, 23, 33}));
  // Complex values are mirrored unchanged (complex symmetric).
  std::vector<int> cia = {1, 3, 4}, cja = {1, 2, 2, 0};
  std::vector<double> ca = {1, 1, 2, -5, 3, 3, 0, 0};
  ASSERT_EQ(velquor::expand_upper_to_full(2, cia.data(), cja.data(), ca.data(), true), 0);
  EXPECT_EQ(cja, (std::vector<int>{1, 2, 1, 2}));
  EXPECT_EQ(ca, (std::vector<double>{1, 1, 2, -5, 2, -5, 3, 3}));
}

TEST(ExpandUpper, RefusesARowThatDoesNotStartAtItsDiagonalAndKeepsTheArrays) {
  std::vector<int> ia = {1, 3, 4}, ja = {2, 1, 2, 0};  // row 1 starts off the diagonal
  std::vector<double> a = {1, 2, 3, 0};
  const auto ia0 = ia, ja0 = ja;
  const auto a0 = a;
  EXPECT_EQ(velquor::expand_upper_to_full(2, ia.data(), ja.data(), a.data(), false), -1);
  EXPECT_EQ(ia, ia0);
  EXPECT_EQ(ja, ja0);
  EXPECT_EQ(a, a0);
}

// ---------------------------------------------------------------- phase -22

TEST(SelectedInversion, DenseThreeByThreeSymmetricBothPivotings) {
  const Problem p = dense_problem(-2, 3, {4, 1, 2, 1, -3, 1, 2, 1, 5});
  for (int pivoting : {0, 1}) {
    for (int threads : {1, 3}) {
      const InverseRun r = run_inverse(p, threads, [&](SolverCall& s) { s.iparam[ip::pivoting] = pivoting; });
      ASSERT_EQ(r.error_factor, 0);
      ASSERT_EQ(r.error_inverse, 0);
      EXPECT_LT(inverse_error<double>(p, r.a), 1e-12) << "iparam(21) = " << pivoting;
    }
  }
}

TEST(SelectedInversion, ScalingAndMatchingStillGiveTheInverseOfTheCallersMatrix) {
  // Symmetric indefinite with zero diagonal entries: the symmetric matching
  // pairs them into 2x2 pivots and the scaling changes every entry.
  std::vector<int> rows, cols;
  std::vector<double> vals;
  const int n = 40;
  for (int i = 1; i <= n; ++i) {
    rows.push_back(i), cols.push_back(i), vals.push_back(i % 3 == 0 ? 0.0 : 1e3 * i);
    if (i < n) rows.push_back(i), cols.push_back(i + 1), vals.push_back(1.0 + 0.1 * i);
    if (i + 7 <= n) rows.push_back(i), cols.push_back(i + 7), vals.push_back(-0.5);
  }
  const Problem p =
      from_csr(vqsupport::from_triplets(n, rows, cols, vals, vqsupport::Layout::upper, true), -2);
  for (int pivoting : {0, 1}) {
    const InverseRun r = run_inverse(p, 2, [&](SolverCall& s) {
      s.iparam[ip::scaling] = 1;
      s.iparam[ip::matching] = 2;
      s.iparam[ip::pivoting] = pivoting;
    });
    ASSERT_EQ(r.error_factor, 0);
    ASSERT_EQ(r.error_inverse, 0);
    EXPECT_LT(inverse_error<double>(p, r.a), 1e-10) << "iparam(21) = " << pivoting;
  }
}

TEST(SelectedInversion, BlockDiagonalGivesTheInverseOfEachBlock) {
  std::vector<int> rows, cols;
  std::vector<double> vals;
  for (int b = 0; b < 5; ++b) {
    for (int i = 1; i <= 6; ++i)
      for (int j = i; j <= 6; ++j) {
        rows.push_back(6 * b + i), cols.push_back(6 * b + j);
        vals.push_back(i == j ? 10.0 + b : std::cos(i + 2.0 * j + b));
      }
  }
  for (int type : {-2, 11}) {
    const Problem p = from_csr(
        vqsupport::from_triplets(30, rows, cols, vals,
                                 type == -2 ? vqsupport::Layout::upper : vqsupport::Layout::full, true),
        type);
    const InverseRun r = run_inverse(p, 4);
    ASSERT_EQ(r.error_inverse, 0);
    EXPECT_LT(inverse_error<double>(p, r.a), 1e-12) << "type " << type;
  }
}

TEST(SelectedInversion, ComplexSymmetricIsNotConjugated) {
  const Problem p = dense_problem(6, 3, {4, 1, 2, 1, -3, 1, 2, 1, 5}, {1, -2, 0.5, -2, 1, 3, 0.5, 3, -1});
  for (int pivoting : {0, 1}) {
    const InverseRun r = run_inverse(p, 1, [&](SolverCall& s) { s.iparam[ip::pivoting] = pivoting; });
    ASSERT_EQ(r.error_inverse, 0);
    EXPECT_LT(inverse_error<cplx>(p, r.a), 1e-12) << "iparam(21) = " << pivoting;
  }
}

TEST(SelectedInversion, UnsymmetricDenseAndTheComplexTwinWithZeroImaginaryParts) {
  const std::vector<double> re = {4, -1, 2, 3, 5, 1, -2, 1, 6};
  const Problem p = dense_problem(11, 3, re);
  const InverseRun r = run_inverse(p);
  ASSERT_EQ(r.error_inverse, 0);
  EXPECT_LT(inverse_error<double>(p, r.a), 1e-12);
  const Problem c = dense_problem(13, 3, re, std::vector<double>(9, 0.0));
  const InverseRun rc = run_inverse(c);
  ASSERT_EQ(rc.error_inverse, 0);
  for (std::size_t k = 0; k < r.a.size(); ++k) {
    EXPECT_NEAR(rc.a[2 * k], r.a[k], 1e-13);
    EXPECT_EQ(rc.a[2 * k + 1], 0.0);
  }
}

TEST(SelectedInversion, OneUnknownGivesTheReciprocal) {
  for (int type : {-2, 11}) {
    const Problem p = dense_problem(type, 1, {-8});
    const InverseRun r = run_inverse(p);
    ASSERT_EQ(r.error_inverse, 0);
    EXPECT_DOUBLE_EQ(r.a[0], -0.125);
  }
}

TEST(SelectedInversion, ADiagonalWithoutAFactorWithANonFiniteEntryGivesMinusFourAndKeepsA) {
  // The diagonal answered entry by entry: 1/inf and 1/NaN are no inverse
  // (the complex reciprocal of inf is NaN), so -4 and `a` as it was.
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int type;
    std::vector<double> a;
  } cases[] = {
      {11, {2.0, inf, 4.0}},
      {-2, {2.0, nan, 4.0}},
      {13, {2.0, 0.0, inf, 0.0, 4.0, 1.0}},
      {6, {2.0, 0.0, 1.0, nan, 4.0, 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    SolverCall s(c.type);
    std::vector<double> a = c.a;
    std::vector<int> ia{1, 2, 3, 4}, ja{1, 2, 3};
    EXPECT_EQ(s.call(-22, 3, a, ia, ja), -4);
    EXPECT_EQ(std::memcmp(a.data(), c.a.data(), a.size() * sizeof(double)), 0);
  }
}

TEST(SelectedInversion, StorageModesKeepOrSpendTheFactor) {
  // The recurrences work on the stored factor (mode 0), a copy (1) or the
  // stored factor saved to a file and read back (2); the solves and the
  // dense LU only read the factor, which every mode then keeps.
  using velquor::InverseWay;
  const Problem sym = dense_problem(-2, 4, {5, 1, 0, 2, 1, -4, 1, 0, 0, 1, 6, 1, 2, 0, 1, 3});
  const Problem gen = dense_problem(13, 3, {4, -1, 2, 3, 5, 1, -2, 1, 6}, {1, 0, 2, 0, -1, 0, 3, 0, 1});
  for (const InverseWay way : {InverseWay::recurrences, InverseWay::solves, InverseWay::dense}) {
  const ForceWay forced(way);
  for (const Problem* p : {&sym, &gen}) {
    for (int mode : {0, 1, 2}) {
      SCOPED_TRACE("way " + std::to_string(static_cast<int>(way)) + ", type " + std::to_string(p->type));
      SolverCall s(p->type);
      s.iparam[ip::inverse_storage] = mode;
      std::vector<double> a = p->a;
      std::vector<int> ia = p->ia, ja = p->ja;
      ASSERT_EQ(s.call(12, p->n, a, ia, ja), 0);
      int e0 = 0;
      const std::vector<double> x0 = solve_with(s, *p, e0);
      ASSERT_EQ(e0, 0);
      std::vector<double> inv = p->a;
      ASSERT_EQ(s.call(-22, p->n, inv, ia, ja), 0) << "mode " << mode;
      EXPECT_LT(p->is_complex() ? inverse_error<cplx>(*p, inv) : inverse_error<double>(*p, inv), 1e-12);
      int e1 = 0;
      s.message_level = mode == 0 ? 1 : 0;  // -1 stays -1 (silent calls report -7)
      const std::vector<double> x1 = solve_with(s, *p, e1);
      s.message_level = 0;
      if (mode == 0 && way == InverseWay::recurrences) {
        EXPECT_EQ(e1, -1) << "a spent factor must not solve";
      } else {
        EXPECT_EQ(e1, 0);
        EXPECT_EQ(x1, x0) << "mode " << mode;
      }
    }
  }
  }
}

TEST(SelectedInversion, FactorFilesArePrivateAndLeaveNothingBehind) {
  // A private TMPDIR: after mode 2 it is empty again.
  char dir[] = "/tmp/velquor_selinv_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  setenv("TMPDIR", dir, 1);
  const ForceWay recurrences(velquor::InverseWay::recurrences);
  const Problem p = dense_problem(11, 3, {4, -1, 2, 3, 5, 1, -2, 1, 6});
  const InverseRun r = run_inverse(p, 1, [](SolverCall& s) { s.iparam[ip::inverse_storage] = 2; });
  EXPECT_EQ(r.error_inverse, 0);
  EXPECT_LT(inverse_error<double>(p, r.a), 1e-12);
  EXPECT_EQ(rmdir(dir), 0) << "the factor file was left behind";
  // No fixed name in the working directory either.
  EXPECT_NE(access("velquor_inverse_L.dat", F_OK), 0);
  // A directory that cannot take the file: the call fails, the factor stays.
  setenv("TMPDIR", "/nonexistent/velquor", 1);
  SolverCall s(11);
  s.iparam[ip::inverse_storage] = 2;
  std::vector<double> a = p.a;
  std::vector<int> ia = p.ia, ja = p.ja;
  ASSERT_EQ(s.call(12, 3, a, ia, ja), 0);
  EXPECT_EQ(s.call(-22, 3, a, ia, ja), -2);
  EXPECT_EQ(a, p.a);
  int e = 0;
  solve_with(s, p, e);
  EXPECT_EQ(e, 0);
  if (old != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

TEST(SelectedInversion, FullPatternOnRequestForTheSymmetricTypes) {
  const Problem p = dense_problem(-2, 3, {4, 0, 2, 0, -3, 1, 2, 1, 5});
  ASSERT_EQ(p.ia, (std::vector<int>{1, 3, 5, 6}));
  SolverCall s(-2);
  s.iparam[ip::inverse_storage] = 1;
  s.iparam[ip::inverse_full] = 1;
  std::vector<double> a = p.a;
  std::vector<int> ia = p.ia, ja = p.ja;
  ASSERT_EQ(s.call(12, 3, a, ia, ja), 0);
  a.resize(7);
  ja.resize(7);
  ASSERT_EQ(s.call(-22, 3, a, ia, ja), 0);
  EXPECT_EQ(ia, (std::vector<int>{1, 3, 5, 8}));
  EXPECT_EQ(ja, (std::vector<int>{1, 3, 2, 3, 1, 2, 3}));
  std::vector<double> d = vqsupport::dense(p.view<double>());
  ASSERT_TRUE(dense_inverse(d, 3));
  for (int i = 0; i < 3; ++i)
    for (int q = ia[i] - 1; q < ia[i + 1] - 1; ++q) EXPECT_NEAR(a[q], d[i + (ja[q] - 1) * 3], 1e-13);
}

TEST(SelectedInversion, AnExpansionWithoutRoomLeavesTheCallersArraysAsGiven) {
  // iparam(37) = 1 sets the room for both triangles aside before the
  // inversion; when it cannot be allocated (the test hook of the library's
  // allocations fails the first one of the call) the call returns -2 with
  // a, ia and ja as given and the factor unspent, in every mode (a came
  // back holding the upper triangle's inverse).  Types -2 and 6, by every
  // way.
  using velquor::InverseWay;
  const Problem problems[] = {dense_problem(-2, 3, {4, 0, 2, 0, -3, 1, 2, 1, 5}), dense_test_matrix(6, 5)};
  for (const Problem& p : problems) {
    for (const InverseWay way : {InverseWay::recurrences, InverseWay::solves, InverseWay::dense}) {
      const ForceWay forced(way);
      for (int mode : {0, 1, 2}) {
        SCOPED_TRACE("type " + std::to_string(p.type) + ", way " + std::to_string(static_cast<int>(way)) +
                     ", iparam(36) " + std::to_string(mode));
        SolverCall s(p.type);
        s.iparam[ip::inverse_storage] = mode;
        s.iparam[ip::inverse_full] = 1;
        std::vector<double> a = p.a;
        std::vector<int> ia = p.ia, ja = p.ja;
        ASSERT_EQ(s.call(12, p.n, a, ia, ja), 0);
        const std::size_t room = 2 * p.ja.size() - p.n;
        a = p.a;
        a.resize(room * (p.is_complex() ? 2 : 1), -7.0);
        ja.resize(room, -7);
        const std::vector<double> a0 = a;
        const std::vector<int> ja0 = ja;
        velquor::testing::fail_allocation_after(1);
        const int error = s.call(-22, p.n, a, ia, ja);
        velquor::testing::fail_allocation_after(0);
        EXPECT_EQ(error, -2);
        EXPECT_EQ(a, a0);
        EXPECT_EQ(ia, p.ia);
        EXPECT_EQ(ja, ja0);
        // Nothing was spent: the same call with room gives the inverse.
        ASSERT_EQ(s.call(-22, p.n, a, ia, ja), 0);
        EXPECT_EQ(ia.back() - 1, static_cast<int>(room));
      }
    }
  }
}

TEST(SelectedInversion, EntriesOutsideTheFactorsPatternComeFromAGrownPattern) {
  // The row matching on (the default), also without scaling, and the
  // matching off: every entry is the dense inverse's, for both general
  // types and on one and three threads.  Without the matching the diagonal
  // is made dominant, so that the factorization needs no row interchanges
  // beyond its diagonal blocks to be accurate.
  struct Setting {
    int matching, scaling;
  };
  const ForceWay recurrences(velquor::InverseWay::recurrences);
  // The dense references first, before any parallel region of the solver.
  std::vector<Problem> problems;
  std::vector<std::vector<double>> dinv;
  std::vector<std::vector<cplx>> zinv;
  for (int type : {11, 13}) {
    for (double diagonal : {1.0, 40.0}) {
      problems.push_back(matched_problem(type, 90, diagonal));
      dinv.push_back(type == 11 ? dense_inverse_of<double>(problems.back(), nullptr) : std::vector<double>());
      zinv.push_back(type == 13 ? dense_inverse_of<cplx>(problems.back(), nullptr) : std::vector<cplx>());
      ASSERT_FALSE(dinv.back().empty() && zinv.back().empty());
    }
  }
  for (std::size_t k = 0; k < problems.size(); ++k) {
    const Problem& p = problems[k];
    const bool matched = k % 2 == 0;
    for (const Setting& st : {Setting{1, 1}, Setting{1, 0}, Setting{0, 1}, Setting{0, 0}}) {
      if ((st.matching == 1) != matched) continue;
      for (int threads : {1, 3}) {
        const InverseRun r = run_inverse(p, threads, [&](SolverCall& s) {
          s.iparam[ip::matching] = st.matching;
          s.iparam[ip::scaling] = st.scaling;
        });
        const std::string what = "type " + std::to_string(p.type) + " matching " + std::to_string(st.matching) +
                                 " scaling " + std::to_string(st.scaling) + " threads " + std::to_string(threads);
        ASSERT_EQ(r.error_factor, 0) << what;
        ASSERT_EQ(r.perturbed, 0) << what;
        ASSERT_EQ(r.error_inverse, 0) << what;
        EXPECT_LT(p.type == 13 ? pattern_error<cplx>(p, zinv[k], r.a) : pattern_error<double>(p, dinv[k], r.a),
                  1e-11)
            << what;
      }
    }
  }
}

TEST(SelectedInversion, AGrownInversionLeavesTheStoredFactorInEveryMode) {
  // The inversion on a grown pattern works on a copy in the grown storage:
  // the factor still solves afterwards, whatever iparam(36) says.
  const ForceWay recurrences(velquor::InverseWay::recurrences);
  const Problem p = matched_problem(11, 50, 0.5, 11);
  for (int mode : {0, 1, 2}) {
    SolverCall s(11);
    s.iparam[ip::inverse_storage] = mode;
    std::vector<double> a = p.a;
    std::vector<int> ia = p.ia, ja = p.ja;
    ASSERT_EQ(s.call(12, p.n, a, ia, ja), 0);
    int e0 = 0;
    const std::vector<double> x0 = solve_with(s, p, e0);
    ASSERT_EQ(e0, 0);
    std::vector<double> inv = p.a;
    ASSERT_EQ(s.call(-22, p.n, inv, ia, ja), 0) << "mode " << mode;
    EXPECT_LT(inverse_error<double>(p, inv), 1e-11) << "mode " << mode;
    int e1 = 0;
    EXPECT_EQ(solve_with(s, p, e1), x0) << "mode " << mode;
    EXPECT_EQ(e1, 0);
  }
}

TEST(SelectedInversion, CallsThatGetNoInverseAreRefusedWithOneCodeAndTouchNothing) {
  // With a message level the refusal says why; a Cholesky factor (type 2)
  // adds that type -2 serves its matrix.
  enum Change { none, column, other_matrix, diagonal, fresh, matrix_number };
  struct Case {
    const char* what;
    int type;       // of the problem and its factorization
    int call_type;  // of the phase -22 call
    int storage;    // iparam(36)
    Change change;
    const char* says = nullptr;  // a line of the message, when it matters
  };
  const Case cases[] = {
      {"Cholesky factor (type 2)", 2, 2, 1, none,
       "    type -2 serves a symmetric positive definite matrix: factorize it as type -2\n"},
      {"Hermitian definite (type 4)", 4, 4, 1, none},
      {"Hermitian indefinite (type -4)", -4, -4, 1, none},
      {"structurally symmetric (type 1)", 1, 1, 1, none},
      {"complex structurally symmetric (type 3)", 3, 3, 1, none},
      {"iparam(36) = 3 with iparam(37) = 1", -2, -2, 3, none},
      {"iparam(36) = -1", 11, 11, -1, none},
      {"type -2 on a factor of type 11", 11, -2, 1, none},
      {"a column index changed after phase 12 (type 11)", 11, 11, 1, column},
      {"a column index changed after phase 12 (type -2)", -2, -2, 1, column},
      {"another matrix of the same order", 11, 11, 1, other_matrix},
      {"a diagonal matrix after a factor of the same type and order", 11, 11, 1, diagonal},
      {"a diagonal matrix after a factor of the same type and order (type -2)", -2, -2, 1, diagonal},
      {"no factorization", 11, 11, 1, fresh},
      {"a matrix number beyond max_fac_store", 11, 11, 1, matrix_number},
  };
  const int n = 8;
  for (const Case& c : cases) {
    // A sparse matrix of the type: diagonal, first neighbours and a longer
    // coupling, dominant diagonal (definite for the definite types).
    const bool upper = c.type == 2 || c.type == -2 || c.type == 4 || c.type == -4;
    const bool cplx_values = c.type == 3 || c.type == 4 || c.type == -4 || c.type == 13;
    std::vector<int> rows, cols;
    std::vector<double> vals;
    for (int i = 1; i <= n; ++i) {
      for (int j : {i, i + 1, i + 3}) {
        if (j > n) continue;
        for (int mirror = 0; mirror < (upper || i == j ? 1 : 2); ++mirror) {
          rows.push_back(mirror ? j : i), cols.push_back(mirror ? i : j);
          vals.push_back(i == j ? 8.0 + i : (mirror ? -1.0 : 1.5));
          if (cplx_values) vals.push_back(i == j ? 0.0 : 0.5);
        }
      }
    }
    const Problem p = from_csr(vqsupport::from_triplets(n, rows, cols, vals,
                                                        upper ? vqsupport::Layout::upper : vqsupport::Layout::full,
                                                        true, cplx_values),
                               c.type);
    for (int level : {0, 1}) {
      SolverCall s(c.type);
      s.iparam[ip::inverse_storage] = c.storage;
      s.iparam[ip::inverse_full] = 1;
      std::vector<double> a = p.a;
      std::vector<int> ia = p.ia, ja = p.ja;
      if (c.change != fresh) ASSERT_EQ(s.call(12, n, a, ia, ja), 0) << c.what;
      a = p.a;
      switch (c.change) {
        case column:  // row 2's coupling to column 5 moves to column 6
          ASSERT_EQ(ja[ia[1] - 1 + (upper ? 2 : 3)], 5) << c.what;
          ja[ia[1] - 1 + (upper ? 2 : 3)] = 6;
          break;
        case other_matrix: {  // one more entry per row: a longer a, ja
          std::vector<int> r2, c2;
          std::vector<double> v2;
          for (int i = 1; i <= n; ++i)
            for (int j = std::max(1, i - 2); j <= std::min(n, i + 2); ++j) {
              r2.push_back(i), c2.push_back(j), v2.push_back(i == j ? 9.0 : 1.0);
            }
          const auto q = vqsupport::from_triplets(n, r2, c2, v2, vqsupport::Layout::full, true);
          ia = q.ia, ja = q.ja, a = q.a;
          break;
        }
        case diagonal:
          ia.resize(n + 1), ja.resize(n), a.resize(static_cast<std::size_t>(n) * (cplx_values ? 2 : 1));
          for (int i = 0; i <= n; ++i) ia[i] = i + 1;
          for (int i = 0; i < n; ++i) ja[i] = i + 1;
          std::fill(a.begin(), a.end(), 2.0);
          break;
        case matrix_number:
          s.matrix_number = 2;
          break;
        default:
          break;
      }
      const std::vector<double> a0 = a;
      const std::vector<int> ia0 = ia, ja0 = ja;
      // Room for an expansion that must not happen.
      a.resize(a.size() * 3, -7.0);
      ja.resize(ja.size() * 3, -7);
      s.type = c.call_type;
      s.message_level = level;
      ::testing::internal::CaptureStderr();
      const int error = s.call(-22, n, a, ia, ja);
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(error, -1) << c.what << ", message level " << level;
      EXPECT_EQ(err.empty(), level == 0) << c.what << ": " << err;
      if (level == 1 && c.says != nullptr) {
        EXPECT_NE(err.find("matrix type 2 has no inversion\n"), std::string::npos) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
      }
      a.resize(a0.size());
      ja.resize(ja0.size());
      EXPECT_EQ(a, a0) << c.what;
      EXPECT_EQ(ia, ia0) << c.what;
      EXPECT_EQ(ja, ja0) << c.what;
    }
  }
}

// ---------------------------------------------------------------- the shared matrices

class SelectedInversionOnFiles : public ::testing::TestWithParam<MatrixCase> {};

template <class T>
void check_file_inverse(const Problem& p) {
  // The way the cost chooses on one thread, and the recurrences on four
  // (on a copy of the factor: where a diagonal block loses its accuracy
  // they hand over to the solves).  After perturbed pivots the result is
  // A's inverse or -4 with `a` as it was.
  std::vector<InverseRun> runs;
  for (int threads : {1, 4}) {
    std::optional<ForceWay> forced;
    if (threads > 1) forced.emplace(velquor::InverseWay::recurrences);
    runs.push_back(run_inverse(p, threads, [](SolverCall& s) { s.iparam[ip::inverse_storage] = 1; }));
    const InverseRun& r = runs.back();
    ASSERT_EQ(r.error_factor, 0);
    if (r.error_inverse == -4) {
      EXPECT_GT(r.perturbed, 0) << "-4 without perturbed pivots";
      EXPECT_EQ(r.a, p.a) << "a refused inversion wrote a";
    } else {
      ASSERT_EQ(r.error_inverse, 0);
    }
  }
  // One dense reference for both thread counts.
  double cond = 0.0;
  const std::vector<T> inverse = dense_inverse_of<T>(p, &cond);
  ASSERT_FALSE(inverse.empty()) << "singular";
  // 1e-10 up to a condition number of 1e6; beyond, what the condition
  // number allows two backward-stable inverses to differ by.
  const double tol = 1e-10 * std::max(1.0, cond / 1e6);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    if (runs[k].error_inverse != 0) continue;
    EXPECT_LT(pattern_error<T>(p, inverse, runs[k].a), tol) << (k == 0 ? 1 : 4) << " threads, condition number "
                                                            << cond;
  }
}

TEST_P(SelectedInversionOnFiles, AgreesWithTheDenseInverseOnThePattern) {
  const MatrixCase c = GetParam();
  const std::string path = vqsupport::test_matrix_path(c.file);
  if (path.empty()) GTEST_SKIP() << c.file << " not available";
  const bool upper = c.type == -2 || c.type == 6;
  const Problem p =
      from_csr(vqsupport::read_matrix_market(path, upper ? vqsupport::Layout::upper : vqsupport::Layout::full),
               c.type);
  if (p.is_complex()) {
    check_file_inverse<cplx>(p);
  } else {
    check_file_inverse<double>(p);
  }
}

const MatrixCase inverse_cases[] = {
    {"494_bus.mtx", -2},     {"Si2.mtx", -2},          {"Trefethen_500.mtx", -2},
    {"bar.mtx", -2},         {"bcsstk01.mtx", -2},     {"bcsstk02.mtx", -2},
    {"bcsstm02.mtx", -2},    {"beam_tet_dof2475.mtx", -2}, {"mesh1e1.mtx", -2},
    {"sherman1.mtx", -2},    {"tumorAntiAngiogenesis_2.mtx", -2}, {"wathen_30_30.mtx", -2},
    {"arc130.mtx", 11},      {"b1_ss.mtx", 11},        {"cage5.mtx", 11},
    {"fs_183_6.mtx", 11},    {"g20.mtx", 11},          {"impcol_a.mtx", 11},
    {"orsirr_1.mtx", 11},    {"pi.mtx", 11},           {"rajat19.mtx", 11},
    {"recirc_flow.mtx", 11}, {"west0067.mtx", 11},     {"west0479.mtx", 11},
    {"watt_2.mtx", 11},      {"bp_1200.mtx", 11},      {"1c.mtx", 13},
    {"cg20.mtx", 13},        {"young1c.mtx", 13},      {"qc324.mtx", 6},
    {"helmholtz_2D.mtx", 6},
};

INSTANTIATE_TEST_SUITE_P(Files, SelectedInversionOnFiles, ::testing::ValuesIn(inverse_cases), case_name);

// ---------------------------------------------------------------- Schur complement

TEST(SchurComplement, DenseBlocksOfEveryTypeMatchTheDenseReference) {
  for (int type : {1, 11, -2, 2, 3, 13, 6, 4, -4}) {
    const Problem p = dense_test_matrix(type, 12);
    const int S = 5;
    SolverCall s(type);
    const SchurResult r = factor_with_schur(s, p, S, [](SolverCall&) {});
    ASSERT_EQ(r.error, 0) << "type " << type;
    const bool lu = !p.upper();
    ASSERT_EQ(r.entries, lu ? S * S : S * (S + 1) / 2) << "type " << type;
    for (int k = 0; k < S; ++k) {
      // LU: every row lists the columns 1..S; symmetric: row k starts at
      // its diagonal and holds S - k + 1 entries.
      const int len = r.iS[k + 1] - r.iS[k];
      EXPECT_EQ(len, lu ? S : S - k) << "type " << type;
      EXPECT_EQ(r.jS[r.iS[k] - 1], lu ? 1 : k + 1) << "type " << type;
    }
    EXPECT_EQ(r.iS[0], 1);
    EXPECT_EQ(r.iS[S], r.entries + 1);
    const double err = p.is_complex()
                           ? vqsupport::relative_difference(reference_schur<cplx>(p, S), dense_schur<cplx>(p, r, S))
                           : vqsupport::relative_difference(reference_schur<double>(p, S),
                                                            dense_schur<double>(p, r, S));
    EXPECT_LT(err, 1e-12) << "type " << type;
  }
}

/// x1 = A11^-1 b1 for the leading n - S unknowns, dense.
template <class T>
std::vector<T> leading_solution(const Problem& p, int S, const std::vector<T>& b) {
  const int n = p.n, m = n - S;
  const std::vector<T> d = vqsupport::dense(p.view<T>());
  std::vector<T> a11(static_cast<std::size_t>(m) * m), x1(b.begin(), b.begin() + m);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) a11[i + static_cast<std::size_t>(j) * m] = d[i + static_cast<std::size_t>(j) * n];
  std::vector<int> ipiv(static_cast<std::size_t>(m));
  int info = 0;
  blas::getrf(m, m, a11.data(), m, ipiv.data(), info);
  EXPECT_EQ(info, 0);
  blas::getrs('N', m, 1, a11.data(), m, ipiv.data(), x1.data(), m, info);
  return x1;
}

// A solve with a Schur block returns x1 = A11^-1 b1 in the leading n - S
// entries and b2, as given, in the trailing S: for every type, and for
// type 11 also with its matching and scaling.
TEST(SchurComplement, ASolveSolvesTheLeadingBlockAndKeepsTheTrailingRightHandSide) {
  const int S = 5;
  for (const auto& [type, matched] : {std::pair{1, false}, {11, false}, {11, true}, {-2, false}, {2, false},
                                       {3, false}, {13, false}, {6, false}, {4, false}, {-4, false}}) {
    SCOPED_TRACE("type " + std::to_string(type) + (matched ? " matched" : ""));
    const Problem p = dense_test_matrix(type, 12);
    const int n = p.n, m = n - S, v = p.is_complex() ? 2 : 1;
    SolverCall s(type);
    const SchurResult r = factor_with_schur(s, p, S, [matched = matched](SolverCall& c) {
      if (matched) c.iparam[ip::matching] = c.iparam[ip::scaling] = 1;
    });
    ASSERT_EQ(r.error, 0);
    std::vector<double> b(static_cast<std::size_t>(n) * v), x(b.size(), -7.0);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = 1.0 + static_cast<double>(i % 5) / 3.0;
    const std::vector<double> b0 = b;
    std::vector<double> a = p.a;
    std::vector<int> ia = p.ia, ja = p.ja;
    ASSERT_EQ(s.call(33, n, a, ia, ja, &b, &x), 0);
    EXPECT_EQ(b, b0);
    // The trailing entries: b2 exactly.
    EXPECT_EQ(std::vector<double>(x.begin() + static_cast<std::ptrdiff_t>(m) * v, x.end()),
              std::vector<double>(b0.begin() + static_cast<std::ptrdiff_t>(m) * v, b0.end()));
    double err = 0.0;
    if (p.is_complex()) {
      const std::vector<cplx> bz(values_of<cplx>(b0), values_of<cplx>(b0) + n);
      const std::vector<cplx> want = leading_solution<cplx>(p, S, bz);
      err = vqsupport::relative_difference(want, std::vector<cplx>(values_of<cplx>(x), values_of<cplx>(x) + m));
    } else {
      const std::vector<double> want = leading_solution<double>(p, S, b0);
      err = vqsupport::relative_difference(want, std::vector<double>(x.begin(), x.begin() + m));
    }
    EXPECT_LT(err, 1e-12);
  }
}

TEST(SchurComplement, NoBlockWritesNothing) {
  const Problem p = dense_test_matrix(11, 6);
  SolverCall s(11);
  const SchurResult r = factor_with_schur(s, p, 0, [](SolverCall&) {});
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(r.iS, std::vector<int>(1, -7));
  EXPECT_EQ(r.jS[0], -7);
  std::vector<double> C(4, 5.0);
  int i1 = 1, j1 = 1, i2 = 2, j2 = 2, ldc = 2, error = 9;
  double alpha = 0.0, beta = 1.0;
  velquor_abi::velquor_add_schur(&i1, &j1, &i2, &j2, &alpha, &beta, C.data(), &ldc, s.handle.data(),
                                 &s.max_fac_store, &s.matrix_number, &s.type, &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(C, std::vector<double>(4, 5.0));
}

TEST(SchurComplement, AdditionIntoADenseMatrix) {
  const int S = 6;
  for (int type : {11, -2, 13}) {
    const Problem p = dense_test_matrix(type, 14);
    SolverCall s(type);
    const SchurResult r = factor_with_schur(s, p, S, [](SolverCall&) {});
    ASSERT_EQ(r.error, 0);
    const int v = p.is_complex() ? 2 : 1;
    std::vector<double> full(static_cast<std::size_t>(S) * S * v);
    if (p.is_complex()) {
      const auto d = dense_schur<cplx>(p, r, S);
      std::copy(reinterpret_cast<const double*>(d.data()), reinterpret_cast<const double*>(d.data()) + full.size(),
                full.begin());
    } else {
      full = dense_schur<double>(p, r, S);
    }
    // alpha 0, beta 1 over the whole block: the dense block (lower triangle
    // only for the symmetric types, the rest keeps its old values).
    const int ld = S + 1;
    std::vector<double> C(static_cast<std::size_t>(ld) * S * v, 3.0);
    int i1 = 1, j1 = 1, i2 = S, j2 = S, error = 9;
    double alpha = 0.0, beta = 1.0;
    velquor_abi::velquor_add_schur(&i1, &j1, &i2, &j2, &alpha, &beta, C.data(), const_cast<int*>(&ld),
                                   s.handle.data(), &s.max_fac_store, &s.matrix_number, &s.type, &error);
    ASSERT_EQ(error, 0);
    for (int j = 0; j < S; ++j)
      for (int i = 0; i < ld; ++i)
        for (int c = 0; c < v; ++c) {
          const double got = C[(i + static_cast<std::size_t>(j) * ld) * v + c];
          const bool written = i < S && (!p.upper() || i >= j);
          EXPECT_EQ(got, written ? full[(i + static_cast<std::size_t>(j) * S) * v + c] : 3.0)
              << "type " << type << " (" << i << ", " << j << ")";
        }
    // A section with i1 != j1: rows 2..3, columns 1..4, alpha 2, beta -1.
    std::vector<double> D(static_cast<std::size_t>(2) * 4 * v, 1.0);
    int r1 = 2, c1 = 1, r2 = 3, c2 = 4, ldd = 2;
    alpha = 2.0;
    beta = -1.0;
    velquor_abi::velquor_add_schur(&r1, &c1, &r2, &c2, &alpha, &beta, D.data(), &ldd, s.handle.data(),
                                   &s.max_fac_store, &s.matrix_number, &s.type, &error);
    ASSERT_EQ(error, 0);
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 2; ++i)
        for (int c = 0; c < v; ++c) {
          const int gi = i + 1, gj = j;  // 0-based block row and column
          const bool exists = !p.upper() || gi >= gj;
          const double expect = exists ? 2.0 * 1.0 - full[(gi + static_cast<std::size_t>(gj) * S) * v + c] : 1.0;
          EXPECT_DOUBLE_EQ(D[(i + static_cast<std::size_t>(j) * 2) * v + c], expect) << "type " << type;
        }
  }
}

TEST(SchurComplement, SinglePrecisionFactorsGiveFloatBlocks) {
  // After a mixed-precision factorization the block is held in float: the
  // extraction writes floats and the addition takes float alpha, beta and C.
  const int S = 5;
  for (int type : {11, 1, -2}) {
    const Problem p = dense_test_matrix(type, 12);
    SolverCall s(type);
    const SchurResult r =
        factor_with_schur(s, p, S, [](SolverCall& c) { c.iparam[ip::single_precision] = 1; });
    ASSERT_EQ(r.error, 0) << "type " << type;
    const bool lu = !p.upper();
    ASSERT_EQ(r.entries, lu ? S * S : S * (S + 1) / 2) << "type " << type;
    const float* v = reinterpret_cast<const float*>(r.values.data());
    std::vector<double> got(static_cast<std::size_t>(S) * S, 0.0);
    std::vector<float> lower(static_cast<std::size_t>(S) * S, 0.0f);
    for (int k = 0; k < S; ++k) {
      for (int q = r.iS[k] - 1; q < r.iS[k + 1] - 1; ++q) {
        const int c = r.jS[q] - 1;
        got[k + static_cast<std::size_t>(c) * S] = v[q];
        if (p.upper()) got[c + static_cast<std::size_t>(k) * S] = v[q];
        // The addition writes (row, column) of the block; for the
        // symmetric kinds the stored upper row k is column k of the lower.
        if (p.upper()) lower[c + static_cast<std::size_t>(k) * S] = v[q];
        else lower[k + static_cast<std::size_t>(c) * S] = v[q];
      }
    }
    EXPECT_LT(vqsupport::relative_difference(reference_schur<double>(p, S), got), 1e-5) << "type " << type;
    // The factor stays float when a later call asks for double: a solve
    // with iparam(29) = 0 leaves the extraction as it was.
    {
      std::vector<double> a = p.a, b(static_cast<std::size_t>(p.n), 1.0), x(b.size(), 0.0);
      std::vector<int> ia = p.ia, ja = p.ja;
      s.iparam[ip::single_precision] = 0;
      ASSERT_EQ(s.call(33, p.n, a, ia, ja, &b, &x), 0) << "type " << type;
      const SchurResult again = read_schur(s, r, s.type);
      EXPECT_EQ(again.iS, r.iS) << "type " << type;
      EXPECT_EQ(again.jS, r.jS) << "type " << type;
      EXPECT_EQ(std::memcmp(again.values.data(), r.values.data(), again.values.size() * sizeof(double)), 0)
          << "type " << type;
    }
    std::vector<float> C(static_cast<std::size_t>(S) * S, 3.0f);
    int i1 = 1, j1 = 1, i2 = S, j2 = S, ld = S, error = 9;
    float alpha = 0.0f, beta = 1.0f;
    velquor_abi::velquor_add_schur(&i1, &j1, &i2, &j2, reinterpret_cast<double*>(&alpha),
                                   reinterpret_cast<double*>(&beta), reinterpret_cast<double*>(C.data()), &ld,
                                   s.handle.data(), &s.max_fac_store, &s.matrix_number, &s.type, &error);
    ASSERT_EQ(error, 0) << "type " << type;
    for (int j = 0; j < S; ++j)
      for (int i = 0; i < S; ++i) {
        const bool written = !p.upper() || i >= j;
        EXPECT_EQ(C[i + static_cast<std::size_t>(j) * S], written ? lower[i + static_cast<std::size_t>(j) * S] : 3.0f)
            << "type " << type << " (" << i << ", " << j << ")";
      }
  }
}

TEST(SchurComplement, ASparseBlockCannotBeAddedAndIsLeftAlone) {
  // A tridiagonal matrix keeps a sparse Schur block.
  const velquor::test::Matrix t = velquor::test::tridiagonal(30, false);
  Problem p;
  p.type = 11;
  p.n = 30;
  p.ia = t.ia;
  p.ja = t.ja;
  p.a = t.a;
  const int S = 8;
  SolverCall s(11);
  const SchurResult r = factor_with_schur(s, p, S, [](SolverCall&) {});
  ASSERT_EQ(r.error, 0);
  ASSERT_LT(r.entries, S * S);
  EXPECT_LT(vqsupport::relative_difference(reference_schur<double>(p, S), dense_schur<double>(p, r, S)), 1e-13);
  std::vector<double> C(static_cast<std::size_t>(S) * S, 4.0);
  int i1 = 1, j1 = 1, i2 = S, j2 = S, ldc = S, error = 0;
  double alpha = 0.0, beta = 1.0;
  testing::internal::CaptureStdout();
  velquor_abi::velquor_add_schur(&i1, &j1, &i2, &j2, &alpha, &beta, C.data(), &ldc, s.handle.data(),
                                 &s.max_fac_store, &s.matrix_number, &s.type, &error);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, 1);
  EXPECT_NE(out.find(" *** error: SC not full, use velquor_get_schurcomp"), std::string::npos);
  EXPECT_NE(out.find("nr**2="), std::string::npos);
  EXPECT_EQ(C, std::vector<double>(static_cast<std::size_t>(S) * S, 4.0));
}

TEST(SchurComplement, RefusedCallsTouchNothing) {
  const Problem p = dense_test_matrix(11, 8);
  SolverCall s(11);
  const SchurResult r = factor_with_schur(s, p, 3, [](SolverCall&) {});
  ASSERT_EQ(r.error, 0);
  std::vector<double> C(9, 4.0), values(9, -7.0);
  std::vector<int> iS(4, -7), jS(9, -7);
  double alpha = 0.0, beta = 1.0;
  int i1 = 1, j1 = 1, i2 = 3, j2 = 3, ldc = 3, error = 0;
  int other_type = -2, bad_number = 2, big = 4;
  // Another matrix type, a matrix number beyond max_fac_store, a range
  // beyond the block.
  velquor_abi::velquor_get_schur(s.handle.data(), &s.max_fac_store, &s.matrix_number, &other_type, values.data(),
                                 iS.data(), jS.data());
  velquor_abi::velquor_get_schur(s.handle.data(), &s.max_fac_store, &bad_number, &s.type, values.data(), iS.data(),
                                 jS.data());
  EXPECT_EQ(iS, std::vector<int>(4, -7));
  EXPECT_EQ(values, std::vector<double>(9, -7.0));
  velquor_abi::velquor_add_schur(&i1, &j1, &i2, &j2, &alpha, &beta, C.data(), &ldc, s.handle.data(),
                                 &s.max_fac_store, &s.matrix_number, &other_type, &error);
  EXPECT_EQ(error, -1);
  velquor_abi::velquor_add_schur(&i1, &j1, &big, &j2, &alpha, &beta, C.data(), &ldc, s.handle.data(),
                                 &s.max_fac_store, &s.matrix_number, &s.type, &error);
  EXPECT_EQ(error, -1);
  EXPECT_EQ(C, std::vector<double>(9, 4.0));
  SolverCall fresh(11);
  velquor_abi::velquor_add_schur(&i1, &j1, &i2, &j2, &alpha, &beta, C.data(), &ldc, fresh.handle.data(),
                                 &fresh.max_fac_store, &fresh.matrix_number, &fresh.type, &error);
  EXPECT_EQ(error, -1);
}

TEST(SchurComplement, TheSchurSizeIsTheAnalysissWhateverALaterCallSays) {
  // After an analysis with S = 3, calls with iparam(38) = 0 or 5 keep S = 3:
  // a solve gives the bits it gives with 3 (it used the unfactored block as
  // a factor), and a factorization leaves the same block.
  for (int type : {11, -2}) {
    SCOPED_TRACE("type " + std::to_string(type));
    const Problem p = dense_test_matrix(type, 8);
    SolverCall s(type);
    const SchurResult r = factor_with_schur(s, p, 3, [](SolverCall&) {});
    ASSERT_EQ(r.error, 0);
    std::vector<double> a = p.a, b(p.n, 1.0), x3(p.n, 0.0);
    std::vector<int> ia = p.ia, ja = p.ja;
    ASSERT_EQ(s.call(33, p.n, a, ia, ja, &b, &x3), 0);
    for (int other : {0, 5}) {
      s.iparam[ip::schur_size] = other;
      std::vector<double> x(p.n, 0.0);
      EXPECT_EQ(s.call(33, p.n, a, ia, ja, &b, &x), 0);
      EXPECT_EQ(x, x3) << "iparam(38) " << other;
      EXPECT_EQ(s.call(22, p.n, a, ia, ja), 0);
      EXPECT_EQ(s.iparam[ip::schur_entries], r.entries) << "iparam(38) " << other;
    }
    const SchurResult again = read_schur(s, r, s.type);
    EXPECT_EQ(again.values, r.values);
    EXPECT_EQ(again.iS, r.iS);
  }
}

// 2 and -2 may follow each other on one analysis, and a solve uses the
// factor it finds: after a solve of the other type the block is read with
// the type the factorization was made for (LL^T: 2, LDL^T: -2), and refused
// with the other.
TEST(SchurComplement, ASolveOfTheOtherSymmetricTypeKeepsTheFactorizationsType) {
  for (int type : {2, -2}) {
    SCOPED_TRACE("factorized as type " + std::to_string(type));
    const Problem p = dense_test_matrix(type, 8);
    SolverCall s(type);
    const SchurResult r = factor_with_schur(s, p, 3, [](SolverCall&) {});
    ASSERT_EQ(r.error, 0);
    std::vector<double> a = p.a, b(p.n, 1.0), x(p.n, 0.0);
    std::vector<int> ia = p.ia, ja = p.ja;
    int other = -type;
    s.type = other;
    ASSERT_EQ(s.call(33, p.n, a, ia, ja, &b, &x), 0);
    EXPECT_EQ(read_schur(s, r, other).iS, std::vector<int>(r.iS.size(), -7)) << "read as the type of the solve";
    const SchurResult again = read_schur(s, r, type);
    EXPECT_EQ(again.values, r.values);
    EXPECT_EQ(again.iS, r.iS);
    EXPECT_EQ(again.jS, r.jS);
  }
}

TEST(SchurComplement, APartialSolveWithASchurBlockIsRefusedByTheAnalysis) {
  // A partial solve moves its marked unknowns to the end of the order, where
  // the Schur block's must stand: the analysis refuses the pair (check 35)
  // instead of leaving a block whose supernodes straddle other unknowns
  // (iparam(39) above S^2, a block no extraction returns).
  for (int type : {11, -2, 13}) {
    for (int partial : {1, 2}) {
      SCOPED_TRACE("type " + std::to_string(type) + ", iparam(31) " + std::to_string(partial));
      const Problem p = dense_test_matrix(type, 8);
      SolverCall s(type);
      s.iparam[ip::schur_size] = 2;
      s.iparam[ip::partial_solve] = partial;
      s.message_level = 1;  // the input check's -1 (silent: -7)
      std::vector<double> a = p.a;
      std::vector<int> ia = p.ia, ja = p.ja, perm{0, 1, 0, 0, 1, 0, 0, 0};
      EXPECT_EQ(s.call(12, p.n, a, ia, ja, nullptr, nullptr, &perm), -1);
      EXPECT_EQ(a, p.a);
      // Without the partial solve the same block is extracted.
      SolverCall t(type);
      const SchurResult r = factor_with_schur(t, p, 2, [](SolverCall&) {});
      EXPECT_EQ(r.error, 0);
      EXPECT_EQ(r.entries, p.upper() ? 3 : 4);
    }
  }
}

class SchurOnFiles : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(SchurOnFiles, TheLastFiftyUnknownsMatchTheDenseSchurComplement) {
  const MatrixCase c = GetParam();
  const std::string path = vqsupport::test_matrix_path(c.file);
  if (path.empty()) GTEST_SKIP() << c.file << " not available";
  const bool upper = c.type == -2 || c.type == 6 || c.type == -4;
  const Problem p =
      from_csr(vqsupport::read_matrix_market(path, upper ? vqsupport::Layout::upper : vqsupport::Layout::full),
               c.type);
  const int S = std::min(50, p.n / 2);
  if (S < 1) GTEST_SKIP() << "too small";
  SolverCall s(c.type);
  s.iparam[ip::threads] = 2;
  ::testing::internal::CaptureStderr();
  const SchurResult r = factor_with_schur(s, p, S, [](SolverCall&) {});
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(r.error, 0);
  if (s.iparam[ip::perturbed_pivots] > 0) {
    // A11 needed perturbed pivots (west0479's is singular): the block is
    // not A's Schur complement, and nothing is extracted.
    EXPECT_EQ(r.iS, std::vector<int>(static_cast<std::size_t>(S) + 1, -7));
    return;
  }
  double err;
  if (p.is_complex()) {
    const auto ref = reference_schur<cplx>(p, S);
    ASSERT_FALSE(ref.empty()) << "A11 singular";
    err = vqsupport::relative_difference(ref, dense_schur<cplx>(p, r, S));
  } else {
    const auto ref = reference_schur<double>(p, S);
    ASSERT_FALSE(ref.empty()) << "A11 singular";
    err = vqsupport::relative_difference(ref, dense_schur<double>(p, r, S));
  }
  EXPECT_LT(err, 1e-10);
}

const MatrixCase schur_cases[] = {
    {"494_bus.mtx", -2},  {"bcsstk02.mtx", -2}, {"mesh1e1.mtx", -2},   {"sherman1.mtx", -2},
    {"Si2.mtx", -2},      {"arc130.mtx", 11},   {"cage5.mtx", 11},     {"fs_183_6.mtx", 11},
    {"g20.mtx", 11},      {"orsirr_1.mtx", 11}, {"recirc_flow.mtx", 11}, {"west0479.mtx", 11},
    {"cg20.mtx", 13},     {"young1c.mtx", 13},  {"qc324.mtx", 6},      {"c30up.mtx", -4},
};

INSTANTIATE_TEST_SUITE_P(Files, SchurOnFiles, ::testing::ValuesIn(schur_cases), case_name);

}  // namespace
