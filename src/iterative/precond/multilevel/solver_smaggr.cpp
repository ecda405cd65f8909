// Smoothed-aggregation multigrid: the hierarchy set-up (aggregation on the
// point matrix or on the matrix condensed to its point blocks, smoothed
// prolongator, restriction by its transpose, Galerkin coarse matrix, a
// strength threshold that shrinks geometrically per level), the V-cycle
// with symmetric Gauss-Seidel smoothing, the stand-alone iteration and the
// SMAGGR preconditioner object.
#include <cmath>
#include <cstdlib>

#include "iterative/precond/precon_params.hpp"
#include "iterative/krylov/vant_krylov.hpp"
#include "iterative/precond/multilevel/vant_multilevel.hpp"
#include "iterative/order/vant_reorder.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

// Builds a hierarchy of ever smaller matrices from one input matrix and runs V-cycles on it,
// either repeatedly as a solver or once per application as a preconditioner. Set-up fills each
// level with its matrix and the transfers to the next one, then factorizes the coarsest; the
// recursive cycle smooths, restricts the residual, solves below and adds the correction. The
// preconditioner object owns the hierarchy and keeps the block size in its own parameter array.
// Set-up has to succeed before a solve or an application, and nlevels == 0 marks a hierarchy that
// is not ready.
#define VANT_SOURCE "src/iterative/precond/multilevel/solver_smaggr.cpp"

extern "C" {

// Both apply slots hold the same function. The 5 is the default of ipar[0], which set-up reads as
// the block size.
const Precon smaggr_class = {"SMAGGR",
                             ::precon_smaggr_apply,
                             ::precon_smaggr_apply,
                             ::precon_smaggr_create,
                             ::precon_smaggr_setup,
                             ::precon_smaggr_free,
                             nullptr,
                             nullptr,
                             {0.0},
                             {5},
                             0,
                             0,
                             nullptr};

}  // extern "C"

namespace velquor::vant {

namespace {

// With these values a matrix of at most 10000 rows is not coarsened at all and goes straight to
// the direct solver.
void set_defaults(Aml* H) {
  H->max_levels = 5;
  H->min_size = 10000;
  H->param->sparsify_fact = 0.08;
  H->param->sparsify_base = 0.5;
  H->param->omega = 0.6666666666666666;
  H->param->pre_smooth = 2;
  H->param->pst_smooth = 2;
}

Aml* hierarchy_of(const Precon* P) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  const smaggr_data* M = static_cast<const smaggr_data*>(P->M);
  VANT_REQUIRE(M != nullptr && M->hierarchy != nullptr, "SMAGGR's hierarchy");
  return M->hierarchy;
}

}  // namespace

Aml* smaggr_new() {
  Aml* H = vant::aml_new();
  H->nlevels = 0;
  set_defaults(H);
  return H;
}

void smaggr_free(Aml* H) { vant::aml_free(H); }

namespace {

// Level 0 stores the caller's pointer, not a copy, and the cycles read the matrix through it, so A
// has to stay alive and unchanged for as long as the hierarchy is used.
void smaggr_build(Aml* H, smat* A, int bs) {
  require_level_matrix(A, "SMAGGR");
  // The block size is checked before anything is built, whether the
  // hierarchy will condense blocks or not, and the cause goes to standard
  // error too: the class default of 5 is easy to miss.
  if (bs < 1 || A->n % static_cast<std::uint32_t>(bs) != 0)
    refuse_aloud("SMAGGR: the block size %d does not divide the order %u of the matrix. SMAGGR made by name or by "
                 "precon_smaggr_create has block size 5; set its ipar[0] to a block size that divides the order "
                 "(1 for one unknown per point), or make it with precon_smaggr_create_param.",
                 bs, A->n);
  require_hierarchy_sizes(H, "SMAGGR", true);
  AmlParam* p = H->param;
  params::finite("SMAGGR", "sparsify_fact", p->sparsify_fact);
  params::finite("SMAGGR", "sparsify_base", p->sparsify_base);
  params::finite("SMAGGR", "omega", p->omega);
  struct timeval total;
  start_timing(&total);
  H->input = A;
  aml_level(H, 0)->A = A;
  H->nlevels = 1;
  _vant_print_stat_msg("Setting up SMAGGR hierarchy,  bs: %d,  dim (%dx%d),  nnz: %d (%.2f%%)...", bs,
                       static_cast<int>(A->m), static_cast<int>(A->n), static_cast<int>(A->ia[A->m]),
                       100.0 * A->ia[A->m] / std::max(1.0, static_cast<double>(A->m) * A->n));
  _vant_print_stat_msg(" ");
  // The limit of one level is tested here because the loop body adds a level before it looks at
  // max_levels.
  if (H->max_levels != 1 && static_cast<std::int64_t>(A->m) > H->min_size) {
    for (int l = 0;; ++l) {
      AmlLevel* L = aml_level(H, l);
      struct timeval t0;
      start_timing(&t0);
      L->param = p;
      // The defaults give thresholds 0.08, 0.04 and 0.02 on levels 0, 1 and 2. The same value
      // steers the aggregation and the sparsification inside the prolongator smoothing.
      L->eps = p->sparsify_fact * std::pow(p->sparsify_base, l);
      const std::uint32_t n_l = L->A->n;
      int na = 0;
      SmatPtr P0;
      if (bs == 1) {
        PermPtr agg(vant::aml_aggregate_vmb(L->A, &na, L->eps));
        P0.reset(vant::aml_build_tentative_prolong(static_cast<int>(n_l), na, agg.get()));
      } else {
        // Aggregating the condensed matrix keeps the bs unknowns of a point together. The block
        // prolongator expands the result to np * bs rows, which matches the rows of L->A again.
        SmatPtr S(vant::smat_block_condense_max(L->A, static_cast<unsigned>(bs)));
        PermPtr agg(vant::aml_aggregate_vmb(S.get(), &na, L->eps));
        // The row count is saved first because the condensed matrix is released before the
        // prolongator is allocated.
        const int np = static_cast<int>(S->m);
        S.reset();
        P0.reset(vant::aml_build_tentative_block_prolong(np, na, agg.get(), bs));
      }
      // Aggregates of single points coarsen nothing: this level is the
      // coarsest.
      if (static_cast<std::uint64_t>(na) * static_cast<std::uint64_t>(bs) >= n_l) break;
      // P has to exist before R, and both before the triple product R A P, whose order is the
      // number of columns of P.
      L->P = vant::aml_build_aggregate_vmb_prolong(L->A, P0.get(), L->eps, p->omega);
      P0.reset();
      L->R = vant::smat_copy_trans(L->P);
      smat* Ac = vant::smat_matmul3(L->R, L->A, L->P);
      aml_level(H, l + 1)->A = Ac;
      _vant_print_stat_msg("Coarse level (%d) setup took %f secs.", l, get_time_span(&t0));
      // The count is raised only once the new level has its matrix. With max_levels = 5 the loop
      // stops at l = 3 at the latest, leaving levels 0 to 4.
      H->nlevels += 1;
      if (l + 1 >= H->max_levels - 1 || static_cast<std::int64_t>(Ac->m) <= H->min_size) break;
    }
  }
  _vant_print_stat_msg(" ");
  // Has to follow the loop, since only now is it known which level is the last; the cycle uses its
  // direct solver there.
  aml_factorize_coarsest(H);
  _vant_print_stat_msg(" ");
  aml_print_summary(H, " Level %d: %6d x%6d (%3.0f%%),  nnz:%8d (%6.2f%%).");
  _vant_print_stat_msg("Coarse level setup took %f secs.", get_time_span(&total));
}

}  // namespace

// Clearing first lets the same hierarchy be set up again for another matrix. On failure the levels
// are cleared once more and the exception goes on to the caller, so nlevels never describes a
// half-built hierarchy.
void smaggr_setup_matrix(Aml* H, smat* A, int bs) {
  VANT_REQUIRE(H != nullptr && H->param != nullptr, "H != ((void *)0)");
  // A refused set-up leaves no levels behind.
  aml_clear_levels(H);
  try {
    smaggr_build(H, A, bs);
  } catch (...) {
    aml_clear_levels(H);
    throw;
  }
}

// Improves x in place by one V-cycle from level l downwards. The value returned is the residual
// norm after pre-smoothing, before the coarse correction and post-smoothing, so it does not
// describe the final x. The coarsest level returns 0.0 without computing a residual.
double smaggr_solve_rec(Aml* H, int l, vec* x, vec* b) {
  VANT_REQUIRE(H != nullptr && l >= 0 && l < H->nlevels, "0 <= l < H->nlevels");
  // The counts may have changed since the set-up.
  if (l == 0) require_hierarchy_sizes(H, "SMAGGR", true);
  AmlLevel* L = H->levels[l];
  VANT_REQUIRE(x != nullptr && b != nullptr && x->n == L->A->m && b->n == L->A->m, "x and b of the level's order");
  VANT_REQUIRE(x->is_complex == 0 && b->is_complex == 0, "real x and b");
  if (l >= H->nlevels - 1) {
    if (::direct_solve(L->direct, x, b) != 0) refuse("SMAGGR: the coarsest-level solve failed.");
    return 0.0;
  }
  for (int s = 0; s < H->param->pre_smooth; ++s) vant::sgs_iter(L->A, x, b);
  VecPtr r(vant::smat_calc_residual(nullptr, L->A, x, b));
  const double rnorm = vant::vec_euclid_norm(r.get());
  VecPtr rc(vant::vec_new_zero(L->R->m, 0));
  vant::smat_gemv(L->R, r.get(), rc.get(), 1.0, 0.0);
  // The coarse unknown is a correction to x, not a solution, so it starts from zero.
  VecPtr xc(vant::vec_new_zero(L->R->m, 0));
  vant::smaggr_solve_rec(H, l + 1, xc.get(), rc.get());
  // The factors 1.0 and 1.0 add P xc to x; a second factor of 0.0, as in the restriction, would
  // discard the smoothed x.
  vant::smat_gemv(L->P, xc.get(), x, 1.0, 1.0);
  for (int s = 0; s < H->param->pst_smooth; ++s) vant::sgs_iter(L->A, x, b);
  return rnorm;
}

int smaggr_solve(Aml* H, vec* x, vec* b, int, int max_steps, double tol) {
  VANT_REQUIRE(H != nullptr && H->nlevels > 0, "a hierarchy that is set up");
  VANT_REQUIRE(b != nullptr, "b != ((void *)0)");
  double nb = vant::vec_euclid_norm(b);
  // For a zero right-hand side the relative figures become absolute ones instead of dividing by
  // zero.
  if (nb == 0.0) nb = 1.0;
  VANT_DEBUG("Start solving with SMOOTHED AGGREGATION ... ");
  struct timeval t0;
  start_timing(&t0);
  VecPtr r(vant::smat_calc_residual(nullptr, H->levels[0]->A, x, b));
  double rel = vant::vec_euclid_norm(r.get()) / nb;
  r.reset();
  int step = 0;
  // The test stands at the end, so at least one cycle runs whatever max_steps is, and the number
  // of cycles run is returned.
  for (;;) {
    ++step;
    const double res = vant::smaggr_solve_rec(H, 0, x, b);
    const double now = res / nb;
    _vant_print_stat_msg("[SMAGGR step %3d, rel. res.: %e, rate: %e]", step, now, now / rel);
    rel = now;
    if (step >= max_steps || res <= tol) break;
  }
  _vant_print_stat_msg("[SMAGGR took %f secs.]", get_time_span(&t0));
  return step;
}

// ---------------------------------------------------- SMAGGR preconditioner

Precon* precon_smaggr_create() {
  AmlPtr H(vant::smaggr_new());
  set_defaults(H.get());
  // H and M stay in owning pointers until precon_from_class has returned, so an exception there
  // leaks neither. M is released with std::free in the end, hence the C-style allocation.
  std::unique_ptr<smaggr_data, FreeDeleter> M(alloc_zero<smaggr_data>(1));
  Precon* P = precon_from_class(::smaggr_class);
  M->hierarchy = H.release();
  P->M = M.release();
  return P;
}

namespace {

/// SMAGGR's parameter kept in the object's arrays (the others live in its hierarchy).
struct SmaggrParams {
  int block_size;
  template <class S>
  void slots(const S& s) {
    s.ipar(block_size, 0);
  }
};

}  // namespace

Precon* precon_smaggr_create_param(int bs, int max_levels, int min_size, int pre_smooth, int pst_smooth,
                                   double sparsify_fact, double sparsify_base, double omega) {
  Precon* P = vant::precon_smaggr_create();
  Aml* H = hierarchy_of(P);
  // The block size goes into the object's array and the other values into the hierarchy. Whether
  // bs divides the order can only be checked at set-up, when the matrix is known.
  params::write(*P, SmaggrParams{bs});
  H->max_levels = max_levels;
  H->min_size = min_size;
  H->param->pre_smooth = pre_smooth;
  H->param->pst_smooth = pst_smooth;
  H->param->sparsify_fact = sparsify_fact;
  H->param->sparsify_base = sparsify_base;
  H->param->omega = omega;
  return P;
}

int precon_smaggr_setup(Precon* P, smat* A) {
  vant::smaggr_setup_matrix(hierarchy_of(P), A, params::read<SmaggrParams>(*P).block_size);
  // Reached only if the set-up did not throw, so a refused matrix is not recorded here.
  P->A = A;
  return 1;
}

vec* precon_smaggr_apply(vec* out, Precon* P, vec* in) {
  VANT_REQUIRE(in != nullptr, "x != ((void *)0)");
  Aml* H = hierarchy_of(P);
  VANT_REQUIRE(H->nlevels > 0, "SMAGGR applied before its set-up");
  VANT_REQUIRE(in->is_complex == 0, "in->is_complex == 0");
  DstVec o(out);
  // The cycle reads the right-hand side while it updates x, so the two must not share storage. A
  // missing or aliased out is replaced by a temporary vector.
  if (out == nullptr || out->v == in->v) o.adopt(vant::vec_new_zero(in->n, 0));
  VANT_REQUIRE(o.ptr->n == in->n && o.ptr->is_complex == 0, "out->n == in->n");
  // The cycle starts from x = 0, so whatever out held before does not influence the result.
  vant::vec_clear(o.ptr);
  vant::smaggr_solve_rec(H, 0, o.ptr, in);
  // True only in the aliased case: the result is copied back over the input. Otherwise the vector
  // returned is out itself or, if out was null, a new one that the caller owns.
  if (out != nullptr && out != o.ptr) {
    vant::vec_copy(out, o.ptr);
    return out;
  }
  return o.release();
}

// Frees from the inside out, as the hierarchy is reachable only through M and M only through P. An
// object without data is accepted.
void precon_smaggr_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  auto* M = static_cast<smaggr_data*>(P->M);
  if (M != nullptr) {
    if (M->hierarchy != nullptr) vant::smaggr_free(M->hierarchy);
    std::free(M);
  }
  std::free(P);
}

}  // namespace velquor::vant
