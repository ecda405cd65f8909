// Diagonal-matrix shortcut of the solver entry and its exported routines
// diag_velquor_ (real types) and c_diag_velquor_ (complex types).
#include "interface/diagonal.hpp"

#include <cmath>
#include <complex>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "common/matrix_kind.hpp"
#include "common/entry_guard.hpp"
#include "common/vector_helpers.hpp"
#include "interface/errors.hpp"
#include "interface/params.hpp"
#include "common/solve_arrays.hpp"

namespace velquor {

namespace {

using Complex = std::complex<double>;

/// b / d by Smith's method (no overflow in the intermediate products).
Complex smith_divide(Complex b, Complex d) {
  const double g = b.real(), h = b.imag(), e = d.real(), f = d.imag();
  if (std::abs(f) > std::abs(e)) {
    const double r = e / f, t = e * r + f;
    return {(g * r + h) / t, (r * h - g) / t};
  }
  const double r = f / e, t = f * r + e;
  return {(h * r + g) / t, (h - r * g) / t};
}

/// 1 / d by the same method applied to 1 + 0i.
Complex smith_reciprocal(Complex d) {
  const double e = d.real(), f = d.imag();
  if (std::abs(f) > std::abs(e)) {
    const double r = e / f, t = e * r + f;
    return {r / t, -1.0 / t};
  }
  const double r = f / e, t = f * r + e;
  return {1.0 / t, -r / t};
}

/// Row i (0-based) holds exactly one entry and it is on the diagonal.  Reads
/// ia(i), ia(i+1) and, only when they fit, ja(i): nothing past the n + 1
/// row starts and n column indices a diagonal pattern has.
bool row_is_diagonal(const std::int32_t* ia, const std::int32_t* ja, std::int32_t i) {
  return ia[i] == i + 1 && ia[i + 1] == i + 2 && ja[i] == i + 1;
}

std::int32_t check_rows_real(const DiagonalSystem& s, DiagonalSigns* signs) {
  signs->positive = 0;
  signs->negative = 0;
  for (std::int32_t i = 0; i < s.n; ++i) {
    if (!row_is_diagonal(s.ia, s.ja, i)) return i + 1;
    const double d = s.a[i];
    if (d == 0.0) return -(i + 1);
    if (d > 0.0)
      ++signs->positive;
    else
      ++signs->negative;  // NaN included
  }
  return 0;
}

std::int32_t check_rows_complex(const DiagonalSystem& s) {
  const Complex* a = reinterpret_cast<const Complex*>(s.a);
  for (std::int32_t i = 0; i < s.n; ++i) {
    if (!row_is_diagonal(s.ia, s.ja, i)) return i + 1;
    if (std::abs(a[i]) == 0.0) return -(i + 1);  // modulus without overflow
  }
  return 0;
}

/// x(j, k) for every row j < m and right-hand side k, row j being unknown
/// rows[j] (j itself without a list); rows split statically over the team.
/// One right-hand side divides, several multiply by the reciprocal.  Each
/// value of b is read before the value of x at its place is written, so b
/// and x may be the same array.
template <class S>
void solve_rows(std::int32_t m, std::int32_t nb, const std::int32_t* rows, const S* a, const S* b, S* x) {
  const std::int64_t ld = m;
  par_static<std::int32_t>(m, [&](std::int32_t lo, std::int32_t hi) {
    for (std::int32_t i = lo; i < hi; ++i) {
      const S d = a[rows != nullptr ? rows[i] : i];
      if (nb < 2) {
        if constexpr (std::is_same_v<S, Complex>)
          x[i] = smith_divide(b[i], d);
        else
          x[i] = b[i] / d;
      } else {
        S r;
        if constexpr (std::is_same_v<S, Complex>)
          r = smith_reciprocal(d);
        else
          r = 1.0 / d;
        for (std::int32_t k = 0; k < nb; ++k) x[i + k * ld] = b[i + k * ld] * r;
      }
    }
  });
}

bool ends_in_3(std::int32_t phase) { return phase == 13 || phase == 23 || phase == 33; }

/// The input error of a solve the shortcut cannot run: an iparam(26)
/// outside 0..2, or b and x that share part of their values (the same
/// array is solved in place).  Writes the error block at a nonzero message
/// level, the error (-1, or -7 when silent) and returns true.
bool refused_solve_controls(const SolverArgs& args, const DiagonalSystem& s) {
  std::int32_t code = 0, detail = 0;
  const std::int32_t width = s.complex_values ? 2 : 1;
  if (s.solve_parts < 0 || s.solve_parts > 2) {
    code = check::solve_parts_range;
    detail = s.solve_parts;
  } else if (overlap_of(s.b, s.x, static_cast<std::int64_t>(s.m) * s.nb * width) == ArrayOverlap::partial) {
    code = check::b_x_overlap;
    detail = value_offset(s.b, s.x, width);
  }
  if (code == 0) return false;
  if (*args.message_level != 0) {
    ErrorReport r{-1, code, nullptr, *args.max_fac_store, *args.matrix_number, *args.matrix_type, *args.phase,
                  s.n, s.nb, s.n, s.n, args.iparam, 0, 0, {detail, 0}, nullptr};
    error_info(r);
  }
  *args.error = *args.message_level != 0 ? -1 : -7;
  return true;
}

/// The diagonal and the solution a shortcut solve wrote hold only finite
/// values (an infinite entry would give a finite x whose residual is not).
bool solution_is_finite(const DiagonalSystem& s) {
  const std::int64_t width = s.complex_values ? 2 : 1;
  const std::int64_t count = static_cast<std::int64_t>(s.compact ? s.m : s.n) * s.nb * width;
  bool finite = true;
  for (std::int64_t k = 0; k < count; ++k) finite &= std::isfinite(s.x[k]);
  for (std::int64_t k = 0; k < s.n * width; ++k) finite &= std::isfinite(s.a[k]);
  return finite;
}

/// The error block of a diagonal matrix refused for its zero entries: the
/// first (row `first`, 1-based) and how many there are.
void zero_entry_block(const SolverArgs& args, const DiagonalSystem& s, std::int32_t first) {
  std::int32_t zeros = 0;
  for (std::int32_t i = 0; i < s.n; ++i) {
    const bool zero = s.complex_values ? s.a[2 * static_cast<std::int64_t>(i)] == 0.0 &&
                                             s.a[2 * static_cast<std::int64_t>(i) + 1] == 0.0
                                       : s.a[i] == 0.0;
    if (zero) ++zeros;
  }
  ErrorReport r{-7, zero_diagonal_entry, nullptr, *args.max_fac_store, *args.matrix_number, *args.matrix_type,
                *args.phase, s.n, s.nb, s.n, s.n, args.iparam, 0, 0, {first, zeros}, nullptr};
  error_info(r);
}

bool is_solver_phase(std::int32_t phase) {
  switch (phase) {
    case 11: case 12: case 13: case 22: case 23: case 33: return true;
    default: return false;
  }
}

}  // namespace

std::int32_t diagonal_shortcut(const DiagonalSystem& s, DiagonalSigns* signs) {
  DiagonalSigns local;
  if (signs == nullptr) signs = &local;
  if (s.n >= 1 && (s.ia == nullptr || s.ja == nullptr || s.a == nullptr)) {
    *signs = DiagonalSigns{};
    return 1;  // row 1 cannot be read
  }
  const std::int32_t result = s.complex_values ? check_rows_complex(s) : check_rows_real(s, signs);
  if (result != 0 || !s.solve || s.nb < 1) return result;

  // The rows of b and x: n, or the marked unknowns of the compact layout.
  const std::int32_t m = s.compact ? s.m : s.n;
  const std::int64_t count = static_cast<std::int64_t>(m) * s.nb * (s.complex_values ? 2 : 1);
  if (s.solve_parts == 1) {
    // The forward part of a diagonal factor (L = I, D and U in the
    // backward part): x receives b unchanged, so that the backward part
    // divides once.
    if (s.x != s.b) par_copy<double, std::int64_t>(count, s.b, s.x);
  } else if (s.complex_values) {
    solve_rows<Complex>(m, s.nb, s.compact ? s.rows : nullptr, reinterpret_cast<const Complex*>(s.a),
                        reinterpret_cast<const Complex*>(s.b), reinterpret_cast<Complex*>(s.x));
  } else {
    solve_rows<double>(m, s.nb, s.compact ? s.rows : nullptr, s.a, s.b, s.x);
  }
  if (s.solution_in_b && s.x != s.b) par_copy<double, std::int64_t>(count, s.x, s.b);
  return 0;
}

bool try_diagonal_shortcut(const SolverArgs& args) {
  std::int32_t* iparam = args.iparam;
  const std::int32_t phase = *args.phase;
  const std::int32_t n = *args.n;
  const MatrixKind kind = decode_matrix_type(*args.matrix_type);
  if (par(iparam, ipm::iterative) != 0 || !is_solver_phase(phase)) return false;
  // Calls the shortcut cannot answer soundly go to the driver, whose input
  // check reports them: an unknown type, no rows, missing arrays, or a solve
  // without right-hand sides.
  if (!kind.valid || n < 1) return false;
  if (args.ia == nullptr || args.ja == nullptr || args.a == nullptr) return false;
  if (ends_in_3(phase) && (*args.nb < 1 || args.b == nullptr || args.x == nullptr)) return false;
  // n stored entries alone do not make a diagonal matrix: every row must
  // hold exactly its own diagonal entry (a permutation or a row pair with
  // two entries and none is the driver's).  The row starts are read before
  // any column index, so nothing past a diagonal pattern is touched.
  if (args.ia[n] - 1 != n) return false;
  for (std::int32_t i = 0; i <= n; ++i)
    if (args.ia[i] != i + 1) return false;
  for (std::int32_t i = 0; i < n; ++i)
    if (args.ja[i] != i + 1) return false;

  // The solve's layout: a compact partial solve (iparam(31) >= 2) holds
  // only the unknowns marked (nonzero) in perm, which the shortcut reads
  // itself; without perm the driver refuses the call.
  const bool solve = ends_in_3(phase);
  const bool compact = solve && par(iparam, ipm::partial_solve) >= 2;
  if (compact && args.perm == nullptr) return false;
  // A Schur block of the trailing unknowns (iparam(38) in 1..n, read as the
  // driver reads it) is the driver's: its solve leaves those unknowns at b,
  // and velquor_get_schur and velquor_add_schur read the block from the
  // handle, which the shortcut never fills.
  const bool caller_values = par(iparam, ipm::use_caller_values) != 0;
  const std::int32_t schur = par(iparam, ipm::schur_size);
  if (caller_values && schur >= 1 && schur <= n) return false;

  par(iparam, ipm::transposed) = -1;  // the shortcut answered this call
  std::int32_t result = 0;
  bool nonfinite = false;
  if (phase != 11) {
    std::vector<std::int32_t> marked;
    if (compact) {
      for (std::int32_t i = 0; i < n; ++i)
        if (args.perm[i] != 0) marked.push_back(i);
    }
    DiagonalSystem s;
    s.n = n;
    s.nb = *args.nb;
    s.ia = args.ia;
    s.ja = args.ja;
    s.a = args.a;
    s.b = args.b;
    s.x = args.x;
    s.complex_values = kind.is_complex();
    s.solve = solve;
    s.solution_in_b = par(iparam, ipm::solution_in_b) == 1;
    s.compact = compact;
    s.rows = marked.data();
    s.m = compact ? static_cast<std::int32_t>(marked.size()) : n;
    s.solve_parts = par(iparam, ipm::solve_parts);
    if (solve && refused_solve_controls(args, s)) return true;
    DiagonalSigns signs;
    result = diagonal_shortcut(s, &signs);
    if (result < 0 && *args.message_level != 0) zero_entry_block(args, s, -result);
    if (!s.complex_values) {
      par(iparam, ipm::positive_pivots) = signs.positive;
      par(iparam, ipm::negative_pivots) = signs.negative;
    }
    // The log-determinant asked for (iparam(33) = 1) is that of the
    // diagonal, sum log|a_ii|, as a factorization would report it (0 for
    // the complex types); left out, the caller read the dparam(33) of
    // another matrix, or 0, with success.
    if (result == 0 && caller_values && par(iparam, ipm::log_determinant) == 1 && args.dparam != nullptr) {
      long double logdet = 0;
      if (!s.complex_values)
        for (std::int32_t i = 0; i < n; ++i) logdet += std::log(std::fabs(static_cast<long double>(args.a[i])));
      dpar(args.dparam, dpm::log_determinant) = static_cast<double>(logdet);
    }
    // A solution that is not finite is a numerical failure, as in the
    // driver's solves.
    if (result == 0 && solve && s.nb >= 1 && !solution_is_finite(s)) {
      if (*args.message_level != 0) {
        ErrorReport r{-4, nonfinite_result, nullptr, *args.max_fac_store, *args.matrix_number, *args.matrix_type,
                      phase, n, s.nb, n, n, iparam, 0, 0, {0, 0}, nullptr};
        error_info(r);
      }
      nonfinite = true;
    }
  }
  par(iparam, ipm::factor_entries) = n;
  par(iparam, ipm::gflop_count) = n / 1000000;
  par(iparam, ipm::memory_analysis) = 0;
  par(iparam, ipm::memory_kept) = 0;
  par(iparam, ipm::memory_numeric) = 0;
  par(iparam, ipm::cgs_iterations) = 0;
  *args.error = result != 0 ? -7 : (nonfinite ? -4 : 0);
  return true;
}

}  // namespace velquor

extern "C" {

VELQUOR_EXPORT void diag_velquor_(const std::int32_t* n, const std::int32_t* nb, const std::int32_t* ia,
                                  const std::int32_t* ja, const double* a, double* b, double* x, std::int32_t* result,
                                  const std::int32_t* solution_in_b, const std::int32_t* solve, std::int32_t* positive,
                                  std::int32_t* negative) try {
  velquor::DiagonalSystem s;
  s.n = *n;
  s.nb = *nb;
  s.ia = ia;
  s.ja = ja;
  s.a = a;
  s.b = b;
  s.x = x;
  s.solve = *solve == 1;
  s.solution_in_b = *solution_in_b == 1;
  velquor::DiagonalSigns signs;
  *result = velquor::diagonal_shortcut(s, &signs);
  *positive = signs.positive;
  *negative = signs.negative;
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void c_diag_velquor_(const std::int32_t* n, const std::int32_t* nb, const std::int32_t* ia,
                                    const std::int32_t* ja, const double* a, double* b, double* x, std::int32_t* result,
                                    const std::int32_t* solution_in_b, const std::int32_t* solve) try {
  velquor::DiagonalSystem s;
  s.n = *n;
  s.nb = *nb;
  s.ia = ia;
  s.ja = ja;
  s.a = a;
  s.b = b;
  s.x = x;
  s.complex_values = true;
  s.solve = *solve == 1;
  s.solution_in_b = *solution_in_b == 1;
  *result = velquor::diagonal_shortcut(s, nullptr);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
