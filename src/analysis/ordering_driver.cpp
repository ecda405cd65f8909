// Analysis step 1 (see ordering_driver.hpp).
#include "analysis/ordering_driver.hpp"
#include "common/threads.hpp"

#include <omp.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "analysis/adjacency.hpp"
#include "ordering/mmd.hpp"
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

namespace {

// Analysis step 1 in its named steps; each reads the options and the arrays
// and keeps what the later ones need.
class OrderingStep {
 public:
  OrderingStep(const AnalysisOptions& o, const OrderingArrays& a, AnalysisResult& r, NestedDissectionFn nd)
      : o_(o),
        a_(a),
        r_(r),
        nd_(nd),
        n_(a.n),
        threads_(o.team()),
        perm_(one(a.perm)),
        invp_(one(a.invp)),
        table_(one(a.ddist)),
        rg_{a.n, one(a.perm), one(a.ddist), one(a.xsuper), one(a.order_copy)} {}

  Status run();

 private:
  Status check_inputs(PatternCheck& pattern);
  void build_graph(PatternCheck pattern);
  Status order();
  void order_by_minimum_degree(i32 choice);
  void order_by_dissection();
  void keep_matched_domains();
  void regroup();
  void build_supernodes();
  void record_counts();
  void number_partial_solve() const;

  // Minimum degree on a copy of the graph in WORK_I0 (the ordering consumes
  // it), with the degree vectors in colcnt.
  void prepare_min_degree() const {
    par_copy<i32, i64>(adj_len_, a_.adjncy, a_.work);
    par_fill<i32, i64>(a_.work_len - adj_len_, a_.work + adj_len_, 0);
    par_fill<i32, i64>(a_.colcnt_len, a_.colcnt, 0);
  }
  MinimumDegreeWork min_degree_work() const {
    return MinimumDegreeWork{a_.colcnt + n_, a_.colcnt + 2 * static_cast<i64>(n_),
                             a_.colcnt + 3 * static_cast<i64>(n_), a_.colcnt + 4 * static_cast<i64>(n_)};
  }
  void minimum_degree() const {
    prepare_min_degree();
    genmmd(n_, a_.xadj, a_.work, a_.invp, a_.perm, o_.mmd_delta, o_.maxint, min_degree_work());
  }
  i32 nodes_requested() const { return std::max<i32>(r_.partition.nodes_requested, 1); }
  // The pairs of the domain table in front of its final pair.
  i32 pairs() const { return node_groups_built_ ? nodes_ * (per_node_ + 1) : parts_; }

  const AnalysisOptions& o_;
  const OrderingArrays& a_;
  AnalysisResult& r_;
  NestedDissectionFn nd_;
  const i32 n_;
  const i32 threads_;
  One<i32> perm_;
  One<i32> invp_;
  One<i32> table_;
  Regroup rg_;

  double t_graph_ = 0.0;
  i64 adj_len_ = 0;
  i32 parts_ = 1;
  bool shortcut_ = false;      // the matching stage ordered already
  bool keep_domains_ = false;  // the ordering's leaf domains are kept
  bool check_order_ = true;    // the order is still to be checked
  bool node_groups_built_ = false;
  i32 per_node_ = 1;
  i32 nodes_ = 1;
  i32 trailing_ = 0;           // unknowns of the partial-solve or Schur block
  SupernodeStep sn_;
};

// The caller's own arrays are checked before anything is built from them.
Status OrderingStep::check_inputs(PatternCheck& pattern) {
  if (const Status st = caller_perm_refusal(o_, n_, a_.caller_perm); st != Status::ok) return st;
  const i64 nnz = static_cast<i64>(a_.ia[n_]) - 1;
  pattern = check_pattern(n_, a_.ia, a_.ja, o_.kind.type, o_.symmetric_storage, a_.work, a_.structure_checked);
  if (pattern == PatternCheck::bad) return Status::bad_structure;
  const i64 graph_room = o_.symmetric_storage ? 2 * (nnz - n_) : 2 * nnz;
  if (graph_room + n_ + 1 > int32_limit) return Status::count_overflow;
  if (graph_room > a_.adj_room) return Status::symbolic_failed;
  return Status::ok;
}

// Adjacency graph of the pattern (of A + A^T for the unsymmetric types,
// under the matching's column permutation).
void OrderingStep::build_graph(PatternCheck pattern) {
  if (o_.kind.unsymmetric()) {
    ladjun(n_, a_.ia, a_.ja, a_.match_perm, a_.xadj, a_.adjncy, a_.work, a_.work + (n_ + 1));
  } else if (o_.symmetric_storage) {
    ladj_mod(n_, threads_, a_.ia, a_.ja, a_.xadj, a_.adjncy, a_.work, 1, a_.work_len);
  } else if (pattern == PatternCheck::ok_completed) {
    kg_diafree_adjnodia(n_, a_.ia, a_.ja, a_.xadj, a_.adjncy);
    r_.completed_pattern = 1;
  } else {
    ladj_mod(n_, threads_, a_.ia, a_.ja, a_.xadj, a_.adjncy, a_.work, 0);
  }
  adj_len_ = static_cast<i64>(a_.xadj[n_]) - 1;
  // The room behind the graph is cleared; the graph itself was written
  // whole, so clearing all of it first would only touch it twice.
  par_fill<i32, i64>(a_.adj_room - adj_len_, a_.adjncy + adj_len_, 0);
  r_.adjacency_length = static_cast<i32>(adj_len_);
}

void OrderingStep::order_by_minimum_degree(i32 choice) {
  if (shortcut_) {
    for (i32 i = 1; i <= n_; ++i) perm_(i) = std::abs(a_.match_perm[i - 1]);
    rg_.reset_table(parts_);
  } else if (choice == 1) {
    prepare_min_degree();
    gepcmd(n_, threads_, a_.xadj, a_.work, a_.invp, a_.perm, o_.mmd_delta, o_.maxint, min_degree_work(),
           a_.colcnt);
  } else {
    minimum_degree();
  }
}

// The symmetric pairing of the matching stage ordered the unknowns and
// formed the leaf domains already: its order is taken, and the partitioned
// mode kept when it formed a domain for every thread of every node.
void OrderingStep::keep_matched_domains() {
  PartitionPlan& plan = r_.partition;
  for (i32 i = 1; i <= n_; ++i) {
    perm_(i) = plan.partitioned > 0 ? a_.match_perm[i - 1] : std::abs(a_.match_perm[i - 1]);
  }
  const i64 tp = static_cast<i64>(threads_) * nodes_requested();
  const i64 m = tp <= 1 ? 1 : pow2_at_least(tp);
  i32 node_count = nodes_requested();
  if (parts_ < m) {
    plan.partitioned = 0;
    node_count = 1;
  }
  plan.nodes = node_count;
  plan.mode = plan.partitioned;
}

// Nested dissection with its leaf domains; a failed one orders by minimum
// degree with one part, and a node count the ordering could not form
// switches the partitioned mode off.
void OrderingStep::order_by_dissection() {
  PartitionPlan& plan = r_.partition;
  const i32 partitioned_mode = plan.partitioned;
  i32 domains = parts_;
  i32 count = parts_;
  i32 node_count = nodes_requested();
  const i32 error = gepmetis(n_, &domains, a_.xadj, a_.adjncy, a_.invp, a_.perm, a_.work, &count, a_.ddist,
                             plan.parallel_ordering, &node_count, nd_, within_call(threads_));
  if (error != 0 || count < 1 || 2 * static_cast<i64>(count) + 4 > a_.ddist_len ||
      !is_permutation(n_, a_.perm, a_.invp)) {
    minimum_degree();
    count = 1;
    node_count = 1;
  } else {
    check_order_ = false;  // the permutation was just checked
  }
  parts_ = count;
  const bool lowered = node_count < nodes_requested();
  if (lowered) {
    plan.partitioned = 0;
    plan.nodes = 1;
    plan.mode = 0;
  } else {
    plan.nodes = nodes_requested();
    plan.mode = partitioned_mode;
  }
  if (lowered || partitioned_mode <= 0) {
    for (i32 i = 1; i <= n_; ++i) perm_(i) = std::abs(perm_(i));
  }
}

// The ordering proper: the caller's, minimum degree or nested dissection
// (an unknown choice orders by nested dissection).
Status OrderingStep::order() {
  parts_ = std::max<i32>(r_.partition.parts, 1);
  i32 choice = o_.ordering;
  if (choice < 0 || choice > 2) choice = 2;
  shortcut_ = o_.matching_kind > 0 && o_.kind.symmetric_indefinite() && a_.match_perm != nullptr;
  if (o_.user_perm >= 1) {
    // The signs of the caller's entries are ignored, as by the check above
    // (copied as they stood, -1 was read as an index).
    for (i32 i = 1; i <= n_; ++i) perm_(i) = std::abs(a_.caller_perm[i - 1]);
    rg_.reset_table(parts_);
    check_order_ = false;
  } else if (choice == 0 || choice == 1) {
    order_by_minimum_degree(choice);
  } else {
    keep_domains_ = true;
    if (shortcut_) {
      keep_matched_domains();
    } else {
      order_by_dissection();
    }
    if (parts_ > 1 && !domain_pairs_valid(n_, table_, parts_)) parts_ = 1;
  }
  if (check_order_ && !is_permutation(n_, a_.perm, a_.invp)) {
    r_.time_ordering = wall_time() - t_graph_;
    return Status::ordering_failed;
  }
  // Table repair: the last unknown is never part of a leaf domain.
  if (shortcut_ || keep_domains_) {
    if (parts_ == 1) {
      rg_.reset_table(parts_);
    } else if (table_(2 * parts_) == n_) {
      table_(2 * parts_) = n_ - 1;
      table_(2 * parts_ + 1) = n_;
      table_(2 * parts_ + 2) = n_;
    }
  }
  r_.time_ordering = wall_time() - t_graph_;
  return Status::ok;
}

// The partial-solve block last, or the leaf domains first (grouped by node
// in the partitioned mode) and the Schur block last.
void OrderingStep::regroup() {
  PartitionPlan& plan = r_.partition;
  const i32 s = o_.schur_block(n_);
  if (o_.partial_solve > 0) {
    rg_.reset_table(parts_);
    const i32 marked = rg_.partial_solve(a_.caller_perm);
    r_.partial_count = marked;
    r_.solve_count = marked;
    trailing_ = marked;
  } else {
    if (!(keep_domains_ && parts_ > 1)) {
      rg_.reset_table(parts_);
    } else if (plan.mode >= 2) {
      // The node groups must match what the later steps read: N nodes of
      // T parts, N and T the node and thread counts themselves.
      nodes_ = static_cast<i32>(pow2_at_least(nodes_requested()));
      per_node_ = static_cast<i32>(pow2_at_least(threads_));
      if (nodes_requested() == 1 && per_node_ > parts_) per_node_ = parts_;
      if (parts_ == nodes_ * per_node_ && nodes_ == nodes_requested() && per_node_ == threads_ &&
          a_.ddist_len >= 4 * static_cast<i64>(parts_) + 2 * nodes_ + 4) {
        rg_.node_groups(nodes_, per_node_, a_.ddist_len, parts_, r_.node_separators, r_.top_separator);
        node_groups_built_ = true;
      } else {
        for (i32 i = 1; i <= n_; ++i) perm_(i) = std::abs(perm_(i));
        rg_.plain_partition(parts_);
      }
    } else {
      rg_.plain_partition(parts_);
    }
    const i32 pair_count = pairs();
    if (s > 0) rg_.schur_block(pair_count, s);
    // A domain of at most one unknown gives the partition up.
    bool tiny_domain = false;
    for (i32 k = 1; k <= pair_count; ++k) {
      const bool is_domain = !node_groups_built_ || (k % (per_node_ + 1)) != 0;
      if (is_domain && table_(2 * k) <= table_(2 * k - 1)) tiny_domain = true;
    }
    if (tiny_domain) {
      rg_.reset_table(parts_);
      node_groups_built_ = false;
    }
    r_.partial_count = n_;
    r_.solve_count = n_;
    trailing_ = s;
  }
  if (!node_groups_built_ && plan.mode >= 2) {
    plan.partitioned = 0;
    plan.nodes = 1;
    plan.mode = 0;
  }
}

// Supernodes on the final order (elimination tree and column counts: part
// of the symbolic factorization's time).
void OrderingStep::build_supernodes() {
  const double t_supernodes = wall_time();
  for (i32 k = 1; k <= n_; ++k) invp_(perm_(k)) = k;
  par_copy<i32, i64>(n_, a_.perm, a_.order_copy);
  sn_.n = n_;
  sn_.xadj = a_.xadj;
  sn_.adjncy = a_.adjncy;
  sn_.perm = a_.perm;
  sn_.invp = a_.invp;
  sn_.max_size = o_.panel_width;
  sn_.trailing = trailing_;
  sn_.table = a_.ddist;
  sn_.pairs_before_final = pairs();
  sn_.domains = (keep_domains_ && !node_groups_built_ && o_.partial_solve == 0) ? parts_ : 0;
  sn_.threads = threads_;
  sn_.work = a_.work;
  // The column counts' work (4n): behind sfinit's own 4n of WORK_I0 when it
  // has the room, else behind the counts in their own array of 5n+1 (the
  // ordering's degree lists are done); allocated, it would be fresh pages.
  if (a_.work_len >= 8 * static_cast<i64>(n_)) {
    sn_.scratch = a_.work + 4 * static_cast<i64>(n_);
  } else if (a_.colcnt_len >= 5 * static_cast<i64>(n_)) {
    sn_.scratch = a_.colcnt + n_;
  }
  sn_.colcnt = a_.colcnt;
  sn_.snode = a_.snode;
  sn_.xsuper = a_.xsuper;
  sfinit(sn_);
  r_.time_symbolic += wall_time() - t_supernodes;
}

// The supernode counts and the largest pair of xpart, in supernodes.
void OrderingStep::record_counts() {
  i32 largest = 0;
  auto pair_size = [&](i32 k) { return table_(2 * k) - table_(2 * k - 1) + 1; };
  if (node_groups_built_) {
    for (i32 j = 1; j <= nodes_; ++j) largest = std::max(largest, pair_size(j * (per_node_ + 1)));
    largest = std::max(largest, pair_size(nodes_ * (per_node_ + 1) + 1));
  } else {
    for (i32 k = 1; k <= parts_ + 1; ++k) largest = std::max(largest, pair_size(k));
  }
  r_.largest_part = largest;
  r_.nsuper = sn_.nsuper;
  r_.longest_chain = sn_.longest_chain;
  r_.lindx_length = sn_.lindx_length;
  r_.count_l_step1 = sn_.nnz_l;
  r_.partition.parts = parts_;
}

// Partial-solve numbering: entry i counts the unmarked unknowns among 1..i.
void OrderingStep::number_partial_solve() const {
  auto numbering = one(a_.partial_numbering);
  if (o_.partial_solve > 1 && o_.schur_block(n_) == 0) {
    i32 unmarked = 0;
    for (i32 i = 1; i <= n_; ++i) {
      if (a_.caller_perm[i - 1] == 0) ++unmarked;
      numbering(i) = unmarked;
    }
  } else {
    par_fill<i32, i64>(n_, a_.partial_numbering, 0);
  }
}

Status OrderingStep::run() {
  const double t_start = wall_time();
  r_.partition.nodes = r_.partition.nodes_requested;
  if (n_ <= 0 || a_.ia == nullptr || a_.ja == nullptr) return Status::bad_structure;

  par_fill<i32, i64>(n_ + 1, a_.colcnt, 0);
  par_fill<i32, i64>(n_ + 1, a_.xadj, 0);
  par_fill<i32, i64>(n_, a_.perm, 0);
  par_fill<i32, i64>(n_, a_.invp, 0);

  PatternCheck pattern = PatternCheck::bad;
  if (const Status st = check_inputs(pattern); st != Status::ok) return st;
  build_graph(pattern);
  t_graph_ = wall_time();
  r_.time_adjacency = t_graph_ - t_start;

  if (const Status st = order(); st != Status::ok) return st;
  regroup();
  build_supernodes();
  record_counts();
  number_partial_solve();
  return Status::ok;
}

}  // namespace

i32 first_bad_perm_position(i32 n, const i32* perm) {
  if (perm == nullptr || n <= 0) return 0;
  std::vector<unsigned char> seen(static_cast<std::size_t>(n), 0);
  for (i32 k = 0; k < n; ++k) {
    // The magnitude in 64 bits: a caller's entry may be INT_MIN.
    const i64 v = perm[k] < 0 ? -static_cast<i64>(perm[k]) : perm[k];
    if (v < 1 || v > n || seen[static_cast<std::size_t>(v - 1)] != 0) return k + 1;
    seen[static_cast<std::size_t>(v - 1)] = 1;
  }
  return 0;
}

Status caller_perm_refusal(const AnalysisOptions& o, i32 n, const i32* caller_perm) {
  const i32 user = o.user_perm;
  const i32 partial = o.partial_solve;
  if (user >= 1 && partial > 0) return Status::perm_with_partial;
  // Both move their unknowns to the end of the order: a partial solve's
  // block would take the place of the Schur block, whose trailing
  // supernodes would then straddle other unknowns.
  if (partial > 0 && o.schur_size >= 1) return Status::schur_with_partial;
  if ((user >= 1 || partial > 0) && caller_perm == nullptr) return Status::bad_caller_perm;
  if (user >= 1 && first_bad_perm_position(n, caller_perm) != 0) return Status::bad_caller_perm;
  return Status::ok;
}

Status reorder1(const AnalysisOptions& o, const OrderingArrays& a, AnalysisResult& r, NestedDissectionFn nd) {
  OrderingStep step(o, a, r, nd);
  return step.run();
}

}  // namespace velquor

using velquor::i32;

extern "C" {

VELQUOR_EXPORT void gepmetis_velquor_(const i32* n, const i32*, const i32*, i32* domains, const i32*, i32* xadj,
                                      i32* adjncy, i32* invp, i32* perm, const i32*, const i32*, i32* options,
                                      i32* count, i32* ddist, const i32* variant, i32* node_count) try {
  velquor::gepmetis(*n, domains, xadj, adjncy, invp, perm, options, count, ddist, *variant,
                    node_count, nullptr, omp_get_max_threads());
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
