#include "selinv/inverse_pattern.hpp"

#include <algorithm>
#include <complex>
#include <new>

#include "schedule/tree_sweeps.hpp"

namespace velquor {

namespace {

/// Rows of J below its diagonal block, in the factor's row list.
inline const i32* rows_below(const SymbolicFactor& sf, i32 J) {
  return sf.lindx + (sf.xlindx[J - 1] - 1) + sf.width(J);
}

inline bool holds_row(const SymbolicFactor& sf, i32 J, i32 row) {
  if (row <= sf.last(J)) return true;
  const i32* R = rows_below(sf, J);
  const i32* e = R + (sf.rows(J) - sf.width(J));
  const i32* it = std::lower_bound(R, e, row);
  return it != e && *it == row;
}

/// f(J, hi) for each stored entry of A in rows i0..i1 (1-based) whose
/// position the factor lacks: (lo, hi) in factor order, lo < hi, is not in
/// the list of J, the supernode of lo.
template <class F>
void for_each_outside(const SymbolicFactor& sf, const i32* ia, const i32* ja, const std::vector<i32>& rowpos, i32 i0,
                      i32 i1, F&& f) {
  for (i32 i = i0; i <= i1; ++i) {
    const i32 k = sf.invp[i - 1];
    for (i64 p = ia[i - 1]; p < ia[i]; ++p) {
      const i32 k2 = rowpos[static_cast<std::size_t>(ja[p - 1] - 1)];
      const i32 lo = std::min(k, k2), hi = std::max(k, k2);
      const i32 J = sf.snode[lo - 1];
      if (!holds_row(sf, J, hi)) f(J, hi);
    }
  }
}

}  // namespace

std::vector<i32> lu_row_positions(const SymbolicFactor& sf, const i32* match_perm) {
  std::vector<i32> rowpos(static_cast<std::size_t>(sf.n));
  for (i32 q = 1; q <= sf.n; ++q) {
    const i32 arow = match_perm != nullptr ? match_perm[sf.perm[q - 1] - 1] : sf.perm[q - 1];
    rowpos[static_cast<std::size_t>(arow - 1)] = q;
  }
  return rowpos;
}

i64 entries_outside_pattern(const SymbolicFactor& sf, const i32* ia, const i32* ja, const std::vector<i32>& rowpos) {
  i64 outside = 0;
  for_each_outside(sf, ia, ja, rowpos, 1, sf.n, [&](i32, i32) { ++outside; });
  return outside;
}

Status grow_inverse_pattern(const SymbolicFactor& sf, const i32* ia, const i32* ja, const std::vector<i32>& rowpos,
                            i32 threads, GrownPattern& g, Crew* crew, double max_flops) {
  const i32 n = sf.n, ns = sf.nsuper;
  g.outside = 0;
  g.flops = 0.0;
  g.over_bound = false;
  try {
    // The positions the factor lacks, as (supernode of lo, hi).
    threads = std::max(threads, 1);
    constexpr i32 grain = 256;
    const i32 blocks = (n + grain - 1) / grain;
    std::vector<std::vector<std::pair<i32, i32>>> found(static_cast<std::size_t>(threads));
    tree_for_each(crew, threads, blocks, 1, [&](i32 blk, i32 tid) {
      auto& out = found[static_cast<std::size_t>(tid - 1)];
      const i32 i0 = blk * grain + 1, i1 = std::min(n, i0 + grain - 1);
      for_each_outside(sf, ia, ja, rowpos, i0, i1, [&](i32 J, i32 hi) { out.emplace_back(J, hi); });
    });
    for (const auto& f : found) g.outside += static_cast<i64>(f.size());
    if (g.outside == 0) return Status::ok;

    std::vector<std::vector<i32>> extra(static_cast<std::size_t>(ns));
    for (auto& f : found) {
      for (const auto& [J, hi] : f) extra[static_cast<std::size_t>(J - 1)].push_back(hi);
      std::vector<std::pair<i32, i32>>().swap(f);
    }
    // Close the row lists upward.  A supernode whose list did not grow
    // passes nothing on: its rows beyond its parent's columns are already
    // in the parent's list.
    // The lists are merged unsorted, each row once (marked with the number
    // of the supernode that took it), and sorted only once the growth has
    // stayed within its bound: an attempt that passes the bound sorts
    // nothing.
    std::vector<std::vector<i32>> grown(static_cast<std::size_t>(ns));
    std::vector<char> changed(static_cast<std::size_t>(ns), 0);
    std::vector<i32> taken(static_cast<std::size_t>(n) + 1, 0);
    for (i32 J = 1; J <= ns; ++J) {
      // J's list is final here: every supernode that passes rows to it
      // comes before it.
      auto& in = extra[static_cast<std::size_t>(J - 1)];
      const i32 m = sf.rows(J) - sf.width(J);
      i32 lowest = 0;
      if (!in.empty()) {
        const i32* R = rows_below(sf, J);
        const i32 lastJ = sf.last(J);
        std::vector<i32> list;
        list.reserve(static_cast<std::size_t>(m) + in.size());
        for (i32 t = 0; t < m; ++t) {
          taken[static_cast<std::size_t>(R[t])] = J;
          list.push_back(R[t]);
        }
        lowest = m > 0 ? R[0] : 0;
        for (i32 r : in) {
          if (r <= lastJ || taken[static_cast<std::size_t>(r)] == J) continue;
          taken[static_cast<std::size_t>(r)] = J;
          list.push_back(r);
          if (lowest == 0 || r < lowest) lowest = r;
        }
        in.swap(list);
      }
      g.flops += lu_recurrence_flops(sf.width(J), in.empty() ? m : static_cast<i64>(in.size()));
      if (max_flops > 0.0 && g.flops > max_flops) {
        g.over_bound = true;
        return Status::ok;
      }
      if (in.empty()) continue;
      if (static_cast<i32>(in.size()) == m) {
        std::vector<i32>().swap(in);
        continue;
      }
      changed[static_cast<std::size_t>(J - 1)] = 1;
      auto& list = grown[static_cast<std::size_t>(J - 1)];
      list.swap(in);
      const i32 P = sf.snode[lowest - 1];
      auto& up = extra[static_cast<std::size_t>(P - 1)];
      const i32 lastP = sf.last(P);
      for (i32 r : list)
        if (r > lastP) up.push_back(r);
    }
    for (i32 J = 1; J <= ns; ++J)
      if (changed[static_cast<std::size_t>(J - 1)] != 0)
        std::sort(grown[static_cast<std::size_t>(J - 1)].begin(), grown[static_cast<std::size_t>(J - 1)].end());

    // The grown storage: row lists, column starts of L and of U.
    g.xlindx.assign(static_cast<std::size_t>(ns) + 1, 1);
    g.xlnz.assign(static_cast<std::size_t>(n) + 1, 1);
    g.xunz.assign(static_cast<std::size_t>(n) + 1, 1);
    i64 total_rows = 0;
    for (i32 J = 1; J <= ns; ++J) {
      const i64 m = changed[static_cast<std::size_t>(J - 1)] ? static_cast<i64>(grown[J - 1].size())
                                                              : sf.rows(J) - sf.width(J);
      total_rows += sf.width(J) + m;
    }
    g.lindx.resize(static_cast<std::size_t>(total_rows));
    i64 at = 0, l = 1, u = 1;
    for (i32 J = 1; J <= ns; ++J) {
      g.xlindx[static_cast<std::size_t>(J - 1)] = at + 1;
      const i32 w = sf.width(J);
      for (i32 c = sf.first(J); c <= sf.last(J); ++c) g.lindx[static_cast<std::size_t>(at++)] = c;
      i32 m;
      if (changed[static_cast<std::size_t>(J - 1)]) {
        const auto& list = grown[static_cast<std::size_t>(J - 1)];
        std::copy(list.begin(), list.end(), g.lindx.begin() + at);
        m = static_cast<i32>(list.size());
      } else {
        m = sf.rows(J) - w;
        std::copy(rows_below(sf, J), rows_below(sf, J) + m, g.lindx.begin() + at);
      }
      at += m;
      for (i32 c = sf.first(J); c <= sf.last(J); ++c) {
        g.xlnz[static_cast<std::size_t>(c - 1)] = l;
        g.xunz[static_cast<std::size_t>(c - 1)] = u;
        l += w + m;
        u += m;
      }
    }
    g.xlindx[static_cast<std::size_t>(ns)] = at + 1;
    g.xlnz[static_cast<std::size_t>(n)] = l;
    g.xunz[static_cast<std::size_t>(n)] = u;
    g.sf = sf;
    g.sf.xlindx = g.xlindx.data();
    g.sf.lindx = g.lindx.data();
    g.sf.xlnz = g.xlnz.data();
    g.sf.xunz = g.xunz.data();
    g.sf.count_l = l - 1;
    g.sf.count_u = u - 1;
    return Status::ok;
  } catch (const std::bad_alloc&) {
    g.outside = 0;
    return Status::solve_memory;
  }
}

template <class T>
void copy_factor_to_grown(const SymbolicFactor& sf, const T* lnz, const T* unz, const SymbolicFactor& grown, T* lnz2,
                          T* unz2, i32 threads, Crew* crew) {
  tree_for_each(crew, threads, sf.nsuper, 16, [&](i32 idx, i32) {
    const i32 J = idx + 1;
    const i32 f = sf.first(J), w = sf.width(J);
    const i32 r = sf.rows(J), m = r - w;
    const i32 r2 = grown.rows(J), m2 = r2 - w;
    const T* L = lnz + (sf.xlnz[f - 1] - 1);
    const T* U = unz + (sf.xunz[f - 1] - 1);
    T* L2 = lnz2 + (grown.xlnz[f - 1] - 1);
    T* U2 = unz2 + (grown.xunz[f - 1] - 1);
    if (m2 == m) {
      // The list did not grow: the same block.
      std::copy(L, L + static_cast<i64>(r) * w, L2);
      std::copy(U, U + static_cast<i64>(m) * w, U2);
      return;
    }
    // The old rows below the block are a subset of the grown ones: both
    // lists ascend, so one walk places them.
    const i32* R = sf.lindx + (sf.xlindx[J - 1] - 1) + w;
    const i32* R2 = grown.lindx + (grown.xlindx[J - 1] - 1) + w;
    for (i32 c = 0; c < w; ++c) {
      const T* lc = L + static_cast<i64>(c) * r;
      T* lc2 = L2 + static_cast<i64>(c) * r2;
      std::copy(lc, lc + w, lc2);
      const T* uc = U + static_cast<i64>(c) * m;
      T* uc2 = U2 + static_cast<i64>(c) * m2;
      for (i32 q = 0, q2 = 0; q < m; ++q, ++q2) {
        while (R2[q2] != R[q]) ++q2;
        lc2[w + q2] = lc[w + q];
        uc2[q2] = uc[q];
      }
    }
  });
}

template void copy_factor_to_grown<double>(const SymbolicFactor&, const double*, const double*, const SymbolicFactor&,
                                           double*, double*, i32, Crew*);
template void copy_factor_to_grown<std::complex<double>>(const SymbolicFactor&, const std::complex<double>*,
                                                         const std::complex<double>*, const SymbolicFactor&,
                                                         std::complex<double>*, std::complex<double>*, i32, Crew*);

}  // namespace velquor
