// Partitioned LDL^T factorization (see partitioned.hpp): the driver, the
// local factorization of one part and the factorization of the global
// separators with their per-part update slices.
//
// Synchronisation follows the tree engine (schedule/tree_engine.hpp): shared words through
// std::atomic_ref (release when a supernode or subtree is finished, acquire
// by every test), the named critical sections for thread numbering
// (latch_blklu_risc0), the separator cursor and states
// (latch_blklu_separator) and the merge of the statistics
// (latch_blklu_pivot).  Waiting threads help with the large dense
// operations of others and otherwise spin while the machine has a core to
// spare, then sleep
// (HelpBoard::wait); every change a thread may wait for is followed by a
// notification.  No wait holds a lock.  Every region runs with exactly the team size of the call, the
// number of work slices.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/blas_lapack.hpp"
#include "factor_real/partitioned.hpp"
#include "schedule/help_board.hpp"
#include "factor_real/tree_engine.hpp"

namespace velquor {

bool partition_valid(const PartitionMap& m, i32 nsuper) {
  if (m.xpart == nullptr || m.T < 1 || m.P < 1 || nsuper < 1) return false;
  i64 previous = 0;
  for (i32 p = 1; p <= m.P; ++p) {
    for (i32 k = 1; k <= m.T + 1; ++k) {
      const i64 f = m.pair_first(p, k);
      const i64 l = m.pair_last(p, k);
      if (f != previous + 1 || l < f - 1 || l > nsuper) return false;
      previous = l;
    }
  }
  return m.first_global() == previous + 1 && m.last_global() == nsuper;
}

namespace {

// f(lo, hi) over [0, len) split statically over a region of `team`
// threads: contiguous ranges, the first len mod team threads one more.
template <class F>
void static_split(i64 len, i32 team, const F& f) {
  if (len <= 0) return;
#pragma omp parallel num_threads(team) if (team > 1)
  {
    const i64 nt = omp_get_num_threads();
    const i64 t = omp_get_thread_num();
    const i64 q = len / nt;
    const i64 r = len % nt;
    const i64 lo = t * q + std::min(t, r);
    f(lo, lo + q + (t < r ? 1 : 0));
  }
}

}  // namespace

template <class T>
void pairwise_slice_sum(T* base, i64 len, i32 P, i32 team) {
  if (len <= 0) return;
  for (i64 s = 1; s < P; s *= 2) {
    for (i64 b = 0; b + s < P; b += 2 * s) {
      T* dst = base + b * len;
      const T* src = base + (b + s) * len;
      static_split(len, team, [&](i64 lo, i64 hi) {
        for (i64 i = lo; i < hi; ++i) dst[i] += src[i];
      });
    }
  }
}

namespace {

template <class T>
class PartitionedRun {
 public:
  using Node = NodeWork<T, Sym::symmetric, FactorKind::ldlt>;

  PartitionedRun(const SymbolicFactor& sf, const NumericFactor<T>& f, const MatrixValues<T>& a,
                 const PartitionedWork<T>& w, const FactorOptions& o, Status err)
      : sf_(sf), f_(f), a_(a), o_(o), w_(w), node_(sf, f, a, o), board_(std::max(w.team, 1)), error_(err),
        node_logdet_(o.with_logdet ? static_cast<std::size_t>(std::max(sf.nsuper, 0)) : 0, 0.0) {
    map_.T = std::max(w.layout_threads, 1);
    map_.P = std::max(w.parts, 1);
    map_.xpart = w.xpart;
  }

  Status error() const { return error_.load(std::memory_order_relaxed); }
  FactorInfo stats() const {
    FactorInfo st;
    st.npert = sums_.npert;
    st.npos = sums_.npos;
    st.nneg = sums_.nneg;
    // The log-determinant is summed supernode by supernode in ascending
    // order, and the scaling's share column by column, so that it does not
    // depend on which thread factored what.
    if (o_.with_logdet && first_ <= last_) {
      double d = 0.0;
      for (i32 J = first_; J <= last_; ++J) d += node_logdet_[J - 1];
      if (a_.scaled) {
        for (i32 c = node_.first(first_); c <= node_.last(last_); ++c) {
          const double s = a_.scale[c - 1];
          d -= std::log(s * s);
        }
      }
      st.logdet = d;
    }
    return st;
  }

  // ------------------------------------------------------------ one part

  void local(i32 p) {
    const i32 first = map_.first_local(p);
    const i32 last = map_.last_of_part(p);
    first_ = map_.pair_first(p, 1);
    last_ = last;
    const i32 B = map_.T + 1;
    std::fill_n(w_.pnlsch, B, 0);
    std::fill_n(w_.snstate, last, 0);
    copy_positions();
    // The pending lists of the part's subtrees start empty, also after a
    // run that stopped on an error.
    const i32 c0 = node_.first(map_.pair_first(p, 1));
    const i32 fp = node_.first(first);
    std::fill(w_.link + (c0 - 1), w_.link + (fp - 1), 0);

    std::atomic<i32> next_sep{0};
    std::atomic<i32> next_tree{0};
    i32 cursor = last + 2;
    i32 done = 0;
    i32 counter = 0;
    const i32 nloc = last - first + 1;
#pragma omp parallel num_threads(team()) if (team() > 1)
    {
      const i32 t = number_thread(counter);
      schedule_detail::ThreadSplitter splitter(board_, std::min(t, team()));
      ThreadCtx<T> ctx;
      const bool active = t <= team();
      if (active) {
        ctx = context(t, splitter);
        for (;;) {  // loop 1: the local separators hold A's entries first
          const i32 J = first + next_sep.fetch_add(1, std::memory_order_relaxed);
          if (J > last) break;
          node_.assemble(J, ctx);
        }
      }
#pragma omp barrier
      if (active) {
        subtrees(p, fp, next_tree, ctx);
        separator_work(first, last, nloc, cursor, done, ctx, [&](i32 J) { return local_subtree_updates(p, J, ctx); });
        merge(ctx);
      }
    }
    if (first <= last) std::fill(w_.snstate + (first - 1), w_.snstate + last, 0);
    factor_in_order(first, last, [&](i32 J) { return local_list(p, J, B); });
  }

  // ------------------------------------------------------------ global separators

  void global() {
    const i32 Lg = map_.first_global();
    const i32 Ng = map_.last_global();
    const i32 P = map_.P;
    const i64 S = global_entries();
    // lnz positions of the global separators start behind `shift`.
    const i64 shift = Lg <= Ng ? sf_.xlnz[sf_.xsuper[Lg - 1] - 1] - 1 : 0;
    std::fill_n(w_.snstate, Ng, 0);
    copy_positions();
    static_split(static_cast<i64>(P) * S, team(), [&](i64 lo, i64 hi) { std::fill(w_.slices + lo, w_.slices + hi, T(0)); });

    std::atomic<i32> next_sep{0};
    i32 cursor = Ng + 2;
    i32 done = 0;
    i32 counter = 0;
    const i32 nglob = Ng - Lg + 1;
    first_ = Lg;
    last_ = Ng;
#pragma omp parallel num_threads(team()) if (team() > 1)
    {
      const i32 t = number_thread(counter);
      schedule_detail::ThreadSplitter splitter(board_, std::min(t, team()));
      ThreadCtx<T> ctx;
      const bool active = t <= team();
      if (active) {
        ctx = context(t, splitter);
        for (;;) {
          const i32 J = Lg + next_sep.fetch_add(1, std::memory_order_relaxed);
          if (J > Ng) break;
          node_.assemble(J, ctx);
        }
      }
#pragma omp barrier
      if (active) {
        separator_work(Lg, Ng, nglob, cursor, done, ctx, [&](i32 J) { return slice_updates(J, S, shift, ctx); });
        merge(ctx);
      }
    }
    // The part contributions: pairwise sum of the slices, then added once.
    pairwise_slice_sum(w_.slices, S, P, team());
    T* dst = f_.lnz + shift;
    const T* src = w_.slices;
    static_split(S, team(), [&](i64 lo, i64 hi) {
      for (i64 i = lo; i < hi; ++i) dst[i] += src[i];
    });
    if (Lg <= Ng) std::fill(w_.snstate + (Lg - 1), w_.snstate + Ng, 0);
    const i64 list_base = 2 * static_cast<i64>(P) * (map_.T + 1) * w_.nsepmax;
    factor_in_order(Lg, Ng, [&](i32 J) { return list_base + (J - Lg) + 1; });
  }

  i64 global_entries() const {
    const i32 Lg = map_.first_global();
    const i32 Ng = map_.last_global();
    if (Lg > Ng) return 0;
    return sf_.xlnz[sf_.xsuper[Ng] - 1] - sf_.xlnz[sf_.xsuper[Lg - 1] - 1];
  }

 private:
  i32 team() const { return std::max(w_.team, 1); }
  bool failed() const { return error() != Status::ok; }
  void fail(Status code) {
    Status expected = Status::ok;
    error_.compare_exchange_strong(expected, code, std::memory_order_relaxed);
    board_.notify();
  }

  i32 number_thread(i32& counter) {
    i32 t = 0;
#pragma omp critical(latch_blklu_risc0)
    t = ++counter;
    return t;
  }

  ThreadCtx<T> context(i32 t, schedule_detail::ThreadSplitter& splitter) const {
    const i64 n = sf_.n;
    ThreadCtx<T> ctx;
    ctx.id = t;
    ctx.indmap = w_.indmap + (t - 1) * n;
    ctx.relind = w_.relind + (t - 1) * (w_.relind_stride > 0 ? w_.relind_stride : n);
    ctx.temp_size = w_.temp_size;
    ctx.temp = w_.temp + (t - 1) * std::max<i64>(w_.temp_size, 0);
    if (w_.temp_size >= 1) std::fill_n(ctx.temp, w_.temp_size, T(0));
    ctx.splitter = &splitter;
    return ctx;
  }

  void merge(const ThreadCtx<T>& ctx) {
#pragma omp critical(latch_blklu_pivot)
    ctx.add_sums_to(sums_, scale_logdet_);
  }

  // J's share of the log-determinant, kept apart from the thread's sum.
  void keep_logdet(i32 J, ThreadCtx<T>& ctx) {
    if (!node_logdet_.empty()) node_logdet_[J - 1] = ctx.pivots.logdet;
    ctx.pivots.logdet = 0.0;
  }


  void copy_positions() {
    const i64 lists = (2 * static_cast<i64>(map_.P) * (map_.T + 1) + 1) * w_.nsepmax + 1;
    std::copy_n(w_.septab, lists, w_.sepnext);
  }

  // Loop 2: subtree k by one thread with the left-looking algorithm; its
  // done flag once its last supernode is factored.  Pending sources move
  // only to targets inside the subtrees (first column below fp).
  void subtrees(i32 p, i32 fp, std::atomic<i32>& next, ThreadCtx<T>& ctx) {
    const PendingLists lists{w_.link, w_.length};
    for (;;) {
      const i32 k = 1 + next.fetch_add(1, std::memory_order_relaxed);
      if (k > map_.T) break;
      bool finished = true;
      for (i32 J = map_.pair_first(p, k); J <= map_.pair_last(p, k); ++J) {
        if (failed()) {
          finished = false;
          break;
        }
        const Status err = node_.process_listed(J, ctx, lists, fp, &error_);
        keep_logdet(J, ctx);
        if (err != Status::ok) fail(err);
        if (failed()) {
          finished = false;
          break;
        }
      }
      if (finished) {
#pragma omp critical(latch_blklu_separator)
        store_release(w_.pnlsch[k - 1], 1);
        board_.notify();
      }
    }
  }

  // The work loop over the separators first .. last: a cursor hands them
  // out in ascending order (wrapping), a thread takes a free one, applies
  // `updates` (false: stop) and marks it done.  One poll of the wait is a
  // round of the cursor over all of them, so that a thread sleeps only when
  // none was free.
  template <class Updates>
  void separator_work(i32 first, i32 last, i32 count, i32& cursor, i32& done, ThreadCtx<T>& ctx,
                      const Updates& updates) {
    wait_polling(board_.events(), board_.gauge(), [&] {
      for (i32 k = 0; k < std::max(count, 1); ++k) {
        i32 J = 0;
        bool stay = true;
#pragma omp critical(latch_blklu_separator)
        {
          if (done == count || failed()) {
            stay = false;
          } else {
            const i32 c = cursor > last ? first : cursor;
            cursor = c + 1;
            if (load_relaxed(w_.snstate[c - 1]) == 0) {
              store_release(w_.snstate[c - 1], -1);
              J = c;
            }
          }
        }
        if (!stay) return Polled::over;
        if (J == 0) continue;
        board_.busy(ctx.id);
        if (!updates(J)) return Polled::over;
#pragma omp critical(latch_blklu_separator)
        {
          store_release(w_.snstate[J - 1], 1);
          ++done;
        }
        board_.notify();
        return Polled::worked;
      }
      if (board_.help(ctx.id)) return Polled::worked;
      board_.idle(ctx.id);
      return Polled::nothing;
    });
    board_.busy(ctx.id);
  }

  // Waits until flag reaches 1; false when the error word is set first.
  bool wait_done(const i32& flag, i32 t) {
    board_.wait(t, [&] { return load_acquire(flag) == 1 || failed(); });
    return load_acquire(flag) == 1;
  }

  // Applies every entry of list q to J in list order (sources awaited by
  // their state when `await` is set).
  bool apply_list(i64 q, i32 J, ThreadCtx<T>& ctx, bool await) {
    const i32 end = w_.septab[q];
    for (i32 e = w_.septab[q - 1]; e < end; ++e) {
      const i32 Ks = w_.targ[e - 1];
      if (await && !wait_done(w_.snstate[Ks - 1], ctx.id)) return false;
      w_.sepnext[q - 1] = e + 1;
      i32 rows = 0;
      const Status err = node_.apply_update(J, Ks, w_.targoff[e - 1], ctx, rows);
      if (err != Status::ok) {
        fail(err);
        return false;
      }
    }
    return true;
  }

  i64 local_list(i32 p, i32 J, i32 k) const {
    const i64 B = map_.T + 1;
    return B * ((p - 1) * static_cast<i64>(w_.nsepmax) + (J - map_.first_local(p))) + k;
  }

  // The subtree updates of local separator J, subtree by subtree.
  bool local_subtree_updates(i32 p, i32 J, ThreadCtx<T>& ctx) {
    node_.relative_indices(J, ctx);
    for (i32 k = 1; k <= map_.T; ++k) {
      if (!wait_done(w_.pnlsch[k - 1], ctx.id)) return false;
      if (!apply_list(local_list(p, J, k), J, ctx, false)) return false;
    }
    return true;
  }

  // Second region of a part and of the global separators: J = first .. last
  // handed out in ascending order; each applies its list (sources awaited)
  // and is factored.
  template <class ListOf>
  void factor_in_order(i32 first, i32 last, const ListOf& list_of) {
    if (first > last) return;
    std::atomic<i32> next{0};
    std::atomic<i32> handled{0};
    const i32 count = last - first + 1;
    i32 counter = 0;
#pragma omp parallel num_threads(team()) if (team() > 1)
    {
      const i32 t = number_thread(counter);
      if (t <= team()) {
        schedule_detail::ThreadSplitter splitter(board_, t);
        ThreadCtx<T> ctx = context(t, splitter);
        for (;;) {
          const i32 J = first + next.fetch_add(1, std::memory_order_relaxed);
          if (J > last) break;
          if (!failed()) factor_separator(J, list_of(J), ctx);
          if (handled.fetch_add(1, std::memory_order_release) + 1 == count) board_.notify();
        }
        board_.wait(t, [&] { return handled.load(std::memory_order_acquire) >= count; });
        merge(ctx);
      }
    }
  }

  void factor_separator(i32 J, i64 q, ThreadCtx<T>& ctx) {
    node_.relative_indices(J, ctx);
    if (!apply_list(q, J, ctx, true)) return;
    const Status err = node_.factor(J, ctx);
    keep_logdet(J, ctx);
    if (err != Status::ok) {
      fail(err);
      return;
    }
#pragma omp critical(latch_blklu_separator)
    store_release(w_.snstate[J - 1], 1);
    board_.notify();
  }

  // Region A: every part's updates of global separator J into the part's
  // slice (part by part, pair by pair, list order).
  bool slice_updates(i32 J, i64 S, i64 shift, ThreadCtx<T>& ctx) {
    node_.relative_indices(J, ctx);
    const i64 B = map_.T + 1;
    const i64 base = static_cast<i64>(map_.P) * B * w_.nsepmax;
    const i32 Lg = map_.first_global();
    for (i32 p = 1; p <= map_.P; ++p) {
      T* slice = w_.slices + (p - 1) * S;
      for (i32 k = 1; k <= B; ++k) {
        const i64 q = base + B * ((p - 1) * static_cast<i64>(w_.nsepmax) + (J - Lg)) + k;
        const i32 end = w_.septab[q];
        for (i32 e = w_.septab[q - 1]; e < end; ++e) {
          w_.sepnext[q - 1] = e + 1;
          const Status err = slice_update(J, w_.targ[e - 1], w_.targoff[e - 1], ctx, slice, shift);
          if (err != Status::ok) {
            fail(err);
            return false;
          }
        }
      }
    }
    return true;
  }

  // W := the first q rows of L_K times K's D (q x wk, ld q).
  void scaled_copy(i32 Ks, const T* LK, i32 rk, i32 q, i32 wk, T* out) const {
    const T* D = f_.lnz + (sf_.xlnz[node_.first(Ks) - 1] - 1);
    const i32* piv = f_.pivot + (node_.first(Ks) - 1);
    i32 i = 0;
    while (i < wk) {
      const T* li = LK + static_cast<i64>(i) * rk;
      T* ti = out + static_cast<i64>(i) * q;
      if (!o_.diagonal_pivoting && piv[i] < 0 && i + 1 < wk) {
        const T d11 = D[i + static_cast<i64>(i) * rk];
        const T d21 = D[i + 1 + static_cast<i64>(i) * rk];
        const T d22 = D[i + 1 + static_cast<i64>(i + 1) * rk];
        const T* lj = li + rk;
        T* tj = ti + q;
        for (i32 r = 0; r < q; ++r) {
          ti[r] = d11 * li[r] + d21 * lj[r];
          tj[r] = d21 * li[r] + d22 * lj[r];
        }
        i += 2;
      } else {
        const T d = D[i + static_cast<i64>(i) * rk];
        for (i32 r = 0; r < q; ++r) ti[r] = d * li[r];
        i += 1;
      }
    }
  }

  // The update of global separator J by the finished source Ks (its last m
  // rows), written into a slice that mirrors the global separators' part of
  // lnz: lnz position e (1-based) is slice entry e - 1 - shift.  The cases
  // of the factor's own update: rows equal to J's (one product into the
  // block), a single column (outer product through the relative indices),
  // contiguous rows (one product from the first hit row) and scattered rows
  // (product in temp, then scatter-add).
  Status slice_update(i32 J, i32 Ks, i32 m, ThreadCtx<T>& ctx, T* slice, i64 shift) const {
    if (m <= 0) return Status::ok;
    const i32 fj = node_.first(J);
    const i32 lj = node_.last(J);
    const i32 rj = node_.rows(J);
    const i32 wj = node_.width(J);
    const i32 fk = node_.first(Ks);
    const i32 rk = node_.rows(Ks);
    const i32 wk = node_.width(Ks);
    const i32* krows = sf_.lindx + (sf_.xlindx[Ks] - m - 1);
    const T* LK = f_.lnz + (sf_.xlnz[fk] - m - 1);
    T* temp = ctx.temp;
    auto at = [&](i64 pos) -> T* { return slice + (pos - 1 - shift); };
    auto fits = [&](i64 need) { return need <= ctx.temp_size; };
    if (m == rj) {
      if (!fits(static_cast<i64>(wj) * wk)) return Status::work_too_small;
      scaled_copy(Ks, LK, rk, wj, wk, temp);
      blas::gemm('N', 'T', rj, wj, wk, T(-1), LK, rk, temp, wj, T(1), at(sf_.xlnz[fj - 1]), rj);
      std::fill_n(temp, static_cast<i64>(wj) * wk, T(0));
      return Status::ok;
    }
    i32 q = 0;
    while (q < m && krows[q] <= lj) ++q;
    const i32* map = ctx.indmap;
    if (wk == 1) {
      if (!fits(m)) return Status::work_too_small;
      const T d = f_.lnz[sf_.xlnz[fk - 1] - 1];
      for (i32 i = 0; i < m; ++i) temp[i] = d * LK[i];
      for (i32 i = 0; i < q; ++i) {
        const i64 end = sf_.xlnz[krows[i]] - 1;  // last position of column krows[i]
        const T wi = temp[i];
        for (i32 j = i; j < m; ++j) *at(end - map[krows[j] - 1]) -= LK[j] * wi;
      }
      std::fill_n(temp, m, T(0));
      return Status::ok;
    }
    const i32 i_first = krows[0];
    const i32 i_last = krows[m - 1];
    if (map[i_first - 1] - map[i_last - 1] < m) {
      if (!fits(static_cast<i64>(q) * wk)) return Status::work_too_small;
      scaled_copy(Ks, LK, rk, q, wk, temp);
      T* dest = at(sf_.xlnz[i_first - 1] + (i_first - fj));
      blas::gemm('N', 'T', m, q, wk, T(-1), LK, rk, temp, q, T(1), dest, rj);
      std::fill_n(temp, static_cast<i64>(q) * wk, T(0));
      return Status::ok;
    }
    const i64 mq = static_cast<i64>(m) * q;
    if (!fits(mq + static_cast<i64>(q) * wk)) return Status::work_too_small;
    igtr_velquor(m, krows, ctx.indmap, ctx.relind);
    T* W = temp + mq;
    scaled_copy(Ks, LK, rk, q, wk, W);
    blas::gemm('N', 'T', m, q, wk, T(-1), LK, rk, W, q, T(1), temp, m);
    for (i32 i = 0; i < q; ++i) {
      const i64 end = sf_.xlnz[krows[i]] - 1;
      T* col = temp + static_cast<i64>(i) * m;
      for (i32 j = 0; j < m; ++j) {
        *at(end - ctx.relind[j]) += col[j];
        col[j] = T(0);
      }
    }
    std::fill_n(W, static_cast<i64>(q) * wk, T(0));
    return Status::ok;
  }

  const SymbolicFactor& sf_;
  const NumericFactor<T> f_;
  const MatrixValues<T>& a_;
  const FactorOptions& o_;
  const PartitionedWork<T>& w_;
  Node node_;
  HelpBoard board_;
  PartitionMap map_;
  std::atomic<Status> error_;
  PivotStats sums_;
  double scale_logdet_ = 0.0;  // merged, but the log-determinant recomputes the scaling's share in order
  std::vector<double> node_logdet_;
  i32 first_ = 1;  // the supernodes this call factors
  i32 last_ = 0;
};

void add_stats(FactorInfo& total, const FactorInfo& part) {
  total.npert += part.npert;
  total.npos += part.npos;
  total.nneg += part.nneg;
  total.logdet += part.logdet;
}

}  // namespace

template <class T>
void blkldl_risc_mpptest_velquorl(const SymbolicFactor& sf, const NumericFactor<T>& f, const MatrixValues<T>& a,
                                  const PartitionedWork<T>& w, const FactorOptions& o, i32 p, Status& err,
                                  FactorInfo& info) {
  PartitionedRun<T> run(sf, f, a, w, o, err);
  if (err == Status::ok) run.local(p);
  info = run.stats();
  err = run.error();
}

template <class T>
void blkldl_risc_mpptest_velquorg(const SymbolicFactor& sf, const NumericFactor<T>& f, const MatrixValues<T>& a,
                                  const PartitionedWork<T>& w, const FactorOptions& o, Status& err,
                                  FactorInfo& info) {
  PartitionedRun<T> run(sf, f, a, w, o, err);
  const i64 S = run.global_entries();
  if (w.slices_capacity >= 0 && static_cast<i64>(std::max(w.parts, 1)) * S > w.slices_capacity) {
    if (err == Status::ok) err = Status::work_too_small;
  }
  // After a failure nothing is factored: the slices are not even formed.
  if (err == Status::ok) run.global();
  info = run.stats();
  if (err == Status::ok) err = run.error();
}

template <class T>
Status blkldl_risc_mpptest_velquor(const SymbolicFactor& sf, const NumericFactor<T>& f, const MatrixValues<T>& a,
                                   const PartitionedWork<T>& w, const FactorOptions& o, FactorInfo& info) {
  info = FactorInfo{};
  PartitionMap m;
  m.T = std::max(w.layout_threads, 1);
  m.P = std::max(w.parts, 1);
  m.xpart = w.xpart;
  if (!partition_valid(m, sf.nsuper)) return Status::zero_pivot;
  Status err = Status::ok;
  for (i32 p = 1; p <= m.P; ++p) {
    FactorInfo st;
    blkldl_risc_mpptest_velquorl(sf, f, a, w, o, p, err, st);
    add_stats(info, st);
  }
  FactorInfo st;
  blkldl_risc_mpptest_velquorg(sf, f, a, w, o, err, st);
  add_stats(info, st);
  return err;
}

template void pairwise_slice_sum<double>(double*, i64, i32, i32);
template Status blkldl_risc_mpptest_velquor<double>(const SymbolicFactor&, const NumericFactor<double>&,
                                                    const MatrixValues<double>&, const PartitionedWork<double>&,
                                                    const FactorOptions&, FactorInfo&);
template void blkldl_risc_mpptest_velquorl<double>(const SymbolicFactor&, const NumericFactor<double>&,
                                                   const MatrixValues<double>&, const PartitionedWork<double>&,
                                                   const FactorOptions&, i32, Status&, FactorInfo&);
template void blkldl_risc_mpptest_velquorg<double>(const SymbolicFactor&, const NumericFactor<double>&,
                                                   const MatrixValues<double>&, const PartitionedWork<double>&,
                                                   const FactorOptions&, Status&, FactorInfo&);

}  // namespace velquor
