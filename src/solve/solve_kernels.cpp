// Supernodal substitutions for a block of right-hand sides held in factor
// order: forward sweep over the supernodes, D^-1 (LDL^T), backward sweep,
// all in place in x, with one level-3 call per supernode and step for the
// whole block.  The rows below a supernode are scattered in x, so the
// forward update is formed densely in temp and added through lindx, and the
// backward step gathers those rows into temp first.
//
// Partial solves: the forward sweep starts with the first supernode that
// reaches past column n - fw_tail, the backward sweep ends with the one that
// holds column n - bw_tail + 1.  Schur supernodes (a column beyond
// n - nschur) are never touched, and rows beyond n - nschur are left out of
// every update.
#include <algorithm>
#include <complex>

#include "common/blas_lapack.hpp"
#include "factor_real/dense_bunch_kaufman.hpp"
#include "factor_real/dense_pivot_helpers.hpp"
#include "solve/solve.hpp"

namespace velquor {

namespace {

template <class T>
class Substitution {
 public:
  Substitution(SolveKind kind, SolveKernelArgs<T>& a) : kind_(kind), a_(a) {}

  void run() {
    if (a_.nsuper < 1 || a_.nrhs <= 0) return;
    const i32 n = a_.n;
    const bool compact = a_.partial >= 2;
    const i32 k = std::clamp(a_.fw_tail, 0, n);
    off_ = compact ? n - k : 0;
    ldx_ = compact ? k : n;
    const i32 fw = a_.fw_tail == 0 ? n + 1 : a_.fw_tail;
    const i32 bw = a_.bw_tail == 0 ? n + 1 : a_.bw_tail;
    const i32 schur_start = n - std::max(a_.nschur, 0);  // last column outside the Schur block

    if (a_.solve_parts < 2) {
      for (i32 J = 1; J <= a_.nsuper; ++J) {
        if (last(J) <= n - fw) continue;
        if (last(J) > schur_start) break;
        forward(J);
      }
    }
    if (a_.solve_parts == 1) return;
    if (kind_ == SolveKind::ldlt) {
      for (i32 J = 1; J <= a_.nsuper; ++J) {
        if (last(J) > schur_start) break;
        if (last(J) <= n - fw) continue;
        diagonal(J);
      }
    }
    for (i32 J = a_.nsuper; J >= 1; --J) {
      if (last(J) > schur_start) continue;
      backward(J);
      if (first(J) <= n - bw + 1) return;
    }
  }

 private:
  i32 first(i32 J) const { return a_.xsuper[J - 1]; }
  i32 last(i32 J) const { return a_.xsuper[J] - 1; }
  i32 width(i32 J) const { return a_.xsuper[J] - a_.xsuper[J - 1]; }
  i32 rows(i32 J) const { return static_cast<i32>(a_.xlnz[first(J)] - a_.xlnz[first(J) - 1]); }
  const T* block(i32 J) const { return a_.lnz + (a_.xlnz[first(J) - 1] - 1); }
  const T* ublock(i32 J) const { return a_.unz + (a_.xunz[first(J) - 1] - 1); }
  const i32* below(i32 J) const { return a_.lindx + (a_.xlindx[J - 1] - 1) + width(J); }
  T* xblock(i32 J) const { return a_.x + (first(J) - off_ - 1); }

  // Rows below the diagonal block that take part in the updates: the
  // trailing Schur rows are left out.
  i32 update_rows(i32 J) const {
    const i32 m = rows(J) - width(J);
    if (a_.nschur < 1 || J >= a_.nsuper) return m;
    const i32 limit = a_.n - a_.nschur;
    const i32* r = below(J);
    i32 keep = m;
    while (keep > 0 && r[keep - 1] > limit) --keep;
    return keep;
  }

  bool lu() const { return kind_ == SolveKind::lu_partial || kind_ == SolveKind::lu_complete; }

  // Interchanges of a pivot record on every column of the block rows.
  void swap_rows(SwapOrder order, const i32* piv, i32 w, T* X) const {
    for (i32 c = 0; c < a_.nrhs; ++c) {
      swap_pivot_entries<T>(order, PivotEntry::absolute, 1, w, X + static_cast<i64>(c) * ldx_, piv);
    }
  }

  // x(rows below J) += temp, with temp = -(op) x_J formed by the caller.
  void scatter_update(i32 J, i32 m) {
    const i32* r = below(J);
    for (i32 c = 0; c < a_.nrhs; ++c) {
      T* xc = a_.x + static_cast<i64>(c) * ldx_ - off_ - 1;
      T* tc = a_.temp + static_cast<i64>(c) * a_.ldtemp;
      for (i32 i = 0; i < m; ++i) {
        xc[r[i]] += tc[i];
        tc[i] = T(0);
      }
    }
  }

  void gather_rows(i32 J, i32 m) {
    const i32* r = below(J);
    for (i32 c = 0; c < a_.nrhs; ++c) {
      const T* xc = a_.x + static_cast<i64>(c) * ldx_ - off_ - 1;
      T* tc = a_.temp + static_cast<i64>(c) * a_.ldtemp;
      for (i32 i = 0; i < m; ++i) tc[i] = xc[r[i]];
    }
  }

  void forward(i32 J) {
    const i32 w = width(J);
    const i32 lda = rows(J);
    const T* L = block(J);
    T* X = xblock(J);
    const i32* piv = a_.pivot + (first(J) - 1);
    const i32 m = update_rows(J);
    const T* below_block = L + w;  // L21 (or, transposed LU, U12^T)
    i32 ldb = lda;
    switch (kind_) {
      case SolveKind::cholesky:
        blas::trsm('L', 'L', 'N', 'N', w, a_.nrhs, T(1), L, lda, X, ldx_);
        break;
      case SolveKind::ldlt:
        if (!a_.diagonal_pivoting) {
          (void)sytrs_bk_velquor<T, Sym::symmetric>(BkPhase::forward_without_d, w, a_.nrhs, L, lda, piv, X, ldx_);
        } else {
          swap_rows(SwapOrder::ascending, piv, w, X);
          blas::trsm('L', 'L', 'N', 'U', w, a_.nrhs, T(1), L, lda, X, ldx_);
        }
        break;
      case SolveKind::lu_partial:
      case SolveKind::lu_complete:
        if (!a_.transposed) {
          swap_rows(SwapOrder::ascending, piv, w, X);
          blas::trsm('L', 'L', 'N', 'U', w, a_.nrhs, T(1), L, lda, X, ldx_);
        } else {
          // A^T: column interchanges first, then U11^T; the rows below
          // receive U12^T x_J.
          if (kind_ == SolveKind::lu_complete) swap_rows(SwapOrder::ascending, a_.colpivot + (first(J) - 1), w, X);
          blas::trsm('L', 'U', 'T', 'N', w, a_.nrhs, T(1), L, lda, X, ldx_);
          below_block = ublock(J);
          ldb = lda - w;
        }
        break;
    }
    if (m > 0) {
      blas::gemm('N', 'N', m, a_.nrhs, w, T(-1), below_block, ldb, X, ldx_, T(0), a_.temp, a_.ldtemp);
      scatter_update(J, m);
    }
  }

  void diagonal(i32 J) {
    const i32 w = width(J);
    const i32 lda = rows(J);
    const T* L = block(J);
    T* X = xblock(J);
    if (!a_.diagonal_pivoting) {
      (void)sytrs_bk_velquor<T, Sym::symmetric>(BkPhase::d_only, w, a_.nrhs, L, lda, a_.pivot + (first(J) - 1), X,
                                                ldx_);
      return;
    }
    for (i32 c = 0; c < a_.nrhs; ++c) {
      T* xc = X + static_cast<i64>(c) * ldx_;
      for (i32 j = 0; j < w; ++j) xc[j] /= L[j + static_cast<i64>(j) * lda];
    }
  }

  void backward(i32 J) {
    const i32 w = width(J);
    const i32 lda = rows(J);
    const T* L = block(J);
    T* X = xblock(J);
    const i32* piv = a_.pivot + (first(J) - 1);
    const i32 m = update_rows(J);
    if (m > 0) {
      // x_J -= op(B)^T x(rows below), B = L21, or U12 (stored transposed)
      // for the plain LU solve.
      const T* B = L + w;
      i32 ldb = lda;
      if (lu() && !a_.transposed) {
        B = ublock(J);
        ldb = lda - w;
      }
      gather_rows(J, m);
      blas::gemm('T', 'N', w, a_.nrhs, m, T(-1), B, ldb, a_.temp, a_.ldtemp, T(1), X, ldx_);
      for (i32 c = 0; c < a_.nrhs; ++c) std::fill_n(a_.temp + static_cast<i64>(c) * a_.ldtemp, m, T(0));
    }
    switch (kind_) {
      case SolveKind::cholesky:
        blas::trsm('L', 'L', 'T', 'N', w, a_.nrhs, T(1), L, lda, X, ldx_);
        break;
      case SolveKind::ldlt:
        if (!a_.diagonal_pivoting) {
          (void)sytrs_bk_velquor<T, Sym::symmetric>(BkPhase::backward, w, a_.nrhs, L, lda, piv, X, ldx_);
        } else {
          blas::trsm('L', 'L', 'T', 'U', w, a_.nrhs, T(1), L, lda, X, ldx_);
          swap_rows(SwapOrder::descending, piv, w, X);
        }
        break;
      case SolveKind::lu_partial:
      case SolveKind::lu_complete:
        if (!a_.transposed) {
          blas::trsm('L', 'U', 'N', 'N', w, a_.nrhs, T(1), L, lda, X, ldx_);
          if (kind_ == SolveKind::lu_complete) {
            swap_rows(SwapOrder::descending, a_.colpivot + (first(J) - 1), w, X);
          }
        } else {
          blas::trsm('L', 'L', 'T', 'U', w, a_.nrhs, T(1), L, lda, X, ldx_);
          swap_rows(SwapOrder::descending, piv, w, X);
        }
        break;
    }
  }

  SolveKind kind_;
  SolveKernelArgs<T>& a_;
  i32 off_ = 0;
  i32 ldx_ = 0;
};

}  // namespace

template <class T>
void supernodal_solve(SolveKind kind, SolveKernelArgs<T>& args) {
  Substitution<T> s(kind, args);
  s.run();
}

template void supernodal_solve<double>(SolveKind, SolveKernelArgs<double>&);

}  // namespace velquor
