// The typed records of the by-reference solve lists: every exported solve
// kernel (real, complex and single precision, and the partitioned one) and
// the gather and scatter fill SolveKernelArgs and PermuteArgs with these
// builders, so that where a list's arrays land is written once.  Values
// arrive as the list's own type V (double, or float for the
// single-precision kernels); complex values as (re, im) pairs of doubles.
#pragma once

#include <cstdint>

#include "common/matrix_kind.hpp"
#include "solve/solve.hpp"

namespace velquor::solve_abi {

/// The analysis and factor values every solve kernel reads.
template <class T, class V>
SolveKernelArgs<T> kernel_args(i32 n, i32 nrhs, i32 ldtemp, i32 nsuper, const i32* xsuper, const i64* xlindx,
                               const i32* lindx, const i64* xlnz, const V* lnz, const i32* pivot, V* x, V* temp) {
  SolveKernelArgs<T> a;
  a.n = n;
  a.nrhs = nrhs;
  a.ldtemp = ldtemp;
  a.nsuper = nsuper;
  a.xsuper = xsuper;
  a.xlindx = xlindx;
  a.lindx = lindx;
  a.xlnz = xlnz;
  a.lnz = reinterpret_cast<const T*>(lnz);
  a.pivot = pivot;
  a.x = reinterpret_cast<T*>(x);
  a.temp = reinterpret_cast<T*>(temp);
  return a;
}

/// The bounds at the end of every list; a kernel sets info to 0 and
/// nothing else.
template <class T>
void bounds(SolveKernelArgs<T>& a, const i32* solve_parts, i32* info, const i32* fw_tail, const i32* bw_tail,
            const i32* partial, const i32* nschur) {
  *info = 0;
  a.solve_parts = *solve_parts;
  a.fw_tail = *fw_tail;
  a.bw_tail = *bw_tail;
  a.partial = *partial;
  a.nschur = *nschur;
}

/// The subtree partition of the one-right-hand-side kernels: temp holds the
/// part buffers, nparts x n values.
template <class T>
void one_rhs(SolveKernelArgs<T>& a, const i32* nthreads, const i32* nparts, const i32* xpart, const i32* subtree) {
  a.threads = *nthreads > 0 ? *nthreads : 1;
  a.nparts = *nparts > 0 ? *nparts : 1;
  a.xpart = xpart;
  a.subtree = *subtree != 0;
  a.temp_len = static_cast<i64>(a.nparts) * a.n;
}

/// The U factor and the column pivots of the LU lists, and the transposed
/// solve.
template <class T, class V>
void lu_factor(SolveKernelArgs<T>& a, const i64* xunz, const V* unz, const i32* colpivot, const i32* trans) {
  a.xunz = xunz;
  a.unz = reinterpret_cast<const T*>(unz);
  a.colpivot = colpivot;
  a.transposed = *trans != 0;
}

/// The permutation and scaling of the gather and scatter lists.
template <class T>
PermuteArgs<T> permute_args(const i32* trans, const i32* n, const i32* matrix_type, const i32* nrhs, const i32* perm,
                            const i32* match_perm, const double* scale, const i32* matching, const i32* solve_parts,
                            const i32* k, const i32* partial_offset, const i32* partial) {
  PermuteArgs<T> p;
  p.transposed = *trans != 0;
  p.n = *n;
  p.kind = decode_matrix_type(*matrix_type);
  p.nrhs = *nrhs;
  p.perm = perm;
  p.match_perm = match_perm;
  p.scale = scale;
  p.matched = *matching >= 1;
  p.scaled = p.matched;
  p.solve_parts = *solve_parts;
  p.k = *k;
  p.partial_offset = partial_offset;
  p.partial = *partial;
  return p;
}

}  // namespace velquor::solve_abi
