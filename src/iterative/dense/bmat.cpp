// The block matrix bmat: block compressed rows of small dense bn x bn blocks
// (each stored row by row), with its operator, scalings, comparisons,
// consistency checks and prints.  The block products are plain loops over
// each block (a BLAS call per tiny block would cost more than the block);
// blocks of 5 x 5 are written out.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iterative/sparse/smat_internal.hpp"
#include "iterative/precond/block/vant_block.hpp"
#include "iterative/dense/vant_dense.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/dense/bmat.cpp"

namespace velquor::vant {

// Releases the arrays with std::free, so arrays adopted by bmat_new_from must come from the malloc
// family. A partly built matrix is fine here, since freeing a null array does nothing; the struct
// goes last because it holds the pointers.
void BmatDeleter::operator()(bmat* B) const noexcept {
  if (B == nullptr) return;
  std::free(B->a);
  std::free(B->ia);
  std::free(B->ja);
  std::free(B);
}

namespace {

void require_bmat(const bmat* B) {
  VANT_REQUIRE(B != nullptr, "B != ((void *)0)");
  // The stored bn2 is checked against bn because every offset into a is computed from it; a
  // mismatch would shift all blocks after the first.
  VANT_REQUIRE(B->m >= 0 && B->n >= 0 && B->bn >= 1 && B->bn2 == B->bn * B->bn, "B->bn2 == B->bn * B->bn");
  VANT_REQUIRE(B->ia != nullptr, "B->ia != ((void *)0)");
}

/// A built block matrix: row starts within the stored blocks, values present.
void require_built(const bmat* B) {
  require_bmat(B);
  // nzb is the room in ja and a, while ia[m] is the number of blocks in use, so ia[m] may be
  // smaller. A matrix with no blocks in use passes even when ja and a are null.
  VANT_REQUIRE(B->ia[B->m] >= 0 && B->ia[B->m] <= B->nzb, "B->ia[B->m] <= B->nzb");
  VANT_REQUIRE(B->ia[B->m] == 0 || (B->ja != nullptr && B->a != nullptr), "B->ja and B->a present");
}

// The expected length n arrives as a 64-bit product of block count and block size, so the
// comparison itself cannot wrap.
void require_real_vec(const vec* v, std::int64_t n, const char* text) {
  VANT_REQUIRE(v != nullptr, text);
  VANT_REQUIRE(v->is_complex == 0, "real vector");
  VANT_REQUIRE(static_cast<std::int64_t>(v->n) == n, text);
}

void init_operator(bmat* B);

bmat* make(int m, int n, int bn, int sym) {
  VANT_REQUIRE(m >= 0 && n >= 0, "m >= 0 && n >= 0");
  // The limit keeps bn * bn within an int: 46340 squared is 2147395600, just below 2^31, while
  // 46341 squared is 2147488281 and would overflow bn2.
  VANT_REQUIRE(bn >= 1 && bn <= 46340, "0 < bn <= 46340");
  // The smart pointer owns B until the release at the end, so an error on the way frees whatever
  // was already attached.
  BmatPtr B(alloc_zero<bmat>(1));
  B->m = m;
  B->n = n;
  B->bn = bn;
  B->bn2 = bn * bn;
  B->sym = sym;
  B->is_complex = 0;
  // Zeroed row starts make every block row empty, so the new matrix is valid at once, before ja
  // and a exist.
  B->ia = alloc_zero<std::int32_t>(static_cast<std::size_t>(m) + 1);
  init_operator(B.get());
  return B.release();
}

// ------------------------------------------------------------ block kernels

/// t += Bk x (flag false) or t += Bk^T x (flag true) for one bn x bn block.
inline void block_mult_add(const double* __restrict b, int bn, const double* __restrict x, double* __restrict t,
                           bool transposed) {
  if (bn == 5) {
    if (!transposed) {
      for (int r = 0; r < 5; ++r) {
        const double* br = b + 5 * r;
        // The old t[r] is folded in after the first product, whereas the general loop sums the row
        // first and adds it to t afterwards. The two paths can therefore differ in the last bits,
        // and reordering the terms changes rounded results.
        t[r] = br[0] * x[0] + t[r] + br[1] * x[1] + br[2] * x[2] + br[3] * x[3] + br[4] * x[4];
      }
    } else {
      for (int c = 0; c < 5; ++c)
        t[c] = b[c] * x[0] + t[c] + b[5 + c] * x[1] + b[10 + c] * x[2] + b[15 + c] * x[3] + b[20 + c] * x[4];
    }
    return;
  }
  if (!transposed) {
    for (int r = 0; r < bn; ++r) {
      const double* br = b + static_cast<std::size_t>(r) * bn;
      double s = 0.0;
      for (int c = 0; c < bn; ++c) s += br[c] * x[c];
      t[r] += s;
    }
  } else {
    // The transposed product also runs along the rows of the block, adding x[r] times row r to t,
    // so memory is read in storage order instead of jumping bn values per step.
    for (int r = 0; r < bn; ++r) {
      const double* br = b + static_cast<std::size_t>(r) * bn;
      const double xr = x[r];
      for (int c = 0; c < bn; ++c) t[c] += br[c] * xr;
    }
  }
}

/// y := beta y, or y := 0 when beta is exactly 0 (a NaN counts as not 0).
void scale_or_clear(vec* y, double beta) {
  // Clearing instead of multiplying by zero matters when y holds infinities, NaNs or values never
  // set: 0 times NaN is NaN and would survive into the result.
  if (beta != 0.0 || std::isnan(beta)) {
    for (std::uint32_t i = 0; i < y->n; ++i) y->v[i] *= beta;
  } else {
    std::memset(y->v, 0, sizeof(double) * y->n);
  }
}

// Adapter with the signature the linop expects; data is the bmat that init_operator stored there.
// The product runs inside guard, with a null pointer given as the fallback result.
vec* operator_gemv(void* data, vec* x, vec* y, double alpha, double beta) {
  return ::velquor::vant::guard<vec*>(
      nullptr, [&] { return vant::bmat_gemv(static_cast<const bmat*>(data), x, y, alpha, beta); });
}

vec* operator_gemv_trans(void* data, vec* x, vec* y, double alpha, double beta) {
  return ::velquor::vant::guard<vec*>(
      nullptr, [&] { return vant::bmat_gemv_trans(static_cast<const bmat*>(data), x, y, alpha, beta); });
}

// Needs m, n and bn to be set already, because the operator's dimensions are scalar ones: 3 block
// rows with bn 5 give linop.m = 15. linop.data points back at B itself, so a bytewise copy of the
// struct would still refer to the original and must call this again.
void init_operator(bmat* B) {
  B->linop.tag = linop_tag;
  B->linop.m = B->m * B->bn;
  B->linop.n = B->n * B->bn;
  B->linop.data = B;
  B->linop.name = "B";
  B->linop.gemv = operator_gemv;
  B->linop.gemv_trans = operator_gemv_trans;
}

/// Position of block (I, J) in block row I, or -1.
std::int32_t find_block(const bmat* B, int I, int J) {
  // A linear scan, so it works on unsorted block rows too and costs time proportional to the row's
  // length. If a block column occurs twice, the first one is found.
  for (std::int32_t k = B->ia[I]; k < B->ia[I + 1]; ++k)
    if (B->ja[k] == J) return k;
  return -1;
}

/// Entry (i, j) of the expansion into re and im.
void entry(const bmat* B, int i, int j, double* re, double* im) {
  // Under symmetric storage a lower entry is read from its mirror image in the upper triangle,
  // also inside a diagonal block.
  if (B->sym && j < i) std::swap(i, j);
  const std::int32_t k = find_block(B, i / B->bn, j / B->bn);
  *re = 0.0;
  *im = 0.0;
  if (k < 0) return;
  // Block start, then row and column inside the block. With bn = 2, entry (1, 2) lies in block (0,
  // 1) at inner position (1, 0); if that is block k = 1, pos is 1 * 4 + 1 * 2 + 0 = 6.
  const std::size_t pos = static_cast<std::size_t>(k) * B->bn2 + static_cast<std::size_t>(i % B->bn) * B->bn + j % B->bn;
  // Complex values are stored as adjacent pairs of real and imaginary part, hence the doubled
  // index. For a real matrix im keeps the zero set above.
  if (B->is_complex) {
    *re = B->a[2 * pos];
    *im = B->a[2 * pos + 1];
  } else {
    *re = B->a[pos];
  }
}

}  // namespace

// ---------------------------------------------------------------- creation

bmat* bmat_new(int m, int n, int bn, int sym) { return make(m, n, bn, sym); }

// Reserves room for nzb blocks but leaves ia at zero, so no block counts as used until the caller
// fills ja, a and the row starts. The extra element keeps both requests above zero size when nzb
// is 0.
bmat* bmat_new_nzb(int m, int n, int bn, int nzb, int sym) {
  VANT_REQUIRE(nzb >= 0, "nzb >= 0");
  BmatPtr B(make(m, n, bn, sym));
  B->ja = alloc<std::int32_t>(static_cast<std::size_t>(nzb) + 1);
  B->a = alloc<double>(static_cast<std::size_t>(nzb) * B->bn2 + 1);
  B->nzb = nzb;
  return B.release();
}

// Adopts the three arrays without copying them; from then on bmat_free releases them. The checks
// and the allocation of the struct come before the adoption, so when one of them fails the arrays
// still belong to the caller. ia must have m + 1 entries, since nzb is read from ia[m].
bmat* bmat_new_from(int m, int n, int bn, std::int32_t* ia, std::int32_t* ja, double* a, int sym) {
  VANT_REQUIRE(ia != nullptr, "ia != ((void *)0)");
  VANT_REQUIRE(m >= 0 && n >= 0, "m >= 0 && n >= 0");
  VANT_REQUIRE(bn >= 1 && bn <= 46340, "0 < bn <= 46340");
  BmatPtr B(alloc_zero<bmat>(1));
  B->m = m;
  B->n = n;
  B->bn = bn;
  B->bn2 = bn * bn;
  B->sym = sym;
  B->ia = ia;
  B->ja = ja;
  B->a = a;
  B->nzb = ia[m];
  init_operator(B.get());
  return B.release();
}

void bmat_realloc(bmat* B, int nzb) {
  require_bmat(B);
  VANT_REQUIRE(nzb >= 0, "nzb >= 0");
  // A request for zero blocks only resets nzb; ja and a stay allocated and are released later with
  // the matrix.
  if (nzb == 0) {
    _vant_print_warn_msg("Trying to realloc 0 memory.");
    B->nzb = 0;
    return;
  }
  // Both arrays are obtained before either replaces the old one, so a failure
  // leaves B as it was.
  std::int32_t* ja = realloc_array(B->ja, static_cast<std::size_t>(nzb));
  B->ja = ja;
  B->a = realloc_array(B->a, static_cast<std::size_t>(nzb) * B->bn2);
  B->nzb = nzb;
}

void bmat_free(bmat* B) {
  VANT_REQUIRE(B != nullptr, "B != ((void *)0)");
  BmatDeleter{}(B);
}

// ------------------------------------------------------------ conversions

bmat* bmat_new_from_smat(const smat* A, int bs) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  check_nnz(A);
  VANT_REQUIRE(A->is_complex == 0, "A->is_complex == 0");
  VANT_REQUIRE(A->a != nullptr || A->ia[A->m] == 0, "A->a != ((void *)0)");
  VANT_REQUIRE(bs >= 1, "block_size >= 1");
  const int b_m = static_cast<int>(A->m / static_cast<std::uint32_t>(bs));
  const int b_n = static_cast<int>(A->n / static_cast<std::uint32_t>(bs));
  // The division rounds down, so multiplying back detects a dimension that is not a multiple of
  // the block size: 10 rows with block size 3 give b_m = 3, and 9 != 10 is refused.
  VANT_REQUIRE(static_cast<std::uint32_t>(bs) * static_cast<std::uint32_t>(b_m) == A->m, "(block_size * b_m) == A->m");
  VANT_REQUIRE(static_cast<std::uint32_t>(bs) * static_cast<std::uint32_t>(b_n) == A->n, "(block_size * b_n) == A->n");
  const int bn2 = bs * bs;
  // Start with room for nnz / bs blocks; grow by half, and by at least one
  // block, whenever a block row needs more.
  int cap = static_cast<int>(A->ia[A->m] / bs);
  if (cap < 1) cap = 1;
  BmatPtr B(vant::bmat_new_nzb(b_m, b_n, bs, cap, A->sym));
  // Blocks are filled only where A has entries, so the remaining positions must already be zero.
  // The same is done for the new tail after each growth below.
  std::memset(B->a, 0, sizeof(double) * static_cast<std::size_t>(cap) * bn2);
  // marker[J] is the position of block column J within the current block row, or -1 when that
  // block has not been seen. It is reset after each block row by visiting just the blocks used,
  // which avoids clearing all b_n entries each time.
  Buffer<std::int32_t> marker = buffer<std::int32_t>(static_cast<std::size_t>(b_n) + 1);
  for (int J = 0; J < b_n; ++J) marker[J] = -1;
  std::int32_t used = 0;
  // Each block row takes two passes over A's rows. The first finds the block columns that occur,
  // which are then sorted; the second writes the values. Values must wait for the sort, because it
  // reorders ja alone and would separate blocks already filled from their columns.
  for (int I = 0; I < b_m; ++I) {
    const std::int32_t start = used;
    const std::int32_t r0 = I * bs, r1 = r0 + bs;
    for (std::int32_t r = r0; r < r1; ++r)
      for (std::int32_t k = A->ia[r]; k < A->ia[r + 1]; ++k) {
        const std::int32_t c = A->ja[k];
        VANT_REQUIRE(c >= 0 && static_cast<std::uint32_t>(c) < A->n, "((unsigned) A->ja[k]) < A->n");
        const std::int32_t J = c / bs;
        if (marker[J] >= 0) continue;
        if (used >= B->nzb) {
          const int old = B->nzb;
          // Starting from one block the capacity goes 1, 2, 3, 4, 6, 9; the minimum step of one is
          // needed because half of 1 rounds to 0. The sum is 64-bit so the limit check sees the
          // true value.
          const std::int64_t grown = static_cast<std::int64_t>(old) + std::max(1, old / 2);
          VANT_REQUIRE(grown < 0x7fffffff, "nzb < 2^31");
          vant::bmat_realloc(B.get(), static_cast<int>(grown));
          std::memset(B->a + static_cast<std::size_t>(old) * bn2, 0,
                      sizeof(double) * static_cast<std::size_t>(B->nzb - old) * bn2);
        }
        marker[J] = used;
        B->ja[used++] = J;
      }
    vant::sort_int_array(B->ja + start, used - start);
    // After sorting, the positions noted during discovery are stale, so marker is rewritten with
    // the final ones before any value is placed.
    for (std::int32_t k = start; k < used; ++k) marker[B->ja[k]] = k;
    for (std::int32_t r = r0; r < r1; ++r)
      for (std::int32_t k = A->ia[r]; k < A->ia[r + 1]; ++k) {
        const std::int32_t c = A->ja[k];
        // With bs = 2, row 3 and column 5 fall into block row 1 (r0 = 2) and block column 2, at
        // offset (3 - 2) * 2 + 1 = 3 of that block. This assigns rather than adds, so of duplicate
        // entries in A the last one wins.
        B->a[static_cast<std::size_t>(marker[c / bs]) * bn2 + static_cast<std::size_t>(r - r0) * bs + c % bs] = A->a[k];
      }
    // Symmetric storage: the diagonal block is held in full.
    if (A->sym && used > start && B->ja[start] == I) {
      // Being sorted, an upper block row has its diagonal block first if it has one. The copy
      // gives bmat_gemv a full block, which it applies without any mirroring.
      double* d = B->a + static_cast<std::size_t>(start) * bn2;
      for (int r = 0; r < bs; ++r)
        for (int c = r + 1; c < bs; ++c) d[c * bs + r] = d[r * bs + c];
    }
    for (std::int32_t k = start; k < used; ++k) marker[B->ja[k]] = -1;
    B->ia[I + 1] = used;
  }
  // Gives back the spare room, which also makes nzb equal to ia[m], as bmat_check_ia demands.
  vant::bmat_realloc(B.get(), used);
  return B.release();
}

smat* bmat_to_smat(const bmat* B, double tol) {
  require_built(B);
  const int bn = B->bn, bn2 = B->bn2;
  // Every stored value may survive the tolerance, so the result is sized for all of them and
  // shrunk once the real count d is known.
  const std::int64_t total = static_cast<std::int64_t>(B->ia[B->m]) * bn2;
  VANT_REQUIRE(total < 0x7fffffff, "bn2 nzb < 2^31");
  VANT_REQUIRE(static_cast<std::int64_t>(B->m) * bn < 0x7fffffff && static_cast<std::int64_t>(B->n) * bn < 0x7fffffff,
               "m bn, n bn < 2^31");
  SmatPtr A(new_with_capacity(static_cast<std::uint32_t>(B->m * bn), static_cast<std::uint32_t>(B->n * bn),
                              static_cast<std::uint32_t>(total), B->sym ? 1 : 0, 0, true));
  const bool keep_all = tol == 0.0;  // a NaN tolerance counts as not 0
  std::int32_t d = 0;
  for (int I = 0; I < B->m; ++I)
    for (int r = 0; r < bn; ++r) {
      // Scalar rows are produced in order by slicing row r out of each block of block row I.
      // Columns come out ascending when ja is ascending within the row.
      const std::int32_t row = I * bn + r;
      for (std::int32_t k = B->ia[I]; k < B->ia[I + 1]; ++k) {
        const double* blk = B->a + static_cast<std::size_t>(k) * bn2 + static_cast<std::size_t>(r) * bn;
        for (int c = 0; c < bn; ++c) {
          const std::int32_t col = B->ja[k] * bn + c;
          // The lower half of a symmetric diagonal block mirrors its upper
          // half, which the upper storage of the result holds.
          if (B->sym && col < row) continue;
          // A tolerance of exactly 0 keeps stored zeros too, so the block pattern is preserved.
          // Otherwise the test is strict: with tol 0.5 a value of 0.5 is dropped and 0.6 stays.
          if (keep_all || tol < std::fabs(blk[c])) {
            A->ja[d] = col;
            A->a[d++] = blk[c];
          }
        }
      }
      A->ia[row + 1] = d;
    }
  shrink_to_fit(A.get());
  return A.release();
}

// Presents the block pattern as a scalar matrix with one entry per block and no values. ia and ja
// are borrowed from B, so only the returned struct may be freed, and it must not be used after B's
// arrays are gone or moved.
smat* bmat_fake_smat(const bmat* B) {
  require_bmat(B);
  smat* A = alloc_zero<smat>(1);
  A->m = static_cast<std::uint32_t>(B->m);
  A->n = static_cast<std::uint32_t>(B->n);
  A->sym = B->sym;
  A->ia = B->ia;
  A->ja = B->ja;
  A->nnz = static_cast<std::uint32_t>(B->nzb);
  init_operator(A);
  return A;
}

bmat* bmat_copy_full_structure(bmat* B, int with_values, std::int32_t* map) {
  require_built(B);
  // A matrix without symmetric storage is returned itself, not copied, and map is left untouched.
  // The caller must compare the result with B before freeing both.
  if (!B->sym) return B;
  VANT_REQUIRE(with_values == 0, "with_values == 0");
  std::unique_ptr<smat, FreeDeleter> view(vant::bmat_fake_smat(B));
  // The view took nnz from nzb, which may include unused room; the count in use is what matches
  // the row starts.
  view->nnz = static_cast<std::uint32_t>(B->ia[B->m]);
  SmatPtr full(vant::smat_copy_full_structure(view.get(), 0, map));
  // C receives structure only: its a stays null, so as long as it has blocks, functions that call
  // require_built refuse it until values are attached.
  BmatPtr C(alloc_zero<bmat>(1));
  C->m = B->m;
  C->n = B->n;
  C->bn = B->bn;
  C->bn2 = B->bn2;
  C->sym = 0;
  C->ia = full->ia;
  C->ja = full->ja;
  C->nzb = full->ia[full->m];
  // The arrays now belong to C; clearing the pointers keeps full from freeing them when it goes
  // out of scope.
  full->ia = nullptr;
  full->ja = nullptr;
  init_operator(C.get());
  return C.release();
}

// ------------------------------------------------------------------ products

vec* bmat_gemv(const bmat* B, const vec* x, vec* y, double alpha, double beta) {
  require_built(B);
  VANT_REQUIRE(x != nullptr && y != nullptr, "x and y");
  require_real_vec(x, static_cast<std::int64_t>(B->n) * B->bn, "(A->m * A->bn) == x->n");
  require_real_vec(y, static_cast<std::int64_t>(B->m) * B->bn, "(A->m * A->bn) == y->n");
  VANT_REQUIRE(!B->sym || B->m == B->n, "a symmetric B is square");
  // y is written while x is still being read, so sharing one array would feed partial results back
  // into the product.
  VANT_REQUIRE(x->v != y->v || x->n == 0, "x and y distinct");
  const int bn = B->bn;
  const std::size_t bn2 = static_cast<std::size_t>(B->bn2);
  std::vector<double> t(static_cast<std::size_t>(bn));
  scale_or_clear(y, beta);
  const double* xv = x->v;
  double* yv = y->v;
  for (int I = 0; I < B->m; ++I) {
    std::fill(t.begin(), t.end(), 0.0);
    std::int32_t k = B->ia[I];
    const std::int32_t end = B->ia[I + 1];
    const double* xI = xv + static_cast<std::size_t>(I) * bn;
    if (B->sym) {
      // The first block of a symmetric block row is taken as the diagonal one and applied once,
      // without a mirrored part. Storage therefore has to put the diagonal block first in every
      // non-empty row.
      if (k < end) {
        block_mult_add(B->a + k * bn2, bn, xv + static_cast<std::size_t>(B->ja[k]) * bn, t.data(), false);
        ++k;
      }
      for (; k < end; ++k) {
        // An off-diagonal block serves twice: B_IJ x_J goes into t, and its transpose acts on x_I
        // straight into y_J. With bn = 1, upper rows (2, 1) and (3), x = (1, 1), alpha 1 and beta
        // 0, row 0 gives y_0 = 3 and y_1 = 1, then row 1 adds 3 to make y_1 = 4.
        const double* blk = B->a + k * bn2;
        const std::size_t J = static_cast<std::size_t>(B->ja[k]);
        block_mult_add(blk, bn, xv + J * bn, t.data(), false);
        double* yJ = yv + J * bn;
        // y_J += alpha B_IJ^T x_I
        for (int r = 0; r < bn; ++r) {
          const double s = alpha * xI[r];
          for (int c = 0; c < bn; ++c) yJ[c] += blk[static_cast<std::size_t>(r) * bn + c] * s;
        }
      }
    } else {
      for (; k < end; ++k)
        block_mult_add(B->a + k * bn2, bn, xv + static_cast<std::size_t>(B->ja[k]) * bn, t.data(), false);
    }
    double* yI = yv + static_cast<std::size_t>(I) * bn;
    // alpha is applied here once for the whole of t, and y_I is added to rather than set, since
    // earlier block rows may have contributed to it.
    for (int r = 0; r < bn; ++r) yI[r] += alpha * t[r];
  }
  return y;
}

vec* bmat_gemv_trans(const bmat* B, const vec* x, vec* y, double alpha, double beta) {
  require_built(B);
  // A symmetric matrix equals its transpose, so the plain product gives the answer.
  if (B->sym) return vant::bmat_gemv(B, x, y, alpha, beta);
  VANT_REQUIRE(x != nullptr && y != nullptr, "x and y");
  require_real_vec(x, static_cast<std::int64_t>(B->m) * B->bn, "(A->m * A->bn) == x->n");
  require_real_vec(y, static_cast<std::int64_t>(B->n) * B->bn, "(A->n * A->bn) == y->n");
  VANT_REQUIRE(x->v != y->v || x->n == 0, "x and y distinct");
  const int bn = B->bn;
  const std::size_t bn2 = static_cast<std::size_t>(B->bn2);
  std::vector<double> t(static_cast<std::size_t>(bn));
  scale_or_clear(y, beta);
  for (int I = 0; I < B->m; ++I) {
    const double* xI = x->v + static_cast<std::size_t>(I) * bn;
    for (std::int32_t k = B->ia[I]; k < B->ia[I + 1]; ++k) {
      // Unlike in bmat_gemv, t is cleared per block, not per row: each block of the row
      // contributes to a different part of y, chosen by its block column.
      std::fill(t.begin(), t.end(), 0.0);
      block_mult_add(B->a + k * bn2, bn, xI, t.data(), true);
      double* yJ = y->v + static_cast<std::size_t>(B->ja[k]) * bn;
      for (int c = 0; c < bn; ++c) yJ[c] += alpha * t[c];
    }
  }
  return y;
}

// ----------------------------------------------------------------- scalings

vec* bmat_get_diag_scaling(const bmat* B) {
  require_built(B);
  const int bn = B->bn;
  const int rows = std::min(B->m, B->n);
  VANT_REQUIRE(B->m == B->n, "B->m == B->n");
  // Every diagonal block is found before anything is made.
  std::vector<std::int32_t> pos(static_cast<std::size_t>(rows));
  for (int I = 0; I < rows; ++I) {
    pos[I] = find_block(B, I, I);
    if (pos[I] < 0) refuse("Matrix has no diagonal block.");
  }
  VecPtr s(vant::vec_new(static_cast<std::uint32_t>(rows * bn)));
  for (int I = 0; I < rows; ++I) {
    const double* d = B->a + static_cast<std::size_t>(pos[I]) * B->bn2;
    // Each factor is the inverse square root of a diagonal entry, so 4 gives 0.5. Only positive
    // entries give finite real factors. Passing the result as both rs and cs to bmat_scale turns
    // such diagonals into about 1, here 0.5 * 0.5 * 4 = 1.
    for (int r = 0; r < bn; ++r) s->v[static_cast<std::size_t>(I) * bn + r] = 1.0 / std::sqrt(d[r * bn + r]);
  }
  return s.release();
}

// Multiplies entry (i, j) in place by rs[i] * cs[j]. With symmetric storage only the upper half is
// represented by separate blocks, so rs and cs must hold the same values for the scaled matrix to
// stay symmetric.
void bmat_scale(bmat* B, const vec* rs, const vec* cs) {
  VANT_REQUIRE(B != nullptr, "B");
  require_built(B);
  VANT_REQUIRE(rs != nullptr && rs->is_complex == 0 && static_cast<std::int64_t>(B->m) * B->bn == rs->n,
               "B->m * B->bn == rs->n");
  VANT_REQUIRE(cs != nullptr && cs->is_complex == 0 && static_cast<std::int64_t>(B->n) * B->bn == cs->n,
               "B->n * B->bn == cs->n");
  const int bn = B->bn;
  for (int I = 0; I < B->m; ++I)
    for (std::int32_t k = B->ia[I]; k < B->ia[I + 1]; ++k) {
      double* blk = B->a + static_cast<std::size_t>(k) * B->bn2;
      const double* r = rs->v + static_cast<std::size_t>(I) * bn;
      const double* c = cs->v + static_cast<std::size_t>(B->ja[k]) * bn;
      for (int i = 0; i < bn; ++i)
        for (int j = 0; j < bn; ++j) blk[i * bn + j] = (c[j] * r[i]) * blk[i * bn + j];
    }
}

// ------------------------------------------------------------ element access

int bmat_get_ij_elem(const bmat* B, int i, int j, double* re, double* im) {
  require_built(B);
  VANT_REQUIRE(re != nullptr && im != nullptr, "re != ((void *)0) && im != ((void *)0)");
  VANT_REQUIRE(i >= 0 && static_cast<std::int64_t>(i) < static_cast<std::int64_t>(B->m) * B->bn, "i < B->m * B->bn");
  VANT_REQUIRE(j >= 0 && static_cast<std::int64_t>(j) < static_cast<std::int64_t>(B->n) * B->bn, "j < B->n * B->bn");
  // Positions outside the stored blocks yield 0 rather than an error, so the return value does not
  // tell whether the entry is stored.
  entry(B, i, j, re, im);
  return 1;
}

double* bmat_get_ij_block(const bmat* B, int I, int J) {
  require_built(B);
  if (B->sym && J < I) std::swap(I, J);
  VANT_REQUIRE(I >= 0 && I < B->m && J >= 0, "0 <= I < B->m");
  const std::int32_t k = find_block(B, I, J);
  // The pointer leads into B's own values: writes change the matrix, and bmat_realloc may make it
  // invalid. Null means that no such block is stored.
  return k < 0 ? nullptr : B->a + static_cast<std::size_t>(k) * B->bn2;
}

// Comparisons walk both block rows at once (missing blocks count as zero),
// so they cost O(stored values), not O(expanded entries x row length).

int bmat_equal(const bmat* B, const bmat* C) {
  require_built(B);
  require_built(C);
  // nzb has to agree as well, so two matrices with the same values but different room or block
  // counts are unequal even if the extra blocks are zero.
  if (B->m != C->m || B->n != C->n || B->nzb != C->nzb || B->bn != C->bn || B->bn2 != C->bn2 || B->sym != C->sym)
    return 0;
  const auto values = [&](const bmat* X, std::int32_t k) {
    return X->a + static_cast<std::size_t>(k) * X->bn2 * (X->is_complex ? 2 : 1);
  };
  const auto width = [&](const bmat* X) { return static_cast<std::size_t>(X->bn2) * (X->is_complex ? 2 : 1); };
  const auto zero_block = [&](const bmat* X, std::int32_t k) {
    const double* v = values(X, k);
    for (std::size_t q = 0; q < width(X); ++q)
      if (v[q] != 0.0) return false;
    return true;
  };
  for (int I = 0; I < B->m; ++I) {
    std::int32_t kb = B->ia[I], kc = C->ia[I];
    const std::int32_t eb = B->ia[I + 1], ec = C->ia[I + 1];
    while (kb < eb || kc < ec) {
      // The merge relies on ascending ja in both matrices. For block columns {0, 2} against {0,
      // 1}, the 0 blocks are compared, then C's block 1 and B's block 2 must each be all zero. The
      // end tests come first so that ja is not read past the row.
      if (kc >= ec || (kb < eb && B->ja[kb] < C->ja[kc])) {
        if (!zero_block(B, kb++)) return 0;
      } else if (kb >= eb || C->ja[kc] < B->ja[kb]) {
        if (!zero_block(C, kc++)) return 0;
      } else {
        const double* vb = values(B, kb);
        const double* vc = values(C, kc);
        const std::size_t nb = static_cast<std::size_t>(B->bn2);
        for (std::size_t q = 0; q < nb; ++q) {
          // A real matrix is given imaginary part 0, so it can equal a complex one. Comparison is
          // exact, and a NaN is unequal even to itself.
          const double br = B->is_complex ? vb[2 * q] : vb[q], bi = B->is_complex ? vb[2 * q + 1] : 0.0;
          const double cr = C->is_complex ? vc[2 * q] : vc[q], ci = C->is_complex ? vc[2 * q + 1] : 0.0;
          if (br != cr || bi != ci) return 0;
        }
        ++kb;
        ++kc;
      }
    }
  }
  return 1;
}

int bmat_equal_smat(const bmat* B, const smat* A) {
  require_built(B);
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  check_nnz(A);
  const std::int64_t rows = static_cast<std::int64_t>(B->m) * B->bn, cols = static_cast<std::int64_t>(B->n) * B->bn;
  if (static_cast<std::int64_t>(A->m) != rows || static_cast<std::int64_t>(A->n) != cols || A->sym != B->sym) return 0;
  const int bn = B->bn;
  // Row by row: A's row scattered into a dense work row, B's entries compared
  // and cleared, then whatever is left of A's row must be zero.
  std::vector<double> wr(static_cast<std::size_t>(cols), 0.0), wi(static_cast<std::size_t>(cols), 0.0);
  for (std::int64_t i = 0; i < rows; ++i) {
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const std::int32_t j = A->ja[k];
      if (A->a == nullptr) {
        // A pattern without values is compared as if each of its entries were 1.
        wr[j] = 1.0;
      } else if (A->is_complex) {
        wr[j] = A->a[2 * static_cast<std::size_t>(k)];
        wi[j] = A->a[2 * static_cast<std::size_t>(k) + 1];
      } else {
        wr[j] = A->a[k];
      }
    }
    // A mismatch is only noted at first, and the result is returned once the row has been worked
    // through. For equal rows both work arrays are back at zero, which the next row depends on.
    bool same = true;
    const int I = static_cast<int>(i / bn), r = static_cast<int>(i % bn);
    for (std::int32_t k = B->ia[I]; k < B->ia[I + 1]; ++k)
      for (int c = 0; c < bn; ++c) {
        const std::int64_t j = static_cast<std::int64_t>(B->ja[k]) * bn + c;
        if (B->sym && j < i) continue;  // the mirrored half of a diagonal block
        const std::size_t pos = static_cast<std::size_t>(k) * B->bn2 + static_cast<std::size_t>(r) * bn + c;
        const double br = B->is_complex ? B->a[2 * pos] : B->a[pos], bi = B->is_complex ? B->a[2 * pos + 1] : 0.0;
        if (wr[j] != br || wi[j] != bi) same = false;
        wr[j] = 0.0;
        wi[j] = 0.0;
      }
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const std::int32_t j = A->ja[k];
      // What remains is an entry of A that no block of B covers. If A has 2 in column 5 and B has
      // no block there, wr[5] is still 2 and the matrices differ; a stored 0 does no harm.
      if (wr[j] != 0.0 || wi[j] != 0.0) same = false;
      wr[j] = 0.0;
      wi[j] = 0.0;
    }
    if (!same) return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- checks

int bmat_check_ia(const bmat* B) {
  require_bmat(B);
  int ok = 1;
  if (B->ia[0] != 0) {
    _vant_print_error_msg("ia[0] != 0");
    ok = 0;
  }
  int bad = 0;
  for (int i = 1; i <= B->m; ++i)
    if (B->ia[i - 1] >= B->ia[i]) {
      if (bad++ == 0) _vant_print_error_msg("ia[%5d] (%7d) <= ia[%5d] (%7d)", i, B->ia[i], i - 1, B->ia[i - 1]);
    }
  if (bad > 0) {
    _vant_print_error_msg("Matrix has %d non-increasing rows.", bad);
    ok = 0;
  }
  if (B->ia[B->m] != B->nzb) {
    _vant_print_error_msg("Matrix nzb not consistent! ia[%d]=%d, nzb=%d.", B->m, B->ia[B->m], B->nzb);
    ok = 0;
  }
  return ok;
}

int bmat_check_ja(const bmat* B) {
  require_bmat(B);
  int order = 0, bounds = 0;
  for (int I = 0; I < B->m; ++I) {
    // The range is clamped to 0 and nzb, so broken row starts do not lead the loop outside the
    // room that nzb promises.
    const std::int32_t first = std::max(B->ia[I], 0), end = std::min(B->ia[I + 1], B->nzb);
    for (std::int32_t k = first; k < end; ++k) {
      // Equal neighbours count as wrong order, which also catches duplicate block columns in a
      // sorted row.
      if (k + 1 < end && B->ja[k] >= B->ja[k + 1])
        if (order++ == 0) _vant_print_error_msg("ja[%d] >= ja[%d] in row %d", k, k + 1, I);
      if (B->ja[k] >= B->n || B->ja[k] < 0)
        if (bounds++ == 0) _vant_print_error_msg("ja[%d] out of bounds: %d (>= %d)", k, B->ja[k], B->n);
    }
  }
  if (bounds > 0) _vant_print_error_msg("Matrix has %d out-of-bounds elements.", bounds);
  if (order > 0) _vant_print_error_msg("Matrix has %d elements in wrong order.", order);
  return order == 0 && bounds == 0 ? 1 : 0;
}

int bmat_check_structural_symmetry(const bmat* B) {
  require_built(B);
  // Only the storage rule of symmetric matrices is tested, that no block lies below the diagonal.
  // A matrix without the sym flag passes unexamined, whatever its pattern.
  if (!B->sym) return 1;
  int lower = 0;
  for (int I = 0; I < B->m; ++I)
    for (std::int32_t k = B->ia[I]; k < B->ia[I + 1]; ++k)
      if (B->ja[k] < I)
        if (lower++ == 0) _vant_print_error_msg("Symmetric matrix has element (%d, %d) in lower part.", I, B->ja[k]);
  if (lower > 0) {
    _vant_print_error_msg("Symmetric matrix has %d elements in lower part.", lower);
    return 0;
  }
  return 1;
}

// ------------------------------------------------------------------ prints

void bmat_print_ij(const bmat* B) {
  require_built(B);
  // The limit counts block columns, so with bn = 5 up to 100 scalar columns are still printed.
  // Larger matrices print nothing.
  if (B->n > 20) return;
  const int dim = B->n * B->bn;
  // A matrix with more block rows than block columns is cut to its leading square part.
  const int rows = std::min(B->m, B->n) * B->bn;
  for (int i = 0; i < std::min(dim, rows); ++i) {
    for (int j = 0; j < dim; ++j) {
      double re = 0.0, im = 0.0;
      entry(B, i, j, &re, &im);
      std::printf("%8.2f %8.2f ", re, im);
    }
    std::printf("\n");
  }
  std::printf("\n");
  std::fflush(stdout);
}

void bmat_print(const bmat* B) {
  require_built(B);
  if (B->n > 20) return;
  const int rows = std::min(B->m, B->n);
  const std::int64_t values = static_cast<std::int64_t>(B->ia[rows]) * B->bn2;
  std::printf("\nB->n: %d", B->n);
  std::printf("\na:  ");
  for (std::int64_t q = 0; q < values; ++q) std::printf("%e ", B->a[q]);
  std::printf("\nia: ");
  for (int i = 0; i <= rows; ++i) std::printf("%d ", B->ia[i]);
  std::printf("\nja: ");
  for (std::int32_t k = 0; k < B->ia[rows]; ++k) std::printf("%d ", B->ja[k]);
  std::printf("\n");
  for (int I = 0; I < rows; ++I) {
    // Each output line holds all blocks of one block row, one after another in storage order, and
    // ends in +++; it is not a picture of the scalar rows.
    for (std::int64_t q = static_cast<std::int64_t>(B->ia[I]) * B->bn2; q < static_cast<std::int64_t>(B->ia[I + 1]) * B->bn2;
         ++q)
      std::printf("%8.2f ", B->a[q]);
    std::printf("+++\n");
  }
  std::printf("---\n");
  std::fflush(stdout);
}

void bmat_print_raw(const bmat* B) {
  require_bmat(B);
  std::printf("*B     = { %d, %d, bdim: %d, nzb: %d, %s };\n", B->m, B->n, B->bn, B->nzb,
              B->sym ? "symmetric" : "non-symmetric");
  const auto show = [](const char* head, std::int64_t len, auto&& item) {
    // At most 40 items are shown, half from each end: for 100 items these are 0 to 19 and 80 to
    // 99. For 5 items front is 2 and back is 3, so the two loops meet and nothing is skipped or
    // repeated.
    const std::int64_t c = std::min<std::int64_t>(len, 40);
    const std::int64_t front = c / 2, back = c - front;
    std::printf("%s", head);
    bool first = true;
    const auto put = [&](std::int64_t q) {
      item(q, first);
      first = false;
    };
    for (std::int64_t q = 0; q < front; ++q) put(q);
    if (len > 40) std::printf(", ...");
    for (std::int64_t q = len - back; q < len; ++q) put(q);
    std::printf(" }\n");
  };
  const auto ints = [](const std::int32_t* v) {
    return [v](std::int64_t q, bool first) { std::printf(first ? "%d" : ", %d", v[q]); };
  };
  if (B->ia != nullptr) show("*B->ia = { ", static_cast<std::int64_t>(B->m) + 1, ints(B->ia));
  // The length is nzb, not ia[m], so reserved but unused places are listed too.
  if (B->ja != nullptr) show("*B->ja = { ", B->nzb, ints(B->ja));
  if (B->a != nullptr)
    show("*B->a = { ", static_cast<std::int64_t>(B->nzb) * B->bn2,
         [a = B->a](std::int64_t q, bool first) { std::printf(first ? "%e" : ", %e", a[q]); });
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace velquor::vant
