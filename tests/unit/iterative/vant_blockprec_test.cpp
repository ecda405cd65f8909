// The block preconditioners BLOCKLU and BLOCKGS, the sparse approximate
// inverses SPAIONE and SPAINDIAG and the SAINV and BAINV stubs: their
// defining properties on small fixtures, and as preconditioners of GMRES
// and BiCGStab on real matrices of tests/data.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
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

// LU blocks run the direct solver, here with two threads.
class VantBlockPrec : public VantTest {
 private:
  ScopedOmpThreads threads_{"2"};
};

std::vector<double> test_rhs(uint32_t n) {
  std::vector<double> b(n);
  for (uint32_t i = 0; i < n; ++i) b[i] = 1.0 + std::sin(0.7 * i) + 0.01 * i;
  return b;
}

/// y = D x for a dense matrix.
std::vector<double> times(const Dense& D, const std::vector<double>& x) {
  std::vector<double> y(D.size(), 0.0);
  for (std::size_t i = 0; i < D.size(); ++i)
    for (std::size_t j = 0; j < x.size(); ++j) y[i] += D[i][j] * x[j];
  return y;
}

/// Largest |u - v| (also the residual of a block solve), +infinity for a
/// NaN or an infinity.
double max_diff(const std::vector<double>& u, const std::vector<double>& v) {
  double d = 0.0;
  for (std::size_t i = 0; i < u.size(); ++i) {
    const double e = std::fabs(u[i] - v[i]);
    if (!std::isfinite(e)) return std::numeric_limits<double>::infinity();
    d = std::max(d, e);
  }
  return d;
}

/// A general n x n matrix with diagonal blocks (sizes) that are well
/// conditioned, random couplings, and optionally nothing above the block
/// diagonal.
Smat block_matrix(const std::vector<int>& sizes, bool upper_blocks, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int n = 0;
  std::vector<int> block_of;
  for (std::size_t b = 0; b < sizes.size(); ++b)
    for (int t = 0; t < sizes[b]; ++t) block_of.push_back(static_cast<int>(b)), ++n;
  std::vector<Row> rows(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      if (!upper_blocks && block_of[j] > block_of[i]) continue;
      const bool same = block_of[i] == block_of[j];
      if (i == j) rows[i].emplace_back(j, 6.0 + u(gen));
      else if (u(gen) > (same ? 0.2 : 0.5)) rows[i].emplace_back(j, u(gen));
    }
  return make_smat(static_cast<uint32_t>(n), static_cast<uint32_t>(n), 0, rows);
}

/// Dense A with the blocks above (upper) or below the block diagonal
/// cleared.
Dense block_part(const smat* A, const std::vector<int>& sizes, bool keep_lower, bool keep_upper) {
  Dense d = dense(A);
  std::vector<int> block_of;
  for (std::size_t b = 0; b < sizes.size(); ++b)
    for (int t = 0; t < sizes[b]; ++t) block_of.push_back(static_cast<int>(b));
  for (std::size_t i = 0; i < d.size(); ++i)
    for (std::size_t j = 0; j < d.size(); ++j) {
      if (block_of[j] < block_of[i] && !keep_lower) d[i][j] = 0.0;
      if (block_of[j] > block_of[i] && !keep_upper) d[i][j] = 0.0;
    }
  return d;
}

std::vector<double> apply(Precon* P, const std::vector<double>& b, std::vector<double> start = {}) {
  Vec bv = real_vec(b);
  Vec x(start.empty() ? vec_new_zero(static_cast<uint32_t>(b.size()), 0) : real_vec(start).release());
  vec* r = precon_solve(x.get(), P, bv.get());
  EXPECT_EQ(r, x.get());
  return values(x.get());
}

TEST_F(VantBlockPrec, BlockLuWithOneBlockIsIlut) {
  vant_debug_set_level(0);
  Smat A = load_smat("orsirr_1.mtx", false);
  const int n = static_cast<int>(A->n);
  PreconPtr B(precon_blocklu_create_param(1, &n));
  PreconPtr I(precon_ilut_create_param(300, 1e-4));
  ASSERT_EQ(precon_setup(B.get(), A.get()), 1);
  ASSERT_EQ(precon_setup(I.get(), A.get()), 1);
  const std::vector<double> b = test_rhs(A->n);
  EXPECT_EQ(apply(B.get(), b), apply(I.get(), b));
}

TEST_F(VantBlockPrec, BlockLuIsExactForBlockLowerTriangularMatricesAndIgnoresUpperBlocks) {
  const std::vector<int> sizes = {4, 6, 5};
  // Diagonal blocks small enough for ILUT(300, 1e-4) to be exact.
  Smat L = block_matrix(sizes, false, 7);
  Smat A = block_matrix(sizes, true, 7);  // the same lower part, plus upper blocks
  const std::vector<double> b = test_rhs(15);
  for (smat* M : {L.get(), A.get()}) {
    PreconPtr P(precon_blocklu_create_param(3, sizes.data()));
    ASSERT_EQ(precon_setup(P.get(), M), 1);
    const std::vector<double> x = apply(P.get(), b);
    EXPECT_LT(max_diff(times(block_part(M, sizes, true, false), x), b), 1e-10);
  }
  // At most four blocks.
  const int five[5] = {1, 1, 1, 1, 1};
  err_of([&] { EXPECT_EQ(precon_blocklu_create_param(5, five), nullptr); });
}

/// The upper triangle of a general matrix, each row's diagonal first
/// (symmetric storage).
Smat upper_part(const smat* A) {
  const Dense d = dense(A);
  std::vector<Row> rows(d.size());
  for (std::size_t i = 0; i < d.size(); ++i)
    for (std::size_t j = i; j < d.size(); ++j)
      if (i == j || d[i][j] != 0.0) rows[i].emplace_back(static_cast<int>(j), d[i][j]);
  return make_smat(A->n, A->n, 1, rows);
}

// BLOCKLU made by name has 3 blocks of size 0, and unknowns outside every
// block come back as zero: such a preconditioner is singular (the class
// defaults mapped every vector to zero after a set-up that succeeded).  Its
// set-up refuses sizes that do not add up to the order and says why, on
// standard error as well; with sizes that cover the order the object made
// by name is the block forward substitution.  No set-up writes to standard
// output.
TEST_F(VantBlockPrec, BlockLuRefusesBlockSizesThatDoNotCoverTheOrder) {
  Smat A = laplacian_2d(4);  // general storage, order 16
  const std::vector<double> b = test_rhs(A->n);
  struct Refused {
    const char* what;
    std::vector<int> ipar;  // written over ipar[0..]: the block count, then the sizes
    const char* message;
  };
  const Refused refused[] = {
      {"the class defaults", {}, "BLOCKLU: the block sizes add up to 0, not the order 16 of the matrix"},
      {"no blocks", {0}, "BLOCKLU: the block sizes add up to 0, not the order 16"},
      {"two blocks of 10 unknowns", {2, 4, 6}, "BLOCKLU: the block sizes add up to 10, not the order 16"},
      {"a size beyond the block count", {2, 6, 5, 5}, "BLOCKLU: the block sizes add up to 11, not the order 16"},
      {"sizes beyond the order", {3, 6, 5, 6}, "BLOCKLU: the block sizes add up to 17, more than the order 16."},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    clear_log();
    PreconPtr P(precon_new_by_name("BLOCKLU"));
    ASSERT_NE(P, nullptr);
    for (std::size_t i = 0; i < c.ipar.size(); ++i) P->ipar[i] = c.ipar[i];
    int ok = -1;
    std::string err;
    const std::string out = out_of([&] { err = err_of([&] { ok = precon_setup(P.get(), A.get()); }); });
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(out, "");
    EXPECT_NE(log().find(std::string("ERROR: ") + c.message), std::string::npos) << log();
    if (c.ipar.empty()) EXPECT_NE(err.find(c.message), std::string::npos) << err;
    Vec bv = real_vec(b);
    EXPECT_EQ(precon_solve(nullptr, P.get(), bv.get()), nullptr);
  }

  const std::vector<int> sizes = {6, 5, 5};
  Smat U = upper_part(A.get());
  vant_debug_set_level(5);
  for (const smat* M : {static_cast<const smat*>(A.get()), static_cast<const smat*>(U.get())}) {
    SCOPED_TRACE(M->sym ? "symmetric storage" : "general storage");
    PreconPtr P(precon_new_by_name("BLOCKLU"));
    for (int i = 0; i < 3; ++i) P->ipar[1 + i] = sizes[i];
    int ok = 0;
    const std::string out = out_of([&] { ok = precon_setup(P.get(), const_cast<smat*>(M)); });
    ASSERT_EQ(ok, 1) << log();
    EXPECT_EQ(out, "");
    const std::vector<double> x = apply(P.get(), b);
    EXPECT_LT(max_diff(times(block_part(A.get(), sizes, true, false), x), b), 1e-10);
  }
  EXPECT_EQ(log().find("Trying to free NULL matrix."), std::string::npos);
}

TEST_F(VantBlockPrec, BlockGsSweepsWithLuBlocks) {
  const std::vector<int> sizes = {5, 7, 6};
  Smat A = block_matrix(sizes, true, 3);
  const std::vector<double> b = test_rhs(18);
  const auto make = [&](int method, double omega) {
    PreconPtr P(precon_block_gs_create_param(3, sizes.data(), method, omega));
    EXPECT_EQ(precon_setup(P.get(), A.get()), 1);
    return P;
  };
  // GS: the block lower triangular system; JAC: the block diagonal one.
  PreconPtr gs = make(0, 1.0), jac = make(1, 1.0);
  EXPECT_STREQ(gs->name, "BLOCK-GS");
  EXPECT_STREQ(jac->name, "BLOCK-JAC");
  EXPECT_NE(log().find("Setting up BLOCK GS preconditioner (3, JAC, 1.000000)"), std::string::npos);
  const std::vector<double> xg = apply(gs.get(), b), xj = apply(jac.get(), b);
  EXPECT_LT(max_diff(times(block_part(A.get(), sizes, true, false), xg), b), 1e-12);
  EXPECT_LT(max_diff(times(block_part(A.get(), sizes, false, false), xj), b), 1e-12);
  // SGS: after the backward sweep every block but the last satisfies its
  // equation with the final values of the others (the first block's
  // neighbours are all final).
  PreconPtr sgs = make(2, 1.0);
  const std::vector<double> xs = apply(sgs.get(), b);
  const std::vector<double> As = times(dense(A.get()), xs);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(As[i], b[i], 1e-12) << i;
  // SOR with omega 1 from zero is GS; its result is independent of what
  // the Krylov methods hand in (they clear x).
  PreconPtr sor1 = make(3, 1.0);
  EXPECT_LT(max_diff(apply(sor1.get(), b), xg), 1e-13);

  // On a block diagonal matrix GS and JAC agree, and SOR(omega) from zero
  // is omega times JAC.
  Smat Bd(make_smat(18, 18, 0, {}));
  {
    Dense d = block_part(A.get(), sizes, false, false);
    std::vector<Row> rows(18);
    for (int i = 0; i < 18; ++i)
      for (int j = 0; j < 18; ++j)
        if (d[i][j] != 0.0) rows[i].emplace_back(j, d[i][j]);
    Bd = make_smat(18, 18, 0, rows);
  }
  std::vector<std::vector<double>> results;
  for (int method : {0, 1, 3}) {
    PreconPtr P(precon_block_gs_create_param(3, sizes.data(), method, method == 3 ? 0.5 : 1.0));
    ASSERT_EQ(precon_setup(P.get(), Bd.get()), 1);
    results.push_back(apply(P.get(), b));
  }
  EXPECT_LT(max_diff(results[0], results[1]), 1e-13);
  for (int i = 0; i < 18; ++i) EXPECT_NEAR(results[2][i], 0.5 * results[1][i], 1e-13);
}

TEST_F(VantBlockPrec, BlockGsDefaultsInnerKindsAndMethods) {
  Smat A = block_matrix({4, 4, 5}, true, 9);
  const std::vector<double> b = test_rhs(13);
  // The table's object: 3 equal blocks (remainder last), LU on each: JAC is
  // then the exact block diagonal solve.
  PreconPtr P(precon_new_by_name("BLOCKGS"));
  ASSERT_NE(P, nullptr);
  EXPECT_STREQ(P->name, "BLOCKGS");
  EXPECT_EQ(P->ipar[2], 10);
  P->ipar[1] = 1;
  std::string out = out_of([&] { ASSERT_EQ(precon_setup(P.get(), A.get()), 1); });
  EXPECT_NE(out.find(" "), std::string::npos);  // the block norms
  const std::string l = log();
  EXPECT_NE(l.find("block 0: 4"), std::string::npos);
  EXPECT_NE(l.find("block 2: 5"), std::string::npos);
  const std::vector<int> sizes = {4, 4, 5};
  EXPECT_LT(max_diff(times(block_part(A.get(), sizes, false, false), apply(P.get(), b)), b), 1e-12);

  // ILUT blocks (kind 7) also run; another kind makes each step a copy.
  PreconPtr Q(precon_block_gs_create_param(3, nullptr, 1, 1.0));
  Q->ipar[2] = 7;
  out_of([&] { ASSERT_EQ(precon_setup(Q.get(), A.get()), 1); });
  EXPECT_LT(max_diff(times(block_part(A.get(), sizes, false, false), apply(Q.get(), b)), b), 1e-3);
  PreconPtr C(precon_block_gs_create_param(3, nullptr, 1, 1.0));
  C->ipar[2] = 11;
  out_of([&] { ASSERT_EQ(precon_setup(C.get(), A.get()), 1); });
  EXPECT_NE(log().find("ERROR: Preconditioner DIAG not supported."), std::string::npos);
  EXPECT_EQ(apply(C.get(), b), b);
  // An unknown method is refused by the apply (x as it came would be no
  // preconditioner) and by the set-up; the apply needs an x.
  C->ipar[1] = 9;
  Vec bv = real_vec(b);
  Vec xv = real_vec(std::vector<double>(13, 2.0));
  EXPECT_EQ(precon_block_gs(xv.get(), C.get(), bv.get()), nullptr);
  EXPECT_NE(log().find("ERROR: Unknown method."), std::string::npos);
  err_of([&] { EXPECT_EQ(precon_block_gs(nullptr, C.get(), bv.get()), nullptr); });
  out_of([&] { EXPECT_EQ(precon_setup(C.get(), A.get()), 0); });
  C->ipar[1] = 1;
  EXPECT_EQ(precon_block_gs(xv.get(), C.get(), bv.get()), nullptr);  // nothing left of the first set-up
}

TEST_F(VantBlockPrec, SpaiOfADiagonalMatrixIsItsInverse) {
  Smat D = make_smat(4, 4, 0, {{{0, 2.0}}, {{1, -4.0}}, {{2, 8.0}}, {{3, 0.5}}});
  const std::vector<double> b = {1, 2, 3, 4}, want = {0.5, -0.5, 0.375, 8.0};
  for (int dense_setup : {0, 1}) {
    PreconPtr P(precon_spaione_create());
    ASSERT_EQ(dense_setup ? precon_spaione_setup_dense(P.get(), D.get()) : precon_setup(P.get(), D.get()), 1);
    const std::vector<double> x = apply(P.get(), b);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[i], want[i], 1e-15) << dense_setup << " " << i;
  }
  EXPECT_NE(log().find("Max. dim J: 1"), std::string::npos);
  EXPECT_NE(log().find("WARNING: Use spaione with really symmetric matrices only."), std::string::npos);
}

TEST_F(VantBlockPrec, SpaiNdiagZeroIsTheScaledDiagonalAndDropsNegativeValues) {
  Smat A = make_smat(4, 4, 0,
                     {{{0, 3.0}, {2, 1.0}}, {{0, 4.0}, {1, -2.0}}, {{2, 5.0}, {3, 2.0}}, {{1, 1.0}, {3, 1.0}}});
  PreconPtr P(precon_spaindiag_create_param(0));
  ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
  const Dense d = dense(A.get());
  const std::vector<double> b = {1, 1, 1, 1};
  const std::vector<double> x = apply(P.get(), b);
  for (int k = 0; k < 4; ++k) {
    double col = 0.0;
    for (int i = 0; i < 4; ++i) col += d[i][k] * d[i][k];
    const double m = d[k][k] / col;
    EXPECT_NEAR(x[k], m > 1e-16 ? m : 0.0, 1e-15) << k;  // column 1: a_11 < 0, dropped
  }
  EXPECT_EQ(x[1], 0.0);
  // The default half band is 1, and needs n >= 3.
  PreconPtr Q(precon_new_by_name("SPAINDIAG"));
  EXPECT_EQ(Q->ipar[0], 1);
  Smat tiny = make_smat(2, 2, 0, {{{0, 1.0}}, {{1, 1.0}}});
  err_of([&] { EXPECT_EQ(precon_setup(Q.get(), tiny.get()), 0); });
}

TEST_F(VantBlockPrec, DenseSpaiColumnsSolveTheirLeastSquaresProblems) {
  // Exact least squares: each column residual A M e_k - e_k is orthogonal
  // to the columns J of A it was built from (normal equations).
  Smat A = load_smat("west0067.mtx", false);
  PreconPtr P(precon_spaione_create());
  ASSERT_EQ(precon_spaione_setup_dense(P.get(), A.get()), 1);
  const smat* M = static_cast<const smat*>(P->M);
  const Dense Ad = dense(A.get()), Md = dense(M);
  const int n = static_cast<int>(A->n);
  double worst = 0.0;
  for (int k = 0; k < n; ++k) {
    std::vector<double> r(n, 0.0);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) r[i] += Ad[i][j] * Md[j][k];
      if (i == k) r[i] -= 1.0;
    }
    for (int j = 0; j < n; ++j) {
      if (Ad[j][k] == 0.0) continue;  // J: the pattern of column k of A
      double g = 0.0, s = 0.0;
      for (int i = 0; i < n; ++i) {
        g += Ad[i][j] * r[i];
        s += std::fabs(Ad[i][j]);
      }
      worst = std::max(worst, std::fabs(g) / (s > 0.0 ? s : 1.0));
    }
    for (int j = 0; j < n; ++j)
      if (Ad[j][k] == 0.0) EXPECT_EQ(Md[j][k], 0.0) << j << " " << k;  // M keeps A's pattern
  }
  EXPECT_LT(worst, 1e-10);
  // The transposed apply multiplies with M^T.
  const std::vector<double> b = test_rhs(A->n);
  Vec bv = real_vec(b);
  Vec y(precon_solve_trans(nullptr, P.get(), bv.get()));
  std::vector<double> want(n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) want[i] += Md[j][i] * b[j];
  EXPECT_LT(max_diff(values(y.get()), want), 1e-12);
}

TEST_F(VantBlockPrec, SymmetricStorageIsReadInFull) {
  Smat U = load_smat("sherman1.mtx", true);
  Smat F = load_smat("sherman1.mtx", false);
  const std::vector<double> b = test_rhs(U->n);
  for (const char* name : {"SPAIONE", "SPAINDIAG", "BLOCKGS"}) {
    PreconPtr P(precon_new_by_name(name)), Q(precon_new_by_name(name));
    out_of([&] {
      ASSERT_EQ(precon_setup(P.get(), U.get()), 1) << name;
      ASSERT_EQ(precon_setup(Q.get(), F.get()), 1) << name;
    });
    const std::vector<double> x = apply(Q.get(), b);
    double scale = 0.0;
    for (double v : x) scale = std::max(scale, std::fabs(v));
    EXPECT_LT(max_diff(apply(P.get(), b), x), 1e-10 * scale) << name;
  }
}

TEST_F(VantBlockPrec, SainvAndBainvAreNotAvailable) {
  Smat A = make_smat(2, 2, 0, {{{0, 2.0}}, {{1, 3.0}}});
  Vec b(real_vec({1, 2}));
  Vec x(real_vec({5, 6}));
  for (const char* name : {"SAINV", "BAINV"}) {
    PreconPtr P(precon_new_by_name(name));
    ASSERT_NE(P, nullptr);
    EXPECT_STREQ(P->name, name);
    EXPECT_EQ(precon_setup(P.get(), A.get()), 0);
    const std::string out = out_of([&] { EXPECT_EQ(P->apply(x.get(), P.get(), b.get()), nullptr); });
    EXPECT_EQ(values(x.get()), (std::vector<double>{5, 6}));
    EXPECT_NE(log().find(std::string("ERROR: ") + name + " is not available!"), std::string::npos);
    if (std::string(name) == "BAINV") EXPECT_NE(out.find("n: 2, nbl: 0, mformat: 0, prtyp: 290, pformat: 0 \n"), std::string::npos);
  }
}

// ------------------------------------------------- as Krylov preconditioners

struct Case {
  const char* file;
  const char* precon;  // "BLOCKLU", "BLOCK-GS", "BLOCK-SGS", "SPAIONE", "SPAIONE-DENSE", "SPAINDIAG"
};

Precon* make_precon(const std::string& name, const smat* A) {
  const int n = static_cast<int>(A->n);
  const int halves[2] = {n / 2, n - n / 2};
  if (name == "BLOCKLU") return precon_blocklu_create_param(2, halves);
  if (name == "BLOCK-GS") return precon_block_gs_create_param(2, halves, 0, 1.0);
  if (name == "BLOCK-SGS") {
    Precon* P = precon_block_gs_create_param(4, nullptr, 2, 1.0);
    P->ipar[2] = 7;  // ILUT blocks
    return P;
  }
  if (name == "SPAINDIAG") return precon_spaindiag_create_param(2);
  return precon_spaione_create();
}

TEST_F(VantBlockPrec, KindsPreconditionGmresAndBicgstabOnRealMatrices) {
  vant_debug_set_level(0);
  const Case cases[] = {
      {"orsirr_1.mtx", "BLOCKLU"},   {"orsirr_1.mtx", "BLOCK-GS"},   {"orsirr_1.mtx", "BLOCK-SGS"},
      {"ani4.mtx", "BLOCKLU"},     {"ani4.mtx", "BLOCK-SGS"},    {"recirc_flow.mtx", "BLOCK-GS"},
      {"g20.mtx", "SPAIONE"},        {"g20.mtx", "SPAIONE-DENSE"},   {"g20.mtx", "SPAINDIAG"},
      {"cage5.mtx", "SPAIONE"},      {"recirc_flow.mtx", "SPAIONE-DENSE"},
      {"ani4.mtx", "SPAINDIAG"},
  };
  for (const Case& c : cases) {
    Smat A = load_smat(c.file, false);
    std::vector<double> xs(A->n);
    for (uint32_t i = 0; i < A->n; ++i) xs[i] = 1.0 + std::sin(0.37 * i);
    Vec xe = real_vec(xs);
    Vec b(smat_vecmul(nullptr, A.get(), xe.get()));
    for (const char* method : {"GMRES", "BICGSTAB"}) {
      PreconPtr P(make_precon(c.precon, A.get()));
      ASSERT_NE(P, nullptr);
      int ok = 0;
      out_of([&] {
        ok = std::string(c.precon) == "SPAIONE-DENSE" ? precon_spaione_setup_dense(P.get(), A.get())
                                                       : precon_setup(P.get(), A.get());
      });
      ASSERT_EQ(ok, 1) << c.file << " " << c.precon;
      Vec x(vec_new_zero(A->n, 0));
      Solver* s = solver_new(method);
      solver_set_precon(s, P.get());
      solver_set_epsilon(s, 1e-10);
      solver_set_maxiter(s, 2000);
      const int steps = solver_solve(s, A.get(), x.get(), b.get());
      const int status = s->status;
      solver_free(s);
      const double rel = relative_residual(A.get(), x.get(), b.get());
      EXPECT_EQ(status, VANT_SOLVER_CONVERGED) << c.file << " " << c.precon << " " << method << " steps " << steps;
      EXPECT_LT(rel, 1e-7) << c.file << " " << c.precon << " " << method << " steps " << steps;
      std::printf("%-22s %-14s %-8s %4d steps, true residual %.1e\n", c.file, c.precon, method, steps, rel);
    }
  }
}

}  // namespace
