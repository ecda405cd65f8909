// Benchmark of the direct solver: analysis (phase 11), factorization (22)
// and solve (33) through the public entry on Matrix Market files and
// generated matrices, one key=value line per matrix and phase, with the
// machine's dgemm rate measured in the same run so that the factorization
// rate can be read as a fraction of it.
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "generators.hpp"
#include "matrix_market.hpp"
#include "velquor.h"

extern "C" {
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t transa_len, std::size_t transb_len);
void openblas_set_num_threads(int threads);
}

namespace {

using vqsupport::Csr;
using vqsupport::Layout;
using zc = std::complex<double>;

const char* const kHelp =
    "usage: velquor_bench [options] MATRIX...\n"
    "\n"
    "Runs analysis (phase 11), factorization (22) and solve (33) of the direct\n"
    "solver on each MATRIX and prints one key=value line per matrix and phase.\n"
    "\n"
    "MATRIX is a Matrix Market coordinate file, or a generated matrix NAME:K on\n"
    "a K x K x K grid:\n"
    "  laplace3d:K    7-point Laplacian, SPD (type 2)\n"
    "  elasticity:K   3 unknowns per node, 27-point block coupling, SPD (type 2)\n"
    "  kkt:K          Laplacian block with one constraint per 2x2x2 cell and a\n"
    "                 zero (2,2) block, symmetric indefinite (type -2)\n"
    "  convdiff:K     upwinded convection-diffusion, unsymmetric (type 11)\n"
    "Files are solved as type -2 (real symmetric), 11 (real general), -4\n"
    "(Hermitian), 6 (complex symmetric) or 13 (complex general).\n"
    "\n"
    "options:\n"
    "  --type T       matrix type for every matrix (overrides the defaults)\n"
    "  --ordering O   iparam(2): 0 minimum degree, 2 nested dissection (default 2)\n"
    "  --threads P    iparam(3), also the thread count of the all-threads dgemm\n"
    "                 (default: the OpenMP default team size)\n"
    "  --nrhs NB      right-hand sides, all ones (default 1)\n"
    "  --msglvl L     message level passed to the solver (default 0)\n"
    "  --dgemm-n N    order of the dgemm reference (default 2000; 0 skips it)\n"
    "  --help         this text\n"
    "\n"
    "output, first a line kind=machine with dgemm_gflops_1t and dgemm_gflops\n"
    "(P threads), then per matrix and phase a line kind=phase with:\n"
    "  matrix type n nnz ordering threads nrhs phase error status\n"
    "  time_s          wall time of the call\n"
    "  factor_entries  iparam(18), entries of the factor (-1: not reported)\n"
    "  gflop           iparam(19), operations of the factorization in 1e9, truncated\n"
    "  gflops          phase 22: gflop / time_s; phase 33: solve operations\n"
    "                  (4 or 2 x factor_entries x nrhs for symmetric or LU factors,\n"
    "                  times 4 for complex values) / time_s; na otherwise\n"
    "  dgemm_ratio     gflops / dgemm_gflops (phases 22 and 33)\n"
    "  peak_rss_kb     peak resident memory (VmHWM, reset before each phase\n"
    "                  when the kernel allows it: rss_scope=phase, else process)\n"
    "  mem_kb          iparam(15), iparam(16), iparam(17): analysis, kept, numerical\n"
    "  residual        phase 33: ||Ax-b|| / (||A|| ||x|| + ||b||) in the infinity\n"
    "                  norm, largest over the right-hand sides, computed here\n"
    "A failed phase prints its error and ends that matrix (the handle is released);\n"
    "the exit status is 1 when any phase failed, 2 for bad arguments.\n";

struct Options {
  int type = 0;  // 0: per matrix
  int ordering = 2;
  int threads = 0;
  int nrhs = 1;
  int msglvl = 0;
  int dgemm_n = 2000;
  std::vector<std::string> matrices;
};

bool is_mirrored(int type) { return std::abs(type) % 2 == 0; }
bool is_complex_type(int type) { return !(type == 11 || (type < 3 && type > -3)); }

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// ------------------------------------------------------------------ memory

/// Resets the peak resident size of the process (Linux 4.0 and later).
bool reset_peak_rss() {
  std::ofstream f("/proc/self/clear_refs");
  if (!f) return false;
  f << "5";
  f.flush();
  return static_cast<bool>(f);
}

long peak_rss_kb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// ------------------------------------------------------------------ dgemm

/// Rate of C = A B for n x n matrices on `threads` threads: the best of two
/// timed calls after a warm-up call.
double dgemm_gflops(int n, int threads) {
  openblas_set_num_threads(threads);
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  std::vector<double> a(nn), b(nn), c(nn, 0.0);
  for (std::size_t i = 0; i < nn; ++i) {
    a[i] = 1.0 + static_cast<double>(i % 7) * 0.125;
    b[i] = 1.0 - static_cast<double>(i % 5) * 0.0625;
  }
  const double one = 1.0, zero = 0.0;
  double best = 1e300;
  for (int rep = 0; rep < 3; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    dgemm_("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n, 1, 1);
    const double t = seconds_since(t0);
    if (rep > 0) best = std::min(best, t);
  }
  return 2.0 * n * static_cast<double>(n) * n / best * 1e-9;
}

// ------------------------------------------------------------------ residual

/// ||Ax - b|| / (||A|| ||x|| + ||b||) in the infinity norm for each of the nb
/// vectors (the largest is returned), computed from the CSR arrays alone.
/// Mirrored storage stands for its upper triangle and its mirror (conjugated
/// for the Hermitian types).
template <class T>
double scaled_residual(const Csr& A, int type, int nb, const T* b, const T* x) {
  const int n = A.n;
  const T* a = reinterpret_cast<const T*>(A.a.data());
  const bool mirrored = is_mirrored(type);
  const bool conj = std::abs(type) == 4;
  std::vector<double> row_sum(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = A.ia[i] - 1; j < A.ia[i + 1] - 1; ++j) {
      const int c = A.ja[j] - 1;
      row_sum[i] += std::abs(a[j]);
      if (mirrored && c != i) row_sum[c] += std::abs(a[j]);
    }
  const double anorm = *std::max_element(row_sum.begin(), row_sum.end());
  double worst = 0.0;
  std::vector<T> ax(static_cast<std::size_t>(n));
  for (int k = 0; k < nb; ++k) {
    const T* xk = x + static_cast<std::size_t>(k) * n;
    const T* bk = b + static_cast<std::size_t>(k) * n;
    std::fill(ax.begin(), ax.end(), T{});
    for (int i = 0; i < n; ++i)
      for (int j = A.ia[i] - 1; j < A.ia[i + 1] - 1; ++j) {
        const int c = A.ja[j] - 1;
        ax[i] += a[j] * xk[c];
        if (mirrored && c != i) {
          T v = a[j];
          if constexpr (std::is_same_v<T, zc>) {
            if (conj) v = std::conj(v);
          }
          ax[c] += v * xk[i];
        }
      }
    double rn = 0.0, xn = 0.0, bn = 0.0;
    for (int i = 0; i < n; ++i) {
      rn = std::max(rn, std::abs(ax[i] - bk[i]));
      xn = std::max(xn, std::abs(xk[i]));
      bn = std::max(bn, std::abs(bk[i]));
    }
    const double den = anorm * xn + bn;
    worst = std::max(worst, den > 0.0 ? rn / den : rn);
  }
  return worst;
}

// ------------------------------------------------------------------ matrices

struct Problem {
  std::string name;
  Csr A;
  int type = 0;
};

std::string file_header(const std::string& path) {
  std::ifstream f(path);
  std::string line;
  std::getline(f, line);
  for (auto& ch : line) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return line;
}

/// Real values widened to (re, 0) pairs for a complex type.
void widen_to_complex(Csr& A) {
  std::vector<double> v(2 * A.a.size(), 0.0);
  for (std::size_t i = 0; i < A.a.size(); ++i) v[2 * i] = A.a[i];
  A.a.swap(v);
  A.is_complex = true;
}

Problem load(const std::string& source, int forced_type) {
  Problem p;
  p.name = source;
  const std::size_t colon = source.find(':');
  if (colon != std::string::npos && vqbench::is_generator(source.substr(0, colon))) {
    const std::string gen = source.substr(0, colon);
    const int k = std::atoi(source.c_str() + colon + 1);
    p.type = forced_type != 0 ? forced_type : vqbench::default_type(gen);
    p.A = vqbench::generate(gen, k, is_mirrored(p.type) ? Layout::upper : Layout::full);
  } else {
    const std::string header = file_header(source);
    const bool cplx = header.find(" complex") != std::string::npos;
    const bool herm = header.find("hermitian") != std::string::npos;
    const bool sym = header.find(" symmetric") != std::string::npos;
    if (forced_type != 0) {
      p.type = forced_type;
    } else if (cplx) {
      p.type = herm ? -4 : (sym ? 6 : 13);
    } else {
      p.type = sym ? -2 : 11;
    }
    p.A = vqsupport::read_matrix_market(source, is_mirrored(p.type) ? Layout::upper : Layout::full);
    if (p.A.m != p.A.n) throw std::runtime_error("matrix is not square");
  }
  if (is_complex_type(p.type) && !p.A.is_complex) widen_to_complex(p.A);
  if (!is_complex_type(p.type) && p.A.is_complex)
    throw std::runtime_error("complex matrix given a real matrix type");
  return p;
}

// ------------------------------------------------------------------ runs

struct Machine {
  int threads = 1;
  double dgemm_1t = 0.0;
  double dgemm_all = 0.0;
};

std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// The maximum-product matching of the library, called directly so that its
// time is reported on a line of its own.
extern "C" int mps_velquor(int, int, int, int n, const int* ia, const int* ja, const double* a,
                           int* perm, double* row_log_scaling, double* col_log_scaling, int transposed);

/// Times the weighted matching of a real unsymmetric matrix (the analysis
/// runs it by default for type 11).
void time_matching(const Problem& p) {
  const Csr& A = p.A;
  if (p.type != 11 || A.is_complex) return;
  const int n = A.n;
  std::vector<int> ia(A.ia.begin(), A.ia.end()), ja(A.ja.begin(), A.ja.end());
  for (int& v : ia) --v;
  for (int& v : ja) --v;
  std::vector<int> perm(static_cast<std::size_t>(n));
  std::vector<double> rs(static_cast<std::size_t>(n)), cs(static_cast<std::size_t>(n));
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = mps_velquor(0, 0, 0, n, ia.data(), ja.data(), A.a.data(), perm.data(), rs.data(),
                             cs.data(), 0);
  const double t = seconds_since(t0);
  std::printf("kind=matching matrix=%s n=%d nnz=%lld status=%s time_s=%.6f\n", p.name.c_str(), n,
              static_cast<long long>(A.nnz()), rc == 0 ? "ok" : "failed", t);
}

/// Runs the three phases on one matrix; false when a phase failed.
bool run_problem(Problem& p, const Options& o, const Machine& m, bool rss_resettable) {
  time_matching(p);
  Csr& A = p.A;
  int n = A.n;
  int type = p.type;
  std::array<void*, 64> handle{};
  std::array<int, 64> iparam{};
  std::array<double, 64> dparam{};
  int solver = 0, error = 0;
  velquorinit(handle.data(), &type, &solver, iparam.data(), dparam.data(), &error);
  iparam[1] = o.ordering;
  iparam[2] = m.threads;

  const int w = A.is_complex ? 2 : 1;
  const std::size_t len = static_cast<std::size_t>(n) * o.nrhs * w;
  std::vector<double> b(len, 0.0), x(len, 0.0);
  for (std::size_t i = 0; i < len; i += w) b[i] = 1.0;
  std::vector<int> perm(static_cast<std::size_t>(n), 0);
  int max_fac_store = 1, matrix_number = 1, nb = o.nrhs, msglvl = o.msglvl;
  bool ok = true;

  for (int phase : {11, 22, 33}) {
    iparam[17] = -1;  // iparam(18) is reported only when negative on entry
    const bool phase_scope = rss_resettable && reset_peak_rss();
    std::fflush(stdout);
    const auto t0 = std::chrono::steady_clock::now();
    velquor(handle.data(), &max_fac_store, &matrix_number, &type, &phase, &n, A.a.data(), A.ia.data(),
            A.ja.data(), perm.data(), &nb, iparam.data(), &msglvl, b.data(), x.data(), &error, dparam.data());
    const double t = seconds_since(t0);
    const long rss = peak_rss_kb();

    // Beyond 32 bits iparam(18) holds minus the count in thousands.
    const long long factor_entries = iparam[17] < -1 ? -1000LL * iparam[17] : iparam[17];
    const int gflop = iparam[18];
    double rate = -1.0;
    if (phase == 22 && error == 0 && t > 0.0) rate = gflop / t;
    if (phase == 33 && error == 0 && t > 0.0 && factor_entries > 0)
      rate = (is_mirrored(type) ? 4.0 : 2.0) * (A.is_complex ? 4.0 : 1.0) * static_cast<double>(factor_entries) * nb *
             1e-9 / t;
    const double dgemm = m.threads > 1 ? m.dgemm_all : m.dgemm_1t;
    std::string residual = "na";
    if (phase == 33 && error == 0) {
      const double r = A.is_complex ? scaled_residual<zc>(A, type, nb, reinterpret_cast<const zc*>(b.data()),
                                                          reinterpret_cast<const zc*>(x.data()))
                                    : scaled_residual<double>(A, type, nb, b.data(), x.data());
      residual = fmt("%.3e", r);
    }
    std::printf(
        "kind=phase matrix=%s type=%d n=%d nnz=%lld ordering=%d threads=%d nrhs=%d phase=%d error=%d status=%s "
        "time_s=%.6f factor_entries=%lld gflop=%d gflops=%s dgemm_ratio=%s peak_rss_kb=%ld rss_scope=%s "
        "mem_kb=%d,%d,%d residual=%s\n",
        p.name.c_str(), type, n, static_cast<long long>(A.nnz()), o.ordering, m.threads, nb, phase, error,
        error == 0 ? "ok" : "failed", t, factor_entries, gflop, rate >= 0.0 ? fmt("%.3f", rate).c_str() : "na",
        (rate >= 0.0 && phase != 11 && dgemm > 0.0) ? fmt("%.4f", rate / dgemm).c_str() : "na", rss,
        phase_scope ? "phase" : "process", iparam[14], iparam[15], iparam[16], residual.c_str());
    std::fflush(stdout);
    if (error != 0) {
      ok = false;
      break;
    }
  }
  int release = -1, idummy = 0;
  velquor(handle.data(), &max_fac_store, &matrix_number, &type, &release, &n, A.a.data(), A.ia.data(),
          A.ja.data(), &idummy, &nb, iparam.data(), &msglvl, b.data(), x.data(), &error, dparam.data());
  return ok;
}

bool parse_int(const char* s, int& out) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || v < -2147483647L || v > 2147483647L) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    int* target = nullptr;
    if (arg == "--type") target = &o.type;
    else if (arg == "--ordering") target = &o.ordering;
    else if (arg == "--threads") target = &o.threads;
    else if (arg == "--nrhs") target = &o.nrhs;
    else if (arg == "--msglvl") target = &o.msglvl;
    else if (arg == "--dgemm-n") target = &o.dgemm_n;
    if (target != nullptr) {
      if (i + 1 >= argc || !parse_int(argv[i + 1], *target)) {
        std::fprintf(stderr, "velquor_bench: %s needs an integer (see --help)\n", arg.c_str());
        return 2;
      }
      ++i;
      continue;
    }
    if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "velquor_bench: unknown option %s (see --help)\n", arg.c_str());
      return 2;
    }
    o.matrices.push_back(arg);
  }
  if (o.matrices.empty()) {
    std::fputs(kHelp, stderr);
    return 2;
  }
  if (o.nrhs < 1 || o.dgemm_n < 0 || o.threads < 0) {
    std::fprintf(stderr, "velquor_bench: --nrhs must be positive, --threads and --dgemm-n not negative\n");
    return 2;
  }

  Machine m;
  m.threads = o.threads > 0 ? o.threads : omp_get_max_threads();
  if (o.dgemm_n > 0) {
    m.dgemm_1t = dgemm_gflops(o.dgemm_n, 1);
    m.dgemm_all = m.threads > 1 ? dgemm_gflops(o.dgemm_n, m.threads) : m.dgemm_1t;
  }
  openblas_set_num_threads(m.threads);
  omp_set_num_threads(m.threads);
  std::printf("kind=machine threads=%d dgemm_n=%d dgemm_gflops_1t=%.3f dgemm_gflops=%.3f\n", m.threads, o.dgemm_n,
              m.dgemm_1t, m.dgemm_all);
  std::fflush(stdout);

  const bool rss_resettable = reset_peak_rss();
  int status = 0;
  for (const std::string& source : o.matrices) {
    Problem p;
    try {
      p = load(source, o.type);
    } catch (const std::exception& e) {
      std::printf("kind=phase matrix=%s status=failed error=load reason=\"%s\"\n", source.c_str(), e.what());
      std::fflush(stdout);
      status = 1;
      continue;
    }
    if (!run_problem(p, o, m, rss_resettable)) status = 1;
  }
  return status;
}
