// The verdict of a checked solve (verdict.hpp), read top to bottom in the
// order the header states.
#include "solve/verdict.hpp"

namespace velquor {

Examination examination_of(const ConditionEstimate& e, bool factor_is_a) {
  switch (e.end) {
    case EstimateEnd::measured:
      return {e.value >= accuracy::singular_condition ? AFinding::singular : AFinding::regular, e.value};
    case EstimateEnd::null_vector:
      return {AFinding::null_vector, e.value};
    case EstimateEnd::overflow:
      return {factor_is_a ? AFinding::overflow : AFinding::factor_overflow, e.value};
    case EstimateEnd::unsettled:
      return {AFinding::unsettled, e.value};
  }
  // An end outside the listed values counts as no evidence, so it can neither show A singular nor
  // regular.
  return {AFinding::unsettled, e.value};
}

ColumnVerdict column_verdict(const ColumnFindings& f, const Examination& a, double omega_bound) {
  const ColumnMeasure& m = f.measure;
  // This return and the next must precede residual_asks(), which is false for both cases too;
  // without them such a column would be judged by its omega alone.
  if (!m.finite) return ColumnVerdict::inaccurate;
  if (m.empty_row_with_b != 0) return ColumnVerdict::no_solution;
  const bool omega_met = m.omega <= omega_bound;
  if (!residual_asks(m)) return omega_met ? ColumnVerdict::right : ColumnVerdict::inaccurate;
  // The residual stays above what b asks.
  if (set_by_a_and_b(f, omega_bound)) return ColumnVerdict::right;
  if (shows_singular(a.finding)) return ColumnVerdict::no_solution;
  if (!omega_met) return ColumnVerdict::inaccurate;
  if (is_undecided(a.finding)) return ColumnVerdict::undecided;
  // A finding of not_asked also ends here as right, so the caller must have filled `a` wherever
  // needs_examination() holds.
  return ColumnVerdict::right;
}

SolveVerdict solve_verdict(std::span<const ColumnFindings> columns, const Examination& a, double omega_bound) {
  SolveVerdict out;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const ColumnMeasure& m = columns[c].measure;
    // Kept apart from the verdict because a later no_solution column may outrank this one, and
    // status_of() still has to report the non-finite x first.
    if (!m.finite) out.not_finite = true;
    const ColumnVerdict v = column_verdict(columns[c], a, omega_bound);
    // Severity is the enumerators' numeric order, so renumbering ColumnVerdict changes which
    // column wins. No columns at all leaves right at column 0.
    const bool worse = static_cast<std::int32_t>(v) > static_cast<std::int32_t>(out.verdict);
    // Strict comparison keeps the earliest column on ties: inaccurate columns with omegas 3, 5, 5
    // select column 1.
    const bool larger_omega =
        v == out.verdict && v == ColumnVerdict::inaccurate && m.omega > columns[out.column].measure.omega;
    if (worse || larger_omega) {
      out.verdict = v;
      out.column = c;
    }
  }
  return out;
}

Status status_of(const SolveVerdict& v) {
  if (v.not_finite) return Status::nonfinite_result;
  switch (v.verdict) {
    case ColumnVerdict::right:
      return Status::ok;
    case ColumnVerdict::undecided:
    case ColumnVerdict::inaccurate:
      return Status::solution_inaccurate;
    case ColumnVerdict::no_solution:
      return Status::no_solution;
  }
  return Status::solution_inaccurate;
}

}  // namespace velquor
