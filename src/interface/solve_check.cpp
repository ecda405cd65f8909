// The check of a solve's x (solve_check.hpp).
#include "interface/solve_check.hpp"

#include <algorithm>
#include <limits>

#include "analysis/analysis_layout.hpp"
#include "common/accuracy_bounds.hpp"
#include "interface/factor_top.hpp"
#include "solve/condition_estimate.hpp"

namespace velquor {

namespace {

// GMRES steps of each solve of the condition estimate at most.
constexpr i32 condition_solve_steps = 30;
// The estimate's GMRES basis takes at most this share of the factor's
// memory (within basis_floor and basis_ceiling): with the estimate's other
// vectors, about a quarter of it.
constexpr i64 basis_share = 16;
constexpr i64 basis_floor = std::int64_t{4} << 20;
constexpr i64 basis_ceiling = std::int64_t{256} << 20;

}  // namespace

SolutionCheck::SolutionCheck(StepArgs& args, const SolveCall* call, i32 trans, ParGate gate)
    : args_(args),
      ctl_(*args.ctl),
      call_(call),
      n_(comi(ctl_, ci::n)),
      nb_(args.nb),
      values_(decode_matrix_type(comi(ctl_, ci::matrix_type)).values_per_entry()),
      column_(static_cast<i64>(comi(ctl_, ci::n)) * values_),
      trans_(trans),
      gate_(gate) {
  A_ = csr_ref<double>(comi(ctl_, ci::matrix_type), n_, args.ia, args.ja, args.a);
  Az_ = csr_ref<zcomplex>(comi(ctl_, ci::matrix_type), n_, args.ia, args.ja,
                          reinterpret_cast<const zcomplex*>(args.a));
}

double SolutionCheck::omega_bound() const { return accuracy::omega_bound(call_->precision); }

const std::vector<ColumnMeasure>& SolutionCheck::measure(const double* r, const double* x, const double* rhs,
                                                         bool excuse) {
  if (values_ == 2) {
    if (!meter_z_) meter_z_.emplace(trans_, Az_, nb_);
    return meter_z_->measure(reinterpret_cast<const zcomplex*>(r), reinterpret_cast<const zcomplex*>(x),
                             reinterpret_cast<const zcomplex*>(rhs), excuse);
  }
  if (!meter_) meter_.emplace(trans_, A_, nb_);
  return meter_->measure(r, x, rhs, excuse);
}

// What is found beyond the measures, in the order the verdict reads it:
// whether a residual above what b asks is explained by its rows' rounding
// (only where that can decide: omega within its bound and the corrections
// not converged), then, once for the call, whether A is singular to
// working precision, asked with the right-hand side that needs it whose
// residual against b is the largest.
i32 SolutionCheck::judge(std::vector<ColumnFindings>& columns, std::span<const RefinementEnd> ends,
                         const double* x, const double* rhs, const FreeVectors& free) {
  const double bound = omega_bound();
  std::size_t asking = columns.size();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    ColumnFindings& f = columns[c];
    // A float factor's x is held to its plain ratio: a row at the rounding
    // level of double residuals is no rounding noise of float solves, and
    // a row whose terms a float solve cannot hold (a b_i below float's
    // range) is left unsolved by every correction, which a double factor
    // solves.
    if (call_->precision == Precision::single_precision) f.measure.omega = f.measure.plain;
    const i64 o = static_cast<i64>(c) * column_;
    if (residual_asks(f.measure) && f.measure.omega <= bound && !set_by_a_and_b(f, bound))
      f.residual_explained = residual_explained(f.measure, x + o, rhs + o);
    if (needs_examination(f, bound) && (asking == columns.size() || f.measure.rho > columns[asking].measure.rho))
      asking = c;
  }
  Examination a;
  if (asking < columns.size()) {
    const i64 o = static_cast<i64>(asking) * column_;
    a = examine(x + o, rhs + o, columns[asking].measure.omega, free);
  }
  const SolveVerdict v = solve_verdict(columns, a, bound);
  if (!columns.empty()) {
    const ColumnFindings& f = columns[v.column];
    report(f, v, needs_examination(f, bound) ? a : Examination{},
           v.column < ends.size() ? ends[v.column] : RefinementEnd{});
  }
  return step_code_of(status_of(v));
}

// Whether the residual of one right-hand side (x and rhs: its column),
// above what b asks, stays so only within the rounding floor of its rows'
// terms, with x within reach of b (solution_check.hpp, explained_reach).
bool SolutionCheck::residual_explained(const ColumnMeasure& q, const double* x, const double* rhs) {
  if (!(q.rho_unexplained <= accuracy::residual_tolerance)) return false;
  double reach = 0.0;
  if (values_ == 2) {
    if (!meter_z_) meter_z_.emplace(trans_, Az_, nb_);
    reach = meter_z_->reach(reinterpret_cast<const zcomplex*>(x), reinterpret_cast<const zcomplex*>(rhs));
  } else {
    if (!meter_) meter_.emplace(trans_, A_, nb_);
    reach = meter_->reach(x, rhs);
  }
  return reach <= accuracy::explained_reach;
}

// Whether the factor is A's to rounding: double precision, no pivot
// perturbed, no growth past what one substitution bears, and no pivot at
// rounding level in a factor that grew by more than condition_growth (a
// pivot at rounding level is the rounding of a Schur complement that may
// be singular; a factor that also grew shows only about 1/(u growth), the
// condition the factor of a rank-deficient matrix shows).  Its solves are
// A's: those of LAPACK's estimator.  Any other factor's solves are refined
// by GMRES, which leaves the part of a right-hand side outside A's range.
bool SolutionCheck::factor_is_a() const {
  const std::int64_t* record = args_.fact_record;
  return call_->precision != Precision::single_precision && comi(ctl_, ci::perturbed_pivots) <= 0 &&
         !fact_use::made_perturbed_factor(record) && !fact_use::made_grown_factor(record) &&
         !(fact_use::made_rounding_pivot_factor(record) && fact_use::made_growth_factor(record));
}

// Whether A is singular to working precision: Skeel's condition of the
// equilibration of op(A) (solve/condition_estimate.hpp) with the factor's
// solves; x and rhs (one column, with omega its backward error) give its
// lower bound.
Examination SolutionCheck::examine(const double* x, const double* rhs, double omega, const FreeVectors& free) {
  const bool exact = factor_is_a();
  const ConditionEstimate e =
      values_ == 2 ? estimate_with(meter_z_, Az_, reinterpret_cast<const zcomplex*>(x),
                                   reinterpret_cast<const zcomplex*>(rhs), omega, free)
                   : estimate_with(meter_, A_, x, rhs, omega, free);
  comi(ctl_, ci::step_error) = 0;
  return examination_of(e, exact);
}

// The estimate with the meter of the values' type: its frames released
// and its balance formed first, so that what they free is in the room the
// estimate takes.  The question is A's, not the call's: its solves take a
// fixed budget of GMRES steps whatever iparam(8) says, stop a cycle whose
// last p + 1 steps (at least 2) did not cut its residual by a tenth (a
// perturbation of p pivots is removed in p + 1 steps; a float factor's
// solves get every step of their cycles), and keep the basis within
// basis_share of the factor's memory.
template <class T>
ConditionEstimate SolutionCheck::estimate_with(std::optional<SolutionMeter<T>>& meter, const CsrRef<T>& A,
                                               const T* x, const T* rhs, double omega, const FreeVectors& free) {
  ConditionSolves cs;
  cs.call = *call_;
  cs.trans = trans_;
  cs.refine = !factor_is_a();
  cs.max_steps = condition_solve_steps;
  const bool single = call_->precision == Precision::single_precision;
  cs.stall_steps = single ? condition_solve_steps
                          : std::clamp(comi(ctl_, ci::perturbed_pivots) + 1, 2, condition_solve_steps);
  const i64 entries = std::max<i64>(get_j8(ctl_, ci::count_l), 0) + std::max<i64>(get_j8(ctl_, ci::count_u), 0);
  const i64 value_bytes = (single ? 4 : 8) * static_cast<i64>(values_);
  cs.basis_bytes = std::clamp<i64>(entries * value_bytes / basis_share, basis_floor, basis_ceiling);
  cs.threshold = accuracy::singular_condition;
  cs.gate = gate_;
  if (!meter) meter.emplace(trans_, A, nb_);
  SolutionMeter<T>& m = *meter;
  m.release_frames();
  (void)m.balanced_scales();
  // The meter's per-column work, free once the measures are taken, holds
  // the estimate's row sums and then serves as room; refinement's
  // correction and best iterates its right-hand sides and solutions, its
  // residual the Perron weights; what the frames released, more room.
  const typename SolutionMeter<T>::Room room = m.room();
  ConditionScratch s;
  s.sums = room.products;
  s.perron = free.residual;
  s.rhs = free.correction;
  s.solution = free.best;
  s.more = {room.denominators, room.released[0], room.released[1], room.released[2]};
  return skeel_condition<T>(A, [&m]() -> const std::vector<double>& { return m.balanced_scales(); }, x, rhs,
                            omega, cs, s);
}

// The control words of what decided, which the error block reads: omega
// and its bound, the empty row, the column and the row of its largest
// residual against b, the verdict, what was found about A and the
// estimated condition, and how the column's refinement ended.
void SolutionCheck::report(const ColumnFindings& f, const SolveVerdict& v, const Examination& a,
                           RefinementEnd end) {
  const ColumnMeasure& q = f.measure;
  comr(ctl_, cr::backward_error) = q.omega;
  comr(ctl_, cr::backward_error_bound) = omega_bound();
  comi(ctl_, ci::empty_row) = q.empty_row_with_b;
  comi(ctl_, ci::verdict_column) = static_cast<i32>(v.column) + 1;
  comi(ctl_, ci::verdict_rho_row) = q.rho_row;
  set_f8(ctl_, ci::verdict_rho, q.rho);
  comi(ctl_, ci::verdict) = static_cast<i32>(v.verdict);
  comi(ctl_, ci::verdict_finding) = static_cast<i32>(a.finding);
  set_f8(ctl_, ci::verdict_condition, a.condition);
  comi(ctl_, ci::refinement_end) = static_cast<i32>(end);
}

}  // namespace velquor
