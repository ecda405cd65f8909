// ILDLT_STPIV: the pivoted incomplete L D L^T with delayed 1x1/2x2 pivots as
// a preconditioner kind (selection name "ILDLT_SP"), and the ground that the
// pivoted incomplete LDL^T kinds share: the parameters and their checks, the
// factor record ildlt_piv_info, the triangular and block-diagonal solves,
// the accessors, and the split of a factor into its leading part, the
// coupling block and the trailing Schur complement.
//
// P A P^T ~ L D L^T with P the factor's permutation, L unit lower triangular
// (stored by columns without its diagonal; a 2x2 block (k, k+1) keeps both
// columns interleaved in row k of the stored matrix, row k+1 empty) and D
// block diagonal.  The factorization itself is precon_ildlt_stpiv_factor.cpp.
//
// Example: the block [[4, 1], [1, 0]] with empty L maps b = (1, 0) to
// x = (0, 1) and b = (0, 1) to x = (1, -4).
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>

#include "iterative/precond/precon_params.hpp"
#include "iterative/sparse/smat_internal.hpp"
#include "iterative/krylov/vant_krylov.hpp"
#include "iterative/precond/ildlt/vant_stpiv.hpp"
#include "velquor_vant.h"

// Checks the options of a pivoted incomplete LDL^T, keeps its factor in the record behind
// Precon::M, and applies, exports, splits and frees that factor. Creation leaves a zeroed record,
// set-up fills it through precon_ildlt_stpiv_factorize, and solves and exports refuse to run until
// L, D, D_offdiag and the 2x2 marks exist. A full solve permutes into work_fw, eliminates with L
// there, runs the combined D and L^T pass into work_bw, and permutes back. The solves share these
// two work vectors through the record, so two full solves on one factor must not overlap. A split
// cuts the record down in place, after which it describes the leading block alone.
#define VANT_SOURCE "src/iterative/precond/ildlt/precon_ildlt_stpiv.cpp"

extern "C" {

// The first two function slots hold the same routine: the operator it applies, P^T (L D L^T)^-1 P,
// equals its own plain transpose, also for complex values, where nothing is conjugated.
const Precon ildlt_stpiv_class = {"ILDLT_STPIV",
                                  ::precon_ildlt_stpiv_apply,
                                  ::precon_ildlt_stpiv_apply,
                                  ::precon_ildlt_stpiv_create,
                                  ::precon_ildlt_stpiv_setup,
                                  ::precon_ildlt_stpiv_free,
                                  nullptr,
                                  nullptr,
                                  {0.001, 10.0, 1e-8, 0.1},
                                  {0, 1, 2, 1, 0},
                                  0,
                                  0,
                                  nullptr};

}  // extern "C"

namespace velquor::vant {

namespace {

using cplx = std::complex<double>;
// Largest 32-bit integer, so it cannot be a row index of a real entry. precon_ildlt_stpiv_fc_split
// refuses the factor when it meets this value in a slot that must hold an index.
constexpr std::int32_t pair_mark = 2147483647;

/// Complex division by Smith's scaling (divide through by the component of
/// the divisor of larger magnitude).
inline cplx smith(cplx a, cplx b) {
  // Scaling by the ratio r, at most 1 in magnitude, avoids forming br*br + bi*bi, which could
  // overflow or underflow although the quotient is representable. Example: (1+2i)/(3+4i) takes the
  // second branch with r = 0.75 and den = 6.25, giving 2.75/6.25 = 0.44 and 0.5/6.25 = 0.08.
  const double br = b.real(), bi = b.imag();
  if (std::fabs(br) >= std::fabs(bi)) {
    const double r = bi / br, den = br + bi * r;
    return {(a.real() + a.imag() * r) / den, (a.imag() - a.real() * r) / den};
  }
  const double r = br / bi, den = bi + br * r;
  return {(a.real() * r + a.imag()) / den, (a.imag() * r - a.real()) / den};
}
// The two overloads let the solve templates use one spelling: plain division for real values,
// Smith's scaling for complex ones.
inline double divide(double a, double b) { return a / b; }
inline cplx divide(cplx a, cplx b) { return smith(a, b); }

// The cast is unchecked, so P must be a preconditioner whose M really is an ildlt_piv_info. A
// record that has not been set up yet passes here; require_factor is the test for that.
ildlt_piv_info* info_of(Precon* P) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  VANT_REQUIRE(P->M != nullptr, "precon->M != ((void *)0)");
  return static_cast<ildlt_piv_info*>(P->M);
}

// The record starts zeroed, so before the first set-up these pointers are null and the solves stop
// here instead of dereferencing them.
void require_factor(const ildlt_piv_info* info) {
  VANT_REQUIRE(info != nullptr, "info != ((void *)0)");
  VANT_REQUIRE(info->L != nullptr && info->D != nullptr && info->D_offdiag != nullptr && info->pivots_2x2 != nullptr,
               "a set-up factor");
}

/// Bit k of the 2x2 marks (bit k mod 32 of word k / 32), read in place: the
/// solves test it once per column.
bool is_2x2(const ildlt_piv_info* info, std::uint32_t k) { return (info->pivots_2x2->bits[k >> 5] >> (k & 31u)) & 1u; }

/// y := L^-1 y in place (unit lower L by columns, 2x2 columns interleaved).
template <class S>
void forward(const ildlt_piv_info* info, S* y) {
  // Row k of the stored matrix is column k of L, so each finished y[k] is subtracted from the
  // later entries it touches. For a pair, slot s holds the row index and the value of column k,
  // slot s + 1 the value of column k + 1. Example: a pair at 0 and 1 with values 0.5 and 0.25 for
  // row 2 turns y = (2, 4, 10) into (2, 4, 8).
  const smat* L = info->L;
  const S* a = reinterpret_cast<const S*>(L->a);
  const std::uint32_t n = L->m;
  for (std::uint32_t k = 0; k < n;) {
    if (is_2x2(info, k) && k + 1 < n) {
      // Both values of the pair are final at this point: the coupling inside a 2x2 block belongs
      // to D, not to L, so y[k + 1] needs no update from y[k].
      const S y0 = y[k], y1 = y[k + 1];
      for (std::int32_t s = L->ia[k]; s < L->ia[k + 1]; s += 2) y[L->ja[s]] -= a[s] * y0 + a[s + 1] * y1;
      k += 2;
    } else {
      const S yk = y[k];
      for (std::int32_t s = L->ia[k]; s < L->ia[k + 1]; ++s) y[L->ja[s]] -= a[s] * yk;
      k += 1;
    }
  }
}

/// z := L^-T D^-1 y (with_d) or L^-T y.
template <class S>
void backward(const ildlt_piv_info* info, const S* y, S* z, bool with_d) {
  const smat* L = info->L;
  const S* a = reinterpret_cast<const S*>(L->a);
  const S* D = reinterpret_cast<const S*>(info->D->v);
  const S* Doff = reinterpret_cast<const S*>(info->D_offdiag->v);
  // Signed 64-bit, so that the descending loop can step below zero and stop; an order of zero
  // starts at -1 and does nothing.
  std::int64_t k = static_cast<std::int64_t>(L->m) - 1;
  while (k >= 0) {
    // Both rows of a pair carry a mark. Coming from above, the loop therefore meets the second row
    // first and takes k - 1 as its partner, whereas forward meets the first row and takes k + 1.
    if (k >= 1 && is_2x2(info, static_cast<std::uint32_t>(k))) {
      const std::int64_t t = k - 1;
      S zt = y[t], zt1 = y[t + 1];
      if (with_d) {
        // Solves [[D[t], c], [c, D[t+1]]] after dividing through by c, which avoids forming c * c;
        // c must be nonzero. Example: D = (4, 0) and c = 1 give p = 0, q = 4, delta = -1, so y =
        // (0, 1) becomes zt = 1 and zt1 = -4.
        const S c = Doff[t];
        const S p = divide(D[t + 1], c), q = divide(D[t], c);
        const S delta = divide(divide(S(1.0), p * q - S(1.0)), c);
        zt = (p * y[t] - y[t + 1]) * delta;
        zt1 = (q * y[t + 1] - y[t]) * delta;
      }
      // The stored columns of L serve as rows of L^T, so this is a dot product with entries of z
      // at larger indices, which the descending order has already finished.
      for (std::int32_t s = L->ia[t]; s < L->ia[t + 1]; s += 2) {
        const S zj = z[L->ja[s]];
        zt -= a[s] * zj;
        zt1 -= a[s + 1] * zj;
      }
      z[t] = zt;
      z[t + 1] = zt1;
      k = t - 1;
    } else {
      // D^-1 is applied on the fly: block k of D^-1 y needs no other part of y, so a separate pass
      // over D would gain nothing.
      S zk = with_d ? divide(y[k], D[k]) : y[k];
      for (std::int32_t s = L->ia[k]; s < L->ia[k + 1]; ++s) zk -= a[s] * z[L->ja[s]];
      z[k] = zk;
      k -= 1;
    }
  }
}

/// dst := P src (scattered by p) or a plain copy.
void scatter(vec* dst, const vec* src, const perm* p) {
  if (p != nullptr)
    vant::vec_copy_permute(dst, src, p);
  else
    vant::vec_copy(dst, src);
}

void require_vectors(const ildlt_piv_info* info, const vec* out, const vec* in) {
  VANT_REQUIRE(in != nullptr && out != nullptr, "x != ((void *)0)");
  VANT_REQUIRE(info->L->m == in->n, "info->L->m == x->n");
  VANT_REQUIRE(out->n == in->n, "out->n == x->n");
  VANT_REQUIRE(in->is_complex == info->is_complex && out->is_complex == info->is_complex,
               "x->is_complex == info->is_complex");
  // All three solves demand both work vectors, even where one is not used. The split shrinks them
  // together with L, so this test still holds for the leading factor.
  VANT_REQUIRE(info->work_fw != nullptr && info->work_bw != nullptr && info->work_fw->n == in->n &&
                   info->work_bw->n == in->n,
               "work vectors of the factor's order");
}

}  // namespace

void PivInfoDeleter::operator()(ildlt_piv_info* info) const noexcept {
  guard_void([&] {
    // Null is filtered here because precon_ildlt_stpiv_fact_free refuses a null record.
    if (info != nullptr) vant::precon_ildlt_stpiv_fact_free(info);
  });
}

// ------------------------------------------------------------------ opening

void stpiv_opening(StpivOptions& o, const smat* A, struct timeval* timer) {
  // Beyond checking, this routine settles values in o for the factorization: max_fill, compensate,
  // estimate, and kappa when it was not positive. The caller must therefore go on with the same o,
  // not with a copy taken earlier.
  const char* name = o.kind == PivKind::colpiv ? "COLPIV" : o.kind == PivKind::wspiv ? "WSPIV" : "STPIV";
  _vant_print_stat_msg("Setting up incomplete LDL^T %s (drop: %4.1e, %4.1e;  1x1: %4.1e;  2x2: %4.1e) ...", name,
                       o.drop_tol, o.fill_factor, o.pivot_1x1, o.pivot_2x2);
  gettimeofday(timer, nullptr);
  if (o.max_fill_strategy != 1) refuse("Max fill strategy %d unknown.", o.max_fill_strategy);
  // Values that would turn into a factor of infinities (a 1x1 threshold of
  // +inf replaces every pivot by it) or into an integer they do not fit
  // (a NaN fill factor) are refused; kappa may be +inf (no bound).
  const char* kind = o.kind == PivKind::colpiv  ? "ILDLT_COLPIV"
                     : o.kind == PivKind::wspiv ? "ILDLT_WSPIV"
                                                : "ILDLT_STPIV";
  params::finite(kind, "the drop tolerance", o.drop_tol);
  params::number(kind, "the fill factor", o.fill_factor);
  params::pivot_threshold(kind, "the 1x1 pivot threshold", o.pivot_1x1);
  params::finite(kind, "the 2x2 pivot threshold", o.pivot_2x2);
  params::number(kind, "kappa", o.kappa);
  if (o.kind == PivKind::stpiv) params::range(kind, "the estimator strategy", o.estimator_strategy, 0, 5);
  // The COLPIV and WSPIV kinds take real matrices only.
  if (o.kind != PivKind::stpiv && A->is_complex) precondition_failed(__func__, "is_complex == 0");
  if (!A->sym) _vant_print_warn_msg("Use ILDL^T only with really symmetric matrices!");
  const std::int64_t n = A->m;
  const std::int64_t nnz = A->ia[A->m];
  // Symmetric storage holds one triangle with the diagonal, so the full count doubles the entries
  // and takes the diagonal off once. This counts on a fully stored diagonal. Example: n = 100 and
  // nnz = 300 give 500 entries, 5 per row, and a fill factor of 10 then gives max_fill = 50.
  const std::int64_t nnz_full = A->sym ? 2 * nnz - n : nnz;
  double fill = o.fill_factor;
  // A fill factor of zero or less asks for no real limit: with n in its place, any average of at
  // least one entry per row reaches the cap of n below.
  if (fill <= 0.0) fill = static_cast<double>(n);
  const double mf = n > 0 ? static_cast<double>(nnz_full) * fill / static_cast<double>(n) : 0.0;
  // The cap is taken in double, before the conversion, because converting a double that does not
  // fit an int is undefined.
  o.max_fill = static_cast<int>(std::min(mf, static_cast<double>(n > 0 ? n : 0)));
  VANT_DEBUG(" - Determine max_fill on avg. row length (max: %d).", o.max_fill);
  if (o.drop_style >= 0 && o.drop_style <= 2) VANT_DEBUG(" - Use %s dropping.", ::vant_drop_style_names[o.drop_style]);
  if (o.small_pivot_option == 1) VANT_DEBUG(" - Perturb scalar pivots smaller than %.2e ", o.pivot_1x1);
  if (o.small_pivot_option == 0) VANT_DEBUG(" - Ignore small scalar pivots");
  if (o.small_pivot_option == 2) VANT_DEBUG(" - Delay scalar pivots smaller than %.2e", o.pivot_1x1);
  // COLPIV knows the tri-diagonal (1) and the column (2) test; STPIV and
  // WSPIV the tri-diagonal test and maximum dominance (3).
  const int second = o.kind == PivKind::colpiv ? 2 : 3;
  if (o.pivot_2x2_option == 1) {
    VANT_DEBUG(" - Tri-diagonal 2x2 pivoting (%.2e) ", o.pivot_2x2);
  } else if (o.pivot_2x2_option == second && second == 2) {
    VANT_DEBUG(" - Column 2x2 pivoting (%.2e) ", o.pivot_2x2);
  } else if (o.pivot_2x2_option == second) {
    VANT_DEBUG(" - Maximum DOMINANCE 2x2 pivoting.");
    if (A->is_complex) refuse("Maximum dominance 2x2 pivoting is defined for real matrices only.");
  } else if (o.pivot_2x2_option >= 0 && o.pivot_2x2_option <= 3) {
    refuse("Pivoting option not supported!");
  } else {
    refuse("Unknown pivoting option: %d!", o.pivot_2x2_option);
  }
  o.compensate = false;
  if (o.compensation_option == 0) {
    VANT_DEBUG(" - NO diagonal compensation.");
  } else if (o.compensation_option == 1 || o.compensation_option == 2) {
    if (o.compensation_option == 1)
      VANT_DEBUG(" - COMPENSATE diagonal for target vector.");
    else if (o.kind == PivKind::stpiv)
      VANT_DEBUG(" - COMPENSATE diagonal for eigenvector target vector.");
    else
      VANT_DEBUG(" - COMPENSATE diagonal for eigen target vector.");
    // The target must match A in order and in real or complex type, since the loop below reads it
    // with A's layout: complex entries take two doubles, real part first. A complex entry counts
    // as zero when both parts are zero.
    VANT_REQUIRE(o.compens_target != nullptr && o.compens_target->n == A->m &&
                     o.compens_target->is_complex == A->is_complex,
                 "compens_target->n == A->m");
    for (std::uint32_t i = 0; i < A->m; ++i) {
      const double re = o.compens_target->v[A->is_complex ? 2 * i : i];
      const double im = A->is_complex ? o.compens_target->v[2 * i + 1] : 0.0;
      VANT_REQUIRE(re != 0.0 || im != 0.0, "compens_target->v[i] != 0");
    }
    o.compensate = true;
  }
  if (o.kappa > 0.0)
    VANT_DEBUG(" - Postponing for |L^(-1)(k,:)| > kappa (%.2e).", o.kappa);
  else
    o.kappa = DBL_MAX;
  if (o.drop_style == 2) refuse("Dropping style `%d' not supported.", o.drop_style);
  if (o.drop_style != 0 && o.drop_style != 1) refuse("Unknown dropping style.");
  // The estimates of complex values are defined for strategy 3 only; with
  // another strategy they are skipped, which inverse-based dropping cannot
  // do without.
  o.estimate = !(A->is_complex && o.estimator_strategy != 3);
  if (o.kind != PivKind::stpiv) {
    // ILDLT_CP estimates with its own single-column form; ILDLT_WS not at all.
    o.estimate = false;
    return;
  }
  if (!o.estimate && o.drop_style == 1)
    refuse("Inverse-based dropping of complex matrices needs the estimator strategy 3.");
}

// --------------------------------------------------------- object and record

Precon* precon_ildlt_stpiv_create() {
  Precon* P = precon_from_class(::ildlt_stpiv_class);
  // Zeroed memory matters here: set-up reads a null L as "no factor yet", and a zero owns_perm
  // keeps a permutation given by the caller from being freed.
  P->M = std::calloc(1, sizeof(ildlt_piv_info));
  if (P->M == nullptr) {
    std::free(P);
    report_memory_failure("ERROR during cleared memory allocation!");
    throw MemoryError();
  }
  return P;
}

Precon* precon_ildlt_stpiv_create_param(int drop_style, int small_pivot_option, int pivot_2x2_option,
                                        int max_fill_strategy, int compensation_option, vec* compens_target,
                                        double drop_tol, double pivot_1x1, double pivot_2x2, double fill_factor,
                                        perm* p, int is_complex) {
  Precon* P = vant::precon_ildlt_stpiv_create();
  params::write(*P, StpivParams{drop_style, max_fill_strategy, small_pivot_option, pivot_2x2_option,
                                compensation_option, drop_tol, fill_factor, pivot_1x1, pivot_2x2});
  auto* info = static_cast<ildlt_piv_info*>(P->M);
  // The target and the permutation are stored as pointers, not copied, and owns_perm stays zero.
  // The caller keeps ownership and must keep both alive while the preconditioner uses them.
  info->compens_target = compens_target;
  info->perm = p;
  info->is_complex = is_complex;
  return P;
}

int precon_ildlt_stpiv_setup(Precon* P, smat* A) {
  ildlt_piv_info* info = info_of(P);
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  // A second set-up replaces the first factor (a given ordering is kept).
  if (info->L != nullptr) {
    // A permutation the record owns came with the old factor and goes with it; one given by the
    // caller is carried over to the new factorization.
    perm* given = info->owns_perm ? nullptr : info->perm;
    vec* target = info->compens_target;
    const int cpx = info->is_complex;
    if (info->owns_perm) vant::perm_free(info->perm);
    vant::vec_release(info->D);
    vant::vec_release(info->D_offdiag);
    SmatDeleter{}(info->L);
    BitvecDeleter{}(info->pivots_2x2);  // absent when nothing was factorized
    vant::vec_release(info->work_bw);
    vant::vec_release(info->work_fw);
    // Clearing the whole record removes the freed pointers, so a later free cannot release them
    // twice if the new factorization fails.
    std::memset(info, 0, sizeof *info);
    info->perm = given;
    info->compens_target = target;
    info->is_complex = cpx;
  }
  // The parameters are read from P at each set-up, so values changed between two set-ups take
  // effect in the second.
  const StpivParams par = params::read<StpivParams>(*P);
  vant::precon_ildlt_stpiv_factorize(info, par.drop_style, par.max_fill_strategy, par.small_pivot_option,
                                     par.pivot_2x2_option, par.compensation_option, par.drop_tol, par.fill_factor,
                                     par.pivot_1x1, par.pivot_2x2, -1.0, info->compens_target, 0, 0, A);
  const StpivResults r{static_cast<int>(info->L->nnz)};
  params::write(*P, r);
  // P refers to the caller's matrix without owning it; precon_ildlt_stpiv_free does not release
  // it.
  P->A = A;
  return r.nnz_L;
}

vec* ildlt_stpiv_fw_bw_solve_ldlt(ildlt_piv_info* info, vec* out, const vec* in, const perm* p) {
  require_factor(info);
  require_vectors(info, out, in);
  // The input is read here and out is written after both sweeps, so in and out may be the same
  // vector. The result is P^T L^-T D^-1 L^-1 P in, with P the identity when p is null.
  scatter(info->work_fw, in, p);
  if (info->is_complex) {
    auto* y = reinterpret_cast<cplx*>(info->work_fw->v);
    forward(info, y);
    backward(info, y, reinterpret_cast<cplx*>(info->work_bw->v), true);
  } else {
    forward(info, info->work_fw->v);
    backward(info, info->work_fw->v, info->work_bw->v, true);
  }
  if (p != nullptr)
    vant::vec_copy_permute_inverse(out, info->work_bw, p);
  else
    vant::vec_copy(out, info->work_bw);
  return out;
}

void ildlt_stpiv_fw_solve_l(ildlt_piv_info* info, vec* out, const vec* in, const perm* p) {
  require_factor(info);
  require_vectors(info, out, in);
  // The forward half works directly in out and yields L^-1 P in. Neither this half nor
  // ildlt_stpiv_bw_solve_lt applies D, so chaining the two gives the full solve only with D^-1
  // applied in between.
  scatter(out, in, p);
  if (info->is_complex)
    forward(info, reinterpret_cast<cplx*>(out->v));
  else
    forward(info, out->v);
}

vec* ildlt_stpiv_bw_solve_lt(ildlt_piv_info* info, vec* out, const vec* in, const perm* p) {
  require_factor(info);
  require_vectors(info, out, in);
  // The sweep fills work_bw rather than out, because the result still has to be permuted back; in
  // is left as it was unless the caller passes it as out too.
  if (info->is_complex)
    backward(info, reinterpret_cast<const cplx*>(in->v), reinterpret_cast<cplx*>(info->work_bw->v), false);
  else
    backward(info, in->v, info->work_bw->v, false);
  if (p != nullptr)
    vant::vec_copy_permute_inverse(out, info->work_bw, p);
  else
    vant::vec_copy(out, info->work_bw);
  return out;
}

vec* precon_ildlt_stpiv_apply(vec* out, Precon* P, vec* in) {
  ildlt_piv_info* info = info_of(P);
  require_factor(info);
  VANT_REQUIRE(in != nullptr, "x != ((void *)0)");
  VANT_REQUIRE(info->L->m == in->n, "info->L->m == x->n");
  DstVec o(out);
  // Without an output vector a new one of the factor's order and type is made, and the caller
  // receives it. The holder o keeps it until the solve has succeeded.
  if (out == nullptr) o.adopt(vant::vec_new_zero(info->L->m, info->is_complex));
  vant::ildlt_stpiv_fw_bw_solve_ldlt(info, o.ptr, in, info->perm);
  return o.release();
}

smat* precon_ildlt_stpiv_get_L(Precon* P) {
  const ildlt_piv_info* info = info_of(P);
  require_factor(info);
  const smat* L = info->L;
  const std::uint32_t n = L->m;
  const int w = info->is_complex ? 2 : 1;
  const std::int64_t lnnz = L->ia[n];
  // The room is an upper bound. L's count already includes both slots of each pair, so the rows
  // written take n + lnnz entries and the array is shrunk at the end.
  SmatPtr R(vant::smat_new_nnz(n, n, static_cast<std::uint32_t>(n + 2 * lnnz), info->is_complex ? 2 : 0));
  std::int64_t d = 0;
  const auto put = [&](std::int32_t col, const double* v) {
    R->ja[d] = col;
    for (int s = 0; s < w; ++s) R->a[w * d + s] = v != nullptr ? v[s] : (s == 0 ? 1.0 : 0.0);
    ++d;
  };
  for (std::uint32_t k = 0; k < n;) {
    const bool pair = is_2x2(info, k) && k + 1 < n;
    // Each row of the result is one column of L, now with its unit diagonal written out. Example:
    // a pair at 0 and 1 with values 0.5 and 0.25 for row 2 becomes row 0 = (0: 1, 2: 0.5) and row
    // 1 = (1: 1, 2: 0.25).
    put(static_cast<std::int32_t>(k), nullptr);
    const int step = pair ? 2 : 1;
    for (std::int32_t s = L->ia[k]; s < L->ia[k + 1]; s += step) put(L->ja[s], L->a + static_cast<std::size_t>(w) * s);
    R->ia[k + 1] = static_cast<std::int32_t>(d);
    if (pair) {
      put(static_cast<std::int32_t>(k + 1), nullptr);
      for (std::int32_t s = L->ia[k]; s < L->ia[k + 1]; s += 2)
        put(L->ja[s], L->a + static_cast<std::size_t>(w) * (s + 1));
      R->ia[k + 2] = static_cast<std::int32_t>(d);
    }
    k += step;
  }
  vant::smat_realloc(R.get(), static_cast<std::uint32_t>(d));
  return R.release();
}

smat* precon_ildlt_stpiv_get_D(Precon* P) {
  const ildlt_piv_info* info = info_of(P);
  require_factor(info);
  const std::uint32_t n = info->D->n;
  const int w = info->is_complex ? 2 : 1;
  // D[k] on the diagonal; d21 of each 2x2 block at (k, k+1).
  SmatPtr F(vant::smat_new_nnz(n, n, 2 * n, info->is_complex ? 3 : 1));
  std::int64_t d = 0;
  for (std::uint32_t k = 0; k < n; ++k) {
    F->ja[d] = static_cast<std::int32_t>(k);
    for (int s = 0; s < w; ++s) F->a[w * d + s] = info->D->v[w * k + s];
    ++d;
    // One triangle is enough for the symmetric result. Example: the block [[4, 1], [1, 0]] gives
    // row 0 = (0: 4, 1: 1) and row 1 = (1: 0).
    if (k + 1 < n && is_2x2(info, k) && is_2x2(info, k + 1)) {
      F->ja[d] = static_cast<std::int32_t>(k + 1);
      for (int s = 0; s < w; ++s) F->a[w * d + s] = info->D_offdiag->v[w * k + s];
      ++d;
      F->ia[k + 1] = static_cast<std::int32_t>(d);
      // Stepping over the second row here keeps it from being read as the start of another pair
      // when two 2x2 blocks follow each other.
      ++k;
      F->ja[d] = static_cast<std::int32_t>(k);
      for (int s = 0; s < w; ++s) F->a[w * d + s] = info->D->v[w * k + s];
      ++d;
    }
    F->ia[k + 1] = static_cast<std::int32_t>(d);
  }
  vant::smat_realloc(F.get(), static_cast<std::uint32_t>(d));
  return F.release();
}

// Returns the record's own pointer, not a copy. An owned permutation is freed by the next set-up
// or by freeing the preconditioner. It may be asked for before set-up and is then the given
// permutation or null.
perm* precon_ildlt_stpiv_get_perm(Precon* P) { return info_of(P)->perm; }

double precon_ildlt_stpiv_get_mem(Precon* P) {
  const ildlt_piv_info* info = info_of(P);
  require_factor(info);
  // The figure is computed from orders and entry counts, with 12 units per entry of L for a double
  // and a 32-bit index. Example: n = 100 everywhere and 300 entries in L give 1648 + 1648 + 4104 +
  // 832 + 96 = 8328.
  const double nD = info->D->n, nw = info->work_bw != nullptr ? info->work_bw->n : 0.0;
  const double np = info->perm != nullptr ? info->perm->n : 0.0;
  return 2.0 * (8.0 * nD + 24.0) + 2.0 * (8.0 * nw + 24.0) + 4.0 * (3.0 * info->L->nnz + info->L->n + 26.0) +
         2.0 * (4.0 * np + 16.0) + 96.0;
}

ildlt_piv_info* precon_ildlt_stpiv_fc_split(ildlt_piv_info* info, unsigned k, smat** V, smat** S) {
  require_factor(info);
  VANT_REQUIRE(V != nullptr && S != nullptr, "V != ((void *)0) && S != ((void *)0)");
  smat* L = info->L;
  const std::uint32_t n = L->m;
  const int w = info->is_complex ? 2 : 1;
  const int sym_type = info->is_complex ? 3 : 1, gen_type = info->is_complex ? 2 : 0;
  if (k < n) {
    // Walks block by block from row 0, so i lands on k unless k is the second row of a pair.
    // Example: with a pair at 2 and 3, k = 3 makes i go from 2 to 4 and the split is refused.
    std::uint32_t i = 0;
    while (i < k) i += is_2x2(info, i) && i + 1 < n ? 2 : 1;
    VANT_REQUIRE(i == k, "a split between the two rows of a 2x2 block");
  }
  if (k >= n) {
    SmatPtr s0(vant::smat_new_nnz(0, 0, 0, sym_type));
    SmatPtr v0(vant::smat_new_nnz(n, 0, 0, gen_type));
    *S = s0.release();
    *V = v0.release();
    // Nothing trails, so S is 0 by 0, V has n rows and no columns, and the factor stays whole.
    return info;
  }
  const std::uint32_t s = n - k;
  // S: the trailing rows, diagonal first, then the strictly upper part.
  std::int64_t room = s;
  // S and V are built completely before L is changed, since both read its old rows. The checks on
  // the entries also fall in this part, so a refused split leaves the factor as it was.
  for (std::uint32_t r = k; r < n; ++r) room += L->ia[r + 1] - L->ia[r];
  SmatPtr Sm(vant::smat_new_nnz(s, s, static_cast<std::uint32_t>(room), sym_type));
  std::int64_t d = 0;
  for (std::uint32_t i = 0; i < s; ++i) {
    const std::uint32_t r = k + i;
    // The diagonal of S comes from D, the rest from the trailing rows of L with indices shifted by
    // k. Example: with k = 3 and n = 5, an entry of row 3 at column 4 goes to row 0, column 1 of
    // S.
    Sm->ja[d] = static_cast<std::int32_t>(i);
    std::memcpy(Sm->a + static_cast<std::size_t>(w) * d, info->D->v + static_cast<std::size_t>(w) * r,
                sizeof(double) * w);
    ++d;
    for (std::int32_t t = L->ia[r]; t < L->ia[r + 1]; ++t) {
      const std::int32_t j = L->ja[t];
      // Trailing rows must hold plain single entries; a pair marker or an index outside k to n - 1
      // means the rows from k on are not an unfactorized remainder.
      VANT_REQUIRE(j != pair_mark && j >= static_cast<std::int32_t>(k) && static_cast<std::uint32_t>(j) < n,
                   "row < 2147483647");
      Sm->ja[d] = j - static_cast<std::int32_t>(k);
      std::memcpy(Sm->a + static_cast<std::size_t>(w) * d, L->a + static_cast<std::size_t>(w) * t,
                  sizeof(double) * w);
      ++d;
    }
    Sm->ia[i + 1] = static_cast<std::int32_t>(d);
    vant::sort_row_qs(Sm.get(), static_cast<int>(i), 1);
  }
  (void)vant::smat_is_consistent(Sm.get());
  // V: the coupling of the leading rows to the trailing ones, counted first.
  std::int64_t vroom = 0;
  for (std::uint32_t i = 0; i < k;) {
    const bool pair = is_2x2(info, i) && i + 1 < n;
    const int step = pair ? 2 : 1;
    for (std::int32_t t = L->ia[i]; t < L->ia[i + 1]; t += step) {
      VANT_REQUIRE(L->ja[t] != pair_mark, "row < 2147483647");
      // A slot pair of a 2x2 block counts twice, since it gives one entry to each of the two rows
      // of V.
      if (L->ja[t] >= static_cast<std::int32_t>(k)) vroom += step;
    }
    i += step;
  }
  SmatPtr Vm(vant::smat_new_nnz(k, s, static_cast<std::uint32_t>(vroom), gen_type));
  // Row i+1 of a pair gets the second slots; it is filled after row i, so
  // each pair's second row is gathered in a second pass over the same slots.
  std::int64_t vd = 0;
  for (std::uint32_t i = 0; i < k;) {
    const bool pair = is_2x2(info, i) && i + 1 < n;
    const int step = pair ? 2 : 1;
    for (int part = 0; part < step; ++part) {
      for (std::int32_t t = L->ia[i]; t < L->ia[i + 1]; t += step) {
        if (L->ja[t] < static_cast<std::int32_t>(k)) continue;
        VANT_REQUIRE(vd < vroom, "Vnnz <= V->nnz");
        // V(i, j - k) receives L(j, i): the block of L below the leading part, transposed and not
        // multiplied by D.
        Vm->ja[vd] = L->ja[t] - static_cast<std::int32_t>(k);
        std::memcpy(Vm->a + static_cast<std::size_t>(w) * vd, L->a + static_cast<std::size_t>(w) * (t + part),
                    sizeof(double) * w);
        ++vd;
      }
      Vm->ia[i + part + 1] = static_cast<std::int32_t>(vd);
    }
    i += step;
  }
  // L keeps its first k rows with the entries inside them.
  std::int64_t ld = 0;
  for (std::uint32_t i = 0; i < k;) {
    const bool pair = is_2x2(info, i) && i + 1 < n;
    const int step = pair ? 2 : 1;
    // Both bounds are read before ia[i] is overwritten. The write position ld never passes the
    // read position t, so compacting in place loses no entry.
    const std::int32_t b = L->ia[i], e = L->ia[i + 1];
    L->ia[i] = static_cast<std::int32_t>(ld);
    for (std::int32_t t = b; t < e; t += step) {
      if (L->ja[t] >= static_cast<std::int32_t>(k)) continue;
      for (int part = 0; part < step; ++part) {
        // Both slots of a pair move together, index slot included, so the interleaved layout stays
        // intact for the solves.
        L->ja[ld] = L->ja[t + part];
        std::memmove(L->a + static_cast<std::size_t>(w) * ld, L->a + static_cast<std::size_t>(w) * (t + part),
                     sizeof(double) * w);
        ++ld;
      }
    }
    // The second row of a pair stays empty: it starts where the next block will start.
    if (pair) L->ia[i + 1] = static_cast<std::int32_t>(ld);
    i += step;
  }
  L->ia[k] = static_cast<std::int32_t>(ld);
  L->m = L->n = k;
  L->ia = realloc_array(L->ia, static_cast<std::size_t>(k) + 1);
  // At least one slot is kept, so that a leading part without off-diagonal entries does not ask
  // for an array of size zero.
  vant::smat_realloc(L, static_cast<std::uint32_t>(ld > 0 ? ld : 1));
  init_operator(L);
  vant::vec_resize(info->D, k);
  vant::vec_resize(info->D_offdiag, k);
  if (info->work_bw != nullptr) vant::vec_resize(info->work_bw, k);
  if (info->work_fw != nullptr) vant::vec_resize(info->work_fw, k);
  // The marks are copied into a set of length k before the old ones are released. No pair is cut
  // in half, because the split point was checked to lie between blocks.
  BitvecPtr bits(vant::bitvec_new(k));
  for (std::uint32_t i = 0; i < k; ++i)
    if (is_2x2(info, i)) vant::bitvec_set(bits.get(), i);
  BitvecDeleter{}(info->pivots_2x2);
  info->pivots_2x2 = bits.release();
  *S = Sm.release();
  *V = Vm.release();
  return info;
}

void precon_ildlt_stpiv_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  // The factor record goes first, since its address is held in P. The matrix and the compensation
  // target stay with the caller.
  if (P->M != nullptr) vant::precon_ildlt_stpiv_fact_free(static_cast<ildlt_piv_info*>(P->M));
  std::free(P);
}

void precon_ildlt_stpiv_fact_free(ildlt_piv_info* info) {
  VANT_REQUIRE(info != nullptr, "info != ((void *)0)");
  vant::vec_release(info->work_bw);
  vant::vec_release(info->work_fw);
  vant::vec_release(info->D);
  vant::vec_release(info->D_offdiag);
  SmatDeleter{}(info->L);
  BitvecDeleter{}(info->pivots_2x2);  // absent when nothing was factorized
  // A permutation given by the caller is left alone. The record itself must come from calloc or
  // malloc, as in precon_ildlt_stpiv_create, because it is released with free.
  if (info->owns_perm) vant::perm_free(info->perm);
  std::free(info);
}

}  // namespace velquor::vant
