// The analysis steps on the control words of a call: the options and the
// counts so far are decoded into their records (analysis_records.hpp), the
// step runs on the records, and its counts and step error are written back
// into the control words that the later phases and the exported entries
// read.  This is the only place the analysis meets the control block.
#pragma once

#include <cstdint>

#include "analysis/analysis_layout.hpp"
#include "analysis/analysis_records.hpp"
#include "analysis/ordering_driver.hpp"
#include "analysis/symbolic.hpp"
#include "analysis/update_tables.hpp"
#include "common/control_words.hpp"
#include "common/status.hpp"

namespace velquor {

/// The options of the analysis, from the control words of the call.
AnalysisOptions analysis_options(const ControlBlock& ctl);
/// The partition plan and the counts of the analysis so far.
AnalysisResult analysis_result(const ControlBlock& ctl);
/// Writes the partition plan and the counts back.
void store_analysis_result(ControlBlock& ctl, const AnalysisResult& r);

/// Analysis step 1 (reorder1) on the control words; returns the step error,
/// also left in control word 50.
std::int32_t ordering_step(ControlBlock& ctl, const OrderingArrays& a, NestedDissectionFn nd = nullptr);

/// Analysis step 2 (reorder2) on the control words; returns the step error,
/// also left in control word 50.
std::int32_t symbolic_step(ControlBlock& ctl, const SymbolicArrays& a);

/// Analysis step 3's update tables (build_update_tables) on the control
/// words, with the UP_UPLEN positions laid out; returns the step error
/// (the caller leaves it in control word 50).
std::int32_t update_tables_step(ControlBlock& ctl, const UpdateStructure& s, std::int64_t* loc_int2);

/// The update-table services on the counts the control words hold.
ScheduleChoice schedule_choice(const ControlBlock& ctl);
UpdateWorkLayout update_work_layout(const ControlBlock& ctl);
i64 update_pointer_count(const ControlBlock& ctl);
i64 up_uplen_words(const ControlBlock& ctl);
void move_update_tables(const ControlBlock& ctl, const std::int64_t* loc_int2, std::int64_t* up_uplen);

/// What the numerical entries outside the phases (selected inversion, the
/// Schur complement) read of the stored analysis and its last
/// factorization.
struct StoredAnalysis {
  i32 matrix_type = 0;     ///< the type the analysis was made for
  MatrixKind kind{};       ///< decoded
  i32 n = 0;
  i32 nsuper = 0;
  i32 schur_size = 0;      ///< iparam(38) of the analysis
  i32 schur_entries = 0;   ///< entries of the Schur block the factorization counted
  i32 matching_kind = 0;   ///< iparam(13) of the analysis
  bool scaled = false;     ///< the factorization assembled with the scale factors
  i32 max_fac_store = 0;   ///< factorizations the handle keeps
};
StoredAnalysis stored_analysis(const ControlBlock& ctl);

/// The dimensions of the analysis the control words describe.
AnalysisDims analysis_dims(const ControlBlock& ctl, i64 n, i64 nnz);

}  // namespace velquor
