// The Schur-complement entries' bodies (schur_entries.cpp).
#pragma once

#include <cstdint>

namespace velquor {

/// velquor_get_schur: the Schur block of matrix_number as 1-based rows in
/// local numbering into iS (S+1), jS and values (iparam(39) entries each):
/// the full stored pattern for the LU types, the upper triangle for the
/// symmetric ones (conjugated for the Hermitian types); doubles, complex
/// pairs, or floats after a mixed-precision factorization.  A refused call
/// (no analysis or factorization, matrix_number outside 1..max_fac_store,
/// another matrix_type than the factorization's, complex single precision,
/// a stored block that disagrees with its entry count) writes a line to
/// standard error and nothing else.
void get_schur(void* handle, std::int32_t max_fac_store, std::int32_t matrix_number, std::int32_t matrix_type,
               void* values, std::int32_t* iS, std::int32_t* jS);

/// velquor_add_schur: C := alpha C + beta SC over local rows i1..i2 and
/// columns j1..j2 of a Schur block stored dense.  Returns 0; 1 (with the
/// two message lines) when the block is not dense; -1 for a refused call
/// or a range outside 1..S (or ldc < i2 - i1 + 1).  C is untouched unless
/// 0 is returned.
std::int32_t add_schur(std::int32_t i1, std::int32_t j1, std::int32_t i2, std::int32_t j2, const void* alpha,
                       const void* beta, void* C, std::int32_t ldc, void* handle, std::int32_t max_fac_store,
                       std::int32_t matrix_number, std::int32_t matrix_type);

}  // namespace velquor
