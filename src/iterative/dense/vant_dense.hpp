// Internal declarations of the dense matrix dmat and the dense LAPACK
// wrappers (see velquor_vant.h for what each computes).  These throw on
// failure; exports_dense.cpp holds the exported adapters.
#pragma once

#include "iterative/vant.hpp"

namespace velquor::vant {

// Gives the iterative library its dense matrix operations: building and filling dmat records,
// moving values to and from sparse form, products, scaling, factoring and eigenvalues. Results
// mostly go into records the caller passes in, while the functions that return a dmat pointer hand
// back a matrix. Operands that a routine may not change are const, so a matrix or vector passed
// without const has to be treated as overwritten.
void dmat_init(dmat* D, int m, int n);
void dmat_init_from(dmat* D, int m, int n, double* a);
dmat* dmat_new_from(int m, int n, double* a);
dmat* dmat_new(int m, int n);
void dmat_init_value(dmat* D, double x);
void dmat_clear(dmat* D);
void dmat_ident(dmat* A);
void dmat_free(dmat* D);
void dmat_free_struct(dmat* D);
dmat* dmat_copy(const dmat* A);
void dmat_copy_to(dmat* B, const dmat* A);
void dmat_trans(dmat* A);
void dmat_copy_trans_to(dmat* B, const dmat* A);
void dmat_copy_to_full_from_sym(dmat* D, const dmat* S);
void dmat_copy_to_sym_from_full(dmat* S, const dmat* D);
void smat_into_dmat(const smat* S, dmat* D);
dmat* dmat_get_diag_block_from_smat(const smat* A, int size, int start);
void dmat_from_smat(dmat* D, const smat* A, int trans);
void dmat_print(const dmat* A);
double dmat_inf_norm(const dmat* A);
int dmat_equal(const dmat* A, const dmat* B);
void dmat_add(dmat* A, const dmat* B);
void dmat_add_5x5(dmat* A, const dmat* B);
void dmat_scale_scalar(dmat* A, double s);
void dmat_scale(dmat* A, const vec* r, const vec* c);
void dmat_scale_left(dmat* A, const vec* v);
void dmat_smat_scale_right(dmat* A, const smat* D);
void dmat_smat_scale_left(dmat* A, const smat* D);
void dmat_gemv(int flag, const dmat* A, const vec* x, vec* y, double alpha, double beta);
void dmat_matmul(const dmat* A, const dmat* B, dmat* C);
void dmat_matmul_5x5(const dmat* A, const dmat* B, dmat* C);
void dmat_gemv_blas(int flag, const dmat* A, const vec* x, vec* y, double alpha, double beta);
void dmat_dgemm(char ta, char tb, const dmat* A, const dmat* B, dmat* C, double alpha, double beta);
void dmat_matmul_blas(const dmat* A, const dmat* B, dmat* C);
void dmat_matmul_ABt(const dmat* A, const dmat* B, dmat* C);
// A is not const here, nor in the solve and invert routines below, so a caller that still needs
// the original values must take a dmat_copy first.
int dmat_lu(dmat* A);
int dmat_lu_solve(dmat* A, vec* x);
int dmat_invert(dmat* A);
int dmat_invert_sym(dmat* A);
int dmat_solve_least_squares(dmat* A, vec* b, double* work, int lwork);
int dmat_sym_eigenvalues(dmat* A, vec* w, dmat* Z);
int dmat_generalized_eigenvalues(dmat* A, dmat* B, vec* eig_real, vec* eig_imag);
int smat_eigenvalues(const smat* A, int nev, const char* which, vec* values, vec* vectors, vec* work);
int smat_eigenvalues_jdbsym(const smat* A, int nev, const char* which, vec* values, vec* vectors, vec* work);

// Lets DmatPtr own a matrix, so that a throw between its creation and the hand-over by release()
// does not leak it.
struct DmatDeleter {
  // Must not let an exception out: unique_ptr may run it while another one is unwinding, and
  // noexcept would end the program.
  void operator()(dmat* D) const noexcept;
};
using DmatPtr = std::unique_ptr<dmat, DmatDeleter>;

}  // namespace velquor::vant
