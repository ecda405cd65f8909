// Restarted GMRES(50) against GMRES-DR(50, 20) on the 7-point upwinded
// convection-diffusion operator of a K^3 grid (default K = 40, velocity
// (pe, pe/2, pe/4), mesh width 1/(K+1)), each with the same preconditioner
// (DIAG, ILU0, SOR).  Prints the steps, the seconds and the true relative
// residual ||b - A x|| / ||b|| of both runs; the tolerance (default 1e-8)
// applies to each method's own residual (left-preconditioned for GMRES,
// true for GMRES-DR).  Default Peclet numbers: 0 and 50.
//
//   vant_gmresdr_bench [K] [tolerance] [pe ...]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "velquor_vant.h"

namespace {

smat* convdiff(int K, double pe) {
  const int n = K * K * K;
  const double h = 1.0 / (K + 1), v[3] = {pe, 0.5 * pe, 0.25 * pe};
  const int stride[3] = {1, K, K * K};
  std::vector<int32_t> ia(1, 0), ja;
  std::vector<double> a;
  for (int z = 0; z < K; ++z)
    for (int y = 0; y < K; ++y)
      for (int x = 0; x < K; ++x) {
        const int p = x + K * (y + K * z), pos[3] = {x, y, z};
        double diag = 6.0;
        for (int d = 0; d < 3; ++d) diag += h * v[d];
        for (int d = 2; d >= 0; --d)
          if (pos[d] > 0) {
            ja.push_back(p - stride[d]);
            a.push_back(-1.0 - h * v[d]);
          }
        ja.push_back(p);
        a.push_back(diag);
        for (int d = 0; d < 3; ++d)
          if (pos[d] + 1 < K) {
            ja.push_back(p + stride[d]);
            a.push_back(-1.0);
          }
        ia.push_back(static_cast<int32_t>(ja.size()));
      }
  smat* A = smat_new_nnz(static_cast<uint32_t>(n), static_cast<uint32_t>(n), static_cast<uint32_t>(ja.size()), 0);
  std::memcpy(A->ia, ia.data(), sizeof(int32_t) * ia.size());
  std::memcpy(A->ja, ja.data(), sizeof(int32_t) * ja.size());
  std::memcpy(A->a, a.data(), sizeof(double) * a.size());
  return A;
}

double true_residual(smat* A, vec* x, vec* b) {
  vec* r = vec_copy(nullptr, b);
  smat_gemv(A, x, r, -1.0, 1.0);
  const double res = vec_euclid_norm(r) / vec_euclid_norm(b);
  vec_release(r);
  return res;
}

}  // namespace

int main(int argc, char** argv) {
  const int K = argc > 1 ? std::atoi(argv[1]) : 40;
  std::vector<double> pes;
  const double eps = argc > 2 ? std::atof(argv[2]) : 1e-8;
  for (int i = 3; i < argc; ++i) pes.push_back(std::atof(argv[i]));
  if (pes.empty()) pes = {0.0, 50.0};
  vant_debug_set_level(0);
  const int maxiter = 5000;
  std::printf("convection-diffusion %d^3 (n = %d), tolerance %.0e\n", K, K * K * K, eps);
  std::printf("%6s %-5s | %8s %8s %10s | %8s %8s %10s\n", "pe", "prec", "GMRES50", "secs", "true res", "GMRESDR",
              "secs", "true res");
  for (double pe : pes) {
    smat* A = convdiff(K, pe);
    vec* b = vec_new_zero(A->n, 0);
    for (uint32_t i = 0; i < A->n; ++i) b->v[i] = 1.0 + 0.5 * std::sin(0.1 * i);
    for (const char* name : {"DIAG", "ILU0", "SOR"}) {
      Precon* P = precon_new_by_name(name);
      precon_setup(P, A);
      vec* xg = vec_new_zero(A->n, 0);
      vec* xd = vec_new_zero(A->n, 0);
      Solver ig{}, id{};
      auto t0 = std::chrono::steady_clock::now();
      const int gm = solve_gmres_param(A, xg, nullptr, b, P, maxiter, eps, maxiter, 0, 50, &ig);
      auto t1 = std::chrono::steady_clock::now();
      const int dr = solve_gmresdr(A, xd, b, P, maxiter, &id, eps);
      auto t2 = std::chrono::steady_clock::now();
      std::printf("%6g %-5s | %8d %8.2f %10.2e | %8d %8.2f %10.2e\n", pe, name, gm,
                  std::chrono::duration<double>(t1 - t0).count(), true_residual(A, xg, b), dr,
                  std::chrono::duration<double>(t2 - t1).count(), true_residual(A, xd, b));
      std::fflush(stdout);
      vec_release(xg);
      vec_release(xd);
      precon_free(P, -1);
    }
    vec_release(b);
    smat_free(A);
  }
  return 0;
}
