// What every iterative method owes its caller whatever it is given: a
// reported convergence means that the true residual of the returned x meets
// the tolerance; parameters that mean nothing (NaN, infinite or negative
// tolerances, negative limits) are refused; a NaN or infinite residual ends
// the run at once as a failure; limits up to INT_MAX are bounded by the
// problem.  Also MINRES and SYMMLQ with a preconditioner on a stiff matrix,
// SYMMLQ's symmetry check, the best iterate of the full-parameter forms,
// and LSQR's parameters.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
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

class VantKrylovFaults : public VantTest {};

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();

/// A preconditioner that maps every vector to 0 (a block preconditioner whose
/// blocks cover no unknown does this), with a transposed solve for QMR.
vec* zero_apply(vec* out, Precon*, vec* in) {
  if (out == nullptr) out = vec_new_zero(in->n, in->is_complex);
  for (uint32_t i = 0; i < out->n * (out->is_complex ? 2u : 1u); ++i) out->v[i] = 0.0;
  return out;
}
PreconPtr zero_precon() {
  Precon* P = precon_dummy_create();
  P->apply = zero_apply;
  P->apply_trans = zero_apply;
  return PreconPtr(P);
}

/// One way of calling a method: table form or full-parameter form (with a
/// best-iterate vector, the stagnation limit = maxiter, criterion 0).
using Call = std::function<int(smat*, vec*, vec*, Precon*, int, Solver*, double)>;
struct Method {
  const char* name;
  Call call;
  bool general_storage_only;  // Gauss-Seidel
};

std::vector<Method> methods() {
  std::vector<Method> m = {
      {"GS", solve_gs, true},           {"BICGSTAB", solve_bicgstab, false}, {"QMR", solve_qmr, false},
      {"SQMR", solve_sqmr, false},      {"PCG", solve_pcg, false},           {"PCG2", solve_pcg2, false},
      {"GMRES", solve_gmres, false},    {"GMRESDR", solve_gmresdr, false},   {"SYMMLQ", solve_symmlq, false},
      {"MINRES", solve_minres, false},
  };
  const auto with_best = [](auto body) {
    return [body](smat* A, vec* x, vec* b, Precon* P, int maxiter, Solver* info, double eps) {
      Vec best(vec_new_zero(x->n, 0));
      return body(A, x, best.get(), b, P, maxiter, info, eps);
    };
  };
  m.push_back({"bicgstab_param", with_best([](smat* A, vec* x, vec* xb, vec* b, Precon* P, int k, Solver* s, double e) {
                 return solve_bicgstab_param(A, x, xb, b, P, k, e, k, 0, s);
               }), false});
  m.push_back({"pcg_param", with_best([](smat* A, vec* x, vec* xb, vec* b, Precon* P, int k, Solver* s, double e) {
                 return solve_pcg_param(A, x, xb, b, P, k, e, k, 0, s);
               }), false});
  m.push_back({"qmr_param", with_best([](smat* A, vec* x, vec* xb, vec* b, Precon* P, int k, Solver* s, double e) {
                 return solve_qmr_param(A, x, xb, b, P, k, e, k, 0, s);
               }), false});
  m.push_back({"sqmr_param", with_best([](smat* A, vec* x, vec* xb, vec* b, Precon* P, int k, Solver* s, double e) {
                 int status = 0;
                 return solve_sqmr_param(A, x, xb, b, P, k, e, 25, &status, 0, s);
               }), false});
  m.push_back({"gmres_param", with_best([](smat* A, vec* x, vec* xb, vec* b, Precon* P, int k, Solver* s, double e) {
                 return solve_gmres_param(A, x, xb, b, P, k, e, k, 0, 20, s);
               }), false});
  m.push_back({"gmresdr_param", with_best([](smat* A, vec* x, vec* xb, vec* b, Precon* P, int k, Solver* s, double e) {
                 return solve_gmresdr_param(A, x, xb, b, P, k, e, k, 0, 30, s);
               }), false});
  m.push_back({"sqmr_right_param",
               with_best([](smat* A, vec* x, vec* xb, vec* b, Precon* P, int k, Solver* s, double e) {
                 return solve_sqmr_right_param(A, x, xb, b, P, k, e, k, 0, s);
               }), false});
  m.push_back({"sqmr_param_kaste",
               with_best([](smat* A, vec* x, vec* xb, vec* b, Precon* P, int k, Solver* s, double e) {
                 int status = 0;
                 return solve_sqmr_param_kaste(A, x, xb, b, P, k, e, k, &status, 0, s);
               }), false});
  m.push_back({"sqmr_lo_param",
               [](smat* A, vec* x, vec* b, Precon* P, int k, Solver* s, double e) {
                 return solve_sqmr_lo_param(&A->linop, x, nullptr, b, P, k, e, 0, 0, s);
               },
               false});
  return m;
}

/// The faults of the table; each names what it changes.
struct Fault {
  const char* name;
  double eps = 1e-8;
  int maxiter = 2000;
  bool zero_preconditioner = false;
  double matrix_value = 0.0;  // nonzero: written into one stored entry of A
  double rhs_value = 0.0;     // nonzero: written into one entry of b
  bool refused = false;       // the call must be refused
  bool fails = false;         // the run must not converge, and must end at once
};

TEST_F(VantKrylovFaults, AReportedConvergenceMeetsTheToleranceByTheTrueResidual) {
  vant_debug_set_level(0);
  const Fault faults[] = {
      {"good run"},
      {"NaN tolerance", nan_value, 2000, false, 0.0, 0.0, true},
      {"negative tolerance", -1e-8, 2000, false, 0.0, 0.0, true},
      {"infinite tolerance", inf_value, 2000, false, 0.0, 0.0, true},
      {"negative step limit", 1e-8, -3, false, 0.0, 0.0, true},
      {"preconditioner mapping b to 0", 1e-8, 2000, true},
      // A huge step limit: a method that does not see the NaN never ends.
      {"NaN matrix entry", 1e-8, 100000000, false, nan_value, 0.0, false, true},
      {"infinite matrix entry", 1e-8, 100000000, false, inf_value, 0.0, false, true},
      {"NaN right-hand side", 1e-8, 100000000, false, 0.0, nan_value, false, true},
  };
  for (const Method& m : methods()) {
    for (const Fault& f : faults) {
      SCOPED_TRACE(std::string(m.name) + ", " + f.name);
      Smat A = laplacian_2d(8);  // SPD, n = 64, general storage
      std::vector<double> xs(A->n);
      for (uint32_t i = 0; i < A->n; ++i) xs[i] = 1.0 + std::sin(0.37 * i);
      Vec xe = real_vec(xs);
      Vec b(smat_vecmul(nullptr, A.get(), xe.get()));
      Vec b_clean(vec_copy(nullptr, b.get()));
      Smat A_clean(smat_copy(A.get()));
      if (f.matrix_value != 0.0) A->a[5] = f.matrix_value;
      if (f.rhs_value != 0.0) b->v[7] = f.rhs_value;
      PreconPtr P = f.zero_preconditioner ? zero_precon() : PreconPtr(precon_new_by_name("DIAG"));
      if (!f.zero_preconditioner) ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
      Vec x(vec_new_zero(A->n, 0));
      Solver info{};
      info.status = 12345;
      int steps = 0;
      // (Gauss-Seidel prints its steps on standard output.)
      out_of([&] { err_of([&] { steps = m.call(A.get(), x.get(), b.get(), P.get(), f.maxiter, &info, f.eps); }); });
      if (f.refused) {
        EXPECT_EQ(steps, -1);
        EXPECT_EQ(info.status, VANT_SOLVER_REFUSED);
        continue;
      }
      EXPECT_GE(steps, 0);  // a run (SYMMLQ and MINRES refuse a singular M by their stop reason 8)
      if (info.status == VANT_SOLVER_CONVERGED) {
        // Judged on the system the caller meant (the faulty entries are what
        // makes it unsolvable).
        EXPECT_LE(relative_residual(A_clean.get(), x.get(), b_clean.get()), 1.01 * f.eps) << "steps " << steps;
        EXPECT_LE(relative_residual(A.get(), x.get(), b.get()), 1.01 * f.eps) << "steps " << steps;
      }
      if (f.fails) {
        EXPECT_NE(info.status, VANT_SOLVER_CONVERGED);
        EXPECT_LE(steps, 3);
      }
      if (std::string(f.name) == "good run") {
        EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED) << "steps " << steps;
      }
    }
  }
}

TEST_F(VantKrylovFaults, ARunThatFailsReportsTheTrueResidualOfItsX) {
  // Five steps towards a tolerance of 1e-14 on a 2D Laplacian of 900
  // unknowns whose diagonal varies (so that DIAG is no multiple of I): no
  // method gets there.  What it reports (Solver.rel_residual and its last
  // line) is then ||b - A x|| / ||b|| of the x it returns, not its
  // recurrence, estimate, half-step or preconditioned residual (PCG2's
  // measure is the absolute norm ||b - A x||).
  vant_debug_set_level(1);
  Smat A = laplacian_2d(30);
  for (uint32_t i = 0; i < A->m; ++i)
    for (int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k)
      if (static_cast<uint32_t>(A->ja[k]) == i) A->a[k] += 3.0 * (i % 7);
  PreconPtr P(precon_new_by_name("DIAG"));
  ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
  std::vector<double> bs(A->n);
  for (uint32_t i = 0; i < A->n; ++i) bs[i] = 1.0 + std::sin(0.37 * i);
  Vec b = real_vec(bs);
  const double nb = std::sqrt(std::inner_product(bs.begin(), bs.end(), bs.begin(), 0.0));
  for (const Method& m : methods()) {
    SCOPED_TRACE(m.name);
    Vec x(vec_new_zero(A->n, 0));
    Solver info{};
    clear_log();
    out_of([&] { m.call(A.get(), x.get(), b.get(), m.general_storage_only ? nullptr : P.get(), 5, &info, 1e-14); });
    ASSERT_NE(info.status, VANT_SOLVER_CONVERGED);
    ASSERT_NE(info.status, VANT_SOLVER_REFUSED);
    const double rel = relative_residual(A.get(), x.get(), b.get());
    const double want = std::string(m.name) == "PCG2" ? rel * nb : rel;
    EXPECT_NEAR(info.rel_residual, want, 1e-9 * want);
    // The run's closing line says the same (Gauss-Seidel has none).
    if (m.general_storage_only) continue;
    const std::string l = log();
    const std::size_t at = l.rfind("rel");
    ASSERT_NE(at, std::string::npos);
    const std::size_t colon = l.find(':', at);
    EXPECT_NEAR(std::strtod(l.c_str() + colon + 1, nullptr), want, 1e-6 * want) << l.substr(at);
  }
}

TEST_F(VantKrylovFaults, GmresWithSorReportsTheTrueResidualAtItsStepLimit) {
  // GMRES(100) with SOR on an upwind convection-diffusion matrix of 4096
  // rows, 1000 steps towards 1e-14: the recurrence of the last cycle falls
  // to about 1e-29 while b - A x stays near 5e-14, so the run ends at its
  // step limit.  It reports the residual of its x, not the recurrence's.
  vant_debug_set_level(1);
  const int k = 64, n = k * k;
  const double c = 20.0, h = 1.0 / (k + 1);
  std::vector<Row> rows(n);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      Row& row = rows[static_cast<std::size_t>(i * k + j)];
      const int r = i * k + j;
      if (i > 0) row.emplace_back(r - k, -1.0 - c * h);
      if (j > 0) row.emplace_back(r - 1, -1.0 - 0.5 * c * h);
      row.emplace_back(r, 4.0 + 1.5 * c * h);
      if (j + 1 < k) row.emplace_back(r + 1, -1.0);
      if (i + 1 < k) row.emplace_back(r + k, -1.0);
    }
  Smat A = make_smat(n, n, 0, rows);
  PreconPtr P(precon_new_by_name("SOR"));
  ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
  std::vector<double> bs(n);
  for (int i = 0; i < n; ++i) bs[i] = 1.0 + std::sin(0.37 * i);
  Vec b = real_vec(bs), x(vec_new_zero(n, 0));
  Solver* s = solver_new("GMRES");
  solver_set_maxiter(s, 1000);
  solver_set_epsilon(s, 1e-14);
  solver_set_precon(s, P.get());
  clear_log();
  solver_solve(s, A.get(), x.get(), b.get());
  EXPECT_EQ(s->status, VANT_SOLVER_MAXITER);
  const double rel = relative_residual(A.get(), x.get(), b.get());
  EXPECT_GT(rel, 1e-14);
  // Near 5e-14 the rounding of b - A x itself is some percent of it.
  EXPECT_NEAR(s->rel_residual, rel, 0.25 * rel);
  // The recurrence the run followed is far below what it reports.
  const std::string l = log();
  const std::size_t step = l.rfind("[GMRES step");
  ASSERT_NE(step, std::string::npos);
  const double recurrence = std::strtod(l.c_str() + l.find("rel.res.:", step) + 9, nullptr);
  EXPECT_LT(recurrence, 1e-3 * rel);
  const std::size_t took = l.rfind("took");
  ASSERT_NE(took, std::string::npos);
  EXPECT_NEAR(std::strtod(l.c_str() + l.find("rel.res.:", took) + 9, nullptr), s->rel_residual,
              1e-6 * s->rel_residual);
  solver_free(s);
}

/// A preconditioner that applies the identity ipar[0] times and then
/// cannot be applied (a factor whose solve turns out not finite).
vec* failing_apply(vec* out, Precon* P, vec* in) {
  if (P->ipar[0]-- <= 0) return nullptr;
  if (out == nullptr) out = vec_new_zero(in->n, in->is_complex);
  for (uint32_t i = 0; i < in->n * (in->is_complex ? 2u : 1u); ++i) out->v[i] = in->v[i];
  return out;
}

TEST_F(VantKrylovFaults, ARunRefusedByItsPreconditionerLeavesXAsGiven) {
  // The preconditioner fails at its first application or in the middle of
  // the run: the run is refused, and x is the caller's start, not cleared
  // (MINRES, SYMMLQ start from 0) nor a half-made iterate.
  vant_debug_set_level(0);
  for (const Method& m : methods()) {
    if (m.general_storage_only) continue;  // Gauss-Seidel takes no preconditioner
    for (int good_applies : {0, 1, 3}) {
      SCOPED_TRACE(std::string(m.name) + ", " + std::to_string(good_applies) + " applications");
      Smat A = laplacian_2d(6);
      std::vector<double> xs(A->n), ones(A->n, 1.0);
      for (uint32_t i = 0; i < A->n; ++i) xs[i] = 0.25 + 0.01 * i;
      Vec x = real_vec(xs), b = real_vec(ones);
      PreconPtr P(precon_dummy_create());
      P->apply = failing_apply;
      P->apply_trans = failing_apply;
      P->ipar[0] = good_applies;
      Solver info{};
      const int steps = m.call(A.get(), x.get(), b.get(), P.get(), 50, &info, 1e-14);
      if (steps == -1) EXPECT_EQ(values(x.get()), xs) << "refused with x changed";
      if (good_applies == 0) EXPECT_EQ(steps, -1);
    }
  }
}

TEST_F(VantKrylovFaults, GaussSeidelDoesNotConvergeToANonFiniteX) {
  // Row 1 holds no diagonal entry (only an explicit zero in column 0) and
  // no row reads unknown 1: its sweep makes x_1 NaN while the residual
  // b - A x stays 0.
  vant_debug_set_level(0);
  Smat A = make_smat(3, 3, 0, {{{0, 4.0}}, {{0, 0.0}}, {{2, 4.0}}});
  Vec x = real_vec({0.0, 0.0, 0.0}), b = real_vec({4.0, 0.0, 4.0});
  Solver info{};
  out_of([&] { solve_gs(A.get(), x.get(), b.get(), nullptr, 10, &info, 1e-8); });
  EXPECT_EQ(info.status, VANT_SOLVER_BREAKDOWN);
}

TEST_F(VantKrylovFaults, NegativeStagnationLimitsAreRefused) {
  vant_debug_set_level(0);
  Smat A = laplacian_2d(6);
  Vec b(real_vec(std::vector<double>(A->n, 1.0)));
  using Param = std::function<int(vec*, Solver*)>;
  const std::pair<const char*, Param> calls[] = {
      {"bicgstab", [&](vec* x, Solver* s) { return solve_bicgstab_param(A.get(), x, nullptr, b.get(), nullptr, 50, 1e-8, -1, 0, s); }},
      {"pcg", [&](vec* x, Solver* s) { return solve_pcg_param(A.get(), x, nullptr, b.get(), nullptr, 50, 1e-8, -1, 0, s); }},
      {"qmr", [&](vec* x, Solver* s) { return solve_qmr_param(A.get(), x, nullptr, b.get(), nullptr, 50, 1e-8, -1, 0, s); }},
      {"gmres", [&](vec* x, Solver* s) { return solve_gmres_param(A.get(), x, nullptr, b.get(), nullptr, 50, 1e-8, -1, 0, 10, s); }},
      {"gmres restart 0", [&](vec* x, Solver* s) { return solve_gmres_param(A.get(), x, nullptr, b.get(), nullptr, 50, 1e-8, 50, 0, 0, s); }},
      {"gmres negative restart", [&](vec* x, Solver* s) { return solve_gmres_param(A.get(), x, nullptr, b.get(), nullptr, 50, 1e-8, 50, 0, -7, s); }},
      {"sqmr", [&](vec* x, Solver* s) {
         int st = 0;
         return solve_sqmr_param(A.get(), x, nullptr, b.get(), nullptr, 50, 1e-8, -1, &st, 0, s);
       }},
      {"sqmr_right", [&](vec* x, Solver* s) { return solve_sqmr_right_param(A.get(), x, nullptr, b.get(), nullptr, 50, 1e-8, -1, 0, s); }},
      {"sqmr_kaste", [&](vec* x, Solver* s) {
         int st = 0;
         return solve_sqmr_param_kaste(A.get(), x, nullptr, b.get(), nullptr, 50, 1e-8, -1, &st, 0, s);
       }},
  };
  for (const auto& [name, call] : calls) {
    Vec x(vec_new_zero(A->n, 0));
    Solver info{};
    std::string err = err_of([&] { EXPECT_EQ(call(x.get(), &info), -1) << name; });
    EXPECT_EQ(info.status, VANT_SOLVER_REFUSED) << name;
    EXPECT_NE(err.find("Assertion"), std::string::npos) << name;
  }
}

TEST_F(VantKrylovFaults, LimitsUpToIntMaxAreBoundedByTheProblem) {
  // Step limits and restart lengths of INT_MAX on a small problem: the bases
  // hold at most n + 1 vectors, and every run converges.
  vant_debug_set_level(0);
  Smat A = laplacian_2d(7);
  Vec b(real_vec(std::vector<double>(A->n, 1.0)));
  const double eps = 1e-10;
  using Run = std::function<int(vec*, Solver*)>;
  const std::pair<const char*, Run> runs[] = {
      {"gmres", [&](vec* x, Solver* s) { return solve_gmres_param(A.get(), x, nullptr, b.get(), nullptr, INT_MAX, eps, INT_MAX, 0, INT_MAX, s); }},
      {"gmresdr", [&](vec* x, Solver* s) { return do_gmresdr(A.get(), nullptr, b.get(), x, nullptr, INT_MAX, eps, INT_MAX, 0, INT_MAX, s); }},
      {"bicgstab", [&](vec* x, Solver* s) { return solve_bicgstab_param(A.get(), x, nullptr, b.get(), nullptr, INT_MAX, eps, INT_MAX, 0, s); }},
      {"pcg", [&](vec* x, Solver* s) { return solve_pcg_param(A.get(), x, nullptr, b.get(), nullptr, INT_MAX, eps, INT_MAX, 0, s); }},
      {"qmr", [&](vec* x, Solver* s) { return solve_qmr_param(A.get(), x, nullptr, b.get(), nullptr, INT_MAX, eps, INT_MAX, 0, s); }},
      {"sqmr", [&](vec* x, Solver* s) {
         int st = 0;
         return solve_sqmr_param(A.get(), x, nullptr, b.get(), nullptr, INT_MAX, eps, INT_MAX, &st, 0, s);
       }},
      {"minres", [&](vec* x, Solver* s) { return solve_minres(A.get(), x, b.get(), nullptr, INT_MAX, s, eps); }},
      {"symmlq", [&](vec* x, Solver* s) { return solve_symmlq(A.get(), x, b.get(), nullptr, INT_MAX, s, eps); }},
      {"pcg2", [&](vec* x, Solver* s) { return solve_pcg2(A.get(), x, b.get(), nullptr, INT_MAX, s, eps); }},
  };
  for (const auto& [name, run] : runs) {
    Vec x(vec_new_zero(A->n, 0));
    Solver info{};
    const int steps = run(x.get(), &info);
    EXPECT_GT(steps, 0) << name;
    EXPECT_LT(steps, 1000) << name;
    EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED) << name;
    EXPECT_LE(relative_residual(A.get(), x.get(), b.get()), eps) << name;
  }
}

TEST_F(VantKrylovFaults, LanczosMethodsWithAPreconditionerOnAStiffMatrix) {
  // bcsstk01 (SPD, condition ~1e6) with DIAG: the first estimates of the
  // preconditioned Lanczos process meet the tolerance long before x does.
  vant_debug_set_level(1);
  Smat A = load_smat("bcsstk01.mtx", true);
  PreconPtr P(precon_new_by_name("DIAG"));
  ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
  std::vector<double> xs(A->n);
  for (uint32_t i = 0; i < A->n; ++i) xs[i] = 1.0 + std::sin(0.37 * i);
  Vec xe = real_vec(xs);
  Vec b(smat_vecmul(nullptr, A.get(), xe.get()));
  using Table = int (*)(smat*, vec*, vec*, Precon*, int, Solver*, double);
  const std::pair<const char*, Table> lanczos[] = {{"MINRES", solve_minres}, {"SYMMLQ", solve_symmlq}};
  for (const auto& [name, solve] : lanczos) {
    for (double eps : {1e-6, 1e-8, 1e-10}) {
      Vec x(vec_new_zero(A->n, 0));
      Solver info{};
      const int steps = solve(A.get(), x.get(), b.get(), P.get(), 2000, &info, eps);
      const double rel = relative_residual(A.get(), x.get(), b.get());
      EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED) << name << " " << eps << " steps " << steps;
      EXPECT_LE(rel, eps) << name << " " << eps << " steps " << steps;
      EXPECT_GT(steps, 10) << name << " " << eps;
      std::printf("%s with DIAG on bcsstk01, tolerance %.0e: %d steps, relative residual %.2e\n", name, eps, steps,
                  rel);
    }
  }
}

TEST_F(VantKrylovFaults, SymmlqRefusesAnUnsymmetricMatrixOrPreconditioner) {
  vant_debug_set_level(1);
  Smat U = make_smat(3, 3, 0, {{{0, 2.0}, {1, 1.0}}, {{0, -1.0}, {1, 2.0}, {2, 3.0}}, {{2, 1.0}}});
  Vec b(real_vec({1, 2, 3})), x(vec_new_zero(3, 0));
  Solver info{};
  EXPECT_EQ(solve_symmlq(U.get(), x.get(), b.get(), nullptr, 100, &info, 1e-8), 0);
  EXPECT_EQ(info.status, VANT_SOLVER_REFUSED);
  EXPECT_NE(log().find(" SYMMLQ: A is not a symmetric matrix."), std::string::npos);
  // The same with a shift.
  EXPECT_EQ(solve_symmlq_shift(U.get(), x.get(), b.get(), nullptr, 100, &info, 1e-8, 0.5), 0);
  EXPECT_EQ(info.status, VANT_SOLVER_REFUSED);
}

TEST_F(VantKrylovFaults, TheBestIterateOfAConvergedRunMeetsTheTolerance) {
  // The full-parameter forms hand back x_best; after a converged run it is
  // the converged iterate, not the one of the step before.
  vant_debug_set_level(0);
  Smat A = laplacian_2d(30);
  PreconPtr P(precon_new_by_name("DIAG"));
  ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
  Vec b(real_vec(std::vector<double>(A->n, 1.0)));
  const double eps = 1e-8;
  using Run = std::function<int(vec*, vec*, Solver*)>;
  const std::pair<const char*, Run> runs[] = {
      {"pcg", [&](vec* x, vec* xb, Solver* s) { return solve_pcg_param(A.get(), x, xb, b.get(), P.get(), 5000, eps, 5000, 0, s); }},
      {"bicgstab", [&](vec* x, vec* xb, Solver* s) { return solve_bicgstab_param(A.get(), x, xb, b.get(), P.get(), 5000, eps, 5000, 0, s); }},
      {"qmr", [&](vec* x, vec* xb, Solver* s) { return solve_qmr_param(A.get(), x, xb, b.get(), P.get(), 5000, eps, 5000, 0, s); }},
      {"gmres", [&](vec* x, vec* xb, Solver* s) { return solve_gmres_param(A.get(), x, xb, b.get(), P.get(), 5000, eps, 5000, 0, 30, s); }},
      {"sqmr", [&](vec* x, vec* xb, Solver* s) {
         int st = 0;
         return solve_sqmr_param(A.get(), x, xb, b.get(), P.get(), 5000, eps, 25, &st, 0, s);
       }},
  };
  for (const auto& [name, run] : runs) {
    Vec x(vec_new_zero(A->n, 0)), xb(vec_new_zero(A->n, 0));
    Solver info{};
    run(x.get(), xb.get(), &info);
    EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED) << name;
    EXPECT_LE(relative_residual(A.get(), x.get(), b.get()), eps) << name;
    EXPECT_LE(relative_residual(A.get(), xb.get(), b.get()), eps) << name;
    EXPECT_EQ(values(xb.get()), values(x.get())) << name;
  }
}

TEST_F(VantKrylovFaults, LsqrRefusesMeaninglessParametersAndStopsOnNaN) {
  vant_debug_set_level(0);
  Smat A = laplacian_2d(5);
  Vec b(real_vec(std::vector<double>(A->n, 1.0)));
  lsqr_param_record* param = nullptr;
  lsqr_output_record* out = nullptr;
  lsqr_init(&param, &out);
  param->print = 0;
  struct Case {
    const char* name;
    std::function<void(lsqr_param_record*)> set;
  };
  const Case refused[] = {
      {"NaN atol", [](lsqr_param_record* p) { p->atol = nan_value; }},
      {"negative btol", [](lsqr_param_record* p) { p->btol = -1e-8; }},
      {"infinite conlim", [](lsqr_param_record* p) { p->conlim = inf_value; }},
      {"NaN damp", [](lsqr_param_record* p) { p->damp = nan_value; }},
      {"negative itnlim", [](lsqr_param_record* p) { p->itnlim = -1; }},
  };
  for (const Case& c : refused) {
    lsqr_param_record saved = *param;
    c.set(param);
    Vec x(real_vec(std::vector<double>(A->n, 5.0)));
    out->istop = -7;
    std::string err = err_of([&] { lsqr(A.get(), 0, x.get(), b.get(), param, out); });
    EXPECT_NE(err.find("Assertion"), std::string::npos) << c.name;
    EXPECT_EQ(out->istop, -7) << c.name;  // nothing written
    *param = saved;
  }
  // No step allowed on a nonzero problem: not "x = 0 is the solution".
  param->itnlim = 0;
  Vec x(vec_new_zero(A->n, 0));
  lsqr(A.get(), 0, x.get(), b.get(), param, out);
  EXPECT_EQ(out->istop, 7);
  EXPECT_EQ(out->itn, 0);
  // A NaN entry ends the run at once; x stays finite.
  param->itnlim = 100000000;
  A->a[3] = nan_value;
  lsqr(A.get(), 0, x.get(), b.get(), param, out);
  EXPECT_EQ(out->istop, 6);
  EXPECT_LE(out->itn, 1);
  for (uint32_t i = 0; i < x->n; ++i) EXPECT_TRUE(std::isfinite(x->v[i])) << i;
  lsqr_free(param, out);
}

}  // namespace
