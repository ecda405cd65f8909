// Left-looking supernodal factorization kernels (LL^T, LDL^T, LU with partial
// or complete pivoting inside the diagonal blocks), one template family over
// the scalar type.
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
#pragma once

#include <atomic>
#include <cstdint>

#include "analysis/analysis_types.hpp"
#include "common/matrix_kind.hpp"
#include "factor_real/dense_pivoting.hpp"

namespace velquor {


/// The supernodal structure and the factor values.  Arrays keep the 1-based
/// values of the analysis; pointers address their first element.
template <class T>
struct SupernodalFactor {
  i32 n = 0;
  i32 nsuper = 0;
  const i32* xsuper = nullptr;  // nsuper+1
  const i32* snode = nullptr;   // n: supernode of each column
  const i64* xlindx = nullptr;  // nsuper+1
  const i32* lindx = nullptr;
  const i64* xlnz = nullptr;    // n+1
  T* lnz = nullptr;
  const i64* xunz = nullptr;    // n+1 (LU kinds)
  T* unz = nullptr;             // LU kinds
  i32* pivot = nullptr;         // n: interchanges of each diagonal block, local to it
  i32* pivot_col = nullptr;     // n: column interchanges (complete pivoting)
  const i32* nmod = nullptr;    // nsuper: number of sources of each supernode
};

/// The caller's matrix and the map of its entries into the factor.
template <class T>
struct MatrixEntries {
  const T* a = nullptr;
  const i32* ja = nullptr;
  const i32* xamap = nullptr;   // n+1: list of each factor column (L part)
  const i64* amap = nullptr;    // |amap(k)|: position in lnz (the sign picks the scaling index)
  const i32* luperm = nullptr;  // position of the entry in a (L entries, then U entries)
  const i32* amap_row = nullptr;
  const i32* perm = nullptr;    // factor position -> caller's unknown
  const i32* xamap_u = nullptr; // LU kinds: list of each factor row (U part)
  const i64* amap_u = nullptr;  // LU kinds: positions in unz
  const double* scale = nullptr;  // column factors 1..n, row factors n+1..2n
  bool scaled = false;
};

/// Work arrays of one kernel call.  Between two updates `temp` is all zero.
template <class T>
struct SupernodeWork {
  i32* indmap = nullptr;  // n
  i32* relind = nullptr;  // n
  i32* link = nullptr;    // n
  i32* length = nullptr;  // nsuper
  T* temp = nullptr;
  i64 temp_size = 0;
};

struct FactorOptions {
  double eps = 0.0;                ///< perturbation threshold and replacement (0: exact zeros only)
  bool diagonal_pivoting = false;  ///< LDL^T: 1x1 diagonal pivoting instead of Bunch-Kaufman
  bool with_logdet = false;        ///< LDL^T: sum log|det D| (and the scaling's share)
  i32 schur = 0;                   ///< trailing columns left unfactored (Schur complement)
};

/// Error codes of the kernels (the step error word).
namespace factor_error {
inline constexpr i32 block_failed = -1;  ///< a diagonal block could not be factored
inline constexpr i32 temp_small = -2;    ///< the update buffer is too small
}  // namespace factor_error

struct FactorStats {
  i32 error = 0;
  i32 npert = 0;
  i32 npos = 0;
  i32 nneg = 0;
  double logdet = 0.0;
  i64 schur_entries = 0;
};

/// A piece of dense work on the rows [begin, end) of its output; the pieces
/// of one operation touch disjoint data and may run on any thread.
struct RowJob {
  void (*run)(const void* self, i32 begin, i32 end) = nullptr;
  const void* self = nullptr;
};

/// Runs the pieces of a large dense operation, possibly on several threads:
/// the parallel schedules hand one to the node work so that idle threads
/// help with the large supernodes at the top of the tree.  `split` returns
/// once every piece has run.  Pieces are cut at multiples of `chunk` rows,
/// which depends only on the operation's size, so the same operations are
/// made whichever thread runs them.
class RowSplitter {
 public:
  virtual void split(i32 rows, i32 chunk, RowJob job) = 0;

 protected:
  ~RowSplitter() = default;
};

/// What one thread owns while it works on supernodes: its slices of the
/// work arrays (indmap and relind n entries each, temp_size values of
/// temp, zero between uses) and its private sums.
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
};

/// The lists of factored supernodes that wait to update a later one (the
/// sequential algorithm): link(f_J) heads J's list, length(K) counts the
/// rows of K still to be used.
struct PendingLists {
  i32* link = nullptr;    // n
  i32* length = nullptr;  // nsuper
};

/// The per-supernode work of one factorization kind, shared by the
/// sequential kernel and by every parallel schedule.  It never opens a
/// parallel region; large dense operations go through the thread's
/// RowSplitter.  All supernode numbers are 1-based.
template <class T, FactorKind K>
class NodeWork {
 public:
  static constexpr FactorKind kind = K;
  static constexpr bool is_lu = K == FactorKind::lu_partial || K == FactorKind::lu_complete;
  using Scalar = T;

  NodeWork(SupernodalFactor<T>& f, const MatrixEntries<T>& e, const FactorOptions& o);

  i32 nsuper() const { return f_.nsuper; }
  i32 n() const { return f_.n; }
  i32 first(i32 J) const { return f_.xsuper[J - 1]; }
  i32 last(i32 J) const { return f_.xsuper[J] - 1; }
  i32 width(i32 J) const { return f_.xsuper[J] - f_.xsuper[J - 1]; }
  i32 rows(i32 J) const { return static_cast<i32>(f_.xlnz[first(J)] - f_.xlnz[first(J) - 1]); }
  const i32* rowlist(i32 J) const { return f_.lindx + (f_.xlindx[J - 1] - 1); }
  i32 supernode_of(i32 column) const { return f_.snode[column - 1]; }
  i32 nmod(i32 J) const { return f_.nmod[J - 1]; }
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
  [[nodiscard]] i32 apply_update(i32 J, i32 Ks, i32 m, ThreadCtx<T>& ctx, i32& q) const;
  /// Factors J's diagonal block and solves the rows below it.
  [[nodiscard]] i32 factor(i32 J, ThreadCtx<T>& ctx) const;
  /// The sequential algorithm's whole work on J: assembly, the nmod(J)
  /// updates from J's list, factorization (outside the Schur block), and
  /// the moves of J and of its sources into the list of their next target;
  /// a move into a target whose first column is list_limit or beyond is not
  /// made.  `stop` (may be null) is read between updates: once it is
  /// nonzero J is abandoned and 0 returned.
  [[nodiscard]] i32 process_listed(i32 J, ThreadCtx<T>& ctx, PendingLists lists, i32 list_limit,
                                   const std::atomic<i32>* stop = nullptr) const;
  /// Entries of the Schur block as the kind counts them.
  i64 schur_entries() const;

 private:
  i64 xlnz(i32 c) const { return f_.xlnz[c - 1]; }
  i64 xunz(i32 c) const { return f_.xunz[c - 1]; }
  T* block(i32 J) const { return f_.lnz + (xlnz(first(J)) - 1); }
  T* ublock(i32 J) const { return f_.unz + (xunz(first(J)) - 1); }
  T entry_value(i64 k, i32 column) const;
  void scaled_copy(i32 Ks, const T* LK, i32 rk, i32 q, i32 wk, T* out) const;
  void push(PendingLists lists, i32 S, i32 row, i32 list_limit) const;

  SupernodalFactor<T>& f_;
  const MatrixEntries<T>& e_;
  const FactorOptions& o_;
  const i32 last_factored_;
};

/// Left-looking supernodal factorization of kind K on the calling thread;
/// the per-kernel entry points below are its instances.
template <class T, FactorKind K>
FactorStats factor_supernodal(SupernodalFactor<T>& f, const MatrixEntries<T>& entries,
                              SupernodeWork<T>& work, const FactorOptions& opt);

template <class T>
inline FactorStats blkl_velquor(SupernodalFactor<T>& f, const MatrixEntries<T>& e, SupernodeWork<T>& w,
                                const FactorOptions& o) {
  return factor_supernodal<T, FactorKind::cholesky>(f, e, w, o);
}
template <class T>
inline FactorStats blkldl_velquor(SupernodalFactor<T>& f, const MatrixEntries<T>& e, SupernodeWork<T>& w,
                                  const FactorOptions& o) {
  return factor_supernodal<T, FactorKind::ldlt>(f, e, w, o);
}
template <class T>
inline FactorStats blklu_velquor(SupernodalFactor<T>& f, const MatrixEntries<T>& e, SupernodeWork<T>& w,
                                 const FactorOptions& o) {
  return factor_supernodal<T, FactorKind::lu_partial>(f, e, w, o);
}
template <class T>
inline FactorStats blklu_unsym_velquor(SupernodalFactor<T>& f, const MatrixEntries<T>& e, SupernodeWork<T>& w,
                                       const FactorOptions& o) {
  return factor_supernodal<T, FactorKind::lu_complete>(f, e, w, o);
}

/// map(idx(i)) = m - i for i = 1..m: the distance of each row from the last.
void ldindx_velquor(i32 m, const i32* idx, i32* map);
/// dst(i) = src(idx(i)) for i = 1..m.
void igtr_velquor(i32 m, const i32* idx, const i32* src, i32* dst);

}  // namespace velquor
