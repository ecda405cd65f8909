// Gather of right-hand sides into factor order and scatter of the solutions
// back into the caller's numbering, through the fill-reducing ordering and,
// for matched matrices, the matching permutation and the scale factors.
//
//   gather   x(i) = b(q(r)) * factor, r the caller's index behind position i
//   scatter  dest(q(r)) = x(i) * factor
//
// q(r) = r, or r - partial_offset(r) in the compact layout, where only the
// marked unknowns have a place (an unmarked r reads zero and receives
// nothing).  Columns are processed in parallel (rows for one right-hand
// side) by a team of PermuteArgs::threads.  The values are moved, never combined, so the
// symmetry of the factor only names the instance.
#pragma once

#include <omp.h>

#include <algorithm>
#include <complex>

#include "common/vector_helpers.hpp"
#include "solve/solve.hpp"

namespace velquor {

namespace gather_detail {

template <class T>
struct Frame {
  i32 m;     // rows per column of x and b
  i32 off;   // factor position i is stored at i - off
  i32 lo;    // first factor position present
  bool compact;
};

template <class T>
Frame<T> frame(const PermuteArgs<T>& p) {
  const bool compact = p.partial >= 2;
  const i32 k = std::clamp(p.k, 0, p.n);
  Frame<T> f;
  f.compact = compact;
  f.m = compact ? k : p.n;
  f.off = compact ? p.n - k : 0;
  f.lo = f.off + 1;
  return f;
}

template <class T>
i32 place(const PermuteArgs<T>& p, const Frame<T>& f, i32 r) {
  return f.compact ? r - p.partial_offset[r - 1] : r;
}

// Whether the caller's index r has a place in b and x.  In the compact
// layout only the marked unknowns do: partial_offset counts the unmarked
// unknowns up to r, so r is marked when the count does not grow at r.  A
// matching of an LU type may bring an unmarked row into the trailing
// block; its value of b is zero, and it receives nothing.
template <class T>
bool has_place(const PermuteArgs<T>& p, const Frame<T>& f, i32 r) {
  if (!f.compact) return true;
  const i32 before = r > 1 ? p.partial_offset[r - 2] : 0;
  return p.partial_offset[r - 1] == before;
}


}  // namespace gather_detail

template <class T, Sym S>
void psol_fwgath_velquor(const PermuteArgs<T>& p, T* x, const T* b) {
  using namespace gather_detail;
  const Frame<T> f = frame(p);
  const i64 ld = f.m;
  if (f.m <= 0 || p.nrhs <= 0) return;
  if (p.solve_parts == 2) {
    std::copy(b, b + ld * p.nrhs, x);
    return;
  }
  // Which caller index feeds factor position i, and which scale factor.
  const bool rows_side = !p.transposed && p.kind.unsymmetric();
  const bool via_match = rows_side && p.matched && p.match_perm != nullptr;
  const bool scaled = p.scaled && p.scale != nullptr;
  const double* factor = scaled ? p.scale + (rows_side ? p.n : 0) - 1 : nullptr;  // by 1-based index
  const i32* perm = p.perm;
  const i32* match = via_match ? p.match_perm - 1 : nullptr;  // by 1-based index
  // Rows [lo, hi) of column c (0-based factor positions).
  auto rows = [&](i64 c, i32 lo, i32 hi) {
    const T* bc = b + c * ld - 1;  // by 1-based caller index
    T* xc = x + c * ld;
    if (f.compact) {
      for (i32 i = lo + f.off; i < hi + f.off; ++i) {
        i32 r = perm[i];
        if (match != nullptr) r = match[r];
        T v = T(0);
        if (has_place(p, f, r)) {
          v = bc[place(p, f, r)];
          if (factor != nullptr) v *= factor[r];
        }
        xc[i - f.off] = v;
      }
      return;
    }
    // The full layout, one loop per case.
    if (match == nullptr && factor == nullptr) {
      for (i32 i = lo; i < hi; ++i) xc[i] = bc[perm[i]];
    } else if (match == nullptr) {
      for (i32 i = lo; i < hi; ++i) {
        const i32 r = perm[i];
        xc[i] = bc[r] * factor[r];
      }
    } else if (factor == nullptr) {
      for (i32 i = lo; i < hi; ++i) xc[i] = bc[match[perm[i]]];
    } else {
      for (i32 i = lo; i < hi; ++i) {
        const i32 r = match[perm[i]];
        xc[i] = bc[r] * factor[r];
      }
    }
  };
  // A team only for a gather long enough to feed it (vector_team): a
  // short one costs less than waking the team.
  const i64 total = static_cast<i64>(f.m) * p.nrhs;
  const int team = p.threads > 1 ? std::min(p.threads, vector_team(total)) : 1;
  if (team == 1) {
    for (i64 c = 0; c < p.nrhs; ++c) rows(c, 0, f.m);
  } else if (p.nrhs == 1) {
    // One right-hand side: rows split among the team.
#pragma omp parallel num_threads(team)
    {
      const i32 t = omp_get_thread_num(), q = omp_get_num_threads();
      const i64 lo = static_cast<i64>(f.m) * t / q, hi = static_cast<i64>(f.m) * (t + 1) / q;
      rows(0, static_cast<i32>(lo), static_cast<i32>(hi));
    }
  } else {
#pragma omp parallel for schedule(static) num_threads(team)
    for (i64 c = 0; c < p.nrhs; ++c) rows(c, 0, f.m);
  }
}

template <class T, Sym S>
void psol_bwscat_velquor(const PermuteArgs<T>& p, i32 solution_in_b, T* x, T* b, T* temp) {
  using namespace gather_detail;
  const Frame<T> f = frame(p);
  const i64 ld = f.m;
  if (f.m <= 0 || p.nrhs <= 0) return;
  if (p.solve_parts == 1) {
    if (solution_in_b == 1) std::copy(x, x + ld * p.nrhs, b);
    return;
  }
  if (solution_in_b != 0 && solution_in_b != 1) return;
  const bool rows_side = p.transposed && p.kind.unsymmetric();
  const bool via_match = rows_side && p.matched && p.match_perm != nullptr;
  const bool scaled = p.scaled && p.scale != nullptr;
  const i64 factor_base = rows_side ? p.n : 0;
  const double* factor = scaled ? p.scale + factor_base - 1 : nullptr;  // by 1-based index
  const i32* perm = p.perm;
  const i32* match = via_match ? p.match_perm - 1 : nullptr;  // by 1-based index
  auto deliver = [&](i64 c, T* dest) {
    const T* xc = x + c * ld;
    T* d = dest - 1;  // by 1-based caller index
    if (f.compact) {
      for (i32 i = f.lo; i <= p.n; ++i) {
        i32 r = perm[i - 1];
        if (match != nullptr) r = match[r];
        if (!has_place(p, f, r)) continue;
        T v = xc[i - f.off - 1];
        if (factor != nullptr) v *= factor[r];
        d[place(p, f, r)] = v;
      }
      return;
    }
    // The full layout, one loop per case.
    const i32 n = p.n;
    if (match == nullptr && factor == nullptr) {
      for (i32 i = 0; i < n; ++i) d[perm[i]] = xc[i];
    } else if (match == nullptr) {
      for (i32 i = 0; i < n; ++i) {
        const i32 r = perm[i];
        d[r] = xc[i] * factor[r];
      }
    } else if (factor == nullptr) {
      for (i32 i = 0; i < n; ++i) d[match[perm[i]]] = xc[i];
    } else {
      for (i32 i = 0; i < n; ++i) {
        const i32 r = match[perm[i]];
        d[r] = xc[i] * factor[r];
      }
    }
  };
  if (solution_in_b == 1) {
#pragma omp parallel for schedule(static) if (p.nrhs > 1 && p.threads > 1) num_threads(std::max(p.threads, 1))
    for (i64 c = 0; c < p.nrhs; ++c) deliver(c, b + c * ld);
    return;
  }
  // The solution stays in x: each column is permuted through one column of
  // temp (m values, within the caller's slice) and copied back.
  for (i64 c = 0; c < p.nrhs; ++c) {
    deliver(c, temp);
    std::copy(temp, temp + ld, x + c * ld);
  }
}

// ------------------------------------------------------------ row layout
//
// The solves of a block of right-hand sides keep the block in the row
// layout: row i of the factor order (stored at i - off, as in x) holds the
// block's `cols` values side by side, y((i - off - 1) cols + j) for column
// j, so that a supernode's rows are one contiguous stretch and a row below
// it one short one (solve_row_blocks.hpp).  The gather and the scatter move
// the block between the caller's columns (values of V) and this layout
// (values of T: a float factor's block is rounded on the way in and
// widened on the way out, the scale factors applied in V).
//
// Both walk the caller's columns in order, through a map from each place
// q of a column to its row of the block (RowMap, made once per solve):
// the caller's values are then read and written in sequence, and a row of
// the block, whose values share a few cache lines, is the one place
// reached out of order.

/// For every place q (0-based) of a column of b or x: the row of the block
/// (0-based, -1 for none) that b(q) is gathered into, and the row that is
/// delivered to q, with their scale factors (null without scaling); the
/// rows of the block that no value of b reaches (zero: an unmarked row a
/// matching brings into a compact partial solve).
struct RowMap {
  i32 m = 0;  // places per column
  const i32* in = nullptr;
  const double* in_scale = nullptr;
  const i32* out = nullptr;
  const double* out_scale = nullptr;
  const i32* zero_rows = nullptr;
  i32 zero_count = 0;
};

/// The room a RowMap of p takes: m ints and m doubles per side and m ints
/// of zero rows, in doubles.
template <class V>
i64 row_map_doubles(const PermuteArgs<V>& p) {
  const i64 m = gather_detail::frame(p).m;
  return 2 * (m + (m + 1) / 2) + (m + 1) / 2 + 3;
}

/// The RowMap of p, laid out in `room` (row_map_doubles(p) doubles).
template <class V>
RowMap row_map(const PermuteArgs<V>& p, double* room) {
  using namespace gather_detail;
  const Frame<V> f = frame(p);
  RowMap map;
  map.m = std::max(f.m, 0);
  const i64 m = map.m;
  double* in_scale = room;
  double* out_scale = room + m;
  i32* in = reinterpret_cast<i32*>(room + 2 * m);
  i32* out = in + m;
  i32* zero_rows = out + m;
  const bool scaled = p.scaled && p.scale != nullptr;
  // One side: the plain solve gathers the rows of an unsymmetric matrix
  // and scatters its unknowns; the transposed solve the other way round.
  auto fill = [&](bool rows_side, i32* row_of, double* scale_of, i32* missing, i32* missing_count) {
    std::fill(row_of, row_of + m, -1);
    const bool via_match = rows_side && p.matched && p.match_perm != nullptr;
    const double* factor = scaled ? p.scale + (rows_side ? p.n : 0) - 1 : nullptr;  // by 1-based index
    for (i32 i = f.lo; i <= p.n; ++i) {
      i32 r = p.perm[i - 1];
      if (via_match) r = p.match_perm[r - 1];
      if (!has_place(p, f, r)) {
        if (missing != nullptr) missing[(*missing_count)++] = i - f.lo;
        continue;
      }
      const i64 q = place(p, f, r) - 1;
      row_of[q] = i - f.lo;
      scale_of[q] = factor != nullptr ? factor[r] : 1.0;
    }
  };
  i32 zero_count = 0;
  fill(!p.transposed && p.kind.unsymmetric(), in, in_scale, zero_rows, &zero_count);
  fill(p.transposed && p.kind.unsymmetric(), out, out_scale, nullptr, nullptr);
  map.in = in;
  map.out = out;
  map.in_scale = scaled ? in_scale : nullptr;
  map.out_scale = scaled ? out_scale : nullptr;
  map.zero_rows = zero_rows;
  map.zero_count = zero_count;
  return map;
}

namespace gather_detail {

// Places of a caller's column moved together: for each column of the
// block the chunk's values are read (or written) in sequence, and the rows
// of the block they reach, a few cache lines each, stay in cache from one
// column to the next.
inline constexpr i32 row_chunk = 256;

}  // namespace gather_detail

/// y (row layout, `cols` values per row) := the columns of b (leading
/// dimension m, the rows of x) permuted and scaled as psol_fwgath_velquor
/// places them in x, rounded to T.  The rows of the factor order from
/// `kept_from` on are also written to `kept` as values of V (see
/// scatter_rows).
template <class V, class T>
void gather_rows(const PermuteArgs<V>& p, const RowMap& map, const V* b, i32 cols, T* y, V* kept = nullptr,
                 i32 kept_from = 0) {
  using namespace gather_detail;
  const Frame<V> f = frame(p);
  const i64 ld = f.m;
  if (f.m <= 0 || cols <= 0) return;
  const i64 c = cols;
  // Rows of the block from `first_kept` (0-based) on are kept.
  const bool with_kept = kept != nullptr && kept_from >= f.lo && kept_from <= p.n;
  const i64 first_kept = with_kept ? kept_from - f.lo : ld;
  const bool plain = p.solve_parts == 2;  // the forward result in factor order: the same rows, unscaled
  for (i32 k = 0; !plain && k < map.zero_count; ++k) {
    const i64 row = map.zero_rows[k];
    std::fill(y + row * c, y + (row + 1) * c, T(0));
    if (row >= first_kept) std::fill(kept + (row - first_kept) * c, kept + (row - first_kept + 1) * c, V(0));
  }
  for (i64 q0 = 0; q0 < ld; q0 += row_chunk) {
    const i64 q1 = std::min(ld, q0 + row_chunk);
    for (i64 j = 0; j < c; ++j) {
      const V* bj = b + j * ld;
      for (i64 q = q0; q < q1; ++q) {
        const i64 row = plain ? q : map.in[q];
        if (row < 0) continue;
        const V v = plain || map.in_scale == nullptr ? bj[q] : V(bj[q] * map.in_scale[q]);
        y[row * c + j] = static_cast<T>(v);
        if (row >= first_kept) kept[(row - first_kept) * c + j] = v;
      }
    }
  }
}

/// Moves the solution from y (row layout) to where psol_bwscat_velquor
/// delivers it: the caller's numbering in x (solution_in_b = 0) or in b
/// (= 1), in which case x receives the unscaled solution in factor order as
/// the scatter leaves it there; the forward part alone (solve_parts = 1)
/// stays in factor order, in b or in x.  Rows of the factor order from
/// `kept_from` on are taken from `kept` (values of V, `cols` per row)
/// instead of y: the Schur rows, which pass the solve untouched, keep the
/// values gathered before a float factor's rounding.
template <class T, class V>
void scatter_rows(const PermuteArgs<V>& p, const RowMap& map, i32 solution_in_b, const T* y, i32 cols, V* x,
                  V* b, const V* kept = nullptr, i32 kept_from = 0) {
  using namespace gather_detail;
  const Frame<V> f = frame(p);
  const i64 ld = f.m;
  if (f.m <= 0 || cols <= 0) return;
  const i64 c = cols;
  const bool with_kept = kept != nullptr && kept_from >= f.lo && kept_from <= p.n;
  const i64 first_kept = with_kept ? kept_from - f.lo : ld;
  // Row `row` (0-based) of the block as values of V.
  auto value = [&](i64 row, i64 j) -> V {
    if (row >= first_kept) return kept[(row - first_kept) * c + j];
    return static_cast<V>(y[row * c + j]);
  };
  // The rows of the block from `row_of` (identity when null) into the
  // columns of d, scaled by `scale_of`.
  auto deliver = [&](V* d, const i32* row_of, const double* scale_of) {
    for (i64 q0 = 0; q0 < ld; q0 += row_chunk) {
      const i64 q1 = std::min(ld, q0 + row_chunk);
      for (i64 j = 0; j < c; ++j) {
        V* dj = d + j * ld;
        for (i64 q = q0; q < q1; ++q) {
          const i64 row = row_of == nullptr ? q : row_of[q];
          if (row < 0) continue;
          const V v = value(row, j);
          dj[q] = scale_of == nullptr ? v : V(v * scale_of[q]);
        }
      }
    }
  };
  if (p.solve_parts == 1 || (solution_in_b != 0 && solution_in_b != 1)) {
    // The forward part, in b or in the working array x; any other
    // destination leaves the result in factor order in x.
    deliver(solution_in_b == 1 ? b : x, nullptr, nullptr);
    return;
  }
  if (solution_in_b == 1) deliver(x, nullptr, nullptr);
  deliver(solution_in_b == 1 ? b : x, map.out, map.out_scale);
}

}  // namespace velquor
