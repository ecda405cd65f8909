// Products of an smat with vectors: A x, A^T x, alpha A x + beta y (the
// operator slots), the residual, and the diagonal of B B^T.  The real
// kernels are row loops; the products of a general matrix split their rows
// among the caller's threads when the matrix is large (each row summed by one
// thread in entry order, so the values do not depend on the team).
#include <cmath>
#include <cstring>

#include "iterative/sparse/smat_internal.hpp"
#include "iterative/base/vant_parallel.hpp"

namespace velquor::vant {

namespace {

void require_matrix(const smat* A) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  check_nnz(A);
}

/// y = A x for a general real A: every y_i written, sums from 0 in entry order.
void general_product(const smat* A, const double* __restrict x, double* __restrict y) {
  const std::int32_t* __restrict ia = A->ia;
  const std::int32_t* __restrict ja = A->ja;
  const double* __restrict a = A->a;
  par_rows(ia, A->m, [&](std::int64_t b, std::int64_t e) {
    for (std::int64_t i = b; i < e; ++i) {
      double s = 0.0;
      for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) s += a[k] * x[ja[k]];
      y[i] = s;
    }
  });
}

/// y = (U + U^T - D) x for the stored upper triangle U of a symmetric real
/// A: each row's sum starts with what earlier rows scattered into y_i; every
/// entry (i, j) adds a_ij x_i to y_j and a_ij x_j to the sum, and the sum
/// then replaces y_i, which drops the scattered copy of the diagonal term.
void symmetric_product(const smat* A, const double* x, double* y) {
  const std::int32_t* __restrict ia = A->ia;
  const std::int32_t* __restrict ja = A->ja;
  const double* __restrict a = A->a;
  const std::int64_t m = A->m;
  std::memset(y, 0, sizeof(double) * static_cast<std::size_t>(m));
  for (std::int64_t i = 0; i < m; ++i) {
    double s = y[i];
    const double xi = x[i];
    for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) {
      const std::int32_t j = ja[k];
      y[j] += a[k] * xi;
      s += a[k] * x[j];
    }
    y[i] = s;
  }
}

/// y += alpha A^T x for a general A (complex products without conjugation).
void general_transposed_add(const smat* A, const double* x, double* y, double alpha) {
  const std::int64_t m = A->m;
  if (A->is_complex) {
    for (std::int64_t i = 0; i < m; ++i) {
      const double xr = x[2 * i], xi = x[2 * i + 1];
      for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
        const std::size_t j = static_cast<std::size_t>(A->ja[k]);
        const double ar = A->a[2 * static_cast<std::size_t>(k)], ai = A->a[2 * static_cast<std::size_t>(k) + 1];
        y[2 * j] += alpha * (ar * xr - ai * xi);
        y[2 * j + 1] += alpha * (xi * ar + ai * xr);
      }
    }
  } else {
    for (std::int64_t i = 0; i < m; ++i) {
      const double xi = x[i];
      for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) y[A->ja[k]] += alpha * A->a[k] * xi;
    }
  }
}

/// y += A^T x = A x for a symmetric A: the entry whose column is the row is
/// its diagonal (wherever it stands in the row); every other entry (i, j)
/// adds a_ij x_i to y_j and a_ij x_j to row i's sum.
void symmetric_transposed_add(const smat* A, const double* x, double* y) {
  const std::int64_t m = A->m;
  if (A->is_complex) {
    for (std::int64_t i = 0; i < m; ++i) {
      const double xr = x[2 * i], xi = x[2 * i + 1];
      double sr = 0.0, si = 0.0;
      for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
        const std::size_t j = static_cast<std::size_t>(A->ja[k]);
        const double ar = A->a[2 * static_cast<std::size_t>(k)], ai = A->a[2 * static_cast<std::size_t>(k) + 1];
        if (j == static_cast<std::size_t>(i)) {
          sr += ar * xr - ai * xi;
          si += xi * ar + ai * xr;
          continue;
        }
        y[2 * j] += ar * xr - ai * xi;
        y[2 * j + 1] += xi * ar + ai * xr;
        sr += ar * x[2 * j] - ai * x[2 * j + 1];
        si += x[2 * j + 1] * ar + ai * x[2 * j];
      }
      y[2 * i] += sr;
      y[2 * i + 1] += si;
    }
  } else {
    for (std::int64_t i = 0; i < m; ++i) {
      const double xi = x[i];
      double s = 0.0;
      for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
        const std::int32_t j = A->ja[k];
        if (j == i) {
          s += A->a[k] * xi;
          continue;
        }
        y[j] += A->a[k] * xi;
        s += A->a[k] * x[j];
      }
      y[i] += s;
    }
  }
}

void require_values(const smat* A) { VANT_REQUIRE(A->a != nullptr, "A->a != ((void *)0)"); }

}  // namespace

vec* smat_vecmul(vec* y, const smat* A, const vec* x) {
  require_matrix(A);
  VANT_REQUIRE(x != nullptr, "x != ((void *)0)");
  if (A->is_complex) return vant::smat_vecmul_cpx(y, A, x);
  require_values(A);
  DstVec d(y);
  if (y == nullptr) d.adopt(vant::vec_new(A->m));
  VANT_REQUIRE(A->n == x->n, "A->n == x->n");
  VANT_REQUIRE(A->m == d.ptr->n, "A->m == y->n");
  VANT_REQUIRE(x->is_complex == 0 && d.ptr->is_complex == 0, "!x->is_complex && !y->is_complex");
  VANT_REQUIRE(d.ptr->v != x->v || A->m == 0, "y != x");
  if (A->sym)
    symmetric_product(A, x->v, d.ptr->v);
  else
    general_product(A, x->v, d.ptr->v);
  return d.release();
}

vec* smat_gemv(const smat* A, const vec* x, vec* y, double alpha, double beta) {
  require_matrix(A);
  VANT_REQUIRE(x != nullptr, "x != ((void *)0)");
  VANT_REQUIRE(y != nullptr, "y != ((void *)0)");
  VANT_REQUIRE(A->n == x->n, "A->n == x->n");
  VANT_REQUIRE(A->m == y->n, "A->m == y->n");
  VANT_REQUIRE(y->is_complex == A->is_complex, "y->is_complex == A->is_complex");
  if (!A->sym && !A->is_complex && x->v != y->v && x->is_complex == 0) {
    // One pass: each row's sum is formed exactly as in t = A x and combined
    // at once, so no temporary vector is needed.
    require_values(A);
    const std::int32_t* __restrict ia = A->ia;
    const std::int32_t* __restrict ja = A->ja;
    const double* __restrict a = A->a;
    const double* __restrict xv = x->v;
    double* __restrict yv = y->v;
    par_rows(ia, A->m, [&](std::int64_t b, std::int64_t e) {
      for (std::int64_t i = b; i < e; ++i) {
        double s = 0.0;
        for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) s += a[k] * xv[ja[k]];
        yv[i] = beta != 0.0 ? beta * yv[i] + alpha * s : alpha * s;
      }
    });
    return y;
  }
  VecPtr t(vant::vec_new_zero(A->m, A->is_complex));
  vant::smat_vecmul(t.get(), A, x);
  const std::size_t count = scalars(y);
  if (beta != 0.0) {
    for (std::size_t i = 0; i < count; ++i) y->v[i] = beta * y->v[i] + alpha * t->v[i];
  } else {
    for (std::size_t i = 0; i < count; ++i) y->v[i] = alpha * t->v[i];
  }
  return y;
}

vec* smat_gemv_trans(const smat* A, const vec* x, vec* y, double alpha, double beta) {
  require_matrix(A);
  VANT_REQUIRE(x != nullptr, "x != ((void *)0)");
  VANT_REQUIRE(y != nullptr, "y != ((void *)0)");
  if (A->sym) return vant::smat_gemv(A, x, y, alpha, beta);
  require_values(A);
  VANT_REQUIRE(A->m == x->n, "A->m == x->n");
  VANT_REQUIRE(A->n == y->n, "A->n == y->n");
  VANT_REQUIRE(x->is_complex == A->is_complex && y->is_complex == A->is_complex,
               "x->is_complex == A->is_complex && y->is_complex == A->is_complex");
  // A product in place (x and y one vector) reads a copy of x.
  VecPtr copy;
  const vec* xs = x;
  if (x->v == y->v && x->n > 0) {
    copy.reset(vant::vec_copy(nullptr, x));
    xs = copy.get();
  }
  if (beta != 0.0)
    vant::vec_scale(y, beta);
  else
    vant::vec_clear(y);
  general_transposed_add(A, xs->v, y->v, alpha);
  return y;
}

vec* smat_vecaddmul(vec* y, const smat* A, const vec* x) { return vant::smat_gemv(A, x, y, 1.0, 1.0); }

vec* smat_vecaddmul_trans(vec* y, const smat* A, const vec* x) {
  require_matrix(A);
  require_values(A);
  VANT_REQUIRE(x != nullptr, "x != ((void *)0)");
  DstVec d(y);
  if (y == nullptr) d.adopt(vant::vec_new_zero(A->n, A->is_complex));
  VANT_REQUIRE(A->m == x->n, "A->m == x->n");
  VANT_REQUIRE(A->n == d.ptr->n, "A->n == y->n");
  VANT_REQUIRE(x->is_complex == A->is_complex && d.ptr->is_complex == A->is_complex,
               "x->is_complex == A->is_complex && y->is_complex == A->is_complex");
  VecPtr copy;
  const vec* xs = x;
  if (x->v == d.ptr->v && x->n > 0) {
    copy.reset(vant::vec_copy(nullptr, x));
    xs = copy.get();
  }
  if (A->sym)
    symmetric_transposed_add(A, xs->v, d.ptr->v);
  else
    general_transposed_add(A, xs->v, d.ptr->v, 1.0);
  return d.release();
}

vec* smat_vecmul_trans(vec* y, const smat* A, const vec* x) {
  require_matrix(A);
  DstVec d(y);
  if (y == nullptr) d.adopt(vant::vec_new_zero(A->n, A->is_complex));
  VANT_REQUIRE(x != nullptr, "x != ((void *)0)");
  VANT_REQUIRE(d.ptr->v != x->v || x->n == 0, "y != x");
  vant::vec_clear(d.ptr);
  vant::smat_vecaddmul_trans(d.ptr, A, x);
  return d.release();
}

vec* smat_vecmul_mkl(vec* y, const smat* A, const vec* x) {
  require_matrix(A);
  VANT_REQUIRE(x != nullptr, "x != ((void *)0)");
  VANT_REQUIRE(A->n == x->n, "A->n == x->n");
  VANT_REQUIRE(y == nullptr || A->m == y->n, "A->m == y->n");
  precondition_failed(__func__, "0");
}

vec* smat_calc_residual(vec* r, const smat* A, const vec* x, const vec* b) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(x != nullptr, "x != ((void *)0)");
  VANT_REQUIRE(b != nullptr, "b != ((void *)0)");
  VANT_REQUIRE(A->m == x->n, "A->m == x->n");
  VANT_REQUIRE(A->m == b->n, "A->m == b->n");
  VecPtr created;
  vec* out = vant::vec_copy(r, b);
  if (r == nullptr) created.reset(out);
  vant::smat_gemv(A, x, out, -1.0, 1.0);
  created.release();
  return out;
}

vec* smat_matmul_diag_BBt(const smat* B) {
  require_matrix(B);
  require_values(B);
  VANT_REQUIRE(B->is_complex == 0, "B->is_complex == 0");
  vec* d = vant::vec_new(B->m);
  for (std::int64_t i = 0; i < B->m; ++i) {
    double s = 0.0;
    for (std::int32_t k = B->ia[i]; k < B->ia[i + 1]; ++k) s += B->a[k] * B->a[k];
    d->v[i] = s;
  }
  return d;
}

vec* smat_matmul_diag_BBt_kkt(const smat* B, int k) {
  require_matrix(B);
  require_values(B);
  VANT_REQUIRE(B->is_complex == 0, "B->is_complex == 0");
  vec* d = vant::vec_new_zero(B->m, 0);
  const std::int64_t rows = k < 0 ? 0 : (static_cast<std::int64_t>(k) < B->m ? k : B->m);
  for (std::int64_t j = 0; j < rows; ++j) {
    double s = 0.0;
    for (std::int32_t p = B->ia[j]; p < B->ia[j + 1]; ++p)
      if (B->ja[p] >= k) s += B->a[p] * B->a[p];
    d->v[j] = s;
  }
  return d;
}

}  // namespace velquor::vant
