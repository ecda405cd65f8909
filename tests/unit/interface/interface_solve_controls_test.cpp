// Solve controls of the direct path that must give the right answer or a
// refusal with the documented code: a definite factorization on an analysis
// that matched and scaled an indefinite matrix, the diagonal shortcut with
// partial solves and solve parts, partial solves asked of the partitioned
// mode, and b and x handed over as one array or as arrays that overlap.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../support/iparam_index.hpp"
#include "../support/numerics.hpp"
#include "common/blas_lapack.hpp"
#include "common/control_words.hpp"
#include "interface/handle.hpp"
#include "solver_fixture.hpp"

namespace {

using velquor::test::SolverCall;
using velquor::test::ThreadsAsRequested;
using zc = std::complex<double>;

bool complex_type(int t) { return t == 3 || t == 4 || t == -4 || t == 6 || t == 13; }
bool upper_storage(int t) { return t == 2 || t == -2 || t == 4 || t == -4 || t == 6; }
bool hermitian(int t) { return t == 4 || t == -4; }
int width(int t) { return complex_type(t) ? 2 : 1; }
std::string type_name(int t) { return t < 0 ? "minus" + std::to_string(-t) : std::to_string(t); }

constexpr int kAllTypes[] = {1, 2, -2, 3, 4, -4, 6, 11, 13};

// A sparse matrix of a type, its values held as complex numbers and handed
// to the solver as doubles (interleaved for the complex types).  Every row
// is dominated by its real diagonal (of alternating sign for the indefinite
// types), so the matrix is nonsingular read as any type of its storage;
// `spread` then scales row and column i by 8^(i mod 3), which keeps a
// definite matrix definite and gives a matching and scaling work to do.
struct Problem {
  int type = 0;
  int n = 0;
  std::vector<int> ia, ja;
  std::vector<zc> values;
  std::vector<double> a;

  // `upper` lists the off-diagonal positions (i < j, 0-based) of the
  // pattern; full storage holds each one and its mirror.
  Problem(int matrix_type, int size, const std::vector<std::pair<int, int>>& upper, bool spread, unsigned seed)
      : type(matrix_type), n(size) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const bool cpx = complex_type(type);
    std::vector<std::vector<std::pair<int, zc>>> rows(static_cast<size_t>(n));
    std::vector<double> row_sum(static_cast<size_t>(n), 0.0);
    for (const auto& [i, j] : upper) {
      const zc v(u(g), cpx ? u(g) : 0.0);
      rows[i].push_back({j, v});
      row_sum[i] += std::abs(v);
      row_sum[j] += std::abs(v);
      if (!upper_storage(type)) {
        const zc w(u(g), cpx ? u(g) : 0.0);
        rows[j].push_back({i, w});
        row_sum[i] += std::abs(w);
        row_sum[j] += std::abs(w);
      }
    }
    const bool indefinite = type == -2 || type == -4 || type == 6;
    for (int i = 0; i < n; ++i) {
      const double d = row_sum[i] + 1.0 + (i % 3);
      rows[i].push_back({i, zc(indefinite && i % 2 == 1 ? -d : d, 0.0)});
      std::sort(rows[i].begin(), rows[i].end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    }
    const auto s = [&](int i) { return spread ? static_cast<double>(1 << (3 * (i % 3))) : 1.0; };
    ia.push_back(1);
    for (int i = 0; i < n; ++i) {
      for (const auto& [j, v] : rows[i]) {
        ja.push_back(j + 1);
        values.push_back(v * s(i) * s(j));
      }
      ia.push_back(static_cast<int>(ja.size()) + 1);
    }
    for (const zc& v : values) {
      a.push_back(v.real());
      if (cpx) a.push_back(v.imag());
    }
  }

  // The matrix the stored values make when read as type t.
  vqsupport::CsrView<zc> view(int t) const {
    vqsupport::CsrView<zc> v;
    v.n = n;
    v.ia = ia.data();
    v.ja = ja.data();
    v.a = values.data();
    v.mirror = !upper_storage(t) ? vqsupport::Mirror::none
                                 : (hermitian(t) ? vqsupport::Mirror::hermitian : vqsupport::Mirror::symmetric);
    return v;
  }

  // Dense solution of A x = b (A read as type t) for nrhs columns of n.
  std::vector<zc> dense_solve(int t, std::vector<zc> b, int nrhs) const {
    std::vector<zc> d = vqsupport::dense(view(t));
    std::vector<velquor::blas_int> piv(static_cast<size_t>(n));
    velquor::blas_int info = 0;
    velquor::blas::getrf(n, n, d.data(), n, piv.data(), info);
    EXPECT_EQ(info, 0);
    velquor::blas::getrs('N', n, nrhs, d.data(), n, piv.data(), b.data(), n, info);
    EXPECT_EQ(info, 0);
    return b;
  }

  std::vector<double> flat(const std::vector<zc>& z) const {
    std::vector<double> v;
    for (const zc& e : z) {
      v.push_back(e.real());
      if (complex_type(type)) v.push_back(e.imag());
    }
    return v;
  }
  zc value(const double* v, std::size_t k) const {
    return complex_type(type) ? zc(v[2 * k], v[2 * k + 1]) : zc(v[k], 0.0);
  }
  std::vector<zc> unflat(const double* v, std::size_t count) const {
    std::vector<zc> z(count);
    for (std::size_t k = 0; k < count; ++k) z[k] = value(v, k);
    return z;
  }

  // Right-hand sides: nrhs columns of n values, fit for the type.
  std::vector<zc> rhs(int nrhs) const {
    std::vector<zc> b(static_cast<size_t>(n) * nrhs);
    for (std::size_t k = 0; k < b.size(); ++k)
      b[k] = zc(1.0 + static_cast<double>(k % 7) / 3.0, complex_type(type) ? static_cast<double>(k % 5) / 5.0 - 0.4 : 0.0);
    return b;
  }

  // Worst scaled residual over nrhs columns of the solution v (A as type t).
  double residual(int t, const double* v, const std::vector<zc>& b, int nrhs) const {
    const std::vector<zc> x = unflat(v, static_cast<std::size_t>(n) * nrhs);
    return vqsupport::worst_scaled_residual(view(t), x.data(), b.data(), nrhs);
  }
};

std::vector<std::pair<int, int>> random_pattern(int n, int per_row, unsigned seed) {
  std::mt19937 g(seed);
  std::vector<std::pair<int, int>> p;
  for (int i = 0; i + 1 < n; ++i) {
    p.push_back({i, i + 1});
    for (int k = 0; k < per_row; ++k) {
      const int j = i + 2 + static_cast<int>(g() % static_cast<unsigned>(n));
      if (j < n && std::find(p.begin(), p.end(), std::pair{i, j}) == p.end()) p.push_back({i, j});
    }
  }
  std::sort(p.begin(), p.end());
  return p;
}

std::vector<std::pair<int, int>> grid_pattern(int k) {
  std::vector<std::pair<int, int>> p;
  for (int r = 0; r < k; ++r)
    for (int c = 0; c < k; ++c) {
      if (c + 1 < k) p.push_back({r * k + c, r * k + c + 1});
      if (r + 1 < k) p.push_back({r * k + c, (r + 1) * k + c});
    }
  return p;
}

// One call of the solver entry with raw b and x (which may alias).
int call_raw(SolverCall& s, int phase, const Problem& p, std::vector<int>* perm, double* b, double* x) {
  int error = 12345, n = p.n, idummy = 0;
  std::vector<double> a = p.a;
  std::vector<int> ia = p.ia, ja = p.ja;
  velquor_abi::velquor(s.handle.data(), &s.max_fac_store, &s.matrix_number, &s.type, &phase, &n, a.data(),
                       ia.data(), ja.data(), perm != nullptr ? perm->data() : &idummy, &s.nb, s.iparam.data(),
                       &s.message_level, b, x, &error, s.dparam.data());
  return error;
}

// A caller array with guard values on both sides: `at` is where the
// library may read and write `size` doubles.
struct Guarded {
  static constexpr std::size_t pad = 16;
  static constexpr double guard = -12345.5;
  std::vector<double> all;
  std::size_t size;
  explicit Guarded(const std::vector<double>& v) : all(v.size() + 2 * pad, guard), size(v.size()) {
    std::copy(v.begin(), v.end(), all.begin() + pad);
  }
  double* at() { return all.data() + pad; }
  bool guards_intact() const {
    return std::all_of(all.begin(), all.begin() + pad, [](double v) { return v == guard; }) &&
           std::all_of(all.end() - pad, all.end(), [](double v) { return v == guard; });
  }
};

// ------------------------------------------------- a definite type on a matched analysis

// An analysis of an indefinite type with the symmetric matching and
// scaling (iparam(11) = iparam(13) = 1) puts its pairs and scaling into the
// factor's permutation; a definite factorization on it (2 after -2, 4 after
// -4 or 6) is refused with check 5 and leaves the handle usable.  The
// indefinite types of one storage may still follow each other, and without
// the matching 2 may follow -2.
struct TypeChangeCase {
  const char* name;
  int analysed;
  int factorized;
  int matching;  // iparam(11) = iparam(13)
  bool refused;
};
void PrintTo(const TypeChangeCase& c, std::ostream* os) { *os << c.name; }

class TypeChangeOnMatchedAnalysis : public ::testing::TestWithParam<TypeChangeCase> {};

TEST_P(TypeChangeOnMatchedAnalysis, DefiniteTypesAreRefusedOthersSolve) {
  const TypeChangeCase& c = GetParam();
  // The values are those of the factorizing type (definite where it is).
  const Problem p(c.factorized, 8, random_pattern(8, 3, 17u), true, 5u);
  const std::vector<zc> b0 = p.rhs(1);
  // The factorizing phase: 23, 22 then 33, or 33 on a matrix number that
  // holds no factor yet (it factorizes as 23).
  for (int route : {23, 22, 33}) {
    SCOPED_TRACE("route " + std::to_string(route));
    SolverCall s(c.analysed);
    s.iparam[0] = 1;
    s.iparam[ip::scaling] = c.matching;
    s.iparam[ip::matching] = c.matching;
    s.max_fac_store = 2;
    std::vector<double> b = p.flat(b0), x(b.size(), 7.0);
    ASSERT_EQ(call_raw(s, 12, p, nullptr, b.data(), x.data()), 0);
    s.type = c.factorized;
    s.matrix_number = route == 33 ? 2 : 1;
    if (c.refused) {
      s.message_level = 1;
      testing::internal::CaptureStderr();
      EXPECT_EQ(call_raw(s, route, p, nullptr, b.data(), x.data()), -1);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_NE(err.find("matrix_type_new " + std::to_string(c.factorized)), std::string::npos) << err;
      EXPECT_NE(err.find("a definite type needs its own analysis"), std::string::npos) << err;
      s.message_level = 0;
      EXPECT_EQ(call_raw(s, route, p, nullptr, b.data(), x.data()), -7);
      EXPECT_EQ(x, std::vector<double>(x.size(), 7.0));
      // The analysis and its factor still serve the analysed type.
      s.type = c.analysed;
      s.matrix_number = 1;
      ASSERT_EQ(call_raw(s, 33, p, nullptr, b.data(), x.data()), 0);
      EXPECT_LT(p.residual(c.analysed, x.data(), b0, 1), 1e-13);
      continue;
    }
    if (route == 22) {
      ASSERT_EQ(call_raw(s, 22, p, nullptr, b.data(), x.data()), 0);
      route = 33;
    }
    ASSERT_EQ(call_raw(s, route, p, nullptr, b.data(), x.data()), 0);
    EXPECT_LT(p.residual(c.factorized, x.data(), b0, 1), 1e-13);
  }
}

const TypeChangeCase kTypeChanges[] = {
    {"spd_after_matched_indefinite", -2, 2, 1, true},
    {"hpd_after_matched_hermitian_indefinite", -4, 4, 1, true},
    {"hpd_after_matched_complex_symmetric", 6, 4, 1, true},
    {"complex_symmetric_after_matched_hermitian", -4, 6, 1, false},
    {"hermitian_after_matched_complex_symmetric", 6, -4, 1, false},
    {"spd_after_indefinite_without_matching", -2, 2, 0, false},
    {"indefinite_after_matched_indefinite", -2, -2, 1, false},
};
INSTANTIATE_TEST_SUITE_P(Types, TypeChangeOnMatchedAnalysis, ::testing::ValuesIn(kTypeChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------- the diagonal shortcut

// A diagonal matrix of n = 7 with unknowns 1, 4 and 5 (0-based) marked.
Problem diagonal_problem(int type) { return Problem(type, 7, {}, false, 3u); }
std::vector<int> marks_of(const std::vector<int>& marked, int n = 7) {
  std::vector<int> perm(static_cast<size_t>(n), 0);
  for (int r : marked) perm[r] = 1;
  return perm;
}
const std::vector<int> kMarked = {1, 4, 5};
std::vector<int> diagonal_marks() { return marks_of(kMarked); }

// A partial solve (iparam(31) = 1 full layout, 2 and 3 compact) of a
// diagonal matrix reads and writes only the rows of its layout and gives
// the marked unknowns of the solution, in b too with iparam(6) = 1; with
// no unknown marked the compact layout has no value to touch.
TEST(DiagonalShortcutSolveControls, PartialSolveKeepsToItsLayout) {
  for (int type : kAllTypes) {
    const Problem p = diagonal_problem(type);
    for (const std::vector<int>& marked : {kMarked, std::vector<int>{}}) {
      for (int mode : {1, 2, 3}) {
        for (int nrhs : {1, 3}) {
          for (int into_b : {0, 1}) {
            SCOPED_TRACE("type " + std::to_string(type) + " iparam(31) " + std::to_string(mode) + " nrhs " +
                         std::to_string(nrhs) + " iparam(6) " + std::to_string(into_b) + " marked " +
                         std::to_string(marked.size()));
            SolverCall s(type);
            s.iparam[0] = 1;
            s.iparam[ip::partial_solve] = mode;
            s.iparam[ip::solution_in_b] = into_b;
            s.nb = nrhs;
            const int m = mode == 1 ? p.n : static_cast<int>(marked.size());
            std::vector<zc> full = p.rhs(nrhs), given;
            for (int col = 0; col < nrhs; ++col)
              for (int r = 0; r < m; ++r) given.push_back(full[col * p.n + (mode == 1 ? r : marked[r])]);
            Guarded b(p.flat(given)), x(std::vector<double>(given.size() * width(type), 0.0));
            std::vector<int> perm = marks_of(marked);
            ASSERT_EQ(call_raw(s, 13, p, &perm, b.at(), x.at()), 0);
            EXPECT_EQ(s.iparam[ip::transposed], -1);  // the shortcut answered
            EXPECT_TRUE(b.guards_intact());
            EXPECT_TRUE(x.guards_intact());
            for (int col = 0; col < nrhs; ++col)
              for (int j = 0; j < static_cast<int>(marked.size()); ++j) {
                const int r = marked[j];
                const std::size_t at = static_cast<std::size_t>(col) * m + (mode == 1 ? r : j);
                const zc want = full[col * p.n + r] / p.values[r];
                EXPECT_LT(std::abs(p.value(x.at(), at) - want), 1e-15 * std::abs(want)) << "unknown " << r;
                if (into_b) EXPECT_EQ(p.value(b.at(), at), p.value(x.at(), at)) << "unknown " << r;
              }
          }
        }
      }
    }
  }
}

// The forward part (iparam(26) = 1, into b with iparam(6) = 1) and then the
// backward part (iparam(26) = 2) divide by the diagonal once between them,
// in the full and the compact layout.
TEST(DiagonalShortcutSolveControls, ForwardThenBackwardDivideOnce) {
  for (int type : kAllTypes) {
    const Problem p = diagonal_problem(type);
    for (int mode : {0, 2}) {
      for (int nrhs : {1, 2}) {
        SCOPED_TRACE("type " + std::to_string(type) + " iparam(31) " + std::to_string(mode) + " nrhs " +
                     std::to_string(nrhs));
        SolverCall s(type);
        s.iparam[0] = 1;
        s.iparam[ip::partial_solve] = mode;
        s.nb = nrhs;
        const int m = mode == 0 ? p.n : static_cast<int>(kMarked.size());
        std::vector<zc> full = p.rhs(nrhs), given;
        for (int col = 0; col < nrhs; ++col)
          for (int r = 0; r < m; ++r) given.push_back(full[col * p.n + (mode == 0 ? r : kMarked[r])]);
        std::vector<double> b = p.flat(given), x(b.size(), 0.0);
        std::vector<int> perm = diagonal_marks();
        s.iparam[ip::solution_in_b] = 1;
        s.iparam[ip::solve_parts] = 1;
        ASSERT_EQ(call_raw(s, 13, p, &perm, b.data(), x.data()), 0);
        s.iparam[ip::solution_in_b] = 0;
        s.iparam[ip::solve_parts] = 2;
        ASSERT_EQ(call_raw(s, 33, p, &perm, b.data(), x.data()), 0);
        for (int col = 0; col < nrhs; ++col)
          for (int j = 0; j < m; ++j) {
            const int r = mode == 0 ? j : kMarked[j];
            const zc want = full[col * p.n + r] / p.values[r];
            EXPECT_LT(std::abs(p.value(x.data(), static_cast<std::size_t>(col) * m + j) - want),
                      1e-15 * std::abs(want))
                << "unknown " << r;
          }
      }
    }
  }
}

// A solution the shortcut cannot make finite (a NaN or an infinity in b or
// on the diagonal) is a numerical failure, -4, as in the driver's solves;
// the error block says why.
TEST(DiagonalShortcutSolveControls, NonFiniteSolutionIsANumericalError) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (int type : {-2, 11, 6}) {
    for (const bool in_b : {true, false}) {
      for (double bad : {nan, inf}) {
        SCOPED_TRACE("type " + std::to_string(type) + (in_b ? " b " : " a ") + std::to_string(bad));
        Problem p = diagonal_problem(type);
        std::vector<double> b = p.flat(p.rhs(1)), x(b.size(), 0.0);
        (in_b ? b : p.a)[2 * width(type)] = bad;
        SolverCall s(type);
        s.message_level = 1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(call_raw(s, 13, p, nullptr, b.data(), x.data()), -4);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("not finite"), std::string::npos) << err;
        EXPECT_EQ(s.iparam[ip::transposed], -1);
        s.message_level = 0;
        EXPECT_EQ(call_raw(s, 33, p, nullptr, b.data(), x.data()), -4);
      }
    }
  }
}

// ------------------------------------------------- a partial solve in the partitioned mode

// The partitioned solves sweep every supernode in the full layout: a
// partial solve switches the mode off (the statistics say why), and the
// ordinary solve returns the marked unknowns of the solution of A x = b
// with b zero outside them (whatever the full layout's b holds there),
// reading and writing only its layout.
struct PartitionedPartialCase {
  int parts;  // iparam(52), and as many threads
  int mode;   // iparam(31)
};
void PrintTo(const PartitionedPartialCase& c, std::ostream* os) {
  *os << "parts_" << c.parts << "_iparam31_" << c.mode;
}

class PartitionedPartialSolve : public ::testing::TestWithParam<PartitionedPartialCase> {};

TEST_P(PartitionedPartialSolve, SwitchesThePartitionedModeOffAndSolves) {
  const PartitionedPartialCase& c = GetParam();
  const ThreadsAsRequested threads;
  const int k = 18;
  const Problem p(-2, k * k, grid_pattern(k), false, 11u);
  std::vector<int> marks(static_cast<size_t>(p.n), 0), marked;
  for (int i = 3; i < p.n; i += 7) {
    marks[i] = 1;
    marked.push_back(i);
  }
  const int m = c.mode == 1 ? p.n : static_cast<int>(marked.size());
  std::vector<zc> full(static_cast<size_t>(p.n), zc(0.0));
  for (std::size_t j = 0; j < marked.size(); ++j) full[marked[j]] = zc(1.0 + static_cast<double>(j % 5), 0.0);
  const std::vector<zc> want = p.dense_solve(-2, full, 1);
  std::vector<zc> given;
  for (int r = 0; r < m; ++r) given.push_back(c.mode == 1 ? (marks[r] ? full[r] : zc(5.0)) : full[marked[r]]);

  SolverCall s(-2);
  s.iparam[0] = 1;
  s.iparam[ip::threads] = c.parts;
  s.iparam[ip::partitioned] = 1;
  s.iparam[ip::partitioned_parts] = c.parts;
  s.iparam[ip::partial_solve] = c.mode;
  s.message_level = 1;
  Guarded b(p.flat(given)), x(std::vector<double>(given.size(), 0.0));
  std::vector<int> perm = marks;
  testing::internal::CaptureStdout();
  const int error = call_raw(s, 13, p, &perm, b.at(), x.at());
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(error, 0);
  EXPECT_NE(out.find("Partitioned factorization off: not combined with a partial solve"), std::string::npos) << out;
  const auto& control = *static_cast<velquor::ControlBlock*>(s.handle[velquor::slot::basic]);
  EXPECT_EQ(velquor::comi(control, velquor::ci::partitioned), 0);
  EXPECT_EQ(velquor::comi(control, velquor::ci::partial_solve), c.mode);
  EXPECT_TRUE(b.guards_intact());
  EXPECT_TRUE(x.guards_intact());
  for (std::size_t j = 0; j < marked.size(); ++j) {
    const double got = x.at()[c.mode == 1 ? marked[j] : j];
    EXPECT_NEAR(got, want[marked[j]].real(), 1e-12 * std::max(1.0, std::abs(want[marked[j]])))
        << "unknown " << marked[j];
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, PartitionedPartialSolve,
                         ::testing::Values(PartitionedPartialCase{2, 1}, PartitionedPartialCase{2, 2},
                                           PartitionedPartialCase{2, 3}, PartitionedPartialCase{4, 1},
                                           PartitionedPartialCase{4, 2}, PartitionedPartialCase{4, 3}),
                         [](const auto& info) {
                           return "parts" + std::to_string(info.param.parts) + "_iparam31_" +
                                  std::to_string(info.param.mode);
                         });

// ------------------------------------------------- b and x as one array

// The same array handed over as b and x is solved in place, as iparam(6) =
// 1 would: every type, the solve phases 13, 23 and 33, one and several
// right-hand sides, either iparam(6), with refinement, with CG/CGS and
// with the matching that factorizes a padded 2x2 matrix (iparam(13) = 2).
struct InPlaceCase {
  const char* name;
  int iparam8;   // refinement steps
  int iparam4;   // CG/CGS
  int matching;  // iparam(11) = 1 and iparam(13) = this, when nonzero
};

TEST(SameArrayAsBAndX, IsSolvedInPlace) {
  const InPlaceCase variants[] = {
      {"plain", 0, 0, 0}, {"refinement", 3, 0, 0}, {"cgs", 0, 61, 0}, {"cg", 0, 62, 0}, {"padded", 0, 0, 2}};
  for (int type : kAllTypes) {
    const Problem p(type, 30, random_pattern(30, 2, 23u), false, 7u);
    for (const InPlaceCase& v : variants) {
      if (v.iparam4 % 10 == 2 && type != 2 && type != -2) continue;  // CG: the real symmetric types
      for (int route : {13, 23, 33}) {
        for (int nrhs : {1, 3}) {
          for (int into_b : {0, 1}) {
            SCOPED_TRACE("type " + std::to_string(type) + " " + v.name + " phase " + std::to_string(route) +
                         " nrhs " + std::to_string(nrhs) + " iparam(6) " + std::to_string(into_b));
            SolverCall s(type);
            s.iparam[0] = 1;
            s.iparam[ip::max_refinement] = v.iparam8;
            s.iparam[ip::cgs] = v.iparam4;
            s.iparam[ip::solution_in_b] = into_b;
            if (v.matching != 0) {
              s.iparam[ip::scaling] = 1;
              s.iparam[ip::matching] = v.matching;
            }
            s.nb = nrhs;
            const std::vector<zc> b0 = p.rhs(nrhs);
            std::vector<double> v0 = p.flat(b0);
            if (route != 13) ASSERT_EQ(call_raw(s, route == 33 ? 12 : 11, p, nullptr, v0.data(), v0.data()), 0);
            ASSERT_EQ(call_raw(s, route, p, nullptr, v0.data(), v0.data()), 0);
            EXPECT_LT(p.residual(type, v0.data(), b0, nrhs), 1e-12);
          }
        }
      }
    }
  }
}

// A compact partial solve and the diagonal shortcut in place: the k
// marked values (or the n values) of the one array become the solution's.
TEST(SameArrayAsBAndX, CompactPartialSolveAndDiagonalInPlace) {
  for (int type : {11, 13, -2, 6}) {
    SCOPED_TRACE("type " + std::to_string(type));
    const Problem p(type, 30, random_pattern(30, 2, 29u), false, 9u);
    std::vector<int> marks(30, 0), marked;
    for (int i = 2; i < 30; i += 4) {
      marks[i] = 1;
      marked.push_back(i);
    }
    std::vector<zc> full(30, zc(0.0)), given;
    for (std::size_t j = 0; j < marked.size(); ++j) {
      full[marked[j]] = zc(1.0 + static_cast<double>(j), complex_type(type) ? 0.5 : 0.0);
      given.push_back(full[marked[j]]);
    }
    const std::vector<zc> want = p.dense_solve(type, full, 1);
    SolverCall s(type);
    s.iparam[0] = 1;
    s.iparam[ip::partial_solve] = 2;
    std::vector<double> v = p.flat(given);
    std::vector<int> perm = marks;
    ASSERT_EQ(call_raw(s, 13, p, &perm, v.data(), v.data()), 0);
    for (std::size_t j = 0; j < marked.size(); ++j)
      EXPECT_LT(std::abs(p.value(v.data(), j) - want[marked[j]]), 1e-12 * std::max(1.0, std::abs(want[marked[j]])));

    const Problem d = diagonal_problem(type);
    SolverCall t(type);
    t.nb = 2;
    const std::vector<zc> b0 = d.rhs(2);
    std::vector<double> w = d.flat(b0);
    ASSERT_EQ(call_raw(t, 13, d, nullptr, w.data(), w.data()), 0);
    EXPECT_EQ(t.iparam[ip::transposed], -1);
    EXPECT_LT(d.residual(type, w.data(), b0, 2), 1e-15);
  }
}

// b and x that share only part of their values are refused with the input
// error (-1 with its message, -7 when silent) before anything is written;
// arrays that only touch are solved.  The extent of each array is its rows
// (n, or k in the compact layout) times the right-hand sides times the
// doubles of a value, by the direct path and by the diagonal shortcut.
TEST(SameArrayAsBAndX, PartialOverlapIsRefusedTouchingArraysAreSolved) {
  struct Case {
    const char* what;
    bool diagonal;
    int mode;  // iparam(31)
  } cases[] = {{"driver", false, 0}, {"driver compact", false, 2}, {"shortcut", true, 0}, {"shortcut compact", true, 2}};
  for (const Case& c : cases) {
    for (int type : {11, 13}) {
      const Problem p = c.diagonal ? diagonal_problem(type) : Problem(type, 7, random_pattern(7, 1, 31u), false, 13u);
      const int nrhs = 2;
      const int rows = c.mode >= 2 ? static_cast<int>(kMarked.size()) : p.n;
      const long extent = static_cast<long>(rows) * nrhs * width(type);  // doubles
      for (long shift : {1L, -1L, extent - 1, -(extent - 1), extent, -extent}) {
        SCOPED_TRACE(std::string(c.what) + " type " + std::to_string(type) + " x - b = " + std::to_string(shift) +
                     " doubles");
        const bool overlap = std::abs(shift) < extent;
        std::vector<double> buffer(static_cast<size_t>(3 * extent), 0.0);
        double* b = buffer.data() + extent;
        double* x = b + shift;
        std::vector<zc> full = p.rhs(nrhs), given;
        for (int col = 0; col < nrhs; ++col)
          for (int r = 0; r < rows; ++r) given.push_back(full[col * p.n + (c.mode >= 2 ? kMarked[r] : r)]);
        const std::vector<double> flat = p.flat(given);
        std::copy(flat.begin(), flat.end(), b);
        const std::vector<double> before = buffer;
        std::vector<int> perm = diagonal_marks();
        for (int level : {1, 0}) {
          SolverCall s(type);
          s.iparam[0] = 1;
          s.iparam[ip::partial_solve] = c.mode;
          s.nb = nrhs;
          s.message_level = level;
          testing::internal::CaptureStderr();
          const int error = call_raw(s, 13, p, &perm, b, x);
          const std::string err = testing::internal::GetCapturedStderr();
          if (overlap) {
            EXPECT_EQ(error, level ? -1 : -7);
            EXPECT_EQ(buffer, before) << "nothing is written";
            if (level) EXPECT_NE(err.find("b and x overlap in part"), std::string::npos) << err;
            continue;
          }
          ASSERT_EQ(error, 0);
          EXPECT_TRUE(std::equal(flat.begin(), flat.end(), b)) << "b is not written";
          // The marked unknowns (all of them without a partial solve) of
          // the solution with b zero outside the marked rows.
          std::vector<zc> rhs(static_cast<size_t>(p.n) * nrhs, zc(0.0));
          for (int col = 0; col < nrhs; ++col)
            for (int r = 0; r < rows; ++r) rhs[col * p.n + (c.mode >= 2 ? kMarked[r] : r)] = given[col * rows + r];
          const std::vector<zc> want = p.dense_solve(type, rhs, nrhs);
          for (int col = 0; col < nrhs; ++col)
            for (int r = 0; r < rows; ++r) {
              const zc ref = want[col * p.n + (c.mode >= 2 ? kMarked[r] : r)];
              EXPECT_LT(std::abs(p.value(x, static_cast<std::size_t>(col) * rows + r) - ref),
                        1e-12 * std::max(1.0, std::abs(ref)));
            }
          std::copy(before.begin(), before.end(), buffer.begin());
        }
      }
    }
  }
}

}  // namespace
