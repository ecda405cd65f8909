// One pass over a finished factor that compares every pivot with the
// sum of the terms of its elimination (pivot_quality.hpp).
//
// The terms a pivot receives from other supernodes come from the rows below
// their diagonal blocks: the first sweep sums, for each such row of each
// supernode, the terms of its entries (and, for LU, those of its column of
// U), in parallel into one slot per row of the supernode's row list; the
// slots are then added into each row's total in supernode order, on one
// thread, so that no team size changes a sum.  The second sweep walks each
// diagonal block as its factorization did: it starts each position from the
// total of its row (and column), follows the block's interchanges, compares
// each pivot with what its position holds, and adds the terms of the
// pivot's column to the positions after it.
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
  PivotSweep(const SymbolicFactor& sf, const NumericFactor<T>& f, PivotForm form, bool hermitian)
      : sf_(sf), f_(f), form_(form), hermitian_(hermitian), lu_(form == PivotForm::lu_diagonal || form == PivotForm::lu_complete),
        last_factored_(sf.n - std::max(sf.schur, 0)) {}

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
    const std::size_t n = static_cast<std::size_t>(sf_.n);
    const std::size_t slots = static_cast<std::size_t>(sf_.xlindx[count_] - 1);
    row_slots_.assign(slots, 0.0);
    if (lu_) column_slots_.assign(slots, 0.0);
    for_supernodes([&](i32 J, Scratch&) { terms_below(J); });
    row_terms_.assign(n, 0.0);
    if (lu_) column_terms_.assign(n, 0.0);
    for (i32 J = 1; J <= count_; ++J) {
      const i64 at = sf_.xlindx[J - 1] - 1;
      const i32* list = sf_.lindx + at;
      for (i32 t = sf_.width(J); t < rows(J); ++t) {
        row_terms_[list[t] - 1] += row_slots_[at + t];
        if (lu_) column_terms_[list[t] - 1] += column_slots_[at + t];
      }
    }
    double smallest = q.smallest_ratio;
    std::atomic<bool> zero{false};
    for_supernodes([&](i32 J, Scratch& s) {
      const BlockResult r = diagonal_block(J, s);
      if (r.zero) zero.store(true, std::memory_order_relaxed);
      atomic_min(smallest, r.smallest);
    });
    q.smallest_ratio = smallest;
    q.zero_pivot = zero.load();
    return q;
  }

 private:
  struct Scratch {
    std::vector<double> a, b;
    std::vector<i32> p, c;
  };
  struct BlockResult {
    double smallest = std::numeric_limits<double>::infinity();
    bool zero = false;
  };

  i32 first(i32 J) const { return sf_.xsuper[J - 1]; }
  i32 width(i32 J) const { return std::min(sf_.xsuper[J] - 1, last_factored_) - first(J) + 1; }
  i32 rows(i32 J) const { return static_cast<i32>(sf_.xlnz[first(J)] - sf_.xlnz[first(J) - 1]); }
  const T* block(i32 J) const { return f_.lnz + (sf_.xlnz[first(J) - 1] - 1); }
  const T* ublock(i32 J) const { return f_.unz + (sf_.xunz[first(J) - 1] - 1); }
  bool two_by_two(const i32* piv, i32 k, i32 w) const {
    return form_ == PivotForm::ldlt_bunch_kaufman && piv[k] < 0 && k + 1 < w;
  }

  // body(J, scratch) for every factored supernode, the supernodes shared
  // among the threads by their entries.
  template <class Body>
  void for_supernodes(Body&& body) {
    const i32 count = count_;
    const i64 entries = sf_.xlnz[first(count) + width(count) - 1] - 1;
    const auto start = [&](i32 J) { return sf_.xlnz[first(J) - 1] - 1; };
    par_static<i64>(entries, [&](i64 lo, i64 hi) {
      Scratch s;
      // The supernodes whose first entry lies in [lo, hi).
      i32 J = 1, K = count + 1;
      while (J < K) {
        const i32 mid = J + (K - J) / 2;
        if (start(mid) < lo) {
          J = mid + 1;
        } else {
          K = mid;
        }
      }
      for (; J <= count && start(J) < hi; ++J) body(J, s);
    });
  }

  // The sums of the terms the columns of J give the rows below its
  // diagonal block, into J's slots.
  void terms_below(i32 J) {
    const i32 w = width(J);
    const i32 r = rows(J);
    const i32 top = sf_.width(J);
    const i32 m = r - top;
    if (m <= 0) return;
    const T* L = block(J);
    const i64 ld = r;
    double* row = row_slots_.data() + (sf_.xlindx[J - 1] - 1) + top;
    const auto column = [&](i32 j) { return L + top + static_cast<i64>(j) * ld; };
    const auto diag = [&](i32 j) { return L[j + static_cast<i64>(j) * ld]; };
    if (lu_) {
      double* col = column_slots_.data() + (sf_.xlindx[J - 1] - 1) + top;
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
      return;
    }
    const i32* piv = f_.pivot != nullptr ? f_.pivot + (first(J) - 1) : nullptr;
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

  // Compares each pivot of J's diagonal block with the sum of the terms of
  // its elimination.
  BlockResult diagonal_block(i32 J, Scratch& s) {
    BlockResult out;
    const i32 w = width(J);
    const i32 f = first(J);
    const T* L = block(J);
    const i64 ld = rows(J);
    const auto at = [&](i32 i, i32 j) { return L[i + static_cast<i64>(j) * ld]; };
    const i32* piv = f_.pivot != nullptr ? f_.pivot + (f - 1) : nullptr;
    std::vector<double>& m = s.a;
    m.resize(static_cast<std::size_t>(w));
    const auto take = [&](double pivot, double reference) {
      if (pivot == 0.0 || !std::isfinite(pivot)) {
        out.zero = true;
        return;
      }
      if (reference > 0.0) out.smallest = std::min(out.smallest, pivot / reference);
    };
    if (lu_) {
      // Row terms |l_kj|^2 |u_jj|, column terms |u_jk|^2 / |u_jj|: their
      // geometric mean bounds sum_j |l_kj| |u_jk| (Cauchy-Schwarz).
      std::vector<double>& mc = s.b;
      mc.resize(static_cast<std::size_t>(w));
      final_positions(piv, w, s.p);
      final_positions(form_ == PivotForm::lu_complete ? (f_.pivot_col != nullptr ? f_.pivot_col + (f - 1) : nullptr)
                                                      : piv,
                      w, s.c);
      for (i32 k = 0; k < w; ++k) {
        m[k] = row_terms_[f - 1 + s.p[k]];
        mc[k] = column_terms_[f - 1 + s.c[k]];
      }
      for (i32 k = 0; k < w; ++k) {
        const double ukk = magnitude(at(k, k));
        take(ukk, std::sqrt(m[k] * mc[k]));
        const double inv = ukk > 0.0 ? 1.0 / ukk : std::numeric_limits<double>::infinity();
        for (i32 i = k + 1; i < w; ++i) m[i] += abs2(at(i, k)) * ukk;
        for (i32 c = k + 1; c < w; ++c) mc[c] += abs2(at(k, c)) * inv;
      }
      return out;
    }
    if (form_ != PivotForm::ldlt_bunch_kaufman) {
      final_positions(form_ == PivotForm::cholesky ? nullptr : piv, w, s.p);
      for (i32 k = 0; k < w; ++k) m[k] = row_terms_[f - 1 + s.p[k]];
      for (i32 k = 0; k < w; ++k) {
        if (form_ == PivotForm::cholesky) {
          take(abs2(at(k, k)), m[k]);
          for (i32 i = k + 1; i < w; ++i) m[i] += abs2(at(i, k));
        } else {
          const double d = d_modulus(at(k, k), hermitian_);
          take(d, m[k]);
          for (i32 i = k + 1; i < w; ++i) m[i] += abs2(at(i, k)) * d;
        }
      }
      return out;
    }
    // Bunch-Kaufman: the interchange of each step moves the rows after it
    // before that step's column of L is formed.
    for (i32 k = 0; k < w; ++k) m[k] = row_terms_[f - 1 + k];
    i32 k = 0;
    while (k < w) {
      const i32 e = piv[k];
      if (!two_by_two(piv, k, w)) {
        if (e >= 1 && e <= w && e - 1 != k) std::swap(m[k], m[e - 1]);
        const double d = d_modulus(at(k, k), hermitian_);
        take(d, m[k]);
        for (i32 i = k + 1; i < w; ++i) m[i] += abs2(at(i, k)) * d;
        k += 1;
        continue;
      }
      if (-e >= 1 && -e <= w && -e - 1 != k + 1) std::swap(m[k + 1], m[-e - 1]);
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
      take(det, (ma + m[k]) * (mcc + m[k + 1]) + off * off);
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
  i32 count_ = 0;                     // the factored supernodes
  std::vector<double> row_slots_;     // one per entry of the row lists: the sums of that row's terms in that supernode
  std::vector<double> column_slots_;  // (LU) the same for the column terms
  std::vector<double> row_terms_;     // n: the sums of each row's terms from other supernodes
  std::vector<double> column_terms_;  // n (LU): the same for the columns
};

}  // namespace

template <class T>
PivotQuality pivot_quality(const SymbolicFactor& sf, const NumericFactor<T>& f, PivotForm form, bool hermitian) {
  return PivotSweep<T>(sf, f, form, hermitian).run();
}

bool has_rounding_level_pivot(const PivotQuality& q, Precision precision) {
  const double eps = precision == Precision::single_precision ? 0x1p-23 : 0x1p-52;
  return q.zero_pivot || q.smallest_ratio < std::sqrt(eps);
}

template PivotQuality pivot_quality<double>(const SymbolicFactor&, const NumericFactor<double>&, PivotForm, bool);
template PivotQuality pivot_quality<float>(const SymbolicFactor&, const NumericFactor<float>&, PivotForm, bool);
template PivotQuality pivot_quality<std::complex<double>>(const SymbolicFactor&,
                                                          const NumericFactor<std::complex<double>>&, PivotForm,
                                                          bool);

}  // namespace velquor
