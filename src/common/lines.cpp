#include "common/lines.hpp"

#include <cstdarg>
#include <cstring>

#include "common/entry_guard.hpp"

namespace velquor {

std::string trim_record(const char* record, int length) {
  int end = length;
  while (end > 0 && static_cast<unsigned char>(record[end - 1]) < 33) --end;
  return std::string(record, static_cast<std::size_t>(end));
}

void write_line(std::FILE* stream, const char* fmt, ...) {
  // The formatted text may exceed one record (long numbers); it is kept whole
  // rather than cut, and only the trailing blanks are trimmed.
  char buf[256];
  std::va_list ap;
  va_start(ap, fmt);
  int len = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (len < 0) len = 0;
  if (len > static_cast<int>(sizeof buf) - 1) len = static_cast<int>(sizeof buf) - 1;
  const std::string line = trim_record(buf, len);
  std::fputs(line.c_str(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace velquor

extern "C" {

// Turns a blank-padded record into a NUL-terminated text without its trailing
// characters below code 33; result length is the kept length plus 1.
VELQUOR_EXPORT void conv_atoi_(const std::int32_t* length, const char* record, std::int32_t* result_length,
                               char* text) try {
  const std::string s = velquor::trim_record(record, *length);
  std::memcpy(text, s.data(), s.size());
  text[s.size()] = '\0';
  *result_length = static_cast<std::int32_t>(s.size()) + 1;
} VELQUOR_CATCH(velquor::fail_with_message())

// One line on standard error: the format with up to four integers, a newline,
// then a flush.
VELQUOR_EXPORT void print_ci_(const std::int32_t* /*length*/, const char* format, const std::int32_t* count,
                              const std::int32_t* values) try {
  const int c = (count != nullptr) ? *count : 0;
  const int v0 = c > 0 ? values[0] : 0, v1 = c > 1 ? values[1] : 0;
  const int v2 = c > 2 ? values[2] : 0, v3 = c > 3 ? values[3] : 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  std::fprintf(stderr, format, v0, v1, v2, v3);
#pragma GCC diagnostic pop
  std::fputc('\n', stderr);
  std::fflush(stderr);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
