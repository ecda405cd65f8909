// The verdict of a checked solve from what its check found, and the watch
// of refinement's corrections that tells whether they converged.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "solve/condition_estimate.hpp"
#include "solve/correction_watch.hpp"
#include "solve/verdict.hpp"

namespace {

using velquor::AFinding;
using velquor::ColumnFindings;
using velquor::ColumnVerdict;
using velquor::CorrectionWatch;

constexpr double inf = std::numeric_limits<double>::infinity();

// The corrections dz_k = max |dx_i| / |x_i| of a refinement and what their
// bound says.  A contraction that stalls once above the limit and then
// contracts again converges (a float factor of a dense 100 x 100 of
// condition 1e8); where b has no solution x grows by the same correction
// each step (dz_k = 1/k), or x is huge beside that growth (dz about 1),
// and nothing converges; a correction that leaves x again unstable, or a
// NaN, ends any bound; corrections that wander at their noise after a
// contraction keep the bound of the contraction plus what they moved x.
TEST(CorrectionWatch, BoundsTheLastIterateOnlyWhereTheCorrectionsContract) {
  std::vector<double> grows(20), huge(20, 1.0);
  for (std::size_t k = 0; k < grows.size(); ++k) grows[k] = 1.0 / static_cast<double>(k + 1);
  struct Case {
    const char* name;
    std::vector<double> dz;
    double low, high;  // the bound lies in [low, high]
  } cases[] = {
      {"stalls once, then contracts", {21, 0.82, 0.52, 0.027, 1.57e-3, 1.49e-3, 4.1e-4, 6.6e-5, 6.8e-6, 3.1e-7, 2.4e-7},
       2.4e-7, 2e-6},
      {"no solution: x grows", grows, 0.1, inf},
      {"no solution: x huge", huge, inf, inf},
      {"unstable again", {0.1, 0.01, 0.5, 0.3}, inf, inf},
      {"a NaN", {0.1, 0.01, std::nan(""), 1e-4}, inf, inf},
      {"noise after a contraction", {0.1, 1e-3, 1e-5, 1.2e-5, 1.1e-5}, 2.3e-5, 2.5e-5},
      {"at the unit roundoff", {0.2, 1e-9, 1e-17}, 1e-17, 2e-17},
  };
  for (const Case& c : cases) {
    CorrectionWatch w;
    for (double d : c.dz) w.take(d);
    EXPECT_GE(w.error_bound(), c.low) << c.name;
    EXPECT_LE(w.error_bound(), c.high) << c.name;
  }
}

// The verdict of one right-hand side reads its findings in the order
// solve/verdict.hpp states: a residual within what b asks needs only
// omega; above it, converged corrections or an explained residual show x
// set by A and b before anything about A is read; a finding that shows A
// singular is "no solution" whatever omega; an undecided finding is
// undecided only where omega met its bound.
TEST(SolveVerdict, ReadsTheFindingsInTheOrderOfThePolicy) {
  const double bound = velquor::accuracy::omega_bound_double;
  const auto findings = [](double omega, double rho, double correction_bound = inf, bool explained = false) {
    ColumnFindings f;
    f.measure.omega = f.measure.plain = omega;
    f.measure.rho = rho;
    f.correction_bound = correction_bound;
    f.residual_explained = explained;
    return f;
  };
  ColumnFindings empty = findings(1e-16, 1e-16);
  empty.measure.empty_row_with_b = 3;
  ColumnFindings not_finite = findings(inf, inf);
  not_finite.measure.finite = false;
  struct Case {
    const char* name;
    ColumnFindings f;
    AFinding a;
    ColumnVerdict verdict;
  } cases[] = {
      {"x not finite", not_finite, AFinding::regular, ColumnVerdict::inaccurate},
      {"empty row with b", empty, AFinding::not_asked, ColumnVerdict::no_solution},
      {"residual within b, omega met", findings(1e-16, 1e-9), AFinding::singular, ColumnVerdict::right},
      {"residual within b, omega above", findings(1e-7, 1e-9), AFinding::regular, ColumnVerdict::inaccurate},
      {"converged corrections", findings(1e-16, 1.0, 1e-6), AFinding::singular, ColumnVerdict::right},
      {"explained residual", findings(1e-16, 1.0, inf, true), AFinding::null_vector, ColumnVerdict::right},
      {"converged, omega above", findings(1e-7, 1.0, 1e-6), AFinding::singular, ColumnVerdict::no_solution},
      {"singular estimate", findings(1e-16, 1.0), AFinding::singular, ColumnVerdict::no_solution},
      {"null vector, omega above", findings(0.5, 1.0), AFinding::null_vector, ColumnVerdict::no_solution},
      {"overflow through A's factor", findings(1e-16, 1.0), AFinding::overflow, ColumnVerdict::no_solution},
      {"overflow through another factor", findings(1e-16, 1.0), AFinding::factor_overflow,
       ColumnVerdict::undecided},
      {"unsettled, omega above", findings(1e-7, 1.0), AFinding::unsettled, ColumnVerdict::inaccurate},
      {"unsettled", findings(1e-16, 1.0), AFinding::unsettled, ColumnVerdict::undecided},
      {"regular", findings(1e-16, 1.0), AFinding::regular, ColumnVerdict::right},
      {"regular, omega above", findings(1e-7, 1.0), AFinding::regular, ColumnVerdict::inaccurate},
  };
  for (const Case& c : cases)
    EXPECT_EQ(velquor::column_verdict(c.f, {c.a, 0.0}, bound), c.verdict) << c.name;
  // The call: the worst column, among inaccurate ones the largest omega;
  // an x that is not finite makes the call's outcome.
  const std::vector<ColumnFindings> call{findings(1e-7, 1e-9), findings(1e-16, 1e-9), findings(1e-5, 1e-9)};
  const velquor::SolveVerdict v = velquor::solve_verdict(call, {}, bound);
  EXPECT_EQ(v.verdict, ColumnVerdict::inaccurate);
  EXPECT_EQ(v.column, 2u);
  EXPECT_EQ(velquor::status_of(v), velquor::Status::solution_inaccurate);
  const std::vector<ColumnFindings> with_nan{findings(1e-16, 1e-9), not_finite};
  EXPECT_EQ(velquor::status_of(velquor::solve_verdict(with_nan, {}, bound)), velquor::Status::nonfinite_result);
}

// What an estimate shows about A: at or above the line singular, below it
// regular; an overflow is evidence only through a factor that is A's to
// rounding.
TEST(SolveVerdict, AnOverflowThroughAFactorThatIsNotAsIsNoEvidence) {
  using velquor::ConditionEstimate;
  using velquor::EstimateEnd;
  const double line = velquor::accuracy::singular_condition;
  struct Case {
    ConditionEstimate e;
    bool factor_is_a;
    AFinding finding;
  } cases[] = {
      {{line, EstimateEnd::measured}, false, AFinding::singular},
      {{std::nextafter(line, 0.0), EstimateEnd::measured}, true, AFinding::regular},
      {{inf, EstimateEnd::null_vector}, false, AFinding::null_vector},
      {{inf, EstimateEnd::overflow}, true, AFinding::overflow},
      {{inf, EstimateEnd::overflow}, false, AFinding::factor_overflow},
      {{1e3, EstimateEnd::unsettled}, true, AFinding::unsettled},
  };
  for (const Case& c : cases) {
    const velquor::Examination a = velquor::examination_of(c.e, c.factor_is_a);
    EXPECT_EQ(a.finding, c.finding) << static_cast<int>(c.e.end) << " " << c.factor_is_a;
  }
}

}  // namespace
