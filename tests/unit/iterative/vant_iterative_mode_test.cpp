// The iterative mode of the public entry (iparam(32) = 1): BiCGStab + ILUC
// for type 11, SQMR + MILDLT for type -2, over phases 11/22/33/-1 and 13;
// the statistics copied back (and only those a call produced), the inertia
// snap rule, the not-converged status, and IterativeVantScalar's own
// contracts (parameters, held objects, caller arrays on error paths); handles
// that keep their own preconditioners, systems the mode cannot solve,
// parameters the solvers refuse, and preconditioner codes 1 to 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "../support/test_matrices.hpp"
#include "iterative/mode/vant_mode.hpp"
#include "interface/services.hpp"
#include "numerics.hpp"
#include "solver_fixture.hpp"
#include "vant_fixture.hpp"

namespace {

using velquor::test::Matrix;
using velquor::test::SolverCall;
using namespace vant_test;
namespace vm = velquor::vant;

class IterativeMode : public VantTest {};

/// 2D convection-diffusion on a k x k grid (5-point, upwind convection of
/// strength c), full 1-based storage: general, nonsymmetric.
Matrix convdiff2d(int k, double c) {
  Matrix m{k * k, {1}, {}, {}};
  const double h = 1.0 / (k + 1);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      const auto add = [&](int ii, int jj, double v) {
        if (ii < 0 || jj < 0 || ii >= k || jj >= k) return;
        m.ja.push_back(ii * k + jj + 1);
        m.a.push_back(v);
      };
      add(i - 1, j, -1.0 - c * h);
      add(i, j - 1, -1.0 - 0.5 * c * h);
      add(i, j, 4.0 + 1.5 * c * h);
      add(i, j + 1, -1.0);
      add(i + 1, j, -1.0);
      m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
    }
  return m;
}

/// 2D 5-point Laplacian on a k x k grid shifted by -sigma, upper 1-based
/// storage: symmetric, indefinite once sigma exceeds its smallest eigenvalue.
Matrix shifted_laplace2d(int k, double sigma) {
  Matrix m{k * k, {1}, {}, {}};
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      m.ja.push_back(i * k + j + 1);
      m.a.push_back(4.0 - sigma);
      if (j + 1 < k) {
        m.ja.push_back(i * k + j + 2);
        m.a.push_back(-1.0);
      }
      if (i + 1 < k) {
        m.ja.push_back((i + 1) * k + j + 1);
        m.a.push_back(-1.0);
      }
      m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
    }
  return m;
}

/// Its exact number of negative eigenvalues.
int negative_eigenvalues(int k, double sigma) {
  int neg = 0;
  const double pi = std::acos(-1.0);
  for (int i = 1; i <= k; ++i)
    for (int j = 1; j <= k; ++j)
      if (4.0 - 2.0 * std::cos(i * pi / (k + 1)) - 2.0 * std::cos(j * pi / (k + 1)) < sigma) ++neg;
  return neg;
}

/// ||b - A x||_2 / ||b||_2 of a 1-based matrix in full (sym = false) or upper storage.
double relative_residual(const Matrix& m, bool sym, const std::vector<double>& x, const std::vector<double>& b) {
  return vqsupport::relative_residual<double>(
      {m.n, m.ia.data(), m.ja.data(), m.a.data(), sym ? vqsupport::Mirror::symmetric : vqsupport::Mirror::none},
      x.data(), b.data());
}

std::vector<double> rhs(int n) {
  std::vector<double> b(n);
  for (int i = 0; i < n; ++i) b[i] = 1.0 + 0.5 * std::sin(0.1 * i);
  return b;
}

/// The preconditioner the iterative mode keeps in a caller's handle.
Precon* handle_precon(const SolverCall& s) { return velquor::iterative_precon(s.handle.data()); }

/// Marks the outputs of a call so that a copy-back shows.
void mark_outputs(SolverCall& s) {
  for (int k : {13, 17, 21, 22}) s.iparam[k] = -77;
  s.dparam[33] = -77.0;
  s.dparam[34] = -77.0;
}

TEST_F(IterativeMode, Type11SolvesThroughBiCGStabAndILUCOverPhases) {
  SolverCall s(11, 1);
  ASSERT_EQ(s.iparam[31], 1);
  EXPECT_EQ(s.dparam[0], 300.0);
  Matrix m = convdiff2d(30, 20.0);
  std::vector<double> b = rhs(m.n), x(m.n, 0.0);
  const Matrix copy = m;
  mark_outputs(s);
  EXPECT_EQ(s.call(11, m.n, m.a, m.ia, m.ja, &b, &x), 0);
  ASSERT_NE(handle_precon(s), nullptr);
  EXPECT_STREQ(handle_precon(s)->name, "ILUC");
  EXPECT_EQ(s.call(22, m.n, m.a, m.ia, m.ja, &b, &x), 0);
  EXPECT_EQ(s.dparam[34], -77.0);  // no solve yet: no iteration count
  EXPECT_EQ(s.call(33, m.n, m.a, m.ia, m.ja, &b, &x), 0);
  EXPECT_LE(relative_residual(m, false, x, b), 10.0 * s.dparam[1]);
  EXPECT_GT(s.dparam[34], 0.0);
  EXPECT_LT(s.dparam[34], 300.0);
  // Inertia and factor size come from MILDLT only, the residual only with
  // messages on: none of them is written here.
  for (int k : {13, 17, 21, 22}) EXPECT_EQ(s.iparam[k], -77) << k;
  EXPECT_EQ(s.dparam[33], -77.0);
  EXPECT_EQ(vantPars.solver_code, 1);
  EXPECT_EQ(vantPars.precon_code, 9);
  EXPECT_EQ(vantPars.max_iters_no_improvement, 20000);  // BiCGStab's stagnation limit
  EXPECT_EQ(m.a, copy.a);
  EXPECT_EQ(m.ia, copy.ia);
  EXPECT_EQ(m.ja, copy.ja);
  EXPECT_EQ(s.call(-1), 0);
  EXPECT_EQ(handle_precon(s), nullptr);
  EXPECT_TRUE(s.handle_is_clear());
}

TEST_F(IterativeMode, ResidualIsCopiedBackOnlyWithMessages) {
  SolverCall s(11, 1);
  Matrix m = convdiff2d(12, 5.0);
  std::vector<double> b = rhs(m.n), x(m.n, 0.0);
  s.message_level = 1;
  mark_outputs(s);
  out_of([&] { EXPECT_EQ(s.call(13, m.n, m.a, m.ia, m.ja, &b, &x), 0); });
  EXPECT_NEAR(s.dparam[33], relative_residual(m, false, x, b), 1e-3 * s.dparam[1]);
  EXPECT_LE(s.dparam[33], 10.0 * s.dparam[1]);
}

TEST_F(IterativeMode, Type2SolvesThroughSQMRAndMILDLT) {
  // Mildly indefinite, several levels: converges with the inertia close to
  // the exact one; with n <= min_level_size the matrix goes straight to
  // the direct solver and the inertia is exact.
  const int k = 70;
  const double sigma = 0.2;
  Matrix m = shifted_laplace2d(k, sigma);
  const int exact = negative_eigenvalues(k, sigma);
  ASSERT_GT(exact, 10);
  std::vector<double> b = rhs(m.n);
  for (double min_level : {500.0, 5000.0}) {
    SolverCall s(-2, 1);
    s.dparam[2] = min_level;
    std::vector<double> x(m.n, 0.0);
    mark_outputs(s);
    s.iparam[47] = 0;
    EXPECT_EQ(s.call(13, m.n, m.a, m.ia, m.ja, &b, &x), 0) << min_level;
    EXPECT_LE(relative_residual(m, true, x, b), 10.0 * s.dparam[1]) << min_level;
    ASSERT_NE(handle_precon(s), nullptr);
    EXPECT_STREQ(handle_precon(s)->name, "MILDLT");
    EXPECT_EQ(vantPars.solver_code, 5);
    if (min_level < m.n)
      EXPECT_NEAR(s.iparam[22], exact, 0.05 * exact);
    else
      EXPECT_EQ(s.iparam[22], exact);
    EXPECT_EQ(s.iparam[21] + s.iparam[22], m.n) << min_level;
    EXPECT_GT(s.iparam[17], 0) << min_level;  // factor entries
    EXPECT_GE(s.dparam[34], 0.0) << min_level;  // iterations
  }
}

TEST_F(IterativeMode, NegativeCountSnapsToTheExpectedOneOnlyWhenClose) {
  const int k = 70;
  const double sigma = 2.5;
  Matrix m = shifted_laplace2d(k, sigma);
  const int exact = negative_eigenvalues(k, sigma);
  std::vector<double> b = rhs(m.n);
  const auto negative = [&](int expected, double min_level) {
    SolverCall s(-2, 1);
    s.dparam[2] = min_level;
    s.iparam[47] = expected;
    std::vector<double> x(m.n, 0.0);
    EXPECT_EQ(s.call(12, m.n, m.a, m.ia, m.ja, &b, &x), 0);
    return s.iparam[22];
  };
  const int c = negative(0, 500.0);  // several incomplete levels: approximate
  ASSERT_GT(c, 1000);                // so that c + 1 lies inside the window
  // Strictly inside (0.999 e, 1.0005 e) with n > min_level_size gives e.
  EXPECT_EQ(negative(c + 1, 500.0), c + 1);
  EXPECT_EQ(negative(static_cast<int>(std::ceil(c / 0.999)) + 1, 500.0), c);
  EXPECT_EQ(negative(2 * c, 500.0), c);
  if (c > 2001) EXPECT_EQ(negative(c - 1, 500.0), c - 1);
  // n <= min_level_size: the direct solver's exact count, never snapped.
  EXPECT_EQ(negative(exact + 1, 1.0 * m.n), exact);
}

TEST_F(IterativeMode, ReleaseWithoutAPreconditionerAndOtherPhases) {
  SolverCall s(-2, 1);
  EXPECT_EQ(s.call(-1), 0);
  EXPECT_EQ(handle_precon(s), nullptr);
  EXPECT_EQ(s.call(0), 0);
}

TEST_F(IterativeMode, SolverThatDoesNotConvergeIsNeverReportedAsSuccess) {
  struct Case {
    int type;
    int limit_status;
  };
  for (const Case& t : {Case{11, vm::iterative_not_converged}, Case{-2, VANT_SOLVER_MAXITER}}) {
    SolverCall s(t.type, 1);
    Matrix m = t.type == 11 ? convdiff2d(30, 20.0) : shifted_laplace2d(30, 0.9);
    std::vector<double> b = rhs(m.n), x(m.n, 0.0);
    s.dparam[0] = 2.0;    // two steps
    s.dparam[2] = 100.0;  // several incomplete levels, not one direct solve
    s.dparam[1] = 1e-13;  // far below what two steps reach
    const int error = s.call(13, m.n, m.a, m.ia, m.ja, &b, &x);
    EXPECT_NE(error, 0) << t.type;
    EXPECT_EQ(error, t.limit_status) << t.type;
    EXPECT_GT(relative_residual(m, t.type != 11, x, b), 1e-13) << t.type;
  }
}

TEST_F(IterativeMode, UnusableInputsAndPreconditionersAreRefused) {
  // A broken pattern: status 3 with the message, no preconditioner kept,
  // and a solve afterwards refuses instead of running with nothing.
  SolverCall s(11, 1);
  Matrix m = convdiff2d(6, 1.0);
  std::vector<double> b = rhs(m.n), x(m.n, 0.0);
  Matrix bad = m;
  bad.ja[3] = m.n + 5;
  std::string out = out_of([&] { EXPECT_EQ(s.call(11, bad.n, bad.a, bad.ia, bad.ja, &b, &x), 3); });
  EXPECT_NE(out.find("Matrix not consistent!"), std::string::npos);
  EXPECT_EQ(handle_precon(s), nullptr);
  out = out_of([&] { EXPECT_EQ(s.call(33, m.n, m.a, m.ia, m.ja, &b, &x), 3); });
  EXPECT_NE(out.find("No usable preconditioner"), std::string::npos) << out;
  // A fresh set-up makes the solve usable again.
  EXPECT_EQ(s.call(13, m.n, m.a, m.ia, m.ja, &b, &x), 0);
  // A structurally singular matrix (an empty column) with a right-hand side
  // outside its range: ILUC perturbs its zero pivot, and the solve, which
  // cannot meet the tolerance, says so.
  Matrix singular{3, {1, 3, 5, 6}, {1, 2, 1, 2, 2}, {1.0, 2.0, 3.0, 4.0, 5.0}};
  std::vector<double> b3(3, 1.0), x3(3, 0.0);
  out_of([&] { EXPECT_EQ(s.call(11, 3, singular.a, singular.ia, singular.ja, &b3, &x3), 0); });
  out_of([&] { EXPECT_EQ(s.call(33, 3, singular.a, singular.ia, singular.ja, &b3, &x3), vm::iterative_not_converged); });
}

TEST_F(IterativeMode, FlagOneParametersNameAPreconditionerThatIsUnfeasible) {
  VantPars p{};
  VantInfo info{};
  ASSERT_EQ(vm::InitVantPars(1, &p), 1);
  EXPECT_EQ(p.precon_code, 4);
  EXPECT_EQ(p.eps, 1e-11);
  Matrix m = shifted_laplace2d(5, 0.0);
  std::vector<double> b = rhs(m.n), x(m.n, 0.0);
  const Matrix copy = m;
  int neg = -5, e = 0;
  std::string out = out_of([&] {
    EXPECT_EQ(vm::IterativeVantScalar(3, &p, m.n, 0, -2, m.ia.data(), m.ja.data(), m.a.data(), b.data(), 11, 0,
                                      x.data(), &info, &e, nullptr, &neg, nullptr, nullptr, nullptr, nullptr),
              vm::iterative_unusable);
  });
  EXPECT_NE(out.find("Preconditioner unfeasible"), std::string::npos);
  EXPECT_EQ(neg, -5);  // not produced: not written
  EXPECT_EQ(m.ia, copy.ia);
  EXPECT_EQ(m.ja, copy.ja);
  vm::FreeVantPars(&p);
}

TEST_F(IterativeMode, CallerArraysComeBackOneBasedOnEveryPath) {
  VantPars p{};
  VantInfo info{};
  vm::InitVantPars(0, &p);
  p.verbosity = 0;
  Matrix m = shifted_laplace2d(6, 0.0);
  std::vector<double> b = rhs(m.n), x(m.n, 0.0);
  const Matrix copy = m;
  int e = 0, it = -1;
  // A column outside the matrix, a lower-triangle entry in symmetric
  // storage, an unknown stopping criterion, and a good call.
  struct Case {
    int where;
    int value;
    int criterion;
    int status;
  };
  for (const Case& t : {Case{2, m.n + 3, 0, 3}, Case{5, 1, 0, 3}, Case{-1, 0, 7, 3}, Case{-1, 0, 0, 0}}) {
    Matrix in = copy;
    if (t.where >= 0) in.ja[t.where] = t.value;
    const Matrix before = in;
    p.stop_criterion = t.criterion;
    std::fill(x.begin(), x.end(), 0.0);
    out_of([&] {
      EXPECT_EQ(vm::IterativeVantScalar(3, &p, in.n, 0, -2, in.ia.data(), in.ja.data(), in.a.data(), b.data(), 13,
                                        0, x.data(), &info, &e, nullptr, nullptr, nullptr, nullptr, nullptr, &it),
                t.status)
          << t.where << " " << t.criterion;
    });
    EXPECT_EQ(in.ia, before.ia);
    EXPECT_EQ(in.ja, before.ja);
  }
  EXPECT_GE(it, 0);  // written by the good call
  EXPECT_LE(relative_residual(m, true, x, b), 10.0 * p.eps);
  vm::IterativeVantScalar(3, &p, 0, 0, -2, nullptr, nullptr, nullptr, nullptr, -1, 0, nullptr, &info, &e, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(IterativeMode, UpdatePhasesWithoutAHeldObjectBuildOne) {
  // Codes 5 (MILDLT) and 11 (MPS_DIAG) at phases 22 and 23 with nothing
  // held build their object as a first set-up would; 11 never reuses one.
  for (int code : {5, 11}) {
    for (int phase : {22, 23}) {
      VantPars p{};
      VantInfo info{};
      vm::InitVantPars(0, &p);
      p.verbosity = 0;
      p.precon_code = code;
      p.solver_code = code == 5 ? 5 : 1;
      const int type = code == 5 ? -2 : 11;
      Matrix m = code == 5 ? shifted_laplace2d(8, 0.0) : convdiff2d(8, 2.0);
      std::vector<double> b = rhs(m.n), x(m.n, 0.0);
      int e = 0;
      out_of([&] {
        EXPECT_EQ(vm::IterativeVantScalar(3, &p, m.n, 0, type, m.ia.data(), m.ja.data(), m.a.data(), b.data(), phase,
                                          0, x.data(), &info, &e, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr),
                  0)
            << code << " " << phase;
      });
      ASSERT_NE(vm::iterative_precon(), nullptr);
      Precon* first = vm::iterative_precon();
      if (phase == 23) EXPECT_LE(relative_residual(m, code == 5, x, b), 10.0 * p.eps) << code;
      // Again at 23: MILDLT keeps its object, MPS_DIAG is built anew.
      out_of([&] {
        EXPECT_EQ(vm::IterativeVantScalar(3, &p, m.n, 0, type, m.ia.data(), m.ja.data(), m.a.data(), b.data(), 23, 0,
                                          x.data(), &info, &e, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                  0);
      });
      if (code == 5) EXPECT_EQ(vm::iterative_precon(), first);
      EXPECT_STREQ(vm::iterative_precon()->name, code == 5 ? "MILDLT" : "MPS_DIAG");
      vm::IterativeVantScalar(3, &p, 0, 0, type, nullptr, nullptr, nullptr, nullptr, -1, 0, nullptr, &info, &e,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      EXPECT_EQ(vm::iterative_precon(), nullptr);
    }
  }
}

TEST_F(IterativeMode, ExportedEntrySolvesOneArrayInPlaceAndRefusesAPartialOverlap) {
  // IterativeVantScalar given one array as b and x at phase 13 (both
  // methods of the mode): status 0 and the solution in the array, which
  // meets the tolerance against the right-hand side it held.  b and x one
  // value apart: status 3 with its message, nothing written.
  for (int type : {11, -2}) {
    SCOPED_TRACE(type);
    VantPars p{};
    VantInfo info{};
    vm::InitVantPars(0, &p);
    p.verbosity = 0;
    p.eps = 1e-10;
    p.max_iters = 300;
    if (type == 11) {
      p.solver_code = 1;
      p.precon_code = 9;
    }
    Matrix m = type == 11 ? convdiff2d(10, 2.0) : shifted_laplace2d(10, 0.5);
    const std::vector<double> b = rhs(m.n);
    std::vector<double> v = b;
    int e = 0, status = 1;
    out_of([&] {
      status = vm::IterativeVantScalar(3, &p, m.n, 0, type, m.ia.data(), m.ja.data(), m.a.data(), v.data(), 13, 0,
                                       v.data(), &info, &e, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(status, 0);
    EXPECT_LE(relative_residual(m, type == -2, v, b), 10.0 * p.eps);
    std::vector<double> buffer(2 * m.n + 1, 0.0);
    std::copy(b.begin(), b.end(), buffer.begin());
    const std::vector<double> before = buffer;
    const std::string out = out_of([&] {
      status = vm::IterativeVantScalar(3, &p, m.n, 0, type, m.ia.data(), m.ja.data(), m.a.data(), buffer.data(), 33,
                                       0, buffer.data() + 1, &info, &e, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr);
    });
    EXPECT_EQ(status, 3);
    EXPECT_NE(out.find("b and x overlap in part"), std::string::npos) << out;
    EXPECT_EQ(buffer, before);
    vm::IterativeVantScalar(3, &p, 0, 0, type, nullptr, nullptr, nullptr, nullptr, -1, 0, nullptr, &info, &e,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

TEST_F(IterativeMode, LevelCountIsClampedToMILDLTsLevelArray) {
  SolverCall s(-2, 1);
  s.dparam[2] = 20.0;     // small levels
  s.dparam[3] = 1.0e6;    // far more levels than the array holds
  Matrix m = shifted_laplace2d(20, 0.5);
  std::vector<double> b = rhs(m.n), x(m.n, 0.0);
  EXPECT_EQ(s.call(13, m.n, m.a, m.ia, m.ja, &b, &x), 0);
  EXPECT_EQ(vantPars.max_levels, MILDLT_MAX_LEVELS);
  EXPECT_LE(relative_residual(m, true, x, b), 10.0 * s.dparam[1]);
}

/// The test matrices on which the direct solver succeeds: the iterative
/// mode with default dparam either meets its tolerance or says it did not.
TEST_F(IterativeMode, RealMatricesConvergeOrReportNotConverged) {
  struct File {
    const char* name;
    int type;
  };
  int converged = 0;
  for (const File& f : {File{"494_bus", -2}, File{"bcsstk01", -2}, File{"bcsstk02", -2}, File{"mesh1e1", -2},
                        File{"sherman1", -2}, File{"tumorAntiAngiogenesis_2", -2}, File{"arc130", 11},
                        File{"cage5", 11}, File{"fs_183_6", 11}, File{"g20", 11}, File{"orsirr_1", 11},
                        File{"recirc_flow", 11}, File{"west0067", 11}, File{"b1_ss", 11}}) {
    const bool sym = f.type == -2;
    vqsupport::Csr c = vqsupport::read_test_matrix(std::string(f.name) + ".mtx",
                                                   sym ? vqsupport::Layout::upper : vqsupport::Layout::full);
    Matrix m{c.n, c.ia, c.ja, c.a};
    std::vector<double> b = rhs(m.n), x(m.n, 0.0);
    SolverCall s(f.type, 1);
    int error = 0;
    out_of([&] { error = s.call(13, m.n, m.a, m.ia, m.ja, &b, &x); });
    const double rel = relative_residual(m, sym, x, b);
    if (error == 0) {
      EXPECT_LE(rel, 10.0 * s.dparam[1]) << f.name;
      ++converged;
    }
    std::printf("%-26s type %3d error %5d relative residual %.2e\n", f.name, f.type, error, rel);
  }
  EXPECT_GT(converged, 0);
}

}  // namespace

namespace {

/// The 1-based arrays of a matrix shifted to 0-based (for the mode's
/// internal entry, which the public entry calls on such a copy).
Matrix zero_based(const Matrix& m) {
  Matrix z = m;
  for (int& v : z.ia) --v;
  for (int& v : z.ja) --v;
  return z;
}

TEST_F(IterativeMode, HandlesKeepTheirOwnPreconditioners) {
  // A (type 11) and B (type -2) set up one after the other: each solve runs
  // with its own handle's preconditioner.
  SolverCall a(11, 1), b(-2, 1);
  Matrix ma = convdiff2d(20, 10.0), mb = shifted_laplace2d(22, 0.3);
  std::vector<double> ba = rhs(ma.n), xa(ma.n, 0.0), bb = rhs(mb.n), xb(mb.n, 0.0);
  ASSERT_EQ(a.call(11, ma.n, ma.a, ma.ia, ma.ja, &ba, &xa), 0);
  ASSERT_EQ(b.call(11, mb.n, mb.a, mb.ia, mb.ja, &bb, &xb), 0);
  EXPECT_STREQ(handle_precon(a)->name, "ILUC");
  EXPECT_STREQ(handle_precon(b)->name, "MILDLT");
  EXPECT_EQ(a.call(33, ma.n, ma.a, ma.ia, ma.ja, &ba, &xa), 0);
  EXPECT_LE(relative_residual(ma, false, xa, ba), a.dparam[1]);
  EXPECT_EQ(b.call(33, mb.n, mb.a, mb.ia, mb.ja, &bb, &xb), 0);
  EXPECT_LE(relative_residual(mb, true, xb, bb), b.dparam[1]);
  // Releasing A leaves B's preconditioner in place.
  EXPECT_EQ(a.call(-1), 0);
  EXPECT_EQ(handle_precon(a), nullptr);
  std::fill(xb.begin(), xb.end(), 0.0);
  EXPECT_EQ(b.call(33, mb.n, mb.a, mb.ia, mb.ja, &bb, &xb), 0);
  EXPECT_LE(relative_residual(mb, true, xb, bb), b.dparam[1]);
  // A handle that changes to the direct mode releases the mode's state at
  // its phase -1 too.
  b.iparam[31] = 0;
  EXPECT_EQ(b.call(-1), 0);
  EXPECT_TRUE(b.handle_is_clear());
}

TEST_F(IterativeMode, SystemsItCannotSolveEndAtOnce) {
  // NaN, infinite or zero values with a step limit of 1e12 and five steps
  // without improvement: every call returns, with a failure.
  const double nan_value = std::numeric_limits<double>::quiet_NaN();
  for (int type : {11, -2}) {
    for (double value : {nan_value, std::numeric_limits<double>::infinity(), 0.0}) {
      SolverCall s(type, 1);
      Matrix m = type == 11 ? convdiff2d(12, 2.0) : shifted_laplace2d(12, 0.0);
      if (value == 0.0)
        std::fill(m.a.begin(), m.a.end(), 0.0);
      else
        m.a[7] = value;
      std::vector<double> b = rhs(m.n), x(m.n, 0.0);
      s.dparam[0] = 1e12;
      s.dparam[2] = 20.0;  // several MILDLT levels: the set-up goes through
      s.dparam[8] = 5.0;
      s.dparam[34] = -77.0;
      int error = 0;
      out_of([&] { error = s.call(13, m.n, m.a, m.ia, m.ja, &b, &x); });
      EXPECT_NE(error, 0) << type << " " << value;
      EXPECT_LE(s.dparam[34], 3.0) << type << " " << value;  // steps, when the solve ran
    }
  }
}

// One entry a row, rows 5 and 6 both in column 5 (column 6 empty), a
// tolerance of 0.5, and x holding a NaN for its sixth value when the call
// starts (what an earlier solve that failed left there): no stored entry
// reaches x_6, so the true residual alone would call the solve converged.
// A solve whose x holds a value that is not finite is never reported as a
// success.
TEST_F(IterativeMode, ASolutionWithAValueThatIsNotFiniteIsNoSuccess) {
  const int n = 13;
  Matrix m{n, {}, {1, 2, 3, 4, 5, 5, 7, 8, 9, 10, 11, 12, 13},
           {1.45167, -1.11605, 1.9823, -1.05844, 1.83381, -1.97986, 1.02026, -1.50433, -1.74157, 1.41335, -1.47455,
            1.78566, -1.28202}};
  for (int i = 1; i <= n + 1; ++i) m.ia.push_back(i);
  const std::vector<double> b0 = {-0.68243, -0.21041, -0.540314, -0.253003, 0.563842, -0.950858, 0.503562,
                                  -0.820234, -0.697831, -0.79155, -0.06422, 0.387064, 0.247269};
  for (const int phase : {13, 33}) {
    SolverCall s(11, 1);
    const double dparam[9] = {300, 0.5, 5000, 10, 0.01, 0.005, 10, 10, 25};
    std::copy(dparam, dparam + 9, s.dparam.begin());
    std::vector<double> b = b0, x(n, 0.0);
    x[5] = std::numeric_limits<double>::quiet_NaN();
    int error = 0;
    out_of([&] {
      if (phase == 33) s.call(23, n, m.a, m.ia, m.ja, &b, &x);
      b = b0;
      x[5] = std::numeric_limits<double>::quiet_NaN();
      error = s.call(phase, n, m.a, m.ia, m.ja, &b, &x);
    });
    const bool finite = std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
    EXPECT_TRUE(error != 0 || finite) << "phase " << phase;
  }
}

TEST_F(IterativeMode, ParametersTheSolverCannotUseAreRefused) {
  struct Case {
    int type;
    int dparam_index;
    double value;
  };
  const double nan_value = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c : {Case{11, 1, nan_value}, Case{11, 1, -1e-6}, Case{11, 1, 1.0 / 0.0}, Case{11, 0, -5.0},
                        Case{-2, 1, nan_value}, Case{-2, 1, -1e-6}, Case{-2, 0, -5.0}, Case{-2, 8, -1.0}}) {
    SolverCall s(c.type, 1);
    Matrix m = c.type == 11 ? convdiff2d(8, 2.0) : shifted_laplace2d(8, 0.0);
    std::vector<double> b = rhs(m.n), x(m.n, 0.0);
    s.dparam[c.dparam_index] = c.value;
    std::string out;
    int error = 0;
    err_of([&] { out = out_of([&] { error = s.call(13, m.n, m.a, m.ia, m.ja, &b, &x); }); });
    EXPECT_EQ(error, vm::iterative_unusable) << c.type << " dparam(" << c.dparam_index + 1 << ") " << c.value;
    EXPECT_NE(out.find("dparam(" + std::to_string(c.dparam_index + 1) + ") = "), std::string::npos) << out;
    EXPECT_NE(out.find("cannot be used by the iterative mode"), std::string::npos) << out;
  }
}

TEST_F(IterativeMode, AColumnIndexOfIntMinIsRefusedWithoutOverflow) {
  Matrix m = shifted_laplace2d(4, 0.0);
  std::vector<double> b = rhs(m.n), x(m.n, 0.0);
  m.ja[3] = INT_MIN;
  const Matrix before = m;
  {
    SolverCall s(-2, 1);
    const std::string out = out_of([&] { EXPECT_EQ(s.call(13, m.n, m.a, m.ia, m.ja, &b, &x), 3); });
    EXPECT_NE(out.find("Matrix not consistent!"), std::string::npos);
  }
  VantPars p{};
  VantInfo info{};
  vm::InitVantPars(0, &p);
  p.verbosity = 0;
  int e = 0;
  const std::string out = out_of([&] {
    EXPECT_EQ(vm::IterativeVantScalar(3, &p, m.n, 0, -2, m.ia.data(), m.ja.data(), m.a.data(), b.data(), 13, 0,
                                      x.data(), &info, &e, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              3);
  });
  EXPECT_NE(out.find("Matrix not consistent!"), std::string::npos);
  EXPECT_EQ(m.ia, before.ia);
  EXPECT_EQ(m.ja, before.ja);
}

TEST_F(IterativeMode, PreconditionerCodesOneToThreeSolveALaplacian) {
  // DIAG, ILDLT_BK and ILDLT_PM with SQMR on the 20 x 20 grid Laplacian:
  // through IterativeVantScalar and through the entry the public solver's
  // iterative mode calls (0-based copy, the handle's state).
  const Matrix m = shifted_laplace2d(20, 0.0);
  const std::vector<double> b = rhs(m.n);
  const char* names[] = {"", "DIAG", "ILDLT_BK", "ILDLT_PM"};
  for (int code : {1, 2, 3}) {
    VantPars p{};
    VantInfo info{};
    vm::InitVantPars(0, &p);
    p.verbosity = 0;
    p.precon_code = code;
    p.solver_code = 5;
    p.max_iters = 500;
    p.eps = 1e-6;
    int e = 0, it = -1;
    Matrix in = m;
    std::vector<double> bb = b, x(m.n, 0.0);
    EXPECT_EQ(vm::IterativeVantScalar(3, &p, in.n, 0, -2, in.ia.data(), in.ja.data(), in.a.data(), bb.data(), 13, 0,
                                      x.data(), &info, &e, nullptr, nullptr, nullptr, nullptr, nullptr, &it),
              0)
        << code;
    ASSERT_NE(vm::iterative_precon(), nullptr) << code;
    EXPECT_STREQ(vm::iterative_precon()->name, names[code]);
    EXPECT_LE(relative_residual(m, true, x, b), 1e-6) << code;
    EXPECT_GT(it, 0) << code;
    vm::IterativeVantScalar(3, &p, 0, 0, -2, nullptr, nullptr, nullptr, nullptr, -1, 0, nullptr, &info, &e, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr);

    vm::IterativeState state;
    Matrix z = zero_based(m);
    std::vector<double> x2(m.n, 0.0);
    const vm::IterativeResult r = vm::iterative_vant_scalar(state, &p, z.n, 0, -2, z.ia.data(), z.ja.data(),
                                                            z.a.data(), bb.data(), 13, 0, x2.data(), &info, 0);
    EXPECT_EQ(r.status, 0) << code;
    ASSERT_NE(state.precon, nullptr);
    EXPECT_STREQ(state.precon->name, names[code]);
    EXPECT_LE(relative_residual(m, true, x2, b), 1e-6) << code;
    vm::release_iterative_state(state);
  }
}

TEST_F(IterativeMode, PcgHandsBackTheIterateThatConverged) {
  // With messages on, the mode hands back the solver's best iterate: for
  // PCG that is the iterate of the converging step.
  const Matrix m = shifted_laplace2d(30, 0.0);
  const std::vector<double> b = rhs(m.n);
  for (double eps : {1e-6, 1e-8, 1e-10}) {
    VantPars p{};
    VantInfo info{};
    vm::InitVantPars(0, &p);
    p.verbosity = 1;
    p.precon_code = 1;
    p.solver_code = 0;
    p.max_iters = 1000;
    p.max_iters_no_improvement = 1000;
    p.eps = eps;
    int e = 0;
    double residual = -1.0;
    Matrix in = m;
    std::vector<double> bb = b, x(m.n, 0.0);
    out_of([&] {
      EXPECT_EQ(vm::IterativeVantScalar(3, &p, in.n, 0, -2, in.ia.data(), in.ja.data(), in.a.data(), bb.data(), 13,
                                        0, x.data(), &info, &e, nullptr, nullptr, nullptr, nullptr, &residual,
                                        nullptr),
                0);
    });
    const double rel = relative_residual(m, true, x, b);
    EXPECT_LE(rel, eps) << eps;
    EXPECT_NEAR(residual, rel, 1e-3 * eps) << eps;
    vm::IterativeVantScalar(3, &p, 0, 0, -2, nullptr, nullptr, nullptr, nullptr, -1, 0, nullptr, &info, &e, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace
