// The parallel update tables against a brute-force construction from the
// row lists of the supernodes: the dynamic tables, the separator lists of
// the subtree schedule and of the partitioned mode with their counts, the
// limits of the arrays, and what a phase-11 analysis with several threads
// keeps in UP_UPLEN.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "analysis/update_tables.hpp"
#include "common/memory.hpp"
#include "interface/analysis_steps.hpp"
#include "interface/handle.hpp"
#include "solver_fixture.hpp"
#include "../support/iparam_index.hpp"

extern "C" velquor::i32 reorder3_velquor_(
    const velquor::i32*, const void*, const velquor::i32*, const velquor::i64*, const velquor::i32*,
    const velquor::i64*, const void*, const void*, const void*, const velquor::i32*, const velquor::i32*,
    const velquor::i32*, const void*, velquor::i32*, velquor::i32*, velquor::i32*, velquor::i32*,
    velquor::i32*, velquor::i32*, const velquor::i32*, const velquor::i32*, const void*, velquor::i32*,
    const velquor::i32*, const velquor::i32*, const velquor::i32*, const velquor::i32*, velquor::i32*,
    velquor::i32*);

namespace {

using velquor::Arr;
using velquor::ControlBlock;
using velquor::i32;
using velquor::i64;
using velquor::ScheduleChoice;
using velquor::UpdateCounts;
using velquor::UpdateSchedule;
namespace ci = velquor::ci;

// ---------------------------------------------------------------- structures

// A supernodal structure: the row list of every supernode (its own columns
// first) and the part table in supernodes; the flat arrays the tables are
// built from are derived from them.
struct Structure {
  i32 n = 0;
  i32 nsuper = 0;
  std::vector<std::vector<i32>> rows;  // rows[K-1]
  std::vector<i32> xsuper, snode, lindx, nmod, xpart;
  std::vector<i64> xlindx, xlnz;

  void flatten() {
    nsuper = static_cast<i32>(rows.size());
    snode.assign(n, 0);
    for (i32 K = 1; K <= nsuper; ++K)
      for (i32 j = xsuper[K - 1]; j < xsuper[K]; ++j) snode[j - 1] = K;
    xlindx = {1};
    lindx.clear();
    for (const auto& r : rows) {
      lindx.insert(lindx.end(), r.begin(), r.end());
      xlindx.push_back(static_cast<i64>(lindx.size()) + 1);
    }
    xlnz = {1};
    for (i32 j = 1; j <= n; ++j)
      xlnz.push_back(xlnz.back() + static_cast<i64>(rows[snode[j - 1] - 1].size()));
  }
  velquor::UpdateStructure view() const {
    velquor::UpdateStructure s;
    s.nsuper = nsuper;
    s.xlindx = xlindx.data();
    s.lindx = lindx.data();
    s.xsuper = xsuper.data();
    s.snode = snode.data();
    s.nmod = nmod.data();
    s.xlnz = xlnz.data();
    s.xpart = xpart.data();
    s.xpart_len = static_cast<i64>(xpart.size());
    return s;
  }
};

// Vertices in groups, in elimination order; edges only between groups that
// may touch (a domain with itself and its separators, a separator with the
// separators above it).  Every group is a path, plus random edges.
struct Groups {
  std::vector<i32> sizes;
  std::vector<std::vector<int>> may_touch;  // may_touch[g] lists the groups above g that g links to
};

// The elimination structure of the groups' graph in natural order, cut
// into fundamental supernodes of at most max_width columns that never cross
// a group, with the groups as the part table.
Structure eliminate(const Groups& g, double density, unsigned seed, i32 max_width) {
  std::mt19937 gen(seed);
  std::bernoulli_distribution keep(density);
  Structure s;
  std::vector<i32> first{1};
  for (i32 sz : g.sizes) first.push_back(first.back() + sz);
  s.n = first.back() - 1;
  const i32 n = s.n;
  std::vector<std::set<i32>> col(n + 1);
  for (i32 k = 1; k <= n; ++k) col[k].insert(k);
  for (size_t a = 0; a < g.sizes.size(); ++a) {
    for (i32 i = first[a]; i < first[a + 1]; ++i) {
      if (i + 1 < first[a + 1]) col[i].insert(i + 1);  // the group's path
      for (i32 j = i + 2; j < first[a + 1]; ++j)
        if (keep(gen)) col[i].insert(j);
      for (int b : g.may_touch[a])
        for (i32 j = first[b]; j < first[b + 1]; ++j)
          if (keep(gen)) col[i].insert(j);
    }
  }
  for (i32 k = 1; k <= n; ++k) {  // fill: column k's rows go to its parent
    auto it = col[k].upper_bound(k);
    if (it == col[k].end()) continue;
    const i32 parent = *it;
    for (; it != col[k].end(); ++it) col[parent].insert(*it);
  }
  std::set<i32> cuts(first.begin(), first.end());
  s.xsuper = {1};
  i32 width = 1;
  for (i32 k = 2; k <= n; ++k) {
    std::set<i32> below(col[k - 1]);
    below.erase(k - 1);
    const bool joins = below == col[k] && width < max_width && cuts.count(k) == 0;
    if (joins) {
      ++width;
    } else {
      s.xsuper.push_back(k);
      width = 1;
    }
  }
  s.xsuper.push_back(n + 1);
  for (size_t K = 0; K + 1 < s.xsuper.size(); ++K)
    s.rows.emplace_back(col[s.xsuper[K]].begin(), col[s.xsuper[K]].end());
  s.flatten();
  for (size_t a = 0; a < g.sizes.size(); ++a) {
    const i32 f = first[a], l = first[a + 1] - 1;
    const i32 sf = f <= n ? s.snode[f - 1] : s.nsuper + 1;
    s.xpart.push_back(sf);
    s.xpart.push_back(f <= l ? s.snode[l - 1] : sf - 1);
  }
  return s;
}

// One group: a random pattern and nothing else.
Groups single(i32 n) { return Groups{{n}, {{}}}; }

// P domains (sizes given, 0 allowed), then one separator.
Groups subtree_groups(const std::vector<i32>& domains, i32 sep) {
  Groups g;
  const int P = static_cast<int>(domains.size());
  g.sizes = domains;
  g.sizes.push_back(sep);
  for (int p = 0; p < P; ++p) g.may_touch.push_back({P});
  g.may_touch.push_back({});
  return g;
}

// N nodes of T domains and a node separator each, then the top separator.
Groups node_groups(i32 N, const std::vector<i32>& domains, i32 node_sep, i32 top_sep) {
  Groups g;
  const int T = static_cast<int>(domains.size());
  const int top = N * (T + 1);
  for (int d = 0; d < N; ++d) {
    const int sep = d * (T + 1) + T;
    for (int p = 0; p < T; ++p) {
      g.sizes.push_back(domains[p]);
      g.may_touch.push_back({sep, top});
    }
    g.sizes.push_back(node_sep);
    g.may_touch.push_back({top});
  }
  g.sizes.push_back(top_sep);
  g.may_touch.push_back({});
  return g;
}

// ---------------------------------------------------------------- brute force

// Source J updates target T when some row of J lies in T's columns; the
// offset counts J's rows from the first of them to the end of J's list.
struct Update {
  i32 source, target;
  i32 offset;
};

std::vector<Update> updates_of(const Structure& s) {
  std::vector<Update> u;
  for (i32 J = 1; J <= s.nsuper; ++J) {
    const auto& r = s.rows[J - 1];
    for (i32 T = J + 1; T <= s.nsuper; ++T) {
      const auto at = std::lower_bound(r.begin(), r.end(), s.xsuper[T - 1]);
      if (at != r.end() && *at < s.xsuper[T]) u.push_back({J, T, static_cast<i32>(r.end() - at)});
    }
  }
  return u;
}

void set_nmod(Structure& s) {
  s.nmod.assign(s.nsuper, 0);
  for (const Update& u : updates_of(s)) s.nmod[u.target - 1] += 1;
}

// Expected tables as plain vectors: list pointers, entries, offsets.
struct Lists {
  std::vector<i32> pointers, entries, offsets;
};
Lists lists_from(const std::vector<std::vector<Update>>& per_list, bool first_column, const Structure& s) {
  Lists l{{1}, {}, {}};
  for (const auto& list : per_list) {
    for (const Update& u : list) {
      l.entries.push_back(first_column ? s.xsuper[u.target - 1] : u.source);
      l.offsets.push_back(u.offset);
    }
    l.pointers.push_back(static_cast<i32>(l.entries.size()) + 1);
  }
  return l;
}

Lists expected_dynamic(const Structure& s) {
  std::vector<std::vector<Update>> by_source(s.nsuper);
  for (const Update& u : updates_of(s)) by_source[u.source - 1].push_back(u);  // targets ascending
  return lists_from(by_source, true, s);
}

// The pair of the part table holding supernode J (1-based), or 0.
int pair_of(const Structure& s, i32 J, int pairs) {
  for (int k = 1; k <= pairs; ++k)
    if (s.xpart[2 * k - 2] <= J && J <= s.xpart[2 * k - 1]) return k;
  return 0;
}

Lists expected_subtree(const Structure& s, int P, i64& listed) {
  const i32 fsep = s.xpart[2 * P - 1] + 1;
  const i32 nsep = s.nsuper - fsep + 1;
  std::vector<std::vector<Update>> lists(static_cast<size_t>(nsep) * (P + 1));
  listed = 0;
  for (const Update& u : updates_of(s)) {  // sources ascending
    if (u.target < fsep) continue;
    const int p = pair_of(s, u.source, P + 1);
    EXPECT_GE(p, 1) << "source " << u.source;
    if (p < 1) continue;
    ++listed;
    lists[static_cast<size_t>(u.target - fsep) * (P + 1) + p - 1].push_back(u);
  }
  return lists_from(lists, false, s);
}

Lists expected_partitioned(const Structure& s, int N, int T, i32& s_top, i32& s_max, i64& listed) {
  const int B = T + 1;
  const int top = N * B + 1;
  auto size_of = [&](int k) { return s.xpart[2 * k - 1] - s.xpart[2 * k - 2] + 1; };
  const i32 fsep_top = s.xpart[2 * top - 2];
  s_top = size_of(top);
  s_max = s_top;
  for (int d = 1; d <= N; ++d) s_max = std::max(s_max, size_of(d * B));
  std::vector<std::vector<Update>> lists(static_cast<size_t>(2 * N * B + 1) * s_max);
  listed = 0;
  for (const Update& u : updates_of(s)) {
    const int k = pair_of(s, u.source, top);
    EXPECT_GE(k, 1) << "source " << u.source;
    if (k < 1) continue;
    const int d = (k - 1) / B + 1;
    const int p = (k - 1) % B + 1;
    const i32 fsep_d = k < top ? s.xpart[2 * d * B - 2] : 0;
    const bool into_node_sep = k < top && u.target >= fsep_d && u.target <= s.xpart[2 * d * B - 1];
    const bool into_top = u.target >= fsep_top;
    size_t at;
    if (k == top) {
      at = static_cast<size_t>(2 * N * B) * s_max + (u.target - fsep_top);
    } else if (into_node_sep) {
      at = static_cast<size_t>(d - 1) * s_max * B + (u.target - fsep_d) * B + p - 1;
    } else if (into_top) {
      at = static_cast<size_t>(N) * s_max * B + static_cast<size_t>(d - 1) * s_max * B +
           (u.target - fsep_top) * B + p - 1;
    } else {
      continue;  // an update inside the source's own part
    }
    ++listed;
    lists[at].push_back(u);
  }
  return lists_from(lists, false, s);
}

// ---------------------------------------------------------------- building

constexpr i32 guard = -424242;

// The tables built into arrays of the given capacities, each followed by
// guard words that must survive.
struct Built {
  i32 error = 0;
  UpdateCounts counts;
  std::vector<i32> slotbeg, pointers, targ, targoff;
  bool guards_intact = true;
};

Built build(const Structure& s, const ScheduleChoice& c, i64 capacity, i64 pointer_capacity) {
  constexpr i64 pad = 8;
  std::vector<i32> slotbeg(s.nsuper + 1 + pad, guard), ptr(pointer_capacity + pad, guard),
      targ(capacity + pad, guard), targoff(capacity + pad, guard);
  velquor::UpdateTables t;
  t.slotbeg = slotbeg.data();
  t.pointers = ptr.data();
  t.pointer_capacity = pointer_capacity;
  t.targ = targ.data();
  t.targoff = targoff.data();
  t.capacity = capacity;
  Built b;
  b.error = velquor::reorder3(s.view(), c, t, b.counts);
  auto intact = [&](const std::vector<i32>& v, i64 used) {
    return std::all_of(v.begin() + used, v.end(), [](i32 x) { return x == guard; });
  };
  b.guards_intact = intact(slotbeg, s.nsuper + 1) && intact(ptr, pointer_capacity) &&
                    intact(targ, capacity) && intact(targoff, capacity);
  if (b.error == 0) {
    const i64 entries = b.counts.entry_count;
    b.slotbeg.assign(slotbeg.begin(), slotbeg.begin() + s.nsuper + 1);
    b.pointers.assign(ptr.begin(), ptr.begin() + b.counts.pointer_count);
    b.targ.assign(targ.begin(), targ.begin() + entries);
    b.targoff.assign(targoff.begin(), targoff.begin() + entries);
  }
  return b;
}

ScheduleChoice choice(i32 parts, i32 schedule, i32 threads = 1, i32 nodes = 1, i32 partitioned = 0) {
  return ScheduleChoice{parts, schedule, threads, nodes, partitioned};
}

i64 roomy(const Structure& s) { return static_cast<i64>(s.lindx.size()) + 1; }

std::vector<i32> expected_slotbeg(const Structure& s) {
  std::vector<i32> b{1};
  for (i32 J = 1; J <= s.nsuper; ++J) b.push_back(b.back() + (J >= 2 ? s.nmod[J - 1] : 0));
  return b;
}

void expect_dynamic(const Structure& s, const Built& b, const std::string& what) {
  ASSERT_EQ(b.error, 0) << what;
  const Lists e = expected_dynamic(s);
  const std::vector<i32> slotbeg = expected_slotbeg(s);
  EXPECT_EQ(b.counts.schedule, UpdateSchedule::dynamic) << what;
  EXPECT_EQ(b.slotbeg, slotbeg) << what;
  EXPECT_EQ(b.pointers, e.pointers) << what;
  // The entry count names the free position behind the last entry.
  std::vector<i32> targ = e.entries, targoff = e.offsets;
  targ.push_back(0);
  targoff.push_back(0);
  EXPECT_EQ(b.targ, targ) << what;
  EXPECT_EQ(b.targoff, targoff) << what;
  EXPECT_EQ(b.counts.entry_count, static_cast<i64>(e.entries.size()) + 1) << what;
  // Every ready slot is filled once: one slot per (source, target) pair.
  EXPECT_EQ(b.counts.slot_count, slotbeg.back()) << what;
  EXPECT_EQ(slotbeg.back() - 1, static_cast<i32>(updates_of(s).size())) << what;
  EXPECT_EQ(b.counts.separator_count, 1) << what;
  EXPECT_EQ(b.counts.largest_part, -1) << what;
  EXPECT_FALSE(b.counts.has_top_separator_entries) << what;
  EXPECT_TRUE(b.guards_intact) << what;
}

// ---------------------------------------------------------------- the tables

TEST(UpdateTables, WorkedExampleOfTheHeader) {
  // The arrow matrix with its hub last: supernodes {1} {2} {3} {4,5}.
  Structure s;
  s.n = 5;
  s.xsuper = {1, 2, 3, 4, 6};
  s.rows = {{1, 5}, {2, 5}, {3, 5}, {4, 5}};
  s.flatten();
  set_nmod(s);
  s.xpart = {1, 3, 4, 4};
  ASSERT_EQ(s.nmod, (std::vector<i32>{0, 0, 0, 3}));
  const Built b = build(s, choice(1, 1), roomy(s), s.nsuper + 1);
  ASSERT_EQ(b.error, 0);
  EXPECT_EQ(b.slotbeg, (std::vector<i32>{1, 1, 1, 1, 4}));
  EXPECT_EQ(b.pointers, (std::vector<i32>{1, 2, 3, 4, 4}));
  EXPECT_EQ(b.targ, (std::vector<i32>{4, 4, 4, 0}));
  EXPECT_EQ(b.targoff, (std::vector<i32>{1, 1, 1, 0}));
  EXPECT_EQ(b.counts.slot_count, 4);
  expect_dynamic(s, b, "arrow");
}

TEST(UpdateTables, DynamicTablesMatchTheBruteForce) {
  struct Case {
    const char* what;
    Groups groups;
    double density;
    i32 max_width;
    ScheduleChoice c;
  };
  const std::vector<Case> cases = {
      {"random, single columns", single(23), 0.15, 1, choice(1, 0)},
      {"random, wide supernodes", single(31), 0.2, 80, choice(1, 1)},
      {"random, width 3", single(40), 0.1, 3, choice(1, 1)},
      {"chain", single(12), 0.0, 1, choice(1, 1)},
      {"chain in supernodes of 4", single(14), 0.0, 4, choice(1, 1)},
      // Parts, but the iparam(24) copy is 0: the dynamic tables.
      {"parts, schedule 0", subtree_groups({7, 5, 6}, 5), 0.3, 80, choice(3, 0)},
      // Parts and the subtree schedule asked for, but one part only.
      {"one part, schedule 1", subtree_groups({9}, 4), 0.3, 2, choice(1, 1)},
      // Enough supernodes for the threaded count and fill.
      {"chain on 4 threads", single(4500), 0.0, 1, choice(1, 0, 4)},
  };
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      Structure s = eliminate(c.groups, c.density, seed * 977u, c.max_width);
      set_nmod(s);
      // Exactly the room the entries need (and the free position).
      const i64 needed = static_cast<i64>(updates_of(s).size()) + 1;
      expect_dynamic(s, build(s, c.c, needed, s.nsuper + 1),
                     std::string(c.what) + " seed " + std::to_string(seed));
      // One entry short: refused, nothing written past the arrays.
      const Built short_room = build(s, c.c, needed - 1, s.nsuper + 1);
      EXPECT_EQ(short_room.error, velquor::step_code::symbolic_failed) << c.what;
      EXPECT_TRUE(short_room.guards_intact) << c.what;
    }
  }
}

TEST(UpdateTables, SubtreeListsHoldEveryUpdateOfASeparatorOnce) {
  struct Case {
    const char* what;
    std::vector<i32> domains;
    i32 sep;
    double density;
    i32 max_width;
  };
  const std::vector<Case> cases = {
      {"two parts", {8, 9}, 4, 0.25, 80},
      {"three parts, narrow supernodes", {6, 7, 5}, 6, 0.3, 2},
      {"four parts, one of them empty", {5, 0, 6, 4}, 5, 0.35, 80},
      {"an empty last part", {6, 5, 0}, 4, 0.3, 3},
      {"sparse links: separators no part updates", {7, 6}, 8, 0.08, 1},
  };
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      const std::string what = std::string(c.what) + " seed " + std::to_string(seed);
      Structure s = eliminate(subtree_groups(c.domains, c.sep), c.density, seed * 131u, c.max_width);
      set_nmod(s);
      const int P = static_cast<int>(c.domains.size());
      const i32 fsep = s.xpart[2 * P - 1] + 1;
      const i32 nsep = s.nsuper - fsep + 1;
      i64 listed = 0;
      const Lists e = expected_subtree(s, P, listed);
      const Built b = build(s, choice(P, 1, 2), roomy(s), static_cast<i64>(nsep) * (P + 1) + 1);
      ASSERT_EQ(b.error, 0) << what;
      EXPECT_EQ(b.counts.schedule, UpdateSchedule::subtree) << what;
      EXPECT_EQ(b.pointers, e.pointers) << what;
      EXPECT_EQ(b.targ, e.entries) << what;
      EXPECT_EQ(b.targoff, e.offsets) << what;
      // Every update of a separator supernode is listed, and only once.
      EXPECT_EQ(b.counts.entry_count, listed) << what;
      for (size_t i = 0; i + 1 < b.pointers.size(); ++i)
        for (i32 q = b.pointers[i]; q + 1 < b.pointers[i + 1]; ++q)
          EXPECT_LT(b.targ[q - 1], b.targ[q]) << what << ": sources ascend in list " << i + 1;
      EXPECT_EQ(b.counts.separator_count, nsep) << what;
      EXPECT_EQ(b.counts.largest_part, -1) << what;
      EXPECT_EQ(b.counts.slot_count, 1) << what;
      EXPECT_FALSE(b.counts.has_top_separator_entries) << what;
      EXPECT_TRUE(b.guards_intact) << what;
    }
  }
}

TEST(UpdateTables, PartitionedListsFollowTheThreeFamilies) {
  struct Case {
    const char* what;
    i32 nodes;
    std::vector<i32> domains;  // per node
    i32 node_sep, top_sep;
    i32 partitioned_mode;
    i32 max_width;
  };
  const std::vector<Case> cases = {
      {"two nodes of two parts", 2, {5, 6}, 3, 4, 2, 80},
      {"two nodes of three parts, narrow", 2, {4, 3, 5}, 4, 3, 2, 2},
      {"three nodes of two parts, word 86 = 1", 3, {4, 4}, 2, 5, 1, 80},
      {"empty node separators", 2, {5, 4}, 0, 4, 2, 3},
  };
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      const std::string what = std::string(c.what) + " seed " + std::to_string(seed);
      Structure s = eliminate(node_groups(c.nodes, c.domains, c.node_sep, c.top_sep), 0.3, seed * 71u,
                              c.max_width);
      set_nmod(s);
      const int T = static_cast<int>(c.domains.size());
      const int N = c.nodes;
      i32 s_top = 0, s_max = 0;
      i64 listed = 0;
      const Lists e = expected_partitioned(s, N, T, s_top, s_max, listed);
      const i64 pointers = static_cast<i64>(2 * N * (T + 1) + 1) * s_max + 1;
      const Built b = build(s, choice(N * T, 1, T, N, c.partitioned_mode), roomy(s), pointers);
      ASSERT_EQ(b.error, 0) << what;
      EXPECT_EQ(b.counts.schedule, UpdateSchedule::partitioned) << what;
      EXPECT_EQ(b.pointers, e.pointers) << what;
      EXPECT_EQ(b.targ, e.entries) << what;
      EXPECT_EQ(b.targoff, e.offsets) << what;
      EXPECT_EQ(b.counts.entry_count, listed) << what;
      EXPECT_EQ(b.counts.separator_count, s_top) << what;
      EXPECT_EQ(b.counts.largest_part, s_max) << what;
      EXPECT_EQ(b.counts.slot_count, 1) << what;
      const int top = N * (T + 1) + 1;
      const i32 fsep_top = s.xpart[2 * top - 2];
      EXPECT_EQ(b.counts.has_top_separator_entries, c.partitioned_mode == 2) << what;
      if (c.partitioned_mode == 2) {
        EXPECT_EQ(b.counts.top_separator_entries, s.xlnz[s.n] - s.xlnz[s.xsuper[fsep_top - 1] - 1]) << what;
      }
      EXPECT_TRUE(b.guards_intact) << what;
    }
  }
}

TEST(UpdateTables, ArraysTooSmallOrPartsOutOfOrderAreRefusedWithoutWritingPastThem) {
  Structure s = eliminate(subtree_groups({7, 8}, 5), 0.3, 5u, 80);
  set_nmod(s);
  const i64 pairs = static_cast<i64>(updates_of(s).size());
  const i64 listed_ptr = static_cast<i64>(s.nsuper - s.xpart[3]) * 3 + 1;
  struct Case {
    const char* what;
    ScheduleChoice c;
    i64 capacity, pointer_capacity;
    std::vector<i32> xpart;  // empty: the structure's own
    i32 error;
  };
  const i32 failed = velquor::step_code::symbolic_failed;
  const std::vector<Case> cases = {
      {"dynamic, room for every entry but the free one", choice(1, 1), pairs, s.nsuper + 1, {}, failed},
      {"dynamic, pointers one short", choice(1, 1), pairs + 1, s.nsuper, {}, failed},
      {"subtree, entries one short", choice(2, 1), 0, listed_ptr, {}, failed},
      {"subtree, pointers one short", choice(2, 1), pairs, listed_ptr - 1, {}, failed},
      {"separator pair short of nsuper", choice(2, 1), pairs, listed_ptr,
       {s.xpart[0], s.xpart[1], s.xpart[2], s.xpart[3], s.xpart[4], s.nsuper - 1}, failed},
      {"parts overlapping", choice(2, 1), pairs, listed_ptr,
       {s.xpart[0], s.xpart[1], s.xpart[1], s.xpart[3], s.xpart[4], s.xpart[5]}, failed},
  };
  i64 listed = 0;
  expected_subtree(s, 2, listed);
  ASSERT_GT(listed, 0);
  for (Case c : cases) {
    Structure t = s;
    if (!c.xpart.empty()) t.xpart = c.xpart;
    // "entries one short" of the separator lists.
    if (c.capacity == 0) c.capacity = listed - 1;
    const Built b = build(t, c.c, c.capacity, c.pointer_capacity);
    EXPECT_EQ(b.error, c.error) << c.what;
    EXPECT_TRUE(b.guards_intact) << c.what;
  }
  // The same arrays with exactly the room they need succeed.
  EXPECT_EQ(build(s, choice(1, 1), pairs + 1, s.nsuper + 1).error, 0);
  EXPECT_EQ(build(s, choice(2, 1), listed, listed_ptr).error, 0);
}

TEST(UpdateTables, TopSeparatorCountBeyondFourBytesIsAnOverflow) {
  // The exported form, as the partitioned analysis calls it: word 59 is the
  // lnz entries of the top separator; past 2^31 - 1 the call reports -182
  // and leaves the words as they were.
  Structure s = eliminate(node_groups(2, {4, 5}, 3, 4), 0.3, 9u, 80);
  set_nmod(s);
  const i32 N = 2, T = 2, P = 4, schedule = 1;
  const i32 capacity = static_cast<i32>(roomy(s));
  for (const i64 shift : {i64{0}, i64{3} << 30}) {
    Structure t = s;
    const i32 top_first_column = t.xsuper[t.xpart[2 * (N * (T + 1) + 1) - 2] - 1];
    for (i32 j = top_first_column + 1; j <= t.n + 1; ++j) t.xlnz[j - 1] += shift;
    std::vector<i32> slotbeg(t.nsuper + 1), ptr(4096), targ(capacity), targoff(capacity);
    i32 slots = -5, entries = -5, separator_count = -5, largest_part = -5, top_separator_entries = -5;
    const i32 partitioned_mode = 2;
    const i32 error = reorder3_velquor_(&t.nsuper, nullptr, &capacity, t.xlindx.data(), t.lindx.data(),
                                        t.xlnz.data(), nullptr, nullptr, nullptr, t.nmod.data(),
                                        t.snode.data(), t.xsuper.data(), nullptr, slotbeg.data(), ptr.data(),
                                        targ.data(), targoff.data(), &slots, &entries, &P, t.xpart.data(),
                                        nullptr, &separator_count, &schedule, &T, &N, &partitioned_mode, &largest_part, &top_separator_entries);
    const i64 top_entries = t.xlnz[t.n] - t.xlnz[top_first_column - 1];
    if (shift == 0) {
      ASSERT_EQ(error, 0);
      i32 s_top = 0, s_max = 0;
      i64 listed = 0;
      expected_partitioned(s, N, T, s_top, s_max, listed);
      EXPECT_EQ(top_separator_entries, top_entries);
      EXPECT_EQ(entries, listed);
      EXPECT_EQ(slots, 1);
      EXPECT_EQ(separator_count, s_top);
      EXPECT_EQ(largest_part, s_max);
    } else {
      ASSERT_GT(top_entries, INT_MAX);
      EXPECT_EQ(error, velquor::step_code::count_overflow);
      EXPECT_EQ(top_separator_entries, -5);
      EXPECT_EQ(entries, -5);
    }
  }
}

// ---------------------------------------------------------------- LOC_INT2 to UP_UPLEN

// What step 3 and the driver do with the tables, on a control block that
// holds what steps 1 and 2 leave: LOC_INT2 sized before the tables exist,
// the build, UP_UPLEN of the size the counts give, and the copy.
struct Handover {
  ControlBlock ctl{};
  std::vector<std::int64_t> loc_int2, up_uplen;
  i32 error = 0;

  // `largest`: what step 1 leaves in control word 88, the largest pair of
  // the part table in supernodes (the separators only, in partitioned mode).
  Handover(const Structure& s, const ScheduleChoice& c, i32 largest) {
    std::fill(std::begin(ctl.workspace_offsets), std::end(ctl.workspace_offsets), velquor::unallocated_mark);
    auto w = [&](int pos) -> i32& { return velquor::comi(ctl, pos); };
    w(ci::n) = s.n;
    w(ci::nsuper) = s.nsuper;
    velquor::set_j8(ctl, ci::lindx_length, static_cast<i64>(s.lindx.size()));
    w(ci::parts) = c.parts;
    w(ci::schedule) = c.schedule;
    w(ci::threads) = c.threads;
    w(ci::partition_nodes) = c.nodes;
    w(ci::partitioned) = c.partitioned;
    w(ci::largest_part) = largest;
    // Whatever LOC_INT2 held before must not matter.
    loc_int2.assign(velquor::update_work_layout(ctl).words, -1);
    error = velquor::update_tables_step(ctl, s.view(), loc_int2.data());
    if (error != 0) return;
    up_uplen.assign(velquor::up_uplen_words(ctl), 0);
    velquor::move_update_tables(ctl, loc_int2.data(), up_uplen.data());
  }
  std::vector<i32> table(Arr a, i64 count) {
    const i32* p = velquor::area_array<i32>(ctl, up_uplen.data(), a);
    return std::vector<i32>(p, p + count);
  }
  i32 cw(int pos) const { return velquor::comi(ctl, pos); }
};

TEST(UpdateTables, StepThreeTablesReachUpUplenThroughTheDriversCopy) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    // Dynamic.
    {
      Structure s = eliminate(single(37), 0.12, seed * 17u, 4);
      set_nmod(s);
      Handover h(s, choice(1, 1, 4), s.nsuper);
      ASSERT_EQ(h.error, 0);
      const Lists e = expected_dynamic(s);
      const i32 entries = h.cw(ci::update_list_length);
      EXPECT_EQ(h.cw(ci::update_schedule), static_cast<i32>(UpdateSchedule::dynamic));
      EXPECT_EQ(entries, static_cast<i32>(e.entries.size()) + 1);
      EXPECT_EQ(h.cw(ci::update_list2_length), expected_slotbeg(s).back());
      EXPECT_EQ(h.table(Arr::up_slotbeg, s.nsuper + 1), expected_slotbeg(s));
      EXPECT_EQ(h.table(Arr::up_last, s.nsuper + 1), e.pointers);
      EXPECT_EQ(h.table(Arr::up_list1, entries - 1), e.entries);
      EXPECT_EQ(h.table(Arr::up_list2, entries - 1), e.offsets);
    }
    // Subtree: 3 parts on 4 threads.
    {
      Structure s = eliminate(subtree_groups({9, 7, 8}, 6), 0.25, seed * 19u, 3);
      set_nmod(s);
      i32 largest = 0;
      for (int k = 1; k <= 4; ++k) largest = std::max(largest, s.xpart[2 * k - 1] - s.xpart[2 * k - 2] + 1);
      Handover h(s, choice(3, 1, 4), largest);
      ASSERT_EQ(h.error, 0);
      i64 listed = 0;
      const Lists e = expected_subtree(s, 3, listed);
      EXPECT_EQ(h.cw(ci::update_schedule), static_cast<i32>(UpdateSchedule::subtree));
      EXPECT_EQ(h.cw(ci::update_list_length), listed);
      EXPECT_EQ(h.cw(ci::update_list2_length), 1);
      EXPECT_EQ(h.cw(ci::largest_part), -1);
      EXPECT_EQ(velquor::update_pointer_count(h.ctl), static_cast<i64>(e.pointers.size()));
      EXPECT_EQ(h.table(Arr::up_last, static_cast<i64>(e.pointers.size())), e.pointers);
      EXPECT_EQ(h.table(Arr::up_list1, listed), e.entries);
      EXPECT_EQ(h.table(Arr::up_list2, listed), e.offsets);
      // The next call's input check rewrites the iparam(24) copy; the word
      // that names the tables (and so the pointer count) stays.
      velquor::comi(h.ctl, ci::schedule) = 0;
      EXPECT_EQ(velquor::choose_schedule(velquor::schedule_choice(h.ctl)), UpdateSchedule::dynamic);
      EXPECT_EQ(h.cw(ci::update_schedule), static_cast<i32>(UpdateSchedule::subtree));
      EXPECT_EQ(velquor::update_pointer_count(h.ctl), static_cast<i64>(e.pointers.size()));
    }
    // Partitioned: 2 nodes of 2 parts, word 86 = 2.
    {
      Structure s = eliminate(node_groups(2, {6, 5}, 4, 5), 0.3, seed * 23u, 80);
      set_nmod(s);
      i32 s_top = 0, s_max = 0;
      i64 listed = 0;
      const Lists e = expected_partitioned(s, 2, 2, s_top, s_max, listed);
      Handover h(s, choice(4, 1, 2, 2, 2), s_max);
      ASSERT_EQ(h.error, 0);
      EXPECT_EQ(h.cw(ci::update_schedule), static_cast<i32>(UpdateSchedule::partitioned));
      EXPECT_EQ(h.cw(ci::update_list_length), listed);
      EXPECT_EQ(h.cw(ci::separator_count), s_top);
      EXPECT_EQ(h.cw(ci::largest_part), s_max);
      const int top = 2 * (2 + 1) + 1;  // the pair of the top separator
      const i32 fsep_top = s.xpart[2 * top - 2];
      EXPECT_EQ(h.cw(ci::partition_temp_start), s.xlnz[s.n] - s.xlnz[s.xsuper[fsep_top - 1] - 1]);
      EXPECT_EQ(h.table(Arr::up_last, static_cast<i64>(e.pointers.size())), e.pointers);
      EXPECT_EQ(h.table(Arr::up_list1, listed), e.entries);
      EXPECT_EQ(h.table(Arr::up_list2, listed), e.offsets);
    }
  }
}

// ---------------------------------------------------------------- phase 11

using velquor::test::SolverCall;

struct Problem {
  int n;
  std::vector<int> ia, ja;
  std::vector<double> a;
};

// 2D 5-point Laplacian on a k x k grid, upper triangle or full pattern (a
// structurally unsymmetric one with `skew`).
Problem grid(int k, bool upper, bool skew = false) {
  Problem p{k * k, {1}, {}, {}};
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < k; ++x) {
      const int i = x + k * y + 1;
      if (!upper && y > 0) p.ja.push_back(i - k);
      if (!upper && !skew && x > 0) p.ja.push_back(i - 1);
      p.ja.push_back(i);
      if (x + 1 < k) p.ja.push_back(i + 1);
      if (y + 1 < k) p.ja.push_back(i + k);
      p.ia.push_back(static_cast<int>(p.ja.size()) + 1);
    }
  for (int i = 1; i <= p.n; ++i)
    for (int e = p.ia[i - 1]; e < p.ia[i]; ++e) p.a.push_back(p.ja[e - 1] == i ? 4.0 : -1.0);
  return p;
}

ControlBlock& control(SolverCall& s) { return *static_cast<ControlBlock*>(s.handle[velquor::slot::basic]); }
std::int64_t* area(SolverCall& s, int slot) { return static_cast<std::int64_t*>(s.handle[slot]); }

// The structure the analysis kept in STRUC_FI.
Structure kept_structure(SolverCall& s) {
  ControlBlock& ctl = control(s);
  std::int64_t* F = area(s, velquor::slot::struc_fi);
  Structure st;
  st.n = velquor::comi(ctl, ci::n);
  const i32 nsuper = velquor::comi(ctl, ci::nsuper);
  const i32* xsuper = velquor::area_array<i32>(ctl, F, Arr::xsuper);
  const i64* xlindx = velquor::area_array<i64>(ctl, F, Arr::xlindx);
  const i32* lindx = velquor::area_array<i32>(ctl, F, Arr::lindx);
  st.xsuper.assign(xsuper, xsuper + nsuper + 1);
  for (i32 K = 1; K <= nsuper; ++K) st.rows.emplace_back(lindx + xlindx[K - 1] - 1, lindx + xlindx[K] - 1);
  st.flatten();
  const i32* nmod = velquor::area_array<i32>(ctl, F, Arr::nmod);
  st.nmod.assign(nmod, nmod + nsuper);
  const i32 parts = std::max(velquor::comi(ctl, ci::parts), 1);
  const i32* xpart = velquor::area_array<i32>(ctl, F, Arr::xpart);
  st.xpart.assign(xpart, xpart + 2 * parts + 2);
  return st;
}

std::vector<i32> up_table(SolverCall& s, Arr a, i64 count) {
  const i32* p = velquor::area_array<i32>(control(s), area(s, velquor::slot::up_uplen), a);
  return std::vector<i32>(p, p + count);
}

TEST(UpdateTablesPhase11, SeveralThreadsKeepTheTablesInUpUplenUntilRelease) {
  // Minimum degree finds one part, and nested dissection runs with the
  // dynamic schedule (iparam(24) = 0), so every analysis builds the dynamic
  // tables, whatever iparam(24) asks for.
  struct Case {
    const char* what;
    int type;
    bool upper, skew;
    int ordering;
    int iparam24;
  };
  const std::vector<Case> cases = {
      {"type 2, nested dissection", 2, true, false, 2, 0},
      {"type 2, minimum degree, subtree asked for", 2, true, false, 0, 1},
      {"type -2, minimum degree", -2, true, false, 0, 1},
      {"type 11, nested dissection", 11, false, true, 2, 0},
      {"type 1, minimum degree", 1, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SolverCall s(c.type);
    s.iparam[ip::ordering] = c.ordering;
    s.iparam[ip::threads] = 4;
    s.iparam[ip::schedule] = c.iparam24;
    Problem p = grid(14, c.upper, c.skew);
    ASSERT_EQ(s.call(11, p.n, p.a, p.ia, p.ja), 0) << c.what;
    ControlBlock& ctl = control(s);
    ASSERT_NE(s.handle[velquor::slot::up_uplen], nullptr) << c.what;
    ASSERT_EQ(velquor::comi(ctl, ci::update_schedule), static_cast<i32>(UpdateSchedule::dynamic))
        << c.what;

    // The tables equal the brute force on the structure the analysis kept.
    const Structure st = kept_structure(s);
    Structure recount = st;
    set_nmod(recount);
    EXPECT_EQ(st.nmod, recount.nmod) << c.what;
    const i32 entries = velquor::comi(ctl, ci::update_list_length);
    const i32 slots = velquor::comi(ctl, ci::update_list2_length);
    const Lists e = expected_dynamic(st);
    const std::vector<i32> slotbeg = expected_slotbeg(st);
    EXPECT_EQ(entries, static_cast<i32>(e.entries.size()) + 1) << c.what;
    EXPECT_EQ(slots, slotbeg.back()) << c.what;
    EXPECT_EQ(up_table(s, Arr::up_slotbeg, st.nsuper + 1), slotbeg) << c.what;
    EXPECT_EQ(up_table(s, Arr::up_last, st.nsuper + 1), e.pointers) << c.what;
    EXPECT_EQ(up_table(s, Arr::up_list1, entries - 1), e.entries) << c.what;
    EXPECT_EQ(up_table(s, Arr::up_list2, entries - 1), e.offsets) << c.what;
    EXPECT_EQ(velquor::comi(ctl, ci::separator_count), 1) << c.what;
    EXPECT_EQ(velquor::comi(ctl, ci::largest_part), -1) << c.what;
    // The ready slots are work of the factorization: empty.
    EXPECT_EQ(up_table(s, Arr::up_slots1, slots), std::vector<i32>(slots, 0)) << c.what;
    EXPECT_EQ(up_table(s, Arr::up_slots2, slots), std::vector<i32>(slots, 0)) << c.what;

    // Kept memory: the control block and factor table, STRUC_FI at its
    // final length, and UP_UPLEN.
    const i64 fi_words = velquor::offset(ctl, velquor::wo::struc_fi_end) + 3;
    const i64 up_words = velquor::up_uplen_words(ctl);
    EXPECT_EQ(s.iparam[ip::memory_kept], 4 + velquor::kb_of(fi_words * 8) + velquor::kb_of(up_words * 8)) << c.what;

    EXPECT_EQ(s.call(-1), 0) << c.what;
    EXPECT_TRUE(s.handle_is_clear()) << c.what;
  }
}

TEST(UpdateTablesPhase11, OneThreadBuildsNoTablesAndANewAnalysisDropsOldOnes) {
  SolverCall s(2);
  s.iparam[ip::ordering] = 2;
  s.iparam[ip::threads] = 4;
  Problem p = grid(10, true);
  ASSERT_EQ(s.call(11, p.n, p.a, p.ia, p.ja), 0);
  ASSERT_NE(s.handle[velquor::slot::up_uplen], nullptr);
  s.iparam[ip::threads] = 1;
  ASSERT_EQ(s.call(11, p.n, p.a, p.ia, p.ja), 0);
  ControlBlock& ctl = control(s);
  EXPECT_EQ(s.handle[velquor::slot::up_uplen], nullptr);
  EXPECT_EQ(velquor::comi(ctl, ci::update_schedule), static_cast<i32>(UpdateSchedule::none));
  EXPECT_EQ(velquor::comi(ctl, ci::update_list_length), 1);
  EXPECT_EQ(velquor::comi(ctl, ci::update_list2_length), 1);
  const i64 fi_words = velquor::offset(ctl, velquor::wo::struc_fi_end) + 3;
  EXPECT_EQ(s.iparam[ip::memory_kept], velquor::kb_of(fi_words * 8));  // the handle was not fresh
}

TEST(UpdateTablesPhase11, FailedAllocationsOfTheTablesReportTheirArea) {
  // A fresh handle, type 2, minimum degree: BASIC, FACT_ADR, STRUC_S0,
  // WORK_I0, STRUC_S1, STRUC_FI (the symbolic step builds into it, no
  // STRUC_S2), then LOC_INT2 and UP_UPLEN.
  const struct {
    int k;
    const char* area;
    int code;
  } cases[] = {{6, "STRUC_FI", -800}, {7, "LOC_INT2", -900}, {8, "UP_UPLEN", -1000}};
  for (const auto& c : cases) {
    SolverCall s(2);
    s.iparam[ip::ordering] = 0;
    s.iparam[ip::threads] = 4;
    s.message_level = 1;
    Problem p = grid(6, true);
    velquor::testing::fail_allocation_after(c.k);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const int error = s.call(11, p.n, p.a, p.ia, p.ja);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    velquor::testing::fail_allocation_after(0);
    EXPECT_EQ(error, -2) << c.area;
    EXPECT_NE(err.find("error_num= " + std::to_string(c.code)), std::string::npos) << err;
    EXPECT_NE(err.find(std::string("(memory allocation) ") + c.area), std::string::npos) << err;
    EXPECT_EQ(s.handle[velquor::slot::up_uplen], nullptr) << c.area;
    s.message_level = 0;
    EXPECT_EQ(s.call(-1), 0);
    EXPECT_TRUE(s.handle_is_clear()) << c.area;
  }
}

}  // namespace
