// The direct solver's own index containers and sparse matrix record: the
// contract facts the matching, the pairing and the padded matrix rely on,
// the print formats, and the structure operations checked against dense
// computations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sparse/bitvec.hpp"
#include "sparse/idxlist.hpp"
#include "sparse/perm_container.hpp"
#include "sparse/permcycle.hpp"
#include "sparse/prioq.hpp"
#include "sparse/smat.hpp"

namespace {

using Dense = std::vector<std::vector<double>>;

/// A 0-based compressed-row matrix held in vectors, wrapped as a record.
struct Sparse {
  // A nonzero sym means that a single triangle is stored and the other half is implied.
  int m = 0, n = 0, sym = 0;
  std::vector<int> ia, ja;
  std::vector<double> a;
  VANTVELQ_smat record() {
    // The record points straight into the vectors and copies nothing, so it holds only while this
    // object lives and its vectors are not resized. An empty value vector becomes a null pointer,
    // which dense() reads as a pattern whose entries are all 1.
    return VANTVELQ_smat{m, n, static_cast<std::uint32_t>(ja.size()), sym, 0, ia.data(), ja.data(),
                         a.empty() ? nullptr : a.data(), nullptr};
  }
};

/// Rows of (column, value) pairs -> compressed rows.
Sparse make(int m, int n, int sym, const std::vector<std::vector<std::pair<int, double>>>& rows) {
  Sparse s;
  s.m = m;
  s.n = n;
  s.sym = sym;
  // Each row appends its end position after the leading 0, so an empty row repeats the previous
  // pointer. Rows of 2, 0 and 1 entries give ia = {0, 2, 2, 3}.
  s.ia.push_back(0);
  for (const auto& r : rows) {
    for (const auto& [j, v] : r) {
      s.ja.push_back(j);
      s.a.push_back(v);
    }
    s.ia.push_back(static_cast<int>(s.ja.size()));
  }
  return s;
}

/// Dense form of a record; a symmetric one is mirrored.
Dense dense(const VANTVELQ_smat* A) {
  Dense d(static_cast<std::size_t>(A->m), std::vector<double>(static_cast<std::size_t>(A->n), 0.0));
  for (int i = 0; i < A->m; ++i)
    for (int k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const double v = A->a != nullptr ? A->a[k] : 1.0;
      // Plain assignment means a duplicate entry overwrites the earlier one instead of adding to
      // it, so compare only matrices without duplicates through this form.
      d[static_cast<std::size_t>(i)][static_cast<std::size_t>(A->ja[k])] = v;
      if (A->sym) d[static_cast<std::size_t>(A->ja[k])][static_cast<std::size_t>(i)] = v;
    }
  return d;
}

// Columns must increase strictly, so a repeated column fails as well as a misplaced one. Starting
// at the second entry lets rows with no entry or one entry pass.
bool rows_sorted(const VANTVELQ_smat* A) {
  for (int i = 0; i < A->m; ++i)
    for (int k = A->ia[i] + 1; k < A->ia[i + 1]; ++k)
      if (A->ja[k] <= A->ja[k - 1]) return false;
  return true;
}

/// Random symmetric pattern (upper, diagonal first) with values.
Sparse random_symmetric(int n, double density, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<std::vector<std::pair<int, double>>> rows(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // The shift by 3 puts the diagonal between 2 and 4, away from zero, while the other values lie
    // between -1 and 1.
    rows[static_cast<std::size_t>(i)].emplace_back(i, u(rng) + 3.0);
    // Starting at i + 1 keeps the entries in the upper triangle and the columns ascending. An
    // entry is kept when a uniform draw from -1 to 1 has magnitude below density, so density is
    // the chance of keeping it.
    for (int j = i + 1; j < n; ++j)
      if (std::abs(u(rng)) < density) rows[static_cast<std::size_t>(i)].emplace_back(j, u(rng));
  }
  return make(n, n, 1, rows);
}

std::string captured(const std::function<void()>& f) {
  // Only standard output is caught, and googletest allows one such capture at a time, so f must
  // not call captured() itself.
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// ---------------------------------------------------------------- containers

TEST(MatchingContainers, BitVectorWordsAndWholeWordOperations) {
  VANTVELQ_bitvec* empty = VANTVELQ_bitvec_new(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->nwords, 0u);
  VANTVELQ_bitvec_free(empty);

  // 70 bits at 32 per word need three words, the last of them only partly used.
  VANTVELQ_bitvec* bv = VANTVELQ_bitvec_new(70);
  ASSERT_NE(bv, nullptr);
  EXPECT_EQ(bv->nwords, 3u);
  // The chosen bits sit on both sides of each word boundary, where a wrong shift or word index
  // would show up.
  for (unsigned k : {0u, 31u, 32u, 33u, 63u, 64u, 69u}) VANTVELQ_bitvec_set(bv, k);
  VANTVELQ_bitvec_unset_sloppily(bv, 33);  // clears bits 32..63
  for (unsigned k = 0; k < 70; ++k)
    EXPECT_EQ(VANTVELQ_bitvec_is_set(bv, k), (k == 0 || k == 31 || k == 64 || k == 69) ? 1 : 0) << k;
  VANTVELQ_bitvec_unset(bv, 0);
  EXPECT_EQ(VANTVELQ_bitvec_is_set(bv, 0), 0);

  // Permuting moves bit i to p[i].
  std::vector<int> p(70);
  for (int i = 0; i < 70; ++i) p[static_cast<std::size_t>(i)] = 69 - i;
  VANTVELQ_perm rec{70, p.data()};
  ASSERT_EQ(VANTVELQ_bitvec_permute(bv, &rec), 1);
  // After the whole-word clear and the single clear, bits 31, 64 and 69 remain. The reversal sends
  // them to 69 - 31 = 38, 69 - 64 = 5 and 69 - 69 = 0.
  for (unsigned k = 0; k < 70; ++k)
    EXPECT_EQ(VANTVELQ_bitvec_is_set(bv, k), (k == 38 || k == 5 || k == 0) ? 1 : 0) << k;
  EXPECT_EQ(captured([&] {
              VANTVELQ_bitvec* small = VANTVELQ_bitvec_new(4);
              VANTVELQ_bitvec_set(small, 2);
              // Bit 0 is printed first, so bit 2 of four appears as the third digit.
              VANTVELQ_bitvec_print(small);
              VANTVELQ_bitvec_free(small);
            }),
            "[0010]\n");
  VANTVELQ_bitvec_free(bv);
}

TEST(MatchingContainers, ContractViolationRefusesTheCallWithItsText) {
  // A violated precondition writes its text to standard error and refuses
  // the call (the routine's failure value); the process goes on.
  VANTVELQ_bitvec* bv = VANTVELQ_bitvec_new(8);
  ::testing::internal::CaptureStderr();
  // Index 8 is the first one past the end of an 8-bit vector. The loop below then checks that the
  // refused call changed none of the valid bits.
  VANTVELQ_bitvec_set(bv, 8);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("bit < bv->size"), std::string::npos);
  for (unsigned k = 0; k < 8; ++k) EXPECT_EQ(VANTVELQ_bitvec_is_set(bv, k), 0) << k;
  ::testing::internal::CaptureStderr();
  // A refused read answers 0, the same as a clear bit, so the return value alone cannot tell the
  // two apart. The capture here only keeps the message out of the test output.
  EXPECT_EQ(VANTVELQ_bitvec_is_set(bv, 9), 0);
  ::testing::internal::GetCapturedStderr();
  VANTVELQ_bitvec_free(bv);

  int ia[2] = {1, 2};
  ::testing::internal::CaptureStderr();
  // Base 2 is neither of the two accepted bases, so the result is null and there is no record to
  // release.
  EXPECT_EQ(VANTVELQ_smat_new_from(1, 1, ia, ia, nullptr, 0, 2), nullptr);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("base_index == 0 || base_index == 1"), std::string::npos);
}

TEST(MatchingContainers, PermutationPrintShortensBeyondFortyEntries) {
  const auto print = [](unsigned n) {
    std::vector<int> p(n);
    std::iota(p.begin(), p.end(), 0);
    VANTVELQ_perm rec{n, p.data()};
    return captured([&] { VANTVELQ_perm_print(&rec); });
  };
  std::string all = "[";
  // Every entry is followed by a space, including the last, so the closing bracket comes after a
  // blank.
  for (int i = 0; i < 40; ++i) all += std::to_string(i) + " ";
  EXPECT_EQ(print(40), all + "]\n");
  // With 41 entries the first 20 (0 to 19) and the last 20 (21 to 40) are printed, and only entry
  // 20 is dropped. The space after 19 and the one that opens the ellipsis stand side by side.
  std::string cut = "[";
  for (int i = 0; i < 20; ++i) cut += std::to_string(i) + " ";
  cut += " ... ";
  for (int i = 21; i < 41; ++i) cut += std::to_string(i) + " ";
  EXPECT_EQ(print(41), cut + "]\n");
}

TEST(MatchingContainers, PermutationConsistencyReportsFirstOffenders) {
  struct Case {
    std::vector<int> p;
    int result;
    std::string text;
  };
  // In the third case index 1 holds 5, outside 0 to 2. In the last, value 1 repeats at index 1 and
  // value 0 at index 3, which makes two pairs. The two messages run together with no line break.
  const Case cases[] = {
      {{}, 1, ""},
      {{2, 0, 1}, 1, ""},
      {{0, 5, 1}, 0,
       "Permutation contains 1 out-of-range elements (first:  1 -> 5)Permutation is inconsistent!"},
      {{1, 1, 0, 0}, 0,
       "Permutation contains 2 multiple element pairs (first: 1 -> 1)Permutation is inconsistent!"},
  };
  for (const auto& c : cases) {
    std::vector<int> p = c.p;
    VANTVELQ_perm rec{static_cast<unsigned>(p.size()), p.data()};
    // -1 is neither of the expected results, so a value that was never assigned cannot pass for
    // one.
    int r = -1;
    EXPECT_EQ(captured([&] { r = VANTVELQ_perm_is_consistent(&rec); }), c.text);
    EXPECT_EQ(r, c.result);
  }
}

TEST(MatchingContainers, PermutationAlgebra) {
  std::vector<int> p{2, 0, 3, 1};
  VANTVELQ_perm rec{4, p.data()};
  // A null destination asks for a new record, which the test has to free. For p = {2, 0, 3, 1} the
  // inverse is {1, 3, 0, 2}.
  VANTVELQ_perm* inv = VANTVELQ_perm_copy_invert(nullptr, &rec);
  ASSERT_NE(inv, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(inv->p[p[static_cast<std::size_t>(i)]], i);
  VANTVELQ_perm* c = VANTVELQ_perm_copy(nullptr, &rec);
  ASSERT_EQ(VANTVELQ_perm_invert(c), 1);
  EXPECT_EQ(VANTVELQ_perm_equal(c, inv), 1);
  VANTVELQ_perm_permute(c, &rec);  // p o p^-1 = identity
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c->p[i], i);
  // Mirroring needs the identity left by the previous step: it turns {0, 1, 2, 3} into {3, 2, 1,
  // 0}, so each value i becomes 3 - i.
  VANTVELQ_perm_mirror(c);
  EXPECT_EQ(c->p[0], 3);
  EXPECT_EQ(c->p[3], 0);
  VANTVELQ_perm_free(c);
  VANTVELQ_perm_free(inv);
  VANTVELQ_perm_free(nullptr);
}

TEST(MatchingContainers, CycleDecompositionAndSplitting) {
  // Identity: n cycles of length 1.
  std::vector<int> id{0, 1, 2};
  VANTVELQ_perm idr{3, id.data()};
  VANTVELQ_permcycle* pc = VANTVELQ_permcycle_new_from(&idr);
  EXPECT_EQ(pc->count, 3u);
  VANTVELQ_permcycle_free(pc);

  // One n-cycle starting at 0, followed j -> p[j].
  std::vector<int> big{3, 0, 4, 2, 1};  // 0 -> 3 -> 2 -> 4 -> 1 -> 0
  VANTVELQ_perm bigr{5, big.data()};
  pc = VANTVELQ_permcycle_new_from(&bigr);
  ASSERT_EQ(pc->count, 1u);
  // The cycles lie one after another in elems, each in the order in which it is followed, so the
  // sequence depends on the starting element.
  EXPECT_EQ(std::vector<int>(pc->elems, pc->elems + 5), (std::vector<int>{0, 3, 2, 4, 1}));
  EXPECT_EQ(captured([&] { VANTVELQ_permcycle_print(pc); }), "(0 3 2 4 1) \n");

  // A 5-cycle (a b c d e) splits into (a), (b c), (d e).
  VANTVELQ_permcycle* split = VANTVELQ_permcycle_split_2(pc);
  ASSERT_EQ(split->count, 3u);
  // starts holds count + 1 offsets, and cycle k covers elems from starts[k] up to starts[k + 1].
  // Splitting moves only these bounds; the elements keep their order, as the next check shows.
  EXPECT_EQ(std::vector<int>(split->starts, split->starts + 4), (std::vector<int>{0, 1, 3, 5}));
  EXPECT_EQ(std::vector<int>(split->elems, split->elems + 5), (std::vector<int>{0, 3, 2, 4, 1}));
  EXPECT_EQ(captured([&] { VANTVELQ_permcycle_print_hist(split); }), "Cycle lengths:  (len 1: 1) (len 2: 2) \n");

  // Back to a permutation: the same cycle.
  VANTVELQ_perm* back = VANTVELQ_permcycle_to_new_perm(pc);
  // The conversion uses the unsplit cycles: each element maps to its successor and the last one to
  // the first, so 0 -> 3 -> 2 -> 4 -> 1 -> 0 gives {3, 0, 4, 2, 1} again. The split form would
  // describe a different permutation.
  EXPECT_EQ(std::vector<int>(back->p, back->p + 5), big);
  VANTVELQ_perm_free(back);
  VANTVELQ_permcycle_free(split);
  VANTVELQ_permcycle_free(pc);
}

TEST(MatchingContainers, PriorityQueueTiesNeverMoveAnElement) {
  VANTVELQ_prioq* q = VANTVELQ_prioq_new(8);
  VANTVELQ_prioq_insert(q, 3, 5.0);
  VANTVELQ_prioq_insert(q, 1, 5.0);  // equal to its parent: stays below
  // oind maps a heap position to its element and invperm maps an element to its position. The two
  // must stay inverse to each other: element 3 is at position 0 and element 1 at position 1.
  EXPECT_EQ(q->oind[0], 3);
  EXPECT_EQ(q->invperm->p[1], 1);
  VANTVELQ_prioq_insert(q, 6, 7.0);
  // The value is replaced only if the new one is larger. 4.0 against the stored 5.0 is refused
  // with 0, while 9.0 is accepted and lifts element 1 above element 6 at 7.0 and element 3 at 5.0.
  EXPECT_EQ(VANTVELQ_prioq_insert_replace_larger(q, 1, 4.0), 0);
  EXPECT_EQ(VANTVELQ_prioq_insert_replace_larger(q, 1, 9.0), 1);
  std::vector<int> order;
  while (q->size > 0) order.push_back(VANTVELQ_pq_remove_max(q));
  EXPECT_EQ(order, (std::vector<int>{1, 6, 3}));
  // A removed element gets position -1, which marks it as absent from the queue.
  for (int e = 0; e < 8; ++e) EXPECT_EQ(q->invperm->p[e], -1);
  VANTVELQ_pq_free(q);

  const double vals[] = {1.0, 4.0, 2.0};
  q = VANTVELQ_pq_new_from_array(vals, 3);
  // Values are printed by element number, not by heap position, so they keep the order of the
  // input. The heap order shows only in the index arrays: position 0 holds element 1, whose value
  // 4.0 is the largest.
  EXPECT_EQ(captured([&] { VANTVELQ_pq_print(q); }),
            "values:  (1.0, 4.0, 2.0)\ninvperm: ( 1,  0,  2)\norg.ind: ( 1,  0,  2)\n\n");
  EXPECT_EQ(VANTVELQ_pq_remove_max(q), 1);
  VANTVELQ_pq_free(q);
}

TEST(MatchingContainers, IntegerSortMatchesStdSortAtEveryStageBoundary) {
  std::mt19937 rng(7);
  // Lengths 0 and 1 cover input with nothing to sort, and 39, 40 and 41 step across a single
  // length limit. For length 0 the pointer passed may be null.
  for (int n : {0, 1, 2, 39, 40, 41, 81, 1000, 5000}) {
    std::vector<int> v(static_cast<std::size_t>(n));
    for (auto& x : v) x = static_cast<int>(rng() % 97);  // many repeats
    std::vector<int> expect = v;
    std::sort(expect.begin(), expect.end());
    VANTVELQ_qsort_int(v.data(), n);
    EXPECT_EQ(v, expect) << n;
  }
}

TEST(MatchingContainers, IndexListPrintAndRemoval) {
  VANTVELQ_jdxlist* l = VANTVELQ_jdxlist_new(1);
  // An empty list prints both of its padding blanks with nothing between them.
  EXPECT_EQ(captured([&] { VANTVELQ_jdxlist_print_as_int(l); }), "[>  >]\n");
  for (int v : {4, 7, 9}) ASSERT_TRUE(velquor::jdxlist_append(l, v));  // grows by doubling
  EXPECT_GE(l->capacity, 3u);
  EXPECT_EQ(captured([&] { VANTVELQ_jdxlist_print_as_int(l); }), "[> 4, 7, 9 >]\n");
  // Removal moves the last entry into the gap, so {4, 7, 9} becomes {9, 7}. The order of the list
  // is not kept, and positions noted before a removal may no longer hold.
  EXPECT_EQ(VANTVELQ_jdxlist_contains_remove(l, 4), 1);
  EXPECT_EQ(captured([&] { VANTVELQ_jdxlist_print_as_int(l); }), "[> 9, 7 >]\n");
  EXPECT_EQ(VANTVELQ_jdxlist_contains(l, 4), 0);
  VANTVELQ_jdxlist_free(l);
}

// ------------------------------------------------------------ matrix record

TEST(MatchingSmat, FreeOfNothingWarns) {
  // The message goes to standard output, unlike the contract messages above, which go to standard
  // error.
  EXPECT_EQ(captured([] { VANTVELQ_smat_free(nullptr); }), "Trying to free NULL matrix.\n");
}

TEST(MatchingSmat, WrapWithBaseOneShiftsInPlaceAndBack) {
  std::vector<int> ia{1, 2, 3}, ja{1, 2};
  // The record refers to the caller's arrays, so changing from base 1 to base 0 rewrites ia and ja
  // themselves. The caller sees 0-based indices until they are shifted back.
  VANTVELQ_smat* A = VANTVELQ_smat_new_from(2, 2, ia.data(), ja.data(), nullptr, 0, 1);
  EXPECT_EQ(ia, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ja, (std::vector<int>{0, 1}));
  EXPECT_EQ(A->nnz, 2u);
  VANTVELQ_smat_to_fortran_indexing(A);
  EXPECT_EQ(ia, (std::vector<int>{1, 2, 3}));
  // The vectors still own ia and ja, so only the record itself may be released here.
  std::free(A);  // a wrapping record is released alone
}

TEST(MatchingSmat, ZeroBasedCopyLeavesTheCallerArraysAlone) {
  const std::vector<int> ia{1, 3, 4}, ja{1, 2, 2};
  // No entry count is passed; the row pointers imply it: the last, 4, less the base 1 gives three
  // entries.
  velquor::ZeroBasedCopy copy(2, ia.data(), ja.data());
  EXPECT_EQ(std::vector<int>(copy.ia(), copy.ia() + 3), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(std::vector<int>(copy.ja(), copy.ja() + 3), (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(ia, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(ja, (std::vector<int>{1, 2, 2}));
}

TEST(MatchingSmat, ChecksAndDiagonal) {
  // The row pointers are {0, 2, 2, 3}. The empty middle row fails the pointer check and the
  // diagonal check, while the column indices on their own are still valid.
  Sparse s = make(3, 3, 1, {{{0, 2.0}, {2, 1.0}}, {}, {{2, 5.0}}});
  VANTVELQ_smat A = s.record();
  EXPECT_EQ(VANTVELQ_smat_check_ia(&A), 0);  // empty row 1
  EXPECT_EQ(VANTVELQ_smat_check_ja(&A), 1);
  EXPECT_EQ(VANTVELQ_smat_check_diagonal(&A), 0);
  EXPECT_EQ(VANTVELQ_smat_is_consistent(&A), 0);
  // The filler -7 matches no stored value, so an entry that was not written can be told from one
  // that was.
  std::vector<double> d{-7.0, -7.0, -7.0};
  VANTVELQ_smat_get_diag(&A, d.data());
  EXPECT_EQ(d, (std::vector<double>{2.0, -7.0, 5.0}));  // row 1 left as it was

  // An empty first row is refused too: here the pointers are {0, 0, 2}.
  Sparse empty_first = make(2, 2, 0, {{}, {{0, 1.0}, {1, 1.0}}});
  VANTVELQ_smat E = empty_first.record();
  EXPECT_EQ(VANTVELQ_smat_check_ia(&E), 0);

  // A symmetric record may hold only the upper triangle, and the entry at row 1, column 0 lies
  // below the diagonal.
  Sparse lower = make(2, 2, 1, {{{0, 1.0}}, {{0, 1.0}, {1, 1.0}}});
  VANTVELQ_smat L = lower.record();
  EXPECT_EQ(VANTVELQ_smat_check_symmetry(&L), 0);
}

TEST(MatchingSmat, FullStructureOfTheWorkedExample) {
  Sparse s = make(3, 3, 1, {{{0, 1.0}, {2, 2.0}}, {{1, 3.0}}, {{2, 4.0}}});
  VANTVELQ_smat W = s.record();
  // Expansion needs more room than the upper triangle has, so it works on a copy whose arrays are
  // not the vectors of s.
  VANTVELQ_smat* A = VANTVELQ_smat_copy(&W);
  // There is one slot for each entry of the full matrix: 4 stored entries, of which 3 are
  // diagonal, give 2 * 4 - 3 = 5.
  std::vector<int> map(5, -1);
  ASSERT_EQ(VANTVELQ_smat_to_full_structure(A, 1, map.data()), 1);
  EXPECT_EQ(std::vector<int>(A->ia, A->ia + 4), (std::vector<int>{0, 2, 3, 5}));
  EXPECT_EQ(std::vector<int>(A->ja, A->ja + 5), (std::vector<int>{0, 2, 1, 0, 2}));
  EXPECT_EQ(std::vector<double>(A->a, A->a + 5), (std::vector<double>{1.0, 2.0, 3.0, 2.0, 4.0}));
  // Each slot names the upper-triangle entry its value came from. Slot 3 is entry (2, 0), the
  // mirror of (0, 2), so it repeats source index 1. With this map new values can be carried over
  // without rebuilding the structure.
  EXPECT_EQ(map, (std::vector<int>{0, 1, 2, 1, 3}));
  EXPECT_EQ(A->sym, 0);
  // Already full: left alone.
  EXPECT_EQ(VANTVELQ_smat_to_full_structure(A, 1, nullptr), 0);
  VANTVELQ_smat_free(A);

  // In the smallest case the only entry is diagonal and has no mirror, so the count stays 2 * 1 -
  // 1 = 1.
  Sparse one = make(1, 1, 1, {{{0, 9.0}}});
  VANTVELQ_smat O = one.record();
  VANTVELQ_smat* B = VANTVELQ_smat_copy(&O);
  ASSERT_EQ(VANTVELQ_smat_to_full_structure(B, 1, nullptr), 1);
  EXPECT_EQ(B->nnz, 1u);
  VANTVELQ_smat_free(B);
}

TEST(MatchingSmat, MissingDiagonalIsRefusedNotExpanded) {
  // Row 1 stores no diagonal. The count 2 * nnz - n would give 2 here, although the full matrix
  // has three entries: (0, 0), (0, 1) and (1, 0).
  Sparse s = make(2, 2, 1, {{{0, 1.0}, {1, 2.0}}, {}});
  VANTVELQ_smat W = s.record();
  VANTVELQ_smat* A = VANTVELQ_smat_copy(&W);
  EXPECT_EQ(VANTVELQ_smat_to_full_structure(A, 1, nullptr), -1);
  // A refusal leaves the record as it was, still symmetric and with its original count.
  EXPECT_EQ(A->nnz, 2u);
  EXPECT_EQ(A->sym, 1);
  VANTVELQ_smat_free(A);
}

TEST(MatchingSmat, PermutedCopyEqualsDensePermutation) {
  std::mt19937 rng(3);
  for (int sym : {0, 1}) {
    Sparse s = random_symmetric(23, 0.25, 11 + static_cast<unsigned>(sym));
    if (sym == 0) {
      // A general pattern: add a few entries below the diagonal.
      VANTVELQ_smat U = s.record();
      VANTVELQ_smat* F = VANTVELQ_smat_copy_full_structure(&U, 1, nullptr);
      // The sizes stay at 23, but the arrays are replaced by the expanded ones: 24 row pointers
      // and F->nnz entries. They are copied out before F is freed.
      s.sym = 0;
      s.ia.assign(F->ia, F->ia + 24);
      s.ja.assign(F->ja, F->ja + F->nnz);
      s.a.assign(F->a, F->a + F->nnz);
      // Each entry gets its own 0, 0.5 or 1.0, so mirrored values generally differ and a mix-up of
      // rows and columns would show.
      for (auto& v : s.a) v += 0.5 * static_cast<double>(rng() % 3);
      VANTVELQ_smat_free(F);
    }
    VANTVELQ_smat A = s.record();
    std::vector<int> p(23);
    std::iota(p.begin(), p.end(), 0);
    {
      VANTVELQ_perm id{23, p.data()};
      VANTVELQ_smat* C = VANTVELQ_smat_copy_permute(&A, &id, 1);
      EXPECT_EQ(dense(C), dense(&A));
      EXPECT_TRUE(rows_sorted(C));
      VANTVELQ_smat_free(C);
    }
    // The shuffle comes after the identity check because that check reads the same vector.
    std::shuffle(p.begin(), p.end(), rng);
    VANTVELQ_perm rec{23, p.data()};
    VANTVELQ_smat* P = VANTVELQ_smat_copy_permute(&A, &rec, 1);
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->sym, sym);
    EXPECT_EQ(P->nnz, A.nnz);
    EXPECT_TRUE(rows_sorted(P));
    const Dense da = dense(&A), dp = dense(P);
    // Entry (i, j) must arrive at (p[i], p[j]). For a symmetric record dense() mirrors both sides,
    // so the comparison does not depend on which triangle an entry lands in after the permutation.
    for (int i = 0; i < 23; ++i)
      for (int j = 0; j < 23; ++j)
        EXPECT_EQ(dp[static_cast<std::size_t>(p[static_cast<std::size_t>(i)])][static_cast<std::size_t>(p[static_cast<std::size_t>(j)])],
                  da[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]);
    VANTVELQ_smat_free(P);
  }
}

TEST(MatchingSmat, TransposeSymmetrizeAndAdjacency) {
  // Three rows by four columns, so that swapped dimensions in the transpose cannot go unnoticed.
  Sparse s = make(3, 4, 0, {{{1, 1.0}, {3, 2.0}}, {{0, 3.0}}, {{1, 4.0}, {2, 5.0}}});
  VANTVELQ_smat A = s.record();
  VANTVELQ_smat* T = VANTVELQ_smat_copy_trans(&A);
  ASSERT_EQ(T->m, 4);
  ASSERT_EQ(T->n, 3);
  EXPECT_TRUE(rows_sorted(T));
  const Dense da = dense(&A), dt = dense(T);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(dt[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)], da[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]);
  VANTVELQ_smat_free(T);

  // Pattern of B + B^T and its graph without self loops.
  Sparse b = make(3, 3, 0, {{{0, 1.0}, {2, 1.0}}, {{1, 1.0}}, {{1, 1.0}}});
  VANTVELQ_smat B = b.record();
  int* xadj = nullptr;
  int* adjncy = nullptr;
  // The result is the length of adjncy. Without the diagonal, B holds (0, 2) and (2, 1); each edge
  // is listed from both ends, so vertices 0, 1 and 2 have the neighbours {2}, {2} and {0, 1}.
  ASSERT_EQ(VANTVELQ_smat_build_adjacency(&B, &xadj, &adjncy), 4);
  EXPECT_EQ(std::vector<int>(xadj, xadj + 4), (std::vector<int>{0, 1, 2, 4}));
  EXPECT_EQ(std::vector<int>(adjncy, adjncy + 4), (std::vector<int>{2, 2, 0, 1}));
  // Both arrays are allocated by the call and belong to the caller.
  std::free(xadj);
  std::free(adjncy);
}

TEST(MatchingSmat, ZeroDiagonalsInsertedAndDuplicatesMerged) {
  Sparse s = make(3, 3, 0, {{{2, 1.0}, {1, 2.0}}, {{1, 3.0}}, {{0, 4.0}, {0, 0.5}}});
  VANTVELQ_smat W = s.record();
  VANTVELQ_smat* A = VANTVELQ_smat_copy(&W);
  ASSERT_EQ(VANTVELQ_smat_insert_zero_diags(A), 1);
  // Row 0 gains a zero diagonal and is sorted. Row 1 already has its diagonal and is unchanged.
  // Row 2 merges its two entries in column 0 into 4.0 + 0.5 = 4.5 and then gains a diagonal, so
  // five entries become six.
  EXPECT_EQ(std::vector<int>(A->ia, A->ia + 4), (std::vector<int>{0, 3, 4, 6}));
  EXPECT_EQ(std::vector<int>(A->ja, A->ja + 6), (std::vector<int>{0, 1, 2, 1, 0, 2}));
  EXPECT_EQ(std::vector<double>(A->a, A->a + 6), (std::vector<double>{0.0, 2.0, 1.0, 3.0, 4.5, 0.0}));
  VANTVELQ_smat_free(A);
}

TEST(MatchingSmat, TextDumpIsOneBased) {
  const std::vector<int> ia{0, 2, 3}, ja{0, 1, 1};
  const std::vector<double> a{1.5, -2.0, 4.0};
  const std::string path = testing::TempDir() + "match_dump.iajaa";
  ASSERT_EQ(VANTVELQ_smat_save_iajaa(path.c_str(), 2, ia.data(), ja.data(), a.data()), 0);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // The order is n, the entry count, the row pointers, the columns and then the values, one per
  // line. Values are right-aligned to 24 characters, so a minus sign takes the place of one blank.
  EXPECT_EQ(text.str(),
            "2\n3\n1\n3\n4\n1\n2\n2\n  1.5000000000000000e+00\n -2.0000000000000000e+00\n"
            "  4.0000000000000000e+00\n");
  std::remove(path.c_str());
  // The result is 0 here too, so 0 by itself does not show that a file was written.
  EXPECT_EQ(VANTVELQ_smat_save_iajaa("/nonexistent-dir/x", 2, ia.data(), ja.data(), a.data()), 0);
}

// Maximum-weight matching: optimal weight against every permutation of a
// small square matrix, feasible duals, and the empty-row rule.
TEST(MatchingSmat, MaxWeightMatchingIsOptimalWithFeasibleDuals) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> w(0.0, 10.0);
  for (int trial = 0; trial < 40; ++trial) {
    const int n = 2 + trial % 5;
    std::vector<std::vector<std::pair<int, double>>> rows(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      rows[static_cast<std::size_t>(i)].emplace_back(i, w(rng));  // keeps a perfect matching possible
      for (int j = 0; j < n; ++j)
        if (j != i && rng() % 2) rows[static_cast<std::size_t>(i)].emplace_back(j, w(rng));
      // The diagonal was added first, so sorting by column is needed to put it in its place.
      std::sort(rows[static_cast<std::size_t>(i)].begin(), rows[static_cast<std::size_t>(i)].end());
    }
    Sparse s = make(n, n, 0, rows);
    VANTVELQ_smat A = s.record();
    std::vector<int> perm(static_cast<std::size_t>(n));
    std::vector<double> u(static_cast<std::size_t>(n)), v(static_cast<std::size_t>(n));
    ASSERT_EQ(VANTVELQ_smat_maxmatching(&A, perm.data(), u.data(), v.data(), 0), 0);
    const Dense d = dense(&A);
    // A separate mask of stored positions is needed because a 0.0 in the dense form could be
    // either a missing entry or a stored weight of zero.
    Dense has(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n), 0.0));
    for (int i = 0; i < n; ++i)
      for (int k = s.ia[static_cast<std::size_t>(i)]; k < s.ia[static_cast<std::size_t>(i) + 1]; ++k)
        has[static_cast<std::size_t>(i)][static_cast<std::size_t>(s.ja[static_cast<std::size_t>(k)])] = 1.0;
    double got = 0.0;
    for (int j = 0; j < n; ++j) {
      // perm is indexed by column and gives the matched row.
      const int i = perm[static_cast<std::size_t>(j)];
      ASSERT_GE(i, 0);
      ASSERT_EQ(has[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)], 1.0);
      got += d[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
      EXPECT_NEAR(u[static_cast<std::size_t>(i)] + v[static_cast<std::size_t>(j)], d[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)], 1e-9);
    }
    // The duals must cover every stored entry: u[i] + v[j] >= a(i, j). Together with equality on
    // the matched entries this bounds the weight of any perfect matching by the sum of the duals,
    // which is the weight found.
    for (int i = 0; i < n; ++i)
      for (int k = s.ia[static_cast<std::size_t>(i)]; k < s.ia[static_cast<std::size_t>(i) + 1]; ++k)
        EXPECT_GE(u[static_cast<std::size_t>(i)] + v[static_cast<std::size_t>(s.ja[static_cast<std::size_t>(k)])], s.a[static_cast<std::size_t>(k)] - 1e-9);
    std::vector<int> q(static_cast<std::size_t>(n));
    std::iota(q.begin(), q.end(), 0);
    // Weights are never negative, so -1 lies below every possible sum. The identity always
    // qualifies because each diagonal is stored, so best is certain to be replaced.
    double best = -1.0;
    do {
      double sum = 0.0;
      bool ok = true;
      // The loop stops at the first position that is not stored, and the partial sum is then
      // ignored.
      for (int j = 0; j < n && ok; ++j) {
        ok = has[static_cast<std::size_t>(q[static_cast<std::size_t>(j)])][static_cast<std::size_t>(j)] != 0.0;
        sum += d[static_cast<std::size_t>(q[static_cast<std::size_t>(j)])][static_cast<std::size_t>(j)];
      }
      if (ok) best = std::max(best, sum);
    } while (std::next_permutation(q.begin(), q.end()));
    EXPECT_NEAR(got, best, 1e-9) << "trial " << trial;
  }
}

TEST(MatchingSmat, MaxWeightMatchingEmptyRowTakesItsOwnColumn) {
  Sparse s = make(3, 3, 0, {{{0, 1.0}, {1, 2.0}}, {}, {{0, 3.0}, {1, 1.0}}});
  VANTVELQ_smat A = s.record();
  std::vector<int> perm(3);
  std::vector<double> u(3), v(3);
  ASSERT_EQ(VANTVELQ_smat_maxmatching(&A, perm.data(), u.data(), v.data(), 0), 0);
  // Row 1 finds no path and takes column 1 from row 0, which is then closed
  // onto the free column 2.
  EXPECT_EQ(u[1], -DBL_MAX);
  // Column 0 keeps row 2, column 1 goes to row 1 and column 2 to row 0. Neither (1, 1) nor (0, 2)
  // is stored, so after an empty row a matched pair need not be an entry of the matrix, even
  // though the call returns 0.
  EXPECT_EQ(perm, (std::vector<int>{2, 1, 0}));
}

}  // namespace
