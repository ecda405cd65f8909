// Complex operations of an smat: the product y = A x with complex A and x
// (no conjugation; a complex symmetric matrix satisfies A^T = A), a complex
// square root, explicit zero diagonals, and the conversions between a
// complex matrix A = B + iC and its real formulations of twice the size,
// [[B, -C], [C, B]] (1) and [[B, C], [C, -B]] (2).
#include <cmath>
#include <cstring>
#include <vector>

#include "iterative/sparse/smat_internal.hpp"

#define VANT_SOURCE "src/iterative/sparse/smat_cpx.cpp"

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

// ------------------------------------------------------------- square root

void vant_cpx_sqrt(double* result, const double* z) {
  VANT_REQUIRE(result != nullptr && z != nullptr, "result && z");
  const double a = z[0], b = z[1];
  // w = |z| without overflow.
  const double big = std::fmax(std::fabs(a), std::fabs(b)), small = std::fmin(std::fabs(a), std::fabs(b));
  double w = big;
  if (big + small != big) {
    const double q = small / big;
    w = big * std::sqrt(1.0 + q * q);
  }
  if (w == 0.0) {
    result[0] = 0.0;
    result[1] = 0.0;
    return;
  }
  // Halving each term first (exact) keeps w + a finite near the largest
  // doubles.
  if (a > 0.0) {
    const double t = std::sqrt(w * 0.5 + a * 0.5);
    result[0] = t;
    result[1] = b / t * 0.5;
    return;
  }
  // The branch follows b < 0 only: a zero imaginary part of either sign
  // gives the root with a positive imaginary part.
  const double t = std::sqrt(w * 0.5 - a * 0.5);
  const double s = b < 0.0 ? -t : t;
  result[0] = b / s * 0.5;
  result[1] = s;
}

// ----------------------------------------------------------- zero diagonals

void smat_insert_zero_diags_cpx(smat* A) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(A->is_complex, "A->is_complex");
  check_nnz(A);
  // Only positions that exist get a diagonal: rows below min(m, n).
  const std::uint32_t rows = A->m < A->n ? A->m : A->n;
  std::vector<char> missing(A->m, 0);
  std::int64_t count = 0;
  for (std::uint32_t i = 0; i < rows; ++i)
    if (find_diagonal(A, static_cast<std::int32_t>(i)) < 0) {
      missing[i] = 1;
      ++count;
    }
  if (count == 0) return;
  insert_zero_diagonals(A, missing.data(), count);
  _vant_print_warn_msg("Filled in %d missing COMPLEX diagonal entries.", static_cast<int>(count));
}

// ----------------------------------------------------- real formulations

namespace {

/// The real (part 0) or imaginary (part 1) values of a complex matrix on its
/// pattern, as a real matrix with the same flags.
smat* part_of(const smat* A, int part) {
  const std::uint32_t nnz = static_cast<std::uint32_t>(A->ia[A->m]);
  SmatPtr R(new_with_capacity(A->m, A->n, nnz, A->sym, 0, true));
  std::memcpy(R->ia, A->ia, sizeof(std::int32_t) * (static_cast<std::size_t>(A->m) + 1));
  if (nnz > 0) std::memcpy(R->ja, A->ja, sizeof(std::int32_t) * nnz);
  for (std::uint32_t k = 0; k < nnz; ++k) R->a[k] = A->a[2 * static_cast<std::size_t>(k) + part];
  return R.release();
}

/// scale * X, copied.
smat* scaled_copy(const smat* X, double scale) {
  SmatPtr Y(vant::smat_copy(X));
  if (scale != 1.0) vant::smat_scale_scalar(Y.get(), scale);
  return Y.release();
}

/// [[X11, X12], [X21, X22]] for blocks of matching sizes; X21 NULL is an
/// empty block.  The result has X11's flags.
smat* join(const smat* X11, const smat* X12, const smat* X21, const smat* X22) {
  SmatPtr top(vant::smat_copy(X11));
  vant::smat_append_col(top.get(), X12);
  SmatPtr bottom(X21 != nullptr ? vant::smat_copy(X21) : new_with_capacity(X22->m, X11->n, 0, 0, 0, true));
  vant::smat_append_col(bottom.get(), X22);
  vant::smat_append_row(top.get(), bottom.get());
  return top.release();
}

}  // namespace

smat* smat_cpx_to_2x2(const smat* src, int formulation) {
  VANT_REQUIRE(src != nullptr, "src != ((void *)0)");
  VANT_DEBUG("Building 2x2 real matrix from is_complex one (formulation: %d)...", formulation);
  VANT_REQUIRE(src->is_complex, "src->is_complex");
  VANT_REQUIRE(src->a != nullptr, "src->a != ((void *)0)");
  check_nnz(src);
  if (formulation != 1 && formulation != 2) refuse("Unknown 2x2 real formulation.");
  // A symmetric matrix stores its upper triangle.  Formulation 2 is
  // symmetric again and keeps that storage, with the full C in the upper
  // right block; formulation 1 is not symmetric and is built from the full
  // pattern.
  SmatPtr full;
  const smat* A = src;
  if (src->sym && formulation == 1) {
    full.reset(vant::smat_copy_full_structure(src, 1, nullptr));
    full->sym = 0;
    A = full.get();
  }
  SmatPtr B(part_of(A, 0)), C(part_of(A, 1));
  if (formulation == 1) {
    SmatPtr negC(scaled_copy(C.get(), -1.0));
    return join(B.get(), negC.get(), C.get(), B.get());
  }
  SmatPtr negB(scaled_copy(B.get(), -1.0));
  if (!A->sym) return join(B.get(), C.get(), C.get(), negB.get());
  SmatPtr Cfull(vant::smat_copy_full_structure(C.get(), 1, nullptr));
  Cfull->sym = 0;
  SmatPtr R(join(B.get(), Cfull.get(), nullptr, negB.get()));
  R->sym = 1;
  return R.release();
}

smat* smat_2x2_to_cpx(const smat* R) {
  VANT_REQUIRE(R != nullptr, "R != ((void *)0)");
  VANT_REQUIRE(!R->is_complex, "!R->is_complex");
  VANT_REQUIRE(R->a != nullptr, "R->a != ((void *)0)");
  VANT_REQUIRE(R->m % 2 == 0 && R->n % 2 == 0, "R->m and R->n even");
  check_nnz(R);
  const std::uint32_t m = R->m / 2, n = R->n / 2;
  const std::uint32_t top = static_cast<std::uint32_t>(R->ia[m]);
  SmatPtr A(new_with_capacity(m, n, top, R->sym, 1, true));
  // pos[c]: where column c of the current row went; valid only while
  // stamp[c] holds the row, so a right-half entry only ever completes an
  // entry of its own row.
  std::vector<std::int32_t> pos(n, 0);
  std::vector<std::uint32_t> stamp(n, 0xffffffffu);
  std::int32_t d = 0;
  for (std::uint32_t i = 0; i < m; ++i) {
    const std::int32_t row_start = d;
    int r_cnt = 0, c_cnt = 0;
    for (std::int32_t k = R->ia[i]; k < R->ia[i + 1]; ++k) {
      const auto c = static_cast<std::uint32_t>(R->ja[k]);
      VANT_REQUIRE(c < R->n, "((unsigned) R->ja[k]) < R->n");
      if (c >= n) continue;
      ++r_cnt;
      A->ja[d] = static_cast<std::int32_t>(c);
      A->a[2 * static_cast<std::size_t>(d)] = R->a[k];
      A->a[2 * static_cast<std::size_t>(d) + 1] = 0.0;
      pos[c] = d++;
      stamp[c] = i;
    }
    bool appended = false;
    for (std::int32_t k = R->ia[i]; k < R->ia[i + 1]; ++k) {
      const auto c = static_cast<std::uint32_t>(R->ja[k]);
      if (c < n) continue;
      ++c_cnt;
      const std::uint32_t cc = c - n;
      if (stamp[cc] == i) {
        A->a[2 * static_cast<std::size_t>(pos[cc]) + 1] = -R->a[k];
        continue;
      }
      // A column of -C outside B's pattern in this row: an entry of its own
      // with real part 0.
      A->ja[d] = static_cast<std::int32_t>(cc);
      A->a[2 * static_cast<std::size_t>(d)] = 0.0;
      A->a[2 * static_cast<std::size_t>(d) + 1] = -R->a[k];
      pos[cc] = d++;
      stamp[cc] = i;
      appended = true;
    }
    if (c_cnt > r_cnt) _vant_print_error_msg("c_cnt > r_cnt: %d", static_cast<int>(i));
    A->ia[i + 1] = d;
    if (appended && d - row_start > 1) vant::sort_row_qs(A.get(), static_cast<int>(i), 1);
  }
  shrink_to_fit(A.get());
  return A.release();
}

}  // namespace velquor::vant
