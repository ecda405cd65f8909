// Solves with real supernodal factors through the public entry: several
// right-hand sides split over threads, transposed solves, the solution in
// b, forward and backward parts, partial solves (full and compact layout),
// the Schur entry count, refinement, CG and CGS, and the pivot kind kept
// with the factor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../support/test_matrices.hpp"
#include "../support/numerics.hpp"
#include "solver_fixture.hpp"
#include "../support/iparam_index.hpp"

namespace {

using velquor::test::SolverCall;

bool symmetric_type(int type) { return type == 2 || type == -2; }

vqsupport::Csr load(const std::string& name, int type) {
  return vqsupport::read_test_matrix(name + ".mtx",
                                     symmetric_type(type) ? vqsupport::Layout::upper : vqsupport::Layout::full);
}

// y = op(A) x for nb columns of n values.
std::vector<double> multiply(const vqsupport::Csr& A, int type, const std::vector<double>& x, int nb = 1,
                             bool transposed = false) {
  const size_t n = static_cast<size_t>(A.n);
  std::vector<double> y(n * nb, 0.0);
  for (int c = 0; c < nb; ++c) {
    const double* xc = x.data() + c * n;
    double* yc = y.data() + c * n;
    for (int i = 0; i < A.n; ++i) {
      for (int p = A.ia[i] - 1; p < A.ia[i + 1] - 1; ++p) {
        const int j = A.ja[p] - 1;
        if (transposed) {
          yc[j] += A.a[p] * xc[i];
        } else {
          yc[i] += A.a[p] * xc[j];
        }
        if (symmetric_type(type) && j != i) yc[j] += A.a[p] * xc[i];
      }
    }
  }
  return y;
}

vqsupport::CsrView<double> view(const vqsupport::Csr& A, int type) {
  return {A.n, A.ia.data(), A.ja.data(), A.a.data(),
          symmetric_type(type) ? vqsupport::Mirror::symmetric : vqsupport::Mirror::none};
}

// Worst scaled residual ||op(A)x - b|| / (||op(A)|| ||x|| + ||b||) over the columns.
double scaled_residual(const vqsupport::Csr& A, int type, const std::vector<double>& x, const std::vector<double>& b,
                       int nb = 1, bool transposed = false) {
  return vqsupport::worst_scaled_residual(view(A, type), x.data(), b.data(), nb, transposed);
}

// nb different right-hand sides: column c is A x_c with x_c(i) = 1 + ((i + 3c) mod 7).
std::vector<double> rhs(const vqsupport::Csr& A, int type, int nb, bool transposed = false) {
  std::vector<double> x(static_cast<size_t>(A.n) * nb);
  for (int c = 0; c < nb; ++c)
    for (int i = 0; i < A.n; ++i) x[static_cast<size_t>(c) * A.n + i] = 1.0 + (i + 3 * c) % 7;
  return multiply(A, type, x, nb, transposed);
}

int run(SolverCall& s, int phase, vqsupport::Csr& A, std::vector<double>& b, std::vector<double>& x,
        std::vector<int>* perm = nullptr) {
  return s.call(phase, A.n, A.a, A.ia, A.ja, &b, &x, perm);
}

struct TypeCase {
  const char* matrix;
  int type;
};
const TypeCase kTypes[] = {{"bcsstk01", 2}, {"tumorAntiAngiogenesis_2", -2}, {"orsirr_1", 1}, {"recirc_flow", 11}};

// ---------------------------------------------------------------- several right-hand sides

TEST(SolveRealSeveral, EveryColumnOfEveryBlockIsSolved) {
  for (const TypeCase& t : kTypes) {
    for (int threads : {1, 3}) {
      vqsupport::Csr A = load(t.matrix, t.type);
      SolverCall s(t.type);
      s.iparam[ip::threads] = threads;
      s.nb = 7;  // blocks of 3, 2 and 2 columns on three threads
      const std::vector<double> b0 = rhs(A, t.type, s.nb);
      std::vector<double> b = b0;
      std::vector<double> x(b.size(), 0.0);
      ASSERT_EQ(run(s, 13, A, b, x), 0) << t.matrix;
      EXPECT_LT(scaled_residual(A, t.type, x, b0, s.nb), 1e-12) << t.matrix << " threads " << threads;
      EXPECT_EQ(b, b0) << "b must be left alone with iparam(6) = 0";
    }
  }
}

// ---------------------------------------------------------------- transposed, solution in b

TEST(SolveRealTransposed, AnyNonzeroFlagSolvesWithTheTranspose) {
  for (int type : {1, 11}) {
    for (int flag : {1, 2}) {
      vqsupport::Csr A = load("recirc_flow", type);
      SolverCall s(type);
      s.iparam[ip::use_caller_values] = 1;
      s.iparam[ip::perturbation] = 13;
      s.iparam[ip::transposed] = flag;
      s.nb = 2;
      const std::vector<double> b0 = rhs(A, type, s.nb, true);
      std::vector<double> b = b0;
      std::vector<double> x(b.size(), 0.0);
      ASSERT_EQ(run(s, 13, A, b, x), 0);
      EXPECT_LT(scaled_residual(A, type, x, b0, s.nb, true), 1e-12) << "type " << type << " iparam(12) " << flag;
      // The plain system is a different one for this unsymmetric matrix.
      EXPECT_GT(scaled_residual(A, type, x, b0, s.nb, false), 1e-6);
    }
  }
}

TEST(SolveRealInB, SolutionOverwritesTheRightHandSide) {
  for (const TypeCase& t : kTypes) {
    for (int nb : {1, 2}) {
      vqsupport::Csr A = load(t.matrix, t.type);
      SolverCall s(t.type);
      s.iparam[ip::solution_in_b] = 1;
      s.nb = nb;
      const std::vector<double> b0 = rhs(A, t.type, nb);
      std::vector<double> b = b0;
      std::vector<double> x(b.size(), 0.0);
      ASSERT_EQ(run(s, 13, A, b, x), 0);
      EXPECT_LT(scaled_residual(A, t.type, b, b0, nb), 1e-12) << t.matrix << " nb " << nb;
    }
  }
}

// ---------------------------------------------------------------- forward and backward parts

// The two parts give the solution of the whole solve; its residual is
// that of the factor (tumorAntiAngiogenesis_2 is factored with perturbed
// pivots, and a solve in parts is not refined).
TEST(SolveRealParts, ForwardThenBackwardGivesTheSolution) {
  for (const TypeCase& t : kTypes) {
    vqsupport::Csr A = load(t.matrix, t.type);
    SolverCall s(t.type);
    s.nb = 2;
    const std::vector<double> b0 = rhs(A, t.type, s.nb);
    std::vector<double> b = b0;
    std::vector<double> x(b.size(), 0.0);
    ASSERT_EQ(run(s, 12, A, b, x), 0);
    const bool perturbed = s.iparam[ip::perturbed_pivots] > 0;
    std::vector<double> whole(b.size(), 0.0);
    ASSERT_EQ(run(s, 33, A, b, whole), 0);
    s.iparam[ip::solve_parts] = 1;  // forward part, result into b (factor order)
    s.iparam[ip::solution_in_b] = 1;
    ASSERT_EQ(run(s, 33, A, b, x), 0);
    EXPECT_NE(b, b0);
    s.iparam[ip::solve_parts] = 2;  // backward part from b, solution into x
    s.iparam[ip::solution_in_b] = 0;
    std::fill(x.begin(), x.end(), 0.0);
    ASSERT_EQ(run(s, 33, A, b, x), 0);
    EXPECT_LT(scaled_residual(A, t.type, x, b0, s.nb), perturbed ? 1e-9 : 1e-12) << t.matrix;
    if (!perturbed) EXPECT_LT(vqsupport::relative_difference(whole, x), 1e-12) << t.matrix;
  }
}

// ---------------------------------------------------------------- partial solves

// Marks every fifth unknown; b is nonzero only there.  The marked entries
// of the partial solution must equal those of the full solution.
TEST(SolveRealPartial, MarkedEntriesMatchTheFullSolve) {
  // Matrices without perturbed pivots, so that the reference is not refined.
  const TypeCase cases[] = {{"bcsstk01", 2}, {"sherman1", -2}, {"orsirr_1", 1}, {"recirc_flow", 11}};
  for (const TypeCase& t : cases) {
    for (int mode : {1, 2}) {
      vqsupport::Csr A = load(t.matrix, t.type);
      const int n = A.n;
      const int nb = 3;
      std::vector<int> marks(static_cast<size_t>(n), 0);
      std::vector<int> marked;
      for (int i = 0; i < n; i += 5) {
        marks[i] = 1;
        marked.push_back(i);
      }
      const int k = static_cast<int>(marked.size());
      std::vector<double> full_b(static_cast<size_t>(n) * nb, 0.0);
      for (int c = 0; c < nb; ++c)
        for (int j = 0; j < k; ++j) full_b[static_cast<size_t>(c) * n + marked[j]] = 1.0 + j % 4 + c;

      // Reference: an ordinary solve.
      SolverCall ref(t.type);
      ref.nb = nb;
      std::vector<double> rb = full_b, rx(rb.size(), 0.0);
      ASSERT_EQ(run(ref, 13, A, rb, rx), 0);

      SolverCall s(t.type);
      s.iparam[ip::use_caller_values] = 1;
      s.iparam[ip::perturbation] = symmetric_type(t.type) ? 8 : 13;
      s.iparam[ip::pivoting] = 1;
      s.iparam[ip::threads] = 3;  // several blocks of right-hand sides
      s.iparam[ip::partial_solve] = mode;
      s.nb = nb;
      std::vector<int> perm = marks;
      std::vector<double> b, x;
      if (mode == 1) {
        b = full_b;
      } else {
        for (int c = 0; c < nb; ++c)
          for (int j = 0; j < k; ++j) b.push_back(full_b[static_cast<size_t>(c) * n + marked[j]]);
      }
      x.assign(b.size(), -7.0);
      ASSERT_EQ(s.call(13, n, A.a, A.ia, A.ja, &b, &x, &perm), 0) << t.matrix << " mode " << mode;
      const int ld = mode == 1 ? n : k;
      for (int c = 0; c < nb; ++c) {
        for (int j = 0; j < k; ++j) {
          const double want = rx[static_cast<size_t>(c) * n + marked[j]];
          const double got = x[static_cast<size_t>(c) * ld + (mode == 1 ? marked[j] : j)];
          ASSERT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want)))
              << t.matrix << " mode " << mode << " column " << c << " marked " << j;
        }
      }
    }
  }
}

TEST(SolveRealPartial, CompactLayoutWithSchurBlockIsRefused) {
  vqsupport::Csr A = load("bcsstk01", 2);
  SolverCall s(2);
  s.iparam[ip::use_caller_values] = 1;
  s.iparam[ip::partial_solve] = 2;
  s.iparam[ip::schur_size] = 4;
  std::vector<int> perm(static_cast<size_t>(A.n), 0);
  perm[3] = perm[10] = 1;
  std::vector<double> b{1.0, 2.0}, x{5.0, 6.0};
  const int error = s.call(13, A.n, A.a, A.ia, A.ja, &b, &x, &perm);
  EXPECT_NE(error, 0);
  EXPECT_EQ(b, (std::vector<double>{1.0, 2.0}));
}

// ---------------------------------------------------------------- Schur block

TEST(SolveRealSchur, EntryCountOfTheUnfactoredBlock) {
  for (const TypeCase& t : kTypes) {
    for (int S : {1, 6}) {
      vqsupport::Csr A = load(t.matrix, t.type);
      SolverCall s(t.type);
      s.iparam[ip::use_caller_values] = 1;
      s.iparam[ip::perturbation] = symmetric_type(t.type) ? 8 : 13;
      s.iparam[ip::pivoting] = 1;
      s.iparam[ip::schur_size] = S;
      std::vector<double> b = rhs(A, t.type, 1), x(b.size(), 0.0);
      ASSERT_EQ(run(s, 12, A, b, x), 0) << t.matrix;
      // The Schur block of these connected matrices is dense: one trailing
      // supernode of S columns, counted as a lower triangle for symmetric
      // storage and as a full square for LU storage.
      const int want = symmetric_type(t.type) ? S * (S + 1) / 2 : S * S;
      EXPECT_EQ(s.iparam[ip::schur_entries], want) << t.matrix << " S " << S;
    }
  }
}

// ---------------------------------------------------------------- refinement

TEST(SolveRealRefinement, StepsAndZeroRightHandSide) {
  for (const TypeCase& t : kTypes) {
    vqsupport::Csr A = load(t.matrix, t.type);
    SolverCall s(t.type);
    s.iparam[ip::use_caller_values] = 1;
    s.iparam[ip::perturbation] = symmetric_type(t.type) ? 8 : 13;
    s.iparam[ip::pivoting] = 1;
    s.iparam[ip::max_refinement] = 1;  // exactly one refinement step
    const std::vector<double> b0 = rhs(A, t.type, 1);
    std::vector<double> b = b0, x(b.size(), 0.0);
    ASSERT_EQ(run(s, 13, A, b, x), 0);
    EXPECT_EQ(s.iparam[ip::refinement_steps], 1) << t.matrix;
    EXPECT_LT(scaled_residual(A, t.type, x, b0), 1e-13) << t.matrix;
    // A zero right-hand side has the zero solution: no divergence report.
    s.iparam[ip::max_refinement] = 6;
    std::fill(b.begin(), b.end(), 0.0);
    std::fill(x.begin(), x.end(), 1.0);
    ASSERT_EQ(run(s, 33, A, b, x), 0) << t.matrix;
    EXPECT_EQ(*std::max_element(x.begin(), x.end()), 0.0);
    EXPECT_EQ(*std::min_element(x.begin(), x.end()), 0.0);
  }
}

// ---------------------------------------------------------------- pivot kind

// A dense symmetric indefinite matrix with small diagonal entries: one
// supernode, Bunch-Kaufman takes 2x2 pivots and interchanges, and neither
// kind perturbs a pivot.
vqsupport::Csr dense_indefinite(int n) {
  std::vector<int> r, c;
  std::vector<double> v;
  unsigned seed = 5;
  for (int i = 1; i <= n; ++i) {
    for (int j = i; j <= n; ++j) {
      seed = seed * 1103515245u + 12345u;
      const double u = static_cast<double>((seed >> 8) % 10000) / 10000.0 - 0.5;
      r.push_back(i);
      c.push_back(j);
      v.push_back(i == j ? 0.05 * u : u);
    }
  }
  return vqsupport::from_triplets(n, r, c, v, vqsupport::Layout::upper, true);
}

// The solve follows the pivot kind the factor was made with, not the
// iparam(21) of the solve call.
TEST(SolveRealPivotKind, SolveUsesTheKindOfTheFactor) {
  for (int made_with : {1, 0}) {
    vqsupport::Csr A = dense_indefinite(40);
    SolverCall s(-2);
    s.iparam[ip::use_caller_values] = 1;
    s.iparam[ip::perturbation] = 8;
    s.iparam[ip::pivoting] = made_with;
    const std::vector<double> b0 = rhs(A, -2, 1);
    std::vector<double> b = b0, x(b.size(), 0.0);
    ASSERT_EQ(run(s, 12, A, b, x), 0);
    ASSERT_EQ(s.iparam[ip::perturbed_pivots], 0);
    s.iparam[ip::pivoting] = 1 - made_with;
    ASSERT_EQ(run(s, 33, A, b, x), 0);
    EXPECT_EQ(s.iparam[ip::refinement_steps], 0);  // no refinement hides a wrong solve
    EXPECT_LT(scaled_residual(A, -2, x, b0), 1e-11) << "made with iparam(21) = " << made_with;
  }
}

// ---------------------------------------------------------------- CG and CGS

TEST(SolveRealKrylov, CgAndCgsConvergeWithTheFactor) {
  struct Case {
    const char* matrix;
    int type;
    int iparam4;
    int nb;
    int threads;
  };
  for (const Case c : {Case{"bcsstk01", 2, 62, 1, 1}, Case{"494_bus", 2, 62, 2, 8}, Case{"orsirr_1", 1, 61, 2, 1},
                       Case{"recirc_flow", 11, 61, 1, 2}, Case{"sherman1", -2, -61, 3, 1}}) {
    vqsupport::Csr A = load(c.matrix, c.type);
    SolverCall s(c.type);
    s.iparam[ip::use_caller_values] = 1;
    s.iparam[ip::threads] = c.threads;
    s.iparam[ip::cgs] = c.iparam4;
    s.iparam[ip::perturbation] = symmetric_type(c.type) ? 8 : 13;
    s.iparam[ip::pivoting] = 1;
    s.nb = c.nb;
    const std::vector<double> b0 = rhs(A, c.type, c.nb);
    std::vector<double> b = b0, x(b.size(), 0.0);
    ASSERT_EQ(run(s, 13, A, b, x), 0) << c.matrix << " iparam(20) " << s.iparam[ip::cgs_iterations];
    EXPECT_GE(s.iparam[ip::cgs_iterations], 1) << c.matrix;
    EXPECT_LT(scaled_residual(A, c.type, x, b0, c.nb), 1e-9) << c.matrix;
  }
}

// A general-storage matrix with several right-hand sides on many threads:
// the row-parallel product needs one scratch value per thread and column,
// which must not reach the CG scalars.
TEST(SolveRealKrylov, CgScratchDoesNotMeetItsScalars) {
  vqsupport::Csr A = vqsupport::laplacian_3d(14, 14, 14, vqsupport::Layout::full);
  SolverCall s(1);
  s.iparam[ip::use_caller_values] = 1;
  s.iparam[ip::threads] = 8;
  s.iparam[ip::cgs] = -82;  // CG, tolerance 1e-8, at most 150 iterations
  s.iparam[ip::perturbation] = 13;
  s.nb = 3;
  const std::vector<double> b0 = rhs(A, 1, s.nb);
  std::vector<double> b = b0, x(b.size(), 0.0);
  ASSERT_EQ(run(s, 13, A, b, x), 0) << "iparam(20) " << s.iparam[ip::cgs_iterations];
  EXPECT_LT(scaled_residual(A, 1, x, b0, s.nb), 1e-10);
}

// Tolerance 0 (10^-800 underflows): no pass can converge, and the iteration
// must still end, as a failure.
TEST(SolveRealKrylov, ZeroToleranceTerminates) {
  for (int k : {-8002, -8001}) {
    vqsupport::Csr A = load("bcsstk01", 2);
    SolverCall s(2);
    s.iparam[ip::use_caller_values] = 1;
    s.iparam[ip::cgs] = k;
    std::vector<double> b = rhs(A, 2, 1), x(b.size(), 0.0);
    const int error = run(s, 13, A, b, x);
    EXPECT_TRUE(error == 0 || error == -4);
    if (error != 0) {
      EXPECT_LT(s.iparam[ip::cgs_iterations], 0);
    }
  }
}

}  // namespace
