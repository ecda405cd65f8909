// The CG/CGS driver on a hand-made factor: the preconditioner M is the
// identity (a diagonal factor of two one-column supernodes), so the
// iteration is plain CG/CGS on the matrix given beside it.  The driver runs
// through its by-reference entry, which reads the settings from the
// control words and writes the refactor flag and step error back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/control_words.hpp"
#include "solve/cgs.hpp"

extern "C" {
void cgstep1_(const int* m, const int* n, int* count, double* rho_prev, double* step, double* x, const double* r,
              const double* z, double* p, const double* eps);
void c_cgstep1_(const int* m, const int* n, int* count, double* rho_prev, double* step, double* x, const double* r,
                const double* z, double* p, const double* eps);
void cgstep2_(const int* m, const int* n, int* count, double* rho_prev, double* step, double* x, double* r,
              const double* ap, double* p, const double* eps);
void pre_cgs_velquor_(const int* n, const int* m, const double* a, const int* ia, const int* ja, double* b,
                      double* x, const int* perm, const int* invp, const int* xsuper, const std::int64_t* xlindx,
                      const int* lindx, const std::int64_t* xlnz, const double* lnz, const std::int64_t* xunz,
                      const double* unz, const int* pivot, const int* colpivot, const int* partial_offset,
                      const int* spare16, const int* sepcnt, int* status, int* comi, double* comr,
                      const void* spare20, double* temp, const void*, double* work, const int* work_len,
                      int* iterations, const int* copy_flag, const int* match_perm, const double* scale,
                      const int* xpart, const void*);
}

namespace {

using namespace velquor;

struct IdentityFactor {
  ControlBlock ctl{};
  std::vector<i32> xsuper{1, 2, 3}, lindx{1, 2}, perm{1, 2}, pivot{1, 1};
  std::vector<i64> xlindx{1, 2, 3}, xlnz{1, 2, 3};
  std::vector<double> lnz{1.0, 1.0};
  std::vector<double> temp = std::vector<double>(64, 0.0);
  // The matrix of the iteration, upper triangle of a symmetric 2x2.
  std::vector<i32> ia{1, 3, 4}, ja{1, 2, 2};
  std::vector<double> a;
  std::vector<double> work;

  IdentityFactor(double a11, double a12, double a22, int selector, double tol) : a{a11, a12, a22} {
    comi(ctl, ci::n) = 2;
    comi(ctl, ci::matrix_type) = 2;
    comi(ctl, ci::symmetric_storage) = 1;
    comi(ctl, ci::nsuper) = 2;
    comi(ctl, ci::longest_column) = 1;
    comi(ctl, ci::threads) = 1;
    comi(ctl, ci::cgs_selector) = selector;
    comi(ctl, ci::cgs_limit) = 10000;
    comi(ctl, ci::cgs_budget) = 40;
    comi(ctl, ci::cgs_stagnation_start) = 21;
    comr(ctl, cr::cgs_tolerance) = tol;
    work.assign(static_cast<size_t>(cgs_work_length(2, 1, 1)), 0.0);
  }

  struct Run {
    IdentityFactor* f;
    double* b;
    double* x;
    i64 work_len;
    i32 status = 0;
    i32 iterations = 0;
  };

  Run call(std::vector<double>& b, std::vector<double>& x) {
    return Run{this, b.data(), x.data(), static_cast<i64>(work.size())};
  }
};

// One run of the by-reference CG/CGS driver on the fixture's factor.
void pre_cgs_velquor(IdentityFactor::Run& c) {
  IdentityFactor& f = *c.f;
  const i32 n = 2, m = 1, copy = 0;
  const i32 work_len = static_cast<i32>(c.work_len);
  pre_cgs_velquor_(&n, &m, f.a.data(), f.ia.data(), f.ja.data(), c.b, c.x, f.perm.data(), nullptr,
                   f.xsuper.data(), f.xlindx.data(), f.lindx.data(), f.xlnz.data(), f.lnz.data(), nullptr, nullptr,
                   f.pivot.data(), nullptr, nullptr, nullptr, nullptr, &c.status, f.ctl.comi, f.ctl.comr, nullptr,
                   f.temp.data(), nullptr, f.work.data(), &work_len, &c.iterations, &copy, nullptr, nullptr,
                   nullptr, nullptr);
}

TEST(SolveCgs, CgConvergesAndTheFinalBreakdownIsNoFailure) {
  // A = I: one pass solves the system; the next pass finds r = 0.
  IdentityFactor f(1.0, 0.0, 1.0, 2, 1e-12);
  std::vector<double> b{2.0, 3.0}, x{1.0, 1.0};
  auto c = f.call(b, x);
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
  auto c = f.call(b, x);
  pre_cgs_velquor(c);
  EXPECT_EQ(c.status, cgs_status::cg_breakdown);
  EXPECT_EQ(comi(f.ctl, ci::refactor_flag), 1);
  EXPECT_EQ(comi(f.ctl, ci::step_error), 0);
}

TEST(SolveCgs, ZeroToleranceEndsWithinTheBudget) {
  for (int selector : {2, 1}) {
    IdentityFactor f(4.0, 1.0, 3.0, selector, 0.0);
    std::vector<double> b{1.0, 2.0}, x{0.5, 0.5};
    auto c = f.call(b, x);
    pre_cgs_velquor(c);
    EXPECT_NE(c.status, cgs_status::converged) << "selector " << selector;
    EXPECT_LE(c.iterations, 41) << "selector " << selector;
    EXPECT_EQ(comi(f.ctl, ci::refactor_flag), 1);
  }
}

TEST(SolveCgs, CgsRefusesAWrongWorkLength) {
  IdentityFactor f(4.0, 1.0, 3.0, 1, 1e-12);
  std::vector<double> b{1.0, 2.0}, x{0.5, 0.5};
  auto c = f.call(b, x);
  c.work_len -= 1;
  pre_cgs_velquor(c);
  EXPECT_EQ(c.status, cgs_status::bad_work_length);
  EXPECT_EQ(comi(f.ctl, ci::step_error), -2);
  EXPECT_EQ(x, (std::vector<double>{0.5, 0.5}));
  // With the right length CGS solves the 2x2 system.
  c.work_len += 1;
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
  std::vector<double> rho2 = rho, p2 = p;
  cgstep1_(&m, &n, &count, rho.data(), &step, x.data(), r.data(), z.data(), p.data(), &eps);
  c_cgstep1_(&m, &n, &count, rho2.data(), &step, x.data(), r.data(), z.data(), p2.data(), &eps);
  EXPECT_EQ(rho, (std::vector<double>{3.0, 14.0}));
  EXPECT_EQ(p, (std::vector<double>{6.0, 6.0, 5.5, 5.5}));  // beta 1 (rho_prev 0), then 14/4
  EXPECT_EQ(p2, p);
  // A vanishing p^T A p: count -1 and everything cleared.
  std::vector<double> ap(4, 0.0);
  cgstep2_(&m, &n, &count, rho.data(), &step, x.data(), r.data(), ap.data(), p.data(), &eps);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(rho, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(r, std::vector<double>(4, 0.0));
}

}  // namespace
