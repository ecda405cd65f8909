// Orderings computed inside the iterative library (identity, independent
// sets, equation blocking, block coupling) and the pieces of the symmetric
// 2x2 matching orderings: matching cycles to 1x1 and 2x2 blocks, the
// condensed graph of a 2x2-blocked pattern and the expansion of its
// ordering, zero 1x1 pivots moved last, and small-diagonal pairs kept
// together.  Orderings write p[old] = new.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "iterative/sparse/smat_internal.hpp"
#include "iterative/order/vant_reorder.hpp"
#include "sparse/bitvec.hpp"
#include "sparse/smat.hpp"

// Computes orderings and hands them back as p[old] = new, mostly by first building a placement
// list (position to vertex) and inverting it at the end. The 2x2 matching functions form a chain.
// The cycles of a matching become pairs and single positions with a bit vector that tells them
// apart, the permuted pattern is condensed to one node per block and ordered, and that ordering is
// expanded back to positions. The bit vector is indexed by position in the matching ordering, not
// by vertex, so it must stay with the ordering it was made for.
#define VANT_SOURCE "src/iterative/order/smat_reorder.cpp"

extern "C" {
// The analysis' condensation of a 2x2-blocked pattern (see compress_2x2_blocks).
VANTVELQ_smat* VANTVELQ_compress_2x2_blocks(const VANTVELQ_smat* B, const VANTVELQ_bitvec* pivots_1x1, int* node_first);
}

namespace velquor::vant {

// The null test comes first because the two arrays are reached through the structure. For the same
// reason the structure is freed last.
void CyclesDeleter::operator()(permcycle* pc) const noexcept {
  if (pc == nullptr) return;
  std::free(pc->elems);
  std::free(pc->start);
  std::free(pc);
}

// Columns must increase strictly, so a repeated column fails as well as an unsorted one. An empty
// row or a row without its diagonal passes, so callers can't conclude from this check that the
// first entry is the diagonal.
void require_upper_sorted(const smat* A) {
  for (std::uint32_t i = 0; i < A->m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      VANT_REQUIRE(A->ja[k] >= static_cast<std::int32_t>(i) && static_cast<std::uint32_t>(A->ja[k]) < A->n,
                   "upper triangle with columns in range");
      VANT_REQUIRE(k == A->ia[i] || A->ja[k] > A->ja[k - 1], "rows sorted by column");
    }
}

// Tests that p is a bijection: n values that are all in range and all distinct must hit every
// target once. For example {0, 2, 2} fails at its third value because bit 2 is already set. The
// text names the failed condition in the caller's terms.
void require_permutation(const perm* p, const char* text) {
  VANT_REQUIRE(p != nullptr, text);
  BitvecPtr seen(vant::bitvec_new(p->n));
  for (std::uint32_t i = 0; i < p->n; ++i) {
    const std::int32_t v = p->p[i];
    // The order of the tests matters: negative values are rejected before the cast to unsigned,
    // and the bit is read only for an index known to be below p->n.
    if (v < 0 || static_cast<std::uint32_t>(v) >= p->n || vant::bitvec_is_set(seen.get(), static_cast<std::uint32_t>(v)))
      precondition_failed("require_permutation", text);
    vant::bitvec_set(seen.get(), static_cast<std::uint32_t>(v));
  }
}

namespace {

// Checks only that the row count matches the permutation. Nothing here demands a square matrix, so
// the orderings below that follow columns filter out those at or above m themselves.
void require_ordering(const smat* A, const perm* p) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(p != nullptr, "perm");
  VANT_REQUIRE(A->m == p->n, "A->m == perm->n");
}

/// p := its inverse, from a placement (position -> vertex).
void placement_to_order(const std::vector<std::int32_t>& at, perm* p) {
  // With at = {2, 0, 1} this writes p[2] = 0, p[0] = 1 and p[1] = 2. The vertices must be distinct
  // and within p; callers establish that, since nothing is checked here.
  for (std::size_t t = 0; t < at.size(); ++t) p->p[at[t]] = static_cast<std::int32_t>(t);
}

/// The first stored value of row v (its diagonal in upper storage) as a
/// magnitude; 0 for an empty row.
double first_value_magnitude(const smat* A, std::int32_t v) {
  const std::int32_t k = A->ia[v];
  if (k >= A->ia[v + 1] || A->a == nullptr) return 0.0;
  // Complex values are stored as interleaved real and imaginary parts. The index is widened before
  // doubling so that 2k can't overflow 32 bits, and hypot avoids overflow in the squares.
  if (A->is_complex) return std::hypot(A->a[2 * static_cast<std::size_t>(k)], A->a[2 * static_cast<std::size_t>(k) + 1]);
  return std::fabs(A->a[k]);
}

// An empty row or a matrix without values gives false here, whereas first_value_magnitude gives 0
// for it. A row with no stored value therefore doesn't count as a zero pivot. The comparison is
// exact, with no tolerance.
bool first_value_is_zero(const smat* A, std::int32_t v) {
  const std::int32_t k = A->ia[v];
  if (k >= A->ia[v + 1] || A->a == nullptr) return false;
  if (A->is_complex) return A->a[2 * static_cast<std::size_t>(k)] == 0.0 && A->a[2 * static_cast<std::size_t>(k) + 1] == 0.0;
  return A->a[k] == 0.0;
}

// Reads the value array without a null test, so the caller must have made sure that values exist
// before asking for an entry.
double entry_magnitude(const smat* A, std::int32_t k) {
  if (A->is_complex) return std::hypot(A->a[2 * static_cast<std::size_t>(k)], A->a[2 * static_cast<std::size_t>(k) + 1]);
  return std::fabs(A->a[k]);
}

/// The claim listing of the block-coupling orderings: per block the
/// variables it keeps, then the later blocks' variables it claims; counts
/// receives the list lengths and p the ordering (p[old] = new).
void list_claims(const smat* A, int nblocks, const std::vector<int>& block, const std::vector<int>& claim,
                 std::int32_t** counts, perm* p) {
  // Example: blocks {0, 0, 1, 1} with variable 3 claimed by block 0 give the placement 0, 1, 3, 2,
  // the counts 3 and 1, and p = {0, 1, 3, 2}. Both passes keep the original order within their
  // group. The cost is two sweeps over all variables per block.
  const std::uint32_t n = A->n;
  Buffer<std::int32_t> cnt = buffer_zero<std::int32_t>(static_cast<std::size_t>(nblocks));
  std::vector<std::int32_t> at;
  at.reserve(n);
  for (int l = 0; l < nblocks; ++l) {
    for (std::uint32_t c = 0; c < n; ++c)
      if (block[c] == l && claim[c] == l) {
        at.push_back(static_cast<std::int32_t>(c));
        ++cnt[l];
      }
    for (std::uint32_t c = 0; c < n; ++c)
      if (block[c] > l && claim[c] == l) {
        at.push_back(static_cast<std::int32_t>(c));
        ++cnt[l];
      }
  }
  // Holds only if each variable is claimed by its own block or an earlier one; a claim by a later
  // block would match neither pass and leave the list short. The counts are released to the caller
  // after this check, so a failure leaves *counts untouched and frees the buffer.
  VANT_REQUIRE(at.size() == n, "out_ind == A->n");
  for (int l = 0; l < nblocks; ++l) _vant_print_stat_msg("block %d: %d", l, cnt[l]);
  placement_to_order(at, p);
  *counts = cnt.release();
}

/// Block of each variable for consecutive blocks of the given sizes.
std::vector<int> blocks_of(const smat* A, int nblocks, const std::int32_t* sizes) {
  // Sizes {2, 0, 1} give {0, 0, 2}: an empty block is allowed and simply owns no variable. The
  // sizes must add up to the dimension exactly, and the matrix must be square because the same
  // blocks are used for rows and columns.
  VANT_REQUIRE(nblocks > 0 && sizes != nullptr, "nblocks > 0 && sizes");
  std::vector<int> block;
  block.reserve(A->n);
  for (int b = 0; b < nblocks; ++b) {
    VANT_REQUIRE(sizes[b] >= 0, "sizes[b] >= 0");
    block.insert(block.end(), static_cast<std::size_t>(sizes[b]), b);
  }
  VANT_REQUIRE(block.size() == A->n && A->m == A->n, "sum of sizes == A->n");
  return block;
}

}  // namespace

// ----------------------------------------------------- structural orderings

int smat_reordering_identity(const smat* A, perm* p) {
  require_ordering(A, p);
  VANT_DEBUG("Returning IDENTITY reordering ...");
  vant::perm_ident(p);
  return 1;
}

// Takes each vertex not yet excluded, in index order, and excludes its later neighbours. On the
// path 0-1-2-3 the set is {0, 2}, so p = {0, 2, 1, 3} and the result is 2, the number of vertices
// outside the set.
int smat_reordering_indset_greedy(const smat* A, perm* p) {
  require_ordering(A, p);
  const std::int32_t m = static_cast<std::int32_t>(A->m);
  std::vector<char> visited(static_cast<std::size_t>(m), 0), in_set(static_cast<std::size_t>(m), 0);
  for (std::int32_t i = 0; i < m; ++i) {
    if (visited[i]) continue;
    visited[i] = in_set[i] = 1;
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const std::int32_t j = A->ja[k];
      // Earlier neighbours need no mark because their fate is already settled. Only row i is read,
      // so the set is independent when the pattern is symmetric or holds the upper triangle.
      if (j > i && j < m) visited[j] = 1;
    }
  }
  std::int32_t next = 0;
  for (std::int32_t i = 0; i < m; ++i)
    if (in_set[i]) p->p[i] = next++;
  const std::int32_t s = next;
  for (std::int32_t i = 0; i < m; ++i)
    if (!in_set[i]) p->p[i] = next++;
  return m - s;
}

// Grows blocks of at most bsize vertices that aren't coupled to one another, numbers them first
// and puts the separating vertices last. On the path 0-1-2-3-4 with a symmetric pattern and bsize
// 2, the blocks are {0, 1} and {3, 4}, vertex 2 is excluded, p = {0, 1, 4, 2, 3} and the result is
// 1.
int smat_reordering_block_indset(const smat* A, perm* p, int bsize) {
  require_ordering(A, p);
  VANT_REQUIRE(bsize >= 1 && bsize <= 100, "0 < bsize <= 100");
  const std::int32_t m = static_cast<std::int32_t>(A->m);
  enum : char { unvisited = 0, taken = 1, excluded = 2 };
  std::vector<char> state(static_cast<std::size_t>(m), unvisited);
  // The fixed length is the upper limit enforced on bsize; raising that limit means enlarging this
  // array too.
  std::int32_t block[100];
  std::int32_t next = 0;
  const auto neighbours = [&](std::int32_t v, auto&& visit) {
    for (std::int32_t k = A->ia[v]; k < A->ia[v + 1]; ++k) {
      const std::int32_t j = A->ja[k];
      if (j >= 0 && j < m && j != v) visit(j);
    }
  };
  for (std::int32_t i = 0; i < m; ++i) {
    if (state[i] != unvisited) continue;
    int size = 0;
    const auto take = [&](std::int32_t j) {
      // Both tests are needed at each call: neighbours keeps visiting after the block is full, and
      // a vertex may be reached from several members. Numbering on the spot makes the members of a
      // block consecutive in the ordering.
      if (size < bsize && state[j] == unvisited) {
        state[j] = taken;
        p->p[j] = next++;
        block[size++] = j;
      }
    };
    take(i);
    if (bsize > 1) neighbours(i, take);
    // The count is frozen before the second round, so only direct neighbours of the seed are
    // expanded, the latest first. Vertices added in that round aren't expanded in turn, which
    // keeps a block within two steps of its seed and can leave it smaller than bsize.
    const int walked = size;
    for (int pos = walked - 1; pos >= 1 && size < bsize; --pos) neighbours(block[pos], take);
    // Excluding what surrounds the finished block stops a later block from touching it. This has
    // to wait until the block is complete, or vertices it could still take would be lost.
    for (int pos = 0; pos < size; ++pos)
      neighbours(block[pos], [&](std::int32_t j) {
        if (state[j] == unvisited) state[j] = excluded;
      });
  }
  const std::int32_t fine = next;
  // By now no vertex is unvisited, since the main loop takes any it finds as a seed. Taken and
  // excluded together thus number every vertex once.
  for (std::int32_t i = 0; i < m; ++i)
    if (state[i] == excluded) p->p[i] = next++;
  VANT_DEBUG("fine_size: %d\n", fine);
  return m - fine;
}

int smat_reordering_indset_decreasing(const smat* A, perm* p) {
  require_ordering(A, p);
  precondition_failed(__func__, "1 == 0");
}

// Turns an ordering by node into one by equation. With m = 7 and ndof = 3 there are c = 2 full
// nodes, so unknowns 0 to 5 go to 0, 2, 4, 1, 3, 5. The leftover unknown 6 keeps its place at the
// end.
void smat_reordering_equations(const smat* A, perm* p, int ndof) {
  require_ordering(A, p);
  VANT_REQUIRE(ndof >= 1, "ndof >= 1");
  const std::int32_t m = static_cast<std::int32_t>(A->m), c = m / ndof;
  for (std::int32_t i = c * ndof; i < m; ++i) p->p[i] = i;
  for (std::int32_t j = 0; j < c; ++j)
    for (int k = 0; k < ndof; ++k) p->p[j * ndof + k] = j + k * c;
}

// Like smat_reordering_equations, but order[k] names the equation that comes k-th. With m = 6,
// ndof = 3 and order {2, 0, 1}, unknowns 2 and 5 get positions 0 and 1, unknowns 0 and 3 get 2 and
// 3, and unknowns 1 and 4 get 4 and 5.
void smat_reordering_equations_expl(const smat* A, perm* p, int ndof, const std::int32_t* order) {
  require_ordering(A, p);
  VANT_REQUIRE(ndof >= 1 && order != nullptr, "ndof >= 1 && order");
  std::vector<char> seen(static_cast<std::size_t>(ndof), 0);
  for (int k = 0; k < ndof; ++k) {
    // The range tests come before the lookup in seen, which they protect. A repeated equation
    // would leave some entries of p unwritten and give two unknowns the same position.
    VANT_REQUIRE(order[k] >= 0 && order[k] < ndof && !seen[order[k]], "order is a permutation of 0..ndof-1");
    seen[order[k]] = 1;
  }
  const std::int32_t m = static_cast<std::int32_t>(A->m), c = m / ndof;
  for (std::int32_t i = c * ndof; i < m; ++i) p->p[i] = i;
  for (std::int32_t j = 0; j < c; ++j)
    for (int k = 0; k < ndof; ++k) p->p[j * ndof + order[k]] = j + k * c;
}

// Moves a variable into an earlier block when a row of that block holds an entry in its column
// larger than thresh. The caller receives the new block sizes in *counts and takes ownership of
// that array.
void smat_reordering_block_coupling(const smat* A, int nblocks, const std::int32_t* sizes, std::int32_t** counts,
                                    perm* p, double thresh) {
  VANT_DEBUG("Block coupling reordering ...");
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(p != nullptr, "perm");
  VANT_REQUIRE(p->n == A->n, "perm->n == A->n");
  VANT_REQUIRE(counts != nullptr, "counts != ((void *)0)");
  VANT_REQUIRE(A->a != nullptr || A->nnz == 0, "A->a != ((void *)0)");
  const std::vector<int> block = blocks_of(A, nblocks, sizes);
  std::vector<int> claim(block);  // unclaimed: the variable's own block
  std::vector<char> claimed(A->n, 0);
  for (std::uint32_t r = 0; r < A->m; ++r)
    for (std::int32_t k = A->ia[r]; k < A->ia[r + 1]; ++k) {
      const std::int32_t c = A->ja[k];
      VANT_REQUIRE(c >= 0 && static_cast<std::uint32_t>(c) < A->n, "((unsigned) A->ja[k]) < A->n");
      // Rows are scanned upwards and blocks are consecutive, so the first claim comes from the
      // lowest block that qualifies, and the claimed flag keeps later rows from overriding it. An
      // entry equal to thresh doesn't claim.
      if (block[c] > block[r] && !claimed[c] && entry_magnitude(A, k) > thresh) {
        claimed[c] = 1;
        claim[c] = block[r];
      }
    }
  list_claims(A, nblocks, block, claim, counts, p);
}

void smat_reordering_blocknorm_coupling(const smat* A, int num_blocks, const std::int32_t* sizes,
                                        std::int32_t** counts, perm* p, double thresh1, double thresh2,
                                        double weight) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(p != nullptr, "perm");
  VANT_REQUIRE(p->n == A->n, "perm->n == A->n");
  VANT_REQUIRE(num_blocks == 3, "num_blocks == 3");
  VANT_REQUIRE(counts != nullptr, "counts != ((void *)0)");
  const std::vector<int> block = blocks_of(A, 3, sizes);
  smat* parts[9] = {nullptr};
  vant::smat_split(A, 3, sizes, parts);
  // Takes ownership of the nine parts at once, so they are freed on every later exit, including a
  // failed check or allocation.
  std::vector<SmatPtr> owned(parts, parts + 9);
  // R(I,J): row 1-norms of block (I,J) (rows of I); C(I,J): its column
  // 1-norms (columns of J).  A block without entries has zero norms.
  std::vector<std::vector<double>> R(9), C(9);
  for (int I = 0; I < 3; ++I)
    for (int J = 0; J < 3; ++J) {
      const int q = I * 3 + J;
      R[q].assign(static_cast<std::size_t>(sizes[I]), 0.0);
      C[q].assign(static_cast<std::size_t>(sizes[J]), 0.0);
      // The zero vectors are assigned before this test, so a missing part still has norms of the
      // right length and the lookups below need no special case.
      if (!owned[q]) continue;
      VecPtr rn(vant::smat_row_1_norms(owned[q].get())), cn(vant::smat_col_1_norms(owned[q].get()));
      std::copy(rn->v, rn->v + rn->n, R[q].begin());
      std::copy(cn->v, cn->v + cn->n, C[q].begin());
    }
  std::vector<int> start(4, 0);
  for (int b = 0; b < 3; ++b) start[b + 1] = start[b] + sizes[b];
  std::vector<int> claim(block);
  for (int t = 0; t <= 1; ++t)
    for (std::int32_t r = start[t + 1]; r < static_cast<std::int32_t>(A->n); ++r) {
      const int K = block[r];
      // This index is local to block K. It fits row norms only of parts in block row K and column
      // norms only of parts in block column K, so Rn must be called with K first and Cn with K
      // second.
      const std::size_t q = static_cast<std::size_t>(r - start[K]);
      const auto Rn = [&](int I, int J) { return R[I * 3 + J][q]; };
      const auto Cn = [&](int I, int J) { return C[I * 3 + J][q]; };
      const bool strong = Rn(K, 1) > thresh1 || Cn(1, K) > thresh1;
      const bool weak_elsewhere =
          thresh2 < Rn(K, 2) + Cn(2, K) + 1 - weight * ((Rn(K, 0) + Cn(0, K) - 1) + (Rn(K, 1) + Cn(1, K) - 1));
      if (strong && weak_elsewhere) claim[r] = t;
    }
  list_claims(A, 3, block, claim, counts, p);
}

// ------------------------------------------------- 2x2 matching orderings

void smat_reordering_matching_sym2(const smat* A, const perm* matching, perm* p, bitvec* marks) {
  VANT_DEBUG("Symmetric maxmatching reordering ...");
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  VANT_REQUIRE(A != nullptr && matching != nullptr && p != nullptr, "A, matching and perm");
  VANT_REQUIRE(marks != nullptr, "sym_perm_1x1_pivots != ((void *)0)");
  const std::uint32_t n = A->m;
  VANT_REQUIRE(matching->n == n && p->n == n && marks->size >= n, "matching->n == perm->n == A->m");
  CyclesPtr cycles(vant::permcycle_new_from(matching));
  // Only set bits are written below, so old marks must go first: a stale one would turn half of a
  // pair into a single.
  vant::bitvec_clear(marks);
  std::vector<std::int32_t> at(n);
  // The two cursors close in on each other. Each vertex of a cycle uses one position from either
  // end, so cycles that cover all n vertices fill the placement with no gap.
  std::int32_t front = 0, back = static_cast<std::int32_t>(n) - 1;
  std::map<int, int> lengths;
  for (std::uint32_t c = 0; c < cycles->ncycles; ++c) {
    const std::int32_t* e = cycles->elems + cycles->start[c];
    const int L = cycles->start[c + 1] - cycles->start[c];
    ++lengths[L];
    int first = 0;
    if (L == 1) {
      at[front] = e[0];
      vant::bitvec_set(marks, static_cast<std::uint32_t>(front++));
      continue;
    }
    if (L % 2 == 1) {
      at[back] = e[0];
      vant::bitvec_set(marks, static_cast<std::uint32_t>(back--));
      first = 1;
    }
    // After an odd cycle has given up its first vertex an even number remains, so the pairs come
    // out complete and both members get adjacent positions.
    for (int t = first; t + 1 < L; t += 2) {
      at[front++] = e[t];
      at[front++] = e[t + 1];
    }
  }
  std::string line = "Cycle lengths:  ";
  int groups = 0;
  for (const auto& [len, count] : lengths) {
    if (groups++ == 100) break;
    line += "(len " + std::to_string(len) + ": " + std::to_string(count) + ") ";
  }
  _vant_print_stat_msg("%s", line.c_str());
  PermPtr placed(vant::perm_new_copy_from(n, at.data()));
  if (!vant::perm_is_consistent(placed.get())) _vant_print_error_msg("Symmetric permutation is not consistent!");
  _vant_print_stat_msg("Symmetric maxmatching reordering finished.");
  _vant_print_stat_msg("Symmetric maxmatching took %f secs.", seconds_since(t0));
  // The matching has already been turned into cycles, so p is written only after the last use of
  // the input.
  placement_to_order(at, p);
}

// The condensation itself is the analysis' (the same rule for the direct
// solver's pairing): a clear mark at t opens the block (t, t+1), a set mark
// is a 1x1 block; a block's condensed row is the sorted union of its rows'
// columns from t+1 on, mapped to condensed indices.
void compress_2x2_blocks(smat* C, const bitvec* marks, perm* first_pos) {
  VANT_REQUIRE(C != nullptr && marks != nullptr && first_pos != nullptr, "C, marks and first_pos");
  const std::uint32_t n = C->m;
  VANT_REQUIRE(C->m == C->n && marks->size >= n && first_pos->n >= n, "first_pos->n >= C->m");
  // The blocks as this walk sees them: a clear mark opens a pair (the mark
  // of its second position is not examined, and cleared in the copy that
  // the condensation reads).
  BitvecPtr blocks(vant::bitvec_copy(marks));
  for (std::uint32_t t = 0; t < n;) {
    if (vant::bitvec_is_set(marks, t)) {
      ++t;
      continue;
    }
    // A clear mark on the last position would open a pair with no second member.
    VANT_REQUIRE(t + 1 < n, "i < A_struct->m - 1");
    vant::bitvec_unset(blocks.get(), t + 1);
    t += 2;
  }
  // Checked before the pattern is handed to the condensation, which then reads it as sorted upper
  // storage.
  require_upper_sorted(C);
  // The view borrows the arrays of C without copying them, so they must stay alive until the
  // condensation has returned.
  const VANTVELQ_smat view{static_cast<std::int32_t>(n), static_cast<std::int32_t>(n), C->nnz, 1, 0, C->ia, C->ja,
                           nullptr, nullptr};
  const VANTVELQ_bitvec bits{blocks->size, blocks->words, 0, blocks->bits};
  Buffer<int> first = buffer<int>(static_cast<std::size_t>(n) + 1);
  VANTVELQ_smat* cond = VANTVELQ_compress_2x2_blocks(&view, &bits, first.get());
  if (cond == nullptr) throw MemoryError();
  // Frees the condensed matrix on every way out, including an allocation below that throws. Its
  // arrays are copied rather than moved into C, since they are released together with it.
  struct Release {
    VANTVELQ_smat* s;
    ~Release() { VANTVELQ_smat_free(s); }
  } release{cond};
  const std::uint32_t mc = static_cast<std::uint32_t>(cond->m);
  const std::uint32_t nnz = static_cast<std::uint32_t>(cond->ia[mc]);
  // Both new arrays are allocated and filled before the old ones are freed, so running out of
  // memory here leaves C as it was.
  Buffer<std::int32_t> ia = buffer<std::int32_t>(static_cast<std::size_t>(mc) + 1);
  Buffer<std::int32_t> ja = buffer<std::int32_t>(static_cast<std::size_t>(nnz) + 1);
  std::copy(cond->ia, cond->ia + mc + 1, ia.get());
  std::copy(cond->ja, cond->ja + nnz, ja.get());
  std::free(C->ia);
  std::free(C->ja);
  std::free(C->a);  // the values have no meaning for the condensed pattern
  C->ia = ia.release();
  C->ja = ja.release();
  C->a = nullptr;
  C->m = C->n = mc;
  C->nnz = nnz;
  C->sym = 1;
  C->is_complex = 0;
  init_operator(C);
  VANT_DEBUG("Condensed system has dimension: %d", static_cast<int>(mc));
  // Only the first mc entries are written; the rest of first_pos keeps its previous content and
  // has no meaning.
  for (std::uint32_t c = 0; c < mc; ++c) first_pos->p[c] = first[c];
}

// Turns an ordering of the condensed nodes into one of the single positions. With n = 3, a mark at
// 2 only, first positions {0, 2} and q = {1, 0}, the placement is 2, 0, 1 and the result is {1, 2,
// 0}. The caller owns the result.
perm* expand_cond_perm(const bitvec* marks, const perm* first_pos, perm* q) {
  VANT_REQUIRE(marks != nullptr && first_pos != nullptr && q != nullptr, "marks, first_pos and q");
  // The dimension is taken from the marks, so their size must be exactly that of the uncondensed
  // matrix; a longer bit vector fails the count below.
  const std::uint32_t n = marks->size;
  VANT_REQUIRE(q->n <= first_pos->n, "q->n <= first_pos->n");
  require_permutation(q, "perm_is_consistent (q)");
  // Inverts the caller's q in place, so that q[i] is the node at place i. The caller gets q back
  // in this inverted form.
  vant::perm_invert(q);
  std::vector<std::int32_t> at;
  at.reserve(n);
  for (std::uint32_t i = 0; i < q->n; ++i) {
    const std::int32_t t = first_pos->p[q->p[i]];
    VANT_REQUIRE(t >= 0 && static_cast<std::uint32_t>(t) < n, "first_pos in range");
    at.push_back(t);
    // A clear mark means the node stands for two positions, and listing them together keeps the
    // pair adjacent in the final ordering.
    if (!vant::bitvec_is_set(marks, static_cast<std::uint32_t>(t)) && static_cast<std::uint32_t>(t) + 1 < n)
      at.push_back(t + 1);
  }
  VANT_REQUIRE(at.size() == n, "perm_is_consistent (expanded_perm)");
  PermPtr e(vant::perm_new_copy_from(n, at.data()));
  require_permutation(e.get(), "perm_is_consistent (expanded_perm)");
  vant::perm_invert(e.get());
  return e.release();
}

// Orders the condensed graph, so that no 2x2 block is split, and expands the result. The returned
// ordering is indexed by positions of the matrix already permuted by p, not by the original
// vertices of A.
perm* condense_metis_perm(const smat* A, const bitvec* marks, const perm* p) {
  VANT_REQUIRE(A != nullptr && marks != nullptr && p != nullptr, "A, marks and perm");
  vant::smat_is_consistent(A);
  // The work is done on a copy of the pattern because compress_2x2_blocks overwrites its argument;
  // A is left unchanged.
  SmatPtr S(vant::smat_copy_structure(A));
  SmatPtr C(vant::smat_copy_permute(S.get(), p));
  vant::smat_is_consistent(C.get());
  PermPtr first(vant::perm_new(A->m));
  vant::compress_2x2_blocks(C.get(), marks, first.get());
  VANT_DEBUG("Condensed system has dimension %d", static_cast<int>(C->m));
  PermPtr q(vant::perm_new(C->m));
  vant::smat_reordering_metis(C.get(), q.get());
  require_permutation(q.get(), "perm_is_consistent (metis_perm)");
  return vant::expand_cond_perm(marks, first.get(), q.get());
}

// Keeps the relative order of all vertices except single pivots whose first stored value is
// exactly zero. If vertices 1 and 3 of the order 0, 1, 2, 3, 4 are such pivots, the new order is
// 0, 2, 4, 3, 1. The marks refer to positions in the incoming ordering and aren't updated for the
// new one.
void put_zero_1x1s_to_end(const smat* A, perm* p, const bitvec* marks) {
  VANT_REQUIRE(A != nullptr && p != nullptr && marks != nullptr, "A, perm and marks");
  VANT_REQUIRE(A->sym, "A->sym");
  const std::uint32_t n = A->m;
  VANT_REQUIRE(p->n == n && marks->size >= n, "perm->n == A->m");
  require_permutation(p, "perm_is_consistent (perm)");
  std::vector<std::int32_t> vertex(n), front, back;
  for (std::uint32_t v = 0; v < n; ++v) vertex[p->p[v]] = static_cast<std::int32_t>(v);
  for (std::uint32_t t = 0; t < n; ++t) {
    const std::int32_t v = vertex[t];
    // The mark is looked up by position t and the value by vertex v; swapping the two would test
    // the wrong pivot. A zero diagonal inside a pair stays where it is.
    if (vant::bitvec_is_set(marks, t) && first_value_is_zero(A, v))
      back.push_back(v);
    else
      front.push_back(v);
  }
  // The first vertex moved goes to position n-1, the next to n-2, ...
  std::vector<std::int32_t> at(front);
  at.insert(at.end(), back.rbegin(), back.rend());
  VANT_REQUIRE(at.size() == n, "top_ind-1 == bot_ind");
  _vant_print_stat_msg("Number of 1x1 zero diagonals put to end:  %d", static_cast<int>(back.size()));
  placement_to_order(at, p);
}

// Reunites the pairs of a matching that an ordering has pulled apart, but only where the member
// that comes first has a small diagonal. If a has diagonal 0 and its partner b has 2, the order a,
// x, b becomes x, b, a. With diagonal 1 for a, the order would stay as it is.
void enforce_2x2_blocking_order(const smat* A, perm* p, const permcycle* cycles) {
  VANT_REQUIRE(A != nullptr && p != nullptr && cycles != nullptr, "A, perm and cycles");
  VANT_REQUIRE(A->sym, "A->sym");
  const std::uint32_t n = A->m;
  VANT_REQUIRE(p->n == n && cycles->n == n, "perm->n == cycles->n == A->m");
  require_permutation(p, "perm_is_consistent (perm)");
  // A value of -1 means no partner. It stays for cycles of length 1 and for vertices in no cycle,
  // and both are then placed as single elements.
  std::vector<std::int32_t> partner(n, -1);
  std::vector<char> in_cycle(n, 0);
  for (std::uint32_t c = 0; c < cycles->ncycles; ++c) {
    const std::int32_t b = cycles->start[c], e = cycles->start[c + 1];
    VANT_REQUIRE(e - b == 1 || e - b == 2, "cycles of length 1 or 2");
    for (std::int32_t k = b; k < e; ++k) {
      const std::int32_t v = cycles->elems[k];
      VANT_REQUIRE(v >= 0 && static_cast<std::uint32_t>(v) < n && !in_cycle[v], "cycles cover each vertex once");
      in_cycle[v] = 1;
    }
    if (e - b == 2) {
      partner[cycles->elems[b]] = cycles->elems[b + 1];
      partner[cycles->elems[b + 1]] = cycles->elems[b];
    }
  }
  std::vector<std::int32_t> vertex(n), at;
  at.reserve(n);
  for (std::uint32_t v = 0; v < n; ++v) vertex[p->p[v]] = static_cast<std::int32_t>(v);
  std::vector<char> flagged(n, 0);
  int ones = 0, couples = 0, alone = 0;
  for (std::uint32_t t = 0; t < n; ++t) {
    const std::int32_t v = vertex[t];
    const std::int32_t w = partner[v];
    if (w < 0) {
      at.push_back(v);
      ++ones;
    } else if (flagged[v]) {
      const bool v_first = first_value_magnitude(A, v) >= first_value_magnitude(A, w);
      at.push_back(v_first ? v : w);
      at.push_back(v_first ? w : v);
      ++couples;
    } else if (first_value_magnitude(A, v) < 1e-6 && static_cast<std::uint32_t>(p->p[w]) > t) {
      flagged[w] = 1;
    } else {
      at.push_back(v);
      ++alone;
    }
  }
  _vant_print_stat_msg("1x1 elements:            %d", ones);
  _vant_print_stat_msg("2x2 couples:             %d", couples);
  _vant_print_stat_msg("Untouched 2-c elements:  %d", alone);
  VANT_REQUIRE(at.size() == n, "mod_cnt == A->m");
  // p is overwritten only here, since the walk above still reads the old positions of partners
  // from it.
  placement_to_order(at, p);
}

}  // namespace velquor::vant
