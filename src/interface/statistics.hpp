// The statistics block that closes a call of the direct path: the banner,
// the summary title of the phase, the step times and the figures of the
// analysis and factorization, on standard output.
#pragma once

#include <cstdint>

#include "interface/services.hpp"

namespace velquor {

/// Closes the call's time accounts at time `now`: the time since the last
/// step ended goes to the "malloc" account comr(9), and comr(10) turns from
/// the call's start into its total time.
void close_time_accounts(ControlBlock& c, double now);

/// The banner: an empty line, then the line naming the matrix type.
void print_banner(std::int32_t matrix_type);

/// statistics() with the clock read as `now`: closes the time accounts and,
/// with a nonzero message level, writes the block.
void statistics_at(Handle h, const SolverArgs& args, const CallState& st, double now);

}  // namespace velquor

// Exported line writers to standard output: the format with up to four
// values, then a newline and a flush.  `length` bounds the format text.
extern "C" {
void prints_ci_(const std::int32_t* length, const char* format, const std::int32_t* count,
                const std::int32_t* values);
void prints_cj_(const std::int32_t* length, const char* format, const std::int32_t* count,
                const std::int64_t* values);
void prints_cr_(const std::int32_t* length, const char* format, const std::int32_t* count, const double* values);
void prints_cri_(const std::int32_t* length, const char* format, const double* value,
                 const std::int32_t* ivalue);
void newline_();
void print_info_velquor_(const std::int32_t* comi);
}
