// Statistics block after a call of the direct path, on standard output.
//
// The block reads the control block as the call left it: the step times in
// comr(1..8) with the step flags that say which steps ran, the counts of the
// analysis and factorization in comi, and the caller's ia for the number of
// stored entries.  Closing the time accounts happens whatever the message
// level; only the lines depend on it.
#include "interface/statistics.hpp"

#include <cstdio>
#include <string>

#include "common/control_words.hpp"
#include "common/entry_guard.hpp"
#include "common/lines.hpp"
#include "common/vector_helpers.hpp"
#include "interface/check_input.hpp"
#include "interface/params.hpp"

namespace velquor {

namespace {

// Control words the summary reads, under the names it uses for them.
constexpr int independent_subgraphs = velquor::ci::independent_subgraphs;
constexpr int local_separator_nodes = velquor::ci::node_separators_size;
constexpr int global_separator_nodes = velquor::ci::top_separator_size;
constexpr int solve_nodes = velquor::ci::partial_count_copy;
constexpr int norm_of_a = velquor::cr::norm_of_a;  // printed when positive

// Shared positions under the meaning they have at the end of a call.
constexpr int gflop_count = cr::operation_count;             // comr(15): operations of the factorization / 1e9
constexpr int time_outside_steps = cr::time_outside_steps;  // comr(9): the "malloc" account
constexpr int time_total = cr::call_time;        // comr(10): call start, then the call's total time
constexpr int last_step_end = cr::call_start;          // comr(16): time stamp of the last step end
constexpr int reported_matrix = ci::maxint;            // comi(9): matrix number a release reports

constexpr int step_count = 10;
constexpr int cgs_step = 8;
constexpr int total_step = 10;
constexpr const char* step_labels[step_count] = {"fulladj:", "reorder:", "symbfct:", "parlist:", "A to LU:",
                                                 "numfct :", "solve  :", "cgs    :", "malloc :", "total  :"};

void blank() { write_line(stdout, "%s", ""); }

/// The 17-character name of a matrix type in the banner (blanks for a type
/// the solver does not serve, which only a rejected call can carry).
const char* type_name(std::int32_t t) {
  switch (t) {
    case 2: return "symm. posit. def.";
    case -2: return "symmetric indef. ";
    case 4: return " Herm. pos. def. ";
    case -4: return "Hermitian indef. ";
    case 6: return "complex symmetr. ";
    case 1: return "real struct. sym.";
    case 3: return "compl. str. sym. ";
    case 11: return "real nonsymmetric";
    case 13: return " complex nonsym. ";
    default: return "                 ";
  }
}

/// The name of a phase digit with its trailing blank; empty for a digit that
/// names no step.
const char* phase_word(std::int32_t digit) {
  switch (digit) {
    case 1: return "reorder ";
    case 2: return "factorize ";
    case 3: return "solve ";
    case 4: return "clean ";
    default: return "";
  }
}

/// Summary of a release phase.  A successful release of one matrix number
/// names that number (the driver leaves it in comi(9) just before); a release
/// that did not happen reports that no factorization was deleted.
void release_summary(const ControlBlock& c, const CallState& st) {
  blank();
  blank();
  write_line(stdout, "Summary VELQUOR 5.0.0: ( clean )");
  write_line(stdout, "=======================");
  blank();
  const std::int32_t m = comi(c, reported_matrix);
  const bool released = st.error == 0 && m == st.matrix_number && m >= 1 && m <= comi(c, ci::max_fac_store);
  if (released) {
    write_line(stdout, " L&U for matrix number %d deleted", m);
  } else {
    write_line(stdout, " cleaned memory, deleted number of L&U-factorizations: %d", 0);
  }
  blank();
}

/// The step times: every step whose flag is set (the total always), and the
/// total's difference to the sum of the times printed before it.
void times_section(const ControlBlock& c, const CallState& st, std::int32_t* iparam) {
  write_line(stdout, "Times:");
  write_line(stdout, "======");
  blank();
  double sum = 0.0;
  for (int k = 1; k <= step_count; ++k) {
    if (k != total_step && st.step_flags[k - 1] == 0) continue;
    const double t = comr(c, k);
    if (k == cgs_step) {
      const std::int32_t iterations = iparam != nullptr ? par(iparam, ipm::cgs_iterations) : 0;
      write_line(stdout, "      cgs    : %f s cgx iterations %d", t, iterations);
    } else if (k == total_step) {
      write_line(stdout, "      Time total  : %f s total - sum: %f s", t, t - sum);
      continue;
    } else {
      write_line(stdout, "      Time %s %f s", step_labels[k - 1], t);
    }
    sum += t;
  }
  blank();
}

/// Stored entries of A from the caller's row starts, read only when the
/// caller's n is the n of the control block (so ia has n + 1 entries).
std::int64_t stored_entries(const SolverArgs& args, std::int32_t n) {
  if (n < 1 || args.ia == nullptr || args.n == nullptr || *args.n != n) return 0;
  return static_cast<std::int64_t>(args.ia[n]) - 1;
}

void ordering_lines(const ControlBlock& c) {
  const std::int32_t ordering = comi(c, ci::ordering);
  const bool caller_perm = comi(c, ci::user_perm) >= 1;
  const auto panel_and_subgraphs = [&] {
    write_line(stdout, "             #columns for each panel:                        %d", comi(c, ci::panel_width));
    write_line(stdout, "             # of independent subgraphs:                     %d",
               comi(c, independent_subgraphs));
  };
  if (ordering != 0) {
    panel_and_subgraphs();
    if (caller_perm) {
      write_line(stdout, " < preprocessing with input permutation >");
    } else if (ordering == 1) {
      write_line(stdout, " < preprocessing with multiple minimum degree with constraints >");
      if (comi(c, ci::separator_mmd) == 1) {
        write_line(stdout, " < with multiple minimum degree on the separator nodes         >");
      } else {
        write_line(stdout, " <   no multiple minimum degree on the separator nodes         >");
      }
    } else if (ordering == 2) {
      write_line(stdout, " < preprocessing with state of the art partitioning metis>");
    }
    return;
  }
  write_line(stdout, "< preprocessing with multiple minimum degree, tree height >");
  write_line(stdout, "< reduction for efficient parallel factorization >");
  panel_and_subgraphs();
  if (caller_perm) write_line(stdout, " < preprocessing with input permutation >");
}

void statistics_section(const ControlBlock& c, const SolverArgs& args, const CallState& st) {
  const bool distributed = comi(c, ci::partitioned) == 1;
  write_line(stdout, distributed ? "Statistics (Distributed-Memory Version):" : "Statistics:");
  write_line(stdout, "===========");
  write_line(stdout, " < Parallel Direct Factorization with #cores: >              %d", comi(c, ci::threads));
  write_line(stdout, " <                                and #nodes: >              %d",
             comi(c, ci::partitioned_parts));
  // A partitioned factorization that was asked for and does not run.
  const PartitionedOff off =
      (args.iparam != nullptr && comi(c, ci::partitioned) == 0)
          ? partitioned_mode_off(par(args.iparam, ipm::partitioned), comi(c, ci::matrix_type),
                                 comi(c, ci::schur_size), par(args.iparam, ipm::partial_solve))
          : PartitionedOff::no;
  if (off == PartitionedOff::unknown_value) {
    write_line(stdout, " < Partitioned factorization off: iparam(51) %d is not 0, 1 or 2 >",
               par(args.iparam, ipm::partitioned));
  } else if (off == PartitionedOff::matrix_type) {
    write_line(stdout, " < Partitioned factorization off: built for matrix_type -2 only >");
  } else if (off == PartitionedOff::partial_solve) {
    write_line(stdout, " < Partitioned factorization off: not combined with a partial solve >");
  }
  if (comi(c, ci::single_precision) == 1) {
    write_line(stdout, " < Using VELQUOR in 32-bit for factorization/solve >");
    blank();
  }
  if (comi(c, ci::schur_size) > 0) {
    write_line(stdout, "< Using schur-complement factorization and #nodes: >         %d", comi(c, ci::schur_size));
    if (off == PartitionedOff::schur_block) {
      write_line(stdout, " < Partitioned factorization off: not combined with a Schur complement >");
    }
    blank();
  }
  if (comi(c, ci::cgs_selector) < 1) {
    // The sequential-kernels flag is 0 or 1; any other value reads as set.
    if (comi(c, ci::sequential_kernels) == 0) {
      write_line(stdout, " < Numerical Factorization with BLAS3 and O(n) synchronization >");
    } else {
      write_line(stdout, " < Numerical Factorization with Level-3 BLAS performance >");
    }
  } else {
    write_line(stdout, " < Hybrid Solver VELQUOR with CGS/CG Iteration >");
  }
  blank();
  if (comi(c, ci::transposed) == 0) {
    write_line(stdout, " < Linear system Ax = b>");
  } else {
    write_line(stdout, " < Linear system Ax = b> <transpose>");
  }

  const std::int32_t n = comi(c, ci::n);
  const std::int64_t nnz = stored_entries(args, n);
  const double percent = n > 0 ? 100.0 * static_cast<double>(nnz) / (static_cast<double>(n) * n) : 0.0;
  write_line(stdout, "             #equations:                                     %d", n);
  write_line(stdout, "             #non-zeros in A:                                %d", static_cast<std::int32_t>(nnz));
  write_line(stdout, "             non-zeros in A (%%):                             %f", percent);
  write_line(stdout, "             #right-hand sides:                              %d", st.nb);
  blank();

  write_line(stdout, "< Factors L and U >");
  ordering_lines(c);
  const std::int64_t count_l = get_j8(c, ci::count_l);
  const std::int64_t count_u = get_j8(c, ci::count_u);
  write_line(stdout, "             #supernodes:                                    %d", comi(c, ci::nsuper));
  write_line(stdout, "             size of largest supernode:                      %d", comi(c, ci::longest_chain));
  write_line(stdout, "             number of nonzeros in L                         %li", static_cast<long>(count_l));
  write_line(stdout, "             number of nonzeros in U                         %li", static_cast<long>(count_u));
  write_line(stdout, "             number of nonzeros in L+U                       %g",
             static_cast<double>(count_l) + static_cast<double>(count_u));
  if (distributed) {
    write_line(stdout, "             number of local separator nodes                 %d",
               comi(c, local_separator_nodes));
    write_line(stdout, "             number of global separator nodes                %d",
               comi(c, global_separator_nodes));
  }
  write_line(stdout, "             number of perturbed pivots                      %d", comi(c, ci::perturbed_pivots));
  // iparam(31) of 2 and above keeps only the marked unknowns (compact layout).
  const std::int32_t partial = args.iparam != nullptr ? par(args.iparam, ipm::partial_solve) : 0;
  if (partial < 2) {
    write_line(stdout, "             number of nodes in solve                        %d", comi(c, solve_nodes));
  } else {
    write_line(stdout, "             number of (compressed) nodes in solve           %d", comi(c, solve_nodes));
  }
  write_line(stdout, "             Gflop   for the numerical factorization:        %f", comr(c, gflop_count));
  if (st.phase < 12) return;
  if (comr(c, cr::time_factorization) > 0.0)
    write_line(stdout, "             Gflop/s for the numerical factorization:        %f",
               comr(c, gflop_count) / comr(c, cr::time_factorization));
  if (comr(c, norm_of_a) > 0.0)
    write_line(stdout, "             ||A||                                          %f", comr(c, norm_of_a));
}

/// Format text of an exported line writer: at most `length` characters, up
/// to a NUL, without the trailing blanks of its record.
std::string format_text(const std::int32_t* length, const char* format) {
  if (format == nullptr) return {};
  const int limit = (length != nullptr && *length > 0) ? *length : 0;
  int len = 0;
  while (len < limit && format[len] != '\0') ++len;
  return trim_record(format, len);
}

void end_line() {
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

void close_time_accounts(ControlBlock& c, double now) {
  // The time since the last step ended was spent outside the steps.
  comr(c, time_outside_steps) += now - comr(c, last_step_end);
  comr(c, time_total) = now - comr(c, time_total);
}

void print_banner(std::int32_t matrix_type) {
  blank();
  write_line(stdout, "================  VELQUOR: solving a %s system  ================", type_name(matrix_type));
}

void statistics_at(Handle h, const SolverArgs& args, const CallState& st, double now) {
  ControlBlock* cp = h.control();
  if (cp == nullptr) return;
  ControlBlock& c = *cp;
  const bool talk = st.message_level >= 1;
  if (talk) print_banner(comi(c, ci::matrix_type));
  close_time_accounts(c, now);
  if (!talk) return;
  if (st.phase < 1) {
    release_summary(c, st);
    return;
  }
  blank();
  blank();
  write_line(stdout, "Summary VELQUOR 5.0.0: ( %sto %s)", phase_word(st.phase / 10), phase_word(st.phase % 10));
  write_line(stdout, "=======================");
  blank();
  times_section(c, st, args.iparam);
  statistics_section(c, args, st);
}

void statistics(Handle h, const SolverArgs& args, const CallState& st, const std::int64_t* /*record*/) {
  statistics_at(h, args, st, wall_time());
}

}  // namespace velquor

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

extern "C" {

VELQUOR_EXPORT void prints_ci_(const std::int32_t* length, const char* format, const std::int32_t* count,
                               const std::int32_t* values) try {
  const std::string f = velquor::format_text(length, format);
  const int k = count != nullptr ? *count : 0;
  std::int32_t v[4] = {0, 0, 0, 0};
  for (int i = 0; i < k && i < 4; ++i) v[i] = values[i];
  std::printf(f.c_str(), v[0], v[1], v[2], v[3]);
  velquor::end_line();
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void prints_cj_(const std::int32_t* length, const char* format, const std::int32_t* count,
                               const std::int64_t* values) try {
  const std::string f = velquor::format_text(length, format);
  const int k = count != nullptr ? *count : 0;
  long v[4] = {0, 0, 0, 0};
  for (int i = 0; i < k && i < 4; ++i) v[i] = static_cast<long>(values[i]);
  std::printf(f.c_str(), v[0], v[1], v[2], v[3]);
  velquor::end_line();
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void prints_cr_(const std::int32_t* length, const char* format, const std::int32_t* count,
                               const double* values) try {
  const std::string f = velquor::format_text(length, format);
  const int k = count != nullptr ? *count : 0;
  double v[4] = {0.0, 0.0, 0.0, 0.0};
  for (int i = 0; i < k && i < 4; ++i) v[i] = values[i];
  std::printf(f.c_str(), v[0], v[1], v[2], v[3]);
  velquor::end_line();
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void prints_cri_(const std::int32_t* length, const char* format, const double* value,
                                const std::int32_t* ivalue) try {
  const std::string f = velquor::format_text(length, format);
  std::printf(f.c_str(), *value, *ivalue);
  velquor::end_line();
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void newline_() try {
  velquor::end_line();
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void print_info_velquor_(const std::int32_t* comi) try {
  if (comi[velquor::ci::message_level - 1] >= 1) velquor::print_banner(comi[velquor::ci::matrix_type - 1]);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"

#pragma GCC diagnostic pop
