// Dense vector vec: the kind rules of copies and combinations, reductions in
// index order, resizing, printing, and the refusals of operations whose
// operands do not fit.
#include <cfloat>
#include <cmath>
#include <limits>

#include "vant_fixture.hpp"

namespace {

using namespace vant_test;

// Exercises the dense vector routines through small hand-computed cases. Complex vectors store n
// entries as 2n interleaved doubles, real part then imaginary part, so their expected lists are
// twice as long as n. Many routines take the destination first: a null one yields a new vector,
// which the tests hand to a Vec, while a given one is overwritten and returned. Messages gather in
// the captured log until clear_log is called, so tests that compare the whole log depend on which
// calls ran before.
class VantVec : public VantTest {};

TEST_F(VantVec, EmptyVectorsAreValidEverywhere) {
  Vec v(vec_new(0)), w(vec_new_zero(0, 1));
  ASSERT_TRUE(v && w);
  EXPECT_EQ(vec_1_norm(v.get()), 0.0);
  EXPECT_EQ(vec_euclid_norm(v.get()), 0.0);
  EXPECT_EQ(vec_inf_norm(v.get()), 0.0);
  // The minimum over no entries is the largest finite double, the neutral start value of a minimum
  // search.
  EXPECT_EQ(vec_min_norm(v.get()), 1.7976931348623157e308);
  EXPECT_EQ(vec_equal(v.get(), v.get()), 1);
  EXPECT_EQ(vec_dot(v.get(), v.get()), 0.0);
  vec_print(v.get());
  // The whole log is compared, so the norm, equality and dot calls above must print nothing of
  // their own.
  EXPECT_EQ(log(),
            "[VELQUOR/ML]>> Inf_Norm of Vector 0.000000e+00\n[VELQUOR/ML]>> (\n[VELQUOR/ML]>> )\n[VELQUOR/ML]>>  \n");
  vec_release(nullptr);  // nothing
}

TEST_F(VantVec, ComplexDotHasNoConjugationAndNormsUseModuli) {
  Vec a = cpx_vec({{1, 1}});
  // The start values differ from both expected results, so an output that is never written fails
  // the test.
  double re = -1, im = -1;
  vec_dot_cpx(a.get(), a.get(), &re, &im);
  EXPECT_EQ(re, 0.0);
  // (1+i)(1+i) = 1 - 1 + 2i; a conjugated product would give 2 + 0i instead.
  EXPECT_EQ(im, 2.0);
  EXPECT_DOUBLE_EQ(vec_euclid_norm(a.get()), std::sqrt(2.0));
  Vec b = cpx_vec({{1, 0}, {0, 1}});
  EXPECT_EQ(vec_euclid_norm_cpx(b.get()), 0.0);  // |1 + i^2|
  Vec c = cpx_vec({{2, 0}});
  // The result is the modulus of the unconjugated sum of squares with no root taken: 2 * 2 = 4,
  // not 2.
  EXPECT_EQ(vec_euclid_norm_cpx(c.get()), 4.0);
  Vec d = cpx_vec({{3, 4}, {0, -1}});
  EXPECT_EQ(vec_inf_norm(d.get()), 5.0);
  EXPECT_EQ(vec_min_norm(d.get()), 1.0);
  EXPECT_EQ(vec_1_norm(d.get()), 6.0);
}

TEST_F(VantVec, ReductionsAccumulateInIndexOrder) {
  // The order decides the result: 1e16 + 1 rounds back to 1e16, -1e16 then leaves 0, and the last
  // two entries give 1.5. The exact sum is 2.5, so a reordered or compensated reduction can be
  // told apart.
  const std::vector<double> x{1e16, 1.0, -1e16, 1.0, 0.5};
  Vec v = real_vec(x), one = real_vec({1, 1, 1, 1, 1});
  double s = 0.0;
  for (double e : x) s += e;
  EXPECT_EQ(vec_dot(v.get(), one.get()), s);  // a plain loop, bit for bit
}

TEST_F(VantVec, CopiesFollowTheKindRules) {
  Vec r = real_vec({1, 2, 3});
  Vec c(vec_new_cpx(3));
  ASSERT_EQ(vec_copy(c.get(), r.get()), c.get());
  EXPECT_EQ(values(c.get()), (std::vector<double>{1, 0, 2, 0, 3, 0}));
  Vec fresh(vec_copy(nullptr, c.get()));
  // With a null destination the copy takes its kind from the source.
  EXPECT_EQ(fresh->is_complex, 1);
  EXPECT_EQ(values(fresh.get()), values(c.get()));

  Vec s(vec_copy_scaled(nullptr, r.get(), -2.0));
  EXPECT_EQ(values(s.get()), (std::vector<double>{-2, -4, -6}));
  Vec z = cpx_vec({{1, 2}});
  Vec zs(vec_copy_scaled_cpx(nullptr, z.get(), 0.0, 1.0));  // times i
  EXPECT_EQ(values(zs.get()), (std::vector<double>{-2, 1}));
  Vec cat(vec_concat(nullptr, r.get(), s.get()));
  EXPECT_EQ(values(cat.get()), (std::vector<double>{1, 2, 3, -2, -4, -6}));
  vec_set_cpx(c.get(), 1.5, -1.0);
  EXPECT_EQ(values(c.get()), (std::vector<double>{1.5, -1, 1.5, -1, 1.5, -1}));
  // The imaginary parts are -1 at this point, so the zeros expected next show that a real fill
  // clears them.
  vec_set(c.get(), 7.0);
  EXPECT_EQ(values(c.get()), (std::vector<double>{7, 0, 7, 0, 7, 0}));
}

TEST_F(VantVec, MismatchedCopiesAndCombinationsAreRefused) {
  // Each of these would write or read past an array; each is refused with
  // an error message and a NULL result, leaving the destination alone.
  Vec r3 = real_vec({1, 2, 3}), r2 = real_vec({5, 6}), c3(vec_new_zero_cpx(3));
  // The call is held as a function so that the loop can clear the log and take a snapshot before
  // running it.
  struct Case {
    const char* name;
    std::function<vec*()> call;
    const char* text;
  };
  const Case cases[] = {
      {"copy complex into real", [&] { return vec_copy(r3.get(), c3.get()); }, "vec_copy"},
      {"copy into a shorter one", [&] { return vec_copy(r2.get(), r3.get()); }, "vec_copy"},
      {"axpby mixed kinds", [&] { return vec_axpby(r3.get(), r3.get(), c3.get(), 1.0, 1.0); }, "vec_axpby"},
      {"axpby complex into real", [&] { return vec_axpby(r3.get(), c3.get(), c3.get(), 1.0, 1.0); }, "vec_axpby"},
      {"axpby_cpx with a real y", [&] { return vec_axpby_cpx(nullptr, c3.get(), r3.get(), 1.0, 0.0, 1.0); },
       "vec_axpby_cpx"},
  };
  for (const auto& c : cases) {
    clear_log();
    // r2 is the destination of the copy that is too long for it; the snapshot shows that not even
    // the two entries that would fit are written.
    const std::vector<double> before = values(r2.get());
    EXPECT_EQ(c.call(), nullptr) << c.name;
    EXPECT_NE(log().find(std::string("[VELQUOR/ML]>> ERROR: ") + c.text), std::string::npos) << c.name << log();
    EXPECT_EQ(values(r2.get()), before);
  }
  // Violated preconditions name their condition on standard error.
  std::string err = err_of([&] { EXPECT_EQ(vec_add(nullptr, r3.get(), r2.get()), nullptr); });
  EXPECT_NE(err.find("Assertion `v1->n == v2->n' failed."), std::string::npos) << err;
  // A dot product returns a double and has no null to signal refusal, so it gives NaN, which needs
  // isnan because NaN compares unequal to itself.
  err = err_of([&] { EXPECT_TRUE(std::isnan(vec_dot(r3.get(), c3.get()))); });
  EXPECT_NE(err.find("Assertion `!v1->is_complex && !v2->is_complex'"), std::string::npos) << err;
}

TEST_F(VantVec, LinearCombinations) {
  Vec x = real_vec({1, 2}), y = real_vec({10, 20});
  Vec a(vec_add(nullptr, x.get(), y.get()));
  Vec s(vec_sub(nullptr, x.get(), y.get()));
  // The factor belongs to x: 3 * 1 + 10 = 13 and 3 * 2 + 20 = 26.
  Vec p(vec_axpy(nullptr, x.get(), y.get(), 3.0));
  Vec q(vec_axpby(nullptr, x.get(), y.get(), 2.0, -1.0));
  EXPECT_EQ(values(a.get()), (std::vector<double>{11, 22}));
  EXPECT_EQ(values(s.get()), (std::vector<double>{-9, -18}));
  EXPECT_EQ(values(p.get()), (std::vector<double>{13, 26}));
  EXPECT_EQ(values(q.get()), (std::vector<double>{-8, -16}));
  // This overwrites x, so it must come after the combinations that read the original values.
  vec_axpy(x.get(), x.get(), y.get(), 1.0);  // dst may be x
  EXPECT_EQ(values(x.get()), (std::vector<double>{11, 22}));

  Vec cx = cpx_vec({{1, 1}}), cy = cpx_vec({{0, 2}});
  Vec z(vec_axpy_cpx(nullptr, cx.get(), cy.get(), 2.0));
  EXPECT_EQ(z->is_complex, 1);
  EXPECT_EQ(values(z.get()), (std::vector<double>{2, 4}));
  // The arguments 0.0 and 1.0 are the real and imaginary parts of the factor of cx; the last one
  // is the real factor of cy.
  Vec w(vec_axpby_cpx(nullptr, cx.get(), cy.get(), 0.0, 1.0, 1.0));  // i (1+i) + 2i
  EXPECT_EQ(values(w.get()), (std::vector<double>{-1, 3}));
  Vec viaaxpy(vec_axpy(nullptr, cx.get(), cy.get(), 2.0));  // complex goes through axpy_cpx
  EXPECT_EQ(values(viaaxpy.get()), values(z.get()));
}

TEST_F(VantVec, ElementWiseScalings) {
  Vec c = cpx_vec({{1, 2}, {3, -1}});
  Vec s = cpx_vec({{0, 1}, {2, 0}});
  // The steps on c build on each other, so each expected list starts from the one before. Here
  // (1+2i) * i = -2+i and (3-i) * 2 = 6-2i.
  vec_scale_vec(c.get(), s.get());
  EXPECT_EQ(values(c.get()), (std::vector<double>{-2, 1, 6, -2}));
  Vec r = real_vec({2, 3});
  vec_scale_vec(c.get(), r.get());  // complex by real scales both parts
  EXPECT_EQ(values(c.get()), (std::vector<double>{-4, 2, 18, -6}));
  // Each entry is multiplied by the square of its scale, 4 and 9: -4 becomes -16 and 18 becomes
  // 162.
  vec_scale_vec_squared(c.get(), r.get());
  EXPECT_EQ(values(c.get()), (std::vector<double>{-16, 8, 162, -54}));
  vec_scale_vec_recip(c.get(), r.get());
  EXPECT_EQ(values(c.get()), (std::vector<double>{-8, 4, 54, -18}));
  vec_scale_vec_recip(c.get(), nullptr);  // nothing
  Vec sq(vec_copy_scale_vec_squared(nullptr, r.get(), r.get()));
  EXPECT_EQ(values(sq.get()), (std::vector<double>{8, 27}));
  // The temporary operand lives until the end of this full expression, so its raw pointer stays
  // valid during the call.
  Vec cs(vec_copy_scale_vec(nullptr, cpx_vec({{1, 1}, {1, 0}}).get(), s.get()));
  EXPECT_EQ(values(cs.get()), (std::vector<double>{-1, 1, 2, 0}));
  Vec m(vec_mul(nullptr, r.get(), r.get()));
  EXPECT_EQ(values(m.get()), (std::vector<double>{4, 9}));
  // Works in place, so r can serve as the scale 2, 3 only above this line.
  vec_recip(r.get());
  EXPECT_EQ(values(r.get()), (std::vector<double>{0.5, 1.0 / 3.0}));
  Vec four = real_vec({4, 9});
  vec_sqrt(four.get());
  vec_apply_func(four.get(), [](double v) { return v + 1; });
  EXPECT_EQ(values(four.get()), (std::vector<double>{3, 4}));
}

TEST_F(VantVec, ResizeReallocatesOnlyAboveTheCapacity) {
  Vec v = real_vec({1, 2, 3, 4});
  double* old = v->v;
  vec_resize(v.get(), 2);
  EXPECT_EQ(v->n, 2u);
  EXPECT_EQ(v->capacity, 4u);
  EXPECT_EQ(v->v, old);
  vec_resize(v.get(), 4);
  // Growing back within the capacity keeps the same storage, and the two entries cut off by the
  // shrink reappear.
  EXPECT_EQ(v->v, old);
  EXPECT_EQ(values(v.get()), (std::vector<double>{1, 2, 3, 4}));
  // 6 exceeds the capacity of 4, so the storage may move and old must not be used any more. Only
  // an entry that existed before is read, since the two added ones have no promised value here.
  vec_resize(v.get(), 6);
  EXPECT_EQ(v->n, 6u);
  EXPECT_EQ(v->capacity, 6u);
  EXPECT_EQ(v->v[3], 4.0);
}

TEST_F(VantVec, WrappersAndViews) {
  double data[4] = {1, 2, 3, 4};
  // The four doubles form two complex entries, and capacity counts entries rather than doubles.
  // The wrapper points at the caller's array without copying it.
  vec* w = vec_new_from_cpx(2, data);
  EXPECT_EQ(w->is_complex, 1);
  EXPECT_EQ(w->capacity, 2u);
  EXPECT_EQ(w->v, data);
  // data lives on the stack and must not be freed, which is why w is a plain pointer and not a
  // Vec.
  std::free(w);  // a wrapper's record alone
  vec view;
  // Fills in a record owned by the caller without allocating: the length is 3 but there is no
  // storage yet, so v has to be set before entries are accessed.
  vec_init(&view, 3);
  EXPECT_EQ(view.n, 3u);
  EXPECT_EQ(view.v, nullptr);
  EXPECT_EQ(view.capacity, 0u);
  EXPECT_EQ(view.is_complex, 0);
  Vec r(vec_new(3));
  // The count comes from the destination: three of the four doubles are read.
  vec_copy_from(r.get(), data);
  EXPECT_EQ(values(r.get()), (std::vector<double>{1, 2, 3}));
}

TEST_F(VantVec, ComparisonsAndChecks) {
  Vec a = real_vec({1, -2}), b = real_vec({1, -2 + 1e-10});
  EXPECT_EQ(vec_equal(a.get(), b.get()), 0);
  EXPECT_EQ(vec_equal_up_to(a.get(), b.get(), 1e-9), 1);
  EXPECT_EQ(vec_check_positive(a.get()), 0);
  Vec z = real_vec({0, 3});
  EXPECT_EQ(vec_check_positive(z.get()), 1);  // zero counts as positive
  // The bound applies to magnitudes and is inclusive: |-2| = 2 passes here, while 1.5 fails
  // although both signed values lie below it.
  EXPECT_EQ(vec_check_bound(a.get(), 2.0), 1);
  EXPECT_EQ(vec_check_bound(a.get(), 1.5), 0);
}

TEST_F(VantVec, RandomEntriesLieInTheUnitInterval) {
  Vec c(vec_new_cpx(50));
  vec_rand(c.get());
  for (uint32_t i = 0; i < 50; ++i) {
    EXPECT_GE(c->v[2 * i], 0.0);
    EXPECT_LE(c->v[2 * i], 1.0);
    // Only real parts are random; a complex vector ends up with zero imaginary parts.
    EXPECT_EQ(c->v[2 * i + 1], 0.0);
  }
}

TEST_F(VantVec, PrintShortensBeyondTwentySixEntries) {
  // 27 is the shortest length that is abbreviated: entries 0 to 12 and 14 to 26 are printed, and
  // the dots replace entry 13 alone.
  std::vector<double> x(27);
  for (int i = 0; i < 27; ++i) x[i] = i;
  Vec v = real_vec(x);
  vec_print(v.get());
  const std::string text = log();
  std::string expected = "[VELQUOR/ML]>> Inf_Norm of Vector 2.600000e+01\n[VELQUOR/ML]>> (\n";
  char line[64];
  for (int i = 0; i < 13; ++i) {
    std::snprintf(line, sizeof line, "[VELQUOR/ML]>> %15.8f \n", static_cast<double>(i));
    expected += line;
  }
  expected += "[VELQUOR/ML]>>  ... \n";
  for (int i = 14; i < 27; ++i) {
    std::snprintf(line, sizeof line, "[VELQUOR/ML]>> %15.8f \n", static_cast<double>(i));
    expected += line;
  }
  expected += "[VELQUOR/ML]>> )\n[VELQUOR/ML]>>  \n";
  EXPECT_EQ(text, expected);
  clear_log();
  Vec two = real_vec({1.5, -2});
  // The name goes to standard output while the vector's body goes to the log, so the captured text
  // is the label alone.
  const std::string out = out_of([&] { vec_print_named(two.get(), "b"); });
  EXPECT_EQ(out, "b: ");
  // Drops the body just printed, so that the comparison below sees the full print only.
  clear_log();
  vec_print_full(two.get());
  EXPECT_EQ(log(),
            "[VELQUOR/ML]>> Inf_Norm of Vector 2.000000e+00\n[VELQUOR/ML]>> (\n"
            "[VELQUOR/ML]>> All components in vector\n[VELQUOR/ML]>>  0-index: 1.500000e+00 \n"
            "[VELQUOR/ML]>>  1-index: -2.000000e+00 \n[VELQUOR/ML]>> )\n[VELQUOR/ML]>>  \n");
}

}  // namespace
