// Permutations, permutation cycles, the bit vector, the index list and the
// priority queue of the iterative core.
#include <algorithm>
#include <climits>
#include <numeric>
#include <random>

#include "vant_fixture.hpp"

namespace {

using namespace vant_test;

// The tests drive the C-style API through small inputs whose results can be worked out by hand,
// and compare both return values and the exact text sent to the log, stdout and stderr. Two
// fixtures separate the permutation and cycle tests from those of the bit vector, index list and
// priority queue. Log text accumulates until clear_log(), so a test that checks several messages
// clears between them. Refused calls are wrapped in err_of, which returns the assertion text while
// the test carries on and checks that the data is unchanged. Handles such as Perm and Vec release
// themselves; raw pointers are freed by hand.
class VantPerm : public VantTest {};
class VantContainers : public VantTest {};

TEST_F(VantPerm, ConsistencyReportNamesTheFirstOffenders) {
  // With n = 3, entry 2 holds 5, which is out of range, and entry 1 repeats the 0 of entry 0. One
  // array thus triggers both counters, and the duplicate is reported at its second holder, 1 -> 0.
  Perm p = make_perm({0, 0, 5});
  EXPECT_EQ(perm_is_consistent(p.get()), 0);
  EXPECT_EQ(log(),
            "[VELQUOR/ML]>> ERROR: Permutation contains 1 out-of-range elements (first:  2 -> 5)\n"
            "[VELQUOR/ML]>> ERROR: Permutation contains 1 multiple element pairs (first: 1 -> 0)\n"
            "[VELQUOR/ML]>> ERROR: Permutation is inconsistent!\n");
  // Clearing here lets the last check prove that the empty and the valid permutation log nothing.
  clear_log();
  Perm empty(perm_new(0));
  EXPECT_EQ(perm_is_consistent(empty.get()), 1);
  Perm good = make_perm({2, 0, 1});
  EXPECT_EQ(perm_is_consistent(good.get()), 1);
  EXPECT_EQ(log(), "");
}

TEST_F(VantPerm, AlgebraOfPermutations) {
  Perm p = make_perm({2, 0, 3, 1});
  // The inverse satisfies inv[p[i]] = i: p[0] = 2 gives inv[2] = 0 and p[1] = 0 gives inv[0] = 1,
  // hence {1, 3, 0, 2}.
  Perm inv(perm_copy_invert(nullptr, p.get()));
  EXPECT_EQ(entries(inv.get()), (std::vector<int32_t>{1, 3, 0, 2}));
  Perm c(perm_copy(nullptr, p.get()));
  perm_invert(c.get());
  EXPECT_EQ(perm_equal(c.get(), inv.get()), 1);
  perm_permute(c.get(), p.get());  // p o p^-1
  EXPECT_EQ(perm_is_ident(c.get()), 1);
  perm_mirror(c.get());
  EXPECT_EQ(entries(c.get()), (std::vector<int32_t>{3, 2, 1, 0}));
  int32_t lo = 0, hi = 0;
  perm_range(p.get(), &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 3);
  // An empty permutation has no minimum or maximum, so the range comes back inverted, lo > hi, and
  // callers must not use it as index bounds.
  Perm e(perm_new(0));
  perm_range(e.get(), &lo, &hi);
  EXPECT_EQ(lo, INT_MAX);
  EXPECT_EQ(hi, INT_MIN);
  EXPECT_EQ(perm_is_ident(e.get()), 1);
  perm_set(c.get(), 9);
  EXPECT_EQ(entries(c.get()), (std::vector<int32_t>{9, 9, 9, 9}));
  perm_free(nullptr);
}

TEST_F(VantPerm, InversionRefusesEntriesOutsideTheRange) {
  Perm p = make_perm({0, -1, 1});
  std::string out, err;
  // The message is split over two streams: the inner capture takes the printed values from stdout,
  // the outer one the assertion from stderr. Cast to unsigned, -1 becomes a huge number, so the
  // single comparison with n catches negative entries as well as too large ones.
  err = err_of([&] { out = out_of([&] { EXPECT_EQ(perm_copy_invert(nullptr, p.get()), nullptr); }); });
  EXPECT_EQ(out, "-1 >= 3 ");
  EXPECT_NE(err.find("Assertion `((unsigned) src->p[i]) < (src->n)' failed."), std::string::npos);
  err = err_of([&] { out = out_of([&] { perm_invert(p.get()); }); });
  EXPECT_EQ(entries(p.get()), (std::vector<int32_t>{0, -1, 1}));  // unchanged
  EXPECT_NE(err.find("((unsigned int) tmp_perm->p[i]) < (perm->n)"), std::string::npos);
}

TEST_F(VantPerm, PrintShortensBeyondFortyEntries) {
  // 41 is the smallest size that is shortened: entries 0..19 and 21..40 are printed and just entry
  // 20 is dropped.
  std::vector<int32_t> v(41);
  std::iota(v.begin(), v.end(), 0);
  Perm p = make_perm(v);
  std::string cut = "[";
  for (int i = 0; i < 20; ++i) cut += std::to_string(i) + " ";
  cut += " ... ";
  for (int i = 21; i < 41; ++i) cut += std::to_string(i) + " ";
  EXPECT_EQ(out_of([&] { perm_print(p.get()); }), cut + "]\n");
}

TEST_F(VantPerm, CondenseBlockedPermutation) {
  Perm p = make_perm({2, 3, 0, 1});
  // With block size 2, the pair (2, 3) is block 1 and (0, 1) is block 0, which gives {1, 0}.
  Perm c(perm_copy_condense(p.get(), 2));
  EXPECT_EQ(entries(c.get()), (std::vector<int32_t>{1, 0}));
  // The pair (3, 2) covers block 1 but in reversed order; a block must keep its inner order to be
  // condensed.
  Perm bad = make_perm({3, 2, 0, 1});
  EXPECT_EQ(perm_copy_condense(bad.get(), 2), nullptr);
  EXPECT_EQ(log(), "[VELQUOR/ML]>> ERROR: perm is not really blocked.\n");
  Perm one(perm_copy_condense(bad.get(), 1));
  EXPECT_EQ(entries(one.get()), entries(bad.get()));
}

TEST_F(VantPerm, BuildPermutationGroupsByLabelAndRefusesBadLabels) {
  Perm labels = make_perm({1, 0, 1, 0});
  int32_t* starts = nullptr;
  // The labels are overwritten by the permutation: label 0 sits at indices 1 and 3, label 1 at 0
  // and 2, and equal labels keep their order. Group g occupies positions starts[g] up to but
  // excluding starts[g + 1], so two groups need three starts.
  build_permutation(2, labels.get(), &starts);
  ASSERT_NE(starts, nullptr);
  EXPECT_EQ(entries(labels.get()), (std::vector<int32_t>{1, 3, 0, 2}));
  EXPECT_EQ(std::vector<int32_t>(starts, starts + 3), (std::vector<int32_t>{0, 2, 4}));
  // The callee allocates the starts array and the caller releases it with free.
  std::free(starts);

  for (std::vector<int32_t> bad : {std::vector<int32_t>{0, 2, 1}, std::vector<int32_t>{-1, 0, 1}}) {
    clear_log();
    Perm l = make_perm(bad);
    // A non-null dummy pointer shows that a refusal itself writes nullptr to the output, rather
    // than leaving it as it was.
    starts = reinterpret_cast<int32_t*>(1);
    build_permutation(2, l.get(), &starts);
    EXPECT_EQ(starts, nullptr);
    EXPECT_EQ(entries(l.get()), bad);  // untouched
    EXPECT_NE(log().find("ERROR: Label"), std::string::npos) << log();
  }
}

TEST_F(VantPerm, VectorPermutationsAndTheirInverses) {
  Perm p = make_perm({2, 0, 1});
  Vec v = real_vec({10, 20, 30});
  // The forward direction scatters, w[p[i]] = v[i]: 10 goes to position 2, 20 to 0 and 30 to 1.
  // The inverse gathers with the same p, so no inverted permutation has to be built.
  Vec w(vec_copy_permute(nullptr, v.get(), p.get()));
  EXPECT_EQ(values(w.get()), (std::vector<double>{20, 30, 10}));
  Vec back(vec_copy_permute_inverse(nullptr, w.get(), p.get()));
  EXPECT_EQ(values(back.get()), values(v.get()));
  // Complex values are stored as interleaved real and imaginary parts, and each pair must move as
  // one unit.
  Vec c = cpx_vec({{1, -1}, {2, -2}, {3, -3}});
  vec_permute(c.get(), p.get());
  EXPECT_EQ(values(c.get()), (std::vector<double>{2, -2, 3, -3, 1, -1}));
  vec_permute_inverse(c.get(), p.get());
  EXPECT_EQ(values(c.get()), (std::vector<double>{1, -1, 2, -2, 3, -3}));
  Perm q = make_perm({1, 0});
  Vec blocks = real_vec({1, 2, 3, 4});
  // q numbers blocks, not elements: with block size 2, block 0 = (1, 2) and block 1 = (3, 4)
  // change places.
  Vec moved(vec_copy_block_permute(nullptr, blocks.get(), q.get(), 2));
  EXPECT_EQ(values(moved.get()), (std::vector<double>{3, 4, 1, 2}));
  Vec moved_back(vec_copy_block_permute_inverse(nullptr, moved.get(), q.get(), 2));
  EXPECT_EQ(values(moved_back.get()), values(blocks.get()));
  // A permutation with an entry outside the vector is refused.
  Perm out = make_perm({0, 3, 1});
  err_of([&] { EXPECT_EQ(vec_copy_permute(nullptr, v.get(), out.get()), nullptr); });
}

TEST_F(VantPerm, CyclesOfAPermutation) {
  Perm p = make_perm({1, 2, 0, 3});
  permcycle* pc = permcycle_new_from(p.get());
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(pc->ncycles, 2u);
  // elems lists the cycles in walking order, 0 -> 1 -> 2 and then the fixed point 3. Cycle c spans
  // start[c] up to start[c + 1], so start has ncycles + 1 entries.
  EXPECT_EQ(std::vector<int32_t>(pc->elems, pc->elems + 4), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(std::vector<int32_t>(pc->start, pc->start + 3), (std::vector<int32_t>{0, 3, 4}));
  Perm back(permcycle_to_new_perm(pc));
  EXPECT_EQ(entries(back.get()), entries(p.get()));
  EXPECT_EQ(out_of([&] { permcycle_print(pc); }), "(0 1 2) (3) \n");
  permcycle_print_hist(pc);
  EXPECT_EQ(log(), "[VELQUOR/ML]>> Cycle lengths:  (len 1: 1) (len 3: 1) \n");
  permcycle_free(pc);
  permcycle_free(nullptr);
}

TEST_F(VantPerm, SplitIntoOneAndTwoCyclesAndTheirPivotMap) {
  Perm five = make_perm({1, 2, 3, 4, 0});
  permcycle* pc = permcycle_new_from(five.get());
  // The 5-cycle becomes the groups (0), (1 2) and (3 4), with starts 0, 1, 3, 5. The split is a
  // separate object, so both it and pc are freed below.
  permcycle* split = permcycle_split_2(pc);
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(split->ncycles, 3u);
  EXPECT_EQ(std::vector<int32_t>(split->start, split->start + 4), (std::vector<int32_t>{0, 1, 3, 5}));
  EXPECT_EQ(std::vector<int32_t>(split->elems, split->elems + 5), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  // The map is prefilled with -1 because a 1-cycle leaves its entry alone and is marked in the bit
  // vector instead. Members of a 2-cycle map to their partner: 1 to 2 and 2 to 1.
  Perm map = make_perm({-1, -1, -1, -1, -1});
  bitvec* mark = bitvec_new(5);
  permcycle_map_2_cycles(split, map.get(), mark);
  EXPECT_EQ(entries(map.get()), (std::vector<int32_t>{-1, 2, 1, 4, 3}));
  EXPECT_EQ(bitvec_is_set(mark, 0), 1);
  EXPECT_EQ(bitvec_is_set(mark, 1), 0);
  bitvec_release(mark);
  permcycle_free(split);
  permcycle_free(pc);
}

TEST_F(VantPerm, CyclesOfAnInconsistentArrayEndAndAreRefused) {
  // 0 -> 1 -> 2 -> 1: the walk from 0 never returns to 0.  It ends, and the
  // array is refused as not a permutation.
  for (std::vector<int32_t> bad : {std::vector<int32_t>{1, 2, 1}, std::vector<int32_t>{1, 7, 0}}) {
    clear_log();
    // The second array leaves the range: 0 -> 1 -> 7 with n = 3, so 7 must not be followed as an
    // index.
    Perm p = make_perm(bad);
    EXPECT_EQ(permcycle_new_from(p.get()), nullptr);
    EXPECT_NE(log().find("ERROR: permcycle_new_from"), std::string::npos);
  }
}

TEST_F(VantPerm, HistogramLineHasNoLengthLimit) {
  // Lengths 1..300 (45,150 elements): a line longer than any fixed buffer.
  std::vector<int32_t> p;
  int first = 0;
  for (int len = 1; len <= 300; ++len) {
    // Each entry points to its successor and the last wraps to the first: for len = 3, first is 3
    // and the entries are 4, 5, 3.
    for (int t = 0; t < len; ++t) p.push_back(first + (t + 1) % len);
    first += len;
  }
  Perm q = make_perm(p);
  permcycle* pc = permcycle_new_from(q.get());
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(pc->ncycles, 300u);
  permcycle_print_hist(pc);
  const std::string text = log();
  EXPECT_NE(text.find("(len 1: 1) (len 2: 1) "), std::string::npos);
  // Finding the last length together with the line end shows that the text was not cut off.
  EXPECT_NE(text.find("(len 300: 1) \n"), std::string::npos);
  permcycle_free(pc);
}

TEST_F(VantContainers, BitVectorWordsAndRanges) {
  bitvec* empty = bitvec_new(0);
  EXPECT_EQ(empty->words, 0u);
  EXPECT_EQ(bitvec_is_zero(empty), 1);
  EXPECT_EQ(out_of([&] { bitvec_print(empty); }), "[]\n");
  bitvec_release(empty);

  // 33 bits need a second 32-bit word of which one bit is in use. When no zero is left, the search
  // returns the size, 33, and not one of the spare bits; a start beyond the size, 40, comes back
  // as it is.
  bitvec* bv = bitvec_new(33);
  EXPECT_EQ(bv->words, 2u);
  bitvec_invert(bv);
  EXPECT_EQ(bitvec_is_set(bv, 32), 1);
  EXPECT_EQ(bitvec_first_zero(bv, 0), 33u);
  EXPECT_EQ(bitvec_first_zero(bv, 40), 40u);
  bitvec_unset(bv, 5);
  EXPECT_EQ(bitvec_first_zero(bv, 0), 5u);
  EXPECT_EQ(bitvec_first_zero(bv, 6), 33u);
  bitvec_release(bv);

  bitvec* wide = bitvec_new(96);
  bitvec_set_range(wide, 32, 63);  // the middle word full
  // Ranges include both ends, and the return value counts the bits that were newly set: 96 minus
  // the 32 already set is 64.
  EXPECT_EQ(bitvec_add_range(wide, 0, 95), 64);
  for (uint32_t b = 0; b < 96; ++b) ASSERT_EQ(bitvec_is_set(wide, b), 1);
  EXPECT_EQ(bitvec_add_range(wide, 3, 5), 0);
  bitvec_unset_range_sloppily(wide, 40, 41);  // whole word 1
  for (uint32_t b = 0; b < 96; ++b) EXPECT_EQ(bitvec_is_set(wide, b), (b >= 32 && b < 64) ? 0 : 1) << b;
  bitvec* copy = bitvec_copy(wide);
  bitvec_clear(wide);
  EXPECT_EQ(bitvec_is_zero(wide), 1);
  bitvec_copy_to(wide, copy);
  EXPECT_EQ(bitvec_is_set(wide, 70), 1);
  // Bit 70 lies in word 2, so bits 64..95 are all cleared. Adding 10..12 then finds them still set
  // and returns 0, while 70..71 counts 2 again.
  bitvec_unset_sloppily(wide, 70);
  EXPECT_EQ(bitvec_is_set(wide, 64), 0);
  EXPECT_EQ(bitvec_add_range(wide, 10, 12), 0);
  EXPECT_EQ(bitvec_add_range(wide, 70, 71), 2);
  bitvec_release(copy);
  bitvec_release(wide);

  // 0x5 has bits 0 and 2 set; printing starts at bit 0, which gives 1010.
  uint32_t words[1] = {0x5u};
  bitvec* wrap = bitvec_new_from(4, words);
  EXPECT_EQ(out_of([&] { bitvec_print(wrap); }), "[1010]\n");
  bitvec_release(wrap);  // the caller's words stay
  EXPECT_EQ(words[0], 0x5u);
}

TEST_F(VantContainers, BitVectorRefusesBitsOutsideItsSize) {
  bitvec* bv = bitvec_new(8);
  const std::string err = err_of([&] { bitvec_set(bv, 8); });
  EXPECT_NE(err.find("Assertion `bit < bv->size' failed."), std::string::npos);
  EXPECT_EQ(bitvec_is_zero(bv), 1);
  // The inclusive end 8 is one past the last bit. Refusal returns -1, since 0 already means that
  // all bits were set before.
  err_of([&] { EXPECT_EQ(bitvec_add_range(bv, 2, 8), -1); });
  bitvec_release(bv);
}

TEST_F(VantContainers, IndexList) {
  jdxlist* l = jdxlist_new(3);
  EXPECT_EQ(out_of([&] { jdxlist_print_as_int(l); }), "[>  >]\n");
  // Appending is done by hand through n, so the caller must stay within the capacity of 3 given to
  // jdxlist_new.
  for (int v : {4, 7, 9}) l->idx[l->n++] = v;
  EXPECT_EQ(jdxlist_contains(l, 7), 1);
  // Removal fills the gap with the last entry: 9 takes the slot of 4 and the list reads 9, 7, so
  // order is not kept.
  EXPECT_EQ(jdxlist_contains_remove(l, 4), 1);
  EXPECT_EQ(out_of([&] { jdxlist_print_as_int(l); }), "[> 9, 7 >]\n");
  EXPECT_EQ(jdxlist_contains_remove(l, 4), 0);
  EXPECT_EQ(out_of([] { jdxlist_print_as_int(nullptr); }), "[>  >]\n");
  jdxlist_free(l);
}

TEST_F(VantContainers, HeapTiesGoToTheLeftChildAndNeverMoveAnElement) {
  // The root has priority 1 and both children 3. The left child, element 1, rises first, then
  // element 2, and element 0 comes out last.
  const double a[] = {1, 3, 3};
  prioq* q = pq_new_from_array(a, 3);
  EXPECT_EQ(pq_get_max_index(q), 1);
  EXPECT_EQ(pq_get_max_priority(q), 3.0);
  std::vector<int> order;
  while (q->size > 0) order.push_back(pq_remove_max(q));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(pq_get_max_index(q), -1);  // empty
  pq_free(q);

  q = prioq_new(8);
  prioq_insert(q, 3, 5.0);
  prioq_insert(q, 1, 5.0);  // equal to its parent: stays below
  EXPECT_EQ(q->oind[0], 3u);
  // An update is accepted, with return value 1, when the element is absent or the new priority is
  // strictly larger. Here 5.0 equals the stored value, so nothing moves; 6.0 below lifts element 1
  // to the root.
  EXPECT_EQ(prioq_insert_replace_larger(q, 1, 5.0), 0);
  EXPECT_EQ(q->oind[0], 3u);
  EXPECT_EQ(prioq_insert_replace_larger(q, 1, 6.0), 1);
  EXPECT_EQ(q->oind[0], 1u);
  EXPECT_EQ(prioq_insert_replace_larger(q, 6, 0.5), 1);
  pq_inc1(q, 6);
  pq_inc1(q, 6);
  EXPECT_EQ(q->prio[6], 2.5);
  pq_dec1(q, 1);
  EXPECT_EQ(q->prio[1], 5.0);
  prioq_clear(q);
  EXPECT_EQ(q->size, 0);
  // invperm maps an element to its heap position, with -1 for absent; clearing must reset it, or
  // stale positions would make elements look present.
  for (int e = 0; e < 8; ++e) EXPECT_EQ(q->invperm->p[e], -1);
  pq_free(q);
}

TEST_F(VantContainers, HeapOrderMatchesASortUnderRandomUpdates) {
  std::mt19937 rng(3);
  prioq* q = prioq_new(200);
  // This array models the queue: -1 marks an element not yet inserted, and an entry changes just
  // when the queue accepts the update. Drawing from 50 priorities for 200 elements forces many
  // ties.
  std::vector<double> prio(200, -1);
  for (int step = 0; step < 2000; ++step) {
    const uint32_t e = rng() % 200;
    const double p = static_cast<double>(rng() % 50);
    if (prioq_insert_replace_larger(q, e, p) == 1) prio[e] = p;
  }
  double last = 1e300;
  int count = 0;
  while (q->size > 0) {
    // The priority is read before the removal, which returns just the index.
    const double top = pq_get_max_priority(q);
    const int e = pq_remove_max(q);
    EXPECT_EQ(top, prio[e]);
    EXPECT_LE(top, last);
    last = top;
    ++count;
  }
  EXPECT_EQ(count, static_cast<int>(std::count_if(prio.begin(), prio.end(), [](double p) { return p >= 0; })));
  pq_free(q);
}

TEST_F(VantContainers, DecrementBelowZeroIsRefused) {
  prioq* q = prioq_new(2);
  prioq_insert(q, 0, 0.0);
  // The check looks at the priority before subtracting, so 0 may still drop to -1, and the next
  // decrement is refused.
  pq_dec1(q, 0);
  EXPECT_EQ(q->prio[0], -1.0);
  const std::string err = err_of([&] { pq_dec1(q, 0); });
  EXPECT_NE(err.find("Assertion `pq->prio[pq->oind[p_idx]] >= (pq_prio_t) 0' failed."), std::string::npos);
  EXPECT_EQ(q->prio[0], -1.0);
  pq_free(q);
}

TEST_F(VantContainers, PrintShowsOnlyPrioritiesOfElementsInTheHeap) {
  prioq* q = prioq_new(3);  // priorities never set
  prioq_insert(q, 1, 5.0);
  // invperm is indexed by element and org.ind by heap position: element 1 sits at position 0.
  // Elements outside the heap print a dash, as their stored priorities have no defined value.
  EXPECT_EQ(out_of([&] { pq_print(q); }), "values:  (-, 5.0, -)\ninvperm: (-1,  0, -1)\norg.ind: ( 1)\n\n");
  pq_free(q);
}

TEST_F(VantContainers, HeapSortLeavesTheVectorAlone) {
  // The input is unsorted, so sorting in place would show up in the comparison.
  Vec v = real_vec({3, 1, 2});
  pq_heap_sort(v.get());
  EXPECT_EQ(values(v.get()), (std::vector<double>{3, 1, 2}));
}

}  // namespace
