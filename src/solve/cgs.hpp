// Conjugate gradients (CG) and conjugate gradients squared (CGS) with the
// stored factor as preconditioner, for several right-hand sides that
// iterate together, each with its own scalars; the stopping tests look at
// the worst right-hand side.
#pragma once

#include <cstdint>

#include "common/index_types.hpp"
#include "common/matrix_kind.hpp"
#include "common/status.hpp"
#include "solve/solve.hpp"

namespace velquor {

/// Status values of an iteration (the step driver forms iparam(20) from
/// them: the count on success, status - 10 x count otherwise).
namespace cgs_status {
inline constexpr i32 converged = 0;
inline constexpr i32 diverged = -1;
inline constexpr i32 stagnated = -2;
inline constexpr i32 iteration_limit = -3;
inline constexpr i32 bad_work_length = -4;
inline constexpr i32 rho_growth = 1;     // CGS: |rho| > 1e15 |rho of the previous pass|
inline constexpr i32 beta_tiny = 2;      // CGS: |beta| < 1e-45
inline constexpr i32 sigma_small = 3;    // CGS: |rho| > 1e15 |sigma|
inline constexpr i32 alpha_tiny = 4;     // CGS: |alpha| < 1e-10
inline constexpr i32 cg_breakdown = 5;   // CG: p^T A p vanished before convergence
}  // namespace cgs_status

struct CgsCall {
  i32 n = 0;
  i32 m = 1;                     // right-hand sides
  const double* a = nullptr;     // the caller's matrix (1-based CSR)
  const i32* ia = nullptr;
  const i32* ja = nullptr;
  double* b = nullptr;
  double* x = nullptr;           // start vector in, improved solution out
  SolveCall solve;               // the factor; its x and b are set per preconditioning solve
  double* work = nullptr;        // CGS_ARR
  i64 work_len = 0;              // its length in doubles
  i32 copy_flag = 0;             // 1: the converged solution also goes into b
  // Settings.
  MatrixKind kind;               // the product's storage and mirror rule
  i32 transposed = 0;            // products with A^T (LU types)
  i32 selector = 0;              // signed K of iparam(4): CG when |K| is 2, CGS otherwise
  i32 threads = 1;
  double tolerance = 1e-12;
  i32 divergence_limit = 10000;
  i32 budget = 0;                // iteration budget
  i32 stagnation_start = 0;      // first iteration of the stagnation test
  // Results.
  i32 status = 0;                // cgs_status
  i32 iterations = 0;
  Status error = Status::ok;     // cgs_failed when a preconditioning solve failed, work_too_small for a bad work length
  bool refactor = false;         // every exit other than convergence asks for a fresh factor
};

/// The vectors and scalars of the CGS step kernels: m columns of n values
/// each, column i of a vector starting at i n.  `scal` holds seven scalars
/// per right-hand side (scal[7 i + k - 1] is scalar k): 1 rho = <r~, s^>,
/// 2 rho of the previous pass, 3 beta, 4 alpha, 5 and 6 copies of beta and
/// alpha, 7 sigma = <v, s^>.
struct CgsKernel {
  i32 m = 0;
  i32 n = 0;
  double* rt = nullptr;            // r~, the preconditioned residual
  double* x = nullptr;             // the iterate
  double* q = nullptr;
  double* p = nullptr;
  double* v = nullptr;             // M^-1 A p on entry to cgs_b, the step dx on return
  const double* shadow = nullptr;  // s^, the fixed shadow residual
  double* scal = nullptr;
  bool complex_values = false;     // the vectors and scalars hold (re, im) pairs; n and m count values
};

/// Start of the iteration: count := 0, status := 0, q := 0, p := 0 and the
/// previous rho := 1 for every right-hand side.
void cgs_i(const CgsKernel& k, i32& status, i32& count);

/// First half of a pass: count := count + 1, rho_i := <r~_i, s^_i>; in the
/// first pass p := r~ and beta := rho; later beta := rho / rho_prev and
/// p := r~ + beta (2 q + beta p).  Status 1 (|rho| > 1e15 |rho_prev|) or 2
/// (|beta| < 1e-45) ends the kernel at once; later columns are untouched.
void cgs_a(const CgsKernel& k, i32& status, i32& count);

/// Second half: sigma_i := <v_i, s^_i>, alpha := rho / sigma (from the
/// second pass on status 3 when |rho| > 1e15 |sigma|, 4 when |alpha| <
/// 1e-10, which end the kernel at once); rho_prev := rho; then entry by
/// entry u := r~ + beta q, q := u - alpha v, v := alpha (u + q), x := x + v.
void cgs_b(const CgsKernel& k, i32& status, i32 count);

/// Length of the work array: 6X + 9m + 2Tm doubles, X = n m.
i64 cgs_work_length(i32 n, i32 m, i32 threads);

/// CG when |selector| is 2, CGS otherwise.  Asks for a refactorization on
/// every exit other than convergence; `error` becomes Status::cgs_failed
/// when a preconditioning solve fails and Status::work_too_small for a
/// wrong work length.
void pre_cgs_velquor(CgsCall& call);

}  // namespace velquor
