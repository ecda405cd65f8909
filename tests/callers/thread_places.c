/* A caller whose OpenMP runtime binds its threads to places gets the threads
 * it asks for.
 *
 * The test runs this program with OMP_PROC_BIND=true and two places
 * (OMP_PLACES=threads(2)): the runtime pins the calling thread to the first
 * place, so its own affinity mask holds one CPU while the process may run on
 * both places.  With iparam(3) = 2 the analysis and the factorization of a
 * 3D Laplacian large enough to feed two threads must run a second thread,
 * and it must be free to run on the second place: after phase 22 a thread of
 * the process other than the caller may run on the CPU of the second place
 * (an OpenMP thread bound there, or a helper thread of the handle that runs
 * on both places), the caller's own mask is left as the runtime set it, and
 * the solution is right.  CPU time over wall time of the factorization is
 * printed for the record (not checked: a busy machine may delay a thread).
 * Without binding or with fewer than two places (a machine of one CPU) the
 * program has nothing to check and exits with 77 (skipped). */
#define _GNU_SOURCE
#include <dirent.h>
#include <math.h>
#include <omp.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "grid_laplacian.h"
#include "velquor.h"

static int failures = 0;

static double seconds(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

/* The threads of the process other than `self` that may run on `cpu`, and
 * the threads of the process in all. */
static int threads_on(int cpu, pid_t self, int *all) {
  int count = 0;
  struct dirent *e;
  DIR *d = opendir("/proc/self/task");
  *all = 0;
  if (d == NULL) return -1;
  while ((e = readdir(d)) != NULL) {
    cpu_set_t mask;
    pid_t tid;
    if (e->d_name[0] == '.') continue;
    ++*all;
    tid = (pid_t)atoi(e->d_name);
    if (tid == self) continue;
    if (sched_getaffinity(tid, sizeof mask, &mask) == 0 && CPU_ISSET(cpu, &mask)) ++count;
  }
  closedir(d);
  return count;
}

int main(void) {
  velquor_handle_t handle;
  int iparam[64], *ia, *ja, *perm;
  double dparam[64], *a, *b, *x;
  int type = 2, solver = 0, error = 0, mfs = 1, mnum = 1, level = 0, phase, nb = 1, n, i, p, all = 0;
  int second_cpu = -1, ids[1];
  const pid_t self = (pid_t)syscall(SYS_gettid);
  cpu_set_t caller_before, caller_after;
  double wall, cpu;

  if (omp_get_proc_bind() == omp_proc_bind_false || omp_get_num_places() < 2) {
    printf("skipped: the OpenMP runtime binds no thread to two places (bind %d, %d places)\n",
           (int)omp_get_proc_bind(), omp_get_num_places());
    return 77;
  }
  if (omp_get_place_num_procs(0) != 1 || omp_get_place_num_procs(1) != 1) {
    printf("skipped: the places are not one CPU each\n");
    return 77;
  }
  omp_get_place_proc_ids(1, ids);
  second_cpu = ids[0];
  /* The runtime binds the initial thread when it starts: a region makes
   * sure it has. */
#pragma omp parallel num_threads(1)
  { (void)0; }
  sched_getaffinity(0, sizeof caller_before, &caller_before);
  printf("places: 2, the second on CPU %d; the caller may run on %d CPU(s)\n", second_cpu,
         CPU_COUNT(&caller_before));

  n = laplacian(32, &ia, &ja, &a);
  perm = malloc(sizeof(int) * (size_t)n);
  b = malloc(sizeof(double) * (size_t)n);
  x = malloc(sizeof(double) * (size_t)n);
  for (i = 0; i < n; ++i) b[i] = 1.0 + (i % 7);
  velquorinit(handle, &type, &solver, iparam, dparam, &error);
  iparam[2] = 2;
  phase = 11;
  velquor(handle, &mfs, &mnum, &type, &phase, &n, a, ia, ja, perm, &nb, iparam, &level, b, x, &error, dparam);
  if (error != 0) {
    fprintf(stderr, "phase 11: error %d\n", error);
    return EXIT_FAILURE;
  }
  phase = 22;
  wall = seconds(CLOCK_MONOTONIC);
  cpu = seconds(CLOCK_PROCESS_CPUTIME_ID);
  velquor(handle, &mfs, &mnum, &type, &phase, &n, a, ia, ja, perm, &nb, iparam, &level, b, x, &error, dparam);
  wall = seconds(CLOCK_MONOTONIC) - wall;
  cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
  if (error != 0) {
    fprintf(stderr, "phase 22: error %d\n", error);
    return EXIT_FAILURE;
  }
  {
    const int others = threads_on(second_cpu, self, &all);
    printf("after phase 22: %d threads, %d of them beside the caller may run on CPU %d; "
           "factorization cpu/wall %.2f\n",
           all, others, second_cpu, wall > 0.0 ? cpu / wall : 0.0);
    if (others < 1) {
      fprintf(stderr, "no thread of the library may run on the second place: the factorization ran on one\n");
      ++failures;
    }
  }
  sched_getaffinity(0, sizeof caller_after, &caller_after);
  if (!CPU_EQUAL(&caller_before, &caller_after)) {
    fprintf(stderr, "the library changed the affinity mask of the calling thread\n");
    ++failures;
  }

  phase = 33;
  velquor(handle, &mfs, &mnum, &type, &phase, &n, a, ia, ja, perm, &nb, iparam, &level, b, x, &error, dparam);
  if (error != 0) {
    fprintf(stderr, "phase 33: error %d\n", error);
    ++failures;
  } else {
    /* Every row of A x = b from the upper triangle and its mirror. */
    double *r = calloc((size_t)n, sizeof(double)), worst = 0.0;
    for (i = 0; i < n; ++i) {
      for (p = ia[i] - 1; p < ia[i + 1] - 1; ++p) {
        const int j = ja[p] - 1;
        r[i] += a[p] * x[j];
        if (j != i) r[j] += a[p] * x[i];
      }
    }
    for (i = 0; i < n; ++i) worst = fmax(worst, fabs(r[i] - b[i]) / fabs(b[i]));
    if (!(worst <= 1e-10)) {
      fprintf(stderr, "phase 33: relative residual %g\n", worst);
      ++failures;
    }
    free(r);
  }
  phase = -1;
  velquor(handle, &mfs, &mnum, &type, &phase, &n, a, ia, ja, perm, &nb, iparam, &level, b, x, &error, dparam);
  free(ia);
  free(ja);
  free(a);
  free(perm);
  free(b);
  free(x);
  if (failures == 0) printf("thread places: all checks passed\n");
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
