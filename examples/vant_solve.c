/* Solves an unsymmetric sparse system with the iterative library VANT from
 * C: a convection-diffusion operator on a k x k grid (5-point stencil,
 * convection upwinded, so the matrix is unsymmetric), held by the program in
 * 0-based compressed rows, wrapped as the library's sparse record without a
 * copy, preconditioned by an incomplete LU and solved by a Krylov method,
 * both chosen by name.  The program then checks the answer itself: the
 * relative residual ||b - A x||_2 / ||b||_2 computed from its own arrays.
 * Prints one line and returns 0 when the solver reports convergence and the
 * residual meets the tolerance.
 *
 *   vant_solve [k] [preconditioner] [method]    (defaults 40, ILUT, GMRES)
 *
 * Preconditioners for this matrix (general storage): ILUT, ILUC, ILU0, SOR,
 * DIAG, LU, ...; methods for an unsymmetric matrix: GMRES, BICGSTAB,
 * GMRESDR, and QMR with a preconditioner that has a transposed solve (DIAG).
 * The names are those of the tables `preconditioners` and `methods`
 * (docs/iterative.md); case does not matter, and an unknown method name
 * selects BICGSTAB. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "velquor_vant.h"

int main(int argc, char **argv) {
  const int k = argc > 1 ? atoi(argv[1]) : 40;
  const char *precon_name = argc > 2 ? argv[2] : "ILUT";
  const char *method_name = argc > 3 ? argv[3] : "GMRES";
  const double tolerance = 1e-10;
  const double h = 1.0 / (k + 1), velocity = 50.0; /* grid spacing, convection speed in x */
  int32_t n, *ia, *ja, p, i, row, col;
  double *a, *bvals, norm_b = 0.0, norm_r = 0.0;
  smat *A;
  vec *b, *x;
  Precon *P;
  Solver *solver;
  int converged;

  if (k < 2) {
    fprintf(stderr, "usage: vant_solve [k >= 2] [preconditioner] [method]\n");
    return 2;
  }
  n = k * k;
  ia = malloc(sizeof *ia * (size_t)(n + 1));
  ja = malloc(sizeof *ja * (size_t)(5 * n));
  a = malloc(sizeof *a * (size_t)(5 * n));
  bvals = malloc(sizeof *bvals * (size_t)n);
  if (!ia || !ja || !a || !bvals) {
    fprintf(stderr, "vant_solve: out of memory\n");
    return 1;
  }

  /* -Laplace(u) + velocity du/dx on the unit square, scaled by h^2: every
   * row holds its entries in increasing column order (south, west,
   * diagonal, east, north), as the record requires.  The convection term
   * is upwinded (velocity > 0 takes the west neighbour). */
  p = 0;
  for (row = 0; row < k; ++row)
    for (col = 0; col < k; ++col) {
      i = row * k + col;
      ia[i] = p;
      if (row > 0) { ja[p] = i - k; a[p++] = -1.0; }
      if (col > 0) { ja[p] = i - 1; a[p++] = -1.0 - velocity * h; }
      ja[p] = i; a[p++] = 4.0 + velocity * h;
      if (col + 1 < k) { ja[p] = i + 1; a[p++] = -1.0; }
      if (row + 1 < k) { ja[p] = i + k; a[p++] = -1.0; }
      bvals[i] = h * h * (1.0 + (double)(i % 7)); /* a source that is not smooth */
    }
  ia[n] = p;

  /* Messages of the library go to the log file ./velquor-ml.out; level 0
   * keeps this program from writing one. */
  vant_debug_set_level(0);

  /* The record points at ia, ja and a (type 0: real general, base index 0:
   * the arrays are already 0-based and stay as they are). */
  A = smat_new_from((uint32_t)n, (uint32_t)n, ia, ja, a, 0, 0);
  b = vec_new_from((uint32_t)n, bvals); /* b wraps bvals as well */
  x = vec_new_zero((uint32_t)n, 0);     /* the starting guess 0 */
  P = precon_new_by_name(precon_name);
  solver = solver_new(method_name);
  if (A == NULL || b == NULL || x == NULL || P == NULL || solver == NULL) {
    fprintf(stderr, "vant_solve: cannot set up (unknown preconditioner '%s'?)\n", precon_name);
    return 1;
  }
  if (!precon_setup(P, A)) {
    fprintf(stderr, "vant_solve: the %s set-up failed (see ./velquor-ml.out at log level 1)\n", P->name);
    return 1;
  }

  solver_set_precon(solver, P);
  solver_set_epsilon(solver, tolerance);
  solver_set_maxiter(solver, 1000);
  solver_solve(solver, A, x, b);
  converged = solver->status == VANT_SOLVER_CONVERGED;

  /* The program's own check: r = b - A x from its arrays. */
  for (i = 0; i < n; ++i) {
    double r = bvals[i];
    for (p = ia[i]; p < ia[i + 1]; ++p) r -= a[p] * x->v[ja[p]];
    norm_r += r * r;
    norm_b += bvals[i] * bvals[i];
  }
  norm_r = sqrt(norm_r / norm_b);
  printf("vant_solve: n=%d %s + %s: status %d after %d steps, reported residual %.2e, checked %.2e\n", (int)n,
         P->name, solver->name, solver->status, solver->iterations, solver->rel_residual, norm_r);

  /* Release in reverse order: the solver, the preconditioner (phase -1:
   * everything it holds), the vectors; the wrapped records alone with free(),
   * since their arrays are the program's. */
  solver_free(solver);
  precon_free(P, -1);
  vec_release(x);
  free(b);
  free(A);
  free(ia);
  free(ja);
  free(a);
  free(bvals);
  return converged && norm_r <= 10 * tolerance ? 0 : 1;
}
