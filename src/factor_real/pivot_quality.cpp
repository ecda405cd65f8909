// One pass over a finished factor that compares every pivot with the
// sum of the terms of its elimination and measures the factor's growth
// (pivot_quality.hpp).
//
// The terms a pivot receives from other supernodes come from the rows below
// their diagonal blocks: the first sweep sums, for each such row of each
// supernode, the terms of its entries (and, for LU, those of its column of
// U), and adds them to the row's total: on a team each thread into totals
// of its own in the factorization's spent work area, added in thread order
// afterwards (where that area holds them; on the calling thread otherwise).
// The second sweep, shared among the threads, walks each diagonal block as
// its factorization did: it starts each position from the total of its row
// (and column), follows the block's interchanges, compares each pivot with
// what its position holds, takes the growth of the pivot's row (and
// column), and adds the terms of the pivot's column to the positions after
// it.
//
// A Cholesky factor needs neither: its terms are all positive and add up to
// the diagonal entry of the matrix it factored, so that each pivot l_kk^2
// is compared with a_kk directly, and it does not grow.
//
// The factor's values are read in their own precision; magnitudes are
// compared squared where a modulus would need a square root (LU, LL^T), so
// that a complex factor costs no hypot per entry.
#include "factor_real/pivot_quality.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <vector>

#include <omp.h>

#include "common/accuracy_bounds.hpp"
#include "common/scalar_traits.hpp"
#include "common/vector_helpers.hpp"

namespace velquor {

namespace {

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

inline void atomic_min(double& slot, double v) {
  std::atomic_ref<double> a(slot);
  double current = a.load(std::memory_order_relaxed);
  while (v < current && !a.compare_exchange_weak(current, v, std::memory_order_relaxed)) {
  }
}

template <class T>
class PivotSweep {
 public:
  PivotSweep(const SymbolicFactor& sf, const NumericFactor<T>& f, const PivotScan& scan)
      : sf_(sf), f_(f), form_(scan.form), hermitian_(scan.hermitian),
        lu_(scan.form == PivotForm::lu_diagonal || scan.form == PivotForm::lu_complete),
        last_factored_(sf.n - std::max(sf.schur, 0)), scratch_(scan.scratch),
        scratch_length_(scan.scratch != nullptr ? scan.scratch_length : 0), row_sums_(scan.row_sums),
        column_sums_(scan.column_sums) {}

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

  PivotQuality run() {
    PivotQuality q;
    if (f_.lnz == nullptr || sf_.xsuper == nullptr || sf_.xlnz == nullptr || sf_.xlindx == nullptr ||
        sf_.nsuper <= 0)
      return q;
    if (lu_ && f_.unz == nullptr) return q;
    if (form_ == PivotForm::ldlt_bunch_kaufman && f_.pivot == nullptr) return q;
    count_ = 0;
    while (count_ < sf_.nsuper && width(count_ + 1) > 0) ++count_;
    if (count_ == 0) return q;
    sum_terms_below();
    double smallest = q.smallest_ratio;
    std::atomic<bool> zero{false};
    for_supernodes([&](i32 J, Scratch& sc) {
      const BlockResult r = diagonal_block(J, sc);
      if (r.zero) zero.store(true, std::memory_order_relaxed);
      atomic_min(smallest, r.smallest);
    });
    q.smallest_ratio = smallest;
    q.zero_pivot = zero.load();
    return q;
  }

 private:
  static constexpr double infinity = std::numeric_limits<double>::infinity();

  struct Scratch {
    std::vector<double> a, b;
    std::vector<i32> p, c;
  };
  struct BlockResult {
    double smallest = std::numeric_limits<double>::infinity();
    bool zero = false;

    // Compares a pivot with the sum of its terms.
    void take(double pivot, double reference) {
      if (pivot == 0.0 || !std::isfinite(pivot)) {
        zero = true;
        return;
      }
      if (reference > 0.0) smallest = std::min(smallest, pivot / reference);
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
  // Records the sum of a row (column) of the bound of |L||D||L|^T or |L||U|
  // at its factor position, where the caller asks for them.
  void keep_row(i64 pos, double sum) const {
    if (row_sums_ != nullptr) row_sums_[pos] = sum;
  }
  void keep_column(i64 pos, double sum) const {
    if (column_sums_ != nullptr) column_sums_[pos] = sum;
  }
  const i32* row_pivots(i32 J) const { return f_.pivot != nullptr ? f_.pivot + (first(J) - 1) : nullptr; }
  const i32* col_pivots(i32 J) const {
    if (form_ != PivotForm::lu_complete) return row_pivots(J);
    return f_.pivot_col != nullptr ? f_.pivot_col + (first(J) - 1) : nullptr;
  }

  // body(J, scratch) for every factored supernode, the supernodes shared
  // among the threads by their entries.
  template <class Body>
  void for_supernodes(Body&& body) {
    const auto start = [&](i32 J) { return sf_.xlnz[first(J) - 1] - 1; };
    const i64 entries = sf_.xlnz[first(count_) + width(count_) - 1] - 1;
    par_static<i64>(entries, [&](i64 lo, i64 hi) {
      Scratch s;
      // The supernodes whose first entry lies in [lo, hi).
      i32 J = 1, K = count_ + 1;
      while (J < K) {
        const i32 mid = J + (K - J) / 2;
        if (start(mid) < lo) {
          J = mid + 1;
        } else {
          K = mid;
        }
      }
      for (; J <= count_ && start(J) < hi; ++J) body(J, s);
    });
  }

  // The totals of the terms each row (and, for LU, column) receives from
  // the supernodes below whose diagonal blocks it lies: n values (two times
  // n for LU) at the start of the spent work area where it holds them, else
  // of a vector of their own.  On a team, each thread adds into totals of
  // its own in the spent work area, and the totals are added in thread
  // order: the same sums for every call of that team (the exact-order mode,
  // which promises the same bits for every team, sums on the calling
  // thread).
  void sum_terms_below() {
    const std::size_t n = static_cast<std::size_t>(sf_.n);
    const i64 totals = (lu_ ? 2 : 1) * static_cast<i64>(n);
    double* room = scratch_;
    i64 room_length = scratch_length_;
    if (totals <= room_length) {
      room += totals;
      room_length -= totals;
      row_terms_ = scratch_;
    } else {
      own_terms_.resize(static_cast<std::size_t>(totals));
      row_terms_ = own_terms_.data();
    }
    column_terms_ = lu_ ? row_terms_ + n : nullptr;
    std::fill(row_terms_, row_terms_ + totals, 0.0);
    const i64 per_thread = totals;
    const i64 entries = sf_.xlnz[first(count_) + width(count_) - 1] - 1;
    const int team = vector_team(entries);
    if (team > 1 && !sf_.tables.exact_order && team * per_thread <= room_length) {
      par_fill<double, i64>(team * per_thread, room, 0.0);
      for_supernodes([&](i32 J, Scratch& sc) {
        double* own = room + omp_get_thread_num() * per_thread;
        terms_below(J, sc, own, lu_ ? own + n : nullptr);
      });
      par_static<i64>(static_cast<i64>(n), [&](i64 lo, i64 hi) {
        for (int t = 0; t < team; ++t) {
          const double* own = room + t * per_thread;
          for (i64 i = lo; i < hi; ++i) row_terms_[i] += own[i];
          if (lu_)
            for (i64 i = lo; i < hi; ++i) column_terms_[i] += own[n + i];
        }
      });
      return;
    }
    Scratch sc;
    for (i32 J = 1; J <= count_; ++J) terms_below(J, sc, row_terms_, column_terms_);
  }

  // Where the interchanges of a record applied to the whole block put each
  // position: p[k] = the block-local index (0-based) that ends at k.
  static void final_positions(const i32* piv, i32 w, std::vector<i32>& p) {
    p.resize(static_cast<std::size_t>(w));
    for (i32 k = 0; k < w; ++k) p[k] = k;
    if (piv == nullptr) return;
    for (i32 k = 0; k < w; ++k) {
      const i32 e = piv[k] - 1;
      if (e >= 0 && e < w && e != k) std::swap(p[k], p[e]);
    }
  }

  // Adds the terms the columns of J give each row below its diagonal block
  // (and, for LU, each column to the right of it) to the totals by row.
  void terms_below(i32 J, Scratch& s, double* row_total, double* column_total) const {
    const i32 w = width(J);
    const i32 r = rows(J);
    const i32 top = sf_.width(J);
    const i32 m = r - top;
    if (m <= 0) return;
    if (s.a.size() < static_cast<std::size_t>(m)) s.a.resize(static_cast<std::size_t>(m));
    if (lu_ && s.b.size() < static_cast<std::size_t>(m)) s.b.resize(static_cast<std::size_t>(m));
    double* row = s.a.data();
    double* col = lu_ ? s.b.data() : nullptr;
    const T* L = block(J);
    const i64 ld = r;
    std::fill(row, row + m, 0.0);
    if (lu_) std::fill(col, col + m, 0.0);
    const auto column = [&](i32 j) { return L + top + static_cast<i64>(j) * ld; };
    const auto diag = [&](i32 j) { return L[j + static_cast<i64>(j) * ld]; };
    if (lu_) {
      const T* U = ublock(J);
      for (i32 j = 0; j < w; ++j) {
        const double ujj = magnitude(diag(j));
        const T* l = column(j);
        const T* u = U + static_cast<i64>(j) * m;
        const double inv = ujj > 0.0 ? 1.0 / ujj : std::numeric_limits<double>::infinity();
        for (i32 t = 0; t < m; ++t) {
          row[t] += abs2(l[t]) * ujj;
          col[t] += abs2(u[t]) * inv;
        }
      }
    } else {
      const i32* piv = row_pivots(J);
      for (i32 j = 0; j < w; ++j) {
        const T* l = column(j);
        if (form_ == PivotForm::cholesky) {
          for (i32 t = 0; t < m; ++t) row[t] += abs2(l[t]);
        } else if (piv != nullptr && two_by_two(piv, j, w)) {
          const double a = d_modulus(diag(j), hermitian_);
          const double b = magnitude(L[j + 1 + static_cast<i64>(j) * ld]);
          const double c = d_modulus(diag(j + 1), hermitian_);
          const T* l2 = column(j + 1);
          for (i32 t = 0; t < m; ++t) {
            const double x = magnitude(l[t]), y = magnitude(l2[t]);
            row[t] += x * x * a + y * y * c + 2.0 * x * b * y;
          }
          ++j;
        } else {
          const double d = d_modulus(diag(j), hermitian_);
          for (i32 t = 0; t < m; ++t) row[t] += abs2(l[t]) * d;
        }
      }
    }
    const i32* below = sf_.lindx + (sf_.xlindx[J - 1] - 1) + top;
    for (i32 t = 0; t < m; ++t) row_total[below[t] - 1] += row[t];
    if (col != nullptr)
      for (i32 t = 0; t < m; ++t) column_total[below[t] - 1] += col[t];
  }

  // Compares each pivot of J's diagonal block with the sum of the terms of
  // its elimination, and keeps the sums of its rows and columns.
  BlockResult diagonal_block(i32 J, Scratch& s) const {
    if (lu_) return lu_block(J, s);
    if (form_ == PivotForm::ldlt_bunch_kaufman) return bunch_kaufman_block(J, s);
    return symmetric_block(J, s);
  }

  // LU: row terms |l_kj|^2 |u_jj|, column terms |u_jk|^2 / |u_jj|: their
  // geometric mean bounds sum_j |l_kj| |u_jk| (Cauchy-Schwarz); with the
  // pivot's own term they are the row sum R_k and the column sum C_k of the
  // bound of |L||U|.
  BlockResult lu_block(i32 J, Scratch& s) const {
    BlockResult out;
    const i32 w = width(J);
    const i64 f = first(J) - 1;
    const T* L = block(J);
    const i64 ld = rows(J);
    const auto at = [&](i32 i, i32 j) { return L[i + static_cast<i64>(j) * ld]; };
    final_positions(row_pivots(J), w, s.p);
    final_positions(col_pivots(J), w, s.c);
    std::vector<double>& m = s.a;
    std::vector<double>& mc = s.b;
    m.resize(static_cast<std::size_t>(w));
    mc.resize(static_cast<std::size_t>(w));
    for (i32 k = 0; k < w; ++k) {
      m[k] = row_terms_[f + s.p[k]];
      mc[k] = column_terms_[f + s.c[k]];
    }
    for (i32 k = 0; k < w; ++k) {
      const double ukk = magnitude(at(k, k));
      out.take(ukk, std::sqrt(m[k] * mc[k]));
      keep_row(f + s.p[k], m[k] + ukk);
      keep_column(f + s.c[k], mc[k] + ukk);
      const double inv = ukk > 0.0 ? 1.0 / ukk : std::numeric_limits<double>::infinity();
      for (i32 i = k + 1; i < w; ++i) m[i] += abs2(at(i, k)) * ukk;
      for (i32 c = k + 1; c < w; ++c) mc[c] += abs2(at(k, c)) * inv;
    }
    return out;
  }

  // LL^T and LDL^T with 1x1 pivots: the interchanges of the block applied
  // to the whole block; M_kk = the terms of row k and its own pivot.
  BlockResult symmetric_block(i32 J, Scratch& s) const {
    BlockResult out;
    const i32 w = width(J);
    const i64 f = first(J) - 1;
    const T* L = block(J);
    const i64 ld = rows(J);
    const auto at = [&](i32 i, i32 j) { return L[i + static_cast<i64>(j) * ld]; };
    std::vector<double>& m = s.a;
    m.resize(static_cast<std::size_t>(w));
    final_positions(form_ == PivotForm::cholesky ? nullptr : row_pivots(J), w, s.p);
    for (i32 k = 0; k < w; ++k) m[k] = row_terms_[f + s.p[k]];
    for (i32 k = 0; k < w; ++k) {
      const double d = form_ == PivotForm::cholesky ? abs2(at(k, k)) : d_modulus(at(k, k), hermitian_);
      out.take(d, m[k]);
      keep_row(f + s.p[k], m[k] + d);
      if (form_ == PivotForm::cholesky) {
        for (i32 i = k + 1; i < w; ++i) m[i] += abs2(at(i, k));
      } else {
        for (i32 i = k + 1; i < w; ++i) m[i] += abs2(at(i, k)) * d;
      }
    }
    return out;
  }

  // Bunch-Kaufman: the interchange of each step moves the rows after it
  // before that step's column of L is formed; the rows' positions move
  // with them.
  BlockResult bunch_kaufman_block(i32 J, Scratch& s) const {
    BlockResult out;
    const i32 w = width(J);
    const i64 f = first(J) - 1;
    const T* L = block(J);
    const i64 ld = rows(J);
    const auto at = [&](i32 i, i32 j) { return L[i + static_cast<i64>(j) * ld]; };
    const i32* piv = row_pivots(J);
    std::vector<double>& m = s.a;
    std::vector<i32>& at_first = s.p;  // the position each row started at
    m.resize(static_cast<std::size_t>(w));
    at_first.resize(static_cast<std::size_t>(w));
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
        out.take(d, m[k]);
        keep_row(f + at_first[k], m[k] + d);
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
      out.take(det, (ma + m[k]) * (mcc + m[k + 1]) + off * off);
      keep_row(f + at_first[k], m[k] + ma + mb);
      keep_row(f + at_first[k + 1], m[k + 1] + mcc + mb);
      for (i32 i = k + 2; i < w; ++i) {
        const double x = magnitude(at(i, k)), y = magnitude(at(i, k + 1));
        m[i] += x * x * ma + y * y * mcc + 2.0 * x * mb * y;
      }
      k += 2;
    }
    return out;
  }

  const SymbolicFactor& sf_;
  const NumericFactor<T>& f_;
  const PivotForm form_;
  const bool hermitian_;
  const bool lu_;
  const i32 last_factored_;
  double* const scratch_;             // work the factorization no longer needs (may be null)
  const i64 scratch_length_;          // its doubles
  double* const row_sums_;            // the rows' sums by factor position (may be null)
  double* const column_sums_;         // the columns' sums (LU; may be null)
  i32 count_ = 0;                     // the factored supernodes
  double* row_terms_ = nullptr;       // n: the sums of each row's terms from other supernodes
  double* column_terms_ = nullptr;    // n (LU): the same for the columns
  std::vector<double> own_terms_;     // their room where the work area cannot hold them
};

}  // namespace

template <class T>
PivotQuality pivot_quality(const SymbolicFactor& sf, const NumericFactor<T>& f, const PivotScan& scan) {
  PivotSweep<T> sweep(sf, f, scan);
  if (scan.form == PivotForm::cholesky && scan.diagonal != nullptr) return sweep.cholesky(scan.diagonal);
  return sweep.run();
}

bool has_rounding_level_pivot(const PivotQuality& q, Precision precision) {
  const double eps = precision == Precision::single_precision ? 0x1p-23 : 0x1p-52;
  return q.zero_pivot || q.smallest_ratio < std::sqrt(eps);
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

}  // namespace velquor
