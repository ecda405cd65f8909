/* The upper triangle of the 7-point Laplacian on a k^3 grid, diagonal 6.5
 * (SPD), 1-based CSR in arrays the caller frees.  Shared by the caller
 * programs that time or count the threads of a factorization. */
#ifndef VELQUOR_TESTS_GRID_LAPLACIAN_H
#define VELQUOR_TESTS_GRID_LAPLACIAN_H

#include <stdlib.h>

static int laplacian(int k, int **ia, int **ja, double **a) {
  const int n = k * k * k;
  int *p = malloc(sizeof(int) * (size_t)(n + 1));
  int *c = malloc(sizeof(int) * (size_t)n * 4);
  double *v = malloc(sizeof(double) * (size_t)n * 4);
  int i, t, pos = 0;
  for (i = 0; i < n; ++i) {
    const int x = i % k, y = (i / k) % k, z = i / (k * k);
    const int nb[4] = {i, x < k - 1 ? i + 1 : -1, y < k - 1 ? i + k : -1, z < k - 1 ? i + k * k : -1};
    p[i] = pos + 1;
    for (t = 0; t < 4; ++t) {
      if (nb[t] < 0) continue;
      c[pos] = nb[t] + 1;
      v[pos] = nb[t] == i ? 6.5 : -1.0;
      ++pos;
    }
  }
  p[n] = pos + 1;
  *ia = p;
  *ja = c;
  *a = v;
  return n;
}

#endif
