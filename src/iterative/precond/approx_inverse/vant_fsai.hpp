// Internal declarations of LSQR (on a whole smat and on selected rows and
// columns), the symbolic factorizations of patterns, the XFSAI row patterns
// and the factorized approximate inverses XFSAI and MFSAI; see
// velquor_vant.h for their contracts.  These throw on failure;
// exports_fsai.cpp holds the exported adapters.
#pragma once

#include "iterative/vant.hpp"

namespace velquor::vant {

// LSQR
lsqr_param_record* lsqr_init(lsqr_param_record** param, lsqr_output_record** output);
void lsqr_free(lsqr_param_record* param, lsqr_output_record* output);
void lsqr(const smat* A, int transposed, vec* x, const vec* b, lsqr_param_record* param, lsqr_output_record* output);
rs_info* rs_info_new(int n);
void rs_info_free(rs_info* info);
int rs_info_setup();
vec* smat_gemv_rs(const smat* A, const vec* x, vec* y, const rs_info* info, double alpha, double beta);
vec* smat_gemv_trans_rs(const smat* A, const vec* x, vec* y, const rs_info* info, double alpha, double beta);
void lsqr_rs(const smat* A, int transposed, vec* x, const vec* b, lsqr_param_record* param,
             lsqr_output_record* output, const rs_info* info);

/// The LSQR records of one set-up (XFSAI solution kinds 1 and 2, MFSAI):
/// made by lsqr_init at construction with the report switched off, released
/// at destruction, also when the set-up fails.  Each set-up owns its records,
/// so set-ups on several threads do not share them; the process-wide
/// lsqr_param and lsqr_output are neither read nor written.
class LsqrRecords {
 public:
  LsqrRecords();
  ~LsqrRecords();
  LsqrRecords(const LsqrRecords&) = delete;
  LsqrRecords& operator=(const LsqrRecords&) = delete;
  lsqr_param_record* param = nullptr;
  lsqr_output_record* output = nullptr;
};

// symbolic factorization of patterns
smat* gen_symbolic_fact(const smat* A);
smat* gen_symbolic_inv(const smat* L);
smat* gen_symbolic_inv_approx(const smat* L);
smat* smat_symbolic_fact(const smat* A, const perm* p);
smat* smat_symbolic_fact_rc(const smat* A, const perm* p);
smat* smat_symbolic_fact_dbc(const smat* A, const perm* p);

// XFSAI row patterns
int gen_row_pat(const smat* A, const smat_col_index* ci, int i, int** buffer, int* capacity, double pattern_tol,
                double size_factor, double size_power, int levels, const bitvec* prescribed_2x2,
                const bitvec* excluded, const perm* row_start);
int gen_row_pat_inv(const smat* S, int r, int o, int** buffer, int* capacity, int kind);
/// The symbolic inverse pattern S' of pattern kinds 1 and 2.
smat* xfsai_symbolic_pattern(const smat* A, int kind);

// XFSAI and MFSAI
/// The settings of one factorized approximate inverse set-up.
struct FsaiConfig {
  const char* name;    // "XFSAI" or "MFSAI" (the closing status line)
  const char* source;  // the source file named by the debug lines
  int levels;
  int solution_kind;
  int pattern_kind;
  double pattern_tol;
  double size_factor;
  double size_power;
  double pivot_eps;
};
/// Builds Ls and Ds into P's fsai_factors (the row loop of both kinds),
/// after checking the levels and the real parameters; a refused set-up
/// leaves no factors.
int fsai_setup(Precon* P, smat* A, const FsaiConfig& config);
/// Releases the factors of an earlier set-up.
void fsai_drop(Precon* P);
vec* fsai_apply(vec* out, Precon* P, vec* in);
void fsai_free(Precon* P);
Precon* precon_xfsai_create();
Precon* precon_xfsai_create_param(bitvec* prescribed_2x2, perm* row_start, int levels, int pattern_kind,
                                  int solution_kind, double pattern_tol, double size_factor, double size_power,
                                  double pivot_eps);
int precon_xfsai_setup(Precon* P, smat* A);
vec* precon_xfsai_apply(vec* out, Precon* P, vec* in);
void precon_xfsai_free(Precon* P, int phase);
Precon* precon_mfsai_create();
Precon* precon_mfsai_create_param(int levels, bitvec* prescribed_2x2, perm* row_start, int pivot_strategy,
                                  int pattern_kind, int solution_kind, double pattern_tol, double size_factor,
                                  double size_power, double pivot_eps);
int precon_mfsai_setup(Precon* P, smat* A);
vec* precon_mfsai_apply(vec* out, Precon* P, vec* in);
void precon_mfsai_free(Precon* P, int phase);

}  // namespace velquor::vant
