// The block-elimination solvers of the structured 3x3 block system
// [D . B^T; . H C^T; B C .]: solutions against dense LAPACK solves of the
// whole system, the reduced cases k = 0 and h = 0, the bounds layout, the
// kept factors across solves and the refused inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "numerics.hpp"
#include "vant_fixture.hpp"

// LAPACK's Fortran interface: every argument is a pointer and matrices are stored by columns. The
// call overwrites a with its LU factors and b with the solution.
extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
                       int* info);

namespace {

using namespace vant_test;

// The direct solver behind the entries runs with two threads.
class VantBlockElimination : public VantTest {
 protected:
  // The entries take no handle, so factors kept by one test would still be there for the next.
  // Phase -1 needs only the phase argument; both entries are released before the base class cleans
  // up.
  void TearDown() override {
    int release = -1;
    xxbremxxhyperdranel_(&release, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    xxbremxxhyperdranelbounds_(&release, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    VantTest::TearDown();
  }

 private:
  // As a member it outlives TearDown, so the releases also run under this setting.
  ScopedOmpThreads threads_{"2"};
};

/// A dense symmetric system of the block form, n = 2h + k, and its 1-based
/// upper triangle.
struct System {
  // The unknowns are ordered as h rows of D, k rows of H, then h rows of the third block. full is
  // the master copy; ia, ja and a are derived from it.
  int n = 0, k = 0, h = 0;
  Dense full;
  std::vector<int32_t> ia, ja;
  std::vector<double> a;

  // Must be called again after every edit of full, or the solver sees the old values. Exact zeros
  // are dropped except on the third block's diagonal. For h = 1, k = 0 and full = [d b; b 0] it
  // gives ia = 1 3 4, ja = 1 2 2 and a = d b 0.
  void store() {
    ia.assign(1, 1);
    ja.clear();
    a.clear();
    for (int i = 0; i < n; ++i) {
      for (int j = i; j < n; ++j)
        if (full[i][j] != 0.0 || (i == j && i >= h + k)) {  // (3,3) diagonal stored as explicit zeros
          ja.push_back(j + 1);
          a.push_back(full[i][j]);
        }
      ia.push_back(static_cast<int32_t>(ja.size()) + 1);
    }
  }
};

// The same seed and sizes give the same system, since all values come from one generator in a
// fixed order. With dense_c false, C keeps only the entries where i + j is divisible by 3.
System make_system(int h, int k, unsigned seed, bool dense_c = true) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  System s;
  s.h = h;
  s.k = k;
  s.n = 2 * h + k;
  s.full.assign(s.n, std::vector<double>(s.n, 0.0));
  // Writes both mirrored places, so full stays symmetric whichever triangle is addressed.
  auto set = [&](int i, int j, double v) { s.full[i][j] = s.full[j][i] = v; };
  for (int i = 0; i < h; ++i) s.full[i][i] = 1.0 + 0.5 * (u(gen) + 1.0);  // D
  for (int i = 0; i < k; ++i)
    for (int j = i; j < k; ++j) set(h + i, h + j, i == j ? 3.0 + u(gen) : u(gen));  // H
  const int b0 = h + k;
  // The diagonal of B is at least 3 and each row has at most two other entries of size up to 1, so
  // B is invertible.
  for (int i = 0; i < h; ++i) {
    set(b0 + i, i, 4.0 + u(gen));  // B, diagonally dominant
    if (i + 1 < h) set(b0 + i, i + 1, u(gen));
    if (i > 1) set(b0 + i, i - 2, u(gen));
    for (int j = 0; j < k; ++j) set(b0 + i, h + j, dense_c || (i + j) % 3 == 0 ? u(gen) + 0.1 : 0.0);  // C
  }
  s.store();
  return s;
}

// Works on copies, because dgesv_ destroys its inputs; A and b stay usable for the residual
// checks. A singular matrix shows up as a nonzero info.
std::vector<double> dense_solve(const Dense& A, const std::vector<double>& b) {
  const int n = static_cast<int>(A.size());
  std::vector<double> m(static_cast<std::size_t>(n) * n), x = b;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m[i + static_cast<std::size_t>(j) * n] = A[i][j];
  std::vector<int> piv(n);
  int info = 0, one = 1;
  dgesv_(&n, &one, m.data(), &n, piv.data(), x.data(), &n, &info);
  EXPECT_EQ(info, 0);
  return x;
}

std::vector<double> rhs(int n, double shift) {
  std::vector<double> b(n);
  for (int i = 0; i < n; ++i) b[i] = std::cos(0.3 * i + shift) + 0.5;
  return b;
}

// Uses the stored upper triangle, mirrored, so the residual refers to the arrays the solver read
// and not to full.
double scaled_residual(const System& s, const std::vector<double>& x, const std::vector<double>& b) {
  vqsupport::CsrView<double> A{s.n, s.ia.data(), s.ja.data(), s.a.data(), vqsupport::Mirror::symmetric};
  return vqsupport::scaled_residual(A, x.data(), b.data());
}

using Entry = int (*)(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, double*, double*, double*);

// n and k are passed as local copies, but the arrays go in directly, so a test can see whether the
// entry changed them. The entries return 1 on success and 0 on refusal.
int call(Entry e, int phase, System& s, std::vector<double>& b, std::vector<double>& x) {
  int n = s.n, k = s.k;
  return e(&phase, &n, &k, s.ia.data(), s.ja.data(), s.a.data(), b.data(), x.data());
}

TEST_F(VantBlockElimination, SolvesTheBlockSystemAsADenseSolveDoes) {
  struct Shape {
    int h, k;
  };
  // The last two shapes drop a block: k = 0 has no H or C, and h = 0 leaves H alone.
  for (const Shape sh : {Shape{6, 3}, Shape{12, 1}, Shape{20, 4}, Shape{5, 0}, Shape{0, 4}}) {
    System s = make_system(sh.h, sh.k, 17u + sh.h);
    const System before = s;
    std::vector<double> b = rhs(s.n, 0.1), x(s.n, 0.0);
    const std::vector<double> b0 = b;
    ASSERT_EQ(call(xxbremxxhyperdranel_, 13, s, b, x), 1) << sh.h << " " << sh.k;
    EXPECT_LT(scaled_residual(s, x, b), 1e-14) << sh.h << " " << sh.k;
    // This bound is looser than the residual's because the difference between two solutions also
    // grows with the condition of the matrix.
    EXPECT_LT(vqsupport::relative_difference(dense_solve(s.full, b), x), 1e-10) << sh.h << " " << sh.k;
    EXPECT_EQ(b, b0);
    EXPECT_EQ(s.ia, before.ia);
    EXPECT_EQ(s.ja, before.ja);
    EXPECT_EQ(s.a, before.a);
  }
  // Comes from the shape h = 20, k = 4, where n = 2 * 20 + 4 = 44.
  EXPECT_NE(log().find("Size of submatrices is n 44, k 4, and small n 20"), std::string::npos);
  EXPECT_NE(log().find("Residual against original matrix:"), std::string::npos);
}

TEST_F(VantBlockElimination, KZeroReducesToTheTwoByTwoSystem) {
  // k = 0: [D B^T; B 0], solved against its dense form.
  System s = make_system(9, 0, 4);
  std::vector<double> b = rhs(s.n, 0.7), x(s.n, 0.0);
  ASSERT_EQ(call(xxbremxxhyperdranel_, 13, s, b, x), 1);
  Dense kkt(18, std::vector<double>(18, 0.0));
  for (int i = 0; i < 18; ++i)
    for (int j = 0; j < 18; ++j) kkt[i][j] = s.full[i][j];
  EXPECT_LT(vqsupport::relative_difference(dense_solve(kkt, b), x), 1e-12);
  // h = 0: only H, x2 = H^-1 b2.
  System t = make_system(0, 3, 8);
  std::vector<double> c = rhs(3, 0.2), y(3, 0.0);
  ASSERT_EQ(call(xxbremxxhyperdranel_, 13, t, c, y), 1);
  EXPECT_LT(vqsupport::relative_difference(dense_solve(t.full, c), y), 1e-13);
}

TEST_F(VantBlockElimination, RepeatedSolvesReuseTheFactors) {
  System s = make_system(10, 3, 2);
  std::vector<double> b = rhs(s.n, 0.0), x(s.n, 0.0);
  // Phase 12 builds and keeps the factors without solving, so x must still be zero; the phase 33
  // calls below then solve with them for three different right-hand sides.
  ASSERT_EQ(call(xxbremxxhyperdranel_, 12, s, b, x), 1);
  EXPECT_EQ(x, std::vector<double>(s.n, 0.0));  // set-up only
  for (double shift : {0.3, 1.1, 2.5}) {
    std::vector<double> c = rhs(s.n, shift), y(s.n, 0.0);
    ASSERT_EQ(call(xxbremxxhyperdranel_, 33, s, c, y), 1);
    EXPECT_LT(scaled_residual(s, y, c), 1e-14) << shift;
  }
  // Other phases do nothing; after release a solve is refused.
  EXPECT_EQ(call(xxbremxxhyperdranel_, 44, s, b, x), 1);
  EXPECT_EQ(x, std::vector<double>(s.n, 0.0));
  ASSERT_EQ(call(xxbremxxhyperdranel_, -1, s, b, x), 1);
  // The release dropped the factors, so the solve returns 0 and leaves x as it was.
  EXPECT_EQ(call(xxbremxxhyperdranel_, 33, s, b, x), 0);
  EXPECT_EQ(x, std::vector<double>(s.n, 0.0));
  EXPECT_NE(log().find("solve without a set-up"), std::string::npos);
}

TEST_F(VantBlockElimination, BoundsEntryFindsTheDenseBlockAndPermutes) {
  for (const int k : {3, 1}) {
    System s = make_system(8, k, 21);
    std::vector<double> b = rhs(s.n, 0.4), x(s.n, 0.0), xb(s.n, 0.0);
    ASSERT_EQ(call(xxbremxxhyperdranel_, 13, s, b, x), 1);
    // The plain layout: nD = h, the same solution.
    clear_log();
    ASSERT_EQ(call(xxbremxxhyperdranelbounds_, 13, s, b, xb), 1);
    EXPECT_LT(vqsupport::relative_difference(x, xb), 1e-13) << k;
    EXPECT_NE(log().find("Size of submatrices is nD 8, n1 8"), std::string::npos) << k;

    // The dense block moved up to rows nD .. nD+k-1 (nD = 3).
    const int nD = 3;
    // For h = 8, k = 3 and nD = 3: positions 0 to 2 stay, 3 to 7 move to 6 to 10, the dense block
    // at 8 to 10 moves to 3 to 5, and the third block from 11 on stays.
    std::vector<int> to_bounds(s.n);  // plain position -> bounds position
    for (int i = 0; i < s.n; ++i) {
      if (i >= nD && i < s.h) to_bounds[i] = i + k;
      else if (i >= s.h && i < s.h + k) to_bounds[i] = nD + (i - s.h);
      else to_bounds[i] = i;
    }
    System m = s;
    // Rows and columns move together, which keeps the matrix symmetric. The map is one to one, so
    // every old value in m.full is overwritten.
    for (int i = 0; i < s.n; ++i)
      for (int j = 0; j < s.n; ++j) m.full[to_bounds[i]][to_bounds[j]] = s.full[i][j];
    // The third block did not move, so the row test for its explicit zero diagonal still fits.
    m.store();
    std::vector<double> bm(s.n), xm(s.n, 0.0);
    for (int i = 0; i < s.n; ++i) bm[to_bounds[i]] = b[i];
    clear_log();
    ASSERT_EQ(call(xxbremxxhyperdranelbounds_, 13, m, bm, xm), 1) << k;
    // With k = 1 the dense block is a single diagonal entry and looks like one more entry of D.
    // The reported nD and the entrywise match are therefore asserted for k = 3 only, the residual
    // for both.
    if (k > 1) EXPECT_NE(log().find("Size of submatrices is nD 3, n1 8"), std::string::npos) << k;
    if (k > 1)
      for (int i = 0; i < s.n; ++i) EXPECT_NEAR(xm[to_bounds[i]], x[i], 1e-12 * (1.0 + std::fabs(x[i]))) << i;
    EXPECT_LT(scaled_residual(m, xm, bm), 1e-14) << k;
  }
}

TEST_F(VantBlockElimination, BoundsEntryReadsASparseCouplingBlock) {
  System s = make_system(7, 3, 5, false);
  std::vector<double> b = rhs(s.n, 0.9), x(s.n, 0.0);
  // The plain entry demands a full C and refuses this system; the bounds entry then solves the
  // very same arrays.
  const std::string out = out_of([&] { EXPECT_EQ(call(xxbremxxhyperdranel_, 13, s, b, x), 0); });
  EXPECT_NE(out.find("Matrix C is not a dense matrix ... "), std::string::npos);
  ASSERT_EQ(call(xxbremxxhyperdranelbounds_, 13, s, b, x), 1);
  EXPECT_LT(scaled_residual(s, x, b), 1e-14);
}

TEST_F(VantBlockElimination, MalformedSystemsAreRefused) {
  std::vector<double> b, x;
  const auto refused = [&](System& s, const char* text) {
    b = rhs(s.n, 0.0);
    // The fill value -1 shows afterwards that a refusal wrote nothing into x.
    x.assign(s.n, -1.0);
    std::string out = out_of([&] { EXPECT_EQ(call(xxbremxxhyperdranel_, 13, s, b, x), 0) << text; });
    // Some refusals are reported in the captured output and others in the log, so both are
    // searched.
    out += log();
    EXPECT_NE(out.find(text), std::string::npos) << text;
    EXPECT_EQ(x, std::vector<double>(s.n, -1.0)) << text;
  };
  System off = make_system(5, 2, 1);
  // Both mirrored entries are set to keep full symmetric, and store() then carries the change into
  // the arrays.
  off.full[0][1] = off.full[1][0] = 0.5;
  off.store();
  refused(off, "Matrix D is not diagonal in row 0 and col 1");
  System zero = make_system(5, 2, 1);
  // store() drops this zero, so row 2 reaches the solver with no diagonal entry at all.
  zero.full[2][2] = 0.0;
  zero.store();
  refused(zero, "Matrix element in D is zero row 2 ");
  System sparse_h = make_system(5, 3, 1);
  // With h = 5 the block H covers rows 5 to 7, so this removes its first off-diagonal entry.
  sparse_h.full[5][6] = sparse_h.full[6][5] = 0.0;
  sparse_h.store();
  refused(sparse_h, "Matrix H is not a dense matrix ... ");
  System odd = make_system(5, 2, 1);
  // The system has n = 12 and k = 2; passing k = 3 leaves 9 rows, which cannot be split into two
  // blocks of h. The entry is called directly because call() would pass the system's own k.
  int n = odd.n, k = 3, phase = 13;
  b = rhs(n, 0.0);
  x.assign(n, -1.0);
  EXPECT_EQ(xxbremxxhyperdranel_(&phase, &n, &k, odd.ia.data(), odd.ja.data(), odd.a.data(), b.data(), x.data()), 0);
  EXPECT_NE(log().find("n - k = 9 is odd"), std::string::npos);
  // A failed set-up keeps no factors.
  EXPECT_EQ(call(xxbremxxhyperdranel_, 33, odd, b, x), 0);
}

}  // namespace
