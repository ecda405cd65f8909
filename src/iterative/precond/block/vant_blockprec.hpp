// Internal declarations of the block preconditioners BLOCKLU and BLOCKGS and
// of the sparse approximate inverses SPAIONE, SPAINDIAG with the stubs SAINV
// and BAINV (see velquor_vant.h for the contracts).  These throw on failure;
// exports_blockprec.cpp holds the exported adapters, which the class records
// point to.
#pragma once

#include "iterative/vant.hpp"

namespace velquor::vant {

Precon* precon_blocklu_create();
Precon* precon_blocklu_create_param(int num_blocks, const int* sizes);
int precon_blocklu_setup(Precon* P, smat* A);
vec* precon_blocklu(vec* x, Precon* P, vec* b);
void precon_blocklu_free(Precon* P, int phase);

Precon* precon_block_gs_create();
Precon* precon_block_gs_create_param(int num_blocks, const int* sizes, int method, double omega);
int precon_block_gs_setup(Precon* P, smat* A);
vec* precon_block_gs(vec* x, Precon* P, vec* b);
void precon_block_gs_free(Precon* P, int phase);

Precon* precon_spaione_create();
int precon_spaione_setup_sparse(Precon* P, smat* A);
int precon_spaione_setup_dense(Precon* P, smat* A);
vec* precon_spaione_apply(vec* x, Precon* P, vec* b);
vec* precon_spaione_apply_trans(vec* x, Precon* P, vec* b);
void precon_spaione_free(Precon* P, int phase);

Precon* precon_spaindiag_create();
Precon* precon_spaindiag_create_param(int n_diag);
int precon_spaindiag_setup(Precon* P, smat* A);
vec* precon_spaindiag(vec* x, Precon* P, vec* b);
void precon_spaindiag_free(Precon* P, int phase);

Precon* precon_sainv_create();
int precon_sainv_setup(Precon* P, smat* A);
vec* precon_sainv(vec* x, Precon* P, vec* b);
void precon_sainv_free(Precon* P, int phase);

Precon* precon_bainv_create();
int precon_bainv_setup(Precon* P, smat* A);
vec* precon_bainv(vec* x, Precon* P, vec* b);
void precon_bainv_free(Precon* P, int phase);

int xxbremxxhyperdranel_(std::int32_t* phase, std::int32_t* n, std::int32_t* k, std::int32_t* ia, std::int32_t* ja,
                         double* a, double* b, double* x);
int xxbremxxhyperdranelbounds_(std::int32_t* phase, std::int32_t* n, std::int32_t* k, std::int32_t* ia,
                               std::int32_t* ja, double* a, double* b, double* x);

/// A view of `count` entries of a real vector from `offset` on (owns
/// nothing).
inline vec block_view(const vec* v, std::uint32_t offset, std::uint32_t count) {
  return vec{count, v->v + offset, 0, 0};
}

}  // namespace velquor::vant
