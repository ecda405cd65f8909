// Internal declarations of the multilevel methods (the hierarchy records,
// AML, the Ruge-Stueben coarsening and interpolation, AMG and smoothed
// aggregation) and of the direct-solver handle they use for their coarsest
// level; see velquor_vant.h for the contracts.  These throw on failure;
// exports_multilevel.cpp holds the exported adapters.
#pragma once

#include "iterative/vant.hpp"

// The direct-solver handle of the iterative library, reached through its C
// functions: the coarsest levels and the direct sub-problems of XFSAI hold
// one factorization each.
extern "C" {
typedef struct direct_factorization direct_factorization;
direct_factorization* direct_factorize(smat* A);
int direct_solve(direct_factorization* h, vec* x, vec* b);
void direct_free(direct_factorization* h);
int direct_fact_solve(smat* A, vec* x, vec* b);
}

namespace velquor {
class Crew;
}

namespace velquor::vant {

// ------------------------------------------------------- hierarchy records

Aml* aml_new();
void aml_free(Aml* H);
int aml_param_print(const Aml* H);
/// Level record l of H, created (and the table grown) when missing.
AmlLevel* aml_level(Aml* H, int l);
/// Releases everything the levels hold (the records stay, cleared); the
/// caller's level-0 matrix is never released.
void aml_clear_levels(Aml* H);
/// The parameter values of a new hierarchy, the fields its creator leaves
/// unset included.
void aml_default_params(AmlParam* p);
/// The status lines " Level Summary:" ... of a built hierarchy.
void aml_print_summary(const Aml* H, const char* line_format);
/// Factorizes the coarsest level (refused when the direct solver fails).
void aml_factorize_coarsest(Aml* H);

// AML
int aml_setup(Aml* H, smat* A);
void aml_solve(Aml* H, vec* x, vec* b);
void aml_solve_level(Aml* H, int l, vec* x, vec* b);
void smoothing(AmlLevel* level, vec* x, vec* b, int method, int count);
int solve_aml(smat* A, vec* x, vec* b);
Precon* precon_aml_create();
Precon* precon_aml_create_param(int max_levels, int min_size, int pre_smooth, int pst_smooth, double sparsify_fact);
int precon_aml_setup(Precon* P, smat* A);
vec* precon_aml(vec* out, Precon* P, vec* in);
void precon_aml_free(Precon* P, int phase);

// Ruge-Stueben coarsening and interpolation
perm* aml_coarsen_rs(const smat* S, double theta);
/// The same with the column index built on `crew` (null: as without).
perm* aml_coarsen_rs(const smat* S, double theta, Crew* crew);
perm* aml_get_coarsening_permutation(const perm* marks, int* nc);
perm* aml_get_block_coarsening_permutation(const perm* marks, int* nc, int bs);
perm* aml_get_coarse_set(const perm* marks);
vec* neg_row_inf_norms(const smat* A);
vec* neg_row_inf_norms(const smat* A, Crew* crew);
vec* neg_col_inf_norms(const smat* A);
smat* rs_standard_interpolation(const smat* A_ff, const smat* A_fc, const vec* v, double theta_neg, double theta_pos);
/// The same with the rows shared, on large levels, with the threads of
/// `crew` (null: as without); the same bits as without.
smat* rs_standard_interpolation(const smat* A_ff, const smat* A_fc, const vec* v, double theta_neg, double theta_pos,
                                Crew* crew);
smat* exact_constant_interpolation(int* count, const smat* A_fc, const vec* v, void* unused1, void* unused2,
                                   void* unused3, double theta);
smat* amg_block_interpolation(const smat* A_ff, const smat* A_fc, const vec* v, int bs, double theta);

// AMG
Aml* amg_new();
void amg_free(Aml* H);
void amg_setup_matrix(Aml* H, smat* A, int bs);
double amg_solve_rec(Aml* H, int l, vec* x, vec* b, int step);
int amg_solve(Aml* H, vec* x, vec* b, int ignored, int max_steps, double tol);
/// Sizes the cycle's work storage of a built hierarchy (H->cycle), once per
/// set-up; amg_workspace_free releases it (NULL is ignored).
void amg_workspace_prepare(Aml* H);
void amg_workspace_free(amg_workspace* W) noexcept;
/// The helper threads of H's set-up and cycles (kept with its work storage,
/// made on first use; asleep between calls).
Crew* amg_crew(Aml* H);
Precon* precon_amg_create();
Precon* precon_amg_create_param(int max_levels, int min_size, int pre_smooth, int pst_smooth, int bs,
                                double strong_pos);
int precon_amg_setup(Precon* P, smat* A);
vec* precon_amg(vec* out, Precon* P, vec* in);
void precon_amg_free(Precon* P, int phase);
void save_level_mat(const smat* A, const char* format, int level);

// smoothed aggregation
Aml* smaggr_new();
void smaggr_free(Aml* H);
void smaggr_setup_matrix(Aml* H, smat* A, int bs);
double smaggr_solve_rec(Aml* H, int l, vec* x, vec* b);
int smaggr_solve(Aml* H, vec* x, vec* b, int ignored, int max_steps, double tol);
perm* aml_aggregate_vmb(const smat* A, int* na, double eps);
smat* aml_build_tentative_prolong(int n, int na, const perm* aggregates);
smat* aml_build_tentative_block_prolong(int np, int na, const perm* aggregates, int bs);
smat* aml_build_aggregate_vmb_prolong(const smat* A, const smat* P0, double eps, double omega);
Precon* precon_smaggr_create();
Precon* precon_smaggr_create_param(int bs, int max_levels, int min_size, int pre_smooth, int pst_smooth,
                                   double sparsify_fact, double sparsify_base, double omega);
int precon_smaggr_setup(Precon* P, smat* A);
vec* precon_smaggr_apply(vec* out, Precon* P, vec* in);
void precon_smaggr_free(Precon* P, int phase);

// ----------------------------------------------------------------- helpers

struct AmlDeleter {
  void operator()(Aml* H) const noexcept;
};
using AmlPtr = std::unique_ptr<Aml, AmlDeleter>;

/// A real general square matrix with values: what the multilevel set-ups
/// work on (refused otherwise, with the method's name).
void require_level_matrix(const smat* A, const char* method);

/// The sizes of a hierarchy (max_levels at least 1, min_size at least 0) and,
/// with `sweeps`, its smoothing counts (0 .. params::max_sweeps), refused
/// with the method's name otherwise.
void require_hierarchy_sizes(const Aml* H, const char* method, bool sweeps);

}  // namespace velquor::vant
