// Column-major dense matrix dm: the storage of the deflated restarted GMRES
// (Krylov basis, Hessenberg matrix, small eigenproblems).  Entry (i, j) is at
// a[i + j lda], so columns are contiguous and BLAS and LAPACK work on the
// array directly.  A caller may lower m and n to work on a leading block;
// lda and size keep the allocation, and every operation checks that the
// block it touches lies inside it.
//
// The LU factors are made on demand by the solve.  A failed factorization
// leaves the values overwritten by the partial factors, so the matrix
// remembers it (is_factored = -1): later solves fail instead of using them,
// until an operation writes new values.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "iterative/dense/vant_dm.hpp"
#include "common/blas_lapack.hpp"

#define VANT_SOURCE "src/iterative/dense/dm.cpp"

namespace velquor::vant {

namespace {

constexpr int failed_factors = -1;

/// Columns the allocation holds.
int allocated_columns(const dm* A) {
  if (A->lda <= 0) return A->n;  // no rows: no values to reach
  return A->size / A->lda;
}

void require_dm(const dm* A, const char* text) {
  VANT_REQUIRE(A != nullptr, text);
  VANT_REQUIRE(A->m >= 0 && A->n >= 0 && A->lda >= 0 && A->size >= 0, "dimensions >= 0");
  VANT_REQUIRE(A->m <= A->lda, "A->m <= A->lda");
  VANT_REQUIRE(A->n <= allocated_columns(A), "A->n <= A->size / A->lda");
  VANT_REQUIRE(A->size == 0 || A->a != nullptr, "A->a != ((void *)0)");
}

void require_block(const dm* A, int nrows, int ncols, int row0, int col0) {
  VANT_REQUIRE(nrows >= 0 && ncols >= 0 && row0 >= 0 && col0 >= 0, "block dimensions >= 0");
  VANT_REQUIRE(static_cast<long>(row0) + nrows <= A->m, "row0 + nrows <= A->m");
  VANT_REQUIRE(static_cast<long>(col0) + ncols <= A->n, "col0 + ncols <= A->n");
}

void require_vec(const vec* v, long n, const char* text) {
  VANT_REQUIRE(v != nullptr, text);
  VANT_REQUIRE(v->is_complex == 0, "v->is_complex == 0");
  VANT_REQUIRE(static_cast<long>(v->n) >= n, text);
  VANT_REQUIRE(v->n == 0 || v->v != nullptr, "v->v != ((void *)0)");
}

bool transposed(char t) {
  switch (t) {
    case 'N': case 'n': return false;
    case 'T': case 't': case 'C': case 'c': return true;
    default: precondition_failed("dm", "trans is 'N' or 'T'");
  }
}

blas_int ld(int v) { return v > 0 ? v : 1; }

double dot(const double* x, const double* y, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += x[i] * y[i];
  return s;
}

void axpy(double* y, double a, const double* x, int n) {
  for (int i = 0; i < n; ++i) y[i] += a * x[i];
}

/// Modified Gram-Schmidt of v (m entries) against the first ncols columns
/// of A, `passes` times; coefficients summed into coef when given.
void orthogonalise(const dm* A, int ncols, double* v, double* coef, int passes) {
  for (int pass = 0; pass < passes; ++pass)
    for (int j = 0; j < ncols; ++j) {
      const double* q = dm_col(A, j);
      const double d = dot(q, v, A->m);
      axpy(v, -d, q, A->m);
      if (coef != nullptr) coef[j] += d;
    }
}

}  // namespace

dm* dm_new(int m, int n) {
  VANT_REQUIRE(m >= 0 && n >= 0, "m >= 0 && n >= 0");
  const long long count = static_cast<long long>(m) * n;
  VANT_REQUIRE(count <= 0x7fffffffLL, "m * n < 2^31");
  DmPtr A(alloc_zero<dm>(1));
  A->a = alloc_zero<double>(static_cast<std::size_t>(count));
  A->ipiv = alloc_zero<int>(static_cast<std::size_t>(m > n ? m : n));
  A->m = m;
  A->n = n;
  A->lda = m;
  A->size = static_cast<int>(count);
  A->is_factored = 0;
  return A.release();
}

void dm_free(dm** A) {
  if (A == nullptr || *A == nullptr) return;
  std::free((*A)->a);
  std::free((*A)->ipiv);
  std::free(*A);
  *A = nullptr;
}

void dm_assign_vector(const dm* A, vec* v, int j) {
  require_dm(A, "A != ((void *)0)");
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  VANT_REQUIRE(j >= 0 && j < allocated_columns(A), "0 <= j < allocated columns");
  v->n = static_cast<std::uint32_t>(A->m);
  v->v = const_cast<double*>(dm_col(A, j));
  v->capacity = 0;  // a view owns nothing
  v->is_complex = 0;
}

void dm_set(dm* A, double x) {
  require_dm(A, "A != ((void *)0)");
  for (int j = 0; j < A->n; ++j) {
    double* c = dm_col(A, j);
    for (int i = 0; i < A->m; ++i) c[i] = x;
  }
  A->is_factored = 0;
}

void dm_set_sub_matrix(dm* A, int nrows, int ncols, int row0, int col0, double x) {
  require_dm(A, "A != ((void *)0)");
  require_block(A, nrows, ncols, row0, col0);
  for (int j = col0; j < col0 + ncols; ++j) {
    double* c = dm_col(A, j) + row0;
    for (int i = 0; i < nrows; ++i) c[i] = x;
  }
  A->is_factored = 0;
}

void dm_copy(const dm* A, dm* B) {
  require_dm(A, "A != ((void *)0)");
  require_dm(B, "B != ((void *)0)");
  VANT_REQUIRE(A->m <= B->m && A->n <= B->n, "A->m <= B->m && A->n <= B->n");
  for (int j = 0; j < A->n; ++j)
    if (A->m > 0) std::memmove(dm_col(B, j), dm_col(A, j), sizeof(double) * static_cast<std::size_t>(A->m));
  B->is_factored = 0;
}

void dm_copy_from_columns(dm* B, const dm* A, const int* idx, int count) {
  require_dm(A, "A != ((void *)0)");
  require_dm(B, "B != ((void *)0)");
  VANT_REQUIRE(count >= 0 && count <= B->n, "0 <= count <= B->n");
  VANT_REQUIRE(count == 0 || idx != nullptr, "idx != ((void *)0)");
  VANT_REQUIRE(A->m <= B->m, "A->m <= B->m");
  for (int k = 0; k < count; ++k) VANT_REQUIRE(idx[k] >= 0 && idx[k] < A->n, "0 <= idx[k] < A->n");
  for (int k = 0; k < count; ++k)
    if (A->m > 0) std::memmove(dm_col(B, k), dm_col(A, idx[k]), sizeof(double) * static_cast<std::size_t>(A->m));
  B->is_factored = 0;
}

void dm_copy_sub_matrix(const dm* A, dm* B, int nrows, int ncols, int row0, int col0) {
  require_dm(A, "A != ((void *)0)");
  require_dm(B, "B != ((void *)0)");
  require_block(A, nrows, ncols, row0, col0);
  VANT_REQUIRE(nrows <= B->m && ncols <= B->n, "nrows <= B->m && ncols <= B->n");
  for (int j = 0; j < ncols; ++j)
    if (nrows > 0)
      std::memmove(dm_col(B, j), dm_col(A, col0 + j) + row0, sizeof(double) * static_cast<std::size_t>(nrows));
  B->is_factored = 0;
}

int dm_gemm(char ta, char tb, const dm* A, const dm* B, dm* C, double alpha, double beta) {
  require_dm(A, "A != ((void *)0)");
  require_dm(B, "B != ((void *)0)");
  require_dm(C, "C != ((void *)0)");
  const bool at = transposed(ta), bt = transposed(tb);
  const int M = C->m, N = C->n, K = at ? A->m : A->n;
  VANT_REQUIRE((at ? A->n : A->m) == M, "rows of op(A) == C->m");
  VANT_REQUIRE((bt ? B->n : B->m) == K, "rows of op(B) == columns of op(A)");
  VANT_REQUIRE((bt ? B->m : B->n) == N, "columns of op(B) == C->n");
  C->is_factored = 0;
  if (M == 0 || N == 0) return 0;
  const char a_op = at ? 'T' : 'N', b_op = bt ? 'T' : 'N';
  const blas_int bm = M, bn = N, bk = K, lda = ld(A->lda), ldb = ld(B->lda), ldc = ld(C->lda);
  if (K == 0) {
    // No product: C := beta C (BLAS would do the same; spelled out for clarity).
    for (int j = 0; j < N; ++j) {
      double* c = dm_col(C, j);
      for (int i = 0; i < M; ++i) c[i] = beta == 0.0 ? 0.0 : beta * c[i];
    }
    return 0;
  }
  dgemm_(&a_op, &b_op, &bm, &bn, &bk, &alpha, A->a, &lda, B->a, &ldb, &beta, C->a, &ldc, 1, 1);
  return 0;
}

int dm_gemv(char trans, const dm* A, const vec* x, vec* y, double alpha, double beta) {
  require_dm(A, "A != ((void *)0)");
  const bool t = transposed(trans);
  require_vec(x, t ? A->m : A->n, "x->n >= columns of op(A)");
  require_vec(y, t ? A->n : A->m, "y->n >= rows of op(A)");
  const int rows = t ? A->n : A->m;
  if (rows == 0) return 0;
  if ((t ? A->m : A->n) == 0) {
    for (int i = 0; i < rows; ++i) y->v[i] = beta == 0.0 ? 0.0 : beta * y->v[i];
    return 0;
  }
  const char op = t ? 'T' : 'N';
  const blas_int bm = A->m, bn = A->n, lda = ld(A->lda), one = 1;
  dgemv_(&op, &bm, &bn, &alpha, A->a, &lda, x->v, &one, &beta, y->v, &one, 1);
  return 0;
}

void dm_orthogonalise_vector(const dm* A, vec* v, double* coef, int passes) {
  require_dm(A, "A != ((void *)0)");
  require_vec(v, A->m, "v->n >= A->m");
  orthogonalise(A, A->n, v->v, coef, passes);
}

void dm_orthogonalise_column(dm* A, int j, double* coef, int passes) {
  require_dm(A, "A != ((void *)0)");
  VANT_REQUIRE(j >= 0 && j < allocated_columns(A), "0 <= j < allocated columns");
  orthogonalise(A, j, dm_col(A, j), coef, passes);
  A->is_factored = 0;
}

void dm_orthonormalise(dm* A) {
  require_dm(A, "A != ((void *)0)");
  for (int i = 0; i < A->n; ++i) {
    double* c = dm_col(A, i);
    orthogonalise(A, i, c, nullptr, 1);
    const double nrm = std::sqrt(dot(c, c, A->m));
    // A zero column stays zero (it has no direction to normalise).
    if (nrm > 0.0) {
      const double s = 1.0 / nrm;
      for (int r = 0; r < A->m; ++r) c[r] *= s;
    }
  }
  A->is_factored = 0;
}

int dm_check_is_factored(dm* A) {
  require_dm(A, "A != ((void *)0)");
  if (A->is_factored == failed_factors) return 1;
  if (A->is_factored != 0) return 0;
  const blas_int m = A->m, n = A->n, lda = ld(A->lda);
  blas_int info = 0;
  if (m > 0 && n > 0) dgetrf_(&m, &n, A->a, &lda, A->ipiv, &info);
  if (info != 0) {
    std::printf("WARNING: dgetrf not successful: %i\n", info);
    std::fflush(stdout);
    A->is_factored = failed_factors;
    return 1;
  }
  A->is_factored = 1;
  return 0;
}

int dm_solve_vec(dm* A, vec* x, char trans) {
  require_dm(A, "A != ((void *)0)");
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  require_vec(x, A->m, "x->n >= A->m");
  const char op = transposed(trans) ? 'T' : 'N';
  if (vant::dm_check_is_factored(A) != 0) return 1;
  if (A->m == 0) return 0;
  const blas_int n = A->m, nrhs = 1, lda = ld(A->lda), ldb = ld(static_cast<int>(x->n));
  blas_int info = 0;
  dgetrs_(&op, &n, &nrhs, A->a, &lda, A->ipiv, x->v, &ldb, &info, 1);
  return info != 0 ? 1 : 0;
}

}  // namespace velquor::vant
