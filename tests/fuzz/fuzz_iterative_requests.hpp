// The iterative mode's own case of the solver-entry fuzz driver: a handle
// of the mode (velquorinit with solver 1 for types -2, 6 and 11, now and
// then solver 0 with iparam(32) set by hand, which leaves the mode without
// its settings) on a random well-conditioned matrix, with several
// right-hand sides, the requests the mode does not serve (iparam(12),
// iparam(26), iparam(31); the compact partial solve with b and x of k
// entries), rows with repeated or unsorted columns, and a phase sequence
// ending with -1.  Every caller array sits between guard zones.  After each
// call it checks the guards, that a, ia, ja and the parameters are
// unchanged, that the error is documented, that a call the mode must refuse
// returns 3 without touching b and x, and that every column of a solve
// reported as converged meets the tolerance by its true residual.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_common.hpp"
#include "fuzz_dense.hpp"
#include "fuzz_problems.hpp"
#include "velquor.h"

namespace fuzz {

struct IterativeRequestsTally {
  long cases = 0, calls = 0, refused = 0, solves_checked = 0, columns_checked = 0;
};
inline IterativeRequestsTally iterative_requests_tally;

inline void report_iterative_requests() {
  const IterativeRequestsTally& t = iterative_requests_tally;
  report("  iterative-mode requests: %ld cases, %ld calls (%ld refused as they must be), %ld solves checked "
         "(%ld columns)\n",
         t.cases, t.calls, t.refused, t.solves_checked, t.columns_checked);
}

// One case, drawn in about a quarter of the driver's cases.
inline void iterative_mode_requests(Rng& r) {
  if (!r.chance(25)) return;
  static const bool reported_at_exit = std::atexit(report_iterative_requests) == 0;
  (void)reported_at_exit;
  IterativeRequestsTally& tally = iterative_requests_tally;
  ++tally.cases;
  int type = r.pick({11, -2, 6});
  Problem p = make_problem(r, type, r.range(1, 20), r.chance(15));
  const int n = p.n;
  const int width = is_complex(type) ? 2 : 1;

  Guarded<void*> handle(64);
  Guarded<int> iparam(64);
  Guarded<double> dparam(64);
  int solver = r.chance(92) ? 1 : 0;
  int error = 12345;
  velquorinit(handle.data(), &type, &solver, iparam.data(), dparam.data(), &error);
  if (error != 0) fail("iterative requests: init returned %d", error);
  iparam[31] = 1;  // solver 0 leaves dparam(1..9) at 0: the mode has no settings
  const bool settings_missing = solver == 0;
  iparam[2] = r.pick({1, 1, 2});
  // An odd setting now and then: the mode refuses NaN and what the solver
  // cannot take (a negative step or stagnation limit, a tolerance that is
  // negative or infinite); the rest is the preconditioner's to judge, so a
  // case with an odd setting gets no verdict on its results.
  bool odd_setting = false, setting_refused = false;
  if (!settings_missing) {
    dparam[1] = r.pick<double>({1e-6, 1e-8, 1e-10});
    dparam[0] = r.pick<double>({300.0, 1000.0});
    if (r.chance(40)) dparam[2] = r.pick<double>({3.0, 10.0});  // incomplete levels below the coarsest
    if (r.chance(5)) {
      const int k = r.below(9);
      dparam[k] = r.pick<double>({NAN, -1.0, INFINITY});
      odd_setting = true;
      setting_refused = std::isnan(dparam[k]) || ((k == 0 || k == 8) && dparam[k] < 0.0) ||
                        (k == 1 && !(std::isfinite(dparam[k]) && dparam[k] >= 0.0));
    }
  }
  // The requests the mode does not serve.
  if (r.chance(8)) iparam[11] = r.pick({1, 2});
  if (r.chance(8)) iparam[25] = r.pick({1, 2});
  if (r.chance(8)) iparam[30] = r.pick({1, 2, 3});
  const bool unserved = iparam[11] != 0 || iparam[25] != 0 || iparam[30] != 0;
  if (r.chance(10)) iparam[5] = 1;  // solution into b
  int nrhs = r.chance(90) ? r.range(1, 3) : r.pick({0, -1});
  // Rows whose columns do not increase strictly.
  bool bent = false;
  if (r.chance(12)) {
    for (int i = 0; i < n && !bent; ++i) {
      const int b = p.ia[i] - 1, e = p.ia[i + 1] - 1;
      if (e - b < 2 || !r.chance(50 + 50 * (i == n - 1))) continue;
      if (r.chance(50)) {
        std::swap(p.ja[b], p.ja[b + 1]);
      } else {
        p.ja[b + 1] = p.ja[b];
      }
      bent = true;
    }
  }
  Guarded<int> ia, ja, perm(static_cast<std::size_t>(n));
  Guarded<double> a;
  ia.assign(p.ia);
  ja.assign(p.ja);
  a.assign(p.a);
  for (int i = 0; i < n; ++i) perm[i] = r.chance(30) ? 1 : 0;
  // b and x: columns of n values, or of k values for a compact partial solve.
  const int rows = iparam[30] >= 2 ? r.range(1, n) : n;
  const std::size_t len = static_cast<std::size_t>(rows) * width * std::max(nrhs, 1);
  Guarded<double> b(len), x(len);
  for (std::size_t i = 0; i < len; ++i) b[i] = r.chance(5) ? 0.0 : r.sym();
  for (std::size_t i = 0; i < len; ++i) x[i] = r.chance(50) ? 0.0 : r.sym();
  int msglvl = r.chance(90) ? 0 : 1;
  int mfs = 1, mnum = 1;
  log_line("iterative requests: type %d n %d solver %d nrhs %d iparam(6,12,26,31) %d %d %d %d bent %d "
           "dparam(1..9)%s\n",
           type, n, solver, nrhs, iparam[5], iparam[11], iparam[25], iparam[30], bent ? 1 : 0,
           listed(dparam.data(), 9).c_str());

  const std::vector<int> ia0 = ia.copy(), ja0 = ja.copy(), perm0 = perm.copy();
  const std::vector<double> a0 = a.copy();
  const Dense A = dense_of(p, type);
  bool set_up_well = false;  // the last set-up of this handle returned 0
  const int calls = r.range(1, 4);
  for (int c = 0; c <= calls; ++c) {
    int phase = c == calls ? -1 : r.pick({12, 13, 13, 22, 23, 33, 33});
    const std::vector<double> b0 = b.copy(), x0 = x.copy();
    const std::vector<int> ip0 = iparam.copy();
    const std::vector<double> d0 = dparam.copy();
    error = 12345;
    log_line("  phase %d\n", phase);
    velquor(handle.data(), &mfs, &mnum, &type, &phase, &p.n, a.data(), ia.data(), ja.data(), perm.data(), &nrhs,
            iparam.data(), &msglvl, b.data(), x.data(), &error, dparam.data());
    ++tally.calls;
    log_line("    -> %d\n", error);
    if (!handle.guards_intact() || !iparam.guards_intact() || !dparam.guards_intact() || !ia.guards_intact() ||
        !ja.guards_intact() || !a.guards_intact() || !perm.guards_intact() || !b.guards_intact() ||
        !x.guards_intact())
      fail("iterative requests: phase %d wrote outside a caller array", phase);
    if (ia.copy() != ia0 || ja.copy() != ja0 || !a.same_bits(a0) || perm.copy() != perm0)
      fail("iterative requests: phase %d changed a, ia, ja or perm", phase);
    for (int k = 0; k < 64; ++k)
      if (k != 13 && k != 17 && k != 21 && k != 22 && k != 49 && iparam[k] != ip0[k])
        fail("iterative requests: phase %d changed iparam(%d)", phase, k + 1);
    for (int k = 0; k < 64; ++k)
      if (k != 33 && k != 34 && !(dparam[k] == d0[k] || (std::isnan(dparam[k]) && std::isnan(d0[k]))))
        fail("iterative requests: phase %d changed dparam(%d)", phase, k + 1);
    switch (error) {
      case 0: case 3: case -100: case -101: case -102: case -103: case -105:
        break;
      default:
        fail("iterative requests: phase %d returned the undocumented error %d", phase, error);
    }
    if (phase == -1) {
      if (error != 0) fail("iterative requests: phase -1 returned %d", error);
      for (int s = 0; s < 64; ++s)
        if (handle[s] != nullptr) fail("iterative requests: phase -1 left slot %d set", s);
      break;
    }
    const bool solves = phase == 13 || phase == 23 || phase == 33;
    const bool must_refuse = settings_missing || setting_refused || unserved || bent || (solves && nrhs < 1);
    if (must_refuse || error == 3) {
      if (must_refuse && error != 3)
        fail("iterative requests: phase %d returned %d for a call the mode must refuse with 3", phase, error);
      if (!b.same_bits(b0) || !x.same_bits(x0)) fail("iterative requests: a refused phase %d changed b or x", phase);
      if (must_refuse) ++tally.refused;
      if (!must_refuse && phase == 33 && set_up_well && !odd_setting)
        fail("iterative requests: a solve with the handle's own preconditioner, set up well, was refused");
      if (phase != 33) set_up_well = false;
      continue;
    }
    if (phase != 33) set_up_well = true;
    if (!solves || error != 0 || odd_setting) continue;
    // Every column meets the tolerance by its true residual.
    const double eps = dparam[1];
    const double* sol = iparam[5] == 1 ? b.data() : x.data();
    ++tally.solves_checked;
    for (int col = 0; col < nrhs; ++col) {
      const std::size_t off = static_cast<std::size_t>(col) * n;
      auto entry = [&](const double* v, int i) {
        const std::size_t k = off + i;
        return width == 2 ? cplx(v[2 * k], v[2 * k + 1]) : cplx(v[k], 0.0);
      };
      double rn = 0.0, bn = 0.0;
      for (int i = 0; i < n; ++i) {
        cplx y = 0.0;
        for (int j = 0; j < n; ++j) y += A.at(i, j) * entry(sol, j);
        const cplx bi = entry(b0.data(), i);
        rn += std::norm(bi - y);
        bn += std::norm(bi);
      }
      rn = std::sqrt(rn);
      bn = std::sqrt(bn);
      const double rel = bn > 0.0 ? rn / bn : rn;
      ++tally.columns_checked;
      if (!(rel <= 10.0 * eps * (1.0 + 1e-6) + 1e-15))
        fail("iterative requests: phase %d reported convergence with column %d at true relative residual %g "
             "(tolerance %g)",
             phase, col + 1, rel, eps);
    }
  }
}

}  // namespace fuzz
