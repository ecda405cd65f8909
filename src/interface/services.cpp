// The solver driver's calls into the iterative mode: the iterative
// library's IterativeVantScalar, with its parameters prepared from dparam
// and its preconditioner kept in the handle, and its log.
#include "interface/services.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "iterative/mode/vant_mode.hpp"
#include "common/entry_guard.hpp"
#include "common/lines.hpp"
#include "interface/params.hpp"
#include "common/solve_arrays.hpp"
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

/// The mode's messages begin with a newline and go to standard output.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::printf("\n IterativeVantScalar: ");
  std::vprintf(format, args);
  std::printf("\n");
  va_end(args);
  std::fflush(stdout);
}

/// A request the mode does not serve, refused before anything of the call
/// is done: it solves A x = b for whole right-hand sides in one call.
bool refuses_request(std::int32_t* iparam) {
  struct Request {
    int entry;
    const char* what;
  };
  for (const Request& r : {Request{ipm::transposed, "a transposed solve"},
                           Request{ipm::solve_parts, "a solve in forward and backward parts"},
                           Request{ipm::partial_solve, "a partial solve"}}) {
    const std::int32_t v = par(iparam, r.entry);
    if (v != 0) {
      say("iparam(%d) = %d asks for %s, which the iterative mode does not do; set it to 0.", r.entry, v, r.what);
      return true;
    }
  }
  return false;
}

/// Settings in dparam(1..9) that the mode cannot use: none made at all (the
/// init entry writes them only when called with solver = 1), a NaN, or a
/// step limit, tolerance or stagnation limit below 0 (an infinite tolerance
/// included).  The preconditioners judge the rest of their settings.
bool refuses_settings(double* dparam) {
  bool all_zero = true;
  for (int k = 1; k <= dpm::stall_iterations; ++k) all_zero = all_zero && dpar(dparam, k) == 0.0;
  if (all_zero) {
    say("The iterative mode has no settings: dparam(1..9) are all 0. Call velquorinit with solver = 1, "
        "which selects the mode and writes them, or set them yourself.");
    return true;
  }
  for (int k = 1; k <= dpm::stall_iterations; ++k) {
    const double v = dpar(dparam, k);
    const bool bad = std::isnan(v) ||
                     ((k == dpm::max_iterations || k == dpm::stall_iterations) && v < 0.0) ||
                     (k == dpm::tolerance && !(std::isfinite(v) && v >= 0.0));
    if (bad) {
      say("dparam(%d) = %g cannot be used by the iterative mode (velquorinit with solver = 1 writes its "
          "defaults).", k, v);
      return true;
    }
  }
  return false;
}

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
  const bool solves = phase == 13 || phase == 23 || phase == 33;
  // Requests and settings the mode cannot serve are refused before the call
  // changes anything (a preconditioner the handle holds stays usable).
  if (refuses_request(args.iparam) || refuses_settings(args.dparam)) return vant::iterative_unusable;
  if (solves && *args.nb < 1) {
    say("The number of right-hand sides is %d; a solve needs at least 1.", *args.nb);
    return vant::iterative_unusable;
  }
  // One array for b and x is solved in place (the mode works in an x of its
  // own); arrays that share only part of their n x nrhs values are refused
  // with the input error, as by the direct path.
  const std::int64_t width = is_complex ? 2 : 1;
  if (solves && overlap_of(args.b, args.x, static_cast<std::int64_t>(n > 0 ? n : 0) * *args.nb * width) ==
                    ArrayOverlap::partial) {
    say("b and x overlap in part (x - b = %d values); give one array for both, or two apart.",
        value_offset(args.b, args.x, static_cast<std::int32_t>(width)));
    return -1;
  }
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
    say("Matrix not consistent!");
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
  // Every right-hand side is solved with the preconditioner of the call's
  // set-up (column k at offset k n, pairs for complex values): the first
  // runs the call's phase, the others a solve.  The status is the first
  // column's that failed; the step count and the residual are the largest
  // of the columns.
  const int columns = solves ? *args.nb : 1;
  const std::size_t stride = static_cast<std::size_t>(n) * (is_complex ? 2 : 1);
  vant::IterativeResult r;
  std::optional<double> worst_residual;
  std::optional<int> most_steps;
  std::int32_t status = 0;
  for (int k = 0; k < columns; ++k) {
    double* b = solves ? args.b + k * stride : args.b;
    double* x = solves ? args.x + k * stride : args.x;
    const vant::IterativeResult c = vant::iterative_vant_scalar(
        *state, &pars, n, is_complex, type, ia0.data(), ja0.data(), args.a, b, k == 0 ? phase : 33,
        par(iparam, ipm::solution_in_b), x, &state->info, par(iparam, ipm::eigenvalue_count));
    if (k == 0) r = c;
    if (c.residual) worst_residual = std::max(worst_residual.value_or(c.residual.value()), c.residual.value());
    if (c.iterations) most_steps = std::max(most_steps.value_or(c.iterations.value()), c.iterations.value());
    if (status == 0) status = c.status;
    // A refused set-up or solver refuses every column alike.
    if (c.status == vant::iterative_unusable) break;
  }
  if (columns > 1 && *args.message_level != 0) {
    if (worst_residual) state->info.rel_residual = *worst_residual;
    if (most_steps) state->info.iterations = *most_steps;
  }
  publish(pars, state->info);
  // Only what the call produced is copied back.
  if (r.pos) par(iparam, ipm::positive_pivots) = *r.pos;
  if (r.neg) par(iparam, ipm::negative_pivots) = *r.neg;
  if (r.perturbed) par(iparam, ipm::perturbed_pivots) = *r.perturbed;
  if (r.nnz) par(iparam, ipm::factor_entries) = *r.nnz;
  if (worst_residual) dpar(args.dparam, dpm::relative_residual) = *worst_residual;
  if (most_steps) dpar(args.dparam, dpm::iterations) = static_cast<double>(*most_steps);
  return status;
}

}  // namespace velquor

extern "C" {
VELQUOR_EXPORT void velquorloginit_c_(void) try { ::vant_log_init(); } VELQUOR_CATCH(velquor::fail_with_message())
}
