// The preconditioner object: selection by name through the 30-row table,
// the dispatch operations and the DUMMY and DIAG kinds.
#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "vant_fixture.hpp"

namespace {

using namespace vant_test;

// Releases a preconditioner through precon_free, with -1 as the second argument in each case.
// unique_ptr skips its deleter for a null pointer, so a failed look-up can be wrapped as it is.
struct PreconFree {
  void operator()(Precon* P) const { precon_free(P, -1); }
};
using PreconPtr = std::unique_ptr<Precon, PreconFree>;

class VantPrecon : public VantTest {};

TEST_F(VantPrecon, SelectionNamesAndClassNames) {
  // The order matters: row r of the table must carry names[r], so a row inserted in the middle
  // shifts the names behind it and fails here.
  const char* names[30] = {"DUMMY",    "XFSAI",    "MFSAI",     "AUGBLOCK", "CP_DIRECT", "SPAINDIAG", "SPAIONE",
                           "ILUT",     "ILU0",     "ILUC",      "LU",       "DIAG",      "SOR",       "AML",
                           "AMG",      "BLOCKLU",  "BLOCKGS",   "ICHOL",    "PARILDLT",  "ILDLT_CP",  "ILDLT_SP",
                           "ILDLT_WS", "ILDLT_BK", "ILDLT",     "MILDLT",   "SAINV",     "BAINV",     "SCHILDERS",
                           "SMAGGR",   "MPS_DIAG"};
  for (int r = 0; r < 30; ++r) EXPECT_STREQ(preconditioners[r].name, names[r]);
  struct Case {
    const char* name;
    const char* class_name;  // nullptr: no object
  };
  // Selection ignores case, as "ilut" and "Ilut" show, and the object may carry another name than
  // its table row: "ICHOL" yields "CHOLESKY". Unknown and empty names yield no object.
  const Case cases[] = {{"ilut", "ILUT"},          {"Ilut", "ILUT"},           {"ICHOL", "CHOLESKY"},
                        {"ILDLT_SP", "ILDLT_STPIV"}, {"ildlt_cp", "ILDLT_COLPIV"}, {"ILDLT_WS", "ILDLT_WSPIV"},
                        {"ILDLT", "LDLT"},         {"dummy", "DUMMY"},         {"Diag", "DIAG"},
                        {"ILDLT_PM", nullptr},     {"", nullptr},              {"GMRES", nullptr}};
  for (const Case& c : cases) {
    PreconPtr P(precon_new_by_name(c.name));
    if (c.class_name == nullptr) {
      EXPECT_EQ(P, nullptr) << c.name;
    } else {
      // An ASSERT, because the next line dereferences P.
      ASSERT_NE(P, nullptr) << c.name;
      EXPECT_STREQ(P->name, c.class_name);
    }
  }
  EXPECT_EQ(precon_new_by_name(nullptr), nullptr);
  EXPECT_EQ(log().find("ILDLT_PM"), std::string::npos);  // unknown names print nothing
}

TEST_F(VantPrecon, DispatchWithoutAnObjectCopiesAndInPlaceApplies) {
  Vec in(real_vec({2, 4, 8}));
  // A null destination makes the solve return a new vector, which the wrapper takes over. Without
  // a preconditioner it holds a plain copy of the input.
  Vec c1(precon_solve(nullptr, nullptr, in.get()));
  EXPECT_EQ(values(c1.get()), values(in.get()));
  EXPECT_NE(c1.get(), in.get());
  Vec c2(precon_solve_trans(nullptr, nullptr, in.get()));
  EXPECT_EQ(values(c2.get()), values(in.get()));
  EXPECT_EQ(precon_solve(nullptr, nullptr, nullptr), nullptr);  // "b != ((void *)0)"

  Smat D = make_smat(3, 3, 1, {{{0, 2.0}}, {{1, 4.0}}, {{2, 8.0}}});
  PreconPtr P(precon_diag_create());
  ASSERT_EQ(precon_setup(P.get(), D.get()), 1);
  // Set-up keeps the caller's matrix pointer and does not copy the matrix, so D has to stay alive
  // as long as P refers to it. Declaring D first ensures that, since locals are destroyed in
  // reverse order.
  EXPECT_EQ(P->A, D.get());
  // With the input also given as destination, the result overwrites it: 2/2, 4/4 and 8/8 give
  // three ones. The returned pointer is that same vector, so it stays a plain pointer and is not
  // wrapped a second time.
  vec* same = precon_solve(in.get(), P.get(), in.get());
  EXPECT_EQ(same, in.get());
  EXPECT_EQ(values(in.get()), (std::vector<double>{1, 1, 1}));
}

TEST_F(VantPrecon, DummyNeedsNoSetupAndCopiesBothWays) {
  vant_debug_set_level(2);
  PreconPtr P(precon_dummy_create());
  EXPECT_STREQ(P->name, "DUMMY");
  // The default parameters are in place right after creation, before any set-up.
  EXPECT_EQ(P->dpar[0], 0.001);
  EXPECT_EQ(P->ipar[0], 20);
  Smat A = make_smat(2, 2, 0, {{{0, 2.0}}, {{1, 3.0}}});
  EXPECT_EQ(precon_setup(P.get(), A.get()), 1);
  EXPECT_NE(log().find("No setup necessary."), std::string::npos);
  Vec in(real_vec({5, 6}));
  // The values come back as 5 and 6 although the matrix has 2 and 3 on its diagonal: this kind
  // does not use the matrix.
  Vec t(precon_solve_trans(nullptr, P.get(), in.get()));
  EXPECT_EQ(values(t.get()), (std::vector<double>{5, 6}));
}

TEST_F(VantPrecon, DiagInvertsTheDiagonalAndPassesZerosThrough) {
  // Row 1 has an explicit zero diagonal, row 2 none stored.
  Smat A = make_smat(3, 3, 0, {{{0, 4.0}, {2, 1.0}}, {{0, 1.0}, {1, 0.0}}, {{0, 2.0}}});
  PreconPtr P(precon_new_by_name("DIAG"));
  ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
  Vec in(real_vec({8, 5, 7}));
  Vec out(precon_solve(nullptr, P.get(), in.get()));
  // Row 0 gives 8 / 4 = 2 and ignores its off-diagonal entry. Rows 1 and 2 have no usable pivot,
  // so 5 and 7 pass through with factor 1.
  EXPECT_EQ(values(out.get()), (std::vector<double>{2, 5, 7}));
  // A diagonal is its own transpose: the transposed solve is the same.
  Vec tr(precon_solve_trans(nullptr, P.get(), in.get()));
  EXPECT_EQ(values(tr.get()), values(out.get()));
  EXPECT_NE(log().find("diag preconditioner setup."), std::string::npos);
  EXPECT_NE(log().find("apply diag preconditioner created.."), std::string::npos);

  // Complex: 2 + 2i gives 0.25 - 0.25i; a zero diagonal gives 1.
  Smat C = make_cpx_smat(2, 2, 3, {{{0, {2.0, 2.0}}}, {{1, {0.0, 0.0}}}});
  PreconPtr Q(precon_new_by_name("diag"));
  ASSERT_EQ(precon_setup(Q.get(), C.get()), 1);
  // Set-up leaves the inverted diagonal in M as a vector. Complex entries are stored as real and
  // imaginary part side by side, so v[0] and v[1] belong to row 0.
  const vec* M = static_cast<const vec*>(Q->M);
  ASSERT_EQ(M->is_complex, 1);
  // 1 / (2 + 2i) = (2 - 2i) / 8. Both parts are exact in binary, which is why an exact comparison
  // works.
  EXPECT_EQ(M->v[0], 0.25);
  EXPECT_EQ(M->v[1], -0.25);
  Vec z = cpx_vec({{1.0, 0.0}, {3.0, -1.0}});
  Vec w(precon_solve(nullptr, Q.get(), z.get()));
  // Row 0 is 1 times 0.25 - 0.25i; row 1 has a zero diagonal, so 3 - i is returned unchanged.
  EXPECT_EQ(values(w.get()), (std::vector<double>{0.25, -0.25, 3.0, -1.0}));
  // Real input to the complex kind is refused.
  Vec r(real_vec({1, 2}));
  EXPECT_EQ(precon_solve(nullptr, Q.get(), r.get()), nullptr);
}

TEST_F(VantPrecon, CpDirectWithoutConstraintsFactorizesTheDiagonal) {
  // k = 0: the whole matrix is the leading block, replaced by its diagonal,
  // so the preconditioner divides by diag(A) whatever the off-diagonals.
  Smat A = make_smat(3, 3, 0, {{{0, 4.0}, {1, 1.0}, {2, 1.0}}, {{0, 1.0}, {1, 2.0}}, {{0, 1.0}, {2, 8.0}}});
  PreconPtr P(precon_cp_direct_create_param(0));
  ASSERT_NE(P, nullptr);
  ASSERT_GT(precon_setup(P.get(), A.get()), 0);
  Vec in(real_vec({8, 5, 4}));
  Vec out(precon_solve(nullptr, P.get(), in.get()));
  ASSERT_NE(out, nullptr);
  // The quotients are 8/4, 5/2 and 4/8; the entries of 1.0 beside the diagonal leave no trace in
  // them.
  const std::vector<double> expected{2.0, 2.5, 0.5};
  const std::vector<double> got = values(out.get());
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-14) << i;
}

TEST_F(VantPrecon, TransposedSolveWithoutTheSlotIsRefused) {
  Smat A = make_smat(2, 2, 0, {{{0, 2.0}}, {{1, 4.0}}});
  PreconPtr P(precon_diag_create());
  precon_setup(P.get(), A.get());
  // A shallow copy: its pointers still refer to what P owns. Only P is released, and the copy must
  // not be passed to precon_free, or the shared parts would be freed twice.
  Precon copy = *P;  // a caller's record without a transposed solve
  copy.apply_trans = nullptr;
  Vec in(real_vec({2, 4}));
  EXPECT_EQ(precon_solve_trans(nullptr, &copy, in.get()), nullptr);
  EXPECT_NE(log().find("ERROR: Preconditioner doesn't support transposed solution."), std::string::npos);
  // Applied before its set-up: refused, not read from an empty record.
  PreconPtr fresh(precon_diag_create());
  EXPECT_EQ(precon_solve(nullptr, fresh.get(), in.get()), nullptr);
  // A null object makes set-up return 0, and the release below has to accept null as well; it has
  // no assertion and passes by returning.
  EXPECT_EQ(precon_setup(nullptr, A.get()), 0);
  precon_free(nullptr, -1);
}

}  // namespace
