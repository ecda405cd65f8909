// The solver object: a method chosen by name from the `methods` table, bound
// to a preconditioner, a tolerance and a step limit, with the results of its
// last run and an optional residual history.  Also the pieces every method
// shares (criterion names, the argument check).
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "iterative/krylov/krylov_vec.hpp"
#include "iterative/krylov/vant_krylov.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

// Settings gathered in a solver record by solver_new and the setters are handed by solver_solve to
// the method function stored in that record, which gets the record itself as its place for
// results. The krylov helpers work inside a method's run: argument checks at the start,
// TrueResidual whenever the method's own measure claims convergence, and reported_residual for the
// final figure. TrueResidual carries its tolerance from one confirmation to the next, so a failed
// claim tightens the later ones. The residual history belongs to the solver, which sizes it before
// a run and trims it afterwards.
#define VANT_SOURCE "src/iterative/krylov/solvers.cpp"

namespace velquor::vant {

namespace {

void require_solver(const Solver* s) { VANT_REQUIRE(s != nullptr, "solver != ((void *)0)"); }

}  // namespace

namespace krylov {

const char* criterion_name(int code) { return code >= 0 && code < 3 ? ::vant_sc_names[code] : "none"; }

// The null checks must come first, because the size and kind checks read through all three
// pointers.
void require_system(const smat* A, const vec* x, const vec* b, bool real_only) {
  VANT_REQUIRE(A != nullptr, "A");
  VANT_REQUIRE(x != nullptr, "x");
  VANT_REQUIRE(b != nullptr, "b");
  VANT_REQUIRE(A->m == x->n, "A->m == x->n");
  VANT_REQUIRE(A->m == b->n, "A->m == b->n");
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  if (real_only)
    VANT_REQUIRE(A->is_complex == 0 && x->is_complex == 0 && b->is_complex == 0, "real A, x and b");
  else
    VANT_REQUIRE(x->is_complex == A->is_complex && b->is_complex == A->is_complex,
                 "x and b of the matrix's kind");
}

void require_parameters(const char* function, double eps, int maxiter, int max_no_improvement) {
  // Written as a negated comparison so that NaN, for which every comparison is false, is refused
  // too; infinity needs the second test.
  if (!(eps >= 0.0) || !std::isfinite(eps)) precondition_failed(function, "eps >= 0 and finite");
  if (maxiter < 0) precondition_failed(function, "maxiter >= 0");
  if (max_no_improvement < 0) precondition_failed(function, "max_no_improvement >= 0");
}

double reported_residual(const smat* A, const vec* x, const vec* b, int status, double measure, bool relative) {
  if (status == VANT_SOLVER_CONVERGED) return measure;
  VecPtr r(vant::smat_calc_residual(nullptr, A, x, b));
  const double rn = norm(r.get()), nb = norm(b);
  return relative && nb > 0.0 ? rn / nb : rn;
}

double reported_residual(linop* op, const vec* x, const vec* b, int status, double measure) {
  if (status == VANT_SOLVER_CONVERGED) return measure;
  VecPtr r(vant::linop_calc_residual(nullptr, op, const_cast<vec*>(x), const_cast<vec*>(b)));
  const double rn = norm(r.get()), nb = norm(b);
  return nb > 0.0 ? rn / nb : rn;
}

// The residual vector made here is reused as work space by confirm() and holds(). A zero ||b|| is
// replaced by 1 so that relres() can divide by it.
TrueResidual::TrueResidual(smat* A, vec* b, int criterion, double eps, const vec* x0)
    : A_(A), b_(b), criterion_(criterion), eps_(eps), tol_(eps) {
  r_.reset(vant::smat_calc_residual(nullptr, A, x0, b));
  nb_ = norm(b);
  if (nb_ == 0.0) nb_ = 1.0;
  r0_ = norm(r_.get());
}

TrueResidual::TrueResidual(linop* op, vec* b, int criterion, double eps, const vec* x0)
    : op_(op), b_(b), criterion_(criterion), eps_(eps), tol_(eps) {
  r_.reset(vant::linop_calc_residual(nullptr, op, const_cast<vec*>(x0), b));
  nb_ = norm(b);
  if (nb_ == 0.0) nb_ = 1.0;
  r0_ = norm(r_.get());
}

// Here r_ is only work space shaped like b, and relres() reads 0 until a confirmation or judgement
// sets rn_.
TrueResidual::TrueResidual(smat* A, vec* b, int criterion, double eps, double r0norm)
    : A_(A), b_(b), criterion_(criterion), eps_(eps), tol_(eps), r0_(r0norm) {
  r_.reset(like(b));
  nb_ = norm(b);
  if (nb_ == 0.0) nb_ = 1.0;
}

bool TrueResidual::confirm(vec* x, double measured) {
  if (A_ != nullptr)
    vant::smat_calc_residual(r_.get(), A_, x, b_);
  else
    vant::linop_calc_residual(r_.get(), op_, x, b_);
  return confirm_residual(r_.get(), measured);
}

// criterion_met compares strictly, so a zero residual would fail it when eps is 0, or when r0_ is
// 0 under criterion 2; the first clause accepts those cases.
bool TrueResidual::met() const {
  // An exact solution meets every criterion that can be met.
  return (rn_ == 0.0 && criterion_ >= 0 && criterion_ <= 2) || criterion_met(criterion_, eps_, rn_, rn_ / nb_, r0_);
}

bool TrueResidual::holds(vec* x) {
  if (A_ != nullptr)
    vant::smat_calc_residual(r_.get(), A_, x, b_);
  else
    vant::linop_calc_residual(r_.get(), op_, x, b_);
  rn_ = norm(r_.get());
  return met();
}

bool TrueResidual::confirm_residual(const vec* r, double measured) {
  rn_ = norm(r);
  if (met()) return true;
  // How far the true residual is from the criterion's bound.
  double wanted = 0.0;
  // Each criterion is restated as a bound on ||r|| itself, so it can be divided by rn_; an unknown
  // code leaves the bound at 0.
  switch (criterion_) {
    case 0:
      wanted = eps_ * nb_;
      break;
    case 1:
      wanted = eps_;
      break;
    case 2:
      wanted = eps_ * r0_;
      break;
    default:
      break;
  }
  const double factor = rn_ > 0.0 && std::isfinite(rn_) ? wanted / rn_ : 0.0;
  // Starting from the smaller of the tolerance and the value just reached ensures that the same
  // measure does not pass again. With criterion 0, eps 1e-8, ||b|| 1, a true residual of 1e-6 and
  // a measure of 5e-9, the factor is 0.01 and the new tolerance 5e-11.
  const double next = std::min(tol_, std::fabs(measured)) * factor;
  // A tolerance of 0 cannot be met under the strict test, so an unusable residual ends further
  // claims.
  tol_ = std::isfinite(next) && next > 0.0 ? next : 0.0;
  VANT_DEBUG("True residual %e misses the tolerance: the measure now has to reach %e.", rn_, tol_);
  return false;
}

}  // namespace krylov

// The record starts zeroed, so it has no preconditioner, parameter or history until a setter
// supplies one. A null name takes the same fallback as an unknown one.
Solver* solver_new(const char* name) {
  Solver* s = alloc_zero<Solver>(1);
  if (vant::solver_set_method_by_name(s, name) == 0) {
    _vant_print_error_msg("Solver `%s' unknown, using BICGSTAB!", name != nullptr ? name : "");
    vant::solver_set_method_by_name(s, "BICGSTAB");
  }
  s->epsilon = 1e-8;
  s->maxiter = 100;
  return s;
}

// Returns the table row plus one, leaving 0 for no match: "pcg" gives 6, whatever its case. On 0
// the earlier method stays selected.
int solver_set_method_by_name(Solver* solver, const char* name) {
  require_solver(solver);
  if (name == nullptr) return 0;
  for (int row = 0; row < 11; ++row) {
    if (strcasecmp(name, ::methods[row].name) == 0) {
      solver->solve = ::methods[row].solve;
      // Pointing at the table's own string means the caller's name need not outlive the call.
      solver->name = ::methods[row].name;
      return row + 1;
    }
  }
  return 0;
}

void solver_set_maxiter(Solver* solver, int n) {
  require_solver(solver);
  solver->maxiter = n;
}

double solver_set_epsilon(Solver* solver, double eps) {
  require_solver(solver);
  solver->epsilon = eps;
  return eps;
}

void solver_set_precon(Solver* solver, Precon* P) {
  require_solver(solver);
  solver->precon = P;
}

void solver_set_param(Solver* solver, void* p) {
  require_solver(solver);
  solver->param = p;
}

vec* solver_set_residual_history(Solver* solver) {
  require_solver(solver);
  // The new vector is made before the old one is released, so a failure that throws here leaves
  // the solver's history intact.
  vec* h = vant::vec_new_zero(static_cast<std::uint32_t>(solver->maxiter > 0 ? solver->maxiter : 0), 0);
  vant::vec_release(solver->residual_history);
  solver->residual_history = h;
  return h;
}

int solver_solve(Solver* solver, smat* A, vec* x, vec* b) {
  require_solver(solver);
  VANT_REQUIRE(solver->solve != nullptr, "solver->solve != ((void *)0)");
  vec* h = solver->residual_history;
  if (h != nullptr) {
    // One entry per allowed step, cleared before the run.
    vant::vec_resize(h, static_cast<std::uint32_t>(solver->maxiter > 0 ? solver->maxiter : 0));
    // The length must cover maxiter beforehand, since record() drops steps beyond the end.
    vant::vec_clear(h);
  }
  const int result = solver->solve(A, x, b, solver->precon, solver->maxiter, solver, solver->epsilon);
  if (h != nullptr) {
    const std::uint32_t steps = static_cast<std::uint32_t>(solver->iterations > 0 ? solver->iterations : 0);
    // With a limit of 100 and 37 steps taken, the caller sees 37 entries.
    if (steps < h->n) vant::vec_resize(h, steps);
  }
  return result;
}

// The preconditioner and the parameter are not released here; they stay with whoever set them.
void solver_free(Solver* solver) {
  require_solver(solver);
  vant::vec_release(solver->residual_history);
  std::free(solver);
}

int solve_qmrpack(smat*, vec*, vec*, Precon*, int, Solver* info, double) {
  _vant_print_error_msg("QMRPACK not available.");
  if (info != nullptr) info->status = VANT_SOLVER_REFUSED;
  return -1;
}

}  // namespace velquor::vant

extern "C" {

// Row order fixes the numbers solver_set_method_by_name returns, and its loop bound must match the
// row count.
const solver_table_entry methods[11] = {
    {"GS", ::solve_gs},
    {"BICGSTAB", ::solve_bicgstab},
    {"QMR", ::solve_qmr},
    {"SQMR", ::solve_sqmr},
    {"QMRPACK", ::solve_qmrpack},
    {"PCG", ::solve_pcg},
    {"PCG2", ::solve_pcg2},
    {"GMRES", ::solve_gmres},
    {"GMRESDR", ::solve_gmresdr},
    {"SYMMLQ", ::solve_symmlq},
    {"MINRES", ::solve_minres},
};

// Indexed by stopping criterion code, so the order must follow the cases of criterion_met.
const char vant_sc_names[3][32] = {"relative residual", "residual", "residual reduction"};

}  // extern "C"
