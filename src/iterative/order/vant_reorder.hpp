// Internal declarations of the matrix utilities around the factorizations:
// sparsification, filtering, scalings and block diagonals; the orderings;
// the unsymmetric and symmetric matchings and the 2x2 matching orderings
// (see velquor_vant.h for their contracts).  These throw on failure;
// exports_reorder.cpp holds the exported adapters.
#pragma once

#include "iterative/vant.hpp"

namespace velquor::vant {

// sparsification, filtering, scalings, block diagonals
void smat_sparsify_thresh_diag(smat* A, int compensate, double thresh);
void smat_sparsify_compens_sym(smat* A, const vec* compens_target, double thresh);
void smat_filter(smat* A, double tol);
void smat_simplify(smat* A);
void smat_simplify_ident(smat* A, int rows, double value);
vec* smat_get_inf_norm_scaling(const smat* A);
vec* smat_get_diag_scaling(const smat* A);
smat* smat_block_condense_max(const smat* A, unsigned block_size);
double smat_maxval(const smat* A);
int smat_guess_constraint_size(const smat* A);
smat* smat_diagonalize_11(const smat* A, unsigned size);
void smat_profile_matrix(const smat* A);
bitvec* smat_get_precious_rows(const smat* A, int max_lower, double tol);
smat* smat_get_sym_block_diag(const smat* A);
smat* smat_inv_sym_block_diag(const smat* BD);
smat* smat_invroot_sym_block_diag(const smat* BD);

// orderings
int smat_build_adjacency(const smat* A, std::int32_t** xadj, std::int32_t** adjncy);
int smat_reordering_metis(const smat* A, perm* p);
int smat_reordering_metis_ddist(const smat* A, perm* p, perm* ddist);
int smat_reordering_metis_PartGraphKway(const smat* A, perm* p, int nparts, std::int32_t* part_start);
int smat_reordering_rcm(const smat* A, perm* p);
int smat_reordering_identity(const smat* A, perm* p);
int smat_reordering_indset_greedy(const smat* A, perm* p);
int smat_reordering_block_indset(const smat* A, perm* p, int bsize);
int smat_reordering_indset_decreasing(const smat* A, perm* p);
void smat_reordering_equations(const smat* A, perm* p, int ndof);
void smat_reordering_equations_expl(const smat* A, perm* p, int ndof, const std::int32_t* order);
void smat_reordering_block_coupling(const smat* A, int nblocks, const std::int32_t* sizes, std::int32_t** counts,
                                    perm* p, double thresh);
void smat_reordering_blocknorm_coupling(const smat* A, int num_blocks, const std::int32_t* sizes,
                                        std::int32_t** counts, perm* p, double thresh1, double thresh2,
                                        double weight);
int smat_reordering_amd(const smat* A, perm* p);
int smat_reordering_mc13(const smat* A, perm* p);
void smat_unsym_reordering_mc64(const smat* A, perm* p, vec* r, vec* c);
int smat_reordering_metis_partinf(const smat* A, perm* p);
int smat_reordering_metis_partinf2(const smat* A, perm* p);

// unsymmetric matchings
void smat_unsym_reordering_mps_sr(const smat* A, perm* p, vec* r, vec* c);
void smat_unsym_reordering_mps(const smat* A, perm* p, vec* r, vec* c);
void smat_unsym_reordering_mps_ps(const smat* A, perm* p, vec* r, vec* c, int warm);
void smat_maxmatching(const smat* G, perm* p, vec* u, vec* v, int warm);

// symmetric matchings and 2x2 matching orderings
int smat_symmatch_greedy(const smat* A, perm* p, bitvec* pairs, vec* s);
int smat_symmatch_greedy2(const smat* A, perm* p, bitvec* pairs, vec* s);
void smat_sym_dual(const smat* G, vec* d);
vec* smat_equilibrate(const smat* A);
int smat_symmatch_mps(const smat* A, perm* p, bitvec* pairs, vec* s);
int smat_symmatch_msd(const smat* G, perm* p, bitvec* pairs, vec* D, vec* E);
int smat_symmetrize_scaling_frr(const smat* A, perm* p, vec* s, unsym_matching_fn f, reordering_fn g, bitvec* marks);
void build_diag22_reordering(const perm* sm, const bitvec* pairs, perm* p, bitvec* one_by_one);
smat* build_padded_2x2_mat(const smat* A, const perm* p, bitvec* one_by_one, perm* map_o2f);
vec* smat_equilibrate_ts(const smat* A, perm* p);
void symequil(double** a, int n, double* s);
void smat_remove_vars(smat* A, vec* v, int k, const jdxlist* removed, smat** R);
int smat_symmetrize_combine_2x2_frr(const smat* A, perm* p, vec* s, unsym_matching_fn f, reordering_fn g,
                                    bitvec* marks, void* unused);
void smat_reordering_matching_sym2(const smat* A, const perm* matching, perm* p, bitvec* marks);
void compress_2x2_blocks(smat* C, const bitvec* marks, perm* first_pos);
perm* expand_cond_perm(const bitvec* marks, const perm* first_pos, perm* q);
perm* condense_metis_perm(const smat* A, const bitvec* marks, const perm* p);
void put_zero_1x1s_to_end(const smat* A, perm* p, const bitvec* marks);
void enforce_2x2_blocking_order(const smat* A, perm* p, const permcycle* cycles);

// by-reference reordering entries
int smat_reordering_velquor_wsmp_(std::int32_t* n, std::int32_t* ia, std::int32_t* ja, double* a,
                                  std::int32_t* ia_out, std::int32_t* ja_out, double* a_out, std::int32_t* perm,
                                  double* scaling, std::int32_t* blocks, int given);
int smat_reordering_match_rcm_(std::int32_t* n, std::int32_t* ia, std::int32_t* ja, double* a, std::int32_t* ia_out,
                               std::int32_t* ja_out, double* a_out, std::int32_t* perm, double* scaling,
                               std::int32_t* blocks);
int smat_reordering_scaling_(std::int32_t* n, std::int32_t* ia, std::int32_t* ja, double* a, std::int32_t* perm,
                             double* scaling);
int smat_reordering_spikercm_(std::int32_t* n, std::int32_t* ia, std::int32_t* ja, double* a, std::int32_t* perm);

/// An ordering or matching handed in as a function may be a caller's C
/// function or one of the library's adapters, neither of which reports a
/// failure; its result is checked to be a permutation before it is used
/// (else: the assertion text, refused).
void require_permutation(const perm* p, const char* text);

/// An upper-stored pattern with every row sorted by column (the form the
/// analysis' 2x2 routines read).
void require_upper_sorted(const smat* A);

struct CyclesDeleter {
  void operator()(permcycle* pc) const noexcept;
};
using CyclesPtr = std::unique_ptr<permcycle, CyclesDeleter>;

}  // namespace velquor::vant
