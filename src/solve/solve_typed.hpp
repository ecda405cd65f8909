// The body of one solve for a template instance (scalar, symmetry): gather
// into factor order, the substitutions, scatter back; several right-hand
// sides are cut into blocks of columns that the tree engine's team solves
// concurrently, each in its own slice of the work area.  Included by the
// instantiation file of each arithmetic.
#pragma once

#include <algorithm>
#include <type_traits>
#include <vector>

#include "common/memory.hpp"
#include "factor_real/partitioned_dispatch.hpp"
#include "schedule/schedule.hpp"
#include "schedule/tree_sweeps.hpp"
#include "solve/convert.hpp"
#include "solve/gather_scatter.hpp"
#include "solve/solve.hpp"
#include "solve/solve_one.hpp"
#include "solve/solve_row_blocks.hpp"
#include "solve/solve_sweeps.hpp"

namespace velquor {

namespace solve_detail {

// Factor entries (L, and U of the LU kinds) from which a one-right-hand-side
// solve shares its sweeps (the subtree scheme).  The sweeps read each entry
// twice and are bound by memory; below some 10^7 entries (a few
// milliseconds on one core) waking helpers costs more than they save, and
// the single-thread scheme, which applies the large blocks through level-2
// calls, is the faster.
inline constexpr i64 subtree_solve_entries = 10'000'000;

// Up to this many entries the sweeps run on the handle's crew
// (schedule/crew.hpp), from it on the OpenMP team.  A solve of the middle
// range lasts a few times the time a sleeping thread takes to wake, and the
// crew never makes the caller wait for a helper that is not running (where
// other processes share the cores an OpenMP region waits for every member,
// and the runtime's idle threads spin between regions).  A large solve's
// phases are long beside those waits, and the runtime's team, whose
// threads spin briefly between the phases, starts each phase at once.
inline constexpr i64 crew_solve_entries = 50'000'000;

// Entries the sweeps of a solve read: L, and U of the LU kinds.
inline i64 swept_entries(const SymbolicFactor& sf) { return sf.count_l + sf.count_u; }

inline bool subtree_worth_sharing(const SymbolicFactor& sf) {
  return swept_entries(sf) >= subtree_solve_entries || testing::requested_threads_honoured();
}

inline Crew* solve_crew(const SymbolicFactor& sf, Crew* crew) {
  return swept_entries(sf) < crew_solve_entries ? crew : nullptr;
}

// A partial solve of a matched LU factor whose matching does not keep the
// marked block: factor position i holds the caller's row
// match_perm(perm(i)) but the unknown perm(i), and the analysis ordered the
// marked unknowns last.  When a marked row lands among the leading n - k
// positions, the right-hand side of a plain solve reaches them (its forward
// sweep must run over all positions), and a transposed solve delivers a
// marked unknown from them (its backward sweep must).
inline bool partial_across_matching(const SolveCall& c) {
  const SymbolicFactor& sf = *c.symbolic;
  if (sf.partial_solve == 0 || !c.options.matched || c.match_perm == nullptr) return false;
  if (c.factor_kind == SolveKind::cholesky || c.factor_kind == SolveKind::ldlt) return false;
  const i32 n = sf.n;
  const i32 k = std::clamp(sf.partial_count, 0, n);
  if (k == 0 || sf.perm == nullptr || sf.invp == nullptr) return false;
  for (i32 i = n - k + 1; i <= n; ++i) {
    const i32 r = c.match_perm[sf.perm[i - 1] - 1];
    if (r < 1 || r > n || sf.invp[r - 1] <= n - k) return true;
  }
  return false;
}

// Values of the caller's scalar per right-hand side that such a solve needs
// in the work area: a full column of n values of T in factor order and the
// kernels' update block.
template <class T>
i64 across_matching_values(const SymbolicFactor& sf) {
  using V = caller_value_t<T>;
  const i64 t_values = static_cast<i64>(sf.n) + std::max(sf.longest_column, 1);
  const i64 bytes = t_values * static_cast<i64>(sizeof(T));
  return (bytes + static_cast<i64>(sizeof(V)) - 1) / static_cast<i64>(sizeof(V));
}

// The solve of such a partial solve on `nrhs` columns: the right-hand sides
// are gathered into full columns of factor order at the front of `temp`
// (unmarked rows of b count as zero), the side of the substitutions that
// the matching crosses runs over all positions and the other stops at the
// marked block, and only the marked unknowns are delivered.  A
// backward-only call (iparam(26) = 2) takes the forward result of the
// marked block: the leading positions are not read by the plain backward
// sweep, and are zero after the transposed forward sweep, which starts at
// the marked block.
template <class T, Sym S>
void dispatch_across_matching(const SolveCall& c, const NumericFactor<T>& f, i32 nrhs, caller_value_t<T>* x,
                              caller_value_t<T>* b, caller_value_t<T>* temp) {
  using V = caller_value_t<T>;
  const SymbolicFactor& sf = *c.symbolic;
  const SolveOptions& o = c.options;
  const i32 n = sf.n;
  const i32 k = std::clamp(sf.partial_count, 0, n);
  const i32 lead = n - k;  // the unmarked unknowns hold positions 1 .. lead
  const bool compact = sf.partial_solve >= 2;
  const i64 ld = compact ? k : n;
  const i32* perm = sf.perm;
  const i32* match = c.match_perm;
  const double* scale = o.scaled ? c.scale_factors : nullptr;
  // A plain solve takes the rows of b through the matching (row factors),
  // a transposed one delivers the unknowns of x through it.
  const bool rows_in = !o.transposed;
  auto marked = [&](i32 r) { return sf.invp[r - 1] > lead; };
  auto place = [&](i32 r) -> i64 { return compact ? r - sf.partial_offset[r - 1] : r; };

  T* full = reinterpret_cast<T*>(temp);
  for (i64 col = 0; col < nrhs; ++col) {
    T* fc = full + col * n;
    const V* bc = b + col * ld;
    if (o.solve_parts == 2) {
      std::fill(fc, fc + lead, T(0));
      for (i32 i = lead + 1; i <= n; ++i) fc[i - 1] = static_cast<T>(bc[(compact ? i - lead : i) - 1]);
      continue;
    }
    for (i32 i = 1; i <= n; ++i) {
      const i32 u = perm[i - 1];
      const i32 r = rows_in ? match[u - 1] : u;
      V v = V(0);
      if (marked(r)) {
        v = bc[place(r) - 1];
        if (scale != nullptr) v *= scale[(rows_in ? n : 0) + r - 1];
      }
      fc[i - 1] = static_cast<T>(v);
    }
  }

  SolveKernelArgs<T> a = factor_kernel_args<T>(sf, f, o, nrhs, full, full + static_cast<i64>(n) * nrhs);
  a.partial = 1;  // full columns in factor order
  a.fw_tail = o.transposed ? k : 0;
  a.bw_tail = o.transposed ? 0 : k;
  supernodal_solve<T, S>(c.factor_kind, a);

  V* dest = o.solution_in_b == 1 ? b : (o.solution_in_b == 0 ? x : nullptr);
  if (dest == nullptr) return;
  for (i64 col = 0; col < nrhs; ++col) {
    const T* fc = full + col * n;
    V* dc = dest + col * ld;
    if (o.solve_parts == 1) {
      // The forward result in factor order (of the marked block when compact).
      for (i64 i = compact ? lead : 0; i < n; ++i) dc[i - (compact ? lead : 0)] = static_cast<V>(fc[i]);
      continue;
    }
    for (i32 i = 1; i <= n; ++i) {
      const i32 u = perm[i - 1];
      const i32 r = rows_in ? u : match[u - 1];
      if (!marked(r)) continue;
      V v = static_cast<V>(fc[i - 1]);
      if (scale != nullptr) v *= scale[(rows_in ? 0 : n) + r - 1];
      dc[place(r) - 1] = v;
    }
  }
}

// The gather's and scatter's view of a solve of `cols` columns (the
// symmetric kinds never read the matching).
template <class V>
PermuteArgs<V> permute_args(const SolveCall& c, i32 cols, i32 threads) {
  const SymbolicFactor& sf = *c.symbolic;
  const SolveOptions& o = c.options;
  const bool symmetric = c.factor_kind == SolveKind::cholesky || c.factor_kind == SolveKind::ldlt;
  PermuteArgs<V> p;
  p.transposed = o.transposed;
  p.n = sf.n;
  p.kind = c.kind;
  p.nrhs = cols;
  p.perm = sf.perm;
  p.match_perm = symmetric ? nullptr : c.match_perm;
  p.scale = c.scale_factors;
  p.matched = o.matched;
  p.scaled = o.scaled;
  p.solve_parts = o.solve_parts;
  p.k = sf.partial_count;
  p.partial_offset = sf.partial_offset;
  p.partial = sf.partial_solve;
  p.threads = threads;
  return p;
}

// One dispatcher call on `nrhs` columns of x and b (already offset to the
// block), with `temp` as the kernels' update block and the scatter's
// buffer; `temp_values` is its length in values of the caller's scalar (0
// when the caller does not say).  A single right-hand side outside the
// block loop (multi false) takes the one-right-hand-side kernels, every
// call from the block loop the several-right-hand-side kernels, except a
// column solved alone (`lone`), which takes the one-column sweeps of the
// single-thread scheme.  The caller's vectors hold values of
// V = caller_value_t<T>: for a float factor they are gathered and scattered
// in double, and the gathered block is rounded to float in place for the
// substitutions and widened back after them.
template <class T, Sym S>
void dispatch(const SolveCall& c, const NumericFactor<T>& f, bool multi, i32 nrhs, caller_value_t<T>* x,
              caller_value_t<T>* b, caller_value_t<T>* temp, i64 temp_values = 0, bool lone = false) {
  using V = caller_value_t<T>;
  if (partial_across_matching(c) && temp_values >= across_matching_values<T>(*c.symbolic) * nrhs) {
    dispatch_across_matching<T, S>(c, f, nrhs, x, b, temp);
    return;
  }
  constexpr bool mixed = !std::is_same_v<T, V>;
  const SymbolicFactor& sf = *c.symbolic;
  const SolveOptions& o = c.options;
  const SolveKind kind = c.factor_kind;

  const PermuteArgs<V> p = permute_args<V>(c, nrhs, multi ? 1 : o.threads);
  psol_fwgath_velquor<V, S>(p, x, b);

  // Rows per column of the gathered block: n, or the marked unknowns of a
  // compact partial solve.
  const i64 rows = sf.partial_solve >= 2 ? std::clamp(sf.partial_count, 0, sf.n) : sf.n;
  T* xs = reinterpret_cast<T*>(x);
  // The trailing Schur unknowns (the last sf.schur rows of each gathered
  // column) pass the solve untouched, b2 as given: a float factor's
  // rounding of the block must not reach them either.
  std::vector<V> schur_rows;
  const i64 schur_count = mixed ? std::clamp<i64>(sf.schur, 0, rows) : 0;
  if constexpr (mixed) {
    if (schur_count > 0) {
      schur_rows.resize(static_cast<std::size_t>(schur_count * nrhs));
      for (i32 j = 0; j < nrhs; ++j)
        std::copy_n(x + j * rows + (rows - schur_count), schur_count, schur_rows.begin() + j * schur_count);
    }
    convert64_32_velquor(rows, nrhs, x, temp, xs);
  }

  SolveKernelArgs<T> k = factor_kernel_args<T>(sf, f, o, nrhs, xs, reinterpret_cast<T*>(temp));
  k.fw_tail = sf.partial_count;
  k.bw_tail = sf.partial_count_bw;
  k.partial = sf.partial_solve;
  k.diagonal_pivoting = kind == SolveKind::ldlt && f.pivot_kind == PivotKind::diagonal;
  if (!multi && nrhs == 1) {
    // The part table of a partitioned analysis groups the subtrees by node:
    // only the partitioned solve reads it; any other factor on it (another
    // type of the same analysis, single precision) is solved without the
    // subtree split.
    // A factor too small to share its sweeps is solved by the single-thread
    // scheme (the choice follows the analysis alone, so the result does not
    // depend on the thread count).
    k.subtree = o.subtree && sf.tables.built != UpdateSchedule::partitioned && subtree_worth_sharing(sf);
    k.nparts = std::max(sf.tables.parts, 1);
    k.xpart = sf.tables.xpart;
    k.threads = std::max(o.threads, 1);
    k.crew = solve_crew(sf, c.crew);
    // The work area'schur_count values of T (a float factor'schur_count work holds floats).
    k.temp_len = c.work_len * static_cast<i64>(sizeof(double)) / static_cast<i64>(sizeof(T));
    // A factor of the partitioned LDL^T mode is solved along its partition.
    bool partitioned = false;
    if constexpr (std::is_same_v<T, double> && S == Sym::symmetric) {
      partitioned = kind == SolveKind::ldlt && sssslv_partitioned(sf, c.work_len, k);
    }
    // The one-right-hand-side kernels run from here (supernodal_solve_one
    // is this call for the other callers).
    if (!partitioned) OneRhs<T, S>(kind, k).run();
  } else if (lone && nrhs == 1) {
    // The slice's values of T, of which the update block takes ldtemp.
    k.temp_len = temp_values * static_cast<i64>(sizeof(V)) / static_cast<i64>(sizeof(T));
    OneRhs<T, S>(kind, k).run();
  } else {
    supernodal_solve<T, S>(kind, k);
  }
  if constexpr (mixed) {
    convert32_64_velquor(rows, nrhs, x, temp, xs);
    for (i32 j = 0; j < nrhs && schur_count > 0; ++j)
      std::copy_n(schur_rows.begin() + j * schur_count, schur_count, x + j * rows + (rows - schur_count));
  }
  psol_bwscat_velquor<V, S>(p, o.solution_in_b, x, b, temp);
}

// ------------------------------------------------------------ several right-hand sides

// Columns of one block of the row layout at most.  The sweeps read the
// factor once per block, so that wider blocks read it less often per
// column; the level-3 calls on a supernode of one or two columns cost
// nearly the same for 8 and for 32 columns.  Beyond some 32 columns the
// block's rows of one supernode leave the level-1 cache and the gain
// ends, while the work area grows with the width.
inline constexpr i32 row_block_columns = 32;

// Columns of a block at least: a narrower block costs more per column
// than its columns solved one at a time (the level-3 calls on the many
// small supernodes cost nearly as much for two columns as for eight, where
// the one-column sweeps are tuned for one), so it is split into blocks of
// one column, which take the one-column sweeps.
inline constexpr i32 row_block_least_columns = 4;

// The blocks of columns of a solve of `nrhs` right-hand sides on `threads`
// threads: as few blocks of at most row_block_columns columns as a
// multiple of the team allows, the first nrhs mod B one column wider; one
// column each when they would be narrower than row_block_least_columns.
struct ColumnBlocks {
  i64 count = 0;   // B
  i32 team = 1;    // threads that take them
  i32 widest = 0;  // columns of the widest block
  i64 q = 0, r = 0;
  i64 first(i64 t) const { return t * q + std::min(t, r); }
};

inline ColumnBlocks column_blocks(i32 nrhs, i32 threads) {
  ColumnBlocks cb;
  threads = std::max(threads, 1);
  i64 blocks = std::max<i64>((nrhs + row_block_columns - 1) / row_block_columns, std::min(threads, nrhs));
  cb.team = static_cast<i32>(std::min<i64>(threads, blocks));
  blocks = std::min<i64>(nrhs, (blocks + cb.team - 1) / cb.team * cb.team);
  if ((nrhs + blocks - 1) / blocks < row_block_least_columns) blocks = nrhs;
  cb.count = blocks;
  cb.q = nrhs / blocks;
  cb.r = nrhs % blocks;
  cb.widest = static_cast<i32>(cb.q + (cb.r > 0 ? 1 : 0));
  return cb;
}

// Doubles that hold `count` values of `size` bytes, rounded up to whole
// cache lines.
inline i64 doubles_for(i64 count, i64 size) { return (count * size + 63) / 64 * 8; }

// The work of one thread of a several-right-hand-side solve, carved from a
// slice of doubles: the block in the row layout, the update block, the
// panel of a Bunch-Kaufman block and the Schur rows as gathered.
template <class T>
struct RowBlockWork {
  i64 y_doubles = 0, u_doubles = 0, panel_doubles = 0, kept_doubles = 0;
  i64 doubles() const { return y_doubles + u_doubles + panel_doubles + kept_doubles; }
};

template <class T>
RowBlockWork<T> row_block_work(const SymbolicFactor& sf, SolveKind kind, const NumericFactor<T>& f, i64 rows,
                               i32 widest_block) {
  using V = caller_value_t<T>;
  RowBlockWork<T> w;
  const i64 ldtemp = std::max(sf.longest_column, 1);
  w.y_doubles = doubles_for(rows * widest_block, sizeof(T));
  w.u_doubles = doubles_for(ldtemp * widest_block, sizeof(T));
  if (kind == SolveKind::ldlt && f.pivot_kind != PivotKind::diagonal) {
    i32 widest = 1;
    for (i32 J = 1; J <= sf.nsuper; ++J) widest = std::max(widest, sf.width(J));
    w.panel_doubles = doubles_for(row_block_panel_values(widest), sizeof(T));
  }
  if constexpr (!std::is_same_v<T, V>) {
    w.kept_doubles = doubles_for(std::clamp<i64>(sf.schur, 0, rows) * widest_block, sizeof(V));
  }
  return w;
}

// One block of `cols` columns of x and b (already offset to the block) in
// the row layout: gather, substitutions, scatter.  The trailing Schur rows
// pass the solve
// untouched, b2 as given: a float factor's rounding of the block must not
// reach them, so they are delivered from their gathered values.
template <class T, Sym S>
void solve_row_block(const SolveCall& c, const NumericFactor<T>& f, const RowMap& map, i32 cols,
                     caller_value_t<T>* x, caller_value_t<T>* b, double* slice, const RowBlockWork<T>& w) {
  using V = caller_value_t<T>;
  constexpr bool mixed = !std::is_same_v<T, V>;
  const SymbolicFactor& sf = *c.symbolic;
  const SolveOptions& o = c.options;
  const SolveKind kind = c.factor_kind;
  T* y = reinterpret_cast<T*>(slice);
  T* u = reinterpret_cast<T*>(slice + w.y_doubles);
  T* panel = reinterpret_cast<T*>(slice + w.y_doubles + w.u_doubles);
  V* kept = reinterpret_cast<V*>(slice + w.y_doubles + w.u_doubles + w.panel_doubles);

  const PermuteArgs<V> p = permute_args<V>(c, cols, 1);
  const i32 kept_from = mixed && sf.schur > 0 ? sf.n - std::min(sf.schur, sf.n) + 1 : 0;
  gather_rows<V, T>(p, map, b, cols, y, mixed ? kept : nullptr, kept_from);

  SolveKernelArgs<T> k = factor_kernel_args<T>(sf, f, o, cols, y, u);
  k.fw_tail = sf.partial_count;
  k.bw_tail = sf.partial_count_bw;
  k.partial = sf.partial_solve;
  k.diagonal_pivoting = kind == SolveKind::ldlt && f.pivot_kind == PivotKind::diagonal;
  RowBlockSweeps<T, S>(kind, k, panel).run();
  scatter_rows<T, V>(p, map, o.solution_in_b, y, cols, x, b, mixed ? kept : nullptr, kept_from);
}

// Several right-hand sides: blocks of columns in the row layout, taken by
// a team of at most the call's threads, each thread with its own slice of
// the work, after the map of the gather and the scatter (shared): WORK_R0
// when it holds them, otherwise an area of this call (allocated once,
// before the blocks).  Status::solve_memory, with nothing touched, when
// that area cannot be had: the caller then solves in the column layout,
// in WORK_R0.
template <class T, Sym S>
Status solve_row_blocks(const SolveCall& c, const NumericFactor<T>& f, caller_value_t<T>* x,
                        caller_value_t<T>* b) {
  using V = caller_value_t<T>;
  const SymbolicFactor& sf = *c.symbolic;
  const i64 rows = sf.partial_solve >= 2 ? std::clamp(sf.partial_count, 0, sf.n) : sf.n;
  const ColumnBlocks cb = column_blocks(c.nrhs, c.options.threads);
  const RowBlockWork<T> w = row_block_work<T>(sf, c.factor_kind, f, rows, cb.widest);
  const PermuteArgs<V> p = permute_args<V>(c, c.nrhs, cb.team);
  const i64 map_doubles = doubles_for(row_map_doubles(p), sizeof(double));
  const i64 slice = w.doubles();
  const i64 need = map_doubles + slice * cb.team;
  double* area = c.work;
  // The block is swept again and again: transparent huge pages when large.
  struct Own {
    void* p = nullptr;
    ~Own() { release_area(p); }
  } own;
  if (area == nullptr || c.work_len < need) {
    own.p = allocate_area(need * static_cast<i64>(sizeof(double)), AreaPages::huge_when_large);
    if (own.p == nullptr) return Status::solve_memory;
    area = static_cast<double*>(own.p);
  }
  const RowMap map = row_map(p, area);
  double* slices = area + map_doubles;
  tree_for_each(cb.team, static_cast<i32>(cb.count), 1, [&](i32 t, i32 tid) {
    const i64 s = cb.first(t);
    const i32 cols = static_cast<i32>(cb.first(t + 1) - s);
    if (cols <= 0) return;
    solve_row_block<T, S>(c, f, map, cols, x + s * rows, b + s * rows, slices + (tid - 1) * slice, w);
  });
  return Status::ok;
}

// Several right-hand sides in the column layout: blocks of columns, each
// solved in one slice of the work area, WORK_R0 (`values` values of the
// caller's scalar), on a team of at most the call's threads: the kernels'
// update block of ldtemp values per column and the scatter's column of ld
// values fit in L values per column, and a partial solve across the
// matching takes `across` values per column.  With `lone` every block is
// one column, solved by the one-column sweeps.  Status::solve_memory when
// the area cannot hold one column per thread.
template <class T, Sym S>
Status solve_column_blocks(const SolveCall& c, const NumericFactor<T>& f, caller_value_t<T>* x,
                           caller_value_t<T>* b, i64 values, i64 across, bool lone) {
  using V = caller_value_t<T>;
  const SymbolicFactor& sf = *c.symbolic;
  const i32 n = sf.n;
  const i32 nrhs = c.nrhs;
  const bool compact = sf.partial_solve >= 2;
  V* work = reinterpret_cast<V*>(c.work);
  const i64 k = compact ? std::clamp(sf.partial_count, 0, n) : n;
  const i64 L = std::max<i64>({compact ? std::max<i64>(sf.longest_column, k) : n, across, 1});
  const i64 ld = compact ? k : n;  // stride of the columns of x and b
  i32 team = std::max(c.options.threads, 1);
  if (values / team < L) team = static_cast<i32>(std::min<i64>(team, values / L));
  if (team < 1) return Status::solve_memory;
  const i64 slice = values / team;
  const i64 per_block = lone ? 1 : std::max<i64>(slice / L, 1);
  // Block t holds columns first(t) .. first(t+1)-1; the first nrhs mod B
  // blocks are one column longer.
  const i64 blocks = std::max<i64>((nrhs + per_block - 1) / per_block, std::min<i64>(team, nrhs));
  const i64 q = nrhs / blocks;
  const i64 r = nrhs % blocks;
  auto first = [&](i64 t) { return t * q + std::min(t, r); };
  tree_for_each(team, static_cast<i32>(blocks), 1, [&](i32 t, i32 tid) {
    const i64 s = first(t);
    const i32 cols = static_cast<i32>(first(t + 1) - s);
    if (cols <= 0) return;
    dispatch<T, S>(c, f, true, cols, x + s * ld, b + s * ld, work + (tid - 1) * slice, slice, lone);
  });
  return Status::ok;
}

}  // namespace solve_detail

template <class T, Sym S>
Status solve_typed(const SolveCall& c) {
  const SymbolicFactor& sf = *c.symbolic;
  const bool compact = sf.partial_solve >= 2;
  // The compact layout addresses x from row n - k + 1 on, which the
  // analysis makes a supernode boundary only when no Schur block is asked
  // for: the combination cannot be solved.
  if (compact && sf.schur > 0) return compact_with_schur;
  // A compact partial solve with no marked unknown holds no value of b or
  // x: there is nothing to solve (the kernels would take a zero count as
  // "no partial solve" and address rows the compact layout does not have).
  if (compact && sf.partial_count <= 0) return Status::ok;
  using V = caller_value_t<T>;
  const NumericFactor<T> f = typed<T>(c.factor);
  V* x = reinterpret_cast<V*>(c.x);
  V* b = reinterpret_cast<V*>(c.b);
  V* work = reinterpret_cast<V*>(c.work);
  const i64 values = c.work_len * static_cast<i64>(sizeof(double)) / static_cast<i64>(sizeof(V));
  const i32 nrhs = c.nrhs;
  // A partial solve across the matching takes full columns in the work
  // area (the analysis sizes it for one).
  const i64 across = solve_detail::partial_across_matching(c) ? solve_detail::across_matching_values<T>(sf) : 0;
  if (nrhs == 1) {
    if (values < across) return Status::solve_memory;
    solve_detail::dispatch<T, S>(c, f, false, 1, x, b, work, values);
    return Status::ok;
  }
  if (nrhs <= 0) return Status::ok;
  if (across == 0) {
    // Blocks of one column each are the columns solved one at a time.
    const bool lone = solve_detail::column_blocks(nrhs, c.options.threads).widest == 1;
    if (lone) return solve_detail::solve_column_blocks<T, S>(c, f, x, b, values, 0, true);
    const Status st = solve_detail::solve_row_blocks<T, S>(c, f, x, b);
    if (st != Status::solve_memory) return st;
  }
  return solve_detail::solve_column_blocks<T, S>(c, f, x, b, values, across, false);
}

}  // namespace velquor
