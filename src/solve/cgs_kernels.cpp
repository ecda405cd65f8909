// The step kernels of CGS preconditioned by the factor (real and complex
// values; the complex inner products are unconjugated and the divisions
// follow Smith's method): the start, and the two halves of a pass.  The driver (cgs.cpp) and the
// exported cgs_i_, cgs_a_ and cgs_b_ both run these.
#include <algorithm>
#include <cmath>
#include <complex>

#include "common/vector_helpers.hpp"
#include "common/scalar_traits.hpp"
#include "solve/cgs.hpp"

namespace velquor {

namespace {

using zcomplex = std::complex<double>;

// Unconjugated inner product.
template <class T>
T dot(i64 n, const T* x, const T* y) {
  // Real and imaginary parts are two separate real sums. Nothing is conjugated: x = 1+2i, y = 3+4i
  // gives 3-8 = -5 and 4+6 = 10.
  if constexpr (is_complex_v<T>) {
    double re = 0.0, im = 0.0;
    re = par_sum<i64>(n, [&](i64 b, i64 e) {
      double s = 0.0;
      for (i64 i = b; i < e; ++i) s += x[i].real() * y[i].real() - x[i].imag() * y[i].imag();
      return s;
    });
    im = par_sum<i64>(n, [&](i64 b, i64 e) {
      double s = 0.0;
      for (i64 i = b; i < e; ++i) s += x[i].real() * y[i].imag() + x[i].imag() * y[i].real();
      return s;
    });
    return T(re, im);
  } else {
    return par_sum<i64>(n, [&](i64 b, i64 e) {
      double s = 0.0;
      for (i64 i = b; i < e; ++i) s += x[i] * y[i];
      return s;
    });
  }
}

// a / b; complex by Smith's method (the component of larger magnitude first).
template <class T>
T divide(const T& a, const T& b) {
  if constexpr (is_complex_v<T>) {
    const double c = b.real(), d = b.imag();
    // Dividing by the larger component keeps |r| <= 1 and avoids forming c*c + d*d, which could
    // overflow. For (1+2i)/(3+4i) the second branch runs: r = 0.75, den = 6.25, result 0.44+0.08i.
    if (std::fabs(c) >= std::fabs(d)) {
      const double r = d / c, den = c + d * r;
      return T((a.real() + a.imag() * r) / den, (a.imag() - a.real() * r) / den);
    }
    const double r = c / d, den = c * r + d;
    return T((a.real() * r + a.imag()) / den, (a.imag() * r - a.real()) / den);
  } else {
    return a / b;
  }
}

template <class T>
double modulus(const T& v) {
  if constexpr (is_complex_v<T>) {
    return std::abs(v);
  } else {
    return std::fabs(v);
  }
}

template <class T>
T& scalar(const CgsKernel& k, i32 i, int which) {
  // The cast comes before the indexing, so the index counts values: column 1, scalar 3 is entry 9,
  // which is doubles 18 and 19 for complex values.
  return reinterpret_cast<T*>(k.scal)[7 * static_cast<i64>(i) + which - 1];
}

template <class T>
T* vec(double* v) {
  // std::complex<double> is laid out as two adjacent doubles, real part first; offsets added to
  // the result count values.
  return reinterpret_cast<T*>(v);
}
template <class T>
const T* vec(const double* v) {
  return reinterpret_cast<const T*>(v);
}

template <class T>
void start(const CgsKernel& k, i32& status, i32& count) {
  count = 0;
  status = 0;
  const i64 X = static_cast<i64>(k.n) * k.m;
  // q must be zero because the first pass computes u = r~ + beta q with beta = rho, and u has to
  // come out as r~.
  par_fill<T, i64>(X, vec<T>(k.q), T(0));
  par_fill<T, i64>(X, vec<T>(k.p), T(0));
  for (i32 i = 0; i < k.m; ++i) scalar<T>(k, i, 2) = T(1);
}

template <class T>
void first_half(const CgsKernel& k, i32& status, i32& count) {
  count += 1;
  status = 0;
  const i32 n = k.n;
  for (i32 i = 0; i < k.m; ++i) {
    const i64 o = static_cast<i64>(i) * n;
    const T rho = dot<T>(n, vec<T>(k.rt) + o, vec<T>(k.shadow) + o);
    scalar<T>(k, i, 1) = rho;
    T beta;
    if (count == 1) {
      beta = rho;
      par_copy<T, i64>(n, vec<T>(k.rt) + o, vec<T>(k.p) + o);
    } else {
      // A comparison with a NaN is false: it signals no breakdown.
      if (modulus(rho) > 1e15 * modulus(scalar<T>(k, i, 2))) {
        // A nonzero rho after a zero previous rho also ends here, before the division. Scalar 1 is
        // already new, while p and beta are still those of the last pass.
        status = 1;
        return;
      }
      beta = divide(rho, scalar<T>(k, i, 2));
      // Catches rho = 0 after a nonzero previous rho.
      if (modulus(beta) < 1e-45) {
        status = 2;
        return;
      }
      const T* rt = vec<T>(k.rt) + o;
      const T* q = vec<T>(k.q) + o;
      T* p = vec<T>(k.p) + o;
      par_static<i64>(n, [&](i64 b, i64 e) {
        // Equals u + beta (q + beta p) with u = r~ + beta q, from the old q and p. With r~ = 1,
        // beta = 2, q = 3, p = 4: 1 + 2 (6 + 8) = 29.
        for (i64 j = b; j < e; ++j) p[j] = rt[j] + beta * (T(2) * q[j] + beta * p[j]);
      });
    }
    // second_half reads this beta to form u again.
    scalar<T>(k, i, 3) = beta;
  }
}

template <class T>
void second_half(const CgsKernel& k, i32& status, i32 count) {
  status = 0;
  const i32 n = k.n;
  for (i32 i = 0; i < k.m; ++i) {
    const i64 o = static_cast<i64>(i) * n;
    const T rho = scalar<T>(k, i, 1);
    const T sigma = dot<T>(n, vec<T>(k.v) + o, vec<T>(k.shadow) + o);
    scalar<T>(k, i, 7) = sigma;
    T alpha;
    if (count > 1) {
      // A zero sigma with nonzero rho stops here; x, q and v of this column are unchanged, but
      // earlier columns have already advanced.
      if (modulus(rho) > 1e15 * modulus(sigma)) {
        status = 3;
        return;
      }
      alpha = divide(rho, sigma);
      if (modulus(alpha) < 1e-10) {
        status = 4;
        return;
      }
    } else {
      alpha = divide(rho, sigma);
    }
    scalar<T>(k, i, 4) = alpha;
    // Stored only once the tests have passed; the next first_half divides by it.
    scalar<T>(k, i, 2) = rho;
    const T beta = scalar<T>(k, i, 3);
    const T* rt = vec<T>(k.rt) + o;
    T* q = vec<T>(k.q) + o;
    T* v = vec<T>(k.v) + o;
    T* x = vec<T>(k.x) + o;
    par_static<i64>(n, [&](i64 b, i64 e) {
      for (i64 j = b; j < e; ++j) {
        // The order matters: u needs the old q, and the new q needs v before the step replaces it.
        // With r~ = 1, beta = 2, q = 3, alpha = 0.5, v = 4: u = 7, q = 5, v = 6, and x grows by 6.
        const T u = rt[j] + beta * q[j];
        q[j] = u - alpha * v[j];
        v[j] = alpha * (u + q[j]);
        x[j] += v[j];
      }
    });
    scalar<T>(k, i, 5) = beta;
    scalar<T>(k, i, 6) = alpha;
  }
}

}  // namespace

void cgs_i(const CgsKernel& k, i32& status, i32& count) {
  if (k.complex_values) return start<zcomplex>(k, status, count);
  start<double>(k, status, count);
}

void cgs_a(const CgsKernel& k, i32& status, i32& count) {
  if (k.complex_values) return first_half<zcomplex>(k, status, count);
  first_half<double>(k, status, count);
}

// Needs rho and beta from cgs_a of the same pass; count is only read, to exempt the first pass
// from the breakdown tests.
void cgs_b(const CgsKernel& k, i32& status, i32 count) {
  if (k.complex_values) return second_half<zcomplex>(k, status, count);
  second_half<double>(k, status, count);
}

}  // namespace velquor
