// Placeholder step driver: the analysis and numerical steps are not built
// yet, so every step fails with a step error (never a silent success).
#include "interface/step_driver.hpp"

namespace velquor {

namespace {
constexpr std::int32_t not_built_step_error = -180;
}

std::int32_t do_all_velquor_fc(StepArgs& args) {
  comi(*args.ctl, ci::refinement_steps) = 0;
  comi(*args.ctl, ci::step_error) = not_built_step_error;
  return not_built_step_error;
}

AnalysisAreaSizes analysis_area_sizes(const ControlBlock&, std::int32_t n, std::int64_t) {
  AnalysisAreaSizes s;
  s.struc_s0 = 1;
  s.struc_s1 = 1;
  s.work_i0_int4 = 2;
  return s;
}

std::int64_t struc_s2_words(const ControlBlock&, std::int32_t) { return 1; }

FinalAreaSizes final_area_sizes(const ControlBlock&, std::int32_t, std::int64_t) {
  return FinalAreaSizes{1, 0};
}

void fact_cgs_alloc_fc(std::int32_t, std::int32_t&, std::int32_t, std::int64_t& factor_len,
                       std::int64_t& cgs_len, std::int64_t& work_r0_len, ControlBlock&,
                       std::int64_t*) {
  factor_len = 0;
  cgs_len = 0;
  work_r0_len = 0;
}

}  // namespace velquor
