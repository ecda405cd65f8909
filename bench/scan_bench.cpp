// The cost of the scan that follows a factorization without perturbed
// pivots (pivots at rounding level or small against their row and column,
// the factor's growth; interface/factor_scan.hpp) against the
// factorization itself.
//
// For each problem and thread count: the analysis (phase 11) once, then
// --reps timed factorizations (phase 22, after --warmup untimed ones)
// through the public entry, and --reps timed scans of the factor the last
// one left, run as the end of a factorization runs them (the numerical
// step of the same handle, on the same thread count).  One line per run:
//   factor_s      median wall time of phase 22 (the scan included)
//   scan_s        median wall time of the scan alone
//   scan_ratio    scan_s / (factor_s - scan_s): the scan's share of what
//                 the factorization costs without it
//   factor_min_s, scan_min_s, min_ratio: the same from the fastest runs
//                 (steadier where other processes share the cores)
//   marks         what the scan found (rounding, grown, or none)
// Problems are generated matrices NAME:K as the benchmark program takes them
// (bench/generators.hpp), with @TYPE to solve them as another matrix type
// (laplace3d:30@-2); the matching and scaling of the type's defaults unless
// --unmatched.
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/threads.hpp"
#include "common/vector_helpers.hpp"
#include "generators.hpp"
#include "interface/factor_top.hpp"
#include "interface/factor_views.hpp"
#include "interface/handle.hpp"
#include "interface/step_driver.hpp"
#include "matrix_market.hpp"
#define VELQUOR_ABI_NAMESPACE velquor_abi
#include "velquor.h"

extern "C" void openblas_set_num_threads(int threads);

namespace {

const char* const kHelp =
    "usage: velquor_scan_bench [options] NAME:K[@TYPE]...\n"
    "\n"
    "Times the factorization (phase 22) and the scan of its factor that\n"
    "decides whether one substitution is trusted (rounding-level and small\n"
    "pivots, growth), and prints scan_ratio = scan / (factorization - scan).\n"
    "\n"
    "options:\n"
    "  --threads P   comma list of thread counts (default 1)\n"
    "  --reps R      timed repetitions, the median is reported (default 5)\n"
    "  --warmup W    untimed factorizations (and scans) first (default 1)\n"
    "  --scan-reps S timed scans (default: R)\n"
    "  --unmatched   iparam(11) = iparam(13) = 0 for every problem\n"
    "  --after-factorization  each timed scan follows a factorization (the\n"
    "                cache as a factorization leaves it)\n"
    "  --help        this text\n";

bool is_mirrored(int type) { return std::abs(type) % 2 == 0; }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Options {
  std::vector<int> threads{1};
  int reps = 5;
  int warmup = 1;
  int scan_reps = 0;  // 0: reps
  bool unmatched = false;
  bool after_factorization = false;
};

struct Handle64 {
  void* slots[64] = {};
  int iparam[64] = {};
  double dparam[64] = {};
  int type = 0;
  int n = 0;
  vqsupport::Csr A;

  int call(int phase) {
    int max_fac = 1, mnum = 1, nb = 1, msg = 0, error = 0, idum = 0;
    double ddum = 0.0;
    velquor_abi::velquor(slots, &max_fac, &mnum, &type, &phase, &n, A.a.data(), A.ia.data(), A.ja.data(), &idum,
                         &nb, iparam, &msg, &ddum, &ddum, &error, dparam);
    return error;
  }
};

// The step arguments of the handle's matrix 1 as the solver driver gives
// them to a factorization (interface/driver.cpp).
velquor::StepArgs step_args(Handle64& h, std::int32_t& n) {
  velquor::Handle hd(h.slots);
  velquor::ControlBlock& c = *hd.control();
  velquor::StepArgs s;
  s.phase = 22;
  s.n = &n;
  s.matrix_number = 1;
  s.a = h.A.a.data();
  s.ia = h.A.ia.data();
  s.ja = h.A.ja.data();
  s.ctl = &c;
  s.fact_record = hd.fact_record(1);
  s.factor_values = reinterpret_cast<double*>(s.fact_record[velquor::fact::values]);
  namespace slot = velquor::slot;
  s.areas.struc_s0 = hd.area<std::int64_t>(slot::struc_s0);
  s.areas.struc_s1 = hd.area<std::int64_t>(slot::struc_s1);
  s.areas.struc_s2 = hd.area<std::int64_t>(slot::struc_s2);
  s.areas.struc_fi = hd.area<std::int64_t>(slot::struc_fi);
  s.areas.work_i0 = hd.area<std::int64_t>(slot::work_i0);
  s.areas.work_r0 = hd.area<std::int64_t>(slot::work_r0);
  s.areas.cgs_arr = hd.area<std::int64_t>(slot::cgs_arr);
  s.areas.up_uplen = hd.area<std::int64_t>(slot::up_uplen);
  s.match_perm = hd.area<std::int32_t>(slot::match_perm);
  s.scale_factors = hd.area<double>(slot::scale_factors);
  s.step = 4;
  s.iparam = h.iparam;
  return s;
}

void run(const std::string& source, int threads, const Options& o) {
  const std::size_t colon = source.find(':');
  const std::size_t at = source.find('@');
  if (colon == std::string::npos) throw std::invalid_argument("not NAME:K: " + source);
  const std::string gen = source.substr(0, colon);
  const int k = std::atoi(source.c_str() + colon + 1);
  Handle64 h;
  h.type = at != std::string::npos ? std::atoi(source.c_str() + at + 1) : vqbench::default_type(gen);
  h.A = vqbench::generate(gen, k, is_mirrored(h.type) ? vqsupport::Layout::upper : vqsupport::Layout::full);
  h.n = h.A.n;
  int solver = 0, error = 0;
  velquor_abi::velquorinit(h.slots, &h.type, &solver, h.iparam, h.dparam, &error);
  h.iparam[0] = 1;
  h.iparam[2] = threads;  // iparam(3)
  if (o.unmatched) h.iparam[10] = h.iparam[12] = 0;  // iparam(11), iparam(13)
  omp_set_num_threads(threads);
  openblas_set_num_threads(threads);
  if ((error = h.call(11)) != 0) {
    std::printf("problem=%s threads=%d status=failed phase=11 error=%d\n", source.c_str(), threads, error);
    h.call(-1);
    return;
  }
  std::vector<double> factor;
  for (int r = 0; r < o.warmup + o.reps; ++r) {
    const double t0 = velquor::wall_time();
    error = h.call(22);
    const double t = velquor::wall_time() - t0;
    if (error != 0) break;
    if (r >= o.warmup) factor.push_back(t);
  }
  if (error != 0) {
    std::printf("problem=%s threads=%d status=failed phase=22 error=%d\n", source.c_str(), threads, error);
    h.call(-1);
    return;
  }
  std::int32_t n = h.n;
  std::vector<double> scan;
  std::int64_t marks = 0;
  int supernodes = 0;
  {
    velquor::StepArgs s = step_args(h, n);
    supernodes = velquor::symbolic_factor(*s.ctl, s.areas).nsuper;
    velquor::NumericalStep step(s);
    if (step.begin_factorization() == nullptr) throw std::runtime_error("no kernel serves the type");
    const velquor::ThreadScope scope(threads);
    velquor::FactorInfo info;
    const int reps = o.scan_reps > 0 ? o.scan_reps : o.reps;
    for (int r = 0; r < o.warmup + reps; ++r) {
      if (o.after_factorization) {
        // A factorization (whose own scan ends it) right before each scan:
        // the cache holds what a factorization leaves.
        h.call(22);
        if (step.begin_factorization() == nullptr) throw std::runtime_error("no kernel serves the type");
      }
      const double t0 = velquor::wall_time();
      marks = step.scan_factor(0, info);
      const double t = velquor::wall_time() - t0;
      if (r >= o.warmup) scan.push_back(t);
    }
  }
  const double fs = median(factor), ss = median(scan);
  const double fmin = *std::min_element(factor.begin(), factor.end());
  const double smin = *std::min_element(scan.begin(), scan.end());
  const char* found = marks == 0 ? "none"
                      : (marks & velquor::fact_use::made_rounding_pivot) != 0
                          ? ((marks & velquor::fact_use::made_grown) != 0 ? "rounding,grown" : "rounding")
                          : "grown";
  std::printf("problem=%s type=%d n=%d nnz=%lld threads=%d supernodes=%d factor_entries=%d factor_s=%.6f scan_s=%.6f "
              "scan_ratio=%.4f factor_min_s=%.6f scan_min_s=%.6f min_ratio=%.4f marks=%s\n",
              source.c_str(), h.type, h.n, static_cast<long long>(h.A.nnz()), threads, supernodes, h.iparam[17], fs, ss,
              fs > ss ? ss / (fs - ss) : 0.0, fmin, smin, fmin > smin ? smin / (fmin - smin) : 0.0, found);
  std::fflush(stdout);
  h.call(-1);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> problems;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    try {
      if (a == "--help") {
        std::fputs(kHelp, stdout);
        return 0;
      } else if (a == "--threads") {
        o.threads.clear();
        const std::string v = value();
        for (std::size_t p = 0; p < v.size();) {
          const std::size_t q = v.find(',', p);
          o.threads.push_back(std::atoi(v.substr(p, q - p).c_str()));
          p = q == std::string::npos ? v.size() : q + 1;
        }
      } else if (a == "--reps") {
        o.reps = std::max(1, std::atoi(value().c_str()));
      } else if (a == "--warmup") {
        o.warmup = std::max(0, std::atoi(value().c_str()));
      } else if (a == "--scan-reps") {
        o.scan_reps = std::max(1, std::atoi(value().c_str()));
      } else if (a == "--after-factorization") {
        o.after_factorization = true;
      } else if (a == "--unmatched") {
        o.unmatched = true;
      } else if (!a.empty() && a[0] == '-') {
        throw std::invalid_argument("unknown option " + a);
      } else {
        problems.push_back(a);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "velquor_scan_bench: %s\n%s", e.what(), kHelp);
      return 2;
    }
  }
  if (problems.empty()) {
    std::fputs(kHelp, stderr);
    return 2;
  }
  int status = 0;
  for (const std::string& p : problems)
    for (int t : o.threads) {
      try {
        run(p, t, o);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "velquor_scan_bench: %s: %s\n", p.c_str(), e.what());
        status = 1;
      }
    }
  return status;
}
