// Helpers of the selected-inversion and Schur-complement tests: problems in
// the solver's storage, dense LAPACK references (inverse, Schur complement),
// the run of phase 12 and -22, and a scope that makes phase -22 take one way
// of forming the inverse.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/blas_lapack.hpp"
#include "matrix_market.hpp"
#include "test_matrices.hpp"
#include "numerics.hpp"
#include "selinv/inverse_paths.hpp"
#include "solver_fixture.hpp"

namespace selinv_fixture {

using velquor::test::SolverCall;
using cplx = std::complex<double>;
namespace blas = velquor::blas;

/// While it lives, phase -22 takes `way` wherever the call allows it.
struct ForceWay {
  explicit ForceWay(velquor::InverseWay way) { velquor::testing::force_inverse_way(&way); }
  ~ForceWay() { velquor::testing::force_inverse_way(nullptr); }
  ForceWay(const ForceWay&) = delete;
  ForceWay& operator=(const ForceWay&) = delete;
};

/// Dense column-major inverse through LAPACK; false when singular.
template <class T>
bool dense_inverse(std::vector<T>& d, int n) {
  std::vector<int> ipiv(static_cast<std::size_t>(n));
  int info = 0;
  blas::getrf(n, n, d.data(), n, ipiv.data(), info);
  if (info != 0) return false;
  int lwork = -1;
  T q(0);
  if constexpr (std::is_same_v<T, double>) {
    dgetri_(&n, d.data(), &n, ipiv.data(), &q, &lwork, &info);
    lwork = static_cast<int>(q) + n;
    std::vector<T> w(static_cast<std::size_t>(lwork));
    dgetri_(&n, d.data(), &n, ipiv.data(), w.data(), &lwork, &info);
  } else {
    zgetri_(&n, d.data(), &n, ipiv.data(), &q, &lwork, &info);
    lwork = static_cast<int>(q.real()) + n;
    std::vector<T> w(static_cast<std::size_t>(lwork));
    zgetri_(&n, d.data(), &n, ipiv.data(), w.data(), &lwork, &info);
  }
  return info == 0;
}

template <class T>
const T* values_of(const std::vector<double>& a) {
  return reinterpret_cast<const T*>(a.data());
}

/// A matrix in the solver's storage for one type.
struct Problem {
  int type = -2;
  int n = 0;
  std::vector<int> ia, ja;
  std::vector<double> a;  // pairs for complex types
  bool is_complex() const { return type == 6 || type == 13 || type == 3 || type == 4 || type == -4; }
  bool upper() const { return type == 2 || type == -2 || type == 4 || type == -4 || type == 6; }
  vqsupport::Mirror mirror() const {
    if (!upper()) return vqsupport::Mirror::none;
    return (type == 4 || type == -4) ? vqsupport::Mirror::hermitian : vqsupport::Mirror::symmetric;
  }
  template <class T>
  vqsupport::CsrView<T> view() const {
    return {n, ia.data(), ja.data(), values_of<T>(a), mirror()};
  }
};

inline Problem from_csr(const vqsupport::Csr& c, int type) {
  Problem p;
  p.type = type;
  p.n = c.n;
  p.ia = c.ia;
  p.ja = c.ja;
  p.a = c.a;
  return p;
}

/// Dense rows-by-columns problem from a row-major list (0 = absent unless
/// on the diagonal); complex values when `im` is given.
inline Problem dense_problem(int type, int n, const std::vector<double>& re, const std::vector<double>& im = {}) {
  Problem p;
  p.type = type;
  p.n = n;
  p.ia.push_back(1);
  for (int i = 0; i < n; ++i) {
    for (int j = p.upper() ? i : 0; j < n; ++j) {
      const double r = re[i * n + j], m = im.empty() ? 0.0 : im[i * n + j];
      if (r == 0.0 && m == 0.0 && i != j) continue;
      p.ja.push_back(j + 1);
      p.a.push_back(r);
      if (p.is_complex()) p.a.push_back(m);
    }
    p.ia.push_back(static_cast<int>(p.ja.size()) + 1);
  }
  return p;
}

/// Largest difference between the values phase -22 left in `a` and the
/// dense inverse on the stored pattern, relative to the largest such entry
/// of the inverse; -1 when A is singular.  `cond` receives the 1-norm
/// condition number of A.
/// The dense inverse of A (column-major) and A's 1-norm condition number;
/// empty when A is singular.
template <class T>
std::vector<T> dense_inverse_of(const Problem& p, double* cond) {
  std::vector<T> d = vqsupport::dense(p.view<T>());
  auto norm1 = [&](const std::vector<T>& m) {
    double best = 0.0;
    for (int j = 0; j < p.n; ++j) {
      double col = 0.0;
      for (int i = 0; i < p.n; ++i) col += vqsupport::magnitude(m[i + static_cast<std::size_t>(j) * p.n]);
      best = std::max(best, col);
    }
    return best;
  };
  const double na = norm1(d);
  if (!dense_inverse(d, p.n)) return {};
  if (cond != nullptr) *cond = na * norm1(d);
  return d;
}

/// Largest difference between `result` and the dense inverse on A's
/// pattern, relative to the largest inverse entry there; infinite when an
/// entry is not finite.
template <class T>
double pattern_error(const Problem& p, const std::vector<T>& inverse, const std::vector<double>& result) {
  const T* r = values_of<T>(result);
  double diff = 0.0, big = 0.0;
  for (int i = 0; i < p.n; ++i) {
    for (int q = p.ia[i] - 1; q < p.ia[i + 1] - 1; ++q) {
      const T z = inverse[static_cast<std::size_t>(i) + static_cast<std::size_t>(p.ja[q] - 1) * p.n];
      const double d = vqsupport::magnitude(r[q] - z);
      if (!std::isfinite(d)) return std::numeric_limits<double>::infinity();
      diff = std::max(diff, d);
      big = std::max(big, vqsupport::magnitude(z));
    }
  }
  return big > 0.0 ? diff / big : diff;
}

/// pattern_error against A's dense inverse; -1 when A is singular.
template <class T>
double inverse_error(const Problem& p, const std::vector<double>& result, double* cond = nullptr) {
  const std::vector<T> d = dense_inverse_of<T>(p, cond);
  if (d.empty()) return -1.0;
  return pattern_error<T>(p, d, result);
}

struct InverseRun {
  int error_factor = 0;
  int error_inverse = 0;
  std::vector<double> a;  // the values after phase -22
  int perturbed = 0;
};

/// Analysis and factorization (phase 12), then phase -22 on a copy of the
/// values; `setup` adjusts iparam before the first call.
template <class Setup>
InverseRun run_inverse(const Problem& p, int threads, const Setup& setup) {
  // Several threads run the parallel schedules even on these small problems.
  std::optional<velquor::test::ThreadsAsRequested> parallel;
  if (threads > 1) parallel.emplace();
  SolverCall s(p.type);
  s.iparam[ip::threads] = threads;
  setup(s);
  InverseRun r;
  std::vector<double> a = p.a;
  std::vector<int> ia = p.ia, ja = p.ja;
  r.error_factor = s.call(12, p.n, a, ia, ja);
  r.perturbed = s.iparam[ip::perturbed_pivots];
  r.a = p.a;
  r.error_inverse = s.call(-22, p.n, r.a, ia, ja);
  return r;
}

inline InverseRun run_inverse(const Problem& p, int threads = 1) {
  return run_inverse(p, threads, [](SolverCall&) {});
}

/// The solution of A x = b with the factor the handle holds (phase 33).
inline std::vector<double> solve_with(SolverCall& s, const Problem& p, int& error) {
  std::vector<double> a = p.a, b(p.a.size() / p.ja.size() * p.n, 1.0), x(b.size(), 0.0);
  std::vector<int> ia = p.ia, ja = p.ja;
  error = s.call(33, p.n, a, ia, ja, &b, &x);
  return x;
}

/// A sparse unsymmetric matrix whose largest entries lie on a permutation
/// far from the identity: the weighted matching moves its rows, so that
/// most entries of A^-1 on A's pattern lie outside the pattern of the
/// factor.  `diagonal` is the value of every diagonal entry; complex for
/// type 13.
inline Problem matched_problem(int type, int n, double diagonal, unsigned seed = 7) {
  auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 8 & 0xffff; };
  std::vector<int> perm(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) perm[i] = i;
  for (int i = n - 1; i > 0; --i) std::swap(perm[i], perm[next() % (i + 1)]);
  const bool cplx_values = type == 13;
  std::vector<int> rows, cols;
  std::vector<double> vals;
  auto add = [&](int i, int j, double re, double im) {
    rows.push_back(i + 1), cols.push_back(j + 1), vals.push_back(re);
    if (cplx_values) vals.push_back(im);
  };
  for (int i = 0; i < n; ++i) {
    add(i, i, diagonal, 0.0);
    for (int j : {i - 1, i + 1, i - 7, i + 9})
      if (j >= 0 && j < n) add(i, j, -1.0 + 0.25 * (next() % 5), 0.1 * (next() % 3));
    add(i, perm[i], 20.0 + next() % 7, 1.0);
  }
  return from_csr(vqsupport::from_triplets(n, rows, cols, vals, vqsupport::Layout::full, true, cplx_values), type);
}

struct MatrixCase {
  const char* file;
  int type;
};

inline std::string case_name(const ::testing::TestParamInfo<MatrixCase>& info) {
  std::string s = info.param.file;
  s = s.substr(0, s.find('.'));
  for (char& ch : s)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s + "_type" + (info.param.type < 0 ? "m" : "") + std::to_string(std::abs(info.param.type));
}

/// The Schur block of the last S unknowns as phase 12 left it, through
/// velquor_get_schur, as a dense S x S matrix (the symmetric types mirrored,
/// Hermitian conjugated); also the raw arrays.
struct SchurResult {
  int error = 0;
  int entries = 0;
  std::vector<int> iS, jS;
  std::vector<double> values;
};

template <class Setup>
SchurResult factor_with_schur(SolverCall& s, const Problem& p, int S, const Setup& setup) {
  s.iparam[ip::schur_size] = S;
  s.iparam[ip::matching] = 0;
  s.iparam[ip::scaling] = 0;
  setup(s);
  std::vector<double> a = p.a;
  std::vector<int> ia = p.ia, ja = p.ja;
  SchurResult r;
  r.error = s.call(12, p.n, a, ia, ja);
  r.entries = s.iparam[ip::schur_entries];
  r.iS.assign(static_cast<std::size_t>(S) + 1, -7);
  r.jS.assign(static_cast<std::size_t>(std::max(r.entries, 1)), -7);
  r.values.assign(static_cast<std::size_t>(std::max(r.entries, 1)) * (p.is_complex() ? 2 : 1), -7.0);
  velquor_abi::velquor_get_schur(s.handle.data(), &s.max_fac_store, &s.matrix_number, &s.type, r.values.data(),
                                 r.iS.data(), r.jS.data());
  return r;
}

/// The block of s read again with matrix type `type` into arrays the size
/// of `like`'s, each entry -7 beforehand (left so where the read is refused).
inline SchurResult read_schur(SolverCall& s, const SchurResult& like, int type) {
  SchurResult r;
  r.entries = like.entries;
  r.values.assign(like.values.size(), -7.0);
  r.iS.assign(like.iS.size(), -7);
  r.jS.assign(like.jS.size(), -7);
  velquor_abi::velquor_get_schur(s.handle.data(), &s.max_fac_store, &s.matrix_number, &type, r.values.data(),
                                 r.iS.data(), r.jS.data());
  return r;
}

template <class T>
std::vector<T> dense_schur(const Problem& p, const SchurResult& r, int S) {
  std::vector<T> d(static_cast<std::size_t>(S) * S, T(0));
  const T* v = values_of<T>(r.values);
  for (int k = 0; k < S; ++k) {
    for (int q = r.iS[k] - 1; q < r.iS[k + 1] - 1; ++q) {
      const int c = r.jS[q] - 1;
      d[k + static_cast<std::size_t>(c) * S] = v[q];
      if (p.upper() && c != k) {
        d[c + static_cast<std::size_t>(k) * S] =
            p.mirror() == vqsupport::Mirror::hermitian ? vqsupport::conjugated(v[q]) : v[q];
      }
    }
  }
  return d;
}

/// A22 - A21 A11^-1 A12 for the last S unknowns, dense; empty when A11 is
/// singular.
template <class T>
std::vector<T> reference_schur(const Problem& p, int S) {
  const int n = p.n, m = n - S;
  const std::vector<T> d = vqsupport::dense(p.view<T>());
  auto at = [&](int i, int j) { return d[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * n]; };
  std::vector<T> a11(static_cast<std::size_t>(m) * m), a12(static_cast<std::size_t>(m) * S),
      sc(static_cast<std::size_t>(S) * S);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) a11[i + static_cast<std::size_t>(j) * m] = at(i, j);
  for (int j = 0; j < S; ++j)
    for (int i = 0; i < m; ++i) a12[i + static_cast<std::size_t>(j) * m] = at(i, m + j);
  for (int j = 0; j < S; ++j)
    for (int i = 0; i < S; ++i) sc[i + static_cast<std::size_t>(j) * S] = at(m + i, m + j);
  if (m > 0) {
    std::vector<int> ipiv(static_cast<std::size_t>(m));
    int info = 0;
    blas::getrf(m, m, a11.data(), m, ipiv.data(), info);
    if (info != 0) return {};
    blas::getrs('N', m, S, a11.data(), m, ipiv.data(), a12.data(), m, info);
    std::vector<T> a21(static_cast<std::size_t>(S) * m);
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < S; ++i) a21[i + static_cast<std::size_t>(j) * S] = at(m + i, j);
    blas::gemm('N', 'N', S, S, m, T(-1), a21.data(), S, a12.data(), m, T(1), sc.data(), S);
  }
  return sc;
}

/// A dense n x n matrix of the type with a dominant diagonal.
inline Problem dense_test_matrix(int type, int n) {
  std::vector<double> re(static_cast<std::size_t>(n) * n), im(re.size());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const int a = std::min(i, j), b = std::max(i, j);
      const bool sym = type == -2 || type == 2 || type == 6 || type == 4 || type == -4;
      const int u = sym ? a : i, v = sym ? b : j;
      re[i * n + j] = (i == j ? 3.0 * n : 0.0) + std::sin(1.0 + u + 0.37 * v);
      im[i * n + j] = (i == j && (type == 4 || type == -4)) ? 0.0
                                                             : ((type == 4 || type == -4) && i > j ? -1.0 : 1.0) *
                                                                   std::cos(2.0 + u - 0.21 * v) * (i == j ? 1 : 1);
    }
  const bool complex = type == 3 || type == 4 || type == -4 || type == 6 || type == 13;
  return complex ? dense_problem(type, n, re, im) : dense_problem(type, n, re);
}


}  // namespace selinv_fixture
