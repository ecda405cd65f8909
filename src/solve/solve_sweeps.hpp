// Supernodal substitutions for a block of right-hand sides held in factor
// order (the bodies of supernodal_solve, solve.hpp): forward sweep over the supernodes, D^-1 (LDL^T), backward sweep,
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
#pragma once

#include <algorithm>
#include <complex>

#include "common/blas_lapack.hpp"
#include "common/blas_sym.hpp"
#include "solve/solve.hpp"
#include "solve/solve_blocks.hpp"

namespace velquor {

namespace solve_detail {

template <class T, Sym S>
class Substitution {
 public:
  Substitution(SolveKind kind, SolveKernelArgs<T>& a) : b_(kind, a), a_(a) {}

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
        if (b_.last(J) <= n - fw) continue;
        if (b_.last(J) > schur_start) break;
        forward(J);
      }
    }
    if (a_.solve_parts == 1) return;
    if (b_.kind() == SolveKind::ldlt) {
      for (i32 J = 1; J <= a_.nsuper; ++J) {
        if (b_.last(J) > schur_start) break;
        if (b_.last(J) <= n - fw) continue;
        b_.diagonal(J, xblock(J), ldx_, a_.nrhs);
      }
    }
    for (i32 J = a_.nsuper; J >= 1; --J) {
      if (b_.last(J) > schur_start) continue;
      backward(J);
      if (b_.first(J) <= n - bw + 1) return;
    }
  }

 private:
  T* xblock(i32 J) const { return a_.x + (b_.first(J) - off_ - 1); }

  // x(rows below J) += temp, with temp = -(op) x_J formed by the caller.
  void scatter_update(i32 J, i32 m) {
    const i32* r = b_.below(J);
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
    const i32* r = b_.below(J);
    for (i32 c = 0; c < a_.nrhs; ++c) {
      const T* xc = a_.x + static_cast<i64>(c) * ldx_ - off_ - 1;
      T* tc = a_.temp + static_cast<i64>(c) * a_.ldtemp;
      for (i32 i = 0; i < m; ++i) tc[i] = xc[r[i]];
    }
  }

  void forward(i32 J) {
    T* X = xblock(J);
    b_.forward_diagonal(J, X, ldx_, a_.nrhs);
    const i32 m = b_.update_rows(J);
    if (m > 0) {
      i32 ldb = 0;
      const T* B = b_.forward_below(J, ldb);
      blas::gemm('N', 'N', m, a_.nrhs, b_.width(J), T(-1), B, ldb, X, ldx_, T(0), a_.temp, a_.ldtemp);
      scatter_update(J, m);
    }
  }

  void backward(i32 J) {
    T* X = xblock(J);
    const i32 m = b_.update_rows(J);
    if (m > 0) {
      // x_J -= op(B)^T x(rows below).
      i32 ldb = 0;
      const T* B = b_.backward_below(J, ldb);
      gather_rows(J, m);
      blas_sym::gemm_tn<S>(b_.width(J), a_.nrhs, m, T(-1), B, ldb, a_.temp, a_.ldtemp, T(1), X, ldx_);
      for (i32 c = 0; c < a_.nrhs; ++c) std::fill_n(a_.temp + static_cast<i64>(c) * a_.ldtemp, m, T(0));
    }
    b_.backward_diagonal(J, X, ldx_, a_.nrhs);
  }

  SupernodeBlocks<T, S> b_;
  SolveKernelArgs<T>& a_;
  i32 off_ = 0;
  i32 ldx_ = 0;
};

}  // namespace solve_detail

template <class T, Sym S>
void supernodal_solve(SolveKind kind, SolveKernelArgs<T>& args) {
  solve_detail::Substitution<T, S> s(kind, args);
  s.run();
}

}  // namespace velquor
