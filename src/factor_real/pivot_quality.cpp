// One pass over a finished factor that compares every pivot with the sum of
// the terms of its elimination and with the scale of its row and column,
// and measures the factor's growth (pivot_quality.hpp).
//
// The terms a pivot receives from other supernodes come from the rows below
// their diagonal blocks; those of a supernode's own pivots from the columns
// of its diagonal block.  The supernodes are numbered children first, so on
// one thread a single walk over them in order does both: each diagonal
// block starts each position from the total its row (and column) has
// received from the supernodes before it, follows the block's
// interchanges, compares each pivot with what its position holds, takes
// the growth of the pivot's row (and column), and adds the terms of the
// pivot's column to the positions after it; then the rows below the block
// add the terms of their entries (and, for LU, those of their column of U)
// to the totals of their rows.  Each column of the factor is read once.
//
// On a team (where the factor is large enough for one, or the stage that
// just factorized ran on one and the factor has a few million values) the
// walk is split in two sweeps shared among the threads: the
// rows below every block first, each thread into totals of its own in the
// factorization's spent work area, added in thread order afterwards (the
// same sums at every call of that team); then the diagonal blocks.  The
// exact-order mode, which promises the same bits for every team, walks on
// the calling thread.
//
// Two factors need no walk.  A Cholesky factor: its terms are all positive
// and add up to the diagonal entry of the matrix it factored, so that each
// pivot l_kk^2 is compared with a_kk directly, and it does not grow.  An
// LDL^T factor whose pivots are all 1x1 and of one sign: the terms of each
// row, l_kj^2 d_j, all have that sign, so the sum of their magnitudes is
// |a_kk - d_k| and M_kk = |a_kk| (same_sign_pivots).
//
// The LU weights.  Any positive weights w_k split |l_ik| |u_kj| into
// |l_ik|^2 w_k and |u_kj|^2 / w_k with the same Cauchy-Schwarz bounds; the
// walk first takes w_k = |u^e_kk| (pivot_quality.hpp).  Where the pivots
// were chosen by raw magnitudes in other units, a pivot can be small
// against its row of U and large against its column of L in the units of
// the equilibrated matrix, and that split then overstates the growth by
// orders of magnitude (a grid whose rows and columns are scaled by 2^+-20).
// So a factor that this first walk finds grown, or with a pivot at rounding
// level, is walked again with the weights that balance each pivot's column
// of L against its row of U in those units, w_k = max_j |u^e_kj| /
// max_i |l^e_ik| (one more pass over the factor for the largest entries),
// and that verdict counts: both bound the same sums, the second tightly.
//
// The factor's values are read in their own precision; magnitudes are
// compared squared where a modulus would need a square root (LU, LL^T), so
// that a complex factor costs no hypot per entry.
#include "factor_real/pivot_quality.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <type_traits>
#include <vector>

#include <omp.h>

#include "common/accuracy_bounds.hpp"
#include "common/scalar_traits.hpp"
#include "common/vector_helpers.hpp"

namespace velquor {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// |v|^2 in double precision.
template <class T>
inline double abs2(const T& v) {
  if constexpr (is_complex_v<T>) {
    return std::norm(std::complex<double>(v));
  } else {
    const double d = static_cast<double>(v);
    return d * d;
  }
}

// The modulus of a pivot of D: the real part for a Hermitian factor.
template <class T>
inline double d_modulus(const T& v, bool hermitian) {
  if (hermitian) return std::fabs(static_cast<double>(real_part(v)));
  return magnitude(v);
}

// acc[t] += |a[t]|^2 ga (+ |b[t]|^2 gb + ...): the terms of up to four
// columns at once, so that the sums are read and written once per four
// columns.
template <class T>
inline void add_squares(double* acc, i32 m, const T* a, double ga) {
  for (i32 t = 0; t < m; ++t) acc[t] += abs2(a[t]) * ga;
}
template <class T>
inline void add_squares(double* acc, i32 m, const T* a, const T* b, double ga, double gb) {
  for (i32 t = 0; t < m; ++t) acc[t] += abs2(a[t]) * ga + abs2(b[t]) * gb;
}
template <class T>
inline void add_squares(double* acc, i32 m, const T* a, const T* b, const T* c, const T* d, double ga, double gb,
                        double gc, double gd) {
  for (i32 t = 0; t < m; ++t) acc[t] += (abs2(a[t]) * ga + abs2(b[t]) * gb) + (abs2(c[t]) * gc + abs2(d[t]) * gd);
}

// acc[t] += the terms of the columns col(j) of the pivots j = 0..w-1 that
// count alone (single(j)), each weighted by g[j]: four at a time where
// four such columns follow each other, else two or one.
template <class T, class Column, class Single>
inline void add_columns(double* acc, i32 m, i32 w, const Column& col, const double* g, const Single& single) {
  i32 j = 0;
  while (j < w) {
    if (!single(j)) {
      ++j;
    } else if (j + 3 < w && single(j + 1) && single(j + 2) && single(j + 3)) {
      add_squares(acc, m, col(j), col(j + 1), col(j + 2), col(j + 3), g[j], g[j + 1], g[j + 2], g[j + 3]);
      j += 4;
    } else if (j + 1 < w && single(j + 1)) {
      add_squares(acc, m, col(j), col(j + 1), g[j], g[j + 1]);
      j += 2;
    } else {
      add_squares(acc, m, col(j), g[j]);
      j += 1;
    }
  }
}

// The largest of |x[t]| s[t] over t < m.
template <class T>
inline double largest_scaled(const T* x, const double* s, i32 m) {
  double g = 0.0;
  for (i32 t = 0; t < m; ++t) g = std::max(g, magnitude(x[t]) * s[t]);
  return g;
}

// What the pivots of a block (or of a thread's blocks) show; the growth of
// the rows and of the columns (LU) apart.
struct Findings {
  double smallest = infinity;
  double rows = 0.0;  // a NaN stays
  double cols = 0.0;
  bool zero = false;
  bool small = false;

  // Compares a pivot with the sum of its terms.
  void ratio(double pivot, double reference) {
    if (pivot == 0.0 || !std::isfinite(pivot)) {
      zero = true;
      return;
    }
    if (reference > 0.0) smallest = std::min(smallest, pivot / reference);
  }
  static void grow(double& to, double g) {
    if (std::isnan(g) || g > to) to = g;
  }
  void row(double g) { grow(rows, g); }
  void col(double g) { grow(cols, g); }
  void merge(const Findings& o) {
    smallest = std::min(smallest, o.smallest);
    row(o.rows);
    col(o.cols);
    zero = zero || o.zero;
    small = small || o.small;
  }
  // The growth: the largest M_kk, or for LU sqrt(max R_i . max C_j), which
  // bounds every sqrt(R_i C_j).
  double growth(bool lu) const { return lu ? std::sqrt(rows) * std::sqrt(cols) : rows; }
};

template <class T>
class PivotSweep {
 public:
  PivotSweep(const SymbolicFactor& sf, const NumericFactor<T>& f, const PivotScan& scan)
      : sf_(sf), f_(f), form_(scan.form), hermitian_(scan.hermitian),
        lu_(scan.form == PivotForm::lu_partial || scan.form == PivotForm::lu_complete),
        last_factored_(sf.n - std::max(sf.schur, 0)),
        units_(sf.perm != nullptr ? scan.units : EquilibratedUnits{}), scratch_(scan.scratch),
        scratch_length_(scan.scratch != nullptr ? scan.scratch_length : 0) {}

  // A Cholesky factor: l_kk^2 against the diagonal entry a_kk of the matrix
  // it factored (the sum of all the terms of row k), `diagonal` by the
  // caller's unknown.
  PivotQuality cholesky(const double* diagonal) const {
    PivotQuality q;
    if (f_.lnz == nullptr || sf_.xsuper == nullptr || sf_.xlnz == nullptr || sf_.perm == nullptr) return q;
    double smallest = q.smallest_ratio;
    bool zero = false;
    for (i32 J = 1; J <= sf_.nsuper; ++J) {
      const i32 w = width(J);
      if (w <= 0) break;
      const T* L = block(J);
      const i64 ld = rows(J);
      for (i32 k = 0; k < w; ++k) {
        const double p = abs2(L[k + k * ld]);
        const double a = std::fabs(diagonal[sf_.perm[first(J) + k - 1] - 1]);
        if (p == 0.0 || !std::isfinite(p)) {
          zero = true;
        } else if (a > 0.0) {
          smallest = std::min(smallest, p / a);
        }
      }
    }
    q.smallest_ratio = smallest;
    q.zero_pivot = zero;
    return q;
  }

  // An LDL^T factor (real or Hermitian) whose pivots are all 1x1 and of
  // one sign: each pivot d_k against |a_kk - d_k|, the sum of the
  // magnitudes of its terms, `diagonal` the real diagonal of the matrix it
  // factored by the caller's unknown.  M_kk is then |a_kk|, at most the
  // largest entry of the equilibrated matrix (2), and a pivot small against
  // its row and column is one at rounding level (pivot_quality.hpp, the
  // Cholesky factor).  False, with q untouched, for any other factor.
  bool same_sign(const double* diagonal, PivotQuality& q) const {
    if (lu_ || form_ == PivotForm::cholesky || (is_complex_v<T> && !hermitian_)) return false;
    if (f_.lnz == nullptr || sf_.xsuper == nullptr || sf_.xlnz == nullptr || sf_.perm == nullptr) return false;
    if (form_ == PivotForm::ldlt_bunch_kaufman && f_.pivot == nullptr) return false;
    const i32 count = factored_supernodes();
    // Each pivot costs about one miss of the cache: shared where the
    // stage has a team and the supernodes are many (each read once, so
    // that small ones share as well as large).
    const int team = scan_team(i64{count} * same_sign_values_per_supernode, stage_team_piece);
    std::vector<SignRun> part(static_cast<std::size_t>(std::max(team, 1)));
    par_static_on<i32>(team, count, [&](i32 b, i32 e) {
      part[static_cast<std::size_t>(team > 1 ? omp_get_thread_num() : 0)] = same_sign_run(diagonal, b + 1, e + 1);
    });
    SignRun all;
    for (const SignRun& r : part) all.merge(r);
    if (!all.ok || all.sign == 0) return false;
    q.smallest_ratio = all.smallest;
    q.zero_pivot = false;
    q.small_pivot = false;
    q.growth = 2.0;
    return true;
  }

  PivotQuality run() {
    PivotQuality q;
    if (f_.lnz == nullptr || sf_.xsuper == nullptr || sf_.xlnz == nullptr || sf_.xlindx == nullptr ||
        sf_.nsuper <= 0)
      return q;
    if (lu_ && (f_.unz == nullptr || sf_.xunz == nullptr)) return q;
    if (form_ == PivotForm::ldlt_bunch_kaufman && f_.pivot == nullptr) return q;
    count_ = factored_supernodes();
    if (count_ == 0) return q;
    Findings all = walk(nullptr);
    double growth = all.growth(lu_);
    if (lu_ && !all.zero && suspicious(all.smallest, growth)) {
      // The balanced weights: their ratios and growth bound the same sums
      // more tightly.
      const std::vector<double> weights = balanced_weights();
      const Findings tight = walk(weights.data());
      all.smallest = tight.smallest;
      growth = std::min(growth, tight.growth(true));
    }
    q.smallest_ratio = all.smallest;
    q.zero_pivot = all.zero;
    q.small_pivot = all.small;
    q.growth = growth;
    return q;
  }

 private:
  static constexpr bool single = std::is_same_v<real_t<T>, float>;
  static constexpr double unit = single ? 0x1p-24 : 0x1p-53;

  // The values per thread of a walk shared on the team of the stage (a
  // region costs tens of microseconds there, a quarter of a million values
  // a few hundred), and the values its supernodes must hold on average.
  static constexpr i64 stage_team_values = i64{1} << 18;
  static constexpr double stage_team_piece = 128.0;
  // What each supernode costs the same-sign pass, as values of a pass over
  // stored values (about one miss of the cache for its diagonal): on the
  // team of the stage, one thread per 4,096 supernodes.
  static constexpr i64 same_sign_values_per_supernode = 64;

  // What the pivots of a run of supernodes show for same_sign: all 1x1,
  // nonzero and finite, of one sign (0: none seen), and the smallest
  // |d_k| / |a_kk - d_k|.
  struct SignRun {
    bool ok = true;
    int sign = 0;
    double smallest = infinity;
    void merge(const SignRun& o) {
      ok = ok && o.ok && !(sign != 0 && o.sign != 0 && sign != o.sign);
      if (sign == 0) sign = o.sign;
      smallest = std::min(smallest, o.smallest);
    }
  };

  SignRun same_sign_run(const double* diagonal, i32 from, i32 to) const {
    SignRun run;
    std::vector<i32> p;
    // d_k against the terms of the unknown that ends at position k.
    const auto take = [&](double d, i32 unknown) {
      if (d == 0.0 || !std::isfinite(d)) return false;
      const int s = d > 0.0 ? 1 : -1;
      if (run.sign == 0) run.sign = s;
      if (s != run.sign) return false;
      const double terms = std::fabs(diagonal[unknown - 1] - d);
      if (terms > 0.0) run.smallest = std::min(run.smallest, std::fabs(d) / terms);
      return true;
    };
    for (i32 J = from; J < to && run.ok; ++J) {
      const i32 w = width(J);
      const T* L = block(J);
      const i32* piv = row_pivots(J);
      const i32* perm = sf_.perm + (first(J) - 1);
      if (w == 1) {
        if ((piv != nullptr && piv[0] < 1) || !take(static_cast<double>(real_part(L[0])), perm[0])) run.ok = false;
        continue;
      }
      const i64 ld = rows(J);
      if (p.size() < static_cast<std::size_t>(w)) p.resize(static_cast<std::size_t>(w));
      // Interchanges of 1x1 pivots, interleaved or applied to the whole
      // block, end in the same positions.
      if (piv != nullptr)
        for (i32 k = 0; k < w; ++k)
          if (piv[k] < 1) run.ok = false;
      if (!run.ok) break;
      final_positions(piv, w, p.data());
      for (i32 k = 0; k < w && run.ok; ++k)
        if (!take(static_cast<double>(real_part(L[k + k * ld])), perm[p[k]])) run.ok = false;
    }
    return run;
  }

  // The threads a pass over `values` stored values shares among: a team
  // where the pass is worth one on its own (vector_team), or, inside a
  // stage that runs on a team already (the factorization that just ended
  // on it, whose threads wait in the runtime), one thread per
  // stage_team_values values where its pieces are large enough, at least
  // `piece` values on average (the walk of a team reads each supernode
  // twice, and a factor of small supernodes, a 2D grid's, gains nothing
  // from two threads).
  static int scan_team(i64 values, double piece) {
    const int team = vector_team(values);
    if (team > 1 || omp_in_parallel() || piece < stage_team_piece) return team;
    return within_call(static_cast<int>(std::min<i64>(values / stage_team_values, 1 << 20)));
  }

  // Work of one thread: the sums of a diagonal block's positions, the
  // weights of its pivots (LU), its final positions, the scale factors of
  // its rows and columns and the sums (or scale factors) of the rows below
  // it.
  struct Scratch {
    std::vector<double> m, wr, wc, rs, cs, ub, row, col;
    std::vector<i32> p, c;

    void fit_block(i32 w) {
      if (m.size() < static_cast<std::size_t>(w)) {
        const std::size_t u = static_cast<std::size_t>(w);
        for (std::vector<double>* v : {&m, &wr, &wc, &rs, &cs, &ub}) v->resize(u);
        p.resize(u);
        c.resize(u);
      }
    }
    void fit_below(i32 m_rows, bool both) {
      if (row.size() < static_cast<std::size_t>(m_rows)) row.resize(static_cast<std::size_t>(m_rows));
      if (both && col.size() < static_cast<std::size_t>(m_rows)) col.resize(static_cast<std::size_t>(m_rows));
    }
  };

  i32 first(i32 J) const { return sf_.xsuper[J - 1]; }
  i32 width(i32 J) const { return std::min(sf_.xsuper[J] - 1, last_factored_) - first(J) + 1; }
  i32 rows(i32 J) const { return static_cast<i32>(sf_.xlnz[first(J)] - sf_.xlnz[first(J) - 1]); }
  const T* block(i32 J) const { return f_.lnz + (sf_.xlnz[first(J) - 1] - 1); }
  const T* ublock(i32 J) const { return f_.unz + (sf_.xunz[first(J) - 1] - 1); }
  bool two_by_two(const i32* piv, i32 k, i32 w) const {
    return form_ == PivotForm::ldlt_bunch_kaufman && piv[k] < 0 && k + 1 < w;
  }
  const i32* row_pivots(i32 J) const { return f_.pivot != nullptr ? f_.pivot + (first(J) - 1) : nullptr; }
  const i32* col_pivots(i32 J) const {
    return f_.pivot_col != nullptr ? f_.pivot_col + (first(J) - 1) : nullptr;
  }
  // The units of the row and the column the factorization has at position
  // pos (before the interchanges within its supernode).
  struct PositionUnits {
    double row_scale = 1.0;
    double col_scale = 1.0;
    double row_size = 1.0;
    double col_size = 1.0;
  };
  PositionUnits units(i64 pos) const {
    if (units_.row_scale == nullptr) return PositionUnits{};
    const i64 c = sf_.perm[pos] - 1;
    const i64 r = units_.rows != nullptr ? units_.rows[c] - 1 : c;
    return PositionUnits{units_.row_scale[r], units_.col_scale[c], units_.row_size[r], units_.col_size[c]};
  }
  // The supernodes with factored columns (those of a Schur block come last).
  i32 factored_supernodes() const {
    i32 count = 0;
    while (count < sf_.nsuper && width(count + 1) > 0) ++count;
    return count;
  }
  i64 entries() const { return sf_.xlnz[first(count_) + width(count_) - 1] - 1; }
  // The values a walk reads: the entries of L (and of U's rows beside them).
  i64 values() const { return (lu_ ? 2 : 1) * entries(); }
  // The values of the average supernode.
  double piece() const { return static_cast<double>(values()) / std::max(count_, 1); }

  // A pivot ratio at rounding level, or growth past what one substitution
  // bears.
  bool suspicious(double smallest, double growth) const {
    const Precision precision = single ? Precision::single_precision : Precision::double_precision;
    return smallest < std::sqrt(2.0 * unit) || grew_past_one_substitution(growth, precision, sf_.n);
  }

  // The totals of the terms each row (and, for LU, column) receives from
  // the supernodes below whose diagonal blocks it lies: n values (two times
  // n for LU) at the start of `room` where its `length` holds them (room
  // and length then move past them), else in a vector of their own.
  void place_totals(double*& room, i64& length) {
    const std::size_t n = static_cast<std::size_t>(sf_.n);
    const i64 totals = (lu_ ? 2 : 1) * static_cast<i64>(n);
    if (room != nullptr && totals <= length) {
      row_terms_ = room;
      room += totals;
      length -= totals;
    } else {
      own_terms_.resize(static_cast<std::size_t>(totals));
      row_terms_ = own_terms_.data();
    }
    column_terms_ = lu_ ? row_terms_ + n : nullptr;
    std::fill(row_terms_, row_terms_ + totals, 0.0);
  }

  // The parts of a supernode a sweep reads: the rows below its diagonal
  // block (and for LU U's rows beside them), its diagonal block, or all
  // its columns.
  enum class Part { below, block, whole };

  // The values J's part costs to read, with what each supernode costs
  // beside its values (its positions, weights and scales) as 64 more.
  i64 work(i32 J, Part part) const {
    const i64 w = width(J), r = rows(J), m = r - sf_.width(J), sides = lu_ ? 2 : 1;
    switch (part) {
      case Part::below:
        return sides * w * m + w + 64;
      case Part::block:
        return w * w + w + 64;
      case Part::whole:
        break;
    }
    return sides * w * r + w + 64;
  }

  // body(J, scratch, findings) for every factored supernode, the
  // supernodes shared among the threads in runs of about equal work for
  // the part the sweep reads; the findings of the threads merged into
  // `all`.  The runs depend on the factor's structure alone.
  template <class Body>
  void for_supernodes(int team, Part part, Findings& all, Body&& body) const {
    if (team <= 1) {
      Scratch s;
      for (i32 J = 1; J <= count_; ++J) body(J, s, all);
      return;
    }
    std::vector<i64> start(static_cast<std::size_t>(count_) + 1, 0);
    for (i32 J = 1; J <= count_; ++J) start[J] = start[J - 1] + work(J, part);
    const i64 total = start[count_];
#pragma omp parallel num_threads(team)
    {
      const i64 t = omp_get_thread_num(), threads = omp_get_num_threads();
      const i64 lo = total / threads * t + total % threads * t / threads;
      const i64 hi = t + 1 == threads ? total : total / threads * (t + 1) + total % threads * (t + 1) / threads;
      Scratch s;
      Findings mine;
      // The supernodes whose work starts in [lo, hi).
      i32 J = static_cast<i32>(std::lower_bound(start.begin(), start.begin() + count_, lo) - start.begin()) + 1;
      for (; J <= count_ && start[J - 1] < hi; ++J) body(J, s, mine);
#pragma omp critical(velquor_pivot_sweep)
      all.merge(mine);
    }
  }

  // One walk over the factor (LU: with the weights of the pivots in the
  // units of the equilibrated matrix by position, or null for |u^e_kk|).
  Findings walk(const double* weights) {
    Findings all;
    weights_ = weights;
    if (shared_walk(all)) return all;
    double* room = scratch_;
    i64 length = scratch_length_;
    place_totals(room, length);
    Scratch s;
    for (i32 J = 1; J <= count_; ++J) {
      if (width(J) == 1) {
        single_column(J, all);
        continue;
      }
      diagonal_block(J, s, all);
      below(J, s, row_terms_, column_terms_);
    }
    return all;
  }

  // The two sweeps of a team (the rows below every block, then the
  // blocks), where the work is worth a team, the exact-order mode does not
  // ask for the calling thread, and the threads' totals fit the spent work
  // area or a quarter of the factor's values; false otherwise.
  bool shared_walk(Findings& all) {
    if (sf_.tables.exact_order) return false;
    int team = scan_team(values(), piece());
    if (team <= 1) return false;
    const i64 n = sf_.n;
    const i64 per_thread = (lu_ ? 2 : 1) * n;
    double* room = scratch_;
    i64 length = scratch_length_;
    place_totals(room, length);
    // The team's totals in the spent work area, else in room of their own
    // that stays small beside the factor (a quarter of its values): as
    // many threads as either holds.
    const i64 held = std::max(room != nullptr ? length : 0, values() / 4) / per_thread;
    team = static_cast<int>(std::min<i64>(team, held));
    if (team <= 1) return false;
    const i64 team_totals = team * per_thread;
    if (room == nullptr || team_totals > length) {
      team_terms_.resize(static_cast<std::size_t>(team_totals));
      room = team_terms_.data();
    }
    par_static_on<i64>(team, team_totals, [room](i64 lo, i64 hi) { std::fill(room + lo, room + hi, 0.0); });
    Findings none;
    for_supernodes(team, Part::below, none, [&](i32 J, Scratch& s, Findings&) {
      double* own = room + omp_get_thread_num() * per_thread;
      if (lu_) lu_weights(J, s);
      below(J, s, own, lu_ ? own + n : nullptr);
    });
    par_static_on<i64>(team, n, [&](i64 lo, i64 hi) {
      for (int t = 0; t < team; ++t) {
        const double* own = room + t * per_thread;
        for (i64 i = lo; i < hi; ++i) row_terms_[i] += own[i];
        if (lu_)
          for (i64 i = lo; i < hi; ++i) column_terms_[i] += own[n + i];
      }
    });
    for_supernodes(team, Part::block, all, [&](i32 J, Scratch& s, Findings& mine) { diagonal_block(J, s, mine); });
    return true;
  }

  // Where the interchanges of a record applied to the whole block put each
  // position: p[k] = the block-local index (0-based) that ends at k.
  static void final_positions(const i32* piv, i32 w, i32* p) {
    for (i32 k = 0; k < w; ++k) p[k] = k;
    if (piv == nullptr) return;
    for (i32 k = 0; k < w; ++k) {
      const i32 e = piv[k] - 1;
      if (e >= 0 && e < w && e != k) std::swap(p[k], p[e]);
    }
  }

  // Where the rows and (LU) columns of J's pivots started: s.p and s.c; and
  // for LU the scale factors of the row and the column each pivot has.
  void block_positions(i32 J, i32 w, Scratch& s) const {
    s.fit_block(w);
    final_positions(form_ == PivotForm::cholesky ? nullptr : row_pivots(J), w, s.p.data());
    if (form_ == PivotForm::lu_complete) {
      final_positions(col_pivots(J), w, s.c.data());
    } else {
      for (i32 k = 0; k < w; ++k) s.c[k] = k;
    }
    if (lu_) {
      const i64 f = first(J) - 1;
      for (i32 k = 0; k < w; ++k) {
        s.rs[k] = units(f + s.p[k]).row_scale;
        s.cs[k] = units(f + s.c[k]).col_scale;
      }
    }
  }

  // The equilibrated weight of pivot k of J: the balanced weight where the
  // walk has them, else |u^e_kk|.
  double lu_weight(i64 f, i32 k, double ukk, const Scratch& s) const {
    return weights_ != nullptr ? weights_[f + k] : ukk * s.rs[k] * s.cs[k];
  }

  // The weights of J's pivots for the LU sums (pivot_quality.hpp): with
  // w^e_k the weight in the units of the equilibrated matrix and r_k the
  // scale of the pivot's row, its row terms weigh w^e_k / r_k^2, its column
  // terms r_k^2 / w^e_k.
  void lu_weights(i32 J, Scratch& s) const {
    const i32 w = width(J);
    const i64 f = first(J) - 1;
    const T* L = block(J);
    const i64 ld = rows(J);
    block_positions(J, w, s);
    for (i32 k = 0; k < w; ++k) {
      const double we = lu_weight(f, k, magnitude(L[k + k * ld]), s);
      const double r2 = s.rs[k] * s.rs[k];
      s.wr[k] = we / r2;
      s.wc[k] = r2 / we;
    }
  }

  // Adds the terms the columns of J give each row below its diagonal block
  // (and, for LU, each column to the right of it) to the totals by row;
  // for LU the weights of J's pivots are in s.
  void below(i32 J, Scratch& s, double* row_total, double* column_total) const {
    const i32 w = width(J);
    const i32 r = rows(J);
    const i32 top = sf_.width(J);
    const i32 m = r - top;
    if (m <= 0) return;
    const T* L = block(J);
    const i64 ld = r;
    const i32* at = sf_.lindx + (sf_.xlindx[J - 1] - 1) + top;
    const auto column = [&](i32 j) { return L + top + static_cast<i64>(j) * ld; };
    if (lu_) {
      const T* U = ublock(J);
      const auto ucolumn = [&](i32 j) { return U + static_cast<i64>(j) * m; };
      if (w == 1) {
        const T* l = column(0);
        const double gr = s.wr[0], gc = s.wc[0];
        for (i32 t = 0; t < m; ++t) {
          row_total[at[t] - 1] += abs2(l[t]) * gr;
          column_total[at[t] - 1] += abs2(U[t]) * gc;
        }
        return;
      }
      s.fit_below(m, true);
      double* row = s.row.data();
      double* col = s.col.data();
      std::fill(row, row + m, 0.0);
      std::fill(col, col + m, 0.0);
      const auto every = [](i32) { return true; };
      add_columns<T>(row, m, w, column, s.wr.data(), every);
      add_columns<T>(col, m, w, ucolumn, s.wc.data(), every);
      for (i32 t = 0; t < m; ++t) row_total[at[t] - 1] += row[t];
      for (i32 t = 0; t < m; ++t) column_total[at[t] - 1] += col[t];
      return;
    }
    const i32* piv = form_ == PivotForm::ldlt_bunch_kaufman ? row_pivots(J) : nullptr;
    const auto diag = [&](i32 j) { return L[j + static_cast<i64>(j) * ld]; };
    const auto weight = [&](i32 j) {
      return form_ == PivotForm::cholesky ? 1.0 : d_modulus(diag(j), hermitian_);
    };
    if (w == 1) {
      const T* l = column(0);
      const double g = weight(0);
      for (i32 t = 0; t < m; ++t) row_total[at[t] - 1] += abs2(l[t]) * g;
      return;
    }
    s.fit_block(w);
    s.fit_below(m, false);
    double* row = s.row.data();
    std::fill(row, row + m, 0.0);
    // The 1x1 pivots four columns at a time; each 2x2 block of D with its
    // off-diagonal entry.
    double* g = s.wr.data();
    i32* kind = s.c.data();  // 1: a 1x1 pivot, 2: the first column of a 2x2 block, 0: its second
    bool pairs = false;
    for (i32 j = 0; j < w; ++j) {
      g[j] = weight(j);
      if (piv != nullptr && two_by_two(piv, j, w)) {
        pairs = true;
        kind[j] = 2;
        kind[j + 1] = 0;
        ++j;
      } else {
        kind[j] = 1;
      }
    }
    if (!pairs) {
      add_columns<T>(row, m, w, column, g, [](i32) { return true; });
    } else {
      add_columns<T>(row, m, w, column, g, [kind](i32 j) { return kind[j] == 1; });
      for (i32 j = 0; j + 1 < w; ++j) {
        if (kind[j] != 2) continue;
        const double a = d_modulus(diag(j), hermitian_);
        const double b = magnitude(L[j + 1 + static_cast<i64>(j) * ld]);
        const double c = d_modulus(diag(j + 1), hermitian_);
        const T* l = column(j);
        const T* l2 = column(j + 1);
        for (i32 t = 0; t < m; ++t) {
          const double x = magnitude(l[t]), y = magnitude(l2[t]);
          row[t] += x * x * a + y * y * c + 2.0 * x * b * y;
        }
      }
    }
    for (i32 t = 0; t < m; ++t) row_total[at[t] - 1] += row[t];
  }

  // A supernode of one column, most of those of a 2D grid: its pivot and
  // the rows below it at once (diagonal_block and below without the
  // bookkeeping of interchanges and blocks).
  void single_column(i32 J, Findings& out) {
    const i64 f = first(J) - 1;
    const T* L = block(J);
    const i32 top = sf_.width(J);
    const i32 m = rows(J) - top;
    const i32* at = sf_.lindx + (sf_.xlindx[J - 1] - 1) + top;
    const T* l = L + top;
    const PositionUnits u = units(f);
    if (lu_) {
      const double mr = row_terms_[f], mc = column_terms_[f];
      const double ukk = magnitude(L[0]);
      const double r = u.row_scale, c = u.col_scale;
      out.ratio(ukk, std::sqrt(mr) * std::sqrt(mc));
      const double e = ukk * r * c;
      if (e < unit * std::max(u.row_size, u.col_size)) out.small = true;
      const double we = weights_ != nullptr ? weights_[f] : e;
      out.row(r * r * mr + we);
      out.col(c * c * mc + e * (e / we));
      const double gr = we / (r * r), gc = (r * r) / we;
      const T* U = ublock(J);
      for (i32 t = 0; t < m; ++t) {
        row_terms_[at[t] - 1] += abs2(l[t]) * gr;
        column_terms_[at[t] - 1] += abs2(U[t]) * gc;
      }
      return;
    }
    const bool cholesky = form_ == PivotForm::cholesky;
    const double mr = row_terms_[f];
    const double d = cholesky ? abs2(L[0]) : d_modulus(L[0], hermitian_);
    out.ratio(d, mr);
    const double s2 = u.row_scale * u.row_scale;
    if (!cholesky && d * s2 < unit * u.row_size) out.small = true;
    out.row(s2 * (mr + d));
    const double g = cholesky ? 1.0 : d;
    for (i32 t = 0; t < m; ++t) row_terms_[at[t] - 1] += abs2(l[t]) * g;
  }

  // Compares each pivot of J's diagonal block with the sum of the terms of
  // its elimination and with the scale of its row and column, and takes
  // the growth of its row and column.
  void diagonal_block(i32 J, Scratch& s, Findings& out) const {
    if (lu_) return lu_block(J, s, out);
    if (form_ == PivotForm::ldlt_bunch_kaufman) return bunch_kaufman_block(J, s, out);
    symmetric_block(J, s, out);
  }

  // LU: row terms |l_kj|^2 w_j, column terms |u_jk|^2 / w_j (raw units):
  // their geometric mean bounds sum_j |l_kj| |u_jk| (Cauchy-Schwarz); with
  // the pivot's own term they are the row sum R_k and the column sum C_k of
  // the bound of |L||U|, in units of r_k^2 and c_k^2.  The column terms of
  // pivot k from the block are those of the column above it, read down the
  // column; the row terms go from each column to the rows below it.  Leaves
  // the weights of the pivots in s for the rows below the block.
  void lu_block(i32 J, Scratch& s, Findings& out) const {
    const i32 w = width(J);
    const i64 f = first(J) - 1;
    const T* L = block(J);
    const i64 ld = rows(J);
    block_positions(J, w, s);
    const i32* p = s.p.data();
    const i32* c = s.c.data();
    double* m = s.m.data();
    double* wr = s.wr.data();
    double* wc = s.wc.data();
    for (i32 k = 0; k < w; ++k) m[k] = row_terms_[f + p[k]];
    for (i32 k = 0; k < w; ++k) {
      const T* col = L + static_cast<i64>(k) * ld;
      double mc = column_terms_[f + c[k]];
      for (i32 j = 0; j < k; ++j) mc += abs2(col[j]) * wc[j];
      const double ukk = magnitude(col[k]);
      const double r = s.rs[k], cs = s.cs[k];
      out.ratio(ukk, std::sqrt(m[k]) * std::sqrt(mc));
      // |u^e_kk|, the pivot in the units of the equilibrated matrix.
      const double e = ukk * r * cs;
      if (e < unit * std::max(units(f + p[k]).row_size, units(f + c[k]).col_size)) out.small = true;
      const double we = lu_weight(f, k, ukk, s);
      out.row(r * r * m[k] + we);
      out.col(cs * cs * mc + e * (e / we));
      wr[k] = we / (r * r);
      wc[k] = (r * r) / we;
      const double g = wr[k];
      for (i32 i = k + 1; i < w; ++i) m[i] += abs2(col[i]) * g;
    }
  }

  // LL^T and LDL^T with 1x1 pivots: the interchanges of the block applied
  // to the whole block; M_kk = the terms of row k and its own pivot, in
  // units of r_k^2.
  void symmetric_block(i32 J, Scratch& s, Findings& out) const {
    const i32 w = width(J);
    const i64 f = first(J) - 1;
    const T* L = block(J);
    const i64 ld = rows(J);
    const bool cholesky = form_ == PivotForm::cholesky;
    block_positions(J, w, s);
    const i32* p = s.p.data();
    double* m = s.m.data();
    for (i32 k = 0; k < w; ++k) m[k] = row_terms_[f + p[k]];
    for (i32 k = 0; k < w; ++k) {
      const T* col = L + static_cast<i64>(k) * ld;
      const double d = cholesky ? abs2(col[k]) : d_modulus(col[k], hermitian_);
      out.ratio(d, m[k]);
      const PositionUnits u = units(f + p[k]);
      const double s2 = u.row_scale * u.row_scale;
      if (!cholesky && d * s2 < unit * u.row_size) out.small = true;
      out.row(s2 * (m[k] + d));
      const double g = cholesky ? 1.0 : d;
      for (i32 i = k + 1; i < w; ++i) m[i] += abs2(col[i]) * g;
    }
  }

  // Bunch-Kaufman: the interchange of each step moves the rows after it
  // before that step's column of L is formed; the rows' positions move
  // with them.
  void bunch_kaufman_block(i32 J, Scratch& s, Findings& out) const {
    const i32 w = width(J);
    const i64 f = first(J) - 1;
    const T* L = block(J);
    const i64 ld = rows(J);
    const auto at = [&](i32 i, i32 j) { return L[i + static_cast<i64>(j) * ld]; };
    const i32* piv = row_pivots(J);
    s.fit_block(w);
    double* m = s.m.data();
    i32* at_first = s.p.data();  // the position each row started at
    for (i32 k = 0; k < w; ++k) m[k] = row_terms_[f + k], at_first[k] = k;
    const auto interchange = [&](i32 a, i32 b) {
      std::swap(m[a], m[b]);
      std::swap(at_first[a], at_first[b]);
    };
    i32 k = 0;
    while (k < w) {
      const i32 e = piv[k];
      if (!two_by_two(piv, k, w)) {
        if (e >= 1 && e <= w && e - 1 != k) interchange(k, e - 1);
        const double d = d_modulus(at(k, k), hermitian_);
        out.ratio(d, m[k]);
        const PositionUnits u = units(f + at_first[k]);
        const double s2 = u.row_scale * u.row_scale;
        if (d * s2 < unit * u.row_size) out.small = true;
        out.row(s2 * (m[k] + d));
        for (i32 i = k + 1; i < w; ++i) m[i] += abs2(at(i, k)) * d;
        k += 1;
        continue;
      }
      if (-e >= 1 && -e <= w && -e - 1 != k + 1) interchange(k + 1, -e - 1);
      const T a = at(k, k), b = at(k + 1, k), c = at(k + 1, k + 1);
      const double ma = d_modulus(a, hermitian_), mb = magnitude(b), mcc = d_modulus(c, hermitian_);
      double det;
      if (hermitian_) {
        det = std::fabs(static_cast<double>(real_part(a)) * static_cast<double>(real_part(c)) - abs2(b));
      } else {
        det = std::abs(std::complex<double>(a) * std::complex<double>(c) -
                       std::complex<double>(b) * std::complex<double>(b));
      }
      // The terms of the determinant a c - b^2, each with the terms of its
      // entries' eliminations: a singular block cancels them however it
      // was formed.
      const double off = mb + std::sqrt(m[k] * m[k + 1]);
      out.ratio(det, (ma + m[k]) * (mcc + m[k + 1]) + off * off);
      // In the units of the equilibrated matrix the block is S D S, S =
      // diag(s_a, s_b): its determinant against u times the scale of its
      // rows times its largest entry.
      const PositionUnits ua = units(f + at_first[k]);
      const PositionUnits ub = units(f + at_first[k + 1]);
      const double sa = ua.row_scale, sb = ub.row_scale;
      const double ea = ma * sa * sa, eb = mb * sa * sb, ec = mcc * sb * sb;
      const double largest = std::max({ea, eb, ec});
      if (det * (sa * sa) * (sb * sb) < unit * std::max(ua.row_size, ub.row_size) * largest) out.small = true;
      out.row(sa * sa * (m[k] + ma) + eb);
      out.row(sb * sb * (m[k + 1] + mcc) + eb);
      for (i32 i = k + 2; i < w; ++i) {
        const double x = magnitude(at(i, k)), y = magnitude(at(i, k + 1));
        m[i] += x * x * ma + y * y * mcc + 2.0 * x * mb * y;
      }
      k += 2;
    }
  }

  // The balanced weights of the LU pivots by position, w^e_k = (largest
  // |u^e_kj| of row k of U) / (largest |l^e_ik| of column k of L, its unit
  // diagonal included), in the units of the equilibrated matrix: one pass
  // over the factor, shared among the threads.
  std::vector<double> balanced_weights() const {
    std::vector<double> we(static_cast<std::size_t>(sf_.n), 1.0);
    Findings none;
    for_supernodes(scan_team(values(), piece()), Part::whole, none,
                   [&](i32 J, Scratch& s, Findings&) { lu_balance(J, s, we.data()); });
    return we;
  }

  void lu_balance(i32 J, Scratch& s, double* we) const {
    const i32 w = width(J);
    const i64 f = first(J) - 1;
    const T* L = block(J);
    const i64 ld = rows(J);
    const i32 top = sf_.width(J);
    const i32 m = rows(J) - top;
    const T* U = ublock(J);
    block_positions(J, w, s);
    // The scale factors of the rows below (the same positions as the
    // columns to the right of the block).
    s.fit_below(std::max(m, 0), true);
    const i32* at = sf_.lindx + (sf_.xlindx[J - 1] - 1) + top;
    for (i32 t = 0; t < m; ++t) {
      const PositionUnits u = units(at[t] - 1);
      s.row[t] = u.row_scale;
      s.col[t] = u.col_scale;
    }
    // The largest of each row of U within the block, right of the diagonal.
    double* ub = s.ub.data();
    std::fill(ub, ub + w, 0.0);
    for (i32 j = 1; j < w; ++j) {
      const T* col = L + static_cast<i64>(j) * ld;
      for (i32 i = 0; i < j; ++i) ub[i] = std::max(ub[i], magnitude(col[i]) * s.cs[j]);
    }
    for (i32 k = 0; k < w; ++k) {
      const T* col = L + static_cast<i64>(k) * ld;
      double lm = 0.0;
      for (i32 i = k + 1; i < w; ++i) lm = std::max(lm, magnitude(col[i]) * s.rs[i]);
      if (m > 0) lm = std::max(lm, largest_scaled(col + top, s.row.data(), m));
      const double lmax = std::max(1.0, lm / s.rs[k]);
      double um = std::max(ub[k], magnitude(col[k]) * s.cs[k]);
      if (m > 0) um = std::max(um, largest_scaled(U + static_cast<i64>(k) * m, s.col.data(), m));
      we[f + k] = s.rs[k] * um / lmax;
    }
  }

  const SymbolicFactor& sf_;
  const NumericFactor<T>& f_;
  const PivotForm form_;
  const bool hermitian_;
  const bool lu_;
  const i32 last_factored_;
  const EquilibratedUnits units_;     // by the caller's unknown (row_scale null: every factor 1)
  double* const scratch_;             // work the factorization no longer needs (may be null)
  const i64 scratch_length_;          // its doubles
  i32 count_ = 0;                     // the factored supernodes
  const double* weights_ = nullptr;   // LU: the balanced weights of this walk by pivot position (null: |u^e_kk|)
  double* row_terms_ = nullptr;       // n: the sums of each row's terms from other supernodes
  double* column_terms_ = nullptr;    // n (LU): the same for the columns
  std::vector<double> own_terms_;     // their room where the work area cannot hold them
  std::vector<double> team_terms_;    // the totals of a team's threads, where the work area cannot hold them
};

}  // namespace

template <class T>
PivotQuality pivot_quality(const SymbolicFactor& sf, const NumericFactor<T>& f, const PivotScan& scan) {
  PivotSweep<T> sweep(sf, f, scan);
  if (scan.form == PivotForm::cholesky && scan.diagonal != nullptr) return sweep.cholesky(scan.diagonal);
  return sweep.run();
}

template <class T>
bool same_sign_pivots(const SymbolicFactor& sf, const NumericFactor<T>& f, const PivotScan& scan, PivotQuality& q) {
  if (scan.diagonal == nullptr) return false;
  PivotSweep<T> sweep(sf, f, scan);
  return sweep.same_sign(scan.diagonal, q);
}

bool has_rounding_level_pivot(const PivotQuality& q, Precision precision) {
  const double eps = precision == Precision::single_precision ? 0x1p-23 : 0x1p-52;
  return q.zero_pivot || q.small_pivot || q.smallest_ratio < std::sqrt(eps);
}

bool grew_past_one_substitution(double growth, Precision precision, i32 n) {
  const double errors = growth * std::sqrt(static_cast<double>(std::max(n, 1))) * accuracy::unit_roundoff(precision);
  return !(errors <= accuracy::omega_bound(precision));
}

template PivotQuality pivot_quality<double>(const SymbolicFactor&, const NumericFactor<double>&, const PivotScan&);
template PivotQuality pivot_quality<float>(const SymbolicFactor&, const NumericFactor<float>&, const PivotScan&);
template PivotQuality pivot_quality<std::complex<double>>(const SymbolicFactor&,
                                                          const NumericFactor<std::complex<double>>&,
                                                          const PivotScan&);
template bool same_sign_pivots<double>(const SymbolicFactor&, const NumericFactor<double>&, const PivotScan&,
                                       PivotQuality&);
template bool same_sign_pivots<float>(const SymbolicFactor&, const NumericFactor<float>&, const PivotScan&,
                                      PivotQuality&);
template bool same_sign_pivots<std::complex<double>>(const SymbolicFactor&,
                                                     const NumericFactor<std::complex<double>>&,
                                                     const PivotScan&, PivotQuality&);

}  // namespace velquor
