// Solve driver and dispatchers: one right-hand side goes straight to the
// dispatcher of its storage kind, several are cut into one block of columns
// per thread and the blocks are solved concurrently.  A dispatcher gathers
// into factor order, runs the substitutions of its matrix type and scatters
// the solution back.
#include <omp.h>

#include <algorithm>
#include <new>
#include <vector>

#include "analysis/analysis_layout.hpp"
#include "common/threads.hpp"
#include "factor_real/dispatch.hpp"
#include "factor_real/partitioned_dispatch.hpp"
#include "solve/solve.hpp"

namespace velquor {

namespace {

constexpr i32 solve_alloc_failed = 5014;

// The pivot kind the factor was made with; the current iparam(21) only
// stands in for a factor that carries no record.
bool diagonal_pivoting_of(const SolveCall& call) {
  PivotKind kind;
  if (recorded_pivot_kind(call.unz, kind) && kind != PivotKind::cholesky) return kind == PivotKind::diagonal;
  return comi(*call.ctl, ci::pivoting) == 0;
}

SolveStorage storage_of(const ControlBlock& ctl) {
  return comi(ctl, ci::symmetric_storage) == 1 ? SolveStorage::symmetric : SolveStorage::general;
}

}  // namespace

void solve_dispatch(const SolveCall& call, SolveStorage storage, bool multi, i32 nrhs, double* x, double* b,
                    double* temp) {
  const ControlBlock& ctl = *call.ctl;
  const i32 n = comi(ctl, ci::n);
  const i32 type = comi(ctl, ci::matrix_type);
  const bool symmetric = storage == SolveStorage::symmetric;
  const i32 partial = comi(ctl, ci::partial_solve);
  const i32 fw_tail = partial != 0 ? comi(ctl, ci::partial_count) : 0;
  const i32 bw_tail = partial != 0 ? comi(ctl, ci_ext::partial_count_copy) : 0;
  const bool transposed = !symmetric && comi(ctl, ci::transposed) != 0;

  PermuteArgs<double> p;
  p.transposed = transposed;
  p.n = n;
  p.matrix_type = type;
  p.nrhs = nrhs;
  p.perm = call.perm;
  p.match_perm = symmetric ? nullptr : call.match_perm;
  p.scale = call.scale_factors;
  p.matched = comi(ctl, ci::matching_kind) >= 1;
  p.scaled = p.matched || comi(ctl, ci::scaling) > 0;
  p.solve_parts = comi(ctl, ci::solve_parts);
  p.k = fw_tail;
  p.partial_offset = call.partial_offset;
  p.partial = partial;
  psol_fwgath_velquor<double>(p, x, b);

  SolveKernelArgs<double> k;
  k.n = n;
  k.nrhs = nrhs;
  k.ldtemp = std::max(comi(ctl, ci::longest_column), 1);
  k.nsuper = comi(ctl, ci::nsuper);
  k.xsuper = call.xsuper;
  k.xlindx = call.xlindx;
  k.lindx = call.lindx;
  k.xlnz = call.xlnz;
  k.lnz = call.lnz;
  k.xunz = call.xunz;
  k.unz = call.unz;
  k.pivot = call.pivot;
  k.colpivot = call.colpivot;
  k.x = x;
  k.temp = temp;
  k.transposed = transposed;
  k.solve_parts = p.solve_parts;
  k.fw_tail = fw_tail;
  k.bw_tail = bw_tail;
  k.partial = partial;
  k.nschur = comi(ctl, ci::schur_size);
  SolveKind kind;
  if (symmetric) {
    // The kind of the factor, not of this call's type (2 and -2 may follow
    // each other on one analysis).
    PivotKind made;
    const bool tagged = recorded_pivot_kind(call.unz, made);
    const bool cholesky = tagged ? made == PivotKind::cholesky : type == 2;
    kind = cholesky ? SolveKind::cholesky : SolveKind::ldlt;
    if (kind == SolveKind::ldlt) k.diagonal_pivoting = diagonal_pivoting_of(call);
  } else {
    kind = type == 11 ? SolveKind::lu_complete : SolveKind::lu_partial;
  }
  if (!multi && nrhs == 1) {
    k.subtree = comi(ctl, ci::subtree_solve) != 0;
    k.nparts = std::max(comi(ctl, ci::parts), 1);
    k.xpart = call.xpart;
    k.threads = std::max(comi(ctl, ci::threads), 1);
    k.temp_len = comi(ctl, ci_ext::real_work_length);
    if (kind != SolveKind::ldlt || !sssslv_partitioned(call, k)) supernodal_solve_one<double>(kind, k);
  } else {
    supernodal_solve<double>(kind, k);
  }
  psol_bwscat_velquor<double>(p, comi(ctl, ci::solution_in_b), x, b, temp);
}

void solve_velquor(SolveCall& call) {
  ControlBlock& ctl = *call.ctl;
  const i32 n = comi(ctl, ci::n);
  const bool compact = comi(ctl, ci::partial_solve) >= 2;
  // The compact layout addresses x from row n - k + 1 on, which the
  // analysis makes a supernode boundary only when no Schur block is asked
  // for: the combination cannot be solved.
  if (compact && comi(ctl, ci::schur_size) > 0) {
    comi(ctl, ci::step_error) = -1;
    return;
  }
  // A compact partial solve with no marked unknown holds no value of b or
  // x: there is nothing to solve (the kernels would take a zero count as
  // "no partial solve" and address rows the compact layout does not have).
  if (compact && comi(ctl, ci::partial_count) <= 0) {
    comi(ctl, ci::step_error) = 0;
    return;
  }
  const i32 nrhs = call.nrhs;
  if (nrhs == 1) {
    solve_dispatch(call, storage_of(ctl), false, 1, call.x, call.b, call.temp);
    return;
  }
  const i32 T = std::max(comi(ctl, ci::threads), 1);
  const i64 k = compact ? std::clamp(comi(ctl, ci::partial_count), 0, n) : n;
  const i64 L = compact ? std::max<i64>(comi(ctl, ci::longest_column), k) : n;
  const i64 ld = compact ? k : n;  // stride of the columns of x and b
  std::vector<i32> block;
  std::vector<double> temp;
  try {
    block.assign(static_cast<std::size_t>(T) + 1, 0);
    if (nrhs > 0 && L > 0) temp.assign(static_cast<std::size_t>(L) * static_cast<std::size_t>(nrhs), 0.0);
  } catch (const std::bad_alloc&) {
    comi(ctl, ci::step_error) = solve_alloc_failed;
    return;
  }
  if (nrhs > 0) {
    // Block t holds columns block[t] .. block[t+1]-1 (1-based); the first
    // nrhs mod T blocks are one column longer.
    const i32 q = nrhs / T;
    const i32 r = nrhs % T;
    block[0] = 1;
    for (i32 t = 0; t < T; ++t) block[t + 1] = block[t] + q + (t < r ? 1 : 0);
#pragma omp parallel for schedule(dynamic, 1) num_threads(T) if (T > 1)
    for (i32 t = 0; t < T; ++t) {
      const i32 c = block[t + 1] - block[t];
      if (c <= 0) continue;
      const i64 s = block[t] - 1;
      solve_dispatch(call, storage_of(ctl), true, c, call.x + s * ld, call.b + s * ld, temp.data() + s * L);
    }
  }
  comi(ctl, ci::step_error) = 0;
}

}  // namespace velquor
