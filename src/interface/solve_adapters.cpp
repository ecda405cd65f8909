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

// The analysis arrays of a solve list.
velquor::FactorizationCall solve_arrays(const i32* perm, const i32* xsuper, const i64* xlindx, const i32* lindx,
                                        const i64* xlnz, const double* lnz, const i64* xunz, const double* unz,
                                        const i32* pivot, const i32* colpivot, const i32* partial_offset,
                                        const i32* sepcnt, i32* comi, double* temp, const double* scale,
                                        const i32* xpart) {
  velquor::FactorizationCall c;
  c.ctl = reinterpret_cast<velquor::ControlBlock*>(comi);
  c.perm = const_cast<i32*>(perm);
  c.xsuper = const_cast<i32*>(xsuper);
  c.xlindx = const_cast<i64*>(xlindx);
  c.lindx = const_cast<i32*>(lindx);
  c.xlnz = const_cast<i64*>(xlnz);
  c.lnz = const_cast<double*>(lnz);
  c.xunz = const_cast<i64*>(xunz);
  c.unz = const_cast<double*>(unz);
  c.pivot = const_cast<i32*>(pivot);
  c.column_pivots = const_cast<i32*>(colpivot);
  c.sepsplit_node = const_cast<i32*>(partial_offset);
  c.sepsplit = const_cast<i32*>(sepcnt);
  c.temp = temp;
  c.scale_factors = const_cast<double*>(scale);
  c.xpart = const_cast<i32*>(xpart);
  return c;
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
  const velquor::FactorizationCall c = solve_arrays(perm, xsuper, xlindx, lindx, xlnz, lnz, xunz, unz, pivot,
                                                    colpivot, partial_offset, sepcnt, comi, temp, scale, xpart);
  const velquor::SymbolicFactor sf = velquor::symbolic_factor(c);
  velquor::SolveCall s = velquor::solve_call(c, sf, pivot_kind_of(*c.ctl), *nrhs, x, b, match_perm);
  std::vector<double> own;
  multi_rhs_work(s, own);
  const velquor::Status st = velquor::solve_velquor(s);
  // One right-hand side leaves the step error word alone; several set it.
  if (*nrhs != 1 || st != velquor::Status::ok) {
    velquor::comi(*c.ctl, velquor::ci::step_error) = velquor::step_code_of(st);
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
  const velquor::FactorizationCall f = solve_arrays(perm, xsuper, xlindx, lindx, xlnz, lnz, xunz, unz, pivot,
                                                    colpivot, partial_offset, sepcnt, comi, temp, scale, xpart);
  velquor::ControlBlock& ctl = *f.ctl;
  const velquor::SymbolicFactor sf = velquor::symbolic_factor(f);
  velquor::CgsCall c;
  c.n = *n;
  c.m = *m;
  c.a = a;
  c.ia = ia;
  c.ja = ja;
  c.b = b;
  c.x = x;
  c.solve = velquor::solve_call(f, sf, pivot_kind_of(ctl), *m, x, b, match_perm);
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
  const velquor::FactorizationCall c = solve_arrays(perm, xsuper, xlindx, lindx, xlnz, lnz, xunz, unz, pivot,
                                                    nullptr, partial_offset, sepcnt, comi, temp, scale, xpart);
  velquor::ControlBlock& ctl = *c.ctl;
  const velquor::MatrixKind kind = velquor::decode_matrix_type(velquor::comi(ctl, velquor::ci::matrix_type));
  const velquor::SymbolicFactor sf = velquor::symbolic_factor(c);
  velquor::SolveCall s = velquor::solve_call(c, sf, pivot_kind_of(ctl), *nrhs, x, b, nullptr);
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
  const velquor::FactorizationCall c = solve_arrays(perm, xsuper, xlindx, lindx, xlnz, lnz, xunz, unz, pivot,
                                                    colpivot, partial_offset, sepcnt, comi, temp, scale, xpart);
  velquor::ControlBlock& ctl = *c.ctl;
  const velquor::MatrixKind kind = velquor::decode_matrix_type(velquor::comi(ctl, velquor::ci::matrix_type));
  const velquor::SymbolicFactor sf = velquor::symbolic_factor(c);
  velquor::SolveCall s = velquor::solve_call(c, sf, pivot_kind_of(ctl), *nrhs, x, b, match_perm);
  s.factor_kind = kind.type == velquor::VELQUOR_REAL_UNSYM ? velquor::FactorKind::lu_complete
                                                           : velquor::FactorKind::lu_partial;
  (void)velquor::solve_dispatch(s, *multi != 0, temp);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
