/* The caller's thread count bounds every thread of the library.
 *
 * A program that asks for T threads (iparam(3)) must never see more than T
 * threads in its process: the library opens no parallel region with another
 * team size, and BLAS runs with T threads.  The OpenMP runtime keeps the
 * threads of the largest team it ever started, so after the calls the number
 * of threads of the process (/proc/self/task) is the largest team used.  The
 * program runs with OMP_NUM_THREADS unset (it restarts itself without it), so
 * that any region that takes the runtime default gets every core. */
#define _GNU_SOURCE
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "process_threads.h"
#include "velquor.h"

static int failures = 0;

/* 7-point Laplacian on a k^3 grid (plus a small unsymmetric part for the
 * general types); upper triangle only for the symmetric types. */
static int laplacian(int k, int upper, int unsym, int **ia, int **ja, double **a) {
  const int n = k * k * k;
  int *p = malloc(sizeof(int) * (size_t)(n + 1));
  int *c = malloc(sizeof(int) * (size_t)n * 7);
  double *v = malloc(sizeof(double) * (size_t)n * 7);
  int i, pos = 0;
  for (i = 0; i < n; ++i) {
    const int x = i % k, y = (i / k) % k, z = i / (k * k);
    const int nb[7] = {z > 0 ? i - k * k : -1, y > 0 ? i - k : -1,     x > 0 ? i - 1 : -1,        i,
                       x < k - 1 ? i + 1 : -1, y < k - 1 ? i + k : -1, z < k - 1 ? i + k * k : -1};
    int t;
    p[i] = pos + 1;
    for (t = 0; t < 7; ++t) {
      const int j = nb[t];
      if (j < 0 || (upper && j < i)) continue;
      c[pos] = j + 1;
      v[pos] = (j == i) ? 6.5 : (unsym && j > i ? -1.2 : -1.0);
      ++pos;
    }
  }
  p[n] = pos + 1;
  *ia = p;
  *ja = c;
  *a = v;
  return n;
}

/* Analysis, factorization, solves with one and three right-hand sides and
 * refinement, then release; a failed call is counted in `failures`. */
static void run(int type, int threads, int k) {
  velquor_handle_t handle;
  int iparam[64], *ia, *ja, *perm;
  double dparam[64], *a, *b, *x;
  int solver = 0, error = 0, mfs = 1, mnum = 1, level = 0, phase, nb, i;
  const int n = laplacian(k, type == 2 || type == -2, type == 11, &ia, &ja, &a);
  perm = malloc(sizeof(int) * (size_t)n);
  b = malloc(sizeof(double) * (size_t)n * 3);
  x = malloc(sizeof(double) * (size_t)n * 3);
  for (i = 0; i < 3 * n; ++i) b[i] = 1.0 + (i % 7);
  velquorinit(handle, &type, &solver, iparam, dparam, &error);
  iparam[2] = threads;
  iparam[7] = 2; /* two refinement steps: residuals and corrections */
  nb = 1;
  phase = 12;
  velquor(handle, &mfs, &mnum, &type, &phase, &n, a, ia, ja, perm, &nb, iparam, &level, b, x, &error, dparam);
  if (error != 0) {
    fprintf(stderr, "type %d, %d threads: phase 12 error %d\n", type, threads, error);
    ++failures;
  }
  for (nb = 1; nb <= 3; nb += 2) {
    phase = 33;
    velquor(handle, &mfs, &mnum, &type, &phase, &n, a, ia, ja, perm, &nb, iparam, &level, b, x, &error, dparam);
    if (error != 0 || !(fabs(x[0]) < 1e300)) {
      fprintf(stderr, "type %d, %d threads, %d rhs: phase 33 error %d\n", type, threads, nb, error);
      ++failures;
    }
  }
  phase = -1;
  velquor(handle, &mfs, &mnum, &type, &phase, &n, a, ia, ja, perm, &nb, iparam, &level, b, x, &error, dparam);
  free(ia);
  free(ja);
  free(a);
  free(perm);
  free(b);
  free(x);
}

int main(int argc, char **argv) {
  static const int types[3] = {2, -2, 11};
  static const int teams[3] = {1, 2, 3};
  int t, s;
  (void)argc;
  if (getenv("OMP_NUM_THREADS") != NULL) {
    unsetenv("OMP_NUM_THREADS");
    execv("/proc/self/exe", argv);
    perror("execv");
    return EXIT_FAILURE;
  }
  for (t = 0; t < 3; ++t) {
    const int limit = teams[t];
    for (s = 0; s < 3; ++s) run(types[s], limit, 20);
    {
      const int seen = process_threads();
      printf("iparam(3) = %d: %d threads in the process (%ld cores)\n", limit, seen, sysconf(_SC_NPROCESSORS_ONLN));
      if (seen < 1 || seen > limit) {
        fprintf(stderr, "iparam(3) = %d but the process has %d threads\n", limit, seen);
        ++failures;
      }
    }
  }
  if (failures == 0) printf("thread bound: all checks passed\n");
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
