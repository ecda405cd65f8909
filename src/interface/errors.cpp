#include "interface/errors.hpp"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "common/lines.hpp"
#include "common/matrix_kind.hpp"
#include "interface/params.hpp"
#include "interface/step_codes.hpp"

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

void input_line(const ErrorReport& r) {
  FILE* e = stderr;
  const std::int32_t* comi = r.comi;
  const auto word = [comi](int pos) { return comi != nullptr ? comi[pos - 1] : 0; };
  switch (r.sub_code) {
    case check::max_fac_store_grew:
      write_line(e, "*** Input check: max_fac_store_new %d _old %d are incompatible", r.max_fac_store,
                 word(ci::max_fac_store));
      break;
    case check::matrix_number_too_large:
      write_line(e, "*** Input check: max_fac_store_in %d matrix_number_in %d", r.max_fac_store,
                 r.matrix_number);
      break;
    case check::matrix_number_not_positive:
      write_line(e, "*** Input check: matrix_number_new %d ido %d are incompatible", r.matrix_number,
                 r.phase);
      break;
    case check::matrix_type_changed:
      write_line(e, "*** Input check: matrix_type_new %d _old %d are incompatible", r.matrix_type,
                 word(ci::matrix_type));
      if (r.detail[0] == check::detail_matched_analysis)
        write_line(e, "*** the analysis matched and scaled: a definite type needs its own analysis");
      break;
    case check::n_not_positive:
      write_line(e, "*** Input check: neqns_new %d", r.n);
      break;
    case check::nnz_below_n:
      write_line(e, "*** Input check: ia(neqns+1)_new %" PRId64 " _old %" PRId64 " are incompatible",
                 r.nnz_given, r.nnz_stored);
      break;
    case check::nb_not_positive:
      write_line(e, "*** Input check: nb_new  %d  ido %d are incompatible", r.nb, r.phase);
      break;
    case check::solution_in_b_range:
      write_line(e, "*** Input check: iparam(6) %d (out of bounds)", par(const_cast<std::int32_t*>(r.iparam), ipm::solution_in_b));
      break;
    case check::ordering_range:
      write_line(e, "*** Input check: preprocessing %d (out of bounds)", word(ci::ordering));
      break;
    case check::matrix_type_invalid:
      write_line(e, "*** Input check: matrix_type_new %d (out of bounds)", r.matrix_type);
      break;
    case check::wrong_phase:
      write_line(e, "*** wrong controlstep parameter ido %d", r.phase);
      break;
    case check::row_starts:
      write_line(e, "*** Input check: ia(%d) = %d breaks the row starts (ia(1) = 1, not decreasing)",
                 r.detail[0], r.detail[1]);
      break;
    case check::column_indices:
      write_line(e, "*** Input check: row %d column index %d out of range or not increasing",
                 r.detail[0], r.detail[1]);
      break;
    case check::symmetric_structure:
      write_line(e, "*** Input check: row %d does not start with its diagonal (upper triangle only)",
                 r.detail[0]);
      break;
    case check::n_changed:
      write_line(e, "*** Input check: neqns_new %d _analysis %d are incompatible", r.detail[0],
                 r.detail[1]);
      break;
    case check::nnz_changed:
      write_line(e, "*** Input check: ia(neqns+1)_new %d _analysis %d are incompatible",
                 r.detail[0] + 1, r.detail[1] + 1);
      break;
    case check::max_fac_store_range:
      write_line(e, "*** Input check: max_fac_store %d (out of bounds)", r.max_fac_store);
      break;
    case check::parts_range:
      write_line(e, "*** Input check: iparam(52) %d (out of bounds)",
                 par(const_cast<std::int32_t*>(r.iparam), ipm::partitioned_parts));
      break;
    case check::threads_range:
      write_line(e, "*** Input check: iparam(3) %d (out of bounds)",
                 par(const_cast<std::int32_t*>(r.iparam), ipm::threads));
      break;
    case check::solve_parts_range:
      write_line(e, "*** Input check: iparam(26) %d (out of bounds)",
                 par(const_cast<std::int32_t*>(r.iparam), ipm::solve_parts));
      break;
    case check::caller_perm:
      write_line(e, "*** Input check: perm is not a permutation of 1..%d (iparam(5) %d)", r.n,
                 par(const_cast<std::int32_t*>(r.iparam), ipm::user_perm));
      break;
    case check::perm_with_partial:
      write_line(e, "*** Input check: iparam(5) %d iparam(31) %d are incompatible",
                 par(const_cast<std::int32_t*>(r.iparam), ipm::user_perm),
                 par(const_cast<std::int32_t*>(r.iparam), ipm::partial_solve));
      break;
    case check::schur_with_partial:
      write_line(e, "*** Input check: iparam(38) %d iparam(31) %d are incompatible",
                 par(const_cast<std::int32_t*>(r.iparam), ipm::schur_size),
                 par(const_cast<std::int32_t*>(r.iparam), ipm::partial_solve));
      break;
    case check::b_x_overlap:
      write_line(e, "*** Input check: b and x overlap in part (x - b = %d values)", r.detail[0]);
      break;
    case check::pattern_unusable:
      write_line(e, "*** Input check: ia/ja pattern unusable for matrix_type %d", r.matrix_type);
      break;
    case check::pattern_changed:
      write_line(e, "*** Input check: ia/ja are not the pattern of the analysis (n %d)", r.n);
      break;
    case check::partial_solve_changed:
      write_line(e, "*** Input check: iparam(31) %d differs from the analysis (%d)", r.detail[0], r.detail[1]);
      break;
    case check::release_matrix_number:
      write_line(e, "*** error velquor: wrong matrix number, clean %d", r.matrix_number);
      break;
    case check::no_analysis:
      write_line(e, "*** error velquor: clean impossible (ido?)");
      break;
    default:
      write_line(e, "*** Input check: ido_new %d (out of bounds)", r.phase);
      break;
  }
}

// The remedies of a solve that failed its check, packed into lines of at
// most 80 characters after "remedies:"; only those that can help this call
// are named (see solve_remedy_lines), and a call none of them helps says so.
void remedy_lines(FILE* e, const char* const* items, int count, bool perturbed, bool no_solution) {
  if (count == 0) {
    if (no_solution) {
      write_line(e, "check A and b: a singular A has solutions only for b in its range");
    } else if (perturbed) {
      write_line(e, "no setting of this call is known to help: static pivoting with perturbed");
      write_line(e, "pivots does not solve every matrix (see the user guide)");
    } else {
      write_line(e, "A is singular or nearly so to working precision (a pivot near zero)");
    }
    return;
  }
  std::string line = "remedies:";
  for (int i = 0; i < count; ++i) {
    const std::string item = std::string(items[i]) + (i + 1 < count ? "," : "");
    if (line.size() + 1 + item.size() > static_cast<std::size_t>(line_length)) {
      write_line(e, "%s", line.c_str());
      line = "         ";
    }
    line += " " + item;
  }
  write_line(e, "%s", line.c_str());
}

// A solve that formed the residual of its final x and failed its check:
// the measure that failed with its value and bound, what the solve did
// (refinement steps and how they ended, or CG/CGS iterations, and the
// perturbed pivots behind it) and the remedies that can help this call:
//   - the weighted matching and scaling, for the types that take it, when
//     the analysis ran without it;
//   - a new analysis, when the values differ from those the analysis fitted
//     its matching and scaling to;
//   - Bunch-Kaufman pivoting, for a symmetric indefinite factor made with
//     1x1 pivots;
//   - more refinement steps, when the refinement was still improving at its
//     step limit; refinement in place of CG/CGS after a CG/CGS failure.
void checked_solve_lines(const ErrorReport& r) {
  FILE* e = stderr;
  std::int32_t* ip = const_cast<std::int32_t*>(r.iparam);
  const auto word = [&r](int pos) { return r.comi != nullptr ? r.comi[pos - 1] : 0; };
  const double value = r.comr != nullptr ? r.comr[cr::backward_error - 1] : 0.0;
  const double bound = r.comr != nullptr ? r.comr[cr::backward_error_bound - 1] : 0.0;
  const bool single = word(ci::single_precision) != 0;
  const bool cg = word(ci::cgs_selector) != 0;
  const int perturbed = par(ip, ipm::perturbed_pivots);
  const int steps = par(ip, ipm::refinement_steps);
  const int end = word(ci::refinement_end);
  if (r.sub_code == no_solution && word(ci::empty_row) > 0) {
    write_line(e, "*** error velquor: no solution: row %d of A holds no entry and b is not 0 there",
               word(ci::empty_row));
  } else if (r.sub_code == no_solution) {
    write_line(e, "*** error velquor: no solution: the residual stays at %.1e of b (bound %.1e)", value,
               bound);
    write_line(e, "while the backward error converged: A is singular to working precision and");
    write_line(e, "b is not in its range, or the factor cannot reach the solution");
  } else {
    write_line(e, "*** error velquor: componentwise backward error %.1e above %.1e%s", value, bound,
               single ? " (float)" : "");
  }
  if (cg) {
    write_line(e, "after %d CG/CGS iterations (iparam(20)), perturbed pivots %d (iparam(14))",
               par(ip, ipm::cgs_iterations), perturbed);
  } else {
    write_line(e, "after %d refinement steps (iparam(7)), perturbed pivots %d (iparam(14))", steps, perturbed);
    if (r.sub_code == solution_inaccurate && end == static_cast<int>(RefinementEnd::stagnated)) {
      write_line(e, "the refinement stopped where its backward error no longer halved per step");
    } else if (r.sub_code == solution_inaccurate && end == static_cast<int>(RefinementEnd::step_limit)) {
      write_line(e, "the refinement was still improving when it reached its step limit");
    }
  }
  const MatrixKind kind = decode_matrix_type(r.matrix_type);
  const bool takes_matching = kind.symmetric_indefinite() || kind.unsymmetric();
  const bool matched = word(ci::matching_kind) >= 1 && word(ci::scaling) == 1;
  const int hints = word(ci::solve_remedies);
  const char* items[4];
  int count = 0;
  if (takes_matching && !matched) items[count++] = "weighted matching and scaling (iparam(11) = iparam(13) = 1)";
  if ((hints & solve_remedy::values_changed) != 0) items[count++] = "a new analysis for the new values (phase 11)";
  if ((hints & solve_remedy::one_by_one_pivots) != 0) items[count++] = "Bunch-Kaufman pivoting (iparam(21) = 1)";
  if (cg && r.sub_code == solution_inaccurate) {
    items[count++] = "refinement in place of CG/CGS (iparam(4) = 0, iparam(8))";
  } else if (!cg && end == static_cast<int>(RefinementEnd::step_limit)) {
    items[count++] = "more refinement steps (iparam(8))";
  }
  remedy_lines(e, items, count, perturbed > 0, r.sub_code == no_solution);
}

}  // namespace

void error_info(const ErrorReport& r) {
  FILE* e = stderr;
  write_line(e, "*** error VELQUOR  (%s) error_num= %d", class_name(r.error), r.sub_code);
  std::int32_t* ip = const_cast<std::int32_t*>(r.iparam);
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
      break;
    case -4:
      if (r.sub_code == nonfinite_result) {
        write_line(e, "*** error velquor: solution or residual not finite (NaN or Inf)");
      } else if (r.sub_code == nonfinite_matrix) {
        write_line(e, "*** error velquor: A holds values that are not finite (NaN or Inf)");
      } else if (r.sub_code == no_valid_factor) {
        write_line(e, "*** error velquor: no factorization to solve with, the last one failed");
      } else if (r.sub_code == refinement_diverged) {
        write_line(e, "*** error velquor: iterative refinement contraction rate greater 0.9, interrupt");
      } else if (r.sub_code == solution_inaccurate || r.sub_code == no_solution) {
        checked_solve_lines(r);
      } else if (r.sub_code == cgs_failed || par(ip, ipm::cgs_iterations) < 0) {
        write_line(e, "*** error velquor: cgs error iparam(20) %d", par(ip, ipm::cgs_iterations));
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
      break;
    default:
      break;
  }
}

}  // namespace velquor
