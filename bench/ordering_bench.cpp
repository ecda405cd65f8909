// Ordering benchmark: the library's nested dissection against METIS 5's
// METIS_NodeND on the same graphs in the same run.
//
// For every graph it prints the entries of the Cholesky factor L (diagonal
// included) under each ordering, the ordering times (median of --repeat
// runs) and their ratios to METIS: the sequential ordering
// (METIS41VELQUOR_NodeND_velquor, the analysis's option choice) and the
// parallel one (METIS_NodeND_velquor on --threads threads).  With --phase11
// it also times the whole analysis (phase 11: adjacency, ordering, symbolic
// factorization, entry map, update tables) against METIS_NodeND plus the
// same analysis given METIS's permutation (iparam(5) = 1), measured in one
// run.  METIS is called here only as the reference.
#include <metis.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "generators.hpp"
#include "matrix_market.hpp"
#include "velquor.h"

extern "C" {
// C linkage carries no parameter types, so the linker cannot catch a mismatch between this
// hand-written declaration and the definition. Change both together.
void METIS41VELQUOR_NodeND_velquor(int* n, int* xadj, int* adjncy, int* numflag, int* options,
                                   int* perm, int* iperm, int* ndomains, int* ddist, int* count,
                                   int* error, int* parts);
// The tail of the argument list is ordered differently from the sequential entry: here the thread
// count comes before ddist and another count follows it. As these are all int pointers, swapped
// arguments would still compile.
void METIS_NodeND_velquor(int* n, int* xadj, int* adjncy, int* numflag, int* options, int* perm,
                          int* iperm, int* nthreads, int* ddist, int* ndomains, int* error,
                          int* ignored);
}

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// CPU time of the calling thread: the sequential orderings run on it, and on
// a loaded machine it is the fair measure of their work (wall time counts the
// waits for a core).
double thread_cpu_seconds() {
  // This clock covers the calling thread only. Work done by other OpenMP threads is not in it,
  // which is why main prints CPU times for METIS and the sequential ordering but not for the
  // parallel one.
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

/// 0-based symmetric adjacency without self loops.
struct Graph {
  std::string name;
  int n = 0;
  // The neighbours of vertex i are adjncy[xadj[i]] up to, but not including, adjncy[xadj[i + 1]],
  // in ascending order. Each edge is stored twice, once from either end, and xadj has n + 1
  // entries.
  std::vector<int> xadj, adjncy;
  vqsupport::Csr upper;  // the matrix for the phase-11 runs (symmetric storage)
};

// Accepts 1-based CSR holding one triangle or the full matrix, and symmetrizes the pattern by
// entering each off-diagonal entry in the lists of both its row and its column. The values of A
// are not read; the matrix in `upper` gets new ones.
Graph from_pattern(const std::string& name, const vqsupport::Csr& A) {
  Graph g;
  g.name = name;
  g.n = A.n;
  std::vector<std::vector<int>> adj(static_cast<std::size_t>(A.n));
  for (int i = 0; i < A.n; ++i) {
    for (int k = A.ia[static_cast<std::size_t>(i)] - 1; k < A.ia[static_cast<std::size_t>(i) + 1] - 1; ++k) {
      const int j = A.ja[static_cast<std::size_t>(k)] - 1;
      // The ordering routines get a graph without self loops; the diagonal returns only in the
      // upper matrix below.
      if (j == i) continue;
      adj[static_cast<std::size_t>(i)].push_back(j);
      adj[static_cast<std::size_t>(j)].push_back(i);
    }
  }
  g.xadj.assign(1, 0);
  for (auto& l : adj) {
    // With full storage an edge arrives twice: entries (1,2) and (2,1) make list 0 hold {1, 1}.
    // std::unique drops only adjacent duplicates, so the sort must come first. It also gives the
    // ascending columns that the upper triangle below relies on.
    std::sort(l.begin(), l.end());
    l.erase(std::unique(l.begin(), l.end()), l.end());
    g.adjncy.insert(g.adjncy.end(), l.begin(), l.end());
    g.xadj.push_back(static_cast<int>(g.adjncy.size()));
  }
  // Upper triangle with the diagonal, values making it diagonally dominant.
  vqsupport::Csr& U = g.upper;
  U.n = U.m = A.n;
  U.symmetric = true;
  // Row pointers and columns of this matrix are 1-based, unlike xadj and adjncy, hence the first
  // pointer of 1 and the + 1 on the indices below.
  U.ia.assign(1, 1);
  for (int i = 0; i < A.n; ++i) {
    U.ja.push_back(i + 1);
    // The off-diagonal entries of a full row add up to its degree in absolute value, so degree + 1
    // makes each row strictly dominant and the symmetric matrix positive definite. A vertex with 3
    // neighbours gets 4 against three entries of -1.
    U.a.push_back(static_cast<double>(adj[static_cast<std::size_t>(i)].size()) + 1.0);
    for (int j : adj[static_cast<std::size_t>(i)]) {
      if (j > i) {
        U.ja.push_back(j + 1);
        U.a.push_back(-1.0);
      }
    }
    U.ia.push_back(static_cast<int>(U.ja.size()) + 1);
  }
  return g;
}

// Upper triangle of the 5-point Laplacian on a k x k grid. Each point emits its diagonal and the
// links to its right and upper neighbours only, so every edge appears once, from its
// lower-numbered end. Numbers are 1-based with x running fastest: for k = 3 the point (2, 1) is 1
// + 2 + 3 = 6.
vqsupport::Csr grid2d(int k) {
  std::vector<int> r, c;
  std::vector<double> v;
  auto id = [k](int x, int y) { return 1 + x + k * y; };
  for (int y = 0; y < k; ++y) {
    for (int x = 0; x < k; ++x) {
      r.push_back(id(x, y));
      c.push_back(id(x, y));
      v.push_back(4.0);
      if (x + 1 < k) {
        r.push_back(id(x, y));
        c.push_back(id(x + 1, y));
        v.push_back(-1.0);
      }
      if (y + 1 < k) {
        r.push_back(id(x, y));
        c.push_back(id(x, y + 1));
        v.push_back(-1.0);
      }
    }
  }
  return vqsupport::from_triplets(k * k, r, c, v, vqsupport::Layout::upper, true);
}

// Upper triangle of the operator linking each point of a k^3 grid to all points at most one step
// away in every direction, diagonals included.
vqsupport::Csr grid27(int k) {
  std::vector<int> r, c;
  std::vector<double> v;
  auto id = [k](int x, int y, int z) { return 1 + x + k * (y + k * z); };
  for (int z = 0; z < k; ++z)
    for (int y = 0; y < k; ++y)
      for (int x = 0; x < k; ++x)
        for (int dz = -1; dz <= 1; ++dz)
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int X = x + dx, Y = y + dy, Z = z + dz;
              // Without this test a point outside the grid would be numbered as some other row's
              // point, linking vertices that are not neighbours.
              if (X < 0 || Y < 0 || Z < 0 || X >= k || Y >= k || Z >= k) continue;
              // Keeps the diagonal and the higher-numbered neighbours only. An interior point thus
              // emits 14 of its 27 stencil entries: itself and 13 others.
              if (id(X, Y, Z) < id(x, y, z)) continue;
              r.push_back(id(x, y, z));
              c.push_back(id(X, Y, Z));
              v.push_back(id(X, Y, Z) == id(x, y, z) ? 27.0 : -1.0);
            }
  return vqsupport::from_triplets(k * k * k, r, c, v, vqsupport::Layout::upper, true);
}

/// Entries of L (diagonal included) for the order perm (perm[p] = vertex at
/// position p): elimination tree and row subtrees.
std::int64_t factor_entries(const Graph& g, const std::vector<int>& perm) {
  // Counts without forming the factor: the first pass builds the elimination tree, the second
  // walks the tree once per row of L. Memory stays proportional to n, and the time of the second
  // pass to the graph's size plus the count. The count is 64-bit because fill can exceed the int
  // range.
  const int n = g.n;
  std::vector<int> iperm(static_cast<std::size_t>(n));
  // Inverts perm, which must be a true permutation: a value out of range would write outside the
  // array. Both callers check with is_perm first.
  for (int p = 0; p < n; ++p) iperm[static_cast<std::size_t>(perm[static_cast<std::size_t>(p)])] = p;
  std::vector<int> parent(static_cast<std::size_t>(n), -1), ancestor(static_cast<std::size_t>(n), -1);
  for (int k = 0; k < n; ++k) {
    const int v = perm[static_cast<std::size_t>(k)];
    for (int e = g.xadj[static_cast<std::size_t>(v)]; e < g.xadj[static_cast<std::size_t>(v) + 1]; ++e) {
      int i = iperm[static_cast<std::size_t>(g.adjncy[static_cast<std::size_t>(e)])];
      // Climbs from each earlier neighbour of k to the root of its current subtree, then makes k
      // the parent of that root. For the path 0-1-2 in natural order, step 1 sets parent[0] = 1
      // and step 2 sets parent[1] = 2.
      while (i != -1 && i < k) {
        const int next = ancestor[static_cast<std::size_t>(i)];
        // Path compression: visited vertices now point straight at k, so later climbs skip the
        // stretch already walked. The true tree is kept apart in parent, which is set only for a
        // vertex that had no ancestor yet.
        ancestor[static_cast<std::size_t>(i)] = k;
        if (next == -1) parent[static_cast<std::size_t>(i)] = k;
        i = next;
      }
    }
  }
  std::vector<int> mark(static_cast<std::size_t>(n), -1);
  // Starts at n for the diagonal entries; the loop adds the ones below it.
  std::int64_t count = n;
  for (int k = 0; k < n; ++k) {
    mark[static_cast<std::size_t>(k)] = k;
    const int v = perm[static_cast<std::size_t>(k)];
    for (int e = g.xadj[static_cast<std::size_t>(v)]; e < g.xadj[static_cast<std::size_t>(v) + 1]; ++e) {
      int i = iperm[static_cast<std::size_t>(g.adjncy[static_cast<std::size_t>(e)])];
      // The columns present in row k of L are the vertices on the tree paths from the earlier
      // neighbours of k up towards k. The mark stops a climb where a previous one of the same row
      // passed, so no column counts twice. For the cycle 0-1-2-3-0 in natural order, rows 1, 2 and
      // 3 add 1, 1 and 3, giving 4 + 5 = 9: four diagonals, four edges and one fill entry.
      while (i < k && mark[static_cast<std::size_t>(i)] != k) {
        mark[static_cast<std::size_t>(i)] = k;
        ++count;
        i = parent[static_cast<std::size_t>(i)];
      }
    }
  }
  return count;
}

// As many values as positions, all in range and none repeated, means each vertex occurs exactly
// once. The range test must precede the look-up in seen. An array left at its initial zeros fails
// on the second zero when it has more than one entry.
bool is_perm(const std::vector<int>& p) {
  std::vector<char> seen(p.size(), 0);
  for (int v : p) {
    if (v < 0 || static_cast<std::size_t>(v) >= p.size() || seen[static_cast<std::size_t>(v)]) return false;
    seen[static_cast<std::size_t>(v)] = 1;
  }
  return true;
}

// Takes a copy, so the caller's samples keep their order. For an even count it returns the upper
// of the two middle values: of four samples, the third smallest. The vector must not be empty,
// which the lower bound of 1 on --repeat ensures.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Result {
  // Set to -1 when a run failed or its result is no permutation, since no factor can be counted
  // then.
  std::int64_t nnz_l = 0;
  // Median wall time in seconds.
  double time = 0;
  double cpu = 0;  // median thread CPU time (sequential orderings)
  bool ok = true;
  std::uint64_t checksum = 0;  // FNV-1a of perm and iperm (last run)
};

// FNV-1a hash of an order's perm and iperm: two runs that print the same
// checksum gave the same order.
std::uint64_t order_checksum(const std::vector<int>& perm, const std::vector<int>& iperm) {
  std::uint64_t h = 1469598103934665603ull;
  for (const auto* v : {&perm, &iperm}) {
    for (int x : *v) {
      // Takes the bytes by shifting, lowest first, so the hash does not depend on the machine's
      // byte order: 258 feeds 2, 1, 0, 0. The cast to unsigned keeps the shift well defined for
      // negative values too.
      for (int b = 0; b < 4; ++b) {
        h ^= static_cast<std::uint64_t>((static_cast<unsigned>(x) >> (8 * b)) & 0xffu);
        h *= 1099511628211ull;
      }
    }
  }
  return h;
}

// The times are medians over all repeats, while the permutation that is checked and counted is the
// one from the last run. A failure in any repeat makes the whole result not ok. The graph is not
// const because METIS takes plain pointers.
Result run_metis(Graph& g, int repeat) {
  Result r;
  std::vector<int> perm(static_cast<std::size_t>(g.n)), iperm(static_cast<std::size_t>(g.n));
  std::vector<double> times, cpus;
  for (int k = 0; k < repeat; ++k) {
    idx_t opts[METIS_NOPTIONS];
    METIS_SetDefaultOptions(opts);
    // Must follow METIS_SetDefaultOptions, which would otherwise overwrite it. The adjacency and
    // the resulting permutation are 0-based.
    opts[METIS_OPTION_NUMBERING] = 0;
    idx_t n = g.n;
    const auto t0 = Clock::now();
    const double c0 = thread_cpu_seconds();
    // Passing int arrays requires a METIS whose idx_t is a 32-bit int; with a 64-bit idx_t this
    // call would not compile.
    const int rc = METIS_NodeND(&n, g.xadj.data(), g.adjncy.data(), nullptr, opts, perm.data(), iperm.data());
    cpus.push_back(thread_cpu_seconds() - c0);
    times.push_back(seconds_since(t0));
    r.ok = r.ok && rc == METIS_OK;
  }
  r.time = median(times);
  r.cpu = median(cpus);
  r.ok = r.ok && is_perm(perm);
  r.nnz_l = r.ok ? factor_entries(g, perm) : -1;
  return r;
}

// The option set the analysis passes (tuned when a vertex is dense).
std::array<int, 8> analysis_options(const Graph& g) {
  // Finds the largest degree and compares it with n / 8 in integer arithmetic. For n = 2000 a
  // vertex with 250 neighbours is enough to select the tuned set, as happens for a matrix with one
  // nearly full row.
  int d = 1;
  for (int i = 0; i < g.n; ++i) d = std::max(d, g.xadj[static_cast<std::size_t>(i) + 1] - g.xadj[static_cast<std::size_t>(i)]);
  if (d >= g.n / 8) return {1, 3, 1, 2, 0, 1, 200, 1};
  return {0, 0, 0, 0, 0, 0, 0, 0};
}

// Mirrors run_metis so that the two results can be compared directly: same repeats, same clocks,
// same check and count on the last permutation. `threads` is used by the parallel entry only and
// `domains` by the sequential one only.
Result run_own(Graph& g, int repeat, bool parallel, int threads, int domains) {
  Result r;
  std::vector<int> perm(static_cast<std::size_t>(g.n)), iperm(static_cast<std::size_t>(g.n));
  std::vector<int> ddist(512, -1);
  std::vector<double> times, cpus;
  for (int k = 0; k < repeat; ++k) {
    // Options and scalar arguments are rebuilt for each repeat because they are passed by pointer;
    // every run starts from the same values whatever the call writes to them. The degree scan
    // stays outside the timed section.
    std::array<int, 8> opts = analysis_options(g);
    int n = g.n, numflag = 0, count = 0, error = 0, parts = 1, nd = domains, nthreads = threads;
    const auto t0 = Clock::now();
    const double c0 = thread_cpu_seconds();
    if (parallel) {
      omp_set_num_threads(threads);
      METIS_NodeND_velquor(&n, g.xadj.data(), g.adjncy.data(), &numflag, opts.data(), perm.data(),
                           iperm.data(), &nthreads, ddist.data(), &count, &error, nullptr);
    } else {
      METIS41VELQUOR_NodeND_velquor(&n, g.xadj.data(), g.adjncy.data(), &numflag, opts.data(), perm.data(),
                                    iperm.data(), &nd, ddist.data(), &count, &error, &parts);
    }
    cpus.push_back(thread_cpu_seconds() - c0);
    times.push_back(seconds_since(t0));
    r.ok = r.ok && error == 0;
  }
  r.time = median(times);
  r.cpu = median(cpus);
  r.ok = r.ok && is_perm(perm);
  r.nnz_l = r.ok ? factor_entries(g, perm) : -1;
  // Taken even when the result is not ok, so it identifies what the last run left in both arrays,
  // not that the order is valid.
  r.checksum = order_checksum(perm, iperm);
  return r;
}

// Phase 11 of the solver on the graph's SPD matrix; with a caller
// permutation (iparam(5) = 1) when perm is given.  Returns the wall time.
int g_msglvl = 0;  // --msglvl: the solver's statistics of every phase-11 run

// Each call uses a fresh handle, so no analysis is carried over from one measurement to the next.
// perm0 is 0-based and gives the vertex at each position; a null pointer leaves the ordering to
// the solver.
double phase11(Graph& g, int threads, int parallel_ordering, const std::vector<int>* perm0) {
  vqsupport::Csr& A = g.upper;
  int n = A.n, type = 2, solver = 0, error = 0, phase = 11, maxfct = 1, mnum = 1, nb = 1, msglvl = g_msglvl;
  std::array<void*, 64> handle{};
  std::array<int, 64> iparam{};
  std::array<double, 64> dparam{};
  // The settings below must come after this call, which is handed the same arrays and could
  // overwrite them. The iparam(i) of the comments counts from 1, so iparam(5) is iparam[4] here.
  velquorinit(handle.data(), &type, &solver, iparam.data(), dparam.data(), &error);
  iparam[1] = 2;
  iparam[2] = threads;
  iparam[27] = parallel_ordering;
  std::vector<int> perm(static_cast<std::size_t>(n), 0);
  if (perm0 != nullptr) {
    iparam[4] = 1;
    // Shifts to the 1-based numbering of the solver's matrix arrays: METIS's vertex 0 is passed as
    // 1.
    for (int k = 0; k < n; ++k) perm[static_cast<std::size_t>(k)] = (*perm0)[static_cast<std::size_t>(k)] + 1;
  }
  // Single placeholders suffice because phase 11 stops after the analysis; a phase that solves
  // would need n entries in each.
  double b = 0, x = 0;
  const auto t0 = Clock::now();
  velquor(handle.data(), &maxfct, &mnum, &type, &phase, &n, A.a.data(), A.ia.data(), A.ja.data(), perm.data(),
          &nb, iparam.data(), &msglvl, &b, &x, &error, dparam.data());
  // Read before the release call, so that neither the clean-up nor the set-up above counts as
  // analysis time.
  const double t = seconds_since(t0);
  phase = -1;
  velquor(handle.data(), &maxfct, &mnum, &type, &phase, &n, A.a.data(), A.ia.data(), A.ja.data(), perm.data(),
          &nb, iparam.data(), &msglvl, &b, &x, &error, dparam.data());
  return error == 0 ? t : -1.0;
}

void run_phase11(Graph& g, int threads, int repeat) {
  std::vector<int> perm(static_cast<std::size_t>(g.n)), iperm(static_cast<std::size_t>(g.n));
  for (int t : {1, threads}) {
    std::vector<double> base, seq, par;
    // The three variants run back to back within each repeat, so a slow change in the machine's
    // load affects them about equally.
    for (int k = 0; k < repeat; ++k) {
      idx_t opts[METIS_NOPTIONS];
      METIS_SetDefaultOptions(opts);
      opts[METIS_OPTION_NUMBERING] = 0;
      idx_t n = g.n;
      const auto t0 = Clock::now();
      METIS_NodeND(&n, g.xadj.data(), g.adjncy.data(), nullptr, opts, perm.data(), iperm.data());
      const double tm = seconds_since(t0);
      // perm[p] is the vertex METIS puts at position p, as iparam(5) wants.
      const double ts = phase11(g, t, 0, &perm);
      // Adds METIS's time and the analysis that uses its permutation within one repeat, before the
      // median is taken. This sum is the counterpart of the other two figures, whose analyses
      // include their own ordering.
      base.push_back(tm + ts);
      seq.push_back(phase11(g, t, 0, nullptr));
      par.push_back(phase11(g, t, 1, nullptr));
    }
    // The ratios printed are relative to METIS plus analysis, so below 1 is faster: 1.5 s against
    // 2.0 s prints as 0.75x.
    const double b = median(base), s = median(seq), p = median(par);
    std::printf("phase11 %-22s threads=%d metis+symbolic=%.3f velquor_seq=%.3f (%.2fx) velquor_par=%.3f (%.2fx)\n",
                g.name.c_str(), t, b, s, s / b, p, p / b);
    std::fflush(stdout);
  }
}

// The machine's load (1, 5 and 15 minute averages) where the system reports
// it: the timings of a shared machine are read against it.
void print_load(const char* when) {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  // Where the file does not exist the line is simply left out; the benchmark itself does not
  // depend on it.
  if (f == nullptr) return;
  double l1 = 0, l5 = 0, l15 = 0;
  if (std::fscanf(f, "%lf %lf %lf", &l1, &l5, &l15) == 3) {
    std::printf("load average %s: %.2f %.2f %.2f\n", when, l1, l5, l15);
  }
  std::fclose(f);
}

void usage() {
  std::puts(
      "usage: velquor_order_bench [--threads P] [--repeat R] [--phase11] [--msglvl L] [--quick] [--only S]\n"
      "                           [--checksum] [MATRIX.mtx ...]\n"
      "\n"
      "Without files: the 60^3 7-point and 40^3 27-point 3D Laplacians, the 500^2\n"
      "2D Laplacian and every Matrix Market file of ../shared/matrices (or\n"
      "$VELQUOR_MATRICES) with more than 1000 rows.  Prints per graph nnz(L) and\n"
      "the ordering time of METIS_NodeND, of the sequential and of the parallel\n"
      "(P threads, default 8) own ordering (wall time), the ratios to METIS,\n"
      "the thread CPU times of METIS and of the sequential ordering with their\n"
      "ratio (c_*), and the geometric mean of the nnz(L) ratios.  --phase11 adds the analysis times\n"
      "(60^3 Laplacian and a 3D elasticity matrix), --msglvl 1 prints the\n"
      "solver's statistics of each phase-11 run; --quick uses smaller grids;\n"
      "--only S keeps the graphs whose name contains S; --checksum prints a hash of\n"
      "perm and iperm of both own orderings per graph (to check that a change\n"
      "keeps the orders).  The load average is\n"
      "printed at the start and the end (timings of a shared machine).");
}

}  // namespace

// Parses the options, builds all graphs, compares the orderings graph by graph and then runs the
// optional phase-11 part. A failed ordering shows as FAILED at the end of its row and does not
// change the exit status.
int main(int argc, char** argv) {
  int threads = 8;
  int repeat = 3;
  bool do_phase11 = false;
  bool quick = false;
  bool checksum = false;
  std::string only;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc) {
      threads = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--repeat" && i + 1 < argc) {
      // std::atoi gives 0 for text that is no number; the lower bound turns that into one run,
      // which median needs.
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--msglvl" && i + 1 < argc) {
      g_msglvl = std::atoi(argv[++i]);
    } else if (a == "--phase11") {
      do_phase11 = true;
    } else if (a == "--checksum") {
      checksum = true;
    } else if (a == "--quick") {
      quick = true;
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--help") {
      usage();
      return 0;
    } else {
      // Anything not recognized counts as a matrix file, including an option whose value is
      // missing at the end of the line.
      files.push_back(a);
    }
  }
  std::vector<Graph> graphs;
  // The built-in grids and the default file list are used only when no file was named. The file
  // names are appended to the same list, so one loop below reads both kinds.
  if (files.empty()) {
    using vqsupport::Layout;
    const int k3 = quick ? 30 : 60, k27 = quick ? 20 : 40, k2 = quick ? 200 : 500;
    graphs.push_back(from_pattern("laplace3d:" + std::to_string(k3), vqbench::laplace3d(k3, Layout::upper)));
    graphs.push_back(from_pattern("laplace27:" + std::to_string(k27), grid27(k27)));
    graphs.push_back(from_pattern("laplace2d:" + std::to_string(k2), grid2d(k2)));
    const char* dir = std::getenv("VELQUOR_MATRICES");
    const std::string d = dir != nullptr ? dir : "../shared/matrices";
    for (const char* f : {"BentPipe2D100", "C9840", "ani4", "arrow", "beam_tet_dof2475", "big",
                          "hmatrix.512", "helmholtz_2D", "orsirr_1", "rajat19", "wathen_30_30",
                          "watt_2"}) {
      files.push_back(d + "/" + f + ".mtx");
    }
  }
  for (const auto& f : files) {
    try {
      const vqsupport::Csr A = vqsupport::read_matrix_market(f, vqsupport::Layout::full);
      // The size limit also applies to files named on the command line, and these are passed over
      // without a message.
      if (A.n <= 1000) continue;
      // Works for a name without a slash as well: npos + 1 wraps to 0, which keeps the whole
      // string.
      std::string name = f.substr(f.find_last_of('/') + 1);
      graphs.push_back(from_pattern(name, A));
    } catch (const std::exception& e) {
      // An unreadable or absent file costs only its own row; the remaining graphs still run.
      std::fprintf(stderr, "skipping %s: %s\n", f.c_str(), e.what());
    }
  }

  print_load("at start");
  std::printf("%-22s %8s %12s %12s %6s %12s %6s %8s %8s %6s %8s %6s %8s %8s %6s\n", "graph", "n",
              "nnzL_metis", "nnzL_seq", "ratio", "nnzL_par", "ratio", "t_metis", "t_seq", "ratio", "t_par",
              "ratio", "c_metis", "c_seq", "ratio");
  double log_seq = 0, log_par = 0, worst_seq = 0, worst_par = 0;
  int counted = 0;
  for (auto& g : graphs) {
    // Filters after all graphs were built, so --only shortens the measurements but not the set-up.
    if (!only.empty() && g.name.find(only) == std::string::npos) continue;
    const Result m = run_metis(g, repeat);
    const Result s = run_own(g, repeat, false, 1, 1);
    const Result p = run_own(g, repeat, true, threads, threads);
    // Fill relative to METIS: above 1 means more entries in L. 1.05 stands for 5 percent more.
    const double rs = static_cast<double>(s.nnz_l) / static_cast<double>(m.nnz_l);
    const double rp = static_cast<double>(p.nnz_l) / static_cast<double>(m.nnz_l);
    std::printf("%-22s %8d %12lld %12lld %6.3f %12lld %6.3f %8.4f %8.4f %6.2f %8.4f %6.2f %8.4f %8.4f %6.2f%s\n",
                g.name.c_str(), g.n, static_cast<long long>(m.nnz_l), static_cast<long long>(s.nnz_l), rs,
                static_cast<long long>(p.nnz_l), rp, m.time, s.time, s.time / m.time, p.time, p.time / s.time,
                m.cpu, s.cpu, s.cpu / m.cpu, (m.ok && s.ok && p.ok) ? "" : "  FAILED");
    if (checksum) {
      std::printf("checksum %-22s seq=%016llx par=%016llx\n", g.name.c_str(),
                  static_cast<unsigned long long>(s.checksum), static_cast<unsigned long long>(p.checksum));
    }
    // Shows each row as soon as it is done, even when the output goes to a pipe, and keeps the
    // finished rows if a later graph aborts the program.
    std::fflush(stdout);
    // Summing logarithms gives the geometric mean at the end, in which opposite ratios cancel: 0.5
    // and 2 average to 1, where the arithmetic mean would give 1.25.
    log_seq += std::log(rs);
    log_par += std::log(rp);
    worst_seq = std::max(worst_seq, rs);
    worst_par = std::max(worst_par, rp);
    ++counted;
  }
  // With no graph measured, for example when --only matches nothing, the means would divide by
  // zero.
  if (counted > 0) {
    std::printf("geometric mean of nnz(L) ratios: sequential %.4f (worst %.3f), parallel %.4f (worst %.3f)\n",
                std::exp(log_seq / counted), worst_seq, std::exp(log_par / counted), worst_par);
    std::puts("time ratios: t_seq / t_metis, and t_par / t_seq (parallel on --threads threads);");
    std::puts("c_*: thread CPU time of the two sequential orderings, ratio c_seq / c_metis");
  }
  if (do_phase11) {
    using vqsupport::Layout;
    // These two graphs are built here rather than taken from the list above, so --phase11 runs on
    // them whatever files or --only filter were given.
    Graph lap = from_pattern(quick ? "laplace3d:30" : "laplace3d:60", vqbench::laplace3d(quick ? 30 : 60, Layout::upper));
    Graph el = from_pattern(quick ? "elasticity:12" : "elasticity:25",
                            vqbench::elasticity3d(quick ? 12 : 25, Layout::upper));
    run_phase11(lap, threads, repeat);
    run_phase11(el, threads, repeat);
  }
  print_load("at end");
  return 0;
}
