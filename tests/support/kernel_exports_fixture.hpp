// The arrays an analysis and a factorization left in a handle, read as the
// exported kernels take them: the structure, the update tables of the
// parallel schedules and the stored factor, with fresh work arrays for a
// kernel call on T threads.  Values are counted in doubles per entry (`v`:
// 1 real, 2 complex) so that one record serves the double, complex and
// float kernel lists (a float kernel takes the buffers as float storage).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "analysis/analysis_layout.hpp"
#include "analysis/update_tables.hpp"
#include "common/control_words.hpp"
#include "interface/analysis_steps.hpp"
#include "interface/handle.hpp"
#include "solver_fixture.hpp"

namespace velquor::test {

struct KernelArrays {
  using i32 = std::int32_t;
  using i64 = std::int64_t;

  // Analysis.
  i32 n = 0, nsuper = 0, threads = 1, parts = 1, temp_size = 0, schedule_word = 0, longest_column = 1;
  i32 subtree_solve = 0, slot_count = 0, schur = 0;
  i64 nnzl = 0, nnzu = 0, lindx_len = 0;
  const i32 *xsuper = nullptr, *lindx = nullptr, *nmod = nullptr, *snode = nullptr, *xamap = nullptr,
            *xamap_u = nullptr, *luperm = nullptr, *perm = nullptr, *partial_offset = nullptr,
            *sepcnt = nullptr;
  const i64 *xlindx = nullptr, *xlnz = nullptr, *xunz = nullptr, *amap = nullptr, *amap_u = nullptr;
  std::vector<i32> pnlsch, xpart, slotbeg, pointers, entries, offsets;
  // Work of a factor kernel on `threads` threads.
  std::vector<i32> indmap, relind, link, length, slotsrc, slotoff, snstate, sepnext, pivot, pivot_col;
  std::vector<double> temp, lnz, unz;
  // The stored factor of matrix 1 (null before a factorization).
  const double *public_lnz = nullptr, *public_unz = nullptr;
  const i32 *public_pivot = nullptr, *match_perm = nullptr, *public_colpivot = nullptr;
  const double* scale = nullptr;
  double* work_r0 = nullptr;
  ControlBlock* ctl = nullptr;

  /// doubles_per_value: 1 for double factors (float ones take half the
  /// room), 2 for complex ones.
  KernelArrays(SolverCall& s, int T, int doubles_per_value) : threads(T) {
    Handle h(s.handle.data());
    ctl = h.control();
    auto* F = static_cast<std::int64_t*>(s.handle[slot::struc_fi]);
    auto* U = static_cast<std::int64_t*>(s.handle[slot::up_uplen]);
    namespace c = ci;
    n = comi(*ctl, c::n);
    nsuper = comi(*ctl, c::nsuper);
    parts = std::max(comi(*ctl, c::parts), 1);
    temp_size = comi(*ctl, c::temp_length);
    schedule_word = comi(*ctl, c::update_schedule);
    longest_column = std::max(comi(*ctl, c::longest_column), 1);
    subtree_solve = comi(*ctl, c::subtree_solve);
    schur = comi(*ctl, c::schur_size);
    nnzl = get_j8(*ctl, c::count_l);
    nnzu = get_j8(*ctl, c::count_u);
    lindx_len = get_j8(*ctl, c::lindx_length);
    auto i4 = [&](Arr a) -> const i32* {
      return position(*ctl, a) == unallocated_mark ? nullptr : area_array<i32>(*ctl, F, a);
    };
    auto i8 = [&](Arr a) -> const i64* {
      return position(*ctl, a) == unallocated_mark ? nullptr : area_array<i64>(*ctl, F, a);
    };
    xsuper = i4(Arr::xsuper);
    lindx = i4(Arr::lindx);
    nmod = i4(Arr::nmod);
    snode = i4(Arr::snode);
    xamap = i4(Arr::xamap);
    xamap_u = i4(Arr::xamap_u);
    luperm = i4(Arr::luperm);
    perm = i4(Arr::perm);
    partial_offset = i4(Arr::sepsplit_node);
    sepcnt = i4(Arr::sepsplit);
    xlindx = i8(Arr::xlindx);
    xlnz = i8(Arr::xlnz);
    xunz = i8(Arr::xunz);
    amap = i8(Arr::amap);
    amap_u = i8(Arr::amap_u);
    pnlsch.assign(i4(Arr::pnlsch), i4(Arr::pnlsch) + nsuper + 1);
    xpart.assign(i4(Arr::xpart), i4(Arr::xpart) + 2 * parts + 2);
    if (U != nullptr) {
      const i64 entry_count = comi(*ctl, c::update_list_length);
      const i64 slots = comi(*ctl, c::update_list2_length);
      auto up = [&](Arr a, i64 count) {
        const i32* p = area_array<i32>(*ctl, U, a);
        return std::vector<i32>(p, p + count);
      };
      slotbeg = up(Arr::up_slotbeg, nsuper + 1);
      pointers = up(Arr::up_last, update_pointer_count(*ctl));
      entries = up(Arr::up_list1, entry_count);
      offsets = up(Arr::up_list2, entry_count);
      slotsrc.assign(static_cast<size_t>(std::max<i64>(slots, 1)), 0);
      slot_count = slotbeg.back();
    } else {
      slotsrc.assign(1, 0);
    }
    slotoff = slotsrc;
    indmap.assign(static_cast<size_t>(n) * T, 0);
    relind = indmap;
    link.assign(static_cast<size_t>(n), 0);
    length.assign(static_cast<size_t>(nsuper) + 1, 0);
    snstate = length;
    sepnext.assign(pointers.size() + 2, 0);
    pivot.assign(static_cast<size_t>(n), 0);
    pivot_col = pivot;
    const size_t v = static_cast<size_t>(doubles_per_value);
    temp.assign(static_cast<size_t>(temp_size) * T * v, 0.0);
    lnz.assign(static_cast<size_t>(nnzl) * v, 0.0);
    unz.assign(static_cast<size_t>(std::max<i64>(nnzu, 1)) * v, 0.0);

    std::int64_t* rec = h.has_record(1) ? h.fact_record(1) : nullptr;
    if (rec != nullptr && rec[fact::values] != 0) {
      double* values = reinterpret_cast<double*>(rec[fact::values]);
      public_lnz = values;
      public_unz = nnzu > 0 ? factor_array(*ctl, values, Arr::unz) : nullptr;
    }
    public_pivot = i4(Arr::pivot);
    match_perm = h.area<i32>(slot::match_perm);
    public_colpivot = match_perm != nullptr ? match_perm + n : nullptr;
    scale = h.area<double>(slot::scale_factors);
    work_r0 = h.area<double>(slot::work_r0);
  }
};

}  // namespace velquor::test
