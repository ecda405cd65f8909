// Benchmark of the direct solver: analysis (phase 11), factorization (22)
// and solve (33) through the public entry on generated and Matrix Market
// problems, each at one or more thread counts, repeated after a warm-up;
// one key=value line per problem and thread count with the median times,
// the rates from the exact operation count of the factor's structure, the
// memory and the residual, and the machine's dgemm rate at the same thread
// count measured in the same run, so that the rates read as fractions of it.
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
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "busy_load.hpp"
#include "common/blas_lapack.hpp"
#include "factor_count.hpp"
#include "generators.hpp"
#include "matrix_market.hpp"
// The library's own namespace is named velquor too: its public entries are
// reached through velquor_abi.
#define VELQUOR_ABI_NAMESPACE velquor_abi
#include "velquor.h"

// OpenBLAS's own control of its thread count (not a BLAS routine).
extern "C" void openblas_set_num_threads(int threads);

// The library's maximum-product matching, called directly: its time gets a
// line of its own, and for the unsymmetric types its row permutation is
// the one the analysis applies before ordering.
extern "C" int mps_velquor(int, int, int, int n, const int* ia, const int* ja, const double* a, int* perm,
                           double* row_log_scaling, double* col_log_scaling, int transposed);

namespace {

using vqsupport::Csr;
using vqsupport::Layout;
using zc = std::complex<double>;

// main writes this text with fputs, to stdout with exit status 0 for --help and to stderr with
// status 2 when no problem is named. Nothing ties it to the code, so an option added to the parser
// in main or a key added to the printf calls of run_problem needs its entry here by hand.
const char* const kHelp =
    "usage: velquor_bench [options] PROBLEM...\n"
    "\n"
    "Runs analysis (phase 11), factorization (22) and solve (33) of the direct\n"
    "solver on each PROBLEM at each thread count, --warmup times untimed and\n"
    "--reps times timed, and prints one key=value line per problem and thread\n"
    "count with the median times.\n"
    "\n"
    "PROBLEM is a Matrix Market coordinate file, or a generated matrix NAME:K on\n"
    "a K x K x K grid:\n"
    "  laplace3d:K    7-point Laplacian, SPD (type 2)\n"
    "  laplace2d:K    the same on a K x K x 1 grid (K^2 unknowns, type 2)\n"
    "  laplace27:K    27-point Laplacian, SPD (type 2)\n"
    "  elasticity:K   3 unknowns per node, 27-point block coupling, SPD (type 2)\n"
    "  kkt:K          Laplacian block with one constraint per 2x2x2 cell and a\n"
    "                 zero (2,2) block, symmetric indefinite (type -2)\n"
    "  convdiff:K     upwinded convection-diffusion, unsymmetric (type 11)\n"
    "  zlaplace3d:K   7-point Laplacian shifted by -1.5 + 0.5i on the diagonal,\n"
    "                 complex symmetric (type 6)\n"
    "Files are solved as type -2 (real symmetric), 11 (real general), -4\n"
    "(Hermitian), 6 (complex symmetric) or 13 (complex general).\n"
    "\n"
    "options:\n"
    "  --list FILE    read further problems from FILE, one per line ('#' starts\n"
    "                 a comment)\n"
    "  --type T       matrix type for every problem (overrides the defaults)\n"
    "  --ordering O   iparam(2): 0 minimum degree, 2 nested dissection (default 2)\n"
    "  --threads P    iparam(3), also the BLAS and OpenMP thread count; a comma\n"
    "                 list (1,8) runs every problem at each count (default: the\n"
    "                 OpenMP default team size)\n"
    "  --nrhs NB      right-hand sides (default 1); above 1 the same NB columns\n"
    "                 are also solved by NB phase-33 calls of one column each\n"
    "  --precision P  iparam(29): 1 factors and solves types -2, 1 and 11 in\n"
    "                 single precision (refinement stays double; default 0); the\n"
    "                 list 0,1 runs every problem in both and prints the ratios\n"
    "  --parts L      comma list of iparam(52) values: 0 the ordinary mode, P >= 1\n"
    "                 the partitioned LDL^T mode (iparam(51) = 1) with P parts;\n"
    "                 every problem runs once per value (default 0)\n"
    "  --reps R       timed repetitions, the median is reported (default 3)\n"
    "  --warmup W     untimed repetitions first (default 1)\n"
    "  --msglvl L     message level passed to the solver (default 0)\n"
    "  --dgemm-n N    order of the dgemm reference (default 2000; 0 skips it)\n"
    "  --load N       runs the problems beside N busy-loop child processes (pinned\n"
    "                 to no core; started after the dgemm reference, stopped at\n"
    "                 the end), as a second job or a build would load the cores\n"
    "  --help         this text\n"
    "\n"
    "output: a line kind=machine per thread count (dgemm_gflops: median rate\n"
    "of an N x N x N dgemm through the library's BLAS declarations), a line\n"
    "kind=matching per unsymmetric real problem (time of the matching), and a\n"
    "line kind=run per problem and thread count with:\n"
    "  matrix type n nnz ordering threads parts nrhs reps status error (phase=P when\n"
    "                  a phase failed)\n"
    "  analysis_s factor_s solve_s   median wall times of phases 11, 22, 33\n"
    "  factor_cpu_s    median CPU time of the process (user + system, all\n"
    "                  threads, waits included) during phase 22\n"
    "  factor_gflop    operations of the factorization in 1e9, from the column\n"
    "                  counts of L for the ordering used (LL^T sum c^2, LDL^T\n"
    "                  sum (c-1)(c+2), LU sum (c-1)(2c-1); x4 for complex)\n"
    "  factor_gflops   factor_gflop / factor_s\n"
    "  solve_gflops    nrhs x (4 (entries of L below the diagonal) + n or 2n) /\n"
    "                  solve_s\n"
    "  dgemm_gflops    the dgemm rate at this thread count (the zgemm rate for\n"
    "                  a complex type); factor_ratio and\n"
    "                  solve_ratio are the rates divided by it\n"
    "  l_entries       entries of L (diagonal included) of that structure\n"
    "  factor_entries  iparam(18), the supernodal storage of L and U; structure\n"
    "                  is ok when the count of the structure above agrees\n"
    "  gflop_reported  iparam(19), the solver's own count in 1e9, truncated\n"
    "  peak_rss_kb     peak resident memory of phases 11, 22 and 33 over the\n"
    "                  repetitions (VmHWM, reset first when the kernel allows\n"
    "                  it: rss_scope=run; otherwise the process peak)\n"
    "  library_peak_kb the solver's own peak: VmHWM of phases 11, 22 and 33\n"
    "                  minus the resident size just before phase 11 (what the\n"
    "                  process held already: this program's matrix and vectors,\n"
    "                  its dgemm reference, loaded code, BLAS buffers of earlier\n"
    "                  calls), largest over the timed repetitions; na with\n"
    "                  rss_scope=process\n"
    "  phase_peak_kb   the same for phases 11, 22 and 33 alone (VmHWM restarted\n"
    "                  before each): which phase sets library_peak_kb\n"
    "  mem_kb          iparam(15), iparam(16), iparam(17): analysis, kept, numerical\n"
    "  residual        ||Ax-b|| / (||A|| ||x|| + ||b||) in the infinity norm,\n"
    "                  largest over the right-hand sides and repetitions\n"
    "  solve_column_s  with --nrhs NB above 1: solve_s / NB, the time per column\n"
    "                  of the NB-column call; single_column_s the median wall\n"
    "                  time of the NB one-column calls / NB; column_ratio =\n"
    "                  solve_column_s / single_column_s; the same from the\n"
    "                  process CPU time (solve_column_cpu_s,\n"
    "                  single_column_cpu_s, column_cpu_ratio: all threads,\n"
    "                  waits included); single_difference the largest\n"
    "                  difference of the two solutions over their largest entry\n"
    "  inverse_s       types -2, 6, 11, 13: median wall time of selected\n"
    "                  inversion (phase -22, iparam(36) = 0) after the solve;\n"
    "                  inverse_ratio = inverse_s / factor_s; inverse_peak_rss_kb\n"
    "                  the peak resident memory of that phase (double factors\n"
    "                  only: --precision 1 skips it)\n"
    "With 1 and other counts in --threads, a line kind=thread_ratio per problem,\n"
    "other count, parts and precision value follows the runs: load (the busy\n"
    "processes), load1 (the load average then), and analysis_ratio,\n"
    "factor_ratio, solve_ratio: the median time of the phase with that count\n"
    "divided by its median time with one thread.\n"
    "With --precision 0,1 a line kind=precision_ratio per problem, thread count\n"
    "and parts value follows the two runs: speedup = double factor_s / single\n"
    "factor_s; and single over double: iparam17_ratio (factor storage),\n"
    "memory_ratio (the solver's peak max(iparam(15), iparam(16) + iparam(17))),\n"
    "library_peak_ratio and peak_rss_ratio.\n"
    "A failed phase ends that run (the handle is released); the exit status is\n"
    "1 when any run failed, 2 for bad arguments.\n";

// Filled once by main. The plural vectors hold what the command line asked for, and main walks
// them as nested loops. The scalar precision is set only in a per-run copy, so the shared object
// keeps 0 there.
struct Options {
  int type = 0;  // 0: per problem
  int ordering = 2;
  std::vector<int> threads;  // empty: the OpenMP default
  int nrhs = 1;
  int reps = 3;
  int warmup = 1;
  int msglvl = 0;
  int dgemm_n = 2000;
  int load = 0;       // busy child processes beside the runs
  int precision = 0;  // iparam(29) of the run in hand: 1 single precision
  std::vector<int> precisions{0};  // iparam(29) per run
  std::vector<int> parts{0};  // iparam(52) per run; 0: the ordinary mode
  std::vector<std::string> problems;
};

// Even type numbers (2, -2, 4, -4, 6) store only the upper triangle and odd ones (1, 3, 11, 13)
// the full pattern. load picks the layout by this test and scaled_residual reads it back by the
// same one, so the two cannot disagree about a matrix.
bool is_mirrored(int type) { return std::abs(type) % 2 == 0; }
// Real are 11 and everything from -2 to 2; any other number counts as complex, for example 3, -4,
// 6 and 13. The answer decides whether values are kept as (re, im) pairs and whether dgemm or
// zgemm is the reference rate.
bool is_complex_type(int type) { return !(type == 11 || (type < 3 && type > -3)); }
bool is_lu_type(int type) { return type == 1 || type == 3 || type == 11 || type == 13; }

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Takes its argument by value because it sorts it; the caller's samples keep their order. An even
// count averages the middle two, so 0.2, 0.4, 0.6, 1.0 gives 0.5. An empty sample gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// The format must take exactly one double. Output beyond 63 characters is cut by snprintf and not
// written past the buffer.
std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// ------------------------------------------------------------------ memory

/// Resident size of the process now (VmRSS), KB.
long rss_now_kb() {
  // The number follows the 6 characters of the label; strtol skips the blanks before it and stops
  // at the unit. If the file or the line is absent the result is 0, which makes a difference taken
  // against it equal to the whole peak.
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

/// Resets the peak resident size of the process (Linux 4.0 and later).
bool reset_peak_rss() {
  // Writing 5 to clear_refs makes the kernel set VmHWM back to the present resident size. The
  // flush has to come before the return: a refused write would otherwise show only when the stream
  // is destroyed, after the caller had been told that it worked.
  std::ofstream f("/proc/self/clear_refs");
  if (!f) return false;
  f << "5";
  f.flush();
  return static_cast<bool>(f);
}

// Peak resident size in KB since the last successful reset_peak_rss, or since the process began if
// there was none. Without a VmHWM line it falls back on ru_maxrss, which Linux also gives in KB.
long peak_rss_kb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

/// CPU time of the process so far (user + system, every thread), seconds.
double process_cpu_seconds() {
  // RUSAGE_SELF leaves out child processes, so the busy loops of --load do not enter the CPU
  // figures. The microsecond parts are added before scaling; their sum may pass one million, which
  // the conversion to seconds absorbs.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// ------------------------------------------------------------------ dgemm

/// Median rate of C = A B for n x n matrices on `threads` threads, through
/// the library's BLAS declarations, after one untimed call.
double dgemm_gflops(int n, int threads, int reps) {
  // Changes the BLAS thread count of the whole process and does not restore it; run_problem sets
  // it again before each run.
  openblas_set_num_threads(threads);
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  std::vector<double> a(nn), b(nn), c(nn, 0.0);
  for (std::size_t i = 0; i < nn; ++i) {
    a[i] = 1.0 + static_cast<double>(i % 7) * 0.125;
    b[i] = 1.0 - static_cast<double>(i % 5) * 0.0625;
  }
  std::vector<double> times;
  // Runs reps + 1 products and drops the first, so reps must be at least 1 for the median to have
  // a sample.
  for (int rep = 0; rep <= reps; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    velquor::blas::gemm('N', 'N', n, n, n, 1.0, a.data(), n, b.data(), n, 0.0, c.data(), n);
    if (rep > 0) times.push_back(seconds_since(t0));
  }
  // An n x n x n product costs 2 n^3 operations. Starting with 2.0 keeps the multiplication in
  // double, where n * n * n in int would overflow from n = 1291 on. With n = 2000 that is 1.6e10
  // operations, so a median of 0.1 s reads as 160.
  return 2.0 * n * static_cast<double>(n) * n / median(times) * 1e-9;
}

/// The same for zgemm: C = A B for complex n x n matrices, 8 n^3 real
/// operations per call (the reference of the complex factorizations).
double zgemm_gflops(int n, int threads, int reps) {
  openblas_set_num_threads(threads);
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  std::vector<zc> a(nn), b(nn), c(nn, zc(0.0, 0.0));
  for (std::size_t i = 0; i < nn; ++i) {
    a[i] = zc(1.0 + static_cast<double>(i % 7) * 0.125, 0.25 - static_cast<double>(i % 3) * 0.125);
    b[i] = zc(1.0 - static_cast<double>(i % 5) * 0.0625, static_cast<double>(i % 4) * 0.0625);
  }
  std::vector<double> times;
  for (int rep = 0; rep <= reps; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    velquor::blas::gemm('N', 'N', n, n, n, zc(1.0, 0.0), a.data(), n, b.data(), n, zc(0.0, 0.0), c.data(), n);
    if (rep > 0) times.push_back(seconds_since(t0));
  }
  return 8.0 * n * static_cast<double>(n) * n / median(times) * 1e-9;
}

// ------------------------------------------------------------------ residual

/// ||Ax - b|| / (||A|| ||x|| + ||b||) in the infinity norm for each of the nb
/// vectors (the largest is returned), computed from the CSR arrays alone.
/// Mirrored storage stands for its upper triangle and its mirror (conjugated
/// for the Hermitian types).
template <class T>
double scaled_residual(const Csr& A, int type, int nb, const T* b, const T* x) {
  // T has to match the storage: double for real values, zc when A.a holds (re, im) pairs, since
  // the cast below only reinterprets the array. The row pointers and column indices are 1-based,
  // hence the subtractions of 1 in the loops.
  const int n = A.n;
  const T* a = reinterpret_cast<const T*>(A.a.data());
  const bool mirrored = is_mirrored(type);
  const bool conj = std::abs(type) == 4;
  std::vector<double> row_sum(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = A.ia[i] - 1; j < A.ia[i + 1] - 1; ++j) {
      const int c = A.ja[j] - 1;
      row_sum[i] += std::abs(a[j]);
      // A stored off-diagonal entry stands for two entries, so its magnitude goes into the row of
      // its mirror too. For the upper triangle 4, -1, 4 of a 2 x 2 matrix both row sums become 5,
      // and so does the norm. The diagonal is its own mirror and must be counted once.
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
          // The constexpr test is needed because std::conj of a double returns a complex number,
          // which could not be assigned back to v in the real instantiation. Only types 4 and -4
          // conjugate; type 6 mirrors the value unchanged.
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
    // The denominator is zero only when b and the product of the norms both vanish; the unscaled
    // residual is used then instead of dividing by zero.
    const double den = anorm * xn + bn;
    worst = std::max(worst, den > 0.0 ? rn / den : rn);
  }
  return worst;
}

// ------------------------------------------------------------------ problems

struct Problem {
  // The layout of A follows type: upper triangle for the mirrored types, full pattern for the
  // others. A.a holds two doubles per entry when A.is_complex is set. load establishes both, and
  // run_phases and scaled_residual depend on them.
  std::string name;
  Csr A;
  int type = 0;
};

std::string file_header(const std::string& path) {
  // Returns the first line only, lowercased so that the keyword searches in load ignore case. A
  // file that cannot be opened gives an empty string. The cast to unsigned char is required
  // because tolower is undefined for negative char values.
  std::ifstream f(path);
  std::string line;
  std::getline(f, line);
  for (auto& ch : line) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return line;
}

/// Real values widened to (re, 0) pairs for a complex type.
void widen_to_complex(Csr& A) {
  // The values 3, 5 become 3, 0, 5, 0 while the index arrays stay as they are. It must run at most
  // once per matrix, since a second pass would split the pairs again; load checks is_complex
  // before its later call.
  std::vector<double> v(2 * A.a.size(), 0.0);
  for (std::size_t i = 0; i < A.a.size(); ++i) v[2 * i] = A.a[i];
  A.a.swap(v);
  A.is_complex = true;
}

Problem load(const std::string& source, int forced_type) {
  Problem p;
  p.name = source;
  const std::size_t colon = source.find(':');
  // Only a known generator name before the first colon selects the generated branch, so a file
  // path that contains a colon is still read as a file.
  if (colon != std::string::npos && vqbench::is_generator(source.substr(0, colon))) {
    const std::string gen = source.substr(0, colon);
    const int k = std::atoi(source.c_str() + colon + 1);
    p.type = forced_type != 0 ? forced_type : vqbench::default_type(gen);
    // The type is settled before the matrix is built because it decides the layout: a --type
    // override of 11 on a symmetric generator asks for the full pattern, and 2 asks for the upper
    // triangle.
    p.A = vqbench::generate(gen, k, is_mirrored(p.type) ? Layout::upper : Layout::full);
    if (gen == "zlaplace3d") {
      // The complex shift -1.5 + 0.5i on the diagonal: complex symmetric
      // (or unsymmetric in full storage) and indefinite in its real part.
      widen_to_complex(p.A);
      // Entry q has its real part at 2q and its imaginary part at 2q + 1, so a diagonal value d
      // becomes (d - 1.5) + 0.5i. ja is 1-based, hence the comparison with i + 1.
      for (int i = 0; i < p.A.n; ++i)
        for (int q = p.A.ia[i] - 1; q < p.A.ia[i + 1] - 1; ++q)
          if (p.A.ja[q] == i + 1) {
            p.A.a[2 * q] -= 1.5;
            p.A.a[2 * q + 1] += 0.5;
          }
    }
  } else {
    const std::string header = file_header(source);
    const bool cplx = header.find(" complex") != std::string::npos;
    const bool herm = header.find("hermitian") != std::string::npos;
    // The leading blank matters: a skew-symmetric header contains "-symmetric" but not "
    // symmetric". Such a file therefore gets the general type and the full layout, where treating
    // it as symmetric would give the mirrored entries the wrong sign.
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
  // Real values may be solved under a complex type with zero imaginary parts, but not the reverse.
  // The generator zlaplace3d has already been widened above, so giving it a real --type ends in
  // the exception on the next line. main reports that as a failed load and goes on.
  if (is_complex_type(p.type) && !p.A.is_complex) widen_to_complex(p.A);
  if (!is_complex_type(p.type) && p.A.is_complex) throw std::runtime_error("complex matrix given a real matrix type");
  return p;
}

/// The matching of the unsymmetric types on the magnitudes of the values
/// (1-based row permutation; empty when it fails), and its time.
std::vector<int> matching_rows(const Problem& p, double& seconds) {
  const Csr& A = p.A;
  const int n = A.n;
  // The index arrays are copied and shifted to 0-based for mps_velquor, and the returned
  // permutation is shifted back to 1-based below. The matrix itself stays 1-based, as the solver
  // calls expect. The copies are made before the clock starts and are not part of the reported
  // time.
  std::vector<int> ia(A.ia.begin(), A.ia.end()), ja(A.ja.begin(), A.ja.end());
  for (int& v : ia) --v;
  for (int& v : ja) --v;
  std::vector<double> mag(static_cast<std::size_t>(A.nnz()));
  for (std::size_t k = 0; k < mag.size(); ++k)
    mag[k] = A.is_complex ? std::abs(zc(A.a[2 * k], A.a[2 * k + 1])) : A.a[k];
  std::vector<int> perm(static_cast<std::size_t>(n));
  std::vector<double> rs(static_cast<std::size_t>(n)), cs(static_cast<std::size_t>(n));
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = mps_velquor(0, 0, 0, n, ia.data(), ja.data(), mag.data(), perm.data(), rs.data(), cs.data(), 0);
  seconds = seconds_since(t0);
  // An empty result means failure to the caller, which prints status=failed and still runs the
  // problem. The two scaling vectors are required outputs of the call and are dropped here.
  if (rc != 0) return {};
  for (int& v : perm) ++v;
  return perm;
}

// ------------------------------------------------------------------ runs

struct RunResult {
  // The time and CPU vectors and library_peak take timed repetitions only, while residual,
  // peak_rss, inverse_peak_rss and single_difference are maxima that include the warm-up. After a
  // failure ok is false, failed_phase names the phase, and the remaining fields may be partly
  // filled.
  bool ok = true;
  int error = 0;
  int failed_phase = 0;
  std::vector<double> t11, t22, t33, tinv;  // tinv: phase -22 (types -2, 6, 11, 13)
  std::vector<double> cpu22;                 // process CPU time (user + system) of phase 22
  // --nrhs K > 1: phase 33 on the K columns one at a time (K calls with
  // nb = 1) after the K-column call, wall and CPU time of all K calls; the
  // CPU time of the K-column call; the largest difference between the two
  // solutions over the largest entry.
  std::vector<double> t33_single, cpu33, cpu33_single;
  double single_difference = 0.0;
  double residual = 0.0;
  long peak_rss = 0;          // phases 11, 22 and 33
  long library_peak = 0;      // the same minus the resident size before phase 11
  long inverse_peak_rss = 0;  // phase -22
  std::array<long, 3> phase_peak{};  // library_peak of phases 11, 22 and 33 alone
  std::array<int, 3> mem{};
  long long factor_entries = -1;
  int gflop_reported = -1;
  std::vector<int> perm;  // the ordering of the first repetition
};

/// Calls phases 11, 22 and 33 and releases the handle, warmup + reps times.
RunResult run_phases(Problem& p, const Options& o, int threads, int parts, bool rss_resettable) {
  Csr& A = p.A;
  int n = A.n;
  int type = p.type;
  RunResult r;
  // Each complex number takes two doubles, so all vector lengths here count doubles. With n =
  // 1000, two right-hand sides and a complex matrix, len is 4000 and the second column starts at
  // 2000.
  const int w = A.is_complex ? 2 : 1;
  const std::size_t len = static_cast<std::size_t>(n) * o.nrhs * w;
  std::vector<double> b(len), x(len, 0.0);
  for (std::size_t i = 0; i < len; ++i) b[i] = 1.0 + 0.25 * std::sin(0.01 * static_cast<double>(i));
  int max_fac_store = 1, matrix_number = 1, nb = o.nrhs, msglvl = o.msglvl;
  // Each repetition builds its own handle and parameters from zero and releases them at its end,
  // so no factor carries over. The first failure ends the loop through r.ok.
  for (int rep = 0; rep < o.warmup + o.reps && r.ok; ++rep) {
    std::array<void*, 64> handle{};
    std::array<int, 64> iparam{};
    std::array<double, 64> dparam{};
    int solver = 0, error = 0;
    velquor_abi::velquorinit(handle.data(), &type, &solver, iparam.data(), dparam.data(), &error);
    // The settings are written after velquorinit, which receives the same array and could
    // otherwise overwrite them. Indices are 0-based here: iparam[1] is iparam(2), iparam[28] is
    // iparam(29).
    iparam[1] = o.ordering;
    iparam[2] = threads;
    iparam[4] = -1;  // iparam(5) < 0: the ordering comes back in perm
    iparam[28] = o.precision;
    if (parts > 0) {
      iparam[0] = 1;  // iparam(1) = 1: the parameters set here count
      iparam[50] = 1;
      iparam[51] = parts;
    }
    std::vector<int> perm(static_cast<std::size_t>(n), 0);
    const bool timed = rep >= o.warmup;
    // VmHWM restarts from the resident size now, so memory a repetition
    // leaves behind still counts in the next one.
    if (rss_resettable) reset_peak_rss();
    // Read after the reset and before phase 11, this is the common baseline for all three phases,
    // not only the first. That is why phase 11 skips the reset inside the loop: its peak already
    // restarts from here.
    const long rss_before = rss_now_kb();
    long peak = 0;
    for (int phase : {11, 22, 33}) {
      // Each phase's own peak: VmHWM restarts from the resident size left
      // by the phase before (the largest of them is the run's peak).
      if (rss_resettable && phase != 11) reset_peak_rss();
      iparam[17] = -1;  // iparam(18) is reported only when negative on entry
      // Clearing x keeps the residual honest: a solve that wrote nothing would be measured against
      // zeros and not against the solution of the repetition before.
      std::fill(x.begin(), x.end(), 0.0);
      const double c0 = process_cpu_seconds();
      const auto t0 = std::chrono::steady_clock::now();
      velquor_abi::velquor(handle.data(), &max_fac_store, &matrix_number, &type, &phase, &n, A.a.data(), A.ia.data(),
              A.ja.data(), perm.data(), &nb, iparam.data(), &msglvl, b.data(), x.data(), &error, dparam.data());
      const double t = seconds_since(t0);
      const double cpu = process_cpu_seconds() - c0;
      // Leaves only the phase loop. No time is recorded for the failed phase, the later steps are
      // skipped because r.ok is false, and control still reaches the release call at the end of
      // the repetition.
      if (error != 0) {
        r.ok = false;
        r.error = error;
        r.failed_phase = phase;
        break;
      }
      if (phase == 11) {
        // A value below -1 is read as a count in negative thousands, so -2500 becomes 2500000. The
        // -1 stored before the call passes through unchanged when the solver reports nothing, and
        // equals the default of factor_entries.
        r.factor_entries = iparam[17] < -1 ? -1000LL * iparam[17] : iparam[17];
        // Kept from the very first repetition, warm-up included, because count_factor needs one
        // ordering to compute the operation count from.
        if (r.perm.empty()) r.perm = perm;
      }
      if (phase == 22) r.gflop_reported = iparam[18];
      if (phase == 33) {
        const double res = A.is_complex ? scaled_residual<zc>(A, type, nb, reinterpret_cast<const zc*>(b.data()),
                                                              reinterpret_cast<const zc*>(x.data()))
                                        : scaled_residual<double>(A, type, nb, b.data(), x.data());
        r.residual = std::max(r.residual, res);
        r.mem = {iparam[14], iparam[15], iparam[16]};
      }
      if (timed) (phase == 11 ? r.t11 : phase == 22 ? r.t22 : r.t33).push_back(t);
      if (timed && phase == 22) r.cpu22.push_back(cpu);
      if (timed && phase == 33) r.cpu33.push_back(cpu);
      const long phase_peak = peak_rss_kb();
      peak = std::max(peak, phase_peak);
      // All three entries subtract the same baseline, so the largest of them is library_peak. With
      // 100000 KB before phase 11 and peaks of 150000, 400000 and 380000 KB they are 50000, 300000
      // and 280000.
      long& pp = r.phase_peak[phase == 11 ? 0 : phase == 22 ? 1 : 2];
      if (timed) pp = std::max(pp, phase_peak - rss_before);
    }
    r.peak_rss = std::max(r.peak_rss, peak);
    if (timed) r.library_peak = std::max(r.library_peak, peak - rss_before);
    if (r.ok && o.nrhs > 1) {
      // The same columns as nb separate calls of one column each.
      const std::vector<double> x_block = x;
      // x is cleared so that each column has to be produced by its own call. The block solution is
      // saved for the comparison and put back into x afterwards.
      std::fill(x.begin(), x.end(), 0.0);
      int phase = 33, one = 1;
      const std::size_t column = static_cast<std::size_t>(n) * w;
      const double c0 = process_cpu_seconds();
      const auto t0 = std::chrono::steady_clock::now();
      // The clocks surround all the calls together, so the recorded time is for the K columns and
      // run_problem divides by K. Each call moves b and x by one column and passes a count of one
      // in place of nb.
      for (int k = 0; k < o.nrhs && r.ok; ++k) {
        velquor_abi::velquor(handle.data(), &max_fac_store, &matrix_number, &type, &phase, &n, A.a.data(),
                             A.ia.data(), A.ja.data(), perm.data(), &one, iparam.data(), &msglvl,
                             b.data() + k * column, x.data() + k * column, &error, dparam.data());
        if (error != 0) {
          r.ok = false;
          r.error = error;
          r.failed_phase = phase;
        }
      }
      const double t = seconds_since(t0);
      const double cpu = process_cpu_seconds() - c0;
      if (timed) {
        r.t33_single.push_back(t);
        r.cpu33_single.push_back(cpu);
      }
      // Compared double by double, so for complex data the real and imaginary parts count
      // separately. With a largest entry of 2 and a largest difference of 2e-12 the figure is
      // 1e-12; an all-zero block solution leaves the difference unscaled.
      double big = 0.0, diff = 0.0;
      for (std::size_t i = 0; i < len; ++i) {
        big = std::max(big, std::abs(x_block[i]));
        diff = std::max(diff, std::abs(x_block[i] - x[i]));
      }
      r.single_difference = std::max(r.single_difference, big > 0.0 ? diff / big : diff);
      x = x_block;
    }
    // Selected inversion works on double factors only.
    if (r.ok && o.precision == 0 && (type == -2 || type == 6 || type == 11 || type == 13)) {
      // The reset precedes the copy of the values below, so that copy counts in inverse_peak_rss.
      // The copy is what the phase gets to write into; A.a must survive for the next repetition
      // and the next run of the same problem.
      if (rss_resettable) reset_peak_rss();
      // Selected inversion on the factor just made (iparam(36) = 0: the
      // factor is consumed; nothing runs after it), into a copy of the values.
      std::vector<double> inv = A.a;
      int phase = -22;
      iparam[35] = 0;
      const auto t0 = std::chrono::steady_clock::now();
      velquor_abi::velquor(handle.data(), &max_fac_store, &matrix_number, &type, &phase, &n, inv.data(), A.ia.data(),
              A.ja.data(), perm.data(), &nb, iparam.data(), &msglvl, b.data(), x.data(), &error, dparam.data());
      const double t = seconds_since(t0);
      if (error != 0) {
        r.ok = false;
        r.error = error;
        r.failed_phase = phase;
      } else if (timed) {
        r.tinv.push_back(t);
      }
      r.inverse_peak_rss = std::max(r.inverse_peak_rss, peak_rss_kb());
    }
    // Runs after a failed phase as well, so a handle is not left holding memory when the benchmark
    // goes on to the next run. A dummy integer stands in for the permutation, and the error it
    // returns is not looked at.
    int release = -1, idummy = 0;
    velquor_abi::velquor(handle.data(), &max_fac_store, &matrix_number, &type, &release, &n, A.a.data(), A.ia.data(),
            A.ja.data(), &idummy, &nb, iparam.data(), &msglvl, b.data(), x.data(), &error, dparam.data());
  }
  return r;
}

/// The solver's default panel width (the supernode size limit), which the
/// structure check needs.
int default_panel(int type, int threads) {
  // Four threads or fewer give 128 for LU and 80 for the symmetric kinds; eight give 112 and 64.
  // These must equal the solver's own limits: the panel width goes into count_factor, whose
  // storage figure is compared with iparam(18), and a mismatch prints structure=differs.
  return is_lu_type(type) ? (threads <= 4 ? 128 : 112) : (threads <= 4 ? 80 : 64);
}

/// What a run of both precisions is compared by.
struct RunFigures {
  // A default-constructed object means no usable run: run_problem returns one after a failure, and
  // main tests ok before it prints any ratio.
  bool ok = false;
  double analysis_s = 0.0;
  double factor_s = 0.0;
  double solve_s = 0.0;
  long library_peak = -1;  // -1: not measured
  long peak_rss = 0;
  std::array<int, 3> mem{};
};

/// One problem at one thread count; ok false when a phase failed.
RunFigures run_problem(Problem& p, const Options& o, int threads, int parts, double dgemm,
                       const std::vector<int>& rows, bool rss_resettable) {
  // Both counts are process-wide and are set on each run, since the reference measurements and
  // earlier runs leave their own values behind.
  openblas_set_num_threads(threads);
  omp_set_num_threads(threads);
  // Resets once more and lets that result decide how memory is reported. When it is false the peak
  // belongs to the whole process, so library_peak_kb and phase_peak_kb print na and the returned
  // library_peak is -1.
  const bool run_scope = rss_resettable && reset_peak_rss();
  std::fflush(stdout);
  const RunResult r = run_phases(p, o, threads, parts, run_scope);
  const Csr& A = p.A;
  std::printf(
      "kind=run matrix=%s type=%d n=%d nnz=%lld ordering=%d precision=%d threads=%d parts=%d nrhs=%d reps=%d status=%s error=%d",
      p.name.c_str(), p.type, A.n, static_cast<long long>(A.nnz()), o.ordering, o.precision, threads, parts, o.nrhs, o.reps,
              r.ok ? "ok" : "failed", r.error);
  RunFigures fig;
  // The line begun above is finished with the phase number, and the default figures go back with
  // ok false. Nothing below may run in this case, because the medians and the ordering could be
  // missing.
  if (!r.ok) {
    std::printf(" phase=%d\n", r.failed_phase);
    std::fflush(stdout);
    return fig;
  }
  // LU types are tested first; of the rest, 2 and 4 are counted as Cholesky and -2, -4 and 6 as
  // LDL^T. The kind selects the operation formula, so a wrong choice would shift every rate
  // without touching the times.
  const vqbench::FactorKind kind = is_lu_type(p.type)                ? vqbench::FactorKind::lu
                                   : (p.type == 2 || p.type == 4) ? vqbench::FactorKind::cholesky
                                                                  : vqbench::FactorKind::ldlt;
  const vqbench::FactorCount fc =
      vqbench::count_factor(A, r.perm, rows, default_panel(p.type, threads), kind, A.is_complex);
  const double ta = median(r.t11), tf = median(r.t22), ts = median(r.t33);
  // For example, 12e9 operations in a median of 0.5 s give a rate of 24; against a reference of
  // 300 the ratio prints as 0.0800. With --dgemm-n 0 the reference is 0 and the ratios print na.
  const double factor_rate = fc.factor_flops * 1e-9 / tf;
  const double solve_rate = fc.solve_flops * o.nrhs * 1e-9 / ts;
  auto ratio = [&](double rate) { return dgemm > 0.0 ? fmt("%.4f", rate / dgemm) : std::string("na"); };
  // The c_str() pointers come from temporary strings that live until the end of this full
  // expression, so they are valid during the printf. Moving one into a const char* variable
  // beforehand would leave it dangling.
  std::printf(
      " analysis_s=%.6f factor_s=%.6f factor_cpu_s=%.6f solve_s=%.6f factor_gflop=%.6g factor_gflops=%.3f solve_gflops=%.3f "
      "dgemm_gflops=%s factor_ratio=%s solve_ratio=%s l_entries=%lld factor_entries=%lld structure=%s "
      "gflop_reported=%d peak_rss_kb=%ld library_peak_kb=%s rss_scope=%s phase_peak_kb=%s mem_kb=%d,%d,%d residual=%.3e",
      ta, tf, median(r.cpu22), ts, fc.factor_flops * 1e-9, factor_rate, solve_rate, dgemm > 0.0 ? fmt("%.3f", dgemm).c_str() : "na",
      ratio(factor_rate).c_str(), ratio(solve_rate).c_str(), static_cast<long long>(fc.l_entries), r.factor_entries,
      fc.storage == r.factor_entries ? "ok" : "differs", r.gflop_reported, r.peak_rss,
      run_scope ? std::to_string(r.library_peak).c_str() : "na", run_scope ? "run" : "process",
      run_scope ? (std::to_string(r.phase_peak[0]) + "," + std::to_string(r.phase_peak[1]) + "," +
                   std::to_string(r.phase_peak[2])).c_str()
                : "na", r.mem[0], r.mem[1],
      r.mem[2], r.residual);
  if (!r.tinv.empty())
    std::printf(" inverse_s=%.6f inverse_ratio=%.3f inverse_peak_rss_kb=%ld", median(r.tinv), median(r.tinv) / tf,
                r.inverse_peak_rss);
  // The vector is filled only for more than one right-hand side. The column count cancels in the
  // ratio: with K = 8, 0.4 s for the block and 1.6 s for the single calls, the per-column times
  // are 0.05 and 0.2 and column_ratio is 0.25.
  if (!r.t33_single.empty()) {
    const double k = o.nrhs;
    const double single = median(r.t33_single), cpu = median(r.cpu33), cpu_single = median(r.cpu33_single);
    std::printf(" solve_column_s=%.6f single_column_s=%.6f column_ratio=%.4f solve_column_cpu_s=%.6f "
                "single_column_cpu_s=%.6f column_cpu_ratio=%.4f single_difference=%.3e",
                ts / k, single / k, single > 0.0 ? ts / single : 0.0, cpu / k, cpu_single / k,
                cpu_single > 0.0 ? cpu / cpu_single : 0.0, r.single_difference);
  }
  std::printf("\n");
  std::fflush(stdout);
  fig.ok = true;
  fig.analysis_s = ta;
  fig.factor_s = tf;
  fig.solve_s = ts;
  fig.library_peak = run_scope ? r.library_peak : -1;
  fig.peak_rss = r.peak_rss;
  fig.mem = r.mem;
  return fig;
}

/// The single-precision run against the double one of the same problem,
/// thread count and parts value.
void print_precision_ratio(const Problem& p, int threads, int parts, const RunFigures& d, const RunFigures& s) {
  // Analysis memory on one side, kept plus numerical memory on the other, whichever is larger:
  // 500, 200 and 900 give 1100. The sum is taken in double because two int values in KB could
  // overflow.
  auto peak = [](const RunFigures& f) {
    return std::max<double>(f.mem[0], static_cast<double>(f.mem[1]) + f.mem[2]);
  };
  // The test for a negative numerator catches a library_peak of -1, which marks an unmeasured
  // value. Note the argument order below: speedup puts the double run first, while the memory
  // ratios put the single run first.
  auto ratio = [](double num, double den) { return den > 0.0 && num >= 0.0 ? fmt("%.4f", num / den) : std::string("na"); };
  std::printf(
      "kind=precision_ratio matrix=%s type=%d threads=%d parts=%d speedup=%s iparam17_ratio=%s memory_ratio=%s "
      "library_peak_ratio=%s peak_rss_ratio=%s\n",
      p.name.c_str(), p.type, threads, parts, ratio(d.factor_s, s.factor_s).c_str(),
      ratio(s.mem[2], d.mem[2]).c_str(), ratio(peak(s), peak(d)).c_str(),
      ratio(static_cast<double>(s.library_peak), static_cast<double>(d.library_peak)).c_str(),
      ratio(static_cast<double>(s.peak_rss), static_cast<double>(d.peak_rss)).c_str());
  std::fflush(stdout);
}

/// A run with `threads` threads against the one-thread run of the same
/// problem, parts and precision.
void print_thread_ratio(const Problem& p, const Options& o, int threads, int parts, int precision,
                        const RunFigures& one, const RunFigures& many) {
  // Many threads over one, so a value below 1 is a gain: 10 s with one thread and 1.6 s with eight
  // print 0.160.
  auto ratio = [](double num, double den) { return den > 0.0 ? fmt("%.3f", num / den) : std::string("na"); };
  std::printf(
      "kind=thread_ratio matrix=%s type=%d threads=%d parts=%d precision=%d load=%d load1=%.2f analysis_ratio=%s "
      "factor_ratio=%s solve_ratio=%s\n",
      p.name.c_str(), p.type, threads, parts, precision, o.load, vqbench::load_average(),
      ratio(many.analysis_s, one.analysis_s).c_str(), ratio(many.factor_s, one.factor_s).c_str(),
      ratio(many.solve_s, one.solve_s).c_str());
  std::fflush(stdout);
}

bool parse_int(const std::string& s, int& out) {
  // The whole string has to be a number: "8x" and the empty string are refused, and out is then
  // left alone. The lower limit is -2147483647, so taking std::abs of an accepted matrix type
  // cannot overflow.
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || end == s.c_str() || *end != '\0' || v < -2147483647L || v > 2147483647L) return false;
  out = static_cast<int>(v);
  return true;
}

/// A comma list of integers from `least` on.
bool parse_int_list(const std::string& s, std::vector<int>& out, int least = 1) {
  // Replaces the previous contents, so --parts 4 drops the default 0. On a false return the list
  // may hold the items before the bad one.
  out.clear();
  std::size_t start = 0;
  // The comparison includes the end of the string on purpose: after "1," start equals the size,
  // the item is empty and parse_int refuses it, so a trailing comma is an error and not silently
  // dropped.
  while (start <= s.size()) {
    const std::size_t comma = s.find(',', start);
    const std::string item = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    int v = 0;
    if (!parse_int(item, v) || v < least) return false;
    out.push_back(v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return !out.empty();
}

// Appends to out, so listed problems and those on the command line run in the order in which the
// arguments were given. Text from '#' on is cut before trimming: "laplace3d:40  # small" yields
// "laplace3d:40", and a line with nothing left is skipped.
bool read_list(const std::string& path, std::vector<std::string>& out) {
  std::ifstream f(path);
  if (!f) return false;
  std::string line;
  while (std::getline(f, line)) {
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    const std::size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string::npos) continue;
    const std::size_t e = line.find_last_not_of(" \t\r");
    out.push_back(line.substr(b, e - b + 1));
  }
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
    // An option named here takes the next argument whatever it looks like, which is what lets
    // --type -2 through. A new option with a value must be added here as well as to the branches
    // below.
    const bool takes_value = arg == "--type" || arg == "--ordering" || arg == "--threads" || arg == "--nrhs" ||
                             arg == "--msglvl" || arg == "--dgemm-n" || arg == "--reps" || arg == "--warmup" ||
                             arg == "--list" || arg == "--precision" || arg == "--parts" || arg == "--load";
    if (takes_value) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "velquor_bench: %s needs a value (see --help)\n", arg.c_str());
        return 2;
      }
      const std::string value = argv[++i];
      bool good = true;
      if (arg == "--list") {
        good = read_list(value, o.problems);
      } else if (arg == "--threads") {
        good = parse_int_list(value, o.threads);
      } else if (arg == "--parts") {
        // 0 stands for the ordinary mode.
        good = parse_int_list(value, o.parts, 0);
      } else if (arg == "--precision") {
        // Values are limited to 0 and 1 because each one later indexes the two-element array
        // by_precision.
        good = parse_int_list(value, o.precisions, 0) &&
               std::all_of(o.precisions.begin(), o.precisions.end(), [](int v) { return v <= 1; });
      } else {
        // The chain ends in warmup without testing for it, so an integer option listed in
        // takes_value but forgotten here would quietly change the warm-up count.
        int* target = arg == "--type"       ? &o.type
                      : arg == "--ordering" ? &o.ordering
                      : arg == "--nrhs"     ? &o.nrhs
                      : arg == "--msglvl"   ? &o.msglvl
                      : arg == "--dgemm-n"  ? &o.dgemm_n
                      : arg == "--reps"     ? &o.reps
                      : arg == "--load"     ? &o.load
                                            : &o.warmup;
        good = parse_int(value, *target);
      }
      if (!good) {
        std::fprintf(stderr, "velquor_bench: bad value '%s' for %s (see --help)\n", value.c_str(), arg.c_str());
        return 2;
      }
      continue;
    }
    if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "velquor_bench: unknown option %s (see --help)\n", arg.c_str());
      return 2;
    }
    o.problems.push_back(arg);
  }
  if (o.problems.empty()) {
    std::fputs(kHelp, stderr);
    return 2;
  }
  if (o.nrhs < 1 || o.dgemm_n < 0 || o.reps < 1 || o.warmup < 0 || o.load < 0) {
    std::fprintf(stderr,
                 "velquor_bench: --nrhs and --reps must be positive, --warmup, --dgemm-n and --load not negative\n");
    return 2;
  }
  // Read before any run calls omp_set_num_threads, which would change the answer.
  if (o.threads.empty()) o.threads.push_back(omp_get_max_threads());

  // The dgemm and zgemm references at every thread count, measured once.
  std::map<int, double> dgemm, zgemm;
  for (int t : o.threads) {
    // A count given twice is measured once, while its problems still run for each mention. The
    // references use at least three timed calls even with --reps 1, because every printed ratio
    // divides by them.
    if (dgemm.count(t) != 0) continue;
    dgemm[t] = o.dgemm_n > 0 ? dgemm_gflops(o.dgemm_n, t, std::max(o.reps, 3)) : 0.0;
    zgemm[t] = o.dgemm_n > 0 ? zgemm_gflops(o.dgemm_n, t, std::max(o.reps, 3)) : 0.0;
    std::printf("kind=machine threads=%d dgemm_n=%d dgemm_gflops=%.3f zgemm_gflops=%.3f\n", t, o.dgemm_n,
                dgemm[t], zgemm[t]);
  }
  std::fflush(stdout);

  const bool rss_resettable = reset_peak_rss();
  const vqbench::BusyLoad busy(o.load);
  // Going on with fewer processes would make the load value printed by print_thread_ratio wrong,
  // so the program stops before the first problem.
  if (busy.running() != o.load) {
    std::fprintf(stderr, "velquor_bench: started %d of %d busy processes\n", busy.running(), o.load);
    return 2;
  }
  int status = 0;
  for (const std::string& source : o.problems) {
    Problem p;
    // A problem that cannot be loaded gets its own failed line and sets the exit status to 1; the
    // remaining problems still run.
    try {
      p = load(source, o.type);
    } catch (const std::exception& e) {
      std::printf("kind=run matrix=%s status=failed error=load reason=\"%s\"\n", source.c_str(), e.what());
      std::fflush(stdout);
      status = 1;
      continue;
    }
    // The unsymmetric types are matched by default: time the matching and
    // keep its rows for the operation count.
    std::vector<int> rows;
    // For the other types rows stays empty, and count_factor receives it that way.
    if (p.type == 11 || p.type == 13) {
      double seconds = 0.0;
      rows = matching_rows(p, seconds);
      std::printf("kind=matching matrix=%s n=%d nnz=%lld status=%s time_s=%.6f\n", p.name.c_str(), p.A.n,
                  static_cast<long long>(p.A.nnz()), rows.empty() ? "failed" : "ok", seconds);
    }
    // The one-thread figures per parts and precision value, for the ratios.
    std::map<std::pair<int, int>, RunFigures> one_thread;
    // Counts run in the order given, so a thread_ratio line needs the successful one-thread run to
    // come earlier: 1,8 prints one for 8, and a count listed ahead of 1 has nothing to be compared
    // with yet.
    for (int t : o.threads)
      for (int parts : o.parts) {
        // Fresh for every thread count and parts value, with both entries starting as not ok. The
        // precision ratio therefore appears only when both precisions ran and succeeded in this
        // very combination.
        std::array<RunFigures, 2> by_precision{};
        for (int precision : o.precisions) {
          Options run = o;
          run.precision = precision;
          const RunFigures f =
              run_problem(p, run, t, parts, is_complex_type(p.type) ? zgemm[t] : dgemm[t], rows, rss_resettable);
          if (!f.ok) status = 1;
          by_precision[static_cast<std::size_t>(precision)] = f;
          // The key leaves out the thread count, so each later run finds the one-thread figures of
          // its own parts and precision setting.
          const auto key = std::make_pair(parts, precision);
          if (t == 1 && f.ok) one_thread[key] = f;
          if (t != 1 && f.ok && one_thread.count(key) != 0) print_thread_ratio(p, o, t, parts, precision, one_thread[key], f);
        }
        if (by_precision[0].ok && by_precision[1].ok) print_precision_ratio(p, t, parts, by_precision[0], by_precision[1]);
      }
  }
  return status;
}
