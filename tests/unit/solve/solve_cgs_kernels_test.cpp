// The exported CGS step kernels cgs_i_, cgs_a_ and cgs_b_ against the
// recurrences written out plainly, their breakdown tests, and the trace
// hook wr_test_cgs_, which prints nothing and changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

extern "C" {
void cgs_i_(const int* m, const int* n, double* rt, double* x, double* q, double* p, double* v, const double* sh,
            int* status, int* count, double* scal);
void cgs_a_(const int* m, const int* n, double* rt, double* x, double* q, double* p, double* v, const double* sh,
            int* status, int* count, double* scal);
void cgs_b_(const int* m, const int* n, double* rt, double* x, double* q, double* p, double* v, const double* sh,
            int* status, int* count, double* scal);
void wr_test_cgs_(const char* format, const int* count, const double* values, const int* message_level,
                  std::size_t format_len);
}

namespace {

// Vectors of m columns of n values and the seven scalars per column.
struct State {
  int m, n;
  std::vector<double> rt, x, q, p, v, sh, scal;
  int status = -99, count = -99;

  State(int m_, int n_) : m(m_), n(n_) {
    const size_t X = static_cast<size_t>(m) * n;
    auto fill = [](std::vector<double>& w, size_t len, double a, double b) {
      w.resize(len);
      for (size_t i = 0; i < len; ++i) w[i] = std::sin(a * static_cast<double>(i) + b);
    };
    fill(rt, X, 0.7, 0.1);
    fill(x, X, 0.3, 0.2);
    fill(q, X, 1.1, 0.3);
    fill(p, X, 0.5, 0.4);
    fill(v, X, 0.9, 0.5);
    fill(sh, X, 0.4, 0.6);
    fill(scal, static_cast<size_t>(7) * m, 1.3, 0.7);
  }
  double* col(std::vector<double>& w, int i) { return w.data() + static_cast<size_t>(i) * n; }
  double& s(int i, int k) { return scal[static_cast<size_t>(7) * i + k - 1]; }
  double dot(const std::vector<double>& a, const std::vector<double>& b, int i) const {
    double t = 0.0;
    for (int j = 0; j < n; ++j) t += a[static_cast<size_t>(i) * n + j] * b[static_cast<size_t>(i) * n + j];
    return t;
  }
  void i() { cgs_i_(&m, &n, rt.data(), x.data(), q.data(), p.data(), v.data(), sh.data(), &status, &count, scal.data()); }
  void a() { cgs_a_(&m, &n, rt.data(), x.data(), q.data(), p.data(), v.data(), sh.data(), &status, &count, scal.data()); }
  void b() { cgs_b_(&m, &n, rt.data(), x.data(), q.data(), p.data(), v.data(), sh.data(), &status, &count, scal.data()); }
};

void expect_near(const std::vector<double>& u, const std::vector<double>& w, const std::string& what) {
  ASSERT_EQ(u.size(), w.size());
  for (size_t k = 0; k < u.size(); ++k) EXPECT_NEAR(u[k], w[k], 1e-14 * (1.0 + std::fabs(w[k]))) << what << " " << k;
}

TEST(CgsKernels, StartClearsTheDirectionsAndSetsThePreviousRho) {
  State st(3, 7);
  const std::vector<double> scal0 = st.scal, rt0 = st.rt, x0 = st.x;
  st.i();
  EXPECT_EQ(st.status, 0);
  EXPECT_EQ(st.count, 0);
  for (double w : st.q) EXPECT_EQ(w, 0.0);
  for (double w : st.p) EXPECT_EQ(w, 0.0);
  for (int i = 0; i < st.m; ++i)
    for (int k = 1; k <= 7; ++k) EXPECT_EQ(st.s(i, k), k == 2 ? 1.0 : scal0[7 * i + k - 1]) << i << " " << k;
  EXPECT_EQ(st.rt, rt0);
  EXPECT_EQ(st.x, x0);
}

// Two passes of the kernels against the recurrences of CGS.
TEST(CgsKernels, TwoPassesFollowTheRecurrences) {
  State st(2, 9);
  st.i();
  for (int pass = 1; pass <= 2; ++pass) {
    // Expected results of cgs_a.
    std::vector<double> p = st.p, rho(2), beta(2);
    for (int i = 0; i < st.m; ++i) {
      rho[i] = st.dot(st.rt, st.sh, i);
      beta[i] = pass == 1 ? rho[i] : rho[i] / st.s(i, 2);
      for (int j = 0; j < st.n; ++j) {
        const size_t k = static_cast<size_t>(i) * st.n + j;
        p[k] = pass == 1 ? st.rt[k] : st.rt[k] + beta[i] * (2.0 * st.q[k] + beta[i] * st.p[k]);
      }
    }
    st.a();
    ASSERT_EQ(st.status, 0);
    EXPECT_EQ(st.count, pass);
    expect_near(st.p, p, "p");
    for (int i = 0; i < st.m; ++i) {
      EXPECT_NEAR(st.s(i, 1), rho[i], 1e-14 * std::fabs(rho[i]));
      EXPECT_NEAR(st.s(i, 3), beta[i], 1e-14 * std::fabs(beta[i]));
    }
    // v stands for M^-1 A p: any vector will do for the kernels.
    for (size_t k = 0; k < st.v.size(); ++k) st.v[k] = std::cos(0.8 * static_cast<double>(k) + pass);
    std::vector<double> q = st.q, v = st.v, x = st.x;
    std::vector<double> alpha(2);
    for (int i = 0; i < st.m; ++i) {
      alpha[i] = rho[i] / st.dot(st.v, st.sh, i);
      for (int j = 0; j < st.n; ++j) {
        const size_t k = static_cast<size_t>(i) * st.n + j;
        const double u = st.rt[k] + beta[i] * st.q[k];
        q[k] = u - alpha[i] * st.v[k];
        v[k] = alpha[i] * (u + q[k]);
        x[k] += v[k];
      }
    }
    st.b();
    ASSERT_EQ(st.status, 0);
    expect_near(st.q, q, "q");
    expect_near(st.v, v, "v");
    expect_near(st.x, x, "x");
    for (int i = 0; i < st.m; ++i) {
      EXPECT_NEAR(st.s(i, 4), alpha[i], 1e-14 * std::fabs(alpha[i]));
      EXPECT_EQ(st.s(i, 2), st.s(i, 1));  // rho becomes the previous rho
      EXPECT_EQ(st.s(i, 5), st.s(i, 3));
      EXPECT_EQ(st.s(i, 6), st.s(i, 4));
    }
    // Make the next pass's residual differ from this one's.
    for (size_t k = 0; k < st.rt.size(); ++k) st.rt[k] *= 0.5 + 0.01 * static_cast<double>(k % 3);
  }
}

struct BreakdownCase {
  const char* label;
  int status;
  bool in_a;             // cgs_a (1, 2) or cgs_b (3, 4)
  double rt_scale;       // rho of column 0
  double rho_prev;       // scalar 2 of column 0
  double v_scale;        // sigma of column 0
};

void PrintTo(const BreakdownCase& c, std::ostream* os) { *os << c.label; }

class CgsBreakdown : public testing::TestWithParam<BreakdownCase> {};

// A breakdown in the first column ends the kernel at once: the second
// column is left as it was.  The first pass runs no tests.
TEST_P(CgsBreakdown, EndsTheKernelAtTheFirstColumn) {
  const BreakdownCase c = GetParam();
  State st(2, 6);
  // Column 0: rho = <r~, s^> = rt_scale, sigma = <v, s^> = v_scale.
  for (int j = 0; j < st.n; ++j) {
    st.rt[j] = c.rt_scale;
    st.v[j] = c.v_scale;
    st.sh[j] = 1.0 / st.n;
  }
  st.s(0, 2) = c.rho_prev;
  st.count = 1;  // the kernels test from the second pass on
  if (!c.in_a) {
    st.s(0, 1) = c.rt_scale;
    st.s(0, 3) = 0.5;
    st.count = 2;
  }
  const State before = st;
  if (c.in_a) {
    st.a();
  } else {
    st.b();
  }
  EXPECT_EQ(st.status, c.status);
  for (int j = 0; j < st.n; ++j) {
    EXPECT_EQ(st.p[st.n + j], before.p[st.n + j]);
    EXPECT_EQ(st.q[st.n + j], before.q[st.n + j]);
    EXPECT_EQ(st.x[j], before.x[j]);
    EXPECT_EQ(st.x[st.n + j], before.x[st.n + j]);
  }
  EXPECT_EQ(st.s(1, 1), before.scal[7]);
  for (int j = 0; j < st.n; ++j) EXPECT_EQ(st.p[j], before.p[j]);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CgsBreakdown,
    testing::Values(BreakdownCase{"rho_growth", 1, true, 1.0, 1e-20, 1.0},
                    BreakdownCase{"beta_tiny", 2, true, 1e-50, 1.0, 1.0},
                    BreakdownCase{"sigma_small", 3, false, 1.0, 1.0, 1e-17},
                    BreakdownCase{"alpha_tiny", 4, false, 1e-12, 1.0, 1.0}),
    [](const testing::TestParamInfo<BreakdownCase>& i) { return std::string(i.param.label); });

// The first pass tests nothing: the same rho growth passes in pass one.
TEST(CgsKernels, FirstPassRunsNoBreakdownTest) {
  State st(1, 4);
  st.i();
  for (double& w : st.rt) w = 1e30;
  st.a();
  EXPECT_EQ(st.status, 0);
  for (double& w : st.v) w = 1e-30;
  st.b();
  EXPECT_EQ(st.status, 0);
}

TEST(CgsTraceHook, PrintsNothingAndChangesNothing) {
  const char fmt[] = "(' cgs-iteration:',f4.0,e12.3)";
  const int count = 2, level = 1;
  const double values[2] = {3.0, 1.5e-9};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  wr_test_cgs_(fmt, &count, values, &level, sizeof fmt - 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(values[0], 3.0);
  EXPECT_EQ(values[1], 1.5e-9);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::string(fmt), "(' cgs-iteration:',f4.0,e12.3)");
}

}  // namespace
