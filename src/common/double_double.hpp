// Double-double arithmetic: a value as the unevaluated sum hi + lo of two
// doubles (|lo| <= half an ulp of hi), about 106 bits of significand.
// It serves the few computations whose rounding errors the matrix
// amplifies beyond what double precision can absorb (the recurrences of
// selected inversion on a factor with large growth); the kernels it runs
// in are the plain loops of blas_double_double.hpp, no BLAS.
//
// Sums use the cheap form (the error of a sum is bounded relative to the
// magnitudes of its operands, as in double arithmetic, at 2^-104 instead
// of 2^-53); products and quotients are correct to a few units of 2^-104.
// The exact products use the hardware FMA where the build targets it, and
// otherwise Dekker's splitting, whose products must each be rounded: the
// library is built with floating-point contraction off.
#pragma once

#include <cmath>

namespace velquor {

struct dd {
  double hi = 0.0;
  double lo = 0.0;

  constexpr dd() = default;
  constexpr dd(double h) : hi(h) {}  // NOLINT(google-explicit-constructor): a double is a dd
  constexpr dd(int h) : hi(h) {}     // NOLINT(google-explicit-constructor)
  constexpr dd(double h, double l) : hi(h), lo(l) {}
  /// The nearest dd of a long double (exact: 64 bits fit in 106).
  explicit dd(long double x) : hi(static_cast<double>(x)), lo(static_cast<double>(x - static_cast<long double>(hi))) {}
  explicit constexpr operator double() const { return hi + lo; }
};

namespace dd_detail {

/// s + e = a + b exactly.
inline dd two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

/// s + e = a + b exactly, for |a| >= |b|.
inline dd quick_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

/// p + e = a b exactly.
inline dd two_prod(double a, double b) {
  const double p = a * b;
#if defined(__FMA__)
  return {p, std::fma(a, b, -p)};
#else
  constexpr double splitter = 134217729.0;  // 2^27 + 1
  const double ta = splitter * a;
  const double ah = ta - (ta - a), al = a - ah;
  const double tb = splitter * b;
  const double bh = tb - (tb - b), bl = b - bh;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
#endif
}

}  // namespace dd_detail

inline dd operator-(const dd& a) { return {-a.hi, -a.lo}; }

inline dd operator+(const dd& a, const dd& b) {
  dd s = dd_detail::two_sum(a.hi, b.hi);
  s.lo += a.lo + b.lo;
  return dd_detail::quick_two_sum(s.hi, s.lo);
}

inline dd operator-(const dd& a, const dd& b) { return a + (-b); }

inline dd operator*(const dd& a, const dd& b) {
  dd p = dd_detail::two_prod(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return dd_detail::quick_two_sum(p.hi, p.lo);
}

inline dd operator/(const dd& a, const dd& b) {
  const double q1 = a.hi / b.hi;
  dd r = a - dd(q1) * b;
  const double q2 = r.hi / b.hi;
  r = r - dd(q2) * b;
  const double q3 = r.hi / b.hi;
  return dd_detail::quick_two_sum(q1, q2) + dd(q3);
}

inline dd& operator+=(dd& a, const dd& b) { return a = a + b; }
inline dd& operator-=(dd& a, const dd& b) { return a = a - b; }
inline dd& operator*=(dd& a, const dd& b) { return a = a * b; }
inline dd& operator/=(dd& a, const dd& b) { return a = a / b; }

inline bool operator==(const dd& a, const dd& b) { return a.hi == b.hi && a.lo == b.lo; }
inline bool operator!=(const dd& a, const dd& b) { return !(a == b); }

}  // namespace velquor
