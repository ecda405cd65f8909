// The caller-owned handle, its factor table and the storage areas.
//
// handle: 64 pointer-sized slots, numbered from 0.
//   0  call counter (0: the handle holds nothing)     1  ControlBlock
//   3  FACT_ADR (max_fac_store records of 6 words)    4  STRUC_S0
//   5  STRUC_S1   6  STRUC_S2   7  STRUC_FI (null: no analysis stored)
//   8  WORK_I0    9  WORK_R0   10  CGS_ARR   11  UP_UPLEN
//  12  match_perm 13 scale_factors  15 padded 2x2 matrix  16 passed through
//  17  the iterative mode's state (its preconditioner and figures)
//  18  the helper threads of the factorizations, solves and inversions (a
//      Crew, made at the first call that asks for it; see handle_crew)
#pragma once

#include <cstdint>

#include "common/control_words.hpp"
#include "common/memory.hpp"

namespace velquor {

namespace slot {
inline constexpr int counter = 0;
inline constexpr int basic = 1;
inline constexpr int fact_adr = 3;
inline constexpr int struc_s0 = 4;
inline constexpr int struc_s1 = 5;
inline constexpr int struc_s2 = 6;
inline constexpr int struc_fi = 7;
inline constexpr int work_i0 = 8;
inline constexpr int work_r0 = 9;
inline constexpr int cgs_arr = 10;
inline constexpr int up_uplen = 11;
inline constexpr int match_perm = 12;
inline constexpr int scale_factors = 13;
inline constexpr int padded_2x2 = 15;
inline constexpr int passthrough = 16;
inline constexpr int iterative = 17;
inline constexpr int crew = 18;
}  // namespace slot

/// One FACT_ADR record: six 8-byte words.
namespace fact {
inline constexpr int words = 6;
inline constexpr int values = 0;       // pointer to the factor values, or 0
inline constexpr int mark = 1;         // unallocated_mark while empty
inline constexpr int book3 = 2;
inline constexpr int book4 = 3;
inline constexpr int width = 4;        // values per entry the storage was sized for
inline constexpr int book6 = 5;
}  // namespace fact

/// Typed view of the caller's handle array.
class Handle {
 public:
  explicit Handle(void* h) : slots_(static_cast<void**>(h)) {}

  void*& operator[](int s) const { return slots_[s]; }
  std::int64_t& counter() const { return *reinterpret_cast<std::int64_t*>(&slots_[slot::counter]); }
  bool fresh() const { return counter() == 0; }
  ControlBlock* control() const { return static_cast<ControlBlock*>(slots_[slot::basic]); }
  std::int64_t* fact_table() const { return static_cast<std::int64_t*>(slots_[slot::fact_adr]); }
  /// Records the table holds (0 without a table or control block).
  std::int32_t fact_records() const {
    const ControlBlock* c = control();
    return (c == nullptr || fact_table() == nullptr) ? 0 : comi(*c, ci::fact_records);
  }
  /// True when matrix_number names a record of the table.
  bool has_record(int matrix_number) const {
    return matrix_number >= 1 && matrix_number <= fact_records();
  }
  std::int64_t* fact_record(int matrix_number) const {
    return fact_table() + static_cast<std::int64_t>(matrix_number - 1) * fact::words;
  }
  template <class T>
  T* area(int s) const { return static_cast<T*>(slots_[s]); }

 private:
  void** slots_;
};

/// Resets one FACT_ADR record to the empty state.
inline void clean_fact(std::int64_t* record) {
  for (int w = 0; w < fact::words; ++w) record[w] = 0;
  record[fact::mark] = unallocated_mark;
}

class Crew;

/// The handle's helper threads (slot 18), made at the first call that asks
/// for them; null when they cannot be made (the work then runs in OpenMP
/// regions).  Phase -1 deletes them with the handle.
Crew* handle_crew(Handle h);

}  // namespace velquor
