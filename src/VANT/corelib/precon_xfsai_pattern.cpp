// Row patterns of the factorized approximate inverses: the matrix-exponent
// pattern (product terms of powers of A from row i, with a threshold, a size
// limit and the completion of prescribed 2x2 pairs) and the symbolic-inverse
// patterns (leading columns of a row of the inverse pattern of a symbolic
// factor).
//
// The work arrays of the matrix-exponent rule (two value rows, the
// candidate marks) span the matrix order; a set-up keeps one RowPatternWork
// for all its rows and each call clears only what it touched, so a row costs
// in proportion to its product terms, not to the order.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "VANT/corelib/precon_params.hpp"
#include "VANT/corelib/precon_xfsai_work.hpp"
#include "VANT/corelib/smat_internal.hpp"
#include "VANT/corelib/vant_fsai.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/VANT/corelib/precon_xfsai_pattern.cpp"

namespace velquor::vant {

namespace {

/// Grows the caller's buffer to hold at least `need` entries: to the integer
/// part of 1.3 (count + extra), and never less than needed.
void grow_buffer(int** buffer, int* capacity, std::int64_t need, std::int64_t count, int extra) {
  if (need <= *capacity) return;
  std::int64_t cap = static_cast<std::int64_t>(1.3 * static_cast<double>(count + extra));
  cap = std::max(cap, need);
  VANT_REQUIRE(cap < 0x7fffffff, "J_prealloc < 2^31");
  *buffer = realloc_array(*buffer, static_cast<std::size_t>(cap));
  *capacity = static_cast<int>(cap);
  _vant_print_stat_msg("New J_prealloc: %d", *capacity);
}

/// First bit of the run of cleared bits that holds bit c: the bit after the
/// last set bit below c, or 0.
std::uint32_t run_start(const bitvec* bv, std::uint32_t c) {
  std::uint32_t w = c / 32;
  std::uint32_t bits = bv->bits[w] & (c % 32 == 0 ? 0u : ((1u << (c % 32)) - 1u));  // the bits below c
  for (;;) {
    if (bits != 0) return w * 32 + static_cast<std::uint32_t>(31 - __builtin_clz(bits)) + 1;
    if (w == 0) return 0;
    bits = bv->bits[--w];
  }
}

}  // namespace

RowPatternWork::RowPatternWork(std::uint32_t n) : cur(n, 0.0), prev(n, 0.0), seen(n, 0), in_cur(n, 0) {}

int row_pattern(const smat* A, const smat_col_index* ci, int i, int** buffer, int* capacity, double pattern_tol,
                double size_factor, double size_power, int levels, const bitvec* prescribed, const bitvec* excluded,
                const perm* row_start, RowPatternWork& w) {
  const std::int32_t m = static_cast<std::int32_t>(A->m);
  const std::int32_t s = row_start != nullptr ? row_start->p[i] : 0;
  VANT_REQUIRE(s >= 0 && s <= i, "0 <= row_start[i] <= i");
  // limit = trunc(size_factor (i - s)^size_power), computed in doubles and
  // bounded by the order (an infinite factor or power means no limit; 0 times
  // an infinite power is 0).
  const double span = static_cast<double>(i - s);
  const double power = span == 0.0 ? 1.0 : std::pow(span, size_power);
  const std::int64_t limit =
      size_factor == 0.0 || power == 0.0 ? 0 : params::capped(size_factor * power, static_cast<std::int64_t>(m));

  // Dense band: every column from the row start to the row.
  if (levels == 0) {
    if (*capacity < m) grow_buffer(buffer, capacity, m, m, 0);
    for (std::int32_t c = s; c < i; ++c) (*buffer)[c - s] = c;
    return i - s;
  }

  std::vector<std::int32_t>& idx = w.kept;
  std::vector<double>& val = w.kept_val;
  idx.clear();
  val.clear();
  const std::int32_t* cs = ci->col_start;
  const std::int32_t* rows = ci->row_ind;
  const std::int32_t* pos = ci->entry_pos;

  if (levels == 1) {
    // The rows above i that store an entry in column i, with their values.
    for (std::int32_t k = cs[i]; k < cs[i + 1]; ++k)
      if (rows[k] < i) {
        idx.push_back(rows[k]);
        val.push_back(A->a[pos[k]]);
      }
  } else {
    std::vector<std::int32_t>& cand = w.cand;
    cand.clear();
    const auto add = [&](std::int32_t l, double v) {
      w.add(l, v);
      if (!w.seen[l]) {
        w.seen[l] = 1;
        cand.push_back(l);
      }
    };
    // First sweep: the product terms a_lk a_ik of A^2 row i.
    for (std::int32_t q = A->ia[i]; q < A->ia[i + 1]; ++q) {
      const std::int32_t k = A->ja[q];
      if (k < s) continue;
      const double aik = A->a[q];
      for (std::int32_t t = cs[k]; t < cs[k + 1]; ++t) {
        const std::int32_t l = rows[t];
        if (l < s) continue;
        const double v = A->a[pos[t]] * aik;
        if (std::fabs(v) > pattern_tol) add(l, v);
      }
    }
    // Further sweeps multiply the last sweep's values by A once more.
    int sweeps = 1;
    while (sweeps < levels - 1 && static_cast<std::int64_t>(cand.size()) <= limit && !cand.empty()) {
      w.next_sweep();
      const std::size_t count = cand.size();
      for (std::size_t c = 0; c < count; ++c) {
        const std::int32_t l = cand[c];
        if (l < s) continue;
        const double wl = w.prev[l];
        for (std::int32_t t = cs[l]; t < cs[l + 1]; ++t) {
          const std::int32_t q = rows[t];
          if (q < s) continue;
          const double v = A->a[pos[t]] * wl;
          if (std::fabs(v) > pattern_tol) add(q, v);
        }
      }
      ++sweeps;
    }
    // Completion: the candidates below i, with prescribed pairs kept whole.
    std::vector<std::int32_t>& below = w.below;
    below.clear();
    for (std::int32_t l : cand)
      if (l < i) below.push_back(l);
    std::sort(below.begin(), below.end());
    const auto append = [&](std::int32_t c, double v) {
      if (c < 0 || c >= i) return;
      if (!idx.empty() && idx.back() >= c) return;
      idx.push_back(c);
      val.push_back(v);
    };
    for (std::int32_t c : below) {
      const double v = w.cur[c];
      if (excluded != nullptr && vant::bitvec_is_set(excluded, static_cast<std::uint32_t>(c))) continue;
      if (prescribed == nullptr || vant::bitvec_is_set(prescribed, static_cast<std::uint32_t>(c))) {
        append(c, v);
        continue;
      }
      const std::uint32_t offset = static_cast<std::uint32_t>(c) - run_start(prescribed, static_cast<std::uint32_t>(c));
      if (offset % 2 == 0) {
        append(c, v);
        append(c + 1, v);  // the partner, unless it is the row itself or beyond
      } else if (idx.empty() || idx.back() != c) {
        append(c - 1, v);
        append(c, v);
      }
    }
    w.finish(cand);
  }

  // Size cut: the `limit` entries of largest magnitude, in column order.
  std::int64_t count = static_cast<std::int64_t>(idx.size());
  VANT_REQUIRE(count <= m, "J_dim <= A->m");
  if (count > limit) {
    vant::split_factor_row_by_abs_value(idx.data(), val.data(), static_cast<int>(count), static_cast<int>(limit), 0);
    count = std::max<std::int64_t>(limit, 0);
  }
  std::sort(idx.begin(), idx.begin() + count);
  grow_buffer(buffer, capacity, count, count, 1);
  std::copy(idx.begin(), idx.begin() + count, *buffer);
  return static_cast<int>(count);
}

int gen_row_pat(const smat* A, const smat_col_index* ci, int i, int** buffer, int* capacity, double pattern_tol,
                double size_factor, double size_power, int levels, const bitvec* prescribed_2x2,
                const bitvec* excluded, const perm* row_start) {
  VANT_REQUIRE(A != nullptr && ci != nullptr, "A and its column index");
  VANT_REQUIRE(A->is_complex == 0, "is_complex == 0");
  VANT_REQUIRE(A->a != nullptr || A->ia[A->m] == 0, "A->a != ((void *)0)");
  VANT_REQUIRE(ci->A == A || ci->col_start[A->n] == A->ia[A->m], "the column index of A");
  VANT_REQUIRE(buffer != nullptr && capacity != nullptr && *capacity >= 0, "buffer and capacity");
  VANT_REQUIRE(i >= 0 && static_cast<std::uint32_t>(i) < A->m, "0 <= i < A->m");
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  VANT_REQUIRE(levels >= 0, "levels >= 0");
  VANT_REQUIRE(prescribed_2x2 == nullptr || prescribed_2x2->size >= A->m, "prescribed_2x2 covers A");
  VANT_REQUIRE(excluded == nullptr || excluded->size >= A->m, "excluded covers A");
  VANT_REQUIRE(row_start == nullptr || row_start->n >= A->m, "row_start covers A");
  RowPatternWork w(A->m);
  return row_pattern(A, ci, i, buffer, capacity, pattern_tol, size_factor, size_power, levels, prescribed_2x2,
                     excluded, row_start, w);
}

int gen_row_pat_inv(const smat* S, int r, int o, int** buffer, int* capacity, int kind) {
  VANT_REQUIRE(S != nullptr, "S != ((void *)0)");
  VANT_REQUIRE(buffer != nullptr && capacity != nullptr && *capacity >= 0, "buffer and capacity");
  if (kind != 1 && kind != 2) refuse("This should not happen!");
  VANT_REQUIRE(r >= 0 && static_cast<std::uint32_t>(r) < S->m, "0 <= r < S->m");
  const std::int32_t b = S->ia[r], e = S->ia[r + 1];
  const std::int64_t f = e - b;
  if (f >= *capacity - 1) grow_buffer(buffer, capacity, f + 1, f, 1);
  int count = 0;
  // The leading columns below r - o; never the row's last entry (its diagonal).
  for (std::int32_t k = b; k < e - 1; ++k) {
    if (S->ja[k] >= r - o) break;
    (*buffer)[count++] = S->ja[k];
  }
  return count;
}

smat* xfsai_symbolic_pattern(const smat* A, int kind) {
  VANT_REQUIRE(A != nullptr && A->m == A->n, "square A");
  check_nnz(A);
  // The upper triangle of the pattern of A + A^T with every diagonal: the
  // form the row-merging factorization reads.
  const std::uint32_t n = A->m;
  std::vector<std::int32_t> count(static_cast<std::size_t>(n) + 1, 1);
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const std::uint32_t j = static_cast<std::uint32_t>(A->ja[k]);
      VANT_REQUIRE(j < n, "((unsigned) A->ja[k]) < A->n");
      if (j != i) ++count[std::min(i, j)];
    }
  std::int64_t total = 0;
  for (std::uint32_t i = 0; i < n; ++i) total += count[i];
  VANT_REQUIRE(total < 0x7fffffff, "nnz < 2^31");
  SmatPtr U(vant::smat_new_nnz_struct(n, n, static_cast<std::uint32_t>(std::max<std::int64_t>(total, 1)), 0));
  U->ia[0] = 0;
  for (std::uint32_t i = 0; i < n; ++i) U->ia[i + 1] = U->ia[i] + count[i];
  std::vector<std::int32_t> fill(U->ia, U->ia + n);
  for (std::uint32_t i = 0; i < n; ++i) U->ja[fill[i]++] = static_cast<std::int32_t>(i);
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const std::uint32_t j = static_cast<std::uint32_t>(A->ja[k]);
      if (j != i) U->ja[fill[std::min(i, j)]++] = static_cast<std::int32_t>(std::max(i, j));
    }
  // Sorted rows without repeats.
  std::int32_t d = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::int32_t* row = U->ja + U->ia[i];
    const std::int32_t len = U->ia[i + 1] - U->ia[i];
    std::sort(row + 1, row + len);
    const std::int32_t start = d;
    for (std::int32_t t = 0; t < len; ++t)
      if (t == 0 || row[t] != U->ja[d - 1]) U->ja[d++] = row[t];
    U->ia[i] = start;
  }
  U->ia[n] = d;
  shrink_to_fit(U.get());
  SmatPtr F(vant::gen_symbolic_fact(U.get()));
  U.reset();
  vant::smat_trans(F.get());
  smat* S = kind == 1 ? vant::gen_symbolic_inv(F.get()) : vant::gen_symbolic_inv_approx(F.get());
  S->sym = 0;
  return S;
}

}  // namespace velquor::vant
