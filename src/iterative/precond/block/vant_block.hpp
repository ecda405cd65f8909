// Internal declarations of the block matrices sbmat (a grid of sparse
// blocks) and bmat (block compressed rows of dense blocks); see
// velquor_vant.h for their contracts.  These throw on failure;
// exports_block.cpp holds the exported adapters.
#pragma once

#include "iterative/vant.hpp"

namespace velquor::vant {

// sbmat
sbmat* sbmat_new(const smat* A, int nb, const int* bsizes);
void smat_find_blocks(const smat* A, int nb, int** sizes);
sbmat* sbmat_new_blockdim(const smat* A, int nb);
smat* sbmat_to_smat(const sbmat* S);
void sbmat_free(sbmat* S);
void sbmat_print_block_norms(const sbmat* S);
void sbmat_print_block_row_sums(const sbmat* S);

// bmat
bmat* bmat_new(int m, int n, int bn, int sym);
bmat* bmat_new_nzb(int m, int n, int bn, int nzb, int sym);
bmat* bmat_new_from(int m, int n, int bn, std::int32_t* ia, std::int32_t* ja, double* a, int sym);
void bmat_realloc(bmat* B, int nzb);
void bmat_free(bmat* B);
bmat* bmat_new_from_smat(const smat* A, int bs);
smat* bmat_to_smat(const bmat* B, double tol);
smat* bmat_fake_smat(const bmat* B);
bmat* bmat_copy_full_structure(bmat* B, int with_values, std::int32_t* map);
vec* bmat_gemv(const bmat* B, const vec* x, vec* y, double alpha, double beta);
vec* bmat_gemv_trans(const bmat* B, const vec* x, vec* y, double alpha, double beta);
vec* bmat_get_diag_scaling(const bmat* B);
void bmat_scale(bmat* B, const vec* rs, const vec* cs);
int bmat_get_ij_elem(const bmat* B, int i, int j, double* re, double* im);
double* bmat_get_ij_block(const bmat* B, int I, int J);
int bmat_equal(const bmat* B, const bmat* C);
int bmat_equal_smat(const bmat* B, const smat* A);
int bmat_check_ia(const bmat* B);
int bmat_check_ja(const bmat* B);
int bmat_check_structural_symmetry(const bmat* B);
void bmat_print_ij(const bmat* B);
void bmat_print(const bmat* B);
void bmat_print_raw(const bmat* B);

struct BmatDeleter {
  void operator()(bmat* B) const noexcept;
};
using BmatPtr = std::unique_ptr<bmat, BmatDeleter>;
struct SbmatDeleter {
  void operator()(sbmat* S) const noexcept;
};
using SbmatPtr = std::unique_ptr<sbmat, SbmatDeleter>;

}  // namespace velquor::vant
