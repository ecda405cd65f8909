// Internal declarations of the preconditioner framework and the iterative
// methods (see velquor_vant.h for their contracts).  These throw on failure;
// exports_krylov.cpp holds the exported adapters, which are also the
// functions that the class records and the method table point to.
#pragma once

#include <cstdlib>

#include "VANT/corelib/vant.hpp"

namespace velquor::vant {

// ------------------------------------------------------------ preconditioners

Precon* precon_new_by_name(const char* name);
vec* precon_solve(vec* out, Precon* P, vec* in);
vec* precon_solve_trans(vec* out, Precon* P, vec* in);
int precon_setup(Precon* P, smat* A);
void precon_free(Precon* P, int phase);
/// A new object: a copy of the class record.
Precon* precon_from_class(const Precon& cls);

/// A new object of the class with a cleared scaling record of type Record
/// whose scaling is switched on (the ILU kinds and MPS_DIAG).
template <class Record>
Precon* precon_from_class_with_scaling(const Precon& cls) {
  Precon* P = precon_from_class(cls);
  auto* s = static_cast<Record*>(std::calloc(1, sizeof(Record)));
  if (s == nullptr) {
    std::free(P);
    report_memory_failure("ERROR during cleared memory allocation!");
    throw MemoryError();
  }
  s->use_scaling = 1;
  P->scaling_record = s;
  return P;
}

Precon* precon_dummy_create();
vec* precon_dummy(vec* out, Precon* P, vec* in);
void precon_dummy_free(Precon* P, int phase);
Precon* precon_diag_create();
int precon_diag_setup(Precon* P, smat* A);
vec* precon_diag(vec* out, Precon* P, vec* in);
void precon_diag_free(Precon* P, int phase);

// -------------------------------------------------------------------- solvers

Solver* solver_new(const char* name);
int solver_set_method_by_name(Solver* solver, const char* name);
void solver_set_maxiter(Solver* solver, int n);
double solver_set_epsilon(Solver* solver, double eps);
void solver_set_precon(Solver* solver, Precon* P);
void solver_set_param(Solver* solver, void* p);
vec* solver_set_residual_history(Solver* solver);
int solver_solve(Solver* solver, smat* A, vec* x, vec* b);
void solver_free(Solver* solver);

int solve_bicgstab(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps);
int solve_bicgstab_param(smat* A, vec* x, vec* x_best, vec* b, Precon* P, int maxiter, double eps,
                         int max_no_improvement, int stop_criterion, Solver* info);
int solve_sqmr(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps);
int solve_sqmr_param(smat* A, vec* x, vec* x_best, vec* b, Precon* P, int maxiter, double eps,
                     int max_no_improvement, int* status, int stop_criterion, Solver* info);
int solve_sqmr_right_param(smat* A, vec* x, vec* x_best, vec* b, Precon* P, int maxiter, double eps,
                           int max_no_improvement, int stop_criterion, Solver* info);
int solve_sqmr_lo_param(linop* Op, vec* x, vec* unused_vec, vec* b, Precon* P, int maxiter, double eps,
                        int unused_int, int stop_criterion, Solver* info);
int solve_sqmr_param_kaste(smat* A, vec* x, vec* x_best, vec* b, Precon* P, int maxiter, double eps,
                           int max_no_improvement, int* status, int stop_criterion, Solver* info);
int vec_save_debug(const vec* v, int is_complex, const char* path);
int solve_pcg(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps);
int solve_pcg_param(smat* A, vec* x, vec* x_best, vec* b, Precon* P, int maxiter, double eps,
                    int max_no_improvement, int stop_criterion, Solver* info);
int solve_pcg2(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps);
int solve_qmr(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps);
int solve_qmr_param(smat* A, vec* x, vec* x_best, vec* b, Precon* P, int maxiter, double eps,
                    int max_no_improvement, int stop_criterion, Solver* info);
int solve_qmrpack(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps);
void gs_iter(const smat* A, vec* x, const vec* b);
void gs_iter_from_to(const smat* A, vec* x, const vec* b, int from, int to);
void sgs_iter(const smat* A, vec* x, const vec* b);
int solve_gs(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps);
int solve_symmlq_shift(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps, double shift);
int solve_symmlq(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps);
int solve_minres(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps);

// ------------------------------------------------------------ optimizer hook

void SetIpoptCallbackFunction(ipopt_callback_fn f);
/// The installed callback, or NULL.
ipopt_callback_fn ipopt_callback();

// --------------------------------------------------- shared pieces of a run

namespace krylov {

/// The preconditioner's name for the start lines ("none" without one).
inline const char* precon_name(const Precon* P) { return P != nullptr ? P->name : "none"; }

/// The criterion's name for the debug line ("none" for a code that never
/// converges by the test).
const char* criterion_name(int code);

/// The stopping test: 0 eps > relres, 1 eps > ||r||, 2 eps ||r0|| > ||r||;
/// any other code never holds.  A NaN never meets it.
inline bool criterion_met(int code, double eps, double rnorm, double relres, double r0norm) {
  switch (code) {
    case 0:
      return eps > relres;
    case 1:
      return eps > rnorm;
    case 2:
      return eps * r0norm > rnorm;
    default:
      return false;
  }
}

/// Marks a run as started: the status reads "refused" until the run ends.
inline void begin(Solver* info) {
  if (info != nullptr) info->status = VANT_SOLVER_REFUSED;
}

/// Entry step-1 of the residual history (when the solver keeps one).
inline void record(Solver* info, int step, double relres) {
  if (info == nullptr || info->residual_history == nullptr) return;
  vec* h = info->residual_history;
  if (h->is_complex != 0 || step < 1 || static_cast<std::uint32_t>(step) > h->n) return;
  h->v[step - 1] = relres;
}

inline void finish(Solver* info, double relres, int steps, int status) {
  if (info == nullptr) return;
  info->rel_residual = relres;
  info->iterations = steps;
  info->status = status;
}

/// A, x and b present and of matching sizes; real_only: all real.
void require_system(const smat* A, const vec* x, const vec* b, bool real_only);

}  // namespace krylov

}  // namespace velquor::vant
