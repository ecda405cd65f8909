// The solves of phase -22 (inverse_paths.hpp): the columns of B^-1 that
// hold requested entries, in blocks of unit columns, each refined against
// B until its backward error is at the rounding level.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "common/row_sums.hpp"
#include "common/scalar_traits.hpp"
#include "schedule/tree_sweeps.hpp"
#include "selinv/inverse_paths.hpp"
#include "solve/solve.hpp"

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

template <class T>
Status inverse_by_solves(const SymbolicFactor& sf, const NumericFactor<T>& f, FactorKind kind,
                         const CallerMatrix& m, const InverseRequest& req, T* result, i32 threads, Crew* crew,
                         SolvesReport& report) {
  const i32 n = sf.n;
  if (n < 1) return Status::ok;
  threads = std::max(threads, 1);
  const i32 nb = inverse_block_columns(n);
  const i32 blocks = (n + nb - 1) / nb;
  const i32 team = std::min(threads, blocks);
  const i64 ldtemp = std::max(sf.longest_column, 1);
  const i64 block_values = static_cast<i64>(n) * nb;
  RowMatrix<T> B;
  std::unique_ptr<T[]> work;
  try {
    B = factored_matrix<T>(sf, m);
  } catch (const std::bad_alloc&) {
    return Status::solve_memory;
  }
  // Per thread: the block X, the residual (and then the correction) D, and
  // the substitutions' temp.
  const i64 per_thread = 2 * block_values + ldtemp * nb;
  work.reset(new (std::nothrow) T[static_cast<std::size_t>(per_thread * team)]);
  if (!work) return Status::solve_memory;

  std::atomic<bool> failed{false}, singular{false};
  std::vector<double> worst(static_cast<std::size_t>(team), 0.0);
  std::vector<i32> most_steps(static_cast<std::size_t>(team), 0);

  auto solve_block = [&](T* X, T* temp, i32 first_column, i32 cols) {
    SolveKernelArgs<T> a = factor_kernel_args<T>(sf, f, SolveOptions{}, cols, X, temp);
    a.diagonal_pivoting = kind == FactorKind::ldlt && f.pivot_kind == PivotKind::diagonal;
    // Rows above the first column of the block are zero: the forward sweep
    // starts with the supernode that holds it.
    a.fw_tail = first_column > 1 ? n - first_column + 1 : 0;
    supernodal_solve<T, Sym::symmetric>(kind, a);
  };

  // D = E - B X for the unit columns c0 .. c0+cols-1; the worst backward
  // error of the block.
  auto residual = [&](const T* X, T* D, i32 c0, i32 cols) {
    double w = 0.0;
    for (i32 q = 0; q < cols; ++q) {
      const T* x = X + static_cast<i64>(q) * n;
      T* r = D + static_cast<i64>(q) * n;
      double xmax = 0.0, rmax = 0.0;
      for (i32 l = 0; l < n; ++l) {
        T s(0);
        for (i64 k = B.start[static_cast<std::size_t>(l)]; k < B.start[static_cast<std::size_t>(l) + 1]; ++k)
          s += B.val[static_cast<std::size_t>(k)] * x[B.col[static_cast<std::size_t>(k)] - 1];
        r[l] = (l == c0 - 1 + q ? T(1) : T(0)) - s;
        xmax = std::max(xmax, static_cast<double>(std::abs(x[l])));
        rmax = std::max(rmax, static_cast<double>(std::abs(r[l])));
      }
      const double omega = rmax / (B.norm * xmax + 1.0);
      // NaN compares false: a column that is not finite is as bad as it gets.
      w = omega <= w ? w : (std::isnan(omega) ? std::numeric_limits<double>::infinity() : omega);
    }
    return w;
  };

  tree_for_each(crew, team, blocks, 1, [&](i32 blk, i32 tid) {
    if (failed.load(std::memory_order_relaxed)) return;
    T* X = work.get() + static_cast<i64>(tid - 1) * per_thread;
    T* D = X + block_values;
    T* temp = D + block_values;
    const i32 c0 = blk * nb + 1;
    const i32 cols = std::min(nb, n - c0 + 1);
    const i64 len = static_cast<i64>(n) * cols;
    std::fill(X, X + len, T(0));
    for (i32 q = 0; q < cols; ++q) X[(c0 - 1 + q) + static_cast<i64>(q) * n] = T(1);
    solve_block(X, temp, c0, cols);
    double omega = residual(X, D, c0, cols);
    i32 steps = 0;
    for (double previous = std::numeric_limits<double>::infinity();
         omega > solves_target && steps < solves_max_steps && omega <= 0.5 * previous; ++steps) {
      previous = omega;
      solve_block(D, temp, 1, cols);
      for (i64 k = 0; k < len; ++k) X[k] += D[k];
      // The loop ends when a step no longer halves the backward error;
      // the bound below judges where it ended.
      omega = residual(X, D, c0, cols);
    }
    worst[static_cast<std::size_t>(tid - 1)] = std::max(worst[static_cast<std::size_t>(tid - 1)], omega);
    most_steps[static_cast<std::size_t>(tid - 1)] = std::max(most_steps[static_cast<std::size_t>(tid - 1)], steps);
    if (!(omega <= solves_bound)) {
      failed.store(true, std::memory_order_relaxed);
      return;
    }
    double zmax = 0.0;
    for (i64 k = 0; k < len; ++k) zmax = std::max(zmax, static_cast<double>(std::abs(X[k])));
    if (B.norm * zmax * std::max(omega, unit_roundoff) >= singular_error) {
      singular.store(true, std::memory_order_relaxed);
      failed.store(true, std::memory_order_relaxed);
      return;
    }
    for (i32 q = 0; q < cols; ++q) {
      const T* x = X + static_cast<i64>(q) * n;
      const i32 c = c0 + q;
      for (i64 e = req.start[static_cast<std::size_t>(c - 1)]; e < req.start[static_cast<std::size_t>(c)]; ++e) {
        result[req.dest[static_cast<std::size_t>(e)]] =
            x[req.row[static_cast<std::size_t>(e)] - 1] * req.factor[static_cast<std::size_t>(e)];
      }
    }
  });
  for (i32 t = 0; t < team; ++t) {
    report.backward_error = std::max(report.backward_error, worst[static_cast<std::size_t>(t)]);
    report.steps = std::max(report.steps, most_steps[static_cast<std::size_t>(t)]);
  }
  if (singular.load()) return Status::zero_pivot;
  return failed.load() ? Status::solution_inaccurate : Status::ok;
}

template <class T>
double first_solve_backward_error(const SymbolicFactor& sf, const NumericFactor<T>& f, FactorKind kind,
                                  const CallerMatrix& m) {
  const i32 n = sf.n;
  if (n < 1) return 0.0;
  try {
    const RowMatrix<T> B = factored_matrix<T>(sf, m);
    std::vector<T> x(static_cast<std::size_t>(n), T(1));
    std::vector<T> temp(static_cast<std::size_t>(std::max(sf.longest_column, 1)));
    SolveKernelArgs<T> a = factor_kernel_args<T>(sf, f, SolveOptions{}, 1, x.data(), temp.data());
    a.diagonal_pivoting = kind == FactorKind::ldlt && f.pivot_kind == PivotKind::diagonal;
    supernodal_solve<T, Sym::symmetric>(kind, a);
    double xmax = 0.0, rmax = 0.0;
    for (i32 l = 0; l < n; ++l) {
      T r(1);
      for (i64 k = B.start[static_cast<std::size_t>(l)]; k < B.start[static_cast<std::size_t>(l) + 1]; ++k)
        r -= B.val[static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(B.col[static_cast<std::size_t>(k)] - 1)];
      xmax = std::max(xmax, static_cast<double>(std::abs(x[static_cast<std::size_t>(l)])));
      rmax = std::max(rmax, static_cast<double>(std::abs(r)));
    }
    const double omega = rmax / (B.norm * xmax + 1.0);
    return std::isnan(omega) ? std::numeric_limits<double>::infinity() : omega;
  } catch (const std::bad_alloc&) {
    // Unknown: the refinement the solves are expected to take without it.
    return 0.0;
  }
}

template double first_solve_backward_error<double>(const SymbolicFactor&, const NumericFactor<double>&, FactorKind,
                                                   const CallerMatrix&);
template double first_solve_backward_error<std::complex<double>>(const SymbolicFactor&,
                                                                 const NumericFactor<std::complex<double>>&,
                                                                 FactorKind, const CallerMatrix&);

template Status inverse_by_solves<double>(const SymbolicFactor&, const NumericFactor<double>&, FactorKind,
                                          const CallerMatrix&, const InverseRequest&, double*, i32, Crew*,
                                          SolvesReport&);
template Status inverse_by_solves<std::complex<double>>(const SymbolicFactor&,
                                                        const NumericFactor<std::complex<double>>&, FactorKind,
                                                        const CallerMatrix&, const InverseRequest&,
                                                        std::complex<double>*, i32, Crew*, SolvesReport&);

}  // namespace velquor
