// The range quicksort of the iterative core on raw arrays, shared by its
// sorting services and by the direct solver's integer and row sorts.
//
// Ascending sorts of int keys (values of `width` doubles per entry moved
// along, width 0 for none): arrays of fewer than 40 entries are finished by
// one insertion pass alone; longer ones are partitioned first (median of
// three, ranges of more than 40 entries partitioned again), and the
// insertion pass finishes every short range.  The order in which pending
// ranges are partitioned does not change the result; taking the shorter one
// first keeps the range stack below 64 entries for any length.
#pragma once

#include <cstdint>

namespace velquor::vant::core {

/// The whole sort (partitions, then the insertion pass).
void sort_keys(std::int32_t* keys, double* values, int width, std::int64_t n);
/// The partitions alone (ranges of up to 40 entries left unsorted).
void partition_keys(std::int32_t* keys, double* values, int width, std::int64_t n);
/// The insertion pass alone (stable).
void insertion_keys(std::int32_t* keys, double* values, int width, std::int64_t n);

/// Decreasing magnitude (|re| or sqrt(re*re + im*im)), ties in the order
/// the partitions leave them; the index array moves along.
void sort_by_magnitude(std::int32_t* ind, double* val, bool is_complex, std::int64_t n);
/// Brings the `keep` entries of largest magnitude to the front.
void split_by_magnitude(std::int32_t* ind, double* val, bool is_complex, std::int64_t n, std::int64_t keep);

}  // namespace velquor::vant::core
