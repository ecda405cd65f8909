// The per-supernode pieces of the supernodal substitutions, shared by the
// several-right-hand-side kernels (solve_kernels.cpp) and the one-right-
// hand-side kernels (solve_one.cpp): the triangle of a supernode's diagonal
// block with its interchanges (forward and backward), the D step of LDL^T,
// and the geometry of the rows below the block.
//
// For supernode J (first column fj, width w, row count len) the factor
// holds the len x w block L_J (leading dimension len) in lnz; its rows
// below the diagonal block are L21 (forward: x(rows) -= L21 x_J; backward:
// x_J -= L21^T x(rows)).  The LU kinds keep U12 transposed, an (len - w) x w
// block in unz: the plain solve reads it in the backward sweep, the
// transposed solve in the forward sweep.
#pragma once

#include <algorithm>

#include "common/blas_lapack.hpp"
#include "common/blas_sym.hpp"
#include "common/scalar_traits.hpp"
#include "factor_real/dense_bunch_kaufman.hpp"
#include "factor_real/dense_pivot_helpers.hpp"
#include "solve/solve.hpp"

namespace velquor {

template <class T, Sym S = Sym::symmetric>
class SupernodeBlocks {
 public:
  /// small_loops: solve the triangles of narrow blocks for one right-hand
  /// side with plain loops instead of library calls.
  SupernodeBlocks(SolveKind kind, const SolveKernelArgs<T>& a, bool small_loops = false)
      : kind_(kind), a_(a), small_loops_(small_loops) {}

  i32 first(i32 J) const { return a_.xsuper[J - 1]; }
  i32 last(i32 J) const { return a_.xsuper[J] - 1; }
  i32 width(i32 J) const { return a_.xsuper[J] - a_.xsuper[J - 1]; }
  i32 rows(i32 J) const { return static_cast<i32>(a_.xlnz[first(J)] - a_.xlnz[first(J) - 1]); }
  const T* block(i32 J) const { return a_.lnz + (a_.xlnz[first(J) - 1] - 1); }
  const T* ublock(i32 J) const { return a_.unz + (a_.xunz[first(J) - 1] - 1); }
  const i32* below(i32 J) const { return a_.lindx + (a_.xlindx[J - 1] - 1) + width(J); }
  bool lu() const { return kind_ == SolveKind::lu_partial || kind_ == SolveKind::lu_complete; }

  /// Rows below the diagonal block that take part in the updates: the
  /// trailing Schur rows are left out.
  i32 update_rows(i32 J) const {
    const i32 m = rows(J) - width(J);
    if (a_.nschur < 1 || J >= a_.nsuper) return m;
    const i32 limit = a_.n - a_.nschur;
    const i32* r = below(J);
    i32 keep = m;
    while (keep > 0 && r[keep - 1] > limit) --keep;
    return keep;
  }

  /// The block of the forward update of the rows below (L21, or U12^T for
  /// the transposed LU solve) and its leading dimension.
  const T* forward_below(i32 J, i32& ld) const {
    if (lu() && a_.transposed) {
      ld = rows(J) - width(J);
      return ublock(J);
    }
    ld = rows(J);
    return block(J) + width(J);
  }
  /// The block of the backward step (L21, or U12 for the plain LU solve).
  const T* backward_below(i32 J, i32& ld) const {
    if (lu() && !a_.transposed) {
      ld = rows(J) - width(J);
      return ublock(J);
    }
    ld = rows(J);
    return block(J) + width(J);
  }

  /// Forward step inside the diagonal block of J on nrhs columns of X
  /// (leading dimension ldx, first row = J's first column).
  void forward_diagonal(i32 J, T* X, i32 ldx, i32 nrhs) const {
    const i32 w = width(J);
    const i32 lda = rows(J);
    const T* L = block(J);
    const i32* piv = a_.pivot + (first(J) - 1);
    if (small_loops_ && nrhs == 1 && w <= small_width && forward_small(J, X)) return;
    switch (kind_) {
      case SolveKind::cholesky:
        blas::trsm('L', 'L', 'N', 'N', w, nrhs, T(1), L, lda, X, ldx);
        break;
      case SolveKind::ldlt:
        if (!a_.diagonal_pivoting) {
          (void)sytrs_bk_velquor<T, S>(BkPhase::forward_without_d, w, nrhs, L, lda, piv, X, ldx);
        } else {
          swap_rows(SwapOrder::ascending, piv, w, X, ldx, nrhs);
          blas::trsm('L', 'L', 'N', 'U', w, nrhs, T(1), L, lda, X, ldx);
        }
        break;
      case SolveKind::lu_partial:
      case SolveKind::lu_complete:
        if (!a_.transposed) {
          swap_rows(SwapOrder::ascending, piv, w, X, ldx, nrhs);
          blas::trsm('L', 'L', 'N', 'U', w, nrhs, T(1), L, lda, X, ldx);
        } else {
          // A^T: column interchanges first, then U11^T.
          if (kind_ == SolveKind::lu_complete) {
            swap_rows(SwapOrder::ascending, a_.colpivot + (first(J) - 1), w, X, ldx, nrhs);
          }
          blas::trsm('L', 'U', 'T', 'N', w, nrhs, T(1), L, lda, X, ldx);
        }
        break;
    }
  }

  /// D^-1 of an LDL^T supernode.
  void diagonal(i32 J, T* X, i32 ldx, i32 nrhs) const {
    const i32 w = width(J);
    const i32 lda = rows(J);
    const T* L = block(J);
    if (!a_.diagonal_pivoting) {
      (void)sytrs_bk_velquor<T, S>(BkPhase::d_only, w, nrhs, L, lda, a_.pivot + (first(J) - 1), X, ldx);
      return;
    }
    // Diagonal pivots: D is the diagonal of the block (real for Hermitian
    // factors).
    for (i32 c = 0; c < nrhs; ++c) {
      T* xc = X + static_cast<i64>(c) * ldx;
      for (i32 j = 0; j < w; ++j) {
        if constexpr (is_complex_v<T> && S == Sym::hermitian) {
          xc[j] /= real_part(L[j + static_cast<i64>(j) * lda]);
        } else {
          xc[j] /= L[j + static_cast<i64>(j) * lda];
        }
      }
    }
  }

  /// Backward step inside the diagonal block, after the rows below have
  /// been applied.
  void backward_diagonal(i32 J, T* X, i32 ldx, i32 nrhs) const {
    const i32 w = width(J);
    const i32 lda = rows(J);
    const T* L = block(J);
    const i32* piv = a_.pivot + (first(J) - 1);
    if (small_loops_ && nrhs == 1 && w <= small_width && backward_small(J, X)) return;
    switch (kind_) {
      case SolveKind::cholesky:
        blas::trsm('L', 'L', blas_sym::trans<S, T>(), 'N', w, nrhs, T(1), L, lda, X, ldx);
        break;
      case SolveKind::ldlt:
        if (!a_.diagonal_pivoting) {
          (void)sytrs_bk_velquor<T, S>(BkPhase::backward, w, nrhs, L, lda, piv, X, ldx);
        } else {
          blas::trsm('L', 'L', blas_sym::trans<S, T>(), 'U', w, nrhs, T(1), L, lda, X, ldx);
          swap_rows(SwapOrder::descending, piv, w, X, ldx, nrhs);
        }
        break;
      case SolveKind::lu_partial:
      case SolveKind::lu_complete:
        if (!a_.transposed) {
          blas::trsm('L', 'U', 'N', 'N', w, nrhs, T(1), L, lda, X, ldx);
          if (kind_ == SolveKind::lu_complete) {
            swap_rows(SwapOrder::descending, a_.colpivot + (first(J) - 1), w, X, ldx, nrhs);
          }
        } else {
          blas::trsm('L', 'L', 'T', 'U', w, nrhs, T(1), L, lda, X, ldx);
          swap_rows(SwapOrder::descending, piv, w, X, ldx, nrhs);
        }
        break;
    }
  }

  SolveKind kind() const { return kind_; }
  const SolveKernelArgs<T>& args() const { return a_; }

 private:
  // Narrow blocks and one right-hand side: the triangles are solved by
  // plain loops, which cost less than a library call on a few entries (the
  // bottom of the tree holds many supernodes of one or two columns).
  static constexpr i32 small_width = 16;

  bool forward_small(i32 J, T* x) const {
    const i32 w = width(J);
    const i64 lda = rows(J);
    const T* L = block(J);
    const i32* piv = a_.pivot + (first(J) - 1);
    auto unit_lower = [&] {
      for (i32 j = 0; j < w; ++j) {
        const T xj = x[j];
        for (i32 i = j + 1; i < w; ++i) x[i] -= L[i + j * lda] * xj;
      }
    };
    switch (kind_) {
      case SolveKind::cholesky:
        for (i32 j = 0; j < w; ++j) {
          const T xj = x[j] / L[j + j * lda];
          x[j] = xj;
          for (i32 i = j + 1; i < w; ++i) x[i] -= L[i + j * lda] * xj;
        }
        return true;
      case SolveKind::ldlt:
        if (!a_.diagonal_pivoting) return false;
        swap_pivot_entries<T>(SwapOrder::ascending, PivotEntry::absolute, 1, w, x, piv);
        unit_lower();
        return true;
      case SolveKind::lu_partial:
      case SolveKind::lu_complete:
        if (!a_.transposed) {
          swap_pivot_entries<T>(SwapOrder::ascending, PivotEntry::absolute, 1, w, x, piv);
          unit_lower();
        } else {
          if (kind_ == SolveKind::lu_complete) {
            swap_pivot_entries<T>(SwapOrder::ascending, PivotEntry::absolute, 1, w, x, a_.colpivot + (first(J) - 1));
          }
          for (i32 j = 0; j < w; ++j) {  // U11^T
            T s = x[j];
            for (i32 k = 0; k < j; ++k) s -= L[k + j * lda] * x[k];
            x[j] = s / L[j + j * lda];
          }
        }
        return true;
    }
    return false;
  }

  bool backward_small(i32 J, T* x) const {
    const i32 w = width(J);
    const i64 lda = rows(J);
    const T* L = block(J);
    const i32* piv = a_.pivot + (first(J) - 1);
    auto unit_lower_transposed = [&] {
      for (i32 j = w - 1; j >= 0; --j) {
        T s = x[j];
        for (i32 i = j + 1; i < w; ++i) s -= conj_if<S>(L[i + j * lda]) * x[i];
        x[j] = s;
      }
    };
    switch (kind_) {
      case SolveKind::cholesky:
        for (i32 j = w - 1; j >= 0; --j) {
          T s = x[j];
          for (i32 i = j + 1; i < w; ++i) s -= conj_if<S>(L[i + j * lda]) * x[i];
          x[j] = s / conj_if<S>(L[j + j * lda]);
        }
        return true;
      case SolveKind::ldlt:
        if (!a_.diagonal_pivoting) return false;
        unit_lower_transposed();
        swap_pivot_entries<T>(SwapOrder::descending, PivotEntry::absolute, 1, w, x, piv);
        return true;
      case SolveKind::lu_partial:
      case SolveKind::lu_complete:
        if (!a_.transposed) {
          for (i32 j = w - 1; j >= 0; --j) {  // U11
            const T xj = x[j] / L[j + j * lda];
            x[j] = xj;
            for (i32 k = 0; k < j; ++k) x[k] -= L[k + j * lda] * xj;
          }
          if (kind_ == SolveKind::lu_complete) {
            swap_pivot_entries<T>(SwapOrder::descending, PivotEntry::absolute, 1, w, x, a_.colpivot + (first(J) - 1));
          }
        } else {
          unit_lower_transposed();
          swap_pivot_entries<T>(SwapOrder::descending, PivotEntry::absolute, 1, w, x, piv);
        }
        return true;
    }
    return false;
  }

  // Interchanges of a pivot record on every column of the block rows.
  static void swap_rows(SwapOrder order, const i32* piv, i32 w, T* X, i32 ldx, i32 nrhs) {
    for (i32 c = 0; c < nrhs; ++c) {
      swap_pivot_entries<T>(order, PivotEntry::absolute, 1, w, X + static_cast<i64>(c) * ldx, piv);
    }
  }

  SolveKind kind_;
  const SolveKernelArgs<T>& a_;
  bool small_loops_;
};

}  // namespace velquor
