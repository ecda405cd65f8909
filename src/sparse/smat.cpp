// Creation, copy, release, numbering and checks of the direct solver's
// sparse matrix record.
#include "sparse/smat.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sparse/csr_core.hpp"
#include "sparse/smat_contract.hpp"
#include "common/entry_guard.hpp"

namespace velquor::detail {

// Reports a broken precondition on standard error, then throws, so the calling entry point is left
// at once and nothing after its check runs. Standard output is flushed first so that reports
// already printed appear ahead of this message.
void contract_failed(const char* text, const char* file, int line, const char* function) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s:%d: %s: contract `%s' violated, call refused.\n", file, line, function, text);
  std::fflush(stderr);
  throw ContractViolation();
}

}  // namespace velquor::detail

namespace {

// Uninitialised room for count elements. At least one is requested, because malloc(0) may return
// null and the callers read null as failure.
template <class T>
T* alloc_array(std::size_t count) {
  return static_cast<T*>(std::malloc(sizeof(T) * (count > 0 ? count : 1)));
}

// Replaces dst without freeing its old target, so dst must not own anything on entry. On failure
// it is left null.
template <class T>
bool copy_array(T*& dst, const T* src, std::size_t count) {
  dst = alloc_array<T>(count);
  if (dst == nullptr) return false;
  if (count > 0) std::memcpy(dst, src, sizeof(T) * count);
  return true;
}

/// Record with the fields of A and copies of the arrays asked for.
VANTVELQ_smat* copy_record(const VANTVELQ_smat* A, bool with_values, std::size_t value_count, int is_complex) {
  // Zeroing leaves the array pointers null until they are filled, so a partly built record can go
  // to the normal release. Fields not assigned below stay zero in the copy.
  auto* B = static_cast<VANTVELQ_smat*>(std::calloc(1, sizeof(VANTVELQ_smat)));
  if (B == nullptr) return nullptr;
  B->m = A->m;
  B->n = A->n;
  B->nnz = A->nnz;
  B->sym = A->sym;
  B->is_complex = is_complex;
  bool ok = copy_array(B->ia, A->ia, static_cast<std::size_t>(A->m) + 1) && copy_array(B->ja, A->ja, A->nnz);
  // Values are optional: a source without them gives a pattern-only copy and still counts as
  // success. value_count is in doubles, not entries, which is how complex values fit.
  if (ok && with_values && A->a != nullptr) ok = copy_array(B->a, A->a, value_count);
  if (!ok) {
    VANTVELQ_smat_free(B);
    return nullptr;
  }
  return B;
}

}  // namespace

extern "C" {

VELQUOR_EXPORT VANTVELQ_smat* VANTVELQ_smat_new(int m, int n, int sym) try {
  if (m < 0) return nullptr;
  auto* A = static_cast<VANTVELQ_smat*>(std::calloc(1, sizeof(VANTVELQ_smat)));
  if (A == nullptr) return nullptr;
  A->m = m;
  A->n = n;
  A->sym = sym;
  // Zeroed row starts describe m empty rows, so a new record is already a valid empty matrix. For
  // m = 0 there is still one start.
  A->ia = static_cast<std::int32_t*>(std::calloc(static_cast<std::size_t>(m) + 1, sizeof(std::int32_t)));
  if (A->ia == nullptr) {
    std::free(A);
    return nullptr;
  }
  return A;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_smat*>(nullptr))

VELQUOR_EXPORT VANTVELQ_smat* VANTVELQ_smat_new_nnz_struct(int m, int n, unsigned nnz, int sym) try {
  VANTVELQ_smat* A = VANTVELQ_smat_new(m, n, sym);
  if (A == nullptr) return nullptr;
  // nnz is set here while the row starts are still zero and the columns uninitialised. The caller
  // has to fill both so that ia[m] equals nnz before the record is walked.
  A->nnz = nnz;
  A->ja = alloc_array<std::int32_t>(nnz);
  if (A->ja == nullptr) {
    VANTVELQ_smat_free(A);
    return nullptr;
  }
  return A;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_smat*>(nullptr))

VELQUOR_EXPORT VANTVELQ_smat* VANTVELQ_smat_new_nnz(int m, int n, unsigned nnz, int sym) try {
  VANTVELQ_smat* A = VANTVELQ_smat_new_nnz_struct(m, n, nnz, sym);
  if (A == nullptr) return nullptr;
  A->a = alloc_array<double>(nnz);
  if (A->a == nullptr) {
    VANTVELQ_smat_free(A);
    return nullptr;
  }
  return A;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_smat*>(nullptr))

VELQUOR_EXPORT VANTVELQ_smat* smat_new_nnz_cpx(int m, int n, unsigned nnz, int sym) try {
  VANTVELQ_smat* A = VANTVELQ_smat_new_nnz_struct(m, n, nnz, sym);
  if (A == nullptr) return nullptr;
  // Two doubles per entry, plus one spare pair that keeps the request non-empty: nnz = 3 allocates
  // 8 doubles. The cast widens the count before it is doubled, which could wrap in unsigned
  // arithmetic.
  A->a = alloc_array<double>(2 * static_cast<std::size_t>(nnz) + 2);
  if (A->a == nullptr) {
    VANTVELQ_smat_free(A);
    return nullptr;
  }
  return A;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_smat*>(nullptr))

static int realloc_values(VANTVELQ_smat* A, unsigned nnz, std::size_t per_entry) {
  void* ja = std::realloc(A->ja, sizeof(std::int32_t) * (nnz > 0 ? nnz : 1));
  if (ja == nullptr) return 0;
  // Stored at once, because a successful realloc has invalidated the old pointer even if the next
  // request fails.
  A->ja = static_cast<std::int32_t*>(ja);
  void* a = std::realloc(A->a, sizeof(double) * per_entry * (nnz > 0 ? nnz : 1));
  if (a == nullptr) return 0;
  A->a = static_cast<double*>(a);
  // Updated last, so a growing call that fails halfway leaves a record that still describes its
  // old entries.
  A->nnz = nnz;
  return 1;
}

VELQUOR_EXPORT int VANTVELQ_smat_realloc(VANTVELQ_smat* A, unsigned nnz) try {
  return realloc_values(A, nnz, 1);
} VELQUOR_CATCH(velquor::fail_returning(0))

VELQUOR_EXPORT int smat_realloc_cpx(VANTVELQ_smat* A, unsigned nnz) try {
  return realloc_values(A, nnz, 2);
} VELQUOR_CATCH(velquor::fail_returning(0))

VELQUOR_EXPORT VANTVELQ_smat* VANTVELQ_smat_new_from(int m, int n, int* ia, int* ja, double* a, int sym,
                                                     int base_index) try {
  return VANTVELQ_smat_new_from_cpx(m, n, ia, ja, a, sym, 0, base_index);
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_smat*>(nullptr))

VELQUOR_EXPORT VANTVELQ_smat* VANTVELQ_smat_new_from_cpx(int m, int n, int* ia, int* ja, double* a, int sym,
                                                         int is_complex, int base_index) try {
  VQ_REQUIRE(base_index == 0 || base_index == 1, "base_index == 0 || base_index == 1");
  auto* A = static_cast<VANTVELQ_smat*>(std::calloc(1, sizeof(VANTVELQ_smat)));
  if (A == nullptr) return nullptr;
  A->m = m;
  A->n = n;
  A->sym = sym;
  A->is_complex = is_complex != 0 ? 1 : 0;
  // The three arrays are adopted, not copied. VANTVELQ_smat_free would release them too, so it
  // fits only arrays from malloc that the caller gives up.
  A->ia = ia;
  A->ja = ja;
  A->a = a;
  // The count has to be set before the conversion below, which compares it with the shifted row
  // starts. Example: 1-based ia {1, 3, 4} with m = 2 gives nnz = 3.
  A->nnz = static_cast<std::uint32_t>(base_index == 1 ? ia[m] - 1 : ia[m]);
  // Shifts the caller's own ia and ja in place, so after this call they are 0-based for the caller
  // as well.
  if (base_index == 1) VANTVELQ_smat_to_c_indexing(A);
  return A;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_smat*>(nullptr))

VELQUOR_EXPORT VANTVELQ_smat* VANTVELQ_smat_copy(const VANTVELQ_smat* A) try {
  // Takes the values as real: one double per entry, and the copy is marked as not complex.
  return copy_record(A, true, A->nnz, 0);
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_smat*>(nullptr))

VELQUOR_EXPORT VANTVELQ_smat* smat_copy_cpx(const VANTVELQ_smat* A) try {
  // Complex values take two doubles per entry, so 5 entries copy 10 doubles.
  const std::size_t count = A->is_complex ? 2 * static_cast<std::size_t>(A->nnz) : A->nnz;
  return copy_record(A, true, count, A->is_complex);
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_smat*>(nullptr))

VELQUOR_EXPORT VANTVELQ_smat* VANTVELQ_smat_copy_structure(const VANTVELQ_smat* A) try {
  return copy_record(A, false, 0, 0);
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_smat*>(nullptr))

VELQUOR_EXPORT void VANTVELQ_smat_free(VANTVELQ_smat* A) try {
  if (A == nullptr) {
    std::printf("Trying to free NULL matrix.\n");
    return;
  }
  std::free(A->ia);
  std::free(A->ja);
  std::free(A->a);
  std::free(A);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_smat_to_c_indexing(VANTVELQ_smat* mat) try {
  // Refuses a record that is already 0-based, which a second shift would push to -1.
  VQ_REQUIRE(mat->ia[0] == 1, "mat->ia[0] == 1");
  // Row starts go first, so that ia[m] is the plain entry count when it bounds the column loop.
  // Example: ia {1, 3, 4} becomes {0, 2, 3} and exactly 3 columns are shifted.
  for (std::int32_t i = 0; i <= mat->m; ++i) --mat->ia[i];
  for (std::int32_t k = 0; k < mat->ia[mat->m]; ++k) --mat->ja[k];
  VQ_REQUIRE(static_cast<int>(mat->nnz) == mat->ia[mat->m], "(int) mat->nnz == mat->ia[mat->m]");
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_smat_to_fortran_indexing(VANTVELQ_smat* mat) try {
  VQ_REQUIRE(mat->ia[0] == 0, "mat->ia[0] == 0");
  // The order is reversed here: the columns are shifted while ia[m] is still the count. With the
  // row starts done first, the loop would run one entry past the end.
  for (std::int32_t k = 0; k < mat->ia[mat->m]; ++k) ++mat->ja[k];
  for (std::int32_t i = 0; i <= mat->m; ++i) ++mat->ia[i];
  VQ_REQUIRE(static_cast<int>(mat->nnz) == mat->ia[mat->m] - 1, "(int) mat->nnz == mat->ia[mat->m]-1");
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT int VANTVELQ_smat_check_ia(const VANTVELQ_smat* A) try {
  // A 1-based record is rejected here. The end of the last row must also equal nnz.
  if (A->ia[0] != 0) return 0;
  for (std::int32_t i = 0; i + 1 < A->m; ++i)
    if (A->ia[i + 1] <= A->ia[i]) return 0;
  return A->ia[A->m] == static_cast<std::int32_t>(A->nnz) ? 1 : 0;
} VELQUOR_CATCH(velquor::fail_returning(0))

VELQUOR_EXPORT int VANTVELQ_smat_check_ja(const VANTVELQ_smat* A) try {
  for (std::int32_t i = 0; i < A->m; ++i) {
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      if (A->ja[k] < 0 || A->ja[k] >= A->n) return 0;
      // Columns must increase strictly within a row, which rules out duplicates as well: 0 2 2
      // fails at the second 2. The first entry of a row has no predecessor to compare with.
      if (k > A->ia[i] && A->ja[k] <= A->ja[k - 1]) return 0;
    }
  }
  return 1;
} VELQUOR_CATCH(velquor::fail_returning(0))

VELQUOR_EXPORT int VANTVELQ_smat_check_diagonal(const VANTVELQ_smat* A) try {
  for (std::int32_t i = 0; i < A->m; ++i) {
    bool found = false;
    // Stops at the first match and does not assume sorted columns. Every row needs a stored
    // diagonal entry, even if its value is zero.
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1] && !found; ++k) found = A->ja[k] == i;
    if (!found) return 0;
  }
  return 1;
} VELQUOR_CATCH(velquor::fail_returning(0))

VELQUOR_EXPORT int VANTVELQ_smat_check_symmetry(const VANTVELQ_smat* A) try {
  // A symmetric record may hold only the upper triangle, so an entry left of the diagonal fails.
  // Unsymmetric records pass without a scan.
  if (A->sym == 0) return 1;
  for (std::int32_t i = 0; i < A->m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k)
      if (A->ja[k] < i) return 0;
  return 1;
} VELQUOR_CATCH(velquor::fail_returning(0))

VELQUOR_EXPORT int VANTVELQ_smat_is_consistent(const VANTVELQ_smat* A) try {
  // The row starts are tested first because the other three checks walk the rows through them; &&
  // stops at the first failure.
  return VANTVELQ_smat_check_ia(A) && VANTVELQ_smat_check_ja(A) && VANTVELQ_smat_check_diagonal(A) &&
                 VANTVELQ_smat_check_symmetry(A)
             ? 1
             : 0;
} VELQUOR_CATCH(velquor::fail_returning(0))

VELQUOR_EXPORT void VANTVELQ_smat_get_diag(const VANTVELQ_smat* A, double* d) try {
  // A row without a stored diagonal leaves d[i] as it was, so the caller should preset d when that
  // can happen.
  for (std::int32_t i = 0; i < A->m; ++i) {
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      if (A->ja[k] == i) {
        d[i] = A->a[k];
        break;
      }
    }
  }
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT VANTVELQ_smat_ci* VANTVELQ_smat_col_index_new(const VANTVELQ_smat* A) try {
  VQ_REQUIRE(A != nullptr, "A != ((void *)0)");
  auto* ci = static_cast<VANTVELQ_smat_ci*>(std::calloc(1, sizeof(VANTVELQ_smat_ci)));
  if (ci == nullptr) return nullptr;
  // Room for every column index present, so that a non-square record
  // cannot write past the column starts.
  const std::int32_t cols = A->n > A->m ? A->n : A->m;
  // The matrix is only referenced: it must outlive any use through this field, and releasing the
  // index does not free it.
  ci->mat = A;
  ci->col_start = static_cast<std::int32_t*>(std::calloc(static_cast<std::size_t>(cols) + 1, sizeof(std::int32_t)));
  ci->row = alloc_array<std::int32_t>(A->nnz);
  ci->pos = alloc_array<std::int32_t>(A->nnz);
  // The index record was zeroed, so the release copes with whichever of the arrays are still null.
  if (ci->col_start == nullptr || ci->row == nullptr || ci->pos == nullptr) {
    VANTVELQ_smat_col_index_free(ci);
    return nullptr;
  }
  // The column-index kernel of the iterative core, over every column index
  // present (so a non-square record cannot write past the column starts).
  if (!velquor::vant::core::column_index(static_cast<std::uint32_t>(A->m), static_cast<std::uint32_t>(cols), A->ia,
                                         A->ja, ci->col_start, ci->row, ci->pos)) {
    VANTVELQ_smat_col_index_free(ci);
    return nullptr;
  }
  // The last column start must account for each stored entry; a mismatch means the record's count
  // and its rows disagree.
  VQ_REQUIRE(A->nnz == static_cast<unsigned>(ci->col_start[cols]), "A->nnz == (unsigned) ci->col_start[A->m]");
  return ci;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_smat_ci*>(nullptr))

VELQUOR_EXPORT void VANTVELQ_smat_col_index_free(VANTVELQ_smat_ci* ci) try {
  if (ci == nullptr) return;
  std::free(ci->col_start);
  std::free(ci->row);
  std::free(ci->pos);
  std::free(ci);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_smat_scale(VANTVELQ_smat* A, const double* r, const double* c) try {
  // Multiplies entry (i, j) by r[i] and c[j] in place. Expects 0-based indices and one double per
  // entry.
  for (std::int32_t i = 0; i < A->m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) A->a[k] = c[A->ja[k]] * r[i] * A->a[k];
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void VANTVELQ_smat_scale_exp(VANTVELQ_smat* A, const double* r, const double* c) try {
  // The factors are given as logarithms and added before the single exp. With r = 800 and c = -800
  // the factor is exp(0) = 1, whereas exp(800) alone would overflow.
  for (std::int32_t i = 0; i < A->m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) A->a[k] = std::exp(c[A->ja[k]] + r[i]) * A->a[k];
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT int VANTVELQ_smat_save_iajaa(const char* path, int n, const int* ia, const int* ja,
                                            const double* a) try {
  std::FILE* f = std::fopen(path, "w");
  if (f == nullptr) return 0;
  // A nonzero first row start marks 1-based input, whose last start is one more than the count.
  const int nnz = ia[0] != 0 ? ia[n] - 1 : ia[n];
  std::fprintf(f, "%ld\n", static_cast<long>(n));
  std::fprintf(f, "%d\n", nnz);
  for (int i = 0; i <= n; ++i) std::fprintf(f, "%ld\n", static_cast<long>(ia[i]) + 1);
  for (int k = 0; k < nnz; ++k) std::fprintf(f, "%ld\n", static_cast<long>(ja[k]) + 1);
  // Sixteen decimals in exponent form give 17 significant digits, enough to read back the same
  // double. A pattern without values is written with ones.
  for (int k = 0; k < nnz; ++k) std::fprintf(f, "%24.16e\n", a != nullptr ? a[k] : 1.0);
  return std::fclose(f);
} VELQUOR_CATCH(velquor::fail_returning(-1))

VELQUOR_EXPORT double VANTVELQ_vec_inf_norm(const double* v, int n) try {
  double m = 0.0;
  // Starting from 0 makes the norm of an empty vector 0. A NaN entry fails the comparison and
  // leaves the maximum as it was.
  for (int i = 0; i < n; ++i) m = std::fabs(v[i]) > m ? std::fabs(v[i]) : m;
  return m;
} VELQUOR_CATCH(velquor::fail_returning(std::numeric_limits<double>::quiet_NaN()))

}  // extern "C"

namespace velquor {

// Builds 0-based copies of a 1-based pattern and leaves the caller's arrays unchanged, unlike the
// in-place conversion. The column array gets one element more than there are entries, so it is not
// empty even for a pattern without entries. Example: n = 2, ia {1, 3, 4}, ja {1, 2, 2} gives
// starts {0, 2, 3} and columns {0, 1, 1} followed by the spare element.
ZeroBasedCopy::ZeroBasedCopy(std::int32_t n, const std::int32_t* ia, const std::int32_t* ja)
    : ia_(static_cast<std::size_t>(n) + 1), ja_(static_cast<std::size_t>(ia[n] - 1) + 1) {
  const std::int32_t nnz = ia[n] - 1;
  for (std::int32_t i = 0; i <= n; ++i) ia_[static_cast<std::size_t>(i)] = ia[i] - 1;
  for (std::int32_t k = 0; k < nnz; ++k) ja_[static_cast<std::size_t>(k)] = ja[k] - 1;
}

}  // namespace velquor
