// The single-thread scheme of the one-right-hand-side substitutions: the
// forward, diagonal and backward sweeps over the supernodes on the calling
// thread, with the partial-solve bounds and the Schur rows of the
// several-right-hand-side kernel (solve_sweeps.hpp).
//
// The sweep is memory-bound: each entry of the factor is read once per
// sweep and the per-supernode work around it is kept small.
//  - A supernode of one column (the bulk of many trees) is solved in line.
//    Consecutive ones with the same few rows below (an arrow's dense rows)
//    form a run whose updates of those rows stay in registers: the forward
//    sweep then waits for no store to x between them.
//  - Wider triangles take the one-column block steps (solve_blocks.hpp):
//    loops on narrow blocks, the level-2 triangular solve on wide ones.
//  - The rows below a block with many entries go through one level-2 call
//    on the contiguous block: forward gemv into the update block of temp
//    and one scatter through the row list; backward one gather into temp
//    and gemv.  Smaller blocks take the row loops (solve_rows.hpp).
//  - Every library call runs on the calling thread alone.
//  - A full LDL^T solve applies D^-1 of a supernode right after its forward
//    step (no later forward step reads its rows), so the factor is walked
//    twice, not three times.
#pragma once

#include <algorithm>
#include <type_traits>

#include "common/blas_lapack.hpp"
#include "common/blas_sym.hpp"
#include "common/scalar_traits.hpp"
#include "common/threads.hpp"
#include "solve/solve.hpp"
#include "solve/solve_blocks.hpp"
#include "solve/solve_rows.hpp"

namespace velquor {

namespace solve_detail {

// Most rows below shared by a run of one-column supernodes whose updates
// are kept in registers.
inline constexpr i32 max_run = 4;

// Entries of the block below a supernode from which it is applied with a
// level-2 call instead of the row loops.
inline constexpr i64 blas2_entries = 256;

// The sweeps' per-column helpers are small lambdas called from several
// places of one large function, where the compiler's size limits would
// otherwise leave some of them as calls.
#if defined(__GNUC__)
#define VQ_ALWAYS_INLINE __attribute__((always_inline))
#else
#define VQ_ALWAYS_INLINE
#endif

// f(rows) with the count m (1 <= m <= max_run) of a run's rows below as a
// compile-time constant, so that the run keeps them in registers.
template <class F>
VQ_ALWAYS_INLINE inline i32 with_run_rows(i32 m, F&& f) {
  static_assert(max_run == 4);
  switch (m) {
    case 1: return f(std::integral_constant<i32, 1>{});
    case 2: return f(std::integral_constant<i32, 2>{});
    case 3: return f(std::integral_constant<i32, 3>{});
    default: return f(std::integral_constant<i32, 4>{});
  }
}

template <class T, Sym S>
class SequentialOne {
 public:
  SequentialOne(const SupernodeBlocks<T, S>& b, const SolveKernelArgs<T>& a) : b_(b), a_(a) {}

  void run() {
    // The level-2 calls are memory-bound and short: on one thread, without
    // the team's wake-up and barrier per call (a team whose threads wait
    // for cores held by other processes stalls every call).
    const ThreadScope one_thread(1);
    switch (kind_) {
      case SolveKind::cholesky:
        sweeps<Form::cholesky>();
        break;
      case SolveKind::ldlt:
        sweeps<Form::ldlt>();
        break;
      case SolveKind::lu_partial:
      case SolveKind::lu_complete:
        if (a_.transposed) {
          sweeps<Form::lu_transposed>();
        } else {
          sweeps<Form::lu>();
        }
        break;
    }
  }

 private:
  // The sweeps of one kind of substitution, with the steps of a
  // one-column supernode in line: its first column j, its factor column at
  // lnz(xlnz(j)) and its rows below from lindx(xlindx(J) + 1).
  enum class Form { cholesky, ldlt, lu, lu_transposed };

  template <Form F>
  void sweeps() {
    const i32 n = a_.n;
    const bool compact = a_.partial >= 2;
    const i32 k = std::clamp(a_.fw_tail, 0, n);
    T* const xs = a_.x - (compact ? n - k : 0) - 1;
    xs_ = xs;
    const i32 fw = a_.fw_tail == 0 ? n + 1 : a_.fw_tail;
    const i32 bw = a_.bw_tail == 0 ? n + 1 : a_.bw_tail;
    const i32 last_factored = n - std::max(a_.nschur, 0);
    // The update block of temp, when it holds the longest row list.
    const i64 room = a_.temp_len > 0 ? std::min<i64>(a_.ldtemp, a_.temp_len) : a_.ldtemp;
    room_ = a_.temp != nullptr ? room : 0;
    const i32 nsuper = a_.nsuper;
    const i32* const xsuper = a_.xsuper;
    const i64* const xlnz = a_.xlnz;
    const i64* const xlindx = a_.xlindx;
    const i32* const lindx = a_.lindx;
    const T* const lnz = a_.lnz;
    const i64* const xunz = a_.xunz;
    const T* const unz = a_.unz;

    // The supernodes the sweeps visit (last columns increase with J): the
    // forward sweep and the D step from the first that reaches past column
    // n - fw, both up to the last outside the Schur block; the backward
    // sweep from there down to the one holding column n - bw + 1.
    // With c(J) = xsuper(J+1), the first column after J (increasing):
    //   top  = the number of J with c(J) <= last_factored + 1,
    //   low  = 1 + the number of J with c(J) <= n - fw + 1,
    //   stop = the largest J with xsuper(J) <= n - bw + 1 (at least 1).
    const i32* c = xsuper + 1;
    const i32 top = static_cast<i32>(std::upper_bound(c, c + nsuper, last_factored + 1) - c);
    const i32 low = 1 + static_cast<i32>(std::upper_bound(c, c + top, n - fw + 1) - c);
    const i32 stop = std::max<i32>(1, static_cast<i32>(std::upper_bound(xsuper, xsuper + top, n - bw + 1) - xsuper));
    // Rows below a one-column supernode J that take part in the updates:
    // its trailing Schur rows are left out.
    const bool schur_rows = a_.nschur >= 1;
    auto trim = [&](i32 J, const i32* r, i32 m) VQ_ALWAYS_INLINE {
      if (schur_rows && J < nsuper) {
        while (m > 0 && r[m - 1] > last_factored) --m;
      }
      return m;
    };

    // The factor column and the rows below taking part in the updates of a
    // one-column supernode J at column j.
    auto column = [&](i32 J, i32 j) VQ_ALWAYS_INLINE {
      const i64 start = xlnz[j - 1];
      OneColumn g;
      g.col = lnz + (start - 1);
      g.r = lindx + xlindx[J - 1];
      g.m = trim(J, g.r, static_cast<i32>(xlnz[j] - start) - 1);
      return g;
    };
    // Whether supernode J, which starts at column j, is a one-column
    // supernode solved in line.
    auto one_column = [&](i32 J, i32 j) VQ_ALWAYS_INLINE { return xsuper[J] - j == 1 && single<F>(j); };

    if (a_.solve_parts < 2) {
      const bool with_d = F == Form::ldlt && a_.solve_parts == 0;
      // The forward step of one-column supernode J (column j, factor column
      // col): x(j) is solved, and acc(i) -= B(i) x(j) for the m rows below,
      // acc(i) being x(r(i)) or the register that holds it in a run.
      auto step = [&](i32 j, const T* col, auto&& acc, i32 m) VQ_ALWAYS_INLINE {
        T xj = xs[j];
        const T* B = col + 1;
        if constexpr (F == Form::cholesky || F == Form::lu_transposed) {
          xj /= col[0];
          xs[j] = xj;
        }
        if constexpr (F == Form::lu_transposed) B = unz + (xunz[j - 1] - 1);
        for (i32 i = 0; i < m; ++i) acc(i) -= B[i] * xj;
        if constexpr (F == Form::ldlt) {
          if (with_d) xs[j] = one_by_one(xs[j], col[0]);
        }
      };
      // A run of one-column supernodes J, J + 1, ... with the same M rows
      // below (an arrow's dense rows, a chain's common ancestors): the M
      // values of x they update stay in registers from the first to the
      // last, so an update of a row does not wait for the store of the one
      // before.  None of the run's columns is among the rows (each lies
      // above its rows below), so x(j) in memory is current.  The updates
      // are the same, in the same order.  g holds the geometry of J; the
      // run returns the supernode after it, and when that is a one-column
      // supernode with other rows below, leaves its geometry in g and
      // `known` set.
      auto run = [&](auto rows_below, i32 J, i32 j, OneColumn& g, bool& known) {
        constexpr i32 M = decltype(rows_below)::value;
        const i32* const r = g.r;
        T acc[M];
        for (i32 i = 0; i < M; ++i) acc[i] = xs[r[i]];
        for (;;) {
          step(j, g.col, [&acc](i32 i) -> T& { return acc[i]; }, M);
          ++J;
          ++j;
          if (J > top || !one_column(J, j)) break;
          g = column(J, j);
          if (g.m != M || !std::equal(r, r + M, g.r)) {
            known = true;
            break;
          }
        }
        for (i32 i = 0; i < M; ++i) xs[r[i]] = acc[i];
        return J;
      };
      OneColumn g;
      bool known = false;  // g holds the geometry of J
      i32 J = low;
      while (J <= top) {
        const i32 j = xsuper[J - 1];
        if (!known) {
          if (!one_column(J, j)) {
            const Node v = node(J);
            forward(v, J);
            if (with_d) b_.diagonal(J, xs + v.first, ldx(), 1);
            ++J;
            continue;
          }
          g = column(J, j);
        }
        known = false;
        // A run starts here when the next supernode is a one-column one
        // with the same rows below.
        OneColumn next;
        if (g.m >= 1 && g.m <= max_run && J < top && one_column(J + 1, j + 1)) {
          next = column(J + 1, j + 1);
          known = true;
          if (next.m == g.m && std::equal(g.r, g.r + g.m, next.r)) {
            known = false;
            J = with_run_rows(g.m, [&](auto rows) VQ_ALWAYS_INLINE { return run(rows, J, j, g, known); });
            continue;
          }
        }
        const i32* r = g.r;
        step(j, g.col, [xs, r](i32 i) -> T& { return xs[r[i]]; }, g.m);
        ++J;
        g = next;
      }
      if (a_.solve_parts == 1) return;
    } else if (F == Form::ldlt) {
      for (i32 J = low; J <= top; ++J) {
        const i32 j = xsuper[J - 1];
        if (xsuper[J] - j == 1 && single<F>(j)) {
          xs[j] = one_by_one(xs[j], lnz[xlnz[j - 1] - 1]);
        } else {
          b_.diagonal(J, xs + j, ldx(), 1);
        }
      }
    }
    // The backward step of one-column supernode J (column j, factor column
    // col) from the values v(i) of x at its m rows below.
    auto back_step = [&](i32 j, const T* col, auto&& v, i32 m) VQ_ALWAYS_INLINE {
      const T* B = col + 1;
      if constexpr (F == Form::lu) B = unz + (xunz[j - 1] - 1);
      T a = T(0);
      for (i32 i = 0; i < m; ++i) a += conj_if<S>(B[i]) * v(i);
      T s = xs[j] - a;
      // L11^T of LL^T and U11 of the plain LU solve divide; the unit
      // triangles do nothing.
      if constexpr (F == Form::cholesky) s /= conj_if<S>(col[0]);
      if constexpr (F == Form::lu) s /= col[0];
      xs[j] = s;
    };
    // A run of one-column supernodes J, J - 1, ... with the same M rows
    // below: their values of x, which the run does not change (each column
    // lies above its rows), are read once.  As for the forward run, g
    // holds the geometry of J and, with `known` set on return, that of the
    // supernode before the run.
    auto back_run = [&](auto rows_below, i32 J, i32 j, OneColumn& g, bool& known) {
      constexpr i32 M = decltype(rows_below)::value;
      const i32* const r = g.r;
      T v[M];
      for (i32 i = 0; i < M; ++i) v[i] = xs[r[i]];
      for (;;) {
        back_step(j, g.col, [&v](i32 i) { return v[i]; }, M);
        --J;
        if (J < stop) break;
        const i32 jn = xsuper[J - 1];
        if (j - jn != 1 || !single<F>(jn)) break;
        j = jn;
        g = column(J, j);
        if (g.m != M || !std::equal(r, r + M, g.r)) {
          known = true;
          break;
        }
      }
      return J;
    };
    OneColumn g;
    bool known = false;  // g holds the geometry of J
    i32 J = top;
    while (J >= stop) {
      const i32 j = xsuper[J - 1];
      if (!known) {
        if (!one_column(J, j)) {
          backward(node(J), J);
          --J;
          continue;
        }
        g = column(J, j);
      }
      known = false;
      // A run starts here when the supernode before is a one-column one
      // with the same rows below.
      OneColumn next;
      if (g.m >= 1 && g.m <= max_run && J > stop && xsuper[J - 2] == j - 1 && single<F>(j - 1)) {
        next = column(J - 1, j - 1);
        known = true;
        if (next.m == g.m && std::equal(g.r, g.r + g.m, next.r)) {
          known = false;
          J = with_run_rows(g.m, [&](auto rows) VQ_ALWAYS_INLINE { return back_run(rows, J, j, g, known); });
          continue;
        }
      }
      const i32* r = g.r;
      back_step(j, g.col, [xs, r](i32 i) { return xs[r[i]]; }, g.m);
      --J;
      g = next;
    }
  }

  // A one-column supernode whose block steps reduce to one division or
  // none: every kind but a Bunch-Kaufman record other than the plain 1x1.
  template <Form F>
  bool single(i32 j) const {
    if constexpr (F == Form::ldlt) return a_.diagonal_pivoting || a_.pivot[j - 1] == 1;
    return true;
  }

  // D^-1 of a 1x1 pivot d: a division with diagonal pivoting, a product
  // with the reciprocal in the Bunch-Kaufman phases (real part only for
  // Hermitian factors).
  T one_by_one(T x, T d) const {
    if constexpr (is_complex_v<T> && S == Sym::hermitian) {
      if (a_.diagonal_pivoting) return x / real_part(d);
      return x * (real_t<T>(1) / real_part(d));
    } else {
      if (a_.diagonal_pivoting) return x / d;
      return x * reciprocal(d);
    }
  }

  // A one-column supernode: its factor column and its rows below taking
  // part in the updates.
  struct OneColumn {
    const T* col = nullptr;
    const i32* r = nullptr;
    i32 m = 0;
  };

  // The geometry of supernode J: its first column, width, row count, rows
  // below taking part in the updates, diagonal block and row list below.
  struct Node {
    i32 first;
    i32 w;
    i64 len;
    i32 m;
    const T* L;
    const i32* below;
  };

  Node node(i32 J) const {
    Node v;
    v.first = a_.xsuper[J - 1];
    v.w = a_.xsuper[J] - v.first;
    const i64 start = a_.xlnz[v.first - 1];
    v.len = a_.xlnz[v.first] - start;
    v.L = a_.lnz + (start - 1);
    v.below = a_.lindx + (a_.xlindx[J - 1] - 1) + v.w;
    v.m = static_cast<i32>(v.len) - v.w;
    if (a_.nschur >= 1 && J < a_.nsuper) {
      // The trailing Schur rows take part in no update.
      const i32 limit = a_.n - a_.nschur;
      while (v.m > 0 && v.below[v.m - 1] > limit) --v.m;
    }
    return v;
  }

  bool lu() const { return kind_ == SolveKind::lu_partial || kind_ == SolveKind::lu_complete; }

  // U12 of an LU supernode, stored transposed: (len - w) x w.
  const T* ublock(const Node& v) const { return a_.unz + (a_.xunz[v.first - 1] - 1); }

  // The block applied to the rows below in the forward sweep (L21, or U12^T
  // for the transposed LU solve) and in the backward sweep (L21, or U12 for
  // the plain LU solve), with its leading dimension.
  const T* forward_block(const Node& v, i64& ld) const {
    if (lu() && a_.transposed) {
      ld = v.len - v.w;
      return ublock(v);
    }
    ld = v.len;
    return v.L + v.w;
  }
  const T* backward_block(const Node& v, i64& ld) const {
    if (lu() && !a_.transposed) {
      ld = v.len - v.w;
      return ublock(v);
    }
    ld = v.len;
    return v.L + v.w;
  }

  bool through_blas(const Node& v) const {
    return static_cast<i64>(v.m) * v.w >= blas2_entries && v.m <= room_;
  }

  // The general steps of a supernode.
  void forward(const Node& v, i32 J) const {
    T* X = xs_ + v.first;
    b_.forward_diagonal(J, X, ldx(), 1);
    if (v.m <= 0) return;
    i64 ld = 0;
    const T* B = forward_block(v, ld);
    if (!through_blas(v)) {
      subtract_product(0, v.m, v.w, B, ld, X, v.below, xs_);
      return;
    }
    T* u = a_.temp;
    blas::gemv('N', v.m, v.w, T(-1), B, static_cast<i32>(ld), X, 1, T(0), u, 1);
    const i32* r = v.below;
    for (i32 i = 0; i < v.m; ++i) xs_[r[i]] += u[i];
  }

  void backward(const Node& v, i32 J) const {
    T* X = xs_ + v.first;
    if (v.m > 0) {
      i64 ld = 0;
      const T* B = backward_block(v, ld);
      const i32* r = v.below;
      if (!through_blas(v)) {
        transposed_product<true, S>(0, v.m, v.w, B, ld, xs_, r, X);
      } else {
        T* u = a_.temp;
        for (i32 i = 0; i < v.m; ++i) u[i] = xs_[r[i]];
        blas::gemv(blas_sym::trans<S, T>(), v.m, v.w, T(-1), B, static_cast<i32>(ld), u, 1, T(1), X, 1);
      }
    }
    b_.backward_diagonal(J, X, ldx(), 1);
  }

  // Leading dimension handed to the block steps for the one column.
  i32 ldx() const { return std::max(a_.n, 1); }

  const SupernodeBlocks<T, S>& b_;
  const SolveKernelArgs<T>& a_;
  const SolveKind kind_ = b_.kind();
  T* xs_ = nullptr;  // x addressed by 1-based factor rows
  i64 room_ = 0;     // values of the update block in temp
};

}  // namespace solve_detail

}  // namespace velquor

#undef VQ_ALWAYS_INLINE
