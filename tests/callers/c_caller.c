/* A C99 program that links the shared library and calls it the way a C
 * caller does: through the public header, every argument by reference. */
#include <stdio.h>
#include <stdlib.h>

#include "velquor.h"

static int failures = 0;
#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                \
    }                                                            \
  } while (0)

int main(void) {
  velquor_handle_t handle;
  int iparam[64];
  double dparam[64];
  int type = VELQUOR_REAL_UNSYM, solver = 0, error = -1;
  int i;

  /* 4x4 unsymmetric matrix in 1-based CSR. */
  int n = 4;
  int ia[5] = {1, 3, 6, 9, 11};
  int ja[10] = {1, 2, 1, 2, 3, 2, 3, 4, 3, 4};
  double a[10] = {4, -1, -2, 4, -1, -2, 4, -1, -2, 4};
  double b[4] = {1, 1, 1, 1}, x[4] = {0, 0, 0, 0};
  int perm[4];
  int mfs = 1, mnum = 1, nb = 1, level = 0, phase;

  for (i = 0; i < 64; ++i) handle[i] = (void *)1;
  velquorinit(handle, &type, &solver, iparam, dparam, &error);
  CHECK(error == 0);
  CHECK(handle[0] == NULL && handle[63] == NULL);
  CHECK(iparam[0] == 1 && iparam[1] == 2 && iparam[9] == 12 && iparam[12] == 1);
  iparam[2] = 1;

  /* An invalid matrix type is refused silently with -7. */
  {
    int bad_type = 5;
    phase = 11;
    velquor(handle, &mfs, &mnum, &bad_type, &phase, &n, a, ia, ja, perm, &nb, iparam, &level, b, x,
            &error, dparam);
    CHECK(error == VELQUOR_ERR_SILENT);
  }

  /* Fixed answer of phase -2. */
  phase = -2;
  velquor(handle, &mfs, &mnum, &type, &phase, &n, a, ia, ja, perm, &nb, iparam, &level, b, x, &error,
          dparam);
  CHECK(error == 18 && iparam[0] == 23);
  iparam[0] = 1;

  /* Release everything. */
  phase = -1;
  velquor(handle, &mfs, &mnum, &type, &phase, &n, a, ia, ja, perm, &nb, iparam, &level, b, x, &error,
          dparam);
  CHECK(error == 0);
  for (i = 0; i < 64; ++i) CHECK(handle[i] == NULL);

  if (failures == 0) printf("c caller: all checks passed\n");
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
