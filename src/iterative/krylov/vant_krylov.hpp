// Internal declarations of the preconditioner framework and the iterative
// methods (see velquor_vant.h for their contracts).  These throw on failure;
// exports_krylov.cpp holds the exported adapters, which are also the
// functions that the class records and the method table point to.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "iterative/vant.hpp"
#include "iterative/sparse/vant_checked.hpp"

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

/// The preconditioner's name for the start lines; a run without one names
/// it "(null)", as formatting its absent name always printed.
inline const char* precon_name(const Precon* P) { return P != nullptr ? P->name : "(null)"; }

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

/// The value of a run's measure that the criterion compares with the
/// tolerance: 0 relres, 1 ||r||, 2 ||r|| / ||r0||.
inline double measured(int code, double rnorm, double relres, double r0norm) {
  switch (code) {
    case 0:
      return relres;
    case 1:
      return rnorm;
    case 2:
      return r0norm > 0.0 ? rnorm / r0norm : HUGE_VAL;
    default:
      return HUGE_VAL;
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

/// The residual a run reports at its end (Solver.rel_residual and its last
/// line): its own measure when it converged, which the true residual has
/// confirmed; otherwise the true residual b - A x of the x it returns,
/// relative to ||b|| (||b|| = 0 counts as 1), or its norm for a method whose
/// measure is absolute.  A recurrence, an estimate or a preconditioned
/// residual may be far below the residual of x after a failed run.
double reported_residual(const smat* A, const vec* x, const vec* b, int status, double measure,
                         bool relative = true);
double reported_residual(linop* op, const vec* x, const vec* b, int status, double measure);

/// A, x and b present and of matching sizes; real_only: all real.
void require_system(const smat* A, const vec* x, const vec* b, bool real_only);

/// Holds a copy of x as the caller gave it and puts it back when the run is
/// refused after it began (a preconditioner that cannot be applied in the
/// middle of a run, or at its first step after x was cleared): a refused
/// run leaves x as it was.
class KeepStartOnRefusal {
 public:
  explicit KeepStartOnRefusal(vec* x)
      : x_(x), start_(vant::vec_copy(nullptr, x)), pending_(std::uncaught_exceptions()) {}
  ~KeepStartOnRefusal() {
    if (std::uncaught_exceptions() > pending_ && x_->n > 0)
      std::memcpy(x_->v, start_->v, sizeof(double) * x_->n * (x_->is_complex ? 2u : 1u));
  }
  KeepStartOnRefusal(const KeepStartOnRefusal&) = delete;
  KeepStartOnRefusal& operator=(const KeepStartOnRefusal&) = delete;

 private:
  vec* x_;
  VecPtr start_;
  int pending_;
};

/// Refuses (the assertion text on standard error, status refused) what no
/// run can mean: a tolerance that is NaN, infinite or negative, a negative
/// step limit or a negative stagnation limit.
void require_parameters(const char* function, double eps, int maxiter, int max_no_improvement = 0);

/// A residual measure that is NaN or infinite: the run cannot go on.
inline bool not_finite(double v) { return !std::isfinite(v); }

/// The true residual behind a stop.  A method stops when its own measure
/// (a recurrence, an estimate, a preconditioned norm) meets the tolerance;
/// confirm() then applies the stopping criterion to b - A x.  When the true
/// residual misses it, the tolerance that the method's measure has to meet
/// shrinks by the factor the true residual is off, and the method goes on
/// (or, when it cannot, reports that it did not converge).  So a run never
/// reports convergence for an x whose residual misses the criterion.
class TrueResidual {
 public:
  /// A (or the operator op) and b of the run, x0 its starting vector.
  TrueResidual(smat* A, vec* b, int criterion, double eps, const vec* x0);
  TrueResidual(linop* op, vec* b, int criterion, double eps, const vec* x0);
  /// With the norm of the starting residual given instead of x0.
  TrueResidual(smat* A, vec* b, int criterion, double eps, double r0norm);
  TrueResidual(const TrueResidual&) = delete;
  TrueResidual& operator=(const TrueResidual&) = delete;

  /// The tolerance the method's own measure has to meet now.
  double tolerance() const { return tol_; }
  /// True when x meets the criterion by its true residual; otherwise the
  /// tolerance shrinks (measured: the method's value that met it).
  bool confirm(vec* x, double measured);
  /// The same with the true residual r = b - A x already at hand.
  bool confirm_residual(const vec* r, double measured);
  /// True when x meets the criterion by its true residual; the tolerance
  /// stays as it is (the final judgement of a run).
  bool holds(vec* x);
  /// ||b - A x|| / ||b|| (||b|| = 0 counts as 1) of the last confirmation
  /// or judgement.
  double relres() const { return rn_ / nb_; }

 private:
  bool met() const;
  smat* A_ = nullptr;
  linop* op_ = nullptr;
  vec* b_;
  int criterion_;
  double eps_, tol_, nb_, r0_, rn_ = 0.0;
  VecPtr r_;
};

}  // namespace krylov

/// What SYMMLQ and MINRES share: the stop reasons -1 to 8 of their message
/// tables, and one more for a quantity that turned NaN or infinite.
namespace lanczos {

/// Stop reason of a NaN or infinite quantity; reported with the text of
/// reason 4 (the condition limit) and as a breakdown.
inline constexpr int not_finite_stop = 9;
/// Solver.status of a stop reason.
int status_of(int istop);
/// Row of the message tables for a stop reason.
int message_index(int istop);
/// Solver.status of a stop that claimed convergence for an x whose true
/// residual misses the tolerance.
int unconfirmed_status(int istop, int itn, int maxiter);
/// The check before iterating that M and A - shift I act symmetrically on
/// the start vectors (y = M^-1 b): 7 when M does not, 6 when A does not,
/// not_finite_stop when the products are not finite, else 0.
int symmetry_stop(smat* A, Precon* P, vec* b, vec* y, double shift, double meps);

}  // namespace lanczos

}  // namespace velquor::vant
