// The incomplete factorizations and SOR with their Krylov methods on the
// well-conditioned real matrices of tests/data: ICHOL, ILDLT, ILDLT_BK and
// ILDLT_PM with PCG (positive definite matrices) and SQMR (also the
// indefinite and negative definite ones for the LDL^T kinds), ILU0 and SOR
// with BiCGStab and GMRES on matrices in full storage.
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

enum Kind { spd, indefinite, general };

struct Problem {
  const char* file;
  Kind kind;
};

// Symmetric files are read as their upper triangle (symmetric storage).
const Problem symmetric_problems[] = {
    {"mesh1e1.mtx", spd},            // cond 5
    {"Trefethen_500.mtx", spd},    // cond 3.2e3
    {"bcsstm02.mtx", spd},         // diagonal
    {"wathen_30_30.mtx", spd},     // FEM mass matrix, cond 8.2e3
    {"bar.mtx", spd},              // 3-D elasticity, cond 3.4e4
    {"Si2.mtx", indefinite},       // inertia (768+, 1-)
    {"sherman1.mtx", indefinite},    // negative definite, cond 1.6e4
};

const Problem general_problems[] = {
    {"cage5.mtx", general},        // cond 15
    {"g20.mtx", general},          // SPD values, general storage, cond 1.8e2
    {"recirc_flow.mtx", general},  // convection-diffusion, cond 8.7e2
    {"orsirr_1.mtx", general},     // reservoir, cond 7.7e4
    {"big.mtx", general},        // circuit, cond 1.4e2
    {"ani4.mtx", general},       // anisotropic diffusion, cond 1.8e3
};

/// Solves A x = A x* with the named method and preconditioner; returns the
/// true relative residual, the status and the steps through the arguments.
double run(smat* A, Precon* P, const char* method, double eps, int* status, int* steps) {
  std::vector<double> xs(A->n);
  for (uint32_t i = 0; i < A->n; ++i) xs[i] = 1.0 + std::sin(0.37 * i);
  Vec xe = real_vec(xs);
  Vec b(smat_vecmul(nullptr, A, xe.get()));
  Vec x(vec_new_zero(A->n, 0));
  Solver* s = solver_new(method);
  solver_set_precon(s, P);
  solver_set_epsilon(s, eps);
  solver_set_maxiter(s, 3000);
  *steps = solver_solve(s, A, x.get(), b.get());
  *status = s->status;
  solver_free(s);
  return relative_residual(A, x.get(), b.get());
}

class VantPreconMatrices : public VantTest {};

TEST_F(VantPreconMatrices, SymmetricKindsWithPcgAndSqmr) {
  vant_debug_set_level(0);
  const double eps = 1e-9;
  for (const Problem& pb : symmetric_problems) {
    Smat A = load_smat(pb.file, true);
    for (const char* pname : {"ICHOL", "ILDLT", "ILDLT_BK", "ILDLT_PM"}) {
      const std::string name = pname;
      if (name == "ICHOL" && pb.kind != spd) continue;
      for (const char* method : {"PCG", "SQMR"}) {
        if (std::string(method) == "PCG" && pb.kind != spd) continue;
        PreconPtr P(name == "ILDLT_PM" ? precon_ildltpm_create() : precon_new_by_name(pname));
        ASSERT_NE(P, nullptr) << name;
        ASSERT_EQ(precon_setup(P.get(), A.get()), 1) << pb.file << " " << name;
        int status = 0, steps = 0;
        const double rel = run(A.get(), P.get(), method, eps, &status, &steps);
        EXPECT_EQ(status, VANT_SOLVER_CONVERGED) << pb.file << " " << name << " " << method << " steps " << steps;
        EXPECT_LT(rel, 1e-7) << pb.file << " " << name << " " << method << " steps " << steps;
        std::printf("%-26s %-9s %-5s %4d steps, true residual %.1e\n", pb.file, pname, method, steps, rel);
      }
    }
  }
}

TEST_F(VantPreconMatrices, Ilu0AndSorWithBicgstabAndGmres) {
  vant_debug_set_level(0);
  const double eps = 1e-10;
  for (const Problem& pb : general_problems) {
    Smat A = load_smat(pb.file, false);
    for (const char* pname : {"ILU0", "SOR"}) {
      for (const char* method : {"BICGSTAB", "GMRES"}) {
        PreconPtr P(precon_new_by_name(pname));
        ASSERT_EQ(precon_setup(P.get(), A.get()), 1) << pb.file << " " << pname;
        int status = 0, steps = 0;
        const double rel = run(A.get(), P.get(), method, eps, &status, &steps);
        EXPECT_EQ(status, VANT_SOLVER_CONVERGED) << pb.file << " " << pname << " " << method << " steps " << steps;
        // GMRES measures the preconditioned residual: allow for the
        // preconditioner's scaling in the true one.
        EXPECT_LT(rel, 1e-7) << pb.file << " " << pname << " " << method << " steps " << steps;
        std::printf("%-26s %-9s %-8s %4d steps, true residual %.1e\n", pb.file, pname, method, steps, rel);
      }
    }
  }
}

}  // namespace
