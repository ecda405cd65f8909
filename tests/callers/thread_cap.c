/* The threads the library starts stay within the CPUs the process may run on
 * and within the team its factorization takes, whatever iparam(3) asks for.
 *
 * The program narrows its affinity mask to two CPUs after the OpenMP runtime
 * and OpenBLAS have seen the whole machine, asks for far more threads than
 * that, and counts the threads of its process (/proc/self/task) after each
 * phase.  The library's threads are of two kinds: the helper threads of the
 * handle (at most the factorization's team beside the calling thread) and
 * the OpenMP runtime's, which keeps the threads of the last team it ran
 * (at most the CPUs beside the calling thread).  Two matrices:
 *   - a 3D Laplacian whose analysis is large enough to share its work and
 *     to start the helpers: at most one helper and one runtime thread;
 *   - an arrow matrix of as many rows, whose factor is tiny: its analysis
 *     still shares its work, but no helper starts. */
#define _GNU_SOURCE
#include <math.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>

#include "grid_laplacian.h"
#include "process_threads.h"
#include "velquor.h"

static int failures = 0;

/* Upper triangle of an arrow matrix: a diagonal and a full first row. */
static int arrow(int n, int **ia, int **ja, double **a) {
  int *p = malloc(sizeof(int) * (size_t)(n + 1));
  int *c = malloc(sizeof(int) * (size_t)n * 2);
  double *v = malloc(sizeof(double) * (size_t)n * 2);
  int i, j, pos = 0;
  for (i = 0; i < n; ++i) {
    p[i] = pos + 1;
    c[pos] = i + 1;
    v[pos] = i == 0 ? 4.0 * n : 4.0;
    ++pos;
    if (i == 0) {
      for (j = 1; j < n; ++j) {
        c[pos] = j + 1;
        v[pos] = 1.0;
        ++pos;
      }
    }
  }
  p[n] = pos + 1;
  *ia = p;
  *ja = c;
  *a = v;
  return n;
}

static void check(const char *what, int phase, int bound) {
  const int seen = process_threads();
  printf("%s, after phase %d: %d threads in the process (at most %d)\n", what, phase, seen, bound);
  if (seen < 1 || seen > bound) {
    fprintf(stderr, "%s: %d threads after phase %d, more than %d\n", what, seen, phase, bound);
    ++failures;
  }
}

/* Phases 11, 22, 33 (one and three right-hand sides) on iparam(3) = threads;
 * the process may hold `bound` threads after each, and a correct solution. */
static void run(const char *what, int n, int *ia, int *ja, double *a, int threads, int bound) {
  velquor_handle_t handle;
  int iparam[64], *perm = malloc(sizeof(int) * (size_t)n);
  double dparam[64], *b = malloc(sizeof(double) * (size_t)n * 3), *x = malloc(sizeof(double) * (size_t)n * 3);
  int type = 2, solver = 0, error = 0, mfs = 1, mnum = 1, level = 0, phase, nb = 1, i, k;
  for (i = 0; i < 3 * n; ++i) b[i] = 1.0 + (i % 7);
  velquorinit(handle, &type, &solver, iparam, dparam, &error);
  iparam[2] = threads;
  for (k = 0; k < 4; ++k) {
    phase = k == 0 ? 11 : (k == 1 ? 22 : 33);
    nb = k == 3 ? 3 : 1;
    velquor(handle, &mfs, &mnum, &type, &phase, &n, a, ia, ja, perm, &nb, iparam, &level, b, x, &error, dparam);
    if (error != 0) {
      fprintf(stderr, "%s: phase %d error %d\n", what, phase, error);
      ++failures;
    }
    if (phase == 33) {
      /* The first row of A x = b: the matrix is stored as its upper triangle. */
      double r = 0.0, scale = fabs(b[0]);
      int p;
      for (p = ia[0] - 1; p < ia[1] - 1; ++p) {
        r += a[p] * x[ja[p] - 1];
        scale += fabs(a[p] * x[ja[p] - 1]);
      }
      if (!(fabs(r - b[0]) <= 1e-10 * scale)) {
        fprintf(stderr, "%s: phase 33 with %d right-hand sides gives a wrong solution\n", what, nb);
        ++failures;
      }
    }
    check(what, phase, bound);
  }
  phase = -1;
  velquor(handle, &mfs, &mnum, &type, &phase, &n, a, ia, ja, perm, &nb, iparam, &level, b, x, &error, dparam);
  free(perm);
  free(b);
  free(x);
}

int main(void) {
  const int start = process_threads();
  cpu_set_t mask;
  int cpus = 0, i, n, *ia, *ja;
  double *a;
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) {
    perror("sched_getaffinity");
    return EXIT_FAILURE;
  }
  /* Keep the first two CPUs of the mask (one on a machine of one). */
  for (i = 0; i < CPU_SETSIZE; ++i) {
    if (!CPU_ISSET(i, &mask)) continue;
    if (cpus == 2) CPU_CLR(i, &mask);
    else ++cpus;
  }
  if (sched_setaffinity(0, sizeof mask, &mask) != 0) {
    perror("sched_setaffinity");
    return EXIT_FAILURE;
  }
  printf("%d threads at the start, %d CPUs in the mask\n", start, cpus);

  /* 36^3 rows: the analysis shares its work (and starts the helpers), the
   * factorization feeds every CPU.  Helpers and runtime threads: cpus - 1 of
   * each at most. */
  n = laplacian(36, &ia, &ja, &a);
  run("laplacian 36^3, iparam(3) = 64", n, ia, ja, a, 64, start + 2 * (cpus - 1));
  free(ia);
  free(ja);
  free(a);

  /* As many rows, a factor of 2n entries: no helper at all, the runtime's
   * threads of the analysis's team only. */
  n = arrow(64000, &ia, &ja, &a);
  run("arrow of 64000 rows, iparam(3) = 512", n, ia, ja, a, 512, start + (cpus - 1));
  free(ia);
  free(ja);
  free(a);

  if (failures == 0) printf("thread cap: all checks passed\n");
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
