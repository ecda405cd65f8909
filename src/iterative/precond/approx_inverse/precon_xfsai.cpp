// XFSAI: the factorized sparse approximate inverse M^-1 = Ls^T Ds Ls with a
// unit lower triangular Ls and a block diagonal Ds of 1x1 and 2x2 pivots,
// built row by row: each row's pattern from one of three pattern rules, its
// coefficients from a small sub-problem (dense QR least squares, LSQR on the
// selected rows and columns of A, LSQR on an explicit rectangular matrix,
// GMRES with ILDLT_BK, or the direct solver on the square sub-matrix), a
// pivot that is too small repaired by pairing the row with the next one.
// The row loop is shared with MFSAI (precon_mfsai.cpp).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "iterative/precond/precon_params.hpp"
#include "iterative/precond/approx_inverse/precon_xfsai_work.hpp"
#include "iterative/sparse/smat_internal.hpp"
#include "iterative/dense/vant_dense.hpp"
#include "iterative/precond/approx_inverse/vant_fsai.hpp"
#include "iterative/krylov/vant_krylov.hpp"
#include "iterative/precond/multilevel/vant_multilevel.hpp"
#include "iterative/precond/vant_precons.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/precond/approx_inverse/precon_xfsai.cpp"

extern "C" {

const Precon xfsai_class = {"XFSAI",
                            ::precon_xfsai_apply,
                            ::precon_xfsai_apply,
                            ::precon_xfsai_create,
                            ::precon_xfsai_setup,
                            ::precon_xfsai_free,
                            nullptr,
                            nullptr,
                            {0.0},
                            {0},
                            0,
                            0,
                            nullptr};

const char xfsai_solution_names[6][32] = {"Lapack QR",       "Restricted LSQR",      "LSQR",
                                          "Normal Equation", "Sub-system iterative", "Sub-system direct"};
const char xfsai_pattern_names[3][32] = {"Matrix Exponent", "Symbolic Inverse", "Approximate Symbolic Inverse"};

}  // extern "C"

namespace velquor::vant {

namespace {

/// XFSAI's parameters.
struct XfsaiParams {
  int levels;
  int solution_kind;  // row of xfsai_solution_names
  int pattern_kind;   // row of xfsai_pattern_names
  double pattern_tol;
  double size_factor;
  double size_power;
  double pivot_eps;

  template <class S>
  void slots(const S& s) {
    s.ipar(levels, 2);
    s.ipar(solution_kind, 3);
    s.ipar(pattern_kind, 4);
    s.dpar(pattern_tol, 0);
    s.dpar(size_factor, 1);
    s.dpar(size_power, 2);
    s.dpar(pivot_eps, 3);
  }
};

struct PreconFree {
  void operator()(Precon* P) const noexcept {
    if (P != nullptr) guard_void([&] { vant::precon_free(P, 11); });
  }
};
struct SolverFree {
  void operator()(Solver* S) const noexcept {
    if (S != nullptr) guard_void([&] { vant::solver_free(S); });
  }
};
struct ColIndexFree {
  void operator()(smat_col_index* ci) const noexcept { vant::smat_col_index_free(ci); }
};
struct RsInfoFree {
  void operator()(rs_info* r) const noexcept { vant::rs_info_free(r); }
};

/// Sets the log level for the length of a scope.
class QuietLog {
 public:
  QuietLog() : saved_(_vant_debug_level) { _vant_debug_level = 0; }
  ~QuietLog() { _vant_debug_level = saved_; }

 private:
  int saved_;
};

double seconds(const struct timeval& t0) { return get_time_span(const_cast<struct timeval*>(&t0)); }

/// The row-by-row construction of Ls and Ds for one set-up.
class Builder {
 public:
  // A is checked by run(), before anything reads it.
  Builder(const FsaiConfig& c, const smat* A, fsai_factors* M)
      : c_(c), A_(A), M_(M), work_(A != nullptr ? A->m : 0) {}

  void run();

 private:
  const FsaiConfig& c_;
  const smat* A_;
  fsai_factors* M_;
  std::uint32_t n_ = 0, m_ = 0;
  bitvec* prescribed_ = nullptr;
  const perm* row_start_ = nullptr;
  BitvecPtr own_prescribed_, excluded_;
  PermPtr own_row_start_;
  std::unique_ptr<smat_col_index, ColIndexFree> ci_;
  SmatPtr S_;  // symbolic inverse pattern (pattern kinds 1, 2)
  RowPatternWork work_;
  /// A pattern buffer that the pattern rules grow with realloc.
  struct IntBuf {
    int* p = nullptr;
    ~IntBuf() { std::free(p); }
  } J_, J2_;
  int jcap_ = 0, j2cap_ = 0;
  // sub-problem work
  SmatPtr B_;
  BitvecPtr kmark_;
  PermPtr kpos_, klist_;
  Buffer<double> dense_, lwork_;
  std::size_t dense_cap_ = 0, lwork_cap_ = 0;
  std::unique_ptr<rs_info, RsInfoFree> rs_;
  std::unique_ptr<LsqrRecords> lsqr_records_;
  Buffer<double> g1_, g2_, h_;
  int two_by_two_ = 0, bad_ = 0, perturbed_ = 0;
  double t_pattern_ = 0.0, t_build_ = 0.0, t_solve_ = 0.0;

  void debug(const char* text) const {
    _vant_print_debug_msg("[VELQUOR/ML]>> \t%s: %s\n", c_.source, text);
  }
  int pattern(int i, int** buf, int* cap, int offset);
  void subproblem(int r, int bound, const int* J, int nj, double* g);
  std::int64_t rectangular(int r, int bound, const int* J, int nj);
  void square(int r, const int* J, int nj);
  std::int64_t restricted(int r, int bound, const int* J, int nj);
  void append_ls_row(int r, const int* J, int nj, const double* g);
  void append_ds(int row, int col, double v);
  double walk(int row, const int* J, int nj, const double* g, int stop) const;
  bool one_by_one(int i, int nj);
  void two_by_two(int i, int nj);
};

/// Number of entries of row `row` of A below column `stop` weighted by g on
/// the pattern J, plus the entry at `stop` (0 when not stored): the rows of
/// A are walked in order, both lists are sorted.
double Builder::walk(int row, const int* J, int nj, const double* g, int stop) const {
  double s = 0.0;
  int t = 0;
  for (std::int32_t k = A_->ia[row]; k < A_->ia[row + 1]; ++k) {
    const std::int32_t c = A_->ja[k];
    if (c > stop) break;
    if (c == stop) {
      s += A_->a[k];
      break;
    }
    while (t < nj && J[t] < c) ++t;
    if (t < nj && J[t] == c) s += A_->a[k] * g[t];
  }
  return s;
}

int Builder::pattern(int i, int** buf, int* cap, int offset) {
  struct timeval t0;
  start_timing(&t0);
  int nj = 0;
  if (c_.pattern_kind == 0)
    nj = row_pattern(A_, ci_.get(), i, buf, cap, c_.pattern_tol, c_.size_factor, c_.size_power, c_.levels,
                     prescribed_, excluded_.get(), row_start_, work_);
  else
    nj = vant::gen_row_pat_inv(S_.get(), i, offset, buf, cap, c_.pattern_kind);
  VANT_REQUIRE(nj >= 0 && static_cast<std::uint32_t>(nj) <= m_, "J_dim <= A->m");
  t_pattern_ += seconds(t0);
  return nj;
}

// The rectangular sub-problem: K = the columns below the bound of the rows
// in J (sorted), B = A(J, K), h = -A(r, K).
std::int64_t Builder::rectangular(int r, int bound, const int* J, int nj) {
  std::int32_t* list = klist_->p;
  std::int32_t* pos = kpos_->p;
  std::int64_t nk = 0;
  std::int64_t entries = 0;
  for (int t = 0; t < nj; ++t)
    for (std::int32_t k = A_->ia[J[t]]; k < A_->ia[J[t] + 1]; ++k) {
      const std::int32_t col = A_->ja[k];
      if (col >= bound) continue;
      ++entries;
      if (!vant::bitvec_is_set(kmark_.get(), static_cast<std::uint32_t>(col))) {
        vant::bitvec_set(kmark_.get(), static_cast<std::uint32_t>(col));
        list[nk++] = col;
      }
    }
  std::sort(list, list + nk);
  for (std::int64_t q = 0; q < nk; ++q) pos[list[q]] = static_cast<std::int32_t>(q);
  smat* B = B_.get();
  if (entries > static_cast<std::int64_t>(B->nnz)) {
    std::int64_t cap = B->nnz;
    while (cap < entries) cap += std::max<std::uint32_t>(A_->ia[A_->m], 1);
    VANT_REQUIRE(cap < 0x7fffffff, "nnz(B) < 2^31");
    vant::smat_realloc(B, static_cast<std::uint32_t>(cap));
  }
  B->m = static_cast<std::uint32_t>(nj);
  B->n = static_cast<std::uint32_t>(nk);
  std::int32_t d = 0;
  B->ia[0] = 0;
  for (int t = 0; t < nj; ++t) {
    for (std::int32_t k = A_->ia[J[t]]; k < A_->ia[J[t] + 1]; ++k) {
      const std::int32_t col = A_->ja[k];
      if (col >= bound) continue;
      B->ja[d] = pos[col];
      B->a[d++] = A_->a[k];
    }
    B->ia[t + 1] = d;
  }
  double* h = h_.get();
  std::fill(h, h + std::max<std::int64_t>(nk, nj), 0.0);
  for (std::int32_t k = A_->ia[r]; k < A_->ia[r + 1]; ++k) {
    const std::int32_t col = A_->ja[k];
    if (col < bound && vant::bitvec_is_set(kmark_.get(), static_cast<std::uint32_t>(col))) h[pos[col]] = -A_->a[k];
  }
  for (std::int64_t q = 0; q < nk; ++q) vant::bitvec_unset(kmark_.get(), static_cast<std::uint32_t>(list[q]));
  return nk;
}

// The square sub-problem: B = A(J, J), h = -A(r, J).
void Builder::square(int r, const int* J, int nj) {
  smat* B = B_.get();
  std::int64_t entries = 0;
  for (int t = 0; t < nj; ++t) entries += A_->ia[J[t] + 1] - A_->ia[J[t]];
  if (entries > static_cast<std::int64_t>(B->nnz)) {
    std::int64_t cap = B->nnz;
    while (cap < entries) cap += std::max<std::uint32_t>(A_->ia[A_->m], 1);
    VANT_REQUIRE(cap < 0x7fffffff, "nnz(B) < 2^31");
    vant::smat_realloc(B, static_cast<std::uint32_t>(cap));
  }
  B->m = B->n = static_cast<std::uint32_t>(nj);
  std::int32_t d = 0;
  B->ia[0] = 0;
  const auto merge = [&](int row, auto&& take) {
    int t = 0;
    for (std::int32_t k = A_->ia[row]; k < A_->ia[row + 1] && t < nj; ++k) {
      while (t < nj && J[t] < A_->ja[k]) ++t;
      if (t < nj && J[t] == A_->ja[k]) take(t, A_->a[k]);
    }
  };
  for (int t = 0; t < nj; ++t) {
    merge(J[t], [&](int col, double v) {
      B->ja[d] = col;
      B->a[d++] = v;
    });
    if (d == B->ia[t]) _vant_print_warn_msg("empty row %d.", J[t]);
    B->ia[t + 1] = d;
  }
  double* h = h_.get();
  std::fill(h, h + nj, 0.0);
  merge(r, [&](int col, double v) { h[col] = -v; });
}

// The restricted sub-problem: the rows J and the columns K (from the row
// start up to the bound, in the order found) of A itself.
std::int64_t Builder::restricted(int r, int bound, const int* J, int nj) {
  rs_info* rs = rs_.get();
  const std::int32_t first = row_start_->p[r];
  std::int32_t* list = klist_->p;
  std::int64_t nk = 0;
  for (int t = 0; t < nj; ++t) {
    vant::bitvec_set(rs->row_mark, static_cast<std::uint32_t>(J[t]));
    rs->row_pos->p[J[t]] = t;
    rs->row_lst->p[t] = J[t];
    for (std::int32_t k = A_->ia[J[t]]; k < A_->ia[J[t] + 1]; ++k) {
      const std::int32_t col = A_->ja[k];
      if (col < first || col >= bound || vant::bitvec_is_set(rs->col_mark, static_cast<std::uint32_t>(col))) continue;
      vant::bitvec_set(rs->col_mark, static_cast<std::uint32_t>(col));
      rs->col_pos->p[col] = static_cast<std::int32_t>(nk);
      list[nk++] = col;
    }
  }
  rs->row = r;
  rs->row_lst->n = static_cast<std::uint32_t>(nj);
  rs->col_first = first;
  rs->col_cnt = static_cast<int>(nk);
  rs->row_first = nj > 0 ? J[0] : 0;
  rs->row_last = nj > 0 ? J[nj - 1] : 0;
  double* h = h_.get();
  std::fill(h, h + nk, 0.0);
  for (std::int32_t k = A_->ia[r]; k < A_->ia[r + 1]; ++k) {
    const std::int32_t col = A_->ja[k];
    if (col >= first && col < bound && vant::bitvec_is_set(rs->col_mark, static_cast<std::uint32_t>(col)))
      h[rs->col_pos->p[col]] = -A_->a[k];
  }
  return nk;
}

void Builder::subproblem(int r, int bound, const int* J, int nj, double* g) {
  std::fill(g, g + nj, 0.0);
  if (nj == 0) return;
  struct timeval t0;
  start_timing(&t0);
  std::int64_t nk = 0;
  const int kind = c_.solution_kind;
  if (kind == 1)
    nk = restricted(r, bound, J, nj);
  else if (kind == 4 || kind == 5)
    square(r, J, nj), nk = nj;
  else
    nk = rectangular(r, bound, J, nj);
  t_build_ += seconds(t0);
  start_timing(&t0);
  vec gv, hv;
  vant::vec_init(&gv, static_cast<std::uint32_t>(nj));
  gv.v = g;
  vant::vec_init(&hv, static_cast<std::uint32_t>(kind == 4 || kind == 5 ? nj : nk));
  hv.v = h_.get();
  if (nk > 0) {
    switch (kind) {
      case 0: {
        // Dense least squares B^T g ~ h (B^T is |K| x |J|).
        const std::size_t need = static_cast<std::size_t>(nk) * static_cast<std::size_t>(nj);
        if (need > dense_cap_) {
          dense_cap_ = std::max(need, dense_cap_ + dense_cap_ / 2);
          dense_.reset(alloc<double>(dense_cap_));
          _vant_print_stat_msg("Allocate %lld (%d * %d * 8) bytes for B_dense_mem.",
                               static_cast<long long>(dense_cap_) * 8, nj, static_cast<int>(nk));
        }
        const std::size_t lw = static_cast<std::size_t>(nk + nj) * 64 + 1;
        if (lw > lwork_cap_) {
          lwork_cap_ = std::max(lw, lwork_cap_ + lwork_cap_ / 2);
          lwork_.reset(alloc<double>(lwork_cap_));
        }
        dmat D;
        vant::dmat_init_from(&D, static_cast<int>(nk), nj, dense_.get());
        vant::dmat_from_smat(&D, B_.get(), 1);
        vec hb;
        vant::vec_init(&hb, static_cast<std::uint32_t>(std::max<std::int64_t>(nk, nj)));
        hb.v = h_.get();
        const int info = vant::dmat_solve_least_squares(&D, &hb, lwork_.get(), static_cast<int>(lwork_cap_));
        if (info != 0) refuse("XFSAI: the least-squares sub-problem of row %d failed (DGELS info %d).", r, info);
        std::copy(h_.get(), h_.get() + nj, g);
        break;
      }
      case 1: {
        lsqr_records_->param->atol = 1e-20;
        lsqr_records_->param->btol = 1e-20;
        lsqr_records_->param->itnlim = std::min(nj + 10, 300);
        lsqr_records_->output->anorm = 0.0;
        lsqr_records_->output->acond = 0.0;
        vant::lsqr_rs(A_, 1, &gv, &hv, lsqr_records_->param, lsqr_records_->output, rs_.get());
        break;
      }
      case 2: {
        lsqr_records_->output->anorm = 0.0;
        lsqr_records_->output->acond = 0.0;
        const double tol = B_->m > 1000 ? 5e-5 : 1e-6;
        lsqr_records_->param->atol = tol;
        lsqr_records_->param->btol = tol;
        lsqr_records_->param->itnlim = static_cast<int>(B_->m) + 10;
        vant::lsqr(B_.get(), 1, &gv, &hv, lsqr_records_->param, lsqr_records_->output);
        break;
      }
      case 3:
        refuse("XFSAI_NE not implemented.");
      case 4: {
        std::unique_ptr<Solver, SolverFree> G(vant::solver_new("GMRES"));
        std::unique_ptr<Precon, PreconFree> P(vant::precon_new_by_name("ILDLT_BK"));
        if (G == nullptr || P == nullptr) refuse("XFSAI: GMRES with ILDLT_BK is not available.");
        IldltBkParams bk = params::read<IldltBkParams>(*P);
        bk.drop_style = 0;
        bk.pivoting = 0;
        bk.max_fill_strategy = 1;
        bk.precious = 2;
        bk.fill_factor = 5.0;
        bk.drop_tol = 1e-6;
        bk.pivot_threshold = 1e-8;
        params::write(*P, bk);
        int ok = 0, steps = 0;
        {
          QuietLog quiet;
          ok = vant::precon_setup(P.get(), B_.get());
          if (ok) {
            vant::solver_set_maxiter(G.get(), 50);
            vant::solver_set_epsilon(G.get(), 1e-5);
            vant::solver_set_precon(G.get(), P.get());
            steps = vant::solver_solve(G.get(), B_.get(), &gv, &hv);
          }
        }
        if (!ok || steps < 0 || G->status == VANT_SOLVER_REFUSED)
          refuse("XFSAI: the iterative sub-problem of row %d could not be solved.", r);
        break;
      }
      default: {
        int result = 0;
        {
          QuietLog quiet;
          result = ::direct_fact_solve(B_.get(), &gv, &hv);
        }
        if (result != 0) refuse("XFSAI: the direct sub-problem of row %d could not be solved.", r);
        break;
      }
    }
  }
  if (kind == 1) {
    // Marks of the restricted selection are cleared for the next row.
    for (std::int64_t q = 0; q < nk; ++q) vant::bitvec_unset(rs_->col_mark, static_cast<std::uint32_t>(klist_->p[q]));
    for (int t = 0; t < nj; ++t) vant::bitvec_unset(rs_->row_mark, static_cast<std::uint32_t>(J[t]));
  }
  t_solve_ += seconds(t0);
}

void Builder::append_ls_row(int r, const int* J, int nj, const double* g) {
  smat* Ls = M_->Ls;
  std::int64_t d = Ls->ia[r];
  if (d + nj + 1 > static_cast<std::int64_t>(Ls->nnz)) {
    std::int64_t cap = std::max<std::int64_t>(Ls->nnz, 1);
    while (cap < d + nj + 1) cap *= 2;
    VANT_REQUIRE(cap < 0x7fffffff, "nnz(Ls) < 2^31");
    vant::smat_realloc(Ls, static_cast<std::uint32_t>(cap));
  }
  for (int t = 0; t < nj; ++t) {
    if (t > 0 && J[t] <= J[t - 1])
      _vant_print_error_msg("J[%d] (%d) <= J[%d] (%d)    row: %4d, J_dim: %d !!!", t, J[t], t - 1, J[t - 1], r, nj);
    Ls->ja[d] = J[t];
    Ls->a[d++] = g[t];
  }
  Ls->ja[d] = r;
  Ls->a[d++] = 1.0;
  Ls->ia[r + 1] = static_cast<std::int32_t>(d);
}

void Builder::append_ds(int row, int col, double v) {
  smat* Ds = M_->Ds;
  const std::int32_t d = Ds->ia[row + 1];
  if (static_cast<std::uint32_t>(d) >= Ds->nnz) vant::smat_realloc(Ds, Ds->nnz * 2 + 1);
  Ds->ja[d] = col;
  Ds->a[d] = v;
  Ds->ia[row + 1] = d + 1;
}

/// Row i as a 1x1 pivot; false when it was turned into a 2x2 pivot (the
/// row is to be built again).
bool Builder::one_by_one(int i, int nj) {
  double* g = g1_.get();
  subproblem(i, i, J_.p, nj, g);
  append_ls_row(i, J_.p, nj, g);
  M_->Ds->ia[i + 1] = M_->Ds->ia[i];
  const double d = walk(i, J_.p, nj, g, i);
  if (std::fabs(d) >= c_.pivot_eps) {
    append_ds(i, i, 1.0 / d);
    return true;
  }
  append_ds(i, i, 1.0 / c_.pivot_eps);
  if (static_cast<std::uint32_t>(i) + 1 < n_) {
    vant::bitvec_unset(prescribed_, static_cast<std::uint32_t>(i));
    vant::bitvec_unset(prescribed_, static_cast<std::uint32_t>(i) + 1);
    vant::bitvec_set(excluded_.get(), static_cast<std::uint32_t>(i));
    vant::bitvec_set(excluded_.get(), static_cast<std::uint32_t>(i) + 1);
    M_->Ls->ia[i + 1] = M_->Ls->ia[i];
    M_->Ds->ia[i + 1] = M_->Ds->ia[i];
    return false;
  }
  debug("1x1 perturbation!!!");
  ++perturbed_;
  return true;
}

void Builder::two_by_two(int i, int nj) {
  ++two_by_two_;
  const int* J = J_.p;
  double* g1 = g1_.get();
  double* g2 = g2_.get();
  subproblem(i, i, J, nj, g1);
  append_ls_row(i, J, nj, g1);
  const int* J2 = J;
  int nj2 = nj;
  if (c_.pattern_kind != 0) {
    nj2 = pattern(i + 1, &J2_.p, &j2cap_, 1);
    J2 = J2_.p;
  }
  subproblem(i + 1, i, J2, nj2, g2);
  append_ls_row(i + 1, J2, nj2, g2);
  double a11 = walk(i, J, nj, g1, i);
  const double b = walk(i, J2, nj2, g2, i + 1);
  double a22 = walk(i + 1, J2, nj2, g2, i + 1);
  const double eps = c_.pivot_eps;
  double det = a11 * a22 - b * b;
  if (std::fabs(det) < eps) {
    ++bad_;
    const auto sgn = [](double x) { return x > 0.0 ? 1.0 : -1.0; };
    if (std::fabs(a22) <= std::fabs(a11))
      a22 = sgn(a22) * std::sqrt(eps);
    else
      a11 = sgn(a11) * std::sqrt(eps);
    det = a11 * a22 - b * b;
  }
  double inv11, inv12, inv22;
  if (std::fabs(b) > eps) {
    const double t = 1.0 / (((a22 / b) * (a11 / b) - 1.0) * b);
    inv11 = (a22 / b) * t;
    inv22 = (a11 / b) * t;
    inv12 = -t;
  } else {
    inv11 = a22 / det;
    inv12 = -b / det;
    inv22 = a11 / det;
  }
  smat* Ds = M_->Ds;
  Ds->ia[i + 1] = Ds->ia[i];
  append_ds(i, i, inv11);
  append_ds(i, i + 1, inv12);
  Ds->ia[i + 2] = Ds->ia[i + 1];
  append_ds(i + 1, i, inv12);
  append_ds(i + 1, i + 1, inv22);
}

void Builder::run() {
  struct timeval total;
  start_timing(&total);
  const smat* A = A_;
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  check_nnz(A);
  VANT_REQUIRE(A->sym == 0, "A->sym == 0");
  VANT_REQUIRE(A->is_complex == 0, "is_complex == 0");
  VANT_REQUIRE(A->m == A->n && (A->a != nullptr || A->ia[A->m] == 0), "a square A with values");
  for (std::uint32_t i = 0; i < A->m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k)
      VANT_REQUIRE(A->ja[k] >= 0 && static_cast<std::uint32_t>(A->ja[k]) < A->n &&
                       (k == A->ia[i] || A->ja[k] > A->ja[k - 1]),
                   "rows of A sorted, columns inside A");
  n_ = A->n;
  m_ = A->m;
  // The caller's references are checked before anything changes.
  if (M_->row_start != nullptr) {
    VANT_REQUIRE(M_->row_start->n >= m_, "row_start->n >= A->m");
    for (std::uint32_t i = 0; i < m_; ++i)
      VANT_REQUIRE(M_->row_start->p[i] >= 0 && static_cast<std::uint32_t>(M_->row_start->p[i]) <= i,
                   "0 <= row_start[i] <= i");
    row_start_ = M_->row_start;
  } else {
    own_row_start_.reset(vant::perm_new(m_));
    vant::perm_clear(own_row_start_.get());
    row_start_ = own_row_start_.get();
  }
  if (M_->prescribed_2x2 != nullptr) {
    VANT_REQUIRE(M_->prescribed_2x2->size >= m_, "prescribed_2x2->size >= A->m");
    prescribed_ = M_->prescribed_2x2;
    _vant_print_stat_msg("    Using prescribed 2x2 blocks.");
  } else {
    own_prescribed_.reset(vant::bitvec_new(m_));
    vant::bitvec_invert(own_prescribed_.get());
    prescribed_ = own_prescribed_.get();
    _vant_print_stat_msg("    NOT using prescribed 2x2 blocks!");
  }
  ci_.reset(vant::smat_col_index_new(const_cast<smat*>(A)));
  const std::uint32_t nnz = std::max<std::uint32_t>(static_cast<std::uint32_t>(A->ia[A->m]), 1);
  SmatDeleter{}(M_->Ls);
  M_->Ls = nullptr;
  SmatDeleter{}(M_->Ds);
  M_->Ds = nullptr;
  M_->Ls = vant::smat_new_nnz(n_, n_, nnz, 0);
  M_->Ds = vant::smat_new_nnz(n_, n_, 3 * n_ + 1, 0);
  if (c_.pattern_kind != 0) {
    struct timeval t0;
    start_timing(&t0);
    S_.reset(vant::xfsai_symbolic_pattern(A, c_.pattern_kind));
    t_pattern_ += seconds(t0);
  }
  const int kind = c_.solution_kind;
  if (kind != 1) B_.reset(vant::smat_new_nnz(m_, n_, nnz, 0));
  if (kind == 0 || kind == 2 || kind == 3) {
    kmark_.reset(vant::bitvec_new(n_));
    kpos_.reset(vant::perm_new(n_));
    klist_.reset(vant::perm_new(std::max(m_, n_)));
  }
  if (kind == 1 || kind == 2) {
    lsqr_records_ = std::make_unique<LsqrRecords>();
  }
  if (kind == 1) {
    rs_.reset(vant::rs_info_new(static_cast<int>(m_)));
    klist_.reset(vant::perm_new(n_));
  }
  excluded_.reset(vant::bitvec_new(m_));
  jcap_ = j2cap_ = static_cast<int>(std::max<std::uint32_t>(n_ / 5, 1));
  J_.p = alloc<int>(static_cast<std::size_t>(jcap_));
  J2_.p = alloc<int>(static_cast<std::size_t>(j2cap_));
  g1_.reset(alloc<double>(static_cast<std::size_t>(m_) + 1));
  g2_.reset(alloc<double>(static_cast<std::size_t>(m_) + 1));
  h_.reset(alloc<double>(static_cast<std::size_t>(std::max(m_, n_)) + 1));

  std::uint32_t i = 0;
  while (i < n_) {
    const int nj = pattern(static_cast<int>(i), &J_.p, &jcap_, 0);
    const bool single = vant::bitvec_is_set(prescribed_, i) || i + 1 >= n_;
    if (single) {
      if (one_by_one(static_cast<int>(i), nj)) ++i;
    } else {
      two_by_two(static_cast<int>(i), nj);
      i += 2;
    }
  }
  ci_.reset();
  shrink_to_fit(M_->Ls);
  shrink_to_fit(M_->Ds);
  debug("Checking Ls...");
  const int ls_ok = vant::smat_is_consistent(M_->Ls);
  debug("Checking Ds...");
  const int ds_ok = vant::smat_is_consistent(M_->Ds);
  const std::int64_t half = (static_cast<std::int64_t>(A->ia[A->m]) - static_cast<std::int64_t>(m_)) / 2;
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg("Ls nonzero elements:          %d (%.2f%%)", static_cast<int>(M_->Ls->nnz),
                       100.0 * M_->Ls->nnz / static_cast<double>(half != 0 ? half : 1));
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg("Number of 2x2 pivots:         %d", two_by_two_);
  _vant_print_stat_msg("Number of bad 2x2 pivots:     %d", bad_);
  _vant_print_stat_msg("Number of perturbed 1x1:      %d", perturbed_);
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg("Time to generate pattern:     %f secs", t_pattern_);
  _vant_print_stat_msg("Time to build subsystems:     %f secs", t_build_);
  _vant_print_stat_msg("Time to solve subsystems:     %f secs", t_solve_);
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg("%s took %f secs.", c_.name, seconds(total));
  if (!(ls_ok && ds_ok)) refuse("%s: the factors are inconsistent (factors_ok).", c_.name);
}

}  // namespace

// ------------------------------------------------------------- shared parts

void fsai_drop(Precon* P) {
  VANT_REQUIRE(P != nullptr && P->M != nullptr, "precon");
  fsai_factors* M = static_cast<fsai_factors*>(P->M);
  SmatDeleter{}(M->Ls);
  SmatDeleter{}(M->Ds);
  M->Ls = M->Ds = nullptr;
  P->A = nullptr;
}

int fsai_setup(Precon* P, smat* A, const FsaiConfig& config) {
  VANT_REQUIRE(P != nullptr && P->M != nullptr, "precon");
  fsai_factors* M = static_cast<fsai_factors*>(P->M);
  fsai_drop(P);
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  // Levels L >= 2 sweep L - 1 times through the powers of A; more sweeps
  // than the order (L > m + 1) reach no row a walk of at most m steps would
  // not, and would run once per level.  The size limit
  // trunc(size_factor (i - s)^size_power) needs a factor of at least 0; the
  // pivot threshold is divided by.
  params::range(config.name, "the number of matrix levels", config.levels, 0, static_cast<long long>(A->m) + 1);
  params::finite(config.name, "the pattern tolerance", config.pattern_tol);
  params::number(config.name, "the size factor", config.size_factor);
  if (config.size_factor < 0.0) refuse("%s: the size factor %g is negative.", config.name, config.size_factor);
  params::number(config.name, "the size power", config.size_power);
  params::positive(config.name, "the pivot threshold", config.pivot_eps);
  try {
    Builder builder(config, A, M);
    builder.run();
  } catch (...) {
    // A refused set-up leaves no factors behind.
    fsai_drop(P);
    throw;
  }
  P->A = A;
  return 1;
}

vec* fsai_apply(vec* out, Precon* P, vec* in) {
  VANT_REQUIRE(P != nullptr, "precon");
  VANT_REQUIRE(in != nullptr, "in != ((void *)0)");
  const fsai_factors* M = static_cast<const fsai_factors*>(P->M);
  VANT_REQUIRE(M != nullptr && M->Ls != nullptr && M->Ds != nullptr, "applied after its set-up");
  VANT_REQUIRE(in->n == M->Ls->n && in->is_complex == 0, "in->n == Ls->n");
  VecPtr t(vant::vec_new_zero(in->n, 0)), u(vant::vec_new_zero(in->n, 0));
  vant::smat_gemv(M->Ls, in, t.get(), 1.0, 0.0);
  vant::smat_gemv(M->Ds, t.get(), u.get(), 1.0, 0.0);
  DstVec o(out);
  if (out == nullptr) o.adopt(vant::vec_new_zero(in->n, 0));
  VANT_REQUIRE(o.ptr->n == in->n && o.ptr->is_complex == 0, "out->n == in->n");
  vant::smat_gemv_trans(M->Ls, u.get(), o.ptr, 1.0, 0.0);
  return o.release();
}

void fsai_free(Precon* P) {
  VANT_REQUIRE(P != nullptr, "precon");
  auto* M = static_cast<fsai_factors*>(P->M);
  if (M != nullptr) {
    SmatDeleter{}(M->Ls);
    SmatDeleter{}(M->Ds);
    std::free(M);
  }
  std::free(P);
}

// ---------------------------------------------------------------------- XFSAI

Precon* precon_xfsai_create() {
  return vant::precon_xfsai_create_param(nullptr, nullptr, 2, 0, 2, 0.0, 1.0, 0.5, 1e-4);
}

Precon* precon_xfsai_create_param(bitvec* prescribed_2x2, perm* row_start, int levels, int pattern_kind,
                                  int solution_kind, double pattern_tol, double size_factor, double size_power,
                                  double pivot_eps) {
  std::unique_ptr<fsai_factors, FreeDeleter> M(alloc_zero<fsai_factors>(1));
  M->prescribed_2x2 = prescribed_2x2;
  M->row_start = row_start;
  Precon* P = precon_from_class(::xfsai_class);
  P->M = M.release();
  params::write(*P, XfsaiParams{levels, solution_kind, pattern_kind, pattern_tol, size_factor, size_power, pivot_eps});
  return P;
}

int precon_xfsai_setup(Precon* P, smat* A) {
  VANT_REQUIRE(P != nullptr, "precon");
  fsai_drop(P);
  FsaiConfig c;
  c.name = "XFSAI";
  c.source = VANT_SOURCE;
  const XfsaiParams p = params::read<XfsaiParams>(*P);
  c.levels = p.levels;
  c.solution_kind = p.solution_kind;
  c.pattern_kind = p.pattern_kind;
  c.pattern_tol = p.pattern_tol;
  c.size_factor = p.size_factor;
  c.size_power = p.size_power;
  c.pivot_eps = p.pivot_eps;
  if (c.pattern_kind < 0 || c.pattern_kind > 2) refuse("XFSAI: pattern kind %d unknown.", c.pattern_kind);
  if (c.solution_kind < 0 || c.solution_kind > 5) refuse("XFSAI: solution kind %d unknown.", c.solution_kind);
  _vant_print_stat_msg("Setting up XFSAI preconditioner (%d, %.2f, %.2f, %.2f)...", c.levels, c.pattern_tol,
                       c.size_factor, c.size_power);
  _vant_print_stat_msg("    Using %s solution.", ::xfsai_solution_names[c.solution_kind]);
  _vant_print_stat_msg("    Using %s pattern.", ::xfsai_pattern_names[c.pattern_kind]);
  _vant_print_stat_msg("    Pivot eps.: %.2e.", c.pivot_eps);
  return fsai_setup(P, A, c);
}

vec* precon_xfsai_apply(vec* out, Precon* P, vec* in) { return fsai_apply(out, P, in); }

void precon_xfsai_free(Precon* P, int) { fsai_free(P); }

}  // namespace velquor::vant
