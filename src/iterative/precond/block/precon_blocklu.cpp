// BLOCKLU: the block lower triangular part of A over at most four
// consecutive blocks of unknowns, every diagonal block approximated by its
// own ILUT(300, 1e-4); the apply is one block forward substitution,
//   x_i := ILUT_i^-1 (b_i - sum over j < i of A_ij x_j).
// The blocks below the diagonal are cut out once at set-up (one pass over A
// for all of them); the apply works on views of the caller's vectors and
// accumulates the products into one copy of b.
//
// A symmetric A (upper triangle stored) is read as the full matrix, whose
// lower blocks are what the substitution needs.  The block sizes must add
// up to the order: an unknown outside every block would make the
// preconditioner singular (it would map part of every vector, or with the
// class default of sizes 0 every vector, to zero), so the set-up refuses
// such sizes instead of building it.
#include <cstdlib>
#include <vector>

#include "iterative/precond/precon_params.hpp"
#include "iterative/sparse/smat_internal.hpp"
#include "iterative/precond/block/vant_blockprec.hpp"
#include "iterative/precond/ilu/vant_ilu.hpp"
#include "iterative/krylov/krylov_vec.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/precond/block/precon_blocklu.cpp"

extern "C" {

const Precon blocklu_class = {"BLOCKLU",
                              ::precon_blocklu,
                              nullptr,
                              ::precon_blocklu_create,
                              ::precon_blocklu_setup,
                              ::precon_blocklu_free,
                              nullptr,
                              nullptr,
                              {0.0},
                              {3, 0, 0, 0, 0},
                              0,
                              0,
                              nullptr};

}  // extern "C"

namespace velquor::vant {

namespace {

constexpr int max_blocks = 4;

/// BLOCKLU's parameters: the block count and the first num_blocks sizes.
struct BlockluParams {
  int num_blocks;
  int sizes[max_blocks];

  template <class S>
  void slots(const S& s) {
    s.ipar(num_blocks, 0);
    for (int i = 0; i < max_blocks; ++i) s.ipar(sizes[i], 1 + i);
  }
};

/// The private record: per block its size, ILUT object and diagonal block
/// (kept for the ILUT object's matrix reference), and the blocks A_ij below
/// the diagonal at lower[i * max_blocks + j] (NULL when empty).
struct blocklu_data {
  int num_blocks;
  int sizes[max_blocks];
  Precon* ilut[max_blocks];
  smat* diag[max_blocks];
  smat* lower[max_blocks * max_blocks];
  std::uint32_t n;  // order of the set-up matrix; 0 before a set-up
  int ready;
};

blocklu_data* data_of(Precon* P) {
  VANT_REQUIRE(P != nullptr && P->M != nullptr, "precon && precon->M");
  return static_cast<blocklu_data*>(P->M);
}

void release_blocks(blocklu_data* d, int phase) {
  // Only the blocks that were stored: smat_free warns about a NULL matrix.
  for (int i = 0; i < max_blocks; ++i) {
    if (d->ilut[i] != nullptr) vant::precon_ilut_free(d->ilut[i], phase);
    if (d->diag[i] != nullptr) vant::smat_free(d->diag[i]);
    d->ilut[i] = nullptr;
    d->diag[i] = nullptr;
  }
  for (smat*& B : d->lower) {
    if (B != nullptr) vant::smat_free(B);
    B = nullptr;
  }
  d->ready = 0;
  d->n = 0;
}

}  // namespace

Precon* precon_blocklu_create() {
  Precon* P = precon_from_class(::blocklu_class);
  auto* d = static_cast<blocklu_data*>(std::calloc(1, sizeof(blocklu_data)));
  if (d == nullptr) {
    std::free(P);
    report_memory_failure("ERROR during cleared memory allocation!");
    throw MemoryError();
  }
  P->M = d;
  return P;
}

Precon* precon_blocklu_create_param(int num_blocks, const int* sizes) {
  VANT_REQUIRE(num_blocks < 5, "num_blocks < 5");
  VANT_REQUIRE(num_blocks >= 0 && (num_blocks == 0 || sizes != nullptr), "num_blocks >= 0 && sizes");
  Precon* P = vant::precon_blocklu_create();
  BlockluParams par = params::read<BlockluParams>(*P);
  par.num_blocks = num_blocks;
  for (int i = 0; i < num_blocks; ++i) par.sizes[i] = sizes[i];
  params::write(*P, par);
  return P;
}

namespace {

void build(blocklu_data* d, Precon* P, smat* A, int nb, const std::vector<std::int32_t>& sizes) {
  // All blocks in one pass; the sizes cover the order (checked by the
  // caller), so nb = 0 only for an empty matrix.
  SmatPtr full;
  const smat* C = A;
  if (A->sym) {
    full.reset(vant::smat_copy_full_structure(A, 1, nullptr));
    full->sym = 0;
    C = full.get();
  }
  if (nb > 0) {
    std::vector<smat*> raw(static_cast<std::size_t>(nb) * nb, nullptr);
    vant::smat_split(C, nb, sizes.data(), raw.data());
    std::vector<SmatPtr> blocks(raw.size());
    for (std::size_t q = 0; q < raw.size(); ++q) blocks[q].reset(raw[q]);
    full.reset();
    for (int i = 0; i < nb; ++i) {
      for (int j = 0; j < i; ++j)
        d->lower[i * max_blocks + j] = blocks[static_cast<std::size_t>(i) * nb + j].release();
      if (sizes[i] == 0) continue;
      SmatPtr& Aii = blocks[static_cast<std::size_t>(i) * nb + i];
      if (!Aii) refuse("BLOCKLU: diagonal block %d holds no entries.", i);
      d->diag[i] = Aii.release();
      d->ilut[i] = vant::precon_ilut_create_param(300, 1e-4);
      if (vant::precon_setup(d->ilut[i], d->diag[i]) == 0) refuse("BLOCKLU: the ILUT set-up of block %d failed.", i);
    }
  }
  d->num_blocks = nb;
  for (int i = 0; i < nb; ++i) d->sizes[i] = sizes[i];
  d->n = A->n;
  d->ready = 1;
  P->A = A;
}

}  // namespace

int precon_blocklu_setup(Precon* P, smat* A) {
  blocklu_data* d = data_of(P);
  // A refused set-up leaves no blocks behind.
  release_blocks(d, 0);
  VANT_REQUIRE(A != nullptr, "A");
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  VANT_REQUIRE(A->is_complex == 0 && A->a != nullptr, "real A with values");
  VANT_DEBUG("Setting up Block-LU preconditioner ...");
  const BlockluParams par = params::read<BlockluParams>(*P);
  const int nb = par.num_blocks;
  params::range("BLOCKLU", "ipar[0] (number of blocks)", nb, 0, max_blocks);
  std::vector<std::int32_t> sizes;
  std::int64_t covered = 0;
  for (int i = 0; i < nb; ++i) {
    params::range("BLOCKLU", "a block size (ipar[1..4])", par.sizes[i], 0, A->n);
    sizes.push_back(par.sizes[i]);
    covered += par.sizes[i];
  }
  if (covered > static_cast<std::int64_t>(A->n))
    refuse("BLOCKLU: the block sizes add up to %lld, more than the order %u.", static_cast<long long>(covered), A->n);
  // Unknowns outside every block would come back as zero whatever the
  // right-hand side: a singular preconditioner, which no Krylov method can
  // use.  The class default (3 blocks of size 0) is the common way to get
  // here, so the cause and the remedy go to standard error too.
  if (covered < static_cast<std::int64_t>(A->n))
    refuse_aloud("BLOCKLU: the block sizes add up to %lld, not the order %u of the matrix: the unknowns outside the "
                 "blocks would come back as zero. BLOCKLU made by name or by precon_blocklu_create has 3 blocks of "
                 "size 0; set its ipar[0] to the number of blocks (at most 4) and ipar[1..4] to their sizes, adding "
                 "up to the order, or make it with precon_blocklu_create_param.",
                 static_cast<long long>(covered), A->n);
  try {
    build(d, P, A, nb, sizes);
  } catch (...) {
    release_blocks(d, 0);
    throw;
  }
  return 1;
}

vec* precon_blocklu(vec* x, Precon* P, vec* b) {
  VANT_REQUIRE(b != nullptr, "b");
  blocklu_data* d = data_of(P);
  if (!d->ready) refuse("BLOCKLU preconditioner applied before its set-up.");
  VANT_REQUIRE(b->n == d->n && b->is_complex == 0, "b->n == A->n");
  DstVec o(x);
  if (x == nullptr) o.adopt(vant::vec_new_zero(b->n, 0));
  VANT_REQUIRE(o.ptr->n == b->n && o.ptr->is_complex == 0, "x->n == Minv_x->n");
  VecPtr y(vant::vec_copy(nullptr, b));
  krylov::zero(o.ptr);
  std::uint32_t offset[max_blocks + 1] = {0};
  for (int i = 0; i < d->num_blocks; ++i) offset[i + 1] = offset[i] + static_cast<std::uint32_t>(d->sizes[i]);
  for (int i = 0; i < d->num_blocks; ++i) {
    const auto si = static_cast<std::uint32_t>(d->sizes[i]);
    if (si == 0) continue;
    vec yi = block_view(y.get(), offset[i], si);
    for (int j = 0; j < i; ++j) {
      const smat* Aij = d->lower[i * max_blocks + j];
      if (Aij == nullptr) continue;
      const vec xj = block_view(o.ptr, offset[j], static_cast<std::uint32_t>(d->sizes[j]));
      vant::smat_gemv(Aij, &xj, &yi, -1.0, 1.0);
    }
    vec xi = block_view(o.ptr, offset[i], si);
    vant::precon_ilut(&xi, d->ilut[i], &yi);
  }
  return o.release();
}

void precon_blocklu_free(Precon* P, int phase) {
  VANT_REQUIRE(P != nullptr, "precon");
  if (auto* d = static_cast<blocklu_data*>(P->M)) {
    release_blocks(d, phase);
    std::free(d);
  }
  std::free(P);
}

}  // namespace velquor::vant
