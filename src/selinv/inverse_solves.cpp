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

/// One block of unit columns on one thread: its columns of B^-1 (X) and
/// their residuals, then corrections (D), in the row layout; the update
/// block and the panel of the substitutions; the supernodes its forward
/// sweep reaches; per column the largest |x| and |d| and the backward
/// errors of the last measure and of the one before.
template <class T>
struct ColumnBlock {
  i32 index = 0;
  i32 c = 0;                  ///< columns
  const i32* unit = nullptr;  ///< column q has its 1 in row unit[q]
  T* X = nullptr;
  T* D = nullptr;
  T* temp = nullptr;
  T* panel = nullptr;
  i32* mark = nullptr;        ///< mark[J] = index + 1: J reached
  i32* reached = nullptr;
  i32 count = 0;              ///< reached supernodes
  std::vector<double> xmax, rmax, omega, previous;
  std::vector<i32> active;
};

/// The solves of inverse_by_solves: what the blocks share (B, the blocks
/// of columns, the supernodal tree, the per-thread work) and each step of
/// a block.
template <class T>
class InverseSolves {
 public:
  InverseSolves(const SymbolicFactor& sf, const NumericFactor<T>& f, FactorKind kind, const CallerMatrix& m,
                const InverseRequest& req, T* result, const std::function<bool(double)>& hand_over)
      : sf_(sf), f_(f), kind_(kind), m_(m), req_(req), result_(result), hand_over_(hand_over), n_(sf.n),
        nb_(inverse_block_columns(sf.n)),
        diagonal_pivoting_(kind == FactorKind::ldlt && f.pivot_kind == PivotKind::diagonal) {}

  /// B in factor numbering, the blocks of requested columns and the
  /// supernodal tree; Status::solve_memory when they cannot be allocated.
  Status build() {
    try {
      B_ = factored_matrix<T>(sf_, m_);
      cb_ = requested_blocks(req_, n_, nb_);
      parent_ = supernode_parents(sf_);
    } catch (const std::bad_alloc&) {
      return Status::solve_memory;
    }
    return Status::ok;
  }

  i32 blocks() const { return static_cast<i32>(cb_.first.size()) - 1; }
  i32 team() const { return team_; }

  /// Per thread of a team of at most `threads` (one per block at most): the
  /// block X and the residual (then the correction) D in the row layout,
  /// the update block, the panel of Bunch-Kaufman blocks, the reached
  /// supernodes and their marks.  Status::solve_memory when they cannot be
  /// allocated.
  Status allocate(i32 threads) {
    team_ = std::min(threads, blocks());
    i32 widest = 1;
    for (i32 J = 1; J <= sf_.nsuper; ++J) widest = std::max(widest, sf_.width(J));
    block_values_ = static_cast<i64>(n_) * nb_;
    temp_values_ = static_cast<i64>(std::max(sf_.longest_column, 1)) * nb_;
    const i64 panel_values =
        kind_ == FactorKind::ldlt && !diagonal_pivoting_ ? solve_detail::row_block_panel_values(widest) : 0;
    per_thread_ = 2 * block_values_ + temp_values_ + panel_values;
    marks_per_thread_ = 2 * static_cast<i64>(sf_.nsuper + 1);
    work_.reset(new (std::nothrow) T[static_cast<std::size_t>(per_thread_ * team_)]);
    marks_.reset(new (std::nothrow) i32[static_cast<std::size_t>(marks_per_thread_) * team_]);
    if (!work_ || !marks_) return Status::solve_memory;
    std::fill(marks_.get(), marks_.get() + marks_per_thread_ * team_, 0);
    worst_.assign(static_cast<std::size_t>(team_), 0.0);
    most_steps_.assign(static_cast<std::size_t>(team_), 0);
    return Status::ok;
  }

  /// Block blk on thread tid: its first solve (forward over the reached
  /// supernodes only), the refinement of the columns above the target, the
  /// entries it holds.  With `first`, the first solve's largest backward
  /// error goes to hand_over, which may end the solves there.
  void run_block(i32 blk, i32 tid, bool first) {
    if (failed_.load(std::memory_order_relaxed)) return;
    ColumnBlock<T> b = block(blk, tid);
    reach(b);
    sweeps(b, b.X, b.c, b.reached);
    measure(b);
    if (first && hand_over_(*std::max_element(b.omega.begin(), b.omega.end()))) {
      handed_over_.store(true, std::memory_order_relaxed);
      failed_.store(true, std::memory_order_relaxed);
      return;
    }
    const i32 steps = refine(b);
    if (judge(b, tid, steps)) write_entries(b);
  }

  /// The outcome once the blocks ran: Status::solution_inaccurate where the
  /// first block handed the work over or a block stayed above the bound,
  /// Status::zero_pivot where B is singular to working precision.
  Status outcome(SolvesReport& report) const {
    if (handed_over_.load()) {
      report.handed_over = true;
      return Status::solution_inaccurate;
    }
    for (i32 t = 0; t < team_; ++t) {
      report.backward_error = std::max(report.backward_error, worst_[static_cast<std::size_t>(t)]);
      report.steps = std::max(report.steps, most_steps_[static_cast<std::size_t>(t)]);
    }
    if (singular_.load()) return Status::zero_pivot;
    return failed_.load() ? Status::solution_inaccurate : Status::ok;
  }

 private:
  /// Block blk's columns and thread tid's work.
  ColumnBlock<T> block(i32 blk, i32 tid) const {
    ColumnBlock<T> b;
    b.index = blk;
    const i32 k0 = cb_.first[static_cast<std::size_t>(blk)];
    b.c = cb_.first[static_cast<std::size_t>(blk) + 1] - k0;
    b.unit = cb_.columns.data() + k0;
    b.X = work_.get() + static_cast<i64>(tid - 1) * per_thread_;
    b.D = b.X + block_values_;
    b.temp = b.D + block_values_;
    b.panel = b.temp + temp_values_;
    b.mark = marks_.get() + static_cast<i64>(tid - 1) * marks_per_thread_;
    b.reached = b.mark + (sf_.nsuper + 1);
    b.xmax.resize(static_cast<std::size_t>(b.c));
    b.rmax = b.xmax;
    b.omega = b.xmax;
    b.previous = b.xmax;
    b.active.reserve(static_cast<std::size_t>(b.c));
    return b;
  }

  /// The supernodes of the unit columns and their ancestors, the only ones
  /// the forward sweep of the block reaches, in ascending order; X is zero
  /// on their rows but for the block's units.
  void reach(ColumnBlock<T>& b) const {
    b.count = 0;
    for (i32 q = 0; q < b.c; ++q) {
      for (i32 J = sf_.snode[b.unit[q] - 1]; J != 0 && b.mark[J] != b.index + 1;
           J = parent_[static_cast<std::size_t>(J)]) {
        b.mark[J] = b.index + 1;
        b.reached[b.count++] = J;
      }
    }
    std::sort(b.reached, b.reached + b.count);
    for (i32 t = 0; t < b.count; ++t) {
      const i32 J = b.reached[t];
      std::fill(b.X + static_cast<i64>(sf_.first(J) - 1) * b.c, b.X + static_cast<i64>(sf_.last(J)) * b.c, T(0));
    }
    for (i32 q = 0; q < b.c; ++q) b.X[static_cast<i64>(b.unit[q] - 1) * b.c + q] = T(1);
  }

  /// The substitutions on `cols` columns of Y: the forward sweep on the
  /// block's reached supernodes only, or (reached null) on all of them.
  void sweeps(const ColumnBlock<T>& b, T* Y, i32 cols, const i32* reached) const {
    SolveKernelArgs<T> a = factor_kernel_args<T>(sf_, f_, SolveOptions{}, cols, Y, b.temp);
    a.diagonal_pivoting = diagonal_pivoting_;
    solve_detail::RowBlockSweeps<T, Sym::symmetric> s(kind_, a, b.panel);
    if (reached != nullptr) {
      s.run_reached(reached, b.count);
    } else {
      s.run();
    }
  }

  /// The residuals D = E - B X and each column's normwise backward error
  /// ||e - B x|| / (||B|| ||x|| + 1) into omega.
  void measure(ColumnBlock<T>& b) const {
    block_residual(B_, n_, b.c, b.unit, b.X, b.D, b.xmax.data(), b.rmax.data());
    for (i32 q = 0; q < b.c; ++q) {
      const double w = b.rmax[static_cast<std::size_t>(q)] / (B_.norm * b.xmax[static_cast<std::size_t>(q)] + 1.0);
      // NaN compares false: a column that is not finite is as bad as it gets.
      b.omega[static_cast<std::size_t>(q)] = std::isnan(w) ? std::numeric_limits<double>::infinity() : w;
    }
  }

  /// Refines the block's columns, the active ones together, and returns
  /// the steps taken.  A column is refined while it is above the target and
  /// its last step at least halved its backward error; the bound judges
  /// where it ended.
  i32 refine(ColumnBlock<T>& b) const {
    std::fill(b.previous.begin(), b.previous.end(), std::numeric_limits<double>::infinity());
    i32 steps = 0;
    for (; steps < solves_max_steps; ++steps) {
      b.active.clear();
      for (i32 q = 0; q < b.c; ++q) {
        const double w = b.omega[static_cast<std::size_t>(q)];
        if (w > solves_target && w <= 0.5 * b.previous[static_cast<std::size_t>(q)]) b.active.push_back(q);
      }
      if (b.active.empty()) break;
      correct_active(b);
      for (const i32 q : b.active) b.previous[static_cast<std::size_t>(q)] = b.omega[static_cast<std::size_t>(q)];
      measure(b);
    }
    return steps;
  }

  /// One refinement step of the active columns: their residuals packed
  /// side by side, solved for the corrections, added to X.
  void correct_active(ColumnBlock<T>& b) const {
    const i32 c = b.c, ca = static_cast<i32>(b.active.size());
    const i32* active = b.active.data();
    if (ca < c) {
      // In place: each row moves to an earlier place.
      for (i64 l = 0; l < n_; ++l) {
        const T* d = b.D + l * c;
        T* p = b.D + l * ca;
        for (i32 j = 0; j < ca; ++j) p[j] = d[active[j]];
      }
    }
    sweeps(b, b.D, ca, nullptr);
    if (ca == c) {
      for (i64 k = 0, e = static_cast<i64>(n_) * c; k < e; ++k) b.X[k] += b.D[k];
    } else {
      for (i64 l = 0; l < n_; ++l) {
        T* x = b.X + l * c;
        const T* d = b.D + l * ca;
        for (i32 j = 0; j < ca; ++j) x[active[j]] += d[j];
      }
    }
  }

  /// Keeps the block's worst backward error and its steps for thread tid,
  /// and tells whether its entries are A^-1's: not where a column stayed
  /// above the bound, nor where B is singular to working precision (the
  /// solves then fail).
  bool judge(const ColumnBlock<T>& b, i32 tid, i32 steps) {
    double block_worst = 0.0, zmax = 0.0;
    for (i32 q = 0; q < b.c; ++q) {
      block_worst = std::max(block_worst, b.omega[static_cast<std::size_t>(q)]);
      zmax = std::max(zmax, b.xmax[static_cast<std::size_t>(q)]);
    }
    double& worst = worst_[static_cast<std::size_t>(tid - 1)];
    i32& most = most_steps_[static_cast<std::size_t>(tid - 1)];
    worst = std::max(worst, block_worst);
    most = std::max(most, steps);
    if (!(block_worst <= solves_bound)) {
      failed_.store(true, std::memory_order_relaxed);
      return false;
    }
    if (B_.norm * zmax * std::max(block_worst, unit_roundoff) >= singular_error) {
      singular_.store(true, std::memory_order_relaxed);
      failed_.store(true, std::memory_order_relaxed);
      return false;
    }
    return true;
  }

  /// The requested entries of the block's columns into the result.
  void write_entries(const ColumnBlock<T>& b) const {
    for (i32 q = 0; q < b.c; ++q) {
      const i32 col = b.unit[q];
      for (i64 e = req_.start[static_cast<std::size_t>(col - 1)]; e < req_.start[static_cast<std::size_t>(col)];
           ++e) {
        result_[req_.dest[static_cast<std::size_t>(e)]] =
            b.X[static_cast<i64>(req_.row[static_cast<std::size_t>(e)] - 1) * b.c + q] *
            req_.factor[static_cast<std::size_t>(e)];
      }
    }
  }

  const SymbolicFactor& sf_;
  const NumericFactor<T>& f_;
  const SolveKind kind_;
  const CallerMatrix& m_;
  const InverseRequest& req_;
  T* result_;
  const std::function<bool(double)>& hand_over_;
  const i32 n_;
  const i32 nb_;
  const bool diagonal_pivoting_;
  RowMatrix<T> B_;
  ColumnBlocks cb_;
  std::vector<i32> parent_;
  i32 team_ = 0;
  i64 block_values_ = 0, temp_values_ = 0, per_thread_ = 0, marks_per_thread_ = 0;
  std::unique_ptr<T[]> work_;
  std::unique_ptr<i32[]> marks_;
  std::vector<double> worst_;
  std::vector<i32> most_steps_;
  std::atomic<bool> failed_{false}, singular_{false}, handed_over_{false};
};

}  // namespace

template <class T>
Status inverse_by_solves(const SymbolicFactor& sf, const NumericFactor<T>& f, FactorKind kind,
                         const CallerMatrix& m, const InverseRequest& req, T* result, i32 threads, Crew* crew,
                         SolvesReport& report, const std::function<bool(double)>& hand_over) {
  if (sf.n < 1) return Status::ok;
  InverseSolves<T> solves(sf, f, kind, m, req, result, hand_over);
  if (const Status st = solves.build(); st != Status::ok) return st;
  if (solves.blocks() < 1) return Status::ok;
  if (const Status st = solves.allocate(std::max(threads, 1)); st != Status::ok) return st;
  // Block 0 is handed out first; where its first solve hands the work
  // over, the blocks that other threads started meanwhile finish unused
  // and no other starts.  The measurement costs nothing when the solves go
  // on: its columns are needed anyway.
  const bool measure_first = static_cast<bool>(hand_over);
  tree_for_each(crew, solves.team(), solves.blocks(), 1,
                [&](i32 blk, i32 tid) { solves.run_block(blk, tid, blk == 0 && measure_first); });
  return solves.outcome(report);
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
