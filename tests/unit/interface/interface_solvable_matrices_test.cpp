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
#include <cmath>
#include <cstdint>
#include <complex>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../support/accuracy_judge.hpp"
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
  std::vector<double> x;  // interleaved real and imaginary parts for a complex matrix
  int steps = 0;          // iparam(7)
};

// The Matrix Market files of the test data, sorted.
std::vector<std::string> test_matrix_names() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(vqsupport::test_data_dir())) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() == ".mtx" && name.rfind("dump_", 0) != 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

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
  r.x = std::move(x);
  r.steps = c.iparam[ip::refinement_steps];
  return r;
}

TEST(SolvableSystems, AreSolvedOrTheMessageNamesASettingThatSolvesThem) {
  // OpenBLAS's own team for the dense LU would spin beside the solver.
  const vqsupport::OneBlasThread one_blas_thread;
  const std::vector<std::string> names = test_matrix_names();
  ASSERT_GT(names.size(), 20u);
  // The settings a block may name, by the words it names them with; the
  // pivot perturbations of its ladders are read from the block.
  const std::vector<std::pair<std::string, std::vector<std::pair<int, int>>>> remedies = {
      {"iparam(11) = iparam(13) = 1", {{ip::scaling, 1}, {ip::matching, 1}}},
      {"iparam(21) = 1", {{ip::pivoting, 1}}},
      {"more refinement steps (iparam(8))", {{ip::max_refinement, 100}}},
  };
  const auto perturbations = [](const std::string& block) {
    std::vector<int> out;
    for (std::size_t p = block.find("iparam(10) = "); p != std::string::npos; p = block.find("iparam(10) = ", p + 1)) {
      std::size_t q = p + 13;
      const std::size_t stop = block.find_first_of(";\n", q);
      for (;;) {
        out.push_back(std::stoi(block.substr(q)));
        const std::size_t then = block.find(", then ", q);
        if (then == std::string::npos || then > stop) break;
        q = then + 7;
      }
    }
    return out;
  };
  int solved = 0, by_remedy = 0, scaled = 0;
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
        bool skew = true;
        for (int i = 0; i < A.n && skew; ++i)
          for (int j = 0; j < A.n && skew; ++j)
            skew = D[i + static_cast<size_t>(j) * A.n] == -D[j + static_cast<size_t>(i) * A.n];
        if (threads == 1 && !skew) {
          // The same system in other units: A scaled by 2^p_i 2^q_j (p = q
          // for the symmetric storage), b by 2^p_i.  The factorizations
          // that equilibrate the matrix themselves (11 and 13 with their
          // matching) or choose nothing (Cholesky) are the same for every
          // scaling, and so is the verdict; the others compare raw
          // magnitudes to choose and perturb their pivots and take
          // scalings by 1/2 and 2 only.  A matrix whose matching has ties
          // (a skew-symmetric matrix's pairs of equal magnitude: plskz362)
          // is left out: any other units may break them another way, and
          // with them change the perturbed pivots.
          const bool invariant = type == 11 || type == 13 || type == 2 || type == 4;
          const int spread = invariant ? 20 : 1;
          std::uint32_t st = 7;
          const auto next = [&] {
            st = st * 1103515245u + 12345u;
            return std::ldexp(1.0, static_cast<int>((st >> 8) % static_cast<std::uint32_t>(2 * spread + 1)) - spread);
          };
          std::vector<double> rs(static_cast<std::size_t>(S.n)), cs(rs.size());
          for (auto& v : rs) v = next();
          for (std::size_t i = 0; i < cs.size(); ++i) cs[i] = (type == 11 || type == 13) ? next() : rs[i];
          vqsupport::Csr U = S;
          const int w = S.is_complex ? 2 : 1;
          for (int i = 0; i < S.n; ++i)
            for (int q = S.ia[i] - 1; q < S.ia[i + 1] - 1; ++q)
              for (int t = 0; t < w; ++t) U.a[static_cast<std::size_t>(q) * w + t] *= rs[i] * cs[S.ja[q] - 1];
          std::vector<zcomplex> bs = b;
          for (int i = 0; i < S.n; ++i) bs[i] *= rs[i];
          const Outcome u = solve(U, type, threads, bs, {});
          ++scaled;
          EXPECT_EQ(u.error, r.error) << where << ", in other units\n" << u.block << "\nas given:\n" << r.block;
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
        for (int k : perturbations(r.block)) {
          if (!remedied && solve(S, type, threads, b, {{ip::perturbation, k}}).error == 0) remedied = true;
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
  RecordProperty("solved_in_other_units", scaled);
}

// No 0 above what it promises, in any units.  Every matrix of the test
// data up to 2100 rows, as the example types it (2 and 4 as -2 and -4, so
// that every symmetric one goes through LDL^T with its raw pivots), with
// b = A x_true and b random, as given and as D_r A D_c with D_r, D_c random
// powers of two in 2^-30..2^30 (D_r = D_c for the symmetric storage): a 0
// of a refined solve has its plain componentwise backward error (every
// row against its own terms) within 1e-8, a 0 of one substitution its
// normwise backward error within n u times a growth of 1e4 (what one
// substitution promises, n u times the factor's growth), both measured on
// the system as given in long double.  A "no solution" refusal (-118) comes only for a
// matrix that a dense judge finds at the edge of singular to working
// precision (condition of its equilibrated form above 1e13).
TEST(SolvableSystems, NoZeroAboveItsPromiseInAnyUnits) {
  const vqsupport::OneBlasThread one_blas_thread;
  int zeros = 0, refusals = 0;
  for (const std::string& name : test_matrix_names()) {
    const vqsupport::Csr A = vqsupport::read_test_matrix(name, vqsupport::Layout::full);
    if (A.n > largest_order || A.n != A.m) continue;
    int type = example_type(A);
    if (type == 2 || type == 4) type = -type;
    const bool mirrored = type != 11 && type != 13;
    const vqsupport::Csr S = mirrored ? vqsupport::read_test_matrix(name, vqsupport::Layout::upper) : A;
    const int w = S.is_complex ? 2 : 1;
    const vqsupport::Mirror mirror = !mirrored ? vqsupport::Mirror::none
                                     : type == -4 ? vqsupport::Mirror::hermitian
                                                  : vqsupport::Mirror::symmetric;
    const vqsupport::BackwardErrorMeter meter =
        S.is_complex ? vqsupport::BackwardErrorMeter::sparse(vqsupport::CsrView<zcomplex>{
                           S.n, S.ia.data(), S.ja.data(), reinterpret_cast<const zcomplex*>(S.a.data()), mirror})
                     : vqsupport::BackwardErrorMeter::sparse(
                           vqsupport::CsrView<double>{S.n, S.ia.data(), S.ja.data(), S.a.data(), mirror});
    const std::vector<zcomplex> D = dense_of(A);
    std::vector<zcomplex> by_x(A.n, 0.0), random(A.n);
    for (int j = 0; j < A.n; ++j)
      for (int i = 0; i < A.n; ++i)
        by_x[i] += D[i + static_cast<size_t>(j) * A.n] * zcomplex(1.0 + 0.1 * (j % 7), S.is_complex ? 0.1 * (j % 3) : 0.0);
    std::uint32_t rs = 11;
    const auto uniform = [&rs] {
      rs = rs * 1103515245u + 12345u;
      return static_cast<double>((rs >> 8) % 2000001u) / 1000000.0 - 1.0;
    };
    for (auto& v : random) v = zcomplex(uniform(), S.is_complex ? uniform() : 0.0);
    std::optional<vqsupport::AccuracyJudge> judge;
    for (const std::vector<zcomplex>* b : {&by_x, &random}) {
      for (std::uint32_t seed : {0u, 1u, 2u}) {
        // D_r and D_c (the solution of the scaled system times D_c is x).
        std::vector<double> dr(static_cast<std::size_t>(S.n), 1.0), dc(dr.size(), 1.0);
        std::uint32_t st = 977u * seed + 5u;
        const auto power = [&st] {
          st = st * 1103515245u + 12345u;
          return std::ldexp(1.0, static_cast<int>((st >> 8) % 61u) - 30);
        };
        if (seed != 0) {
          for (auto& v : dr) v = power();
          for (std::size_t i = 0; i < dc.size(); ++i) dc[i] = mirrored ? dr[i] : power();
        }
        vqsupport::Csr U = S;
        for (int i = 0; i < S.n; ++i)
          for (int q = S.ia[i] - 1; q < S.ia[i + 1] - 1; ++q)
            for (int t = 0; t < w; ++t) U.a[static_cast<std::size_t>(q) * w + t] *= dr[i] * dc[S.ja[q] - 1];
        std::vector<zcomplex> bs(static_cast<std::size_t>(S.n));
        for (int i = 0; i < S.n; ++i) bs[i] = (*b)[i] * dr[i];
        const Outcome o = solve(U, type, 1, bs, {});
        const std::vector<double>& x = o.x;
        const std::string& block = o.block;
        const std::string where = name + " type " + std::to_string(type) + (b == &by_x ? ", b = A x" : ", b random") +
                                  (seed == 0 ? ", as given" : ", units " + std::to_string(seed));
        if (o.error == 0) {
          ++zeros;
          std::vector<zcomplex> xg(static_cast<std::size_t>(S.n));
          for (int i = 0; i < S.n; ++i)
            xg[i] = zcomplex(x[static_cast<std::size_t>(i) * w], w == 2 ? x[static_cast<std::size_t>(i) * w + 1] : 0.0) *
                    dc[i];
          const vqsupport::BackwardError e = meter.measure(xg.data(), b->data());
          if (o.steps > 0) {
            EXPECT_LE(e.plain, vqsupport::double_accuracy_bound) << where << ": 0 after " << o.steps << " steps";
          } else {
            // n u times a growth of up to 100 in the units of the factor
            // (a matching's scaling is not the same in every units, and
            // the factor of other units may grow a little more).
            EXPECT_LE(e.normwise, 100.0 * vqsupport::substitution_factor * S.n * vqsupport::double_unit_roundoff)
                << where << ": 0 after one substitution";
          }
        } else {
          ++refusals;
          if (block.find("error_num= -118") != std::string::npos) {
            if (!judge) judge.emplace(A.n, D);
            EXPECT_GT(judge->condition(), 1e13) << where << ": \"no solution\" for a matrix of condition "
                                                << judge->condition() << "\n" << block;
          }
        }
      }
    }
  }
  EXPECT_GT(zeros, 100);
  RecordProperty("zeros", zeros);
  RecordProperty("refusals", refusals);
}

}  // namespace
