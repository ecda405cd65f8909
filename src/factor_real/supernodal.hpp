// Left-looking supernodal factorization kernels (LL^T, LDL^T, LU with partial
// or complete pivoting inside the diagonal blocks): one template family over
// the scalar T and the symmetry S of the factorization.  The member bodies
// live in node_work.hpp, which the instantiation file of each arithmetic
// includes (factor_real/, factor_complex/, factor_single/).
//
// Factor storage.  Supernode J owns the columns f_J .. l_J (width w_J) and a
// row list lindx(xlindx(J) .. xlindx(J+1)-1) of r_J ascending rows whose first
// w_J entries are its own columns.  Every column c of J holds all r_J rows, so
// J is one dense column-major r_J x w_J block with leading dimension r_J that
// starts at lnz(xlnz(f_J)); the top w_J x w_J part is the diagonal block, the
// rest L21.  The LU kinds keep U12 transposed in unz: an (r_J - w_J) x w_J
// block with leading dimension r_J - w_J at unz(xunz(f_J)), entry (t, c)
// holding U(c, t-th row below the diagonal block).
//
// Worked example: rows (2 3 5 7) for the supernode of columns 2 and 3
// (r = 4, w = 2), xlnz(2) = 11:
//
//     lnz(11..14) = column 2 at rows 2 3 5 7
//     lnz(15..18) = column 3 at rows 2 3 5 7  (lnz(15) above the diagonal)
//     LU: unz(xunz(2) .. +1) = U(2, 5), U(2, 7); unz(xunz(3) ..) = U(3, 5), U(3, 7)
//
// Relative indices: while J is the target of updates, indmap(row) is the
// number of J's rows below `row` (0 for the last row), so the entry of row
// `row` in column c of J is lnz(xlnz(c+1) - 1 - indmap(row)).
//
// Pending sources: link(f_J) heads the list of the factored supernodes that
// still have to update J, link(f_K) is the next source after K, 0 ends a
// list; length(K) is the number of K's rows (counted from its last row) that
// remain to be used.  A source is applied to the supernode of its first
// remaining row and then moves on to the supernode of its next row.
//
// Symmetry.  S = Sym::hermitian makes the symmetric kinds L L^H and L D L^H
// (conjugated products, herk for the rank-k updates, a real D); for real
// scalars and the LU kinds S is Sym::symmetric.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/index_types.hpp"
#include "common/factor_records.hpp"
#include "common/matrix_kind.hpp"
#include "common/scalar_traits.hpp"
#include "common/status.hpp"
#include "factor_real/dense_pivoting.hpp"
#include "schedule/row_splitter.hpp"

namespace velquor {

/// What one thread owns while it works on supernodes: its slices of the
/// work arrays (indmap n entries, relind as many as a source has rows, temp_size values of
/// temp, scratch that every use overwrites) and its private sums.
template <class T>
struct ThreadCtx {
  i32 id = 1;  ///< thread number, 1-based
  i32* indmap = nullptr;
  i32* relind = nullptr;
  T* temp = nullptr;
  i64 temp_size = 0;
  PivotStats pivots;          ///< perturbed pivots, inertia, log|det D|
  double scale_logdet = 0.0;  ///< the scaling's share of the log-determinant
  RowSplitter* splitter = nullptr;  ///< null: every operation runs on this thread

  /// Adds this thread's private sums into a team's (the caller serialises
  /// the threads that add).
  void add_sums_to(PivotStats& sums, double& team_scale_logdet) const {
    sums.npert += pivots.npert;
    sums.npos += pivots.npos;
    sums.nneg += pivots.nneg;
    sums.logdet += pivots.logdet;
    team_scale_logdet += scale_logdet;
  }
};

/// Thread t's slices of the work arrays (t 1-based), temp not cleared.
template <class T>
inline ThreadCtx<T> thread_slices(const SymbolicFactor& sf, const FactorWork& w, i32 t) {
  const i64 n = sf.n;
  ThreadCtx<T> ctx;
  ctx.id = t;
  ctx.indmap = w.indmap + (t - 1) * n;
  ctx.relind = w.relind + (t - 1) * w.relind_step(n);
  ctx.temp_size = sf.temp_size;
  ctx.temp = static_cast<T*>(w.temp) + (t - 1) * (sf.temp_size > 0 ? sf.temp_size : 0);
  return ctx;
}

/// The lists of factored supernodes that wait to update a later one (the
/// sequential algorithm): link(f_J) heads J's list, length(K) counts the
/// rows of K still to be used.
struct PendingLists {
  i32* link = nullptr;    // n
  i32* length = nullptr;  // nsuper
};

/// The per-supernode work of one factorization kind, shared by the
/// sequential kernel and by every schedule of the tree engine.  It never
/// opens a parallel region; large dense operations go through the thread's
/// RowSplitter.  All supernode numbers are 1-based.
template <class T, Sym S, FactorKind K>
class NodeWork {
 public:
  static constexpr FactorKind kind = K;
  static constexpr Sym symmetry = S;
  static constexpr bool is_lu = K == FactorKind::lu_partial || K == FactorKind::lu_complete;
  static constexpr bool hermitian = is_complex_v<T> && S == Sym::hermitian;
  using Scalar = T;
  using Value = caller_value_t<T>;

  /// `dcopy` (may be null; used by the LDL^T kind only) is scratch of
  /// 2 n values in which factor() keeps a contiguous copy of each column's
  /// D(c, c) and D(c+1, c): the updates then read D from there instead of
  /// one cache line per column of every source.  With it every source
  /// must have been factored by this node work's factor() before it is
  /// applied; with null, D is read from the factor itself.
  NodeWork(const SymbolicFactor& sf, const NumericFactor<T>& f, const MatrixValues<Value>& a,
           const FactorOptions& o, T* dcopy = nullptr);

  i32 nsuper() const { return sf_.nsuper; }
  i32 n() const { return sf_.n; }
  const SymbolicFactor& symbolic() const { return sf_; }
  i32 first(i32 J) const { return sf_.xsuper[J - 1]; }
  i32 last(i32 J) const { return sf_.xsuper[J] - 1; }
  i32 width(i32 J) const { return sf_.xsuper[J] - sf_.xsuper[J - 1]; }
  i32 rows(i32 J) const { return static_cast<i32>(sf_.xlnz[first(J)] - sf_.xlnz[first(J) - 1]); }
  const i32* rowlist(i32 J) const { return sf_.lindx + (sf_.xlindx[J - 1] - 1); }
  i32 supernode_of(i32 column) const { return sf_.snode[column - 1]; }
  i32 nmod(i32 J) const { return sf_.nmod[J - 1]; }
  /// J lies in the trailing Schur block and is not factored.
  bool in_schur(i32 J) const { return last(J) > last_factored_; }

  /// Zeroes J's block (and U part) and assembles the entries of A; the
  /// scaling's log-determinant terms go to ctx.scale_logdet.
  void assemble(i32 J, ThreadCtx<T>& ctx) const;
  /// Relative indices of J's rows into ctx.indmap.
  void relative_indices(i32 J, ThreadCtx<T>& ctx) const;
  /// Update of J by the factored source Ks whose last m rows remain, J's
  /// relative indices being in ctx.indmap.  q receives the number of those
  /// rows that are columns of J.  A source in the Schur block is skipped.
  Status apply_update(i32 J, i32 Ks, i32 m, ThreadCtx<T>& ctx, i32& q) const;
  /// The updates of J by `count` factored sources whose remaining m rows
  /// are the same rows (as apply_update for each, in this order): the
  /// products that go through temp are summed there and scatter-added once.
  Status apply_updates(i32 J, const i32* sources, i32 count, i32 m, ThreadCtx<T>& ctx, i32& q) const;
  /// Factors J's diagonal block and solves the rows below it.
  Status factor(i32 J, ThreadCtx<T>& ctx) const;
  /// The sequential algorithm's whole work on J: assembly, the nmod(J)
  /// updates from J's list, factorization (outside the Schur block), and
  /// the moves of J and of its sources into the list of their next target;
  /// a move into a target whose first column is list_limit or beyond is not
  /// made.  `stop` (may be null) is read between updates: once it is
  /// not ok J is abandoned and ok returned.
  Status process_listed(i32 J, ThreadCtx<T>& ctx, PendingLists lists, i32 list_limit,
                        const std::atomic<Status>* stop = nullptr) const;
  /// Entries of the Schur block as the kind counts them.
  i64 schur_entries() const;

 private:
  i64 xlnz(i32 c) const { return sf_.xlnz[c - 1]; }
  i64 xunz(i32 c) const { return sf_.xunz[c - 1]; }
  T* block(i32 J) const { return f_.lnz + (xlnz(first(J)) - 1); }
  T* ublock(i32 J) const { return f_.unz + (xunz(first(J)) - 1); }
  T entry_value(i64 k, i32 column) const;
  void scaled_copy(i32 Ks, const T* LK, i32 rk, i32 q, i32 wk, T* out) const;
  void push(PendingLists lists, i32 Src, i32 row, i32 list_limit) const;

  const SymbolicFactor& sf_;
  const NumericFactor<T> f_;
  const MatrixValues<Value>& a_;
  const FactorOptions& o_;
  const i32 last_factored_;
  T* const dcopy_;
};

/// Left-looking supernodal factorization of kind K on the calling thread,
/// with the first slices of the work arrays (factor_tree on one thread).
template <class T, Sym S, FactorKind K>
Status factor_supernodal(const SymbolicFactor& sf, const NumericFactor<T>& f,
                         const MatrixValues<caller_value_t<T>>& a, FactorWork& work, const FactorOptions& opt,
                         FactorInfo& info);

/// The factorization of kind K: the schedule of the tree engine the
/// analysis built its tables for, on `threads` threads (at most the slices
/// of the work arrays), or the left-looking loop on the calling thread.
template <class T, Sym S, FactorKind K>
Status factor_tree(const SymbolicFactor& sf, const NumericFactor<T>& f, const MatrixValues<caller_value_t<T>>& a,
                   FactorWork& work, const FactorOptions& opt, i32 threads, FactorInfo& info);

/// map(idx(i)) = m - i for i = 1..m: the distance of each row from the last.
void ldindx_velquor(i32 m, const i32* idx, i32* map);
/// dst(i) = src(idx(i)) for i = 1..m.
void igtr_velquor(i32 m, const i32* idx, const i32* src, i32* dst);

}  // namespace velquor
