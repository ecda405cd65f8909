// Internal declarations of the pivoted incomplete LDL^T with delayed 1x1/2x2
// pivots (STPIV) and the multilevel preconditioner MILDLT built on it (see
// velquor_vant.h for the contracts).  These throw on failure;
// exports_iterative.cpp holds the exported adapters, which the class records
// point to.
#pragma once

#include "iterative/vant.hpp"

namespace velquor::vant {

/// The parameters of the pivoted incomplete L D L^T kinds ILDLT_STPIV,
/// ILDLT_COLPIV and ILDLT_WSPIV.
struct StpivParams {
  int drop_style;
  int max_fill_strategy;
  int small_pivot_option;
  int pivot_2x2_option;
  int compensation_option;
  double drop_tol;
  double fill_factor;
  double pivot_1x1;
  double pivot_2x2;

  template <class S>
  void slots(const S& s) {
    s.ipar(drop_style, 0);
    s.ipar(max_fill_strategy, 1);
    s.ipar(small_pivot_option, 2);
    s.ipar(pivot_2x2_option, 3);
    s.ipar(compensation_option, 4);
    s.dpar(drop_tol, 0);
    s.dpar(fill_factor, 1);
    s.dpar(pivot_1x1, 2);
    s.dpar(pivot_2x2, 3);
  }
};

/// What a set-up of those kinds reports.
struct StpivResults {
  int nnz_L;

  template <class S>
  void slots(const S& s) {
    s.ipar(nnz_L, 7);
  }
};

/// MILDLT's parameters: STPIV's for each level, the level hierarchy and the
/// Schur complement's sparsification.
struct MildltParams {
  int drop_style;
  int small_pivot_option;
  int max_fill_strategy;
  int pivot_2x2_option;
  int preordering;  // row of vant_preorder_style_names
  int max_levels;
  int min_level_size;
  int compensation_option;  // 1 given target, 2 eigenvector target
  double drop_tol;
  double pivot_1x1;
  double fill_factor;
  double kappa;
  double schur_drop_tol;
  double pivot_2x2;
  double estimator_strategy;  // row of vant_condest_strat_names, kept as a double

  template <class S>
  void slots(const S& s) {
    s.ipar(drop_style, 0);
    s.ipar(small_pivot_option, 1);
    s.ipar(max_fill_strategy, 2);
    s.ipar(pivot_2x2_option, 3);
    s.ipar(preordering, 4);
    s.ipar(max_levels, 5);
    s.ipar(min_level_size, 6);
    s.ipar(compensation_option, 7);
    s.dpar(drop_tol, 0);
    s.dpar(pivot_1x1, 1);
    s.dpar(fill_factor, 2);
    s.dpar(kappa, 3);
    s.dpar(schur_drop_tol, 4);
    s.dpar(pivot_2x2, 5);
    s.dpar(estimator_strategy, 7);
  }
};

/// What a MILDLT set-up reports.
struct MildltResults {
  int factor_entries;  // over all levels, capped at INT_MAX
  int positive_eigenvalues;
  int negative_eigenvalues;
  int perturbed_pivots;  // of the coarse direct factorization

  template <class S>
  void slots(const S& s) {
    s.ipar(factor_entries, 8);
    s.ipar(positive_eigenvalues, 10);
    s.ipar(negative_eigenvalues, 11);
    s.ipar(perturbed_pivots, 12);
  }
};

// STPIV object, factor record and solves
Precon* precon_ildlt_stpiv_create();
Precon* precon_ildlt_stpiv_create_param(int drop_style, int small_pivot_option, int pivot_2x2_option,
                                        int max_fill_strategy, int compensation_option, vec* compens_target,
                                        double drop_tol, double pivot_1x1, double pivot_2x2, double fill_factor,
                                        perm* p, int is_complex);
int precon_ildlt_stpiv_setup(Precon* P, smat* A);
vec* precon_ildlt_stpiv_apply(vec* out, Precon* P, vec* in);
vec* ildlt_stpiv_fw_bw_solve_ldlt(ildlt_piv_info* info, vec* out, const vec* in, const perm* p);
void ildlt_stpiv_fw_solve_l(ildlt_piv_info* info, vec* out, const vec* in, const perm* p);
vec* ildlt_stpiv_bw_solve_lt(ildlt_piv_info* info, vec* out, const vec* in, const perm* p);
smat* precon_ildlt_stpiv_get_L(Precon* P);
smat* precon_ildlt_stpiv_get_D(Precon* P);
perm* precon_ildlt_stpiv_get_perm(Precon* P);
double precon_ildlt_stpiv_get_mem(Precon* P);
ildlt_piv_info* precon_ildlt_stpiv_fc_split(ildlt_piv_info* info, unsigned k, smat** V, smat** S);
void precon_ildlt_stpiv_free(Precon* P, int phase);
void precon_ildlt_stpiv_fact_free(ildlt_piv_info* info);

// the factorization
void precon_ildlt_stpiv_factorize(ildlt_piv_info* info, int drop_style, int max_fill_strategy,
                                  int small_pivot_option, int pivot_2x2_option, int compensation_option,
                                  double drop_tol, double fill_factor, double pivot_1x1, double pivot_2x2,
                                  double kappa, vec* compens_target, int estimator_strategy, int schur,
                                  const smat* A);

// MILDLT
Precon* precon_mildlt_create();
Precon* precon_mildlt_create_param(int drop_style, int preordering, int max_levels, int min_level_size,
                                   int max_fill_strategy, int compensation_option, double kappa, double fill_factor,
                                   double drop_tol, double schur_drop_tol, double pivot_1x1, double pivot_2x2,
                                   vec* compens_target, unsigned estimator_strategy, int small_pivot_option,
                                   int pivot_2x2_option, int is_complex);
int precon_mildlt_setup(Precon* P, smat* A);
vec* precon_mildlt_apply(vec* out, Precon* P, vec* in);
void mildlt_solve_rec(int depth, vec* out, Precon* P, vec* in);
void precon_mildlt_free(Precon* P, int phase);
double precon_mildlt_get_mem(Precon* P);

// ILDLT_CP and ILDLT_WS (the record and solves are those of STPIV, real)
Precon* precon_ildlt_colpiv_create();
Precon* precon_ildlt_colpiv_create_param(int drop_style, int small_pivot_option, int pivot_2x2_option,
                                         int max_fill_strategy, int compensation_option, vec* compens_target,
                                         double drop_tol, double pivot_1x1, double pivot_2x2, double fill_factor,
                                         perm* p);
int precon_ildlt_colpiv_setup(Precon* P, smat* A);
void precon_ildlt_colpiv_factorize(ildlt_piv_info* info, int drop_style, int max_fill_strategy,
                                   int small_pivot_option, int pivot_2x2_option, int compensation_option,
                                   double drop_tol, double fill_factor, double pivot_1x1, double pivot_2x2,
                                   double kappa, vec* compens_target, int schur, const smat* A);
vec* precon_ildlt_colpiv_apply(vec* out, Precon* P, vec* in);
vec* ildlt_colpiv_fw_bw_solve_ldlt(ildlt_piv_info* info, vec* out, const vec* in, const perm* p);
void ildlt_colpiv_fw_solve_l(ildlt_piv_info* info, vec* out, const vec* in, const perm* p);
vec* ildlt_colpiv_bw_solve_lt(ildlt_piv_info* info, vec* out, const vec* in, const perm* p);
smat* precon_ildlt_colpiv_get_L(Precon* P);
smat* precon_ildlt_colpiv_get_D(Precon* P);
perm* precon_ildlt_colpiv_get_perm(Precon* P);
double precon_ildlt_colpiv_get_mem(Precon* P);
ildlt_piv_info* precon_ildlt_colpiv_fc_split(ildlt_piv_info* info, unsigned k, smat** V, smat** S);
void precon_ildlt_colpiv_free(Precon* P, int phase);
void precon_ildlt_colpiv_fact_free(ildlt_piv_info* info);

Precon* precon_ildlt_wspiv_create();
Precon* precon_ildlt_wspiv_create_param(int drop_style, int small_pivot_option, int pivot_2x2_option,
                                        int max_fill_strategy, int compensation_option, vec* compens_target,
                                        double drop_tol, double pivot_1x1, double pivot_2x2, double fill_factor,
                                        perm* p);
int precon_ildlt_wspiv_setup(Precon* P, smat* A);
void precon_ildlt_wspiv_factorize(ildlt_piv_info* info, int drop_style, int max_fill_strategy,
                                  int small_pivot_option, int pivot_2x2_option, int compensation_option,
                                  double drop_tol, double fill_factor, double pivot_1x1, double pivot_2x2,
                                  double kappa, vec* compens_target, int schur, const smat* A);
vec* precon_ildlt_wspiv_apply(vec* out, Precon* P, vec* in);
vec* ildlt_wspiv_fw_bw_solve_ldlt(ildlt_piv_info* info, vec* out, const vec* in, const perm* p);
void ildlt_wspiv_fw_solve_l(ildlt_piv_info* info, vec* out, const vec* in, const perm* p);
vec* ildlt_wspiv_bw_solve_lt(ildlt_piv_info* info, vec* out, const vec* in, const perm* p);
smat* precon_ildlt_wspiv_get_L(Precon* P);
smat* precon_ildlt_wspiv_get_D(Precon* P);
perm* precon_ildlt_wspiv_get_perm(Precon* P);
double precon_ildlt_wspiv_get_mem(Precon* P);
ildlt_piv_info* precon_ildlt_wspiv_fc_split(ildlt_piv_info* info, unsigned k, smat** V, smat** S);
void precon_ildlt_wspiv_free(Precon* P, int phase);
void precon_ildlt_wspiv_fact_free(ildlt_piv_info* info);

/// The left-looking pivoted incomplete LDL^T engine serves three kinds:
/// STPIV (delays with inverse-norm estimates and eigenvalue tests), COLPIV
/// (tri-diagonal or column 2x2 pivots, postponed pivots) and WSPIV (skipped
/// pivots moved behind the others, no estimates).
enum class PivKind { stpiv, colpiv, wspiv };

/// The options of one factorization of the engine, as checked by its opening.
struct StpivOptions {
  PivKind kind = PivKind::stpiv;
  int drop_style = 0;
  int max_fill_strategy = 1;
  int small_pivot_option = 2;
  int pivot_2x2_option = 1;
  int compensation_option = 0;
  double drop_tol = 0.001;
  double fill_factor = 10.0;
  double pivot_1x1 = 1e-8;
  double pivot_2x2 = 0.1;
  double kappa = -1.0;
  vec* compens_target = nullptr;
  int estimator_strategy = 0;
  int schur = 0;
  // Results of the opening:
  int max_fill = 0;            // entries kept per column of L
  bool compensate = false;     // options 1 and 2
  bool estimate = true;        // false: the estimates are skipped (0)
};

/// The factorization of the engine for the options of any kind (the opening
/// has run; `t0` is its start).  On a failure the record is emptied again.
void ildlt_piv_factorize(ildlt_piv_info* info, const StpivOptions& o, const smat* A, const struct timeval& t0);

/// The opening of every set-up of the engine: the status and debug lines, the
/// option checks (a refused option throws after its error message), the
/// fill limit, kappa <= 0 replaced by the largest double.  `timer` starts.
void stpiv_opening(StpivOptions& o, const smat* A, struct timeval* timer);

/// What ILDLT_CP and ILDLT_WS share (precon_ildlt_colpiv.cpp): the object
/// on the STPIV record, the set-up, the factorization entry, the apply and
/// the checked separate solves.
namespace piv_kinds {
Precon* create(const Precon& cls);
Precon* create_param(const Precon& cls, int drop_style, int small_pivot_option, int pivot_2x2_option,
                     int max_fill_strategy, int compensation_option, vec* compens_target, double drop_tol,
                     double pivot_1x1, double pivot_2x2, double fill_factor, perm* p);
void factorize(PivKind kind, ildlt_piv_info* info, int drop_style, int max_fill_strategy, int small_pivot_option,
               int pivot_2x2_option, int compensation_option, double drop_tol, double fill_factor,
               double pivot_1x1, double pivot_2x2, double kappa, vec* compens_target, int schur, const smat* A);
int setup(PivKind kind, Precon* P, smat* A);
ildlt_piv_info* info_of(Precon* P);
vec* apply(Precon* P, vec* out, vec* in);
void fw_solve_l(ildlt_piv_info* info, vec* out, const vec* in, const perm* p);
vec* bw_solve_lt(ildlt_piv_info* info, vec* out, const vec* in, const perm* p);
double get_mem(Precon* P);
void free_kind(Precon* P);
}  // namespace piv_kinds

/// Releases a factor record held by an owner (NULL does nothing).
struct PivInfoDeleter {
  void operator()(ildlt_piv_info* info) const noexcept;
};
using PivInfoPtr = std::unique_ptr<ildlt_piv_info, PivInfoDeleter>;

}  // namespace velquor::vant

namespace velquor::vant {

// PARILDLT (precon_parildlt.cpp)
Precon* precon_parildlt_create();
Precon* precon_parildlt_create_param(perm* ddist, int ipar5, int drop_style, int small_pivot_option, int ipar3,
                                     int estimator_strategy, double drop_tol, double pivot_1x1, double dpar3,
                                     double fill_factor, int max_fill_strategy, perm* p);
int precon_parildlt_setup(Precon* P, smat* A);
int precon_parildlt_factorize(Precon* P, smat* A, perm* ddist);
vec* precon_parildlt_apply(vec* out, Precon* P, vec* in);
vec* parildlt_fw_bw_solve_ldlt(void* info, vec* out, const vec* in, const perm* p);
void parildlt_subtree_preorder(int root, int count, int* out, int* counter);
void parildlt_subtree_postorder(int root, int count, int* out, int* counter);
smat* precon_parildlt_get_L(Precon* P);
smat* precon_parildlt_get_D(Precon* P);
perm* precon_parildlt_get_perm(Precon* P);
double precon_parildlt_get_mem(Precon* P);
void precon_parildlt_free(Precon* P, int phase);
void precon_parildlt_fact_free(void* info);

}  // namespace velquor::vant
