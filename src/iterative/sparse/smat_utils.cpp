// Structure conversions of an smat: expansion of an upper-stored symmetric
// matrix to its full pattern, symmetrisation of a general pattern, the cut
// to the upper triangle, the transposed strict upper pattern, copies by
// magnitude and by its logarithm, row sorting and the merging of repeated
// entries.
//
// Example of the expansion: the upper-stored [[1, 2], [., 3]]
//     ia = (0, 2, 3)   ja = (0, 1 | 1)      a = (1, 2 | 3)
// becomes
//     ia = (0, 2, 4)   ja = (0, 1 | 0, 1)   a = (1, 2 | 2, 3)   map = (0, 1, 1, 2)
// Every entry whose column differs from its row is mirrored, so a row that
// lacks its diagonal still has all its partners in the full pattern.
#include <cmath>
#include <cstring>

#include "sparse/csr_core.hpp"
#include "iterative/sparse/smat_internal.hpp"
#include "sparse/sort_core.hpp"

#define VANT_SOURCE "src/iterative/sparse/smat_utils.cpp"

namespace velquor::vant {

namespace {

void require_matrix(const smat* A) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  check_nnz(A);
}

/// Expands the symmetric A in place to its full pattern (values moved when
/// asked and present, map filled when given).  The debug text or the
/// warning reports an incomplete diagonal.  Every new array is obtained
/// before A changes.
void expand_in_place(smat* A, bool with_values, std::int32_t* map, bool warn_incomplete) {
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  VANT_DEBUG("Converting to full structure ...");
  const std::uint32_t m = A->m;
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  // The new row starts go to a separate buffer because the old A->ia is still needed to walk the
  // upper-stored rows in expand_symmetric.
  Buffer<std::int32_t> full_ia = buffer<std::int32_t>(static_cast<std::size_t>(m) + 1);
  const std::int64_t diagonals = core::expanded_row_starts(m, A->ia, A->ja, full_ia.get());
  VANT_REQUIRE(diagonals >= 0, "((unsigned) A->ja[k]) < A->m");
  const std::int64_t new_nnz = full_ia[m];
  VANT_REQUIRE(new_nnz < 0x7fffffff, "full entry count < 2^31");
  // A missing diagonal entry is reported but does not stop the expansion. With m = 3 and two
  // stored diagonals, the text is printed and the off-diagonal entries are still mirrored.
  if (diagonals != static_cast<std::int64_t>(m)) {
    if (warn_incomplete)
      _vant_print_warn_msg("Matrix has incomplete diagonal!");
    else
      VANT_DEBUG("Matrix has incomplete diagonal!");
  }
  const bool values = with_values && A->a != nullptr;
  const std::size_t w = static_cast<std::size_t>(value_width(A));
  // The extra element keeps the request above zero bytes for a matrix without entries.
  Buffer<std::int32_t> full_ja = buffer<std::int32_t>(static_cast<std::size_t>(new_nnz) + 1);
  Buffer<double> full_a;
  if (values) full_a = buffer<double>(w * static_cast<std::size_t>(new_nnz) + 1);
  // Without values the value array keeps its contents at its new size.
  if (!values && A->a != nullptr) A->a = realloc_array(A->a, new_nnz > 0 ? w * new_nnz : 2);
  // This reads the old ia, ja and a while it writes the new arrays, so it has to run before the
  // old ones are freed below. In map, each full position gets the index of the stored entry it
  // came from, so a caller can later refill the values from the upper-stored array.
  core::expand_symmetric(m, A->ia, A->ja, values ? A->a : nullptr, static_cast<int>(w), full_ia.get(), full_ja.get(),
                         values ? full_a.get() : nullptr, map);
  std::free(A->ja);
  A->ja = full_ja.release();
  if (values) {
    std::free(A->a);
    A->a = full_a.release();
  }
  // The row count does not change, so ia keeps its array and only its contents are replaced,
  // whereas ja and a grow and are swapped for the new buffers.
  std::memcpy(A->ia, full_ia.get(), sizeof(std::int32_t) * (static_cast<std::size_t>(m) + 1));
  A->nnz = static_cast<std::uint32_t>(new_nnz);
  // With the flag cleared, a second call of smat_to_full_structure takes its early return and does
  // not mirror the entries again.
  A->sym = 0;
  VANT_DEBUG("Converting to full structure took %f secs.", seconds_since(t0));
}

/// Keeps the entries of magnitude above 0 (a NaN magnitude is dropped) with
/// value f(magnitude); the result is real.
template <class F>
void keep_by_magnitude(smat* B, bool was_complex, F&& f) {
  // row_start carries the old end of the previous row, because B->ia[i + 1] is overwritten with
  // the compacted end before the next row is read.
  std::int32_t kept = 0, row_start = 0;
  for (std::uint32_t i = 0; i < B->m; ++i) {
    const std::int32_t e = B->ia[i + 1];
    for (std::int32_t k = row_start; k < e; ++k) {
      const double mag = was_complex ? std::sqrt(B->a[2 * static_cast<std::size_t>(k)] * B->a[2 * static_cast<std::size_t>(k)] +
                                                 B->a[2 * static_cast<std::size_t>(k) + 1] * B->a[2 * static_cast<std::size_t>(k) + 1])
                                     : std::fabs(B->a[k]);
      // The test looks at the magnitude and not at f(mag). An entry of magnitude 1 therefore stays
      // in the logarithmic copy with the stored value 0, while a zero entry goes, even on the
      // diagonal, and the logarithm never sees 0.
      if (!(mag > 0.0)) continue;
      B->ja[kept] = B->ja[k];
      // One double is written per entry while a complex entry is read from two, and kept never
      // exceeds k, so no unread value is overwritten. The complex value 3 + 4i becomes 5, or log 5
      // = 1.609 in the logarithmic copy.
      B->a[kept] = f(mag);
      ++kept;
    }
    row_start = e;
    B->ia[i + 1] = kept;
  }
  // The flag is cleared only after the loop and before the shrink, since from here on the array
  // holds one double per entry.
  B->is_complex = 0;
  shrink_to_fit(B);
}

smat* magnitude_copy(const smat* A, bool logarithm) {
  require_matrix(A);
  VANT_REQUIRE(A->a != nullptr, "A->a != ((void *)0)");
  SmatPtr B(vant::smat_copy(A));
  init_operator(B.get());
  if (logarithm)
    keep_by_magnitude(B.get(), A->is_complex, [](double x) { return std::log(x); });
  else
    keep_by_magnitude(B.get(), A->is_complex, [](double x) { return x; });
  return B.release();
}

}  // namespace

// For a general matrix nothing changes and map becomes the identity. For a symmetric one, map
// needs room for the full entry count, not just for the stored one. With with_values at 0 an
// existing value array is resized, but its contents no longer belong to the pattern.
void smat_to_full_structure(smat* A, int with_values, std::int32_t* map) {
  require_matrix(A);
  if (!A->sym) {
    if (map != nullptr)
      for (std::int32_t k = 0; k < A->ia[A->m]; ++k) map[k] = k;
    return;
  }
  expand_in_place(A, with_values != 0, map, false);
}

smat* smat_copy_full_structure(const smat* A, int with_values, std::int32_t* map) {
  require_matrix(A);
  if (!A->sym) {
    if (map != nullptr)
      for (std::int32_t k = 0; k < A->ia[A->m]; ++k) map[k] = k;
    return with_values ? vant::smat_copy(A) : vant::smat_copy_structure(A);
  }
  const bool values = with_values != 0 && A->a != nullptr;
  SmatPtr B(values ? vant::smat_copy(A) : vant::smat_copy_structure(A));
  // The expansion takes the value width from B, so B has to carry A's kind even when only the
  // structure was copied.
  B->is_complex = A->is_complex;
  init_operator(B.get());
  expand_in_place(B.get(), values, map, true);
  return B.release();
}

// Builds the union of the pattern and its transpose within ja itself. Each row gets a slot large
// enough for its own entries and the mirrored ones, the own entries move to the back of the slot,
// the mirrored ones fill the front, and sorting then brings repeats together for removal. Values
// are not carried along on either path, so they must be set again afterwards.
void smat_symmetrize_structure(smat* A) {
  require_matrix(A);
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  VANT_DEBUG("Symmetrizing structure ...");
  if (A->sym) {
    vant::smat_to_full_structure(A, 0, nullptr);
    VANT_DEBUG("Symmetrizing structure took %f secs.", seconds_since(t0));
    return;
  }
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  const std::uint32_t m = A->m;
  Buffer<std::int32_t> start = buffer_zero<std::int32_t>(static_cast<std::size_t>(m) + 1);
  for (std::uint32_t i = 0; i < m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const std::int32_t j = A->ja[k];
      VANT_REQUIRE(static_cast<std::uint32_t>(j) < m, "((unsigned) A->ja[k]) < A->m");
      // An off-diagonal entry counts for its own row and for row j, a diagonal one only once. Rows
      // {0, 1} and {1} give the counts 2 and 2, hence start = (0, 2, 4).
      ++start[i + 1];
      if (j != static_cast<std::int32_t>(i)) ++start[j + 1];
    }
  for (std::uint32_t i = 0; i < m; ++i) start[i + 1] += start[i];
  const std::int64_t total = start[m];
  VANT_REQUIRE(total < 0x7fffffff, "entry count < 2^31");
  // The value array is resized with the pattern (its contents are not
  // maintained), so that it never holds fewer entries than nnz says.
  vant::smat_realloc(A, static_cast<std::uint32_t>(total));
  Buffer<std::int32_t> moved = buffer<std::int32_t>(static_cast<std::size_t>(m) + 1);
  // Rows move from last to first, and each row from its last entry backwards. A slot never ends
  // before the old row end, so entries only move towards the back and none is overwritten before
  // it is read. In the example above row 1 moves from position 2 to 3 and row 0 stays at 0.
  for (std::uint32_t i = m; i-- > 0;) {
    const std::int32_t b = A->ia[i], len = A->ia[i + 1] - b;
    const std::int32_t dst = start[i + 1] - len;
    for (std::int32_t t = len - 1; t >= 0; --t) A->ja[dst + t] = A->ja[b + t];
    moved[i] = dst;
  }
  Buffer<std::int32_t> cursor = buffer<std::int32_t>(static_cast<std::size_t>(m) + 1);
  std::memcpy(cursor.get(), start.get(), sizeof(std::int32_t) * m);
  // Only the moved original entries are read, so mirrored ones are not mirrored again. The gap in
  // front of moved[j] has exactly one place for each entry mirrored into row j, so cursor[j] stops
  // at moved[j]. In the example, entry (0, 1) puts column 0 at position 2.
  for (std::uint32_t i = 0; i < m; ++i)
    for (std::int32_t p = moved[i]; p < start[i + 1]; ++p) {
      const std::int32_t j = A->ja[p];
      if (j != static_cast<std::int32_t>(i)) A->ja[cursor[j]++] = static_cast<std::int32_t>(i);
    }
  struct timeval t1;
  gettimeofday(&t1, nullptr);
  std::int32_t kept = 0;
  for (std::uint32_t i = 0; i < m; ++i) {
    const std::int32_t b = start[i], e = start[i + 1];
    // Removing repeats compares neighbours only, so it depends on this sort. The row bounds come
    // from start, which leaves A->ia free to be rewritten in the same loop.
    core::sort_keys(A->ja + b, nullptr, 0, e - b);
    A->ia[i] = kept;
    for (std::int32_t k = b; k < e; ++k)
      if (k == b || A->ja[k] != A->ja[k - 1]) A->ja[kept++] = A->ja[k];
  }
  A->ia[m] = kept;
  VANT_DEBUG("sorting took %f secs.", seconds_since(t1));
  vant::smat_realloc(A, static_cast<std::uint32_t>(kept));
  VANT_DEBUG("Symmetrizing structure took %f secs.", seconds_since(t0));
}

// Entries left of the diagonal are discarded without being compared with their partners above it,
// so an unsymmetric matrix loses those values. The full [[1, 2], [2, 3]] becomes ia = (0, 2, 3),
// ja = (0, 1, 1), a = (1, 2, 3). The arrays keep their allocated size; only nnz drops.
void smat_to_symmetric_structure(smat* A) {
  require_matrix(A);
  if (A->sym) {
    VANT_DEBUG("Matrix is already symmetric.");
    return;
  }
  VANT_DEBUG("Cutting off lower triangular part of matrix...");
  const int w = value_width(A);
  std::int32_t kept = 0, row_start = 0;
  for (std::uint32_t i = 0; i < A->m; ++i) {
    const std::int32_t e = A->ia[i + 1];
    for (std::int32_t k = row_start; k < e; ++k) {
      if (A->ja[k] < static_cast<std::int32_t>(i)) continue;
      A->ja[kept] = A->ja[k];
      if (A->a != nullptr)
        for (int s = 0; s < w; ++s) A->a[static_cast<std::size_t>(w) * kept + s] = A->a[static_cast<std::size_t>(w) * k + s];
      ++kept;
    }
    row_start = e;
    A->ia[i + 1] = kept;
  }
  A->nnz = static_cast<std::uint32_t>(kept);
  A->sym = 1;
}

smat* smat_sym_trans_pta(const smat* A, std::int32_t* map) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(A->sym, "A->sym");
  check_nnz(A);
  const std::uint32_t m = A->m;
  Buffer<std::int32_t> t_ia = buffer<std::int32_t>(static_cast<std::size_t>(m) + 1);
  const std::int64_t upper = core::strict_upper_row_starts(m, A->ia, A->ja, t_ia.get());
  VANT_REQUIRE(upper >= 0, "((unsigned) A->ja[k]) < A->m");
  // The result has room for nnz - m entries; a matrix that lacks diagonal
  // entries has more and is refused before anything is written.
  const std::int64_t room = static_cast<std::int64_t>(A->ia[m]) - m;
  // For the upper-stored [[1, 2], [., 3]], room is 3 - 2 = 1 and matches the single off-diagonal
  // entry. Without the entry 1 it would be 0 against 1, and the matrix is refused.
  VANT_REQUIRE(upper == room, "AT->nnz == AT->ia[AT->m]");
  SmatPtr AT(new_with_capacity(m, m, static_cast<std::uint32_t>(room), A->sym, 0, false));
  std::memcpy(AT->ia, t_ia.get(), sizeof(std::int32_t) * (static_cast<std::size_t>(m) + 1));
  core::strict_upper_transpose(m, A->ia, A->ja, AT->ia, AT->ja, map);
  return AT.release();
}

smat* smat_copy_abs(const smat* A) { return magnitude_copy(A, false); }

smat* smat_copy_log(const smat* A) { return magnitude_copy(A, true); }

// The expansion runs first and the logarithm second. Mirrored partners have equal magnitude, so
// both are kept or both dropped and the full pattern stays symmetric.
smat* smat_copy_log_to_full(const smat* A) {
  require_matrix(A);
  VANT_REQUIRE(A->a != nullptr, "A->a != ((void *)0)");
  SmatPtr B(vant::smat_copy_full_structure(A, 1, nullptr));
  init_operator(B.get());
  keep_by_magnitude(B.get(), A->is_complex, [](double x) { return std::log(x); });
  return B.release();
}

void smat_column_sort(smat* A) {
  require_matrix(A);
  for (std::uint32_t i = 0; i < A->m; ++i) vant::sort_row_qs(A, static_cast<int>(i), 1);
}

// Expects the columns of each row in ascending order. A column that is not greater than the last
// kept one is taken as a repeat and added to that entry. A row with ja = (0, 2, 2) and a = (1, 4,
// 5) becomes ja = (0, 2) and a = (1, 9), with merged = 1.
void smat_eliminate_double_entries(smat* A) {
  require_matrix(A);
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  VANT_DEBUG("Eliminating double entries ...");
  const int w = value_width(A);
  const bool values = A->a != nullptr;
  int merged = 0;
  std::int32_t kept = 0, row_start = A->ia[0];
  for (std::uint32_t i = 0; i < A->m; ++i) {
    const std::int32_t e = A->ia[i + 1];
    const std::int32_t first_kept = kept;
    for (std::int32_t k = row_start; k < e; ++k) {
      // The first entry of a row is kept unconditionally; otherwise it would be compared with, and
      // possibly added to, the last entry of the row before.
      if (kept == first_kept || A->ja[k] > A->ja[kept - 1]) {
        A->ja[kept] = A->ja[k];
        if (values)
          for (int s = 0; s < w; ++s) A->a[static_cast<std::size_t>(w) * kept + s] = A->a[static_cast<std::size_t>(w) * k + s];
        ++kept;
        continue;
      }
      // Only the first repeat is printed in detail, and for a complex matrix only its real parts.
      // Later ones just raise the count given in the closing warning.
      if (merged++ == 0)
        _vant_print_warn_msg("Double entry: a(%d,%d) = %e, %e", static_cast<int>(i), A->ja[k],
                             values ? A->a[static_cast<std::size_t>(w) * (k - 1)] : 0.0,
                             values ? A->a[static_cast<std::size_t>(w) * k] : 0.0);
      // In a matrix without values a repeat simply disappears from the pattern.
      if (values)
        for (int s = 0; s < w; ++s)
          A->a[static_cast<std::size_t>(w) * (kept - 1) + s] += A->a[static_cast<std::size_t>(w) * k + s];
    }
    row_start = e;
    A->ia[i + 1] = kept;
  }
  // Reading began at the old ia[0], but the kept entries were packed from position 0, so the first
  // row start has to follow.
  A->ia[0] = 0;
  vant::smat_realloc(A, static_cast<std::uint32_t>(kept));
  if (merged > 0) _vant_print_warn_msg("Matrix had %d inconsistent multiple entries.  Values were ADDED!", merged);
  VANT_DEBUG("Eliminating took %f secs.", seconds_since(t0));
}

}  // namespace velquor::vant
