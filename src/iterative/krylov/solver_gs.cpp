// Point Gauss-Seidel: forward sweeps (also over a row range), the symmetric
// sweep (forward then backward, also on upper-stored symmetric matrices) and
// the stand-alone solver of the method table.  The diagonal is the stored
// entry whose column equals the row; a row without one divides by 0 (the
// solver then reports that it did not converge: a residual that is NaN or
// infinite ends its sweeps as a breakdown).
#include <cmath>
#include <cstdio>

#include "iterative/krylov/krylov_vec.hpp"
#include "iterative/krylov/vant_krylov.hpp"

#define VANT_SOURCE "src/iterative/krylov/solver_gs.cpp"

namespace velquor::vant {

namespace {

void require_sweep(const smat* A, const vec* x, const vec* b) {
  VANT_REQUIRE(A != nullptr && x != nullptr && b != nullptr, "A, x and b");
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  VANT_REQUIRE(A->m == x->n && A->m == b->n, "A->m == x->n && A->m == b->n");
  VANT_REQUIRE(A->is_complex == 0 && x->is_complex == 0 && b->is_complex == 0, "real A, x and b");
  VANT_REQUIRE(A->a != nullptr || A->nnz == 0, "A->a != ((void *)0)");
}

/// x_i := (b_i - sum_{j != i} a_ij x_j) / a_ii for one row of general storage.
inline void relax_row(const smat* A, double* x, const double* b, std::int32_t i) {
  double s = b[i], diag = 0.0;
  for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
    const std::int32_t j = A->ja[k];
    if (j == i)
      diag = A->a[k];
    else
      s -= A->a[k] * x[j];
  }
  x[i] = s / diag;
}

}  // namespace

void gs_iter(const smat* A, vec* x, const vec* b) {
  require_sweep(A, x, b);
  VANT_REQUIRE(A->sym == 0, "A->sym == 0");
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(A->m); ++i) relax_row(A, x->v, b->v, i);
}

void gs_iter_from_to(const smat* A, vec* x, const vec* b, int from, int to) {
  require_sweep(A, x, b);
  VANT_REQUIRE(A->sym == 0, "A->sym == 0");
  VANT_REQUIRE(from >= 0 && static_cast<std::int64_t>(A->m) >= from, "A->m >= from");
  VANT_REQUIRE(to >= 0 && static_cast<std::int64_t>(A->m) >= to, "A->m >= to");
  for (std::int32_t i = from; i < to; ++i) relax_row(A, x->v, b->v, i);
}

void sgs_iter(const smat* A, vec* x, const vec* b) {
  require_sweep(A, x, b);
  const std::int32_t m = static_cast<std::int32_t>(A->m);
  double* xv = x->v;
  const double* bv = b->v;
  if (!A->sym) {
    for (std::int32_t i = 0; i < m; ++i) relax_row(A, xv, bv, i);
    for (std::int32_t i = m - 1; i >= 0; --i) relax_row(A, xv, bv, i);
    return;
  }
  // Upper storage: t carries the lower-part contributions -sum_{j<i} a_ji x_j.
  VecPtr tv(vant::vec_new_zero(A->m, 0));
  double* t = tv->v;
  const auto relax_upper = [&](std::int32_t i) {
    double s = t[i] + bv[i], diag = 0.0;
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const std::int32_t j = A->ja[k];
      if (j == i)
        diag = A->a[k];
      else if (j > i)
        s -= A->a[k] * xv[j];
    }
    xv[i] = s / diag;
  };
  for (std::int32_t i = 0; i < m; ++i) {
    relax_upper(i);
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k)
      if (A->ja[k] > i) t[A->ja[k]] -= A->a[k] * xv[i];
  }
  krylov::zero(tv.get());
  for (std::int32_t i = 0; i < m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k)
      if (A->ja[k] > i) t[A->ja[k]] -= A->a[k] * xv[i];
  for (std::int32_t i = m - 1; i >= 0; --i) relax_upper(i);
}

int solve_gs(smat* A, vec* x, vec* b, Precon*, int maxiter, Solver* info, double eps) {
  krylov::begin(info);
  VANT_REQUIRE(A != nullptr, "A");
  VANT_REQUIRE(!A->sym, "!A->sym");
  VANT_REQUIRE(x != nullptr && A->m == x->n, "A->m == x->n");
  VANT_REQUIRE(b != nullptr && A->m == b->n, "A->m == b->n");
  const CallerMatrix checked(A, "solve_gs");
  require_sweep(A, x, b);
  krylov::require_parameters("solve_gs", eps, maxiter);
  VecPtr r(vant::smat_calc_residual(nullptr, A, x, b));
  double c = krylov::norm(r.get());
  const double nb = krylov::norm(b);
  int step = 0;
  double nr = c;
  bool broke = false;
  do {
    vant::gs_iter(A, x, b);
    vant::smat_calc_residual(r.get(), A, x, b);  // b - A x: the same norm as A x - b
    nr = krylov::norm(r.get());
    ++step;
    krylov::record(info, step, nb > 0.0 ? nr / nb : nr);
    std::printf("[GS step %3d, res.: %e, rate: %e] \n", step, nr, nr / c);
    c = nr;
    // A residual that turned NaN or infinite ends the sweeps at once as a
    // breakdown; so does an x that did (a zero or missing diagonal entry in
    // a row whose unknown no row reads leaves the residual finite).
    broke = krylov::not_finite(nr) || krylov::not_finite(krylov::norm(x));
  } while (!broke && eps < nr && step < maxiter);
  std::fflush(stdout);
  const int status = broke                  ? VANT_SOLVER_BREAKDOWN
                     : nr <= eps            ? VANT_SOLVER_CONVERGED
                                            : VANT_SOLVER_MAXITER;
  krylov::finish(info, nb > 0.0 ? nr / nb : nr, step, status);
  return step;
}

}  // namespace velquor::vant
