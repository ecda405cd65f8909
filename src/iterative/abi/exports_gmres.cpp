// Exported C functions of restarted GMRES and GMRES-DR: each runs its core
// function and turns a failure into -1 (see velquor_vant.h).  The table
// forms are what the `methods` rows "GMRES" and "GMRESDR" point to.
#include "iterative/krylov/vant_gmres.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

extern "C" {

VANT_ADAPT(int, solve_gmres, -1, (smat * A, vec *x, vec *b, Precon *P, int maxiter, Solver *info, double eps),
           (A, x, b, P, maxiter, info, eps))
VANT_ADAPT(int, solve_gmres_param, -1,
           (smat * A, vec *x, vec *x_best, vec *b, Precon *P, int maxiter, double eps, int max_no_improvement,
            int stop_criterion, int m, Solver *info),
           (A, x, x_best, b, P, maxiter, eps, max_no_improvement, stop_criterion, m, info))
VANT_ADAPT(int, do_gmresdr, -1,
           (smat * A, Precon *P, vec *b, vec *x, vec *x_best, int maxiter, double eps, int max_no_improvement,
            int stop_criterion, int m, Solver *info),
           (A, P, b, x, x_best, maxiter, eps, max_no_improvement, stop_criterion, m, info))
VANT_ADAPT(int, solve_gmresdr, -1, (smat * A, vec *x, vec *b, Precon *P, int maxiter, Solver *info, double eps),
           (A, x, b, P, maxiter, info, eps))
VANT_ADAPT(int, solve_gmresdr_param, -1,
           (smat * A, vec *x, vec *x_best, vec *b, Precon *P, int maxiter, double eps, int max_no_improvement,
            int stop_criterion, int restart, Solver *info),
           (A, x, x_best, b, P, maxiter, eps, max_no_improvement, stop_criterion, restart, info))

}  // extern "C"
