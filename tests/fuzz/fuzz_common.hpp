// What the seeded fuzz drivers share: failure reports with the calls of the
// case, the trace file, the random numbers, caller arrays between guard
// zones, and the loop over the cases (alarm, leak checks, tally).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#define FUZZ_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define FUZZ_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define FUZZ_POISON(p, n) ((void)(p), (void)(n))
#define FUZZ_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace fuzz {

// ---------------------------------------------------------------- reports

inline int report_fd = 2;
inline bool verbose = false;
inline const char* program = "fuzz";
inline std::uint64_t current_seed = 0;
inline long current_case = -1;
inline std::string call_log;  // the calls of the current case, printed on failure
// With --trace-file, the calls of the current case are also kept in a
// file, written before each call: whatever ends the process (a crash, a
// sanitizer that halts), the file names the case and its calls.
inline std::FILE* trace = nullptr;

inline void trace_line(const char* text, bool new_case = false) {
  if (trace == nullptr) return;
  if (new_case) {
    std::fflush(trace);
    if (ftruncate(fileno(trace), 0) != 0) return;
    std::rewind(trace);
  }
  std::fputs(text, trace);
  std::fflush(trace);
}

inline void report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline void report(const char* fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  dprintf(report_fd, "%s", buf);
}

// A line of the case's call log (and of the trace file; with --verbose
// also on the report stream).
inline void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline void log_line(const char* fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  call_log += buf;
  trace_line(buf);
  if (verbose) dprintf(report_fd, "%s", buf);
}

// " v1 v2 ..." of the first `limit` values.
template <class T>
std::string listed(const T* v, std::size_t count, std::size_t limit = 1000) {
  std::string out;
  char buf[64];
  for (std::size_t k = 0; k < std::min(count, limit); ++k) {
    if constexpr (std::is_floating_point_v<T>) {
      std::snprintf(buf, sizeof buf, " %.6g", static_cast<double>(v[k]));
    } else {
      std::snprintf(buf, sizeof buf, " %lld", static_cast<long long>(v[k]));
    }
    out += buf;
  }
  if (count > limit) out += " ...";
  return out;
}

[[noreturn]] inline void fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] inline void fail(const char* fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  dprintf(report_fd, "FUZZ FAILURE (seed %" PRIu64 ", case %ld): %s\ncalls of the case:\n%s", current_seed,
          current_case, buf, call_log.c_str());
  dprintf(report_fd, "reproduce: %s --seed %" PRIu64 " --first %ld --cases 1 --verbose\n", program, current_seed,
          current_case);
  trace_line("FAILURE: ");
  trace_line(buf);
  trace_line("\n");
  std::_Exit(1);
}

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer report ends the process: say which case it was.
inline void on_sanitizer_death() {
  dprintf(report_fd, "FUZZ FAILURE (seed %" PRIu64 ", case %ld): sanitizer report above\ncalls of the case:\n%s",
          current_seed, current_case, call_log.c_str());
  dprintf(report_fd, "reproduce: %s --seed %" PRIu64 " --first %ld --cases 1 --verbose\n", program, current_seed,
          current_case);
}
#endif

inline void on_alarm(int) {
  dprintf(report_fd, "FUZZ FAILURE (seed %" PRIu64 ", case %ld): no answer within the time limit (hang)\n%s",
          current_seed, current_case, call_log.c_str());
  dprintf(report_fd, "reproduce: %s --seed %" PRIu64 " --first %ld --cases 1 --verbose\n", program, current_seed,
          current_case);
  std::_Exit(2);
}

// ---------------------------------------------------------------- random numbers

struct Rng {
  std::uint64_t s;
  explicit Rng(std::uint64_t seed) : s(seed) {}
  std::uint64_t next() {  // splitmix64
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int m) { return m <= 1 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(m)); }
  int range(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool chance(int percent) { return below(100) < percent; }
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  double sym() { return 2.0 * unit() - 1.0; }
  template <class T>
  T pick(std::initializer_list<T> list) {
    return *(list.begin() + below(static_cast<int>(list.size())));
  }
};

// ---------------------------------------------------------------- guarded caller arrays

constexpr std::size_t kGuard = 64;
constexpr unsigned char kGuardByte = 0xA5;

// A caller array between two guard zones of a known pattern.  Under
// AddressSanitizer the zones are poisoned, so every access to them is
// reported where it happens.
template <class T>
class Guarded {
 public:
  Guarded() { resize(1); }
  explicit Guarded(std::size_t n) { resize(n); }
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;
  ~Guarded() { release(); }

  void resize(std::size_t n) {
    release();
    count_ = n;
    bytes_ = n * sizeof(T);
    raw_ = static_cast<unsigned char*>(std::aligned_alloc(64, round(2 * kGuard + bytes_)));
    std::memset(raw_, kGuardByte, kGuard);
    std::memset(raw_ + kGuard + bytes_, kGuardByte, kGuard);
    std::memset(raw_ + kGuard, 0, bytes_);
    poison();
  }
  T* data() { return reinterpret_cast<T*>(raw_ + kGuard); }
  const T* data() const { return reinterpret_cast<const T*>(raw_ + kGuard); }
  std::size_t size() const { return count_; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  // The values of v, in an array of exactly v.size() entries (one at least).
  void assign(const std::vector<T>& v) {
    if (v.size() != count_ || count_ == 0) resize(std::max<std::size_t>(v.size(), 1));
    std::copy(v.begin(), v.end(), data());
  }
  std::vector<T> copy() const { return std::vector<T>(data(), data() + count_); }
  bool same_bits(const std::vector<T>& v) const {
    return v.size() == count_ && std::memcmp(v.data(), data(), bytes_) == 0;
  }

  bool guards_intact() {
    unpoison();
    bool ok = true;
    for (std::size_t i = 0; i < kGuard; ++i) {
      if (raw_[i] != kGuardByte || raw_[kGuard + bytes_ + i] != kGuardByte) ok = false;
    }
    poison();
    return ok;
  }

 private:
  static std::size_t round(std::size_t b) { return (b + 63) / 64 * 64; }
  void poison() {
    FUZZ_POISON(raw_, kGuard);
    FUZZ_POISON(raw_ + kGuard + bytes_, kGuard);
  }
  void unpoison() {
    FUZZ_UNPOISON(raw_, kGuard);
    FUZZ_UNPOISON(raw_ + kGuard + bytes_, kGuard);
  }
  void release() {
    if (raw_ == nullptr) return;
    unpoison();
    std::free(raw_);
    raw_ = nullptr;
  }
  unsigned char* raw_ = nullptr;
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
};

template <class T>
bool same_bits(const std::vector<T>& u, const std::vector<T>& v) {
  return u.size() == v.size() && std::memcmp(u.data(), v.data(), u.size() * sizeof(T)) == 0;
}

// ---------------------------------------------------------------- the loop over the cases

struct Options {
  std::uint64_t seed = 1;
  long cases = 1000;
  long first = 0;
  int seconds_per_case = 120;
  bool keep_output = false;
};

// Parses the common options; false (after the usage line) on anything else.
inline bool parse_options(int argc, char** argv, Options& o) {
  program = argv[0];
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seed" && i + 1 < argc) {
      o.seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--cases" && i + 1 < argc) {
      o.cases = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--first" && i + 1 < argc) {
      o.first = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--verbose") {
      verbose = true;
    } else if (arg == "--keep-output") {
      o.keep_output = true;
    } else if (arg == "--trace-file" && i + 1 < argc) {
      trace = std::fopen(argv[++i], "w");
    } else if (arg == "--time-limit" && i + 1 < argc) {
      o.seconds_per_case = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--seed S] [--cases N] [--first C] [--time-limit SECONDS] [--verbose] "
                   "[--keep-output] [--trace-file PATH]\n",
                   argv[0]);
      return false;
    }
  }
  return true;
}

// Runs cases first .. first+cases-1 of the seed: run_case(case seed) for
// each, under an alarm, with a leak search every 25 cases under ASan; the
// library's own output goes to /dev/null unless --keep-output.  Returns the
// seconds taken.
inline double run_cases(const Options& o, const std::function<void(std::uint64_t)>& run_case) {
  report_fd = dup(2);
  const int null_fd = o.keep_output ? -1 : open("/dev/null", O_WRONLY);
  if (null_fd >= 0) {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
  }
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(report_fd)));
  __sanitizer_set_death_callback(on_sanitizer_death);
#endif
  std::signal(SIGALRM, on_alarm);
  current_seed = o.seed;
  const auto t0 = std::chrono::steady_clock::now();
  for (long c = o.first; c < o.first + o.cases; ++c) {
    current_case = c;
    call_log.clear();
    alarm(static_cast<unsigned>(o.seconds_per_case));
    if (verbose) report("case %ld\n", c);
    if (trace != nullptr) {
      char head[200];
      std::snprintf(head, sizeof head,
                    "seed %" PRIu64 " case %ld (repeat: %s --seed %" PRIu64 " --first %ld --cases 1 --verbose)\n",
                    o.seed, c, program, o.seed, c);
      trace_line(head, true);
    }
    run_case(o.seed * 0x100000001B3ull + static_cast<std::uint64_t>(c));
    alarm(0);
#if defined(__SANITIZE_ADDRESS__)
    // Every case releases what it made: the heap is searched every 25
    // cases and after the last.
    if ((c - o.first) % 25 == 24 || c == o.first + o.cases - 1) {
      dup2(report_fd, 2);
      if (__lsan_do_recoverable_leak_check() != 0) {
        call_log = "(not kept: run the cases one by one to find the leaking one)\n";
        fail("memory leaked by one of the cases %ld..%ld (report above)", std::max(o.first, c - 24), c);
      }
      if (null_fd >= 0) dup2(null_fd, 2);
    }
#endif
  }
  dup2(report_fd, 2);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace fuzz
