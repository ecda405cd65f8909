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
  /// one_column: a single right-hand side takes the one-column forms of the
  /// block steps (loops on narrow blocks, level-2 calls on wide ones)
  /// instead of the level-3 calls.
  SupernodeBlocks(SolveKind kind, const SolveKernelArgs<T>& a, bool one_column = false)
      : kind_(kind), a_(a), one_column_(one_column) {}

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
    if (one_column_ && nrhs == 1) {
      forward_one(J, X);
      return;
    }
    const i32 w = width(J);
    const i32 lda = rows(J);
    const T* L = block(J);
    const i32* piv = a_.pivot + (first(J) - 1);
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
      const i32* piv = a_.pivot + (first(J) - 1);
      if (one_column_ && nrhs == 1 && bk_record_valid(w, piv)) {
        bk_diagonal_one(w, L, lda, piv, X);
        return;
      }
      (void)sytrs_bk_velquor<T, S>(BkPhase::d_only, w, nrhs, L, lda, piv, X, ldx);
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
    if (one_column_ && nrhs == 1) {
      backward_one(J, X);
      return;
    }
    const i32 w = width(J);
    const i32 lda = rows(J);
    const T* L = block(J);
    const i32* piv = a_.pivot + (first(J) - 1);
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

  /// A Bunch-Kaufman record the one-column phases (and the row-layout
  /// blocks) can walk: every target in 1..w, the negative entries pairing
  /// up into 2x2 blocks.  Any other record goes to the block-solve phases,
  /// which refuse it.
  static bool bk_record_valid(i32 w, const i32* piv) {
    i32 k = 1;
    while (k <= w) {
      const i64 e = piv[k - 1];
      if (e > 0) {
        if (e > w) return false;
        k += 1;
      } else {
        if (k == w || piv[k] > 0) return false;
        const i64 e2 = piv[k];
        if (-e < 1 || -e > w || -e2 < 1 || -e2 > w) return false;
        k += 2;
      }
    }
    return true;
  }

  SolveKind kind() const { return kind_; }
  const SolveKernelArgs<T>& args() const { return a_; }

 private:
  // One right-hand side: the triangle of a narrow block is solved by plain
  // loops, which cost less than a library call on a few entries (the
  // bottom of the tree holds many supernodes of one or two columns); a wide
  // one by the level-2 triangular solve, which reads the block once.  The
  // interchanges are applied in line.
  static constexpr i32 small_width = 16;

  // The steps k = 1 .. w-1 of a pivot record in the given order, through
  // the absolute value of each entry (a 2x2 block's negative entries name
  // their partner); an entry outside 1..w is passed over.
  static void swap_one(SwapOrder order, const i32* piv, i32 w, T* x) {
    auto step = [&](i32 k) {
      const i64 e = piv[k - 1];
      const i64 p = e < 0 ? -e : e;
      if (p >= 1 && p <= w && p != k) std::swap(x[k - 1], x[p - 1]);
    };
    if (order == SwapOrder::ascending) {
      for (i32 k = 1; k < w; ++k) step(k);
    } else {
      for (i32 k = w - 1; k >= 1; --k) step(k);
    }
  }

  // x := L^-1 x, L the unit lower triangle of the w x w block.
  static void unit_lower(i32 w, const T* L, i64 lda, T* x) {
    for (i32 j = 0; j < w; ++j) {
      const T xj = x[j];
      const T* c = L + j * lda;
      for (i32 i = j + 1; i < w; ++i) x[i] -= c[i] * xj;
    }
  }

  // x := op(L)^-1 x, op the transpose (conjugate transpose for Hermitian
  // factors) of the unit lower triangle.
  static void unit_lower_transposed(i32 w, const T* L, i64 lda, T* x) {
    for (i32 j = w - 1; j >= 0; --j) {
      const T* c = L + j * lda;
      T s = x[j];
      for (i32 i = j + 1; i < w; ++i) s -= conj_if<S>(c[i]) * x[i];
      x[j] = s;
    }
  }

  void forward_one(i32 J, T* x) const {
    const i32 w = width(J);
    const i64 lda = rows(J);
    const T* L = block(J);
    const i32* piv = a_.pivot + (first(J) - 1);
    const bool loops = w <= small_width;
    switch (kind_) {
      case SolveKind::cholesky:
        if (!loops) {
          blas::trsv('L', 'N', 'N', w, L, static_cast<i32>(lda), x, 1);
          return;
        }
        for (i32 j = 0; j < w; ++j) {
          const T* c = L + j * lda;
          const T xj = x[j] / c[j];
          x[j] = xj;
          for (i32 i = j + 1; i < w; ++i) x[i] -= c[i] * xj;
        }
        return;
      case SolveKind::ldlt:
        if (!a_.diagonal_pivoting) {
          if (bk_record_valid(w, piv)) {
            bk_forward_one(w, L, lda, piv, x);
          } else {
            (void)sytrs_bk_velquor<T, S>(BkPhase::forward_without_d, w, 1, L, static_cast<i32>(lda), piv, x, w);
          }
          return;
        }
        swap_one(SwapOrder::ascending, piv, w, x);
        unit_lower_solve(w, L, lda, x, loops);
        return;
      case SolveKind::lu_partial:
      case SolveKind::lu_complete:
        if (!a_.transposed) {
          swap_one(SwapOrder::ascending, piv, w, x);
          unit_lower_solve(w, L, lda, x, loops);
          return;
        }
        if (kind_ == SolveKind::lu_complete) swap_one(SwapOrder::ascending, a_.colpivot + (first(J) - 1), w, x);
        if (!loops) {
          blas::trsv('U', 'T', 'N', w, L, static_cast<i32>(lda), x, 1);
          return;
        }
        for (i32 j = 0; j < w; ++j) {  // U11^T
          const T* c = L + j * lda;
          T s = x[j];
          for (i32 k = 0; k < j; ++k) s -= c[k] * x[k];
          x[j] = s / c[j];
        }
        return;
    }
  }

  void backward_one(i32 J, T* x) const {
    const i32 w = width(J);
    const i64 lda = rows(J);
    const T* L = block(J);
    const i32* piv = a_.pivot + (first(J) - 1);
    const bool loops = w <= small_width;
    switch (kind_) {
      case SolveKind::cholesky:
        if (!loops) {
          blas::trsv('L', blas_sym::trans<S, T>(), 'N', w, L, static_cast<i32>(lda), x, 1);
          return;
        }
        for (i32 j = w - 1; j >= 0; --j) {
          const T* c = L + j * lda;
          T s = x[j];
          for (i32 i = j + 1; i < w; ++i) s -= conj_if<S>(c[i]) * x[i];
          x[j] = s / conj_if<S>(c[j]);
        }
        return;
      case SolveKind::ldlt:
        if (!a_.diagonal_pivoting) {
          if (bk_record_valid(w, piv)) {
            bk_backward_one(w, L, lda, piv, x);
          } else {
            (void)sytrs_bk_velquor<T, S>(BkPhase::backward, w, 1, L, static_cast<i32>(lda), piv, x, w);
          }
          return;
        }
        unit_lower_transposed_solve(w, L, lda, x, loops);
        swap_one(SwapOrder::descending, piv, w, x);
        return;
      case SolveKind::lu_partial:
      case SolveKind::lu_complete:
        if (!a_.transposed) {
          if (!loops) {
            blas::trsv('U', 'N', 'N', w, L, static_cast<i32>(lda), x, 1);
          } else {
            for (i32 j = w - 1; j >= 0; --j) {  // U11
              const T* c = L + j * lda;
              const T xj = x[j] / c[j];
              x[j] = xj;
              for (i32 k = 0; k < j; ++k) x[k] -= c[k] * xj;
            }
          }
          if (kind_ == SolveKind::lu_complete) swap_one(SwapOrder::descending, a_.colpivot + (first(J) - 1), w, x);
          return;
        }
        if (!loops) {
          blas::trsv('L', 'T', 'U', w, L, static_cast<i32>(lda), x, 1);
        } else {
          for (i32 j = w - 1; j >= 0; --j) {  // unit L11^T, never conjugated
            const T* c = L + j * lda;
            T s = x[j];
            for (i32 i = j + 1; i < w; ++i) s -= c[i] * x[i];
            x[j] = s;
          }
        }
        swap_one(SwapOrder::descending, piv, w, x);
        return;
    }
  }

  static void unit_lower_solve(i32 w, const T* L, i64 lda, T* x, bool loops) {
    if (loops) {
      unit_lower(w, L, lda, x);
    } else {
      blas::trsv('L', 'N', 'U', w, L, static_cast<i32>(lda), x, 1);
    }
  }

  static void unit_lower_transposed_solve(i32 w, const T* L, i64 lda, T* x, bool loops) {
    if (loops) {
      unit_lower_transposed(w, L, lda, x);
    } else {
      blas::trsv('L', blas_sym::trans<S, T>(), 'U', w, L, static_cast<i32>(lda), x, 1);
    }
  }

  // The Bunch-Kaufman phases of one column, in the order of the block
  // phases: forward (interchanges interleaved with the unit L, no D),
  // D^-1 with its 1x1 and 2x2 blocks, backward (L^T, then the
  // interchanges undone).
  static void bk_forward_one(i32 w, const T* L, i64 lda, const i32* piv, T* x) {
    i32 k = 0;
    while (k < w) {
      const i32 e = piv[k];
      if (e > 0) {
        if (e - 1 != k) std::swap(x[k], x[e - 1]);
        const T xk = x[k];
        const T* c = L + k * lda;
        for (i32 i = k + 1; i < w; ++i) x[i] -= c[i] * xk;
        k += 1;
      } else {
        if (-e - 1 != k + 1) std::swap(x[k + 1], x[-e - 1]);
        const T x0 = x[k], x1 = x[k + 1];
        const T* c0 = L + k * lda;
        const T* c1 = c0 + lda;
        for (i32 i = k + 2; i < w; ++i) x[i] -= c0[i] * x0;
        for (i32 i = k + 2; i < w; ++i) x[i] -= c1[i] * x1;
        k += 2;
      }
    }
  }

  static void bk_diagonal_one(i32 w, const T* L, i64 lda, const i32* piv, T* x) {
    auto at = [&](i32 i, i32 j) { return L[i + j * lda]; };
    i32 k = 0;
    while (k < w) {
      if (piv[k] > 0) {
        if constexpr (is_complex_v<T> && S == Sym::hermitian) {
          x[k] *= real_t<T>(1) / real_part(at(k, k));
        } else {
          x[k] *= reciprocal(at(k, k));
        }
        k += 1;
      } else {
        // The 2x2 block in the scaled form of the block phases.
        const T akm1k = at(k + 1, k);
        const T akm1k_up = conj_if<S>(akm1k);
        const T akm1 = divide(at(k, k), akm1k_up);
        const T ak = divide(at(k + 1, k + 1), akm1k);
        const T denom = akm1 * ak - T(1);
        const T bkm1 = divide(x[k], akm1k_up);
        const T bk = divide(x[k + 1], akm1k);
        x[k] = divide(T(ak * bkm1 - bk), denom);
        x[k + 1] = divide(T(akm1 * bk - bkm1), denom);
        k += 2;
      }
    }
  }

  static void bk_backward_one(i32 w, const T* L, i64 lda, const i32* piv, T* x) {
    auto dot_below = [&](i32 r, i32 last) {
      const T* c = L + r * lda;
      T s = T(0);
      for (i32 i = last + 1; i < w; ++i) s += conj_if<S>(c[i]) * x[i];
      return s;
    };
    i32 k = w - 1;
    while (k >= 0) {
      const i32 e = piv[k];
      if (e > 0) {
        x[k] -= dot_below(k, k);
        if (e - 1 != k) std::swap(x[k], x[e - 1]);
        k -= 1;
      } else {
        const T s1 = dot_below(k, k);
        const T s0 = dot_below(k - 1, k);
        x[k] -= s1;
        x[k - 1] -= s0;
        if (-e - 1 != k) std::swap(x[k], x[-e - 1]);
        k -= 2;
      }
    }
  }

  // Interchanges of a pivot record on every column of the block rows.
  static void swap_rows(SwapOrder order, const i32* piv, i32 w, T* X, i32 ldx, i32 nrhs) {
    for (i32 c = 0; c < nrhs; ++c) {
      swap_pivot_entries<T>(order, PivotEntry::absolute, 1, w, X + static_cast<i64>(c) * ldx, piv);
    }
  }

  SolveKind kind_;
  const SolveKernelArgs<T>& a_;
  bool one_column_;
};

}  // namespace velquor
