// Internal declarations of the incremental inverse-norm estimators (see
// velquor_vant.h for their contracts).  These throw on failure;
// exports_iterative.cpp holds the exported adapters.
#pragma once

#include "iterative/vant.hpp"

namespace velquor::vant {

// Single-column steps on a unit lower triangular factor.
double condest_L_k(const smat* L, vec* est, vec* p, unsigned k);
double condest_L(const smat* L);
double condest_L_simple(const smat* L);
double condest_L_k_indexed(const std::uint32_t* idx, const double* vals, unsigned count, vec* p, perm* touch,
                           unsigned k, double* x_out);
void condest_L_k_indexed_undo(const std::uint32_t* idx, const double* vals, unsigned count, vec* p, perm* touch,
                              unsigned k, double x);
double condest_U_k_indexed(const std::uint32_t* idx, const double* vals, unsigned count, vec* est, vec* p,
                           unsigned k, double f);
double condest_L_k_delayed(const std::uint32_t* idx, const double* vals, unsigned count, vec* p, perm* touch,
                           unsigned k, double* x_out, unsigned offset);
void condest_L_k_delayed_undo(const std::uint32_t* idx, const double* vals, unsigned count, vec* p, perm* touch,
                              unsigned k, double x, unsigned offset);

// Estimate and commit steps of the delayed-pivoting factorizations (1x1 and
// 2x2 pivots, real or complex values as interleaved pairs).
double cond_Lk11_delayed_est(const std::uint32_t* idx, const double* vals, unsigned count, int strategy, vec* p,
                             perm* touch, double bound, unsigned k, double* x_out, unsigned offset, double* est_out,
                             int is_complex);
void cond_Lk11_delayed_commit(const std::uint32_t* idx, const double* vals, unsigned count, vec* p, perm* touch,
                              unsigned k, const double* x, unsigned offset, int is_complex);
double cond_Lk22_delayed_est(const std::uint32_t* idx, const double* vals1, const double* vals2, unsigned count,
                             int strategy, vec* p, perm* touch, double bound, unsigned k, double* x1_out,
                             double* x2_out, unsigned offset, double* est1_out, double* est2_out, int is_complex);
void cond_Lk22_delayed_commit(const std::uint32_t* idx, const double* vals1, const double* vals2, unsigned count,
                              vec* p, perm* touch, unsigned k, const double* x1, const double* x2, unsigned offset,
                              int is_complex);

}  // namespace velquor::vant
