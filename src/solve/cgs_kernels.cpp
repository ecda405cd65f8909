// The step kernels of CGS preconditioned by the factor (real values): the
// start, and the two halves of a pass.  The driver (cgs.cpp) and the
// exported cgs_i_, cgs_a_ and cgs_b_ both run these.
#include <algorithm>
#include <cmath>

#include "common/vector_helpers.hpp"
#include "solve/cgs.hpp"

namespace velquor {

namespace {

double dot(i64 n, const double* x, const double* y) {
  return par_sum<i64>(n, [&](i64 b, i64 e) {
    double s = 0.0;
    for (i64 i = b; i < e; ++i) s += x[i] * y[i];
    return s;
  });
}

double& scalar(const CgsKernel& k, i32 i, int which) { return k.scal[7 * static_cast<i64>(i) + which - 1]; }

}  // namespace

void cgs_i(const CgsKernel& k, i32& status, i32& count) {
  count = 0;
  status = 0;
  const i64 X = static_cast<i64>(k.n) * k.m;
  par_fill<double, i64>(X, k.q, 0.0);
  par_fill<double, i64>(X, k.p, 0.0);
  for (i32 i = 0; i < k.m; ++i) scalar(k, i, 2) = 1.0;
}

void cgs_a(const CgsKernel& k, i32& status, i32& count) {
  count += 1;
  status = 0;
  const i32 n = k.n;
  for (i32 i = 0; i < k.m; ++i) {
    const i64 o = static_cast<i64>(i) * n;
    const double rho = dot(n, k.rt + o, k.shadow + o);
    scalar(k, i, 1) = rho;
    double beta;
    if (count == 1) {
      beta = rho;
      par_copy<double, i64>(n, k.rt + o, k.p + o);
    } else {
      // A comparison with a NaN is false: it signals no breakdown.
      if (std::fabs(rho) > 1e15 * std::fabs(scalar(k, i, 2))) {
        status = 1;
        return;
      }
      beta = rho / scalar(k, i, 2);
      if (std::fabs(beta) < 1e-45) {
        status = 2;
        return;
      }
      const double* rt = k.rt + o;
      const double* q = k.q + o;
      double* p = k.p + o;
      par_static<i64>(n, [&](i64 b, i64 e) {
        for (i64 j = b; j < e; ++j) p[j] = rt[j] + beta * (2.0 * q[j] + beta * p[j]);
      });
    }
    scalar(k, i, 3) = beta;
  }
}

void cgs_b(const CgsKernel& k, i32& status, i32 count) {
  status = 0;
  const i32 n = k.n;
  for (i32 i = 0; i < k.m; ++i) {
    const i64 o = static_cast<i64>(i) * n;
    const double rho = scalar(k, i, 1);
    const double sigma = dot(n, k.v + o, k.shadow + o);
    scalar(k, i, 7) = sigma;
    double alpha;
    if (count > 1) {
      if (std::fabs(rho) > 1e15 * std::fabs(sigma)) {
        status = 3;
        return;
      }
      alpha = rho / sigma;
      if (std::fabs(alpha) < 1e-10) {
        status = 4;
        return;
      }
    } else {
      alpha = rho / sigma;
    }
    scalar(k, i, 4) = alpha;
    scalar(k, i, 2) = rho;
    const double beta = scalar(k, i, 3);
    const double* rt = k.rt + o;
    double* q = k.q + o;
    double* v = k.v + o;
    double* x = k.x + o;
    par_static<i64>(n, [&](i64 b, i64 e) {
      for (i64 j = b; j < e; ++j) {
        const double u = rt[j] + beta * q[j];
        q[j] = u - alpha * v[j];
        v[j] = alpha * (u + q[j]);
        x[j] += v[j];
      }
    });
    scalar(k, i, 5) = beta;
    scalar(k, i, 6) = alpha;
  }
}

}  // namespace velquor
