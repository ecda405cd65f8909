// The STPIV factorization: an incomplete L D L^T of a real or complex
// symmetric matrix with 1x1 and 2x2 pivots, computed left-looking one pivot
// column at a time in the order of the record's permutation.
//
// Each step gathers the candidate column of the partially eliminated matrix
// (its row of A plus the updates of the earlier L columns that reach it),
// chooses a 1x1 or a tri-diagonal / maximum-dominance 2x2 pivot, and may
// postpone (delay) a candidate whose pivot is too small or whose acceptance
// would let the estimated norm of L^-1 grow beyond kappa.  Accepted columns
// are dropped relative to the pivot (and, inverse-based, to the estimated
// norm of L^-1), capped at max_fill entries, optionally compensated on the
// diagonal, scaled by the inverse pivot and stored.  Stand-alone every row is
// factored (a postponed row is retried at the end; a retried row that fails
// again is forced in with "SHOULD NOT HAPPEN...").  In Schur mode (used by
// MILDLT) the factorization stops when only postponed rows remain and stores
// their incomplete Schur complement in the trailing rows.
//
// The same engine serves ILDLT_CP (PivKind::colpiv: tri-diagonal or column
// 2x2 pivots, whose partner row is exchanged into the next position; a small
// pivot or one whose inverse-norm growth exceeds kappa is postponed to the
// end of the order) and ILDLT_WS (PivKind::wspiv: a small pivot is skipped,
// i.e. its row moves behind all others and is factored there, once; no
// inverse-norm estimates).  Their 1x1 steps, drop thresholds and reports
// differ; the elimination machinery is shared.
//
// Bookkeeping (the queue of candidates, delays and column lists):
//   - queue[q] is the row of A at queue position q; a postponed row is
//     appended at position n + delay_cnt.  The relative position of an
//     unprocessed row is its queue position minus delay_cnt: the candidate
//     has relative position k_ind.  Work vectors and marks are indexed by
//     relative positions.
//   - perm[row] is a row's queue position while unprocessed and its final
//     position once accepted.
//   - L is stored by columns (row k of the matrix L = column k of the
//     factor).  An entry that refers to an unaccepted row holds that row's
//     queue position; it becomes final when that row is accepted.  Rows of L
//     are kept sorted by column, so first_nL[i], the first entry of row i
//     not yet passed, always refers to the smallest unprocessed row.  A
//     delayed row gets the largest queue position, so its entries move to
//     the ends of their rows.
//   - The column list of a row of A holds every L row that has an entry
//     referring to it: the columns that update that row's candidate column.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iterative/sparse/smat_internal.hpp"
#include "iterative/dense/vant_condest.hpp"
#include "iterative/order/vant_reorder.hpp"
#include "iterative/precond/ildlt/vant_stpiv.hpp"
#include "common/blas_lapack.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/precond/ildlt/precon_ildlt_stpiv_factor.cpp"

namespace velquor::vant {

namespace {

using cplx = std::complex<double>;
constexpr std::int32_t pair_mark = 2147483647;

inline double mag(double s) { return std::fabs(s); }
inline double mag(const cplx& s) { return std::abs(s); }
inline bool positive(double s) { return s > 0.0; }
inline bool positive(const cplx& s) { return s.real() > 0.0; }

/// The two eigenvalues (ascending) of the real symmetric block [[a, b], [b, c]].
void eigenvalues_2x2(double a, double b, double c, double* w) {
  double block[4] = {a, b, b, c}, work[9];
  const blas_int two = 2, lwork = 9;
  blas_int info = 0;
  dsyev_("N", "L", &two, block, &two, w, work, &lwork, &info, 1, 1);
}

/// A growable list of L rows (the column list of one row of A).
struct ColList {
  std::int32_t* idx = nullptr;
  std::int32_t n = 0;
  std::int32_t cap = 0;
};

template <class S>
class Factorization {
 public:
  Factorization(ildlt_piv_info* info, const StpivOptions& o, const smat* A) : info_(info), o_(o), A_(A) {}
  ~Factorization() {
    for (ColList& l : lists_) std::free(l.idx);
  }
  Factorization(const Factorization&) = delete;
  Factorization& operator=(const Factorization&) = delete;

  void run(const struct timeval& t0);

 private:
  static constexpr bool is_real = std::is_same_v<S, double>;

  // ---------------------------------------------------------- accessors
  S* La() { return reinterpret_cast<S*>(L_->a); }
  std::int32_t* Lja() { return L_->ja; }
  S aval(std::int32_t k) const { return reinterpret_cast<const S*>(A_->a)[k]; }
  int width(std::int32_t i) const { return is2x2_[i] ? 2 : 1; }

  void list_append(std::int32_t row, std::int32_t i) {
    ColList& l = lists_[row];
    if (l.n == l.cap) {
      const std::int32_t cap = l.cap > 0 ? 2 * l.cap : list_start_;
      l.idx = realloc_array(l.idx, static_cast<std::size_t>(cap));
      l.cap = cap;
    }
    l.idx[l.n++] = i;
  }
  void list_free(std::int32_t row) {
    std::free(lists_[row].idx);
    lists_[row] = ColList{};
  }

  void grow_L(std::int64_t slots) {
    if (Lnnz_ + 3 * slots <= static_cast<std::int64_t>(L_->nnz)) return;
    const std::int64_t room = Lnnz_ + std::max<std::int64_t>(3 * nnzA_, 3 * slots);
    if (room >= 2147483647) {
      _vant_print_stat_msg("32-bit integer overflow problem! Lnnz %d A->nnz %d Limit %d", static_cast<int>(Lnnz_),
                           static_cast<int>(nnzA_), 2147483647);
      refuse("Factor of ILDLT_STPIV exceeds 2^31 entries.");
    }
    vant::smat_realloc(L_, static_cast<std::uint32_t>(room));
  }

  std::int32_t gather(std::int32_t k, std::int32_t row, bool tentative);
  void advance(std::int32_t row);
  void finish_rows(std::int32_t k, const std::int32_t* rows, int nrows, int do_2x2);
  void delay_move(std::int32_t row, std::int32_t from, std::int32_t to);
  void clear_marks(std::vector<char>& m, const std::vector<std::uint32_t>& pos, std::int32_t count) {
    for (std::int32_t t = 0; t < count; ++t) m[pos[t]] = 0;
  }
  void compensate(std::int32_t pivot_row, std::int32_t other_row, S v) {
    const S* t = reinterpret_cast<const S*>(o_.compens_target->v);
    acc_[pivot_row] += v * t[other_row] / t[pivot_row];
    acc_[other_row] += v * t[pivot_row] / t[other_row];
  }
  double estimate11(std::int32_t k, std::int32_t count, S* x, double* est_out) {
    if (!o_.estimate) return 0.0;
    return vant::cond_Lk11_delayed_est(pos1_.data(), reinterpret_cast<const double*>(w1_.data()),
                                       static_cast<unsigned>(count), o_.estimator_strategy, p_.get(), touch_.get(),
                                       o_.kappa, static_cast<unsigned>(k), reinterpret_cast<double*>(x),
                                       static_cast<unsigned>(delay_), est_out, is_real ? 0 : 1);
  }
  double estimate22(std::int32_t k, std::int32_t count, S* x1, S* x2, double* e1, double* e2) {
    if (!o_.estimate) return 0.0;
    return vant::cond_Lk22_delayed_est(pos1_.data(), reinterpret_cast<const double*>(w1_.data()),
                                       reinterpret_cast<const double*>(w2_.data()), static_cast<unsigned>(count),
                                       o_.estimator_strategy, p_.get(), touch_.get(), o_.kappa,
                                       static_cast<unsigned>(k), reinterpret_cast<double*>(x1),
                                       reinterpret_cast<double*>(x2), static_cast<unsigned>(delay_), e1, e2,
                                       is_real ? 0 : 1);
  }

  void accept_1x1(std::int32_t k, std::int32_t r, S d, std::int32_t cnt1, S x, double est_out);
  bool step_1x1_cw(std::int32_t k, std::int32_t r, std::int32_t cnt1);
  void exchange(std::int32_t k, std::int32_t f);
  void relabel(std::int32_t row, std::int32_t from, std::int32_t to);
  void sort_pending(std::int32_t i);
  void postpone(std::int32_t k, std::int32_t r, std::int32_t cnt1) {
    clear_marks(m1_, pos1_, cnt1);
    m1_[k] = 0;
    delay_move(r, k + delay_, n_ + delay_);
    if (first_delayed_ < 0) first_delayed_ = k;
    ++delay_;
  }
  S perturbed(S d) {
    const double tau = o_.pivot_1x1 > 0.0 ? o_.pivot_1x1 : 1.0;
    return positive(d) ? S(tau) : S(-tau);
  }
  void count_perturbed(std::int32_t k) {
    ++perturbed_;
    if (first_perturbed_ < 0) first_perturbed_ = k;
  }
  void statistics_cw(const struct timeval& t0);
  void accept_2x2(std::int32_t k, std::int32_t r, std::int32_t r2, std::int32_t cnt1, std::int32_t cnt2, bool est_made,
                  S x1, S x2, double e1, double e2);
  void build_schur(std::int32_t k_ind);
  void statistics(const struct timeval& t0);

  ildlt_piv_info* info_;
  const StpivOptions& o_;
  const smat* A_;
  smat* L_ = nullptr;
  std::int32_t n_ = 0;
  std::int64_t nnzA_ = 0;
  std::int32_t* perm_ = nullptr;
  std::vector<std::int32_t> queue_, ts_, tc_, tp_, first_;
  std::vector<S> w1_, w2_, acc_;
  std::vector<char> m1_, m2_, is2x2_;
  std::vector<std::uint32_t> pos1_, pos2_;
  std::vector<ColList> lists_;
  std::vector<double> mags_;
  std::int32_t list_start_ = 1;
  S* D_ = nullptr;
  S* Doff_ = nullptr;
  VecPtr p_;
  PermPtr touch_;
  std::int64_t Lnnz_ = 0;
  std::int32_t delay_ = 0;
  // statistics
  std::int64_t n2x2_ = 0, perturbed_ = 0, delayed_2x2_ = 0, bad_delayed_ = 0, delayed_eig1_ = 0, delayed_eig2_ = 0;
  std::int64_t dropped1_ = 0, dropped2_ = 0, kept2_ = 0, clipped_ = 0, clipped_rows_ = 0;
  std::int32_t first_perturbed_ = -1, first_delayed_ = -1;
  double smallest_bad_ = DBL_MAX, est_max_ = 0.0;
  // ILDLT_CP and ILDLT_WS
  std::int64_t exchanges_ = 0;
  double est_k_ = 0.0;                // estimate of the column being accepted
  std::vector<char> skipped_;         // per row of A: skipped once (ILDLT_WS)
  bool stpiv() const { return o_.kind == PivKind::stpiv; }
};

/// Fills w (w1, or w2 for the tentative column k+1 of row `row`) with the
/// column of the current Schur complement over relative positions >= kk;
/// lists the positions beyond kk.  Returns their count.
template <class S>
std::int32_t Factorization<S>::gather(std::int32_t k, std::int32_t row, bool tentative) {
  std::vector<S>& w = tentative ? w2_ : w1_;
  std::vector<char>& mk = tentative ? m2_ : m1_;
  std::vector<std::uint32_t>& pos = tentative ? pos2_ : pos1_;
  const std::int32_t kk = tentative ? k + 1 : k;
  std::int32_t count = 0;
  const auto put = [&](std::int32_t rel, S v) {
    if (mk[rel]) {
      w[rel] += v;
    } else {
      w[rel] = v;
      mk[rel] = 1;
      if (rel > kk) pos[count++] = static_cast<std::uint32_t>(rel);
    }
  };
  for (std::int32_t q = A_->ia[row]; q < A_->ia[row + 1]; ++q) {
    const std::int32_t rel = perm_[A_->ja[q]] - delay_;
    if (rel >= kk) put(rel, aval(q));
  }
  if (A_->sym)
    for (std::int32_t t = ts_[row]; t < ts_[row + 1]; ++t) {
      const std::int32_t rel = perm_[tc_[t]] - delay_;
      if (rel > kk) put(rel, aval(tp_[t]));
    }
  // A row without a stored diagonal entry has a zero one.
  if (!mk[kk]) {
    w[kk] = S(0.0);
    mk[kk] = 1;
  }
  const ColList& lst = lists_[row];
  S* La = this->La();
  const std::int32_t* Lja = this->Lja();
  for (std::int32_t t = 0; t < lst.n; ++t) {
    const std::int32_t i = lst.idx[t];
    const std::int32_t l = first_[i], end = L_->ia[i + 1];
    const int wd = width(i);
    std::int32_t lm = l;
    if (tentative) {
      while (lm < end && Lja[lm] - delay_ != kk) lm += wd;
      if (lm >= end) precondition_failed("do_updates_tentative", "((L)->ja[(first_nL_k)] - delay_cnt) == k_ind");
    } else if (Lja[l] - delay_ != k) {
      std::printf("%d != %d,  nL: %d\n", Lja[l] - delay_, k, i);
      std::fflush(stdout);
      precondition_failed("do_updates", "((L)->ja[(first_nL)] - delay_cnt) == k_ind");
    }
    int skipped = 0;
    if (wd == 2) {
      const S lk1 = La[lm], lk2 = La[lm + 1];
      const S y1 = D_[i] * lk1 + Doff_[i] * lk2, y2 = Doff_[i] * lk1 + D_[i + 1] * lk2;
      for (std::int32_t s = l; s < end; s += 2) {
        const std::int32_t rel = Lja[s] - delay_;
        if (rel < kk) {
          if (!tentative || ++skipped > 1) precondition_failed("do_updates", tentative ? "lt_k_cnt <= 1" : "col >= k_ind");
          continue;
        }
        put(rel, -(La[s] * y1 + La[s + 1] * y2));
      }
    } else {
      const S g = -La[lm] * D_[i];
      for (std::int32_t s = l; s < end; ++s) {
        const std::int32_t rel = Lja[s] - delay_;
        if (rel < kk) {
          if (!tentative || ++skipped > 1) precondition_failed("do_updates", tentative ? "lt_k_cnt <= 1" : "col >= k_ind");
          continue;
        }
        put(rel, La[s] * g);
      }
    }
  }
  return count;
}

/// Acceptance, before the column is stored: the entries of the earlier L
/// rows that refer to `row` become final, and those rows move past them.
template <class S>
void Factorization<S>::advance(std::int32_t row) {
  const ColList& lst = lists_[row];
  std::int32_t* Lja = this->Lja();
  for (std::int32_t t = 0; t < lst.n; ++t) {
    const std::int32_t i = lst.idx[t];
    Lja[first_[i]] -= delay_;
    first_[i] += width(i);
  }
}

/// Acceptance, after row k of L is stored: the pivot rows get their final
/// positions, and row k joins the column lists of the rows it refers to.
template <class S>
void Factorization<S>::finish_rows(std::int32_t k, const std::int32_t* rows, int nrows, int do_2x2) {
  for (int t = 0; t < nrows; ++t) {
    perm_[rows[t]] -= delay_;
    list_free(rows[t]);
  }
  const std::int32_t* Lja = this->Lja();
  const int wd = do_2x2 ? 2 : 1;
  for (std::int32_t s = L_->ia[k]; s < L_->ia[k + 1]; s += wd) {
    const std::int32_t c = Lja[s];
    if (!(c - delay_ > k + do_2x2)) {
      std::printf("row (%d) > k_ind (%d) + do_2x2_pivoting (%d)\n", c - delay_, k, do_2x2);
      std::fflush(stdout);
      precondition_failed("precon_ildlt_stpiv_factorize", "row > k_ind+do_2x2_pivoting");
    }
    list_append(queue_[c], k);
  }
  first_[k] = L_->ia[k];
}

/// Moves an unprocessed row from queue position `from` to `to` (the end of
/// the queue): its estimator state follows it, and its entries in the
/// earlier L rows take the new position and move to the ends of their rows.
/// delay_cnt is raised by the caller.
template <class S>
void Factorization<S>::delay_move(std::int32_t row, std::int32_t from, std::int32_t to) {
  S* pv = reinterpret_cast<S*>(p_->v);
  pv[to] = pv[from];
  touch_->p[to] = touch_->p[from];
  const ColList& lst = lists_[row];
  S* La = this->La();
  std::int32_t* Lja = this->Lja();
  for (std::int32_t t = 0; t < lst.n; ++t) {
    const std::int32_t i = lst.idx[t];
    const std::int32_t l = first_[i], end = L_->ia[i + 1];
    if (Lja[l] != from) precondition_failed("delay_pivot", "((L)->ja[(fli)] - delay_cnt) == r - delay_diff");
    const int wd = width(i);
    S v0 = La[l], v1 = wd == 2 ? La[l + 1] : S(0.0);
    std::memmove(Lja + l, Lja + l + wd, sizeof(std::int32_t) * static_cast<std::size_t>(end - l - wd));
    std::memmove(La + l, La + l + wd, sizeof(S) * static_cast<std::size_t>(end - l - wd));
    Lja[end - wd] = to;
    La[end - wd] = v0;
    if (wd == 2) {
      Lja[end - 1] = pair_mark;
      La[end - 1] = v1;
    }
  }
  perm_[row] = to;
  queue_[to] = row;
}

/// Stores an accepted 1x1 pivot at k (row r of A) with its column.
template <class S>
void Factorization<S>::accept_1x1(std::int32_t k, std::int32_t r, S d, std::int32_t cnt1, S x, double est_out) {
  if (o_.estimate) {
    vant::cond_Lk11_delayed_commit(pos1_.data(), reinterpret_cast<const double*>(w1_.data()),
                                   static_cast<unsigned>(cnt1), p_.get(), touch_.get(), static_cast<unsigned>(k),
                                   reinterpret_cast<const double*>(&x), static_cast<unsigned>(delay_),
                                   is_real ? 0 : 1);
    est_max_ = std::max(est_max_, est_out);
  }
  advance(r);
  double thr = o_.drop_tol * mag(d);
  if (!stpiv()) {
    // Inverse-based: relative to the column's own estimate (an estimate of
    // 0, as the skipped estimator gives, keeps nothing).
    if (o_.drop_style == 1) thr = est_k_ > 0.0 ? thr / est_k_ : HUGE_VAL;
  } else if (o_.drop_style == 1) {
    double colmax = 0.0;
    for (std::int32_t t = 0; t < cnt1; ++t) colmax = std::max(colmax, mag(w1_[pos1_[t]]));
    thr = o_.drop_tol * mag(d) / (colmax * est_max_);
  }
  // The marks of every listed position are cleared here: the list is
  // compacted to the kept entries below.
  std::int32_t kept = 0;
  for (std::int32_t t = 0; t < cnt1; ++t) {
    const std::uint32_t q = pos1_[t];
    m1_[q] = 0;
    const S v = w1_[q];
    if (mag(v) > thr) {
      pos1_[kept++] = q;
    } else {
      ++dropped1_;
      if (o_.compensate) compensate(r, queue_[q + delay_], v);
    }
  }
  if (kept > o_.max_fill) {
    const auto larger = [this](std::uint32_t a, std::uint32_t b) { return mag(w1_[a]) > mag(w1_[b]); };
    std::nth_element(pos1_.begin(), pos1_.begin() + o_.max_fill, pos1_.begin() + kept, larger);
    ++clipped_rows_;
    clipped_ += kept - o_.max_fill;
    if (o_.compensate)
      for (std::int32_t t = o_.max_fill; t < kept; ++t) compensate(r, queue_[pos1_[t] + delay_], w1_[pos1_[t]]);
    kept = o_.max_fill;
  }
  std::sort(pos1_.begin(), pos1_.begin() + kept);
  grow_L(kept);
  if (o_.compensate) d += acc_[r];
  D_[k] = d;
  if constexpr (is_real) {
    if (d >= 0.0)
      ++info_->pos_eig;
    else
      ++info_->neg_eig;
  }
  const S inv = S(1.0) / d;
  S* La = this->La();
  std::int32_t* Lja = this->Lja();
  for (std::int32_t t = 0; t < kept; ++t) {
    const std::uint32_t q = pos1_[t];
    Lja[Lnnz_] = static_cast<std::int32_t>(q) + delay_;
    La[Lnnz_++] = w1_[q] * inv;
  }
  L_->ia[k + 1] = static_cast<std::int32_t>(Lnnz_);
  finish_rows(k, &r, 1, 0);
}

/// Stores an accepted 2x2 pivot at (k, k+1) (rows r, r2 of A): w1, w2 and
/// pos1 cover the union of both columns.
template <class S>
void Factorization<S>::accept_2x2(std::int32_t k, std::int32_t r, std::int32_t r2, std::int32_t cnt1, std::int32_t,
                                  bool est_made, S x1, S x2, double e1, double e2) {
  S a11 = w1_[k], a21 = w1_[k + 1], a22 = w2_[k + 1];
  const double bmax = std::max({mag(a11), mag(a21), mag(a22)});
  double factor = bmax;
  if (!stpiv()) {
    // Diagonal-based: the largest entry of the block.  Inverse-based: the
    // estimate of column k alone with the pivot d11 (ILDLT_WS: 0, nothing
    // kept).
    if (o_.drop_style == 1) {
      double est = 0.0;
      if (o_.kind == PivKind::colpiv)
        est = mag(a11) != 0.0 ? vant::condest_L_k_delayed(pos1_.data(), reinterpret_cast<const double*>(w1_.data()),
                                                          static_cast<unsigned>(cnt1), p_.get(), touch_.get(),
                                                          static_cast<unsigned>(k), nullptr,
                                                          static_cast<unsigned>(delay_))
                              : std::max(est_max_, 1.0);
      factor = est > 0.0 ? 1.0 / est : 0.0;
      if (est == 0.0) factor = -1.0;  // below: an infinite threshold
    }
    // A singular block would make L infinite: its second pivot is moved
    // off the singularity by the 1x1 threshold.
    if constexpr (is_real) {
      if (a21 == 0.0 || a11 * a22 - a21 * a21 == 0.0) {
        a22 += perturbed(a22);
        w2_[k + 1] = a22;
        count_perturbed(k + 1);
      }
    }
  } else if (o_.drop_style == 1) {
    if (!est_made) {
      estimate22(k, cnt1, &x1, &x2, &e1, &e2);
      est_made = true;
    }
    est_max_ = std::max({est_max_, e1, e2});
    double colmax = 0.0;
    for (std::int32_t t = 0; t < cnt1; ++t) colmax = std::max({colmax, mag(w1_[pos1_[t]]), mag(w2_[pos1_[t]])});
    factor = bmax / (colmax * est_max_);
  }
  if (est_made && o_.estimate && std::max(e1, e2) > 0.0) {
    vant::cond_Lk22_delayed_commit(pos1_.data(), reinterpret_cast<const double*>(w1_.data()),
                                   reinterpret_cast<const double*>(w2_.data()), static_cast<unsigned>(cnt1), p_.get(),
                                   touch_.get(), static_cast<unsigned>(k), reinterpret_cast<const double*>(&x1),
                                   reinterpret_cast<const double*>(&x2), static_cast<unsigned>(delay_),
                                   is_real ? 0 : 1);
    est_max_ = std::max({est_max_, e1, e2});
  }
  advance(r);
  advance(r2);
  const double thr = factor < 0.0 ? HUGE_VAL : o_.drop_tol * factor;
  std::int32_t kept = 0;
  for (std::int32_t t = 0; t < cnt1; ++t) {
    const std::uint32_t j = pos1_[t];
    m1_[j] = 0;
    if (static_cast<std::int32_t>(j) == k + 1) continue;
    const double m = std::max(mag(w1_[j]), mag(w2_[j]));
    if (m > thr) {
      pos1_[kept++] = j;
    } else {
      ++dropped2_;
      if (o_.compensate) {
        const std::int32_t jr = queue_[j + delay_];
        compensate(r, jr, w1_[j]);
        compensate(r2, jr, w2_[j]);
      }
    }
  }
  kept2_ += kept;
  if (kept > o_.max_fill) {
    const auto larger = [this](std::uint32_t a, std::uint32_t b) {
      return std::max(mag(w1_[a]), mag(w2_[a])) > std::max(mag(w1_[b]), mag(w2_[b]));
    };
    std::nth_element(pos1_.begin(), pos1_.begin() + o_.max_fill, pos1_.begin() + kept, larger);
    ++clipped_rows_;
    clipped_ += kept - o_.max_fill;
    if (o_.compensate)
      for (std::int32_t t = o_.max_fill; t < kept; ++t) {
        const std::int32_t jr = queue_[pos1_[t] + delay_];
        compensate(r, jr, w1_[pos1_[t]]);
        compensate(r2, jr, w2_[pos1_[t]]);
      }
    kept = o_.max_fill;
  }
  std::sort(pos1_.begin(), pos1_.begin() + kept);
  grow_L(2 * static_cast<std::int64_t>(kept));
  if (o_.compensate) {
    a11 += acc_[r];
    a22 += acc_[r2];
  }
  D_[k] = a11;
  Doff_[k] = a21;
  D_[k + 1] = a22;
  is2x2_[k] = is2x2_[k + 1] = 1;
  vant::bitvec_set(info_->pivots_2x2, static_cast<std::uint32_t>(k));
  vant::bitvec_set(info_->pivots_2x2, static_cast<std::uint32_t>(k + 1));
  if constexpr (is_real) {
    double w[2];
    eigenvalues_2x2(a11, a21, a22, w);
    for (double e : w) {
      if (e > 0.0)
        ++info_->pos_eig;
      else
        ++info_->neg_eig;
    }
  }
  const S t22 = a22 / a21, t11 = a11 / a21;
  const S delta = S(1.0) / (t22 * t11 - S(1.0)) / a21;
  S* La = this->La();
  std::int32_t* Lja = this->Lja();
  for (std::int32_t t = 0; t < kept; ++t) {
    const std::uint32_t j = pos1_[t];
    Lja[Lnnz_] = static_cast<std::int32_t>(j) + delay_;
    La[Lnnz_++] = (t22 * w1_[j] - w2_[j]) * delta;
    Lja[Lnnz_] = pair_mark;
    La[Lnnz_++] = (t11 * w2_[j] - w1_[j]) * delta;
  }
  L_->ia[k + 1] = static_cast<std::int32_t>(Lnnz_);
  L_->ia[k + 2] = static_cast<std::int32_t>(Lnnz_);
  const std::int32_t rows[2] = {r, r2};
  finish_rows(k, rows, 2, 1);
  first_[k + 1] = L_->ia[k + 1];
  ++n2x2_;
}

/// Schur mode: the rows left after the step loop (all postponed) get their
/// incomplete Schur complement: diagonal in D, strictly upper part in L.
template <class S>
void Factorization<S>::build_schur(std::int32_t k_ind) {
  VANT_DEBUG("Building Schur complement of size ... %d ", n_ - k_ind);
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  info_->schur_size = static_cast<std::uint32_t>(delay_);
  for (std::int32_t k = k_ind; k < n_; ++k) {
    const std::int32_t r = queue_[k + delay_];
    const std::int32_t cnt = gather(k, r, false);
    const S dk = w1_[k];
    D_[k] = o_.compensate ? dk + acc_[r] : dk;
    // ILDLT_CP and ILDLT_WS keep every entry of their Schur complement.
    const double thr = stpiv() ? mag(dk) * o_.drop_tol * 0.5 : -1.0;
    advance(r);
    if (2147483647 - 3 * static_cast<std::int64_t>(cnt) <= Lnnz_) {
      _vant_print_stat_msg("32-bit integer overflow problem! Lnnz %d fillin_keep %d Limit %d", static_cast<int>(Lnnz_),
                           cnt, 2147483647);
      refuse("Schur complement of ILDLT_STPIV exceeds 2^31 entries.");
    }
    grow_L(cnt);
    S* La = this->La();
    std::int32_t* Lja = this->Lja();
    for (std::int32_t t = 0; t < cnt; ++t) {
      const std::uint32_t q = pos1_[t];
      if (mag(w1_[q]) > thr) {
        Lja[Lnnz_] = static_cast<std::int32_t>(q);
        La[Lnnz_++] = w1_[q];
      }
    }
    L_->ia[k + 1] = static_cast<std::int32_t>(Lnnz_);
    first_[k] = L_->ia[k];
    list_free(r);
    clear_marks(m1_, pos1_, cnt);
    m1_[k] = 0;
  }
  for (std::int32_t k = k_ind; k < n_; ++k) perm_[queue_[k + delay_]] -= delay_;
  (void)vant::perm_is_consistent(info_->perm);
  VANT_DEBUG("Building Schur took %.2f secs.", seconds_since(t0));
}

template <class S>
void Factorization<S>::run(const struct timeval& t0) {
  const smat* A = A_;
  n_ = static_cast<std::int32_t>(A->m);
  const std::int32_t n = n_;
  nnzA_ = A->ia[n];
  const bool cpx = !is_real;
  const std::size_t un = static_cast<std::size_t>(n);

  // The strict lower part of a symmetric A by rows, with positions in A.
  if (A->sym) {
    ts_.assign(un + 1, 0);
    for (std::int32_t i = 0; i < n; ++i)
      for (std::int32_t q = A->ia[i]; q < A->ia[i + 1]; ++q)
        if (A->ja[q] > i) ++ts_[A->ja[q] + 1];
    for (std::int32_t i = 0; i < n; ++i) ts_[i + 1] += ts_[i];
    tc_.resize(static_cast<std::size_t>(ts_[un]) + 1);
    tp_.resize(static_cast<std::size_t>(ts_[un]) + 1);
    std::vector<std::int32_t> at(ts_.begin(), ts_.end() - 1);
    for (std::int32_t i = 0; i < n; ++i)
      for (std::int32_t q = A->ia[i]; q < A->ia[i + 1]; ++q)
        if (A->ja[q] > i) {
          const std::int32_t d = at[A->ja[q]]++;
          tc_[d] = i;
          tp_[d] = q;
        }
  }

  // The record: D, D_offdiag, L, the 2x2 marks and the starting order.
  info_->D = vant::vec_new_zero(static_cast<std::uint32_t>(n), cpx);
  info_->D_offdiag = vant::vec_new_zero(static_cast<std::uint32_t>(n), cpx);
  info_->pivots_2x2 = vant::bitvec_new(static_cast<std::uint32_t>(n));
  info_->L = vant::Lmat_new_nnz(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n),
                                static_cast<std::uint32_t>(std::max<std::int64_t>(nnzA_, 1)), cpx ? 2 : 0);
  L_ = info_->L;
  if (info_->perm == nullptr) {
    info_->perm = vant::perm_new(static_cast<std::uint32_t>(n));
    vant::perm_ident(info_->perm);
    info_->owns_perm = 1;
  } else {
    info_->owns_perm = 0;
    VANT_REQUIRE(info_->perm->n == static_cast<std::uint32_t>(n), "perm->n == A->m");
    require_permutation(info_->perm, "perm_is_consistent (perm)");
  }
  info_->pos_eig = info_->neg_eig = 0;
  info_->schur_size = 0;
  perm_ = info_->perm->p;
  queue_.assign(2 * un + 1, 0);
  for (std::int32_t i = 0; i < n; ++i) queue_[perm_[i]] = i;
  D_ = reinterpret_cast<S*>(info_->D->v);
  Doff_ = reinterpret_cast<S*>(info_->D_offdiag->v);
  w1_.assign(un + 1, S(0.0));
  w2_.assign(un + 1, S(0.0));
  m1_.assign(un + 1, 0);
  m2_.assign(un + 1, 0);
  is2x2_.assign(un + 2, 0);
  pos1_.assign(un + 1, 0);
  pos2_.assign(un + 1, 0);
  lists_.assign(un, ColList{});
  first_.assign(un + 1, 0);
  list_start_ = n > 0 ? std::max(1, static_cast<std::int32_t>(static_cast<float>(nnzA_) / static_cast<float>(n))) : 1;
  p_.reset(vant::vec_new_zero(static_cast<std::uint32_t>(2 * un + 2), cpx));
  touch_.reset(vant::perm_new(static_cast<std::uint32_t>(2 * un + 2)));
  vant::perm_clear(touch_.get());
  if (o_.compensate) acc_.assign(un + 1, S(0.0));
  if (o_.kind == PivKind::wspiv) skipped_.assign(un, 0);

  std::int32_t k = 0;
  while (k < n) {
    if (o_.schur && k >= n - delay_) break;
    const std::int32_t r = queue_[k + delay_];
    std::int32_t cnt1 = gather(k, r, false);
    const S a11 = w1_[k];
    D_[k] = a11;
    // Pivot type.
    bool try_2x2 = false, tentative = false;
    std::int32_t cnt2 = 0, r2 = -1;
    const bool partner = k < n - 1 && !(o_.schur && k + 1 >= n - delay_);
    if (o_.pivot_2x2_option == 1) {
      if (partner && m1_[k + 1]) {
        const double t = mag(w1_[k + 1]);
        try_2x2 = t * t * o_.pivot_2x2 > mag(a11);
      }
    } else if (o_.pivot_2x2_option == 2) {
      // Column test (ILDLT_CP): the partner is the listed position of the
      // largest entry (the first in list order among equals); in Schur mode
      // only rows not yet postponed qualify.
      if (partner) {
        std::int32_t f = -1;
        double big = -1.0;
        for (std::int32_t t = 0; t < cnt1; ++t) {
          const std::int32_t q = static_cast<std::int32_t>(pos1_[t]);
          if (o_.schur && q >= n - delay_) continue;
          if (mag(w1_[q]) > big) {
            big = mag(w1_[q]);
            f = q;
          }
        }
        if (f > k && o_.pivot_2x2 * big > mag(a11)) {
          if (f != k + 1) exchange(k, f);
          try_2x2 = true;
        }
      }
    } else if (o_.pivot_2x2_option == 3 && partner) {
      // Maximum dominance: the 2x2 pivot when the growth its columns would
      // get, (off-diagonal mass of both columns) x ||B^-1||, is below the
      // 1x1 pivot's (off-diagonal mass of the first column) / |a11|.
      r2 = queue_[k + 1 + delay_];
      cnt2 = gather(k, r2, true);
      tentative = true;
      if (m1_[k + 1]) {
        if constexpr (is_real) {
          const double b11 = w1_[k], b21 = w1_[k + 1], b22 = w2_[k + 1];
          const double det = b11 * b22 - b21 * b21;
          double mass1 = 0.0, mass2 = 0.0;
          for (std::int32_t t = 0; t < cnt1; ++t) {
            mass1 += std::fabs(w1_[pos1_[t]]);
            if (static_cast<std::int32_t>(pos1_[t]) != k + 1) mass2 += std::fabs(w1_[pos1_[t]]);
          }
          for (std::int32_t t = 0; t < cnt2; ++t) mass2 += std::fabs(w2_[pos2_[t]]);
          if (b21 != 0.0 && det != 0.0) {
            const double inv_norm = std::max(std::fabs(b22) + std::fabs(b21), std::fabs(b21) + std::fabs(b11)) /
                                    std::fabs(det);
            try_2x2 = mass2 * inv_norm < mass1 / std::fabs(b11);
          }
        }
      }
      if (!try_2x2) {
        clear_marks(m2_, pos2_, cnt2);
        m2_[k + 1] = 0;
        tentative = false;
      }
    }

    if (!try_2x2 && !stpiv()) {
      if (step_1x1_cw(k, r, cnt1)) continue;  // postponed: the same k again
      m1_[k] = 0;
      k += 1;
      continue;
    }
    if (!try_2x2) {
      // 1x1 pivot.
      S d = a11;
      bool postpone = false, est_made = false;
      if (mag(d) < o_.pivot_1x1) {
        if (o_.small_pivot_option == 1) {
          d = positive(d) ? S(o_.pivot_1x1) : S(-o_.pivot_1x1);
          w1_[k] = d;
          ++perturbed_;
          if (first_perturbed_ < 0) first_perturbed_ = k;
        } else if (o_.small_pivot_option == 2) {
          postpone = true;
        }
      }
      S x(0.0);
      double est_out = 0.0;
      if (!postpone) {
        const double est = estimate11(k, cnt1, &x, &est_out);
        est_made = true;
        if (is_real && mag(d) < 0.01) {
          ++delayed_eig1_;
          postpone = true;
        } else if (!(est <= o_.kappa)) {
          postpone = true;
        }
      }
      if (postpone) {
        const bool another_follows = k < n - delay_ - 1;
        if (another_follows || o_.schur) {
          clear_marks(m1_, pos1_, cnt1);
          m1_[k] = 0;
          delay_move(r, k + delay_, n + delay_);
          if (first_delayed_ < 0) first_delayed_ = k;
          ++delay_;
          continue;  // in Schur mode the loop then ends when no fresh row is left
        }
        // The last candidate cannot wait any longer: it is taken as it stands.
        _vant_print_error_msg("SHOULD NOT HAPPEN...");
        if (o_.small_pivot_option == 2) {
          ++bad_delayed_;
          smallest_bad_ = std::min(smallest_bad_, mag(d));
        }
        if (mag(d) == 0.0) {
          // Dividing by a zero pivot would make the factor useless.
          d = S(o_.pivot_1x1 > 0.0 ? o_.pivot_1x1 : 1.0);
          w1_[k] = d;
          ++perturbed_;
          if (first_perturbed_ < 0) first_perturbed_ = k;
        }
        if (!est_made) estimate11(k, cnt1, &x, &est_out);
      }
      accept_1x1(k, r, d, cnt1, x, est_out);
      m1_[k] = 0;
      k += 1;
      continue;
    }

    // 2x2 pivot at (k, k+1): w1, w2 and pos1 are made to cover both columns.
    r2 = queue_[k + 1 + delay_];
    if (!tentative) cnt2 = gather(k, r2, true);
    for (std::int32_t t = 0; t < cnt1; ++t)
      if (!m2_[pos1_[t]]) w2_[pos1_[t]] = S(0.0);
    for (std::int32_t t = 0; t < cnt2; ++t) {
      const std::uint32_t q = pos2_[t];
      if (!m1_[q]) {
        w1_[q] = S(0.0);
        m1_[q] = 1;
        pos1_[cnt1++] = q;
      }
    }
    S x1(0.0), x2(0.0);
    double e1 = 0.0, e2 = 0.0;
    bool est_made = false;
    if (o_.schur && stpiv()) {
      const double est = estimate22(k, cnt1, &x1, &x2, &e1, &e2);
      est_made = true;
      bool reject = !(est <= o_.kappa);
      if constexpr (is_real) {
        double w[2];
        eigenvalues_2x2(w1_[k], w1_[k + 1], w2_[k + 1], w);
        for (double e : w)
          if (std::fabs(e) < 0.01) {
            ++delayed_eig2_;
            reject = true;
          }
      }
      if (reject) {
        clear_marks(m1_, pos1_, cnt1);
        clear_marks(m2_, pos2_, cnt2);
        m1_[k] = m1_[k + 1] = m2_[k + 1] = 0;
        delay_move(r, k + delay_, n + delay_);
        delay_move(r2, k + 1 + delay_, n + delay_ + 1);
        if (first_delayed_ < 0) first_delayed_ = k;
        delay_ += 2;
        ++delayed_2x2_;
        continue;
      }
    }
    accept_2x2(k, r, r2, cnt1, cnt2, est_made, x1, x2, e1, e2);
    clear_marks(m2_, pos2_, cnt2);
    m1_[k] = m1_[k + 1] = m2_[k + 1] = 0;
    k += 2;
  }

  if (o_.schur) {
    build_schur(k);
  } else {
    info_->schur_size = 0;
  }
  L_->m = L_->n = static_cast<std::uint32_t>(n);
  if (Lnnz_ == 0) {
    if (stpiv())
      _vant_print_stat_msg("Factor is DIAGONAL!");
    else
      VANT_DEBUG("Factor is DIAGONAL!");
    vant::smat_realloc(L_, 1);
  } else {
    vant::smat_realloc(L_, static_cast<std::uint32_t>(Lnnz_));
  }
  init_operator(L_);
  if (stpiv()) {
    statistics(t0);
  } else {
    if (o_.kind == PivKind::wspiv && _vant_debug_level > 2) {
      // Diagnostic dumps of the final order, L and D (standard output).
      vant::perm_print(info_->perm);
      vant::smat_print(L_);
      vant::vec_print(info_->D);
    }
    statistics_cw(t0);
  }
  info_->work_bw = vant::vec_new_zero(static_cast<std::uint32_t>(n), cpx);
  info_->work_fw = vant::vec_new_zero(static_cast<std::uint32_t>(n), cpx);
}

/// The 1x1 step of ILDLT_CP and ILDLT_WS at position k (row r gathered
/// into w1 with cnt1 listed positions).  Returns true when the row was
/// postponed (skipped), false when the pivot was accepted.
template <class S>
bool Factorization<S>::step_1x1_cw(std::int32_t k, std::int32_t r, std::int32_t cnt1) {
  const S a11 = w1_[k];
  S d = a11;
  // A fresh row can wait while another fresh row follows; in Schur mode
  // every postponed row ends in the Schur complement.
  const bool room = k < n_ - delay_ - 1 || o_.schur;
  bool bad = false;
  if (mag(d) < o_.pivot_1x1) {
    if (o_.small_pivot_option == 1) {
      d = perturbed(d);
      count_perturbed(k);
    } else if (o_.small_pivot_option == 2) {
      if (o_.kind == PivKind::wspiv) {
        // A skipped row moves behind all others and is factored there, as
        // it then stands (a row is skipped once).
        if (!skipped_[r]) {
          skipped_[r] = 1;
          ++bad_delayed_;
          smallest_bad_ = std::min(smallest_bad_, mag(a11));
          postpone(k, r, cnt1);
          return true;
        }
      } else if (room) {
        postpone(k, r, cnt1);
        return true;
      } else {
        bad = true;
        ++bad_delayed_;
        smallest_bad_ = std::min(smallest_bad_, mag(a11));
      }
    }
  }
  // A zero pivot has no inverse: it takes the 1x1 threshold instead.
  if (mag(d) == 0.0) {
    d = perturbed(d);
    count_perturbed(k);
  }
  est_k_ = 0.0;
  if (o_.kind == PivKind::colpiv && !bad) {
    // The growth of ||L^-1|| with the unperturbed pivot (or the perturbed
    // one where the unperturbed is 0).
    if (mag(w1_[k]) == 0.0) w1_[k] = d;
    S x(0.0);
    est_k_ = vant::condest_L_k_delayed(pos1_.data(), reinterpret_cast<const double*>(w1_.data()),
                                       static_cast<unsigned>(cnt1), p_.get(), touch_.get(), static_cast<unsigned>(k),
                                       reinterpret_cast<double*>(&x), static_cast<unsigned>(delay_));
    if (est_k_ > o_.kappa) {
      if (room) {
        vant::condest_L_k_delayed_undo(pos1_.data(), reinterpret_cast<const double*>(w1_.data()),
                                       static_cast<unsigned>(cnt1), p_.get(), touch_.get(), static_cast<unsigned>(k),
                                       *reinterpret_cast<const double*>(&x), static_cast<unsigned>(delay_));
        postpone(k, r, cnt1);
        return true;
      }
      if (o_.small_pivot_option == 2) {
        ++bad_delayed_;
        smallest_bad_ = std::min(smallest_bad_, mag(a11));
      }
    }
  }
  est_max_ = std::max(est_max_, est_k_);
  w1_[k] = d;
  accept_1x1(k, r, d, cnt1, S(0.0), 0.0);
  return false;
}

/// Exchanges the rows at relative positions k+1 and f > k+1 (column 2x2
/// pivoting): the queue and perm, the current column's values and marks,
/// the running estimator state, and the pending entries of L that refer to
/// the two positions (their rows re-sorted by position).
template <class S>
void Factorization<S>::exchange(std::int32_t k, std::int32_t f) {
  const std::int32_t qa = k + 1 + delay_, qb = f + delay_;
  const std::int32_t ra = queue_[qa], rb = queue_[qb];
  std::swap(queue_[qa], queue_[qb]);
  perm_[ra] = qb;
  perm_[rb] = qa;
  std::int32_t tf = -1;
  for (std::int32_t t = 0; tf < 0; ++t)
    if (static_cast<std::int32_t>(pos1_[t]) == f) tf = t;
  if (m1_[k + 1]) {
    std::swap(w1_[k + 1], w1_[f]);
  } else {
    w1_[k + 1] = w1_[f];
    m1_[k + 1] = 1;
    pos1_[tf] = static_cast<std::uint32_t>(k + 1);
    m1_[f] = 0;
    w1_[f] = S(0.0);
  }
  S* pv = reinterpret_cast<S*>(p_->v);
  std::swap(pv[qa], pv[qb]);
  std::swap(touch_->p[qa], touch_->p[qb]);
  relabel(ra, qa, -2);
  relabel(rb, qb, qa);
  relabel(ra, -2, qb);
  for (const std::int32_t row : {ra, rb}) {
    const ColList& lst = lists_[row];
    for (std::int32_t t = 0; t < lst.n; ++t) sort_pending(lst.idx[t]);
  }
  ++exchanges_;
}

/// In every L row of `row`'s column list, the pending entry that refers to
/// queue position `from` is made to refer to `to`.
template <class S>
void Factorization<S>::relabel(std::int32_t row, std::int32_t from, std::int32_t to) {
  const ColList& lst = lists_[row];
  std::int32_t* Lja = this->Lja();
  for (std::int32_t t = 0; t < lst.n; ++t) {
    const std::int32_t i = lst.idx[t];
    const std::int32_t end = L_->ia[i + 1], wd = width(i);
    std::int32_t s = first_[i];
    while (s < end && Lja[s] != from) s += wd;
    if (s >= end) {
      std::printf("%d != %d,  r: %d\n", first_[i] < end ? Lja[first_[i]] - delay_ : -1, from - delay_, row);
      std::fflush(stdout);
      precondition_failed("exchange_rows", "((L)->ja[(fli)] - delay_cnt) == s");
    }
    Lja[s] = to;
  }
}

/// Sorts the pending entries (or pairs) of L row i by position.
template <class S>
void Factorization<S>::sort_pending(std::int32_t i) {
  const std::int32_t b = first_[i], e = L_->ia[i + 1], wd = width(i);
  if (e - b <= wd) return;
  std::int32_t* Lja = this->Lja();
  S* La = this->La();
  std::vector<std::pair<std::int32_t, std::int32_t>> order;  // (position, slot)
  for (std::int32_t s = b; s < e; s += wd) order.emplace_back(Lja[s], s);
  if (std::is_sorted(order.begin(), order.end())) return;
  std::sort(order.begin(), order.end());
  std::vector<S> vals(static_cast<std::size_t>(e - b));
  for (std::size_t t = 0; t < order.size(); ++t)
    for (std::int32_t c = 0; c < wd; ++c) vals[t * wd + c] = La[order[t].second + c];
  for (std::size_t t = 0; t < order.size(); ++t) {
    const std::int32_t s = b + static_cast<std::int32_t>(t) * wd;
    Lja[s] = order[t].first;
    if (wd == 2) Lja[s + 1] = pair_mark;
    for (std::int32_t c = 0; c < wd; ++c) La[s + c] = vals[t * wd + c];
  }
}

/// The closing report of ILDLT_CP and ILDLT_WS.
template <class S>
void Factorization<S>::statistics_cw(const struct timeval& t0) {
  const auto pct = [](std::int64_t part, std::int64_t whole) {
    return 100.0 * static_cast<double>(part) / static_cast<double>(whole != 0 ? whole : 1);
  };
  const auto i = [](std::int64_t v) { return static_cast<int>(v); };
  const bool ws = o_.kind == PivKind::wspiv;
  const char* name = ws ? "ILDLT_WSPIV" : "ILDLT_COLPIV";
  _vant_print_stat_msg("[%s finished.  nnz(L): %d,  mat: %d  (%7.2f%%).]", name, i(Lnnz_), i(nnzA_),
                       pct(Lnnz_, nnzA_));
  _vant_print_stat_msg("%s took %f secs.", name, seconds_since(t0));
  _vant_print_stat_msg("%s", "");
  _vant_print_stat_msg("Number of 2x2 pivots:        %8d", i(n2x2_));
  _vant_print_stat_msg("Perms for 2x2 pivoting:      %8d    (%6.2f%%)", i(exchanges_),
                       n2x2_ > 0 ? 100.0 * static_cast<double>(exchanges_) / static_cast<double>(n2x2_) : 0.0);
  _vant_print_stat_msg("%s", "");
  _vant_print_stat_msg("Perturbed scalar pivots:     %8d    (first: %d)", i(perturbed_), first_perturbed_);
  if (ws) {
    _vant_print_stat_msg("Skipped scalar pivots:       %8d    (first: %d)", delay_, first_delayed_);
    _vant_print_stat_msg("Delayed  2x2   pivots:       %8d", 0);
  } else {
    _vant_print_stat_msg("Delayed scalar pivots:       %8d    (first: %d)", delay_, first_delayed_);
  }
  _vant_print_stat_msg("Bad delayed scalar pivots:   %8d    (smallest: %.2e)", i(bad_delayed_), smallest_bad_);
  _vant_print_stat_msg("%s", "");
  _vant_print_stat_msg("Dropped 1x1 entries:         %8d / %8d (%6.2f%%)", i(dropped1_), i(Lnnz_ + dropped1_),
                       pct(dropped1_, Lnnz_ + dropped1_));
  _vant_print_stat_msg("Dropped 2x1 entries:         %8d / %8d (%6.2f%%)", i(dropped2_), i(kept2_ + dropped2_),
                       pct(dropped2_, kept2_ + dropped2_));
  _vant_print_stat_msg("%s", "");
  _vant_print_stat_msg("Number of clipped entries:   %8d / %8d (%6.2f%%)", i(clipped_), i(Lnnz_ + clipped_),
                       pct(clipped_, Lnnz_ + clipped_));
  _vant_print_stat_msg("Number of clipped rows:      %8d", i(clipped_rows_));
  _vant_print_stat_msg("%s", "");
  if (ws) {
    _vant_print_stat_msg("Est. norm ||L^(-1)||:        %8.2e", est_max_);
    _vant_print_stat_msg("%s", "");
  }
  _vant_print_stat_msg("Size of SCHUR complement:    %8d    (%6.2f%%)", static_cast<int>(info_->schur_size),
                       pct(info_->schur_size, n_));
}

template <class S>
void Factorization<S>::statistics(const struct timeval& t0) {
  const auto pct = [](std::int64_t part, std::int64_t whole) {
    return 100.0 * static_cast<double>(part) / static_cast<double>(whole != 0 ? whole : 1);
  };
  const auto i = [](std::int64_t v) { return static_cast<int>(v); };
  _vant_print_stat_msg("[ILDLT_STPIV finished.  nnz(L): %d,  mat: %d  (%7.2f%%).]", i(Lnnz_), i(nnzA_),
                       pct(Lnnz_, nnzA_));
  _vant_print_stat_msg("ILDLT_STPIV took %f secs.", seconds_since(t0));
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg("Number of 2x2 pivots:        %8d", i(n2x2_));
  _vant_print_stat_msg("Perms for 2x2 pivoting:      %8d    (%6.2f%%)", 0, 0.0);
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg("Perturbed scalar pivots:     %8d    (first: %d)", i(perturbed_), first_perturbed_);
  _vant_print_stat_msg("Delayed scalar pivots:       %8d    (first: %d)", delay_, first_delayed_);
  _vant_print_stat_msg("Delayed  2x2   pivots:       %8d", i(delayed_2x2_));
  _vant_print_stat_msg("Bad delayed scalar pivots:   %8d    (smallest: %.2e)", i(bad_delayed_), smallest_bad_);
  _vant_print_stat_msg("Delayed 1x1 eigenvalues:     %8d", i(delayed_eig1_));
  _vant_print_stat_msg("Delayed 2x2 eigenvalues:     %8d", i(delayed_eig2_));
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg("Dropped 1x1 entries:         %8d / %8d (%6.2f%%)", i(dropped1_), i(Lnnz_ + dropped1_),
                       pct(dropped1_, Lnnz_ + dropped1_));
  _vant_print_stat_msg("Dropped 2x1 entries:         %8d / %8d (%6.2f%%)", i(dropped2_), i(kept2_ + dropped2_),
                       pct(dropped2_, kept2_ + dropped2_));
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg("Number of clipped entries:   %8d / %8d (%6.2f%%)", i(clipped_), i(Lnnz_ + clipped_),
                       pct(clipped_, Lnnz_ + clipped_));
  _vant_print_stat_msg("Number of clipped rows:      %8d", i(clipped_rows_));
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg("Est. norm ||L^(-1)||:        %8.2e", est_max_);
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg("Number of positive eig.:     %8d", static_cast<int>(info_->pos_eig));
  _vant_print_stat_msg("Number of negative eig.:     %8d", static_cast<int>(info_->neg_eig));
  _vant_print_stat_msg(" ");
  _vant_print_stat_msg("Size of SCHUR complement:    %8d    (%6.2f%%)", static_cast<int>(info_->schur_size),
                       pct(info_->schur_size, n_));
}

}  // namespace

void precon_ildlt_stpiv_factorize(ildlt_piv_info* info, int drop_style, int max_fill_strategy,
                                  int small_pivot_option, int pivot_2x2_option, int compensation_option,
                                  double drop_tol, double fill_factor, double pivot_1x1, double pivot_2x2,
                                  double kappa, vec* compens_target, int estimator_strategy, int schur,
                                  const smat* A) {
  VANT_REQUIRE(info != nullptr, "info != ((void *)0)");
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  VANT_REQUIRE(A->a != nullptr, "A->a != ((void *)0)");
  VANT_REQUIRE(A->is_complex == info->is_complex, "A->is_complex == info->is_complex");
  VANT_REQUIRE(info->D == nullptr && info->L == nullptr, "a factor record that holds no factor");
  StpivOptions o;
  o.drop_style = drop_style;
  o.max_fill_strategy = max_fill_strategy;
  o.small_pivot_option = small_pivot_option;
  o.pivot_2x2_option = pivot_2x2_option;
  o.compensation_option = compensation_option;
  o.drop_tol = drop_tol;
  o.fill_factor = fill_factor;
  o.pivot_1x1 = pivot_1x1;
  o.pivot_2x2 = pivot_2x2;
  o.kappa = kappa;
  o.compens_target = compens_target;
  o.estimator_strategy = estimator_strategy;
  o.schur = schur;
  struct timeval t0;
  stpiv_opening(o, A, &t0);
  ildlt_piv_factorize(info, o, A, t0);
}

void ildlt_piv_factorize(ildlt_piv_info* info, const StpivOptions& o, const smat* A, const struct timeval& t0) {
  // The pivot search of row i starts at its entries at or right of the
  // diagonal: a row without one has nothing to pivot on (the factorization
  // read past its arrays), and the set-up refuses the matrix.
  VANT_REQUIRE(A->ia != nullptr && A->ja != nullptr, "A->ia && A->ja");
  for (std::uint32_t i = 0; i < A->m; ++i) {
    bool reaches = false;
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1] && !reaches; ++k)
      reaches = A->ja[k] >= static_cast<std::int32_t>(i);
    if (!reaches) refuse("ILDLT: row %u holds no entry at or right of its diagonal.", i);
  }
  // On a failure the record is emptied again, so that it can be released.
  try {
    if (A->is_complex) {
      Factorization<cplx> f(info, o, A);
      f.run(t0);
    } else {
      Factorization<double> f(info, o, A);
      f.run(t0);
    }
  } catch (...) {
    vant::vec_release(info->D);
    vant::vec_release(info->D_offdiag);
    SmatDeleter{}(info->L);
    vant::bitvec_release(info->pivots_2x2);
    vant::vec_release(info->work_bw);
    vant::vec_release(info->work_fw);
    info->D = info->D_offdiag = info->work_bw = info->work_fw = nullptr;
    info->L = nullptr;
    info->pivots_2x2 = nullptr;
    if (info->owns_perm) {
      vant::perm_free(info->perm);
      info->perm = nullptr;
      info->owns_perm = 0;
    }
    throw;
  }
}

}  // namespace velquor::vant
