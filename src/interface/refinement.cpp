// Iterative refinement and the control of the CG/CGS iteration around the
// solves of the numerical step, whose x the check judges
// (interface/solve_check.hpp, solve/verdict.hpp).
//
// Refinement vectors in CGS_ARR (count = n nb values):
//   iparam(8) >= 0: [r, or a copy of b when the solution goes into b] [dx]
//                   [best iterates] [product work]
//   iparam(8) <  0: [copy of b when the solution goes into b] [iterate copy]
//                   [best iterates] [residual work, count (2 count with
//                   symmetric storage), then dx] [product work]
// With the solution in b, x serves as the residual (iparam(8) >= 0) or as
// scratch (iparam(8) < 0), as the caller allows for a refined solve.
//
// A refinement step forms r = b - op(A) x of the iterate, measures each
// right-hand side, keeps each one's best iterate, and corrects x by the
// solve of r.  Each right-hand side refines as far as it would alone: it
// makes at least one step and stops when it is at a few units of
// roundoff, when two steps in a row did not improve it by a real factor,
// or at |iparam(8)| steps (20 under iparam(8) = 0); a column that stopped
// takes no more corrections while the others go on.  Each step also
// watches how much its correction changed x (solve/correction_watch.hpp).
// Each right-hand side then ends at its last iterate where the corrections
// converged (their bound is for it) and omega is within its bound, else at
// its best one, and the check (interface/solve_check.hpp) decides what
// that x is.
#include "interface/refinement.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "analysis/analysis_layout.hpp"
#include "common/threads.hpp"
#include "common/vector_helpers.hpp"
#include "interface/factor_top.hpp"
#include "interface/params.hpp"
#include "interface/step_codes.hpp"
#include "interface/solve_check.hpp"
#include "interface/solve_policy.hpp"
#include "solve/cgs.hpp"
#include "solve/matvec.hpp"
#include "solve/correction_watch.hpp"
#include "solve/solution_check.hpp"
#include "solve/verdict.hpp"

namespace velquor {

namespace {

using zcomplex = std::complex<double>;

constexpr double solve_time_floor = 1.000000013351432e-10;  // 1e-10 in single precision
constexpr double budget_factor = 0.44999998807907104;       // 0.45 in single precision
constexpr double infinity = std::numeric_limits<double>::infinity();

i32& ipar(const StepArgs& args, int k) { return par(args.iparam, k); }

void set_flag(const StepArgs& args, int k) {
  if (args.step_flags != nullptr) args.step_flags[k - 1] = 1;
}

// Where a refinement keeps its vectors, and how it forms a residual.
struct RefinementVectors {
  const double* rhs = nullptr;  // b as the caller gave it
  double* iterate = nullptr;    // the x being refined
  double* r = nullptr;          // its residual
  double* dx = nullptr;         // the correction
  double* best = nullptr;       // the best iterate of each right-hand side
  double* work = nullptr;       // product work
  double* rwork = nullptr;      // fused residual work (separate-copy variant)
  bool fused = false;           // the separate-copy variant's fused residual
};

// The best iterate of each right-hand side and the stopping rule, kept per
// right-hand side: each column refines as far as it would alone, and stops
// on its own measures; a column that stopped is frozen (its residual is
// cleared before the solve, so that its correction is zero) while the
// others go on.
class RefinementMonitor {
 public:
  RefinementMonitor(i32 nb, i32 limit) : limit_(limit), columns_(static_cast<std::size_t>(std::max(nb, 0))) {}

  /// Takes the measures of the iterate after `steps` steps and the sizes
  /// of the corrections that made it (steps > 0); `keep(c)` copies column c
  /// of the iterate as its best.  Columns already stopped are skipped.
  /// True when every column has stopped.
  ///
  /// A step improves a right-hand side when its residual (eta) fell by a
  /// real factor below the lowest before it, or its plain backward error or
  /// omega did while the corrections shrank too: where b has no solution, x
  /// grows by the same correction at every step and the backward errors
  /// fall only because x grows.  A column stops at the refinement target
  /// once its plain backward error is there, or omega is and the plain one
  /// no longer moves (the rows omega excuses are rounding noise): a column
  /// refines as far as the plain ratio improves, whatever frame omega
  /// reads its rows in.
  template <class Keep>
  bool take(const std::vector<ColumnMeasure>& m, i32 steps, const std::vector<double>& correction, Keep&& keep) {
    bool all_done = true;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      Column& t = columns_[c];
      if (t.done) continue;
      const ColumnMeasure& q = m[c];
      t.last_is_best = false;
      if (!t.taken || better(q, t.best)) {
        t.best = q;
        t.taken = true;
        t.last_is_best = true;
        keep(c);
      }
      t.steps = steps;
      bool improved = false;
      bool plain_improved = false;
      if (steps > 0) {
        const double dx = correction[c];
        const bool shrinking = steps == 1 || dx < accuracy::improvement * t.low_correction;
        plain_improved = q.plain < accuracy::improvement * t.low_plain && shrinking;
        improved = t.prev.plain > accuracy::refinement_target &&
                   (q.eta < accuracy::improvement * t.low_eta || plain_improved ||
                    (q.omega < accuracy::improvement * t.low_omega && shrinking));
        t.low_correction = std::min(t.low_correction, dx);
      }
      t.low_eta = std::min(t.low_eta, q.eta);
      t.low_omega = std::min(t.low_omega, q.omega);
      t.low_plain = std::min(t.low_plain, q.plain);
      t.prev = q;
      if (!q.finite) {
        stop(t, RefinementEnd::stagnated);
      } else if (steps > 0) {
        t.stalled = improved ? 0 : t.stalled + 1;
        if (q.plain <= accuracy::refinement_target ||
            (!plain_improved && (q.omega <= accuracy::refinement_target ||
                                 (!improved && q.omega <= accuracy::rounding_level)))) {
          stop(t, RefinementEnd::converged);
        } else if (t.stalled >= accuracy::stalled_steps_limit) {
          stop(t, RefinementEnd::stagnated);
        } else if (steps >= limit_) {
          // Still improving within its last two steps (it would have
          // stopped as stagnated otherwise).
          stop(t, RefinementEnd::step_limit);
        }
      }
      if (!t.done) all_done = false;
    }
    return all_done;
  }

  /// The relative change dz of the correction just taken by column c.
  void take_change(std::size_t c, double dz) {
    if (!columns_[c].done) columns_[c].watch.take(dz);
  }

  /// The better of two iterates: one whose residual meets what b asks
  /// (rho at most residual_tolerance) before one that does not; never one
  /// whose residual against b grew past twice the other's (omega alone
  /// would favour an x that grows along what A does not see); then the
  /// smaller omega (all omegas within the refinement target alike), then
  /// the smaller plain backward error, then the smaller eta.
  static bool better(const ColumnMeasure& q, const ColumnMeasure& best) {
    const bool verified = q.rho <= accuracy::residual_tolerance;
    const bool best_verified = best.rho <= accuracy::residual_tolerance;
    if (verified != best_verified) return verified;
    if (q.eta > 2.0 * best.eta) return false;
    const double qo = std::max(q.omega, accuracy::refinement_target);
    const double bo = std::max(best.omega, accuracy::refinement_target);
    if (qo != bo) return qo < bo;
    return q.plain < best.plain || (q.plain == best.plain && q.eta < best.eta);
  }

  bool done(std::size_t c) const { return columns_[c].done; }
  RefinementEnd end(std::size_t c) const { return columns_[c].end; }
  const ColumnMeasure& best(std::size_t c) const { return columns_[c].best; }
  bool last_is_best(std::size_t c) const { return columns_[c].last_is_best; }
  const ColumnMeasure& last(std::size_t c) const { return columns_[c].prev; }
  /// The bound on the last iterate's componentwise error its corrections
  /// show (solve/correction_watch.hpp).
  double watch_bound(std::size_t c) const {
    const Column& t = columns_[c];
    return t.steps > 0 ? t.watch.error_bound() : infinity;
  }
  std::size_t columns() const { return columns_.size(); }

 private:
  struct Column {
    ColumnMeasure best;
    ColumnMeasure prev{infinity, infinity, infinity, infinity, 0, 0, true};
    // The lowest measures and correction so far: a step improves only on
    // the best before it, so that measures that wander at their rounding
    // level (a residual outside A's range) count as no improvement.
    double low_eta = infinity;
    double low_omega = infinity;
    double low_plain = infinity;
    double low_correction = infinity;
    CorrectionWatch watch;
    i32 stalled = 0;
    i32 steps = 0;
    bool taken = false;
    bool last_is_best = false;
    bool done = false;
    RefinementEnd end = RefinementEnd::converged;
  };
  static void stop(Column& t, RefinementEnd e) {
    t.done = true;
    t.end = e;
  }

  const i32 limit_;
  std::vector<Column> columns_;
};

// op(A) of the call's products: A^T for a transposed solve of general
// storage.
i32 trans_of(const ControlBlock& ctl) {
  return comi(ctl, ci::symmetric_storage) == 1 ? 0 : comi(ctl, ci::transposed);
}

// The products' gate: threads times parts, formed in 64 bits (a caller's
// part count may be as large as an int); the products run on at most the
// call's team.
ParGate gate_of(const ControlBlock& ctl) {
  ParGate gate;
  gate.threads = static_cast<i32>(std::min<i64>(
      static_cast<i64>(std::max(comi(ctl, ci::threads), 1)) * std::max(comi(ctl, ci::partitioned_parts), 1),
      std::numeric_limits<i32>::max()));
  gate.threshold = 0;
  return gate;
}

class SolvePhase {
 public:
  explicit SolvePhase(StepArgs& args)
      : args_(args),
        ctl_(*args.ctl),
        symbolic_(symbolic_factor(*args.ctl, args.areas)),
        call_(step_solve_call(args, symbolic_)),
        n_(comi(ctl_, ci::n)),
        nb_(args.nb),
        values_(decode_matrix_type(comi(ctl_, ci::matrix_type)).values_per_entry()),
        column_(static_cast<i64>(comi(ctl_, ci::n)) * values_),
        count_(column_ * std::max(args.nb, 0)),
        cgs_arr_(reinterpret_cast<double*>(args.areas.cgs_arr)),
        trans_(trans_of(ctl_)),
        gate_(gate_of(ctl_)),
        check_(args, &call_, trans_, gate_) {
    A_ = csr_ref<double>(comi(ctl_, ci::matrix_type), n_, args.ia, args.ja, args.a);
    Az_ = csr_ref<zcomplex>(comi(ctl_, ci::matrix_type), n_, args.ia, args.ja,
                            reinterpret_cast<const zcomplex*>(args.a));
  }
  SolvePhase(const SolvePhase&) = delete;
  SolvePhase& operator=(const SolvePhase&) = delete;

  // ------------------------------------------------------------ the solves

  // out := A_f^-1 in for the nb columns (in is left as it is); step error.
  i32 solve_into(double* out, double* in) {
    SolveCall s = call_;
    s.nrhs = nb_;
    s.x = out;
    s.b = in;
    s.options.solution_in_b = 0;
    const i32 error = step_code_of(solve_velquor(s));
    comi(ctl_, ci::step_error) = error;
    return error;
  }

  // The first solve, into x or b as the caller asked.
  i32 first_solve() {
    SolveCall s = call_;
    s.nrhs = nb_;
    s.x = args_.x;
    s.b = args_.b;
    s.options.solution_in_b = comi(ctl_, ci::solution_in_b);
    const i32 error = step_code_of(solve_velquor(s));
    comi(ctl_, ci::step_error) = error;
    return error;
  }

  // What the solve does about checking its x (interface/solve_policy.hpp);
  // the exact-order mode refines too, keeping its bits (see refinement()).
  // Refinement needs the area of its vectors, which the driver gives every
  // checked solve: a checked solve without them cannot be checked, and is
  // refused rather than handed back unchecked.
  SolveCheck check() const {
    const SolveCheck c = solve_check(ctl_, args_.fact_record, ipar(args_, ipm::max_refinement));
    return c == SolveCheck::checked && cgs_arr_ == nullptr ? SolveCheck::refused : c;
  }

  i32 plain() {
    const SolveCheck check_kind = check();
    if (check_kind == SolveCheck::refused) return unchecked_solve;
    const bool refine = check_kind == SolveCheck::checked;
    // The caller's b, before the solve writes the solution over it.
    if (refine && solution_in_b()) std::copy(args_.b, args_.b + count_, cgs_arr_);
    const double t0 = wall_time();
    const i32 error = first_solve();
    ipar(args_, ipm::cgs_iterations) = 0;
    const double t1 = wall_time();
    comr(ctl_, cr::call_start) = t1;
    comr(ctl_, cr::time_solve) = t1 - t0;
    set_flag(args_, step_flag::solve);
    if (error != 0) return error;
    const i32 budget = t1 - t0 > solve_time_floor ? 4 : 0;
    comi(ctl_, ci::cgs_budget) = budget;
    comi(ctl_, ci::cgs_stagnation_start) = static_cast<i32>(static_cast<float>(budget) * 0.5f + 1.0f);
    if (!refine) return solution_is_finite() ? 0 : nonfinite_result;
    return refinement();
  }

  bool solution_in_b() const { return comi(ctl_, ci::solution_in_b) == 1; }

  // The solution the solve wrote (into b or x; k rows per right-hand side
  // in the compact layout of a partial solve) holds only finite values.
  bool solution_is_finite() const {
    const double* v = solution_in_b() ? args_.b : args_.x;
    return all_finite(solution_count(), v);
  }
  i64 solution_count() const {
    const bool compact = comi(ctl_, ci::partial_solve) >= 2;
    const i64 rows = compact ? std::clamp(comi(ctl_, ci::partial_count), 0, n_) : n_;
    return rows * std::max(nb_, 0) * values_;
  }

  // ------------------------------------------------------------ refinement

  // The vectors of the refinement variant iparam(8) asks for.
  RefinementVectors vectors(i32 it8) {
    RefinementVectors v;
    double* area = cgs_arr_;
    const bool in_b = solution_in_b();
    if (it8 >= 0) {
      v.rhs = in_b ? area : args_.b;
      v.iterate = in_b ? args_.b : args_.x;
      v.r = in_b ? args_.x : area;
      v.dx = area + count_;
      v.best = area + 2 * count_;
      v.work = area + 3 * count_;
      return v;
    }
    const i64 offset = in_b ? count_ : 0;
    const bool symmetric = comi(ctl_, ci::symmetric_storage) == 1;
    v.rhs = in_b ? area : args_.b;
    v.iterate = area + offset;
    v.best = v.iterate + count_;
    v.rwork = v.iterate + 2 * count_;
    v.dx = v.rwork;  // free once the fused residual is formed
    v.work = v.rwork + (symmetric ? 2 : 1) * count_;
    v.r = in_b ? args_.b : args_.x;
    v.fused = true;
    return v;
  }

  void residual_of(const RefinementVectors& v) {
    if (v.fused) {
      product_residual(v.iterate, v.r, v.work, v.rhs, v.rwork);
    } else {
      product(v.iterate, v.dx, v.work);
      residual(v.rhs, v.dx, v.r);
    }
  }

  // ||column c of v||inf for each column (moduli of complex values).
  void column_norms(const double* v, std::vector<double>& norms) const {
    for (std::size_t c = 0; c < norms.size(); ++c) {
      const double* col = v + static_cast<i64>(c) * column_;
      double m = 0.0;
      if (values_ == 2) {
        for (i64 i = 0; i < column_; i += 2) m = std::max(m, std::hypot(col[i], col[i + 1]));
      } else {
        for (i64 i = 0; i < column_; ++i) m = std::max(m, std::fabs(col[i]));
      }
      norms[c] = m;
    }
  }

  // max_i |dx_i| / |x_i| of column c (moduli of complex values): an x_i of
  // 0 with dx_i != 0 counts as +infinity, one with dx_i = 0 as no change.
  double relative_change(const double* dx, const double* x, std::size_t c) const {
    const i64 o = static_cast<i64>(c) * column_;
    double m = 0.0;
    for (i64 i = 0; i < column_; i += values_) {
      const double d = values_ == 2 ? std::hypot(dx[o + i], dx[o + i + 1]) : std::fabs(dx[o + i]);
      if (d == 0.0) continue;
      const double a = values_ == 2 ? std::hypot(x[o + i], x[o + i + 1]) : std::fabs(x[o + i]);
      const double q = a > 0.0 ? d / a : infinity;
      if (!(q <= m)) m = q;  // a NaN stays
    }
    return m;
  }

  void copy_column(const double* from, double* to, std::size_t c) const {
    const i64 o = static_cast<i64>(c) * column_;
    std::copy(from + o, from + o + column_, to + o);
  }

  i32 refinement() {
    // The exact-order mode gives the same bits for every team up to the
    // analysis's: its refinement forms the products, residuals and sums on
    // the calling thread alone, whose order no team changes (its solves are
    // the mode's own, already independent of the team).
    std::optional<OneThreadScope> one_thread;
    if (comi(ctl_, ci::exact_order) == 1) {
      one_thread.emplace();
      gate_.threads = 1;
      check_.set_gate(gate_);
    }
    const i32 it8 = ipar(args_, ipm::max_refinement);
    // iparam(8) bounds the steps when set; a refinement started by the
    // factor alone takes up to the policy's default and stops earlier by
    // itself.
    const i32 limit = it8 == 0                                  ? accuracy::default_refinement_steps
                      : it8 == std::numeric_limits<i32>::min() ? std::numeric_limits<i32>::max()
                                                               : std::abs(it8);
    const RefinementVectors v = vectors(it8);
    double* solution = solution_in_b() ? args_.b : args_.x;
    if (v.fused) refinement_copy<double>(count_, solution, v.iterate);
    RefinementMonitor monitor(nb_, limit);
    const RefinementRun run = refine_steps(v, monitor);
    comi(ctl_, ci::refinement_steps) = run.steps;
    bool any_at_limit = false;
    for (std::size_t c = 0; c < monitor.columns(); ++c)
      if (monitor.end(c) == RefinementEnd::step_limit) any_at_limit = true;
    if (it8 == 0 && any_at_limit) ipar(args_, ipm::cgs_iterations) = -34;
    const i32 result = run.error == 0 ? judge_refined(v, monitor) : run.error;
    if (v.fused) refinement_copy<double>(count_, v.iterate, solution);
    if (result == 0 && !all_finite(count_, solution)) return nonfinite_result;
    return result;
  }

  // How the refinement steps ended: the step error of a failed solve (0:
  // every right-hand side stopped), and the steps taken.
  struct RefinementRun {
    i32 error = 0;
    i32 steps = 0;
  };

  // The steps until every right-hand side stopped: residual, measures
  // (each column's best iterate kept), the solve of the residual, the
  // sizes of the corrections, the corrected iterate.
  RefinementRun refine_steps(const RefinementVectors& v, RefinementMonitor& monitor) {
    std::vector<double> correction(static_cast<std::size_t>(std::max(nb_, 0)), 0.0);
    RefinementRun run;
    for (;;) {
      residual_of(v);
      // The first iterate always takes a step: its omega is the plain one.
      const std::vector<ColumnMeasure>& m = check_.measure(v.r, v.iterate, v.rhs, run.steps > 0);
      if (monitor.take(m, run.steps, correction, [&](std::size_t c) { copy_column(v.iterate, v.best, c); }))
        return run;
      // A column that stopped takes no correction: its residual is cleared.
      for (std::size_t c = 0; c < monitor.columns(); ++c)
        if (monitor.done(c)) clear_column(v.r, c);
      comi(ctl_, ci::step_error) = 0;
      run.error = solve_into(v.dx, v.r);
      if (run.error != 0) return run;
      column_norms(v.dx, correction);
      for (std::size_t c = 0; c < monitor.columns(); ++c) monitor.take_change(c, relative_change(v.dx, v.iterate, c));
      (void)add_correction<double>(count_, v.dx, v.iterate);
      ++run.steps;
    }
  }

  // Each right-hand side ends at its last iterate where its corrections
  // converged (their bound is for it) with omega within its bound, else at
  // its best; the check then judges them.
  i32 judge_refined(const RefinementVectors& v, const RefinementMonitor& monitor) {
    const double bound = check_.omega_bound();
    std::vector<ColumnFindings> columns(monitor.columns());
    std::vector<RefinementEnd> ends(monitor.columns());
    bool unexcused = false;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      ends[c] = monitor.end(c);
      const double watched = monitor.watch_bound(c);
      if (watched <= accuracy::converged_change && monitor.last(c).omega <= bound) {
        columns[c].measure = monitor.last(c);
        columns[c].correction_bound = watched;
      } else {
        columns[c].measure = monitor.best(c);
        if (!monitor.last_is_best(c)) copy_column(v.best, v.iterate, c);
      }
      const ColumnMeasure& q = columns[c].measure;
      unexcused = unexcused || (!q.excused && q.plain > bound);
    }
    // A best iterate that is the first one, above the bound by its plain
    // ratio, is measured again with its rows at rounding level read.
    if (unexcused) {
      residual_of(v);
      const std::vector<ColumnMeasure>& again = check_.measure(v.r, v.iterate, v.rhs);
      for (std::size_t c = 0; c < columns.size(); ++c)
        if (!columns[c].measure.excused) columns[c].measure = again[c];
    }
    // The correction, the best iterates and the residual are free now
    // (each column's x is in the iterate; the residual is written where the
    // caller allows scratch, or over the solution the fused variant copies
    // from the iterate afterwards).
    FreeVectors free;
    free.correction = v.dx;
    free.best = v.best;
    free.residual = v.r;
    return check_.judge(columns, ends, v.iterate, v.rhs, free);
  }

  void clear_column(double* v, std::size_t c) const {
    const i64 o = static_cast<i64>(c) * column_;
    std::fill(v + o, v + o + column_, 0.0);
  }

  // ------------------------------------------------------------ products

  // y = op(A) x in the arithmetic of the matrix (the vectors hold doubles,
  // two per complex value).
  void product(const double* x, double* y, double* work) {
    if (values_ == 2) {
      amuxy<zcomplex>(trans_, nb_, gate_, Az_, reinterpret_cast<const zcomplex*>(x), reinterpret_cast<zcomplex*>(y),
                      reinterpret_cast<zcomplex*>(work));
    } else {
      amuxy<double>(trans_, nb_, gate_, A_, x, y, work);
    }
  }

  // r = rhs - op(A) x, fused.
  void product_residual(const double* x, double* r, double* work, const double* rhs, double* rwork) {
    if (values_ == 2) {
      (void)amuxy_res<zcomplex>(trans_, nb_, gate_, Az_, reinterpret_cast<const zcomplex*>(x),
                                reinterpret_cast<zcomplex*>(r), reinterpret_cast<zcomplex*>(work),
                                reinterpret_cast<const zcomplex*>(rhs), reinterpret_cast<zcomplex*>(rwork));
      return;
    }
    (void)amuxy_res<double>(trans_, nb_, gate_, A_, x, r, work, rhs, rwork);
  }

  // r := rhs - y (r may be y itself).
  void residual(const double* rhs, const double* y, double* r) {
    par_static<i64>(count_, [&](i64 b, i64 e) {
      for (i64 i = b; i < e; ++i) r[i] = rhs[i] - y[i];
    });
  }

  // ------------------------------------------------------------ CG/CGS

  // The iteration budget from the factorization time and the time of one
  // solve of one right-hand side, so that a block of columns and each of
  // its columns alone get the same budget.
  void set_budget(i32 K, double solve_seconds) {
    const double per_column = solve_seconds / std::max(nb_, 1);
    double est = 0.0;
    if (per_column > solve_time_floor) {
      est = std::trunc(3.0 * std::fabs(static_cast<double>(K)) * comr(ctl_, cr::time_factorization) / per_column *
                           budget_factor +
                       1.0);
      est = std::min(est, 1e9);
    }
    i32 budget;
    i32 stagnation;
    if (K < 0) {
      budget = 150;
      stagnation = 76;
    } else if (est > 100.0) {
      budget = 100;
      stagnation = 51;
    } else {
      budget = static_cast<i32>(est);
      stagnation = static_cast<i32>(static_cast<float>(est) * 0.5f + 1.0f);
    }
    comi(ctl_, ci::cgs_budget) = budget;
    comi(ctl_, ci::cgs_stagnation_start) = stagnation;
  }

  // The iteration of selector K on the call's matrix, right-hand sides and
  // factor: x holds the first solve, b the right-hand sides (kept for the
  // residual of the result), CGS_ARR the vectors.
  CgsCall cgs_call(i32 K) const {
    CgsCall cg;
    cg.n = n_;
    cg.m = nb_;
    cg.a = args_.a;
    cg.ia = args_.ia;
    cg.ja = args_.ja;
    cg.b = args_.b;
    cg.x = args_.x;
    cg.solve = call_;
    cg.solve.options.solution_in_b = 0;
    cg.work = cgs_arr_;
    cg.work_len = comi(ctl_, ci::cgs_work_length);
    cg.copy_flag = 0;
    cg.kind = decode_matrix_type(comi(ctl_, ci::matrix_type));
    cg.transposed = comi(ctl_, ci::transposed);
    cg.selector = K;
    cg.threads = std::max(comi(ctl_, ci::threads), 1);
    cg.tolerance = comr(ctl_, cr::cgs_tolerance);
    cg.divergence_limit = comi(ctl_, ci::cgs_limit);
    cg.budget = comi(ctl_, ci::cgs_budget);
    cg.stagnation_start = comi(ctl_, ci::cgs_stagnation_start);
    return cg;
  }

  // The result of CG/CGS goes into b too when the caller asked so and the
  // call succeeds; on any other exit b keeps the caller's right-hand side
  // (which a retry with other settings needs) and the failed iterate stays
  // in x.
  void deliver(i32 kept8, i32 result) {
    if (kept8 == 1 && result == 0) std::copy(args_.x, args_.x + count_, args_.b);
  }

  i32 cg_path(bool factorized_now, const std::function<Status()>& refactorize) {
    const i32 K = comi(ctl_, ci::cgs_selector);
    for (int attempt = 0;; ++attempt) {
      const i32 kept8 = comi(ctl_, ci::solution_in_b);
      comi(ctl_, ci::solution_in_b) = 0;
      comr(ctl_, cr::time_outside_steps) += wall_time() - comr(ctl_, cr::call_start);
      set_flag(args_, step_flag::outside_steps);
      const double t0 = wall_time();
      const i32 error = solve_into(args_.x, args_.b);
      const double t1 = wall_time();
      comi(ctl_, ci::solution_in_b) = kept8;
      if (error != 0) return error;
      set_budget(K, t1 - t0);
      if (K > 0 && comi(ctl_, ci::cgs_budget) <= 0) {
        // No time for an iteration: the preconditioner solve is the result.
        comi(ctl_, ci::refactor_flag) = 1;
        if (!factorized_now) ipar(args_, ipm::cgs_iterations) = -5;
        const i32 result = all_finite(solution_count(), args_.x) ? judge_cg_solution(args_.x, args_.b) : nonfinite_result;
        deliver(kept8, result);
        finish_timing(t0);
        return result;
      }
      CgsCall cg = cgs_call(K);
      pre_cgs_velquor(cg);
      comi(ctl_, ci::step_error) = step_code_of(cg.error);
      if (cg.refactor) comi(ctl_, ci::refactor_flag) = 1;
      ipar(args_, ipm::cgs_iterations) = cg.status == 0 ? cg.iterations : cg.status - 10 * cg.iterations;
      finish_timing(t0);
      // The error measure passes over values that are not numbers: a
      // solution that is not finite did not converge.  An iteration that
      // converged by its own measure is judged by the policy: a failed
      // check counts as a failed iteration (a fresh factor is asked for,
      // and a kept factor gets the one retry).
      const bool finite = all_finite(solution_count(), args_.x);
      i32 result = finite ? step_code_of(Status::cgs_failed) : nonfinite_result;
      if (cg.status == 0 && cg.error == Status::ok && finite) {
        result = judge_cg_solution(args_.x, args_.b);
        if (result == 0) {
          deliver(kept8, result);
          return 0;
        }
      }
      comi(ctl_, ci::refactor_flag) = 1;
      if (factorized_now || K < 0 || args_.phase == 33 || attempt > 0) {
        deliver(kept8, result);
        return result;
      }
      const i32 ferr = step_code_of(refactorize());
      if (ferr != 0) return ferr;
      factorized_now = true;
      symbolic_ = symbolic_factor(ctl_, args_.areas);
      call_ = step_solve_call(args_, symbolic_);
    }
  }

  // The step code of the CG/CGS result x for the right-hand sides b: the
  // residual formed once (in CGS_ARR, scratch after the iteration, or in
  // vectors of its own where CGS_ARR is short) and judged by the policy.
  i32 judge_cg_solution(double* x, double* b) {
    ParGate gate;
    gate.threads = std::max(comi(ctl_, ci::threads), 1);
    gate.threshold = 100 * gate.threads;
    const i64 work_len = static_cast<i64>(gate.threads) * std::max(nb_, 0) * values_;
    const i64 need = 2 * count_ + work_len;
    std::vector<double> own;
    double* area = cgs_arr_;
    if (area == nullptr || comi(ctl_, ci::cgs_work_length) < need) {
      own.assign(static_cast<std::size_t>(need), 0.0);
      area = own.data();
    }
    double* r = area;
    double* ax = area + count_;
    double* work = area + 2 * count_;
    const ParGate kept = gate_;
    gate_ = gate;
    check_.set_gate(gate);
    product(x, ax, work);
    residual(b, ax, r);
    const std::vector<ColumnMeasure>& m = check_.measure(r, x, b);
    std::vector<ColumnFindings> columns(m.size());
    for (std::size_t c = 0; c < m.size(); ++c) columns[c].measure = m[c];
    const i32 result = check_.judge(columns, {}, x, b, FreeVectors{});
    gate_ = kept;
    check_.set_gate(kept);
    return result;
  }

  void finish_timing(double t0) {
    const double t2 = wall_time();
    comr(ctl_, cr::call_start) = t2;
    comr(ctl_, cr::time_cgs) = t2 - t0;
    set_flag(args_, step_flag::cgs);
  }

 private:
  StepArgs& args_;
  ControlBlock& ctl_;
  SymbolicFactor symbolic_;
  SolveCall call_;
  const i32 n_;
  const i32 nb_;
  const i32 values_;  // doubles per value: 1 real, 2 complex
  const i64 column_;  // doubles of one right-hand side
  const i64 count_;   // doubles of the nb vectors
  double* cgs_arr_;
  const i32 trans_;
  ParGate gate_;
  CsrRef<double> A_;
  CsrRef<zcomplex> Az_;
  SolutionCheck check_;
};

}  // namespace

SolveCall step_solve_call(StepArgs& args, const SymbolicFactor& symbolic) {
  ControlBlock& ctl = *args.ctl;
  i32* pivot = args.own_pivots != nullptr ? args.own_pivots : stored_array<i32>(ctl, args.areas.struc_fi, Arr::pivot);
  // The L values start the factor storage and the U values follow them
  // (the layout the factorization wrote them in).
  double* lnz = nullptr;
  double* unz = nullptr;
  if (args.factor_values != nullptr) {
    const i64 v = decode_matrix_type(comi(ctl, ci::matrix_type)).values_per_entry();
    const i64 nnz_l = get_j8(ctl, ci::count_l);
    lnz = args.factor_values;
    // In doubles: a complex value takes two; a single-precision factor keeps
    // U at the next double after L and two spare values.
    unz = args.factor_values + (comi(ctl, ci::single_precision) != 0 ? (nnz_l + 2) / 2 : v * nnz_l);
  }
  const i32 n = comi(ctl, ci::n);
  i32* column_pivots =
      args.match_perm != nullptr ? args.match_perm + static_cast<i64>(args.matrix_number) * n : nullptr;
  SolveCall s = solve_call(ctl, symbolic, factor_storage(ctl, lnz, unz, pivot, column_pivots), step_pivot_kind(args),
                           args.nb, args.x, args.b, args.match_perm, args.scale_factors,
                           reinterpret_cast<double*>(args.areas.work_r0));
  s.crew = args.crew;
  return s;
}

PivotKind step_pivot_kind(const StepArgs& args) {
  return factor_record(*args.ctl, args.fact_record, nullptr, nullptr, nullptr).pivot_kind;
}

Status solve_step(StepArgs& args, bool factorized_now, const std::function<Status()>& refactorize) {
  SolvePhase phase(args);
  if (comi(*args.ctl, ci::cgs_selector) != 0) return status_of_step_code(phase.cg_path(factorized_now, refactorize));
  return status_of_step_code(phase.plain());
}

}  // namespace velquor
