// The by-reference reordering entries: the symmetric weighted matching
// pipelines with nested dissection or reverse Cuthill-McKee, the matching
// ordering with scaling, and reverse Cuthill-McKee of a pattern, all on
// 1-based caller arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "vant_fixture.hpp"

namespace {

using namespace vant_test;

class VantReorderByRef : public VantTest {};

/// A 1-based upper triangle (diagonal first) of a dense symmetric matrix.
struct Upper {
  int n = 0;
  std::vector<int32_t> ia, ja;
  std::vector<double> a;
  // Walks each row from its diagonal to the right. Zero diagonals are stored explicitly by
  // default, so each row starts with its diagonal entry. The matrix {{0, 2}, {2, 0}} gives ia = 1,
  // 3, 4, ja = 1, 2, 2 and a = 0, 2, 0.
  explicit Upper(const Dense& d, bool keep_zero_diagonal = true) : n(static_cast<int>(d.size())) {
    ia.push_back(1);
    for (int i = 0; i < n; ++i) {
      for (int j = i; j < n; ++j)
        if (d[i][j] != 0.0 || (j == i && keep_zero_diagonal)) {
          ja.push_back(j + 1);
          a.push_back(d[i][j]);
        }
      // The 1-based start of the next row, which is one past the entries stored so far.
      ia.push_back(static_cast<int32_t>(ja.size()) + 1);
    }
  }
  // Turns the 1-based triangle back into a dense matrix by writing each entry to both mirrored
  // places, so results can be compared without regard to storage order.
  Dense full() const {
    Dense d(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i)
      for (int q = ia[i] - 1; q < ia[i + 1] - 1; ++q) d[i][ja[q] - 1] = d[ja[q] - 1][i] = a[q];
    return d;
  }
};

// Sorts a copy and expects 0, 1, 2 and so on. A duplicate, a negative or a too large entry breaks
// that sequence; an empty vector passes.
bool is_permutation(const std::vector<int32_t>& p) {
  std::vector<int32_t> s = p;
  std::sort(s.begin(), s.end());
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] != static_cast<int32_t>(i)) return false;
  return true;
}

/// A symmetric indefinite 8 x 8 matrix with zero diagonal entries (a small
/// saddle point), which the matching pairs into 2x2 blocks.
Dense saddle() {
  Dense d(8, std::vector<double>(8, 0.0));
  // Variables 0 to 4 form a tridiagonal block with diagonal 2 to 6 and -1 beside it. Variables 5
  // to 7 keep a zero diagonal and connect to the others only through b.
  for (int i = 0; i < 5; ++i) d[i][i] = 2.0 + i;
  for (int i = 0; i + 1 < 5; ++i) d[i][i + 1] = d[i + 1][i] = -1.0;
  const double b[3][5] = {{1, 0, 2, 0, 0}, {0, 3, 0, 1, 0}, {0, 0, 0, 4, 5}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) d[5 + r][c] = d[c][5 + r] = b[r][c];
  return d;
}

TEST_F(VantReorderByRef, WsmpWithGivenIdentityReturnsTheInputUnchanged) {
  Upper m(saddle());
  const Upper before = m;
  // The fill values tell written from unwritten: the -7 entries must all be replaced by the
  // matrix, while the -3 entries in blocks must survive.
  std::vector<int32_t> ia_out(m.n + 1, -7), ja_out(m.ja.size(), -7), perm(m.n), blocks(m.n, -3);
  std::vector<double> a_out(m.a.size(), -7.0), scaling(m.n, 1.0);
  // Permutations count from 0, although the matrix arrays count from 1.
  for (int i = 0; i < m.n; ++i) perm[i] = i;
  int n = m.n;
  EXPECT_EQ(smat_reordering_velquor_wsmp_(&n, m.ia.data(), m.ja.data(), m.a.data(), ia_out.data(), ja_out.data(),
                                          a_out.data(), perm.data(), scaling.data(), blocks.data(), 1),
            1);
  EXPECT_EQ(ia_out, m.ia);
  EXPECT_EQ(ja_out, m.ja);
  EXPECT_EQ(a_out, m.a);
  // With the last argument 1 the caller supplies ordering and scaling, and the block numbers are
  // not written.
  EXPECT_EQ(blocks, std::vector<int32_t>(m.n, -3));
  EXPECT_EQ(m.ia, before.ia);
  EXPECT_EQ(m.ja, before.ja);
}

TEST_F(VantReorderByRef, WsmpPairsAZeroDiagonalTwoByTwo) {
  Upper m(Dense{{0.0, 2.0}, {2.0, 0.0}});
  std::vector<int32_t> ia_out(3), ja_out(3), perm(2, -1), blocks(2, -1);
  std::vector<double> a_out(3), scaling(2);
  int n = 2;
  EXPECT_EQ(smat_reordering_velquor_wsmp_(&n, m.ia.data(), m.ja.data(), m.a.data(), ia_out.data(), ja_out.data(),
                                          a_out.data(), perm.data(), scaling.data(), blocks.data(), 0),
            1);
  // Both positions carry number 0, so the two variables form one 2x2 block.
  EXPECT_EQ(blocks, (std::vector<int32_t>{0, 0}));
  EXPECT_TRUE(is_permutation(perm));
  // The coupling 2 is scaled from both sides to magnitude 1: (1/sqrt 2) * 2 * (1/sqrt 2) = 1.
  EXPECT_NEAR(scaling[0], 1.0 / std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(scaling[1], 1.0 / std::sqrt(2.0), 1e-15);
  for (int q = 0; q < ia_out[2] - 1; ++q) {
    // Entry q lies in the first row while q < ia_out[1] - 1. Its 1-based diagonal column is then
    // 1, otherwise 2. Position within the row is not assumed.
    const bool diagonal = ja_out[q] == (q < ia_out[1] - 1 ? 1 : 2);
    EXPECT_NEAR(a_out[q], diagonal ? 0.0 : 1.0, 1e-15) << q;
  }
}

TEST_F(VantReorderByRef, WsmpReturnsTheScaledPermutedMatrixAndItsBlocks) {
  Upper m(saddle());
  // The reference is expanded before the call, so it holds the input values whatever the call does
  // to its arrays.
  const Dense A = m.full();
  std::vector<int32_t> ia_out(m.n + 1), ja_out(m.ja.size()), perm(m.n), blocks(m.n);
  std::vector<double> a_out(m.a.size()), scaling(m.n);
  int n = m.n;
  ASSERT_EQ(smat_reordering_velquor_wsmp_(&n, m.ia.data(), m.ja.data(), m.a.data(), ia_out.data(), ja_out.data(),
                                          a_out.data(), perm.data(), scaling.data(), blocks.data(), 0),
            1);
  ASSERT_TRUE(is_permutation(perm));
  // Output = P S A S P^T with p[old] = new, stored as its upper triangle.
  Upper out(Dense(n, std::vector<double>(n, 0.0)));
  out.ia = ia_out;
  out.ja = ja_out;
  out.a = a_out;
  const Dense got = out.full();
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      EXPECT_NEAR(got[perm[i]][perm[j]], scaling[i] * A[i][j] * scaling[j], 1e-14) << i << " " << j;
  // Blocks: consecutive numbers from 0, each used by one position or by two
  // neighbouring ones; the zero diagonals sit in 2x2 blocks.
  int next = 0;
  // Steps over one block per turn. For the numbers 0, 0, 1, 2, 2 the positions visited are 0, 2
  // and 3. A block of three fails the assertion, since its third position still carries the old
  // number when next has moved on.
  for (int t = 0; t < n;) {
    ASSERT_EQ(blocks[t], next) << t;
    if (t + 1 < n && blocks[t + 1] == next) t += 2;
    else ++t;
    ++next;
  }
  for (int i = 5; i < 8; ++i) {
    // Original variables 5 to 7 are the ones with a zero diagonal; perm gives their new position,
    // whose left or right neighbour must share the block number.
    const int t = perm[i];
    const bool paired = (t > 0 && blocks[t - 1] == blocks[t]) || (t + 1 < n && blocks[t + 1] == blocks[t]);
    EXPECT_TRUE(paired) << "zero diagonal " << i << " at " << t;
  }
}

TEST_F(VantReorderByRef, MatchRcmReturnsIdentityUnitScalingAndTheBlocks) {
  Upper m(saddle());
  std::vector<int32_t> ia_out(m.n + 1), ja_out(m.ja.size()), perm(m.n, -1), blocks(m.n, -1);
  std::vector<double> a_out(m.a.size()), scaling(m.n, -1.0);
  int n = m.n;
  // These messages go to standard output and not to the log, so the call runs inside the capture.
  const std::string out = out_of([&] {
    EXPECT_EQ(smat_reordering_match_rcm_(&n, m.ia.data(), m.ja.data(), m.a.data(), ia_out.data(), ja_out.data(),
                                         a_out.data(), perm.data(), scaling.data(), blocks.data()),
              1);
  });
  EXPECT_NE(out.find("Returning Symmetric Weighted Matching Ordering + Reverse Cuthill-McKee + Scaling reordering ... 8\n"),
            std::string::npos);
  EXPECT_NE(out.find("Set scaling to one e\n"), std::string::npos);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(perm[i], i);
    EXPECT_EQ(scaling[i], 1.0);
  }
  // Identity ordering and unit scaling leave nothing to change, so the output equals the input
  // triangle.
  EXPECT_EQ(ia_out, m.ia);
  EXPECT_EQ(ja_out, m.ja);
  EXPECT_EQ(a_out, m.a);
  EXPECT_EQ(blocks[0], 0);
  EXPECT_LT(*std::max_element(blocks.begin(), blocks.end()), n);
  // For n = 8 the largest allowed block number is 5.
  EXPECT_LE(*std::max_element(blocks.begin(), blocks.end()), n - 3);  // three zero diagonals paired
}

TEST_F(VantReorderByRef, ScalingEntryScalesTheCallersValues) {
  // The zero coupling is not stored, so each row has one entry and ia is 1, 2, 3.
  Upper m(Dense{{4.0, 0.0}, {0.0, 9.0}});
  std::vector<int32_t> perm(2, -1);
  std::vector<double> scaling(2);
  int n = 2;
  EXPECT_EQ(smat_reordering_scaling_(&n, m.ia.data(), m.ja.data(), m.a.data(), perm.data(), scaling.data()), 1);
  EXPECT_EQ(perm, (std::vector<int32_t>{0, 1}));
  // The factors are 1/sqrt(4) and 1/sqrt(9). Applied from both sides they turn the diagonal into 4
  // * 0.5 * 0.5 = 1 and 9 / 9 = 1.
  EXPECT_NEAR(scaling[0], 0.5, 1e-15);
  EXPECT_NEAR(scaling[1], 1.0 / 3.0, 1e-15);
  // The caller's value array is overwritten with the scaled entries; a caller who needs the
  // original values must keep a copy.
  EXPECT_NEAR(m.a[0], 1.0, 1e-15);
  EXPECT_NEAR(m.a[1], 1.0, 1e-15);
  EXPECT_EQ(m.ia, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_NE(log().find("WARNING: Permutation is the identical permutation!"), std::string::npos);
}

TEST_F(VantReorderByRef, SpikeRcmOrdersAPathFromAnEnd) {
  // Tridiagonal 6 x 6 in general storage, numbered randomly: RCM must give
  // a path order (neighbours at distance 1).
  const int order[6] = {3, 0, 5, 1, 4, 2};  // the path visits these vertices
  Dense d(6, std::vector<double>(6, 0.0));
  for (int t = 0; t < 6; ++t) d[order[t]][order[t]] = 4.0;
  for (int t = 0; t + 1 < 6; ++t) d[order[t]][order[t + 1]] = d[order[t + 1]][order[t]] = -1.0;
  // This entry gets both triangles, unlike the ones above, so the arrays are built here and not
  // with Upper.
  std::vector<int32_t> ia{1}, ja;
  std::vector<double> a;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j)
      if (d[i][j] != 0.0) {
        ja.push_back(j + 1);
        a.push_back(d[i][j]);
      }
    ia.push_back(static_cast<int32_t>(ja.size()) + 1);
  }
  std::vector<int32_t> perm(6, -1);
  int n = 6;
  EXPECT_EQ(smat_reordering_spikercm_(&n, ia.data(), ja.data(), a.data(), perm.data()), 1);
  ASSERT_TRUE(is_permutation(perm));
  // perm maps old to new numbers, so vertices that follow each other on the path 3, 0, 5, 1, 4, 2
  // must land on adjacent positions.
  for (int t = 0; t + 1 < 6; ++t) EXPECT_EQ(std::abs(perm[order[t]] - perm[order[t + 1]]), 1) << t;
  // Either direction along the path is a valid result, so vertex 3 may come first or last.
  EXPECT_TRUE(perm[order[0]] == 0 || perm[order[0]] == 5);
}

TEST_F(VantReorderByRef, BadInputIsRefusedWithOutputsUntouched) {
  Upper m(saddle());
  std::vector<int32_t> perm(m.n, -9);
  std::vector<double> scaling(m.n, -9.0);
  int n = m.n;
  std::vector<int32_t> bad_ja = m.ja;
  // Column 99 lies outside 1 to 8.
  bad_ja[3] = 99;
  EXPECT_EQ(smat_reordering_scaling_(&n, m.ia.data(), bad_ja.data(), m.a.data(), perm.data(), scaling.data()), 0);
  std::vector<int32_t> bad_ia = m.ia;
  // A 1-based row pointer array has to start with 1.
  bad_ia[0] = 0;
  EXPECT_EQ(smat_reordering_spikercm_(&n, bad_ia.data(), m.ja.data(), m.a.data(), perm.data()), 0);
  // A given ordering that is not a permutation.
  std::vector<int32_t> ia_out(m.n + 1, -9), ja_out(m.ja.size()), blocks(m.n);
  std::vector<double> a_out(m.a.size());
  // Eight zeros are all in range, but they repeat one position.
  std::vector<int32_t> twice(m.n, 0);
  std::vector<double> ones(m.n, 1.0);
  // The capture keeps the text written to standard error out of the test output; the text itself
  // is not checked.
  err_of([&] {
    EXPECT_EQ(smat_reordering_velquor_wsmp_(&n, m.ia.data(), m.ja.data(), m.a.data(), ia_out.data(), ja_out.data(),
                                            a_out.data(), twice.data(), ones.data(), blocks.data(), 1),
              0);
  });
  // The same perm went into both refused calls above, so the -9 entries show that neither of them
  // wrote to it.
  EXPECT_EQ(perm, std::vector<int32_t>(m.n, -9));
  EXPECT_EQ(scaling, std::vector<double>(m.n, -9.0));
  EXPECT_EQ(ia_out, std::vector<int32_t>(m.n + 1, -9));
}

}  // namespace
