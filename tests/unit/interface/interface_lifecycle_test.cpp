// Handle lifecycle of the solver entry: fixed answers, fresh handles,
// releases, allocation failures and the exported spellings.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/memory.hpp"
#include "common/name_forms.hpp"
#include "solver_fixture.hpp"
#include "../support/iparam_index.hpp"

extern "C" void VELQUOR_Z_(void*, const int*, const int*, const int*, const int*, const int*, double*,
                           int*, int*, int*, const int*, int*, const int*, double*, double*, int*,
                           double*);

namespace {

using velquor::test::Matrix;
using velquor::test::SolverCall;
using velquor::test::tridiagonal;

TEST(Lifecycle, FixedAnswersForPhasesMinusTwoAndMinusThree) {
  SolverCall s(2);
  s.handle.fill(reinterpret_cast<void*>(0x10));  // never initialised: must not be read
  EXPECT_EQ(s.call(-2), 18);
  EXPECT_EQ(s.iparam[ip::use_caller_values], 23);
  EXPECT_EQ(s.call(-3), 500000);
  s.handle.fill(nullptr);
}

TEST(Lifecycle, FreshHandleReleasePhasesAllocateNothing) {
  for (int phase : {0, -1, -5}) {
    SolverCall s(11);
    EXPECT_EQ(s.call(phase), 0) << phase;
    EXPECT_TRUE(s.handle_is_clear()) << phase;
  }
}

TEST(Lifecycle, ReleaseAfterAnAnalysisClearsTheHandle) {
  SolverCall s(11);
  Matrix m = tridiagonal(6, false);
  s.call(11, m.n, m.a, m.ia, m.ja);
  EXPECT_NE(s.handle[0], nullptr);
  EXPECT_NE(s.handle[1], nullptr);
  EXPECT_EQ(s.call(-1), 0);
  EXPECT_TRUE(s.handle_is_clear());
  EXPECT_EQ(s.iparam[ip::memory_analysis], 0);  // memory counts are cleared by the release
}

TEST(Lifecycle, UnknownNegativePhaseOnAHandleInUseIsAnInternalError) {
  SolverCall s(2);
  Matrix m = tridiagonal(4, true);
  s.call(11, m.n, m.a, m.ia, m.ja);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(s.call(-5), -1);  // not mapped to -7 even when silent
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "*** error velquor: internal error \n");
}

TEST(Lifecycle, EverySpellingBehavesAsTheBody) {
  std::array<void*, 64> handle{};
  std::array<int, 64> iparam{};
  std::array<double, 64> dparam{};
  int mfs = 1, mnum = 1, type = 2, phase = -2, n = 1, nb = 1, level = 0, error = 0, idummy = 0;
  double dummy = 0;
  int ia[2] = {1, 2}, ja[1] = {1};
  VELQUOR_Z_(handle.data(), &mfs, &mnum, &type, &phase, &n, &dummy, ia, ja, &idummy, &nb,
             iparam.data(), &level, &dummy, &dummy, &error, dparam.data());
  EXPECT_EQ(error, 18);
  EXPECT_EQ(iparam[ip::use_caller_values], 23);
}

TEST(Lifecycle, EveryExportedNameResolvesInTheLibrary) {
  void* lib = dlopen(VELQUOR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
#define VQ_CHECK_NAME(name) EXPECT_NE(dlsym(lib, #name), nullptr) << #name;
  VELQUOR_ALL_EXPORTED_NAMES(VQ_CHECK_NAME)
#undef VQ_CHECK_NAME
  dlclose(lib);
}

TEST(Lifecycle, IterativeModeLeavesTheHandleAndTheMatrixAlone) {
  SolverCall s(11, 1);
  ASSERT_EQ(s.iparam[ip::iterative], 1);
  Matrix m = tridiagonal(5, false);
  std::vector<double> b(5, 1.0), x(5, 0.0);
  const Matrix copy = m;
  EXPECT_EQ(s.call(13, m.n, m.a, m.ia, m.ja, &b, &x), 0);
  EXPECT_NEAR(x[0], 2.5, 1e-6);  // (2, -1) tridiagonal, b = 1: x_i = i (6 - i) / 2
  EXPECT_EQ(b, std::vector<double>(5, 1.0));
  EXPECT_EQ(m.a, copy.a);
  EXPECT_EQ(m.ia, copy.ia);
  EXPECT_EQ(m.ja, copy.ja);
  // The iterative mode keeps only its own state in the handle (slot 17):
  // its preconditioner, so that handles are independent.
  for (int slot = 0; slot < 64; ++slot)
    if (slot != 17) EXPECT_EQ(s.handle[slot], nullptr) << slot;
  EXPECT_NE(s.handle[17], nullptr);
  EXPECT_EQ(s.call(0), 0);  // other phases return at once
  EXPECT_EQ(s.call(-1), 0);
  EXPECT_TRUE(s.handle_is_clear());
}

TEST(Lifecycle, SelectedInversionWithoutAFactorizationIsRefused) {
  // The same code at every message level.
  SolverCall s(-2);
  Matrix m = tridiagonal(4, true);
  s.message_level = 0;
  EXPECT_EQ(s.call(-22, m.n, m.a, m.ia, m.ja), -1);
  s.message_level = 1;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(s.call(-22, m.n, m.a, m.ia, m.ja), -1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("clean impossible"), std::string::npos);
  // A matrix of fewer entries than rows is refused first, as by every
  // phase (check 8).
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(s.call(-22), -1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("error_num= 8\n"), std::string::npos);
  SolverCall t(1);  // a type without selected inversion: no inverse, an error
  EXPECT_EQ(t.call(-22, m.n, m.a, m.ia, m.ja), -1);
}

TEST(Lifecycle, FailedAllocationsReportTheirArea) {
  // The first allocations of an analysis on a fresh handle: BASIC, FACT_ADR,
  // then the areas of the unsymmetric analysis, without and with the
  // weighted matching (its temporaries come after the permutation and the
  // scaling factors).
  const struct {
    int matching;
    int k;
    const char* area;
    int code;
  } cases[] = {{0, 1, "BASIC   ", -100}, {0, 2, "FACT_ADR", -200}, {0, 3, "STRUC_S0", -403},
               {0, 4, "STRUC_S0", -404}, {0, 5, "STRUC_S0", -400}, {0, 6, "WORK_I0 ", -500},
               {1, 3, "STRUC_S0", -403}, {1, 4, "STRUC_S0", -404}, {1, 5, "STRUC_S0", -401},
               {1, 6, "STRUC_S0", -402}};
  for (const auto& c : cases) {
    SolverCall s(11);
    s.message_level = 1;
    s.iparam[ip::matching] = c.matching;
    Matrix m = tridiagonal(6, false);
    velquor::testing::fail_allocation_after(c.k);
    ::testing::internal::CaptureStderr();
    const int error = s.call(11, m.n, m.a, m.ia, m.ja);
    const std::string err = ::testing::internal::GetCapturedStderr();
    velquor::testing::fail_allocation_after(0);
    EXPECT_EQ(error, -2) << c.k;
    EXPECT_NE(err.find("*** error VELQUOR  (insufficient_memory     ) error_num= " +
                       std::to_string(c.code)),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(std::string("*** error velquor (memory allocation) ") + c.area +
                       ", size to allocate: "),
              std::string::npos)
        << err;
  }
}

// Storage areas below and above the size from which they are mappings of
// their own: zero-filled, writable to the last byte, shrinkable with their
// leading contents kept, and counted until released.
TEST(Lifecycle, AreasAreZeroFilledAndShrinkKeepingTheirStart) {
  for (const std::int64_t bytes : {std::int64_t{1000}, std::int64_t{5} << 20}) {
    const long long live = velquor::testing::live_areas();
    void* p = velquor::allocate_area(bytes);
    ASSERT_NE(p, nullptr) << bytes;
    EXPECT_EQ(velquor::testing::live_areas(), live + 1);
    auto* v = static_cast<unsigned char*>(p);
    std::int64_t nonzero = 0;
    for (std::int64_t i = 0; i < bytes; ++i) nonzero += v[i] != 0;
    EXPECT_EQ(nonzero, 0) << bytes;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u) << bytes;
    for (std::int64_t i = 0; i < bytes; ++i) v[i] = static_cast<unsigned char>(i * 7 + 3);
    const std::int64_t kept = bytes / 3;
    void* q = velquor::shrink_area(p, kept);
    ASSERT_NE(q, nullptr) << bytes;
    const auto* w = static_cast<const unsigned char*>(q);
    std::int64_t differ = 0;
    for (std::int64_t i = 0; i < kept; ++i) differ += w[i] != static_cast<unsigned char>(i * 7 + 3);
    EXPECT_EQ(differ, 0) << bytes;
    EXPECT_EQ(velquor::testing::live_areas(), live + 1);
    velquor::release_area(q);
    EXPECT_EQ(q, nullptr);
    EXPECT_EQ(velquor::testing::live_areas(), live);
  }
}

// Making the pages of a factor area present (the first touch a team shares
// out before the kernels run) keeps what was written and leaves the rest
// zero, on ranges that start and end inside a page, and outside the range
// nothing changes.
TEST(Lifecycle, PopulatedPagesKeepTheirContents) {
  const std::int64_t bytes = std::int64_t{9} << 20;
  void* p = velquor::allocate_area(bytes, velquor::AreaPages::huge_when_large);
  ASSERT_NE(p, nullptr);
  auto* v = static_cast<unsigned char*>(p);
  for (std::int64_t i = 0; i < bytes; i += 3001) v[i] = static_cast<unsigned char>(1 + i % 251);
  velquor::populate_pages(v + 1234, (std::int64_t{5} << 20) + 777);
  velquor::populate_pages(v + (std::int64_t{6} << 20) + 5, bytes - (std::int64_t{6} << 20) - 5);
  velquor::populate_pages(v + 10, 0);
  velquor::populate_pages(nullptr, 4096);
  std::int64_t differ = 0;
  for (std::int64_t i = 0; i < bytes; ++i) {
    const unsigned char want = i % 3001 == 0 ? static_cast<unsigned char>(1 + i % 251) : 0;
    differ += v[i] != want;
  }
  EXPECT_EQ(differ, 0);
  velquor::release_area(p);
}

}  // namespace
