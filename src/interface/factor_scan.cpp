// The scan that ends a factorization (factor_scan.hpp): the units of A's
// equilibration, then one pass over the factor (factor_real/
// pivot_quality.cpp).
//
// The units.  The scan measures in those of A_e = R A C, the power-of-two
// equilibration of the caller's matrix (common/equilibration.hpp), also
// where the analysis scaled A with its matching: the factor is then of
// D_r A D_c, and the units that take it to A_e are R D_r^-1 and D_c^-1 C.
// The sweeps of the equilibration read A once each, and most matrices
// settle after one update (a grid's Laplacian: every row's largest entry
// on its diagonal), whose check is a second pass.  That pass is spared
// where the first shows it: it takes, with each row's and each column's
// largest entry, an entry that holds it (its column, or its row: 32-bit
// witnesses, in integer storage of their own).  After the update every
// entry of R A C is at most 2 (|a_ij| <= sqrt(rmax_i cmax_j),
// r_i^2 rmax_i <= 2, c_j^2 cmax_j <= 2, products with powers of two
// exact), so a row or column whose own largest entry reaches 1/2 once
// scaled is in the band, and where every one does the second sweep would
// find the matrix settled: r and c are those of the sweeps, bit for bit.
// Otherwise the sweeps run as they are (without the sums).  Beside the
// pass over A, the factors, the flags and the witnesses take two passes
// over the n rows in loops of few operations a row.
//
// The scale of each row and column of A_e (the sum of its entries) decides
// only whether a pivot is small against its row and column, u times it:
// every scale is at most 2 n once every entry is at most 2, so a pivot
// above u 4n cannot be small, and the sums, one more pass over A, are
// formed only where the walk finds a pivot below that (a candidate,
// PivotQuality::maybe_small).
#include "interface/factor_scan.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <omp.h>

#include "common/equilibration.hpp"
#include "common/matrix_kind.hpp"
#include "common/row_sums.hpp"
#include "common/threads.hpp"
#include "common/vector_helpers.hpp"
#include "factor_real/pivot_quality.hpp"
#include "interface/factor_top.hpp"
#include "interface/step_driver.hpp"

namespace velquor {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Work the scan takes from the factorization's update buffers, spent once
// it ended (common/factor_records.hpp), where they hold it, else from
// vectors of its own: fresh pages would cost it more than its pass over A.
// take() keeps its room until the scan ends; borrow() lends work that the
// scan then gets back as the rest; indices() holds the scan's integers
// (the update buffers hold the factor's scalars), sized at its first call.
class ScanRoom {
 public:
  ScanRoom(void* spent, i64 bytes) : at_(static_cast<double*>(spent)), left_(at_ != nullptr ? bytes / 8 : 0) {}
  double* take(std::size_t count) {
    if (static_cast<i64>(count) <= left_) {
      double* p = at_;
      at_ += count;
      left_ -= static_cast<i64>(count);
      return p;
    }
    own_.emplace_back(new double[count]);
    return own_.back().get();
  }
  double* borrow(std::size_t count) {
    if (static_cast<i64>(count) <= left_) return at_;
    if (static_cast<i64>(count) > lent_length_) {
      lent_.reset(new double[count]);
      lent_length_ = static_cast<i64>(count);
    }
    return lent_.get();
  }
  // What is left, for the scan's own totals.
  double* rest() const { return lent_length_ > left_ ? lent_.get() : at_; }
  i64 rest_length() const { return std::max(lent_length_, left_); }
  i32* indices(std::size_t count) {
    if (indices_ == nullptr) indices_.reset(new i32[count]);
    return indices_.get();
  }

 private:
  double* at_;
  i64 left_;
  // Room of its own, left uninitialized (every user writes before it reads).
  std::vector<std::unique_ptr<double[]>> own_;
  std::unique_ptr<double[]> lent_;
  i64 lent_length_ = 0;
  std::unique_ptr<i32[]> indices_;
};

// The team of the pass over A's entries: one where the pass is worth one
// on its own (vector_team), or, on the team of the stage that just
// factorized, a thread per shared_stage_scan_threshold entries: each
// region wakes the stage's threads again once they have gone to sleep, and
// a grid's Laplacian of 448,800 entries (about a millisecond on one
// thread) was no faster on two threads or four.
int pass_team(i64 entries) {
  const int team = vector_team(entries);
  if (team > 1 || omp_in_parallel()) return team;
  return within_call(static_cast<int>(std::min<i64>(entries / shared_stage_scan_threshold, 1 << 20)));
}

// The largest entry of rows [b, e) of A into own (with an entry that holds
// it, its 0-based column, in own_at), as the first sweep of the
// equilibration takes them (a NaN passed over, an index outside 1..n
// skipped), and of each column into spread / spread_at (its row).  For the
// upper triangle of a symmetric matrix (Mirrored) each entry off the
// diagonal counts for the row of its column too: spread is then the rows'
// maxima of this thread (own for the first), and a row's own entries
// raise what earlier rows left there.
template <bool Mirrored, class T>
void largest_of_rows(const SparseRows<T>& A, i32 b, i32 e, double* own, i32* own_at, double* spread, i32* spread_at) {
  const auto n = static_cast<std::uint32_t>(A.n);
  const i32* col = A.col;
  const T* val = A.val;
  i64 next = static_cast<i64>(A.start[b]) - A.base;
  for (i32 i = b; i < e; ++i) {
    const i64 first = next;
    next = static_cast<i64>(A.start[i + 1]) - A.base;
    double m = 0.0;
    i32 w = -1;
    for (i64 p = first; p < next; ++p) {
      const i32 j = col[p] - 1;
      if (static_cast<std::uint32_t>(j) >= n) continue;
      const double v = magnitude(val[p]);
      if (m < v) m = v, w = j;
      if ((!Mirrored || j != i) && spread[j] < v) spread[j] = v, spread_at[j] = i;
    }
    if (!Mirrored || own[i] < m) own[i] = m, own_at[i] = w;
  }
}

// Where A's equilibration and the scan's units live.
struct Units {
  double* r = nullptr;  // A's row factors by the caller's row
  double* c = nullptr;  // its column factors (r for the symmetric kinds)
  double size_bound = 0.0;
  // Where positive, the one value of every row (column) factor: the walk
  // then needs none of them by position (a grid's Laplacian).
  double uniform_r = 0.0;
  double uniform_c = 0.0;
};

// The one value of v[0..n), or 0 where they differ: compared a block at a
// time, so that values that differ end the pass early.
double uniform_value(const double* v, i64 n) {
  if (n <= 0) return 0.0;
  const double first = v[0];
  constexpr i64 block = 256;
  for (i64 b = 0; b < n; b += block) {
    const i64 e = std::min(n, b + block);
    int other = 0;
    for (i64 i = b; i < e; ++i) other += v[i] != first;
    if (other != 0) return 0.0;
  }
  return first;
}

// The first sweep's largest entries with their witnesses, on `team`
// threads (each with its own maxima of the scattered side, merged in
// thread order): (team + 1) n values in `values` and as many indices in
// `at`, the rows' own first.
template <class T>
void witnessed_maxima(const SparseRows<T>& A, int team, double* values, i32* at, double*& rmax, i32*& rw,
                      double*& cmax, i32*& cw) {
  const i64 n = A.n;
  const bool mirrored = A.mirrored;
  // Per thread: the maxima of the scattered side and their witnesses.
  const auto maxima = [&](int t) { return values + (1 + static_cast<i64>(t)) * n; };
  const auto witnesses = [&](int t) { return at + (1 + static_cast<i64>(t)) * n; };
  rmax = values;
  rw = at;
  cmax = mirrored ? rmax : maxima(0);
  cw = mirrored ? rw : witnesses(0);
  const auto rows = [&](int t, i32 b, i32 e) {
    if (mirrored) {
      double* own = t == 0 ? rmax : maxima(t);
      i32* own_at = t == 0 ? rw : witnesses(t);
      largest_of_rows<true>(A, b, e, own, own_at, own, own_at);
    } else {
      largest_of_rows<false>(A, b, e, rmax, rw, maxima(t), witnesses(t));
    }
  };
  if (team <= 1) {
    std::fill(cmax, cmax + n, 0.0);
    rows(0, 0, A.n);
    return;
  }
#pragma omp parallel num_threads(team)
  {
    const int t = omp_get_thread_num(), threads = omp_get_num_threads();
    double* own = mirrored && t == 0 ? rmax : maxima(t);
    std::fill(own, own + n, 0.0);
    i32 b, e;
    static_share<i32>(A.n, t, threads, b, e);
    rows(t, b, e);
#pragma omp barrier
    // The scattered side's maxima, thread by thread in order, the first
    // thread's array taking them.
    i64 lo, hi;
    static_share<i64>(n, t, threads, lo, hi);
    double* to = cmax;
    i32* wto = cw;
    for (int s = 1; s < threads; ++s) {
      const double* from = maxima(s);
      const i32* wfrom = witnesses(s);
      for (i64 j = lo; j < hi; ++j)
        if (to[j] < from[j]) to[j] = from[j], wto[j] = wfrom[j];
    }
  }
}

// The largest entries of the first sweep, with their witnesses.
struct Maxima {
  const double* rmax;
  const double* cmax;  // rmax for mirrored storage
  const i32* rw;
  const i32* cw;
};

// What the first update of the equilibration shows: whether every largest
// entry is finite, whether every one was in the band already, whether the
// factors of the rows (of the columns) are all the first one's, and
// whether each row's and each column's witness reaches 1/2 once scaled,
// the product the second sweep would form for it.
struct FirstUpdate {
  bool finite = true, settled = true, same_r = true, same_c = true, witnessed = true;
  void merge(const FirstUpdate& o) {
    finite &= o.finite, settled &= o.settled, witnessed &= o.witnessed;
    same_r &= o.same_r, same_c &= o.same_c;
  }
};

// The factors of the first update into r and c (1 for a row or column in
// the band; c is r for mirrored storage), and what it shows, shared as the
// first pass was: the factors (the last of rows and of columns kept, as
// most rows of a matrix repeat their largest entry) and the flags, then,
// where every largest entry is finite and some was out of the band, the
// witnesses, which read the factors of other rows and columns.
FirstUpdate first_update(const Maxima& m, i64 n, bool sym, double r0, double c0, double* r, double* c, int team) {
  using namespace equilibration_detail;
  std::vector<FirstUpdate> part(static_cast<std::size_t>(std::max(team, 1)));
  const auto mine = [&]() -> FirstUpdate& { return part[team > 1 ? omp_get_thread_num() : 0]; };
  par_static_on<i64>(team, n, [&](i64 b, i64 e) {
    struct Power {
      double last = 1.0, factor = 1.0;
      double operator()(double x) {
        if (x != last) last = x, factor = inverse_root_power(x);
        return factor;
      }
    } row_power, col_power;
    for (i64 i = b; i < e; ++i) r[i] = row_power(m.rmax[i]);
    if (!sym)
      for (i64 i = b; i < e; ++i) c[i] = col_power(m.cmax[i]);
    // The flags as counts of the rows that fail them (comparisons a vector
    // unit takes two at a time); the largest entries are magnitudes, a NaN
    // passed over, so that a finite one is below infinity.
    int infinite = 0, unsettled = 0, other_r = 0, other_c = 0;
    for (i64 i = b; i < e; ++i) {
      infinite += (m.rmax[i] == infinity) | (m.cmax[i] == infinity);
      unsettled += (r[i] != 1.0) | (c[i] != 1.0);
      other_r += r[i] != r0;
      other_c += c[i] != c0;
    }
    mine() = FirstUpdate{infinite == 0, unsettled == 0, other_r == 0, other_c == 0, true};
  });
  FirstUpdate all;
  for (const FirstUpdate& f : part) all.merge(f);
  if (!all.finite || all.settled) return all;
  par_static_on<i64>(team, n, [&](i64 b, i64 e) {
    bool witnessed = true;
    for (i64 i = b; i < e; ++i) {
      // A witness exists where the largest entry is positive.
      if (m.rmax[i] > 0.0) witnessed &= m.rmax[i] * c[m.rw[i]] * r[i] >= 0.5;
      if (!sym && m.cmax[i] > 0.0) witnessed &= m.cmax[i] * r[m.cw[i]] * c[i] >= 0.5;
    }
    mine().witnessed = witnessed;
  });
  for (const FirstUpdate& f : part) all.witnessed &= f.witnessed;
  return all;
}

// A's equilibration into u.r and u.c (the symmetric form for mirrored
// storage) and the bound of its scales; `work` holds (T + 1) n values (at
// least 2 n) and `at` as many indices for a team of T (pass_team).
template <class T>
void equilibrate_for_scan(const SparseRows<T>& A, Units& u, double* work, i32* at, int team) {
  using namespace equilibration_detail;
  const i64 n = A.n;
  const bool sym = A.mirrored;
  double* r = u.r;
  double* c = u.c;
  double *rmax, *cmax;
  i32 *rw, *cw;
  witnessed_maxima(A, team, work, at, rmax, rw, cmax, cw);
  const double r0 = n > 0 ? inverse_root_power(rmax[0]) : 1.0;
  const double c0 = n > 0 ? inverse_root_power(cmax[0]) : 1.0;
  const FirstUpdate first = first_update(Maxima{rmax, cmax, rw, cw}, n, sym, r0, c0, r, c, team);
  u.uniform_r = first.same_r && n > 0 ? r0 : 0.0;
  u.uniform_c = first.same_c && n > 0 ? c0 : 0.0;
  u.size_bound = 4.0 * static_cast<double>(std::max<i64>(n, 1));
  // Where every row and column is witnessed in the band, the second sweep
  // would find the matrix settled.
  if (first.finite && (first.settled || first.witnessed)) return;
  // The sweeps themselves; their largest entries bound the scales.
  equilibrate_into(A, false, EquilibrationSpans{r, sym ? r : c, work, sym ? work : work + n});
  u.uniform_r = uniform_value(r, n);
  u.uniform_c = uniform_value(c, n);
  double top = 2.0;
  for (i64 i = 0; i < (sym ? n : 2 * n); ++i) top = std::max(top, work[i]);
  u.size_bound = std::isfinite(top) ? 2.0 * static_cast<double>(n) * top : std::numeric_limits<double>::infinity();
}

// The caller's matrix as the sums read it, the kind's values.
template <class Fn>
auto with_rows(const MatrixKind kind, i32 n, const StepArgs& args, Fn&& fn) {
  if (kind.is_complex()) {
    return fn(SparseRows<std::complex<double>>{n, args.ia, args.ja,
                                               reinterpret_cast<const std::complex<double>*>(args.a), 1,
                                               kind.upper_triangle()});
  }
  return fn(SparseRows<double>{n, args.ia, args.ja, args.a, 1, kind.upper_triangle()});
}

// The scales of the rows and columns of A_e (the sums of their entries),
// with A's factors u.r and u.c, for the candidates of q: the last sweep's
// sums as the equilibration forms them.
void settle_with_scales(PivotQuality& q, const MatrixKind kind, i32 n, const StepArgs& args, const Units& u,
                        Precision precision, ScanRoom& room) {
  const std::size_t un = static_cast<std::size_t>(n);
  const bool sym = kind.upper_triangle();
  double* w = room.borrow(4 * un);
  double *rmax = w, *cmax = w + un, *rsum = w + 2 * un, *csum = w + 3 * un;
  with_rows(kind, n, args, [&](const auto& A) {
    equilibration_detail::largest_entries(A, false, u.r, u.c, rmax, cmax, rsum, sym ? nullptr : csum);
    return 0;
  });
  for (std::size_t i = 0; i < un; ++i) {
    rsum[i] *= u.r[i];
    if (!sym) csum[i] *= u.c[i];
  }
  settle_small_pivots(q, rsum, sym ? rsum : csum, precision);
}

// The units of the scan (pivot_quality.hpp) from A's equilibration u: its
// factors by the caller's unknown, over the analysis' scale factors where
// it scaled the matrix it factored (symmetric: s by unknown; LU: the
// columns' s[0..n) and the rows' s[n..2n)).
EquilibratedUnits scan_units(const PreparedFactorization& p, const ControlBlock& ctl, const StepArgs& args,
                             const Units& u) {
  EquilibratedUnits out;
  const std::size_t n = static_cast<std::size_t>(p.symbolic.n);
  const MatrixKind kind = p.request.kind;
  out.row_scale = u.r;
  out.col_scale = u.c;
  out.size_bound = u.size_bound;
  out.rows = kind.unsymmetric() && comi(ctl, ci::matching_kind) >= 1 ? args.match_perm : nullptr;
  double ur = u.uniform_r, uc = u.uniform_c;
  if (p.request.scaled && p.request.scale != nullptr) {
    out.col_scaled_by = p.request.scale;
    out.row_scaled_by = p.symmetric ? p.request.scale : p.request.scale + n;
    const i64 count = static_cast<i64>(n);
    const double sr = ur > 0.0 ? uniform_value(out.row_scaled_by, count) : 0.0;
    const double sc = uc > 0.0 ? uniform_value(out.col_scaled_by, count) : 0.0;
    ur = sr > 0.0 ? ur / sr : 0.0;
    uc = sc > 0.0 ? uc / sc : 0.0;
  }
  if (ur > 0.0 && uc > 0.0) out.uniform_row = ur, out.uniform_col = uc;
  return out;
}

}  // namespace

// The walk of the factor needs the units of A_e: a Cholesky factor (which
// does not grow), and an LDL^T factor whose pivots are all 1x1 and of one
// sign, are scanned against the diagonal of the matrix they factored (the
// upper storage starts each row with its diagonal entry), in no units.
std::int64_t factor_scan_marks(const ControlBlock& ctl, const PreparedFactorization& p, const StepArgs& args) {
  const MatrixKind kind = p.request.kind;
  const i32 n = std::max(p.symbolic.n, 0);
  const std::size_t un = static_cast<std::size_t>(n);
  const Precision precision = p.request.precision;
  FactorRecord made = p.factor;
  PivotScan scan;
  scan.hermitian = kind.hermitian();
  // The update buffers of the factorization, spent once it ended.
  const i64 bytes = std::max<i64>(p.symbolic.temp_size, 0) * std::max(p.symbolic.threads, 1) *
                    (precision == Precision::single_precision ? 4 : (kind.is_complex() ? 16 : 8));
  ScanRoom room(p.work.temp, bytes);
  const bool readable = args.ia != nullptr && args.ja != nullptr && args.a != nullptr &&
                        p.symbolic.perm != nullptr && n == comi(ctl, ci::n);
  if (p.symmetric) {
    made.pivot_kind = p.pivot_kind;
    scan.form = p.pivot_kind == PivotKind::cholesky   ? PivotForm::cholesky
                : p.pivot_kind == PivotKind::diagonal ? PivotForm::ldlt_diagonal
                                                      : PivotForm::ldlt_bunch_kaufman;
    if (args.ia != nullptr && args.a != nullptr && n == comi(ctl, ci::n)) {
      const i64 v = kind.values_per_entry();
      const double* scale = p.request.scaled ? p.request.scale : nullptr;
      double* diagonal = room.take(un);
      for (std::size_t i = 0; i < un; ++i) {
        diagonal[i] = args.a[v * (static_cast<i64>(args.ia[i]) - 1)];
        if (scale != nullptr) diagonal[i] *= scale[i] * scale[i];
      }
      scan.diagonal = diagonal;
    }
  } else {
    scan.form = kind.factor_kind() == FactorKind::lu_partial ? PivotForm::lu_partial : PivotForm::lu_complete;
  }
  const auto quality = [&](auto run) {
    if (precision == Precision::single_precision) return run(typed<float>(made));
    if (kind.is_complex()) return run(typed<std::complex<double>>(made));
    return run(typed<double>(made));
  };
  PivotQuality q;
  const bool same_sign = p.symmetric && scan.form != PivotForm::cholesky &&
                         quality([&](const auto& f) { return same_sign_pivots(p.symbolic, f, scan, q); });
  if (!same_sign) {
    Units u;
    if (scan.form != PivotForm::cholesky) {
      if (!readable) return fact_use::made_grown;
      const bool sym = kind.upper_triangle();
      u.r = room.take(sym ? un : 2 * un);
      u.c = sym ? u.r : u.r + un;
      const i64 entries = static_cast<i64>(args.ia[n]) - 1;
      const int team = pass_team(entries);
      // At least the 4 n values the walk takes next (pivot_quality.hpp,
      // PivotScan::scratch), which it then finds in place.
      const std::size_t slices = static_cast<std::size_t>(std::max(team, 1) + 1);
      double* work = room.borrow(std::max<std::size_t>(slices, 4) * un);
      i32* at = room.indices(slices * un);
      with_rows(kind, n, args, [&](const auto& A) {
        equilibrate_for_scan(A, u, work, at, team);
        return 0;
      });
      scan.units = scan_units(p, ctl, args, u);
    }
    scan.scratch = room.rest();
    scan.scratch_length = room.rest_length();
    q = quality([&](const auto& f) { return pivot_quality(p.symbolic, f, scan); });
    if (!q.maybe_small.empty()) settle_with_scales(q, kind, n, args, u, precision, room);
  }
  std::int64_t marks = 0;
  if (has_rounding_level_pivot(q, precision, p.symbolic.n)) marks |= fact_use::made_rounding_pivot;
  if (scan.form != PivotForm::cholesky && grew_past_one_substitution(q.growth, precision, p.symbolic.n))
    marks |= fact_use::made_grown;
  if (scan.form != PivotForm::cholesky && !(q.growth <= fact_use::condition_growth)) marks |= fact_use::made_growth;
  return marks;
}

}  // namespace velquor
