// The check of the x of a solve that formed its residual (refinement,
// CG/CGS preconditioned by the factor): its measures (solve/
// solution_check.hpp), what it finds beyond them where a residual stays
// above what b asks (whether the residual is explained by its rows'
// rounding, and whether A is singular to working precision, estimated
// with the factor's solves), the verdict (solve/verdict.hpp) and the
// control words the error block reads.  Refinement decides when to stop
// (interface/refinement.cpp); this decides what its x is.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/control_words.hpp"
#include "interface/step_codes.hpp"
#include "interface/step_driver.hpp"
#include "solve/matvec.hpp"
#include "solve/solution_check.hpp"
#include "solve/solve.hpp"
#include "solve/verdict.hpp"

namespace velquor {

/// Vectors of the solve's own (n values of the matrix's scalar each, or
/// null) that are free while the verdict is asked: the condition estimate
/// takes them before it allocates.
struct FreeVectors {
  double* correction = nullptr;  ///< refinement's correction
  double* best = nullptr;        ///< refinement's best iterates (each column's x is in the iterate)
  double* residual = nullptr;    ///< refinement's residual
};

/// The check of one call's solutions: op(A) = A^T (not conjugated) for a
/// nonzero `trans` on general storage; nb right-hand sides.
class SolutionCheck {
 public:
  SolutionCheck(StepArgs& args, const SolveCall* call, std::int32_t trans, ParGate gate);

  /// The measures of the nb columns of x with residuals r; without
  /// `excuse` omega is the plain ratio (no frame formed).
  const std::vector<ColumnMeasure>& measure(const double* r, const double* x, const double* rhs,
                                            bool excuse = true);

  /// The bound of omega for the factor's precision.
  double omega_bound() const;

  /// The step code of the solutions x of the right-hand sides rhs, whose
  /// checks found `columns` (their measures and the corrections' bounds;
  /// the rest is found here); `ends`: how each one's refinement ended
  /// (empty for CG/CGS).  Writes what decided into the control words the
  /// error block reads.
  std::int32_t judge(std::vector<ColumnFindings>& columns, std::span<const RefinementEnd> ends, const double* x,
                     const double* rhs, const FreeVectors& free);

  /// The products' thread gate (the CG/CGS check runs on its own).
  void set_gate(ParGate gate) { gate_ = gate; }
  ParGate gate() const { return gate_; }

 private:
  using zcomplex = std::complex<double>;
  bool residual_explained(const ColumnMeasure& q, const double* x, const double* rhs);
  Examination examine(const double* x, const double* rhs, double omega, const FreeVectors& free);
  bool factor_is_a() const;
  template <class T>
  ConditionEstimate estimate_with(std::optional<SolutionMeter<T>>& meter, const CsrRef<T>& A, const T* x,
                                  const T* rhs, double omega, const FreeVectors& free);
  void report(const ColumnFindings& f, const SolveVerdict& v, const Examination& a, RefinementEnd end);

  StepArgs& args_;
  ControlBlock& ctl_;
  const SolveCall* call_;
  std::int32_t n_;
  std::int32_t nb_;
  std::int32_t values_;  // doubles per value: 1 real, 2 complex
  std::int64_t column_;  // doubles of one right-hand side
  std::int32_t trans_;
  ParGate gate_;
  CsrRef<double> A_;
  CsrRef<zcomplex> Az_;
  std::optional<SolutionMeter<double>> meter_;
  std::optional<SolutionMeter<zcomplex>> meter_z_;
};

}  // namespace velquor
