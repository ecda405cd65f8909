// Exported C functions of the matrix utilities, orderings and matchings:
// each runs its core function and turns a failure into the function's
// failure value (NULL, 0, -1 or NaN; see velquor_vant.h).
#include <limits>

#include "iterative/order/vant_reorder.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

extern "C" {

// sparsification, filtering, scalings, block diagonals
VANT_ADAPT_VOID(smat_sparsify_thresh_diag, (smat *A, int compensate, double thresh), (A, compensate, thresh))
VANT_ADAPT_VOID(smat_sparsify_compens_sym, (smat *A, const vec *compens_target, double thresh),
                (A, compens_target, thresh))
VANT_ADAPT_VOID(smat_filter, (smat *A, double tol), (A, tol))
VANT_ADAPT_VOID(smat_simplify, (smat *A), (A))
VANT_ADAPT_VOID(smat_simplify_ident, (smat *A, int rows, double value), (A, rows, value))
VANT_ADAPT(vec *, smat_get_inf_norm_scaling, nullptr, (const smat *A), (A))
VANT_ADAPT(vec *, smat_get_diag_scaling, nullptr, (const smat *A), (A))
VANT_ADAPT(smat *, smat_block_condense_max, nullptr, (const smat *A, unsigned block_size), (A, block_size))
VANT_ADAPT(double, smat_maxval, std::numeric_limits<double>::quiet_NaN(), (const smat *A), (A))
VANT_ADAPT(int, smat_guess_constraint_size, -1, (const smat *A), (A))
VANT_ADAPT(smat *, smat_diagonalize_11, nullptr, (const smat *A, unsigned size), (A, size))
VANT_ADAPT_VOID(smat_profile_matrix, (const smat *A), (A))
VANT_ADAPT(bitvec *, smat_get_precious_rows, nullptr, (const smat *A, int max_lower, double tol), (A, max_lower, tol))
VANT_ADAPT(smat *, smat_get_sym_block_diag, nullptr, (const smat *A), (A))
VANT_ADAPT(smat *, smat_inv_sym_block_diag, nullptr, (const smat *BD), (BD))
VANT_ADAPT(smat *, smat_invroot_sym_block_diag, nullptr, (const smat *BD), (BD))

// orderings
VANT_ADAPT(int, smat_build_adjacency, -1, (const smat *A, int32_t **xadj, int32_t **adjncy), (A, xadj, adjncy))
VANT_ADAPT(int, smat_reordering_metis, 0, (const smat *A, perm *p), (A, p))
VANT_ADAPT(int, smat_reordering_metis_ddist, 0, (const smat *A, perm *p, perm *ddist), (A, p, ddist))
VANT_ADAPT(int, smat_reordering_metis_PartGraphKway, 0, (const smat *A, perm *p, int nparts, int32_t *part_start),
           (A, p, nparts, part_start))
VANT_ADAPT(int, smat_reordering_rcm, 0, (const smat *A, perm *p), (A, p))
VANT_ADAPT(int, smat_reordering_identity, 0, (const smat *A, perm *p), (A, p))
VANT_ADAPT(int, smat_reordering_indset_greedy, -1, (const smat *A, perm *p), (A, p))
VANT_ADAPT(int, smat_reordering_block_indset, -1, (const smat *A, perm *p, int bsize), (A, p, bsize))
VANT_ADAPT(int, smat_reordering_indset_decreasing, -1, (const smat *A, perm *p), (A, p))
VANT_ADAPT_VOID(smat_reordering_equations, (const smat *A, perm *p, int ndof), (A, p, ndof))
VANT_ADAPT_VOID(smat_reordering_equations_expl, (const smat *A, perm *p, int ndof, const int32_t *order),
                (A, p, ndof, order))
VANT_ADAPT_VOID(smat_reordering_block_coupling,
                (const smat *A, int nblocks, const int32_t *sizes, int32_t **counts, perm *p, double thresh),
                (A, nblocks, sizes, counts, p, thresh))
VANT_ADAPT_VOID(smat_reordering_blocknorm_coupling,
                (const smat *A, int num_blocks, const int32_t *sizes, int32_t **counts, perm *p, double thresh1,
                 double thresh2, double weight),
                (A, num_blocks, sizes, counts, p, thresh1, thresh2, weight))
VANT_ADAPT(int, smat_reordering_amd, 0, (const smat *A, perm *p), (A, p))
VANT_ADAPT(int, smat_reordering_mc13, 0, (const smat *A, perm *p), (A, p))
VANT_ADAPT_VOID(smat_unsym_reordering_mc64, (const smat *A, perm *p, vec *r, vec *c), (A, p, r, c))
VANT_ADAPT(int, smat_reordering_metis_partinf, 0, (const smat *A, perm *p), (A, p))
VANT_ADAPT(int, smat_reordering_metis_partinf2, 0, (const smat *A, perm *p), (A, p))

// unsymmetric matchings
VANT_ADAPT_VOID(smat_unsym_reordering_mps_sr, (const smat *A, perm *p, vec *r, vec *c), (A, p, r, c))
VANT_ADAPT_VOID(smat_unsym_reordering_mps, (const smat *A, perm *p, vec *r, vec *c), (A, p, r, c))
VANT_ADAPT_VOID(smat_unsym_reordering_mps_ps, (const smat *A, perm *p, vec *r, vec *c, int warm), (A, p, r, c, warm))
VANT_ADAPT_VOID(smat_maxmatching, (const smat *G, perm *p, vec *u, vec *v, int warm), (G, p, u, v, warm))

// symmetric matchings and 2x2 matching orderings
VANT_ADAPT(int, smat_symmatch_greedy, 0, (const smat *A, perm *p, bitvec *pairs, vec *s), (A, p, pairs, s))
VANT_ADAPT(int, smat_symmatch_greedy2, 0, (const smat *A, perm *p, bitvec *pairs, vec *s), (A, p, pairs, s))
VANT_ADAPT_VOID(smat_sym_dual, (const smat *G, vec *d), (G, d))
VANT_ADAPT(vec *, smat_equilibrate, nullptr, (const smat *A), (A))
VANT_ADAPT(int, smat_symmatch_mps, 0, (const smat *A, perm *p, bitvec *pairs, vec *s), (A, p, pairs, s))
VANT_ADAPT(int, smat_symmatch_msd, 0, (const smat *G, perm *p, bitvec *pairs, vec *D, vec *E), (G, p, pairs, D, E))
VANT_ADAPT(int, smat_symmetrize_scaling_frr, 0,
           (const smat *A, perm *p, vec *s, unsym_matching_fn f, reordering_fn g, bitvec *marks),
           (A, p, s, f, g, marks))
VANT_ADAPT_VOID(build_diag22_reordering, (const perm *sm, const bitvec *pairs, perm *p, bitvec *one_by_one),
                (sm, pairs, p, one_by_one))
VANT_ADAPT(smat *, build_padded_2x2_mat, nullptr, (const smat *A, const perm *p, bitvec *one_by_one, perm *map_o2f),
           (A, p, one_by_one, map_o2f))
VANT_ADAPT(vec *, smat_equilibrate_ts, nullptr, (const smat *A, perm *p), (A, p))
VANT_ADAPT_VOID(symequil, (double **a, int n, double *s), (a, n, s))
VANT_ADAPT_VOID(smat_remove_vars, (smat *A, vec *v, int k, const jdxlist *removed, smat **R), (A, v, k, removed, R))
VANT_ADAPT(int, smat_symmetrize_combine_2x2_frr, 0,
           (const smat *A, perm *p, vec *s, unsym_matching_fn f, reordering_fn g, bitvec *marks, void *unused),
           (A, p, s, f, g, marks, unused))
VANT_ADAPT_VOID(smat_reordering_matching_sym2, (const smat *A, const perm *matching, perm *p, bitvec *marks),
                (A, matching, p, marks))
VANT_ADAPT_VOID(compress_2x2_blocks, (smat *C, const bitvec *marks, perm *first_pos), (C, marks, first_pos))
VANT_ADAPT(perm *, expand_cond_perm, nullptr, (const bitvec *marks, const perm *first_pos, perm *q),
           (marks, first_pos, q))
VANT_ADAPT(perm *, condense_metis_perm, nullptr, (const smat *A, const bitvec *marks, const perm *p), (A, marks, p))
VANT_ADAPT_VOID(put_zero_1x1s_to_end, (const smat *A, perm *p, const bitvec *marks), (A, p, marks))
VANT_ADAPT_VOID(enforce_2x2_blocking_order, (const smat *A, perm *p, const permcycle *cycles), (A, p, cycles))

// Names of the preordering styles of the multilevel preconditioner.
const char vant_preorder_style_names[5][32] = {"Identity", "Metis + Equilibration", "AMD + Equilibration",
                                               "Metis + 2x2 Matching + Scaling", "AMD + 2x2 Matching + Scaling"};

// by-reference reordering entries
VANT_ADAPT(int, smat_reordering_velquor_wsmp_, 0,
           (int32_t * n, int32_t *ia, int32_t *ja, double *a, int32_t *ia_out, int32_t *ja_out, double *a_out,
            int32_t *perm, double *scaling, int32_t *blocks, int given),
           (n, ia, ja, a, ia_out, ja_out, a_out, perm, scaling, blocks, given))
VANT_ADAPT(int, smat_reordering_match_rcm_, 0,
           (int32_t * n, int32_t *ia, int32_t *ja, double *a, int32_t *ia_out, int32_t *ja_out, double *a_out,
            int32_t *perm, double *scaling, int32_t *blocks),
           (n, ia, ja, a, ia_out, ja_out, a_out, perm, scaling, blocks))
VANT_ADAPT(int, smat_reordering_scaling_, 0,
           (int32_t * n, int32_t *ia, int32_t *ja, double *a, int32_t *perm, double *scaling),
           (n, ia, ja, a, perm, scaling))
VANT_ADAPT(int, smat_reordering_spikercm_, 0, (int32_t * n, int32_t *ia, int32_t *ja, double *a, int32_t *perm),
           (n, ia, ja, a, perm))

}  // extern "C"
