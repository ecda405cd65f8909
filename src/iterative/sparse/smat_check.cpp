// Consistency checks of an smat, the column index, row counts, the diagonal
// matrix of a vector, printing, the residual report and one damped Jacobi
// sweep.  The checks report through the log and return 1 or 0; they read
// only within the arrays that the row starts and the entry count describe,
// so a broken matrix is reported, never followed outside its arrays.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "sparse/csr_core.hpp"
#include "iterative/sparse/smat_internal.hpp"
#include "iterative/sparse/smat_shared.hpp"
#include "iterative/sparse/vant_checked.hpp"

// Validates matrices held as compressed rows and derives counts, indexes, printouts and residuals
// from them. Array ia gives the first position of a row, ja the column and a the value at each
// position. The check functions walk rows through clamped_row and so accept broken row starts,
// while row_counts and the Jacobi sweep index directly from ia and need a valid matrix.
// smat_usable decides silently, require_usable logs the reasons and refuses, and CallerMatrix
// applies that only in a thread's outermost scope. A symmetric matrix stores entries on or above
// the diagonal, so code needing the other half mirrors them.
#define VANT_SOURCE "src/iterative/sparse/smat_check.cpp"

namespace velquor::vant {

namespace {

void require_matrix(const smat* A) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(A->ia != nullptr, "A->ia != ((void *)0)");
}

/// Row i's positions, clamped into 0..nnz (for the checks of a matrix whose
/// row starts may be broken).
struct RowRange {
  std::int64_t b, e;
};
// The start is clamped first because the end is then held between it and nnz. With nnz = 5, starts
// (7, 9) become the empty range (5, 5), and starts (4, 2) become (4, 4). Comparing as signed
// 64-bit values keeps a negative start negative, so it goes to 0.
RowRange clamped_row(const smat* A, std::uint32_t i) {
  const std::int64_t nnz = A->nnz;
  std::int64_t b = A->ia[i], e = A->ia[i + 1];
  b = b < 0 ? 0 : (b > nnz ? nnz : b);
  e = e < b ? b : (e > nnz ? nnz : e);
  return {b, e};
}

// Complex values are interleaved, entry k having its real part at 2k and its imaginary part at 2k
// + 1. The caller must make sure that A->a is not null.
double value_mag(const smat* A, std::int64_t k) {
  if (A->is_complex) return std::sqrt(A->a[2 * k] * A->a[2 * k] + A->a[2 * k + 1] * A->a[2 * k + 1]);
  return std::fabs(A->a[k]);
}

}  // namespace

// ------------------------------------------------------------------ checks

int smat_check_ia(const smat* A) {
  require_matrix(A);
  int ok = 1;
  if (A->ia[0] != 0) {
    _vant_print_error_msg("ia[0] != 0");
    ok = 0;
  }
  int bad = 0;
  for (std::uint32_t i = 1; i <= A->m; ++i) {
    if (A->ia[i - 1] < A->ia[i]) continue;
    if (bad++ == 0)
      _vant_print_warn_msg("ia[%d] (%d) <= ia[%d] (%d)", static_cast<int>(i), A->ia[i], static_cast<int>(i - 1),
                           A->ia[i - 1]);
  }
  if (bad > 0) {
    _vant_print_warn_msg("Matrix has %d non-increasing rows.", bad);
    ok = 0;
  }
  if (static_cast<std::int64_t>(A->nnz) != A->ia[A->m]) {
    _vant_print_error_msg("Matrix nnz not consistent!");
    return 0;
  }
  return ok;
}

// Order is tested only between neighbours in one row, and equal columns count as wrong order,
// which rules out duplicates. An entry can be counted under both faults.
int smat_check_ja(const smat* A) {
  require_matrix(A);
  VANT_REQUIRE(A->nnz == 0 || A->ja != nullptr, "A->ja != ((void *)0)");
  int out_of_bounds = 0, wrong_order = 0;
  for (std::uint32_t i = 0; i < A->m; ++i) {
    const RowRange r = clamped_row(A, i);
    for (std::int64_t k = r.b; k < r.e; ++k) {
      if (k + 1 < r.e && A->ja[k] >= A->ja[k + 1]) {
        if (wrong_order++ == 0)
          _vant_print_error_msg("ja[%d] (%d) >= ja[%d] (%d) in row %d", static_cast<int>(k), A->ja[k],
                                static_cast<int>(k + 1), A->ja[k + 1], static_cast<int>(i));
      }
      // The unsigned cast turns a negative column into a huge one, -1 becoming 4294967295, so a
      // single comparison covers both ends of the range.
      if (static_cast<std::uint32_t>(A->ja[k]) >= A->n) {
        if (out_of_bounds++ == 0)
          _vant_print_error_msg("ja[%d] out of bounds: %d (>= %d)", static_cast<int>(k), A->ja[k],
                                static_cast<int>(A->n));
      }
    }
  }
  if (out_of_bounds > 0) _vant_print_error_msg("Matrix has %d out-of-bounds elements.", out_of_bounds);
  if (wrong_order > 0) _vant_print_error_msg("Matrix has %d elements in wrong order.", wrong_order);
  return out_of_bounds == 0 && wrong_order == 0 ? 1 : 0;
}

// Only a missing diagonal entry fails the check; a stored zero gives a warning and still returns
// 1. Values are looked at only when A->a exists, so a matrix with structure alone can be checked.
int smat_check_diagonal(const smat* A) {
  require_matrix(A);
  int missing = 0, zero = 0;
  std::int64_t first_missing = -1, first_zero = -1;
  for (std::uint32_t i = 0; i < A->m; ++i) {
    const RowRange r = clamped_row(A, i);
    std::int64_t diag = -1;
    // The search stops at the first match, and diag stays -1 when the row has no diagonal entry.
    for (std::int64_t k = r.b; k < r.e && diag < 0; ++k)
      if (A->ja[k] == static_cast<std::int32_t>(i)) diag = k;
    if (diag < 0) {
      if (missing++ == 0) first_missing = i;
    } else if (A->a != nullptr && value_mag(A, diag) == 0.0) {
      if (zero++ == 0) first_zero = i;
    }
  }
  if (zero > 0)
    _vant_print_warn_msg("Matrix has %d zero diagonal elements (first: %d).", zero, static_cast<int>(first_zero));
  if (missing > 0) {
    _vant_print_error_msg("Matrix has %d missing diagonal elements (first: %d).", missing,
                          static_cast<int>(first_missing));
    return 0;
  }
  return 1;
}

// Passes any matrix not flagged symmetric. For a flagged one, an entry left of the diagonal is an
// error, since its mirror in the upper part already stands for it.
int smat_check_structural_symmetry(const smat* A) {
  require_matrix(A);
  if (!A->sym) return 1;
  int lower = 0;
  for (std::uint32_t i = 0; i < A->m; ++i) {
    const RowRange r = clamped_row(A, i);
    for (std::int64_t k = r.b; k < r.e; ++k) {
      if (A->ja[k] >= static_cast<std::int32_t>(i)) continue;
      if (lower++ == 0)
        _vant_print_error_msg("Symmetric matrix has element (%d, %d) in lower part.", static_cast<int>(i), A->ja[k]);
    }
  }
  if (lower > 0) {
    _vant_print_error_msg("Symmetric matrix has %d elements in lower part.", lower);
    return 0;
  }
  return 1;
}

int smat_is_consistent(const smat* A) {
  require_matrix(A);
  VANT_DEBUG("Checking consistency of matrix...");
  VANT_DEBUG("Dimension: %d", static_cast<int>(A->n));
  VANT_DEBUG("Nonzeros: %d", static_cast<int>(A->nnz));
  // Results are combined with &= rather than &&, so the later checks still run and log after an
  // earlier one has failed. That works on broken row starts because they clamp their ranges.
  int ok = vant::smat_check_ia(A);
  ok &= vant::smat_check_ja(A);
  if (A->sym) {
    ok &= vant::smat_check_structural_symmetry(A);
    ok &= vant::smat_check_diagonal(A);
  }
  return ok;
}

int smat_is_mps_consistent(const smat* A) {
  require_matrix(A);
  VANT_REQUIRE(A->is_complex == 0, "A->is_complex == 0");
  VANT_REQUIRE(A->a != nullptr, "A->a != ((void *)0)");
  VANT_DEBUG("Checking MPS consistency of matrix...");
  VANT_DEBUG("Dimension: %d", static_cast<int>(A->n));
  VANT_DEBUG("Nonzeros: %d", static_cast<int>(A->nnz));
  int ok = vant::smat_check_ia(A);
  ok &= vant::smat_check_ja(A);
  for (std::uint32_t i = 0; i < A->m; ++i) {
    const RowRange r = clamped_row(A, i);
    for (std::int64_t k = r.b; k < r.e; ++k) {
      const double v = std::fabs(A->a[k]);
      const bool diag = A->ja[k] == static_cast<std::int32_t>(i);
      // Diagonal magnitudes must lie in 0.998..1.001 and the others must not exceed 1.001. Since
      // the test is for acceptance, a NaN satisfies neither form and is reported. Unlike the
      // structural checks, this prints each failing entry.
      if (diag ? (v >= 0.998 && v <= 1.001) : v <= 1.001) continue;
      _vant_print_stat_msg("MPS consistency failed for index (%d, %d, %e) of matrix...", static_cast<int>(i), A->ja[k],
                           A->a[k]);
      ok = 0;
    }
  }
  return ok;
}

// ------------------------------------------------- the caller's matrix

bool smat_usable(const smat* A) noexcept {
  if (A == nullptr || A->ia == nullptr) return false;
  const std::int32_t* ia = A->ia;
  const std::uint32_t m = A->m;
  // The row starts first, so that the pass over ja stays within the entries.
  if (ia[0] != 0 || static_cast<std::int64_t>(A->nnz) != ia[m]) return false;
  for (std::uint32_t i = 0; i < m; ++i)
    if (ia[i + 1] <= ia[i]) return false;
  if (A->nnz > 0 && (A->ja == nullptr || A->a == nullptr)) return false;
  const std::int32_t* ja = A->ja;
  for (std::uint32_t i = 0; i < m; ++i) {
    // The earlier loop proved each row non-empty and inside 0..nnz, so reading ja[b] here stays
    // within the entries.
    const std::int32_t b = ia[i], e = ia[i + 1];
    // With strictly increasing columns and none below the diagonal, a
    // symmetric row holds its diagonal exactly when it starts with it.
    if (A->sym && ja[b] != static_cast<std::int32_t>(i)) return false;
    for (std::int32_t k = b; k < e; ++k) {
      if (static_cast<std::uint32_t>(ja[k]) >= A->n) return false;
      if (k > b && ja[k] <= ja[k - 1]) return false;
    }
  }
  return true;
}

void require_usable(const smat* A, const char* who) {
  if (vant::smat_usable(A)) return;
  // The checker says what is wrong; the column indices are read only when
  // the row starts lie within the entries.
  if (A != nullptr && A->ia != nullptr) {
    // Weaker than smat_usable: equal starts are accepted here, because an empty row still keeps
    // all positions inside the entries and the full check can then describe it.
    bool starts_in_range = A->ia[0] == 0 && static_cast<std::int64_t>(A->nnz) == A->ia[A->m];
    for (std::uint32_t i = 0; starts_in_range && i < A->m; ++i) starts_in_range = A->ia[i + 1] >= A->ia[i];
    if (starts_in_range && (A->nnz == 0 || A->ja != nullptr))
      (void)vant::smat_is_consistent(A);
    else
      (void)vant::smat_check_ia(A);
    if (A->nnz > 0 && A->a == nullptr) _vant_print_error_msg("Matrix has no values.");
  }
  refuse("%s: Matrix not consistent!", who);
}

// Gives the matrix only for the operator embedded in it. A separate linop with the right tag and
// the same data pointer yields nullptr, because its own address does not lead back to that record.
const smat* operator_matrix(const linop* op) noexcept {
  if (op == nullptr || op->data == nullptr || op->tag != linop_tag) return nullptr;
  // The operator embedded in an smat has its data pointing at the record it
  // lies in.
  const char* record = reinterpret_cast<const char*>(op) - offsetof(smat, linop);
  return op->data == record ? static_cast<const smat*>(op->data) : nullptr;
}

namespace {
/// How many scopes of CallerMatrix the calling thread is inside.
thread_local int caller_matrix_depth = 0;
}  // namespace

// Nested scopes skip the check, so its full pass over the entries is made once per outer call. A
// null A is not checked but still counts as a scope.
CallerMatrix::CallerMatrix(const smat* A, const char* who) {
  if (caller_matrix_depth == 0 && A != nullptr) vant::require_usable(A, who);
  // Incremented after the check: if the check throws, the destructor does not run, and an earlier
  // increment would leave the depth raised for the rest of the thread.
  ++caller_matrix_depth;
}

CallerMatrix::~CallerMatrix() { --caller_matrix_depth; }

// ------------------------------------------------------------ column index

smat_col_index* smat_col_index_new(smat* A) { return vant::smat_col_index_new(A, nullptr); }

// Builds the column-wise view of A: col_start delimits each column's entries in row_ind and
// entry_pos. A null crew takes the serial routine, otherwise the shared one fills the same arrays.
// The caller releases the result with smat_col_index_free.
smat_col_index* smat_col_index_new(smat* A, Crew* crew) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  check_nnz(A);
  if (A->n > A->m)
    refuse("smat_col_index_new: the column index needs a square matrix, this one has %u rows and %u columns.", A->m,
           A->n);
  const std::uint32_t m = A->m;
  const std::int32_t nnz = A->ia[m];
  struct Deleter {
    void operator()(smat_col_index* ci) const noexcept { vant::smat_col_index_free(ci); }
  };
  // Owns the record until release(), so an exception on the way frees it. The record starts
  // zeroed, which leaves arrays not yet allocated null, and std::free ignores null.
  std::unique_ptr<smat_col_index, Deleter> ci(alloc_zero<smat_col_index>(1));
  // The index only refers to A; smat_col_index_free leaves the matrix alone.
  ci->A = A;
  ci->col_start = alloc_zero<std::int32_t>(static_cast<std::size_t>(m) + 1);
  // The extra element keeps the size above zero for a matrix without entries, and widening before
  // the addition avoids overflow of the 32-bit count.
  ci->row_ind = alloc<std::int32_t>(static_cast<std::size_t>(nnz) + 1);
  ci->entry_pos = alloc<std::int32_t>(static_cast<std::size_t>(nnz) + 1);
  if (!(crew == nullptr
            ? core::column_index(m, m, A->ia, A->ja, ci->col_start, ci->row_ind, ci->entry_pos)
            : column_index_shared(crew, m, m, A->ia, A->ja, nullptr, 1, ci->col_start, ci->row_ind, ci->entry_pos,
                                  nullptr)))
    precondition_failed(__func__, "((unsigned) A->ja[k]) < A->m");
  // The last column start is the number of entries placed, so it must agree with the matrix's own
  // count.
  VANT_REQUIRE(A->nnz == static_cast<std::uint32_t>(ci->col_start[m]), "A->nnz == ci->col_start[A->m]");
  return ci.release();
}

void smat_col_index_free(smat_col_index* ci) {
  VANT_REQUIRE(ci != nullptr, "ci != ((void *)0)");
  std::free(ci->col_start);
  std::free(ci->row_ind);
  std::free(ci->entry_pos);
  std::free(ci);
}

// --------------------------------------------------------------- row counts

namespace {

enum class Part { full, lower, upper };

// Counts entries per row of the whole matrix or of one triangle, the diagonal belonging to both
// triangles. A symmetric matrix storing (0,0), (0,1), (1,1) gives {2, 2} for full, {1, 2} for
// lower and {2, 1} for upper. The caller owns the returned perm, which here holds counts.
perm* row_counts(const smat* A, Part part) {
  require_matrix(A);
  check_nnz(A);
  perm* c = vant::perm_new(A->m);
  vant::perm_clear(c);
  for (std::uint32_t i = 0; i < A->m; ++i) {
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const std::int32_t j = A->ja[k];
      const std::int32_t row = static_cast<std::int32_t>(i);
      if (A->sym) {
        // Column j is about to index the counts, which have m elements, so it is checked first.
        // The counts are released before the failure is reported, as no owner object holds them.
        if (j < row || static_cast<std::uint32_t>(j) >= A->m) {
          PermDeleter{}(c);
          precondition_failed(__func__, "A->ja[k] >= i && A->ja[k] < A->m");
        }
        if (part != Part::lower) ++c->p[row];
        // The mirrored entry (j, i) lies in row j of the lower triangle. For the full count the
        // diagonal is left out here, having been counted just above.
        if (part == Part::lower || (part == Part::full && j != row)) ++c->p[j];
      } else {
        if (part == Part::full || (part == Part::lower && j <= row) || (part == Part::upper && j >= row)) ++c->p[row];
      }
    }
  }
  return c;
}

}  // namespace

perm* smat_get_row_nnzs(const smat* A) { return row_counts(A, Part::full); }
perm* smat_get_row_nnzs_L(const smat* A) { return row_counts(A, Part::lower); }
perm* smat_get_row_nnzs_U(const smat* A) { return row_counts(A, Part::upper); }

// Puts v on the diagonal with one entry per row: v = {3, 5} gives ia = {0, 1, 2}, ja = {0, 1}, a =
// {3, 5}. Zeros in v are stored as explicit entries.
smat* vec_trans_matrix(const vec* v) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  VANT_REQUIRE(v->is_complex == 0, "v->is_complex == 0");
  smat* D = new_with_capacity(v->n, v->n, v->n, 1, 0, true);
  for (std::uint32_t i = 0; i < v->n; ++i) {
    D->ia[i] = static_cast<std::int32_t>(i);
    D->ja[i] = static_cast<std::int32_t>(i);
    D->a[i] = v->v[i];
  }
  D->ia[v->n] = static_cast<std::int32_t>(v->n);
  vant::smat_is_consistent(D);  // for its messages only
  return D;
}

// ----------------------------------------------------------------- printing

void smat_print(const smat* A) {
  require_matrix(A);
  check_nnz(A);
  // Matrices with more than 40 columns print nothing; the number of rows is not limited.
  if (A->n > 40) return;
  for (std::uint32_t i = 0; i < A->m; ++i) {
    for (std::uint32_t j = 0; j < A->n; ++j) {
      double re = 0.0, im = 0.0;
      vant::smat_get_ij_elem_ex(A, static_cast<int>(i), static_cast<int>(j), &re, &im);
      // This test has to come before the magnitude test: squaring numbers this small underflows to
      // zero, and the entry would print as 0 instead of a dot.
      if (re == 2.2250738585072014e-308 && im == 2.2250738585072014e-308) {
        std::printf("  .    ");
      } else if (static_cast<float>(std::sqrt(re * re + im * im)) < 1e-16) {
        std::printf("  0    ");
      } else {
        std::printf("% 6.2f ", re);
        std::printf("% 6.2f ", im);
      }
    }
    std::printf("\n");
  }
  std::printf("\n");
  std::fflush(stdout);
}

// The heading appears even when smat_print then declines a wide matrix.
void smat_print_named(const smat* A, const char* name) {
  require_matrix(A);
  std::printf("Matrix %s (%dx%d):\n", name != nullptr ? name : "", static_cast<int>(A->m), static_cast<int>(A->n));
  vant::smat_print(A);
}

// Limited by rows, at most 90, where smat_print limits columns. Each cell takes two characters, so
// columns line up.
void smat_print_structure(const smat* A) {
  require_matrix(A);
  check_nnz(A);
  if (A->m > 90) return;
  for (std::uint32_t i = 0; i < A->m; ++i) {
    for (std::uint32_t j = 0; j < A->n; ++j)
      std::printf(find_entry(A, static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)) >= 0 ? "[]" : " .");
    std::printf("\n");
  }
  std::printf("\n");
  std::fflush(stdout);
}

namespace {

template <class T>
void print_array(const char* head, const T* x, std::int64_t count, const char* first_fmt, const char* next_fmt) {
  std::printf("%s", head);
  const auto item = [&](std::int64_t k) { std::printf(k == 0 ? first_fmt : next_fmt, x[k]); };
  if (count > 40) {
    for (std::int64_t k = 0; k < 20; ++k) item(k);
    std::printf(", ...");
    for (std::int64_t k = count - 20; k < count; ++k) item(k);
  } else {
    for (std::int64_t k = 0; k < count; ++k) item(k);
  }
  std::printf(" }\n");
}

}  // namespace

// Takes the lengths from m and nnz instead of following the row starts, so ia can be shown even
// when its contents are inconsistent. Missing ja or a is left out.
void smat_print_raw(const smat* A) {
  require_matrix(A);
  std::printf("*A     = { %d, %d, %d, %s };\n", static_cast<int>(A->m), static_cast<int>(A->n),
              static_cast<int>(A->nnz), A->sym ? "symmetric" : "non-symmetric");
  print_array("*A->ia = {", A->ia, static_cast<std::int64_t>(A->m) + 1, " %d", ", %d");
  if (A->ja != nullptr) print_array("*A->ja = {", A->ja, A->nnz, " %d", ", %d");
  if (A->a != nullptr) print_array("*A->a = {", A->a, A->nnz, " %e", ", %e");
  std::printf("\n");
  std::fflush(stdout);
}

// Logs three scalings of one residual and returns the first. With |b-Ax| = 1e-6, |b| = 2, |A| = 3
// and |x| = 4 they are 5e-7, 2e-7 and about 7.1e-8. A zero b makes the returned ratio infinite, or
// NaN if the residual is zero too.
double print_residual(const smat* A, const vec* x, const vec* b) {
  const double norm_a = vant::smat_1_norm(A);
  VecPtr r(vant::smat_calc_residual(nullptr, A, x, b));
  const double nr = vant::vec_euclid_norm(r.get());
  const double nb = vant::vec_euclid_norm(b);
  const double nx = vant::vec_euclid_norm(x);
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg("Relative residual against original matrix:  %e   |b - Ax| / |b|", nr / nb);
  _vant_print_stat_msg(" Scaled  residual against original matrix:  %e   |b - Ax| / (|A| + |b|)", nr / (norm_a + nb));
  _vant_print_stat_msg("Backward error    against original matrix:  %e   |b - Ax| / (|A||x| + |b|)",
                       nr / (nx * norm_a + nb));
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg("|A|: %e   |b|: %e   |x|: %e   |b-Ax|: %e", norm_a, nb, nx, nr);
  return nr / nb;
}

// Computes (1 - omega) x + omega (b - R x) / d, with R the off-diagonal part and d the diagonal.
// All rows read the old x, which stays unchanged until the final copy, also when a zero diagonal
// stops the sweep.
void smat_damped_jacobi(const smat* A, vec* x, const vec* b, double omega) {
  require_matrix(A);
  check_nnz(A);
  VANT_REQUIRE(A->a != nullptr && A->is_complex == 0, "A real with values");
  VANT_REQUIRE(x != nullptr && b != nullptr, "v != ((void *)0) && rhs != ((void *)0)");
  VANT_REQUIRE(x->n == b->n, "v->n == rhs->n");
  VANT_REQUIRE(A->m == x->n, "mat->m == v->n");
  VANT_REQUIRE(A->n == x->n, "mat->n == v->n");
  // Doubles as result and, for symmetric matrices, as accumulator for later rows, so it must start
  // at zero.
  VecPtr t(vant::vec_new_zero(x->n, 0));
  for (std::uint32_t j = 0; j < A->m; ++j) {
    const std::int32_t row = static_cast<std::int32_t>(j);
    double d = 0.0, s = 0.0;
    for (std::int32_t k = A->ia[j]; k < A->ia[j + 1]; ++k) {
      const std::int32_t c = A->ja[k];
      if (c == row) {
        d = A->a[k];
        continue;
      }
      s -= A->a[k] * x->v[c];
      // The mirrored entry contributes to row c. Since c > j in upper storage, that row has not
      // been computed yet and its slot is still free to collect sums.
      if (A->sym) t->v[c] -= A->a[k] * x->v[j];
    }
    // A row without a diagonal entry leaves d at 0 and is refused here as well, before the
    // divisions.
    VANT_REQUIRE(d != 0.0, "diag != 0");
    // All rows above have added their share by now, so the slot is complete and may be
    // overwritten. For stored entries 2, 1, 2 of a 2x2 matrix, x = {1, 0}, b = {3, 3} and omega =
    // 0.5, row 0 leaves -1 in t[1] and gives 1.25; row 1 then gives 0.75 - 0.25 = 0.5.
    if (A->sym) s += t->v[j];
    t->v[j] = (1.0 - omega) * x->v[j] + (omega / d) * b->v[j] + (s / d) * omega;
  }
  std::memcpy(x->v, t->v, sizeof(double) * x->n);
}

}  // namespace velquor::vant
