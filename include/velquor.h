/*
 * velquor: parallel sparse direct and iterative solver.
 *
 * Public C interface.  Every routine takes all its arguments by reference, so
 * the same entry serves C and Fortran callers.  Each routine is exported under
 * twelve spellings (lower/upper case, with and without a trailing underscore,
 * and with `_d`/`_z` appended); all spellings behave alike and the arithmetic
 * always follows `matrix_type`.  Only the plain lower-case spelling is declared
 * here; Fortran callers use `velquor_`, `velquorinit_`, ... through the usual
 * name mangling.
 *
 * Matrices are in compressed sparse row form, 1-based.  For the symmetric and
 * Hermitian types (2, -2, 4, -4, 6) only the upper triangle with the diagonal
 * is stored.  `a`, `b`, `x` hold doubles, or (real, imaginary) pairs of doubles
 * for the complex types (3, 4, -4, 6, 13).
 *
 * This header compiles as C99, C11 and C++, also after <complex.h> and the
 * other standard and POSIX headers.
 */
#ifndef VELQUOR_H
#define VELQUOR_H

/* C++ code that also has a namespace named `velquor` (the library itself)
 * defines VELQUOR_ABI_NAMESPACE to reach these functions inside that
 * namespace; they keep their C linkage and symbol names either way. */
#ifdef __cplusplus
#ifdef VELQUOR_ABI_NAMESPACE
namespace VELQUOR_ABI_NAMESPACE {
#endif
extern "C" {
#endif

/* Matrix types. */
enum {
  VELQUOR_REAL_STRUCT_SYM = 1,
  VELQUOR_REAL_SPD = 2,
  VELQUOR_REAL_SYM_INDEF = -2,
  VELQUOR_COMPLEX_STRUCT_SYM = 3,
  VELQUOR_COMPLEX_HPD = 4,
  VELQUOR_COMPLEX_HERM_INDEF = -4,
  VELQUOR_COMPLEX_SYM = 6,
  VELQUOR_REAL_UNSYM = 11,
  VELQUOR_COMPLEX_UNSYM = 13
};

/* Public error values returned in `error`.
 *
 * What a 0 from a solve promises (docs/user-guide.md, "What a solve
 * promises"), by how x was made:
 *  - one substitution (iparam(7) = 0 and no CG/CGS: the factor was shown
 *    accurate enough for it): the normwise backward error one substitution
 *    gives, about n u times the factor's growth times
 *    (||A|| ||x|| + ||b||) in the units of the equilibrated matrix, u the
 *    unit roundoff of the factor's precision, as LAPACK's xGETRS;
 *  - refined (iparam(7) >= 1) or CG/CGS: the componentwise backward error
 *    max_i |r_i| / (|A| |x| + |b|)_i within 1e-8 (2^-12 from a float
 *    factor; with a double factor a row only at rounding level in two
 *    unit-free frames is measured against the rounding of its block), and
 *    where the residual
 *    stays above 1e-6 of b, x set by A and b: the refinement converged, or
 *    A is not singular to working precision.
 * A failed check is -4 with an error block (message level 1) whose step
 * code says why: -116 the backward error above its bound, or the factor's
 * solves could not tell whether A is singular (a float factor, or
 * perturbed pivots: the block names what can settle it); -118 no solution
 * found (A singular to working precision: its condition estimated at 2^50
 * or more from solves that settled, or a solve that met a vector A maps to
 * exactly 0; or a row without entries where b is not 0); -114 a solution
 * or residual not finite. */
enum {
  VELQUOR_OK = 0,
  VELQUOR_ERR_INPUT = -1,        /* inconsistent input */
  VELQUOR_ERR_MEMORY = -2,       /* not enough memory */
  VELQUOR_ERR_ANALYSIS = -3,     /* failure in an analysis step */
  VELQUOR_ERR_NUMERICAL = -4,    /* factorization, solve, refinement or CG/CGS */
  VELQUOR_ERR_MATCHING = -6,     /* matching failed (types 11, 13) */
  VELQUOR_ERR_SILENT = -7,       /* -1 reported silently, or a diagonal-matrix problem */
  VELQUOR_ERR_OVERFLOW = -8      /* an integer count exceeds 32 bits */
};

/* Positions of the iparam and dparam entries, numbered from 1 as the
 * documentation and Fortran callers number them: iparam(3) is
 * iparam[VELQUOR_IPARAM_THREADS - 1] in C.  docs/user-guide.md gives each
 * entry's direction, defaults and meaning.  Positions not named here are
 * cleared by velquorinit and not read. */
#define VELQUOR_IPARAM_USE_CALLER_VALUES 1  /* in: 0 library defaults, 1 caller's values */
#define VELQUOR_IPARAM_ORDERING 2           /* in: 0 minimum degree, 1 constrained, 2 nested dissection */
#define VELQUOR_IPARAM_THREADS 3            /* in/out: thread count (below 1: the OpenMP team) */
#define VELQUOR_IPARAM_CGS 4                /* in: CG/CGS preconditioned by the factor */
#define VELQUOR_IPARAM_USER_PERM 5          /* in: caller's ordering in perm, or return it */
#define VELQUOR_IPARAM_SOLUTION_IN_B 6      /* in: 1 puts the solution into b */
#define VELQUOR_IPARAM_REFINEMENT_STEPS 7   /* out: refinement steps performed */
#define VELQUOR_IPARAM_MAX_REFINEMENT 8     /* in: maximum refinement steps; 0: up to 20,
                                               only where the factor is not shown accurate
                                               enough for one substitution (perturbed
                                               pivots, a pivot at rounding level, growth).
                                               Set it (20 is ample) to refine every solve */
#define VELQUOR_IPARAM_MEMORY_EXCLUDE 9     /* in: negative leaves numeric areas out of iparam(17) */
#define VELQUOR_IPARAM_PERTURBATION 10      /* in: pivot perturbation exponent */
#define VELQUOR_IPARAM_SCALING 11           /* in: scaling, 1 with the matching (1 with
                                               iparam(13) = 1 for symmetric indefinite and
                                               KKT matrices) */
#define VELQUOR_IPARAM_TRANSPOSED 12        /* in/out: transposed solve */
#define VELQUOR_IPARAM_MATCHING 13          /* in: weighted matching (1 recommended for
                                               symmetric indefinite and KKT matrices) */
#define VELQUOR_IPARAM_PERTURBED_PIVOTS 14  /* out (read by phase 33): perturbed pivots;
                                               > 0: the factor, inertia and log-determinant
                                               are those of a perturbed matrix */
#define VELQUOR_IPARAM_MEMORY_ANALYSIS 15   /* out: analysis peak memory, KB */
#define VELQUOR_IPARAM_MEMORY_KEPT 16       /* out: memory kept by the analysis, KB */
#define VELQUOR_IPARAM_MEMORY_NUMERIC 17    /* out: numerical memory, KB */
#define VELQUOR_IPARAM_FACTOR_ENTRIES 18    /* in/out: factor entries */
#define VELQUOR_IPARAM_GFLOP_COUNT 19       /* out: factorization operations, 10^9 */
#define VELQUOR_IPARAM_CGS_ITERATIONS 20    /* out: CG/CGS iterations */
#define VELQUOR_IPARAM_PIVOTING 21          /* in: 0 diagonal, 1 Bunch-Kaufman pivoting */
#define VELQUOR_IPARAM_POSITIVE_PIVOTS 22   /* out: positive pivots (inertia, type -2); a
                                               perturbed pivot counts by the sign of its
                                               replacement (no zero count); iterative mode:
                                               the preconditioner's counts, not A's */
#define VELQUOR_IPARAM_NEGATIVE_PIVOTS 23   /* out: negative pivots (inertia), as iparam(22) */
#define VELQUOR_IPARAM_SCHEDULE 24          /* in: parallel factorization schedule */
#define VELQUOR_IPARAM_SUBTREE_SOLVE 25     /* in: subtree-parallel solves */
#define VELQUOR_IPARAM_SOLVE_PARTS 26       /* in: 0 whole solve, 1 forward, 2 backward */
#define VELQUOR_IPARAM_PARALLEL_ORDERING 28 /* in: 1 parallel nested dissection */
#define VELQUOR_IPARAM_SINGLE_PRECISION 29  /* in: 1 single-precision factor; refined in
                                               double with iparam(8) nonzero or where the
                                               factor is not shown accurate enough for one
                                               substitution, else float accuracy */
#define VELQUOR_IPARAM_PANEL_WIDTH 30       /* in: panel width */
#define VELQUOR_IPARAM_PARTIAL_SOLVE 31     /* in: partial solve on the unknowns marked in perm:
                                               their entries of the solution with b taken as
                                               zero outside the marked rows */
#define VELQUOR_IPARAM_ITERATIVE 32         /* in: 1 iterative mode */
#define VELQUOR_IPARAM_LOG_DETERMINANT 33   /* in: 1 log-determinant into dparam(33) */
#define VELQUOR_IPARAM_EXACT_ORDER 34       /* in: 1 exact-order parallel factorization (same bits for every team) */
#define VELQUOR_IPARAM_INVERSE_STORAGE 36   /* in: selected inversion storage */
#define VELQUOR_IPARAM_INVERSE_FULL 37      /* in: 1 selected inverse on both triangles */
#define VELQUOR_IPARAM_SCHUR_SIZE 38        /* in: Schur-complement size S; a solve then
                                               returns A11^-1 b1, and b2 as given in the
                                               trailing S entries of x */
#define VELQUOR_IPARAM_SCHUR_ENTRIES 39     /* out: Schur-complement entries */
#define VELQUOR_IPARAM_EIGENVALUE_COUNT 48  /* in: expected negative count (iterative mode) */
#define VELQUOR_IPARAM_SEQUENTIAL_REQUEST 50 /* out: cleared by every direct-path call */
#define VELQUOR_IPARAM_PARTITIONED 51       /* in/out: partitioned LDL^T mode */
#define VELQUOR_IPARAM_PARTITIONED_PARTS 52 /* in/out: parts of the partitioned mode */

#define VELQUOR_DPARAM_MAX_ITERATIONS 1       /* in: iterative mode step limit */
#define VELQUOR_DPARAM_TOLERANCE 2            /* in: iterative mode tolerance */
#define VELQUOR_DPARAM_MIN_LEVEL_SIZE 3       /* in: multilevel minimum level size */
#define VELQUOR_DPARAM_MAX_LEVELS 4           /* in: multilevel maximum levels */
#define VELQUOR_DPARAM_DROP_TOLERANCE 5       /* in: drop tolerance */
#define VELQUOR_DPARAM_SCHUR_DROP_TOLERANCE 6 /* in: Schur drop tolerance */
#define VELQUOR_DPARAM_FILL_FACTOR 7          /* in: fill factor */
#define VELQUOR_DPARAM_INVERSE_NORM_BOUND 8   /* in: inverse-norm bound */
#define VELQUOR_DPARAM_STALL_ITERATIONS 9     /* in: steps without improvement */
#define VELQUOR_DPARAM_LOG_DETERMINANT 33     /* out: log|det A| without its sign (real types; 0 for complex) */
#define VELQUOR_DPARAM_RELATIVE_RESIDUAL 34   /* out: iterative mode relative residual,
                                                 written only with a nonzero message_level */
#define VELQUOR_DPARAM_ITERATIONS 35          /* out: iterative mode steps */

/* The handle: 64 pointer-sized slots owned by the caller, cleared by
 * velquorinit and released by phase -1. */
typedef void *velquor_handle_t[64];

/* Solver entry.  phase: 11 analysis, 12 analysis+factorization,
 * 13 analysis+factorization+solve, 22 factorization, 23 factorization+solve,
 * 33 solve, -22 selected inversion, 0 release one factorization,
 * -1 release everything.  iparam has 64 entries, dparam 64 entries. */
void velquor(void *handle, const int *max_fac_store, const int *matrix_number,
             const int *matrix_type, const int *phase, const int *n, double *a,
             int *ia, int *ja, int *perm, const int *nb, int *iparam,
             const int *message_level, double *b, double *x, int *error,
             double *dparam);

/* Init entry: clears the handle and writes the defaults of iparam (and, for
 * the iterative mode, solver = 1 with types -2, 6, 11, of dparam). */
void velquorinit(void *handle, const int *matrix_type, const int *solver,
                 int *iparam, double *dparam, int *error);

/* y = A x, norm_b = ||b||_2, norm_res = ||A x - b||_2. */
void velquor_residual(const int *matrix_type, const int *n, double *a, int *ia,
                      int *ja, double *b, double *x, double *y, double *norm_b,
                      double *norm_res);

/* Schur complement of the trailing iparam(38) unknowns.  velquor_get_schur
 * writes the block in compressed rows (the upper triangle for the symmetric
 * and Hermitian types).  velquor_add_schur forms C := alpha C + beta S on a
 * section; for the symmetric and Hermitian types it writes only the entries
 * on and below the block's diagonal.  It returns 1 with " *** error: SC not
 * full, use velquor_get_schurcomp" on standard output when the block is not
 * stored dense: extract such a block with velquor_get_schur (whose body is
 * exported as velquor_get_schurcomp_). */
void velquor_get_schur(void *handle, const int *max_fac_store,
                       const int *matrix_number, const int *matrix_type,
                       double *values, int *iS, int *jS);
void velquor_add_schur(const int *i1, const int *j1, const int *i2,
                       const int *j2, const double *alpha, const double *beta,
                       double *C, const int *ldc, void *handle,
                       const int *max_fac_store, const int *matrix_number,
                       const int *matrix_type, int *error);

/* Presence markers (empty bodies). */
void velquor_exist_parallel(void);
void velquor_ipopt_newinterface(void);

/* Matrix and vector checkers and the statistics printer.  Each name is also
 * exported as name_, name__, NAME_ and NAME.  `error` receives 0, or the code
 * of the first problem found (10 invalid argument, 100 bad row starts,
 * 101 column index out of range, 200 columns not strictly increasing,
 * 201 missing diagonal, 202 not upper triangular, 300 NaN, 301 infinite
 * value) with one line on standard error.  The _z forms take complex
 * (re, im) pairs; the printer writes its statistics on standard output. */
void velquor_chkmatrix(const int *matrix_type, const int *n, const double *a,
                       const int *ia, const int *ja, int *error);
void velquor_chkmatrix_d(const int *matrix_type, const int *n, const double *a,
                         const int *ia, const int *ja, int *error);
void velquor_chkmatrix_z(const int *matrix_type, const int *n, const double *a,
                         const int *ia, const int *ja, int *error);
void velquor_chkvec(const int *n, const int *nb, const double *b, int *error);
void velquor_chkvec_D(const int *n, const int *nb, const double *b, int *error);
void velquor_chkvec_z(const int *n, const int *nb, const double *b, int *error);
void velquor_printstats(const int *matrix_type, const int *n, const double *a,
                        const int *ia, const int *ja, const int *nb,
                        const double *b, int *error);
void velquor_printstats_D(const int *matrix_type, const int *n, const double *a,
                          const int *ia, const int *ja, const int *nb,
                          const double *b, int *error);
void velquor_printstats_z(const int *matrix_type, const int *n, const double *a,
                          const int *ia, const int *ja, const int *nb,
                          const double *b, int *error);

/* The bodies of the checkers, scalars by value. */
void velquor_chkmatrixCC(int matrix_type, int n, const double *a, const int *ia,
                         const int *ja, int *error);
void velquor_chkmatrix_zCC(int matrix_type, int n, const double *a,
                           const int *ia, const int *ja, int *error);
void velquor_chkvecCC(int n, int nb, const double *b, int *error);
void velquor_chkvec_zCC(int n, int nb, const double *b, int *error);
void velquor_printstatsCC(int matrix_type, int n, const double *a, const int *ia,
                          const int *ja, int nb, const double *b, int *error);
void velquor_printstats_zCC(int matrix_type, int n, const double *a,
                            const int *ia, const int *ja, int nb,
                            const double *b, int *error);

#ifdef __cplusplus
}
#ifdef VELQUOR_ABI_NAMESPACE
}
#endif
#endif

#endif /* VELQUOR_H */
