// Top of the numerical factorization: the operation count and update-block
// sizes of the supernodal structure, and the entry of the numerical
// factorization called by step 4.  (The sizing of the factor storage,
// fact_cgs_alloc_fc, is declared in step_driver.hpp.)
#pragma once

#include "analysis/analysis_types.hpp"
#include "common/control_words.hpp"
#include "interface/handle.hpp"

namespace velquor {

/// The meaning given to two bookkeeping words of a FACT_ADR record.
namespace fact_use {
/// Entries allocated for the factor values (the unit of the factor length),
/// so that a factorization needing more storage gets it reallocated.
inline constexpr int allocated_length = fact::book3;
/// What the factor values hold: factor_none until a factorization of this
/// record finishes without error (cleared records, and every factorization
/// while it runs or after it failed), factor_valid after one did, and
/// factor_kept when a later factorization phase kept that factor as CG/CGS
/// preconditioner of new values (a plain solve must refactorize first).
inline constexpr int state = fact::book6;
inline constexpr std::int64_t factor_none = 0;
inline constexpr std::int64_t factor_valid = 1;
inline constexpr std::int64_t factor_kept = 2;

/// True when the record holds a factor a solve may use.
inline bool holds_factor(const std::int64_t* record) {
  return record != nullptr && record[fact::values] != 0 &&
         (record[state] == factor_valid || record[state] == factor_kept);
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
  i32* relind = nullptr;   // work, n
  i32* link = nullptr;     // work, nsuper
  i32* length = nullptr;   // work, nsuper
  bool symmetric_storage = true;
  i32 matrix_type = 2;
  i32 schur = 0;           // trailing columns n-S+1..n are not factorized
};
struct FlopsResult {
  i64 largest_block = 0;   // control word 38
  i64 temp_size = 0;       // control word 37: largest update demand or off-diagonal block
  double operations = 0;   // in units of 10^9 (complex types counted four times)
};
FlopsResult flops(const FlopsInput& in);

/// Every array the numerical factorization reads or writes, in the order
/// the step driver hands them over.
struct FactorizationCall {
  i64 nnz = 0;
  i32* luperm = nullptr;
  i32* ia = nullptr;
  i32* ja = nullptr;
  double* a = nullptr;
  ControlBlock* ctl = nullptr;
  i64* xlindx = nullptr;
  i32* lindx = nullptr;
  i64* xlnz = nullptr;
  double* lnz = nullptr;
  i64* xunz = nullptr;
  double* unz = nullptr;
  i32* pnlsch = nullptr;
  i32* nmod = nullptr;
  i32* snode = nullptr;
  i32* xsuper = nullptr;
  i32* pivot = nullptr;
  i32* snstate = nullptr;
  i32* sepnext = nullptr;
  i32* up_tables[6] = {};     // the parallel update tables (null with one thread)
  i32* kernel_work = nullptr; // indmap, relind, link, length
  double* temp = nullptr;     // WORK_R0
  void* slot16 = nullptr;
  i32* column_pivots = nullptr;
  double* scale_factors = nullptr;
  i32* xpart = nullptr;
  i32* xamap = nullptr;
  i32* xamap_u = nullptr;
  i64* amap = nullptr;
  i64* amap_u = nullptr;
  i32* amap_row = nullptr;
  i32* perm = nullptr;
  i32* invp = nullptr;
};

/// Times the kernels and hands the arrays to the dispatcher of the storage
/// scheme; returns the step error and leaves it in control word 50.
i32 factorize_velquor(FactorizationCall& call);

}  // namespace velquor
