// One-right-hand-side solve with a partitioned LDL^T factor
// (factor_real/partitioned.hpp), following the factor's partition:
//   1. forward, part by part: the T subtrees of the part in parallel, each
//      subtree sending its rows outside the subtree into a slice of its
//      own (temp((k-1)n + row)); the slices are added in subtree order into
//      x (the part's local separator rows) and into the part's buffer (the
//      global rows); then the local separators on the calling thread, their
//      global rows into the buffer;
//   2. the P buffers are combined by the pairwise sum of the factorization
//      and added once into x;
//   3. the global separators: forward, D and backward on the calling thread;
//   4. backward, part by part: D of all the part's supernodes and the
//      backward sweep of its local separators on the calling thread, then
//      the subtrees in parallel.
// Every sum is formed in a fixed order, so the result does not depend on
// timing or on the team size; it equals the ordinary solve up to the order
// of additions.
#include <omp.h>

#include <algorithm>

#include "factor_real/partitioned.hpp"
#include "solve/solve.hpp"
#include "solve/solve_blocks.hpp"

namespace velquor {

namespace {

template <class T>
class PartitionedSweeps {
 public:
  PartitionedSweeps(SolveKernelArgs<T>& a, const PartitionedSolve& ps)
      : a_(a), ps_(ps), b_(SolveKind::ldlt, a, true) {
    map_.T = std::max(ps.layout_threads, 1);
    map_.P = std::max(ps.parts, 1);
    map_.xpart = a.xpart;
    // The global separator solve alone needs no partition.
    if (ps.subtree_split != nullptr) fg_ = a.xsuper[map_.first_global() - 1];
  }

  i32 fg() const { return fg_; }
  const PartitionMap& map() const { return map_; }

  // Forward step of J: the diagonal block, then the rows below it; rows at
  // lindx positions before `split` update x, the others `out` (addressed by
  // row number through out_base: out_base[row]).
  void forward(i32 J, i64 split, T* out_base) const {
    const i32 fj = b_.first(J);
    const i32 w = b_.width(J);
    const i32 r = b_.rows(J);
    T* xj = a_.x + (fj - 1);
    b_.forward_diagonal(J, xj, a_.n, 1);
    const i32 mb = r - w;
    if (mb <= 0) return;
    const i64 below = a_.xlindx[J - 1] + w;  // lindx position of the first row below
    const i32 inside = static_cast<i32>(std::clamp<i64>(split - below, 0, mb));
    const T* L = b_.block(J) + w;
    const i32* rows = b_.below(J);
    subtract(0, inside, w, L, r, xj, rows, a_.x - 1);
    subtract(inside, mb, w, L, r, xj, rows, out_base);
  }

  void diagonal(i32 J) const { b_.diagonal(J, a_.x + (b_.first(J) - 1), a_.n, 1); }

  // Backward step of J: x_J -= L21^T x(rows), then the diagonal block.
  void backward(i32 J) const {
    const i32 fj = b_.first(J);
    const i32 w = b_.width(J);
    const i32 r = b_.rows(J);
    T* xj = a_.x + (fj - 1);
    const i32 mb = r - w;
    if (mb > 0) {
      const T* L = b_.block(J) + w;
      const i32* rows = b_.below(J);
      const T* xs = a_.x - 1;
      for (i32 j = 0; j < w; ++j) {
        const T* c = L + static_cast<i64>(j) * r;
        T s = T(0);
        for (i32 i = 0; i < mb; ++i) s += c[i] * xs[rows[i]];
        xj[j] -= s;
      }
    }
    b_.backward_diagonal(J, xj, a_.n, 1);
  }

  void part_forward(i32 p, T* buffer) {
    const i32 T_ = map_.T;
    const i32 first = map_.first_local(p);
    const i32 last = map_.last_of_part(p);
    const i32 fl = a_.xsuper[first - 1];
    const i32 ll = a_.xsuper[last] - 1;  // fl - 1 without local separators
    const i32 n = a_.n;
    T* buf_base = buffer - fg_;  // buf_base[row] for the global rows
#pragma omp parallel for schedule(dynamic, 1) num_threads(team()) if (team() > 1)
    for (i32 k = 1; k <= T_; ++k) {
      T* slice = a_.temp + static_cast<i64>(k - 1) * n;
      if (fl <= ll) std::fill(slice + (fl - 1), slice + ll, T(0));
      if (fg_ <= n) std::fill(slice + (fg_ - 1), slice + n, T(0));
      for (i32 J = map_.pair_first(p, k); J <= map_.pair_last(p, k); ++J) {
        forward(J, ps_.subtree_split[J - 1], slice - 1);
      }
    }
    for (i32 k = 1; k <= T_; ++k) {
      const T* slice = a_.temp + static_cast<i64>(k - 1) * n;
      for (i32 c = fl; c <= ll; ++c) a_.x[c - 1] += slice[c - 1];
      for (i32 c = fg_; c <= n; ++c) buf_base[c] += slice[c - 1];
    }
    for (i32 J = first; J <= last; ++J) forward(J, ps_.global_split[J - 1], buf_base);
  }

  void part_backward(i32 p) {
    const i32 first = map_.first_local(p);
    const i32 last = map_.last_of_part(p);
    for (i32 J = map_.pair_first(p, 1); J <= last; ++J) diagonal(J);
    for (i32 J = last; J >= first; --J) backward(J);
#pragma omp parallel for schedule(dynamic, 1) num_threads(team()) if (team() > 1)
    for (i32 k = 1; k <= map_.T; ++k) {
      for (i32 J = map_.pair_last(p, k); J >= map_.pair_first(p, k); --J) backward(J);
    }
  }

  void global(i32 Lg) {
    const i32 ns = a_.nsuper;
    if (a_.solve_parts <= 1) {
      for (i32 J = Lg; J <= ns; ++J) forward(J, a_.xlindx[J], nullptr);
      if (a_.solve_parts == 1) return;
    }
    for (i32 J = Lg; J <= ns; ++J) diagonal(J);
    for (i32 J = ns; J >= Lg; --J) backward(J);
  }

 private:
  i32 team() const { return std::max(a_.threads, 1); }

  // xs[idx[i]] -= sum_j B(i, j) v(j) for the rows i in [b, e).
  static void subtract(i32 b, i32 e, i32 w, const T* B, i64 ldb, const T* v, const i32* idx, T* xs) {
    if (b >= e) return;
    i32 j = 0;
    for (; j + 4 <= w; j += 4) {
      const T* c = B + static_cast<i64>(j) * ldb;
      const T v0 = v[j], v1 = v[j + 1], v2 = v[j + 2], v3 = v[j + 3];
      for (i32 i = b; i < e; ++i) {
        xs[idx[i]] -= c[i] * v0 + c[i + ldb] * v1 + c[i + 2 * ldb] * v2 + c[i + 3 * ldb] * v3;
      }
    }
    for (; j < w; ++j) {
      const T* c = B + static_cast<i64>(j) * ldb;
      const T v0 = v[j];
      for (i32 i = b; i < e; ++i) xs[idx[i]] -= c[i] * v0;
    }
  }

  SolveKernelArgs<T>& a_;
  const PartitionedSolve& ps_;
  SupernodeBlocks<T> b_;
  PartitionMap map_;
  i32 fg_ = 1;
};

}  // namespace

i64 partitioned_solve_temp(i32 n, const PartitionMap& m, const i32* xsuper) {
  const i64 fg = xsuper[m.first_global() - 1];
  const i64 ng = std::max<i64>(n - fg + 1, 0);
  return static_cast<i64>(n) * m.T + static_cast<i64>(m.P) * ng;
}

template <class T>
void blkldlslvs1_mppl(SolveKernelArgs<T>& args, const PartitionedSolve& ps, i32 job, i32 p, T* buffer) {
  if (args.nsuper < 1) return;
  PartitionedSweeps<T> s(args, ps);
  if (job == 1) {
    s.part_forward(p, buffer);
  } else {
    s.part_backward(p);
  }
}

template <class T>
void blkldlslvs1_mppg(SolveKernelArgs<T>& args, i32 Lg) {
  if (args.nsuper < 1) return;
  PartitionedSolve ps;
  PartitionedSweeps<T> s(args, ps);
  s.global(Lg);
}

template <class T>
void blkldlslvs1_mpptest_velquor(SolveKernelArgs<T>& args, const PartitionedSolve& ps) {
  if (args.nsuper < 1) return;
  PartitionedSweeps<T> s(args, ps);
  const PartitionMap& m = s.map();
  const i32 Lg = m.first_global();
  const i32 fg = s.fg();
  const i64 ng = std::max<i64>(args.n - fg + 1, 0);
  T* buffers = args.temp + static_cast<i64>(args.n) * m.T;
  if (args.solve_parts <= 1) {
    std::fill_n(buffers, static_cast<i64>(m.P) * ng, T(0));
    for (i32 p = 1; p <= m.P; ++p) s.part_forward(p, buffers + (p - 1) * ng);
    pairwise_slice_sum(buffers, ng, m.P, std::max(args.threads, 1));
    for (i64 i = 0; i < ng; ++i) args.x[fg - 1 + i] += buffers[i];
  }
  s.global(Lg);
  if (args.solve_parts == 1) return;
  for (i32 p = 1; p <= m.P; ++p) s.part_backward(p);
}

template void blkldlslvs1_mpptest_velquor<double>(SolveKernelArgs<double>&, const PartitionedSolve&);
template void blkldlslvs1_mppl<double>(SolveKernelArgs<double>&, const PartitionedSolve&, i32, i32, double*);
template void blkldlslvs1_mppg<double>(SolveKernelArgs<double>&, i32);

}  // namespace velquor
