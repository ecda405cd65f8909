// Analysis step 1 (see ordering_driver.hpp).
#include "analysis/ordering_driver.hpp"
#include "common/threads.hpp"

#include <omp.h>

#include <algorithm>
#include <cstdlib>

#include "analysis/adjacency.hpp"
#include "analysis/analysis_layout.hpp"
#include "analysis/mmd.hpp"
#include "analysis/supernodes.hpp"
#include "common/matrix_kind.hpp"
#include "common/entry_guard.hpp"
#include "common/vector_helpers.hpp"
#include "ordering/nested_dissection.hpp"

namespace velquor {

namespace {

i64 pow2_at_least(i64 x) {
  i64 p = 1;
  while (p < x) p *= 2;
  return p;
}

i32 fail(ControlBlock& ctl, i32 code) {
  comi(ctl, ci::step_error) = code;
  return code;
}

// True when perm holds every value 1..n once (signs ignored); seen is n work.
bool is_permutation(i32 n, const i32* perm, i32* seen) {
  std::fill(seen, seen + n, 0);
  for (i32 k = 0; k < n; ++k) {
    // The magnitude in 64 bits: a caller's entry may be INT_MIN.
    const i64 v = perm[k] < 0 ? -static_cast<i64>(perm[k]) : perm[k];
    if (v < 1 || v > n || seen[v - 1] != 0) return false;
    seen[v - 1] = 1;
  }
  return true;
}

// The domain pairs returned by the ordering must be ordered, disjoint ranges
// of positions inside 1..n; anything else keeps no partition.
bool domain_pairs_valid(i32 n, One<i32> table, i32 pairs) {
  i32 prev_last = 0;
  for (i32 k = 1; k <= pairs; ++k) {
    const i32 f = table(2 * k - 1);
    const i32 l = table(2 * k);
    if (f <= prev_last || f < 1 || l > n || l < f - 1) return false;
    prev_last = std::max(prev_last, l);
  }
  return true;
}

// Bookkeeping of the unknown order after the ordering proper: partial-solve
// and Schur blocks last, leaf domains first.
struct Regroup {
  i32 n;
  One<i32> perm;
  One<i32> table;
  One<i32> mark;     // per caller index (the xsuper space, n+1)
  One<i32> scratch;  // new order (n)

  void reset_table(i32& parts) const {
    parts = 1;
    table(1) = 1;
    table(2) = n - 1;
    table(3) = n;
    table(4) = n;
  }
  void take_scratch() const {
    for (i32 k = 1; k <= n; ++k) perm(k) = scratch(k);
  }

  // Partial solve: unmarked unknowns first, then the marked ones (any nonzero
  // mark counts as marked), each group in its previous order.
  i32 partial_solve(const i32* marks_) const {
    auto marks = one(marks_);
    i32 out = 0;
    for (i32 pos = 1; pos <= n; ++pos) {
      if (marks(perm(pos)) == 0) scratch(++out) = perm(pos);
    }
    const i32 unmarked = out;
    for (i32 pos = 1; pos <= n; ++pos) {
      if (marks(perm(pos)) != 0) scratch(++out) = perm(pos);
    }
    take_scratch();
    return n - unmarked;
  }

  // Plain subtree partition: the p domains first, each pair then naming its
  // own positions, everything else behind them in the final pair.
  void plain_partition(i32 p) const {
    for (i32 u = 1; u <= n; ++u) mark(u) = p + 1;
    for (i32 k = 1; k <= p; ++k) {
      for (i32 pos = table(2 * k - 1); pos <= table(2 * k); ++pos) mark(perm(pos)) = k;
    }
    i32 out = 0;
    for (i32 k = 1; k <= p; ++k) {
      const i32 first = out + 1;
      for (i32 pos = table(2 * k - 1); pos <= table(2 * k); ++pos) {
        if (mark(perm(pos)) == k) scratch(++out) = perm(pos);
      }
      table(2 * k - 1) = first;
      table(2 * k) = out;
    }
    table(2 * p + 1) = out + 1;
    table(2 * p + 2) = n;
    for (i32 pos = 1; pos <= n; ++pos) {
      if (mark(perm(pos)) == p + 1) scratch(++out) = perm(pos);
    }
    take_scratch();
  }

  // Node groups of the partitioned mode: for each of the N nodes its T
  // domains (a pair each) and its separator (one pair), then the top-level
  // separators (negative entries of perm) in the final pair.  The old pairs
  // are read from a copy at the end of the table.
  void node_groups(i32 nodes, i32 per_node, i64 table_len, i32 parts, i32& node_seps,
                   i32& top_sep) const {
    const i32 domains = nodes * per_node;
    i32* old_ = table.at(table_len - 2 * domains + 1);
    for (i32 k = 1; k <= 2 * domains; ++k) old_[k - 1] = table(k);
    auto old = one(old_);
    for (i32 u = 1; u <= n; ++u) mark(u) = -nodes;
    for (i32 j = 1; j <= nodes; ++j) {
      const i32 d_first = (j - 1) * per_node + 1;
      const i32 start = old(2 * d_first - 1);
      const i32 end = j < nodes ? old(2 * (j * per_node + 1) - 1) - 1 : old(2 * domains);
      for (i32 pos = start; pos <= end; ++pos) mark(std::abs(perm(pos))) = -j;
      for (i32 k = 1; k <= per_node; ++k) {
        const i32 d = d_first + k - 1;
        for (i32 pos = old(2 * d - 1); pos <= old(2 * d); ++pos) mark(std::abs(perm(pos))) = d;
      }
    }
    for (i32 pos = 1; pos <= n; ++pos) {
      if (perm(pos) < 0) {
        perm(pos) = -perm(pos);
        mark(perm(pos)) = parts + 1;
      }
    }
    i32 out = 0;
    i32 q = 0;
    node_seps = 0;
    for (i32 j = 1; j <= nodes; ++j) {
      for (i32 k = 1; k <= per_node; ++k) {
        const i32 d = (j - 1) * per_node + k;
        const i32 first = out + 1;
        for (i32 pos = old(2 * d - 1); pos <= old(2 * d); ++pos) {
          if (mark(perm(pos)) == d) scratch(++out) = perm(pos);
        }
        ++q;
        table(2 * q - 1) = first;
        table(2 * q) = out;
      }
      const i32 first = out + 1;
      for (i32 pos = 1; pos <= n; ++pos) {
        if (mark(perm(pos)) == -j) scratch(++out) = perm(pos);
      }
      node_seps += out - first + 1;
      ++q;
      table(2 * q - 1) = first;
      table(2 * q) = out;
    }
    const i32 first = out + 1;
    for (i32 pos = 1; pos <= n; ++pos) {
      if (mark(perm(pos)) == parts + 1) scratch(++out) = perm(pos);
    }
    top_sep = out - first + 1;
    ++q;
    table(2 * q - 1) = first;
    table(2 * q) = n;
    take_scratch();
  }

  // Schur block: the caller's unknowns n-s+1..n move to the end in
  // increasing order; the pairs keep their other unknowns.
  void schur_block(i32 pairs, i32 s) const {
    for (i32 u = 1; u <= n; ++u) mark(u) = pairs + 1;
    for (i32 k = 1; k <= pairs; ++k) {
      for (i32 pos = table(2 * k - 1); pos <= table(2 * k); ++pos) mark(perm(pos)) = k;
    }
    const i32 keep = n - s;
    i32 out = 0;
    for (i32 k = 1; k <= pairs; ++k) {
      const i32 first = out + 1;
      for (i32 pos = table(2 * k - 1); pos <= table(2 * k); ++pos) {
        const i32 u = perm(pos);
        if (mark(u) == k && u <= keep) scratch(++out) = u;
      }
      table(2 * k - 1) = first;
      table(2 * k) = out;
    }
    table(2 * pairs + 1) = out + 1;
    table(2 * pairs + 2) = n;
    for (i32 pos = 1; pos <= n; ++pos) {
      const i32 u = perm(pos);
      if (mark(u) == pairs + 1 && u <= keep) scratch(++out) = u;
    }
    for (i32 u = keep + 1; u <= n; ++u) scratch(++out) = u;
    take_scratch();
  }
};

}  // namespace

i32 gepmetis(i32 n, i32* domains, i32* xadj_, i32* adjncy, i32* invp, i32* perm, i32* options,
             i32* count, i32* ddist, i32 variant, i32* node_count, NestedDissectionFn nd, i32 team) {
  auto xadj = one(xadj_);
  i32 d = 1;
  for (i32 i = 1; i <= n; ++i) d = std::max(d, xadj(i + 1) - xadj(i));
  static constexpr i32 tuned[8] = {1, 3, 1, 2, 0, 1, 200, 1};
  for (int k = 0; k < 8; ++k) options[k] = (d >= n / 8) ? tuned[k] : 0;
  std::fill(perm, perm + n, 0);
  if (nd != nullptr) {
    return nd(variant == 1 ? 1 : 0, n, xadj_, adjncy, options, perm, invp, domains, ddist, count,
              node_count);
  }
  return nested_dissection_team(variant == 1 ? 1 : 0, n, xadj_, adjncy, options, perm, invp, domains,
                                ddist, count, node_count, team);
}

i32 reorder1(ControlBlock& ctl, const OrderingArrays& a, NestedDissectionFn nd) {
  const double t_start = wall_time();
  const i32 n = a.n;
  comi(ctl, ci::partition_nodes) = comi(ctl, ci::partitioned_parts);
  comi(ctl, ci::step_error) = 0;
  if (n <= 0 || a.ia == nullptr || a.ja == nullptr) return fail(ctl, step_code::bad_structure);

  par_fill<i32, i64>(n + 1, a.colcnt, 0);
  par_fill<i32, i64>(n + 1, a.xadj, 0);
  par_fill<i32, i64>(n, a.perm, 0);
  par_fill<i32, i64>(n, a.invp, 0);

  const MatrixKind kind = decode_matrix_type(comi(ctl, ci::matrix_type));
  const bool sym = comi(ctl, ci::symmetric_storage) == 1;
  const i32 user = comi(ctl, ci::user_perm);
  const i32 partial = comi(ctl, ci::partial_solve);
  const i32 threads = std::max<i32>(comi(ctl, ci::threads), 1);
  auto perm = one(a.perm);
  auto invp = one(a.invp);

  // The caller's own arrays are checked before anything is built from them.
  if (user >= 1 && partial > 0) return fail(ctl, step_code::perm_with_partial);
  // Both move their unknowns to the end of the order: a partial solve's
  // block would take the place of the Schur block, whose trailing
  // supernodes would then straddle other unknowns.
  if (partial > 0 && comi(ctl, ci::schur_size) >= 1) return fail(ctl, step_code::schur_with_partial);
  if ((user >= 1 || partial > 0) && a.caller_perm == nullptr) {
    return fail(ctl, step_code::bad_caller_perm);
  }
  const i64 nnz = static_cast<i64>(a.ia[n]) - 1;
  const PatternCheck pattern = check_pattern(n, a.ia, a.ja, kind.type, sym, a.work, a.structure_checked);
  if (pattern == PatternCheck::bad) return fail(ctl, step_code::bad_structure);
  const i64 graph_room = sym ? 2 * (nnz - n) : 2 * nnz;
  if (graph_room + n + 1 > int32_limit) return fail(ctl, step_code::count_overflow);
  if (graph_room > a.adj_room) return fail(ctl, step_code::symbolic_failed);
  if (user >= 1 && !is_permutation(n, a.caller_perm, a.invp)) {
    std::fill(a.invp, a.invp + n, 0);
    return fail(ctl, step_code::bad_caller_perm);
  }

  // Adjacency graph.
  if (kind.unsymmetric()) {
    ladjun(n, a.ia, a.ja, a.match_perm, a.xadj, a.adjncy, a.work, a.work + (n + 1));
  } else if (sym) {
    ladj_mod(n, threads, a.ia, a.ja, a.xadj, a.adjncy, a.work, 1, a.work_len);
  } else if (pattern == PatternCheck::ok_completed) {
    kg_diafree_adjnodia(n, a.ia, a.ja, a.xadj, a.adjncy);
    comi(ctl, ci::completed_pattern) = 1;
  } else {
    ladj_mod(n, threads, a.ia, a.ja, a.xadj, a.adjncy, a.work, 0);
  }
  const i64 adj_len = static_cast<i64>(a.xadj[n]) - 1;
  // The room behind the graph is cleared; the graph itself was written
  // whole, so clearing all of it first would only touch it twice.
  par_fill<i32, i64>(a.adj_room - adj_len, a.adjncy + adj_len, 0);
  comi(ctl, ci::adjacency_length) = static_cast<i32>(adj_len);
  const double t_graph = wall_time();
  comr(ctl, cr::time_adjacency) = t_graph - t_start;

  // Ordering.
  i32 parts = std::max<i32>(comi(ctl, ci::parts), 1);
  auto table = one(a.ddist);
  Regroup rg{n, perm, table, one(a.xsuper), one(a.order_copy)};
  i32 choice = comi(ctl, ci::ordering);
  if (choice < 0 || choice > 2) choice = 2;  // an unknown choice orders by nested dissection
  const bool shortcut = comi(ctl, ci::matching_kind) > 0 &&
                        kind.symmetric_indefinite() && a.match_perm != nullptr;
  const i32 nodes_requested = std::max<i32>(comi(ctl, ci::partitioned_parts), 1);
  const MinimumDegreeWork md_work{a.colcnt + n, a.colcnt + 2 * static_cast<i64>(n),
                                  a.colcnt + 3 * static_cast<i64>(n), a.colcnt + 4 * static_cast<i64>(n)};
  // Minimum degree on a copy of the graph in WORK_I0 (the ordering consumes
  // it), with the degree vectors in colcnt.
  auto prepare_min_degree = [&] {
    par_copy<i32, i64>(adj_len, a.adjncy, a.work);
    par_fill<i32, i64>(a.work_len - adj_len, a.work + adj_len, 0);
    par_fill<i32, i64>(a.colcnt_len, a.colcnt, 0);
  };
  auto minimum_degree = [&] {
    prepare_min_degree();
    genmmd(n, a.xadj, a.work, a.invp, a.perm, comi(ctl, ci::mmd_delta), comi(ctl, ci::maxint), md_work);
  };
  bool keep_domains = false;
  bool check_order = true;
  if (user >= 1) {
    // The signs of the caller's entries are ignored, as by the check above
    // (copied as they stood, -1 was read as an index).
    for (i32 i = 1; i <= n; ++i) perm(i) = std::abs(a.caller_perm[i - 1]);
    rg.reset_table(parts);
    check_order = false;
  } else if (choice == 0 || choice == 1) {
    if (shortcut) {
      for (i32 i = 1; i <= n; ++i) perm(i) = std::abs(a.match_perm[i - 1]);
      rg.reset_table(parts);
    } else if (choice == 1) {
      prepare_min_degree();
      gepcmd(n, threads, a.xadj, a.work, a.invp, a.perm, comi(ctl, ci::mmd_delta),
             comi(ctl, ci::maxint), md_work, a.colcnt);
    } else {
      minimum_degree();
    }
    comi(ctl, ci::step_error) = 0;
  } else {
    keep_domains = true;
    const i32 partitioned_mode = comi(ctl, ci::partitioned);
    if (shortcut) {
      for (i32 i = 1; i <= n; ++i) {
        perm(i) = partitioned_mode > 0 ? a.match_perm[i - 1] : std::abs(a.match_perm[i - 1]);
      }
      const i64 tp = static_cast<i64>(threads) * nodes_requested;
      const i64 m = tp <= 1 ? 1 : pow2_at_least(tp);
      i32 node_count = nodes_requested;
      if (parts < m) {
        comi(ctl, ci::partitioned) = 0;
        node_count = 1;
      }
      comi(ctl, ci::partition_nodes) = node_count;
      comi(ctl, ci::partition_mode) = comi(ctl, ci::partitioned);
    } else {
      i32 domains = parts;
      i32 count = parts;
      i32 node_count = nodes_requested;
      const i32 error = gepmetis(n, &domains, a.xadj, a.adjncy, a.invp, a.perm, a.work, &count,
                                 a.ddist, comi(ctl, ci::parallel_ordering), &node_count, nd, within_call(threads));
      if (error != 0 || count < 1 || 2 * static_cast<i64>(count) + 4 > a.ddist_len ||
          !is_permutation(n, a.perm, a.invp)) {
        // The nested dissection failed: order by minimum degree, one part.
        minimum_degree();
        count = 1;
        node_count = 1;
      } else {
        check_order = false;  // the permutation was just checked
      }
      parts = count;
      const bool lowered = node_count < nodes_requested;
      if (lowered) {
        comi(ctl, ci::partitioned) = 0;
        comi(ctl, ci::partition_nodes) = 1;
        comi(ctl, ci::partition_mode) = 0;
      } else {
        comi(ctl, ci::partition_nodes) = nodes_requested;
        comi(ctl, ci::partition_mode) = partitioned_mode;
      }
      if (lowered || partitioned_mode <= 0) {
        for (i32 i = 1; i <= n; ++i) perm(i) = std::abs(perm(i));
      }
    }
    if (parts > 1 && !domain_pairs_valid(n, table, parts)) parts = 1;
  }
  if (check_order && !is_permutation(n, a.perm, a.invp)) {
    comr(ctl, cr::time_ordering) = wall_time() - t_graph;
    return fail(ctl, step_code::ordering_failed);
  }
  // Table repair: the last unknown is never part of a leaf domain.
  if (shortcut || keep_domains) {
    if (parts == 1) {
      rg.reset_table(parts);
    } else if (table(2 * parts) == n) {
      table(2 * parts) = n - 1;
      table(2 * parts + 1) = n;
      table(2 * parts + 2) = n;
    }
  }
  comr(ctl, cr::time_ordering) = wall_time() - t_graph;

  // Partial-solve block, or leaf domains and Schur block.
  i32 trailing = 0;
  bool node_groups_built = false;
  i32 per_node = 1;
  i32 nodes = 1;
  const i32 s = comi(ctl, ci::schur_size) >= 1 && comi(ctl, ci::schur_size) <= n
                    ? comi(ctl, ci::schur_size)
                    : 0;
  if (partial > 0) {
    rg.reset_table(parts);
    const i32 marked = rg.partial_solve(a.caller_perm);
    comi(ctl, ci::partial_count) = marked;
    comi(ctl, ci::partial_count_copy) = marked;
    trailing = marked;
  } else {
    if (!(keep_domains && parts > 1)) {
      rg.reset_table(parts);
    } else if (comi(ctl, ci::partition_mode) >= 2) {
      // The node groups must match what the later steps read: N nodes of
      // T parts, N and T the node and thread counts themselves.
      nodes = static_cast<i32>(pow2_at_least(nodes_requested));
      per_node = static_cast<i32>(pow2_at_least(threads));
      if (nodes_requested == 1 && per_node > parts) per_node = parts;
      if (parts == nodes * per_node && nodes == nodes_requested && per_node == threads &&
          a.ddist_len >= 4 * static_cast<i64>(parts) + 2 * nodes + 4) {
        i32 node_seps = 0;
        i32 top_sep = 0;
        rg.node_groups(nodes, per_node, a.ddist_len, parts, node_seps, top_sep);
        comi(ctl, ci::node_separators_size) = node_seps;
        comi(ctl, ci::top_separator_size) = top_sep;
        node_groups_built = true;
      } else {
        for (i32 i = 1; i <= n; ++i) perm(i) = std::abs(perm(i));
        rg.plain_partition(parts);
      }
    } else {
      rg.plain_partition(parts);
    }
    const i32 pairs = node_groups_built ? nodes * (per_node + 1) : parts;
    if (s > 0) rg.schur_block(pairs, s);
    // A domain of at most one unknown gives the partition up.
    bool tiny_domain = false;
    for (i32 k = 1; k <= pairs; ++k) {
      const bool is_domain = !node_groups_built || (k % (per_node + 1)) != 0;
      if (is_domain && table(2 * k) <= table(2 * k - 1)) tiny_domain = true;
    }
    if (tiny_domain) {
      rg.reset_table(parts);
      node_groups_built = false;
    }
    comi(ctl, ci::partial_count) = n;
    comi(ctl, ci::partial_count_copy) = n;
    trailing = s;
  }
  if (!node_groups_built && comi(ctl, ci::partition_mode) >= 2) {
    comi(ctl, ci::partitioned) = 0;
    comi(ctl, ci::partition_nodes) = 1;
    comi(ctl, ci::partition_mode) = 0;
  }

  // Supernodes on the final order (elimination tree and column counts: part
  // of the symbolic factorization's time).
  const double t_supernodes = wall_time();
  for (i32 k = 1; k <= n; ++k) invp(perm(k)) = k;
  par_copy<i32, i64>(n, a.perm, a.order_copy);
  SupernodeStep sn;
  sn.n = n;
  sn.xadj = a.xadj;
  sn.adjncy = a.adjncy;
  sn.perm = a.perm;
  sn.invp = a.invp;
  sn.max_size = comi(ctl, ci::panel_width);
  sn.trailing = trailing;
  sn.table = a.ddist;
  sn.pairs_before_final = node_groups_built ? nodes * (per_node + 1) : parts;
  sn.domains = (keep_domains && !node_groups_built && partial == 0) ? parts : 0;
  sn.threads = threads;
  sn.work = a.work;
  // The column counts' work (4n): behind sfinit's own 4n of WORK_I0 when it
  // has the room, else behind the counts in their own array of 5n+1 (the
  // ordering's degree lists are done); allocated, it would be fresh pages.
  if (a.work_len >= 8 * static_cast<i64>(n)) {
    sn.scratch = a.work + 4 * static_cast<i64>(n);
  } else if (a.colcnt_len >= 5 * static_cast<i64>(n)) {
    sn.scratch = a.colcnt + n;
  }
  sn.colcnt = a.colcnt;
  sn.snode = a.snode;
  sn.xsuper = a.xsuper;
  sfinit(sn);
  comr(ctl, cr::time_symbolic) += wall_time() - t_supernodes;

  // Largest pair of xpart, in supernodes.
  i32 largest = 0;
  auto pair_size = [&](i32 k) { return table(2 * k) - table(2 * k - 1) + 1; };
  if (node_groups_built) {
    for (i32 j = 1; j <= nodes; ++j) largest = std::max(largest, pair_size(j * (per_node + 1)));
    largest = std::max(largest, pair_size(nodes * (per_node + 1) + 1));
  } else {
    for (i32 k = 1; k <= parts + 1; ++k) largest = std::max(largest, pair_size(k));
  }
  comi(ctl, ci::largest_part) = largest;
  comi(ctl, ci::nsuper) = sn.nsuper;
  comi(ctl, ci::longest_chain) = sn.longest_chain;
  set_j8(ctl, ci::lindx_length, sn.lindx_length);
  set_j8(ctl, ci::count_l_step1, sn.nnz_l);
  comi(ctl, ci::parts) = parts;

  // Partial-solve numbering: entry i counts the unmarked unknowns among 1..i.
  auto numbering = one(a.partial_numbering);
  if (partial > 1 && s == 0) {
    i32 unmarked = 0;
    for (i32 i = 1; i <= n; ++i) {
      if (a.caller_perm[i - 1] == 0) ++unmarked;
      numbering(i) = unmarked;
    }
  } else {
    par_fill<i32, i64>(n, a.partial_numbering, 0);
  }
  return comi(ctl, ci::step_error);
}

}  // namespace velquor

using velquor::i32;
using velquor::i64;

extern "C" {

VELQUOR_EXPORT void reorder1_velquor_(const i32* n, const i32*, i32* nnz_out, const i32* ia, const i32* ja,
                                      const i32* caller_perm, i32* perm, i32* invp, i32* snode, const i32* table_len,
                                      i32* ddist, const i32*, const i32*, i32* order_copy, i32* partial_numbering,
                                      i32* colcnt, i32* work, i32* xsuper, i32*, i32* xadj, i32* adjncy,
                                      const i32* colcnt_len, const i32* work_len, i32* comi_, double*,
                                      const i32* match_perm) try {
  auto& ctl = *reinterpret_cast<velquor::ControlBlock*>(comi_);
  *nnz_out = ia[*n] - 1;
  velquor::OrderingArrays a;
  a.n = *n;
  a.ia = ia;
  a.ja = ja;
  a.caller_perm = caller_perm;
  a.perm = perm;
  a.invp = invp;
  a.snode = snode;
  a.ddist = ddist;
  a.ddist_len = *table_len;
  a.xsuper = xsuper;
  a.order_copy = order_copy;
  a.partial_numbering = partial_numbering;
  a.colcnt = colcnt;
  a.colcnt_len = *colcnt_len;
  a.work = work;
  a.work_len = *work_len;
  a.xadj = xadj;
  a.adjncy = adjncy;
  a.adj_room = velquor::comi(ctl, velquor::ci::adjacency_length);
  a.match_perm = match_perm;
  velquor::reorder1(ctl, a);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void gepmetis_velquor_(const i32* n, const i32*, const i32*, i32* domains, const i32*, i32* xadj,
                                      i32* adjncy, i32* invp, i32* perm, const i32*, const i32*, i32* options,
                                      i32* count, i32* ddist, const i32* variant, i32* node_count) try {
  velquor::gepmetis(*n, domains, xadj, adjncy, invp, perm, options, count, ddist, *variant,
                    node_count, nullptr, omp_get_max_threads());
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
