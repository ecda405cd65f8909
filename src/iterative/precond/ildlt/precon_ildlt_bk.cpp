// ILDLT_BK: incomplete L D L^T of a real symmetric matrix in its given order
// with 1x1 pivots and tridiagonal 2x2 pivots (the partner of row k can only
// be row k+1).  Rows k and k+1 form a 2x2 block when the coupling e of the
// updated row k dominates its diagonal d: maxA |d| < 0.618... e^2, maxA the
// largest magnitude of A.
//
// Each row is built in a dense work row with marks and an index list; the L
// rows that update it are found through linked stacks keyed by their next
// unprocessed column.  L is stored by columns of the factor: row k of the
// stored matrix lists (j, l_jk), j > k.  A 2x2 block at (k, k+1) stores, for
// each row index j, the slot pair (j, l_jk), (2147483647, l_j,k+1) in row
// k; row k+1 is empty.
//
// Dropping: a 1x1 row keeps |w_j| >= tau |d|; a block keeps a column when
// max(|w1_j|, |w2_j|) >= tau max(|d|, |d2|, |e|); both then cap the kept
// entries per row (max-fill strategy 1: trunc(nnz_eff fill / n) for every
// row; 2: trunc(r_k fill), r_k the entries of row k at or right of the
// diagonal).  A 1x1 pivot below the pivot threshold in magnitude is
// replaced by +-threshold (0 becomes negative); 2x2 blocks are not perturbed.
//
// Refused with an error message and set-up result 0 (nothing changed): a
// 2x2 strategy other than 0 or 1, a max-fill strategy other than 1 or 2, a
// complex matrix, and a row without any entry at or right of its diagonal
// (a row whose diagonal alone is missing counts it as 0).
#include <cmath>
#include <cstdlib>
#include <limits>

#include "iterative/krylov/krylov_vec.hpp"
#include "iterative/precond/precon_params.hpp"
#include "iterative/precond/vant_precons.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

// Factorizes a symmetric matrix row by row and solves with the result. Set-up updates row k by the
// earlier rows waiting on that column, picks a pivot of one or two rows, drops and caps entries,
// scales them by the inverse pivot and queues the row under its first remaining column. The
// finished ildlt_bk_info in P->M is what the apply and the functions returning D, L and the memory
// size read. They all rely on one storage rule: the two bit vectors tell whether a row's slots are
// read singly or in pairs, so writer and readers must change together.
#define VANT_SOURCE "src/iterative/precond/ildlt/precon_ildlt_bk.cpp"

extern "C" {

const Precon ildlt_bk_class = {"ILDLT_BK",
                               ::precon_ildlt_bk_apply,
                               ::precon_ildlt_bk_apply,
                               ::precon_ildlt_bk_create,
                               ::precon_ildlt_bk_setup,
                               ::precon_ildlt_bk_free,
                               nullptr,
                               nullptr,
                               {1e-4, 1e-4, 10.0},
                               {0, 0, 1, 2, 0},
                               0,
                               0,
                               nullptr};

}  // extern "C"

namespace velquor::vant {

namespace {

using incomplete::ColumnStacks;
using incomplete::none;

/// What an ILDLT_BK set-up reports.
struct IldltBkResults {
  // Counts stored slots of L without the unit diagonal; a column kept in a 2x2 block counts twice.
  int nnz_L;

  template <class S>
  void slots(const S& s) {
    s.ipar(nnz_L, 7);
  }
};

// This is (sqrt(5) - 1) / 2, the constant of Bunch's tridiagonal pivoting, which balances the
// element growth of a 1x1 step against that of a 2x2 step.
constexpr double golden = 0.6180339887498949;

/// The factor record (the object's M).
struct ildlt_bk_info {
  vec* D;
  // Holds the coupling e of a 2x2 block at the block's first index and 0 elsewhere; D holds both
  // of the block's diagonal entries.
  vec* D_offdiag;
  smat* L;
  // Set for both rows of a 2x2 block, while is_pivot22_2 is set for the second row only. Together
  // they tell a block's first row from its second.
  bitvec* is_pivot22;
  bitvec* is_pivot22_2;
  // Counts blocks, not rows, which is also the number of off-diagonal entries in D.
  int n_pivot22;
};

// Also serves a partly filled record: the set-up allocates it zeroed, so members not yet created
// are null when an exception unwinds.
void release_info(ildlt_bk_info* f) noexcept {
  if (f == nullptr) return;
  VecDeleter{}(f->D);
  VecDeleter{}(f->D_offdiag);
  SmatDeleter{}(f->L);
  BitvecDeleter{}(f->is_pivot22);
  BitvecDeleter{}(f->is_pivot22_2);
  std::free(f);
}

struct InfoDeleter {
  void operator()(ildlt_bk_info* f) const noexcept { release_info(f); }
};
using InfoPtr = std::unique_ptr<ildlt_bk_info, InfoDeleter>;

// Bits are packed in words of 32: index 37 is bit 5 of word 1.
bool bit(const bitvec* b, std::int32_t i) { return (b->bits[i >> 5] >> (i & 31)) & 1u; }
void set_bit(bitvec* b, std::int32_t i) { b->bits[i >> 5] |= 1u << (i & 31); }

/// First index of a 2x2 block.
bool block_first(const ildlt_bk_info* f, std::int32_t i) { return bit(f->is_pivot22, i) && !bit(f->is_pivot22_2, i); }

const ildlt_bk_info* info_of(const Precon* P) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  VANT_REQUIRE(P->M != nullptr, "precon->M != ((void *)0)");
  return static_cast<const ildlt_bk_info*>(P->M);
}

/// x := (L D L^T)^-1 b.
void fw_bw_solve_ildlt_bk(const ildlt_bk_info* f, vec* x, const vec* b) {
  const smat* L = f->L;
  const std::int32_t n = static_cast<std::int32_t>(f->D->n);
  const double* D = f->D->v;
  const double* E = f->D_offdiag->v;
  // The forward sweep overwrites its right-hand side, so it runs on a copy; b is unchanged and x
  // may be b itself.
  Buffer<double> yb = buffer<double>(static_cast<std::size_t>(n) + 1);
  double* y = yb.get();
  std::copy(b->v, b->v + n, y);
  for (std::int32_t i = 0; i < n; ++i) {
    if (bit(f->is_pivot22, i)) {
      // L has no entry between the two rows of a block, since their coupling lives in D, so both
      // values are final at this point and can be eliminated together. The row index is read from
      // the first slot of each pair only; the second slot's index is a filler and must not be used
      // as a subscript.
      const double yi = y[i], yi1 = y[i + 1];
      for (std::int32_t p = L->ia[i]; p + 1 < L->ia[i + 1]; p += 2) y[L->ja[p]] -= L->a[p] * yi + L->a[p + 1] * yi1;
      ++i;
    } else {
      const double yi = y[i];
      // Row i of the stored matrix is column i of L, so the forward sweep pushes the finished y[i]
      // into the later unknowns instead of gathering a dot product.
      for (std::int32_t p = L->ia[i]; p < L->ia[i + 1]; ++p) y[L->ja[p]] -= L->a[p] * yi;
    }
  }
  double* xv = x->v;
  for (std::int32_t r = n - 1; r >= 0; --r) {
    if (bit(f->is_pivot22, r)) {
      // Going backwards, a block is met at its second row first; anything else means that the bit
      // vectors disagree.
      VANT_REQUIRE(bit(f->is_pivot22_2, r), "bitvec_is_set(is_pivot22_2, r)");
      const std::int32_t i = r - 1;
      const double d1 = D[i], d2 = D[i + 1], e = E[i];
      // Solves [d1 e; e d2] (xi, xi1) = (y[i], y[i+1]) with the entries divided by e, which avoids
      // forming d1*d2 and e*e directly. The pivot test accepts a block only if e is nonzero. For
      // d1 = d2 = 0, e = 2 and y = (4, 6), c is -0.5 and the result is (3, 2).
      const double c = (1.0 / ((d2 / e) * (d1 / e) - 1.0)) / e;
      double xi = ((d2 / e) * y[i] - y[i + 1]) * c;
      double xi1 = ((d1 / e) * y[i + 1] - y[i]) * c;
      for (std::int32_t p = L->ia[i]; p + 1 < L->ia[i + 1]; p += 2) {
        const double xj = xv[L->ja[p]];
        xi -= L->a[p] * xj;
        xi1 -= L->a[p + 1] * xj;
      }
      xv[i] = xi;
      xv[i + 1] = xi1;
      // Together with the loop's own decrement this steps over both rows of the block.
      r = i;
    } else {
      // The division by D and the sweep with L^T are merged: every column index in row r is
      // greater than r, so the x values used here are already final.
      double xr = y[r] / D[r];
      for (std::int32_t p = L->ia[r]; p < L->ia[r + 1]; ++p) xr -= L->a[p] * xv[L->ja[p]];
      xv[r] = xr;
    }
  }
}

}  // namespace

Precon* precon_ildlt_bk_create() { return precon_from_class(::ildlt_bk_class); }

Precon* precon_ildlt_bk_create_param(int drop_style, int pivoting, int max_fill_strategy, int precious,
                                     double fill_factor, double drop_tol, double pivot_threshold) {
  Precon* P = precon_from_class(::ildlt_bk_class);
  // The values are stored as given; the set-up checks them, so a bad one shows up there and not
  // here.
  IldltBkParams par = params::read<IldltBkParams>(*P);
  par.drop_style = drop_style;
  par.pivoting = pivoting;
  par.max_fill_strategy = max_fill_strategy;
  par.precious = precious;
  par.fill_factor = fill_factor;
  par.drop_tol = drop_tol;
  par.pivot_threshold = pivot_threshold;
  params::write(*P, par);
  return P;
}

int precon_ildlt_bk_setup(Precon* P, smat* A) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  // A refused set-up leaves no factor behind.
  release_info(static_cast<ildlt_bk_info*>(P->M));
  P->M = nullptr;
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  const std::uint32_t n = A->m;
  const IldltBkParams par = params::read<IldltBkParams>(*P);
  const double tau = par.drop_tol, pivot_threshold = par.pivot_threshold;
  params::finite("ILDLT_BK", "dpar[0] (drop tolerance)", tau);
  params::pivot_threshold("ILDLT_BK", "dpar[1] (pivot threshold)", pivot_threshold);
  params::number("ILDLT_BK", "dpar[2] (fill factor)", par.fill_factor);
  // A fill factor of 0 or less becomes n, which in effect lifts the cap: with strategy 2 and n =
  // 100, a row of 3 entries would be allowed 300, more than it can hold.
  const double f = par.fill_factor <= 0.0 ? static_cast<double>(n) : par.fill_factor;
  _vant_print_stat_msg("Setting up ILDL^T with Tridiagonal Pivoting (%e, %4.1e) ...", tau, f);
  struct timeval t0;
  krylov::start_timing(&t0);
  const int pivoting = par.pivoting;
  if (pivoting == 0)
    VANT_DEBUG(" - 2x2 DISABLED.");
  else if (pivoting == 1)
    VANT_DEBUG(" - Tridiagonal 2x2 pivoting.");
  else
    refuse("Unknown 2x2 pivoting strategy: %d", pivoting);
  const int fill_strategy = par.max_fill_strategy;
  VANT_REQUIRE(A->is_complex == 0, "is_complex == 0");
  const std::int64_t nnzA = A->ia[n];
  std::uint32_t maxfill = 0;
  if (fill_strategy == 1) {
    // Counts the entries of the full matrix when only the upper triangle is stored, taking the
    // diagonal as complete: n = 4 with 7 stored entries gives 4 + 2*3 = 10, and a fill factor of 2
    // then allows 5 per row. The count turns negative if fewer than n/2 entries are stored, hence
    // the clamp before the unsigned cast.
    const std::int64_t eff = A->sym ? static_cast<std::int64_t>(n) + 2 * (nnzA - static_cast<std::int64_t>(n)) : nnzA;
    maxfill = incomplete::average_fill_cap(static_cast<std::uint64_t>(eff > 0 ? eff : 0), f, n);
    VANT_DEBUG(" - Determine max_fill on avg. row length (max: %d).", static_cast<int>(maxfill));
  } else if (fill_strategy == 2) {
    VANT_DEBUG(" - Determine max_fill per col.");
  } else {
    refuse("Max fill strategy %d unknown.", fill_strategy);
  }
  if (!A->sym) _vant_print_warn_msg("Use ILDL^T only with really symmetric matrices!");
  incomplete::require_upper_rows(A, "ILDLT_BK");
  const int style = par.drop_style;
  if (style == 1 || style == 2)
    _vant_print_error_msg("Dropping style not supported.");
  else if (style != 0)
    _vant_print_error_msg("Unknown dropping style.");

  // The factor record and the work storage.
  InfoPtr info(alloc_zero<ildlt_bk_info>(1));
  info->L = vant::smat_new_nnz(n, n, nnzA > 0 ? static_cast<std::uint32_t>(nnzA) : 1, 0);
  info->D = vant::vec_new_zero(n, 0);
  info->D_offdiag = vant::vec_new_zero(n, 0);
  info->is_pivot22 = vant::bitvec_new(n);
  info->is_pivot22_2 = vant::bitvec_new(n);
  smat* L = info->L;
  double* D = info->D->v;
  double* E = info->D_offdiag->v;
  const std::size_t room = static_cast<std::size_t>(n) + 2;
  // w1 and w2 are never cleared between rows: a value counts only while its mark is set. The marks
  // must therefore be all zero again before the next build_row on the same arrays.
  Buffer<double> w1 = buffer_zero<double>(room), w2 = buffer_zero<double>(room), weight = buffer<double>(room);
  Buffer<unsigned char> mk1 = buffer_zero<unsigned char>(room), mk2 = buffer_zero<unsigned char>(room);
  Buffer<std::int32_t> list1 = buffer<std::int32_t>(room), list2 = buffer<std::int32_t>(room),
                       cand = buffer<std::int32_t>(room), firstL = buffer<std::int32_t>(room);
  ColumnStacks stacks(n);

  double maxA = 0.0;
  for (std::int64_t p = 0; p < nnzA; ++p) maxA = std::max(maxA, std::fabs(A->a[p]));

  std::int64_t dropped11 = 0, kept11 = 0, dropped21 = 0, kept21 = 0, clipped = 0, clipped_rows = 0;
  int perturbed = 0, first_perturbed = -1;
  double largest = 0.0, smallest = std::numeric_limits<double>::max();
  std::uint32_t used = 0;
  const std::uint32_t step = static_cast<std::uint32_t>(nnzA);

  // Builds row r of the Schur complement into w with its marks and list
  // (columns > r); returns the list's length.
  const auto build_row = [&](std::int32_t r, double* w, unsigned char* mk, std::int32_t* list) {
    int count = 0;
    w[r] = 0.0;
    mk[r] = 1;
    for (std::int32_t p = A->ia[r]; p < A->ia[r + 1]; ++p) {
      const std::int32_t j = A->ja[p];
      // Entries left of the diagonal are skipped, so a matrix stored in full contributes only its
      // upper triangle.
      if (j < r) continue;
      // Duplicate entries of A are summed. The first touch of a column assigns instead of adding,
      // which discards whatever an earlier row left in w. The diagonal was marked beforehand, so
      // it accumulates in w[r] without entering the list.
      if (mk[j]) {
        w[j] += A->a[p];
      } else {
        mk[j] = 1;
        w[j] = A->a[p];
        list[count++] = j;
      }
    }
    // The stack of column r holds exactly the earlier rows whose next unused entry is in column r,
    // so rows that do not touch r cost nothing.
    for (std::int32_t i = stacks.pop(r); i >= 0; i = stacks.pop(r)) {
      const std::int32_t pos = firstL[i], end = L->ia[i + 1];
      VANT_REQUIRE(L->ja[pos] == r, "L->ja[ firstL[nL] ] == k");
      const auto apply = [&](std::int32_t j, double v) {
        VANT_REQUIRE(j >= r, "col >= k");
        if (mk[j]) {
          w[j] -= v;
        } else {
          mk[j] = 1;
          w[j] = -v;
          list[count++] = j;
        }
      };
      std::int32_t next;
      if (bit(info->is_pivot22, i)) {
        if (bit(info->is_pivot22_2, i)) _vant_print_error_msg("update from second row (%d) in block row.", i);
        const double a = L->a[pos], bb = L->a[pos + 1];
        // (t1, t2) is the 2x2 pivot block times row r's pair (a, bb); each column j then loses the
        // product of its own pair with it. The 1x1 case below does the same with one number: D =
        // 2, l_r = 0.5 and l_j = 3 subtract 3 from w[j]. The slot at pos itself updates the
        // diagonal.
        const double t1 = D[i] * a + E[i] * bb, t2 = E[i] * a + D[i + 1] * bb;
        for (std::int32_t p = pos; p + 1 < end; p += 2) apply(L->ja[p], L->a[p] * t1 + L->a[p + 1] * t2);
        next = pos + 2;
      } else {
        const double t = D[i] * L->a[pos];
        for (std::int32_t p = pos; p < end; ++p) apply(L->ja[p], L->a[p] * t);
        next = pos + 1;
      }
      // Row i moves on to the stack of its next column. Slots are sorted by column, so that column
      // is greater than r and the popping loop cannot meet the row again. This is why kept entries
      // are sorted before they are stored.
      if (next < end) {
        firstL[i] = next;
        stacks.push(L->ja[next], i);
      } else {
        firstL[i] = none;
      }
    }
    mk[r] = 0;
    return count;
  };
  const auto row_cap = [&](std::int32_t k) -> std::int64_t {
    if (fill_strategy == 1) return maxfill;
    std::int64_t r = 0;
    for (std::int32_t p = A->ia[k]; p < A->ia[k + 1]; ++p)
      if (A->ja[p] >= k) ++r;
    // With 4 entries at or right of the diagonal and a fill factor of 2.5, the row may keep 10.
    return params::capped(static_cast<double>(r) * f, n);
  };
  // A row joins the stack of its first slot's column (or is finished).
  const auto enlist = [&](std::int32_t k, std::int32_t start, int kept) {
    if (kept > 0) {
      firstL[k] = start;
      stacks.push(L->ja[start], k);
    } else {
      firstL[k] = none;
    }
  };

  L->ia[0] = 0;
  std::int32_t k = 0;
  const std::int32_t nn = static_cast<std::int32_t>(n);
  while (k < nn) {
    const std::int64_t cap = row_cap(k);
    const int c1 = build_row(k, w1.get(), mk1.get(), list1.get());
    const double d = w1[k];
    D[k] = d;
    // The mark is tested first because w1[k+1] is stale when the row has no entry there. With maxA
    // = 4 and e = 1, d = 0.1 gives 0.4 < 0.618 and a 2x2 block, while d = 0.2 gives 0.8 and a 1x1
    // pivot. The strict comparison rules out e = 0.
    const bool two = pivoting == 1 && k < nn - 1 && mk1[k + 1] && maxA * std::fabs(d) < golden * w1[k + 1] * w1[k + 1];
    if (two) {
      const double e = w1[k + 1];
      set_bit(info->is_pivot22, k);
      set_bit(info->is_pivot22, k + 1);
      set_bit(info->is_pivot22_2, k + 1);
      // Row k is not on any stack yet, so row k+1 receives the updates of the rows before k only.
      // That is what the block needs, since the coupling between the two rows is handled by the
      // 2x2 pivot.
      const int c2 = build_row(k + 1, w2.get(), mk2.get(), list2.get());
      const double d2 = w2[k + 1];
      D[k + 1] = d2;
      E[k] = e;
      vant::sort_int_array(list1.get(), c1);
      vant::sort_int_array(list2.get(), c2);
      const double basis = std::max({std::fabs(d), std::fabs(d2), std::fabs(e)});
      // A column may occur in just one of the two rows; the other then counts as 0, not as the
      // stale value in the work array.
      const auto v1 = [&](std::int32_t j) { return mk1[j] ? w1[j] : 0.0; };
      const auto v2 = [&](std::int32_t j) { return mk2[j] ? w2[j] : 0.0; };
      int kept = 0, a = 0, b = 0;
      // Merges the two sorted lists so that each column comes up once: {3, 5} and {4, 5} give 3,
      // 4, 5.
      while (a < c1 || b < c2) {
        std::int32_t j;
        if (b >= c2 || (a < c1 && list1[a] < list2[b])) {
          j = list1[a++];
        } else if (a >= c1 || list2[b] < list1[a]) {
          j = list2[b++];
        } else {
          j = list1[a++];
          ++b;
        }
        // Column k+1 holds the coupling e, which is stored in D_offdiag and must not appear in L
        // as well.
        if (j == k + 1) continue;
        const double m = std::max(std::fabs(v1(j)), std::fabs(v2(j)));
        if (m < tau * basis) {
          ++dropped21;
        } else {
          ++kept21;
          cand[kept] = j;
          weight[kept++] = m;
        }
      }
      if (kept > cap) {
        // The cap counts columns, each taking two slots, so a block may store up to 2*cap slots
        // and the clipped count is doubled. The cap is that of the block's first row.
        vant::split_factor_row_by_abs_value(cand.get(), weight.get(), kept, static_cast<int>(cap), 0);
        ++clipped_rows;
        clipped += 2 * (kept - cap);
        kept = static_cast<int>(cap);
      }
      incomplete::ensure_room(L, used, 2 * static_cast<std::uint32_t>(kept), step);
      vant::sort_int_array(cand.get(), kept);
      // Multiplies each pair (v1, v2) by the inverse of the pivot block, with the same scaling by
      // e as in the solve. For d = d2 = 1, e = 2 and (3, 0), c is -2/3 and the stored pair is (-1,
      // 2).
      const double c = (1.0 / ((d2 / e) * (d / e) - 1.0)) / e;
      const std::int32_t start = static_cast<std::int32_t>(used);
      for (int t = 0; t < kept; ++t) {
        const std::int32_t j = cand[t];
        L->ja[used] = j;
        L->a[used++] = ((d2 / e) * v1(j) - v2(j)) * c;
        L->ja[used] = none;
        L->a[used++] = (v2(j) * (d / e) - v1(j)) * c;
      }
      L->ia[k + 1] = static_cast<std::int32_t>(used);
      // Row k+1 is left empty: its values are the second slots of row k, and both row pointers
      // have to be set because the loop moves on by two.
      L->ia[k + 2] = static_cast<std::int32_t>(used);
      // The marks are cleared only now because v1 and v2 above depend on them.
      for (int t = 0; t < c1; ++t) mk1[list1[t]] = 0;
      for (int t = 0; t < c2; ++t) mk2[list2[t]] = 0;
      enlist(k, start, kept);
      firstL[k + 1] = none;
      ++info->n_pivot22;
      k += 2;
      continue;
    }
    // 1x1 pivot.
    largest = std::max(largest, std::fabs(d));
    // Both extremes cover 1x1 pivots only, taken before a small pivot is replaced.
    smallest = std::min(smallest, std::fabs(d));
    int kept = 0;
    for (int t = 0; t < c1; ++t) {
      const std::int32_t j = list1[t];
      mk1[j] = 0;
      // Since l = w / d, this keeps entries of L of magnitude tau or more: with tau = 0.1 and d =
      // 4, 0.3 is dropped and 0.5 is kept as 0.125. The test uses the original d even if the pivot
      // is replaced below; with d = 0 no listed entry is dropped here.
      if (std::fabs(w1[j]) >= tau * std::fabs(d)) {
        ++kept11;
        cand[kept] = j;
        weight[kept++] = w1[j];
      } else {
        ++dropped11;
      }
    }
    if (kept > cap) {
      vant::split_factor_row_by_abs_value(cand.get(), weight.get(), kept, static_cast<int>(cap), 0);
      ++clipped_rows;
      clipped += kept - cap;
      kept = static_cast<int>(cap);
    }
    double pivot = d;
    if (std::fabs(d) < pivot_threshold) {
      // With a threshold of 1e-4, 3e-5 becomes 1e-4 and -3e-5 becomes -1e-4. The replaced value
      // goes into D and also scales the row, so the factor stays consistent with it.
      pivot = d > 0.0 ? pivot_threshold : -pivot_threshold;
      ++perturbed;
      if (first_perturbed < 0) first_perturbed = k;
    }
    // A threshold of 0 or below replaces nothing: a zero pivot then has no
    // inverse.
    if (pivot == 0.0)
      refuse("ILDLT_BK: pivot %d is 0 (pivot threshold %g); the factorization cannot go on.", k, pivot_threshold);
    D[k] = pivot;
    incomplete::ensure_room(L, used, static_cast<std::uint32_t>(kept), step);
    // build_row lists columns in the order they turn up, so sorting is needed here even when
    // nothing was clipped.
    vant::sort_int_array(cand.get(), kept);
    const double r = 1.0 / pivot;
    const std::int32_t start = static_cast<std::int32_t>(used);
    for (int t = 0; t < kept; ++t) {
      L->ja[used] = cand[t];
      L->a[used++] = w1[cand[t]] * r;
    }
    L->ia[k + 1] = static_cast<std::int32_t>(used);
    enlist(k, start, kept);
    k += 1;
  }

  if (used == 0) {
    _vant_print_warn_msg("Factor L is empty.");
    vant::smat_realloc(L, 0);
  } else {
    vant::smat_realloc(L, used);
  }
  // The fill is compared with one triangle of A; for a matrix stored in full that is estimated as
  // the diagonal plus half of the rest, e.g. 4 + 6/2 = 7 for n = 4 and 10 entries.
  const double mat = A->sym ? static_cast<double>(nnzA)
                            : static_cast<double>(n + (nnzA - static_cast<std::int64_t>(n)) / 2);
  _vant_print_stat_msg("[ILDLT_BK finished.  nnz: %d, mat: %d  (%7.2f%%).]", static_cast<int>(used),
                       static_cast<int>(mat), incomplete::percent(used, mat));
  _vant_print_stat_msg("ILDLT_BK took %f secs.", krylov::get_time_span(&t0));
  incomplete::empty_line();
  _vant_print_stat_msg("Maximal dropping thresholds:  %e", largest);
  _vant_print_stat_msg("Minimal diagonal value:       %e", smallest);
  incomplete::empty_line();
  _vant_print_stat_msg("Number of 2x2 pivots:         %d", info->n_pivot22);
  incomplete::empty_line();
  _vant_print_stat_msg("Perturbed scalar pivots:      %d  (first: %d)", perturbed, first_perturbed);
  incomplete::empty_line();
  _vant_print_stat_msg("Dropped 1x1 entries:          %8d / %8d (%6.2f%%)", static_cast<int>(dropped11),
                       static_cast<int>(kept11), incomplete::percent(dropped11, dropped11 + kept11));
  _vant_print_stat_msg("Dropped 2x1 entries:          %8d / %8d (%6.2f%%)", static_cast<int>(dropped21),
                       static_cast<int>(kept21), incomplete::percent(dropped21, dropped21 + kept21));
  incomplete::empty_line();
  _vant_print_stat_msg("Clipped entries:              %8d / %8d (%6.2f%%)", static_cast<int>(clipped),
                       static_cast<int>(used + clipped), incomplete::percent(clipped, used + clipped));
  _vant_print_stat_msg("Clipped rows:                 %8d", static_cast<int>(clipped_rows));
  incomplete::empty_line();
  // The object receives the factor only when it is complete; any earlier exception frees it
  // through InfoPtr and leaves P->M null.
  P->M = info.release();
  params::write(*P, IldltBkResults{static_cast<int>(used)});
  return 1;
}

vec* precon_ildlt_bk_apply(vec* x, Precon* P, vec* b) {
  const ildlt_bk_info* f = info_of(P);
  VANT_REQUIRE(b != nullptr, "b != ((void *)0)");
  VANT_REQUIRE(b->n == f->D->n && b->is_complex == 0, "b->n == D->n");
  DstVec o(x);
  if (x == nullptr) o.adopt(vant::vec_new_zero(b->n, 0));
  VANT_REQUIRE(o.ptr->n == b->n && o.ptr->is_complex == 0, "x->n == b->n");
  fw_bw_solve_ildlt_bk(f, o.ptr, b);
  return o.release();
}

void precon_ildlt_bk_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  release_info(static_cast<ildlt_bk_info*>(P->M));
  std::free(P);
}

smat* precon_ildlt_bk_get_D(Precon* P) {
  const ildlt_bk_info* f = info_of(P);
  const std::uint32_t n = f->D->n;
  // Only the upper triangle is written: n diagonal entries plus one coupling per 2x2 block. For n
  // = 3 with a block on rows 0 and 1, these are (0,0), (0,1), (1,1) and (2,2).
  SmatPtr S(vant::smat_new_nnz(n, n, n + static_cast<std::uint32_t>(f->n_pivot22), 1));
  std::uint32_t d = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    S->ja[d] = static_cast<std::int32_t>(i);
    S->a[d++] = f->D->v[i];
    if (block_first(f, static_cast<std::int32_t>(i))) {
      S->ja[d] = static_cast<std::int32_t>(i + 1);
      S->a[d++] = f->D_offdiag->v[i];
    }
    S->ia[i + 1] = static_cast<std::int32_t>(d);
  }
  vant::smat_realloc(S.get(), d);
  return S.release();
}

smat* precon_ildlt_bk_get_L(Precon* P) {
  const ildlt_bk_info* f = info_of(P);
  const smat* L = f->L;
  const std::uint32_t n = f->D->n;
  const std::uint32_t nnzL = static_cast<std::uint32_t>(L->ia[n]);
  // The size is exact: a block with q columns occupies 2q slots and unfolds into two rows of q
  // entries, each with its unit diagonal added.
  SmatPtr S(vant::smat_new_nnz(n, n, n + nnzL, 0));
  std::uint32_t d = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::int32_t ii = static_cast<std::int32_t>(i);
    if (block_first(f, ii)) {
      // Splits the paired slots into two ordinary rows: half 0 takes the first value of each pair,
      // half 1 the second, and both take the column from the first slot. As in the factor, row i
      // of the result lists column i of L.
      for (int half = 0; half < 2; ++half) {
        S->ja[d] = ii + half;
        S->a[d++] = 1.0;
        for (std::int32_t p = L->ia[i]; p + 1 < L->ia[i + 1]; p += 2) {
          S->ja[d] = L->ja[p];
          S->a[d++] = L->a[p + half];
        }
        S->ia[i + 1 + half] = static_cast<std::int32_t>(d);
      }
      ++i;
      continue;
    }
    S->ja[d] = ii;
    S->a[d++] = 1.0;
    for (std::int32_t p = L->ia[i]; p < L->ia[i + 1]; ++p) {
      S->ja[d] = L->ja[p];
      S->a[d++] = L->a[p];
    }
    S->ia[i + 1] = static_cast<std::int32_t>(d);
  }
  vant::smat_realloc(S.get(), d);
  return S.release();
}

double precon_ildlt_bk_get_mem(Precon* P) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  const ildlt_bk_info* f = static_cast<const ildlt_bk_info*>(P->M);
  // Asking before a set-up is allowed and gives 0, unlike the D and L functions, which go through
  // info_of and refuse.
  if (f == nullptr) return 0.0;
  const double n = f->D->n, nnzL = f->L->ia[f->D->n], words = f->is_pivot22->words;
  // The sum is in bytes. An entry of L counts as three 4-byte units, one for the index and two for
  // the value, and the vectors and the bit vectors count twice because the record holds two of
  // each.
  return 2.0 * (8.0 * n + 24.0) + 4.0 * (3.0 * nnzL + n + 26.0) + 2.0 * 4.0 * words + 56.0;
}

}  // namespace velquor::vant
