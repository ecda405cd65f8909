// Iterative refinement and the control of the CG/CGS iteration around the
// solves of the numerical step.
//
// Refinement vectors in CGS_ARR (count = n nb values):
//   iparam(8) >= 0: [r, or a copy of b when the solution goes into b] [dx]
//                   [best iterate] [product work]
//   iparam(8) <  0: [copy of b when the solution goes into b] [iterate copy,
//                   then the best iterate] [residual, count (2 count with
//                   symmetric storage)] [product work]
// Norms are sums of absolute values: sb of b, sx of the first solution,
// cur of the current residual, sdx of the current correction.
// Refinement returns the iterate with the smallest residual it measured
// (the last one included), so a residual that grows never costs accuracy;
// a solution or residual that is not finite is an error, never a result.
//
// Refinement and CG/CGS form the residual of the final x, so they judge it:
// when the normwise backward error ||b - Ax||inf / (||A||inf ||x||inf +
// ||b||inf) of any right-hand side is above 1e-8 (2^-12 for a float factor)
// the solve fails (step code -116) with that x kept, whatever the stopping
// rule of the iteration said.  A plain solve forms no residual and is not
// judged.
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

double abs_sum(i64 n, const double* v) {
  return par_sum<i64>(n, [&](i64 b, i64 e) {
    double s = 0.0;
    for (i64 i = b; i < e; ++i) s += std::fabs(v[i]);
    return s;
  });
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
    const bool refine = (comi(ctl_, ci::perturbed_pivots) > 0 || it8 != 0) && comi(ctl_, ci::solve_parts) == 0 &&
                        ipar(args_, ipm::partial_solve) == 0 && comi(ctl_, ci::schur_size) == 0 &&
                        cgs_arr_ != nullptr;
    double sb = 0.0;
    if (refine) {
      sb = abs_sum(count_, args_.b);
      if (in_b) std::copy(args_.b, args_.b + count_, cgs_arr_);
    }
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
    return refinement(sb);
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

  i32 refinement(double sb) {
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
    const i32 limit = it8 == std::numeric_limits<i32>::min() ? std::numeric_limits<i32>::max() : std::abs(it8);
    const bool in_b = comi(ctl_, ci::solution_in_b) == 1;
    const bool symmetric = comi(ctl_, ci::symmetric_storage) == 1;
    double* x = args_.x;
    double* b = args_.b;
    double* solution = in_b ? b : x;
    const double sx = abs_sum(count_, solution);
    double prev = sb;
    double* area = cgs_arr_;
    double* b_copy = in_b ? area : nullptr;  // the right-hand side as given
    i32 k = 0;
    i32 error = 0;
    // The iterate with the smallest measured residual, and its backward error.
    double best_cur = std::numeric_limits<double>::infinity();
    double best_omega = std::numeric_limits<double>::infinity();
    bool have_best = false;
    const auto keep_if_best = [&](double cur, const double* r, const double* iterate, const double* rhs,
                                  double* best) {
      if (cur < best_cur) {
        best_cur = cur;
        best_omega = backward_error(r, iterate, rhs);
        refinement_copy<double>(count_, iterate, best);
        have_best = true;
      }
    };
    // The last iterate against the best one measured: the better one stays
    // (or comes back) in the iterate, and its backward error is the result.
    double omega = std::numeric_limits<double>::infinity();
    const auto settle = [&](double last, double last_omega, const double* best, double* iterate) {
      if (!(last <= best_cur) && have_best) {
        refinement_copy<double>(count_, best, iterate);
        omega = best_omega;
      } else {
        best_cur = last;
        omega = last_omega;
      }
    };
    if (it8 >= 0) {
      double* first = area;           // r, or the copy of b
      double* dx = area + count_;
      double* best = area + 2 * count_;
      double* work = area + 3 * count_;
      double* iterate = in_b ? b : x;
      const double* rhs = in_b ? b_copy : b;
      for (;;) {
        ++k;
        double cur = 0.0;
        double sdx = 0.0;
        if (!in_b) {
          double* y = dx;
          product(x, y, work);
          double* r = first;
          cur = residual(b, y, r);
          if (!std::isfinite(cur)) break;
          keep_if_best(cur, r, x, b, best);
          comi(ctl_, ci::step_error) = 0;
          error = solve(dx, r);
          if (error != 0) break;
          sdx = add_correction<double>(count_, dx, x);
        } else {
          double* y = dx;
          product(b, y, work);
          cur = residual(b_copy, y, x);
          if (!std::isfinite(cur)) break;
          keep_if_best(cur, x, b, b_copy, best);
          error = solve(dx, x);  // overwrites x with the correction
          if (error != 0) break;
          sdx = add_correction<double>(count_, x, b);
        }
        if (stop_rule(k, it8, limit, cur, sb, sx, sdx, prev, error)) break;
      }
      if (error == 0 || error == refinement_diverged) {
        // The residual of the last iterate, formed in place of its product.
        product(iterate, dx, work);
        const double last = residual(rhs, dx, dx);
        settle(last, backward_error(dx, iterate, rhs), best, iterate);
      }
    } else {
      const i64 offset = in_b ? count_ : 0;
      double* iterate = area + offset;
      double* best = iterate + count_;  // the second half of the iterate's room
      double* rwork = iterate + 2 * count_;
      double* work = rwork + (symmetric ? 2 : 1) * count_;
      double* scratch = in_b ? b : x;
      const double* rhs = in_b ? b_copy : b;
      refinement_copy<double>(count_, solution, iterate);
      const i32 kept8 = comi(ctl_, ci::solution_in_b);
      for (;;) {
        ++k;
        const double cur = product_residual(iterate, scratch, work, rhs, rwork);
        if (!std::isfinite(cur)) break;
        keep_if_best(cur, scratch, iterate, rhs, best);
        comi(ctl_, ci::solution_in_b) = 1;
        error = solve(rwork, scratch);
        comi(ctl_, ci::solution_in_b) = kept8;
        if (error != 0) break;
        const double sdx = add_correction<double>(count_, scratch, iterate);
        if (stop_rule(k, it8, limit, cur, sb, sx, sdx, prev, error)) break;
      }
      if (error == 0 || error == refinement_diverged) {
        const double last = product_residual(iterate, scratch, work, rhs, rwork);
        settle(last, backward_error(scratch, iterate, rhs), best, iterate);
      }
      refinement_copy<double>(count_, iterate, solution);
    }
    comi(ctl_, ci::refinement_steps) = k;
    if (error != 0 && error != refinement_diverged) return error;
    if (!std::isfinite(best_cur) || !all_finite(count_, solution)) return nonfinite_result;
    // A diverging refinement keeps its own code; any other end is judged
    // by the backward error of the solution it hands back.
    if (error == 0) return judge(omega);
    return error;
  }

  // The bound on the backward error: the factor's precision decides.
  double backward_error_bound() const {
    return call_.precision == Precision::single_precision ? backward_error_bound_single
                                                          : backward_error_bound_double;
  }

  // ||op(A)||inf, formed once per call when a residual is judged.
  double matrix_norm() {
    if (anorm_ < 0.0) anorm_ = values_ == 2 ? op_inf_norm<zcomplex>(trans_, Az_) : op_inf_norm<double>(trans_, A_);
    return anorm_;
  }

  // The worst backward error of the nb columns of x with residuals r.
  double backward_error(const double* r, const double* x, const double* rhs) {
    const double anorm = matrix_norm();
    if (values_ == 2) {
      return worst_backward_error<zcomplex>(n_, nb_, anorm, reinterpret_cast<const zcomplex*>(r),
                                            reinterpret_cast<const zcomplex*>(x),
                                            reinterpret_cast<const zcomplex*>(rhs));
    }
    return worst_backward_error<double>(n_, nb_, anorm, r, x, rhs);
  }

  // The step code of a solution whose worst backward error is omega; the
  // error block reads omega and its bound from the control block.
  i32 judge(double omega) {
    const double bound = backward_error_bound();
    comr(ctl_, cr::backward_error) = omega;
    comr(ctl_, cr::backward_error_bound) = bound;
    return omega <= bound ? 0 : solution_inaccurate;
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

  // The stopping rule after step k; true ends the loop (error set for the
  // divergence test).
  bool stop_rule(i32 k, i32 it8, i32 limit, double cur, double sb, double sx, double sdx, double& prev,
                 i32& error) {
    if (k == 2 && it8 == 0) {
      ipar(args_, ipm::cgs_iterations) = -34;
      return true;
    }
    if (k == 1 && cur > sb) {
      prev = 2.0 * cur;
      return k >= limit && limit > 0;
    }
    if (k == limit) return true;
    if (cur < 0.9 * prev) {
      prev = cur;
      return false;
    }
    if (k > 3 || k >= limit) {
      // The relative correction is only formed for a nonzero solution.
      if (sx > 0.0 && sdx / sx > 0.5) error = step_code_of(Status::refinement_diverged);
      return true;
    }
    return false;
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
    return judge(backward_error(y, x, b));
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
  double anorm_ = -1.0;  // ||op(A)||inf once formed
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
