// What the iterative mode of the public entry (iparam(32) = 1) takes and
// what it refuses: rows whose column indices do not increase strictly (for
// every type of the mode), several right-hand sides (each one solved),
// the requests it does not serve (transposed, partial and part solves,
// refused before anything is read), and a call made without its settings
// (velquorinit with solver = 1 writes them), refused with a message that
// names the cause; one array as b and x (solved in place) and arrays that
// overlap in part (refused).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <complex>
#include <string>
#include <vector>

#include "interface/services.hpp"
#include "iterative/mode/vant_mode.hpp"
#include "test_matrices.hpp"
#include "numerics.hpp"
#include "solver_fixture.hpp"
#include "vant_fixture.hpp"

namespace {

using velquor::test::Matrix;
using velquor::test::SolverCall;
using namespace vant_test;
namespace vm = velquor::vant;
using cplx = std::complex<double>;

class IterativeModeRequests : public VantTest {};

/// The 2D 5-point operator of a k x k grid, 1-based: full storage with an
/// upwind convection term (type 11), or the upper triangle of the Laplacian
/// shifted by -sigma (types -2; type 6 gets the complex shift sigma (1 - i)
/// as interleaved pairs).
Matrix grid(int k, int type, double sigma = 0.0) {
  const bool full = type == 11, cpx = type == 6;
  Matrix m{k * k, {1}, {}, {}};
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      const auto add = [&](int ii, int jj, cplx v) {
        if (ii < 0 || jj < 0 || ii >= k || jj >= k) return;
        if (!full && ii * k + jj < i * k + j) return;
        m.ja.push_back(ii * k + jj + 1);
        m.a.push_back(v.real());
        if (cpx) m.a.push_back(v.imag());
      };
      const double c = full ? 0.3 : 0.0;
      add(i - 1, j, -1.0 - c);
      add(i, j - 1, -1.0 - c);
      add(i, j, cpx ? cplx(4.0 - sigma, sigma) : cplx(4.0 + 2.0 * c - sigma, 0.0));
      add(i, j + 1, -1.0);
      add(i + 1, j, -1.0);
      m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
    }
  return m;
}

/// ||b - A x||_2 / ||b||_2 of column `col` of x and b (n values each, pairs
/// for type 6).
double column_residual(const Matrix& m, int type, const std::vector<double>& x, const std::vector<double>& b,
                       int col) {
  const auto mirror = type == 11 ? vqsupport::Mirror::none : vqsupport::Mirror::symmetric;
  if (type != 6) {
    return vqsupport::relative_residual<double>({m.n, m.ia.data(), m.ja.data(), m.a.data(), mirror},
                                                x.data() + col * m.n, b.data() + col * m.n);
  }
  const auto* z = reinterpret_cast<const cplx*>(m.a.data());
  return vqsupport::relative_residual<cplx>({m.n, m.ia.data(), m.ja.data(), z, mirror},
                                            reinterpret_cast<const cplx*>(x.data()) + col * m.n,
                                            reinterpret_cast<const cplx*>(b.data()) + col * m.n);
}

std::vector<double> right_hand_sides(int values, int columns) {
  std::vector<double> b(static_cast<std::size_t>(values) * columns);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = 1.0 + 0.5 * std::sin(0.37 * i);
  return b;
}

Precon* handle_precon(const SolverCall& s) { return velquor::iterative_precon(s.handle.data()); }

TEST_F(IterativeModeRequests, RowsWhoseColumnsDoNotIncreaseStrictlyAreRefusedForEveryType) {
  // Each fixture is 1-based; its values are good.  The first is the
  // reproduction of a heap overflow in the ILUC set-up: type 11, row 2 holds
  // column 1 three times.
  struct Case {
    const char* name;
    int type;
    Matrix m;
  };
  const Case cases[] = {
      {"type 11, a column three times", 11, {2, {1, 3, 7}, {1, 2, 1, 1, 1, 2}, {4, 1, 1, 1, 1, 4}}},
      {"type 11, a column twice", 11, {2, {1, 3, 6}, {1, 2, 1, 1, 2}, {4, 1, 1, 1, 4}}},
      {"type 11, an unsorted row", 11, {3, {1, 3, 6, 8}, {1, 2, 3, 2, 1, 2, 3}, {4, 1, 1, 4, 1, 1, 4}}},
      {"type -2, a column twice", -2, {3, {1, 3, 6, 7}, {1, 2, 2, 3, 3, 3}, {4, 1, 4, 1, 1, 4}}},
      {"type -2, an unsorted row", -2, {3, {1, 4, 6, 7}, {1, 3, 2, 2, 3, 3}, {4, 1, 1, 4, 1, 4}}},
      {"type 6, a column twice", 6, {2, {1, 4, 5}, {1, 2, 2, 2}, {4, 1, 1, 0, 1, 0, 4, 1}}},
      {"type 6, an unsorted row", 6, {3, {1, 4, 5, 6}, {1, 3, 2, 2, 3}, {4, 1, 1, 0, 1, 0, 4, 1, 4, 1}}},
  };
  for (const Case& c : cases) {
    for (int phase : {12, 13}) {
      SCOPED_TRACE(std::string(c.name) + ", phase " + std::to_string(phase));
      SolverCall s(c.type, 1);
      Matrix m = c.m;
      const Matrix before = m;
      const int width = c.type == 6 ? 2 : 1;
      std::vector<double> b = right_hand_sides(m.n * width, 1), x(b.size(), 0.0);
      const std::string out = out_of([&] { EXPECT_EQ(s.call(phase, m.n, m.a, m.ia, m.ja, &b, &x), 3); });
      EXPECT_NE(out.find("Matrix not consistent!"), std::string::npos) << out;
      EXPECT_EQ(handle_precon(s), nullptr);
      EXPECT_EQ(x, std::vector<double>(b.size(), 0.0));
      EXPECT_EQ(m.ia, before.ia);
      EXPECT_EQ(m.ja, before.ja);
      EXPECT_EQ(m.a, before.a);
    }
  }
}

TEST_F(IterativeModeRequests, EveryRightHandSideIsSolved) {
  // nrhs = 3 at phase 13, then 2 at phase 33 with the solution written into
  // b (iparam(6) = 1): every column meets the tolerance by its true
  // residual and agrees with the direct solver's answer.
  struct Case {
    int type;
    double sigma;
  };
  for (const Case c : {Case{11, 0.0}, Case{-2, 0.5}, Case{6, 0.5}}) {
    SCOPED_TRACE(c.type);
    Matrix m = grid(12, c.type, c.sigma);
    const int values = m.n * (c.type == 6 ? 2 : 1);
    SolverCall s(c.type, 1);
    s.dparam[dp::tolerance] = 1e-10;
    s.dparam[dp::min_level_size] = 40.0;  // several incomplete levels
    s.nb = 3;
    std::vector<double> b = right_hand_sides(values, 3), x(b.size(), 0.0);
    const std::vector<double> b0 = b;
    ASSERT_EQ(s.call(13, m.n, m.a, m.ia, m.ja, &b, &x), 0);
    EXPECT_GT(s.dparam[dp::iterations], 0.0);
    EXPECT_EQ(b, b0);
    // The direct solver's answers.
    SolverCall d(c.type);
    d.nb = 3;
    std::vector<double> bd = b0, xd(b0.size(), 0.0);
    ASSERT_EQ(d.call(13, m.n, m.a, m.ia, m.ja, &bd, &xd), 0);
    double xmax = 0.0;
    for (double v : xd) xmax = std::max(xmax, std::fabs(v));
    for (int col = 0; col < 3; ++col) {
      EXPECT_LE(column_residual(m, c.type, x, b, col), 10.0 * 1e-10) << "column " << col;
      for (int i = 0; i < values; ++i)
        ASSERT_NEAR(x[col * values + i], xd[col * values + i], 1e-7 * xmax) << "column " << col << " entry " << i;
    }
    // Two more columns, solved into b.
    s.nb = 2;
    s.iparam[ip::solution_in_b] = 1;
    const std::vector<double> three = right_hand_sides(values, 3);
    std::vector<double> b2(three.begin() + values, three.end());
    for (double& v : b2) v = -2.0 * v;
    const std::vector<double> b2_given = b2;
    std::vector<double> x2(b2.size(), 0.0);
    ASSERT_EQ(s.call(33, m.n, m.a, m.ia, m.ja, &b2, &x2), 0);
    EXPECT_EQ(b2, x2);
    for (int col = 0; col < 2; ++col)
      EXPECT_LE(column_residual(m, c.type, x2, b2_given, col), 10.0 * 1e-10) << "column " << col;
  }
}

TEST_F(IterativeModeRequests, RequestsTheModeDoesNotServeAreRefusedBeforeAnythingIsRead) {
  // With a preconditioner set up at phase 12: a transposed solve, a solve
  // in parts, a partial solve (the compact ones with b and x of 2 entries,
  // which a solve of all n unknowns would read past) and no right-hand side
  // are refused with 3 and their message; x and the held preconditioner
  // stay as they were, and a plain solve then goes through.
  struct Case {
    int entry;  // 0-based iparam position; -1: nrhs = 0
    int value;
    const char* message;
  };
  const Case cases[] = {
      {ip::transposed, 1, "iparam(12) = 1"},   {ip::transposed, 2, "iparam(12) = 2"},
      {ip::solve_parts, 1, "iparam(26) = 1"},  {ip::solve_parts, 2, "iparam(26) = 2"},
      {ip::partial_solve, 1, "iparam(31) = 1"}, {ip::partial_solve, 2, "iparam(31) = 2"},
      {ip::partial_solve, 3, "iparam(31) = 3"}, {-1, 0, "right-hand sides is 0"},
  };
  for (int type : {11, -2}) {
    for (const Case& c : cases) {
      for (int phase : {13, 23, 33}) {
        SCOPED_TRACE(std::to_string(type) + ": " + c.message + ", phase " + std::to_string(phase));
        SolverCall s(type, 1);
        Matrix m = grid(6, type);
        std::vector<double> b = right_hand_sides(m.n, 1), x(m.n, 0.0);
        ASSERT_EQ(s.call(12, m.n, m.a, m.ia, m.ja, &b, &x), 0);
        Precon* held = handle_precon(s);
        ASSERT_NE(held, nullptr);
        const bool compact = c.entry == ip::partial_solve && c.value >= 2;
        std::vector<double> bk = compact ? std::vector<double>{1.0, 2.0} : b;
        std::vector<double> xk(bk.size(), 7.0);
        if (c.entry >= 0) s.iparam[c.entry] = c.value;
        if (c.entry < 0) s.nb = 0;
        const std::string out = out_of([&] { EXPECT_EQ(s.call(phase, m.n, m.a, m.ia, m.ja, &bk, &xk), 3); });
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(xk, std::vector<double>(bk.size(), 7.0));
        EXPECT_EQ(handle_precon(s), held);
        if (c.entry >= 0) s.iparam[c.entry] = 0;
        s.nb = 1;
        ASSERT_EQ(s.call(33, m.n, m.a, m.ia, m.ja, &b, &x), 0);
        EXPECT_LE(column_residual(m, type, x, b, 0), 10.0 * s.dparam[dp::tolerance]);
      }
    }
  }
}

TEST_F(IterativeModeRequests, OneArrayForBAndXIsSolvedInPlace) {
  // The same array as b and x, at phase 13 and then 33, one and two
  // right-hand sides, at message levels 0 and 1: the solution replaces the
  // right-hand side and meets the tolerance against it.  The mode used to
  // solve with the array as its x and then judge the result against the
  // overwritten b, returning -100 (SQMR) or -105 for a right answer.
  struct Case {
    const char* name;
    int type;
    Matrix m;
  };
  vqsupport::Csr k = vqsupport::read_test_matrix("bcsstk01.mtx", vqsupport::Layout::upper);
  const Case cases[] = {{"grid, type 11", 11, grid(12, 11)},
                        {"grid, type -2", -2, grid(12, -2, 0.5)},
                        {"grid, type 6", 6, grid(12, 6, 0.5)},
                        {"bcsstk01, type -2", -2, Matrix{k.n, k.ia, k.ja, k.a}}};
  for (const Case& c : cases) {
    for (int level : {0, 1}) {
      for (int nrhs : {1, 2}) {
        SCOPED_TRACE(std::string(c.name) + ", message level " + std::to_string(level) + ", nrhs " +
                     std::to_string(nrhs));
        Matrix m = c.m;
        const int values = m.n * (c.type == 6 ? 2 : 1);
        SolverCall s(c.type, 1);
        s.dparam[dp::tolerance] = 1e-10;
        s.message_level = level;
        s.nb = nrhs;
        const std::vector<double> b0 = right_hand_sides(values, nrhs);
        std::vector<double> v = b0;
        int error = 1;
        out_of([&] { error = s.call(13, m.n, m.a, m.ia, m.ja, &v, &v); });
        ASSERT_EQ(error, 0);
        for (int col = 0; col < nrhs; ++col)
          EXPECT_LE(column_residual(m, c.type, v, b0, col), 10.0 * 1e-10) << "column " << col;
        if (level != 0) EXPECT_LE(s.dparam[dp::relative_residual], 10.0 * 1e-10);
        // A solve with the held preconditioner, in place again.
        std::vector<double> b1 = b0;
        for (double& x : b1) x = 1.0 - 3.0 * x;
        std::vector<double> w = b1;
        out_of([&] { error = s.call(33, m.n, m.a, m.ia, m.ja, &w, &w); });
        ASSERT_EQ(error, 0);
        for (int col = 0; col < nrhs; ++col)
          EXPECT_LE(column_residual(m, c.type, w, b1, col), 10.0 * 1e-10) << "column " << col;
      }
    }
  }
}

TEST_F(IterativeModeRequests, BAndXThatOverlapInPartAreRefused) {
  // b and x in one buffer, x - b of 1 to extent - 1 doubles either way
  // (extent = n x nrhs values, pairs for type 6): refused with -1 and a
  // message before anything is read or written, the held preconditioner
  // stays usable.  Arrays that only touch are solved.  The mode used to
  // run such a solve, overwriting b while it read it.
  for (int type : {11, -2, 6}) {
    Matrix m = grid(6, type, 0.3);
    const int nrhs = 2;
    const long extent = static_cast<long>(m.n) * nrhs * (type == 6 ? 2 : 1);
    SolverCall s(type, 1);
    s.nb = nrhs;
    std::vector<double> b = right_hand_sides(static_cast<int>(extent / nrhs), nrhs), x(b.size(), 0.0);
    ASSERT_EQ(s.call(12, m.n, m.a, m.ia, m.ja, &b, &x), 0);
    Precon* held = handle_precon(s);
    ASSERT_NE(held, nullptr);
    for (long shift : {1L, -1L, extent / 2, extent - 1, -(extent - 1), extent, -extent}) {
      for (int phase : {13, 33}) {
        SCOPED_TRACE("type " + std::to_string(type) + ", x - b = " + std::to_string(shift) + " doubles, phase " +
                     std::to_string(phase));
        std::vector<double> buffer(static_cast<std::size_t>(3 * extent), 0.0);
        double* bp = buffer.data() + extent;
        double* xp = bp + shift;
        std::copy(b.begin(), b.end(), bp);
        const std::vector<double> before = buffer;
        int error = 1;
        int idummy = 0;
        const std::string out = out_of([&] {
          velquor_abi::velquor(s.handle.data(), &s.max_fac_store, &s.matrix_number, &s.type, &phase, &m.n,
                               m.a.data(), m.ia.data(), m.ja.data(), &idummy, &s.nb, s.iparam.data(),
                               &s.message_level, bp, xp, &error, s.dparam.data());
        });
        if (std::labs(shift) < extent) {
          EXPECT_EQ(error, -1);
          EXPECT_NE(out.find("b and x overlap in part"), std::string::npos) << out;
          EXPECT_EQ(buffer, before) << "nothing is written";
          EXPECT_EQ(handle_precon(s), held);
        } else {
          ASSERT_EQ(error, 0);
          const std::vector<double> xs(xp, xp + extent);
          for (int col = 0; col < nrhs; ++col)
            EXPECT_LE(column_residual(m, type, xs, b, col), 10.0 * s.dparam[dp::tolerance]) << "column " << col;
          if (phase == 13) held = handle_precon(s);
        }
      }
    }
  }
}

TEST_F(IterativeModeRequests, ACallWithoutTheModesSettingsIsRefusedWithItsCause) {
  // iparam(32) = 1 after velquorinit with solver = 0 leaves dparam(1..9) at
  // 0: refused with a message that names the cause, not a solver's
  // assertion.  A setting that cannot be used is named by its position.
  for (int type : {11, -2, 6}) {
    SCOPED_TRACE(type);
    Matrix m = grid(5, type, 0.2);
    const int values = m.n * (type == 6 ? 2 : 1);
    SolverCall s(type, 0);
    ASSERT_EQ(s.iparam[ip::iterative], 0);
    s.iparam[ip::iterative] = 1;
    std::vector<double> b = right_hand_sides(values, 1), x(values, 0.0);
    std::string out, err;
    err = err_of([&] { out = out_of([&] { EXPECT_EQ(s.call(13, m.n, m.a, m.ia, m.ja, &b, &x), 3); }); });
    EXPECT_NE(out.find("dparam(1..9) are all 0. Call velquorinit with solver = 1"), std::string::npos) << out;
    EXPECT_EQ(err.find("Assertion"), std::string::npos) << err;
    EXPECT_EQ(handle_precon(s), nullptr);
  }
  const double nan_value = std::nan("");
  struct Bad {
    int entry;
    double value;
    const char* message;
  };
  for (const Bad& c : {Bad{dp::max_levels, nan_value, "dparam(4) = nan"},
                       Bad{dp::tolerance, -1e-6, "dparam(2) = -1e-06"},
                       Bad{dp::tolerance, HUGE_VAL, "dparam(2) = inf"},
                       Bad{dp::max_iterations, -5.0, "dparam(1) = -5"},
                       Bad{dp::stall_iterations, -1.0, "dparam(9) = -1"}}) {
    SolverCall s(11, 1);
    Matrix m = grid(5, 11);
    std::vector<double> b = right_hand_sides(m.n, 1), x(m.n, 0.0);
    s.dparam[c.entry] = c.value;
    std::string out, err;
    err = err_of([&] { out = out_of([&] { EXPECT_EQ(s.call(13, m.n, m.a, m.ia, m.ja, &b, &x), 3); }); });
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(err.find("Assertion"), std::string::npos) << err;
  }
  // Type 2 with solver = 1 stays with the direct solver.
  SolverCall s(2, 1);
  EXPECT_EQ(s.iparam[ip::iterative], 0);
  Matrix m = grid(5, -2);
  std::vector<double> b = right_hand_sides(m.n, 1), x(m.n, 0.0);
  ASSERT_EQ(s.call(13, m.n, m.a, m.ia, m.ja, &b, &x), 0);
  EXPECT_EQ(handle_precon(s), nullptr);
  EXPECT_LE(column_residual(m, -2, x, b, 0), 1e-14);
}

}  // namespace
