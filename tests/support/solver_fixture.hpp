// A small harness around the public entry: one handle, its parameters and a
// call helper, released at the end of the test.
#pragma once

#include <array>
#include <vector>

#include "schedule/schedule.hpp"
#include "velquor.h"
#include "../support/iparam_index.hpp"

namespace velquor::test {

/// While it lives, a factorization runs on the threads the caller asks for
/// even when its work would not feed them: the tests of the parallel
/// schedules run them on small matrices.
struct ThreadsAsRequested {
  ThreadsAsRequested() { velquor::testing::honour_requested_threads(true); }
  ~ThreadsAsRequested() { velquor::testing::honour_requested_threads(false); }
  ThreadsAsRequested(const ThreadsAsRequested&) = delete;
  ThreadsAsRequested& operator=(const ThreadsAsRequested&) = delete;
};

struct SolverCall {
  std::array<void*, 64> handle{};
  std::array<int, 64> iparam{};
  std::array<double, 64> dparam{};
  int max_fac_store = 1;
  int matrix_number = 1;
  int type = 2;
  int message_level = 0;
  int nb = 1;

  explicit SolverCall(int matrix_type, int solver = 0) : type(matrix_type) {
    int error = 0;
    velquor_abi::velquorinit(handle.data(), &type, &solver, iparam.data(), dparam.data(), &error);
    iparam[ip::threads] = 1;  // one thread unless a test says otherwise
  }
  ~SolverCall() { release(); }

  int call(int phase, int n, std::vector<double>& a, std::vector<int>& ia, std::vector<int>& ja,
           std::vector<double>* b = nullptr, std::vector<double>* x = nullptr,
           std::vector<int>* perm = nullptr) {
    int error = 12345;
    double dummy = 0.0;
    int idummy = 0;
    velquor_abi::velquor(handle.data(), &max_fac_store, &matrix_number, &type, &phase, &n, a.data(), ia.data(),
            ja.data(), perm ? perm->data() : &idummy, &nb, iparam.data(), &message_level,
            b ? b->data() : &dummy, x ? x->data() : &dummy, &error, dparam.data());
    return error;
  }

  /// A phase that needs no matrix (0, -1, -2, -3, -22).
  int call(int phase) {
    std::vector<double> a(1, 0.0);
    std::vector<int> ia{1, 1}, ja(1, 1);
    int n = 1;
    return call(phase, n, a, ia, ja);
  }

  void release() {
    int phase = -1, n = 1, error = 0, idummy = 0;
    double dummy = 0.0;
    int ia[2] = {1, 1}, ja[1] = {1};
    velquor_abi::velquor(handle.data(), &max_fac_store, &matrix_number, &type, &phase, &n, &dummy, ia, ja,
            &idummy, &nb, iparam.data(), &message_level, &dummy, &dummy, &error, dparam.data());
  }

  bool handle_is_clear() const {
    for (void* s : handle)
      if (s != nullptr) return false;
    return true;
  }
};

/// A small sparse matrix in the solver's input form.
struct Matrix {
  int n;
  std::vector<int> ia, ja;
  std::vector<double> a;
};

/// Tridiagonal SPD matrix (2, -1), upper triangle or full.
inline Matrix tridiagonal(int n, bool upper) {
  Matrix m{n, {1}, {}, {}};
  for (int i = 1; i <= n; ++i) {
    if (!upper && i > 1) {
      m.ja.push_back(i - 1);
      m.a.push_back(-1.0);
    }
    m.ja.push_back(i);
    m.a.push_back(2.0);
    if (i < n) {
      m.ja.push_back(i + 1);
      m.a.push_back(-1.0);
    }
    m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
  }
  return m;
}

}  // namespace velquor::test
