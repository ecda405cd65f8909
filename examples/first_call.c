/* First call: solve a 4 x 4 symmetric indefinite system A x = b. */
#include <math.h>
#include <stdio.h>
#include "velquor.h"

int main(void) {
  /* Upper triangle of A, 1-based compressed rows, each row's diagonal first:
   * A = [2 1 0 0; 1 -3 1 0; 0 1 4 2; 0 0 2 -1], so x = (1, 1, 1, 1). */
  int n = 4, ia[5] = {1, 3, 5, 7, 8}, ja[7] = {1, 2, 2, 3, 3, 4, 4};
  double a[7] = {2, 1, -3, 1, 4, 2, -1}, b[4] = {3, -1, 7, 1}, x[4];
  int type = VELQUOR_REAL_SYM_INDEF, solver = 0, error, i;
  int max_fac_store = 1, matrix_number = 1, nrhs = 1, msglvl = 0, phase, perm[4];
  int iparam[64];
  double dparam[64];
  velquor_handle_t handle;

  velquorinit(handle, &type, &solver, iparam, dparam, &error);
  iparam[VELQUOR_IPARAM_THREADS - 1] = 1;  /* iparam(3) */
  phase = 13;                              /* analysis, factorization, solve */
  velquor(handle, &max_fac_store, &matrix_number, &type, &phase, &n, a, ia, ja,
          perm, &nrhs, iparam, &msglvl, b, x, &error, dparam);
  if (error != 0) return 1;
  for (i = 0; i < n; ++i) printf("x(%d) = %g\n", i + 1, x[i]);
  printf("negative pivots: %d\n", iparam[VELQUOR_IPARAM_NEGATIVE_PIVOTS - 1]);

  phase = -1;                              /* release everything */
  velquor(handle, &max_fac_store, &matrix_number, &type, &phase, &n, a, ia, ja,
          perm, &nrhs, iparam, &msglvl, b, x, &error, dparam);
  for (i = 0; i < n; ++i)
    if (fabs(x[i] - 1.0) > 1e-12) return 1;
  return error;
}
