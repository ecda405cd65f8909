// The scan that ends a factorization (factor_real/pivot_quality.hpp)
// decides whether a solve with iparam(8) = 0 may be one forward and
// backward substitution: one substitution promises the normwise backward
// error it gives, about n u times the factor's growth in the units of the
// equilibrated matrix, so a factor the scan lets through must leave x with
// a normwise backward error near n u there, and within 1e-8 whatever it
// grew by; and a factor of a matrix singular to working precision, whose
// last pivot is the rounding of its elimination, must never be let
// through.  The systems are solved through the public entry and judged by
// the dense judge (tests/support/accuracy_judge.hpp) in the units of A's
// power-of-two equilibration.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "../support/accuracy_judge.hpp"
#include "../support/iparam_index.hpp"
#include "../support/test_matrices.hpp"
#include "solver_fixture.hpp"

namespace {

using velquor::test::SolverCall;
using vqsupport::AccuracyJudge;
using zcomplex = std::complex<double>;

// The dense matrix (both triangles) of the upper triangle `upper` (row by
// row) of a symmetric (-2, 6) or Hermitian (-4) matrix, and its storage
// for the solver: every diagonal entry, no zero off the diagonal.
struct Upper {
  std::vector<zcomplex> dense;
  std::vector<int> ia, ja;
  std::vector<double> a;
};

Upper upper_storage(int type, int n, const std::vector<zcomplex>& upper) {
  const bool complex_values = type != -2;
  Upper m{std::vector<zcomplex>(static_cast<std::size_t>(n) * n), {1}, {}, {}};
  std::size_t k = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j, ++k) {
      const zcomplex v = upper[k];
      m.dense[i + j * n] = v;
      m.dense[j + i * n] = type == -4 ? std::conj(v) : v;
      if (j != i && v == 0.0) continue;
      m.ja.push_back(j + 1);
      m.a.push_back(v.real());
      if (complex_values) m.a.push_back(v.imag());
    }
    m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
  }
  return m;
}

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

// Bunch-Kaufman factors of small symmetric (-2), complex symmetric (6)
// and Hermitian (-4) matrices with a small row and column beside a tiny
// diagonal entry, solved as a caller with the weighted matching and its
// scaling does it: the worst one-substitution backward errors a random
// search over a few million such 3 x 3 and 4 x 4 systems found (a
// normwise backward error of 2.8e-9 to 6.9e-9, from factors that grew
// by up to 4e7 in the units of A's equilibration, which the scan lets
// through as short of 1e-8 / (sqrt(n) u)), and a 3 x 3 whose row and
// column 1 are small (a(1,1) 3.2e-20, a(1,2) 7.3e-11) beside a tiny a(3,3)
// next to a(1,3).  Every one-substitution 0 must be within 1e-8 normwise;
// a refined one within the bound of a refined solve.
struct SmallRowCase {
  const char* name;
  int type;
  int n;
  std::vector<zcomplex> upper;  // row by row
  std::vector<zcomplex> b;
};

const SmallRowCase small_row_cases[] = {
    {"complex_symmetric_3x3", 6, 3,
     {{-4.9765026978554073e-51, -7.744094709256716e-51},
      {7.651298084037549e-31, 3.5966607443382837e-31},
      {0.0, 0.0},
      {4.2690411961722267e-32, -1.2011955772415634e-31},
      {-5.8137068278052194e-11, 3.163306425128594e-11},
      {0.10600857626567628, 0.08279288747609027}},
     {{-9.942604865818495e-20, -8.624414990727025e-20},
      {1.1122746463504489e-10, 2.773075484295567e-10},
      {0.021642276142026757, -0.10286309219474928}}},
    {"complex_symmetric_4x4", 6, 4,
     {{-1.9000106871752403e-35, -8.706283087634636e-36},
      {0.0, 0.0},
      {8.027439032050405e-33, 5.082536016774473e-32},
      {-6.393695591117796e-22, 2.34070737870824e-21},
      {0.026178698052171576, -0.01920867524037252},
      {1.3064780025189727e-17, -3.04958119960873e-17},
      {6.045711783168423e-10, -5.091654277074113e-10},
      {1.926695387716111e-41, -5.52974584686858e-41},
      {1.0866078160990103e-28, -7.978772026980856e-29},
      {9.955652292800022e-19, -6.585911224395514e-19}},
     {{1.1070763021011903e-12, 2.313255505939618e-13},
      {-0.008890509814646182, -0.0055984976109121135},
      {6.971367176246121e-19, -1.1434302842642916e-18},
      {5.850299287009643e-12, 3.866202448215486e-11}}},
    {"hermitian_4x4", -4, 4,
     {{1.6484471854350148e-18, 0.0},
      {-3.889867816260195e-11, 1.4157537539890699e-11},
      {-4.822055468213068e-19, 5.226213042100723e-18},
      {0.0, 0.0},
      {5.605827423842543e-21, 0.0},
      {0.0, 0.0},
      {-2.313179987931647e-24, 2.8484704519448685e-25},
      {3.2722679347821855e-19, 0.0},
      {1.996517543692896e-18, 4.239989944948027e-19},
      {-1.2507841767639262e-21, 0.0}},
     {{2.389874871953311, -0.910411025024839},
      {-2.538964292948806e-12, 1.9295094990974276e-12},
      {-7.561238999454387e-10, 4.860793206170339e-10},
      {-1.2280898288499304e-11, 7.916391787451066e-12}}},
    {"hermitian_3x3", -4, 3,
     {{-3.0380352180919536e-34, 0.0},
      {-6.072822596289697e-15, 3.4391806372766067e-15},
      {-1.837112493272505e-30, -4.5081289621702186e-30},
      {-0.9282139561643409, 0.0},
      {0.0, 0.0},
      {6.033894340458519e-45, 0.0}},
     {{8.280054605246069e-15, -8.815932579317423e-15},
      {-0.04190026663904634, 0.028192604720396138},
      {1.5356375211005645e-16, -8.761158942522799e-16}}},
    {"real_symmetric_4x4", -2, 4,
     {{-1.1115268325549788e-16, 0.0},
      {0.0, 0.0},
      {-9.047093962199978e-14, 0.0},
      {2.4162841881082567e-09, 0.0},
      {-1.472785780256839e-55, 0.0},
      {1.3871647321631052e-35, 0.0},
      {-3.932993915455037e-23, 0.0},
      {2.250262427419741e-26, 0.0},
      {-1.689561616857902e-18, 0.0},
      {-1.6540626362889363e-10, 0.0}},
     {{0.3271920654053287, 0.0},
      {-2.7209021494562873e-20, 0.0},
      {-1.3722851425538542e-14, 0.0},
      {-4.78831309041799e-05, 0.0}}},
    {"real_symmetric_3x3", -2, 3,
     {{1.769617239122735e-31, 0.0},
      {-2.4149409926258e-31, 0.0},
      {-4.0477386382279585e-13, 0.0},
      {-2.001048130632446e-49, 0.0},
      {0.0, 0.0},
      {0.056363078067424945, 0.0}},
     {{6.907236261810925e-13, 0.0},
      {-1.4044631116814966e-19, 0.0},
      {-0.004523958932014275, 0.0}}},
    {"hermitian_row_1_small_beside_tiny_a33", -4, 3,
     {{3.1965610146655695e-20, 0.0},
      {-5.0029351387416535e-11, -5.309127529618534e-11},
      {-4.759974201283966e-24, -6.893573277011544e-24},
      {2.0312062668360187, 0.0},
      {0.0, 0.0},
      {-2.165354747829551e-26, 0.0}},
     {{-6.55202301601007e-11, 5.786119690214802e-12},
      {1.1339010706505182, -1.438216855352848},
      {-5.557115386654274e-24, -3.893115727108158e-24}}},
};

TEST(ScanGrowth, EveryOneSubstitutionOfABunchKaufmanFactorIsWithinTheBoundNormwise) {
  for (const SmallRowCase& c : small_row_cases) {
    SCOPED_TRACE(c.name);
    const int n = c.n;
    const bool complex_values = c.type != -2;
    Upper m = upper_storage(c.type, n, c.upper);
    std::vector<zcomplex> bz = c.b;
    const int values = complex_values ? 2 : 1;
    std::vector<double> b(static_cast<std::size_t>(values * n)), x(b.size(), 0.0);
    for (int i = 0; i < n; ++i) {
      if (!complex_values) bz[i] = bz[i].real();
      b[values * i] = bz[i].real();
      if (complex_values) b[values * i + 1] = bz[i].imag();
    }
    SolverCall s(c.type);
    s.iparam.fill(0);
    s.iparam[ip::use_caller_values] = 1;
    s.iparam[ip::ordering] = 2;
    s.iparam[ip::threads] = 2;
    s.iparam[ip::perturbation] = 8;
    s.iparam[ip::scaling] = 1;
    s.iparam[ip::matching] = 1;
    s.iparam[ip::factor_entries] = -1;
    s.iparam[ip::gflop_count] = -1;
    s.iparam[ip::pivoting] = 1;  // Bunch-Kaufman
    s.iparam[ip::parallel_ordering] = 1;
    s.iparam[ip::partitioned_parts] = 1;
    ASSERT_EQ(s.call(12, n, m.a, m.ia, m.ja), 0);
    const int error = s.call(33, n, m.a, m.ia, m.ja, &b, &x);
    const AccuracyJudge judge(n, m.dense);
    if (error != 0) {
      EXPECT_FALSE(judge.full_rank()) << "error " << error << " on a matrix of condition " << judge.condition();
      continue;
    }
    std::vector<zcomplex> xz(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) xz[i] = complex_values ? zcomplex(x[2 * i], x[2 * i + 1]) : zcomplex(x[i]);
    if (s.iparam[ip::refinement_steps] == 0 && s.iparam[ip::perturbed_pivots] == 0) {
      const vqsupport::Verdict once = judge.judge_once(xz.data(), bz.data(), vqsupport::double_unit_roundoff);
      EXPECT_LE(once.normwise, vqsupport::double_accuracy_bound) << "one substitution";
    } else {
      const vqsupport::Verdict refined = judge.judge(xz.data(), bz.data(), vqsupport::double_accuracy_bound);
      EXPECT_TRUE(refined.right) << "omega " << refined.omega << " after " << s.iparam[ip::refinement_steps]
                                 << " steps";
    }
  }
}

// duprow25: 25 x 25 unsymmetric whose rows 5 and 11 hold the same entries
// (exactly singular), with a b outside the range: no solution.  With the
// nested dissection of METIS and no matching, the LU factor is one dense
// supernode whose partial pivoting leaves two pivots at 2.2e-8 and 2.5e-8
// of the sums of their terms, each above the rounding level alone; the
// second is the rounding of the first (2.8e-7 where the exact value is 0),
// which it inherits through its term in the block.  Whatever the ordering,
// scaling, matching, team and units of rows and columns (powers of two),
// the factor must not be trusted with one substitution; the checked solve
// then finds no solution (-4).  With the parallel ordering, iparam(28) =
// 1, the factor has six supernodes and is checked too.
TEST(ScanRounding, AFactorOfAnExactlySingularMatrixIsNeverTrustedWithOneSubstitution) {
  const velquor::test::ThreadsAsRequested as_requested;
  const vqsupport::Csr A = vqsupport::read_test_matrix("duprow25.mtx", vqsupport::Layout::full, false);
  const std::vector<double> b0 = vqsupport::read_test_vector("duprow25_b.txt");
  ASSERT_EQ(static_cast<int>(b0.size()), A.n);
  struct Preprocess {
    int scaling, matching;  // iparam(11), iparam(13)
  };
  const Preprocess preprocess[] = {{0, 0}, {1, 0}, {1, 1}};
  // Units: none, then rows and columns scaled by 2^k, |k| <= spread.
  struct Units {
    int spread;
    unsigned seed;
  };
  const Units units[] = {{0, 0}, {3, 1}, {20, 2}, {20, 5}};
  for (int ordering : {0, 1, 2}) {
    for (const Preprocess& pre : preprocess) {
      for (int parallel_ordering : {0, 1}) {
        for (int threads : {1, 4}) {
          for (const Units& u : units) {
            std::mt19937 draw(u.seed);
            std::uniform_int_distribution<int> power(-u.spread, u.spread);
            std::vector<double> row(static_cast<std::size_t>(A.n)), col(row.size());
            for (double& r : row) r = std::ldexp(1.0, power(draw));
            for (double& c : col) c = std::ldexp(1.0, power(draw));
            std::vector<double> a = A.a, b = b0, x(b.size(), 0.0);
            std::vector<int> ia = A.ia, ja = A.ja;
            for (int i = 0; i < A.n; ++i) {
              b[i] *= row[i];
              for (int p = ia[i] - 1; p < ia[i + 1] - 1; ++p) a[p] *= row[i] * col[ja[p] - 1];
            }
            const std::string where = "ordering " + std::to_string(ordering) + ", scaling " +
                                      std::to_string(pre.scaling) + ", matching " + std::to_string(pre.matching) +
                                      ", iparam(28) " + std::to_string(parallel_ordering) + ", " +
                                      std::to_string(threads) + " threads, units 2^+-" + std::to_string(u.spread) +
                                      " seed " + std::to_string(u.seed);
            SolverCall s(1);
            s.iparam[ip::ordering] = ordering;
            s.iparam[ip::threads] = threads;
            s.iparam[ip::perturbation] = 8;
            s.iparam[ip::scaling] = pre.scaling;
            s.iparam[ip::matching] = pre.matching;
            s.iparam[ip::parallel_ordering] = parallel_ordering;
            s.iparam[ip::max_refinement] = 0;
            ASSERT_EQ(s.call(12, A.n, a, ia, ja), 0) << where;
            const int error = s.call(33, A.n, a, ia, ja, &b, &x);
            // A solve with perturbed pivots or refinement steps was checked.
            const bool once = s.iparam[ip::refinement_steps] == 0 && s.iparam[ip::perturbed_pivots] == 0;
            EXPECT_FALSE(error == 0 && once) << where << ": one substitution";
            EXPECT_EQ(error, -4) << where;
          }
        }
      }
    }
  }
}

}  // namespace
