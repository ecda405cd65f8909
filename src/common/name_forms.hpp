// The exported spellings of the public routines, generated from one list.
//
// Twelve spellings of a routine with base name R: R, R_, upper-case R and
// R_, and the same four with _d and _z appended to the base name.  Four
// spellings for the presence markers (no _d/_z forms).
#pragma once

#define VELQUOR_SPELLINGS_4(X, lower, UPPER) X(lower) X(lower##_) X(UPPER) X(UPPER##_)

#define VELQUOR_SPELLINGS_12(X, lower, UPPER) \
  VELQUOR_SPELLINGS_4(X, lower, UPPER)        \
  VELQUOR_SPELLINGS_4(X, lower##_d, UPPER##_D) \
  VELQUOR_SPELLINGS_4(X, lower##_z, UPPER##_Z)

// The routines and their spellings: ROUTINE(X) applies X to every spelling.
#define VELQUOR_SOLVER_NAMES(X) VELQUOR_SPELLINGS_12(X, velquor, VELQUOR)
#define VELQUOR_INIT_NAMES(X) VELQUOR_SPELLINGS_12(X, velquorinit, VELQUORINIT)
#define VELQUOR_RESIDUAL_NAMES(X) VELQUOR_SPELLINGS_12(X, velquor_residual, VELQUOR_RESIDUAL)
#define VELQUOR_GET_SCHUR_NAMES(X) VELQUOR_SPELLINGS_12(X, velquor_get_schur, VELQUOR_GET_SCHUR)
#define VELQUOR_ADD_SCHUR_NAMES(X) VELQUOR_SPELLINGS_12(X, velquor_add_schur, VELQUOR_ADD_SCHUR)
#define VELQUOR_EXIST_PARALLEL_NAMES(X) \
  VELQUOR_SPELLINGS_4(X, velquor_exist_parallel, VELQUOR_EXIST_PARALLEL)
#define VELQUOR_IPOPT_NAMES(X) \
  VELQUOR_SPELLINGS_4(X, velquor_ipopt_newinterface, VELQUOR_IPOPT_NEWINTERFACE)

// Every exported spelling and body, for the test that resolves them all.
#define VELQUOR_ALL_EXPORTED_NAMES(X)                                                          \
  VELQUOR_SOLVER_NAMES(X) VELQUOR_INIT_NAMES(X) VELQUOR_RESIDUAL_NAMES(X)                      \
  VELQUOR_GET_SCHUR_NAMES(X) VELQUOR_ADD_SCHUR_NAMES(X) VELQUOR_EXIST_PARALLEL_NAMES(X)        \
  VELQUOR_IPOPT_NAMES(X) X(velquor_f_) X(velquorinit_f_) X(velquor_residual_f_)                \
  X(velquor_get_schurcomp_) X(velquor_add_schurcomp_) X(velquor_exist_parallel_f_)             \
  X(velquor_ipopt_newinterface_f_)                                                            \
  VELQUOR_CHECKER_NAMES(X) X(velquor_residual_r_) X(velquor_residual_c_) X(diag_velquor_)       \
  X(c_diag_velquor_)

// The matrix and vector checkers and the statistics printer: five spellings
// of each name (lower case with none, one or two trailing underscores, upper
// case with one or none).  The names keep their own case (`velquor_chkvec_D`).
#define VELQUOR_SPELLINGS_5(X, lower, UPPER) X(lower) X(lower##_) X(lower##__) X(UPPER##_) X(UPPER)

#define VELQUOR_CHKMATRIX_NAMES(X)                               \
  VELQUOR_SPELLINGS_5(X, velquor_chkmatrix, VELQUOR_CHKMATRIX)   \
  VELQUOR_SPELLINGS_5(X, velquor_chkmatrix_d, VELQUOR_CHKMATRIX_D)
#define VELQUOR_CHKMATRIX_Z_NAMES(X) VELQUOR_SPELLINGS_5(X, velquor_chkmatrix_z, VELQUOR_CHKMATRIX_Z)
#define VELQUOR_CHKVEC_NAMES(X)                          \
  VELQUOR_SPELLINGS_5(X, velquor_chkvec, VELQUOR_CHKVEC) \
  VELQUOR_SPELLINGS_5(X, velquor_chkvec_D, VELQUOR_CHKVEC_D)
#define VELQUOR_CHKVEC_Z_NAMES(X) VELQUOR_SPELLINGS_5(X, velquor_chkvec_z, VELQUOR_CHKVEC_Z)
#define VELQUOR_PRINTSTATS_NAMES(X)                              \
  VELQUOR_SPELLINGS_5(X, velquor_printstats, VELQUOR_PRINTSTATS) \
  VELQUOR_SPELLINGS_5(X, velquor_printstats_D, VELQUOR_PRINTSTATS_D)
#define VELQUOR_PRINTSTATS_Z_NAMES(X) \
  VELQUOR_SPELLINGS_5(X, velquor_printstats_z, VELQUOR_PRINTSTATS_Z)

// Every checker spelling and the six bodies that take their scalars by value.
#define VELQUOR_CHECKER_NAMES(X)                                                        \
  VELQUOR_CHKMATRIX_NAMES(X) VELQUOR_CHKMATRIX_Z_NAMES(X) VELQUOR_CHKVEC_NAMES(X)       \
  VELQUOR_CHKVEC_Z_NAMES(X) VELQUOR_PRINTSTATS_NAMES(X) VELQUOR_PRINTSTATS_Z_NAMES(X)   \
  X(velquor_chkmatrixCC) X(velquor_chkmatrix_zCC) X(velquor_chkvecCC) X(velquor_chkvec_zCC) \
  X(velquor_printstatsCC) X(velquor_printstats_zCC)
