// The runtime switch of the numerical factorization and the pivot threshold.
#include "factor_real/dispatch.hpp"

#include <algorithm>
#include <complex>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <limits>

#include "common/memory.hpp"
#include "schedule/tree_sweeps.hpp"

#include "common/threads.hpp"
#include "factor_real/partitioned_dispatch.hpp"
#include "factor_real/supernodal.hpp"
#include "schedule/schedule.hpp"

namespace velquor {

namespace {

using zcomplex = std::complex<double>;

// The arrays every kernel needs; a call that lacks one cannot be factored.
bool complete(const FactorRequest& r, bool lu) {
  const SymbolicFactor& s = *r.symbolic;
  const FactorWork& w = *r.work;
  const bool base = s.xlindx != nullptr && s.lindx != nullptr && s.xlnz != nullptr && s.nmod != nullptr &&
                    s.snode != nullptr && s.xsuper != nullptr && s.xamap != nullptr && s.amap != nullptr &&
                    s.luperm != nullptr && r.factor->pivot != nullptr && w.indmap != nullptr &&
                    w.relind != nullptr && w.link != nullptr && w.length != nullptr && w.temp != nullptr;
  if (!base) return false;
  return !lu || (s.xunz != nullptr && s.xamap_u != nullptr && s.amap_u != nullptr);
}

template <class T>
MatrixValues<caller_value_t<T>> matrix_values(const FactorRequest& r) {
  MatrixValues<caller_value_t<T>> a;
  a.a = static_cast<const caller_value_t<T>*>(r.values);
  a.ja = r.ja;
  a.scale = r.scale;
  a.scaled = r.scaled;
  return a;
}

// Bytes of the factor's values: L, and U behind it for the LU kinds.
i64 factor_bytes(const FactorRequest& r, bool lu) {
  const SymbolicFactor& sf = *r.symbolic;
  const i64 values = lu ? r.factor->u_offset + sf.count_u : sf.count_l;
  const bool single = !r.kind.is_complex() && r.precision == Precision::single_precision;
  const i64 value_bytes = r.kind.is_complex() ? 16 : (single ? 4 : 8);
  return values * value_bytes;
}

// The factor's pages (huge pages, see the driver) made present before the
// kernels start, by a team: the threads take 2 MiB chunks in turn, so that
// the zeroing of fresh pages is shared out evenly, instead of falling on
// the threads that assemble the largest supernodes at the top of the tree
// while the others wait for them.  Pages already present (a factorization
// repeated in the same storage) cost a walk of the page tables.  One thread
// leaves the first touch to its kernels.
void first_touch(const FactorRequest& r, i32 threads, Crew* crew) {
  if (threads <= 1) return;
  const FactorKind k = r.kind.factor_kind();
  const i64 bytes = factor_bytes(r, k == FactorKind::lu_partial || k == FactorKind::lu_complete);
  constexpr i64 chunk = i64{2} << 20;
  const i64 chunks = (bytes + chunk - 1) / chunk;
  if (chunks < 2 || chunks > std::numeric_limits<i32>::max()) return;
  char* values = static_cast<char*>(r.factor->values);
  tree_for_each(crew, threads, static_cast<i32>(chunks), 1, [&](i32 c, i32) {
    const i64 at = static_cast<i64>(c) * chunk;
    populate_pages(values + at, std::min(chunk, bytes - at));
  });
}

}  // namespace

double pivot_threshold(i32 iparam10) {
  if (iparam10 == 0) return 0.0;
  const double k = std::fabs(static_cast<double>(iparam10));
  return std::exp(-k * 2.302585092994046);
}

double maxnorm_a(i32 n, const i32* ia, const i32* ja, const double* a) {
  double f = 0.0;
  for (i32 i = 1; i <= n; ++i) {
    for (i32 p = ia[i - 1]; p < ia[i]; ++p) {
      if (ja[p - 1] == i) continue;
      const double v = std::fabs(a[p - 1]);
      if (!std::isnan(v) && v > f) f = v;
    }
  }
  return f;
}

double maxnorm_a_complex(i32 n, const i32* ia, const i32* ja, const double* a) {
  double f = 0.0;
  for (i32 i = 1; i <= n; ++i) {
    for (i32 p = ia[i - 1]; p < ia[i]; ++p) {
      if (ja[p - 1] == i) continue;
      const double v = std::hypot(a[2 * (p - 1)], a[2 * (p - 1) + 1]);
      if (!std::isnan(v) && v > f) f = v;
    }
  }
  return f;
}

double maxnorm_scaled(i32 n, const i32* ia, const i32* ja, const double* a, bool complex_values, const double* s) {
  double f = 0.0;
  for (i32 i = 1; i <= n; ++i) {
    for (i32 p = ia[i - 1]; p < ia[i]; ++p) {
      const i32 j = ja[p - 1];
      if (j == i || j < 1 || j > n) continue;
      const double m = complex_values ? std::hypot(a[2 * (p - 1)], a[2 * (p - 1) + 1]) : std::fabs(a[p - 1]);
      const double v = m * std::fabs(s[i - 1]) * std::fabs(s[j - 1]);
      if (!std::isnan(v) && v > f) f = v;
    }
  }
  return f;
}

double scaled_threshold(double eps, double offdiag_max) {
  if (eps == 0.0 || !(offdiag_max > 0.0)) return eps;
  if (offdiag_max >= 1.0) return eps / std::sqrt(offdiag_max);
  return eps * std::sqrt(offdiag_max);
}

void float_factor_threshold(double eps, double offdiag_max, float& threshold, float& replacement) {
  if (eps <= 5e-8) {
    threshold = 0.0f;
    replacement = eps == 0.0 ? float_factor_replacement
                             : static_cast<float>(scaled_threshold(float_factor_replacement, offdiag_max));
  } else {
    threshold = replacement = static_cast<float>(scaled_threshold(eps, offdiag_max));
  }
  // An off-diagonal entry so large (infinite) that the scaled value is no
  // normal float: exact zeros only, and the plain replacement, never a
  // zero pivot.
  if (!std::isnormal(replacement)) {
    threshold = 0.0f;
    replacement = float_factor_replacement;
  }
}

i32 factor_team(const SymbolicFactor& sf, i32 threads) {
  return useful_threads(sf, std::min(std::max(threads, 1), std::max(sf.threads, 1)));
}

Status factorize(const FactorRequest& r, FactorInfo& info) {
  info = FactorInfo{};
  if (r.symbolic == nullptr || r.work == nullptr || r.factor == nullptr || r.factor->values == nullptr ||
      r.values == nullptr || !r.kind.valid) {
    return Status::kernel_unavailable;
  }
  const FactorKind k = r.kind.factor_kind();
  const bool lu = k == FactorKind::lu_partial || k == FactorKind::lu_complete;
  if (!complete(r, lu)) return Status::kernel_unavailable;
  // The instance: double, float for the mixed-precision mode (float factors
  // assembled from the caller's doubles) or complex, Hermitian or complex
  // symmetric.  Complex factors are double only; the mixed-precision mode
  // serves the indefinite and the LU types (the definite type keeps its
  // double factor: the input check never sets single precision for it);
  // the Hermitian kinds conjugate (L L^H, L D L^H) and have no LU.
  const bool complex_values = r.kind.is_complex();
  const bool hermitian = complex_values && r.kind.hermitian();
  const bool single = !complex_values && r.precision == Precision::single_precision;
  if (complex_values && r.precision != Precision::double_precision) return Status::kernel_unavailable;
  if (single && k == FactorKind::cholesky) return Status::kernel_unavailable;
  if (hermitian && lu) return Status::kernel_unavailable;
  if (k == FactorKind::lu_complete && r.factor->pivot_col == nullptr) return Status::kernel_unavailable;

  const SymbolicFactor& sf = *r.symbolic;
  FactorWork& w = *r.work;
  const i32 team = std::min(std::max(r.threads, 1), std::max(sf.threads, 1));
  // The partitioned LDL^T mode runs on the caller's team (at most the work
  // slices) whenever the analysis built its partition and the call did not
  // ask for the sequential kernels; in the exact order on one thread too,
  // whose factor is then that of every team.  Its regions are OpenMP's, and
  // so is its first touch: the same threads, none of the handle's helpers
  // beside them.
  if (!complex_values && !single && k == FactorKind::ldlt && (!sf.partition.sequential || sf.tables.exact_order)) {
    const NumericFactor<double> f = typed<double>(*r.factor);
    const MatrixValues<double> a = matrix_values<double>(r);
    const ThreadScope scope(team);
    first_touch(r, team, nullptr);
    Status st = Status::ok;
    if (sssfct_partitioned(sf, f, a, w, r.options, team, info, st)) return st;
  }
  const i32 threads = factor_team(sf, r.threads);
  // The team the work feeds is also the BLAS's: a factorization left on one
  // thread calls BLAS on one thread, not on the caller's count.
  const ThreadScope scope(threads);
  first_touch(r, threads, r.options.crew);
  using FK = FactorKind;
  if (complex_values) {
    using Z = zcomplex;
    // A complex factorization reports no log-determinant: neither the pivots'
    // share nor the scaling's alone, which would be a wrong value.
    FactorOptions o = r.options;
    o.with_logdet = false;
    Status st = Status::kernel_unavailable;
    if (hermitian) {
      constexpr Sym H = Sym::hermitian;
      st = k == FK::cholesky
               ? factor_tree<Z, H, FK::cholesky>(sf, typed<Z>(*r.factor),
                                                 matrix_values<Z>(r), w, o, threads, info)
               : factor_tree<Z, H, FK::ldlt>(sf, typed<Z>(*r.factor), matrix_values<Z>(r), w,
                                             o, threads, info);
    } else {
      constexpr Sym C = Sym::symmetric;
      switch (k) {
        case FK::cholesky:  // no complex symmetric definite type: the LDL^T kernels
        case FK::ldlt:
          st = factor_tree<Z, C, FK::ldlt>(sf, typed<Z>(*r.factor), matrix_values<Z>(r), w, o,
                                           threads, info);
          break;
        case FK::lu_partial:
          st = factor_tree<Z, C, FK::lu_partial>(sf, typed<Z>(*r.factor),
                                                 matrix_values<Z>(r), w, o, threads, info);
          break;
        case FK::lu_complete:
          st = factor_tree<Z, C, FK::lu_complete>(sf, typed<Z>(*r.factor),
                                                  matrix_values<Z>(r), w, o, threads, info);
          break;
      }
    }
    // Nor inertia: the pivots of a complex symmetric D have no sign, and the
    // Hermitian kernels count none either.
    info.logdet = 0.0;
    info.npos = 0;
    info.nneg = 0;
    return st;
  }
  constexpr Sym R = Sym::symmetric;
  const FactorOptions& o = r.options;
  if (single) {
    switch (k) {
      case FK::ldlt:
        return factor_tree<float, R, FK::ldlt>(sf, typed<float>(*r.factor),
                                               matrix_values<float>(r), w, o, threads, info);
      case FK::lu_partial:
        return factor_tree<float, R, FK::lu_partial>(sf, typed<float>(*r.factor),
                                                     matrix_values<float>(r), w, o, threads, info);
      case FK::lu_complete:
        return factor_tree<float, R, FK::lu_complete>(sf, typed<float>(*r.factor),
                                                      matrix_values<float>(r), w, o, threads, info);
      case FK::cholesky:
        break;
    }
    return Status::kernel_unavailable;
  }
  switch (k) {
    case FK::cholesky:
      return factor_tree<double, R, FK::cholesky>(sf, typed<double>(*r.factor),
                                                  matrix_values<double>(r), w, o, threads, info);
    case FK::ldlt:
      return factor_tree<double, R, FK::ldlt>(sf, typed<double>(*r.factor),
                                              matrix_values<double>(r), w, o, threads, info);
    case FK::lu_partial:
      return factor_tree<double, R, FK::lu_partial>(sf, typed<double>(*r.factor),
                                                    matrix_values<double>(r), w, o, threads, info);
    case FK::lu_complete:
      return factor_tree<double, R, FK::lu_complete>(sf, typed<double>(*r.factor),
                                                     matrix_values<double>(r), w, o, threads, info);
  }
  return Status::kernel_unavailable;
}

}  // namespace velquor
