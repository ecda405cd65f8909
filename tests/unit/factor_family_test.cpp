// The supernodal kernel family over (scalar, symmetry, kind): every
// instance factors a small matrix on the analysis of the real type with the
// same pattern, sequentially and on the tree engine with two threads, and
// solves with the solve kernels of the same instance.  The solution is
// checked by its scaled residual and against a dense LAPACK solve.  The
// LDL^T instances also factor an indefinite grid with both pivotings at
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
  static double tolerance() { return std::is_same_v<velquor::real_t<T>, float> ? 2e-5 : 1e-12; }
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

// Dense LAPACK solution of A x = b in the caller's precision.
template <class V>
std::vector<V> dense_solve(const vqsupport::CsrView<V>& A, std::vector<V> b) {
  std::vector<V> d = vqsupport::dense(A);
  std::vector<velquor::blas_int> piv(static_cast<std::size_t>(A.n));
  velquor::blas_int info = 0;
  velquor::blas::getrf(A.n, A.n, d.data(), A.n, piv.data(), info);
  EXPECT_EQ(info, 0);
  velquor::blas::getrs('N', A.n, 1, d.data(), A.n, piv.data(), b.data(), A.n, info);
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
  velquor::FactorizationCall fc;
  velquor::SymbolicFactor sf;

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
    fc = velquor::analysis_arrays(ctl, areas);
    sf = velquor::symbolic_factor(fc);
  }

  i32 widest_supernode() const {
    i32 w = 0;
    for (i32 J = 1; J <= sf.nsuper; ++J) w = std::max(w, sf.xsuper[J] - sf.xsuper[J - 1]);
    return w;
  }
};

// Factors p with the instance of I on `threads` threads (the tree engine
// from two on) and solves A x = b with the solve kernels of the same
// instance, in factor order through its gather and scatter.
template <class I>
std::vector<typename I::Value> factor_and_solve(const Problem<I>& p, const Analysed<I>& an,
                                                const velquor::FactorOptions& opt, i32 threads,
                                                const std::vector<typename I::Value>& b, velquor::FactorInfo& info,
                                                velquor::Status& st) {
  using T = typename I::Scalar;
  using V = typename I::Value;
  constexpr Sym S = I::symmetry;
  constexpr FactorKind K = I::kind;
  const velquor::SymbolicFactor& sf = an.sf;
  velquor::FactorWork w = velquor::factor_work(an.fc);
  std::vector<T> temp(static_cast<std::size_t>(std::max<i64>(sf.temp_size, 1) * sf.threads), T(0));
  w.temp = temp.data();
  std::vector<T> lnz(static_cast<std::size_t>(sf.count_l), T(0));
  std::vector<T> unz(static_cast<std::size_t>(std::max<i64>(sf.count_u, 1)), T(0));
  std::vector<i32> pivot(static_cast<std::size_t>(p.n)), pivot_col(static_cast<std::size_t>(p.n));
  velquor::NumericFactor<T> f;
  f.lnz = lnz.data();
  f.unz = unz.data();
  f.pivot = pivot.data();
  f.pivot_col = pivot_col.data();
  velquor::MatrixValues<V> values;
  values.a = p.a.data();
  values.ja = p.ja.data();
  // Two threads run a parallel schedule of the tree engine.
  EXPECT_EQ(velquor::schedule_for(sf, w, K, threads) == velquor::ScheduleKind::sequential, threads == 1);
  info = velquor::FactorInfo{};
  st = velquor::factor_tree<T, S, K>(sf, f, values, w, opt, threads, info);
  if (st != velquor::Status::ok) return {};

  std::vector<T> rhs(b.size()), x(b.size()), work(static_cast<std::size_t>(std::max(sf.longest_column, 1) + p.n));
  for (std::size_t i = 0; i < b.size(); ++i) rhs[i] = static_cast<T>(b[i]);
  velquor::PermuteArgs<T> pa;
  pa.n = p.n;
  pa.kind = velquor::decode_matrix_type(I::analysis_type);
  pa.nrhs = 1;
  pa.perm = sf.perm;
  velquor::psol_fwgath_velquor<T, S>(pa, x.data(), rhs.data());
  velquor::SolveKernelArgs<T> k;
  k.n = p.n;
  k.nrhs = 1;
  k.ldtemp = std::max(sf.longest_column, 1);
  k.nsuper = sf.nsuper;
  k.xsuper = sf.xsuper;
  k.xlindx = sf.xlindx;
  k.lindx = sf.lindx;
  k.xlnz = sf.xlnz;
  k.lnz = f.lnz;
  k.xunz = sf.xunz;
  k.unz = f.unz;
  k.pivot = f.pivot;
  k.colpivot = f.pivot_col;
  k.diagonal_pivoting = opt.diagonal_pivoting;
  k.x = x.data();
  k.temp = work.data();
  velquor::supernodal_solve<T, S>(K, k);
  velquor::psol_bwscat_velquor<T, S>(pa, 1, x.data(), rhs.data(), work.data());

  std::vector<V> solution(rhs.size());
  for (std::size_t i = 0; i < rhs.size(); ++i) solution[i] = static_cast<V>(rhs[i]);
  return solution;
}

template <class V>
std::vector<V> rhs_for(const vqsupport::CsrView<V>& A) {
  std::vector<V> x_true(static_cast<std::size_t>(A.n));
  for (int i = 0; i < A.n; ++i) x_true[i] = V(1.0 + (i % 5) * 0.25);
  return vqsupport::multiply(A, x_true.data());
}

template <class I>
class KernelFamily : public ::testing::Test {};
TYPED_TEST_SUITE(KernelFamily, Instances);

TYPED_TEST(KernelFamily, FactorsAndSolvesLikeDenseLapack) {
  using I = TypeParam;
  using V = typename I::Value;
  constexpr FactorKind K = I::kind;
  const Problem<I> p = random_grid<I>(9);
  const Analysed<I> an(p, 0);
  ASSERT_GE(an.sf.threads, 1);

  const vqsupport::CsrView<V> A = p.view();
  const std::vector<V> b = rhs_for(A);
  const std::vector<V> x_ref = dense_solve(A, b);

  for (i32 threads : {1, 2}) {
    velquor::FactorOptions opt;
    opt.eps = 1e-13;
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
    EXPECT_LT(vqsupport::scaled_residual(A, solution.data(), b.data()), I::tolerance()) << threads << " threads";
    EXPECT_LT(vqsupport::relative_difference(x_ref, solution), 1e3 * I::tolerance()) << threads << " threads";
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
