// Permutation record of the direct solver.  Whether an entry maps old to new
// or new to old is up to each user; VANTVELQ_perm_invert switches between
// the two.
#pragma once

#include <cstdint>

extern "C" {

struct VANTVELQ_perm {
  std::uint32_t n;
  std::int32_t* p;
};

/// Record with room for n entries, not initialised; null on allocation failure.
VANTVELQ_perm* VANTVELQ_perm_new(unsigned n);
/// Record wrapping a caller's array: release it by freeing the record
/// alone, since VANTVELQ_perm_free also frees the entries.
VANTVELQ_perm* VANTVELQ_perm_new_from(unsigned n, std::int32_t* array);
VANTVELQ_perm* VANTVELQ_perm_new_copy_from(unsigned n, const std::int32_t* array);
void VANTVELQ_perm_free(VANTVELQ_perm* perm);
void VANTVELQ_perm_set(VANTVELQ_perm* perm, std::int32_t value);
void VANTVELQ_perm_clear(VANTVELQ_perm* perm);
/// Copies src into dst (allocated when null); returns dst, null when the
/// allocation fails.
VANTVELQ_perm* VANTVELQ_perm_copy(VANTVELQ_perm* dst, const VANTVELQ_perm* src);
/// dst.p[src.p[i]] = i (dst allocated when null).
VANTVELQ_perm* VANTVELQ_perm_copy_invert(VANTVELQ_perm* dst, const VANTVELQ_perm* src);
/// p := inverse of p; returns 0 (unchanged) when the copy cannot be made.
int VANTVELQ_perm_invert(VANTVELQ_perm* perm);
void VANTVELQ_perm_mirror(VANTVELQ_perm* perm);
void VANTVELQ_perm_print(const VANTVELQ_perm* perm);
int VANTVELQ_perm_equal(const VANTVELQ_perm* perm1, const VANTVELQ_perm* perm2);
void VANTVELQ_perm_ident(VANTVELQ_perm* perm);
/// p1.p[i] := p2.p[p1.p[i]].
void VANTVELQ_perm_permute(VANTVELQ_perm* p1, const VANTVELQ_perm* p2);
int VANTVELQ_perm_is_consistent(const VANTVELQ_perm* perm);
/// dst[perm.p[i]] = src[i] for the n entries of perm.
void VANTVELQ_vec_copy_permute_dstsrc(double* dst, const double* src, const VANTVELQ_perm* perm);

}  // extern "C"
