// This library's direct solver against the sparse direct solvers Debian
// packages (CHOLMOD, UMFPACK, MUMPS), on the same problems, thread counts
// and right-hand side: analysis, factorization and one solve, each run in a
// fresh child process (this program again) so that its peak memory and its
// threads are its own and a crash of one solver ends only its run. The runs are interleaved (every solver and
// thread count once per repetition, the repetitions one after the other),
// so that a change of the machine's load falls on all of them alike; the
// medians are printed per problem, solver and thread count, with the
// load average seen over the repetitions, and a summary line per problem and
// thread count gives this library's times over the best peer's.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "peer_problems.hpp"
#include "peer_solvers.hpp"

namespace {

using vqbench::PeerProblem;
using vqbench::PeerRun;
using vqbench::PeerSolver;

// Printed to stdout with exit status 0 for --help, and to stderr with status 2 when no problem is
// given. The defaults it quotes (threads 1,4, three repetitions, 1e-10) are held separately in
// Options, so both places must change together.
const char* const kHelp =
    "usage: velquor_peer_bench [options] PROBLEM...\n"
    "\n"
    "Runs analysis, factorization and one solve (one right-hand side) of this\n"
    "library (phases 11, 22, 33 through the public entry, nested dissection)\n"
    "and of the peers that take the problem, each in a child process of its\n"
    "own, --reps times interleaved, and prints the medians.\n"
    "\n"
    "PROBLEM is NAME:K or a real Matrix Market file:\n"
    "  laplace3d:K    7-point Laplacian of a K^3 grid (type 2, SPD)\n"
    "  laplace27:K    27-point Laplacian of a K^3 grid (type 2)\n"
    "  laplace2d:K    5-point Laplacian of a K x K grid (type 2)\n"
    "  elasticity:K   3 unknowns per node, 27-point blocks (type 2)\n"
    "  kkt:K          saddle point, symmetric indefinite (type -2)\n"
    "  convdiff:K     upwinded convection-diffusion (type 11)\n"
    "  FILE.mtx       type -2 when the file is symmetric, else 11; FILE.mtx@2\n"
    "                 solves a symmetric file as SPD (type 2)\n"
    "\n"
    "solvers (those that take the type):\n"
    "  velquor        this library, nested dissection (iparam(2) = 2)\n"
    "  cholmod        CHOLMOD supernodal, its default ordering (type 2)\n"
    "  cholmod_metis  CHOLMOD supernodal with METIS (type 2)\n"
    "  umfpack        UMFPACK, default ordering, no refinement (type 11)\n"
    "  umfpack_metis  UMFPACK with METIS, no refinement (type 11)\n"
    "  mumps          MUMPS sequential library, default ordering\n"
    "                 (ICNTL(7) = 7), no refinement; SPD types as SYM = 1\n"
    "  mumps_metis    MUMPS given METIS_NodeND's order (ICNTL(7) = 1; the\n"
    "                 ordering's time counts in the analysis)\n"
    "\n"
    "options:\n"
    "  --threads L    comma list of thread counts (default 1,4): iparam(3) here;\n"
    "                 OMP_NUM_THREADS, OPENBLAS_NUM_THREADS and OMP_THREAD_LIMIT\n"
    "                 of every run's process, which also gets\n"
    "                 OMP_WAIT_POLICY=passive unless the environment sets it\n"
    "  --reps R       repetitions, the median is printed (default 3)\n"
    "  --solvers L    comma list of solvers (default all)\n"
    "  --accuracy E   a scaled residual above E is marked accuracy=poor\n"
    "                 (default 1e-10)\n"
    "  --list FILE    further problems from FILE, one per line ('#' comments)\n"
    "  --help         this text\n"
    "\n"
    "output: kind=run per problem, solver and thread count: status (ok, failed\n"
    "with phase= and the solver's code=, crashed with signal=, or skipped after\n"
    "an earlier failure), the ordering the solver reports, analysis_s factor_s\n"
    "solve_s total_s (medians of wall time), peak_kb (median of the peak\n"
    "resident memory above what the child held before the analysis),\n"
    "factor_entries (as each solver counts them: this library iparam(18),\n"
    "CHOLMOD lnz, UMFPACK nnz(L)+nnz(U)-n, MUMPS INFOG(29)), residual (largest\n"
    "||Ax-b||/(||A|| ||x||+||b||), infinity norms, over the repetitions),\n"
    "accuracy, refinement_steps (this library's iparam(7): steps it runs when\n"
    "pivots were perturbed), retries (MUMPS: factorizations repeated with a\n"
    "doubled ICNTL(14) after a workspace error; their time counts in factor_s),\n"
    "load1 (smallest..largest 1-minute load average\n"
    "before the runs). kind=summary per problem and thread count: for each\n"
    "phase and the total, the best peer (accurate runs only) and this\n"
    "library's time over its time. Exit status 1 when a run failed.\n";

// Defaults that main overwrites from the command line. --threads and --solvers replace their whole
// list, while --list and plain arguments both append to problems, so these run in the order in
// which they were given.
struct Options {
  std::vector<int> threads{1, 4};
  int reps = 3;
  double accuracy = 1e-10;
  std::vector<PeerSolver> solvers = vqbench::all_peer_solvers();
  std::vector<std::string> problems;
};

// If /proc/loadavg cannot be opened the extraction leaves v alone, so -1 means that no load is
// known.
double load1() {
  std::ifstream f("/proc/loadavg");
  double v = -1.0;
  f >> v;
  return v;
}

/// One run in a child process: this program again (--child), with the
/// thread count in OMP_NUM_THREADS, OPENBLAS_NUM_THREADS and
/// OMP_THREAD_LIMIT, which caps the solvers' own parallel regions too
/// (CHOLMOD opens fixed-size teams of its own). The outcome comes back
/// through a pipe; a child that dies gives ok = 0 with code = -signal.
PeerRun run_in_child(const char* self, PeerSolver s, const std::string& problem, int threads) {
  // A default PeerRun with code -1000 reports a failed pipe or fork. The value lies outside the
  // range that print_series reads as a signal, so it is printed as status=failed.
  PeerRun r;
  int fd[2];
  if (pipe(fd) != 0) {
    r.code = -1000;
    return r;
  }
  // The child inherits stdout and stderr. Flushing first puts the lines already printed ahead of
  // anything a solver writes there.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fd[0]);
    close(fd[1]);
    r.code = -1000;
    return r;
  }
  if (pid == 0) {
    close(fd[0]);
    // The write end of the pipe stays open across exec, so its number can be passed as text and
    // child_main can write to it.
    const std::string t = std::to_string(threads), out = std::to_string(fd[1]);
    // Set after the fork, so the parent's environment stays as it was, and before the exec,
    // because the OpenMP and BLAS runtimes read these variables when they start up in the new
    // process.
    setenv("OMP_NUM_THREADS", t.c_str(), 1);
    setenv("OPENBLAS_NUM_THREADS", t.c_str(), 1);
    setenv("OMP_THREAD_LIMIT", t.c_str(), 1);
    // Waiting threads sleep unless the caller's environment says otherwise:
    // on cores shared with other processes spinning waiters (the OpenMP
    // runtime's default) measure the scheduler, not the solver.
    setenv("OMP_WAIT_POLICY", "passive", 0);
    // The argument order is a contract with main and child_main: with argv[0] this makes six
    // arguments, which is how main recognises a child.
    execl(self, self, "--child", vqbench::solver_name(s), t.c_str(), out.c_str(), problem.c_str(),
          static_cast<char*>(nullptr));
    // Reached only when the exec failed. _exit leaves without running the exit handlers or
    // flushing the stdio buffers copied from the parent; the parent then reads no bytes and
    // reports -999.
    _exit(127);
  }
  // The parent must drop its own write end, or read would never see end of file after the child's
  // death and would block forever.
  close(fd[1]);
  std::size_t got = 0;
  // The record crosses the pipe as raw bytes. Both ends run the same executable, so the layout
  // agrees, but PeerRun must stay plain data: a pointer or a std::string in it would mean nothing
  // in this process.
  char* dst = reinterpret_cast<char*>(&r);
  // A read may deliver only part of the record, so the loop goes on until it is complete or until
  // end of file or an error stops it.
  while (got < sizeof r) {
    const ssize_t k = read(fd[0], dst + got, sizeof r - got);
    if (k <= 0) break;
    got += static_cast<std::size_t>(k);
  }
  close(fd[0]);
  int status = 0;
  // Reaps the child, so that no zombie is left per run, and fetches the status needed to tell a
  // signal from an ordinary exit.
  waitpid(pid, &status, 0);
  // Only a missing or short record counts as a dead child; once the whole record has arrived the
  // exit status is not looked at. A partly filled r is reset, so that no half-read figures remain.
  // A child that exits by itself without a record gives -999.
  if (got != sizeof r) {
    r = PeerRun{};
    r.code = WIFSIGNALED(status) ? -WTERMSIG(status) : -999;
  }
  return r;
}

/// The child's side: load the problem, run the solver, write the outcome.
int child_main(const char* solver, const char* threads, const char* fd, const char* problem) {
  PeerSolver s{};
  // The exit codes 2, 3 and 4 of this function do not reach the output: without a complete record
  // the parent reports -999 for each of them.
  if (!vqbench::parse_solver(solver, s)) return 2;
  const int t = std::atoi(threads), out = std::atoi(fd);
  PeerProblem p;
  try {
    p = vqbench::load_peer_problem(problem);
  } catch (const std::exception&) {
    return 4;
  }
  const PeerRun r = vqbench::run_peer_solver(s, p, t);
  std::fflush(stdout);
  return write(out, &r, sizeof r) == static_cast<ssize_t>(sizeof r) ? 0 : 3;
}

// Takes its argument by value because it sorts it. An even count gives the mean of the two middle
// values: 1, 2, 4, 10 gives m = 2 and 0.5 * (2 + 4) = 3. An empty vector gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

/// The repetitions of one (solver, threads) pair.
struct Series {
  // Successful runs only. With three repetitions and a failure in the second, runs holds one entry
  // and loads two, since the load is noted before each attempt, and the output says reps=1.
  std::vector<PeerRun> runs;
  std::vector<double> loads;
  // Once set, main starts no more runs for this pair, and print_series reports failure instead of
  // medians, even if earlier repetitions succeeded.
  bool failed = false;
  PeerRun failure;
};

/// The medians of a series that ran every time.
struct Figures {
  // Stays false for a failed series, which keeps that solver out of the comparison in
  // print_summary.
  bool ok = false;
  bool accurate = false;
  double analysis = 0.0, factor = 0.0, solve = 0.0;
};

// Prints one kind=run line in pieces and returns the medians for print_summary. The series must
// hold at least one attempt: main creates it just before a run, so it has either failed or has a
// first run to read.
Figures print_series(const PeerProblem& p, PeerSolver s, int threads, const Series& se, const Options& o) {
  Figures f;
  std::printf("kind=run problem=%s type=%d n=%d nnz=%lld solver=%s threads=%d reps=%zu", p.name.c_str(), p.type,
              p.A.n, static_cast<long long>(p.A.nnz()), vqbench::solver_name(s), threads, se.runs.size());
  const double lmin = se.loads.empty() ? -1.0 : *std::min_element(se.loads.begin(), se.loads.end());
  const double lmax = se.loads.empty() ? -1.0 : *std::max_element(se.loads.begin(), se.loads.end());
  if (se.failed) {
    const PeerRun& r = se.failure;
    // Undoes the encoding of run_in_child: code -11 with phase 0 becomes signal=11. The codes -999
    // and -1000 lie below -100, and a negative code that a solver returns comes with the phase it
    // failed in, so these go to the other branch.
    if (r.code < 0 && r.code > -100 && r.phase == 0)
      std::printf(" status=crashed signal=%d", -r.code);
    else
      std::printf(" status=failed phase=%d code=%d", r.phase, r.code);
    std::printf(" load1=%.1f..%.1f\n", lmin, lmax);
    return f;
  }
  std::vector<double> ta, tf, ts, tt, peak;
  double residual = 0.0;
  int refinement = 0, retries = 0;
  for (const PeerRun& r : se.runs) {
    retries = std::max(retries, r.retries);
    ta.push_back(r.analysis_s);
    tf.push_back(r.factor_s);
    ts.push_back(r.solve_s);
    // The total is formed per run before its median is taken, so total_s need not equal the sum of
    // the three printed medians. Analysis times 1, 2, 3 with factor times 5, 1, 3 have medians 2
    // and 3, but the totals 6, 3, 6 have median 6.
    tt.push_back(r.analysis_s + r.factor_s + r.solve_s);
    peak.push_back(static_cast<double>(r.peak_kb));
    residual = std::max(residual, r.residual);
    refinement = std::max(refinement, r.refinement_steps);
  }
  // The ordering name and the factor entries are taken from the first run alone; the times and the
  // peak memory are medians over all runs.
  const PeerRun& first = se.runs.front();
  f.ok = true;
  f.accurate = residual <= o.accuracy;
  f.analysis = median(ta);
  f.factor = median(tf);
  f.solve = median(ts);
  std::printf(
      " status=ok ordering=%s analysis_s=%.4f factor_s=%.4f solve_s=%.4f total_s=%.4f peak_kb=%.0f "
      "factor_entries=%.0f residual=%.2e accuracy=%s",
      first.ordering, f.analysis, f.factor, f.solve, median(tt), median(peak), first.factor_entries, residual,
      f.accurate ? "ok" : "poor");
  if (s == PeerSolver::velquor) std::printf(" refinement_steps=%d", refinement);
  if (s == PeerSolver::mumps || s == PeerSolver::mumps_metis) std::printf(" retries=%d", retries);
  std::printf(" load1=%.1f..%.1f\n", lmin, lmax);
  return f;
}

/// This library's time over the best accurate peer's, per phase and total.
void print_summary(const PeerProblem& p, int threads, const std::map<PeerSolver, Figures>& figs) {
  // Without a successful run of this library there is nothing to divide, so the line ends with a
  // status instead of ratios.
  const auto own = figs.find(PeerSolver::velquor);
  std::printf("kind=summary problem=%s threads=%d", p.name.c_str(), threads);
  if (own == figs.end() || !own->second.ok) {
    std::printf(" status=no_velquor_run\n");
    return;
  }
  const char* names[4] = {"analysis", "factor", "solve", "total"};
  for (int phase = 0; phase < 4; ++phase) {
    // The total compared here is the sum of the three phase medians, since Figures does not keep
    // the per-run totals.
    auto time = [phase](const Figures& f) {
      return phase == 0 ? f.analysis : phase == 1 ? f.factor : phase == 2 ? f.solve : f.analysis + f.factor + f.solve;
    };
    const char* best = nullptr;
    double best_t = 0.0;
    // The best peer is sought anew for each phase, so one line can name different solvers for
    // analysis and factor. On a tie the earlier solver in PeerSolver order stays, as the
    // comparison is strict.
    for (const auto& [s, f] : figs) {
      if (s == PeerSolver::velquor || !f.ok || !f.accurate) continue;
      if (best == nullptr || time(f) < best_t) {
        best = vqbench::solver_name(s);
        best_t = time(f);
      }
    }
    if (best == nullptr)
      std::printf(" %s_best=none", names[phase]);
    else
      std::printf(" %s_best=%s %s_ratio=%.3f", names[phase], best, names[phase],
                  best_t > 0.0 ? time(own->second) / best_t : 0.0);
  }
  std::printf("\n");
}

// Accepts whole numbers from 1 to 1024 separated by commas. On false, out may hold the items read
// so far; main exits then, so they are not used.
bool parse_int_list(const std::string& s, std::vector<int>& out) {
  out.clear();
  std::size_t start = 0;
  // The bound is <= so that a trailing comma is noticed: for "1," the second pass starts at 2, the
  // string's length, finds an empty item and rejects the list.
  while (start <= s.size()) {
    const std::size_t comma = s.find(',', start);
    const std::string item = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    char* end = nullptr;
    const long v = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || v < 1 || v > 1024) return false;
    out.push_back(static_cast<int>(v));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return !out.empty();
}

// Splits like parse_int_list and fails on the first name that vqbench::parse_solver refuses. The
// order given is the order of the runs within a repetition and of the printed lines.
bool parse_solvers(const std::string& s, std::vector<PeerSolver>& out) {
  out.clear();
  std::size_t start = 0;
  while (start <= s.size()) {
    const std::size_t comma = s.find(',', start);
    PeerSolver v{};
    if (!vqbench::parse_solver(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start), v))
      return false;
    out.push_back(v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return !out.empty();
}

// Appends to out, so several lists and plain arguments add up. False means only that the file
// could not be opened; the entries themselves are checked when main loads them.
bool read_list(const std::string& path, std::vector<std::string>& out) {
  std::ifstream f(path);
  if (!f) return false;
  std::string line;
  while (std::getline(f, line)) {
    // A '#' cuts the line wherever it stands, so a file name containing one cannot be listed. The
    // trimming also drops the carriage return of DOS line ends.
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    const std::size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string::npos) continue;
    out.push_back(line.substr(b, line.find_last_not_of(" \t\r") - b + 1));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the option parsing, which would reject --child as unknown.
  if (argc == 6 && std::string(argv[1]) == "--child") return child_main(argv[2], argv[3], argv[4], argv[5]);
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--threads" || arg == "--reps" || arg == "--solvers" || arg == "--accuracy" || arg == "--list") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "velquor_peer_bench: %s needs a value (see --help)\n", arg.c_str());
        return 2;
      }
      const std::string v = argv[++i];
      char* end = nullptr;
      bool good = true;
      if (arg == "--threads") {
        good = parse_int_list(v, o.threads);
      } else if (arg == "--solvers") {
        good = parse_solvers(v, o.solvers);
      } else if (arg == "--list") {
        good = read_list(v, o.problems);
      } else if (arg == "--reps") {
        o.reps = static_cast<int>(std::strtol(v.c_str(), &end, 10));
        // An empty value also ends at the terminator but parses as 0, which the lower bound
        // rejects.
        good = *end == '\0' && o.reps >= 1 && o.reps <= 1000;
      } else {
        o.accuracy = std::strtod(v.c_str(), &end);
        // The comparison with zero also turns away a NaN threshold, since it is false for NaN.
        good = *end == '\0' && o.accuracy > 0.0;
      }
      if (!good) {
        std::fprintf(stderr, "velquor_peer_bench: bad value '%s' for %s (see --help)\n", v.c_str(), arg.c_str());
        return 2;
      }
      continue;
    }
    // rfind with position 0 tests only the start of the string. An argument with a single dash,
    // other than -h, is taken as a problem name.
    if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "velquor_peer_bench: unknown option %s (see --help)\n", arg.c_str());
      return 2;
    }
    o.problems.push_back(arg);
  }
  if (o.problems.empty()) {
    std::fputs(kHelp, stderr);
    return 2;
  }
  // Shows the policy the children will get: run_in_child sets passive only where the environment
  // has no value.
  const char* wait = std::getenv("OMP_WAIT_POLICY");
  std::printf("kind=setup reps=%d wait_policy=%s load1=%.1f\n", o.reps, wait != nullptr ? wait : "passive", load1());
  int exit_status = 0;
  for (const std::string& source : o.problems) {
    // The parent loads the problem for its name, type and size and to catch a bad source before
    // any run; each child loads it again from the same source string.
    PeerProblem p;
    try {
      p = vqbench::load_peer_problem(source);
    } catch (const std::exception& e) {
      std::printf("kind=run problem=%s status=failed error=load reason=\"%s\"\n", source.c_str(), e.what());
      exit_status = 1;
      continue;
    }
    std::map<std::pair<PeerSolver, int>, Series> series;
    for (int rep = 0; rep < o.reps; ++rep)
      for (int t : o.threads)
        for (PeerSolver s : o.solvers) {
          // A solver that does not take the type gets no entry in series, and the printing loop
          // below skips it by that absence.
          if (!vqbench::applies(s, p.type)) continue;
          Series& se = series[{s, t}];
          if (se.failed) continue;  // a solver that failed once is not run again
          se.loads.push_back(load1());
          // /proc/self/exe names the running program whatever argv[0] or the current directory is,
          // and in the forked child it still points to the same executable.
          const PeerRun r = run_in_child("/proc/self/exe", s, source, t);
          if (r.ok != 0) {
            se.runs.push_back(r);
          } else {
            se.failed = true;
            se.failure = r;
          }
        }
    for (int t : o.threads) {
      std::map<PeerSolver, Figures> figs;
      for (PeerSolver s : o.solvers) {
        const auto it = series.find({s, t});
        if (it == series.end()) continue;
        figs[s] = print_series(p, s, t, it->second, o);
        if (it->second.failed) exit_status = 1;
      }
      print_summary(p, t, figs);
    }
    std::fflush(stdout);
  }
  return exit_status;
}
