// The solver driver's calls into the iterative mode: the iterative
// library's IterativeVantScalar, with its parameters prepared from dparam
// and its preconditioner kept in the handle, and its log.
#include "interface/services.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

#include "VANT/corelib/vant_mode.hpp"
#include "common/entry_guard.hpp"
#include "common/lines.hpp"
#include "interface/params.hpp"
#include "velquor_vant.h"

extern "C" void vant_log_init(void);  // the iterative core's log (one implementation)

namespace velquor {

namespace {
/// A caller's double truncated to an int (NaN gives 0; the ends saturate).
int truncated(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

/// The parameters of the iterative mode for one call: the defaults, the
/// method and preconditioner of the matrix type, and dparam(1..9).
void prepare_parameters(VantPars& p, std::int32_t matrix_type, const double* dparam, std::int32_t message_level) {
  p.max_iters = 0;
  p.max_iters_no_improvement = 0;
  p.restart = 0;
  p.eps = 0.0;
  p.stop_criterion = 0;
  p.extra_option = 0;
  p.scaling = 0;
  p.drop_tol = 0.0;
  p.fill_max_mode = 0;
  p.perm = nullptr;
  p.fill_factor = 4.0;
  p.precon_code = 5;
  vant::InitVantPars(0, &p);
  if (matrix_type == 11) {
    p.solver_code = 1;
    p.precon_code = 9;
  } else {
    p.solver_code = 5;
    p.precon_code = 5;
  }
  p.max_iters = truncated(dparam[0]);
  p.eps = dparam[1];
  p.min_level_size = truncated(dparam[2]);
  // The multilevel preconditioner has room for MILDLT_MAX_LEVELS levels.
  p.max_levels = std::min(truncated(dparam[3]), MILDLT_MAX_LEVELS);
  p.drop_tol = dparam[4];
  p.schur_drop_tol = std::min(dparam[4], dparam[5]);
  p.fill_factor = truncated(dparam[6]);
  p.kappa = dparam[7];
  p.max_iters_no_improvement = truncated(dparam[8]);
  p.verbosity = message_level;
}

/// The exported records vantPars and vantInfo receive a copy of the last
/// call's parameters and figures; they are written only, never read back.
std::mutex exported_records_mutex;

void publish(const VantPars& pars, const VantInfo& info) {
  const std::lock_guard<std::mutex> lock(exported_records_mutex);
  vantPars = pars;
  vantInfo = info;
}

vant::IterativeState* state_of(Handle h) { return h.area<vant::IterativeState>(slot::iterative); }

}  // namespace

void iterative_log_init() { ::vant_log_init(); }

void release_iterative_state(Handle h) {
  vant::IterativeState* s = state_of(h);
  if (s == nullptr) return;
  vant::release_iterative_state(*s);
  delete s;
  h[slot::iterative] = nullptr;
}

Precon* iterative_precon(const void* handle) {
  const vant::IterativeState* s = state_of(Handle(const_cast<void*>(handle)));
  return s != nullptr ? s->precon : nullptr;
}

std::int32_t iterative_mode(const SolverArgs& args) {
  const std::int32_t phase = *args.phase;
  const std::int32_t type = *args.matrix_type;
  Handle h(args.handle);
  VantPars pars{};
  prepare_parameters(pars, type, args.dparam, *args.message_level);
  if (phase == -1) {
    vant::IterativeState* s = state_of(h);
    VantInfo info = s != nullptr ? s->info : VantInfo{};
    std::int32_t status = 0;
    if (s != nullptr) {
      status = vant::iterative_vant_scalar(*s, &pars, 0, 0, type, nullptr, nullptr, nullptr, nullptr, -1, 0,
                                           nullptr, &info, 0)
                   .status;
      release_iterative_state(h);
    }
    publish(pars, info);
    return status;
  }
  const std::int32_t n = *args.n;
  const int is_complex = (type == 1 || type == 2 || type == -2 || type == 11) ? 0 : 1;
  // The iterative library works on a 0-based copy of the pattern: the
  // caller's ia and ja are never written.  A column index outside 1..n
  // (INT_MIN included) is refused before it is shifted.
  const std::int32_t* ia = args.ia;
  const std::int32_t* ja = args.ja;
  bool usable = n >= 1 && ia != nullptr && ja != nullptr && ia[0] == 1;
  for (std::int32_t i = 0; usable && i < n; ++i) usable = ia[i + 1] >= ia[i];
  const std::int64_t nnz = usable ? static_cast<std::int64_t>(ia[n]) - 1 : 0;
  for (std::int64_t k = 0; usable && k < nnz; ++k) usable = ja[k] >= 1 && ja[k] <= n;
  vant::IterativeState* state = state_of(h);
  if (state == nullptr) {
    state = new vant::IterativeState();
    h[slot::iterative] = state;
  }
  if (!usable) {
    std::printf("\n IterativeVantScalar: Matrix not consistent!\n");
    std::fflush(stdout);
    // A set-up phase that refuses its input leaves no usable preconditioner.
    if (phase != 33) {
      vant::release_iterative_state(*state);
      state->unusable = true;
    }
    return vant::iterative_unusable;
  }
  std::vector<std::int32_t> ia0(static_cast<std::size_t>(n) + 1), ja0(static_cast<std::size_t>(nnz) + 1);
  for (std::int32_t i = 0; i <= n; ++i) ia0[i] = ia[i] - 1;
  for (std::int64_t k = 0; k < nnz; ++k) ja0[k] = ja[k] - 1;
  std::int32_t* iparam = args.iparam;
  const vant::IterativeResult r =
      vant::iterative_vant_scalar(*state, &pars, n, is_complex, type, ia0.data(), ja0.data(), args.a, args.b, phase,
                                  par(iparam, ipm::solution_in_b), args.x, &state->info,
                                  par(iparam, ipm::eigenvalue_count));
  publish(pars, state->info);
  // Only what the call produced is copied back.
  if (r.pos) par(iparam, ipm::positive_pivots) = *r.pos;
  if (r.neg) par(iparam, ipm::negative_pivots) = *r.neg;
  if (r.perturbed) par(iparam, ipm::perturbed_pivots) = *r.perturbed;
  if (r.nnz) par(iparam, ipm::factor_entries) = *r.nnz;
  if (r.residual) dpar(args.dparam, dpm::relative_residual) = *r.residual;
  if (r.iterations) dpar(args.dparam, dpm::iterations) = static_cast<double>(*r.iterations);
  return r.status;
}

}  // namespace velquor

extern "C" {
VELQUOR_EXPORT void velquorloginit_c_(void) try { ::vant_log_init(); } VELQUOR_CATCH(velquor::fail_with_message())
}
