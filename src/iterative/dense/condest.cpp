// Incremental estimators of the growth of L^-1 while a unit lower triangular
// factor is built column by column.
//
// All of them follow one idea: solve L x = b for a right-hand side whose
// entries b_k = +-1 are chosen as the columns arrive, so that x grows as fast
// as it can.  A running vector p holds, for the rows not reached yet, the
// part of L x already accumulated (p_j = sum over accepted columns i of
// l_ji x_i); step k reads p_k, chooses the sign, and adds column k's share to
// p.  The growth measure 1 + |p_k| (or, in the strategy-driven steps, the
// largest new entry) is what the factorizations compare with their bound.
//
// Two families:
//   - the single-column steps condest_L_k, _indexed, _delayed and the U form
//     (choose and update in one call, with undo operations);
//   - the estimate / commit pairs cond_Lk11_delayed_* and cond_Lk22_delayed_*
//     for 1x1 and 2x2 pivots, whose estimate never changes p, so that a
//     rejected pivot needs no undo.  Six strategies choose the sign; only
//     strategy 3 is defined for complex (symmetric) values.
// A column arrives as a list of row indices into a dense value array, so the
// factorizations hand over their working column without copying.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>

#include "iterative/dense/vant_condest.hpp"
#include "velquor_vant.h"

// Estimates, one pivot at a time, how large the solution of a unit triangular system can become.
// Each step checks every row index, reads the accumulated value at the pivot, tries the possible
// signs against the rows still to come and keeps one of them. The caller owns the running vector
// and the touch counts and must present the columns in ascending order, because step 0 wipes that
// state and later steps build on it. In the estimate and commit pairs, templated kernels serve
// real and complex values, and the multiplier the estimate hands back is what the commit expects.
// Two further functions sweep a whole stored matrix and scale the result by its norm.
#define VANT_SOURCE "src/iterative/dense/condest.cpp"

extern "C" {
// A slot holds 32 bytes including the terminator, so a name may have at most 31 characters; a
// longer literal does not compile.
const char vant_condest_strat_names[6][32] = {"max change 1", "max change 2", "max change 3",
                                              "Kastelmoor 1", "Kastelmoor 2", "Kastelmoor 3"};
}

namespace velquor::vant {

namespace {

using cplx = std::complex<double>;

/// Every listed row, shifted by the offset, must address p (and the touch
/// counts when given); checked once per call before anything is read.
void require_rows(const std::uint32_t* idx, unsigned count, const vec* p, const perm* touch, unsigned offset,
                  int width) {
  VANT_REQUIRE(p != nullptr, "p != ((void *)0)");
  VANT_REQUIRE(count == 0 || idx != nullptr, "idx != ((void *)0)");
  VANT_REQUIRE(p->is_complex == (width == 2 ? 1 : 0), "p->is_complex == is_complex");
  for (unsigned t = 0; t < count; ++t) {
    // The sum is formed in 64 bits because a 32-bit sum could wrap: index 4294967295 with offset 1
    // would become 0 and pass the test below.
    const std::uint64_t r = static_cast<std::uint64_t>(idx[t]) + offset;
    VANT_REQUIRE(r < p->n, "idx[i] + offset < p->n");
    if (touch != nullptr) VANT_REQUIRE(r < touch->n, "idx[i] + offset < touch->n");
  }
}

void require_index(std::uint64_t k, const vec* p) { VANT_REQUIRE(k < p->n, "k + offset < p->n"); }

/// Complex division by Smith's scaling: divide through by the component of
/// larger magnitude; a zero divisor fails with the given condition.
cplx smith_div(cplx a, cplx b, const char* text) {
  const double br = b.real(), bi = b.imag();
  // Working with the ratio of the components avoids squaring them, so a divisor near 1e200 does
  // not overflow. For 1 / (2i) the second branch gives r = 0 and den = 2, hence -0.5i.
  if (std::fabs(br) > std::fabs(bi)) {
    const double r = bi / br, den = br + bi * r;
    return {(a.real() + a.imag() * r) / den, (a.imag() - a.real() * r) / den};
  }
  // This branch is taken when the real part is not the larger one, so a zero imaginary part here
  // means that the real part is zero as well.
  if (bi == 0.0) precondition_failed("cond_est", text);
  const double r = br / bi, den = bi + br * r;
  return {(a.real() * r + a.imag()) / den, (a.imag() * r - a.real()) / den};
}

// Index i counts scalars, not doubles: complex values lie as interleaved real and imaginary parts,
// so scalar 3 occupies doubles 6 and 7.
template <class S>
S at(const double* v, std::uint64_t i) {
  if constexpr (std::is_same_v<S, double>)
    return v[i];
  else
    return {v[2 * i], v[2 * i + 1]};
}
template <class S>
void put(double* v, std::uint64_t i, S s) {
  if constexpr (std::is_same_v<S, double>) {
    v[i] = s;
  } else {
    v[2 * i] = s.real();
    v[2 * i + 1] = s.imag();
  }
}
template <class S>
void add(double* v, std::uint64_t i, S s) {
  put<S>(v, i, at<S>(v, i) + s);
}

inline double mag(double s) { return std::fabs(s); }
inline double mag(const cplx& s) { return std::abs(s); }

/// Clears p and sets every touch count to `value` (the start of column 0).
void restart(vec* p, perm* touch, int value) {
  // The whole vector is cleared, not just the part from the caller's offset onwards.
  vant::vec_clear(p);
  if (touch != nullptr) vant::perm_set(touch, value);
}

// ------------------------------------------------------------- 1x1 estimate

template <class S>
double est11(const std::uint32_t* idx, const double* vals, unsigned count, int strategy, vec* p, double bound,
             unsigned k, S* x_out, unsigned offset, double* est_out) {
  constexpr bool is_real = std::is_same_v<S, double>;
  if (!is_real && ((strategy >= 0 && strategy <= 2) || strategy == 4 || strategy == 5))
    precondition_failed("cond_Lk11_delayed_est", "is_complex == 0");
  const S d = at<S>(vals, k);
  const S q = at<S>(p->v, static_cast<std::uint64_t>(k) + offset);
  // The column arrives undivided by its pivot d, so the division goes into the multiplier: v * cp
  // equals (v / d)(1 - q). With d = 4, q = 0.5 and v = 2, cp is 0.125 and cm is -0.375, giving
  // contributions 0.25 and -0.75.
  S cp, cm;
  if constexpr (is_real) {
    cp = (1.0 - q) / d;
    cm = (-1.0 - q) / d;
  } else {
    cp = smith_div(S(1.0) - q, d, "((double*) c_diag)[1] != 0");
    cm = smith_div(S(-1.0) - q, d, "((double*) c_diag)[1] != 0");
  }
  double Sp = 0, Sm = 0, Mp = 0, Mm = 0;
  int Cp = 0, Cm = 0;
  unsigned rows = 0;
  for (unsigned t = 0; t < count; ++t) {
    const std::uint32_t j = idx[t];
    // The list may contain the pivot itself and rows already passed; those must not influence the
    // choice, since their part of the solution is settled.
    if (j <= k) continue;
    ++rows;
    const S v = at<S>(vals, j);
    const S o = at<S>(p->v, static_cast<std::uint64_t>(j) + offset);
    const double sp = mag(v * cp + o), sm = mag(v * cm + o);
    switch (strategy) {
      case 0:
      case 1:
      case 2:
        Sp += sp;
        Sm += sm;
        break;
      // The counts compare each new entry with the old one o: clear growth scores +1, clear
      // shrinkage -1, and entries up to 0.5 are ignored as too small. With o = 0.2 and sp = 0.6
      // the threshold is 0.5, so Cp rises; with o = 1 and sp = 0.3 it falls.
      case 3: {
        Sp += sp;
        Sm += sm;
        Mp = std::max(Mp, sp);
        Mm = std::max(Mm, sm);
        const double mo = mag(o), th = std::max(2.0 * mo, 0.5);
        if (sp > th) ++Cp;
        if (mo > std::max(2.0 * sp, 0.5)) --Cp;
        if (sm > th) ++Cm;
        if (mo > std::max(2.0 * sm, 0.5)) --Cm;
        break;
      }
      case 4:
      // The scoring is the same as in strategy 3, but the reference is the magnitude of d * v
      // instead of the old entry of p.
      case 5: {
        const double g = mag(d * v), th = std::max(2.0 * g, 0.5);
        if (sp > th) ++Cp;
        if (g > std::max(2.0 * sp, 0.5)) --Cp;
        if (sm > th) ++Cm;
        if (g > std::max(2.0 * sm, 0.5)) --Cm;
        break;
      }
      default:
        break;
    }
  }
  // These zeros are what the caller receives when strategy 3 rejects the pivot or when the
  // strategy number is unknown; est_out is not written in either case.
  S x{};
  double result = 0.0;
  switch (strategy) {
    case 0:
    case 1:
    case 2: {
      if constexpr (is_real) {
        // The multiplier's own magnitude counts along with the new entries, so the choice still
        // means something when no rows remain. A tie goes to the minus sign.
        const bool plus = mag(cp) + Sp > mag(cm) + Sm;
        const S r = plus ? cp : cm;
        if (strategy == 1) {
          *est_out = r * d;
          x = r * d;
          result = mag(r * d);
        } else {
          *est_out = r;
          x = r;
          // The shift is the mean magnitude of the new entries for the chosen sign; the row test
          // prevents a division by zero in the last column.
          if (strategy == 2 && rows > 0) x = r + (plus ? Sp : Sm) / rows;
          result = mag(r);
        }
      }
      break;
    }
    case 3: {
      // The bound is tested for the sign with the larger sum, here with ties going to plus. The
      // product d * cp is 1 - q again, so the pivot row's own growth takes part in the maximum.
      const bool a_plus = Sp >= Sm;
      const double m = std::max(a_plus ? Mp : Mm, mag(d * (a_plus ? cp : cm)));
      if (!(m <= bound)) {
        result = m;  // too dangerous: x stays 0, est_out untouched
        break;
      }
      // The sign handed back is chosen by the counts and may differ from the one just tested. The
      // result is the maximum for this second sign, so it can lie above the bound although the
      // test passed, and a caller has to compare it itself.
      const bool b_plus = Cp >= Cm;
      const S B = b_plus ? cp : cm;
      *est_out = mag(d * B);
      x = B;
      result = std::max(b_plus ? Mp : Mm, mag(d * B));
      break;
    }
    case 4:
    case 5: {
      if constexpr (is_real) {
        const S r = Cp > Cm ? cp : cm;
        *est_out = r;
        x = r;
        result = mag(r);
      }
      break;
    }
    default:
      break;
  }
  if (x_out != nullptr) *x_out = x;
  return result;
}

// ------------------------------------------------------------- 2x2 estimate

template <class S>
double est22(const std::uint32_t* idx, const double* vals1, const double* vals2, unsigned count, int strategy, vec* p,
             double bound, unsigned k, S* x1_out, S* x2_out, unsigned offset, double* est1_out, double* est2_out) {
  constexpr bool is_real = std::is_same_v<S, double>;
  if (!is_real && strategy >= 0 && strategy <= 2) precondition_failed("cond_Lk22_delayed_est", "is_complex == 0");
  const S d11 = at<S>(vals1, k), d21 = at<S>(vals1, static_cast<std::uint64_t>(k) + 1),
          d22 = at<S>(vals2, static_cast<std::uint64_t>(k) + 1);
  // The inverse of the symmetric pivot block is written in terms scaled by d21, which must
  // therefore be nonzero. This avoids forming d11 * d22 - d21 * d21 directly, where large entries
  // could overflow. For d11 = d22 = 1 and d21 = 2, t11 = t22 = 0.5 and s = -2/3.
  S t11, t22, s;
  if constexpr (is_real) {
    t11 = d11 / d21;
    t22 = d22 / d21;
    s = 1.0 / ((t11 * t22 - 1.0) * d21);
  } else {
    t11 = smith_div(d11, d21, "((double*) c_d21)[1] != 0");
    t22 = smith_div(d22, d21, "((double*) c_d21)[1] != 0");
    s = smith_div(S(1.0), t11 * t22 - S(1.0), "((double*) val)[1] != 0");
    s = smith_div(s, d21, "((double*) c_d21)[1] != 0");
  }
  const S q1 = at<S>(p->v, static_cast<std::uint64_t>(k) + offset);
  const S q2 = at<S>(p->v, static_cast<std::uint64_t>(k) + 1 + offset);
  // Candidate c takes its two signs from position c of both tables, in the order ++, +-, -+, --.
  // The order matters because ties below go to the lowest index.
  constexpr double sig1[4] = {1, 1, -1, -1}, sig2[4] = {1, -1, 1, -1};
  S y1[4], y2[4];
  for (int c = 0; c < 4; ++c) {
    const S r1 = S(sig1[c]) - q1, r2 = S(sig2[c]) - q2;
    // These two lines apply the inverse block to the right-hand side left after subtracting p.
    // Continuing the example with q1 = q2 = 0, the pair (1, -1) gives y1 = -1 and y2 = 1, and
    // indeed 1 * -1 + 2 * 1 = 1 and 2 * -1 + 1 * 1 = -1.
    y1[c] = s * (t22 * r1 - r2);
    y2[c] = s * (t11 * r2 - r1);
  }
  double sum[4] = {0, 0, 0, 0}, mx[4] = {0, 0, 0, 0};
  int cnt[4] = {0, 0, 0, 0};
  for (unsigned t = 0; t < count; ++t) {
    const std::uint32_t j = idx[t];
    if (j <= k + 1) continue;
    const S a1 = at<S>(vals1, j), a2 = at<S>(vals2, j);
    const S o = at<S>(p->v, static_cast<std::uint64_t>(j) + offset);
    // This is the size of row j after division by the pivot block, independent of the signs. With
    // the same block, a1 = 3 and a2 = 0 give entries -1 and 2, so g = 3.
    const double g = mag(s * (t22 * a1 - a2)) + mag(s * (t11 * a2 - a1));
    for (int c = 0; c < 4; ++c) {
      const double sc = mag(y1[c] * a1 + y2[c] * a2 + o);
      switch (strategy) {
        case 0:
        case 1:
        case 2:
          sum[c] += sc;
          break;
        case 3:
          sum[c] += sc;
          mx[c] = std::max(mx[c], sc);
          // Strategy 3 needs sums and maxima as well as the counts, so it shares the counting with
          // strategies 4 and 5. Without the fall-through its counts would stay zero and the first
          // pair would always be chosen.
          [[fallthrough]];
        case 4:
        case 5:
          // An entry scores when it exceeds both 0.5 and twice the row size g, and loses a point
          // in the reverse case. Unlike the 1x1 kernel, strategy 3 also measures against g here,
          // not against the old entry of p.
          if (sc > std::max(2.0 * g, 0.5)) ++cnt[c];
          if (g > std::max(2.0 * sc, 0.5)) --cnt[c];
          break;
        default:
          break;
      }
    }
  }
  // The check comes before the section that writes outputs, so a refused complex call leaves the
  // caller's variables as they were.
  if (!is_real && (strategy == 4 || strategy == 5)) precondition_failed("cond_Lk22_delayed_est", "is_complex == 0");
  const auto first_max_count = [&] {
    int best = 0;
    for (int c = 1; c < 4; ++c)
      if (cnt[c] > cnt[best]) best = c;
    return best;
  };
  S x1{}, x2{};
  double result = 0.0;
  switch (strategy) {
    case 0:
    case 1:
    case 2: {
      if constexpr (is_real) {
        int best = 0;
        double T[4];
        for (int c = 0; c < 4; ++c) T[c] = mag(y1[c]) + sum[c] + mag(y2[c]);
        for (int c = 1; c < 4; ++c)
          if (T[c] > T[best]) best = c;
        *est1_out = y1[best];
        *est2_out = y2[best];
        x1 = y1[best];
        x2 = y2[best];
        if (strategy == 1) {
          const double w1 = d11 * y1[best] + d21 * y2[best], w2 = d21 * y1[best] + d22 * y2[best];
          result = std::max(w1, w2);
        } else {
          result = std::max(y1[best], y2[best]);
        }
      }
      break;
    }
    case 3: {
      double smax = sum[0];
      for (int c = 1; c < 4; ++c) smax = std::max(smax, sum[c]);
      double m1 = 0, m2 = 0;
      for (int c = 0; c < 4; ++c) {
        // Exact comparison works because smax is a copy of one of the sums. If several pairs share
        // it, the last one determines m1 and m2.
        if (sum[c] != smax) continue;
        const S w1 = d11 * y1[c] + d21 * y2[c], w2 = d21 * y1[c] + d22 * y2[c];
        m1 = std::max(mx[c], mag(w1));
        m2 = std::max(mx[c], mag(w2));
      }
      const double m = std::max(m1, m2);
      // A rejected pivot leaves both multipliers at zero and both estimates unwritten; only the
      // returned value tells the caller about it.
      if (!(m <= bound) || std::isnan(m1) || std::isnan(m2)) {
        result = std::isnan(m1) ? m1 : (std::isnan(m2) ? m2 : m);
        break;
      }
      // As in the 1x1 kernel, the pair returned is chosen by counts and not by the sum used for
      // the bound test, so its maximum is computed afresh and may exceed the bound.
      const int c = first_max_count();
      const S w1 = d11 * y1[c] + d21 * y2[c], w2 = d21 * y1[c] + d22 * y2[c];
      *est1_out = mag(w1);
      *est2_out = mag(w2);
      x1 = y1[c];
      x2 = y2[c];
      result = std::max({mx[c], mag(w1), mag(w2)});
      break;
    }
    case 4:
    case 5: {
      if constexpr (is_real) {
        const int c = first_max_count();
        *est1_out = y1[c];
        *est2_out = y2[c];
        x1 = y1[c];
        x2 = y2[c];
        result = std::max(y1[c], y2[c]);
      }
      break;
    }
    default:
      break;
  }
  // x2_out is considered only when x1_out is given; passing just the second pointer yields
  // nothing.
  if (x1_out != nullptr) {
    *x1_out = x1;
    if (x2_out != nullptr) *x2_out = x2;
  }
  return result;
}

template <class S>
S read_scalar(const double* x) {
  return at<S>(x, 0);
}

}  // namespace

// ------------------------------------------------ single-column steps (real)

double condest_L_k(const smat* L, vec* est, vec* p, unsigned k) {
  VANT_REQUIRE(L != nullptr && est != nullptr && p != nullptr, "L, est and p");
  VANT_REQUIRE(L->is_complex == 0 && L->a != nullptr, "L real with values");
  VANT_REQUIRE(k < L->m && k < est->n && p->n >= L->n && p->is_complex == 0, "k < L->m");
  const std::int32_t b = L->ia[k], e = L->ia[k + 1];
  for (std::int32_t t = b; t < e; ++t)
    VANT_REQUIRE(L->ja[t] >= 0 && static_cast<std::uint32_t>(L->ja[t]) < p->n, "L->ja[i] < p->n");
  // Step 0 corresponds to the choice x = +1, so the values enter p unscaled. Clearing first lets
  // the same vector serve another factor.
  if (k == 0) {
    vant::vec_clear(p);
    for (std::int32_t t = b; t < e; ++t) p->v[L->ja[t]] = L->a[t];
    est->v[0] = 0.0;
    return 1.0;
  }
  // The diagonal of L is one, so the new solution entry is simply the chosen sign minus what p has
  // accumulated.
  const double q = p->v[k], xp = 1.0 - q, xm = -1.0 - q;
  double Sp = 0, Sm = 0;
  for (std::int32_t t = b; t < e; ++t) {
    const std::int32_t j = L->ja[t];
    if (j <= static_cast<std::int32_t>(k)) continue;
    Sp += std::fabs(L->a[t] * xp + p->v[j]);
    Sm += std::fabs(L->a[t] * xm + p->v[j]);
  }
  const double x = Sp > Sm ? xp : xm;
  for (std::int32_t t = b; t < e; ++t)
    if (L->ja[t] > static_cast<std::int32_t>(k)) p->v[L->ja[t]] += std::fabs(L->a[t] * x);
  // The larger of the two magnitudes equals 1 + |q| whichever sign was chosen above. For q = -0.5
  // it is 1.5, even if the sums favoured xm = -0.5.
  const double growth = std::max(std::fabs(xp), std::fabs(xm));
  est->v[k] = growth;
  return growth;
}

// Runs the steps in ascending order, printing each growth value to standard output, and multiplies
// the infinity norms of the growth vector and of L. The running vector takes the larger dimension,
// since it is indexed both by step and by column.
double condest_L(const smat* L) {
  VANT_REQUIRE(L != nullptr, "L != ((void *)0)");
  VecPtr p(vant::vec_new_zero(L->n > L->m ? L->n : L->m, 0)), est(vant::vec_new_zero(L->m, 0));
  for (unsigned k = 0; k < L->m; ++k) std::printf("%e\n", vant::condest_L_k(L, est.get(), p.get(), k));
  std::fflush(stdout);
  return vant::vec_inf_norm(est.get()) * vant::smat_inf_norm(L);
}

double condest_L_simple(const smat* L) {
  VANT_REQUIRE(L != nullptr, "L != ((void *)0)");
  VANT_REQUIRE(L->is_complex == 0 && (L->a != nullptr || L->ia[L->m] == 0), "L real with values");
  const std::uint32_t n = L->m;
  VecPtr x(vant::vec_new_zero(n, 0)), p(vant::vec_new_zero(L->n > n ? L->n : n, 0));
  // Checking every index once here lets the sweep below write to p without further tests.
  for (std::int32_t t = 0; t < L->ia[n]; ++t)
    VANT_REQUIRE(L->ja[t] >= 0 && static_cast<std::uint32_t>(L->ja[t]) < p->n, "L->ja[i] < p->n");
  // Column 0 takes no part in the sweep; its entry of the solution is the
  // one a first step would choose (p_0 = 0, so +-1).
  if (n > 0) x->v[0] = 1.0;
  // The choice is greedy: it maximises the current entry and ignores the effect on later rows.
  // With p_k = 0.5 it takes -1.5, and with p_k = 0 the tie gives -1. No filter for j > k is
  // needed, because entries of p up to k are not read again.
  for (std::uint32_t k = 1; k < n; ++k) {
    const double xp = 1.0 - p->v[k], xm = -1.0 - p->v[k];
    const double xk = std::fabs(xp) > std::fabs(xm) ? xp : xm;
    x->v[k] = xk;
    for (std::int32_t t = L->ia[k]; t < L->ia[k + 1]; ++t) p->v[L->ja[t]] += L->a[t] * xk;
  }
  return vant::vec_inf_norm(x.get()) * vant::smat_inf_norm(L);
}

// Chooses a sign and updates p at once, reporting the multiplier through x_out so that the undo
// can reverse the step. vals is addressed by row index, not by list position.
double condest_L_k_indexed(const std::uint32_t* idx, const double* vals, unsigned count, vec* p, perm* touch,
                           unsigned k, double* x_out) {
  VANT_REQUIRE(vals != nullptr && touch != nullptr, "vals and touch");
  require_rows(idx, count, p, touch, 0, 1);
  // Step 0 does not write x_out; the stored values correspond to a multiplier of 1. The touch
  // counts start at 1 for all rows here, whereas the delayed form starts them at 0.
  if (k == 0) {
    restart(p, touch, 1);
    for (unsigned t = 0; t < count; ++t) p->v[idx[t]] = vals[idx[t]];
    return 1.0;
  }
  require_index(k, p);
  const double q = p->v[k], xp = 1.0 - q, xm = -1.0 - q;
  double Sp = 0, Sm = 0;
  for (unsigned t = 0; t < count; ++t) {
    const std::uint32_t j = idx[t];
    if (j <= k) continue;
    Sp += std::fabs(vals[j] * xp + p->v[j]);
    Sm += std::fabs(vals[j] * xm + p->v[j]);
    ++touch->p[j];
  }
  // The sign is fixed only after all rows have been summed, so the update needs a second pass;
  // changing p during the first would falsify the comparison.
  const double x = Sp > Sm ? xp : xm;
  for (unsigned t = 0; t < count; ++t)
    if (idx[t] > k) p->v[idx[t]] += vals[idx[t]] * x;
  if (x_out != nullptr) *x_out = x;
  return std::max(std::fabs(xp), std::fabs(xm));
}

// Needs the same list, values and k as the step it reverses, and the multiplier that step used.
// The subtraction restores p up to rounding, and the counts exactly.
void condest_L_k_indexed_undo(const std::uint32_t* idx, const double* vals, unsigned count, vec* p, perm* touch,
                              unsigned k, double x) {
  VANT_REQUIRE(vals != nullptr && touch != nullptr, "vals and touch");
  require_rows(idx, count, p, touch, 0, 1);
  for (unsigned t = 0; t < count; ++t) {
    const std::uint32_t j = idx[t];
    if (j <= k) continue;
    p->v[j] -= vals[j] * x;
    --touch->p[j];
  }
}

double condest_U_k_indexed(const std::uint32_t* idx, const double* vals, unsigned count, vec* est, vec* p,
                           unsigned k, double f) {
  VANT_REQUIRE(vals != nullptr && est != nullptr && k < est->n, "vals, est and k < est->n");
  require_rows(idx, count, p, nullptr, 0, 1);
  if (k == 0) {
    vant::vec_clear(p);
    for (unsigned t = 0; t < count; ++t) p->v[idx[t]] = f * vals[idx[t]];
    est->v[0] = 1.0;
    return 1.0;
  }
  require_index(k, p);
  const double q = p->v[k], xp = 1.0 - q, xm = -1.0 - q;
  double Sp = 0, Sm = 0;
  for (unsigned t = 0; t < count; ++t) {
    const std::uint32_t j = idx[t];
    if (j <= k) continue;
    // The factor f is applied at each use, so the caller's values stay unscaled; selection and
    // update must use the same f or the sign would be chosen for a different column.
    const double v = f * vals[j];
    Sp += std::fabs(v * xp + p->v[j]);
    Sm += std::fabs(v * xm + p->v[j]);
  }
  const double x = Sp > Sm ? xp : xm;
  for (unsigned t = 0; t < count; ++t)
    if (idx[t] > k) p->v[idx[t]] += std::fabs(f * vals[idx[t]] * x);
  const double growth = std::max(std::fabs(xp), std::fabs(xm));
  est->v[k] = growth;
  return growth;
}

double condest_L_k_delayed(const std::uint32_t* idx, const double* vals, unsigned count, vec* p, perm* touch,
                           unsigned k, double* x_out, unsigned offset) {
  VANT_REQUIRE(vals != nullptr && touch != nullptr, "vals and touch");
  require_rows(idx, count, p, touch, offset, 1);
  if (k == 0) {
    // As in the undelayed form, x_out stays unwritten at step 0. The values go in undivided, which
    // matches a multiplier of d in the undo's convention, since d * (1 / d) is 1.
    restart(p, touch, 0);
    for (unsigned t = 0; t < count; ++t) p->v[static_cast<std::uint64_t>(idx[t]) + offset] = vals[idx[t]];
    return 1.0;
  }
  require_index(static_cast<std::uint64_t>(k) + offset, p);
  const double d = vals[k];
  // A zero pivot has no finite reciprocal: refuse it before p is touched
  // (its reciprocal would spread infinities through the running vector).
  const double r = d == 0.0 ? 0.0 : 1.0 / d;
  // An infinite pivot ends here too, because its reciprocal is zero.
  if (r == 0.0) precondition_failed("condest_L_k_delayed", "diag_recip != 0.0");
  const double q = p->v[k + offset], xp = (1.0 - q) * r, xm = (-1.0 - q) * r;
  double Sp = 0, Sm = 0;
  for (unsigned t = 0; t < count; ++t) {
    const std::uint32_t j = idx[t];
    if (j <= k) continue;
    const std::uint64_t o = static_cast<std::uint64_t>(j) + offset;
    Sp += std::fabs(vals[j] * xp + p->v[o]);
    Sm += std::fabs(vals[j] * xm + p->v[o]);
    ++touch->p[o];
  }
  const double x = Sp > Sm ? xp : xm;
  // The reported multiplier has the pivot put back in, so it is the sign minus q. With d = 2 and q
  // = 0.5, the minus choice uses x = -0.75 for the update and reports -1.5.
  if (x_out != nullptr) *x_out = x * d;
  for (unsigned t = 0; t < count; ++t)
    if (idx[t] > k) p->v[static_cast<std::uint64_t>(idx[t]) + offset] += vals[idx[t]] * x;
  return std::max(std::fabs(1.0 - q), std::fabs(-1.0 - q));
}

void condest_L_k_delayed_undo(const std::uint32_t* idx, const double* vals, unsigned count, vec* p, perm* touch,
                              unsigned k, double x, unsigned offset) {
  VANT_REQUIRE(vals != nullptr && touch != nullptr, "vals and touch");
  require_rows(idx, count, p, touch, offset, 1);
  const double d = vals[k];
  if (d == 0.0) precondition_failed("condest_L_k_delayed_undo", "diag != 0.0");
  // Dividing by the pivot recovers the multiplier that was applied to p, for example -1.5 * 0.5 =
  // -0.75. vals[k] must therefore still hold the same pivot as in the forward step.
  const double xs = x * (1.0 / d);
  for (unsigned t = 0; t < count; ++t) {
    const std::uint32_t j = idx[t];
    if (j <= k) continue;
    const std::uint64_t o = static_cast<std::uint64_t>(j) + offset;
    p->v[o] -= vals[j] * xs;
    --touch->p[o];
  }
}

// ---------------------------------------------- estimate / commit (delayed)

double cond_Lk11_delayed_est(const std::uint32_t* idx, const double* vals, unsigned count, int strategy, vec* p,
                             perm* touch, double bound, unsigned k, double* x_out, unsigned offset, double* est_out,
                             int is_complex) {
  VANT_REQUIRE(vals != nullptr && est_out != nullptr, "vals and est_out");
  const int w = is_complex ? 2 : 1;
  // No touch vector is passed for checking, because the estimate does not address single counts;
  // it only resets them all at step 0.
  require_rows(idx, count, p, nullptr, offset, w);
  require_index(static_cast<std::uint64_t>(k) + offset, p);
  // The reset must come before the kernel reads p and after the checks, so a refused call changes
  // nothing. It is the only write an estimate makes to p, and repeating it for another pivot
  // candidate at step 0 does no harm.
  if (k == 0) restart(p, touch, 0);
  // The casts rely on the C++ guarantee that a complex double can be accessed as two consecutive
  // doubles, so x_out must have room for both.
  if (is_complex)
    return est11<cplx>(idx, vals, count, strategy, p, bound, k, reinterpret_cast<cplx*>(x_out), offset, est_out);
  return est11<double>(idx, vals, count, strategy, p, bound, k, x_out, offset, est_out);
}

void cond_Lk11_delayed_commit(const std::uint32_t* idx, const double* vals, unsigned count, vec* p, perm*,
                              unsigned k, const double* x, unsigned offset, int is_complex) {
  VANT_REQUIRE(vals != nullptr && x != nullptr, "vals and x");
  const int w = is_complex ? 2 : 1;
  require_rows(idx, count, p, nullptr, offset, w);
  // The argument serves only to select the scalar type; its value is not used.
  const auto run = [&](auto tag) {
    using S = decltype(tag);
    const S xv = read_scalar<S>(x);
    for (unsigned t = 0; t < count; ++t)
      if (idx[t] > k) add<S>(p->v, static_cast<std::uint64_t>(idx[t]) + offset, at<S>(vals, idx[t]) * xv);
  };
  if (is_complex)
    run(cplx{});
  else
    run(0.0);
}

double cond_Lk22_delayed_est(const std::uint32_t* idx, const double* vals1, const double* vals2, unsigned count,
                             int strategy, vec* p, perm* touch, double bound, unsigned k, double* x1_out,
                             double* x2_out, unsigned offset, double* est1_out, double* est2_out, int is_complex) {
  VANT_REQUIRE(vals1 != nullptr && vals2 != nullptr && est1_out != nullptr && est2_out != nullptr,
               "vals1, vals2, est1_out and est2_out");
  const int w = is_complex ? 2 : 1;
  require_rows(idx, count, p, nullptr, offset, w);
  // Row k + 1 is the higher of the two pivot rows, so testing it covers row k as well.
  require_index(static_cast<std::uint64_t>(k) + 1 + offset, p);
  if (k == 0) restart(p, touch, 0);
  if (is_complex)
    return est22<cplx>(idx, vals1, vals2, count, strategy, p, bound, k, reinterpret_cast<cplx*>(x1_out),
                       reinterpret_cast<cplx*>(x2_out), offset, est1_out, est2_out);
  return est22<double>(idx, vals1, vals2, count, strategy, p, bound, k, x1_out, x2_out, offset, est1_out, est2_out);
}

void cond_Lk22_delayed_commit(const std::uint32_t* idx, const double* vals1, const double* vals2, unsigned count,
                              vec* p, perm*, unsigned k, const double* x1, const double* x2, unsigned offset,
                              int is_complex) {
  VANT_REQUIRE(vals1 != nullptr && vals2 != nullptr && x1 != nullptr && x2 != nullptr, "vals1, vals2, x1 and x2");
  const int w = is_complex ? 2 : 1;
  require_rows(idx, count, p, nullptr, offset, w);
  const auto run = [&](auto tag) {
    using S = decltype(tag);
    // Multipliers left at zero by a rejected estimate would add nothing here, as long as the
    // column values are finite.
    const S a = read_scalar<S>(x1), b = read_scalar<S>(x2);
    for (unsigned t = 0; t < count; ++t) {
      const std::uint32_t j = idx[t];
      // Both columns contribute in one signed addition, and rows k and k + 1 are skipped because
      // they belong to the pivot itself.
      if (j > k + 1) add<S>(p->v, static_cast<std::uint64_t>(j) + offset, a * at<S>(vals1, j) + b * at<S>(vals2, j));
    }
  };
  if (is_complex)
    run(cplx{});
  else
    run(0.0);
}

}  // namespace velquor::vant
