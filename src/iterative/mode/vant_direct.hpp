// Internal declarations of the iterative library's direct-solver handle (see
// velquor_vant.h for the contracts).  These throw on failure;
// exports_iterative.cpp holds the exported adapters, which are also what the
// handle's operation slots point to.
#pragma once

#include "iterative/vant.hpp"

namespace velquor::vant {

// facade
direct_factorization* direct_factorization_new();
direct_factorization* direct_factorize(smat* A);
direct_factorization* direct_factorize_using(smat* A, const char* solver_name);
int direct_solve(direct_factorization* h, vec* x, vec* b);
int direct_solve_multiple_rhs(direct_factorization* h, int nrhs, double* x, double* b);
void direct_free(direct_factorization* h);
int direct_fact_solve(smat* A, vec* x, vec* b);
int direct_fact_solve_using(smat* A, vec* x, vec* b, const char* solver_name);

// bridge to the public solver entry
direct_factorization* vant_velquor_analyse_iparam(smat* A, const char* options, int message_level);
direct_factorization* vant_velquor_analyse(smat* A);
direct_factorization* vant_velquor_setup(smat* A, const perm* p);
int vant_velquor_analyse_fct(direct_factorization* h, smat* A);
int vant_velquor_factorize(direct_factorization* h, smat* A);
int vant_velquor_solve(direct_factorization* h, vec* x, vec* b);
int vant_velquor_solve_multiple_rhs(direct_factorization* h, int nrhs, double* x, double* b);
int vant_velquor_solve_iterative(direct_factorization* h, vec* x, vec* b);
int vant_velquor_fact_solve(smat* A, vec* x);
void vant_velquor_free(direct_factorization* h);
void velquor_print_solv_stats(const direct_solver_state* state);

/// Factorizes the coarsest matrix of a multilevel hierarchy.  A real general
/// matrix that is symmetric up to rounding (a Galerkin product of a symmetric
/// matrix) is handed to the direct solver as a symmetric matrix, its upper
/// triangle with each pair averaged: an LDL^T factor of half the entries and
/// no refinement at every solve.  Any other matrix as direct_factorize.  The
/// handle owns the copy it factorized.
direct_factorization* direct_factorize_coarse(smat* A);

/// Makes the handle's solves those of a preconditioner: a solve whose check
/// of the solution fails (a singular operator and a vector outside its
/// range) still gives its finite best iterate, with success.  For the
/// factorizations the preconditioners make for themselves; the facade's
/// direct_solve keeps the check.
void direct_serve_as_preconditioner(direct_factorization* h);

/// Whether a solve with the handle runs on the calling thread alone (a
/// factor under the size that a team would pay for).
bool direct_solves_on_one_thread(const direct_factorization* h);

/// Factor entries the public solver reported for the handle's last
/// factorization (iparam(18)).
long long direct_factor_entries(const direct_factorization* h);

struct DirectDeleter {
  void operator()(direct_factorization* h) const noexcept;
};
using DirectPtr = std::unique_ptr<direct_factorization, DirectDeleter>;

}  // namespace velquor::vant
