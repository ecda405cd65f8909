// The door of the library: no exception crosses an exported entry, the
// caller's ia/ja are never written (not even for the length of a call), and
// conditions that used to end the process return an error instead.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/entry_guard.hpp"
#include "solver_fixture.hpp"

extern "C" void get_proc_velquor_(std::int32_t* count);

namespace {

using velquor::test::Matrix;

// Exported-style bodies guarded as the library guards its own.
extern "C" void door_throws_(int what, std::int32_t* error) try {
  if (what == 0) throw std::bad_alloc();
  if (what == 1) throw std::runtime_error("broken invariant");
  if (what == 2) throw velquor::ContractViolation();
  throw 42;
}
VELQUOR_CATCH(velquor::fail_with_status(error, velquor::memory_error, velquor::internal_error))

extern "C" int door_returns_(int what) try {
  if (what == 0) throw std::bad_alloc();
  return 7;
}
VELQUOR_CATCH(velquor::fail_by_kind(-2, -1))

TEST(Door, EveryExceptionBecomesTheRoutinesErrorValue) {
  struct Case {
    int what;
    std::int32_t error;
    bool message;
  };
  for (const Case c : {Case{0, -2, false}, Case{1, -5, true}, Case{2, -5, false}, Case{3, -5, true}}) {
    std::int32_t error = 0;
    ::testing::internal::CaptureStderr();
    door_throws_(c.what, &error);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(err.find("door_throws_") != std::string::npos, c.message) << err;
  }
  EXPECT_EQ(door_returns_(0), -2);
  EXPECT_EQ(door_returns_(1), 7);
}

/// Caller arrays on pages that the process may only read: a single write
/// into them, even one undone before the call returns, ends the test.
template <class T>
class ReadOnly {
 public:
  explicit ReadOnly(const std::vector<T>& v) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    bytes_ = (v.size() * sizeof(T) + page - 1) / page * page;
    void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    std::memcpy(p, v.data(), v.size() * sizeof(T));
    mprotect(p, bytes_, PROT_READ);
    data_ = static_cast<T*>(p);
  }
  ~ReadOnly() { munmap(data_, bytes_); }
  ReadOnly(const ReadOnly&) = delete;
  ReadOnly& operator=(const ReadOnly&) = delete;
  T* data() const { return data_; }

 private:
  T* data_ = nullptr;
  std::size_t bytes_ = 0;
};

/// A small unsymmetric, diagonally dominant matrix on a 2D grid (full
/// pattern), or its symmetric upper triangle.
Matrix grid(int k, bool upper, bool unsym) {
  Matrix m{k * k, {1}, {}, {}};
  for (int i = 0; i < m.n; ++i) {
    const int x = i % k, y = i / k;
    const int nb[5] = {y > 0 ? i - k : -1, x > 0 ? i - 1 : -1, i, x < k - 1 ? i + 1 : -1, y < k - 1 ? i + k : -1};
    for (int j : nb) {
      if (j < 0 || (upper && j < i)) continue;
      m.ja.push_back(j + 1);
      m.a.push_back(j == i ? (upper ? 4.5 : 5.0) : (unsym && j > i ? -1.5 : -1.0));
    }
    m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
  }
  return m;
}

TEST(Door, CallerPatternIsNeverWrittenEvenDuringACall) {
  struct Case {
    int type;
    bool upper;
    bool unsym;
    int matching;  // iparam(13): 1 runs the matching stage
  };
  for (const Case c : {Case{11, false, true, 1}, Case{-2, true, false, 1}, Case{-2, true, false, 2},
                       Case{2, true, false, 0}, Case{1, false, false, 0}}) {
    velquor::test::SolverCall s(c.type);
    s.iparam[ip::matching] = c.matching;
    Matrix m = grid(12, c.upper, c.unsym);
    const ReadOnly<int> ia(m.ia), ja(m.ja);
    const ReadOnly<double> a(m.a);
    std::vector<double> b(static_cast<std::size_t>(m.n), 1.0), x(static_cast<std::size_t>(m.n), 0.0);
    std::vector<int> perm(static_cast<std::size_t>(m.n), 0);
    int phase = 13, error = -99;
    velquor_abi::velquor(s.handle.data(), &s.max_fac_store, &s.matrix_number, &s.type, &phase, &m.n, a.data(),
                         ia.data(), ja.data(), perm.data(), &s.nb, s.iparam.data(), &s.message_level, b.data(),
                         x.data(), &error, s.dparam.data());
    ASSERT_EQ(error, 0) << "type " << c.type;
    // The solution solves the system (a wrong pattern would not).
    std::vector<double> full_ax(static_cast<std::size_t>(m.n), 0.0);
    for (int i = 0; i < m.n; ++i)
      for (int p = m.ia[static_cast<std::size_t>(i)] - 1; p < m.ia[static_cast<std::size_t>(i) + 1] - 1; ++p) {
        const int j = m.ja[static_cast<std::size_t>(p)] - 1;
        full_ax[static_cast<std::size_t>(i)] += m.a[static_cast<std::size_t>(p)] * x[static_cast<std::size_t>(j)];
        if (c.upper && j != i)
          full_ax[static_cast<std::size_t>(j)] += m.a[static_cast<std::size_t>(p)] * x[static_cast<std::size_t>(i)];
      }
    double r = 0.0, xn = 0.0;
    for (int i = 0; i < m.n; ++i) {
      r = std::max(r, std::fabs(full_ax[static_cast<std::size_t>(i)] - 1.0));
      xn = std::max(xn, std::fabs(x[static_cast<std::size_t>(i)]));
    }
    EXPECT_LT(r / (6.0 * xn + 1.0), 1e-13) << "type " << c.type;
  }
}

TEST(Door, ThreadCountRoutineReturnsAnErrorWhenOmpNumThreadsIsUnset) {
  const char* saved = std::getenv("OMP_NUM_THREADS");
  const std::string keep = saved != nullptr ? saved : "";
  unsetenv("OMP_NUM_THREADS");
  std::int32_t count = 5;
  ::testing::internal::CaptureStdout();
  get_proc_velquor_(&count);  // used to end the process with status 9
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Please set environment variable OMP_NUM_THREADS");
  EXPECT_EQ(count, -9);
  setenv("OMP_NUM_THREADS", "3", 1);
  ::testing::internal::CaptureStdout();
  get_proc_velquor_(&count);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(count, 3);
  if (saved != nullptr) {
    setenv("OMP_NUM_THREADS", keep.c_str(), 1);
  } else {
    unsetenv("OMP_NUM_THREADS");
  }
}

}  // namespace
