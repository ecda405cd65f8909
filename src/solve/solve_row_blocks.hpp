// Supernodal substitutions for a block of right-hand sides in the row
// layout (gather_scatter.hpp): row r of the factor order holds the block's
// c values side by side.  A supernode's rows are then one contiguous c x w
// block Z (leading dimension c, Z = X_J^T), and each row below it c
// consecutive values, so that the updates read and write whole cache lines
// where the column layout touches one value per column and row.
//
// Per supernode J every step is one level-3 call for the whole block,
// with the operations of the column layout (solve_sweeps.hpp) transposed:
//   forward    X_J := L11^-1 P^T X_J         Z := Z L11^-T  (trsm, right side)
//              X(rows) -= L21 X_J            U := -Z L21^T  (gemm into temp),
//                                            then each row below += its U column
//   backward   X_J -= L21^T X(rows)          Z -= G L21     (G: the rows below, gathered)
//              X_J := P L11^-T X_J           Z := Z L11^-1  (trsm)
// with U12 in place of L21 and U11 in place of L11 where the LU kinds use
// them.  A Hermitian factor's backward sweep applies L^H: the block is
// conjugated around it, so that conj(X_J) -= L21^T conj(X(rows)) and the
// calls conjugate nothing.
//
// Bunch-Kaufman blocks whose record interchanges rows or holds 2x2 pivots
// are solved through panels of the block with the interchanges carried
// into their columns (L = P1 L1 P2 L2 ... = P Lc, Lc unit lower with
// zeros at the 2x2 pivots): the interchanges are applied to Z first, then
// trsm and gemm on the panels of Lc, formed in `panel`.  A block without
// interchanges or 2x2 pivots is solved with the stored triangle itself.
//
// The partial-solve bounds, the Schur rows and the order of the sweeps
// are those of the column layout.
#pragma once

#include <algorithm>
#include <complex>

#include "common/blas_lapack.hpp"
#include "common/scalar_traits.hpp"
#include "factor_real/dense_bunch_kaufman.hpp"
#include "factor_real/dense_pivot_helpers.hpp"
#include "solve/solve.hpp"
#include "solve/solve_blocks.hpp"

namespace velquor {

namespace solve_detail {

// Columns of a panel of a Bunch-Kaufman block solved through Lc (one more
// when the panel would end inside a 2x2 pivot).
inline constexpr i32 bk_panel_columns = 64;

/// Values of `panel` the row-layout sweeps need for blocks of at most
/// `widest` columns.
inline i64 row_block_panel_values(i32 widest) {
  return static_cast<i64>(std::max(widest, 1)) * (bk_panel_columns + 1);
}

// y(t) -= l z(t) for t < c; complex values on their real and imaginary
// parts, which the compiler vectorizes (the product of std::complex goes
// through a check for NaNs).
template <class T>
inline void subtract_multiple(i32 c, T l, const T* __restrict z, T* __restrict y) {
  if constexpr (is_complex_v<T>) {
    using R = real_t<T>;
    const R lr = l.real(), li = l.imag();
    const R* zd = reinterpret_cast<const R*>(z);
    R* yd = reinterpret_cast<R*>(y);
    for (i32 t = 0; t < c; ++t) {
      const R zr = zd[2 * t], zi = zd[2 * t + 1];
      yd[2 * t] -= lr * zr - li * zi;
      yd[2 * t + 1] -= lr * zi + li * zr;
    }
  } else {
    for (i32 t = 0; t < c; ++t) y[t] -= l * z[t];
  }
}

// z(t) := z(t) / d for t < c: a division for real values, the product with
// the reciprocal for complex ones.
template <class T>
inline void divide_all(i32 c, T d, T* z) {
  if constexpr (is_complex_v<T>) {
    const T s = reciprocal(d);
    using R = real_t<T>;
    const R sr = s.real(), si = s.imag();
    R* zd = reinterpret_cast<R*>(z);
    for (i32 t = 0; t < c; ++t) {
      const R zr = zd[2 * t], zi = zd[2 * t + 1];
      zd[2 * t] = zr * sr - zi * si;
      zd[2 * t + 1] = zr * si + zi * sr;
    }
  } else {
    for (i32 t = 0; t < c; ++t) z[t] /= d;
  }
}

template <class T, Sym S>
class RowBlockSweeps {
 public:
  /// args.x is the block y (row layout, args.nrhs values per row), args.temp
  /// the update block (args.ldtemp rows of args.nrhs values), `panel` holds
  /// row_block_panel_values(widest supernode) values.
  RowBlockSweeps(SolveKind kind, const SolveKernelArgs<T>& a, T* panel) : b_(kind, a), a_(a), panel_(panel) {}

  void run() {
    if (a_.nsuper < 1 || a_.nrhs <= 0) return;
    const i32 n = a_.n;
    const bool compact = a_.partial >= 2;
    const i32 k = std::clamp(a_.fw_tail, 0, n);
    c_ = a_.nrhs;
    ys_ = a_.x - static_cast<i64>((compact ? n - k : 0) + 1) * c_;
    const i32 fw = a_.fw_tail == 0 ? n + 1 : a_.fw_tail;
    const i32 bw = a_.bw_tail == 0 ? n + 1 : a_.bw_tail;
    const i32 schur_start = n - std::max(a_.nschur, 0);  // last column outside the Schur block
    const bool ldlt = b_.kind() == SolveKind::ldlt;

    if (a_.solve_parts < 2) {
      // A whole LDL^T solve applies D^-1 of a supernode right after its
      // forward step: no later forward step reads its rows.
      const bool with_d = ldlt && a_.solve_parts == 0;
      for (i32 J = 1; J <= a_.nsuper; ++J) {
        if (b_.last(J) <= n - fw) continue;
        if (b_.last(J) > schur_start) break;
        forward(J);
        if (with_d) diagonal(J);
      }
      if (a_.solve_parts == 1) return;
    } else if (ldlt) {
      for (i32 J = 1; J <= a_.nsuper; ++J) {
        if (b_.last(J) > schur_start) break;
        if (b_.last(J) <= n - fw) continue;
        diagonal(J);
      }
    }
    conjugate_all();
    for (i32 J = a_.nsuper; J >= 1; --J) {
      if (b_.last(J) > schur_start) continue;
      backward(J);
      if (b_.first(J) <= n - bw + 1) break;
    }
    conjugate_all();
  }

  /// A whole solve (no partial bounds, no Schur rows) of a block that is
  /// zero outside the rows of the supernodes in `reached` (ascending, the
  /// parent of each listed supernode listed too): the forward sweep and
  /// D^-1 visit those only, since no other supernode receives an update;
  /// the backward sweep visits every supernode, and the rows of one that
  /// is not listed are set to zero right before its step, so they need
  /// not be zero on entry.
  void run_reached(const i32* reached, i32 count) {
    if (a_.nsuper < 1 || a_.nrhs <= 0) return;
    c_ = a_.nrhs;
    ys_ = a_.x - c_;
    const bool ldlt = b_.kind() == SolveKind::ldlt;
    for (i32 t = 0; t < count; ++t) {
      forward(reached[t]);
      if (ldlt) diagonal(reached[t]);
    }
    conjugate_all();
    i32 t = count - 1;
    for (i32 J = a_.nsuper; J >= 1; --J) {
      if (t >= 0 && reached[t] == J) {
        --t;
      } else {
        std::fill(zblock(J), zblock(J) + static_cast<i64>(b_.width(J)) * c_, T(0));
      }
      backward(J);
    }
    conjugate_all();
  }

 private:
  static constexpr bool hermitian = is_complex_v<T> && S == Sym::hermitian;

  T* row(i32 r) const { return ys_ + static_cast<i64>(r) * c_; }
  T* zblock(i32 J) const { return row(b_.first(J)); }

  // The Hermitian backward sweep runs on the conjugated block; the rows the
  // sweeps leave alone are conjugated twice.
  void conjugate_all() const {
    if constexpr (hermitian) {
      const i32 n = a_.n;
      const bool compact = a_.partial >= 2;
      const i64 rows = compact ? std::clamp(a_.fw_tail, 0, n) : n;
      T* y = a_.x;
      for (i64 i = 0, e = rows * c_; i < e; ++i) y[i] = std::conj(y[i]);
    }
  }

  // A supernode of one column whose diagonal step is at most a division
  // (every kind but a Bunch-Kaufman record other than the plain 1x1): its
  // steps are a scaling and one product per row below, done in line,
  // which costs less than a library call on so few values.  The bottom of
  // the tree is made of them.
  bool lone_column(i32 J) const {
    if (b_.width(J) != 1) return false;
    return b_.kind() != SolveKind::ldlt || a_.diagonal_pivoting || a_.pivot[b_.first(J) - 1] == 1;
  }

  // The division of a lone column's forward step (LL^T, and U11^T of the
  // transposed LU solve) and backward step (L^T of LL^T, U11 of the plain
  // LU solve); none for the unit triangles.
  bool divides_forward() const {
    return b_.kind() == SolveKind::cholesky || (b_.lu() && a_.transposed);
  }
  bool divides_backward() const {
    return b_.kind() == SolveKind::cholesky || (b_.lu() && !a_.transposed);
  }

  void forward_lone(i32 J) {
    T* z = zblock(J);
    const T* L = b_.block(J);
    if (divides_forward()) divide_all(c_, L[0], z);
    const i32 m = b_.update_rows(J);
    i32 ldb = 0;
    const T* B = b_.forward_below(J, ldb);
    const i32* r = b_.below(J);
    for (i32 i = 0; i < m; ++i) subtract_multiple(c_, B[i], z, row(r[i]));
  }

  void backward_lone(i32 J) {
    T* z = zblock(J);
    const i32 m = b_.update_rows(J);
    i32 ldb = 0;
    const T* B = b_.backward_below(J, ldb);
    const i32* r = b_.below(J);
    for (i32 i = 0; i < m; ++i) subtract_multiple(c_, B[i], row(r[i]), z);
    if (divides_backward()) divide_all(c_, b_.block(J)[0], z);
  }

  void forward(i32 J) {
    if (lone_column(J)) {
      forward_lone(J);
      return;
    }
    T* Z = zblock(J);
    forward_diagonal(J, Z);
    const i32 m = b_.update_rows(J);
    if (m <= 0) return;
    i32 ldb = 0;
    const T* B = b_.forward_below(J, ldb);
    T* U = a_.temp;
    blas::gemm('N', 'T', c_, m, b_.width(J), T(-1), Z, c_, B, ldb, T(0), U, c_);
    const i32* r = b_.below(J);
    for (i32 i = 0; i < m; ++i) {
      T* yr = row(r[i]);
      const T* u = U + static_cast<i64>(i) * c_;
      for (i32 j = 0; j < c_; ++j) yr[j] += u[j];
    }
  }

  void backward(i32 J) {
    if (lone_column(J)) {
      backward_lone(J);
      return;
    }
    T* Z = zblock(J);
    const i32 m = b_.update_rows(J);
    if (m > 0) {
      i32 ldb = 0;
      const T* B = b_.backward_below(J, ldb);
      T* G = a_.temp;
      const i32* r = b_.below(J);
      for (i32 i = 0; i < m; ++i) std::copy_n(row(r[i]), c_, G + static_cast<i64>(i) * c_);
      blas::gemm('N', 'N', c_, b_.width(J), m, T(-1), G, c_, B, ldb, T(1), Z, c_);
    }
    backward_diagonal(J, Z);
  }

  // ---------------------------------------------------------------- diagonal blocks

  void swap_columns(SwapOrder order, const i32* piv, i32 w, T* Z) const {
    swap_pivot_columns<T>(order, PivotEntry::absolute, c_, w, Z, c_, piv);
  }

  void forward_diagonal(i32 J, T* Z) {
    const i32 w = b_.width(J);
    const i32 lda = b_.rows(J);
    const T* L = b_.block(J);
    const i32* piv = a_.pivot + (b_.first(J) - 1);
    switch (b_.kind()) {
      case SolveKind::cholesky:
        blas::trsm('R', 'L', 'T', 'N', c_, w, T(1), L, lda, Z, c_);
        return;
      case SolveKind::ldlt:
        if (a_.diagonal_pivoting) {
          swap_columns(SwapOrder::ascending, piv, w, Z);
          blas::trsm('R', 'L', 'T', 'U', c_, w, T(1), L, lda, Z, c_);
        } else {
          bk_forward(w, L, lda, piv, Z);
        }
        return;
      case SolveKind::lu_partial:
      case SolveKind::lu_complete:
        if (!a_.transposed) {
          swap_columns(SwapOrder::ascending, piv, w, Z);
          blas::trsm('R', 'L', 'T', 'U', c_, w, T(1), L, lda, Z, c_);
        } else {
          // A^T: column interchanges first, then U11^T.
          if (b_.kind() == SolveKind::lu_complete) {
            swap_columns(SwapOrder::ascending, a_.colpivot + (b_.first(J) - 1), w, Z);
          }
          blas::trsm('R', 'U', 'N', 'N', c_, w, T(1), L, lda, Z, c_);
        }
        return;
    }
  }

  void backward_diagonal(i32 J, T* Z) {
    const i32 w = b_.width(J);
    const i32 lda = b_.rows(J);
    const T* L = b_.block(J);
    const i32* piv = a_.pivot + (b_.first(J) - 1);
    switch (b_.kind()) {
      case SolveKind::cholesky:
        blas::trsm('R', 'L', 'N', 'N', c_, w, T(1), L, lda, Z, c_);
        return;
      case SolveKind::ldlt:
        if (a_.diagonal_pivoting) {
          blas::trsm('R', 'L', 'N', 'U', c_, w, T(1), L, lda, Z, c_);
          swap_columns(SwapOrder::descending, piv, w, Z);
        } else {
          bk_backward(w, L, lda, piv, Z);
        }
        return;
      case SolveKind::lu_partial:
      case SolveKind::lu_complete:
        if (!a_.transposed) {
          blas::trsm('R', 'U', 'T', 'N', c_, w, T(1), L, lda, Z, c_);
          if (b_.kind() == SolveKind::lu_complete) {
            swap_columns(SwapOrder::descending, a_.colpivot + (b_.first(J) - 1), w, Z);
          }
        } else {
          blas::trsm('R', 'L', 'N', 'U', c_, w, T(1), L, lda, Z, c_);
          swap_columns(SwapOrder::descending, piv, w, Z);
        }
        return;
    }
  }

  // D^-1 of an LDL^T supernode: a division by the diagonal with diagonal
  // pivots, the 1x1 and 2x2 blocks of a Bunch-Kaufman record as the block
  // phases apply them (dense_bk_solve.cpp).
  void diagonal(i32 J) {
    T* Z = zblock(J);
    const i32 w = b_.width(J);
    const i64 lda = b_.rows(J);
    const T* L = b_.block(J);
    auto at = [&](i32 i, i32 j) { return L[i + j * lda]; };
    if (a_.diagonal_pivoting) {
      for (i32 j = 0; j < w; ++j) {
        T* z = Z + static_cast<i64>(j) * c_;
        if constexpr (hermitian) {
          const real_t<T> d = real_part(at(j, j));
          for (i32 t = 0; t < c_; ++t) z[t] /= d;
        } else {
          const T d = at(j, j);
          for (i32 t = 0; t < c_; ++t) z[t] /= d;
        }
      }
      return;
    }
    const i32* piv = a_.pivot + (b_.first(J) - 1);
    if (!SupernodeBlocks<T, S>::bk_record_valid(w, piv)) {
      // Refused (and reported) by the block phase, Z left as it is.
      (void)sytrs_bk_velquor<T, S>(BkPhase::d_only, w, c_, L, static_cast<i32>(lda), piv, Z, w);
      return;
    }
    i32 k = 0;
    while (k < w) {
      T* z = Z + static_cast<i64>(k) * c_;
      if (piv[k] > 0) {
        T s;
        if constexpr (hermitian) {
          s = T(real_t<T>(1) / real_part(at(k, k)));
        } else {
          s = reciprocal(at(k, k));
        }
        for (i32 t = 0; t < c_; ++t) z[t] *= s;
        k += 1;
      } else {
        T* z1 = z + c_;
        const T akm1k = at(k + 1, k);
        const T akm1k_up = conj_if<S>(akm1k);
        const T akm1 = divide(at(k, k), akm1k_up);
        const T ak = divide(at(k + 1, k + 1), akm1k);
        const T denom = akm1 * ak - T(1);
        for (i32 t = 0; t < c_; ++t) {
          const T bkm1 = divide(z[t], akm1k_up);
          const T bk = divide(z1[t], akm1k);
          z[t] = divide(T(ak * bkm1 - bk), denom);
          z1[t] = divide(T(akm1 * bk - bkm1), denom);
        }
        k += 2;
      }
    }
  }

  // ---------------------------------------------------------------- Bunch-Kaufman blocks

  // No interchange and no 2x2 pivot: L11 is the unit triangle of the block.
  static bool bk_plain(i32 w, const i32* piv) {
    for (i32 k = 0; k < w; ++k)
      if (piv[k] != k + 1) return false;
    return true;
  }

  // The interchange of the step starting at column k (0-based): rows a and
  // p (0-based), a = k for a 1x1 pivot, k + 1 for a 2x2 pivot; the step's
  // width in `width`.
  static void bk_step(const i32* piv, i32 k, i32& a, i32& p, i32& width) {
    if (piv[k] > 0) {
      a = k;
      p = piv[k] - 1;
      width = 1;
    } else {
      a = k + 1;
      p = -piv[k] - 1;
      width = 2;
    }
  }

  // The interchanges of the record on the columns of Z, in the order of the
  // factorization or (descending) undone.
  void bk_swaps(i32 w, const i32* piv, T* Z, bool ascending) const {
    auto swap = [&](i32 a, i32 p) {
      if (a != p) blas::swap(c_, Z + static_cast<i64>(a) * c_, 1, Z + static_cast<i64>(p) * c_, 1);
    };
    if (ascending) {
      for (i32 k = 0, a, p, s; k < w; k += s) {
        bk_step(piv, k, a, p, s);
        swap(a, p);
      }
    } else {
      // Walked back from the end: a negative entry is the second column of
      // a 2x2 pivot (the negative entries of a valid record pair up from
      // the start of each run of them).
      for (i32 k = w; k > 0;) {
        const i32 start = piv[k - 1] < 0 ? k - 2 : k - 1;
        i32 a, p, s;
        bk_step(piv, start, a, p, s);
        swap(a, p);
        k = start;
      }
    }
  }

  // f(k0, k1) for the panels [k0, k1) of the block, first to last or last
  // to first; a panel never ends inside a 2x2 pivot.
  template <class F>
  void for_each_panel(i32 w, const i32* piv, bool ascending, F&& f) const {
    // At most w / bk_panel_columns + 1 panels; their starts are found again
    // for the descending walk instead of being stored.
    auto next_end = [&](i32 k0) {
      i32 k1 = std::min(w, k0 + bk_panel_columns);
      // Walk the steps to k1: a 2x2 step across it moves it one on.
      i32 j = k0;
      while (j < k1) j += piv[j] > 0 ? 1 : 2;
      return std::min(j, w);
    };
    if (ascending) {
      for (i32 k0 = 0; k0 < w;) {
        const i32 k1 = next_end(k0);
        f(k0, k1);
        k0 = k1;
      }
      return;
    }
    i32 count = 0;
    for (i32 k0 = 0; k0 < w; k0 = next_end(k0)) ++count;
    for (i32 q = count - 1; q >= 0; --q) {
      i32 k0 = 0;
      for (i32 t = 0; t < q; ++t) k0 = next_end(k0);
      f(k0, next_end(k0));
    }
  }

  // Columns k0 .. k1-1 of Lc, rows k0 .. w-1, into panel_ (leading
  // dimension w - k0): the stored multipliers with every later interchange
  // carried into them, unit diagonal, zero below the first column of each
  // 2x2 pivot.  (The Hermitian backward sweep runs on the conjugated
  // block and takes Lc as it is.)
  T* lc_panel(i32 w, const T* L, i32 lda, const i32* piv, i32 k0, i32 k1) const {
    const i64 ldp = w - k0;
    T* P = panel_;
    for (i32 k = k0; k < k1; ++k) {
      const T* src = L + static_cast<i64>(k) * lda;
      T* dst = P + static_cast<i64>(k - k0) * ldp - k0;  // by block row
      for (i32 i = k0; i < w; ++i) dst[i] = i > k ? src[i] : (i == k ? T(1) : T(0));
    }
    for (i32 k = k0, a, p, s; k < k1; k += s) {
      bk_step(piv, k, a, p, s);
      if (s == 2) P[static_cast<i64>(k - k0) * ldp + (k + 1 - k0)] = T(0);
    }
    // The interchange of a later step reaches the panel's columns before
    // it (the panel starts a step, so the walk meets every step's first
    // column).
    for (i32 j = k0, a, p, s; j < w; j += s) {
      bk_step(piv, j, a, p, s);
      if (a == p) continue;
      const i32 last = std::min(j, k1);
      for (i32 k = k0; k < last; ++k) {
        T* col = P + static_cast<i64>(k - k0) * ldp - k0;
        std::swap(col[a], col[p]);
      }
    }
    return P;
  }

  void bk_forward(i32 w, const T* L, i32 lda, const i32* piv, T* Z) {
    if (!SupernodeBlocks<T, S>::bk_record_valid(w, piv)) {
      (void)sytrs_bk_velquor<T, S>(BkPhase::forward_without_d, w, c_, L, lda, piv, Z, w);
      return;
    }
    if (bk_plain(w, piv)) {
      blas::trsm('R', 'L', 'T', 'U', c_, w, T(1), L, lda, Z, c_);
      return;
    }
    bk_swaps(w, piv, Z, true);
    for_each_panel(w, piv, true, [&](i32 k0, i32 k1) {
      const T* P = lc_panel(w, L, lda, piv, k0, k1);
      const i32 ldp = w - k0;
      const i32 pw = k1 - k0;
      T* Zp = Z + static_cast<i64>(k0) * c_;
      blas::trsm('R', 'L', 'T', 'U', c_, pw, T(1), P, ldp, Zp, c_);
      if (k1 < w) blas::gemm('N', 'T', c_, w - k1, pw, T(-1), Zp, c_, P + pw, ldp, T(1), Z + static_cast<i64>(k1) * c_, c_);
    });
  }

  void bk_backward(i32 w, const T* L, i32 lda, const i32* piv, T* Z) {
    if (!SupernodeBlocks<T, S>::bk_record_valid(w, piv)) {
      (void)sytrs_bk_velquor<T, S>(BkPhase::backward, w, c_, L, lda, piv, Z, w);
      return;
    }
    if (bk_plain(w, piv)) {
      blas::trsm('R', 'L', 'N', 'U', c_, w, T(1), L, lda, Z, c_);
      return;
    }
    for_each_panel(w, piv, false, [&](i32 k0, i32 k1) {
      const T* P = lc_panel(w, L, lda, piv, k0, k1);
      const i32 ldp = w - k0;
      const i32 pw = k1 - k0;
      T* Zp = Z + static_cast<i64>(k0) * c_;
      if (k1 < w) blas::gemm('N', 'N', c_, pw, w - k1, T(-1), Z + static_cast<i64>(k1) * c_, c_, P + pw, ldp, T(1), Zp, c_);
      blas::trsm('R', 'L', 'N', 'U', c_, pw, T(1), P, ldp, Zp, c_);
    });
    bk_swaps(w, piv, Z, false);
  }

  SupernodeBlocks<T, S> b_;
  const SolveKernelArgs<T>& a_;
  T* panel_;
  i32 c_ = 0;
  T* ys_ = nullptr;  // the block by 1-based factor row: row r at ys_ + r c
};

}  // namespace solve_detail

}  // namespace velquor
