// Analysis step 2: symbolic factorization (see symbolic.hpp).
#include "analysis/symbolic.hpp"
#include "common/threads.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include <omp.h>

#include "analysis/supernodes.hpp"
#include "common/control_words.hpp"  // unset_entry_mark
#include "common/entry_guard.hpp"
#include "common/vector_helpers.hpp"

namespace velquor {

namespace {

constexpr i64 position_limit = 4611686011984936960LL;  // 2^62 - 3 * 2^31

// Position in lindx of the first row of K at or after `row` (xlindx(K+1)
// when none is), scanning from the last row down.
i64 first_row_at_or_after(One<const i64> xlindx, One<const i32> lindx, i32 k, i32 row) {
  i64 pos = xlindx(k + 1);
  while (pos > xlindx(k) && lindx(pos - 1) >= row) --pos;
  return pos;
}

}  // namespace

void stree(i32 n, i32 nsuper, const i32* xsuper_, const i32* snode_, const i32* parent_,
           i32* first_child_, i32* sibling_, i32* sparent_) {
  (void)n;
  auto xsuper = one(xsuper_);
  auto snode = one(snode_);
  auto parent = one(parent_);
  auto fson = one(first_child_);
  auto brother = one(sibling_);
  auto sparent = one(sparent_);
  for (i32 k = 1; k <= nsuper; ++k) fson(k) = 0;
  i32 last_root = 0;
  for (i32 k = nsuper; k >= 1; --k) {
    const i32 c = parent(xsuper(k + 1) - 1);
    if (c > 0) {
      const i32 p = snode(c);
      sparent(k) = p;
      brother(k) = fson(p);
      fson(p) = k;
    } else {
      sparent(k) = 0;
      brother(k) = last_root;
      last_root = k;
    }
  }
}

void sched(i32 nsuper, const i32* sparent_, i32* pnlsch_, i32* count_) {
  auto sparent = one(sparent_);
  auto pnlsch = one(pnlsch_);
  auto count = one(count_);
  // Plain fills: a team would cost more to wake than these short rows.
  std::fill(pnlsch_, pnlsch_ + std::max(nsuper, 0), -1);
  std::fill(count_, count_ + std::max(nsuper, 0), 0);
  i32 len = 0;
  for (i32 k = 1; k <= nsuper; ++k) {
    if (sparent(k) != 0) count(sparent(k)) += 1;
    if (count(k) == 0) pnlsch(++len) = -k;
  }
  for (i32 pos = 1; pos <= nsuper && pos <= len; ++pos) {
    const i32 s = std::abs(pnlsch(pos));
    const i32 p = sparent(s);
    if (p != 0 && --count(p) == 0) pnlsch(++len) = p;
  }
}

void fnpmod(i32 nsuper, const i32* xsuper_, const i32* snode_, const i64* xlindx_,
            const i32* lindx_, i32* nmod_, i32 threads, i32* work, i64 work_len, i64 team_rows) {
  auto xsuper = one(xsuper_);
  auto snode = one(snode_);
  auto xlindx = one(xlindx_);
  auto lindx = one(lindx_);
  // Supernode j adds one to every supernode its rows below the diagonal
  // block reach (into the counts of its thread).
  auto count = [&](i32 j, i32* to) {
    const i32 width = xsuper(j + 1) - xsuper(j);
    i32 previous = 0;
    for (i64 pos = xlindx(j) + width; pos < xlindx(j + 1); ++pos) {
      const i32 t = snode(lindx(pos));
      if (t != previous) {
        to[t - 1] += 1;
        previous = t;
      }
    }
  };
  // A team when the row lists are long and the work holds a count row for
  // every thread but the first (which counts into nmod): integer sums, the
  // same for every team.
  const i64 rows = nsuper > 0 ? xlindx(nsuper + 1) - xlindx(1) : 0;
  i32 team = 1;
  if (threads > 1 && rows >= team_rows && work != nullptr && nsuper > 0) {
    team = within_call(static_cast<i32>(std::min<i64>(threads, work_len / nsuper + 1)));
  }
  if (team <= 1) {
    std::fill(nmod_, nmod_ + std::max(nsuper, 0), 0);
    for (i32 j = 1; j <= nsuper; ++j) count(j, nmod_);
    return;
  }
#pragma omp parallel num_threads(team)
  {
    const int t = omp_get_thread_num();
    const int nt = omp_get_num_threads();
    i32* own = t == 0 ? nmod_ : work + static_cast<i64>(t - 1) * nsuper;
    std::fill(own, own + nsuper, 0);
#pragma omp for schedule(dynamic, 64)
    for (i32 j = 1; j <= nsuper; ++j) count(j, own);
    // (the loop's barrier: every row complete)
#pragma omp for schedule(static)
    for (i32 k = 0; k < nsuper; ++k) {
      i32 sum = nmod_[k];
      for (int s = 1; s < nt; ++s) sum += work[static_cast<i64>(s - 1) * nsuper + k];
      nmod_[k] = sum;
    }
  }
}

i64 fntz(i32 nsuper, const i32* xsuper_, const i32* snode_, const i64* xlindx_,
         const i32* lindx_) {
  auto xsuper = one(xsuper_);
  auto snode = one(snode_);
  auto xlindx = one(xlindx_);
  auto lindx = one(lindx_);
  i64 tmpsiz = 0;
  for (i32 k = nsuper; k >= 1; --k) {
    const i64 ncols = xsuper(k + 1) - xsuper(k);
    const i64 ibegin = xlindx(k) + ncols;
    const i64 iend = xlindx(k + 1) - 1;
    i64 length = iend - ibegin + 1;
    if (length * (length + 1) / 2 <= tmpsiz) continue;
    i32 cursup = snode(lindx(ibegin));
    i64 clen = xlindx(cursup + 1) - xlindx(cursup);
    i64 width = 0;
    for (i64 i = ibegin; i <= iend; ++i) {
      const i32 nxtsup = snode(lindx(i));
      if (nxtsup == cursup) {
        ++width;
        if (i == iend && clen >= length) {
          tmpsiz = std::max(tmpsiz, length * width - (width - 1) * width / 2);
        }
      } else {
        if (clen >= length) {
          tmpsiz = std::max(tmpsiz, length * width - (width - 1) * width / 2);
        }
        length -= width;
        if (length * (length + 1) / 2 <= tmpsiz) break;
        width = 1;
        cursup = nxtsup;
        clen = xlindx(cursup + 1) - xlindx(cursup);
      }
    }
  }
  for (i32 k = 1; k <= nsuper; ++k) {
    const i64 ncols = xsuper(k + 1) - xsuper(k);
    const i64 below = (xlindx(k + 1) - xlindx(k)) - ncols;
    tmpsiz = std::max(tmpsiz, ncols * below);
  }
  return tmpsiz;
}

namespace {

// The symbolic factorization of one analysis: the column starts, then the
// row lists supernode by supernode.
class RowStructure {
 public:
  RowStructure(const SymbolicArrays& a, const SymfctPlan& plan, const SymfctWork& w)
      : a_(a),
        plan_(plan),
        w_(w),
        n_(a.n),
        nsuper_(a.nsuper),
        xadj_(one(a.xadj)),
        adj_(one(a.adjncy)),
        perm_(one(a.perm)),
        invp_(one(a.invp)),
        colcnt_(one(a.colcnt)),
        xsuper_(one(a.xsuper)),
        snode_(one(a.snode)),
        xlindx_(one(a.xlindx)),
        lindx_(one(a.lindx)),
        xlnz_(one(a.xlnz)),
        xunz_(one(a.xunz)),
        mrglnk_(one(w.mrglnk)),
        marker_(one(w.marker)) {}

  Status run(SymfctMaxima& out);

 private:
  bool segments_cover_supernodes() const;
  bool advance(i32 k);
  void flush();
  bool column_starts();
  void row_list_starts();
  template <class Link>
  bool build(i32 k, One<i32> mark, i32* rch, Link&& link);
  void link_now(i32 k, i32 target) {
    mrglnk_(k) = mrglnk_(target);
    mrglnk_(target) = k;
  }
  i32 leading_domains_end(bool& side_by_side) const;
  bool row_lists();

  const SymbolicArrays& a_;
  const SymfctPlan& plan_;
  const SymfctWork& w_;
  const i32 n_;
  const i32 nsuper_;
  One<const i32> xadj_, adj_, perm_, invp_, colcnt_, xsuper_, snode_;
  One<i64> xlindx_;
  One<i32> lindx_;
  One<i64> xlnz_, xunz_;
  One<i32> mrglnk_, marker_;
  SymfctMaxima r_;
  // Column positions: running (pl, pu) and within the current segment (cl, cu).
  i64 pl_ = 1, pu_ = 1, cl_ = 1, cu_ = 1;
};

// Moves the column starts over supernode k; false on a position overflow.
bool RowStructure::advance(i32 k) {
  const i64 len_l = colcnt_(xsuper_(k));
  const i64 len_u = colcnt_(xsuper_(k + 1) - 1) - 1;
  for (i32 j = xsuper_(k); j < xsuper_(k + 1); ++j) {
    if (pl_ + 2 * static_cast<i64>(n_) >= position_limit || pu_ + 2 * static_cast<i64>(n_) >= position_limit) {
      return false;
    }
    xlnz_(j) = pl_;
    if (a_.xunz != nullptr) xunz_(j) = pu_;
    pl_ += len_l;
    pu_ += len_u;
    cl_ += len_l;
    cu_ += len_u;
  }
  return true;
}

void RowStructure::flush() {
  r_.max_l = std::max(r_.max_l, cl_);
  r_.max_u = std::max(r_.max_u, cu_);
  cl_ = 1;
  cu_ = 1;
}

// The pairs and gaps of xpart must cover 1..nsuper in order.
bool RowStructure::segments_cover_supernodes() const {
  if (plan_.plain || a_.xpart == nullptr || plan_.parts < 1) return false;
  auto xpart = one(a_.xpart);
  i32 expect = 1;
  for (i32 p = 1; p <= plan_.parts + 1; ++p) {
    const i32 f = xpart(2 * p - 1);
    const i32 l = xpart(2 * p);
    if (f < expect || (l >= f && l > nsuper_)) return false;
    expect = std::max(expect, l + 1);
  }
  return expect == nsuper_ + 1;
}

// Column starts, supernode by supernode; in the partitioned order of xpart
// each part and each gap between parts keeps its own counters.
bool RowStructure::column_starts() {
  if (segments_cover_supernodes()) {
    auto xpart = one(a_.xpart);
    for (i32 p = 1; p <= plan_.parts + 1; ++p) {
      for (i32 k = xpart(2 * p - 1); k <= xpart(2 * p); ++k) {
        if (!advance(k)) return false;
      }
      flush();
      if (p <= plan_.parts) {
        for (i32 k = xpart(2 * p) + 1; k < xpart(2 * p + 1); ++k) {
          if (!advance(k)) return false;
        }
        flush();
      }
    }
  } else {
    for (i32 k = 1; k <= nsuper_; ++k) {
      if (!advance(k)) return false;
    }
    r_.max_l = 1;
    r_.max_u = 1;
  }
  xlnz_(n_ + 1) = pl_;
  if (a_.xunz != nullptr) xunz_(n_ + 1) = pu_;
  return true;
}

void RowStructure::row_list_starts() {
  i64 p = 1;
  for (i32 k = 1; k <= nsuper_; ++k) {
    xlindx_(k) = p;
    p += colcnt_(xsuper_(k));
    mrglnk_(k) = 0;
  }
  xlindx_(nsuper_ + 1) = p;
}

// Row structure of supernode k: the rows below the diagonal blocks of its
// children merged with the structure of its first column.  A supernode
// joins the merge list of its parent (the supernode of its first row below
// the diagonal block) once its own list is complete, through `link`.
// False when the list disagrees with the column count.
template <class Link>
bool RowStructure::build(i32 k, One<i32> mark, i32* rch, Link&& link) {
  constexpr i32 head = 0;  // rch is 0-based: rch[0] is the head cell, n+1 the tail value
  const i32 tail = n_ + 1;
  const i32 fstcol = xsuper_(k);
  const i32 width = xsuper_(k + 1) - fstcol;
  const i64 length = colcnt_(fstcol);
  i64 knz = 0;
  rch[head] = tail;
  i32 child = mrglnk_(k);
  if (child != 0) {
    // Rows of the first child, copied.
    const i32 cw = xsuper_(child + 1) - xsuper_(child);
    i32 last = head;
    for (i64 pos = xlindx_(child) + cw; pos < xlindx_(child + 1); ++pos) {
      const i32 row = lindx_(pos);
      rch[last] = row;
      last = row;
      mark(row) = k;
      ++knz;
    }
    rch[last] = tail;
    child = mrglnk_(child);
    // Rows of the further children, merged.
    while (child != 0 && knz < length) {
      const i32 ccw = xsuper_(child + 1) - xsuper_(child);
      i32 at = head;
      for (i64 pos = xlindx_(child) + ccw; pos < xlindx_(child + 1); ++pos) {
        const i32 row = lindx_(pos);
        if (mark(row) == k) continue;
        while (rch[at] < row) at = rch[at];
        rch[row] = rch[at];
        rch[at] = row;
        mark(row) = k;
        at = row;
        ++knz;
      }
      child = mrglnk_(child);
    }
  }
  if (knz < length) {
    const i32 node = perm_(fstcol);
    for (i64 e = xadj_(node); e < xadj_(node + 1); ++e) {
      const i32 row = invp_(adj_(e));
      if (row <= fstcol || mark(row) == k) continue;
      i32 at = head;
      while (rch[at] < row) at = rch[at];
      rch[row] = rch[at];
      rch[at] = row;
      mark(row) = k;
      ++knz;
    }
  }
  if (rch[head] != fstcol) {
    rch[fstcol] = rch[head];
    rch[head] = fstcol;
    ++knz;
  }
  if (knz != xlindx_(k + 1) - xlindx_(k)) return false;
  i32 row = head;
  for (i64 pos = xlindx_(k); pos < xlindx_(k + 1); ++pos) {
    row = rch[row];
    lindx_(pos) = row;
  }
  if (length > width) link(k, snode_(lindx_(xlindx_(k) + width)));
  return true;
}

// The first supernode behind the leaf domains (xpart pairs 1..parts, one
// behind the other from supernode 1), and whether at least two of them
// hold a supernode (fewer give a team nothing to share).
i32 RowStructure::leading_domains_end(bool& side_by_side) const {
  auto xpart = one(a_.xpart);
  i32 expect = 1;
  i32 filled = 0;
  for (i32 d = 1; d <= plan_.parts && side_by_side; ++d) {
    if (xpart(2 * d - 1) != expect || xpart(2 * d) < expect - 1 || xpart(2 * d) > nsuper_) side_by_side = false;
    if (xpart(2 * d) >= expect) ++filled;
    expect = xpart(2 * d) + 1;
  }
  if (filled < 2) side_by_side = false;
  return expect;
}

// With threads and leaf domains the domains are built side by side: no
// edge joins two domains, so a domain's supernodes are children only of
// its own or of the separator supernodes behind all domains.  The links
// into the separators wait until every domain is done and are then made in
// increasing order, as one thread makes them; a link into another domain
// means the table was no partition, and everything is built again by one
// thread.  The lists are the same either way.
bool RowStructure::row_lists() {
  const i32 domains = plan_.parts;
  bool side_by_side = plan_.threads > 1 && w_.extra != nullptr && a_.xpart != nullptr && domains > 1;
  i32 first_sequential = side_by_side ? leading_domains_end(side_by_side) : 1;
  const i64 copy_len = 2 * static_cast<i64>(n_) + 2;  // a marker (n+1) and a link row (n+1) per thread
  const int team =
      side_by_side ? within_call(static_cast<int>(std::min<i64>(plan_.threads, w_.extra_len / copy_len + 1))) : 1;
  const auto link_at_once = [this](i32 k, i32 target) { link_now(k, target); };
  if (team > 1) {
    auto xpart = one(a_.xpart);
    std::vector<std::vector<std::pair<i32, i32>>> waiting(static_cast<std::size_t>(domains));
    bool ok = true;
    bool partition = true;
#pragma omp parallel num_threads(team) reduction(&& : ok, partition)
    {
      const int t = omp_get_thread_num();
      i32* own = t == 0 ? nullptr : w_.extra + (t - 1) * copy_len;
      One<i32> mark = t == 0 ? marker_ : one(own);
      i32* rch = t == 0 ? w_.rchlnk : own + (n_ + 1);
      if (t != 0) std::fill(own, own + n_ + 1, 0);
#pragma omp barrier
#pragma omp for schedule(dynamic, 1)
      for (i32 d = 1; d <= domains; ++d) {
        const i32 first = xpart(2 * d - 1);
        const i32 last = xpart(2 * d);
        auto& later = waiting[static_cast<std::size_t>(d - 1)];
        const auto link = [&](i32 k, i32 target) {
          if (target <= last) {
            link_now(k, target);
          } else if (target >= first_sequential) {
            later.emplace_back(k, target);
          } else {
            partition = false;
          }
        };
        for (i32 k = first; k <= last && ok && partition; ++k) ok = build(k, mark, rch, link);
      }
    }
    if (!partition) {
      for (i32 j = 1; j <= n_; ++j) marker_(j) = 0;
      for (i32 k = 1; k <= nsuper_; ++k) mrglnk_(k) = 0;
      first_sequential = 1;
    } else if (!ok) {
      return false;
    } else {
      for (const auto& later : waiting) {
        for (const auto& [k, target] : later) link_now(k, target);
      }
    }
  } else {
    first_sequential = 1;
  }
  for (i32 k = first_sequential; k <= nsuper_; ++k) {
    if (!build(k, marker_, w_.rchlnk, link_at_once)) return false;
  }
  return true;
}

Status RowStructure::run(SymfctMaxima& out) {
  r_.max_l = 0;
  r_.max_u = 0;
  out = r_;
  if (n_ < 1) return Status::ok;
  for (i32 j = 1; j <= n_; ++j) marker_(j) = 0;
  r_.max_l = 1;
  r_.max_u = 1;
  const bool starts = column_starts();
  out = r_;
  if (!starts) return Status::count_overflow;
  row_list_starts();
  return row_lists() ? Status::ok : Status::symbolic_failed;
}

}  // namespace

Status symfct(const SymbolicArrays& a, const SymfctPlan& plan, const SymfctWork& w, SymfctMaxima& out) {
  RowStructure rs(a, plan, w);
  return rs.run(out);
}

namespace {

// Supernodal tree and the processing order.  The parent of a column in the
// elimination tree is its first row below the diagonal in L, so the parent
// of supernode k is the supernode of the first row of k's list below its
// diagonal block (none: a root).
void supernodal_tree(const SymbolicArrays& a) {
  auto xs = one(a.xsuper);
  auto xl = one(static_cast<const i64*>(a.xlindx));
  auto li = one(static_cast<const i32*>(a.lindx));
  auto sn = one(a.snode);
  auto sp = one(a.sparent);
  for (i32 k = 1; k <= a.nsuper; ++k) {
    const i64 below = xl(k) + (xs(k + 1) - xs(k));
    sp(k) = below < xl(k + 1) ? sn(li(below)) : 0;
  }
  sched(a.nsuper, a.sparent, a.pnlsch, a.work);
}

// The partial-solve tables and the split points exist only where they are
// kept (a partial solve, the partitioned mode); otherwise the step gets no
// arrays for them.
void partial_solve_tables(const AnalysisOptions& o, const SymbolicArrays& a, const AnalysisResult& r) {
  const i32 n = a.n;
  const i32 nsuper = a.nsuper;
  if (a.sepsplit_node != nullptr) std::fill(a.sepsplit_node, a.sepsplit_node + nsuper, unset_entry_mark);
  if (a.psolve_list != nullptr) std::fill(a.psolve_list, a.psolve_list + nsuper, unset_entry_mark);
  if (a.sepsplit != nullptr) std::fill(a.sepsplit, a.sepsplit + nsuper, 0);
  auto psolve_list = one(a.psolve_list);
  if (o.partial_solve > 0) {
    std::copy(a.partial_numbering, a.partial_numbering + n, a.sepsplit_node);
    const i32 k = std::clamp<i32>(r.partial_count, 0, n);
    for (i32 i = 1; i <= k; ++i) psolve_list(i) = a.perm[n - k + i - 1];
  } else if (a.sepsplit_node != nullptr) {
    std::fill(a.sepsplit_node, a.sepsplit_node + n, unset_entry_mark);
  }
}

// Split points of the row lists at the separator block (per node and at
// the top separator in the partitioned mode).
void separator_split_points(const AnalysisOptions& o, const SymbolicArrays& a, const AnalysisResult& r) {
  if (a.sepsplit == nullptr) return;  // not kept: nothing to split
  const i32 nsuper = a.nsuper;
  auto xsuper = one(a.xsuper);
  auto xpart = one(a.xpart);
  auto xlindx = one(static_cast<const i64*>(a.xlindx));
  auto lindx = one(static_cast<const i32*>(a.lindx));
  auto sepsplit = one(a.sepsplit);
  auto sepsplit_node = one(a.sepsplit_node);
  if (r.partition.mode < 2) {
    const i32 parts = std::max<i32>(r.partition.parts, 1);
    const i32 first_sep = std::clamp<i32>(xpart(2 * parts) + 1, 1, nsuper + 1);
    const i32 l = xsuper(first_sep);
    for (i32 k = 1; k <= nsuper; ++k) {
      sepsplit(k) = static_cast<i32>(xlindx(k + 1) - first_row_at_or_after(xlindx, lindx, k, l));
    }
    return;
  }
  const i32 t = o.team();
  const i32 nodes = std::max<i32>(r.partition.nodes, 1);
  const i32 l = xsuper(xpart(2 * nodes * (t + 1) + 1));
  for (i32 k = 1; k <= nsuper; ++k) {
    sepsplit(k) = static_cast<i32>(std::min(first_row_at_or_after(xlindx, lindx, k, l), int32_limit));
  }
  for (i32 i = 1; i <= nodes; ++i) {
    const i32 block = (i - 1) * (t + 1);
    const i32 li = xsuper(xpart(2 * (block + t + 1) - 1));
    const i32 first = xpart(2 * (block + 1) - 1);
    const i32 last = xpart(2 * (block + t));
    for (i32 k = first; k <= last; ++k) {
      sepsplit_node(k) = static_cast<i32>(std::min(first_row_at_or_after(xlindx, lindx, k, li), int32_limit));
    }
  }
}

// Row structure and column starts, with the counts of L and U and the
// largest part of each.
Status row_structure(const AnalysisOptions& o, const SymbolicArrays& a, AnalysisResult& r) {
  const i32 n = a.n;
  const i32 nsuper = a.nsuper;
  const bool sym = o.symmetric_storage;
  const bool partitioned_requested = r.partition.partitioned != 0;
  SymfctPlan plan;
  plan.parts = std::max<i32>(r.partition.parts, 1);
  plan.plain = partitioned_requested;
  plan.threads = r.partition.mode < 2 ? o.team() : 1;
  SymfctWork w;
  w.mrglnk = a.work;
  w.rchlnk = a.work + nsuper;
  w.marker = a.work + nsuper + n + 1;
  w.extra = w.marker + n + 1;
  w.extra_len = a.work_len - (static_cast<i64>(nsuper) + 2 * static_cast<i64>(n) + 2);
  SymfctMaxima sf;
  const Status st = symfct(a, plan, w, sf);
  if (st == Status::ok) {
    r.count_l = a.xlnz[n] - 1;
    const i64 u = a.xunz != nullptr ? a.xunz[n] - 1 : 0;
    r.count_u = (sym || u == 0) ? 1 : u;
  }
  r.part_max_l = partitioned_requested ? 1 : static_cast<i32>(std::min(sf.max_l, int32_limit));
  r.part_max_u = (partitioned_requested || sym) ? 1 : static_cast<i32>(std::min(sf.max_u, int32_limit));
  return st;
}

}  // namespace

Status reorder2(const AnalysisOptions& o, const SymbolicArrays& a, AnalysisResult& r) {
  const double t0 = wall_time();
  const i32 n = a.n;
  const i32 nsuper = a.nsuper;
  // Every array below is written before it is read: the work area and the
  // row lists are not cleared first (clearing them faulted in and wrote
  // pages of the large work area that this step never uses).  The short
  // arrays of n or nsuper entries are filled by this thread: on a busy
  // machine each team woken for one of them cost milliseconds, far more
  // than the fill; only the row structure and the update counts, with
  // real work, run on teams.
  std::fill(a.xlindx, a.xlindx + nsuper + 1, i64{0});
  std::fill(a.xlnz, a.xlnz + n + 1, i64{0});
  if (a.xunz != nullptr) std::fill(a.xunz, a.xunz + n + 1, i64{0});
  std::fill(a.sparent, a.sparent + nsuper, 0);

  if (const Status st = row_structure(o, a, r); st != Status::ok) {
    r.time_symbolic += wall_time() - t0;
    return st;
  }
  supernodal_tree(a);

  // Size of the update buffer.
  i64 temp = fntz(nsuper, a.xsuper, a.snode, a.xlindx, a.lindx);
  if (temp == 0) temp = n;
  if (temp > int32_limit) return Status::count_overflow;
  r.temp_length = static_cast<i32>(temp);

  std::fill(a.nmod, a.nmod + nsuper, 0);
  partial_solve_tables(o, a, r);
  fnpmod(nsuper, a.xsuper, a.snode, a.xlindx, a.lindx, a.nmod, o.team(), a.work, a.work_len);
  r.nmod_done = 1;
  separator_split_points(o, a, r);

  i64 longest = 0;
  for (i32 j = 0; j < n; ++j) longest = std::max(longest, a.xlnz[j + 1] - a.xlnz[j]);
  r.longest_column = static_cast<i32>(std::min(longest, int32_limit));
  r.operation_count = 0.0;
  r.time_symbolic += wall_time() - t0;
  return Status::ok;
}

}  // namespace velquor

using velquor::i32;
using velquor::i64;

extern "C" {

VELQUOR_EXPORT void stree_velquor_(const i32* n, const i32* nsuper, const i32* xsuper, const i32* snode,
                                   const i32* parent, i32* first_child, i32* sibling, i32* sparent) try {
  velquor::stree(*n, *nsuper, xsuper, snode, parent, first_child, sibling, sparent);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void sched_velquor_(const i32* nsuper, const i32* sparent, i32* pnlsch, i32* child_count) try {
  velquor::sched(*nsuper, sparent, pnlsch, child_count);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void fnpmod_velquor_(const i32* nsuper, const i32* xsuper, const i32*, const i32* snode,
                                    const i64* xlindx, const i32* lindx, i32* nmod) try {
  velquor::fnpmod(*nsuper, xsuper, snode, xlindx, lindx, nmod);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void fntz_velquor_(const i32* nsuper, const i32* xsuper, const i32* snode, const i64* xlindx,
                                  const i32* lindx, i32* size) try {
  *size = static_cast<i32>(
      std::min(velquor::fntz(*nsuper, xsuper, snode, xlindx, lindx), velquor::int32_limit));
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
