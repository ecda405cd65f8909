// The matching stage on a handle (see matching_slots.hpp).
#include "interface/matching_slots.hpp"

#include "common/csr_check.hpp"
#include "common/memory.hpp"
#include "interface/analysis_steps.hpp"
#include "interface/step_codes.hpp"

namespace velquor {

namespace {

// Allocates one slot for the stage, counted in the call's memory and the
// analysis total; false (with the area's sub-code) on failure.
bool allocate_slot(Handle h, int s, std::int64_t bytes, Area area, const MatchingStageArgs& args, CallState& st) {
  st.request_bytes = bytes;
  h[s] = allocate_area(bytes);
  if (h[s] == nullptr) {
    st.step_code = static_cast<std::int32_t>(area);
    st.error = -2;
    return false;
  }
  const std::int64_t kb = kb_of(bytes);
  st.memory_kb += kb;
  if (args.analysis_kb != nullptr) *args.analysis_kb += kb;
  return true;
}

}  // namespace

std::int32_t matching_input_check(const ControlBlock& c, const MatchingStageArgs& args, CallState& st) {
  const MatrixKind kind = decode_matrix_type(args.matrix_type);
  const AnalysisOptions options = analysis_options(c);
  if (!matching_runs(kind, options.matching_kind)) return 0;
  // The weighted matching reads the values of A (of its leading block when
  // a Schur block is kept): a NaN or an infinity there has no weight, and
  // the scaling factors it left would spoil every later factorization of
  // the analysis.  It is refused as the factorization refuses it (-4,
  // A not finite), naming its row and column.
  const NonFiniteEntry e = first_nonfinite_entry(args.n, args.ia, args.ja, args.a, kind.values_per_entry(),
                                                 args.n - options.schur_block(args.n));
  if (e.row != 0) {
    st.step_code = nonfinite_matrix;
    st.error = VELQUOR_ERR_NUMERICAL;
    st.detail[0] = e.row;
    st.detail[1] = e.column;
    return st.error;
  }
  MatchingReport report;
  if (matching_input_refusal(options, args, report) != 0) {
    st.step_code = report.step_code;
    st.error = report.error;
    return st.error;
  }
  return 0;
}

std::int32_t matching_stage(Handle h, const MatchingStageArgs& args, CallState& st, MatchingStageResult& out) {
  ControlBlock& c = *h.control();
  const MatrixKind kind = decode_matrix_type(args.matrix_type);
  const AnalysisOptions options = analysis_options(c);
  if (!args.input_checked) {
    if (const std::int32_t error = matching_input_check(c, args, st)) return error;
  }
  MatchingArrays arrays;
  if (matching_arrays_needed(kind, comi(c, ci::matching_kind))) {
    const std::int64_t n = args.n;
    const std::int64_t ints = n * (static_cast<std::int64_t>(args.max_fac_store) + 1);
    if (!allocate_slot(h, slot::match_perm, (ints + 3) / 2 * 8, Area::match_perm, args, st)) return st.error;
    if (!allocate_slot(h, slot::scale_factors, 2 * n * 8, Area::scale_factors, args, st)) return st.error;
    arrays.match_perm = h.area<std::int32_t>(slot::match_perm);
    arrays.scale_factors = h.area<double>(slot::scale_factors);
  }
  MatchingReport report;
  out.padded = nullptr;
  AnalysisResult r = analysis_result(c);
  const std::int32_t error = run_matching_stage(options, r, args, arrays, report, out);
  store_analysis_result(c, r);
  if (out.padded != nullptr) {
    if (h[slot::padded_2x2] != nullptr) destroy_padded_matrix(h[slot::padded_2x2]);
    h[slot::padded_2x2] = out.padded;
  }
  st.memory_kb += report.memory_kb;
  if (args.analysis_kb != nullptr) *args.analysis_kb += report.analysis_kb;
  if (args.kept_kb != nullptr) *args.kept_kb += report.kept_kb;
  if (report.request_bytes != 0) st.request_bytes = report.request_bytes;
  if (error != 0) {
    st.step_code = report.step_code;
    st.error = report.error;
  }
  return error;
}

PaddedView padded_matrix_view(Handle h) {
  const ControlBlock* c = h.control();
  if (c == nullptr || h[slot::padded_2x2] == nullptr) return {};
  const std::int32_t kind = comi(*c, ci::matching_kind);
  if (!keeps_padded_matrix(kind)) return {};
  return padded_view(static_cast<VANTVELQ_smat*>(h[slot::padded_2x2]));
}

bool load_padded_values(Handle h, const double* a) {
  if (!padded_matrix_view(h)) return false;
  load_padded_values(static_cast<VANTVELQ_smat*>(h[slot::padded_2x2]), a);
  return true;
}

}  // namespace velquor
