#include "interface/errors.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>

#include "analysis/matching_stage.hpp"
#include "common/lines.hpp"
#include "common/matrix_kind.hpp"
#include "common/threads.hpp"
#include "interface/params.hpp"
#include "interface/step_codes.hpp"
#include "solve/solution_check.hpp"
#include "solve/verdict.hpp"

namespace velquor {

namespace {

const char* class_name(std::int32_t error) {
  static const char* const names[10] = {
      "sequence_ido,parameters ", "insufficient_memory     ", "reordering_phase        ",
      "numerical_factorization ", "internal_error,unclass. ", "prereordering_mtype11,13",
      "internal_error,unclass. ", "32-bit overflow problem ", "internal_error,unclass. ",
      "internal_error,unclass. "};
  const int k = -error;
  return (k >= 1 && k <= 10) ? names[k - 1] : names[4];
}

const char* area_name(std::int32_t sub_code) {
  static const char* const names[13] = {"BASIC   ", "FACT_ADR", "LOC_INT1", "STRUC_S0", "WORK_I0 ",
                                        "STRUC_S1", "STRUC_S2", "STRUC_FI", "LOC_INT2", "UP_UPLEN",
                                        "FACT_L&U", "WORK_R0 ", "CGS_ARR "};
  const int k = -sub_code / 100;
  return (k >= 1 && k <= 13) ? names[k - 1] : "        ";
}

// The line of a phase the solver does not know.
void phase_line(FILE* e, std::int32_t phase) {
  write_line(e, "phase = %d: the phases are 11, 12, 13, 22, 23, 33, 0 and -1 (release)", phase);
}

// The line of a refused row start: ia(1) must be 1, and no start below the
// one before it.
void row_start_line(FILE* e, const ErrorReport& r) {
  const std::int32_t k = r.detail[0], v = r.detail[1];
  if (k <= 1) {
    write_line(e, "ia(1) = %d: ia holds 1-based row starts, so ia(1) must be 1", v);
  } else {
    write_line(e, "ia(%d) = %d < ia(%d): the row starts must not decrease", k, v, k - 1);
  }
}

// The line of a refused column index: outside 1..n, or not above the one
// before it in its row.
void column_index_line(FILE* e, const ErrorReport& r) {
  const std::int32_t row = r.detail[0], column = r.detail[1];
  if (column < 1 || column > r.n) {
    write_line(e, "ja: row %d holds column %d, outside 1..n = %d", row, column, r.n);
  } else {
    write_line(e, "ja: the columns of row %d must increase: %d repeats or goes back", row, column);
  }
}

// The line of a symmetric-storage row that does not start with its
// diagonal: an empty row, a lower entry or a missing diagonal.
void diagonal_first_line(FILE* e, const ErrorReport& r) {
  const std::int32_t row = r.detail[0], column = r.detail[1];
  if (row <= 0) {
    write_line(e, "matrix_type %d stores the upper triangle: each row starts with its diagonal",
               r.matrix_type);
  } else if (column == 0) {
    write_line(e, "row %d is empty: store its diagonal (an explicit 0.0 if it is zero)", row);
  } else if (column < row) {
    write_line(e, "a lower entry (row %d, column %d): pass only the upper triangle", row, column);
  } else {
    write_line(e, "row %d has no diagonal entry: store one first (0.0 if it is zero)", row);
  }
}

// The control word at 1-based position pos, 0 before the control block
// exists.
std::int32_t control_word(const ErrorReport& r, int pos) { return r.comi != nullptr ? r.comi[pos - 1] : 0; }

// The caller's iparam(k).
std::int32_t iparam_value(const ErrorReport& r, int k) { return par(r.iparam, k); }

// Refusals about the factors a handle keeps (max_fac_store, matrix_number)
// and about what it holds (an analysis, a factor); false for other codes.
bool handle_lines(FILE* e, const ErrorReport& r) {
  switch (r.sub_code) {
    case check::max_fac_store_grew:
      write_line(e, "*** Input check: max_fac_store_new %d _old %d are incompatible", r.max_fac_store,
                 control_word(r, ci::max_fac_store));
      write_line(e, "max_fac_store = %d, above the analysis's %d: pass at most that", r.max_fac_store,
                 control_word(r, ci::max_fac_store));
      return true;
    case check::max_fac_store_range:
      write_line(e, "*** Input check: max_fac_store %d (out of bounds)", r.max_fac_store);
      write_line(e, "max_fac_store = %d: the handle keeps at least 1 factor, so pass >= 1", r.max_fac_store);
      return true;
    case check::matrix_number_too_large:
      write_line(e, "*** Input check: max_fac_store_in %d matrix_number_in %d", r.max_fac_store,
                 r.matrix_number);
      write_line(e, "matrix_number = %d > max_fac_store = %d: pick 1..max_fac_store", r.matrix_number,
                 r.max_fac_store);
      return true;
    case check::matrix_number_not_positive:
      write_line(e, "*** Input check: matrix_number_new %d ido %d are incompatible", r.matrix_number,
                 r.phase);
      write_line(e, "matrix_number = %d: phase %d needs one from 1 to max_fac_store", r.matrix_number,
                 r.phase);
      return true;
    case check::release_matrix_number:
      write_line(e, "*** error velquor: wrong matrix number, clean %d", r.matrix_number);
      write_line(e, "phase 0 releases matrix_number 1..max_fac_store = %d, not %d", r.max_fac_store,
                 r.matrix_number);
      return true;
    case check::no_analysis:
      write_line(e, "*** error velquor: clean impossible (ido?)");
      if (r.phase == -22)
        write_line(e, "phase -22 inverts a factor: matrix_number %d holds none; factorize first",
                   r.matrix_number);
      else
        write_line(e, "phase %d needs an analysis, and this handle holds none: call phase 11 first", r.phase);
      return true;
    case no_valid_factor:
      // A solve of a factor that selected inversion spent.
      write_line(e, "*** Input check: matrix_number %d holds no factor to solve with", r.matrix_number);
      write_line(e, "phase -22 with iparam(36) = 0 wrote over it: factorize again (phase 22)");
      return true;
    default:
      return false;
  }
}

// Refusals of the matrix: its type, its size and entry count, and its
// pattern against the analysis; false for other codes.
bool matrix_lines(FILE* e, const ErrorReport& r) {
  switch (r.sub_code) {
    case check::matrix_type_invalid:
      write_line(e, "*** Input check: matrix_type_new %d (out of bounds)", r.matrix_type);
      write_line(e, "matrix_type = %d is none of 1, 2, -2, 3, 4, -4, 6, 11, 13", r.matrix_type);
      return true;
    case check::matrix_type_changed:
      write_line(e, "*** Input check: matrix_type_new %d _old %d are incompatible", r.matrix_type,
                 r.detail[0] == check::detail_factor_matrix ? r.detail[1] : control_word(r, ci::matrix_type));
      if (r.detail[0] == check::detail_matched_analysis)
        write_line(e, "*** the analysis matched and scaled: a definite type needs its own analysis");
      else if (r.detail[0] == check::detail_factor_matrix)
        write_line(e, "matrix_type = %d is not the matrix its factor was made of: run phase 22 first",
                   r.matrix_type);
      else
        write_line(e, "matrix_type = %d cannot use an analysis of matrix_type %d: analyse it anew",
                   r.matrix_type, control_word(r, ci::matrix_type));
      return true;
    case check::n_not_positive:
      write_line(e, "*** Input check: neqns_new %d", r.n);
      write_line(e, "n = %d: the number of equations must be at least 1", r.n);
      return true;
    case check::nnz_below_n:
      write_line(e, "*** Input check: ia(neqns+1)_new %" PRId64 " _old %" PRId64 " are incompatible",
                 r.nnz_given, r.nnz_stored);
      // Phase 33 takes the entry count of the analysis, which a handle
      // without one does not have.
      if (r.phase == 33 && r.nnz_given == 0)
        write_line(e, "phase 33 solves with a factor, and this handle holds no analysis: call phase 13");
      else
        write_line(e, "nnz = ia(n+1)-1 = %" PRId64 " is below n = %d: A needs at least n entries",
                   r.nnz_given, r.n);
      return true;
    case check::n_changed:
      write_line(e, "*** Input check: neqns_new %d _analysis %d are incompatible", r.detail[0],
                 r.detail[1]);
      write_line(e, "n = %d, the analysis had %d: analyse the new matrix (phase 11)", r.detail[0],
                 r.detail[1]);
      return true;
    case check::nnz_changed:
      write_line(e, "*** Input check: ia(neqns+1)_new %d _analysis %d are incompatible",
                 r.detail[0] + 1, r.detail[1] + 1);
      write_line(e, "nnz = %d, but the analysis had %d: analyse the new pattern", r.detail[0], r.detail[1]);
      return true;
    case check::pattern_unusable:
      write_line(e, "*** Input check: ia/ja pattern unusable for matrix_type %d", r.matrix_type);
      write_line(e, "the analysis could not use ia and ja: velquor_chkmatrix says what is wrong");
      return true;
    case check::pattern_changed:
      write_line(e, "*** Input check: ia/ja are not the pattern of the analysis (n %d)", r.n);
      write_line(e, "phase %d needs the ia and ja of the analysis: analyse a new pattern (phase 11)",
                 r.phase);
      return true;
    default:
      return false;
  }
}

// Refusals of the structure check of ia and ja (the entry at fault in
// detail); false for other codes.
bool structure_lines(FILE* e, const ErrorReport& r) {
  switch (r.sub_code) {
    case check::row_starts:
      write_line(e, "*** Input check: ia(%d) = %d breaks the row starts (ia(1) = 1, not decreasing)",
                 r.detail[0], r.detail[1]);
      row_start_line(e, r);
      return true;
    case check::column_indices:
      write_line(e, "*** Input check: row %d column index %d out of range or not increasing",
                 r.detail[0], r.detail[1]);
      column_index_line(e, r);
      return true;
    case check::symmetric_structure:
      write_line(e, "*** Input check: row %d does not start with its diagonal (upper triangle only)",
                 r.detail[0]);
      diagonal_first_line(e, r);
      return true;
    default:
      return false;
  }
}

// The iparam entries refused for a value outside their range, with what
// their values mean.
struct ParameterRange {
  std::int32_t code;
  int entry;
  const char* meaning;
};
constexpr ParameterRange parameter_ranges[] = {
    {check::solution_in_b_range, ipm::solution_in_b, "0 puts the solution into x, 1 writes it over b"},
    {check::parts_range, ipm::partitioned_parts, "the partitioned mode (iparam(51)) needs at least 1 part"},
    {check::solve_parts_range, ipm::solve_parts, "0 solves whole, 1 the forward part, 2 the backward part"},
};

// Refusals of iparam entries: values out of range, an ordering or partial
// solve that contradicts another entry or the analysis; false for other
// codes.
bool parameter_lines(FILE* e, const ErrorReport& r) {
  for (const ParameterRange& p : parameter_ranges) {
    if (r.sub_code != p.code) continue;
    write_line(e, "*** Input check: iparam(%d) %d (out of bounds)", p.entry, iparam_value(r, p.entry));
    write_line(e, "iparam(%d) = %d: %s", p.entry, iparam_value(r, p.entry), p.meaning);
    return true;
  }
  switch (r.sub_code) {
    case check::ordering_range:
      write_line(e, "*** Input check: preprocessing %d (out of bounds)", control_word(r, ci::ordering));
      write_line(e, "iparam(2) = %d: the ordering is 0 (minimum degree), 1 or 2 (dissection)",
                 iparam_value(r, ipm::ordering));
      return true;
    case check::threads_range:
      write_line(e, "*** Input check: iparam(3) %d (out of bounds)", iparam_value(r, ipm::threads));
      write_line(e, "iparam(3) = %d threads: at most %d (0 takes the OpenMP team size)",
                 iparam_value(r, ipm::threads), max_team_threads);
      return true;
    case check::caller_perm:
      write_line(e, "*** Input check: perm is not a permutation of 1..%d (iparam(5) %d)", r.n,
                 iparam_value(r, ipm::user_perm));
      if (r.detail[0] > 0 && r.detail[1] >= -r.n && r.detail[1] <= r.n && r.detail[1] != 0)
        write_line(e, "perm(%d) = %d repeats an earlier entry (or set iparam(5) = 0)", r.detail[0], r.detail[1]);
      else if (r.detail[0] > 0)
        write_line(e, "perm(%d) = %d is outside 1..%d (or set iparam(5) = 0)", r.detail[0], r.detail[1], r.n);
      else
        write_line(e, "iparam(5) >= 1: perm must hold each of 1..%d once; or set iparam(5) = 0", r.n);
      return true;
    case check::perm_with_partial:
      write_line(e, "*** Input check: iparam(5) %d iparam(31) %d are incompatible", iparam_value(r, ipm::user_perm),
                 iparam_value(r, ipm::partial_solve));
      write_line(e, "perm is either an ordering (iparam(5)) or marks a partial solve (iparam(31))");
      return true;
    case check::schur_with_partial:
      write_line(e, "*** Input check: iparam(38) %d iparam(31) %d are incompatible",
                 iparam_value(r, ipm::schur_size), iparam_value(r, ipm::partial_solve));
      write_line(e, "a Schur block (iparam(38)) and a partial solve (iparam(31)): set one to 0");
      return true;
    case check::partial_solve_changed:
      write_line(e, "*** Input check: iparam(31) %d differs from the analysis (%d)", r.detail[0], r.detail[1]);
      write_line(e, "the analysis fixed iparam(31) = %d: pass that, or analyse anew", r.detail[1]);
      return true;
    default:
      return false;
  }
}

// Refusals of the call's other arguments (the phase, nb, b and x); every
// code no other group knows is a phase out of range.
void call_lines(FILE* e, const ErrorReport& r) {
  switch (r.sub_code) {
    case check::nb_not_positive:
      write_line(e, "*** Input check: nb_new  %d  ido %d are incompatible", r.nb, r.phase);
      write_line(e, "nb = %d: phase %d solves, so nb (right-hand sides) must be at least 1", r.nb,
                 r.phase);
      break;
    case check::b_x_overlap:
      write_line(e, "*** Input check: b and x overlap in part (x - b = %d values)", r.detail[0]);
      write_line(e, "pass b and x as two arrays apart, or as one array to solve in place");
      break;
    case check::wrong_phase:
      write_line(e, "*** wrong controlstep parameter ido %d", r.phase);
      phase_line(e, r.phase);
      break;
    default:
      write_line(e, "*** Input check: ido_new %d (out of bounds)", r.phase);
      phase_line(e, r.phase);
      break;
  }
}

// The lines of a refused input (error -1): each classic line is followed by
// one that says in words what is wrong with which argument and what the
// caller can do.
void input_line(const ErrorReport& r) {
  FILE* e = stderr;
  if (handle_lines(e, r) || matrix_lines(e, r) || structure_lines(e, r) || parameter_lines(e, r)) return;
  call_lines(e, r);
}

// The remedies of a solve that failed its check, packed into lines of at
// most 80 characters after "try in turn:" (one remedy: "remedy:").
void remedy_lines(FILE* e, const std::string* items, int count) {
  std::string line = count == 1 ? "remedy:" : "try in turn:";
  for (int i = 0; i < count; ++i) {
    const std::string item = (count > 1 ? std::to_string(i + 1) + ") " : std::string()) + items[i] +
                             (i + 1 < count ? ";" : "");
    if (line.size() + 1 + item.size() > static_cast<std::size_t>(line_length)) {
      write_line(e, "%s", line.c_str());
      line = "   ";
    }
    line += " " + item;
  }
  write_line(e, "%s", line.c_str());
}

// The larger pivot perturbations after 10^-k (iparam(10) = k; 0: exact
// zeros only), as a ladder: 10^-8, then 10^-6, then 10^-4 (those larger than
// 10^-k).  Empty when k is 4 or below.
std::string larger_perturbations(int k, const char* what) {
  static const int rungs[] = {8, 6, 4};
  std::string text;
  for (int r : rungs) {
    if (k != 0 && k <= r) continue;
    text += text.empty() ? std::string(what) + ", iparam(10) = " + std::to_string(r) : ", then " + std::to_string(r);
  }
  return text;
}

// A smaller pivot perturbation than 10^-k: 10^-(k+4), at most 10^-16; empty
// for k = 0 (exact zeros only) and from 16 on.
std::string smaller_perturbation(int k, const char* what) {
  if (k == 0 || k >= 16) return std::string();
  return std::string(what) + ", iparam(10) = " + std::to_string(std::min(k + 4, 16));
}

// The perturbation ladder after a factor with perturbed pivots (iparam(10)
// = k): larger perturbations, then a smaller one, appended to items[count..];
// the new count.
int add_perturbation_ladder(int k, std::string* items, int count) {
  const std::string larger = larger_perturbations(k, "a larger pivot perturbation");
  const std::string smaller = smaller_perturbation(k, larger.empty() ? "a smaller pivot perturbation" : "a smaller one");
  if (!larger.empty()) items[count++] = larger;
  if (!smaller.empty()) items[count++] = smaller;
  return count;
}

// Why the factor of a failed solve is not A's to rounding, as the solve's
// remedies word says: "" where nothing beyond perturbed pivots is known.
const char* factor_reason(int hints) {
  if ((hints & solve_remedy::grown_factor) != 0) return "the factor grew past what one substitution bears";
  if ((hints & solve_remedy::rounding_pivot) != 0) return "a pivot lies at rounding level";
  return "";
}

// The lines of a "no solution found" (-118) that the residual of a row
// stays above what b asks while A is singular to working precision, and
// how that was found.
void no_solution_lines(FILE* e, const ErrorReport& r, const std::string& which) {
  const auto word = [&r](int pos) { return r.comi != nullptr ? r.comi[pos - 1] : 0; };
  const auto real = [&r](int pos) { return r.comi != nullptr ? get_f8(r.comi, pos) : 0.0; };
  write_line(e, "*** error velquor: no solution found%s: the residual of row %d stays at", which.c_str(),
             word(ci::verdict_rho_row));
  switch (static_cast<AFinding>(word(ci::verdict_finding))) {
    case AFinding::null_vector:
      write_line(e, "%.1e of b, and a solve with A through the factor met a vector that A maps", real(ci::verdict_rho));
      write_line(e, "to exactly 0: A is singular to working precision");
      break;
    case AFinding::overflow:
      write_line(e, "%.1e of b, and a solve with A through the factor overflows: A is", real(ci::verdict_rho));
      write_line(e, "singular to working precision");
      break;
    default:
      write_line(e, "%.1e of b while A is singular to working precision (its condition is", real(ci::verdict_rho));
      write_line(e, "estimated at %.4e, at least 2^50 = %.4e):", real(ci::verdict_condition), accuracy::singular_condition);
      break;
  }
  write_line(e, "b is outside the range of A, or x lies out of the factor's reach");
}

// The lines of an undecided verdict (-116): omega met its bound, the
// residual stays above what b asks, and the factor's solves could not tell
// whether A is singular.
void undecided_lines(FILE* e, const ErrorReport& r, const std::string& which, double omega, double bound) {
  const auto word = [&r](int pos) { return r.comi != nullptr ? r.comi[pos - 1] : 0; };
  const auto real = [&r](int pos) { return r.comi != nullptr ? get_f8(r.comi, pos) : 0.0; };
  const bool overflow = static_cast<AFinding>(word(ci::verdict_finding)) == AFinding::factor_overflow;
  const char* factor = word(ci::single_precision) != 0 ? "float factor" : "factor";
  write_line(e, "*** error velquor: the residual of row %d stays at %.1e of b%s, and solves",
             word(ci::verdict_rho_row), real(ci::verdict_rho), which.c_str());
  if (overflow) {
    write_line(e, "with A through the %s overflow (the factor is not A's: its perturbed", factor);
    write_line(e, "pivots or its rounding): whether A is singular to working precision");
  } else {
    write_line(e, "with A through the %s do not settle: whether A is singular to", factor);
    write_line(e, "working precision");
  }
  write_line(e, "cannot be told (componentwise backward error %.1e, bound %.1e)", omega, bound);
}

// What the check of a failed solve found (-116 inaccurate or undecided,
// -118 no solution found, -114 not finite), and how the solve ended.
void solve_finding_lines(FILE* e, const ErrorReport& r, const std::string& which) {
  const std::int32_t* ip = r.iparam;
  const auto word = [&r](int pos) { return r.comi != nullptr ? r.comi[pos - 1] : 0; };
  const double omega = r.comr != nullptr ? r.comr[cr::backward_error - 1] : 0.0;
  const double bound = r.comr != nullptr ? r.comr[cr::backward_error_bound - 1] : 0.0;
  const int perturbed = par(ip, ipm::perturbed_pivots);
  const int end = word(ci::refinement_end);
  if (r.sub_code == nonfinite_result) {
    write_line(e, "*** error velquor: solution or residual not finite (NaN or Inf)");
  } else if (r.sub_code == no_solution) {
    no_solution_lines(e, r, which);
  } else if (static_cast<ColumnVerdict>(word(ci::verdict)) == ColumnVerdict::undecided) {
    undecided_lines(e, r, which, omega, bound);
  } else {
    write_line(e, "*** error velquor: componentwise backward error %.1e above %.1e%s%s", omega, bound,
               word(ci::single_precision) != 0 ? " (float)" : "", which.c_str());
  }
  if (word(ci::cgs_selector) != 0) {
    write_line(e, "after %d CG/CGS iterations (iparam(20)), perturbed pivots %d (iparam(14))",
               par(ip, ipm::cgs_iterations), perturbed);
    return;
  }
  write_line(e, "after %d refinement steps (iparam(7)), perturbed pivots %d (iparam(14))", par(ip, ipm::refinement_steps),
             perturbed);
  if (r.sub_code == solution_inaccurate && end == static_cast<int>(RefinementEnd::stagnated)) {
    write_line(e, "the refinement stopped where its steps no longer improved the solution");
  } else if (r.sub_code == solution_inaccurate && end == static_cast<int>(RefinementEnd::step_limit)) {
    write_line(e, "the refinement was still improving when it reached its step limit");
  }
  const char* reason = factor_reason(word(ci::solve_remedies));
  if (reason[0] != '\0') write_line(e, "(%s)", reason);
}

// The remedies that can help a failed checked solve, to try in turn:
//   - a new analysis, when the values differ from those the analysis
//     fitted its matching and scaling to;
//   - the weighted matching and scaling, for the types that take it, when
//     the analysis ran without it and the factor was not A's to rounding
//     (perturbed pivots, a pivot at rounding level, growth): it brings the
//     large entries to the diagonal, which no pivot perturbation does;
//   - another pivot perturbation, when pivots were perturbed: a larger one
//     first (a perturbation too small for the matrix leaves a factor
//     refinement cannot correct), then a smaller one (one larger than a
//     pivot that is small but not zero contracts too slowly);
//   - Bunch-Kaufman pivoting, for a symmetric indefinite factor of 1x1
//     pivots that perturbed pivots;
//   - more refinement steps, when refinement was still improving at its
//     step limit; refinement in place of CG/CGS after a CG/CGS failure.
// Where no solution was found, A is singular to working precision and the
// library cannot tell whether b lies in its range: the remedies then apply
// only if it does.
int solve_remedy_items(const ErrorReport& r, std::string* items) {
  const std::int32_t* ip = r.iparam;
  const auto word = [&r](int pos) { return r.comi != nullptr ? r.comi[pos - 1] : 0; };
  const int perturbed = par(ip, ipm::perturbed_pivots);
  const int hints = word(ci::solve_remedies);
  const MatrixKind kind = decode_matrix_type(r.matrix_type);
  const bool takes_matching = kind.symmetric_indefinite() || kind.unsymmetric();
  const bool matched = word(ci::matching_kind) >= 1 && word(ci::scaling) == 1;
  const bool not_a_factor_of_a =
      perturbed > 0 || (hints & (solve_remedy::rounding_pivot | solve_remedy::grown_factor)) != 0;
  int count = 0;
  // A float factor is the first thing to give up: a double one reaches
  // what refinement of the float one cannot, and decides what its solves
  // cannot tell.
  if (word(ci::single_precision) != 0) items[count++] = "a double factor (iparam(29) = 0)";
  if ((hints & solve_remedy::values_changed) != 0) items[count++] = "a new analysis for the new values (phase 11)";
  if (takes_matching && !matched && not_a_factor_of_a)
    items[count++] = "weighted matching and scaling (iparam(11) = iparam(13) = 1)";
  if (perturbed > 0) {
    count = add_perturbation_ladder(word(ci::perturbation_exponent), items, count);
    if ((hints & solve_remedy::one_by_one_pivots) != 0) items[count++] = "Bunch-Kaufman pivoting (iparam(21) = 1)";
  }
  if (r.sub_code == solution_inaccurate) {
    if (word(ci::cgs_selector) != 0) {
      items[count++] = "refinement in place of CG/CGS (iparam(4) = 0, iparam(8))";
    } else if (word(ci::refinement_end) == static_cast<int>(RefinementEnd::step_limit)) {
      items[count++] = "more refinement steps (iparam(8))";
    }
  }
  return count;
}

// A solve that checked its final x and failed: what the check found, what
// the solve did, and the remedies that can help this call.  A row without
// entries where b is not 0 has no solution, and nothing can help.
void checked_solve_lines(const ErrorReport& r) {
  FILE* e = stderr;
  const auto word = [&r](int pos) { return r.comi != nullptr ? r.comi[pos - 1] : 0; };
  const int column = word(ci::verdict_column);
  const std::string which = r.nb > 1 && column > 0 ? " (right-hand side " + std::to_string(column) + ")" : "";
  if (r.sub_code == no_solution && word(ci::empty_row) > 0) {
    write_line(e, "*** error velquor: no solution: row %d of A holds no entry and b is not 0 there%s",
               word(ci::empty_row), which.c_str());
    write_line(e, "no x satisfies that equation: check A and b");
    return;
  }
  solve_finding_lines(e, r, which);
  std::string items[8];
  const int count = solve_remedy_items(r, items);
  if (count > 0) {
    if (r.sub_code == no_solution) write_line(e, "if b is in the range of A:");
    remedy_lines(e, items, count);
  } else if (par(r.iparam, ipm::perturbed_pivots) > 0) {
    write_line(e, "no setting of this call is known to help: static pivoting with perturbed");
    write_line(e, "pivots does not solve every matrix (see the user guide)");
  } else if (r.sub_code == no_solution) {
    write_line(e, "check A and b: no setting of this call changes a singular A");
  } else {
    write_line(e, "no setting of this call is known to help: A is singular or nearly so to");
    write_line(e, "working precision, or its factor is too far from A for refinement");
  }
}

// A CG/CGS iteration that did not converge (iparam(20) says how), and the
// remedies that can help the call, to try in turn: the double factor after
// a float one; the weighted matching and scaling where the type takes it
// and the analysis ran without it (a preconditioner from a factor of the
// matched and scaled matrix is closer to A); another pivot perturbation
// where pivots were perturbed; refinement in place of CG/CGS.
void cg_failure_lines(const ErrorReport& r) {
  FILE* e = stderr;
  const std::int32_t* ip = r.iparam;
  const auto word = [&r](int pos) { return r.comi != nullptr ? r.comi[pos - 1] : 0; };
  write_line(e, "*** error velquor: cgs error iparam(20) %d", par(ip, ipm::cgs_iterations));
  if (r.comi == nullptr) return;
  const int perturbed = par(ip, ipm::perturbed_pivots);
  const MatrixKind kind = decode_matrix_type(r.matrix_type);
  const bool takes_matching = kind.symmetric_indefinite() || kind.unsymmetric();
  const bool matched = word(ci::matching_kind) >= 1 && word(ci::scaling) == 1;
  write_line(e, "CG/CGS did not converge, perturbed pivots %d (iparam(14))", perturbed);
  std::string items[8];
  int count = 0;
  if (word(ci::single_precision) != 0) items[count++] = "a double factor (iparam(29) = 0)";
  if (takes_matching && !matched) items[count++] = "weighted matching and scaling (iparam(11) = iparam(13) = 1)";
  if (perturbed > 0) count = add_perturbation_ladder(word(ci::perturbation_exponent), items, count);
  items[count++] = "refinement in place of CG/CGS (iparam(4) = 0, iparam(8))";
  remedy_lines(e, items, count);
}

// A solve that cannot form the residual of A x = b, refused because the
// factor is not shown accurate enough for one substitution.
void unchecked_solve_lines(const ErrorReport& r) {
  FILE* e = stderr;
  const auto word = [&r](int pos) { return r.comi != nullptr ? r.comi[pos - 1] : 0; };
  const bool partial = word(ci::partial_solve) != 0, part = word(ci::solve_parts) != 0,
             schur = word(ci::schur_size) != 0;
  if (!partial && !part && !schur) {
    write_line(e, "*** error velquor: the solve's x must be refined and checked, and the vectors");
    write_line(e, "of its refinement (CGS_ARR) are missing: call the solver's entry, which");
    write_line(e, "allocates them");
    return;
  }
  const char* kind = partial ? "a partial solve (iparam(31))"
                     : part  ? "a solve of one part (iparam(26))"
                             : "a solve with a Schur block (iparam(38))";
  write_line(e, "*** error velquor: %s cannot be checked, and its factor is", kind);
  // A solve of one part is refused only for a pivot at rounding level.
  const char* reason = part ? "a pivot lies at rounding level" : factor_reason(word(ci::solve_remedies));
  write_line(e, "not shown accurate enough for one substitution: %s",
             reason[0] != '\0' ? reason : "pivots were perturbed");
  write_line(e, "solve the whole system (iparam(31) = iparam(26) = 0, no Schur block), whose x");
  write_line(e, "is refined and checked");
}

// What failed in the analysis (-3) or which count overflowed (-8).
void analysis_line(const ErrorReport& r) {
  FILE* e = stderr;
  const std::int32_t ordering = r.comi != nullptr ? r.comi[ci::ordering - 1] : 0;
  if (r.error == -8) {
    write_line(e, "a count exceeds 2^31-1 (32 bits): fewer threads (iparam(3)) or a smaller problem");
  } else if (r.sub_code == step_code_of(Status::ordering_failed)) {
    write_line(e, "the ordering iparam(2) = %d gave no permutation: try another iparam(2)", ordering);
  } else if (r.sub_code == step_code_of(Status::symbolic_failed)) {
    write_line(e, "the symbolic factorization found its counts inconsistent: try another iparam(2)");
  } else {
    write_line(e, "the analysis step failed (code %d): try another ordering (iparam(2))", r.sub_code);
  }
}

// Why the weighted matching found no matching.
void matching_line(const ErrorReport& r) {
  FILE* e = stderr;
  const std::int32_t* ip = r.iparam;
  switch (r.sub_code) {
    case matching_code::unknown_kind:
      write_line(e, "iparam(13) = %d names no matching: use 0 (none) or 1 to 4", par(ip, ipm::matching));
      break;
    case matching_code::modulus_overflow:
      write_line(e, "a complex value of A has a modulus beyond the double range: scale A down");
      break;
    default:
      write_line(e, "the weighted matching found no permutation: analyse without it (iparam(13) = 0)");
      break;
  }
}

// A diagonal matrix refused for its zero entries: the first one (detail[0])
// and how many there are (detail[1]), and what the caller can do.
void zero_diagonal_lines(const ErrorReport& r) {
  FILE* e = stderr;
  const std::int32_t row = r.detail[0];
  write_line(e, "*** error velquor: diagonal matrix with a zero entry: A(%d,%d) = 0", row, row);
  write_line(e, "%d of the %d entries are zero: A is singular; x is left as it was", r.detail[1], r.n);
  write_line(e, "make every A(i,i) nonzero, or solve the rows yourself: x(i) = b(i) / A(i,i)");
  write_line(e, "where A(i,i) != 0; with A(i,i) = 0 a solution needs b(i) = 0 (x(i) is free)");
}

// Where the first value of A that is not finite stands.
void nonfinite_value_line(const ErrorReport& r) {
  write_line(stderr, "A(%d,%d) is NaN or infinite: every value of A must be finite", r.detail[0], r.detail[1]);
}

}  // namespace

void error_info(const ErrorReport& r) {
  FILE* e = stderr;
  // A solve that failed the check of its solution names that check, not
  // the factorization, which succeeded.
  const bool solve_check = r.error == -4 && (r.sub_code == solution_inaccurate || r.sub_code == no_solution ||
                                             r.sub_code == unchecked_solve ||
                                             (r.sub_code == nonfinite_result && r.comi != nullptr));
  const bool diagonal = r.error == -7 && r.sub_code == zero_diagonal_entry;
  write_line(e, "*** error VELQUOR  (%s) error_num= %d",
             solve_check ? "solve,solution_check    " : (diagonal ? "diagonal_matrix         " : class_name(r.error)),
             r.sub_code);
  const std::int32_t* ip = r.iparam;
  switch (r.error) {
    case -1:
      input_line(r);
      break;
    case -2:
      write_line(e, "*** error velquor (memory allocation) %s, size to allocate: %" PRId64 " bytes",
                 area_name(r.sub_code), r.request_bytes);
      write_line(e, "total memory wanted here: %" PRId64 " kbyte", r.memory_kb);
      write_line(e, "symbolic (max): %d symbolic (permanent): %d real(incl. 1 factor): %d",
                 par(ip, ipm::memory_analysis), par(ip, ipm::memory_kept), par(ip, ipm::memory_numeric));
      break;
    case -3:
    case -8:
      write_line(e, "*** error velquor: reordering, symb. factorization");
      analysis_line(r);
      break;
    case -4:
      if (r.sub_code == nonfinite_result && r.comi != nullptr) {
        checked_solve_lines(r);
      } else if (r.sub_code == nonfinite_result) {
        write_line(e, "*** error velquor: solution or residual not finite (NaN or Inf)");
      } else if (r.sub_code == nonfinite_matrix) {
        write_line(e, "*** error velquor: A holds values that are not finite (NaN or Inf)");
      } else if (r.sub_code == no_valid_factor) {
        write_line(e, "*** error velquor: no factorization to solve with, the last one failed");
      } else if (r.sub_code == solution_inaccurate || r.sub_code == no_solution) {
        checked_solve_lines(r);
      } else if (r.sub_code == unchecked_solve) {
        unchecked_solve_lines(r);
      } else if (r.sub_code == cgs_failed || par(ip, ipm::cgs_iterations) < 0) {
        cg_failure_lines(r);
      } else if (r.sub_code == -2) {
        write_line(e, "*** error velquor: internal error, insuff. memory factorization");
      } else if (r.sub_code == solve_allocation_failed) {
        write_line(e, "*** error velquor: insufficient memory for the solve work");
      } else if (decode_matrix_type(r.matrix_type).definite) {
        write_line(e, "*** error velquor: zero or neg. pivot, A not spd");
      } else {
        write_line(e, "*** error velquor: zero pivot");
      }
      break;
    case -6:
      write_line(e, "*** error velquor: preordering failed after %d neqns out of %d",
                 r.comi != nullptr ? -r.comi[ci::step_error - 1] : 0,
                 r.comi != nullptr ? r.comi[ci::n - 1] : 0);
      write_line(e, "struct. sing. or input/parameter problem (matrixtype 11,13)");
      matching_line(r);
      break;
    case -7:
      if (diagonal) zero_diagonal_lines(r);
      break;
    default:
      break;
  }
  if (r.error == -4 && r.sub_code == nonfinite_matrix && r.detail[0] > 0) nonfinite_value_line(r);
}

}  // namespace velquor
