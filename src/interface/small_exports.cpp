// Exported by-reference services of the handle and control block that the
// analysis and the driver share, and the record-file hooks that take no
// action in this library.
#include <cstdint>

#include "common/control_words.hpp"
#include "common/entry_guard.hpp"
#include "common/lines.hpp"
#include "common/vector_helpers.hpp"

extern "C" {

// Copies the two parallel update lists out of the step-3 work area: kind is
// the number of integers per 8-byte word (1: 8-byte integers, else 4-byte).
VELQUOR_EXPORT void vmovup_fc_(const std::int32_t* kind, const std::int64_t* first_length, const std::int32_t* count,
                               const std::int64_t* source, std::int64_t* target) try {
  const std::int32_t k = *kind;
  const std::int64_t from = (*first_length + 1) / k;
  const std::int64_t to = (static_cast<std::int64_t>(*count) + 1) / k;
  if (k == 1) {
    velquor::par_copy<std::int64_t, std::int32_t>(*count, source, target);
    velquor::par_copy<std::int64_t, std::int32_t>(*count, source + from, target + to);
  } else {
    const auto* s = reinterpret_cast<const std::int32_t*>(source);
    auto* t = reinterpret_cast<std::int32_t*>(target);
    velquor::par_copy<std::int32_t, std::int32_t>(*count, s, t);
    velquor::par_copy<std::int32_t, std::int32_t>(
        *count, reinterpret_cast<const std::int32_t*>(source + from),
        reinterpret_cast<std::int32_t*>(target + to));
  }
} VELQUOR_CATCH(velquor::fail_with_message())

// Record-file hooks: no action.
VELQUOR_EXPORT void br8read_() try {
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void r8read_() try {
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void br8write_() try {
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void bi4read_() try {
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void i4read_() try {
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void bi4write_() try {
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void i4write_() try {
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void r84rewind_() try {
} VELQUOR_CATCH(velquor::fail_with_message())
// Prints an empty line through the statistics line printer.
VELQUOR_EXPORT void r8write_() try {
  velquor::write_line(stdout, "%s", "");
} VELQUOR_CATCH(velquor::fail_with_message())

// Statistics-file hook: only reports success.
VELQUOR_EXPORT void open_stat_(std::int32_t* status) try {
  *status = 0;
} VELQUOR_CATCH(velquor::fail_with_status(status, 1, 1))

}  // extern "C"
