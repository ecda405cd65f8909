// One-thread dgemm rate at the shapes of the supernodal updates: C (m x n)
// -= A (m x k) B^T (n x k), as the left-looking kernels call it (gemm 'N',
// 'T'), with n and k the panel width or a multiple of it.  Each shape runs
// twice: with its operands in cache (the same arrays again and again) and
// cold (each call on the next slice of arrays larger than the last-level
// cache, as an update reads a source factored long before).  The square
// 2000 x 2000 x 2000 rate that velquor_bench reports is printed first.
//
// usage: dgemm_shapes [--panel W] [--rows m1,m2,...]
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/blas_lapack.hpp"

namespace {

using velquor::blas_int;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// GFLOP/s of C(m x n) -= A(m x k) B(n x k)^T, best of a few timed rounds;
// `cold` cycles through enough disjoint operands to leave the caches.
double rate(int m, int n, int k, bool cold) {
  const std::size_t a_len = static_cast<std::size_t>(m) * k, b_len = static_cast<std::size_t>(n) * k,
                    c_len = static_cast<std::size_t>(m) * n;
  const std::size_t set = a_len + b_len + c_len;
  const std::size_t cache_bytes = std::size_t{256} << 20;  // beyond any last-level cache here
  const int sets = cold ? static_cast<int>(std::max<std::size_t>(2, cache_bytes / (set * 8) + 1)) : 1;
  std::vector<double> buf(set * static_cast<std::size_t>(sets));
  for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = 1.0 / static_cast<double>(1 + i % 97);
  const double flop = 2.0 * m * n * static_cast<double>(k);
  const int calls = std::max(sets, static_cast<int>(std::min(2000.0, 2e9 / flop)) + 1);
  double best = 0.0;
  for (int round = 0; round < 3; ++round) {
    const double t0 = now();
    for (int c = 0; c < calls; ++c) {
      double* base = buf.data() + set * static_cast<std::size_t>(c % sets);
      velquor::blas::gemm('N', 'T', m, n, k, -1.0, base, m, base + a_len, n, 1.0, base + a_len + b_len, m);
    }
    const double t = now() - t0;
    best = std::max(best, flop * calls / t / 1e9);
  }
  return best;
}

std::vector<int> parse_list(const char* s) {
  std::vector<int> v;
  std::string text(s);
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = text.find(',', at);
    const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (!item.empty()) v.push_back(std::atoi(item.c_str()));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  int panel = 80;
  std::vector<int> rows = {160, 400, 1000, 2500};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--panel") == 0 && i + 1 < argc) {
      panel = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
      rows = parse_list(argv[++i]);
    } else {
      std::printf("usage: dgemm_shapes [--panel W] [--rows m1,m2,...]\n");
      return std::strcmp(argv[i], "--help") == 0 ? 0 : 1;
    }
  }
  omp_set_num_threads(1);
  std::printf("kind=square m=2000 n=2000 k=2000 gflops=%.2f\n", rate(2000, 2000, 2000, false));
  for (int m : rows) {
    for (int n : {panel / 4, panel, 4 * panel}) {
      for (int k : {panel, 4 * panel}) {
        if (n < 1 || n > m) continue;
        std::printf("kind=update m=%d n=%d k=%d warm_gflops=%.2f cold_gflops=%.2f\n", m, n, k,
                    rate(m, n, k, false), rate(m, n, k, true));
      }
    }
  }
  return 0;
}
