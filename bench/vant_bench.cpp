// Products of the iterative core against a plain compressed-row loop over the
// same arrays: smat_vecmul on the 7-point Laplacian of a K^3 grid (default
// K = 60), stored general and stored symmetric (upper triangle), and the
// operator-slot form smat_gemv.  Each time is the best of several runs; the
// ratio is the library's time over the plain loop's, and the bandwidth
// counts the bytes a product must move at least (matrix, x and y once).
//
// The iterative core runs in the caller's thread (it opens no parallel
// region), so the figures are single-threaded.
//
//   vant_bench [K] [repetitions]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "velquor_vant.h"

namespace {

/// 7-point Laplacian of a K x K x K grid in compressed rows, general (all
/// seven entries per row) or the upper triangle with the diagonal first.
smat* laplacian(int K, bool upper) {
  const int n = K * K * K;
  std::vector<int32_t> ia(1, 0), ja;
  std::vector<double> a;
  ja.reserve(static_cast<std::size_t>(7) * n);
  a.reserve(static_cast<std::size_t>(7) * n);
  const auto id = [K](int i, int j, int k) { return (k * K + j) * K + i; };
  for (int k = 0; k < K; ++k)
    for (int j = 0; j < K; ++j)
      for (int i = 0; i < K; ++i) {
        const int row = id(i, j, k);
        const int nb[7] = {k > 0 ? id(i, j, k - 1) : -1, j > 0 ? id(i, j - 1, k) : -1, i > 0 ? id(i - 1, j, k) : -1,
                           row,
                           i + 1 < K ? id(i + 1, j, k) : -1, j + 1 < K ? id(i, j + 1, k) : -1,
                           k + 1 < K ? id(i, j, k + 1) : -1};
        for (int c : nb) {
          if (c < 0 || (upper && c < row)) continue;
          ja.push_back(c);
          a.push_back(c == row ? 6.0 : -1.0);
        }
        ia.push_back(static_cast<int32_t>(ja.size()));
      }
  smat* A = smat_new_nnz(static_cast<uint32_t>(n), static_cast<uint32_t>(n), static_cast<uint32_t>(ja.size()),
                         upper ? 1 : 0);
  std::memcpy(A->ia, ia.data(), sizeof(int32_t) * ia.size());
  std::memcpy(A->ja, ja.data(), sizeof(int32_t) * ja.size());
  std::memcpy(A->a, a.data(), sizeof(double) * a.size());
  return A;
}

/// The plain loops: a general row loop, and the symmetric loop that also
/// scatters each off-diagonal entry into the row of its column.
void plain_general(const smat* A, const double* x, double* y) {
  const int32_t* ia = A->ia;
  const int32_t* ja = A->ja;
  const double* a = A->a;
  for (uint32_t i = 0; i < A->m; ++i) {
    double s = 0.0;
    for (int32_t k = ia[i]; k < ia[i + 1]; ++k) s += a[k] * x[ja[k]];
    y[i] = s;
  }
}

void plain_symmetric(const smat* A, const double* x, double* y) {
  const int32_t* ia = A->ia;
  const int32_t* ja = A->ja;
  const double* a = A->a;
  std::memset(y, 0, sizeof(double) * A->m);
  for (uint32_t i = 0; i < A->m; ++i) {
    double s = y[i];
    for (int32_t k = ia[i]; k < ia[i + 1]; ++k) {
      y[ja[k]] += a[k] * x[i];
      s += a[k] * x[ja[k]];
    }
    y[i] = s;
  }
}

template <class F>
double best_seconds(int reps, F&& f) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
  }
  return best;
}

double max_difference(const vec* a, const std::vector<double>& b) {
  double d = 0.0;
  for (uint32_t i = 0; i < a->n; ++i) d = std::fmax(d, std::fabs(a->v[i] - b[i]));
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  const int K = argc > 1 ? std::atoi(argv[1]) : 60;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 50;
  if (K < 2 || reps < 1) {
    std::fprintf(stderr, "usage: vant_bench [K >= 2] [repetitions >= 1]\n");
    return 2;
  }
  vant_debug_set_level(0);
  std::printf("smat_vecmul on the 7-point Laplacian of a %d^3 grid, best of %d runs, 1 thread\n", K, reps);
  std::printf("%-10s %10s %10s %12s %12s %8s %10s %12s\n", "storage", "n", "nnz", "vecmul [ms]", "plain [ms]", "ratio",
              "GB/s", "gemv [ms]");
  bool within = true;
  for (bool upper : {false, true}) {
    smat* A = laplacian(K, upper);
    const uint32_t n = A->m, nnz = A->nnz;
    vec* x = vec_new(n);
    vec* y = vec_new(n);
    for (uint32_t i = 0; i < n; ++i) x->v[i] = std::sin(0.001 * i) + 1.0;
    std::vector<double> yp(n);
    const auto plain = [&] { (upper ? plain_symmetric : plain_general)(A, x->v, yp.data()); };
    const auto lib = [&] { smat_vecmul(y, A, x); };
    plain();  // warm both
    lib();
    const double t_plain = best_seconds(reps, plain);
    const double t_lib = best_seconds(reps, lib);
    const double t_gemv = best_seconds(reps, [&] { smat_gemv(A, x, y, 1.0, 0.0); });
    const double bytes = (8.0 + 4.0) * nnz + 4.0 * (n + 1) + 8.0 * n * (upper ? 3 : 2);
    std::printf("%-10s %10u %10u %12.3f %12.3f %8.2f %10.2f %12.3f\n", upper ? "symmetric" : "general", n, nnz,
                1e3 * t_lib, 1e3 * t_plain, t_lib / t_plain, bytes / t_lib * 1e-9, 1e3 * t_gemv);
    lib();
    if (max_difference(y, yp) != 0.0) {
      std::printf("  results differ from the plain loop\n");
      within = false;
    }
    if (t_lib > 1.5 * t_plain) within = false;
    vec_release(x);
    vec_release(y);
    smat_free(A);
  }
  std::printf("%s\n", within ? "smat_vecmul is within 1.5 times the plain loop" : "smat_vecmul is SLOWER than 1.5 times the plain loop");
  return within ? 0 : 1;
}
