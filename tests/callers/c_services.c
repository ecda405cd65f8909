/* A C99 program that calls every spelling of the matrix and vector checkers,
 * the statistics printer and the residual entry once, then the symmetric
 * eigensolver under the library's name and the ordering's return to 1-based
 * numbering with separator marks, by reference as a C caller does, and
 * checks what each returns. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "velquor.h"

static int failures = 0;
static int calls = 0;

static void expect(int ok, const char *name, const char *what) {
  ++calls;
  if (!ok) {
    fprintf(stderr, "%s: %s\n", name, what);
    ++failures;
  }
}

/* The spellings: five per checker name, twelve for the residual entry. */
#define SPELL5(X, lower, UPPER) X(lower) X(lower##_) X(lower##__) X(UPPER##_) X(UPPER)
#define SPELL4(X, lower, UPPER) X(lower) X(lower##_) X(UPPER) X(UPPER##_)
#define SPELL12(X, lower, UPPER) \
  SPELL4(X, lower, UPPER) SPELL4(X, lower##_d, UPPER##_D) SPELL4(X, lower##_z, UPPER##_Z)

#define CHKMATRIX_NAMES(X) \
  SPELL5(X, velquor_chkmatrix, VELQUOR_CHKMATRIX) SPELL5(X, velquor_chkmatrix_d, VELQUOR_CHKMATRIX_D)
#define CHKMATRIX_Z_NAMES(X) SPELL5(X, velquor_chkmatrix_z, VELQUOR_CHKMATRIX_Z)
#define CHKVEC_NAMES(X) \
  SPELL5(X, velquor_chkvec, VELQUOR_CHKVEC) SPELL5(X, velquor_chkvec_D, VELQUOR_CHKVEC_D)
#define CHKVEC_Z_NAMES(X) SPELL5(X, velquor_chkvec_z, VELQUOR_CHKVEC_Z)
#define PRINTSTATS_NAMES(X)                                \
  SPELL5(X, velquor_printstats, VELQUOR_PRINTSTATS) \
  SPELL5(X, velquor_printstats_D, VELQUOR_PRINTSTATS_D)
#define PRINTSTATS_Z_NAMES(X) SPELL5(X, velquor_printstats_z, VELQUOR_PRINTSTATS_Z)
#define RESIDUAL_NAMES(X) SPELL12(X, velquor_residual, VELQUOR_RESIDUAL)

/* velquor.h declares the plain spellings; the others are declared here. */
#define DECLARE_CHKMATRIX(name) \
  void name(const int *, const int *, const double *, const int *, const int *, int *);
#define DECLARE_CHKVEC(name) void name(const int *, const int *, const double *, int *);
#define DECLARE_PRINTSTATS(name)                                                          \
  void name(const int *, const int *, const double *, const int *, const int *, const int *, \
            const double *, int *);
#define DECLARE_RESIDUAL(name)                                                                  \
  void name(const int *, const int *, double *, int *, int *, double *, double *, double *, \
            double *, double *);
CHKMATRIX_NAMES(DECLARE_CHKMATRIX)
CHKMATRIX_Z_NAMES(DECLARE_CHKMATRIX)
CHKVEC_NAMES(DECLARE_CHKVEC)
CHKVEC_Z_NAMES(DECLARE_CHKVEC)
PRINTSTATS_NAMES(DECLARE_PRINTSTATS)
PRINTSTATS_Z_NAMES(DECLARE_PRINTSTATS)
RESIDUAL_NAMES(DECLARE_RESIDUAL)
void dsyevvelquor_(const char *, const char *, const int *, double *, const int *, double *, double *,
                   const int *, int *);
void METIS41VELQUOR_METIS41VELQUOR_Change2FNumberingOrderSepC(int *, int *, int *, int *, int *, int *);

int main(void) {
  /* 4x4 general matrix, real and complex, and one right-hand side. */
  int n = 4, nb = 1, type = VELQUOR_REAL_UNSYM, ctype = VELQUOR_COMPLEX_UNSYM, error;
  int ia[5] = {1, 3, 6, 9, 11};
  int ja[10] = {1, 2, 1, 2, 3, 2, 3, 4, 3, 4};
  double a[10] = {4, -1, -2, 4, -1, -2, 4, -1, -2, 4};
  double az[20], b[4] = {1, 2, 3, 4}, bz[8];
  int k;
  for (k = 0; k < 10; ++k) {
    az[2 * k] = a[k];
    az[2 * k + 1] = 0.5;
  }
  for (k = 0; k < 4; ++k) {
    bz[2 * k] = b[k];
    bz[2 * k + 1] = -1.0;
  }

  /* Every checker spelling accepts the valid data. */
#define CALL_CHKMATRIX(name)               \
  error = -1;                              \
  name(&type, &n, a, ia, ja, &error);      \
  expect(error == 0, #name, "valid real matrix refused");
#define CALL_CHKMATRIX_Z(name)             \
  error = -1;                              \
  name(&ctype, &n, az, ia, ja, &error);    \
  expect(error == 0, #name, "valid complex matrix refused");
#define CALL_CHKVEC(name)   \
  error = -1;               \
  name(&n, &nb, b, &error); \
  expect(error == 0, #name, "valid vector refused");
#define CALL_CHKVEC_Z(name)  \
  error = -1;                \
  name(&n, &nb, bz, &error); \
  expect(error == 0, #name, "valid complex vector refused");
#define CALL_PRINTSTATS(name)                  \
  error = -1;                                  \
  name(&type, &n, a, ia, ja, &nb, b, &error);  \
  expect(error == 0, #name, "statistics refused");
#define CALL_PRINTSTATS_Z(name)                  \
  error = -1;                                    \
  name(&ctype, &n, az, ia, ja, &nb, bz, &error); \
  expect(error == 0, #name, "complex statistics refused");
  CHKMATRIX_NAMES(CALL_CHKMATRIX)
  CHKMATRIX_Z_NAMES(CALL_CHKMATRIX_Z)
  CHKVEC_NAMES(CALL_CHKVEC)
  CHKVEC_Z_NAMES(CALL_CHKVEC_Z)
  PRINTSTATS_NAMES(CALL_PRINTSTATS)
  PRINTSTATS_Z_NAMES(CALL_PRINTSTATS_Z)

  /* The by-value bodies report the first problem: n = 0, and a NaN in
   * right-hand side 2 at row 3. */
  velquor_chkmatrixCC(type, 0, a, ia, ja, &error);
  expect(error == 10, "velquor_chkmatrixCC", "n = 0 not refused with 10");
  {
    double two[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    two[4 + 2] = NAN;
    velquor_chkvecCC(n, 2, two, &error);
    expect(error == 300, "velquor_chkvecCC", "NaN not found");
  }

  /* Every residual spelling: [[1, 2], [3, 4]] at x = (1, 1) against
   * b = (3, 7) gives y = b, a zero residual and ||b|| = sqrt(58). */
  {
    int n2 = 2, ia2[3] = {1, 3, 5}, ja2[4] = {1, 2, 1, 2};
    double a2[4] = {1, 2, 3, 4}, b2[2] = {3, 7}, x2[2] = {1, 1}, y2[2];
    double norm_b, norm_res;
#define CALL_RESIDUAL(name)                                                        \
  y2[0] = y2[1] = 0;                                                               \
  norm_b = norm_res = -1;                                                          \
  name(&type, &n2, a2, ia2, ja2, b2, x2, y2, &norm_b, &norm_res);                  \
  expect(y2[0] == 3 && y2[1] == 7 && norm_res == 0 && fabs(norm_b - sqrt(58.0)) < 1e-14, \
         #name, "wrong residual");
    RESIDUAL_NAMES(CALL_RESIDUAL)
  }

  /* [[2, 1], [1, 2]] has the eigenvalues 1 and 3 and the eigenvectors
   * (1, -1) / sqrt(2) and (1, 1) / sqrt(2) (up to their signs). */
  {
    int n2 = 2, lwork = 8, info = -99;
    double s[4] = {2, 1, 1, 2}, w[2], work[8];
    const double h = sqrt(0.5);
    dsyevvelquor_("V", "U", &n2, s, &n2, w, work, &lwork, &info);
    expect(info == 0 && fabs(w[0] - 1) < 1e-15 && fabs(w[1] - 3) < 1e-15 && fabs(fabs(s[0]) - h) < 1e-15 &&
               fabs(s[0] + s[1]) < 1e-15 && fabs(fabs(s[2]) - h) < 1e-15 && fabs(s[2] - s[3]) < 1e-15,
           "dsyevvelquor_", "wrong eigenvalues or eigenvectors");
  }

  /* The path 0-1-2-3 ordered (1, 3, 0, 2) with vertices 0 and 2 marked:
   * 1-based, marked vertices negated, vertex 0 as -n. */
  {
    int n4 = 4, xadj[5] = {0, 1, 3, 5, 6}, adjncy[6] = {1, 0, 2, 1, 3, 2};
    int isep[4] = {-1, 0, -1, 0}, perm[4] = {1, 3, 0, 2}, iperm[4] = {2, 0, 3, 1};
    const int perm1[4] = {2, 4, -4, -3}, iperm1[4] = {-4, 1, -4, 2}, xadj1[5] = {1, 2, 4, 6, 7};
    const int adjncy1[6] = {2, 1, 3, 2, 4, 3};
    int same = 1;
    METIS41VELQUOR_METIS41VELQUOR_Change2FNumberingOrderSepC(&n4, xadj, adjncy, isep, perm, iperm);
    for (int k = 0; k < 4; ++k) same = same && perm[k] == perm1[k] && iperm[k] == iperm1[k];
    for (int k = 0; k < 5; ++k) same = same && xadj[k] == xadj1[k];
    for (int k = 0; k < 6; ++k) same = same && adjncy[k] == adjncy1[k];
    expect(same, "METIS41VELQUOR_METIS41VELQUOR_Change2FNumberingOrderSepC", "wrong 1-based numbering");
  }

  if (calls != 45 + 2 + 12 + 2) {
    fprintf(stderr, "%d calls made, 61 expected\n", calls);
    ++failures;
  }
  if (failures == 0) printf("c services: all checks passed\n");
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
