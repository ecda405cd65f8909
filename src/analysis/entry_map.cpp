// Map of the matrix entries into the factor (see entry_map.hpp).
#include "analysis/entry_map.hpp"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/matrix_kind.hpp"
#include "common/entry_guard.hpp"
#include "common/vector_helpers.hpp"

namespace velquor {

i32 sort_limit(i32 n) {
  i64 x = n;
  while (3.0 * static_cast<double>(x) * std::log(static_cast<double>(x)) + 1.0 >
         5.0 * static_cast<double>(n)) {
    x = static_cast<i64>(0.8f * static_cast<float>(x));
  }
  const i64 f = static_cast<i64>(0.8f * static_cast<float>(x));
  return static_cast<i32>(std::min<i64>(n, static_cast<i64>(static_cast<float>(f) / 0.8f)));
}

namespace {

void insertion_sort(i32* keys, i32* vals, i32 len) {
  for (i32 i = 1; i < len; ++i) {
    const i32 k = keys[i];
    const i32 v = vals[i];
    i32 j = i - 1;
    while (j >= 0 && keys[j] > k) {
      keys[j + 1] = keys[j];
      vals[j + 1] = vals[j];
      --j;
    }
    keys[j + 1] = k;
    vals[j + 1] = v;
  }
}

// Position of `key` in the row list of a supernode, searching forward from
// `pos` (the previous hit); `end` is one past the list.  -1 when absent.
i64 find_forward(const i32* lindx, i64 pos, i64 end, i32 key) {
  while (pos < end && lindx[pos] < key) ++pos;
  return (pos < end && lindx[pos] == key) ? pos : -1;
}

}  // namespace

void kgjmerge(i32 len1, i32 len2, i32* k1, i32* v1, i32* out_k, i32* out_v) {
  i32* k2 = k1 + len1;
  i32* v2 = v1 + len1;
  if (len1 <= 0 || len2 <= 0 || k2[0] >= k1[len1 - 1]) return;
  // The prefix of run 1 not above run 2's first key and the suffix of run 2
  // not below run 1's last key stay where they are.
  i32 a = 0;
  while (a < len1 && k1[a] <= k2[0]) ++a;
  i32 b = len2;
  while (b > 0 && k2[b - 1] >= k1[len1 - 1]) --b;
  i32 i = a;
  i32 j = 0;
  i32 o = 0;
  while (i < len1 || j < b) {
    if (j >= b || (i < len1 && k1[i] <= k2[j])) {
      out_k[o] = k1[i];
      out_v[o++] = v1[i++];
    } else {
      out_k[o] = k2[j];
      out_v[o++] = v2[j++];
    }
  }
  std::memcpy(k1 + a, out_k, sizeof(i32) * o);
  std::memcpy(v1 + a, out_v, sizeof(i32) * o);
}

void kgiqsort(i32 len, i32* keys, i32* vals, i32* w1, i32* w2) {
  if (len <= 1) return;
  if (len <= 4) {
    insertion_sort(keys, vals, len);
    return;
  }
  for (i32 s = 0; s < len; s += 4) insertion_sort(keys + s, vals + s, std::min<i32>(4, len - s));
  for (i32 run = 4; run < len; run *= 2) {
    for (i32 s = 0; s + run < len; s += 2 * run) {
      const i32 len2 = std::min<i32>(run, len - s - run);
      kgjmerge(run, len2, keys + s, vals + s, w1, w2);
    }
  }
}

void ipermuted_row(i32 len, i32 n, i32 q, bool& marker_clean, i32 quarter, i32* keys, i32* vals,
                   i32* w1, i32* w2, i32* marker) {
  if (len < q) {
    kgiqsort(len, keys, vals, w1, w2);
    return;
  }
  if (len == n) {
    for (i32 k = 0; k < len; ++k) w1[keys[k] - 1] = vals[k];
    for (i32 k = 0; k < len; ++k) {
      keys[k] = k + 1;
      vals[k] = w1[k];
    }
    return;
  }
  if (!marker_clean) std::fill(marker, marker + n, 0);
  for (i32 k = 0; k < len; ++k) {
    marker[keys[k] - 1] = 1;
    w1[keys[k] - 1] = vals[k];
  }
  i32 out = 0;
  for (i32 key = 1; key <= n; ++key) {
    if (marker[key - 1] != 0) {
      keys[out] = key;
      vals[out++] = w1[key - 1];
    }
  }
  if (len < quarter) {
    for (i32 k = 0; k < len; ++k) marker[keys[k] - 1] = 0;
    marker_clean = true;
  } else {
    marker_clean = false;
  }
}

void kgtransp_str_ia(i32 n, const i32* starts_, const i32* keys_, i32* vals_, i32* work_) {
  auto starts = one(starts_);
  auto keys = one(keys_);
  auto vals = one(vals_);
  auto ws = one(work_);
  for (i32 i = 1; i <= n + 1; ++i) ws(i) = starts(i);
  for (i32 i = 1; i < n; ++i) {
    for (i64 r = starts(i); r < starts(i + 1); ++r) {
      const i32 k = keys(r);
      if (k <= i) continue;
      std::swap(vals(r), vals(ws(k)));
      ws(k) += 1;
    }
  }
}

i32 invs_perm_mod(const FactorStructure& f, const i32* ia_, const i32* ja_, const EntryMap& m,
                  i32* work, i64 work_len, i32 threads) {
  const i32 n = f.n;
  auto xamap = one(m.xamap);
  xamap(1) = 1;
  if (n <= 0) return 0;
  auto ia = one(ia_);
  auto ja = one(ja_);
  auto perm = one(f.perm);
  auto invp = one(f.invp);
  const i64 stride = static_cast<i64>(n) + 1;

  // Entry (r, c) of the upper triangle lands in column min(invp(r), invp(c))
  // of the permuted lower triangle, at row key max(...).  Column j holds
  //   X: entries stored in the row of the larger key (and the diagonal),
  //      indexed +e, found by walking the rows in increasing key order, so
  //      each column receives them already sorted;
  //   Y: entries of row perm(j) itself with a larger key, indexed -e (they
  //      land transposed), a short list sorted on its own.
  // The keys are thread shares of 1..n; per share and column a count turns
  // into the share's first slot, so the X lists come out in key order
  // whatever the team.  The map is the same for every thread count.
  //
  // Work: the per-share counts (team rows of n+1) and the X sizes (n+1).
  // The count rows are reused as the position-of-row maps of the
  // supernodes.  Until an item is placed, its slot of amap holds it packed
  // as key * 2^32 + 2 e + (1 for -e): one store per item, no further array,
  // and packed items compare as their keys.
  if (work_len < 2 * stride) return step_code::symbolic_failed;
  i32 team = threads > 1 && n > 4096 ? threads : 1;
  while (team > 1 && (team + 1) * stride > work_len) --team;
  i32* xsize = work + team * stride;  // X count per column (1-based)
  using Item = std::uint64_t;
  Item* items = reinterpret_cast<Item*>(m.amap);  // 0-based slots
  auto item = [](i32 key, i64 e, bool transposed) {
    return (static_cast<Item>(key) << 32) | (static_cast<Item>(e) << 1) | (transposed ? 1u : 0u);
  };
  auto xsuper = one(f.xsuper);
  auto xlindx = one(f.xlindx);
  auto xlnz = one(f.xlnz);
  const i32* lindx0 = f.lindx - 1;  // lindx0[pos] is lindx(pos)
  bool placed = true;

  // No if clause: a team of one runs as a real team.  With LLVM's OpenMP
  // runtime a serialized region holding these worksharing loops left the
  // runtime unable to start the team of the next threaded BLAS call.
#pragma omp parallel num_threads(team) reduction(&& : placed)
  {
    const int t = omp_get_thread_num();
    const int nt = omp_get_num_threads();
    i32* cnt = work + static_cast<i64>(t) * stride;
    i64 kb = 0;
    i64 ke = 0;
    static_share<i64>(n, t, nt, kb, ke);
    std::fill(cnt, cnt + stride, 0);
#pragma omp barrier
    // Counts: X items per column from this share's rows, and the Y count of
    // every column of the share (kept in xamap(k+1) until the prefix).
    for (i32 k = static_cast<i32>(kb) + 1; k <= static_cast<i32>(ke); ++k) {
      const i32 r = perm(k);
      i32 larger = 0;
      for (i64 e = ia(r); e < ia(r + 1); ++e) {
        const i32 col = invp(ja(e));
        if (col <= k) {
          cnt[col] += 1;
        } else {
          ++larger;
        }
      }
      xamap(k + 1) = larger;
    }
#pragma omp barrier
#pragma omp for schedule(static)
    for (i32 col = 1; col <= n; ++col) {
      i32 run = 0;
      for (int s = 0; s < nt; ++s) {
        i32& c = work[static_cast<i64>(s) * stride + col];
        const i32 here = c;
        c = run;
        run += here;
      }
      xsize[col] = run;
    }
#pragma omp single
    {
      for (i32 j = 1; j <= n; ++j) xamap(j + 1) = xamap(j) + xsize[j] + xamap(j + 1);
    }
    // X items into their slots, in key order within every column.
    for (i32 k = static_cast<i32>(kb) + 1; k <= static_cast<i32>(ke); ++k) {
      const i32 r = perm(k);
      for (i64 e = ia(r); e < ia(r + 1); ++e) {
        const i32 col = invp(ja(e));
        if (col > k) continue;
        items[static_cast<i64>(xamap(col)) - 1 + cnt[col]++] = item(k, e, false);
      }
    }
#pragma omp barrier
    // Supernode by supernode: the position of every row in the list, then
    // per column the Y items merged in behind and every item placed.
    i32* where = cnt;
    std::vector<Item> ylist;
    bool ok = true;
#pragma omp for schedule(dynamic, 16)
    for (i32 sup = 1; sup <= f.nsuper; ++sup) {
      if (!ok) continue;
      const i64 begin = xlindx(sup);
      const i64 len = xlindx(sup + 1) - begin;
      for (i64 q = 0; q < len; ++q) where[lindx0[begin + q]] = static_cast<i32>(q);
      for (i32 j = xsuper(sup); j < xsuper(sup + 1) && ok; ++j) {
        const i32 r = perm(j);
        ylist.clear();
        for (i64 e = ia(r) + 1; e < ia(r + 1); ++e) {
          const i32 col = invp(ja(e));
          if (col > j) ylist.push_back(item(col, e, true));
        }
        std::sort(ylist.begin(), ylist.end());
        const i64 first = static_cast<i64>(xamap(j)) - 1;
        i64 x = xsize[j] - 1;
        i64 y = static_cast<i64>(ylist.size()) - 1;
        for (i64 o = x + y + 1; y >= 0; --o) {
          const Item yi = ylist[static_cast<std::size_t>(y)];
          if (x >= 0 && items[first + x] > yi) {
            items[first + o] = items[first + x--];
          } else {
            items[first + o] = yi;
            --y;
          }
        }
        const i64 last = static_cast<i64>(xamap(j + 1)) - 1;
        for (i64 slot = first; slot < last; ++slot) {
          const Item it = items[slot];
          const i32 key = static_cast<i32>(it >> 32);
          const i32 q = where[key];
          if (q < 0 || q >= len || lindx0[begin + q] != key) {
            ok = false;
            break;
          }
          const i64 place = xlnz(j) + q;
          m.amap[slot] = (it & 1u) != 0 ? -place : place;
          m.luperm[slot] = static_cast<i32>((it & 0xffffffffu) >> 1);
          if (m.amap_row != nullptr) m.amap_row[slot] = perm(key);
        }
      }
    }
    placed = ok;
  }
  return placed ? 0 : step_code::symbolic_failed;
}

i32 inv_perm_mod_mod(const FactorStructure& f, const i32* ia_, const i32* ja_, i32 matrix_type,
                     bool completed_pattern, const i32* match_perm_, i32* xadj_, i32* adjncy_,
                     const EntryMap& m, i32* work, i64& l_count, i64& u_count) {
  const i32 n = f.n;
  auto ia = one(ia_);
  auto ja = one(ja_);
  auto perm = one(f.perm);
  auto invp = one(f.invp);
  auto xadj = one(xadj_);
  auto adj = one(adjncy_);
  const i64 nnz = static_cast<i64>(ia(n + 1)) - 1;
  const i64 adj_len = static_cast<i64>(xadj(n + 1)) - 1;
  auto a_row = [&](i32 i) -> i32 { return match_perm_ ? match_perm_[i - 1] : i; };
  bool identity = true;
  if (match_perm_ != nullptr) {
    for (i32 i = 1; i <= n && identity; ++i) identity = match_perm_[i - 1] == i;
  }
  const bool unchanged = decode_matrix_type(matrix_type).pattern_symmetric
                             ? !completed_pattern
                             : (identity && nnz == n + adj_len);

  // The pattern the lists are made of, row by row (rows in the numbering of
  // the graph): A itself, or the union of the graph and the diagonal with
  // each position matched against the row of A it comes from (0: absent).
  const i64 union_len = unchanged ? 0 : n + adj_len;
  auto ustart = one(work);                        // n+1
  i32* ucols_ = work + (n + 1);                   // union_len
  i32* uidx_ = ucols_ + union_len;                // union_len
  i32* vals_ = uidx_ + union_len;                 // list values: max(nnz, union_len)
  i32* w1 = vals_ + std::max(nnz, union_len);     // n
  i32* w2 = w1 + n;                               // n
  i32* marker = w2 + n;                           // n
  i32* tstart = marker + n;                       // n+1
  auto ucols = one(ucols_);
  auto uidx = one(uidx_);
  auto vals = one(vals_);
  auto keys = one(adjncy_);
  if (!unchanged) {
    i64 pos = 1;
    for (i32 i = 1; i <= n; ++i) {
      ustart(i) = static_cast<i32>(pos);
      bool diagonal = false;
      for (i64 e = xadj(i); e <= xadj(i + 1); ++e) {
        const bool end = e == xadj(i + 1);
        if (!diagonal && (end || adj(e) > i)) {
          ucols(pos++) = i;
          diagonal = true;
        }
        if (!end) ucols(pos++) = adj(e);
      }
      // Match against row a_row(i) of A (both sorted).
      const i32 r = a_row(i);
      i64 e = ia(r);
      for (i64 u = ustart(i); u < pos; ++u) {
        while (e < ia(r + 1) && ja(e) < ucols(u)) ++e;
        uidx(u) = (e < ia(r + 1) && ja(e) == ucols(u)) ? static_cast<i32>(e) : 0;
      }
    }
    ustart(n + 1) = static_cast<i32>(pos);
  }
  auto row_begin = [&](i32 i) -> i64 { return unchanged ? ia(i) : ustart(i); };
  auto row_end = [&](i32 i) -> i64 { return unchanged ? ia(i + 1) : ustart(i + 1); };

  // Lists by new row: list j is row perm(j) with keys invp(column).
  auto start = one(xadj_);
  {
    i32 s = 1;
    for (i32 j = 1; j <= n; ++j) {
      const i32 i = perm(j);
      const i64 len = row_end(i) - row_begin(i);
      start(j) = s;
      s += static_cast<i32>(len);
    }
    start(n + 1) = s;
    // The pattern is structurally symmetric, so the rows that hold column
    // perm(c) are the columns of row perm(c): filled key by key, every list
    // receives its keys in increasing order, with no sort.  Each item first
    // carries the position of its mirror entry (c's row, the list's
    // column); one transposition then gives every item its own.
    i32* fill = w1;  // next free item of list j at fill[j - 1]
    for (i32 j = 1; j <= n; ++j) fill[j - 1] = start(j);
    for (i32 c = 1; c <= n; ++c) {
      const i32 col = perm(c);
      for (i64 e = row_begin(col); e < row_end(col); ++e) {
        const i32 j = invp(unchanged ? ja(e) : ucols(e));
        const i32 out = fill[j - 1]++;
        keys(out) = c;
        vals(out) = unchanged ? static_cast<i32>(e) : uidx(e);
      }
    }
    kgtransp_str_ia(n, xadj_, adjncy_, vals_, tstart);
  }

  auto xsuper = one(f.xsuper);
  auto xlindx = one(f.xlindx);
  auto xlnz = one(f.xlnz);
  auto xunz = one(f.xunz);
  auto luperm = one(m.luperm);
  auto xamap = one(m.xamap);
  auto amap = one(m.amap);
  auto xamap_u = one(m.xamap_u);
  auto amap_u = one(m.amap_u);
  const i32* lindx0 = f.lindx - 1;
  const i32 nsuper = f.nsuper;

  // U lists: row j's entries whose column lies below j's supernode block.
  xamap_u(1) = 1;
  i64 next = 1;
  for (i32 sup = 1; sup < nsuper; ++sup) {
    const i32 width = xsuper(sup + 1) - xsuper(sup);
    const i64 below_begin = xlindx(sup) + width;
    const i64 list_end = xlindx(sup + 1);
    const i32 first_below = below_begin < list_end ? lindx0[below_begin] : n + 1;
    for (i32 j = xsuper(sup); j < xsuper(sup + 1); ++j) {
      i64 hit = below_begin;
      for (i64 r = start(j); r < start(j + 1); ++r) {
        const i32 key = keys(r);
        if (key < first_below || vals(r) == 0) continue;
        hit = find_forward(lindx0, hit, list_end, key);
        if (hit < 0) return step_code::symbolic_failed;
        amap_u(next) = xunz(j) + (hit - below_begin);
        luperm(next) = vals(r);
        if (m.amap_row != nullptr) m.amap_row[next - 1] = a_row(perm(j));
        ++next;
      }
      xamap_u(j + 1) = static_cast<i32>(next);
    }
  }
  const i32 last_first = nsuper >= 1 ? xsuper(nsuper) : 1;
  u_count = xamap_u(last_first) - 1;
  const i64 l_entries = nnz - u_count;
  if (u_count > 0) {
    std::memmove(m.luperm + l_entries, m.luperm, sizeof(i32) * u_count);
    if (m.amap_row != nullptr) {
      std::memmove(m.amap_row + l_entries, m.amap_row, sizeof(i32) * u_count);
    }
  }

  // Column lists: after the transposition, item (j, k) of list j carries
  // the entry at (k, j).
  kgtransp_str_ia(n, xadj_, adjncy_, vals_, tstart);
  xamap(1) = 1;
  next = 1;
  for (i32 sup = 1; sup <= nsuper; ++sup) {
    const i64 list_begin = xlindx(sup);
    const i64 list_end = xlindx(sup + 1);
    const i32 fstcol = xsuper(sup);
    for (i32 j = fstcol; j < xsuper(sup + 1); ++j) {
      i64 hit = list_begin;
      for (i64 r = start(j); r < start(j + 1); ++r) {
        const i32 key = keys(r);
        if (key < fstcol || vals(r) == 0) continue;
        hit = find_forward(lindx0, hit, list_end, key);
        if (hit < 0 || next > l_entries) return step_code::symbolic_failed;
        amap(next) = xlnz(j) + (hit - list_begin);
        luperm(next) = vals(r);
        if (m.amap_row != nullptr) m.amap_row[next - 1] = a_row(perm(key));
        ++next;
      }
      xamap(j + 1) = static_cast<i32>(next);
    }
  }
  if (next - 1 != l_entries) return step_code::symbolic_failed;
  for (i32 j = last_first + 1; j <= n + 1; ++j) xamap_u(j) = xamap_u(last_first);
  l_count = (l_entries + 1) / 2 * 2;
  return 0;
}

}  // namespace velquor

using velquor::i32;
using velquor::i64;

extern "C" {

VELQUOR_EXPORT void kgiqsort_velquor_(const i32* len, i32* keys, i32* vals, i32* w1, i32* w2) try {
  velquor::kgiqsort(*len, keys, vals, w1, w2);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void kgjmerge_(const i32* len1, const i32* len2, i32* k1, i32*, i32* out_k, i32* v1, i32*, i32* out_v,
                              i32*) try {
  velquor::kgjmerge(*len1, *len2, k1, v1, out_k, out_v);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void ipermuted_row_velquor_(const i32* len, const i32* n, const i32* q, i32* marker_clean,
                                           const i32* quarter, i32* keys, i32* vals, i32* w1, i32* w2,
                                           i32* marker) try {
  bool clean = *marker_clean != 0;
  velquor::ipermuted_row(*len, *n, *q, clean, *quarter, keys, vals, w1, w2, marker);
  *marker_clean = clean ? 1 : 0;
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void kgtransp_str_ia_velquor_(const i32* n, const i32*, const i32* starts, const i32* keys, i32* vals,
                                             i32* work_starts) try {
  velquor::kgtransp_str_ia(*n, starts, keys, vals, work_starts);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
