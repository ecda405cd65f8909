// Helpers shared by the smat source files of the iterative core.
#pragma once

#include <cstdint>

#include "iterative/vant.hpp"

namespace velquor {
class Crew;
}

namespace velquor::vant {

/// smat_matmul and smat_matmul3 whose rows are shared, on a large product,
/// with the threads of `crew` (which may be null: then as without).
smat* smat_matmul(const smat* A, const smat* B, Crew* crew);
smat* smat_matmul3(const smat* A, const smat* B, const smat* C, Crew* crew);

/// The set-up operations of the multilevel methods with their rows shared,
/// on a large matrix, with the threads of `crew` (which may be null: then
/// as without); the same bits as without.  smat_fc_split forms A_ff and
/// A_fc only.
smat* smat_copy_trans(const smat* A, Crew* crew);
smat_col_index* smat_col_index_new(smat* A, Crew* crew);
smat* smat_copy_permute(const smat* A, const perm* p, Crew* crew);
void smat_fc_split(const smat* A, int nf, smat** Aff, smat** Afc, Crew* crew);
void smat_append_col(smat* A11, const smat* A12, Crew* crew);
void smat_append_row(smat* A11, const smat* A21, Crew* crew);

inline constexpr std::int32_t linop_tag = 0x25109500;

/// Points the embedded operator at A (tag, m, n, name "new_mat", the smat
/// product slots).
void init_operator(smat* A);

/// Record with a zeroed ia of m+1 entries, no ja or a, nnz 0.
smat* new_record(std::uint32_t m, std::uint32_t n, int sym, int is_complex);

/// Record with room for nnz entries (one spare index and one spare double,
/// as every creating operation gives), values when asked for.
smat* new_with_capacity(std::uint32_t m, std::uint32_t n, std::uint32_t nnz, int sym, int is_complex,
                        bool with_values);

/// Requires that the last row start lies within the recorded entry count.
void check_nnz(const smat* A);

/// T = A^T for a general A: T has n+1 row starts and room for A's entries
/// (values copied when both have them, complex pairs without conjugation).
void transpose_into(const smat* A, smat* T);

/// Position of the entry (i, j) in row i (scan until a column not below j),
/// or -1.
inline std::int32_t find_entry(const smat* A, std::int32_t i, std::int32_t j) {
  for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
    if (A->ja[k] == j) return k;
    if (A->ja[k] > j) return -1;
  }
  return -1;
}

/// Position of the diagonal entry of row i, searched through the whole row,
/// or -1.
inline std::int32_t find_diagonal(const smat* A, std::int32_t i) {
  for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k)
    if (A->ja[k] == i) return k;
  return -1;
}

/// Inserts an explicit zero diagonal entry into every row i with
/// missing[i] set (count of them), in place; each row keeps its order.
void insert_zero_diagonals(smat* A, const char* missing, std::int64_t count);

/// Shrinks a matrix whose rows are complete to its last row start.
inline void shrink_to_fit(smat* A) { vant::smat_realloc(A, static_cast<std::uint32_t>(A->ia[A->m])); }

/// The elapsed seconds since a start mark, for the timing messages.
double seconds_since(const struct timeval& start);

}  // namespace velquor::vant
