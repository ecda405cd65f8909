// Analysis steps 1 to 3 run through the step driver on areas sized by its
// own sizing services: the supernodal structure against a brute-force
// symbolic factorization, the entry map against the structure, the ordering
// driver's blocks and errors, and the step-4 decisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>
#include <set>
#include <memory>
#include <vector>

#include "analysis/analysis_layout.hpp"
#include "analysis/ordering_driver.hpp"
#include "analysis/supernodes.hpp"
#include "analysis/symbolic.hpp"
#include "common/vector_helpers.hpp"
#include "interface/analysis_steps.hpp"
#include "interface/factor_top.hpp"
#include "common/threads.hpp"
#include "interface/step_driver.hpp"
#include "../support/iparam_index.hpp"

namespace {

using velquor::Arr;
using velquor::ControlBlock;
using velquor::i32;
using velquor::i64;
namespace ci = velquor::ci;

struct Csr {
  i32 n;
  std::vector<i32> ia, ja;
};

Csr csr(i32 n, const std::vector<std::vector<i32>>& rows) {
  Csr m{n, {1}, {}};
  for (const auto& r : rows) {
    for (i32 c : r) m.ja.push_back(c);
    m.ia.push_back(static_cast<i32>(m.ja.size()) + 1);
  }
  return m;
}

// Random pattern: symmetric storage gives the upper triangle with its
// diagonal; otherwise a full pattern, structurally symmetric or not, with
// an optional missing diagonal now and then.
Csr random_pattern(i32 n, double density, unsigned seed, bool upper, bool symmetric,
                   bool full_diagonal = true) {
  std::mt19937 gen(seed);
  std::bernoulli_distribution keep(density);
  std::bernoulli_distribution drop_diag(0.2);
  std::vector<std::set<i32>> rows(n);
  for (i32 i = 1; i <= n; ++i) {
    if (full_diagonal || !drop_diag(gen)) rows[i - 1].insert(i);
    for (i32 j = i + 1; j <= n; ++j) {
      if (!keep(gen)) continue;
      rows[i - 1].insert(j);
      if (!upper && (symmetric || keep(gen))) rows[j - 1].insert(i);
    }
  }
  std::vector<std::vector<i32>> r(n);
  for (i32 i = 0; i < n; ++i) r[i].assign(rows[i].begin(), rows[i].end());
  return csr(n, r);
}

struct Options {
  i32 ordering = 0;
  i32 threads = 1;
  i32 panel = 80;
  i32 user_perm = 0;
  i32 partial = 0;
  i32 schur = 0;
  i32 nb = 1;
  i32 nodes = 1;         // iparam(52)
  bool partitioned = false;  // iparam(51)
  bool in_final = false;     // STRUC_FI before step 2, which builds into it (the solver driver's order)
};

// What the input check and the analysis start leave in the control block,
// then the three analysis steps on areas of the sizes the step driver asks for.
struct Pipeline {
  ControlBlock ctl{};
  Csr m;
  i32 type;
  std::vector<i64> s0, s1, s2, fi, wi0, loc_int2;
  std::vector<i32> match;
  std::vector<i32> caller_perm;
  std::vector<i32> iparam = std::vector<i32>(64, 0);
  i32 flags[10] = {};
  i32 n_copy = 0;

  Pipeline(Csr matrix, i32 matrix_type, const Options& o) : m(std::move(matrix)), type(matrix_type) {
    const i32 n = m.n;
    const i64 nnz = m.ia[n] - 1;
    const bool sym = std::abs(type) % 2 == 0;
    std::fill(std::begin(ctl.workspace_offsets), std::end(ctl.workspace_offsets),
              velquor::unallocated_mark);
    auto w = [&](int pos) -> i32& { return velquor::comi(ctl, pos); };
    w(ci::n) = n;
    w(ci::n_plus_1) = n + 1;
    w(ci::offdiag_count) = static_cast<i32>(sym ? nnz - n : (nnz - n) / 2);
    w(ci::adjacency_length) = static_cast<i32>(
        (type == 11 || type == 13) ? 3 * nnz + n : 2 * w(ci::offdiag_count));
    w(ci::maxint) = INT_MAX;
    w(ci::matrix_type) = type;
    w(ci::ordering) = o.ordering;
    w(ci::threads) = o.threads;
    w(ci::panel_width) = o.panel;
    w(ci::separator_mmd) = 1;
    w(ci::symmetric_storage) = sym ? 1 : 0;
    w(ci::user_perm) = o.user_perm;
    w(ci::analysis_mark_two) = 2;
    w(ci::analysis_mark_one) = 1;
    w(ci::cgs_limit) = 10000;
    w(ci::nnz) = static_cast<i32>(nnz);
    i32 parts = 1;
    while (parts < o.threads * o.nodes) parts *= 2;
    w(ci::parts) = std::min(parts, n);
    w(ci::part_list_length) = 8 * w(ci::parts) < 12 ? 16 : 8 * w(ci::parts) + 4;
    w(ci::partial_solve) = o.partial;
    w(ci::partitioned_parts) = o.nodes;
    w(ci::partitioned) = o.partitioned ? 2 : 0;
    w(ci::schur_size) = (o.schur >= 1 && o.schur <= n) ? o.schur : 0;
    velquor::comr(ctl, velquor::cr::call_start) = velquor::wall_time();
    if (type == 11 || type == 13) {
      match.resize(n);
      for (i32 i = 0; i < n; ++i) match[i] = i + 1;
    }
    caller_perm.assign(n, 0);
    iparam[ip::factor_entries] = -1;
    iparam[ip::gflop_count] = -1;
    iparam[ip::user_perm] = o.user_perm;
    nb = o.nb;
    in_final = o.in_final;
  }

  i32 nb = 1;
  bool in_final = false;

  velquor::StepArgs args(i32 step, i32 phase = 11) {
    velquor::StepArgs a;
    a.phase = phase;
    a.n = &n_copy;
    a.ia = m.ia.data();
    a.ja = m.ja.data();
    a.perm = caller_perm.data();
    a.nb = nb;
    a.ctl = &ctl;
    a.areas.struc_s0 = s0.data();
    a.areas.struc_s1 = s1.data();
    a.areas.struc_s2 = s2.data();
    a.areas.struc_fi = fi.data();
    a.areas.work_i0 = wi0.data();
    a.areas.loc_int2 = loc_int2.empty() ? nullptr : loc_int2.data();
    a.match_perm = match.empty() ? nullptr : match.data();
    a.step_flags = flags;
    a.step = step;
    a.iparam = iparam.data();
    a.symbolic_in_final = in_final && step >= 2;
    return a;
  }

  // Steps 1 to 3; the first nonzero step error, or 0.
  i32 run() {
    const i32 n = m.n;
    const i64 nnz = m.ia[n] - 1;
    const velquor::AnalysisAreaSizes sz = velquor::analysis_area_sizes(ctl, n, nnz);
    s0.assign(sz.struc_s0, 0);
    s1.assign(sz.struc_s1, 0);
    wi0.assign((sz.work_i0_int4 + 1) / 2, 0);
    velquor::comi(ctl, ci::work_i0_length) = static_cast<i32>(sz.work_i0_int4);
    auto a1 = args(1);
    if (i32 e = velquor::do_all_velquor_fc(a1)) return e;
    const velquor::FinalAreaSizes fz = velquor::final_area_sizes(ctl, n, nnz);
    if (in_final) {
      fi.assign(fz.struc_fi, 0);
    } else {
      s2.assign(velquor::struc_s2_words(ctl, n), 0);
    }
    auto a2 = args(2);
    if (i32 e = velquor::do_all_velquor_fc(a2)) return e;
    if (!in_final) fi.assign(fz.struc_fi, 0);
    loc_int2.assign(fz.loc_int2, 0);  // the update tables of a threaded analysis
    auto a3 = args(3);
    if (i32 e = velquor::do_all_velquor_fc(a3)) return e;
    EXPECT_LE(velquor::offset(ctl, velquor::wo::struc_fi_end) - 1, static_cast<i64>(fi.size()));
    return 0;
  }

  template <class T>
  std::vector<T> fi_array(Arr a, i64 count) {
    const T* p = velquor::area_array<T>(ctl, fi.data(), a);
    return std::vector<T>(p, p + count);
  }
  i32 cw(int pos) const { return velquor::comi(ctl, pos); }
};

// Brute-force structure of L for the pattern of A + A^T under perm: column
// k of L (new numbering), diagonal included.
std::vector<std::set<i32>> brute_force_l(const Csr& m, const std::vector<i32>& perm) {
  const i32 n = m.n;
  std::vector<i32> invp(n + 1);
  for (i32 k = 1; k <= n; ++k) invp[perm[k - 1]] = k;
  std::vector<std::set<i32>> col(n + 1);
  for (i32 i = 1; i <= n; ++i) {
    for (i32 e = m.ia[i - 1]; e < m.ia[i]; ++e) {
      const i32 a = invp[i];
      const i32 b = invp[m.ja[e - 1]];
      col[std::min(a, b)].insert(std::max(a, b));
    }
    col[invp[i]].insert(invp[i]);
  }
  for (i32 k = 1; k <= n; ++k) {
    auto it = col[k].upper_bound(k);
    if (it == col[k].end()) continue;
    const i32 p = *it;  // parent in the elimination tree
    for (; it != col[k].end(); ++it) col[p].insert(*it);
  }
  col.erase(col.begin());
  return col;
}

struct Structure {
  i32 n, nsuper;
  std::vector<i32> perm, invp, xsuper, lindx, snode;
  std::vector<i64> xlindx, xlnz, xunz;
};

Structure structure_of(Pipeline& p) {
  Structure s;
  s.n = p.m.n;
  s.nsuper = p.cw(ci::nsuper);
  s.perm = p.fi_array<i32>(Arr::perm, s.n);
  s.invp = p.fi_array<i32>(Arr::invp, s.n);
  s.xsuper = p.fi_array<i32>(Arr::xsuper, s.nsuper + 1);
  s.xlindx = p.fi_array<i64>(Arr::xlindx, s.nsuper + 1);
  s.lindx = p.fi_array<i32>(Arr::lindx, s.xlindx.back() - 1);
  s.snode = p.fi_array<i32>(Arr::snode, s.n);
  s.xlnz = p.fi_array<i64>(Arr::xlnz, s.n + 1);
  s.xunz = p.fi_array<i64>(Arr::xunz, s.n + 1);
  return s;
}

// The rows of supernode K (1-based positions in lindx).
std::vector<i32> rows_of(const Structure& s, i32 k) {
  return std::vector<i32>(s.lindx.begin() + s.xlindx[k - 1] - 1, s.lindx.begin() + s.xlindx[k] - 1);
}

void expect_matches_brute_force(Pipeline& p, const char* what) {
  const Structure s = structure_of(p);
  const i32 n = s.n;
  const auto col = brute_force_l(p.m, s.perm);
  i64 nnz_l = 0;
  for (const auto& c : col) nnz_l += static_cast<i64>(c.size());
  EXPECT_EQ(velquor::get_j8(p.ctl, ci::count_l_step1), nnz_l) << what;
  EXPECT_EQ(s.xsuper.front(), 1) << what;
  EXPECT_EQ(s.xsuper.back(), n + 1) << what;
  i64 stored = 0;
  for (i32 k = 1; k <= s.nsuper; ++k) {
    const std::vector<i32> rows = rows_of(s, k);
    const i32 first = s.xsuper[k - 1];
    const i32 last = s.xsuper[k] - 1;
    ASSERT_LE(first, last) << what;
    EXPECT_LE(last - first + 1, p.cw(ci::panel_width)) << what;
    // The supernode's row list is the structure of its first column, and
    // every later column is the same structure without the rows above it.
    EXPECT_EQ(std::set<i32>(rows.begin(), rows.end()), col[first - 1]) << what << " K=" << k;
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end())) << what;
    for (i32 j = first; j <= last; ++j) {
      EXPECT_EQ(s.snode[j - 1], k) << what;
      EXPECT_EQ(s.xlnz[j] - s.xlnz[j - 1], static_cast<i64>(rows.size())) << what;
      std::set<i32> below(rows.begin() + (j - first), rows.end());
      EXPECT_EQ(below, col[j - 1]) << what << " column " << j;
    }
    stored += static_cast<i64>(rows.size()) * (last - first + 1);
    // Maximality: a fundamental join was possible only at a size limit.
    if (k < s.nsuper) {
      std::set<i32> next = col[last];  // column last+1
      next.insert(last);
      const bool fundamental = next == col[last - 1];
      if (fundamental) EXPECT_EQ(last - first + 1, p.cw(ci::panel_width)) << what << " K=" << k;
    }
  }
  EXPECT_EQ(velquor::get_j8(p.ctl, ci::count_l), stored) << what;
  EXPECT_EQ(s.xlnz[n] - 1, stored) << what;
}

TEST(AnalysisPipeline, SupernodesAndFactorCountsMatchABruteForceFactorization) {
  struct Case {
    const char* what;
    i32 type;
    i32 ordering;
    i32 panel;
    bool upper, symmetric, full_diagonal;
    double density;
  };
  const std::vector<Case> cases = {
      {"type 2, minimum degree", 2, 0, 80, true, true, true, 0.08},
      {"type -2, nested dissection", -2, 2, 80, true, true, true, 0.05},
      {"type 6, small panels", 6, 0, 2, true, true, true, 0.15},
      {"type 1, symmetric pattern", 1, 0, 128, false, true, true, 0.06},
      {"type 1, completed pattern", 1, 2, 128, false, false, true, 0.06},
      {"type 11, missing diagonals", 11, 0, 3, false, false, false, 0.07},
      {"type 13, nested dissection", 13, 2, 128, false, false, true, 0.1},
  };
  for (const auto& c : cases) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
      const i32 n = 10 + 9 * static_cast<i32>(seed);
      Options o;
      o.ordering = c.ordering;
      o.panel = c.panel;
      Pipeline p(random_pattern(n, c.density, seed * 31u + n, c.upper, c.symmetric,
                                c.full_diagonal),
                 c.type, o);
      ASSERT_EQ(p.run(), 0) << c.what << " seed " << seed;
      expect_matches_brute_force(p, c.what);
    }
  }
}

TEST(AnalysisPipeline, SupernodeEdgeCases) {
  // Diagonal matrix: no joins, one supernode per column, L = n entries.
  {
    Pipeline p(csr(5, {{1}, {2}, {3}, {4}, {5}}), 2, Options{});
    ASSERT_EQ(p.run(), 0);
    EXPECT_EQ(p.cw(ci::nsuper), 5);
    EXPECT_EQ(velquor::get_j8(p.ctl, ci::count_l), 5);
    EXPECT_EQ(p.fi_array<i32>(Arr::nmod, 5), std::vector<i32>(5, 0));
    EXPECT_EQ(p.fi_array<i32>(Arr::pnlsch, 5), (std::vector<i32>{-1, -2, -3, -4, -5}));
    EXPECT_EQ(p.cw(ci::temp_length), 1030);  // n + 1024 = 1029, plus 1029 mod 4
  }
  // Dense 6x6: one supernode of width min(6, panel); the chain is 6 long.
  for (i32 panel : {80, 4, 1}) {
    std::vector<std::vector<i32>> rows;
    for (i32 i = 1; i <= 6; ++i) {
      rows.emplace_back();
      for (i32 j = i; j <= 6; ++j) rows.back().push_back(j);
    }
    Options o;
    o.panel = panel;
    o.user_perm = 1;
    Pipeline p(csr(6, rows), 2, o);
    p.caller_perm = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(p.run(), 0);
    const i32 expect = panel >= 6 ? 1 : (6 + panel - 1) / panel;
    EXPECT_EQ(p.cw(ci::nsuper), expect) << panel;
    EXPECT_EQ(p.cw(ci::longest_chain), 6) << panel;
    // A chain of supernodes is processed leaf first, then in order.
    std::vector<i32> chain{-1};
    for (i32 k = 2; k <= expect; ++k) chain.push_back(k);
    EXPECT_EQ(p.fi_array<i32>(Arr::pnlsch, expect), chain) << panel;
  }
  // Trailing (Schur) block: the boundary falls at n - t + 1 although the
  // fundamental condition holds there.
  {
    std::vector<std::vector<i32>> rows;
    for (i32 i = 1; i <= 6; ++i) {
      rows.emplace_back();
      for (i32 j = i; j <= 6; ++j) rows.back().push_back(j);
    }
    Options o;
    o.schur = 2;
    Pipeline p(csr(6, rows), -2, o);
    ASSERT_EQ(p.run(), 0);
    EXPECT_EQ(p.cw(ci::nsuper), 2);
    EXPECT_EQ(p.fi_array<i32>(Arr::xsuper, 3), (std::vector<i32>{1, 5, 7}));
  }
  // n = 1: the domain table (1, 0, 1, 1) becomes (1, 0, 1, 1) in supernodes.
  {
    Pipeline p(csr(1, {{1}}), 2, Options{});
    ASSERT_EQ(p.run(), 0);
    EXPECT_EQ(p.cw(ci::nsuper), 1);
    EXPECT_EQ(p.fi_array<i32>(Arr::xpart, 4), (std::vector<i32>{1, 0, 1, 1}));
  }
}

// A graph with the shape nested dissection gives: the range lo..hi splits
// into two halves and a separator behind them (its last `sep` indices)
// joined to both halves by random edges, recursively; small ranges are
// random blocks.  Ordered as numbered, its elimination tree branches.
void nested_graph(std::vector<std::set<i32>>& adj, i32 lo, i32 hi, std::mt19937& gen) {
  std::uniform_int_distribution<i32> pick(0, 1 << 20);
  auto join = [&](i32 a, i32 b) {
    if (a == b) return;
    adj[a].insert(b);
    adj[b].insert(a);
  };
  const i32 size = hi - lo + 1;
  if (size <= 12) {
    for (i32 a = lo; a <= hi; ++a)
      for (i32 b = a + 1; b <= hi; ++b)
        if (pick(gen) % 3 == 0) join(a, b);
    return;
  }
  const i32 sep = 1 + size / 16;
  const i32 half = (size - sep) / 2;
  nested_graph(adj, lo, lo + half - 1, gen);
  nested_graph(adj, lo + half, hi - sep, gen);
  for (i32 s = hi - sep + 1; s <= hi; ++s) {
    for (i32 e = 0; e < 3; ++e) {
      join(s, lo + pick(gen) % half);
      join(s, lo + half + pick(gen) % (size - sep - half));
    }
    if (s > hi - sep + 1) join(s, s - 1);
  }
}

TEST(AnalysisPipeline, ColumnCountsOnATeamMatchABruteForceCount) {
  // The counts of every column of L for 1, 2, 3 and 8 threads (teams forced
  // by a zero size threshold) against the brute-force structure: branching
  // trees, disconnected graphs, a dense row and column, n = 1.
  struct Case {
    const char* what;
    std::vector<std::set<i32>> adj;  // 0-based, symmetric, no self-loops
    std::vector<i32> perm;           // 1-based, position -> vertex
  };
  std::vector<Case> cases;
  std::mt19937 gen(7);
  for (i32 n : {60, 700, 3000}) {
    Case c{"nested", std::vector<std::set<i32>>(n), {}};
    nested_graph(c.adj, 0, n - 1, gen);
    for (i32 k = 1; k <= n; ++k) c.perm.push_back(k);
    cases.push_back(c);
    // The same graph in a random order: a tall tree, mostly one thread's.
    Case r = c;
    r.what = "random order";
    std::shuffle(r.perm.begin(), r.perm.end(), gen);
    cases.push_back(r);
    // Several copies side by side (disconnected), the last vertex joined to
    // every other (a dense row and column) in a second case.
    Case d{"disconnected", std::vector<std::set<i32>>(3 * n), {}};
    for (i32 copy = 0; copy < 3; ++copy)
      for (i32 a = 0; a < n; ++a)
        for (i32 b : c.adj[a]) d.adj[copy * n + a].insert(copy * n + b);
    for (i32 k = 1; k <= 3 * n; ++k) d.perm.push_back(k);
    cases.push_back(d);
    Case dense = d;
    dense.what = "dense row";
    for (i32 a = 0; a + 1 < 3 * n; ++a) {
      dense.adj[a].insert(3 * n - 1);
      dense.adj[3 * n - 1].insert(a);
    }
    cases.push_back(dense);
  }
  cases.push_back(Case{"n = 1", std::vector<std::set<i32>>(1), {1}});
  cases.push_back(Case{"edgeless", std::vector<std::set<i32>>(50), {}});
  for (i32 k = 50; k >= 1; --k) cases.back().perm.push_back(k);

  for (const Case& c : cases) {
    const i32 n = static_cast<i32>(c.adj.size());
    std::vector<std::vector<i32>> rows(n);
    std::vector<i32> xadj{1}, adjncy;
    for (i32 a = 0; a < n; ++a) {
      rows[a].push_back(a + 1);
      for (i32 b : c.adj[a]) {
        adjncy.push_back(b + 1);
        if (b > a) rows[a].push_back(b + 1);
      }
      xadj.push_back(static_cast<i32>(adjncy.size()) + 1);
    }
    adjncy.push_back(0);  // never read; keeps data() valid for an edgeless graph
    const auto col = brute_force_l(csr(n, rows), c.perm);
    std::vector<i32> want(n);
    i64 want_total = 0;
    for (i32 k = 0; k < n; ++k) {
      want[k] = static_cast<i32>(col[k].size());
      want_total += want[k];
    }
    std::vector<i32> invp(n), parent(n), ancestor(n);
    for (i32 k = 1; k <= n; ++k) invp[c.perm[k - 1] - 1] = k;
    velquor::etep(n, xadj.data(), adjncy.data(), c.perm.data(), invp.data(), parent.data(), ancestor.data());
    for (i32 threads : {1, 2, 3, 8}) {
      std::vector<i32> marker(n, -5), rowcnt(n, -5), colcnt(n, -5), scratch(5 * n, -5);
      const i64 total = velquor::lnnt(n, xadj.data(), adjncy.data(), c.perm.data(), invp.data(), parent.data(),
                                      marker.data(), rowcnt.data(), colcnt.data(), scratch.data(), threads, 0);
      EXPECT_EQ(colcnt, want) << c.what << " n=" << n << " threads " << threads;
      EXPECT_EQ(total, want_total) << c.what << " n=" << n << " threads " << threads;
    }
  }
}

TEST(AnalysisPipeline, ColumnCountsOfAnUnsymmetricListAreThoseOfOneThread) {
  // Lists that do not mirror each other (a row that is no ancestor of its
  // column): the team gives up and the counts are those of one thread.
  std::mt19937 gen(3);
  const i32 n = 900;
  std::vector<std::set<i32>> adj(n);
  nested_graph(adj, 0, n - 1, gen);
  std::vector<i32> xadj{1}, adjncy, perm(n), invp(n), parent(n), ancestor(n);
  for (i32 a = 0; a < n; ++a) {
    for (i32 b : adj[a]) adjncy.push_back(b + 1);
    if (a == 5) adjncy.push_back(n - 200);  // one-way entry into another subtree
    xadj.push_back(static_cast<i32>(adjncy.size()) + 1);
  }
  for (i32 k = 1; k <= n; ++k) perm[k - 1] = invp[k - 1] = k;
  velquor::etep(n, xadj.data(), adjncy.data(), perm.data(), invp.data(), parent.data(), ancestor.data());
  std::vector<i32> want;
  i64 want_total = 0;
  for (i32 threads : {1, 2, 8}) {
    std::vector<i32> marker(n), rowcnt(n), colcnt(n), scratch(5 * n);
    const i64 total = velquor::lnnt(n, xadj.data(), adjncy.data(), perm.data(), invp.data(), parent.data(),
                                    marker.data(), rowcnt.data(), colcnt.data(), scratch.data(), threads, 0);
    if (threads == 1) {
      want = colcnt;
      want_total = total;
    }
    EXPECT_EQ(colcnt, want) << threads;
    EXPECT_EQ(total, want_total) << threads;
  }
}

TEST(AnalysisPipeline, UpdateCountsTempSizeAndTheSymmetricUCount) {
  // Arrow matrix ordered with its hub last: four leaves update the last
  // supernode, whose two columns form one supernode with the last leaf.
  Pipeline p(csr(5, {{1, 2, 3, 4, 5}, {2}, {3}, {4}, {5}}), 2, Options{});
  ASSERT_EQ(p.run(), 0);
  EXPECT_EQ(p.fi_array<i32>(Arr::perm, 5), (std::vector<i32>{5, 4, 3, 2, 1}));
  EXPECT_EQ(p.cw(ci::nsuper), 4);
  EXPECT_EQ(p.fi_array<i32>(Arr::nmod, 4), (std::vector<i32>{0, 0, 0, 3}));
  EXPECT_EQ(p.fi_array<i32>(Arr::pnlsch, 4), (std::vector<i32>{-1, -2, -3, 4}));
  EXPECT_EQ(velquor::get_j8(p.ctl, ci::count_u), 1);  // symmetric storage: 1, never 0
  EXPECT_EQ(p.cw(ci::part_max_u), 1);
  EXPECT_EQ(velquor::get_j8(p.ctl, ci::count_l), 10);
  // The worked example of analysis_layout.hpp.
  EXPECT_EQ(p.fi_array<i32>(Arr::xsuper, 5), (std::vector<i32>{1, 2, 3, 4, 6}));
  EXPECT_EQ(p.fi_array<i64>(Arr::xlindx, 5), (std::vector<i64>{1, 3, 5, 7, 9}));
  EXPECT_EQ(p.fi_array<i32>(Arr::lindx, 8), (std::vector<i32>{1, 5, 2, 5, 3, 5, 4, 5}));
  EXPECT_EQ(p.fi_array<i64>(Arr::xlnz, 6), (std::vector<i64>{1, 3, 5, 7, 9, 11}));
  const std::vector<std::pair<Arr, i64>> s0_positions = {
      {Arr::perm_s0, 1},     {Arr::invp_s0, 4},        {Arr::snode_s0, 7},
      {Arr::xsuper_s0, 10},  {Arr::xunz_s0, 17},       {Arr::ddist_s0, 24},
      {Arr::order_copy, 32}, {Arr::partial_numbering, 35}, {Arr::colcnt, 38},
      {Arr::sparent, 51}};
  for (auto [arr, pos] : s0_positions) EXPECT_EQ(velquor::position(p.ctl, arr), pos);
  const i32* colcnt = velquor::area_array<i32>(p.ctl, p.s0.data(), Arr::colcnt);
  EXPECT_EQ(std::vector<i32>(colcnt, colcnt + 5), (std::vector<i32>{2, 2, 2, 2, 1}));
}

// ---------------------------------------------------------------- entry map

void expect_symmetric_map(Pipeline& p, const char* what) {
  const Structure s = structure_of(p);
  const i32 n = s.n;
  const i64 nnz = p.m.ia[n] - 1;
  const auto xamap = p.fi_array<i32>(Arr::xamap, n + 1);
  const auto amap = p.fi_array<i64>(Arr::amap, nnz);
  const auto luperm = p.fi_array<i32>(Arr::luperm, nnz);
  ASSERT_EQ(xamap[n] - 1, nnz) << what;
  std::vector<int> seen(nnz + 1, 0);
  for (i32 j = 1; j <= n; ++j) {
    const i32 k = s.snode[j - 1];
    const std::vector<i32> rows = rows_of(s, k);
    i32 previous_row = 0;
    for (i32 q = xamap[j - 1]; q < xamap[j]; ++q) {
      const i32 e = luperm[q - 1];
      ASSERT_GE(e, 1);
      ASSERT_LE(e, nnz);
      seen[e] += 1;
      i32 row_i = 0;  // the stored entry (row_i, col_c)
      while (p.m.ia[row_i] <= e) ++row_i;
      const i32 col_c = p.m.ja[e - 1];
      const i32 a = s.invp[row_i - 1];
      const i32 b = s.invp[col_c - 1];
      EXPECT_EQ(std::min(a, b), j) << what;
      const i32 r = std::max(a, b);
      EXPECT_GT(r, previous_row) << what << ": lists ordered by factor row";
      previous_row = r;
      const i64 place = std::find(rows.begin(), rows.end(), r) - rows.begin();
      ASSERT_LT(place, static_cast<i64>(rows.size())) << what;
      const i64 expect = s.xlnz[j - 1] + place;
      EXPECT_EQ(amap[q - 1], a < b ? -expect : expect) << what;
    }
  }
  for (i64 e = 1; e <= nnz; ++e) EXPECT_EQ(seen[e], 1) << what << " entry " << e;
}

void expect_lu_map(Pipeline& p, const char* what) {
  const Structure s = structure_of(p);
  const i32 n = s.n;
  const i64 nnz = p.m.ia[n] - 1;
  const auto xamap = p.fi_array<i32>(Arr::xamap, n + 1);
  const auto xamap_u = p.fi_array<i32>(Arr::xamap_u, n + 1);
  const auto luperm = p.fi_array<i32>(Arr::luperm, nnz);
  const i64 l_entries = xamap[n] - 1;
  const i64 u_entries = xamap_u[n] - 1;
  ASSERT_EQ(l_entries + u_entries, nnz) << what;
  const i64 l_count = (l_entries + 1) / 2 * 2;
  const auto amap = p.fi_array<i64>(Arr::amap, l_entries);
  ASSERT_EQ(velquor::position(p.ctl, Arr::amap_u), velquor::position(p.ctl, Arr::amap) + l_count);
  const auto amap_u = p.fi_array<i64>(Arr::amap_u, u_entries);
  std::vector<int> seen(nnz + 1, 0);
  auto entry_of = [&](i32 e, i32& r, i32& c) {
    i32 row_i = 0;
    while (p.m.ia[row_i] <= e) ++row_i;
    r = s.invp[row_i - 1];
    c = s.invp[p.m.ja[e - 1] - 1];
  };
  for (i32 j = 1; j <= n; ++j) {
    const i32 k = s.snode[j - 1];
    const std::vector<i32> rows = rows_of(s, k);
    const i32 width = s.xsuper[k] - s.xsuper[k - 1];
    for (i32 q = xamap[j - 1]; q < xamap[j]; ++q) {  // L: column j, rows of K
      const i32 e = luperm[q - 1];
      seen[e] += 1;
      i32 r, c;
      entry_of(e, r, c);
      EXPECT_EQ(c, j) << what;
      const i64 place = std::find(rows.begin(), rows.end(), r) - rows.begin();
      ASSERT_LT(place, static_cast<i64>(rows.size())) << what;
      EXPECT_EQ(amap[q - 1], s.xlnz[j - 1] + place) << what;
    }
    for (i32 q = xamap_u[j - 1]; q < xamap_u[j]; ++q) {  // U: row j, columns below K
      const i32 e = luperm[l_entries + q - 1];
      seen[e] += 1;
      i32 r, c;
      entry_of(e, r, c);
      EXPECT_EQ(r, j) << what;
      const i64 place = std::find(rows.begin() + width, rows.end(), c) - (rows.begin() + width);
      ASSERT_LT(place, static_cast<i64>(rows.size()) - width) << what;
      EXPECT_EQ(amap_u[q - 1], s.xunz[j - 1] + place) << what;
    }
  }
  for (i64 e = 1; e <= nnz; ++e) EXPECT_EQ(seen[e], 1) << what << " entry " << e;
}

TEST(AnalysisPipeline, EntryMapPlacesEveryEntryOnceAtItsFactorPosition) {
  for (unsigned seed = 1; seed <= 5; ++seed) {
    const i32 n = 12 + 11 * static_cast<i32>(seed);
    for (i32 ordering : {0, 2}) {
      Options o;
      o.ordering = ordering;
      o.panel = seed % 2 ? 3 : 80;
      Pipeline sym(random_pattern(n, 0.1, seed, true, true), -2, o);
      ASSERT_EQ(sym.run(), 0);
      expect_symmetric_map(sym, "symmetric storage");
      Pipeline lu(random_pattern(n, 0.1, seed, false, false, false), 11, o);
      ASSERT_EQ(lu.run(), 0);
      expect_lu_map(lu, "type 11 union pattern");
      Pipeline lu1(random_pattern(n, 0.1, seed, false, true), 1, o);
      ASSERT_EQ(lu1.run(), 0);
      expect_lu_map(lu1, "type 1");
      Pipeline lu3(random_pattern(n, 0.1, seed + 50, false, false), 3, o);
      ASSERT_EQ(lu3.run(), 0);
      expect_lu_map(lu3, "type 3 completed pattern");
    }
  }
}

TEST(AnalysisPipeline, EntryMapEdgeCases) {
  // Diagonal: one item per column, at xlnz(j), positive.
  {
    Pipeline p(csr(4, {{1}, {2}, {3}, {4}}), 2, Options{});
    ASSERT_EQ(p.run(), 0);
    EXPECT_EQ(p.fi_array<i64>(Arr::amap, 4), (std::vector<i64>{1, 2, 3, 4}));
    EXPECT_EQ(p.fi_array<i32>(Arr::xamap, 5), (std::vector<i32>{1, 2, 3, 4, 5}));
  }
  // The stored upper entry (1,2) lands transposed when unknown 1 comes first
  // in the new order and keeps its orientation when it comes second.
  for (const std::vector<i32>& order : {std::vector<i32>{1, 2}, std::vector<i32>{2, 1}}) {
    Options o;
    o.user_perm = 1;
    Pipeline p(csr(2, {{1, 2}, {2}}), 2, o);
    p.caller_perm = order;
    ASSERT_EQ(p.run(), 0);
    const auto amap = p.fi_array<i64>(Arr::amap, 3);
    const auto luperm = p.fi_array<i32>(Arr::luperm, 3);
    for (int q = 0; q < 3; ++q) {
      if (luperm[q] == 2) EXPECT_EQ(amap[q] < 0, order[0] == 1);
    }
  }
  // Type 11 with identity matching and a symmetric pattern with full
  // diagonal maps exactly as type 1.
  {
    const Csr m = random_pattern(40, 0.1, 11u, false, true);
    Pipeline a(m, 1, Options{});
    Pipeline b(m, 11, Options{});
    ASSERT_EQ(a.run(), 0);
    ASSERT_EQ(b.run(), 0);
    const i64 nnz = m.ia[40] - 1;
    EXPECT_EQ(a.fi_array<i32>(Arr::luperm, nnz), b.fi_array<i32>(Arr::luperm, nnz));
    EXPECT_EQ(a.fi_array<i32>(Arr::xamap, 41), b.fi_array<i32>(Arr::xamap, 41));
    EXPECT_EQ(a.fi_array<i32>(Arr::xamap_u, 41), b.fi_array<i32>(Arr::xamap_u, 41));
    const i32 l = a.fi_array<i32>(Arr::xamap, 41).back() - 1;
    EXPECT_EQ(a.fi_array<i64>(Arr::amap, l), b.fi_array<i64>(Arr::amap, l));
  }
}

TEST(AnalysisPipeline, EntryMapAndCountsDoNotDependOnTheThreads) {
  // Large enough for the threaded list sorts and column placement; minimum
  // degree gives one order for every thread count.
  const i32 k = 70;
  std::vector<std::vector<i32>> rows;
  for (i32 y = 0; y < k; ++y)
    for (i32 x = 0; x < k; ++x) {
      const i32 i = x + k * y + 1;
      rows.push_back({i});
      if (x + 1 < k) rows.back().push_back(i + 1);
      if (y + 1 < k) rows.back().push_back(i + k);
      if (x + 1 < k && y + 1 < k) rows.back().push_back(i + k + 1);
    }
  const Csr m = csr(k * k, rows);
  const i32 n = k * k;
  const i64 nnz = m.ia[n] - 1;
  auto run = [&](i32 threads) {
    Options o;
    o.ordering = 0;
    o.threads = threads;
    auto p = std::make_unique<Pipeline>(m, 2, o);
    EXPECT_EQ(p->run(), 0);
    return p;
  };
  const auto one = run(1);
  for (i32 threads : {2, 4}) {
    const auto many = run(threads);
    EXPECT_EQ(one->fi_array<i32>(Arr::xamap, n + 1), many->fi_array<i32>(Arr::xamap, n + 1)) << threads;
    EXPECT_EQ(one->fi_array<i64>(Arr::amap, nnz), many->fi_array<i64>(Arr::amap, nnz)) << threads;
    EXPECT_EQ(one->fi_array<i32>(Arr::luperm, nnz), many->fi_array<i32>(Arr::luperm, nnz)) << threads;
    EXPECT_EQ(one->fi_array<i32>(Arr::perm, n), many->fi_array<i32>(Arr::perm, n)) << threads;
    EXPECT_EQ(one->fi_array<i64>(Arr::xlnz, n + 1), many->fi_array<i64>(Arr::xlnz, n + 1)) << threads;
  }
}

// ---------------------------------------------------------------- ordering step

Csr laplacian_2d(i32 k) {
  std::vector<std::vector<i32>> rows;
  for (i32 y = 0; y < k; ++y)
    for (i32 x = 0; x < k; ++x) {
      const i32 i = x + k * y + 1;
      rows.push_back({i});
      if (x + 1 < k) rows.back().push_back(i + 1);
      if (y + 1 < k) rows.back().push_back(i + k);
    }
  return csr(k * k, rows);
}

TEST(AnalysisPipeline, LeafDomainsBuildTheSameStructureSideBySide) {
  // Nested dissection on threads gives leaf domains, whose row lists the
  // symbolic step builds side by side: the structure is still that of L.
  for (i32 threads : {2, 4, 8}) {
    for (i32 k : {24, 41}) {
      Options o;
      o.ordering = 2;
      o.threads = threads;
      o.panel = 16;
      Pipeline p(laplacian_2d(k), 2, o);
      ASSERT_EQ(p.run(), 0) << threads << " " << k;
      EXPECT_GT(p.cw(ci::parts), 1) << threads << " " << k;
      expect_matches_brute_force(p, "leaf domains side by side");
      expect_symmetric_map(p, "leaf domains side by side");
    }
  }
}

TEST(AnalysisPipeline, SymbolicStepBuildsTheFinalStructureInPlace) {
  // Step 2 building into STRUC_FI (the solver driver's order, no STRUC_S2)
  // leaves the final structure word for word as building into STRUC_S2 and
  // copying does: plain, threaded with leaf domains, partial solve and
  // partitioned mode.
  struct Case {
    const char* what;
    Csr m;
    i32 type;
    Options o;
  };
  Options plain;
  plain.ordering = 2;
  Options threaded = plain;
  threaded.threads = 4;
  threaded.panel = 8;
  Options partial = plain;
  partial.partial = 2;
  partial.user_perm = 0;
  Options parted = plain;
  parted.threads = 2;
  parted.nodes = 2;
  parted.partitioned = true;
  const std::vector<Case> cases = {
      {"plain", laplacian_2d(19), 2, plain},
      {"threads and domains", laplacian_2d(33), 2, threaded},
      {"unsymmetric", random_pattern(90, 0.05, 5, false, false), 11, threaded},
      {"partial solve", laplacian_2d(15), 2, partial},
      {"partitioned", laplacian_2d(30), -2, parted},
  };
  for (const Case& c : cases) {
    Pipeline copied(c.m, c.type, c.o);
    Options o = c.o;
    o.in_final = true;
    Pipeline built(c.m, c.type, o);
    if (c.o.partial > 0) {
      for (i32 i = 0; i < c.m.n; i += 4) copied.caller_perm[i] = built.caller_perm[i] = 1;
    }
    ASSERT_EQ(copied.run(), 0) << c.what;
    ASSERT_EQ(built.run(), 0) << c.what;
    EXPECT_TRUE(built.s2.empty()) << c.what;
    EXPECT_EQ(built.fi, copied.fi) << c.what;
    EXPECT_EQ(built.loc_int2, copied.loc_int2) << c.what;
    for (int k : {ci::count_l, ci::count_u, ci::temp_length, ci::longest_column, ci::part_max_l,
                  ci::real_work_length}) {
      EXPECT_EQ(built.cw(k), copied.cw(k)) << c.what << " word " << k;
    }
    expect_matches_brute_force(built, c.what);
  }
}

TEST(AnalysisPipeline, UpdateCountsOnATeamMatchTheDistinctUpdatingSupernodes) {
  // Row lists long enough for the counts to run on a team: every team gives
  // the number of distinct supernodes whose rows reach each supernode.
  Options o;
  o.ordering = 2;
  o.panel = 2;
  Pipeline p(laplacian_2d(110), 2, o);
  ASSERT_EQ(p.run(), 0);
  const Structure s = structure_of(p);
  ASSERT_GE(s.xlindx.back() - 1, 4 * 32768);
  std::vector<std::set<i32>> updaters(s.nsuper + 1);
  for (i32 k = 1; k <= s.nsuper; ++k) {
    const std::vector<i32> rows = rows_of(s, k);
    for (std::size_t q = s.xsuper[k] - s.xsuper[k - 1]; q < rows.size(); ++q) updaters[s.snode[rows[q] - 1]].insert(k);
  }
  std::vector<i32> want(s.nsuper);
  for (i32 t = 1; t <= s.nsuper; ++t) want[t - 1] = static_cast<i32>(updaters[t].size());
  EXPECT_EQ(p.fi_array<i32>(Arr::nmod, s.nsuper), want);
  for (i32 threads : {1, 3, 8}) {
    for (i64 work_rows : {0, 1, 7}) {
      std::vector<i32> nmod(s.nsuper, -1), work(std::max<i64>(work_rows * s.nsuper, 1), -1);
      velquor::fnpmod(s.nsuper, s.xsuper.data(), s.snode.data(), s.xlindx.data(), s.lindx.data(), nmod.data(),
                      threads, work.data(), work_rows * s.nsuper, 4 * 32768);
      EXPECT_EQ(nmod, want) << threads << " threads, " << work_rows << " work rows";
    }
  }
}

TEST(AnalysisOrderingStep, CallerOrderIsKeptAndReturnedWithTheSchurBlockLast) {
  const i32 n = 16;
  std::vector<i32> order(n);
  for (i32 k = 0; k < n; ++k) order[k] = n - k;  // reversed
  std::swap(order[0], order[7]);
  for (i32 s : {0, 3}) {
    Options o;
    o.user_perm = -1;  // computed ordering returned ...
    o.schur = s;
    o.ordering = 2;
    Pipeline computed(laplacian_2d(4), 2, o);
    ASSERT_EQ(computed.run(), 0);
    const auto returned = computed.caller_perm;
    EXPECT_EQ(returned, computed.fi_array<i32>(Arr::perm, n));
    for (i32 k = 0; k < s; ++k) EXPECT_EQ(returned[n - s + k], n - s + 1 + k);

    o.user_perm = 1;  // ... and the caller's own order taken as it is
    Pipeline given(laplacian_2d(4), 2, o);
    given.caller_perm = order;
    ASSERT_EQ(given.run(), 0);
    std::vector<i32> expect;
    for (i32 v : order)
      if (v <= n - s) expect.push_back(v);
    for (i32 v = n - s + 1; v <= n; ++v) expect.push_back(v);
    EXPECT_EQ(given.fi_array<i32>(Arr::perm, n), expect) << s;
  }
}

TEST(AnalysisOrderingStep, PartialSolveMarksGoLastInTheirOrder) {
  const i32 n = 16;
  Options o;
  o.partial = 2;  // with a numbering of the unmarked unknowns
  o.ordering = 0;
  Pipeline p(laplacian_2d(4), 2, o);
  std::vector<i32> marks(n, 0);
  marks[2] = 1;
  marks[9] = 7;  // any nonzero mark counts as marked
  marks[15] = 1;
  p.caller_perm = marks;
  ASSERT_EQ(p.run(), 0);
  Pipeline plain(laplacian_2d(4), 2, Options{});
  ASSERT_EQ(plain.run(), 0);
  const auto perm = p.fi_array<i32>(Arr::perm, n);
  const auto base = plain.fi_array<i32>(Arr::perm, n);
  std::vector<i32> expect;
  for (i32 v : base)
    if (marks[v - 1] == 0) expect.push_back(v);
  for (i32 v : base)
    if (marks[v - 1] != 0) expect.push_back(v);
  EXPECT_EQ(perm, expect);
  EXPECT_EQ(p.cw(ci::partial_count), 3);
  // The marked unknowns start their own supernodes and are listed.
  const auto xsuper = p.fi_array<i32>(Arr::xsuper, p.cw(ci::nsuper) + 1);
  EXPECT_NE(std::find(xsuper.begin(), xsuper.end(), n - 2), xsuper.end());
  const auto list = p.fi_array<i32>(Arr::psolve_list, 3);
  EXPECT_EQ(list, std::vector<i32>(perm.end() - 3, perm.end()));
  const auto numbering = p.fi_array<i32>(Arr::sepsplit_node, n);
  EXPECT_EQ(numbering[0], 1);
  EXPECT_EQ(numbering[2], 2);   // unknown 3 is marked
  EXPECT_EQ(numbering[15], 13);
}

TEST(AnalysisOrderingStep, CallerArraysThatCannotBeUsedAreRejected) {
  struct Case {
    const char* what;
    i32 user_perm;
    i32 partial;
    std::vector<i32> perm;
    i32 code;
  };
  const std::vector<Case> cases = {
      {"duplicate entry", 1, 0, {1, 2, 2, 4}, velquor::step_code::bad_caller_perm},
      {"entry out of range", 1, 0, {1, 2, 3, 5}, velquor::step_code::bad_caller_perm},
      {"zero entry", 1, 0, {0, 1, 2, 3}, velquor::step_code::bad_caller_perm},
      {"ordering with partial solve", 1, 1, {1, 2, 3, 4}, velquor::step_code::perm_with_partial},
  };
  for (const auto& c : cases) {
    Options o;
    o.user_perm = c.user_perm;
    o.partial = c.partial;
    Pipeline p(csr(4, {{1, 2}, {2, 3}, {3, 4}, {4}}), 2, o);
    p.caller_perm = c.perm;
    const auto before = p.caller_perm;
    EXPECT_EQ(p.run(), c.code) << c.what;
    EXPECT_EQ(p.cw(ci::step_error), c.code) << c.what;
    EXPECT_EQ(p.caller_perm, before) << c.what;
  }
  // A structure the constructions cannot use: a symmetric-storage row
  // without its diagonal.
  Pipeline bad(csr(3, {{1, 2}, {3}, {3}}), 2, Options{});
  EXPECT_EQ(bad.run(), velquor::step_code::bad_structure);
}

// A nested dissection stand-in: the given order and domain pairs, or a
// failure.
std::vector<i32> g_order;
std::vector<i32> g_domains;
i32 g_error = 0;
i32 fake_nd(i32, i32 n, i32*, i32*, i32*, i32* perm, i32* iperm, i32*, i32* ddist, i32* count,
            i32*) {
  for (i32 k = 1; k <= n; ++k) {
    const i32 v = g_order[k - 1];
    perm[k - 1] = v;
    iperm[std::abs(v) - 1] = v < 0 ? -k : k;
  }
  for (size_t k = 0; k < g_domains.size(); ++k) ddist[k] = g_domains[k];
  *count = static_cast<i32>(g_domains.size() / 2);
  return g_error;
}

struct StepOne {
  Pipeline p;
  velquor::OrderingArrays a;
  explicit StepOne(Pipeline pipeline) : p(std::move(pipeline)) {
    const i32 n = p.m.n;
    const velquor::AnalysisAreaSizes sz =
        velquor::analysis_area_sizes(p.ctl, n, p.m.ia[n] - 1);
    p.s0.assign(sz.struc_s0, 0);
    p.s1.assign(sz.struc_s1, 0);
    p.wi0.assign((sz.work_i0_int4 + 1) / 2, 0);
    const velquor::AnalysisDims d = velquor::analysis_dims(p.ctl, n, p.m.ia[n] - 1);
    velquor::AreaCursor c0(&p.ctl), c1(&p.ctl);
    velquor::lay_out_struc_s0(d, c0);
    velquor::lay_out_struc_s1(d, c1);
    auto s0 = [&](Arr x) { return velquor::area_array<i32>(p.ctl, p.s0.data(), x); };
    a.n = n;
    a.ia = p.m.ia.data();
    a.ja = p.m.ja.data();
    a.caller_perm = p.caller_perm.data();
    a.perm = s0(Arr::perm_s0);
    a.invp = s0(Arr::invp_s0);
    a.snode = s0(Arr::snode_s0);
    a.ddist = s0(Arr::ddist_s0);
    a.ddist_len = d.table_len;
    a.xsuper = s0(Arr::xsuper_s0);
    a.order_copy = s0(Arr::order_copy);
    a.partial_numbering = s0(Arr::partial_numbering);
    a.colcnt = s0(Arr::colcnt);
    a.colcnt_len = 5 * n + 1;
    a.work = reinterpret_cast<i32*>(p.wi0.data());
    a.work_len = sz.work_i0_int4;
    a.xadj = velquor::area_array<i32>(p.ctl, p.s1.data(), Arr::xadj);
    a.adjncy = velquor::area_array<i32>(p.ctl, p.s1.data(), Arr::adjncy);
    a.adj_room = d.adj_room;
  }
  std::vector<i32> table(i32 len) const { return std::vector<i32>(a.ddist, a.ddist + len); }
  std::vector<i32> perm() const { return std::vector<i32>(a.perm, a.perm + p.m.n); }
};

TEST(AnalysisOrderingStep, LeafDomainsBecomeASubtreePartition) {
  Options o;
  o.ordering = 2;
  o.threads = 2;
  // A path of 16 dissected at vertex 8: domains {1..7} and {9..16} at
  // positions 1..7 and 8..15, the separator last.
  std::vector<std::vector<i32>> rows;
  for (i32 i = 1; i <= 16; ++i) rows.push_back(i < 16 ? std::vector<i32>{i, i + 1} : std::vector<i32>{i});
  g_order = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 8};
  g_domains = {1, 7, 8, 15};
  g_error = 0;
  StepOne s(Pipeline(csr(16, rows), 2, o));
  ASSERT_EQ(velquor::ordering_step(s.p.ctl, s.a, fake_nd), 0);
  EXPECT_EQ(s.p.cw(ci::parts), 2);
  EXPECT_EQ(s.perm(), g_order);
  const i32 nsuper = s.p.cw(ci::nsuper);
  const auto snode = std::vector<i32>(s.a.snode, s.a.snode + 16);
  const auto xpart = s.table(6);
  EXPECT_EQ(xpart[0], 1);
  EXPECT_EQ(xpart[1], snode[6]);  // domain 1 ends with position 7
  EXPECT_EQ(xpart[2], snode[7]);  // domain 2 starts at position 8 ...
  // ... and a supernode reaching past its end into the separator is not its.
  EXPECT_EQ(xpart[3], snode[14] == snode[15] ? snode[14] - 1 : snode[14]);
  EXPECT_EQ(xpart[4], xpart[3] + 1);  // the final pair takes the rest
  EXPECT_EQ(xpart[5], nsuper);
  EXPECT_EQ(s.p.cw(ci::largest_part),
            std::max({xpart[1] - xpart[0] + 1, xpart[3] - xpart[2] + 1, xpart[5] - xpart[4] + 1}));

  // A domain of one unknown gives the partition up.
  g_domains = {1, 1, 2, 15};
  StepOne t(Pipeline(csr(16, rows), 2, o));
  ASSERT_EQ(velquor::ordering_step(t.p.ctl, t.a, fake_nd), 0);
  EXPECT_EQ(t.p.cw(ci::parts), 1);

  // A failed nested dissection falls back to minimum degree with one part:
  // a valid order, never an undefined one.
  g_domains = {1, 16};
  g_error = 1;
  StepOne u(Pipeline(csr(16, rows), 2, o));
  EXPECT_EQ(velquor::ordering_step(u.p.ctl, u.a, fake_nd), 0);
  EXPECT_EQ(u.p.cw(ci::parts), 1);
  std::vector<int> order(u.a.perm, u.a.perm + 16);
  std::sort(order.begin(), order.end());
  for (int k = 0; k < 16; ++k) EXPECT_EQ(order[static_cast<std::size_t>(k)], k + 1);
  g_error = 0;
}

TEST(AnalysisOrderingStep, PartitionedModeGroupsTheDomainsByNode) {
  // A path of 32 dissected twice: node 1 = {1..15} split at 8, node 2 =
  // {17..32} split at 24, the top separator 16 marked negative.
  Options o;
  o.ordering = 2;
  o.threads = 2;
  o.nodes = 2;
  o.partitioned = true;
  std::vector<std::vector<i32>> rows;
  for (i32 i = 1; i <= 32; ++i) rows.push_back(i < 32 ? std::vector<i32>{i, i + 1} : std::vector<i32>{i});
  g_order.clear();
  for (i32 v = 1; v <= 7; ++v) g_order.push_back(v);
  for (i32 v = 9; v <= 15; ++v) g_order.push_back(v);
  g_order.push_back(8);
  for (i32 v = 17; v <= 23; ++v) g_order.push_back(v);
  for (i32 v = 25; v <= 32; ++v) g_order.push_back(v);
  g_order.push_back(24);
  g_order.push_back(-16);
  g_domains = {1, 7, 8, 14, 16, 22, 23, 30};
  StepOne s(Pipeline(csr(32, rows), -2, o));
  ASSERT_EQ(velquor::ordering_step(s.p.ctl, s.a, fake_nd), 0);
  EXPECT_EQ(s.p.cw(ci::partition_mode), 2);
  EXPECT_EQ(s.p.cw(ci::partition_nodes), 2);
  EXPECT_EQ(s.p.cw(ci::parts), 4);
  std::vector<i32> expect = g_order;
  expect.back() = 16;
  EXPECT_EQ(s.perm(), expect);
  EXPECT_EQ(s.p.cw(velquor::ci::node_separators_size), 2);
  EXPECT_EQ(s.p.cw(velquor::ci::top_separator_size), 1);
  // Seven pairs in supernodes: per node two domains and its separator,
  // then the top separator, covering the supernodes in order.
  const auto xpart = s.table(14);
  const i32 nsuper = s.p.cw(ci::nsuper);
  EXPECT_EQ(xpart[0], 1);
  EXPECT_EQ(xpart[13], nsuper);
  for (int k = 1; k < 7; ++k) EXPECT_EQ(xpart[2 * k], xpart[2 * k - 1] + 1) << k;
  // Without the node count the retry of the ordering switches the mode off.
  g_order.back() = 16;
  o.nodes = 1;
  StepOne t(Pipeline(csr(32, rows), -2, o));
  ASSERT_EQ(velquor::ordering_step(t.p.ctl, t.a, fake_nd), 0);
  EXPECT_EQ(t.p.cw(ci::partition_mode), 0);
  EXPECT_EQ(t.p.cw(ci::partitioned), 0);
}

// ---------------------------------------------------------------- sizing and step 4

TEST(AnalysisFactorSizing, StorageIsReallocatedWheneverTheNeedGrows) {
  Pipeline p(laplacian_2d(5), -2, Options{});
  ASSERT_EQ(p.run(), 0);
  ControlBlock& ctl = p.ctl;
  const i64 entries = velquor::get_j8(ctl, ci::count_l) + velquor::get_j8(ctl, ci::count_u);
  std::int64_t record[6] = {0, velquor::unallocated_mark, 0, 0, 0, 0};
  i64 factor = 0, cgs = 0, work = 0;

  // Never factorized: allocate, and phase 33 becomes 23 with the refactor flag.
  i32 phase = 33;
  velquor::fact_cgs_alloc_fc(0, phase, 1, factor, cgs, work, ctl, record);
  EXPECT_EQ(phase, 23);
  EXPECT_EQ(factor, entries);
  EXPECT_GT(work, 0);
  EXPECT_EQ(velquor::comi(ctl, ci::refactor_flag), 1);
  // What the driver and the step driver then record.
  record[velquor::fact::values] = 0x1000;
  record[velquor::fact::mark] = 0x1000;
  record[velquor::fact::width] = 1;
  velquor::offset(ctl, velquor::wo::work_r0_allocated) = 1;
  velquor::comi(ctl, ci::refactor_flag) = 0;

  struct Case {
    const char* what;
    i32 single;
    i64 width;
    i64 allocated;
    i64 expect;
  };
  const i64 half = (entries + 4) / 2;
  const std::vector<Case> cases = {
      {"same storage kept", 0, 1, entries, 0},
      {"single precision fits the double storage", 1, 1, entries, 0},
      {"storage sized for single precision, now double", 0, 1, half, -entries},
      {"storage sized for the other arithmetic", 0, 2, entries, -entries},
  };
  for (const auto& c : cases) {
    velquor::comi(ctl, ci::single_precision) = c.single;
    record[velquor::fact::width] = c.width;
    record[velquor::fact_use::allocated_length] = c.allocated;
    phase = 22;
    velquor::fact_cgs_alloc_fc(0, phase, 1, factor, cgs, work, ctl, record);
    EXPECT_EQ(factor, c.expect) << c.what;
    if (c.expect != 0) EXPECT_EQ(record[velquor::fact_use::allocated_length], entries) << c.what;
  }
  record[velquor::fact::width] = 1;
  // A lost allocation (values 0) is allocated anew and refactorized.
  record[velquor::fact::values] = 0;
  phase = 33;
  velquor::fact_cgs_alloc_fc(0, phase, 1, factor, cgs, work, ctl, record);
  EXPECT_EQ(factor, entries);
  EXPECT_EQ(phase, 23);

  // CG/CGS vectors only for a solve phase with K != 0.
  velquor::comi(ctl, ci::cgs_selector) = 2;
  record[velquor::fact::values] = 0x1000;
  phase = 23;
  velquor::fact_cgs_alloc_fc(0, phase, 3, factor, cgs, work, ctl, record);
  const i64 n = 25;
  EXPECT_EQ(cgs, 3 * (6 * n + 9) + 2 * 3 * 1);
  EXPECT_EQ(velquor::comi(ctl, ci::cgs_work_length), cgs);
  // The refactor flag raised by a failed CG/CGS solve is not cleared here.
  velquor::comi(ctl, ci::refactor_flag) = 1;
  phase = 33;
  velquor::fact_cgs_alloc_fc(0, phase, 1, factor, cgs, work, ctl, record);
  EXPECT_EQ(velquor::comi(ctl, ci::refactor_flag), 1);
}

TEST(AnalysisFactorSizing, SkippedFactorizationMarksTheFactorStale) {
  Pipeline p(laplacian_2d(4), 2, Options{});
  ASSERT_EQ(p.run(), 0);
  ControlBlock& ctl = p.ctl;
  std::vector<double> values(1000, 0.0);
  std::int64_t record[6] = {reinterpret_cast<std::int64_t>(values.data()),
                            reinterpret_cast<std::int64_t>(values.data()), 0, 0, 1,
                            velquor::fact_use::factor_valid};
  auto step4 = [&](i32 phase) {
    velquor::StepArgs a = p.args(4, phase);
    a.fact_record = record;
    a.factor_values = values.data();
    return velquor::do_all_velquor_fc(a);
  };
  // CG kept the old factor (a budget above 4 after a successful CG solve).
  velquor::comi(ctl, ci::cgs_selector) = 2;
  velquor::comi(ctl, ci::cgs_budget) = 20;
  velquor::comi(ctl, ci::refactor_flag) = 0;
  EXPECT_EQ(step4(22), 0);
  EXPECT_EQ(record[velquor::fact_use::state], velquor::fact_use::factor_kept);
  // A plain solve of the new values refactorizes instead of using it (the
  // kernels are not linked in yet, so the factorization reports so).
  velquor::comi(ctl, ci::cgs_selector) = 0;
  EXPECT_EQ(step4(33), velquor::step_code::numeric_unavailable);
  EXPECT_EQ(record[velquor::fact_use::state], velquor::fact_use::factor_none);
  EXPECT_EQ(velquor::comi(ctl, ci::cgs_budget), 4);  // set by every factorization
  // Every numerical phase that would factorize or solve fails, never succeeds.
  for (i32 phase : {12, 13, 22, 23, 33}) {
    velquor::comi(ctl, ci::refactor_flag) = 1;
    EXPECT_NE(step4(phase), 0) << phase;
  }
  // Phase 11 leaves the L and U starts recorded.
  EXPECT_EQ(velquor::position(ctl, Arr::lnz), 1);
  EXPECT_EQ(velquor::position(ctl, Arr::unz), velquor::get_j8(ctl, ci::count_l) + 1);
}

TEST(AnalysisFactorSizing, OperationCountOfADenseSupernode) {
  // One dense supernode of width w: w^3/3 - w^2/4 + 5w/12 (integer parts
  // for the last two terms); the LU types count twice the work, complex
  // types four times, and a Schur block drops out.
  const i32 w = 7;
  std::vector<i64> xlindx{1, w + 1};
  std::vector<i32> lindx(w), snode(w, 1), xsuper{1, w + 1};
  for (i32 k = 0; k < w; ++k) lindx[k] = k + 1;
  velquor::FlopsInput in;
  in.nsuper = 1;
  in.n = w;
  in.xlindx = xlindx.data();
  in.lindx = lindx.data();
  in.snode = snode.data();
  in.xsuper = xsuper.data();
  const double sym = (343.0 / 3.0 - 49 / 4 + 35 / 12) / 1e9;
  EXPECT_DOUBLE_EQ(velquor::flops(in).operations, sym);
  in.matrix_type = 4;
  EXPECT_DOUBLE_EQ(velquor::flops(in).operations, 4 * sym);
  in.matrix_type = 11;
  in.symmetric_storage = false;
  EXPECT_DOUBLE_EQ(velquor::flops(in).operations, (2.0 * 343 / 3.0 - 49 / 2 + 35 / 6) / 1e9);
  in.schur = 2;
  EXPECT_DOUBLE_EQ(velquor::flops(in).operations, 0.0);
}

// The operation count and update sizes by a simulation of the left-looking
// order: every supernode j receives the updates of the supernodes linked to
// it, each then linked to the supernode of its next row below j.
velquor::FlopsResult left_looking_count(const Structure& s, bool unsym, i32 schur) {
  velquor::FlopsResult r;
  const i32 ns = s.nsuper;
  auto xl = [&](i32 k) { return s.xlindx[k - 1]; };
  auto li = [&](i64 pos) { return s.lindx[pos - 1]; };
  auto xs = [&](i32 k) { return static_cast<i64>(s.xsuper[k - 1]); };
  const i64 last_factored = s.n - schur;
  std::vector<i32> link(ns + 1, 0), relind(s.n + 1, 0);
  std::vector<i64> length(ns + 1, 0);
  double count = 0.0;
  for (i32 j = 1; j <= ns; ++j) {
    const i64 w = xs(j + 1) - xs(j);
    const i64 h = xl(j + 1) - xl(j);
    for (i64 pos = xl(j); pos < xl(j + 1); ++pos) relind[li(pos)] = static_cast<i32>(xl(j + 1) - 1 - pos);
    for (i32 k = link[j]; k > 0;) {
      const i32 next_k = link[k];
      const i64 g = xs(k + 1) - xs(k);
      const i64 l = length[k];
      const i64 first = xl(k + 1) - l;
      i64 nrows = 0;
      while (nrows < l && li(first + nrows) <= xs(j + 1) - 1) ++nrows;
      if (xs(k + 1) - 1 <= last_factored) {
        count += 2.0 * l * nrows * g + (unsym ? 2.0 * (l - nrows) * nrows * g : 0.0);
        const i64 block = g == 1 ? l : g * nrows;
        const bool contiguous = relind[li(first)] - relind[li(first + l - 1)] == l - 1;
        r.largest_block = std::max(r.largest_block, block);
        r.temp_size = std::max(r.temp_size, block + (contiguous ? 0 : l * nrows));
      }
      length[k] = l - nrows;
      if (l > nrows) {
        const i32 t = s.snode[li(first + nrows) - 1];
        link[k] = link[t];
        link[t] = k;
      }
      k = next_k;
    }
    if (xs(j + 1) - 1 <= last_factored) {
      const double wd = static_cast<double>(w);
      count += unsym ? 2.0 * wd * wd * wd / 3.0 - static_cast<double>(w * w / 2) + static_cast<double>(5 * w / 6)
                     : wd * wd * wd / 3.0 - static_cast<double>(w * w / 4) + static_cast<double>(5 * w / 12);
      if (w < h) {
        count += (unsym ? 2.0 : 1.0) * static_cast<double>(h - w) * wd * wd;
        r.temp_size = std::max(r.temp_size, (h - w) * w);
      }
    }
    length[j] = h - w;
    if (h > w) {
      const i32 t = s.snode[li(xl(j) + w) - 1];
      link[j] = link[t];
      link[t] = j;
    }
  }
  r.operations = count / 1e9;
  return r;
}

TEST(AnalysisFactorSizing, OperationCountAndUpdateSizesMatchALeftLookingSimulation) {
  // Supernodes of several widths and row lists with gaps (nested dissection
  // and minimum degree on grids), symmetric and LU counts, with and without
  // a Schur block: the per-supernode count agrees with the simulation, and
  // every team gives the same bits.
  struct Case {
    const char* what;
    i32 k, ordering, panel, schur;
    bool unsym;
  };
  const Case cases[] = {{"nested dissection", 23, 2, 16, 0, false},
                        {"minimum degree", 20, 0, 80, 0, false},
                        {"panel of one", 12, 2, 1, 0, false},
                        {"LU count", 17, 2, 8, 0, true},
                        {"Schur block", 19, 0, 80, 30, false}};
  for (const Case& c : cases) {
    Options o;
    o.ordering = c.ordering;
    o.panel = c.panel;
    o.schur = c.schur;
    Pipeline p(laplacian_2d(c.k), 2, o);
    ASSERT_EQ(p.run(), 0) << c.what;
    const Structure s = structure_of(p);
    velquor::FlopsInput in;
    in.nsuper = s.nsuper;
    in.n = s.n;
    in.xlindx = s.xlindx.data();
    in.lindx = s.lindx.data();
    in.snode = s.snode.data();
    in.xsuper = s.xsuper.data();
    in.symmetric_storage = !c.unsym;
    in.matrix_type = c.unsym ? 11 : 2;
    in.schur = c.schur;
    const velquor::FlopsResult want = left_looking_count(s, c.unsym, c.schur);
    const velquor::FlopsResult one = velquor::flops(in);
    EXPECT_GT(want.temp_size, 0) << c.what;
    EXPECT_NEAR(one.operations, want.operations, 1e-13 * want.operations) << c.what;
    EXPECT_EQ(one.largest_block, want.largest_block) << c.what;
    EXPECT_EQ(one.temp_size, want.temp_size) << c.what;
    in.team_rows = 0;  // a team however short the lists
    for (i32 threads : {2, 5}) {
      in.threads = threads;
      const velquor::ThreadScope scope(threads);  // a stage sharing on this many
      const velquor::FlopsResult many = velquor::flops(in);
      EXPECT_EQ(many.operations, one.operations) << c.what << " " << threads;
      EXPECT_EQ(many.largest_block, one.largest_block) << c.what << " " << threads;
      EXPECT_EQ(many.temp_size, one.temp_size) << c.what << " " << threads;
    }
  }
}

TEST(AnalysisFactorSizing, OperationCountAgreesWithADenseLeftLookingCount) {
  // For a path ordered naturally (one supernode per column with panel 1)
  // each column j receives one rank-1 update of its 2x1 block.
  Options o;
  o.panel = 1;
  o.user_perm = 1;
  std::vector<std::vector<i32>> rows;
  const i32 n = 6;
  for (i32 i = 1; i <= n; ++i) rows.push_back(i < n ? std::vector<i32>{i, i + 1} : std::vector<i32>{i});
  Pipeline p(csr(n, rows), 2, o);
  for (i32 k = 1; k <= n; ++k) p.caller_perm[k - 1] = k;
  ASSERT_EQ(p.run(), 0);
  // Updates: 2 * L * N * g with L = 1, N = 1, g = 1 for each of the n-1
  // updates; each column's own factorization w = 1 counts 1/3 (0 + 0 for the
  // integer terms) and its off-diagonal block (h - w) w^2 = 1.
  const double count = (n - 1) * 2.0 + n * (1.0 / 3.0) + (n - 1) * 1.0;
  EXPECT_NEAR(velquor::comr(p.ctl, velquor::cr::operation_count), count / 1e9, 1e-20);
  EXPECT_EQ(p.iparam[ip::gflop_count], 0);
  EXPECT_EQ(p.iparam[ip::factor_entries], 2 * n - 1 + 1);  // L entries plus the U count 1
}

}  // namespace
