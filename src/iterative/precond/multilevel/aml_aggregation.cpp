// Aggregation of smoothed-aggregation multigrid: the three-phase
// strength-based aggregation, the piecewise-constant tentative prolongators
// (point and block) and the prolongator smoothed by one damped Jacobi step on
// a sparsified copy of the level matrix.
#include <cmath>
#include <vector>

#include "iterative/sparse/smat_internal.hpp"
#include "iterative/precond/multilevel/vant_multilevel.hpp"
#include "velquor_vant.h"
#include "iterative/order/vant_reorder.hpp"

#define VANT_SOURCE "src/iterative/precond/multilevel/aml_aggregation.cpp"

namespace velquor::vant {

perm* aml_aggregate_vmb(const smat* A, int* na, double eps) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(na != nullptr, "na != ((void *)0)");
  require_level_matrix(A, "The aggregation");
  VANT_DEBUG("Aggregating ...");
  VecPtr dv(vant::smat_get_diag(A));
  const double* d = dv->v;
  const std::int32_t m = static_cast<std::int32_t>(A->m);
  const std::int32_t* ia = A->ia;
  const std::int32_t* ja = A->ja;
  const double* a = A->a;
  PermPtr agg(vant::perm_new(A->m));
  std::int32_t* g = agg->p;
  std::vector<char> done(static_cast<std::size_t>(m), 0);
  const auto strong = [&](std::int32_t i, std::int32_t k) {
    const double x = a[k];
    return x * x >= std::fabs(eps * d[i] * d[ja[k]]);
  };
  std::int32_t count = 0;
  std::vector<std::int32_t> members;
  // Phase 1: a point none of whose neighbours is aggregated yet forms an
  // aggregate with its strong neighbours.
  for (std::int32_t i = 0; i < m; ++i) {
    if (done[i]) continue;
    members.clear();
    bool blocked = false;
    for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) {
      const std::int32_t j = ja[k];
      if (j == i) continue;
      if (done[j]) {
        blocked = true;
        break;
      }
      if (strong(i, k)) members.push_back(j);
    }
    if (blocked || members.empty()) continue;
    done[i] = 1;
    g[i] = count;
    for (std::int32_t j : members) {
      done[j] = 1;
      g[j] = count;
    }
    ++count;
  }
  // Phase 2: a point joins the aggregate of its first strong aggregated
  // neighbour.
  for (std::int32_t i = 0; i < m; ++i) {
    if (done[i]) continue;
    for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) {
      const std::int32_t j = ja[k];
      if (j != i && done[j] && strong(i, k)) {
        done[i] = 1;
        g[i] = g[j];
        break;
      }
    }
  }
  // Phase 3: what is left forms aggregates with its free neighbours.
  for (std::int32_t i = 0; i < m; ++i) {
    if (done[i]) continue;
    done[i] = 1;
    g[i] = count;
    for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) {
      const std::int32_t j = ja[k];
      if (!done[j]) {
        done[j] = 1;
        g[j] = count;
      }
    }
    ++count;
  }
  *na = count;
  return agg.release();
}

smat* aml_build_tentative_prolong(int n, int na, const perm* aggregates) {
  VANT_REQUIRE(n >= 0 && na >= 0, "n >= 0 && na >= 0");
  VANT_REQUIRE(aggregates != nullptr && aggregates->n >= static_cast<std::uint32_t>(n), "aggregates cover n");
  SmatPtr P(vant::smat_new_nnz(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(na),
                               std::max<std::uint32_t>(static_cast<std::uint32_t>(n), 1), 0));
  for (int i = 0; i < n; ++i) {
    const std::int32_t c = aggregates->p[i];
    VANT_REQUIRE(c >= 0 && c < na, "0 <= aggregate < na");
    P->ja[i] = c;
    P->a[i] = 1.0;
    P->ia[i + 1] = i + 1;
  }
  shrink_to_fit(P.get());
  return P.release();
}

smat* aml_build_tentative_block_prolong(int np, int na, const perm* aggregates, int bs) {
  VANT_REQUIRE(np >= 0 && na >= 0 && bs >= 1, "np, na >= 0, bs >= 1");
  VANT_REQUIRE(aggregates != nullptr && aggregates->n >= static_cast<std::uint32_t>(np), "aggregates cover np");
  const std::int64_t rows = static_cast<std::int64_t>(np) * bs, cols = static_cast<std::int64_t>(na) * bs;
  VANT_REQUIRE(rows < 0x7fffffff && cols < 0x7fffffff, "np bs, na bs < 2^31");
  SmatPtr P(vant::smat_new_nnz(static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(cols),
                               static_cast<std::uint32_t>(std::max<std::int64_t>(rows, 1)), 0));
  for (int i = 0; i < np; ++i) {
    const std::int32_t c = aggregates->p[i];
    VANT_REQUIRE(c >= 0 && c < na, "0 <= aggregate < na");
    for (int j = 0; j < bs; ++j) {
      const std::int32_t r = i * bs + j;
      P->ja[r] = c * bs + j;
      P->a[r] = 1.0;
      P->ia[r + 1] = r + 1;
    }
  }
  shrink_to_fit(P.get());
  return P.release();
}

smat* aml_build_aggregate_vmb_prolong(const smat* A, const smat* P0, double eps, double omega) {
  require_level_matrix(A, "The smoothed prolongator");
  VANT_REQUIRE(P0 != nullptr && P0->m == A->n && P0->is_complex == 0 && P0->sym == 0, "P0 with A's rows");
  SmatPtr S(vant::smat_copy(A));
  const double before = S->ia[S->m];
  // Every row needs its diagonal (the Jacobi step divides by it); checked
  // before the sparsification, which reads it as well.
  for (std::uint32_t i = 0; i < S->m; ++i) {
    std::int32_t k = S->ia[i];
    while (k < S->ia[i + 1] && static_cast<std::uint32_t>(S->ja[k]) != i) ++k;
    if (!(k < S->ia[i + 1])) refuse("The Jacobi smoother needs every diagonal entry (j < A->ia[i+1]), row %u has none.", i);
  }
  vant::smat_sparsify_thresh_diag(S.get(), 0, eps);
  const double after = S->ia[S->m];
  _vant_print_stat_msg("\tSparsified A:  %.2f%%  (factor:  %.2e)", 100.0 * after / (before != 0.0 ? before : 1.0), eps);
  // S := I - omega D^-1 S, in place row by row.
  for (std::uint32_t i = 0; i < S->m; ++i) {
    std::int32_t k = S->ia[i];
    while (static_cast<std::uint32_t>(S->ja[k]) != i) ++k;
    const double f = -omega / S->a[k];
    for (std::int32_t q = S->ia[i]; q < S->ia[i + 1]; ++q) S->a[q] *= f;
    S->a[k] += 1.0;
  }
  return vant::smat_matmul(S.get(), P0);
}

}  // namespace velquor::vant
