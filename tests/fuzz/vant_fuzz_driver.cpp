// Seeded fuzz driver of the iterative library's C API (velquor_vant.h).
//
// Every case draws a small sparse matrix (general, symmetric in its upper
// triangle, complex, saddle-point, rectangular now and then) into the
// library's record `smat`, wrapping caller arrays between guard zones
// (0- or 1-based), sometimes with bad values (NaN, infinities, zero or
// missing diagonals, empty rows) or a bent pattern (unsorted rows, repeated
// columns, entries below the diagonal of a symmetric record).  Records
// whose pattern lies outside their arrays go to the checkers, which must
// reject them, and to a set-up and a method, which must refuse them without
// reading past the arrays.  Then it
//   - multiplies with the record and compares with a dense product;
//   - creates a preconditioner by name (every row of `preconditioners`, in
//     any letter case, and unknown names) or by its parameter form, gives
//     it random parameters (NaN, infinities, negative, huge and zero values
//     among them), sets it up and applies it: after a failed set-up an
//     apply is refused; the exact kinds (DUMMY, DIAG, LU) must invert;
//   - runs solver methods by name (the `methods` table through `Solver`,
//     the table forms and the full-parameter forms) with random step limits,
//     tolerances, stopping criteria, stagnation limits, restarts and shifts,
//     and an optimizer callback now and then.
// After every call it checks the guard zones, that the matrix, the
// right-hand side and every array the call does not own are unchanged,
// that statuses and step counts are documented values, and that a run
// reported as converged meets its tolerance: the true residual
// ||b - A x|| (relative to ||b||, absolute, or relative to the start's,
// by the criterion) within a factor 10 of the tolerance plus rounding; a
// run that ended without convergence reports the true residual of its x
// (relative to ||b||; PCG2's absolute; SYMMLQ's of A - shift I); a record
// that the consistency checker rejects (or without values) is refused by
// every set-up (result 0) and every method (-1, status -104); a refused run
// leaves x as it was (SYMMLQ and MINRES, which start from 0 and find A or M
// not symmetric on the way, excepted).
// A crash, a hang (alarm) or a sanitizer report ends the run.
//
//   vant_fuzz [--seed S] [--cases N] [--first C] [--verbose] [--trace-file PATH]
// Case c of seed S is reproducible alone with --seed S --first c --cases 1.
#include <sys/stat.h>

#include <complex>
#include <memory>
#include <string>

#include "fuzz_common.hpp"
#include "fuzz_dense.hpp"
#include "vant_fuzz_records.hpp"
#include "velquor_vant.h"

using namespace fuzz;

namespace {

struct Tally {
  long cases = 0;
  long broken_records = 0;     // records given only to the checkers
  long products_checked = 0;
  long setups = 0, setups_ok = 0;
  long applies_checked = 0;    // exact kinds compared with the dense inverse
  long solves = 0, refused = 0, converged = 0, converged_checked = 0;
  long not_converged = 0, residuals_checked = 0;
  long malformed_setups = 0, malformed_runs = 0;  // given a record the checker rejects: refused
} tally;

constexpr double kEpsMachine = 2.220446049250313e-16;

// ---------------------------------------------------------------- one case

// Values for the parameter entries of a preconditioner.
double garbage_double(Rng& r) {
  return r.pick<double>({NAN, INFINITY, -INFINITY, 0.0, -1.0, 1e300, -1e300, 1e-300, 0.5, 2.0, 1e9});
}
int garbage_int(Rng& r) {
  return r.pick({0, -1, 1, 2, 3, 5, 100, INT_MAX, INT_MIN, -100, 1000000});
}

std::string random_case(Rng& r, const char* name) {
  std::string s(name);
  for (char& c : s)
    if (std::isalpha(static_cast<unsigned char>(c)) && r.chance(30)) c = static_cast<char>(std::tolower(c));
  return s;
}

class Case {
 public:
  explicit Case(std::uint64_t seed) : r_(seed) {}

  void run() {
    ++tally.cases;
    // The direct-solver handle (LU, CP_DIRECT, the coarsest levels of the
    // multilevel kinds) takes its thread count from OMP_NUM_THREADS.
    const char* threads = r_.pick<const char*>({"1", "1", "2", "4", ""});
    if (*threads != '\0') {
      setenv("OMP_NUM_THREADS", threads, 1);
    } else {
      unsetenv("OMP_NUM_THREADS");
    }
    const int level = r_.chance(85) ? 0 : r_.pick({1, 2});
    vant_debug_set_level(level);
    if (level > 0) vant_log_init();
    Mat M = make_matrix(r_);
    if (r_.chance(25)) spoil_values(r_, M);
    if (r_.chance(8)) bend_pattern(r_, M);
    const bool broken = r_.chance(6);
    if (broken) break_pattern(r_, M);
    if (broken || !in_range(M)) {
      ++tally.broken_records;
      checkers_only(M);
      if (!record_usable(M)) outside_record_to_solvers(M);
      return;
    }
    Record rec(r_, M);
    if (rec.get() == nullptr) fail("smat_new_from refused a record within its arrays");
    check_checkers(rec);
    check_products(rec);
    if (M.m != M.n && r_.chance(70)) return;
    solve_with_preconditioner(rec);
  }

 private:
  // A record over the arrays as M's pattern gives them, filled in by hand
  // (smat_new_from would shift or read them).
  static smat record_by_hand(const Mat& M, int* ia, int* ja, double* a) {
    smat rec{};
    rec.m = static_cast<uint32_t>(M.m);
    rec.n = static_cast<uint32_t>(M.n);
    rec.nnz = static_cast<uint32_t>(M.nnz());
    rec.sym = M.sym() ? 1 : 0;
    rec.is_complex = M.cpx() ? 1 : 0;
    rec.ia = ia;
    rec.ja = ja;
    rec.a = a;
    return rec;
  }

  // ---- the checkers: a record outside its arrays must be rejected
  void checkers_only(const Mat& M) {
    Guarded<int> ia, ja;
    Guarded<double> a;
    ia.assign(M.ia.empty() ? std::vector<int>{0} : M.ia);
    ja.assign(M.ja.empty() ? std::vector<int>{0} : M.ja);
    a.assign(M.a.empty() ? std::vector<double>{0.0} : M.a);
    const std::vector<int> ia0 = ia.copy(), ja0 = ja.copy();
    log_line("  broken record m %d n %d type %d nnz %d (%s): checkers only\n", M.m, M.n, M.type, M.nnz(), M.kind);
    if (verbose) report("    ia:%s\n    ja:%s\n", listed(ia0.data(), ia0.size(), 60).c_str(),
                        listed(ja0.data(), ja0.size(), 60).c_str());
    smat rec = record_by_hand(M, ia.data(), ja.data(), a.data());
    const int ok_ia = smat_check_ia(&rec);
    // smat_check_ja reads the column indices of the rows ia gives: only
    // when the row starts themselves are sound.
    bool starts_sound = static_cast<int>(M.ia.size()) == M.m + 1 && M.ia[0] == 0 && M.ia[M.m] == M.nnz();
    for (int i = 0; starts_sound && i < M.m; ++i) starts_sound = M.ia[i + 1] >= M.ia[i];
    int ok_ja = 1, ok_all = 1;
    if (starts_sound) {
      ok_ja = smat_check_ja(&rec);
      ok_all = smat_is_consistent(&rec);
    }
    log_line("    smat_check_ia %d, smat_check_ja %d, smat_is_consistent %d\n", ok_ia, ok_ja, ok_all);
    if (!ia.guards_intact() || !ja.guards_intact() || !a.guards_intact()) fail("a checker wrote outside the arrays");
    if (ia.copy() != ia0 || ja.copy() != ja0) fail("a checker changed the pattern");
    if (!starts_sound && ok_ia != 0) fail("smat_check_ia accepted row starts outside the arrays");
    if (starts_sound && (ok_ja != 0 || ok_all != 0)) {
      bool cols_in = true;
      for (int c : M.ja) cols_in = cols_in && c >= 0 && c < M.n;
      if (!cols_in) fail("smat_check_ja (%d) or smat_is_consistent (%d) accepted a column outside 0..n-1", ok_ja, ok_all);
    }
    // A 1-based wrapper of row starts that do not begin at 1 is refused.
    if (M.ia.size() >= 1 && M.ia[0] != 0 && M.ia[0] != 1) {
      smat* A = smat_new_from(M.m, M.n, ia.data(), ja.data(), a.data(), M.type, 1);
      log_line("    smat_new_from base 1 with ia[0] = %d -> %s\n", M.ia[0], A ? "a record" : "NULL");
      if (A != nullptr) fail("smat_new_from (base 1) accepted ia[0] = %d", M.ia[0]);
      if (ia.copy() != ia0 || ja.copy() != ja0) fail("a refused smat_new_from changed the pattern");
    }
  }

  // A record whose pattern lies outside its arrays, filled in by hand, given
  // to a set-up and to a method: both refuse it, reading nothing past the
  // arrays and changing none of them.
  void outside_record_to_solvers(const Mat& M) {
    Guarded<int> ia, ja;
    Guarded<double> a;
    ia.assign(M.ia.empty() ? std::vector<int>{0} : M.ia);
    ja.assign(M.ja.empty() ? std::vector<int>{0} : M.ja);
    a.assign(M.a.empty() ? std::vector<double>{0.0} : M.a);
    const std::vector<int> ia0 = ia.copy(), ja0 = ja.copy();
    const std::vector<double> a0 = a.copy();
    smat rec = record_by_hand(M, ia.data(), ja.data(), a.data());
    const int row = r_.below(30);
    Precon* P = precon_new_by_name(preconditioners[row].name);
    // DUMMY has no set-up: it reads nothing of the matrix.
    const bool reads = P != nullptr && P->setup != nullptr;
    const int ok = reads ? (r_.chance(50) ? precon_setup(P, &rec) : P->setup(P, &rec)) : 0;
    log_line("  %s set-up on the broken record -> %d\n", preconditioners[row].name, ok);
    if (P != nullptr) precon_free(P, -1);
    if (reads) ++tally.malformed_setups;
    if (ok != 0) fail("the set-up of %s accepted a record whose pattern lies outside its arrays", preconditioners[row].name);
    const int method = r_.below(11);
    Vector x(M.n, M.cpx(), random_values(r_, M.n, M.cpx(), 1)), b(M.m, M.cpx(), random_values(r_, M.m, M.cpx(), 1));
    const std::vector<double> x0 = x.values();
    Solver info{};
    const int steps = methods[method].solve(&rec, x.get(), b.get(), nullptr, 20, &info, 1e-8);
    log_line("  %s on the broken record -> %d steps, status %d\n", methods[method].name, steps, info.status);
    ++tally.malformed_runs;
    if (steps != -1 || info.status != VANT_SOLVER_REFUSED)
      fail("%s ran on a record whose pattern lies outside its arrays (%d steps, status %d)", methods[method].name,
           steps, info.status);
    x.check("a refused method", "x");
    b.check("a refused method", "b");
    if (!x.same(x0)) fail("%s refused a broken record but changed x", methods[method].name);
    if (!ia.guards_intact() || !ja.guards_intact() || !a.guards_intact())
      fail("a set-up or a method wrote outside the arrays of a broken record");
    if (ia.copy() != ia0 || ja.copy() != ja0 || !a.same_bits(a0)) fail("a set-up or a method changed a broken record");
  }

  // A sound record passes the checkers; a bent one fails smat_is_consistent.
  void check_checkers(Record& rec) {
    const Mat& M = rec.mat();
    const int ok = smat_is_consistent(rec.get());
    log_line("    smat_is_consistent %d\n", ok);
    rec.check_unchanged("smat_is_consistent");
    bool has_empty_row = false;
    for (int i = 0; i < M.m; ++i) has_empty_row = has_empty_row || M.ia[i + 1] == M.ia[i];
    bool missing_diagonal = false;
    if (M.sym())
      for (int i = 0; i < M.m; ++i) missing_diagonal = missing_diagonal || M.ia[i + 1] == M.ia[i] || M.ja[M.ia[i]] != i;
    const bool expected = M.sound && !has_empty_row && !missing_diagonal;
    if (expected && ok != 1) fail("smat_is_consistent rejected a sound record");
    bool bent = false;
    for (int i = 0; i < M.m; ++i)
      for (int k = M.ia[i]; k < M.ia[i + 1]; ++k) {
        if (k > M.ia[i] && M.ja[k] <= M.ja[k - 1]) bent = true;
        if (M.sym() && M.ja[k] < i) bent = true;
      }
    if (bent && ok != 0) fail("smat_is_consistent accepted unsorted or repeated columns or lower entries");
  }

  // y = A x against the dense product, for a general and a symmetric record.
  void check_products(Record& rec) {
    const Mat& M = rec.mat();
    if (!M.sound) return;
    Vector x(M.n, M.cpx(), random_values(r_, M.n, M.cpx(), 1));
    const std::vector<double> x0 = x.values();
    vec* y = M.cpx() ? smat_vecmul_cpx(nullptr, rec.get(), x.get()) : smat_vecmul(nullptr, rec.get(), x.get());
    rec.check_unchanged("smat_vecmul");
    x.check("smat_vecmul", "x");
    if (!x.same(x0)) fail("smat_vecmul changed x");
    if (y == nullptr) {
      if (M.m > 0 && M.n > 0) fail("smat_vecmul refused a sound %d x %d record", M.m, M.n);
      return;
    }
    if (y->n != static_cast<uint32_t>(M.m) || y->is_complex != (M.cpx() ? 1 : 0))
      fail("smat_vecmul returned %u entries (complex %d) for %d rows", y->n, y->is_complex, M.m);
    const Dense D = dense_of(M);
    double diff = 0.0, scale = 0.0;
    for (int i = 0; i < M.m; ++i) {
      cplx want = 0.0, bound = 0.0;
      for (int j = 0; j < M.n; ++j) {
        want += D.at(i, j) * x.at(j);
        bound += mag(D.at(i, j)) * mag(x.at(j));
      }
      const cplx got = M.cpx() ? cplx(y->v[2 * i], y->v[2 * i + 1]) : cplx(y->v[i], 0.0);
      if (!finite(want)) continue;
      diff = std::max(diff, mag(got - want));
      scale = std::max(scale, mag(bound));
    }
    vec_release(y);
    ++tally.products_checked;
    if (!(diff <= 1e-13 * std::max(scale, 1e-300) + 1e-300))
      fail("smat_vecmul differs from the dense product by %g (scale %g)", diff, scale);
  }

  // ---- preconditioners

  Precon* make_precon(const Mat& M, std::string& name) {
    const int k = r_.below(100);
    if (k < 8) {
      name = "none";
      return nullptr;
    }
    if (k < 11) {  // unknown names: NULL
      name = r_.pick<const char*>({"NOSUCH", "", "ILUT ", "ILU", "MILDLT2"});
      Precon* P = precon_new_by_name(name.c_str());
      log_line("  precon_new_by_name(\"%s\") -> %s\n", name.c_str(), P ? P->name : "NULL");
      if (P != nullptr) fail("precon_new_by_name(\"%s\") made a %s", name.c_str(), P->name);
      name = "none";
      return nullptr;
    }
    if (k < 25) {  // parameter forms
      Precon* P = make_precon_param(M, name);
      if (P != nullptr) return P;
    }
    const int row = r_.below(30);
    name = random_case(r_, preconditioners[row].name);
    Precon* P = precon_new_by_name(name.c_str());
    log_line("  precon_new_by_name(\"%s\") -> %s\n", name.c_str(), P ? P->name : "NULL");
    if (P == nullptr) fail("precon_new_by_name(\"%s\") found no kind", name.c_str());
    // Random parameters: a few entries of ipar and dpar.
    const int changes = r_.chance(50) ? 0 : r_.range(1, 4);
    for (int c = 0; c < changes; ++c) {
      const int e = r_.below(8);
      if (r_.chance(50)) {
        P->ipar[e] = garbage_int(r_);
        log_line("    ipar[%d] = %d\n", e, P->ipar[e]);
      } else {
        P->dpar[e] = garbage_double(r_);
        log_line("    dpar[%d] = %g\n", e, P->dpar[e]);
      }
    }
    return P;
  }

  // A few kinds by their parameter form, with random arguments.
  Precon* make_precon_param(const Mat& M, std::string& name) {
    (void)M;
    const double d1 = garbage_double(r_), d2 = garbage_double(r_);
    const int i1 = garbage_int(r_), i2 = garbage_int(r_);
    Precon* P = nullptr;
    switch (r_.below(9)) {
      case 0:
        name = "ILUT(param)";
        P = precon_ilut_create_param(i1, d1);
        break;
      case 1:
        name = "ILUC(param)";
        P = precon_iluc_create_param(r_.range(-1, 3), r_.range(-1, 3), d1, d2, garbage_double(r_));
        break;
      case 2:
        name = "SOR(param)";
        P = precon_sor_create_param(i1, d1);
        break;
      case 3:
        name = "ICHOL(param)";
        P = precon_cholesky_create_param(r_.range(-1, 3), d1);
        break;
      case 4:
        name = "ILDLT(param)";
        P = precon_ldlt_create_param(r_.range(-1, 3), d1);
        break;
      case 5:
        name = "ILDLT_BK(param)";
        P = precon_ildlt_bk_create_param(r_.range(-1, 1), r_.range(-1, 2), r_.range(0, 3), i1, d1, d2,
                                         garbage_double(r_));
        break;
      case 6:
        name = "AMG(param)";
        P = precon_amg_create_param(r_.range(-1, 6), i1, r_.range(-1, 3), r_.range(-1, 3), r_.pick({1, 2, 3}), d1);
        break;
      case 7:
        name = "SPAINDIAG(param)";
        P = precon_spaindiag_create_param(i1);
        break;
      default:
        name = "MILDLT(param)";
        P = precon_mildlt_create_param(r_.range(0, 2), r_.range(0, 4), r_.range(-1, 12), i1, r_.range(0, 2), 0,
                                       d1, garbage_double(r_), d2, garbage_double(r_), garbage_double(r_),
                                       garbage_double(r_), nullptr, static_cast<unsigned>(r_.range(0, 5)),
                                       r_.range(0, 2), r_.range(0, 3), M.cpx() ? 1 : 0);
        break;
    }
    log_line("  %s -> %s (ints %d %d, doubles %g %g)\n", name.c_str(), P ? P->name : "NULL", i1, i2, d1, d2);
    return P;
  }

  // Sets P up on the record; applies it once.  Returns whether the set-up
  // succeeded.
  bool set_up(Record& rec, Precon* P, const std::string& name) {
    const Mat& M = rec.mat();
    ++tally.setups;
    const int ok = precon_setup(P, rec.get());
    log_line("  precon_setup(%s) -> %d\n", name.c_str(), ok);
    rec.check_unchanged("precon_setup");
    if (ok != 0) ++tally.setups_ok;
    if (!record_usable(M) && P->setup != nullptr) {  // DUMMY reads nothing of the matrix
      ++tally.malformed_setups;
      if (ok != 0) fail("the set-up of %s accepted a record that the consistency checker rejects", name.c_str());
    }
    // One application (into a new vector, or into a given one).
    Vector in(M.m, M.cpx(), random_values(r_, M.m, M.cpx(), r_.chance(90) ? 1 : 2));
    const std::vector<double> in0 = in.values();
    // A vector of moderate values: 1e300 may overflow in any solve.
    bool in_finite = true;
    for (double v : in0) in_finite = in_finite && std::isfinite(v) && std::fabs(v) < 1e100;
    std::unique_ptr<Vector> out;
    if (r_.chance(50)) out = std::make_unique<Vector>(M.m, M.cpx(), random_values(r_, M.m, M.cpx(), 1));
    vec* y = precon_solve(out ? out->get() : nullptr, P, in.get());
    log_line("  precon_solve(%s) -> %s\n", name.c_str(), y ? "a vector" : "NULL");
    rec.check_unchanged("precon_solve");
    in.check("precon_solve", "in");
    if (out) out->check("precon_solve", "out");
    if (!in.same(in0)) fail("precon_solve changed its input vector");
    if (ok == 0 && y != nullptr)
      fail("precon_solve of %s applied a preconditioner whose set-up failed", name.c_str());
    // A parameter of 1e300 (a relaxation weight: BLOCKGS's "SOR" multiplies
    // each block by it, and the next block's inner solve then refuses the
    // infinities) may overflow an application as a vector of 1e300 may.
    bool params_moderate = true;
    for (int e = 0; e < 8; ++e)  // the entries a case may set
      params_moderate = params_moderate && !(std::isfinite(P->dpar[e]) && std::fabs(P->dpar[e]) >= 1e100);
    // A preconditioner set up well applies to a finite vector of its order.
    if (ok != 0 && y == nullptr && M.clean && M.sound && M.m == M.n && in_finite && params_moderate)
      fail("precon_solve of %s refused to apply after its set-up succeeded", name.c_str());
    if (y != nullptr && out && y != out->get()) fail("precon_solve returned another vector than the one given");
    if (y != nullptr && (y->n != static_cast<uint32_t>(M.m)))
      fail("precon_solve returned %u entries for %d rows", y->n, M.m);
    if (ok != 0 && y != nullptr && M.clean && M.sound && M.m == M.n) check_exact_apply(rec, P, in, y);
    if (y != nullptr && !out) vec_release(y);
    if (P->apply_trans != nullptr && r_.chance(30)) {
      vec* t = precon_solve_trans(nullptr, P, in.get());
      log_line("  precon_solve_trans(%s) -> %s\n", name.c_str(), t ? "a vector" : "NULL");
      rec.check_unchanged("precon_solve_trans");
      if (!in.same(in0)) fail("precon_solve_trans changed its input vector");
      if (t != nullptr) vec_release(t);
    }
    return ok != 0;
  }

  // The kinds that invert A exactly: DUMMY (A = I is not asked: y = in),
  // DIAG (y = D^-1 in) and LU (A y = in).
  void check_exact_apply(Record& rec, Precon* P, Vector& in, vec* y) {
    const Mat& M = rec.mat();
    const std::string kind = P->name;
    const Dense D = dense_of(M);
    auto yv = [&](int i) { return M.cpx() ? cplx(y->v[2 * i], y->v[2 * i + 1]) : cplx(y->v[i], 0.0); };
    double diff = 0.0, scale = 0.0;
    if (kind == "DUMMY") {
      for (int i = 0; i < M.m; ++i) diff = std::max(diff, mag(yv(i) - in.at(i)));
      scale = 1.0;
    } else if (kind == "DIAG") {
      for (int i = 0; i < M.m; ++i) {
        const cplx d = D.at(i, i);
        if (d == cplx(0.0, 0.0)) return;
        diff = std::max(diff, mag(yv(i) - in.at(i) / d));
        scale = std::max(scale, mag(in.at(i) / d));
      }
    } else if (kind == "LU") {
      if (M.cpx() || M.sym()) return;
      if (!(condition1(D) < 1e8)) return;
      for (int i = 0; i < M.m; ++i) {
        cplx s = 0.0;
        for (int j = 0; j < M.n; ++j) s += D.at(i, j) * yv(j);
        diff = std::max(diff, mag(s - in.at(i)));
      }
      double an = norm_inf(D), yn = 0.0, bn = 0.0;
      for (int i = 0; i < M.m; ++i) yn = std::max(yn, mag(yv(i))), bn = std::max(bn, mag(in.at(i)));
      scale = an * yn + bn;
    } else {
      return;
    }
    ++tally.applies_checked;
    if (!(diff <= 1e-12 * std::max(scale, 1e-300)))
      fail("precon_solve of %s does not invert: error %g (scale %g)", kind.c_str(), diff, scale);
  }

  // ---- solvers

  // What a run was asked and what it answered.
  struct Run {
    std::string method;
    int criterion = 0;     // 0 relative, 1 absolute, 2 reduction, other: none
    int maxiter = 0;
    double eps = 0.0;
    bool callback = false;             // the optimizer callback replaces the tests
    int steps = 0;
    int status = 0;
    double reported = NAN;  // Solver.rel_residual after the run
    double shift = 0.0;     // SYMMLQ's: the residual is that of A - shift I
  };

  void solve_with_preconditioner(Record& rec) {
    const Mat& M = rec.mat();
    std::string pname;
    Precon* P = make_precon(M, pname);
    bool usable = true;
    if (P != nullptr) usable = set_up(rec, P, pname);
    const int runs = r_.range(1, 3);
    for (int k = 0; k < runs; ++k) solve_once(rec, P, usable || P == nullptr);
    if (P != nullptr) {
      precon_free(P, -1);
      log_line("  precon_free(%s, -1)\n", pname.c_str());
      rec.check_unchanged("precon_free");
    }
  }

  static int callback_budget;
  static int stop_after_calls(int, double*, double*, int, double, double) { return --callback_budget <= 0 ? 1 : 0; }

  void solve_once(Record& rec, Precon* P, bool precon_usable) {
    const Mat& M = rec.mat();
    Run run;
    run.maxiter = r_.chance(80) ? r_.pick({0, 1, 2, 5, 10, 30, 100, 300}) : r_.pick({1000, 2000, -1, -100, INT_MIN});
    run.eps = r_.chance(80) ? r_.pick<double>({1e-8, 1e-6, 1e-4, 1e-2, 1e-12})
                            : r_.pick<double>({0.0, -1e-6, NAN, INFINITY, 1e-300, 1e300, 1.5});
    // Lengths and kinds of the vectors: mostly right.
    int nx = M.n, nb = M.m;
    bool xc = M.cpx(), bc = M.cpx();
    if (r_.chance(5)) nx = std::max(0, nx + r_.pick({-1, 1}));
    if (r_.chance(5)) nb = std::max(0, nb + r_.pick({-1, 1}));
    if (r_.chance(3)) xc = !xc;
    if (r_.chance(3)) bc = !bc;
    Vector x(nx, xc, random_values(r_, nx, xc, r_.chance(50) ? 0 : r_.chance(90) ? 1 : 2));
    Vector b(nb, bc, random_values(r_, nb, bc, r_.chance(8) ? 0 : r_.chance(90) ? 1 : r_.pick({2, 3})));
    Vector xbest(nx, xc, random_values(r_, nx, xc, 1));
    const std::vector<double> x0 = x.values(), b0 = b.values();
    const bool shapes_right = nx == M.n && nb == M.m && xc == M.cpx() && bc == M.cpx() && M.m == M.n;
    if (r_.chance(6)) {
      callback_budget = r_.range(1, 5);
      SetIpoptCallbackFunction(stop_after_calls);
      run.callback = true;
    }
    Solver info{};
    info.status = 12345;
    info.iterations = -12345;
    int form = r_.below(3);
    // Rows by what the matrix admits, mostly: SQMR for complex values, no
    // Gauss-Seidel for symmetric storage; QMRPACK (not available) rarely.
    int row = r_.below(11);
    if (M.cpx() && r_.chance(60)) row = 3;
    if (M.sym() && row == 0 && r_.chance(80)) row = r_.pick({3, 5, 9, 10});
    if (row == 4 && r_.chance(80)) row = r_.pick({1, 2, 7, 8});
    std::string name = random_case(r_, methods[row].name);
    if (r_.chance(3)) name = r_.pick<const char*>({"NOSUCH", "gmres-dr", ""});
    if (form == 2 && !(row == 1 || row == 5 || row == 2 || row == 3 || row == 7 || row == 8 || row == 9)) form = 1;
    run.method = name;
    ++tally.solves;
    if (form == 0) {  // the Solver object
      Solver* s = solver_new(name.c_str());
      if (s == nullptr) fail("solver_new(\"%s\") returned NULL", name.c_str());
      run.method = s->name != nullptr ? s->name : "?";
      solver_set_maxiter(s, run.maxiter);
      solver_set_epsilon(s, run.eps);
      solver_set_precon(s, P);
      const bool history = r_.chance(30) && run.maxiter <= 5000;
      if (history) solver_set_residual_history(s);
      log_line("  solver_new(\"%s\") -> %s, maxiter %d, eps %g, precon %s, history %d; x %d%s b %d%s\n", name.c_str(),
               run.method.c_str(), run.maxiter, run.eps, P ? P->name : "none", history ? 1 : 0, nx, xc ? "c" : "",
               nb, bc ? "c" : "");
      run.steps = solver_solve(s, rec.get(), x.get(), b.get());
      run.status = s->status;
      run.reported = s->rel_residual;
      if (history && s->residual_history != nullptr && run.steps >= 0 && run.status != VANT_SOLVER_REFUSED &&
          s->residual_history->n > static_cast<uint32_t>(std::max(run.maxiter, 1)))
        fail("the residual history holds %u entries for a step limit of %d", s->residual_history->n, run.maxiter);
      solver_free(s);
    } else if (form == 1) {  // the table form
      Solver* s = solver_new(name.c_str());
      run.method = s != nullptr && s->name != nullptr ? s->name : "?";
      solver_method_fn fn = s != nullptr ? s->solve : nullptr;
      solver_free(s);
      if (fn == nullptr) fail("no method for \"%s\"", name.c_str());
      log_line("  %s(table form) maxiter %d eps %g precon %s; x %d%s b %d%s\n", run.method.c_str(), run.maxiter,
               run.eps, P ? P->name : "none", nx, xc ? "c" : "", nb, bc ? "c" : "");
      run.steps = fn(rec.get(), x.get(), b.get(), P, run.maxiter, &info, run.eps);
      run.status = info.status;
      run.reported = info.rel_residual;
    } else {  // the full-parameter forms
      run.method = methods[row].name;
      run.criterion = r_.chance(60) ? 0 : r_.pick({1, 2, 3, -1});
      const int stall = r_.pick({run.maxiter, 5, 25, 0, -1, 1, INT_MAX});
      log_line("  %s(param form) maxiter %d eps %g criterion %d stall %d precon %s; x %d%s b %d%s\n",
               run.method.c_str(), run.maxiter, run.eps, run.criterion, stall, P ? P->name : "none", nx,
               xc ? "c" : "", nb, bc ? "c" : "");
      vec* xb = r_.chance(60) ? xbest.get() : nullptr;
      switch (row) {
        case 1:
          run.steps = solve_bicgstab_param(rec.get(), x.get(), xb, b.get(), P, run.maxiter, run.eps, stall,
                                           run.criterion, &info);
          break;
        case 2:
          run.steps = solve_qmr_param(rec.get(), x.get(), xb, b.get(), P, run.maxiter, run.eps, stall, run.criterion,
                                      &info);
          break;
        case 3: {
          int status = 12345;
          run.steps = solve_sqmr_param(rec.get(), x.get(), xb, b.get(), P, run.maxiter, run.eps, stall, &status,
                                       run.criterion, &info);
          if (status != info.status && info.status != VANT_SOLVER_REFUSED)
            fail("SQMR's status output %d differs from its Solver status %d", status, info.status);
          break;
        }
        case 5:
          run.steps = solve_pcg_param(rec.get(), x.get(), xb, b.get(), P, run.maxiter, run.eps, stall, run.criterion,
                                      &info);
          break;
        case 7: {
          const int m = r_.chance(90) ? r_.pick({100, 10, 1, 0, -5, 50, 200}) : INT_MAX;
          log_line("    restart %d\n", m);
          run.steps = solve_gmres_param(rec.get(), x.get(), xb, b.get(), P, run.maxiter, run.eps, stall,
                                        run.criterion, m, &info);
          break;
        }
        case 8: {
          const int m = r_.chance(90) ? r_.pick({50, 25, 21, 22, 10, 1, 0, -3}) : INT_MAX;
          log_line("    restart %d\n", m);
          run.steps = do_gmresdr(rec.get(), P, b.get(), x.get(), xb, run.maxiter, run.eps, stall, run.criterion, m,
                                 &info);
          break;
        }
        default: {  // SYMMLQ with a shift: (A - shift I) x = b
          const double shift = r_.pick<double>({0.0, 0.5, -1.0, NAN, 1e300});
          log_line("    shift %g\n", shift);
          run.steps = solve_symmlq_shift(rec.get(), x.get(), b.get(), P, run.maxiter, &info, run.eps, shift);
          run.status = info.status;
          run.shift = shift;
          // Its test is the relative residual; with a shift it is not A x = b
          // (no residual check).
          run.criterion = shift != 0.0 ? 99 : 0;
          break;
        }
      }
      if (row != 9) run.status = info.status;
      run.reported = info.rel_residual;
    }
    if (run.callback) SetIpoptCallbackFunction(nullptr);
    log_line("    -> %d steps, status %d\n", run.steps, run.status);

    rec.check_unchanged("the solver");
    x.check("the solver", "x");
    b.check("the solver", "b");
    xbest.check("the solver", "x_best");
    if (!b.same(b0)) fail("%s changed b", run.method.c_str());
    (void)precon_usable;
    check_outcome(rec, P, run, x, x0, b, shapes_right);
  }

  void check_outcome(Record& rec, Precon* P, const Run& run, Vector& x, const std::vector<double>& x0_given,
                     Vector& b, bool shapes_right) {
    const Mat& M = rec.mat();
    switch (run.status) {
      case VANT_SOLVER_CONVERGED: case VANT_SOLVER_MAXITER: case VANT_SOLVER_STAGNATION:
      case VANT_SOLVER_BREAKDOWN: case VANT_SOLVER_RHO_ZERO: case VANT_SOLVER_REFUSED:
        break;
      default:
        fail("%s left the undocumented status %d", run.method.c_str(), run.status);
    }
    if (!record_usable(M)) {
      ++tally.malformed_runs;
      if (run.steps != -1 || run.status != VANT_SOLVER_REFUSED)
        fail("%s ran on a record that the consistency checker rejects (%d steps, status %d)", run.method.c_str(),
             run.steps, run.status);
    }
    if (run.steps < -1) fail("%s returned %d steps", run.method.c_str(), run.steps);
    if (run.steps == -1 || run.status == VANT_SOLVER_REFUSED) {
      ++tally.refused;
      // SYMMLQ and MINRES refuse A or M that is not symmetric (or M not
      // definite) after their first products: with their step count.
      const bool lanczos_refusal =
          (run.method == "MINRES" || run.method == "SYMMLQ") && run.status == VANT_SOLVER_REFUSED && run.steps >= 0;
      if ((run.steps != -1 || run.status != VANT_SOLVER_REFUSED) && !lanczos_refusal)
        fail("%s: a refused run returns -1 and status -104, not %d and %d", run.method.c_str(), run.steps,
             run.status);
      // SYMMLQ and MINRES start from x = 0 and may find A or M not symmetric
      // (or M not definite) on the way: x is then their last iterate.
      if (!x.same(x0_given) && !lanczos_refusal)
        fail("%s refused the run but changed x", run.method.c_str());
      return;
    }
    if (!shapes_right) fail("%s ran with vectors of the wrong length or kind", run.method.c_str());
    if (run.maxiter >= 0 && run.steps > std::max(run.maxiter, 1) + 1)
      fail("%s made %d steps for a step limit of %d", run.method.c_str(), run.steps, run.maxiter);
    if (run.status != VANT_SOLVER_CONVERGED) {
      ++tally.not_converged;
      check_reported_residual(rec, run, x, b);
      return;
    }
    ++tally.converged;
    if (run.callback && (run.method == "BICGSTAB" || run.method == "SQMR")) return;  // the callback stopped it
    if (run.criterion == 99) return;
    // A criterion other than 0, 1 and 2 never holds, and a tolerance of 0,
    // negative or NaN is never met: convergence only by an exact solution
    // (a zero right-hand side, say).  An infinite tolerance is met by
    // anything.
    if (std::isinf(run.eps) && run.eps > 0.0) return;
    const bool exact_only = (run.criterion != 0 && run.criterion != 1 && run.criterion != 2) || !(run.eps > 0.0);
    // A reduction by a factor of 1 or more is met by the start (SQMR's
    // first test compares M^-1 b's residual with itself).
    if (run.criterion == 2 && run.eps >= 1.0) return;
    // x = 0 solves A x = 0 whatever A holds.
    bool zero_b = true, zero_x = true;
    for (double v : b.values()) zero_b = zero_b && v == 0.0;
    for (double v : x.values()) zero_x = zero_x && v == 0.0;
    if (zero_b && zero_x) return;
    // The true residual of the returned x against its tolerance.  GMRES-DR
    // preconditioned from the right takes the caller's x as its starting u:
    // its start is M^-1 x.
    std::vector<double> x0 = x0_given;
    if (run.method == "GMRESDR" && P != nullptr) {
      Vector u(M.n, M.cpx(), x0_given);
      vec* start = precon_solve(nullptr, P, u.get());
      if (start == nullptr) return;
      x0.assign(start->v, start->v + static_cast<std::size_t>(M.n) * (M.cpx() ? 2 : 1));
      vec_release(start);
    }
    const int n = M.n;
    const Dense D = dense_of(M);
    std::vector<cplx> r(static_cast<std::size_t>(n)), r0(static_cast<std::size_t>(n)), bv(static_cast<std::size_t>(n));
    double ax = 0.0;
    for (int i = 0; i < n; ++i) {
      cplx s = 0.0, s0 = 0.0;
      double row = 0.0;
      for (int j = 0; j < n; ++j) {
        s += D.at(i, j) * x.at(j);
        const cplx xj0 = M.cpx() ? cplx(x0[2 * j], x0[2 * j + 1]) : cplx(x0[j], 0.0);
        s0 += D.at(i, j) * xj0;
        // The iterates pass from the start to x: rounding follows the larger.
        row += mag(D.at(i, j)) * (mag(x.at(j)) + (finite(xj0) ? mag(xj0) : 0.0));
      }
      bv[i] = b.at(i);
      r[i] = b.at(i) - s;
      r0[i] = b.at(i) - s0;
      ax = std::max(ax, row);
    }
    double rn = norm2(r), bn = norm2(bv), r0n = norm2(r0);
    // Rounding: the recurrences of the methods drift from the true
    // residual by about the backward error of the products.
    const double rounding = 1e3 * kEpsMachine * (std::sqrt(static_cast<double>(n)) * ax + norm2(bv)) * n;
    double bound = 0.0;
    if (exact_only) {
      ++tally.converged_checked;
      if (!(rn <= rounding))
        fail("%s reported convergence (criterion %d, tolerance %g) with residual %g: none can be met", run.method.c_str(),
             run.criterion, run.eps, rn);
      return;
    }
    switch (run.criterion) {
      case 0: bound = 10.0 * run.eps * (bn > 0.0 ? bn : 1.0); break;
      case 1: bound = 10.0 * run.eps; break;
      default:  // the start's residual, or b's after a restart from zero
        bound = 10.0 * run.eps * (std::isfinite(r0n) ? std::max(r0n, bn) : bn);
        break;
    }
    if (run.method == "GS") bound = 10.0 * run.eps;  // Gauss-Seidel's own test is absolute
    ++tally.converged_checked;
    if (!(rn <= bound + rounding))
      fail("%s reported convergence with true residual %g above its bound %g (tolerance %g, criterion %d, ||b|| %g)",
           run.method.c_str(), rn, bound + rounding, run.eps, run.criterion, bn);
  }

  // A run that ended without convergence reports the true residual of the x
  // it returns: ||b - A x|| / ||b|| (||b|| = 0 counts as 1), the absolute
  // norm for PCG2, that of A - shift I for SYMMLQ with a shift; not its
  // recurrence, estimate or preconditioned residual.
  void check_reported_residual(Record& rec, const Run& run, Vector& x, Vector& b) {
    const Mat& M = rec.mat();
    if (M.extreme || !record_usable(M)) return;
    const int n = M.n;
    for (int i = 0; i < n; ++i)
      if (!(mag(x.at(i)) < 1e100) || !(mag(b.at(i)) < 1e100)) return;  // norms that may overflow
    const Dense D = dense_of(M);
    double rn = 0.0, bn = 0.0, ax = 0.0;
    for (int i = 0; i < n; ++i) {
      cplx y = -run.shift * x.at(i);
      double row = std::fabs(run.shift) * mag(x.at(i));
      for (int j = 0; j < n; ++j) {
        y += D.at(i, j) * x.at(j);
        row += mag(D.at(i, j)) * mag(x.at(j));
      }
      rn += std::norm(b.at(i) - y);
      bn += std::norm(b.at(i));
      ax = std::max(ax, row);
    }
    rn = std::sqrt(rn);
    bn = std::sqrt(bn);
    if (!std::isfinite(rn) || !std::isfinite(bn)) return;
    const bool absolute = run.method == "PCG2" || bn == 0.0;
    const double want = absolute ? rn : rn / bn;
    const double rounding = 1e3 * kEpsMachine * (std::sqrt(static_cast<double>(n)) * ax + bn) * n;
    const double slack = 1e-6 * want + (absolute ? rounding : rounding / bn);
    ++tally.residuals_checked;
    if (!(std::fabs(run.reported - want) <= slack))
      fail("%s ended with status %d reporting the residual %g where its x has %g (%s)", run.method.c_str(),
           run.status, run.reported, want, absolute ? "absolute" : "relative to ||b||");
  }

  Rng r_;
};

int Case::callback_budget = 0;

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse_options(argc, argv, o)) return 64;
  const double secs = run_cases(o, [](std::uint64_t seed) {
    Case one(seed);
    one.run();
  });
  vant_debug_set_level(0);
  report("vant_fuzz: seed %" PRIu64 ", cases %ld..%ld passed in %.1f s\n", o.seed, o.first, o.first + o.cases - 1,
         secs);
  report("  %ld cases (%ld records only for the checkers), %ld products checked; %ld preconditioner set-ups "
         "(%ld succeeded, %ld exact applications checked)\n",
         tally.cases, tally.broken_records, tally.products_checked, tally.setups, tally.setups_ok,
         tally.applies_checked);
  report("  %ld solver runs: %ld refused, %ld converged (%ld checked by their residual), %ld not converged (%ld "
         "reported residuals checked)\n",
         tally.solves, tally.refused, tally.converged, tally.converged_checked, tally.not_converged,
         tally.residuals_checked);
  report("  records the checker rejects: %ld set-ups and %ld runs given one, each refused\n", tally.malformed_setups,
         tally.malformed_runs);
  return 0;
}
