// Symmetric matching and 1x1/2x2 pairing: cycles of the matching become 1x1
// pivots and 2x2 pairs, the pairs are compressed into single nodes, the
// compressed graph is ordered, and the order is expanded again.
#include "analysis/mpssym.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <omp.h>

#include "ordering/mmd.hpp"
#include "ordering/mps.hpp"
#include "sparse/smat_contract.hpp"
#include "ordering/nd_graph.hpp"
#include "ordering/nested_dissection.hpp"
#include "common/entry_guard.hpp"

namespace velquor {

// Room is always even, as VANTVELQ_smat_reordering_metis_ddist demands of ddist->n: 1 domain gives
// 8, below 12, hence 16; 2 domains give 16 + 4 = 20. The product is formed in 64 bits before it is
// narrowed.
std::int32_t domain_list_room(std::int32_t domains_requested) {
  const std::int64_t r = 8 * static_cast<std::int64_t>(domains_requested);
  return r < 12 ? 16 : static_cast<std::int32_t>(r + 4);
}

namespace {

// Strict lower bound on |a(x,x)| in large_diagonal: both members of a couple must exceed it to be
// split into two 1x1 pivots.
constexpr double pivot_threshold = 1e-8;
// In VANTVELQ_enforce_2x2_blocking_order, a pair member whose diagonal modulus lies below this
// waits for its partner instead of opening the pair.
constexpr double blocking_threshold = 1e-4;
constexpr int maxint = 2147483647;

// Lets the early returns and a std::bad_alloc release the cycle record without a free call on each
// path.
struct PermcycleDeleter {
  void operator()(VANTVELQ_permcycle* pc) const { VANTVELQ_permcycle_free(pc); }
};
using CyclesPtr = std::unique_ptr<VANTVELQ_permcycle, PermcycleDeleter>;
using SmatPtr = std::unique_ptr<VANTVELQ_smat, SmatDeleter>;

/// Adjacency graph (0-based, no self loops) of a record, freed with the
/// holder.
struct Graph {
  // Both arrays go to std::free in the destructor, so the builder has to allocate them with the
  // malloc family.
  int* xadj = nullptr;
  int* adjncy = nullptr;
  // A negative length means the build failed. Zero is a valid result, a graph without edges, so
  // ok() accepts it.
  int len = -1;
  explicit Graph(const VANTVELQ_smat* A) { len = VANTVELQ_smat_build_adjacency(A, &xadj, &adjncy); }
  ~Graph() {
    std::free(xadj);
    std::free(adjncy);
  }
  // A copy would free the same two arrays a second time.
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;
  bool ok() const { return len >= 0; }
  // Shifts the m + 1 row pointers and the len neighbours in place, so it may run only once per
  // graph. The minimum-degree routines get the shifted graph, nested dissection the 0-based one.
  void to_one_based(std::int32_t m) {
    for (std::int32_t i = 0; i <= m; ++i) ++xadj[i];
    for (int k = 0; k < len; ++k) ++adjncy[k];
  }
};

void identity(VANTVELQ_perm* perm) {
  for (std::uint32_t i = 0; i < perm->n; ++i) perm->p[i] = static_cast<std::int32_t>(i);
}

/// Takes a 1-based node -> position result when it is a permutation;
/// otherwise keeps the identity.
void take_one_based_order(VANTVELQ_perm* perm, const std::vector<int>& invp) {
  const std::int32_t m = static_cast<std::int32_t>(perm->n);
  std::vector<std::int32_t> order(static_cast<std::size_t>(m));
  // Only the first m entries of invp count, though callers allocate m + 1. For example invp = {2,
  // 3, 1} becomes {1, 2, 0}: node 0 goes to position 1.
  for (std::int32_t i = 0; i < m; ++i) order[static_cast<std::size_t>(i)] = invp[static_cast<std::size_t>(i)] - 1;
  // Nothing is written on a bad result, so the identity survives only because the callers set it
  // beforehand.
  if (is_permutation(m, order.data()))
    std::memcpy(perm->p, order.data(), sizeof(std::int32_t) * static_cast<std::size_t>(m));
}

// Looks at the first entry of row x only, which relies on the diagonal leading its row, as in a
// sorted upper triangle. An empty row or one without a stored diagonal counts as small; the order
// of the tests keeps ja and a from being read for an empty row.
bool large_diagonal(const int* ia, const int* ja, const double* a, std::int32_t x) {
  return ia[x] < ia[x + 1] && ja[ia[x]] == x && std::fabs(a[ia[x]]) > pivot_threshold;
}

/// The pairing proper; see VANTVELQ_mps_sym_velquor.  Throws
/// std::bad_alloc when a temporary cannot be allocated.
int reordering_matching_sym2x2(int n, int* ia, int* ja, double* a, int ordering, int* domains_requested, int* perm,
                               VANTVELQ_bitvec* bits, int* domain_count, int* ddist, int* nd_variant,
                               int* partitions, int* separator_marks) {
  // A set bit means a 1x1 pivot and a clear one a member of a pair, so stale bits would break up
  // couples.
  VANTVELQ_bitvec_clear(bits);
  // Default of one domain over everything, 0-based: n = 5 gives 0, 4, 5, 5. Four entries are
  // written even when n is 0, so ddist needs at least that room.
  ddist[0] = 0;
  ddist[1] = n - 1;
  ddist[2] = n;
  ddist[3] = n;
  *domain_count = 1;
  if (n <= 0) return 1;

  // Cycles of the matching, in increasing order of their smallest member.
  VANTVELQ_perm matching{static_cast<std::uint32_t>(n), perm};
  // The record is built over the caller's perm, which still holds the matching; perm is not
  // written before the last loop of this function.
  CyclesPtr cycles(VANTVELQ_permcycle_new_from(&matching));
  if (!cycles) return -1;

  // Intermediate sequence: fixed points at the front, then the longer
  // cycles as couples; the first member of an odd cycle goes to the back.
  std::vector<std::int32_t> seq(static_cast<std::size_t>(n));
  // Positions below front and above back are filled. Each member of each cycle takes one position,
  // so the two ends meet exactly when all n unknowns are placed.
  std::int32_t front = 0, back = n - 1;
  const auto couple = [&](std::int32_t x, std::int32_t y) {
    seq[static_cast<std::size_t>(front)] = x;
    seq[static_cast<std::size_t>(front) + 1] = y;
    // Two large diagonals make the couple two separate 1x1 pivots. Both bits are set or neither
    // is, so clear bits come in runs of even length, and the left-to-right scan in
    // VANTVELQ_compress_2x2_blocks finds the same couples again.
    if (large_diagonal(ia, ja, a, x) && large_diagonal(ia, ja, a, y)) {
      VANTVELQ_bitvec_set(bits, static_cast<unsigned>(front));
      VANTVELQ_bitvec_set(bits, static_cast<unsigned>(front + 1));
    }
    front += 2;
  };
  const VANTVELQ_permcycle& pc = *cycles;
  // Fixed points get a pass of their own, so that they all come before the first couple whatever
  // the order of the cycles.
  for (std::uint32_t c = 0; c < pc.count; ++c) {
    if (pc.starts[c + 1] - pc.starts[c] != 1) continue;
    seq[static_cast<std::size_t>(front)] = pc.elems[pc.starts[c]];
    VANTVELQ_bitvec_set(bits, static_cast<unsigned>(front++));
  }
  for (std::uint32_t c = 0; c < pc.count; ++c) {
    std::int32_t t = pc.starts[c];
    const std::int32_t e = pc.starts[c + 1];
    if (e - t == 1) continue;
    // Taking one member off leaves an even number, so elems[t + 1] below stays inside the cycle. A
    // cycle (4, 7, 2) sends 4 to the back as a 1x1 pivot and couples 7 with 2.
    if ((e - t) % 2 == 1) {
      seq[static_cast<std::size_t>(back)] = pc.elems[t++];
      VANTVELQ_bitvec_set(bits, static_cast<unsigned>(back--));
    }
    for (; t < e; t += 2) couple(pc.elems[t], pc.elems[t + 1]);
  }
  cycles.reset();

  // B = P A P^T by the sequence (structure only).
  std::vector<std::int32_t> to_seq(static_cast<std::size_t>(n));
  // Inverse of seq: unknown to sequence position, the direction the permuted copy is given.
  for (std::int32_t k = 0; k < n; ++k) to_seq[static_cast<std::size_t>(seq[static_cast<std::size_t>(k)])] = k;
  VANTVELQ_perm to_seq_rec{static_cast<std::uint32_t>(n), to_seq.data()};
  // A view on the stack that borrows the caller's arrays and must not be handed to a deleter. The
  // entry count is ia[n], which holds only for a 0-based pattern.
  VANTVELQ_smat Aw{n, n, static_cast<std::uint32_t>(ia[n]), 1, 0, ia, ja, a, nullptr};
  SmatPtr B(VANTVELQ_smat_copy_permute(&Aw, &to_seq_rec, 0));
  if (!B) return -1;

  // Compressed matrix C: one node per 1x1 pivot and per pair; first[q] is
  // the first position of node q (first[mc] = n).
  std::vector<std::int32_t> first(static_cast<std::size_t>(n) + 1);
  // The number of nodes is unknown until the call returns and can reach n, when no pair is left;
  // hence n + 1 entries in first, cut down to mc + 1 afterwards.
  SmatPtr C(VANTVELQ_compress_2x2_blocks(B.get(), bits, first.data()));
  if (!C) return -1;
  const std::int32_t mc = C->m;
  first.resize(static_cast<std::size_t>(mc) + 1);
  std::vector<std::int32_t> size(static_cast<std::size_t>(mc));
  for (std::int32_t q = 0; q < mc; ++q)
    size[static_cast<std::size_t>(q)] = first[static_cast<std::size_t>(q) + 1] - first[static_cast<std::size_t>(q)];
  B.reset();

  // Order the compressed graph: node -> position.
  std::vector<std::int32_t> node_pos(static_cast<std::size_t>(mc));
  VANTVELQ_perm order{static_cast<std::uint32_t>(mc), node_pos.data()};
  // A failing ordering does not end the pairing: the routines below leave the identity or a
  // minimum-degree order behind, so node_pos can still be inverted.
  identity(&order);
  if (separator_marks != nullptr)
    for (std::int32_t k = 0; k < n + 2; ++k) separator_marks[k] = 0;
  // Stays 0 for the two minimum-degree cases. The translation of bounds is then skipped, and the
  // default ddist, already in final positions, stands.
  std::int32_t reported = 0;
  switch (ordering) {
    case 0:
      VANTVELQ_smat_reordering_gepmmd(C.get(), &order);
      break;
    case 1:
      VANTVELQ_smat_reordering_gepcmd(C.get(), &order, *domains_requested);
      break;
    default: {
      // On entry list.n is the room in ddist, on return the number of bounds written. The caller's
      // ddist must therefore hold domain_list_room(*domains_requested) entries.
      VANTVELQ_perm list{static_cast<std::uint32_t>(domain_list_room(*domains_requested)), ddist};
      VANTVELQ_smat_reordering_metis_ddist(C.get(), &order, *domains_requested, &list, *nd_variant, partitions,
                                           separator_marks);
      reported = static_cast<std::int32_t>(list.n);
      *domain_count = std::max(reported / 2, 1);
      break;
    }
  }
  C.reset();

  // Expansion: node order -> final positions; each pair stays adjacent.
  std::vector<std::int32_t> pos_node(static_cast<std::size_t>(mc));
  // Inverse of node_pos, since the expansion walks the positions in order and asks which node sits
  // there.
  for (std::int32_t q = 0; q < mc; ++q) pos_node[static_cast<std::size_t>(node_pos[static_cast<std::size_t>(q)])] = q;
  std::vector<std::int32_t> out(static_cast<std::size_t>(n));
  std::vector<std::int32_t> final_start(static_cast<std::size_t>(mc));
  std::int32_t k = 0;
  // Lays the nodes out in their new order, one or two positions each. With first = {0, 1, 3, 4}
  // and pos_node = {1, 2, 0}, node 1 is a pair and gives 1, 2, then come 3 and 0: out = {1, 2, 3,
  // 0} and final_start = {0, 2, 3}.
  for (std::int32_t q = 0; q < mc; ++q) {
    const auto node = static_cast<std::size_t>(pos_node[static_cast<std::size_t>(q)]);
    final_start[static_cast<std::size_t>(q)] = k;
    out[static_cast<std::size_t>(k++)] = first[node];
    if (size[node] == 2) out[static_cast<std::size_t>(k++)] = first[node] + 1;
  }

  if (*partitions >= 2 && separator_marks != nullptr) {
    // The marks are per node of C and are rewritten per final position in the same array. Without
    // the copy, a write at f would destroy marks of nodes not read yet.
    std::vector<std::int32_t> node_marks(separator_marks, separator_marks + mc);
    for (std::int32_t q = 0; q < mc; ++q) {
      const auto node = static_cast<std::size_t>(pos_node[static_cast<std::size_t>(q)]);
      // Only -1 is carried over; every other mark becomes 0. Both halves of a pair get the same
      // mark.
      const std::int32_t mark = node_marks[node] == -1 ? -1 : 0;
      const std::int32_t f = final_start[static_cast<std::size_t>(q)];
      separator_marks[f] = mark;
      if (size[node] == 2) separator_marks[f + 1] = mark;
    }
    for (std::int32_t f = n; f < n + 2; ++f) separator_marks[f] = 0;
  }

  // Domain bounds: node positions of C -> final positions (first bound to
  // the first position of its node, last bound to the last one).
  for (std::int32_t idx = 0; idx < reported; ++idx) {
    const std::int32_t q = ddist[idx];
    // Values that name no node of C have no final position and stay as they are.
    if (q < 0 || q >= mc) continue;
    const auto node = static_cast<std::size_t>(pos_node[static_cast<std::size_t>(q)]);
    // Even indices are first bounds, odd ones last bounds. If position q holds a pair that starts
    // at final position 6, a first bound becomes 6 and a last bound 7, so a domain never ends in
    // the middle of a pair.
    ddist[idx] = final_start[static_cast<std::size_t>(q)] + (idx % 2 == 1 ? size[node] - 1 : 0);
  }

  // Compose: final position -> unknown; the bits follow their positions.
  std::vector<std::int32_t> to_final(static_cast<std::size_t>(n));
  // Inverse of out: sequence position to final position. The bits were set by sequence position
  // and have to move along with their unknowns.
  for (std::int32_t f = 0; f < n; ++f) to_final[static_cast<std::size_t>(out[static_cast<std::size_t>(f)])] = f;
  VANTVELQ_perm to_final_rec{static_cast<std::uint32_t>(n), to_final.data()};
  if (!VANTVELQ_bitvec_permute(bits, &to_final_rec)) return -1;
  // Here perm changes its meaning, from the matching to the unknown at each final position. With
  // seq = {3, 0, 2, 1} and out = {1, 2, 3, 0} it becomes {0, 2, 1, 3}. No step after this can
  // fail.
  for (std::int32_t f = 0; f < n; ++f) perm[f] = seq[static_cast<std::size_t>(out[static_cast<std::size_t>(f)])];
  return 1;
}

}  // namespace

}  // namespace velquor

extern "C" {

VELQUOR_EXPORT VANTVELQ_smat* VANTVELQ_compress_2x2_blocks(const VANTVELQ_smat* B, const VANTVELQ_bitvec* pivots_1x1,
                                                           int* node_first) try {
  // B must have ascending columns in each row, and node_first needs room for B->m + 1 entries. The
  // caller owns the matrix returned.
  const std::int32_t n = B->m;
  try {
    // Nodes: a pair (H, H+1) of clear bits, or a single position.
    std::vector<std::int32_t> comp(static_cast<std::size_t>(n));
    std::int32_t mc = 0;
    for (std::int32_t H = 0; H < n; ++mc) {
      node_first[mc] = H;
      comp[static_cast<std::size_t>(H)] = mc;
      // A clear bit on the last position, or in front of a set one, forms a node of its own. Bits
      // 1, 0, 0, 1, 0 give the nodes {0}, {1, 2}, {3}, {4}, with node_first = 0, 1, 3, 4, 5 and
      // comp = 0, 1, 1, 2, 3.
      if (!VANTVELQ_bitvec_is_set(pivots_1x1, static_cast<unsigned>(H)) && H + 1 < n &&
          !VANTVELQ_bitvec_is_set(pivots_1x1, static_cast<unsigned>(H + 1))) {
        comp[static_cast<std::size_t>(H) + 1] = mc;
        H += 2;
      } else {
        H += 1;
      }
    }
    // Closing entry, so that node_first[q + 1] - node_first[q] is the size of the last node too.
    node_first[mc] = n;
    // Merging rows and collapsing columns can only drop entries, so B->nnz is an upper bound; the
    // true count is stored at the end.
    VANTVELQ_smat* C = VANTVELQ_smat_new_nnz_struct(mc, mc, B->nnz, 1);
    if (C == nullptr) return nullptr;
    std::vector<std::int32_t> row;
    row.reserve(static_cast<std::size_t>(n));
    std::int32_t cnt = 0;
    for (std::int32_t q = 0; q < mc; ++q) {
      const std::int32_t H = node_first[q];
      row.clear();
      if (node_first[q + 1] - H == 1) {
        row.assign(B->ja + B->ia[H], B->ja + B->ia[H + 1]);
      } else {
        // Rows H and H+1 merged, columns from H+1 on, without duplicates.
        std::int32_t p1 = B->ia[H], p2 = B->ia[H + 1];
        const std::int32_t e1 = B->ia[H + 1], e2 = B->ia[H + 2];
        while (p1 < e1 && B->ja[p1] < H + 1) ++p1;
        while (p2 < e2 && B->ja[p2] < H + 1) ++p2;
        // Two-way merge of ascending rows. For H = 1, rows {1, 2, 5} and {2, 4, 5} first lose
        // column 1 and then give 2, 4, 5; a column found in both moves both pointers on and is
        // taken once.
        while (p1 < e1 || p2 < e2) {
          std::int32_t col;
          if (p2 >= e2 || (p1 < e1 && B->ja[p1] < B->ja[p2])) {
            col = B->ja[p1++];
          } else if (p1 >= e1 || B->ja[p2] < B->ja[p1]) {
            col = B->ja[p2++];
          } else {
            col = B->ja[p1++];
            ++p2;
          }
          row.push_back(col);
        }
      }
      // Compressed columns never decrease along a row; repeats collapse.
      C->ia[q] = cnt;
      std::int32_t prev_col = -1;
      for (std::size_t k = 0; k < row.size(); ++k) {
        const std::int32_t col = comp[static_cast<std::size_t>(row[k])];
        // comp grows with the position, so ascending columns give non-decreasing nodes. The test
        // below compares with the previous column only, and unsorted input would let repeats
        // through.
        VQ_REQUIRE(col >= prev_col, "col >= prev_col");
        // With nodes {1, 2} and {4, 5} numbered 1 and 3, the merged columns 2, 4, 5 map to 1, 3, 3
        // and are stored as 1, 3.
        if (k == 0 || col > prev_col) C->ja[cnt++] = col;
        prev_col = col;
      }
    }
    C->ia[mc] = cnt;
    C->nnz = static_cast<std::uint32_t>(cnt);
    return C;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_smat*>(nullptr))

VELQUOR_EXPORT int VANTVELQ_reordering_matching_sym2x2(int n, int* ia, int* ja, double* a, int ordering,
                                                       int* domains_requested, int* perm,
                                                       VANTVELQ_bitvec* sym_perm_1x1_pivots, int* domain_count,
                                                       int* ddist, int* nd_variant, int* partitions,
                                                       int* separator_marks) try {
  // The ordering is written only once it is complete, so a failure leaves
  // the matching in place.
  try {
    // Temporaries are held by vectors and owning pointers, so an exception thrown anywhere below
    // releases them before it is turned into -1.
    return velquor::reordering_matching_sym2x2(n, ia, ja, a, ordering, domains_requested, perm, sym_perm_1x1_pivots,
                                               domain_count, ddist, nd_variant, partitions, separator_marks);
  } catch (const std::bad_alloc&) {
    return -1;
  }
} VELQUOR_CATCH(velquor::fail_returning(-1))

VELQUOR_EXPORT int VANTVELQ_mps_sym_velquor(int n, int* ia, int* ja, double* a, int ordering, int* domains_requested,
                                            int* perm, VANTVELQ_bitvec* sym_perm_1x1_pivots, int* domain_count,
                                            int* ddist, int* nd_variant, int* partitions, int* separator_marks) try {
  // The one thing this entry adds to VANTVELQ_reordering_matching_sym2x2, which clears the bits as
  // its first step.
  VQ_REQUIRE(sym_perm_1x1_pivots != nullptr, "sym_perm_1x1_pivots != ((void *)0)");
  return VANTVELQ_reordering_matching_sym2x2(n, ia, ja, a, ordering, domains_requested, perm, sym_perm_1x1_pivots,
                                             domain_count, ddist, nd_variant, partitions, separator_marks);
} VELQUOR_CATCH(velquor::fail_returning(-1))

VELQUOR_EXPORT int VANTVELQ_smat_reordering_gepmmd(const VANTVELQ_smat* A, VANTVELQ_perm* perm) try {
  VQ_REQUIRE(perm != nullptr, "perm != ((void *)0)");
  VQ_REQUIRE(static_cast<int>(perm->n) == A->m, "perm->n == A->m");
  // Set before anything can fail, so each return after this point leaves a valid permutation in
  // perm.
  velquor::identity(perm);
  int m = A->m;
  if (m == 0) return 0;
  try {
    velquor::Graph g(A);
    if (!g.ok()) return -1;
    g.to_one_based(m);
    const std::size_t room = static_cast<std::size_t>(m) + 1;
    std::vector<int> invp(room), pw(room), dhead(room), qsize(room), llist(room), marker(room);
    // The ordering works on a copy of the neighbours and leaves those of g alone. The extra zero
    // keeps the array non-empty for a graph without edges.
    std::vector<int> copy(g.adjncy, g.adjncy + g.len);
    copy.push_back(0);
    velquor::genmmd(m, g.xadj, copy.data(), invp.data(), pw.data(), 0, velquor::maxint,
                    velquor::MinimumDegreeWork{dhead.data(), qsize.data(), llist.data(), marker.data()});
    // An unusable result is no error here: perm keeps the identity and the return value is still
    // 0.
    velquor::take_one_based_order(perm, invp);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
} VELQUOR_CATCH(velquor::fail_returning(-1))

VELQUOR_EXPORT int VANTVELQ_smat_reordering_gepcmd(const VANTVELQ_smat* A, VANTVELQ_perm* perm, int parts) try {
  VQ_REQUIRE(perm != nullptr, "perm != ((void *)0)");
  VQ_REQUIRE(static_cast<int>(perm->n) == A->m, "perm->n == A->m");
  velquor::identity(perm);
  int m = A->m;
  if (m == 0) return 0;
  try {
    velquor::Graph g(A);
    if (!g.ok()) return -1;
    g.to_one_based(m);
    const std::size_t room = static_cast<std::size_t>(m) + 1;
    std::vector<int> invp(room), pw(room), constraint(room), dhead(room), qsize(room), llist(room), marker(room);
    std::vector<int> copy(g.adjncy, g.adjncy + g.len);
    copy.push_back(0);
    (void)velquor::gepcmd(m, parts, g.xadj, copy.data(), invp.data(), pw.data(), 0, velquor::maxint,
                          velquor::MinimumDegreeWork{dhead.data(), qsize.data(), llist.data(), marker.data()},
                          constraint.data());
    // The result is judged by whether it is a permutation, not by the value gepcmd returned, which
    // is dropped above.
    velquor::take_one_based_order(perm, invp);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
} VELQUOR_CATCH(velquor::fail_returning(-1))

VELQUOR_EXPORT int VANTVELQ_smat_reordering_metis_ddist(const VANTVELQ_smat* A, VANTVELQ_perm* perm, int parts,
                                                        VANTVELQ_perm* ddist, int nd_variant, int* partitions,
                                                        int* separator_marks) try {
  VQ_REQUIRE(perm != nullptr, "perm != ((void *)0)");
  VQ_REQUIRE(static_cast<int>(perm->n) == A->m, "perm->n == A->m");
  VQ_REQUIRE(ddist != nullptr, "ddist != ((void *)0)");
  VQ_REQUIRE((ddist->n & 1) == 0, "(ddist->n & 1) == 0");
  int m = A->m;
  // ddist->n serves both ways: the room on entry, the number of bounds on return. It is saved here
  // because one_domain overwrites it.
  const std::uint32_t room = ddist->n;
  velquor::identity(perm);
  if (separator_marks != nullptr)
    for (int i = 0; i < m; ++i) separator_marks[i] = 0;
  // One domain covering every node (both bounds reported, so that the
  // caller translates the last one as well).
  const auto one_domain = [&] {
    ddist->p[0] = 0;
    ddist->p[1] = m - 1;
    ddist->p[2] = m;
    ddist->p[3] = m;
    // Four entries are written but only the two real bounds are counted; the pair (m, m) merely
    // closes the list. The room must be at least 4.
    ddist->n = 2;
  };
  // Tiny graphs keep the identity and count as success. From m = 9 on, m / 8 is at least 1, so a
  // graph without edges never meets the density test below.
  if (m < 9) {
    one_domain();
    return 0;
  }
  try {
    velquor::Graph g(A);
    if (!g.ok()) {
      one_domain();
      return -1;
    }
    int max_len = 0;
    for (int i = 0; i < m; ++i) max_len = std::max(max_len, g.xadj[i + 1] - g.xadj[i]);
    int options[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    // One dense row is enough: for m = 80 a node with 10 neighbours switches to the tuned options.
    // A non-zero options[0] later tells the parallel branch that this happened.
    if (max_len >= m / 8) {
      const int tuned[8] = {1, 3, 1, 2, 0, 1, 200, 1};
      std::copy(tuned, tuned + 8, options);
    }
    // The entries write up to 2 x (a power of two at least the domains
    // asked for, at most 128 for the parallel one) bounds: give them that
    // much room and keep what fits in the caller's list.
    std::int64_t pow2 = 1;
    while (pow2 < parts) pow2 *= 2;
    // For 5 parts the power is 8 and 2 * 8 + 4 = 20, so the floor of 260 decides; for 200 parts it
    // is 256, which gives 516. The power is kept in 64 bits so that doubling past a large parts
    // does not overflow.
    std::vector<int> list(static_cast<std::size_t>(std::max<std::int64_t>({room, 2 * pow2 + 4, 260})), 0);
    std::vector<int> position_node(static_cast<std::size_t>(m));
    int domains = parts, count = 0, error = 0;
    const bool ran = true;
    if (nd_variant == 1) {
      int nine[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
      // Only the first eight options are replaced; the ninth stays 1 in either case.
      if (options[0] != 0) std::copy(options, options + 8, nine);
      const velquor::nd::Control defaults;
      error = velquor::parallel_nested_dissection(m, g.xadj, g.adjncy, 0, nine, position_node.data(), perm->p,
                                                  domains, list.data(), &count, true, defaults.mmdswitch,
                                                  defaults.ubfactor, omp_get_max_threads());
    } else {
      // With one partition no marks are asked for, and separator_marks keeps the zeros written at
      // the start.
      int* marks = *partitions == 1 ? nullptr : separator_marks;
      error = velquor::sequential_nested_dissection(m, g.xadj, g.adjncy, 0, options, position_node.data(), perm->p,
                                                    &domains, list.data(), &count, partitions, marks);
    }
    // Separator vertices come back negated.
    for (int i = 0; i < m && ran; ++i) perm->p[i] = perm->p[i] < 0 ? -perm->p[i] : perm->p[i];
    // Besides errors, a list that does not fit is refused: the bounds plus two further entries
    // must fit in the room. With a room of 20, 9 domains pass and 10 do not.
    if (!ran || error != 0 || count < 1 || 2 * static_cast<std::int64_t>(count) + 2 > room ||
        !velquor::is_permutation(m, perm->p)) {
      // A failed nested dissection falls back to minimum degree, one domain.
      if (VANTVELQ_smat_reordering_gepmmd(A, perm) != 0) velquor::identity(perm);
      // The dissection may have set marks before it failed, and they would not belong to the
      // fallback order.
      if (separator_marks != nullptr)
        for (int i = 0; i < m; ++i) separator_marks[i] = 0;
      one_domain();
      return ran ? -1 : 0;
    }
    std::copy(list.begin(), list.begin() + 2 * count, ddist->p);
    ddist->n = static_cast<std::uint32_t>(2 * count);
  } catch (const std::bad_alloc&) {
    // perm may be half written when an allocation fails, so it is reset together with the bounds.
    velquor::identity(perm);
    one_domain();
    return -1;
  }
  return 0;
} VELQUOR_CATCH(velquor::fail_returning(-1))

VELQUOR_EXPORT VANTVELQ_perm* VANTVELQ_enforce_2x2_blocking_order(const VANTVELQ_smat* A, const VANTVELQ_perm* order,
                                                                  const VANTVELQ_permcycle* cycles) try {
  // Here `order` lists the unknown at each position, the inverse of what the ordering routines
  // above return.
  VQ_REQUIRE(A->sym, "A->sym");
  const std::int32_t m = A->m;
  VANTVELQ_perm* out = VANTVELQ_perm_new(static_cast<unsigned>(m));
  if (out == nullptr) return nullptr;
  try {
    // Stays -1 for an unknown outside every two-member cycle. Longer cycles are not paired either,
    // so they have to be split before the call.
    std::vector<std::int32_t> partner(static_cast<std::size_t>(m), -1);
    for (std::uint32_t c = 0; c < cycles->count; ++c) {
      if (cycles->starts[c + 1] - cycles->starts[c] != 2) continue;
      const std::int32_t x = cycles->elems[cycles->starts[c]], y = cycles->elems[cycles->starts[c] + 1];
      partner[static_cast<std::size_t>(x)] = y;
      partner[static_cast<std::size_t>(y)] = x;
    }
    std::vector<double> diag(static_cast<std::size_t>(m), 0.0);
    // Without values all diagonals count as zero, so the first member of each pair waits and the
    // pair lands at the place of its second.
    if (A->a != nullptr) VANTVELQ_smat_get_diag(A, diag.data());
    std::vector<char> held(static_cast<std::size_t>(m), 0), emitted(static_cast<std::size_t>(m), 0);
    std::int32_t mod_cnt = 0;
    const auto emit = [&](std::int32_t x) {
      emitted[static_cast<std::size_t>(x)] = 1;
      out->p[mod_cnt++] = x;
    };
    for (std::int32_t pos = 0; pos < m; ++pos) {
      const std::int32_t x = order->p[pos];
      if (emitted[static_cast<std::size_t>(x)] || held[static_cast<std::size_t>(x)]) continue;
      const std::int32_t y = partner[static_cast<std::size_t>(x)];
      if (y < 0 || emitted[static_cast<std::size_t>(y)]) {
        emit(x);
      } else if (held[static_cast<std::size_t>(y)]) {
        // y has been waiting for x. The larger diagonal goes first, and on a tie the one that
        // waited: with 0.5 for x and 1e-6 for y the output is x, y.
        const bool x_first = std::fabs(diag[static_cast<std::size_t>(x)]) > std::fabs(diag[static_cast<std::size_t>(y)]);
        emit(x_first ? x : y);
        emit(x_first ? y : x);
      } else if (std::fabs(diag[static_cast<std::size_t>(x)]) < velquor::blocking_threshold) {
        // The small pivot is put off, not dropped: it comes out when the scan reaches its partner.
        held[static_cast<std::size_t>(x)] = 1;
      } else {
        // A large enough diagonal opens the pair at once and pulls the partner forward, so the two
        // end up adjacent here as well.
        emit(x);
        emit(y);
      }
    }
    // Holds when `order` is a permutation: each held unknown is released by its partner, so none
    // is lost or emitted twice.
    VQ_REQUIRE(mod_cnt == A->m, "mod_cnt == A->m");
  } catch (const std::bad_alloc&) {
    VANTVELQ_perm_free(out);
    return nullptr;
  }
  return out;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_perm*>(nullptr))

VELQUOR_EXPORT int VANTVELQ_mps_sym_2(int n, int* ia, int* ja, double* a, int ordering, int* domains_requested,
                                      int* perm, VANTVELQ_bitvec* sym_perm_1x1_pivots, int* domain_count, int* ddist,
                                      int* nd_variant, int* partitions, int* separator_marks) try {
  VQ_REQUIRE(sym_perm_1x1_pivots != nullptr, "sym_perm_1x1_pivots != ((void *)0)");
  // These defaults are 1-based, although ia and ja are 0-based: n = 5 gives 1, 5, 6, 6.
  ddist[0] = 1;
  ddist[1] = n;
  ddist[2] = n + 1;
  ddist[3] = n + 1;
  *domain_count = 1;
  if (n <= 0) return 1;
  // Unlike the pairing above, this one orders the whole matrix uncompressed and brings the pairs
  // together afterwards.
  VANTVELQ_smat Aw{n, n, static_cast<std::uint32_t>(ia[n]), 1, 0, ia, ja, a, nullptr};
  try {
    std::vector<std::int32_t> node_pos(static_cast<std::size_t>(n));
    VANTVELQ_perm order{static_cast<std::uint32_t>(n), node_pos.data()};
    if (ordering == 0) {
      VANTVELQ_smat_reordering_gepmmd(&Aw, &order);
    } else if (ordering == 1) {
      VANTVELQ_smat_reordering_gepcmd(&Aw, &order, *domains_requested);
    } else {
      VANTVELQ_perm list{static_cast<std::uint32_t>(velquor::domain_list_room(*domains_requested)), ddist};
      VANTVELQ_smat_reordering_metis_ddist(&Aw, &order, *domains_requested, &list, *nd_variant, partitions,
                                           separator_marks);
      *domain_count = std::max(static_cast<int>(list.n) / 2, 1);
    }
    VANTVELQ_perm matching{static_cast<std::uint32_t>(n), perm};
    velquor::CyclesPtr cycles(VANTVELQ_permcycle_new_from(&matching));
    if (!cycles) return -1;
    VANTVELQ_permcycle_print_hist(cycles.get());
    velquor::CyclesPtr split(VANTVELQ_permcycle_split_2(cycles.get()));
    if (!split) return -1;
    VANTVELQ_permcycle_print_hist(split.get());
    std::vector<std::int32_t> pos_node(static_cast<std::size_t>(n));
    // The orderings give node to position, while the blocking step expects the unknown at each
    // position, hence the inversion.
    for (std::int32_t i = 0; i < n; ++i) pos_node[static_cast<std::size_t>(node_pos[static_cast<std::size_t>(i)])] = i;
    VANTVELQ_perm by_position{static_cast<std::uint32_t>(n), pos_node.data()};
    VANTVELQ_perm* blocked = VANTVELQ_enforce_2x2_blocking_order(&Aw, &by_position, split.get());
    if (blocked == nullptr) return -1;
    std::vector<char> paired(static_cast<std::size_t>(n), 0);
    for (std::uint32_t c = 0; c < split->count; ++c)
      if (split->starts[c + 1] - split->starts[c] == 2)
        paired[static_cast<std::size_t>(split->elems[split->starts[c]])] =
            paired[static_cast<std::size_t>(split->elems[split->starts[c] + 1])] = 1;
    VANTVELQ_bitvec_clear(sym_perm_1x1_pivots);
    for (std::int32_t f = 0; f < n; ++f) {
      perm[f] = blocked->p[f];
      // Bits go by final position, not by unknown. With perm = {3, 1, 0} and the pair (3, 1), only
      // bit 2 is set.
      if (!paired[static_cast<std::size_t>(perm[f])]) VANTVELQ_bitvec_set(sym_perm_1x1_pivots, static_cast<unsigned>(f));
    }
    VANTVELQ_perm_free(blocked);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 1;
} VELQUOR_CATCH(velquor::fail_returning(-1))

VELQUOR_EXPORT VANTVELQ_perm* VANTVELQ_put_zero_1x1s_to_end(int n) try {
  // A negative n gives an empty permutation. The result is the identity, owned by the caller, or
  // null when it cannot be allocated.
  VANTVELQ_perm* perm = VANTVELQ_perm_new(n > 0 ? static_cast<unsigned>(n) : 0);
  if (perm != nullptr) VANTVELQ_perm_ident(perm);
  return perm;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_perm*>(nullptr))

}  // extern "C"
