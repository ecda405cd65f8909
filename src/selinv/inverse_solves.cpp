// The solves of phase -22 (inverse_paths.hpp): the columns of B^-1 that
// hold requested entries, in blocks of unit columns, each refined against
// B until its backward error is at the rounding level.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "common/row_sums.hpp"
#include "common/scalar_traits.hpp"
#include "schedule/tree_sweeps.hpp"
#include "selinv/inverse_paths.hpp"
#include "solve/solve.hpp"
#include "solve/solve_row_blocks.hpp"

namespace velquor {

namespace {

/// Scale factors of an entry (i, j) of A (1-based): B = s_r A s_c.
struct Scaling {
  const double* s = nullptr;
  i32 n = 0;
  bool upper = false;
  double row(i32 i) const { return s == nullptr ? 1.0 : s[(upper ? 0 : n) + i - 1]; }
  double col(i32 j) const { return s == nullptr ? 1.0 : s[j - 1]; }
};

/// B in factor numbering, compressed rows, with its infinity norm.
template <class T>
struct RowMatrix {
  std::vector<i64> start;
  std::vector<i32> col;
  std::vector<T> val;
  double norm = 0.0;
};

template <class T>
RowMatrix<T> factored_matrix(const SymbolicFactor& sf, const CallerMatrix& m) {
  const i32 n = m.n;
  const Scaling sc{m.scale, n, m.upper};
  const T* a = reinterpret_cast<const T*>(m.a);
  auto row_of = [&](i32 i) { return m.upper ? sf.invp[i - 1] : (*m.rowpos)[static_cast<std::size_t>(i - 1)]; };
  RowMatrix<T> B;
  B.start.assign(static_cast<std::size_t>(n) + 1, 0);
  for (i32 i = 1; i <= n; ++i) {
    for (i64 p = m.ia[i - 1]; p < m.ia[i]; ++p) {
      const i32 j = m.ja[p - 1];
      ++B.start[static_cast<std::size_t>(row_of(i))];
      if (m.upper && j != i) ++B.start[static_cast<std::size_t>(sf.invp[j - 1])];
    }
  }
  for (i32 l = 0; l < n; ++l) B.start[static_cast<std::size_t>(l) + 1] += B.start[static_cast<std::size_t>(l)];
  B.col.resize(static_cast<std::size_t>(B.start[static_cast<std::size_t>(n)]));
  B.val.resize(B.col.size());
  std::vector<i64> at(B.start.begin(), B.start.end() - 1);
  for (i32 i = 1; i <= n; ++i) {
    for (i64 p = m.ia[i - 1]; p < m.ia[i]; ++p) {
      const i32 j = m.ja[p - 1];
      const T v = a[p - 1] * (sc.row(i) * sc.col(j));
      const i64 q = at[static_cast<std::size_t>(row_of(i) - 1)]++;
      B.col[static_cast<std::size_t>(q)] = sf.invp[j - 1];
      B.val[static_cast<std::size_t>(q)] = v;
      if (m.upper && j != i) {
        const i64 r = at[static_cast<std::size_t>(sf.invp[j - 1] - 1)]++;
        B.col[static_cast<std::size_t>(r)] = sf.invp[i - 1];
        B.val[static_cast<std::size_t>(r)] = v;
      }
    }
  }
  const std::optional<double> norm =
      inf_norm(SparseRows<T, i64>{n, B.start.data(), B.col.data(), B.val.data(), 0, false});
  if (!norm) throw std::bad_alloc();
  B.norm = *norm;
  return B;
}

}  // namespace

InverseRequest inverse_request(const SymbolicFactor& sf, const CallerMatrix& m) {
  const i32 n = m.n;
  const Scaling sc{m.scale, n, m.upper};
  InverseRequest r;
  const i64 nnz = static_cast<i64>(m.ia[n]) - 1;
  r.start.assign(static_cast<std::size_t>(n) + 1, 0);
  r.row.resize(static_cast<std::size_t>(nnz));
  r.dest.resize(static_cast<std::size_t>(nnz));
  r.factor.resize(static_cast<std::size_t>(nnz));
  // LU: A^-1(i,j) = s_c(i) s_r(j) Z(invp(i), rowpos(j)); LDL^T: s(i) s(j)
  // Z(invp(i), invp(j)).
  auto column_of = [&](i32 j) { return m.upper ? sf.invp[j - 1] : (*m.rowpos)[static_cast<std::size_t>(j - 1)]; };
  for (i64 p = 0; p < nnz; ++p) ++r.start[static_cast<std::size_t>(column_of(m.ja[p]))];
  for (i32 c = 0; c < n; ++c) r.start[static_cast<std::size_t>(c) + 1] += r.start[static_cast<std::size_t>(c)];
  std::vector<i64> at(r.start.begin(), r.start.end() - 1);
  for (i32 i = 1; i <= n; ++i) {
    for (i64 p = m.ia[i - 1]; p < m.ia[i]; ++p) {
      const i32 j = m.ja[p - 1];
      const i64 e = at[static_cast<std::size_t>(column_of(j) - 1)]++;
      r.row[static_cast<std::size_t>(e)] = sf.invp[i - 1];
      r.dest[static_cast<std::size_t>(e)] = p - 1;
      r.factor[static_cast<std::size_t>(e)] = m.upper ? sc.col(i) * sc.col(j) : sc.col(i) * sc.row(j);
    }
  }
  return r;
}

namespace {

/// The columns of B^-1 the request reaches, cut into blocks of at most nb
/// columns that lie next to each other in the elimination order: block k
/// holds columns[first[k] .. first[k+1]).
struct ColumnBlocks {
  std::vector<i32> columns;
  std::vector<i32> first;
};

ColumnBlocks requested_blocks(const InverseRequest& req, i32 n, i32 nb) {
  ColumnBlocks b;
  for (i32 c = 1; c <= n; ++c)
    if (req.start[static_cast<std::size_t>(c)] > req.start[static_cast<std::size_t>(c) - 1]) b.columns.push_back(c);
  const i32 count = static_cast<i32>(b.columns.size());
  for (i32 k = 0; k < count; k += nb) b.first.push_back(k);
  b.first.push_back(count);
  return b;
}

/// The parent of each supernode in the supernodal tree (0 for a root):
/// the supernode of its first row below the diagonal block.
std::vector<i32> supernode_parents(const SymbolicFactor& sf) {
  std::vector<i32> parent(static_cast<std::size_t>(sf.nsuper) + 1, 0);
  for (i32 J = 1; J <= sf.nsuper; ++J) {
    if (sf.rows(J) > sf.width(J)) {
      const i32 r = sf.lindx[sf.xlindx[J - 1] - 1 + sf.width(J)];
      parent[static_cast<std::size_t>(J)] = sf.snode[r - 1];
    }
  }
  return parent;
}

/// Row layout (row r of the factor order holds the block's c values side
/// by side): D = E - B X for the block's unit columns (ascending: column q
/// has its 1 in row unit[q]); per column q the largest |x| and |d| in
/// xmax[q], rmax[q].  One pass: each row of D is measured while it is in
/// cache.
template <class T>
void block_residual(const RowMatrix<T>& B, i32 n, i32 c, const i32* unit, const T* __restrict X, T* __restrict D,
                    double* __restrict xmax, double* __restrict rmax) {
  std::fill(xmax, xmax + c, 0.0);
  std::fill(rmax, rmax + c, 0.0);
  const i64* start = B.start.data();
  const i32* col = B.col.data();
  const T* val = B.val.data();
  i32 next_unit = 0;
  for (i32 l = 0; l < n; ++l) {
    T* __restrict d = D + static_cast<i64>(l) * c;
    for (i32 q = 0; q < c; ++q) d[q] = T(0);
    for (i64 k = start[l]; k < start[l + 1]; ++k) {
      const T v = val[k];
      const T* __restrict x = X + static_cast<i64>(col[k] - 1) * c;
      for (i32 q = 0; q < c; ++q) d[q] -= v * x[q];
    }
    for (; next_unit < c && unit[next_unit] - 1 == l; ++next_unit) d[next_unit] += T(1);
    const T* __restrict x = X + static_cast<i64>(l) * c;
    for (i32 q = 0; q < c; ++q) {
      const double a = std::abs(x[q]);
      xmax[q] = xmax[q] < a ? a : xmax[q];
      const double r = std::abs(d[q]);
      // NaN stays: a NaN residual makes the column's backward error NaN.
      rmax[q] = rmax[q] < r || std::isnan(r) ? r : rmax[q];
    }
  }
}

}  // namespace

template <class T>
Status inverse_by_solves(const SymbolicFactor& sf, const NumericFactor<T>& f, FactorKind kind,
                         const CallerMatrix& m, const InverseRequest& req, T* result, i32 threads, Crew* crew,
                         SolvesReport& report, const std::function<bool(double)>& hand_over) {
  const i32 n = sf.n;
  if (n < 1) return Status::ok;
  threads = std::max(threads, 1);
  const i32 nb = inverse_block_columns(n);
  RowMatrix<T> B;
  ColumnBlocks cb;
  std::vector<i32> parent;
  try {
    B = factored_matrix<T>(sf, m);
    cb = requested_blocks(req, n, nb);
    parent = supernode_parents(sf);
  } catch (const std::bad_alloc&) {
    return Status::solve_memory;
  }
  const i32 blocks = static_cast<i32>(cb.first.size()) - 1;
  if (blocks < 1) return Status::ok;
  const i32 team = std::min(threads, blocks);
  const bool diagonal_pivoting = kind == FactorKind::ldlt && f.pivot_kind == PivotKind::diagonal;
  const SolveKind skind = kind;
  i32 widest = 1;
  for (i32 J = 1; J <= sf.nsuper; ++J) widest = std::max(widest, sf.width(J));
  const i64 block_values = static_cast<i64>(n) * nb;
  const i64 temp_values = static_cast<i64>(std::max(sf.longest_column, 1)) * nb;
  const i64 panel_values = kind == FactorKind::ldlt && !diagonal_pivoting ? solve_detail::row_block_panel_values(widest) : 0;
  // Per thread: the block X and the residual (then the correction) D in
  // the row layout, the update block, the panel of Bunch-Kaufman blocks;
  // the reached supernodes and their marks; per column its unit row, the
  // largest |x| and |d|, the backward errors and the active columns.
  const i64 per_thread = 2 * block_values + temp_values + panel_values;
  std::unique_ptr<T[]> work(new (std::nothrow) T[static_cast<std::size_t>(per_thread * team)]);
  std::unique_ptr<i32[]> marks(new (std::nothrow) i32[static_cast<std::size_t>(2 * (sf.nsuper + 1)) * team]);
  if (!work || !marks) return Status::solve_memory;
  std::fill(marks.get(), marks.get() + 2 * static_cast<i64>(sf.nsuper + 1) * team, 0);

  std::atomic<bool> failed{false}, singular{false}, handed_over{false};
  std::vector<double> worst(static_cast<std::size_t>(team), 0.0);
  std::vector<i32> most_steps(static_cast<std::size_t>(team), 0);

  // One block of unit columns: its first solve (forward over the reached
  // supernodes only), the refinement of the columns above the target, the
  // entries it holds.  With `first`, the first solve's largest backward
  // error goes to hand_over, which may end the solves there.
  auto run_block = [&](i32 blk, i32 tid, bool first) {
    if (failed.load(std::memory_order_relaxed)) return;
    T* X = work.get() + static_cast<i64>(tid - 1) * per_thread;
    T* D = X + block_values;
    T* temp = D + block_values;
    T* panel = temp + temp_values;
    i32* mark = marks.get() + static_cast<i64>(tid - 1) * 2 * (sf.nsuper + 1);
    i32* reached = mark + (sf.nsuper + 1);
    const i32 k0 = cb.first[static_cast<std::size_t>(blk)];
    const i32 c = cb.first[static_cast<std::size_t>(blk) + 1] - k0;
    const i32* unit = cb.columns.data() + k0;
    std::vector<double> xmax(static_cast<std::size_t>(c)), rmax(xmax), omega(xmax), previous(xmax);
    std::vector<i32> active;
    active.reserve(static_cast<std::size_t>(c));

    // The supernodes of the unit columns and their ancestors: the only
    // ones the forward sweep of the block reaches.
    i32 count = 0;
    for (i32 q = 0; q < c; ++q) {
      for (i32 J = sf.snode[unit[q] - 1]; J != 0 && mark[J] != blk + 1; J = parent[static_cast<std::size_t>(J)]) {
        mark[J] = blk + 1;
        reached[count++] = J;
      }
    }
    std::sort(reached, reached + count);
    for (i32 t = 0; t < count; ++t) {
      const i32 J = reached[t];
      std::fill(X + static_cast<i64>(sf.first(J) - 1) * c, X + static_cast<i64>(sf.last(J)) * c, T(0));
    }
    for (i32 q = 0; q < c; ++q) X[static_cast<i64>(unit[q] - 1) * c + q] = T(1);

    // The substitutions on `cols` columns of Y: the forward sweep on the
    // reached supernodes only, or (reached null) on all of them.
    auto sweeps = [&](T* Y, i32 cols, const i32* reach) {
      SolveKernelArgs<T> a = factor_kernel_args<T>(sf, f, SolveOptions{}, cols, Y, temp);
      a.diagonal_pivoting = diagonal_pivoting;
      solve_detail::RowBlockSweeps<T, Sym::symmetric> s(skind, a, panel);
      if (reach != nullptr) {
        s.run_reached(reach, count);
      } else {
        s.run();
      }
    };
    sweeps(X, c, reached);

    auto measure = [&] {
      block_residual(B, n, c, unit, X, D, xmax.data(), rmax.data());
      for (i32 q = 0; q < c; ++q) {
        const double w = rmax[static_cast<std::size_t>(q)] / (B.norm * xmax[static_cast<std::size_t>(q)] + 1.0);
        // NaN compares false: a column that is not finite is as bad as it gets.
        omega[static_cast<std::size_t>(q)] = std::isnan(w) ? std::numeric_limits<double>::infinity() : w;
      }
    };
    measure();
    if (first) {
      const double first_error = *std::max_element(omega.begin(), omega.end());
      if (hand_over(first_error)) {
        handed_over.store(true, std::memory_order_relaxed);
        failed.store(true, std::memory_order_relaxed);
        return;
      }
    }
    std::fill(previous.begin(), previous.end(), std::numeric_limits<double>::infinity());
    i32 steps = 0;
    for (; steps < solves_max_steps; ++steps) {
      // A column is refined while it is above the target and its last step
      // at least halved its backward error; the bound below judges where
      // it ended.
      active.clear();
      for (i32 q = 0; q < c; ++q) {
        const double w = omega[static_cast<std::size_t>(q)];
        if (w > solves_target && w <= 0.5 * previous[static_cast<std::size_t>(q)]) active.push_back(q);
      }
      if (active.empty()) break;
      const i32 ca = static_cast<i32>(active.size());
      if (ca < c) {
        // The active columns' residuals packed side by side (in place:
        // each row moves to an earlier place).
        for (i64 l = 0; l < n; ++l) {
          const T* d = D + l * c;
          T* p = D + l * ca;
          for (i32 j = 0; j < ca; ++j) p[j] = d[active[static_cast<std::size_t>(j)]];
        }
      }
      sweeps(D, ca, nullptr);
      if (ca == c) {
        for (i64 k = 0, e = static_cast<i64>(n) * c; k < e; ++k) X[k] += D[k];
      } else {
        for (i64 l = 0; l < n; ++l) {
          T* x = X + l * c;
          const T* d = D + l * ca;
          for (i32 j = 0; j < ca; ++j) x[active[static_cast<std::size_t>(j)]] += d[j];
        }
      }
      for (i32 j = 0; j < ca; ++j) {
        const auto q = static_cast<std::size_t>(active[static_cast<std::size_t>(j)]);
        previous[q] = omega[q];
      }
      measure();
    }
    double block_worst = 0.0, zmax = 0.0;
    for (i32 q = 0; q < c; ++q) {
      block_worst = std::max(block_worst, omega[static_cast<std::size_t>(q)]);
      zmax = std::max(zmax, xmax[static_cast<std::size_t>(q)]);
    }
    worst[static_cast<std::size_t>(tid - 1)] = std::max(worst[static_cast<std::size_t>(tid - 1)], block_worst);
    most_steps[static_cast<std::size_t>(tid - 1)] = std::max(most_steps[static_cast<std::size_t>(tid - 1)], steps);
    if (!(block_worst <= solves_bound)) {
      failed.store(true, std::memory_order_relaxed);
      return;
    }
    if (B.norm * zmax * std::max(block_worst, unit_roundoff) >= singular_error) {
      singular.store(true, std::memory_order_relaxed);
      failed.store(true, std::memory_order_relaxed);
      return;
    }
    for (i32 q = 0; q < c; ++q) {
      const i32 col = unit[q];
      for (i64 e = req.start[static_cast<std::size_t>(col - 1)]; e < req.start[static_cast<std::size_t>(col)]; ++e) {
        result[req.dest[static_cast<std::size_t>(e)]] =
            X[static_cast<i64>(req.row[static_cast<std::size_t>(e)] - 1) * c + q] * req.factor[static_cast<std::size_t>(e)];
      }
    }
  };
  // Block 0 is handed out first; where its first solve hands the work
  // over, the blocks that other threads started meanwhile finish unused
  // and no other starts.  The measurement costs nothing when the solves go
  // on: its columns are needed anyway.
  tree_for_each(crew, team, blocks, 1,
                [&](i32 blk, i32 tid) { run_block(blk, tid, blk == 0 && static_cast<bool>(hand_over)); });
  if (handed_over.load()) {
    report.handed_over = true;
    return Status::solution_inaccurate;
  }
  for (i32 t = 0; t < team; ++t) {
    report.backward_error = std::max(report.backward_error, worst[static_cast<std::size_t>(t)]);
    report.steps = std::max(report.steps, most_steps[static_cast<std::size_t>(t)]);
  }
  if (singular.load()) return Status::zero_pivot;
  return failed.load() ? Status::solution_inaccurate : Status::ok;
}

template Status inverse_by_solves<double>(const SymbolicFactor&, const NumericFactor<double>&, FactorKind,
                                          const CallerMatrix&, const InverseRequest&, double*, i32, Crew*,
                                          SolvesReport&, const std::function<bool(double)>&);
template Status inverse_by_solves<std::complex<double>>(const SymbolicFactor&,
                                                        const NumericFactor<std::complex<double>>&, FactorKind,
                                                        const CallerMatrix&, const InverseRequest&,
                                                        std::complex<double>*, i32, Crew*, SolvesReport&,
                                                        const std::function<bool(double)>&);

}  // namespace velquor
