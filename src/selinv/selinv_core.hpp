// Bodies of selected inversion (selinv.hpp), one template over the scalar;
// included by selinv_instances.cpp only.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "common/blas_lapack.hpp"
#include "common/scalar_traits.hpp"
#include "factor_real/dense_bunch_kaufman.hpp"
#include "factor_real/dense_pivot_helpers.hpp"
#include "schedule/top_down.hpp"
#include "schedule/tree_sweeps.hpp"
#include "selinv/dense_getci.hpp"
#include "selinv/selinv.hpp"

namespace velquor {

namespace selinv_detail {

// Products below this many multiply-adds run in one piece; larger ones are
// cut into row pieces of about piece_cost multiply-adds.
inline constexpr i64 split_threshold = i64{1} << 20;
inline constexpr i64 piece_cost = i64{1} << 18;
inline constexpr i32 min_piece_rows = 32;
// Columns of an ancestor gathered at once.
inline constexpr i32 gather_columns = 256;

/// Whether the recurrences in scalar T serve factors with Bunch-Kaufman
/// blocks.  Those in double-double run only on the factor with 1x1 pivots
/// formed again in long double (extended_ldlt.hpp): their instance compiles
/// no block solve, and refuses a factor with blocks.
template <class T>
inline constexpr bool serves_bunch_kaufman = !std::is_same_v<T, dd>;

template <class F>
void rows_in_pieces(RowSplitter* sp, i32 rows, i64 cost_per_row, const F& f) {
  if (rows <= 0) return;
  cost_per_row = std::max<i64>(cost_per_row, 1);
  if (sp == nullptr || rows < 2 * min_piece_rows || rows * cost_per_row < split_threshold) {
    f(0, rows);
    return;
  }
  i64 chunk = std::max<i64>((piece_cost + cost_per_row - 1) / cost_per_row, min_piece_rows);
  if (chunk >= rows) {
    f(0, rows);
    return;
  }
  RowJob job;
  job.self = &f;
  job.run = [](const void* self, i32 b, i32 e) { (*static_cast<const F*>(self))(b, e); };
  sp->split(rows, static_cast<i32>(chunk), job);
}

/// C(m x n, ldc) += alpha op(A) op(B) with the rows of C in pieces: ta
/// tells whether A is transposed (its rows are then columns).
template <class T>
void gemm_rows(RowSplitter* sp, char ta, char tb, i32 m, i32 n, i32 k, T alpha, const T* A, i32 lda, const T* B,
               i32 ldb, T* C, i32 ldc) {
  if (m <= 0 || n <= 0 || k <= 0) return;
  rows_in_pieces(sp, m, static_cast<i64>(n) * k, [&](i32 b, i32 e) {
    const T* Ab = ta == 'N' ? A + b : A + static_cast<i64>(b) * lda;
    blas::gemm(ta, tb, e - b, n, k, alpha, Ab, lda, B, ldb, T(1), C + b, ldc);
  });
}

template <class T>
struct Buffers {
  T* y = nullptr;       // m x w: Z21 under construction
  T* z = nullptr;       // m x w: LU Z12^T under construction; LDL^T transposition space
  T* x = nullptr;       // gather of K's L block
  T* xu = nullptr;      // gather of K's U block (LU)
  T* w = nullptr;       // w x w: inverse of the diagonal block (LDL^T)
  T* work = nullptr;    // dense inversion work
  i64* pos = nullptr;   // row offsets inside the ancestor
  i32 lwork = 0;
};

/// The sizes of the per-thread work, from one pass over the analysis.
struct Extents {
  i32 maxw = 0;         // widest supernode other than the last
  i32 maxm = 0;         // most rows below a diagonal block
  i32 maxr = 0;         // most rows
  i64 maxmw = 0;        // largest m w
  i32 root_w = 0;
};

inline Extents extents(const SymbolicFactor& sf) {
  Extents e;
  for (i32 J = 1; J <= sf.nsuper; ++J) {
    const i32 w = sf.width(J), r = sf.rows(J), m = r - w;
    if (J < sf.nsuper) e.maxw = std::max(e.maxw, w);
    e.maxm = std::max(e.maxm, m);
    e.maxr = std::max(e.maxr, r);
    e.maxmw = std::max<i64>(e.maxmw, static_cast<i64>(m) * w);
  }
  e.root_w = sf.nsuper >= 1 ? sf.width(sf.nsuper) : 0;
  return e;
}

/// One allocation of `count` values per thread, or failure.
template <class V>
struct Slab {
  std::unique_ptr<V[]> data;
  i64 per = 0;
  bool make(i64 per_thread, i32 threads) {
    per = std::max<i64>(per_thread, 1);
    const i64 total = per * std::max(threads, 1);
    if (total / std::max(threads, 1) != per) return false;
    data.reset(new (std::nothrow) V[static_cast<std::size_t>(total)]);
    return data != nullptr;
  }
  V* slice(i32 t) const { return data.get() + (t - 1) * per; }
};

inline double node_cost(const SymbolicFactor& sf, i32 J) {
  const double w = sf.width(J), m = sf.rows(J) - sf.width(J);
  return w * m * m + w * w * m + w * w * w;
}

/// Largest magnitude of an m x n block (leading dimension ld); NaN wins.
template <class T>
double max_magnitude(const T* p, i32 m, i32 n, i64 ld) {
  double b = 0.0;
  for (i32 c = 0; c < n; ++c)
    for (i32 q = 0; q < m; ++q) {
      const double v = magnitude(p[q + c * ld]);
      if (!(v <= b)) b = v;
    }
  return b;
}

/// The loss of a block: the size of B11^-1 over the size of the finished
/// columns; infinite when either is not finite or the columns vanish.
inline double loss(double inverse, double result) {
  if (!std::isfinite(inverse) || !std::isfinite(result)) return std::numeric_limits<double>::infinity();
  if (inverse == 0.0) return 0.0;
  return result > 0.0 ? inverse / result : std::numeric_limits<double>::infinity();
}

/// G = B21 B11^-1 in place of L21 (m x w, leading dimension ldg) for a
/// supernode whose factored diagonal block is LJ (leading dimension r):
/// L21 L11^-1 with the block's interchanges undone (diagonal pivoting), or
/// P L11^-T applied to L21^T (Bunch-Kaufman; `scratch` holds m w values).
template <class T>
void ldlt_multipliers(RowSplitter* sp, bool diagonal_pivoting, i32 m, i32 w, const T* LJ, i32 r, const i32* piv, T* G,
                      i32 ldg, T* scratch) {
  if (m <= 0) return;
  if constexpr (serves_bunch_kaufman<T>) {
    if (!diagonal_pivoting) {
      rows_in_pieces(sp, m, static_cast<i64>(w) * w, [&](i32 b, i32 en) {
        T* tb = scratch + static_cast<i64>(b) * w;
        for (i32 c = 0; c < w; ++c) {
          for (i32 q = b; q < en; ++q) tb[c + static_cast<i64>(q - b) * w] = G[q + static_cast<i64>(c) * ldg];
        }
        (void)sytrs_bk_velquor<T, Sym::symmetric>(BkPhase::backward, w, en - b, LJ, r, piv, tb, w);
        for (i32 c = 0; c < w; ++c) {
          for (i32 q = b; q < en; ++q) G[q + static_cast<i64>(c) * ldg] = tb[c + static_cast<i64>(q - b) * w];
        }
      });
      return;
    }
  }
  rows_in_pieces(sp, m, static_cast<i64>(w) * w, [&](i32 b, i32 en) {
    blas::trsm('R', 'L', 'N', 'U', en - b, w, T(1), LJ, r, G + b, ldg);
    swap_pivot_columns<T>(SwapOrder::descending, PivotEntry::absolute, en - b, w, G + b, ldg, piv);
  });
}

/// Lhat = L21 L11^-1 P in place of L21 (leading dimension ldl) and Uhat^T =
/// U12^T U11^-T Q^T in place of U12^T (leading dimension ldu) for a
/// supernode of an LU factor with complete pivoting.
template <class T>
void lu_multipliers(RowSplitter* sp, i32 m, i32 w, const T* LJ, i32 r, const i32* piv, const i32* pcol, T* Lh,
                    i32 ldl, T* Uh, i32 ldu) {
  if (m <= 0) return;
  rows_in_pieces(sp, m, 2 * static_cast<i64>(w) * w, [&](i32 b, i32 en) {
    blas::trsm('R', 'L', 'N', 'U', en - b, w, T(1), LJ, r, Lh + b, ldl);
    swap_pivot_columns<T>(SwapOrder::descending, PivotEntry::absolute, en - b, w, Lh + b, ldl, piv);
    blas::trsm('R', 'U', 'T', 'N', en - b, w, T(1), LJ, r, Uh + b, ldu);
    swap_pivot_columns<T>(SwapOrder::descending, PivotEntry::absolute, en - b, w, Uh + b, ldu, pcol);
  });
}

/// Largest column sum of magnitudes of an m x n block (leading dimension
/// ld); NaN wins.
template <class T>
double largest_column_sum(const T* p, i32 m, i32 n, i64 ld) {
  double b = 0.0;
  for (i32 c = 0; c < n; ++c) {
    double s = 0.0;
    for (i32 q = 0; q < m; ++q) s += std::abs(p[q + c * ld]);
    if (!(s <= b)) b = s;
  }
  return b;
}

/// A cheap upper bound of the largest column sum of |M21 M11^-1|, M11 the
/// unit lower triangle of the w x w block at L (leading dimension r) and
/// M21 the m x w block at B (leading dimension ldb): with s the column sums
/// of |M21| and y^T = s^T (I - |N|)^-1, N the strict lower triangle of M11,
/// |M21 M11^-1| <= |M21| (I - |N|)^-1 elementwise, so every column sum is
/// at most the matching y.  It reads M21 once and M11's triangle once (no
/// triangular solve of M21); infinite or NaN when the bound overflows.
template <class T>
double cheap_column_sum_bound(const T* B, i32 m, i32 w, i64 ldb, const T* L, i64 r, double* y) {
  for (i32 c = 0; c < w; ++c) {
    double sum = 0.0;
    for (i32 q = 0; q < m; ++q) sum += std::abs(B[q + c * ldb]);
    y[c] = sum;
  }
  // y_i = s_i + sum over k > i of y_k |N(k, i)|, from the last column back.
  double worst = 0.0;
  for (i32 i = w - 1; i >= 0; --i) {
    double v = y[i];
    for (i32 k = i + 1; k < w; ++k) v += y[k] * std::abs(L[k + i * r]);
    y[i] = v;
    if (!(v <= worst)) worst = v;
  }
  return worst;
}

/// worst := value where value is larger; a NaN wins.
inline void keep_worst(double& worst, double value) {
  if (!(value <= worst)) worst = value;
}

/// The largest of node_bound(J, t) over the supernodes J with rows below
/// their diagonal block (t the 1-based thread that takes J), and at least 1;
/// a NaN wins.
template <class NodeBound>
double largest_over_supernodes(const SymbolicFactor& sf, i32 threads, Crew* crew, const NodeBound& node_bound) {
  std::vector<double> worst(static_cast<std::size_t>(threads), 1.0);
  tree_for_each(crew, threads, sf.nsuper, 1, [&](i32 idx, i32 t) {
    const i32 J = idx + 1;
    if (sf.rows(J) == sf.width(J)) return;
    keep_worst(worst[static_cast<std::size_t>(t - 1)], node_bound(J, t));
  });
  double bound = 1.0;
  for (const double b : worst) bound = b <= bound ? bound : b;
  return bound;
}

/// The rows R[0 .. m) below a supernode's diagonal block, grouped by the
/// ancestor K that holds them as columns, from the last group to the
/// first: group(K, g0, g1) for the rows R[g0 .. g1) once K is finished,
/// with pos holding the offsets of R[g0 .. m) in K's row list.
/// Status::symbolic_failed when a row is not in K's list.
template <class Group>
Status for_each_ancestor(const SymbolicFactor& sf, const i32* R, i32 m, const TopDownVisit& v, i64* pos,
                         const Group& group) {
  for (i32 g1 = m, g0 = 0; g1 > 0; g1 = g0) {
    const i32 K = sf.snode[R[g1 - 1] - 1];
    g0 = g1 - 1;
    while (g0 > 0 && sf.snode[R[g0 - 1] - 1] == K) --g0;
    v.wait(K);
    if (!match_rows(sf, K, R, g0, m, pos)) return Status::symbolic_failed;
    group(K, g0, g1);
  }
  return Status::ok;
}

/// The top-down sweep over the supernodes with visit(J, v), timed: the
/// last supernode (the root) into info.time_root, the others into
/// info.time_rest; the worst of the threads' losses into info.cancellation.
template <class Visit>
Status timed_sweep(Crew* crew, i32 threads, i32 ns, const TopDownPlan& plan, const std::vector<double>& losses,
                   InverseInfo& info, const Visit& visit) {
  const double t1 = omp_get_wtime();
  double t_root = t1;
  const Status st = tree_top_down(crew, threads, ns, plan, [&](i32 J, const TopDownVisit& v) {
    const Status sj = visit(J, v);
    if (J == ns) t_root = omp_get_wtime();
    return sj;
  });
  info.time_root = t_root - t1;
  info.time_rest = omp_get_wtime() - t_root;
  for (double l : losses) info.cancellation = l <= info.cancellation ? info.cancellation : l;
  return st;
}

}  // namespace selinv_detail

// ---------------------------------------------------------------- loss bounds

template <class T>
double recurrence_loss_bound_ldlt(const SymbolicFactor& sf, const NumericFactor<T>& f, bool diagonal_pivoting,
                                  double limit, i32 threads, Crew* crew) {
  using namespace selinv_detail;
  threads = std::max(threads, 1);
  const Extents e = extents(sf);
  Slab<T> gs, ts;
  Slab<double> ys;
  if (!gs.make(e.maxmw, threads) || !ts.make(diagonal_pivoting ? 1 : e.maxmw, threads) ||
      !ys.make(std::max(e.maxw, e.root_w), threads)) {
    return std::numeric_limits<double>::infinity();
  }
  return largest_over_supernodes(sf, threads, crew, [&](i32 J, i32 t) {
    const i32 fj = sf.first(J), w = sf.width(J), r = sf.rows(J), m = r - w;
    const T* LJ = f.lnz + (sf.xlnz[fj - 1] - 1);
    double b = std::numeric_limits<double>::infinity();
    // With diagonal pivoting G = L21 L11^-1 up to a column order: the cheap
    // bound serves where it stays within the limit.
    if (diagonal_pivoting) b = 1.0 + cheap_column_sum_bound(LJ + w, m, w, r, LJ, r, ys.slice(t));
    if (!(b <= limit)) {
      T* G = gs.slice(t);
      blas::lacpy('A', m, w, LJ + w, r, G, m);
      ldlt_multipliers<T>(nullptr, diagonal_pivoting, m, w, LJ, r, f.pivot + (fj - 1), G, m, ts.slice(t));
      b = 1.0 + largest_column_sum(G, m, w, m);
    }
    return b;
  });
}

template <class T>
double recurrence_loss_bound_lu(const SymbolicFactor& sf, const NumericFactor<T>& f, double limit, i32 threads,
                                Crew* crew) {
  using namespace selinv_detail;
  threads = std::max(threads, 1);
  const Extents e = extents(sf);
  Slab<T> ls, us;
  Slab<double> ys;
  if (!ls.make(e.maxmw, threads) || !us.make(e.maxmw, threads) || !ys.make(std::max(e.maxw, e.root_w), threads)) {
    return std::numeric_limits<double>::infinity();
  }
  return largest_over_supernodes(sf, threads, crew, [&](i32 J, i32 t) {
    const i32 fj = sf.first(J), w = sf.width(J), r = sf.rows(J), m = r - w;
    const T* LJ = f.lnz + (sf.xlnz[fj - 1] - 1);
    // Lhat = L21 L11^-1 P: the cheap bound first.
    double b = 1.0 + cheap_column_sum_bound(LJ + w, m, w, r, LJ, r, ys.slice(t));
    if (!(b <= limit)) {
      T* Lh = ls.slice(t);
      T* Uh = us.slice(t);
      blas::lacpy('A', m, w, LJ + w, r, Lh, m);
      blas::lacpy('A', m, w, f.unz + (sf.xunz[fj - 1] - 1), m, Uh, m);
      lu_multipliers<T>(nullptr, m, w, LJ, r, f.pivot + (fj - 1), f.pivot_col + (fj - 1), Lh, m, Uh, m);
      const double sl = largest_column_sum(Lh, m, w, m), su = largest_column_sum(Uh, m, w, m);
      // Either product bounds the loss (selinv.hpp); NaN wins.
      b = 1.0 + (std::isnan(sl) || std::isnan(su) ? sl + su : std::min(sl, su));
    }
    return b;
  });
}

template <class T>
double factor_growth_ldlt(const SymbolicFactor& sf, const NumericFactor<T>& f, bool diagonal_pivoting) {
  // acc[i]: the terms of row i from the columns of earlier supernodes.
  std::vector<double> acc;
  std::vector<double> delta, own;
  try {
    acc.assign(static_cast<std::size_t>(sf.n), 0.0);
  } catch (const std::bad_alloc&) {
    return std::numeric_limits<double>::infinity();
  }
  double growth = 0.0;
  for (i32 J = 1; J <= sf.nsuper; ++J) {
    const i32 fj = sf.first(J), w = sf.width(J), r = sf.rows(J);
    const T* LJ = f.lnz + (sf.xlnz[fj - 1] - 1);
    const i32* piv = f.pivot + (fj - 1);
    const i32* rows = sf.lindx + (sf.xlindx[J - 1] - 1);
    delta.assign(static_cast<std::size_t>(w), 0.0);
    // 2x2 blocks of D: the second column of the pair holds no multiplier
    // in the row of the first.
    std::vector<bool> second(static_cast<std::size_t>(w), false);
    for (i32 c = 0; c < w; ++c) {
      const double d = std::abs(LJ[c + static_cast<i64>(c) * r]);
      if (!diagonal_pivoting && piv[c] < 0 && c + 1 < w) {
        const double off = std::abs(LJ[c + 1 + static_cast<i64>(c) * r]);
        const double d2 = std::abs(LJ[c + 1 + static_cast<i64>(c + 1) * r]);
        delta[c] = delta[c + 1] = std::max(d + off, off + d2);
        second[c + 1] = true;
        ++c;
      } else {
        delta[c] = d;
      }
    }
    // Rows of the diagonal block: the largest earlier terms of any of them
    // (the interchanges inside the block move rows among them), then the
    // block's own.
    double base = 0.0;
    for (i32 q = 0; q < w; ++q) base = std::max(base, acc[static_cast<std::size_t>(rows[q] - 1)]);
    for (i32 q = 0; q < w; ++q) {
      double g = base + delta[q];
      for (i32 c = 0; c < q; ++c) {
        if (second[q] && c == q - 1) continue;  // D's off-diagonal entry
        const double l = std::abs(LJ[q + static_cast<i64>(c) * r]);
        g += l * l * delta[c];
      }
      if (!(g <= growth)) growth = g;
    }
    for (i32 q = w; q < r; ++q) {
      double g = 0.0;
      for (i32 c = 0; c < w; ++c) {
        const double l = std::abs(LJ[q + static_cast<i64>(c) * r]);
        g += l * l * delta[c];
      }
      double& a = acc[static_cast<std::size_t>(rows[q] - 1)];
      a += g;
      if (!(a <= growth)) growth = a;
    }
  }
  return growth;
}

// ---------------------------------------------------------------- LDL^T

template <class T>
Status selected_inverse_ldlt(const SymbolicFactor& sf, const NumericFactor<T>& f, bool diagonal_pivoting,
                             i32 threads, InverseInfo& info, Crew* crew) {
  using namespace selinv_detail;
  if constexpr (!serves_bunch_kaufman<T>) {
    if (!diagonal_pivoting) return Status::kernel_unavailable;
  }
  const double t0 = omp_get_wtime();
  threads = std::max(threads, 1);
  const i32 ns = sf.nsuper;
  if (ns < 1) return Status::ok;
  const Extents e = extents(sf);
  const TopDownPlan plan = plan_top_down(sf, threads, [&](i32 J) { return node_cost(sf, J); });
  const i32 cb_cap = std::max(1, std::min(gather_columns, std::max(e.maxw, e.root_w)));
  Slab<T> ys, zs, xs, ws, root_w;
  Slab<i64> ps;
  const i32 wall = std::max(e.maxw, e.root_w);
  const bool ok = ys.make(e.maxmw, threads) &&
                  zs.make(diagonal_pivoting ? 1 : std::max<i64>(e.maxmw, static_cast<i64>(wall) * wall), threads) &&
                  xs.make(static_cast<i64>(e.maxm) * cb_cap, threads) &&
                  ws.make(static_cast<i64>(e.maxw) * e.maxw, threads) && ps.make(e.maxr, threads) &&
                  root_w.make(static_cast<i64>(e.root_w) * e.root_w, 1);
  if (!ok) return Status::solve_memory;
  std::vector<double> losses(static_cast<std::size_t>(threads), 0.0);
  info.time_preprocessing = omp_get_wtime() - t0;

  auto visit = [&](i32 J, const TopDownVisit& v) -> Status {
    const i32 t = v.tid();
    RowSplitter* sp = v.splitter();
    const i32 fj = sf.first(J), w = sf.width(J), r = sf.rows(J), m = r - w;
    T* LJ = f.lnz + (sf.xlnz[fj - 1] - 1);
    T* G = LJ + w;
    const i32* R = sf.lindx + (sf.xlindx[J - 1] - 1) + w;
    const i32* piv = f.pivot + (fj - 1);
    T* Y = ys.slice(t);
    T* X = xs.slice(t);
    i64* pos = ps.slice(t);
    T* W = J == ns ? root_w.slice(1) : ws.slice(t);
    // Y = -Z22 L21 with the factor's own multipliers (in the block's pivoted
    // column order), ancestor by ancestor.
    std::fill(Y, Y + static_cast<i64>(m) * w, T(0));
    const Status grouped = for_each_ancestor(sf, R, m, v, pos, [&](i32 K, i32 g0, i32 g1) {
      const i32 fK = sf.first(K), rK = sf.rows(K);
      const T* KB = f.lnz + (sf.xlnz[fK - 1] - 1);
      const i32 nJ = m - g0, nI = g1 - g0;
      const bool rows_run = pos[nJ - 1] - pos[0] == nJ - 1;
      const bool cols_run = R[g1 - 1] - R[g0] == nI - 1;
      for (i32 c0 = 0; c0 < nI; c0 += (rows_run && cols_run) ? nI : cb_cap) {
        const i32 cb = (rows_run && cols_run) ? nI : std::min(cb_cap, nI - c0);
        const T* Xc;
        i32 ldx;
        if (rows_run && cols_run) {
          Xc = KB + pos[0] + static_cast<i64>(R[g0] - fK) * rK;
          ldx = rK;
        } else {
          rows_in_pieces(sp, nJ, cb, [&](i32 b, i32 en) {
            for (i32 c = 0; c < cb; ++c) {
              const T* col = KB + static_cast<i64>(R[g0 + c0 + c] - fK) * rK;
              T* xc = X + static_cast<i64>(c) * nJ;
              for (i32 a = b; a < en; ++a) xc[a] = col[pos[a]];
            }
          });
          Xc = X;
          ldx = nJ;
        }
        // Y(I) -= Z(I, C) G(C);  Y(C) -= Z(I \ C, C)^T G(I \ C).
        gemm_rows<T>(sp, 'N', 'N', nJ, w, cb, T(-1), Xc, ldx, G + g0 + c0, r, Y + g0, m);
        if (nJ > nI) {
          gemm_rows<T>(sp, 'T', 'N', cb, w, nJ - nI, T(-1), Xc + nI, ldx, G + g0 + nI, r, Y + g0 + c0, m);
        }
      }
    });
    if (grouped != Status::ok) return grouped;
    // With P^T B11 P = L11 D L11^T and B21 P = L21 D L11^T:
    //   Z21 = -Z22 L21 L11^-1 P^T = Y L11^-1 P^T
    //   Z11 = P L11^-T (D^-1 - L21^T Y) L11^-1 P^T.
    // Both only substitute with L11 (backward stable) after the products
    // with the factor's own multipliers; the explicit B11^-1 and
    // B21 B11^-1 they equal are never formed: on a nearly singular block
    // those are large, and products with them lose what the substitutions
    // keep.
    std::fill(W, W + static_cast<i64>(w) * w, T(0));
    for (i32 c = 0; c < w; ++c) W[c + static_cast<i64>(c) * w] = T(1);
    if (w == 1) {
      W[0] = reciprocal(LJ[0]);
    } else if (diagonal_pivoting) {
      for (i32 c = 0; c < w; ++c) W[c + static_cast<i64>(c) * w] = reciprocal(LJ[c + static_cast<i64>(c) * r]);
    } else if constexpr (serves_bunch_kaufman<T>) {
      (void)sytrs_bk_velquor<T, Sym::symmetric>(BkPhase::d_only, w, w, LJ, r, piv, W, w);
    }
    if (J == ns && info.root_singular == 0) {
      // An exactly singular pivot block of the last supernode: the first
      // column of D^-1 that is not finite.
      for (i32 c = 0; c < w && info.root_singular == 0; ++c) {
        for (i32 q = 0; q < w; ++q) {
          if (!std::isfinite(magnitude(W[q + static_cast<i64>(c) * w]))) {
            info.root_singular = c + 1;
            break;
          }
        }
      }
    }
    const double inverse_size = max_magnitude(W, w, w, w);
    if (m > 0) blas::gemm('T', 'N', w, w, m, T(-1), G, r, Y, m, T(1), W, w);
    if (w > 1) {
      // W := P L11^-T W L11^-1 P^T: the map of the rows below, applied to
      // W's rows, then to its transpose's.
      ldlt_multipliers<T>(nullptr, diagonal_pivoting, w, w, LJ, r, piv, W, w, zs.slice(t));
      for (i32 c = 0; c < w; ++c) {
        for (i32 q = c + 1; q < w; ++q) std::swap(W[q + static_cast<i64>(c) * w], W[c + static_cast<i64>(q) * w]);
      }
      ldlt_multipliers<T>(nullptr, diagonal_pivoting, w, w, LJ, r, piv, W, w, zs.slice(t));
      // Symmetric up to rounding: one triangle for both.
      for (i32 c = 0; c < w; ++c) {
        for (i32 q = c + 1; q < w; ++q) W[c + static_cast<i64>(q) * w] = W[q + static_cast<i64>(c) * w];
      }
    }
    if (m > 0) ldlt_multipliers<T>(sp, diagonal_pivoting, m, w, LJ, r, piv, Y, m, zs.slice(t));
    const double block_loss =
        loss(inverse_size, std::max(max_magnitude(W, w, w, w), m > 0 ? max_magnitude(Y, m, w, m) : 0.0));
    keep_worst(losses[static_cast<std::size_t>(t - 1)], block_loss);
    blas::lacpy('A', w, w, W, w, LJ, r);
    if (m > 0) blas::lacpy('A', m, w, Y, m, G, r);
    return Status::ok;
  };
  return timed_sweep(crew, threads, ns, plan, losses, info, visit);
}

// ---------------------------------------------------------------- LU

template <class T>
Status selected_inverse_lu(const SymbolicFactor& sf, const NumericFactor<T>& f, i32 threads, InverseInfo& info,
                           Crew* crew) {
  using namespace selinv_detail;
  const double t0 = omp_get_wtime();
  threads = std::max(threads, 1);
  const i32 ns = sf.nsuper;
  if (ns < 1) return Status::ok;
  const Extents e = extents(sf);
  const TopDownPlan plan = plan_top_down(sf, threads, [&](i32 J) { return 2.0 * node_cost(sf, J); });
  const i32 cb_cap = std::max(1, std::min(gather_columns, std::max(e.maxw, e.root_w)));
  const i32 wmax = std::max(std::max(e.maxw, e.root_w), 1);
  const i32 lwork = wmax * std::max(getci_block_size<T>(wmax), 1);
  Slab<T> ys, zs, xs, us, wk;
  Slab<i64> ps;
  const bool ok = ys.make(e.maxmw, threads) && zs.make(e.maxmw, threads) &&
                  xs.make(static_cast<i64>(e.maxr) * cb_cap, threads) &&
                  us.make(static_cast<i64>(e.maxm) * cb_cap, threads) && wk.make(lwork, threads) &&
                  ps.make(e.maxr, threads);
  if (!ok) return Status::solve_memory;
  std::vector<double> losses(static_cast<std::size_t>(threads), 0.0);
  info.time_preprocessing = omp_get_wtime() - t0;

  auto visit = [&](i32 J, const TopDownVisit& v) -> Status {
    const i32 t = v.tid();
    RowSplitter* sp = v.splitter();
    const i32 fj = sf.first(J), w = sf.width(J), r = sf.rows(J), m = r - w;
    T* LJ = f.lnz + (sf.xlnz[fj - 1] - 1);
    T* Lh = LJ + w;                               // Lhat, rows R, ld r
    T* Uh = f.unz + (sf.xunz[fj - 1] - 1);        // Uhat^T, rows R, ld m
    const i32* R = sf.lindx + (sf.xlindx[J - 1] - 1) + w;
    const i32* piv = f.pivot + (fj - 1);
    const i32* pcol = f.pivot_col + (fj - 1);
    T* Y = ys.slice(t);
    T* Zt = zs.slice(t);
    T* X = xs.slice(t);
    T* XU = us.slice(t);
    i64* pos = ps.slice(t);
    lu_multipliers<T>(sp, m, w, LJ, r, piv, pcol, Lh, r, Uh, m);
    std::fill(Y, Y + static_cast<i64>(m) * w, T(0));
    std::fill(Zt, Zt + static_cast<i64>(m) * w, T(0));
    const Status grouped = for_each_ancestor(sf, R, m, v, pos, [&](i32 K, i32 g0, i32 g1) {
      const i32 fK = sf.first(K), rK = sf.rows(K), wK = sf.width(K), mK = rK - wK;
      const T* KB = f.lnz + (sf.xlnz[fK - 1] - 1);
      const T* KU = f.unz + (sf.xunz[fK - 1] - 1);
      const i32 nJ = m - g0, nI = g1 - g0, mU = nJ - nI;
      const bool rows_run = pos[nJ - 1] - pos[0] == nJ - 1;
      const bool cols_run = R[g1 - 1] - R[g0] == nI - 1;
      const bool view = rows_run && cols_run;
      for (i32 c0 = 0; c0 < nI; c0 += view ? nI : cb_cap) {
        const i32 cb = view ? nI : std::min(cb_cap, nI - c0);
        const T* ML;
        const T* MU = nullptr;
        i32 ldl, ldu = 1;
        if (view) {
          ML = KB + pos[0] + static_cast<i64>(R[g0] - fK) * rK;
          ldl = rK;
          if (mU > 0) {
            MU = KU + (pos[nI] - wK) + static_cast<i64>(R[g0] - fK) * mK;
            ldu = mK;
          }
        } else {
          rows_in_pieces(sp, nJ, cb, [&](i32 b, i32 en) {
            for (i32 c = 0; c < cb; ++c) {
              const i64 col = R[g0 + c0 + c] - fK;
              const T* lc = KB + col * rK;
              T* xc = X + static_cast<i64>(c) * nJ;
              for (i32 a = b; a < en; ++a) xc[a] = lc[pos[a]];
              if (mK > 0) {
                const T* uc = KU + col * mK;
                T* yc = XU + static_cast<i64>(c) * std::max(mU, 1);
                for (i32 a = std::max(b, nI); a < en; ++a) yc[a - nI] = uc[pos[a] - wK];
              }
            }
          });
          ML = X;
          ldl = nJ;
          MU = XU;
          ldu = std::max(mU, 1);
        }
        // Y(I) -= Z(I, C) Lhat(C);        Y(C) -= Z(C, I\C) Lhat(I\C)
        // Zt(C) -= Z(I, C)^T Uhat^T(I);   Zt(I\C) -= Z(C, I\C)^T Uhat^T(C)
        gemm_rows<T>(sp, 'N', 'N', nJ, w, cb, T(-1), ML, ldl, Lh + g0 + c0, r, Y + g0, m);
        gemm_rows<T>(sp, 'T', 'N', cb, w, nJ, T(-1), ML, ldl, Uh + g0, m, Zt + g0 + c0, m);
        if (mU > 0) {
          gemm_rows<T>(sp, 'T', 'N', cb, w, mU, T(-1), MU, ldu, Lh + g0 + nI, r, Y + g0 + c0, m);
          gemm_rows<T>(sp, 'N', 'N', mU, w, cb, T(-1), MU, ldu, Uh + g0 + c0, m, Zt + g0 + nI, m);
        }
      }
    });
    if (grouped != Status::ok) return grouped;
    if (w == 1) {
      LJ[0] = reciprocal(LJ[0]);
    } else {
      (void)getci_velquor<T>(w, LJ, r, piv, pcol, wk.slice(t), lwork);
    }
    const double inverse_size = max_magnitude(LJ, w, w, r);
    if (m > 0) {
      blas::gemm('T', 'N', w, w, m, T(-1), Zt, m, Lh, r, T(1), LJ, r);
      blas::lacpy('A', m, w, Y, m, Lh, r);
      blas::lacpy('A', m, w, Zt, m, Uh, m);
    }
    double result_size = max_magnitude(LJ, w, w, r);
    if (m > 0) result_size = std::max({result_size, max_magnitude(Y, m, w, m), max_magnitude(Zt, m, w, m)});
    const double block_loss = loss(inverse_size, result_size);
    keep_worst(losses[static_cast<std::size_t>(t - 1)], block_loss);
    return Status::ok;
  };
  return timed_sweep(crew, threads, ns, plan, losses, info, visit);
}

// ---------------------------------------------------------------- write-back

template <class T>
void write_inverse_ldlt(const SymbolicFactor& sf, const T* lnz, const i32* ja, const double* scale, bool a_scaled,
                        T* a, i32 threads, Crew* crew) {
  const i32 n = sf.n;
  constexpr i32 grain = 256;
  const i32 blocks = (n + grain - 1) / grain;
  tree_for_each(crew, threads, blocks, 1, [&](i32 blk, i32) {
    const i32 j0 = blk * grain + 1, j1 = std::min(n, j0 + grain - 1);
    for (i32 j = j0; j <= j1; ++j) {
      for (i64 k = sf.xamap[j - 1]; k < sf.xamap[j]; ++k) {
        const i64 p = sf.amap[k - 1];
        const i32 v = sf.luperm[k - 1];
        T z = lnz[(p < 0 ? -p : p) - 1];
        if (a_scaled) {
          const i32 col = p > 0 ? ja[v - 1] : sf.perm[j - 1];
          z = z * scale[col - 1] * scale[sf.amap_row[k - 1] - 1];
        }
        a[v - 1] = z;
      }
    }
  });
}

template <class T>
i64 write_inverse_lu(const SymbolicFactor& sf, const T* lnz, const T* unz, const i32* ia, const i32* ja,
                     const std::vector<i32>& rowpos, const double* scale, bool a_scaled, T* a, i32 threads,
                     Crew* crew) {
  const i32 n = sf.n;
  auto find = [&](const i32* list, i32 len, i32 x) -> i32 {
    const i32* e = list + len;
    const i32* it = std::lower_bound(list, e, x);
    return (it != e && *it == x) ? static_cast<i32>(it - list) : -1;
  };
  constexpr i32 grain = 256;
  const i32 blocks = (n + grain - 1) / grain;
  std::vector<i64> lost(static_cast<std::size_t>(std::max(threads, 1)), 0);
  tree_for_each(crew, threads, blocks, 1, [&](i32 blk, i32 tid) {
    const i32 i0 = blk * grain + 1, i1 = std::min(n, i0 + grain - 1);
    for (i32 i = i0; i <= i1; ++i) {
      const i32 k = sf.invp[i - 1];
      for (i64 p = ia[i - 1]; p < ia[i]; ++p) {
        const i32 j = ja[p - 1];
        const i32 k2 = rowpos[static_cast<std::size_t>(j - 1)];
        // Z(k, k2): column k2's L part when k is at or below its supernode's
        // first column, else row k's U part.
        const i32 K = sf.snode[k2 - 1];
        T z(0);
        bool found = false;
        if (k >= sf.first(K)) {
          const i32 at = find(sf.lindx + (sf.xlindx[K - 1] - 1), sf.rows(K), k);
          if (at >= 0) {
            z = lnz[sf.xlnz[k2 - 1] - 1 + at];
            found = true;
          }
        } else {
          const i32 Kx = sf.snode[k - 1];
          const i32 wx = sf.width(Kx);
          const i32 at = find(sf.lindx + (sf.xlindx[Kx - 1] - 1) + wx, sf.rows(Kx) - wx, k2);
          if (at >= 0) {
            z = unz[sf.xunz[k - 1] - 1 + at];
            found = true;
          }
        }
        if (!found) {
          ++lost[static_cast<std::size_t>(tid - 1)];
          continue;
        }
        if (a_scaled) z = z * (scale[i - 1] * scale[n + j - 1]);
        a[p - 1] = z;
      }
    }
  });
  i64 missing = 0;
  for (i64 l : lost) missing += l;
  return missing;
}

}  // namespace velquor
