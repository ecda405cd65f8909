// Internal declarations of the incomplete LU kinds ILUC and ILUT, the direct
// kinds LU and CP_DIRECT, and MPS_DIAG (see velquor_vant.h for the
// contracts).  These throw on failure; exports_iterative.cpp holds the
// exported adapters, which the class records point to.
#pragma once

#include "iterative/vant.hpp"

namespace velquor::vant {

Precon* precon_iluc_create();
Precon* precon_iluc_create_param(int drop_style, int max_fill_strategy, double drop_tol, double fill_factor,
                                 double pivot_threshold);
int precon_iluc_setup(Precon* P, smat* A);
vec* precon_iluc(vec* x, Precon* P, vec* b);
void precon_iluc_free(Precon* P, int phase);

Precon* precon_ilut_create();
Precon* precon_ilut_create_param(int lfil, double droptol);
int precon_ilut_setup(Precon* P, smat* A);
vec* precon_ilut(vec* x, Precon* P, vec* b);
void precon_ilut_free(Precon* P, int phase);
void ilut_qsplit(double* values, std::int32_t* indices, int n, int ncut);

Precon* precon_lu_create();
int precon_lu_setup(Precon* P, smat* A);
vec* precon_lu(vec* x, Precon* P, vec* b);
void precon_lu_free(Precon* P, int phase);

Precon* precon_cp_direct_create();
Precon* precon_cp_direct_create_param(int k);
int precon_cp_direct_setup(Precon* P, smat* A);
vec* precon_cp_direct(vec* x, Precon* P, vec* b);
void precon_cp_direct_free(Precon* P, int phase);

Precon* precon_mps_diag_create();
int precon_mps_diag_setup(Precon* P, smat* A);
vec* precon_mps_diag(vec* x, Precon* P, vec* b);
void precon_mps_diag_free(Precon* P, int phase);

/// The matching and scaling shared by ILUC, ILUT and MPS_DIAG, on a working
/// copy: fills the matching permutation (rows to their new positions) and
/// the two scalings, scales the copy when use_scaling is 1, and returns the
/// copy with its rows permuted.  The status lines are the kinds' own.
smat* match_and_scale(smat* copy, perm* matching_perm, vec* row_scaling, vec* col_scaling, int use_scaling);

}  // namespace velquor::vant
