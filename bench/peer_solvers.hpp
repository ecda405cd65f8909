// The solvers the peer benchmark compares, each run once on one problem in
// the calling process: this library through its public entry (phases 11,
// 22, 33), CHOLMOD (supernodal Cholesky), UMFPACK and MUMPS (sequential
// build), each with its default ordering or with METIS. A run converts the
// matrix to the solver's input format and warms up the thread team before
// its clock starts; then it times the analysis, the factorization and one
// solve (no iterative refinement where the solver lets it be switched
// off), and measures the peak resident memory above what the process held
// before the analysis and the scaled residual of the solution.
#pragma once

#include <string>
#include <vector>

#include "peer_problems.hpp"

namespace vqbench {

enum class PeerSolver {
  velquor,
  cholmod,
  cholmod_metis,
  umfpack,
  umfpack_metis,
  mumps,
  mumps_metis,
};

/// Every solver in the order the runs go.
const std::vector<PeerSolver>& all_peer_solvers();
const char* solver_name(PeerSolver s);
/// Parses a name of solver_name; false for an unknown one.
bool parse_solver(const std::string& name, PeerSolver& out);
/// Whether the solver takes problems of this type (CHOLMOD SPD only,
/// UMFPACK unsymmetric only).
bool applies(PeerSolver s, int type);

/// What one run gives back (a plain struct: it crosses a pipe).
struct PeerRun {
  int ok = 0;        // 1 when every phase succeeded
  int phase = 0;     // the failed phase (1 analysis, 2 factorization, 3 solve)
  int code = 0;      // the solver's own status of the failure
  double analysis_s = 0.0, factor_s = 0.0, solve_s = 0.0;
  long peak_kb = -1;  // VmHWM above the resident size before the analysis
  double residual = -1.0;
  double factor_entries = -1.0;  // entries of the factors as the solver counts them
  int refinement_steps = 0;      // this library's iparam(7) (steps it ran anyway)
  int retries = 0;               // MUMPS: factorizations repeated with more workspace
  char ordering[24] = {};        // the ordering the solver reports it used
};

/// Runs `s` on `p` with `threads` threads (this library's iparam(3), the
/// OpenMP team and OpenBLAS); call it in a process of its own when the peak
/// memory matters.
PeerRun run_peer_solver(PeerSolver s, const PeerProblem& p, int threads);

}  // namespace vqbench
