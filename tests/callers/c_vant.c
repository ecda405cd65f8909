/* A C99 program that uses the iterative core the way a C caller does:
 * records read and written directly, a 1-based matrix wrapped in place, the
 * products called directly and through the operator slot, the variadic log
 * printers, a refused call that returns NULL instead of ending the
 * program, a preconditioner and a solver chosen by name, and a dense solve. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "velquor_vant.h"

static int failures = 0;
#define CHECK(cond)                                                          \
  do {                                                                       \
    if (!(cond)) {                                                           \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                            \
    }                                                                        \
  } while (0)

int main(void) {
  /* The symmetric [[2, 1], [1, 3]], upper triangle, 1-based. */
  int ia[3] = {1, 3, 4}, ja[3] = {1, 2, 2};
  double a[3] = {2, 1, 3};
  smat *A;
  vec *x, *y, *r, *bad;
  double re = 0, im = 0;

  vant_debug_set_level(0); /* no log file from this program */
  A = smat_new_from(2, 2, ia, ja, a, 1, 1);
  CHECK(A != NULL);
  CHECK(ia[0] == 0 && ia[2] == 3 && ja[1] == 1);
  CHECK(A->sym == 1 && A->nnz == 3);

  x = vec_new(2);
  vec_set(x, 1.0);
  y = smat_vecmul(NULL, A, x);
  CHECK(y != NULL && y->v[0] == 3.0 && y->v[1] == 4.0);

  /* Through the operator slot: y = 2 A x - y. */
  CHECK(A->linop.gemv(A->linop.data, x, y, 2.0, -1.0) == y);
  CHECK(y->v[0] == 3.0 && y->v[1] == 4.0);

  r = linop_calc_residual(NULL, &A->linop, x, y);
  CHECK(r != NULL && r->v[0] == 0.0 && r->v[1] == 0.0);

  CHECK(smat_get_ij_elem(A, 1, 0, &re, &im) == 1 && re == 1.0);
  CHECK(fabs(smat_frobenius_norm(A) - sqrt(15.0)) < 1e-15);

  /* A complex vector cannot be copied into a real one: refused. */
  bad = vec_new_cpx(2);
  CHECK(vec_copy(x, bad) == NULL);
  CHECK(x->v[0] == 1.0);

  _vant_print_stat_msg("suppressed at level %d", 0);

  /* A preconditioner by name, a solver by name, and the record slots. */
  {
    Precon *P = precon_new_by_name("diag");
    Solver *s = solver_new("pcg");
    vec *b = vec_new(2), *sol = vec_new_zero(2, 0);
    dmat *D = dmat_new(2, 2);
    vec *rhs = vec_new(2);
    CHECK(P != NULL && s != NULL && D != NULL);
    CHECK(P->setup(P, A) == 1);
    b->v[0] = 3.0;
    b->v[1] = 4.0;
    solver_set_precon(s, P);
    solver_set_epsilon(s, 1e-12);
    solver_solve(s, A, sol, b);
    CHECK(s->status == VANT_SOLVER_CONVERGED);
    CHECK(fabs(sol->v[0] - 1.0) < 1e-12 && fabs(sol->v[1] - 1.0) < 1e-12);
    CHECK(methods[1].solve(A, sol, b, P, 10, s, 1e-12) >= 1);
    /* The dense [[4, 1], [2, 3]] stored by rows, solved after transposing. */
    D->a[0] = 4; D->a[1] = 1; D->a[2] = 2; D->a[3] = 3;
    rhs->v[0] = 1;
    rhs->v[1] = 2;
    dmat_trans(D);
    CHECK(dmat_lu(D) == 0 && dmat_lu_solve(D, rhs) == 0);
    CHECK(fabs(rhs->v[0] - 0.1) < 1e-15 && fabs(rhs->v[1] - 0.6) < 1e-15);
    dmat_free(D);
    vec_release(rhs);
    vec_release(b);
    vec_release(sol);
    solver_free(s);
    precon_free(P, -1);
  }

  smat_to_fortran_indexing(A);
  CHECK(ia[0] == 1 && ia[2] == 4 && ja[1] == 2);
  free(A); /* a wrapper: the record alone */
  vec_release(x);
  vec_release(y);
  vec_release(r);
  vec_release(bad);

  if (failures == 0) printf("c_vant: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
