// Internal declarations of the GMRES methods (see velquor_vant.h for their
// contracts).  These throw on failure; exports_gmres.cpp holds the exported
// adapters, which the method table points to.
#pragma once

#include "iterative/krylov/vant_krylov.hpp"

namespace velquor::vant {

int solve_gmres_param(smat* A, vec* x, vec* x_best, vec* b, Precon* P, int maxiter, double eps,
                      int max_no_improvement, int stop_criterion, int m, Solver* info);
int solve_gmres(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps);
int do_gmresdr(smat* A, Precon* P, vec* b, vec* x, vec* x_best, int maxiter, double eps, int max_no_improvement,
               int stop_criterion, int m, Solver* info);
int solve_gmresdr(smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps);
int solve_gmresdr_param(smat* A, vec* x, vec* x_best, vec* b, Precon* P, int maxiter, double eps,
                        int max_no_improvement, int stop_criterion, int restart, Solver* info);

}  // namespace velquor::vant
