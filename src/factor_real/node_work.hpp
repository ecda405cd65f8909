// The bodies of the supernodal node work (supernodal.hpp) and of the
// sequential left-looking loop, one template over (scalar, symmetry, kind).
// Included only by the instantiation file of each arithmetic.
//
// For every supernode J: zero J's block, assemble the entries of A, apply
// the pending updates (each a level-3 product, written straight into the
// factor when the source's rows are J's rows or a contiguous run of them,
// otherwise formed in `temp` and scatter-added through relative indices),
// factor the diagonal block with the dense kernel of the kind and solve the
// rows below it.  The sequential loop keeps the pending sources in lists;
// the schedules of the tree engine (schedule/tree_engine.hpp) feed the same
// node work from their own tables.  Nothing is allocated here: the caller
// hands in every work array.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "common/blas_lapack.hpp"
#include "common/blas_sym.hpp"
#include "common/scalar_traits.hpp"
#include "factor_real/dense_bunch_kaufman.hpp"
#include "factor_real/dense_lu.hpp"
#include "factor_real/dense_pivot_helpers.hpp"
#include "factor_real/supernodal.hpp"

namespace velquor {

namespace node_detail {

// Operations below this many multiply-adds run in one piece; larger ones
// are cut into pieces of about chunk_cost multiply-adds (at least
// min_chunk_rows rows) that idle threads may take.  The sizes are those of
// double multiply-adds; a single-precision one takes about half the time,
// so float operations count half (cost_shift) and are cut at twice the
// size, which keeps the cost of a piece's call and packing the same share.
inline constexpr i64 split_threshold = i64{1} << 20;
inline constexpr i64 chunk_cost = i64{1} << 18;
inline constexpr i32 min_chunk_rows = 64;
template <class T>
inline constexpr int cost_shift = std::is_same_v<T, float> ? 1 : 0;
// Runs of at least this many rows that land on consecutive rows of the
// target are multiplied straight into it instead of being scattered.
inline constexpr i32 direct_run_rows = 128;
// At most this many sources with the same remaining rows are applied as
// one group.
inline constexpr i32 max_group = 32;

// Runs f(begin, end) over the rows [0, rows) of an operation costing
// cost_per_row multiply-adds per row, in one piece or through the thread's
// splitter.
template <class T, class F>
void for_rows(ThreadCtx<T>& ctx, i32 rows, i64 cost_per_row, const F& f) {
  if (rows <= 0) return;
  cost_per_row = std::max<i64>(cost_per_row >> cost_shift<T>, 1);
  const i64 total = static_cast<i64>(rows) * cost_per_row;
  if (ctx.splitter == nullptr || rows < 2 * min_chunk_rows || total < split_threshold) {
    f(0, rows);
    return;
  }
  i64 chunk = (chunk_cost + cost_per_row - 1) / std::max<i64>(cost_per_row, 1);
  chunk = std::max<i64>(chunk, min_chunk_rows);
  chunk = (chunk + 15) / 16 * 16;
  if (chunk >= rows) {
    f(0, rows);
    return;
  }
  RowJob job;
  job.self = &f;
  job.run = [](const void* self, i32 b, i32 e) { (*static_cast<const F*>(self))(b, e); };
  ctx.splitter->split(rows, static_cast<i32>(chunk), job);
}

// Scatter-add of the rows [b, e) of an m-row block y (leading dimension
// ld) into the target supernode: block column i lands in the target column
// at relative index relcol(i), block row j at relrow(j).  Rows whose target
// positions follow each other (relrow falling by one) form runs, each added
// as one contiguous stretch; when the runs are short on average (or too
// many) the rows are added one by one, which costs no branch per run.  With
// lower_only, rows j < i of column i are left out: they lie above the
// diagonal of the target's diagonal block, which a symmetric factor never
// reads.
template <class T>
void scatter_rows(i32 b, i32 e, i32 q, const T* y, i32 ld, const i32* relcol, const i32* relrow, const i64* xcol,
                  T* lnz, i32 top, bool lower_only) {
  constexpr i32 max_runs = 2048;
  constexpr i32 short_run = 4;
  i32 run[max_runs + 1];
  i32 runs = 0;
  bool by_rows = false;
  for (i32 j = b; j < e;) {
    if (runs == max_runs) {
      by_rows = true;  // too scattered: row by row
      break;
    }
    run[runs++] = j;
    for (++j; j < e && relrow[j] == relrow[j - 1] - 1; ++j) {
    }
  }
  run[runs] = e;
  if (static_cast<i64>(runs) * short_run > e - b) by_rows = true;
  for (i32 i = 0; i < q; ++i) {
    const i64 end = std::llabs(xcol[top - relcol[i]]) - 1;
    const T* col = y + static_cast<i64>(i) * ld;
    const i32 from = lower_only ? std::max(b, i) : b;
    if (by_rows) {
      T* base = lnz + (end - 1);
      for (i32 j = from; j < e; ++j) base[-relrow[j]] += col[j];
      continue;
    }
    for (i32 r = 0; r < runs; ++r) {
      const i32 s0 = std::max(run[r], from);
      const i32 s1 = run[r + 1];
      if (s0 >= s1) continue;
      T* dst = lnz + (end - relrow[s0] - 1);
      const T* src = col + s0;
      const i32 len = s1 - s0;
      for (i32 k = 0; k < len; ++k) dst[k] += src[k];
    }
  }
}

// log|det| of a factored diagonal block of width w (ld ld) from its
// diagonal, accumulated in double: twice the sum of log l_jj for L L^T,
// the sum of log|u_jj| for LU (the pivots, also under complete pivoting).
// The LDL^T kinds' dense kernels add log|det D| as they pivot.
template <class T>
double diagonal_logdet(const T* block, i32 w, i32 ld, bool squared) {
  double sum = 0.0;
  for (i32 c = 0; c < w; ++c) sum += std::log(std::fabs(static_cast<double>(block[c + static_cast<i64>(c) * ld])));
  return squared ? 2.0 * sum : sum;
}

// The threshold and replacement of the dense kernels of rule `rule`: those
// the top of the factorization fixed for a float factor, otherwise the
// kernels' own rule on eps.
template <class T>
Perturbation<real_t<T>> perturbation(const FactorOptions& o, PivotRule rule) {
  if constexpr (std::is_same_v<real_t<T>, float>) {
    if (o.float_threshold >= 0.0f) return {o.float_threshold, o.float_replacement};
  }
  return perturbation_pair<T>(o.eps, rule);
}

}  // namespace node_detail

template <class T, Sym S, FactorKind K>
NodeWork<T, S, K>::NodeWork(const SymbolicFactor& sf, const NumericFactor<T>& f, const MatrixValues<Value>& a,
                            const FactorOptions& o, T* dcopy)
    : sf_(sf), f_(f), a_(a), o_(o), last_factored_(sf.n - std::max(o.schur, 0)),
      dcopy_(K == FactorKind::ldlt ? dcopy : nullptr) {}

template <class T, Sym S, FactorKind K>
void NodeWork<T, S, K>::push(PendingLists lists, i32 Src, i32 row, i32 list_limit) const {
  const i32 target = sf_.snode[row - 1];
  const i32 head = first(target);
  if (head >= list_limit) return;
  const i32 fk = first(Src);
  lists.link[fk - 1] = lists.link[head - 1];
  lists.link[head - 1] = fk;
}

// Value of list position k (1-based), scaled when the kind asks for it; a
// stored upper entry that lands transposed in a Hermitian factor is
// conjugated.
template <class T, Sym S, FactorKind K>
T NodeWork<T, S, K>::entry_value(i64 k, i32 column) const {
  const i32 v = sf_.luperm[k - 1];
  Value a = a_.a[v - 1];
  if constexpr (hermitian) {
    if (sf_.amap[k - 1] < 0) a = std::conj(a);
  }
  if (a_.scaled) {
    const double* s = a_.scale;
    if constexpr (K == FactorKind::ldlt) {
      const i32 col_unknown = sf_.amap[k - 1] > 0 ? a_.ja[v - 1] : sf_.perm[column - 1];
      a = a * s[col_unknown - 1] * s[sf_.amap_row[k - 1] - 1];
    } else if constexpr (K == FactorKind::lu_complete) {
      a = a * s[a_.ja[v - 1] - 1] * s[sf_.n + sf_.amap_row[k - 1] - 1];
    }
  }
  return static_cast<T>(a);
}

template <class T, Sym S, FactorKind K>
void NodeWork<T, S, K>::assemble(i32 J, ThreadCtx<T>& ctx) const {
  const i32 fj = first(J);
  const i32 lj = last(J);
  std::fill(f_.lnz + (xlnz(fj) - 1), f_.lnz + (xlnz(lj + 1) - 1), T(0));
  if constexpr (is_lu) std::fill(f_.unz + (xunz(fj) - 1), f_.unz + (xunz(lj + 1) - 1), T(0));
  for (i32 j = fj; j <= lj; ++j) {
    // The factor is that of the scaled matrix: each column takes the log of
    // its scale factors out of the log-determinant (both of the symmetric
    // scaling, the column and the row factor of the unsymmetric one; summed
    // over all columns, whatever their order).
    if constexpr (K == FactorKind::ldlt) {
      if (a_.scaled && o_.with_logdet) {
        const double s = a_.scale[j - 1];
        ctx.scale_logdet -= std::log(s * s);
      }
    } else if constexpr (K == FactorKind::lu_complete) {
      if (a_.scaled && o_.with_logdet) {
        ctx.scale_logdet -= std::log(std::fabs(a_.scale[j - 1])) + std::log(std::fabs(a_.scale[sf_.n + j - 1]));
      }
    }
    for (i64 k = sf_.xamap[j - 1]; k < sf_.xamap[j]; ++k) {
      f_.lnz[std::llabs(sf_.amap[k - 1]) - 1] = entry_value(k, j);
    }
    if constexpr (is_lu) {
      const i64 base = static_cast<i64>(sf_.xamap[sf_.n]) - 1;
      for (i64 k = sf_.xamap_u[j - 1]; k < sf_.xamap_u[j]; ++k) {
        f_.unz[sf_.amap_u[k - 1] - 1] = entry_value(base + k, j);
      }
    }
  }
}

template <class T, Sym S, FactorKind K>
void NodeWork<T, S, K>::relative_indices(i32 J, ThreadCtx<T>& ctx) const {
  ldindx_velquor(rows(J), rowlist(J), ctx.indmap);
}

// q x wk copy of the first q rows of L_K multiplied by K's D (ld q): the
// right operand of the LDL^T product, L_K (L_K(1:q) D)^T = L_K D L_K(1:q)^T
// (with ^H and D(i, i+1) = conj(D(i+1, i)) for Hermitian blocks).
template <class T, Sym S, FactorKind K>
void NodeWork<T, S, K>::scaled_copy(i32 Ks, const T* LK, i32 rk, i32 q, i32 wk, T* out) const {
  const i32 fk = first(Ks);
  const T* D = block(Ks);
  // D(i, i) and D(i+1, i) of K's local column i, from the compact copy
  // when there is one.
  const T* dc = dcopy_ != nullptr ? dcopy_ + 2 * static_cast<i64>(fk - 1) : nullptr;
  auto dii = [&](i32 c) { return dc != nullptr ? dc[2 * c] : D[c + static_cast<i64>(c) * rk]; };
  const bool diagonal_pivoting = o_.diagonal_pivoting;
  const i32* piv = f_.pivot + (fk - 1);
  i32 i = 0;
  while (i < wk) {
    const T* li = LK + static_cast<i64>(i) * rk;
    T* ti = out + static_cast<i64>(i) * q;
    if (!diagonal_pivoting && piv[i] < 0 && i + 1 < wk) {
      const T d11 = dii(i);
      const T d21 = dc != nullptr ? dc[2 * i + 1] : D[i + 1 + static_cast<i64>(i) * rk];
      const T d12 = conj_if<S>(d21);
      const T d22 = dii(i + 1);
      const T* lj = li + rk;
      T* tj = ti + q;
      for (i32 r = 0; r < q; ++r) {
        ti[r] = d11 * li[r] + d21 * lj[r];
        tj[r] = d12 * li[r] + d22 * lj[r];
      }
      i += 2;
    } else {
      const T d = dii(i);
      for (i32 r = 0; r < q; ++r) ti[r] = d * li[r];
      i += 1;
    }
  }
}

template <class T, Sym S, FactorKind K>
Status NodeWork<T, S, K>::apply_update(i32 J, i32 Ks, i32 m, ThreadCtx<T>& ctx, i32& q) const {
  return apply_updates(J, &Ks, 1, m, ctx, q);
}

template <class T, Sym S, FactorKind K>
Status NodeWork<T, S, K>::apply_updates(i32 J, const i32* sources, i32 count, i32 m, ThreadCtx<T>& ctx,
                                        i32& q) const {
  using node_detail::for_rows;
  const i32 fj = first(J);
  const i32 lj = last(J);
  const i32 rj = rows(J);
  const i32 wj = width(J);
  // Every source of the group has these remaining rows.
  const i32* krows = sf_.lindx + (sf_.xlindx[sources[0]] - m - 1);
  T* temp = ctx.temp;
  auto fits = [&](i64 need) { return need <= ctx.temp_size; };
  const real_t<T> accumulate(1);
  const real_t<T> overwrite(0);

  // One source's operands: L_K from its first remaining row, and U_K for
  // the LU kinds (ld rk - wk).
  struct Source {
    i32 Ks, fk, rk, wk;
    const T* LK;
    const T* UK;
  };
  auto source = [&](i32 Ks) {
    Source s{Ks, first(Ks), rows(Ks), width(Ks), nullptr, nullptr};
    s.LK = f_.lnz + (xlnz(s.fk + 1) - m - 1);
    if constexpr (is_lu) s.UK = f_.unz + (xunz(s.fk + 1) - m - 1);
    return s;
  };
  // Runs f(source) for every source of the group outside the Schur block.
  auto each = [&](auto&& f) {
    for (i32 g = 0; g < count; ++g) {
      if (in_schur(sources[g])) continue;
      const Status st = f(source(sources[g]));
      if (st != Status::ok) return st;
    }
    return Status::ok;
  };

  // C(rows [b0, b0 + mm) of the product, qq columns, ldc) := beta C -
  // L_K(those rows) * op(first qq rows), the product of every kind (beta 1
  // into the factor, 0 or 1 into temp): the LDL^T kind takes the D-scaled
  // copy Sd (ld qq) as the right operand, the LU kinds U_K, the Cholesky
  // kind L_K itself.  The top qq x qq part is formed as a square (its
  // strict upper triangle lands above the target's diagonal, where no
  // symmetric kind reads): one product per source is cheaper than a rank-k
  // update of the triangle followed by a second product for the rows below
  // it.  Only the Hermitian Cholesky kind forms that triangle with rank_k
  // (at the call sites; top = qq), whose diagonal comes out exactly real,
  // as the dense Cholesky of the diagonal block expects.  Rows are cut into
  // pieces.
  auto rows_product = [&](const Source& s, i32 b0, i32 mm, i32 qq, const T* Sd, T* C, i32 ldc, real_t<T> beta) {
    const T* R = Sd;
    i32 ldr = qq;
    if constexpr (K == FactorKind::cholesky) {
      R = s.LK;
      ldr = s.rk;
    } else if constexpr (is_lu) {
      R = s.UK;
      ldr = s.rk - s.wk;
    }
    for_rows(ctx, mm, static_cast<i64>(qq) * s.wk, [&](i32 b, i32 e) {
      blas_sym::gemm_nt<S>(e - b, qq, s.wk, T(-1), s.LK + b0 + b, s.rk, R, ldr, T(beta), C + b, ldc);
    });
  };
  // The product of every row (for the Hermitian Cholesky kind those below the top
  // qq rows, whose triangle rank_k forms): rows_product from row top_of(qq).
  constexpr bool triangle_top = K == FactorKind::cholesky && hermitian;
  auto top_of = [](i32 qq) { return triangle_top ? qq : 0; };
  // U part of the LU kinds: C(mm x qq, ldc) := beta C - U_K(rows from
  // `from`) L_K(first qq rows)^T.
  auto uproduct = [&](const Source& s, i32 from, i32 mm, i32 qq, T* C, i32 ldc, real_t<T> beta) {
    const i32 ldu = s.rk - s.wk;
    for_rows(ctx, mm, static_cast<i64>(qq) * s.wk, [&](i32 b, i32 e) {
      blas::gemm('N', 'T', e - b, qq, s.wk, T(-1), s.UK + from + b, ldu, s.LK, s.rk, T(beta), C + b, ldc);
    });
  };
  // The right operand of the LDL^T kind for q columns, in temp after the
  // m x q product.
  auto scaled = [&](const Source& s, i32 qq, T* out) -> const T* {
    if constexpr (K == FactorKind::ldlt) {
      scaled_copy(s.Ks, s.LK, s.rk, qq, s.wk, out);
      return out;
    } else {
      return nullptr;
    }
  };
  i32 widest = 0;
  for (i32 g = 0; g < count; ++g) widest = std::max(widest, width(sources[g]));

  if (m == rj) {
    q = wj;
    return each([&](const Source& s) {
      if constexpr (K == FactorKind::ldlt) {
        if (!fits(static_cast<i64>(s.wk) * q)) return Status::work_too_small;
        rows_product(s, 0, rj, wj, scaled(s, q, temp), block(J), rj, accumulate);
      } else {
        if constexpr (triangle_top) blas_sym::rank_k<S>('L', wj, s.wk, s.LK, s.rk, block(J), rj, accumulate);
        const i32 top = top_of(wj);
        rows_product(s, top, rj - top, wj, nullptr, block(J) + top, rj, accumulate);
        if constexpr (is_lu) {
          if (rj > wj) uproduct(s, wj, rj - wj, wj, ublock(J), rj - wj, accumulate);
        }
      }
      return Status::ok;
    });
  }

  q = 0;
  while (q < m && krows[q] <= lj) ++q;
  const i32 i_first = krows[0];
  const i32 i_last = krows[m - 1];
  if (count == 1 && widest == 1) {
    return each([&](const Source& s) {
      const T* LK = s.LK;
      if constexpr (K == FactorKind::ldlt) {
        if (!fits(m)) return Status::work_too_small;
        const T d = dcopy_ != nullptr ? dcopy_[2 * static_cast<i64>(s.fk - 1)] : f_.lnz[xlnz(s.fk) - 1];
        for (i32 i = 0; i < m; ++i) temp[i] = d * LK[i];
        mmpyi_velquor<T, S>(m, q, krows, krows, LK, temp, sf_.xlnz, f_.lnz, ctx.indmap);
      } else if constexpr (K == FactorKind::cholesky) {
        mmpyi_velquor<T, S>(m, q, krows, krows, LK, LK, sf_.xlnz, f_.lnz, ctx.indmap);
      } else {
        mmpyi_velquor<T, Sym::symmetric>(m, q, krows, krows, LK, s.UK, sf_.xlnz, f_.lnz, ctx.indmap);
        if (m > q) {
          mmpyi_velquor<T, Sym::symmetric>(m - q, q, krows + q, krows, s.UK + q, LK, sf_.xunz, f_.unz, ctx.indmap);
        }
      }
      return Status::ok;
    });
  }

  if (ctx.indmap[i_first - 1] - ctx.indmap[i_last - 1] < m) {
    // Contiguous rows: the product goes straight into J from the diagonal
    // entry of column i_first downwards.
    T* dest = f_.lnz + (xlnz(i_first) + (i_first - fj) - 1);
    return each([&](const Source& s) {
      if constexpr (K == FactorKind::ldlt) {
        if (!fits(static_cast<i64>(q) * s.wk)) return Status::work_too_small;
        rows_product(s, 0, m, q, scaled(s, q, temp), dest, rj, accumulate);
      } else {
        if constexpr (triangle_top) blas_sym::rank_k<S>('L', q, s.wk, s.LK, s.rk, dest, rj, accumulate);
        const i32 top = top_of(q);
        rows_product(s, top, m - top, q, nullptr, dest + top, rj, accumulate);
        if constexpr (is_lu) {
          if (m > q) uproduct(s, q, m - q, q, f_.unz + (xunz(i_first) - 1), rj - wj, accumulate);
        }
      }
      return Status::ok;
    });
  }

  // Scattered rows: the products of the group are summed in temp, then
  // scatter-added once through the relative indices.
  const i64 mq = static_cast<i64>(m) * q;
  const i64 need = K == FactorKind::ldlt ? mq + static_cast<i64>(q) * widest : mq;
  if (!fits(need)) return Status::work_too_small;
  igtr_velquor(m, krows, ctx.indmap, ctx.relind);
  const i64* xcol = sf_.xlnz + (fj - 1);
  const i32* relind = ctx.relind;
  T* lnz = f_.lnz;
  T* const sd_space = temp + mq;
  // The first applied source overwrites temp, the others add to it.
  bool first_source = true;
  auto beta_of_temp = [&] { return first_source ? overwrite : accumulate; };
  if constexpr (!is_lu) {
    // Symmetric kinds whose q target columns are consecutive columns of J:
    // the top q rows (J's diagonal block) and every long run of rows below
    // them (rows that land on consecutive rows of J) are multiplied
    // straight into the factor like the contiguous case; only the
    // stretches between long runs go through temp and the scatter.
    if (relind[0] - relind[q - 1] == q - 1 && m - q >= node_detail::direct_run_rows) {
      T* const top_dest = f_.lnz + (xlnz(i_first) + (i_first - fj) - 1);
      const i64 end0 = std::llabs(xcol[rj - relind[0]]) - 1;
      // Calls on_direct(b, e) for each long run below the top rows and
      // on_stretch(b, e) for the rows between them.
      auto walk = [&](auto&& on_direct, auto&& on_stretch) {
        i32 pending = q;  // first row not yet handed out
        for (i32 j = q; j < m;) {
          const i32 s0 = j;
          for (++j; j < m && relind[j] == relind[j - 1] - 1; ++j) {
          }
          if (j - s0 < node_detail::direct_run_rows) continue;
          if (s0 > pending) on_stretch(pending, s0);
          on_direct(s0, j);
          pending = j;
        }
        if (m > pending) on_stretch(pending, m);
      };
      const Status st = each([&](const Source& s) {
        const T* Sd = scaled(s, q, sd_space);
        const real_t<T> beta = beta_of_temp();
        if constexpr (triangle_top) {
          blas_sym::rank_k<S>('L', q, s.wk, s.LK, s.rk, top_dest, rj, accumulate);
        } else {
          rows_product(s, 0, q, q, Sd, top_dest, rj, accumulate);
        }
        walk([&](i32 b, i32 e) { rows_product(s, b, e - b, q, Sd, lnz + (end0 - relind[b] - 1), rj, accumulate); },
             [&](i32 b, i32 e) { rows_product(s, b, e - b, q, Sd, temp + b, m, beta); });
        first_source = false;
        return Status::ok;
      });
      if (st != Status::ok || first_source) return st;
      auto scatter = [&](i32 b0, i32 e0) {
        for_rows(ctx, e0 - b0, q, [&](i32 b, i32 e) {
          node_detail::scatter_rows(b0 + b, b0 + e, q, temp, m, relind, relind, xcol, lnz, rj, true);
        });
      };
      walk([](i32, i32) {}, scatter);
      return Status::ok;
    }
  }
  // The group's products summed in temp: the loop of each() written out,
  // so that the most frequent update reaches BLAS two calls sooner.
  for (i32 g = 0; g < count; ++g) {
    if (in_schur(sources[g])) continue;
    const Source s = source(sources[g]);
    const real_t<T> beta = beta_of_temp();
    if constexpr (triangle_top) blas_sym::rank_k<S>('L', q, s.wk, s.LK, s.rk, temp, m, beta);
    const i32 top = top_of(q);
    rows_product(s, top, m - top, q, scaled(s, q, sd_space), temp + top, m, beta);
    first_source = false;
  }
  if (first_source) return Status::ok;
  for_rows(ctx, m, q,
           [&](i32 b, i32 e) { node_detail::scatter_rows(b, e, q, temp, m, relind, relind, xcol, lnz, rj, !is_lu); });
  if constexpr (is_lu) {
    if (m > q) {
      const i32 mu = m - q;
      first_source = true;
      (void)each([&](const Source& s) {
        uproduct(s, q, mu, q, temp, mu, beta_of_temp());
        first_source = false;
        return Status::ok;
      });
      const i64* xucol = sf_.xunz + (fj - 1);
      T* unz = f_.unz;
      for_rows(ctx, mu, q, [&](i32 b, i32 e) {
        node_detail::scatter_rows(b, e, q, temp, mu, relind, relind + q, xucol, unz, rj, false);
      });
    }
  }
  return Status::ok;
}

template <class T, Sym S, FactorKind K>
Status NodeWork<T, S, K>::factor(i32 J, ThreadCtx<T>& ctx) const {
  using node_detail::for_rows;
  const i32 fj = first(J);
  const i32 rj = rows(J);
  const i32 wj = width(J);
  const i32 mb = rj - wj;
  T* LJ = block(J);
  T* B = LJ + wj;
  i32* piv = f_.pivot + (fj - 1);
  const i64 row_cost = static_cast<i64>(wj) * wj;
  // B := B op(triangle)^-1 for the rows below the diagonal block, in pieces.
  auto solve_rows = [&](char uplo, char trans, char diag, T* X, i32 ldx) {
    for_rows(ctx, mb, row_cost,
             [&](i32 b, i32 e) { blas::trsm('R', uplo, trans, diag, e - b, wj, T(1), LJ, rj, X + b, ldx); });
  };
  // log|det| of the real kinds without a pivoting kernel of their own: from
  // the block's diagonal once it is factored.
  auto add_logdet = [&](bool squared) {
    if constexpr (!is_complex_v<T>) {
      if (o_.with_logdet) ctx.pivots.logdet += node_detail::diagonal_logdet(LJ, wj, rj, squared);
    }
  };
  if constexpr (K == FactorKind::cholesky) {
    blas_int info = 0;
    blas::potrf('L', wj, LJ, rj, info);
    if (info != 0) return Status::zero_pivot;
    add_logdet(true);
    solve_rows('L', blas_sym::trans<S, T>(), 'N', B, rj);
  } else if constexpr (K == FactorKind::ldlt) {
    if (!o_.diagonal_pivoting) {
      if (sytf2_velquor<T, S>(wj, LJ, rj, piv, node_detail::perturbation<T>(o_, PivotRule::bunch_kaufman),
                                o_.with_logdet, ctx.pivots) != 0) {
        return Status::zero_pivot;
      }
      if (mb > 0) {
        if (static_cast<i64>(wj) * mb > ctx.temp_size) return Status::work_too_small;
        // B := B P L11^-T D^-1, solved as D^-1 L11^-1 P^T B^T in temp, a
        // piece of rows of B being a piece of columns of temp (B^H and the
        // conjugate copy back for Hermitian blocks).
        T* t = ctx.temp;
        const T* D = LJ;
        std::atomic<bool> failed{false};
        for_rows(ctx, mb, row_cost, [&](i32 b, i32 e) {
          T* tb = t + static_cast<i64>(b) * wj;
          for (i32 c = 0; c < wj; ++c) {
            const T* bc = B + static_cast<i64>(c) * rj;
            for (i32 r = b; r < e; ++r) tb[c + static_cast<i64>(r - b) * wj] = conj_if<S>(bc[r]);
          }
          if (sytrs_bk_velquor<T, S>(BkPhase::forward_with_d, wj, e - b, D, rj, piv, tb, wj) != 0) {
            failed.store(true, std::memory_order_relaxed);
          }
          for (i32 c = 0; c < wj; ++c) {
            T* bc = B + static_cast<i64>(c) * rj;
            for (i32 r = b; r < e; ++r) bc[r] = conj_if<S>(tb[c + static_cast<i64>(r - b) * wj]);
          }
        });
        if (failed.load(std::memory_order_relaxed)) return Status::zero_pivot;
      }
    } else {
      // Diagonal pivoting: an LU with symmetric interchanges of the block
      // made full, P A11 P^T = L U with U = D L^T (D L^H), and the rows
      // below B := B P U^-1.
      for (i32 c = 0; c < wj; ++c) {
        for (i32 r = c + 1; r < wj; ++r) {
          LJ[c + static_cast<i64>(r) * rj] = conj_if<S>(LJ[r + static_cast<i64>(c) * rj]);
        }
      }
      if (getf2_velquor<T>(wj, wj, LJ, rj, piv, node_detail::perturbation<T>(o_, PivotRule::diagonal),
                           o_.with_logdet, ctx.pivots) != 0) {
        return Status::zero_pivot;
      }
      if constexpr (hermitian) {
        // The pivots of a Hermitian block's LU keep the imaginary parts that
        // rounding leaves on them, and its U equals D L^H only up to them.
        // The factor is L D L^H with a real D: the solves read Re D, and an
        // update of a later supernode that took the complex pivots would
        // give its diagonal imaginary parts that grow from supernode to
        // supernode.  So D := Re D, and the rows below solve against that
        // factor, B := B P L11^-H D^-1, as in the Bunch-Kaufman path.
        for (i32 c = 0; c < wj; ++c) {
          T& d = LJ[c + static_cast<i64>(c) * rj];
          d = real_only(d);
        }
        for_rows(ctx, mb, row_cost, [&](i32 b, i32 e) {
          swap_pivot_columns<T>(SwapOrder::ascending, PivotEntry::absolute, e - b, wj, B + b, rj, piv);
          blas::trsm('R', 'L', 'C', 'U', e - b, wj, T(1), LJ, rj, B + b, rj);
          for (i32 c = 0; c < wj; ++c) {
            const T inv = T(1.0 / real_part(LJ[c + static_cast<i64>(c) * rj]));
            blas::scal(e - b, inv, B + b + static_cast<i64>(c) * rj, 1);
          }
        });
      } else {
        for_rows(ctx, mb, row_cost, [&](i32 b, i32 e) {
          swap_pivot_columns<T>(SwapOrder::ascending, PivotEntry::absolute, e - b, wj, B + b, rj, piv);
          blas::trsm('R', 'U', 'N', 'N', e - b, wj, T(1), LJ, rj, B + b, rj);
        });
      }
    }
    if (dcopy_ != nullptr) {
      T* dc = dcopy_ + 2 * static_cast<i64>(fj - 1);
      for (i32 c = 0; c < wj; ++c) {
        dc[2 * c] = LJ[c + static_cast<i64>(c) * rj];
        dc[2 * c + 1] = c + 1 < wj ? LJ[c + 1 + static_cast<i64>(c) * rj] : T(0);
      }
    }
  } else {
    i32* pcol = nullptr;
    if constexpr (K == FactorKind::lu_partial) {
      blas_int info = 0;
      blas::getrf(wj, wj, LJ, rj, piv, info);
      if (info != 0) return Status::zero_pivot;
    } else {
      pcol = f_.pivot_col + (fj - 1);
      if (getc2_velquor<T>(wj, LJ, rj, piv, pcol, node_detail::perturbation<T>(o_, PivotRule::complete),
                            ctx.pivots) != 0) return Status::zero_pivot;
    }
    add_logdet(false);
    if (mb > 0) {
      T* UJ = ublock(J);
      for_rows(ctx, mb, row_cost, [&](i32 b, i32 e) {
        if (pcol != nullptr) swap_pivot_columns<T>(SwapOrder::ascending, PivotEntry::absolute, e - b, wj, B + b, rj, pcol);
        blas::trsm('R', 'U', 'N', 'N', e - b, wj, T(1), LJ, rj, B + b, rj);
        swap_pivot_columns<T>(SwapOrder::ascending, PivotEntry::absolute, e - b, wj, UJ + b, mb, piv);
        blas::trsm('R', 'L', 'T', 'U', e - b, wj, T(1), LJ, rj, UJ + b, mb);
      });
    }
  }
  return Status::ok;
}

template <class T, Sym S, FactorKind K>
Status NodeWork<T, S, K>::process_listed(i32 J, ThreadCtx<T>& ctx, PendingLists lists, i32 list_limit,
                                         const std::atomic<Status>* stop) const {
  assemble(J, ctx);
  relative_indices(J, ctx);
  const i32 fj = first(J);
  const i32 nmod = sf_.nmod[J - 1];
  i32 group[node_detail::max_group];
  for (i32 u = 0; u < nmod;) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed) != Status::ok) return Status::ok;
    const i32 fk = lists.link[fj - 1];
    // An empty list before nmod(J) sources arrived: the analysis's counts
    // disagree with its row lists, and J would be factored without some of
    // its updates.
    if (fk <= 0) return Status::symbolic_failed;
    lists.link[fj - 1] = lists.link[fk - 1];
    const i32 Ks = sf_.snode[fk - 1];
    const i32 m = lists.length[Ks - 1];
    // The sources next in the list whose remaining rows are the same rows
    // (the panels of one supernode chain) are applied together.  A source
    // of one column keeps its own update (a scalar loop, which also fills
    // the target's diagonal block as a square).
    group[0] = Ks;
    i32 count = 1;
    const i32* krows = sf_.lindx + (sf_.xlindx[Ks] - m - 1);
    while (width(Ks) > 1 && count < node_detail::max_group && u + count < nmod) {
      const i32 fn = lists.link[fj - 1];
      if (fn <= 0) break;
      const i32 Kn = sf_.snode[fn - 1];
      if (lists.length[Kn - 1] != m || width(Kn) < 2) break;
      const i32* nrows = sf_.lindx + (sf_.xlindx[Kn] - m - 1);
      if (!std::equal(krows, krows + m, nrows)) break;
      lists.link[fj - 1] = lists.link[fn - 1];
      group[count++] = Kn;
    }
    i32 q = 0;
    const Status st = apply_updates(J, group, count, m, ctx, q);
    if (st != Status::ok) return st;
    for (i32 g = 0; g < count; ++g) {
      const i32 Kg = group[g];
      lists.length[Kg - 1] = m - q;
      if (m - q > 0) push(lists, Kg, sf_.lindx[sf_.xlindx[Kg] - (m - q) - 1], list_limit);
    }
    u += count;
  }
  if (!in_schur(J)) {
    const Status st = factor(J, ctx);
    if (st != Status::ok) return st;
  }
  const i32 rj = rows(J);
  const i32 wj = width(J);
  if (rj > wj) {
    lists.length[J - 1] = rj - wj;
    push(lists, J, rowlist(J)[wj], list_limit);
  } else {
    lists.length[J - 1] = 0;
  }
  return Status::ok;
}

template <class T, Sym S, FactorKind K>
i64 NodeWork<T, S, K>::schur_entries() const {
  i64 count = 0;
  if (o_.schur <= 0) return 0;
  for (i32 J = sf_.nsuper; J >= 1 && in_schur(J); --J) {
    const i64 w = width(J);
    const i64 r = rows(J);
    if constexpr (is_lu) {
      count += w * r + w * (r - w);
    } else {
      count += r * w - w * (w - 1) / 2;
    }
  }
  return count;
}

template <class T, Sym S, FactorKind K>
Status factor_supernodal(const SymbolicFactor& sf, const NumericFactor<T>& f,
                         const MatrixValues<caller_value_t<T>>& a, FactorWork& work, const FactorOptions& opt,
                         FactorInfo& info) {
  return factor_tree<T, S, K>(sf, f, a, work, opt, 1, info);
}

}  // namespace velquor
