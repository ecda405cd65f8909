// Benchmark of the iterative mode against the direct solver through the
// public entry: each problem is solved by phase 13 (analysis or set-up,
// factorization, solve) once with the direct solver and once with the
// iterative mode (iparam(32) = 1, default dparam, tolerance dparam(2)),
// each run in a child process of its own so that its peak resident memory
// is its own.  Prints per problem and mode the median wall time, the median
// peak resident memory (whole process and above the child's baseline after
// the matrix was made), the iterations, the error and the true relative
// residual ||b - A x|| / ||b||, and the load average before and after.
//
// usage: velquor_iterative_bench [--threads T] [--reps R] [--tol EPS]
//                                [--msglvl L] NAME:K | FILE.mtx ...
//   NAME: convdiff (type 11) or laplace3d (type -2); a real Matrix Market
//   file is solved as type -2 when symmetric, else 11.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "generators.hpp"
#include "matrix_market.hpp"
#define VELQUOR_ABI_NAMESPACE velquor_abi
#include "velquor.h"

namespace {

struct Options {
  int threads = 8;
  int reps = 3;
  int msglvl = 0;
  double tol = -1.0;
};

struct Outcome {
  double seconds = 0.0;
  long peak_kb = 0;
  long base_kb = 0;
  int error = 0;
  int iterations = 0;
  double residual = 0.0;
};

long vm_hwm_kb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + "," + b + "," + c;
}

/// One solve in this process: builds the matrix, solves by phase 13 and
/// releases; the figures go back through `out`.
bool is_file(const std::string& name) { return name.size() > 4 && name.compare(name.size() - 4, 4, ".mtx") == 0; }

Outcome solve_once(const std::string& name, int k, bool iterative, const Options& o) {
  int type = name == "convdiff" ? 11 : -2;
  vqsupport::Csr m;
  if (is_file(name)) {
    m = vqsupport::read_matrix_market(name, vqsupport::Layout::full);
    if (m.is_complex || m.m != m.n) {
      Outcome skip;
      skip.error = -998;
      return skip;
    }
    type = m.symmetric ? -2 : 11;
    if (type == -2) m = vqsupport::read_matrix_market(name, vqsupport::Layout::upper);
  } else {
    m = name == "convdiff" ? vqbench::convdiff3d(k, 50.0, vqsupport::Layout::full)
                           : vqbench::generate(name, k, vqsupport::Layout::upper);
  }
  int n = m.n;
  std::vector<double> b(n), x(n, 0.0);
  for (int i = 0; i < n; ++i) b[i] = 1.0 + 0.5 * std::sin(0.01 * i);
  void* h[64] = {};
  int iparam[64], error = 0, solver = iterative ? 1 : 0, mtype = type, mf = 1, mn = 1, nb = 1, perm = 0;
  double dparam[64] = {};
  velquor_abi::velquorinit(h, &mtype, &solver, iparam, dparam, &error);
  iparam[2] = o.threads;
  if (o.tol > 0.0) dparam[1] = o.tol;
  Outcome r;
  r.base_kb = vm_hwm_kb();
  int phase = 13;
  const auto t0 = std::chrono::steady_clock::now();
  velquor_abi::velquor(h, &mf, &mn, &mtype, &phase, &n, m.a.data(), m.ia.data(), m.ja.data(), &perm, &nb, iparam,
                       &o.msglvl, b.data(), x.data(), &error, dparam);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.peak_kb = vm_hwm_kb();
  r.error = error;
  r.iterations = iterative ? static_cast<int>(dparam[34]) : iparam[6];
  std::vector<double> y(n);
  double nbn = 0.0, nr = 0.0;
  velquor_abi::velquor_residual(&mtype, &n, m.a.data(), m.ia.data(), m.ja.data(), b.data(), x.data(), y.data(), &nbn,
                                &nr);
  r.residual = nbn > 0.0 ? nr / nbn : nr;
  phase = -1;
  velquor_abi::velquor(h, &mf, &mn, &mtype, &phase, &n, m.a.data(), m.ia.data(), m.ja.data(), &perm, &nb, iparam,
                       &o.msglvl, b.data(), x.data(), &error, dparam);
  return r;
}

/// The same in a child process, whose outcome comes back through a pipe.
Outcome solve_in_child(const std::string& name, int k, bool iterative, const Options& o) {
  int fd[2];
  if (pipe(fd) != 0) std::exit(2);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    const Outcome r = solve_once(name, k, iterative, o);
    if (write(fd[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(3);
    _exit(0);
  }
  close(fd[1]);
  Outcome r;
  const bool got = read(fd[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
  close(fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!got) {
    r = Outcome{};
    r.error = -999;
  }
  return r;
}

template <class T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> problems;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc) {
      o.threads = std::atoi(argv[++i]);
    } else if (a == "--reps" && i + 1 < argc) {
      o.reps = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--tol" && i + 1 < argc) {
      o.tol = std::atof(argv[++i]);
    } else if (a == "--msglvl" && i + 1 < argc) {
      o.msglvl = std::atoi(argv[++i]);
    } else if (a == "--help" || a == "-h") {
      std::printf("usage: velquor_iterative_bench [--threads T] [--reps R] [--tol EPS] [--msglvl L] NAME:K | FILE.mtx ...\n"
                  "  NAME: convdiff (type 11) or laplace3d (type -2); FILE.mtx: real, -2 if symmetric else 11\n");
      return 0;
    } else {
      problems.push_back(a);
    }
  }
  if (problems.empty()) problems = {"convdiff:80", "laplace3d:100"};
  int status = 0;
  for (const std::string& p : problems) {
    const std::size_t colon = is_file(p) ? std::string::npos : p.find(':');
    if (colon == std::string::npos && !is_file(p)) {
      std::fprintf(stderr, "bad problem %s\n", p.c_str());
      return 2;
    }
    const std::string name = is_file(p) ? p : p.substr(0, colon);
    const int k = is_file(p) ? 0 : std::atoi(p.c_str() + colon + 1);
    if (!is_file(p) && ((name != "convdiff" && name != "laplace3d") || k < 2)) {
      std::fprintf(stderr, "bad problem %s\n", p.c_str());
      return 2;
    }
    Outcome med[2];
    for (int mode = 0; mode < 2; ++mode) {
      const std::string load_before = load_average();
      std::vector<double> t;
      std::vector<long> peak, above;
      Outcome last;
      for (int r = 0; r < o.reps; ++r) {
        last = solve_in_child(name, k, mode == 1, o);
        t.push_back(last.seconds);
        peak.push_back(last.peak_kb);
        above.push_back(last.peak_kb - last.base_kb);
        if (last.error != 0) status = 1;
      }
      med[mode] = last;
      med[mode].seconds = median(t);
      med[mode].peak_kb = median(peak);
      med[mode].base_kb = median(peak) - median(above);
      if (last.error == -998) break;  // complex or rectangular file: not a case of this benchmark
      // A solve reported as successful must meet the tolerance.
      const double tol = o.tol > 0.0 ? o.tol : 1e-6;
      const bool consistent = last.error != 0 || med[mode].residual <= 10.0 * tol || mode == 0;
      std::printf(
          "problem=%s mode=%s threads=%d reps=%d time_s=%.3f peak_rss_kb=%ld solver_rss_kb=%ld iterations=%d "
          "error=%d residual=%.3e consistent=%s load_before=%s load_after=%s\n",
          p.c_str(), mode == 1 ? "iterative" : "direct", o.threads, o.reps, med[mode].seconds, med[mode].peak_kb,
          median(above), med[mode].iterations, med[mode].error, med[mode].residual, consistent ? "yes" : "no",
          load_before.c_str(), load_average().c_str());
      std::fflush(stdout);
    }
    if (med[0].error == -998) {
      std::printf("problem=%s skipped (complex or not square)\n", p.c_str());
      continue;
    }
    std::printf("problem=%s time_ratio=%.3f peak_rss_ratio=%.3f solver_rss_ratio=%.3f\n", p.c_str(),
                med[1].seconds / med[0].seconds, static_cast<double>(med[1].peak_kb) / med[0].peak_kb,
                static_cast<double>(med[1].peak_kb - med[1].base_kb) /
                    static_cast<double>(std::max(1L, med[0].peak_kb - med[0].base_kb)));
  }
  return status;
}
