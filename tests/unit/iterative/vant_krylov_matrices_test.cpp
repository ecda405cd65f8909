// Every iterative method of the library, preconditioned by DIAG, on the
// well-conditioned real matrices of tests/data: symmetric positive definite
// ones for the symmetric methods (PCG, PCG2, SQMR) and for the general ones
// (BiCGStab, QMR), unsymmetric ones for the general methods.  And PCG on the
// 2D Laplacian against a textbook preconditioned CG.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vant_fixture.hpp"
#include "vant_matrices.hpp"

namespace {

using namespace vant_test;

struct PreconFree {
  void operator()(Precon* P) const { precon_free(P, -1); }
};
using PreconPtr = std::unique_ptr<Precon, PreconFree>;

struct Problem {
  const char* file;
  bool spd;  // symmetric positive definite (stored as the file says)
  bool symmetric_file;
};

const Problem problems[] = {
    {"mesh1e1.mtx", true, true},          // SPD, cond 5
    {"Trefethen_500.mtx", true, true},  // SPD, cond 3.2e3
    {"bcsstm02.mtx", true, true},       // diagonal SPD
    {"g20.mtx", true, false},             // SPD values in general storage, cond 1.8e2
    {"cage5.mtx", false, false},          // unsymmetric, cond 15
    {"recirc_flow.mtx", false, false},    // unsymmetric convection-diffusion, cond 8.7e2
    {"orsirr_1.mtx", false, false},       // unsymmetric reservoir, cond 7.7e4
};

struct Method {
  const char* name;
  bool symmetric_only;
};

const Method krylov_methods[] = {{"BICGSTAB", false}, {"QMR", false}, {"SQMR", true}, {"PCG", true}, {"PCG2", true}};

class VantKrylovMatrices : public VantTest {};

TEST_F(VantKrylovMatrices, EveryMethodWithDiagSolvesTheWellConditionedMatrices) {
  vant_debug_set_level(0);
  const double eps = 1e-9;
  for (const Problem& pb : problems) {
    for (const Method& m : krylov_methods) {
      if (m.symmetric_only && !pb.spd) continue;
      // The symmetric methods read upper storage where the file is symmetric.
      Smat A = load_smat(pb.file, m.symmetric_only && pb.symmetric_file);
      PreconPtr P(precon_new_by_name("diag"));
      ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
      std::vector<double> xs(A->n);
      for (uint32_t i = 0; i < A->n; ++i) xs[i] = 1.0 + std::sin(0.37 * i);
      Vec xe = real_vec(xs);
      Vec b(smat_vecmul(nullptr, A.get(), xe.get()));
      Vec x(vec_new_zero(A->n, 0));
      Solver* s = solver_new(m.name);
      solver_set_precon(s, P.get());
      solver_set_epsilon(s, eps);
      solver_set_maxiter(s, 5000);
      const int steps = solver_solve(s, A.get(), x.get(), b.get());
      const double rel = relative_residual(A.get(), x.get(), b.get());
      // The method's own measure meets the tolerance, and so does the true
      // residual of the returned x (PCG2 reports the absolute norm).
      EXPECT_EQ(s->status, VANT_SOLVER_CONVERGED) << pb.file << " " << m.name << " steps " << steps;
      EXPECT_LT(steps, 5000) << pb.file << " " << m.name;
      EXPECT_LT(rel, 10 * eps) << pb.file << " " << m.name << " steps " << steps;
      solver_free(s);
    }
  }
}

/// Textbook preconditioned conjugate gradients with M = diag(A): the count
/// of steps until ||r|| < eps ||b||.
int textbook_pcg(const smat* A, const std::vector<double>& b, double eps, int maxiter) {
  const std::size_t n = A->m;
  std::vector<double> x(n, 0.0), r = b, z(n), p(n), q(n), dinv(n);
  for (std::size_t i = 0; i < n; ++i)
    for (int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k)
      if (static_cast<std::size_t>(A->ja[k]) == i) dinv[i] = 1.0 / A->a[k];
  double nb = 0;
  for (double v : b) nb += v * v;
  nb = std::sqrt(nb);
  double rho_old = 0;
  for (int k = 1; k <= maxiter; ++k) {
    double rho = 0;
    for (std::size_t i = 0; i < n; ++i) {
      z[i] = dinv[i] * r[i];
      rho += r[i] * z[i];
    }
    const double beta = k == 1 ? 0.0 : rho / rho_old;
    for (std::size_t i = 0; i < n; ++i) p[i] = z[i] + beta * p[i];
    double pq = 0;
    for (std::size_t i = 0; i < n; ++i) {
      double s = 0;
      for (int32_t e = A->ia[i]; e < A->ia[i + 1]; ++e) s += A->a[e] * p[A->ja[e]];
      q[i] = s;
      pq += p[i] * s;
    }
    const double alpha = rho / pq;
    double rr = 0;
    for (std::size_t i = 0; i < n; ++i) {
      x[i] += alpha * p[i];
      r[i] -= alpha * q[i];
      rr += r[i] * r[i];
    }
    if (std::sqrt(rr) < eps * nb) return k;
    rho_old = rho;
  }
  return maxiter + 1;
}

TEST_F(VantKrylovMatrices, PcgOnTheLaplacianTakesTheTextbookIterationCount) {
  vant_debug_set_level(0);
  const int k = 200;
  Smat A = laplacian_2d(k);
  std::vector<double> bs(A->n);
  for (uint32_t i = 0; i < A->n; ++i) bs[i] = 1.0 + 0.5 * std::cos(0.01 * i);
  Vec b = real_vec(bs);
  const double eps = 1e-8;
  const int reference = textbook_pcg(A.get(), bs, eps, 5000);

  PreconPtr P(precon_new_by_name("DIAG"));
  ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
  Vec x(vec_new_zero(A->n, 0));
  Solver info{};
  const int steps = solve_pcg(A.get(), x.get(), b.get(), P.get(), 5000, &info, eps);
  EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED);
  EXPECT_LT(relative_residual(A.get(), x.get(), b.get()), eps);
  EXPECT_LE(std::abs(steps - reference), reference / 10) << "library " << steps << ", textbook " << reference;
  // Within the classical bound sqrt(kappa)/2 ln(2/eps), kappa the condition
  // number of the Laplacian, (1 + cos(pi h)) / (1 - cos(pi h)), h = 1/(k+1).
  const double c = std::cos(M_PI / (k + 1));
  const double kappa = (1 + c) / (1 - c);
  EXPECT_LT(steps, std::sqrt(kappa) / 2 * std::log(2 / eps));
  RecordProperty("pcg_steps", steps);
  RecordProperty("textbook_steps", reference);
  std::printf("PCG on the %dx%d Laplacian: %d steps (textbook PCG %d, bound %.0f)\n", k, k, steps, reference,
              std::sqrt(kappa) / 2 * std::log(2 / eps));
}

}  // namespace
