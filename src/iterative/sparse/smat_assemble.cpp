// Renumbering, cutting and assembling smat matrices: symmetric and one-sided
// permutations, diagonal dominance counts, explicit zero diagonals, the
// splittings into blocks, the identity, block insertion, appending columns
// and rows, and construction from coordinates.  Permutations map old to new
// (p[old] = new).  Unless stated, the operations move one double per entry
// (real matrices); the symmetric permutation also moves complex pairs.
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "sparse/containers_core.hpp"
#include "sparse/csr_core.hpp"
#include "iterative/sparse/smat_internal.hpp"
#include "iterative/sparse/smat_shared.hpp"

// Builds new matrices out of old ones by moving stored entries to other rows, columns or blocks.
// Most operations work in two steps: count the entries per destination row and sum the counts into
// row starts, then copy each entry to its place. Some grow a matrix in place instead, filling from
// the back so that unread entries are not overwritten. Variants taking a Crew share the rows out
// in chunks and rely on each chunk writing to places of its own; they use the serial path when
// RowChunks reports no sharing. Several steps need sorted rows, so the permuting functions sort
// after relabelling columns.
#define VANT_SOURCE "src/iterative/sparse/smat_assemble.cpp"

namespace velquor::vant {

namespace {

void require_matrix(const smat* A) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  check_nnz(A);
}

/// Requires p to be a permutation of 0..n-1 (anything else would place two
/// rows or entries on one position).
void require_permutation(const perm* p, std::uint32_t n, const char* text) {
  VANT_REQUIRE(p != nullptr, "perm != ((void *)0)");
  VANT_REQUIRE(p->n == n, text);
  std::vector<std::uint32_t> marks(core::words_for(n), 0);
  const core::PermReport r = core::scan_perm(p->p, n, marks.data());
  if (!r.consistent()) refuse("The permutation of %u entries is inconsistent.", n);
}

/// Appends entry k of A (one double, or a pair when `w` is 2) to B at d.
inline void copy_entry(const smat* A, std::int64_t k, smat* B, std::int64_t d, std::int32_t col, int w) {
  // If either matrix is a bare pattern, only the column moves. With w = 2, entry 3 occupies
  // doubles 6 and 7.
  B->ja[d] = col;
  if (A->a != nullptr && B->a != nullptr)
    for (int s = 0; s < w; ++s) B->a[w * d + s] = A->a[w * k + s];
}

}  // namespace

// -------------------------------------------------------------- permutations

void smat_permute_columns(smat* A, const perm* col_perm) {
  require_matrix(A);
  VANT_REQUIRE(col_perm != nullptr, "col_perm != ((void *)0)");
  VANT_REQUIRE(A->n == col_perm->n, "A->n == col_perm->n");
  // This check and the one on ja both finish before the first column is rewritten, so a bad index
  // is found while A is still unchanged.
  for (std::uint32_t j = 0; j < col_perm->n; ++j)
    VANT_REQUIRE(static_cast<std::uint32_t>(col_perm->p[j]) < A->n, "((unsigned) col_perm->p[j]) < A->n");
  VANT_DEBUG("Permuting columns ...");
  const std::int32_t nnz = A->ia[A->m];
  for (std::int32_t k = 0; k < nnz; ++k) {
    VANT_REQUIRE(static_cast<std::uint32_t>(A->ja[k]) < A->n, "((unsigned) A->ja[k]) < A->n");
  }
  for (std::int32_t k = 0; k < nnz; ++k) A->ja[k] = col_perm->p[A->ja[k]];
  // Relabelling can break the ascending order within a row: columns 0, 1 under the map 1, 0 become
  // 1, 0.
  for (std::uint32_t i = 0; i < A->m; ++i) vant::sort_row_qs(A, static_cast<int>(i), 1);
}

smat* smat_copy_permute_rows(const smat* A, const perm* row_perm) {
  require_matrix(A);
  // A symmetric matrix stores one triangle, which moving rows without columns would not preserve.
  VANT_REQUIRE(A->sym == 0, "src->sym == 0");
  require_permutation(row_perm, A->m, "src->m == row_perm->n");
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  VANT_DEBUG("Permuting rows ...");
  const int w = value_width(A);
  SmatPtr B(new_with_capacity(A->m, A->n, static_cast<std::uint32_t>(A->ia[A->m]), 0, A->is_complex, A->a != nullptr));
  // Row lengths go one slot past their destination row, so the running sum turns them into starts.
  // Lengths 2, 0, 3 with the permutation 2, 0, 1 give 0, 0, 3, 2 and then 0, 0, 3, 5.
  for (std::uint32_t i = 0; i < A->m; ++i) B->ia[row_perm->p[i] + 1] = A->ia[i + 1] - A->ia[i];
  for (std::uint32_t i = 0; i < A->m; ++i) B->ia[i + 1] += B->ia[i];
  VANT_REQUIRE(static_cast<std::uint32_t>(B->ia[B->m]) == B->nnz, "dst->ia[dst->m] == dst->nnz");
  for (std::uint32_t i = 0; i < A->m; ++i) {
    // Entries keep their columns and their order within the row, so a sorted row needs no sorting
    // afterwards.
    std::int64_t d = B->ia[row_perm->p[i]];
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k, ++d) copy_entry(A, k, B.get(), d, A->ja[k], w);
  }
  VANT_DEBUG("Permuting rows took %f secs.", seconds_since(t0));
  return B.release();
}

smat* smat_copy_permute(const smat* A, const perm* p) { return vant::smat_copy_permute(A, p, nullptr); }

smat* smat_copy_permute(const smat* A, const perm* p, Crew* crew) {
  require_matrix(A);
  VANT_REQUIRE(p != nullptr, "perm != ((void *)0)");
  VANT_REQUIRE(A->m == p->n, "src->m == perm->n");
  VANT_REQUIRE(A->n == p->n, "src->n == perm->n");
  require_permutation(p, A->m, "src->m == perm->n");
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  VANT_DEBUG("Permuting matrix ...");
  const std::uint32_t m = A->m;
  const int w = value_width(A);
  const bool values = A->a != nullptr;
  const std::uint32_t nnz = static_cast<std::uint32_t>(A->ia[m]);
  SmatPtr B(new_with_capacity(m, m, nnz, A->sym, A->is_complex, values));
  // A symmetric matrix is passed without a crew: its entries may change to the row of their other
  // end, so source rows do not map to destination rows one to one.
  const RowChunks chunks(A->sym ? nullptr : crew, A->ia, m);
  if (chunks.shared()) {
    // Row i goes to row p[i] with columns p[j], then sorted there: each
    // chunk of source rows fills and sorts its own destination rows.
    std::atomic<bool> outside{false};
    // This pass must be complete before the copy, because each column is used there as an index
    // into the permutation. The flag is only ever raised, so the threads need no order among
    // themselves.
    chunks.run([&](int, std::int64_t lo, std::int64_t hi) {
      for (std::int32_t k = A->ia[lo]; k < A->ia[hi]; ++k)
        if (static_cast<std::uint32_t>(A->ja[k]) >= m) outside.store(true, std::memory_order_relaxed);
    });
    VANT_REQUIRE(!outside.load(), "((unsigned) A->ja[k]) < A->m");
    for (std::uint32_t i = 0; i <= m; ++i) B->ia[i] = 0;
    // Same counting as in smat_copy_permute_rows: the length of old row i is stored one slot after
    // its new row, then summed.
    for (std::uint32_t i = 0; i < m; ++i) B->ia[p->p[i] + 1] = A->ia[i + 1] - A->ia[i];
    for (std::uint32_t i = 0; i < m; ++i) B->ia[i + 1] += B->ia[i];
    VANT_REQUIRE(B->ia[m] == A->ia[m], "dst->ia[dst->m] == dst->nnz");
    // Chunks need no locks here: require_permutation has established that no two source rows share
    // a destination, so each one fills and sorts rows that no other chunk touches.
    chunks.run([&](int, std::int64_t lo, std::int64_t hi) {
      for (std::int64_t i = lo; i < hi; ++i) {
        const std::int32_t r = p->p[i];
        std::int64_t d = B->ia[r];
        for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k, ++d) copy_entry(A, k, B.get(), d, p->p[A->ja[k]], w);
        vant::sort_row_qs(B.get(), r, values);
      }
    });
    VANT_DEBUG("Permuting matrix took %f secs.", seconds_since(t0));
    return B.release();
  }
  if (!A->sym) {
    for (std::int32_t k = 0; k < static_cast<std::int32_t>(nnz); ++k)
      VANT_REQUIRE(static_cast<std::uint32_t>(A->ja[k]) < m, "((unsigned) A->ja[k]) < A->m");
    const bool sums = core::permute_general(m, A->ia, A->ja, A->a, w, p->p, B->ia, B->ja, B->a);
    VANT_REQUIRE(sums, "dst->ia[dst->m] == dst->nnz");
  } else {
    // Each stored entry appears in the full pattern in the rows of both its
    // ends; it is kept in the one that is upper in the new numbering.
    SmatPtr full(vant::smat_copy_structure(A));
    // An off-diagonal entry can appear twice in the full pattern, hence room for twice the
    // entries; the extra element covers an empty matrix. The full pattern carries no values, so
    // the map goes to permute_symmetric together with A->a.
    std::vector<std::int32_t> map(2 * static_cast<std::size_t>(nnz) + 1);
    vant::smat_to_full_structure(full.get(), 0, map.data());
    std::vector<std::int32_t> inverse(m);
    core::perm_invert_into(p->p, m, inverse.data());
    const std::int64_t d = core::permute_symmetric(m, full->ia, full->ja, map.data(), A->a, w, p->p, inverse.data(),
                                                   nnz, B->ia, B->ja, B->a);
    // Each stored entry has to be kept exactly once, although the full pattern shows the
    // off-diagonal ones in two rows. Any other count means that B is not a complete copy.
    VANT_REQUIRE(d == static_cast<std::int64_t>(nnz), "dst->ia[dst->m] == dst->nnz");
  }
  // Both serial branches place entries in an order given by the old numbering, so every row is
  // sorted by its new columns at the end.
  for (std::uint32_t i = 0; i < m; ++i) vant::sort_row_qs(B.get(), static_cast<int>(i), values);
  VANT_DEBUG("Permuting matrix took %f secs.", seconds_since(t0));
  return B.release();
}

void smat_permute(smat* A, const perm* p) {
  // The permuted copy is finished before A loses its arrays, so a failure up to here leaves A
  // intact.
  SmatPtr B(vant::smat_copy_permute(A, p));
  std::free(A->ia);
  std::free(A->ja);
  std::free(A->a);
  *A = *B;
  // The assignment above also copied B's operator, whose data pointer leads to B, a record about
  // to be freed. This points it at A again and installs the standard products.
  init_operator(A);
  // A holds these arrays now; nulling them keeps B's deleter from freeing them.
  B->ia = nullptr;
  B->ja = nullptr;
  B->a = nullptr;
}

// ------------------------------------------------------- diagonal dominance

int smat_get_num_diag_dominant_rows(const smat* A) {
  require_matrix(A);
  VANT_REQUIRE(A->a != nullptr && A->is_complex == 0, "A real with values");
  int count = 0;
  for (std::uint32_t i = 0; i < A->m; ++i) {
    // A row without a stored diagonal keeps diag at 0 and then counts only if its other entries
    // are all zero. The diagonal is set rather than summed, so among duplicates the last one
    // counts.
    double off = 0.0, diag = 0.0;
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      if (A->ja[k] == static_cast<std::int32_t>(i))
        diag = std::fabs(A->a[k]);
      else
        off += std::fabs(A->a[k]);
    }
    // Equality is enough: a diagonal of -4 beside entries 1 and 3 counts, and so does an empty
    // row.
    if (off <= diag) ++count;
  }
  return count;
}

int smat_get_num_diag_dominant_cols(const smat* A) {
  require_matrix(A);
  VANT_REQUIRE(A->a != nullptr && A->is_complex == 0, "A real with values");
  // The storage runs by rows, so both figures are gathered for all columns in a single pass and
  // compared afterwards. This takes two arrays of length n but needs no transpose.
  std::vector<double> off(A->n, 0.0), diag(A->n, 0.0);
  for (std::uint32_t i = 0; i < A->m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const auto j = static_cast<std::uint32_t>(A->ja[k]);
      VANT_REQUIRE(j < A->n, "((unsigned) A->ja[k]) < A->n");
      if (j == i)
        diag[j] = std::fabs(A->a[k]);
      else
        off[j] += std::fabs(A->a[k]);
    }
  int count = 0;
  for (std::uint32_t j = 0; j < A->n; ++j)
    if (diag[j] >= off[j]) ++count;
  return count;
}

// Adds a stored zero on the diagonal of each row flagged in missing, which has one flag per row.
// The count must equal the number of flags set, since it fixes the new size and the position where
// writing starts.
void insert_zero_diagonals(smat* A, const char* missing, std::int64_t count) {
  const int w = value_width(A);
  const bool values = A->a != nullptr;
  const std::int64_t old_nnz = A->ia[A->m];
  VANT_REQUIRE(old_nnz + count < 0x7fffffff, "entry count < 2^31");
  vant::smat_realloc(A, static_cast<std::uint32_t>(old_nnz + count));
  // Rebuilt in place from the back; a missing diagonal goes just before the
  // first entry (moving backwards) whose column lies below the row, so a
  // sorted row stays sorted.
  std::int64_t write = old_nnz + count;
  const auto put = [&](std::int64_t from, std::int32_t col, bool zero) {
    // Writing stays at or ahead of reading: the gap between them is the number of zeros still to
    // be inserted. An entry is thus never overwritten before it has been moved.
    --write;
    A->ja[write] = col;
    if (values)
      for (int s = 0; s < w; ++s) A->a[w * write + s] = zero ? 0.0 : A->a[w * from + s];
  };
  for (std::uint32_t i = A->m; i-- > 0;) {
    const std::int32_t b = A->ia[i], e = A->ia[i + 1];
    // Stores the new end of row i after its old bounds were read. The next turn reads ia[i] as the
    // end of row i - 1, and that slot still has its old value.
    A->ia[i + 1] = static_cast<std::int32_t>(write);
    bool placed = !missing[i];
    for (std::int32_t k = e - 1; k >= b; --k) {
      if (!placed && A->ja[k] < static_cast<std::int32_t>(i)) {
        put(0, static_cast<std::int32_t>(i), true);
        placed = true;
      }
      put(k, A->ja[k], false);
    }
    // No column below the row was found, so the diagonal becomes the first entry. Take row 0
    // holding column 1 and row 1 holding column 0, both flagged: four positions are filled from
    // the back, giving columns 0, 1, 0, 1 and row starts 0, 2, 4.
    if (!placed) put(0, static_cast<std::int32_t>(i), true);
  }
  // Reaching zero confirms that count matched the flags; otherwise entries would be left out of
  // place at the front.
  VANT_REQUIRE(write == 0, "Annz == 0");
  A->ia[0] = 0;
}

void smat_insert_zero_diags(smat* A) {
  require_matrix(A);
  VANT_DEBUG("Filling in missing diagonal entries...");
  // Only positions that exist get a diagonal: rows below min(m, n).
  const std::uint32_t rows = A->m < A->n ? A->m : A->n;
  std::vector<char> missing(A->m, 0);
  std::int64_t count = 0;
  for (std::uint32_t i = 0; i < A->m; ++i) {
    // Sorting comes first because insert_zero_diagonals picks the place for a new entry by
    // comparing columns from the right. Rows end up sorted even when no diagonal is missing.
    vant::sort_row_qs(A, static_cast<int>(i), 1);
    // In a 5 by 3 matrix only rows 0 to 2 are tested, as rows 3 and 4 have no diagonal position.
    if (i < rows && find_diagonal(A, static_cast<std::int32_t>(i)) < 0) {
      missing[i] = 1;
      ++count;
    }
  }
  if (count == 0) return;
  insert_zero_diagonals(A, missing.data(), count);
  _vant_print_stat_msg("Filled in %d missing diagonal entries.", static_cast<int>(count));
}

// ---------------------------------------------------------------- splitting

namespace {

/// Block builder: counts, then fills.  Row r of a block holds the entries of
/// one source row whose columns fall in [c0, c1), shifted by c0.
struct Slice {
  // Both ranges are half open, so adjoining slices share their boundary number without sharing a
  // row or column, and equal bounds describe an empty slice.
  std::uint32_t r0, r1, c0, c1;
};

// Applies the same column test in both passes, so the capacity found in the first is filled
// exactly by the second. With c0 = 4 and c1 = 6, a row holding columns 1, 4, 5, 7 yields 0, 1. The
// order within a row is kept.
smat* cut(const smat* A, const Slice& s, int sym) {
  std::int64_t count = 0;
  for (std::uint32_t i = s.r0; i < s.r1; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k)
      if (static_cast<std::uint32_t>(A->ja[k]) >= s.c0 && static_cast<std::uint32_t>(A->ja[k]) < s.c1) ++count;
  SmatPtr B(new_with_capacity(s.r1 - s.r0, s.c1 - s.c0, static_cast<std::uint32_t>(count), sym, 0, A->a != nullptr));
  std::int64_t d = 0;
  for (std::uint32_t i = s.r0; i < s.r1; ++i) {
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const auto c = static_cast<std::uint32_t>(A->ja[k]);
      if (c >= s.c0 && c < s.c1) copy_entry(A, k, B.get(), d++, static_cast<std::int32_t>(c - s.c0), 1);
    }
    B->ia[i - s.r0 + 1] = static_cast<std::int32_t>(d);
  }
  return B.release();
}

void require_real_or_pattern(const smat* A) {
  require_matrix(A);
  // The splittings and insertions copy one double per entry, which would break up complex pairs.
  VANT_REQUIRE(A->is_complex == 0, "A->is_complex == 0");
}

}  // namespace

void smat_fc_split(const smat* A, int nf, smat** Aff, smat** Afc, Crew* crew) {
  require_real_or_pattern(A);
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  VANT_REQUIRE(nf >= 0 && static_cast<std::uint32_t>(nf) <= A->m, "0 <= nf <= A->m");
  VANT_REQUIRE(Aff != nullptr && Afc != nullptr, "Aff != ((void *)0) && Afc != ((void *)0)");
  const std::uint32_t f = static_cast<std::uint32_t>(nf), m = A->m;
  // Only the first f rows are shared out, because neither Aff nor Afc takes anything from the rows
  // below.
  const RowChunks chunks(crew, A->ia, f);
  if (!chunks.shared()) {
    // The serial version does the same work; the two null pointers tell it to leave out the lower
    // blocks.
    vant::smat_fc_split(A, nf, Aff, Afc, nullptr, nullptr);
    return;
  }
  // The two blocks of the fine rows in the same two passes as cut: their
  // row lengths, then each row copied into its place.
  const bool values = A->a != nullptr;
  // Aff lies on the diagonal and keeps the symmetric flag, while Afc is off the diagonal and is
  // general. Both start as records without entry arrays, because their sizes are known only after
  // counting.
  SmatPtr ff(new_record(f, f, A->sym ? 1 : 0, 0)), fc(new_record(f, m - f, 0, 0));
  chunks.run([&](int, std::int64_t lo, std::int64_t hi) {
    for (std::int64_t i = lo; i < hi; ++i) {
      std::int32_t left = 0, right = 0;
      for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
        const auto c = static_cast<std::uint32_t>(A->ja[k]);
        if (c < f)
          ++left;
        else if (c < m)
          ++right;
      }
      // Chunk lo to hi writes slots lo + 1 to hi, so neighbouring chunks do not meet. Slot 0
      // remains zero from new_record, as the running sum requires.
      ff->ia[i + 1] = left;
      fc->ia[i + 1] = right;
    }
  });
  // Runs between the two parallel passes: each start depends on all earlier row lengths, and the
  // copying below needs both the starts and the arrays.
  for (smat* B : {ff.get(), fc.get()}) {
    for (std::uint32_t i = 0; i < f; ++i) B->ia[i + 1] += B->ia[i];
    B->nnz = static_cast<std::uint32_t>(B->ia[f]);
    B->ja = alloc<std::int32_t>(static_cast<std::size_t>(B->nnz) + 1);
    if (values) B->a = alloc<double>(static_cast<std::size_t>(B->nnz) + 1);
  }
  chunks.run([&](int, std::int64_t lo, std::int64_t hi) {
    for (std::int64_t i = lo; i < hi; ++i) {
      // The starts give each row its own stretch in both blocks, so chunks can copy independently.
      // With f = 3, columns 0, 2, 3, 5 go to Aff as 0, 2 and to Afc as 0, 2.
      std::int64_t dl = ff->ia[i], dr = fc->ia[i];
      for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
        const auto c = static_cast<std::uint32_t>(A->ja[k]);
        if (c < f)
          copy_entry(A, k, ff.get(), dl++, static_cast<std::int32_t>(c), 1);
        else if (c < m)
          copy_entry(A, k, fc.get(), dr++, static_cast<std::int32_t>(c - f), 1);
      }
    }
  });
  *Aff = ff.release();
  *Afc = fc.release();
}

void smat_fc_split(const smat* A, int nf, smat** Aff, smat** Afc, smat** Acf, smat** Acc) {
  require_real_or_pattern(A);
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  VANT_REQUIRE(nf >= 0 && static_cast<std::uint32_t>(nf) <= A->m, "0 <= nf <= A->m");
  VANT_REQUIRE(Aff != nullptr && Afc != nullptr, "Aff != ((void *)0) && Afc != ((void *)0)");
  const std::uint32_t f = static_cast<std::uint32_t>(nf), m = A->m;
  SmatPtr ff(cut(A, {0, f, 0, f}, A->sym ? 1 : 0));
  SmatPtr fc(cut(A, {0, f, f, m}, 0));
  // The lower blocks are made only when both pointers are given; one alone is ignored. All blocks
  // exist before the first result is stored, so a failure while cutting leaves the caller's
  // pointers untouched.
  if (Acf != nullptr && Acc != nullptr) {
    SmatPtr cf(cut(A, {f, m, 0, f}, 0));
    SmatPtr cc(cut(A, {f, m, f, m}, A->sym ? 1 : 0));
    *Acf = cf.release();
    *Acc = cc.release();
  }
  *Aff = ff.release();
  *Afc = fc.release();
}

void smat_vert_split(const smat* A, int k, smat** top, smat** bottom) {
  require_real_or_pattern(A);
  // One stored triangle of a symmetric matrix does not supply the full rows that the two parts
  // would need.
  VANT_REQUIRE(!A->sym, "! mat->sym");
  VANT_REQUIRE(k >= 0 && static_cast<std::uint32_t>(k) <= A->m, "0 <= k <= mat->m");
  VANT_REQUIRE(top != nullptr && bottom != nullptr, "top != ((void *)0) && bottom != ((void *)0)");
  // Both parts keep all n columns. The bounds 0 and m are allowed for k, and one part then has no
  // rows.
  SmatPtr t(cut(A, {0, static_cast<std::uint32_t>(k), 0, A->n}, 0));
  SmatPtr b(cut(A, {static_cast<std::uint32_t>(k), A->m, 0, A->n}, 0));
  *top = t.release();
  *bottom = b.release();
}

void smat_horiz_split(const smat* A, int k, smat** left, smat** right) {
  require_real_or_pattern(A);
  VANT_REQUIRE(A->sym == 0, "mat->sym == 0");
  VANT_REQUIRE(k >= 0 && static_cast<std::uint32_t>(k) <= A->n, "0 <= k <= mat->n");
  VANT_REQUIRE(left != nullptr && right != nullptr, "left != ((void *)0) && right != ((void *)0)");
  // Both parts keep all m rows, and the columns of the right part are renumbered from 0. With k =
  // 0 or k = n one part has no columns.
  SmatPtr l(cut(A, {0, A->m, 0, static_cast<std::uint32_t>(k)}, 0));
  SmatPtr r(cut(A, {0, A->m, static_cast<std::uint32_t>(k), A->n}, 0));
  *left = l.release();
  *right = r.release();
}

void smat_split(const smat* A, int nb, const std::int32_t* sizes, smat** blocks) {
  require_real_or_pattern(A);
  VANT_REQUIRE(nb > 0 && sizes != nullptr && blocks != nullptr, "nb > 0 && sizes && blocks");
  // Block b covers rows and columns offset[b] up to offset[b + 1]; sizes 3, 3, 4 give 0, 3, 6, 10.
  // A size of 0 is allowed and repeats an offset.
  std::vector<std::uint32_t> offset(static_cast<std::size_t>(nb) + 1, 0);
  for (int b = 0; b < nb; ++b) {
    VANT_REQUIRE(sizes[b] >= 0, "sizes[b] >= 0");
    offset[b + 1] = offset[b] + static_cast<std::uint32_t>(sizes[b]);
  }
  VANT_REQUIRE(offset[nb] == A->m && offset[nb] == A->n, "sum of sizes == A->m == A->n");
  const std::size_t nblocks = static_cast<std::size_t>(nb) * nb;
  // First pass: entries per block.
  std::vector<std::int64_t> count(nblocks, 0);
  // Rows come in ascending order, so the block row only moves forward. The inner loop may advance
  // several steps, which passes over blocks of size 0.
  int I = 0;
  for (std::uint32_t i = 0; i < A->m; ++i) {
    while (i >= offset[I + 1]) ++I;
    int J = 0;
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const auto c = static_cast<std::uint32_t>(A->ja[k]);
      // Guarantees that the search for J ends: c lies below offset[nb], so some block contains it.
      VANT_REQUIRE(c < A->n, "((unsigned) A->ja[k]) < A->n");
      if (c < offset[J]) J = 0;  // an unsorted row: search again from the left
      while (c >= offset[J + 1]) ++J;
      ++count[static_cast<std::size_t>(I) * nb + J];
    }
  }
  // Holding the blocks in SmatPtr frees those already made if a later allocation fails.
  std::vector<SmatPtr> made(nblocks);
  for (int bi = 0; bi < nb; ++bi)
    for (int bj = 0; bj < nb; ++bj) {
      const std::size_t q = static_cast<std::size_t>(bi) * nb + bj;
      // A block without entries stays null, and callers have to allow for that. The others are
      // created as general matrices of exactly the counted size.
      if (count[q] > 0)
        made[q].reset(new_with_capacity(offset[bi + 1] - offset[bi], offset[bj + 1] - offset[bj],
                                        static_cast<std::uint32_t>(count[q]), 0, 0, A->a != nullptr));
    }
  // Second pass: entries appended with columns relative to their block.
  std::vector<std::int64_t> fill(nblocks, 0);
  // The second pass repeats the walk from the top and has to find the same blocks as the first.
  // Any difference would write to a null or full block.
  I = 0;
  for (std::uint32_t i = 0; i < A->m; ++i) {
    while (i >= offset[I + 1]) ++I;
    int J = 0;
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const auto c = static_cast<std::uint32_t>(A->ja[k]);
      if (c < offset[J]) J = 0;
      while (c >= offset[J + 1]) ++J;
      const std::size_t q = static_cast<std::size_t>(I) * nb + J;
      copy_entry(A, k, made[q].get(), fill[q]++, static_cast<std::int32_t>(c - offset[J]), 1);
    }
    // The row end is recorded in every existing block of this block row, including those that got
    // nothing from row i. Otherwise their row starts would fall back to zero there.
    for (int bj = 0; bj < nb; ++bj) {
      const std::size_t q = static_cast<std::size_t>(I) * nb + bj;
      if (made[q]) made[q]->ia[i - offset[I] + 1] = static_cast<std::int32_t>(fill[q]);
    }
  }
  // The caller's array is written only once nothing more can fail, and ownership of the blocks
  // passes to it.
  for (std::size_t q = 0; q < nblocks; ++q) blocks[q] = made[q].release();
}

// ----------------------------------------------------------------- assembly

smat* smat_ident(std::uint32_t n) {
  smat* I = new_with_capacity(n, n, n, 0, 0, true);
  for (std::uint32_t i = 0; i < n; ++i) {
    I->ia[i] = static_cast<std::int32_t>(i);
    I->ja[i] = static_cast<std::int32_t>(i);
    I->a[i] = 1.0;
  }
  I->ia[n] = static_cast<std::int32_t>(n);
  return I;
}

// Returns a copy of A in which the window starting at row0, col0 and as large as B is replaced by
// B. Entries of A inside the window are dropped, not added to. Parts of B reaching past the last
// row or column of A are cut off, and the result is always marked general.
smat* smat_insert_at(const smat* A, const smat* B, int row0, int col0) {
  require_real_or_pattern(A);
  VANT_REQUIRE(B != nullptr, "B != ((void *)0)");
  require_real_or_pattern(B);
  VANT_REQUIRE(row0 >= 0 && col0 >= 0, "row0 >= 0 && col0 >= 0");
  const bool values = A->a != nullptr && B->a != nullptr;
  // An upper limit, as replaced or cut-off entries are not subtracted; the surplus is returned by
  // shrink_to_fit at the end.
  const std::uint64_t room = static_cast<std::uint64_t>(A->ia[A->m]) + static_cast<std::uint64_t>(B->ia[B->m]);
  VANT_REQUIRE(room < 0x7fffffffu, "nnz(A) + nnz(B) < 2^31");
  SmatPtr C(new_with_capacity(A->m, A->n, static_cast<std::uint32_t>(room), 0, 0, values));
  const std::int64_t col_end = static_cast<std::int64_t>(col0) + B->n;
  std::int64_t d = 0;
  for (std::uint32_t i = 0; i < A->m; ++i) {
    // The row of B lying over row i; outside the range of B the row of A is copied whole.
    const std::int64_t bi = static_cast<std::int64_t>(i) - row0;
    if (bi < 0 || bi >= static_cast<std::int64_t>(B->m)) {
      for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) copy_entry(A, k, C.get(), d++, A->ja[k], 1);
    } else {
      // The row is put together from three parts: A left of the window, B shifted by col0, and A
      // right of it. With col0 = 1 and B two columns wide, A's columns 0, 1, 3 and B's column 1
      // give 0, 2, 3. Sorted inputs thus yield sorted rows.
      for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k)
        if (A->ja[k] < col0) copy_entry(A, k, C.get(), d++, A->ja[k], 1);
      for (std::int32_t k = B->ia[bi]; k < B->ia[bi + 1]; ++k) {
        const std::int64_t c = static_cast<std::int64_t>(col0) + B->ja[k];
        // Stopping at the first column outside A relies on B's rows being sorted, since all later
        // ones are then outside too.
        if (c >= static_cast<std::int64_t>(A->n)) break;
        copy_entry(B, k, C.get(), d++, static_cast<std::int32_t>(c), 1);
      }
      for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k)
        if (A->ja[k] >= col_end) copy_entry(A, k, C.get(), d++, A->ja[k], 1);
    }
    C->ia[i + 1] = static_cast<std::int32_t>(d);
  }
  shrink_to_fit(C.get());
  return C.release();
}

namespace {

/// Gives A the new column indices and values of an append (values only when
/// A has them), freeing the old arrays.
void adopt_entries(smat* A, Buffer<std::int32_t>& ja, Buffer<double>& a) {
  // Leaves nnz and the dimensions to the caller, who must set them to match the new arrays.
  std::free(A->ja);
  A->ja = ja.release();
  if (A->a != nullptr) {
    std::free(A->a);
    A->a = a.release();
  }
}

}  // namespace

void smat_append_col(smat* A11, const smat* A12) { vant::smat_append_col(A11, A12, nullptr); }

// Puts A12 to the right of A11, changing A11 itself. Each row becomes A11's entries followed by
// A12's with columns raised by the old A11->n, so sorted rows stay sorted. Both matrices must have
// values or both must lack them.
void smat_append_col(smat* A11, const smat* A12, Crew* crew) {
  require_real_or_pattern(A11);
  VANT_REQUIRE(A12 != nullptr, "A12 != ((void *)0)");
  require_real_or_pattern(A12);
  VANT_REQUIRE(A11->m == A12->m, "A11->m == A12->m");
  VANT_REQUIRE((A11->a == nullptr) == (A12->a == nullptr), "both with values or both patterns");
  const std::int64_t n11 = A11->ia[A11->m], n12 = A12->ia[A12->m];
  VANT_REQUIRE(n11 + n12 < 0x7fffffff && static_cast<std::uint64_t>(A11->n) + A12->n < 0x7fffffffu,
               "sizes < 2^31");
  const RowChunks chunks(crew, A11->ia, A11->m);
  if (chunks.shared()) {
    // Row i starts at the sum of the two row starts: each chunk copies its
    // rows into new arrays, which then replace A11's.
    const std::size_t entries = static_cast<std::size_t>(n11 + n12 > 0 ? n11 + n12 : 1);
    // The new arrays are obtained before A11 is touched, so running out of memory leaves it
    // unchanged.
    Buffer<std::int32_t> ja = buffer<std::int32_t>(entries);
    Buffer<double> a;
    if (A11->a != nullptr) a = buffer<double>(entries);
    const std::int32_t shift = static_cast<std::int32_t>(A11->n);
    chunks.run([&](int, std::int64_t lo, std::int64_t hi) {
      for (std::int64_t i = lo; i < hi; ++i) {
        // With row starts 0, 2, 3 in A11 and 0, 1, 4 in A12, row 1 begins at 2 + 1 = 3. No running
        // sum is needed, so the chunks can work independently.
        std::int64_t d = static_cast<std::int64_t>(A11->ia[i]) + A12->ia[i];
        for (std::int32_t k = A11->ia[i]; k < A11->ia[i + 1]; ++k, ++d) {
          ja[d] = A11->ja[k];
          if (a) a[d] = A11->a[k];
        }
        for (std::int32_t k = A12->ia[i]; k < A12->ia[i + 1]; ++k, ++d) {
          ja[d] = A12->ja[k] + shift;
          if (a) a[d] = A12->a[k];
        }
      }
    });
    // Must wait until all chunks are done, because they read the old starts from A11->ia.
    for (std::uint32_t i = 1; i <= A11->m; ++i) A11->ia[i] += A12->ia[i];
    adopt_entries(A11, ja, a);
    A11->nnz = static_cast<std::uint32_t>(n11 + n12);
    A11->n += A12->n;
    A11->linop.n = static_cast<std::int32_t>(A11->n);
    return;
  }
  vant::smat_realloc(A11, static_cast<std::uint32_t>(n11 + n12));
  const std::int32_t shift = static_cast<std::int32_t>(A11->n);
  // Fills the enlarged arrays from the back. An entry of A11 moves up by the number of A12 entries
  // in earlier rows, or stays put, so those not yet read are not overwritten.
  std::int64_t d = n11 + n12;
  for (std::uint32_t i = A11->m; i-- > 0;) {
    const std::int32_t b11 = A11->ia[i], e11 = A11->ia[i + 1];
    // A12's part stands last in the row and is therefore written first.
    for (std::int32_t k = A12->ia[i + 1] - 1; k >= A12->ia[i]; --k) {
      --d;
      A11->ja[d] = A12->ja[k] + shift;
      if (A11->a != nullptr) A11->a[d] = A12->a[k];
    }
    for (std::int32_t k = e11 - 1; k >= b11; --k) {
      --d;
      A11->ja[d] = A11->ja[k];
      if (A11->a != nullptr) A11->a[d] = A11->a[k];
    }
    // d is now the new start of row i, so adding both lengths gives its end. The old ia[i] is left
    // alone, as the next turn needs it.
    A11->ia[i + 1] = static_cast<std::int32_t>(d + (e11 - b11) + (A12->ia[i + 1] - A12->ia[i]));
  }
  VANT_REQUIRE(d == 0, "nnz == -1");
  // Changed last, since the shift of the columns is the old width. The operator keeps its own copy
  // of n, and smat_realloc has already set nnz.
  A11->n += A12->n;
  A11->linop.n = static_cast<std::int32_t>(A11->n);
}

void smat_append_row(smat* A11, const smat* A21) { vant::smat_append_row(A11, A21, nullptr); }

// Puts A21 below A11, changing A11 itself. Columns and entry order stay as they are; only A21's
// row starts are raised by the number of entries in A11.
void smat_append_row(smat* A11, const smat* A21, Crew* crew) {
  require_real_or_pattern(A11);
  VANT_REQUIRE(A21 != nullptr, "A21 != ((void *)0)");
  require_real_or_pattern(A21);
  VANT_REQUIRE(A11->n == A21->n, "A11->n == A21->n");
  VANT_REQUIRE((A11->a == nullptr) == (A21->a == nullptr), "both with values or both patterns");
  const std::int64_t n11 = A11->ia[A11->m], n21 = A21->ia[A21->m];
  VANT_REQUIRE(n11 + n21 < 0x7fffffff && static_cast<std::uint64_t>(A11->m) + A21->m < 0x7fffffffu,
               "sizes < 2^31");
  const std::uint32_t m = A11->m + A21->m;
  const RowChunks chunks(crew, A11->ia, A11->m);
  if (chunks.shared()) {
    // New arrays filled chunk by chunk (a grown copy would be one thread's
    // copy of the whole matrix), A21's rows after A11's.
    const std::size_t entries = static_cast<std::size_t>(n11 + n21 > 0 ? n11 + n21 : 1);
    Buffer<std::int32_t> ia = buffer<std::int32_t>(static_cast<std::size_t>(m) + 1);
    Buffer<std::int32_t> ja = buffer<std::int32_t>(entries);
    Buffer<double> a;
    if (A11->a != nullptr) a = buffer<double>(entries);
    chunks.run([&](int, std::int64_t lo, std::int64_t hi) {
      const std::int64_t b = A11->ia[lo], e = A11->ia[hi];
      // Each chunk copies the starts of its own rows but not the end of its last one, which
      // belongs to the next chunk. The final end is written after the run.
      std::memcpy(ia.get() + lo, A11->ia + lo, sizeof(std::int32_t) * static_cast<std::size_t>(hi - lo));
      std::memcpy(ja.get() + b, A11->ja + b, sizeof(std::int32_t) * static_cast<std::size_t>(e - b));
      if (a) std::memcpy(a.get() + b, A11->a + b, sizeof(double) * static_cast<std::size_t>(e - b));
    });
    ia[A11->m] = static_cast<std::int32_t>(n11);
    // With 5 entries in A11 and row starts 0, 2, 3 in A21, the appended ends are 7 and 8.
    for (std::uint32_t i = 0; i < A21->m; ++i) ia[A11->m + i + 1] = static_cast<std::int32_t>(n11 + A21->ia[i + 1]);
    // Skipped for an A21 without entries, whose ja and a may be null and must not reach memcpy.
    if (n21 > 0) {
      std::memcpy(ja.get() + n11, A21->ja, sizeof(std::int32_t) * static_cast<std::size_t>(n21));
      if (a) std::memcpy(a.get() + n11, A21->a, sizeof(double) * static_cast<std::size_t>(n21));
    }
    // Old arrays go only after every copy from them is finished and no further allocation follows.
    std::free(A11->ia);
    A11->ia = ia.release();
    adopt_entries(A11, ja, a);
    A11->nnz = static_cast<std::uint32_t>(n11 + n21);
    A11->m = m;
    A11->linop.m = static_cast<std::int32_t>(m);
    return;
  }
  A11->ia = realloc_array(A11->ia, static_cast<std::size_t>(m) + 1);
  vant::smat_realloc(A11, static_cast<std::uint32_t>(n11 + n21));
  // The slot ia[A11->m] already holds n11, the start of A21's first row, so only the ends are
  // written.
  for (std::uint32_t i = 0; i < A21->m; ++i) A11->ia[A11->m + i + 1] = static_cast<std::int32_t>(n11 + A21->ia[i + 1]);
  if (n21 > 0) {
    std::memcpy(A11->ja + n11, A21->ja, sizeof(std::int32_t) * static_cast<std::size_t>(n21));
    if (A11->a != nullptr) std::memcpy(A11->a + n11, A21->a, sizeof(double) * static_cast<std::size_t>(n21));
  }
  // The old row count served as the offset above, so it changes last. Until then A11 still
  // describes its original rows, even if enlarging the entry arrays fails.
  A11->m = m;
  A11->linop.m = static_cast<std::int32_t>(m);
}

// Builds a square m by m matrix from entries in any order, with indices counted from base. Null im
// means real values. Repeated positions are kept as separate entries, and the symmetric flag is
// derived from where the entries lie.
smat* smat_new_from_coord(std::uint32_t m, std::uint32_t nnz, const std::int32_t* rows, const std::int32_t* cols,
                          const double* re, const double* im, int base) {
  VANT_REQUIRE(nnz == 0 || (rows != nullptr && cols != nullptr && re != nullptr), "rows && cols && re");
  for (std::uint32_t k = 0; k < nnz; ++k) {
    // Subtracting in 64 bits keeps extreme indices from overflowing, and checking all entries
    // first makes the unchecked indexing below valid.
    const std::int64_t r = static_cast<std::int64_t>(rows[k]) - base, c = static_cast<std::int64_t>(cols[k]) - base;
    if (r < 0 || r >= m || c < 0 || c >= m)
      refuse("smat_new_from_coord: entry %u at (%d, %d) lies outside the %u x %u matrix (base %d).", k, rows[k],
             cols[k], m, m, base);
  }
  const int is_complex = im != nullptr ? 1 : 0;
  const int w = is_complex ? 2 : 1;
  SmatPtr A(new_with_capacity(m, m, nnz, 0, is_complex, true));
  for (std::uint32_t k = 0; k < nnz; ++k) ++A->ia[rows[k] - base + 1];
  for (std::uint32_t i = 0; i < m; ++i) A->ia[i + 1] += A->ia[i];
  // A separate copy of the starts is advanced while filling, so ia itself stays correct. Rows 0,
  // 2, 0 in a matrix of order 3 give starts 0, 2, 2, 3; the entries then land at 0, 2 and 1.
  std::vector<std::int32_t> cursor(A->ia, A->ia + m);
  std::int64_t below = 0, above = 0;
  for (std::uint32_t k = 0; k < nnz; ++k) {
    const std::int32_t r = rows[k] - base, c = cols[k] - base;
    const std::int32_t d = cursor[r]++;
    A->ja[d] = c;
    A->a[static_cast<std::size_t>(w) * d] = re[k];
    if (is_complex) A->a[static_cast<std::size_t>(w) * d + 1] = im[k];
    if (c < r) ++below;
    if (c > r) ++above;
  }
  for (std::uint32_t i = 0; i < m; ++i) vant::sort_row_qs(A.get(), static_cast<int>(i), 1);
  VANT_REQUIRE(static_cast<std::uint32_t>(A->ia[A->m]) == A->nnz, "A->ia[A->m] == A->nnz");
  // Entries on both sides of the diagonal make the matrix general. If all lie on one side it is
  // taken as one triangle of a symmetric matrix, so triangular input comes out marked symmetric.
  if (below > 0 && above > 0) {
    A->sym = 0;
  } else if (above > 0) {
    A->sym = 1;
  } else {
    // Reached with entries below the diagonal only, or with none off it; transposing turns the
    // lower triangle into the upper one. The flag must still be 0 at this point, because
    // smat_copy_trans merely copies a matrix marked symmetric.
    vant::smat_trans(A.get());
    A->sym = 1;
  }
  return A.release();
}

}  // namespace velquor::vant
