// Supernodal substitutions for one right-hand side (LL^T, LDL^T, and the
// two LU kinds with the plain or the transposed solve): the bodies of
// supernodal_solve_one (solve.hpp).
//
// Per supernode J the triangle of the diagonal block is solved with its
// interchanges (solve_blocks.hpp); the rows below the block are applied
// with row loops over groups of eight columns that read each factor column
// once and each entry of x once per group: forward x(row) -= L21(row, :)
// x_J, backward x_J -= L21^T x(rows).
//
// Single-thread scheme (one part, the subtree solve not asked for, or a
// partial solve): the sweeps on the calling thread, with the partial-solve
// bounds and Schur rows of the several-right-hand-side kernel
// (solve_one_sequential.hpp).
//
// Subtree scheme (P > 1 parts and iparam(25)): the parts are independent
// subtrees whose rows below lie in their own part or in the separators.
// The tree engine runs the sweeps (schedule/tree_sweeps.hpp):
//   1. bottom-up over the parts: each part is swept by one thread; its
//      separator rows are subtracted into the part's buffer
//      temp((p-1) n + row) instead of x;
//   2. the buffers are added into x in part order (rows fsep .. n - S);
//   3. the separator supernodes are swept forward by one thread; a large one
//      has its rows below cut into blocks of block_rows rows that the
//      others take from a help board (help_board.hpp);
//   4. the D step (LDL^T) over all supernodes, on the team;
//   5. the separators are swept backward, the partial sums of the blocks of
//      a large supernode (kept where the part buffers were) added in block
//      order;
//   6. top-down over the parts: each part is swept by one thread.
// The result differs from the single-thread scheme only in the order of
// additions, and does not depend on the number of threads.  Nothing is
// allocated: the buffers live in temp, the help board on the stack.
#pragma once

#include <algorithm>
#include <atomic>

#include "common/blas_lapack.hpp"
#include "common/scalar_traits.hpp"
#include "schedule/help_board.hpp"
#include "schedule/tree_sweeps.hpp"
#include "solve/solve.hpp"
#include "solve/solve_blocks.hpp"
#include "solve/solve_one_sequential.hpp"
#include "solve/solve_sweeps.hpp"

namespace velquor {

namespace solve_detail {

// Rows of the blocks of a large separator supernode, and the least number
// of factor entries below a supernode that makes it large.
inline constexpr i32 block_rows = 512;
inline constexpr i64 large_entries = i64{1} << 16;

template <class T, Sym S>
class OneRhs {
 public:
  OneRhs(SolveKind kind, SolveKernelArgs<T>& a) : b_(kind, a, true), a_(a) {}

  void run() {
    if (a_.nsuper < 1) return;
    if (!subtree_possible()) {
      SequentialOne<T, S>(b_, a_).run();
      return;
    }
    xs_ = a_.x - 1;
    subtree();
  }

 private:
  i32 schur_start() const { return a_.n - std::max(a_.nschur, 0); }

  // The subtree scheme needs parts, the request, a full (not partial)
  // solve, and room for the part buffers.
  bool subtree_possible() const {
    if (!a_.subtree || a_.nparts < 2 || a_.xpart == nullptr || a_.partial != 0) return false;
    if (static_cast<i64>(a_.nparts) * a_.n > a_.temp_len) return false;
    const i32 last_part = a_.xpart[2 * a_.nparts - 1];
    return last_part >= 0 && last_part <= a_.nsuper;
  }

  T* xj(i32 J) const { return xs_ + b_.first(J); }
  // Leading dimension handed to the block routines for the one column.
  i32 ldx() const { return std::max(a_.n, 1); }

  // Forward step of J; the rows below from position `split` on (the
  // separator rows of a part) go to `buffer` (1-based rows) instead of x.
  void forward(i32 J, i32 m, i32 split, T* buffer) const {
    T* X = xj(J);
    b_.forward_diagonal(J, X, ldx(), 1);
    if (m <= 0) return;
    i32 ld = 0;
    const T* B = b_.forward_below(J, ld);
    const i32* r = b_.below(J);
    const i32 w = b_.width(J);
    subtract_product(0, split, w, B, ld, X, r, xs_);
    if (split < m) subtract_product(split, m, w, B, ld, X, r, buffer);
  }

  void backward(i32 J, i32 m) const {
    T* X = xj(J);
    if (m > 0) {
      i32 ld = 0;
      const T* B = b_.backward_below(J, ld);
      transposed_product<true, S>(0, m, b_.width(J), B, ld, xs_, b_.below(J), X);
    }
    b_.backward_diagonal(J, X, ldx(), 1);
  }

  // ---------------------------------------------------------------- subtree scheme

  bool large(i32 J, i32 m) const {
    return m >= 2 * block_rows && static_cast<i64>(m) * b_.width(J) >= large_entries;
  }

  void subtree() {
    const i32 n = a_.n;
    const i32 P = a_.nparts;
    const i32 fsep = a_.xpart[2 * P - 1] + 1;  // first separator supernode
    const i32 last_factored = schur_start();
    // Rows from here on are separator (or Schur) rows: a part sends them to
    // its buffer.
    const i32 split_row = std::min(fsep <= a_.nsuper ? b_.first(fsep) : n + 1, last_factored + 1);
    const i32 team = std::max(a_.threads, 1);
    // Block sums of the large separator supernodes, kept where the part
    // buffers were once those are added up; without the room the large
    // supernodes are swept whole.
    i64 blocks_max = 1;
    i32 w_max = 1;
    for (i32 J = fsep; J <= a_.nsuper; ++J) {
      blocks_max = std::max<i64>(blocks_max, (b_.update_rows(J) + block_rows - 1) / block_rows);
      w_max = std::max(w_max, b_.width(J));
    }
    T* block_sums = blocks_max * w_max <= static_cast<i64>(P) * n ? a_.temp : nullptr;
    HelpBoard board(team);

    if (a_.solve_parts < 2) {
      tree_for_each(a_.crew, team, P, 1, [&](i32 p, i32) { forward_part(p + 1, split_row, last_factored); });
      // The separator rows collected by the parts, in part order.
      for (i32 p = 1; p <= P; ++p) {
        const T* buf = a_.temp + static_cast<i64>(p - 1) * n - 1;
        for (i32 i = split_row; i <= last_factored; ++i) xs_[i] += buf[i];
      }
      separators_forward(board, team, fsep, last_factored);
      if (a_.solve_parts == 1) return;
    }
    if (b_.kind() == SolveKind::ldlt) {
      i32 end = 0;
      while (end < a_.nsuper && b_.last(end + 1) <= last_factored) ++end;
      tree_for_each(a_.crew, team, end, 16, [&](i32 J, i32) { b_.diagonal(J + 1, xj(J + 1), ldx(), 1); });
    }
    separators_backward(board, team, fsep, last_factored, block_sums, w_max);
    tree_for_each(a_.crew, team, P, 1, [&](i32 p, i32) { backward_part(p + 1, last_factored); });
  }

  void forward_part(i32 p, i32 split_row, i32 last_factored) const {
    const i32 n = a_.n;
    T* buffer = a_.temp + static_cast<i64>(p - 1) * n - 1;  // 1-based rows
    if (split_row <= n) std::fill(buffer + split_row, buffer + n + 1, T(0));
    for (i32 J = a_.xpart[2 * p - 2]; J <= a_.xpart[2 * p - 1]; ++J) {
      if (b_.last(J) > last_factored) break;
      // All rows below; the separator and Schur rows are the trailing ones
      // and go to the buffer, whose addition stops at the Schur block.
      const i32 m = b_.rows(J) - b_.width(J);
      const i32* r = b_.below(J);
      const i32 split = static_cast<i32>(std::lower_bound(r, r + m, split_row) - r);
      forward(J, m, split, buffer);
    }
  }

  void backward_part(i32 p, i32 last_factored) const {
    for (i32 J = a_.xpart[2 * p - 1]; J >= a_.xpart[2 * p - 2]; --J) {
      if (b_.last(J) > last_factored) continue;
      backward(J, b_.update_rows(J));
    }
  }

  // The separator sweeps run on the team's first thread; the rows below a
  // large supernode are cut into pieces of block_rows rows that the other
  // threads take from the help board.  No barrier per supernode: a thread
  // that is not running stalls nobody unless it holds a piece.
  void separators_forward(HelpBoard& board, i32 team, i32 fsep, i32 last_factored) {
    tree_lead_with_helpers(a_.crew, team, board, [&] {
      for (i32 J = fsep; J <= a_.nsuper; ++J) {
        if (b_.last(J) > last_factored) continue;
        const i32 m = b_.update_rows(J);
        if (!large(J, m)) {
          forward(J, m, m, nullptr);
          continue;
        }
        T* X = xj(J);
        b_.forward_diagonal(J, X, ldx(), 1);
        i32 ld = 0;
        const T* B = b_.forward_below(J, ld);
        const i32* r = b_.below(J);
        const i32 w = b_.width(J);
        T* xs = xs_;
        split_rows(board, 1, m, block_rows,
                   [=](i32 b, i32 e) { subtract_product(b, e, w, B, ld, X, r, xs); });
      }
    });
  }

  void separators_backward(HelpBoard& board, i32 team, i32 fsep, i32 last_factored, T* block_sums, i32 w_max) {
    tree_lead_with_helpers(a_.crew, team, board, [&] {
      for (i32 J = a_.nsuper; J >= fsep; --J) {
        if (b_.last(J) > last_factored) continue;
        const i32 m = b_.update_rows(J);
        if (block_sums == nullptr || !large(J, m)) {
          backward(J, m);
          continue;
        }
        i32 ld = 0;
        const T* B = b_.backward_below(J, ld);
        const i32* r = b_.below(J);
        const i32 w = b_.width(J);
        const T* xs = xs_;
        split_rows(board, 1, m, block_rows, [=](i32 b, i32 e) {
          transposed_product<false, S>(b, e, w, B, ld, xs, r, block_sums + static_cast<i64>(b / block_rows) * w_max);
        });
        // The block sums in block order, whichever thread formed them.
        T* X = xj(J);
        const i32 blocks = (m + block_rows - 1) / block_rows;
        for (i32 k = 0; k < blocks; ++k) {
          const T* sk = block_sums + static_cast<i64>(k) * w_max;
          for (i32 j = 0; j < w; ++j) X[j] -= sk[j];
        }
        b_.backward_diagonal(J, X, ldx(), 1);
      }
    });
  }

  SupernodeBlocks<T, S> b_;
  SolveKernelArgs<T>& a_;
  T* xs_ = nullptr;  // x addressed by 1-based row numbers
};

}  // namespace solve_detail

template <class T, Sym S>
void supernodal_solve_one(SolveKind kind, SolveKernelArgs<T>& args) {
  solve_detail::OneRhs<T, S> s(kind, args);
  s.run();
}

}  // namespace velquor
