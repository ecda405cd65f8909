// Seeded fuzz driver of the public solver entry.
//
// Every case draws a small matrix of a random type (the complex types
// included), a random sequence of phases ending with -1, and between the
// calls corrupts values, patterns, sizes, iparam entries, max_fac_store,
// matrix_number and nrhs.  Every caller array (the handle and the scalar
// arguments included) sits between guard zones.  After each call it checks:
//   - the guard zones are intact (and, under AddressSanitizer, poisoned, so
//     a read outside a caller array stops the run at once);
//   - the inputs the call does not own are unchanged (a, ia, ja, perm, b,
//     x, dparam, the handle slots the library does not use; slot 17 only
//     in the iterative mode);
//   - the error is one of the documented values;
//   - a reported solve of a well-conditioned system has a small scaled
//     residual, and a solve right after a failed factorization fails.
// A crash, a hang (alarm) or a sanitizer report ends the run.
//
//   velquor_fuzz [--seed S] [--cases N] [--first C] [--verbose] [--trace-file PATH]
// Case c of seed S is reproducible alone with --seed S --first c --cases 1.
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
#include <string>
#include <type_traits>
#include <vector>

#include "velquor.h"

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

namespace {

// ---------------------------------------------------------------- reports

int report_fd = 2;
bool verbose = false;
std::uint64_t current_seed = 0;
long current_case = -1;
std::string call_log;  // the calls of the current case, printed on failure
// With --trace-file, the calls of the current case are also kept in a
// file, written before each call: whatever ends the process (a crash, a
// sanitizer that halts), the file names the case and its calls.
std::FILE* trace = nullptr;

void trace_line(const char* text, bool new_case = false) {
  if (trace == nullptr) return;
  if (new_case) {
    std::fflush(trace);
    if (ftruncate(fileno(trace), 0) != 0) return;
    std::rewind(trace);
  }
  std::fputs(text, trace);
  std::fflush(trace);
}

// What the run exercised.
struct Tally {
  long calls = 0;
  long successes = 0;
  long solves_checked = 0;   // successful solves whose residual was checked
  long errors[10] = {};      // -1 .. -8 and others
} tally;

void report(const char* fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  dprintf(report_fd, "%s", buf);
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
  return out;
}

[[noreturn]] void fail(const char* fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  dprintf(report_fd, "FUZZ FAILURE (seed %" PRIu64 ", case %ld): %s\ncalls of the case:\n%s",
          current_seed, current_case, buf, call_log.c_str());
  dprintf(report_fd, "reproduce: velquor_fuzz --seed %" PRIu64 " --first %ld --cases 1 --verbose\n",
          current_seed, current_case);
  std::_Exit(1);
}

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer report ends the process: say which case it was.
void on_sanitizer_death() {
  dprintf(report_fd, "FUZZ FAILURE (seed %" PRIu64 ", case %ld): sanitizer report above\ncalls of the case:\n%s",
          current_seed, current_case, call_log.c_str());
  dprintf(report_fd, "reproduce: velquor_fuzz --seed %" PRIu64 " --first %ld --cases 1 --verbose\n", current_seed,
          current_case);
}
#endif

void on_alarm(int) {
  dprintf(report_fd, "FUZZ FAILURE (seed %" PRIu64 ", case %ld): no answer within the time limit (hang)\n%s",
          current_seed, current_case, call_log.c_str());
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
  void assign(const std::vector<T>& v) {
    if (v.size() != count_) resize(std::max<std::size_t>(v.size(), 1));
    std::copy(v.begin(), v.end(), data());
  }
  std::vector<T> copy() const { return std::vector<T>(data(), data() + count_); }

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

// ---------------------------------------------------------------- matrices

bool is_complex(int t) { return t == 3 || t == 4 || t == -4 || t == 6 || t == 13; }
bool symmetric_storage(int t) { return t == 2 || t == -2 || t == 4 || t == -4 || t == 6; }
bool valid_type(int t) {
  return t == 1 || t == 2 || t == -2 || t == 3 || t == 4 || t == -4 || t == 6 || t == 11 || t == 13;
}

struct Problem {
  int type = 2;  // the type the values were made for
  int n = 1;
  std::vector<int> ia, ja;
  std::vector<double> a;  // pairs for the complex types
  bool clean = true;      // well-conditioned values and a valid pattern
};

// Values on the pattern of p that make it strictly diagonally dominant by
// at least 1 (positive diagonal for the definite types).
void make_values(Rng& r, Problem& p) {
  const int type = p.type;
  const int n = p.n;
  const int w = is_complex(type) ? 2 : 1;
  std::vector<double> offsum(static_cast<std::size_t>(n), 0.0);
  p.a.assign(p.ja.size() * w, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int k = p.ia[i] - 1; k < p.ia[i + 1] - 1; ++k) {
      const int j = p.ja[k] - 1;
      if (i == j) continue;
      double mag = 0.0;
      for (int c = 0; c < w; ++c) {
        p.a[k * w + c] = r.sym();
        mag += std::fabs(p.a[k * w + c]);
      }
      offsum[i] += mag;
      if (symmetric_storage(type)) offsum[j] += mag;
    }
  }
  const bool definite = type == 2 || type == 4;
  for (int i = 0; i < n; ++i) {
    for (int k = p.ia[i] - 1; k < p.ia[i + 1] - 1; ++k) {
      if (p.ja[k] - 1 != i) continue;
      double d = offsum[i] + 1.0 + r.unit();
      if (!definite && r.chance(50)) d = -d;
      p.a[k * w] = d;
      if (w == 2) p.a[k * w + 1] = (type == 4 || type == -4) ? 0.0 : 0.25 * r.sym();
    }
  }
  p.clean = true;
}

// A random pattern with the diagonal, of the storage the type asks for,
// with well-conditioned values.
Problem make_problem(Rng& r, int type, int n) {
  Problem p;
  p.type = type;
  p.n = n;
  const bool diagonal_only = r.chance(6);
  const int density = r.range(0, 40);
  std::vector<std::vector<int>> rows(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    rows[i].push_back(i);
    if (diagonal_only) continue;
    for (int j = 0; j < n; ++j) {
      if (j == i || !r.chance(density)) continue;
      if (symmetric_storage(type)) {
        if (j > i) rows[i].push_back(j);
      } else {
        rows[i].push_back(j);
        if (type == 1 || type == 3) rows[j].push_back(i);  // structurally symmetric
      }
    }
    if (!symmetric_storage(type) && i + 1 < n && r.chance(50)) {  // keep it connected now and then
      rows[i].push_back(i + 1);
      if (type == 1 || type == 3) rows[i + 1].push_back(i);
    }
  }
  p.ia.push_back(1);
  for (int i = 0; i < n; ++i) {
    std::sort(rows[i].begin(), rows[i].end());
    rows[i].erase(std::unique(rows[i].begin(), rows[i].end()), rows[i].end());
    for (int j : rows[i]) p.ja.push_back(j + 1);
    p.ia.push_back(static_cast<int>(p.ja.size()) + 1);
  }
  make_values(r, p);
  return p;
}

// Worst scaled residual ||op(A) x - b||_inf / (||A||_inf ||x||_inf + ||b||_inf)
// over the right-hand sides of a real problem.
double scaled_residual(const Problem& p, bool transposed, const double* x, const double* b, int nb) {
  const int n = p.n;
  std::vector<double> rowsum(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) {
    for (int k = p.ia[i] - 1; k < p.ia[i + 1] - 1; ++k) {
      const int j = p.ja[k] - 1;
      rowsum[transposed ? j : i] += std::fabs(p.a[k]);
      if (symmetric_storage(p.type) && j != i) rowsum[transposed ? i : j] += std::fabs(p.a[k]);
    }
  }
  const double anorm = *std::max_element(rowsum.begin(), rowsum.end());
  double worst = 0.0;
  for (int c = 0; c < nb; ++c) {
    const double* xc = x + static_cast<std::size_t>(c) * n;
    const double* bc = b + static_cast<std::size_t>(c) * n;
    std::vector<double> y(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
      for (int k = p.ia[i] - 1; k < p.ia[i + 1] - 1; ++k) {
        const int j = p.ja[k] - 1;
        if (transposed) {
          y[j] += p.a[k] * xc[i];
        } else {
          y[i] += p.a[k] * xc[j];
        }
        if (symmetric_storage(p.type) && j != i) {
          if (transposed) {
            y[i] += p.a[k] * xc[j];
          } else {
            y[j] += p.a[k] * xc[i];
          }
        }
      }
    }
    double r = 0.0, xn = 0.0, bn = 0.0;
    for (int i = 0; i < n; ++i) {
      if (!std::isfinite(xc[i])) return INFINITY;
      r = std::max(r, std::fabs(y[i] - bc[i]));
      xn = std::max(xn, std::fabs(xc[i]));
      bn = std::max(bn, std::fabs(bc[i]));
    }
    const double denom = anorm * xn + bn;
    if (denom > 0.0) worst = std::max(worst, r / denom);
  }
  return worst;
}

// ---------------------------------------------------------------- one case

// What the fuzz knows about the factor of one matrix number.
enum class FactorState { none, valid, failed, unknown };
struct FactorInfo {
  FactorState state = FactorState::none;
  long version = -1;  // version of the values factorized (valid only)
};

// Values for iparam entries: small ones that select options, and garbage.
int iparam_value(Rng& r, int entry) {
  switch (entry) {
    case 3:  // threads: never a team the machine cannot hold
      return r.pick({1, 1, 1, 2, 3, 4, 0, -1});
    case 30: case 38: case 52:  // sizes
      return r.pick({-1, 0, 1, 2, 3, 4, 7, 100});
    default:
      if (r.chance(80)) return r.range(-3, 13);
      return r.pick({INT_MIN, INT_MAX, -1000000, 1000000, 31, 32, 42, 99, -33});
  }
}

int pick_phase(Rng& r) {
  if (r.chance(90)) return r.pick({11, 12, 13, 22, 23, 33, 33, 22, 13, 0});
  return r.pick({-22, -2, -3, 14, 40, -5, 10, 21, 31, 34});
}

bool documented_error(int e) {
  switch (e) {
    case 0: case -1: case -2: case -3: case -4: case -5: case -6: case -7: case -8:
    case 3:        // iterative mode: input or preconditioner unusable
    case -100: case -101: case -102: case -103:  // iterative mode: SQMR did not converge
    case -105:     // iterative mode: another solver did not converge
    case 18:       // phase -2
    case 500000:   // phase -3
      return true;
    default:
      return false;
  }
}

class Case {
 public:
  explicit Case(std::uint64_t seed) : r_(seed) {}

  void run() {
    int type = r_.pick({2, -2, 1, 11, 2, -2, 1, 11, 3, 4, -4, 6, 13});
    n_ = r_.range(1, 24);
    problem_ = make_problem(r_, type, n_);
    last_clean_ = problem_;
    type_ = type;
    load_matrix();
    int solver = r_.chance(5) ? 1 : 0;
    int error = 0;
    velquorinit(handle_.data(), &type_, &solver, iparam_.data(), dparam_.data(), &error);
    if (error != 0) fail("init returned %d", error);
    iparam_[2] = r_.pick({1, 1, 2, 3, 4});
    if (r_.chance(30)) iparam_[0] = 1;
    mfs_ = r_.chance(85) ? r_.pick({1, 1, 2, 3, 8, 64}) : r_.pick({0, -1});
    mnum_ = std::max(1, r_.range(1, std::max(mfs_, 1)));
    nb_ = r_.pick({1, 1, 2, 3});
    make_vectors();
    factors_.assign(70, FactorInfo{});

    const int calls = r_.range(1, 8);
    for (int c = 0; c < calls; ++c) {
      mutate();
      call(pick_phase(r_));
    }
    // End with phase -1, in whichever mode the caller now is.
    call(-1);
    for (int s = 0; s < 64; ++s) {
      if (handle_[s] != nullptr) fail("phase -1 left handle slot %d set", s);
    }
  }

 private:
  // ---- the caller's data
  // a, b and x always have room for complex values, so that a type that
  // changes between the calls never makes the library read past them.
  void load_matrix() {
    ia_.assign(problem_.ia);
    ja_.assign(problem_.ja);
    std::vector<double> values = problem_.a;
    values.resize(2 * problem_.ja.size() + 2, 0.5);
    a_.assign(values);
    ++version_;
  }
  void make_vectors() {
    const std::size_t len = std::max<std::size_t>(1, static_cast<std::size_t>(n_) * std::max(nb_, 1) * 2);
    b_.resize(len);
    x_.resize(len);
    for (std::size_t i = 0; i < len; ++i) b_[i] = r_.chance(10) ? 0.0 : r_.sym();
    for (std::size_t i = 0; i < len; ++i) x_[i] = r_.sym();
    perm_.resize(static_cast<std::size_t>(std::max(n_, 1)));
    fill_perm();
  }
  void fill_perm() {
    std::vector<int> p(static_cast<std::size_t>(n_));
    for (int i = 0; i < n_; ++i) p[i] = i + 1;
    const int kind = r_.below(4);
    if (kind == 0) {
      std::fill(p.begin(), p.end(), 0);
    } else if (kind == 1) {  // a permutation
      for (int i = n_ - 1; i > 0; --i) std::swap(p[i], p[r_.below(i + 1)]);
    } else if (kind == 2) {  // partial-solve marks, not only 0 and 1
      for (int i = 0; i < n_; ++i) p[i] = r_.chance(30) ? r_.pick({1, 1, 2, -1}) : 0;
    } else {  // garbage
      for (int i = 0; i < n_; ++i) p[i] = r_.range(-2, n_ + 2);
    }
    for (int i = 0; i < n_; ++i) perm_[i] = p[i];
  }

  // ---- corruptions between calls
  void mutate() {
    if (r_.chance(12)) {  // new values on the analysed pattern, still well conditioned
      problem_ = last_clean_;
      make_values(r_, problem_);
      last_clean_ = problem_;
      load_matrix();
    }
    if (r_.chance(8)) {  // a bad value
      const std::size_t k = static_cast<std::size_t>(r_.below(static_cast<int>(problem_.a.size())));
      a_[k] = r_.pick<double>({NAN, INFINITY, -INFINITY, 0.0, 1e300, -1e-300});
      problem_.clean = false;
      ++version_;
    }
    if (r_.chance(6)) {  // a changed pattern, same n and entry count
      if (r_.chance(60) && ja_.size() > 0) {
        const std::size_t k = static_cast<std::size_t>(r_.below(static_cast<int>(ja_.size())));
        ja_[k] = r_.pick({0, -1, -1000000, n_ + 1, 1000000, r_.range(1, std::max(n_, 1))});
      } else if (n_ >= 1) {
        // ia(n+1) - 1 is the entry count the caller vouches for: a larger
        // value would make ja and a shorter than the caller says, so the
        // last start only ever shrinks.
        const std::size_t i = static_cast<std::size_t>(r_.range(0, n_));
        if (static_cast<int>(i) == n_) {
          ia_[i] = r_.pick({0, -5, 1, ia_[i] - 1});
        } else {
          ia_[i] = r_.pick({0, -5, 1, ia_[i] + 1, ia_[i] - 1, 1 << 30});
        }
      }
      problem_.ia = ia_.copy();
      problem_.ja = ja_.copy();
      problem_.clean = false;
      ++version_;
    }
    if (r_.chance(8)) {  // back to the last clean matrix
      problem_ = last_clean_;
      load_matrix();
    }
    if (r_.chance(4)) {  // a new matrix: new size, maybe a new type
      const int t = r_.chance(50) ? problem_.type : r_.pick({2, -2, 1, 11, 3, 4, -4, 6, 13});
      n_ = r_.range(1, 24);
      problem_ = make_problem(r_, t, n_);
      last_clean_ = problem_;
      type_ = t;
      load_matrix();
      make_vectors();
    }
    if (r_.chance(4)) type_ = r_.chance(70) ? r_.pick({2, -2, 1, 11, 3, 4, -4, 6, 13}) : r_.pick({0, 5, -11, 7, -13});
    if (r_.chance(10)) {
      const int entry = r_.range(1, 64);
      iparam_[entry - 1] = iparam_value(r_, entry);
    }
    if (r_.chance(4)) iparam_[31] = r_.chance(50) ? 1 : 0;  // iterative mode on/off
    if (r_.chance(5)) mfs_ = r_.pick({1, 2, 3, 8, 64, 0, -1});
    if (r_.chance(8)) mnum_ = r_.chance(85) ? r_.range(1, std::max(mfs_, 1)) : r_.pick({0, -1, mfs_ + 1});
    if (r_.chance(5)) {
      nb_ = r_.chance(85) ? r_.pick({1, 2, 3}) : r_.pick({0, -1});
      make_vectors();
    }
    if (r_.chance(5)) fill_perm();
    if (r_.chance(4)) {
      for (std::size_t i = 0; i < b_.size(); ++i) b_[i] = r_.sym();
    }
    msglvl_ = r_.chance(2) ? r_.pick({1, -1, 2, INT_MIN}) : 0;
  }

  // ---- one call and its checks
  void call(int phase) {
    Guarded<int> g_mfs(1), g_mnum(1), g_type(1), g_phase(1), g_n(1), g_nb(1), g_msg(1), g_err(1);
    g_mfs[0] = mfs_;
    g_mnum[0] = mnum_;
    g_type[0] = type_;
    g_phase[0] = phase;
    g_n[0] = n_;
    g_nb[0] = nb_;
    g_msg[0] = msglvl_;
    g_err[0] = 12345;
    const std::vector<double> a0 = a_.copy(), b0 = b_.copy(), x0 = x_.copy(), d0 = dparam_.copy();
    const std::vector<int> ia0 = ia_.copy(), ja0 = ja_.copy(), perm0 = perm_.copy(), ip0 = iparam_.copy();
    std::vector<void*> h0 = handle_.copy();

    char line[256];
    std::snprintf(line, sizeof line,
                  "  phase %d type %d n %d nb %d mfs %d mnum %d msg %d iparam(1..13) %d %d %d %d %d %d %d %d %d %d %d %d %d "
                  "iparam(21,26,31,32,38,51,52) %d %d %d %d %d %d %d clean %d\n",
                  phase, type_, n_, nb_, mfs_, mnum_, msglvl_, ip0[0], ip0[1], ip0[2], ip0[3], ip0[4], ip0[5], ip0[6],
                  ip0[7], ip0[8], ip0[9], ip0[10], ip0[11], ip0[12], ip0[20], ip0[25], ip0[30], ip0[31], ip0[37],
                  ip0[50], ip0[51], problem_.clean ? 1 : 0);
    call_log += line;
    trace_line(line);
    if (verbose) report("%s", line);
    if (verbose && (ip0[4] != 0 || ip0[30] != 0)) report("    perm:%s\n", listed(perm0.data(), perm0.size()).c_str());
    if (verbose && phase > 0) {
      report("    ia:%s\n", listed(ia0.data(), ia0.size()).c_str());
      report("    ja:%s\n", listed(ja0.data(), ja0.size()).c_str());
    }

    velquor(handle_.data(), g_mfs.data(), g_mnum.data(), g_type.data(), g_phase.data(), g_n.data(), a_.data(),
            ia_.data(), ja_.data(), perm_.data(), g_nb.data(), iparam_.data(), g_msg.data(), b_.data(), x_.data(),
            g_err.data(), dparam_.data());
    const int error = g_err[0];
    ++tally.calls;
    if (error == 0) ++tally.successes;
    if (error < 0 && error >= -8) ++tally.errors[-error];
    char result[64];
    std::snprintf(result, sizeof result, "    -> error %d\n", error);
    call_log += result;
    trace_line(result);
    if (verbose) {
      report("    -> error %d\n", error);
      report("    a:%s\n    b before:%s\n    x after:%s\n", listed(a0.data(), a0.size(), 40).c_str(),
             listed(b0.data(), b0.size(), 40).c_str(), listed(x_.data(), x_.size(), 40).c_str());
    }

    // Guard zones.
    struct Named {
      const char* name;
      bool ok;
    } zones[] = {{"handle", handle_.guards_intact()}, {"a", a_.guards_intact()},       {"ia", ia_.guards_intact()},
                 {"ja", ja_.guards_intact()},         {"perm", perm_.guards_intact()}, {"b", b_.guards_intact()},
                 {"x", x_.guards_intact()},           {"iparam", iparam_.guards_intact()},
                 {"dparam", dparam_.guards_intact()}, {"max_fac_store", g_mfs.guards_intact()},
                 {"matrix_number", g_mnum.guards_intact()}, {"matrix_type", g_type.guards_intact()},
                 {"phase", g_phase.guards_intact()},  {"n", g_n.guards_intact()},      {"nb", g_nb.guards_intact()},
                 {"message_level", g_msg.guards_intact()}, {"error", g_err.guards_intact()}};
    for (const Named& z : zones) {
      if (!z.ok) fail("write outside the caller array %s (phase %d)", z.name, phase);
    }

    // Scalar inputs and the arrays the call does not own.
    if (g_mfs[0] != mfs_ || g_mnum[0] != mnum_ || g_type[0] != type_ || g_phase[0] != phase || g_n[0] != n_ ||
        g_nb[0] != nb_ || g_msg[0] != msglvl_)
      fail("a scalar input changed (phase %d)", phase);
    if (phase != -22) {
      if (a_.copy() != a0 && !same_bits(a_.copy(), a0)) fail("a changed (phase %d)", phase);
      if (ia_.copy() != ia0) fail("ia changed (phase %d)", phase);
      if (ja_.copy() != ja0) fail("ja changed (phase %d)", phase);
    } else {
      a_.assign(a0);
      ia_.assign(ia0);
      ja_.assign(ja0);
    }
    const bool perm_output = ip0[4] < 0;
    if (!perm_output && perm_.copy() != perm0) fail("perm changed with iparam(5) = %d (phase %d)", ip0[4], phase);
    const bool solves = phase == 13 || phase == 23 || phase == 33;
    const bool into_b = ip0[5] == 1 || iparam_[5] == 1;
    if (!(solves && into_b) && !same_bits(b_.copy(), b0)) fail("b changed (phase %d, iparam(6) %d)", phase, ip0[5]);
    if (!solves && !same_bits(x_.copy(), x0)) fail("x changed by phase %d", phase);
    for (int k = 0; k < 64; ++k) {
      if (k == 32 || k == 33 || k == 34) continue;  // dparam(33..35): outputs
      if (!same_bits({dparam_[k]}, {d0[k]})) fail("dparam(%d) changed (phase %d)", k + 1, phase);
    }
    for (int s : {2, 14}) {
      if (handle_[s] != h0[s]) fail("handle slot %d written (phase %d)", s, phase);
    }
    // Slot 17 holds the iterative mode's state: set by that mode's calls,
    // released by phase -1 in either mode.
    if (handle_[17] != h0[17] && ip0[31] != 1 && phase != -1) fail("handle slot 17 written (phase %d)", phase);
    for (int s = 18; s < 64; ++s) {
      if (handle_[s] != h0[s]) fail("handle slot %d written (phase %d)", s, phase);
    }

    if (!documented_error(error)) fail("undocumented error %d (phase %d)", error, phase);
    check_result(phase, error, ip0, b0);
  }

  static bool same_bits(const std::vector<double>& u, const std::vector<double>& v) {
    return u.size() == v.size() && std::memcmp(u.data(), v.data(), u.size() * sizeof(double)) == 0;
  }

  // What the call did to the factors, and whether a reported solve is one.
  void check_result(int phase, int error, const std::vector<int>& ip0, const std::vector<double>& b0) {
    const bool iterative = ip0[31] == 1;
    const bool shortcut = ip0[31] == 0 && phase > 0 && n_ >= 1 && ia_[n_] - 1 == n_;
    if (iterative) return;
    const bool valid_number = mnum_ >= 1 && mnum_ < static_cast<int>(factors_.size());
    FactorInfo* f = valid_number && mnum_ <= mfs_ ? &factors_[mnum_] : nullptr;
    const bool cg = iparam_[3] != 0;

    const bool factorizing = phase == 12 || phase == 13 || phase == 22 || phase == 23;
    bool factor_is_current = false;
    if (!shortcut) {
      // Every analysis phase releases all factors first.
      if (phase == 11 || phase == 12 || phase == 13) {
        for (FactorInfo& g : factors_) g = FactorInfo{};
      }
      if (phase == 0 && error == 0 && f != nullptr) *f = FactorInfo{};
      if (phase == 33 && f != nullptr && f->state == FactorState::failed && error == 0)
        fail("phase 33 succeeded on matrix number %d whose last factorization failed", mnum_);
      if (f != nullptr) {
        if (factorizing && error == 0) {
          // With CG/CGS a factorization phase may keep the old factor.
          *f = cg ? FactorInfo{FactorState::unknown, -1} : FactorInfo{FactorState::valid, version_};
        } else if ((phase == 12 || phase == 22) && error == -4) {
          f->state = FactorState::failed;  // these phases do not solve: the factorization failed
        } else if (phase == 33 && error == 0 && f->state == FactorState::none) {
          *f = cg ? FactorInfo{FactorState::unknown, -1} : FactorInfo{FactorState::valid, version_};  // ran as 23
        } else if ((factorizing || phase == 33) && error != 0 && error != -1 && error != -7) {
          f->state = FactorState::unknown;
        }
        factor_is_current = f->state == FactorState::valid && f->version == version_;
      }
    }

    // A reported solve of a well-conditioned real system is a solution.
    const bool solves = phase == 13 || phase == 23 || phase == 33;
    if (!solves || error != 0 || !problem_.clean || is_complex(problem_.type) || is_complex(type_) || !valid_type(type_))
      return;
    if (!shortcut && !factor_is_current) return;
    if (symmetric_storage(type_) != symmetric_storage(problem_.type)) return;
    if (cg || iparam_[13] != 0 || iparam_[25] != 0 || iparam_[28] != 0 || iparam_[30] != 0) return;
    if (iparam_[37] >= 1 && iparam_[37] <= n_) return;  // Schur block left unfactored
    const bool transposed = !symmetric_storage(type_) && iparam_[11] != 0;
    const bool into_b = iparam_[5] == 1;
    const std::vector<double>& rhs = b0;
    const double* sol = into_b ? b_.data() : x_.data();
    const double res = scaled_residual(problem_, transposed, sol, rhs.data(), nb_);
    ++tally.solves_checked;
    if (!(res < 1e-9))
      fail("reported success with scaled residual %g (phase %d, type %d, transposed %d)", res, phase, type_,
           transposed ? 1 : 0);
  }

  Rng r_;
  int n_ = 1;
  int type_ = 2;
  int mfs_ = 1, mnum_ = 1, nb_ = 1, msglvl_ = 0;
  long version_ = 0;
  Problem problem_;
  Problem last_clean_;
  std::vector<FactorInfo> factors_;
  Guarded<void*> handle_{64};
  Guarded<int> iparam_{64};
  Guarded<double> dparam_{64};
  Guarded<double> a_, b_, x_;
  Guarded<int> ia_, ja_, perm_;
};

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seed = 1;
  long cases = 1000;
  long first = 0;
  int seconds_per_case = 120;
  bool keep_output = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--cases" && i + 1 < argc) {
      cases = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--first" && i + 1 < argc) {
      first = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--verbose") {
      verbose = true;
    } else if (arg == "--keep-output") {
      keep_output = true;
    } else if (arg == "--trace-file" && i + 1 < argc) {
      trace = std::fopen(argv[++i], "w");
    } else if (arg == "--time-limit" && i + 1 < argc) {
      seconds_per_case = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--seed S] [--cases N] [--first C] [--time-limit SECONDS] [--verbose] [--keep-output] [--trace-file PATH]\n",
                   argv[0]);
      return 64;
    }
  }
  // The library's messages go nowhere; the reports go to the original stderr.
  report_fd = dup(2);
  const int null_fd = keep_output ? -1 : open("/dev/null", O_WRONLY);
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
  current_seed = seed;
  const auto t0 = std::chrono::steady_clock::now();
  for (long c = first; c < first + cases; ++c) {
    current_case = c;
    call_log.clear();
    alarm(static_cast<unsigned>(seconds_per_case));
    if (verbose) report("case %ld\n", c);
    if (trace != nullptr) {
      char head[160];
      std::snprintf(head, sizeof head, "seed %" PRIu64 " case %ld (repeat: velquor_fuzz --seed %" PRIu64
                    " --first %ld --cases 1 --verbose)\n", seed, c, seed, c);
      trace_line(head, true);
    }
    Case one(seed * 0x100000001B3ull + static_cast<std::uint64_t>(c));
    one.run();
    alarm(0);
#if defined(__SANITIZE_ADDRESS__)
    // Every case ends with phase -1: whatever the cases allocated is
    // released.  The heap is searched every 25 cases and after the last.
    if ((c - first) % 25 == 24 || c == first + cases - 1) {
      dup2(report_fd, 2);
      if (__lsan_do_recoverable_leak_check() != 0) {
        call_log = "(not kept: run the cases one by one to find the leaking one)\n";
        fail("memory leaked by one of the cases %ld..%ld (report above)", std::max(first, c - 24), c);
      }
      if (null_fd >= 0) dup2(null_fd, 2);
    }
#endif
  }
  dup2(report_fd, 2);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  report("velquor_fuzz: seed %" PRIu64 ", cases %ld..%ld passed in %.1f s\n", seed, first, first + cases - 1, secs);
  report("  %ld calls: %ld returned 0 (%ld solves checked by their residual); errors -1 %ld, -2 %ld, -3 %ld, "
         "-4 %ld, -5 %ld, -6 %ld, -7 %ld, -8 %ld\n",
         tally.calls, tally.successes, tally.solves_checked, tally.errors[1], tally.errors[2], tally.errors[3],
         tally.errors[4], tally.errors[5], tally.errors[6], tally.errors[7], tally.errors[8]);
  return 0;
}
