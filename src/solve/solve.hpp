// Solves with a stored supernodal factor: the solve driver, the gather of the
// right-hand sides into factor order and the scatter of the solutions back,
// and the supernodal forward, diagonal and backward substitutions for
// several right-hand sides at once.  The kernels are one template family
// over (scalar, symmetry); their bodies live in solve_sweeps.hpp,
// solve_one.hpp and gather_scatter.hpp, instantiated once per arithmetic
// (solve_real.cpp, solve_complex.cpp, solve_single.cpp).
//
// Layout of the right-hand sides: n values per column, column after column;
// in the compact layout of a partial solve (iparam(31) >= 2) only the k
// marked unknowns, which the analysis ordered last, with leading dimension k.
// In factor order row r of a compact column is stored at r - (n - k).
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/index_types.hpp"
#include "common/factor_records.hpp"
#include "common/matrix_kind.hpp"
#include "common/scalar_traits.hpp"
#include "common/solve_records.hpp"
#include "common/status.hpp"

namespace velquor {

/// What the caller asked of one solve.
struct SolveOptions {
  bool transposed = false;  ///< LU kinds: solve with A^T (any nonzero iparam(12), also complex)
  i32 solve_parts = 0;      ///< iparam(26): 0 all, 1 forward only, 2 backward only
  i32 solution_in_b = 0;    ///< iparam(6): 1 puts the solution into b
  bool matched = false;     ///< the rows of the LU types went through the matching
  bool scaled = false;      ///< apply the scale factors (matching, or scaling alone)
  bool subtree = false;     ///< iparam(25): the parts of the analysis may be solved in parallel
  i32 threads = 1;          ///< the caller's thread count
};

/// One solve: the analysis, the factor, the options, the caller's vectors
/// and the work area sized at analysis (WORK_R0).  Nothing is allocated.
struct SolveCall {
  MatrixKind kind;
  FactorKind factor_kind = FactorKind::cholesky;  ///< the substitutions: that of kind, unless a dispatcher chose
  Precision precision = Precision::double_precision;
  const SymbolicFactor* symbolic = nullptr;
  FactorRecord factor;
  SolveOptions options;
  const i32* match_perm = nullptr;
  const double* scale_factors = nullptr;
  double* work = nullptr;  ///< WORK_R0
  i64 work_len = 0;        ///< its doubles
  i32 nrhs = 1;
  double* x = nullptr;     ///< work vector; the solution when iparam(6) = 0
  double* b = nullptr;     ///< right-hand sides; the solution when iparam(6) = 1
  Crew* crew = nullptr;    ///< the handle's helper threads for the one-right-hand-side sweeps
};

/// Solves A X = B (or A^T X = B for an LU type solved transposed) for
/// call.nrhs right-hand sides with the instance of (kind, precision).  A
/// compact partial solve together with a Schur block is refused before
/// anything is written; a work area that cannot hold one column per thread
/// gives Status::solve_memory.
Status solve_velquor(const SolveCall& call);

/// The solve of the instance (T, S); the caller's vectors hold T values.
template <class T, Sym S>
Status solve_typed(const SolveCall& call);

/// The two dispatchers of the by-reference skin: symmetric storage (LL^T
/// for type 2, LDL^T for every other type) and general storage (LU with
/// complete pivoting for type 11, with row interchanges for every other
/// type).  The symmetric dispatcher never solves transposed and never reads
/// the matching permutation.
enum class SolveStorage { symmetric, general };

/// One dispatcher call on call.nrhs columns of call.x and call.b with
/// `temp` as the kernels' update block and the scatter's buffer: gather
/// into factor order, substitutions, scatter.  A single right-hand side
/// with multi false takes the one-right-hand-side kernels, every other call
/// the several-right-hand-side kernels.
Status solve_dispatch(const SolveCall& call, bool multi, double* temp);

/// Several right-hand sides: forward, diagonal and backward sweeps with one
/// level-3 call per supernode and step, on the calling thread.
template <class T, Sym S = Sym::symmetric>
void supernodal_solve(SolveKind kind, SolveKernelArgs<T>& args);

/// One right-hand side (args.nrhs is not read): the single-thread scheme,
/// or, with P > 1 parts and args.subtree, the subtree scheme: the parts'
/// forward and backward sweeps on the tree engine's team (one part per
/// thread at a time, separator rows collected in per-part buffers in
/// temp), the separator sweeps in between with the rows of large separator
/// supernodes cut into fixed blocks that the team shares.  The block cuts
/// do not depend on the thread count, so the result does not either.
template <class T, Sym S = Sym::symmetric>
void supernodal_solve_one(SolveKind kind, SolveKernelArgs<T>& args);

template <class T>
inline void blkldlslvs1_velquor(SolveKernelArgs<T>& a) {
  supernodal_solve_one<T>(SolveKind::ldlt, a);
}
template <class T>
inline void blkslvs1_velquor(SolveKernelArgs<T>& a) {
  supernodal_solve_one<T>(SolveKind::cholesky, a);
}
template <class T>
inline void blkslv1_velquor(SolveKernelArgs<T>& a) {
  supernodal_solve_one<T>(SolveKind::lu_partial, a);
}
template <class T>
inline void blkslv1_unsym_velquor(SolveKernelArgs<T>& a) {
  supernodal_solve_one<T>(SolveKind::lu_complete, a);
}

/// What the gather and the scatter need besides the vectors.
template <class T>
struct PermuteArgs {
  bool transposed = false;
  i32 n = 0;
  MatrixKind kind;
  i32 nrhs = 0;
  const i32* perm = nullptr;
  const i32* match_perm = nullptr;
  const double* scale = nullptr;
  bool matched = false;         // control word 67 >= 1: rows of the LU types through match_perm
  bool scaled = false;          // apply the scale factors (matching, or scaling alone)
  i32 solve_parts = 0;          // iparam(26)
  i32 k = 0;                    // marked unknowns (0 without a partial solve)
  const i32* partial_offset = nullptr;
  i32 partial = 0;              // iparam(31)
  i32 threads = 1;              // team size of the copy loops
};

/// x (factor order) := the right-hand sides of b, permuted and scaled.
template <class T, Sym S = Sym::symmetric>
void psol_fwgath_velquor(const PermuteArgs<T>& p, T* x, const T* b);

/// Moves the solution from x (factor order) into x (solution_in_b = 0,
/// through `temp`, which holds at least one column) or into b (= 1).
template <class T, Sym S = Sym::symmetric>
void psol_bwscat_velquor(const PermuteArgs<T>& p, i32 solution_in_b, T* x, T* b, T* temp);

// The kernels' arguments that come from the factor and the call: its
// arrays, the right-hand sides x (nrhs columns) and the update block temp,
// the direction and the parts of the solve.  Each path sets the rest.
template <class T>
SolveKernelArgs<T> factor_kernel_args(const SymbolicFactor& sf, const NumericFactor<T>& f, const SolveOptions& o,
                                      i32 nrhs, T* x, T* temp) {
  SolveKernelArgs<T> a;
  a.n = sf.n;
  a.nrhs = nrhs;
  a.ldtemp = std::max(sf.longest_column, 1);
  a.nsuper = sf.nsuper;
  a.xsuper = sf.xsuper;
  a.xlindx = sf.xlindx;
  a.lindx = sf.lindx;
  a.xlnz = sf.xlnz;
  a.lnz = f.lnz;
  a.xunz = sf.xunz;
  a.unz = f.unz;
  a.pivot = f.pivot;
  a.colpivot = f.pivot_col;
  a.x = x;
  a.temp = temp;
  a.transposed = o.transposed;
  a.solve_parts = o.solve_parts;
  a.nschur = sf.schur;
  return a;
}

}  // namespace velquor
