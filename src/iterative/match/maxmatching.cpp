// Maximum-weight matching of the rows of a general m x n matrix (m <= n) to
// its columns with dual variables: the analysis' shortest-augmenting-path
// matching (greedy start, one Dijkstra search per unmatched row with the
// indexed heap), run on the iterative library's record.  perm[j] = row
// matched to column j; u (rows) and v (columns) satisfy u_i + v_j >= g_ij on
// every stored entry with equality on the matched ones.
#include "iterative/sparse/smat_internal.hpp"
#include "iterative/order/vant_reorder.hpp"
#include "sparse/smat.hpp"

#define VANT_SOURCE "src/iterative/match/maxmatching.cpp"

namespace velquor::vant {

void smat_maxmatching(const smat* G, perm* p, vec* u, vec* v, int warm) {
  VANT_REQUIRE(G != nullptr, "G != ((void *)0)");
  VANT_REQUIRE(!G->sym, "! G->sym");
  VANT_REQUIRE(G->m <= G->n, "G->m <= G->n");
  VANT_REQUIRE(G->is_complex == 0 && (G->a != nullptr || G->nnz == 0), "real G with values");
  VANT_REQUIRE(p != nullptr && p->n == G->n, "perm->n == G->n");
  VANT_REQUIRE(u != nullptr && u->n == G->m && u->is_complex == 0, "u->n == G->m");
  VANT_REQUIRE(v != nullptr && v->n == G->n && v->is_complex == 0, "v->n == G->n");
  for (std::uint32_t i = 0; i < G->m; ++i)
    for (std::int32_t k = G->ia[i]; k < G->ia[i + 1]; ++k)
      VANT_REQUIRE(static_cast<std::uint32_t>(G->ja[k]) < G->n, "((unsigned) G->ja[k]) < G->n");
  // The analysis' record over the same arrays.
  VANTVELQ_smat view{static_cast<std::int32_t>(G->m), static_cast<std::int32_t>(G->n), G->nnz, 0, 0,
                     G->ia, G->ja, G->a, nullptr};
  if (VANTVELQ_smat_maxmatching(&view, p->p, u->v, v->v, warm != 0 ? 1 : 0) != 0) throw MemoryError();
  // A row matched to a column where it has no entry could not be matched.
  for (std::uint32_t j = 0; j < G->n; ++j) {
    const std::int32_t i = p->p[j];
    if (i >= 0 && find_entry(G, i, static_cast<std::int32_t>(j)) < 0)
      _vant_print_warn_msg("Structurally singular matrix (row %d).", i);
  }
  if (G->m == G->n && !vant::perm_is_consistent(p)) precondition_failed(__func__, "perm_is_consistent (matching_inv)");
}

}  // namespace velquor::vant
