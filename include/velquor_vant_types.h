/*
 * velquor: records of VANT, the library's iterative core.
 *
 * Plain C records shared by C, Fortran (through C) and C++ callers.  Every
 * record is standard-layout; fields appear in this order with these widths,
 * so a caller may read and write them directly.  All indices are 0-based.
 *
 * This header compiles as C99, C11 and C++, also after <complex.h> and the
 * other standard and POSIX headers.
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

/* Column-major dense matrix: entry (i, j) at a[i + j lda].  A caller may
 * lower m and n to work on a leading block; lda (rows allocated per column,
 * m at creation) and size (m n at creation) keep the allocation.  ipiv holds
 * LAPACK's pivots (max(m, n) entries at creation).  is_factored: 0 no
 * factors, 1 a and ipiv hold the LU factors, -1 a factorization failed (a
 * holds partial factors; solves fail until new values are written). */
typedef struct dm {
  double *a;
  int m;
  int n;
  int lda;
  int size;
  int *ipiv;
  int is_factored;
} dm;

/* ------------------------------------------------------------ block matrices */

/* A square smat cut into nb x nb sparse blocks along the block sizes: block
 * (I, J) at blocks[I nb + J], a real general smat whose column indices are
 * relative to the block's first column (NULL: the block has no entries). */
typedef struct sbmat {
  int nb;
  int dim;     /* order of the split matrix */
  int nnz;     /* its stored entries */
  int *bsizes; /* nb sizes, owned */
  smat **blocks;
} sbmat;

/* Block compressed rows of dense bn x bn blocks: block row I holds the blocks
 * k = ia[I] .. ia[I+1]-1, block k in block column ja[k] (ascending within a
 * block row), its values row by row at a[k bn2 ..]: entry (r, c) at
 * a[k bn2 + r bn + c].  sym = 1: only blocks with block column >= block row
 * are stored and each block row's first block is its diagonal block, held in
 * full.  The embedded operator multiplies the expanded (m bn) x (n bn)
 * matrix. */
typedef struct bmat {
  int m;   /* block rows */
  int n;   /* block columns */
  int nzb; /* stored blocks (the capacity while filling) */
  int bn;  /* block dimension */
  int bn2; /* bn * bn */
  int32_t *ia;
  int32_t *ja;
  double *a;
  int sym;
  int is_complex; /* values as (re, im) pairs; read only by bmat_get_ij_elem */
  struct linop linop;
} bmat;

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

/* -------------------------------------------------------------------- LSQR */

/* Parameters of LSQR (defaults of lsqr_init). */
typedef struct lsqr_param_record {
  double damp;   /* 0 */
  double atol;   /* 1e-8 */
  double btol;   /* 1e-8 */
  double conlim; /* 0: no condition limit */
  int itnlim;    /* 50 */
  int print;     /* 1: the report on standard output */
} lsqr_param_record;

/* Results of the last LSQR run.  var present on entry asks for variance
 * estimates: the run replaces it by a new vector of the solution's length
 * (released by lsqr_free). */
typedef struct lsqr_output_record {
  int istop; /* stop reason 0..7 */
  int itn;   /* iterations */
  double r1norm;
  double r2norm;
  double anorm;
  double acond;
  double arnorm;
  double xnorm;
  vec *var;
} lsqr_output_record;

/* Selected rows and columns of a larger general smat, for the products of
 * LSQR on the submatrix: the listed rows row_lst (its n the row count) and
 * the columns marked in col_mark at or above col_first, each at position
 * col_pos[j] of the short vector. */
typedef struct rs_info {
  bitvec *col_mark;
  perm *col_pos;
  int col_first;
  int row;      /* for the owner: the row whose sub-problem this is */
  int col_cnt;  /* number of selected columns */
  bitvec *row_mark;
  perm *row_lst;
  perm *row_pos;
  int row_first; /* for the owner: first and last listed row */
  int row_last;
} rs_info;

/* ------------------------------------------------ factorized approximate inverses */

/* Private data of XFSAI and MFSAI: M^-1 = Ls^T Ds Ls with Ls unit lower
 * triangular (rows sorted, the unit diagonal last) and Ds block diagonal
 * (1x1 and 2x2 blocks); the two references are the caller's (may be NULL). */
typedef struct fsai_factors {
  smat *Ls;
  smat *Ds;
  bitvec *prescribed_2x2; /* bit set: row is a 1x1 pivot */
  perm *row_start;        /* per row the smallest column its row of Ls may use */
} fsai_factors;

/* ----------------------------------------------------------- multilevel methods */

enum { PROJECTION_GALERKIN = 0, PROJECTION_LEFT_SCHUR = 1 };
enum { COARSENING_IS_GREEDY = 0, COARSENING_BLOCK_IS = 1 };
enum { AFF_INVERSION_DIAG = 0 };
enum { SMOOTHING_NONE = 0, SMOOTHING_ILUT = 1, SMOOTHING_GS = 2 };
enum { CORRECTION_AMG = 0, CORRECTION_ML_LU = 1 };

/* Parameters of a multilevel hierarchy (AML, AMG, SMAGGR; each reads a
 * subset). */
typedef struct AmlParam {
  int projection_method;
  double sparsify_fact; /* AML: coarse sparsification; SMAGGR: level-0 strength threshold */
  double sparsify_base; /* SMAGGR: threshold factor per level */
  double omega;         /* SMAGGR: damping of the prolongator smoother */
  double strong_pos;    /* AMG: strength factor of positive couplings */
  double strong_neg;    /* AMG: strength factor of negative couplings */
  int coarsening_method;
  int coarsening_bis_bsize;
  int aff_inversion_method;
  int smoothing_method;
  int pre_smooth;
  int pst_smooth;
  double ilut_thresh;
  int ilut_fill;
  int correction_method;
} AmlParam;

/* The library's handle on one direct factorization. */
struct direct_factorization;

/* One level of a hierarchy (each method fills a subset). */
typedef struct AmlLevel {
  smat *A;  /* level matrix (level 0: the caller's, or AML's permuted copy) */
  smat *R;  /* restriction, nc x n_l */
  smat *P;  /* prolongation, n_l x nc */
  smat *P_f;
  struct Precon *smoother;
  double eps;      /* SMAGGR: strength threshold of the level */
  unsigned int nc; /* coarse unknowns */
  struct perm *perm; /* fine-first ordering (AML, AMG) */
  smat *A_ff;
  smat *A_fc;
  smat *A_cf;
  smat *A_cc;
  smat *D_ff_inv;
  struct direct_factorization *direct; /* coarsest level: its factorization */
  AmlParam *param;                     /* the hierarchy's, not owned */
} AmlLevel;

/* Work storage of the AMG cycle, sized by the set-up (opaque). */
struct amg_workspace;

/* A hierarchy: levels[0 .. nlevels-1] built; the table has `capacity`
 * entries (unused ones may be NULL) and grows when max_levels asks for more
 * levels.  input is the caller's level-0 matrix, which the hierarchy never
 * releases.  cycle: the AMG cycle's work storage (NULL for AML and SMAGGR),
 * owned by the hierarchy. */
typedef struct Aml {
  AmlLevel **levels;
  int nlevels;
  int max_levels;
  int min_size;
  AmlParam *param;
  int capacity;
  smat *input;
  struct amg_workspace *cycle;
} Aml;

/* Private data of the SMAGGR preconditioner. */
typedef struct smaggr_data {
  Aml *hierarchy;
} smaggr_data;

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

/* ------------------------------------------------ direct-solver handle */

/* One instance of the public solver as the direct-solver handle drives it:
 * its handle, parameters and the matrix type derived from the matrix.  All
 * cleared when made, then given the handle's defaults. */
typedef struct direct_solver_state {
  void *handle[64];
  int iparam[64];
  double dparam[64];
  int matrix_type;   /* -2, 6, 11 or 13 */
  int message_level;
} direct_solver_state;

struct direct_factorization;
typedef int (*direct_solve_fn)(struct direct_factorization *self, vec *x, vec *b);
typedef int (*direct_solve_multiple_fn)(struct direct_factorization *self, int nrhs, double *x, double *b);
typedef void (*direct_free_fn)(struct direct_factorization *self);

/* The iterative library's handle on one factorization by the library's own
 * direct solver. */
typedef struct direct_factorization {
  char tag[8];                  /* "VELQ_LU" */
  char name[32];                /* "VELQUOR" */
  smat *matrix;                 /* matrix last analysed or factorized, not owned */
  direct_solver_state *state;   /* owned */
  struct perm *perm;                   /* caller's ordering, 1-based inverse; owned, optional */
  direct_solve_fn solve;        /* one right-hand side */
  direct_solve_multiple_fn solve_multiple_rhs;
  direct_free_fn free;
} direct_factorization;

/* ------------------------------- pivoted incomplete LDL^T factor record */

/* P A P^T ~ L D L^T with 1x1 and 2x2 pivots.  L holds the strict lower part
 * by columns: row k lists (j, l_jk), j > k; for a 2x2 block (k, k+1) row k
 * holds two slots per row index j, (j, l_jk) then (2147483647, l_j,k+1), and
 * row k+1 is empty.  D[k] is a 1x1 pivot, or d11 and D[k+1] d22 of a block
 * whose d21 is D_offdiag[k]. */
typedef struct ildlt_piv_info {
  vec *D;
  vec *D_offdiag;
  smat *L;
  uint32_t schur_size;   /* trailing rows holding an unfactored Schur complement */
  bitvec *pivots_2x2;    /* set for both indices of every 2x2 block */
  struct perm *perm;            /* p[i] = final position of row i */
  int owns_perm;
  vec *compens_target;   /* caller-owned */
  vec *work_bw;
  vec *work_fw;
  uint32_t pos_eig;
  uint32_t neg_eig;
  int is_complex;
} ildlt_piv_info;

/* One level of the multilevel incomplete LDL^T. */
typedef struct mildlt_level {
  ildlt_piv_info *fact;
  smat *V;               /* -(coupling of the factored rows to the Schur rows) */
  smat *level_matrix;
  uint32_t n;
  uint32_t nnz_offdiag;
  uint32_t n_fact;
  uint32_t n_schur;
  struct perm *perm;
  vec *scaling;
  direct_factorization *direct; /* coarsest level only */
} mildlt_level;

#define MILDLT_MAX_LEVELS 32

typedef struct mildlt_info {
  mildlt_level levels[MILDLT_MAX_LEVELS];
  int nlevels;
  vec *compens_target; /* caller-owned */
} mildlt_info;

/* -------------------------------------- matching and scaling records */

/* Matching, scaling and ordering of ILUT and ILUC (the Precon's
 * scaling_record).  The factors approximate P_o P_m D_r A D_c P_o^T. */
typedef struct ilu_scaling {
  struct perm *ordering_perm; /* nested dissection, p[old] = new */
  vec *row_scaling;           /* D_r */
  vec *col_scaling;           /* D_c */
  struct perm *matching_perm; /* P_m: p[row] = its new position */
  int use_scaling;            /* 1: the scalings are applied */
} ilu_scaling;

/* Matching and scaling of MPS_DIAG (no ordering). */
typedef struct mps_diag_scaling {
  vec *row_scaling;
  vec *col_scaling;
  struct perm *matching_perm;
  int use_scaling;
} mps_diag_scaling;

/* One row set of ILUT: row i holds count[i] entries in its own arrays. */
typedef struct ilut_rows {
  int32_t **idx;
  double **val;
  int32_t *count;
} ilut_rows;

typedef struct ilut_factors {
  ilut_rows *L; /* row i: multipliers l_ij, j < i */
  ilut_rows *U; /* row i: (i, 1/u_ii), then u_ij, j > i */
  int32_t n;
} ilut_factors;

/* ----------------------------------------------- iterative mode records */

/* Parameters of the iterative mode of the public interface. */
typedef struct VantPars {
  int solver_code;           /* 0 PCG, 1 BiCGStab, 2 GMRES, 3 GMRES-DR, 4 QMR, 5 SQMR */
  int max_iters;
  int max_iters_no_improvement;
  int restart;
  double eps;
  int stop_criterion;        /* 0, 1 or 2 */
  int extra_option;
  int scaling;
  int precon_code;
  double drop_tol;
  int condest_strategy;
  double pivot_2x2_strategy;
  double kappa;
  int max_levels;
  int min_level_size;
  double fill_factor;
  double schur_drop_tol;
  double pivot_eps;
  double pivot_2x2_param;
  int fill_max_mode;
  int verbosity;
  struct perm *perm;                /* owned */
  void *owned_data;          /* owned */
} VantPars;

/* Figures of the last call of the iterative mode. */
typedef struct VantInfo {
  int iterations;
  double rel_residual;
  double cleared1;
  int64_t factor_nnz;
  int64_t cleared2;
  double memory_kb;
} VantInfo;

#ifdef __cplusplus
}
#endif

#endif /* VELQUOR_VANT_TYPES_H */
