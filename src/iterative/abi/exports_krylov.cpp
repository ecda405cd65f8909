// Exported C functions of the preconditioner framework, the solver object,
// the iterative methods and the optimizer hook: each runs its core function
// and turns a failure into the function's failure value (NULL, 0 or -1; see
// velquor_vant.h).  These adapters are also what the class records and the
// method table point to, so a C caller may call the slots directly.
#include "iterative/krylov/vant_krylov.hpp"
#include "common/export.hpp"
#include "iterative/sparse/vant_checked.hpp"
#include "velquor_vant.h"

extern "C" {

// preconditioner object and the DUMMY and DIAG kinds
VANT_ADAPT(Precon *, precon_new_by_name, nullptr, (const char *name), (name))
VANT_ADAPT(vec *, precon_solve, nullptr, (vec *out, Precon *P, vec *in), (out, P, in))
VANT_ADAPT(vec *, precon_solve_trans, nullptr, (vec *out, Precon *P, vec *in), (out, P, in))
VANT_ADAPT(int, precon_setup, 0, (Precon *P, smat *A), (P, A))
VANT_ADAPT_VOID(precon_free, (Precon *P, int phase), (P, phase))
VANT_ADAPT(Precon *, precon_dummy_create, nullptr, (void), ())
VANT_ADAPT(vec *, precon_dummy, nullptr, (vec *out, Precon *P, vec *in), (out, P, in))
VANT_ADAPT_VOID(precon_dummy_free, (Precon *P, int phase), (P, phase))
VANT_ADAPT(Precon *, precon_diag_create, nullptr, (void), ())
VANT_ADAPT_SETUP(Precon, precon_diag_setup)
VANT_ADAPT(vec *, precon_diag, nullptr, (vec *out, Precon *P, vec *in), (out, P, in))
VANT_ADAPT_VOID(precon_diag_free, (Precon *P, int phase), (P, phase))

// solver object
VANT_ADAPT(Solver *, solver_new, nullptr, (const char *name), (name))
VANT_ADAPT(int, solver_set_method_by_name, 0, (Solver *solver, const char *name), (solver, name))
VANT_ADAPT_VOID(solver_set_maxiter, (Solver *solver, int n), (solver, n))
VANT_ADAPT(double, solver_set_epsilon, eps, (Solver *solver, double eps), (solver, eps))
VANT_ADAPT_VOID(solver_set_precon, (Solver *solver, Precon *P), (solver, P))
VANT_ADAPT_VOID(solver_set_param, (Solver *solver, void *p), (solver, p))
VANT_ADAPT(vec *, solver_set_residual_history, nullptr, (Solver *solver), (solver))
VANT_ADAPT(int, solver_solve, -1, (Solver *solver, smat *A, vec *x, vec *b), (solver, A, x, b))
VANT_ADAPT_VOID(solver_free, (Solver *solver), (solver))

// methods
#define VANT_TABLE_FORM(name)                                                                          \
  VANT_ADAPT(int, name, -1, (smat * A, vec * x, vec * b, Precon * P, int maxiter, Solver * info, double eps), \
             (A, x, b, P, maxiter, info, eps))
VANT_TABLE_FORM(solve_bicgstab)
VANT_TABLE_FORM(solve_sqmr)
VANT_TABLE_FORM(solve_pcg)
VANT_TABLE_FORM(solve_pcg2)
VANT_TABLE_FORM(solve_qmr)
VANT_TABLE_FORM(solve_qmrpack)
VANT_TABLE_FORM(solve_gs)
VANT_TABLE_FORM(solve_symmlq)
VANT_TABLE_FORM(solve_minres)
#undef VANT_TABLE_FORM
VANT_ADAPT(int, solve_symmlq_shift, -1,
           (smat * A, vec *x, vec *b, Precon *P, int maxiter, Solver *info, double eps, double shift),
           (A, x, b, P, maxiter, info, eps, shift))

VANT_ADAPT(int, solve_bicgstab_param, -1,
           (smat * A, vec *x, vec *x_best, vec *b, Precon *P, int maxiter, double eps, int max_no_improvement,
            int stop_criterion, Solver *info),
           (A, x, x_best, b, P, maxiter, eps, max_no_improvement, stop_criterion, info))
VANT_ADAPT(int, solve_sqmr_param, -1,
           (smat * A, vec *x, vec *x_best, vec *b, Precon *P, int maxiter, double eps, int max_no_improvement,
            int *status, int stop_criterion, Solver *info),
           (A, x, x_best, b, P, maxiter, eps, max_no_improvement, status, stop_criterion, info))
VANT_ADAPT(int, solve_sqmr_right_param, -1,
           (smat * A, vec *x, vec *x_best, vec *b, Precon *P, int maxiter, double eps, int max_no_improvement,
            int stop_criterion, Solver *info),
           (A, x, x_best, b, P, maxiter, eps, max_no_improvement, stop_criterion, info))
VANT_ADAPT(int, solve_sqmr_lo_param, -1,
           (linop * Op, vec *x, vec *unused_vec, vec *b, Precon *P, int maxiter, double eps, int unused_int,
            int stop_criterion, Solver *info),
           (Op, x, unused_vec, b, P, maxiter, eps, unused_int, stop_criterion, info))
VANT_ADAPT(int, solve_sqmr_param_kaste, -1,
           (smat * A, vec *x, vec *x_best, vec *b, Precon *P, int maxiter, double eps, int max_no_improvement,
            int *status, int stop_criterion, Solver *info),
           (A, x, x_best, b, P, maxiter, eps, max_no_improvement, status, stop_criterion, info))
VANT_ADAPT(int, vec_save_debug, 0, (const vec *v, int is_complex, const char *path), (v, is_complex, path))
VANT_ADAPT(int, solve_pcg_param, -1,
           (smat * A, vec *x, vec *x_best, vec *b, Precon *P, int maxiter, double eps, int max_no_improvement,
            int stop_criterion, Solver *info),
           (A, x, x_best, b, P, maxiter, eps, max_no_improvement, stop_criterion, info))
VANT_ADAPT(int, solve_qmr_param, -1,
           (smat * A, vec *x, vec *x_best, vec *b, Precon *P, int maxiter, double eps, int max_no_improvement,
            int stop_criterion, Solver *info),
           (A, x, x_best, b, P, maxiter, eps, max_no_improvement, stop_criterion, info))
VANT_ADAPT_VOID(gs_iter, (const smat *A, vec *x, const vec *b), (A, x, b))
VANT_ADAPT_VOID(gs_iter_from_to, (const smat *A, vec *x, const vec *b, int from, int to), (A, x, b, from, to))
VANT_ADAPT_VOID(sgs_iter, (const smat *A, vec *x, const vec *b), (A, x, b))

// optimizer hook
VELQUOR_EXPORT void SetIpoptCallbackFunction(ipopt_callback_fn f) { velquor::vant::SetIpoptCallbackFunction(f); }

// Lets the optimizer ask whether a callback is registered before it relies on ipopt_terminate_.
// The trailing underscore and the argument passed by address follow the usual Fortran calling
// convention, so the symbol can be called from Fortran code without a wrapper. The name is part of
// the binary interface and must stay exactly as it is.
VELQUOR_EXPORT int ipopt_test_function_(int *flag) {
  // The flag becomes 1 while a callback is set and 0 otherwise, so passing a null function to
  // SetIpoptCallbackFunction should bring it back to 0. A null flag is skipped and the call still
  // succeeds.
  if (flag != nullptr) *flag = velquor::vant::ipopt_callback() != nullptr ? 1 : 0;
  // This 1 is constant and says nothing about the callback; the answer is only in the flag.
  return 1;
}

// Asks the registered callback whether the iteration should end, handing it the current vectors,
// step number and norms. There are two separate outputs: result carries the callback's answer, and
// the return value tells whether a callback was asked at all. Scalars arrive by address, as
// Fortran passes them, and are read here before the call.
VELQUOR_EXPORT int ipopt_terminate_(int *n, double *x, double *r, int *step, double *norm_b, double *norm_r,
                                    int *result) {
  // The pointer is read once into a local, so the null test and the call below use the same
  // function even if another one is registered in between.
  const ipopt_callback_fn f = velquor::vant::ipopt_callback();
  // Just the four scalar pointers are tested, because they are dereferenced below. The vectors x
  // and r are handed on as they are, so a callback must be ready for null there. One missing
  // scalar is treated like a missing callback.
  if (f == nullptr || n == nullptr || step == nullptr || norm_b == nullptr || norm_r == nullptr) {
    // Without a callback nothing asks to stop.
    if (result != nullptr) *result = 0;
    // Zero means that no callback ran. The result is set to 0 as well, so a caller that looks only
    // at the result simply carries on.
    return 0;
  }
  // The callback receives the size, step and norms as values read at this moment, but x and r as
  // the caller's own non-const arrays, so anything it writes there changes the caller's data.
  const int answer = f(*n, x, r, *step, *norm_b, *norm_r);
  // The answer is stored unchanged, not reduced to 0 or 1: a callback returning 7 gives a result
  // of 7. With a null result the callback still runs, but its answer is lost.
  if (result != nullptr) *result = answer;
  // One means that the callback was asked, not that it wants to stop. If it answers 0, the caller
  // sees a result of 0 with a return of 1; without a callback it sees 0 and 0.
  return 1;
}

}  // extern "C"
