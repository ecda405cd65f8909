// Small shared vocabulary of the analysis: 1-based array views, the step
// error codes of the analysis steps, and the nested-dissection hook type.
#pragma once

#include <cstdint>
#include <limits>

namespace velquor {

using i32 = std::int32_t;
using i64 = std::int64_t;

/// A 1-based view of an array: `v(1)` is the first element.  The analysis
/// algorithms are written in the 1-based numbering of the caller's arrays,
/// and this keeps their index arithmetic readable without shifting.
template <class T>
struct One {
  T* p = nullptr;
  T& operator()(i64 i) const { return p[i - 1]; }
  T* at(i64 i) const { return p + (i - 1); }
};
template <class T>
inline One<T> one(T* p) {
  return One<T>{p};
}

/// Step error codes the analysis steps leave in control word 50.
namespace step_code {
inline constexpr i32 symbolic_failed = -180;       // row structure disagrees with counts
inline constexpr i32 numeric_unavailable = -181;   // factorization kernels not linked in
inline constexpr i32 count_overflow = -182;        // an integer count beyond its width
inline constexpr i32 bad_caller_perm = -190;       // iparam(5) >= 1, perm not a permutation
inline constexpr i32 perm_with_partial = -191;     // iparam(5) >= 1 together with iparam(31) > 0
inline constexpr i32 ordering_failed = -192;       // the ordering library reported a failure
inline constexpr i32 bad_structure = -193;         // ia/ja unusable for the matrix type
inline constexpr i32 schur_with_partial = -194;    // iparam(38) >= 1 together with iparam(31) > 0
}  // namespace step_code

inline constexpr i64 int32_limit = std::numeric_limits<i32>::max();

/// The nested-dissection entry used by the ordering step.  Arguments as the
/// by-reference entries of the ordering subsystem: numbering 1, options (8),
/// perm (vertex at position), iperm, domains requested (in/out), ddist,
/// domain count (out), node-count flag (in/out).  Returns the error word.
using NestedDissectionFn = i32 (*)(i32 variant, i32 n, i32* xadj, i32* adjncy, i32* options,
                                   i32* perm, i32* iperm, i32* domains, i32* ddist,
                                   i32* count, i32* node_flag);

}  // namespace velquor
