// The exact-order mode (iparam(34) = 1) through the public entry, for every
// kind of factor and on the analyses that keep no parts for it (a partial
// solve, the partitioned mode): one analysis, then factorizations on 1 to
// the analysis's threads, twice each, every solve on one thread: the
// solutions are the same bits.  Grids large enough that the top
// supernodes' dense operations are cut into pieces that the team shares.
// A disabled test runs the large grids and the shared matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <complex>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "../support/test_matrices.hpp"
#include "../support/numerics.hpp"
#include "solver_fixture.hpp"
#include "../support/iparam_index.hpp"

namespace {

using velquor::test::SolverCall;
using velquor::test::ThreadsAsRequested;
using cplx = std::complex<double>;

bool upper_type(int type) { return type == 2 || type == -2 || type == 4 || type == -4 || type == 6; }
bool complex_type(int type) { return type == 3 || type == 4 || type == -4 || type == 6 || type == 13; }

vqsupport::Mirror mirror_of(int type) {
  if (type == 4 || type == -4) return vqsupport::Mirror::hermitian;
  return upper_type(type) ? vqsupport::Mirror::symmetric : vqsupport::Mirror::none;
}

// A matrix in the solver's input form; complex values as (re, im) pairs.
struct Stored {
  int type = 0;
  int n = 0;
  std::vector<int> ia, ja;
  std::vector<double> a;
};

// 7-point stencil on a k^3 grid: neighbours o, diagonal d, and upwinded
// convection of speed conv[dim] along each axis (the neighbour on the minus
// side takes o - conv[dim], the diagonal d + conv[dim]): unsymmetric values
// on a symmetric pattern.  The real types take the real parts; a Hermitian
// matrix keeps a real diagonal and stores o on the upper side.
Stored grid(int k, int type, cplx d, cplx o, std::array<double, 3> conv = {}) {
  Stored m;
  m.type = type;
  m.n = k * k * k;
  const bool upper = upper_type(type);
  const bool cx = complex_type(type);
  const int stride[3] = {1, k, k * k};
  m.ia.push_back(1);
  for (int z = 0; z < k; ++z)
    for (int y = 0; y < k; ++y)
      for (int x = 0; x < k; ++x) {
        const int row = x + k * (y + k * z) + 1;
        const int pos[3] = {x, y, z};
        struct Entry {
          int col;
          cplx v;
        };
        std::vector<Entry> entries = {{row, d + conv[0] + conv[1] + conv[2]}};
        for (int dim = 0; dim < 3; ++dim) {
          if (pos[dim] > 0) entries.push_back({row - stride[dim], o - conv[dim]});
          if (pos[dim] + 1 < k) entries.push_back({row + stride[dim], o});
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.col < b.col; });
        for (const Entry& e : entries) {
          if (upper && e.col < row) continue;
          m.ja.push_back(e.col);
          m.a.push_back(e.v.real());
          if (cx) m.a.push_back(e.v.imag());
        }
        m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
      }
  return m;
}

// The scaled residual of the solution x of A x = b, real or complex.
double residual(const Stored& m, const std::vector<double>& x, const std::vector<double>& b) {
  if (complex_type(m.type)) {
    const vqsupport::CsrView<cplx> v{m.n, m.ia.data(), m.ja.data(), reinterpret_cast<const cplx*>(m.a.data()),
                                     mirror_of(m.type)};
    return vqsupport::scaled_residual(v, reinterpret_cast<const cplx*>(x.data()),
                                      reinterpret_cast<const cplx*>(b.data()));
  }
  const vqsupport::CsrView<double> v{m.n, m.ia.data(), m.ja.data(), m.a.data(), mirror_of(m.type)};
  return vqsupport::scaled_residual(v, x.data(), b.data());
}

// One analysis on `analysis_threads`, then for each count of `teams` a
// factorization (phase 22) on that many threads and a solve (phase 33) on
// one thread.  Every solution must be the bits of the first, with the same
// pivot counts, and solve the system to the accuracy of the factor.
// `setup` may set further parameters, `perm` is the perm argument; with
// `report` the size of the factor and the residual are printed.
void expect_same_bits(Stored m, int analysis_threads, const std::vector<int>& teams, bool single, double accuracy,
                      const std::string& label, bool report = false,
                      const std::function<void(SolverCall&)>& setup = nullptr, std::vector<int>* perm = nullptr) {
  ThreadsAsRequested all_threads;  // the teams run even where the work would not feed them
  SolverCall s(m.type);
  s.iparam[ip::use_caller_values] = 1;
  s.iparam[ip::ordering] = 2;  // nested dissection: the parts of the subtree schedule
  s.iparam[ip::schedule] = 1;
  s.iparam[ip::subtree_solve] = 1;
  s.iparam[ip::exact_order] = 1;
  s.iparam[ip::pivoting] = 1;  // Bunch-Kaufman for the indefinite types
  s.iparam[ip::single_precision] = single ? 1 : 0;
  s.iparam[ip::threads] = analysis_threads;
  if (setup) setup(s);
  const int v = complex_type(m.type) ? 2 : 1;
  std::vector<double> b0(static_cast<size_t>(m.n) * v);
  for (size_t i = 0; i < b0.size(); ++i) b0[i] = 1.0 + static_cast<double>(i % 7) / 3.0;
  std::vector<double> b = b0, x(b0.size(), 0.0), first;
  ASSERT_EQ(s.call(11, m.n, m.a, m.ia, m.ja, &b, &x, perm), 0) << label;
  int pert = -1, pos = -1, neg = -1;
  for (int threads : teams) {
    s.iparam[ip::threads] = threads;
    ASSERT_EQ(s.call(22, m.n, m.a, m.ia, m.ja, &b, &x, perm), 0) << label << ", " << threads << " threads";
    s.iparam[ip::threads] = 1;
    b = b0;
    std::fill(x.begin(), x.end(), 0.0);
    ASSERT_EQ(s.call(33, m.n, m.a, m.ia, m.ja, &b, &x, perm), 0) << label;
    // A partial solve returns the marked unknowns only.
    if (s.iparam[ip::partial_solve] == 0) {
      EXPECT_LT(residual(m, x, b0), accuracy) << label << ", " << threads << " threads";
    }
    if (first.empty()) {
      first = x;
      pert = s.iparam[ip::perturbed_pivots];
      pos = s.iparam[ip::positive_pivots];
      neg = s.iparam[ip::negative_pivots];
      continue;
    }
    EXPECT_EQ(std::memcmp(first.data(), x.data(), x.size() * sizeof(double)), 0)
        << label << ": factor on " << threads << " threads";
    EXPECT_EQ(s.iparam[ip::perturbed_pivots], pert) << label;
    EXPECT_EQ(s.iparam[ip::positive_pivots], pos) << label;
    EXPECT_EQ(s.iparam[ip::negative_pivots], neg) << label;
  }
  if (report) {
    std::printf("%s: n %d, factor entries %d, perturbed pivots %d, scaled residual %.2e, %zu factorizations\n",
                label.c_str(), m.n, s.iparam[ip::factor_entries], pert, residual(m, first, b0), teams.size());
  }
}

// What the analysis is asked for besides the exact order: nothing (its
// parts serve the exact-order schedule), a partial solve (iparam(31), whose
// analysis keeps no parts), or the partitioned mode (iparam(51), whose
// kernel sums per part).
enum class Analysis { parts, partial_solve, partitioned };

struct KindCase {
  const char* label;
  int type;
  bool single;  // the float factor of the mixed-precision mode
  cplx diagonal;
  cplx off;
  std::array<double, 3> convection;
  Analysis analysis;
  int threads;  // the analysis's; the factorizations run on 1 .. threads, twice each
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.label; }

class ExactOrderEveryKind : public testing::TestWithParam<KindCase> {};

// Each kind of factor: L L^T (2), L D L^T with 2x2 pivots (-2), LU with
// partial (1) and complete pivoting (11), the complex L L^H (4) and LU (13),
// and the float LU of the mixed-precision mode; and the analyses that give
// the exact order no parts to keep to.
TEST_P(ExactOrderEveryKind, SameBitsForEveryTeamAndRun) {
  const KindCase c = GetParam();
  std::vector<int> teams;
  for (int rep = 0; rep < 2; ++rep)
    for (int t = 1; t <= c.threads; ++t) teams.push_back(t);
  const Stored m = grid(16, c.type, c.diagonal, c.off, c.convection);
  std::vector<int> marks(static_cast<size_t>(m.n));
  for (int i = 0; i < m.n; ++i) marks[i] = i % 5 == 0 ? 1 : 0;
  const Analysis analysis = c.analysis;
  expect_same_bits(
      m, c.threads, teams, c.single, c.single ? 1e-4 : 1e-12, c.label, false,
      [analysis](SolverCall& s) {
        if (analysis == Analysis::partial_solve) s.iparam[ip::partial_solve] = 1;
        if (analysis == Analysis::partitioned) {
          s.iparam[ip::partitioned] = 1;
          s.iparam[ip::partitioned_parts] = 1;
        }
      },
      &marks);
}

std::vector<KindCase> kind_cases() {
  const KindCase base[] = {
      {"spd", 2, false, 6.0, -1.0, {}, Analysis::parts, 0},
      {"indefinite", -2, false, 3.3, -1.0, {}, Analysis::parts, 0},
      {"lu_partial", 1, false, 6.0, -1.0, {0.8, 0.4, 0.2}, Analysis::parts, 0},
      {"lu_complete", 11, false, 6.0, -1.0, {0.8, 0.4, 0.2}, Analysis::parts, 0},
      {"hermitian_definite", 4, false, 7.0, cplx(-1.0, 0.2), {}, Analysis::parts, 0},
      {"complex_lu", 13, false, cplx(6.0, 0.5), cplx(-1.0, 0.1), {0.8, 0.4, 0.2}, Analysis::parts, 0},
      {"float_lu_complete", 11, true, 6.0, -1.0, {0.8, 0.4, 0.2}, Analysis::parts, 0},
      {"indefinite_partial_solve", -2, false, 3.3, -1.0, {}, Analysis::partial_solve, 0},
      {"lu_complete_partial_solve", 11, false, 6.0, -1.0, {0.8, 0.4, 0.2}, Analysis::partial_solve, 0},
      {"indefinite_partitioned", -2, false, 3.3, -1.0, {}, Analysis::partitioned, 0},
  };
  static std::vector<std::string> labels;
  labels.reserve(2 * std::size(base));
  std::vector<KindCase> cases;
  // Two threads for the race detector's run in CI, four for the others.
  for (int threads : {2, 4}) {
    for (KindCase c : base) {
      labels.push_back(std::string(c.label) + "_" + std::to_string(threads) + "threads");
      c.label = labels.back().c_str();
      c.threads = threads;
      cases.push_back(c);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(All, ExactOrderEveryKind, testing::ValuesIn(kind_cases()),
                         [](const testing::TestParamInfo<KindCase>& i) { return std::string(i.param.label); });

// The exact-order mode refines like every other mode: after perturbed
// pivots (and with iparam(8) asking for it) the solve refines against A and
// its answer is judged, and the refinement keeps the mode's promise of the
// same bits for every team.  The optimal-control KKT matrix as type -2
// without the matching perturbs 44 pivots: refined to rounding on every
// team, bit for bit.  plskz362 (type 11, skew, zero diagonal) perturbs 9,
// which refinement cannot mend: the call fails, where it returned the
// solution of A + E (backward error 1e-4) with 0.
TEST(ExactOrderRefinement, PerturbedPivotsAreRefinedWithTheSameBitsForEveryTeam) {
  struct Case {
    const char* file;
    int type;
    int refinement;  // iparam(8)
    bool refined;    // refinement rescues the answer
  } cases[] = {
      {"tumorAntiAngiogenesis_2.mtx", -2, 10, true},
      {"tumorAntiAngiogenesis_2.mtx", -2, 0, true},
      {"plskz362.mtx", 11, 10, false},
      {"plskz362.mtx", 11, 0, false},
  };
  ThreadsAsRequested all_threads;
  for (const Case& c : cases) {
    const std::string label = std::string(c.file) + ", iparam(8) " + std::to_string(c.refinement);
    const vqsupport::Csr csr = vqsupport::read_test_matrix(
        c.file, upper_type(c.type) ? vqsupport::Layout::upper : vqsupport::Layout::full);
    Stored m{c.type, csr.n, csr.ia, csr.ja, csr.a};
    SolverCall s(c.type);
    s.iparam[ip::exact_order] = 1;
    s.iparam[ip::max_refinement] = c.refinement;
    if (c.type == -2) s.iparam[ip::scaling] = s.iparam[ip::matching] = 0;  // the perturbed pivots
    s.iparam[ip::threads] = 3;
    std::vector<double> b0(static_cast<size_t>(m.n));
    for (size_t i = 0; i < b0.size(); ++i) b0[i] = 1.0 + static_cast<double>(i % 7) / 3.0;
    std::vector<double> b = b0, x(b0.size(), 0.0), first;
    ASSERT_EQ(s.call(11, m.n, m.a, m.ia, m.ja, &b, &x), 0) << label;
    for (int threads : {1, 3, 2, 3}) {
      s.iparam[ip::threads] = threads;
      std::fill(x.begin(), x.end(), 0.0);
      const int error = s.call(23, m.n, m.a, m.ia, m.ja, &b, &x);
      ASSERT_GT(s.iparam[ip::perturbed_pivots], 0) << label;
      if (!c.refined) {
        // Refined or not, an answer returned with 0 is A's.
        if (error == 0) EXPECT_LE(residual(m, x, b0), 1e-8) << label << ", " << threads << " threads";
        else EXPECT_EQ(error, -4) << label;  // the numerical error
        continue;
      }
      ASSERT_EQ(error, 0) << label << ", " << threads << " threads";
      EXPECT_GT(s.iparam[ip::refinement_steps], 0) << label;
      EXPECT_LT(residual(m, x, b0), c.refinement != 0 ? 1e-14 : 1e-8) << label << ", " << threads << " threads";
      if (first.empty()) first = x;
      else
        EXPECT_EQ(std::memcmp(first.data(), x.data(), x.size() * sizeof(double)), 0)
            << label << ", " << threads << " threads";
    }
  }
}

// The sizes of the reports (run by hand, some minutes): a 37^3
// convection-diffusion as type 11 (18.6 million factor entries), a 25^3
// Laplacian as type 2, and every shared matrix with the types its values
// allow, on 1 to 4 threads twice.
TEST(ExactOrderLong, DISABLED_SameBitsOnLargeGridsAndSharedMatrices) {
  const std::vector<int> teams = {1, 2, 3, 4, 1, 2, 3, 4};
  // The benchmark's convection-diffusion (Peclet number 50, h = 1/38) and
  // Laplacian.
  const double h = 1.0 / 38.0;
  expect_same_bits(grid(37, 11, 6.0, -1.0, {50.0 * h, 25.0 * h, 12.5 * h}), 4, teams, false, 1e-12,
                   "convection-diffusion 37^3", true);
  expect_same_bits(grid(25, 2, 6.0, -1.0), 4, teams, false, 1e-12, "Laplacian 25^3", true);
  struct File {
    const char* name;
    std::vector<int> types;
  };
  const File files[] = {{"494_bus", {2, -2}},        {"bcsstk01", {2, -2}},       {"bcsstk02", {2, -2}},
                        {"Trefethen_500", {2, -2}},  {"wathen_30_30", {2, -2}},   {"bar", {2, -2}},
                        {"beam_tet_dof2475", {2, -2}}, {"C9840", {2, -2}},        {"Si2", {-2}},
                        {"sherman1", {-2}},           {"tumorAntiAngiogenesis_2", {-2}}, {"hmatrix.512", {-2}},
                        {"orsirr_1", {1, 11}},        {"BentPipe2D100", {1, 11}},  {"big", {1, 11}},
                        {"west2021", {11}},           {"watt_2", {11}},            {"rajat19", {11}},
                        {"bp_1200", {11}},            {"plskz362", {11}},          {"young1c", {13}},
                        {"helmholtz_2D", {6}},        {"qc324", {6}},              {"c30up", {4}}};
  for (const File& f : files) {
    const std::string path = vqsupport::test_matrix_path(std::string(f.name) + ".mtx");
    if (path.empty()) {
      ADD_FAILURE() << "missing " << f.name << ".mtx";
      continue;
    }
    for (int type : f.types) {
      const vqsupport::Csr A =
          vqsupport::read_matrix_market(path, upper_type(type) ? vqsupport::Layout::upper : vqsupport::Layout::full);
      // Only the bits are at stake here: some of these matrices perturb
      // pivots, and the exact order refines nothing.
      expect_same_bits(Stored{type, A.n, A.ia, A.ja, A.a}, 4, teams, false, 1e-3,
                       std::string(f.name) + " as type " + std::to_string(type), true);
    }
  }
}

}  // namespace
