/*
 * Runs one sparse direct solver on one problem and fills a PeerRun with its times, memory, factor
 * size and residual. run_peer_solver sets the thread counts, then hands the problem to one runner
 * per solver family, with a flag that forces METIS where the family has that variant. Each runner
 * copies the 1-based matrix into its solver's format, starts a PhaseMeter, takes a lap after each
 * phase, reads the peak, computes the residual and releases the solver's objects. The order
 * matters: conversions come before the meter starts, and the peak is read before the residual
 * allocates anything. A phase that fails is recorded through fail, and the later phases are
 * skipped.
 */
#include "peer_solvers.hpp"

#include <malloc.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <cholmod.h>
#include <dmumps_c.h>
#include <metis.h>
#include <umfpack.h>

#include "common/blas_lapack.hpp"
#include "numerics.hpp"
// The library's own namespace is named velquor too: its public entries are
// reached through velquor_abi.
#define VELQUOR_ABI_NAMESPACE velquor_abi
#include "velquor.h"

// OpenBLAS's own control of its thread count (not a BLAS routine).
extern "C" void openblas_set_num_threads(int threads);

namespace vqbench {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Finds the line that starts with `key` and parses the number after it; strtol skips the blanks
// and stops at the unit, so "VmRSS:   1234 kB" gives 1234. The key must include the colon. Returns
// -1 when the file cannot be read or has no such line.
long status_field_kb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::size_t len = std::strlen(key);
  while (std::getline(f, line))
    if (line.compare(0, len, key) == 0) return std::strtol(line.c_str() + len, nullptr, 10);
  return -1;
}

/// Restarts VmHWM from the resident size now (Linux 4.0 and later).
bool reset_peak_rss() {
  std::ofstream f("/proc/self/clear_refs");
  if (!f) return false;
  f << "5";
  f.flush();
  return static_cast<bool>(f);
}

/// The clock and memory of one run: `start` after the input is converted,
/// `lap` after each phase.
class PhaseMeter {
 public:
  void start() {
    // Free pages of the input's conversion go back first, so that the
    // solver's allocations show in VmHWM instead of reusing them unseen.
    malloc_trim(0);
    // The peak is reset before the base is read, so that VmHWM afterwards covers this run and not
    // an earlier, higher peak of the process. The clock starts last, which leaves this bookkeeping
    // out of the first lap.
    reset_peak_rss();
    base_kb_ = status_field_kb("VmRSS:");
    t0_ = Clock::now();
  }
  // The clock restarts at each lap, so whatever runs between two laps counts to the later phase.
  // Callers must therefore call it directly after the solver call they want timed.
  double lap() {
    const double t = seconds_since(t0_);
    t0_ = Clock::now();
    return t;
  }
  // Peak minus base in kB: a VmHWM of 5000 over a base of 4200 gives 800. It is -1 when either
  // reading failed, and a negative difference is raised to 0 so that it cannot be mistaken for
  // that mark.
  long peak_above_start() const {
    const long hwm = status_field_kb("VmHWM:");
    return hwm < 0 || base_kb_ < 0 ? -1 : std::max(0L, hwm - base_kb_);
  }

 private:
  Clock::time_point t0_{};
  long base_kb_ = -1;
};

/// The thread team and OpenBLAS at `threads`, both woken once so that
/// neither the team's creation nor BLAS's buffers fall into a timed phase.
void set_threads(int threads) {
  openblas_set_num_threads(threads);
  omp_set_num_threads(threads);
  volatile int sink = 0;
#pragma omp parallel num_threads(threads)
  { sink = sink + omp_get_thread_num(); }
  const int m = 256;
  std::vector<double> a(static_cast<std::size_t>(m) * m, 1.0), c(a.size(), 0.0);
  velquor::blas::gemm('N', 'N', m, m, m, 1.0, a.data(), m, a.data(), m, 0.0, c.data(), m);
}

// A fixed formula with values between 0.75 and 1.25, so each solver gets the same right-hand side
// for a given n and the residuals can be compared.
std::vector<double> right_hand_side(int n) {
  std::vector<double> b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[i] = 1.0 + 0.25 * std::sin(0.01 * i);
  return b;
}

// Works on the problem's own matrix and not on a solver's converted copy, so a mistake in a
// conversion shows up in the residual. The view only points into p.A. For the symmetric types the
// mirror setting makes the stored upper triangle stand for both halves.
double residual_of(const PeerProblem& p, const std::vector<double>& x, const std::vector<double>& b) {
  vqsupport::CsrView<double> v;
  v.n = p.A.n;
  v.ia = p.A.ia.data();
  v.ja = p.A.ja.data();
  v.a = p.A.a.data();
  v.mirror = is_symmetric_type(p.type) ? vqsupport::Mirror::symmetric : vqsupport::Mirror::none;
  return vqsupport::scaled_residual(v, x.data(), b.data());
}

// snprintf cuts a longer name to 23 characters and always terminates it, so the fixed buffer of
// PeerRun cannot overflow.
void set_ordering(PeerRun& r, const char* name) { std::snprintf(r.ordering, sizeof r.ordering, "%s", name); }

// Withdraws the ok = 1 that a runner sets when its clock starts. `phase` is 1, 2 or 3 and `code`
// stays in the solver's own numbering, so codes of different solvers cannot be compared.
bool fail(PeerRun& r, int phase, int code) {
  r.ok = 0;
  r.phase = phase;
  r.code = code;
  return false;
}

// ------------------------------------------------------------------ velquor

void run_velquor(const PeerProblem& p, int threads, PeerRun& r) {
  const vqsupport::Csr& A = p.A;
  int n = A.n, type = p.type;
  // The entry takes non-const pointers, so it gets copies of the matrix and of the right-hand
  // side; b0 stays untouched for the residual.
  std::vector<double> a = A.a;
  std::vector<int> ia = A.ia, ja = A.ja, perm(static_cast<std::size_t>(n), 0);
  const std::vector<double> b0 = right_hand_side(n);
  std::vector<double> b = b0, x(static_cast<std::size_t>(n), 0.0);
  std::array<void*, 64> handle{};
  std::array<int, 64> iparam{};
  std::array<double, 64> dparam{};
  int solver = 0, error = 0, max_fac = 1, mnum = 1, nrhs = 1, msglvl = 0;
  velquor_abi::velquorinit(handle.data(), &type, &solver, iparam.data(), dparam.data(), &error);
  // The C array is 0-based: iparam[1] is iparam(2), iparam[2] is iparam(3). These settings must
  // follow velquorinit, which fills in the defaults.
  iparam[1] = 2;  // nested dissection
  iparam[2] = threads;
  set_ordering(r, "nd");
  PhaseMeter m;
  m.start();
  r.ok = 1;
  for (int phase : {11, 22, 33}) {
    iparam[17] = -1;  // iparam(18) is reported only when negative on entry
    velquor_abi::velquor(handle.data(), &max_fac, &mnum, &type, &phase, &n, a.data(), ia.data(), ja.data(),
                         perm.data(), &nrhs, iparam.data(), &msglvl, b.data(), x.data(), &error, dparam.data());
    const double t = m.lap();
    if (error != 0) {
      // Phases 11, 22 and 33 divided by 11 give the 1, 2 and 3 of PeerRun::phase.
      fail(r, phase / 11, error);
      break;
    }
    if (phase == 11) {
      r.analysis_s = t;
      // A value below -1 is taken as a count in thousands with the sign flipped: -2500 becomes
      // 2,500,000. The factor is a double, so the product cannot overflow an int. A plain -1
      // passes through as "not reported".
      r.factor_entries = iparam[17] < -1 ? -1000.0 * iparam[17] : iparam[17];
    }
    if (phase == 22) r.factor_s = t;
    if (phase == 33) {
      r.solve_s = t;
      r.refinement_steps = iparam[6];
    }
  }
  r.peak_kb = m.peak_above_start();
  if (r.ok) r.residual = residual_of(p, x, b0);
  // Phase -1 releases the handle's memory, after a failed phase too. Its error is not recorded, so
  // r keeps the outcome of the timed phases.
  int release = -1;
  velquor_abi::velquor(handle.data(), &max_fac, &mnum, &type, &release, &n, a.data(), ia.data(), ja.data(),
                       perm.data(), &nrhs, iparam.data(), &msglvl, b.data(), x.data(), &error, dparam.data());
}

// ------------------------------------------------------------------ CHOLMOD

const char* cholmod_ordering_name(int o) {
  switch (o) {
    case CHOLMOD_NATURAL: return "natural";
    case CHOLMOD_GIVEN: return "given";
    case CHOLMOD_AMD: return "amd";
    case CHOLMOD_METIS: return "metis";
    case CHOLMOD_NESDIS: return "nesdis";
    case CHOLMOD_COLAMD: return "colamd";
    case CHOLMOD_POSTORDERED: return "postordered";
    default: return "other";
  }
}

// CHOLMOD reports through c.status as well as through null results, so each phase checks the
// status, and the objects are freed at the end only if they were created.
void run_cholmod(const PeerProblem& p, bool metis, PeerRun& r) {
  const vqsupport::Csr& A = p.A;
  const int n = A.n;
  cholmod_common c;
  cholmod_start(&c);
  c.supernodal = CHOLMOD_SUPERNODAL;
  // With a single method listed, CHOLMOD tries no other ordering; otherwise its default strategy
  // chooses.
  if (metis) {
    c.nmethods = 1;
    c.method[0].ordering = CHOLMOD_METIS;
    c.postorder = 1;
  }
  // The rows of the upper triangle are the columns of the lower one.
  cholmod_sparse* S = cholmod_allocate_sparse(n, n, A.ja.size(), 1, 1, -1, CHOLMOD_REAL, &c);
  cholmod_dense* B = cholmod_allocate_dense(n, 1, n, CHOLMOD_REAL, &c);
  if (S == nullptr || B == nullptr) {
    fail(r, 1, c.status);
  } else {
    int* sp = static_cast<int*>(S->p);
    int* si = static_cast<int*>(S->i);
    // Both index arrays go from 1-based to 0-based; the n + 1 pointers 1, 3, 4 become 0, 2, 3.
    for (int i = 0; i <= n; ++i) sp[i] = A.ia[i] - 1;
    for (std::size_t q = 0; q < A.ja.size(); ++q) si[q] = A.ja[q] - 1;
    std::memcpy(S->x, A.a.data(), sizeof(double) * A.a.size());
    const std::vector<double> b = right_hand_side(n);
    std::memcpy(B->x, b.data(), sizeof(double) * b.size());
    PhaseMeter m;
    m.start();
    r.ok = 1;
    cholmod_factor* L = cholmod_analyze(S, &c);
    r.analysis_s = m.lap();
    cholmod_dense* X = nullptr;
    if (L == nullptr || c.status != CHOLMOD_OK) {
      fail(r, 1, c.status);
    } else {
      set_ordering(r, cholmod_ordering_name(L->ordering));
      cholmod_factorize(S, L, &c);
      r.factor_s = m.lap();
      // CHOLMOD_NOT_POSDEF is a warning to CHOLMOD; here it is a failure.
      if (c.status != CHOLMOD_OK) {
        fail(r, 2, c.status);
      } else {
        r.factor_entries = c.lnz;
        X = cholmod_solve(CHOLMOD_A, L, B, &c);
        r.solve_s = m.lap();
        if (X == nullptr || c.status != CHOLMOD_OK) fail(r, 3, c.status);
      }
    }
    // Read before the solution is copied into a vector for the residual, so that copy does not
    // count as solver memory.
    r.peak_kb = m.peak_above_start();
    if (r.ok) {
      const double* xv = static_cast<const double*>(X->x);
      r.residual = residual_of(p, std::vector<double>(xv, xv + n), b);
    }
    // X is still null when the analysis or the factorization failed. The frees need `c`, so
    // cholmod_finish comes last.
    if (X != nullptr) cholmod_free_dense(&X, &c);
    if (L != nullptr) cholmod_free_factor(&L, &c);
  }
  if (B != nullptr) cholmod_free_dense(&B, &c);
  if (S != nullptr) cholmod_free_sparse(&S, &c);
  cholmod_finish(&c);
}

// ------------------------------------------------------------------ UMFPACK

void run_umfpack(const PeerProblem& p, bool metis, PeerRun& r) {
  const vqsupport::Csr& A = p.A;
  const int n = A.n;
  // Compressed columns of A (the transpose of the row storage), 0-based.
  std::vector<int> cp(static_cast<std::size_t>(n) + 1, 0), ci(A.ja.size());
  std::vector<double> cx(A.a.size());
  // The 1-based column j counts into cp[j], which is already one slot past its 0-based column, so
  // the running sum gives the column starts. For n = 3 and columns 1, 3, 3 the counts 0, 1, 0, 2
  // become 0, 1, 1, 3.
  for (int j : A.ja) ++cp[j];
  for (int j = 0; j < n; ++j) cp[j + 1] += cp[j];
  {
    // A moving copy of the column starts, so that cp itself stays intact. Rows are visited in
    // ascending order, which leaves the row indices of each column ascending, as UMFPACK requires.
    std::vector<int> next(cp.begin(), cp.end() - 1);
    for (int i = 0; i < n; ++i)
      for (int q = A.ia[i] - 1; q < A.ia[i + 1] - 1; ++q) {
        const int at = next[A.ja[q] - 1]++;
        ci[at] = i;
        cx[at] = A.a[q];
      }
  }
  double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
  umfpack_di_defaults(control);
  control[UMFPACK_IRSTEP] = 0;  // no iterative refinement
  if (metis) control[UMFPACK_ORDERING] = UMFPACK_ORDERING_METIS;
  const std::vector<double> b = right_hand_side(n);
  std::vector<double> x(static_cast<std::size_t>(n), 0.0);
  void* symbolic = nullptr;
  void* numeric = nullptr;
  PhaseMeter m;
  m.start();
  r.ok = 1;
  int st = umfpack_di_symbolic(n, n, cp.data(), ci.data(), cx.data(), &symbolic, control, info);
  r.analysis_s = m.lap();
  if (st != UMFPACK_OK) {
    fail(r, 1, st);
  } else {
    // Names the ordering UMFPACK actually used, which need not be the one requested.
    const int used = static_cast<int>(info[UMFPACK_ORDERING_USED]);
    set_ordering(r, used == UMFPACK_ORDERING_AMD ? "amd/colamd" : used == UMFPACK_ORDERING_METIS ? "metis"
                    : used == UMFPACK_ORDERING_CHOLMOD ? "cholmod" : "other");
    st = umfpack_di_numeric(cp.data(), ci.data(), cx.data(), symbolic, &numeric, control, info);
    r.factor_s = m.lap();
    // A singular-matrix warning (1) is a failure here.
    if (st != UMFPACK_OK) {
      fail(r, 2, st);
    } else {
      // The diagonal is counted in both L and U, so n is taken off once.
      r.factor_entries = info[UMFPACK_LNZ] + info[UMFPACK_UNZ] - n;
      st = umfpack_di_solve(UMFPACK_A, cp.data(), ci.data(), cx.data(), x.data(), b.data(), numeric, control, info);
      r.solve_s = m.lap();
      if (st != UMFPACK_OK) fail(r, 3, st);
    }
  }
  r.peak_kb = m.peak_above_start();
  if (r.ok) r.residual = residual_of(p, x, b);
  // A singular-matrix warning still leaves a numeric object behind, so the frees test the pointers
  // and not the status.
  if (numeric != nullptr) umfpack_di_free_numeric(&numeric);
  if (symbolic != nullptr) umfpack_di_free_symbolic(&symbolic);
}

// ------------------------------------------------------------------ MUMPS

/// METIS_NodeND on the graph of A + A^T (diagonal left out); PERM_IN of
/// MUMPS, 1-based: the position of each variable in the pivot order.
bool metis_order(const vqsupport::Csr& A, std::vector<int>& perm_in) {
  const int n = A.n;
  std::vector<idx_t> xadj(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 0; i < n; ++i)
    for (int q = A.ia[i] - 1; q < A.ia[i + 1] - 1; ++q) {
      const int j = A.ja[q] - 1;
      if (j == i) continue;
      // Each off-diagonal entry counts for both of its ends, since METIS wants every edge listed
      // from both sides. This also completes the graph when only the upper triangle is stored.
      ++xadj[i + 1];
      ++xadj[j + 1];
    }
  for (int i = 0; i < n; ++i) xadj[i + 1] += xadj[i];
  std::vector<idx_t> adj(static_cast<std::size_t>(xadj[n]));
  std::vector<idx_t> next(xadj.begin(), xadj.end() - 1);
  for (int i = 0; i < n; ++i)
    for (int q = A.ia[i] - 1; q < A.ia[i + 1] - 1; ++q) {
      const int j = A.ja[q] - 1;
      if (j == i) continue;
      adj[next[i]++] = j;
      adj[next[j]++] = i;
    }
  // Both triangles of an unsymmetric pattern list an edge twice: keep one.
  idx_t out = 0;
  for (int i = 0; i < n; ++i) {
    // Both bounds are read before xadj[i] is overwritten with the compacted start. `out` never
    // passes q, so the lists can be compacted in place. Entries (1,2) and (2,1) first give row 1
    // the neighbour 2 twice; after sorting, one remains.
    const idx_t b = xadj[i], e = xadj[i + 1];
    std::sort(adj.begin() + b, adj.begin() + e);
    xadj[i] = out;
    for (idx_t q = b; q < e; ++q)
      if (q == b || adj[q] != adj[q - 1]) adj[out++] = adj[q];
  }
  xadj[n] = out;
  idx_t nv = n;
  std::vector<idx_t> perm(static_cast<std::size_t>(n)), iperm(static_cast<std::size_t>(n));
  if (METIS_NodeND(&nv, xadj.data(), adj.data(), nullptr, nullptr, perm.data(), iperm.data()) != METIS_OK)
    return false;
  perm_in.resize(static_cast<std::size_t>(n));
  // iperm[i] is the new position of variable i, which is what PERM_IN asks for; perm would be the
  // inverse. Position 0 becomes 1.
  for (int i = 0; i < n; ++i) perm_in[i] = static_cast<int>(iperm[i]) + 1;
  return true;
}

// Translates INFOG(7). Code 1 means an order supplied by the caller, and run_mumps supplies one
// only from metis_order, hence "metis(given)".
const char* mumps_ordering_name(int o) {
  switch (o) {
    case 0: return "amd";
    case 1: return "metis(given)";
    case 2: return "amf";
    case 3: return "scotch";
    case 4: return "pord";
    case 5: return "metis";
    case 6: return "qamd";
    default: return "other";
  }
}

void run_mumps(const PeerProblem& p, bool metis, PeerRun& r) {
  const vqsupport::Csr& A = p.A;
  const int n = A.n;
  std::vector<int> irn(A.ja.size()), jcn(A.ja.begin(), A.ja.end());
  for (int i = 0; i < n; ++i)
    for (int q = A.ia[i] - 1; q < A.ia[i + 1] - 1; ++q) irn[q] = i + 1;
  std::vector<double> a = A.a;
  const std::vector<double> b = right_hand_side(n);
  // MUMPS overwrites the right-hand side with the solution, so x starts as a copy and b is kept
  // for the residual.
  std::vector<double> x = b;
  std::vector<int> perm_in;
  DMUMPS_STRUC_C id;
  std::memset(&id, 0, sizeof id);
  id.comm_fortran = -987654;  // the sequential library's own communicator
  id.par = 1;
  // SYM is 1 for SPD, 2 for general symmetric and 0 for unsymmetric. Like PAR and the communicator
  // it must be set before job -1; that job also writes the ICNTL defaults, so the controls are
  // changed only after it.
  id.sym = p.type == 2 ? 1 : p.type == -2 ? 2 : 0;
  id.job = -1;
  dmumps_c(&id);
  if (id.infog[0] < 0) {
    fail(r, 1, id.infog[0]);
    return;
  }
  id.icntl[0] = id.icntl[1] = id.icntl[2] = -1;  // no output
  id.icntl[3] = 0;
  id.n = n;
  id.nnz = static_cast<MUMPS_INT8>(A.ja.size());
  id.irn = irn.data();
  id.jcn = jcn.data();
  id.a = a.data();
  PhaseMeter m;
  m.start();
  r.ok = 1;
  bool ordered = true;
  if (metis) {
    // The given order is part of the analysis: its time counts there.
    ordered = metis_order(A, perm_in);
    // ICNTL(7) = 1 makes the analysis take the order from PERM_IN. The vector lives in this
    // function, so the pointer stays valid until job -2.
    id.icntl[6] = 1;
    id.perm_in = perm_in.data();
  }
  if (ordered) {
    id.job = 1;
    dmumps_c(&id);
  }
  r.analysis_s = m.lap();
  if (!ordered || id.infog[0] < 0) {
    // When METIS itself failed, MUMPS never ran its analysis and has no status to report, so the
    // code is -1.
    fail(r, 1, ordered ? id.infog[0] : -1);
  } else {
    set_ordering(r, mumps_ordering_name(id.infog[6]));
    // A workspace too small for the pivots delayed at run time (INFOG(1)
    // -8, -9: integer or real workspace) is met as MUMPS's documentation
    // advises: the factorization again with ICNTL(14) doubled; the time of
    // every attempt counts.
    id.job = 2;
    dmumps_c(&id);
    while ((id.infog[0] == -8 || id.infog[0] == -9) && r.retries < 6) {
      // ICNTL(14) is a percentage of extra workspace. From 20 or less the retries use 40, 80, 160,
      // 320, 640 and 1280; after the sixth the error stands and is reported as a failed
      // factorization. id.job is still 2, so each call factorizes again on the same analysis.
      id.icntl[13] = std::max(id.icntl[13], 20) * 2;
      ++r.retries;
      dmumps_c(&id);
    }
    r.factor_s = m.lap();
    if (id.infog[0] < 0) {
      fail(r, 2, id.infog[0]);
    } else {
      const int e = id.infog[28];
      // A negative INFOG(29) is a count in millions: -12 becomes 12,000,000.
      r.factor_entries = e < 0 ? -1e6 * e : e;
      id.nrhs = 1;
      id.lrhs = n;
      id.rhs = x.data();
      id.job = 3;
      dmumps_c(&id);
      r.solve_s = m.lap();
      if (id.infog[0] < 0) fail(r, 3, id.infog[0]);
    }
  }
  r.peak_kb = m.peak_above_start();
  if (r.ok) r.residual = residual_of(p, x, b);
  // Job -2 frees the instance, after a failed phase as well, and must run while the arrays it
  // points to are still alive.
  id.job = -2;
  dmumps_c(&id);
}

}  // namespace

// parse_solver searches this list, so a solver added to the enum must be added here too before its
// name is accepted.
const std::vector<PeerSolver>& all_peer_solvers() {
  static const std::vector<PeerSolver> all{PeerSolver::velquor,       PeerSolver::cholmod, PeerSolver::cholmod_metis,
                                           PeerSolver::umfpack,       PeerSolver::umfpack_metis,
                                           PeerSolver::mumps,         PeerSolver::mumps_metis};
  return all;
}

const char* solver_name(PeerSolver s) {
  switch (s) {
    case PeerSolver::velquor: return "velquor";
    case PeerSolver::cholmod: return "cholmod";
    case PeerSolver::cholmod_metis: return "cholmod_metis";
    case PeerSolver::umfpack: return "umfpack";
    case PeerSolver::umfpack_metis: return "umfpack_metis";
    case PeerSolver::mumps: return "mumps";
    case PeerSolver::mumps_metis: return "mumps_metis";
  }
  return "?";
}

// `out` is left unchanged when the name is unknown.
bool parse_solver(const std::string& name, PeerSolver& out) {
  for (PeerSolver s : all_peer_solvers())
    if (name == solver_name(s)) {
      out = s;
      return true;
    }
  return false;
}

// The solvers not listed, velquor and the two MUMPS variants, take all three types.
bool applies(PeerSolver s, int type) {
  switch (s) {
    case PeerSolver::cholmod:
    case PeerSolver::cholmod_metis: return type == 2;
    case PeerSolver::umfpack:
    case PeerSolver::umfpack_metis: return type == 11;
    default: return true;
  }
}

// Does not check `applies`; the caller must. UMFPACK, for instance, would take the stored upper
// triangle of a symmetric problem for the whole matrix. The threads are set first, so that their
// start-up falls outside the timed phases.
PeerRun run_peer_solver(PeerSolver s, const PeerProblem& p, int threads) {
  PeerRun r;
  set_threads(threads);
  switch (s) {
    case PeerSolver::velquor: run_velquor(p, threads, r); break;
    case PeerSolver::cholmod: run_cholmod(p, false, r); break;
    case PeerSolver::cholmod_metis: run_cholmod(p, true, r); break;
    case PeerSolver::umfpack: run_umfpack(p, false, r); break;
    case PeerSolver::umfpack_metis: run_umfpack(p, true, r); break;
    case PeerSolver::mumps: run_mumps(p, false, r); break;
    case PeerSolver::mumps_metis: run_mumps(p, true, r); break;
  }
  return r;
}

}  // namespace vqbench
