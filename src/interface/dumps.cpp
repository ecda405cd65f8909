// Matrix and solution dumps, switched on by environment variables:
//   VELQUOR_WRITE_MAT     row-pointer form (and the first right-hand side)
//   VELQUOR_WRITE_MTX     coordinate form
//   VELQUOR_WRITE_SOL     the solution after a solve phase
//   VELQUOR_WRITE_PREFIX  file-name prefix of all three
// Files go to the working directory as "<prefix>_NNN-phase-PP.iajaa" (and
// ".mtx"), NNN counting the files of each kind written by the process.  The
// default prefixes are "mat-velquor" and "sol-velquor"; with a prefix P set,
// the solution dump is named with the prefix "P-sol" so that it never
// replaces a matrix dump of the same call.
//
// The caller's arrays are read only after the pattern has passed the
// structural check; a pattern that fails it, or a file that cannot be
// created, gives no dump and leaves the counter as it was.  The dumps never
// change the call's result.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "common/matrix_kind.hpp"
#include "interface/check_input.hpp"
#include "interface/params.hpp"
#include "interface/services.hpp"

namespace velquor {

namespace {

/// Serialises the dumps of concurrent calls, so that each file gets its own
/// counter value.
std::mutex dump_mutex;
std::int32_t matrix_counter = 0;
std::int32_t coordinate_counter = 0;
std::int32_t solution_counter = 0;

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

/// "<prefix>_NNN-phase-PP.<extension>" with any prefix length.
std::string dump_name(const std::string& prefix, std::int32_t counter, std::int32_t phase,
                      const char* extension) {
  char tail[64];
  std::snprintf(tail, sizeof tail, "_%03d-phase-%02d.%s", counter, phase, extension);
  return prefix + tail;
}

std::string matrix_prefix() {
  const char* p = std::getenv("VELQUOR_WRITE_PREFIX");
  return p != nullptr ? std::string(p) : std::string("mat-velquor");
}

std::string solution_prefix() {
  const char* p = std::getenv("VELQUOR_WRITE_PREFIX");
  return p != nullptr ? std::string(p) + "-sol" : std::string("sol-velquor");
}

/// How a matrix type's values are stored, for the dumps.  An unknown type is
/// dumped as a real matrix with every entry stored.
struct ValueKind {
  bool complex_values;
  bool symmetric_storage;
  bool hermitian;
};

ValueKind value_kind(std::int32_t type) {
  const MatrixKind k = decode_matrix_type(type);
  return {k.valid && k.is_complex(), k.valid && k.upper_triangle(), k.hermitian()};
}

/// The pattern may be read: n rows, ia and ja present and passing the
/// structural check of the storage kind.
bool pattern_readable(const SolverArgs& args, const ValueKind& kind) {
  const std::int32_t n = *args.n;
  if (n < 1 || args.ia == nullptr || args.ja == nullptr) return false;
  return check_csr(n, args.ia, args.ja, kind.symmetric_storage).code == 0;
}

void write_real(std::FILE* f, double v) { std::fprintf(f, "%32.24e\n", v); }
void write_complex(std::FILE* f, const double* v) { std::fprintf(f, "%32.24e %32.24e\n", v[0], v[1]); }
/// A complex vector entry: the vector dumps keep a blank before the line end.
void write_complex_vector_entry(std::FILE* f, const double* v) {
  std::fprintf(f, "%32.24e %32.24e \n", v[0], v[1]);
}

void write_matrix_file(std::FILE* f, const SolverArgs& args, const ValueKind& kind, bool values,
                       bool rhs) {
  const std::int32_t n = *args.n;
  const std::int32_t nnz = args.ia[n] - 1;
  std::fprintf(f, "%d\n%d\n", n, nnz);
  for (std::int32_t i = 0; i <= n; ++i) std::fprintf(f, "%d\n", args.ia[i]);
  for (std::int32_t k = 0; k < nnz; ++k) std::fprintf(f, "%d\n", args.ja[k]);
  if (values) {
    for (std::int32_t k = 0; k < nnz; ++k) {
      if (kind.complex_values)
        write_complex(f, args.a + 2 * static_cast<std::int64_t>(k));
      else
        write_real(f, args.a[k]);
    }
  }
  if (rhs) {
    for (std::int32_t i = 0; i < n; ++i) {
      if (kind.complex_values)
        write_complex_vector_entry(f, args.b + 2 * static_cast<std::int64_t>(i));
      else
        write_real(f, args.b[i]);
    }
  }
}

/// One coordinate line; `conjugate` negates the imaginary part.
void write_entry(std::FILE* f, std::int32_t i, std::int32_t j, const ValueKind& kind,
                 const double* v, bool conjugate) {
  if (kind.complex_values)
    std::fprintf(f, "%d %d %32.24e %32.24e\n", i, j, v[0], conjugate ? -v[1] : v[1]);
  else
    std::fprintf(f, "%d %d %32.24e\n", i, j, v[0]);
}

void write_coordinate_file(std::FILE* f, const SolverArgs& args, const ValueKind& kind,
                           bool values) {
  const std::int32_t n = *args.n;
  const std::int32_t width = kind.complex_values ? 2 : 1;
  for (std::int32_t i = 1; i <= n; ++i) {
    for (std::int32_t k = args.ia[i - 1] - 1; k < args.ia[i] - 1; ++k) {
      const std::int32_t j = args.ja[k];
      if (!values) {
        std::fprintf(f, "%d %d\n", i, j);
        continue;
      }
      const double* v = args.a + static_cast<std::int64_t>(width) * k;
      write_entry(f, i, j, kind, v, false);
      // Symmetric storage holds one triangle: its other entries are the
      // mirrors (conjugated for the Hermitian types).
      if (kind.symmetric_storage && j != i) write_entry(f, j, i, kind, v, kind.hermitian);
    }
  }
}

}  // namespace

void write_matrix_dumps(const SolverArgs& args) {
  const bool mat = env_set("VELQUOR_WRITE_MAT");
  const bool mtx = env_set("VELQUOR_WRITE_MTX");
  if (!mat && !mtx) return;
  const std::int32_t phase = *args.phase;
  const ValueKind kind = value_kind(*args.matrix_type);
  if (!pattern_readable(args, kind)) return;
  const std::int32_t last_digit = phase % 10;
  const bool values = last_digit >= 2;
  if (values && args.a == nullptr) return;
  const bool rhs = last_digit == 3 && args.b != nullptr;

  std::lock_guard<std::mutex> lock(dump_mutex);
  if (mat) {
    const std::string name = dump_name(matrix_prefix(), matrix_counter, phase, "iajaa");
    if (std::FILE* f = std::fopen(name.c_str(), "w")) {
      write_matrix_file(f, args, kind, values, rhs);
      std::fclose(f);
      ++matrix_counter;
    }
  }
  if (mtx) {
    const std::string name = dump_name(matrix_prefix(), coordinate_counter, phase, "mtx");
    if (std::FILE* f = std::fopen(name.c_str(), "w")) {
      write_coordinate_file(f, args, kind, values);
      std::fclose(f);
      ++coordinate_counter;
    }
  }
}

void write_solution_dump(const SolverArgs& args) {
  if (!env_set("VELQUOR_WRITE_SOL")) return;
  const std::int32_t n = *args.n;
  // The solution is in x, or in b when iparam(6) = 1.
  const double* solution = par(args.iparam, ipm::solution_in_b) == 1 ? args.b : args.x;
  if (n < 1 || solution == nullptr) return;
  const ValueKind kind = value_kind(*args.matrix_type);

  std::lock_guard<std::mutex> lock(dump_mutex);
  const std::string name = dump_name(solution_prefix(), solution_counter, *args.phase, "iajaa");
  if (std::FILE* f = std::fopen(name.c_str(), "w")) {
    for (std::int32_t i = 0; i < n; ++i) {
      if (kind.complex_values)
        write_complex_vector_entry(f, solution + 2 * static_cast<std::int64_t>(i));
      else
        write_real(f, solution[i]);
    }
    std::fclose(f);
    ++solution_counter;
  }
}

}  // namespace velquor
