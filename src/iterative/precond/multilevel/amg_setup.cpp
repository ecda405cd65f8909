// Set-up of the Ruge-Stueben algebraic multigrid: per level a C/F
// splitting (on the matrix condensed to its point blocks when bs > 1), the
// fine-first permutation, direct (or block) interpolation from the strong
// coarse couplings, restriction by its transpose and the Galerkin product;
// the coarsest level is factorized by the direct solver.  Also the AMG
// preconditioner object.
#include <cmath>
#include <cstdlib>

#include "iterative/precond/precon_params.hpp"
#include "iterative/sparse/smat_internal.hpp"
#include "iterative/krylov/vant_krylov.hpp"
#include "iterative/precond/multilevel/vant_multilevel.hpp"
#include "iterative/order/vant_reorder.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

// Builds the level hierarchy that the AMG cycle later runs on. The preconditioner object holds the
// hierarchy in M and the block size in its parameter arrays; its set-up passes both to
// amg_setup_matrix, which clears old levels before amg_build fills new ones. Each pass of the
// build loop reads the matrix of one level and leaves the next level's matrix behind, until a size
// or level limit stops it. The last matrix must be factorized before the cycle's workspace is
// prepared. Failures travel as exceptions.
#define VANT_SOURCE "src/iterative/precond/multilevel/amg_setup.cpp"

extern "C" {

// The initializers are positional, so their order must follow the fields of Precon. The functions
// are the global-namespace ones, not their namesakes in velquor::vant.
const Precon amg_class = {"AMG",   ::precon_amg, nullptr, ::precon_amg_create, ::precon_amg_setup, ::precon_amg_free,
                          nullptr, nullptr,      {0.0},   {1},                 0,                  0,
                          nullptr};

}  // extern "C"

namespace velquor::vant {

Aml* amg_new() {
  AmlPtr H(alloc_zero<Aml>(1));
  H->param = alloc_zero<AmlParam>(1);
  aml_default_params(H->param);
  H->levels = alloc_zero<AmlLevel*>(64);
  // Must equal the number of pointers allocated for levels just above.
  H->capacity = 64;
  aml_level(H.get(), 0);
  H->max_levels = 4;
  H->min_size = 200;
  // Interpolation measures both signs against the row's largest negative coupling and compares
  // strictly: if that is -4, then +3 is strong and +2 is not, while -1.5 is strong and -1 is not.
  H->param->strong_pos = 0.5;
  H->param->strong_neg = 0.25;
  H->param->pre_smooth = 2;
  H->param->pst_smooth = 2;
  return H.release();
}

void amg_free(Aml* H) { vant::aml_free(H); }

void save_level_mat(const smat*, const char*, int) {}

namespace {

// Works in place and may throw halfway with some levels filled; amg_setup_matrix does the
// clean-up.
void amg_build(Aml* H, smat* A, int bs) {
  require_level_matrix(A, "AMG");
  // Testing bs < 1 first keeps the remainder from dividing by zero. An order of 12 with bs 5 is
  // refused, since 2 points would be left over.
  if (bs < 1 || A->n % static_cast<std::uint32_t>(bs) != 0)
    refuse("AMG: the block size %d does not divide the order %u.", bs, A->n);
  require_hierarchy_sizes(H, "AMG", false);  // the cycle reads no smoothing count
  AmlParam* p = H->param;
  params::finite("AMG", "strong_pos", p->strong_pos);
  params::finite("AMG", "strong_neg", p->strong_neg);
  struct timeval total;
  start_timing(&total);
  H->input = A;
  // Level 0 points to the caller's matrix without copying it, and the cycle reads it there, so A
  // must outlive the use of the hierarchy.
  aml_level(H, 0)->A = A;
  H->nlevels = 1;
  _vant_print_stat_msg("Setting up level hierarchy; (%dx%d) nnz: %d (%f%%)...", static_cast<int>(A->m),
                       static_cast<int>(A->n), static_cast<int>(A->ia[A->m]),
                       static_cast<double>(A->ia[A->m]) / std::max(1.0, static_cast<double>(A->m) * A->n));
  // min_size counts blocks: with bs 2 and min_size 3, only a matrix of more than 6 rows is
  // coarsened. Otherwise level 0 is also the coarsest and is solved directly.
  if (H->max_levels != 1 && static_cast<std::int64_t>(A->m) > static_cast<std::int64_t>(bs) * H->min_size) {
    // The large levels' passes (but the splitting's queue) are shared with
    // the hierarchy's helper threads.
    Crew* crew = vant::amg_crew(H);
    for (int l = 0;; ++l) {
      AmlLevel* L = aml_level(H, l);
      struct timeval t0;
      start_timing(&t0);
      _vant_print_stat_msg(" ");
      L->param = p;
      const std::uint32_t n_l = L->A->n;
      PermPtr marks;
      if (bs > 1) {
        // Splitting the condensed matrix marks whole blocks, so the points of a block become
        // coarse or fine together.
        SmatPtr S(vant::smat_block_condense_max(L->A, static_cast<unsigned>(bs)));
        marks.reset(vant::aml_coarsen_rs(S.get(), p->strong_neg, crew));
        vant::save_level_mat(S.get(), "amg_level_cond_%d.csrd", l);
      } else {
        marks.reset(vant::aml_coarsen_rs(L->A, p->strong_neg, crew));
      }
      int nc = 0;
      PermPtr perm(vant::aml_get_block_coarsening_permutation(marks.get(), &nc, bs));
      std::int32_t rl = 0, rh = 0;
      vant::perm_range(perm.get(), &rl, &rh);
      _vant_print_stat_msg("Coarsening perm (coarse_size: %d, rl: %d, rh: %d):", nc, rl, rh);
      marks.reset();
      // Every point coarse (no couplings left to interpolate): this level is
      // the coarsest.
      if (static_cast<std::uint32_t>(nc) >= n_l) break;
      // Stored only after the break above, so a level that turns out to be the coarsest gets no
      // permutation.
      L->perm = perm.release();
      L->nc = static_cast<unsigned>(nc);
      _vant_print_stat_msg(" ");
      _vant_print_stat_msg("Setting up level %d (%dx%d) ...", l + 1, nc, nc);
      SmatPtr Ap(vant::smat_copy_permute(L->A, L->perm, crew));
      VANT_DEBUG("Splitting matrix ... ");
      const int nf = static_cast<int>(n_l) - nc;
      vant::smat_fc_split(Ap.get(), nf, &L->A_ff, &L->A_fc, crew);
      SmatPtr P_f;
      if (bs < 2) {
        // Taken from the permuted matrix, whose first nf rows are the fine points, so entry j
        // belongs to row j of A_ff and A_fc.
        VecPtr v(vant::neg_row_inf_norms(Ap.get(), crew));
        P_f.reset(vant::rs_standard_interpolation(L->A_ff, L->A_fc, v.get(), p->strong_neg, p->strong_pos, crew));
      } else {
        SmatPtr S2(vant::smat_block_condense_max(Ap.get(), static_cast<unsigned>(bs)));
        VecPtr v(vant::smat_row_inf_norms(S2.get()));
        S2.reset();
        P_f.reset(vant::amg_block_interpolation(L->A_ff, L->A_fc, v.get(), bs, p->strong_neg));
      }
      // P_f still holds only the fine rows here. With 10 points, 4 of them coarse, R grows from
      // 4x6 to 4x10 and P from 6x4 to 10x4; the identity parts carry coarse values over unchanged.
      SmatPtr R(vant::smat_copy_trans(P_f.get(), crew));
      SmatPtr I(vant::smat_ident(static_cast<std::uint32_t>(nc)));
      vant::smat_append_col(R.get(), I.get(), crew);
      vant::smat_append_row(P_f.get(), I.get(), crew);
      L->R = R.release();
      L->P = P_f.release();
      // Uses Ap rather than L->A because R and P are numbered fine-first.
      smat* Ac = vant::smat_matmul3(L->R, Ap.get(), L->P, crew);
      aml_level(H, l + 1)->A = Ac;
      Ap.reset();
      _vant_print_stat_msg("Coarse level (%d) setup took %f secs.", l, get_time_span(&t0));
      H->nlevels += 1;
      // With max_levels 3 the pass l = 1 stops here, leaving levels 0, 1 and 2.
      if (l + 1 >= H->max_levels - 1 ||
          static_cast<std::int64_t>(Ac->m) <= static_cast<std::int64_t>(bs) * H->min_size)
        break;
    }
  }
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg("Factorizing coarse grid matrix ...");
  aml_factorize_coarsest(H);
  // Needs the coarsest factorization and takes over the crew started for the set-up.
  vant::amg_workspace_prepare(H);
  _vant_print_stat_msg(" ");
  aml_print_summary(H, " Level %d: %7d x%7d (%3.0f%%),  nnz:%9d (%6.2f%%).");
  _vant_print_stat_msg("Coarse level setup took %f secs.", get_time_span(&total));
}

}  // namespace

void amg_setup_matrix(Aml* H, smat* A, int bs) {
  VANT_REQUIRE(H != nullptr && H->param != nullptr, "H != ((void *)0)");
  // A refused set-up leaves no levels behind.
  aml_clear_levels(H);
  try {
    amg_build(H, A, bs);
  } catch (...) {
    aml_clear_levels(H);
    throw;
  }
}

// ------------------------------------------------------- AMG preconditioner

namespace {

/// AMG's parameter kept in the object's arrays (the others live in its hierarchy).
struct AmgParams {
  int block_size;
  template <class S>
  void slots(const S& s) {
    s.ipar(block_size, 0);
  }
};

}  // namespace

Precon* precon_amg_create() {
  AmlPtr H(vant::amg_new());
  H->max_levels = 3;
  H->min_size = 3;
  H->param->strong_pos = 0.5;
  H->param->strong_neg = 0.25;
  H->param->pre_smooth = 1;
  H->param->pst_smooth = 1;
  Precon* P = precon_from_class(::amg_class);
  P->M = H.release();
  params::write(*P, AmgParams{1});
  return P;
}

Precon* precon_amg_create_param(int max_levels, int min_size, int pre_smooth, int pst_smooth, int bs,
                                double strong_pos) {
  Precon* P = vant::precon_amg_create();
  Aml* H = static_cast<Aml*>(P->M);
  H->max_levels = max_levels;
  H->min_size = min_size;
  H->param->pre_smooth = pre_smooth;
  H->param->pst_smooth = pst_smooth;
  H->param->strong_pos = strong_pos;
  // Keeps the default ratio: strong_pos 0.5 gives 0.25.
  H->param->strong_neg = 0.5 * strong_pos;
  params::write(*P, AmgParams{bs});
  return P;
}

int precon_amg_setup(Precon* P, smat* A) {
  VANT_REQUIRE(P != nullptr && P->M != nullptr, "precon != ((void *)0)");
  // The block size is read at set-up, and P->A is assigned only if the build did not throw.
  vant::amg_setup_matrix(static_cast<Aml*>(P->M), A, params::read<AmgParams>(*P).block_size);
  P->A = A;
  return 1;
}

// Frees the object itself whatever the phase, so P is invalid afterwards.
void precon_amg_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  if (P->M != nullptr) vant::amg_free(static_cast<Aml*>(P->M));
  std::free(P);
}

}  // namespace velquor::vant
