// The accuracy policy on random systems: small sparse systems of every type
// a user would pick, made singular, inconsistent, badly scaled or nearly
// singular, as given and in random units, judged by the dense judge
// (tests/support/accuracy_judge.hpp) on the equilibrated system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "../support/accuracy_judge.hpp"
#include "../support/blas_threads.hpp"
#include "../support/iparam_index.hpp"
#include "solver_fixture.hpp"

namespace {

using velquor::test::SolverCall;
using vqsupport::AccuracyJudge;
using vqsupport::Verdict;
using zcomplex = std::complex<double>;

struct Kind {
  int type;
  int precision;  // iparam(29)
};

bool complex_type(int type) { return type == 13 || type == 6 || type == 3 || type == -4; }
bool symmetric_type(int type) { return type == -2 || type == 6 || type == -4; }

enum class Generator {
  nonsingular,
  duplicate_rows,
  empty_row,
  rank_deficient_block,
  null_vector_noise,
  scaled_rows,
  tiny_pivot,
  null_vector_1e_15,
  null_vector_1e_12,
  null_vector_1e_8,
};
constexpr int generators = 10;
const char* name_of(Generator g) {
  static const char* const names[] = {"nonsingular",       "duplicate_rows",    "empty_row",
                                      "rank_deficient_block", "null_vector_noise", "scaled_rows",
                                      "tiny_pivot",        "null_vector_1e-15", "null_vector_1e-12",
                                      "null_vector_1e-8"};
  return names[static_cast<int>(g)];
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

// A dense system (column-major, every entry) and how it is solved.
struct RandomSystem {
  int n = 0;
  std::vector<zcomplex> D, b;
  Generator generator = Generator::nonsingular;
  bool transposed = false;  // iparam(12) = 1: op(A) = A^T
};

// Three random entries a row and a diagonal made dominant by 4, then made
// singular, inconsistent, badly scaled or nearly singular by the
// generator; b random or op(A) x0.
RandomSystem random_system(int type, Generator g, bool consistent, bool transposed, Lcg& rng) {
  const bool cplx = complex_type(type), sym = symmetric_type(type), herm = type == -4;
  const auto value = [&] { return zcomplex(rng.next(), cplx ? rng.next() : 0.0); };
  const auto mirror = [&](zcomplex v) { return herm ? std::conj(v) : v; };
  RandomSystem s;
  s.generator = g;
  s.transposed = transposed;
  const int n = s.n = 6 + rng.index(35);
  std::vector<zcomplex>& D = s.D;
  D.assign(static_cast<std::size_t>(n) * n, 0.0);
  const auto at = [&](int i, int j) -> zcomplex& { return D[i + static_cast<std::size_t>(j) * n]; };
  for (int i = 0; i < n; ++i) {
    at(i, i) += 4.0;
    for (int k = 0; k < 3; ++k) {
      const int j = rng.index(n);
      const zcomplex v = value();
      at(i, j) += herm && j == i ? zcomplex(v.real()) : v;
      if (sym && j != i) at(j, i) = mirror(at(i, j));
    }
  }
  const int p = rng.index(n), q = (p + 1 + rng.index(n - 1)) % n;
  // Row and column p repeat row and column q.
  const auto duplicate = [&](int p, int q) {
    for (int j = 0; j < n; ++j) at(p, j) = at(q, j);
    if (sym) {
      for (int i = 0; i < n; ++i) at(i, p) = at(i, q);
      at(p, p) = at(q, q);
    }
  };
  // A := P^T A P (P^H A P for the real and Hermitian types) for the
  // symmetric types, A P otherwise, P = I - v v^H, v random of norm 1;
  // then `noise` times random values on the diagonal.
  const auto project = [&](double noise) {
    std::vector<zcomplex> v(static_cast<std::size_t>(n));
    double norm = 0.0;
    for (auto& e : v) e = value(), norm += std::norm(e);
    for (auto& e : v) e /= std::sqrt(norm);
    std::vector<zcomplex> Av(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) Av[i] += at(i, j) * v[j];
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) at(i, j) -= Av[i] * std::conj(v[j]);
    if (sym) {
      // Q B with Q = P (real, Hermitian) or P^T = I - conj(v) v^T (complex
      // symmetric): B - u (t^T B).
      const bool transpose_p = cplx && !herm;
      std::vector<zcomplex> tB(static_cast<std::size_t>(n), 0.0);
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) tB[j] += (transpose_p ? v[i] : std::conj(v[i])) * at(i, j);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) at(i, j) -= (transpose_p ? std::conj(v[i]) : v[i]) * tB[j];
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j) {
          const zcomplex m = 0.5 * (at(i, j) + mirror(at(j, i)));
          at(i, j) = m, at(j, i) = mirror(m);
        }
        if (herm) at(i, i) = at(i, i).real();
      }
    }
    for (int i = 0; i < n; ++i) at(i, i) += noise * rng.next();
  };
  switch (g) {
    case Generator::nonsingular:
      break;
    case Generator::duplicate_rows:  // row p := row q (and column, for the symmetric types)
      duplicate(p, q);
      break;
    case Generator::empty_row:  // row p empty except a zero diagonal (the storage keeps it)
      for (int j = 0; j < n; ++j) {
        at(p, j) = 0.0;
        if (sym) at(j, p) = 0.0;
      }
      break;
    case Generator::rank_deficient_block: {  // the leading 4 x 4 block of rank 2
      const int m = std::min(4, n);
      if (herm) {
        for (int i = 2; i < m; ++i) duplicate(i, i - 2);
        break;
      }
      for (int i = 2; i < m; ++i)
        for (int j = 0; j < n; ++j) at(i, j) = at(i - 2, j);
      if (sym)
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < i; ++j) at(j, i) = at(i, j);
      break;
    }
    case Generator::null_vector_noise:  // a projected-out null vector plus 1e-10 noise
      project(1e-10);
      break;
    case Generator::scaled_rows: {  // rows (and columns) scaled by 10^-4 .. 10^-13, nonsingular
      for (int t = 0; t < 3; ++t) {
        const int r = rng.index(n);
        const double f = std::pow(10.0, -4.0 - 9.0 * (0.5 * (rng.next() + 1.0)));
        for (int j = 0; j < n; ++j) at(r, j) *= f;
        if (sym)
          for (int i = 0; i < n; ++i) at(i, r) *= f;
      }
      break;
    }
    case Generator::tiny_pivot:  // unknown p decoupled with the pivot 1e-14
      for (int j = 0; j < n; ++j) at(p, j) = at(j, p) = 0.0;
      at(p, p) = 1e-14;
      break;
    case Generator::null_vector_1e_15:
      project(1e-15);
      break;
    case Generator::null_vector_1e_12:
      project(1e-12);
      break;
    case Generator::null_vector_1e_8:
      project(1e-8);
      break;
  }
  s.b.assign(static_cast<std::size_t>(n), 0.0);
  if (consistent) {
    std::vector<zcomplex> x0(static_cast<std::size_t>(n));
    for (auto& e : x0) e = value();
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) s.b[i] += (transposed ? at(j, i) : at(i, j)) * x0[j];
  } else {
    for (auto& e : s.b) e = value();
  }
  return s;
}

struct Solved {
  int error = 0;
  int steps = 0;            // iparam(7)
  std::vector<zcomplex> x;  // in the units of the given system
  std::string block;
};

// Phase 13 on R A C (rows by rs, columns by cs) with b scaled by the rows of
// op(R A C); x mapped back to the given units.  matching: iparam(11) =
// iparam(13), -1 the type's default.
Solved run(const RandomSystem& s, const Kind& kind, const std::vector<double>& rs, const std::vector<double>& cs,
        int matching = -1) {
  const int n = s.n, type = kind.type;
  const bool cplx = complex_type(type), sym = symmetric_type(type);
  const auto at = [&](int i, int j) { return s.D[i + static_cast<std::size_t>(j) * n]; };
  std::vector<int> ia{1}, ja;
  std::vector<double> a, b, x(static_cast<std::size_t>(n) * (cplx ? 2 : 1), 0.0);
  const std::vector<double>& with_b = s.transposed ? cs : rs;
  for (int i = 0; i < n; ++i) {
    for (int j = sym ? i : 0; j < n; ++j) {
      if (at(i, j) == zcomplex(0.0) && i != j) continue;
      const zcomplex v = at(i, j) * rs[i] * cs[j];
      ja.push_back(j + 1), a.push_back(v.real());
      if (cplx) a.push_back(v.imag());
    }
    ia.push_back(static_cast<int>(ja.size()) + 1);
    const zcomplex bi = s.b[i] * with_b[i];
    b.push_back(bi.real());
    if (cplx) b.push_back(bi.imag());
  }
  SolverCall c(type);
  c.iparam[ip::single_precision] = kind.precision;
  c.iparam[ip::transposed] = s.transposed ? 1 : 0;
  if (matching >= 0) c.iparam[ip::scaling] = c.iparam[ip::matching] = matching;
  c.message_level = 1;
  Solved r;
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  r.error = c.call(13, n, a, ia, ja, &b, &x);
  (void)::testing::internal::GetCapturedStdout();
  r.block = ::testing::internal::GetCapturedStderr();
  r.steps = c.iparam[ip::refinement_steps];
  const std::vector<double>& back = s.transposed ? rs : cs;
  r.x.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) r.x[i] = (cplx ? zcomplex(x[2 * i], x[2 * i + 1]) : zcomplex(x[i])) * back[i];
  return r;
}

// The verdict on a run by what its 0 promises: a refined solve's
// componentwise backward error within the bound of the factor's precision,
// one substitution's normwise backward error within 100 n u of that
// precision.
// One substitution promises about n u times the factor's growth.  The
// factorizations that choose their pivots by raw magnitude (no matching)
// grow by up to about 1e4 on these systems in units of 2^-20..2^20 (the
// scan lets a factor through up to growth sqrt(n) u of 1e-8): `grown`
// allows it.
Verdict verdict_of(const AccuracyJudge& judge, const RandomSystem& s, const Kind& kind, const Solved& o,
                   bool grown = false) {
  if (o.steps > 0)
    return judge.judge(o.x.data(), s.b.data(),
                       kind.precision == 1 ? vqsupport::float_accuracy_bound : vqsupport::double_accuracy_bound);
  return judge.judge_once(o.x.data(), s.b.data(),
                          kind.precision == 1 ? vqsupport::float_unit_roundoff : vqsupport::double_unit_roundoff,
                          grown ? 1e4 : 1.0);
}

// Random sparse systems of 6 to 40 unknowns of every type a user would
// pick, the real types 11 and -2 also with a float factor; the general
// types also solved transposed; b random or op(A) x0; each as given and in
// random units (powers of two 2^-20 .. 2^20, rows and columns independently
// for the general types, symmetrically for the symmetric ones).  Judged on
// the equilibrated system: no 0 with x wrong (a refined solve's
// componentwise backward error above the bound of the factor's precision,
// one substitution's normwise one above 100 n u of that precision, or a
// residual left where A is singular to working precision); no 0 for a
// system without a solution (least squares leaves more than 1e-4 of b); no
// refusal of a system of condition
// below 1e10 (the symmetric types without their matching excepted, where
// the block names the weighted matching and scaling and that setting then
// solves it).  Between 0.1 and 10 / (8 u) either code is honest, and from
// 1e10 up refusals are counted and printed.  For types 11 and 13, which
// equilibrate the matrix themselves, the units do not change the code of a
// system the judge is sure of.
TEST(AccuracyPolicyRandom, NoSolutionNeverSucceedsAndNoWellConditionedSystemIsRefused) {
  const vqsupport::OneBlasThread one_blas_thread;
  const Kind kinds[] = {{11, 0}, {13, 0}, {-2, 0}, {6, 0}, {-4, 0}, {1, 0}, {3, 0}, {11, 1}, {-2, 1}};
  constexpr int reps = 160;
  for (const Kind kind : kinds) {
    const int type = kind.type;
    const bool sym = symmetric_type(type);
    Lcg rng(4099u + static_cast<std::uint32_t>(type + 20 + 50 * kind.precision));
    int runs = 0, wrong = 0, no_solution = 0, wrongly_solved = 0, well_conditioned = 0, wrongly_refused = 0,
        solved_by_matching = 0, solved_by_double = 0, gray = 0, other_refused = 0, units_differ = 0;
    std::ostringstream refusals;
    for (int rep = 0; rep < reps; ++rep) {
      const Generator g = static_cast<Generator>(rep % generators);
      const bool consistent = (rep / generators) % 2 == 1;
      const bool transposed = !sym && (rep / (2 * generators)) % 2 == 1;
      const RandomSystem s = random_system(type, g, consistent, transposed, rng);
      const int n = s.n;
      const AccuracyJudge judge(n, s.D, transposed);
      const double least = judge.least_residual(s.b.data());
      const bool has_solution = least <= vqsupport::no_solution_residual;
      std::vector<double> rs(static_cast<std::size_t>(n)), cs(static_cast<std::size_t>(n));
      for (auto& e : rs) e = std::ldexp(1.0, rng.index(41) - 20);
      for (auto& e : cs) e = std::ldexp(1.0, rng.index(41) - 20);
      if (sym) cs = rs;
      const std::vector<double> ones(static_cast<std::size_t>(n), 1.0);
      int given_error = 0;
      for (bool in_units : {false, true}) {
        const std::vector<double>& r = in_units ? rs : ones;
        const std::vector<double>& c = in_units ? cs : ones;
        const Solved o = run(s, kind, r, c);
        ++runs;
        const Verdict v = verdict_of(judge, s, kind, o, in_units);
        std::ostringstream w;
        w << "type " << type << (kind.precision ? " float" : "") << " rep " << rep << " " << name_of(g) << " n " << n
          << (transposed ? " transposed" : "") << (consistent ? " b = op(A) x0" : " b random")
          << (in_units ? " in units" : "") << ": error " << o.error << ", steps " << o.steps << ", omega " << v.omega
          << ", normwise " << v.normwise << ", residual "
          << v.residual << ", least squares " << least << ", condition " << judge.condition();
        const std::string where = w.str();
        if (o.error == 0 && !v.right) ++wrong, ADD_FAILURE() << "0 with x wrong: " << where;
        if (!in_units) given_error = o.error;
        if (judge.gray_zone()) {
          ++gray;
          continue;
        }
        if (!has_solution) {
          ++no_solution;
          if (o.error == 0) ++wrongly_solved, ADD_FAILURE() << "no solution, yet 0: " << where;
        } else if (judge.condition() < 1e10) {
          ++well_conditioned;
          if (o.error != 0 && kind.precision != 0) {
            // A float factor too far from A to refine with, or whose solves
            // cannot tell A's condition, is refused naming the double factor
            // first, and the double factor solves it.
            const bool first = o.block.find("remedy: a double factor (iparam(29) = 0)") != std::string::npos ||
                               o.block.find("try in turn: 1) a double factor (iparam(29) = 0)") != std::string::npos;
            EXPECT_TRUE(first) << "the double factor is not the first remedy: " << where << "\n" << o.block;
            const Kind in_double{type, 0};
            Solved d = run(s, in_double, r, c);
            // The symmetric types' double factor in other units may need the
            // matching its own block names (below).
            if (d.error != 0 && sym) d = run(s, in_double, r, c, 1);
            const Verdict dv = verdict_of(judge, s, in_double, d);
            if (d.error == 0 && dv.right) {
              ++solved_by_double;
            } else {
              ++wrongly_refused;
              ADD_FAILURE() << "a well-conditioned system not solved with the double factor (error " << d.error
                            << ", omega " << dv.omega << "): " << where;
            }
          } else if (o.error != 0 && sym) {
            // The symmetric types compare raw magnitudes to perturb their
            // pivots unless the matching scales the matrix: a badly scaled
            // matrix may be refused where the block names the matching and
            // scaling, and that setting solves it.
            EXPECT_NE(o.block.find("weighted matching and scaling (iparam(11) = iparam(13) = 1)"), std::string::npos)
                << where << "\n" << o.block;
            const Solved m = run(s, kind, r, c, 1);
            const Verdict mv = verdict_of(judge, s, kind, m);
            if (m.error == 0 && mv.right) {
              ++solved_by_matching;
            } else {
              ++wrongly_refused;
              ADD_FAILURE() << "a well-conditioned system not solved with the matching (error " << m.error
                            << ", omega " << mv.omega << "): " << where;
            }
          } else if (o.error != 0) {
            ++wrongly_refused, ADD_FAILURE() << "a well-conditioned system refused: " << where << "\n" << o.block;
          }
        } else if (o.error != 0) {
          ++other_refused;
          refusals << "  " << where << "\n";
        }
        // A float factor of a matrix whose condition is not far below 1/u of
        // float rounds differently in other units (the matching's scale
        // factors are not powers of two): its verdict may differ.
        const bool float_rounding = kind.precision != 0 && judge.condition() >= 1e5;
        if (in_units && (type == 11 || type == 13) && (!has_solution || judge.condition() < 1e10) &&
            !float_rounding && o.error != given_error)
          ++units_differ, ADD_FAILURE() << "in other units " << o.error << ", as given " << given_error << ": "
                                        << where;
      }
    }
    std::printf("type %d%s: %d runs, %d returned 0 with x wrong; %d without a solution (%d returned 0); %d of "
                "condition below 1e10 (%d refused, %d solved by the matching the block names, %d by the double "
                "factor it names); %d in the gray zone; %d others refused; %d in other units with another code\n%s",
                type, kind.precision ? " float" : "", runs, wrong, no_solution, wrongly_solved, well_conditioned,
                wrongly_refused, solved_by_matching, solved_by_double, gray, other_refused, units_differ,
                refusals.str().c_str());
    EXPECT_GE(no_solution, 10) << type;
    EXPECT_GT(well_conditioned, 40) << type;
  }
}

}  // namespace
