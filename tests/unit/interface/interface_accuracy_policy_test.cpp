// One accuracy policy for every solve: a system with a solution that the
// factor reaches returns 0 whatever its units and its condition, every 0
// is a right answer, a system without a solution never returns 0, and the
// verdict is the same when the rows and columns of A are scaled by powers
// of two (exact in floating point, so that the scaled system is the same
// system in other units).
//
// A dense judge (tests/support/accuracy_judge.hpp) decides on the
// equilibrated system what is right, by what the solve promises: a refined
// solve (iparam(7) >= 1, or iparam(8) != 0) its plain componentwise
// backward error (every row against its own terms, no row excused) within
// the bound of the factor's precision, one substitution its
// normwise backward error within 100 n u of that precision; and, where A
// is singular to working precision, a residual within 1e-6 of b.  Systems
// of more than 1000 unknowns (nonsingular by construction) are judged by
// the same backward errors from their sparse storage.
//
// Each case is a system built for what it shows (its truth known by
// construction): a well-conditioned matrix with one unknown in other units,
// nonsingular matrices of condition 1e12 to 1e14 (shifted Neumann
// Laplacian, shift-invert near an eigenvalue in 1D and 2D), rows that
// contradict each other beside a row that holds most of b, 2 x 2 singular
// systems, a float factor of a singular matrix, rank-deficient KKT systems
// with b in their range, factors that grow by the reciprocal of a tiny
// pivot in another supernode, Wilkinson's growth matrix, well-conditioned
// matrices in units up to 2^40, a tiny pivot of a transposed solve, small
// singular systems, a float factor refined to rounding, refinement that
// contracts slowly, a grid whose unknowns are 1 on one half and 1e-10 on
// the other (one substitution meets the normwise promise, refinement the
// componentwise one), a row that holds only its diagonal beside unknowns
// 4e9 times larger, a pivot at rounding level in a well-conditioned 2 x 2,
// dense matrices at the edge of singular to working precision,
// nonsingular matrices a float factor cannot decide (the block then names
// a double factor), cryg2500 in units up to 2^30, a lone tiny entry,
// singular systems whose x grows huge, and a float factor of condition 1e8
// whose refinement converges.  Every case runs as given and in three
// random units (or as many as it names).
// The random systems are in interface_accuracy_policy_random_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/accuracy_judge.hpp"
#include "../support/blas_threads.hpp"
#include "../support/iparam_index.hpp"
#include "../support/numerics.hpp"
#include "../support/test_matrices.hpp"
#include "generators.hpp"
#include "solver_fixture.hpp"

namespace {

using velquor::test::SolverCall;
using vqsupport::AccuracyJudge;
using vqsupport::Verdict;
using zcomplex = std::complex<double>;

constexpr double double_bound = vqsupport::double_accuracy_bound;
constexpr double float_bound = vqsupport::float_accuracy_bound;

extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
                       const int* ldb, int* info);

bool complex_type(int type) { return type == 3 || type == 4 || type == -4 || type == 6 || type == 13; }
// The types stored as their upper triangle.
bool mirrored(int type) { return type == 2 || type == -2 || type == 4 || type == -4 || type == 6; }

// A system given by every entry of A (both triangles for the symmetric and
// Hermitian types, which the solver then takes as their upper triangle),
// and nb right-hand sides.  Values are complex; the real types take their
// real parts (the systems of the real types have none other).
struct System {
  int n = 0;
  std::vector<int> r, c;  // 1-based
  std::vector<zcomplex> v;
  std::vector<zcomplex> b;  // n nb values
  int nb = 1;

  void add(int i, int j, zcomplex w) { r.push_back(i), c.push_back(j), v.push_back(w); }
  // A symmetric pair (i, j) and (j, i), or the diagonal once.
  void add_sym(int i, int j, zcomplex w) {
    add(i, j, w);
    if (i != j) add(j, i, w);
  }
  // A Hermitian pair: (j, i) holds the conjugate.
  void add_herm(int i, int j, zcomplex w) {
    add(i, j, w);
    if (i != j) add(j, i, std::conj(w));
  }
};

// The values a solver call takes: real parts, or (re, im) pairs.
std::vector<double> flat(const std::vector<zcomplex>& v, bool cplx) {
  std::vector<double> out;
  out.reserve(v.size() * (cplx ? 2 : 1));
  for (const zcomplex& e : v) {
    out.push_back(e.real());
    if (cplx) out.push_back(e.imag());
  }
  return out;
}

std::vector<zcomplex> unflat(const std::vector<double>& v, bool cplx) {
  std::vector<zcomplex> out(v.size() / (cplx ? 2 : 1));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = cplx ? zcomplex(v[2 * i], v[2 * i + 1]) : zcomplex(v[i]);
  return out;
}

std::vector<double> real_parts(const std::vector<zcomplex>& v) { return flat(v, false); }

vqsupport::Csr csr_of(const System& s, int type) {
  std::vector<int> r, c;
  std::vector<zcomplex> v;
  for (std::size_t k = 0; k < s.v.size(); ++k) {
    if (mirrored(type) && s.c[k] < s.r[k]) continue;
    r.push_back(s.r[k]), c.push_back(s.c[k]), v.push_back(s.v[k]);
  }
  // The symmetric storage needs every diagonal entry; the general one keeps
  // the pattern as given.
  return vqsupport::from_triplets(s.n, r, c, flat(v, complex_type(type)),
                                  mirrored(type) ? vqsupport::Layout::upper : vqsupport::Layout::full,
                                  mirrored(type), complex_type(type));
}

// Column-major dense copy of A.
std::vector<zcomplex> dense_of(const System& s) {
  std::vector<zcomplex> D(static_cast<std::size_t>(s.n) * s.n, 0.0);
  for (std::size_t k = 0; k < s.v.size(); ++k) D[(s.r[k] - 1) + static_cast<std::size_t>(s.c[k] - 1) * s.n] += s.v[k];
  return D;
}

// y = A x of one column, or A^T x.
std::vector<zcomplex> multiply(const System& s, const zcomplex* x, bool transposed = false) {
  std::vector<zcomplex> y(static_cast<std::size_t>(s.n), 0.0);
  for (std::size_t k = 0; k < s.v.size(); ++k) {
    if (transposed) {
      y[s.c[k] - 1] += s.v[k] * x[s.r[k] - 1];
    } else {
      y[s.r[k] - 1] += s.v[k] * x[s.c[k] - 1];
    }
  }
  return y;
}

// A deterministic stream of values in [-1, 1].
struct Lcg {
  std::uint32_t state;
  explicit Lcg(std::uint32_t seed) : state(seed) {}
  double next() {
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) % 2000001u) / 1000000.0 - 1.0;
  }
  int index(int n) { return static_cast<int>((next() + 1.0) * 0.5 * n) % n; }
};

// nb right-hand sides, alternately random and op(A) x0 (x0 random),
// starting with a random one unless `consistent_first`.
System with_rhs(System s, int nb, std::uint32_t seed, bool consistent_first = false, bool transposed = false) {
  Lcg g(seed);
  s.nb = nb;
  s.b.assign(static_cast<std::size_t>(s.n) * nb, 0.0);
  for (int c = 0; c < nb; ++c) {
    std::vector<zcomplex> x0(static_cast<std::size_t>(s.n));
    for (auto& e : x0) e = g.next();
    const bool consistent = (c % 2 == 1) != consistent_first;
    const std::vector<zcomplex> y = consistent ? multiply(s, x0.data(), transposed) : x0;
    std::copy(y.begin(), y.end(), s.b.begin() + static_cast<std::ptrdiff_t>(c) * s.n);
  }
  return s;
}

// Rows scaled by 2^p_i and columns by 2^q_j (p = q for the symmetric
// types), exponents in [-spread, spread]; b scaled with the rows of op(A)
// (the columns of A for a transposed solve).  back receives what the
// solution of the scaled system is multiplied by to give the solution of
// the given one (2^q, or 2^p for a transposed solve).
System scaled(const System& s, int type, std::uint32_t seed, int spread, std::vector<double>& back,
              bool transposed = false) {
  std::uint32_t st = seed;
  const auto next = [&] {
    st = st * 1103515245u + 12345u;
    return static_cast<int>((st >> 8) % static_cast<std::uint32_t>(2 * spread + 1)) - spread;
  };
  std::vector<double> row(static_cast<std::size_t>(s.n)), col(static_cast<std::size_t>(s.n));
  for (int i = 0; i < s.n; ++i) row[i] = std::ldexp(1.0, next());
  for (int i = 0; i < s.n; ++i) col[i] = mirrored(type) ? row[i] : std::ldexp(1.0, next());
  System t = s;
  for (std::size_t k = 0; k < t.v.size(); ++k) t.v[k] *= row[t.r[k] - 1] * col[t.c[k] - 1];
  const std::vector<double>& with_b = transposed ? col : row;
  for (int c = 0; c < s.nb; ++c)
    for (int i = 0; i < s.n; ++i) t.b[static_cast<std::size_t>(c) * s.n + i] *= with_b[i];
  back = transposed ? row : col;
  return t;
}

struct Settings {
  int refinement = 0;     // iparam(8)
  // The scalings of the case: 2^-spread .. 2^spread; -1 chooses by the
  // factorization.  A factorization that equilibrates the matrix itself
  // (types 11 and 13 with their default matching, the symmetric types with
  // iparam(11) = iparam(13) = 1) or has no choice to make (Cholesky) is the
  // same for every scaling; the others compare raw magnitudes to choose
  // their pivots and to perturb them, so that large scalings give other
  // factors (see the user guide), and their cases run with scalings by
  // 1/2, 1 and 2 unless the case asks for wider units.
  int spread = -1;
  int precision = 0;      // iparam(29)
  int perturbation = -1;  // iparam(10), -1: the type's default
  int matching = -1;      // iparam(11) = iparam(13), -1: the type's default
  int threads = 1;
  int transposed = 0;     // iparam(12)
  int ordering = -1;      // iparam(2), -1: the default
  int pivoting = -1;      // iparam(21), -1: the type's default
  int parallel_ordering = 0;  // iparam(28)
  int apart = 0;          // 1: phase 12, then phase 33 (else phase 13)
  int scaling = -1;       // iparam(11) apart from iparam(13), -1: as `matching`
  int parallel_factor = 0;  // iparam(24)
  int parallel_solve = 0;   // iparam(25)
};

int spread_of(int type, const Settings& s) {
  if (s.spread >= 0) return s.spread;
  const bool general = type == 11 || type == 13;
  const bool symmetric = type == -2 || type == -4 || type == 6;
  const bool equilibrated = (general && s.matching != 0) || (symmetric && s.matching == 1);
  return equilibrated || type == 2 || type == 4 ? 20 : 1;
}

double bound_of(const Settings& s) { return s.precision == 1 ? float_bound : double_bound; }
double unit_of(const Settings& s) {
  return s.precision == 1 ? vqsupport::float_unit_roundoff : vqsupport::double_unit_roundoff;
}

struct Outcome {
  int error = 0;
  int steps = 0;       // iparam(7)
  int perturbed = 0;   // iparam(14)
  int step_code = 0;   // the error_num of the error block, 0 without one
  std::vector<zcomplex> x;
  std::string block;
};

// The step code an error block names ("error_num= -116").
int step_code_of(const std::string& block) {
  const std::size_t at = block.find("error_num=");
  return at == std::string::npos ? 0 : std::stoi(block.substr(at + 10));
}

// Phase 13, or phases 12 and 33, at message level 1 (the error block
// captured).
Outcome solve(const System& s, int type, const Settings& set) {
  const bool cplx = complex_type(type);
  const vqsupport::Csr A = csr_of(s, type);
  SolverCall c(type);
  c.iparam[ip::threads] = set.threads;
  c.iparam[ip::max_refinement] = set.refinement;
  c.iparam[ip::single_precision] = set.precision;
  c.iparam[ip::transposed] = set.transposed;
  if (set.perturbation >= 0) c.iparam[ip::perturbation] = set.perturbation;
  if (set.matching >= 0) c.iparam[ip::scaling] = c.iparam[ip::matching] = set.matching;
  if (set.ordering >= 0) c.iparam[ip::ordering] = set.ordering;
  if (set.pivoting >= 0) c.iparam[ip::pivoting] = set.pivoting;
  c.iparam[ip::parallel_ordering] = set.parallel_ordering;
  if (set.scaling >= 0) c.iparam[ip::scaling] = set.scaling;
  c.iparam[ip::schedule] = set.parallel_factor;
  c.iparam[ip::subtree_solve] = set.parallel_solve;
  c.message_level = 1;
  c.nb = s.nb;
  std::vector<double> a = A.a, b = flat(s.b, cplx), x(b.size(), 0.0);
  std::vector<int> ia = A.ia, ja = A.ja;
  Outcome o;
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  if (set.apart != 0) {
    o.error = c.call(12, s.n, a, ia, ja, &b, &x);
    if (o.error == 0) o.error = c.call(33, s.n, a, ia, ja, &b, &x);
  } else {
    o.error = c.call(13, s.n, a, ia, ja, &b, &x);
  }
  (void)::testing::internal::GetCapturedStdout();
  o.block = ::testing::internal::GetCapturedStderr();
  o.steps = c.iparam[ip::refinement_steps];
  o.perturbed = c.iparam[ip::perturbed_pivots];
  o.step_code = step_code_of(o.block);
  o.x = unflat(x, cplx);
  return o;
}

AccuracyJudge judge_of(const System& s, const Settings& set) {
  return AccuracyJudge(s.n, dense_of(s), set.transposed != 0);
}

// What a 0 promises: a solve that refined (iparam(7) >= 1) or was asked to
// (iparam(8) != 0) its componentwise backward error within the bound of
// its factor's precision; one substitution its normwise backward error
// within 100 n u of that precision.
bool refined_solve(const Settings& set, const Outcome& o) { return set.refinement != 0 || o.steps > 0; }

// The x of o mapped back to the units of the given system (back as
// scaled() gave it; empty as given): exact, powers of two.
std::vector<zcomplex> in_given_units(const Outcome& o, const std::vector<double>& back, int n) {
  std::vector<zcomplex> x = o.x;
  if (!back.empty())
    for (std::size_t k = 0; k < x.size(); ++k) x[k] *= back[k % n];
  return x;
}

// The judge's verdict on the x of a run of `given` with `set` (in other
// units when back is not empty) against what that run promises;
// `componentwise` holds even one substitution to the componentwise bound,
// and `limit` (when positive) replaces that bound.
Verdict verdict_of(const AccuracyJudge& judge, const System& given, const Outcome& o, const std::vector<double>& back,
                   const Settings& set, bool componentwise = false, double limit = 0.0) {
  const std::vector<zcomplex> x = in_given_units(o, back, given.n);
  if (componentwise || refined_solve(set, o))
    return judge.judge_columns(x.data(), given.b.data(), given.nb, limit > 0.0 ? limit : bound_of(set));
  return judge.judge_columns_once(x.data(), given.b.data(), given.nb, unit_of(set));
}

// The same from the backward errors alone, for systems too large for the
// dense judge (nonsingular by construction, so that no residual is asked).
Verdict sparse_verdict_of(const vqsupport::BackwardErrorMeter& meter, const System& given, const Outcome& o,
                          const std::vector<double>& back, const Settings& set, bool componentwise = false,
                          double limit = 0.0) {
  const std::vector<zcomplex> x = in_given_units(o, back, given.n);
  const vqsupport::BackwardError e = meter.worst(x.data(), given.b.data(), given.nb);
  Verdict v;
  v.omega = e.plain, v.normwise = e.normwise;
  v.right = componentwise || refined_solve(set, o)
                ? e.omega <= (limit > 0.0 ? limit : bound_of(set))
                : e.normwise <= vqsupport::substitution_factor * given.n * unit_of(set);
  return v;
}

std::string describe(const Outcome& o) {
  std::ostringstream out;
  out << "error " << o.error << ", step code " << o.step_code << ", steps " << o.steps << ", perturbed "
      << o.perturbed;
  return out.str();
}

std::string describe(const Outcome& o, const Verdict& v) {
  std::ostringstream out;
  out << describe(o) << ", omega " << v.omega << ", normwise " << v.normwise << ", residual " << v.residual
      << (v.right ? ", right" : ", wrong");
  return out.str();
}

// The settings a remedy line names, in the order the block names them
// (a ladder "iparam(10) = 8, then 6, then 4" gives three): pivot
// perturbations, the weighted matching and scaling, more refinement steps
// and a double factor in place of a float one (iparam(29) = 0).
std::vector<Settings> named_remedies(const std::string& block, const Settings& base) {
  std::vector<Settings> out;
  std::size_t at = block.find("try in turn:");
  if (at == std::string::npos) at = block.find("remedy:");
  if (at == std::string::npos) return out;
  const std::string text = block.substr(at);
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t perturbation = text.find("iparam(10) = ", p);
    const std::size_t matching = text.find("iparam(11) = iparam(13) = 1", p);
    const std::size_t steps = text.find("more refinement steps", p);
    const std::size_t precision = text.find("iparam(29) = 0", p);
    const std::size_t next = std::min({perturbation, matching, steps, precision});
    if (next == std::string::npos) break;
    if (next == precision) {
      Settings t = base;
      t.precision = 0;
      out.push_back(t);
      p = precision + 14;
    } else if (next == perturbation) {
      std::size_t q = perturbation + 13;
      for (;;) {
        Settings t = base;
        t.perturbation = std::stoi(text.substr(q));
        out.push_back(t);
        const std::size_t then = text.find(", then ", q);
        const std::size_t stop = text.find_first_of(";\n", q);
        if (then == std::string::npos || then > stop) {
          p = stop;
          break;
        }
        q = then + 7;
      }
    } else if (next == matching) {
      Settings t = base;
      t.matching = 1;
      out.push_back(t);
      p = matching + 10;
    } else {
      Settings t = base;
      t.refinement = 100;
      out.push_back(t);
      p = steps + 10;
    }
  }
  return out;
}

// Every entry of a matrix of the test data (both triangles of a symmetric
// file).
System system_of_file(const std::string& name) {
  const vqsupport::Csr A = vqsupport::read_test_matrix(name, vqsupport::Layout::full, false);
  System s;
  s.n = A.n;
  for (int i = 0; i < A.n; ++i)
    for (int p = A.ia[i] - 1; p < A.ia[i + 1] - 1; ++p)
      s.add(i + 1, A.ja[p], A.is_complex ? zcomplex(A.a[2 * p], A.a[2 * p + 1]) : zcomplex(A.a[p]));
  return s;
}

// A matrix of the test data with the right-hand sides of its file NAME_b.txt
// (column after column, one value a line; complex: real and imaginary part).
System system_with_rhs_file(const std::string& name) {
  System s = system_of_file(name + ".mtx");
  const std::vector<double> b = vqsupport::read_test_vector(name + "_b.txt");
  const bool cplx = b.size() % (2 * static_cast<std::size_t>(s.n)) == 0 &&
                    std::any_of(s.v.begin(), s.v.end(), [](const zcomplex& v) { return v.imag() != 0.0; });
  s.b = unflat(b, cplx);
  s.nb = static_cast<int>(s.b.size() / static_cast<std::size_t>(s.n));
  return s;
}

// The backward errors (the judge's definition) of the x of o for the
// system as given, from its sparse storage: for systems too large for the
// dense judge.
vqsupport::BackwardErrorMeter sparse_meter(const System& s, int type, bool transposed = false) {
  const vqsupport::Csr A = csr_of(s, type);
  const vqsupport::Mirror mirror = !mirrored(type) ? vqsupport::Mirror::none
                                   : (type == 4 || type == -4) ? vqsupport::Mirror::hermitian
                                                               : vqsupport::Mirror::symmetric;
  if (complex_type(type)) {
    const vqsupport::CsrView<zcomplex> V{A.n, A.ia.data(), A.ja.data(), reinterpret_cast<const zcomplex*>(A.a.data()),
                                         mirror};
    return vqsupport::BackwardErrorMeter::sparse(V, transposed);
  }
  const vqsupport::CsrView<double> V{A.n, A.ia.data(), A.ja.data(), A.a.data(), mirror};
  return vqsupport::BackwardErrorMeter::sparse(V, transposed);
}

// The componentwise backward error of the x of o (see sparse_meter).
double sparse_omega(const System& s, int type, const Outcome& o, bool transposed = false) {
  return sparse_meter(s, type, transposed).worst(o.x.data(), s.b.data(), s.nb).plain;
}

// ---------------------------------------------------------------- systems

// The 1D Laplacian tridiag(-1, d, -1) of order n.
System tridiagonal(int n, double d) {
  System s;
  s.n = n;
  for (int i = 1; i <= n; ++i) {
    s.add(i, i, d);
    if (i < n) s.add_sym(i, i + 1, -1.0);
  }
  return s;
}

// tridiag(-1, 4, -1) of order 20 (condition below 3) with unknown 1 in
// other units: D A0 D, D = diag(1e12, 1, ..., 1), and b_1 = 0.
System units_tridiagonal() {
  System s = tridiagonal(20, 4.0);
  for (std::size_t k = 0; k < s.v.size(); ++k) {
    if (s.r[k] == 1) s.v[k] *= 1e12;
    if (s.c[k] == 1) s.v[k] *= 1e12;
  }
  s.b.assign(20, 0.0);
  for (int i = 1; i < 20; ++i) s.b[i] = 1.0 + 0.1 * (i % 7);
  return s;
}

// The same system unsymmetric: row 1 of A0 times 1e12.
System units_row() {
  System s = tridiagonal(20, 4.0);
  for (std::size_t k = 0; k < s.v.size(); ++k)
    if (s.r[k] == 1) s.v[k] *= 1e12;
  s.b.assign(20, 0.0);
  for (int i = 1; i < 20; ++i) s.b[i] = 1.0 + 0.1 * (i % 7);
  return s;
}

// The 7-point Laplacian of a k^3 grid with natural boundaries (singular,
// constants span its kernel) plus `shift` on the diagonal.
System neumann(int k, double shift) {
  System s;
  s.n = k * k * k;
  const auto id = [k](int x, int y, int z) { return 1 + x + k * (y + k * z); };
  for (int z = 0; z < k; ++z)
    for (int y = 0; y < k; ++y)
      for (int x = 0; x < k; ++x) {
        int degree = 0;
        const int q[6][3] = {{x - 1, y, z}, {x + 1, y, z}, {x, y - 1, z}, {x, y + 1, z}, {x, y, z - 1}, {x, y, z + 1}};
        for (const auto& p : q) {
          if (p[0] < 0 || p[0] >= k || p[1] < 0 || p[1] >= k || p[2] < 0 || p[2] >= k) continue;
          ++degree;
          s.add(id(x, y, z), id(p[0], p[1], p[2]), -1.0);
        }
        s.add(id(x, y, z), id(x, y, z), degree + shift);
      }
  return s;
}

// The shifted Neumann grid (condition about 1e12, a thousandth of 1/u) with
// b = ones: x is 1e11 ones, exactly.
System neumann_shifted() {
  System s = neumann(10, 1e-11);
  s.b.assign(static_cast<std::size_t>(s.n), 1.0);
  return s;
}

// The 1D Laplacian of order 200 shifted to lambda_66 (1 + d): nonsingular,
// condition 4e12 (d = 1e-12) to 4e14 (d = 1e-14), the system of a
// shift-invert step.
System shift_invert(double d) {
  const int n = 200;
  const double pi = 3.14159265358979323846;
  const double lambda = 2.0 - 2.0 * std::cos(66.0 * pi / (n + 1));
  System s = tridiagonal(n, 2.0 - lambda * (1.0 + d));
  s.b.resize(n);
  for (int i = 0; i < n; ++i) s.b[i] = std::sin(0.37 * (i + 1)) + 0.5;
  return s;
}

// [S] + [[1, 1], [1, 1]] + 2 I_3 with b = (S, 1, 2, 1, 1, 1): rows 2 and 3
// contradict; row 1 holds most of ||b|| for a large S.
System hidden_contradiction(double S) {
  System s;
  s.n = 6;
  s.add(1, 1, S);
  s.add(2, 2, 1.0), s.add_sym(2, 3, 1.0), s.add(3, 3, 1.0);
  for (int i = 4; i <= 6; ++i) s.add(i, i, 2.0);
  s.b = {S, 1.0, 2.0, 1.0, 1.0, 1.0};
  return s;
}

// [[1, 1], [1, 1]] with b = (1, 2) (no solution) or (1, 1).
System two_by_two(bool consistent) {
  System s;
  s.n = 2;
  s.add(1, 1, 1.0), s.add_sym(1, 2, 1.0), s.add(2, 2, 1.0);
  s.b = {1.0, consistent ? 1.0 : 2.0};
  return s;
}

// The Neumann Laplacian of a 12^3 grid with b = ones + e_1: outside the
// range (orthogonal to the constants).
System neumann_outside_range() {
  System s = neumann(12, 0.0);
  s.b.assign(static_cast<std::size_t>(s.n), 1.0);
  s.b[0] += 1.0;
  return s;
}

// The 5-point Laplacian of a k x k grid, with natural boundaries
// (singular, b = ones plus e_1 outside its range) or Dirichlet ones (b =
// ones).  A float factor of the natural grid of 90,000 unknowns ends with
// a pivot at 4.8e-4 of the terms of its elimination: no more than their
// rounding at that size, though above the square root of float's epsilon.
System grid_2d(int k, bool natural) {
  System s;
  s.n = k * k;
  const auto id = [k](int x, int y) { return 1 + x + k * y; };
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < k; ++x) {
      int degree = 0;
      const int q[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& p : q) {
        if (p[0] < 0 || p[0] >= k || p[1] < 0 || p[1] >= k) continue;
        ++degree;
        s.add(id(x, y), id(p[0], p[1]), -1.0);
      }
      s.add(id(x, y), id(x, y), natural ? degree : 4.0);
    }
  s.b.assign(static_cast<std::size_t>(s.n), 1.0);
  if (natural) s.b[0] += 1.0;
  return s;
}

// Two right-hand sides of the Neumann grid: one in the range (b = A x0),
// one outside it.
System neumann_two_columns() {
  System s = neumann(12, 0.0);
  std::vector<zcomplex> x0(static_cast<std::size_t>(s.n));
  for (int i = 0; i < s.n; ++i) x0[i] = std::sin(0.1 * i);
  const std::vector<zcomplex> y = multiply(s, x0.data());
  s.nb = 2;
  s.b = y;
  s.b.insert(s.b.end(), static_cast<std::size_t>(s.n), 1.0);
  s.b[static_cast<std::size_t>(s.n)] += 1.0;
  return s;
}

// [H B^T; B 0]: H the 5-point Laplacian of an 8 x 8 grid plus 4 I, B 20
// rows of which the last 5 are sums of two earlier ones (rank 15); b = A x0,
// in the range.
System rank_deficient_kkt() {
  const int k = 8, nh = k * k, m = 20;
  System s;
  s.n = nh + m;
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < k; ++x) {
      const int i = 1 + x + k * y;
      s.add(i, i, 8.0);
      if (x + 1 < k) s.add_sym(i, i + 1, -1.0);
      if (y + 1 < k) s.add_sym(i, i + k, -1.0);
    }
  std::vector<std::vector<double>> B(m, std::vector<double>(nh, 0.0));
  for (int j = 0; j < 15; ++j)
    for (int t = 0; t < 3; ++t) B[j][(7 * j + 11 * t + 3) % nh] += 1.0 + 0.25 * t;
  for (int j = 15; j < m; ++j)
    for (int i = 0; i < nh; ++i) B[j][i] = B[j - 15][i] + B[j - 14][i];
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < nh; ++i)
      if (B[j][i] != 0.0) s.add_sym(nh + 1 + j, i + 1, B[j][i]);
  for (int j = 0; j < m; ++j) s.add(nh + 1 + j, nh + 1 + j, 0.0);
  std::vector<zcomplex> x0(static_cast<std::size_t>(s.n));
  for (int i = 0; i < s.n; ++i) x0[i] = std::cos(0.3 * i);
  s.b = multiply(s, x0.data());
  return s;
}

// A 10 x 10 grid operator (node i = 10 y + x: 4 on the diagonal, -1 to the
// right and upper neighbours, -1 to the left and lower ones, or -0.8 and
// -1.2 when unsymmetric) with 25 leaves: unknown 100 + l has the diagonal
// delta and the entry 1, in its row and its column, to node (4 l + 1) mod
// 100.  Condition below 10 once equilibrated.  The leaf and its node land
// in different supernodes, so that the node's pivot becomes about
// -1/delta: a factor that grows by 1/delta, which one substitution cannot
// bear.
System leaf_growth(bool symmetric, double delta) {
  System s;
  s.n = 125;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const int i = 1 + 10 * y + x;
      s.add(i, i, 4.0);
      if (x + 1 < 10) s.add(i, i + 1, -1.0), s.add(i + 1, i, symmetric ? -1.0 : -0.8);
      if (y + 1 < 10) s.add(i, i + 10, -1.0), s.add(i + 10, i, symmetric ? -1.0 : -1.2);
    }
  for (int l = 0; l < 25; ++l) {
    const int leaf = 101 + l, node = 1 + (4 * l + 1) % 100;
    s.add(leaf, leaf, delta);
    s.add_sym(leaf, node, 1.0);
  }
  return s;
}

// Wilkinson's growth matrix of order n: 1 on the diagonal, -1 below it, 1
// in the last column (zeros stored above the diagonal, so that the pattern
// is structurally symmetric).  Partial pivoting grows it by 2^(n-1); its
// condition is about n.
System wilkinson(int n) {
  System s;
  s.n = n;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) s.add(i, j, j == n ? 1.0 : (i == j ? 1.0 : (i > j ? -1.0 : 0.0)));
  return s;
}

// The 5-point Laplacian of a k x k grid plus `shift` I.
System grid(int k, double shift) {
  System s;
  s.n = k * k;
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < k; ++x) {
      const int i = 1 + x + k * y;
      s.add(i, i, 4.0 + shift);
      if (x + 1 < k) s.add_sym(i, i + 1, -1.0);
      if (y + 1 < k) s.add_sym(i, i + k, -1.0);
    }
  return s;
}

// A 30 x 30 Hermitian positive definite matrix: diagonal 4 to 4.5,
// -e^(i t) to the next unknown and 0.25 e^(i t) to the seventh next
// (eigenvalues in [1.5, 7], condition below 5).
System hermitian_definite() {
  System s;
  s.n = 30;
  for (int i = 1; i <= 30; ++i) {
    s.add(i, i, 4.0 + 0.5 * std::sin(1.3 * i) * std::sin(1.3 * i));
    if (i < 30) s.add_herm(i, i + 1, -std::polar(1.0, 0.7 * i));
    if (i + 7 <= 30) s.add_herm(i, i + 7, std::polar(0.25, 2.1 * i));
  }
  return s;
}

// [1.668 0.668; 0 1e-17], a(2,1) = 0 not stored: a tiny pivot whose
// equilibrated matrix is well conditioned.
System tiny_pivot_two_by_two() {
  System s;
  s.n = 2;
  s.add(1, 1, 1.668), s.add(1, 2, 0.668), s.add(2, 2, 1e-17);
  return s;
}

// An 8 x 8 full matrix A0 (random, diagonal 4) with a null vector v
// projected out, A = A0 (I - v v^T) (singular values down to about 1e-16),
// and b = random + 2 v: outside the range of A^T (the transposed solve).
System projected_null_vector() {
  const int n = 8;
  Lcg g(71);
  std::vector<double> A0(n * n), v(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) A0[i + n * j] = g.next() + (i == j ? 4.0 : 0.0);
  double norm = 0.0;
  for (double& e : v) e = g.next(), norm += e * e;
  for (double& e : v) e /= std::sqrt(norm);
  System s;
  s.n = n;
  for (int i = 0; i < n; ++i) {
    double av = 0.0;
    for (int k = 0; k < n; ++k) av += A0[i + n * k] * v[k];
    for (int j = 0; j < n; ++j) s.add(i + 1, j + 1, A0[i + n * j] - av * v[j]);
  }
  s.b.resize(n);
  for (int i = 0; i < n; ++i) s.b[i] = g.next() + 2.0 * v[i];
  return s;
}

// B^T B, B 4 x 4 with columns 2 and 3 equal: positive semidefinite with
// rows and columns 2 and 3 equal (integers, exact), b_2 != b_3.
System semidefinite_equal_rows() {
  const double B[4][4] = {{2, 1, 1, 0}, {0, 1, 1, 1}, {1, -1, -1, 2}, {1, 2, 2, 1}};
  System s;
  s.n = 4;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double m = 0.0;
      for (int k = 0; k < 4; ++k) m += B[k][i] * B[k][j];
      s.add(i + 1, j + 1, m);
    }
  s.b = {1.0, 1.0, 2.0, 1.0};
  return s;
}

// A random 7 x 7 Hermitian matrix whose row and column 4 repeat row and
// column 2 (null vector e_2 - e_4), with b_2 != b_4: outside the range.
System hermitian_duplicate() {
  const int n = 7;
  Lcg g(29);
  std::vector<zcomplex> H(n * n);
  const auto at = [&](int i, int j) -> zcomplex& { return H[i + n * j]; };
  for (int i = 0; i < n; ++i) {
    at(i, i) = 2.0 * g.next();
    for (int j = i + 1; j < n; ++j) at(i, j) = zcomplex(g.next(), g.next()), at(j, i) = std::conj(at(i, j));
  }
  for (int j = 0; j < n; ++j) at(3, j) = at(1, j);
  for (int i = 0; i < n; ++i) at(i, 3) = at(i, 1);
  at(3, 3) = at(1, 3) = at(3, 1) = at(1, 1);
  System s;
  s.n = n;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) s.add(i + 1, j + 1, at(i, j));
  s.b.resize(n);
  for (int i = 0; i < n; ++i) s.b[i] = zcomplex(g.next(), g.next());
  s.b[3] = s.b[1] + 1.0;
  return s;
}

// [H B^T; B 0], n = 960: H the 5-point Laplacian of a 30 x 30 grid plus
// 4 I, B 60 x 900 of rank 45 (45 random rows of three entries, the other
// 15 sums of two of them), the zero (2, 2) block stored as explicit zeros
// on the diagonal, b = A x0: consistent and singular.
System kkt_960() {
  const int k = 30, nh = k * k, m = 60, independent = 45;
  System s = grid(k, 4.0);
  s.n = nh + m;
  Lcg g(960);
  std::vector<std::vector<double>> B(m, std::vector<double>(nh, 0.0));
  for (int j = 0; j < independent; ++j)
    for (int t = 0; t < 3; ++t) B[j][g.index(nh)] += (g.next() < 0.0 ? -1.0 : 1.0) * (1.0 + 0.5 * g.next());
  for (int j = independent; j < m; ++j) {
    const int p = g.index(independent), q = (p + 1 + g.index(independent - 1)) % independent;
    for (int i = 0; i < nh; ++i) B[j][i] = B[p][i] + B[q][i];
  }
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < nh; ++i)
      if (B[j][i] != 0.0) s.add_sym(nh + 1 + j, i + 1, B[j][i]);
  for (int j = 0; j < m; ++j) s.add(nh + 1 + j, nh + 1 + j, 0.0);
  return with_rhs(s, 1, 961, true);
}

// sym8 (8 x 8 symmetric indefinite, reciprocal condition 2.5e-8, two
// perturbed pivots) with its right-hand side: refinement contracts by
// about 5 a step.
System sym8() {
  System s = system_of_file("sym8.mtx");
  const std::vector<double> b = vqsupport::read_test_vector("sym8_b.txt");
  s.b.assign(b.begin(), b.end());
  return s;
}

// watt_2 (1856 x 1856, condition 1.4e11; 1.2e6 once equilibrated; a dense
// LU solves it to a backward error of 1.3e-15) with b random.
System float_ill_conditioned() { return with_rhs(system_of_file("watt_2.mtx"), 1, 183); }

// b = A x of one column, formed in long double (exact to the last rounding).
std::vector<zcomplex> exact_rhs(const System& s, const std::vector<zcomplex>& x) {
  std::vector<std::complex<long double>> y(static_cast<std::size_t>(s.n), 0.0L);
  for (std::size_t k = 0; k < s.v.size(); ++k)
    y[s.r[k] - 1] += std::complex<long double>(s.v[k].real(), s.v[k].imag()) *
                     std::complex<long double>(x[s.c[k] - 1].real(), x[s.c[k] - 1].imag());
  std::vector<zcomplex> b(y.size());
  for (std::size_t i = 0; i < y.size(); ++i)
    b[i] = zcomplex(static_cast<double>(y[i].real()), static_cast<double>(y[i].imag()));
  return b;
}

// The 5-point operator of a 20 x 20 grid (4 on the diagonal, -1 to each
// neighbour, or -0.8 and -1.2 below the diagonal when unsymmetric;
// condition about 250) with the exact x 1 on the left half of the grid and
// S on the right half.  The fill couples the unknowns of size S to those of
// size 1: one substitution leaves their rows an error of about u, which is
// u / S of their own terms, and refinement takes it to rounding.
System split_grid(bool symmetric, double S) {
  const int k = 20;
  System s;
  s.n = k * k;
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < k; ++x) {
      const int i = 1 + x + k * y;
      s.add(i, i, 4.0);
      if (x + 1 < k) s.add(i, i + 1, -1.0), s.add(i + 1, i, symmetric ? -1.0 : -0.8);
      if (y + 1 < k) s.add(i, i + k, -1.0), s.add(i + k, i, symmetric ? -1.0 : -1.2);
    }
  std::vector<zcomplex> x(static_cast<std::size_t>(s.n));
  for (int i = 0; i < s.n; ++i) x[i] = i % k < k / 2 ? 1.0 : S;
  s.b = exact_rhs(s, x);
  return s;
}

// A 5 x 5 complex system whose row 5 holds only a(5, 5) = 1: rows 1 to 4
// couple unknowns 1 to 4 (diagonal 4, entries of size 1/2 elsewhere) to
// unknown 5 (entries of size 1); condition about 2 once equilibrated.  The
// exact x is about 4e9 in unknowns 1 to 4 and 1 in unknown 5, so that row
// 5's own terms are 4e9 times smaller than the unknowns the fill may
// couple to it.
System lone_row_complex() {
  System s;
  s.n = 5;
  Lcg g(55);
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 4; ++j)
      s.add(i, j, i == j ? zcomplex(4.0, 0.5 * g.next()) : zcomplex(0.5 * g.next(), 0.5 * g.next()));
    s.add(i, 5, zcomplex(1.0 + 0.2 * g.next(), 0.5 * g.next()));
  }
  s.add(5, 5, 1.0);
  std::vector<zcomplex> x(5);
  for (int i = 0; i < 4; ++i) x[i] = 4e9 * zcomplex(1.0 + 0.1 * g.next(), 0.3 * g.next());
  x[4] = zcomplex(1.0, -0.5);
  s.b = exact_rhs(s, x);
  return s;
}

// A 4 x 4 matrix of rank 3 in exact arithmetic, X Y^T with X and Y 4 x 3
// of decimal fractions: rounded, its smallest singular value is about
// 1e-17 of the largest, and elimination leaves its last pivot at rounding
// level rather than 0.  b (for the transposed solve) is outside the range
// of A^T.
System rank_three() {
  const double X[4][3] = {{0.3, 0.7, -1.1}, {0.9, -0.2, 0.6}, {-0.4, 1.3, 0.1}, {0.7, 0.1, 0.9}};
  const double Y[4][3] = {{1.1, -0.3, 0.7}, {0.2, 0.9, -0.6}, {-0.8, 0.4, 1.3}, {0.5, 0.6, 0.3}};
  System s;
  s.n = 4;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double v = 0.0;
      for (int k = 0; k < 3; ++k) v += X[i][k] * Y[j][k];
      s.add(i + 1, j + 1, v);
    }
  s.b = {1.0, -0.5, 0.25, 2.0};
  return s;
}

// [1.44 -5.6e-17; 0 1.1e-16] with b = (-0.94, 3.7e-17): row 2 holds a
// pivot at rounding level, yet the equilibrated matrix has condition about
// 1.4 and x = (-0.651058..., 0.337154...).
System tiny_row_two_by_two() {
  System s;
  s.n = 2;
  s.add(1, 1, 1.440287309315889), s.add(1, 2, -5.5511151231252379e-17), s.add(2, 2, 1.1102230246252391e-16);
  s.b = {-0.93771088587896745, 3.7431555504217349e-17};
  return s;
}

// bcsstk02 (66 x 66, positive definite, dense) with b = A 1.
System bcsstk02_ones() {
  System s = system_of_file("bcsstk02.mtx");
  const std::vector<zcomplex> ones(static_cast<std::size_t>(s.n), 1.0);
  s.b = exact_rhs(s, ones);
  return s;
}

// The 2D Dirichlet five-point Laplacian of an M x M grid minus
// lambda_(2,1) (1 + d) I, lambda_(p,q) = 4 sin^2(p pi / (2 (M + 1))) +
// 4 sin^2(q pi / (2 (M + 1))): the system of a shift-invert step, condition
// about 8 / (lambda_(2,1) d) (1.5e14 for M = 300, d = 1e-10); b random.
System shift_invert_grid(int M, double d) {
  const double pi = 3.14159265358979323846, h = pi / (2.0 * (M + 1));
  const double lambda = 4.0 * std::sin(2.0 * h) * std::sin(2.0 * h) + 4.0 * std::sin(h) * std::sin(h);
  System s = grid(M, -lambda * (1.0 + d));
  return with_rhs(s, 1, 300);
}

// [1 1; 1 1 + 162 2^-52]: condition 1.1e14, below the edge of singular
// to working precision; b random.
System two_by_two_1e14() {
  System s;
  s.n = 2;
  s.add(1, 1, 1.0), s.add_sym(1, 2, 1.0), s.add(2, 2, 1.0 + 162.0 * 0x1p-52);
  return with_rhs(s, 1, 114);
}

// A random 7 x 7 real symmetric matrix whose row and column 4 repeat row
// and column 2 (singular, null vector e_2 - e_4), b_4 = b_2 + 1: outside
// the range.
System duplicate_row_column() {
  const int n = 7;
  Lcg g(47);
  std::vector<double> H(n * n);
  const auto at = [&](int i, int j) -> double& { return H[i + n * j]; };
  for (int i = 0; i < n; ++i) {
    at(i, i) = 3.0 + g.next();
    for (int j = i + 1; j < n; ++j) at(i, j) = at(j, i) = g.next();
  }
  for (int j = 0; j < n; ++j) at(3, j) = at(1, j);
  for (int i = 0; i < n; ++i) at(i, 3) = at(i, 1);
  at(3, 3) = at(1, 3) = at(3, 1) = at(1, 1);
  System s;
  s.n = n;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) s.add(i + 1, j + 1, at(i, j));
  s.b.resize(n);
  for (int i = 0; i < n; ++i) s.b[i] = g.next();
  s.b[3] = s.b[1] + 1.0;
  return s;
}

// An n x n orthogonal matrix (column-major): the product of three
// Householder reflections of random vectors.
std::vector<double> orthogonal(int n, Lcg& g) {
  std::vector<double> Q(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) Q[i + static_cast<std::size_t>(i) * n] = 1.0;
  for (int r = 0; r < 3; ++r) {
    std::vector<double> v(static_cast<std::size_t>(n));
    double norm = 0.0;
    for (double& e : v) e = g.next(), norm += e * e;
    for (int j = 0; j < n; ++j) {
      double dot = 0.0;
      for (int i = 0; i < n; ++i) dot += v[i] * Q[i + static_cast<std::size_t>(j) * n];
      for (int i = 0; i < n; ++i) Q[i + static_cast<std::size_t>(j) * n] -= 2.0 * dot / norm * v[i];
    }
  }
  return Q;
}

// A dense n x n matrix U diag(sigma) V^T (V = U and alternating signs of
// sigma when symmetric: indefinite), sigma geometric from 1 down to
// 1 / condition; b = A x0 with x0 random.
System dense_conditioned(int n, double condition, bool symmetric, std::uint32_t seed) {
  Lcg g(seed);
  const std::vector<double> U = orthogonal(n, g), V = symmetric ? U : orthogonal(n, g);
  System s;
  s.n = n;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      long double v = 0.0L;
      for (int k = 0; k < n; ++k) {
        const double sigma = std::pow(condition, -static_cast<double>(k) / (n - 1)) * (symmetric && k % 2 ? -1 : 1);
        v += static_cast<long double>(U[i + static_cast<std::size_t>(k) * n]) * sigma *
             V[j + static_cast<std::size_t>(k) * n];
      }
      s.add(i + 1, j + 1, static_cast<double>(v));
    }
  if (symmetric)  // exactly symmetric after rounding
    for (std::size_t k = 0; k < s.v.size(); ++k)
      if (s.c[k] < s.r[k]) s.v[k] = s.v[static_cast<std::size_t>(s.c[k] - 1) * n + (s.r[k] - 1)];
  std::vector<zcomplex> x0(static_cast<std::size_t>(n));
  for (auto& e : x0) e = g.next();
  s.b = exact_rhs(s, x0);
  return s;
}

// west2021 (2021 x 2021, condition 1.5e8) with an explicit zero for each
// diagonal entry it does not hold; b random.
System west2021_zero_diagonal() {
  System s = system_of_file("west2021.mtx");
  std::vector<bool> has(static_cast<std::size_t>(s.n) + 1, false);
  for (std::size_t k = 0; k < s.v.size(); ++k)
    if (s.r[k] == s.c[k]) has[s.r[k]] = true;
  for (int i = 1; i <= s.n; ++i)
    if (!has[i]) s.add(i, i, 0.0);
  return with_rhs(s, 1, 2021);
}

// cryg2500 (2500 x 2500, unsymmetric, condition 3.2e11; Skeel's condition
// of its equilibrated form 2.7e10) with b = ones and b = A 1.
System cryg2500() {
  System s = system_of_file("cryg2500.mtx");
  const std::size_t n = static_cast<std::size_t>(s.n);
  const std::vector<zcomplex> ones(n, 1.0);
  const std::vector<zcomplex> a1 = exact_rhs(s, ones);
  s.nb = 2;
  s.b.assign(ones.begin(), ones.end());
  s.b.insert(s.b.end(), a1.begin(), a1.end());
  return s;
}

// tridiag(-1, 4, -1) in rows and columns 1 to 3 of s.
void add_tridiagonal_3(System& s) {
  for (int i = 1; i <= 3; ++i) {
    s.add(i, i, 4.0);
    if (i < 3) s.add_sym(i, i + 1, -1.0);
  }
}

// tridiag(-1, 4, -1) of order 3 beside a(4,4) = 1e-30 alone in its row and
// column (condition 2.1 once equilibrated), b = A (1, 1, 1, 0.8): a lone
// tiny entry whose unknown is of the size of the others.
System lone_tiny_entry() {
  System s;
  s.n = 4;
  add_tridiagonal_3(s);
  s.add(4, 4, 1e-30);
  s.b = exact_rhs(s, {1.0, 1.0, 1.0, 0.8});
  return s;
}

// A complex 4 x 4 whose rows 1 and 3 hold only a(1,1) = 1e-30 and
// a(3,1) = 1e-30 / 3 (singular: rows 1 and 3 are parallel; elimination
// leaves a rounding, not an exact 0), rows 2 and 4 full; b random.  Solved
// transposed, b lies outside the range of A^T.
System parallel_tiny_rows() {
  System s;
  s.n = 4;
  Lcg g(43);
  s.add(1, 1, 1e-30);
  s.add(3, 1, 1e-30 / 3.0);
  for (int i : {2, 4})
    for (int j = 1; j <= 4; ++j) s.add(i, j, zcomplex(g.next() + (i == j ? 3.0 : 0.0), g.next()));
  s.b.resize(4);
  for (auto& e : s.b) e = zcomplex(g.next(), g.next());
  return s;
}

// A random sparse 22 x 22 (diagonal 4, a third of the other entries random)
// whose row 12 is row 1 over 3, rounded (singular to working precision:
// elimination leaves a rounding, not an exact 0), column 12 holding
// entries where column 1 does; b random with b_12 = b_1 / 3 + 1: outside
// the range.
System duplicate_row_column_22(std::uint32_t seed = 2222) {
  const int n = 22;
  Lcg g(seed);
  std::vector<double> H(static_cast<std::size_t>(n) * n, 0.0);
  const auto at = [&](int i, int j) -> double& { return H[i + static_cast<std::size_t>(n) * j]; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (i == j) {
        at(i, j) = 4.0 + g.next();
      } else if (g.next() < -0.33) {
        at(i, j) = g.next();
      }
  at(0, 11) = 1.0 + g.next();
  for (int i = 0; i < n; ++i) at(i, 11) = at(i, 0) != 0.0 ? g.next() + 2.0 : 0.0;
  at(0, 11) = 1.5;
  for (int j = 0; j < n; ++j) at(11, j) = at(0, j) / 3.0;
  System s;
  s.n = n;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (at(i, j) != 0.0 || i == j) s.add(i + 1, j + 1, at(i, j));
  s.b.resize(n);
  for (auto& e : s.b) e = g.next();
  s.b[11] = s.b[0] / 3.0 + 1.0;
  return s;
}

// plskz362 (362 x 362, skew-symmetric written out, every diagonal entry
// zero; dense Skeel condition 8.5e5) with b = ones.
System plskz362_ones() {
  System s = system_of_file("plskz362.mtx");
  s.b.assign(static_cast<std::size_t>(s.n), 1.0);
  return s;
}

// A dense system of dense_conditioned with b random, so that x is about
// the condition times b.
System dense_random_rhs(int n, double condition, bool symmetric, std::uint32_t seed) {
  return with_rhs(dense_conditioned(n, condition, symmetric, seed), 1, seed + 1000);
}

// A 40 x 40 symmetric matrix of integers whose last row and column are the
// sums of rows (columns) 7 and 23: T S T^T, S a random symmetric 39 x 39 of
// integers (a third of the entries in -9..9, the diagonal in -30..30 away
// from 0) and T the 40 x 39 [I; e_7 + e_23], exact in floating point
// (singular); b random, outside the range.
System sum_of_rows_40() {
  const int m = 39, n = 40;
  Lcg g(4040);
  std::vector<double> S(static_cast<std::size_t>(m) * m, 0.0);
  for (int i = 0; i < m; ++i)
    for (int j = i; j < m; ++j) {
      double v = 0.0;
      if (i == j) {
        v = std::round(30.0 * g.next());
        if (v == 0.0) v = 17.0;
      } else if (g.next() < -0.33) {
        v = std::round(9.0 * g.next());
      }
      S[i + static_cast<std::size_t>(j) * m] = S[j + static_cast<std::size_t>(i) * m] = v;
    }
  // Row (column) k of T S T^T is that of S for k < 39, the sum of rows
  // (columns) 7 and 23 (0-based 6 and 22) for k = 39.
  const auto t_row = [](int k, int l) { return k < 39 ? (k == l ? 1.0 : 0.0) : (l == 6 || l == 22 ? 1.0 : 0.0); };
  System s;
  s.n = n;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double v = 0.0;
      for (int k = 0; k < m; ++k)
        for (int l = 0; l < m; ++l) v += t_row(i, k) * S[k + static_cast<std::size_t>(l) * m] * t_row(j, l);
      if (v != 0.0 || i == j) s.add(i + 1, j + 1, v);
    }
  s.b.resize(static_cast<std::size_t>(n));
  for (auto& e : s.b) e = g.next();
  return s;
}

// tridiag(-1, 4, -1) of order 3 coupled to unknown 4 (a(1,4) = 1,
// a(2,4) = 1/2), whose row holds only a(4,4) = 2, with b = (1, 2, 3,
// 1e-272): x_4 = 5e-273, which a float solve cannot hold (b_4 lies below
// float's range), so that every float correction leaves row 4 unsolved.
System float_range_row() {
  System s;
  s.n = 4;
  add_tridiagonal_3(s);
  s.add(1, 4, 1.0);
  s.add(2, 4, 0.5);
  s.add(4, 4, 2.0);
  s.b = {1.0, 2.0, 3.0, 1e-272};
  return s;
}

// ---------------------------------------------------------------- the table

// What a case promises, in every units it runs in.  A 0 is right by what
// its solve promises (componentwise for a refined solve, normwise for one
// substitution; see verdict_of).
enum class Expect {
  solved,           // 0, and x right
  refused,          // -4 (and the step code the case names, if any)
  right_if_solved,  // 0 only with x right; otherwise -4
  // 0 with x right, or -4 (with the step code the case names, if any): A
  // at the edge of singular to working precision
  right_or_refused,
  // 0 only with x right; a refusal only where the block names the weighted
  // matching and scaling first among its remedies, and that setting then
  // returns 0 with x right (a factorization that compares raw magnitudes)
  matching_remedy,
  // 0 only with x right; after a refusal, every remedy the block names
  // returns 0 only with x right
  remedies_right,
  // 0 with x right, or -4 where the block names remedies and the first of
  // them that returns 0 returns x right
  remedy_solves,
  // 0 with x right, or -4 with step code -116 whose block names a remedy:
  // a nonsingular system is never "no solution"
  right_or_inaccurate,
  // A float factor of a nonsingular matrix: never "no solution" (-118);
  // 0 with x right, or -116 whose block names a double factor
  // (iparam(29) = 0) first, which then returns 0 with x right (or is
  // refused with remedies of its own, the first of which that returns 0
  // returns x right)
  double_factor_remedy,
};

struct Case {
  const char* name;
  int type;
  std::function<System()> make;
  Settings settings;
  Expect expect;
  int step_code = 0;           // of a refusal; 0: any
  double limit = 0.0;          // on omega in place of the factor's bound; 0: that bound
  bool componentwise = false;  // one substitution held to the componentwise bound too
  int units = 3;               // runs in random units besides the one as given
  int never = 0;               // a step code no run may give (0: none)
};

Settings with_refinement(int steps) {
  Settings s;
  s.refinement = steps;
  return s;
}
Settings unequilibrated(int steps = 0) {
  Settings s;
  s.refinement = steps;
  s.spread = 1;
  return s;
}
Settings matched(int steps = 0) {
  Settings s;
  s.refinement = steps;
  s.matching = 1;
  return s;
}
Settings single(int steps) {
  Settings s;
  s.precision = 1;
  s.refinement = steps;
  return s;
}
// A copy of base with one more entry set.
Settings with(Settings base, int Settings::*entry, int value) {
  base.*entry = value;
  return base;
}
Settings unmatched() { return with({}, &Settings::matching, 0); }
Settings units(int spread, Settings base = {}) { return with(base, &Settings::spread, spread); }
Settings transposed(Settings base = {}) { return with(base, &Settings::transposed, 1); }

const Case kCases[] = {
    {"units_tridiagonal", 2, units_tridiagonal, {}, Expect::solved},
    {"units_row", 11, units_row, with_refinement(10), Expect::solved},
    {"neumann_shifted", 2, neumann_shifted, {}, Expect::solved},
    {"neumann_shifted", 11, neumann_shifted, {}, Expect::solved},
    {"neumann_shifted", 1, neumann_shifted, unequilibrated(), Expect::solved},
    // The default perturbation of type -2 (1e-8) is larger than the pivot
    // the shift leaves: refinement contracts slowly, and its 20 steps bring
    // omega within the bound while the residual stays at the rounding of x
    // (1e11); A's condition (about 1e12, below 1/u) says x is set by A
    // and b.
    {"neumann_shifted_matched", -2, neumann_shifted, matched(), Expect::solved},
    {"shift_invert_1e-12", 11, [] { return shift_invert(1e-12); }, {}, Expect::solved},
    {"shift_invert_3e-13", 11, [] { return shift_invert(3e-13); }, {}, Expect::solved},
    {"shift_invert_3e-13_refined", 11, [] { return shift_invert(3e-13); }, with_refinement(10), Expect::solved},
    {"shift_invert_1e-13", 11, [] { return shift_invert(1e-13); }, {}, Expect::solved},
    // Condition 4e14, within 25 of 1/u: solved, or "no solution".
    {"shift_invert_1e-14", 11, [] { return shift_invert(1e-14); }, {}, Expect::right_or_refused, -118},
    // The 2D shift-invert step of a 300 x 300 grid (condition 1.5e14),
    // judged by its componentwise backward error from the sparse storage;
    // in one other units (each run factorizes 90,000 unknowns).
    {"shift_invert_grid_300", -2, [] { return shift_invert_grid(300, 1e-10); }, {}, Expect::solved, 0, 0.0, true, 1},
    {"shift_invert_grid_300", 11, [] { return shift_invert_grid(300, 1e-10); }, {}, Expect::solved, 0, 0.0, true, 1},
    {"two_by_two_1e14", 11, two_by_two_1e14, {}, Expect::solved},
    {"hidden_contradiction_1", 11, [] { return hidden_contradiction(1.0); }, {}, Expect::refused},
    {"hidden_contradiction_1e3", 11, [] { return hidden_contradiction(1e3); }, {}, Expect::refused},
    {"hidden_contradiction_1e6", 11, [] { return hidden_contradiction(1e6); }, {}, Expect::refused},
    {"hidden_contradiction_1e9", 11, [] { return hidden_contradiction(1e9); }, {}, Expect::refused},
    {"hidden_contradiction_1e6", -2, [] { return hidden_contradiction(1e6); }, unequilibrated(), Expect::refused},
    {"hidden_contradiction_1e9", -2, [] { return hidden_contradiction(1e9); }, unequilibrated(), Expect::refused},
    {"hidden_contradiction_1e9_matched", -2, [] { return hidden_contradiction(1e9); }, matched(), Expect::refused},
    {"two_by_two_no_solution", 1, [] { return two_by_two(false); }, unequilibrated(-5), Expect::refused},
    {"two_by_two_no_solution", 1, [] { return two_by_two(false); }, unequilibrated(), Expect::refused},
    {"two_by_two_no_solution", 11, [] { return two_by_two(false); }, with_refinement(-5), Expect::refused},
    {"two_by_two_no_solution", -2, [] { return two_by_two(false); }, unequilibrated(5), Expect::refused},
    {"two_by_two_no_solution", 2, [] { return two_by_two(false); }, {}, Expect::refused},
    {"two_by_two_consistent", 11, [] { return two_by_two(true); }, with_refinement(-5), Expect::solved},
    {"two_by_two_consistent", -2, [] { return two_by_two(true); }, unequilibrated(), Expect::solved},
    {"float_neumann_outside_range", 11, neumann_outside_range, single(0), Expect::refused},
    {"float_neumann_outside_range", -2, neumann_outside_range, [] { Settings t = single(0); t.spread = 1; return t; }(),
     Expect::refused},
    {"float_neumann_two_columns", 11, neumann_two_columns, single(10), Expect::refused},
    // At 90,000 unknowns the last pivot of a float factor of the singular
    // grid is within n u of its terms, not within the square root of
    // epsilon: refused all the same, while the Dirichlet grid keeps its one
    // substitution.
    {"float_neumann_2d_90000", -2, [] { return grid_2d(300, true); }, single(0), Expect::refused, 0, 0.0, false, 1},
    {"float_neumann_2d_90000", 11, [] { return grid_2d(300, true); }, single(0), Expect::refused, 0, 0.0, false, 1},
    {"float_dirichlet_2d_90000", -2, [] { return grid_2d(300, false); }, single(0), Expect::solved, 0, 0.0, false, 1},
    {"rank_deficient_kkt", -2, rank_deficient_kkt, unequilibrated(), Expect::solved},
    // Singular: whether a pivot at rounding level crosses the perturbation
    // threshold depends on the rounding, and with it how far x grows along
    // the null vectors; no scaling.
    {"rank_deficient_kkt", 11, rank_deficient_kkt, [] { Settings t; t.spread = 0; return t; }(), Expect::solved},
    // Factors that grow by 1/delta through a pivot in another supernode
    // (nonsingular, well conditioned): refinement reaches the solution.
    {"leaf_growth_1e-12", 1, [] { return with_rhs(leaf_growth(false, 1e-12), 1, 1); }, {}, Expect::solved},
    {"leaf_growth_1e-13", 1, [] { return with_rhs(leaf_growth(false, 1e-13), 1, 2, true); }, {}, Expect::solved},
    {"leaf_growth_1e-12", 3, [] { return with_rhs(leaf_growth(false, 1e-12), 1, 3); }, {}, Expect::solved},
    {"leaf_growth_1e-13", 3, [] { return with_rhs(leaf_growth(false, 1e-13), 1, 4, true); }, {}, Expect::solved},
    {"leaf_growth_unmatched", 11, [] { return with_rhs(leaf_growth(false, 1e-12), 1, 5); }, unmatched(),
     Expect::solved},
    {"leaf_growth_unmatched", 13, [] { return with_rhs(leaf_growth(false, 1e-12), 1, 6, true); }, unmatched(),
     Expect::solved},
    {"leaf_growth_unmatched_transposed", 11, [] { return with_rhs(leaf_growth(false, 1e-12), 1, 7); },
     transposed(unmatched()), Expect::solved},
    {"float_leaf_growth_1e-7", -2, [] { return with_rhs(leaf_growth(true, 1e-7), 1, 8); }, single(0),
     Expect::solved},
    {"float_leaf_growth_1e-8", -2, [] { return with_rhs(leaf_growth(true, 1e-8), 1, 9, true); }, single(0),
     Expect::solved},
    {"float_leaf_growth_unmatched", 11, [] { return with_rhs(leaf_growth(false, 1e-7), 1, 10); },
     with(single(0), &Settings::matching, 0), Expect::solved},
    {"float_leaf_growth_30_columns", -2, [] { return with_rhs(leaf_growth(true, 1e-7), 30, 11); }, single(0),
     Expect::solved},
    // Growth 2^99 under partial pivoting, condition about 100.
    {"wilkinson_100", 1, [] { return with_rhs(wilkinson(100), 1, 12); }, {}, Expect::right_if_solved},
    {"wilkinson_100", 11, [] { return with_rhs(wilkinson(100), 1, 13); }, {}, Expect::solved},
    // Well-conditioned positive definite matrices in units up to 2^40.
    {"spd_tridiagonal_units_40", -2, [] { return with_rhs(tridiagonal(50, 4.0), 1, 14); }, units(40),
     Expect::matching_remedy},
    {"spd_tridiagonal_unmatched_units_40", 11, [] { return with_rhs(tridiagonal(50, 4.0), 1, 15); },
     units(40, unmatched()), Expect::matching_remedy},
    {"grid_900_units_40", -2, [] { return with_rhs(grid(30, 0.0), 1, 16); }, units(40), Expect::matching_remedy},
    {"hermitian_definite_units_30", -4, [] { return with_rhs(hermitian_definite(), 1, 17); }, units(30),
     Expect::matching_remedy},
    // A pivot of 1e-17 whose equilibrated matrix is well conditioned.
    {"tiny_pivot_transposed", 11, [] { return with_rhs(tiny_pivot_two_by_two(), 1, 18); }, transposed(unmatched()),
     Expect::matching_remedy},
    // Small singular systems with b outside the range.
    {"singular_transposed", 1, projected_null_vector, transposed(), Expect::refused},
    {"semidefinite_equal_rows_minimum_degree", 2, semidefinite_equal_rows, with({}, &Settings::ordering, 0),
     Expect::refused},
    {"semidefinite_equal_rows", 2, semidefinite_equal_rows, {}, Expect::refused},
    {"hermitian_duplicate", -4, hermitian_duplicate,
     with(with({}, &Settings::perturbation, 8), &Settings::pivoting, 1), Expect::refused},
    // Consistent and singular: no 0 for an x that leaves a residual.
    {"kkt_960", 11, kkt_960, {}, Expect::remedies_right},
    // A float factor of a matrix of condition 1e11 that grew: refinement
    // reaches the rounding of b's own terms, but rows whose b sits below
    // them leave a residual that asks for A's condition, and solves through
    // this float factor cannot tell it (one of them leaves 70 times its
    // right-hand side): -116 naming the double factor, which solves it.
    {"float_ill_conditioned_4_steps", 11, float_ill_conditioned, single(4), Expect::double_factor_remedy},
    {"float_ill_conditioned", 11, float_ill_conditioned, single(0), Expect::double_factor_remedy},
    // Refinement that contracts by about 5 a step: still improving at a
    // limit of 5 steps (inaccurate, not "no solution"), right within 20.
    {"sym8_five_steps", -2, sym8, with_refinement(5), Expect::refused, -116},
    // Refinement needs 19 of its 20 steps as given (SolutionCheckIllConditioned
    // holds that run to dgesv); units of 1/2 and 2 move the perturbed
    // pivots of this unequilibrated factor, and the 20th step can leave it
    // above the bound while still improving (-116).
    {"sym8", -2, sym8, {}, Expect::right_if_solved},
    // Unknowns of size 1e-10 coupled by the fill to unknowns of size 1:
    // one substitution meets its normwise promise (and not the
    // componentwise bound, which refinement then reaches).
    {"split_grid", 2, [] { return split_grid(true, 1e-10); }, {}, Expect::solved},
    {"split_grid", -2, [] { return split_grid(true, 1e-10); }, {}, Expect::solved},
    {"split_grid", 1, [] { return split_grid(false, 1e-10); }, {}, Expect::solved},
    {"split_grid", 11, [] { return split_grid(false, 1e-10); }, {}, Expect::solved},
    {"split_grid_refined", 2, [] { return split_grid(true, 1e-10); }, with_refinement(1), Expect::solved},
    {"split_grid_refined", -2, [] { return split_grid(true, 1e-10); }, with_refinement(1), Expect::solved},
    {"split_grid_refined", 1, [] { return split_grid(false, 1e-10); }, with_refinement(1), Expect::solved},
    {"split_grid_refined", 11, [] { return split_grid(false, 1e-10); }, with_refinement(1), Expect::solved},
    {"float_split_grid", -2, [] { return split_grid(true, 1e-10); }, single(0), Expect::solved},
    {"float_split_grid", 11, [] { return split_grid(false, 1e-5); }, single(0), Expect::solved},
    // One step of refinement brings the small unknowns of a float factor's
    // split grid to about the float bound (2.1e-4 as given): -116 where the
    // units' rounding leaves them above it, never "still improving" below.
    {"float_split_grid_refined", -2, [] { return split_grid(true, 1e-10); }, single(1), Expect::right_if_solved},
    {"float_split_grid_refined", 11, [] { return split_grid(false, 1e-5); }, single(1), Expect::solved},
    // A row that holds only its diagonal, its unknown 4e9 times smaller
    // than the others.
    {"lone_row", 13, lone_row_complex, {}, Expect::solved},
    {"lone_row_refined", 13, lone_row_complex, with_refinement(20), Expect::solved},
    // Rank 3 to rounding, the last pivot at rounding level, b outside the
    // range of A^T; factorized, then solved transposed in a call of its own.
    {"rank_three_transposed_apart", 1, rank_three,
     with(with(transposed(), &Settings::perturbation, 20), &Settings::apart, 1), Expect::refused, -118},
    // A pivot at rounding level in a well-conditioned matrix: solved, or
    // refused, never x2 off.
    {"tiny_row_two_by_two", 11, tiny_row_two_by_two, unmatched(), Expect::right_or_refused},
    // A float factor refined to the rounding of the double residual.
    {"float_bcsstk02_to_rounding", -2, bcsstk02_ones, single(4), Expect::solved, 0, 1e-15},
    // Singular with b outside the range: refused for every type; "no
    // solution" where the factor's solves show A singular (type 1 meets a
    // pivot at rounding level), -116 where GMRES cannot settle the solves
    // of a factor with a perturbed pivot.
    {"duplicate_row_column", -2, duplicate_row_column, {}, Expect::refused},
    {"duplicate_row_column", 1, duplicate_row_column, {}, Expect::refused, -118},
    {"duplicate_row_column", 11, duplicate_row_column, {}, Expect::refused},
    // Condition 6e15 as made (1.5e15 once equilibrated), at the edge of
    // singular to working precision.
    {"dense_edge_21", 11, [] { return dense_conditioned(21, 6e15, false, 21); }, {}, Expect::right_or_refused},
    // Nonsingular (condition 1e12; 3e11 to 5.5e11 once equilibrated) beyond
    // what a float factor can decide.
    {"float_dense_40", 1, [] { return dense_conditioned(40, 1e12, false, 40); }, single(0),
     Expect::double_factor_remedy},
    {"float_dense_40", 11, [] { return dense_conditioned(40, 1e12, false, 41); }, single(0),
     Expect::double_factor_remedy},
    {"float_dense_40", -2, [] { return dense_conditioned(40, 1e12, true, 40); }, single(0),
     Expect::double_factor_remedy},
    // Zero diagonal entries stored explicitly; condition 1.5e8.
    {"float_west2021_zero_diagonal", 11, west2021_zero_diagonal, single(4), Expect::remedy_solves},
    // cryg2500 (condition 3.2e11) as given and as D_r A D_c with D_r, D_c
    // random powers of two in 2^-30..2^30: the twins factor with a pivot
    // that A's factor does not perturb, and refinement may not reach A's
    // own 0; no 0 above the bound, no "no solution", and a refusal names a
    // setting that solves it.
    {"cryg2500_units_30", 11, cryg2500, units(30), Expect::remedy_solves, 0, 0.0, false, 12, -118},
    // A lone a(4,4) = 1e-30 beside tridiag(-1, 4, -1): the perturbed pivot
    // leaves x_4 to a correction refinement cannot make; x_4 = 0.8 or
    // -116 naming the matching, never 0 with row 4 unsatisfied, never -118.
    {"lone_tiny_entry", -2, lone_tiny_entry, {}, Expect::right_or_inaccurate, 0, 0.0, false, 0},
    {"lone_tiny_entry_20", -2, lone_tiny_entry, with({}, &Settings::perturbation, 20), Expect::right_or_inaccurate,
     0, 0.0, false, 0},
    {"lone_tiny_entry_20_apart", -2, lone_tiny_entry,
     with(with({}, &Settings::perturbation, 20), &Settings::apart, 1), Expect::right_or_inaccurate, 0, 0.0, false, 0},
    {"lone_tiny_entry_unmatched", 11, lone_tiny_entry, with(unmatched(), &Settings::perturbation, 20),
     Expect::right_or_inaccurate, 0, 0.0, false, 0},
    // Singular systems with b outside the range whose x grows huge: never 0.
    {"parallel_tiny_rows", 3, parallel_tiny_rows, with(transposed(with_refinement(20)), &Settings::matching, 0),
     Expect::refused, -118, 0.0, false, 0},
    {"duplicate_row_column_22", 1, [] { return duplicate_row_column_22(); },
     with({}, &Settings::parallel_ordering, 1), Expect::refused, -118, 0.0, false, 0},
    // A float factor of a dense matrix of condition 1.3e8 (b random, x
    // about 1e8 b): refinement converges to rounding, which shows a
    // solution; no estimate through the float factor is needed.
    {"float_dense_100", 11, [] { return dense_random_rhs(100, 3e8, false, 101); }, single(0), Expect::solved, 0, 0.0,
     false, 0},
    // Nonsingular, perturbed pivots, b random: never "no solution".
    {"dense_20_indefinite", -2, [] { return dense_random_rhs(20, 3e12, true, 20); }, {}, Expect::right_or_inaccurate,
     0, 0.0, false, 0},
    {"plskz362_ones", 11, plskz362_ones, with_refinement(20), Expect::right_or_inaccurate, 0, 0.0, false, 0},
    // The Neumann grid with b outside its range and a double factor (its
    // float factor above): refused, never 0.
    {"neumann_outside_range", 11, neumann_outside_range, {}, Expect::refused},
    {"neumann_outside_range", -2, neumann_outside_range, {}, Expect::refused, 0, 0.0, false, 1},
    // hangGlider_2 written in units up to 2^30 (Skeel's condition 7.7e7 once
    // equilibrated): its factor as -2 perturbs 356 pivots, and a solve
    // through it that overflows tells about the factor, not about A: never
    // "no solution"; solved, or refused naming the matching, which solves it.
    {"hangGlider_2_units", -2, [] { return system_with_rhs_file("hangGlider_2_units"); }, {}, Expect::matching_remedy,
     0, 0.0, false, 3, -118},
    // Float factors of dense matrices of condition 1e9, b random, whose
    // corrections converge: those of the 100 x 100 rise once above 0.9 of
    // the one before and then contract again, the 20 x 20's last iterate
    // has a larger omega than the one before it.  Both show a solution.
    {"float_dense_100_1e9", 11, [] { return dense_random_rhs(100, 1e9, false, 1); }, single(0), Expect::solved, 0, 0.0,
     false, 0},
    {"float_dense_20_1e9", 11, [] { return dense_random_rhs(20, 1e9, false, 17); }, single(0), Expect::solved, 0, 0.0,
     false, 0},
    // A dense 60 x 60 of condition 1e17 (eight singular values below 8 u),
    // b random, five perturbed pivots: the GMRES solves of the estimate
    // cannot remove the part of their right-hand sides outside A's range,
    // and a y grown until the worst-case rounding of its 120-entry rows
    // covered the residual read as a condition of 3.8e14 (0 returned with
    // a residual 950 times b).  No solution: refused.
    {"dense_singular_60", -2, [] { return dense_random_rhs(60, 1e17, true, 3); }, {}, Expect::refused},
    // A row whose b lies below float's range: a float factor's refinement
    // cannot solve it, and the rounding-level excuse of double residuals
    // does not hold for float solves: 0 only with x right (one
    // substitution by its normwise promise), else -116.
    {"float_range_row", 11, float_range_row, single(0), Expect::right_if_solved},
    {"float_range_row_refined", 11, float_range_row, single(10), Expect::right_if_solved},
};


void PrintTo(const Case& c, std::ostream* os) { *os << c.name << " type " << c.type; }

class AccuracyPolicy : public ::testing::TestWithParam<Case> {};

// As given and in three random units (one for the largest grids; powers
// of two, 2^-20 to 2^20 for a factorization that equilibrates the matrix
// itself or makes no choice, 1/2 to 2 for the others unless the case asks
// for wider units): each run
// meets the promise of its case, judged on the equilibrated system (a 0
// is right: a refined solve's componentwise backward error within the
// bound of its factor's precision, one substitution's normwise backward
// error within 100 n u of that precision, and no residual left where A is
// singular), and where the case promises one code, every units gives it.
TEST_P(AccuracyPolicy, VerdictIsRightAndTheSameInEveryUnits) {
  const vqsupport::OneBlasThread one_blas_thread;
  const Case& t = GetParam();
  const System s = t.make();
  // The judge's decomposition costs seconds for the largest systems: it is
  // made for the first run that needs a verdict.  Systems of more than 1000
  // unknowns (nonsingular by construction) are judged by their backward
  // errors from the sparse storage.
  const bool sparse = s.n > 1000;
  std::optional<AccuracyJudge> judge;
  std::optional<vqsupport::BackwardErrorMeter> meter;
  const int spread = spread_of(t.type, t.settings);
  // The verdict on a run with `set`: the case's own limit applies to the
  // runs with its settings (`limit`), the factor's bound to those of a
  // remedy (0).
  const auto verdict = [&](const Outcome& o, const std::vector<double>& back, const Settings& set, double limit,
                           bool componentwise = false) {
    componentwise = componentwise || t.componentwise;
    if (sparse) {
      if (!meter) meter.emplace(sparse_meter(s, t.type, t.settings.transposed != 0));
      return sparse_verdict_of(*meter, s, o, back, set, componentwise, limit);
    }
    if (!judge) judge.emplace(judge_of(s, t.settings));
    return verdict_of(*judge, s, o, back, set, componentwise, limit);
  };
  const auto right = [&](const Outcome& o, const std::vector<double>& back, const Settings& set, double limit,
                         const std::string& where) {
    const Verdict v = verdict(o, back, set, limit);
    EXPECT_TRUE(v.right) << where << ": 0 with x wrong, " << describe(o, v)
                         << (judge ? ", condition " + std::to_string(judge->condition()) : std::string());
  };
  int given_error = 0;
  for (std::uint32_t seed = 0; seed <= static_cast<std::uint32_t>(std::max(t.units, 0)); ++seed) {
    if (seed != 0 && spread == 0) break;
    std::vector<double> back;
    const System u = seed == 0 ? s : scaled(s, t.type, seed, spread, back, t.settings.transposed != 0);
    const Outcome o = solve(u, t.type, t.settings);
    const std::string where = std::string(t.name) + " type " + std::to_string(t.type) +
                              (seed == 0 ? " as given" : " in units " + std::to_string(seed));
    std::printf("%s: %s\n", where.c_str(),
                o.error == 0 ? describe(o, verdict(o, back, t.settings, t.limit)).c_str() : describe(o).c_str());

    if (seed == 0) given_error = o.error;
    // Runs the first remedy of the block that returns 0 (or every one, with
    // `all`), each of which must then be right; whether one returned 0.
    const auto try_remedies = [&](const std::vector<Settings>& remedies, bool all) {
      bool solved = false;
      for (const Settings& r : remedies) {
        const Outcome m = solve(u, t.type, r);
        const std::string remedy = where + " with iparam(10) " + std::to_string(r.perturbation) + ", matching " +
                                   std::to_string(r.matching) + ", iparam(8) " + std::to_string(r.refinement) +
                                   ", iparam(29) " + std::to_string(r.precision);
        std::printf("%s: %s\n", remedy.c_str(),
                    m.error == 0 ? describe(m, verdict(m, back, r, 0.0)).c_str() : describe(m).c_str());
        if (m.error != 0) continue;
        right(m, back, r, 0.0, remedy);
        solved = true;
        if (!all) break;
      }
      return solved;
    };
    switch (t.expect) {
      case Expect::solved:
        EXPECT_EQ(o.error, 0) << where << "\n" << o.block;
        if (o.error == 0) right(o, back, t.settings, t.limit, where);
        break;
      case Expect::refused:
        EXPECT_EQ(o.error, -4) << where << ": " << describe(o) << "\n" << o.block;
        if (t.step_code != 0 && o.error == -4) EXPECT_EQ(o.step_code, t.step_code) << where << "\n" << o.block;
        break;
      case Expect::right_if_solved:
        if (o.error == 0) {
          right(o, back, t.settings, t.limit, where);
          break;
        }
        EXPECT_EQ(o.error, -4) << where << "\n" << o.block;
        if (o.step_code == -116) {
          // Inaccurate: the x handed back is not right (a right one never
          // fails), by the componentwise bound the refinement judged.
          EXPECT_FALSE(verdict(o, back, t.settings, t.limit, true).right)
              << where << ": -116 for a right x\n" << o.block;
        }
        break;
      case Expect::right_or_refused:
        if (o.error == 0) {
          right(o, back, t.settings, t.limit, where);
          break;
        }
        EXPECT_EQ(o.error, -4) << where << "\n" << o.block;
        if (t.step_code != 0) EXPECT_EQ(o.step_code, t.step_code) << where << "\n" << o.block;
        break;
      case Expect::matching_remedy: {
        if (o.error == 0) {
          right(o, back, t.settings, t.limit, where);
          break;
        }
        EXPECT_EQ(o.error, -4) << where << "\n" << o.block;
        const std::vector<Settings> remedies = named_remedies(o.block, t.settings);
        const bool matching_first = !remedies.empty() && remedies.front().matching == 1 &&
                                    t.settings.matching != 1;
        EXPECT_TRUE(matching_first) << where << ": refused without the matching as the first remedy\n" << o.block;
        const Settings with_matching = with(t.settings, &Settings::matching, 1);
        const Outcome m = solve(u, t.type, with_matching);
        std::printf("%s with the matching: %s\n", where.c_str(),
                    describe(m, verdict(m, back, with_matching, 0.0)).c_str());
        EXPECT_EQ(m.error, 0) << where << " with the matching\n" << m.block;
        if (m.error == 0) right(m, back, with_matching, 0.0, where + " with the matching");
        break;
      }
      case Expect::remedies_right:
        if (o.error == 0) {
          right(o, back, t.settings, t.limit, where);
          break;
        }
        (void)try_remedies(named_remedies(o.block, t.settings), true);
        break;
      case Expect::remedy_solves: {
        if (o.error == 0) {
          right(o, back, t.settings, t.limit, where);
          break;
        }
        EXPECT_EQ(o.error, -4) << where << "\n" << o.block;
        const std::vector<Settings> remedies = named_remedies(o.block, t.settings);
        EXPECT_FALSE(remedies.empty()) << where << ": refused without a remedy\n" << o.block;
        EXPECT_TRUE(try_remedies(remedies, false)) << where << ": no remedy the block names solves it\n" << o.block;
        break;
      }
      case Expect::right_or_inaccurate:
        if (o.error == 0) {
          right(o, back, t.settings, t.limit, where);
          break;
        }
        EXPECT_EQ(o.error, -4) << where << "\n" << o.block;
        EXPECT_EQ(o.step_code, -116) << where << ": a nonsingular system refused as \"no solution\"\n" << o.block;
        EXPECT_FALSE(named_remedies(o.block, t.settings).empty()) << where << ": refused without a remedy\n"
                                                                  << o.block;
        break;
      case Expect::double_factor_remedy: {
        if (o.error == 0) {
          right(o, back, t.settings, t.limit, where);
          break;
        }
        EXPECT_EQ(o.error, -4) << where << "\n" << o.block;
        EXPECT_EQ(o.step_code, -116) << where << ": a float factor's doubt is not \"no solution\"\n" << o.block;
        const std::vector<Settings> remedies = named_remedies(o.block, t.settings);
        const bool double_first = !remedies.empty() && remedies.front().precision == 0;
        EXPECT_TRUE(double_first) << where << ": refused without iparam(29) = 0 as the first remedy\n" << o.block;
        const Settings in_double = with(t.settings, &Settings::precision, 0);
        const Outcome m = solve(u, t.type, in_double);
        std::printf("%s with a double factor: %s\n", where.c_str(),
                    m.error == 0 ? describe(m, verdict(m, back, in_double, 0.0)).c_str() : describe(m).c_str());
        if (m.error == 0) {
          right(m, back, in_double, 0.0, where + " with a double factor");
          break;
        }
        // The double factor's own refusal names what it needs next (the
        // matching, say, for a factor that perturbed its pivots).
        EXPECT_EQ(m.error, -4) << where << " with a double factor\n" << m.block;
        EXPECT_TRUE(try_remedies(named_remedies(m.block, in_double), false))
            << where << ": neither a double factor nor a remedy its block names solves it\n" << m.block;
        break;
      }
    }
    if (t.never != 0) EXPECT_NE(o.step_code, t.never) << where << "\n" << o.block;
    if (seed != 0 && (t.expect == Expect::solved || t.expect == Expect::refused))
      EXPECT_EQ(o.error, given_error) << where << "\n" << o.block;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AccuracyPolicy, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           std::string name = std::string(i.param.name) + "_type" + std::to_string(i.param.type);
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name + "_" + std::to_string(i.index);
                         });
// The system in other units is the same system: the solution of the scaled
// tridiagonal agrees with a dense LU of it to rounding (its condition is
// below 3 once the units are taken out), and the shift-invert solutions
// have residuals within ten times those of a dense LU, which is all that
// their condition allows.
TEST(AccuracyPolicyDense, SolutionsAgreeWithDenseLu) {
  struct Dense {
    const char* name;
    int type;
    System s;
    double limit;  // on the relative difference from the dense solution, or 0: compare residuals
  };
  const Dense cases[] = {{"units_tridiagonal", 2, units_tridiagonal(), 1e-13},
                         {"units_row", 11, units_row(), 1e-13},
                         {"shift_invert_1e-12", 11, shift_invert(1e-12), 0.0},
                         {"shift_invert_3e-13", 11, shift_invert(3e-13), 0.0}};
  for (const Dense& d : cases) {
    const Outcome o = solve(d.s, d.type, with_refinement(d.type == 11 ? 10 : 0));
    ASSERT_EQ(o.error, 0) << d.name;
    std::vector<double> D = real_parts(dense_of(d.s)), x = real_parts(d.s.b);
    std::vector<int> piv(static_cast<std::size_t>(d.s.n));
    int n = d.s.n, one = 1, info = 0;
    dgesv_(&n, &one, D.data(), &n, piv.data(), x.data(), &n, &info);
    ASSERT_EQ(info, 0);
    if (d.limit > 0.0) {
      EXPECT_LE(vqsupport::relative_difference(real_parts(o.x), x), d.limit) << d.name;
    } else {
      const auto relres = [&](const std::vector<zcomplex>& z) {
        const std::vector<zcomplex> y = multiply(d.s, z.data());
        double r = 0.0, b = 0.0;
        for (int i = 0; i < n; ++i) r += std::norm(d.s.b[i] - y[i]), b += std::norm(d.s.b[i]);
        return std::sqrt(r / b);
      };
      EXPECT_LE(relres(o.x), 10.0 * relres(std::vector<zcomplex>(x.begin(), x.end()))) << d.name;
    }
  }
}

// A well-conditioned matrix in other units is solved once, as in its own:
// the Laplacian of a 20^3 grid as D A D with D = 1e4 on every third
// unknown perturbs no pivot and holds none at rounding level, so its solve
// is not refined (iparam(7) = 0), for the Cholesky, LDL^T and LU factors.
TEST(AccuracyPolicyCost, UnitsDoNotMakeAWellConditionedSolveChecked) {
  System s = neumann(20, 0.0);
  // Dirichlet: the diagonal 6 everywhere.
  for (std::size_t k = 0; k < s.v.size(); ++k)
    if (s.r[k] == s.c[k]) s.v[k] = 6.0;
  s.b.assign(static_cast<std::size_t>(s.n), 1.0);
  std::vector<double> d(static_cast<std::size_t>(s.n), 1.0);
  for (int i = 0; i < s.n; i += 3) d[i] = 1e4;
  System u = s;
  for (std::size_t k = 0; k < u.v.size(); ++k) u.v[k] *= d[u.r[k] - 1] * d[u.c[k] - 1];
  for (int i = 0; i < s.n; ++i) u.b[i] *= d[i];
  for (int type : {2, -2, 11}) {
    for (const System* sys : {&s, &u}) {
      const Outcome o = solve(*sys, type, {});
      const std::string where = "type " + std::to_string(type) + (sys == &u ? ", D A D" : ", A");
      EXPECT_EQ(o.error, 0) << where;
      EXPECT_EQ(o.perturbed, 0) << where;
      EXPECT_EQ(o.steps, 0) << where;
      EXPECT_LE(sparse_omega(*sys, type, o), 1e-14) << where;
    }
  }
}

// An LU factor is judged in the units of the equilibrated matrix, whatever
// the units of A: the Laplacian of a 10 x 10 grid (condition about 10) as R
// A C, R and C random powers of two in 2^-10 .. 2^10 and 2^-20 .. 2^20 (and
// as D A D), factored without the matching (so that its pivots are chosen
// by raw magnitudes), holds no pivot at rounding level and has not grown
// past what one substitution bears: its solve with iparam(8) = 0 is one
// substitution (iparam(7) = 0) and right, and a partial solve (iparam(31) =
// 2) and the forward and backward parts (iparam(26) = 1, 2) return 0 with
// the solution of the given system mapped back, to the rounding of a factor
// whose raw pivots grew it to about 1e4 in the equilibrated units (1e-10).
TEST(AccuracyPolicyCost, AnLuFactorIsJudgedInTheUnitsOfTheEquilibratedMatrix) {
  const vqsupport::OneBlasThread one_blas_thread;
  struct Units {
    int type;
    int spread;
    bool symmetric;  // D A D rather than R A C
  };
  const Units cases[] = {{1, 10, false}, {1, 20, false}, {11, 10, false}, {11, 20, false},
                         {13, 10, false}, {13, 20, false}, {1, 20, true}};
  System s = grid(10, 0.0);
  s.b.resize(static_cast<std::size_t>(s.n));
  for (int i = 0; i < s.n; ++i) s.b[i] = 1.0 + 0.1 * (i % 7);
  // The dense solutions of the given system: x for b, and xp for b kept on
  // every seventh unknown only (the partial solve's right-hand side).
  std::vector<int> marked;
  for (int i = 3; i < s.n; i += 7) marked.push_back(i);
  std::vector<double> D = real_parts(dense_of(s)), x = real_parts(s.b), xp(static_cast<std::size_t>(s.n), 0.0);
  for (int i : marked) xp[i] = s.b[i].real();
  {
    std::vector<double> rhs = x;
    rhs.insert(rhs.end(), xp.begin(), xp.end());
    std::vector<int> piv(static_cast<std::size_t>(s.n));
    int n = s.n, two = 2, info = 0;
    dgesv_(&n, &two, D.data(), &n, piv.data(), rhs.data(), &n, &info);
    ASSERT_EQ(info, 0);
    x.assign(rhs.begin(), rhs.begin() + s.n);
    xp.assign(rhs.begin() + s.n, rhs.end());
  }
  const auto mapped_back = [&](const std::vector<double>& flat_x, bool cplx, const std::vector<double>& back) {
    std::vector<double> out(back.size());
    for (std::size_t i = 0; i < back.size(); ++i) out[i] = flat_x[cplx ? 2 * i : i] * back[i];
    return out;
  };
  for (const Units& t : cases) {
    const bool cplx = complex_type(t.type);
    for (std::uint32_t seed : {1u, 2u, 3u}) {
      std::ostringstream w;
      w << "type " << t.type << (t.symmetric ? ", D A D" : ", R A C") << " in 2^-" << t.spread << " .. 2^" << t.spread
        << ", seed " << seed;
      const std::string where = w.str();
      std::vector<double> back;
      const System u = scaled(s, t.symmetric ? -2 : t.type, seed, t.spread, back);
      const Outcome o = solve(u, t.type, unmatched());
      EXPECT_EQ(o.error, 0) << where << "\n" << o.block;
      EXPECT_EQ(o.perturbed, 0) << where;
      EXPECT_EQ(o.steps, 0) << where << ": the factor is not shown accurate";
      if (o.error == 0) {
        const Verdict v = verdict_of(judge_of(s, {}), s, o, back, unmatched());
        EXPECT_TRUE(v.right) << where << ": " << describe(o, v);
      }
      const vqsupport::Csr A = csr_of(u, t.type);
      // The partial solve of the marked unknowns: b of the scaled system
      // (R b) on them, the marked entries of the solution mapped back.
      {
        SolverCall c(t.type);
        c.iparam[ip::scaling] = c.iparam[ip::matching] = 0;
        c.iparam[ip::partial_solve] = 2;
        std::vector<int> perm(static_cast<std::size_t>(s.n), 0);
        std::vector<zcomplex> bm;
        for (int i : marked) perm[i] = 1, bm.push_back(u.b[i]);
        std::vector<double> a = A.a, b = flat(bm, cplx), xm(b.size(), 0.0);
        std::vector<int> ia = A.ia, ja = A.ja;
        const int error = c.call(13, s.n, a, ia, ja, &b, &xm, &perm);
        EXPECT_EQ(error, 0) << where << ": partial solve";
        if (error == 0) {
          double diff = 0.0, size = 0.0;
          for (std::size_t j = 0; j < marked.size(); ++j) {
            const double got = xm[cplx ? 2 * j : j] * back[marked[j]];
            diff = std::max(diff, std::fabs(got - xp[marked[j]]));
            size = std::max(size, std::fabs(xp[marked[j]]));
          }
          EXPECT_LE(diff, 1e-10 * size) << where << ": partial solve";
        }
      }
      // The forward part into b, then the backward part into x.
      {
        SolverCall c(t.type);
        c.iparam[ip::scaling] = c.iparam[ip::matching] = 0;
        std::vector<double> a = A.a, b = flat(u.b, cplx), xs(b.size(), 0.0);
        std::vector<int> ia = A.ia, ja = A.ja;
        ASSERT_EQ(c.call(12, s.n, a, ia, ja), 0) << where;
        c.iparam[ip::solve_parts] = 1;
        c.iparam[ip::solution_in_b] = 1;
        const int forward = c.call(33, s.n, a, ia, ja, &b, &xs);
        c.iparam[ip::solve_parts] = 2;
        c.iparam[ip::solution_in_b] = 0;
        const int backward = forward == 0 ? c.call(33, s.n, a, ia, ja, &b, &xs) : forward;
        EXPECT_EQ(forward, 0) << where << ": forward part";
        EXPECT_EQ(backward, 0) << where << ": backward part";
        if (backward == 0) EXPECT_LE(vqsupport::relative_difference(mapped_back(xs, cplx, back), x), 1e-10) << where;
      }
    }
  }
}

// Factors that do grow are still found: the grid with leaves of diagonal
// 1e-12 coupled to its nodes in other supernodes (pivots about -1e12) and
// Wilkinson's matrix under partial pivoting (growth 2^59), as given and in
// other units, are refined with iparam(8) = 0; they hold no pivot at
// rounding level, so their forward and backward parts are still solved.
TEST(AccuracyPolicyCost, AFactorThatGrewIsRefinedWhateverItsUnits) {
  const vqsupport::OneBlasThread one_blas_thread;
  struct Grown {
    const char* name;
    int type;
    System s;
    bool in_units;  // also in 2^-10 .. 2^10
  };
  const Grown cases[] = {{"leaf_growth", 1, with_rhs(leaf_growth(false, 1e-12), 1, 41), true},
                         {"leaf_growth", 11, with_rhs(leaf_growth(false, 1e-12), 1, 42), true},
                         {"leaf_growth", 13, with_rhs(leaf_growth(false, 1e-12), 1, 43), true},
                         {"leaf_growth_symmetric", -2, with_rhs(leaf_growth(true, 1e-12), 1, 44), true},
                         // Other units choose other pivots: as given only.
                         {"wilkinson_60", 1, with_rhs(wilkinson(60), 1, 45), false}};
  for (const Grown& g : cases) {
    for (std::uint32_t seed : {0u, 7u}) {
      if (seed != 0 && !g.in_units) continue;
      const std::string where = std::string(g.name) + " type " + std::to_string(g.type) +
                                (seed != 0 ? " in 2^-10 .. 2^10" : " as given");
      std::vector<double> back;
      const System u = seed != 0 ? scaled(g.s, g.type, seed, 10, back) : g.s;
      const Outcome o = solve(u, g.type, with(unmatched(), &Settings::perturbation, 20));
      EXPECT_EQ(o.perturbed, 0) << where;
      EXPECT_GE(o.steps, 1) << where << ": a grown factor solved once\n" << o.block;
      EXPECT_EQ(o.error, 0) << where << "\n" << o.block;
      const bool cplx = complex_type(g.type);
      const vqsupport::Csr A = csr_of(u, g.type);
      SolverCall c(g.type);
      c.iparam[ip::scaling] = c.iparam[ip::matching] = 0;
      c.iparam[ip::perturbation] = 20;
      std::vector<double> a = A.a, b = flat(u.b, cplx), xs(b.size(), 0.0);
      std::vector<int> ia = A.ia, ja = A.ja;
      ASSERT_EQ(c.call(12, u.n, a, ia, ja), 0) << where;
      c.iparam[ip::solve_parts] = 1;
      EXPECT_EQ(c.call(33, u.n, a, ia, ja, &b, &xs), 0) << where << ": the forward part refused";
    }
  }
}

// ---------------------------------------------------------------- remedies

// The 5-point Laplacian of a k x k grid minus `shift` I (indefinite).
System helmholtz(int k, double shift) {
  System s;
  s.n = k * k;
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < k; ++x) {
      const int i = 1 + x + k * y;
      s.add(i, i, 4.0 - shift);
      if (x + 1 < k) s.add_sym(i, i + 1, -1.0);
      if (y + 1 < k) s.add_sym(i, i + k, -1.0);
    }
  s.b.resize(static_cast<std::size_t>(s.n));
  for (int i = 0; i < s.n; ++i) s.b[i] = 1.0 + 0.1 * (i % 7);
  return s;
}

// [H B^T; B 0], H the 5-point Laplacian of a 20 x 20 grid with diagonal 4
// and off-diagonal -0.1, B 150 constraints of three nodes each whose
// magnitudes spread from 1e-6 to 1e6.
System wide_kkt() {
  const int k = 20, m = 150, nh = k * k;
  std::uint32_t st = 5;
  const auto next = [&] {
    st = st * 1103515245u + 12345u;
    return static_cast<double>((st >> 8) % 2000001u) / 1000000.0 - 1.0;
  };
  System s;
  s.n = nh + m;
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < k; ++x) {
      const int i = 1 + x + k * y;
      s.add(i, i, 4.0);
      if (x + 1 < k) s.add_sym(i, i + 1, -0.1);
      if (y + 1 < k) s.add_sym(i, i + k, -0.1);
    }
  for (int j = 0; j < m; ++j) {
    for (int t = 0; t < 3; ++t) {
      const int node = 1 + static_cast<int>((next() + 1.0) * 0.5 * nh) % nh;
      const double w = (1.0 + 0.5 * next()) * std::pow(10.0, 6.0 * next());
      s.add_sym(node, nh + 1 + j, w);
    }
    s.add(nh + 1 + j, nh + 1 + j, 0.0);
  }
  s.b.resize(static_cast<std::size_t>(s.n));
  for (int i = 0; i < s.n; ++i) s.b[i] = 1.0 + 0.1 * (i % 7);
  return s;
}

// Systems the defaults refuse: the block names remedies to try in turn,
// and one of them solves the system (within the bound of its factor);
// systems without a solution are refused by every remedy named, if any.
TEST(AccuracyPolicyRemedies, ARemedyTheBlockNamesSolvesTheSystem) {
  const vqsupport::OneBlasThread one_blas_thread;
  struct Remedied {
    const char* name;
    int type;
    std::function<System()> make;
    Settings base;
    bool solvable;
  };
  const Remedied cases[] = {
      // The Laplacian minus 3 I (condition 2.9e5) with the matching: 2,000
      // pivots perturbed by 1e-8.
      {"helmholtz_201_matched", -2, [] { return helmholtz(201, 3.0); }, matched(), true},
      // Pivots perturbed by 1e-13 leave a factor refinement corrects too
      // slowly.
      {"plskz362", 11,
       [] {
         const vqsupport::Csr A = vqsupport::read_test_matrix("plskz362.mtx", vqsupport::Layout::full, false);
         System s;
         s.n = A.n;
         for (int i = 0; i < A.n; ++i)
           for (int p = A.ia[i] - 1; p < A.ia[i + 1] - 1; ++p) s.add(i + 1, A.ja[p], A.a[p]);
         s.b.resize(static_cast<std::size_t>(A.n));
         for (int i = 0; i < A.n; ++i) s.b[i] = 1.0 + 0.1 * (i % 7);
         return s;
       },
       {}, true},
      // A saddle point whose constraint rows span twelve orders of
      // magnitude, without the matching: its perturbed pivots leave a
      // factor refinement cannot correct.
      {"wide_kkt", -2, wide_kkt, unequilibrated(), true},
      // No solution: x grows along the null vector whatever the setting.
      {"two_by_two_no_solution", 11, [] { return two_by_two(false); }, {}, false},
      {"hidden_contradiction_1e9", 11, [] { return hidden_contradiction(1e9); }, {}, false},
  };
  for (const Remedied& t : cases) {
    const System s = t.make();
    const Outcome first = solve(s, t.type, t.base);
    ASSERT_EQ(first.error, -4) << t.name;
    const std::vector<Settings> remedies = named_remedies(first.block, t.base);
    if (t.solvable) EXPECT_FALSE(remedies.empty()) << t.name << "\n" << first.block;
    bool solved = false;
    for (const Settings& r : remedies) {
      const Outcome o = solve(s, t.type, r);
      if (o.error != 0) continue;
      // The dense judge where A fits; the Helmholtz grid (nonsingular,
      // condition 2.9e5) by its componentwise backward error alone.
      if (s.n <= 2000) {
        const Verdict v = verdict_of(judge_of(s, r), s, o, {}, r);
        EXPECT_TRUE(v.right) << t.name << ": " << describe(o, v);
      } else {
        EXPECT_LE(sparse_omega(s, t.type, o), double_bound) << t.name;
      }
      solved = true;
      break;
    }
    EXPECT_EQ(solved, t.solvable) << t.name << "\n" << first.block;
  }
}

// ---------------------------------------------------------------- CG/CGS

// CG/CGS write their x over b (iparam(6) = 1) only when the solve returns
// 0: on any other exit b keeps the caller's right-hand side bit for bit and
// the failed iterate is in x, so that the caller keeps both.  The Neumann
// grid with b outside its range under CGS (iparam(4) = -121) fails; the
// same grid shifted by 1 converges, its solution in b or in x.
TEST(AccuracyPolicyCg, BKeepsTheRightHandSideUnlessTheSolveSucceeds) {
  for (bool solvable : {false, true}) {
    System s = neumann_outside_range();
    if (solvable)
      for (std::size_t k = 0; k < s.v.size(); ++k)
        if (s.r[k] == s.c[k]) s.v[k] += 1.0;
    const vqsupport::Csr A = csr_of(s, 11);
    const std::vector<double> given = real_parts(s.b);
    for (int in_b : {0, 1}) {
      const std::string where = std::string(solvable ? "shifted grid" : "no solution") + ", iparam(6) = " +
                                std::to_string(in_b);
      SolverCall c(11);
      c.iparam[ip::cgs] = -121;
      c.iparam[ip::solution_in_b] = in_b;
      std::vector<double> a = A.a, b = given, x(given.size(), 0.0);
      std::vector<int> ia = A.ia, ja = A.ja;
      const int error = c.call(13, s.n, a, ia, ja, &b, &x);
      std::printf("%s: error %d, iparam(20) %d\n", where.c_str(), error, c.iparam[ip::cgs_iterations]);
      if (!solvable) {
        EXPECT_EQ(error, -4) << where;
        EXPECT_EQ(std::memcmp(b.data(), given.data(), given.size() * sizeof(double)), 0)
            << where << ": b no longer holds the right-hand side";
        bool finite = true, nonzero = false;
        for (double v : x) finite = finite && std::isfinite(v), nonzero = nonzero || v != 0.0;
        EXPECT_TRUE(finite && nonzero) << where << ": the failed iterate is not in x";
      } else {
        EXPECT_EQ(error, 0) << where;
        Outcome o;
        o.x = unflat(in_b == 1 ? b : x, false);
        EXPECT_LE(sparse_omega(s, 11, o), double_bound) << where;
        if (in_b == 0) EXPECT_EQ(b, given) << where;
      }
    }
  }
}

// A CG/CGS failure names what can make it converge, to try in turn: the
// 30 x 30 grid as D A D with D random powers of two in 2^-40..2^40, type
// -2 without the matching (74 to 79 perturbed pivots), fails CG (iparam(4)
// = 62 and 61, -4 with iparam(20) < 0); its block names the weighted
// matching and scaling first and refinement in place of CG/CGS, and the
// matching then converges to a right x.
TEST(AccuracyPolicyCg, AFailureNamesTheMatchingThatSolvesIt) {
  for (std::uint32_t seed : {1u, 2u}) {
    std::vector<double> back;
    const System s = scaled(with_rhs(grid(30, 0.0), 1, 16), -2, seed, 40, back);
    const vqsupport::Csr A = csr_of(s, -2);
    for (int cg : {62, 61}) {
      std::string block;
      for (int matching : {0, 1}) {
        const std::string where = "seed " + std::to_string(seed) + ", iparam(4) " + std::to_string(cg) +
                                  ", matching " + std::to_string(matching);
        SolverCall c(-2);
        c.iparam[ip::cgs] = cg;
        c.iparam[ip::scaling] = c.iparam[ip::matching] = matching;
        c.message_level = 1;
        std::vector<double> a = A.a, b = flat(s.b, false), x(b.size(), 0.0);
        std::vector<int> ia = A.ia, ja = A.ja;
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        const int error = c.call(13, s.n, a, ia, ja, &b, &x);
        (void)::testing::internal::GetCapturedStdout();
        block = ::testing::internal::GetCapturedStderr();
        if (matching == 0) {
          ASSERT_EQ(error, -4) << where;
          EXPECT_LT(c.iparam[ip::cgs_iterations], 0) << where;
          const std::vector<Settings> remedies = named_remedies(block, {});
          ASSERT_FALSE(remedies.empty()) << where << "\n" << block;
          EXPECT_EQ(remedies.front().matching, 1) << where << "\n" << block;
          EXPECT_NE(block.find("refinement in place of CG/CGS"), std::string::npos) << where << "\n" << block;
        } else {
          ASSERT_EQ(error, 0) << where << "\n" << block;
          Outcome o;
          o.x = unflat(x, false);
          EXPECT_LE(sparse_omega(s, -2, o), double_bound) << where;
        }
      }
    }
  }
}

// A solve refines and iterates on the values of its call, not on those last
// factorized: with the symmetric weighted matching (iparam(13) = 2), whose
// copy of the matrix in its 2x2 pattern the library keeps, a phase 33 given
// other values of the same pattern returns an x of those values or an error,
// for CG/CGS preconditioned by the old factor and for a refinement that
// iparam(8) forces (before, all three iterated on the old values and
// returned their solution with 0).  A 7 x 7 indefinite matrix whose row 1 holds only
// its diagonal, 1.0884 and then 1.9101, so that x_1 tells which it solved.
TEST(AccuracyPolicyCg, ASolveIteratesOnTheValuesOfItsCall) {
  const auto matrix = [](const std::vector<double>& v) {
    System s;
    s.n = 7;
    s.add(1, 1, v[0]), s.add(2, 2, v[1]), s.add(3, 3, v[2]), s.add_sym(3, 4, v[3]), s.add_sym(3, 6, v[4]);
    s.add(4, 4, v[5]), s.add(5, 5, v[6]), s.add(6, 6, v[7]), s.add(7, 7, v[8]);
    for (int i = 0; i < s.n; ++i) s.b.push_back(std::sin(1.3 * i + 0.2));
    return s;
  };
  const System first = matrix({1.0884, 1.35369, 2.91797, 0.388099, -0.69778, -2.3593, -1.15377, 2.59423, 1.73189});
  const System second = matrix({1.9101, -1.58043, 1.77547, 0.345488, -0.346884, 2.20866, 1.18321, 1.8506, -1.27777});
  struct Setting {
    const char* name;
    int cgs;          // iparam(4): tolerance 1e-8, 150 iterations
    int refinement;   // iparam(8)
    bool solves;      // it reaches the second system's x (CGS breaks down, refinement diverges: -4)
  };
  const Setting settings[] = {{"CG", -82, 0, true}, {"CGS", -81, 0, false}, {"refinement", 0, 2, false}};
  for (const Setting& set : settings) {
    SolverCall c(-2);
    c.iparam[ip::matching] = 2;
    c.iparam[ip::scaling] = 0;
    c.iparam[ip::cgs] = set.cgs;
    c.iparam[ip::max_refinement] = set.refinement;
    const vqsupport::Csr A = csr_of(first, -2), B = csr_of(second, -2);
    std::vector<double> a = A.a, b = real_parts(first.b), x(b.size(), 0.0);
    std::vector<int> ia = A.ia, ja = A.ja;
    ASSERT_EQ(c.call(12, first.n, a, ia, ja), 0) << set.name;
    a = B.a, b = real_parts(second.b);
    Outcome o;
    o.error = c.call(33, second.n, a, ia, ja, &b, &x);
    o.x = unflat(x, false);
    if (set.solves) EXPECT_EQ(o.error, 0) << set.name;
    if (o.error == 0) EXPECT_LE(sparse_omega(second, -2, o), double_bound) << set.name << ": x_1 = " << x[0];
  }
}

// The iteration budget of a positive selector is estimated per right-hand
// side: sixteen copies of one column in one call fare as the column alone,
// with the same iterations to one (the block's products round otherwise) (before, a block got a budget about sixteen
// times smaller, and blocks on float factors failed where each column
// returned 0).
TEST(AccuracyPolicyCg, ABlockOfColumnsGetsTheBudgetOfOne) {
  // A 2D grid: its factorization costs few solves, so that the budget is
  // small to begin with.
  const System s = helmholtz(60, -1e-3);
  const vqsupport::Csr A = csr_of(s, 11);
  int iterations = -1;
  for (int nb : {1, 16}) {
    SolverCall c(11);
    c.iparam[ip::cgs] = 121;  // CGS, 1e-12
    c.iparam[ip::single_precision] = 1;
    c.nb = nb;
    std::vector<double> a = A.a, b(static_cast<std::size_t>(A.n) * nb), x(b.size(), 0.0);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = 1.0 + 0.1 * static_cast<double>((i % A.n) % 7);
    std::vector<int> ia = A.ia, ja = A.ja;
    EXPECT_EQ(c.call(13, A.n, a, ia, ja, &b, &x), 0) << nb;
    if (nb == 1) iterations = c.iparam[ip::cgs_iterations];
    EXPECT_LE(std::abs(c.iparam[ip::cgs_iterations] - iterations), 1) << nb;
  }
  EXPECT_GE(iterations, 2);
}

// ---------------------------------------------------------------- pivots at rounding level

// Every form of factor finds the pivot that rounding alone leaves of a
// singular matrix: the Neumann Laplacian of a 10^3 grid (constants span its
// kernel) with a perturbation too small to touch that pivot (1e-16) has its
// solve refined and checked, while the Dirichlet Laplacian of the same grid
// is solved once; in other units (symmetric scaling by powers of two for
// the Cholesky and LDL^T forms, whose pivots then scale with their terms)
// the same.  Forms: LDL^T with 1x1 pivots and with Bunch-Kaufman pivots
// (real, complex symmetric, Hermitian), LU with row interchanges (type 1)
// and with complete pivoting (type 11, 13), float factors, and factors of
// the matrix the matching scaled (types -2 and 11, iparam(11) = iparam(13)
// = 1).
TEST(AccuracyPolicyPivots, EveryFactorFindsAPivotAtRoundingLevel) {
  struct Form {
    const char* name;
    int type;
    int pivoting;      // iparam(21)
    int precision;     // iparam(29)
    int matching = 0;  // iparam(11) = iparam(13)
  };
  const Form forms[] = {{"ldlt_1x1", -2, 0, 0},         {"ldlt_bunch_kaufman", -2, 1, 0}, {"complex_ldlt", 6, 1, 0},
                        {"hermitian_ldlt", -4, 1, 0},    {"lu_partial", 1, 0, 0},         {"lu_complete", 11, 0, 0},
                        {"complex_lu", 13, 0, 0},        {"float_ldlt", -2, 0, 1},        {"float_lu", 11, 0, 1},
                        {"ldlt_scaled", -2, 1, 0, 1},    {"lu_scaled", 11, 0, 0, 1}};
  for (const Form& f : forms) {
    for (bool singular : {true, false}) {
      System s = neumann(10, 0.0);
      if (!singular)
        for (std::size_t k = 0; k < s.v.size(); ++k)
          if (s.r[k] == s.c[k]) s.v[k] = 6.0;
      std::vector<zcomplex> x0(static_cast<std::size_t>(s.n));
      for (int i = 0; i < s.n; ++i) x0[i] = std::sin(0.3 * i);
      s.b = multiply(s, x0.data());
      for (std::uint32_t seed : {0u, 5u}) {
        // The storage of the real type with the same pattern; complex
        // types take the values with zero imaginary parts.
        const int storage = (f.type == 6 || f.type == -4) ? -2 : (f.type == 13 ? 11 : f.type);
        const bool symmetric = storage == -2;
        std::vector<double> col;
        const System u = seed != 0 && symmetric ? scaled(s, storage, seed, 10, col) : s;
        const vqsupport::Csr A = csr_of(u, storage);
        const int w = (f.type == 6 || f.type == -4 || f.type == 13) ? 2 : 1;
        std::vector<double> a(A.a.size() * w, 0.0), b(u.b.size() * w, 0.0);
        for (std::size_t k = 0; k < A.a.size(); ++k) a[k * w] = A.a[k];
        for (std::size_t k = 0; k < u.b.size(); ++k) b[k * w] = u.b[k].real();
        SolverCall c(f.type);
        c.iparam[ip::pivoting] = f.pivoting;
        c.iparam[ip::single_precision] = f.precision;
        c.iparam[ip::perturbation] = 16;
        c.iparam[ip::scaling] = c.iparam[ip::matching] = f.matching;
        std::vector<double> x(b.size(), 0.0);
        std::vector<int> ia = A.ia, ja = A.ja;
        const int error = c.call(13, u.n, a, ia, ja, &b, &x);
        const std::string where = std::string(f.name) + (singular ? ", singular" : ", nonsingular") +
                                  (seed != 0 && symmetric ? ", other units" : "");
        EXPECT_EQ(error, 0) << where;
        EXPECT_EQ(c.iparam[ip::perturbed_pivots], 0) << where;
        if (singular) {
          EXPECT_GE(c.iparam[ip::refinement_steps], 1) << where;
        } else {
          EXPECT_EQ(c.iparam[ip::refinement_steps], 0) << where;
        }
      }
    }
  }
}


// A pivot small against its row and its column is never taken as exact,
// even where no terms formed it: a 4 x 4 whose pivot 2^-57 is given in row 3
// = (1.0625, 0, 2^-57, 0) and column 3 = (0, -0.375, 2^-57, 0) (singular
// to working precision once equilibrated; explicit zeros keep the pattern
// symmetric), where partial pivoting interchanges rows 1 and 3 within the
// last supernode, factored with a perturbation too small to touch it
// (iparam(10) = 20): phase 33 after phase 12, as given and transposed, on
// both orderings, is refined or refused, never handed back unchecked.
TEST(AccuracyPolicyPivots, ASmallPivotIsNeverTakenAsExact) {
  System s;
  s.n = 4;
  s.add(1, 1, 1.0), s.add(1, 3, 0.0);
  s.add(2, 2, -0.625), s.add(2, 3, -0.375);
  s.add(3, 1, 1.0625), s.add(3, 2, 0.0), s.add(3, 3, 0x1p-57);
  s.add(4, 4, 0.875);
  s.b = {1.0, 1.25, 1.5, 1.75};
  for (int type : {1, 3})
    for (int ordering : {0, 2})
      for (int transposed : {0, 1}) {
        const bool cplx = complex_type(type);
        const vqsupport::Csr A = csr_of(s, type);
        SolverCall c(type);
        c.iparam[ip::perturbation] = 20;
        c.iparam[ip::ordering] = ordering;
        c.iparam[ip::transposed] = transposed;
        std::vector<double> a = A.a, b = flat(s.b, cplx), x(b.size(), 0.0);
        std::vector<int> ia = A.ia, ja = A.ja;
        const std::string where = "type " + std::to_string(type) + ", iparam(2) = " + std::to_string(ordering) +
                                  (transposed ? ", transposed" : "");
        ASSERT_EQ(c.call(12, s.n, a, ia, ja), 0) << where;
        ASSERT_EQ(c.iparam[ip::perturbed_pivots], 0) << where;
        const int error = c.call(33, s.n, a, ia, ja, &b, &x);
        EXPECT_TRUE(error != 0 || c.iparam[ip::refinement_steps] >= 1)
            << where << ": solved once with a pivot of 2^-57 against entries of size 1";
      }
}

// ---------------------------------------------------------------- blocks of right-hand sides

// A block of right-hand sides is refined and judged column by column: each
// column of a block of 26 gets the verdict it gets alone, and the block the
// worst code (with the step code of a column refused alone) and the most
// steps of its columns alone.  Both systems are
// complex (values times 1 + 0.3i), type 13 without the matching, solved
// transposed: sym8 (two perturbed pivots, refinement needed) with its
// right-hand side at column 13 among random ones, ones in the range
// (A^T x0) and a zero column; and the Neumann Laplacian of a 5^3 grid
// (singular, a pivot at rounding level) whose column 13 alone is outside
// the range.
TEST(AccuracyPolicyBlocks, EachColumnFaresAsAlone) {
  const vqsupport::OneBlasThread one_blas_thread;
  const int nb = 26, interest = 13, zero = 5;
  for (bool singular : {false, true}) {
    System s = singular ? neumann(5, 0.0) : sym8();
    const std::vector<zcomplex> given = s.b;
    for (zcomplex& v : s.v) v *= zcomplex(1.0, 0.3);
    // Random columns and columns in the range, or only the latter.
    s = with_rhs(s, nb, 27, false, true);
    if (singular)
      for (int c = 0; c < nb; c += 2) {
        const System one = with_rhs(s, 1, 100u + static_cast<std::uint32_t>(c), true, true);
        std::copy(one.b.begin(), one.b.end(), s.b.begin() + static_cast<std::ptrdiff_t>(c) * s.n);
      }
    zcomplex* const col = s.b.data() + static_cast<std::ptrdiff_t>(interest) * s.n;
    if (singular) {
      col[0] += 1.0;  // out of the range
    } else {
      std::copy(given.begin(), given.end(), col);
    }
    std::fill_n(s.b.begin() + static_cast<std::ptrdiff_t>(zero) * s.n, s.n, 0.0);
    const Settings set = transposed(unmatched());
    const AccuracyJudge judge = judge_of(s, set);
    const Outcome block = solve(s, 13, set);
    const std::string name = singular ? "neumann_5" : "sym8";
    if (!singular) EXPECT_EQ(block.perturbed, 2) << "the system no longer has two perturbed pivots";
    int worst = 0, most = 0;
    std::vector<int> step_codes;  // of the columns refused alone
    for (int c = 0; c < nb; ++c) {
      System one = s;
      one.nb = 1;
      one.b.assign(s.b.begin() + static_cast<std::ptrdiff_t>(c) * s.n,
                   s.b.begin() + static_cast<std::ptrdiff_t>(c + 1) * s.n);
      const Outcome alone = solve(one, 13, set);
      Outcome in_block = block;
      in_block.x.assign(block.x.begin() + static_cast<std::ptrdiff_t>(c) * s.n,
                        block.x.begin() + static_cast<std::ptrdiff_t>(c + 1) * s.n);
      const Verdict va = verdict_of(judge, one, alone, {}, set, true);
      const Verdict vb = verdict_of(judge, one, in_block, {}, set, true);
      std::ostringstream out;
      out << name << " column " << c << ": alone " << describe(alone, va) << "; in the block omega " << vb.omega
          << (vb.right ? ", right" : ", wrong");
      const std::string where = out.str();
      if (c == interest || c == zero || va.right != vb.right) std::printf("%s\n", where.c_str());
      EXPECT_EQ(va.right, vb.right) << where;
      if (alone.error == 0) EXPECT_TRUE(va.right) << where;
      if (alone.error != 0) worst = alone.error, step_codes.push_back(alone.step_code);
      most = std::max(most, alone.steps);
    }
    std::printf("%s block: %s\n", name.c_str(), describe(block, verdict_of(judge, s, block, {}, set, true)).c_str());
    EXPECT_EQ(block.error, worst) << name;
    // A column whose measures sit at their rounding level may take one step
    // more or less in the block, whose solves round otherwise.
    EXPECT_NEAR(block.steps, most, 1) << name;
    const bool known = std::find(step_codes.begin(), step_codes.end(), block.step_code) != step_codes.end();
    if (block.error != 0)
      EXPECT_TRUE(known) << name << ": the block's step code " << block.step_code << " is that of no column alone";
    if (singular) EXPECT_EQ(block.error, -4) << name << ": column " << interest << " has no solution";
  }
}

// cplx23 (23 x 23 complex, condition about 200) with its 8 right-hand
// sides, solved transposed with the scaling alone, a pivot perturbation of
// 1e-13 (three pivots perturbed) and the parallel factorization and solve
// on four threads: the block and each of its columns alone are solved,
// each x right.
TEST(AccuracyPolicyBlocks, AWellConditionedBlockAndItsColumnsAreSolved) {
  const vqsupport::OneBlasThread one_blas_thread;
  const System s = system_with_rhs_file("cplx23");
  ASSERT_EQ(s.nb, 8);
  Settings set = transposed();
  set.threads = 4;
  set.perturbation = 13;
  set.matching = 0;
  set.scaling = 1;
  set.parallel_factor = 1;
  set.parallel_solve = 1;
  set.apart = 1;
  const AccuracyJudge judge = judge_of(s, set);
  const Outcome block = solve(s, 13, set);
  EXPECT_EQ(block.error, 0) << block.block;
  EXPECT_EQ(block.perturbed, 3) << "the factor no longer perturbs three pivots";
  for (int c = 0; c < s.nb; ++c) {
    System one = s;
    one.nb = 1;
    one.b.assign(s.b.begin() + static_cast<std::ptrdiff_t>(c) * s.n,
                 s.b.begin() + static_cast<std::ptrdiff_t>(c + 1) * s.n);
    const Outcome alone = solve(one, 13, set);
    const std::string where = "column " + std::to_string(c + 1);
    EXPECT_EQ(alone.error, block.error) << where << "\n" << alone.block;
    Outcome in_block = block;
    in_block.x.assign(block.x.begin() + static_cast<std::ptrdiff_t>(c) * s.n,
                      block.x.begin() + static_cast<std::ptrdiff_t>(c + 1) * s.n);
    for (const Outcome* o : {&alone, static_cast<const Outcome*>(&in_block)}) {
      if (o->error != 0) continue;
      const Verdict v = verdict_of(judge, one, *o, {}, set, true);
      EXPECT_TRUE(v.right) << where << (o == &alone ? " alone: " : " in the block: ") << describe(*o, v);
    }
  }
}

// Exactly singular systems whose b lies outside the range are never solved,
// whatever the ordering, the team, the refinement steps and the units:
// dup22 (a random 22 x 22 whose rows 1 and 12 and columns 1 and 12 are
// equal) as type 1 with both nested dissections on one to four threads,
// and the 40 x 40 of integers whose last row and column sum two others as
// -2 in units up to 2^20.  Their factors show the zero pivot only through
// rounding, so that the estimate of the condition reads 1e15 to 1e16 with
// the balance's weights and may read a little less with the Perron
// weights: that difference is rounding, and "singular" stands.
TEST(AccuracyPolicySingular, ASystemWithoutSolutionIsNeverSolved) {
  const vqsupport::OneBlasThread one_blas_thread;
  struct Run {
    std::string name;
    int type;
    System s;
    Settings set;
    int spread;
  };
  std::vector<Run> runs;
  const System dup22 = system_with_rhs_file("dup22");
  for (int ordering : {0, 1})
    for (int threads = 1; threads <= 4; ++threads)
      for (int steps : {0, 20}) {
        Settings set = with_refinement(steps);
        set.parallel_ordering = ordering;
        set.threads = threads;
        set.apart = 1;
        runs.push_back({"dup22 iparam(28) " + std::to_string(ordering) + ", " + std::to_string(threads) +
                            " threads, iparam(8) " + std::to_string(steps),
                        1, dup22, set, 1});
      }
  runs.push_back({"sum_of_rows_40", -2, sum_of_rows_40(), {}, 20});
  for (const Run& r : runs) {
    for (std::uint32_t seed = 0; seed <= 3; ++seed) {
      std::vector<double> back;
      const System u = seed == 0 ? r.s : scaled(r.s, r.type, seed, r.spread, back);
      const Outcome o = solve(u, r.type, r.set);
      const std::string where = r.name + (seed == 0 ? " as given" : " in units " + std::to_string(seed));
      std::printf("%s: %s\n", where.c_str(), describe(o).c_str());
      EXPECT_EQ(o.error, -4) << where << "\n" << o.block;
      // "No solution found", "cannot be told", or a factorization of type 1
      // that met an exact zero pivot.
      EXPECT_TRUE(o.step_code == -118 || o.step_code == -116 || o.step_code == -1) << where << "\n" << o.block;
    }
  }
}

// The block of a "no solution found" prints the estimate of the condition
// so that it reads at or above the line it crossed (dup22 with the
// parallel nested dissection: 1.24e15 against 2^50 = 1.126e15), and names
// no overflow where none happened (the other findings' words:
// ErrorBlockExplains.ASolveCheckSaysWhatItFoundAboutA).
TEST(AccuracyPolicySingular, TheBlockPrintsAnEstimateAtTheLineAsAtLeastTheLine) {
  Settings nested = {};
  nested.parallel_ordering = 1;
  nested.apart = 1;
  const Outcome o = solve(system_with_rhs_file("dup22"), 1, nested);
  ASSERT_EQ(o.step_code, -118) << o.block;
  EXPECT_NE(o.block.find("at least 2^50 = 1.1259e+15"), std::string::npos) << o.block;
  EXPECT_EQ(o.block.find("overflow"), std::string::npos) << o.block;
}

// ---------------------------------------------------------------- partial solves

// A partial solve is not refined, so a factor that needs refinement cannot
// hand back its marked values unchecked.  The Neumann Laplacian of a 10^3
// grid (constants span its kernel) as type 1 with a perturbation too small
// to touch its last pivot (iparam(10) = 16) holds a pivot formed by
// cancellation: a compact partial solve (iparam(31) = 2) of 20 marked
// unknowns with b summing to 1 (no solution) is refused, by the solve or by
// the factorization, never 0.  The Dirichlet Laplacian of the same grid
// returns 0 with the marked entries of the dense solution.
TEST(AccuracyPolicyPartialSolve, AFactorThatNeedsRefinementIsNotSolvedOnce) {
  for (bool singular : {true, false}) {
    System s = neumann(10, 0.0);
    if (!singular)
      for (std::size_t k = 0; k < s.v.size(); ++k)
        if (s.r[k] == s.c[k]) s.v[k] = 6.0;
    const vqsupport::Csr A = csr_of(s, 1);
    std::vector<int> perm(static_cast<std::size_t>(s.n), 0), marked;
    for (int i = 7; i < s.n; i += 50) perm[i] = 1, marked.push_back(i);
    std::vector<double> b(marked.size()), x(marked.size(), 0.0);
    for (std::size_t j = 0; j < marked.size(); ++j) b[j] = 0.05 + 0.01 * (static_cast<double>(j % 5) - 2.0);
    SolverCall c(1);
    c.iparam[ip::perturbation] = 16;
    c.iparam[ip::partial_solve] = 2;
    c.message_level = 1;
    std::vector<double> a = A.a, bb = b;
    std::vector<int> ia = A.ia, ja = A.ja;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const int error = c.call(13, s.n, a, ia, ja, &bb, &x, &perm);
    (void)::testing::internal::GetCapturedStdout();
    const std::string block = ::testing::internal::GetCapturedStderr();
    std::printf("%s: error %d, step code %d, perturbed %d\n", singular ? "neumann" : "dirichlet", error,
                step_code_of(block), c.iparam[ip::perturbed_pivots]);
    if (singular) {
      EXPECT_NE(error, 0) << "marked values handed back for a system without a solution\n" << block;
      continue;
    }
    ASSERT_EQ(error, 0) << block;
    std::vector<double> D = real_parts(dense_of(s)), full(static_cast<std::size_t>(s.n), 0.0);
    for (std::size_t j = 0; j < marked.size(); ++j) full[marked[j]] = b[j];
    std::vector<int> piv(static_cast<std::size_t>(s.n));
    int n = s.n, one = 1, info = 0;
    dgesv_(&n, &one, D.data(), &n, piv.data(), full.data(), &n, &info);
    ASSERT_EQ(info, 0);
    for (std::size_t j = 0; j < marked.size(); ++j)
      EXPECT_NEAR(x[j], full[marked[j]], 1e-12 * std::fabs(full[marked[j]]) + 1e-15) << "marked unknown " << marked[j];
  }
}

// A solve of one part (iparam(26) = 1, the forward substitution) of the same
// Neumann factor is refused for the pivot at rounding level, and its block
// says so (not growth); the Dirichlet factor's forward part returns 0.
TEST(AccuracyPolicyPartialSolve, APartOfAFactorWithAPivotAtRoundingLevelIsRefusedForIt) {
  for (bool singular : {true, false}) {
    System s = neumann(10, 0.0);
    if (!singular)
      for (std::size_t k = 0; k < s.v.size(); ++k)
        if (s.r[k] == s.c[k]) s.v[k] = 6.0;
    const vqsupport::Csr A = csr_of(s, 1);
    SolverCall c(1);
    c.iparam[ip::perturbation] = 16;
    c.iparam[ip::solve_parts] = 1;
    c.iparam[ip::solution_in_b] = 1;
    c.message_level = 1;
    std::vector<double> a = A.a, b(static_cast<std::size_t>(s.n), 1.0), x(b.size(), 0.0);
    std::vector<int> ia = A.ia, ja = A.ja;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const int error = c.call(13, s.n, a, ia, ja, &b, &x);
    (void)::testing::internal::GetCapturedStdout();
    const std::string block = ::testing::internal::GetCapturedStderr();
    if (!singular) {
      EXPECT_EQ(error, 0) << block;
      continue;
    }
    EXPECT_EQ(error, -4) << block;
    EXPECT_EQ(step_code_of(block), -119) << block;
    EXPECT_NE(block.find("a solve of one part (iparam(26))"), std::string::npos) << block;
    EXPECT_NE(block.find("a pivot lies at rounding level"), std::string::npos) << block;
    EXPECT_EQ(block.find("grew"), std::string::npos) << block;
  }
}

}  // namespace
