// Structure conversions, permutations, splittings and assembly of smat
// matrices, checked against dense computations.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "vant_fixture.hpp"

namespace {

using namespace vant_test;

// Neither fixture adds anything to VantTest; the two names sort the tests into two suites that a
// gtest filter can run apart.
class VantStructure : public VantTest {};
class VantAssembly : public VantTest {};

// Upper triangle of [[1, 2], [2, 3]], each row a list of {column, value}. The values 1, 2, 3 sit
// at positions 0, 1, 2, the numbers that the expansion map refers to.
Smat small_symmetric() { return make_smat(2, 2, 1, {{{0, 1.0}, {1, 2.0}}, {{1, 3.0}}}); }

TEST_F(VantStructure, ExpansionOfTheWorkedExampleWithItsMap) {
  Smat A = small_symmetric();
  // One slot for each entry of the expanded matrix; the -1 would survive in a slot the expansion
  // failed to write.
  std::vector<int32_t> map(4, -1);
  smat_to_full_structure(A.get(), 1, map.data());
  EXPECT_EQ(A->sym, 0);
  EXPECT_EQ(A->nnz, 4u);
  EXPECT_EQ(pattern(A.get()), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  EXPECT_EQ(std::vector<double>(A->a, A->a + 4), (std::vector<double>{1, 2, 2, 3}));
  // map[k] is the old position of the value now at k. The mirrored entry (1,0) at position 2 comes
  // from old position 1, the stored (0,1), so 1 appears twice.
  EXPECT_EQ(map, (std::vector<int32_t>{0, 1, 1, 2}));
  smat_to_full_structure(A.get(), 1, map.data());  // general: unchanged, identity map
  EXPECT_EQ(A->nnz, 4u);
  EXPECT_EQ(map, (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST_F(VantStructure, ExpansionMatchesTheDenseMatrixAndKeepsRowsSorted) {
  Smat S = random_smat(40, 1, 0.15, 31);
  Smat F(smat_copy_full_structure(S.get(), 1, nullptr));
  EXPECT_EQ(F->sym, 0);
  EXPECT_TRUE(rows_sorted(F.get()));
  // The two agree because dense() shows both halves of a matrix stored as its upper triangle.
  EXPECT_EQ(dense(F.get()), dense(S.get()));
  // With 0 as the second argument only the structure is copied: the value array stays null and the
  // pattern is the same.
  Smat P(smat_copy_full_structure(S.get(), 0, nullptr));
  EXPECT_EQ(P->a, nullptr);
  EXPECT_EQ(pattern(P.get()), pattern(F.get()));
  // A general matrix gains no entries, so a map of G->nnz slots is enough and comes back as the
  // identity.
  Smat G = random_smat(10, 0, 0.3, 2);
  std::vector<int32_t> map(G->nnz);
  Smat Gc(smat_copy_full_structure(G.get(), 1, map.data()));
  EXPECT_EQ(dense(Gc.get()), dense(G.get()));
  for (std::size_t k = 0; k < map.size(); ++k) EXPECT_EQ(map[k], static_cast<int32_t>(k));
}

TEST_F(VantStructure, ComplexInPlaceExpansionRecordsItsNewEntryCount) {
  using C = std::complex<double>;
  // Complex symmetric, not Hermitian: the partner of (0,1) must be 2-2i again, without
  // conjugation. Values are stored as real and imaginary pairs, so four entries fill eight
  // doubles.
  Smat Z = make_cpx_smat(2, 2, 3, {{{0, C(1, 1)}, {1, C(2, -2)}}, {{1, C(3, 0)}}});
  smat_to_full_structure(Z.get(), 1, nullptr);
  EXPECT_EQ(Z->nnz, static_cast<uint32_t>(Z->ia[Z->m]));
  EXPECT_EQ(Z->nnz, 4u);
  EXPECT_EQ(std::vector<double>(Z->a, Z->a + 8), (std::vector<double>{1, 1, 2, -2, 2, -2, 3, 0}));
}

TEST_F(VantStructure, ExpansionMirrorsEveryOffDiagonalEntryEvenWithoutADiagonal) {
  // Row 0 stores (0,2) only, no diagonal: its partner (2,0) is still made,
  // and the incomplete diagonal is reported.
  Smat S = make_smat(3, 3, 1, {{{2, 5.0}}, {{1, 1.0}}, {{2, 2.0}}});
  // Taken now because the in-place expansion further down changes S itself.
  const Dense before = dense(S.get());
  Smat F(smat_copy_full_structure(S.get(), 1, nullptr));
  EXPECT_EQ(dense(F.get()), before);
  // Three stored entries plus the partner (2,0). The missing (0,0) is not filled in, and a count
  // of 2 * nnz - m = 3, which assumes a full diagonal, would be one too small.
  EXPECT_EQ(F->nnz, 4u);
  EXPECT_NE(log().find("WARNING: Matrix has incomplete diagonal!"), std::string::npos);
  // The in-place call is checked at debug level 2, where its message carries the source file name
  // instead of the WARNING prefix.
  vant_debug_set_level(2);
  smat_to_full_structure(S.get(), 1, nullptr);
  EXPECT_EQ(dense(S.get()), before);
  EXPECT_NE(log().find("smat_utils.cpp: Matrix has incomplete diagonal!\n"), std::string::npos);
}

TEST_F(VantStructure, SymmetrizeAndCutToTheUpperTriangle) {
  Smat P(smat_new_nnz_struct(2, 2, 1, 0));
  // A single entry (0,1): both row ends are 1, so row 1 is empty.
  P->ja[0] = 1;
  P->ia[1] = 1;
  P->ia[2] = 1;
  smat_symmetrize_structure(P.get());
  // The partner (1,0) is added but no diagonal entry.
  EXPECT_EQ(pattern(P.get()), (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}}));
  Smat G = random_smat(30, 0, 0.1, 17);
  std::vector<std::pair<int, int>> expect;
  const Dense d = dense(G.get());
  // Row by row, the order in which pattern() lists entries. Since symmetrizing adds no diagonal,
  // the i == j term relies on random_smat storing the whole diagonal.
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < 30; ++j)
      if (d[i][j] != 0.0 || d[j][i] != 0.0 || i == j) expect.emplace_back(i, j);
  smat_symmetrize_structure(G.get());
  EXPECT_EQ(pattern(G.get()), expect);
  smat_symmetrize_structure(G.get());  // already symmetric: unchanged
  EXPECT_EQ(pattern(G.get()), expect);

  Smat F = make_smat(2, 2, 0, {{{0, 1.0}, {1, 2.0}}, {{0, 2.0}, {1, 3.0}}});
  smat_to_symmetric_structure(F.get());
  EXPECT_EQ(F->sym, 1);
  // One triangle is dropped, yet the dense matrix is unchanged because sym now tells dense() to
  // mirror the other.
  EXPECT_EQ(dense(F.get()), (Dense{{1, 2}, {2, 3}}));
}

TEST_F(VantStructure, TransposedStrictUpperPattern) {
  Smat S = make_smat(3, 3, 1, {{{0, 1.0}, {1, 1.0}, {2, 1.0}}, {{1, 1.0}, {2, 1.0}}, {{2, 1.0}}});
  // The result has nnz - m = 6 - 3 = 3 entries, which is also the length of the map.
  std::vector<int32_t> map(3, -1);
  Smat T(smat_sym_trans_pta(S.get(), map.data()));
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(T->nnz, 3u);
  EXPECT_EQ(T->a, nullptr);
  EXPECT_EQ(pattern(T.get()), (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {2, 1}}));
  // Stored positions are 0:(0,0), 1:(0,1), 2:(0,2), 3:(1,1), 4:(1,2), 5:(2,2). The transposed
  // entries (1,0), (2,0), (2,1) therefore point to 1, 2 and 4.
  EXPECT_EQ(map, (std::vector<int32_t>{1, 2, 4}));
  // A missing diagonal would need more room than nnz - m: refused before
  // anything is written.
  Smat bad = make_smat(2, 2, 1, {{{1, 1.0}}, {{1, 1.0}}});
  // Here nnz - m = 0, but the strict upper entry (0,1) needs one place. The call reports the
  // failed assertion and returns null instead of ending the process.
  const std::string err = err_of([&] { EXPECT_EQ(smat_sym_trans_pta(bad.get(), nullptr), nullptr); });
  EXPECT_NE(err.find("Assertion `AT->nnz == AT->ia[AT->m]' failed."), std::string::npos);
}

TEST_F(VantStructure, CopiesByMagnitudeAndLogarithm) {
  Smat A = make_smat(2, 2, 0, {{{0, 0.0}, {1, -std::exp(1.0)}}, {{0, 2.0}}});
  Smat L(smat_copy_log(A.get()));
  // The stored zero at (0,0) is left out, as its logarithm is not finite. The others become
  // log|-e| = 1 and log 2.
  EXPECT_EQ(pattern(L.get()), (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}}));
  EXPECT_DOUBLE_EQ(L->a[0], 1.0);
  EXPECT_DOUBLE_EQ(L->a[1], std::log(2.0));
  Smat B(smat_copy_abs(A.get()));
  // The copy by magnitude drops the stored zero as well; otherwise the first value would be 0.
  EXPECT_EQ(std::vector<double>(B->a, B->a + 2), (std::vector<double>{std::exp(1.0), 2.0}));
  Smat S = make_cpx_smat(2, 2, 3, {{{0, {3, 4}}, {1, {0, 0}}}, {{1, {1, 0}}}});
  Smat LF(smat_copy_log_to_full(S.get()));
  EXPECT_EQ(LF->is_complex, 0);
  EXPECT_EQ(LF->sym, 0);
  // The zero at (0,1) yields neither itself nor a mirrored (1,0). The entry 1+0i stays although
  // its logarithm is 0: the test for dropping is on the modulus |z|, not on the result.
  EXPECT_EQ(pattern(LF.get()), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
  EXPECT_DOUBLE_EQ(LF->a[0], std::log(5.0));
  EXPECT_EQ(LF->a[1], 0.0);
}

TEST_F(VantStructure, RepeatedEntriesAreAddedWithOneWarning) {
  Smat A = make_smat(3, 6, 0, {{{2, 1.0}, {2, 4.0}, {5, 7.0}}, {}, {{1, 1.0}, {1, 1.0}}});
  smat_eliminate_double_entries(A.get());
  EXPECT_EQ(pattern(A.get()), (std::vector<std::pair<int, int>>{{0, 2}, {0, 5}, {2, 1}}));
  EXPECT_EQ(std::vector<double>(A->a, A->a + 3), (std::vector<double>{5, 7, 2}));
  EXPECT_EQ(A->nnz, 3u);
  // The whole log is compared, so an extra line fails too. The count of 2 includes (2,1), whose
  // two values are equal, while just (0,2) gets a line of its own.
  EXPECT_EQ(log(),
            "[VELQUOR/ML]>> WARNING: Double entry: a(0,2) = 1.000000e+00, 4.000000e+00\n"
            "[VELQUOR/ML]>> WARNING: Matrix had 2 inconsistent multiple entries.  Values were ADDED!\n");
  Smat B = make_smat(2, 6, 0, {{{5, 1.0}, {1, 2.0}}, {}});
  smat_column_sort(B.get());
  EXPECT_EQ(pattern(B.get()), (std::vector<std::pair<int, int>>{{0, 1}, {0, 5}}));
  // The value 2 moved to the front together with its column 1.
  EXPECT_EQ(B->a[0], 2.0);
}

TEST_F(VantAssembly, SymmetricPermutationOfTheWorkedExample) {
  Smat A = small_symmetric();
  Perm p = make_perm({1, 0});
  Smat B(smat_copy_permute(A.get(), p.get()));
  EXPECT_EQ(B->sym, 1);
  // Old index i becomes p[i], so (0,1) lands on (1,0) in the lower triangle and has to be stored
  // as (0,1) again. The diagonal values 1 and 3 trade places.
  EXPECT_EQ(pattern(B.get()), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(std::vector<double>(B->a, B->a + 3), (std::vector<double>{3, 2, 1}));
}

TEST_F(VantAssembly, PermutationsMatchDensePermutations) {
  // A fixed seed gives the same permutations on every run.
  std::mt19937 rng(5);
  for (int type : {0, 1}) {
    Smat A = random_smat(35, type, 0.15, 40 + type);
    std::vector<int32_t> p(35);
    std::iota(p.begin(), p.end(), 0);
    std::shuffle(p.begin(), p.end(), rng);
    Perm P = make_perm(p);
    Smat B(smat_copy_permute(A.get(), P.get()));
    EXPECT_EQ(B->nnz, A->nnz);
    EXPECT_TRUE(rows_sorted(B.get()));
    const Dense a = dense(A.get()), b = dense(B.get());
    for (int i = 0; i < 35; ++i)
      for (int j = 0; j < 35; ++j) ASSERT_EQ(b[p[i]][p[j]], a[i][j]);
    // Permuting rows alone would destroy symmetry, so it is tried on the general matrix only.
    if (type == 0) {
      Smat R(smat_copy_permute_rows(A.get(), P.get()));
      const Dense r = dense(R.get());
      for (int i = 0; i < 35; ++i) EXPECT_EQ(r[p[i]], a[i]);
    }
    smat_permute(A.get(), P.get());
    EXPECT_EQ(dense(A.get()), b);
    // After the in-place permutation the operator's data pointer must still lead to A itself, not
    // to a temporary copy.
    EXPECT_EQ(A->linop.data, A.get());
  }
  // A complex symmetric matrix keeps both parts of every value.
  using C = std::complex<double>;
  Smat Z = make_cpx_smat(2, 2, 3, {{{0, C(1, 2)}, {1, C(3, 4)}}, {{1, C(5, 6)}}});
  Perm swap = make_perm({1, 0});
  Smat ZP(smat_copy_permute(Z.get(), swap.get()));
  EXPECT_EQ(std::vector<double>(ZP->a, ZP->a + 6), (std::vector<double>{5, 6, 3, 4, 1, 2}));
  // Index 0 appears twice and 1 not at all, so this is no permutation and the copy is refused with
  // null.
  Perm notperm = make_perm({0, 0});
  EXPECT_EQ(smat_copy_permute(Z.get(), notperm.get()), nullptr);
}

TEST_F(VantAssembly, ColumnPermutationResortsRows) {
  Smat A = make_smat(2, 3, 0, {{{0, 1.0}, {1, 2.0}, {2, 3.0}}, {{2, 4.0}}});
  Perm rev = make_perm({2, 1, 0});
  // Row 0 has its columns 0, 1, 2 renumbered to 2, 1, 0, which leaves it in descending order until
  // it is sorted again.
  smat_permute_columns(A.get(), rev.get());
  EXPECT_TRUE(rows_sorted(A.get()));
  EXPECT_EQ(dense(A.get()), (Dense{{3, 2, 1}, {4, 0, 0}}));
}

TEST_F(VantAssembly, DiagonalDominanceCounts) {
  Smat A = make_smat(3, 3, 0, {{{0, 3.0}, {1, -1.0}}, {{0, 2.0}, {1, 1.0}}, {}});
  // Dominant means |diagonal| >= the sum of the other magnitudes, ties included. Row 1 fails with
  // 1 against 2; column 0 passes with 3 against 2, and the empty column 2 with 0 against 0.
  EXPECT_EQ(smat_get_num_diag_dominant_rows(A.get()), 2);  // rows 0 and the empty row 2
  EXPECT_EQ(smat_get_num_diag_dominant_cols(A.get()), 3);  // |a_11| = 1 ties the column sum 1
}

TEST_F(VantAssembly, ZeroDiagonalsAreInsertedInSortedPlace) {
  Smat A = make_smat(4, 4, 0, {{{1, 1.0}}, {{0, 2.0}, {3, 3.0}}, {{2, 4.0}}, {}});
  smat_insert_zero_diags(A.get());
  EXPECT_EQ(pattern(A.get()),
            (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 3}, {2, 2}, {3, 3}}));
  EXPECT_EQ(std::vector<double>(A->a, A->a + 7), (std::vector<double>{0, 1, 2, 0, 3, 4, 0}));
  EXPECT_EQ(log(), "[VELQUOR/ML]>> Filled in 3 missing diagonal entries.\n");
  // Without this the first call's message would still be in the log compared below.
  clear_log();
  smat_insert_zero_diags(A.get());  // complete: nothing, no message
  EXPECT_EQ(A->nnz, 7u);
  EXPECT_EQ(log(), "");
}

TEST_F(VantAssembly, Splittings) {
  Smat A = random_smat(5, 0, 0.5, 6);
  const Dense d = dense(A.get());
  smat *Aff = nullptr, *Afc = nullptr, *Acf = nullptr, *Acc = nullptr;
  // Cuts rows and columns at index 2: ff is 2 x 2, fc 2 x 3, cf 3 x 2 and cc 3 x 3.
  smat_fc_split(A.get(), 2, &Aff, &Afc, &Acf, &Acc);
  const Dense ff = dense(Aff), fc = dense(Afc), cf = dense(Acf), cc = dense(Acc);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) {
      // Picks the block that holds (i, j) and subtracts 2 from each index past the cut.
      const double v = i < 2 ? (j < 2 ? ff[i][j] : fc[i][j - 2]) : (j < 2 ? cf[i - 2][j] : cc[i - 2][j - 2]);
      EXPECT_EQ(v, d[i][j]);
    }
  // The splits return raw pointers owned by the caller, so they are freed by hand here.
  for (smat* B : {Aff, Afc, Acf, Acc}) smat_free(B);
  Aff = Afc = nullptr;
  // A marker address that is never dereferenced or freed. With a null Acf the call makes just the
  // two upper blocks, and Acc must keep this marker.
  smat* untouched = reinterpret_cast<smat*>(8);
  Acc = untouched;
  smat_fc_split(A.get(), 2, &Aff, &Afc, nullptr, &Acc);
  EXPECT_NE(Aff, nullptr);
  EXPECT_NE(Afc, nullptr);
  EXPECT_EQ(Acc, untouched);
  smat_free(Aff);
  smat_free(Afc);

  Smat W = make_smat(3, 5, 0, {{{0, 1.0}, {3, 2.0}}, {{1, 3.0}}, {{2, 4.0}, {4, 5.0}}});
  smat *left = nullptr, *right = nullptr, *top = nullptr, *bottom = nullptr;
  smat_horiz_split(W.get(), 2, &left, &right);
  EXPECT_EQ(left->m, 3u);
  EXPECT_EQ(left->n, 2u);
  EXPECT_EQ(right->n, 3u);
  // Column indices restart at the cut: (0,3) of W becomes (0,1) on the right.
  EXPECT_EQ(dense(right), (Dense{{0, 2, 0}, {0, 0, 0}, {4, 0, 5}}));
  smat_vert_split(W.get(), 1, &top, &bottom);
  EXPECT_EQ(dense(top), (Dense{{1, 0, 0, 2, 0}}));
  EXPECT_EQ(bottom->m, 2u);
  EXPECT_EQ(dense(bottom)[1][4], 5.0);
  for (smat* B : {left, right, top, bottom}) smat_free(B);
}

TEST_F(VantAssembly, GridSplit) {
  Smat A = random_smat(7, 0, 0.3, 12);
  // The middle block is empty on purpose; the running sums of the sizes give the offsets 0, 2, 2,
  // 7 below.
  const int32_t sizes[3] = {2, 0, 5};
  smat* blocks[9];
  smat_split(A.get(), 3, sizes, blocks);
  const int off[4] = {0, 2, 2, 7};
  const Dense d = dense(A.get());
  for (int I = 0; I < 3; ++I)
    for (int J = 0; J < 3; ++J) {
      // Blocks are stored row by row in the 3 x 3 grid.
      smat* B = blocks[3 * I + J];
      bool any = false;
      for (int i = off[I]; i < off[I + 1]; ++i)
        for (int j = off[J]; j < off[J + 1]; ++j) any = any || d[i][j] != 0.0;
      // A null block is accepted only where the dense matrix has no entry in that range, as in the
      // grid row and column of size 0.
      if (B == nullptr) {
        EXPECT_FALSE(any) << I << J;
        continue;
      }
      const Dense b = dense(B);
      for (int i = off[I]; i < off[I + 1]; ++i)
        for (int j = off[J]; j < off[J + 1]; ++j) EXPECT_EQ(b[i - off[I]][j - off[J]], d[i][j]);
      smat_free(B);
    }
  // The sizes add up to 6, not 7. The call must come back, and blocks is not read afterwards since
  // it still holds freed pointers.
  const int32_t wrong[2] = {3, 3};
  err_of([&] { smat_split(A.get(), 2, wrong, blocks); });
}

TEST_F(VantAssembly, IdentityInsertionAndAppending) {
  Smat I(smat_ident(3));
  EXPECT_EQ(dense(I.get()), (Dense{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
  Smat A = make_smat(1, 4, 0, {{{2, 1.0}, {3, 2.0}}});
  Smat B = make_smat(1, 1, 0, {{{0, 9.0}}});
  // A has nothing at column 0, so the inserted 9 simply joins the entries at 2 and 3.
  Smat C(smat_insert_at(A.get(), B.get(), 0, 0));
  EXPECT_EQ(pattern(C.get()), (std::vector<std::pair<int, int>>{{0, 0}, {0, 2}, {0, 3}}));
  Smat D(smat_insert_at(A.get(), B.get(), 0, 2));  // replaces the block at column 2
  EXPECT_EQ(dense(D.get()), (Dense{{0, 0, 9, 2}}));

  Smat L = make_smat(2, 2, 0, {{{0, 1.0}}, {{1, 2.0}}});
  Smat R = make_smat(2, 3, 0, {{{2, 3.0}}, {{0, 4.0}, {1, 5.0}}});
  // R's columns move right by L's old width of 2, so its (0,2) ends up at (0,4).
  smat_append_col(L.get(), R.get());
  EXPECT_EQ(L->n, 5u);
  EXPECT_EQ(dense(L.get()), (Dense{{1, 0, 0, 0, 3}, {0, 2, 4, 5, 0}}));
  Smat T = make_smat(1, 5, 0, {{{4, 6.0}}});
  smat_append_row(L.get(), T.get());
  EXPECT_EQ(L->m, 3u);
  // The operator's own row count has to follow L->m.
  EXPECT_EQ(L->linop.m, 3);
  EXPECT_EQ(dense(L.get())[2], (std::vector<double>{0, 0, 0, 0, 6}));
  err_of([&] { smat_append_row(L.get(), B.get()); });  // 1 column against 5
  EXPECT_EQ(L->m, 3u);
}

TEST_F(VantAssembly, MatricesFromCoordinates) {
  const int32_t r1[] = {1, 2}, c1[] = {0, 2};
  const double v1[] = {5, 6};
  // The arguments start with the dimension 3 and the entry count 2; the last one is the index
  // base.
  Smat S(smat_new_from_coord(3, 2, r1, c1, v1, nullptr, 0));
  EXPECT_EQ(S->sym, 1);  // lower and diagonal only: transposed and symmetric
  EXPECT_EQ(pattern(S.get()), (std::vector<std::pair<int, int>>{{0, 1}, {2, 2}}));
  const int32_t r2[] = {1, 2}, c2[] = {2, 1};
  Smat G(smat_new_from_coord(3, 2, r2, c2, v1, nullptr, 1));  // 1-based (0,1) and (1,0)
  // One entry lies above the diagonal and one below, so the matrix stays general; the values 5 and
  // 6 differ as well.
  EXPECT_EQ(G->sym, 0);
  const int32_t r3[] = {0, 0, 1}, c3[] = {1, 1, 1};
  const double re[] = {1, 2, 3}, im[] = {-1, -2, -3};
  Smat Z(smat_new_from_coord(2, 3, r3, c3, re, im, 0));  // repeated coordinates stay apart
  // Passing an imaginary array makes the matrix complex, and entries only on or above the diagonal
  // make it symmetric.
  EXPECT_EQ(Z->is_complex, 1);
  EXPECT_EQ(Z->sym, 1);
  EXPECT_EQ(Z->nnz, 3u);
  smat_eliminate_double_entries(Z.get());
  EXPECT_EQ(Z->nnz, 2u);
  // The two entries at (0,1) add up to (1-1i) + (2-2i) = 3-3i, stored as the first pair.
  EXPECT_EQ(Z->a[0] + 0.0, 3.0);
  EXPECT_EQ(Z->a[1], -3.0);
}

TEST_F(VantAssembly, CoordinatesOutsideTheMatrixAreRefused) {
  const int32_t rows[] = {0, 3}, cols[] = {0, 1};
  const double v[] = {1, 2};
  // Valid rows are 0 to 2, so entry 1 at row 3 makes the whole call return null even though entry
  // 0 is valid.
  EXPECT_EQ(smat_new_from_coord(3, 2, rows, cols, v, nullptr, 0), nullptr);
  EXPECT_NE(log().find("ERROR: smat_new_from_coord: entry 1 at (3, 1)"), std::string::npos) << log();
  const int32_t base_rows[] = {0, 1};  // 0 is below base 1
  EXPECT_EQ(smat_new_from_coord(3, 2, base_rows, cols, v, nullptr, 1), nullptr);
}

}  // namespace
