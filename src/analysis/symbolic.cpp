// Analysis step 2: symbolic factorization (see symbolic.hpp).
#include "analysis/symbolic.hpp"
#include "common/threads.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <omp.h>

#include "analysis/analysis_layout.hpp"
#include "analysis/supernodes.hpp"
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

SymfctResult symfct(i32 n, const i32* xadj_, const i32* adjncy_, const i32* perm_,
                    const i32* invp_, const i32* colcnt_, i32 nsuper, const i32* xsuper_,
                    const i32* snode_, i64* xlindx_, i32* lindx_, i64* xlnz_, i64* xunz_,
                    i32* mrglnk_, i32* rchlnk_, i32* marker_, const i32* xpart_, i32 parts,
                    bool plain, i32 threads, i32* extra_work, i64 extra_len) {
  SymfctResult r;
  r.max_l = 0;
  r.max_u = 0;
  if (n < 1) return r;
  auto xadj = one(xadj_);
  auto adj = one(adjncy_);
  auto perm = one(perm_);
  auto invp = one(invp_);
  auto colcnt = one(colcnt_);
  auto xsuper = one(xsuper_);
  auto snode = one(snode_);
  auto xlindx = one(xlindx_);
  auto lindx = one(lindx_);
  auto xlnz = one(xlnz_);
  auto xunz = one(xunz_);
  auto mrglnk = one(mrglnk_);
  auto marker = one(marker_);
  i32* rchlnk = rchlnk_;  // 0-based: rchlnk[0] is the head cell, n+1 the tail value
  for (i32 j = 1; j <= n; ++j) marker(j) = 0;
  r.max_l = 1;
  r.max_u = 1;

  // Column starts, supernode by supernode; in the partitioned order of
  // xpart each part and each gap between parts keeps its own counters.
  i64 pl = 1;
  i64 pu = 1;
  i64 cl = 1;
  i64 cu = 1;
  auto advance = [&](i32 k) -> bool {
    const i64 len_l = colcnt(xsuper(k));
    const i64 len_u = colcnt(xsuper(k + 1) - 1) - 1;
    for (i32 j = xsuper(k); j < xsuper(k + 1); ++j) {
      if (pl + 2 * static_cast<i64>(n) >= position_limit ||
          pu + 2 * static_cast<i64>(n) >= position_limit) {
        return false;
      }
      xlnz(j) = pl;
      if (xunz_ != nullptr) xunz(j) = pu;
      pl += len_l;
      pu += len_u;
      cl += len_l;
      cu += len_u;
    }
    return true;
  };
  auto flush = [&] {
    r.max_l = std::max(r.max_l, cl);
    r.max_u = std::max(r.max_u, cu);
    cl = 1;
    cu = 1;
  };
  bool segmented = !plain && xpart_ != nullptr && parts >= 1;
  if (segmented) {
    // The pairs and gaps must cover 1..nsuper in order.
    auto xpart = one(xpart_);
    i32 expect = 1;
    for (i32 p = 1; p <= parts + 1 && segmented; ++p) {
      const i32 f = xpart(2 * p - 1);
      const i32 l = xpart(2 * p);
      if (f < expect || (l >= f && l > nsuper)) segmented = false;
      expect = std::max(expect, l + 1);
    }
    if (expect != nsuper + 1) segmented = false;
  }
  if (segmented) {
    auto xpart = one(xpart_);
    for (i32 p = 1; p <= parts + 1; ++p) {
      for (i32 k = xpart(2 * p - 1); k <= xpart(2 * p); ++k) {
        if (!advance(k)) {
          r.flag = -20;
          return r;
        }
      }
      flush();
      if (p <= parts) {
        for (i32 k = xpart(2 * p) + 1; k < xpart(2 * p + 1); ++k) {
          if (!advance(k)) {
            r.flag = -20;
            return r;
          }
        }
        flush();
      }
    }
  } else {
    for (i32 k = 1; k <= nsuper; ++k) {
      if (!advance(k)) {
        r.flag = -20;
        return r;
      }
    }
    r.max_l = 1;
    r.max_u = 1;
  }
  xlnz(n + 1) = pl;
  if (xunz_ != nullptr) xunz(n + 1) = pu;

  // Row-list starts.
  i64 p = 1;
  for (i32 k = 1; k <= nsuper; ++k) {
    xlindx(k) = p;
    p += colcnt(xsuper(k));
    mrglnk(k) = 0;
  }
  xlindx(nsuper + 1) = p;

  // Row structure of every supernode: the rows below the diagonal blocks of
  // its children merged with the structure of its first column.  A
  // supernode joins the merge list of its parent (the supernode of its first
  // row below the diagonal block) once its own list is complete.
  constexpr i32 head = 0;
  const i32 tail = n + 1;
  auto build = [&](i32 k, One<i32> mark, i32* rch, auto&& link) -> bool {
    const i32 fstcol = xsuper(k);
    const i32 width = xsuper(k + 1) - fstcol;
    const i64 length = colcnt(fstcol);
    i64 knz = 0;
    rch[head] = tail;
    i32 child = mrglnk(k);
    if (child != 0) {
      // Rows of the first child, copied.
      const i32 cw = xsuper(child + 1) - xsuper(child);
      i32 last = head;
      for (i64 pos = xlindx(child) + cw; pos < xlindx(child + 1); ++pos) {
        const i32 row = lindx(pos);
        rch[last] = row;
        last = row;
        mark(row) = k;
        ++knz;
      }
      rch[last] = tail;
      child = mrglnk(child);
      // Rows of the further children, merged.
      while (child != 0 && knz < length) {
        const i32 ccw = xsuper(child + 1) - xsuper(child);
        i32 at = head;
        for (i64 pos = xlindx(child) + ccw; pos < xlindx(child + 1); ++pos) {
          const i32 row = lindx(pos);
          if (mark(row) == k) continue;
          while (rch[at] < row) at = rch[at];
          rch[row] = rch[at];
          rch[at] = row;
          mark(row) = k;
          at = row;
          ++knz;
        }
        child = mrglnk(child);
      }
    }
    if (knz < length) {
      const i32 node = perm(fstcol);
      for (i64 e = xadj(node); e < xadj(node + 1); ++e) {
        const i32 row = invp(adj(e));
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
    if (knz != xlindx(k + 1) - xlindx(k)) return false;
    i32 row = head;
    for (i64 pos = xlindx(k); pos < xlindx(k + 1); ++pos) {
      row = rch[row];
      lindx(pos) = row;
    }
    if (length > width) link(k, snode(lindx(xlindx(k) + width)));
    return true;
  };
  auto link_now = [&](i32 k, i32 target) {
    mrglnk(k) = mrglnk(target);
    mrglnk(target) = k;
  };

  // With threads and leaf domains (xpart pairs 1..parts, one behind the
  // other from supernode 1) the domains are built side by side: no edge
  // joins two domains, so a domain's supernodes are children only of its
  // own or of the separator supernodes behind all domains.  The links into
  // the separators wait until every domain is done and are then made in
  // increasing order, as one thread makes them; a link into another domain
  // means the table was no partition, and everything is built again by one
  // thread.  The lists are the same either way.
  i32 first_sequential = 1;
  const i32 domains = parts;
  bool side_by_side = threads > 1 && extra_work != nullptr && xpart_ != nullptr && domains > 1;
  if (side_by_side) {
    auto xpart = one(xpart_);
    i32 expect = 1;
    i32 filled = 0;  // domains with a supernode: fewer than two give a team nothing to share
    for (i32 d = 1; d <= domains && side_by_side; ++d) {
      if (xpart(2 * d - 1) != expect || xpart(2 * d) < expect - 1 || xpart(2 * d) > nsuper) {
        side_by_side = false;
      }
      if (xpart(2 * d) >= expect) ++filled;
      expect = xpart(2 * d) + 1;
    }
    if (filled < 2) side_by_side = false;
    first_sequential = expect;
  }
  const i64 copy_len = 2 * static_cast<i64>(n) + 2;  // a marker (n+1) and a link row (n+1) per thread
  const int team = side_by_side ? within_call(static_cast<int>(std::min<i64>(threads, extra_len / copy_len + 1))) : 1;
  if (team > 1) {
    auto xpart = one(xpart_);
    std::vector<std::vector<std::pair<i32, i32>>> waiting(static_cast<std::size_t>(domains));
    bool ok = true;
    bool partition = true;
#pragma omp parallel num_threads(team) reduction(&& : ok, partition)
    {
      const int t = omp_get_thread_num();
      i32* own = t == 0 ? nullptr : extra_work + (t - 1) * copy_len;
      One<i32> mark = t == 0 ? marker : one(own);
      i32* rch = t == 0 ? rchlnk : own + (n + 1);
      if (t != 0) std::fill(own, own + n + 1, 0);
#pragma omp barrier
#pragma omp for schedule(dynamic, 1)
      for (i32 d = 1; d <= domains; ++d) {
        const i32 first = xpart(2 * d - 1);
        const i32 last = xpart(2 * d);
        auto& later = waiting[static_cast<std::size_t>(d - 1)];
        auto link = [&](i32 k, i32 target) {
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
      for (i32 j = 1; j <= n; ++j) marker(j) = 0;
      for (i32 k = 1; k <= nsuper; ++k) mrglnk(k) = 0;
      first_sequential = 1;
    } else if (!ok) {
      r.flag = -2;
      return r;
    } else {
      for (const auto& later : waiting) {
        for (const auto& [k, target] : later) link_now(k, target);
      }
    }
  } else {
    first_sequential = 1;
  }
  for (i32 k = first_sequential; k <= nsuper; ++k) {
    if (!build(k, marker, rchlnk, link_now)) {
      r.flag = -2;
      return r;
    }
  }
  return r;
}

i32 reorder2(ControlBlock& ctl, const SymbolicArrays& a) {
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
  comi(ctl, ci::step_error) = 0;

  // Row structure and column starts.
  const bool sym = comi(ctl, ci::symmetric_storage) == 1;
  const bool partitioned_requested = comi(ctl, ci::partitioned) != 0;
  i32* mrglnk = a.work;
  i32* rchlnk = a.work + nsuper;
  i32* marker = a.work + nsuper + n + 1;
  const SymfctResult sf =
      symfct(n, a.xadj, a.adjncy, a.perm, a.invp, a.colcnt, nsuper, a.xsuper, a.snode, a.xlindx,
             a.lindx, a.xlnz, a.xunz, mrglnk, rchlnk, marker, a.xpart,
             std::max<i32>(comi(ctl, ci::parts), 1), partitioned_requested,
             comi(ctl, ci::partition_mode) < 2 ? std::max<i32>(comi(ctl, ci::threads), 1) : 1,
             marker + n + 1, a.work_len - (static_cast<i64>(nsuper) + 2 * static_cast<i64>(n) + 2));
  auto xlnz = one(static_cast<const i64*>(a.xlnz));
  auto xunz = one(static_cast<const i64*>(a.xunz));
  if (sf.flag == 0) {
    set_j8(ctl, ci::count_l, xlnz(n + 1) - 1);
    const i64 u = a.xunz != nullptr ? xunz(n + 1) - 1 : 0;
    set_j8(ctl, ci::count_u, (sym || u == 0) ? 1 : u);
  }
  comi(ctl, ci::part_max_l) =
      partitioned_requested ? 1 : static_cast<i32>(std::min(sf.max_l, int32_limit));
  comi(ctl, ci::part_max_u) = (partitioned_requested || sym)
                                  ? 1
                                  : static_cast<i32>(std::min(sf.max_u, int32_limit));
  if (sf.flag != 0) {
    comi(ctl, ci::step_error) =
        sf.flag == -20 ? step_code::count_overflow : step_code::symbolic_failed;
    comr(ctl, cr::time_symbolic) += wall_time() - t0;
    return comi(ctl, ci::step_error);
  }

  // Supernodal tree and the processing order.  The parent of a column in
  // the elimination tree is its first row below the diagonal in L, so the
  // parent of supernode k is the supernode of the first row of k's list
  // below its diagonal block (none: a root).
  {
    auto xs = one(a.xsuper);
    auto xl = one(static_cast<const i64*>(a.xlindx));
    auto li = one(static_cast<const i32*>(a.lindx));
    auto sn = one(a.snode);
    auto sp = one(a.sparent);
    for (i32 k = 1; k <= nsuper; ++k) {
      const i64 below = xl(k) + (xs(k + 1) - xs(k));
      sp(k) = below < xl(k + 1) ? sn(li(below)) : 0;
    }
  }
  sched(nsuper, a.sparent, a.pnlsch, a.work);

  // Size of the update buffer.
  i64 temp = fntz(nsuper, a.xsuper, a.snode, a.xlindx, a.lindx);
  if (temp == 0) temp = n;
  if (temp > int32_limit) {
    comi(ctl, ci::step_error) = step_code::count_overflow;
    return step_code::count_overflow;
  }
  comi(ctl, ci::temp_length) = static_cast<i32>(temp);

  std::fill(a.nmod, a.nmod + nsuper, 0);
  // The partial-solve tables and the split points exist only where they
  // are kept (a partial solve, the partitioned mode); otherwise the step
  // gets no arrays for them.
  if (a.sepsplit_node != nullptr) std::fill(a.sepsplit_node, a.sepsplit_node + nsuper, unset_entry_mark);
  if (a.psolve_list != nullptr) std::fill(a.psolve_list, a.psolve_list + nsuper, unset_entry_mark);
  if (a.sepsplit != nullptr) std::fill(a.sepsplit, a.sepsplit + nsuper, 0);

  // Partial-solve tables.
  auto sepsplit_node = one(a.sepsplit_node);
  auto psolve_list = one(a.psolve_list);
  if (comi(ctl, ci::partial_solve) > 0) {
    std::copy(a.partial_numbering, a.partial_numbering + n, a.sepsplit_node);
    const i32 k = std::clamp<i32>(comi(ctl, ci::partial_count), 0, n);
    for (i32 i = 1; i <= k; ++i) psolve_list(i) = a.perm[n - k + i - 1];
  } else if (a.sepsplit_node != nullptr) {
    std::fill(a.sepsplit_node, a.sepsplit_node + n, unset_entry_mark);
  }

  fnpmod(nsuper, a.xsuper, a.snode, a.xlindx, a.lindx, a.nmod, std::max<i32>(comi(ctl, ci::threads), 1),
         a.work, a.work_len);
  comi(ctl, ci::nmod_done) = 1;

  // Split points of the row lists at the separator block.
  auto xsuper = one(a.xsuper);
  auto xpart = one(a.xpart);
  auto xlindx = one(static_cast<const i64*>(a.xlindx));
  auto lindx = one(static_cast<const i32*>(a.lindx));
  auto sepsplit = one(a.sepsplit);
  if (a.sepsplit == nullptr) {
    // Not kept: nothing to split.
  } else if (comi(ctl, ci::partition_mode) < 2) {
    const i32 parts = std::max<i32>(comi(ctl, ci::parts), 1);
    const i32 first_sep = std::clamp<i32>(xpart(2 * parts) + 1, 1, nsuper + 1);
    const i32 l = xsuper(first_sep);
    for (i32 k = 1; k <= nsuper; ++k) {
      sepsplit(k) = static_cast<i32>(xlindx(k + 1) - first_row_at_or_after(xlindx, lindx, k, l));
    }
  } else {
    const i32 t = std::max<i32>(comi(ctl, ci::threads), 1);
    const i32 nodes = std::max<i32>(comi(ctl, ci::partition_nodes), 1);
    const i32 l = xsuper(xpart(2 * nodes * (t + 1) + 1));
    for (i32 k = 1; k <= nsuper; ++k) {
      sepsplit(k) = static_cast<i32>(
          std::min(first_row_at_or_after(xlindx, lindx, k, l), int32_limit));
    }
    for (i32 i = 1; i <= nodes; ++i) {
      const i32 block = (i - 1) * (t + 1);
      const i32 li = xsuper(xpart(2 * (block + t + 1) - 1));
      const i32 first = xpart(2 * (block + 1) - 1);
      const i32 last = xpart(2 * (block + t));
      for (i32 k = first; k <= last; ++k) {
        sepsplit_node(k) = static_cast<i32>(
            std::min(first_row_at_or_after(xlindx, lindx, k, li), int32_limit));
      }
    }
  }

  i64 longest = 0;
  for (i32 j = 1; j <= n; ++j) longest = std::max(longest, xlnz(j + 1) - xlnz(j));
  comi(ctl, ci::longest_column) = static_cast<i32>(std::min(longest, int32_limit));
  comr(ctl, cr::operation_count) = 0.0;
  comr(ctl, cr::time_symbolic) += wall_time() - t0;
  return 0;
}

}  // namespace velquor

using velquor::i32;
using velquor::i64;

extern "C" {

VELQUOR_EXPORT void reorder2_velquor_(const i32*, const i32*, const i32*, const i32*, i32* comi_, double*,
                                      const i32* perm, const i32* invp, const i32* xadj, const i32* adjncy,
                                      const i32* colcnt, const i32* xsuper, const i32* snode, const i32*,
                                      const i32* xpart, const i32*, const i32* partial_numbering, i32* sparent,
                                      i64* xlindx, i32* lindx, i64* xlnz, i64* xunz, i32* nmod, i32* pnlsch,
                                      i32* sepsplit_node, i32* psolve_list, i32* sepsplit, i32* work,
                                      const i32* work_len, const i32*) try {
  auto& ctl = *reinterpret_cast<velquor::ControlBlock*>(comi_);
  velquor::SymbolicArrays a;
  a.n = velquor::comi(ctl, velquor::ci::n);
  a.nsuper = velquor::comi(ctl, velquor::ci::nsuper);
  a.perm = perm;
  a.invp = invp;
  a.xadj = xadj;
  a.adjncy = adjncy;
  a.colcnt = colcnt;
  a.xsuper = xsuper;
  a.snode = snode;
  a.xpart = xpart;
  a.partial_numbering = partial_numbering;
  a.sparent = sparent;
  a.xlindx = xlindx;
  a.lindx = lindx;
  a.xlnz = xlnz;
  a.xunz = xunz;
  a.nmod = nmod;
  a.pnlsch = pnlsch;
  a.sepsplit_node = sepsplit_node;
  a.psolve_list = psolve_list;
  a.sepsplit = sepsplit;
  a.work = work;
  a.work_len = *work_len;
  velquor::reorder2(ctl, a);
} VELQUOR_CATCH(velquor::fail_with_message())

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
