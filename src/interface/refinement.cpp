// Iterative refinement and the control of the CG/CGS iteration around the
// solves of the numerical step.
//
// Refinement vectors in CGS_ARR (count = n nb values):
//   iparam(8) >= 0: [r, or a copy of b when the solution goes into b] [dx]
//                   [best iterate] [product work]
//   iparam(8) <  0: [copy of b when the solution goes into b] [iterate copy,
//                   then the best iterate] [residual, count (2 count with
//                   symmetric storage)] [product work]
//
// Refinement is judged and stopped by the componentwise backward error of
// its iterates (solve/backward_error.hpp), which neither a huge x nor rows
// of small entries can fool: after at least one step it stops once the
// backward error is down to a few units of roundoff, when it no longer
// halves per step, or at |iparam(8)| steps (default_refinement_steps when
// iparam(8) is 0), and returns the iterate with the smallest backward
// error it measured.  A solution or residual that is not finite is an
// error, never a result.
//
// Refinement and CG/CGS form the residual of the final x, so they judge it,
// whatever the stopping rule of the iteration said: a backward error above
// 1e-8 (2^-12 for a float factor) fails the solve (step code -116), and so
// does a relative residual ||b - Ax||_2 / ||b||_2 above 1e-6 where the
// backward error converged (-118: no x solves the system), each with that x
// kept.  A plain solve of a factor without perturbed pivots and without a
// pivot near zero forms no residual and is not judged.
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
#include "solve/backward_error.hpp"
#include "solve/cgs.hpp"
#include "solve/matvec.hpp"

namespace velquor {

namespace {

using zcomplex = std::complex<double>;

constexpr double solve_time_floor = 1.000000013351432e-10;  // 1e-10 in single precision
constexpr double budget_factor = 0.44999998807907104;       // 0.45 in single precision

i32& ipar(const StepArgs& args, int k) { return par(args.iparam, k); }

void set_flag(const StepArgs& args, int k) {
  if (args.step_flags != nullptr) args.step_flags[k - 1] = 1;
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
        count_(static_cast<i64>(comi(ctl_, ci::n)) * std::max(args.nb, 0) * values_),
        cgs_arr_(reinterpret_cast<double*>(args.areas.cgs_arr)) {
    A_ = csr_ref<double>(comi(ctl_, ci::matrix_type), n_, args.ia, args.ja, args.a);
    Az_ = csr_ref<zcomplex>(comi(ctl_, ci::matrix_type), n_, args.ia, args.ja,
                            reinterpret_cast<const zcomplex*>(args.a));
    trans_ = comi(ctl_, ci::symmetric_storage) == 1 ? 0 : comi(ctl_, ci::transposed);
    // Threads times parts, formed in 64 bits (a caller's part count may be
    // as large as an int); the products run on at most the call's team.
    gate_.threads = static_cast<i32>(std::min<i64>(
        static_cast<i64>(std::max(comi(ctl_, ci::threads), 1)) * std::max(comi(ctl_, ci::partitioned_parts), 1),
        std::numeric_limits<i32>::max()));
    gate_.threshold = 0;
  }

  // out := solve(in) with the copy of iparam(6) as it stands; step error.
  i32 solve(double* x, double* b) {
    SolveCall s = call_;
    s.nrhs = nb_;
    s.x = x;
    s.b = b;
    s.options.solution_in_b = comi(ctl_, ci::solution_in_b);
    const i32 error = step_code_of(solve_velquor(s));
    comi(ctl_, ci::step_error) = error;
    return error;
  }

  i32 plain(bool) {
    const i32 it8 = ipar(args_, ipm::max_refinement);
    const bool in_b = comi(ctl_, ci::solution_in_b) == 1;
    // The exact-order mode refines too (its refinement keeps the mode's
    // bits, see refinement()): without it a factor with perturbed pivots
    // returned the solution of A + E with success, and iparam(8) was
    // ignored.
    // A factor with a pivot near zero refines too: its solve may be that
    // of a singular system, which only the residual tells.
    const bool checked_factor =
        comi(ctl_, ci::perturbed_pivots) > 0 || fact_use::made_tiny_pivot_factor(args_.fact_record);
    const bool refine = (checked_factor || it8 != 0) && comi(ctl_, ci::solve_parts) == 0 &&
                        ipar(args_, ipm::partial_solve) == 0 && comi(ctl_, ci::schur_size) == 0 &&
                        cgs_arr_ != nullptr;
    if (refine && in_b) std::copy(args_.b, args_.b + count_, cgs_arr_);
    const double t0 = wall_time();
    // The first solve calls the instance switch itself (solve() below is
    // the same call for the refinement steps).
    SolveCall s = call_;
    s.nrhs = nb_;
    s.x = args_.x;
    s.b = args_.b;
    s.options.solution_in_b = comi(ctl_, ci::solution_in_b);
    const i32 error = step_code_of(solve_velquor(s));
    comi(ctl_, ci::step_error) = error;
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

  // The solution the solve wrote (into b or x; k rows per right-hand side
  // in the compact layout of a partial solve) holds only finite values.
  bool solution_is_finite() const {
    const double* v = comi(ctl_, ci::solution_in_b) == 1 ? args_.b : args_.x;
    return all_finite(solution_count(), v);
  }
  i64 solution_count() const {
    const bool compact = comi(ctl_, ci::partial_solve) >= 2;
    const i64 rows = compact ? std::clamp(comi(ctl_, ci::partial_count), 0, n_) : n_;
    return rows * std::max(nb_, 0) * values_;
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
    }
    const i32 it8 = ipar(args_, ipm::max_refinement);
    // iparam(8) bounds the steps when set; a refinement started by the
    // factor alone (perturbed pivots, a pivot near zero) takes up to
    // default_refinement_steps, and stops earlier by itself.
    const i32 limit = it8 == 0 ? default_refinement_steps
                      : it8 == std::numeric_limits<i32>::min() ? std::numeric_limits<i32>::max()
                                                               : std::abs(it8);
    const bool in_b = comi(ctl_, ci::solution_in_b) == 1;
    const bool symmetric = comi(ctl_, ci::symmetric_storage) == 1;
    double* x = args_.x;
    double* b = args_.b;
    double* solution = in_b ? b : x;
    double* area = cgs_arr_;
    double* b_copy = in_b ? area : nullptr;  // the right-hand side as given
    i32 k = 0;
    i32 error = 0;
    RefinementEnd end = RefinementEnd::converged;
    // The iterate with the smallest backward error measured, and its
    // measures; prev is the backward error of the iterate before the last.
    SolutionQuality best{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), 0};
    bool best_is_last = false;
    double prev = std::numeric_limits<double>::infinity();
    double prev_residual = std::numeric_limits<double>::infinity();
    // Measures the residual r of the current iterate, keeps it when it is
    // the best one, and decides whether to stop: at least one step runs;
    // then the loop ends once the backward error is down to a few units of
    // roundoff, when it no longer halves per step, or at the step limit.
    const auto measure_and_stop = [&](const double* r, const double* iterate, const double* rhs,
                                      double* best_copy) {
      const SolutionQuality q = measure(r, iterate, rhs);
      best_is_last = false;
      // Better: a smaller backward error, or the same one (a row that pins
      // it, such as 1 for a product that should vanish) with a smaller
      // residual.
      const bool better = q.omega < best.omega || (q.omega == best.omega && q.relative_residual < best.relative_residual);
      if (better || !(best.omega < std::numeric_limits<double>::infinity())) {
        best = q;
        refinement_copy<double>(count_, iterate, best_copy);
        best_is_last = true;
      }
      if (!(q.omega < std::numeric_limits<double>::infinity())) {
        end = RefinementEnd::stagnated;
        return true;
      }
      const double before = prev;
      const double residual_before = prev_residual;
      prev = q.omega;
      prev_residual = q.relative_residual;
      if (k == 0) return false;
      if (q.omega <= refinement_target) {
        end = RefinementEnd::converged;
        return true;
      }
      // Stagnation: neither the backward error nor the residual halved.
      // The residual counts too: a few rows can hold the backward error at
      // its largest (a product that should vanish, such as 1 for a row
      // whose b_i is 0) while the refinement still makes the rest right.
      if (q.omega > 0.5 * before && !(q.relative_residual <= 0.5 * residual_before)) {
        end = RefinementEnd::stagnated;
        return true;
      }
      if (k >= limit) {
        end = RefinementEnd::step_limit;
        return true;
      }
      return false;
    };
    // The best iterate back into `iterate` when the last one is not it.
    const auto settle = [&](const double* best_copy, double* iterate) {
      if (!best_is_last) refinement_copy<double>(count_, best_copy, iterate);
    };
    if (it8 >= 0) {
      double* first = area;  // r, or the copy of b
      double* dx = area + count_;
      double* best_copy = area + 2 * count_;
      double* work = area + 3 * count_;
      double* iterate = in_b ? b : x;
      const double* rhs = in_b ? b_copy : b;
      double* r = in_b ? x : first;  // with the solution in b, x holds the residual
      for (;;) {
        product(iterate, dx, work);
        residual(rhs, dx, r);
        if (measure_and_stop(r, iterate, rhs, best_copy)) break;
        comi(ctl_, ci::step_error) = 0;
        if (!in_b) {
          error = solve(dx, r);
          if (error != 0) break;
          (void)add_correction<double>(count_, dx, x);
        } else {
          error = solve(dx, x);  // overwrites x with the correction
          if (error != 0) break;
          (void)add_correction<double>(count_, x, b);
        }
        ++k;
      }
      if (error == 0) settle(best_copy, iterate);
    } else {
      const i64 offset = in_b ? count_ : 0;
      double* iterate = area + offset;
      double* best_copy = iterate + count_;  // the second half of the iterate's room
      double* rwork = iterate + 2 * count_;
      double* work = rwork + (symmetric ? 2 : 1) * count_;
      double* scratch = in_b ? b : x;
      const double* rhs = in_b ? b_copy : b;
      refinement_copy<double>(count_, solution, iterate);
      const i32 kept8 = comi(ctl_, ci::solution_in_b);
      for (;;) {
        product_residual(iterate, scratch, work, rhs, rwork);
        if (measure_and_stop(scratch, iterate, rhs, best_copy)) break;
        comi(ctl_, ci::solution_in_b) = 1;
        error = solve(rwork, scratch);
        comi(ctl_, ci::solution_in_b) = kept8;
        if (error != 0) break;
        (void)add_correction<double>(count_, scratch, iterate);
        ++k;
      }
      if (error == 0) settle(best_copy, iterate);
      refinement_copy<double>(count_, iterate, solution);
    }
    comi(ctl_, ci::refinement_steps) = k;
    comi(ctl_, ci::refinement_end) = static_cast<i32>(end);
    if (it8 == 0 && end == RefinementEnd::step_limit) ipar(args_, ipm::cgs_iterations) = -34;
    if (error != 0) return error;
    if (!(best.omega < std::numeric_limits<double>::infinity()) || !all_finite(count_, solution))
      return nonfinite_result;
    return judge(best);
  }

  // The bound on the backward error: the factor's precision decides.
  double backward_error_bound() const {
    return call_.precision == Precision::single_precision ? backward_error_bound_single
                                                          : backward_error_bound_double;
  }

  // The measures of the nb columns of x with residuals r, by the meter of
  // this call's matrix (its row norms formed once).
  SolutionQuality measure(const double* r, const double* x, const double* rhs) {
    if (values_ == 2) {
      if (!meter_z_) meter_z_.emplace(trans_, Az_, nb_);
      return meter_z_->measure(reinterpret_cast<const zcomplex*>(r), reinterpret_cast<const zcomplex*>(x),
                               reinterpret_cast<const zcomplex*>(rhs));
    }
    if (!meter_) meter_.emplace(trans_, A_, nb_);
    return meter_->measure(r, x, rhs);
  }

  // The step code of a solution with the measures q: above the factor's
  // bound on the backward error it is inaccurate; a backward error that
  // converged (at most converged_backward_error) with a relative residual
  // still above relative_residual_bound means that the solve found no x
  // that solves the system: b lies outside the range of a singular A, or A
  // is singular to working precision and the factor's x grew along its
  // null vectors until rounding alone sets the residual.  The error block
  // reads the failed measure and its bound.
  i32 judge(const SolutionQuality& q) {
    const double bound = backward_error_bound();
    comr(ctl_, cr::backward_error) = q.omega;
    comr(ctl_, cr::backward_error_bound) = bound;
    comi(ctl_, ci::empty_row) = q.empty_row_with_b;
    const bool converged_far_off =
        q.omega <= std::min(bound, converged_backward_error) && q.relative_residual > relative_residual_bound;
    if (q.empty_row_with_b != 0 || converged_far_off) {
      comr(ctl_, cr::backward_error) = q.relative_residual;
      comr(ctl_, cr::backward_error_bound) = relative_residual_bound;
      return no_solution;
    }
    return q.omega <= bound ? 0 : solution_inaccurate;
  }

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

  // r = rhs - op(A) x; the sum of |r|.
  double product_residual(const double* x, double* r, double* work, const double* rhs, double* rwork) {
    if (values_ == 2) {
      return amuxy_res<zcomplex>(trans_, nb_, gate_, Az_, reinterpret_cast<const zcomplex*>(x),
                                 reinterpret_cast<zcomplex*>(r), reinterpret_cast<zcomplex*>(work),
                                 reinterpret_cast<const zcomplex*>(rhs), reinterpret_cast<zcomplex*>(rwork));
    }
    return amuxy_res<double>(trans_, nb_, gate_, A_, x, r, work, rhs, rwork);
  }

  // r := rhs - y (r may be y itself); returns sum |r|.
  double residual(const double* rhs, const double* y, double* r) {
    return par_sum<i64>(count_, [&](i64 b, i64 e) {
      double s = 0.0;
      for (i64 i = b; i < e; ++i) {
        r[i] = rhs[i] - y[i];
        s += std::fabs(r[i]);
      }
      return s;
    });
  }

  i32 cg_path(bool factorized_now, const std::function<Status()>& refactorize) {
    const i32 K = comi(ctl_, ci::cgs_selector);
    for (int attempt = 0;; ++attempt) {
      const i32 kept8 = comi(ctl_, ci::solution_in_b);
      comi(ctl_, ci::solution_in_b) = 0;
      comr(ctl_, cr::time_outside_steps) += wall_time() - comr(ctl_, cr::call_start);
      set_flag(args_, step_flag::outside_steps);
      const double t0 = wall_time();
      const i32 error = solve(args_.x, args_.b);
      const double t1 = wall_time();
      if (error != 0) {
        comi(ctl_, ci::solution_in_b) = kept8;
        return error;
      }
      double est = 0.0;
      if (t1 - t0 > solve_time_floor) {
        est = std::trunc(3.0 * std::fabs(static_cast<double>(K)) * comr(ctl_, cr::time_factorization) / (t1 - t0) * budget_factor + 1.0);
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
      if (K > 0 && est <= 0.0) {
        // No time for an iteration: the preconditioner solve is the result.
        comi(ctl_, ci::refactor_flag) = 1;
        if (!factorized_now) ipar(args_, ipm::cgs_iterations) = -5;
        comi(ctl_, ci::solution_in_b) = kept8;
        const i32 result = all_finite(solution_count(), args_.x) ? judge_solution(args_.x, args_.b) : nonfinite_result;
        if (kept8 == 1 && result != nonfinite_result) std::copy(args_.x, args_.x + count_, args_.b);
        finish_timing(t0);
        return result;
      }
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
      cg.copy_flag = 0;  // b is still needed for the residual of the result
      cg.kind = decode_matrix_type(comi(ctl_, ci::matrix_type));
      cg.transposed = comi(ctl_, ci::transposed);
      cg.selector = K;
      cg.threads = std::max(comi(ctl_, ci::threads), 1);
      cg.tolerance = comr(ctl_, cr::cgs_tolerance);
      cg.divergence_limit = comi(ctl_, ci::cgs_limit);
      cg.budget = comi(ctl_, ci::cgs_budget);
      cg.stagnation_start = comi(ctl_, ci::cgs_stagnation_start);
      pre_cgs_velquor(cg);
      comi(ctl_, ci::step_error) = step_code_of(cg.error);
      if (cg.refactor) comi(ctl_, ci::refactor_flag) = 1;
      ipar(args_, ipm::cgs_iterations) = cg.status == 0 ? cg.iterations : cg.status - 10 * cg.iterations;
      comi(ctl_, ci::solution_in_b) = kept8;
      finish_timing(t0);
      // The error measure passes over values that are not numbers: a
      // solution that is not finite did not converge.  An iteration that
      // converged by its own measure is judged by the backward error of its
      // x: a failed check counts as a failed iteration (a fresh factor is
      // asked for, and a kept factor gets the one retry), and its x is the
      // result the call hands back (in b too when the caller asked so).
      const bool finite = all_finite(solution_count(), args_.x);
      i32 result = finite ? step_code_of(Status::cgs_failed) : nonfinite_result;
      if (cg.status == 0 && cg.error == Status::ok && finite) {
        result = judge_solution(args_.x, args_.b);
        if (result == 0) {
          if (kept8 == 1) std::copy(args_.x, args_.x + count_, args_.b);
          return 0;
        }
      }
      comi(ctl_, ci::refactor_flag) = 1;
      if (factorized_now || K < 0 || args_.phase == 33 || attempt > 0) {
        if (result == solution_inaccurate && kept8 == 1) std::copy(args_.x, args_.x + count_, args_.b);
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
  // residual formed once (in CGS_ARR, scratch after the iteration) and
  // judged by its backward error.
  i32 judge_solution(const double* x, const double* b) {
    ParGate gate;
    gate.threads = std::max(comi(ctl_, ci::threads), 1);
    gate.threshold = 100 * gate.threads;
    const i64 need = count_ + static_cast<i64>(gate.threads) * std::max(nb_, 0) * values_;
    std::vector<double> own;
    double* y = cgs_arr_;
    if (y == nullptr || comi(ctl_, ci::cgs_work_length) < need) {
      own.assign(static_cast<std::size_t>(need), 0.0);
      y = own.data();
    }
    double* work = y + count_;
    if (values_ == 2) {
      amuxy<zcomplex>(trans_, nb_, gate, Az_, reinterpret_cast<const zcomplex*>(x), reinterpret_cast<zcomplex*>(y),
                      reinterpret_cast<zcomplex*>(work));
    } else {
      amuxy<double>(trans_, nb_, gate, A_, x, y, work);
    }
    residual(b, y, y);
    return judge(measure(y, x, b));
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
  const i64 count_;   // doubles of the nb vectors
  double* cgs_arr_;
  CsrRef<double> A_;
  CsrRef<zcomplex> Az_;
  i32 trans_ = 0;
  ParGate gate_;
  std::optional<BackwardErrorMeter<double>> meter_;
  std::optional<BackwardErrorMeter<zcomplex>> meter_z_;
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
  return status_of_step_code(phase.plain(factorized_now));
}

}  // namespace velquor
