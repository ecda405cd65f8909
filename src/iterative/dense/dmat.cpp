// Dense matrix dmat: creation, copies, element-wise operations, scalings,
// norms, products and the LAPACK-backed factorizations and solvers.
//
// Storage is by rows (entry (i, j) at a[i n + j]).  BLAS and LAPACK read the
// same array by columns: the column-major view of a row-major m x n matrix
// is its transpose, an n x m matrix with leading dimension n.  Every product
// below is computed on that view (C = A B is C^T = B^T A^T), so the results
// are the row-wise ones.  The LU and symmetric operations pass the array
// unchanged with leading dimension m, as their callers expect: dmat_lu of a
// square matrix factorizes A^T, and callers that solve with A transpose it
// first.
//
// Dense failures return LAPACK's info (with the message "Error after DGETRF
// %d" or "Error after DGETRS %d" on standard output for the LU) instead of
// ending the process.
#include "iterative/dense/vant_dense.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/blas_lapack.hpp"

// Works on dmat headers that hold a row-wise value array and an optional pivot array, both
// released with std::free by dmat_free. Functions check shapes and pointers first and then either
// loop over the values or hand them to BLAS and LAPACK, whose factorizations and solvers overwrite
// their input. The pivot pointer perm carries state between calls: dmat_lu fills it, dmat_lu_solve
// needs it, the copy functions duplicate it, dmat_clear drops it, and dmat_dgemm refuses operands
// that have it. A caller therefore runs dmat_lu, checks for a zero return, and only then solves.
#define VANT_SOURCE "src/iterative/dense/dmat.cpp"

namespace velquor::vant {

namespace {

// Both factors are widened before multiplying, because an int product would overflow for large
// matrices: 50000 x 50000 is 2.5e9 entries. A negative dimension would turn into a huge count, so
// require_dmat has to come first where dimensions are not already known to be valid.
std::size_t count_of(const dmat* A) { return static_cast<std::size_t>(A->m) * static_cast<std::size_t>(A->n); }

void require_dmat(const dmat* A, const char* text) {
  VANT_REQUIRE(A != nullptr, text);
  VANT_REQUIRE(A->m >= 0 && A->n >= 0, "A->m >= 0 && A->n >= 0");
}

// A null value array is accepted as long as the matrix has no entries.
void require_values(const dmat* A) {
  VANT_REQUIRE(count_of(A) == 0 || A->a != nullptr, "A->a != ((void *)0)");
}

// The length is a minimum, so a longer vector passes and its tail is ignored by the element-wise
// callers.
void require_real_vec(const vec* v, std::size_t n, const char* text) {
  VANT_REQUIRE(v != nullptr, text);
  VANT_REQUIRE(v->is_complex == 0, "v->is_complex == 0");
  VANT_REQUIRE(v->n >= n, text);
}

/// Replaces B's pivots by a copy of A's m pivots, or releases them.
void copy_pivots(dmat* B, const dmat* A) {
  if (A->perm == nullptr) {
    std::free(B->perm);
    B->perm = nullptr;
    return;
  }
  // The copy is complete before B's old pivots are freed, so the function also works when A and B
  // are the same matrix or share the pivot array.
  Buffer<int> p = buffer<int>(static_cast<std::size_t>(A->m));
  std::memcpy(p.get(), A->perm, sizeof(int) * static_cast<std::size_t>(A->m));
  std::free(B->perm);
  B->perm = p.release();
}

constexpr blas_int one = 1;

/// The leading dimension LAPACK requires (at least 1).
blas_int ld(int v) { return v > 0 ? v : 1; }

}  // namespace

// Frees the pivots, the values and the header itself, so it must not be used on a header that
// lives on the stack or whose value array belongs to someone else.
void DmatDeleter::operator()(dmat* D) const noexcept {
  if (D == nullptr) return;
  std::free(D->perm);
  std::free(D->a);
  std::free(D);
}

// ------------------------------------------------------ creation and release

void dmat_init(dmat* D, int m, int n) {
  // Only the header fields are set. Nothing is allocated and old pointers are overwritten without
  // being freed, so a header that still owns arrays must be released first.
  VANT_REQUIRE(D != nullptr, "D != ((void *)0)");
  D->m = m;
  D->n = n;
  D->a = nullptr;
  D->perm = nullptr;
}

// Wraps an existing array without copying it; the array must hold m * n values and outlive the
// header's use of it.
void dmat_init_from(dmat* D, int m, int n, double* a) {
  VANT_REQUIRE(D != nullptr, "D != ((void *)0)");
  D->m = m;
  D->n = n;
  D->a = a;
  D->perm = nullptr;
}

// Heap-allocated counterpart of dmat_init_from. Release the result with dmat_free_struct when the
// array stays with the caller; dmat_free would free the array as well.
dmat* dmat_new_from(int m, int n, double* a) {
  VANT_REQUIRE(m >= 0 && n >= 0, "m >= 0 && n >= 0");
  dmat* D = alloc<dmat>(1);
  dmat_init_from(D, m, n, a);
  return D;
}

dmat* dmat_new(int m, int n) {
  VANT_REQUIRE(m >= 0 && n >= 0, "m >= 0 && n >= 0");
  // The zeroed header gives the owning pointer null fields to work with, so it can be destroyed
  // correctly before the values are attached. The values themselves are not set here; callers that
  // need zeros clear them.
  DmatPtr D(alloc_zero<dmat>(1));
  D->m = m;
  D->n = n;
  D->a = alloc<double>(count_of(D.get()));
  return D.release();
}

void dmat_init_value(dmat* D, double x) {
  require_dmat(D, "D != ((void *)0)");
  require_values(D);
  for (std::size_t k = 0; k < count_of(D); ++k) D->a[k] = x;
}

void dmat_clear(dmat* D) {
  require_dmat(D, "D != ((void *)0)");
  require_values(D);
  if (count_of(D) > 0) std::memset(D->a, 0, sizeof(double) * count_of(D));
  // An all-zero matrix has no factors, so pivots from an earlier dmat_lu must go too. dmat_ident
  // and dmat_from_smat rely on this to return a matrix without stale pivots.
  std::free(D->perm);
  D->perm = nullptr;
}

void dmat_ident(dmat* A) {
  require_dmat(A, "A != ((void *)0)");
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  dmat_clear(A);
  for (int i = 0; i < A->m; ++i) A->a[static_cast<std::size_t>(i) * A->n + i] = 1.0;
}

void dmat_free(dmat* D) { DmatDeleter()(D); }

// Frees the header alone and leaves a and perm allocated, for headers built over an array that
// someone else owns.
void dmat_free_struct(dmat* D) { std::free(D); }

dmat* dmat_copy(const dmat* A) {
  require_dmat(A, "A != ((void *)0)");
  require_values(A);
  DmatPtr B(dmat_new(A->m, A->n));
  if (count_of(A) > 0) std::memcpy(B->a, A->a, sizeof(double) * count_of(A));
  // Copying the pivots along with the values means that the copy of a factorized matrix can go
  // straight to dmat_lu_solve.
  copy_pivots(B.get(), A);
  return B.release();
}

void dmat_copy_to(dmat* B, const dmat* A) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(B != nullptr, "B != ((void *)0)");
  VANT_REQUIRE(A->m == B->m, "A->m == B->m");
  VANT_REQUIRE(A->n == B->n, "A->n == B->n");
  require_values(A);
  require_values(B);
  copy_pivots(B, A);
  // memmove rather than memcpy keeps the copy valid when the two headers point at the same or
  // overlapping storage.
  if (count_of(A) > 0) std::memmove(B->a, A->a, sizeof(double) * count_of(A));
}

// Swaps each entry above the diagonal with its mirror image, which works in place only for a
// square matrix. The pivots are not touched.
void dmat_trans(dmat* A) {
  require_dmat(A, "A != ((void *)0)");
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  require_values(A);
  const std::size_t n = static_cast<std::size_t>(A->n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) std::swap(A->a[i * n + j], A->a[j * n + i]);
}

void dmat_copy_trans_to(dmat* B, const dmat* A) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(B != nullptr, "B != ((void *)0)");
  VANT_REQUIRE(A->m == B->n, "A->m == B->n");
  VANT_REQUIRE(A->n == B->m, "A->n == B->m");
  // With a shared array, writes would destroy entries that have not been read yet; dmat_trans is
  // the in-place variant for square matrices.
  VANT_REQUIRE(A->a != B->a || count_of(A) == 0, "A->a != B->a");
  require_values(A);
  require_values(B);
  copy_pivots(B, A);
  const std::size_t m = static_cast<std::size_t>(A->m), n = static_cast<std::size_t>(A->n);
  // B's rows have length m, so entry (i, j) lands at j m + i. For a 2 x 3 matrix A, entry (0, 1)
  // moves from a[1] to position 1 * 2 + 0 = 2.
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < n; ++j) B->a[j * m + i] = A->a[i * n + j];
}

// Expands a packed upper triangle, stored row by row in n (n + 1) / 2 values, into a full matrix.
// D takes over S's dimensions, so D->a must already have room for n * n values, whatever size D
// had before; this is not checked.
void dmat_copy_to_full_from_sym(dmat* D, const dmat* S) {
  require_dmat(D, "D != ((void *)0)");
  require_dmat(S, "S != ((void *)0)");
  const std::size_t n = static_cast<std::size_t>(S->n);
  VANT_REQUIRE(n == 0 || (D->a != nullptr && S->a != nullptr), "D->a && S->a");
  D->m = S->m;
  D->n = S->n;
  std::size_t row = 0;  // packed offset of row i
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i; j < n; ++j) {
      const double v = S->a[row + (j - i)];
      D->a[i * n + j] = v;
      D->a[j * n + i] = v;
    }
    // Row i of the packed form has n - i entries. For n = 3 the rows start at 0, 3 and 5, so entry
    // (1, 2) is read from 3 + 1 = 4.
    row += n - i;
  }
}

// Packs the upper triangle of D's leading n x n block, in the layout that
// dmat_copy_to_full_from_sym reads. The entries of D below the diagonal are never read, and D may
// be larger than S because its own row length is the stride.
void dmat_copy_to_sym_from_full(dmat* S, const dmat* D) {
  require_dmat(D, "D != ((void *)0)");
  require_dmat(S, "S != ((void *)0)");
  const std::size_t n = static_cast<std::size_t>(S->n);
  VANT_REQUIRE(static_cast<std::size_t>(D->m) >= n && static_cast<std::size_t>(D->n) >= n, "D->m >= S->n && D->n >= S->n");
  VANT_REQUIRE(n == 0 || (D->a != nullptr && S->a != nullptr), "D->a && S->a");
  const std::size_t stride = static_cast<std::size_t>(D->n);
  std::size_t row = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i; j < n; ++j) S->a[row + (j - i)] = D->a[i * stride + j];
    row += n - i;
  }
}

// Copies the first m * n stored values in storage order and ignores the row and column indices.
// The result is the matrix itself only if S stores its entries densely, row after row, with D's
// row length.
void smat_into_dmat(const smat* S, dmat* D) {
  VANT_REQUIRE(S != nullptr, "S != ((void *)0)");
  require_dmat(D, "D != ((void *)0)");
  require_values(D);
  VANT_REQUIRE(S->is_complex == 0, "S->is_complex == 0");
  VANT_REQUIRE(count_of(D) <= S->nnz && (count_of(D) == 0 || S->a != nullptr), "D->m * D->n <= S->nnz");
  if (count_of(D) > 0) std::memcpy(D->a, S->a, sizeof(double) * count_of(D));
}

dmat* dmat_get_diag_block_from_smat(const smat* A, int size, int start) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(A->is_complex == 0 && A->a != nullptr, "real A with values");
  VANT_REQUIRE(size >= 0 && start >= 0, "size >= 0 && start >= 0");
  // The sums are formed in 64 bits so that a large start plus size cannot wrap around and pass the
  // check.
  VANT_REQUIRE(static_cast<std::int64_t>(start) + size <= static_cast<std::int64_t>(A->m) &&
                   static_cast<std::int64_t>(start) + size <= static_cast<std::int64_t>(A->n),
               "start + size <= A->m");
  DmatPtr D(dmat_new(size, size));
  // Only stored entries are written below, so positions absent from the sparse pattern must be
  // zero beforehand.
  if (size > 0) std::memset(D->a, 0, sizeof(double) * count_of(D.get()));
  const int end = start + size;
  for (int i = start; i < end; ++i) {
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const int j = A->ja[k];
      // Leaving the row early relies on column indices in ascending order; in an unsorted row,
      // block entries behind a larger column would be missed. With start = 2 and size = 2, entry
      // (3, 2) goes to position 1 * 2 + 0 = 2.
      if (j >= end) break;
      if (j >= start) D->a[static_cast<std::size_t>(i - start) * size + (j - start)] = A->a[k];
    }
  }
  return D.release();
}

// Only trans equal to 1 writes the transpose; any other value gives a plain copy. Stored entries
// are taken as they are and nothing is mirrored, hence the demand that sym be 0. If a position is
// stored twice, the later value wins.
void dmat_from_smat(dmat* D, const smat* A, int trans) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  require_dmat(D, "B != ((void *)0)");
  VANT_REQUIRE(A->sym == 0, "A->sym == 0");
  VANT_REQUIRE(A->is_complex == 0 && (A->nnz == 0 || A->a != nullptr), "real A with values");
  if (trans == 1) {
    VANT_REQUIRE(static_cast<std::int64_t>(A->m) == D->n, "A->m == B->n");
    VANT_REQUIRE(static_cast<std::int64_t>(A->n) == D->m, "A->n == B->m");
  } else {
    VANT_REQUIRE(static_cast<std::int64_t>(A->m) == D->m, "A->m == B->m");
    VANT_REQUIRE(static_cast<std::int64_t>(A->n) == D->n, "A->n == B->n");
  }
  dmat_clear(D);
  const std::size_t stride = static_cast<std::size_t>(D->n);
  for (std::uint32_t i = 0; i < A->m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      // The unsigned conversion turns a negative column index into a huge number, so the single
      // comparison below rejects both ends of the range before D is written.
      const std::size_t j = static_cast<std::size_t>(A->ja[k]);
      VANT_REQUIRE(j < A->n, "A->ja[k] < A->n");
      if (trans == 1)
        D->a[j * stride + i] = A->a[k];
      else
        D->a[i * stride + j] = A->a[k];
    }
}

void dmat_print(const dmat* A) {
  require_dmat(A, "A != ((void *)0)");
  require_values(A);
  for (int i = 0; i < A->m; ++i) {
    for (int j = 0; j < A->n; ++j) std::printf("% 8.2f ", A->a[static_cast<std::size_t>(i) * A->n + j]);
    std::printf("\n");
  }
  std::printf("\n");
  std::fflush(stdout);
}

// ------------------------------------------------ element-wise, scalings, norms

double dmat_inf_norm(const dmat* A) {
  require_dmat(A, "A != ((void *)0)");
  require_values(A);
  double best = 0.0;
  for (int i = 0; i < A->m; ++i) {
    double s = 0.0;
    for (int j = 0; j < A->n; ++j) s += std::fabs(A->a[static_cast<std::size_t>(i) * A->n + j]);
    if (s > best || i == 0) best = s;
  }
  return best;
}

// Returns 1 for equal shapes whose entries differ by at most 1e-14. The tolerance is absolute, so
// it is very strict for large values and loose for tiny ones. The negated comparison makes a NaN
// difference count as unequal. Pivots are not compared.
int dmat_equal(const dmat* A, const dmat* B) {
  require_dmat(A, "A != ((void *)0)");
  require_dmat(B, "B != ((void *)0)");
  if (A->m != B->m || A->n != B->n) return 0;
  require_values(A);
  require_values(B);
  for (std::size_t k = 0; k < count_of(A); ++k)
    if (!(std::fabs(A->a[k] - B->a[k]) <= 1e-14)) return 0;
  return 1;
}

void dmat_add(dmat* A, const dmat* B) {
  require_dmat(A, "A != ((void *)0)");
  require_dmat(B, "B != ((void *)0)");
  VANT_REQUIRE(A->m == B->m, "A->m == B->m");
  VANT_REQUIRE(A->n == B->n, "A->n == B->n");
  // This compares the pointers, not the pivots, so in practice both matrices are unfactorized.
  // Adding LU factors entry by entry would not give the factors of the sum.
  VANT_REQUIRE(A->perm == B->perm, "A->perm == B->perm");
  require_values(A);
  require_values(B);
  for (std::size_t k = 0; k < count_of(A); ++k) A->a[k] += B->a[k];
}

void dmat_add_5x5(dmat* A, const dmat* B) {
  require_dmat(A, "A != ((void *)0)");
  require_dmat(B, "B != ((void *)0)");
  // Only the number of entries is checked, not the shape; the first 25 values are treated as the
  // block.
  VANT_REQUIRE(count_of(A) >= 25 && count_of(B) >= 25, "5 x 5 matrices");
  for (int k = 0; k < 25; ++k) A->a[k] += B->a[k];
}

void dmat_scale_scalar(dmat* A, double s) {
  require_dmat(A, "A != ((void *)0)");
  require_values(A);
  for (std::size_t k = 0; k < count_of(A); ++k) A->a[k] *= s;
}

// Computes diag(r) A diag(c): entry (i, j) is multiplied by r_i and c_j. With r_i = 0.5, c_j = 3
// and an entry of 4, the result is 6.
void dmat_scale(dmat* A, const vec* r, const vec* c) {
  require_dmat(A, "A != ((void *)0)");
  require_values(A);
  require_real_vec(r, static_cast<std::size_t>(A->m), "r->n >= A->m");
  require_real_vec(c, static_cast<std::size_t>(A->n), "c->n >= A->n");
  for (int i = 0; i < A->m; ++i)
    for (int j = 0; j < A->n; ++j) {
      double& x = A->a[static_cast<std::size_t>(i) * A->n + j];
      x = (c->v[j] * r->v[i]) * x;
    }
}

// A diag(v): column j of the row-wise matrix times v_j.
void dmat_scale_left(dmat* A, const vec* v) {
  require_dmat(A, "A != ((void *)0)");
  require_values(A);
  require_real_vec(v, static_cast<std::size_t>(A->n), "v->n >= A->n");
  for (int i = 0; i < A->m; ++i)
    for (int j = 0; j < A->n; ++j) A->a[static_cast<std::size_t>(i) * A->n + j] *= v->v[j];
}

// Computes A D for a diagonal D. Its values are read by position and its indices are ignored, so
// the diagonal entry of column j must be the j-th stored value.
void dmat_smat_scale_right(dmat* A, const smat* D) {
  require_dmat(A, "A != ((void *)0)");
  require_values(A);
  VANT_REQUIRE(D != nullptr && D->is_complex == 0 && D->a != nullptr, "D != ((void *)0)");
  VANT_REQUIRE(D->nnz >= static_cast<std::uint32_t>(A->n), "D->nnz >= A->n");
  for (int i = 0; i < A->m; ++i)
    for (int j = 0; j < A->n; ++j) A->a[static_cast<std::size_t>(i) * A->n + j] *= D->a[j];
}

// Computes D A under the same storage assumption: row i is multiplied by the i-th stored value of
// D.
void dmat_smat_scale_left(dmat* A, const smat* D) {
  require_dmat(A, "A != ((void *)0)");
  require_values(A);
  VANT_REQUIRE(D != nullptr && D->is_complex == 0 && D->a != nullptr, "D != ((void *)0)");
  VANT_REQUIRE(D->nnz >= static_cast<std::uint32_t>(A->m), "D->nnz >= A->m");
  for (int i = 0; i < A->m; ++i)
    for (int j = 0; j < A->n; ++j) A->a[static_cast<std::size_t>(i) * A->n + j] *= D->a[i];
}

// ------------------------------------------------------------------ products

void dmat_gemv(int flag, const dmat* A, const vec* x, vec* y, double alpha, double beta) {
  require_dmat(A, "A != ((void *)0)");
  require_values(A);
  VANT_REQUIRE(x != nullptr && x->n == static_cast<std::uint32_t>(A->n), "A->n == x->n");
  VANT_REQUIRE(y != nullptr && y->n == static_cast<std::uint32_t>(A->m), "A->m == y->n");
  VANT_REQUIRE(x->is_complex == 0 && y->is_complex == 0, "real vectors");
  // Flag 1 selects the transposed product A^T x, and any other value selects A x. The length
  // checks above are those of A x, so the transposed case is limited to square matrices. Note that
  // dmat_gemv_blas uses the opposite flag convention.
  if (flag == 1) VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  if (A->m == 0) return;
  if (A->n == 0) {
    // BLAS returns at once when either dimension is zero and would leave y unscaled, so beta is
    // applied here. For beta = 0 a plain zero is stored, because multiplying would keep a NaN that
    // was already in y.
    for (int i = 0; i < A->m; ++i) y->v[i] = beta == 0.0 ? 0.0 : beta * y->v[i];
    return;
  }
  // The column-major view is A^T (n x m, leading dimension n).
  const blas_int rows = A->n, cols = A->m, lda = ld(A->n);
  const char trans = flag == 1 ? 'N' : 'T';
  // The trailing 1 is the hidden length that Fortran expects for a character argument; the other
  // BLAS and LAPACK calls with character arguments pass such lengths too.
  dgemv_(&trans, &rows, &cols, &alpha, A->a, &lda, x->v, &one, &beta, y->v, &one, 1);
}

namespace {

/// C = alpha op(A) op(B) + beta C in row-wise terms, through dgemm on the
/// column-major views: C^T = op(B)^T op(A)^T.
void gemm_rowwise(char ta, char tb, const dmat* A, const dmat* B, dmat* C, double alpha, double beta) {
  VANT_REQUIRE(ta == 'N' || ta == 'n' || ta == 'T' || ta == 't', "ta is 'N' or 'T'");
  VANT_REQUIRE(tb == 'N' || tb == 'n' || tb == 'T' || tb == 't', "tb is 'N' or 'T'");
  const bool at = ta == 'T' || ta == 't', bt = tb == 'T' || tb == 't';
  // Shapes after applying op: a 2 x 3 matrix A with ta = 'T' gives am = 3 and ak = 2, so op(B)
  // needs 2 rows.
  const int am = at ? A->n : A->m, ak = at ? A->m : A->n;
  const int bk = bt ? B->n : B->m, bn = bt ? B->m : B->n;
  VANT_REQUIRE(ak == bk, "inner dimensions of op(A) and op(B) agree");
  VANT_REQUIRE(C->m == am && C->n == bn, "C is op(A)->m x op(B)->n");
  require_values(A);
  require_values(B);
  require_values(C);
  if (C->m == 0 || C->n == 0) return;
  const blas_int M = C->n, N = C->m, K = ak;
  const blas_int ldb = ld(B->n), lda = ld(A->n), ldc = ld(C->n);
  if (K == 0) {
    // With an empty inner dimension the product is zero and only beta C remains; beta = 0
    // overwrites C without reading it.
    for (std::size_t k = 0; k < count_of(C); ++k) C->a[k] = beta == 0.0 ? 0.0 : beta * C->a[k];
    return;
  }
  const char tB = bt ? 'T' : 'N', tA = at ? 'T' : 'N';
  // B comes first because the transposed product reverses the factors. The transpose flags need no
  // flipping: BLAS already sees B^T in B's array, so 'N' yields the B^T that an untransposed B
  // requires. C must not overlap A or B.
  dgemm_(&tB, &tA, &M, &N, &K, &alpha, B->a, &ldb, A->a, &lda, &beta, C->a, &ldc, 1, 1);
}

}  // namespace

void dmat_matmul(const dmat* A, const dmat* B, dmat* C) {
  require_dmat(A, "A != ((void *)0)");
  require_dmat(B, "B != ((void *)0)");
  require_dmat(C, "C != ((void *)0)");
  // A may have more columns than B has rows; the surplus columns take no part. With A 2 x 5 and B
  // 3 x 4, the first three columns of A are used while its rows keep their stride of 5.
  VANT_REQUIRE(A->n >= B->m, "A->n >= B->m");
  VANT_REQUIRE(C->m == A->m && C->n == B->n, "C->m == A->m && C->n == B->n");
  require_values(A);
  require_values(B);
  require_values(C);
  if (C->m == 0 || C->n == 0) return;
  // c_ij = sum over k < B->m of a_ik b_kj: A's rows are read with their own
  // length as the leading dimension.
  const blas_int M = C->n, N = C->m, K = B->m;
  const blas_int ldb = ld(B->n), lda = ld(A->n), ldc = ld(C->n);
  const double alpha = 1.0, beta = 0.0;
  if (K == 0) {
    std::memset(C->a, 0, sizeof(double) * count_of(C));
    return;
  }
  dgemm_("N", "N", &M, &N, &K, &alpha, B->a, &ldb, A->a, &lda, &beta, C->a, &ldc, 1, 1);
}

void dmat_matmul_5x5(const dmat* A, const dmat* B, dmat* C) {
  require_dmat(A, "A != ((void *)0)");
  require_dmat(B, "B != ((void *)0)");
  require_dmat(C, "C != ((void *)0)");
  VANT_REQUIRE(count_of(A) >= 25 && count_of(B) >= 25 && count_of(C) >= 25, "5 x 5 matrices");
  // The product is built in a local array and copied at the end, so C may be the same matrix as A
  // or B.
  double out[25];
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      out[i * 5 + j] = A->a[i * 5] * B->a[j] + A->a[i * 5 + 1] * B->a[5 + j] + A->a[i * 5 + 2] * B->a[10 + j] +
                       A->a[i * 5 + 3] * B->a[15 + j] + A->a[i * 5 + 4] * B->a[20 + j];
  std::memcpy(C->a, out, sizeof out);
}

void dmat_gemv_blas(int flag, const dmat* A, const vec* x, vec* y, double alpha, double beta) {
  require_dmat(A, "A != ((void *)0)");
  require_values(A);
  // flag nonzero: y (m) = alpha A x (n) + beta y; flag 0: y (n) = alpha A^T x (m) + beta y.
  const std::uint32_t xn = static_cast<std::uint32_t>(flag != 0 ? A->n : A->m);
  const std::uint32_t yn = static_cast<std::uint32_t>(flag != 0 ? A->m : A->n);
  VANT_REQUIRE(x != nullptr && x->n == xn && x->is_complex == 0, "x has the columns of op(A)");
  VANT_REQUIRE(y != nullptr && y->n == yn && y->is_complex == 0, "y has the rows of op(A)");
  if (yn == 0) return;
  if (xn == 0) {
    for (std::uint32_t i = 0; i < yn; ++i) y->v[i] = beta == 0.0 ? 0.0 : beta * y->v[i];
    return;
  }
  const blas_int rows = A->n, cols = A->m, lda = ld(A->n);
  const char trans = flag != 0 ? 'T' : 'N';
  dgemv_(&trans, &rows, &cols, &alpha, A->a, &lda, x->v, &one, &beta, y->v, &one, 1);
}

void dmat_dgemm(char ta, char tb, const dmat* A, const dmat* B, dmat* C, double alpha, double beta) {
  require_dmat(A, "A != ((void *)0)");
  require_dmat(B, "B != ((void *)0)");
  require_dmat(C, "C != ((void *)0)");
  // An array with pivots attached normally holds LU factors instead of the matrix, so such
  // operands are refused. C's pivots are not examined.
  VANT_REQUIRE(A->perm == nullptr, "A->perm == ((void *)0)");
  VANT_REQUIRE(B->perm == nullptr, "B->perm == ((void *)0)");
  gemm_rowwise(ta, tb, A, B, C, alpha, beta);
}

void dmat_matmul_blas(const dmat* A, const dmat* B, dmat* C) { dmat_dgemm('N', 'N', A, B, C, 1.0, 0.0); }

// A and B must have the same number of columns, and C is A->m x B->m.
void dmat_matmul_ABt(const dmat* A, const dmat* B, dmat* C) { dmat_dgemm('N', 'T', A, B, C, 1.0, 0.0); }

// ------------------------------------------------- factorizations and solvers

int dmat_lu(dmat* A) {
  require_dmat(A, "A != ((void *)0)");
  require_values(A);
  // An existing pivot array is reused and must have room for m entries. Even an empty matrix gets
  // one, so that dmat_lu_solve accepts it afterwards.
  if (A->perm == nullptr) A->perm = alloc<int>(static_cast<std::size_t>(A->m > 0 ? A->m : 1));
  if (A->m == 0 || A->n == 0) return 0;
  const blas_int m = A->m, n = A->n, lda = ld(A->m);
  blas_int info = 0;
  dgetrf_(&m, &n, A->a, &lda, A->perm, &info);
  if (info != 0) {
    std::printf("Error after DGETRF %d\n", info);
    std::fflush(stdout);
  }
  return info;
}

// Replaces the right-hand side in x by the solution, using the factors and pivots left by dmat_lu.
// Call it only after dmat_lu returned 0, since the triangular solves divide by the pivots without
// testing them for zero.
int dmat_lu_solve(dmat* A, vec* x) {
  require_dmat(A, "A != ((void *)0)");
  require_values(A);
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  if (A->perm == nullptr) refuse("dmat_lu_solve: matrix has no LU factors (call dmat_lu first).");
  require_real_vec(x, static_cast<std::size_t>(A->n), "x->n >= A->n");
  if (A->n == 0) return 0;
  const blas_int n = A->n, nrhs = 1, lda = ld(A->m), ldb = ld(static_cast<int>(x->n));
  blas_int info = 0;
  dgetrs_("N", &n, &nrhs, A->a, &lda, A->perm, x->v, &ldb, &info, 1);
  if (info != 0) {
    std::printf("Error after DGETRS %d\n", info);
    std::fflush(stdout);
  }
  return info;
}

// No transposition is needed around the factorization: the inverse of A^T is the transpose of
// A^-1, so the resulting array read by rows is A^-1. The pivots remain in A->perm afterwards.
int dmat_invert(dmat* A) {
  require_dmat(A, "A != ((void *)0)");
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  const int lu = dmat_lu(A);
  if (lu != 0) return lu;
  if (A->n == 0) return 0;
  const blas_int n = A->n, lda = ld(A->m);
  blas_int info = 0, query = -1;
  double size = 0.0;
  // With a work length of -1, LAPACK only reports the best workspace size in its work argument and
  // leaves the matrix alone. The second call does the inversion.
  dgetri_(&n, A->a, &lda, A->perm, &size, &query, &info);
  if (info != 0) return info;
  const blas_int lwork = std::max<blas_int>(1, static_cast<blas_int>(size));
  Buffer<double> work = buffer<double>(static_cast<std::size_t>(lwork));
  dgetri_(&n, A->a, &lda, A->perm, work.get(), &lwork, &info);
  return info;
}

int dmat_invert_sym(dmat* A) {
  require_dmat(A, "A != ((void *)0)");
  VANT_REQUIRE(A->perm == nullptr, "A->perm == ((void *)0)");
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  require_values(A);
  const int m = A->m;
  if (m == 0) return 0;
  const blas_int n = m, lda = ld(m);
  const blas_int lwork = 256 * static_cast<blas_int>(m);
  Buffer<double> work = buffer<double>(static_cast<std::size_t>(lwork));
  Buffer<int> piv = buffer<int>(static_cast<std::size_t>(m));
  blas_int info = 0;
  // "L" on the column-major view is the upper triangle in row-wise terms, so the values below the
  // diagonal are not used as input. The pivots stay in a local buffer and A->perm remains null.
  dsytrf_("L", &n, A->a, &lda, piv.get(), work.get(), &lwork, &info, 1);
  if (info != 0) {
    _vant_print_error_msg("Error after DSYTRF %d", info);
    return info;
  }
  dsytri_("L", &n, A->a, &lda, piv.get(), work.get(), &info, 1);
  if (info != 0) {
    _vant_print_error_msg("Error after DSYTRI %d", info);
    return info;
  }
  // The inverse is in the row-wise upper triangle; mirror it.
  const std::size_t s = static_cast<std::size_t>(m);
  for (std::size_t i = 0; i < s; ++i)
    for (std::size_t j = 0; j < i; ++j) A->a[i * s + j] = A->a[j * s + i];
  return 0;
}

// On entry b holds the A->m right-hand side values, on return its first A->n entries hold the
// solution, hence the length of max(m, n). More rows than columns gives the least-squares
// solution, fewer gives the one of minimum norm. A is overwritten, and a positive result reports
// that it lacks full rank.
int dmat_solve_least_squares(dmat* A, vec* b, double* work, int lwork) {
  require_dmat(A, "A != ((void *)0)");
  require_values(A);
  const int big = std::max(A->m, A->n);
  require_real_vec(b, static_cast<std::size_t>(big), "b->n >= max(A->m, A->n)");
  VANT_REQUIRE(lwork == 0 || work != nullptr, "work != ((void *)0)");
  if (A->m == 0 || A->n == 0) return 0;
  // The column-major view is A^T (n x m); DGELS with "T" solves with A.
  const blas_int M = A->n, N = A->m, nrhs = 1, lda = ld(A->n), ldb = ld(big);
  blas_int info = 0;
  // A nonzero lwork is passed on with the caller's workspace, so -1 acts as a size query that puts
  // the answer in work[0]. With 0 the function finds the size and allocates the workspace itself.
  if (lwork != 0) {
    const blas_int lw = lwork;
    dgels_("T", &M, &N, &nrhs, A->a, &lda, b->v, &ldb, work, &lw, &info, 1);
    return info;
  }
  double size = 0.0;
  blas_int query = -1;
  dgels_("T", &M, &N, &nrhs, A->a, &lda, b->v, &ldb, &size, &query, &info, 1);
  if (info != 0) return info;
  const blas_int lw = std::max<blas_int>(1, static_cast<blas_int>(size));
  Buffer<double> own = buffer<double>(static_cast<std::size_t>(lw));
  dgels_("T", &M, &N, &nrhs, A->a, &lda, b->v, &ldb, own.get(), &lw, &info, 1);
  return info;
}

// Writes the eigenvalues to w in ascending order and the matching eigenvectors to the rows of Z:
// vector k starts at Z->a[k * Z->n]. The contents of A are destroyed.
int dmat_sym_eigenvalues(dmat* A, vec* w, dmat* Z) {
  require_dmat(A, "A != ((void *)0)");
  require_dmat(Z, "Z != ((void *)0)");
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  require_values(A);
  require_values(Z);
  const int n = A->n;
  require_real_vec(w, static_cast<std::size_t>(n), "w->n >= A->n");
  VANT_REQUIRE(Z->n >= n && Z->m >= n, "Z->m >= A->n && Z->n >= A->n");
  if (n == 0) return 0;
  // 26 n and 10 n are the smallest workspaces DSYEVR accepts, so no size query is made.
  const blas_int N = n, lda = ld(n), ldz = ld(Z->n), lwork = 26 * static_cast<blas_int>(n),
                 liwork = 10 * static_cast<blas_int>(n);
  const double vl = 0.0, vu = 0.0, abstol = 1e-16;
  const blas_int il = 0, iu = 0;
  blas_int found = 0, info = 0;
  Buffer<double> work = buffer<double>(static_cast<std::size_t>(lwork));
  Buffer<blas_int> iwork = buffer<blas_int>(static_cast<std::size_t>(liwork));
  Buffer<blas_int> isuppz = buffer<blas_int>(2 * static_cast<std::size_t>(n));
  // "U" on the column-major view means that the lower triangle is read in row-wise terms, the
  // opposite of dmat_invert_sym. The range "A" asks for the whole spectrum, which leaves vl, vu,
  // il and iu unused.
  dsyevr_("V", "A", "U", &N, A->a, &lda, &vl, &vu, &il, &iu, &abstol, &found, w->v, Z->a, &ldz, isuppz.get(),
          work.get(), &lwork, iwork.get(), &liwork, &info, 1, 1, 1);
  return info;
}

// Finds the values lambda with A x = lambda B x. Both arrays reach LAPACK as transposes, which
// does not change the eigenvalues. A and B are overwritten.
int dmat_generalized_eigenvalues(dmat* A, dmat* B, vec* eig_real, vec* eig_imag) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(B != nullptr, "B != ((void *)0)");
  VANT_REQUIRE(A->m == B->m, "A->m == B->m");
  VANT_REQUIRE(eig_real != nullptr, "eig_real != ((void *)0)");
  VANT_REQUIRE(eig_real->n == static_cast<std::uint32_t>(A->m), "eig_real->n == A->m");
  VANT_REQUIRE(eig_imag != nullptr, "eig_imag != ((void *)0)");
  VANT_REQUIRE(eig_imag->n == static_cast<std::uint32_t>(A->m), "eig_imag->n == A->m");
  VANT_REQUIRE(A->m == A->n && B->m == B->n, "square A and B");
  VANT_REQUIRE(eig_real->is_complex == 0 && eig_imag->is_complex == 0, "real vectors");
  require_values(A);
  require_values(B);
  const int n = A->m;
  if (n == 0) return 0;
  // No eigenvectors are requested, so vdummy is not used for any, but LAPACK still insists on a
  // leading dimension of at least 1.
  const blas_int N = n, lda = ld(A->n), ldb = ld(B->n), ldv = 1;
  Buffer<double> alphar = buffer<double>(static_cast<std::size_t>(n));
  Buffer<double> alphai = buffer<double>(static_cast<std::size_t>(n));
  Buffer<double> beta = buffer<double>(static_cast<std::size_t>(n));
  double vdummy = 0.0, size = 0.0;
  blas_int info = 0, query = -1;
  dggev_("N", "N", &N, A->a, &lda, B->a, &ldb, alphar.get(), alphai.get(), beta.get(), &vdummy, &ldv, &vdummy, &ldv,
         &size, &query, &info, 1, 1);
  if (info != 0) return info;
  const blas_int lwork = std::max<blas_int>(8 * N, static_cast<blas_int>(size));
  Buffer<double> work = buffer<double>(static_cast<std::size_t>(lwork));
  dggev_("N", "N", &N, A->a, &lda, B->a, &ldb, alphar.get(), alphai.get(), beta.get(), &vdummy, &ldv, &vdummy, &ldv,
         work.get(), &lwork, &info, 1, 1);
  if (info != 0) return info;
  int infinite = 0;
  for (int i = 0; i < n; ++i) {
    // LAPACK returns each eigenvalue as a ratio: alpha = 6 with beta = 2 gives 3. For beta = 0,
    // alpha = -1 gives minus infinity and alpha = 0 gives NaN.
    if (beta[i] != 0.0) {
      eig_real->v[i] = alphar[i] / beta[i];
      eig_imag->v[i] = alphai[i] / beta[i];
      continue;
    }
    // An infinite eigenvalue (or, with alpha = 0 too, a singular pencil).
    ++infinite;
    const bool singular = alphar[i] == 0.0 && alphai[i] == 0.0;
    eig_real->v[i] = singular ? std::numeric_limits<double>::quiet_NaN() : std::copysign(HUGE_VAL, alphar[i]);
    eig_imag->v[i] = singular ? std::numeric_limits<double>::quiet_NaN() : 0.0;
  }
  if (infinite > 0) {
    _vant_print_error_msg("Pencil has %d infinite eigenvalues (beta = 0).", infinite);
    // LAPACK's own codes for this routine end at n + 2, so n + 3 is distinct. Both output vectors
    // are completely filled in this case, including the finite eigenvalues.
    return n + 3;
  }
  return 0;
}

// ------------------------------------------------ eigensolvers not provided

int smat_eigenvalues(const smat*, int, const char*, vec*, vec*, vec*) {
  _vant_print_error_msg("ARPACK not available!");
  return 1;
}

int smat_eigenvalues_jdbsym(const smat*, int, const char*, vec*, vec*, vec*) {
  _vant_print_error_msg("JDBSYM not available!");
  return 1;
}

}  // namespace velquor::vant
