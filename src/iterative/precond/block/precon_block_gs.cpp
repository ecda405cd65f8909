// BLOCKGS: block relaxation over the grid of A's blocks (sbmat), with LU or
// ILUT(50, 1e-4) on every diagonal block, as one sweep of block
// Gauss-Seidel ("GS"), block Jacobi ("JAC"), symmetric block Gauss-Seidel
// ("SGS": the forward sweep, then a backward sweep over the blocks but the
// last, x_i := P_i^-1 (b_i - sum over j != i of A_ij x_j)) or block SOR
// ("SOR": one forward sweep x_i := (1 - omega) x_i + omega P_i^-1 (b_i -
// sum over j != i of A_ij x_j), starting from the contents of x, which the
// Krylov methods clear).  The products accumulate into the block of x
// itself (SOR into one work block), so GS, JAC and SGS need no temporary.
//
// A symmetric A (upper triangle stored) is cut from its full form, so that
// the blocks below the diagonal take part.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iterative/precond/precon_params.hpp"
#include "iterative/sparse/smat_internal.hpp"
#include "iterative/precond/block/vant_block.hpp"
#include "iterative/precond/block/vant_blockprec.hpp"
#include "iterative/precond/ilu/vant_ilu.hpp"
#include "iterative/krylov/krylov_vec.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/precond/block/precon_block_gs.cpp"

extern "C" {

const Precon block_gs_class = {"BLOCKGS",
                               ::precon_block_gs,
                               nullptr,
                               ::precon_block_gs_create,
                               ::precon_block_gs_setup,
                               ::precon_block_gs_free,
                               nullptr,
                               nullptr,
                               {1.0},
                               {3, 0, 10},
                               0,
                               0,
                               nullptr};

const char block_gs_method_names[4][32] = {"GS", "JAC", "SGS", "SOR"};

}  // extern "C"

namespace velquor::vant {

namespace {

enum Method { gs = 0, jacobi = 1, sgs = 2, sor = 3 };
constexpr int inner_ilut = 7, inner_lu = 10;

/// BLOCKGS's parameters.
struct BlockGsParams {
  int num_blocks;
  int method;      // a Method
  int inner_kind;  // row of the preconditioners table: inner_ilut or inner_lu
  double omega;    // of "SOR"

  template <class S>
  void slots(const S& s) {
    s.ipar(num_blocks, 0);
    s.ipar(method, 1);
    s.ipar(inner_kind, 2);
    s.dpar(omega, 0);
  }
};

/// The private record: the block grid, one preconditioner per block (NULL:
/// the block's step copies), and the block sizes (NULL until given or
/// computed; computed ones are computed again for every set-up).
struct block_gs_data {
  sbmat* grid;
  Precon** precons;
  int num_precons;
  int* sizes;
  int num_sizes;
  int sizes_given;
};

block_gs_data* data_of(Precon* P) {
  VANT_REQUIRE(P != nullptr && P->M != nullptr, "precon && precon->M");
  return static_cast<block_gs_data*>(P->M);
}

const char* method_name(int method) { return method >= 0 && method < 4 ? ::block_gs_method_names[method] : "unknown"; }

void release_grid(block_gs_data* d, int phase) {
  for (int i = 0; i < d->num_precons; ++i) vant::precon_free(d->precons[i], phase);
  std::free(d->precons);
  d->precons = nullptr;
  d->num_precons = 0;
  if (d->grid != nullptr) vant::sbmat_free(d->grid);
  d->grid = nullptr;
}

/// The method (0 to 3) and, for "SOR", a finite omega: an unknown method
/// would leave x as it is, which is no preconditioner.
void require_method(const BlockGsParams& par) {
  if (par.method < gs || par.method > sor) refuse("Unknown method.");
  if (par.method == sor) params::finite("BLOCKGS", "dpar[0] (omega)", par.omega);
}

/// out := P^-1 in, a copy without a preconditioner (out may be in).
void block_solve(Precon* P, vec* out, vec* in) {
  if (P == nullptr) {
    vant::vec_copy(out, in);
    return;
  }
  vant::precon_solve(out, P, in);
}

}  // namespace

Precon* precon_block_gs_create() {
  Precon* P = precon_from_class(::block_gs_class);
  auto* d = static_cast<block_gs_data*>(std::calloc(1, sizeof(block_gs_data)));
  if (d == nullptr) {
    std::free(P);
    report_memory_failure("ERROR during cleared memory allocation!");
    throw MemoryError();
  }
  P->M = d;
  return P;
}

Precon* precon_block_gs_create_param(int num_blocks, const int* sizes, int method, double omega) {
  VANT_REQUIRE(num_blocks >= 1, "num_blocks >= 1");
  _vant_print_stat_msg("Setting up BLOCK GS preconditioner (%d, %s, %f)", num_blocks, method_name(method), omega);
  Precon* P = vant::precon_block_gs_create();
  std::snprintf(P->name, sizeof P->name, "BLOCK-%s", method_name(method));
  BlockGsParams par = params::read<BlockGsParams>(*P);
  par.num_blocks = num_blocks;
  par.method = method;
  par.omega = omega;
  params::write(*P, par);
  if (sizes != nullptr) {
    block_gs_data* d = data_of(P);
    d->sizes = static_cast<int*>(std::malloc(sizeof(int) * static_cast<std::size_t>(num_blocks)));
    if (d->sizes == nullptr) {
      vant::precon_block_gs_free(P, 0);
      report_memory_failure("ERROR during memory allocation!");
      throw MemoryError();
    }
    std::memcpy(d->sizes, sizes, sizeof(int) * static_cast<std::size_t>(num_blocks));
    d->num_sizes = num_blocks;
    d->sizes_given = 1;
  }
  return P;
}

namespace {

void build(block_gs_data* d, Precon* P, smat* A, int nb, int kind) {
  if (!d->sizes_given || d->num_sizes != nb) {
    if (d->sizes_given) refuse("BLOCKGS: %d block sizes given for %d blocks.", d->num_sizes, nb);
    std::free(d->sizes);
    d->sizes = nullptr;
    d->num_sizes = 0;
    vant::smat_find_blocks(A, nb, &d->sizes);
    d->num_sizes = nb;
  }
  SmatPtr full;
  const smat* C = A;
  if (A->sym) {
    full.reset(vant::smat_copy_full_structure(A, 1, nullptr));
    full->sym = 0;
    C = full.get();
  }
  d->grid = vant::sbmat_new(C, nb, d->sizes);
  full.reset();
  vant::sbmat_print_block_norms(d->grid);
  d->precons = alloc_zero<Precon*>(static_cast<std::size_t>(nb));
  d->num_precons = nb;
  for (int i = 0; i < nb; ++i) {
    if (d->sizes[i] == 0) continue;
    if (kind != inner_ilut && kind != inner_lu) {
      _vant_print_error_msg("Preconditioner %s not supported.",
                            kind >= 0 && kind < 30 ? ::preconditioners[kind].name : "unknown");
      continue;
    }
    smat* Aii = d->grid->blocks[static_cast<std::size_t>(i) * nb + i];
    if (Aii == nullptr) refuse("BLOCKGS: diagonal block %d holds no entries.", i);
    d->precons[i] = kind == inner_ilut ? vant::precon_ilut_create_param(50, 1e-4) : vant::precon_lu_create();
    if (vant::precon_setup(d->precons[i], Aii) == 0)
      refuse("BLOCKGS: the set-up of the preconditioner of block %d failed.", i);
  }
  P->A = A;
}

}  // namespace

int precon_block_gs_setup(Precon* P, smat* A) {
  block_gs_data* d = data_of(P);
  // A refused set-up leaves no grid and no block preconditioners behind.
  release_grid(d, 0);
  VANT_REQUIRE(A != nullptr, "A");
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  VANT_REQUIRE(A->is_complex == 0 && A->a != nullptr, "real A with values");
  const BlockGsParams par = params::read<BlockGsParams>(*P);
  const int nb = par.num_blocks;
  // At most one block per unknown: the grid holds nb x nb block references.
  params::range("BLOCKGS", "ipar[0] (number of blocks)", nb, 1, std::max<long long>(A->n, 1));
  require_method(par);
  try {
    build(d, P, A, nb, par.inner_kind);
  } catch (...) {
    release_grid(d, 0);
    throw;
  }
  return 1;
}

vec* precon_block_gs(vec* x, Precon* P, vec* b) {
  VANT_REQUIRE(x != nullptr && b != nullptr, "x && b");
  block_gs_data* d = data_of(P);
  if (d->grid == nullptr) refuse("BLOCKGS preconditioner applied before its set-up.");
  const sbmat* G = d->grid;
  const int nb = G->nb;
  VANT_REQUIRE(b->n == static_cast<std::uint32_t>(G->dim) && b->is_complex == 0, "b->n == A->n");
  VANT_REQUIRE(x->n == b->n && x->is_complex == 0, "x->n == b->n");
  const BlockGsParams par = params::read<BlockGsParams>(*P);
  require_method(par);  // the method may have changed since the set-up
  const int method = par.method;
  std::vector<std::uint32_t> offset(static_cast<std::size_t>(nb) + 1, 0);
  std::uint32_t largest = 0;
  for (int i = 0; i < nb; ++i) {
    offset[i + 1] = offset[i] + static_cast<std::uint32_t>(G->bsizes[i]);
    largest = std::max(largest, static_cast<std::uint32_t>(G->bsizes[i]));
  }
  const auto xv = [&](int i) { return block_view(x, offset[i], static_cast<std::uint32_t>(G->bsizes[i])); };
  const auto bv = [&](int i) { return block_view(b, offset[i], static_cast<std::uint32_t>(G->bsizes[i])); };
  const auto block = [&](int i, int j) { return G->blocks[static_cast<std::size_t>(i) * nb + j]; };
  // acc := sum over the present blocks j in [from, to), j != i, of A_ij x_j.
  const auto accumulate = [&](vec* acc, int i, int from, int to) {
    krylov::zero(acc);
    for (int j = from; j < to; ++j) {
      const smat* Aij = block(i, j);
      if (j == i || Aij == nullptr) continue;
      const vec xj = xv(j);
      vant::smat_gemv(Aij, &xj, acc, 1.0, 1.0);
    }
  };
  // acc := P_i^-1 (b_i - acc).
  const auto relax = [&](vec* acc, int i) {
    const vec bi = bv(i);
    for (std::uint32_t t = 0; t < acc->n; ++t) acc->v[t] = bi.v[t] - acc->v[t];
    block_solve(d->precons[i], acc, acc);
  };
  switch (method) {
    case jacobi:
      for (int i = 0; i < nb; ++i) {
        vec xi = xv(i), bi = bv(i);
        block_solve(d->precons[i], &xi, &bi);
      }
      break;
    case gs:
    case sgs:
      for (int i = 0; i < nb; ++i) {
        vec xi = xv(i);
        accumulate(&xi, i, 0, i);
        relax(&xi, i);
      }
      if (method == sgs)
        for (int i = nb - 2; i >= 0; --i) {
          vec xi = xv(i);
          accumulate(&xi, i, 0, nb);
          relax(&xi, i);
        }
      break;
    case sor: {
      const double omega = par.omega;
      VecPtr work(vant::vec_new_zero(largest, 0));
      for (int i = 0; i < nb; ++i) {
        vec xi = xv(i);
        vec wi = block_view(work.get(), 0, xi.n);
        accumulate(&wi, i, 0, nb);
        relax(&wi, i);
        for (std::uint32_t t = 0; t < xi.n; ++t) xi.v[t] = (1.0 - omega) * xi.v[t] + omega * wi.v[t];
      }
      break;
    }
    default:
      break;
  }
  return x;
}

void precon_block_gs_free(Precon* P, int phase) {
  VANT_REQUIRE(P != nullptr, "precon");
  if (auto* d = static_cast<block_gs_data*>(P->M)) {
    release_grid(d, phase);
    std::free(d->sizes);
    std::free(d);
  }
  std::free(P);
}

}  // namespace velquor::vant
