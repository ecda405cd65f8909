// Top of the numerical factorization: the operation count and update-block
// sizes of the supernodal structure, and the entry of the numerical
// factorization called by step 4.  (The sizing of the factor storage,
// fact_cgs_alloc_fc, is declared in step_driver.hpp.)
#pragma once

#include "common/index_types.hpp"
#include "common/control_words.hpp"
#include "common/matrix_kind.hpp"
#include "common/vector_helpers.hpp"
#include "common/factor_records.hpp"
#include "factor_real/dispatch.hpp"
#include "interface/handle.hpp"

namespace velquor {

/// The meaning given to two bookkeeping words of a FACT_ADR record.
namespace fact_use {
/// Entries allocated for the factor values (the unit of the factor length),
/// so that a factorization needing more storage gets it reallocated.
inline constexpr int allocated_length = fact::book3;
/// How the factor was made: the pivot kind (a PivotKind) in the low byte
/// and, with made_single set, single precision.  The solves follow both,
/// never the current iparam(21), iparam(29) nor the type of the solve call;
/// iparam(29) chooses the precision of the next factorization only.
inline constexpr int made_with = fact::book4;
inline constexpr std::int64_t made_single = 0x100;
inline constexpr std::int64_t made_kind_mask = 0xff;
/// The factorization perturbed pivots: the factor is that of a perturbed
/// matrix, and neither its selected inverse nor its Schur block is A's.
inline constexpr std::int64_t made_perturbed = 0x200;
/// The factor holds a pivot at rounding level: within sqrt(eps), or n u
/// where that is larger, of the terms of its own elimination (eps of the
/// factor's precision,
/// factor_real/pivot_quality.hpp), the mark of a matrix singular or nearly
/// so to working precision, whose solves are checked by their residual even
/// where no pivot was perturbed.
inline constexpr std::int64_t made_rounding_pivot = 0x400;
/// The factor grew past what one substitution bears: the growth of |L||U|
/// (|L||D||L|^T) over the equilibrated matrix it factored, times the
/// square root of n and the unit roundoff of the factor's precision,
/// exceeds the backward-error bound of that precision
/// (factor_real/pivot_quality.hpp).  Its solves are checked like those of a
/// factor with perturbed pivots.
inline constexpr std::int64_t made_grown = 0x1000;
/// The factor grew by more than condition_growth, short of what one
/// substitution bears or not: its own solves then tell A's condition only
/// to about 1/(growth u), short of what decides singular to working
/// precision, so that where a pivot lies at rounding level the condition
/// estimate of a failed check refines them (solve/condition_estimate.hpp).
inline constexpr std::int64_t made_growth = 0x2000;
inline constexpr double condition_growth = 64.0;
/// The factor is of a Hermitian matrix (types 4, -4): its stored triangle
/// read as complex symmetric (type 6) is another matrix, which a solve
/// must not take it for.
inline constexpr std::int64_t made_hermitian = 0x800;
/// What the factor values hold: factor_none until a factorization of this
/// record finishes without error (cleared records, and every factorization
/// while it runs or after it failed), factor_valid after one did, and
/// factor_kept when a later factorization phase kept that factor as CG/CGS
/// preconditioner of new values (a plain solve must refactorize first).
inline constexpr int state = fact::book6;
inline constexpr std::int64_t factor_none = 0;
inline constexpr std::int64_t factor_valid = 1;
inline constexpr std::int64_t factor_kept = 2;
/// Selected inversion (iparam(36) = 0) overwrote the factor with the
/// inverse: a solve fails with -1 until the matrix is factorized again.
inline constexpr std::int64_t factor_spent = 3;

/// True when the record holds a factor a solve may use.
inline bool holds_factor(const std::int64_t* record) {
  return record != nullptr && record[fact::values] != 0 &&
         (record[state] == factor_valid || record[state] == factor_kept);
}
/// The pivot kind and precision of a factor, as the made_with word keeps them.
inline std::int64_t made_with_word(PivotKind kind, Precision precision) {
  return static_cast<std::int64_t>(kind) | (precision == Precision::single_precision ? made_single : 0);
}
/// The precision the record's factor was made in (double for a null or
/// cleared record).
inline Precision made_in(const std::int64_t* record) {
  return record != nullptr && (record[made_with] & made_single) != 0 ? Precision::single_precision
                                                                     : Precision::double_precision;
}
/// True when the record's factor came from a factorization that perturbed
/// pivots.
inline bool made_perturbed_factor(const std::int64_t* record) {
  return record != nullptr && (record[made_with] & made_perturbed) != 0;
}
/// Whether the record's factor is of a Hermitian matrix (made_hermitian).
inline bool made_hermitian_factor(const std::int64_t* record) {
  return record != nullptr && (record[made_with] & made_hermitian) != 0;
}
/// Whether the record's factor holds a pivot at rounding level (made_rounding_pivot).
inline bool made_rounding_pivot_factor(const std::int64_t* record) {
  return record != nullptr && (record[made_with] & made_rounding_pivot) != 0;
}
/// Whether the record's factor grew by more than condition_growth (made_growth).
inline bool made_growth_factor(const std::int64_t* record) {
  return record != nullptr && (record[made_with] & made_growth) != 0;
}
/// Whether the record's factor grew past what one substitution bears (made_grown).
inline bool made_grown_factor(const std::int64_t* record) {
  return record != nullptr && (record[made_with] & made_grown) != 0;
}
/// True when a factorization of the record was started and did not finish
/// (a solve then fails instead of factorizing or reading the storage).
inline bool factor_failed(const std::int64_t* record) {
  return record != nullptr && record[fact::mark] != unallocated_mark && record[fact::values] != 0 &&
         record[state] == factor_none;
}
}  // namespace fact_use

/// Left-looking count over the supernodes.
struct FlopsInput {
  i32 nsuper = 0;
  i32 n = 0;
  const i64* xlindx = nullptr;
  const i32* lindx = nullptr;
  const i32* snode = nullptr;
  const i32* xsuper = nullptr;
  bool symmetric_storage = true;
  i32 matrix_type = 2;
  i32 schur = 0;           // trailing columns n-S+1..n are not factorized
  i32 threads = 1;         // team of the count (the count is the same for every team)
  i64 team_rows = shared_stage_scan_threshold;  // row-list length from which the team counts
};
struct FlopsResult {
  i64 largest_block = 0;   // control word 38
  i64 temp_size = 0;       // control word 37: largest update demand or off-diagonal block
  double operations = 0;   // in units of 10^9 (complex types counted four times)
};
FlopsResult flops(const FlopsInput& in);

/// The caller's matrix arrays a factorization reads (scale factors: column
/// factors 1..n, row factors n+1..2n; null when the analysis did not scale).
struct MatrixArrays {
  const i32* ia = nullptr;
  const i32* ja = nullptr;
  const double* a = nullptr;
  const double* scale_factors = nullptr;
};

/// The typed request of one factorization, built once from the records and
/// the matrix arrays of a call and the control words; the records the
/// request points to live here (so it is neither copied nor moved).
struct PreparedFactorization {
  PreparedFactorization() = default;
  PreparedFactorization(const PreparedFactorization&) = delete;
  PreparedFactorization& operator=(const PreparedFactorization&) = delete;
  SymbolicFactor symbolic;
  FactorWork work;
  FactorRecord factor;
  FactorRequest request;
  bool served = false;      // false: no kernel serves the type in this storage scheme
  bool symmetric = false;   // symmetric storage: inertia and log-determinant are kept
  PivotKind pivot_kind = PivotKind::bunch_kaufman;  // of the factor it makes
};

/// Builds the request of a factorization in the symmetric (types 2, -2, 4,
/// -4, 6) or the LU storage scheme (types 1, 3, 11, 13): the analysis
/// `symbolic`, the work arrays `work` and the factor storage `storage`
/// (factor_views.hpp) are copied into `p`.
void prepare_factorization(ControlBlock& ctl, bool symmetric_storage, const SymbolicFactor& symbolic,
                           const FactorWork& work, const FactorRecord& storage, const MatrixArrays& matrix,
                           PreparedFactorization& p);

/// Writes the outcome of factorize(p.request) into the control words: the
/// step error (word 50; word 48 becomes -1 on an error), the pivot counts
/// and the Schur entries; returns the step error.  With
/// Status::kernel_unavailable the counts stay as they were.
i32 store_factorization(ControlBlock& ctl, const PreparedFactorization& p, Status st, const FactorInfo& info);

/// Times the kernels and hands the records to the dispatcher of the storage
/// scheme; returns the step error and leaves it in control word 50.
i32 factorize_velquor(ControlBlock& ctl, const SymbolicFactor& symbolic, const FactorWork& work,
                      const FactorRecord& storage, const MatrixArrays& matrix);

/// The dispatchers of the two storage schemes (the bodies of the exported
/// sssfct_velquor_ and ssnfct_velquor_):
///   sssfct: symmetric storage (types 2, -2, 4, -4, 6)
///   ssnfct: LU storage (types 1, 3, 11, 13)
/// Both are prepare_factorization, factorize and store_factorization.  A type or
/// precision no kernel serves yet ends in Status::kernel_unavailable.
/// `pivot_kind` (may be null) receives the pivot kind of the factor.
i32 sssfct(ControlBlock& ctl, const SymbolicFactor& symbolic, const FactorWork& work, const FactorRecord& storage,
           const MatrixArrays& matrix, PivotKind* pivot_kind = nullptr);
i32 ssnfct(ControlBlock& ctl, const SymbolicFactor& symbolic, const FactorWork& work, const FactorRecord& storage,
           const MatrixArrays& matrix);

}  // namespace velquor
