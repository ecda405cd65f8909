// The iterative library's handle on the library's own direct solver: one
// record per factorization, driving the public solver entry through its
// phases (11 analysis, 22 factorization, 33 solve, -1 release) on an smat.
//
// The facade (direct_factorize, direct_solve, ...) works only through the
// record's operation slots; the bridge (vant_velquor_*) is the one
// implementation.  Each record owns one public-solver instance: its handle,
// iparam and dparam.  The matrix is handed to the entry 1-based: its ia and ja
// are shifted for the length of each call and shifted back on every path.
//
// An error of the public entry never ends the process: its message is logged
// and the error value comes back (analysis and factorization failures make
// the facade return no handle, so a preconditioner set-up that needs the
// handle fails).  An unset OMP_NUM_THREADS means the default thread count of
// the call; a count that exceeds the caller's own is capped to it.
#include <omp.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "iterative/sparse/smat_internal.hpp"
#include "iterative/mode/vant_direct.hpp"
#include "common/threads.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/mode/solvers_direct.cpp"

extern "C" void velquor_(void* handle, const std::int32_t* max_fac_store, const std::int32_t* matrix_number,
                         const std::int32_t* matrix_type, const std::int32_t* phase, const std::int32_t* n, double* a,
                         std::int32_t* ia, std::int32_t* ja, std::int32_t* perm, const std::int32_t* nb,
                         std::int32_t* iparam, const std::int32_t* message_level, double* b, double* x,
                         std::int32_t* error, double* dparam);

namespace velquor::vant {

namespace {

// iparam positions (0-based) the bridge reads or writes.
enum : int {
  ip_threads = 2,
  ip_cgs = 3,
  ip_user_perm = 4,
  ip_solution_in_b = 5,
  ip_refinement_steps = 6,
  ip_max_refinement = 7,
  ip_perturbation = 9,
  ip_perturbed = 13,
  ip_mem_analysis = 14,
  ip_mem_structure = 15,
  ip_mem_factor = 16,
  ip_factor_entries = 17,
  ip_gflops = 18,
  ip_pivoting = 20,
  ip_positive = 21,
  ip_negative = 22,
};

/// Factors of fewer entries are solved on the calling thread.
constexpr int single_thread_solve_entries = 1 << 24;

/// The thread count of OMP_NUM_THREADS, or 0 (the default team of the call)
/// when it is unset or not a positive number.
int env_threads() {
  const char* s = std::getenv("OMP_NUM_THREADS");
  if (s == nullptr) return 0;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (errno != 0 || end == s || v < 1 || v > INT_MAX) return 0;
  return static_cast<int>(v);
}

int matrix_type_of(const smat* A) {
  if (A->is_complex) return A->sym ? 6 : 13;
  return A->sym ? -2 : 11;
}

direct_solver_state* new_state(const smat* A) {
  auto* s = alloc_zero<direct_solver_state>(1);
  int* ip = s->iparam;
  ip[0] = 1;
  ip[1] = 2;
  ip[ip_threads] = env_threads();
  ip[10] = 1;  // scaling
  ip[12] = 1;  // matching
  ip[ip_factor_entries] = -1;
  ip[ip_gflops] = -1;
  ip[23] = 1;
  ip[24] = 1;
  if (A->sym) {
    ip[ip_max_refinement] = 0;
    ip[ip_perturbation] = 8;
    ip[ip_pivoting] = 1;
  } else {
    ip[ip_max_refinement] = 2;
    ip[ip_perturbation] = 13;
  }
  s->matrix_type = matrix_type_of(A);
  return s;
}

direct_factorization* new_record(smat* A, bool with_multiple) {
  DirectPtr h(alloc_zero<direct_factorization>(1));
  std::memcpy(h->tag, "VELQ_LU", 8);
  std::strncpy(h->name, "VELQUOR", sizeof h->name - 1);
  h->solve = ::vant_velquor_solve;
  if (with_multiple) h->solve_multiple_rhs = ::vant_velquor_solve_multiple_rhs;
  h->free = ::vant_velquor_free;
  h->matrix = A;
  h->state = new_state(A);
  return h.release();
}

/// The matrix 1-based for the length of one call of the public entry.
class OneBased {
 public:
  explicit OneBased(smat* A) : A_(A) {
    count_ = A->ia[A->m];
    for (std::int32_t k = 0; k < count_; ++k) ++A->ja[k];
    for (std::uint32_t i = 0; i <= A->m; ++i) ++A->ia[i];
  }
  ~OneBased() {
    for (std::uint32_t i = 0; i <= A_->m; ++i) --A_->ia[i];
    for (std::int32_t k = 0; k < count_; ++k) --A_->ja[k];
  }
  OneBased(const OneBased&) = delete;
  OneBased& operator=(const OneBased&) = delete;

 private:
  smat* A_;
  std::int32_t count_;
};

void require_matrix(const smat* A) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  VANT_REQUIRE(A->ia != nullptr && A->ia[0] == 0 && A->ia[A->m] >= 0, "A->ia[0] == 0");
  VANT_REQUIRE(A->a != nullptr, "A->a != ((void *)0)");
}

void require_handle(const direct_factorization* h) {
  VANT_REQUIRE(h != nullptr && h->state != nullptr, "h != ((void *)0) && h->state != ((void *)0)");
}

/// A diagonal matrix (exactly one stored entry per row, on the diagonal)
/// whose zero pivots are replaced by 10^-iparam(10): the public entry solves
/// such a matrix with its values as they stand, so it is handed a copy with
/// the replacements (the caller's values never change).  Empty for any other
/// matrix.
Buffer<double> perturbed_diagonal(const direct_solver_state* s, const smat* A) {
  const std::uint32_t n = A->m;
  if (n == 0 || static_cast<std::uint32_t>(A->ia[n]) != n || A->a == nullptr) return nullptr;
  const int w = A->is_complex ? 2 : 1;
  bool zero = false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::int32_t k = A->ia[i];
    if (A->ia[i + 1] != k + 1 || A->ja[k] != static_cast<std::int32_t>(i)) return nullptr;
    zero = zero || (A->a[w * k] == 0.0 && (w == 1 || A->a[w * k + 1] == 0.0));
  }
  if (!zero) return nullptr;
  const double eps = std::pow(10.0, -static_cast<double>(s->iparam[ip_perturbation]));
  Buffer<double> a = buffer<double>(static_cast<std::size_t>(w) * n);
  std::memcpy(a.get(), A->a, sizeof(double) * w * n);
  for (std::uint32_t i = 0; i < n; ++i)
    if (a[w * i] == 0.0 && (w == 1 || a[w * i + 1] == 0.0)) a[w * i] = eps;
  return a;
}

/// One call of the public entry with the handle's instance; `A` absent for
/// phase -1 (which reads no matrix argument).
int call_entry(direct_factorization* h, int phase, smat* A, std::int32_t* perm, int nb, double* b, double* x) {
  direct_solver_state* s = h->state;
  const std::int32_t one = 1, nb32 = nb;
  std::int32_t error = 0;
  // The instance's thread count, never above the count of the call that
  // runs this one (0: that call's count; as the caller asked it, the cap
  // by the CPUs applies to the instance's call in turn).
  const int saved = s->iparam[ip_threads];
  const int cap = requested_threads();
  s->iparam[ip_threads] = saved >= 1 ? (saved < cap ? saved : cap) : 0;
  // A solve with a small factor is over before a team would be awake (the
  // coarsest levels of the multilevel methods solve at every cycle).
  // Inside a parallel region of the caller no team could be made.
  const int entries = s->iparam[ip_factor_entries];
  if ((phase == 33 && entries >= 0 && entries < single_thread_solve_entries) || omp_in_parallel())
    s->iparam[ip_threads] = 1;
  struct Restore {
    direct_solver_state* s;
    int v;
    ~Restore() { s->iparam[ip_threads] = v; }
  } restore{s, saved};
  if (A == nullptr) {
    // The release reads no matrix; harmless stand-ins are passed all the same.
    const std::int32_t zero = 0;
    std::int32_t ia[2] = {1, 1}, ja[1] = {1}, perm_dummy[1] = {0};
    double a_dummy[2] = {0.0, 0.0}, v_dummy[2] = {0.0, 0.0};
    velquor_(s->handle, &one, &one, &s->matrix_type, &phase, &zero, a_dummy, ia, ja, perm_dummy, &one, s->iparam,
             &s->message_level, v_dummy, v_dummy, &error, s->dparam);
    return error;
  }
  const std::int32_t n = static_cast<std::int32_t>(A->m);
  const Buffer<double> diagonal = perturbed_diagonal(s, A);
  double* values = diagonal != nullptr ? diagonal.get() : A->a;
  OneBased shift(A);
  velquor_(s->handle, &one, &one, &s->matrix_type, &phase, &n, values, A->ia, A->ja, perm, &nb32, s->iparam,
           &s->message_level, b, x, &error, s->dparam);
  return error;
}

void log_analysis(const direct_solver_state* s, const struct timeval& t0) {
  _vant_print_stat_msg("VELQUOR analysis  memory %d", s->iparam[ip_mem_analysis]);
  _vant_print_stat_msg("VELQUOR structure memory %d", s->iparam[ip_mem_structure]);
  _vant_print_stat_msg("VELQUOR factor    memory %d", s->iparam[ip_mem_factor]);
  _vant_print_stat_msg("VELQUOR analysis took %f secs.", seconds_since(t0));
}

/// Phase 11 with the handle's stored ordering (or none); the error value.
int analyse(direct_factorization* h, smat* A) {
  require_matrix(A);
  _vant_print_stat_msg("Analyse with VELQUOR ...");
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  h->state->iparam[ip_user_perm] = h->perm != nullptr ? 1 : 0;
  h->state->iparam[ip_factor_entries] = -1;  // counted afresh by this analysis
  VANT_DEBUG("Calling VELQUOR ...");
  const int error = call_entry(h, 11, A, h->perm != nullptr ? h->perm->p : nullptr, 1, nullptr, nullptr);
  if (error != 0) {
    _vant_print_error_msg("VELQUOR error in analysis: %d", error);
    return error;
  }
  log_analysis(h->state, t0);
  return 0;
}

/// The entries of the matrix given to a solve, checked against the matrix.
void require_rhs(const direct_factorization* h, const vec* x, const vec* b) {
  require_handle(h);
  VANT_REQUIRE(h->matrix != nullptr, "h->matrix != ((void *)0)");
  VANT_REQUIRE(x != nullptr && b != nullptr, "sol != ((void *)0) && rhs != ((void *)0)");
  VANT_REQUIRE(x->n == b->n, "sol->n == rhs->n");
  VANT_REQUIRE(b->n == h->matrix->m, "rhs->n == A->m");
  VANT_REQUIRE(x->is_complex == h->matrix->is_complex && b->is_complex == h->matrix->is_complex,
               "rhs->is_complex == A->is_complex");
}

/// Largest relative difference |a_ij - a_ji| / max(s_i, s_j) (s_i: the
/// largest magnitude of row i) at which a computed matrix counts as
/// symmetric: products such as R A R^T of a symmetric A differ from their
/// transposes by rounding only.
constexpr double symmetry_tolerance = 1e-12;

/// The upper triangle, each row's diagonal first, of a real general square
/// matrix with sorted rows that is symmetric up to rounding (the pattern of
/// its transpose, every diagonal stored, the values within
/// symmetry_tolerance); each value is the average of the pair.  Empty for
/// any other matrix.
SmatPtr symmetric_upper_copy(const smat* A) {
  if (A->is_complex || A->sym || A->m != A->n || A->a == nullptr || A->m == 0) return nullptr;
  const std::int64_t n = A->m;
  const std::int32_t* ia = A->ia;
  const std::int32_t* ja = A->ja;
  const double* a = A->a;
  Buffer<double> scale = buffer<double>(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) {
      if (k > ia[i] && ja[k] <= ja[k - 1]) return nullptr;  // unsorted row
      if (ja[k] < 0 || ja[k] >= n) return nullptr;
      s = std::max(s, std::fabs(a[k]));
    }
    scale[i] = s;
  }
  // Rows in increasing order: the partner (j, i) of an upper entry (i, j) is
  // the next unvisited entry left of the diagonal in row j.
  Buffer<std::int32_t> next = buffer<std::int32_t>(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) next[i] = ia[i];
  std::int64_t upper = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int32_t d = next[i];  // every lower entry of row i is used up
    if (d >= ia[i + 1] || ja[d] != i) return nullptr;
    for (std::int32_t k = d + 1; k < ia[i + 1]; ++k) {
      const std::int32_t j = ja[k];
      const std::int32_t q = next[j];
      if (q >= ia[j + 1] || ja[q] != i) return nullptr;
      if (!(std::fabs(a[k] - a[q]) <= symmetry_tolerance * std::max(scale[i], scale[j]))) return nullptr;
      next[j] = q + 1;
    }
    upper += ia[i + 1] - d;
  }
  scale.reset();
  SmatPtr U(new_with_capacity(A->m, A->n, static_cast<std::uint32_t>(upper), 1, 0, true));
  for (std::int64_t i = 0; i < n; ++i) next[i] = ia[i];
  std::int32_t at = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int32_t d = next[i];
    U->ja[at] = static_cast<std::int32_t>(i);
    U->a[at++] = a[d];
    for (std::int32_t k = d + 1; k < ia[i + 1]; ++k) {
      const std::int32_t j = ja[k];
      U->ja[at] = j;
      U->a[at++] = 0.5 * (a[k] + a[next[j]]);
      ++next[j];
    }
    U->ia[i + 1] = at;
  }
  return U;
}

/// Release slot of a handle that owns the symmetric copy it factorized.
void release_with_copy(direct_factorization* h) {
  smat* copy = h->matrix;
  ::vant_velquor_free(h);
  SmatDeleter{}(copy);
}

}  // namespace

void DirectDeleter::operator()(direct_factorization* h) const noexcept { guard_void([&] { vant::direct_free(h); }); }

// ------------------------------------------------------------------- facade

direct_factorization* direct_factorization_new() { return alloc_zero<direct_factorization>(1); }

direct_factorization* direct_factorize(smat* A) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  DirectPtr h(vant::vant_velquor_analyse(A));
  if (vant::vant_velquor_factorize(h.get(), A) != 0) throw PreconditionError();
  return h.release();
}

direct_factorization* direct_factorize_coarse(smat* A) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  SmatPtr U(symmetric_upper_copy(A));
  if (U == nullptr) {
    direct_factorization* h = vant::direct_factorize(A);
    direct_serve_as_preconditioner(h);
    return h;
  }
  // The symmetric copy is what the handle analyses, factorizes and solves
  // with; the handle owns it from here on.
  DirectPtr h(vant::vant_velquor_analyse(U.get()));
  h->free = release_with_copy;
  smat* copy = U.release();
  if (vant::vant_velquor_factorize(h.get(), copy) != 0) throw PreconditionError();
  direct_serve_as_preconditioner(h.get());
  return h.release();
}

direct_factorization* direct_factorize_using(smat* A, const char* solver_name) {
  if (solver_name != nullptr && strcasecmp(solver_name, "VELQUOR") == 0) return vant::direct_factorize(A);
  _vant_print_error_msg("Direct solver %s not available!", solver_name != nullptr ? solver_name : "(null)");
  return nullptr;
}

int direct_solve(direct_factorization* h, vec* x, vec* b) {
  if (h == nullptr) return -1;
  VANT_REQUIRE(h->solve != nullptr, "h->solve != ((void *)0)");
  return h->solve(h, x, b);
}

int direct_solve_multiple_rhs(direct_factorization* h, int nrhs, double* x, double* b) {
  if (h == nullptr) return -1;
  VANT_REQUIRE(h->solve_multiple_rhs != nullptr, "h->solve_multiple_rhs != ((void *)0)");
  return h->solve_multiple_rhs(h, nrhs, x, b);
}

void direct_free(direct_factorization* h) {
  if (h == nullptr) return;
  if (h->free != nullptr) {
    h->free(h);
  } else {
    std::free(h->state);
    vant::perm_free(h->perm);
    std::free(h);
  }
}

int direct_fact_solve(smat* A, vec* x, vec* b) {
  DirectPtr h(vant::direct_factorize(A));
  return vant::direct_solve(h.get(), x, b);
}

int direct_fact_solve_using(smat* A, vec* x, vec* b, const char* solver_name) {
  DirectPtr h(vant::direct_factorize_using(A, solver_name));
  if (h == nullptr) return -1;
  return vant::direct_solve(h.get(), x, b);
}

// ------------------------------------------------------------------- bridge

direct_factorization* vant_velquor_analyse_iparam(smat* A, const char* options, int message_level) {
  require_matrix(A);
  DirectPtr h(new_record(A, true));
  direct_solver_state* s = h->state;
  s->message_level = message_level;
  s->iparam[ip_solution_in_b] = 0;
  if (options != nullptr) {
    // "i:v,i:v,...": v into the 0-based entry i; parsing stops at the first
    // malformed pair, the pairs before it stay applied.
    const char* c = options;
    while (*c != '\0') {
      char* end = nullptr;
      const long i = std::strtol(c, &end, 10);
      if (end == c || *end != ':') {
        _vant_print_warn_msg("Invalid IPARM string.  Expected `:', found `%c'.", end != nullptr ? *end : '?');
        break;
      }
      c = end + 1;
      if (*c < '0' || *c > '9') {
        if (*c != '-' && *c != '+') {
          _vant_print_warn_msg("Invalid IPARM string.  Expected value, found `%c'.", *c);
          break;
        }
        if (c[1] < '0' || c[1] > '9') {
          _vant_print_warn_msg("Invalid IPARM string.  Expected value, found `%c'.", *c);
          break;
        }
      }
      const long v = std::strtol(c, &end, 10);
      c = end;
      if (*c != '\0' && *c != ',') {
        _vant_print_warn_msg("Invalid IPARM string.  Expected `,', found `%c'.", *c);
        break;
      }
      if (i < 0 || i >= 64 || v < INT_MIN || v > INT_MAX) {
        _vant_print_warn_msg("Invalid IPARM string.  Entry %ld:%ld ignored.", i, v);
      } else {
        _vant_print_stat_msg("Setting  iparam[%2d] = %d", static_cast<int>(i), static_cast<int>(v));
        s->iparam[i] = static_cast<int>(v);
      }
      if (*c == ',') ++c;
    }
  }
  if (analyse(h.get(), A) != 0) throw PreconditionError();
  return h.release();
}

direct_factorization* vant_velquor_analyse(smat* A) { return vant::vant_velquor_analyse_iparam(A, nullptr, 0); }

direct_factorization* vant_velquor_setup(smat* A, const perm* p) {
  require_matrix(A);
  DirectPtr h(new_record(A, false));
  h->state->iparam[ip_factor_entries] = -1;
  if (p != nullptr) {
    VANT_REQUIRE(A->m == p->n, "A->m == perm->n");
    PermPtr inv(vant::perm_copy_invert(nullptr, p));
    for (std::uint32_t i = 0; i < inv->n; ++i) ++inv->p[i];
    h->perm = inv.release();
    h->state->iparam[ip_user_perm] = 1;
  } else {
    h->state->iparam[ip_user_perm] = 0;
  }
  return h.release();
}

int vant_velquor_analyse_fct(direct_factorization* h, smat* A) {
  require_handle(h);
  if (analyse(h, A) != 0) throw PreconditionError();
  h->matrix = A;
  h->state->iparam[ip_solution_in_b] = 0;
  return 1;
}

int vant_velquor_factorize(direct_factorization* h, smat* A) {
  require_handle(h);
  require_matrix(A);
  direct_solver_state* s = h->state;
  int* ip = s->iparam;
  _vant_print_stat_msg("Factorization with VELQUOR ...");
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  h->matrix = A;
  ip[ip_solution_in_b] = 0;
  if (s->matrix_type == 6 || s->matrix_type == -2) {
    _vant_print_stat_msg(s->matrix_type == 6 ? "    - Using Velquor is_complex LDL^T factorization."
                                             : "    - Using Velquor  LDL^T  factorization.");
    if (ip[ip_pivoting] == 1) _vant_print_stat_msg("    - Pivoting:  Supernodal BK.");
    if (ip[ip_pivoting] == 2) _vant_print_stat_msg("    - Pivoting:  BK + Matching.");
    if (ip[ip_pivoting] == 0) _vant_print_stat_msg("    - Pivoting:  Diagonal.");
  } else {
    _vant_print_stat_msg("    - Using Velquor  LU  factorization.");
  }
  // A diagonal matrix: zero pivots are replaced by 10^-iparam(10) in the
  // copy of the values that every call of the entry is given
  // (perturbed_diagonal); the matrix itself is left as it is.
  if (!A->is_complex) {
    const Buffer<double> diagonal = perturbed_diagonal(s, A);
    if (diagonal != nullptr)
      for (std::uint32_t i = 0; i < A->m; ++i)
        if (A->a[i] == 0.0)
          _vant_print_stat_msg("Coarse Grid Diagonal Matrix is singularin row %i apply perturbation with %e",
                               static_cast<int>(i), diagonal[i]);
  }
  // Outputs of this factorization only: nothing stale from an earlier one
  // (the factor entries are counted by the analysis and kept).
  ip[ip_perturbed] = 0;
  ip[ip_positive] = 0;
  ip[ip_negative] = 0;
  const int error = call_entry(h, 22, A, nullptr, 1, nullptr, nullptr);
  if (error != 0) {
    _vant_print_error_msg("VELQUOR error in factorization: %d", error);
    A->pos_eig = A->neg_eig = A->perturbed_pivots = 0;
    return error;
  }
  _vant_print_stat_msg(" ");
  const int peak = std::max(ip[ip_mem_analysis], ip[ip_mem_structure] + ip[ip_mem_factor]);
  _vant_print_stat_msg("   Peak memory usage:   %10d KByte", peak);
  _vant_print_stat_msg("   #nnz L+U:            %10d", ip[ip_factor_entries]);
  _vant_print_stat_msg(" ");
  if (s->matrix_type == -2) {
    _vant_print_stat_msg("   Positive eigenvals:  %10d", ip[ip_positive]);
    _vant_print_stat_msg("   Negative eigenvals:  %10d", ip[ip_negative]);
    _vant_print_stat_msg(" ");
  }
  _vant_print_stat_msg("   Perturbed pivots:    %10d", ip[ip_perturbed]);
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg("VELQUOR factorization took %f secs.", seconds_since(t0));
  if (s->matrix_type == -2) {
    A->pos_eig = ip[ip_positive];
    A->neg_eig = ip[ip_negative];
    A->perturbed_pivots = ip[ip_perturbed];
  } else {
    A->pos_eig = A->neg_eig = A->perturbed_pivots = 0;
  }
  return 0;
}

int vant_velquor_solve(direct_factorization* h, vec* x, vec* b) {
  require_rhs(h, x, b);
  smat* A = h->matrix;
  const std::size_t width = A->is_complex ? 2 : 1;
  Buffer<double> sol = buffer_zero<double>(2 * static_cast<std::size_t>(A->m) + 1);
  const int error = call_entry(h, 33, A, nullptr, 1, b->v, sol.get());
  if (error != 0) {
    _vant_print_error_msg("VELQUOR error in solution: %d", error);
    return error;
  }
  std::memcpy(x->v, sol.get(), sizeof(double) * width * A->m);
  return 0;
}

namespace {

// The solves of a factorization that serves as a preconditioner (the
// coarsest level of a hierarchy, an exact block of a block preconditioner):
// a preconditioner needs the factor's answer, not a solution of A x = b.
// A solve whose check fails (a coarse operator that is singular, and a
// vector outside its range, as a Krylov method hands them) keeps the best
// iterate of its refinement in x; that finite x is the preconditioner's
// result.  Any other failure is returned.
bool all_finite_values(const double* v, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

int solve_as_preconditioner(direct_factorization* h, vec* x, vec* b) noexcept {
  int result = -1;
  guard_void([&] {
    require_rhs(h, x, b);
    smat* A = h->matrix;
    const std::size_t count = (A->is_complex ? 2 : 1) * static_cast<std::size_t>(A->m);
    Buffer<double> sol = buffer_zero<double>(2 * static_cast<std::size_t>(A->m) + 1);
    const int error = call_entry(h, 33, A, nullptr, 1, b->v, sol.get());
    if (error != 0 && !(error == -4 && all_finite_values(sol.get(), count))) {
      _vant_print_error_msg("VELQUOR error in solution: %d", error);
      result = error;
      return;
    }
    std::memcpy(x->v, sol.get(), sizeof(double) * count);
    result = 0;
  });
  return result;
}

int solve_multiple_as_preconditioner(direct_factorization* h, int nrhs, double* x, double* b) noexcept {
  int result = -1;
  guard_void([&] {
    require_handle(h);
    VANT_REQUIRE(h->matrix != nullptr, "h->matrix != ((void *)0)");
    VANT_REQUIRE(nrhs >= 1 && x != nullptr && b != nullptr, "nrhs >= 1, x and b");
    const std::size_t count =
        (h->matrix->is_complex ? 2 : 1) * static_cast<std::size_t>(h->matrix->m) * static_cast<std::size_t>(nrhs);
    const int error = call_entry(h, 33, h->matrix, nullptr, nrhs, b, x);
    if (error != 0 && !(error == -4 && all_finite_values(x, count))) {
      _vant_print_error_msg("VELQUOR error in solution: %d", error);
      result = error;
      return;
    }
    result = 0;
  });
  return result;
}

}  // namespace

void direct_serve_as_preconditioner(direct_factorization* h) {
  if (h == nullptr) return;
  h->solve = solve_as_preconditioner;
  if (h->solve_multiple_rhs != nullptr) h->solve_multiple_rhs = solve_multiple_as_preconditioner;
}

int vant_velquor_solve_multiple_rhs(direct_factorization* h, int nrhs, double* x, double* b) {
  require_handle(h);
  VANT_REQUIRE(h->matrix != nullptr, "h->matrix != ((void *)0)");
  VANT_REQUIRE(nrhs >= 1 && x != nullptr && b != nullptr, "nrhs >= 1, x and b");
  const int error = call_entry(h, 33, h->matrix, nullptr, nrhs, b, x);
  if (error != 0) {
    _vant_print_error_msg("VELQUOR error in solution: %d", error);
    return error;
  }
  return 0;
}

int vant_velquor_solve_iterative(direct_factorization* h, vec* x, vec* b) {
  VANT_DEBUG("Solve with CGS and Velquor preconditioner.");
  require_rhs(h, x, b);
  smat* A = h->matrix;
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  Buffer<double> sol = buffer_zero<double>(2 * static_cast<std::size_t>(A->m) + 1);
  int* ip = h->state->iparam;
  ip[ip_cgs] = -61;
  int error;
  try {
    error = call_entry(h, 33, A, nullptr, 1, b->v, sol.get());
  } catch (...) {
    ip[ip_cgs] = 0;
    throw;
  }
  ip[ip_cgs] = 0;
  _vant_print_stat_msg("VELQUOR solve took %f secs.", seconds_since(t0));
  std::memcpy(x->v, sol.get(), sizeof(double) * (A->is_complex ? 2 : 1) * A->m);
  return error;
}

int vant_velquor_fact_solve(smat* A, vec* x) {
  DirectPtr h(vant::vant_velquor_analyse(A));
  const int f = vant::vant_velquor_factorize(h.get(), A);
  if (f != 0) return f;
  return vant::vant_velquor_solve(h.get(), x, x);
}

void vant_velquor_free(direct_factorization* h) {
  VANT_REQUIRE(h != nullptr, "h != ((void *)0)");
  if (h->state != nullptr) {
    const int error = call_entry(h, -1, nullptr, nullptr, 1, nullptr, nullptr);
    if (error != 0) _vant_print_error_msg("VELQUOR error in release: %d", error);
  }
  vant::perm_free(h->perm);
  std::free(h->state);
  std::free(h);
}

void velquor_print_solv_stats(const direct_solver_state* state) {
  VANT_REQUIRE(state != nullptr, "state != ((void *)0)");
  _vant_print_stat_msg(" ");
  if (state->iparam[ip_refinement_steps] > 0)
    _vant_print_stat_msg("   Iter. ref. steps:    %10d", state->iparam[ip_refinement_steps]);
}

bool direct_solves_on_one_thread(const direct_factorization* h) {
  if (h == nullptr || h->state == nullptr) return false;
  const int entries = h->state->iparam[ip_factor_entries];
  return entries >= 0 && entries < single_thread_solve_entries;
}

long long direct_factor_entries(const direct_factorization* h) {
  return h != nullptr && h->state != nullptr ? h->state->iparam[ip_factor_entries] : 0;
}

}  // namespace velquor::vant
