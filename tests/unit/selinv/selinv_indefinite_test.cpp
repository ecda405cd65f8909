// Selected inversion of symmetric indefinite matrices whose factor has no
// perturbed pivot but nearly singular diagonal blocks: the 5-point
// Laplacian of a K x K grid minus s I (s inside the spectrum), real
// symmetric (-2) and complex symmetric (6), both pivotings, with and
// without the matching and scaling.  Every entry on the pattern is held to
// the dense inverse: within 1e-12 cond(A) max|A^-1|, a diagonal entry
// within 1e-12 cond(A) of itself; the recurrences, forced, either meet it
// or hand over.  Where the growth of a factor with 1x1 pivots is too large
// for the double recurrences, the default way on the larger grids is the
// recurrences in double-double on the factor formed again in long double.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "generators.hpp"
#include "selinv/inverse_paths.hpp"
#include "selinv_fixture.hpp"

namespace {

using namespace selinv_fixture;

/// Upper triangle of the K x K grid Laplacian minus `shift` on the
/// diagonal (complex symmetric for type 6: the shift gets a small
/// imaginary part).
Problem shifted_grid(int K, double shift, int type) {
  const bool complex_values = type == 6;
  return from_csr(vqbench::shifted_grid(K, shift, vqsupport::Layout::upper, complex_values, complex_values ? 0.01 : 0.0),
                  type);
}

/// The largest error of the result over what the accuracy of a dense
/// inverse allows (1e-12 cond(A) max|A^-1| off the diagonal, 1e-12 cond(A)
/// |A^-1(i,i)| on it): at most 1 when every entry is right.
template <class T>
double error_over_allowance(const Problem& p, const std::vector<T>& inv, double cond,
                            const std::vector<double>& result) {
  const T* r = values_of<T>(result);
  double big = 0.0;
  for (const T& z : inv) big = std::max(big, vqsupport::magnitude(z));
  double worst = 0.0;
  for (int i = 0; i < p.n; ++i) {
    for (int q = p.ia[i] - 1; q < p.ia[i + 1] - 1; ++q) {
      const int j = p.ja[q] - 1;
      const T z = inv[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * p.n];
      const double allowed = 1e-12 * cond * (i == j ? vqsupport::magnitude(z) : big);
      const double e = vqsupport::magnitude(r[q] - z) / allowed;
      if (!(e <= worst)) worst = e;
    }
  }
  return worst;
}

struct GridCase {
  int K;
  double shift;
  int type;
  std::vector<int> pivotings;  // iparam(21)
  std::vector<int> matchings;  // iparam(11) = iparam(13)
  /// With 1x1 pivots (iparam(21) = 0) the way the cost model takes is the
  /// recurrences on the factor formed again in extended precision.
  bool extended = false;
};

TEST(SelectedInversionIndefinite, ShiftedGridsMatchTheDenseInverseEntryByEntry) {
  const GridCase cases[] = {
      {20, 0.5, -2, {0, 1}, {0, 1}}, {20, 2.5, -2, {0, 1}, {0, 1}}, {20, 3.5, -2, {0, 1}, {0, 1}},
      {20, 2.5, 6, {0, 1}, {0, 1}},  {20, 3.5, 6, {0, 1}, {0}},     {50, 2.5, -2, {0, 1}, {1}, true},
      {50, 3.5, -2, {0}, {0}, true},
  };
  for (const GridCase& c : cases) {
    const Problem p = shifted_grid(c.K, c.shift, c.type);
    double cond = 0.0;
    std::vector<double> real_inverse;
    std::vector<cplx> complex_inverse;
    if (c.type == 6) {
      complex_inverse = dense_inverse_of<cplx>(p, &cond);
      ASSERT_FALSE(complex_inverse.empty());
    } else {
      real_inverse = dense_inverse_of<double>(p, &cond);
      ASSERT_FALSE(real_inverse.empty());
    }
    for (const int pivoting : c.pivotings) {
      for (const int matching : c.matchings) {
        // The way the cost model takes, then the recurrences forced: they
        // either meet the bound or hand over, never return a wrong entry.
        for (const bool forced : {false, true}) {
          SCOPED_TRACE("K " + std::to_string(c.K) + ", shift " + std::to_string(c.shift) + ", type " +
                       std::to_string(c.type) + ", pivoting " + std::to_string(pivoting) + ", matching " +
                       std::to_string(matching) + (forced ? ", recurrences forced" : ""));
          std::optional<ForceWay> way;
          if (forced) way.emplace(velquor::InverseWay::recurrences);
          const auto extended_before = velquor::testing::extended_inverse_runs();
          const InverseRun r = run_inverse(p, 1, [&](SolverCall& s) {
            s.iparam[ip::pivoting] = pivoting;
            s.iparam[ip::matching] = matching;
            s.iparam[ip::scaling] = matching;
            s.iparam[ip::inverse_storage] = 1;
          });
          ASSERT_EQ(r.error_factor, 0);
          ASSERT_EQ(r.perturbed, 0);
          ASSERT_EQ(r.error_inverse, 0);
          const double e = c.type == 6 ? error_over_allowance<cplx>(p, complex_inverse, cond, r.a)
                                       : error_over_allowance<double>(p, real_inverse, cond, r.a);
          EXPECT_LE(e, 1.0) << "cond " << cond;
          if (!forced && pivoting == 0) {
            EXPECT_EQ(velquor::testing::extended_inverse_runs() - extended_before, c.extended ? 1 : 0);
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

TEST(SelectedInversionIndefinite, TheFactorFormedAgainLeavesTheStoredFactorToTheSolves) {
  // The 50 x 50 grid minus 2.5 I with 1x1 pivots has a growth past the
  // double recurrences' bound: the recurrences run on the factor formed
  // again in long double, which only reads the stored one, so that even
  // iparam(36) = 0 leaves it to a later solve, bit for bit.
  const Problem p = shifted_grid(50, 2.5, -2);
  SolverCall s(p.type);
  s.iparam[ip::pivoting] = 0;
  s.iparam[ip::inverse_storage] = 0;
  std::vector<double> a = p.a;
  std::vector<int> ia = p.ia, ja = p.ja;
  ASSERT_EQ(s.call(12, p.n, a, ia, ja), 0);
  int e0 = 0;
  const std::vector<double> x0 = solve_with(s, p, e0);
  ASSERT_EQ(e0, 0);
  const auto before = velquor::testing::extended_inverse_runs();
  std::vector<double> inv = p.a;
  ASSERT_EQ(s.call(-22, p.n, inv, ia, ja), 0);
  EXPECT_EQ(velquor::testing::extended_inverse_runs() - before, 1);
  double cond = 0.0;
  const std::vector<double> dense = dense_inverse_of<double>(p, &cond);
  ASSERT_FALSE(dense.empty());
  EXPECT_LE(error_over_allowance<double>(p, dense, cond, inv), 1e-2);
  int e1 = 0;
  const std::vector<double> x1 = solve_with(s, p, e1);
  EXPECT_EQ(e1, 0);
  EXPECT_EQ(x1, x0);
}

}  // namespace
