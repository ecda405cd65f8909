// Internal declarations of the iterative mode of the public interface (see
// velquor_vant.h for the contracts of the exported functions).
#pragma once

#include <optional>

#include "VANT/corelib/vant.hpp"

namespace velquor::vant {

/// Status of the iterative mode when a solver other than SQMR ended without
/// meeting its stopping test (step limit, stagnation or breakdown), or when
/// the true residual of the returned solution does not meet the tolerance.
inline constexpr int iterative_not_converged = -105;
/// Status when the input, the preconditioner or the solver cannot be used.
inline constexpr int iterative_unusable = 3;

int InitVantPars(int flag, VantPars* pars);
int SetVantPars(VantPars* pars, int solver_code, int max_iters, int max_iters_no_improvement, int restart,
                int stop_criterion, double eps, double drop_tol, int extra_option, int scaling, int precon_code,
                int fill_factor, int fill_max_mode, int verbosity);
int FreeVantPars(VantPars* pars);

/// What the iterative mode keeps between the calls of one handle: its
/// preconditioner, whether the last set-up left none usable, and the
/// figures of its calls.  Each handle has its own (the exported
/// IterativeVantScalar one for the process), so two handles may be used
/// from two threads at once.
struct IterativeState {
  Precon* precon = nullptr;
  bool unusable = false;
  VantInfo info{};
};

/// Releases what a state holds (its preconditioner); the state stays usable.
void release_iterative_state(IterativeState& state) noexcept;

/// What one call of the iterative mode produced; the outputs a call did not
/// produce stay empty.
struct IterativeResult {
  int status = 0;
  std::optional<int> pos, neg, perturbed, nnz;
  std::optional<double> residual;
  std::optional<int> iterations;
};

/// One call of the iterative mode on a 0-based pattern (ia, ja), values a
/// and the caller's b and x (interleaved pairs when complex), with the
/// preconditioner kept in `state`.  Never throws.
IterativeResult iterative_vant_scalar(IterativeState& state, VantPars* pars, int n, int is_complex, int matrix_type, std::int32_t* ia,
                                      std::int32_t* ja, double* a, double* b, int phase, int solution_into_b,
                                      double* x, VantInfo* info, int expected_neg);

/// The exported form: ia and ja are the caller's 1-based arrays, shifted to
/// 0-based for the call and back on every path; the preconditioner is the
/// process-wide one of this form (calls from several threads take turns).
int IterativeVantScalar(int unused, VantPars* pars, int n, int is_complex, int matrix_type, std::int32_t* ia,
                        std::int32_t* ja, double* a, double* b, int phase, int solution_into_b, double* x,
                        VantInfo* info, const int* expected_neg, int* pos_out, int* neg_out, int* perturbed_out,
                        int* nnz_out, double* residual_out, int* iterations_out);

/// The process-wide preconditioner of IterativeVantScalar (for tests).
Precon* iterative_precon();

}  // namespace velquor::vant
