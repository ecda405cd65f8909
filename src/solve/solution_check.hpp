// The accuracy policy of every solve that forms the residual of its final x
// (refinement, CG/CGS preconditioned by the factor): what it measures, when
// refinement stops, and what the call reports.  Its constants are decided
// together and stated in one table (docs/user-guide.md, "What a solve
// promises").
//
// Measures of each right-hand side, for r = b - op(A) x:
//
//   plain   the componentwise backward error of Arioli, Demmel and Duff,
//           every row against its own terms: max over rows of |r_i| / d_i,
//           d_i = (|op(A)| |x| + |b|)_i, the smallest relative change of
//           the entries of A and b that makes x exact.  No scaling of rows
//           or columns changes it.
//   omega   the same, except that a row whose d_i lies at rounding level
//           is measured against d_i + s_i Y instead (their omega2: its own
//           terms are then rounding noise of terms that x brings elsewhere
//           in the row's block).  A row is at rounding level only where it
//           is so in two frames, each with its column scaling C, s_i =
//           ||(op(A) C)_i||_1 and Y = max |x_j| / C_j over the unknowns of
//           the row's block: d_i at most n u (s_i Y + |b_i|) in both, and
//           measured against the smaller s_i Y.  The blocks are the
//           connected parts of op(A) (common/balancing.hpp): an error of x
//           in one never reaches another's rows, and a block of one tiny
//           entry is never measured against the others' unknowns.  The
//           frames: the power-of-two equilibration R op(A) C
//           (common/equilibration.hpp), and the 1-norm balance of op(A),
//           unique up to one factor per block at its limit, so that it
//           moves with the units of rows and columns as far as its sweeps
//           reach that limit (the equilibration's sweeps stop at one of
//           many scalings, and another units may stop at another); where
//           they disagree the row counts with its plain ratio.  omega is
//           never above plain, and the frames are formed only once a
//           column's plain ratio is above the refinement target (most
//           solves never need them), the balance only once the
//           equilibration excuses a row that decides omega.  A
//           backward-stable solve that is refined brings omega to a few
//           units of roundoff whatever the condition of A.
//   rho     the residual against b row by row: max over rows of
//           max(|r_i|, f_i) / beta_i, with f_i = (e_i + 1) u (|op(A)| |x|)_i
//           the rounding floor of the computed r_i (e_i the entries of the
//           row, u the unit roundoff of double) and beta_i = |b_i|, or
//           (|op(A)| |x|)_i for a row whose b_i is 0.  A row that holds most
//           of ||b|| hides no other, and an x so large that the rounding of
//           A x exceeds b counts as leaving the equations unverified.
//   eta     the root mean square of r_i / beta_i: the progress of the whole
//           residual, which refinement watches beside omega (a few rows may
//           hold omega while the rest improve).
//   Each measure is the same when rows and columns are scaled.
//
// What the check decides from these measures, and in which order, is in
// solve/verdict.hpp.
#pragma once

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/accuracy_bounds.hpp"
#include "common/balancing.hpp"
#include "common/row_sums.hpp"
#include "solve/matvec.hpp"

namespace velquor {

/// The policy's constants.
namespace accuracy {
/// rho above this leaves the equations unsatisfied to what b asks.
inline constexpr double residual_tolerance = 1e-6;
/// A is singular to working precision where Skeel's condition of its
/// equilibration reaches this: 1/u = 2^53 less a factor of 8 for the
/// estimate (the estimator may fall short of the norm it estimates by a
/// few, and the weights' jitter moves it by at most 2 either way); LAPACK's
/// expert drivers draw the same line at a reciprocal condition of eps,
/// whatever n.
inline constexpr double singular_condition = 0x1p50;
/// Refinement stops once omega of every right-hand side is at most this:
/// four units of roundoff; or at most rounding_level (64 units, the
/// rounding of a residual of long rows) after a step that improved none.
inline constexpr double refinement_target = 0x1p-50;
inline constexpr double rounding_level = 0x1p-47;
/// A step improves a right-hand side when omega or eta falls below this
/// times its value before the step; refinement stops after
/// stalled_steps_limit steps in a row that improve none.  A steady
/// contraction of 0.5 to 0.9 a step goes on to the step limit.
inline constexpr double improvement = 0.9;
inline constexpr int stalled_steps_limit = 2;
/// The most refinement steps when iparam(8) is 0.
inline constexpr std::int32_t default_refinement_steps = 20;
}  // namespace accuracy

/// The measures of one right-hand side.
struct ColumnMeasure {
  double omega = 0.0;
  double plain = 0.0;               ///< omega with no row excused
  double rho = 0.0;
  double eta = 0.0;
  std::int32_t rho_row = 0;         ///< 1-based row of rho (0: none)
  std::int32_t empty_row_with_b = 0;  ///< first 1-based row of op(A) without entries where b_i != 0
  bool finite = true;               ///< x, r and b hold only finite values
  /// rho over the rows whose residual is above its rounding floor (0 where
  /// every row is within it): what of rho the rounding of A x does not
  /// explain.
  double rho_unexplained = 0.0;
  bool excused = true;  ///< omega read the rows at rounding level (or had no need to)
};

namespace accuracy {
/// An x at most this far beyond what b asks of it (||C^-1 x||_inf against
/// ||S^-1 b||_inf, s_i = ||(op(A) C)_i||_1) whose residual exceeds what b
/// asks only at rows where it lies within the rounding floor of their
/// terms needs no condition estimate: such a residual is at most about
/// (e + 1) u 2^20 (1e-9) of b's scale, so that b lies that close to A's
/// range and x solves the system whatever A's condition (a row whose b_i
/// sits below the rounding of its terms, as b = A 1 + 1e-13 on a grid).
/// An x grown along a near null vector is far beyond it.
inline constexpr double explained_reach = 0x1p20;
}  // namespace accuracy

namespace solution_check_detail {
/// What one block of rows of one column contributes to its measures.
struct BlockPart {
  double omega = 0.0;
  double rho = 0.0;
  double rho_unexplained = 0.0;
  std::int32_t rho_row = 0;
  long double eta2 = 0.0L;  // sum of (r_i / beta_i)^2
  std::int64_t rows = 0;    // rows in that sum
  bool not_finite = false;
  std::int32_t empty_row_with_b = 0;  // 1-based, first in the block
};
}  // namespace solution_check_detail

/// Measures solutions of op(A) x = b for nb right-hand sides of n values
/// each (vectors one after the other), op(A) = A^T (not conjugated) for a
/// nonzero `trans` on general storage.  The entry counts are formed once by
/// the constructor, the blocks, the frames and their row sums once where
/// first needed; each measure() forms |op(A)| |x| in one pass over the
/// stored entries.  A stored column outside 1..n is skipped, as the
/// products skip it; an explicitly stored zero holds no unknown.  The
/// passes give the same result for every team.
template <class T>
class SolutionMeter {
 public:
  SolutionMeter(std::int32_t trans, const CsrRef<T>& A, std::int32_t nb);

  /// The measures of each column of x with residuals r = b - op(A) x;
  /// without `excuse`, omega is the plain ratio (no frame formed: the first
  /// iterate of a refinement, which always takes a step, needs no more).
  const std::vector<ColumnMeasure>& measure(const T* r, const T* x, const T* b, bool excuse = true);

  /// C of the equilibration R op(A) C (n powers of two), formed on the
  /// first call that needs it.
  const std::vector<double>& column_scales();
  /// The column factors of the 1-norm balance of op(A), formed on the
  /// first call that needs it (in the work spare() hands out).
  const std::vector<double>& balanced_scales();
  /// Frees the frames' row sums, the blocks and the rows' counts, and the
  /// equilibration's C once the balance is formed (the balance's C stays):
  /// the condition estimate, which needs only the balance, runs in less
  /// memory.  A later call that needs them forms them again.
  void release_frames();

  /// How far beyond what b asks x reaches: the largest, over the blocks of
  /// op(A) and both frames, of max |x_j| / C_j against max |b_i| / s_i
  /// (+infinity for a block whose b is 0 while its x is not).
  double reach(const T* x, const T* b);

  /// Vectors of n doubles the meter does not need until its next
  /// measure(), which a caller may use until then: its per-column work,
  /// and what release_frames() and balanced_scales() left free of the
  /// frames (null where there is none).
  struct Room {
    double* products = nullptr;      ///< the work of |op(A)| |x|
    double* denominators = nullptr;  ///< the work of |op(A)| |x| + |b|
    std::array<double*, 3> released{};  ///< the frames' vectors released
  };
  Room room();

 private:
  // A column scaling with the row sums s_i = ||(op(A) C)_i||_1 and, for
  // the column being measured, Y of each block.
  struct Frame {
    std::vector<double> col;
    std::vector<double> sum;
    std::vector<double> block_x;
  };
  Frame& frame(int f);
  void form_columns(int f);
  void form_blocks();
  void count_rows();
  void keep_room(std::vector<double>& v);
  void take_room(std::vector<double>& v);
  std::size_t block_of_row(std::size_t i) const {
    return blocks_.row.empty() ? 0 : static_cast<std::size_t>(blocks_.row[i]);
  }
  std::size_t block_of_column(std::size_t j) const {
    return blocks_.col.empty() ? 0 : static_cast<std::size_t>(blocks_.col[j]);
  }
  void denominators(const T* x, const T* b);
  // Y = max |x_j| / C_j of each block for frame f.
  void block_norms(Frame& f, const T* x);
  // The measures of one column; rows at rounding level in the first
  // `frames` frames (0, 1 or 2) measured by omega2.
  ColumnMeasure ratios(const T* r, const T* x, const T* b, int frames) const;
  void take_row(std::int64_t i, const T* r, const T* x, const T* b, int frames,
                solution_check_detail::BlockPart& s) const;
  SparseRows<T> rows() const;

  std::int32_t trans_;
  CsrRef<T> A_;
  std::int32_t nb_;
  std::vector<float> row_count_;    // n: entries of row i of op(A) (0: an empty row)
  MatrixBlocks blocks_;             // formed with the first frame (no ids for one block)
  bool blocks_formed_ = false;
  bool work_spent_ = false;         // a frame was formed in abs_ax_ and den_
  bool released_ = false;           // release_frames() ran since the last measure
  Frame frames_[2];                 // the equilibration, the 1-norm balance (empty until formed)
  std::vector<double> abs_ax_;      // n: |op(A)| |x| of one column
  std::vector<double> den_;         // n: |op(A)| |x| + |b|
  std::array<std::vector<double>, 3> room_;  // n each (or empty): frames' vectors released, room()
  std::vector<ColumnMeasure> columns_;
};

}  // namespace velquor
