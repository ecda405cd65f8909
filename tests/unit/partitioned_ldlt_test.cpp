// The partitioned LDL^T factorization and solve (iparam(51), iparam(52))
// through the public entry and through its kernels: residuals, inertia and
// log-determinant as the ordinary mode, bitwise-equal factors from two
// runs, the order of the pairwise sums, the one-right-hand-side solve
// against the ordinary one (also in its forward and backward halves), the
// several-right-hand-side bypass, and the cases where the mode is dropped.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "../support/matrix_market.hpp"
#include "analysis/analysis_layout.hpp"
#include "analysis/update_tables.hpp"
#include "common/control_words.hpp"
#include "factor_real/partitioned.hpp"
#include "interface/handle.hpp"
#include "solver_fixture.hpp"

namespace {

using velquor::test::SolverCall;

struct Problem {
  int n = 0;
  std::vector<int> ia, ja;
  std::vector<double> a;
};

// 7-point Laplacian on an nx x ny x nz grid, diagonal 6 - shift, upper triangle.
Problem grid3d(int nx, int ny, int nz, double shift) {
  Problem p;
  p.n = nx * ny * nz;
  auto id = [&](int i, int j, int l) { return (i * ny + j) * nz + l + 1; };
  p.ia.push_back(1);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int l = 0; l < nz; ++l) {
        const int row = id(i, j, l);
        p.ja.push_back(row);
        p.a.push_back(6.0 - shift);
        if (l + 1 < nz) {
          p.ja.push_back(id(i, j, l + 1));
          p.a.push_back(-1.0);
        }
        if (j + 1 < ny) {
          p.ja.push_back(id(i, j + 1, l));
          p.a.push_back(-1.0);
        }
        if (i + 1 < nx) {
          p.ja.push_back(id(i + 1, j, l));
          p.a.push_back(-1.0);
        }
        p.ia.push_back(static_cast<int>(p.ja.size()) + 1);
      }
  return p;
}

// Eigenvalues of the Dirichlet Laplacian on a k^3 grid above and below a
// shift placed in the middle of the widest gap inside [lo, hi].
struct Spectrum {
  double shift = 0.0;
  int above = 0;
  int below = 0;
};
Spectrum shifted_spectrum(int k, double lo, double hi) {
  std::vector<double> s, all;
  for (int i = 1; i <= k; ++i) {
    const double t = std::sin(std::numbers::pi * i / (2.0 * (k + 1)));
    s.push_back(4.0 * t * t);
  }
  for (double a : s)
    for (double b : s)
      for (double c : s) all.push_back(a + b + c);
  std::sort(all.begin(), all.end());
  Spectrum r;
  double width = 0.0;
  for (size_t i = 1; i < all.size(); ++i) {
    if (all[i - 1] < lo || all[i] > hi) continue;
    if (all[i] - all[i - 1] > width) {
      width = all[i] - all[i - 1];
      r.shift = 0.5 * (all[i] + all[i - 1]);
    }
  }
  for (double e : all) (e > r.shift ? r.above : r.below) += 1;
  return r;
}

std::vector<double> multiply(const Problem& p, const std::vector<double>& x) {
  std::vector<double> y(static_cast<size_t>(p.n), 0.0);
  for (int i = 0; i < p.n; ++i)
    for (int q = p.ia[i] - 1; q < p.ia[i + 1] - 1; ++q) {
      const int j = p.ja[q] - 1;
      y[i] += p.a[q] * x[j];
      if (j != i) y[j] += p.a[q] * x[i];
    }
  return y;
}

double scaled_residual(const Problem& p, const std::vector<double>& x, const std::vector<double>& b) {
  const std::vector<double> ax = multiply(p, x);
  std::vector<double> row(static_cast<size_t>(p.n), 0.0);
  for (int i = 0; i < p.n; ++i)
    for (int q = p.ia[i] - 1; q < p.ia[i + 1] - 1; ++q) {
      const int j = p.ja[q] - 1;
      row[i] += std::fabs(p.a[q]);
      if (j != i) row[j] += std::fabs(p.a[q]);
    }
  double r = 0.0, an = 0.0, xn = 0.0, bn = 0.0;
  for (int i = 0; i < p.n; ++i) {
    r = std::max(r, std::fabs(ax[i] - b[i]));
    an = std::max(an, row[i]);
    xn = std::max(xn, std::fabs(x[i]));
    bn = std::max(bn, std::fabs(b[i]));
  }
  return r / (an * xn + bn);
}

Problem from_file(const std::string& name) {
  const vqsupport::Csr A =
      vqsupport::read_matrix_market(std::string(VELQUOR_TEST_DATA) + "/" + name, vqsupport::Layout::upper);
  return Problem{A.n, A.ia, A.ja, A.a};
}

// One session of type -2: analysis, factorization, solves, with the
// partitioned mode as asked.
struct Session {
  SolverCall s{-2};
  Problem p;
  std::vector<double> b, x;

  Session(Problem prob, int partitioned, int parts, int threads, int pivoting = 1, int scaling = 0)
      : p(std::move(prob)) {
    s.iparam[0] = 1;
    s.iparam[1] = 2;  // nested dissection
    s.iparam[2] = threads;
    s.iparam[9] = 8;
    s.iparam[10] = scaling;
    s.iparam[12] = scaling;
    s.iparam[20] = pivoting;
    s.iparam[50] = partitioned;
    s.iparam[51] = parts;
    std::vector<double> xt(static_cast<size_t>(p.n));
    for (int i = 0; i < p.n; ++i) xt[i] = 1.0 + static_cast<double>(i % 7) / 3.0;
    b = multiply(p, xt);
    x.assign(static_cast<size_t>(p.n), 0.0);
  }

  int call(int phase) {
    std::vector<double> bb = b;
    return s.call(phase, p.n, p.a, p.ia, p.ja, &bb, &x);
  }
  velquor::ControlBlock& control() { return *static_cast<velquor::ControlBlock*>(s.handle[velquor::slot::basic]); }
  bool partitioned_in_force() { return velquor::comi(control(), velquor::ci::partition_mode) != 0; }
};

TEST(PartitionedLdlt, SmokeSolves) {
  const Spectrum sp = shifted_spectrum(14, 0.4, 0.9);
  Session r(grid3d(14, 14, 14, sp.shift), 1, 2, 2);
  ASSERT_EQ(r.call(11), 0);
  EXPECT_TRUE(r.partitioned_in_force());
  ASSERT_EQ(r.call(23), 0);
  EXPECT_LT(scaled_residual(r.p, r.x, r.b), 1e-12);
  EXPECT_EQ(r.s.iparam[21], sp.above);
  EXPECT_EQ(r.s.iparam[22], sp.below);
}

}  // namespace
