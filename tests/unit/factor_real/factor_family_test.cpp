// The supernodal kernel family over (scalar, symmetry, kind): every one of
// the 13 instances factors a small matrix on the analysis of the real type
// with the same pattern, at several supernode widths, sequentially and on
// the tree engine with two threads (in an OpenMP region and on a crew of
// helper threads), and solves with the solve kernels of
// the same instance: the several-column kernels directly, and the solve
// phase's typed solve (one and several right-hand sides, whole and in
// forward and backward parts, transposed for the LU kinds).  The solutions
// are checked by their scaled residual and against a dense LAPACK solve.
// The LDL^T instances also factor an indefinite grid with both pivotings at
// several supernode widths.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "../support/numerics.hpp"
#include "common/blas_lapack.hpp"
#include "factor_real/supernodal.hpp"
#include "interface/factor_views.hpp"
#include "interface/handle.hpp"
#include "schedule/crew.hpp"
#include "schedule/schedule.hpp"
#include "solve/solve.hpp"
#include "solver_fixture.hpp"
#include "../support/iparam_index.hpp"

namespace {

using velquor::FactorKind;
using velquor::i32;
using velquor::i64;
using velquor::Sym;

template <class T, Sym S, FactorKind K>
struct Instance {
  using Scalar = T;
  using Value = velquor::caller_value_t<T>;
  static constexpr Sym symmetry = S;
  static constexpr FactorKind kind = K;
  static constexpr bool hermitian = velquor::is_complex_v<T> && S == Sym::hermitian;
  static constexpr bool upper = K == FactorKind::cholesky || K == FactorKind::ldlt;
  // The real type whose analysis gives the pattern and the entry map.
  static constexpr int analysis_type = K == FactorKind::cholesky ? 2
                                       : K == FactorKind::ldlt   ? -2
                                       : K == FactorKind::lu_partial ? 1
                                                                     : 11;
  // The caller's matrix type whose solves take this instance.
  static constexpr int matrix_type =
      !velquor::is_complex_v<T> ? analysis_type
      : K == FactorKind::cholesky ? 4
      : K == FactorKind::ldlt       ? (S == Sym::hermitian ? -4 : 6)
      : K == FactorKind::lu_partial ? 3
                                    : 13;
  static constexpr bool single = std::is_same_v<velquor::real_t<T>, float>;
  static double tolerance() { return single ? 2e-5 : 1e-12; }
};

using zc = std::complex<double>;
using Instances = ::testing::Types<
    Instance<double, Sym::symmetric, FactorKind::cholesky>, Instance<double, Sym::symmetric, FactorKind::ldlt>,
    Instance<double, Sym::symmetric, FactorKind::lu_partial>, Instance<double, Sym::symmetric, FactorKind::lu_complete>,
    Instance<zc, Sym::hermitian, FactorKind::cholesky>, Instance<zc, Sym::hermitian, FactorKind::ldlt>,
    Instance<zc, Sym::symmetric, FactorKind::ldlt>, Instance<zc, Sym::symmetric, FactorKind::lu_partial>,
    Instance<zc, Sym::symmetric, FactorKind::lu_complete>, Instance<float, Sym::symmetric, FactorKind::cholesky>,
    Instance<float, Sym::symmetric, FactorKind::ldlt>, Instance<float, Sym::symmetric, FactorKind::lu_partial>,
    Instance<float, Sym::symmetric, FactorKind::lu_complete>>;

template <class V>
V random_value(std::mt19937& g) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  if constexpr (std::is_arithmetic_v<V>) {
    return u(g);
  } else {
    const double re = u(g);
    return V(re, u(g));
  }
}

// A matrix of the instance's scalar in the solver's input form (upper
// triangle for the symmetric kinds), with the real values its analysis
// takes.
template <class I>
struct Problem {
  using V = typename I::Value;
  int n = 0;
  std::vector<int> ia, ja;
  std::vector<V> a;
  std::vector<double> real_values;  // for the analysis call

  vqsupport::CsrView<V> view() const {
    vqsupport::CsrView<V> v;
    v.n = n;
    v.ia = ia.data();
    v.ja = ja.data();
    v.a = a.data();
    v.mirror = !I::upper ? vqsupport::Mirror::none : (I::hermitian ? vqsupport::Mirror::hermitian : vqsupport::Mirror::symmetric);
    return v;
  }
};

// A 2D grid (k x k, 5-point pattern) whose entry (i, j) is value(row, col,
// i, j) (grid row and column of unknown i); the lower triangle is stored
// only by the LU kinds.
template <class I, class F>
Problem<I> grid(int k, const F& value) {
  Problem<I> p;
  p.n = k * k;
  p.ia.push_back(1);
  for (int r = 0; r < k; ++r) {
    for (int c = 0; c < k; ++c) {
      const int i = r * k + c;
      std::vector<int> cols;
      if (!I::upper && r > 0) cols.push_back(i - k);
      if (!I::upper && c > 0) cols.push_back(i - 1);
      cols.push_back(i);
      if (c + 1 < k) cols.push_back(i + 1);
      if (r + 1 < k) cols.push_back(i + k);
      for (int j : cols) {
        p.ja.push_back(j + 1);
        p.a.push_back(value(r, c, i, j));
        p.real_values.push_back(j == i ? 4.0 : -1.0);
      }
      p.ia.push_back(static_cast<int>(p.ja.size()) + 1);
    }
  }
  return p;
}

// Random values: Hermitian or symmetric in the upper triangle,
// structurally symmetric with independent values otherwise.  The definite
// kinds get a dominant real diagonal, the indefinite ones a diagonal of
// alternating sign, the LU kinds a dominant one.
template <class I>
Problem<I> random_grid(int k) {
  using V = typename I::Value;
  std::mt19937 g(20250);
  return grid<I>(k, [&](int, int, int i, int j) {
    V v = random_value<V>(g);
    if (j == i) v = V(I::kind == FactorKind::ldlt ? ((i % 2 == 0) ? 6.0 : -6.0) : 6.0);
    return v;
  });
}

// An indefinite grid far from diagonal dominance: diagonal 1.5, north and
// south -1, east -e^{i(1 + row mod 3)} (its real part for real scalars).
// Its pivots leave multipliers near 1 all the way up the elimination tree.
template <class I>
Problem<I> indefinite_grid(int k) {
  using V = typename I::Value;
  return grid<I>(k, [k](int r, int c, int i, int j) -> V {
    if (j == i) return V(1.5);
    if (j == i + 1 && c + 1 < k) {
      const std::complex<double> e = -std::polar(1.0, 1.0 + r % 3);
      if constexpr (std::is_arithmetic_v<V>) {
        return static_cast<V>(e.real());
      } else {
        return V(e.real(), e.imag());
      }
    }
    return V(-1.0);
  });
}

// Dense LAPACK solution of op(A) X = B (nrhs columns, A^T not conjugated
// when transposed) in the caller's precision.
template <class V>
std::vector<V> dense_solve(const vqsupport::CsrView<V>& A, std::vector<V> b, int nrhs = 1, bool transposed = false) {
  std::vector<V> d = vqsupport::dense(A);
  std::vector<velquor::blas_int> piv(static_cast<std::size_t>(A.n));
  velquor::blas_int info = 0;
  velquor::blas::getrf(A.n, A.n, d.data(), A.n, piv.data(), info);
  EXPECT_EQ(info, 0);
  velquor::blas::getrs(transposed ? 'T' : 'N', A.n, nrhs, d.data(), A.n, piv.data(), b.data(), A.n, info);
  EXPECT_EQ(info, 0);
  return b;
}

// The analysis of the real type with the pattern of p, on two threads so
// that the update tables of the parallel schedule exist; no matching and
// no scaling, so the entry map is the plain one.  panel_width > 0 caps the
// supernodes' width.
template <class I>
struct Analysed {
  velquor::test::SolverCall s{I::analysis_type};
  velquor::SymbolicFactor sf;
  velquor::FactorWork work;  // without update buffers: each factorization brings its own

  Analysed(const Problem<I>& p, int panel_width) {
    s.iparam[ip::threads] = 2;
    s.iparam[ip::scaling] = 0;
    s.iparam[ip::matching] = 0;
    s.iparam[ip::schedule] = 0;  // dynamic schedule
    if (panel_width > 0) s.iparam[ip::panel_width] = panel_width;
    std::vector<double> a(p.real_values);
    std::vector<int> ia(p.ia), ja(p.ja);
    EXPECT_EQ(s.call(11, p.n, a, ia, ja), 0);
    velquor::Handle h(s.handle.data());
    velquor::ControlBlock& ctl = *h.control();
    velquor::StepAreas areas;
    areas.struc_fi = h.area<i64>(velquor::slot::struc_fi);
    areas.up_uplen = h.area<i64>(velquor::slot::up_uplen);
    sf = velquor::symbolic_factor(ctl, areas);
    work = velquor::factor_work(ctl, areas);
  }

  i32 widest_supernode() const {
    i32 w = 0;
    for (i32 J = 1; J <= sf.nsuper; ++J) w = std::max(w, sf.xsuper[J] - sf.xsuper[J - 1]);
    return w;
  }
};

// The factor of p made by the instance of I on `threads` threads (the
// tree engine from two on), its values L then U in one block as the handle
// keeps them.
template <class I>
struct Factored {
  using T = typename I::Scalar;
  std::vector<T> values;
  std::vector<i32> pivot, pivot_col;
  velquor::NumericFactor<T> f;
  velquor::FactorInfo info;
  velquor::Status status = velquor::Status::ok;
  velquor::PivotKind pivot_kind = velquor::PivotKind::bunch_kaufman;

  Factored(const Problem<I>& p, const Analysed<I>& an, const velquor::FactorOptions& opt, i32 threads) {
    constexpr FactorKind K = I::kind;
    const velquor::SymbolicFactor& sf = an.sf;
    velquor::FactorWork w = an.work;
    std::vector<T> temp(static_cast<std::size_t>(std::max<i64>(sf.temp_size, 1) * sf.threads), T(0));
    w.temp = temp.data();
    values.assign(static_cast<std::size_t>(sf.count_l + std::max<i64>(sf.count_u, 1)), T(0));
    pivot.assign(static_cast<std::size_t>(p.n), 0);
    pivot_col.assign(static_cast<std::size_t>(p.n), 0);
    f.lnz = values.data();
    f.unz = values.data() + sf.count_l;
    f.pivot = pivot.data();
    f.pivot_col = pivot_col.data();
    pivot_kind = K == FactorKind::cholesky ? velquor::PivotKind::cholesky
                 : opt.diagonal_pivoting   ? velquor::PivotKind::diagonal
                                           : velquor::PivotKind::bunch_kaufman;
    f.pivot_kind = pivot_kind;
    velquor::MatrixValues<typename I::Value> v;
    v.a = p.a.data();
    v.ja = p.ja.data();
    // Two threads run a parallel schedule of the tree engine.
    EXPECT_EQ(velquor::schedule_for(sf, w, K, threads) == velquor::ScheduleKind::sequential, threads == 1);
    status = velquor::factor_tree<T, I::symmetry, K>(sf, f, v, w, opt, threads, info);
    f.valid = status == velquor::Status::ok;
  }
  Factored(const Factored&) = delete;
  Factored& operator=(const Factored&) = delete;

  velquor::FactorRecord record(i64 count_l) const {
    velquor::FactorRecord r;
    r.values = const_cast<T*>(values.data());
    r.u_offset = count_l;
    r.pivot = const_cast<i32*>(pivot.data());
    r.pivot_col = const_cast<i32*>(pivot_col.data());
    r.pivot_kind = pivot_kind;
    r.precision = I::single ? velquor::Precision::single_precision : velquor::Precision::double_precision;
    r.valid = f.valid;
    return r;
  }
};

// Solves A x = b for one right-hand side with the several-column kernels
// of the instance, in factor order through its gather and scatter.
template <class I>
std::vector<typename I::Value> kernel_solve(const Problem<I>& p, const Analysed<I>& an, const Factored<I>& fac,
                                            const velquor::FactorOptions& opt,
                                            const std::vector<typename I::Value>& b) {
  using T = typename I::Scalar;
  using V = typename I::Value;
  constexpr Sym S = I::symmetry;
  const velquor::SymbolicFactor& sf = an.sf;
  std::vector<T> rhs(b.size()), x(b.size()), work(static_cast<std::size_t>(std::max(sf.longest_column, 1) + p.n));
  for (std::size_t i = 0; i < b.size(); ++i) rhs[i] = static_cast<T>(b[i]);
  velquor::PermuteArgs<T> pa;
  pa.n = p.n;
  pa.kind = velquor::decode_matrix_type(I::analysis_type);
  pa.nrhs = 1;
  pa.perm = sf.perm;
  velquor::psol_fwgath_velquor<T, S>(pa, x.data(), rhs.data());
  velquor::SolveKernelArgs<T> k =
      velquor::factor_kernel_args(sf, fac.f, velquor::SolveOptions{}, 1, x.data(), work.data());
  k.diagonal_pivoting = opt.diagonal_pivoting;
  velquor::supernodal_solve<T, S>(I::kind, k);
  velquor::psol_bwscat_velquor<T, S>(pa, 1, x.data(), rhs.data(), work.data());

  std::vector<V> solution(rhs.size());
  for (std::size_t i = 0; i < rhs.size(); ++i) solution[i] = static_cast<V>(rhs[i]);
  return solution;
}

// Factors p with the instance of I on `threads` threads and solves A x = b
// with the solve kernels of the same instance.
template <class I>
std::vector<typename I::Value> factor_and_solve(const Problem<I>& p, const Analysed<I>& an,
                                                const velquor::FactorOptions& opt, i32 threads,
                                                const std::vector<typename I::Value>& b, velquor::FactorInfo& info,
                                                velquor::Status& st) {
  const Factored<I> fac(p, an, opt, threads);
  info = fac.info;
  st = fac.status;
  if (st != velquor::Status::ok) return {};
  return kernel_solve(p, an, fac, opt, b);
}

// The solve of the instance's arithmetic and symmetry (solve_typed) on
// nrhs columns of b, as the solve phase runs it on a stored factor: whole,
// or forward into b and then backward into x.
template <class I>
std::vector<typename I::Value> typed_solve(const Analysed<I>& an, const Factored<I>& fac, std::vector<typename I::Value> b,
                                           int nrhs, bool transposed, bool in_parts, i32 threads) {
  using T = typename I::Scalar;
  using V = typename I::Value;
  const velquor::SymbolicFactor& sf = an.sf;
  const i64 n = sf.n;
  std::vector<V> x(b.size(), V(0));
  // Room for a column of the scatter and the kernels' update block per
  // column and thread, in doubles.
  std::vector<double> work(static_cast<std::size_t>((n + std::max(sf.longest_column, 1)) * nrhs * threads *
                                                    static_cast<i64>(sizeof(V) / sizeof(double))) + 64);
  velquor::SolveCall c;
  c.kind = velquor::decode_matrix_type(I::matrix_type);
  c.factor_kind = I::kind;
  c.precision = I::single ? velquor::Precision::single_precision : velquor::Precision::double_precision;
  c.symbolic = &sf;
  c.factor = fac.record(sf.count_l);
  c.options.transposed = transposed;
  c.options.threads = threads;
  c.work = work.data();
  c.work_len = static_cast<i64>(work.size());
  c.nrhs = nrhs;
  c.x = reinterpret_cast<double*>(x.data());
  c.b = reinterpret_cast<double*>(b.data());
  if (!in_parts) {
    EXPECT_EQ((velquor::solve_typed<T, I::symmetry>(c)), velquor::Status::ok);
    return x;
  }
  c.options.solve_parts = 1;  // forward, left in b in factor order
  c.options.solution_in_b = 1;
  EXPECT_EQ((velquor::solve_typed<T, I::symmetry>(c)), velquor::Status::ok);
  c.options.solve_parts = 2;  // backward from b, the solution into x
  c.options.solution_in_b = 0;
  EXPECT_EQ((velquor::solve_typed<T, I::symmetry>(c)), velquor::Status::ok);
  return x;
}

// b = op(A) x for nrhs columns x_c(i) = 1 + ((i + 2c) mod 5) / 4.
template <class V>
std::vector<V> rhs_for(const vqsupport::CsrView<V>& A, int nrhs = 1, bool transposed = false) {
  std::vector<V> b;
  for (int c = 0; c < nrhs; ++c) {
    std::vector<V> x_true(static_cast<std::size_t>(A.n));
    for (int i = 0; i < A.n; ++i) x_true[i] = V(1.0 + ((i + 2 * c) % 5) * 0.25);
    const std::vector<V> bc = vqsupport::multiply(A, x_true.data(), transposed);
    b.insert(b.end(), bc.begin(), bc.end());
  }
  return b;
}

template <class I>
class KernelFamily : public ::testing::Test {};
TYPED_TEST_SUITE(KernelFamily, Instances);

// At several supernode widths (capped at 4 and 16 columns, and the
// analysis' own), sequentially and on two threads, in a region and on a
// crew.
TYPED_TEST(KernelFamily, FactorsAndSolvesLikeDenseLapack) {
  using I = TypeParam;
  using V = typename I::Value;
  constexpr FactorKind K = I::kind;
  const Problem<I> p = random_grid<I>(9);
  const vqsupport::CsrView<V> A = p.view();
  const std::vector<V> b = rhs_for(A);
  const std::vector<V> x_ref = dense_solve(A, b);

  for (int panel_width : {4, 16, 0}) {
  const Analysed<I> an(p, panel_width);
  ASSERT_GE(an.sf.threads, 1);
  ASSERT_GT(an.sf.nsuper, 1);
  if (panel_width > 0) {
    ASSERT_LE(an.widest_supernode(), panel_width);
    ASSERT_GT(an.sf.nsuper, p.n / panel_width);
  }
  velquor::Crew crew;
  for (const auto [threads, on_crew] : {std::pair{1, false}, std::pair{2, false}, std::pair{2, true}}) {
    SCOPED_TRACE("width " + std::to_string(panel_width) + ", " + std::to_string(threads) + " threads" +
                 (on_crew ? " on a crew" : ""));
    velquor::FactorOptions opt;
    opt.eps = 1e-13;
    opt.crew = on_crew ? &crew : nullptr;
    velquor::FactorInfo info;
    velquor::Status st = velquor::Status::ok;
    const std::vector<V> solution = factor_and_solve(p, an, opt, threads, b, info, st);
    ASSERT_EQ(st, velquor::Status::ok) << threads << " threads";
    EXPECT_EQ(info.npert, 0);
    if constexpr (K == FactorKind::ldlt && !velquor::is_complex_v<typename I::Scalar>) {
      // Half the diagonal is negative and dominant: the inertia shows it.
      EXPECT_EQ(info.npos + info.nneg, p.n);
      EXPECT_GT(info.nneg, 0);
    }
    EXPECT_LT(vqsupport::scaled_residual(A, solution.data(), b.data()), I::tolerance());
    EXPECT_LT(vqsupport::relative_difference(x_ref, solution), 1e3 * I::tolerance());
  }
  }
}

// The solve of every instance as the solve phase runs it (solve_typed): one
// right-hand side (the one-column kernels) and five (the several-column
// kernels, in blocks over two threads), whole or as a forward then a
// backward part, and transposed for the LU kinds; every column against the
// dense LAPACK solve of the same system.
TYPED_TEST(KernelFamily, SolvesOneAndSeveralRightHandSidesWholeAndInParts) {
  using I = TypeParam;
  using V = typename I::Value;
  constexpr bool lu = I::kind == FactorKind::lu_partial || I::kind == FactorKind::lu_complete;
  const Problem<I> p = random_grid<I>(9);
  const vqsupport::CsrView<V> A = p.view();
  const Analysed<I> an(p, 8);
  ASSERT_GT(an.sf.nsuper, p.n / 8);
  velquor::FactorOptions opt;
  opt.eps = 1e-13;
  const Factored<I> fac(p, an, opt, 2);
  ASSERT_EQ(fac.status, velquor::Status::ok);
  for (bool transposed : {false, true}) {
    if (transposed && !lu) continue;
    for (int nrhs : {1, 5}) {
      const std::vector<V> b = rhs_for(A, nrhs, transposed);
      const std::vector<V> x_ref = dense_solve(A, b, nrhs, transposed);
      for (bool in_parts : {false, true}) {
        for (i32 threads : {1, 2}) {
          SCOPED_TRACE(std::to_string(nrhs) + " columns" + (transposed ? ", transposed" : "") +
                       (in_parts ? ", in parts, " : ", whole, ") + std::to_string(threads) + " threads");
          const std::vector<V> x = typed_solve(an, fac, b, nrhs, transposed, in_parts, threads);
          EXPECT_LT(vqsupport::worst_scaled_residual(A, x.data(), b.data(), nrhs, transposed), I::tolerance());
          EXPECT_LT(vqsupport::relative_difference(x_ref, x), 1e3 * I::tolerance());
        }
      }
    }
  }
}

// The LDL^T instances with both pivotings (Bunch-Kaufman and diagonal) on
// an indefinite grid whose multipliers stay near 1, at several supernode
// widths: one level of the tree per few columns up to whole separators in
// one block.  The rounding that any pivot carries must not grow along the
// elimination tree: a Hermitian factor whose pivots kept an imaginary part
// passed it on, amplified, to every later diagonal (1e-5 backward error on
// this 20 x 20 grid) while its solves read the real part of D only.
template <class I>
class LdltPivotings : public ::testing::Test {};
using LdltInstances =
    ::testing::Types<Instance<double, Sym::symmetric, FactorKind::ldlt>, Instance<zc, Sym::hermitian, FactorKind::ldlt>,
                     Instance<zc, Sym::symmetric, FactorKind::ldlt>, Instance<float, Sym::symmetric, FactorKind::ldlt>>;
TYPED_TEST_SUITE(LdltPivotings, LdltInstances);

TYPED_TEST(LdltPivotings, MatchDenseLapackAtEverySupernodeWidth) {
  using I = TypeParam;
  using V = typename I::Value;
  const Problem<I> p = indefinite_grid<I>(20);
  const vqsupport::CsrView<V> A = p.view();
  const std::vector<V> b = rhs_for(A);
  const std::vector<V> x_ref = dense_solve(A, b);
  // The pivots grow along the tree (a backward error of about 1e-14 in
  // double, 1e-5 in float, with either pivoting); the tolerances leave ten
  // times that.
  const double tol = std::is_same_v<velquor::real_t<typename I::Scalar>, float> ? 1e-4 : 1e-13;
  for (int panel_width : {4, 16, 64}) {
    const Analysed<I> an(p, panel_width);
    ASSERT_LE(an.widest_supernode(), panel_width);
    ASSERT_GT(an.sf.nsuper, p.n / panel_width);
    for (bool diagonal : {false, true}) {
      for (i32 threads : {1, 2}) {
        velquor::FactorOptions opt;
        opt.eps = 1e-13;
        opt.diagonal_pivoting = diagonal;
        velquor::FactorInfo info;
        velquor::Status st = velquor::Status::ok;
        const std::vector<V> x = factor_and_solve(p, an, opt, threads, b, info, st);
        const std::string where = "width " + std::to_string(panel_width) + (diagonal ? " diagonal" : " bunch-kaufman") +
                                  " pivoting, " + std::to_string(threads) + " threads";
        ASSERT_EQ(st, velquor::Status::ok) << where;
        EXPECT_EQ(info.npert, 0) << where;
        EXPECT_LT(vqsupport::scaled_residual(A, x.data(), b.data()), tol) << where;
        EXPECT_LT(vqsupport::relative_difference(x_ref, x), 1e2 * tol) << where;
      }
    }
  }
}


// The stored entries of a Schur block are counted in 64 bits: a trailing
// block of 70,000 unknowns holds 2,450,035,000 entries in the symmetric
// kinds and 4.9e9 in the LU kinds, more than a 32-bit count can hold.  Only
// the symbolic structure is read, so no values are allocated.
TEST(SchurEntryCount, BeyondThirtyTwoBits) {
  using velquor::FactorKind;
  using velquor::Sym;
  constexpr std::int32_t S = 70000;
  const std::vector<std::int32_t> xsuper{1, S + 1};
  // Only the first column's start and end are read: it holds all S rows.
  std::vector<std::int64_t> xlnz(S + 1, 0);
  xlnz[0] = 1;
  xlnz[1] = 1 + S;
  velquor::SymbolicFactor sf;
  sf.n = S;
  sf.nsuper = 1;
  sf.xsuper = xsuper.data();
  sf.xlnz = xlnz.data();
  const velquor::NumericFactor<double> f;
  const velquor::MatrixValues<double> a;
  velquor::FactorOptions o;
  o.schur = S;
  const std::int64_t s = S;
  const velquor::NodeWork<double, Sym::symmetric, FactorKind::ldlt> ldlt(sf, f, a, o);
  EXPECT_EQ(ldlt.schur_entries(), s * (s + 1) / 2);
  const velquor::NodeWork<double, Sym::symmetric, FactorKind::lu_partial> lu(sf, f, a, o);
  EXPECT_EQ(lu.schur_entries(), s * s);
  EXPECT_GT(ldlt.schur_entries(), std::int64_t{2147483647});
  o.schur = 0;
  const velquor::NodeWork<double, Sym::symmetric, FactorKind::ldlt> none(sf, f, a, o);
  EXPECT_EQ(none.schur_entries(), 0);
}

}  // namespace
