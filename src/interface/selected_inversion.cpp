// Phase -22: the entries of A^-1 on the pattern of A from the factorization
// a handle holds (types -2, 6: LDL^T; 11, 13: LU with complete pivoting).
//
//   checks        first those every phase makes of its arguments (the
//                 input check's codes, among them max_fac_store >= 1 and
//                 iparam(3) at most 4096), then that the handle holds an
//                 analysis and a valid double-precision factor of
//                 matrix_number, made for this matrix type
//   the way       the cheapest by counts the analysis knows
//                 (selinv/inverse_paths.hpp): the recurrences on the
//                 factor's pattern (grown, for the general types with a row
//                 matching, where entries of A^-1 lie outside it), solves
//                 with the factor refined against A, or a dense LU of A.
//                 The solves and the dense LU read A's values in `a` (those
//                 of the factorization) and only read the factor.
//   iparam(36)    where the recurrences work: 0 on the stored factor (it is
//                 spent afterwards: a later solve fails until the matrix is
//                 factorized again); 1 on a heap copy (falls back to 2 when
//                 the copy cannot be allocated); 2 on the stored factor,
//                 saved to a private temporary file and read back bit for
//                 bit; any other value is refused.  A grown pattern always
//                 works on a copy, and so does mode 0 where the diagonal
//                 blocks allow the recurrences to lose their accuracy: the
//                 solves that take over then need the factor.
//   iparam(37)    1: the result of types -2 and 6 is expanded from the
//                 upper triangle to the full pattern (expand_upper.hpp),
//                 in room allocated before the inversion
//
// A factor with perturbed pivots is the factor of another matrix: its
// entries come from the solves or the dense LU (A's inverse), never from the
// recurrences, or the call fails with -4 when those would cost too much.
// Recurrences that lost their accuracy to a nearly singular diagonal block
// are not returned: the solves take over.  A factor with 1x1 pivots whose
// growth is too large for the double recurrences is formed again in long
// double with its pivot order, and the recurrences run on it in
// double-double (selinv/extended_ldlt.hpp), where that costs less than the
// way that would take over.  A dense LU whose n^2 values
// cannot be allocated hands over to the solves.
//
// The result is written into the caller's `a` (and, expanded, `ia` and
// `ja`) once every entry is formed and finite; `error` is 0, 5014 when the
// work of the inversion cannot be allocated, LAPACK's positive result when
// a Bunch-Kaufman root block is exactly singular, or a negative public
// code: -1 for a refused call (ia/ja not the analysed pattern, no factor of
// this type, iparam(36) out of range, a layout the expansion cannot take),
// -2 for a factor file that cannot be written or read back or no room for
// the expansion, -4 when no accurate inverse of A comes out.  Every
// failure leaves `a`, `ia` and `ja` as they were.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "analysis/analysis_layout.hpp"
#include "analysis/matching_stage.hpp"
#include "sparse/padded.hpp"
#include "sparse/perm_container.hpp"
#include "sparse/smat.hpp"
#include "common/lines.hpp"
#include "common/matrix_kind.hpp"
#include "common/scalar_traits.hpp"
#include "common/threads.hpp"
#include "common/vector_helpers.hpp"
#include "interface/analysis_steps.hpp"
#include "interface/check_input.hpp"
#include "interface/errors.hpp"
#include "interface/factor_file.hpp"
#include "interface/factor_top.hpp"
#include "interface/factor_views.hpp"
#include "interface/inverse_way_probe.hpp"
#include "interface/params.hpp"
#include "interface/pattern_guard.hpp"
#include "interface/services.hpp"
#include "selinv/expand_upper.hpp"
#include "selinv/extended_ldlt.hpp"
#include "selinv/inverse_paths.hpp"
#include "selinv/inverse_pattern.hpp"
#include "selinv/selinv.hpp"

namespace velquor {

namespace {

/// Public error of a factor file that cannot be written or read back.
constexpr std::int32_t factor_file_error = -2;
/// Public error of a refused call.
constexpr std::int32_t refused = -1;
/// The work of the inversion could not be allocated.
constexpr std::int32_t inversion_memory = 5014;

// ---------------------------------------------------------------- checks

void report_refusal(const SolverArgs& args, const char* why) {
  if (*args.message_level == 0) return;
  std::string line = "*** error velquor: selected inversion: ";
  line += why;
  write_line(stderr, line.c_str());
}

void timing_line(const char* text, double seconds) {
  std::printf(" %s %.17G\n", text, seconds);
  std::fflush(stdout);
}

// ---------------------------------------------------------------- typed run

struct InversionSetup {
  const SymbolicFactor* sf;
  double* lnz;                  ///< the factor values: L, then U at unz (LU kinds)
  double* unz;
  i32* pivot;
  i32* column_pivots;           ///< complete pivoting: the column interchanges
  const double* scale_factors;
  ControlBlock* ctl;
  bool scaled;  ///< the factorization assembled with the scale factors
  std::int64_t* record;
  MatrixKind kind;
  const i32* match_perm;  ///< the row matching of the LU types (null: none)
  /// The padded 2x2 matrix the factorization worked on (symmetric matching
  /// kinds 2 and 4; null: the caller's matrix): its entries and the place
  /// of each caller entry among them.
  const VANTVELQ_smat* padded;
  int caller_threads;  ///< iparam(3), at most the call's CPUs
  Handle handle;       ///< for its helper threads, made when a way shares its work
  i32 storage;
  FullPattern* full;  ///< room for the result on both triangles (null: the upper triangle)
  bool diagonal_pivoting;
  bool perturbed;  ///< the factorization perturbed pivots
};

/// True when every one of the count values (real or complex) is finite.
template <class T>
bool all_finite(const T* v, i64 count) {
  static_assert(sizeof(T) % sizeof(double) == 0, "values made of doubles");
  return velquor::all_finite(count * static_cast<i64>(sizeof(T) / sizeof(double)),
                             reinterpret_cast<const double*>(v));
}

/// The team of a way estimated at `ns` on one core, and its helper threads.
struct Team {
  int threads = 1;
  Crew* crew = nullptr;
};

Team team_for(const InversionSetup& s, InverseWay way, double ns) {
  Team t;
  if (way == InverseWay::recurrences) {
    // The recurrences' top-down sweep feeds few threads (common/threads.hpp).
    const bool shared = team_for_work(ns / inverse_share_factor, s.caller_threads) > 1;
    t.threads = shared ? std::min(team_for_work(ns, s.caller_threads), inverse_max_team) : 1;
  } else {
    // Blocks of columns, or the BLAS of a dense LU: they share well.
    t.threads = team_for_work(ns, s.caller_threads);
  }
  if (t.threads > 1 && way != InverseWay::dense) t.crew = handle_crew(s.handle);
  return t;
}

/// The stored factor as the typed kernels read it.
template <class T>
NumericFactor<T> stored_factor(const InversionSetup& s) {
  NumericFactor<T> f = typed<T>(factor_record(*s.ctl, s.record, s.lnz, s.pivot, s.column_pivots));
  f.lnz = reinterpret_cast<T*>(s.lnz);
  f.unz = s.kind.upper_triangle() ? nullptr : reinterpret_cast<T*>(s.unz);
  return f;
}

// ---------------------------------------------------------------- the plan

/// How phase -22 forms the entries, decided before any of them is formed.
struct InversionPlan {
  /// Nonzero: the public error the call ends with at once (its message
  /// written).
  std::int32_t error = 0;
  InverseWay way = InverseWay::recurrences;  ///< the way that runs first
  /// The way that takes over from recurrences whose result loses its
  /// accuracy (the cheaper of the solves and the dense LU).
  InverseWay handover = InverseWay::solves;
  /// Solves that do not reach the accuracy of an inverse hand over to the
  /// dense LU (where its n^2 values fit and no way is forced).  A dense LU
  /// whose values cannot be allocated always hands over to the solves.
  bool dense_after_solves = false;
  /// Where the recurrences work: 0 on the stored factor (spent afterwards),
  /// 1 on a heap copy (the grown storage for a grown pattern), 2 on the
  /// stored factor saved to a temporary file and read back.
  i32 storage = 1;
  /// iparam(36) = 0 lets the stored factor be spent: where neither a copy
  /// nor the file can be made, the recurrences work on it; otherwise that
  /// ends the call.
  bool may_spend = false;
  InverseCosts costs;  ///< one-core estimates, which size the team of each way
  /// The factor's growth over the matrix it factored (factor_growth_ldlt
  /// over the largest entry of B) passes factor_growth_bound: the
  /// recurrences would return another matrix's inverse, and never run.
  bool factor_too_far = false;
  /// The recurrences run in double-double on the factor formed again in
  /// long double (a factor with 1x1 pivots past factor_growth_bound).
  bool extended = false;
  /// The solves' first block measures the factor's distance from B and
  /// hands the work over to the dense LU where the refinement it sets
  /// makes that cheaper (remeasure_solves).
  bool measure_first_block = false;
};

/// Whether the bound that the factor's diagonal blocks give on the loss of
/// the recurrences (selinv.hpp) stays within cancellation_bound, formed on
/// the recurrences' team.
template <class T>
bool loss_within_bound(const InversionSetup& s, double recurrence_ns) {
  const Team team = team_for(s, InverseWay::recurrences, recurrence_ns);
  const ThreadScope scope(team.threads);
  const NumericFactor<T> f = stored_factor<T>(s);
  const double bound =
      s.kind.upper_triangle()
          ? recurrence_loss_bound_ldlt<T>(*s.sf, f, s.diagonal_pivoting, cancellation_bound, team.threads, team.crew)
          : recurrence_loss_bound_lu<T>(*s.sf, f, cancellation_bound, team.threads, team.crew);
  return bound <= cancellation_bound;
}

/// The largest magnitude of B = S A S, the matrix the factorization worked
/// on (the caller's values times the scale factors of their row and
/// column).
template <class T>
double largest_scaled_entry(const CallerMatrix& m) {
  const T* a = reinterpret_cast<const T*>(m.a);
  double big = 0.0;
  for (i32 i = 1; i <= m.n; ++i) {
    for (i64 p = m.ia[i - 1]; p < m.ia[i]; ++p) {
      const i32 j = m.ja[p - 1];
      double v = std::abs(a[p - 1]);
      if (m.scale != nullptr) v *= m.scale[i - 1] * m.scale[j - 1];
      if (!(v <= big)) big = v;
    }
  }
  return big;
}

/// factor_growth_ldlt of the stored factor over the largest entry of B;
/// infinite where either is not finite or B vanishes.
template <class T>
double factor_growth_ratio(const InversionSetup& s, const CallerMatrix& m) {
  const NumericFactor<T> f = stored_factor<T>(s);
  const double growth = factor_growth_ldlt<T>(*s.sf, f, s.diagonal_pivoting);
  const double big = largest_scaled_entry<T>(m);
  if (!std::isfinite(growth) || !std::isfinite(big) || !(big > 0.0)) return std::numeric_limits<double>::infinity();
  return growth / big;
}

/// Whether the factor can be formed again in long double: a real LDL^T
/// factor with 1x1 pivots of the caller's matrix itself (not of the padded
/// matrix the symmetric matching's 2x2 pairs make).
template <class T>
bool extended_path_fits(const InversionSetup& s) {
  return std::is_same_v<T, double> && s.kind.upper_triangle() && s.diagonal_pivoting && s.padded == nullptr;
}

/// The way (the cheapest by the counts of the analysis: the recurrences on
/// a grown pattern only while the growth stays below the others, never the
/// recurrences on a factor with perturbed pivots), its handovers, and where
/// the recurrences work.  The grown pattern they need goes to `grown`.
template <class T>
InversionPlan plan_inversion(const InversionSetup& s, const SolverArgs& args, const CallerMatrix& cm,
                             GrownPattern& grown) {
  const bool lu = !s.kind.upper_triangle();
  InversionPlan plan;
  InverseChoice choice;
  if (choose_inverse_way(*s.sf, cm, lu, s.kind.is_complex(), s.perturbed, lu && s.match_perm != nullptr, grown,
                         choice) != Status::ok) {
    report_refusal(args, "no memory for the pattern of the inverse");
    plan.error = inversion_memory;
    return plan;
  }
  if (choice.too_costly) {
    report_refusal(args, "pivots were perturbed and A's inverse would cost too much; use the matching and "
                         "scaling (iparam(11) = iparam(13) = 1) or another perturbation (iparam(10))");
    plan.error = VELQUOR_ERR_NUMERICAL;
    return plan;
  }
  plan.way = choice.way;
  plan.handover = choice.other;
  // A factor far from B gives B's inverse to no better than its distance:
  // the recurrences read only the factor, the other ways refine against A.
  const bool forced = testing::forced_inverse_way() != nullptr;
  if (!lu && !s.perturbed && (plan.way == InverseWay::recurrences || forced)) {
    const double ratio = factor_growth_ratio<T>(s, cm);
    plan.factor_too_far = !(ratio <= factor_growth_bound);
    // The same factor in long double is extended_gain times closer to B:
    // the recurrences on it, where they cost less than the way that takes
    // over.
    const double other = plan.handover == InverseWay::dense ? choice.costs.dense : choice.costs.solves;
    if (plan.factor_too_far && extended_path_fits<T>(s) && ratio <= factor_growth_bound * extended_gain &&
        (forced || extended_cost_factor * choice.costs.recurrences < other)) {
      plan.extended = true;
      plan.factor_too_far = false;
      plan.way = InverseWay::recurrences;
    }
    if (plan.factor_too_far && !forced) plan.way = plan.handover;
  }
  // The solves' estimate expects a factor at B's rounding level (two steps
  // after perturbed pivots); where they are to run and the dense LU could
  // run instead, the first block of the solves measures how far the factor
  // is, and the refinement that sets may hand the work over to the dense
  // LU (plskz362, 8 perturbed pivots: at once, where the solves stalled on
  // every block before handing over).
  plan.measure_first_block = plan.way == InverseWay::solves && choice.costs.dense_fits &&
                             testing::forced_inverse_way() == nullptr;
  plan.costs = choice.costs;
  plan.dense_after_solves = choice.costs.dense_fits && testing::forced_inverse_way() == nullptr;
  plan.may_spend = s.storage == 0;
  // A grown inversion works on a copy of the factor in the grown storage,
  // whatever iparam(36) says, and leaves the stored factor as it was.
  plan.storage = grown.outside > 0 ? 1 : s.storage;
  // Mode 0 spends the stored factor, and the solves that take over from
  // recurrences that lost their accuracy need it: when the bound that the
  // diagonal blocks give allows such a loss, the recurrences work on a copy
  // as in mode 1 (or on the factor saved to a file), and on the stored
  // factor only where neither can be made.
  if (plan.way == InverseWay::recurrences && !plan.extended && plan.storage == 0 &&
      !loss_within_bound<T>(s, plan.costs.recurrences))
    plan.storage = 1;
  return plan;
}

// ---------------------------------------------------------------- the recurrences

/// The factor values the recurrences work on, as the plan and the room
/// allow.
template <class T>
struct WorkingFactor {
  i32 mode = 1;                      ///< InversionPlan::storage after the fallbacks
  std::unique_ptr<T[]> l, u;         ///< mode 1: the copy (in the grown storage for a grown pattern)
  std::unique_ptr<FactorFile> file;  ///< mode 2: the saved values of the stored factor
};

/// Makes the copy, the grown copy or the file the plan asks for (a copy
/// that cannot be allocated falls back to the file, a file that cannot be
/// written to the stored factor where the plan may spend it) and points f
/// at the values to work on.  0 or the public error.
template <class T>
std::int32_t place_factor(const InversionSetup& s, const SolverArgs& args, const InversionPlan& plan,
                          const Team& team, const GrownPattern& grown, WorkingFactor<T>& w, NumericFactor<T>& f,
                          bool& intact) {
  const SymbolicFactor& sf = *s.sf;
  const bool lu = !s.kind.upper_triangle();
  const i64 count_l = sf.count_l;
  const i64 count_u = lu ? sf.count_u : 0;
  w.mode = plan.storage;
  if (grown.outside > 0) {
    w.l.reset(new (std::nothrow) T[static_cast<std::size_t>(std::max<i64>(grown.sf.count_l, 1))]());
    if (w.l) w.u.reset(new (std::nothrow) T[static_cast<std::size_t>(std::max<i64>(grown.sf.count_u, 1))]());
    if (!w.l || !w.u) {
      report_refusal(args, "no memory for the pattern of the inverse");
      return inversion_memory;
    }
    copy_factor_to_grown<T>(sf, f.lnz, f.unz, grown.sf, w.l.get(), w.u.get(), team.threads, team.crew);
  } else if (w.mode == 1) {
    w.l.reset(new (std::nothrow) T[static_cast<std::size_t>(std::max<i64>(count_l, 1))]);
    if (lu && w.l) w.u.reset(new (std::nothrow) T[static_cast<std::size_t>(std::max<i64>(count_u, 1))]);
    if (!w.l || (lu && !w.u)) {
      w.l.reset();
      w.u.reset();
      w.mode = 2;
    } else {
      std::copy(f.lnz, f.lnz + count_l, w.l.get());
      if (lu) std::copy(f.unz, f.unz + count_u, w.u.get());
    }
  }
  if (w.mode == 2) {
    w.file = std::make_unique<FactorFile>();
    if (!w.file->open() || !w.file->write(f.lnz, count_l * static_cast<i64>(sizeof(T))) ||
        (lu && !w.file->write(f.unz, count_u * static_cast<i64>(sizeof(T))))) {
      if (!plan.may_spend) {
        report_refusal(args, "the factor values cannot be saved to a temporary file");
        return factor_file_error;
      }
      // Mode 0 asked for no copy: the stored factor it is.
      w.file.reset();
      w.mode = 0;
    }
  }
  if (w.mode == 1) {
    f.lnz = w.l.get();
    f.unz = w.u.get();
  } else if (w.mode == 0) {
    // From here on the stored values no longer hold the factor.
    s.record[fact_use::state] = fact_use::factor_spent;
    intact = false;
  }
  return 0;
}

/// The entries of the inverted factor f (on the pattern of isf) written to
/// `result` at the caller's entries, through the padded matrix where the
/// factorization worked on one.  The number of entries outside the pattern.
template <class T>
i64 write_recurrence_result(const InversionSetup& s, const SolverArgs& args, const Team& team,
                            const SymbolicFactor& isf, const NumericFactor<T>& f, const std::vector<i32>& rowpos,
                            T* result) {
  const SymbolicFactor& sf = *s.sf;
  const double* scale = s.scale_factors;
  const bool scaled = s.scaled && scale != nullptr;
  if (!s.kind.upper_triangle()) {
    return write_inverse_lu<T>(isf, f.lnz, f.unz, args.ia, args.ja, rowpos, scale, scaled, result, team.threads,
                               team.crew);
  }
  const bool by_entry = scaled && sf.amap_row != nullptr;
  if (s.padded == nullptr) {
    write_inverse_ldlt<T>(sf, f.lnz, args.ja, scale, by_entry, result, team.threads, team.crew);
    return 0;
  }
  // The map of the factorization addresses the padded matrix: its result
  // first, then each caller entry from its padded place.
  const PaddedView pv = padded_view(s.padded);
  std::vector<T> full(static_cast<std::size_t>(std::max<i64>(pv.nnz, 1)));
  write_inverse_ldlt<T>(sf, f.lnz, pv.ja, scale, by_entry, full.data(), team.threads, team.crew);
  const VANTVELQ_perm* map = s.padded->perm;
  for (std::uint32_t k = 0; k < map->n; ++k) result[k] = full[static_cast<std::size_t>(map->p[k])];
  return 0;
}

/// The recurrences of selinv.hpp on f and their entries in `result`;
/// `error` is 0, LAPACK's positive result of an exactly singular root block
/// or a public error, `accepted` whether the result passed the checks.
template <class T>
Status recurrences_into(const InversionSetup& s, const SolverArgs& args, const Team& team,
                        const SymbolicFactor& isf, const NumericFactor<T>& f, const std::vector<i32>& rowpos,
                        T* result, InverseInfo& info, std::int32_t& error, bool& accepted) {
  const Status st = s.kind.upper_triangle()
                        ? selected_inverse_ldlt<T>(*s.sf, f, s.diagonal_pivoting, team.threads, info, team.crew)
                        : selected_inverse_lu<T>(isf, f, team.threads, info, team.crew);
  error = 0;
  if (st != Status::ok) {
    error = st == Status::solve_memory ? inversion_memory : refused;
  } else if (write_recurrence_result<T>(s, args, team, isf, f, rowpos, result) != 0) {
    // Cannot happen on the grown pattern; never returned as a value.
    error = refused;
    report_refusal(args, "the pattern of the inverse does not hold every entry of A");
  } else {
    // Cancellation in a diagonal block cost the result its accuracy: not
    // accepted (inverse_paths.hpp).
    accepted = info.cancellation <= cancellation_bound;
    if (info.root_singular != 0) error = info.root_singular;
  }
  return st;
}

/// The recurrences in double-double on the factor formed again in long
/// double (extended_ldlt.hpp); the stored factor is only read.  `accepted`
/// is false, and the way that takes over runs, where the work cannot be
/// allocated, the factor formed again differs from the stored one by more
/// than its rounding, or a diagonal block lost more than the bound to
/// cancellation.
template <class T>
std::int32_t run_extended_recurrences(const InversionSetup& s, const SolverArgs& args, const Team& team,
                                      const std::vector<i32>& rowpos, T* result, InverseInfo& info, bool& accepted) {
  accepted = false;
  if constexpr (!std::is_same_v<T, double>) {
    return 0;
  } else {
    const SymbolicFactor& sf = *s.sf;
    const NumericFactor<double> f = stored_factor<double>(s);
    const auto count = static_cast<std::size_t>(std::max<i64>(sf.count_l, 1));
    std::unique_ptr<dd[]> z(new (std::nothrow) dd[count]);
    {
      std::unique_ptr<long double[]> x(new (std::nothrow) long double[count]);
      if (!z || !x) return 0;
      ExtendedInput in;
      in.a = reinterpret_cast<const double*>(args.a);
      in.ja = args.ja;
      in.scale = s.scale_factors;
      in.scaled = s.scaled;
      assemble_extended(sf, in, x.get());
      double deviation = 0.0;
      const Status rs = refactor_ldlt_extended(sf, f.lnz, f.pivot, x.get(), deviation);
      if (rs != Status::ok || !(deviation <= extended_deviation_bound)) return 0;
      for (std::size_t k = 0; k < count; ++k) z[k] = dd(x[k]);
    }
    NumericFactor<dd> fz;
    fz.lnz = z.get();
    fz.pivot = f.pivot;
    fz.pivot_kind = f.pivot_kind;
    fz.valid = true;
    const Status st = selected_inverse_ldlt<dd>(sf, fz, true, team.threads, info, team.crew);
    if (st == Status::solve_memory) return 0;
    if (st != Status::ok) {
      report_refusal(args, "the stored structure of the factor contradicts itself");
      return refused;
    }
    std::unique_ptr<double[]> values(new (std::nothrow) double[count]);
    if (!values) return 0;
    for (std::size_t k = 0; k < count; ++k) values[k] = static_cast<double>(z[k]);
    z.reset();
    NumericFactor<double> inverse = f;
    inverse.lnz = values.get();
    (void)write_recurrence_result<double>(s, args, team, sf, inverse, rowpos, result);
    accepted = info.cancellation <= cancellation_bound * extended_gain;
    if (accepted) testing::count_extended_inverse_run();
    return 0;
  }
}

/// The recurrences where the plan says they work; the entries go to
/// `result`.  `accepted` says whether the result passed the checks;
/// `intact` whether the stored factor still holds the factor afterwards.
template <class T>
std::int32_t run_recurrences(const InversionSetup& s, const SolverArgs& args, const InversionPlan& plan,
                             const Team& team, const GrownPattern& grown, const std::vector<i32>& rowpos, T* result,
                             InverseInfo& info, bool& accepted, bool& intact) {
  accepted = false;
  intact = true;
  NumericFactor<T> f = stored_factor<T>(s);
  WorkingFactor<T> w;
  if (const std::int32_t e = place_factor<T>(s, args, plan, team, grown, w, f, intact); e != 0) return e;
  const SymbolicFactor& isf = grown.outside > 0 ? grown.sf : *s.sf;
  std::int32_t error = 0;
  const Status st = recurrences_into<T>(s, args, team, isf, f, rowpos, result, info, error, accepted);
  if (w.mode == 2) {
    const bool lu = !s.kind.upper_triangle();
    std::int64_t at = 0;
    if (!w.file->read(s.lnz, s.sf->count_l * static_cast<i64>(sizeof(T)), at) ||
        (lu && !w.file->read(s.unz, s.sf->count_u * static_cast<i64>(sizeof(T)), at))) {
      s.record[fact_use::state] = fact_use::factor_spent;
      intact = false;
      accepted = false;
      report_refusal(args, "the factor values cannot be read back from the temporary file");
      return factor_file_error;
    }
  }
  if (st == Status::solve_memory && w.mode == 0) {
    // Nothing was computed: the stored factor is intact.
    s.record[fact_use::state] = fact_use::factor_valid;
    intact = true;
  }
  return error;
}

// ---------------------------------------------------------------- the ways from A's values

/// The requested entries by refined solves with the stored factor, which
/// they only read.
template <class T>
Status by_solves(const InversionSetup& s, const InversionPlan& plan, const CallerMatrix& cm, T* result) {
  const Team team = team_for(s, InverseWay::solves, plan.costs.solves);
  const ThreadScope scope(team.threads);
  const NumericFactor<T> f = stored_factor<T>(s);
  const FactorKind kind = s.kind.upper_triangle() ? FactorKind::ldlt : FactorKind::lu_complete;
  SolvesReport report;
  std::function<bool(double)> hand_over;
  if (plan.measure_first_block) {
    hand_over = [&](double first_error) {
      InverseChoice c;
      c.way = InverseWay::solves;
      c.costs = plan.costs;
      remeasure_solves(*s.sf, cm, !s.kind.upper_triangle(), s.kind.is_complex(), first_error, c);
      return c.way == InverseWay::dense;
    };
  }
  try {
    const InverseRequest req = inverse_request(*s.sf, cm);
    return inverse_by_solves<T>(*s.sf, f, kind, cm, req, result, team.threads, team.crew, report, hand_over);
  } catch (const std::bad_alloc&) {
    return Status::solve_memory;
  }
}

/// The requested entries from a dense LU of A.
template <class T>
Status by_dense(const InversionSetup& s, const InversionPlan& plan, const CallerMatrix& cm, T* result) {
  const Team team = team_for(s, InverseWay::dense, plan.costs.dense);
  const ThreadScope scope(team.threads);
  return inverse_dense<T>(cm, result);
}

/// The solves or the dense LU, starting with `way`, with the handovers of
/// the plan; 0 or the public error (its message written).
template <class T>
std::int32_t invert_from_values(const InversionSetup& s, const SolverArgs& args, const InversionPlan& plan,
                                InverseWay way, const CallerMatrix& cm, T* result) {
  // Both read A's values: an infinite or NaN one leaves no inverse (a
  // dense LU would divide by it and return finite garbage).
  if (!all_finite(reinterpret_cast<const T*>(args.a), static_cast<i64>(args.ia[cm.n]) - 1)) {
    report_refusal(args, "A has entries that are not finite");
    return VELQUOR_ERR_NUMERICAL;
  }
  Status st = Status::ok;
  if (way == InverseWay::solves) {
    st = by_solves<T>(s, plan, cm, result);
    // A factor too poor for the refinement to converge on: the dense LU
    // of A, where it fits.
    if (st == Status::solution_inaccurate && plan.dense_after_solves) {
      way = InverseWay::dense;
      st = by_dense<T>(s, plan, cm, result);
    }
  } else {
    st = by_dense<T>(s, plan, cm, result);
    // The n^2 values of the dense way could not be had: the solves need
    // only the factor and a few blocks of columns.
    if (st == Status::solve_memory) {
      way = InverseWay::solves;
      st = by_solves<T>(s, plan, cm, result);
    }
  }
  if (st == Status::solve_memory) {
    report_refusal(args, "no memory for the solves or the dense inverse");
    return inversion_memory;
  }
  if (st != Status::ok) {
    report_refusal(args, way == InverseWay::dense ? "A is singular"
                                                  : "refined solves do not reach the accuracy of an inverse: A "
                                                    "is singular or too ill-conditioned for this factor");
    return VELQUOR_ERR_NUMERICAL;
  }
  return 0;
}

// ---------------------------------------------------------------- running the plan

/// What running the plan left: the error of the ways, and whether the call
/// ends with it at once (a refusal of a way that took over), without
/// writing the entries or the times.
struct RunOutcome {
  std::int32_t error = 0;
  bool ended = false;
};

/// Runs the plan's first way and, where the recurrences' result is not
/// accepted, the way that takes over from them.
template <class T>
RunOutcome run_plan(const InversionSetup& s, const SolverArgs& args, const InversionPlan& plan,
                    const CallerMatrix& cm, const GrownPattern& grown, const std::vector<i32>& rowpos, T* result,
                    InverseInfo& info) {
  InverseWay way = plan.way;
  if (way == InverseWay::recurrences) {
    const Team team =
        team_for(s, way, plan.extended ? extended_cost_factor * plan.costs.recurrences : plan.costs.recurrences);
    const ThreadScope scope(team.threads);
    bool accepted = false, intact = true;
    const std::int32_t error =
        plan.extended ? run_extended_recurrences<T>(s, args, team, rowpos, result, info, accepted)
                      : run_recurrences<T>(s, args, plan, team, grown, rowpos, result, info, accepted, intact);
    if (plan.factor_too_far) accepted = false;
    if (error < 0 || error == inversion_memory || accepted) return {error, false};
    // The factor's diagonal blocks cost the recurrences their accuracy:
    // the solves give the entries instead, from the factor if it is still
    // there.
    if (!intact) {
      report_refusal(args, "the inverse from this factor lost its accuracy and iparam(36) = 0 spent the "
                           "factor; iparam(36) = 1 or 2 keeps it for the solves");
      return {VELQUOR_ERR_NUMERICAL, true};
    }
    way = plan.handover;
  }
  const std::int32_t error = invert_from_values<T>(s, args, plan, way, cm, result);
  return {error, error != 0};
}

/// Writes the finished entries into the caller's arrays: `a`, or `a`, `ia`
/// and `ja` expanded to both triangles in the room set aside before the
/// inversion, so that the caller's arrays change only once it stands.  0 or
/// the error of the expansion (its message written).
template <class T>
std::int32_t write_result(const InversionSetup& s, const SolverArgs& args, const T* result) {
  const i32 n = s.sf->n;
  if (s.full == nullptr) {
    std::copy(result, result + (static_cast<i64>(args.ia[n]) - 1), reinterpret_cast<T*>(args.a));
    return 0;
  }
  FullPattern& full = *s.full;
  const std::int32_t e =
      expand_upper(n, args.ia, args.ja, reinterpret_cast<const double*>(result), s.kind.is_complex(), full);
  if (e != 0) {
    report_refusal(args, e == -2 ? "no memory to expand the result to both triangles"
                                 : "the matrix does not store each row's diagonal entry first");
    return e;
  }
  std::copy(full.ja(), full.ja() + full.entries(), args.ja);
  std::copy(full.a(), full.a() + full.entries() * full.values_per_entry(), args.a);
  std::copy(full.ia(), full.ia() + (n + 1), args.ia);
  return 0;
}

/// Phase -22 on the typed values: the plan, the result in a scratch copy of
/// `a`, the ways the plan runs, and the entries written to the caller's
/// arrays once every one is formed, checked and finite.
template <class T>
std::int32_t invert(const InversionSetup& s, const SolverArgs& args) {
  const SymbolicFactor& sf = *s.sf;
  const bool lu = !s.kind.upper_triangle();
  const i32 n = sf.n;
  const i64 nnz = static_cast<i64>(args.ia[n]) - 1;

  // The caller's matrix: its values serve the checks, the refinement of
  // the solves and the dense way.
  std::vector<i32> rowpos;
  if (lu) rowpos = lu_row_positions(sf, s.match_perm);
  const CallerMatrix cm{n, args.ia, args.ja, args.a, !lu, s.scaled ? s.scale_factors : nullptr,
                        lu ? &rowpos : nullptr};
  GrownPattern grown;
  const InversionPlan plan = plan_inversion<T>(s, args, cm, grown);
  if (plan.error != 0) return plan.error;

  // The result goes to a scratch copy of a first: the caller's values
  // change only when every entry was formed, checked and finite.
  const T* a = reinterpret_cast<const T*>(args.a);
  std::unique_ptr<T[]> result(new (std::nothrow) T[static_cast<std::size_t>(std::max<i64>(nnz, 1))]);
  if (!result) {
    report_refusal(args, "no memory for the result");
    return inversion_memory;
  }
  std::copy(a, a + nnz, result.get());

  InverseInfo info;
  const RunOutcome run = run_plan<T>(s, args, plan, cm, grown, rowpos, result.get(), info);
  if (run.ended) return run.error;
  std::int32_t error = run.error;
  if (error == 0 || error == info.root_singular) {
    if (!all_finite(result.get(), nnz)) {
      // Overflow: no usable inverse.
      report_refusal(args, "the inverse has entries that are not finite");
      error = VELQUOR_ERR_NUMERICAL;
    } else if (const std::int32_t e = write_result<T>(s, args, result.get()); e != 0) {
      return e;
    }
  }
  if (*args.message_level == 1 && !lu) {
    timing_line("[VELQUOR]: Time for inverse  preprocessing", info.time_preprocessing);
    timing_line("[VELQUOR]: Time inverse factorization (nsup)", info.time_root);
    timing_line("[VELQUOR]: Time inverse factorization  (dom)", info.time_rest);
  }
  return error;
}

/// Phase -22 without a factor in the handle: when the call's matrix is
/// diagonal (as the shortcut answered its factorization), its values become
/// their reciprocals and true is returned (error -4 for a zero or
/// non-finite entry, the values unchanged); false otherwise.
bool diagonal_inverse(const SolverArgs& args) {
  const i32 n = *args.n;
  if (n < 1 || args.ia == nullptr || args.ja == nullptr || args.a == nullptr) return false;
  for (i32 i = 0; i <= n; ++i)
    if (args.ia[i] != i + 1) return false;
  for (i32 i = 0; i < n; ++i)
    if (args.ja[i] != i + 1) return false;
  const bool complex_values = decode_matrix_type(*args.matrix_type).is_complex();
  const i32 storage = par(args.iparam, ipm::inverse_storage);
  if (storage < 0 || storage > 2) {
    report_refusal(args, "iparam(36) is not 0, 1 or 2");
    return (*args.error = refused, true);
  }
  // A zero, infinite or NaN entry has no usable reciprocal (1/inf = 0 is
  // no inverse of a matrix with an infinite entry): -4, `a` untouched.
  for (i32 i = 0; i < n; ++i) {
    const bool zero = complex_values ? (args.a[2 * i] == 0.0 && args.a[2 * i + 1] == 0.0) : args.a[i] == 0.0;
    const bool finite = complex_values ? std::isfinite(args.a[2 * i]) && std::isfinite(args.a[2 * i + 1])
                                       : std::isfinite(args.a[i]);
    if (zero || !finite) return (*args.error = VELQUOR_ERR_NUMERICAL, true);
  }
  // The reciprocals go to a scratch copy first: `a` is written only when
  // every one is finite (one may overflow).
  const std::size_t width = complex_values ? 2 : 1;
  std::vector<double> inverse(width * static_cast<std::size_t>(n));
  for (i32 i = 0; i < n; ++i) {
    if (complex_values) {
      const std::complex<double> z = reciprocal(std::complex<double>(args.a[2 * i], args.a[2 * i + 1]));
      inverse[2 * i] = z.real();
      inverse[2 * i + 1] = z.imag();
    } else {
      inverse[i] = 1.0 / args.a[i];
    }
  }
  for (const double v : inverse)
    if (!std::isfinite(v)) return (*args.error = VELQUOR_ERR_NUMERICAL, true);
  std::copy(inverse.begin(), inverse.end(), args.a);
  *args.error = 0;
  return true;
}

/// Checks the call against the handle, builds the setup of phase -22 and
/// hands it to `run` (the typed inversion, or only its plan); the public
/// error of a refused call otherwise.
template <class Run>
std::int32_t with_setup(Handle h, const SolverArgs& args, Run&& run) {
  ControlBlock& ctl = *h.control();
  const StoredAnalysis stored = stored_analysis(ctl);
  const std::int32_t type = *args.matrix_type;
  const MatrixKind kind = decode_matrix_type(type);
  std::int64_t* record = h.fact_record(*args.matrix_number);
  const i32 storage = par(args.iparam, ipm::inverse_storage);
  if (storage < 0 || storage > 2) {
    report_refusal(args, "iparam(36) is not 0, 1 or 2");
    return refused;
  }
  // The factor must be one of this type, in double precision.
  if (stored.matrix_type != type) {
    report_refusal(args, "the factorization was made for another matrix type");
    return refused;
  }
  // The precision the factor was made in, not the iparam(29) of the last
  // call: a float factor is never read as doubles.
  FactorRecord fr = factor_record(ctl, record, nullptr, nullptr, nullptr);
  if (fr.precision == Precision::single_precision) {
    report_refusal(args, "the factorization is in single precision");
    return refused;
  }
  if (kind.upper_triangle() && fr.pivot_kind == PivotKind::cholesky) {
    report_refusal(args, "the factorization is a Cholesky factor");
    return refused;
  }
  if (stored.schur_size > 0) {
    report_refusal(args, "the factorization left a Schur complement unfactored");
    return refused;
  }
  StepAreas areas;
  areas.struc_fi = h.area<std::int64_t>(slot::struc_fi);
  areas.work_r0 = h.area<std::int64_t>(slot::work_r0);
  areas.up_uplen = h.area<std::int64_t>(slot::up_uplen);
  const SymbolicFactor sf = symbolic_factor(ctl, areas);
  double* values = reinterpret_cast<double*>(record[fact::values]);
  double* lnz = factor_array(ctl, values, Arr::lnz);
  // U behind L as this record's factor was laid out (the position of the
  // control block follows the last factorization, possibly of another
  // matrix number in the other precision).
  double* unz = kind.upper_triangle() || values == nullptr ? nullptr : values + kind.values_per_entry() * fr.u_offset;
  i32* pivot = stored_array<i32>(ctl, areas.struc_fi, Arr::pivot);
  if (i32* own = own_pivots(ctl, record, *args.matrix_number)) pivot = own;
  const i32 n = stored.n;
  i32* match_area = h.area<i32>(slot::match_perm);
  i32* column_pivots = match_area != nullptr ? match_area + static_cast<i64>(*args.matrix_number) * n : nullptr;
  if (*args.n != n || sf.xsuper == nullptr || sf.lindx == nullptr || sf.xamap == nullptr ||
      (!kind.upper_triangle() && (column_pivots == nullptr || unz == nullptr))) {
    report_refusal(args, "the call does not match the stored analysis");
    return refused;
  }
  // The caller's ia/ja must be the analysed pattern: the result is written
  // through the analysis's entry map and ja is read for the scaling.
  if (!pattern_is_analysed(ctl, n, args.ia, args.ja)) {
    report_refusal(args, "ia/ja are not the pattern of the analysis");
    return refused;
  }
  const VANTVELQ_smat* padded = nullptr;
  if (kind.upper_triangle() && h[slot::padded_2x2] != nullptr && keeps_padded_matrix(stored.matching_kind)) {
    padded = static_cast<const VANTVELQ_smat*>(h[slot::padded_2x2]);
    if (kind.is_complex() || padded->perm == nullptr || static_cast<i64>(padded->perm->n) != static_cast<i64>(args.ia[n]) - args.ia[0]) {
      report_refusal(args, "the padded matrix of the matching does not match the call");
      return refused;
    }
  }
  // Both triangles asked for: the layout the expansion needs is checked
  // before any work.
  FullPattern full;
  if (par(args.iparam, ipm::inverse_full) == 1 && kind.upper_triangle()) {
    if (!expandable_upper(n, args.ia, args.ja)) {
      report_refusal(args, "the matrix does not store each row's diagonal entry first");
      return refused;
    }
    if (!full.make(n, static_cast<i64>(args.ia[n]) - 1, kind.is_complex())) {
      report_refusal(args, "no memory to expand the result to both triangles");
      return VELQUOR_ERR_MEMORY;
    }
  }
  // Each way of the inversion takes its own team (invert); everything
  // around it runs on the calling thread.
  const int caller_threads = std::min({std::max(par(args.iparam, ipm::threads), 1), max_team_threads, call_cpus()});
  const ThreadScope stage(1);
  InversionSetup s{&sf,
                   lnz,
                   unz,
                   pivot,
                   column_pivots,
                   h.area<double>(slot::scale_factors),
                   &ctl,
                   stored.scaled,
                   record,
                   kind,
                   stored.matching_kind >= 1 ? match_area : nullptr,
                   padded,
                   caller_threads,
                   h,
                   storage,
                   full.made() ? &full : nullptr,
                   fr.pivot_kind == PivotKind::diagonal,
                   fact_use::made_perturbed_factor(record)};
  return run(s);
}

/// Selected inversion on a handle that holds an analysis and a
/// factorization of the matrix number.
std::int32_t selected_inversion(Handle h, const SolverArgs& args) {
  const double t0 = wall_time();
  const MatrixKind kind = decode_matrix_type(*args.matrix_type);
  const std::int32_t error = with_setup(h, args, [&](const InversionSetup& s) {
    return kind.is_complex() ? invert<std::complex<double>>(s, args) : invert<double>(s, args);
  });
  if (*args.message_level == 1) {
    timing_line(kind.upper_triangle() ? "[VELQUOR]: Time inverse inversion           "
                                      : "[VELQUOR]: Time selected inversion           ",
                wall_time() - t0);
  }
  return error;
}

/// A refusal with a check code of the input check: its error block at a
/// nonzero message level, and -1 at every level (as every refusal of
/// phase -22).
std::int32_t refuse_with_check(const SolverArgs& args, const ControlBlock* c, std::int32_t code, std::int64_t nnz,
                               const CallState& st) {
  if (*args.message_level != 0) {
    ErrorReport r{refused,
                  code,
                  c != nullptr ? c->comi : nullptr,
                  *args.max_fac_store,
                  *args.matrix_number,
                  *args.matrix_type,
                  *args.phase,
                  *args.n,
                  *args.nb,
                  nnz,
                  0,
                  args.iparam,
                  0,
                  0,
                  {st.detail[0], st.detail[1]},
                  c != nullptr ? c->comr : nullptr};
    error_info(r);
  }
  return refused;
}

}  // namespace

std::int32_t selected_inversion_call(const SolverArgs& args) {
  Handle h(args.handle);
  const std::int32_t m = *args.matrix_number;
  const std::int32_t t = *args.matrix_type;
  const std::int32_t n = *args.n;
  const ControlBlock* c = h.fresh() ? nullptr : h.control();
  // The checks every phase makes of its arguments come first: nothing of
  // the handle is read past them when one fails.
  const std::int64_t nnz = n >= 1 && args.ia != nullptr ? static_cast<std::int64_t>(args.ia[n]) - 1 : 0;
  CallState st;
  const CheckArgs ca{*args.max_fac_store, m, t, *args.phase, n, *args.nb, nnz, *args.message_level,
                     args.iparam, args.ia, args.ja};
  if (const std::int32_t code = argument_checks(c, ca, st)) return refuse_with_check(args, c, code, nnz, st);
  // Selected inversion serves the symmetric (not Hermitian) indefinite
  // and the unsymmetric types; a call of another type gets no inverse
  // and is refused.
  const MatrixKind kind = decode_matrix_type(t);
  if (!((kind.symmetric_indefinite() && !kind.hermitian()) || kind.unsymmetric())) {
    if (*args.message_level != 0) {
      write_line(stderr, "*** error velquor: selected inversion: matrix type %d has no inversion", t);
      // The Cholesky factor of type 2 is not inverted, but an LDL^T
      // factor of the same matrix is.
      if (t == 2) {
        write_line(stderr, "    type -2 serves a symmetric positive definite matrix: factorize it as type -2");
      }
    }
    return refused;
  }
  const bool has_factor = c != nullptr && h[slot::struc_fi] != nullptr && h.has_record(m) &&
                          m <= comi(*c, ci::max_fac_store) && h.fact_record(m)[fact::mark] != unallocated_mark &&
                          fact_use::holds_factor(h.fact_record(m));
  if (has_factor) return selected_inversion(h, args);
  if (diagonal_inverse(args)) return *args.error;
  return refuse_with_check(args, nullptr, check::no_analysis, 0, st);
}

namespace testing {

Status inverse_way_by_cost(void* handle, std::int32_t n, const std::int32_t* ia, const std::int32_t* ja,
                           const double* a, std::int32_t type, std::int32_t matrix_number, InverseChoice& choice) {
  Handle h(handle);
  if (h.fresh() || h[slot::struc_fi] == nullptr) return Status::bad_structure;
  const std::int32_t quiet = 0, max_fac_store = 1, phase = -22, nb = 1;
  std::int32_t iparam[64] = {}, error = 0, idum = 0;
  par(iparam, ipm::inverse_storage) = 1;
  double ddum = 0.0;
  const SolverArgs args{handle, &max_fac_store, &matrix_number, &type, &phase, &n, const_cast<double*>(a),
                        const_cast<std::int32_t*>(ia), const_cast<std::int32_t*>(ja), &idum, &nb, iparam, &quiet,
                        &ddum, &ddum, &error, nullptr, &ddum};
  auto plan = [&](const InversionSetup& s) {
    const bool lu = !s.kind.upper_triangle();
    std::vector<i32> rowpos;
    if (lu) rowpos = lu_row_positions(*s.sf, s.match_perm);
    const CallerMatrix cm{n, ia, ja, a, !lu, s.scaled ? s.scale_factors : nullptr, lu ? &rowpos : nullptr};
    GrownPattern grown;
    const InversionPlan p = s.kind.is_complex() ? plan_inversion<std::complex<double>>(s, args, cm, grown)
                                                : plan_inversion<double>(s, args, cm, grown);
    choice.way = p.way;
    choice.other = p.handover;
    choice.costs = p.costs;
    choice.too_costly = p.error == VELQUOR_ERR_NUMERICAL;
    return p.error;
  };
  const std::int32_t e = with_setup(h, args, plan);
  return e == 0 || choice.too_costly ? Status::ok : Status::bad_structure;
}

}  // namespace testing

}  // namespace velquor
