// The matching stage of an analysis: what it leaves in the handle
// (match_perm, scale_factors, the padded matrix), the control words it sets,
// its failures with their sub-codes, and the caller's pattern coming back
// unchanged on every path.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "interface/matching_slots.hpp"
#include "sparse/smat.hpp"
#include "common/memory.hpp"
#include "test_matrices.hpp"

namespace {

using velquor::CallState;
using velquor::ControlBlock;
using velquor::Handle;
using velquor::MatchingStageArgs;
using velquor::MatchingStageResult;
namespace ci = velquor::ci;
namespace slot = velquor::slot;

/// A handle holding only a control block, as the analysis start leaves it.
struct StageHandle {
  // The slots are null until filled. handle() points into this array, so the object must stay in
  // place while a Handle to it is in use.
  std::array<void*, 64> slots{};
  ControlBlock* c = nullptr;
  std::int64_t analysis_kb = 0, kept_kb = 0;

  StageHandle(int kind, int scaling = 1) {
    // calloc zeroes the block, so control words not set below, such as schur_size, start at 0.
    // word() goes through c, which therefore has to be set first.
    c = static_cast<ControlBlock*>(std::calloc(1, sizeof(ControlBlock)));
    slots[slot::basic] = c;
    word(ci::matching_kind) = kind;
    word(ci::scaling) = scaling;
    word(ci::ordering) = 0;
    word(ci::parts) = 1;
    word(ci::part_list_length) = 16;
    word(ci::partitioned_parts) = 1;
  }
  ~StageHandle() {
    // Both areas may still be null, as after a run without matching on a symmetric type. The
    // padded matrix is a structure with its own destroy call, and the control block came from
    // calloc.
    for (int s : {slot::match_perm, slot::scale_factors}) velquor::release_area(slots[static_cast<std::size_t>(s)]);
    velquor::destroy_padded_matrix(slots[slot::padded_2x2]);
    std::free(c);
  }
  std::int32_t& word(int pos) { return velquor::comi(*c, pos); }
  Handle handle() { return Handle(slots.data()); }
  const int* match_perm() const { return static_cast<const int*>(slots[slot::match_perm]); }
  const double* scale() const { return static_cast<const double*>(slots[slot::scale_factors]); }
};

struct StageRun {
  std::int32_t error = 0;
  CallState st;
  MatchingStageResult out;
};

StageRun run(StageHandle& h, vqsupport::Csr& m, int type) {
  StageRun r;
  MatchingStageArgs args;
  args.n = m.n;
  args.nnz = m.nnz();
  args.matrix_type = type;
  args.max_fac_store = 1;
  args.a = m.a.data();
  args.ia = m.ia.data();
  args.ja = m.ja.data();
  args.analysis_kb = &h.analysis_kb;
  args.kept_kb = &h.kept_kb;
  // The stage gets pointers into m itself, so only copies made beforehand can reveal a change. The
  // comparison also runs after a failed stage.
  const auto ia = m.ia;
  const auto ja = m.ja;
  r.error = velquor::matching_stage(h.handle(), args, r.st, r.out);
  EXPECT_EQ(m.ia, ia) << "row starts changed";
  EXPECT_EQ(m.ja, ja) << "column indices changed";
  return r;
}

vqsupport::Csr market(const char* name, vqsupport::Layout layout = vqsupport::Layout::full) {
  return vqsupport::read_test_matrix(name, layout, false);
}

/// KKT matrix [H B^T; B 0] in the given layout: H a 1D Laplacian of nh
/// unknowns, constraint t coupling unknowns 2t and 2t+1.
vqsupport::Csr kkt(int nh, int nc, vqsupport::Layout layout) {
  std::vector<int> r, c;
  std::vector<double> v;
  const auto add = [&](int i, int j, double x) {
    r.push_back(i + 1);
    c.push_back(j + 1);
    v.push_back(x);
    if (layout == vqsupport::Layout::full && i != j) {
      r.push_back(j + 1);
      c.push_back(i + 1);
      v.push_back(x);
    }
  };
  for (int i = 0; i < nh; ++i) {
    add(i, i, 2.0 + 0.01 * i);
    if (i + 1 < nh) add(i, i + 1, -1.0);
  }
  for (int t = 0; t < nc; ++t) {
    // 2 * nc must not exceed nh, or 2t + 1 would number a constraint instead of an unknown of H.
    add(2 * t, nh + t, 1.0);
    add(2 * t + 1, nh + t, -2.0);
  }
  return vqsupport::from_triplets(nh + nc, r, c, v, layout, true);
}

bool is_one_based_perm(const int* p, int n) {
  std::vector<int> s(p, p + n);
  // Signs are dropped first, so a negative entry counts by its magnitude.
  for (auto& x : s) x = std::abs(x);
  std::sort(s.begin(), s.end());
  for (int i = 0; i < n; ++i)
    if (s[static_cast<std::size_t>(i)] != i + 1) return false;
  return true;
}

// The first n factors belong to columns, the next n to rows, and match_perm[j] = i + 1 says that
// column j is matched to row i. Scaling must bring each matched entry to 1 and leave none above
// it. The memory total counts 2n ints as (2n + 3) / 2 eight-byte words: n = 10 gives 11 words, 88
// bytes for 80.
TEST(MatchingStage, UnsymmetricMatchingScalesToUnitMatchedEntries) {
  vqsupport::Csr m = market("west0479.mtx");
  StageHandle h(1);
  const StageRun r = run(h, m, 11);
  ASSERT_EQ(r.error, 0);
  const int n = m.n;
  ASSERT_TRUE(is_one_based_perm(h.match_perm(), n));
  const double* C = h.scale();
  const double* R = h.scale() + n;
  double worst = 0.0;
  std::vector<double> matched(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int k = m.ia[static_cast<std::size_t>(i)] - 1; k < m.ia[static_cast<std::size_t>(i) + 1] - 1; ++k) {
      const int j = m.ja[static_cast<std::size_t>(k)] - 1;
      const double s = std::fabs(R[i] * m.a[static_cast<std::size_t>(k)] * C[j]);
      worst = std::max(worst, s);
      if (h.match_perm()[j] == i + 1) matched[static_cast<std::size_t>(j)] = s;
    }
  EXPECT_LE(worst, 1.0 + 1e-12);
  for (int j = 0; j < n; ++j) EXPECT_NEAR(matched[static_cast<std::size_t>(j)], 1.0, 1e-12) << j;
  // match_perm (n x 2 ints), scale_factors (2n doubles), two temporaries.
  EXPECT_EQ(h.analysis_kb, velquor::kb_of((2 * n + 3) / 2 * 8) + velquor::kb_of(2 * n * 8) +
                               velquor::kb_of((6 * n + 20) * 4) + velquor::kb_of((3 * n + m.nnz()) * 8));
}

// Values alternate real and imaginary part, so (1, 3) is 5i and (3, 1) is 3 + 4i, both of
// magnitude 5. With 2 at (2, 2) the matched product is 50, against 2e-6 along the diagonal; real
// parts alone would show 0 at (1, 3).
TEST(MatchingStage, ComplexUnsymmetricMatchesMagnitudes) {
  // A 3x3 complex matrix whose large entries form the anti-diagonal.
  vqsupport::Csr m = vqsupport::from_triplets(
      3, {1, 1, 2, 2, 3, 3}, {1, 3, 2, 3, 1, 3}, {1e-3, 0, 0, 5, 2, 0, 1, 1, 3, 4, 0, 1e-3}, vqsupport::Layout::full,
      false, true);
  StageHandle h(1);
  ASSERT_EQ(run(h, m, 13).error, 0);
  EXPECT_EQ(std::vector<int>(h.match_perm(), h.match_perm() + 3), (std::vector<int>{3, 2, 1}));
  // |5i| on (1,3) scaled to 1.
  EXPECT_NEAR(h.scale()[3 + 0] * 5.0 * h.scale()[2], 1.0, 1e-12);
}

// Kind 0 still fills both areas for type 11, with neutral content. Type -2 gets no matching area,
// and its scaling word is cleared although the handle asked for scaling.
TEST(MatchingStage, WithoutMatchingUnsymmetricTypesGetIdentityOthersNothing) {
  vqsupport::Csr m = market("impcol_a.mtx");
  StageHandle h(0);
  ASSERT_EQ(run(h, m, 11).error, 0);
  for (int k = 0; k < m.n; ++k) EXPECT_EQ(h.match_perm()[k], k + 1);
  for (int k = 0; k < 2 * m.n; ++k) EXPECT_EQ(h.scale()[k], 1.0);

  vqsupport::Csr s = kkt(6, 2, vqsupport::Layout::upper);
  StageHandle hs(0, 1);
  ASSERT_EQ(run(hs, s, -2).error, 0);
  EXPECT_EQ(hs.match_perm(), nullptr);
  EXPECT_EQ(hs.word(ci::scaling), 0);  // no factors to scale with
}

TEST(MatchingStage, FailedAllocationsNameTheirArea) {
  struct Case {
    int k;
    std::int32_t code;
  };
  const Case cases[] = {{1, -403}, {2, -404}, {3, -401}, {4, -402}};
  for (const auto& c : cases) {
    vqsupport::Csr m = market("impcol_a.mtx");
    StageHandle h(1);
    // The failure is armed only after the matrix and the handle exist, and k picks which
    // allocation fails. The sub-codes do not rise with k, so a changed order of allocations shows
    // up here.
    velquor::testing::fail_allocation_after(c.k);
    const StageRun r = run(h, m, 11);
    // The setting lives outside the handle and would outlast this run, so it is switched off
    // before the checks.
    velquor::testing::fail_allocation_after(0);
    EXPECT_EQ(r.error, -2) << c.k;
    EXPECT_EQ(r.st.step_code, c.code) << c.k;
    EXPECT_EQ(r.st.error, -2);
  }
}

TEST(MatchingStage, UnknownMatchingKindFails) {
  vqsupport::Csr m = market("impcol_a.mtx");
  StageHandle h(5);
  const StageRun r = run(h, m, 11);
  EXPECT_EQ(r.error, -6);
  EXPECT_EQ(r.st.step_code, velquor::matching_code::unknown_kind);
}

TEST(MatchingStage, SymmetricIndefiniteGetsAPairedOrderingAndSymmetricScaling) {
  vqsupport::Csr m = kkt(40, 20, vqsupport::Layout::upper);
  const int n = m.n;
  StageHandle h(1);
  const StageRun r = run(h, m, -2);
  ASSERT_EQ(r.error, 0);
  ASSERT_TRUE(is_one_based_perm(h.match_perm(), n));
  // Every constraint (zero diagonal) sits in a pair next to an unknown of H.
  const int* p = h.match_perm();
  // For this symmetric type match_perm is an ordering: p[f] is the 1-based unknown at position f.
  // Unknowns 1 to 40 belong to H, so a larger number is a constraint, and one neighbour from H is
  // enough.
  for (int f = 0; f < n; ++f) {
    if (p[f] - 1 < 40) continue;
    const bool left = f > 0 && p[f - 1] - 1 < 40;
    const bool right = f + 1 < n && p[f + 1] - 1 < 40;
    EXPECT_TRUE(left || right) << "constraint at " << f;
  }
  // D = sqrt(R C) bounds every entry of the symmetric scaled matrix by 1.
  const double* D = h.scale();
  for (int i = 0; i < n; ++i)
    for (int k = m.ia[static_cast<std::size_t>(i)] - 1; k < m.ia[static_cast<std::size_t>(i) + 1] - 1; ++k)
      EXPECT_LE(std::fabs(D[i] * m.a[static_cast<std::size_t>(k)] * D[m.ja[static_cast<std::size_t>(k)] - 1]), 1.0 + 1e-12);
  // Bounds are 1-based and inclusive: n = 60 gives {1, 60, 61, 60}, one domain over everything and
  // then an empty range.
  EXPECT_EQ(r.out.domain_bounds, (std::vector<int>{1, n, n + 1, n}));
  EXPECT_EQ(h.word(ci::parts), 1);
  EXPECT_EQ(h.word(ci::partition_nodes), 1);
  EXPECT_EQ(h.slots[slot::padded_2x2], nullptr);
}

TEST(MatchingStage, PaddedMatrixCarriesTheCallerValuesThroughItsMap) {
  vqsupport::Csr m = kkt(12, 5, vqsupport::Layout::upper);
  StageHandle h(2);
  const StageRun r = run(h, m, -2);
  ASSERT_EQ(r.error, 0);
  ASSERT_NE(h.slots[slot::padded_2x2], nullptr);
  const auto* P = static_cast<const VANTVELQ_smat*>(h.slots[slot::padded_2x2]);
  EXPECT_EQ(P->ia[0], 1);  // kept 1-based
  EXPECT_GE(P->nnz, static_cast<unsigned>(m.nnz()));
  const velquor::PaddedView view = velquor::padded_matrix_view(h.handle());
  ASSERT_TRUE(view);
  EXPECT_EQ(view.nnz, static_cast<std::int64_t>(P->nnz));
  ASSERT_TRUE(velquor::load_padded_values(h.handle(), m.a.data()));
  // Every caller entry lands on its own (row, column); the rest are zeros.
  double sum_p = 0.0, sum_a = 0.0;
  for (int i = 0; i < m.n; ++i) {
    for (int k = m.ia[static_cast<std::size_t>(i)] - 1; k < m.ia[static_cast<std::size_t>(i) + 1] - 1; ++k) {
      // Row starts and columns of P are 1-based but its map holds 0-based positions, hence the - 1
      // on the row bounds and none on the columns.
      const int pos = P->perm->p[k];
      ASSERT_GE(pos, P->ia[i] - 1);
      ASSERT_LT(pos, P->ia[i + 1] - 1);
      EXPECT_EQ(P->ja[pos], m.ja[static_cast<std::size_t>(k)]);
      EXPECT_EQ(view.a[pos], m.a[static_cast<std::size_t>(k)]);
      sum_a += m.a[static_cast<std::size_t>(k)];
    }
  }
  // With every caller entry already checked in place, equal totals show that the added positions
  // sum to zero. The two sums add in different orders, so the comparison allows for rounding.
  for (std::int64_t k = 0; k < view.nnz; ++k) sum_p += view.a[k];
  EXPECT_DOUBLE_EQ(sum_p, sum_a);
  // The padded matrix is part of what the analysis keeps.
  EXPECT_EQ(h.kept_kb, velquor::padded_matrix_kb(P));
  // Matching kind 1 does not use it.
  h.word(ci::matching_kind) = 1;
  // The matrix is still in its slot; the view is refused because of the control word alone, so a
  // filled slot does not mean that the padded matrix is in use.
  EXPECT_FALSE(velquor::padded_matrix_view(h.handle()));
}

TEST(MatchingStage, SchurBlockKeepsItsUnknownsInPlaceAndUnscaled) {
  struct Case {
    int type;
    int kind;
  };
  for (const Case c : {Case{11, 1}, Case{-2, 2}}) {
    const vqsupport::Layout layout = c.type == 11 ? vqsupport::Layout::full : vqsupport::Layout::upper;
    vqsupport::Csr m = kkt(20, 6, layout);
    const int n = m.n, S = 4;
    StageHandle h(c.kind);
    // The size must be set before the run. With n = 26 and S = 4, the 1-based unknowns 23 to 26
    // form the Schur block.
    h.word(ci::schur_size) = S;
    ASSERT_EQ(run(h, m, c.type).error, 0) << c.type;
    for (int k = n - S; k < n; ++k) {
      EXPECT_EQ(h.match_perm()[k], k + 1) << c.type;
      EXPECT_EQ(h.scale()[k], 1.0);
      EXPECT_EQ(h.scale()[n + k], 1.0);
    }
    // Leading unknowns may only be matched or ordered among themselves; a magnitude above 22 would
    // draw a Schur unknown out of its place.
    for (int k = 0; k < n - S; ++k) EXPECT_LE(std::abs(h.match_perm()[k]), n - S);
    if (c.type == -2) {
      // The trailing unknowns are never padded: their rows keep A's pattern.
      const auto* P = static_cast<const VANTVELQ_smat*>(h.slots[slot::padded_2x2]);
      ASSERT_NE(P, nullptr);
      for (int i = n - S; i < n; ++i)
        EXPECT_EQ(P->ia[i + 1] - P->ia[i], m.ia[static_cast<std::size_t>(i) + 1] - m.ia[static_cast<std::size_t>(i)]);
    }
  }
}

TEST(MatchingStage, ConstraintKindPairsEachConstraintWithAnUnknown) {
  for (int type : {11, -2}) {
    const vqsupport::Layout layout = type == 11 ? vqsupport::Layout::full : vqsupport::Layout::upper;
    vqsupport::Csr m = kkt(10, 4, layout);
    StageHandle h(3);
    ASSERT_EQ(run(h, m, type).error, 0) << type;
    ASSERT_TRUE(is_one_based_perm(h.match_perm(), m.n));
    // Only type 11 keeps the matching itself in match_perm. For -2 it holds the ordering, where an
    // entry names the unknown at a position and not its partner.
    if (type == 11) {
      for (int t = 0; t < 4; ++t) {
        const int j = h.match_perm()[10 + t] - 1;  // column of constraint t
        EXPECT_TRUE(j == 2 * t || j == 2 * t + 1) << t;
      }
    }
  }
}

TEST(MatchingStage, SymmetricRowWithoutItsDiagonalIsRejectedAsInput) {
  // Row 2 of the upper triangle lacks its diagonal.
  vqsupport::Csr m = vqsupport::from_triplets(3, {1, 1, 2, 2}, {1, 3, 2, 3}, {1, 1, 1, 1}, vqsupport::Layout::upper, false);
  // In 1-based numbers the triplets are (1, 1), (1, 3), (2, 2) and (2, 3), so the third row is
  // empty; the row 2 named above counts from 0. The result is -1, distinct from -2 for memory and
  // -6 for an unknown kind.
  StageHandle h(1);
  const StageRun r = run(h, m, -2);
  EXPECT_EQ(r.error, -1);
  EXPECT_EQ(r.st.step_code, 23);
}

}  // namespace
