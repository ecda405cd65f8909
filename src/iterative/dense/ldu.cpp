// LDU container: an incomplete factorization as a strict lower triangle L
// (stored by columns), a diagonal D and a strict upper triangle U, with the
// substitutions that apply it as a preconditioner.
//
// Example: A = [[2, 1], [3, 4]] splits into
//     L (by columns): row 0 holds (column index 1, value 3)
//     D = (2, 4)
//     U (by rows):    row 0 holds (column 1, value 1)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "iterative/sparse/smat_internal.hpp"

// Splits a real sparse matrix into L, D and U, joins chosen parts back into one matrix, and solves
// with the split by a forward and then a backward sweep. Row k of L holds column k of the lower
// triangle, so the same arrays serve as L going forward and as its transpose going back. The
// solves share require_solve, work on a private copy of b, and differ in how the pivots in D
// enter. They need D, so a factor made with L_only set cannot be passed to them.
#define VANT_SOURCE "src/iterative/dense/ldu.cpp"

namespace velquor::vant {

namespace {

// Also runs on a factor that was only partly built, or built with L_only: alloc_zero leaves the
// members not yet set as null, and those nulls go to the member deleters.
struct LduDeleter {
  void operator()(ldu* f) const noexcept {
    if (f == nullptr) return;
    SmatDeleter{}(f->L);
    SmatDeleter{}(f->U);
    VecDeleter{}(f->D);
    std::free(f);
  }
};
using LduPtr = std::unique_ptr<ldu, LduDeleter>;

}  // namespace

ldu* ldu_new(void) { return alloc_zero<ldu>(1); }

// L is n by m because its rows stand for columns of the factor, while U is m by n. Each of the two
// gets room for nnz entries. LduPtr frees what exists so far if a later allocation throws.
ldu* ldu_new_dim(std::uint32_t m, std::uint32_t n, std::uint32_t nnz) {
  LduPtr f(alloc_zero<ldu>(1));
  f->L = vant::smat_new_nnz(n, m, nnz, 0);
  f->U = vant::smat_new_nnz(m, n, nnz, 0);
  f->D = vant::vec_new(m);
  return f.release();
}

void ldu_free(ldu* f) {
  VANT_REQUIRE(f != nullptr, "ldu != ((void *)0)");
  LduDeleter{}(f);
}

// Works in two passes over A: the first counts the lower entries per column to size L and set its
// row starts, the second places each value. Both passes must skip and stop at the same entries, or
// the cursors would run past their rows. With L_only set, D and U stay null and rows must be
// sorted.
ldu* smat_to_ldu(const smat* A, int L_only) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(A->sym == 0, "A->sym == 0");
  VANT_REQUIRE(A->is_complex == 0 && A->a != nullptr, "A real with values");
  check_nnz(A);
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  VANT_DEBUG("Converting CSR -> LDU ...");
  const std::uint32_t m = A->m, n = A->n;
  // Strict lower entries per column (each row's lower part comes first).
  Buffer<std::int32_t> count = buffer_zero<std::int32_t>(static_cast<std::size_t>(n) + 1);
  std::int64_t lower = 0;
  // Counted exactly as the fill below walks the rows (in a sorted row the
  // lower entries come first, so for the L-only form the walk stops at the
  // first entry on or above the diagonal).
  for (std::uint32_t i = 0; i < m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      if (A->ja[k] >= static_cast<std::int32_t>(i)) {
        if (L_only) break;
        continue;
      }
      // A negative column index passes the test above as a lower entry, so it has to be caught
      // here before it indexes count.
      VANT_REQUIRE(A->ja[k] >= 0 && static_cast<std::uint32_t>(A->ja[k]) < n, "((unsigned) A->ja[k]) < A->n");
      // Counting one slot ahead turns the sums below into row starts. For the 2 by 2 example at
      // the top, count is (0, 1, 0) and L->ia becomes (0, 1, 1).
      ++count[A->ja[k] + 1];
      ++lower;
    }
  LduPtr f(alloc_zero<ldu>(1));
  f->L = vant::smat_new_nnz(n, m, static_cast<std::uint32_t>(lower), 0);
  for (std::uint32_t k = 0; k < n; ++k) f->L->ia[k + 1] = f->L->ia[k] + count[k + 1];
  if (!L_only) {
    f->D = vant::vec_new_zero(m, 0);  // a row without a stored diagonal gets 0
    // This room still includes the diagonal entries: 4 - 1 = 3 slots in the example, where U ends
    // with one. The realloc after the fill trims it.
    f->U = vant::smat_new_nnz(m, n, static_cast<std::uint32_t>(A->ia[m] - lower), 0);
  }
  // The L cursors start at the row starts (count[k] becomes row k's cursor).
  for (std::uint32_t k = 0; k < n; ++k) count[k] = f->L->ia[k];
  std::int32_t u_end = 0;
  for (std::uint32_t i = 0; i < m; ++i) {
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const std::int32_t c = A->ja[k];
      if (c < static_cast<std::int32_t>(i)) {
        // Rows are walked in increasing i, so the indices within each row of L come out in
        // ascending order.
        const std::int32_t d = count[c]++;
        f->L->ja[d] = static_cast<std::int32_t>(i);
        f->L->a[d] = A->a[k];
      } else if (L_only) {
        break;
      } else if (c == static_cast<std::int32_t>(i)) {
        // If a row stores its diagonal more than once, the last value stays, while repeated
        // entries in L and U are each kept.
        f->D->v[i] = A->a[k];
      } else {
        VANT_REQUIRE(static_cast<std::uint32_t>(c) < n, "((unsigned) A->ja[k]) < A->n");
        f->U->ja[u_end] = c;
        f->U->a[u_end] = A->a[k];
        ++u_end;
      }
    }
    // Set even when row i added nothing, so an empty row gets equal start and end.
    if (!L_only) f->U->ia[i + 1] = u_end;
  }
  // U records the entries it holds (the diagonal entries are not among them).
  if (!L_only) vant::smat_realloc(f->U, static_cast<std::uint32_t>(u_end));
  VANT_DEBUG("Conversion took %f secs.", seconds_since(t0));
  return f.release();
}

// The bits of parts select what is joined: 1 for L, 2 for D, 4 for U. So 7 gives the whole matrix,
// 3 the lower triangle with its diagonal, and 0 an empty matrix of order 0. L must exist even when
// its bit is not set.
smat* ldu_to_smat(const ldu* f, int parts) {
  VANT_REQUIRE(f != nullptr, "ldu != ((void *)0)");
  VANT_REQUIRE(f->L != nullptr, "ldu->L != ((void *)0)");
  const smat* L = f->L;
  std::int64_t room = 0;
  std::uint32_t order = 0;
  if (parts & 1) {
    room = L->nnz;
    order = L->m;
  }
  if (parts & 2) {
    VANT_REQUIRE(f->D != nullptr, "ldu->D != ((void *)0)");
    order = f->D->n;
    room += f->D->n;
  }
  if (parts & 4) {
    VANT_REQUIRE(f->U != nullptr, "ldu->U != ((void *)0)");
    room += f->U->nnz;
    order = f->U->m;
  }
  // The sum is kept in 64 bits and tested before it is narrowed, since the row pointers of A are
  // 32-bit signed.
  VANT_REQUIRE(room < 0x7fffffffu, "entries < 2^31");
  SmatPtr A(new_with_capacity(order, order, static_cast<std::uint32_t>(room), 0, 0, true));
  // L back into rows: L's row k holds column k of the lower triangle, so its
  // entries move to the rows they name, in increasing k.
  Buffer<std::int32_t> start, col;
  Buffer<double> val;
  if (parts & 1) {
    const std::int32_t lnnz = L->ia[L->m];
    start = buffer_zero<std::int32_t>(static_cast<std::size_t>(order) + 1);
    col = buffer<std::int32_t>(static_cast<std::size_t>(lnnz) + 1);
    val = buffer<double>(static_cast<std::size_t>(lnnz) + 1);
    for (std::uint32_t k = 0; k < L->m; ++k)
      for (std::int32_t p = L->ia[k]; p < L->ia[k + 1]; ++p) {
        VANT_REQUIRE(L->ja[p] > static_cast<std::int32_t>(k) && static_cast<std::uint32_t>(L->ja[p]) < order,
                     "k < L->ja[p] < order");
        ++start[L->ja[p] + 1];
      }
    for (std::uint32_t j = 0; j < order; ++j) start[j + 1] += start[j];
    for (std::uint32_t k = 0; k < L->m; ++k)
      for (std::int32_t p = L->ia[k]; p < L->ia[k + 1]; ++p) {
        const std::int32_t d = start[L->ja[p]]++;
        col[d] = static_cast<std::int32_t>(k);
        val[d] = L->a[p];
      }
    // The scatter left each cursor at the end of its row, which is the start of the next, so
    // shifting by one restores the starts. In the example start goes from (0, 1, 1) back to (0, 0,
    // 1).
    for (std::uint32_t j = order; j > 0; --j) start[j] = start[j - 1];
    start[0] = 0;
  }
  std::int64_t emitted = 0;
  for (std::uint32_t j = 0; j < order; ++j) {
    // Emitting L, then D, then U keeps the columns of a row ascending, provided the rows of U are
    // sorted.
    if (parts & 1)
      for (std::int32_t p = start[j]; p < start[j + 1]; ++p) {
        VANT_REQUIRE(emitted < room, "Annz == A->nnz");
        A->ja[emitted] = col[p];
        A->a[emitted++] = val[p];
      }
    if ((parts & 2) && j < f->D->n) {
      VANT_REQUIRE(emitted < room, "Annz == A->nnz");
      A->ja[emitted] = static_cast<std::int32_t>(j);
      A->a[emitted++] = f->D->v[j];
    }
    if ((parts & 4) && j < f->U->m)
      for (std::int32_t p = f->U->ia[j]; p < f->U->ia[j + 1]; ++p) {
        VANT_REQUIRE(emitted < room, "Annz == A->nnz");
        A->ja[emitted] = f->U->ja[p];
        A->a[emitted++] = f->U->a[p];
      }
    A->ia[j + 1] = static_cast<std::int32_t>(emitted);
  }
  // The room came from the recorded counts and the entries from the row pointers, so a mismatch
  // means the two disagree.
  VANT_REQUIRE(emitted == room, "Annz == A->nnz");
  return A.release();
}

// ------------------------------------------------------------------ solves

namespace {

/// The order n of the solve and the checks every solve shares.
std::uint32_t require_solve(const ldu* f, const vec* x, const vec* b, bool needs_u) {
  VANT_REQUIRE(f != nullptr, "ldu != ((void *)0)");
  VANT_REQUIRE(f->L != nullptr && f->D != nullptr, "ldu->L && ldu->D");
  VANT_REQUIRE(x != nullptr && b != nullptr, "x != ((void *)0) && b != ((void *)0)");
  const std::uint32_t n = f->D->n;
  VANT_REQUIRE(x->n == n && b->n == n, "x->n == b->n == D->n");
  VANT_REQUIRE(x->is_complex == 0 && b->is_complex == 0, "real x and b");
  VANT_REQUIRE(f->L->m <= n && f->L->ia[f->L->m] >= 0, "L->m <= n");
  if (needs_u) {
    VANT_REQUIRE(f->U != nullptr, "ldu->U != ((void *)0)");
    VANT_REQUIRE(f->U->m <= n, "U->m <= n");
  }
  return n;
}

/// y := (I + L)^-1 y.
void forward_unit_lower(const smat* L, double* y) {
  // By step k all earlier columns have been subtracted, so y[k] is final and can be pushed down
  // its column. The unit diagonal is implied and not stored.
  for (std::uint32_t k = 0; k < L->m; ++k) {
    const double yk = y[k];
    for (std::int32_t p = L->ia[k]; p < L->ia[k + 1]; ++p) y[L->ja[p]] -= L->a[p] * yk;
  }
}

// Solves (I + L) D (I + L)^T x = b without reading U, which may be null. Since b is copied first,
// x may be the same vector.
void solve_ldlt(const ldu* f, vec* x, const vec* b) {
  const std::uint32_t n = require_solve(f, x, b, false);
  Buffer<double> y = buffer<double>(n);
  std::memcpy(y.get(), b->v, sizeof(double) * n);
  const smat* L = f->L;
  forward_unit_lower(L, y.get());
  for (std::uint32_t i = L->m; i-- > 0;) {
    double xi = y[i] / f->D->v[i];
    for (std::int32_t p = L->ia[i]; p < L->ia[i + 1]; ++p) xi -= L->a[p] * x->v[L->ja[p]];
    x->v[i] = xi;
  }
}

}  // namespace

// Solves (I + L)(D + U) x = b, so U is not scaled by the pivots. With the example's parts and b =
// (4, 16), the forward sweep gives y = (4, 4), then x[1] = 4 / 4 = 1 and x[0] = (4 - 1) / 2 = 1.5.
// A zero in D makes the result infinite or NaN.
void ldu_fw_bw_solve_ldu(const ldu* f, vec* x, const vec* b) {
  const std::uint32_t n = require_solve(f, x, b, true);
  Buffer<double> y = buffer<double>(n);
  std::memcpy(y.get(), b->v, sizeof(double) * n);
  forward_unit_lower(f->L, y.get());
  const smat* U = f->U;
  for (std::uint32_t i = U->m; i-- > 0;) {
    double s = y[i];
    for (std::int32_t p = U->ia[i]; p < U->ia[i + 1]; ++p) s -= U->a[p] * x->v[U->ja[p]];
    x->v[i] = s / f->D->v[i];
  }
}

void ldu_fw_bw_solve_ldlt(const ldu* f, vec* x, const vec* b) { solve_ldlt(f, x, b); }

void ldu_fw_bw_solve_ldlt_V1(const ldu* f, vec* x, const vec* b) { solve_ldlt(f, x, b); }

// Solves (D + L) D^-1 (D + L^T) x = b, where L holds entries not yet divided by the pivots. U is
// not read.
void ldu_fw_bw_solve_udut(const ldu* f, vec* x, const vec* b) {
  const std::uint32_t n = require_solve(f, x, b, false);
  Buffer<double> y = buffer<double>(n);
  std::memcpy(y.get(), b->v, sizeof(double) * n);
  const smat* L = f->L;
  for (std::uint32_t k = 0; k < L->m; ++k) {
    // Dividing here replaces the scaling that L lacks. With D = (2, 4), L entry 3 and b = (4, 10),
    // t is 2 and y[1] becomes 10 - 6 = 4.
    const double t = y[k] / f->D->v[k];
    for (std::int32_t p = L->ia[k]; p < L->ia[k + 1]; ++p) y[L->ja[p]] -= t * L->a[p];
  }
  for (std::uint32_t i = L->m; i-- > 0;) {
    double s = y[i];
    for (std::int32_t p = L->ia[i]; p < L->ia[i + 1]; ++p) s -= L->a[p] * x->v[L->ja[p]];
    x->v[i] = s / f->D->v[i];
  }
}

// Prints nothing when L has more than 40 rows or no columns. Wider matrices come out in blocks of
// ten columns, and a bracket marks the diagonal.
void ldu_print(const ldu* f) {
  VANT_REQUIRE(f != nullptr, "ldu != ((void *)0)");
  VANT_REQUIRE(f->L != nullptr && f->D != nullptr, "ldu->L && ldu->D");
  const smat* L = f->L;
  if (L->m > 40 || L->n == 0) return;
  const auto value = [](const smat* M, std::uint32_t row, std::uint32_t column) {
    const std::int32_t k = find_entry(M, static_cast<std::int32_t>(row), static_cast<std::int32_t>(column));
    return k >= 0 ? M->a[k] : 0.0;
  };
  for (std::uint32_t first = 0; first < L->n; first += 10) {
    const std::uint32_t last = first + 10 < L->n ? first + 10 : L->n;
    for (std::uint32_t i = 0; i < L->m; ++i) {
      for (std::uint32_t j = first; j < last; ++j) {
        // L is looked up with row and column swapped because it is stored by columns.
        if (j < i)
          std::printf("% 1.2e ", j < L->m ? value(L, j, i) : 0.0);
        else if (j == i)
          std::printf("% 1.2e]", i < f->D->n ? f->D->v[i] : 0.0);
        else
          std::printf("% 1.2e ", f->U != nullptr && i < f->U->m ? value(f->U, i, j) : 0.0);
      }
      std::printf("\n");
    }
    std::printf("\n");
  }
  std::fflush(stdout);
}

}  // namespace velquor::vant
