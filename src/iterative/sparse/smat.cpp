// Sparse matrix record smat: creation, wrapping of caller arrays, index
// shifts, copies, transposition and release.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "sparse/csr_core.hpp"
#include "iterative/sparse/smat_internal.hpp"
#include "iterative/sparse/smat_shared.hpp"

// Manages the life of a compressed-row matrix record: row starts ia, column indices ja, optional
// values a, and an embedded operator whose data pointer leads back to the record. Creation goes
// through new_record, which sets the operator and zeroed row starts, and new_with_capacity, which
// adds room for entries; copies and transposes build on these two. Wrapping takes over arrays of
// the caller instead. Whenever a record's contents move to another address, the operator's data
// pointer has to be set again. The entries in use number ia[m], while nnz may be a larger
// capacity.
#define VANT_SOURCE "src/iterative/sparse/smat.cpp"

extern "C" {
// The operator slots of every smat are the exported products.
vec* smat_gemv(void* A, vec* x, vec* y, double alpha, double beta);
vec* smat_gemv_trans(void* A, vec* x, vec* y, double alpha, double beta);
}

namespace velquor::vant {

namespace {

// One below the largest 32-bit signed value, so that m + 1, the number of row starts, still fits.
constexpr std::uint32_t max_order = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max() - 1);

void require_type(int type) {
  VANT_REQUIRE(type == 0 || type == 1 || type == 2 || type == 3, "type == 0 || type == 1 || type == 2 || type == 3");
}

}  // namespace

// All three arrays go to std::free, so arrays handed to smat_new_from must come from the malloc
// family.
void SmatDeleter::operator()(smat* A) const noexcept {
  if (A == nullptr) return;
  std::free(A->ia);
  std::free(A->ja);
  std::free(A->a);
  std::free(A);
}

// Copies m and n into the operator, so it has to run after they are set; a later change of either
// needs the operator's copy updated as well.
void init_operator(smat* A) {
  A->linop.tag = linop_tag;
  A->linop.m = static_cast<std::int32_t>(A->m);
  A->linop.n = static_cast<std::int32_t>(A->n);
  A->linop.data = A;
  A->linop.name = "new_mat";
  A->linop.gemv = ::smat_gemv;
  A->linop.gemv_trans = ::smat_gemv_trans;
}

smat* new_record(std::uint32_t m, std::uint32_t n, int sym, int is_complex) {
  VANT_REQUIRE(m <= max_order && n <= max_order, "m, n < 2^31 - 1");
  SmatPtr A(alloc_zero<smat>(1));
  A->m = m;
  A->n = n;
  A->sym = sym;
  A->is_complex = is_complex;
  init_operator(A.get());
  // Zeroed row starts make the new record a valid matrix with m empty rows, even while ja and a
  // are null.
  A->ia = alloc_zero<std::int32_t>(static_cast<std::size_t>(m) + 1);
  return A.release();
}

smat* new_with_capacity(std::uint32_t m, std::uint32_t n, std::uint32_t nnz, int sym, int is_complex,
                        bool with_values) {
  SmatPtr A(new_record(m, n, sym, is_complex));
  A->nnz = nnz;
  // The extra element keeps the request above zero when nnz is 0. The row starts stay zero until
  // the caller fills them.
  A->ja = alloc<std::int32_t>(static_cast<std::size_t>(nnz) + 1);
  if (with_values) A->a = alloc<double>((static_cast<std::size_t>(nnz)) * (is_complex ? 2 : 1) + 1);
  return A.release();
}

// Accepts spare capacity: ia[m] counts the entries in use and may be smaller than nnz, but not
// negative or larger.
void check_nnz(const smat* A) { VANT_REQUIRE(A->ia[A->m] >= 0 && static_cast<std::uint32_t>(A->ia[A->m]) <= A->nnz, "A->ia[A->m] <= A->nnz"); }

// ---------------------------------------------------------------- creation

smat* smat_new(std::uint32_t m, std::uint32_t n, int type) { return new_record(m, n, (type & ~2) != 0, type > 1); }

smat* smat_new_cpx(std::uint32_t m, std::uint32_t n, int sym) { return new_record(m, n, sym, 1); }

// The type packs two flags: 0 is general real, 1 symmetric real, 2 general complex, 3 symmetric
// complex. Only the pattern gets room here, though the complex flag is still recorded.
smat* smat_new_nnz_struct(std::uint32_t m, std::uint32_t n, std::uint32_t nnz, int type) {
  require_type(type);
  return new_with_capacity(m, n, nnz, (type & ~2) != 0, type > 1, false);
}

smat* smat_new_nnz(std::uint32_t m, std::uint32_t n, std::uint32_t nnz, int type) {
  require_type(type);
  return new_with_capacity(m, n, nnz, (type & ~2) != 0, type > 1, true);
}

// Tries capacities of base * f from f = 15 downwards until both arrays can be had, then gives one
// base back. With base 1000, a success at 15000 entries ends as 14000; at f = 2 or 1 the capacity
// stays as obtained. MemoryError follows when even f = 1 fails.
smat* Lmat_new_nnz(std::uint32_t m, std::uint32_t n, std::uint32_t base, int type) {
  require_type(type);
  const int sym = (type & ~2) != 0, is_complex = type > 1;
  const std::size_t per_value = is_complex ? 2 : 1;
  for (int f = 15; f >= 1; --f) {
    // Capacities are computed in 64 bits; one beyond the 32-bit entry count
    // counts as a failed request.
    const std::uint64_t cap = static_cast<std::uint64_t>(base) * static_cast<std::uint64_t>(f);
    // A fresh record in each round lets SmatPtr release whichever array the failed round did
    // obtain.
    SmatPtr A(new_record(m, n, sym, is_complex));
    if (cap < max_order) {
      A->nnz = static_cast<std::uint32_t>(cap);
      A->ja = static_cast<std::int32_t*>(try_malloc(cap + 1, sizeof(std::int32_t)));
      A->a = static_cast<double*>(try_malloc(per_value * cap + per_value, sizeof(double)));
    }
    if (A->ja == nullptr || A->a == nullptr) {
      VANT_DEBUG("Trying to allocate matrix with fill-in of %d ... failed", f);
      continue;
    }
    VANT_DEBUG("Trying to allocate matrix with fill-in of %d ... success", f);
    VANT_DEBUG("Re-allocate matrix with fill-in of %d ... ", f);
    if (f <= 2) return A.release();
    VANT_DEBUG("Re-allocate matrix with final fill-in of %d ... ", f - 1);
    const std::uint64_t final_cap = static_cast<std::uint64_t>(base) * static_cast<std::uint64_t>(f - 1);
    A->nnz = static_cast<std::uint32_t>(final_cap);
    A->ja = realloc_array(A->ja, final_cap > 0 ? final_cap : 1);
    // Held in a local first, so that a failed request does not overwrite A->a with null.
    auto* a = static_cast<double*>(try_realloc(A->a, per_value * final_cap + per_value, sizeof(double)));
    if (a == nullptr) {
      _vant_print_error_msg("Trying to reallocate matrix will fill-in of %d ... failed", f - 1);
      throw MemoryError();
    }
    A->a = a;
    return A.release();
  }
  report_memory_failure("ERROR during memory allocation!");
  throw MemoryError();
}

// A matrix without values stays without them. The caller must not ask for fewer than ia[m] entries
// if they are still needed; nnz changes only after both arrays have been resized.
void smat_realloc(smat* A, std::uint32_t nnz) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  const std::size_t entries = nnz > 0 ? nnz : 1;
  A->ja = realloc_array(A->ja, entries);
  if (A->a != nullptr) A->a = realloc_array(A->a, nnz > 0 ? entries * value_width(A) : 2);
  A->nnz = nnz;
}

// Wraps the three arrays without copying them, and smat_free will later release them with the
// record. With base_index 1 the caller's ia and ja are themselves shifted to start at 0.
smat* smat_new_from(std::uint32_t m, std::uint32_t n, std::int32_t* ia, std::int32_t* ja, double* a, int type,
                    int base_index) {
  VANT_REQUIRE(base_index == 0 || base_index == 1, "base_index == 0 || base_index == 1");
  VANT_REQUIRE(ia != nullptr, "ia != ((void *)0)");
  VANT_REQUIRE(m <= max_order && n <= max_order, "m, n < 2^31 - 1");
  VANT_REQUIRE(ia[m] - base_index >= 0, "ia[m] >= base_index");
  // A plain pointer, not SmatPtr: on failure SmatPtr would also free the arrays, which still
  // belong to the caller. The handler below therefore frees the record alone.
  smat* A = alloc_zero<smat>(1);
  A->m = m;
  A->n = n;
  A->sym = (type & ~2) != 0;
  A->is_complex = type > 1;
  A->ia = ia;
  A->ja = ja;
  A->a = a;
  A->nnz = static_cast<std::uint32_t>(ia[m] - base_index);
  init_operator(A);
  if (base_index == 1) {
    try {
      vant::smat_to_c_indexing(A);
    } catch (...) {
      std::free(A);
      throw;
    }
  }
  return A;
}

smat* smat_new_from_cpx(std::uint32_t m, std::uint32_t n, std::int32_t* ia, std::int32_t* ja, double* a, int sym,
                        int base_index) {
  smat* A = vant::smat_new_from(m, n, ia, ja, a, 2, base_index);
  // The type passed above means general complex; the caller's sym is stored as given.
  A->sym = sym;
  return A;
}

void smat_to_c_indexing(smat* A) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(A->ia[0] == 1, "mat->ia[0] == 1");
  VANT_REQUIRE(A->ia[A->m] - 1 == static_cast<std::int64_t>(A->nnz), "mat->nnz == mat->ia[mat->m]");
  // The row starts go first, so that ia[m] is the entry count when it bounds the next loop: 1, 3,
  // 4 becomes 0, 2, 3, and three columns are shifted.
  for (std::uint32_t i = 0; i <= A->m; ++i) --A->ia[i];
  for (std::int32_t k = 0; k < A->ia[A->m]; ++k) --A->ja[k];
}

void smat_to_fortran_indexing(smat* A) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(A->ia[0] == 0, "mat->ia[0] == 0");
  VANT_REQUIRE(A->ia[A->m] == static_cast<std::int64_t>(A->nnz), "mat->nnz == mat->ia[mat->m]-1");
  // The reverse order of smat_to_c_indexing: ia[m] must still be the entry count while the columns
  // are shifted.
  for (std::int32_t k = 0; k < A->ia[A->m]; ++k) ++A->ja[k];
  for (std::uint32_t i = 0; i <= A->m; ++i) ++A->ia[i];
}

// ------------------------------------------------------------------ copies

namespace {

/// A copy of A's pattern (and values when asked and present) with A's
/// flags, or with the flags given.
smat* copy_record(const smat* A, bool with_values, int sym, int is_complex) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  check_nnz(A);
  const std::uint32_t nnz = static_cast<std::uint32_t>(A->ia[A->m]);
  // Sized by the entries in use, so spare capacity of A is dropped. Values get room only; filling
  // them is left to the caller.
  SmatPtr B(new_with_capacity(A->m, A->n, nnz, sym, is_complex, with_values && A->a != nullptr));
  std::memcpy(B->ia, A->ia, sizeof(std::int32_t) * (static_cast<std::size_t>(A->m) + 1));
  if (nnz > 0) std::memcpy(B->ja, A->ja, sizeof(std::int32_t) * nnz);
  return B.release();
}

}  // namespace

smat* smat_copy(const smat* A) {
  // The null tests in the arguments let a null A reach the check in copy_record before anything
  // reads its flags.
  SmatPtr B(copy_record(A, true, A != nullptr ? A->sym : 0, A != nullptr ? A->is_complex : 0));
  if (A->a != nullptr && B->nnz > 0)
    std::memcpy(B->a, A->a, sizeof(double) * static_cast<std::size_t>(B->nnz) * value_width(A));
  // The copy's operator is the source's, working on the copy.
  B->linop = A->linop;
  // Without this the copied operator would go on applying the source matrix.
  B->linop.data = B.get();
  return B.release();
}

smat* smat_copy_structure(const smat* A) {
  SmatPtr B(copy_record(A, false, A != nullptr ? A->sym : 0, 0));
  B->linop = A->linop;
  B->linop.data = B.get();
  return B.release();
}

smat* smat_complex_to_real(const smat* A) {
  SmatPtr B(copy_record(A, true, A != nullptr ? A->sym : 0, 0));
  if (A->a != nullptr) {
    const int w = value_width(A);
    // With pairs, w is 2 and doubles 0, 2, 4 are taken, which are the real parts; for a real
    // matrix this is a plain copy.
    for (std::uint32_t k = 0; k < B->nnz; ++k) B->a[k] = A->a[static_cast<std::size_t>(w) * k];
  }
  return B.release();
}

smat* smat_copy_trans(const smat* A) { return vant::smat_copy_trans(A, nullptr); }

smat* smat_copy_trans(const smat* A, Crew* crew) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  // Only one triangle is stored for a symmetric matrix, which equals its transpose, so a copy is
  // the answer.
  if (A->sym) return vant::smat_copy(A);
  check_nnz(A);
  const std::uint32_t nnz = static_cast<std::uint32_t>(A->ia[A->m]);
  SmatPtr T(new_with_capacity(A->n, A->m, nnz, 0, A->is_complex, A->a != nullptr));
  if (crew == nullptr) {
    transpose_into(A, T.get());
  } else if (!column_index_shared(crew, A->m, A->n, A->ia, A->ja, T->a != nullptr ? A->a : nullptr, value_width(A),
                                  T->ia, T->ja, nullptr, T->a)) {
    precondition_failed("smat_copy_trans", "((unsigned) A->ja[k]) < A->n");
  }
  VANT_REQUIRE(T->nnz == static_cast<std::uint32_t>(T->ia[T->m]), "AT->nnz == AT->ia[AT->m]");
  return T.release();
}

void smat_trans(smat* A) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  // The transpose is complete before any array of A is freed, so a failure leaves A as it was.
  SmatPtr T(vant::smat_copy_trans(A));
  std::free(A->ia);
  std::free(A->ja);
  std::free(A->a);
  A->ia = T->ia;
  A->ja = T->ja;
  A->a = T->a;
  A->m = T->m;
  A->n = T->n;
  A->is_complex = T->is_complex;
  A->linop = T->linop;
  A->linop.data = A;
  // The arrays now belong to A; nulling them keeps T's deleter from freeing them.
  T->ia = nullptr;
  T->ja = nullptr;
  T->a = nullptr;
}

void smat_free(smat* A) {
  if (A == nullptr) {
    _vant_print_warn_msg("Trying to free NULL matrix.");
    return;
  }
  SmatDeleter{}(A);
}

// -------------------------------------------------- kernels used by others

void transpose_into(const smat* A, smat* T) {
  // Values move only if both sides have room for them; otherwise just the pattern is transposed. T
  // must already have A->n + 1 row starts and space for all entries.
  const bool values = A->a != nullptr && T->a != nullptr;
  if (!core::transpose(A->m, A->n, A->ia, A->ja, values ? A->a : nullptr, value_width(A), T->ia, T->ja,
                       values ? T->a : nullptr))
    precondition_failed("smat_copy_trans", "((unsigned) A->ja[k]) < A->n");
}

}  // namespace velquor::vant

namespace velquor::vant {

double seconds_since(const struct timeval& start) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return (static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_usec) -
          (static_cast<double>(start.tv_sec) * 1e6 + static_cast<double>(start.tv_usec))) /
         1e6;
}

}  // namespace velquor::vant
