// Multilevel preconditioners of the iterative core on Poisson matrices: PCG
// (or another method of the method table) with AMG (Ruge-Stueben) or SMAGGR
// (smoothed aggregation) on the 5-point Laplacian of a K x K grid or the
// 7-point Laplacian of a K^3 grid, stored with both triangles, to a
// relative residual of 1e-8 from x = 0 with b = A (1, ..., 1).  One
// key=value line per run: set-up and solve times, the method's steps and
// status, the levels of the hierarchy, the true relative residual, the one
// the method reported, and the scaled residual
// ||Ax-b|| / (||A||_inf ||x||_inf + ||b||_inf) in the infinity norm.
//
//   velquor_multilevel_bench {amg|smaggr} {2|3} K [max_levels] [threshold]
//                            [--min-size N] [--smooth N] [--omega W]
//                            [--base B] [--levels] [--history]
//                            [--method NAME] [--threads LIST] [--reps R]
//                            [--load N]
//
// max_levels 0 keeps the creator's default (AMG 3, SMAGGR 5).
// threshold: SMAGGR's level-0 strength threshold sparsify_fact (default
// 0.08; a_ij is strong when a_ij^2 >= threshold |a_ii a_jj|), AMG's
// strong_neg (default 0.25, strong_pos twice it); 0 keeps the default.
// --min-size: the order at or below which a level is the coarsest (AMG 3,
// SMAGGR 10000); --smooth: SMAGGR's symmetric Gauss-Seidel sweeps before
// and after the coarse correction (default 2; AMG's smoother is fixed);
// --omega, --base: SMAGGR's prolongator damping (2/3) and the threshold's
// factor per level (0.5); --levels prints the order and entries of every
// level, --history the relative residual after every step; --method names
// the Krylov method (a row of the method table: PCG, BICGSTAB, GMRES,
// GMRESDR, ...; default PCG), run with a step limit of 1000.
//
// The iterative core runs in the caller's thread (the coarsest level's
// direct factorization takes the caller's OpenMP thread count).  --threads
// (a comma list, default the OpenMP default) sets that count and the BLAS
// one for each run, as OMP_NUM_THREADS would; --reps runs set-up and solve
// R times per count and reports the median times (default 1); --load N
// runs everything beside N busy-loop child processes pinned to no core.
// With 1 and another count in the list, a line kind=thread_ratio per other
// count gives setup_ratio, solve_ratio and total_ratio: the median time
// with that count over the median time with one thread.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "busy_load.hpp"
#include "velquor_vant.h"

extern "C" void openblas_set_num_threads(int threads);

namespace {

/// The Laplacian of a K^dim grid (dim 2 or 3), general storage, rows sorted.
smat* poisson(int dim, int K) {
  const long n = dim == 2 ? static_cast<long>(K) * K : static_cast<long>(K) * K * K;
  std::vector<int32_t> ia(1, 0), ja;
  std::vector<double> a;
  ja.reserve(static_cast<std::size_t>(2 * dim + 1) * n);
  a.reserve(static_cast<std::size_t>(2 * dim + 1) * n);
  const long s1 = 1, s2 = K, s3 = static_cast<long>(K) * K;
  for (long row = 0; row < n; ++row) {
    const long i = row % K, j = (row / K) % K, k = dim == 3 ? row / s3 : 0;
    long nb[7];
    int c = 0;
    if (dim == 3 && k > 0) nb[c++] = row - s3;
    if (j > 0) nb[c++] = row - s2;
    if (i > 0) nb[c++] = row - s1;
    nb[c++] = row;
    if (i + 1 < K) nb[c++] = row + s1;
    if (j + 1 < K) nb[c++] = row + s2;
    if (dim == 3 && k + 1 < K) nb[c++] = row + s3;
    for (int t = 0; t < c; ++t) {
      ja.push_back(static_cast<int32_t>(nb[t]));
      a.push_back(nb[t] == row ? 2.0 * dim : -1.0);
    }
    ia.push_back(static_cast<int32_t>(ja.size()));
  }
  smat* A = smat_new_nnz(static_cast<uint32_t>(n), static_cast<uint32_t>(n), static_cast<uint32_t>(ja.size()), 0);
  std::memcpy(A->ia, ia.data(), sizeof(int32_t) * ia.size());
  std::memcpy(A->ja, ja.data(), sizeof(int32_t) * ja.size());
  std::memcpy(A->a, a.data(), sizeof(double) * a.size());
  return A;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

/// A comma list of positive integers.
bool parse_threads(const std::string& s, std::vector<int>& out) {
  out.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = s.find(',', start);
    const std::string item = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    char* end = nullptr;
    const long v = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || v < 1 || v > 4096) return false;
    out.push_back(static_cast<int>(v));
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage =
      "usage: %s {amg|smaggr} {2|3} K [max_levels] [threshold] [--min-size N] [--smooth N] [--omega W] [--base B] "
      "[--levels] [--history] [--method NAME] [--threads LIST] [--reps R] [--load N]\n";
  if (argc < 4) {
    std::fprintf(stderr, usage, argv[0]);
    return 2;
  }
  const std::string kind = argv[1];
  const int dim = std::atoi(argv[2]);
  const int K = std::atoi(argv[3]);
  int max_levels = 0, min_size = 0, smooth = -1;
  double threshold = 0.0, omega = 2.0 / 3.0, base = 0.5;
  bool show_levels = false, show_history = false;
  std::string method = "PCG";
  std::vector<int> thread_counts;
  int reps = 1, load_count = 0;
  int positional = 0;
  for (int a = 4; a < argc; ++a) {
    const std::string opt = argv[a];
    const bool has_value = a + 1 < argc;
    if (opt == "--min-size" && has_value)
      min_size = std::atoi(argv[++a]);
    else if (opt == "--smooth" && has_value)
      smooth = std::atoi(argv[++a]);
    else if (opt == "--omega" && has_value)
      omega = std::atof(argv[++a]);
    else if (opt == "--base" && has_value)
      base = std::atof(argv[++a]);
    else if (opt == "--threads" && has_value) {
      if (!parse_threads(argv[++a], thread_counts)) {
        std::fprintf(stderr, usage, argv[0]);
        return 2;
      }
    } else if (opt == "--reps" && has_value)
      reps = std::atoi(argv[++a]);
    else if (opt == "--load" && has_value)
      load_count = std::atoi(argv[++a]);
    else if (opt == "--method" && has_value)
      method = argv[++a];
    else if (opt == "--levels")
      show_levels = true;
    else if (opt == "--history")
      show_history = true;
    else if (opt.rfind("--", 0) != 0 && positional == 0 && ++positional)
      max_levels = std::atoi(opt.c_str());
    else if (opt.rfind("--", 0) != 0 && positional == 1 && ++positional)
      threshold = std::atof(opt.c_str());
    else {
      std::fprintf(stderr, usage, argv[0]);
      return 2;
    }
  }
  if ((kind != "amg" && kind != "smaggr") || (dim != 2 && dim != 3) || K < 2 || max_levels < 0 || min_size < 0 ||
      threshold < 0.0 || reps < 1 || load_count < 0) {
    std::fprintf(stderr, "bad arguments\n");
    return 2;
  }
  vant_debug_set_level(0);
  smat* A = poisson(dim, K);
  const uint32_t n = A->m;
  vec* one = vec_new(n);
  for (uint32_t i = 0; i < n; ++i) one->v[i] = 1.0;
  vec* b = vec_new(n);
  smat_gemv(A, one, b, 1.0, 0.0);
  vec* x = vec_new(n);
  for (uint32_t i = 0; i < n; ++i) x->v[i] = 0.0;

  if (thread_counts.empty()) thread_counts.push_back(omp_get_max_threads());
  const vqbench::BusyLoad load(load_count);
  if (load.running() != load_count) {
    std::fprintf(stderr, "started %d of %d busy processes\n", load.running(), load_count);
    return 2;
  }
  vec* r = vec_new(n);
  struct Times {
    double setup = 0.0, solve = 0.0, total = 0.0;
  };
  Times one_thread;
  bool have_one = false;
  int status = 0;
  for (const int threads : thread_counts) {
    omp_set_num_threads(threads);
    openblas_set_num_threads(threads);
    std::vector<double> setups, solves, totals;
    for (int rep = 0; rep < reps; ++rep) {
      const bool last = rep + 1 == reps;
      for (uint32_t i = 0; i < n; ++i) x->v[i] = 0.0;
      Precon* P = nullptr;
      if (kind == "amg") {
        P = precon_amg_create();
        Aml* H = static_cast<Aml*>(P->M);
        if (max_levels > 0) H->max_levels = max_levels;
        if (min_size > 0) H->min_size = min_size;
        if (threshold > 0.0) {
          H->param->strong_neg = threshold;
          H->param->strong_pos = 2.0 * threshold;
        }
      } else {
        // The class defaults with point blocks (bs 1).
        P = precon_smaggr_create_param(1, max_levels > 0 ? max_levels : 5, min_size > 0 ? min_size : 10000,
                                       smooth >= 0 ? smooth : 2, smooth >= 0 ? smooth : 2,
                                       threshold > 0.0 ? threshold : 0.08, base, omega);
      }
      auto t0 = std::chrono::steady_clock::now();
      const int ok = precon_setup(P, A);
      const double t_setup = seconds_since(t0);
      if (ok != 1) {
        std::printf("kind=%s dim=%d K=%d n=%u threads=%d setup_failed=1\n", kind.c_str(), dim, K, n, threads);
        precon_free(P, -1);
        status = 1;
        break;
      }
      const Aml* H = static_cast<const Aml*>(kind == "amg" ? P->M : static_cast<smaggr_data*>(P->M)->hierarchy);
      Solver* info = solver_new(method.c_str());
      solver_set_maxiter(info, 1000);
      solver_set_epsilon(info, 1e-8);
      solver_set_precon(info, P);
      if (show_history && last) solver_set_residual_history(info);
      t0 = std::chrono::steady_clock::now();
      const int steps = solver_solve(info, A, x, b);
      const double t_solve = seconds_since(t0);
      setups.push_back(t_setup);
      solves.push_back(t_solve);
      totals.push_back(t_setup + t_solve);
      if (info->status != 0) status = 1;
      if (!last) {
        solver_free(info);
        precon_free(P, -1);
        continue;
      }

      smat_gemv(A, x, r, 1.0, 0.0);
      double rmax = 0.0, xmax = 0.0, bmax = 0.0, rel2 = 0.0, b2 = 0.0;
      for (uint32_t i = 0; i < n; ++i) {
        const double d = r->v[i] - b->v[i];
        rmax = std::fmax(rmax, std::fabs(d));
        xmax = std::fmax(xmax, std::fabs(x->v[i]));
        bmax = std::fmax(bmax, std::fabs(b->v[i]));
        rel2 += d * d;
        b2 += b->v[i] * b->v[i];
      }
      const double thr = kind == "amg" ? H->param->strong_neg : H->param->sparsify_fact;
      std::printf(
          "kind=%s dim=%d K=%d n=%u threshold=%g max_levels=%d min_size=%d levels=%d coarsest=%u threads=%d reps=%d "
          "load=%d setup_s=%.4f solve_s=%.4f total_s=%.4f method=%s steps=%d status=%d rel_res=%.2e "
          "reported_res=%.2e scaled_res=%.2e load1=%.2f\n",
          kind.c_str(), dim, K, n, thr, H->max_levels, H->min_size, H->nlevels, H->levels[H->nlevels - 1]->A->m,
          threads, reps, load_count, median(setups), median(solves), median(totals), info->name, steps,
          info->status, std::sqrt(rel2 / b2), info->rel_residual, rmax / (2.0 * dim * 2 * xmax + bmax),
          vqbench::load_average());
      if (show_levels)
        for (int l = 0; l < H->nlevels; ++l) {
          const smat* Al = H->levels[l]->A;
          std::printf("level=%d n=%u nnz=%d nnz_per_row=%.1f\n", l, Al->m, Al->ia[Al->m],
                      static_cast<double>(Al->ia[Al->m]) / Al->m);
        }
      if (show_history && info->residual_history != nullptr)
        for (int k = 0; k < steps && k < static_cast<int>(info->residual_history->n); ++k)
          std::printf("step=%d rel_res=%.3e\n", k + 1, info->residual_history->v[k]);
      solver_free(info);
      precon_free(P, -1);
    }
    if (static_cast<int>(totals.size()) != reps) continue;
    const Times t{median(setups), median(solves), median(totals)};
    if (threads == 1) {
      one_thread = t;
      have_one = true;
    } else if (have_one) {
      std::printf(
          "kind=thread_ratio method=%s dim=%d K=%d threads=%d load=%d load1=%.2f setup_ratio=%.3f solve_ratio=%.3f "
          "total_ratio=%.3f\n",
          kind.c_str(), dim, K, threads, load_count, vqbench::load_average(), t.setup / one_thread.setup,
          t.solve / one_thread.solve, t.total / one_thread.total);
    }
    std::fflush(stdout);
  }
  vec_release(r);
  vec_release(x);
  vec_release(b);
  vec_release(one);
  smat_free(A);
  return status;
}
