// One pass over a finished factor that compares every pivot with the sum of
// the terms of its elimination and with the scale of its row and column,
// and measures the factor's growth (pivot_quality.hpp).
//
// The terms a pivot receives from other supernodes come from the rows below
// their diagonal blocks; those of a supernode's own pivots from the columns
// of its diagonal block.  The supernodes are numbered children first, so on
// one thread a single walk over them in order does both: each diagonal
// block starts each position from the total its row (and column) has
// received from the supernodes before it, follows the block's
// interchanges, compares each pivot with what its position holds, takes
// the growth of the pivot's row (and column), and adds the terms of the
// pivot's column to the positions after it; then the rows below the block
// add the terms of their entries (and, for LU, those of their column of U)
// to the totals of their rows.  Each column of the factor is read once.
//
// The walk reads the factor in the order it is stored: a wide supernode's
// rows below its block are taken column by column (four at a time) as its
// pivots are, not in a second pass over its columns.  Its time goes to the
// latency of the memory more than to its arithmetic: the rows below each
// column of an LU block are requested from memory (one prefetch a cache
// line) as the block's part of the column is read, a few columns before
// their group of four reads them, in streams too short and too many for
// the processor's own prefetching (the 2D grid of 90,000 unknowns: about
// 7.5% of its LU factorization without, 5.5% with).  What it costs beside
// those reads is kept small, for the supernodes of one column that make up
// most of a 2D grid's factor as much as for the wide ones: the scale factors
// are gathered by position once (none where they are all one value, as
// for a grid's Laplacian: the walk then takes the one value), a run of LU
// supernodes of one column keeps what the walk carries from one to the
// next in locals, the totals of a row and of its column (or of the 2x2
// majorant, below) sit side by side so that the rows below a supernode
// take both with one access, the first group of four columns of an LU
// block's rows below writes their sums (nothing cleared first) and the
// last adds them straight into the totals of the rows (no pass of its own
// over them), a pivot forms its ratio's division and square roots only
// where the ratio could be the smallest so far or lies below the level
// from which pivots pass their rounding on (inherit), and the sums down a
// column of U in a diagonal block run in four partial sums, which do not
// wait on one another.  The scales of rows and columns are read only for
// a pivot that lies below u times their bound (EquilibratedUnits::
// size_bound): such a pivot comes back as a candidate, which the caller
// settles with the scales.  The same sums are added in the same order as
// when each group went through sums cleared first and a pass of their
// own: the findings are those of that walk, bit for bit.
//
// The pivots of an LU block and of an LDL^T block with 1x1 pivots inherit
// the rounding of the block's earlier pivots that lost four digits or more
// (inherit, pivot_quality.hpp), which are rare: the block keeps them with
// their ratios, and each later pivot adds their terms in it.
//
// On a team (where the factor is large enough for one, or the stage that
// just factorized ran on one and the factor has a few hundred thousand
// values per thread in supernodes large enough for their second reading)
// the walk is split in two sweeps shared among the threads: the rows below
// every block first, each thread into totals of its own in the
// factorization's spent work area, added in thread order afterwards (the
// same sums at every call of that team); then the diagonal blocks.  (A walk
// of subtrees of the elimination tree, one per thread, read each column
// once but left the top of the tree to one thread: on four threads it cost
// a third more than the two sweeps on the 30^3 grid.)  The exact-order
// mode, which promises the same bits for every team, walks on the calling
// thread.
//
// Two factors need no walk.  A Cholesky factor: its terms are all positive
// and add up to the diagonal entry of the matrix it factored, so that each
// pivot l_kk^2 is compared with a_kk directly, and it does not grow.  An
// LDL^T factor whose pivots are all 1x1 and of one sign: the terms of each
// row, l_kj^2 d_j, all have that sign, so the sum of their magnitudes is
// |a_kk - d_k| and M_kk = |a_kk| (same_sign_pivots).
//
// The LU weights.  Any positive weights w_k split |l_ik| |u_kj| into
// |l_ik|^2 w_k and |u_kj|^2 / w_k with the same Cauchy-Schwarz bounds; the
// walk first takes w_k = |u^e_kk| (pivot_quality.hpp).  Where the pivots
// were chosen by raw magnitudes in other units, a pivot can be small
// against its row of U and large against its column of L in the units of
// the equilibrated matrix, and that split then overstates the growth by
// orders of magnitude (a grid whose rows and columns are scaled by 2^+-20).
// So a factor that this first walk finds grown, or with a pivot at rounding
// level, is walked again with the weights that balance each pivot's column
// of L against its row of U in those units, w_k = max_j |u^e_kj| /
// max_i |l^e_ik| (one more pass over the factor for the largest entries),
// and that verdict counts: both bound the same sums, the second tightly.
//
// The factor's values are read in their own precision; magnitudes are
// compared squared where a modulus would need a square root (LU, LL^T), so
// that a complex factor costs no hypot per entry.
#include "factor_real/pivot_quality.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <omp.h>

#include "common/accuracy_bounds.hpp"
#include "common/scalar_traits.hpp"
#include "common/vector_helpers.hpp"
#include "factor_real/pivot_sums.hpp"

namespace velquor {

namespace {

using namespace pivot_sums;

template <class T>
class PivotSweep {
 public:
  PivotSweep(const SymbolicFactor& sf, const NumericFactor<T>& f, const PivotScan& scan)
      : sf_(sf), f_(f), form_(scan.form), hermitian_(scan.hermitian),
        lu_(scan.form == PivotForm::lu_partial || scan.form == PivotForm::lu_complete),
        bk_(scan.form == PivotForm::ldlt_bunch_kaufman), stride_(lu_ || bk_ ? 2 : 1),
        last_factored_(sf.n - std::max(sf.schur, 0)),
        units_(sf.perm != nullptr ? scan.units : EquilibratedUnits{}), scratch_(scan.scratch),
        scratch_length_(scan.scratch != nullptr ? scan.scratch_length : 0) {}

  // A Cholesky factor: l_kk^2 against the diagonal entry a_kk of the matrix
  // it factored (the sum of all the terms of row k), `diagonal` by the
  // caller's unknown.
  PivotQuality cholesky(const double* diagonal) const {
    PivotQuality q;
    if (f_.lnz == nullptr || sf_.xsuper == nullptr || sf_.xlnz == nullptr || sf_.perm == nullptr) return q;
    double smallest = q.smallest_ratio;
    bool zero = false;
    for (i32 J = 1; J <= sf_.nsuper; ++J) {
      const i32 w = width(J);
      if (w <= 0) break;
      const T* L = block(J);
      const i64 ld = rows(J);
      for (i32 k = 0; k < w; ++k) {
        const double p = abs2(L[k + k * ld]);
        const double a = std::fabs(diagonal[sf_.perm[first(J) + k - 1] - 1]);
        if (p == 0.0 || !std::isfinite(p)) {
          zero = true;
        } else if (a > 0.0) {
          smallest = std::min(smallest, p / a);
        }
      }
    }
    q.smallest_ratio = smallest;
    q.zero_pivot = zero;
    return q;
  }

  // An LDL^T factor (real or Hermitian) whose pivots are all 1x1 and of
  // one sign: each pivot d_k against |a_kk - d_k|, the sum of the
  // magnitudes of its terms, `diagonal` the real diagonal of the matrix it
  // factored by the caller's unknown.  M_kk is then |a_kk|, at most the
  // largest entry of the equilibrated matrix (2), and a pivot small against
  // its row and column is one at rounding level (pivot_quality.hpp, the
  // Cholesky factor).  False, with q untouched, for any other factor.
  bool same_sign(const double* diagonal, PivotQuality& q) const {
    if (lu_ || form_ == PivotForm::cholesky || (is_complex_v<T> && !hermitian_)) return false;
    if (f_.lnz == nullptr || sf_.xsuper == nullptr || sf_.xlnz == nullptr || sf_.perm == nullptr) return false;
    if (form_ == PivotForm::ldlt_bunch_kaufman && f_.pivot == nullptr) return false;
    const i32 count = factored_supernodes();
    // Each pivot costs about one miss of the cache: shared where the
    // stage has a team and the supernodes are many (each read once, so
    // that small ones share as well as large).
    const int team = scan_team(i64{count} * same_sign_values_per_supernode, stage_team_piece);
    std::vector<SignRun> part(static_cast<std::size_t>(std::max(team, 1)));
    par_static_on<i32>(team, count, [&](i32 b, i32 e) {
      part[static_cast<std::size_t>(team > 1 ? omp_get_thread_num() : 0)] = same_sign_run(diagonal, b + 1, e + 1);
    });
    SignRun all;
    for (const SignRun& r : part) all.merge(r);
    if (!all.ok || all.sign == 0) return false;
    q.smallest_ratio = all.smallest;
    q.zero_pivot = false;
    q.small_pivot = false;
    q.growth = 2.0;
    return true;
  }

  PivotQuality run() {
    PivotQuality q;
    if (f_.lnz == nullptr || sf_.xsuper == nullptr || sf_.xlnz == nullptr || sf_.xlindx == nullptr ||
        sf_.nsuper <= 0)
      return q;
    if (lu_ && (f_.unz == nullptr || sf_.xunz == nullptr)) return q;
    if (bk_ && f_.pivot == nullptr) return q;
    count_ = factored_supernodes();
    if (count_ == 0) return q;
    double* room = scratch_;
    i64 length = scratch_length_;
    place_units(room, length);
    Findings all = walk(nullptr, room, length);
    double growth = all.growth(lu_);
    if (lu_ && !all.zero && suspicious(all.smallest, growth)) {
      // The balanced weights: their ratios and growth bound the same sums
      // more tightly.
      const std::vector<double> weights = balanced_weights();
      Findings tight = walk(weights.data(), room, length);
      all.smallest = tight.smallest;
      growth = std::min(growth, tight.growth(true));
    }
    q.smallest_ratio = all.smallest;
    q.zero_pivot = all.zero;
    q.small_pivot = all.small;
    q.growth = growth;
    q.maybe_small = std::move(all.maybe_small);
    return q;
  }

 private:
  static constexpr bool single = std::is_same_v<real_t<T>, float>;
  static constexpr double unit = single ? 0x1p-24 : 0x1p-53;

  // The values per thread of a walk shared on the team of the stage (a
  // region costs tens of microseconds there, a quarter of a million values
  // a few hundred), and the values its supernodes must hold on average.
  static constexpr i64 stage_team_values = i64{1} << 18;
  static constexpr double stage_team_piece = 128.0;
  // What each supernode costs the same-sign pass, as values of a pass over
  // stored values (about one miss of the cache for its diagonal): on the
  // team of the stage, one thread per 4,096 supernodes.
  static constexpr i64 same_sign_values_per_supernode = 64;
  // The pivots of a block whose rounding its later pivots inherit (inherit)
  // are its most cancelled ones, at most this many: the terms of the worst
  // dominate what a pivot inherits, and a block of many such pivots (an
  // indefinite system's) costs each later pivot this many products at most.
  static constexpr std::size_t max_sources = 8;

  // What the pivots of a run of supernodes show for same_sign: all 1x1,
  // nonzero and finite, of one sign (0: none seen), and the smallest
  // |d_k| / |a_kk - d_k|.
  struct SignRun {
    bool ok = true;
    int sign = 0;
    double smallest = infinity;
    void merge(const SignRun& o) {
      ok = ok && o.ok && !(sign != 0 && o.sign != 0 && sign != o.sign);
      if (sign == 0) sign = o.sign;
      smallest = std::min(smallest, o.smallest);
    }
  };

  SignRun same_sign_run(const double* diagonal, i32 from, i32 to) const {
    SignRun run;
    std::vector<i32> p;
    // d_k against the terms of the unknown that ends at position k.
    const auto take = [&](double d, i32 unknown) {
      if (d == 0.0 || !std::isfinite(d)) return false;
      const int s = d > 0.0 ? 1 : -1;
      if (run.sign == 0) run.sign = s;
      if (s != run.sign) return false;
      const double terms = std::fabs(diagonal[unknown - 1] - d);
      if (terms > 0.0) run.smallest = std::min(run.smallest, std::fabs(d) / terms);
      return true;
    };
    for (i32 J = from; J < to && run.ok; ++J) {
      const i32 w = width(J);
      const T* L = block(J);
      const i32* piv = row_pivots(J);
      const i32* perm = sf_.perm + (first(J) - 1);
      if (w == 1) {
        if ((piv != nullptr && piv[0] < 1) || !take(static_cast<double>(real_part(L[0])), perm[0])) run.ok = false;
        continue;
      }
      const i64 ld = rows(J);
      if (p.size() < static_cast<std::size_t>(w)) p.resize(static_cast<std::size_t>(w));
      // Interchanges of 1x1 pivots, interleaved or applied to the whole
      // block, end in the same positions.
      if (piv != nullptr)
        for (i32 k = 0; k < w; ++k)
          if (piv[k] < 1) run.ok = false;
      if (!run.ok) break;
      final_positions(piv, w, p.data());
      for (i32 k = 0; k < w && run.ok; ++k)
        if (!take(static_cast<double>(real_part(L[k + k * ld])), perm[p[k]])) run.ok = false;
    }
    return run;
  }

  // The threads a pass over `values` stored values shares among: a team
  // where the pass is worth one on its own (vector_team), or, inside a
  // stage that runs on a team already (the factorization that just ended
  // on it, whose threads wait in the runtime), one thread per
  // stage_team_values values where its pieces are large enough, at least
  // `piece` values on average (the walk of a team reads each supernode
  // twice, and a factor of small supernodes, a 2D grid's, gains nothing
  // from two threads).
  static int scan_team(i64 values, double piece) {
    const int team = vector_team(values);
    if (team > 1 || omp_in_parallel() || piece < stage_team_piece) return team;
    return within_call(static_cast<int>(std::min<i64>(values / stage_team_values, 1 << 20)));
  }

  // Work of one thread: the sums of a diagonal block's positions (and the
  // majorants of a Bunch-Kaufman block), the weights of its pivots (LU),
  // its final positions, the scale factors of its rows and columns and the
  // sums (or scale factors) of the rows below it.
  struct Scratch {
    std::vector<double> m, x, wr, wc, rs, cs, ub, row, col;
    std::vector<i32> p, c;
    // The block's pivots whose rounding the later ones inherit: their
    // block-local index and amplification (inherit).
    std::vector<std::pair<i32, double>> sources;

    void fit_block(i32 w) {
      if (m.size() < static_cast<std::size_t>(w)) {
        const std::size_t u = static_cast<std::size_t>(w);
        for (std::vector<double>* v : {&m, &x, &wr, &wc, &rs, &cs, &ub}) v->resize(u);
        p.resize(u);
        c.resize(u);
      }
    }
    void fit_below(i32 m_rows, bool both) {
      if (row.size() < static_cast<std::size_t>(m_rows)) row.resize(static_cast<std::size_t>(m_rows));
      if (both && col.size() < static_cast<std::size_t>(m_rows)) col.resize(static_cast<std::size_t>(m_rows));
    }
  };

  i32 first(i32 J) const { return sf_.xsuper[J - 1]; }
  i32 width(i32 J) const { return std::min(sf_.xsuper[J] - 1, last_factored_) - first(J) + 1; }
  i32 rows(i32 J) const { return static_cast<i32>(sf_.xlnz[first(J)] - sf_.xlnz[first(J) - 1]); }
  const T* block(i32 J) const { return f_.lnz + (sf_.xlnz[first(J) - 1] - 1); }
  const T* ublock(i32 J) const { return f_.unz + (sf_.xunz[first(J) - 1] - 1); }
  bool two_by_two(const i32* piv, i32 k, i32 w) const { return bk_ && piv[k] < 0 && k + 1 < w; }
  const i32* row_pivots(i32 J) const { return f_.pivot != nullptr ? f_.pivot + (first(J) - 1) : nullptr; }
  const i32* col_pivots(i32 J) const {
    return f_.pivot_col != nullptr ? f_.pivot_col + (first(J) - 1) : nullptr;
  }
  // The rows of J below its diagonal block (factor positions, 1-based).
  const i32* below_rows(i32 J) const { return sf_.lindx + (sf_.xlindx[J - 1] - 1) + sf_.width(J); }
  // The caller's row and column (0-based) at factor position pos (before
  // the interchanges within its supernode).
  i32 row_unknown(i64 pos) const {
    const i32 c = sf_.perm[pos] - 1;
    return units_.rows != nullptr ? units_.rows[c] - 1 : c;
  }
  i32 col_unknown(i64 pos) const { return sf_.perm[pos] - 1; }
  // The scale factors of the row and the column at factor position pos.
  double row_factor(i64 pos) const { return pos_r_ != nullptr ? pos_r_[pos] : uniform_r_; }
  double col_factor(i64 pos) const { return pos_c_ != nullptr ? pos_c_[pos] : uniform_c_; }
  // The supernodes with factored columns (those of a Schur block come last).
  i32 factored_supernodes() const {
    if (last_factored_ >= sf_.n) return sf_.nsuper;
    i32 count = 0;
    while (count < sf_.nsuper && width(count + 1) > 0) ++count;
    return count;
  }
  i64 entries() const { return sf_.xlnz[first(count_) + width(count_) - 1] - 1; }
  // The values a walk reads: the entries of L (and of U's rows beside them).
  i64 values() const { return (lu_ ? 2 : 1) * entries(); }
  // The values of the average supernode.
  double piece() const { return static_cast<double>(values()) / std::max(count_, 1); }

  // A pivot ratio at rounding level, or growth past what one substitution
  // bears.
  bool suspicious(double smallest, double growth) const {
    const Precision precision = single ? Precision::single_precision : Precision::double_precision;
    return smallest < rounding_level_ratio(precision, sf_.n) || grew_past_one_substitution(growth, precision, sf_.n);
  }

  // Room of the sweep's own where the work area cannot hold its arrays,
  // left uninitialized (each user writes before it reads).
  struct Own {
    std::unique_ptr<double[]> values;
    i64 length = 0;
    double* fit(i64 count) {
      if (count > length) values.reset(new double[static_cast<std::size_t>(count)]), length = count;
      return values.get();
    }
  };

  // `count` doubles at the start of `room` where its `length` holds them
  // (room and length then move past them), else in `own`.
  static double* place(i64 count, double*& room, i64& length, Own& own) {
    if (room != nullptr && count <= length) {
      double* p = room;
      room += count;
      length -= count;
      return p;
    }
    return own.fit(count);
  }

  // The scale factors of the row and the column at each factor position,
  // read once through the permutation (and the row matching) so that the
  // walk reads them in order; none where they are all one value (1 without
  // units), which the walk then takes from uniform_r_ and uniform_c_.
  void place_units(double*& room, i64& length) {
    const i64 n = std::max(last_factored_, 0);
    const bool uniform = units_.uniform_row > 0.0 && units_.uniform_col > 0.0;
    if (units_.row_scale == nullptr || uniform) {
      uniform_r_ = uniform ? units_.uniform_row : 1.0;
      uniform_c_ = uniform && lu_ ? units_.uniform_col : uniform_r_;
      return;
    }
    pos_r_ = place(n, room, length, own_r_);
    pos_c_ = lu_ ? place(n, room, length, own_c_) : pos_r_;
    const double* rs = units_.row_scale;
    const double* cs = units_.col_scale;
    const double* rd = units_.row_scaled_by;
    const double* cd = units_.col_scaled_by;
    par_static_on<i64>(vector_team(n), n, [&](i64 b, i64 e) {
      for (i64 i = b; i < e; ++i) {
        const i32 r = row_unknown(i);
        pos_r_[i] = rd != nullptr ? rs[r] / rd[r] : rs[r];
      }
      if (lu_) {
        for (i64 i = b; i < e; ++i) {
          const i32 c = col_unknown(i);
          pos_c_[i] = cd != nullptr ? cs[c] / cd[c] : cs[c];
        }
      }
    });
  }

  // The totals of the terms each row (and, for LU, column; for
  // Bunch-Kaufman, the majorant of its 2x2 blocks) receives from the
  // supernodes below whose diagonal blocks it lies, stride_ values per
  // position, placed as place() does.
  void place_totals(double*& room, i64& length) {
    const i64 totals = stride_ * static_cast<i64>(sf_.n);
    terms_ = place(totals, room, length, own_terms_);
    std::fill(terms_, terms_ + totals, 0.0);
  }

  // lhs against u times the larger scale of the row at position a and of
  // the column (LU) or row at position b, times `factor`: decided where the
  // units hold the scales, else kept as a candidate where it lies below u
  // times their bound.
  void small_test(Findings& out, double lhs, double factor, i64 a, i64 b) const {
    if (units_.row_size != nullptr || !(lhs >= small_floor_ * factor)) small_against(out, lhs, factor, a, b);
  }
  void small_against(Findings& out, double lhs, double factor, i64 a, i64 b) const {
    if (units_.row_scale == nullptr) {
      if (lhs < unit * factor) out.small = true;
      return;
    }
    if (units_.row_size != nullptr) {
      const double sa = units_.row_size[row_unknown(a)];
      const double sb = lu_ ? units_.col_size[col_unknown(b)] : units_.row_size[row_unknown(b)];
      if (lhs < unit * std::max(sa, sb) * factor) out.small = true;
      return;
    }
    if (lhs < unit * units_.size_bound * factor)
      out.maybe_small.push_back({lhs, factor, row_unknown(a), lu_ ? col_unknown(b) : row_unknown(b), lu_});
  }

  // The parts of a supernode a sweep reads: the rows below its diagonal
  // block (and for LU U's rows beside them), its diagonal block, or all
  // its columns.
  enum class Part { below, block, whole };

  // The values J's part costs to read, with what each supernode costs
  // beside its values (its positions, weights and scales) as 64 more.
  i64 work(i32 J, Part part) const {
    const i64 w = width(J), r = rows(J), m = r - sf_.width(J), sides = lu_ ? 2 : 1;
    switch (part) {
      case Part::below:
        return sides * w * m + w + 64;
      case Part::block:
        return w * w + w + 64;
      case Part::whole:
        break;
    }
    return sides * w * r + w + 64;
  }

  // body(J, scratch, findings) for every factored supernode, the
  // supernodes shared among the threads in runs of about equal work for
  // the part the sweep reads; the findings of the threads merged into
  // `all` in thread order.  The runs depend on the factor's structure
  // alone.
  template <class Body>
  void for_supernodes(int team, Part part, Findings& all, Body&& body) const {
    if (team <= 1) {
      Scratch s;
      for (i32 J = 1; J <= count_; ++J) body(J, s, all);
      return;
    }
    std::vector<i64> start(static_cast<std::size_t>(count_) + 1, 0);
    for (i32 J = 1; J <= count_; ++J) start[J] = start[J - 1] + work(J, part);
    const i64 total = start[count_];
    std::vector<Findings> found(static_cast<std::size_t>(team), Findings(source_ratio_));
#pragma omp parallel num_threads(team)
    {
      const i64 t = omp_get_thread_num(), threads = omp_get_num_threads();
      const i64 lo = total / threads * t + total % threads * t / threads;
      const i64 hi = t + 1 == threads ? total : total / threads * (t + 1) + total % threads * (t + 1) / threads;
      Scratch s;
      Findings& mine = found[static_cast<std::size_t>(t)];
      // The supernodes whose work starts in [lo, hi).
      i32 J = static_cast<i32>(std::lower_bound(start.begin(), start.begin() + count_, lo) - start.begin()) + 1;
      for (; J <= count_ && start[J - 1] < hi; ++J) body(J, s, mine);
    }
    for (Findings& f : found) all.merge(f);
  }

  // One walk over the factor (LU: with the weights of the pivots in the
  // units of the equilibrated matrix by position, or null for |u^e_kk|),
  // its totals in `room` as far as it holds them.
  Findings walk(const double* weights, double* room, i64 length) {
    Findings all(source_ratio_);
    weights_ = weights;
    if (shared_walk(all, room, length)) return all;
    place_totals(room, length);
    Scratch s;
    for (i32 J = 1; J <= count_;) J = walk_one(J, count_, s, all, terms_);
    return all;
  }

  // The walk of supernode J (and, for LU, of the supernodes of one column
  // after it up to `last`) with its positions' totals in `terms`; returns
  // the supernode after those walked.
  i32 walk_one(i32 J, i32 last, Scratch& s, Findings& out, double* terms) const {
    if (width(J) != 1) {
      diagonal_block(J, s, out, terms, true);
      return J + 1;
    }
    if (lu_) return lu_single_run(J, last, out, terms);
    single_column(J, out, terms);
    return J + 1;
  }

  // The two sweeps of a team (the rows below every block, then the
  // blocks), where the work is worth a team, the exact-order mode does not
  // ask for the calling thread, and the threads' totals fit the spent work
  // area or a quarter of the factor's values; false otherwise.
  bool shared_walk(Findings& all, double* room, i64 length) {
    if (sf_.tables.exact_order) return false;
    int team = scan_team(values(), piece());
    if (team <= 1) return false;
    const i64 n = sf_.n;
    const i64 per_thread = stride_ * n;
    place_totals(room, length);
    // The team's totals in the spent work area, else in room of their own
    // that stays small beside the factor (a quarter of its values): as
    // many threads as either holds.
    const i64 held = std::max(room != nullptr ? length : 0, values() / 4) / per_thread;
    team = static_cast<int>(std::min<i64>(team, held));
    if (team <= 1) return false;
    const i64 team_totals = team * per_thread;
    if (room == nullptr || team_totals > length) {
      room = team_terms_.fit(team_totals);
    }
    par_static_on<i64>(team, team_totals, [room](i64 lo, i64 hi) { std::fill(room + lo, room + hi, 0.0); });
    Findings none;
    for_supernodes(team, Part::below, none, [&](i32 J, Scratch& s, Findings&) {
      double* own = room + omp_get_thread_num() * per_thread;
      if (lu_) lu_weights(J, s);
      below(J, s, own);
    });
    par_static_on<i64>(team, per_thread, [&](i64 lo, i64 hi) {
      for (int t = 0; t < team; ++t) {
        const double* own = room + t * per_thread;
        for (i64 i = lo; i < hi; ++i) terms_[i] += own[i];
      }
    });
    for_supernodes(team, Part::block, all,
                   [&](i32 J, Scratch& s, Findings& mine) { diagonal_block(J, s, mine, terms_, false); });
    return true;
  }

  // Where the interchanges of a record applied to the whole block put each
  // position: p[k] = the block-local index (0-based) that ends at k.
  static void final_positions(const i32* piv, i32 w, i32* p) {
    for (i32 k = 0; k < w; ++k) p[k] = k;
    if (piv == nullptr) return;
    for (i32 k = 0; k < w; ++k) {
      const i32 e = piv[k] - 1;
      if (e >= 0 && e < w && e != k) std::swap(p[k], p[e]);
    }
  }

  // Where the rows and (LU) columns of J's pivots started: s.p and s.c; and
  // for LU the scale factors of the row and the column each pivot has.
  void block_positions(i32 J, i32 w, Scratch& s) const {
    s.fit_block(w);
    s.sources.clear();
    final_positions(form_ == PivotForm::cholesky ? nullptr : row_pivots(J), w, s.p.data());
    if (form_ == PivotForm::lu_complete) {
      final_positions(col_pivots(J), w, s.c.data());
    } else {
      for (i32 k = 0; k < w; ++k) s.c[k] = k;
    }
    if (lu_) {
      const i64 f = first(J) - 1;
      for (i32 k = 0; k < w; ++k) {
        s.rs[k] = row_factor(f + s.p[k]);
        s.cs[k] = col_factor(f + s.c[k]);
      }
    }
  }

  // Pivot k of a diagonal block with the rounding it inherits from the
  // block's earlier pivots that lost four digits or more (below
  // source_ratio_; pivot_quality.hpp), kept in s.sources (the max_sources
  // most cancelled): with a_j = 1 / (the ratio of pivot j) for those,
  // pivot k counts with the ratio 1 / a_k, a_k = reference / pivot +
  // sum_j a_j term(j) / pivot, term(j) the term of pivot j in pivot k's
  // elimination (|l_kj| |u_jk|, or |l_kj|^2 |d_j|), where it inherits
  // anything; it becomes a source itself by its own ratio alone.
  // `reference` is the sum of its terms the walk compares it with.
  template <class Term>
  void inherit(Scratch& s, Findings& out, i32 k, double pivot, double reference, const Term& term) const {
    if (!(pivot > 0.0 && pivot < infinity)) return;
    double inherited = 0.0;
    for (const auto& [j, a] : s.sources) inherited += a * term(j);
    const double own = reference / pivot;
    if (inherited > 0.0) out.take_smallest(1.0 / (own + inherited / pivot));
    if (own * source_ratio_ < 1.0) return;
    if (s.sources.size() < max_sources) {
      s.sources.emplace_back(k, own);
      return;
    }
    auto weakest = std::min_element(s.sources.begin(), s.sources.end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; });
    if (weakest->second < own) *weakest = {k, own};
  }

  // The equilibrated weight of pivot k of J: the balanced weight where the
  // walk has them, else |u^e_kk|.
  double lu_weight(i64 f, i32 k, double ukk, const Scratch& s) const {
    return weights_ != nullptr ? weights_[f + k] : ukk * s.rs[k] * s.cs[k];
  }

  // The weights of J's pivots for the LU sums (pivot_quality.hpp): with
  // w^e_k the weight in the units of the equilibrated matrix and r_k the
  // scale of the pivot's row, its row terms weigh w^e_k / r_k^2, its column
  // terms r_k^2 / w^e_k.
  void lu_weights(i32 J, Scratch& s) const {
    const i32 w = width(J);
    const i64 f = first(J) - 1;
    const T* L = block(J);
    const i64 ld = rows(J);
    block_positions(J, w, s);
    for (i32 k = 0; k < w; ++k) {
      const double we = lu_weight(f, k, magnitude(L[k + k * ld]), s);
      const double r2 = s.rs[k] * s.rs[k];
      s.wr[k] = we / r2;
      s.wc[k] = r2 / we;
    }
  }

  // The 1x1 and 2x2 pivots of a Bunch-Kaufman block: s.c[j] = 1 for a 1x1
  // pivot, 2 for the first column of a 2x2 block and 0 for its second;
  // s.p[j] the position (block-local) each row started at after every
  // interchange, which the rows of a 2x2 block keep from its step on.
  void bunch_kaufman_layout(i32 J, i32 w, Scratch& s) const {
    s.fit_block(w);
    const i32* piv = row_pivots(J);
    i32* at_first = s.p.data();
    i32* kind = s.c.data();
    for (i32 k = 0; k < w; ++k) at_first[k] = k;
    i32 k = 0;
    while (k < w) {
      const i32 e = piv[k];
      if (!two_by_two(piv, k, w)) {
        if (e >= 1 && e <= w && e - 1 != k) std::swap(at_first[k], at_first[e - 1]);
        kind[k] = 1;
        k += 1;
      } else {
        if (-e >= 1 && -e <= w && -e - 1 != k + 1) std::swap(at_first[k + 1], at_first[-e - 1]);
        kind[k] = 2;
        kind[k + 1] = 0;
        k += 2;
      }
    }
  }

  // Adds the terms the columns of J give each row below its diagonal block
  // (and, for LU, each column to the right of it; for Bunch-Kaufman, the
  // majorant of its 2x2 blocks) to `totals`, stride_ values per position;
  // for LU the weights of J's pivots are in s.
  void below(i32 J, Scratch& s, double* totals) const {
    const i32 w = width(J);
    const i32 r = rows(J);
    const i32 top = sf_.width(J);
    const i32 m = r - top;
    if (m <= 0) return;
    const T* L = block(J);
    const i64 ld = r;
    const i32* at = below_rows(J);
    const auto column = [&](i32 j) { return L + top + static_cast<i64>(j) * ld; };
    if (lu_) {
      const T* U = ublock(J);
      const auto ucolumn = [&](i32 j) { return U + static_cast<i64>(j) * m; };
      if (w == 1) {
        scatter_pairs(totals, at, m, column(0), U, s.wr[0], s.wc[0]);
        return;
      }
      s.fit_below(m, true);
      double* row = s.row.data();
      double* col = s.col.data();
      std::fill(row, row + m, 0.0);
      std::fill(col, col + m, 0.0);
      const auto every = [](i32) { return true; };
      add_columns<T>(row, m, w, column, s.wr.data(), every);
      add_columns<T>(col, m, w, ucolumn, s.wc.data(), every);
      add_rows_below(J, m, s, totals);
      return;
    }
    const auto diag = [&](i32 j) { return L[j + static_cast<i64>(j) * ld]; };
    const auto weight = [&](i32 j) {
      return form_ == PivotForm::cholesky ? 1.0 : d_modulus(diag(j), hermitian_);
    };
    if (w == 1) {
      const T* l = column(0);
      const double g = weight(0);
      for (i32 t = 0; t < m; ++t) totals[stride_ * (static_cast<i64>(at[t]) - 1)] += abs2(l[t]) * g;
      return;
    }
    s.fit_block(w);
    s.fit_below(m, bk_);
    double* row = s.row.data();
    std::fill(row, row + m, 0.0);
    double* g = s.wr.data();
    for (i32 j = 0; j < w; ++j) g[j] = weight(j);
    if (!bk_) {
      add_columns<T>(row, m, w, column, g, [](i32) { return true; });
      add_rows_below(J, m, s, totals);
      return;
    }
    // The 1x1 pivots four columns at a time; each 2x2 block of D with its
    // off-diagonal entry, and its majorant apart.
    bunch_kaufman_layout(J, w, s);
    const i32* kind = s.c.data();
    const i32* at_first = s.p.data();
    double* extra = s.col.data();
    std::fill(extra, extra + m, 0.0);
    add_columns<T>(row, m, w, column, g, [kind](i32 j) { return kind[j] == 1; });
    const i64 f = first(J) - 1;
    for (i32 j = 0; j + 1 < w; ++j) {
      if (kind[j] != 2) continue;
      const double rho = row_factor(f + at_first[j + 1]) / row_factor(f + at_first[j]);
      add_pair(row, extra, m, column(j), column(j + 1), g[j], magnitude(L[j + 1 + static_cast<i64>(j) * ld]), g[j + 1],
               rho);
    }
    add_rows_below(J, m, s, totals);
  }

  // The LU supernodes of one column from J on, up to the next wider one or
  // `last` (most of a 2D grid's): single_column's work with what the walk keeps
  // across them in locals, which the stores of the rows' sums cannot
  // touch.  The pivots this path does not take (a pivot neither positive
  // nor finite once scaled, the balanced weights, one below the small
  // bound) go through single_column or small_against.  Returns the
  // supernode after the run.
  i32 lu_single_run(i32 J, i32 last, Findings& out, double* terms) const {
    const i32* xsuper = sf_.xsuper;
    const i64* xlnz = sf_.xlnz;
    const i64* xlindx = sf_.xlindx;
    const i64* xunz = sf_.xunz;
    const i32* lindx = sf_.lindx;
    const T* lnz = f_.lnz;
    const T* unz = f_.unz;
    const double* pr = pos_r_;
    const double* pc = pos_c_;
    const double ratio = uniform_c_ / uniform_r_;
    const double floor = small_floor_;
    const bool sizes = units_.row_size != nullptr;
    double smallest = out.smallest, reach2 = out.reach2, grown_rows = out.rows, grown_cols = out.cols;
    const auto store = [&] {
      out.smallest = smallest;
      out.reach = out.reach_of(smallest);
      out.reach2 = reach2;
      out.rows = grown_rows;
      out.cols = grown_cols;
    };
    const auto load = [&] {
      smallest = out.smallest;
      reach2 = out.reach2;
      grown_rows = out.rows;
      grown_cols = out.cols;
    };
    for (i32 first = xsuper[J - 1]; J <= last; ++J) {
      const i32 next = xsuper[J];
      if (std::min(next - 1, last_factored_) != first) break;
      const i64 f = first - 1;
      const i64 start = xlnz[f];
      const T* L = lnz + (start - 1);
      const i32 top = next - first;
      const double ukk = magnitude(L[0]);
      const double r = pr != nullptr ? pr[f] : uniform_r_, c = pc != nullptr ? pc[f] : uniform_c_;
      const double e = ukk * r * c;
      if (weights_ != nullptr || !(e > 0.0 && e < infinity) || sizes || !(e >= floor)) {
        store();
        single_column(J, out, terms);
        load();
        first = next;
        continue;
      }
      const double mr = terms[2 * f], mc = terms[2 * f + 1];
      // Findings::ratio_of_sums for a nonzero finite pivot.
      if (mr > 0.0 && mc > 0.0) {
        const double bound = reach2 * mr * mc;
        if (!(ukk * ukk > bound && bound >= std::numeric_limits<double>::min())) {
          const double reference = std::sqrt(mr) * std::sqrt(mc);
          const double q = reference > 0.0 ? ukk / reference : infinity;
          if (q < smallest) smallest = q, reach2 = out.reach2_of(q);
        }
      }
      Findings::grow(grown_rows, r * r * mr + e);
      Findings::grow(grown_cols, c * c * mc + e);
      const double wr = ukk * (pr != nullptr ? c / r : ratio);
      const i32 m = static_cast<i32>(xlnz[f + 1] - start) - top;
      scatter_pairs(terms, lindx + (xlindx[J - 1] - 1) + top, m, L + top, unz + (xunz[f] - 1), wr, 1.0 / wr);
      first = next;
    }
    store();
    return J;
  }

  // A supernode of one column, most of those of a 2D grid: its pivot and
  // the rows below it at once (diagonal_block and below without the
  // bookkeeping of interchanges and blocks).
  void single_column(i32 J, Findings& out, double* terms) const {
    const i64 f = first(J) - 1;
    const i64 start = sf_.xlnz[f];
    const T* L = f_.lnz + (start - 1);
    const i32 top = sf_.xsuper[J] - sf_.xsuper[J - 1];
    const i32 m = static_cast<i32>(sf_.xlnz[f + 1] - start) - top;
    const i32* at = sf_.lindx + (sf_.xlindx[J - 1] - 1) + top;
    const T* l = L + top;
    if (lu_) {
      const double mr = terms[2 * f], mc = terms[2 * f + 1];
      const double ukk = magnitude(L[0]);
      const double r = row_factor(f), c = col_factor(f);
      out.ratio_of_sums(ukk, mr, mc);
      const double e = ukk * r * c;
      small_test(out, e, 1.0, f, f);
      const double r2 = r * r;
      if (weights_ == nullptr && e > 0.0 && e < infinity) {
        // w^e = |u^e_kk|: its own term is e in both sums, and its row terms
        // weigh |u_kk| c / r (e / r^2, exactly where the factors are powers
        // of two), its column terms the inverse.
        out.row(r2 * mr + e);
        out.col(c * c * mc + e);
        const double wr = ukk * (c / r);
        scatter_pairs(terms, at, m, l, f_.unz + (sf_.xunz[f] - 1), wr, 1.0 / wr);
        return;
      }
      const double we = weights_ != nullptr ? weights_[f] : e;
      out.row(r2 * mr + we);
      out.col(c * c * mc + e * (e / we));
      scatter_pairs(terms, at, m, l, ublock(J), we / r2, r2 / we);
      return;
    }
    const bool cholesky = form_ == PivotForm::cholesky;
    const double mr = terms[stride_ * f];
    const double d = cholesky ? abs2(L[0]) : d_modulus(L[0], hermitian_);
    out.ratio(d, mr);
    const double s2 = row_factor(f) * row_factor(f);
    if (!cholesky) small_test(out, d * s2, 1.0, f, f);
    out.row(s2 * ((bk_ ? mr + terms[2 * f + 1] : mr) + d));
    const double g = cholesky ? 1.0 : d;
    for (i32 t = 0; t < m; ++t) terms[stride_ * (static_cast<i64>(at[t]) - 1)] += abs2(l[t]) * g;
  }

  // Compares each pivot of J's diagonal block with the sum of the terms of
  // its elimination and with the scale of its row and column, and takes
  // the growth of its row and column, its positions' totals in `terms`;
  // with `below`, adds the terms of the rows below the block to them as
  // below() does, column by column as the block's pivots are read, so that
  // the walk reads the factor in the order it is stored.
  void diagonal_block(i32 J, Scratch& s, Findings& out, double* terms, bool below) const {
    if (lu_) return lu_block(J, s, out, terms, below);
    if (bk_) return bunch_kaufman_block(J, s, out, terms, below);
    symmetric_block(J, s, out, terms, below);
  }

  // The rows below J's block that diagonal_block takes with `below`: their
  // count, their sums in s.row (and s.col) cleared.
  i32 rows_below(i32 J, Scratch& s, bool below, bool both) const {
    const i32 m = below ? rows(J) - sf_.width(J) : 0;
    if (m <= 0) return 0;
    s.fit_below(m, both);
    std::fill(s.row.data(), s.row.data() + m, 0.0);
    if (both) std::fill(s.col.data(), s.col.data() + m, 0.0);
    return m;
  }

  // totals += the sums of J's rows below its block (s.row, and s.col beside
  // them where the totals hold two per position).
  void add_rows_below(i32 J, i32 m, const Scratch& s, double* totals) const {
    const i32* at = below_rows(J);
    if (stride_ == 1) {
      for (i32 t = 0; t < m; ++t) totals[static_cast<i64>(at[t]) - 1] += s.row[t];
      return;
    }
    for (i32 t = 0; t < m; ++t) {
      double* q = totals + 2 * (static_cast<i64>(at[t]) - 1);
      q[0] += s.row[t];
      q[1] += s.col[t];
    }
  }

  // LU: row terms |l_kj|^2 w_j, column terms |u_jk|^2 / w_j (raw units):
  // their geometric mean bounds sum_j |l_kj| |u_jk| (Cauchy-Schwarz); with
  // the pivot's own term they are the row sum R_k and the column sum C_k of
  // the bound of |L||U|, in units of r_k^2 and c_k^2.  The column terms of
  // pivot k from the block are those of the column above it, read down the
  // column; the row terms go from each column to the rows below it.  Leaves
  // the weights of the pivots in s for the rows below the block.
  void lu_block(i32 J, Scratch& s, Findings& out, double* terms, bool below) const {
    const i32 w = width(J);
    const i64 f = first(J) - 1;
    const T* L = block(J);
    const i64 ld = rows(J);
    const i32 top = sf_.width(J);
    const i32 mb = below ? rows(J) - top : 0;
    if (mb > 0 && w > 4) s.fit_below(mb, true);
    const T* U = mb > 0 ? ublock(J) : nullptr;
    block_positions(J, w, s);
    const i32* p = s.p.data();
    const i32* c = s.c.data();
    double* m = s.m.data();
    double* wr = s.wr.data();
    double* wc = s.wc.data();
    for (i32 k = 0; k < w; ++k) m[k] = terms[2 * (f + p[k])];
    i32 from = 0;  // the first column whose rows below wait
    for (i32 k = 0; k < w; ++k) {
      const T* col = L + static_cast<i64>(k) * ld;
      if (mb > 0) {
        prefetch(col + top, mb);
        prefetch(U + static_cast<i64>(k) * mb, mb);
      }
      const double mc = terms[2 * (f + c[k]) + 1] + dot_squares(col, wc, k);
      const double ukk = magnitude(col[k]);
      const double r = s.rs[k], cs = s.cs[k];
      const double rho = out.ratio_of_sums(ukk, m[k], mc);
      if (rho < source_ratio_ || !s.sources.empty())
        inherit(s, out, k, ukk, std::sqrt(m[k]) * std::sqrt(mc),
                [&](i32 j) { return magnitude(L[k + static_cast<i64>(j) * ld]) * magnitude(col[j]); });
      // |u^e_kk|, the pivot in the units of the equilibrated matrix.
      const double e = ukk * r * cs;
      small_test(out, e, 1.0, f + p[k], f + c[k]);
      const double we = lu_weight(f, k, ukk, s);
      out.row(r * r * m[k] + we);
      out.col(cs * cs * mc + e * (e / we));
      wr[k] = we / (r * r);
      wc[k] = (r * r) / we;
      const double g = wr[k];
      for (i32 i = k + 1; i < w; ++i) m[i] += abs2(col[i]) * g;
      // The rows below, four columns at a time.
      if (mb > 0 && (k + 1 - from == 4 || k + 1 == w)) {
        lu_rows_group(J, from, k + 1, w, L, ld, U, mb, s, terms);
        from = k + 1;
      }
    }
  }

  // The terms of columns [from, to) of J (to - from <= 4) to the rows below
  // its block of mb rows: into s.row (L) and s.col (U), or, for the last
  // group of the block, with them into the totals `terms` (last_group).
  void lu_rows_group(i32 J, i32 from, i32 to, i32 w, const T* L, i64 ld, const T* U, i32 mb, Scratch& s,
                     double* terms) const {
    const T* l[4];
    const T* u[4];
    for (i32 j = from; j < to; ++j) {
      l[j - from] = L + sf_.width(J) + static_cast<i64>(j) * ld;
      u[j - from] = U + static_cast<i64>(j) * mb;
    }
    const double* gl = s.wr.data() + from;
    const double* gu = s.wc.data() + from;
    double* row = s.row.data();
    double* col = s.col.data();
    const bool first = from == 0;
    if (to < w) {
      if (first) {
        group_into<true>(row, mb, Group<4, T>(l, gl));
        group_into<true>(col, mb, Group<4, T>(u, gu));
      } else {
        group_into<false>(row, mb, Group<4, T>(l, gl));
        group_into<false>(col, mb, Group<4, T>(u, gu));
      }
      return;
    }
    const i32* at = below_rows(J);
    const auto last = [&](auto n) {
      constexpr int N = decltype(n)::value;
      if (first) return last_group<N, true>(row, col, terms, at, mb, Group<N, T>(l, gl), Group<N, T>(u, gu));
      last_group<N, false>(row, col, terms, at, mb, Group<N, T>(l, gl), Group<N, T>(u, gu));
    };
    switch (to - from) {
      case 4: return last(std::integral_constant<int, 4>());
      case 3: return last(std::integral_constant<int, 3>());
      case 2: return last(std::integral_constant<int, 2>());
      default: return last(std::integral_constant<int, 1>());
    }
  }

  // LL^T and LDL^T with 1x1 pivots: the interchanges of the block applied
  // to the whole block; M_kk = the terms of row k and its own pivot, in
  // units of r_k^2.
  void symmetric_block(i32 J, Scratch& s, Findings& out, double* terms, bool below) const {
    const i32 w = width(J);
    const i64 f = first(J) - 1;
    const T* L = block(J);
    const i64 ld = rows(J);
    const i32 top = sf_.width(J);
    const i32 mb = rows_below(J, s, below, false);
    const bool cholesky = form_ == PivotForm::cholesky;
    block_positions(J, w, s);
    const i32* p = s.p.data();
    double* m = s.m.data();
    for (i32 k = 0; k < w; ++k) m[k] = terms[f + p[k]];
    double* weight = s.wr.data();
    i32 from = 0;  // the first column whose rows below wait
    for (i32 k = 0; k < w; ++k) {
      const T* col = L + static_cast<i64>(k) * ld;
      const double d = cholesky ? abs2(col[k]) : d_modulus(col[k], hermitian_);
      const double rho = out.ratio(d, m[k]);
      if (rho < source_ratio_ || !s.sources.empty())
        inherit(s, out, k, d, m[k], [&](i32 j) { return abs2(L[k + static_cast<i64>(j) * ld]) * weight[j]; });
      const double r = row_factor(f + p[k]);
      const double s2 = r * r;
      if (!cholesky) small_test(out, d * s2, 1.0, f + p[k], f + p[k]);
      out.row(s2 * (m[k] + d));
      const double g = cholesky ? 1.0 : d;
      for (i32 i = k + 1; i < w; ++i) m[i] += abs2(col[i]) * g;
      weight[k] = g;
      // The rows below, four columns at a time.
      if (mb > 0 && (k + 1 - from == 4 || k + 1 == w)) {
        add_columns<T>(s.row.data(), mb, k + 1 - from,
                       [&](i32 j) { return L + top + static_cast<i64>(from + j) * ld; }, weight + from,
                       [](i32) { return true; });
        from = k + 1;
      }
    }
    if (mb > 0) add_rows_below(J, mb, s, terms);
  }

  // Bunch-Kaufman: the interchange of each step moves the rows after it
  // before that step's column of L is formed; the rows' positions move
  // with them.  Each position carries the sum of its terms (m) and the
  // majorant the 2x2 blocks add to it (x, pivot_quality.hpp).
  void bunch_kaufman_block(i32 J, Scratch& s, Findings& out, double* terms, bool below) const {
    const i32 w = width(J);
    const i64 f = first(J) - 1;
    const T* L = block(J);
    const i64 ld = rows(J);
    const i32 top = sf_.width(J);
    const i32 below_m = rows_below(J, s, below, true);
    const auto at = [&](i32 i, i32 j) { return L[i + static_cast<i64>(j) * ld]; };
    const i32* piv = row_pivots(J);
    s.fit_block(w);
    double* m = s.m.data();
    double* x = s.x.data();
    i32* at_first = s.p.data();  // the position each row started at
    for (i32 k = 0; k < w; ++k) {
      m[k] = terms[2 * (f + k)];
      x[k] = terms[2 * (f + k) + 1];
      at_first[k] = k;
    }
    const auto interchange = [&](i32 a, i32 b) {
      std::swap(m[a], m[b]);
      std::swap(x[a], x[b]);
      std::swap(at_first[a], at_first[b]);
    };
    i32 k = 0;
    while (k < w) {
      const i32 e = piv[k];
      if (!two_by_two(piv, k, w)) {
        if (e >= 1 && e <= w && e - 1 != k) interchange(k, e - 1);
        const double d = d_modulus(at(k, k), hermitian_);
        out.ratio(d, m[k]);
        const double r = row_factor(f + at_first[k]);
        const double s2 = r * r;
        small_test(out, d * s2, 1.0, f + at_first[k], f + at_first[k]);
        out.row(s2 * (m[k] + x[k] + d));
        for (i32 i = k + 1; i < w; ++i) m[i] += abs2(at(i, k)) * d;
        if (below_m > 0) add_squares(s.row.data(), below_m, L + top + static_cast<i64>(k) * ld, d);
        k += 1;
        continue;
      }
      if (-e >= 1 && -e <= w && -e - 1 != k + 1) interchange(k + 1, -e - 1);
      const T a = at(k, k), b = at(k + 1, k), c = at(k + 1, k + 1);
      const double ma = d_modulus(a, hermitian_), mb = magnitude(b), mcc = d_modulus(c, hermitian_);
      double det;
      if (hermitian_) {
        det = std::fabs(static_cast<double>(real_part(a)) * static_cast<double>(real_part(c)) - abs2(b));
      } else {
        det = std::abs(std::complex<double>(a) * std::complex<double>(c) -
                       std::complex<double>(b) * std::complex<double>(b));
      }
      // The terms of the determinant a c - b^2, each with the terms of its
      // entries' eliminations: a singular block cancels them however it
      // was formed.
      const double off = mb + std::sqrt(m[k] * m[k + 1]);
      out.ratio(det, (ma + m[k]) * (mcc + m[k + 1]) + off * off);
      // In the units of the equilibrated matrix the block is S D S, S =
      // diag(s_a, s_b): its determinant against u times the scale of its
      // rows times its largest entry.
      const double sa = row_factor(f + at_first[k]), sb = row_factor(f + at_first[k + 1]);
      const double ea = ma * sa * sa, eb = mb * sa * sb, ec = mcc * sb * sb;
      const double largest = std::max({ea, eb, ec});
      small_test(out, det * (sa * sa) * (sb * sb), largest, f + at_first[k], f + at_first[k + 1]);
      out.row(sa * sa * (m[k] + x[k] + ma) + eb);
      out.row(sb * sb * (m[k + 1] + x[k + 1] + mcc) + eb);
      // The rows after the block: the terms with |b| between the two
      // columns, and the majorant's |b| rho and |b| / rho apart.
      const double rho = sb / sa, xa = rho * mb, xc = mb / rho;
      for (i32 i = k + 2; i < w; ++i) {
        const double u = magnitude(at(i, k)), v = magnitude(at(i, k + 1));
        m[i] += u * u * ma + v * v * mcc + 2.0 * u * mb * v;
        x[i] += u * u * xa + v * v * xc;
      }
      if (below_m > 0)
        add_pair(s.row.data(), s.col.data(), below_m, L + top + static_cast<i64>(k) * ld,
                 L + top + static_cast<i64>(k + 1) * ld, ma, mb, mcc, rho);
      k += 2;
    }
    if (below_m > 0) add_rows_below(J, below_m, s, terms);
  }

  // The balanced weights of the LU pivots by position, w^e_k = (largest
  // |u^e_kj| of row k of U) / (largest |l^e_ik| of column k of L, its unit
  // diagonal included), in the units of the equilibrated matrix: one pass
  // over the factor, shared among the threads.
  std::vector<double> balanced_weights() const {
    std::vector<double> we(static_cast<std::size_t>(sf_.n), 1.0);
    Findings none;
    for_supernodes(scan_team(values(), piece()), Part::whole, none,
                   [&](i32 J, Scratch& s, Findings&) { lu_balance(J, s, we.data()); });
    return we;
  }

  void lu_balance(i32 J, Scratch& s, double* we) const {
    const i32 w = width(J);
    const i64 f = first(J) - 1;
    const T* L = block(J);
    const i64 ld = rows(J);
    const i32 top = sf_.width(J);
    const i32 m = rows(J) - top;
    const T* U = ublock(J);
    block_positions(J, w, s);
    // The scale factors of the rows below (the same positions as the
    // columns to the right of the block).
    s.fit_below(std::max(m, 0), true);
    const i32* at = below_rows(J);
    for (i32 t = 0; t < m; ++t) {
      s.row[t] = row_factor(at[t] - 1);
      s.col[t] = col_factor(at[t] - 1);
    }
    // The largest of each row of U within the block, right of the diagonal.
    double* ub = s.ub.data();
    std::fill(ub, ub + w, 0.0);
    for (i32 j = 1; j < w; ++j) {
      const T* col = L + static_cast<i64>(j) * ld;
      for (i32 i = 0; i < j; ++i) ub[i] = std::max(ub[i], magnitude(col[i]) * s.cs[j]);
    }
    for (i32 k = 0; k < w; ++k) {
      const T* col = L + static_cast<i64>(k) * ld;
      double lm = 0.0;
      for (i32 i = k + 1; i < w; ++i) lm = std::max(lm, magnitude(col[i]) * s.rs[i]);
      if (m > 0) lm = std::max(lm, largest_scaled(col + top, s.row.data(), m));
      const double lmax = std::max(1.0, lm / s.rs[k]);
      double um = std::max(ub[k], magnitude(col[k]) * s.cs[k]);
      if (m > 0) um = std::max(um, largest_scaled(U + static_cast<i64>(k) * m, s.col.data(), m));
      we[f + k] = s.rs[k] * um / lmax;
    }
  }

  const SymbolicFactor& sf_;
  const NumericFactor<T>& f_;
  const PivotForm form_;
  const bool hermitian_;
  const bool lu_;
  const bool bk_;
  const i64 stride_;                  // totals per position: 2 for LU (row, column) and Bunch-Kaufman (sum, majorant)
  const i32 last_factored_;
  const EquilibratedUnits units_;     // by the caller's unknown (row_scale null: every factor 1)
  double* const scratch_;             // work the factorization no longer needs (may be null)
  const i64 scratch_length_;          // its doubles
  i32 count_ = 0;                     // the factored supernodes
  // u times the bound of every scale of a row or column: a pivot above it
  // is not small (u without units, every scale 1).
  const double small_floor_ = unit * (units_.row_scale == nullptr ? 1.0 : units_.size_bound);
  // A pivot whose ratio lies below it passes its rounding on (inherit): the
  // square root of the double factor's rounding level (2^-13: four digits
  // lost, a quarter of a double's), in a float factor too, where the square
  // root of its own level (0.019, under two digits) would take the moderate
  // cancellations of an indefinite grid for a chain.
  const double source_ratio_ = std::sqrt(rounding_level_ratio(Precision::double_precision, sf_.n));
  const double* weights_ = nullptr;   // LU: the balanced weights of this walk by pivot position (null: |u^e_kk|)
  double* pos_r_ = nullptr;           // the scale factor of the row at each factor position (null: uniform_r_)
  double* pos_c_ = nullptr;           // of the column (LU; pos_r_ otherwise; null: uniform_c_)
  double uniform_r_ = 1.0;            // the one row factor where pos_r_ is null
  double uniform_c_ = 1.0;            // the one column factor where pos_c_ is null
  double* terms_ = nullptr;           // stride_ per position: the sums of each row's terms from other supernodes
  Own own_r_, own_c_, own_terms_;     // their room where the work area cannot hold them
  Own team_terms_;                    // the totals of a team's threads, where the work area cannot hold them
};

}  // namespace

template <class T>
PivotQuality pivot_quality(const SymbolicFactor& sf, const NumericFactor<T>& f, const PivotScan& scan) {
  PivotSweep<T> sweep(sf, f, scan);
  if (scan.form == PivotForm::cholesky && scan.diagonal != nullptr) return sweep.cholesky(scan.diagonal);
  return sweep.run();
}

template <class T>
bool same_sign_pivots(const SymbolicFactor& sf, const NumericFactor<T>& f, const PivotScan& scan, PivotQuality& q) {
  if (scan.diagonal == nullptr) return false;
  PivotSweep<T> sweep(sf, f, scan);
  return sweep.same_sign(scan.diagonal, q);
}

void settle_small_pivots(PivotQuality& q, const double* row_size, const double* col_size, Precision precision) {
  const double unit = accuracy::unit_roundoff(precision);
  for (const SmallPivotCandidate& c : q.maybe_small) {
    const double sb = c.column_b ? col_size[c.b] : row_size[c.b];
    if (c.lhs < unit * std::max(row_size[c.a], sb) * c.factor) q.small_pivot = true;
  }
  q.maybe_small.clear();
}

double rounding_level_ratio(Precision precision, i32 n) {
  const double eps = precision == Precision::single_precision ? 0x1p-23 : 0x1p-52;
  return std::max(std::sqrt(eps), static_cast<double>(std::max(n, 1)) * (0.5 * eps));
}

bool has_rounding_level_pivot(const PivotQuality& q, Precision precision, i32 n) {
  return q.zero_pivot || q.small_pivot || q.smallest_ratio < rounding_level_ratio(precision, n);
}

bool grew_past_one_substitution(double growth, Precision precision, i32 n) {
  const double errors = growth * std::sqrt(static_cast<double>(std::max(n, 1))) * accuracy::unit_roundoff(precision);
  return !(errors <= accuracy::omega_bound(precision));
}

template PivotQuality pivot_quality<double>(const SymbolicFactor&, const NumericFactor<double>&, const PivotScan&);
template PivotQuality pivot_quality<float>(const SymbolicFactor&, const NumericFactor<float>&, const PivotScan&);
template PivotQuality pivot_quality<std::complex<double>>(const SymbolicFactor&,
                                                          const NumericFactor<std::complex<double>>&,
                                                          const PivotScan&);
template bool same_sign_pivots<double>(const SymbolicFactor&, const NumericFactor<double>&, const PivotScan&,
                                       PivotQuality&);
template bool same_sign_pivots<float>(const SymbolicFactor&, const NumericFactor<float>&, const PivotScan&,
                                      PivotQuality&);
template bool same_sign_pivots<std::complex<double>>(const SymbolicFactor&,
                                                     const NumericFactor<std::complex<double>>&,
                                                     const PivotScan&, PivotQuality&);

}  // namespace velquor
