// Structure operations of the direct solver's sparse matrix record: full
// structure of a symmetric record, the pattern of A + A^T, the adjacency
// graph, symmetric permutation, transpose and explicit zero diagonals.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sparse/containers_core.hpp"
#include "sparse/csr_core.hpp"
#include "sparse/smat.hpp"
#include "sparse/smat_contract.hpp"
#include "common/entry_guard.hpp"

namespace velquor {

namespace {

template <class T>
T* alloc_array(std::size_t count) {
  // A zero count still asks for one element, because malloc(0) may return null and the callers
  // treat null as a failed allocation.
  return static_cast<T*>(std::malloc(sizeof(T) * (count > 0 ? count : 1)));
}

/// True when every row of a symmetric record starts with its diagonal and
/// holds only columns above it: what the expansion to both triangles needs.
bool upper_with_leading_diagonal(const VANTVELQ_smat* A) {
  // Requiring each later column to be strictly greater than i leaves exactly one diagonal per row,
  // which the size formula 2 * nnz - m relies on. The upper bound m matters because the mirror of
  // entry (i, j) lands in row j.
  for (std::int32_t i = 0; i < A->m; ++i) {
    const std::int32_t b = A->ia[i], e = A->ia[i + 1];
    // An empty row fails here before ja[b] is read, so a symmetric record with an empty row is
    // refused.
    if (b >= e || A->ja[b] != i) return false;
    for (std::int32_t k = b + 1; k < e; ++k)
      if (A->ja[k] <= i || A->ja[k] >= A->m) return false;
  }
  return true;
}

/// Expansion of a symmetric record to both triangles, W doubles per value.
/// Each new row holds the mirrored entries (columns below the row, in
/// increasing order) and then the row's own entries.
template <int W>
int to_full_structure(VANTVELQ_smat* A, int with_values, int* map) {
  if (A->sym == 0) return 0;
  if (!upper_with_leading_diagonal(A)) return -1;
  const std::int32_t m = A->m;
  // Off-diagonal entries appear twice and the m diagonals once: the header's 3x3 example has nnz =
  // 4 and gives 2 * 4 - 3 = 5. The doubling is done in 64 bits because it can exceed the 32-bit
  // range.
  const std::int64_t nnz_full = 2 * static_cast<std::int64_t>(A->nnz) - m;
  const bool values = with_values != 0 && A->a != nullptr;

  std::int32_t* new_ia = alloc_array<std::int32_t>(static_cast<std::size_t>(m) + 1);
  std::int32_t* new_ja = alloc_array<std::int32_t>(static_cast<std::size_t>(nnz_full));
  double* new_a = values ? alloc_array<double>(static_cast<std::size_t>(W * nnz_full)) : nullptr;
  // A has not been touched yet, so returning here leaves it as it was. Freeing the arrays that
  // were not obtained is harmless, since free accepts null.
  if (new_ia == nullptr || new_ja == nullptr || (values && new_a == nullptr)) {
    std::free(new_ia);
    std::free(new_ja);
    std::free(new_a);
    return -1;
  }

  // The expansion kernel of the iterative core: each new row holds the
  // mirrored entries (columns below the row, increasing) and then the row's
  // own entries.
  const std::int64_t diagonals = vant::core::expanded_row_starts(static_cast<std::uint32_t>(m), A->ia, A->ja, new_ia);
  VQ_REQUIRE(diagonals == m && new_ia[m] == static_cast<int>(nnz_full), "new_ia[dst->m] == (int) nnz");
  vant::core::expand_symmetric(static_cast<std::uint32_t>(m), A->ia, A->ja, values ? A->a : nullptr, W, new_ia, new_ja,
                               new_a, map);

  // The row count does not change, so the new starts fit in A's existing ia. The column and value
  // arrays grow and are replaced instead. Nothing from here on can fail, so A is not left half
  // converted.
  std::memcpy(A->ia, new_ia, sizeof(std::int32_t) * (static_cast<std::size_t>(m) + 1));
  std::free(new_ia);
  std::free(A->ja);
  A->ja = new_ja;
  std::free(A->a);
  A->a = new_a;  // null when the values were not asked for: they are not maintained
  A->nnz = static_cast<std::uint32_t>(nnz_full);
  A->sym = 0;
  if (W == 2) A->is_complex = 1;
  return 1;
}

/// Replaces the arrays of A by those of B and frees B's record.
void adopt(VANTVELQ_smat* A, VANTVELQ_smat* B) {
  // A's own arrays go first, since their pointers are overwritten below. The caller must have
  // finished reading them: B has to be a complete record that shares no array with A.
  std::free(A->ia);
  std::free(A->ja);
  std::free(A->a);
  A->m = B->m;
  A->n = B->n;
  A->nnz = B->nnz;
  A->sym = B->sym;
  A->is_complex = B->is_complex;
  A->ia = B->ia;
  A->ja = B->ja;
  A->a = B->a;
  // Plain free releases just the record, because its arrays now belong to A.
  std::free(B);
}

}  // namespace

}  // namespace velquor

using velquor::alloc_array;

extern "C" {

VELQUOR_EXPORT int VANTVELQ_smat_to_full_structure(VANTVELQ_smat* A, int with_values, int* map) try {
  return velquor::to_full_structure<1>(A, with_values, map);
} VELQUOR_CATCH(velquor::fail_returning(-1))

VELQUOR_EXPORT int smat_to_full_structure_cpx(VANTVELQ_smat* A, int with_values, int* map) try {
  return velquor::to_full_structure<2>(A, with_values, map);
} VELQUOR_CATCH(velquor::fail_returning(-1))

VELQUOR_EXPORT VANTVELQ_smat* VANTVELQ_smat_copy_full_structure(const VANTVELQ_smat* A, int with_values, int* map) try {
  VANTVELQ_smat* B = with_values ? VANTVELQ_smat_copy(A) : VANTVELQ_smat_copy_structure(A);
  if (B == nullptr) return nullptr;
  if (A->sym) {
    // B has the symmetric flag of A, so the result 0 for a non-symmetric record is not expected
    // here; anything but 1 means the expansion failed and the copy is discarded.
    if (VANTVELQ_smat_to_full_structure(B, with_values, map) != 1) {
      VANTVELQ_smat_free(B);
      return nullptr;
    }
  } else if (map != nullptr) {
    // Nothing moves in a non-symmetric record, so the map is the identity and callers can use it
    // without checking which case applied.
    for (std::uint32_t k = 0; k < A->nnz; ++k) map[k] = static_cast<int>(k);
  }
  return B;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_smat*>(nullptr))

VELQUOR_EXPORT VANTVELQ_smat* VANTVELQ_smat_copy_log_to_full(const VANTVELQ_smat* A) try {
  if (A->a == nullptr) return nullptr;
  VANTVELQ_smat* B = VANTVELQ_smat_copy_full_structure(A, 1, nullptr);
  if (B == nullptr) return nullptr;
  std::int32_t kept = 0;
  std::int32_t start = 0;
  // Compacts the rows in place. kept does not pass k, so a write cannot destroy an entry still to
  // be read. Because ia[i + 1] is overwritten with the compacted end, start carries the old end
  // over as the beginning of the next row.
  for (std::int32_t i = 0; i < B->m; ++i) {
    const std::int32_t e = B->ia[i + 1];
    for (std::int32_t k = start; k < e; ++k) {
      const double v = std::fabs(B->a[k]);
      // Zeros are dropped because their logarithm is minus infinity, and a NaN also fails this
      // test. Values 2, 0, -1 in a row become log 2 and 0, with the middle column removed.
      if (v > 0.0) {
        B->ja[kept] = B->ja[k];
        B->a[kept] = std::log(v);
        ++kept;
      }
    }
    start = e;
    B->ia[i + 1] = kept;
  }
  B->nnz = static_cast<std::uint32_t>(kept);
  // Shrinking cannot lose data; keep the larger arrays if the allocator
  // declines.
  if (void* p = std::realloc(B->ja, sizeof(std::int32_t) * (kept > 0 ? kept : 1))) B->ja = static_cast<std::int32_t*>(p);
  if (void* p = std::realloc(B->a, sizeof(double) * (kept > 0 ? kept : 1))) B->a = static_cast<double*>(p);
  return B;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_smat*>(nullptr))

VELQUOR_EXPORT int VANTVELQ_smat_symmetrize_structure(VANTVELQ_smat* A) try {
  // Expanding the stored triangle already yields the symmetric pattern. The values are not
  // requested, so this path drops them just as the general path does.
  if (A->sym) return VANTVELQ_smat_to_full_structure(A, 0, nullptr) == 1 ? 1 : 0;
  // Mirroring uses a column index as a row index, which needs a square matrix.
  if (A->m != A->n) return 0;
  const std::int32_t m = A->m;
  std::int64_t total = 0;
  std::int32_t* new_ia = static_cast<std::int32_t*>(std::calloc(static_cast<std::size_t>(m) + 1, sizeof(std::int32_t)));
  std::int32_t* next = alloc_array<std::int32_t>(static_cast<std::size_t>(m));
  if (new_ia == nullptr || next == nullptr) {
    std::free(new_ia);
    std::free(next);
    return 0;
  }
  // Counts row lengths one slot ahead, so the prefix sum below turns them into row starts. Every
  // entry counts in its own row and, if off the diagonal, once more in the mirrored row. For
  // entries (0,0), (0,1), (1,0) the counts are 3 and 2, giving starts 0 3 5; repeats are still
  // included.
  for (std::int32_t r = 0; r < m; ++r) {
    new_ia[r + 1] += A->ia[r + 1] - A->ia[r];
    for (std::int32_t k = A->ia[r]; k < A->ia[r + 1]; ++k)
      if (A->ja[k] != r) ++new_ia[A->ja[k] + 1];
  }
  for (std::int32_t i = 0; i < m; ++i) new_ia[i + 1] += new_ia[i];
  total = new_ia[m];
  std::int32_t* new_ja = alloc_array<std::int32_t>(static_cast<std::size_t>(total));
  if (new_ja == nullptr) {
    std::free(new_ia);
    std::free(next);
    return 0;
  }
  // next holds a write cursor per row. It is separate from new_ia because the row starts are
  // needed again in the pass that removes repeats.
  for (std::int32_t r = 0; r < m; ++r) next[r] = new_ia[r];
  for (std::int32_t r = 0; r < m; ++r) {
    for (std::int32_t k = A->ia[r]; k < A->ia[r + 1]; ++k) {
      const std::int32_t c = A->ja[k];
      new_ja[next[r]++] = c;
      if (c != r) new_ja[next[c]++] = r;
    }
  }
  // Sort each row and drop repeated columns.
  std::int32_t kept = 0;
  for (std::int32_t r = 0; r < m; ++r) {
    const std::int32_t b = new_ia[r], e = new_ia[r + 1];
    velquor::sort_keys_with_values<1>(new_ja + b, nullptr, e - b);
    // b and e were read before this overwrite, and new_ia[r + 1] still holds the old start for the
    // next row.
    new_ia[r] = kept;
    // Sorting made repeats adjacent, so comparing with the left neighbour finds them; k == b
    // avoids comparing with the previous row. In the example above, rows 0 1 1 and 0 0 shrink to 0
    // 1 and 0, with starts 0 2 3.
    for (std::int32_t k = b; k < e; ++k)
      if (k == b || new_ja[k] != new_ja[k - 1]) new_ja[kept++] = new_ja[k];
  }
  new_ia[m] = kept;
  std::memcpy(A->ia, new_ia, sizeof(std::int32_t) * (static_cast<std::size_t>(m) + 1));
  std::free(new_ia);
  std::free(next);
  std::free(A->ja);
  A->ja = new_ja;
  std::free(A->a);
  // The old values no longer line up with the enlarged pattern, so the record becomes structure
  // only.
  A->a = nullptr;
  A->nnz = static_cast<std::uint32_t>(kept);
  return 1;
} VELQUOR_CATCH(velquor::fail_returning(0))

VELQUOR_EXPORT int VANTVELQ_smat_build_adjacency(const VANTVELQ_smat* A, int** xadj, int** adjncy) try {
  // Symmetrizing rewrites the record, so it runs on a structure copy and A stays untouched.
  VANTVELQ_smat* S = VANTVELQ_smat_copy_structure(A);
  if (S == nullptr) return -1;
  if (VANTVELQ_smat_symmetrize_structure(S) != 1) {
    VANTVELQ_smat_free(S);
    return -1;
  }
  // The length is counted before allocation, with diagonal entries left out. Each edge is counted
  // from both ends.
  std::int32_t len = 0;
  for (std::int32_t i = 0; i < S->m; ++i)
    for (std::int32_t k = S->ia[i]; k < S->ia[i + 1]; ++k)
      if (S->ja[k] != i) ++len;
  // Arrays passed in by the caller must already hold m + 1 and len entries. These flags remember
  // which ones were allocated here, so that the failure path frees those and leaves the caller's
  // alone.
  const bool own_x = *xadj == nullptr, own_adj = *adjncy == nullptr;
  if (own_x) *xadj = alloc_array<int>(static_cast<std::size_t>(S->m) + 1);
  if (own_adj) *adjncy = alloc_array<int>(static_cast<std::size_t>(len));
  if (*xadj == nullptr || *adjncy == nullptr) {
    if (own_x) {
      std::free(*xadj);
      *xadj = nullptr;
    }
    if (own_adj) {
      std::free(*adjncy);
      *adjncy = nullptr;
    }
    VANTVELQ_smat_free(S);
    return -1;
  }
  std::int32_t pos = 0;
  (*xadj)[0] = 0;
  // The pattern 0 1 | 0 gives xadj = 0 1 2 and adjncy = 1 0, with length 2.
  for (std::int32_t i = 0; i < S->m; ++i) {
    for (std::int32_t k = S->ia[i]; k < S->ia[i + 1]; ++k)
      if (S->ja[k] != i) (*adjncy)[pos++] = S->ja[k];
    (*xadj)[i + 1] = pos;
  }
  VANTVELQ_smat_free(S);
  return len;
} VELQUOR_CATCH(velquor::fail_returning(-1))

VELQUOR_EXPORT VANTVELQ_smat* VANTVELQ_smat_copy_permute(const VANTVELQ_smat* src, const VANTVELQ_perm* perm,
                                                         int with_values) try {
  VQ_REQUIRE(src->m == static_cast<int>(perm->n), "src->m == perm->n");
  VQ_REQUIRE(src->n == static_cast<int>(perm->n), "src->n == perm->n");
  const std::int32_t m = src->m;
  const bool values = with_values != 0 && src->a != nullptr;
  const std::int32_t* p = perm->p;

  if (!src->sym) {
    VANTVELQ_smat* dst = values ? VANTVELQ_smat_new_nnz(m, m, src->nnz, 0) : VANTVELQ_smat_new_nnz_struct(m, m, src->nnz, 0);
    if (dst == nullptr) return nullptr;
    // The permutation kernels of the iterative core (one double per value).
    const bool sums = velquor::vant::core::permute_general(static_cast<std::uint32_t>(m), src->ia, src->ja,
                                                           values ? src->a : nullptr, 1, p, dst->ia, dst->ja,
                                                           values ? dst->a : nullptr);
    VQ_REQUIRE(sums, "dst->ia[dst->m] == (int) dst->nnz");
    // Renumbering the columns does not preserve their order within a row, so the rows are sorted
    // again.
    velquor::sort_rows(dst, values);
    return dst;
  }

  // Symmetric: expand a structure copy with the source map, then keep in
  // each new row r the entries whose new column is at least r.
  VANTVELQ_smat* full = VANTVELQ_smat_copy_structure(src);
  // The expanded size sets the length of map, which links each entry of the expanded structure to
  // its value in src. The expanded copy therefore needs no values of its own.
  const std::int64_t nnz_full = 2 * static_cast<std::int64_t>(src->nnz) - m;
  int* map = alloc_array<int>(static_cast<std::size_t>(nnz_full > 0 ? nnz_full : 1));
  std::int32_t* inv = alloc_array<std::int32_t>(static_cast<std::size_t>(m));
  VANTVELQ_smat* dst = values ? VANTVELQ_smat_new_nnz(m, m, src->nnz, 1) : VANTVELQ_smat_new_nnz_struct(m, m, src->nnz, 1);
  // The short-circuit order matters: the expansion runs only once all four allocations have
  // succeeded.
  bool ok = full != nullptr && map != nullptr && inv != nullptr && dst != nullptr &&
            VANTVELQ_smat_to_full_structure(full, 0, map) == 1;
  if (ok) {
    // inv[new] = old: p = 2 0 1 gives inv = 1 2 0. With this p, entry (0,2) moves to (2,1) below
    // the diagonal and is dropped, while its mirror (2,0) moves to (1,2) and is kept.
    velquor::vant::core::perm_invert_into(p, static_cast<std::uint32_t>(m), inv);
    const std::int64_t d = velquor::vant::core::permute_symmetric(
        static_cast<std::uint32_t>(m), full->ia, full->ja, map, values ? src->a : nullptr, 1, p, inv, dst->nnz, dst->ia,
        dst->ja, values ? dst->a : nullptr);
    ok = d == static_cast<std::int64_t>(dst->nnz);  // else not a permutation
  }
  if (full != nullptr) VANTVELQ_smat_free(full);
  std::free(map);
  std::free(inv);
  if (!ok) {
    if (dst != nullptr) VANTVELQ_smat_free(dst);
    return nullptr;
  }
  // Row r holds only columns from r upward, so ascending order also puts the diagonal first, as
  // the symmetric layout requires.
  velquor::sort_rows(dst, values);
  return dst;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_smat*>(nullptr))

VELQUOR_EXPORT VANTVELQ_smat* VANTVELQ_smat_copy_trans(const VANTVELQ_smat* A) try {
  VQ_REQUIRE(A != nullptr, "A != ((void *)0)");
  // A symmetric matrix equals its transpose, so a copy in the same triangular storage is enough.
  if (A->sym) return A->is_complex ? smat_copy_cpx(A) : VANTVELQ_smat_copy(A);
  const bool values = A->a != nullptr;
  const int w = A->is_complex ? 2 : 1;
  // The record starts as structure only, with the dimensions swapped; the value array is attached
  // below because its width, one or two doubles per entry, depends on A.
  VANTVELQ_smat* T = VANTVELQ_smat_new_nnz_struct(A->n, A->m, A->nnz, 0);
  if (T == nullptr) return nullptr;
  T->is_complex = A->is_complex;
  if (values) {
    T->a = alloc_array<double>(static_cast<std::size_t>(w) * A->nnz);
    if (T->a == nullptr) {
      VANTVELQ_smat_free(T);
      return nullptr;
    }
  }
  // The transposition kernel of the iterative core.
  if (!velquor::vant::core::transpose(static_cast<std::uint32_t>(A->m), static_cast<std::uint32_t>(A->n), A->ia, A->ja,
                                      values ? A->a : nullptr, w, T->ia, T->ja, T->a)) {
    VANTVELQ_smat_free(T);
    return nullptr;
  }
  return T;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_smat*>(nullptr))

VELQUOR_EXPORT int VANTVELQ_smat_trans(VANTVELQ_smat* A) try {
  // The transpose is built completely before A is changed, so a failure returns 0 with A intact.
  VANTVELQ_smat* T = VANTVELQ_smat_copy_trans(A);
  if (T == nullptr) return 0;
  velquor::adopt(A, T);
  return 1;
} VELQUOR_CATCH(velquor::fail_returning(0))

VELQUOR_EXPORT int VANTVELQ_smat_insert_zero_diags(VANTVELQ_smat* A) try {
  const bool values = A->a != nullptr;
  // Both later steps need ascending columns: a missing diagonal goes before the first larger
  // column, and equal columns must be adjacent to be merged. The sorting stays in effect even if
  // the allocation below fails.
  velquor::sort_rows(A, values);
  const std::int32_t m = A->m;
  // Rows at or beyond the column count have no diagonal position: in a 4 x 2 matrix only rows 0
  // and 1 are considered.
  const std::int32_t diag_rows = A->m < A->n ? A->m : A->n;
  std::int32_t missing = 0;
  for (std::int32_t i = 0; i < diag_rows; ++i) {
    bool found = false;
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1] && !found; ++k) found = A->ja[k] == i;
    if (!found) ++missing;
  }
  // This is an upper bound, since merging repeated columns can only shorten the result.
  const std::int64_t total = static_cast<std::int64_t>(A->nnz) + missing;
  std::int32_t* ja = alloc_array<std::int32_t>(static_cast<std::size_t>(total));
  double* a = values ? alloc_array<double>(static_cast<std::size_t>(total)) : nullptr;
  if (ja == nullptr || (values && a == nullptr)) {
    std::free(ja);
    std::free(a);
    return 0;
  }
  // Rebuild with the missing diagonals at their sorted place, then merge
  // entries of equal column by adding their values.
  std::int32_t d = 0;
  // start keeps the old beginning of the row, because ia[i] is overwritten with the new one before
  // the next row is read.
  std::int32_t start = A->ia[0];
  for (std::int32_t i = 0; i < m; ++i) {
    const std::int32_t e = A->ia[i + 1];
    // Rows without a diagonal position count as found, so nothing is inserted into them.
    bool found = i >= diag_rows;
    for (std::int32_t k = start; k < e && !found; ++k) found = A->ja[k] == i;
    const std::int32_t row_start = d;
    bool placed = found;
    for (std::int32_t k = start; k < e; ++k) {
      // Row 1 with columns 0 2 becomes 0 1 2, the new entry having value zero.
      if (!placed && A->ja[k] > i) {
        ja[d] = i;
        if (values) a[d] = 0.0;
        ++d;
        placed = true;
      }
      // The test against row_start keeps the first entry of a row from merging with the last entry
      // of the row before it.
      if (d > row_start && ja[d - 1] == A->ja[k]) {
        if (values) a[d - 1] += A->a[k];
        continue;
      }
      ja[d] = A->ja[k];
      if (values) a[d] = A->a[k];
      ++d;
    }
    // Reached when the row is empty or all its columns lie below i, so the diagonal belongs at the
    // end.
    if (!placed) {
      ja[d] = i;
      if (values) a[d] = 0.0;
      ++d;
    }
    start = e;
    A->ia[i] = row_start;
  }
  A->ia[m] = d;
  VQ_REQUIRE(d <= total, "Annz == 0");
  std::free(A->ja);
  std::free(A->a);
  A->ja = ja;
  A->a = a;
  A->nnz = static_cast<std::uint32_t>(d);
  return 1;
} VELQUOR_CATCH(velquor::fail_returning(0))

}  // extern "C"
