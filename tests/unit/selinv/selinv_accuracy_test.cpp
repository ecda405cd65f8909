// Selected inversion that is A's inverse: each way of forming the entries
// (the recurrences, refined solves, a dense LU of A) against the dense
// inverse, perturbed pivots (A's inverse or -4, never the perturbed
// matrix's), explicitly stored zeros that cost the recurrences their
// accuracy, and the Schur block of a factorization that perturbed pivots.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/memory.hpp"
#include "generators.hpp"
#include "interface/inverse_way_probe.hpp"
#include "selinv_fixture.hpp"

namespace {

using namespace selinv_fixture;
using velquor::InverseWay;

const char* way_name(InverseWay w) {
  return w == InverseWay::recurrences ? "recurrences" : w == InverseWay::solves ? "solves" : "dense";
}

/// Upper triangle of a complex symmetric band matrix of order n with
/// couplings at distances 1 and `far`; `diagonal` on the diagonal.
Problem complex_symmetric_band(int n, int far, cplx diagonal) {
  std::vector<int> rows, cols;
  std::vector<double> vals;
  for (int i = 1; i <= n; ++i) {
    rows.push_back(i), cols.push_back(i), vals.push_back(diagonal.real()), vals.push_back(diagonal.imag());
    for (int d : {1, far}) {
      if (i + d > n) continue;
      rows.push_back(i), cols.push_back(i + d);
      vals.push_back(1.0 + 0.1 * (i % 3)), vals.push_back(d == 1 ? 0.5 : -0.25);
    }
  }
  return from_csr(vqsupport::from_triplets(n, rows, cols, vals, vqsupport::Layout::upper, true, true), 6);
}

/// Upper triangle of a symmetric indefinite matrix with zero diagonal
/// entries (the pattern of the scaling-and-matching test).
Problem symmetric_indefinite(int n) {
  std::vector<int> rows, cols;
  std::vector<double> vals;
  for (int i = 1; i <= n; ++i) {
    rows.push_back(i), cols.push_back(i), vals.push_back(i % 3 == 0 ? 0.0 : 1e3 * i);
    if (i < n) rows.push_back(i), cols.push_back(i + 1), vals.push_back(1.0 + 0.1 * i);
    if (i + 7 <= n) rows.push_back(i), cols.push_back(i + 7), vals.push_back(-0.5);
  }
  return from_csr(vqsupport::from_triplets(n, rows, cols, vals, vqsupport::Layout::upper, true), -2);
}

/// A problem with its dense inverse, formed once.
struct Reference {
  Problem p;
  std::vector<double> real_inverse;
  std::vector<cplx> complex_inverse;
  /// `same`: a reference of the same matrix stored on another pattern,
  /// whose dense inverse serves.
  explicit Reference(Problem q, const Reference* same = nullptr) : p(std::move(q)) {
    if (same != nullptr) {
      real_inverse = same->real_inverse;
      complex_inverse = same->complex_inverse;
    } else if (p.is_complex()) {
      complex_inverse = dense_inverse_of<cplx>(p, nullptr);
    } else {
      real_inverse = dense_inverse_of<double>(p, nullptr);
    }
  }
  /// pattern_error of a result of phase -22 (infinite when A is singular).
  double error(const std::vector<double>& result) const {
    if (p.is_complex()) {
      return complex_inverse.empty() ? INFINITY : pattern_error<cplx>(p, complex_inverse, result);
    }
    return real_inverse.empty() ? INFINITY : pattern_error<double>(p, real_inverse, result);
  }
};

// ---------------------------------------------------------------- the ways

TEST(SelectedInversionWays, EveryWayGivesTheDenseInverse) {
  // Each way on each type, with the settings that reach its branches: the
  // row matching and the grown pattern (11, 13), no matching, Bunch-Kaufman
  // and diagonal pivoting with the symmetric matching and scaling (-2),
  // complex symmetric (6); one and three threads.
  struct Case {
    const char* what;
    Reference r;
    int matching, scaling, pivoting;
  };
  const Case cases[] = {
      {"type 11, matched", Reference(matched_problem(11, 70, 1.0)), 1, 1, 0},
      {"type 11, no matching", Reference(matched_problem(11, 70, 40.0)), 0, 0, 0},
      {"type 13, matched", Reference(matched_problem(13, 70, 1.0)), 1, 1, 0},
      {"type -2, Bunch-Kaufman, symmetric matching", Reference(symmetric_indefinite(50)), 2, 1, 1},
      {"type -2, diagonal pivoting, symmetric matching", Reference(symmetric_indefinite(50)), 2, 1, 0},
      {"type 6, Bunch-Kaufman", Reference(complex_symmetric_band(60, 6, cplx(4.0, 1.0))), 0, 0, 1},
      {"type 6, diagonal pivoting", Reference(complex_symmetric_band(60, 6, cplx(4.0, 1.0))), 0, 0, 0},
  };
  for (const Case& c : cases) {
    for (const InverseWay way : {InverseWay::recurrences, InverseWay::solves, InverseWay::dense}) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE(std::string(c.what) + ", " + way_name(way) + ", " + std::to_string(threads) + " threads");
        const ForceWay forced(way);
        const InverseRun r = run_inverse(c.r.p, threads, [&](SolverCall& s) {
          s.iparam[ip::matching] = c.matching;
          s.iparam[ip::scaling] = c.scaling;
          s.iparam[ip::pivoting] = c.pivoting;
          s.iparam[ip::inverse_storage] = 1;
        });
        ASSERT_EQ(r.error_factor, 0);
        ASSERT_EQ(r.perturbed, 0);
        ASSERT_EQ(r.error_inverse, 0);
        EXPECT_LT(c.r.error(r.a), 1e-11);
      }
    }
  }
}

TEST(SelectedInversionWays, ValuesThatAreNotFiniteGiveMinusFourWhereTheyAreRead) {
  // The solves and the dense LU read A's values from `a`: an infinite or
  // NaN value there leaves no inverse (a dense LU divided by infinity and
  // returned finite entries of nothing with 0).  -4, `a` as it was.
  const Problem p = matched_problem(11, 30, 1.0);
  for (const InverseWay way : {InverseWay::solves, InverseWay::dense}) {
    for (const double bad : {INFINITY, NAN}) {
      SCOPED_TRACE(std::string(way_name(way)) + (std::isnan(bad) ? ", NaN" : ", infinity"));
      const ForceWay forced(way);
      SolverCall s(11);
      std::vector<double> a = p.a;
      std::vector<int> ia = p.ia, ja = p.ja;
      ASSERT_EQ(s.call(12, p.n, a, ia, ja), 0);
      a[0] = bad;
      const std::vector<double> before = a;
      EXPECT_EQ(s.call(-22, p.n, a, ia, ja), -4);
      EXPECT_EQ(std::memcmp(a.data(), before.data(), a.size() * sizeof(double)), 0);
    }
  }
}

TEST(SelectedInversionWays, TheDenseWayWithoutRoomForItsArrayHandsOverToTheSolves) {
  // The dense way holds n^2 values; when they cannot be allocated the
  // solves, which need only the factor and a few blocks of columns, form
  // the entries (the call returned a memory error).  Driven by the test
  // hook of the library's allocations: the first one of the call, the n x n
  // array, fails.  Each type, the dense way asked for.
  const Problem problems[] = {matched_problem(11, 70, 1.0), matched_problem(13, 50, 1.0),
                              dense_test_matrix(-2, 40), complex_symmetric_band(40, 5, cplx(4.0, 1.0))};
  for (const Problem& p : problems) {
    SCOPED_TRACE("type " + std::to_string(p.type));
    const Reference ref(p);
    const ForceWay dense(InverseWay::dense);
    SolverCall s(p.type);
    s.iparam[ip::inverse_storage] = 0;
    std::vector<double> a = p.a;
    std::vector<int> ia = p.ia, ja = p.ja;
    ASSERT_EQ(s.call(12, p.n, a, ia, ja), 0);
    ASSERT_EQ(s.iparam[ip::perturbed_pivots], 0);
    std::vector<double> inv = p.a;
    velquor::testing::fail_allocation_after(1);
    const int error = s.call(-22, p.n, inv, ia, ja);
    // The hook was spent by the call: the next allocation succeeds.
    void* probe = velquor::allocate_temporary(8);
    velquor::testing::fail_allocation_after(0);
    EXPECT_NE(probe, nullptr) << "the call allocated nothing through the library's helpers";
    velquor::release_temporary(probe);
    ASSERT_EQ(error, 0);
    EXPECT_LT(ref.error(inv), 1e-11);
  }
}

TEST(SelectedInversionCosts, EachWayIsChosenWhereTheBenchmarkMeasuredItFastest) {
  // The cost model against what velquor_inverse_bench --ways measured on
  // one thread (forced ways, medians): the flowsheet matrix of 1,258 rows,
  // 892 narrow supernodes and an inverse mostly outside the factor's
  // pattern took the dense way (0.092 s) where the solves took 0.063 s and
  // the recurrences on the grown pattern 1.55 s (the model charged the
  // solves' per-supernode cost for every column, where they pay it once
  // per block of columns); the 3D Laplacian's recurrences took 0.5 ms
  // against 7.6 ms for the dense way and 11 ms for the solves.  west2021
  // as the file gives it: the solves 0.15 s, the dense way 0.29 s; with its
  // zero diagonal stored the factor solves at a backward error of 1e-9 and
  // every block of the solves refines once: the column-layout solves took
  // 0.55 s where the dense way takes 0.29 s (the model expected a step on
  // a quarter of the blocks and took the solves); the row-layout blocks
  // take 0.16 s, and the solves are again the way.
  struct Case {
    const char* what;
    vqsupport::Csr a;
    int type;
    InverseWay fastest;
  };
  const std::string west = vqsupport::test_matrix_path("west2021.mtx");
  ASSERT_FALSE(west.empty());
  const Case cases[] = {
      {"flowsheet:1258", vqbench::flowsheet(1258), 11, InverseWay::solves},
      {"laplace3d:8", vqbench::laplace3d(8, vqsupport::Layout::upper), -2, InverseWay::recurrences},
      {"west2021", vqsupport::read_matrix_market(west, vqsupport::Layout::full, false), 11, InverseWay::solves},
      {"west2021, zero diagonal stored", vqsupport::read_matrix_market(west, vqsupport::Layout::full, true), 11,
       InverseWay::solves},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SolverCall s(c.type);
    std::vector<double> a = c.a.a;
    std::vector<int> ia = c.a.ia, ja = c.a.ja;
    ASSERT_EQ(s.call(12, c.a.n, a, ia, ja), 0);
    velquor::InverseChoice choice;
    ASSERT_EQ(velquor::testing::inverse_way_by_cost(s.handle.data(), c.a.n, ia.data(), ja.data(), a.data(), c.type,
                                                    1, choice),
              velquor::Status::ok);
    EXPECT_EQ(way_name(choice.way), std::string(way_name(c.fastest)))
        << "estimates: recurrences " << choice.costs.recurrences * 1e-9 << " s, solves "
        << choice.costs.solves * 1e-9 << " s, dense " << choice.costs.dense * 1e-9 << " s";
  }
}

// ---------------------------------------------------------------- perturbed pivots

TEST(SelectedInversionPerturbed, TheInverseOfAOrMinusFourWithAUnchanged) {
  // Factorizations that perturb pivots under the defaults: bp_1200 as the
  // file gives it (1 after the matching) and with its zero diagonal stored
  // (3), a complex symmetric matrix with a zero diagonal, a KKT matrix as
  // type -2.  The inverse of the perturbed matrix was returned with 0
  // (bp_1200: entries off by 5e8 against a largest of 4e4).  Also with the
  // recurrences asked for: they never run on such a factor.
  const std::string bp = vqsupport::test_matrix_path("bp_1200.mtx");
  ASSERT_FALSE(bp.empty());
  std::vector<Reference> problems;
  problems.emplace_back(from_csr(vqsupport::read_matrix_market(bp, vqsupport::Layout::full, false), 11));
  problems.emplace_back(from_csr(vqsupport::read_matrix_market(bp, vqsupport::Layout::full, true), 11));
  problems.emplace_back(complex_symmetric_band(40, 5, cplx(0.0, 0.0)));
  problems.emplace_back(from_csr(vqbench::kkt3d(5, vqsupport::Layout::upper), -2));
  for (const Reference& ref : problems) {
    const Problem& p = ref.p;
    for (bool recurrences_asked : {false, true}) {
      for (int threads : {1, 4}) {
        if (recurrences_asked && threads > 1) continue;
        SCOPED_TRACE("type " + std::to_string(p.type) + ", n " + std::to_string(p.n) + ", " +
                     std::to_string(threads) + " threads" + (recurrences_asked ? ", recurrences asked" : ""));
        std::optional<ForceWay> forced;
        if (recurrences_asked) forced.emplace(InverseWay::recurrences);
        const InverseRun r = run_inverse(p, threads);
        ASSERT_EQ(r.error_factor, 0);
        ASSERT_GT(r.perturbed, 0) << "the fixture must perturb pivots";
        if (r.error_inverse == -4) {
          EXPECT_EQ(std::memcmp(r.a.data(), p.a.data(), p.a.size() * sizeof(double)), 0);
          continue;
        }
        ASSERT_EQ(r.error_inverse, 0);
        EXPECT_LT(ref.error(r.a), 1e-9);
      }
    }
  }
}

TEST(SelectedInversionPerturbed, TheSolvesRefuseWhatTheyCannotRefine) {
  // The solves refined with A against a factor too poor to converge
  // (plskz362: every diagonal entry zero, 9 perturbed pivots) fail with -4
  // and leave `a`; the dense LU of A, asked for, gives the inverse.
  const std::string path = vqsupport::test_matrix_path("plskz362.mtx");
  ASSERT_FALSE(path.empty());
  const Reference ref(from_csr(vqsupport::read_matrix_market(path, vqsupport::Layout::full, false), 11));
  const Problem& p = ref.p;
  {
    const ForceWay solves(InverseWay::solves);
    const InverseRun r = run_inverse(p);
    ASSERT_GT(r.perturbed, 0);
    if (r.error_inverse == 0) {
      EXPECT_LT(ref.error(r.a), 1e-9);
    } else {
      EXPECT_EQ(r.error_inverse, -4);
      EXPECT_EQ(r.a, p.a);
    }
  }
  const ForceWay dense(InverseWay::dense);
  const InverseRun r = run_inverse(p);
  ASSERT_EQ(r.error_inverse, 0);
  EXPECT_LT(ref.error(r.a), 1e-12);
}

TEST(SelectedInversionPerturbed, TheSolvesFirstBlockHandsAPoorFactorOverToTheDenseLU) {
  // plskz362's perturbed factor is planned for the solves; the first block
  // of unit columns measures how far the factor is from A and hands the
  // work over to the dense LU of A.  On one thread the entries are then
  // bit for bit the dense way's; on four the other threads' blocks,
  // started meanwhile, must not leave anything of theirs in the result.
  const std::string path = vqsupport::test_matrix_path("plskz362.mtx");
  ASSERT_FALSE(path.empty());
  const Reference ref(from_csr(vqsupport::read_matrix_market(path, vqsupport::Layout::full, false), 11));
  const Problem& p = ref.p;
  {
    SolverCall s(p.type);
    std::vector<double> a = p.a;
    std::vector<int> ia = p.ia, ja = p.ja;
    ASSERT_EQ(s.call(12, p.n, a, ia, ja), 0);
    ASSERT_GT(s.iparam[ip::perturbed_pivots], 0);
    velquor::InverseChoice choice;
    ASSERT_EQ(velquor::testing::inverse_way_by_cost(s.handle.data(), p.n, ia.data(), ja.data(), a.data(), p.type, 1,
                                                    choice),
              velquor::Status::ok);
    ASSERT_EQ(choice.way, InverseWay::solves) << "the fixture must be planned for the solves";
  }
  std::vector<double> dense_result;
  {
    const ForceWay dense(InverseWay::dense);
    const InverseRun r = run_inverse(p);
    ASSERT_EQ(r.error_inverse, 0);
    dense_result = r.a;
  }
  for (int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const InverseRun r = run_inverse(p, threads);
    ASSERT_EQ(r.error_inverse, 0);
    EXPECT_LT(ref.error(r.a), 1e-12);
    if (threads == 1) EXPECT_EQ(r.a, dense_result);
  }
}

TEST(SelectedInversionPerturbed, ASingularMatrixGetsMinusFourWithAUnchanged) {
  // A singular A factorizes with a perturbed pivot; neither the solves nor
  // the dense LU may return an inverse of it.  [1 2; 2 4] (rank one) beside
  // [4 1; 1 3], as type 11 and -2, every way the call can take.
  for (int type : {11, -2}) {
    const bool upper = type == -2;
    std::vector<int> rows = {1, 1, 2, 3, 3, 4}, cols = {1, 2, 2, 3, 4, 4};
    std::vector<double> vals = {1.0, 2.0, 4.0, 4.0, 1.0, 3.0};
    if (!upper) rows.insert(rows.end(), {2, 4}), cols.insert(cols.end(), {1, 3}), vals.insert(vals.end(), {2.0, 1.0});
    const Problem p = from_csr(
        vqsupport::from_triplets(4, rows, cols, vals, upper ? vqsupport::Layout::upper : vqsupport::Layout::full, true),
        type);
    for (const std::optional<InverseWay> way :
         {std::optional<InverseWay>(), std::optional(InverseWay::solves), std::optional(InverseWay::dense)}) {
      SCOPED_TRACE("type " + std::to_string(type) + ", " + (way ? way_name(*way) : "by cost"));
      std::optional<ForceWay> forced;
      if (way) forced.emplace(*way);
      const InverseRun r = run_inverse(p);
      ASSERT_EQ(r.error_factor, 0);
      ASSERT_GT(r.perturbed, 0) << "the fixture must perturb a pivot";
      EXPECT_EQ(r.error_inverse, -4);
      EXPECT_EQ(std::memcmp(r.a.data(), p.a.data(), p.a.size() * sizeof(double)), 0);
    }
  }
}

TEST(SelectedInversionPerturbed, TheGuideStatesTheRuleTheLibraryApplies) {
  // The guide said "at most 8 times the recurrences (plus 50 ms)" where the
  // library allowed 8 times the recurrences plus 400 ms: its figures are
  // read back against the library's.
  const std::filesystem::path guide =
      std::filesystem::path(VELQUOR_TEST_DATA) / ".." / ".." / "docs" / "user-guide.md";
  std::ifstream in(guide);
  ASSERT_TRUE(in.good()) << guide;
  std::ostringstream text;
  text << in.rdbuf();
  std::string section = text.str();
  const auto at = section.find("\n## Selected inversion\n");
  ASSERT_NE(at, std::string::npos);
  section = section.substr(at, section.find("\n## ", at + 1) - at);
  std::string flat;  // the section on one line: a sentence may wrap anywhere
  for (const char ch : section) flat += ch == '\n' ? ' ' : ch;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(flat, m, std::regex(R"(at most (\d+) times the recurrences plus (\d+) ms)")))
      << "the rule for perturbed pivots is not stated";
  EXPECT_EQ(std::stod(m[1].str()), velquor::perturbed_cost_bound);
  EXPECT_EQ(std::stod(m[2].str()) * 1e6, velquor::perturbed_allowance_ns);
}

// ---------------------------------------------------------------- explicit zeros

TEST(SelectedInversionExplicitZeros, West2021WithAndWithoutItsStoredZeroDiagonal) {
  // 2,016 zero diagonal entries, absent or stored as explicit zeros: the
  // zeros change the ordering and so the factor, whose diagonal blocks then
  // cost the recurrences 2e-4 of the largest entry ((A^-1)(1530,1265) came
  // back as 10.2 against -0.2127).  Every entry within 1e-9 of the largest.
  const std::string path = vqsupport::test_matrix_path("west2021.mtx");
  ASSERT_FALSE(path.empty());
  const Reference file(from_csr(vqsupport::read_matrix_market(path, vqsupport::Layout::full, false), 11));
  const Reference zeros(from_csr(vqsupport::read_matrix_market(path, vqsupport::Layout::full, true), 11), &file);
  for (const Reference* each : {&file, &zeros}) {
    const Reference& ref = *each;
    const bool stored = each == &zeros;
    SCOPED_TRACE(stored ? "zero diagonal stored" : "pattern of the file");
    ASSERT_EQ(ref.p.ja.size(), stored ? 9369u : 7353u);
    const InverseRun r = run_inverse(ref.p);
    ASSERT_EQ(r.error_factor, 0);
    ASSERT_EQ(r.error_inverse, 0);
    EXPECT_LT(ref.error(r.a), 1e-9);
  }
}

TEST(SelectedInversionExplicitZeros, ADiagonalBlockThatLosesItsAccuracyHandsOverToTheSolvesInEveryMode) {
  // Recurrences that lose more than cancellation_bound in a diagonal block
  // are not returned: the solves give the entries from the stored factor.
  // west2021 with its zero diagonal stored loses 5.7e5 (its pattern grows:
  // the recurrences work on a copy whatever the mode); tridiag(1, 1e-6, 1)
  // without matching loses about 1e6 in blocks of one column, and
  // tumorAntiAngiogenesis_2 as type -2 with the guide's KKT settings
  // (iparam(11) = iparam(13) = 1) 2.4e4, on the factor itself.  Their
  // diagonal blocks bound the loss above cancellation_bound before the
  // recurrences run, so that iparam(36) = 0 works on a copy too: every mode
  // returns the inverse and keeps the factor for the next solve (mode 0
  // returned -4, the next solve -7).  tumorAntiAngiogenesis_2 also as the
  // cost model chooses.
  const std::string west_path = vqsupport::test_matrix_path("west2021.mtx");
  const std::string tumor_path = vqsupport::test_matrix_path("tumorAntiAngiogenesis_2.mtx");
  ASSERT_FALSE(west_path.empty());
  ASSERT_FALSE(tumor_path.empty());
  const Reference west(from_csr(vqsupport::read_matrix_market(west_path, vqsupport::Layout::full, true), 11));
  const Reference tumor(from_csr(vqsupport::read_matrix_market(tumor_path, vqsupport::Layout::upper), -2));
  std::vector<int> rows, cols;
  std::vector<double> vals;
  for (int i = 1; i <= 40; ++i) {
    rows.push_back(i), cols.push_back(i), vals.push_back(1e-6);
    if (i < 40) rows.push_back(i), cols.push_back(i + 1), vals.push_back(1.0);
    if (i < 40) rows.push_back(i + 1), cols.push_back(i), vals.push_back(1.0);
  }
  const Reference tri(from_csr(vqsupport::from_triplets(40, rows, cols, vals, vqsupport::Layout::full, true), 11));
  struct Case {
    const char* what;
    const Reference* ref;
    int matching, scaling;  // -1: the type's default
    bool recurrences_forced;
  };
  const Case cases[] = {
      {"west2021, zero diagonal stored", &west, -1, -1, true},
      {"tridiag(1, 1e-6, 1), no matching", &tri, 0, 0, true},
      {"tumorAntiAngiogenesis_2, KKT settings", &tumor, 1, 1, true},
      {"tumorAntiAngiogenesis_2, KKT settings, by cost", &tumor, 1, 1, false},
  };
  for (const Case& c : cases) {
    const Problem& p = c.ref->p;
    std::optional<ForceWay> forced;
    if (c.recurrences_forced) forced.emplace(InverseWay::recurrences);
    for (int mode : {0, 1, 2}) {
      // The grown pattern works on a copy in every mode: one serves.
      if (c.ref == &west && mode != 0) continue;
      SCOPED_TRACE(std::string(c.what) + ", iparam(36) " + std::to_string(mode));
      SolverCall s(p.type);
      s.iparam[ip::inverse_storage] = mode;
      if (c.matching >= 0) s.iparam[ip::matching] = c.matching;
      if (c.scaling >= 0) s.iparam[ip::scaling] = c.scaling;
      std::vector<double> a = p.a;
      std::vector<int> ia = p.ia, ja = p.ja;
      ASSERT_EQ(s.call(12, p.n, a, ia, ja), 0);
      ASSERT_EQ(s.iparam[ip::perturbed_pivots], 0);
      int before = 0;
      const std::vector<double> x0 = solve_with(s, p, before);
      ASSERT_EQ(before, 0);
      std::vector<double> inv = p.a;
      ASSERT_EQ(s.call(-22, p.n, inv, ia, ja), 0);
      EXPECT_LT(c.ref->error(inv), 1e-9);
      int after = 0;
      s.message_level = 1;  // a refused solve reports -1 (silent: -7)
      const std::vector<double> x1 = solve_with(s, p, after);
      s.message_level = 0;
      EXPECT_EQ(after, 0) << "the factor the solves took over from must stay";
      EXPECT_EQ(x1, x0);
    }
  }
}

// ---------------------------------------------------------------- Schur block

TEST(SchurAfterPerturbedPivots, NeitherEntryReturnsThePerturbedBlock) {
  // A leading block with a zero diagonal and the matching off: its pivots
  // are perturbed, and the stored block is the Schur complement of the
  // perturbed matrix.  The extraction writes nothing (a line on standard
  // error), the addition returns -4 and leaves C.
  const int n = 14, S = 4;
  for (int type : {11, -2, 6}) {
    SCOPED_TRACE("type " + std::to_string(type));
    const bool upper = type != 11, complex_values = type == 6;
    std::vector<int> rows, cols;
    std::vector<double> vals;
    auto add = [&](int i, int j, double v) {
      rows.push_back(i), cols.push_back(j), vals.push_back(v);
      if (complex_values) vals.push_back(0.25 * v);
    };
    for (int i = 1; i <= n; ++i) {
      add(i, i, i > n - S ? 5.0 : 0.0);
      if (i < n) add(i, i + 1, 1.0);
      if (i < n && !upper) add(i + 1, i, 1.5);
    }
    const Problem p = from_csr(
        vqsupport::from_triplets(n, rows, cols, vals, upper ? vqsupport::Layout::upper : vqsupport::Layout::full,
                                 true, complex_values),
        type);
    SolverCall s(type);
    ::testing::internal::CaptureStderr();
    const SchurResult r = factor_with_schur(s, p, S, [](SolverCall&) {});
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(r.error, 0);
    ASSERT_GT(s.iparam[ip::perturbed_pivots], 0) << "the fixture must perturb pivots";
    EXPECT_EQ(r.iS, std::vector<int>(S + 1, -7));
    EXPECT_EQ(r.jS, std::vector<int>(r.jS.size(), -7));
    EXPECT_NE(err.find("perturbed"), std::string::npos) << err;
    const int v = complex_values ? 2 : 1;
    std::vector<double> C(static_cast<std::size_t>(S) * S * v, 3.0);
    int i1 = 1, j1 = 1, i2 = S, j2 = S, ldc = S, error = 0;
    double alpha = 0.0, beta = 1.0;
    ::testing::internal::CaptureStderr();
    velquor_abi::velquor_add_schur(&i1, &j1, &i2, &j2, &alpha, &beta, C.data(), &ldc, s.handle.data(),
                                   &s.max_fac_store, &s.matrix_number, &s.type, &error);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, -4);
    EXPECT_EQ(C, std::vector<double>(C.size(), 3.0));
  }
}

}  // namespace
