// Seeded fuzz driver of the public solver entry.
//
// Every case runs one or two callers, each with its own handle, on small
// matrices of every type (real and complex), with a random sequence of
// phases ending with -1; two callers' calls are interleaved.  A caller
// follows a scenario that makes some features likely: plain direct solves,
// selected inversion (phase -22 with iparam(36) and iparam(37)), Schur
// complements (iparam(38), velquor_get_schur, velquor_add_schur), single
// precision (iparam(29)), the partitioned mode (iparam(51), iparam(52)) or
// the iterative mode (velquorinit with solver 1; b and x sometimes one array
// or overlapping arrays there too), or the direct path's
// solve controls (iparam(6), iparam(12), iparam(26) and iparam(31) with the
// marks of perm, CG/CGS, b and x as one array or overlapping arrays; the
// partitioned scenario asks for partial solves too).  Between the calls it
// corrupts values, patterns, sizes, iparam entries, max_fac_store,
// matrix_number and nrhs.  Every caller array (the handle and the scalar
// arguments included) sits between guard zones.  After each call it checks:
//   - the guard zones are intact (and, under AddressSanitizer, poisoned, so
//     a read outside a caller array stops the run at once);
//   - the inputs the call does not own are unchanged (a, ia, ja, perm, b,
//     x, dparam, the handle slots the library does not use; slot 17 only
//     in the iterative mode, slot 18 (the helper threads of the
//     factorizations, solves and inversions) only by a phase that
//     factorizes, solves, inverts or releases the handle);
//   - the error is one of the documented values;
//   - b and x of a direct-path solve have exactly the values the call
//     uses (n, or the k marked unknowns of a compact partial solve, per
//     right-hand side);
//   - a reported solve of a well-conditioned system has a small scaled
//     residual (real and complex, plain and transposed, a
//     looser bound for a single-precision factor), the marked unknowns of
//     a partial solve and the result of a solve in two parts (iparam(26) =
//     1, then 2) are those of a dense solve, a CG/CGS result (switched
//     off by --no-cg-bound) and a refined solve's result have a
//     componentwise backward error of at most 1e-8 (2^-12 for a float
//     factor), the result of one substitution (iparam(7) = 0) a normwise
//     one of at most 100 n u (u of the factor's precision), both in the
//     judge's definition (tests/support/accuracy_judge.hpp), and each a
//     relative residual of at most 2e-6, or 100 times a dense LU's where
//     that LU meets no zero pivot,
//     b and x that overlap in part are refused, a
//     solve right after a
//     failed or spent factorization fails, a reported iterative solve meets
//     its tolerance by the true residual;
//   - a reported phase -22 returns the entries of the dense inverse of the
//     factorized matrix on the caller's pattern (or on both triangles);
//   - the Schur entries match the dense Schur complement of the factorized
//     matrix; refused calls leave the caller's arrays alone.
// A crash, a hang (alarm) or a sanitizer report ends the run.
//
//   velquor_fuzz [--seed S] [--cases N] [--first C] [--verbose] [--trace-file PATH] [--no-cg-bound]
//                [--judge-no-solution]
// Case c of seed S is reproducible alone with --seed S --first c --cases 1.
#include <sys/stat.h>

#include <complex>
#include <memory>
#include <string>
#include <utility>

#include "fuzz_common.hpp"
#include "fuzz_dense.hpp"
#include "fuzz_problems.hpp"
#include "fuzz_iterative_requests.hpp"
#include "fuzz_solve_controls.hpp"
#include "velquor.h"
#include "../support/accuracy_judge.hpp"

using namespace fuzz;

namespace {

// What the run exercised.
struct Tally {
  long cases = 0;
  long two_handle_cases = 0;
  long calls = 0;
  long successes = 0;
  long solves_checked = 0;    // successful solves whose residual was checked
  long complex_checked = 0;   // of them, complex
  long single_checked = 0;    // of them, with a single-precision factor
  long iterative_checked = 0; // successful iterative solves checked by their true residual
  long inverses_checked = 0;  // phase -22 results compared with the dense inverse
  long schur_checked = 0;     // Schur extractions and additions compared with the dense Schur complement
  long schur_calls = 0;
  long partial_checked = 0;   // partial solves whose marked unknowns were compared with a dense solve
  long parts_checked = 0;     // solves in two parts (iparam(26)) compared with a dense solve
  long cg_checked = 0;        // CG/CGS results checked by their componentwise backward error
  long refined_checked = 0;   // refined solves of the whole system checked by their componentwise backward error
  long once_checked = 0;      // solves of the whole system by one substitution checked by their normwise one
  long second_measure = 0;    // of the refined and CG/CGS ones, within the bound only by the second measure
  long in_place = 0;          // solves given one array as b and x
  long overlaps_refused = 0;  // solves given b and x that overlap in part
  long judged_by_least_squares = 0;  // successful solves with a residual above 1e-6 of b held to least squares
  long no_solution_zeros = 0;        // of them, 0 for a system without a solution
  long no_solution_zeros_edge = 0;   // of those, where A is at the edge of singular to working precision
  long errors[10] = {};       // -1 .. -8
} tally;

// Whether CG/CGS results are held to the backward-error bound (--no-cg-bound).
bool cg_bound_check = true;

// Whether a successful solve whose residual stays above 1e-6 of b is held
// against dense least squares (--judge-no-solution): a 0 for a system
// without a solution (least squares, singular values below 8 u of the
// largest dropped, leaves more than 1e-4 of b) is counted and named, and
// the run goes on.
bool judge_no_solution = false;

// The normwise backward error one substitution promises, 100 n u of the
// factor's precision (about n u times its growth), with a margin of 2 for
// the rounding of the two computations.
double one_substitution_bound(int n, bool float_factor) {
  return 2.0 * vqsupport::substitution_factor * n *
         (float_factor ? vqsupport::float_unit_roundoff : vqsupport::double_unit_roundoff);
}

// ---------------------------------------------------------------- the caller's model

// What the fuzz knows about the factor of one matrix number.
enum class FactorState { none, valid, failed, spent, unknown };
struct FactorInfo {
  FactorState state = FactorState::none;
  long version = -1;  // version of the values factorized (valid only)
  Problem problem;    // the matrix factorized (valid only)
  int type = 0;       // matrix_type of the factorizing call
  bool single = false;     // may be a single-precision factor
  bool precision_known = true;  // whether `single` is certain
  bool perturbed = false;  // perturbed pivots (iparam(14) > 0)
  int schur_entries = 0;   // iparam(39)
  int schur = 0;           // the Schur size in force when it was made
};

// What the last analysis of a handle was asked for (as the library kept it).
struct AnalysisInfo {
  bool done = false;
  int n = 0;
  int schur = 0;         // iparam(38)
  bool scaled = false;   // matching or scaling in use
  bool matched = false;  // a row matching of types 11, 13 (iparam(13) >= 1)
  bool reordered = false;  // the caller's perm or a partial solve moved the unknowns
  std::vector<int> ia, ja;  // the analysed pattern
  int partial = 0;          // the iparam(31) it was made for
  std::vector<int> marked;  // the unknowns perm marked for it
};

// Values for iparam entries: small ones that select options, and garbage.
int iparam_value(Rng& r, int entry, int n) {
  switch (entry) {
    case 3:  // threads: never a team the machine cannot hold
      return r.pick({1, 1, 1, 2, 3, 4, 0, -1});
    case 29:
      return r.pick({0, 1, 1, 2, -1});
    case 36:
      return r.chance(85) ? r.pick({0, 1, 2}) : r.pick({3, -1, INT_MAX, INT_MIN});
    case 37:
      return r.pick({0, 1, 1, 2, -1});
    case 38:
      return r.chance(80) ? r.pick({0, 1, 2, std::max(1, n / 2), n, std::max(1, n - 1)}) : r.pick({-1, n + 1, 100});
    case 51:
      return r.chance(85) ? r.pick({0, 1, 2}) : r.pick({3, -1, 7});
    case 30: case 52:  // sizes
      return r.pick({-1, 0, 1, 2, 3, 4, 7, 100});
    default:
      if (r.chance(80)) return r.range(-3, 13);
      return r.pick({INT_MIN, INT_MAX, -1000000, 1000000, 31, 32, 42, 99, -33});
  }
}

bool documented_error(int e) {
  switch (e) {
    case 0: case -1: case -2: case -3: case -4: case -5: case -6: case -7: case -8:
    case 3:        // iterative mode: input or preconditioner unusable
    case -100: case -101: case -102: case -103:  // iterative mode: SQMR did not converge
    case -105:     // iterative mode: another solver did not converge
    case 18:       // phase -2
    case 500000:   // phase -3
      return true;
    default:
      return false;
  }
}

// What a caller's sequence of calls tends to exercise.
enum class Scenario { plain, selinv, schur, single, partitioned, iterative, controls };
const char* scenario_name(Scenario s) {
  switch (s) {
    case Scenario::plain: return "plain";
    case Scenario::selinv: return "selected-inversion";
    case Scenario::schur: return "schur";
    case Scenario::single: return "single-precision";
    case Scenario::partitioned: return "partitioned";
    case Scenario::iterative: return "iterative";
    case Scenario::controls: return "solve-controls";
  }
  return "?";
}

bool factor_file_present() {
  struct stat st;
  return stat("velquor_inverse.dat", &st) == 0 || stat("velquor_inverse_L.dat", &st) == 0 ||
         stat("velquor_inverse_U.dat", &st) == 0;
}

// One caller: a handle, its parameters, its matrix and vectors, and what
// the fuzz knows about its factors.
class Caller {
 public:
  Caller(Rng& r, int id, Scenario s) : r_(r), id_(id), scenario_(s) {
    int type = 2;
    bool grid = false;
    switch (s) {
      case Scenario::plain: type = r_.pick({2, -2, 1, 11, 2, -2, 1, 11, 3, 4, -4, 6, 13}); break;
      case Scenario::selinv: type = r_.chance(85) ? r_.pick({-2, 6, 11, 13}) : r_.pick({2, 1, 3, 4, -4}); break;
      case Scenario::schur: type = r_.pick({2, -2, 1, 11, 3, 4, -4, 6, 13}); break;
      case Scenario::single: type = r_.chance(85) ? r_.pick({1, -2, 11}) : r_.pick({2, 6, 13}); break;
      case Scenario::partitioned:
        type = r_.chance(80) ? -2 : r_.pick({2, 11, 6, 1});
        grid = r_.chance(70);
        break;
      case Scenario::iterative: type = r_.pick({-2, 6, 11}); break;
      case Scenario::controls: type = r_.pick({2, -2, 1, 11, 3, 4, -4, 6, 13}); break;
    }
    n_ = r_.range(1, s == Scenario::selinv || s == Scenario::schur ? 16 : 24);
    if (r_.chance(5)) grid = true;
    problem_ = make_problem(r_, type, n_, grid);
    n_ = problem_.n;
    last_clean_ = problem_;
    type_ = type;
    load_matrix();
    int solver = 0;
    if (s == Scenario::iterative) solver = r_.chance(90) ? 1 : 0;
    if (s != Scenario::iterative && r_.chance(3)) solver = 1;
    int error = 0;
    velquorinit(handle_.data(), &type_, &solver, iparam_.data(), dparam_.data(), &error);
    if (error != 0) fail("init of handle %d returned %d", id_, error);
    iterative_handle_ = iparam_[31] == 1;
    log_line("handle %d: %s, type %d, n %d, solver %d -> iparam(32) %d\n", id_, scenario_name(s), type_, n_, solver,
             iparam_[31]);
    iparam_[2] = r_.pick({1, 1, 2, 3, 4});
    if (r_.chance(30)) iparam_[0] = 1;
    mfs_ = r_.chance(85) ? r_.pick({1, 1, 2, 3, 8, 64}) : r_.pick({0, -1});
    mnum_ = std::max(1, r_.range(1, std::max(mfs_, 1)));
    nb_ = r_.pick({1, 1, 2, 3});
    make_vectors();
    factors_.assign(70, FactorInfo{});
    set_up_scenario();
  }

  bool iterative() const { return iparam_[31] == 1; }

  int pick_phase() {
    switch (scenario_) {
      case Scenario::plain:
        if (r_.chance(90)) return r_.pick({11, 12, 13, 22, 23, 33, 33, 22, 13, 0});
        return r_.pick({-22, -2, -3, 14, 40, -5, 10, 21, 31, 34});
      case Scenario::selinv:
        return r_.pick({12, 13, 22, 23, 33, -22, -22, -22, 0, 11});
      case Scenario::schur:
      case Scenario::single:
      case Scenario::partitioned:
        return r_.pick({11, 12, 13, 22, 23, 33, 33, 23, 13, 0, -22});
      case Scenario::iterative:
        return r_.pick({11, 12, 13, 22, 23, 33, 33, 23, 13, -1});
      case Scenario::controls:
        return r_.pick({11, 12, 13, 22, 23, 33, 33, 33, 13, 0});
    }
    return 13;
  }

  // A step of the case: a corruption, then a call (sometimes of the Schur
  // entries instead of the solver).
  void step() {
    if (backward_part_next()) return;
    mutate();
    if (scenario_ == Scenario::controls) mutate_solve_controls();
    const bool schur_now = scenario_ == Scenario::schur ? r_.chance(35) : r_.chance(3);
    if (schur_now) {
      schur_calls();
    } else {
      if (r_.chance(6)) other_entry_count_call();
      call(pick_phase());
    }
  }

  // The last call of a caller: phase -1 in whichever mode it now is.
  void finish() {
    call(-1);
    for (int s = 0; s < 64; ++s) {
      if (handle_[s] != nullptr) fail("phase -1 left slot %d of handle %d set", s, id_);
    }
  }

 private:
  // ---- the caller's data
  // a, b and x always have room for complex values, so that a type that
  // changes between the calls never makes the library read past them.
  void load_matrix() {
    ia_.assign(problem_.ia);
    ja_.assign(problem_.ja);
    std::vector<double> values = problem_.a;
    values.resize(2 * problem_.ja.size() + 2, 0.5);
    a_.assign(values);
    ++version_;
  }
  void make_vectors() {
    const std::size_t len = std::max<std::size_t>(1, static_cast<std::size_t>(n_) * std::max(nb_, 1) * 2);
    b_.resize(len);
    x_.resize(len);
    for (std::size_t i = 0; i < len; ++i) b_[i] = r_.chance(10) ? 0.0 : r_.sym();
    for (std::size_t i = 0; i < len; ++i) x_[i] = r_.sym();
    perm_.resize(static_cast<std::size_t>(std::max(n_, 1)));
    fill_perm();
  }
  void fill_perm() {
    std::vector<int> p(static_cast<std::size_t>(n_));
    for (int i = 0; i < n_; ++i) p[i] = i + 1;
    const int kind = r_.below(4);
    if (kind == 0) {
      std::fill(p.begin(), p.end(), 0);
    } else if (kind == 1) {  // a permutation
      for (int i = n_ - 1; i > 0; --i) std::swap(p[i], p[r_.below(i + 1)]);
    } else if (kind == 2) {  // partial-solve marks, not only 0 and 1
      for (int i = 0; i < n_; ++i) p[i] = r_.chance(30) ? r_.pick({1, 1, 2, -1}) : 0;
    } else {  // garbage
      for (int i = 0; i < n_; ++i) p[i] = r_.range(-2, n_ + 2);
    }
    for (int i = 0; i < n_; ++i) perm_[i] = p[i];
  }

  void set_up_scenario() {
    switch (scenario_) {
      case Scenario::plain:
        break;
      case Scenario::selinv:
        iparam_[35] = iparam_value(r_, 36, n_);
        iparam_[36] = iparam_value(r_, 37, n_);
        if (r_.chance(40)) iparam_[20] = r_.pick({0, 1});  // pivoting
        if (r_.chance(30)) iparam_[12] = r_.pick({0, 1, 2});  // matching
        if (r_.chance(30)) iparam_[10] = r_.pick({0, 1, 2});  // scaling
        break;
      case Scenario::schur:
        iparam_[37] = r_.chance(85) ? r_.range(1, n_) : iparam_value(r_, 38, n_);
        iparam_[12] = r_.chance(75) ? 0 : 1;
        iparam_[10] = r_.chance(75) ? 0 : 1;
        if (r_.chance(30)) iparam_[28] = 1;
        iparam_[0] = 1;
        break;
      case Scenario::single:
        iparam_[28] = r_.chance(90) ? 1 : iparam_value(r_, 29, n_);
        if (r_.chance(40)) iparam_[7] = r_.pick({0, 1, 2, 5, -2});  // refinement steps
        iparam_[0] = 1;
        break;
      case Scenario::partitioned:
        iparam_[50] = r_.chance(85) ? r_.pick({1, 2}) : iparam_value(r_, 51, n_);
        iparam_[51] = r_.pick({1, 2, 2, 4, 3, 8});
        iparam_[2] = r_.pick({1, 2, 2, 4});
        if (r_.chance(30)) iparam_[20] = r_.pick({0, 1});
        iparam_[0] = 1;
        if (r_.chance(35)) mark_partial_solve();
        break;
      case Scenario::iterative:
        if (iterative_handle_) draw_iterative_parameters();
        break;
      case Scenario::controls:
        set_up_solve_controls();
        break;
    }
  }

  // dparam(1..9) of the iterative mode: mostly sensible, sometimes not.
  void draw_iterative_parameters() {
    if (r_.chance(50)) dparam_[0] = r_.pick<double>({300, 1, 5, 50, 1000, 0});
    if (r_.chance(50)) dparam_[1] = r_.pick<double>({1e-6, 1e-10, 1e-3, 1e-12, 0.5});
    if (r_.chance(30)) dparam_[2] = r_.pick<double>({5000, 1, 4, 10, 0});
    if (r_.chance(30)) dparam_[3] = r_.pick<double>({10, 1, 2, 40, 0});
    if (r_.chance(30)) dparam_[4] = r_.pick<double>({0.01, 0.0, 0.1, 1e-6});
    if (r_.chance(20)) dparam_[5] = r_.pick<double>({0.005, 0.0, 0.1});
    if (r_.chance(20)) dparam_[6] = r_.pick<double>({10, 1, 2, 50});
    if (r_.chance(20)) dparam_[7] = r_.pick<double>({500, 1, 10});
    if (r_.chance(20)) dparam_[8] = r_.pick<double>({25, 1, 5, 0});
    // Garbage: NaN, infinities, negative and huge values.
    if (r_.chance(10)) {
      const int k = r_.below(9);
      dparam_[k] = r_.pick<double>({NAN, INFINITY, -INFINITY, -1.0, 1e300, -1e9, 2147483648.0});
      if (k == 0 && r_.chance(70)) dparam_[k] = r_.pick<double>({-5.0, NAN});  // no huge step limits by default
    }
  }

  // A numerical phase given a matrix of the order in use but another entry
  // count (the input check refuses it), at message level 1; the call after
  // it gets the matrix back, also at message level 1 (its error block may
  // read the values of a).  A refused call must leave the handle as it was:
  // nothing of the other matrix may be read later.
  void other_entry_count_call() {
    if (iterative() || n_ < 1) return;
    const Problem kept = problem_;
    problem_ = make_problem(r_, kept.type, n_, false);
    if (problem_.n != n_ || problem_.ja.size() == kept.ja.size()) {
      problem_ = kept;
      return;
    }
    load_matrix();
    msglvl_ = 1;
    call(r_.pick({22, 23, 33}));
    problem_ = kept;
    load_matrix();
    msglvl_ = 1;
  }

  // ---- corruptions between calls
  void mutate() {
    // The focused scenarios corrupt less, so that their features are reached.
    const int calm = scenario_ == Scenario::plain ? 1 : 2;
    if (r_.chance(12)) {  // new values on the analysed pattern, still well conditioned
      problem_ = last_clean_;
      make_values(r_, problem_);
      last_clean_ = problem_;
      load_matrix();
    }
    if (r_.chance(8 / calm)) {  // a bad value
      const std::size_t k = static_cast<std::size_t>(r_.below(static_cast<int>(problem_.a.size())));
      a_[k] = r_.pick<double>({NAN, INFINITY, -INFINITY, 0.0, 1e300, -1e-300});
      problem_.a[k] = a_[k];
      problem_.clean = false;
      ++version_;
    }
    if (r_.chance(6 / calm)) {  // a changed pattern, same n and entry count
      if (r_.chance(60) && ja_.size() > 0) {
        const std::size_t k = static_cast<std::size_t>(r_.below(static_cast<int>(ja_.size())));
        ja_[k] = r_.pick({0, -1, -1000000, n_ + 1, 1000000, r_.range(1, std::max(n_, 1))});
      } else if (n_ >= 1) {
        // ia(n+1) - 1 is the entry count the caller vouches for: a larger
        // value would make ja and a shorter than the caller says, so the
        // last start only ever shrinks.
        const std::size_t i = static_cast<std::size_t>(r_.range(0, n_));
        if (static_cast<int>(i) == n_) {
          ia_[i] = r_.pick({0, -5, 1, ia_[i] - 1});
        } else {
          ia_[i] = r_.pick({0, -5, 1, ia_[i] + 1, ia_[i] - 1, 1 << 30});
        }
      }
      problem_.ia = ia_.copy();
      problem_.ja = ja_.copy();
      problem_.clean = false;
      ++version_;
    }
    if (r_.chance(8)) {  // back to the last clean matrix
      problem_ = last_clean_;
      load_matrix();
    }
    if (r_.chance(4 / calm)) {  // a new matrix: new size, maybe a new type
      const int t = r_.chance(50) ? problem_.type : r_.pick({2, -2, 1, 11, 3, 4, -4, 6, 13});
      problem_ = make_problem(r_, t, r_.range(1, 24), r_.chance(5));
      n_ = problem_.n;
      last_clean_ = problem_;
      type_ = t;
      load_matrix();
      make_vectors();
    }
    if (r_.chance(4 / calm)) {
      type_ = r_.chance(70) ? r_.pick({2, -2, 1, 11, 3, 4, -4, 6, 13}) : r_.pick({0, 5, -11, 7, -13});
    }
    if (r_.chance(10)) {
      const int entry = r_.range(1, 64);
      iparam_[entry - 1] = iparam_value(r_, entry, n_);
    }
    if (r_.chance(5)) {  // one of the features of the other scenarios
      const int entry = r_.pick({29, 36, 37, 38, 51, 52, 12, 21});
      iparam_[entry - 1] = iparam_value(r_, entry, n_);
    }
    if (r_.chance(4 / calm)) iparam_[31] = r_.chance(50) ? 1 : 0;  // iterative mode on/off
    if (iterative_handle_ && r_.chance(5)) draw_iterative_parameters();
    if (r_.chance(5 / calm)) mfs_ = r_.pick({1, 2, 3, 8, 64, 0, -1});
    if (r_.chance(8 / calm)) mnum_ = r_.chance(85) ? r_.range(1, std::max(mfs_, 1)) : r_.pick({0, -1, mfs_ + 1});
    if (r_.chance(5)) {
      nb_ = r_.chance(85) ? r_.pick({1, 2, 3}) : r_.pick({0, -1});
      make_vectors();
    }
    if (r_.chance(5)) fill_perm();
    if (r_.chance(4)) {
      for (std::size_t i = 0; i < b_.size(); ++i) b_[i] = r_.sym();
    }
    msglvl_ = r_.chance(2) ? r_.pick({1, -1, 2, INT_MIN}) : 0;
  }

  FactorInfo* factor() {
    const bool valid_number = mnum_ >= 1 && mnum_ < static_cast<int>(factors_.size());
    return valid_number && mnum_ <= mfs_ ? &factors_[mnum_] : nullptr;
  }
  // The factor of matrix_number whatever max_fac_store says.
  FactorInfo* factor_any() {
    return mnum_ >= 1 && mnum_ < static_cast<int>(factors_.size()) ? &factors_[mnum_] : nullptr;
  }


  // ---- the direct path's solve controls: iparam(6), (12), (26), (31), CG/CGS, b and x

  // Marks in perm for a partial solve and the iparam(31) that asks for it
  // (1 full layout, 2 and 3 compact).
  void mark_partial_solve() {
    iparam_[30] = r_.pick({1, 2, 2, 3});
    const int density = r_.pick({10, 30, 60, 100});
    for (int i = 0; i < n_; ++i) perm_[i] = r_.chance(density) ? r_.pick({1, 1, 1, 2, -1}) : 0;
  }

  void set_up_solve_controls() {
    iparam_[0] = r_.chance(85) ? 1 : 0;
    if (r_.chance(60)) mark_partial_solve();
    iparam_[5] = r_.pick({0, 0, 1});
    iparam_[11] = r_.pick({0, 0, 1});
    if (r_.chance(25)) iparam_[3] = r_.pick({61, 62, -61, -62, 1, 2, -1, -2, 31, 102});
    if (r_.chance(20)) iparam_[7] = r_.pick({1, 3, -2});  // refinement steps
  }

  // Between the calls of the solve-controls scenario: the switches change.
  void mutate_solve_controls() {
    if (r_.chance(20)) iparam_[5] = r_.pick({0, 1});
    if (r_.chance(20)) iparam_[11] = r_.pick({0, 1});
    if (r_.chance(25)) {
      // The forward part into b, so that a backward part can follow.
      iparam_[25] = r_.pick({0, 0, 1, 1, 2});
      if (iparam_[25] == 1 && r_.chance(80)) iparam_[5] = 1;
    }
    if (r_.chance(8)) {
      if (r_.chance(70)) {
        mark_partial_solve();
      } else {
        iparam_[30] = 0;
      }
    }
    if (r_.chance(8)) iparam_[3] = r_.chance(50) ? 0 : r_.pick({61, 62, -61, -62, 1, 2});
  }

  // After a forward part into b (iparam(26) = 1), the backward part
  // (iparam(26) = 2) on the same factor and b, most of the time.
  bool backward_part_next() {
    if (!pending_forward_.valid || pending_forward_.call != call_count_ || !r_.chance(80)) return false;
    iparam_[25] = 2;
    iparam_[5] = r_.pick({0, 1});
    call(33);
    iparam_[25] = r_.chance(50) ? 0 : iparam_[25];
    return true;
  }

  // Whether the diagonal shortcut answers the call (the library's rule).
  bool takes_diagonal_shortcut(int phase, const std::vector<int>& ip) const {
    const bool solver_phase = phase == 11 || phase == 12 || phase == 13 || phase == 22 || phase == 23 || phase == 33;
    // A Schur block (iparam(38) in 1..n, with iparam(1) != 0) is the driver's.
    const bool schur = ip[0] != 0 && ip[37] >= 1 && ip[37] <= n_;
    bool shortcut = ip[31] == 0 && solver_phase && valid_type(type_) && n_ >= 1 && (nb_ >= 1 || phase % 10 != 3) &&
                    !schur && ia_[n_] - 1 == n_;
    for (int i = 0; shortcut && i <= n_; ++i) shortcut = ia_[i] == i + 1;
    for (int i = 0; shortcut && i < n_; ++i) shortcut = ja_[i] == i + 1;
    return shortcut;
  }

  // The layout of b and x the library uses for a solve call: the
  // shortcut takes iparam(31) and the marks of perm as given; an analysis
  // reads iparam(31) only with iparam(1) = 1 (the caller's values); a later
  // phase keeps the analysis's setting and marks (another iparam(31) with
  // iparam(1) = 1 is refused before anything is read).
  SolveLayout solve_layout(int phase, const std::vector<int>& ip, bool shortcut) const {
    SolveLayout L;
    if (shortcut) {
      L.partial = ip[30];
      L.marked = marked_of(perm_.data(), n_);
    } else if (phase == 13) {
      L.partial = ip[0] == 1 ? ip[30] : 0;
      L.marked = marked_of(perm_.data(), n_);
    } else if (analysis_.done && analysis_.n == n_) {
      L.partial = ip[0] == 1 ? ip[30] : analysis_.partial;
      L.marked = analysis_.marked;
    } else {
      L.known = false;  // refused, or a handle the fuzz lost track of: n values
    }
    if (L.partial < 0) L.known = false;  // not a partial solve the fuzz models
    if (L.partial == 0) L.marked.clear();
    return L;
  }

  // b and x of exactly `count` doubles, keeping their leading values.
  void fit(Guarded<double>& g, std::size_t count) {
    if (g.size() == count && count > 0) return;
    std::vector<double> v = g.copy();
    const std::size_t old = v.size();
    v.resize(count);
    for (std::size_t k = old; k < count; ++k) v[k] = r_.sym();
    g.assign(v);
  }

  // The b and x a call gets: for a direct-path solve arrays of exactly the
  // layout's values, sometimes one array as both, sometimes two that
  // overlap in part (which the library must refuse).
  std::pair<double*, double*> prepare_solve_arrays(int phase) {
    alias_ = false;
    overlap_ = 0;
    call_layout_ = SolveLayout{};
    perm_at_call_ = perm_.copy();
    const bool solves = phase == 13 || phase == 23 || phase == 33;
    if (iparam_[31] == 1) {
      // The iterative mode's arrays: n values (room for complex ones) per
      // right-hand side, as make_vectors gives them.
      const std::size_t room = std::max<std::size_t>(1, static_cast<std::size_t>(n_) * std::max(nb_, 1) * 2);
      if (b_.size() < room) fit(b_, room);
      if (x_.size() < room) fit(x_, room);
      // Sometimes one array as both (solved in place), sometimes two that
      // overlap in part (refused).
      const long extent = solves && n_ >= 1 && nb_ >= 1 ? static_cast<long>(n_) * nb_ * (is_complex(type_) ? 2 : 1) : 0;
      if (extent > 0 && r_.chance(10)) {
        alias_ = true;
        ++tally.in_place;
        log_line("    b and x: one array\n");
        return {b_.data(), b_.data()};
      }
      if (extent >= 2 && r_.chance(3)) {
        overlap_ = r_.range(1, static_cast<int>(std::min<long>(extent - 1, 1 << 20)));
        fit(b_, std::max(b_.size(), static_cast<std::size_t>(extent + overlap_)));
        log_line("    b and x: one array %d doubles apart (extent %ld)\n", overlap_, extent);
        if (r_.chance(50)) return {b_.data() + overlap_, b_.data()};
        return {b_.data(), b_.data() + overlap_};
      }
      return {b_.data(), x_.data()};
    }
    if (!solves || nb_ < 1) return {b_.data(), x_.data()};
    const std::vector<int> ip = iparam_.copy();
    call_layout_ = solve_layout(phase, ip, takes_diagonal_shortcut(phase, ip));
    const std::size_t count =
        static_cast<std::size_t>(call_layout_.rows(n_)) * static_cast<std::size_t>(nb_) * (is_complex(type_) ? 2 : 1);
    fit(b_, count);
    fit(x_, count);
    const bool focus = scenario_ == Scenario::controls;
    if (r_.chance(focus ? 15 : 3)) {
      alias_ = true;
      ++tally.in_place;
      log_line("    b and x: one array\n");
      return {b_.data(), b_.data()};
    }
    // Arrays that overlap only where the layout is known: after a failed
    // phase 13 the library may hold the analysis (and its k marks) that the
    // fuzz does not, and k values per column may not reach the overlap.
    if (count >= 2 && call_layout_.known && r_.chance(focus ? 5 : 1)) {
      overlap_ = r_.range(1, static_cast<int>(count) - 1);
      fit(b_, count + static_cast<std::size_t>(overlap_));
      log_line("    b and x: one array %zu doubles apart (extent %zu)\n", static_cast<std::size_t>(overlap_), count);
      if (r_.chance(50)) return {b_.data() + overlap_, b_.data()};
      return {b_.data(), b_.data() + overlap_};
    }
    return {b_.data(), x_.data()};
  }

  // Each column of a successful solve against dense least squares
  // (--judge-no-solution).
  void judge_by_least_squares(bool transposed, const double* sol, const std::vector<double>& b0) {
    const int n = problem_.n;
    const Dense A = dense_op(problem_, type_, transposed);
    const vqsupport::AccuracyJudge judge(n, A.v);
    const bool cpx = is_complex(type_);
    ++tally.judged_by_least_squares;
    for (int c = 0; c < nb_; ++c) {
      std::vector<cplx> x(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) {
        const std::size_t k = static_cast<std::size_t>(c) * n + i;
        x[i] = cpx ? cplx(sol[2 * k], sol[2 * k + 1]) : cplx(sol[k], 0.0);
        b[i] = cpx ? cplx(b0[2 * k], b0[2 * k + 1]) : cplx(b0[k], 0.0);
      }
      if (judge.has_solution(b.data())) continue;
      double r2 = 0.0, b2 = 0.0;
      for (int i = 0; i < n; ++i) {
        cplx y = 0.0;
        for (int j = 0; j < n; ++j) y += A.at(i, j) * x[j];
        r2 += std::norm(b[i] - y), b2 += std::norm(b[i]);
      }
      const double relres = b2 > 0.0 ? std::sqrt(r2 / b2) : 0.0;
      if (!(relres > 1e-6)) continue;
      ++tally.no_solution_zeros;
      if (judge.gray_zone()) ++tally.no_solution_zeros_edge;
      report("no solution, 0 returned (seed %" PRIu64 ", case %ld): type %d, n %d, column %d, condition %.3g%s, "
             "relative residual %.3g, %d refinement steps, %d perturbed pivots\n",
             current_seed, current_case, type_, n, c + 1, judge.condition(), judge.gray_zone() ? " (edge)" : "",
             relres, iparam_[6], iparam_[13]);
    }
  }

  // What a direct-path solve returned, against a dense solve: a refusal of
  // overlapping b and x, a CG/CGS result by its backward error, the marked
  // unknowns of a partial solve, the result of a forward and a backward
  // part in a row.
  void check_solve_controls(int phase, int error, const std::vector<int>& ip0, const std::vector<double>& b0,
                            bool shortcut, const FactorInfo* f, bool factor_is_current) {
    const ForwardPart forward = pending_forward_;
    pending_forward_ = ForwardPart{};
    const bool solves = phase == 13 || phase == 23 || phase == 33;
    if (!solves || ip0[31] == 1 || nb_ < 1) return;
    if (overlap_ != 0) {
      if (error == 0) fail("a solve accepted b and x that overlap in part (%d doubles apart)", overlap_);
      ++tally.overlaps_refused;
      return;
    }
    if (error != 0 || !problem_.clean || !valid_type(type_) || type_ != problem_.type) return;
    const SolveLayout& L = call_layout_;
    if (!L.known) return;
    const bool transposed = !symmetric_storage(type_) && ip0[11] != 0;
    const bool cpx = is_complex(type_);
    const double* sol = (ip0[5] == 1 || alias_) ? b_.data() : x_.data();
    const int parts = ip0[25];
    const bool whole = !shortcut && L.partial == 0 && parts == 0 && schur_ctl_ == 0;
    // CG/CGS runs where the selector K is nonzero: iparam(4) = +-(10 L + K)
    // with the caller's values (L only sets the tolerance), iparam(4) as it
    // stands otherwise.
    const long long v4 = ip0[3];
    const bool cg = ip0[0] == 1 ? (v4 < 0 ? -v4 : v4) % 10 != 0 : v4 != 0;
    if (whole && (cg || iparam_[6] > 0 || factor_is_current) && (cg_bound_check || !cg)) {
      // Every solve of the whole system that returns 0: CG/CGS (which
      // iterate on the call's matrix, whichever factor preconditions them)
      // and refined solves (against the call's values, whatever factor
      // corrects them) have x within the componentwise bound; one
      // substitution with a factor of the call's values (iparam(7) = 0, no
      // CG/CGS) within the normwise backward error one substitution gives,
      // 100 n u of the factor's precision.  A margin of 2 for the rounding
      // of the two computations.  A residual above 2e-6 of b (above 2^-12
      // from a float factor, whose answers promise no more) is no more than
      // 100 times that of a dense LU, which meets no zero pivot (else the
      // system has no solution to working precision).
      const SolutionMeasures m = solution_measures(problem_, type_, transposed, sol, b0.data(), nb_);
      // The factor keeps the precision it was made in, whatever iparam(29)
      // says at a later solve: a float factor where this call or the
      // stored factor may be one.
      const bool float_factor = ((type_ == 1 || type_ == -2 || type_ == 11) && (ip0[0] != 1 || ip0[28] != 0)) ||
                                (f != nullptr && f->single);
      const bool refined = cg || iparam_[6] > 0;
      const double bound = 2.0 * (float_factor ? vqsupport::float_accuracy_bound : vqsupport::double_accuracy_bound);
      const double normwise_bound = one_substitution_bound(problem_.n, float_factor);
      // A float factor's answers promise a componentwise backward error of
      // 2^-12, which allows a relative residual of 2^-12 times the reach
      // of x, ||(|A||x| + |b|)|| / ||b|| (taken up to 16: a system without
      // a solution has an x far larger).
      const double residual_floor = float_factor ? std::clamp(m.reach, 1.0, 16.0) / 4096.0 : 2e-6;
      ++(cg ? tally.cg_checked : refined ? tally.refined_checked : tally.once_checked);
      // A row whose own terms lie at rounding level beside what x brings
      // to its block is measured by the second measure, as the library
      // promises (the rows of b at 1e-261 beside rows at 1e37, whose
      // unknowns a scaling of the analysis took below the range of
      // doubles): counted, not failed.
      if (refined && !(m.omega <= bound) && m.omega2 <= bound) ++tally.second_measure;
      if (refined && !(m.omega2 <= bound))
        fail("%s (iparam(4) %d, %d refinement steps) reported success with componentwise backward error %g (%g by "
             "the second measure; phase %d, type %d, transposed %d)",
             cg ? "CG/CGS" : "a refined solve", ip0[3], iparam_[6], m.omega, m.omega2, phase, type_,
             transposed ? 1 : 0);
      if (!refined && !(m.normwise <= normwise_bound))
        fail("one substitution reported success with normwise backward error %g, above %g (phase %d, type %d, "
             "transposed %d)",
             m.normwise, normwise_bound, phase, type_, transposed ? 1 : 0);
      if (judge_no_solution && m.relative_residual > 1e-6) judge_by_least_squares(transposed, sol, b0);
      if (m.relative_residual > residual_floor &&
          !residual_as_dense(problem_, type_, transposed, sol, b0.data(), nb_))
        fail("a solve (iparam(4) %d, %d refinement steps) reported success with a relative residual of %g, beyond a "
             "dense LU's (phase %d, type %d, transposed %d)",
             ip0[3], iparam_[6], m.relative_residual, phase, type_, transposed ? 1 : 0);
    }
    if (ip0[3] != 0 || iparam_[13] != 0) return;  // perturbed pivots: no exact solve without refinement
    if (!shortcut && (f == nullptr || !factor_is_current || schur_ctl_ != 0)) return;
    if (!shortcut && f->type != type_ && !(std::abs(f->type) == 2 && std::abs(type_) == 2)) return;
    const bool single = !shortcut && f->single;
    const double bound = single ? 1e-4 : 1e-9;
    Dense want;
    std::vector<bool> wanted;
    if (parts == 1) {
      if (ip0[5] == 1 || alias_)
        pending_forward_ = ForwardPart{true, call_count_, phase, version_, mnum_, nb_, type_, transposed, shortcut, L,
                                       b0, b_.copy()};
      return;
    }
    if (parts == 2) {
      const bool follows = forward.valid && forward.call + 1 == call_count_ && phase == 33 &&
                           forward.version == version_ && forward.mnum == mnum_ && forward.nb == nb_ &&
                           forward.type == type_ && forward.transposed == transposed &&
                           forward.shortcut == shortcut && forward.layout == L && same_bits(forward.after, b0);
      if (!follows) return;
      if (!layout_reference(problem_, type_, transposed, L, forward.rhs.data(), nb_, want, wanted)) return;
      const double e = layout_error(want, wanted, sol, cpx);
      ++tally.parts_checked;
      if (!(e <= bound))
        fail("a forward part (phase %d) and a backward part (phase 33) differ from the dense solve by %g (type %d, "
             "iparam(31) %d, transposed %d, %s)",
             forward.phase, e, type_, L.partial, transposed ? 1 : 0, shortcut ? "diagonal shortcut" : "factor");
      return;
    }
    if (parts != 0 || L.partial == 0) return;  // whole solves: the residual check
    if (!layout_reference(problem_, type_, transposed, L, b0.data(), nb_, want, wanted)) return;
    const double e = layout_error(want, wanted, sol, cpx);
    ++tally.partial_checked;
    if (!(e <= bound))
      fail("a partial solve (iparam(31) %d, %zu marked) differs from the dense solve by %g (phase %d, type %d, "
           "transposed %d, %s)",
           L.partial, L.marked.size(), e, phase, type_, transposed ? 1 : 0,
           shortcut ? "diagonal shortcut" : "factor");
  }

  // ---- one call of the solver entry and its checks
  void call(int phase) {
    Guarded<int> g_mfs(1), g_mnum(1), g_type(1), g_phase(1), g_n(1), g_nb(1), g_msg(1), g_err(1);
    g_mfs[0] = mfs_;
    g_mnum[0] = mnum_;
    g_type[0] = type_;
    g_phase[0] = phase;
    g_n[0] = n_;
    g_nb[0] = nb_;
    g_msg[0] = msglvl_;
    g_err[0] = 12345;
    ++call_count_;
    const auto [b_arg, x_arg] = prepare_solve_arrays(phase);
    const std::vector<double> a0 = a_.copy(), b0 = b_.copy(), x0 = x_.copy(), d0 = dparam_.copy();
    const std::vector<int> ia0 = ia_.copy(), ja0 = ja_.copy(), perm0 = perm_.copy(), ip0 = iparam_.copy();
    std::vector<void*> h0 = handle_.copy();

    // Phase -22 writes its result into a, ia and ja: they get arrays of
    // exactly the room the call may use (both triangles when iparam(37)
    // asks for them and the pattern allows it).
    const bool inversion = phase == -22;
    std::unique_ptr<Guarded<double>> a22;
    std::unique_ptr<Guarded<int>> ja22;
    if (inversion) {
      const int w = is_complex(type_) ? 2 : 1;
      std::size_t room = ja0.size();
      if (iparam_[36] == 1 && (type_ == -2 || type_ == 6) && pattern_sound(type_, n_, ia0, ja0)) {
        room = std::max<std::size_t>(room, static_cast<std::size_t>(2 * (ia0[n_] - 1) - n_));
      }
      std::vector<int> j(room, 0);
      std::copy(ja0.begin(), ja0.end(), j.begin());
      std::vector<double> v(room * w, 0.0);
      std::copy(a0.begin(), a0.begin() + std::min(a0.size(), v.size()), v.begin());
      ja22 = std::make_unique<Guarded<int>>();
      a22 = std::make_unique<Guarded<double>>();
      ja22->assign(j);
      a22->assign(v);
    }
    double* a_arg = inversion ? a22->data() : a_.data();
    int* ja_arg = inversion ? ja22->data() : ja_.data();
    const std::vector<double> a22_0 = inversion ? a22->copy() : std::vector<double>();
    const std::vector<int> ja22_0 = inversion ? ja22->copy() : std::vector<int>();
    const bool files_before = inversion && factor_file_present();

    log_line("  h%d phase %d type %d n %d nb %d mfs %d mnum %d msg %d iparam(1..13) %d %d %d %d %d %d %d %d %d %d %d %d %d "
             "iparam(21,26,29,31,32,36,37,38,51,52) %d %d %d %d %d %d %d %d %d %d clean %d\n",
             id_, phase, type_, n_, nb_, mfs_, mnum_, msglvl_, ip0[0], ip0[1], ip0[2], ip0[3], ip0[4], ip0[5], ip0[6],
             ip0[7], ip0[8], ip0[9], ip0[10], ip0[11], ip0[12], ip0[20], ip0[25], ip0[28], ip0[30], ip0[31], ip0[35],
             ip0[36], ip0[37], ip0[50], ip0[51], problem_.clean ? 1 : 0);
    if (verbose && (ip0[4] != 0 || ip0[30] != 0)) report("    perm:%s\n", listed(perm0.data(), perm0.size()).c_str());
    if (verbose && (phase > 0 || phase == -22)) {
      report("    ia:%s\n", listed(ia0.data(), ia0.size()).c_str());
      report("    ja:%s\n", listed(ja0.data(), ja0.size()).c_str());
    }
    if (verbose) report("    iparam:%s\n", listed(ip0.data(), 64).c_str());
    if (verbose && ip0[31] == 1) report("    dparam(1..9):%s\n", listed(d0.data(), 9).c_str());

    velquor(handle_.data(), g_mfs.data(), g_mnum.data(), g_type.data(), g_phase.data(), g_n.data(), a_arg,
            ia_.data(), ja_arg, perm_.data(), g_nb.data(), iparam_.data(), g_msg.data(), b_arg, x_arg,
            g_err.data(), dparam_.data());
    const int error = g_err[0];
    ++tally.calls;
    if (error == 0) ++tally.successes;
    if (error < 0 && error >= -8) ++tally.errors[-error];
    log_line("    -> error %d (iparam(14) %d, iparam(39) %d)\n", error, iparam_[13], iparam_[38]);
    if (verbose) {
      report("    a:%s\n    b before:%s\n    x after:%s\n", listed(a0.data(), a0.size(), 100000).c_str(),
             listed(b0.data(), b0.size(), 40).c_str(), listed(x_.data(), x_.size(), 40).c_str());
    }

    // Guard zones.
    struct Named {
      const char* name;
      bool ok;
    } zones[] = {{"handle", handle_.guards_intact()}, {"a", a_.guards_intact()},       {"ia", ia_.guards_intact()},
                 {"ja", ja_.guards_intact()},         {"perm", perm_.guards_intact()}, {"b", b_.guards_intact()},
                 {"x", x_.guards_intact()},           {"iparam", iparam_.guards_intact()},
                 {"dparam", dparam_.guards_intact()}, {"max_fac_store", g_mfs.guards_intact()},
                 {"matrix_number", g_mnum.guards_intact()}, {"matrix_type", g_type.guards_intact()},
                 {"phase", g_phase.guards_intact()},  {"n", g_n.guards_intact()},      {"nb", g_nb.guards_intact()},
                 {"message_level", g_msg.guards_intact()}, {"error", g_err.guards_intact()},
                 {"a (phase -22)", !inversion || a22->guards_intact()},
                 {"ja (phase -22)", !inversion || ja22->guards_intact()}};
    for (const Named& z : zones) {
      if (!z.ok) fail("write outside the caller array %s (phase %d)", z.name, phase);
    }

    // Scalar inputs and the arrays the call does not own.
    if (g_mfs[0] != mfs_ || g_mnum[0] != mnum_ || g_type[0] != type_ || g_phase[0] != phase || g_n[0] != n_ ||
        g_nb[0] != nb_ || g_msg[0] != msglvl_)
      fail("a scalar input changed (phase %d)", phase);
    if (!inversion) {
      if (!a_.same_bits(a0)) fail("a changed (phase %d)", phase);
      if (ia_.copy() != ia0) fail("ia changed (phase %d)", phase);
      if (ja_.copy() != ja0) fail("ja changed (phase %d)", phase);
    }
    const bool perm_output = ip0[4] < 0;
    if (!perm_output && perm_.copy() != perm0) fail("perm changed with iparam(5) = %d (phase %d)", ip0[4], phase);
    const bool solves = phase == 13 || phase == 23 || phase == 33;
    const bool into_b = ip0[5] == 1 || iparam_[5] == 1 || alias_;
    if (!(solves && into_b) && !b_.same_bits(b0)) fail("b changed (phase %d, iparam(6) %d)", phase, ip0[5]);
    if (!solves && !x_.same_bits(x0)) fail("x changed by phase %d", phase);
    for (int k = 0; k < 64; ++k) {
      if (k == 32 || k == 33 || k == 34) continue;  // dparam(33..35): outputs
      if (!same_bits(std::vector<double>{dparam_[k]}, std::vector<double>{d0[k]}))
        fail("dparam(%d) changed (phase %d)", k + 1, phase);
    }
    for (int s : {2, 14}) {
      if (handle_[s] != h0[s]) fail("handle slot %d written (phase %d)", s, phase);
    }
    // Slot 17 holds the iterative mode's state: set by that mode's calls,
    // released by phase -1 in either mode.
    if (handle_[17] != h0[17] && ip0[31] != 1 && phase != -1) fail("handle slot 17 written (phase %d)", phase);
    // Slot 18 holds the helper threads of the factorizations, solves and
    // inversions: made by a phase that factorizes, solves or inverts, gone
    // with the handle.
    const bool released = handle_[0] == nullptr;
    const bool numerical = phase == 12 || phase == 22 || phase == -22 || phase % 10 == 3;
    if (handle_[18] != h0[18] && !numerical && phase != -1 && !released)
      fail("handle slot 18 written (phase %d)", phase);
    if (released && handle_[18] != nullptr) fail("handle slot 18 kept by a released handle (phase %d)", phase);
    for (int s = 19; s < 64; ++s) {
      if (handle_[s] != h0[s]) fail("handle slot %d written (phase %d)", s, phase);
    }
    if (!documented_error(error)) fail("undocumented error %d (phase %d)", error, phase);

    if (inversion) {
      if (!files_before && factor_file_present()) fail("phase -22 left a factor file in the working directory");
      check_inversion(error, ip0, ia0, ja0, a22_0, ja22_0, *a22, *ja22);
      // The caller's matrix stays its own: what phase -22 wrote is read above.
      ia_.assign(ia0);
      return;
    }
    // An analysis with iparam(1) = 0 writes the defaults before it uses the
    // entries: those the call worked with are the ones it wrote back.
    std::vector<int> eff = ip0;
    if ((phase == 11 || phase == 12 || phase == 13) && ip0[0] == 0 && ip0[31] != 1) {
      for (int k : {2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 21, 24, 25, 28, 29, 31, 33, 38, 50, 51, 52})
        eff[k - 1] = iparam_[k - 1];
    }
    check_result(phase, error, eff, b0);
  }

  // ---- phase -22
  void check_inversion(int error, const std::vector<int>& ip0, const std::vector<int>& ia0,
                       const std::vector<int>& ja0, const std::vector<double>& a_before,
                       const std::vector<int>& ja_before, Guarded<double>& a_after, Guarded<int>& ja_after) {
    const bool untouched = ia_.copy() == ia0 && ja_after.same_bits(ja_before) && a_after.same_bits(a_before);
    const bool inverted_type = type_ == -2 || type_ == 6 || type_ == 11 || type_ == 13;
    const int mode = ip0[35];
    const bool expand = ip0[36] == 1 && (type_ == -2 || type_ == 6);
    FactorInfo* f = factor_any();
    if (error != 0) {
      if (!untouched)
        fail("phase -22 returned %d but changed %s", error,
             ia_.copy() != ia0 ? "ia" : !ja_after.same_bits(ja_before) ? "ja" : "a");
      return;
    }
    if (!inverted_type) {
      if (!untouched) fail("phase -22 of type %d changed a, ia or ja", type_);
      return;
    }
    if (mode < 0 || mode > 2) {
      fail("phase -22 with iparam(36) = %d returned 0 (no inversion runs)", mode);
    }
    if (f != nullptr && f->state == FactorState::unknown) return;
    const bool diagonal = n_ >= 1 && static_cast<int>(ia0.size()) == n_ + 1 && ia0[n_] - 1 == n_ &&
                          [&] {
                            for (int i = 0; i < n_; ++i)
                              if (ia0[i] != i + 1 || ja0[i] != i + 1) return false;
                            return true;
                          }();
    if (diagonal && (f == nullptr || f->state != FactorState::valid)) {
      // A diagonal matrix without a factor (the diagonal shortcut's) is
      // inverted entry by entry.
      const int w = is_complex(type_) ? 2 : 1;
      for (int i = 0; i < n_; ++i) {
        const cplx d = w == 2 ? cplx(a_before[2 * i], a_before[2 * i + 1]) : cplx(a_before[i], 0.0);
        const cplx got = w == 2 ? cplx(a_after[2 * i], a_after[2 * i + 1]) : cplx(a_after[i], 0.0);
        const cplx want = 1.0 / d;
        if (finite(want) && !(mag(got - want) <= 1e-14 * mag(want)))
          fail("phase -22 of a diagonal matrix: entry %d is %g%+gi, not the reciprocal %g%+gi", i + 1, got.real(),
               got.imag(), want.real(), want.imag());
      }
      if (ia_.copy() != ia0 || !ja_after.same_bits(ja_before)) fail("phase -22 of a diagonal matrix changed ia or ja");
      ++tally.inverses_checked;
      return;
    }
    if (f == nullptr) fail("phase -22 returned 0 for matrix number %d of max_fac_store %d", mnum_, mfs_);
    if (!f->precision_known) return;
    if (f->state != FactorState::valid) {
      fail("phase -22 returned 0 on matrix number %d whose factor is %s", mnum_,
           f->state == FactorState::none ? "absent" : f->state == FactorState::failed ? "failed" : "spent");
    }
    if (f->type != type_) fail("phase -22 of type %d returned 0 on a factor of type %d", type_, f->type);
    if (schur_ctl_ > 0) fail("phase -22 returned 0 although a Schur size is in force");
    if (f->single) fail("phase -22 returned 0 on a single-precision factor");
    // Mode 0 spends the factor only where the recurrences ran on it (not
    // on a grown copy, nor the solves or a dense LU): only the library
    // knows which way it took.
    if (mode == 0) f->state = FactorState::unknown;

    // The result: the entries of the inverse of the factorized matrix on
    // the caller's pattern (expanded to both triangles when asked).
    const Problem& fp = f->problem;
    const std::vector<int> ia1 = ia_.copy();
    const std::vector<int> ja1 = ja_after.copy();
    if (!pattern_in_range(n_, ia0, ja0)) fail("phase -22 returned 0 on a pattern outside 1..n");
    if (expand) {
      // Both triangles: row i lists the mirrors of the upper entries above
      // it, then its own entries.
      std::vector<std::vector<int>> rows(static_cast<std::size_t>(n_));
      for (int i = 0; i < n_; ++i)
        for (int k = ia0[i] - 1; k < ia0[i + 1] - 1; ++k) {
          rows[i].push_back(ja0[k]);
          if (ja0[k] != i + 1) rows[ja0[k] - 1].push_back(i + 1);
        }
      std::vector<int> want_ia{1}, want_ja;
      for (auto& row : rows) {
        std::sort(row.begin(), row.end());
        for (int c : row) want_ja.push_back(c);
        want_ia.push_back(static_cast<int>(want_ja.size()) + 1);
      }
      if (ia1 != want_ia || !std::equal(want_ja.begin(), want_ja.end(), ja1.begin()))
        fail("phase -22 with iparam(37) = 1 did not return the full pattern");
    } else if (ia1 != ia0 || !std::equal(ja0.begin(), ja0.end(), ja1.begin())) {
      fail("phase -22 changed the pattern without iparam(37) = 1");
    }
    // Also after perturbed pivots: the result is A's inverse, not the
    // perturbed matrix's.
    if (!fp.clean || fp.n != n_) return;
    if (pattern_sound(type_, n_, ia0, ja0) && (ia0 != fp.ia || ja0 != fp.ja)) {
      // Another pattern than the factorized one: the entries of its
      // positions are still those of the inverse of the factorized matrix.
    }
    const Dense inv = inverse(dense_of(fp, f->type));
    if (inv.n == 0) return;
    // The solves and the dense LU of phase -22 take A's values from `a`:
    // when the call passed other values than the factorized ones, the
    // inverse of those is as good an answer.
    const int w = is_complex(type_) ? 2 : 1;
    Problem passed = fp;
    const std::size_t values = fp.a.size();
    const bool other_values = a_before.size() >= values && !std::equal(fp.a.begin(), fp.a.end(), a_before.begin());
    if (other_values) std::copy(a_before.begin(), a_before.begin() + static_cast<std::ptrdiff_t>(values), passed.a.begin());
    const Dense inv_passed = other_values ? inverse(dense_of(passed, f->type)) : Dense();
    auto differs_by = [&](const Dense& reference, double& big) {
      double diff = 0.0;
      big = 0.0;
      for (int i = 0; i < n_; ++i) {
        for (int k = ia1[i] - 1; k < ia1[i + 1] - 1; ++k) {
          const int j = ja1[k] - 1;
          const cplx got = w == 2 ? cplx(a_after[2 * k], a_after[2 * k + 1]) : cplx(a_after[k], 0.0);
          if (!finite(got)) fail("phase -22 returned a non-finite entry at (%d, %d)", i + 1, j + 1);
          diff = std::max(diff, mag(got - reference.at(i, j)));
          big = std::max(big, mag(reference.at(i, j)));
        }
      }
      return diff;
    };
    double big = 0.0, big_passed = 0.0;
    const double diff = differs_by(inv, big);
    const bool passed_ok = inv_passed.n != 0 && differs_by(inv_passed, big_passed) <= 1e-8 * std::max(big_passed, 1e-300);
    ++tally.inverses_checked;
    if (!(diff <= 1e-8 * std::max(big, 1e-300)) && !passed_ok)
      fail("phase -22 (iparam(36) %d, iparam(37) %d) differs from the dense inverse by %g (largest entry %g)", mode,
           ip0[36], diff, big);
  }

  // ---- what the call did to the factors, and whether a reported solve is one
  void check_result(int phase, int error, const std::vector<int>& ip0, const std::vector<double>& b0) {
    if (phase == -1 && error == 0) {
      for (FactorInfo& g : factors_) g = FactorInfo{};
      analysis_ = AnalysisInfo{};
      schur_ctl_ = schur_bound_ = 0;
    }
    if (ip0[31] == 1) {
      check_iterative(phase, error, ip0, b0);
      return;
    }
    // The diagonal shortcut answers a solver phase of a matrix whose every
    // row holds exactly its own diagonal entry, without the handle.
    const bool solver_phase = phase == 11 || phase == 12 || phase == 13 || phase == 22 || phase == 23 || phase == 33;
    // A Schur block (iparam(38) in 1..n, with iparam(1) != 0) is the driver's.
    const bool schur_asked = ip0[0] != 0 && ip0[37] >= 1 && ip0[37] <= n_;
    bool shortcut = ip0[31] == 0 && solver_phase && valid_type(type_) && n_ >= 1 && (nb_ >= 1 || phase % 10 != 3) &&
                    !schur_asked && ia_[n_] - 1 == n_;
    for (int i = 0; shortcut && i <= n_; ++i) shortcut = ia_[i] == i + 1;
    for (int i = 0; shortcut && i < n_; ++i) shortcut = ja_[i] == i + 1;
    FactorInfo* f = factor();
    const bool cg = ip0[3] != 0;
    const bool analysis = phase == 11 || phase == 12 || phase == 13;
    const bool factorizing = phase == 12 || phase == 13 || phase == 22 || phase == 23;
    bool factor_is_current = false;
    // An analysis refused by its input checks (-1, -7; -6 and -8 for the
    // matching's and the counts' checks; -4 for a value the matching reads
    // that is not finite) leaves the handle as it was; one that failed
    // later (a matching without a permutation, a count that overflows only
    // once the matching padded the pattern, a factorization that meets the
    // value) has released it.  The fuzz does not know which.
    const bool refused_analysis = !shortcut && analysis &&
                                  (error == -1 || error == -7 || error == -6 || error == -8 ||
                                   (error == -4 && !problem_.clean));
    if (!shortcut && analysis) {
      // The Schur size is the analysis's: iparam(38) when iparam(1) is 1,
      // none otherwise; later calls keep it whatever their iparam(38).
      // -1: unknown (a refused analysis that asked for another size).
      const int asked = ip0[0] == 1 && ip0[37] >= 1 && ip0[37] <= n_ ? ip0[37] : 0;
      if (refused_analysis && asked != schur_ctl_) {
        schur_bound_ = std::max(schur_bound_, asked);
        schur_ctl_ = -1;
      } else {
        schur_ctl_ = schur_bound_ = asked;
      }
    }
    if (!shortcut) {
      // Every analysis phase that passed its input check releases all
      // factors first.
      if (refused_analysis) {
        for (FactorInfo& g : factors_) {
          if (g.state != FactorState::none) {
            const FactorInfo kept = g;
            g = FactorInfo{};
            g.state = FactorState::unknown;
            g.schur_entries = kept.schur_entries;
            g.schur = -1;
            g.single = kept.single;
            g.precision_known = false;
          }
        }
        analysis_ = AnalysisInfo{};
      } else if (analysis) {
        for (FactorInfo& g : factors_) g = FactorInfo{};
        analysis_ = AnalysisInfo{};
        if (error == 0 || error == -4) {
          // What the analysis kept, as the library wrote it back.
          analysis_.done = true;
          analysis_.n = n_;
          analysis_.schur = schur_ctl_;
          analysis_.scaled = scalable_type(type_) && (iparam_[12] >= 1 || iparam_[10] == 1 || iparam_[10] == 2);
          analysis_.matched = (type_ == 11 || type_ == 13) && iparam_[12] >= 1;
          analysis_.reordered = iparam_[4] != 0 || iparam_[30] != 0;
          analysis_.ia = ia_.copy();
          analysis_.ja = ja_.copy();
          analysis_.partial = ip0[0] == 1 ? ip0[30] : 0;  // read only from the caller's values
          analysis_.marked = marked_of(perm_at_call_.data(), n_);
        }
      }
      if (phase == 0 && error == 0 && factor_any() != nullptr) *factor_any() = FactorInfo{};
      if (phase == 33 && f != nullptr && error == 0 &&
          (f->state == FactorState::failed || f->state == FactorState::spent))
        fail("phase 33 succeeded on matrix number %d whose factor %s", mnum_,
             f->state == FactorState::failed ? "failed" : "was spent by phase -22");
      if (f != nullptr) {
        const bool made = (factorizing && error == 0) || (phase == 33 && error == 0 && f->state == FactorState::none);
        if (made) {
          // With CG/CGS a factorization phase may keep the old factor.
          if (cg) {
            *f = FactorInfo{};
            f->state = FactorState::unknown;
            f->schur_entries = iparam_[38];
          } else {
            *f = FactorInfo{};
            f->state = FactorState::valid;
            f->version = version_;
            f->problem = problem_;
            f->problem.clean = problem_.clean && same_matrix(type_, problem_.type);
            f->type = type_;
            // Single precision serves types 1, -2 and 11; the partitioned
            // mode (unless a Schur block or a partial solve turns it off)
            // turns it off.  The
            // call sets it only with iparam(1) = 1; otherwise the fuzz does
            // not know which precision the factor has.
            const bool partitioned_on =
                (iparam_[50] == 1 || iparam_[50] == 2) && schur_ctl_ == 0 && type_ == -2 && ip0[30] == 0;
            const bool mixed = type_ == 1 || type_ == -2 || type_ == 11;
            f->single = mixed && (ip0[0] != 1 || ip0[28] != 0) && !(ip0[0] == 1 && partitioned_on);
            f->precision_known = ip0[0] == 1 || !mixed;
            f->perturbed = iparam_[13] > 0;
            f->schur_entries = iparam_[38];
            f->schur = schur_ctl_;
          }
        } else if ((phase == 12 || phase == 22) && error == -4 && !refused_analysis) {
          f->state = FactorState::failed;  // these phases do not solve: the factorization failed
        } else if ((factorizing || phase == 33) && error != 0 && error != -1 && error != -7) {
          f->state = FactorState::unknown;
          f->schur_entries = iparam_[38];  // in case the factorization itself went well
          f->schur = schur_ctl_;
          f->single = ip0[28] != 0 && (type_ == 1 || type_ == -2 || type_ == 11);
        }
        // A phase 33 that finds no factor factorizes (as 23) and reports
        // the entries of the block it made: where they are not those of
        // the fuzz's record (a failed factorization phase it took as
        // leaving the old factor), the record is stale.  A phase 33 that
        // solves with the factor it finds leaves iparam(39) as the caller
        // gave it (which the fuzz may have drawn at random): only a value
        // the call wrote is a report.
        if (phase == 33 && error == 0 && !made && iparam_[38] != ip0[38] && iparam_[38] != f->schur_entries) {
          f->state = FactorState::unknown;
          f->schur_entries = iparam_[38];
          f->schur = schur_ctl_;
        }
        factor_is_current = f->state == FactorState::valid && f->version == version_;
      }
    }
    check_solve_controls(phase, error, ip0, b0, shortcut, f, factor_is_current);

    // A reported solve of a well-conditioned system is a solution.
    const bool solves = phase == 13 || phase == 23 || phase == 33;
    if (!solves || error != 0 || !problem_.clean || !valid_type(type_) || type_ != problem_.type) return;
    if (!shortcut && !factor_is_current) return;
    if (!shortcut && f->type != type_ && !(std::abs(f->type) == 2 && std::abs(type_) == 2)) return;
    if (cg || iparam_[13] != 0 || ip0[25] != 0 || ip0[30] != 0 || call_layout_.partial != 0 || !call_layout_.known)
      return;
    // With a Schur size in force the solves skip its block: no solution of
    // A x = b.  Without one, a solve must be one, whatever the factor was
    // made with.
    if (schur_ctl_ != 0 && !shortcut) return;
    const bool transposed = !symmetric_storage(type_) && ip0[11] != 0;
    // Every nonzero iparam(12) solves A^T x = b (never A^H), complex too.
    const bool into_b = ip0[5] == 1 || alias_;
    const double* sol = into_b ? b_.data() : x_.data();
    const double res = scaled_residual(problem_, type_, transposed, sol, b0.data(), nb_);
    const bool single = !shortcut && f->single;
    ++tally.solves_checked;
    if (is_complex(type_)) ++tally.complex_checked;
    if (single) ++tally.single_checked;
    // A float factor's one substitution is held to at most 1e-5 or its
    // promise (one_substitution_bound; the measures above hold it to that in
    // the equilibrated units): a 14 x 14 factorized with a stale matching's
    // scaling gave 1.2e-5 in either units.
    const double bound = single ? std::max(1e-5, one_substitution_bound(problem_.n, true)) : 1e-9;
    if (!(res < bound))
      fail("reported success with scaled residual %g (phase %d, type %d, transposed %d, %s factor)", res, phase, type_,
           transposed ? 1 : 0, single ? "single-precision" : "double");
  }

  // A solve of the iterative mode reported as converged has a solution
  // that meets the tolerance dparam(2) by its true residual (within the
// factor 10 the library allows).
  void check_iterative(int phase, int error, const std::vector<int>& ip0, const std::vector<double>& b0) {
    // A solve of this handle's own preconditioner, set up well on the same
    // matrix with the same parameters, is not refused (the preconditioner
    // belongs to the handle, not to the process).
    // The solver's own parameters (step limit dparam(1), tolerance dparam(2),
    // stagnation limit dparam(9)) are read only by the solve, which refuses
    // them when NaN, infinite or negative.
    const auto solver_takes = [](double v) { return std::isfinite(v) && v >= 0.0; };
    const bool solver_parameters_sound =
        solver_takes(dparam_[0]) && solver_takes(dparam_[1]) && solver_takes(dparam_[8]);
    // A matrix with bad values (NaN, infinite, 1e300, a broken pattern) may be
    // refused by the solve whatever the set-up made of it.
    // It refuses the transposed, partial and part solves and nrhs below 1.
    const bool request_served = ip0[11] == 0 && ip0[25] == 0 && ip0[30] == 0 && nb_ >= 1;
    // A right-hand side that is not finite has no solution to iterate to.
    const bool rhs_finite = std::all_of(b0.begin(), b0.end(), [](double v) { return std::isfinite(v); });
    if (phase == 33 && error == 3 && solver_parameters_sound && request_served && rhs_finite && problem_.clean &&
        iterative_setup_.ok && iterative_setup_.version == version_ &&
        iterative_setup_.type == type_ && iterative_setup_.n == n_ && same_bits(iterative_setup_.dparam, dparam_.copy()))
      fail("the iterative mode refused (3) a solve with the preconditioner its own phase %d set up well",
           iterative_setup_.phase);
    if (phase == 11 || phase == 12 || phase == 13 || phase == 22 || phase == 23) {
      iterative_setup_ = IterativeSetup{error == 0, phase, version_, type_, n_, dparam_.copy()};
    } else if (phase == -1) {
      iterative_setup_ = IterativeSetup{};
    }
    const bool solves = phase == 13 || phase == 23 || phase == 33;
    if (solves && overlap_ != 0) {
      if (error == 0) fail("the iterative mode accepted b and x that overlap in part (%d doubles apart)", overlap_);
      ++tally.overlaps_refused;
      return;
    }
    if (!solves || error != 0) return;
    if (!valid_type(type_) || type_ != problem_.type) return;
    if (!pattern_in_range(n_, problem_.ia, problem_.ja)) {
      fail("the iterative mode reported a solution of a matrix whose pattern lies outside its arrays");
    }
    if (!pattern_sound(type_, n_, problem_.ia, problem_.ja)) return;  // unsorted or lower entries: no clear matrix
    const double eps = dparam_[1];
    const Dense A = dense_of(problem_, type_);
    const bool cpx = is_complex(type_);
    const double* sol = ip0[5] == 1 || alias_ ? b_.data() : x_.data();
    double rn = 0.0, bn = 0.0;
    for (int i = 0; i < n_; ++i) {
      cplx y = 0.0;
      for (int j = 0; j < n_; ++j) y += A.at(i, j) * (cpx ? cplx(sol[2 * j], sol[2 * j + 1]) : cplx(sol[j], 0.0));
      const cplx bi = cpx ? cplx(b0[2 * i], b0[2 * i + 1]) : cplx(b0[i], 0.0);
      rn += std::norm(bi - y);
      bn += std::norm(bi);
    }
    rn = std::sqrt(rn);
    bn = std::sqrt(bn);
    const double rel = bn > 0.0 ? rn / bn : rn;
    ++tally.iterative_checked;
    // The library allows the true residual ten times its tolerance for the
    // rounding between the recurrences and the true residual.
    if (!(rel <= 10.0 * eps * (1.0 + 1e-6) + 1e-15))
      fail("the iterative mode reported convergence with true relative residual %g above its tolerance %g "
           "(phase %d, type %d)",
           rel, eps, phase, type_);
  }

  // ---- the Schur-complement entries
  void schur_calls() {
    // What the handle must do: extract (strict), refuse and leave the
    // arrays alone (refuse), either of them (loose: a matrix number beyond
    // this call's max_fac_store, or another matrix type than the
    // factorization's), or anything sound (the fuzz does not know).
    FactorInfo* f = factor_any();
    // The Schur size in force (the last call's) must be the one the factor
    // and the analysis were made with.
    const int S = schur_ctl_;
    const bool ok = f != nullptr && f->state == FactorState::valid && S >= 1 && f->precision_known &&
                    f->schur == S && analysis_.schur == S;
    const bool refuse = f == nullptr || f->state == FactorState::none || f->state == FactorState::failed ||
                        f->state == FactorState::spent || S == 0;
    const bool strict = ok && mnum_ <= mfs_ && type_ == f->type;
    // The caller's arrays hold iparam(39) entries, or a random count where
    // nothing may be written.
    const bool known_count = f != nullptr && (f->state == FactorState::valid || f->state == FactorState::unknown);
    const int entries = known_count ? f->schur_entries : r_.range(0, 10);
    if (ok && (entries < 0 || entries > S * S)) fail("iparam(39) = %d for a Schur block of %d", entries, S);
    if (known_count && (entries < 0 || entries > 1 << 22)) return;
    const bool single = ok && f->single;  // an unknown factor gets room for doubles
    const int ftype = ok ? f->type : type_;
    const bool cpx = is_complex(ftype);
    // Values: doubles, pairs of doubles, or floats for a single-precision
    // factor (the array then holds exactly the floats).
    auto doubles_for = [&](long count) -> std::size_t {
      if (count < 1) count = 1;
      if (single) return static_cast<std::size_t>((count + 1) / 2);
      return static_cast<std::size_t>(count * (cpx ? 2 : 1));
    };
    Guarded<double> values(doubles_for(entries));
    Guarded<int> iS(static_cast<std::size_t>((S < 0 ? schur_bound_ : S) + 1)), jS(static_cast<std::size_t>(std::max(entries, 1)));
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = -7.25;
    for (std::size_t k = 0; k < iS.size(); ++k) iS[k] = -7;
    for (std::size_t k = 0; k < jS.size(); ++k) jS[k] = -7;
    const std::vector<double> v0 = values.copy();
    const std::vector<int> iS0 = iS.copy(), jS0 = jS.copy();
    Guarded<int> g_mfs(1), g_mnum(1), g_type(1);
    g_mfs[0] = mfs_;
    g_mnum[0] = mnum_;
    g_type[0] = type_;
    ++tally.schur_calls;
    log_line("  h%d velquor_get_schur type %d mnum %d mfs %d (S %d, entries %d, expect %s)\n", id_, type_, mnum_, mfs_,
             S, entries, strict ? "extraction" : ok ? "extraction or refusal" : refuse ? "refusal" : "anything");
    velquor_get_schur(handle_.data(), g_mfs.data(), g_mnum.data(), g_type.data(), values.data(), iS.data(), jS.data());
    if (!values.guards_intact() || !iS.guards_intact() || !jS.guards_intact() || !handle_.guards_intact())
      fail("velquor_get_schur wrote outside the caller's arrays");
    if (g_mfs[0] != mfs_ || g_mnum[0] != mnum_ || g_type[0] != type_) fail("velquor_get_schur changed a scalar input");
    const bool untouched = values.same_bits(v0) && iS.copy() == iS0 && jS.copy() == jS0;
    Dense sc;  // the dense Schur complement the entries must match, when known
    const bool compare = ok && !analysis_.scaled && !analysis_.reordered && f->problem.clean && !f->perturbed &&
                         entries >= 1;
    if (compare) sc = schur_complement(dense_of(f->problem, ftype), S);
    if (refuse && !untouched) fail("velquor_get_schur wrote although the handle holds no factor with a Schur block");
    // After perturbed pivots the block is not A's: the extraction refuses.
    const bool perturbed = ok && f->perturbed;
    if (perturbed && !untouched) fail("velquor_get_schur wrote the block of a factor with perturbed pivots");
    if (strict && !perturbed && untouched)
      fail("velquor_get_schur wrote nothing for a valid factor with a Schur block of %d", S);
    if (ok && !untouched) check_schur_extraction(S, entries, ftype, single, values, iS, jS, sc);

    // The addition into a dense matrix over a random range.
    int i1 = r_.range(0, S + 1), i2 = r_.range(0, S + 1), j1 = r_.range(0, S + 1), j2 = r_.range(0, S + 1);
    if (r_.chance(70)) {
      i1 = r_.range(1, std::max(S, 1));
      i2 = r_.range(i1, std::max(S, 1));
      j1 = r_.range(1, std::max(S, 1));
      j2 = r_.range(j1, std::max(S, 1));
    }
    const int rows = std::max(i2 - i1 + 1, 1), cols = std::max(j2 - j1 + 1, 1);
    int ldc = r_.chance(85) ? rows + r_.pick({0, 0, 1, 3}) : std::max(rows - 1, 0);
    const long celems = static_cast<long>(std::max(ldc, 1)) * cols;
    Guarded<double> C(doubles_for(celems));
    for (std::size_t k = 0; k < C.size(); ++k) C[k] = r_.sym();
    if (single) {
      auto* cf = reinterpret_cast<float*>(C.data());
      for (long k = 0; k < celems; ++k) cf[k] = static_cast<float>(r_.sym());
    }
    const std::vector<double> C0 = C.copy();
    double alpha = r_.pick<double>({0.0, 1.0, 2.0, -0.5}), beta = r_.pick<double>({1.0, 0.0, -1.0, 3.0});
    Guarded<double> g_alpha(1), g_beta(1);
    if (single) {
      *reinterpret_cast<float*>(g_alpha.data()) = static_cast<float>(alpha);
      *reinterpret_cast<float*>(g_beta.data()) = static_cast<float>(beta);
    } else {
      g_alpha[0] = alpha;
      g_beta[0] = beta;
    }
    Guarded<int> g_i1(1), g_j1(1), g_i2(1), g_j2(1), g_ldc(1), g_err(1);
    g_i1[0] = i1, g_j1[0] = j1, g_i2[0] = i2, g_j2[0] = j2, g_ldc[0] = ldc, g_err[0] = 12345;
    log_line("  h%d velquor_add_schur rows %d..%d cols %d..%d ldc %d alpha %g beta %g\n", id_, i1, i2, j1, j2, ldc,
             alpha, beta);
    velquor_add_schur(g_i1.data(), g_j1.data(), g_i2.data(), g_j2.data(), g_alpha.data(), g_beta.data(), C.data(),
                      g_ldc.data(), handle_.data(), g_mfs.data(), g_mnum.data(), g_type.data(), g_err.data());
    const int error = g_err[0];
    log_line("    -> error %d\n", error);
    if (!C.guards_intact() || !g_err.guards_intact() || !handle_.guards_intact())
      fail("velquor_add_schur wrote outside the caller's arrays");
    if (g_i1[0] != i1 || g_j1[0] != j1 || g_i2[0] != i2 || g_j2[0] != j2 || g_ldc[0] != ldc)
      fail("velquor_add_schur changed a scalar input");
    const bool c_untouched = C.same_bits(C0);
    if (error != 0 && !c_untouched) fail("velquor_add_schur returned %d but changed C", error);
    // -4: a factor with perturbed pivots, which the driver knows only of a
    // factor it saw made.
    if (error != 0 && error != -1 && error != 1 && !(error == -4 && (perturbed || !ok)))
      fail("velquor_add_schur returned the undocumented error %d", error);
    if (perturbed && error != -4 && error != -1) fail("velquor_add_schur returned %d for a perturbed factor", error);
    if (error != 0) {
      if (error == -4) return;
      const bool in_range = i1 >= 1 && j1 >= 1 && i2 <= S && j2 <= S && i1 <= i2 && j1 <= j2 && ldc >= rows;
      const bool even = symmetric_storage(ftype);
      const bool dense = entries == (even ? S * (S + 1) / 2 : S * S);
      if (strict && in_range && dense) fail("velquor_add_schur refused (%d) a dense block of %d in range", error, S);
      if (strict && error == 1 && dense) fail("velquor_add_schur called a dense block of %d not dense", S);
      return;
    }
    if (!ok) {
      // Without a factor nothing can have been added.
      if (refuse && !c_untouched)
        fail("velquor_add_schur changed C although the handle holds no factor with a Schur block");
      return;
    }
    if (i1 < 1 || j1 < 1 || i2 > S || j2 > S || ldc < rows) {
      if (!c_untouched) fail("velquor_add_schur wrote for a range outside the block of %d (ldc %d)", S, ldc);
      return;
    }
    if (sc.n == 0 || type_ != ftype) return;
    // C := alpha C + beta SC where SC has an entry (every one for the LU
    // types, the lower triangle for the symmetric ones); the rest unchanged.
    const bool even = symmetric_storage(ftype);
    double diff = 0.0, big = 0.0;
    for (int j = j1; j <= j2; ++j) {
      for (int i = i1; i <= i2; ++i) {
        const std::size_t k = static_cast<std::size_t>(i - i1) + static_cast<std::size_t>(j - j1) * ldc;
        auto read = [&](const std::vector<double>& src) -> cplx {
          if (single) return cplx(reinterpret_cast<const float*>(src.data())[k], 0.0);
          return cpx ? cplx(src[2 * k], src[2 * k + 1]) : cplx(src[k], 0.0);
        };
        const cplx before = read(C0), after = read(C.copy());
        const bool entry = !even || i >= j;
        const cplx want = entry ? alpha * before + beta * sc.at(i - 1, j - 1) : before;
        diff = std::max(diff, mag(after - want));
        big = std::max(big, mag(want));
      }
    }
    ++tally.schur_checked;
    const double tol = single ? 1e-4 : 1e-9;
    if (!(diff <= tol * std::max(big, 1.0)))
      fail("velquor_add_schur differs from alpha C + beta S by %g (largest %g)", diff, big);
  }

  // The extraction of a valid factor's Schur block: a 1-based CSR of the
  // block (upper triangle for the symmetric types) with the entry count of
  // iparam(39), matching the dense Schur complement when it is known.
  void check_schur_extraction(int S, int entries, int ftype, bool single, Guarded<double>& values, Guarded<int>& iS,
                              Guarded<int>& jS, const Dense& sc) {
    if (iS[0] != 1 || iS[S] != entries + 1) fail("velquor_get_schur: iS(1) = %d, iS(S+1) = %d for %d entries", iS[0], iS[S], entries);
    const bool even = symmetric_storage(ftype);
    for (int k = 0; k < S; ++k) {
      if (iS[k + 1] < iS[k]) fail("velquor_get_schur: iS decreases at row %d", k + 1);
      for (int q = iS[k] - 1; q < iS[k + 1] - 1; ++q) {
        const int c = jS[q];
        if (c < 1 || c > S) fail("velquor_get_schur: column %d outside 1..%d", c, S);
        if (even && c < k + 1) fail("velquor_get_schur: entry (%d, %d) below the diagonal", k + 1, c);
        if (q > iS[k] - 1 && c <= jS[q - 1]) fail("velquor_get_schur: columns of row %d not increasing", k + 1);
      }
    }
    if (sc.n == 0) return;
    const bool cpx = is_complex(ftype);
    double diff = 0.0, big = 0.0;
    for (int k = 0; k < S; ++k) {
      for (int q = iS[k] - 1; q < iS[k + 1] - 1; ++q) {
        const int c = jS[q] - 1;
        cplx got;
        if (single) {
          got = cplx(reinterpret_cast<const float*>(values.data())[q], 0.0);
        } else {
          got = cpx ? cplx(values[2 * q], values[2 * q + 1]) : cplx(values[q], 0.0);
        }
        // Symmetric types hold (k, c), c >= k, as L(c, k); Hermitian ones its
        // conjugate, which is SC(k, c) in both cases.
        const cplx want = sc.at(k, c);
        diff = std::max(diff, mag(got - want));
        big = std::max(big, mag(want));
      }
    }
    ++tally.schur_checked;
    const double tol = single ? 1e-4 : 1e-9;
    if (!(diff <= tol * std::max(big, 1.0)))
      fail("velquor_get_schur differs from the dense Schur complement by %g (largest entry %g)", diff, big);
  }

  Rng& r_;
  int id_ = 0;
  Scenario scenario_;
  bool iterative_handle_ = false;
  int n_ = 1;
  int type_ = 2;
  int mfs_ = 1, mnum_ = 1, nb_ = 1, msglvl_ = 0;
  long version_ = 0;
  Problem problem_;
  Problem last_clean_;
  AnalysisInfo analysis_;
  int schur_ctl_ = 0;  // the Schur size the last analysis put in force
  int schur_bound_ = 0;  // a bound on it (while it is unknown: -1)
  // The last preconditioner set-up of the iterative mode.
  struct IterativeSetup {
    bool ok = false;
    int phase = 0;
    long version = -1;
    int type = 0, n = 0;
    std::vector<double> dparam;
  } iterative_setup_;
  std::vector<FactorInfo> factors_;
  // The solve controls: the layout of the call's b and x, whether they were
  // one array or overlapping ones, perm as the call found it, and the
  // forward part (iparam(26) = 1) a backward part may complete.
  struct ForwardPart {
    bool valid = false;
    long call = 0;
    int phase = 0;
    long version = -1;
    int mnum = 0, nb = 0, type = 0;
    bool transposed = false, shortcut = false;
    SolveLayout layout;
    std::vector<double> rhs, after;  // b before and after the forward part
  } pending_forward_;
  long call_count_ = 0;
  SolveLayout call_layout_;
  bool alias_ = false;
  int overlap_ = 0;
  std::vector<int> perm_at_call_;
  Guarded<void*> handle_{64};
  Guarded<int> iparam_{64};
  Guarded<double> dparam_{64};
  Guarded<double> a_, b_, x_;
  Guarded<int> ia_, ja_, perm_;
};

Scenario pick_scenario(Rng& r) {
  const int k = r.below(100);
  if (k < 13) return Scenario::controls;
  if (k < 25) return Scenario::plain;
  if (k < 43) return Scenario::selinv;
  if (k < 58) return Scenario::schur;
  if (k < 68) return Scenario::single;
  if (k < 78) return Scenario::partitioned;
  return Scenario::iterative;
}

void run_case(std::uint64_t seed) {
  Rng r(seed);
  ++tally.cases;
  const Scenario s0 = pick_scenario(r);
  std::vector<std::unique_ptr<Caller>> callers;
  callers.push_back(std::make_unique<Caller>(r, 1, s0));
  const bool two = r.chance(s0 == Scenario::iterative ? 50 : 20);
  if (two) {
    ++tally.two_handle_cases;
    const Scenario s1 = r.chance(50) ? s0 : pick_scenario(r);
    callers.push_back(std::make_unique<Caller>(r, 2, s1));
  }
  const int calls = r.range(1, 8) * static_cast<int>(callers.size());
  for (int c = 0; c < calls; ++c) callers[static_cast<std::size_t>(r.below(static_cast<int>(callers.size())))]->step();
  for (auto& caller : callers) caller->finish();
  iterative_mode_requests(r);
}

}  // namespace

int main(int argc, char** argv) {
  // --no-cg-bound: CG/CGS results are not held to the backward-error bound.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "--no-cg-bound") {
      cg_bound_check = false;
    } else if (std::string(argv[i]) == "--judge-no-solution") {
      judge_no_solution = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  Options o;
  if (!parse_options(static_cast<int>(args.size()), args.data(), o)) return 64;
  const double secs = run_cases(o, run_case);
  report("velquor_fuzz: seed %" PRIu64 ", cases %ld..%ld passed in %.1f s\n", o.seed, o.first, o.first + o.cases - 1,
         secs);
  report("  %ld cases (%ld with two handles), %ld calls: %ld returned 0; errors -1 %ld, -2 %ld, -3 %ld, -4 %ld, "
         "-5 %ld, -6 %ld, -7 %ld, -8 %ld\n",
         tally.cases, tally.two_handle_cases, tally.calls, tally.successes, tally.errors[1], tally.errors[2],
         tally.errors[3], tally.errors[4], tally.errors[5], tally.errors[6], tally.errors[7], tally.errors[8]);
  report("  checked: %ld direct solves by their residual (%ld complex, %ld single precision), %ld iterative solves, "
         "%ld inverses, %ld Schur results of %ld Schur calls\n",
         tally.solves_checked, tally.complex_checked, tally.single_checked, tally.iterative_checked,
         tally.inverses_checked, tally.schur_checked, tally.schur_calls);
  report("  solve controls: %ld partial solves and %ld two-part solves compared with a dense solve, %ld CG/CGS "
         "results checked%s, %ld refined solves and %ld solves by one substitution checked (%ld refined or CG/CGS "
         "within the bound by the second measure only), %ld solves with one array as b and x, %ld overlapping b and x "
         "refused\n",
         tally.partial_checked, tally.parts_checked, tally.cg_checked, cg_bound_check ? "" : " (bound off)",
         tally.refined_checked, tally.once_checked, tally.second_measure,
         tally.in_place, tally.overlaps_refused);
  if (judge_no_solution)
    report("  least squares: %ld successful solves with a residual above 1e-6 of b judged, %ld of them 0 for a system "
           "without a solution (%ld at the edge of singular to working precision)\n",
           tally.judged_by_least_squares, tally.no_solution_zeros, tally.no_solution_zeros_edge);
  return 0;
}
