// The parallel update tables: which later supernodes every supernode updates
// (dynamic schedule), or which supernodes update every separator supernode,
// grouped by the subtree part they come from (subtree schedule and
// partitioned mode).  Built once per analysis (step 3) and only read by the
// parallel factorization kernels.
//
// The three schedules share three arrays: the list pointers (`xtarg` or
// `septab`), the entries (`targ` or `sepsrc`) and their offsets (`targoff`
// or `sepoff`).  Which of them the analysis built is kept in the control
// word ci::update_schedule (an UpdateSchedule), which no later input
// check rewrites: the kernels read the tables by that word, never by the
// iparam(24) copy of the current call.
//
// Worked example (dynamic schedule): the 5x5 arrow matrix of
// analysis_layout.hpp, nsuper = 4, xsuper = 1 2 3 4 6, lindx = 1 5 | 2 5 |
// 3 5 | 4 5, nmod = 0 0 0 3.  Supernodes 1, 2 and 3 each update supernode 4
// (first column 4) from their second and last row:
//
//     slotbeg = 1 1 1 1 4        (three ready slots, all of supernode 4)
//     xtarg   = 1 2 3 4 4        (supernode 4 updates nothing)
//     targ    = 4 4 4            targoff = 1 1 1
//
// entry count 4 (the next free position), slot count 4, word 72 = 1,
// word 88 = -1.
//
// Where they live: step 3 builds them in LOC_INT2 (UpdateWorkLayout), and
// the driver moves them into UP_UPLEN (lay_out_up_uplen) once it has the
// exact counts: targ and targoff (control word 28 entries each), the ready
// slots slotsrc and slotoff (control word 6 entries each, work of the
// factorization), slotbeg (nsuper+1) and the list pointers.
#pragma once

#include <cstdint>

#include "analysis/analysis_layout.hpp"
#include "analysis/analysis_records.hpp"
#include "common/index_types.hpp"
#include "common/control_words.hpp"
#include "common/factor_records.hpp"
#include "common/status.hpp"

namespace velquor {


/// The control words the choice of schedule and the list layout depend on.
struct ScheduleChoice {
  i32 parts = 1;        // P, control word 60
  i32 schedule = 0;     // the iparam(24) copy, control word 70
  i32 threads = 1;      // T, control word 15
  i32 nodes = 1;        // N, control word 89
  i32 partitioned = 0;  // control word 86
};
ScheduleChoice schedule_choice(const AnalysisOptions& o, const PartitionPlan& p);

/// The test the parallel kernels make: one part or a zero iparam(24) copy
/// gives the dynamic schedule; otherwise word 86 picks subtree or partitioned.
UpdateSchedule choose_schedule(const ScheduleChoice& c);

/// The supernodal structure the tables are derived from (1-based arrays).
struct UpdateStructure {
  i32 nsuper = 0;
  const i64* xlindx = nullptr;  // nsuper+1
  const i32* lindx = nullptr;
  const i32* xsuper = nullptr;  // nsuper+1
  const i32* snode = nullptr;   // n
  const i32* nmod = nullptr;    // nsuper
  const i64* xlnz = nullptr;    // n+1; read only for word 59 of the partitioned mode
  const i32* xpart = nullptr;   // the part table, in supernodes
  i64 xpart_len = -1;           // its entries; below 0: not checked
};

/// The arrays the tables are written into, with their capacities.
struct UpdateTables {
  i32* slotbeg = nullptr;    // nsuper+1
  i32* pointers = nullptr;   // xtarg / septab
  i64 pointer_capacity = 0;  // below 0: not checked
  i32* targ = nullptr;       // targ / sepsrc
  i32* targoff = nullptr;    // targoff / sepoff
  i64 capacity = 0;          // entries of targ and of targoff
};

/// What a build reports.
struct UpdateCounts {
  UpdateSchedule schedule = UpdateSchedule::none;
  i64 slot_count = 1;     // slotbeg(nsuper+1) for the dynamic schedule, else 1
  i64 entry_count = 0;    // dynamic: entries + 1; separator lists: entries
  i64 pointer_count = 0;  // entries of the pointer table
  i32 separator_count = 1;         // 1, nsep or S_top
  i32 largest_part = -1;        // -1 or S_max
  bool has_top_separator_entries = false;
  i32 top_separator_entries = 0;         // lnz entries of the top separator (partitioned mode, word 86 = 2)
};

/// Builds the tables of the schedule chosen by `choice`.  Returns 0, or
/// step_code::symbolic_failed when the arrays cannot hold the tables or the
/// part table does not describe parts before separators, or
/// step_code::count_overflow when a count does not fit 4 bytes; nothing is
/// written past a capacity.
[[nodiscard]] i32 blkpre(const UpdateStructure& s, const ScheduleChoice& choice, UpdateTables& t,
                         UpdateCounts& out);

/// blkpre, then the counts of the step: the slot count, word 72 of the
/// dynamic schedule, and word 59 of the partitioned mode (when word 86 is 2),
/// computed in 64 bits; a word 59 beyond 4 bytes is step_code::count_overflow.
[[nodiscard]] i32 reorder3(const UpdateStructure& s, const ScheduleChoice& choice, UpdateTables& t,
                           UpdateCounts& out);

/// The tables inside LOC_INT2, 1-based 8-byte word positions.  targ,
/// targoff and slotbeg do not depend on the schedule, so the driver finds
/// them again after step 3 has changed control word 88; the list pointers
/// come last.
struct UpdateWorkLayout {
  i64 capacity = 0;          // entries of targ and of targoff
  i64 pointer_capacity = 0;  // entries of the list pointers
  i64 targ = 1;
  i64 targoff = 1;
  i64 slotbeg = 1;
  i64 pointers = 1;
  i64 words = 0;             // size of LOC_INT2
};
/// From the counts of steps 1 and 2 (nsuper, lindx length, the largest
/// part in supernodes, parts, threads and nodes).
UpdateWorkLayout update_work_layout(const AnalysisOptions& o, const AnalysisResult& r);

/// Step 3: builds the tables into LOC_INT2 and adds their counts to `r`
/// (entries, slots, separator count, largest part, the top separator's
/// entries of the partitioned mode and the schedule built; none on error).
[[nodiscard]] Status build_update_tables(const AnalysisOptions& o, const UpdateStructure& s,
                                         std::int64_t* loc_int2, AnalysisResult& r);

/// Entries of the list pointers of the tables step 3 built (0 for none).
i64 update_pointer_count(const AnalysisOptions& o, const AnalysisResult& r);

/// Places the six UP_UPLEN tables (see the top of this file).
void lay_out_up_uplen(const AnalysisOptions& o, const AnalysisResult& r, AreaCursor& at);
/// Size of UP_UPLEN in 8-byte words.
i64 up_uplen_words(const AnalysisOptions& o, const AnalysisResult& r);

/// Where the tables go in UP_UPLEN: the two lists (targ, then targoff
/// behind its count), slotbeg and the list pointers.
struct UpUplenPlaces {
  std::int64_t* lists = nullptr;
  i32* slotbeg = nullptr;
  i32* pointers = nullptr;
};

/// Moves the tables step 3 left in LOC_INT2 into UP_UPLEN (zero-filled, of
/// up_uplen_words) at the places lay_out_up_uplen chose.
void move_update_tables(const AnalysisOptions& o, const AnalysisResult& r, const std::int64_t* loc_int2,
                        const UpUplenPlaces& to);

}  // namespace velquor
