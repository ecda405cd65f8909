// The incremental inverse-norm estimators: the single-column steps with
// their undo operations, the whole-matrix drivers, and the estimate /
// commit pairs of the delayed-pivot factorizations with their strategies.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "vant_fixture.hpp"

namespace {

using namespace vant_test;

class VantCondest : public VantTest {};

TEST_F(VantCondest, SingleColumnStepsGrowByOnePlusTheRunningValue) {
  // Column 0 starts the estimation and returns 1; a later column returns
  // 1 + |p_k| whatever the sign chosen, also without entries below k.
  Vec p(vec_new_zero(4, 0));
  Perm touch(perm_new(4));
  const uint32_t idx0[] = {1, 2};
  std::vector<double> vals = {0.0, 0.5, -2.0, 0.0};
  double x = 99.0;
  EXPECT_EQ(condest_L_k_indexed(idx0, vals.data(), 2, p.get(), touch.get(), 0, &x), 1.0);
  EXPECT_EQ(x, 99.0);  // not written at column 0
  EXPECT_EQ(values(p.get()), (std::vector<double>{0.0, 0.5, -2.0, 0.0}));
  EXPECT_EQ(entries(touch.get()), (std::vector<int32_t>{1, 1, 1, 1}));  // column 0's own entries not counted
  // Column 1 with no entry below: x = -1 - p_1 (equal sums of 0 choose minus).
  EXPECT_DOUBLE_EQ(condest_L_k_indexed(nullptr, vals.data(), 0, p.get(), touch.get(), 1, &x), 1.5);
  EXPECT_DOUBLE_EQ(x, -1.5);
  // Column 2 with one entry below (row 3): the sign with the larger sum.
  const uint32_t idx2[] = {3};
  vals = {0.0, 0.0, 0.0, 4.0};
  EXPECT_DOUBLE_EQ(condest_L_k_indexed(idx2, vals.data(), 1, p.get(), touch.get(), 2, &x), 3.0);
  EXPECT_DOUBLE_EQ(x, 3.0);  // +1 - (-2): |4*3 + 0| > |4*1|
  EXPECT_DOUBLE_EQ(p->v[3], 12.0);
  EXPECT_EQ(touch->p[3], 2);
  condest_L_k_indexed_undo(idx2, vals.data(), 1, p.get(), touch.get(), 2, x);
  EXPECT_DOUBLE_EQ(p->v[3], 0.0);
  EXPECT_EQ(touch->p[3], 1);
}

TEST_F(VantCondest, DelayedStepIsBlindToThePivotSignAndUndoesExactly) {
  Vec p(vec_new_zero(6, 0));
  Perm touch(perm_new(6));
  const uint32_t idx[] = {2, 3};
  std::vector<double> col0 = {1.0, 0.0, 0.25, -0.5};
  EXPECT_EQ(condest_L_k_delayed(idx, col0.data(), 2, p.get(), touch.get(), 0, nullptr, 1), 1.0);
  EXPECT_EQ(touch->p[0], 0);
  EXPECT_DOUBLE_EQ(p->v[3], 0.25);  // row 2 at offset 1, unscaled
  const uint32_t idx1[] = {3};
  for (double d : {2.0, -2.0}) {
    std::vector<double> col = {0.0, 0.0, d, 1.0};
    Vec saved(vec_copy(nullptr, p.get()));
    double x = 0.0;
    const uint32_t k = 2;
    const double g = condest_L_k_delayed(idx1, col.data(), 1, p.get(), touch.get(), k, &x, 1);
    EXPECT_DOUBLE_EQ(g, 1.25) << d;  // 1 + |p_3|
    EXPECT_TRUE(std::fabs(x - (1.0 - 0.25)) < 1e-15 || std::fabs(x - (-1.0 - 0.25)) < 1e-15) << x;
    condest_L_k_delayed_undo(idx1, col.data(), 1, p.get(), touch.get(), k, x, 1);
    EXPECT_EQ(values(p.get()), values(saved.get())) << d;
  }
  // A zero pivot is refused before anything changes.
  std::vector<double> zero = {0.0, 0.0, 0.0, 1.0};
  const std::string err = err_of([&] {
    EXPECT_TRUE(std::isnan(condest_L_k_delayed(idx1, zero.data(), 1, p.get(), touch.get(), 2, nullptr, 1)));
  });
  EXPECT_NE(err.find("diag_recip != 0.0"), std::string::npos);
}

TEST_F(VantCondest, MagnitudeFormsOnlyIncreaseTheRunningVector) {
  Smat L = make_smat(3, 3, 0, {{{1, -1.0}, {2, 2.0}}, {{2, -3.0}}, {}});
  Vec est(vec_new_zero(3, 0)), p(vec_new_zero(3, 0));
  EXPECT_EQ(condest_L_k(L.get(), est.get(), p.get(), 0), 1.0);
  EXPECT_EQ(est->v[0], 0.0);
  const double before = p->v[2];
  condest_L_k(L.get(), est.get(), p.get(), 1);
  EXPECT_GE(p->v[2], before);
  EXPECT_DOUBLE_EQ(est->v[1], 2.0);  // 1 + |p_1| with p_1 = -1
  // The U form scales the column by f and also adds magnitudes.
  Vec pu(vec_new_zero(3, 0)), eu(vec_new_zero(3, 0));
  const uint32_t idx[] = {1, 2};
  std::vector<double> vals = {0.0, -4.0, 8.0};
  EXPECT_EQ(condest_U_k_indexed(idx, vals.data(), 2, eu.get(), pu.get(), 0, 0.5), 1.0);
  EXPECT_EQ(values(pu.get()), (std::vector<double>{0.0, -2.0, 4.0}));
  const uint32_t idx1[] = {2};
  vals = {0.0, 0.0, -1.0};
  const double p2 = pu->v[2];
  EXPECT_DOUBLE_EQ(condest_U_k_indexed(idx1, vals.data(), 1, eu.get(), pu.get(), 1, 0.5), 3.0);
  EXPECT_GT(pu->v[2], p2);
}

TEST_F(VantCondest, WholeMatrixDriversOnTheIdentity) {
  Smat I = make_smat(2, 2, 0, {{{0, 1.0}}, {{1, 1.0}}});
  double r = 0.0;
  const std::string out = out_of([&] { r = condest_L(I.get()); });
  EXPECT_EQ(out, "1.000000e+00\n1.000000e+00\n");
  EXPECT_DOUBLE_EQ(r, 1.0);
  EXPECT_DOUBLE_EQ(condest_L_simple(I.get()), 1.0);
}

TEST_F(VantCondest, OneByOneEstimatesByStrategy) {
  // A pivot d = 2 at k = 1 with running value q = 0 (p cleared by column 0).
  Vec p(vec_new_zero(4, 0));
  Perm touch(perm_new(4));
  std::vector<double> col0 = {1.0, 0.0, 0.0, 0.0};
  double x = 0, est = 0;
  cond_Lk11_delayed_est(nullptr, col0.data(), 0, 3, p.get(), touch.get(), 10.0, 0, &x, 0, &est, 0);
  struct Case {
    int strategy;
    double bound;
    double x;       // committed value
    double est;     // est_out (NaN: untouched)
    double result;
  };
  // No rows below: both sides give sums 0 and counts 0.
  const Case cases[] = {
      {0, 1e9, -0.5, -0.5, 0.5},    // equal totals: the minus side
      {1, 1e9, -1.0, -1.0, 1.0},    // values multiplied back by d
      {3, 1.0, 0.5, 1.0, 1.0},      // m = |1 - q| = 1 <= bound: +1 side (equal counts)
      {3, 0.5, 0.0, NAN, 1.0},      // m = 1 > bound: too dangerous, x = 0
      {4, 1e9, -0.5, -0.5, 0.5},    // equal counts: the minus side
      {6, 1e9, 0.0, NAN, 0.0},      // no such strategy
  };
  std::vector<double> col = {0.0, 2.0, 0.0, 0.0};
  for (const Case& c : cases) {
    double xo = 42.0, eo = 777.0;
    const double r = cond_Lk11_delayed_est(nullptr, col.data(), 0, c.strategy, p.get(), touch.get(), c.bound, 1,
                                           &xo, 0, &eo, 0);
    EXPECT_DOUBLE_EQ(r, c.result) << c.strategy << " " << c.bound;
    EXPECT_DOUBLE_EQ(xo, c.x) << c.strategy << " " << c.bound;
    if (std::isnan(c.est))
      EXPECT_EQ(eo, 777.0) << c.strategy;
    else
      EXPECT_DOUBLE_EQ(eo, c.est) << c.strategy;
  }
  // Strategy 3 at column 0 with a bound below the largest new entry (5)
  // refuses; committing x = 0 leaves p as it was.
  const uint32_t idx[] = {2};
  col0 = {1.0, 0.0, 5.0, 0.0};
  double e0 = 3.0;
  EXPECT_DOUBLE_EQ(cond_Lk11_delayed_est(idx, col0.data(), 1, 3, p.get(), touch.get(), 0.5, 0, &x, 0, &e0, 0), 5.0);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(e0, 3.0);
  cond_Lk11_delayed_commit(idx, col0.data(), 1, p.get(), touch.get(), 0, &x, 0, 0);
  EXPECT_EQ(values(p.get()), (std::vector<double>{0, 0, 0, 0}));
  // An accepted pivot's commit adds vals[j] x.
  cond_Lk11_delayed_est(idx, col0.data(), 1, 3, p.get(), touch.get(), 100.0, 0, &x, 0, &e0, 0);
  cond_Lk11_delayed_commit(idx, col0.data(), 1, p.get(), touch.get(), 0, &x, 0, 0);
  EXPECT_DOUBLE_EQ(p->v[2], 5.0 * x);
}

TEST_F(VantCondest, TwoByTwoEstimates) {
  Vec p(vec_new_zero(4, 0));
  Perm touch(perm_new(4));
  // Block [[0, 1], [1, 0]] at k = 0: D^-1 = D, so y = (r2, r1) for r = sigma.
  std::vector<double> v1 = {0.0, 1.0, 0.0, 0.0}, v2 = {0.0, 0.0, 0.0, 0.0};
  for (int strategy : {0, 2, 4, 5}) {
    double x1 = 0, x2 = 0, e1 = 0, e2 = 0;
    const double r = cond_Lk22_delayed_est(nullptr, v1.data(), v2.data(), 0, strategy, p.get(), touch.get(), 1e9, 0,
                                           &x1, &x2, 0, &e1, &e2, 0);
    // Without rows below all pairs tie; pp (y = (1, 1)) is taken by 0 and 2,
    // the first pair with the largest count (all 0: pp) by 4 and 5.
    EXPECT_DOUBLE_EQ(r, 1.0) << strategy;
    EXPECT_DOUBLE_EQ(x1, 1.0) << strategy;
    EXPECT_DOUBLE_EQ(x2, 1.0) << strategy;
  }
  // With both running values 2 every candidate is negative: y = (-1, -1) at
  // best, so the result (the larger signed value) is negative.
  p->v[2] = 2.0;
  p->v[3] = 2.0;
  std::vector<double> w1 = {0.0, 0.0, 0.0, 1.0}, w2 = {0.0, 0.0, 0.0, 0.0};
  for (int strategy : {0, 2, 4, 5}) {
    double x1 = 0, x2 = 0, e1 = 0, e2 = 0;
    const double r = cond_Lk22_delayed_est(nullptr, w1.data(), w2.data(), 0, strategy, p.get(), touch.get(), 1e9, 2,
                                           &x1, &x2, 0, &e1, &e2, 0);
    EXPECT_LT(r, 0.0) << strategy;
  }
  double x1 = 5, x2 = 5, e1 = 9, e2 = 9;
  EXPECT_EQ(cond_Lk22_delayed_est(nullptr, v1.data(), v2.data(), 0, 7, p.get(), touch.get(), 1e9, 0, &x1, &x2, 0,
                                  &e1, &e2, 0),
            0.0);
  EXPECT_EQ(x1, 0.0);
  EXPECT_EQ(e1, 9.0);
}

TEST_F(VantCondest, ComplexDataNeedsStrategyThreeAndBadInputIsRefused) {
  Vec p(vec_new_zero(3, 1));
  Perm touch(perm_new(3));
  std::vector<double> col = {2.0, 2.0, 0.0, 0.0, 0.0, 0.0};  // d = 2 + 2i
  double x[2] = {0, 0}, est = 0;
  std::string err = err_of([&] {
    EXPECT_TRUE(std::isnan(cond_Lk11_delayed_est(nullptr, col.data(), 0, 0, p.get(), touch.get(), 10, 0, x, 0, &est, 1)));
  });
  EXPECT_NE(err.find("is_complex == 0"), std::string::npos);
  // Strategy 3: x = (1 - 0) / (2 + 2i) = 0.25 - 0.25i.
  EXPECT_DOUBLE_EQ(cond_Lk11_delayed_est(nullptr, col.data(), 0, 3, p.get(), touch.get(), 10, 0, x, 0, &est, 1), 1.0);
  EXPECT_DOUBLE_EQ(x[0], 0.25);
  EXPECT_DOUBLE_EQ(x[1], -0.25);
  // A listed row outside the running vector is refused, nothing written.
  Vec q(vec_new_zero(2, 0));
  const uint32_t far[] = {5};
  std::vector<double> vals(8, 1.0);
  double xr = 0;
  err = err_of([&] { cond_Lk11_delayed_commit(far, vals.data(), 1, q.get(), nullptr, 0, &xr, 0, 0); });
  EXPECT_NE(err.find("idx[i] + offset < p->n"), std::string::npos);
  EXPECT_STREQ(vant_condest_strat_names[3], "Kastelmoor 1");
}

}  // namespace
