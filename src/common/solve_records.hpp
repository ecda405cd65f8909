// The record the supernodal solve kernels take: the factor's arrays, the
// right-hand sides and the options of one call.  Kept below the solve so
// that the factorizations that run solves of their own (the partitioned
// LDL^T) build it without depending on the solve layer.
#pragma once

#include "common/factor_records.hpp"
#include "common/index_types.hpp"
#include "common/matrix_kind.hpp"

namespace velquor {

class Crew;

/// The kind of substitution the supernodal kernels run: that of the
/// factorization.
using SolveKind = FactorKind;

/// Arguments of one supernodal solve kernel (several right-hand sides).
template <class T>
struct SolveKernelArgs {
  i32 n = 0;
  i32 nrhs = 0;
  i32 ldtemp = 0;
  i32 nsuper = 0;
  const i32* xsuper = nullptr;
  const i64* xlindx = nullptr;
  const i32* lindx = nullptr;
  const i64* xlnz = nullptr;
  const T* lnz = nullptr;
  const i64* xunz = nullptr;
  const T* unz = nullptr;
  const i32* pivot = nullptr;
  const i32* colpivot = nullptr;
  T* x = nullptr;
  T* temp = nullptr;
  bool diagonal_pivoting = false;  // LDL^T: diagonal 1x1 pivots instead of Bunch-Kaufman
  bool transposed = false;         // LU: solve with A^T
  i32 solve_parts = 0;             // iparam(26): 0 all, 1 forward only, 2 backward only
  i32 fw_tail = 0;                 // partial solve: marked unknowns (0: none)
  i32 bw_tail = 0;
  i32 partial = 0;                 // iparam(31)
  i32 nschur = 0;
  // One right-hand side (solve_one.hpp):
  bool subtree = false;            // iparam(25): the parts of the analysis may be solved in parallel
  i32 nparts = 1;                  // P, control word 60
  const i32* xpart = nullptr;      // part ranges in supernodes, then the separator range
  i32 threads = 1;                 // team size of the sweeps
  i64 temp_len = 0;                // values of temp: the part buffers need P n
  Crew* crew = nullptr;            // the handle's helper threads (null: OpenMP regions)
};

}  // namespace velquor
