// Adjacency graphs: the pattern of A + A^T without self-loops, as 1-based
// compressed rows xadj/adjncy, built from the caller's matrix for the
// orderings, the elimination tree and the symbolic factorization.
#pragma once

#include "analysis/analysis_types.hpp"

namespace velquor {

/// Graph of the caller's pattern.  Symmetric storage (`symmetric_storage`
/// = 1, every row starting with its diagonal): the graph of A + A^T from the
/// upper triangle, by one thread or by up to `threads` tasks, one count row
/// of n+1 entries of `work` each (same result; `work_len` < 0 means the
/// 2(n+1) entries of two tasks).  Otherwise the full pattern (exactly one
/// diagonal entry per row) is copied without its diagonal.
void ladj_mod(i32 n, i32 threads, const i32* ia, const i32* ja, i32* xadj, i32* adjncy,
              i32* work, i32 symmetric_storage, i64 work_len = -1);

/// Row-permuted pattern: new row i is row rowperm(i) of the input.  Any
/// flag other than 1 leaves the outputs untouched.
void perm_str(i32 n, const i32* ia, const i32* ja, i32* new_ia, i32* new_ja, i32 flag,
              const i32* rowperm);

/// Graph of B + B^T without self-loops for an arbitrary pattern B (missing
/// diagonals allowed); adjncy needs room for 2 nnz(B).  Returns the length.
i64 kg_diafree_adjnodia(i32 n, const i32* ia, const i32* ja, i32* xadj, i32* adjncy);

/// Unsymmetric construction: rows permuted by match_perm (identity when
/// null) into pia (n+1) / pja (nnz), then the merged graph.  Returns its length.
i64 ladjun(i32 n, const i32* ia, const i32* ja, const i32* match_perm, i32* xadj, i32* adjncy,
           i32* pia, i32* pja);

/// Result of the structural check of the caller's pattern.
enum class PatternCheck { ok, ok_completed, bad };

/// Checks what the graph constructions and the entry map rely on: row
/// starts from 1 and nondecreasing, column indices in 1..n and strictly
/// increasing in each row; for symmetric storage every row starting with its
/// diagonal; for the structurally symmetric types (1, 3) `ok_completed` when
/// the pattern is not symmetric with a full diagonal (the analysis then works
/// on the completed pattern).  `scratch` holds 2(n+1) + nnz entries.
/// `structure_checked`: the input check of this call has already accepted
/// ia/ja by the same rules, and only the symmetry test is left to do.
PatternCheck check_pattern(i32 n, const i32* ia, const i32* ja, i32 matrix_type,
                           bool symmetric_storage, i32* scratch, bool structure_checked = false);

}  // namespace velquor
