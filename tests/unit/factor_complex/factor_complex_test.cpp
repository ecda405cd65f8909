// Complex systems through the public entry: the complex symmetric (6),
// Hermitian (4, -4), structurally symmetric (3) and unsymmetric (13) types
// analysed, factorized and solved at phase 13 on generated and stored
// matrices, against dense LAPACK solutions; transposed solves; the parallel
// schedules against the sequential ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <complex>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "../support/test_matrices.hpp"
#include "../support/numerics.hpp"
#include "analysis/analysis_layout.hpp"
#include "interface/handle.hpp"
#include "solver_fixture.hpp"

extern "C" {
// The sequential complex LDL^T / LDL^H kernels (the 44-argument list of the
// real blkldl_velquor_).
#define VQ_LDL_LIST                                                                                              \
  const int*, const int*, const double*, const int*, const int*, const int*, const std::int64_t*,               \
      const std::int64_t*, const std::int64_t*, const int*, const std::int64_t*, double*, int*, int*, int*,     \
      double*, const int*, const int*, const int*, int*, const int*, const int*, int*, int*, int*, const double*, \
      const int*, int*, int*, const int*, double*, const int*, const std::int64_t*, const double*, const int*,   \
      const int*, const int*, const int*, const int*, int*, const int*, const int*, const int*, int*
void c_blkldl_velquor_(VQ_LDL_LIST);
void ch_blkldl_velquor_(VQ_LDL_LIST);
#undef VQ_LDL_LIST
}

extern "C" void zgesv_(const int* n, const int* nrhs, std::complex<double>* a, const int* lda, int* ipiv,
                       std::complex<double>* b, const int* ldb, int* info);

namespace {

using velquor::test::SolverCall;
using velquor::test::ThreadsAsRequested;
using cplx = std::complex<double>;

bool upper_type(int type) { return type == 4 || type == -4 || type == 6; }

// A complex matrix in the solver's input form.
struct ComplexMatrix {
  int n = 0;
  std::vector<int> ia, ja;
  std::vector<double> a;  // (re, im) pairs
  vqsupport::Mirror mirror = vqsupport::Mirror::none;

  vqsupport::CsrView<cplx> view() const {
    return {n, ia.data(), ja.data(), reinterpret_cast<const cplx*>(a.data()), mirror};
  }
};

vqsupport::Mirror mirror_of(int type) {
  if (type == 4 || type == -4) return vqsupport::Mirror::hermitian;
  return type == 6 ? vqsupport::Mirror::symmetric : vqsupport::Mirror::none;
}

// Keeps the entries a type stores of a matrix given in full.
ComplexMatrix stored(const vqsupport::Csr& full, int type) {
  ComplexMatrix m;
  m.n = full.n;
  m.mirror = mirror_of(type);
  m.ia.push_back(1);
  for (int i = 0; i < full.n; ++i) {
    for (int p = full.ia[i] - 1; p < full.ia[i + 1] - 1; ++p) {
      if (upper_type(type) && full.ja[p] - 1 < i) continue;
      m.ja.push_back(full.ja[p]);
      m.a.push_back(full.a[2 * p]);
      m.a.push_back(full.a[2 * p + 1]);
    }
    m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
  }
  return m;
}

// The 7-point Laplacian of an nx x ny x nz grid with complex entries:
// diagonal 6 + shift, neighbours -1 + off (conjugated below the diagonal
// for the Hermitian types, mirrored for the symmetric ones) and, for the
// unsymmetric type, a different value below the diagonal (a complex
// convection term).
ComplexMatrix laplacian(int nx, int ny, int nz, int type, cplx shift, cplx off) {
  const int n = nx * ny * nz;
  ComplexMatrix m;
  m.n = n;
  m.mirror = mirror_of(type);
  m.ia.push_back(1);
  const auto id = [&](int x, int y, int z) { return x + nx * (y + ny * z); };
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) {
        const int i = id(x, y, z);
        std::vector<int> cols;
        if (z > 0) cols.push_back(id(x, y, z - 1));
        if (y > 0) cols.push_back(id(x, y - 1, z));
        if (x > 0) cols.push_back(id(x - 1, y, z));
        cols.push_back(i);
        if (x + 1 < nx) cols.push_back(id(x + 1, y, z));
        if (y + 1 < ny) cols.push_back(id(x, y + 1, z));
        if (z + 1 < nz) cols.push_back(id(x, y, z + 1));
        for (int j : cols) {
          if (upper_type(type) && j < i) continue;
          cplx v;
          if (j == i) {
            v = 6.0 + shift;
          } else if (j > i) {
            v = -1.0 + off;
          } else {
            v = type == 4 || type == -4 ? std::conj(-1.0 + off) : type == 6 ? -1.0 + off : -1.0 - 0.5 * off;
          }
          m.ja.push_back(j + 1);
          m.a.push_back(v.real());
          m.a.push_back(v.imag());
        }
        m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
      }
  return m;
}

// b = A x for x(i) = (1 + i mod 5, (i mod 3) - 1).
std::vector<double> rhs_of(const ComplexMatrix& m) {
  std::vector<cplx> x(static_cast<std::size_t>(m.n));
  for (int i = 0; i < m.n; ++i) x[i] = cplx(1.0 + i % 5, (i % 3) - 1.0);
  const std::vector<cplx> b = vqsupport::multiply(m.view(), x.data());
  std::vector<double> out(2 * b.size());
  for (std::size_t i = 0; i < b.size(); ++i) {
    out[2 * i] = b[i].real();
    out[2 * i + 1] = b[i].imag();
  }
  return out;
}

const cplx* values(const std::vector<double>& v) { return reinterpret_cast<const cplx*>(v.data()); }

// The dense LAPACK solution of op(A) x = b (op: plain, T or H).
std::vector<cplx> dense_solution(const ComplexMatrix& m, const std::vector<double>& b, char op = 'N') {
  std::vector<cplx> d = vqsupport::dense(m.view());
  const int n = m.n;
  if (op != 'N') {
    std::vector<cplx> t(d.size());
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) t[j + i * n] = op == 'H' ? std::conj(d[i + j * n]) : d[i + j * n];
    d.swap(t);
  }
  std::vector<cplx> x(values(b), values(b) + n);
  std::vector<int> ipiv(n);
  int nrhs = 1, info = 0;
  zgesv_(&n, &nrhs, d.data(), &n, ipiv.data(), x.data(), &n, &info);
  EXPECT_EQ(info, 0);
  return x;
}

// Phase 13 on a fresh handle; the solution in x.
std::vector<double> solve(ComplexMatrix m, int type, int threads, int& error, std::vector<double> b,
                          const std::function<void(SolverCall&)>& set = {}) {
  SolverCall s(type);
  s.iparam[ip::threads] = threads;
  if (set) set(s);
  std::vector<double> x(b.size(), 0.0);
  error = s.call(13, m.n, m.a, m.ia, m.ja, &b, &x);
  return x;
}

double residual(const ComplexMatrix& m, const std::vector<double>& x, const std::vector<double>& b,
                char op = 'N') {
  return vqsupport::scaled_residual(m.view(), values(x), values(b), op == 'T');
}

struct GeneratedCase {
  const char* name;
  int type;
  int nx, ny, nz;
  cplx shift, off;
};

// Shifted complex Laplacians: complex symmetric and unsymmetric with a
// complex shift, Hermitian definite (real positive shift) and indefinite
// (a real shift inside the spectrum).
const GeneratedCase kGenerated[] = {
    {"sym_shifted", 6, 6, 5, 4, cplx(-2.5, 0.4), cplx(0.0, 0.3)},
    {"sym_shifted_small_imag", 6, 4, 4, 4, cplx(-3.0, 1e-3), cplx(0.0, 0.0)},
    {"unsym_shifted", 13, 6, 5, 4, cplx(-2.5, 0.4), cplx(0.2, 0.3)},
    {"struct_sym_shifted", 3, 6, 5, 4, cplx(-1.5, 0.7), cplx(0.1, -0.4)},
    {"hermitian_definite", 4, 6, 5, 4, cplx(0.5, 0.0), cplx(0.0, 0.4)},
    {"hermitian_indefinite", -4, 6, 5, 4, cplx(-3.1, 0.0), cplx(0.0, 0.4)},
};

class GeneratedSolve : public ::testing::TestWithParam<std::tuple<GeneratedCase, int>> {};

TEST_P(GeneratedSolve, MatchesDenseLapackAndResidualIsTiny) {
  ThreadsAsRequested all_threads;
  const auto& [c, threads] = GetParam();
  const ComplexMatrix m = laplacian(c.nx, c.ny, c.nz, c.type, c.shift, c.off);
  const std::vector<double> b = rhs_of(m);
  int error = -99;
  const std::vector<double> x = solve(m, c.type, threads, error, b);
  ASSERT_EQ(error, 0) << c.name;
  EXPECT_LT(residual(m, x, b), 1e-12) << c.name;
  const std::vector<cplx> ref = dense_solution(m, b);
  EXPECT_LT(vqsupport::relative_difference(ref, std::vector<cplx>(values(x), values(x) + m.n)), 1e-9) << c.name;
}

INSTANTIATE_TEST_SUITE_P(ComplexTypes, GeneratedSolve,
                         ::testing::Combine(::testing::ValuesIn(kGenerated), ::testing::Values(1, 8)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_t" +
                                  std::to_string(std::get<1>(info.param));
                         });

struct FileCase {
  const char* file;
  int type;
};

class StoredMatrixSolve : public ::testing::TestWithParam<std::tuple<FileCase, int>> {};

TEST_P(StoredMatrixSolve, ResidualIsTiny) {
  ThreadsAsRequested all_threads;
  const auto& [c, threads] = GetParam();
  const vqsupport::Csr full = vqsupport::read_test_matrix(std::string(c.file) + ".mtx", vqsupport::Layout::full);
  ASSERT_TRUE(full.is_complex);
  const ComplexMatrix m = stored(full, c.type);
  const std::vector<double> b = rhs_of(m);
  int error = -99;
  const std::vector<double> x = solve(m, c.type, threads, error, b);
  ASSERT_EQ(error, 0) << c.file;
  EXPECT_LT(residual(m, x, b), 1e-12) << c.file;
}

const FileCase kFiles[] = {{"qc324", 6}, {"qc324", 13}, {"young1c", 13}, {"young1c", 3},
                           {"cg20", 13}, {"c30up", -4}, {"c30up", 13}};

INSTANTIATE_TEST_SUITE_P(ComplexFiles, StoredMatrixSolve,
                         ::testing::Combine(::testing::ValuesIn(kFiles), ::testing::Values(1, 8)),
                         [](const auto& info) {
                           const FileCase& f = std::get<0>(info.param);
                           return std::string(f.file) + "_type" + (f.type < 0 ? "m" : "") +
                                  std::to_string(std::abs(f.type)) + "_t" + std::to_string(std::get<1>(info.param));
                         });

// Every nonzero iparam(12) solves A^T x = b for the complex LU types (the
// plain transpose, never A^H), with iterative refinement off, on, on its
// second path (negative iparam(8)), and with CGS preconditioned by the
// factor (marked 99 below): their products take the same A^T.  On a
// matrix with non-real entries the solution of A^H x = b differs from it,
// so a conjugated solve or product cannot pass.
TEST(ComplexTransposedSolve, EveryNonzeroFlagSolvesThePlainTranspose) {
  for (int type : {3, 13}) {
    const ComplexMatrix m = laplacian(5, 4, 3, type, cplx(-1.0, 0.6), cplx(0.3, 0.5));
    const std::vector<double> b = rhs_of(m);
    const std::vector<cplx> ref = dense_solution(m, b, 'T');
    ASSERT_GT(vqsupport::relative_difference(ref, dense_solution(m, b, 'H')), 1e-3);
    for (int t : {1, 2}) {
      for (int refine : {0, 4, -4, 99}) {
        const std::string what = "type " + std::to_string(type) + " iparam(12) " + std::to_string(t) +
                                 (refine == 99 ? std::string(" CGS") : " iparam(8) " + std::to_string(refine));
        SolverCall s(type);
        const bool cgs = refine == 99;
        s.iparam[ip::transposed] = t;
        if (cgs) s.iparam[ip::cgs] = 141;  // CGS to 1e-14
        else s.iparam[ip::max_refinement] = refine;
        // A coarse perturbation threshold leaves a factor that refinement
        // (or CGS) has to correct, so that the iterations really run.
        if (refine != 0) s.iparam[ip::perturbation] = 1;
        ComplexMatrix a = m;
        std::vector<double> bb = b, x(b.size(), 0.0);
        ASSERT_EQ(s.call(13, a.n, a.a, a.ia, a.ja, &bb, &x), 0) << what;
        if (cgs) EXPECT_GT(s.iparam[ip::cgs_iterations], 0) << what;
        else if (refine == 0) EXPECT_EQ(s.iparam[ip::refinement_steps], 0) << what;
        else EXPECT_GT(s.iparam[ip::refinement_steps], 0) << what;
        EXPECT_LT(residual(m, x, b, 'T'), 1e-12) << what;
        EXPECT_LT(vqsupport::relative_difference(ref, std::vector<cplx>(values(x), values(x) + m.n)), 1e-9) << what;
      }
    }
  }
}

// The complex factorizations form no log-determinant and count no inertia:
// with iparam(33) = 1 every complex type writes 0 into dparam(33), at each
// factorization, and the symmetric ones leave iparam(22) = iparam(23) = 0.
TEST(ComplexFactorization, LogDeterminantIsZeroAndNoInertiaIsCounted) {
  for (const GeneratedCase& c : kGenerated) {
    ComplexMatrix m = laplacian(4, 4, 3, c.type, c.shift, c.off);
    SolverCall s(c.type);
    s.iparam[ip::log_determinant] = 1;
    s.dparam[dp::log_determinant] = 7.0;
    s.iparam[ip::positive_pivots] = s.iparam[ip::negative_pivots] = 5;
    ASSERT_EQ(s.call(12, m.n, m.a, m.ia, m.ja), 0) << c.name;
    EXPECT_EQ(s.dparam[dp::log_determinant], 0.0) << c.name;
    s.dparam[dp::log_determinant] = 7.0;
    ASSERT_EQ(s.call(22, m.n, m.a, m.ia, m.ja), 0) << c.name;
    EXPECT_EQ(s.dparam[dp::log_determinant], 0.0) << c.name;
    if (c.type == 6 || c.type == -4) {
      EXPECT_EQ(s.iparam[ip::positive_pivots], 0) << c.name;
      EXPECT_EQ(s.iparam[ip::negative_pivots], 0) << c.name;
    }
  }
}

// A Hermitian matrix with zero imaginary parts is a real symmetric one: the
// Hermitian types give the real types' solution.
TEST(ComplexHermitian, RealValuedMatchesRealTypes) {
  for (const auto& [ctype, rtype, shift] : {std::tuple{4, 2, 0.5}, std::tuple{-4, -2, -3.1}}) {
    const ComplexMatrix m = laplacian(5, 4, 4, ctype, cplx(shift, 0.0), cplx(0.0, 0.0));
    std::vector<double> b(2 * m.n, 0.0), rb(m.n);
    for (int i = 0; i < m.n; ++i) b[2 * i] = rb[i] = 1.0 + i % 7;
    int error = -99;
    const std::vector<double> x = solve(m, ctype, 1, error, b);
    ASSERT_EQ(error, 0);
    ComplexMatrix r = m;
    r.a.clear();
    for (std::size_t k = 0; k < m.a.size(); k += 2) r.a.push_back(m.a[k]);
    std::vector<double> rx(m.n, 0.0);
    SolverCall s(rtype);
    ASSERT_EQ(s.call(13, r.n, r.a, r.ia, r.ja, &rb, &rx), 0);
    double d = 0.0, mx = 0.0;
    for (int i = 0; i < m.n; ++i) {
      d = std::max(d, std::abs(cplx(x[2 * i], x[2 * i + 1]) - rx[i]));
      mx = std::max(mx, std::fabs(rx[i]));
    }
    EXPECT_LT(d / mx, 1e-12) << ctype;
  }
}

// A Hermitian matrix with a negative diagonal entry is not definite: type 4
// ends with the numerical error.
TEST(ComplexHermitian, NotDefiniteGivesNumericalError) {
  ComplexMatrix m = laplacian(3, 3, 2, 4, cplx(0.5, 0.0), cplx(0.0, 0.2));
  m.a[2 * (m.ia[4] - 1)] = -8.0;  // diagonal of row 5
  std::vector<double> b = rhs_of(m);
  int error = 0;
  (void)solve(m, 4, 1, error, b);
  EXPECT_EQ(error, -4);
}

// Exactly singular diagonal blocks: the structurally symmetric LU has no
// perturbation and fails with -4 (no pivot counted); the unsymmetric LU with
// eps = 0 replaces every zero pivot by (1e-13, 0), counts it in iparam(14)
// and completes.
TEST(ComplexLu, SingularBlocksFailForTypeThreeAndArePerturbedForTypeThirteen) {
  for (int type : {3, 13}) {
    ComplexMatrix m = laplacian(3, 3, 2, type, cplx(0.5, 0.2), cplx(0.1, 0.2));
    std::fill(m.a.begin(), m.a.end(), 0.0);
    std::vector<double> b(2 * m.n, 1.0);
    SolverCall s(type);
    s.iparam[ip::use_caller_values] = 1;
    s.iparam[ip::perturbation] = 0;
    s.iparam[ip::scaling] = 0;
    s.iparam[ip::matching] = 0;
    s.iparam[ip::max_refinement] = 0;
    std::vector<double> x(b.size(), 0.0);
    const int error = s.call(12, m.n, m.a, m.ia, m.ja, &b, &x);
    if (type == 3) {
      EXPECT_EQ(error, -4);
      EXPECT_EQ(s.iparam[ip::perturbed_pivots], 0);
    } else {
      EXPECT_EQ(error, 0);
      EXPECT_EQ(s.iparam[ip::perturbed_pivots], m.n);
    }
  }
}

// CG has no complex form: iparam(4) = 62 on a complex type answers -999990
// in iparam(20), and the call reports that nothing was solved.
TEST(ComplexLu, ConjugateGradientRequestIsRefused) {
  ComplexMatrix m = laplacian(4, 3, 3, 13, cplx(-1.0, 0.5), cplx(0.2, 0.3));
  std::vector<double> b = rhs_of(m), x(b.size(), 0.0);
  SolverCall s(13);
  s.iparam[ip::use_caller_values] = 1;
  s.iparam[ip::cgs] = 62;
  EXPECT_EQ(s.call(13, m.n, m.a, m.ia, m.ja, &b, &x), -4);
  EXPECT_EQ(s.iparam[ip::cgs_iterations], -999990);
}

// The factor of the order-2 Hermitian matrix [4, 1+i; 1-i, 1] in the
// storage a solve reads (one supernode, column-major, the identity order):
// L D L^H gives D = diag(a11, a22 - |a12|^2 / a11) and l21 = conj(a12) / a11
// with either pivoting; L L^H gives L = [sqrt(a11); conj(a12) / sqrt(a11),
// sqrt(a22 - |a12|^2 / a11)].
TEST(ComplexHermitian, OrderTwoFactorsHaveTheirClosedForms) {
  const cplx a11(4.0, 0.0), a12(1.0, 1.0), a22(1.0, 0.0);
  const double schur = (a22 - std::norm(a12) / a11).real();  // 0.5
  struct Case {
    int type;
    int pivoting;
    cplx d1, l21, d2;
  };
  const Case cases[] = {
      {-4, 0, a11, std::conj(a12) / a11, cplx(schur, 0.0)},
      {-4, 1, a11, std::conj(a12) / a11, cplx(schur, 0.0)},
      {4, 0, std::sqrt(a11), std::conj(a12) / std::sqrt(a11), cplx(std::sqrt(schur), 0.0)},
  };
  for (const Case& c : cases) {
    SolverCall s(c.type);
    s.iparam[ip::use_caller_values] = 1;
    s.iparam[ip::user_perm] = 1;  // the identity order
    s.iparam[ip::perturbation] = 8;
    s.iparam[ip::pivoting] = c.pivoting;
    std::vector<int> ia{1, 3, 4}, ja{1, 2, 2}, perm{1, 2};
    std::vector<double> a{a11.real(), a11.imag(), a12.real(), a12.imag(), a22.real(), a22.imag()};
    ASSERT_EQ(s.call(12, 2, a, ia, ja, nullptr, nullptr, &perm), 0) << c.type;
    const velquor::Handle h(s.handle.data());
    const auto* lnz = reinterpret_cast<const cplx*>(h.fact_record(1)[velquor::fact::values]);
    ASSERT_NE(lnz, nullptr);
    EXPECT_LT(std::abs(lnz[0] - c.d1), 1e-15) << c.type << " " << c.pivoting;
    EXPECT_LT(std::abs(lnz[1] - c.l21), 1e-15) << c.type << " " << c.pivoting;
    EXPECT_LT(std::abs(lnz[3] - c.d2), 1e-15) << c.type << " " << c.pivoting;
  }
}

// A complex symmetric matrix with a zero diagonal [0, 1+i; 1+i, 0] takes a
// 2x2 Bunch-Kaufman pivot: both pivot entries hold the same negative value,
// and D is the block itself (no conjugation).
TEST(ComplexSymmetric, TwoByTwoPivotIsMarkedOnBothColumns) {
  SolverCall s(6);
  s.iparam[ip::use_caller_values] = 1;
  s.iparam[ip::user_perm] = 1;
  s.iparam[ip::perturbation] = 8;
  s.iparam[ip::pivoting] = 1;
  std::vector<int> ia{1, 3, 4}, ja{1, 2, 2}, perm{1, 2};
  std::vector<double> a{0.0, 0.0, 1.0, 1.0, 0.0, 0.0};
  std::vector<double> b{1.0, 0.0, 0.0, 2.0}, x(4, 0.0);
  ASSERT_EQ(s.call(13, 2, a, ia, ja, &b, &x, &perm), 0);
  const velquor::Handle h(s.handle.data());
  const auto& ctl = *h.control();
  auto* F = static_cast<std::int64_t*>(s.handle[velquor::slot::struc_fi]);
  const std::int32_t* pivot = velquor::area_array<std::int32_t>(ctl, F, velquor::Arr::pivot);
  EXPECT_LT(pivot[0], 0);
  EXPECT_EQ(pivot[0], pivot[1]);
  const auto* lnz = reinterpret_cast<const cplx*>(h.fact_record(1)[velquor::fact::values]);
  EXPECT_EQ(lnz[1], cplx(1.0, 1.0));
  // x = A^-1 b: x1 = b2 / (1+i), x2 = b1 / (1+i).
  EXPECT_LT(std::abs(cplx(x[0], x[1]) - cplx(0.0, 2.0) / cplx(1.0, 1.0)), 1e-15);
  EXPECT_LT(std::abs(cplx(x[2], x[3]) - cplx(1.0, 0.0) / cplx(1.0, 1.0)), 1e-15);
}

// CGS preconditioned by the factor runs on complex vectors: phase 23 with
// iparam(4) = 121 (tolerance 1e-12) on each complex type converges to a
// tiny residual and reports its iteration count.
TEST(ComplexCgs, ConvergesForEveryComplexType) {
  for (int type : {6, -4, 4, 3, 13}) {
    ComplexMatrix m = laplacian(5, 4, 4, type, type == 4 ? cplx(0.5, 0.0) : type == -4 ? cplx(-3.1, 0.0) : cplx(-2.5, 0.4),
                                type == 13 || type == 3 ? cplx(0.2, 0.3) : cplx(0.0, 0.3));
    const std::vector<double> b0 = rhs_of(m);
    std::vector<double> b = b0, x(b0.size(), 0.0);
    SolverCall s(type);
    s.iparam[ip::use_caller_values] = 1;
    s.iparam[ip::perturbation] = 8;
    s.iparam[ip::cgs] = 121;
    ASSERT_EQ(s.call(11, m.n, m.a, m.ia, m.ja), 0);
    ASSERT_EQ(s.call(23, m.n, m.a, m.ia, m.ja, &b, &x), 0) << type;
    EXPECT_GE(s.iparam[ip::cgs_iterations], 0) << type;
    EXPECT_LT(residual(m, x, b0), 1e-12) << type;
  }
}

// The exported sequential kernels c_blkldl_velquor_ and ch_blkldl_velquor_,
// called with the arrays of an analysis, write the factor the public
// factorization writes with one thread, bit for bit.
TEST(ComplexExports, SequentialLdlKernelsMatchThePublicFactorization) {
  for (int type : {6, -4}) {
    ComplexMatrix m = laplacian(5, 4, 3, type, type == -4 ? cplx(-3.1, 0.0) : cplx(-2.5, 0.4), cplx(0.0, 0.3));
    SolverCall s(type);
    s.iparam[ip::use_caller_values] = 1;
    s.iparam[ip::perturbation] = 8;
    s.iparam[ip::pivoting] = 1;
    s.iparam[ip::scaling] = 0;
    s.iparam[ip::matching] = 0;
    ASSERT_EQ(s.call(12, m.n, m.a, m.ia, m.ja), 0);
    const velquor::Handle h(s.handle.data());
    const velquor::ControlBlock& ctl = *h.control();
    auto* F = static_cast<std::int64_t*>(s.handle[velquor::slot::struc_fi]);
    auto i4 = [&](velquor::Arr a) { return velquor::area_array<std::int32_t>(ctl, F, a); };
    auto i8 = [&](velquor::Arr a) { return velquor::area_array<std::int64_t>(ctl, F, a); };
    namespace ci = velquor::ci;
    const int n = velquor::comi(ctl, ci::n), nsuper = velquor::comi(ctl, ci::nsuper), threads = 1;
    const int temp_size = velquor::comi(ctl, ci::temp_length), parts = 1;
    const std::int64_t nnzl = velquor::get_j8(ctl, ci::count_l), lindx_len = velquor::get_j8(ctl, ci::lindx_length);
    std::vector<int> indmap(n), relind(n), link(n), length(nsuper + 1), pivot(n);
    std::vector<int> pnlsch(i4(velquor::Arr::pnlsch), i4(velquor::Arr::pnlsch) + nsuper + 1);
    std::vector<double> temp(2 * static_cast<std::size_t>(temp_size)), lnz(2 * static_cast<std::size_t>(nnzl));
    int error = -9, npert = -1, npos = -1, nneg = -1, cleared = 7, schur_count = -1;
    const int zero = 0, one = 1;
    const double eps = 1e-8;
    double logdet = 5.0;
    auto kernel = type == 6 ? c_blkldl_velquor_ : ch_blkldl_velquor_;
    kernel(m.ia.data(), m.ja.data(), m.a.data(), &nsuper, &threads, &n, &nnzl, &lindx_len, i8(velquor::Arr::xlindx),
           i4(velquor::Arr::lindx), i8(velquor::Arr::xlnz), lnz.data(), pivot.data(), indmap.data(), relind.data(),
           temp.data(), &temp_size, pnlsch.data(), i4(velquor::Arr::nmod), link.data(), i4(velquor::Arr::snode),
           i4(velquor::Arr::xsuper), length.data(), &error, &npert, &eps, &zero, &npos, &nneg, &one, &logdet,
           i4(velquor::Arr::xamap), i8(velquor::Arr::amap), nullptr, i4(velquor::Arr::luperm), nullptr,
           i4(velquor::Arr::perm), nullptr, &zero, &cleared, &parts, nullptr, &zero, &schur_count);
    ASSERT_EQ(error, 0) << type;
    EXPECT_EQ(cleared, 0);
    EXPECT_EQ(npos, 0);  // a complex kernel counts no inertia
    EXPECT_EQ(nneg, 0);
    EXPECT_EQ(logdet, 0.0);  // and forms no log-determinant
    const auto* mine = reinterpret_cast<const double*>(h.fact_record(1)[velquor::fact::values]);
    EXPECT_EQ(std::memcmp(mine, lnz.data(), lnz.size() * sizeof(double)), 0) << type;
    const std::int32_t* public_pivot = i4(velquor::Arr::pivot);
    EXPECT_TRUE(std::equal(pivot.begin(), pivot.end(), public_pivot)) << type;
  }
}

// The parallel schedules (dynamic, subtree) solve to the sequential
// solution's rounding.
TEST(ComplexSchedules, ParallelSolutionsMatchSequential) {
  ThreadsAsRequested all_threads;
  for (int type : {6, -4, 4, 3, 13}) {
    const ComplexMatrix m =
        laplacian(8, 7, 6, type, type == 4 ? cplx(0.5, 0.0) : type == -4 ? cplx(-3.1, 0.0) : cplx(-2.5, 0.4),
                  type == 13 || type == 3 ? cplx(0.2, 0.3) : cplx(0.0, 0.3));
    const std::vector<double> b = rhs_of(m);
    int error = -99;
    const std::vector<double> seq = solve(m, type, 1, error, b);
    ASSERT_EQ(error, 0);
    for (int schedule : {0, 1}) {
      for (int threads : {2, 4, 8}) {
        const std::vector<double> x = solve(m, type, threads, error, b, [&](SolverCall& s) {
          s.iparam[ip::schedule] = schedule;
        });
        ASSERT_EQ(error, 0) << type << " " << schedule << " " << threads;
        EXPECT_LT(vqsupport::relative_difference(seq, x), 1e-10) << type << " " << schedule << " " << threads;
        EXPECT_LT(residual(m, x, b), 1e-12);
      }
    }
  }
}

// Exact order: one analysis with eight threads, then factorizations and
// solves with teams of 1, 2, 3, 4 and 8 give the same bits.
TEST(ComplexSchedules, ExactOrderIsBitwiseIdenticalForAnyTeam) {
  ThreadsAsRequested all_threads;
  for (int type : {6, -4}) {
    ComplexMatrix m = laplacian(9, 8, 7, type, type == -4 ? cplx(-3.1, 0.0) : cplx(-2.5, 0.4), cplx(0.0, 0.3));
    const std::vector<double> b0 = rhs_of(m);
    SolverCall s(type);
    s.iparam[ip::use_caller_values] = 1;
    s.iparam[ip::ordering] = 2;
    s.iparam[ip::perturbation] = 8;
    s.iparam[ip::pivoting] = 1;
    s.iparam[ip::schedule] = 1;
    s.iparam[ip::subtree_solve] = 1;
    s.iparam[ip::exact_order] = 1;
    s.iparam[ip::threads] = 8;
    std::vector<double> b = b0, x(b0.size(), 0.0);
    ASSERT_EQ(s.call(11, m.n, m.a, m.ia, m.ja, &b, &x), 0);
    std::vector<double> first;
    for (int threads : {1, 2, 3, 4, 8, 1}) {
      s.iparam[ip::threads] = threads;
      b = b0;
      std::fill(x.begin(), x.end(), 0.0);
      ASSERT_EQ(s.call(23, m.n, m.a, m.ia, m.ja, &b, &x), 0) << threads;
      EXPECT_LT(residual(m, x, b0), 1e-12);
      if (first.empty()) {
        first = x;
      } else {
        EXPECT_EQ(std::memcmp(first.data(), x.data(), first.size() * sizeof(double)), 0)
            << type << " exact order on " << threads << " threads";
      }
    }
  }
}

}  // namespace
