// VELQUOR_ASAN is defined when the library is built with AddressSanitizer
// (GCC's and Clang's ways of saying so).  Allocators that would otherwise
// hand out mappings or cached blocks give exact heap blocks then, whose
// bounds the sanitizer checks.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VELQUOR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELQUOR_ASAN 1
#endif
#endif
