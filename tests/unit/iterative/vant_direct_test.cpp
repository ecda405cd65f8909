// The iterative library's direct-solver handle: analysis, factorization and
// solves through the public entry in-process, the option text, the
// diagonal perturbation, the facade's name selection, and the failures that
// come back as values instead of ending the process.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <string>
#include <vector>

#include "iterative/mode/vant_direct.hpp"
#include "vant_fixture.hpp"
#include "vant_matrices.hpp"

namespace {

using namespace vant_test;

struct DirectFree {
  void operator()(direct_factorization* h) const { direct_free(h); }
};
using Direct = std::unique_ptr<direct_factorization, DirectFree>;

class VantDirect : public VantTest {};

/// A symmetric indefinite 4x4 (upper storage) with 2 positive and 2
/// negative eigenvalues, and a general 3x3.
Smat indefinite() {
  return make_smat(4, 4, 1,
                   {{{0, 1.0}, {1, 2.0}}, {{1, -1.0}, {3, 0.5}}, {{2, 3.0}, {3, 1.0}}, {{3, -2.0}}});
}
Smat general() { return make_smat(3, 3, 0, {{{0, 4.0}, {2, 1.0}}, {{0, -1.0}, {1, 3.0}}, {{1, 2.0}, {2, 5.0}}}); }

TEST_F(VantDirect, FactorizesAndSolvesThroughThePublicEntry) {
  for (int kind = 0; kind < 2; ++kind) {
    Smat A = kind == 0 ? indefinite() : general();
    const std::vector<int32_t> ia(A->ia, A->ia + A->m + 1), ja(A->ja, A->ja + A->ia[A->m]);
    Direct h(direct_factorize(A.get()));
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->tag, "VELQ_LU");
    EXPECT_STREQ(h->name, "VELQUOR");
    EXPECT_EQ(h->state->matrix_type, kind == 0 ? -2 : 11);
    // The matrix is back to 0-based after every call.
    EXPECT_EQ(std::vector<int32_t>(A->ia, A->ia + A->m + 1), ia);
    EXPECT_EQ(std::vector<int32_t>(A->ja, A->ja + A->ia[A->m]), ja);
    if (kind == 0) {
      EXPECT_EQ(A->pos_eig, 2);
      EXPECT_EQ(A->neg_eig, 2);
    }
    Vec b(vec_new(A->m)), x(vec_new_zero(A->m, 0));
    for (uint32_t i = 0; i < A->m; ++i) b->v[i] = 1.0 + i;
    EXPECT_EQ(direct_solve(h.get(), x.get(), b.get()), 0);
    EXPECT_LT(relative_residual(A.get(), x.get(), b.get()), 1e-14);
    // Two right-hand sides at once, and the solve refined by CGS.
    std::vector<double> bb(2 * A->m), xx(2 * A->m);
    for (uint32_t i = 0; i < 2 * A->m; ++i) bb[i] = 1.0 + i;
    EXPECT_EQ(direct_solve_multiple_rhs(h.get(), 2, xx.data(), bb.data()), 0);
    Vec x2(vec_new_from(A->m, xx.data() + A->m)), b2(vec_new_from(A->m, bb.data() + A->m));
    EXPECT_LT(relative_residual(A.get(), x2.get(), b2.get()), 1e-14);
    free(x2.release());
    free(b2.release());
    vec_clear(x.get());
    EXPECT_EQ(vant_velquor_solve_iterative(h.get(), x.get(), b.get()), 0);
    EXPECT_LT(relative_residual(A.get(), x.get(), b.get()), 1e-10);
  }
  EXPECT_NE(log().find("Factorization with VELQUOR ..."), std::string::npos);
  EXPECT_NE(log().find("    - Using Velquor  LDL^T  factorization."), std::string::npos);
  EXPECT_NE(log().find("    - Using Velquor  LU  factorization."), std::string::npos);
}

TEST_F(VantDirect, ComplexMatricesFactorizeAndSolveThroughThePublicEntry) {
  // Complex symmetric (upper rows, not Hermitian: A^T = A) and complex
  // general; both need pivoting of their own (zero or tiny diagonals).
  using C = std::complex<double>;
  for (int kind = 0; kind < 2; ++kind) {
    Smat A = kind == 0 ? make_cpx_smat(3, 3, 3,
                                       {{{0, C(0.0, 0.0)}, {1, C(2.0, 1.0)}, {2, C(0.5, -1.0)}},
                                        {{1, C(1.0, 3.0)}, {2, C(-1.0, 0.0)}},
                                        {{2, C(4.0, -2.0)}}})
                       : make_cpx_smat(3, 3, 2,
                                       {{{0, C(1e-12, 0.0)}, {1, C(3.0, -1.0)}},
                                        {{0, C(2.0, 2.0)}, {1, C(1.0, 0.0)}, {2, C(0.0, 1.0)}},
                                        {{1, C(-1.0, 1.0)}, {2, C(5.0, 0.0)}}});
    Direct h(direct_factorize(A.get()));
    ASSERT_NE(h, nullptr) << kind;
    EXPECT_EQ(h->state->matrix_type, kind == 0 ? 6 : 13);
    Vec b = cpx_vec({C(1.0, 0.0), C(0.0, 2.0), C(-1.0, 1.0)});
    Vec x(vec_new_cpx(3));
    vec_clear(x.get());
    EXPECT_EQ(direct_solve(h.get(), x.get(), b.get()), 0);
    EXPECT_LT(relative_residual(A.get(), x.get(), b.get()), 1e-14) << kind;
  }
}

TEST_F(VantDirect, OptionTextSetsIparamEntries) {
  struct Case {
    const char* text;
    int entry;     // 0-based entry checked
    int expected;  // its value after the analysis
    const char* message;
  };
  // iparam(4) = -61 selects CGS refinement; iparam(8) = 2 refinement steps.
  const Case cases[] = {
      {"3:-61,7:2", 3, -61, "Setting  iparam[ 3] = -61"},
      {"3:-61,7:2", 7, 2, "Setting  iparam[ 7] = 2"},
      {"7-2", 7, 0, "Invalid IPARM string.  Expected `:', found `-'."},
      {"7:x", 7, 0, "Invalid IPARM string.  Expected value, found `x'."},
      {"7:2;3:1", 7, 0, "Invalid IPARM string.  Expected `,', found `;'."},
      {"70:5", 7, 0, "Invalid IPARM string.  Entry 70:5 ignored."},
  };
  for (const Case& c : cases) {
    clear_log();
    Smat A = indefinite();
    Direct h(vant_velquor_analyse_iparam(A.get(), c.text, 0));
    ASSERT_NE(h, nullptr) << c.text;
    EXPECT_EQ(h->state->iparam[c.entry], c.expected) << c.text;
    EXPECT_NE(log().find(c.message), std::string::npos) << c.text << "\n" << log();
  }
}

TEST_F(VantDirect, NamesAndFailuresComeBackAsValues) {
  Smat A = general();
  Direct lower(direct_factorize_using(A.get(), "velquor"));
  EXPECT_NE(lower, nullptr);
  EXPECT_EQ(direct_factorize_using(A.get(), "LU"), nullptr);
  EXPECT_NE(log().find("ERROR: Direct solver LU not available!"), std::string::npos);
  Vec b(real_vec({1, 2, 3})), x(vec_new_zero(3, 0));
  EXPECT_EQ(direct_fact_solve_using(A.get(), x.get(), b.get(), "LU"), -1);
  EXPECT_EQ(direct_fact_solve_using(A.get(), x.get(), b.get(), "Velquor"), 0);
  EXPECT_LT(relative_residual(A.get(), x.get(), b.get()), 1e-14);
  EXPECT_EQ(direct_solve(nullptr, x.get(), b.get()), -1);
  direct_free(nullptr);

  // A public-entry error gives no handle and leaves the matrix 0-based: a
  // structurally singular matrix (an empty row) is refused by the entry.
  Smat S = make_smat(3, 3, 1, {{{0, 1.0}, {1, 1.0}}, {{1, 0.0}}, {}});
  const std::vector<int32_t> ia(S->ia, S->ia + 4);
  EXPECT_EQ(direct_factorize(S.get()), nullptr);
  EXPECT_EQ(std::vector<int32_t>(S->ia, S->ia + 4), ia);
  EXPECT_NE(log().find("ERROR: VELQUOR error in analysis: "), std::string::npos);
}

TEST_F(VantDirect, ZeroDiagonalOfADiagonalMatrixIsPerturbed) {
  Smat A = make_smat(3, 3, 1, {{{0, 2.0}}, {{1, 4.0}}, {{2, 0.0}}});
  Direct h(vant_velquor_analyse(A.get()));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->state->iparam[9], 8);
  EXPECT_EQ(vant_velquor_factorize(h.get(), A.get()), 0);
  EXPECT_NE(log().find("Coarse Grid Diagonal Matrix is singularin row 2 apply perturbation with 1.000000e-08"),
            std::string::npos);
  // The replacement lives in the handle's copy: the matrix keeps its zero,
  // and the solve divides by 1e-8.
  EXPECT_EQ(A->a[2], 0.0);
  Vec b(real_vec({2.0, 4.0, 1.0}));
  Vec x(vec_new_zero(3, 0));
  EXPECT_EQ(vant_velquor_solve(h.get(), x.get(), b.get()), 0);
  EXPECT_DOUBLE_EQ(x->v[0], 1.0);
  EXPECT_DOUBLE_EQ(x->v[1], 1.0);
  EXPECT_DOUBLE_EQ(x->v[2], 1e8);
  EXPECT_EQ(A->a[2], 0.0);
}

TEST_F(VantDirect, ThreadCountFromTheEnvironmentOrTheDefault) {
  const char* old = std::getenv("OMP_NUM_THREADS");
  const std::string saved = old != nullptr ? old : "";
  struct Case {
    const char* value;  // nullptr: unset
    int expected;
  };
  const Case cases[] = {{"3", 3}, {nullptr, 0}, {"lots", 0}};
  for (const Case& c : cases) {
    if (c.value != nullptr)
      setenv("OMP_NUM_THREADS", c.value, 1);
    else
      unsetenv("OMP_NUM_THREADS");
    Smat A = indefinite();
    Direct h(direct_factorize(A.get()));  // never ends the process
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->state->iparam[2], c.expected);
  }
  if (old != nullptr)
    setenv("OMP_NUM_THREADS", saved.c_str(), 1);
  else
    unsetenv("OMP_NUM_THREADS");
}

TEST_F(VantDirect, SetupWithAnOrderingAnalysesLater) {
  Smat A = indefinite();
  Perm p(make_perm({3, 2, 1, 0}));
  Direct h(vant_velquor_setup(A.get(), p.get()));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->state->iparam[4], 1);
  EXPECT_EQ(entries(h->perm), (std::vector<int32_t>{4, 3, 2, 1}));  // inverse, 1-based
  EXPECT_EQ(h->solve_multiple_rhs, nullptr);
  EXPECT_EQ(vant_velquor_analyse_fct(h.get(), A.get()), 1);
  EXPECT_EQ(vant_velquor_factorize(h.get(), A.get()), 0);
  Vec x(real_vec({1, 1, 1, 1}));
  Smat B = indefinite();
  Vec b(vec_copy(nullptr, x.get()));
  EXPECT_EQ(vant_velquor_fact_solve(B.get(), x.get()), 0);
  EXPECT_LT(relative_residual(B.get(), x.get(), b.get()), 1e-14);
}

TEST_F(VantDirect, CoarseMatrixSymmetricUpToRoundingIsFactorizedAsSymmetric) {
  // A general 4x4 SPD matrix, with variations: the symmetric ones (up to a
  // rounding-sized difference) are factorized from their upper triangle as
  // type -2; the others stay LU.  Every handle solves the general matrix
  // it was given.
  struct Case {
    const char* name;
    double asym;        // added to a_10 (a_01 stays)
    bool drop_diagonal;  // row 2 without its diagonal (a_22 = 0)
    bool one_sided;      // a_30 not stored (a_03 is)
    int type;
  };
  const Case cases[] = {
      {"symmetric", 0.0, false, false, -2},
      {"rounding apart", 4e-15, false, false, -2},
      {"unsymmetric", 1e-6, false, false, 11},
      {"no diagonal in a row", 0.0, true, false, 11},
      {"pattern not symmetric", 0.0, false, true, 11},
  };
  for (const Case& c : cases) {
    std::vector<Row> rows = {{{0, 4.0}, {1, -1.0}, {3, 0.5}},
                             {{0, -1.0 + c.asym}, {1, 5.0}, {2, -2.0}},
                             {{1, -2.0}, {2, 6.0}, {3, 1.0}},
                             {{0, 0.5}, {2, 1.0}, {3, 3.0}}};
    if (c.drop_diagonal) rows[2] = {{1, -2.0}, {3, 1.0}};
    if (c.one_sided) rows[3] = {{2, 1.0}, {3, 3.0}};
    Smat A = make_smat(4, 4, 0, rows);
    const std::vector<double> before(A->a, A->a + A->ia[4]);
    Direct h(velquor::vant::direct_factorize_coarse(A.get()));
    ASSERT_NE(h, nullptr) << c.name;
    EXPECT_EQ(h->state->matrix_type, c.type) << c.name;
    EXPECT_EQ(std::vector<double>(A->a, A->a + A->ia[4]), before) << c.name;  // the caller's matrix stays
    Vec b(real_vec({1, -2, 3, 0.5})), x(vec_new_zero(4, 0));
    ASSERT_EQ(direct_solve(h.get(), x.get(), b.get()), 0) << c.name;
    EXPECT_LT(relative_residual(A.get(), x.get(), b.get()), 1e-13) << c.name;
  }
}

// A singular matrix (the Neumann Laplacian of a path of 6 nodes: constants
// span its kernel) and a vector outside its range (its entries do not sum
// to 0).  The facade's direct_solve keeps the direct solver's verdict: no
// solution, -4.  A factorization made to serve a preconditioner (the
// coarsest level of a hierarchy) gives the factor's finite answer instead,
// as a Krylov method needs of its preconditioner at every step; for a
// vector in the range both solve it.
TEST_F(VantDirect, PreconditionerSolvesGiveTheFactorsAnswerOnASingularMatrix) {
  std::vector<Row> rows;
  for (uint32_t i = 0; i < 6; ++i) {
    Row r;
    if (i > 0) r.push_back({i - 1, -1.0});
    r.push_back({i, (i == 0 || i == 5) ? 1.0 : 2.0});
    if (i < 5) r.push_back({i + 1, -1.0});
    rows.push_back(r);
  }
  for (bool consistent : {false, true}) {
    Smat A = make_smat(6, 6, 0, rows);
    Vec b(real_vec(consistent ? std::vector<double>{1, -1, 2, -2, 0.5, -0.5} : std::vector<double>{1, 0, 0, 0, 0, 0}));
    Vec x(vec_new_zero(6, 0)), y(vec_new_zero(6, 0));
    Direct plain(direct_factorize(A.get()));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(direct_solve(plain.get(), x.get(), b.get()), consistent ? 0 : -4);
    Direct coarse(velquor::vant::direct_factorize_coarse(A.get()));
    ASSERT_NE(coarse, nullptr);
    ASSERT_EQ(direct_solve(coarse.get(), y.get(), b.get()), 0) << consistent;
    for (uint32_t i = 0; i < 6; ++i) EXPECT_TRUE(std::isfinite(y->v[i])) << i;
    if (consistent) EXPECT_LT(relative_residual(A.get(), y.get(), b.get()), 1e-12);
  }
}

}  // namespace

