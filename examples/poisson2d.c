/* Solves the 2D Poisson problem -u'' = 1 on a k x k grid (5-point stencil,
 * symmetric positive definite, upper triangle stored) with the direct solver
 * from C: analysis, factorization and solve in one call (phase 13), then
 * checks the residual and releases the handle.  Prints one line and returns
 * 0 when the scaled residual is at the level of rounding errors.
 *
 *   poisson2d [k] [threads]        (defaults 60 and 1) */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "velquor.h"

int main(int argc, char **argv) {
  const int k = argc > 1 ? atoi(argv[1]) : 60;
  const int threads = argc > 2 ? atoi(argv[2]) : 1;
  int n = k * k, type = VELQUOR_REAL_SPD, solver = 0, error = 0;
  int mfs = 1, mnum = 1, nb = 1, level = 0, phase;
  int row, col, i, p, idummy = 0;
  int *ia, *ja;
  double *a, *b, *x, *y;
  double rmax = 0.0, xmax = 0.0, bmax = 0.0, resid;
  velquor_handle_t handle;
  int iparam[64];
  double dparam[64];

  if (k < 1 || threads < 1) {
    fprintf(stderr, "usage: poisson2d [k >= 1] [threads >= 1]\n");
    return 2;
  }
  ia = malloc(sizeof(int) * (size_t)(n + 1));
  ja = malloc(sizeof(int) * (size_t)(3 * n));
  a = malloc(sizeof(double) * (size_t)(3 * n));
  b = malloc(sizeof(double) * (size_t)n);
  x = malloc(sizeof(double) * (size_t)n);
  y = malloc(sizeof(double) * (size_t)n);
  if (!ia || !ja || !a || !b || !x || !y) {
    fprintf(stderr, "poisson2d: out of memory\n");
    return 1;
  }

  /* Upper triangle, 1-based: each row holds its diagonal, then its east and
   * north neighbours. */
  p = 0;
  for (row = 0; row < k; ++row)
    for (col = 0; col < k; ++col) {
      i = row * k + col;
      ia[i] = p + 1;
      ja[p] = i + 1;
      a[p++] = 4.0;
      if (col + 1 < k) {
        ja[p] = i + 2;
        a[p++] = -1.0;
      }
      if (row + 1 < k) {
        ja[p] = i + k + 1;
        a[p++] = -1.0;
      }
      b[i] = 1.0;
    }
  ia[n] = p + 1;

  velquorinit(handle, &type, &solver, iparam, dparam, &error);
  iparam[2] = threads; /* iparam(3): thread count */
  phase = 13;
  velquor(handle, &mfs, &mnum, &type, &phase, &n, a, ia, ja, &idummy, &nb, iparam, &level, b, x, &error,
          dparam);
  if (error != 0) {
    fprintf(stderr, "poisson2d: the solver returned error %d\n", error);
    return 1;
  }

  /* y = A x from the upper triangle and its mirror. */
  for (i = 0; i < n; ++i) y[i] = 0.0;
  for (i = 0; i < n; ++i)
    for (p = ia[i] - 1; p < ia[i + 1] - 1; ++p) {
      const int j = ja[p] - 1;
      y[i] += a[p] * x[j];
      if (j != i) y[j] += a[p] * x[i];
    }
  for (i = 0; i < n; ++i) {
    rmax = fmax(rmax, fabs(y[i] - b[i]));
    xmax = fmax(xmax, fabs(x[i]));
    bmax = fmax(bmax, fabs(b[i]));
  }
  resid = rmax / (8.0 * xmax + bmax); /* ||A||_inf = 8 */
  printf("poisson2d: n=%d threads=%d factor entries=%d scaled residual=%.3e\n", n, threads, iparam[17], resid);

  phase = -1;
  velquor(handle, &mfs, &mnum, &type, &phase, &n, a, ia, ja, &idummy, &nb, iparam, &level, b, x, &error,
          dparam);
  free(ia);
  free(ja);
  free(a);
  free(b);
  free(x);
  free(y);
  return resid < 1e-13 ? 0 : 1;
}
