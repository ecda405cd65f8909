// The other side of the solution check: a system that a dense LU with
// partial pivoting solves to a relative residual of 1e-10 is never refused
// by the defaults without a remedy that works.  Every matrix of the test
// data up to 2100 rows, as the example program types it (real symmetric 2,
// then -2 when not positive definite; Hermitian 4, then -4; complex
// symmetric 6; any other real matrix 11, complex 13), with b = A x_true and
// with b = ones, on one thread and four, must return 0; where it does not,
// the error block must name a setting with which the same call returns 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/blas_threads.hpp"
#include "../support/iparam_index.hpp"
#include "../support/numerics.hpp"
#include "../support/matrix_market.hpp"
#include "../support/test_matrices.hpp"
#include "solver_fixture.hpp"

extern "C" void zgesv_(const int* n, const int* nrhs, std::complex<double>* a, const int* lda, int* ipiv,
                       std::complex<double>* b, const int* ldb, int* info);

namespace {

using velquor::test::SolverCall;
using zcomplex = std::complex<double>;

constexpr int largest_order = 2100;

// A dense column-major copy of the whole matrix.
std::vector<zcomplex> dense_of(const vqsupport::Csr& A) {
  std::vector<zcomplex> D(static_cast<size_t>(A.n) * A.n, 0.0);
  for (int i = 0; i < A.n; ++i) {
    for (int p = A.ia[i] - 1; p < A.ia[i + 1] - 1; ++p) {
      const zcomplex v = A.is_complex ? zcomplex(A.a[2 * p], A.a[2 * p + 1]) : zcomplex(A.a[p], 0.0);
      D[i + static_cast<size_t>(A.ja[p] - 1) * A.n] = v;
    }
  }
  return D;
}

// The example's type for the file's header.
int example_type(const vqsupport::Csr& A) {
  if (!A.is_complex) return A.symmetric && !A.skew ? 2 : 11;
  if (A.hermitian) return 4;
  return A.symmetric && !A.skew ? 6 : 13;
}

struct Outcome {
  int error = 0;
  std::string block;
};

// Phase 13 with message level 1, the settings applied to iparam first.
Outcome solve(const vqsupport::Csr& S, int type, int threads, const std::vector<zcomplex>& b,
          const std::vector<std::pair<int, int>>& settings) {
  const bool cplx = S.is_complex;
  std::vector<double> bb, x(static_cast<size_t>(S.n) * (cplx ? 2 : 1), 0.0);
  for (const zcomplex& v : b) {
    bb.push_back(v.real());
    if (cplx) bb.push_back(v.imag());
  }
  std::vector<double> a = S.a;
  std::vector<int> ia = S.ia, ja = S.ja;
  SolverCall c(type);
  c.iparam[ip::threads] = threads;
  for (auto [index, value] : settings) c.iparam[index] = value;
  c.message_level = 1;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Outcome r;
  r.error = c.call(13, S.n, a, ia, ja, &bb, &x);
  (void)::testing::internal::GetCapturedStdout();
  r.block = ::testing::internal::GetCapturedStderr();
  return r;
}

TEST(SolvableSystems, AreSolvedOrTheMessageNamesASettingThatSolvesThem) {
  // OpenBLAS's own team for the dense LU would spin beside the solver.
  const vqsupport::OneBlasThread one_blas_thread;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(vqsupport::test_data_dir())) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() == ".mtx" && name.rfind("dump_", 0) != 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  ASSERT_GT(names.size(), 20u);
  // The settings a block may name, by the words it names them with.
  const std::vector<std::pair<std::string, std::vector<std::pair<int, int>>>> remedies = {
      {"iparam(10) = 8", {{ip::perturbation, 8}}},
      {"iparam(11) = iparam(13) = 1", {{ip::scaling, 1}, {ip::matching, 1}}},
      {"iparam(21) = 1", {{ip::pivoting, 1}}},
      {"more refinement steps (iparam(8))", {{ip::max_refinement, 100}}},
  };
  int solved = 0, by_remedy = 0;
  for (const std::string& name : names) {
    const vqsupport::Csr A = vqsupport::read_test_matrix(name, vqsupport::Layout::full);
    if (A.n > largest_order || A.n != A.m) continue;
    const std::vector<zcomplex> D = dense_of(A);
    std::vector<zcomplex> x_true(A.n);
    for (int i = 0; i < A.n; ++i) x_true[i] = zcomplex(1.0 + 0.1 * (i % 7), A.is_complex ? 0.1 * (i % 3) : 0.0);
    std::vector<zcomplex> by_x(A.n, 0.0);
    for (int j = 0; j < A.n; ++j)
      for (int i = 0; i < A.n; ++i) by_x[i] += D[i + static_cast<size_t>(j) * A.n] * x_true[j];
    int type = example_type(A);
    for (const auto& b : {by_x, std::vector<zcomplex>(A.n, 1.0)}) {
      std::vector<zcomplex> lu = D, x = b;
      std::vector<int> piv(A.n);
      int n = A.n, one = 1, info = 0;
      zgesv_(&n, &one, lu.data(), &n, piv.data(), x.data(), &n, &info);
      if (info != 0 || !(vqsupport::dense_relative_residual(A.n, D, x, b) <= 1e-10)) continue;
      for (int threads : {1, 4}) {
        const std::string where = name + " type " + std::to_string(type) + (b == by_x ? ", b = A x" : ", b = ones") +
                                  ", " + std::to_string(threads) + " threads";
        const vqsupport::Csr S =
            (type != 11 && type != 13) ? vqsupport::read_test_matrix(name, vqsupport::Layout::upper) : A;
        Outcome r = solve(S, type, threads, b, {});
        if (r.error == -4 && (type == 2 || type == 4)) {
          type = -type;  // not positive definite: the indefinite type, as the example does
          r = solve(S, type, threads, b, {});
        }
        if (r.error == 0) {
          ++solved;
          continue;
        }
        bool remedied = false;
        for (const auto& [words, settings] : remedies) {
          if (r.block.find(words) == std::string::npos) continue;
          if (solve(S, type, threads, b, settings).error == 0) remedied = true;
        }
        if (remedied) {
          ++by_remedy;
        } else {
          ADD_FAILURE() << where << ": error " << r.error << ", and no setting the block names solves it\n"
                        << r.block;
        }
      }
    }
  }
  EXPECT_GT(solved, 60);
  RecordProperty("solved_by_the_defaults", solved);
  RecordProperty("solved_by_a_named_setting", by_remedy);
}

}  // namespace
