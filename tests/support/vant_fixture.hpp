// Support of the iterative-core tests: a private working directory per test
// (the log file "./velquor-ml.out" lives in the working directory, and tests
// run in parallel), owners of the library's records, builders of small
// matrices and their dense forms.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "iterative/base/runtime.hpp"
#include "velquor_vant.h"

namespace vant_test {

/// Runs each test in a fresh temporary directory at log level 1, with the
/// allocation hooks off.
class VantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = std::filesystem::current_path();
    char pattern[] = "/tmp/vant_test_XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    dir_ = made;
    std::filesystem::current_path(dir_);
    vant_debug_set_level(1);
  }
  void TearDown() override {
    velquor::vant::testing::fail_allocation_after(0);
    velquor::vant::testing::fail_allocations_above(0);
    vant_debug_set_level(1);
    std::filesystem::current_path(old_dir_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  /// The log file's text ("" when absent).
  static std::string log() {
    std::ifstream f("./velquor-ml.out");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static void clear_log() { std::filesystem::remove("./velquor-ml.out"); }

 private:
  std::filesystem::path old_dir_, dir_;
};

inline std::string out_of(const std::function<void()>& f) {
  ::testing::internal::CaptureStdout();
  f();
  return ::testing::internal::GetCapturedStdout();
}

inline std::string err_of(const std::function<void()>& f) {
  ::testing::internal::CaptureStderr();
  f();
  return ::testing::internal::GetCapturedStderr();
}

struct VecFree {
  void operator()(vec* v) const { vec_release(v); }
};
struct PermFree {
  void operator()(perm* p) const { perm_free(p); }
};
struct SmatFree {
  void operator()(smat* A) const { smat_free(A); }
};
using Vec = std::unique_ptr<vec, VecFree>;
using Perm = std::unique_ptr<perm, PermFree>;
using Smat = std::unique_ptr<smat, SmatFree>;

inline Vec real_vec(const std::vector<double>& x) {
  Vec v(vec_new(static_cast<uint32_t>(x.size())));
  for (std::size_t i = 0; i < x.size(); ++i) v->v[i] = x[i];
  return v;
}

inline Vec cpx_vec(const std::vector<std::complex<double>>& x) {
  Vec v(vec_new_cpx(static_cast<uint32_t>(x.size())));
  for (std::size_t i = 0; i < x.size(); ++i) {
    v->v[2 * i] = x[i].real();
    v->v[2 * i + 1] = x[i].imag();
  }
  return v;
}

inline std::vector<double> values(const vec* v) {
  return std::vector<double>(v->v, v->v + (v->is_complex ? 2 : 1) * static_cast<std::size_t>(v->n));
}

inline Perm make_perm(const std::vector<int32_t>& p) {
  return Perm(perm_new_copy_from(static_cast<uint32_t>(p.size()), p.data()));
}

inline std::vector<int32_t> entries(const perm* p) { return std::vector<int32_t>(p->p, p->p + p->n); }

using Row = std::vector<std::pair<int, double>>;
using CRow = std::vector<std::pair<int, std::complex<double>>>;

/// A real matrix made by the library from rows of (column, value); type 0
/// general, 1 symmetric (upper rows as given).
inline Smat make_smat(uint32_t m, uint32_t n, int type, const std::vector<Row>& rows) {
  std::size_t nnz = 0;
  for (const auto& r : rows) nnz += r.size();
  Smat A(smat_new_nnz(m, n, static_cast<uint32_t>(nnz), type));
  int32_t d = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (const auto& [j, v] : rows[i]) {
      A->ja[d] = j;
      A->a[d++] = v;
    }
    A->ia[i + 1] = d;
  }
  return A;
}

inline Smat make_cpx_smat(uint32_t m, uint32_t n, int type, const std::vector<CRow>& rows) {
  std::size_t nnz = 0;
  for (const auto& r : rows) nnz += r.size();
  Smat A(smat_new_nnz(m, n, static_cast<uint32_t>(nnz), type));
  int32_t d = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (const auto& [j, v] : rows[i]) {
      A->ja[d] = j;
      A->a[2 * d] = v.real();
      A->a[2 * d + 1] = v.imag();
      ++d;
    }
    A->ia[i + 1] = d;
  }
  return A;
}

using Dense = std::vector<std::vector<double>>;

/// Dense form of a real matrix; a symmetric one is mirrored.  Repeated
/// entries add up.
inline Dense dense(const smat* A) {
  Dense d(A->m, std::vector<double>(A->n, 0.0));
  for (uint32_t i = 0; i < A->m; ++i)
    for (int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const double v = A->a != nullptr ? A->a[k] : 1.0;
      d[i][A->ja[k]] += v;
      if (A->sym && static_cast<uint32_t>(A->ja[k]) != i) d[A->ja[k]][i] += v;
    }
  return d;
}

/// The pattern as (row, column) pairs, row by row in stored order.
inline std::vector<std::pair<int, int>> pattern(const smat* A) {
  std::vector<std::pair<int, int>> p;
  for (uint32_t i = 0; i < A->m; ++i)
    for (int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) p.emplace_back(static_cast<int>(i), A->ja[k]);
  return p;
}

inline bool rows_sorted(const smat* A) {
  for (uint32_t i = 0; i < A->m; ++i)
    for (int32_t k = A->ia[i] + 1; k < A->ia[i + 1]; ++k)
      if (A->ja[k] <= A->ja[k - 1]) return false;
  return true;
}

/// A random real matrix; symmetric (type 1) ones store the upper triangle
/// with every diagonal entry first.
inline Smat random_smat(uint32_t n, int type, double density, unsigned seed) {
  std::srand(seed);
  std::vector<Row> rows(n);
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = type == 1 ? i : 0; j < n; ++j) {
      const bool diag = i == j;
      const double u = std::rand() / (RAND_MAX + 1.0);
      if (diag || u < density) rows[i].emplace_back(static_cast<int>(j), (diag ? 4.0 : 0.0) + std::rand() % 7 - 3.0 + 0.25);
    }
  }
  return make_smat(n, n, type, rows);
}

/// OMP_NUM_THREADS (which the direct-solver handle reads) set for a scope
/// and restored after it: small systems factorized with the whole machine's
/// team crawl when the machine is loaded.
class ScopedOmpThreads {
 public:
  explicit ScopedOmpThreads(const char* value) {
    const char* old = std::getenv("OMP_NUM_THREADS");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("OMP_NUM_THREADS", value, 1);
  }
  ~ScopedOmpThreads() {
    if (had_)
      setenv("OMP_NUM_THREADS", old_.c_str(), 1);
    else
      unsetenv("OMP_NUM_THREADS");
  }
  ScopedOmpThreads(const ScopedOmpThreads&) = delete;
  ScopedOmpThreads& operator=(const ScopedOmpThreads&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace vant_test
