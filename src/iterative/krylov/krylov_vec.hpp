// Vector kernels of the iterative methods on the values of `vec` records of
// one length: plain loops in the caller's thread (the iterative library opens
// no parallel region), templated on the scalar so that the complex symmetric
// methods use the same code with the unconjugated bilinear form.
#pragma once

#include <sys/time.h>

#include <complex>
#include <cstring>

#include "iterative/vant.hpp"
#include "iterative/krylov/vant_krylov.hpp"

namespace velquor::vant::krylov {

using cplx = std::complex<double>;

template <class S>
S* values(vec* v) {
  return reinterpret_cast<S*>(v->v);
}
template <class S>
const S* values(const vec* v) {
  return reinterpret_cast<const S*>(v->v);
}

/// x . y without conjugation.
template <class S>
S dot(const vec* x, const vec* y) {
  const S* a = values<S>(x);
  const S* b = values<S>(y);
  S s{};
  for (std::uint32_t i = 0; i < x->n; ++i) s += a[i] * b[i];
  return s;
}

/// y += a x.
template <class S>
void axpy(vec* y, S a, const vec* x) {
  S* yv = values<S>(y);
  const S* xv = values<S>(x);
  for (std::uint32_t i = 0; i < y->n; ++i) yv[i] += a * xv[i];
}

/// y := x + b y.
template <class S>
void xpby(vec* y, const vec* x, S b) {
  S* yv = values<S>(y);
  const S* xv = values<S>(x);
  for (std::uint32_t i = 0; i < y->n; ++i) yv[i] = xv[i] + b * yv[i];
}

/// y := a x + b y.
template <class S>
void axpby(vec* y, S a, const vec* x, S b) {
  S* yv = values<S>(y);
  const S* xv = values<S>(x);
  for (std::uint32_t i = 0; i < y->n; ++i) yv[i] = a * xv[i] + b * yv[i];
}

/// y := a x.
template <class S>
void scaled_copy(vec* y, S a, const vec* x) {
  S* yv = values<S>(y);
  const S* xv = values<S>(x);
  for (std::uint32_t i = 0; i < y->n; ++i) yv[i] = a * xv[i];
}

inline void copy(vec* dst, const vec* src) {
  if (dst != src) std::memcpy(dst->v, src->v, sizeof(double) * scalars(src));
}

inline void zero(vec* v) { std::memset(v->v, 0, sizeof(double) * scalars(v)); }

/// out := M^-1 in (or its transposed form) into a zeroed out.  Kinds that
/// iterate from the contents of their output (SOR) then apply the same
/// linear operator at every step of a method, whatever the work vector held.
inline vec* precon_into(vec* out, Precon* P, vec* in) {
  if (out != nullptr && out != in) zero(out);
  return vant::precon_solve(out, P, in);
}
inline vec* precon_trans_into(vec* out, Precon* P, vec* in) {
  if (out != nullptr && out != in) zero(out);
  return vant::precon_solve_trans(out, P, in);
}

inline double norm(const vec* v) { return vant::vec_euclid_norm(v); }

/// A new zeroed vector of v's length and kind.
inline vec* like(const vec* v) { return vant::vec_new_zero(v->n, v->is_complex); }

/// Interval timing of a run (the start and end lines).
inline void start_timing(struct timeval* t) { gettimeofday(t, nullptr); }
inline double get_time_span(const struct timeval* t) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<double>(now.tv_sec - t->tv_sec) + 1e-6 * static_cast<double>(now.tv_usec - t->tv_usec);
}

inline double magnitude(double s) { return s < 0 ? -s : s; }
inline double magnitude(const cplx& s) { return std::abs(s); }

}  // namespace velquor::vant::krylov
