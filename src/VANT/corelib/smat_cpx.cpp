// Complex products of an smat: y = A x with complex A and x (no
// conjugation; a complex symmetric matrix satisfies A^T = A).
#include <cstring>

#include "VANT/corelib/smat_internal.hpp"

namespace velquor::vant {

vec* smat_vecmul_cpx(vec* y, const smat* A, const vec* x) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(x != nullptr, "x != ((void *)0)");
  VANT_REQUIRE(A->n == x->n, "A->n == x->n");
  VANT_REQUIRE(A->is_complex == 1 && x->is_complex == 1, "A->is_complex && x->is_complex");
  VANT_REQUIRE(A->a != nullptr, "A->a != ((void *)0)");
  check_nnz(A);
  DstVec d(y);
  if (y == nullptr) d.adopt(vant::vec_new_cpx(A->m));
  VANT_REQUIRE(A->m == d.ptr->n, "A->m == y->n");
  VANT_REQUIRE(d.ptr->is_complex == 1, "y->is_complex");
  VANT_REQUIRE(d.ptr->v != x->v || A->m == 0, "y != x");
  const double* a = A->a;
  const double* xv = x->v;
  double* yv = d.ptr->v;
  const std::int64_t m = A->m;
  if (!A->sym) {
    for (std::int64_t i = 0; i < m; ++i) {
      double sr = 0.0, si = 0.0;
      for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
        const double ar = a[2 * static_cast<std::size_t>(k)], ai = a[2 * static_cast<std::size_t>(k) + 1];
        const double xr = xv[2 * static_cast<std::size_t>(A->ja[k])], xi = xv[2 * static_cast<std::size_t>(A->ja[k]) + 1];
        sr += ar * xr - ai * xi;
        si += xi * ar + ai * xr;
      }
      yv[2 * i] = sr;
      yv[2 * i + 1] = si;
    }
    return d.release();
  }
  // Symmetric: the entry whose column equals the row is the diagonal,
  // wherever it is stored in the row (a row without one adds no diagonal
  // term); every other entry (i, j) adds a_ij x_j to row i's running value
  // and a_ij x_i to y_j.
  std::memset(yv, 0, sizeof(double) * 2 * static_cast<std::size_t>(m));
  for (std::int64_t i = 0; i < m; ++i) {
    const double xr = xv[2 * i], xi = xv[2 * i + 1];
    double sr = yv[2 * i], si = yv[2 * i + 1];
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const std::size_t j = static_cast<std::size_t>(A->ja[k]);
      const double ar = a[2 * static_cast<std::size_t>(k)], ai = a[2 * static_cast<std::size_t>(k) + 1];
      if (j == static_cast<std::size_t>(i)) {
        sr += ar * xr - ai * xi;
        si += xi * ar + ai * xr;
        continue;
      }
      sr += ar * xv[2 * j] - ai * xv[2 * j + 1];
      si += xv[2 * j + 1] * ar + ai * xv[2 * j];
      yv[2 * j] += ar * xr - ai * xi;
      yv[2 * j + 1] += xi * ar + ai * xr;
    }
    yv[2 * i] = sr;
    yv[2 * i + 1] = si;
  }
  return d.release();
}

}  // namespace velquor::vant
