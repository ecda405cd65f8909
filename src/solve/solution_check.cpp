// The measures and verdicts of the accuracy policy (solution_check.hpp):
// the sums of |op(A)| once, |op(A)| |x| in one pass per column through the
// loops of the row sums (common/row_sums.hpp), the per-row ratios in blocks
// of fixed size whose results are combined in order, so that no team size
// changes a result.
#include "solve/solution_check.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "common/equilibration.hpp"
#include "common/row_sums.hpp"
#include "common/scalar_traits.hpp"
#include "common/vector_helpers.hpp"

namespace velquor {

namespace {

using i32 = std::int32_t;
using i64 = std::int64_t;

constexpr double unit_roundoff = 0x1p-53;
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr i64 block_rows = 4096;

using solution_check_detail::BlockPart;

}  // namespace

template <class T>
SolutionMeter<T>::SolutionMeter(i32 trans, const CsrRef<T>& A, i32 nb)
    : trans_(trans), A_(A), nb_(std::max(nb, 0)) {
  const std::size_t n = static_cast<std::size_t>(std::max(A.n, 0));
  abs_ax_.assign(n, 0.0);
  den_.assign(n, 0.0);
  columns_.assign(static_cast<std::size_t>(nb_), ColumnMeasure{});
  count_rows();
}

// An explicitly stored zero is no entry of the row (the counts, exact in a
// float up to 2^24 entries a row, formed in den_, which the next measure
// forms again).
template <class T>
void SolutionMeter<T>::count_rows() {
  const std::size_t n = static_cast<std::size_t>(std::max(A_.n, 0));
  row_count_.assign(n, 0.0f);
  if (n == 0 || A_.ia == nullptr) return;
  abs_row_terms(rows(), trans_ != 0, [](const T& v, i32) { return v != T(0) ? 1.0 : 0.0; }, den_.data());
  for (std::size_t i = 0; i < n; ++i) row_count_[i] = static_cast<float>(den_[i]);
}

template <class T>
SparseRows<T> SolutionMeter<T>::rows() const {
  return SparseRows<T>{A_.n, A_.ia, A_.ja, A_.a, 1, A_.storage == MatvecStorage::mirrored};
}

template <class T>
void SolutionMeter<T>::form_blocks() {
  if (blocks_formed_) return;
  const std::size_t n = static_cast<std::size_t>(std::max(A_.n, 0));
  if (n == 0 || A_.ia == nullptr) {
    blocks_.count = n > 0 ? 1 : 0;
  } else {
    blocks_ = matrix_blocks(rows(), trans_ != 0);
  }
  blocks_formed_ = true;
}

// Frame 0: the equilibration's C; frame 1: the 1-norm balance.  Each with
// its row sums s_i = ||(op(A) C)_i||_1, formed once (the sums again after
// release_frames(), which keeps the balance's C).
template <class T>
typename SolutionMeter<T>::Frame& SolutionMeter<T>::frame(int f) {
  Frame& fr = frames_[f];
  if (A_.n <= 0 || (!fr.col.empty() && !fr.sum.empty())) return fr;
  form_blocks();
  const std::size_t n = static_cast<std::size_t>(A_.n);
  const bool transposed = trans_ != 0;
  if (A_.ia == nullptr) {
    fr.col.assign(n, 1.0);
    fr.sum.assign(n, 0.0);
  } else {
    take_room(fr.sum);
    fr.sum.assign(n, 0.0);
    if (fr.col.empty()) form_columns(f);
    const double* c = fr.col.data();
    abs_row_terms(rows(), transposed, [c](const T& v, i32 j) { return magnitude(v) * c[j]; }, fr.sum.data());
  }
  fr.block_x.assign(static_cast<std::size_t>(std::max(blocks_.count, 1)), 0.0);
  return fr;
}

// The column factors of frame f (A with entries), the per-column work
// (abs_ax_, den_) and for the equilibration the frame's row sums' vector as
// work: the next measure forms its denominators again.
template <class T>
void SolutionMeter<T>::form_columns(int f) {
  Frame& fr = frames_[f];
  const std::size_t n = static_cast<std::size_t>(A_.n);
  const bool transposed = trans_ != 0;
  take_room(fr.col);
  fr.col.assign(n, 1.0);
  if (f == 0) {
    std::vector<double> own;
    if (fr.sum.size() < n) own.resize(n);
    double* work = fr.sum.size() < n ? own.data() : fr.sum.data();
    equilibrate_into(rows(), transposed, EquilibrationSpans{work, fr.col.data(), abs_ax_.data(), den_.data()});
  } else {
    balanced_columns_into(rows(), transposed, frames_[0].col.size() == n ? frames_[0].col.data() : nullptr,
                          fr.col.data(), den_.data(), abs_ax_.data());
  }
  work_spent_ = true;
}

// A vector of n the frames no longer need goes to the room spare() hands
// out (where a slot is free; else it is freed).
template <class T>
void SolutionMeter<T>::keep_room(std::vector<double>& v) {
  const std::size_t n = static_cast<std::size_t>(std::max(A_.n, 0));
  for (std::vector<double>& r : room_) {
    if (v.size() == n && n > 0 && r.empty()) {
      r.swap(v);
      break;
    }
  }
  std::vector<double>().swap(v);
}

// A frame's vector formed again takes its room back from the spare room.
template <class T>
void SolutionMeter<T>::take_room(std::vector<double>& v) {
  if (!v.empty()) return;
  for (std::vector<double>& r : room_) {
    if (!r.empty()) {
      v.swap(r);
      return;
    }
  }
}

template <class T>
typename SolutionMeter<T>::Room SolutionMeter<T>::room() {
  const auto data = [](std::vector<double>& v) { return v.empty() ? nullptr : v.data(); };
  Room r;
  r.products = data(abs_ax_);
  r.denominators = data(den_);
  for (std::size_t k = 0; k < room_.size(); ++k) r.released[k] = data(room_[k]);
  return r;
}

template <class T>
void SolutionMeter<T>::release_frames() {
  // The equilibration's C stays until the balance, which starts from it,
  // is formed.
  if (!frames_[1].col.empty()) keep_room(frames_[0].col);
  keep_room(frames_[0].sum);
  std::vector<double>().swap(frames_[0].block_x);
  keep_room(frames_[1].sum);
  std::vector<double>().swap(frames_[1].block_x);
  blocks_ = MatrixBlocks{};
  blocks_formed_ = false;
  std::vector<float>().swap(row_count_);
  released_ = true;
}

template <class T>
const std::vector<double>& SolutionMeter<T>::column_scales() {
  if (!frames_[0].col.empty()) return frames_[0].col;
  return frame(0).col;
}

template <class T>
const std::vector<double>& SolutionMeter<T>::balanced_scales() {
  if (frames_[1].col.empty() && A_.n > 0) {
    if (A_.ia == nullptr) {
      frames_[1].col.assign(static_cast<std::size_t>(A_.n), 1.0);
    } else {
      form_columns(1);
    }
    // Once the frames were released the balance is all the estimate
    // needs: the equilibration's C, its start, goes to the spare room.
    if (released_) keep_room(frames_[0].col), frames_[0] = Frame{};
  }
  return frames_[1].col;
}

// |op(A)| |x| and the denominators |op(A)| |x| + |b| of one column.
template <class T>
void SolutionMeter<T>::denominators(const T* x, const T* b) {
  const i32 n = A_.n;
  abs_row_terms(rows(), trans_ != 0, [x](const T& v, i32 j) { return magnitude(v) * magnitude(x[j]); },
                abs_ax_.data());
  par_static<i32>(n, [&](i32 lo, i32 hi) {
    for (i32 i = lo; i < hi; ++i) den_[static_cast<std::size_t>(i)] = abs_ax_[static_cast<std::size_t>(i)] + magnitude(b[i]);
  });
}

template <class T>
void SolutionMeter<T>::block_norms(Frame& f, const T* x) {
  std::fill(f.block_x.begin(), f.block_x.end(), 0.0);
  const i32 n = A_.n;
  for (i32 j = 0; j < n; ++j) {
    const std::size_t u = static_cast<std::size_t>(j);
    const double v = magnitude(x[j]) / f.col[u];
    double& y = f.block_x[block_of_column(u)];
    if (!(v <= y)) y = v;  // a NaN stays
  }
}

// The contribution of row i of one column to its block's part: rho and
// eta (the residual, for rho never below its rounding floor, against b_i,
// or against the row's products where b_i is 0), and omega (the plain
// ratio, or omega2 where the row's denominator lies at rounding level in
// every one of the first `frames` frames, against the smallest spread
// s_i Y of its block).
template <class T>
void SolutionMeter<T>::take_row(i64 i, const T* r, const T* x, const T* b, int frames, BlockPart& s) const {
  const std::size_t u = static_cast<std::size_t>(i);
  const double ri = magnitude(r[i]);
  const double bi = magnitude(b[i]);
  const double ax = abs_ax_[u];
  if (!std::isfinite(ri) || !std::isfinite(bi) || !std::isfinite(magnitude(x[i])) || !std::isfinite(ax)) {
    s.not_finite = true;
    return;
  }
  if (row_count_[u] == 0.0f) {
    if (bi > 0.0 && s.empty_row_with_b == 0) s.empty_row_with_b = static_cast<i32>(i + 1);
    return;
  }
  const double beta = bi > 0.0 ? bi : ax;
  if (beta > 0.0) {
    const double floor = (static_cast<double>(row_count_[u]) + 1.0) * unit_roundoff * ax;
    const double ratio = std::max(ri, floor) / beta;
    if (ratio > s.rho) s.rho = ratio, s.rho_row = static_cast<i32>(i + 1);
    if (ri > floor) s.rho_unexplained = std::max(s.rho_unexplained, ri / beta);
    s.eta2 += static_cast<long double>(ri / beta) * (ri / beta);
    s.rows += 1;
  }
  if (ri == 0.0) return;
  const double den = den_[u];
  double ratio_den = den;
  if (frames > 0) {
    const double level = static_cast<double>(A_.n) * unit_roundoff;
    double spread = infinity;
    bool excused = true;
    for (int f = 0; f < frames && excused; ++f) {
      const Frame& fr = frames_[f];
      const double sy = fr.sum[u] * fr.block_x[block_of_row(u)];
      excused = den <= level * (sy + bi);
      spread = std::min(spread, sy);
    }
    if (excused) ratio_den = den + spread;
  }
  s.omega = std::max(s.omega, ratio_den > 0.0 ? ri / ratio_den : 1.0);
}

namespace {

// The measures of one column from the parts of its blocks of rows,
// combined in order.
ColumnMeasure measure_of(const std::vector<BlockPart>& parts) {
  BlockPart all;
  for (const BlockPart& p : parts) {
    all.omega = std::max(all.omega, p.omega);
    if (p.rho > all.rho) all.rho = p.rho, all.rho_row = p.rho_row;
    all.rho_unexplained = std::max(all.rho_unexplained, p.rho_unexplained);
    all.eta2 += p.eta2;
    all.rows += p.rows;
    all.not_finite = all.not_finite || p.not_finite;
    if (all.empty_row_with_b == 0) all.empty_row_with_b = p.empty_row_with_b;
  }
  ColumnMeasure out;
  out.empty_row_with_b = all.empty_row_with_b;
  if (all.not_finite) {
    out.finite = false;
    out.omega = out.plain = out.rho = out.eta = out.rho_unexplained = infinity;
    return out;
  }
  out.omega = all.omega;
  out.plain = all.omega;
  out.rho = all.rho;
  out.rho_row = all.rho_row;
  out.rho_unexplained = all.rho_unexplained;
  out.eta = all.rows > 0 ? static_cast<double>(std::sqrt(all.eta2 / static_cast<long double>(all.rows))) : 0.0;
  return out;
}

}  // namespace

template <class T>
ColumnMeasure SolutionMeter<T>::ratios(const T* r, const T* x, const T* b, int frames) const {
  const i32 n = A_.n;
  const i64 blocks = (static_cast<i64>(n) + block_rows - 1) / block_rows;
  std::vector<BlockPart> parts(static_cast<std::size_t>(blocks));
  par_static<i64>(blocks, [&](i64 lo, i64 hi) {
    for (i64 blk = lo; blk < hi; ++blk) {
      BlockPart s;
      const i64 end = std::min<i64>(n, (blk + 1) * block_rows);
      for (i64 i = blk * block_rows; i < end; ++i) take_row(i, r, x, b, frames, s);
      parts[static_cast<std::size_t>(blk)] = s;
    }
  });
  return measure_of(parts);
}

template <class T>
const std::vector<ColumnMeasure>& SolutionMeter<T>::measure(const T* r, const T* x, const T* b, bool excuse) {
  const i32 n = A_.n;
  if (n <= 0 || nb_ == 0) return columns_;
  if (released_) count_rows(), released_ = false;
  for (i32 k = 0; k < nb_; ++k) {
    const i64 o = static_cast<i64>(k) * n;
    denominators(x + o, b + o);
    ColumnMeasure m = ratios(r + o, x + o, b + o, 0);
    // The plain ratios bound omega from above: where they are within the
    // refinement target they are omega; otherwise the rows at rounding
    // level are told by the equilibration, and where a row it excuses
    // decides, by the balance too (each formed once, where first needed).
    // The rule reads the column alone, so that each column is measured as
    // it would be alone.
    if (m.finite && m.plain > accuracy::refinement_target && !excuse) m.excused = false;
    if (m.finite && m.plain > accuracy::refinement_target && excuse) {
      work_spent_ = false;
      block_norms(frame(0), x + o);
      if (work_spent_) denominators(x + o, b + o);  // a frame formed in the column's work
      const double first = ratios(r + o, x + o, b + o, 1).omega;
      if (first < m.plain) {
        work_spent_ = false;
        block_norms(frame(1), x + o);
        if (work_spent_) denominators(x + o, b + o);
        m.omega = ratios(r + o, x + o, b + o, 2).omega;
      }
    }
    columns_[static_cast<std::size_t>(k)] = m;
  }
  return columns_;
}

template <class T>
double SolutionMeter<T>::reach(const T* x, const T* b) {
  const i32 n = A_.n;
  if (n <= 0 || A_.ia == nullptr) return 0.0;
  double worst = 0.0;
  std::vector<double> bs;
  for (int f = 0; f < 2; ++f) {
    // The balance is formed only where the equilibration finds x within
    // reach (beyond it, the larger of the two is beyond it too).
    if (f == 1 && worst > accuracy::explained_reach) break;
    Frame& fr = frame(f);
    block_norms(fr, x);
    bs.assign(fr.block_x.size(), 0.0);
    for (i32 i = 0; i < n; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      if (fr.sum[k] > 0.0) {
        double& v = bs[block_of_row(k)];
        v = std::max(v, magnitude(b[i]) / fr.sum[k]);
      }
    }
    for (std::size_t c = 0; c < bs.size(); ++c) {
      const double xs = fr.block_x[c];
      if (!(xs <= infinity)) return infinity;  // a NaN
      if (xs == 0.0) continue;
      worst = std::max(worst, bs[c] > 0.0 ? xs / bs[c] : infinity);
    }
  }
  return worst;
}

template class SolutionMeter<double>;
template class SolutionMeter<std::complex<double>>;

}  // namespace velquor
