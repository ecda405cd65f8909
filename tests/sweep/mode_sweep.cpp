// The mode sweep: every Matrix Market file of a folder through the modes a
// caller turns on, through the C interface, each run judged by what it
// returned.
//
//   velquor_mode_sweep [--quick] [--matrix NAME] [--mode NAME] [DIR]
//
// DIR defaults to the project's shared matrices (../shared/matrices beside
// the repository).  Each file is solved with the matrix type that fits it
// (real symmetric 2, falling back to -2 when A is not positive definite;
// complex Hermitian 4 and -4 likewise; complex symmetric 6; other real 11,
// other complex 13), on 1 and 3 threads, in these modes: the defaults,
// refinement forced (iparam(8) = 10), the float factor without and with
// refinement, CG and CGS preconditioned by the factor, the minimum-degree
// ordering, the matching and scaling on and off, three right-hand sides,
// the transposed solve, the partitioned LDL^T mode, the log-determinant, the
// selected inverse and the Schur complement (against dense LAPACK results on
// the small matrices) and the iterative mode.
//
// Every run is one of:
//   pass    the call returned 0 and the answer meets the mode's bound;
//   failed  the call returned an error the user guide names for the mode,
//           and left the caller's input arrays as they were (an honest
//           failure);
//   poor    a plain solve (no residual of its own, so no check of the
//           library's) whose backward error is far from its precision: not a
//           fault of the contract, listed for the reader;
//   FAULT   a call that returned 0 with a wrong answer, an error the guide
//           does not name for the mode, or changed input arrays.
// The program prints one line per run that is not a pass (every run with
// --verbose), a table per mode, and exits with 1 when any run is a FAULT.
// --quick runs the matrices of at most 500 unknowns on 1 thread only and
// 3 threads on those of at least 300: the ctest case.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "matrix_market.hpp"
#include "numerics.hpp"
#include "test_matrices.hpp"
#include "velquor.h"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork,
             int* info);
void dgetrs_(const char* t, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, std::size_t);
void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm,
             double* rcond, double* work, int* iwork, int* info, std::size_t);
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
            double* work, const int* lwork, int* info, std::size_t, std::size_t);
void zgetrf_(const int* m, const int* n, std::complex<double>* a, const int* lda, int* ipiv, int* info);
void zgetri_(const int* n, std::complex<double>* a, const int* lda, const int* ipiv,
             std::complex<double>* work, const int* lwork, int* info);
void zgetrs_(const char* t, const int* n, const int* nrhs, const std::complex<double>* a,
             const int* lda, const int* ipiv, std::complex<double>* b, const int* ldb, int* info,
             std::size_t);
void zgecon_(const char* norm, const int* n, const std::complex<double>* a, const int* lda,
             const double* anorm, double* rcond, std::complex<double>* work, double* rwork, int* info,
             std::size_t);
}

namespace {

using cplx = std::complex<double>;
using vqsupport::Csr;

constexpr int ip(int position) { return position - 1; }  // iparam(k) -> index

bool is_upper_type(int t) { return t == 2 || t == -2 || t == 4 || t == -4 || t == 6; }

struct Options {
  bool quick = false;
  bool verbose = false;
  std::string only_matrix, only_mode, dir;
};

enum class Verdict { pass, failed, poor, fault, skip };

struct Tally {
  int runs = 0, pass = 0, failed = 0, poor = 0, fault = 0;
  double worst = 0;  // the largest measure of a pass (backward error, relative error)
};

struct Report {
  std::map<std::string, Tally> per_mode;
  std::vector<std::string> faults;
  const Options* opt = nullptr;

  void add(const std::string& matrix, const std::string& mode, int threads, int type, Verdict v,
           const std::string& what, double measure = 0) {
    if (v == Verdict::skip) return;
    Tally& t = per_mode[mode];
    ++t.runs;
    if (v == Verdict::pass) t.worst = std::max(t.worst, measure);
    const char* tag = "pass";
    switch (v) {
      case Verdict::pass: ++t.pass; break;
      case Verdict::failed: ++t.failed; tag = "failed"; break;
      case Verdict::poor: ++t.poor; tag = "poor"; break;
      case Verdict::fault: ++t.fault; tag = "FAULT"; break;
      case Verdict::skip: break;
    }
    char line[512];
    std::snprintf(line, sizeof line, "%-7s %-24s %-20s T=%d type %3d  %s", tag, matrix.c_str(),
                  mode.c_str(), threads, type, what.c_str());
    if (v == Verdict::fault) faults.emplace_back(line);
    if (v != Verdict::pass || opt->verbose) std::printf("%s\n", line);
    std::fflush(stdout);
  }
};

// The matrix in the solver's two storages and the arithmetic of its file.
template <class T>
struct Problem {
  std::string name;
  int n = 0;
  bool symmetric = false, hermitian = false, struct_symmetric = false;
  std::vector<int> ia, ja, uia, uja;  // whole pattern; upper triangle
  std::vector<T> a, ua;

  vqsupport::CsrView<T> whole() const { return {n, ia.data(), ja.data(), a.data()}; }
};

template <class T>
Problem<T> make_problem(const std::string& name, const Csr& c) {
  Problem<T> p;
  p.name = name;
  p.n = c.n;
  p.symmetric = c.symmetric && !c.skew;
  p.hermitian = c.hermitian;
  vqsupport::TypedCsr<T> whole = vqsupport::typed_csr<T>(c, false), upper = vqsupport::typed_csr<T>(c, true);
  p.ia = std::move(whole.ia), p.ja = std::move(whole.ja), p.a = std::move(whole.a);
  p.uia = std::move(upper.ia), p.uja = std::move(upper.ja), p.ua = std::move(upper.a);
  // Structural symmetry of the whole pattern (type 1 needs it).
  std::vector<std::vector<int>> cols(static_cast<std::size_t>(c.n));
  for (int i = 0; i < c.n; ++i)
    for (int k = p.ia[i] - 1; k < p.ia[i + 1] - 1; ++k) cols[p.ja[k] - 1].push_back(i + 1);
  p.struct_symmetric = true;
  for (int i = 0; i < c.n && p.struct_symmetric; ++i) {
    std::vector<int> row(p.ja.begin() + (p.ia[i] - 1), p.ja.begin() + (p.ia[i + 1] - 1));
    if (row != cols[i]) p.struct_symmetric = false;
  }
  return p;
}

// The same pattern with new values, a(i, j) (1 + 1e-3 ((i + j) mod 5 - 2)):
// symmetric in i and j, so both storages stay one matrix.
template <class T>
Problem<T> new_values(const Problem<T>& p) {
  Problem<T> q = p;
  auto change = [](std::vector<T>& a, const std::vector<int>& ia, const std::vector<int>& ja, int n) {
    for (int i = 0; i < n; ++i)
      for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) a[k] *= 1.0 + 1e-3 * ((i + ja[k] - 1) % 5 - 2);
  };
  change(q.a, q.ia, q.ja, q.n);
  change(q.ua, q.uia, q.uja, q.n);
  return q;
}

template <class T>
double* values(std::vector<T>& v) {
  return reinterpret_cast<double*>(v.data());
}

// What one run asks for.
struct Mode {
  std::function<void(int*, double*)> set;  // iparam, dparam after velquorinit
  int nrhs = 1;
  bool transposed = false;
  // Where the solution goes: x (the default), b (iparam(6) = 1, set by the
  // mode) or one array given as both b and x.
  enum class Placement { x, b, one_array } placement = Placement::x;
  bool reversed_order = false;  // perm = n, n-1, ..., 1 (the caller's ordering, iparam(5) = 1)
};

template <class T>
struct Outcome {
  int type = 0;
  int error = 0;
  int failed_phase = 0;
  bool inputs_changed = false;
  std::vector<T> b, x;
  std::array<int, 64> iparam{};
  std::array<double, 64> dparam{};
};

// The right-hand sides: column 0 is A * ones (op(A) for a transposed solve),
// the others distinct vectors.
template <class T>
std::vector<T> right_hand_sides(const Problem<T>& p, int nrhs, bool transposed) {
  const std::size_t n = static_cast<std::size_t>(p.n);
  std::vector<T> b(n * static_cast<std::size_t>(nrhs));
  std::mt19937 gen(12345);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int k = 0; k < nrhs; ++k) {
    std::vector<T> xs(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (k == 0) xs[i] = T(1);
      else if (k == 1) xs[i] = T(static_cast<double>(i % 7) - 3.0);
      else if constexpr (std::is_same_v<T, double>) xs[i] = u(gen);
      else xs[i] = T(u(gen), u(gen));
    }
    const std::vector<T> y = vqsupport::multiply(p.whole(), xs.data(), transposed);
    std::copy(y.begin(), y.end(), b.begin() + static_cast<std::ptrdiff_t>(k * n));
  }
  return b;
}

// Analysis, factorization and solve with the type given (and the -2/-4
// fallback from 2/4 when `fall_back`), checking that the call leaves a, ia,
// ja and b as they were.
template <class T>
Outcome<T> run_direct(const Problem<T>& p, int type, bool fall_back, int threads, const Mode& m,
                      const std::vector<int>& phases = {11, 22, 33}, int solver = 0,
                      std::type_identity_t<std::function<void(void*, Outcome<T>&, std::vector<T>&,
                                                              std::vector<int>&, std::vector<int>&)>>
                          after = nullptr) {
  Outcome<T> out;
  for (;;) {
    const bool upper = is_upper_type(type);
    std::vector<int> ia = upper ? p.uia : p.ia, ja = upper ? p.uja : p.ja;
    std::vector<T> a = upper ? p.ua : p.a;
    const std::vector<int> ia0 = ia, ja0 = ja;
    const std::vector<T> a0 = a;
    out = Outcome<T>{};
    out.type = type;
    out.b = right_hand_sides(p, m.nrhs, m.transposed);
    const std::vector<T> b0 = out.b;
    out.x.assign(out.b.size(), T(0));
    std::array<void*, 64> handle{};
    int error = 0;
    out.iparam[ip(3)] = threads;
    velquorinit(handle.data(), &type, &solver, out.iparam.data(), out.dparam.data(), &error);
    out.iparam[ip(3)] = threads;
    if (m.set) m.set(out.iparam.data(), out.dparam.data());
    if (m.transposed) out.iparam[ip(VELQUOR_IPARAM_TRANSPOSED)] = 1;
    int mfs = 1, mnum = 1, level = 0, nb = m.nrhs, n = p.n;
    std::vector<int> perm(static_cast<std::size_t>(n), 0);
    if (m.reversed_order)
      for (int i = 0; i < n; ++i) perm[i] = n - i;
    // b is the caller's to keep unless the solution goes there.
    const bool b_written = m.placement != Mode::Placement::x;
    double* xs = m.placement == Mode::Placement::one_array ? values(out.b) : values(out.x);
    for (int phase : phases) {
      velquor(handle.data(), &mfs, &mnum, &type, &phase, &n, values(a), ia.data(), ja.data(),
              perm.data(), &nb, out.iparam.data(), &level, values(out.b), xs, &error,
              out.dparam.data());
      if (ia != ia0 || ja != ja0 || (!b_written && out.b != b0) ||
          std::memcmp(a.data(), a0.data(), a.size() * sizeof(T)))
        out.inputs_changed = true;
      if (error != 0) {
        out.failed_phase = phase;
        break;
      }
    }
    out.error = error;
    if (b_written) {
      // The solution is in b; the right-hand sides are those given.
      out.x = out.b;
      out.b = b0;
    }
    if (error == 0 && after) after(handle.data(), out, a, ia, ja);
    int phase = -1, idummy = 0;
    velquor(handle.data(), &mfs, &mnum, &type, &phase, &n, values(a), ia.data(), ja.data(), &idummy,
            &nb, out.iparam.data(), &level, values(out.b), values(out.x), &error, out.dparam.data());
    if (fall_back && (out.failed_phase == 22 || out.failed_phase == 13) && out.error == VELQUOR_ERR_NUMERICAL &&
        out.iparam[ip(20)] == 0 && out.iparam[ip(7)] == 0 &&
        (type == 2 || type == 4)) {
      type = -type;
      fall_back = false;
      continue;
    }
    return out;
  }
}

bool named_direct_error(int e) {
  return e == VELQUOR_ERR_NUMERICAL || e == VELQUOR_ERR_MATCHING || e == VELQUOR_ERR_SILENT;
}

std::string fmt(const char* f, double v) {
  char s[64];
  std::snprintf(s, sizeof s, f, v);
  return s;
}

// Judges a solve: the worst backward error of its columns against the bound
// the library promises when the solve formed its residual (refinement ran,
// or CG/CGS), and against a loose plain-solve bound otherwise.
template <class T>
void judge_solve(Report& r, const Problem<T>& p, const std::string& mode, int threads, const Mode& m,
                 const Outcome<T>& o, bool checked_by_library, double bound, double plain_bound) {
  std::string what = "error " + std::to_string(o.error);
  if (o.inputs_changed) {
    r.add(p.name, mode, threads, o.type, Verdict::fault, what + ", input arrays changed");
    return;
  }
  if (o.error != 0) {
    what += " in phase " + std::to_string(o.failed_phase) + ", perturbed " +
            std::to_string(o.iparam[ip(14)]) + ", iparam(20) " + std::to_string(o.iparam[ip(20)]);
    r.add(p.name, mode, threads, o.type, named_direct_error(o.error) ? Verdict::failed : Verdict::fault,
          what);
    return;
  }
  const bool refined = o.iparam[ip(7)] > 0 || o.iparam[ip(14)] > 0 || checked_by_library;
  // A solve that formed its residual is held to the library's promise, a
  // componentwise backward error; a plain one to the normwise measure.
  const double berr =
      refined ? vqsupport::worst_componentwise_backward_error(p.whole(), o.x.data(), o.b.data(), m.nrhs,
                                                              m.transposed)
              : vqsupport::worst_scaled_residual(p.whole(), o.x.data(), o.b.data(), m.nrhs, m.transposed);
  what = std::string(refined ? "componentwise berr " : "berr ") + fmt("%.2e", berr) + ", refinement steps " +
         std::to_string(o.iparam[ip(7)]) + ", perturbed " + std::to_string(o.iparam[ip(14)]);
  if (o.iparam[ip(4)] != 0) what += ", cg/cgs iterations " + std::to_string(o.iparam[ip(20)]);
  Verdict v = Verdict::pass;
  if (!(berr <= (refined ? bound : plain_bound))) v = refined ? Verdict::fault : Verdict::poor;
  r.add(p.name, mode, threads, o.type, v, what, berr);
}

// ---- dense references ---------------------------------------------------

template <class T>
std::vector<T> dense_of(const Problem<T>& p) {
  return vqsupport::dense(p.whole());
}

// LU of a dense matrix; returns the 1-norm reciprocal condition (0 when
// singular).
template <class T>
double dense_lu(int n, std::vector<T>& lu, std::vector<int>& piv) {
  double anorm = 0;
  for (int j = 0; j < n; ++j) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += std::abs(lu[static_cast<std::size_t>(j) * n + i]);
    anorm = std::max(anorm, s);
  }
  piv.assign(static_cast<std::size_t>(n), 0);
  int info = 0;
  double rcond = 0;
  if constexpr (std::is_same_v<T, double>) {
    dgetrf_(&n, &n, lu.data(), &n, piv.data(), &info);
    if (info != 0) return 0;
    std::vector<double> work(4 * static_cast<std::size_t>(n));
    std::vector<int> iwork(static_cast<std::size_t>(n));
    dgecon_("1", &n, lu.data(), &n, &anorm, &rcond, work.data(), iwork.data(), &info, 1);
  } else {
    zgetrf_(&n, &n, lu.data(), &n, piv.data(), &info);
    if (info != 0) return 0;
    std::vector<cplx> work(2 * static_cast<std::size_t>(n));
    std::vector<double> rwork(2 * static_cast<std::size_t>(n));
    zgecon_("1", &n, lu.data(), &n, &anorm, &rcond, work.data(), rwork.data(), &info, 1);
  }
  return rcond;
}

template <class T>
void dense_inverse(int n, std::vector<T>& lu, const std::vector<int>& piv) {
  int info = 0, lwork = 64 * n;
  std::vector<T> work(static_cast<std::size_t>(lwork));
  if constexpr (std::is_same_v<T, double>) dgetri_(&n, lu.data(), &n, piv.data(), work.data(), &lwork, &info);
  else zgetri_(&n, lu.data(), &n, piv.data(), work.data(), &lwork, &info);
}

template <class T>
void dense_solve(int n, int nrhs, const std::vector<T>& lu, const std::vector<int>& piv, T* b) {
  int info = 0;
  if constexpr (std::is_same_v<T, double>) dgetrs_("N", &n, &nrhs, lu.data(), &n, piv.data(), b, &n, &info, 1);
  else zgetrs_("N", &n, &nrhs, lu.data(), &n, piv.data(), b, &n, &info, 1);
}

// Tolerance of a dense comparison for a condition number: what an answer
// with a backward error of a few hundred eps can miss by.
double condition_tolerance(double rcond) {
  const double eps = 2.220446049250313e-16;
  return std::max(1e-11, 1e3 * eps / std::max(rcond, 1e-300));
}

// ---- the sweep over one matrix ------------------------------------------

template <class T>
void sweep(Report& r, const Problem<T>& p, const Options& opt) {
  constexpr bool cx = !std::is_same_v<T, double>;
  const int fit = cx ? (p.hermitian ? 4 : p.symmetric ? 6 : 13) : (p.symmetric ? 2 : 11);
  const bool fall_back = fit == 2 || fit == 4;
  const int indefinite = fit == 2 ? -2 : fit == 4 ? -4 : fit;  // the type with a matching
  const bool small = p.n <= 500;
  if (opt.quick && !small) return;
  std::vector<int> thread_counts = {1, 3};
  if (opt.quick && p.n < 300) thread_counts = {1};

  auto want = [&](const char* mode) { return opt.only_mode.empty() || opt.only_mode == mode; };
  const double loose = 1e-8;         // the library's check of a refined or CG/CGS solve
  const double loose_float = 0x1p-12;  // the same for a float factor
  const double plain = 1e-10, plain_float = 1e-4;

  for (int T_ : thread_counts) {
    auto solve_mode = [&](const char* name, int type, bool fb, Mode m, bool by_library, double bound,
                          double pbound) {
      if (!want(name)) return;
      const Outcome<T> o = run_direct(p, type, fb, T_, m);
      judge_solve(r, p, name, T_, m, o, by_library, bound, pbound);
    };
    solve_mode("defaults", fit, fall_back, Mode{}, false, loose, plain);
    Mode refine{[](int* i, double*) { i[ip(8)] = 10; }};
    solve_mode("refine", fit, fall_back, refine, true, loose, plain);
    if (!cx) {
      // The float factor serves types -2, 1 and 11.
      const int ftype = p.symmetric ? -2 : p.struct_symmetric ? 1 : 11;
      Mode f{[](int* i, double*) { i[ip(29)] = 1; }};
      solve_mode("float", ftype, false, f, false, loose_float, plain_float);
      Mode fr{[](int* i, double*) { i[ip(29)] = 1; i[ip(8)] = 10; }};
      solve_mode("float+refine", ftype, false, fr, true, loose_float, plain_float);
      if (ftype == 1) {
        solve_mode("float+refine", 11, false, fr, true, loose_float, plain_float);
      }
      if (!p.symmetric) {
        Mode ft{[](int* i, double*) { i[ip(29)] = 1; i[ip(8)] = 10; }};
        ft.transposed = true;
        solve_mode("float+transp+ref", ftype, false, ft, true, loose_float, plain_float);
      }
      Mode fc{[](int* i, double*) { i[ip(29)] = 1; i[ip(4)] = 1; }};
      solve_mode("float+cgs", ftype, false, fc, true, loose_float, plain_float);
      Mode f3{[](int* i, double*) { i[ip(29)] = 1; i[ip(8)] = 10; }, 3};
      solve_mode("float+nrhs3+ref", ftype, false, f3, true, loose_float, plain_float);
      Mode cg{[](int* i, double*) { i[ip(4)] = 2; }};
      solve_mode("cg", fit, fall_back, cg, true, loose, plain);
    }
    Mode cgs{[](int* i, double*) { i[ip(4)] = 1; }};
    solve_mode("cgs", fit, fall_back, cgs, true, loose, plain);
    Mode neg{[](int* i, double*) { i[ip(8)] = -10; }};
    solve_mode("refine-neg", fit, fall_back, neg, true, loose, plain);
    if (want("phase13+refine")) {
      const Outcome<T> o = run_direct(p, fit, fall_back, T_, refine, {13});
      judge_solve(r, p, "phase13+refine", T_, refine, o, true, loose, plain);
    }
    Mode in_b{[](int* i, double*) { i[ip(6)] = 1; i[ip(8)] = 10; }};
    in_b.placement = Mode::Placement::b;
    solve_mode("sol-in-b+refine", fit, fall_back, in_b, true, loose, plain);
    Mode one{[](int* i, double*) { i[ip(8)] = 10; }, 2};
    one.placement = Mode::Placement::one_array;
    solve_mode("one-array+ref", fit, fall_back, one, true, loose, plain);
    // CG/CGS on new values of the same pattern: a factorization phase may
    // keep the stored factor as the preconditioner (always with a negative
    // selector, after a CG/CGS solve with room to spare with a positive
    // one), and the answer must be that of the new matrix.
    // With a positive selector phase 23 refactorizes and tries again when
    // CGS with the kept factor fails; phase 33 fails and leaves the next
    // factorization phase to refactorize.
    for (int variant : {0, 1, 2}) {
      const int selector = variant == 2 ? -1 : 1;
      const std::vector<int> second = variant == 1 ? std::vector<int>{23} : std::vector<int>{22, 33};
      const std::string name = variant == 0 ? "cgs-new-22-33" : variant == 1 ? "cgs-new-23" : "cgs-kept-factor";
      if (!want(name.c_str())) continue;
      const Problem<T> q = new_values(p);
      Mode m{[selector](int* i, double*) { i[ip(4)] = selector; }};
      const Outcome<T> o = run_direct(
          p, fit, fall_back, T_, m, {11, 22, 33}, 0,
          [&](void* h, Outcome<T>& out, std::vector<T>& a, std::vector<int>& ia, std::vector<int>& ja) {
            a = is_upper_type(out.type) ? q.ua : q.a;
            out.b = right_hand_sides(q, 1, false);
            std::fill(out.x.begin(), out.x.end(), T(0));
            int mfs = 1, mnum = 1, n = q.n, nb = 1, level = 0, err = 0, type = out.type, idummy = 0;
            for (int phase : second) {
              velquor(h, &mfs, &mnum, &type, &phase, &n, values(a), ia.data(), ja.data(), &idummy, &nb,
                      out.iparam.data(), &level, values(out.b), values(out.x), &err, out.dparam.data());
              if (err != 0) {
                out.failed_phase = phase + 100;  // the second round
                break;
              }
            }
            out.error = err;
          });
      judge_solve(r, q, name, T_, m, o, true, loose, plain);
    }
    Mode exact{[](int* i, double*) { i[ip(34)] = 1; }};
    solve_mode("exact-order", fit, fall_back, exact, false, loose, plain);
    Mode exact_r{[](int* i, double*) { i[ip(34)] = 1; i[ip(8)] = 10; }};
    solve_mode("exact-order+ref", fit, fall_back, exact_r, true, loose, plain);
    Mode cgs3{[](int* i, double*) { i[ip(4)] = 1; }, 3};
    solve_mode("nrhs3+cgs", fit, fall_back, cgs3, true, loose, plain);
    if (fit == 11 || fit == 13) {
      Mode tc{[](int* i, double*) { i[ip(4)] = 1; }};
      tc.transposed = true;
      solve_mode("transposed+cgs", fit, false, tc, true, loose, plain);
    }
    // Two factorizations of one analysis (max_fac_store 2): A as matrix 1,
    // new values as matrix 2; each solve must use its own factor.
    if (want("two-factors")) {
      const Problem<T> q = new_values(p);
      Mode m{[](int* i, double*) { i[ip(8)] = 10; }};
      const bool upper = is_upper_type(fit == 2 || fit == 4 ? -fit : fit);
      const int type = fit == 2 || fit == 4 ? -fit : fit;  // new values may not be definite
      std::vector<int> ia = upper ? p.uia : p.ia, ja = upper ? p.uja : p.ja;
      std::vector<T> a1 = upper ? p.ua : p.a, a2 = upper ? q.ua : q.a;
      std::array<void*, 64> h{};
      std::array<int, 64> iparam{};
      std::array<double, 64> dparam{};
      int error = 0, solver = 0, t = type;
      velquorinit(h.data(), &t, &solver, iparam.data(), dparam.data(), &error);
      iparam[ip(3)] = T_;
      m.set(iparam.data(), dparam.data());
      int mfs = 2, level = 0, nb = 1, n = p.n, idummy = 0;
      std::vector<T> b1 = right_hand_sides(p, 1, false), b2 = right_hand_sides(q, 1, false);
      std::vector<T> x1(b1.size(), T(0)), x2(b2.size(), T(0));
      auto call = [&](int phase, int mnum, std::vector<T>& a, std::vector<T>& b, std::vector<T>& x) {
        velquor(h.data(), &mfs, &mnum, &t, &phase, &n, values(a), ia.data(), ja.data(), &idummy, &nb, iparam.data(),
                &level, values(b), values(x), &error, dparam.data());
        return error;
      };
      int e = call(11, 1, a1, b1, x1);
      if (e == 0) e = call(22, 1, a1, b1, x1);
      if (e == 0) e = call(22, 2, a2, b2, x2);
      if (e == 0) e = call(33, 1, a1, b1, x1);
      if (e == 0) e = call(33, 2, a2, b2, x2);
      std::string what = "error " + std::to_string(e);
      Verdict v;
      double measure = 0;
      if (e != 0) v = named_direct_error(e) ? Verdict::failed : Verdict::fault;
      else {
        measure = std::max(vqsupport::scaled_residual(p.whole(), x1.data(), b1.data()),
                           vqsupport::scaled_residual(q.whole(), x2.data(), b2.data()));
        what = "worst berr " + fmt("%.2e", measure);
        v = measure <= loose ? Verdict::pass : Verdict::fault;
      }
      r.add(p.name, "two-factors", T_, t, v, what, measure);
      int phase = -1;
      velquor(h.data(), &mfs, &mfs, &t, &phase, &n, values(a1), ia.data(), ja.data(), &idummy, &nb, iparam.data(),
              &level, values(b1), values(x1), &error, dparam.data());
    }
    // Orderings, schedules and supernode widths.
    // A caller's ordering (the reversed numbering) and the constrained
    // minimum degree run on the matrices up to 5000 unknowns: the reversed
    // numbering of a large matrix may fill it, and the constrained minimum
    // degree of the arrowhead matrix `arrow` on 3 threads keeps its dense
    // vertex out of the interface (9.3e8 factor entries, some 19000 Gflop,
    // against 232494 entries with the other orderings).
    if (p.n <= 5000) {
      Mode rev{[](int* i, double*) { i[ip(5)] = 1; i[ip(8)] = 10; }};
      rev.reversed_order = true;
      solve_mode("caller-order+ref", fit, fall_back, rev, true, loose, plain);
      Mode cmd{[](int* i, double*) { i[ip(2)] = 1; }};
      solve_mode("constrained-md", fit, fall_back, cmd, false, loose, plain);
    }
    Mode pnd{[](int* i, double*) { i[ip(28)] = 1; }};
    solve_mode("parallel-nd", fit, fall_back, pnd, false, loose, plain);
    Mode dyn{[](int* i, double*) { i[ip(24)] = 0; i[ip(25)] = 0; }};
    solve_mode("dynamic-sched", fit, fall_back, dyn, false, loose, plain);
    Mode narrow{[](int* i, double*) { i[ip(30)] = 4; i[ip(8)] = 10; }};
    solve_mode("panel4+ref", fit, fall_back, narrow, true, loose, plain);
    if (fit != 2 && fit != 4) {
      Mode sc{[](int* i, double*) { i[ip(11)] = 2; i[ip(13)] = 0; i[ip(30)] = 64; i[ip(8)] = 10; }};
      solve_mode("scaling-only+ref", fit, false, sc, true, loose, plain);
    }
    if (!cx && p.symmetric) {
      Mode bk{[](int* i, double*) { i[ip(21)] = 1; }};
      solve_mode("bunch-kaufman", -2, false, bk, false, loose, plain);
    }
    Mode md{[](int* i, double*) { i[ip(2)] = 0; }};
    solve_mode("min-degree", fit, fall_back, md, false, loose, plain);
    // The matching and scaling on and off, for the types that read them.
    Mode on{[](int* i, double*) { i[ip(11)] = 1; i[ip(13)] = 1; i[ip(21)] = 1; }};
    Mode off{[](int* i, double*) { i[ip(11)] = 0; i[ip(13)] = 0; }};
    solve_mode("matching-on", indefinite, false, on, false, loose, plain);
    solve_mode("matching-off", indefinite, false, off, false, loose, plain);
    Mode three{};
    three.nrhs = 3;
    solve_mode("nrhs3", fit, fall_back, three, false, loose, plain);
    Mode three_r{[](int* i, double*) { i[ip(8)] = 10; }, 3};
    solve_mode("nrhs3+refine", fit, fall_back, three_r, true, loose, plain);
    if (fit == 11 || fit == 13) {
      Mode t{};
      t.transposed = true;
      solve_mode("transposed", fit, false, t, false, loose, plain);
      Mode tr{[](int* i, double*) { i[ip(8)] = 10; }};
      tr.transposed = true;
      solve_mode("transposed+ref", fit, false, tr, true, loose, plain);
    }
    if (!cx && p.symmetric) {
      Mode part{[](int* i, double*) { i[ip(51)] = 1; i[ip(52)] = 2; }};
      solve_mode("partitioned", -2, false, part, false, loose, plain);
      Mode part3{[](int* i, double*) { i[ip(51)] = 1; i[ip(52)] = 2; i[ip(8)] = 10; }, 3};
      solve_mode("partitioned+ref3", -2, false, part3, true, loose, plain);
    }

    // The log-determinant against a dense LU.
    if constexpr (!cx) if (small && want("logdet")) {
      Mode m{[](int* i, double*) { i[ip(33)] = 1; }};
      const Outcome<T> o = run_direct(p, fit, fall_back, T_, m, {11, 22});
      std::vector<T> lu = dense_of(p);
      std::vector<int> piv;
      const double rcond = dense_lu(p.n, lu, piv);
      long double ld = 0;
      for (int i = 0; i < p.n; ++i) ld += std::log(std::abs(static_cast<long double>(lu[static_cast<std::size_t>(i) * p.n + i])));
      std::string what = "error " + std::to_string(o.error);
      Verdict v;
      double measure = 0;
      if (o.inputs_changed) v = Verdict::fault, what += ", inputs changed";
      else if (o.error != 0) v = named_direct_error(o.error) ? Verdict::failed : Verdict::fault;
      else if (rcond == 0) v = Verdict::skip;
      else {
        const double got = o.dparam[32], diff = std::fabs(got - static_cast<double>(ld));
        // Each pivot's relative error adds to the log; cond bounds it.
        const double tol = std::max(1e-9, p.n * condition_tolerance(rcond));
        what = "logdet " + fmt("%.10g", got) + " dense " + fmt("%.10g", static_cast<double>(ld)) +
               ", perturbed " + std::to_string(o.iparam[ip(14)]) + ", rcond " + fmt("%.1e", rcond);
        const double rel = diff / std::max(1.0, std::fabs(static_cast<double>(ld)));
        v = rel <= tol ? Verdict::pass : Verdict::fault;
        measure = rel;
        // Documented: with perturbed pivots the figure is that of A + E.
        if (v == Verdict::fault && o.iparam[ip(14)] > 0) v = Verdict::poor, what += " (of A + E, as documented)";
      }
      r.add(p.name, "logdet", T_, o.type, v, what, measure);
    }

    // The inertia of type -2 (defaults, and with the matching) against the
    // eigenvalues of the dense matrix.
    if constexpr (!cx) if (small && p.symmetric && want("inertia")) {
      std::vector<double> d = dense_of(p), w(static_cast<std::size_t>(p.n));
      int n = p.n, lwork = 66 * n, info = 0;
      std::vector<double> work(static_cast<std::size_t>(lwork));
      dsyev_("N", "U", &n, d.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
      double big = 0;
      for (double e : w) big = std::max(big, std::fabs(e));
      int pos = 0, negc = 0, zero = 0;
      for (double e : w) (std::fabs(e) <= n * 2.2e-16 * big ? zero : e > 0 ? pos : negc)++;
      for (int variant : {0, 1, 2}) {
        const bool matching = variant == 1;
        Mode m{[variant](int* i, double*) {
          if (variant == 1) i[ip(11)] = 1, i[ip(13)] = 1, i[ip(21)] = 1;
          if (variant == 2) i[ip(51)] = 1, i[ip(52)] = 2;
        }};
        const Outcome<T> o = run_direct(p, -2, false, T_, m, {11, 22});
        std::string what = "error " + std::to_string(o.error);
        Verdict v;
        if (o.inputs_changed) v = Verdict::fault, what += ", inputs changed";
        else if (o.error != 0) v = named_direct_error(o.error) ? Verdict::failed : Verdict::fault;
        else if (zero > 0) v = Verdict::skip;
        else {
          what = "inertia (" + std::to_string(o.iparam[ip(22)]) + ", " + std::to_string(o.iparam[ip(23)]) +
                 ") dense (" + std::to_string(pos) + ", " + std::to_string(negc) + "), perturbed " +
                 std::to_string(o.iparam[ip(14)]);
          v = o.iparam[ip(22)] == pos && o.iparam[ip(23)] == negc ? Verdict::pass : Verdict::fault;
          if (v == Verdict::fault && o.iparam[ip(14)] > 0) v = Verdict::poor, what += " (of A + E, as documented)";
        }
        r.add(p.name, variant == 0 ? "inertia" : matching ? "inertia-matching" : "inertia-partitioned", T_, -2, v,
              what);
      }
    }

    // The selected inverse against a dense inverse, for the types that have one.
    // The selected inverse against a dense inverse, for the types that have
    // one, with each storage of the factor (iparam(36)); then a solve with
    // A's values given again: refused after a spent factor (-1), right
    // otherwise.
    for (int variant : {0, 1, 2, 3}) {
      // 0, 1, 2: iparam(36); 3: iparam(37) = 1, both triangles of a
      // symmetric type (on a copy of the factor).
      const int storage = variant == 3 ? 1 : variant;
      const bool full = variant == 3;
      const std::string name = variant == 0 ? "selinv" : variant == 1 ? "selinv-copy" : variant == 2 ? "selinv-file"
                                                                                                    : "selinv-full";
      if (!small || !want(name.c_str())) continue;
      const int st = cx ? (p.symmetric && !p.hermitian ? 6 : 13) : (p.symmetric ? -2 : 11);
      if (full && !is_upper_type(st)) continue;
      std::vector<int> got_ia, got_ja;
      std::vector<T> inv = dense_of(p);
      std::vector<int> piv;
      const double rcond = dense_lu(p.n, inv, piv);
      if (rcond > 0) dense_inverse(p.n, inv, piv);
      std::vector<T> got;
      bool wrote = false;
      int later_error = 1;
      std::vector<T> later_x;
      Mode m{[storage, full](int* i, double*) {
        i[ip(36)] = storage;
        i[ip(37)] = full ? 1 : 0;
      }};
      const Outcome<T> o = run_direct(
          p, st, false, T_, m, {11, 22}, 0,
          [&](void* h, Outcome<T>& out, std::vector<T>& a, std::vector<int>& ia, std::vector<int>& ja) {
            const std::vector<T> before = a;
            const std::vector<int> ia_before = ia, ja_before = ja;
            if (full) {
              // Room for the whole pattern.
              a.resize(p.a.size(), T(0));
              ja.resize(p.ja.size(), 0);
            }
            int mfs = 1, mnum = 1, phase = -22, n = p.n, nb = 1, level = 0, err = 0, type = st;
            std::vector<int> perm(static_cast<std::size_t>(n));
            velquor(h, &mfs, &mnum, &type, &phase, &n, values(a), ia.data(), ja.data(), perm.data(), &nb,
                    out.iparam.data(), &level, values(out.b), values(out.x), &err, out.dparam.data());
            out.error = err;
            out.failed_phase = err ? -22 : 0;
            got = a;
            got_ia = ia;
            got_ja = ja;
            wrote = std::memcmp(a.data(), before.data(), before.size() * sizeof(T)) != 0;
            if (err != 0) return;
            a = before;
            ia = ia_before;
            ja = ja_before;
            phase = 33;
            later_x.assign(out.b.size(), T(0));
            velquor(h, &mfs, &mnum, &type, &phase, &n, values(a), ia.data(), ja.data(), perm.data(), &nb,
                    out.iparam.data(), &level, values(out.b), values(later_x), &later_error, out.dparam.data());
          });
      std::string what = "error " + std::to_string(o.error);
      Verdict v;
      double measure = 0;
      if (o.error != 0) {
        what += " in phase " + std::to_string(o.failed_phase) + ", perturbed " + std::to_string(o.iparam[ip(14)]) +
                ", rcond " + fmt("%.1e", rcond) + (wrote ? ", a WRITTEN" : "");
        // -1: no inverse for this factor; -4 and -7: a singular or perturbed one.
        v = (named_direct_error(o.error) || o.error == VELQUOR_ERR_INPUT) && !wrote ? Verdict::failed
                                                                                   : Verdict::fault;
      } else if (rcond == 0) {
        v = Verdict::fault, what += ": an inverse of a singular matrix";
      } else {
        const bool upper = is_upper_type(st) && !full;
        const std::vector<int>& ia = upper ? p.uia : p.ia;
        const std::vector<int>& ja = upper ? p.uja : p.ja;
        if (got_ia != ia || !std::equal(ja.begin(), ja.end(), got_ja.begin())) {
          r.add(p.name, name, T_, st, Verdict::fault, "the returned pattern is not the matrix's");
          continue;
        }
        double worst = 0, scale = 0;
        for (const T& e : inv) scale = std::max(scale, std::abs(e));
        for (int i = 0; i < p.n; ++i)
          for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k)
            worst = std::max(worst, std::abs(got[k] - inv[static_cast<std::size_t>(ja[k] - 1) * p.n + i]));
        const double rel = worst / scale, tol = condition_tolerance(rcond);
        what = "max error / max|inv| " + fmt("%.2e", rel) + " (tolerance " + fmt("%.1e", tol) + "), perturbed " +
               std::to_string(o.iparam[ip(14)]);
        v = rel <= tol ? Verdict::pass : Verdict::fault;
        measure = rel;
        // The solve after it.
        if (later_error == 0) {
          const double berr = vqsupport::scaled_residual(p.whole(), later_x.data(), o.b.data());
          what += ", then solve berr " + fmt("%.2e", berr);
          if (!(berr <= 1e-6)) v = Verdict::fault;
          else if (berr > plain && v == Verdict::pass) v = Verdict::poor;
        } else {
          what += ", then solve error " + std::to_string(later_error);
          // Only a spent factor (iparam(36) = 0) may refuse the solve, or
          // refinement after perturbed pivots fail.
          // (-1 is -7 at message level 0.)
          if (!(storage == 0 && later_error == VELQUOR_ERR_SILENT) &&
              !(o.iparam[ip(14)] > 0 && later_error == VELQUOR_ERR_NUMERICAL))
            v = Verdict::fault;
        }
      }
      r.add(p.name, name, T_, st, v, what, measure);
    }

    // The Schur complement of the trailing S unknowns against a dense one,
    // from a double factor and (real types) from a float one: the block
    // extracted and added to a dense C, the log-determinant of the leading
    // block, and the solve (x1 = A11^-1 b1, x2 = b2).
    for (int precision : {0, 1}) {
      const char* name = precision == 0 ? "schur" : "schur-float";
      if (!small || p.n < 8 || !want(name) || (cx && precision == 1)) continue;
      const int S = std::min(p.n / 4, 24), n1 = p.n - S;
      const int type = precision == 0 ? fit : p.symmetric ? -2 : p.struct_symmetric ? 1 : 11;
      const std::vector<T> A = dense_of(p);
      std::vector<T> a11(static_cast<std::size_t>(n1) * n1), x12(static_cast<std::size_t>(n1) * S);
      for (int j = 0; j < n1; ++j)
        for (int i = 0; i < n1; ++i) a11[static_cast<std::size_t>(j) * n1 + i] = A[static_cast<std::size_t>(j) * p.n + i];
      for (int j = 0; j < S; ++j)
        for (int i = 0; i < n1; ++i) x12[static_cast<std::size_t>(j) * n1 + i] = A[static_cast<std::size_t>(n1 + j) * p.n + i];
      const std::vector<T> a11d = a11;
      std::vector<int> piv;
      const double rcond = dense_lu(n1, a11, piv);
      long double logdet11 = 0;
      for (int i = 0; i < n1; ++i) logdet11 += std::log(static_cast<long double>(std::abs(a11[static_cast<std::size_t>(i) * n1 + i])));
      if (rcond > 0) dense_solve(n1, S, a11, piv, x12.data());
      std::vector<T> ref(static_cast<std::size_t>(S) * S);
      double scale = 0;
      for (int j = 0; j < S; ++j)
        for (int i = 0; i < S; ++i) {
          T s = A[static_cast<std::size_t>(n1 + j) * p.n + n1 + i];
          T c = T(0);
          for (int k = 0; k < n1; ++k) c += A[static_cast<std::size_t>(k) * p.n + n1 + i] * x12[static_cast<std::size_t>(j) * n1 + k];
          ref[static_cast<std::size_t>(j) * S + i] = s - c;
          scale = std::max({scale, std::abs(s), std::abs(c)});
        }
      std::vector<T> vals(static_cast<std::size_t>(S) * S, T(-7));
      std::vector<T> C(static_cast<std::size_t>(S) * S, T(0));
      int add_status = 99;
      std::vector<int> iS(static_cast<std::size_t>(S) + 1, -7), jS(static_cast<std::size_t>(S) * S, -7);
      Mode m{[S, precision](int* i, double*) {
        i[ip(38)] = S;
        i[ip(33)] = 1;
        i[ip(29)] = precision;
      }};
      const Outcome<T> o = run_direct(
          p, type, precision == 0 && fall_back, T_, m, {11, 22, 33}, 0,
          [&](void* h, Outcome<T>& out, std::vector<T>&, std::vector<int>&, std::vector<int>&) {
            int mfs = 1, mnum = 1, t = out.type, one = 1, ss = S;
            velquor_get_schur(h, &mfs, &mnum, &t, values(vals), iS.data(), jS.data());
            if (precision == 0) {
              const double alpha = 0, beta = 1;
              velquor_add_schur(&one, &one, &ss, &ss, &alpha, &beta, values(C), &ss, h, &mfs, &mnum, &t, &add_status);
            } else if constexpr (!cx) {
              // A float factor's block is added to a float C with float alpha, beta.
              const float alpha = 0, beta = 1;
              std::vector<float> Cf(C.size(), 0.0f);
              velquor_add_schur(&one, &one, &ss, &ss, reinterpret_cast<const double*>(&alpha),
                                reinterpret_cast<const double*>(&beta), reinterpret_cast<double*>(Cf.data()), &ss, h,
                                &mfs, &mnum, &t, &add_status);
              std::copy(Cf.begin(), Cf.end(), C.begin());
            }
          });
      std::string what = "error " + std::to_string(o.error);
      Verdict v;
      double measure = 0;
      if (o.inputs_changed) v = Verdict::fault, what += ", inputs changed";
      else if (o.error != 0)
        v = named_direct_error(o.error) ? Verdict::failed : Verdict::fault,
        what += " in phase " + std::to_string(o.failed_phase);
      else if (iS[0] == -7) {
        what = "extraction refused, perturbed " + std::to_string(o.iparam[ip(14)]) + ", add_schur " +
               std::to_string(add_status);
        v = o.iparam[ip(14)] > 0 && add_status == VELQUOR_ERR_NUMERICAL ? Verdict::failed : Verdict::fault;
      } else if (rcond == 0) {
        v = Verdict::skip;
      } else {
        // A float factor's block holds floats.
        const float* fvals = reinterpret_cast<const float*>(vals.data());
        auto value = [&](int k) -> T {
          if (precision == 0) return vals[k];
          if constexpr (cx) return T(fvals[2 * k], fvals[2 * k + 1]);
          else return T(fvals[k]);
        };
        double worst = 0;
        for (int i = 0; i < S; ++i)
          for (int k = iS[i] - 1; k < iS[i + 1] - 1; ++k)
            worst = std::max(worst, std::abs(value(k) - ref[static_cast<std::size_t>(jS[k] - 1) * S + i]));
        // velquor_add_schur: every entry, or those on and below the
        // diagonal for the symmetric types (0 when the block is not dense).
        double worst_add = 0;
        if (add_status == 0)
          for (int j = 0; j < S; ++j)
            for (int i = is_upper_type(o.type) ? j : 0; i < S; ++i)
              worst_add = std::max(worst_add, std::abs(C[static_cast<std::size_t>(j) * S + i] -
                                                       ref[static_cast<std::size_t>(j) * S + i]));
        std::vector<T> x1(o.x.begin(), o.x.begin() + n1), b1(o.b.begin(), o.b.begin() + n1);
        const double berr = vqsupport::dense_scaled_residual(n1, 1, a11d.data(), n1, x1.data(), n1, b1.data(), n1);
        const bool tail = std::equal(o.x.begin() + n1, o.x.end(), o.b.begin() + n1);
        const double eps = precision == 0 ? 2.220446049250313e-16 : 5.960464477539063e-08;
        const double rel = std::max(worst, worst_add) / scale,
                     tol = std::max(precision == 0 ? 1e-11 : 1e-5, 1e3 * eps / rcond);
        what = "max error / scale " + fmt("%.2e", rel) + " (tolerance " + fmt("%.1e", tol) + "), add_schur " +
               std::to_string(add_status) + ", solve berr " + fmt("%.2e", berr) + (tail ? "" : ", x2 != b2") +
               ", perturbed " + std::to_string(o.iparam[ip(14)]);
        v = rel <= tol && tail && (add_status == 0 || add_status == 1) ? Verdict::pass : Verdict::fault;
        if (v == Verdict::pass && berr > (precision == 0 ? plain : plain_float)) v = Verdict::poor;
        if constexpr (!cx) {
          const double ld = o.dparam[32], d = std::fabs(ld - static_cast<double>(logdet11)) /
                                              std::max(1.0, std::fabs(static_cast<double>(logdet11)));
          what += ", logdet11 " + fmt("%.3e", d);
          if (!(d <= (precision == 0 ? std::max(1e-9, n1 * tol) : 1e-3))) v = Verdict::fault;
        }
        measure = rel;
      }
      r.add(p.name, name, T_, o.type, v, what, measure);
    }

    // The iterative mode: types -2, 6 and 11.
    const int it = cx ? (p.symmetric && !p.hermitian ? 6 : 0) : (p.symmetric ? -2 : 11);
    if (it != 0 && want("iterative")) {
      Mode m{};
      const Outcome<T> o = run_direct(p, it, false, T_, m, {13}, 1);
      std::string what = "error " + std::to_string(o.error);
      Verdict v;
      double measure = 0;
      const double tol = o.dparam[1];
      if (o.inputs_changed) v = Verdict::fault, what += ", inputs changed";
      else if (o.error != 0) {
        const bool named = o.error == 3 || (o.error <= -100 && o.error >= -103) || o.error == -105;
        v = named ? Verdict::failed : Verdict::fault;
        what += ", steps " + fmt("%.0f", o.dparam[34]);
      } else {
        const double rr = vqsupport::relative_residual(p.whole(), o.x.data(), o.b.data());
        what = "relative residual " + fmt("%.2e", rr) + " (tolerance " + fmt("%.1e", tol) + "), steps " +
               fmt("%.0f", o.dparam[34]);
        v = rr <= tol * (1 + 1e-6) ? Verdict::pass : Verdict::fault;
        measure = rr;
      }
      r.add(p.name, "iterative", T_, it, v, what, measure);
    }
    // The iterative mode with three right-hand sides, and with new values of
    // the same pattern on its preconditioner (phase 22, then 33).
    for (int variant : {0, 1}) {
      const char* name = variant == 0 ? "iterative-nrhs3" : "iterative-new";
      if (it == 0 || !want(name)) continue;
      const Problem<T> q = variant == 1 ? new_values(p) : p;
      Mode m{};
      m.nrhs = variant == 0 ? 3 : 1;
      const Outcome<T> o = run_direct(
          p, it, false, T_, m, {13}, 1,
          [&](void* h, Outcome<T>& out, std::vector<T>& a, std::vector<int>& ia, std::vector<int>& ja) {
            if (variant == 0) return;
            a = is_upper_type(out.type) ? q.ua : q.a;
            out.b = right_hand_sides(q, 1, false);
            std::fill(out.x.begin(), out.x.end(), T(0));
            int mfs = 1, mnum = 1, n = q.n, nb = 1, level = 0, err = 0, type = out.type, idummy = 0;
            for (int phase : {22, 33}) {
              velquor(h, &mfs, &mnum, &type, &phase, &n, values(a), ia.data(), ja.data(), &idummy, &nb,
                      out.iparam.data(), &level, values(out.b), values(out.x), &err, out.dparam.data());
              if (err != 0) break;
            }
            out.error = err;
          });
      std::string what = "error " + std::to_string(o.error);
      Verdict v;
      double measure = 0;
      if (o.inputs_changed) v = Verdict::fault, what += ", inputs changed";
      else if (o.error != 0) {
        const bool named = o.error == 3 || (o.error <= -100 && o.error >= -103) || o.error == -105;
        v = named ? Verdict::failed : Verdict::fault;
      } else {
        const std::size_t n = static_cast<std::size_t>(q.n);
        for (int k = 0; k < m.nrhs; ++k)
          measure = std::max(measure, vqsupport::relative_residual(q.whole(), o.x.data() + k * n, o.b.data() + k * n));
        what = "worst relative residual " + fmt("%.2e", measure) + " (tolerance " + fmt("%.1e", o.dparam[1]) + ")";
        v = measure <= o.dparam[1] * (1 + 1e-6) ? Verdict::pass : Verdict::fault;
      }
      r.add(p.name, name, T_, it, v, what, measure);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string s = argv[i];
    if (s == "--quick") opt.quick = true;
    else if (s == "--verbose") opt.verbose = true;
    else if (s == "--matrix" && i + 1 < argc) opt.only_matrix = argv[++i];
    else if (s == "--mode" && i + 1 < argc) opt.only_mode = argv[++i];
    else if (!s.empty() && s[0] != '-') opt.dir = s;
    else {
      std::fprintf(stderr, "usage: %s [--quick] [--verbose] [--matrix NAME] [--mode NAME] [DIR]\n", argv[0]);
      return 2;
    }
  }
  if (opt.dir.empty()) opt.dir = vqsupport::shared_matrices_dir();
  DIR* d = opendir(opt.dir.c_str());
  if (d == nullptr) {
    std::printf("%s is absent: nothing to sweep (skipped)\n", opt.dir.c_str());
    return 77;  // ctest's SKIP_RETURN_CODE
  }
  std::vector<std::string> files;
  while (dirent* e = readdir(d)) {
    const std::string f = e->d_name;
    if (f.size() > 4 && f.substr(f.size() - 4) == ".mtx") files.push_back(f);
  }
  closedir(d);
  std::sort(files.begin(), files.end());

  Report r;
  r.opt = &opt;
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& f : files) {
    const std::string name = f.substr(0, f.size() - 4);
    if (!opt.only_matrix.empty() && opt.only_matrix != name) continue;
    Csr c;
    try {
      c = vqsupport::read_matrix_market(opt.dir + "/" + f, vqsupport::Layout::full);
    } catch (const std::exception& e) {
      std::printf("skip    %-24s %s\n", name.c_str(), e.what());
      continue;
    }
    if (c.m != c.n) continue;
    if (c.is_complex) sweep(r, make_problem<cplx>(name, c), opt);
    else sweep(r, make_problem<double>(name, c), opt);
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("\n%-20s %6s %6s %7s %6s %6s  %s\n", "mode", "runs", "pass", "failed", "poor", "FAULT",
              "worst measure of a pass");
  Tally all;
  for (const auto& [mode, t] : r.per_mode) {
    std::printf("%-20s %6d %6d %7d %6d %6d  %.1e\n", mode.c_str(), t.runs, t.pass, t.failed, t.poor, t.fault,
                t.worst);
    all.runs += t.runs, all.pass += t.pass, all.failed += t.failed, all.poor += t.poor, all.fault += t.fault;
  }
  std::printf("%-20s %6d %6d %7d %6d %6d   (%.1f s)\n", "all", all.runs, all.pass, all.failed, all.poor,
              all.fault, secs);
  for (const std::string& f : r.faults) std::printf("%s\n", f.c_str());
  return all.fault == 0 ? 0 : 1;
}
