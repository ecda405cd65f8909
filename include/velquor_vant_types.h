/*
 * velquor: records of VANT, the library's iterative core.
 *
 * Plain C records shared by C, Fortran (through C) and C++ callers.  Every
 * record is standard-layout; fields appear in this order with these widths,
 * so a caller may read and write them directly.  All indices are 0-based.
 *
 * This header compiles as C99 and as C++.
 */
#ifndef VELQUOR_VANT_TYPES_H
#define VELQUOR_VANT_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Dense vector: n real values, or n complex values stored as interleaved
 * (real, imaginary) pairs (2n doubles).  capacity is the number of entries
 * `v` has room for (0 in a view made by vec_init). */
typedef struct vec {
  uint32_t n;
  double *v;
  uint32_t capacity;
  int is_complex; /* 0 real, 1 complex */
} vec;

/* Permutation, or a plain owned int array of n entries.  As a permutation
 * p[i] is the new position of item i (new[p[i]] = old[i]). */
typedef struct perm {
  uint32_t n;
  int32_t *p;
} perm;

/* A permutation as its disjoint cycles: elems holds the cycles one after
 * the other (each element followed by its image, the last one's image is
 * the first); cycle k occupies elems[start[k]] .. elems[start[k+1]-1].
 * Example: p = (1, 2, 0, 3) gives elems = (0, 1, 2, 3), start = (0, 3, 4). */
typedef struct permcycle {
  uint32_t n;
  uint32_t ncycles;
  int32_t *elems; /* n entries */
  int32_t *start; /* n + 1 entries */
} permcycle;

/* Fixed-size set of marks over 0..size-1: bit i is bit i mod 32 of word
 * i / 32; words = (size + 31) / 32. */
typedef struct bitvec {
  uint32_t size;
  uint32_t words;
  int owns; /* 1 when the record owns `bits` */
  uint32_t *bits;
} bitvec;

/* Bounded unordered list of ints; callers append by writing idx[n++]. */
typedef struct jdxlist {
  int32_t capacity;
  int32_t n;
  int32_t *idx;
} jdxlist;

/* Indexed binary max-heap over the elements 0..elems_prealloc-1: oind is
 * the element at each heap position, prio the priority of each element,
 * invperm the heap position of each element (-1 when absent). */
typedef struct prioq {
  uint32_t *oind;
  double *prio;
  perm *invperm;
  uint32_t elems_prealloc;
  int owns;
  int32_t size;
} prioq;

/* Linear operator: y = alpha Op x + beta y through the gemv slot (Op^T
 * through gemv_trans); both return y.  A beta of exactly 0 never reads y. */
typedef vec *(*linop_gemv_fn)(void *data, vec *x, vec *y, double alpha, double beta);

typedef struct linop {
  int32_t tag; /* 0x25109500 */
  int32_t m;
  int32_t n;
  void *data;
  const char *name;
  linop_gemv_fn gemv;
  linop_gemv_fn gemv_trans;
} linop;

/* Sparse matrix in compressed rows, 0-based, rows sorted by column.  A
 * symmetric matrix (sym = 1) stores the upper triangle, each row's diagonal
 * first.  a holds one double per entry, two (real, imaginary) for a complex
 * matrix, or is NULL for a pattern.  Example, the symmetric [[2, 1], [1, 3]]:
 *     ia = (0, 2, 3)   ja = (0, 1, 1)   a = (2, 1, 3)
 * Type codes of the creating functions: 0 real general, 1 real symmetric,
 * 2 complex general, 3 complex symmetric. */
typedef struct smat {
  uint32_t m;
  uint32_t n;
  int pos_eig;
  int neg_eig;
  int perturbed_pivots;
  uint32_t nnz;
  int sym;
  int is_complex;
  int32_t *ia;
  int32_t *ja;
  double *a;
  struct linop linop; /* the matrix as an operator; data points at the matrix */
} smat;

/* Column view of a square smat: column j's entries are k = col_start[j] ..
 * col_start[j+1]-1, in row order; row_ind[k] is their row and entry_pos[k]
 * their position in the matrix's ja and a. */
typedef struct smat_col_index {
  smat *A;
  int32_t *col_start;
  int32_t *row_ind;
  int32_t *entry_pos;
} smat_col_index;

/* Incomplete factorization (I + L)(D + U): L is the strict lower triangle
 * stored by columns (row k of L holds column k, its column indices being the
 * rows below k), U the strict upper triangle by rows, D the diagonal. */
typedef struct ldu {
  smat *L;
  smat *U;
  vec *D;
} ldu;


/* Dense matrix stored by rows: entry (i, j) at a[i n + j].  The operations
 * backed by LAPACK and BLAS hand `a` to them as a column-major array, which
 * for a square matrix is the transpose (each function says what it
 * computes).  perm: LAPACK's 1-based pivots of the last LU or symmetric
 * indefinite factorization (m entries, owned), or NULL. */
typedef struct dmat {
  int m;
  int n;
  double *a;
  int *perm;
} dmat;

/* ------------------------------------------------------------ preconditioners */

struct Precon;

/* out := M^-1 in (or M^-T in); out NULL makes a new vector.  Returns out, or
 * NULL on failure. */
typedef vec *(*precon_apply_fn)(vec *out, struct Precon *self, vec *in);
typedef struct Precon *(*precon_create_fn)(void);
/* Builds the preconditioner for A: nonzero on success, 0 on failure. */
typedef int (*precon_setup_fn)(struct Precon *self, smat *A);
/* Releases the kind's data and, unless the kind keeps it for that phase,
 * the object itself. */
typedef void (*precon_free_fn)(struct Precon *self, int phase);

/* One preconditioner object; a kind's constant class record has the same
 * layout (A, M, kind_flag, phase and scaling_record empty).  Creating an
 * object copies its class record into a new allocation. */
typedef struct Precon {
  char name[32]; /* class name, zero-terminated */
  precon_apply_fn apply;
  precon_apply_fn apply_trans; /* NULL: no transposed solve */
  precon_create_fn create;
  precon_setup_fn setup; /* NULL: no set-up needed */
  precon_free_fn free;
  smat *A;   /* matrix of the last set-up, not owned */
  void *M;   /* the kind's private data */
  double dpar[64];
  int ipar[64]; /* parameters, then results written by the set-up */
  int kind_flag;
  int phase; /* public phase of the iterative mode's current call */
  void *scaling_record;
} Precon;

/* A row of the `preconditioners` table: selection name and create function. */
typedef struct precon_table_entry {
  char name[32];
  precon_create_fn create;
} precon_table_entry;

/* ---------------------------------------------------------------- solvers */

struct Solver;

/* Table form of every iterative method: x holds the start on entry and the
 * solution on return; P may be NULL (no preconditioner), info NULL (no
 * report).  Returns the step count, -1 when the call is refused. */
typedef int (*solver_method_fn)(smat *A, vec *x, vec *b, struct Precon *P, int maxiter, struct Solver *info,
                                double eps);

typedef struct solver_table_entry {
  char name[32];
  solver_method_fn solve;
} solver_table_entry;

/* Outcome of a run, left in Solver.status (and SQMR's status output). */
#define VANT_SOLVER_CONVERGED 0       /* stopping test met, or the optimizer callback asked to stop */
#define VANT_SOLVER_MAXITER (-100)    /* step limit reached without meeting the test */
#define VANT_SOLVER_STAGNATION (-101) /* no improvement within the stagnation limit */
#define VANT_SOLVER_BREAKDOWN (-102)  /* a denominator of the recurrence vanished */
#define VANT_SOLVER_RHO_ZERO (-103)   /* the bilinear product rho vanished */
#define VANT_SOLVER_REFUSED (-104)    /* input refused, or the method is not available */

/* A method chosen by name, bound to a preconditioner, a tolerance and a step
 * limit; the last run's results are kept. */
typedef struct Solver {
  solver_method_fn solve;
  void *param;      /* caller's attachment; no method reads it */
  const char *name; /* row name in `methods` */
  struct Precon *precon; /* not owned; NULL: none */
  double epsilon;   /* 1e-8 after solver_new */
  int maxiter;      /* 100 after solver_new */
  double rel_residual; /* reached by the last run */
  int iterations;      /* steps of the last run */
  vec *residual_history; /* owned; entry k-1 is the relative residual after step k */
  int status;          /* VANT_SOLVER_* of the last run */
} Solver;

/* --------------------------------------------------- orderings and matchings */

/* Fill-reducing or structural ordering of a square matrix (only its pattern
 * is read): p[old] = new.  Returns 1 (0 when refused); the independent-set
 * orderings return a count instead. */
typedef int (*reordering_fn)(const smat *A, perm *p);
/* Unsymmetric matching: p[j] = row matched to column j; r and c receive the
 * row and column log-scalings. */
typedef void (*unsym_matching_fn)(const smat *A, perm *p, vec *r, vec *c);

/* Per-step callback of an outside optimizer: nonzero asks the solver to stop. */
typedef int (*ipopt_callback_fn)(int n, double *x, double *r, int step, double norm_b, double norm_r);

#ifdef __cplusplus
}
#endif

#endif /* VELQUOR_VANT_TYPES_H */
