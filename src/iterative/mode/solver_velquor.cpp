// The iterative mode of the public interface: with iparam(32) = 1 the solver
// entry hands phases 11, 12, 13, 22, 23, 33 and -1 to the mode, which wraps
// the caller's arrays without copying their values, keeps a preconditioner
// across phases (built at 11, 12 and 13, updated at 22 and 23, used at 33,
// released at -1), runs the Krylov method at the solve phases and reports
// counts, inertia, residual and a memory estimate.  The preconditioner lives
// in the handle's IterativeState (the exported IterativeVantScalar has one
// state for the process), the log level of a call is set for the calling
// thread only, and nothing else is kept: two handles may be used from two
// threads at once.
// General real matrices (type 11) get BiCGStab with ILUC, symmetric ones
// SQMR with the multilevel incomplete LDL^T MILDLT.
//
// One array as b and x is solved in place: the solver works in an x of its
// own and the array receives the solution.
//
// Status of a call: 0 a converged solve (or a phase without a solve that
// went well); 3 the input, the preconditioner or the solver cannot be used
// (with a message); SQMR's -100 step limit, -101 stagnation, -102 breakdown,
// -103 rho zero; -105 any other solver that did not converge.  A solve whose
// returned x does not meet the tolerance by its true residual never reports
// 0.
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/solve_arrays.hpp"
#include "iterative/precond/ilu/vant_ilu.hpp"
#include "iterative/krylov/vant_krylov.hpp"
#include "iterative/mode/vant_mode.hpp"
#include "iterative/precond/precon_params.hpp"
#include "iterative/precond/vant_precons.hpp"
#include "iterative/order/vant_reorder.hpp"
#include "iterative/precond/ildlt/vant_stpiv.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/mode/solver_velquor.cpp"

extern "C" {
VantPars vantPars;
VantInfo vantInfo;
}

namespace velquor::vant {

namespace {

/// The state of the exported IterativeVantScalar, whose preconditioner is
/// one for the process; its calls take turns.
std::mutex exported_mutex;
IterativeState exported_state;

/// The messages of the mode that begin with a newline go to standard output.
void say(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

void release_precon(IterativeState& state, int phase) {
  if (state.precon != nullptr) guard_void([&] { vant::precon_free(state.precon, phase); });
  state.precon = nullptr;
}

/// The structure every later step relies on, as the consistency checker
/// sees it, whatever the message level: row starts from 0, every row with
/// entries, columns inside the matrix and strictly increasing in each row
/// and, for symmetric storage, every row starting with its diagonal (so no
/// entry lies below it).  A repeated or unsorted column would be read twice
/// or skipped by the preconditioners' row merges.  O(n + nnz).
bool pattern_usable(int n, const std::int32_t* ia, const std::int32_t* ja, bool sym) {
  if (n < 1 || ia == nullptr || ja == nullptr || ia[0] != 0) return false;
  for (int i = 0; i < n; ++i)
    if (ia[i + 1] <= ia[i]) return false;
  for (int i = 0; i < n; ++i) {
    if (sym && ja[ia[i]] != i) return false;
    for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) {
      if (ja[k] < 0 || ja[k] >= n) return false;
      if (k > ia[i] && ja[k] <= ja[k - 1]) return false;
    }
  }
  return true;
}

struct SolverFree {
  void operator()(Solver* s) const noexcept { guard_void([&] { vant::solver_free(s); }); }
};
using SolverPtr = std::unique_ptr<Solver, SolverFree>;

bool is_mildlt(const Precon* P) { return P != nullptr && std::strcmp(P->name, "MILDLT") == 0; }

/// A new object of preconditioner code 1, 2, 3, 6, 8 or 9 with the mode's
/// parameters; NULL (after its message) for a kind this build lacks.
Precon* make_simple(int code, const VantPars* p) {
  switch (code) {
    case 1:
      return vant::precon_new_by_name("DIAG");
    case 2: {
      Precon* P = vant::precon_new_by_name("ILDLT_BK");
      if (P == nullptr) return nullptr;
      IldltBkParams bk = params::read<IldltBkParams>(*P);
      bk.drop_style = 0;
      bk.pivoting = static_cast<int>(p->pivot_2x2_strategy);
      bk.max_fill_strategy = 1;
      bk.precious = 2;
      bk.fill_factor = p->fill_factor;
      bk.drop_tol = p->drop_tol;
      bk.pivot_threshold = 1e-4;
      params::write(*P, bk);
      return P;
    }
    case 3:
      // Drop style 0, one fill cap from the average row length, no permutation.
      return vant::precon_ildltpm_create_param(0, 1, nullptr, p->drop_tol, p->fill_factor);
    case 6:
      return vant::precon_new_by_name("AUGBLOCK");
    case 8: {
      const double f = p->fill_factor;
      const int lfil = std::isfinite(f) ? static_cast<int>(std::max(std::min(f, 2147483647.0), -2147483647.0)) : 0;
      return vant::precon_ilut_create_param(lfil, p->drop_tol);
    }
    case 9:
      return vant::precon_iluc_create_param(0, 1, p->drop_tol, p->fill_factor, 1e-16);
    default:
      return nullptr;
  }
}

/// Code 6 first reports the split of the matrix into Hessian and Jacobian.
void analyse_constraints(const smat* A) {
  const int m = vant::smat_guess_constraint_size(A);
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg("Analyse the Hessian of the inital matrix (pos./neg. eigenvalues)");
  _vant_print_stat_msg(" ");
  smat *A11 = nullptr, *A12 = nullptr, *A21 = nullptr, *A22 = nullptr;
  vant::smat_fc_split(A, static_cast<int>(A->m) - m, &A11, &A12, &A21, &A22);
  SmatPtr b11(A11), b12(A12), b21(A21), b22(A22);
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg("Statistics of the Hessian  n = %d nnz = %d", static_cast<int>(A->m) - m,
                       A11 != nullptr ? A11->ia[A11->m] : 0);
  _vant_print_stat_msg("Statistics of the Jacobian m = %d nnz = %d", m, A12 != nullptr ? A12->ia[A12->m] : 0);
  _vant_print_stat_msg(" ");
}

/// ||v||_2 of real or complex values (the moduli of complex entries).
double norm2(const vec* v) { return vant::vec_euclid_norm(v); }

/// The stopping test of the mode on a true residual.
bool meets(int criterion, double eps, double rnorm, double bnorm, double r0norm) {
  const double slack = 10.0;  // rounding between the recurrences and the true residual
  switch (criterion) {
    case 0:
      return rnorm <= slack * eps * (bnorm > 0.0 ? bnorm : 1.0);
    case 1:
      return rnorm <= slack * eps;
    case 2:
      return rnorm <= slack * eps * r0norm;
    default:
      return false;
  }
}

IterativeResult run(IterativeState& state, VantPars* pars, int n, int is_complex, int matrix_type,
                    std::int32_t* ia, std::int32_t* ja, double* a, double* b, int phase, int solution_into_b,
                    double* x, VantInfo* info, int expected_neg) {
  IterativeResult res;
  if (phase == -1) {
    release_precon(state, -1);
    state.unusable = false;
    return res;
  }
  res.status = iterative_unusable;
  // A set-up phase that refuses its input leaves no usable preconditioner:
  // a later solve must not run with a stale one or with none.
  if (phase == 11 || phase == 12 || phase == 13 || phase == 22 || phase == 23) state.unusable = true;
  const bool sym = matrix_type != 11;
  if (matrix_type != 11 && matrix_type != -2 && matrix_type != 2 && matrix_type != 6) {
    say("\n IterativeVantScalar: Matrix type not supported by the iterative mode.");
    return res;
  }
  if (is_complex != (matrix_type == 6 ? 1 : 0)) {
    say("\n IterativeVantScalar: Complex flag does not match the matrix type.");
    return res;
  }
  if (!pattern_usable(n, ia, ja, sym) || a == nullptr || b == nullptr || x == nullptr) {
    say("\n IterativeVantScalar: Matrix not consistent!");
    return res;
  }
  const std::uint32_t un = static_cast<std::uint32_t>(n);
  const std::size_t values = static_cast<std::size_t>(un) * (is_complex ? 2 : 1);
  // One array for b and x is solved in place: the solver works in an x of
  // its own, started from zero (the array holds b, not a guess), and the
  // solution goes into the array as with solution_into_b.  The final
  // residual then reads the b the caller gave.  Arrays that share only
  // part of their values cannot be solved soundly.
  std::vector<double> own_x;
  if (phase == 13 || phase == 23 || phase == 33) {
    if (b == x) {
      own_x.assign(values, 0.0);
      x = own_x.data();
      solution_into_b = 1;
    } else if (velquor::overlap_of(b, x, static_cast<std::int64_t>(values)) == velquor::ArrayOverlap::partial) {
      say("\n IterativeVantScalar: b and x overlap in part.");
      return res;
    }
  }
  SmatPtr A(vant::smat_new_from(un, un, ia, ja, a, (sym ? 1 : 0) + (is_complex ? 2 : 0), 0));
  // The wrappers own no storage: only the records are released.
  struct Unwrap {
    smat* A;
    ~Unwrap() {
      A->ia = nullptr;
      A->ja = nullptr;
      A->a = nullptr;
    }
  } unwrap{A.get()};
  vec bv{un, b, 0, is_complex}, xv{un, x, 0, is_complex};
  VecPtr x_best(vant::vec_new_zero(un, is_complex));

  if (pars->verbosity > 0 && !vant::smat_is_consistent(A.get())) {
    say("\n IterativeVantScalar: Matrix not consistent!");
    return res;
  }
  if (pars->stop_criterion < 0 || pars->stop_criterion > 2) {
    say("\n IterativeVantScalar: Stopping criterion unknown.");
    return res;
  }
  if (pars->fill_max_mode != 0) {
    say("\n IterativeVantScalar: fill_max_mode unknown.");
    return res;
  }
  double memory = (static_cast<double>(n) + 3.0) * 32.0;

  // Preconditioner.
  if (phase == 11 || phase == 12 || phase == 13 || phase == 22 || phase == 23) {
    const int code = pars->precon_code;
    const bool update = phase == 22 || phase == 23;
    // Only MILDLT keeps its object through a release at phases 22 and 23;
    // any other object is gone after its release.
    Precon* held = nullptr;
    if (state.precon != nullptr) {
      const bool keeps = update && is_mildlt(state.precon);
      Precon* old = state.precon;
      state.precon = nullptr;
      guard_void([&] { vant::precon_free(old, phase); });
      if (keeps) held = old;
    }
    state.unusable = false;
    const auto fail_setup = [&](Precon* P) {
      if (P != nullptr) guard_void([&] { vant::precon_free(P, -1); });
      state.precon = nullptr;
      state.unusable = true;
      say("\n IterativeVantScalar: Preconditioner set-up failed.");
    };
    switch (code) {
      case 0:
        if (held != nullptr) guard_void([&] { vant::precon_free(held, -1); });
        break;
      case 1:
      case 2:
      case 3:
      case 6:
      case 8:
      case 9: {
        if (held != nullptr) guard_void([&] { vant::precon_free(held, -1); });
        if (code == 6) analyse_constraints(A.get());
        Precon* P = make_simple(code, pars);
        if (P == nullptr) {
          fail_setup(nullptr);
          return res;
        }
        state.precon = P;
        P->phase = phase;
        if (vant::precon_setup(P, A.get()) == 0) {
          fail_setup(P);
          return res;
        }
        if (code == 3) memory += vant::precon_ildltpm_get_mem(P);
        break;
      }
      case 5: {
        Precon* P = held;
        if (P == nullptr) {
          P = vant::precon_mildlt_create_param(1, 3, std::min(pars->max_levels, MILDLT_MAX_LEVELS),
                                               pars->min_level_size, 1, 0, pars->kappa, pars->fill_factor,
                                               pars->drop_tol, pars->schur_drop_tol, pars->pivot_eps,
                                               pars->pivot_2x2_param, nullptr,
                                               static_cast<unsigned>(pars->condest_strategy), 2, 1, is_complex);
        } else {
          MildltParams ml = params::read<MildltParams>(*P);
          ml.drop_tol = pars->drop_tol;
          ml.fill_factor = pars->fill_factor;
          ml.kappa = pars->kappa;
          ml.schur_drop_tol = pars->schur_drop_tol;
          params::write(*P, ml);
        }
        state.precon = P;
        P->phase = phase;
        if (vant::precon_setup(P, A.get()) == 0) {
          fail_setup(P);
          return res;
        }
        const MildltResults mr = params::read<MildltResults>(*P);
        int neg = mr.negative_eigenvalues;
        const double e = expected_neg;
        if (n > pars->min_level_size && 0.999 * e < neg && neg < 1.0005 * e) neg = expected_neg;
        res.pos = mr.positive_eigenvalues;
        res.neg = neg;
        res.perturbed = mr.perturbed_pivots;
        res.nnz = mr.factor_entries;
        const std::int64_t nnzA = A->ia[un];
        _vant_print_stat_msg(" ");
        _vant_print_stat_msg("Eigenvalue distribution: Dimension %d Neg. %d Comp. %d Returned %d", n, expected_neg,
                             mr.negative_eigenvalues, neg);
        _vant_print_stat_msg(" ");
        if (pars->verbosity > 0) {
          std::printf("   Fill: %7.2f Dim: %d Eig Neg. %d Comp. %d Returned %d \n",
                      100.0 * mr.factor_entries / static_cast<double>(nnzA > 0 ? nnzA : 1), n, expected_neg,
                      mr.negative_eigenvalues,
                      neg);
          std::fflush(stdout);
        }
        break;
      }
      case 11: {
        // A new object every time: MPS_DIAG keeps nothing across a release.
        if (held != nullptr) guard_void([&] { vant::precon_free(held, -1); });
        Precon* P = vant::precon_mps_diag_create();
        state.precon = P;
        if (update)
          for (int k : {0, 2, 3, 4}) P->dpar[k] = 0.0;
        P->phase = phase;
        if (vant::precon_setup(P, A.get()) == 0) {
          fail_setup(P);
          return res;
        }
        break;
      }
      default:
        if (held != nullptr) guard_void([&] { vant::precon_free(held, -1); });
        state.unusable = true;
        say("\n IterativeVantScalar: Preconditioner unfeasible for scalar iterative solver.");
        return res;
    }
  }

  if (phase != 13 && phase != 23 && phase != 33) {
    res.status = 0;
    info->memory_kb = memory / 1024.0;
    return res;
  }
  if (state.unusable) {
    say("\n IterativeVantScalar: No usable preconditioner for the solve.");
    return res;
  }

  // Solve.
  _vant_print_stat_msg("Inf norm of right hand side %e", vant::vec_inf_norm(&bv));
  _vant_print_stat_msg("MaxItersNoImprovement is %d", pars->max_iters_no_improvement);
  const double bnorm = norm2(&bv);
  double r0norm = 0.0;
  {
    VecPtr r0(vant::smat_calc_residual(nullptr, A.get(), &xv, &bv));
    r0norm = norm2(r0.get());
  }
  Solver run_info{};
  Precon* P = state.precon;
  int steps = -1, status = 0;
  const int code = pars->solver_code;
  const double dn = n;
  // A solver that refuses its parameters (its assertion text is on standard
  // error) leaves steps at -1.
  const auto solve = [&](auto body) { steps = guard(-1, body); };
  switch (code) {
    case 0:
      solve([&] {
        return vant::solve_pcg_param(A.get(), &xv, x_best.get(), &bv, P, pars->max_iters, pars->eps,
                                     pars->max_iters_no_improvement, pars->stop_criterion, &run_info);
      });
      memory += (dn + 6.0) * 32.0;
      break;
    case 1:
      pars->max_iters_no_improvement = 20000;
      solve([&] {
        return vant::solve_bicgstab_param(A.get(), &xv, x_best.get(), &bv, P, pars->max_iters, pars->eps, 20000,
                                          pars->stop_criterion, &run_info);
      });
      memory += 72.0 * dn + 344.0;
      break;
    case 2:
    case 3: {
      // The restarted methods through their row of the method table.
      SolverPtr s(vant::solver_new(code == 2 ? "GMRES" : "GMRESDR"));
      const double m = pars->restart;
      memory += ((m + 1.0) * (dn + 3.0) + m * (m + 1.0) + 5.0 * dn + 29.0) * 8.0;
      if (s != nullptr && s->solve != nullptr)
        steps = s->solve(A.get(), &xv, &bv, P, pars->max_iters, &run_info, pars->eps);
      vant::vec_copy(x_best.get(), &xv);
      break;
    }
    case 4:
      solve([&] {
        return vant::solve_qmr_param(A.get(), &xv, x_best.get(), &bv, P, pars->max_iters, pars->eps,
                                     pars->max_iters_no_improvement, pars->stop_criterion, &run_info);
      });
      memory += 112.0 * dn + 512.0;
      break;
    case 5:
      solve([&] {
        return vant::solve_sqmr_param(A.get(), &xv, x_best.get(), &bv, P, pars->max_iters, pars->eps,
                                      pars->max_iters_no_improvement, &status, pars->stop_criterion, &run_info);
      });
      memory += 64.0 * dn + 368.0;
      break;
    default:
      say("\n IterativeVantScalar: Solver type unfeasible for scalar iterative solver.");
      return res;
  }
  if (steps < 0 || run_info.status == VANT_SOLVER_REFUSED) {
    say("\n IterativeVantScalar: The solver refused the system.");
    return res;
  }
  if (code != 5) status = run_info.status == VANT_SOLVER_CONVERGED ? 0 : iterative_not_converged;
  res.iterations = steps;
  if (pars->verbosity > 0) {
    std::printf("\n IterativeVantScalar: status %d.\n", status);
    std::fflush(stdout);
  }

  if (pars->verbosity > 0) {
    VecPtr r(vant::smat_calc_residual(nullptr, A.get(), x_best.get(), &bv));
    vant::vec_copy(&xv, x_best.get());
    const double rn = norm2(r.get());
    const double rel = bnorm > 0.0 ? rn / bnorm : rn;
    _vant_print_stat_msg(" ");
    _vant_print_stat_msg("Residual against original matrix:  %e", rel);
    _vant_print_stat_msg(" ");
    res.residual = rel;
    info->rel_residual = rel;
  }
  // A solve reported as converged must have a solution that meets the
  // tolerance by its true residual, and whose every value is finite: an
  // unknown that no stored entry reaches (an empty column) leaves the
  // residual alone whatever its value, NaN included.
  if (status == 0) {
    VecPtr r(vant::smat_calc_residual(nullptr, A.get(), &xv, &bv));
    if (!meets(pars->stop_criterion, pars->eps, norm2(r.get()), bnorm, r0norm)) {
      _vant_print_stat_msg("True residual %e misses the tolerance: not converged.", norm2(r.get()));
      status = code == 5 ? VANT_SOLVER_MAXITER : iterative_not_converged;
    } else if (!std::all_of(x, x + values, [](double v) { return std::isfinite(v); })) {
      _vant_print_stat_msg("The solution holds a value that is not finite: not converged.");
      status = code == 5 ? VANT_SOLVER_MAXITER : iterative_not_converged;
    }
  }
  info->memory_kb = memory / 1024.0;
  if (pars->verbosity > 0) {
    info->iterations = steps;
    info->cleared1 = 0.0;
    info->cleared2 = 0;
    if (pars->precon_code == 3 && state.precon != nullptr)
      info->factor_nnz = params::read<IldltPmResults>(*state.precon).nnz_L;
  }
  if (solution_into_b == 1) std::memcpy(b, x, sizeof(double) * values);
  res.status = status;
  return res;
}

}  // namespace

Precon* iterative_precon() {
  const std::lock_guard<std::mutex> lock(exported_mutex);
  return exported_state.precon;
}

void release_iterative_state(IterativeState& state) noexcept {
  release_precon(state, -1);
  state.unusable = false;
}

int InitVantPars(int flag, VantPars* pars) {
  VANT_REQUIRE(pars != nullptr, "pars != ((void *)0)");
  const int strategy = pars->condest_strategy;
  pars->solver_code = 5;
  pars->max_iters = 190;
  pars->max_iters_no_improvement = 25;
  pars->restart = 100;
  pars->eps = flag ? 1e-11 : 1e-6;
  pars->stop_criterion = 0;
  pars->extra_option = 0;
  pars->scaling = 0;
  pars->precon_code = flag ? 4 : 5;
  pars->drop_tol = flag ? 0.0 : 0.01;
  pars->condest_strategy = flag ? strategy : 3;
  pars->pivot_2x2_strategy = 1.0;
  pars->kappa = 50.0;
  pars->max_levels = 10;
  pars->min_level_size = 5000;
  pars->fill_factor = 4.0;
  pars->schur_drop_tol = flag ? 0.0 : 0.01;
  pars->pivot_eps = 1e-8;
  pars->pivot_2x2_param = 0.616;
  pars->fill_max_mode = 0;
  pars->verbosity = 2;
  pars->perm = nullptr;
  pars->owned_data = nullptr;
  return 1;
}

int SetVantPars(VantPars* pars, int solver_code, int max_iters, int max_iters_no_improvement, int restart,
                int stop_criterion, double eps, double drop_tol, int extra_option, int scaling, int precon_code,
                int fill_factor, int fill_max_mode, int verbosity) {
  VANT_REQUIRE(pars != nullptr, "pars != ((void *)0)");
  pars->solver_code = solver_code;
  pars->max_iters = max_iters;
  pars->max_iters_no_improvement = max_iters_no_improvement;
  pars->restart = restart;
  pars->stop_criterion = stop_criterion;
  pars->eps = eps;
  pars->drop_tol = drop_tol;
  pars->extra_option = extra_option;
  pars->scaling = scaling;
  pars->precon_code = precon_code;
  pars->fill_factor = fill_factor;
  pars->fill_max_mode = fill_max_mode;
  pars->verbosity = verbosity;
  return 1;
}

int FreeVantPars(VantPars* pars) {
  VANT_REQUIRE(pars != nullptr, "pars != ((void *)0)");
  vant::perm_free(pars->perm);
  std::free(pars->owned_data);
  pars->perm = nullptr;
  pars->owned_data = nullptr;
  return 1;
}

IterativeResult iterative_vant_scalar(IterativeState& state, VantPars* pars, int n, int is_complex,
                                      int matrix_type, std::int32_t* ia, std::int32_t* ja, double* a, double* b,
                                      int phase, int solution_into_b, double* x, VantInfo* info, int expected_neg) {
  IterativeResult out;
  out.status = iterative_unusable;
  if (pars == nullptr || info == nullptr) return out;
  // The call's log level holds in this thread only.
  const ScopedLogLevel level(pars->verbosity > 0 ? 2 : 0);
  bool failed = true;
  IterativeResult r = guard(out, [&] {
    IterativeResult done = run(state, pars, n, is_complex, matrix_type, ia, ja, a, b, phase, solution_into_b, x,
                               info, expected_neg);
    failed = false;
    return done;
  });
  // A set-up that broke off leaves no half-built preconditioner behind.
  if (failed && phase != 33 && phase != -1) {
    release_precon(state, -1);
    state.unusable = true;
  }
  return r;
}

int IterativeVantScalar(int, VantPars* pars, int n, int is_complex, int matrix_type, std::int32_t* ia,
                        std::int32_t* ja, double* a, double* b, int phase, int solution_into_b, double* x,
                        VantInfo* info, const int* expected_neg, int* pos_out, int* neg_out, int* perturbed_out,
                        int* nnz_out, double* residual_out, int* iterations_out) {
  const int e = expected_neg != nullptr ? *expected_neg : 0;
  const std::lock_guard<std::mutex> lock(exported_mutex);
  IterativeResult r;
  if (phase == -1) {
    r = vant::iterative_vant_scalar(exported_state, pars, n, is_complex, matrix_type, nullptr, nullptr, nullptr,
                                    nullptr, phase, 0, nullptr, info, e);
  } else {
    // Shifted to 0-based for the call, and back whatever happens; a column
    // index outside 1..n (INT_MIN included) is refused before any shift.
    bool shifted = false;
    std::int64_t nnz = 0;
    if (n >= 1 && ia != nullptr && ja != nullptr && ia[0] == 1) {
      nnz = static_cast<std::int64_t>(ia[n]) - 1;
      bool ok = nnz >= 0;
      for (int i = 0; ok && i < n; ++i) ok = ia[i + 1] >= ia[i];
      for (std::int64_t k = 0; ok && k < nnz; ++k) ok = ja[k] >= 1 && ja[k] <= n;
      if (ok) {
        for (std::int64_t k = 0; k < nnz; ++k) --ja[k];
        for (int i = 0; i <= n; ++i) --ia[i];
        shifted = true;
      }
    }
    struct Back {
      bool on;
      int n;
      std::int64_t nnz;
      std::int32_t* ia;
      std::int32_t* ja;
      ~Back() {
        if (!on) return;
        for (int i = 0; i <= n; ++i) ++ia[i];
        for (std::int64_t k = 0; k < nnz; ++k) ++ja[k];
      }
    } back{shifted, n, nnz, ia, ja};
    if (!shifted) {
      say("\n IterativeVantScalar: Matrix not consistent!");
      return iterative_unusable;
    }
    r = vant::iterative_vant_scalar(exported_state, pars, n, is_complex, matrix_type, ia, ja, a, b, phase,
                                    solution_into_b, x, info, e);
  }
  if (r.pos && pos_out != nullptr) *pos_out = *r.pos;
  if (r.neg && neg_out != nullptr) *neg_out = *r.neg;
  if (r.perturbed && perturbed_out != nullptr) *perturbed_out = *r.perturbed;
  if (r.nnz && nnz_out != nullptr) *nnz_out = *r.nnz;
  if (r.residual && residual_out != nullptr) *residual_out = *r.residual;
  if (r.iterations && iterations_out != nullptr) *iterations_out = *r.iterations;
  return r.status;
}

}  // namespace velquor::vant
