// By-reference skin of the solve driver (26 arguments) and of the
// factor-preconditioned CG/CGS driver: each decodes its list and the control
// words into the typed records and calls the core.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/entry_guard.hpp"
#include "interface/factor_views.hpp"
#include "solve/cgs.hpp"
#include "solve/solve.hpp"

using velquor::i32;
using velquor::i64;

namespace {

// The analysis of a solve list: the control words and the arrays the list
// passes.
velquor::SymbolicFactor solve_symbolic(const velquor::ControlBlock& ctl, const i32* perm, const i32* xsuper,
                                       const i64* xlindx, const i32* lindx, const i64* xlnz, const i64* xunz,
                                       const i32* partial_offset, const i32* sepcnt, const i32* xpart) {
  velquor::SymbolicFactor s = velquor::symbolic_factor(ctl);
  s.perm = perm;
  s.xsuper = xsuper;
  s.xlindx = xlindx;
  s.lindx = lindx;
  s.xlnz = xlnz;
  s.xunz = xunz;
  s.partial_offset = partial_offset;
  s.sepcnt = sepcnt;
  s.tables.xpart = xpart;
  return s;
}

// The factor storage of a solve list (the solves only read it).
velquor::FactorRecord solve_storage(const velquor::ControlBlock& ctl, const double* lnz, const double* unz,
                                    const i32* pivot, const i32* colpivot) {
  return velquor::factor_storage(ctl, const_cast<double*>(lnz), unz, const_cast<i32*>(pivot),
                                 const_cast<i32*>(colpivot));
}

// The kind of a factor made by the exported dispatchers: Cholesky for the
// definite type, otherwise the pivoting the control words ask for.
velquor::PivotKind pivot_kind_of(const velquor::ControlBlock& ctl) {
  if (velquor::decode_matrix_type(velquor::comi(ctl, velquor::ci::matrix_type)).definite) {
    return velquor::PivotKind::cholesky;
  }
  return velquor::comi(ctl, velquor::ci::pivoting) == 0 ? velquor::PivotKind::diagonal
                                                          : velquor::PivotKind::bunch_kaufman;
}

// The work of several right-hand sides: WORK_R0 when the control words say
// it holds a column per right-hand side, otherwise a block of this call's
// own (a caller of the by-reference list need not size WORK_R0 for them).
double* multi_rhs_work(velquor::SolveCall& s, std::vector<double>& own) {
  const velquor::SymbolicFactor& sf = *s.symbolic;
  const i64 L = std::max<i64>({static_cast<i64>(sf.n), static_cast<i64>(sf.longest_column), 1});
  const i64 need = L * std::max(s.nrhs, 1);
  if (s.nrhs > 1 && (s.work == nullptr || s.work_len < need)) {
    own.assign(static_cast<std::size_t>(need), 0.0);
    s.work = own.data();
    s.work_len = need;
  }
  return s.work;
}

}  // namespace

extern "C" {

VELQUOR_EXPORT void solve_velquor_(const i32* nrhs, double* x, double* b, const i32* perm, const i32* /*invp*/, const i32* xsuper,
                    const i64* xlindx, const i32* lindx, const i64* xlnz, const double* lnz, const i64* xunz,
                    const double* unz, const i32* pivot, const i32* colpivot, const i32* partial_offset,
                    const i32* /*spare16*/, const i32* sepcnt, const double* /*comr*/, i32* comi,
                    const void* /*spare20*/, double* temp, const void*, const i32* match_perm, const double* scale,
                    const i32* xpart, const void*) try {
  velquor::ControlBlock& ctl = *reinterpret_cast<velquor::ControlBlock*>(comi);
  const velquor::SymbolicFactor sf =
      solve_symbolic(ctl, perm, xsuper, xlindx, lindx, xlnz, xunz, partial_offset, sepcnt, xpart);
  velquor::SolveCall s = velquor::solve_call(ctl, sf, solve_storage(ctl, lnz, unz, pivot, colpivot),
                                             pivot_kind_of(ctl), *nrhs, x, b, match_perm, scale, temp);
  std::vector<double> own;
  multi_rhs_work(s, own);
  const velquor::Status st = velquor::solve_velquor(s);
  // One right-hand side leaves the step error word alone; several set it.
  if (*nrhs != 1 || st != velquor::Status::ok) {
    velquor::comi(ctl, velquor::ci::step_error) = velquor::step_code_of(st);
  }
} VELQUOR_CATCH(velquor::fail_with_message())

// CG/CGS driver: n, m, a, ia, ja, b, x, the solve arguments 4 to 17, status,
// comi, comr, solve arguments 20 to 22, work, work length, iterations, copy
// flag, solve arguments 23 to 26.  The refactor flag (control word 43) is
// raised on every exit other than convergence; the step error word becomes
// -3 when a preconditioning solve fails and -2 for a wrong work length.
VELQUOR_EXPORT void pre_cgs_velquor_(const i32* n, const i32* m, const double* a, const i32* ia, const i32* ja, double* b,
                      double* x, const i32* perm, const i32* /*invp*/, const i32* xsuper, const i64* xlindx,
                      const i32* lindx, const i64* xlnz, const double* lnz, const i64* xunz, const double* unz,
                      const i32* pivot, const i32* colpivot, const i32* partial_offset, const i32* /*spare16*/,
                      const i32* sepcnt, i32* status, i32* comi, double* /*comr*/, const void* /*spare20*/,
                      double* temp, const void*, double* work, const i32* work_len, i32* iterations,
                      const i32* copy_flag, const i32* match_perm, const double* scale, const i32* xpart,
                      const void*) try {
  namespace ci = velquor::ci;
  velquor::ControlBlock& ctl = *reinterpret_cast<velquor::ControlBlock*>(comi);
  const velquor::SymbolicFactor sf =
      solve_symbolic(ctl, perm, xsuper, xlindx, lindx, xlnz, xunz, partial_offset, sepcnt, xpart);
  velquor::CgsCall c;
  c.n = *n;
  c.m = *m;
  c.a = a;
  c.ia = ia;
  c.ja = ja;
  c.b = b;
  c.x = x;
  c.solve = velquor::solve_call(ctl, sf, solve_storage(ctl, lnz, unz, pivot, colpivot), pivot_kind_of(ctl), *m, x,
                                b, match_perm, scale, temp);
  std::vector<double> own;
  multi_rhs_work(c.solve, own);
  c.work = work;
  c.work_len = *work_len;
  c.copy_flag = *copy_flag;
  c.status = *status;
  c.kind = velquor::decode_matrix_type(velquor::comi(ctl, ci::matrix_type));
  c.transposed = velquor::comi(ctl, ci::transposed);
  c.selector = velquor::comi(ctl, ci::cgs_selector);
  c.threads = std::max(velquor::comi(ctl, ci::threads), 1);
  c.tolerance = velquor::comr(ctl, velquor::cr::cgs_tolerance);
  c.divergence_limit = velquor::comi(ctl, ci::cgs_limit);
  c.budget = velquor::comi(ctl, ci::cgs_budget);
  c.stagnation_start = velquor::comi(ctl, ci::cgs_stagnation_start);
  velquor::pre_cgs_velquor(c);
  velquor::comi(ctl, ci::step_error) = velquor::step_code_of(c.error);
  if (c.refactor) velquor::comi(ctl, ci::refactor_flag) = 1;
  *status = c.status;
  *iterations = c.iterations;
} VELQUOR_CATCH(velquor::fail_with_message())

// The complex CG/CGS driver: the same list with complex a, b, x, factor and
// work ((re, im) pairs); the matrix type in comi selects the arithmetic.
VELQUOR_EXPORT void c_pre_cgs_velquor_(const i32* n, const i32* m, const double* a, const i32* ia, const i32* ja,
                                       double* b, double* x, const i32* perm, const i32* invp, const i32* xsuper,
                                       const i64* xlindx, const i32* lindx, const i64* xlnz, const double* lnz,
                                       const i64* xunz, const double* unz, const i32* pivot, const i32* colpivot,
                                       const i32* partial_offset, const i32* spare16, const i32* sepcnt,
                                       i32* status, i32* comi, double* comr, const void* spare20, double* temp,
                                       const void* spare22, double* work, const i32* work_len, i32* iterations,
                                       const i32* copy_flag, const i32* match_perm, const double* scale,
                                       const i32* xpart, const void* spare) {
  pre_cgs_velquor_(n, m, a, ia, ja, b, x, perm, invp, xsuper, xlindx, lindx, xlnz, lnz, xunz, unz, pivot, colpivot,
                   partial_offset, spare16, sepcnt, status, comi, comr, spare20, temp, spare22, work, work_len,
                   iterations, copy_flag, match_perm, scale, xpart, spare);
}

// The two dispatchers (lists in solve/solve_kernel_exports.cpp): one
// dispatcher call on nrhs columns with temp as the kernels' update block.
// Complex factors (values per entry 2) go through the complex instances:
// x, b, the factor and temp then hold (re, im) pairs.
VELQUOR_EXPORT void sssslv_velquor_(const i32* multi, const i32* nrhs, double* x, double* b, const i32* perm,
                                    const void*, const i32* xsuper, const i64* xlindx, const i32* lindx,
                                    const i64* xlnz, const double* lnz, const i64* xunz, const double* unz,
                                    const i32* pivot, const i32* partial_offset, const void* /*spare16*/,
                                    const i32* sepcnt, const void*, i32* comi, const void* /*spare20*/,
                                    double* temp, const void*, const double* scale, const i32* xpart) try {
  velquor::ControlBlock& ctl = *reinterpret_cast<velquor::ControlBlock*>(comi);
  const velquor::MatrixKind kind = velquor::decode_matrix_type(velquor::comi(ctl, velquor::ci::matrix_type));
  const velquor::SymbolicFactor sf =
      solve_symbolic(ctl, perm, xsuper, xlindx, lindx, xlnz, xunz, partial_offset, sepcnt, xpart);
  velquor::SolveCall s = velquor::solve_call(ctl, sf, solve_storage(ctl, lnz, unz, pivot, nullptr),
                                             pivot_kind_of(ctl), *nrhs, x, b, nullptr, scale, temp);
  s.factor_kind = kind.type == velquor::VELQUOR_REAL_SPD ? velquor::FactorKind::cholesky : velquor::FactorKind::ldlt;
  s.options.transposed = false;
  (void)velquor::solve_dispatch(s, *multi != 0, temp);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void ssnslv_velquor_(const i32* multi, const i32* nrhs, double* x, double* b, const i32* perm,
                                    const void*, const i32* xsuper, const i64* xlindx, const i32* lindx,
                                    const i64* xlnz, const double* lnz, const i64* xunz, const double* unz,
                                    const i32* pivot, const i32* colpivot, const i32* partial_offset,
                                    const void* /*spare16*/, const i32* sepcnt, const void*, i32* comi,
                                    const void* /*spare20*/, double* temp, const void*, const i32* match_perm,
                                    const double* scale, const i32* xpart) try {
  velquor::ControlBlock& ctl = *reinterpret_cast<velquor::ControlBlock*>(comi);
  const velquor::MatrixKind kind = velquor::decode_matrix_type(velquor::comi(ctl, velquor::ci::matrix_type));
  const velquor::SymbolicFactor sf =
      solve_symbolic(ctl, perm, xsuper, xlindx, lindx, xlnz, xunz, partial_offset, sepcnt, xpart);
  velquor::SolveCall s = velquor::solve_call(ctl, sf, solve_storage(ctl, lnz, unz, pivot, colpivot),
                                             pivot_kind_of(ctl), *nrhs, x, b, match_perm, scale, temp);
  s.factor_kind = kind.type == velquor::VELQUOR_REAL_UNSYM ? velquor::FactorKind::lu_complete
                                                           : velquor::FactorKind::lu_partial;
  (void)velquor::solve_dispatch(s, *multi != 0, temp);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
