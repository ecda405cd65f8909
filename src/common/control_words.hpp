// The per-handle control block and the names of its control words.
//
// A handle's slot 1 points at one 2560-byte block:
//   comi[400]              4-byte integer control words, addressed 1-based
//   comr[20]               doubles, addressed 1-based
//   workspace_offsets[100] 8-byte offsets of the analysis arrays, 1-based
// Only named positions are used in the code: every position that is read or
// written has a constant below, and nothing writes a bare number.
#pragma once

#include <cstdint>
#include <cstring>
#include <cstddef>

namespace velquor {

/// The value that marks an unset offset, an empty factor record and a
/// pointer that must never be released.
inline constexpr std::int64_t unallocated_mark = 777777777;

/// Mark of the unset entries of the tables built by symbolic analysis.
inline constexpr std::int32_t unset_entry_mark = -1111111;

struct ControlBlock {
  std::int32_t comi[400];
  double comr[20];
  std::int64_t workspace_offsets[100];
};
static_assert(sizeof(ControlBlock) == 2560, "the control block is 2560 bytes");
static_assert(offsetof(ControlBlock, comr) == 1600);
static_assert(offsetof(ControlBlock, workspace_offsets) == 1760);

/// Integer control word positions (1-based).
namespace ci {
inline constexpr int n = 1;
inline constexpr int n_plus_1 = 2;
inline constexpr int offdiag_count = 3;       // nnz-n (symmetric storage) or (nnz-n)/2
inline constexpr int adjacency_length = 4;
inline constexpr int values_per_entry = 5;    // 1 real, 2 complex
inline constexpr int update_list2_length = 6;  // ready slots of the update tables (1 unless dynamic)
inline constexpr int work_r0_length = 7;       // doubles of the allocated WORK_R0
inline constexpr int solution_in_b = 8;       // iparam(6)
inline constexpr int maxint = 9;              // 2147483647; or the matrix number reported
inline constexpr int matching_control = 10;
inline constexpr int message_level = 11;
inline constexpr int matrix_type = 12;        // type of the previous call
inline constexpr int mmd_delta = 13;          // multiple-elimination slack (always 0)
inline constexpr int ordering = 14;           // iparam(2)
inline constexpr int threads = 15;            // iparam(3)
inline constexpr int panel_width = 16;
inline constexpr int separator_mmd = 17;      // 1: the constrained minimum degree also orders the separators (1 at analysis start)
inline constexpr int cgs_selector = 18;       // signed K of iparam(4)
inline constexpr int symmetric_storage = 19;
inline constexpr int sequential_kernels = 20;
inline constexpr int user_perm = 21;          // iparam(5)
inline constexpr int nmod_done = 22;
inline constexpr int longest_column = 23;
// Two words the analysis start sets to 2 and 1 and nothing reads.
inline constexpr int analysis_mark_two = 24;
inline constexpr int analysis_mark_one = 25;
inline constexpr int completed_pattern = 27;  // 1: types 1/3 analysed on a completed pattern
inline constexpr int update_list_length = 28;
inline constexpr int nsuper = 31;
inline constexpr int longest_chain = 32;
inline constexpr int temp_length = 37;
inline constexpr int largest_update_block = 38;
inline constexpr int cgs_limit = 40;          // 10000 at analysis start
inline constexpr int cgs_budget = 41;             // CG/CGS iteration budget: 4 after a factorization or plain solve
inline constexpr int cgs_stagnation_start = 42;   // first iteration of the CG/CGS stagnation test
inline constexpr int refactor_flag = 43;
inline constexpr int real_work_length = 44;   // values of WORK_R0 per arithmetic
inline constexpr int work_i0_length = 45;
inline constexpr int independent_subgraphs = 46;
inline constexpr int cgs_work_length = 47;        // doubles of CGS_ARR, which the CG/CGS routines check
inline constexpr int factor_error = 48;
inline constexpr int max_fac_store = 49;
inline constexpr int step_error = 50;         // the shared step error word
inline constexpr int pivoting = 51;           // iparam(21)
// Two words every input check clears and nothing reads.
inline constexpr int input_check_clears_a = 52;
inline constexpr int input_check_clears_b = 53;
inline constexpr int nnz = 54;
inline constexpr int node_separators_size = 55;  // partitioned mode: local separator nodes
inline constexpr int top_separator_size = 56;    // partitioned mode: global separator nodes
inline constexpr int partition_temp_start = 59;  // partitioned mode: temp offset
inline constexpr int parts = 60;
inline constexpr int part_list_length = 61;
inline constexpr int perturbed_pivots = 62;
inline constexpr int positive_pivots = 63;
inline constexpr int negative_pivots = 64;
inline constexpr int refinement_steps = 65;
inline constexpr int perturbation_exponent = 66;  // iparam(10)
inline constexpr int matching_kind = 67;          // iparam(13)
inline constexpr int transposed = 68;             // iparam(12)
inline constexpr int scaling = 69;
inline constexpr int schedule = 70;               // iparam(24)
inline constexpr int subtree_solve = 71;          // iparam(25)
inline constexpr int separator_count = 72;        // separator supernodes of the update tables (1, nsep or S_top)
inline constexpr int solve_parts = 73;            // iparam(26)
inline constexpr int sequential_request = 74;     // the non-negative part of iparam(50): sequential kernels asked for
inline constexpr int mem_analysis_kb = 75;
inline constexpr int mem_kept_kb = 76;
inline constexpr int mem_numeric_kb = 77;
inline constexpr int part_max_l = 78;
inline constexpr int part_max_u = 79;
inline constexpr int partial_count = 80;
inline constexpr int partial_count_copy = 81;     // unknowns the solve runs over
inline constexpr int parallel_ordering = 82;      // iparam(28)
inline constexpr int single_precision = 83;       // iparam(29)
inline constexpr int partial_solve = 84;          // iparam(31)
inline constexpr int exact_order = 85;            // iparam(34)
inline constexpr int partitioned = 86;            // iparam(51)
inline constexpr int partitioned_parts = 87;      // iparam(52)
inline constexpr int largest_part = 88;           // largest part of the part table, in supernodes (-1: none)
inline constexpr int partition_nodes = 89;
inline constexpr int partition_mode = 90;
inline constexpr int count_l = 91;                // 8-byte pair 91-92: entries of L
inline constexpr int count_u = 93;                // 8-byte pair 93-94: entries of U
inline constexpr int lindx_length = 95;           // 8-byte pair 95-96
inline constexpr int count_l_step1 = 97;          // 8-byte pair 97-98
inline constexpr int log_determinant = 99;        // iparam(33)
inline constexpr int schur_size = 100;            // iparam(38) in 1..n, else 0
inline constexpr int schur_entries = 101;
inline constexpr int last_cleared = 100;          // positions 1..100 cleared at analysis start
// Beyond the cleared range: the n and nnz of the stored analysis, which the
// numerical phases must match.
inline constexpr int analysed_n = 102;
inline constexpr int analysed_nnz = 103;
// Which parallel update tables analysis step 3 built (0 none, 1 dynamic,
// 2 subtree, 3 partitioned).  The parallel kernels choose their schedule by
// this word, not by the iparam(24) copy of word 70, which every call's input
// check rewrites.
inline constexpr int update_schedule = 104;
// Records the handle's FACT_ADR table holds: set when the table is
// allocated or grown, never cleared by an analysis start.  Every walk over
// the table stops here, whatever max_fac_store a call brings.
inline constexpr int fact_records = 105;
// iparam(31) of the stored analysis; the numerical phases keep it.
inline constexpr int analysed_partial_solve = 106;
// 8-byte fingerprint of the analysed ia/ja (pair 107-108), which the
// numerical phases compare before they read a value through the entry map.
inline constexpr int analysed_pattern = 107;
// How the last refinement ended (a RefinementEnd), which the error block
// reads to name the remedies that can help.
inline constexpr int refinement_end = 109;
// 8-byte fingerprint of the values the analysis computed its matching and
// scaling from (pair 110-111; 0 when it used none), which the error block
// compares with the values of a failed solve.
inline constexpr int analysed_values = 110;
// Remedies a failed check of a solve can name (solve_remedy bits), set by
// the driver when the call fails.
inline constexpr int solve_remedies = 112;
// The first row of A (1-based) that holds no entry where b does not vanish,
// found by the last check of a solve; 0 when there was none.
inline constexpr int empty_row = 113;
// What the last check of a solve found for the right-hand side that
// decided its verdict (solve/verdict.hpp), which the error block prints:
// that column (1-based), the row of its largest residual against b, as
// 8-byte doubles (pairs) that residual measure rho and the estimated
// condition of A equilibrated (where the finding is an estimate), the
// verdict (a ColumnVerdict) and what was found about A (an AFinding;
// not_asked where the column's verdict did not need it).
inline constexpr int verdict_column = 114;
inline constexpr int verdict_rho_row = 115;
inline constexpr int verdict_rho = 116;    // pair 116-117
inline constexpr int verdict_condition = 118;  // pair 118-119
inline constexpr int verdict = 120;
inline constexpr int verdict_finding = 121;
}  // namespace ci

/// Bits of control word ci::solve_remedies.
namespace solve_remedy {
inline constexpr std::int32_t values_changed = 1;     // the values differ from the analysed ones
inline constexpr std::int32_t one_by_one_pivots = 2;  // a symmetric indefinite factor of 1x1 pivots
inline constexpr std::int32_t rounding_pivot = 4;     // the factor holds a pivot at rounding level
inline constexpr std::int32_t grown_factor = 8;       // the factor grew past what one substitution bears
}  // namespace solve_remedy

/// Real control word positions (1-based).
namespace cr {
inline constexpr int time_adjacency = 1;   // 1..8: step times in seconds
inline constexpr int time_ordering = 2;
inline constexpr int time_symbolic = 3;
inline constexpr int time_update_lists = 4;
inline constexpr int time_assembly = 5;
inline constexpr int time_factorization = 6;
inline constexpr int time_solve = 7;
inline constexpr int time_cgs = 8;
inline constexpr int time_outside_steps = 9;
inline constexpr int call_time = 10;  // the call's start (copy of 16), then its total time
inline constexpr int ten = 11;
inline constexpr int one = 12;
inline constexpr int cgs_tolerance = 13;
inline constexpr int tiny = 14;
inline constexpr int operation_count = 15;  // factorization operations / 10^9
inline constexpr int norm_of_a = 17;
inline constexpr int call_start = 16;
inline constexpr int log_determinant = 18;
// The componentwise backward error of the right-hand side that decided the
// last check of a solve, and the bound of the factor's precision it was
// held to (the error block prints both).
inline constexpr int backward_error = 19;
inline constexpr int backward_error_bound = 20;
}  // namespace cr

/// Fixed entries of workspace_offsets (1-based).  The other entries name the
/// analysis arrays; see analysis_layout.hpp.
namespace wo {
inline constexpr int factor_allocated = 41;
inline constexpr int cgs_allocated = 57;
inline constexpr int work_r0_allocated = 75;
inline constexpr int struc_fi_end = 93;
}  // namespace wo

inline std::int32_t& comi(ControlBlock& c, int pos) { return c.comi[pos - 1]; }
inline std::int32_t comi(const ControlBlock& c, int pos) { return c.comi[pos - 1]; }
inline double& comr(ControlBlock& c, int pos) { return c.comr[pos - 1]; }
inline double comr(const ControlBlock& c, int pos) { return c.comr[pos - 1]; }
inline std::int64_t& offset(ControlBlock& c, int pos) { return c.workspace_offsets[pos - 1]; }
inline std::int64_t offset(const ControlBlock& c, int pos) { return c.workspace_offsets[pos - 1]; }

/// 8-byte counts kept in a pair of integer control words.
inline std::int64_t get_j8(const std::int32_t* comi_base, int pos) {
  std::int64_t v;
  std::memcpy(&v, comi_base + pos - 1, sizeof v);
  return v;
}
inline void set_j8(std::int32_t* comi_base, int pos, std::int64_t v) {
  std::memcpy(comi_base + pos - 1, &v, sizeof v);
}
inline std::int64_t get_j8(const ControlBlock& c, int pos) { return get_j8(c.comi, pos); }
inline void set_j8(ControlBlock& c, int pos, std::int64_t v) { set_j8(c.comi, pos, v); }
/// 8-byte doubles kept in a pair of integer control words.
inline double get_f8(const std::int32_t* comi_base, int pos) {
  double v;
  std::memcpy(&v, comi_base + pos - 1, sizeof v);
  return v;
}
inline void set_f8(ControlBlock& c, int pos, double v) { std::memcpy(c.comi + pos - 1, &v, sizeof v); }

}  // namespace velquor
