// The pattern of the stored analysis, kept as a fingerprint: the numerical
// phases read the caller's values through the entry map of the analysis and
// its ia/ja in the products of refinement and CG/CGS, so they make sure in
// one pass over ia/ja that these are still the analysed pattern.
#pragma once

#include <cstdint>

#include "common/control_words.hpp"

namespace velquor {

/// 64-bit fingerprint of the 1-based pattern (ia(1..n+1), ja(1..nnz)).  Any
/// single changed entry changes it.
std::uint64_t pattern_fingerprint(std::int32_t n, std::int64_t nnz, const std::int32_t* ia,
                                  const std::int32_t* ja);

/// 64-bit fingerprint of `count` doubles (the values of a matrix): any
/// single changed value changes it.
std::uint64_t values_fingerprint(std::int64_t count, const double* values);

/// Stores the fingerprint of a pattern that passed the structural check.
void remember_pattern(ControlBlock& c, std::int32_t n, const std::int32_t* ia, const std::int32_t* ja);

/// True when ia/ja (n rows, entry count ia(n+1) - 1) are the pattern of the
/// stored analysis: the entry count is the analysed one, the row starts
/// run from 1 to nnz + 1 without decreasing, every column index lies in
/// 1..n, and the fingerprint matches.  ja is read only when the entry
/// count agrees.
bool pattern_is_analysed(const ControlBlock& c, std::int32_t n, const std::int32_t* ia,
                         const std::int32_t* ja);

}  // namespace velquor
