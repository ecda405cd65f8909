// MILDLT: the multilevel incomplete L D L^T preconditioner of the iterative
// mode for symmetric (real or complex) matrices.
//
// Each level reorders and scales its matrix (nested dissection after a
// symmetric 2x2 matching by default), factors it incompletely with STPIV in
// Schur mode, splits off the rows STPIV postponed as an incomplete Schur
// complement, sparsifies that complement and hands it to the next level; the
// coarsest matrix is factored exactly by the library's direct solver through
// the direct-solver handle.  The apply solves level by level:
//   with [[L D L^T, A12], [A21, A22]] and V = -L21^T:
//     c  = b2 - L21 L^-1 b1        (c += V^T L^-1 d)
//     x2 = next level's solve of S x2 = c
//     x1 = L^-T (D^-1 L^-1 b1 - L21^T x2)
// The set-up reports the inertia accumulated over the levels and the direct
// factorization.  Through a release at phase 22 or 23 the object and the
// first level's ordering and scaling survive, and the next set-up reuses
// them.
#include <climits>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>

#include "iterative/precond/precon_params.hpp"
#include "iterative/sparse/smat_internal.hpp"
#include "iterative/dense/vant_dense.hpp"
#include "iterative/mode/vant_direct.hpp"
#include "iterative/krylov/vant_krylov.hpp"
#include "iterative/order/vant_reorder.hpp"
#include "iterative/precond/ildlt/vant_stpiv.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/precond/ildlt/precon_mildlt.cpp"

extern "C" {

const Precon mildlt_class = {"MILDLT",
                             ::precon_mildlt_apply,
                             ::precon_mildlt_apply,
                             ::precon_mildlt_create,
                             ::precon_mildlt_setup,
                             ::precon_mildlt_free,
                             nullptr,
                             nullptr,
                             {0.0001, 0.0001, 10.0, 0.0, 0.0, 0.0, 0.0, 0.0},
                             {0, 0, 1, 0, 0, 0, 0, 0},
                             0,
                             0,
                             nullptr};

extern const char vant_condest_strat_names[6][32];

}  // extern "C"

namespace velquor::vant {

namespace {

mildlt_info* info_of(Precon* P) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  VANT_REQUIRE(P->M != nullptr, "precon->M != ((void *)0)");
  return static_cast<mildlt_info*>(P->M);
}

/// Releases everything the level records hold; with keep_ordering level 0's
/// permutation and scaling stay.
void release_levels(mildlt_info* mi, bool keep_ordering) {
  for (int l = 0; l < MILDLT_MAX_LEVELS; ++l) {
    mildlt_level& lv = mi->levels[l];
    if (lv.fact != nullptr) PivInfoDeleter{}(lv.fact);
    SmatDeleter{}(lv.V);
    SmatDeleter{}(lv.level_matrix);
    if (lv.direct != nullptr) DirectDeleter{}(lv.direct);
    perm* keep_perm = nullptr;
    vec* keep_scaling = nullptr;
    if (l == 0 && keep_ordering) {
      keep_perm = lv.perm;
      keep_scaling = lv.scaling;
    } else {
      vant::perm_free(lv.perm);
      vant::vec_release(lv.scaling);
    }
    std::memset(&lv, 0, sizeof lv);
    lv.perm = keep_perm;
    lv.scaling = keep_scaling;
  }
  mi->nlevels = 0;
}

std::uint32_t offdiag_count(const smat* M) {
  const std::int64_t nnz = M->ia[M->m];
  return static_cast<std::uint32_t>(M->sym ? nnz - M->m : nnz / 2);
}

/// A view of `count` entries of v from entry `first` (no storage of its own).
vec view(vec* v, std::uint32_t first, std::uint32_t count) {
  vec r;
  r.n = count;
  r.v = v->v + static_cast<std::size_t>(first) * (v->is_complex ? 2 : 1);
  r.capacity = 0;
  r.is_complex = v->is_complex;
  return r;
}

}  // namespace

Precon* precon_mildlt_create() {
  Precon* P = precon_from_class(::mildlt_class);
  P->M = std::calloc(1, sizeof(mildlt_info));
  if (P->M == nullptr) {
    std::free(P);
    report_memory_failure("ERROR during cleared memory allocation!");
    throw MemoryError();
  }
  return P;
}

Precon* precon_mildlt_create_param(int drop_style, int preordering, int max_levels, int min_level_size,
                                   int max_fill_strategy, int compensation_option, double kappa, double fill_factor,
                                   double drop_tol, double schur_drop_tol, double pivot_1x1, double pivot_2x2,
                                   vec* compens_target, unsigned estimator_strategy, int small_pivot_option,
                                   int pivot_2x2_option, int is_complex) {
  Precon* P = vant::precon_mildlt_create();
  MildltParams par = params::read<MildltParams>(*P);
  par.drop_style = drop_style;
  par.preordering = preordering;
  par.max_levels = max_levels;
  par.min_level_size = min_level_size;
  par.max_fill_strategy = max_fill_strategy;
  par.compensation_option = compensation_option;
  par.kappa = kappa;
  par.fill_factor = fill_factor;
  par.drop_tol = drop_tol;
  par.schur_drop_tol = schur_drop_tol;
  par.pivot_1x1 = pivot_1x1;
  par.pivot_2x2 = pivot_2x2;
  par.estimator_strategy = static_cast<double>(estimator_strategy);
  par.small_pivot_option = small_pivot_option;
  par.pivot_2x2_option = pivot_2x2_option;
  params::write(*P, par);
  static_cast<mildlt_info*>(P->M)->compens_target = compens_target;
  P->kind_flag = is_complex;
  return P;
}

int precon_mildlt_setup(Precon* P, smat* A) {
  mildlt_info* mi = info_of(P);
  // What an earlier set-up left goes before anything can be refused (level
  // 0's ordering and scaling stay for a set-up at phase 22 or 23).
  const bool reuse = (P->phase == 22 || P->phase == 23) && A != nullptr && mi->levels[0].perm != nullptr &&
                     mi->levels[0].perm->n == A->m;
  release_levels(mi, reuse);
  P->A = nullptr;  // set again by a set-up that succeeds
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(A->m == A->n && A->a != nullptr, "A square with values");
  // The levels factor the upper triangle: a record that stores both
  // triangles would be read as a different matrix.
  if (!A->sym)
    precondition_failed(__func__, "A->sym",
                        "MILDLT needs a (real or complex) symmetric matrix in symmetric storage: sym = 1, the "
                        "upper triangle with each row's diagonal first. This record has sym = 0 (general storage). "
                        "Give MILDLT the upper triangle, or use a kind for general matrices (ILUT, ILUC).");
  const MildltParams par = params::read<MildltParams>(*P);
  // The estimator strategy is stored as a double and used truncated: it must
  // name a row of vant_condest_strat_names.  A maximum-levels value above
  // the 32 level records is taken as 32, one below 2 (like the class
  // default 0) builds no incomplete level.
  params::finite("MILDLT", "dpar[7] (estimator strategy)", par.estimator_strategy);
  if (!(par.estimator_strategy > -1.0 && par.estimator_strategy < 6.0))
    refuse("MILDLT: dpar[7] (estimator strategy) = %g refused (0 to 5 expected).", par.estimator_strategy);
  params::finite("MILDLT", "dpar[4] (Schur sparsification threshold)", par.schur_drop_tol);
  SmatPtr work(vant::smat_copy(A));
  _vant_print_stat_msg("Setting up MILDL^T ML precon ...");
  P->kind_flag = A->is_complex;
  const int max_levels = std::min(par.max_levels, MILDLT_MAX_LEVELS);
  const int min_size = par.min_level_size, preorder = par.preordering;
  const int strategy = static_cast<int>(par.estimator_strategy);
  VANT_DEBUG(" - max. # levels:      %d", par.max_levels);
  VANT_DEBUG(" - min. level size:    %d", min_size);
  if (preorder >= 0 && preorder <= 4) VANT_DEBUG(" - level preordering:  %s", ::vant_preorder_style_names[preorder]);
  VANT_DEBUG(" - max fill per col:   %.1f", par.fill_factor);
  VANT_DEBUG(" - drop thresh:        % .2e", par.drop_tol);
  VANT_DEBUG(" - sparsify Schur:     % .2e", par.schur_drop_tol);
  VANT_DEBUG(" - kappa:              %.2f", par.kappa);
  if (strategy >= 0 && strategy <= 5) VANT_DEBUG(" - L^(-1) cond. est.:  %s", ::vant_condest_strat_names[strategy]);
  struct timeval t0;
  gettimeofday(&t0, nullptr);

  const bool compensate = par.compensation_option == 1 || par.compensation_option == 2;
  VecPtr target;
  if (compensate) {
    VANT_REQUIRE(mi->compens_target != nullptr && mi->compens_target->n == A->m &&
                     mi->compens_target->is_complex == A->is_complex,
                 "compens_target->n == A->m");
    target.reset(vant::vec_copy(nullptr, mi->compens_target));
  }
  mildlt_level* lv = mi->levels;
  lv[0].n = A->m;
  lv[0].nnz_offdiag = offdiag_count(A);
  _vant_print_stat_msg("  A->nnz  %d %d", A->ia[A->m], A->sym);
  const std::int64_t nnzA = A->ia[A->m];

  try {
    std::int64_t pos = 0, neg = 0;
    int incomplete = 0;
    smat* M = work.get();
    if (max_levels >= 2 && static_cast<std::int64_t>(A->m) > min_size) {
      for (int l = 0;; ++l) {
        _vant_print_stat_msg(" ");
        _vant_print_stat_msg("Factorizing level %d ...", l);
        const std::uint32_t v = M->m;
        mildlt_level& level = lv[l];
        if (!(l == 0 && reuse)) {
          PermPtr p(vant::perm_new(v));
          VecPtr s;
          switch (preorder) {
            case 0:
              vant::perm_ident(p.get());
              break;
            case 1:
            case 2:
              if (preorder == 1)
                vant::smat_reordering_metis(M, p.get());
              else
                vant::smat_reordering_amd(M, p.get());
              s.reset(vant::smat_equilibrate(M));
              break;
            case 3:
            case 4: {
              BitvecPtr marks(vant::bitvec_new(v));
              s.reset(vant::vec_new_zero(v, 0));
              vant::smat_symmetrize_combine_2x2_frr(M, p.get(), s.get(), ::smat_unsym_reordering_mps,
                                                    preorder == 3 ? ::smat_reordering_metis : ::smat_reordering_amd,
                                                    marks.get(), nullptr);
              break;
            }
            default:
              refuse("Unknown reordering `%d'.", preorder);
          }
          require_permutation(p.get(), "perm_is_consistent (level ordering)");
          level.perm = p.release();
          level.scaling = s.release();
        }
        if (level.scaling != nullptr) vant::smat_scale(M, level.scaling, level.scaling);
        if (par.compensation_option == 2) {
          // The target would be an eigenvector of the level matrix.
          VecPtr values(vant::vec_new_zero(5, 0)), vectors(vant::vec_new_zero(5 * v, 0));
          if (vant::smat_eigenvalues(M, 5, "LM", values.get(), vectors.get(), nullptr) != 0)
            refuse("MILDLT: the eigenvector compensation target cannot be computed.");
        }
        if (compensate && level.scaling != nullptr) vant::vec_scale_vec_recip(target.get(), level.scaling);
        PivInfoPtr info(static_cast<ildlt_piv_info*>(std::calloc(1, sizeof(ildlt_piv_info))));
        if (info == nullptr) {
          report_memory_failure("ERROR during cleared memory allocation!");
          throw MemoryError();
        }
        info->is_complex = M->is_complex;
        info->perm = level.perm;
        vant::precon_ildlt_stpiv_factorize(info.get(), par.drop_style, par.max_fill_strategy, par.small_pivot_option,
                                           par.pivot_2x2_option, par.compensation_option, par.drop_tol, par.fill_factor,
                                           par.pivot_1x1, par.pivot_2x2, par.kappa, target.get(), strategy, 1, M);
        _vant_print_stat_msg(" ");
        pos += info->pos_eig;
        neg += info->neg_eig;
        const std::uint32_t n_schur = info->schur_size, n_fact = v - n_schur;
        smat* Vraw = nullptr;
        smat* Sraw = nullptr;
        vant::precon_ildlt_stpiv_fc_split(info.get(), n_fact, &Vraw, &Sraw);
        SmatPtr S(Sraw);
        level.V = Vraw;
        info->perm = nullptr;
        info->owns_perm = 0;
        info->schur_size = 0;
        level.fact = info.release();
        level.n = v;
        level.nnz_offdiag = offdiag_count(M);
        level.n_fact = n_fact;
        level.n_schur = n_schur;
        vant::smat_scale_scalar(level.V, -1.0);
        ++incomplete;
        if (l > 0) {
          SmatDeleter{}(level.level_matrix);
          level.level_matrix = nullptr;
        }
        if (n_schur > 0) {
          if (compensate) {
            vant::vec_permute(target.get(), level.perm);
            const std::size_t w = target->is_complex ? 2 : 1;
            std::memmove(target->v, target->v + w * n_fact, sizeof(double) * w * n_schur);
            target->n = n_schur;
            vant::smat_sparsify_compens_sym(S.get(), target.get(), par.schur_drop_tol);
          } else {
            vant::smat_filter(S.get(), par.schur_drop_tol);
          }
        }
        lv[l + 1].level_matrix = S.release();
        if (n_fact == 0 || l + 2 >= max_levels) break;
        lv[l + 1].direct = nullptr;
        if (lv[l + 1].level_matrix->m <= static_cast<std::uint32_t>(std::max(min_size, 0))) break;
        M = lv[l + 1].level_matrix;
      }
    }
    target.reset();

    // The coarsest level: the direct solver (nothing for an empty Schur
    // complement).
    mildlt_level& coarse = lv[incomplete];
    if (incomplete == 0) coarse.level_matrix = work.release();
    int perturbed = 0;
    bool coarse_counts = false;
    if (coarse.level_matrix->m > 0) {
      _vant_print_stat_msg(" ");
      _vant_print_stat_msg("Factorizing coarse grid matrix ...");
      coarse.direct = vant::direct_factorize(coarse.level_matrix);
      vant::direct_serve_as_preconditioner(coarse.direct);
      pos += coarse.level_matrix->pos_eig;
      neg += coarse.level_matrix->neg_eig;
      perturbed = coarse.level_matrix->perturbed_pivots;
      coarse_counts = true;
    }
    mi->nlevels = incomplete + (coarse_counts ? 1 : 0);
    work.reset();

    _vant_print_stat_msg("MILDLT took %f secs (%d levels).", seconds_since(t0), mi->nlevels);
    _vant_print_stat_msg(" ");
    _vant_print_stat_msg(" Level Summary:");
    _vant_print_stat_msg(" ==============");
    _vant_print_stat_msg(" ");
    const double nA = A->m > 0 ? static_cast<double>(A->m) : 1.0;
    const double zA = nnzA > 0 ? static_cast<double>(nnzA) : 1.0;
    std::int64_t total = 0;
    for (int l = 0; l < mi->nlevels; ++l) {
      const mildlt_level& L = lv[l];
      std::int64_t rows, entries;
      if (L.direct != nullptr) {
        rows = L.level_matrix->m;
        entries = vant::direct_factor_entries(L.direct);
      } else {
        rows = static_cast<std::int64_t>(L.n_fact) + L.n_schur;
        entries = static_cast<std::int64_t>(L.V->ia[L.V->m]) + L.fact->L->ia[L.fact->L->m];
      }
      total += entries;
      _vant_print_stat_msg("  Level %d: %7d (%3.0f%%),  nnz(fact+V):%10d (%7.2f%%)", l, static_cast<int>(rows),
                           100.0 * static_cast<double>(rows) / nA, static_cast<int>(entries),
                           100.0 * static_cast<double>(entries) / zA);
    }
    _vant_print_stat_msg("                              tot. nnz.:%10d (%7.2f%%)", static_cast<int>(total),
                         100.0 * static_cast<double>(total) / zA);
    _vant_print_stat_msg(" ");
    _vant_print_stat_msg("Total number of positive eig.:     %8d", static_cast<int>(pos));
    _vant_print_stat_msg("Total number of negative eig.:     %8d", static_cast<int>(neg));
    _vant_print_stat_msg("Total number of perturbed_pivot.:     %8d", perturbed);
    MildltResults r;
    r.factor_entries = static_cast<int>(std::min<std::int64_t>(total, INT_MAX));
    r.positive_eigenvalues = static_cast<int>(pos);
    r.negative_eigenvalues = static_cast<int>(neg);
    r.perturbed_pivots = perturbed;
    params::write(*P, r);
    P->A = A;
    return 1;
  } catch (...) {
    // A failed set-up leaves no half-built level behind.
    release_levels(mi, false);
    throw;
  }
}

void mildlt_solve_rec(int depth, vec* out, Precon* P, vec* in) {
  mildlt_info* mi = info_of(P);
  VANT_REQUIRE(P->kind_flag == 0 || P->kind_flag == 1, "is_complex == 0 || is_complex == 1");
  VANT_REQUIRE(depth >= 0 && depth < mi->nlevels, "depth < nlevels");
  mildlt_level& lv = mi->levels[depth];
  if (lv.direct != nullptr) {
    if (vant::direct_solve(lv.direct, out, in) != 0) refuse("MILDLT: the coarse grid solve failed.");
    return;
  }
  const std::uint32_t n = lv.n_fact + lv.n_schur, nf = lv.n_fact;
  VANT_REQUIRE(in->n == n && out->n == n, "x->n == level order");
  if (lv.n_schur == 0 && depth + 1 >= mi->nlevels && in->is_complex == lv.fact->is_complex) {
    // A level that postponed nothing (the last one): out := S P^T (L D L^T)^-1
    // P S in, the scaling and the permutations passed to the factor's own
    // work vectors instead of copies of the level's vectors.
    const vec* src = in;
    if (lv.scaling != nullptr) src = vant::vec_copy_scale_vec(out, in, lv.scaling);
    vant::ildlt_stpiv_fw_bw_solve_ldlt(lv.fact, out, src, lv.perm);
    if (lv.scaling != nullptr) vant::vec_scale_vec(out, lv.scaling);
    return;
  }
  VecPtr y(lv.scaling != nullptr ? vant::vec_copy_scale_vec(nullptr, in, lv.scaling) : vant::vec_copy(nullptr, in));
  vant::vec_permute(y.get(), lv.perm);
  vec d = view(y.get(), 0, nf), c = view(y.get(), nf, lv.n_schur);
  vec u1 = view(out, 0, nf), u2 = view(out, nf, lv.n_schur);
  VecPtr t(vant::vec_new_zero(n, in->is_complex));
  vant::ildlt_stpiv_fw_bw_solve_ldlt(lv.fact, &u1, &d, nullptr);
  if (depth + 1 < mi->nlevels) {
    vec tf = view(t.get(), 0, nf);
    vant::ildlt_stpiv_fw_solve_l(lv.fact, &tf, &d, nullptr);
    vant::smat_vecaddmul_trans(&c, lv.V, &tf);
    vant::mildlt_solve_rec(depth + 1, &u2, P, &c);
    vant::smat_vecmul(&d, lv.V, &u2);
    vant::ildlt_stpiv_bw_solve_lt(lv.fact, &tf, &d, nullptr);
    const std::size_t w = in->is_complex ? 2 : 1;
    for (std::size_t i = 0; i < w * nf; ++i) u1.v[i] += tf.v[i];
  } else {
    // No coarser level: the Schur part (empty here) passes unchanged.
    vant::vec_copy(&u2, &c);
  }
  vant::vec_permute_inverse(out, lv.perm);
  if (lv.scaling != nullptr) vant::vec_scale_vec(out, lv.scaling);
}

vec* precon_mildlt_apply(vec* out, Precon* P, vec* in) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  VANT_REQUIRE(P->M != nullptr, "precon->M != ((void *)0)");
  VANT_REQUIRE(in != nullptr, "x != ((void *)0)");
  mildlt_info* mi = static_cast<mildlt_info*>(P->M);
  // A matrix without unknowns builds no level: after its set-up the apply
  // maps the empty vector to itself.
  if (mi->nlevels < 1 && !(in->n == 0 && P->A != nullptr))
    refuse("MILDLT preconditioner applied before its set-up.");
  VANT_REQUIRE(in->is_complex == P->kind_flag, "x->is_complex == is_complex");
  DstVec o(out);
  if (out == nullptr) o.adopt(vant::vec_new_zero(in->n, in->is_complex));
  VANT_REQUIRE(o.ptr->n == in->n && o.ptr->is_complex == in->is_complex, "out->n == x->n");
  if (mi->nlevels >= 1) vant::mildlt_solve_rec(0, o.ptr, P, in);
  return o.release();
}

void precon_mildlt_free(Precon* P, int phase) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  auto* mi = static_cast<mildlt_info*>(P->M);
  const bool everything = phase == 11 || phase == 12 || phase == 13 || phase == -1;
  if (mi != nullptr) release_levels(mi, !everything);
  if (everything) {
    std::free(mi);
    std::free(P);
  }
}

double precon_mildlt_get_mem(Precon* P) {
  const mildlt_info* mi = info_of(P);
  return 72.0 * mi->nlevels + 2320.0;
}

}  // namespace velquor::vant
