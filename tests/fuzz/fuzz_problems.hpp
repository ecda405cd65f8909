// The matrices of the solver-entry fuzz driver: random patterns of every
// storage kind with well-conditioned values, their checks, the dense
// matrix a type makes of them and the scaled residual of a solve.
#pragma once

#include <algorithm>
#include <complex>
#include <vector>

#include "../support/accuracy_judge.hpp"
#include "fuzz_common.hpp"
#include "fuzz_dense.hpp"

namespace fuzz {

inline bool is_complex(int t) { return t == 3 || t == 4 || t == -4 || t == 6 || t == 13; }
inline bool symmetric_storage(int t) { return t == 2 || t == -2 || t == 4 || t == -4 || t == 6; }
inline bool hermitian(int t) { return t == 4 || t == -4; }
inline bool valid_type(int t) {
  return t == 1 || t == 2 || t == -2 || t == 3 || t == 4 || t == -4 || t == 6 || t == 11 || t == 13;
}
// Whether values made for type `made` stand for the same matrix when a
// call gives them as type `t` (same arithmetic and the same entries).
inline bool same_matrix(int t, int made) {
  if (t == made) return true;
  auto pair = [&](int u, int v) { return (t == u && made == v) || (t == v && made == u); };
  return pair(1, 11) || pair(3, 13) || pair(2, -2);
}
// Types whose analysis keeps the matching and scaling settings.
inline bool scalable_type(int t) { return t == -2 || t == -4 || t == 6 || t == 11 || t == 13; }

struct Problem {
  int type = 2;  // the type the values were made for
  int n = 1;
  std::vector<int> ia, ja;
  std::vector<double> a;  // pairs for the complex types
  bool clean = true;      // well-conditioned values and a valid pattern

  int width() const { return is_complex(type) ? 2 : 1; }
  cplx value(int k) const { return width() == 2 ? cplx(a[2 * k], a[2 * k + 1]) : cplx(a[k], 0.0); }
};

// A 1-based pattern that lies within its arrays: ia starts at 1 and does
// not decrease, ia(n+1) - 1 entries, every column within 1..n.
inline bool pattern_in_range(int n, const std::vector<int>& ia, const std::vector<int>& ja) {
  if (n < 1 || static_cast<int>(ia.size()) < n + 1 || ia[0] != 1) return false;
  for (int i = 0; i < n; ++i)
    if (ia[i + 1] < ia[i]) return false;
  if (ia[n] - 1 > static_cast<int>(ja.size())) return false;
  for (int k = 0; k < ia[n] - 1; ++k)
    if (ja[k] < 1 || ja[k] > n) return false;
  return true;
}

// The pattern the solver's input convention asks for: in range, strictly
// increasing columns, and for symmetric storage the upper triangle with
// every diagonal stored first.
inline bool pattern_sound(int type, int n, const std::vector<int>& ia, const std::vector<int>& ja) {
  if (!pattern_in_range(n, ia, ja)) return false;
  for (int i = 0; i < n; ++i) {
    for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) {
      if (k > ia[i] - 1 && ja[k] <= ja[k - 1]) return false;
      if (symmetric_storage(type) && ja[k] < i + 1) return false;
    }
    if (symmetric_storage(type) && (ia[i + 1] == ia[i] || ja[ia[i] - 1] != i + 1)) return false;
  }
  return true;
}

// The dense matrix that `type` makes of the stored entries (upper
// triangle mirrored for symmetric storage, conjugated for the Hermitian
// types); the pattern must be in range.
inline Dense dense_of(const Problem& p, int type) {
  Dense d(p.n, p.n);
  for (int i = 0; i < p.n; ++i) {
    for (int k = p.ia[i] - 1; k < p.ia[i + 1] - 1; ++k) {
      const int j = p.ja[k] - 1;
      const cplx v = p.value(k);
      d.at(i, j) += v;
      if (symmetric_storage(type) && j != i) d.at(j, i) += hermitian(type) ? std::conj(v) : v;
    }
  }
  return d;
}

// op(A): the dense matrix of dense_of, or its transpose (not conjugated).
inline Dense dense_op(const Problem& p, int type, bool transposed) {
  Dense A = dense_of(p, type);
  if (!transposed) return A;
  Dense T(p.n, p.n);
  for (int i = 0; i < p.n; ++i)
    for (int j = 0; j < p.n; ++j) T.at(i, j) = A.at(j, i);
  return T;
}

// Values on the pattern of p that make it strictly diagonally dominant by
// at least 1 (positive real diagonal for the definite types, real for the
// Hermitian ones).
inline void make_values(Rng& r, Problem& p) {
  const int type = p.type;
  const int n = p.n;
  const int w = p.width();
  std::vector<double> offsum(static_cast<std::size_t>(n), 0.0);
  p.a.assign(p.ja.size() * w, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int k = p.ia[i] - 1; k < p.ia[i + 1] - 1; ++k) {
      const int j = p.ja[k] - 1;
      if (i == j) continue;
      double mag2 = 0.0;
      for (int c = 0; c < w; ++c) {
        p.a[k * w + c] = r.sym();
        mag2 += std::fabs(p.a[k * w + c]);
      }
      offsum[i] += mag2;
      if (symmetric_storage(type)) offsum[j] += mag2;
    }
  }
  const bool definite = type == 2 || type == 4;
  for (int i = 0; i < n; ++i) {
    for (int k = p.ia[i] - 1; k < p.ia[i + 1] - 1; ++k) {
      if (p.ja[k] - 1 != i) continue;
      double d = offsum[i] + 1.0 + r.unit();
      if (!definite && r.chance(50)) d = -d;
      p.a[k * w] = d;
      if (w == 2) p.a[k * w + 1] = hermitian(type) ? 0.0 : 0.25 * r.sym();
    }
  }
  p.clean = true;
}

// A random pattern with the diagonal, of the storage the type asks for,
// with well-conditioned values: random (n up to 24) or a 2D grid (n up to
// 144, whose nested dissection has parts and separators).
inline Problem make_problem(Rng& r, int type, int n, bool grid = false) {
  Problem p;
  p.type = type;
  std::vector<std::vector<int>> rows;
  if (grid) {
    const int k = r.range(4, 12);
    n = k * k;
    rows.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const int x = i % k, y = i / k;
      rows[i].push_back(i);
      for (int j : {x + 1 < k ? i + 1 : -1, y + 1 < k ? i + k : -1}) {
        if (j < 0) continue;
        rows[i].push_back(j);
        if (!symmetric_storage(type)) rows[j].push_back(i);
      }
    }
  } else {
    rows.resize(static_cast<std::size_t>(n));
    const bool diagonal_only = r.chance(6);
    const int density = r.range(0, 40);
    for (int i = 0; i < n; ++i) {
      rows[i].push_back(i);
      if (diagonal_only) continue;
      for (int j = 0; j < n; ++j) {
        if (j == i || !r.chance(density)) continue;
        if (symmetric_storage(type)) {
          if (j > i) rows[i].push_back(j);
        } else {
          rows[i].push_back(j);
          if (type == 1 || type == 3) rows[j].push_back(i);  // structurally symmetric
        }
      }
      if (!symmetric_storage(type) && i + 1 < n && r.chance(50)) {  // keep it connected now and then
        rows[i].push_back(i + 1);
        if (type == 1 || type == 3) rows[i + 1].push_back(i);
      }
    }
  }
  p.n = n;
  p.ia.push_back(1);
  for (int i = 0; i < n; ++i) {
    std::sort(rows[i].begin(), rows[i].end());
    rows[i].erase(std::unique(rows[i].begin(), rows[i].end()), rows[i].end());
    for (int j : rows[i]) p.ja.push_back(j + 1);
    p.ia.push_back(static_cast<int>(p.ja.size()) + 1);
  }
  make_values(r, p);
  return p;
}

// Worst scaled residual ||op(A) x - b||_inf / (||A||_inf ||x||_inf + ||b||_inf)
// over the nb right-hand sides; op(A) is A or A^T (transposed) of the
// matrix `type` makes of p.
inline double scaled_residual(const Problem& p, int type, bool transposed, const double* x, const double* b,
                              int nb) {
  const int n = p.n;
  const bool cpx = is_complex(type);
  const Dense A = dense_op(p, type, transposed);
  const double anorm = norm_inf(A);
  double worst = 0.0;
  for (int c = 0; c < nb; ++c) {
    auto entry = [&](const double* v, int i) {
      const std::size_t k = static_cast<std::size_t>(c) * n + i;
      return cpx ? cplx(v[2 * k], v[2 * k + 1]) : cplx(v[k], 0.0);
    };
    double r = 0.0, xn = 0.0, bn = 0.0;
    for (int i = 0; i < n; ++i) {
      if (!finite(entry(x, i))) return INFINITY;
      cplx y = 0.0;
      for (int j = 0; j < n; ++j) y += A.at(i, j) * entry(x, j);
      r = std::max(r, mag(y - entry(b, i)));
      xn = std::max(xn, mag(entry(x, i)));
      bn = std::max(bn, mag(entry(b, i)));
    }
    const double denom = anorm * xn + bn;
    if (denom > 0.0) worst = std::max(worst, r / denom);
  }
  return worst;
}

// The worst over the nb columns of the two backward errors of x (the
// judge's measures, tests/support/accuracy_judge.hpp: the componentwise
// one of Arioli, Demmel and Duff with every row against its own terms, and
// the normwise one in the power-of-two equilibrated units) and of the
// relative residual ||b - op(A) x||_2 / ||b||_2;
// infinite for a value of x that is not finite.
struct SolutionMeasures {
  double omega = 0.0;   // componentwise, every row against its own terms
  // The same with Arioli, Demmel and Duff's second measure for rows whose
  // terms lie at rounding level (against ||A_i||_1 max |x_j| instead).
  double omega2 = 0.0;
  double normwise = 0.0;
  double relative_residual = 0.0;
  // ||(|A||x| + |b|)||_2 / ||b||_2, the largest of the columns': how far a
  // componentwise backward error bounds the relative residual.
  double reach = 0.0;
};
inline SolutionMeasures solution_measures(const Problem& p, int type, bool transposed, const double* x,
                                          const double* b, int nb) {
  const int n = p.n;
  const bool cpx = is_complex(type);
  const Dense A = dense_op(p, type, transposed);
  const vqsupport::BackwardErrorMeter meter = vqsupport::BackwardErrorMeter::dense(n, A.v.data());
  SolutionMeasures m;
  std::vector<cplx> xc(static_cast<std::size_t>(n)), bc(static_cast<std::size_t>(n));
  for (int c = 0; c < nb; ++c) {
    for (int i = 0; i < n; ++i) {
      const std::size_t k = static_cast<std::size_t>(c) * n + i;
      xc[i] = cpx ? cplx(x[2 * k], x[2 * k + 1]) : cplx(x[k], 0.0);
      bc[i] = cpx ? cplx(b[2 * k], b[2 * k + 1]) : cplx(b[k], 0.0);
      if (!finite(xc[i])) return {INFINITY, INFINITY, INFINITY, INFINITY, INFINITY};
    }
    const vqsupport::BackwardError e = meter.measure(xc.data(), bc.data());
    m.omega = std::max(m.omega, e.plain);
    m.omega2 = std::max(m.omega2, e.omega);
    m.normwise = std::max(m.normwise, e.normwise);
    double r2 = 0.0, b2 = 0.0, t2 = 0.0;
    for (int i = 0; i < n; ++i) {
      cplx y = 0.0;
      double terms = std::abs(bc[i]);
      for (int j = 0; j < n; ++j) y += A.at(i, j) * xc[j], terms += std::abs(A.at(i, j)) * std::abs(xc[j]);
      r2 += std::norm(bc[i] - y), b2 += std::norm(bc[i]), t2 += terms * terms;
    }
    if (b2 > 0.0) {
      m.relative_residual = std::max(m.relative_residual, std::sqrt(r2 / b2));
      m.reach = std::max(m.reach, std::sqrt(t2 / b2));
    }
  }
  return m;
}

// Whether the relative residuals of the nb columns of x, where above 2e-6
// (where A x = b may have no solution), are within 100 times those of a
// dense LU with partial pivoting of op(A): false where that LU meets a zero
// pivot (A is singular: a solution so far from b is no solution) or leaves
// a residual 100 times smaller.
inline bool residual_as_dense(const Problem& p, int type, bool transposed, const double* x, const double* b, int nb) {
  const int n = p.n;
  const bool cpx = is_complex(type);
  const Dense A = dense_op(p, type, transposed);
  const auto relres = [&](const std::vector<cplx>& z, const std::vector<cplx>& rhs) {
    double r2 = 0.0, b2 = 0.0;
    for (int i = 0; i < n; ++i) {
      cplx y = 0.0;
      for (int j = 0; j < n; ++j) y += A.at(i, j) * z[j];
      r2 += std::norm(rhs[i] - y), b2 += std::norm(rhs[i]);
    }
    return b2 > 0.0 ? std::sqrt(r2 / b2) : (r2 > 0.0 ? INFINITY : 0.0);
  };
  Dense LU = A;
  std::vector<int> piv;
  const bool regular = lu_factor(LU, piv);
  for (int c = 0; c < nb; ++c) {
    std::vector<cplx> xc(static_cast<std::size_t>(n)), bc(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const std::size_t k = static_cast<std::size_t>(c) * n + i;
      xc[i] = cpx ? cplx(x[2 * k], x[2 * k + 1]) : cplx(x[k], 0.0);
      bc[i] = cpx ? cplx(b[2 * k], b[2 * k + 1]) : cplx(b[k], 0.0);
    }
    const double ours = relres(xc, bc);
    if (ours <= 2e-6) continue;
    if (!regular) return false;
    Dense B(n, 1);
    for (int i = 0; i < n; ++i) B.at(i, 0) = bc[i];
    lu_solve(LU, piv, B);
    std::vector<cplx> xd(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) xd[i] = B.at(i, 0);
    if (!(ours <= 100.0 * std::max(relres(xd, bc), 1e-15))) return false;
  }
  return true;
}

}  // namespace fuzz
