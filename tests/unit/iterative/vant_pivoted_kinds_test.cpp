// The pivoted incomplete LDL^T kinds ILDLT_CP (column 2x2 pivoting with
// postponed pivots), ILDLT_WS (skipped pivots moved behind the others) and
// PARILDLT (partition tree): complete factorizations that must reproduce
// A^-1 on small indefinite matrices (zero diagonals force 2x2 pivots,
// exchanges, postponements and skips), the documented pivot choices and
// reports, the refused options (an error, never a process exit), and
// SQMR preconditioned by each kind on indefinite matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "iterative/precond/ildlt/vant_stpiv.hpp"
#include "vant_fixture.hpp"
#include "vant_matrices.hpp"

namespace {

using namespace vant_test;
namespace vv = velquor::vant;

struct PreconFree {
  void operator()(Precon* P) const { precon_free(P, -1); }
};
using PreconPtr = std::unique_ptr<Precon, PreconFree>;

class VantPivotedKinds : public VantTest {};

/// A symmetric indefinite saddle-point matrix [[H, B^T], [B, 0]] in upper
/// storage (every diagonal stored, the constraint block's as zeros), H
/// tridiagonal SPD of order nh, B nc x nh with two entries per row.
Smat saddle(int nh, int nc) {
  const int n = nh + nc;
  std::vector<Row> rows(static_cast<std::size_t>(n));
  for (int i = 0; i < nh; ++i) {
    rows[i].emplace_back(i, 4.0 + 0.1 * i);
    if (i + 1 < nh) rows[i].emplace_back(i + 1, -1.0);
  }
  for (int c = 0; c < nc; ++c) {
    const int a = (3 * c) % nh, b = (3 * c + 5) % nh;
    rows[static_cast<std::size_t>(std::min(a, b))].emplace_back(nh + c, 1.0 + 0.25 * c);
    if (a != b) rows[static_cast<std::size_t>(std::max(a, b))].emplace_back(nh + c, -0.5);
    rows[static_cast<std::size_t>(nh + c)].emplace_back(nh + c, 0.0);
  }
  for (auto& r : rows) std::sort(r.begin(), r.end());
  return make_smat(static_cast<uint32_t>(n), static_cast<uint32_t>(n), 1, rows);
}

/// The k x k grid Laplacian shifted by -sigma (indefinite for sigma inside
/// its spectrum), upper storage.
Smat shifted_laplacian(int k, double sigma) {
  const int n = k * k;
  std::vector<Row> rows(static_cast<std::size_t>(n));
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      const int r = i * k + j;
      rows[r].emplace_back(r, 4.0 - sigma);
      if (j + 1 < k) rows[r].emplace_back(r + 1, -1.0);
      if (i + 1 < k) rows[r].emplace_back(r + k, -1.0);
    }
  return make_smat(static_cast<uint32_t>(n), static_cast<uint32_t>(n), 1, rows);
}

Vec rhs_for(smat* A) {
  std::vector<double> xs(A->n);
  for (uint32_t i = 0; i < A->n; ++i) xs[i] = 1.0 + std::sin(0.37 * i);
  Vec xe = real_vec(xs);
  return Vec(smat_vecmul(nullptr, A, xe.get()));
}

// ------------------------------------------------------------- ILDLT_CP

TEST_F(VantPivotedKinds, ColumnTestOnTheExchangeMatrixTakesOneTwoByTwoBlock) {
  vant_debug_set_level(2);
  Smat A = make_smat(2, 2, 1, {{{0, 0.0}, {1, 1.0}}, {{1, 0.0}}});
  PreconPtr P(precon_ildlt_colpiv_create_param(0, 2, 2, 1, 0, nullptr, 0.001, 1e-8, 0.1, 10.0, nullptr));
  EXPECT_EQ(precon_ildlt_colpiv_setup(P.get(), A.get()), 1);  // success: nnz(L) = 0, reported as 1
  auto* info = static_cast<ildlt_piv_info*>(P->M);
  ASSERT_NE(info->L, nullptr);
  EXPECT_EQ(info->L->ia[2], 0);
  EXPECT_EQ(values(info->D), (std::vector<double>{0, 0}));
  EXPECT_EQ(info->D_offdiag->v[0], 1.0);
  EXPECT_TRUE(bitvec_is_set(info->pivots_2x2, 0) && bitvec_is_set(info->pivots_2x2, 1));
  EXPECT_NE(log().find("Number of 2x2 pivots:               1"), std::string::npos);
  EXPECT_NE(log().find("Perms for 2x2 pivoting:             0"), std::string::npos);
  EXPECT_NE(log().find("Factor is DIAGONAL!"), std::string::npos);
  // The block is its own inverse.
  Vec b(real_vec({3, 5}));
  Vec x(precon_solve(nullptr, P.get(), b.get()));
  EXPECT_EQ(values(x.get()), (std::vector<double>{5, 3}));
}

TEST_F(VantPivotedKinds, TridiagonalTestSquaresTheOffDiagonalEntry) {
  // 0.1 * 0.5^2 < 1: two 1x1 pivots.
  Smat A = make_smat(2, 2, 1, {{{0, 1.0}, {1, 0.5}}, {{1, 1.0}}});
  PreconPtr P(precon_ildlt_colpiv_create_param(0, 2, 1, 1, 0, nullptr, 0.0, 1e-8, 0.1, 10.0, nullptr));
  EXPECT_EQ(precon_ildlt_colpiv_setup(P.get(), A.get()), 1);
  auto* info = static_cast<ildlt_piv_info*>(P->M);
  EXPECT_FALSE(bitvec_is_set(info->pivots_2x2, 0));
  EXPECT_DOUBLE_EQ(info->D->v[1], 0.75);
}

TEST_F(VantPivotedKinds, SmallPivotIsPostponedToTheEnd) {
  vant_debug_set_level(1);
  Smat A = make_smat(3, 3, 1, {{{0, 0.0}, {1, 1.0}}, {{1, 2.0}, {2, 1.0}}, {{2, 3.0}}});
  // The tri-diagonal test with alpha = 0 never asks for a 2x2 pivot.
  PreconPtr P(precon_ildlt_colpiv_create_param(0, 2, 1, 1, 0, nullptr, 0.0, 1e-8, 0.0, 10.0, nullptr));
  precon_ildlt_colpiv_setup(P.get(), A.get());
  const auto* info = static_cast<ildlt_piv_info*>(P->M);
  EXPECT_EQ(info->perm->p[0], 2);  // row 0 ends in the last position
  EXPECT_NE(log().find("Delayed scalar pivots:              1    (first: 0)"), std::string::npos);
  Vec b = rhs_for(A.get());
  Vec x(precon_solve(nullptr, P.get(), b.get()));
  EXPECT_LT(frobenius_scaled_residual(A.get(), x.get(), b.get()), 1e-14);
}

// Complete factorizations (drop tolerance 0, no fill limit) of indefinite
// matrices must apply A^-1 exactly, whatever pivots were chosen.
TEST_F(VantPivotedKinds, CompleteFactorizationsInvertIndefiniteMatrices) {
  vant_debug_set_level(1);
  struct Case {
    const char* kind;
    int small_pivot, pivot_2x2;
    double alpha;
  };
  const Case cases[] = {
      {"CP", 2, 1, 0.1},  {"CP", 2, 2, 0.1}, {"CP", 2, 2, 1.0}, {"CP", 1, 2, 0.5},  {"CP", 0, 1, 0.1},
      {"WS", 2, 1, 0.1},  {"WS", 2, 1, 0.0}, {"WS", 2, 3, 0.1}, {"WS", 1, 1, 0.5},
  };
  const Smat mats[] = {saddle(12, 5), saddle(30, 14), shifted_laplacian(6, 2.3)};
  for (const Smat& A : mats) {
    for (const Case& c : cases) {
      const bool cp = std::string(c.kind) == "CP";
      PreconPtr P(cp ? precon_ildlt_colpiv_create_param(0, c.small_pivot, c.pivot_2x2, 1, 0, nullptr, 0.0, 1e-8,
                                                        c.alpha, -1.0, nullptr)
                     : precon_ildlt_wspiv_create_param(0, c.small_pivot, c.pivot_2x2, 1, 0, nullptr, 0.0, 1e-8,
                                                       c.alpha, -1.0, nullptr));
      const int nnz = precon_setup(P.get(), A.get());
      const auto* info = static_cast<ildlt_piv_info*>(P->M);
      ASSERT_NE(info->L, nullptr) << c.kind << " " << c.pivot_2x2;
      EXPECT_EQ(nnz, std::max(info->L->ia[A->n], 1));
      EXPECT_EQ(perm_is_consistent(info->perm), 1);
      Vec b = rhs_for(A.get());
      Vec x(precon_solve(nullptr, P.get(), b.get()));
      EXPECT_LT(frobenius_scaled_residual(A.get(), x.get(), b.get()), 1e-12)
          << c.kind << " n " << A->n << " small " << c.small_pivot << " 2x2 " << c.pivot_2x2 << " alpha " << c.alpha;
    }
  }
}

TEST_F(VantPivotedKinds, SchurModeLeavesThePostponedRowsAsTheirSchurComplement) {
  // Without 2x2 pivots (alpha 0) the zero-diagonal constraint rows of a
  // saddle-point matrix, ordered first, are postponed; in Schur mode they
  // stay unfactored: their block is -B H^-1 B^T, negative definite
  // (complete factor).
  vant_debug_set_level(1);
  const int nh = 12, nc = 5;
  Smat A = saddle(nh, nc);
  std::vector<int32_t> start(nh + nc);
  for (int i = 0; i < nh; ++i) start[i] = nc + i;
  for (int c = 0; c < nc; ++c) start[nh + c] = c;
  for (int ws = 0; ws < 2; ++ws) {
    clear_log();
    Perm p = make_perm(start);
    ildlt_piv_info* info = static_cast<ildlt_piv_info*>(calloc(1, sizeof(ildlt_piv_info)));
    info->perm = p.get();
    if (ws)
      precon_ildlt_wspiv_factorize(info, 0, 1, 2, 1, 0, 0.0, -1.0, 1e-8, 0.0, -1.0, nullptr, 1, A.get());
    else
      precon_ildlt_colpiv_factorize(info, 0, 1, 2, 1, 0, 0.0, -1.0, 1e-8, 0.0, -1.0, nullptr, 1, A.get());
    ASSERT_NE(info->L, nullptr);
    EXPECT_EQ(info->schur_size, static_cast<uint32_t>(nc));
    EXPECT_NE(log().find("Size of SCHUR complement:           5"), std::string::npos);
    for (int i = nh; i < nh + nc; ++i) EXPECT_GE(info->perm->p[i], nh) << i;
    smat *V = nullptr, *S = nullptr;
    ASSERT_NE(precon_ildlt_colpiv_fc_split(info, nh, &V, &S), nullptr);
    ASSERT_EQ(S->m, static_cast<uint32_t>(nc));
    // Cholesky of -S succeeds: S is negative definite.
    Dense d = dense(S);
    bool definite = true;
    for (int j = 0; j < nc && definite; ++j) {
      double s = -d[j][j];
      for (int t = 0; t < j; ++t) s -= d[j][t] * d[j][t];
      if (!(s > 0)) definite = false;
      s = std::sqrt(s);
      d[j][j] = s;
      for (int i = j + 1; i < nc; ++i) {
        double v = -d[i][j];
        for (int t = 0; t < j; ++t) v -= d[i][t] * d[j][t];
        d[i][j] = v / s;
      }
    }
    EXPECT_TRUE(definite) << ws;
    smat_free(V);
    smat_free(S);
    precon_ildlt_colpiv_fact_free(info);
  }
}

TEST_F(VantPivotedKinds, ColumnPivotingExchangesRowsForTheLargestEntry) {
  vant_debug_set_level(1);
  // Row 0 couples weakly to row 1 and strongly to row 2: the partner of the
  // zero pivot is row 2, exchanged into position 1.
  Smat A = make_smat(3, 3, 1, {{{0, 0.0}, {1, 0.01}, {2, 5.0}}, {{1, 1.0}}, {{2, 1.0}}});
  PreconPtr P(precon_ildlt_colpiv_create_param(0, 2, 2, 1, 0, nullptr, 0.0, 1e-8, 0.1, -1.0, nullptr));
  precon_setup(P.get(), A.get());
  const auto* info = static_cast<ildlt_piv_info*>(P->M);
  EXPECT_EQ(entries(info->perm), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_TRUE(bitvec_is_set(info->pivots_2x2, 0));
  EXPECT_NE(log().find("Perms for 2x2 pivoting:             1    (100.00%)"), std::string::npos);
  Vec b = rhs_for(A.get());
  Vec x(precon_solve(nullptr, P.get(), b.get()));
  EXPECT_LT(frobenius_scaled_residual(A.get(), x.get(), b.get()), 1e-14);
}

TEST_F(VantPivotedKinds, RefusedOptionsReturnZeroWithTheirMessage) {
  Smat A = saddle(6, 2);
  struct Case {
    bool cp;
    int drop, fill, pivot_2x2;
    const char* message;
  };
  const Case cases[] = {
      {true, 0, 1, 0, "Pivoting option not supported!"},   {true, 0, 1, 3, "Pivoting option not supported!"},
      {true, 0, 1, 7, "Unknown pivoting option: 7!"},      {true, 2, 1, 1, "Dropping style `2' not supported."},
      {true, 5, 1, 1, "Unknown dropping style."},          {true, 0, 2, 1, "Max fill strategy 2 unknown."},
      {false, 0, 1, 2, "Pivoting option not supported!"},  {false, 0, 1, 0, "Pivoting option not supported!"},
      {false, 2, 1, 1, "Dropping style `2' not supported."},
  };
  for (const Case& c : cases) {
    clear_log();
    PreconPtr P(c.cp ? precon_ildlt_colpiv_create_param(c.drop, 2, c.pivot_2x2, c.fill, 0, nullptr, 0.001, 1e-8, 0.1,
                                                        10.0, nullptr)
                     : precon_ildlt_wspiv_create_param(c.drop, 2, c.pivot_2x2, c.fill, 0, nullptr, 0.001, 1e-8, 0.1,
                                                       10.0, nullptr));
    EXPECT_EQ(precon_setup(P.get(), A.get()), 0) << c.message;
    EXPECT_NE(log().find(c.message), std::string::npos) << c.message;
    EXPECT_EQ(static_cast<ildlt_piv_info*>(P->M)->L, nullptr);
    Vec b(real_vec(std::vector<double>(A->n, 1.0)));
    EXPECT_EQ(precon_solve(nullptr, P.get(), b.get()), nullptr);  // no factor to apply
  }
  // A complex matrix is refused before anything is built.
  Smat C = make_cpx_smat(1, 1, 3, {{{0, {1.0, 1.0}}}});
  PreconPtr P(precon_new_by_name("ILDLT_CP"));
  EXPECT_EQ(precon_setup(P.get(), C.get()), 0);
}

// ------------------------------------------------------------- ILDLT_WS

TEST_F(VantPivotedKinds, SkippedPivotsOnADiagonalAndAZeroDiagonal) {
  vant_debug_set_level(2);
  Smat Dg = make_smat(3, 3, 1, {{{0, 2.0}}, {{1, -3.0}}, {{2, 4.0}}});
  PreconPtr P(precon_new_by_name("ILDLT_WS"));
  EXPECT_EQ(precon_setup(P.get(), Dg.get()), 1);  // an empty L, reported as 1 entry
  EXPECT_NE(log().find("Factor is DIAGONAL!"), std::string::npos);
  EXPECT_NE(log().find("Est. norm ||L^(-1)||:        0.00e+00"), std::string::npos);
  Vec b(real_vec({2, 3, 4}));
  Vec x(precon_solve(nullptr, P.get(), b.get()));
  EXPECT_EQ(values(x.get()), (std::vector<double>{1, -1, 1}));

  // Small-pivot option 2, zero diagonal at position 0: skipped, counted as
  // skipped and bad, its row behind all others.
  clear_log();
  Smat A = make_smat(4, 4, 1, {{{0, 0.0}, {1, 1.0}, {3, 2.0}}, {{1, 3.0}, {2, 1.0}}, {{2, 5.0}}, {{3, 6.0}}});
  PreconPtr W(precon_ildlt_wspiv_create_param(0, 2, 1, 1, 0, nullptr, 0.0, 1e-8, 0.0, -1.0, nullptr));
  precon_setup(W.get(), A.get());
  const auto* info = static_cast<ildlt_piv_info*>(W->M);
  EXPECT_EQ(info->perm->p[0], 3);
  EXPECT_NE(log().find("Skipped scalar pivots:              1    (first: 0)"), std::string::npos);
  EXPECT_NE(log().find("Bad delayed scalar pivots:          1    (smallest: 0.00e+00)"), std::string::npos);
  Vec c = rhs_for(A.get());
  Vec y(precon_solve(nullptr, W.get(), c.get()));
  EXPECT_LT(frobenius_scaled_residual(A.get(), y.get(), c.get()), 1e-14);
}

TEST_F(VantPivotedKinds, ClassDefaultsTakeTwoByTwoPivotsWhereTheTestAsks) {
  // With the class defaults (tri-diagonal test, alpha 0.1) the zero
  // diagonal of the leading rows asks for 2x2 pivots at once.
  vant_debug_set_level(1);
  Smat A = make_smat(4, 4, 1, {{{0, 0.0}, {1, 2.0}}, {{1, 0.0}, {2, 1.0}}, {{2, 3.0}, {3, 1.0}}, {{3, 2.0}}});
  for (const char* name : {"ILDLT_WS", "ILDLT_CP"}) {
    clear_log();
    PreconPtr P(precon_new_by_name(name));
    P->dpar[0] = 0.0;
    precon_setup(P.get(), A.get());
    const auto* info = static_cast<ildlt_piv_info*>(P->M);
    ASSERT_NE(info->L, nullptr) << name;
    EXPECT_TRUE(bitvec_is_set(info->pivots_2x2, 0)) << name;
    EXPECT_NE(log().find("Number of 2x2 pivots:               1"), std::string::npos) << name;
    Vec b = rhs_for(A.get());
    Vec x(precon_solve(nullptr, P.get(), b.get()));
    EXPECT_LT(frobenius_scaled_residual(A.get(), x.get(), b.get()), 1e-14) << name;
  }
}

// ------------------------------------------------------------- PARILDLT

/// A nested-dissection partition of the k x k grid (k odd) into 2 or 4
/// leaves: the middle column separates the left and right halves, the
/// middle row of each half separates its top and bottom.  Returns the
/// ordering (p[row] = position) and the part list.
struct GridParts {
  Perm p, ddist;
};

GridParts grid_partition(int k, int nparts) {
  const int h = k / 2;
  std::vector<int32_t> pos(static_cast<std::size_t>(k * k), -1);
  int next = 0;
  const auto place = [&](int i0, int i1, int j0, int j1) {
    for (int i = i0; i < i1; ++i)
      for (int j = j0; j < j1; ++j) pos[static_cast<std::size_t>(i * k + j)] = next++;
  };
  std::vector<int32_t> dd;
  if (nparts == 2) {
    place(0, k, 0, h);
    const int a = next;
    place(0, k, h + 1, k);
    const int b = next;
    place(0, k, h, h + 1);
    dd = {0, a, b, next - 1, 0, 0, 0, 0};
  } else {
    // Left half: top, bottom, middle row; right half likewise; then the
    // middle column.
    int q[2][4];
    for (int side = 0; side < 2; ++side) {
      const int j0 = side == 0 ? 0 : h + 1, j1 = side == 0 ? h : k;
      q[side][0] = next;
      place(0, h, j0, j1);
      q[side][1] = next;
      place(h + 1, k, j0, j1);
      q[side][2] = next;
      place(h, h + 1, j0, j1);
      q[side][3] = next - 1;
    }
    const int sep = next;
    place(0, k, h, h + 1);
    dd = {q[0][0], q[1][0], sep, next - 1, q[0][0], q[0][1], q[0][2], q[0][3],
          q[1][0], q[1][1], q[1][2], q[1][3], 0,       0,       0,       0};
  }
  return {make_perm(pos), make_perm(dd)};
}

TEST_F(VantPivotedKinds, ParildltFactorsLeavesThenSeparatorsAndPrintsThem) {
  vant_debug_set_level(1);
  Smat A = shifted_laplacian(7, 0.0);  // SPD: every pivot as it stands
  GridParts g = grid_partition(7, 2);
  PreconPtr P(precon_parildlt_create_param(g.ddist.get(), 0, 0, 2, 0, 0, 0.0, 1e-8, 0.0, -1.0, 1, g.p.get()));
  int ok = 0;
  const std::string out = out_of([&] { ok = precon_setup(P.get(), A.get()); });
  EXPECT_EQ(ok, 1);
  const std::size_t f1 = out.find("fact part  1 (    0 -    20)\n"), f2 = out.find("fact part  2 (   21 -    41)\n");
  const std::size_t u = out.find("unit prts  1,  2 \n"), s = out.find("fact sepr  0 (   42 -    48) (14.29%)\n\n");
  ASSERT_NE(f1, std::string::npos) << out;
  ASSERT_NE(f2, std::string::npos) << out;
  ASSERT_NE(u, std::string::npos) << out;
  ASSERT_NE(s, std::string::npos) << out;
  EXPECT_LT(f1, f2);
  EXPECT_LT(f2, u);
  EXPECT_LT(u, s);
  EXPECT_NE(log().find("[PARILDLT finished.  nnz(L): xxx,  mat: "), std::string::npos);
  EXPECT_EQ(precon_parildlt_get_mem(P.get()), -1.0);
  // Drop tolerance 0 on a true partition: the complete factor.
  Vec b = rhs_for(A.get());
  Vec x(precon_solve(nullptr, P.get(), b.get()));
  EXPECT_LT(frobenius_scaled_residual(A.get(), x.get(), b.get()), 1e-14);
}

TEST_F(VantPivotedKinds, ParildltCompleteFactorOfFourPartsAndOfOnePart) {
  vant_debug_set_level(0);
  Smat A = shifted_laplacian(9, 1.7);  // indefinite
  GridParts g = grid_partition(9, 4);
  PreconPtr P(precon_parildlt_create_param(g.ddist.get(), 0, 0, 1, 0, 0, 0.0, 1e-8, 0.0, -1.0, 1, g.p.get()));
  std::string out;
  int ok = 0;
  out = out_of([&] { ok = precon_setup(P.get(), A.get()); });
  ASSERT_EQ(ok, 1);
  // Leaves 3 to 6, then the separators 1 and 2, then the root.
  EXPECT_LT(out.find("fact part  6"), out.find("unit prts  3,  4"));
  EXPECT_LT(out.find("unit prts  5,  6"), out.find("unit prts  1,  2"));
  Vec b = rhs_for(A.get());
  Vec x(precon_solve(nullptr, P.get(), b.get()));
  EXPECT_LT(frobenius_scaled_residual(A.get(), x.get(), b.get()), 1e-13);
  // The factor's pieces: L (unit lower by rows after its zero marker) and D.
  Smat L(precon_parildlt_get_L(P.get()));
  Smat D(precon_parildlt_get_D(P.get()));
  EXPECT_EQ(L->m, A->m);
  EXPECT_EQ(D->ia[D->m], static_cast<int32_t>(A->m));

  // One part: every row in it.
  Perm one(make_perm({0, 0, 0, 0}));
  Perm id(perm_new(A->m));
  perm_ident(id.get());
  PreconPtr Q(precon_parildlt_create_param(one.get(), 0, 0, 1, 0, 0, 0.0, 1e-8, 0.0, -1.0, 1, id.get()));
  out_of([&] { ok = precon_setup(Q.get(), A.get()); });
  ASSERT_EQ(ok, 1);
  Vec y(precon_solve(nullptr, Q.get(), b.get()));
  EXPECT_LT(frobenius_scaled_residual(A.get(), y.get(), b.get()), 1e-13);
}

TEST_F(VantPivotedKinds, ParildltRefusesWithoutOrderingOrWithABadPartList) {
  Smat A = shifted_laplacian(5, 0.0);
  GridParts g = grid_partition(5, 2);
  // No ordering: an error instead of ending the process.
  PreconPtr P(precon_parildlt_create_param(g.ddist.get(), 0, 0, 1, 0, 0, 0.001, 1e-8, 0.0, 10.0, 1, nullptr));
  int ok = -1;
  out_of([&] { ok = precon_setup(P.get(), A.get()); });
  EXPECT_EQ(ok, 0);
  EXPECT_NE(log().find("Need a `metis_partinf2' reordering and partitioning!"), std::string::npos);
  // Created by name: no part list.
  PreconPtr Q(precon_new_by_name("PARILDLT"));
  std::string err = err_of([&] { ok = precon_setup(Q.get(), A.get()); });
  EXPECT_EQ(ok, 0);
  EXPECT_NE(err.find("ddist"), std::string::npos);
  // Ranges that do not cover the rows, three parts, a bad drop style.
  Perm gap(make_perm({0, 10, 20, 23, 0, 0, 0, 0}));
  Perm three(make_perm({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  struct Case {
    perm* dd;
    int drop;
    const char* message;
  };
  const Case cases[] = {{gap.get(), 0, "does not describe a partition tree"},
                        {three.get(), 0, "must be a power of two"},
                        {g.ddist.get(), 2, "Dropping style `2' not supported."}};
  for (const Case& c : cases) {
    clear_log();
    PreconPtr R(precon_parildlt_create_param(c.dd, 0, c.drop, 1, 0, 0, 0.001, 1e-8, 0.0, 10.0, 1, g.p.get()));
    out_of([&] { ok = precon_setup(R.get(), A.get()); });
    EXPECT_EQ(ok, 0) << c.message;
    EXPECT_NE(log().find(c.message), std::string::npos) << c.message;
    Vec b(real_vec(std::vector<double>(A->n, 1.0)));
    EXPECT_EQ(precon_solve(nullptr, R.get(), b.get()), nullptr);
  }
}

// ------------------------------------------- as preconditioners of SQMR

TEST_F(VantPivotedKinds, SqmrConvergesWithEachKindOnIndefiniteMatrices) {
  vant_debug_set_level(0);
  struct Case {
    const char* file;  // nullptr: the shifted 2D Laplacian
    const char* kind;
    double drop_tol;
    int pivot_2x2;  // -1: the class default
    double alpha;   // -1: the class default
  };
  const Case cases[] = {
      // KKT system, 122 zero diagonal entries: column 2x2 pivots, tri-diagonal
      // 2x2 pivots, and (alpha 0) every zero pivot skipped to the end.
      {"tumorAntiAngiogenesis_2.mtx", "ILDLT_CP", 1e-3, 2, -1},
      {"tumorAntiAngiogenesis_2.mtx", "ILDLT_CP", 1e-4, -1, -1},
      {"tumorAntiAngiogenesis_2.mtx", "ILDLT_WS", 1e-4, -1, -1},
      {"tumorAntiAngiogenesis_2.mtx", "ILDLT_WS", 1e-4, -1, 0.0},
      {"Si2.mtx", "ILDLT_CP", 1e-2, -1, -1},
      {"Si2.mtx", "ILDLT_WS", 1e-2, 3, -1},
      {nullptr, "ILDLT_CP", 1e-3, 2, -1},
      {nullptr, "ILDLT_WS", 1e-2, -1, -1},
      {nullptr, "PARILDLT", 1e-2, -1, -1},
  };
  const int k = 41;
  GridParts g = grid_partition(k, 4);
  for (const Case& c : cases) {
    const std::string name = std::string(c.file != nullptr ? c.file : "laplacian") + " " + c.kind + " " +
                             std::to_string(c.drop_tol) + " " + std::to_string(c.pivot_2x2);
    Smat A = c.file != nullptr ? load_smat(c.file, true, true) : shifted_laplacian(k, 0.35);
    const bool par = std::string(c.kind) == "PARILDLT";
    PreconPtr P(par ? precon_parildlt_create_param(g.ddist.get(), 0, 0, 1, 0, 0, c.drop_tol, 1e-8, 0.0, 5.0, 1,
                                                   g.p.get())
                    : precon_new_by_name(c.kind));
    P->dpar[0] = c.drop_tol;
    if (c.pivot_2x2 >= 0) P->ipar[3] = c.pivot_2x2;
    if (c.alpha >= 0) P->dpar[3] = c.alpha;
    int ok = 0;
    out_of([&] { ok = precon_setup(P.get(), A.get()); });
    ASSERT_NE(ok, 0) << name;
    Vec b = rhs_for(A.get());
    Vec x(vec_new_zero(A->n, 0));
    Solver info{};
    const double eps = 1e-10;
    const int steps = solve_sqmr(A.get(), x.get(), b.get(), P.get(), 1000, &info, eps);
    const double rel = relative_residual(A.get(), x.get(), b.get());
    EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED) << name;
    EXPECT_LT(rel, 1000 * eps) << name << " steps " << steps;  // SQMR stops on its own estimate
    EXPECT_LT(steps, 200) << name;
    std::printf("SQMR + %s: %d steps, relative residual %.2e\n", name.c_str(), steps, rel);
  }
}

}  // namespace
