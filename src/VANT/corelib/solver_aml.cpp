// The records shared by the multilevel methods (the hierarchy Aml, its
// levels and parameters, with their release and print) and the AML
// preconditioner: independent-set coarsening, elimination of the fine
// unknowns through the inverse diagonal of their block, a Galerkin or left
// Schur coarse matrix sparsified by a threshold, and the coarsest level
// factorized by the direct solver; one application is one cycle.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "VANT/corelib/precon_params.hpp"
#include "VANT/corelib/smat_internal.hpp"
#include "VANT/corelib/vant_ilu.hpp"
#include "VANT/corelib/vant_krylov.hpp"
#include "VANT/corelib/vant_multilevel.hpp"
#include "VANT/corelib/vant_reorder.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/VANT/corelib/solver_aml.cpp"

extern "C" {

// Each table is indexed by the integer value of the matching parameter, so the order of its
// strings must follow the values of the constants. A new constant needs its string at the same
// position, otherwise the parameter print shows a wrong name or UNKNOWN.
const char projection_str[2][32] = {"PROJECTION_GALERKIN", "PROJECTION_LEFT_SCHUR"};
const char coarsening_str[2][32] = {"COARSENING_IS_GREEDY", "COARSENING_BLOCK_IS"};
const char aff_inversion_str[1][32] = {"AFF_INVERSION_DIAG"};
const char smoothing_str[3][32] = {"SMOOTHING_NONE", "SMOOTHING_ILUT", "SMOOTHING_GS"};
const char correction_str[2][32] = {"CORRECTION_AMG", "CORRECTION_ML_LU"};

// The initializer is positional, so its entries must stay in the member order of Precon.
// precon_aml_create builds its object from this record and then attaches the hierarchy.
const Precon aml_class = {"AML",   ::precon_aml, nullptr, ::precon_aml_create, ::precon_aml_setup, ::precon_aml_free,
                          nullptr, nullptr,      {0.0},   {0},                 0,                  0,
                          nullptr};

}  // extern "C"

namespace velquor::vant {

// ------------------------------------------------------------------ records

void AmlDeleter::operator()(Aml* H) const noexcept {
  // The operator is noexcept, so an exception that left it would end the program. The release
  // therefore runs inside guard_void.
  if (H != nullptr) guard_void([&] { vant::aml_free(H); });
}

namespace {

template <std::size_t N>
const char* name_of(const char (&table)[N][32], int value) {
  // N is deduced from the table, so the bound follows its length. The sign is tested before the
  // cast, because a negative value would turn into a huge unsigned index.
  return value >= 0 && static_cast<std::size_t>(value) < N ? table[value] : "UNKNOWN";
}

// Empties one level but keeps the record itself, which aml_level hands out again at the next
// set-up. The final memset leaves null pointers, so nothing released here can be reached a second
// time. The param pointer is shared with the hierarchy and is only cleared, not freed.
void release_level(Aml* H, AmlLevel* L, bool first) {
  // Level 0 borrows the caller's matrix until coarsening replaces it with a permuted copy.
  // Comparing with H->input tells the two cases apart: the borrowed matrix is left alone, the copy
  // is released.
  if (!(first && L->A == H->input)) SmatDeleter{}(L->A);
  for (smat* M : {L->R, L->P, L->P_f, L->A_ff, L->A_fc, L->A_cf, L->A_cc, L->D_ff_inv}) SmatDeleter{}(M);
  if (L->smoother != nullptr) vant::precon_free(L->smoother, -1);
  vant::perm_free(L->perm);
  if (L->direct != nullptr) ::direct_free(L->direct);
  std::memset(L, 0, sizeof(AmlLevel));
}

/// The 1/0-safe ratio of the summaries (a total of 0 divides by 1).
double percent(double part, double total) { return 100.0 * part / (total != 0.0 ? total : 1.0); }

}  // namespace

void aml_default_params(AmlParam* p) {
  p->projection_method = PROJECTION_GALERKIN;
  p->sparsify_fact = 1e-4;
  p->sparsify_base = 0.5;
  p->omega = 2.0 / 3.0;
  p->strong_pos = 0.5;
  p->strong_neg = 0.25;
  p->coarsening_method = COARSENING_IS_GREEDY;
  p->coarsening_bis_bsize = 5;
  p->aff_inversion_method = AFF_INVERSION_DIAG;
  p->smoothing_method = SMOOTHING_ILUT;
  p->pre_smooth = 0;
  p->pst_smooth = 0;
  p->ilut_thresh = 0.001;
  p->ilut_fill = 30;
  p->correction_method = CORRECTION_ML_LU;
}

// Returns the record of level l, creating it zeroed on first use. The array at least doubles when
// it grows: filling levels 0 to 4 from an empty array takes the capacity through 1, 2, 4 and 8. It
// stores pointers, so a level pointer held by a caller stays valid across growth, which aml_build
// relies on when it asks for level l + 1 while still using level l.
AmlLevel* aml_level(Aml* H, int l) {
  VANT_REQUIRE(H != nullptr && l >= 0, "H and l >= 0");
  if (l >= H->capacity) {
    const int cap = std::max(l + 1, 2 * H->capacity);
    H->levels = realloc_array(H->levels, static_cast<std::size_t>(cap));
    // The grown part of the array is uninitialized, and both the test below and the clearing loops
    // take a null pointer to mean that no record exists.
    for (int k = H->capacity; k < cap; ++k) H->levels[k] = nullptr;
    H->capacity = cap;
  }
  if (H->levels[l] == nullptr) H->levels[l] = alloc_zero<AmlLevel>(1);
  return H->levels[l];
}

Aml* aml_new() {
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg("*** Instantiate Multi-Level structure ...");
  // The smart pointer owns the half-built hierarchy, so an allocation that throws further down
  // releases what exists so far.
  AmlPtr H(alloc_zero<Aml>(1));
  H->param = alloc_zero<AmlParam>(1);
  aml_default_params(H->param);
  H->max_levels = 5;
  H->min_size = 100;
  for (int l = 0; l < 5; ++l) aml_level(H.get(), l);
  return H.release();
}

// Empties the levels and keeps the records, the array and the parameters, so the hierarchy can be
// set up again.
void aml_clear_levels(Aml* H) {
  VANT_REQUIRE(H != nullptr, "H != ((void *)0)");
  // The loop runs over the capacity and not over nlevels, because a set-up that stops midway can
  // leave matrices in a level that nlevels does not count yet.
  for (int l = 0; l < H->capacity; ++l)
    if (H->levels[l] != nullptr) release_level(H, H->levels[l], l == 0);
  H->nlevels = 0;
  // The input pointer is reset after the loop, since release_level needs it to recognize the
  // borrowed matrix.
  H->input = nullptr;
}

void aml_free(Aml* H) {
  VANT_REQUIRE(H != nullptr, "H != ((void *)0)");
  aml_clear_levels(H);
  for (int l = 0; l < H->capacity; ++l) std::free(H->levels[l]);
  std::free(H->levels);
  std::free(H->param);
  std::free(H);
}

int aml_param_print(const Aml* H) {
  VANT_REQUIRE(H != nullptr && H->param != nullptr, "H != ((void *)0)");
  const AmlParam* p = H->param;
  _vant_print_stat_msg("\t");
  _vant_print_stat_msg("\tprojection_method:\t%s", name_of(::projection_str, p->projection_method));
  _vant_print_stat_msg("\t");
  _vant_print_stat_msg("\tsparsify_fact:\t\t%.2e", p->sparsify_fact);
  _vant_print_stat_msg("\tsparsify_base:\t\t%.2e", p->sparsify_base);
  _vant_print_stat_msg("\t");
  _vant_print_stat_msg("\tomega:\t\t\t%.2e", p->omega);
  _vant_print_stat_msg("\t");
  _vant_print_stat_msg("\tstrong_pos:\t\t%.2e", p->strong_pos);
  _vant_print_stat_msg("\tstrong_neg:\t\t%.2e", p->strong_neg);
  _vant_print_stat_msg("\t");
  _vant_print_stat_msg("\tcoarsening_method:\t%s", name_of(::coarsening_str, p->coarsening_method));
  _vant_print_stat_msg("\tcoarsening_bis_bsize:\t%d", p->coarsening_bis_bsize);
  _vant_print_stat_msg("\t");
  _vant_print_stat_msg("\taff_inversion_method:\t%s", name_of(::aff_inversion_str, p->aff_inversion_method));
  _vant_print_stat_msg("\t");
  _vant_print_stat_msg("\tsmoothing_method:\t%s", name_of(::smoothing_str, p->smoothing_method));
  _vant_print_stat_msg("\tpre_smooth:\t\t%d", p->pre_smooth);
  _vant_print_stat_msg("\tpst_smooth:\t\t%d", p->pst_smooth);
  _vant_print_stat_msg("\tilut_thresh:\t\t%.2e", p->ilut_thresh);
  _vant_print_stat_msg("\tilut_fill:\t\t%d", p->ilut_fill);
  _vant_print_stat_msg("\t");
  _vant_print_stat_msg("\tcorrection_method:\t%s", name_of(::correction_str, p->correction_method));
  _vant_print_stat_msg("\t");
  return 1;
}

// Guards the top of a hierarchy. A matrix without a value array is refused as soon as it stores an
// entry; one with no entries passes this test.
void require_level_matrix(const smat* A, const char* method) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  check_nnz(A);
  if (A->m != A->n || A->is_complex || A->sym || (A->a == nullptr && A->ia[A->m] > 0))
    refuse("%s needs a real square matrix with both triangles stored.", method);
}

// Checks the limits that callers may set directly in the records. With sweeps false the parameter
// record is not read, so only the two size limits count.
void require_hierarchy_sizes(const Aml* H, const char* method, bool sweeps) {
  params::range(method, "max_levels", H->max_levels, 1, INT_MAX);
  params::range(method, "min_size", H->min_size, 0, INT_MAX);
  if (sweeps) {
    params::range(method, "pre_smooth", H->param->pre_smooth, 0, params::max_sweeps);
    params::range(method, "pst_smooth", H->param->pst_smooth, 0, params::max_sweeps);
  }
}

// The caller's format must consume, in this order, three ints (level, rows, columns), a double, an
// int (entries) and a double. The first double is the row count relative to level 0, so 250 rows
// under a top level of 1000 print as 25; the second is the fill of the level's own matrix.
void aml_print_summary(const Aml* H, const char* line_format) {
  _vant_print_stat_msg(" Level Summary:");
  _vant_print_stat_msg(" ==============");
  _vant_print_stat_msg(" ");
  const double n0 = H->nlevels > 0 ? static_cast<double>(H->levels[0]->A->n) : 0.0;
  for (int l = 0; l < H->nlevels; ++l) {
    const smat* A = H->levels[l]->A;
    // The counts are held as doubles so that m * n cannot overflow an integer: 100000 rows and
    // columns already give 1e10.
    const double m = A->m, n = A->n, nnz = A->ia[A->m];
    _vant_print_stat_msg(line_format, l, static_cast<int>(A->m), static_cast<int>(A->n), percent(m, n0),
                         static_cast<int>(nnz), percent(nnz, m * n));
  }
  _vant_print_stat_msg(" ");
}

// Needs nlevels to be final, because the factors are stored in the last counted level, where
// aml_solve_level looks for them.
void aml_factorize_coarsest(Aml* H) {
  AmlLevel* L = H->levels[H->nlevels - 1];
  L->direct = ::direct_factorize(L->A);
  if (L->direct == nullptr) refuse("The direct factorization of the coarsest level (%u x %u) failed.", L->A->m, L->A->n);
}

// ---------------------------------------------------------------- AML set-up

namespace {

void require_aml_methods(const AmlParam* p) {
  if (p->coarsening_method != COARSENING_IS_GREEDY && p->coarsening_method != COARSENING_BLOCK_IS)
    refuse("Coarsening method unknown: %d", p->coarsening_method);
  if (p->smoothing_method < SMOOTHING_NONE || p->smoothing_method > SMOOTHING_GS)
    refuse("Smoothing method unknown: %d", p->smoothing_method);
  if (p->aff_inversion_method != AFF_INVERSION_DIAG) refuse("Inversion method unknown: %d", p->aff_inversion_method);
  if (p->projection_method != PROJECTION_GALERKIN && p->projection_method != PROJECTION_LEFT_SCHUR)
    refuse("Projection method unknown: %d", p->projection_method);
  if (p->correction_method != CORRECTION_AMG && p->correction_method != CORRECTION_ML_LU)
    refuse("Correction method unknown: %d", p->correction_method);
  // The block size matters only to the block ordering, so an odd value is accepted while the
  // greedy method is chosen.
  if (p->coarsening_method == COARSENING_BLOCK_IS && (p->coarsening_bis_bsize < 1 || p->coarsening_bis_bsize > 100))
    refuse("Block size of the block independent set out of range: %d", p->coarsening_bis_bsize);
  params::finite("AML", "sparsify_fact", p->sparsify_fact);
}

/// The inverse of the diagonal of A_ff (one entry per row; every row must
/// store its diagonal).
smat* aff_invert_diag(const smat* A_ff) {
  // Scans each row for its diagonal entry and writes the reciprocal into a matrix with one entry
  // per row. If A_ff is itself diagonal, this is its exact inverse; otherwise it is an
  // approximation, and so are the transfer operators built from it.
  VANT_REQUIRE(A_ff->m == A_ff->n, "A_ff->m == A_ff->n");
  // At least one entry is requested, so an empty block does not ask for a zero-sized matrix.
  SmatPtr inv(vant::smat_new_nnz(A_ff->m, A_ff->n, std::max<std::uint32_t>(A_ff->m, 1), 0));
  std::int32_t d = 0;
  for (std::uint32_t j = 0; j < A_ff->m; ++j) {
    for (std::int32_t k = A_ff->ia[j]; k < A_ff->ia[j + 1]; ++k)
      if (static_cast<std::uint32_t>(A_ff->ja[k]) == j) {
        if (A_ff->a[k] == 0.0) refuse("AML: the diagonal entry of fine unknown %u is 0 (no inverse).", j);
        inv->ja[d] = static_cast<std::int32_t>(j);
        inv->a[d++] = 1.0 / A_ff->a[k];
        // Stopping at the first match keeps one entry per row even if the diagonal is stored
        // twice, so d cannot run past the allocated size.
        break;
      }
    inv->ia[j + 1] = d;
  }
  // d grows by at most one per row, so equality proves that each row had a diagonal. With 3 rows
  // and one diagonal missing, d ends at 2 and the set-up is refused.
  if (static_cast<std::uint32_t>(d) != A_ff->m) refuse("AML: a fine unknown has no diagonal entry (inv->nnz == inv->m).");
  shrink_to_fit(inv.get());
  return inv.release();
}

// Builds the levels from the top down. Each pass orders a level fine-first, splits it, forms the
// transfer operators and puts the coarse matrix in the next level. What it has stored when it
// throws is cleaned up by aml_setup.
void aml_build(Aml* H, smat* A) {
  require_level_matrix(A, "AML");
  AmlParam* p = H->param;
  require_aml_methods(p);
  require_hierarchy_sizes(H, "AML", true);
  // The input is recorded before level 0 points at it, so a cleanup from here on does not free the
  // caller's matrix.
  H->input = A;
  aml_level(H, 0)->A = A;
  H->nlevels = 1;
  _vant_print_stat_msg("Setting up level hierarchy; (%dx%d) nnz: %d (%f%%)...", static_cast<int>(A->m),
                       static_cast<int>(A->n), static_cast<int>(A->ia[A->m]),
                       static_cast<double>(A->ia[A->m]) / std::max(1.0, static_cast<double>(A->m) * A->n));
  // With max_levels 1, or at most min_size rows, no coarsening happens: the input matrix itself is
  // factorized and the hierarchy has a single level.
  if (H->max_levels != 1 && static_cast<std::int64_t>(A->m) > H->min_size) {
    for (int l = 0;; ++l) {
      AmlLevel* L = aml_level(H, l);
      L->param = p;
      struct timeval t0;
      start_timing(&t0);
      const std::uint32_t n_l = L->A->n;
      L->perm = vant::perm_new(n_l);
      // Both orderings return the number of coarse unknowns, and the code below takes the
      // remaining nf = n_l - nc unknowns as the leading ones of the permutation. For 10 unknowns
      // and nc = 4, the first 6 are eliminated.
      int nc = p->coarsening_method == COARSENING_IS_GREEDY
                   ? vant::smat_reordering_indset_greedy(L->A, L->perm)
                   : vant::smat_reordering_block_indset(L->A, L->perm, p->coarsening_bis_bsize);
      VANT_REQUIRE(nc >= 0, "independent set ordering");
      L->nc = static_cast<unsigned>(nc);
      vant::perm_is_consistent(L->perm);
      // An empty set leaves nothing to eliminate, and an empty coarse set
      // nothing to correct: this level is the coarsest.
      if (static_cast<std::uint32_t>(nc) >= n_l || nc == 0) {
        L->nc = 0;
        vant::perm_free(L->perm);
        // The coarsest level is solved in its own order, so it keeps no permutation.
        L->perm = nullptr;
        break;
      }
      const int nf = static_cast<int>(n_l) - nc;
      _vant_print_stat_msg(" ");
      _vant_print_stat_msg("Setting up level %d (%dx%d) ...", l + 1, nc, nc);
      smat* permuted = vant::smat_copy_permute(L->A, L->perm);
      // Deeper levels own the matrix that the previous pass stored and free it here; at level 0
      // the old matrix belongs to the caller.
      if (l > 0) vant::smat_free(L->A);
      L->A = permuted;
      VANT_DEBUG("Setting up smoother ... ");
      // The smoother is built from the permuted matrix, because the cycle applies it to vectors in
      // the fine-first order.
      if (p->smoothing_method == SMOOTHING_ILUT) {
        L->smoother = vant::precon_ilut_create_param(p->ilut_fill, p->ilut_thresh);
        VANT_DEBUG("Setting up ILUT smoothing.");
        if (vant::precon_ilut_setup(L->smoother, L->A) == 0) refuse("AML: the ILUT smoother of level %d failed.", l);
      } else if (p->smoothing_method == SMOOTHING_NONE) {
        VANT_DEBUG("No smoothing ... ");
      } else {
        _vant_print_error_msg("GS smoothing setup (=nothing).");
      }
      VANT_DEBUG("Splitting matrix ... ");
      vant::smat_fc_split(L->A, nf, &L->A_ff, &L->A_fc, &L->A_cf, &L->A_cc);
      L->D_ff_inv = aff_invert_diag(L->A_ff);
      // The fine parts of the transfer operators are R_f = -A_cf D^-1 and P_f = -D^-1 A_fc, where
      // D is the diagonal of A_ff.
      SmatPtr R_f(vant::smat_matmul(L->A_cf, L->D_ff_inv));
      vant::smat_scale_scalar(R_f.get(), -1.0);
      SmatPtr P_f(vant::smat_matmul(L->D_ff_inv, L->A_fc));
      vant::smat_scale_scalar(P_f.get(), -1.0);
      SmatPtr A_c;
      // With R = [R_f I] and P = [P_f ; I], the Galerkin product R A P expands into R_f A_ff P_f +
      // R_f A_fc + A_cf P_f + A_cc, summed here term by term. For the scalar blocks A_ff = 4, A_fc
      // = A_cf = 2, A_cc = 5, both factors are -0.5 and the sum is 1 - 1 - 1 + 5 = 4.
      if (p->projection_method == PROJECTION_GALERKIN) {
        struct timeval tg;
        start_timing(&tg);
        SmatPtr FP(vant::smat_matmul(L->A_ff, P_f.get()));
        A_c.reset(vant::smat_matmul(R_f.get(), FP.get()));
        SmatPtr t1(vant::smat_matmul(R_f.get(), L->A_fc));
        // The sum is computed before reset releases the old matrix, so reading A_c in the argument
        // is valid.
        A_c.reset(vant::smat_add(A_c.get(), t1.get()));
        SmatPtr t2(vant::smat_matmul(L->A_cf, P_f.get()));
        A_c.reset(vant::smat_add(A_c.get(), t2.get()));
        A_c.reset(vant::smat_add(A_c.get(), L->A_cc));
        _vant_print_stat_msg("Calculating coarse level matrix took %f secs.", get_time_span(&tg));
      } else {
        // The left Schur form leaves out the two terms with P_f. They cancel when D equals A_ff:
        // the scalar example gives -1 + 5 = 4 again. When A_ff has entries off its diagonal, the
        // two projections can differ.
        SmatPtr t1(vant::smat_matmul(R_f.get(), L->A_fc));
        A_c.reset(vant::smat_add(t1.get(), L->A_cc));
      }
      _vant_print_stat_msg("Sparsifying matrix, threshold: %e ... ", p->sparsify_fact);
      // The entry count must be read before the sparsification, which changes the matrix in place.
      const double before = A_c->ia[A_c->m];
      vant::smat_sparsify_thresh_diag(A_c.get(), 0, p->sparsify_fact);
      const double left = A_c->ia[A_c->m];
      _vant_print_stat_msg("Sparsified nnz: %d  (%.2f%%) ... ", static_cast<int>(left), percent(left, before));
      _vant_print_stat_msg("Coarse grid level %d: (%dx%d), nnz: %d (%f%%).", l + 1, nc, nc, static_cast<int>(left),
                           left / std::max(1.0, static_cast<double>(nc) * nc));
      // The copy has to be taken before the identity is appended, because P_f then becomes the
      // full prolongation in place. The multilevel LU correction needs the fine rows alone.
      L->P_f = vant::smat_copy(P_f.get());
      SmatPtr I(vant::smat_ident(static_cast<std::uint32_t>(nc)));
      // Appending the identity makes R an nc by n_l matrix and P an n_l by nc matrix: coarse
      // unknowns are carried over unchanged.
      vant::smat_append_col(R_f.get(), I.get());
      vant::smat_append_row(P_f.get(), I.get());
      L->R = R_f.release();
      L->P = P_f.release();
      // Ownership of the coarse matrix passes to the next level, and only afterwards is that level
      // counted in nlevels.
      aml_level(H, l + 1)->A = A_c.release();
      _vant_print_stat_msg("Coarse level (%d) setup took %f secs.", l + 1, get_time_span(&t0));
      H->nlevels += 1;
      // Level l + 1 is the last one if it is the last allowed or already small enough. With
      // max_levels 5 the loop stops after l = 3 at the latest, giving levels 0 to 4.
      if (l + 1 >= H->max_levels - 1 || static_cast<std::int64_t>(H->levels[l + 1]->A->m) <= H->min_size) break;
    }
  }
  _vant_print_stat_msg(" ");
  aml_factorize_coarsest(H);
  _vant_print_stat_msg(" ");
  aml_print_summary(H, " Level %d: %6d x%6d (%3.0f%%),  nnz:%8d (%.2e%%).");
}

}  // namespace

// Replaces whatever an earlier set-up left. The matrix stays the caller's; when the hierarchy has
// a single level, that level still points at it, so it must outlive the solves.
int aml_setup(Aml* H, smat* A) {
  VANT_REQUIRE(H != nullptr && H->param != nullptr, "H != ((void *)0)");
  // A refused set-up leaves no levels behind.
  aml_clear_levels(H);
  try {
    aml_build(H, A);
  } catch (...) {
    aml_clear_levels(H);
    throw;
  }
  return 1;
}

// ------------------------------------------------------------------ AML cycle

void smoothing(AmlLevel* level, vec* x, vec* b, int method, int count) {
  VANT_REQUIRE(level != nullptr, "level");
  if (count <= 0 || method == SMOOTHING_NONE) return;
  if (method == SMOOTHING_ILUT) {
    VANT_REQUIRE(level->smoother != nullptr, "level->smoother");
    // The ILUT branch is a residual correction: r = b - A x, the factors give y as an approximate
    // solution of A y = r, and y is added to x.
    VecPtr r(vant::smat_calc_residual(nullptr, level->A, x, b));
    VecPtr y(vant::precon_solve(nullptr, level->smoother, r.get()));
    vant::vec_axpy(x, x, y.get(), 1.0);
  } else if (method == SMOOTHING_GS) {
    for (int s = 0; s < count; ++s) vant::gs_iter(level->A, x, b);
  } else {
    _vant_print_error_msg("Smoothing method unknown: %d", method);
  }
}

// Runs one cycle from level l downwards. On entry x is the starting guess, on return the result,
// in the level's original order. A level recurses once, so the levels are passed once down and
// once up.
void aml_solve_level(Aml* H, int l, vec* x, vec* b) {
  VANT_REQUIRE(H != nullptr && l >= 0 && l < H->nlevels, "0 <= l < H->nlevels");
  AmlLevel* L = H->levels[l];
  VANT_REQUIRE(x != nullptr && b != nullptr && x->n == L->A->m && b->n == L->A->m, "x and b of the level's order");
  VANT_REQUIRE(x->is_complex == 0 && b->is_complex == 0, "real x and b");
  // The coarsest level has no permutation, transfer operators or smoother, so it must be handled
  // before any of them is used.
  if (l >= H->nlevels - 1) {
    if (::direct_solve(L->direct, x, b) != 0) refuse("AML: the coarsest-level solve failed.");
    return;
  }
  const AmlParam* p = H->param;
  // The level works in the fine-first order; b is permuted on a copy.
  vant::vec_permute(x, L->perm);
  VecPtr bp(vant::vec_copy_permute(nullptr, b, L->perm));
  vant::smoothing(L, x, bp.get(), p->smoothing_method, p->pre_smooth);
  VecPtr r(vant::smat_calc_residual(nullptr, L->A, x, bp.get()));
  VecPtr rc(vant::vec_new_zero(L->nc, 0));
  // Restriction gives r_c + R_f r_f. Since the coarse problem is posed for a residual, its unknown
  // is a correction and starts from zero.
  vant::smat_gemv(L->R, r.get(), rc.get(), 1.0, 0.0);
  VecPtr xc(vant::vec_new_zero(L->nc, 0));
  vant::aml_solve_level(H, l + 1, xc.get(), rc.get());
  if (p->correction_method == CORRECTION_AMG) {
    // The AMG variant adds P x_c to the current iterate, so the result of the pre-smoothing is
    // kept.
    vant::smat_gemv(L->P, xc.get(), x, 1.0, 1.0);
  } else {
    // x := [D_ff^-1 b_f + P_f x_c ; x_c]
    const std::uint32_t nf = L->A_ff->m;
    // bf and xf are views of the first nf entries of bp and x, which are the fine unknowns in this
    // order. They own no storage and must not be freed; writing to xf writes to x.
    vec bf;
    vant::vec_init(&bf, nf);
    bf.v = bp->v;
    vec xf;
    vant::vec_init(&xf, nf);
    xf.v = x->v;
    // The factor 0 overwrites the fine part, and the next product adds P_f x_c. In the scalar
    // example with b = (8, 8), a zero start and no smoothing, the restricted value is 8 - 4 = 4,
    // so x_c = 4 / 4 = 1 and x_f = 8 / 4 - 0.5 = 1.5, the exact solution.
    vant::smat_gemv(L->D_ff_inv, &bf, &xf, 1.0, 0.0);
    vant::smat_gemv(L->P_f, xc.get(), &xf, 1.0, 1.0);
    std::memcpy(x->v + nf, xc->v, sizeof(double) * L->nc);
  }
  // Post-smoothing has to come before the inverse permutation, because the matrix and bp are still
  // in the fine-first order.
  vant::smoothing(L, x, bp.get(), p->smoothing_method, p->pst_smooth);
  vant::vec_permute_inverse(x, L->perm);
}

void aml_solve(Aml* H, vec* x, vec* b) {
  VANT_REQUIRE(H != nullptr && H->nlevels > 0, "a hierarchy that is set up");
  require_hierarchy_sizes(H, "AML", true);  // the counts may have changed since the set-up
  vant::aml_solve_level(H, 0, x, b);
}

// Sets up a hierarchy, applies a single cycle to x, which also serves as the starting guess, and
// frees everything on return. It does not iterate to a tolerance, and the ILUT values play no part
// while Gauss-Seidel is the smoother.
int solve_aml(smat* A, vec* x, vec* b) {
  AmlPtr H(vant::aml_new());
  AmlParam* p = H->param;
  H->max_levels = 5;
  H->min_size = 100;
  p->sparsify_fact = 0.005;
  p->smoothing_method = SMOOTHING_GS;
  p->pre_smooth = 1;
  p->pst_smooth = 1;
  p->ilut_thresh = 0.001;
  p->ilut_fill = 30;
  p->correction_method = CORRECTION_ML_LU;
  vant::aml_setup(H.get(), A);
  vant::aml_solve(H.get(), x, b);
  return 1;
}

// --------------------------------------------------------- AML preconditioner

Precon* precon_aml_create() {
  AmlPtr H(vant::aml_new());
  AmlParam* p = H->param;
  // One level means that the set-up factorizes the whole matrix directly. Coarsening starts only
  // when the caller raises max_levels, and the sweep counts below have no effect while the
  // smoothing method is none.
  H->max_levels = 1;
  H->min_size = 1;
  p->sparsify_fact = 0.005;
  p->smoothing_method = SMOOTHING_NONE;
  p->pre_smooth = 1;
  p->pst_smooth = 1;
  p->ilut_thresh = 0.001;
  p->ilut_fill = 30;
  p->correction_method = CORRECTION_AMG;
  Precon* P = precon_from_class(::aml_class);
  // The hierarchy is released to P only once P exists, so a failure in precon_from_class still
  // frees it.
  P->M = H.release();
  return P;
}

// The values are stored unchecked here; aml_build validates them at set-up.
Precon* precon_aml_create_param(int max_levels, int min_size, int pre_smooth, int pst_smooth, double sparsify_fact) {
  Precon* P = vant::precon_aml_create();
  Aml* H = static_cast<Aml*>(P->M);
  H->max_levels = max_levels;
  H->min_size = min_size;
  H->param->pre_smooth = pre_smooth;
  H->param->pst_smooth = pst_smooth;
  H->param->sparsify_fact = sparsify_fact;
  return P;
}

int precon_aml_setup(Precon* P, smat* A) {
  VANT_REQUIRE(P != nullptr && P->M != nullptr, "precon != ((void *)0)");
  Aml* H = static_cast<Aml*>(P->M);
  vant::aml_param_print(H);
  vant::aml_setup(H, A);
  // The matrix is recorded only after the set-up has succeeded, since a refusal leaves by
  // exception.
  P->A = A;
  return 1;
}

// Applies one cycle to in. With a null out the result is a new vector that the caller owns;
// otherwise out is filled and returned.
vec* precon_aml(vec* out, Precon* P, vec* in) {
  VANT_REQUIRE(in != nullptr, "x != ((void *)0)");
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  Aml* H = static_cast<Aml*>(P->M);
  VANT_REQUIRE(H != nullptr && H->nlevels > 0, "AML applied before its set-up");
  DstVec o(out);
  // If out shares its storage with in, clearing it would wipe the right-hand side, so the cycle
  // runs on a fresh vector that is copied back afterwards.
  if (out == nullptr || out->v == in->v) o.adopt(vant::vec_new_zero(in->n, 0));
  // The cycle reads x as its starting guess, so it is zeroed to make the result depend on in alone
  // and not on old contents of out.
  vant::vec_clear(o.ptr);
  vant::aml_solve(H, o.ptr, in);
  if (out != nullptr && out != o.ptr) {
    vant::vec_copy(out, o.ptr);
    return out;
  }
  return o.release();
}

// Frees the hierarchy, if there is one, and then P itself, so the pointer is dead afterwards. The
// matrix in P->A is not touched, and the int argument is ignored.
void precon_aml_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  if (P->M != nullptr) vant::aml_free(static_cast<Aml*>(P->M));
  std::free(P);
}

}  // namespace velquor::vant
