// The grid of sparse blocks sbmat: a square smat cut along given block sizes
// (the block LU and block Gauss-Seidel preconditioners work on its blocks),
// joined back into one matrix, and the prints of its block norms.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iterative/sparse/smat_internal.hpp"
#include "iterative/precond/block/vant_block.hpp"
#include "velquor_vant.h"

// Cuts a square matrix into an nb by nb grid of smaller matrices, held row by row in one pointer
// array, and joins such a grid again. Block sizes come from the caller or from an even division of
// the rows; smat_split does the cutting and leaves a null pointer for a block without entries.
// Code that walks the grid has to expect those nulls, while joining requires every diagonal block
// to exist. The grid owns its blocks and its own copy of the sizes.
#define VANT_SOURCE "src/iterative/sparse/sbmat.cpp"

namespace velquor::vant {

// Also releases a half-built grid: sbmat_new zeroes the record and the pointer array, and
// SmatDeleter ignores null blocks.
void SbmatDeleter::operator()(sbmat* S) const noexcept {
  if (S == nullptr) return;
  if (S->blocks != nullptr) {
    const std::size_t count = static_cast<std::size_t>(S->nb) * static_cast<std::size_t>(S->nb);
    for (std::size_t q = 0; q < count; ++q) SmatDeleter{}(S->blocks[q]);
  }
  std::free(S->blocks);
  std::free(S->bsizes);
  std::free(S);
}

namespace {

void require_sbmat(const sbmat* S) {
  VANT_REQUIRE(S != nullptr, "S != ((void *)0)");
  VANT_REQUIRE(S->nb >= 1 && S->bsizes != nullptr && S->blocks != nullptr, "S->nb >= 1");
}

}  // namespace

sbmat* sbmat_new(const smat* A, int nb, const int* bsizes) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  VANT_REQUIRE(nb >= 1 && bsizes != nullptr, "nb >= 1 && bsizes");
  // Keeps every position I * nb + J within an int.
  VANT_REQUIRE(static_cast<std::int64_t>(nb) * nb < 0x7fffffff, "nb * nb < 2^31");
  SbmatPtr S(alloc_zero<sbmat>(1));
  S->nb = nb;
  S->dim = static_cast<int>(A->m);
  S->nnz = A->ia[A->m];
  S->bsizes = alloc<int>(static_cast<std::size_t>(nb));
  std::memcpy(S->bsizes, bsizes, sizeof(int) * static_cast<std::size_t>(nb));
  S->blocks = alloc_zero<smat*>(static_cast<std::size_t>(nb) * nb);
  static_assert(sizeof(int) == sizeof(std::int32_t));
  // Checks that the sizes add up to the order of A, and stores the pointers only after all blocks
  // are made, so a failure here leaves S->blocks all null.
  vant::smat_split(A, nb, reinterpret_cast<const std::int32_t*>(S->bsizes), S->blocks);
  return S.release();
}

void smat_find_blocks(const smat* A, int nb, int** sizes) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(sizes != nullptr, "sizes != ((void *)0)");
  VANT_REQUIRE(nb >= 1, "nb >= 1");
  // A null *sizes is replaced by a new array that passes to the caller; otherwise the caller's
  // array must hold nb entries.
  if (*sizes == nullptr) *sizes = alloc<int>(static_cast<std::size_t>(nb));
  // The last block takes the remainder: 10 rows in 3 blocks give 3, 3 and 4, and 2 rows in 3
  // blocks give 0, 0 and 2.
  const int each = static_cast<int>(A->m / static_cast<std::uint32_t>(nb));
  for (int b = 0; b < nb; ++b) (*sizes)[b] = each;
  (*sizes)[nb - 1] += static_cast<int>(A->m % static_cast<std::uint32_t>(nb));
  for (int b = 0; b < nb; ++b) _vant_print_stat_msg("block %d: %d", b, (*sizes)[b]);
}

sbmat* sbmat_new_blockdim(const smat* A, int nb) {
  VANT_REQUIRE(nb >= 1, "nb >= 1");
  Buffer<int> sizes = buffer<int>(static_cast<std::size_t>(nb));
  int* s = sizes.get();
  // s is already set, so no second array is made; sbmat_new copies the sizes, and the buffer can
  // go at return.
  vant::smat_find_blocks(A, nb, &s);
  return vant::sbmat_new(A, nb, s);
}

smat* sbmat_to_smat(const sbmat* S) {
  require_sbmat(S);
  const int nb = S->nb;
  const auto block = [&](int I, int J) { return S->blocks[static_cast<std::size_t>(I) * nb + J]; };
  // The row count of each block row comes from its diagonal block; all of
  // them are checked before anything is made.
  for (int I = 0; I < nb; ++I)
    if (block(I, I) == nullptr) refuse("Matrix has no diagonal block.");
  std::vector<std::int32_t> offset(static_cast<std::size_t>(nb) + 1, 0);
  // Sizes 3, 3, 4 give offsets 0, 3, 6, 10, so column 1 of a block in block column 2 becomes
  // column 7.
  for (int J = 0; J < nb; ++J) offset[J + 1] = offset[J] + S->bsizes[J];
  VANT_REQUIRE(offset[nb] == S->dim, "sum of bsizes == dim");
  std::int64_t total = 0;
  for (int I = 0; I < nb; ++I) {
    VANT_REQUIRE(static_cast<std::int32_t>(block(I, I)->m) == S->bsizes[I], "diagonal block of its size");
    for (int J = 0; J < nb; ++J)
      if (const smat* B = block(I, J); B != nullptr) {
        // Equal heights make B->ia[r] valid for each row r of the diagonal block; the copy below
        // moves one double per entry, hence real values only.
        VANT_REQUIRE(B->m == block(I, I)->m && B->a != nullptr && B->is_complex == 0, "block rows of one height");
        total += B->ia[B->m];
      }
  }
  VANT_REQUIRE(total < 0x7fffffff, "nnz < 2^31");
  SmatPtr A(new_with_capacity(static_cast<std::uint32_t>(S->dim), static_cast<std::uint32_t>(S->dim),
                              static_cast<std::uint32_t>(std::max<std::int64_t>(total, S->nnz)), 0, 0, true));
  std::int32_t d = 0, row = 0;
  for (int I = 0; I < nb; ++I)
    for (std::uint32_t r = 0; r < block(I, I)->m; ++r, ++row) {
      // Going across the whole block row for each matrix row keeps its columns ascending, provided
      // the rows of the blocks are sorted.
      for (int J = 0; J < nb; ++J) {
        const smat* B = block(I, J);
        if (B == nullptr) continue;
        for (std::int32_t k = B->ia[r]; k < B->ia[r + 1]; ++k) {
          A->ja[d] = B->ja[k] + offset[J];
          A->a[d++] = B->a[k];
        }
      }
      A->ia[row + 1] = d;
    }
  shrink_to_fit(A.get());
  return A.release();
}

void sbmat_free(sbmat* S) {
  VANT_REQUIRE(S != nullptr, "S != ((void *)0)");
  SbmatDeleter{}(S);
}

namespace {

template <class Norm>
void print_block_values(const sbmat* S, Norm&& norm) {
  require_sbmat(S);
  for (int I = 0; I < S->nb; ++I) {
    for (int J = 0; J < S->nb; ++J) {
      const smat* B = S->blocks[static_cast<std::size_t>(I) * S->nb + J];
      std::printf("% e ", B != nullptr ? norm(B) : 0.0);
    }
    std::printf("\n");
  }
  std::fflush(stdout);
}

}  // namespace

void sbmat_print_block_norms(const sbmat* S) {
  print_block_values(S, [](const smat* B) { return vant::smat_1_norm(B); });
}

void sbmat_print_block_row_sums(const sbmat* S) {
  print_block_values(S, [](const smat* B) { return vant::smat_row_sum_norm(B); });
}

}  // namespace velquor::vant
