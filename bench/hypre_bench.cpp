// PCG with the iterative core's AMG preconditioner against PCG with hypre's
// BoomerAMG on the 7-point Laplacian of a K^3 grid (b = A (1, ..., 1),
// x = 0, relative residual 1e-8 in the 2-norm). Runs under mpirun: hypre
// uses every rank (one thread each: Debian's hypre has no OpenMP), the
// iterative core runs on rank 0 with the given thread count while the other
// ranks wait asleep, so that both use the same cores. BoomerAMG takes the
// settings hypre advises for 3D problems: HMIS coarsening, extended+i
// interpolation with at most 4 entries per row, strong threshold 0.5,
// l1 Gauss-Seidel (forward on the way down, backward on the way up, so
// that the cycle is symmetric), Gaussian elimination on the coarsest level.
// The runs alternate (hypre, then the core, for each K, once per
// repetition); rank 0 prints the medians: set-up and solve times, PCG
// steps, levels, operator complexity (entries of all level matrices over
// those of A), the true relative residual, the peak resident memory above
// the start of the set-up (summed over the ranks for hypre) and the load.
//
//   mpirun -np 4 --bind-to none --mca mpi_yield_when_idle 1
//          -x OMP_WAIT_POLICY=passive
//          velquor_hypre_bench [--reps R] [--threads T] [--tol EPS] K...
// (on a machine whose cores are busy with other processes, ranks that poll
// without yielding slow hypre down a hundredfold, and OpenMP threads that
// spin while they wait do the same to the iterative core's coarsest-level
// solve).
#include <malloc.h>
#include <mpi.h>
#include <omp.h>
#include <unistd.h>

#include <HYPRE.h>
#include <HYPRE_parcsr_ls.h>
#include <_hypre_parcsr_ls.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "velquor_vant.h"

extern "C" void openblas_set_num_threads(int threads);

namespace {

struct Options {
  int reps = 3;
  int threads = 4;
  double tol = 1e-8;
  std::vector<int> sizes;
};

/// What one run gives (rank 0's view).
struct Run {
  bool ok = false;
  double setup_s = 0.0, solve_s = 0.0;
  int steps = 0, levels = 0;
  double complexity = 0.0, rel_res = 0.0;
  long peak_kb = 0;
  double load = 0.0;
};

long status_field_kb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::size_t len = std::strlen(key);
  while (std::getline(f, line))
    if (line.compare(0, len, key) == 0) return std::strtol(line.c_str() + len, nullptr, 10);
  return 0;
}

/// Hands the heap's free pages back to the system (memory freed by earlier
/// runs or by the matrix assembly would otherwise be reused unseen), then
/// VmHWM restarts from the resident size now; returns that size.
long restart_peak() {
  malloc_trim(0);
  std::ofstream f("/proc/self/clear_refs");
  if (f) f << "5";
  f.close();
  return status_field_kb("VmRSS:");
}

double load1() {
  std::ifstream f("/proc/loadavg");
  double v = -1.0;
  f >> v;
  return v;
}

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

/// A barrier whose waiters sleep: MPI's own barrier polls, which would take
/// the cores of rank 0's threads while the iterative core runs.
void sleeping_barrier(MPI_Comm comm) {
  MPI_Request req;
  MPI_Ibarrier(comm, &req);
  int done = 0;
  while (true) {
    MPI_Test(&req, &done, MPI_STATUS_IGNORE);
    if (done) break;
    usleep(2000);
  }
}

/// The columns of row `row` of the 7-point Laplacian of a K^3 grid,
/// increasing, with their values.
int laplace_row(long row, int K, long* cols, double* vals) {
  const long s2 = K, s3 = static_cast<long>(K) * K;
  const long i = row % K, j = (row / K) % K, k = row / s3;
  int c = 0;
  auto put = [&](long col, double v) {
    cols[c] = col;
    vals[c] = v;
    ++c;
  };
  if (k > 0) put(row - s3, -1.0);
  if (j > 0) put(row - s2, -1.0);
  if (i > 0) put(row - 1, -1.0);
  put(row, 6.0);
  if (i + 1 < K) put(row + 1, -1.0);
  if (j + 1 < K) put(row + s2, -1.0);
  if (k + 1 < K) put(row + s3, -1.0);
  return c;
}

// ------------------------------------------------------------------ hypre

Run run_hypre(int K, const Options& o, MPI_Comm comm) {
  int rank = 0, size = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &size);
  const long n = static_cast<long>(K) * K * K;
  const HYPRE_BigInt lo = static_cast<HYPRE_BigInt>(n * rank / size);
  const HYPRE_BigInt hi = static_cast<HYPRE_BigInt>(n * (rank + 1) / size - 1);
  const int local = static_cast<int>(hi - lo + 1);
  Run r;
  r.load = load1();

  HYPRE_IJMatrix Aij;
  HYPRE_IJMatrixCreate(comm, lo, hi, lo, hi, &Aij);
  HYPRE_IJMatrixSetObjectType(Aij, HYPRE_PARCSR);
  std::vector<HYPRE_Int> sizes(static_cast<std::size_t>(std::max(local, 0)), 7);
  HYPRE_IJMatrixSetRowSizes(Aij, sizes.data());
  HYPRE_IJMatrixInitialize(Aij);
  long cols[7];
  double vals[7];
  HYPRE_BigInt hcols[7];
  for (HYPRE_BigInt row = lo; row <= hi; ++row) {
    HYPRE_Int nc = laplace_row(static_cast<long>(row), K, cols, vals);
    for (int c = 0; c < nc; ++c) hcols[c] = static_cast<HYPRE_BigInt>(cols[c]);
    HYPRE_BigInt rr = row;
    HYPRE_IJMatrixSetValues(Aij, 1, &nc, &rr, hcols, vals);
  }
  HYPRE_IJMatrixAssemble(Aij);
  HYPRE_ParCSRMatrix A;
  HYPRE_IJMatrixGetObject(Aij, reinterpret_cast<void**>(&A));

  auto make_vector = [&](double value) {
    HYPRE_IJVector v;
    HYPRE_IJVectorCreate(comm, lo, hi, &v);
    HYPRE_IJVectorSetObjectType(v, HYPRE_PARCSR);
    HYPRE_IJVectorInitialize(v);
    std::vector<HYPRE_BigInt> idx(static_cast<std::size_t>(local));
    std::vector<double> val(static_cast<std::size_t>(local), value);
    for (int q = 0; q < local; ++q) idx[q] = lo + q;
    HYPRE_IJVectorSetValues(v, local, idx.data(), val.data());
    HYPRE_IJVectorAssemble(v);
    return v;
  };
  HYPRE_IJVector one_ij = make_vector(1.0), b_ij = make_vector(0.0), x_ij = make_vector(0.0),
                 res_ij = make_vector(0.0);
  HYPRE_ParVector one, b, x, res;
  HYPRE_IJVectorGetObject(one_ij, reinterpret_cast<void**>(&one));
  HYPRE_IJVectorGetObject(b_ij, reinterpret_cast<void**>(&b));
  HYPRE_IJVectorGetObject(x_ij, reinterpret_cast<void**>(&x));
  HYPRE_IJVectorGetObject(res_ij, reinterpret_cast<void**>(&res));
  HYPRE_ParCSRMatrixMatvec(1.0, A, one, 0.0, b);

  HYPRE_Solver amg, pcg;
  HYPRE_BoomerAMGCreate(&amg);
  HYPRE_BoomerAMGSetCoarsenType(amg, 10);     // HMIS
  HYPRE_BoomerAMGSetInterpType(amg, 6);       // extended+i
  HYPRE_BoomerAMGSetPMaxElmts(amg, 4);
  HYPRE_BoomerAMGSetStrongThreshold(amg, 0.5);
  HYPRE_BoomerAMGSetCycleRelaxType(amg, 13, 1);  // l1 Gauss-Seidel forward, down
  HYPRE_BoomerAMGSetCycleRelaxType(amg, 14, 2);  // l1 Gauss-Seidel backward, up
  HYPRE_BoomerAMGSetCycleRelaxType(amg, 9, 3);   // Gaussian elimination, coarsest
  HYPRE_BoomerAMGSetNumSweeps(amg, 1);
  HYPRE_BoomerAMGSetMaxIter(amg, 1);
  HYPRE_BoomerAMGSetTol(amg, 0.0);
  HYPRE_BoomerAMGSetPrintLevel(amg, 0);
  HYPRE_ParCSRPCGCreate(comm, &pcg);
  HYPRE_ParCSRPCGSetTol(pcg, o.tol);
  HYPRE_ParCSRPCGSetTwoNorm(pcg, 1);
  HYPRE_ParCSRPCGSetMaxIter(pcg, 1000);
  HYPRE_ParCSRPCGSetPrecond(pcg, HYPRE_BoomerAMGSolve, HYPRE_BoomerAMGSetup, amg);

  MPI_Barrier(comm);
  const long base = restart_peak();
  double t0 = now();
  HYPRE_ParCSRPCGSetup(pcg, A, b, x);
  MPI_Barrier(comm);
  r.setup_s = now() - t0;
  t0 = now();
  HYPRE_ParCSRPCGSolve(pcg, A, b, x);
  MPI_Barrier(comm);
  r.solve_s = now() - t0;
  long above = std::max(0L, status_field_kb("VmHWM:") - base);
  MPI_Reduce(rank == 0 ? MPI_IN_PLACE : &above, &above, 1, MPI_LONG, MPI_SUM, 0, comm);
  r.peak_kb = above;

  HYPRE_Int steps = 0;
  HYPRE_ParCSRPCGGetNumIterations(pcg, &steps);
  r.steps = steps;
  // The true residual, and the operator complexity from the hierarchy.
  HYPRE_ParVectorCopy(b, res);
  HYPRE_ParCSRMatrixMatvec(-1.0, A, x, 1.0, res);
  double rr = 0.0, bb = 0.0;
  HYPRE_ParVectorInnerProd(res, res, &rr);
  HYPRE_ParVectorInnerProd(b, b, &bb);
  r.rel_res = std::sqrt(rr / bb);
  const hypre_ParAMGData* data = reinterpret_cast<const hypre_ParAMGData*>(amg);
  r.levels = hypre_ParAMGDataNumLevels(data);
  hypre_ParCSRMatrix** levels = hypre_ParAMGDataAArray(data);
  double entries[2] = {0.0, 0.0};  // level 0, all levels
  for (int l = 0; l < r.levels; ++l) {
    const double e = static_cast<double>(hypre_CSRMatrixNumNonzeros(hypre_ParCSRMatrixDiag(levels[l]))) +
                     static_cast<double>(hypre_CSRMatrixNumNonzeros(hypre_ParCSRMatrixOffd(levels[l])));
    if (l == 0) entries[0] += e;
    entries[1] += e;
  }
  MPI_Allreduce(MPI_IN_PLACE, entries, 2, MPI_DOUBLE, MPI_SUM, comm);
  r.complexity = entries[1] / entries[0];
  r.ok = r.rel_res <= 10.0 * o.tol;

  HYPRE_ParCSRPCGDestroy(pcg);
  HYPRE_BoomerAMGDestroy(amg);
  for (HYPRE_IJVector v : {one_ij, b_ij, x_ij, res_ij}) HYPRE_IJVectorDestroy(v);
  HYPRE_IJMatrixDestroy(Aij);
  return r;
}

// ------------------------------------------------------------------ the iterative core

Run run_vant(int K, const Options& o) {
  Run r;
  r.load = load1();
  const long n = static_cast<long>(K) * K * K;
  std::vector<int32_t> ia(1, 0), ja;
  std::vector<double> a;
  ja.reserve(static_cast<std::size_t>(7 * n));
  a.reserve(static_cast<std::size_t>(7 * n));
  long cols[7];
  double vals[7];
  for (long row = 0; row < n; ++row) {
    const int c = laplace_row(row, K, cols, vals);
    for (int q = 0; q < c; ++q) {
      ja.push_back(static_cast<int32_t>(cols[q]));
      a.push_back(vals[q]);
    }
    ia.push_back(static_cast<int32_t>(ja.size()));
  }
  smat* A = smat_new_nnz(static_cast<uint32_t>(n), static_cast<uint32_t>(n), static_cast<uint32_t>(ja.size()), 0);
  std::memcpy(A->ia, ia.data(), sizeof(int32_t) * ia.size());
  std::memcpy(A->ja, ja.data(), sizeof(int32_t) * ja.size());
  std::memcpy(A->a, a.data(), sizeof(double) * a.size());
  std::vector<int32_t>().swap(ia);
  std::vector<int32_t>().swap(ja);
  std::vector<double>().swap(a);
  vec* one = vec_new(static_cast<uint32_t>(n));
  vec* b = vec_new(static_cast<uint32_t>(n));
  vec* x = vec_new(static_cast<uint32_t>(n));
  vec* res = vec_new(static_cast<uint32_t>(n));
  for (long i = 0; i < n; ++i) {
    one->v[i] = 1.0;
    x->v[i] = 0.0;
  }
  smat_gemv(A, one, b, 1.0, 0.0);

  const long base = restart_peak();
  double t0 = now();
  Precon* P = precon_amg_create();
  const int set = precon_setup(P, A);
  r.setup_s = now() - t0;
  if (set == 1) {
    Solver* info = solver_new("PCG");
    solver_set_maxiter(info, 1000);
    t0 = now();
    r.steps = solve_pcg(A, x, b, P, 1000, info, o.tol);
    r.solve_s = now() - t0;
    r.peak_kb = std::max(0L, status_field_kb("VmHWM:") - base);
    const Aml* H = static_cast<const Aml*>(P->M);
    r.levels = H->nlevels;
    double all = 0.0;
    for (int l = 0; l < H->nlevels; ++l) all += H->levels[l]->A->ia[H->levels[l]->A->m];
    r.complexity = all / A->ia[A->m];
    smat_gemv(A, x, res, 1.0, 0.0);
    double rr = 0.0, bb = 0.0;
    for (long i = 0; i < n; ++i) {
      const double d = res->v[i] - b->v[i];
      rr += d * d;
      bb += b->v[i] * b->v[i];
    }
    r.rel_res = std::sqrt(rr / bb);
    r.ok = info->status == 0 && r.rel_res <= 10.0 * o.tol;
    solver_free(info);
  }
  precon_free(P, -1);
  for (vec* v : {one, b, x, res}) vec_release(v);
  smat_free(A);
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

void print_runs(const char* solver, int K, int workers, const char* kind, const std::vector<Run>& runs) {
  std::vector<double> s, v, t, pk, ld;
  bool ok = true;
  double worst = 0.0;
  for (const Run& r : runs) {
    s.push_back(r.setup_s);
    v.push_back(r.solve_s);
    t.push_back(r.setup_s + r.solve_s);
    pk.push_back(static_cast<double>(r.peak_kb));
    ld.push_back(r.load);
    ok = ok && r.ok;
    worst = std::max(worst, r.rel_res);
  }
  const Run& last = runs.back();
  const long n = static_cast<long>(K) * K * K;
  std::printf(
      "kind=amg solver=%s K=%d n=%ld %s=%d reps=%zu status=%s setup_s=%.3f solve_s=%.3f total_s=%.3f steps=%d "
      "levels=%d op_complexity=%.3f rel_res=%.2e peak_kb=%.0f load1=%.1f..%.1f\n",
      solver, K, n, kind, workers, runs.size(), ok ? "ok" : "not_converged", median(s), median(v), median(t),
      last.steps, last.levels, last.complexity, worst, median(pk), *std::min_element(ld.begin(), ld.end()),
      *std::max_element(ld.begin(), ld.end()));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  Options o;
  bool bad = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--reps" || a == "--threads" || a == "--tol") && i + 1 < argc) {
      const char* v = argv[++i];
      if (a == "--reps") o.reps = std::atoi(v);
      if (a == "--threads") o.threads = std::atoi(v);
      if (a == "--tol") o.tol = std::atof(v);
    } else if (a.rfind("--", 0) == 0) {
      bad = true;
    } else {
      o.sizes.push_back(std::atoi(a.c_str()));
    }
  }
  if (o.sizes.empty()) o.sizes = {40, 60, 80};
  for (int k : o.sizes) bad = bad || k < 2 || k > 1000;
  if (bad || o.reps < 1 || o.threads < 1 || !(o.tol > 0.0)) {
    if (rank == 0)
      std::fprintf(stderr, "usage: mpirun -np P --bind-to none --mca mpi_yield_when_idle 1 -x OMP_WAIT_POLICY=passive %s "
                   "[--reps R] [--threads T] [--tol EPS] K...\n",
                   argv[0]);
    MPI_Finalize();
    return 2;
  }
  HYPRE_Init();
  if (rank == 0) {
    // The iterative core's coarsest-level factorization takes its thread
    // count from OMP_NUM_THREADS.
    setenv("OMP_NUM_THREADS", std::to_string(o.threads).c_str(), 1);
    omp_set_num_threads(o.threads);
    openblas_set_num_threads(o.threads);
    vant_debug_set_level(0);
  } else {
    openblas_set_num_threads(1);
  }
  if (rank == 0) {
    const char* wait = std::getenv("OMP_WAIT_POLICY");
    std::printf("kind=setup ranks=%d threads=%d reps=%d tol=%.1e wait_policy=%s load1=%.1f\n", size, o.threads,
                o.reps, o.tol, wait != nullptr ? wait : "unset", load1());
  }
  std::vector<std::vector<Run>> hypre(o.sizes.size()), vant(o.sizes.size());
  for (int rep = 0; rep < o.reps; ++rep)
    for (std::size_t s = 0; s < o.sizes.size(); ++s) {
      hypre[s].push_back(run_hypre(o.sizes[s], o, MPI_COMM_WORLD));
      if (rank == 0) vant[s].push_back(run_vant(o.sizes[s], o));
      sleeping_barrier(MPI_COMM_WORLD);
    }
  if (rank == 0)
    for (std::size_t s = 0; s < o.sizes.size(); ++s) {
      print_runs("hypre_boomeramg_pcg", o.sizes[s], size, "ranks", hypre[s]);
      print_runs("vant_amg_pcg", o.sizes[s], o.threads, "threads", vant[s]);
      auto med = [](const std::vector<Run>& runs, int which) {
        std::vector<double> t;
        for (const Run& r : runs) t.push_back(which == 0 ? r.setup_s : which == 1 ? r.solve_s : r.setup_s + r.solve_s);
        return median(t);
      };
      auto ratio = [&](int which) {
        const double h = med(hypre[s], which);
        return h > 0.0 ? med(vant[s], which) / h : 0.0;
      };
      std::printf("kind=amg_summary K=%d vant_over_hypre_setup=%.3f vant_over_hypre_solve=%.3f "
                  "vant_over_hypre_total=%.3f\n", o.sizes[s], ratio(0), ratio(1), ratio(2));
    }
  HYPRE_Finalize();
  MPI_Finalize();
  return 0;
}
