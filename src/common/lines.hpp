// Line output of the direct solver: every line is an 80-character record,
// blank-padded, trimmed of its trailing blanks and control characters, written
// to standard error (errors) or standard output (statistics) and flushed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace velquor {

inline constexpr int line_length = 80;

/// Trims the trailing characters below code 33 of a record of `length` chars.
std::string trim_record(const char* record, int length);

/// Formats one line (printf-style), pads it into an 80-character record and
/// writes the trimmed record plus a newline to `stream`, then flushes it.
void write_line(std::FILE* stream, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace velquor
