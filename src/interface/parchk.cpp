// Matrix and vector checkers and the statistics printer.
//
// Nine exported names, five spellings each, dereference their scalars and
// call six bodies that take them by value.  A check reports the first
// problem as a code and one line on standard error; the statistics go to
// standard output.  Each call builds its message in its own buffer, so
// concurrent calls do not mix their texts.
#include <cmath>
#include <complex>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "common/matrix_kind.hpp"
#include "common/csr_check.hpp"
#include "common/entry_guard.hpp"
#include "common/name_forms.hpp"

namespace velquor {

namespace {

namespace chk {
// The codes reach the caller through *error, and the entries print a message for each value other
// than this one.
inline constexpr std::int32_t ok = 0;
inline constexpr std::int32_t invalid_argument = 10;
// Shared by two failures, a start below one and a decreasing start; only the message tells them
// apart.
inline constexpr std::int32_t bad_row_starts = 100;
inline constexpr std::int32_t column_out_of_range = 101;
inline constexpr std::int32_t columns_not_increasing = 200;
inline constexpr std::int32_t missing_diagonal = 201;
inline constexpr std::int32_t not_upper_triangular = 202;
inline constexpr std::int32_t nan_value = 300;
inline constexpr std::int32_t inf_value = 301;
}  // namespace chk

using Complex = std::complex<double>;

/// The message of one failed check (the longest, with two 11-character
/// numbers, takes under 100 characters).
struct Message {
  // Zero-filled, so the text is a valid empty string even before set has run.
  char text[192] = {};

  // The format attribute counts the implicit this as argument 1, which puts fmt at 3 and the first
  // variadic argument at 4. Returning the code lets a check store its message and leave in one
  // statement.
  [[gnu::format(printf, 3, 4)]] std::int32_t set(std::int32_t code, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // Bounded by the buffer: a longer text would be cut to 191 characters and its terminating
    // zero.
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return code;
  }
  /// Writes the message to standard error inside `frame` (one %s).
  void print(const char* frame) const {
    // The text goes in as an argument of the frame, so a percent sign in it would be printed as it
    // stands. Frame and text go out in one call, which keeps the line together.
    std::fprintf(stderr, frame, text);
    std::fflush(stderr);
  }
};

// The valid flag is tested as well, so a number that names no type is neither real nor complex and
// both checkers refuse it.
bool is_real_type(std::int32_t t) {
  const MatrixKind k = decode_matrix_type(t);
  return k.valid && k.is_real();
}
bool is_complex_type(std::int32_t t) {
  const MatrixKind k = decode_matrix_type(t);
  return k.valid && k.is_complex();
}
/// Every type but the unsymmetric ones (and a number that names no type)
/// must store its diagonal.
bool needs_diagonal(std::int32_t t) { return !decode_matrix_type(t).unsymmetric(); }
// Does not test the valid flag itself; check_matrix has refused unknown types before the structure
// check asks.
bool upper_triangle(std::int32_t t) { return decode_matrix_type(t).upper_triangle(); }

/// Structure check of a 1-based compressed-row pattern, in the fixed order
/// of its checks, stopping at the first that fails.  Reads ia(1..n+1) and
/// only then ja(1..nnz), so nothing beyond the arrays the pattern declares.
std::int32_t check_structure(std::int32_t type, std::int32_t n, const std::int32_t* ia,
                             const std::int32_t* ja, Message& m) {
  // Comes before the dimension test, so a null array is reported even when n is wrong too.
  if (ia == nullptr || ja == nullptr) return m.set(chk::invalid_argument, "Invalid NULL pointer argument");
  if (n < 1)
    return m.set(chk::invalid_argument, "Invalid dimension argument: %d (required: >1)", n);
  // One scan gathers the facts for all the tests below, and the order of those tests alone decides
  // which problem is reported. A fact of 0 means nothing was found, which works because rows and
  // positions count from one.
  const CsrFacts f = scan_csr(n, ia, ja);
  if (f.start_below_one != 0)
    return m.set(chk::bad_row_starts, "CSR pointer array entry not ge 1;first error at row index %d",
                 f.start_below_one);
  if (f.start_decreasing != 0)
    return m.set(chk::bad_row_starts, "CSR pointer array not monotonic; first error at row index %d",
                 f.start_decreasing);
  // Reports a position in ja together with the value found there, not a row. The cast matches the
  // %d of the format.
  if (f.column_out_of_range != 0)
    return m.set(chk::column_out_of_range, "CSR column index out-of-bounds; first error at position %d (index: %d)",
                 static_cast<int>(f.column_out_of_range), f.column_out_of_range_value);
  if (f.last_row_unordered != 0)
    return m.set(chk::columns_not_increasing, "Column indices in row %d not strictly increasing", f.last_row_unordered);
  // The last two tests depend on the type: the scan is made without knowing it, so a fact may be
  // set that is no error for this matrix.
  if (needs_diagonal(type) && f.row_without_diagonal != 0)
    return m.set(chk::missing_diagonal, "Missing diagonal element; first error in row %d", f.row_without_diagonal);
  if (upper_triangle(type) && f.row_below_diagonal != 0)
    return m.set(chk::not_upper_triangular, "Matrix is not given in upper triangular form. First offending row: %d",
                 f.row_below_diagonal);
  return chk::ok;
}

bool is_nan(double v) { return std::isnan(v); }
// One bad part is enough. A value with a NaN part and an infinite part satisfies both tests, and
// find_non_finite reports it as NaN because it looks for NaN first.
bool is_nan(const Complex& v) { return std::isnan(v.real()) || std::isnan(v.imag()); }
bool is_inf(double v) { return std::isinf(v); }
bool is_inf(const Complex& v) { return std::isinf(v.real()) || std::isinf(v.imag()); }

/// First NaN, then first infinite value among `count` values: the code and
/// the 0-based position, or ok.
template <class S>
std::int32_t find_non_finite(const S* v, std::int64_t count, std::int64_t& position) {
  // The whole array is searched for NaN before any infinity is looked for. For the values inf, 1,
  // NaN the result is nan_value at position 2, although the infinity stands at 0.
  for (std::int64_t p = 0; p < count; ++p)
    if (is_nan(v[p])) {
      position = p;
      return chk::nan_value;
    }
  // Reached only when no value is NaN. If this pass finds nothing either, position keeps what the
  // caller put in it.
  for (std::int64_t p = 0; p < count; ++p)
    if (is_inf(v[p])) {
      position = p;
      return chk::inf_value;
    }
  return chk::ok;
}

/// Matrix checks for either arithmetic; `complex_form` selects the type
/// list and the texts of the complex checker.
template <class S>
std::int32_t check_matrix(std::int32_t type, std::int32_t n, const S* a, const std::int32_t* ia,
                          const std::int32_t* ja, Message& m) {
  // The element type decides at compile time which type list and which texts apply.
  constexpr bool complex_form = std::is_same_v<S, Complex>;
  if constexpr (complex_form) {
    if (!is_complex_type(type))
      return m.set(chk::invalid_argument, "Given matrix type is not complex: %d", type);
  } else {
    // The real texts set in this function carry their own prefix because the real entry prints
    // with a bare frame; the complex entry adds the prefix in its frame. Structure messages from
    // the real checker therefore appear without one.
    if (!is_real_type(type))
      return m.set(chk::invalid_argument, "[VELQUOR]: CHK Given matrix type is not real: %d", type);
  }
  // Must come before ia[n] is read: it has then been established that the arrays exist, that n is
  // at least 1 and that the starts do not decrease.
  const std::int32_t code = check_structure(type, n, ia, ja, m);
  if (code != chk::ok) return code;
  // With starts counted from one, the last start is one past the last entry: for n = 2 and ia = 1,
  // 3, 4 there are 3 entries.
  const std::int32_t nnz = ia[n] - 1;
  // Without entries there is no value to read, so a may be null here.
  if (nnz < 1) return chk::ok;
  if (a == nullptr)
    return m.set(chk::invalid_argument,
                 complex_form ? "Invalid NULL pointer argument"
                              : "[VELQUOR]: CHK Invalid NULL pointer argument");
  std::int64_t p = 0;
  // The reported index is p + 1, counted through the value array and not within a row; for the
  // complex checker it counts complex values.
  switch (find_non_finite(a, nnz, p)) {
    case chk::nan_value:
      return m.set(chk::nan_value, "Matrix contains NaN elements; first Nan at index %d ",
                   static_cast<int>(p + 1));
    case chk::inf_value:
      return m.set(chk::inf_value, "Matrix contains inf elements; first inf at index %d ",
                   static_cast<int>(p + 1));
    default:
      return chk::ok;
  }
}

template <class S>
std::int32_t check_vectors(std::int32_t n, std::int32_t nb, const S* b, Message& m) {
  // No right-hand side, or a null b, is accepted without looking at n. This lets the statistics be
  // printed for a matrix alone.
  if (nb < 1 || b == nullptr) return chk::ok;
  if (n < 1) return m.set(chk::invalid_argument, "Invalid dimension: %d (must be >=1)", n);
  std::int64_t p = 0;
  // The columns lie one after another, n values each. The product is taken in 64 bits: n = 100000
  // with nb = 30000 gives 3000000000, more than 32 bits hold.
  const std::int32_t code = find_non_finite(b, static_cast<std::int64_t>(n) * nb, p);
  // Splits the position into column and row, both from one: for n = 4, p = 9 gives right-hand side
  // 3, index 2. The division needs the test of n above; without a finding p is still 0 and the
  // results are unused.
  const int rhs = static_cast<int>(p / n) + 1, index = static_cast<int>(p % n) + 1;
  if (code == chk::nan_value)
    return m.set(code, "RHS contains NaN elements; first inf in RHS %d at index %d ", rhs, index);
  if (code == chk::inf_value)
    return m.set(code, "RHS contains inf elements; first inf in RHS %d at index %d ", rhs, index);
  return chk::ok;
}

const char* get_mtype_str(std::int32_t type) {
  switch (type) {
    case 1: return "real structurally symmetric";
    case 2: return "real symmetric positive definite";
    case -2: return "real symmetric";
    case 3: return "complex structurally symmetric";
    case 4: return "complex Hermitian positive definite";
    case -4: return "complex Hermitian";
    case 6: return "complex symmetric";
    case 11: return "general real";
    case 13: return "general complex";
    default: break;
  }
  return "unknown";  // the matrix checks admit only the types above
}

/// Smallest and largest magnitude (the modulus for complex values).
template <class S>
void find_absminmax(const S* v, std::int64_t count, double& lo, double& hi) {
  // An empty range yields 0 for both instead of leaving the caller's variables as they were.
  lo = hi = 0.0;
  if (count <= 0) return;
  // Starting from the first value, not from 0, keeps the minimum from being 0 when no entry is.
  lo = hi = std::abs(v[0]);
  for (std::int64_t p = 1; p < count; ++p) {
    // For a NaN both comparisons would be false and the value would be passed over, so the callers
    // check the values first.
    const double m = std::abs(v[p]);
    if (m < lo) lo = m;
    if (m > hi) hi = m;
  }
}

template <class S>
void print_statistics(std::int32_t type, std::int32_t n, const S* a, const std::int32_t* ia,
                      std::int32_t nb, const S* b) {
  // Reads ia[n] without any test of its own; the entries call this only after the matrix check has
  // passed.
  const std::int32_t nnz = ia[n] - 1;
  std::printf("[VELQUOR]: Matrix type      : %s\n", get_mtype_str(type));
  std::printf("[VELQUOR]: Matrix dimension : %d\n", n);
  std::printf("[VELQUOR]: Matrix non-zeros : %d\n", nnz);
  double lo = 0.0, hi = 0.0;
  // The range line is left out for a matrix without entries, whose value array the check lets be
  // null.
  if (nnz >= 1) {
    find_absminmax(a, nnz, lo, hi);
    std::printf("[VELQUOR]: Abs. coeff. range: min %8.2e  max %8.2e\n", lo, hi);
  }
  // The same condition under which check_vectors skips its work, so the vectors read here have
  // been checked.
  if (b != nullptr && nb >= 1) {
    for (std::int32_t j = 0; j < nb; ++j) {
      // The offset of column j is formed in 64 bits, since j * n can exceed 32 bits though both
      // factors fit.
      find_absminmax(b + static_cast<std::int64_t>(j) * n, n, lo, hi);
      std::printf("[VELQUOR]: RHS no. %d:  min %8.2e  max %8.2e\n", j + 1, lo, hi);
    }
  }
  std::fflush(stdout);
}

// A std::complex<double> is laid out as its real part followed by its imaginary part, so the array
// is viewed without a copy. Complex value 3, counted from one, is then doubles 5 and 6 of the
// caller's array.
const Complex* as_complex(const double* v) { return reinterpret_cast<const Complex*>(v); }

}  // namespace

}  // namespace velquor

extern "C" {

VELQUOR_EXPORT void velquor_chkmatrixCC(std::int32_t matrix_type, std::int32_t n, const double* a,
                                        const std::int32_t* ia, const std::int32_t* ja, std::int32_t* error) try {
  velquor::Message m;
  *error = velquor::check_matrix<double>(matrix_type, n, a, ia, ja, m);
  if (*error != 0) m.print("%s\n");
} VELQUOR_CATCH(velquor::fail_with_status(error, 10, 10))

VELQUOR_EXPORT void velquor_chkmatrix_zCC(std::int32_t matrix_type, std::int32_t n, const double* a,
                                          const std::int32_t* ia, const std::int32_t* ja, std::int32_t* error) try {
  velquor::Message m;
  *error = velquor::check_matrix(matrix_type, n, velquor::as_complex(a), ia, ja, m);
  // The complex checker's texts have no prefix of their own, so this frame supplies it for all of
  // them.
  if (*error != 0) m.print("[VELQUOR]: CHK %s\n");
} VELQUOR_CATCH(velquor::fail_with_status(error, 10, 10))

VELQUOR_EXPORT void velquor_chkvecCC(std::int32_t n, std::int32_t nb, const double* b, std::int32_t* error) try {
  velquor::Message m;
  *error = velquor::check_vectors<double>(n, nb, b, m);
  if (*error != 0) m.print("[VELQUOR]: CHK: %s\n");
} VELQUOR_CATCH(velquor::fail_with_status(error, 10, 10))

VELQUOR_EXPORT void velquor_chkvec_zCC(std::int32_t n, std::int32_t nb, const double* b, std::int32_t* error) try {
  velquor::Message m;
  *error = velquor::check_vectors(n, nb, velquor::as_complex(b), m);
  if (*error != 0) m.print("[VELQUOR]: CHK %s\n");
} VELQUOR_CATCH(velquor::fail_with_status(error, 10, 10))

VELQUOR_EXPORT void velquor_printstatsCC(std::int32_t matrix_type, std::int32_t n, const double* a,
                                         const std::int32_t* ia, const std::int32_t* ja, std::int32_t nb,
                                         const double* b, std::int32_t* error) try {
  // Goes through the exported check, so a failure here gives the same code and the same line on
  // standard error as a direct call, and no statistics are printed.
  velquor_chkmatrixCC(matrix_type, n, a, ia, ja, error);
  if (*error != 0) return;
  // Runs second because the matrix check has by now ensured that n is at least 1; an absent b
  // passes and only omits the vector lines.
  velquor_chkvecCC(n, nb, b, error);
  if (*error != 0) return;
  velquor::print_statistics(matrix_type, n, a, ia, nb, b);
} VELQUOR_CATCH(velquor::fail_with_status(error, 10, 10))

VELQUOR_EXPORT void velquor_printstats_zCC(std::int32_t matrix_type, std::int32_t n, const double* a,
                                           const std::int32_t* ia, const std::int32_t* ja, std::int32_t nb,
                                           const double* b, std::int32_t* error) try {
  // Same order as the real printer: the matrix, then the vectors, then the output, which relies on
  // both.
  velquor_chkmatrix_zCC(matrix_type, n, a, ia, ja, error);
  if (*error != 0) return;
  velquor_chkvec_zCC(n, nb, b, error);
  if (*error != 0) return;
  // A null b stays null through the cast, so the printer's own test still recognizes that there
  // are no vectors.
  velquor::print_statistics(matrix_type, n, velquor::as_complex(a), ia, nb,
                            velquor::as_complex(b));
} VELQUOR_CATCH(velquor::fail_with_status(error, 10, 10))

// Every spelling dereferences its scalars and calls its body.
#define VQ_CHKMATRIX(name)                                                                                        \
  VELQUOR_EXPORT void name(const std::int32_t* t, const std::int32_t* n, const double* a, const std::int32_t* ia, \
                           const std::int32_t* ja, std::int32_t* error) {                                         \
    velquor_chkmatrixCC(*t, *n, a, ia, ja, error);                                                                \
  }
#define VQ_CHKMATRIX_Z(name)                                                                                      \
  VELQUOR_EXPORT void name(const std::int32_t* t, const std::int32_t* n, const double* a, const std::int32_t* ia, \
                           const std::int32_t* ja, std::int32_t* error) {                                         \
    velquor_chkmatrix_zCC(*t, *n, a, ia, ja, error);                                                              \
  }
#define VQ_CHKVEC(name)                                                                                           \
  VELQUOR_EXPORT void name(const std::int32_t* n, const std::int32_t* nb, const double* b, std::int32_t* error) { \
    velquor_chkvecCC(*n, *nb, b, error);                                                                          \
  }
#define VQ_CHKVEC_Z(name)                                                                                         \
  VELQUOR_EXPORT void name(const std::int32_t* n, const std::int32_t* nb, const double* b, std::int32_t* error) { \
    velquor_chkvec_zCC(*n, *nb, b, error);                                                                        \
  }
#define VQ_PRINTSTATS(name)                                                                                        \
  VELQUOR_EXPORT void name(const std::int32_t* t, const std::int32_t* n, const double* a, const std::int32_t* ia,  \
                           const std::int32_t* ja, const std::int32_t* nb, const double* b, std::int32_t* error) { \
    velquor_printstatsCC(*t, *n, a, ia, ja, *nb, b, error);                                                        \
  }
#define VQ_PRINTSTATS_Z(name)                                                                                      \
  VELQUOR_EXPORT void name(const std::int32_t* t, const std::int32_t* n, const double* a, const std::int32_t* ia,  \
                           const std::int32_t* ja, const std::int32_t* nb, const double* b, std::int32_t* error) { \
    velquor_printstats_zCC(*t, *n, a, ia, ja, *nb, b, error);                                                      \
  }

VELQUOR_CHKMATRIX_NAMES(VQ_CHKMATRIX)
VELQUOR_CHKMATRIX_Z_NAMES(VQ_CHKMATRIX_Z)
VELQUOR_CHKVEC_NAMES(VQ_CHKVEC)
VELQUOR_CHKVEC_Z_NAMES(VQ_CHKVEC_Z)
VELQUOR_PRINTSTATS_NAMES(VQ_PRINTSTATS)
VELQUOR_PRINTSTATS_Z_NAMES(VQ_PRINTSTATS_Z)

}  // extern "C"
