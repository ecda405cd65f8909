// Factorized approximate inverses set up on two threads at once: XFSAI with
// its two LSQR solution kinds and MFSAI, each set-up with LSQR records of its
// own.  Every thread's preconditioner applies exactly as the same set-up
// made alone.  (Also run under ThreadSanitizer by scripts/tsan_tests.sh.)
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "vant_fixture.hpp"
#include "vant_matrices.hpp"

namespace {

using namespace vant_test;

struct PreconFree {
  void operator()(Precon* P) const { precon_free(P, -1); }
};
using PreconPtr = std::unique_ptr<Precon, PreconFree>;

class VantFsaiThreads : public VantTest {};

/// A kind of factorized approximate inverse and how to make one.
struct Kind {
  const char* name;
  std::function<Precon*()> make;
};

std::vector<Kind> kinds() {
  return {
      {"XFSAI, LSQR on selected rows and columns",
       [] { return precon_xfsai_create_param(nullptr, nullptr, 2, 0, 1, 0.0, 1.0, 0.5, 1e-4); }},
      {"XFSAI, LSQR on the explicit sub-matrix",
       [] { return precon_xfsai_create_param(nullptr, nullptr, 2, 0, 2, 0.0, 1.0, 0.5, 1e-4); }},
      {"MFSAI", [] { return precon_new_by_name("MFSAI"); }},
  };
}

/// Sets a new preconditioner of the kind up on A and applies it to b;
/// empty when the set-up or the application failed.
std::vector<double> set_up_and_apply(const Kind& kind, smat* A, const std::vector<double>& b) {
  PreconPtr P(kind.make());
  if (P == nullptr || precon_setup(P.get(), A) != 1) return {};
  Vec in = real_vec(b);
  Vec out(precon_solve(nullptr, P.get(), in.get()));
  if (out == nullptr) return {};
  return values(out.get());
}

TEST_F(VantFsaiThreads, SetUpsOnTwoThreadsAtOnceKeepTheirOwnLsqrRecords) {
  vant_debug_set_level(0);
  // Two different SPD systems (2D Laplacians of two sizes, one shifted).
  Smat A1 = laplacian_2d(9);
  Smat A2 = laplacian_2d(11);
  for (uint32_t i = 0; i < A2->m; ++i)
    for (int32_t k = A2->ia[i]; k < A2->ia[i + 1]; ++k)
      if (static_cast<uint32_t>(A2->ja[k]) == i) A2->a[k] += 0.5;
  const auto rhs = [](uint32_t n) {
    std::vector<double> b(n);
    for (uint32_t i = 0; i < n; ++i) b[i] = 1.0 + 0.5 * std::sin(0.7 * i);
    return b;
  };
  const std::vector<double> b1 = rhs(A1->n), b2 = rhs(A2->n);
  for (const Kind& k1 : kinds()) {
    for (const Kind& k2 : kinds()) {
      SCOPED_TRACE(std::string(k1.name) + " beside " + k2.name);
      const std::vector<double> alone1 = set_up_and_apply(k1, A1.get(), b1);
      const std::vector<double> alone2 = set_up_and_apply(k2, A2.get(), b2);
      ASSERT_EQ(alone1.size(), b1.size());
      ASSERT_EQ(alone2.size(), b2.size());
      constexpr int rounds = 4;
      std::vector<std::vector<double>> got1(rounds), got2(rounds);
      std::thread t1([&] {
        for (int r = 0; r < rounds; ++r) got1[r] = set_up_and_apply(k1, A1.get(), b1);
      });
      std::thread t2([&] {
        for (int r = 0; r < rounds; ++r) got2[r] = set_up_and_apply(k2, A2.get(), b2);
      });
      t1.join();
      t2.join();
      for (int r = 0; r < rounds; ++r) {
        EXPECT_EQ(got1[r], alone1) << "round " << r;
        EXPECT_EQ(got2[r], alone2) << "round " << r;
      }
    }
  }
  // The process-wide records are the caller's: no set-up wrote them.
  EXPECT_EQ(lsqr_param, nullptr);
  EXPECT_EQ(lsqr_output, nullptr);
}

}  // namespace
