/*
 * Gathers the analysis held by a handle and the caller's matrix into the inputs of
 * choose_inverse_way, whose status it returns and whose plan it leaves in the caller's choice.
 */
#include "interface/inverse_way_probe.hpp"

#include <vector>

#include "interface/analysis_steps.hpp"
#include "interface/factor_views.hpp"
#include "interface/handle.hpp"
#include "selinv/inverse_pattern.hpp"

namespace velquor::testing {

Status inverse_way_by_cost(void* handle, std::int32_t n, const std::int32_t* ia, const std::int32_t* ja,
                           const double* a, std::int32_t type, bool perturbed, InverseChoice& choice) {
  Handle h(handle);
  // A handle with no stored structure is refused here, before the control block and the areas are
  // read.
  if (h.fresh() || h[slot::struc_fi] == nullptr) return Status::bad_structure;
  const ControlBlock& ctl = *h.control();
  StepAreas areas;
  areas.struc_fi = h.area<std::int64_t>(slot::struc_fi);
  areas.work_r0 = h.area<std::int64_t>(slot::work_r0);
  areas.up_uplen = h.area<std::int64_t>(slot::up_uplen);
  const SymbolicFactor sf = symbolic_factor(ctl, areas);
  const bool lu = type == 11 || type == 13;
  // Stays null without a matching; the choice below is then told that no matching applies, even
  // for an LU type.
  const std::int32_t* match = stored_analysis(ctl).matching_kind >= 1 ? h.area<std::int32_t>(slot::match_perm) : nullptr;
  std::vector<std::int32_t> rowpos;
  if (lu) rowpos = lu_row_positions(sf, match);
  const CallerMatrix m{n, ia, ja, a, !lu, nullptr, lu ? &rowpos : nullptr};
  GrownPattern grown;
  return choose_inverse_way(sf, m, lu, type == 6 || type == 13, perturbed, lu && match != nullptr, grown, choice);
}

}  // namespace velquor::testing
