// LSQR (Paige and Saunders) for min ||A x - b|| or min ||A^T x - b||, on a
// whole smat or on the submatrix of listed rows and selected columns of a
// larger one (without copying it), with its parameter and output records and
// the optional standard-output report.
//
// Parameters that mean nothing (NaN or infinite damp, a negative, NaN or
// infinite atol, btol or conlim, a negative itnlim) are refused.  NaN or
// infinite values in A or b end the run with stop reason 6 (x keeps its last
// finite iterate), and a run allowed no step on a nonzero problem ends with
// reason 7: reason 0 is kept for an x = 0 that is the solution.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "iterative/sparse/smat_internal.hpp"
#include "iterative/precond/approx_inverse/vant_fsai.hpp"
#include "velquor_vant.h"

// Solves a damped least-squares problem through two matrix products and a bidiagonalization, so
// one iteration serves both public solvers. lsqr and lsqr_rs check their operands, wrap the
// products with A and its transpose as two callables, and hand them to run, swapping the pair for
// the transposed problem. run keeps u, v and w as its own work vectors, builds x from zero and
// writes the stop reason and estimates into the output record. A caller makes the records with
// lsqr_init or LsqrRecords, and for a submatrix fills an rs_info before the solve.
#define VANT_SOURCE "src/iterative/krylov/solver_lsqr.cpp"

extern "C" {
lsqr_param_record* lsqr_param = nullptr;
lsqr_output_record* lsqr_output = nullptr;
}

namespace velquor::vant {

namespace {

// Indexed directly by istop when the report is printed, so the order and the eight entries must
// match the codes 0 to 7 that run assigns.
const char* const stop_messages[8] = {
    "The exact solution is x = x0",
    "The residual Ax - b is small enough, given ATOL and BTOL",
    "The least squares error is small enough, given ATOL",
    "The estimated condition number has exceeded CONLIM",
    "The residual Ax - b is small enough, given machine precision",
    "The least squares error is small enough, given machine precision",
    "The estimated condition number has exceeded machine precision",
    "The iteration limit has been reached"};

// A NaN or infinite entry makes the result non-finite as well; run relies on this to notice bad
// data without scanning A or b.
double nrm2(const double* v, std::uint32_t n) {
  double s = 0.0;
  for (std::uint32_t i = 0; i < n; ++i) s += v[i] * v[i];
  return std::sqrt(s);
}

void scal(double* v, std::uint32_t n, double a) {
  for (std::uint32_t i = 0; i < n; ++i) v[i] *= a;
}

/// The LSQR iteration on an operator of rows x cols: forward(v, u, beta)
/// makes u := Op v + beta u, backward(u, v, beta) makes v := Op^T u + beta v.
template <class Forward, class Backward>
void run(std::uint32_t rows, std::uint32_t cols, Forward&& forward, Backward&& backward, vec* x, const vec* b,
         lsqr_param_record* param, lsqr_output_record* out, bool transposed) {
  // The checks stand before out->var is replaced and x is cleared. The comparisons are written as
  // >= 0 so that NaN, for which they are false, is refused too.
  VANT_REQUIRE(param != nullptr && out != nullptr, "param and output records");
  VANT_REQUIRE(std::isfinite(param->damp), "damp is finite");
  VANT_REQUIRE(param->atol >= 0.0 && std::isfinite(param->atol), "atol >= 0 and finite");
  VANT_REQUIRE(param->btol >= 0.0 && std::isfinite(param->btol), "btol >= 0 and finite");
  VANT_REQUIRE(param->conlim >= 0.0 && std::isfinite(param->conlim), "conlim >= 0 and finite");
  VANT_REQUIRE(param->itnlim >= 0, "itnlim >= 0");
  const bool print = param->print != 0;
  const bool wantvar = out->var != nullptr;
  // A non-null var on entry is the request for variances; its old contents are dropped and
  // replaced by cols zeros, to which the steps add. The pointer is nulled in between so that it
  // never refers to the released vector.
  if (wantvar) {
    vant::vec_release(out->var);
    out->var = nullptr;
    out->var = vant::vec_new_zero(cols, 0);
  }
  VecPtr u(vant::vec_new(rows)), v(vant::vec_new_zero(cols, 0)), w(vant::vec_new_zero(cols, 0));
  // There is no warm start: whatever the caller left in x is discarded.
  std::memset(x->v, 0, sizeof(double) * x->n);
  const double damp = param->damp, atol = param->atol, btol = param->btol, conlim = param->conlim;
  const int itnlim = param->itnlim;
  // conlim = 1e8 gives ctol = 1e-8, compared later with 1 / acond. conlim = 0 switches the limit
  // off, since 1 / acond stays above 0 for any finite acond.
  const double ctol = conlim > 0.0 ? 1.0 / conlim : 0.0;
  const double dampsq = damp * damp;

  if (print) {
    std::printf(transposed ? "LSQR            Least-squares solution of A'x = b\n"
                           : "LSQR            Least-squares solution of  Ax = b\n");
    std::printf("The matrix A has %8d rows  and %8d cols\n", static_cast<int>(rows), static_cast<int>(cols));
    std::printf("damp = %20.14e    wantvar = %8d\n", damp, wantvar ? 1 : 0);
    std::printf("atol = %8.2e                 conlim = %8.2e\n", atol, conlim);
    std::printf("btol = %8.2e                 itnlim = %8d\n", btol, itnlim);
  }

  int itn = 0, istop = 0;
  double anorm = 0.0, acond = 0.0, ddnorm = 0.0, res2 = 0.0, xnorm = 0.0, xxnorm = 0.0, z = 0.0;
  // These start values make the first norm estimate exact: delta = 0 and gambar = rho, so zbar =
  // phi / rho, the length of the first step along the unit vector w.
  double cs2 = -1.0, sn2 = 0.0;
  // The iteration overwrites u, so it works on a copy and b stays as given.
  std::memcpy(u->v, b->v, sizeof(double) * rows);
  double beta = nrm2(u->v, rows), alpha = 0.0;
  // Also false for NaN: alpha then stays 0, and arnorm = 0 * NaN is NaN, which the test before the
  // loop catches.
  if (beta > 0.0) {
    scal(u->v, rows, 1.0 / beta);
    backward(u.get(), v.get(), 0.0);
    alpha = nrm2(v->v, cols);
  }
  if (alpha > 0.0) {
    scal(v->v, cols, 1.0 / alpha);
    std::memcpy(w->v, v->v, sizeof(double) * cols);
  }
  // This is the norm of Op^T b. It is 0 when b is 0 or orthogonal to the range of Op, and x = 0 is
  // then already the solution, with stop reason 0.
  double arnorm = alpha * beta;
  double rhobar = alpha, phibar = beta, bnorm = beta, rnorm = beta;
  double r1norm = rnorm, r2norm = rnorm;
  double test1 = 1.0, test2 = beta != 0.0 ? alpha / beta : 0.0;

  const auto report_line = [&](double t1, double t2) {
    if (!print) return;
    std::printf("%6d %12.5e", itn, x->n > 0 ? x->v[0] : 0.0);
    std::printf(" %10.3e %10.3e", r1norm, r2norm);
    std::printf("  %8.1e %8.1e", t1, t2);
    std::printf(" %8.1e %8.1e \n", anorm, acond);
  };

  // Must come first, because NaN != 0.0 is true and would otherwise lead into the iteration.
  if (!std::isfinite(arnorm)) {
    // A or b holds NaN or infinite values: no step (x stays 0).
    istop = 6;
  } else if (arnorm != 0.0 && itnlim == 0) {
    // No step allowed, and x = 0 is not the solution.
    istop = 7;
  } else if (arnorm != 0.0) {
    if (print)
      std::printf("   Itn      x(1)       r1norm     r2norm  Compatible   LS      Norm A   Cond A \n");
    report_line(test1, test2);
    while (itn < itnlim) {
      ++itn;
      // Bidiagonalization: beta u = A v - alpha u, alpha v = A^T u - beta v.
      forward(v.get(), u.get(), -alpha);
      beta = nrm2(u->v, rows);
      // beta = 0 ends the bidiagonalization: u cannot be normalized, and v and alpha keep their
      // values. Below, sn = 0 then makes theta, tau and the new phibar 0.
      if (beta > 0.0) {
        scal(u->v, rows, 1.0 / beta);
        // Running Frobenius-norm estimate of the damped operator. It pairs the new beta with the
        // alpha of the step before, so it must precede the new alpha: from anorm = 0, alpha = 3,
        // beta = 4 and no damping it gives 5.
        anorm = std::sqrt(anorm * anorm + alpha * alpha + beta * beta + dampsq);
        backward(u.get(), v.get(), -beta);
        alpha = nrm2(v->v, cols);
        // With alpha = 0, arnorm and test2 come out 0 and the step ends the run, so the unscaled v
        // starts no further step.
        if (alpha > 0.0) scal(v->v, cols, 1.0 / alpha);
      }
      // Plane rotation that eliminates the damping parameter.
      const double rhobar1 = std::sqrt(rhobar * rhobar + dampsq);
      // With rhobar = 3 and damp = 4, rhobar1 = 5, cs1 = 0.6 and sn1 = 0.8; phibar = 10 then
      // splits into psi = 8, the share left to the damping rows, and phibar = 6.
      const double cs1 = rhobar / rhobar1, sn1 = damp / rhobar1;
      const double psi = sn1 * phibar;
      phibar = cs1 * phibar;
      // Plane rotation that eliminates the subdiagonal beta.
      const double rho = std::sqrt(rhobar1 * rhobar1 + beta * beta);
      // With rhobar1 = 5 and beta = 12, rho = 13; phibar = 13 splits into phi = 5, which moves x,
      // and phibar = 12, which stays in the residual. phi must be taken before phibar is
      // overwritten.
      const double cs = rhobar1 / rho, sn = beta / rho;
      const double theta = sn * alpha;
      rhobar = -cs * alpha;
      const double phi = cs * phibar;
      phibar = sn * phibar;
      const double tau = sn * phi;
      // Tested before x, w and var change. A 0/0 in either rotation reaches phi as NaN and ends
      // here too.
      if (!std::isfinite(rho) || !std::isfinite(phi) || !std::isfinite(theta)) {
        // A value turned NaN or infinite: x keeps the last iterate.
        istop = 6;
        break;
      }
      // Update x and w.
      const double t1 = phi / rho, t2 = -theta / rho;
      double dknorm = 0.0;
      // The order inside the loop matters: dk and x need the old w[j], and the last line replaces
      // it with the next direction.
      for (std::uint32_t j = 0; j < cols; ++j) {
        const double dk = w->v[j] / rho;
        dknorm += dk * dk;
        // The sums of dk * dk build up estimates of the diagonal of (Op^T Op + damp^2 I)^-1.
        if (wantvar) out->var->v[j] += dk * dk;
        x->v[j] += t1 * w->v[j];
        w->v[j] = v->v[j] + t2 * w->v[j];
      }
      ddnorm += dknorm;
      // Estimate of ||x|| by the rotation of the lower-bidiagonal system.
      const double delta = sn2 * rho;
      // xxnorm holds the squares of the settled z values, while zbar is the provisional last
      // component. It enters xnorm but not xxnorm, because the next rotation changes it into z.
      const double gambar = -cs2 * rho;
      const double rhs = phi - delta * z;
      const double zbar = rhs / gambar;
      xnorm = std::sqrt(xxnorm + zbar * zbar);
      const double gamma = std::sqrt(gambar * gambar + theta * theta);
      cs2 = gambar / gamma;
      sn2 = theta / gamma;
      z = rhs / gamma;
      xxnorm += z * z;
      // Norm and condition estimates and the stopping tests.
      acond = anorm * std::sqrt(ddnorm);
      const double res1 = phibar * phibar;
      res2 += psi * psi;
      // Norm of the damped residual: res1 is what the rotations have not yet removed from b, res2
      // the psi shares collected over all steps.
      rnorm = std::sqrt(res1 + res2);
      arnorm = alpha * std::fabs(tau);
      // Takes the damping part back out to leave ||b - Op x||: rnorm = 5, damp = 2 and xxnorm = 4
      // give 25 - 16 = 9, so r1norm = 3. Rounding can push the difference below 0; r1norm then
      // carries a minus sign as a mark of it.
      const double r1sq = rnorm * rnorm - dampsq * xxnorm;
      r1norm = std::sqrt(std::fabs(r1sq));
      if (r1sq < 0.0) r1norm = -r1norm;
      r2norm = rnorm;
      test1 = rnorm / bnorm;
      // For a zero residual this can be 0/0. NaN fails every comparison below, and test1 = 0 still
      // ends the run with reason 1.
      test2 = arnorm / (anorm * rnorm);
      const double test3 = 1.0 / acond;
      const double t1s = test1 / (1.0 + anorm * xnorm / bnorm);
      // With atol = btol = 1e-8 and anorm * xnorm / bnorm = 2, the limit on test1 is 3e-8.
      const double rtol = btol + atol * anorm * xnorm / bnorm;
      // Later tests overwrite earlier ones, so the lowest code that applies wins: a step that
      // reaches itnlim and also meets rtol reports 1, not 7.
      if (itn >= itnlim) istop = 7;
      // The form 1 + t <= 1 holds once t is lost in rounding, as with t = 1e-17. It stops the run
      // at machine precision even when atol, btol and conlim are 0.
      if (1.0 + test3 <= 1.0) istop = 6;
      if (1.0 + test2 <= 1.0) istop = 5;
      if (1.0 + t1s <= 1.0) istop = 4;
      if (test3 <= ctol) istop = 3;
      if (test2 <= atol) istop = 2;
      if (test1 <= rtol) istop = 1;
      report_line(test1, test2);
      if (istop != 0) break;
    }
  }
  // Filled on every path through the iteration. When no step was taken, r1norm and r2norm are both
  // ||b||, and anorm, acond and xnorm are 0.
  out->istop = istop;
  out->itn = itn;
  out->r1norm = r1norm;
  out->r2norm = r2norm;
  out->anorm = anorm;
  out->acond = acond;
  out->arnorm = arnorm;
  out->xnorm = xnorm;
  if (print) {
    std::printf("LSQR finished\n");
    std::printf("%s\n", stop_messages[istop]);
    std::printf("istop =%8d   r1norm =%8.1e    anorm =%8.1e   arnorm =%8.1e\n", istop, r1norm, anorm, arnorm);
    std::printf("itn   =%8d   r2norm =%8.1e    acond =%8.1e   xnorm  =%8.1e\n", itn, r2norm, acond, xnorm);
    std::printf("\nSolution: ");
    // Pushes out the buffered text so that it precedes the vector, whatever way vec_print writes.
    std::fflush(stdout);
    vant::vec_print(x);
  }
}

void require_real(const vec* v, const char* text) {
  VANT_REQUIRE(v != nullptr, text);
  VANT_REQUIRE(v->is_complex == 0, "real vector");
}

// Both submatrix products call this, so the row list is scanned again at each product, twice per
// LSQR step.
void require_rs(const smat* A, const rs_info* rs) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(rs != nullptr, "rs != ((void *)0)");
  VANT_REQUIRE(!A->sym, "! A->sym");
  VANT_REQUIRE(A->is_complex == 0 && A->a != nullptr, "real A with values");
  VANT_REQUIRE(rs->col_mark != nullptr && rs->col_pos != nullptr && rs->row_lst != nullptr, "rs records");
  // The products look up the column index of each stored entry, selected or not, so both records
  // must span all columns of A and not just the selected ones.
  VANT_REQUIRE(rs->col_mark->size >= A->n && rs->col_pos->n >= A->n, "column records cover A's columns");
  for (std::uint32_t t = 0; t < rs->row_lst->n; ++t)
    VANT_REQUIRE(rs->row_lst->p[t] >= 0 && static_cast<std::uint32_t>(rs->row_lst->p[t]) < A->m,
                 "listed rows inside A");
}

}  // namespace

// ------------------------------------------------------------------ records

lsqr_param_record* lsqr_init(lsqr_param_record** param, lsqr_output_record** output) {
  // Holds the first record while the second is allocated, so a failure there does not leak it;
  // ownership is given up once both exist.
  std::unique_ptr<lsqr_param_record, FreeDeleter> owner(alloc_zero<lsqr_param_record>(1));
  lsqr_output_record* o = alloc_zero<lsqr_output_record>(1);
  lsqr_param_record* p = owner.release();
  p->damp = 0.0;
  p->atol = 1e-8;
  p->btol = 1e-8;
  p->conlim = 0.0;
  p->itnlim = 50;
  p->print = 1;
  if (param != nullptr) *param = p;
  if (output != nullptr) *output = o;
  return p;
}

// var belongs to the output record and goes with it, so a caller who wants to keep the variances
// must take them out first.
void lsqr_free(lsqr_param_record* param, lsqr_output_record* output) {
  if (output != nullptr) vant::vec_release(output->var);
  std::free(output);
  std::free(param);
}

// Turns off the report that lsqr_init enables by default.
LsqrRecords::LsqrRecords() {
  vant::lsqr_init(&param, &output);
  param->print = 0;
}

LsqrRecords::~LsqrRecords() { vant::lsqr_free(param, output); }

// -------------------------------------------------------------- whole smat

void lsqr(const smat* A, int transposed, vec* x, const vec* b, lsqr_param_record* param, lsqr_output_record* output) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  check_nnz(A);
  // The value array may be absent when the matrix stores no entries, since ia[m] = 0 means that
  // nothing is read from it.
  VANT_REQUIRE(A->is_complex == 0 && (A->a != nullptr || A->ia[A->m] == 0), "real A with values");
  require_real(x, "x != ((void *)0)");
  require_real(b, "b != ((void *)0)");
  // Sizes of the operator, not of A: a 100 x 20 matrix used transposed gives rows = 20 and cols =
  // 100, so b has 20 entries and x has 100.
  const std::uint32_t rows = transposed ? A->n : A->m, cols = transposed ? A->m : A->n;
  VANT_REQUIRE(x->n == cols, "x->n == number of columns");
  VANT_REQUIRE(b->n == rows, "b->n == number of rows");
  // run clears x before it copies b, so shared storage would wipe out the right-hand side.
  VANT_REQUIRE(x->v != b->v || x->n == 0, "x and b distinct");
  const auto op = [A](bool trans) {
    return [A, trans](vec* in, vec* out, double beta) {
      if (trans)
        vant::smat_gemv_trans(A, in, out, 1.0, beta);
      else
        vant::smat_gemv(A, in, out, 1.0, beta);
    };
  };
  // The two flags are opposites, which makes the second callable the transpose of the first in
  // both modes.
  run(rows, cols, op(transposed != 0), op(transposed == 0), x, b, param, output, transposed != 0);
}

// ------------------------------------------------- selected rows and columns

rs_info* rs_info_new(int n) {
  VANT_REQUIRE(n >= 0, "n >= 0");
  // Frees a partly built record through rs_info_free if a later allocation fails; members not
  // reached yet are still null from the zeroed allocation.
  struct Deleter {
    void operator()(rs_info* r) const noexcept { vant::rs_info_free(r); }
  };
  std::unique_ptr<rs_info, Deleter> info(alloc_zero<rs_info>(1));
  // One size serves the row and the column records, so for a matrix with more columns than rows n
  // must reach the column count, or require_rs refuses it.
  const std::uint32_t size = static_cast<std::uint32_t>(n);
  info->col_mark = vant::bitvec_new(size);
  info->row_mark = vant::bitvec_new(size);
  info->col_pos = vant::perm_new(size);
  info->row_lst = vant::perm_new(size);
  info->row_pos = vant::perm_new(size);
  return info.release();
}

void rs_info_free(rs_info* info) {
  if (info == nullptr) return;
  vant::bitvec_release(info->col_mark);
  vant::bitvec_release(info->row_mark);
  vant::perm_free(info->col_pos);
  vant::perm_free(info->row_lst);
  vant::perm_free(info->row_pos);
  std::free(info);
}

int rs_info_setup() { return 1; }

vec* smat_gemv_rs(const smat* A, const vec* x, vec* y, const rs_info* rs, double alpha, double beta) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(x != nullptr, "x != ((void *)0)");
  require_rs(A, rs);
  VANT_REQUIRE(rs->col_cnt >= 0 && static_cast<std::uint32_t>(rs->col_cnt) == x->n, "rs->col_cnt == x->n");
  DstVec out(y);
  // A null y asks for a new vector with one entry per listed row, which is returned.
  if (y == nullptr) out.adopt(vant::vec_new_zero(rs->row_lst->n, 0));
  y = out.ptr;
  VANT_REQUIRE(rs->row_lst->n == y->n, "rs->row_lst->n == y->n");
  VANT_REQUIRE(x->is_complex == 0 && y->is_complex == 0 && (x->v != y->v || x->n == 0), "real x and y, distinct");
  const std::int32_t first = rs->col_first;
  // Output entry t belongs to row row_lst[t] of A. With col_first = 2, columns 1, 2 and 5 marked,
  // col_pos[2] = 0 and col_pos[5] = 1, a row holding those three columns skips column 1 and gives
  // s = a2 * x[0] + a5 * x[1].
  for (std::uint32_t t = 0; t < rs->row_lst->n; ++t) {
    const std::int32_t r = rs->row_lst->p[t];
    double s = 0.0;
    for (std::int32_t k = A->ia[r]; k < A->ia[r + 1]; ++k) {
      const std::int32_t j = A->ja[k];
      if (j >= first && vant::bitvec_is_set(rs->col_mark, static_cast<std::uint32_t>(j))) {
        const std::int32_t q = rs->col_pos->p[j];
        // col_cnt equals x->n by the check above, so this bound also keeps the read of x in range.
        VANT_REQUIRE(q >= 0 && q < rs->col_cnt, "column position inside x");
        s += A->a[k] * x->v[q];
      }
    }
    // With beta = 0 the old y is not read, so NaN or unset entries there cannot reach the result
    // through 0 * NaN.
    y->v[t] = beta != 0.0 ? alpha * s + beta * y->v[t] : alpha * s;
  }
  return out.release();
}

vec* smat_gemv_trans_rs(const smat* A, const vec* x, vec* y, const rs_info* rs, double alpha, double beta) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(x != nullptr, "x != ((void *)0)");
  require_rs(A, rs);
  VANT_REQUIRE(rs->col_cnt >= 0, "rs->col_cnt >= 0");
  DstVec out(y);
  if (y == nullptr) out.adopt(vant::vec_new_zero(static_cast<std::uint32_t>(rs->col_cnt), 0));
  y = out.ptr;
  VANT_REQUIRE(static_cast<std::uint32_t>(rs->col_cnt) == y->n, "rs->col_cnt == y->n");
  VANT_REQUIRE(rs->row_lst->n == x->n, "rs->row_lst->n == x->n");
  VANT_REQUIRE(x->is_complex == 0 && y->is_complex == 0 && (x->v != y->v || x->n == 0), "real x and y, distinct");
  // Scaling is done once, ahead of the loop, because several rows may add into the same y[q].
  if (beta != 0.0)
    scal(y->v, y->n, beta);
  else
    std::memset(y->v, 0, sizeof(double) * y->n);
  const std::int32_t first = rs->col_first;
  // Scatters each listed row into y with the same column filter and positions as smat_gemv_rs. The
  // two must stay exact transposes or the LSQR recurrences lose their meaning; a row listed twice
  // counts twice in both.
  for (std::uint32_t t = 0; t < rs->row_lst->n; ++t) {
    const std::int32_t r = rs->row_lst->p[t];
    const double xt = alpha * x->v[t];
    for (std::int32_t k = A->ia[r]; k < A->ia[r + 1]; ++k) {
      const std::int32_t j = A->ja[k];
      if (j >= first && vant::bitvec_is_set(rs->col_mark, static_cast<std::uint32_t>(j))) {
        const std::int32_t q = rs->col_pos->p[j];
        VANT_REQUIRE(q >= 0 && q < rs->col_cnt, "column position inside y");
        y->v[q] += A->a[k] * xt;
      }
    }
  }
  return out.release();
}

void lsqr_rs(const smat* A, int transposed, vec* x, const vec* b, lsqr_param_record* param,
             lsqr_output_record* output, const rs_info* rs) {
  // Comes first because the sizes below are read through rs->row_lst.
  require_rs(A, rs);
  require_real(x, "x != ((void *)0)");
  require_real(b, "b != ((void *)0)");
  // The submatrix has the listed rows and the selected columns; the
  // transposed problem exchanges the roles of x and b.
  const std::uint32_t nrows = rs->row_lst->n, ncols = static_cast<std::uint32_t>(rs->col_cnt);
  if (transposed) {
    VANT_REQUIRE(nrows == x->n, "rs->row_lst->n == x->n");
    VANT_REQUIRE(ncols == b->n, "rs->col_cnt == b->n");
  } else {
    VANT_REQUIRE(nrows == b->n, "rs->row_lst->n == b->n");
    VANT_REQUIRE(ncols == x->n, "rs->col_cnt == x->n");
  }
  VANT_REQUIRE(x->v != b->v || x->n == 0, "x and b distinct");
  const auto fwd = [A, rs](vec* in, vec* out, double beta) { vant::smat_gemv_rs(A, in, out, rs, 1.0, beta); };
  const auto bwd = [A, rs](vec* in, vec* out, double beta) { vant::smat_gemv_trans_rs(A, in, out, rs, 1.0, beta); };
  // With 3 listed rows and 2 selected columns, the transposed problem has an x of 3 and a b of 2
  // entries, so run gets 2 x 3 and the products change places.
  if (transposed)
    run(ncols, nrows, bwd, fwd, x, b, param, output, true);
  else
    run(nrows, ncols, fwd, bwd, x, b, param, output, false);
}

}  // namespace velquor::vant
