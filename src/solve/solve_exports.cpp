// By-reference skin of the solves: the gather and scatter, the CG and CGS
// step kernels and the trace hook.  (The solve driver, the dispatchers and
// the CG/CGS driver read control words and live with the interface,
// interface/solve_adapters.cpp.)
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/blas_lapack.hpp"
#include "common/export.hpp"
#include "common/entry_guard.hpp"
#include "common/vector_helpers.hpp"
#include "solve/cgs.hpp"
#include "solve/solve.hpp"
#include "solve/solve_abi.hpp"

using velquor::i32;
using velquor::i64;

namespace {

velquor::CgsKernel cgs_kernel(const i32* m, const i32* n, double* rt, double* x, double* q, double* p, double* v,
                              const double* shadow, double* scal) {
  velquor::CgsKernel k;
  k.m = *m;
  k.n = *n;
  k.rt = rt;
  k.x = x;
  k.q = q;
  k.p = p;
  k.v = v;
  k.shadow = shadow;
  k.scal = scal;
  return k;
}

double dot(i32 n, const double* x, const double* y) {
  double s = 0.0;
  for (i32 i = 0; i < n; ++i) s += x[i] * y[i];
  return s;
}

}  // namespace

extern "C" {

// Gather (15 arguments; a 16th from the symmetric dispatcher is not read).
VELQUOR_EXPORT void psol_fwgath_velquor_(const i32* trans, const i32* nthreads, const i32* n, const i32* matrix_type,
                          const i32* nrhs, double* x, const double* b, const i32* perm, const i32* match_perm,
                          const double* scale, const i32* matching, const i32* solve_parts, const i32* k,
                          const i32* partial_offset, const i32* partial) try {
  auto p = velquor::solve_abi::permute_args<double>(trans, n, matrix_type, nrhs, perm, match_perm, scale, matching,
                                                     solve_parts, k, partial_offset, partial);
  p.threads = std::max(*nthreads, 1);
  velquor::psol_fwgath_velquor<double>(p, x, b);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void psol_bwscat_velquor_(const i32* trans, const i32* solution_in_b, const i32* nthreads, const i32* n,
                          const i32* matrix_type, const i32* nrhs, double* x, double* b, double* temp,
                          const i32* perm, const double* scale, const i32* match_perm, const i32* /*ncolpass*/,
                          const i32* matching, const i32* solve_parts, const i32* k, const i32* partial_offset,
                          const void* /*spare16*/, const i32* partial) try {
  auto p = velquor::solve_abi::permute_args<double>(trans, n, matrix_type, nrhs, perm, match_perm, scale, matching,
                                                     solve_parts, k, partial_offset, partial);
  p.threads = std::max(*nthreads, 1);
  velquor::psol_bwscat_velquor<double>(p, *solution_in_b, x, b, temp);
} VELQUOR_CATCH(velquor::fail_with_message())

// CG half steps, for each right-hand side in order.
// cgstep1_: rho = <z, r>; beta = rho / rho_prev (1 when rho_prev is 0);
// p := beta p + z.
VELQUOR_EXPORT void cgstep1_(const i32* m, const i32* n, i32* /*count*/, double* rho_prev, double* step, double* /*x*/,
                             const double* r, const double* z, double* p, const double* /*eps*/) try {
  for (i32 i = 0; i < *m; ++i) {
    const i64 o = static_cast<i64>(i) * *n;
    const double rho = dot(*n, z + o, r + o);
    const double beta = (rho_prev[i] != 0.0 || std::isnan(rho_prev[i])) ? rho / rho_prev[i] : 1.0;
    rho_prev[i] = rho;
    *step = beta;
    for (i32 j = 0; j < *n; ++j) p[o + j] = beta * p[o + j] + z[o + j];
  }
} VELQUOR_CATCH(velquor::fail_with_message())

// cgstep2_: alpha = rho / <p, Ap>; x += alpha p; r -= alpha Ap.  A vanishing
// <p, Ap> (100 eps |rho| >= |<p, Ap>|) sets count to -1 and clears rho_prev,
// p and r.
VELQUOR_EXPORT void cgstep2_(const i32* m, const i32* n, i32* count, double* rho_prev, double* step, double* x,
                             double* r, const double* ap, double* p, const double* eps) try {
  const i64 total = static_cast<i64>(*m) * *n;
  for (i32 i = 0; i < *m; ++i) {
    const i64 o = static_cast<i64>(i) * *n;
    const double rho = rho_prev[i];
    const double pi = dot(*n, p + o, ap + o);
    if (100.0 * *eps * std::fabs(rho) >= std::fabs(pi)) {
      *count = -1;
      std::fill(rho_prev, rho_prev + *m, 0.0);
      std::fill(p, p + total, 0.0);
      std::fill(r, r + total, 0.0);
      return;
    }
    const double alpha = rho / pi;
    *step = alpha;
    for (i32 j = 0; j < *n; ++j) {
      x[o + j] += alpha * p[o + j];
      r[o + j] -= alpha * ap[o + j];
    }
  }
} VELQUOR_CATCH(velquor::fail_with_message())

// The complex-named twins run the real steps; neither ends the process.
VELQUOR_EXPORT void c_cgstep1_(const i32* m, const i32* n, i32* count, double* rho_prev, double* step, double* x,
                               const double* r, const double* z, double* p, const double* eps) try {
  cgstep1_(m, n, count, rho_prev, step, x, r, z, p, eps);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void c_cgstep2_(const i32* m, const i32* n, i32* count, double* rho_prev, double* step, double* x,
                               double* r, const double* ap, double* p, const double* eps) try {
  cgstep2_(m, n, count, rho_prev, step, x, r, ap, p, eps);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void realvelquor_(const double* source, double* target) try {
  *target = *source;
} VELQUOR_CATCH(velquor::fail_with_message())

// CGS step kernels, all with the list (m, n, r~, x, q, p, v, s^, status,
// count, scalar block of seven values per right-hand side).
VELQUOR_EXPORT void cgs_i_(const i32* m, const i32* n, double* rt, double* x, double* q, double* p, double* v,
                           const double* shadow, i32* status, i32* count, double* scal) try {
  velquor::cgs_i(cgs_kernel(m, n, rt, x, q, p, v, shadow, scal), *status, *count);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void cgs_a_(const i32* m, const i32* n, double* rt, double* x, double* q, double* p, double* v,
                           const double* shadow, i32* status, i32* count, double* scal) try {
  velquor::cgs_a(cgs_kernel(m, n, rt, x, q, p, v, shadow, scal), *status, *count);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void cgs_b_(const i32* m, const i32* n, double* rt, double* x, double* q, double* p, double* v,
                           const double* shadow, i32* status, i32* count, double* scal) try {
  velquor::cgs_b(cgs_kernel(m, n, rt, x, q, p, v, shadow, scal), *status, *count);
} VELQUOR_CATCH(velquor::fail_with_message())

// The complex step kernels: the same list with complex vectors and scalars
// ((re, im) pairs; n and m count complex values).
#define VELQUOR_COMPLEX_CGS_STEP(name, step)                                                                     \
  VELQUOR_EXPORT void name(const i32* m, const i32* n, double* rt, double* x, double* q, double* p, double* v,   \
                           const double* shadow, i32* status, i32* count, double* scal) try {                    \
    velquor::CgsKernel k = cgs_kernel(m, n, rt, x, q, p, v, shadow, scal);                                     \
    k.complex_values = true;                                                                                     \
    velquor::step(k, *status, *count);                                                                           \
  } VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_COMPLEX_CGS_STEP(c_cgs_i_, cgs_i)
VELQUOR_COMPLEX_CGS_STEP(c_cgs_a_, cgs_a)
VELQUOR_COMPLEX_CGS_STEP(c_cgs_b_, cgs_b)
#undef VELQUOR_COMPLEX_CGS_STEP

// Trace hook of CG/CGS and of iterative refinement: (format text, number of
// values, values, message level, length of the format text).  It prints
// nothing and changes nothing.
VELQUOR_EXPORT void wr_test_cgs_(const char* /*format*/, const i32* /*count*/, const double* /*values*/,
                                 const i32* /*message_level*/, velquor::fstrlen /*format_len*/) try {} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
