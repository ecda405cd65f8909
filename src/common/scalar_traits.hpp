// Small traits over the scalar types of the factorization kernels: double,
// float and std::complex<double> (std::complex<float> where cheap).
//
// Everything that differs between the arithmetics of one kernel family lives
// here: the real type, the magnitudes the pivot searches compare, conjugation
// for Hermitian blocks, the scaled complex division, and the literals of the
// pivot perturbation rule (threshold and replacement per precision).
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <type_traits>

#include "common/double_double.hpp"

namespace velquor {

/// Symmetry of a block: complex symmetric blocks are never conjugated,
/// Hermitian blocks are (for real scalars the two coincide).
enum class Sym { symmetric, hermitian };

template <class T>
struct scalar_traits;

template <>
struct scalar_traits<double> {
  using real = double;
  static constexpr bool is_complex = false;
  static constexpr char letter = 'D';
};

template <>
struct scalar_traits<dd> {
  using real = dd;
  static constexpr bool is_complex = false;
  static constexpr char letter = 'Q';
};

template <>
struct scalar_traits<float> {
  using real = float;
  static constexpr bool is_complex = false;
  static constexpr char letter = 'S';
};

template <>
struct scalar_traits<std::complex<double>> {
  using real = double;
  static constexpr bool is_complex = true;
  static constexpr char letter = 'Z';
};

template <>
struct scalar_traits<std::complex<float>> {
  using real = float;
  static constexpr bool is_complex = true;
  static constexpr char letter = 'C';
};

template <class T>
using real_t = typename scalar_traits<T>::real;

/// The scalar of the caller's values behind a factor of scalar T: the
/// single-precision factors of the mixed-precision mode are made from
/// double values.
template <class T>
struct caller_value {
  using type = T;
};
template <>
struct caller_value<float> {
  using type = double;
};
template <>
struct caller_value<std::complex<float>> {
  using type = std::complex<double>;
};
template <class T>
using caller_value_t = typename caller_value<T>::type;

template <class T>
inline constexpr bool is_complex_v = scalar_traits<T>::is_complex;

/// Real part (the value itself for real scalars).
template <class T>
inline real_t<T> real_part(const T& x) {
  if constexpr (is_complex_v<T>) {
    return x.real();
  } else {
    return x;
  }
}

/// Imaginary part (zero for real scalars).
template <class T>
inline real_t<T> imag_part(const T& x) {
  if constexpr (is_complex_v<T>) {
    return x.imag();
  } else {
    return real_t<T>(0);
  }
}

/// Conjugate (the value itself for real scalars).
template <class T>
inline T conj_value(const T& x) {
  if constexpr (is_complex_v<T>) {
    return std::conj(x);
  } else {
    return x;
  }
}

/// Conjugate only for Hermitian blocks.
template <Sym S, class T>
inline T conj_if(const T& x) {
  if constexpr (S == Sym::hermitian) {
    return conj_value(x);
  } else {
    return x;
  }
}

/// |Re x| + |Im x|: the cheap magnitude of the BLAS i?amax searches
/// (the absolute value for real scalars).
template <class T>
inline real_t<T> abs1(const T& x) {
  if constexpr (is_complex_v<T>) {
    return std::fabs(x.real()) + std::fabs(x.imag());
  } else {
    return std::fabs(x);
  }
}

/// The modulus, computed without overflow (hypot for complex scalars).
template <class T>
inline real_t<T> modulus(const T& x) {
  if constexpr (is_complex_v<T>) {
    return std::hypot(x.real(), x.imag());
  } else {
    return std::fabs(x);
  }
}

/// |x| in double precision for every scalar of the library (float, double,
/// complex<double>): the one magnitude the residual measures, the sums of
/// |A| and the pivot checks compare.
template <class T>
inline double magnitude(const T& x) {
  if constexpr (is_complex_v<T>) {
    return std::abs(x);
  } else {
    return std::fabs(static_cast<double>(x));
  }
}

/// a / b. Complex quotients use Smith's scaled division: the smaller part of
/// the divisor is divided by its larger part first, so that no intermediate
/// square of the divisor can overflow or underflow.
template <class T>
inline T divide(const T& a, const T& b) {
  if constexpr (is_complex_v<T>) {
    using R = real_t<T>;
    const R ar = a.real(), ai = a.imag();
    const R br = b.real(), bi = b.imag();
    if (std::fabs(br) >= std::fabs(bi)) {
      const R ratio = bi / br;
      const R den = br + bi * ratio;
      return T((ar + ai * ratio) / den, (ai - ar * ratio) / den);
    }
    const R ratio = br / bi;
    const R den = bi + br * ratio;
    return T((ar * ratio + ai) / den, (ai * ratio - ar) / den);
  } else {
    return a / b;
  }
}

/// 1 / b by the same division.
template <class T>
inline T reciprocal(const T& b) {
  return divide(T(1), b);
}

/// The value with zero imaginary part (a no-op for real scalars).
template <class T>
inline T real_only(const T& x) {
  return T(real_part(x));
}

/// Threshold and replacement of pivot perturbation, in the working precision
/// of the kernel: a pivot whose magnitude does not exceed `threshold` becomes
/// `replacement` with the sign of its real part.
template <class R>
struct Perturbation {
  R threshold;
  R replacement;
};

/// Which family of kernel asks: the complete-pivoting kernels of double
/// precision replace exact zeros by a much smaller value than the others.
enum class PivotRule { bunch_kaufman, diagonal, complete };

/// The perturbation pair derived from the caller's eps.
///  - double and complex<double>: eps = 0 gives threshold 0 and replacement
///    1e-8 (1e-13 for complete pivoting); any other eps is both.
///  - float: eps up to 5e-8 counts as 0 (threshold 0, replacement 1e-8f);
///    a larger eps is rounded to float and is both.
template <class T>
inline Perturbation<real_t<T>> perturbation_pair(double eps, PivotRule rule) {
  using R = real_t<T>;
  if constexpr (std::is_same_v<R, float>) {
    if (eps <= 5e-8) return {0.0f, 1e-8f};
    const float e = static_cast<float>(eps);
    return {e, e};
  } else {
    if (eps == 0.0) return {0.0, rule == PivotRule::complete ? 1e-13 : 1e-8};
    return {eps, eps};
  }
}

/// The replacement for a perturbed pivot x: the replacement value with the
/// sign bit of Re x (a negative zero gives the negative value) and a zero
/// imaginary part.
template <class T>
inline T perturbed_value(const T& x, real_t<T> replacement) {
  return T(std::copysign(replacement, real_part(x)));
}

/// alpha = (1 + sqrt 17) / 8 of the Bunch-Kaufman pivot test, in the working
/// precision: 0.6403882032022076 for double, the nearest float for float.
template <class R>
inline constexpr R bunch_kaufman_alpha() {
  if constexpr (std::is_same_v<R, float>) {
    return 0.6403881907463074f;
  } else {
    return 0.6403882032022076;
  }
}

}  // namespace velquor
