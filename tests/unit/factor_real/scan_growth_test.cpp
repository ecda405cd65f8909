// The scan that ends a factorization (factor_real/pivot_quality.hpp)
// decides whether a solve with iparam(8) = 0 may be one forward and
// backward substitution: one substitution promises the normwise backward
// error it gives, about n u times the factor's growth in the units of the
// equilibrated matrix, so a factor the scan lets through must leave x with
// a normwise backward error near n u there.  The systems here are solved
// through the public entry with the weighted matching and its scaling on
// and judged by the dense judge (tests/support/accuracy_judge.hpp) in the
// units of A's power-of-two equilibration.
#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "../support/accuracy_judge.hpp"
#include "../support/iparam_index.hpp"
#include "solver_fixture.hpp"

namespace {

using velquor::test::SolverCall;
using vqsupport::AccuracyJudge;
using zcomplex = std::complex<double>;

struct Case {
  const char* name;
  int type;             // -4 (Hermitian indefinite) or -2 (real symmetric indefinite)
  zcomplex upper[6];    // a11, a12, a13, a22, a23, a33
  bool one_substitution;  // the factor is accurate: solved without refinement
};

// 3 x 3 indefinite matrices whose second and third rows and columns are
// small.  The matching scales them to entries near 1, in whose units the
// Bunch-Kaufman factor grows by 2 (Hermitian) and 6 (real); in the units
// of A's equilibration (condition 1.1e10 and 1.1e9) it grows by 5e9 and
// 6e9, and one substitution left x with a normwise backward error of
// 2.7e-7 and 9.2e-8.  The last matrix is well conditioned in both units.
const Case cases[] = {
    {"hermitian_small_rows", -4,
     {{-1.2598179117005304e-06, 0.0},
      {0.53736281737869795, 0.5187770787900351},
      {0.022317857526105215, 0.05999765867468107},
      {7.4663815389475532e-12, 0.0},
      {-6.1447300600099907e-13, -4.3701680765979225e-13},
      {-1.5727105718298251e-12, 0.0}},
     false},
    {"symmetric_small_rows", -2,
     {{3.6456423190426547e-13, 0.0},
      {-0.25144364450360879, 0.0},
      {1.0893686604516526e-10, 0.0},
      {-1.36788838399662e-07, 0.0},
      {0.10556186748479272, 0.0},
      {2.6504309038842015e-11, 0.0}},
     false},
    {"hermitian_well_conditioned", -4,
     {{0.5, 0.0}, {0.25, -0.75}, {0.0, 0.125}, {-1.0, 0.0}, {0.5, 0.5}, {2.0, 0.0}},
     true},
};

TEST(ScanGrowth, OneSubstitutionOnlyWhereItsNormwiseErrorIsNearNU) {
  const int n = 3;
  const double u = vqsupport::double_unit_roundoff;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool complex_values = c.type == -4;
    // The dense matrix for the judge and the upper triangle for the solver.
    std::vector<zcomplex> dense(n * n);
    std::vector<int> ia{1}, ja;
    std::vector<double> a;
    int k = 0;
    for (int i = 0; i < n; ++i) {
      for (int j = i; j < n; ++j, ++k) {
        dense[i + j * n] = c.upper[k];
        dense[j + i * n] = complex_values ? std::conj(c.upper[k]) : c.upper[k];
        ja.push_back(j + 1);
        a.push_back(c.upper[k].real());
        if (complex_values) a.push_back(c.upper[k].imag());
      }
      ia.push_back(static_cast<int>(ja.size()) + 1);
    }
    const zcomplex x_true[] = {{1.0, -0.5}, {-2.0, 0.25}, {0.75, 1.5}};
    std::vector<zcomplex> bz(n, 0.0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) bz[i] += dense[i + j * n] * (complex_values ? x_true[j] : zcomplex(x_true[j].real()));
    const int values = complex_values ? 2 : 1;
    std::vector<double> b(values * n), x(values * n, 0.0);
    for (int i = 0; i < n; ++i) {
      b[values * i] = bz[i].real();
      if (complex_values) b[values * i + 1] = bz[i].imag();
    }

    SolverCall s(c.type);
    s.iparam[ip::matching] = 1;
    s.iparam[ip::scaling] = 1;
    s.iparam[ip::pivoting] = 1;       // Bunch-Kaufman
    s.iparam[ip::perturbation] = 8;
    s.iparam[ip::max_refinement] = 0;  // one substitution where the factor is shown accurate
    ASSERT_EQ(s.call(13, n, a, ia, ja, &b, &x), 0);
    ASSERT_EQ(s.iparam[ip::perturbed_pivots], 0);
    const int steps = s.iparam[ip::refinement_steps];

    std::vector<zcomplex> xz(n);
    for (int i = 0; i < n; ++i) xz[i] = complex_values ? zcomplex(x[2 * i], x[2 * i + 1]) : zcomplex(x[i]);
    const AccuracyJudge judge(n, dense);
    const vqsupport::Verdict once = judge.judge_once(xz.data(), bz.data(), u);
    if (c.one_substitution) {
      EXPECT_EQ(steps, 0);
    } else {
      // Either refined or within 100 n u after one substitution.
      EXPECT_TRUE(steps >= 1 || once.right) << "one substitution, normwise backward error " << once.normwise;
    }
    // And the x handed back is right: by the refined bound where it was
    // refined, by what one substitution promises otherwise.
    if (steps >= 1) {
      const vqsupport::Verdict refined = judge.judge(xz.data(), bz.data(), vqsupport::double_accuracy_bound);
      EXPECT_TRUE(refined.right) << "omega " << refined.omega << " after " << steps << " steps";
    } else {
      EXPECT_TRUE(once.right) << "normwise backward error " << once.normwise;
    }
  }
}

}  // namespace
