// The CG/CGS driver on a hand-made factor: the preconditioner M is the
// identity (a diagonal factor of two one-column supernodes), so the
// iteration is plain CG/CGS on the matrix given beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "solve/cgs.hpp"

extern "C" {
void cgstep1_(const int* m, const int* n, int* count, double* rho_prev, double* step, double* x, const double* r,
              const double* z, double* p, const double* eps);
void c_cgstep1_(const int* m, const int* n, int* count, double* rho_prev, double* step, double* x, const double* r,
                const double* z, double* p, const double* eps);
// Here r is not const, unlike in the first kernel: this step writes the residual as well as x.
void cgstep2_(const int* m, const int* n, int* count, double* rho_prev, double* step, double* x, double* r,
              const double* ap, double* p, const double* eps);
}

namespace {

using namespace velquor;

// Owns every array a CgsCall points into. All index arrays are one-based, and each supernode holds
// one column whose single entry in lnz is 1, so a solve with the factor gives back its right-hand
// side.
struct IdentityFactor {
  ControlBlock ctl{};
  std::vector<i32> xsuper{1, 2, 3}, lindx{1, 2}, perm{1, 2}, pivot{1, 1};
  std::vector<i64> xlindx{1, 2, 3}, xlnz{1, 2, 3};
  std::vector<double> lnz{1.0, 1.0};
  std::vector<double> temp = std::vector<double>(64, 0.0);
  // The matrix of the iteration, upper triangle of a symmetric 2x2.
  std::vector<i32> ia{1, 3, 4}, ja{1, 2, 2};
  // Three values in the order of ia and ja: row 1 holds a11 and a12, row 2 holds a22. The
  // off-diagonal entry is stored even when it is zero, so one pattern serves every test.
  std::vector<double> a;
  std::vector<double> work;

  // Selector 2 runs CG and 1 runs CGS. The order, supernode count and longest column set below
  // must agree with the arrays above.
  IdentityFactor(double a11, double a12, double a22, int selector, double tol) : a{a11, a12, a22} {
    comi(ctl, ci::n) = 2;
    comi(ctl, ci::matrix_type) = 2;
    comi(ctl, ci::symmetric_storage) = 1;
    comi(ctl, ci::nsuper) = 2;
    comi(ctl, ci::longest_column) = 1;
    comi(ctl, ci::threads) = 1;
    comi(ctl, ci::cgs_selector) = selector;
    comi(ctl, ci::cgs_limit) = 10000;
    comi(ctl, ci::cgs_budget41) = 40;
    comi(ctl, ci::cgs_budget42) = 21;
    comr(ctl, cr::cgs_tolerance) = tol;
    work.assign(static_cast<size_t>(cgs_work_length(2, 1, 1)), 0.0);
  }

  // The call holds bare pointers into this object and into b and x, so all three must outlive it
  // and the vectors must not be resized. On entry x is the starting guess, on return the solution.
  CgsCall call(std::vector<double>& b, std::vector<double>& x) {
    CgsCall c;
    c.n = 2;
    c.m = 1;
    c.a = a.data();
    c.ia = ia.data();
    c.ja = ja.data();
    c.b = b.data();
    c.x = x.data();
    c.solve.perm = perm.data();
    c.solve.xsuper = xsuper.data();
    c.solve.xlindx = xlindx.data();
    c.solve.lindx = lindx.data();
    c.solve.xlnz = xlnz.data();
    c.solve.lnz = lnz.data();
    c.solve.pivot = pivot.data();
    c.solve.ctl = &ctl;
    c.solve.temp = temp.data();
    c.work = work.data();
    c.work_len = static_cast<i64>(work.size());
    return c;
  }
};

TEST(SolveCgs, CgConvergesAndTheFinalBreakdownIsNoFailure) {
  // A = I: one pass solves the system; the next pass finds r = 0.
  IdentityFactor f(1.0, 0.0, 1.0, 2, 1e-12);
  // The first residual is (1, 2), so p = (1, 2), rho and p^T A p are both 5, the step is 1 and x
  // lands on (2, 3).
  std::vector<double> b{2.0, 3.0}, x{1.0, 1.0};
  CgsCall c = f.call(b, x);
  pre_cgs_velquor(c);
  EXPECT_EQ(c.status, cgs_status::converged);
  EXPECT_NEAR(x[0], 2.0, 1e-14);
  EXPECT_NEAR(x[1], 3.0, 1e-14);
  EXPECT_EQ(comi(f.ctl, ci::refactor_flag), 0);
}

TEST(SolveCgs, CgBreakdownBeforeConvergenceIsAFailure) {
  // A = [[0, 1], [1, 0]]: from x0 = (1, 0) the first direction p = (1, 0)
  // has p^T A p = 0 while the residual is still large.
  IdentityFactor f(0.0, 1.0, 0.0, 2, 1e-12);
  std::vector<double> b{1.0, 1.0}, x{1.0, 0.0};
  CgsCall c = f.call(b, x);
  pre_cgs_velquor(c);
  EXPECT_EQ(c.status, cgs_status::cg_breakdown);
  // A breakdown asks for a new factor through refactor_flag but leaves step_error at 0; a refused
  // work length sets step_error instead.
  EXPECT_EQ(comi(f.ctl, ci::refactor_flag), 1);
  EXPECT_EQ(comi(f.ctl, ci::step_error), 0);
}

TEST(SolveCgs, ZeroToleranceEndsWithinTheBudget) {
  for (int selector : {2, 1}) {
    // This matrix is positive definite (determinant 11), so the zero tolerance, not the system, is
    // what keeps either method from converging.
    IdentityFactor f(4.0, 1.0, 3.0, selector, 0.0);
    std::vector<double> b{1.0, 2.0}, x{0.5, 0.5};
    CgsCall c = f.call(b, x);
    pre_cgs_velquor(c);
    EXPECT_NE(c.status, cgs_status::converged) << "selector " << selector;
    // One more than the 40 put in cgs_budget41, and far below the cgs_limit of 10000, so a loop
    // that ran on to that limit would fail here.
    EXPECT_LE(c.iterations, 41) << "selector " << selector;
    EXPECT_EQ(comi(f.ctl, ci::refactor_flag), 1);
  }
}

TEST(SolveCgs, CgsRefusesAWrongWorkLength) {
  IdentityFactor f(4.0, 1.0, 3.0, 1, 1e-12);
  std::vector<double> b{1.0, 2.0}, x{0.5, 0.5};
  CgsCall c = f.call(b, x);
  c.work_len -= 1;
  pre_cgs_velquor(c);
  EXPECT_EQ(c.status, cgs_status::bad_work_length);
  EXPECT_EQ(comi(f.ctl, ci::step_error), -2);
  // The refusal must come before anything is written to x, which also lets the second call start
  // from the same guess.
  EXPECT_EQ(x, (std::vector<double>{0.5, 0.5}));
  // With the right length CGS solves the 2x2 system.
  c.work_len += 1;
  // The control block is shared by both calls, so the -2 of the refused one is cleared by hand.
  comi(f.ctl, ci::step_error) = 0;
  pre_cgs_velquor(c);
  EXPECT_EQ(c.status, cgs_status::converged);
  EXPECT_NEAR(4.0 * x[0] + 1.0 * x[1], 1.0, 1e-10);
  EXPECT_NEAR(1.0 * x[0] + 3.0 * x[1], 2.0, 1e-10);
}

TEST(SolveCgs, StepKernelsRunAndTheComplexNameReturns) {
  const int m = 2, n = 2;
  int count = 1;
  double eps = std::ldexp(1.0, -52), step = 0.0;
  std::vector<double> rho{0.0, 4.0}, x(4, 0.0), r{1.0, 2.0, 3.0, 4.0}, z{1.0, 1.0, 2.0, 2.0}, p{5.0, 5.0, 1.0, 1.0};
  // The kernel updates rho and p in place, so the second name needs its own copies to start from
  // the same input.
  std::vector<double> rho2 = rho, p2 = p;
  cgstep1_(&m, &n, &count, rho.data(), &step, x.data(), r.data(), z.data(), p.data(), &eps);
  c_cgstep1_(&m, &n, &count, rho2.data(), &step, x.data(), r.data(), z.data(), p2.data(), &eps);
  // Each rho becomes r^T z of its column: 1 + 2 = 3 and 6 + 8 = 14.
  EXPECT_EQ(rho, (std::vector<double>{3.0, 14.0}));
  EXPECT_EQ(p, (std::vector<double>{6.0, 6.0, 5.5, 5.5}));  // beta 1 (rho_prev 0), then 14/4
  EXPECT_EQ(p2, p);
  // A vanishing p^T A p: count -1 and everything cleared.
  std::vector<double> ap(4, 0.0);
  // Since rho, r and p are nonzero on entry, the zeros expected below can only come from the
  // kernel's own clearing.
  cgstep2_(&m, &n, &count, rho.data(), &step, x.data(), r.data(), ap.data(), p.data(), &eps);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(rho, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(r, std::vector<double>(4, 0.0));
}

}  // namespace
