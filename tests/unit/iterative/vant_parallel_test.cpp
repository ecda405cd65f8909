// Threads in the iterative core: the sparse products split their rows
// among the caller's threads and give the values of one thread; each step
// of the AMG set-up shared with the hierarchy's crew, and so the whole
// hierarchy, gives the bits of one thread; the AMG cycle splits the rows of
// its large levels and computes the V-cycle of GMRES-with-DIAG smoothing
// that the library's own objects give (the same values on one thread, the
// same up to rounding of its sums on several); the coarsest Galerkin matrix
// of a symmetric matrix is an LDL^T factor.  These tests also run under
// ThreadSanitizer (scripts/tsan_tests.sh).
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iterative/precond/multilevel/vant_multilevel.hpp"
#include "iterative/sparse/smat_internal.hpp"
#include "iterative/sparse/smat_shared.hpp"
#include "schedule/crew.hpp"
#include "solver_fixture.hpp"
#include "vant_fixture.hpp"
#include "vant_matrices.hpp"

namespace {

using namespace vant_test;

struct PreconFree {
  void operator()(Precon* P) const { precon_free(P, -1); }
};
using PreconPtr = std::unique_ptr<Precon, PreconFree>;

/// The caller's thread count for the length of a scope.
class Threads {
 public:
  explicit Threads(int t) : saved_(omp_get_max_threads()) { omp_set_num_threads(t); }
  ~Threads() { omp_set_num_threads(saved_); }
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;

 private:
  int saved_;
};

// The coarsest levels go to the direct solver, which takes its thread count
// from OMP_NUM_THREADS.
class VantParallel : public VantTest {
 protected:
  void SetUp() override {
    VantTest::SetUp();
    setenv("OMP_NUM_THREADS", "1", 0);
    vant_debug_set_level(0);
  }
};

Vec rhs_of_ones(const smat* A) {
  Vec one(vec_new(A->n));
  for (uint32_t i = 0; i < A->n; ++i) one->v[i] = 1.0 + 0.01 * i;
  Vec b(vec_new(A->m));
  smat_gemv(const_cast<smat*>(A), one.get(), b.get(), 1.0, 0.0);
  return b;
}

/// A general matrix with rows of uneven length (a band and a few long rows),
/// with `diagonal` added to every diagonal entry when it is not 0.
Smat uneven(uint32_t n, unsigned seed, double diagonal = 0.0) {
  std::vector<Row> rows(n);
  unsigned s = seed;
  const auto next = [&] {
    s = s * 1103515245u + 12345u;
    return (s >> 8) % 1000;
  };
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t width = i % 97 == 0 ? 200 : 2 + next() % 6;
    for (uint32_t k = 0; k < width; ++k) {
      const uint32_t j = (i + k * 37 + next()) % n;
      bool seen = false;
      for (const auto& e : rows[i]) seen = seen || e.first == static_cast<int>(j);
      if (!seen) rows[i].emplace_back(static_cast<int>(j), (next() / 500.0) - 1.0);
    }
    if (diagonal != 0.0) {
      bool seen = false;
      for (auto& e : rows[i])
        if (e.first == static_cast<int>(i)) {
          e.second += diagonal;
          seen = true;
        }
      if (!seen) rows[i].emplace_back(static_cast<int>(i), diagonal);
    }
    std::sort(rows[i].begin(), rows[i].end());
  }
  return make_smat(n, n, 0, rows);
}

TEST_F(VantParallel, ProductsOnSeveralThreadsGiveTheValuesOfOne) {
  // Large enough for the rows to be split (uneven rows: the shares balance
  // entries, not rows), in an OpenMP team or chunk by chunk on a crew.
  const velquor::test::ThreadsAsRequested honour;
  velquor::Crew crew;
  Smat A = uneven(30000, 3), B = uneven(30000, 7);
  std::vector<double> xs(A->n);
  for (uint32_t i = 0; i < A->n; ++i) xs[i] = std::sin(0.1 * i);
  Vec x(real_vec(xs));
  std::vector<std::vector<double>> y, g;
  std::vector<Smat> C;
  for (int t : {1, 4, 3}) {
    Threads scope(t);
    Vec yv(smat_vecmul(nullptr, A.get(), x.get()));
    y.push_back(values(yv.get()));
    Vec gv(real_vec(xs));
    smat_gemv(A.get(), x.get(), gv.get(), -0.5, 2.0);
    g.push_back(values(gv.get()));
    C.emplace_back(smat_matmul(A.get(), B.get()));
    C.emplace_back(velquor::vant::smat_matmul(A.get(), B.get(), &crew));
  }
  for (std::size_t k = 1; k < y.size(); ++k) {
    EXPECT_EQ(y[k], y[0]) << k;
    EXPECT_EQ(g[k], g[0]) << k;
  }
  for (std::size_t k = 1; k < C.size(); ++k) {
    ASSERT_EQ(C[k]->m, C[0]->m);
    const int32_t nnz = C[0]->ia[C[0]->m];
    EXPECT_EQ(std::vector<int32_t>(C[k]->ia, C[k]->ia + C[k]->m + 1),
              std::vector<int32_t>(C[0]->ia, C[0]->ia + C[0]->m + 1));
    EXPECT_EQ(std::vector<int32_t>(C[k]->ja, C[k]->ja + nnz), std::vector<int32_t>(C[0]->ja, C[0]->ja + nnz));
    EXPECT_EQ(std::vector<double>(C[k]->a, C[k]->a + nnz), std::vector<double>(C[0]->a, C[0]->a + nnz));
  }
  // And the product is A B: (A B) x against A (B x).
  Vec bx(smat_vecmul(nullptr, B.get(), x.get()));
  Vec abx(smat_vecmul(nullptr, A.get(), bx.get()));
  Vec cx(smat_vecmul(nullptr, C[0].get(), x.get()));
  for (uint32_t i = 0; i < A->m; ++i) EXPECT_NEAR(cx->v[i], abx->v[i], 1e-11 * (1.0 + std::fabs(abx->v[i]))) << i;
}

/// Both matrices have the same shape, row starts, columns and values, bit
/// for bit.
void expect_same_bits(const smat* X, const smat* Y, const std::string& what) {
  ASSERT_EQ(X->m, Y->m) << what;
  ASSERT_EQ(X->n, Y->n) << what;
  ASSERT_EQ(X->sym, Y->sym) << what;
  ASSERT_EQ(X->nnz, Y->nnz) << what;
  ASSERT_EQ(std::vector<int32_t>(X->ia, X->ia + X->m + 1), std::vector<int32_t>(Y->ia, Y->ia + Y->m + 1)) << what;
  const int32_t nnz = X->ia[X->m];
  EXPECT_EQ(std::vector<int32_t>(X->ja, X->ja + nnz), std::vector<int32_t>(Y->ja, Y->ja + nnz)) << what;
  ASSERT_EQ(X->a == nullptr, Y->a == nullptr) << what;
  if (X->a != nullptr) EXPECT_EQ(std::memcmp(X->a, Y->a, sizeof(double) * nnz), 0) << what;
}

TEST_F(VantParallel, AmgSetUpStepsOnSeveralThreadsGiveTheBitsOfOne) {
  // Each step of the AMG set-up that a crew shares (permuted copy, F/C
  // split, row measures, interpolation, transposes, the identity appended
  // to the interpolation and the restriction, column index), on a
  // matrix large enough to be cut into several chunks, against the same
  // step on the calling thread alone.
  namespace v = velquor::vant;
  velquor::Crew crew;
  const uint32_t n = 80000, nf = 48000;
  Smat A = uneven(n, 5, 4.0);
  {
    // A pass of many chunks is shared on 3 threads as on 4, also when it
    // asks for one piece per thread (the transposes).
    Threads scope(3);
    EXPECT_TRUE(v::RowChunks(&crew, A->ia, n, 3).shared());
  }
  const velquor::test::ThreadsAsRequested honour;
  std::vector<int32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = static_cast<int32_t>((static_cast<uint64_t>(i) * 7919u) % n);
  Perm p = make_perm(order);
  // The one-thread results.
  Smat Ap(v::smat_copy_permute(A.get(), p.get()));
  smat *ff = nullptr, *fc = nullptr;
  v::smat_fc_split(Ap.get(), static_cast<int>(nf), &ff, &fc, nullptr, nullptr);
  Smat Aff(ff), Afc(fc);
  Vec neg(v::neg_row_inf_norms(Ap.get()));
  Smat P(v::rs_standard_interpolation(Aff.get(), Afc.get(), neg.get(), 0.25, 0.5));
  ASSERT_GT(P->ia[P->m], static_cast<int32_t>(nf));
  Smat R(v::smat_copy_trans(P.get())), At(v::smat_copy_trans(A.get()));
  Smat I(v::smat_ident(R->m)), RI(smat_copy(R.get()));
  v::smat_append_col(RI.get(), I.get());
  Smat PI(smat_copy(P.get()));
  v::smat_append_row(PI.get(), I.get());
  smat_col_index* ci = v::smat_col_index_new(A.get());
  for (int threads : {4, 3, 2}) {
    Threads scope(threads);
    const std::string t = std::to_string(threads) + " threads: ";
    for (const smat* M : {A.get(), Ap.get(), Afc.get(), P.get()})
      ASSERT_TRUE(v::RowChunks(&crew, M->ia, M->m).shared()) << t << M->m << " rows";
    Smat Ap2(v::smat_copy_permute(A.get(), p.get(), &crew));
    expect_same_bits(Ap2.get(), Ap.get(), t + "P A P^T");
    smat *ff2 = nullptr, *fc2 = nullptr;
    v::smat_fc_split(Ap.get(), static_cast<int>(nf), &ff2, &fc2, &crew);
    Smat Aff2(ff2), Afc2(fc2);
    expect_same_bits(Aff2.get(), Aff.get(), t + "A_ff");
    expect_same_bits(Afc2.get(), Afc.get(), t + "A_fc");
    Vec neg2(v::neg_row_inf_norms(Ap.get(), &crew));
    EXPECT_EQ(values(neg2.get()), values(neg.get())) << t << "row measures";
    Smat P2(v::rs_standard_interpolation(Aff.get(), Afc.get(), neg.get(), 0.25, 0.5, &crew));
    expect_same_bits(P2.get(), P.get(), t + "interpolation");
    Smat R2(v::smat_copy_trans(P.get(), &crew)), At2(v::smat_copy_trans(A.get(), &crew));
    expect_same_bits(R2.get(), R.get(), t + "P^T");
    expect_same_bits(At2.get(), At.get(), t + "A^T");
    v::smat_append_col(R2.get(), I.get(), &crew);
    expect_same_bits(R2.get(), RI.get(), t + "[P^T I]");
    Smat PI2(smat_copy(P.get()));
    v::smat_append_row(PI2.get(), I.get(), &crew);
    expect_same_bits(PI2.get(), PI.get(), t + "[P; I]");
    smat_col_index* ci2 = v::smat_col_index_new(A.get(), &crew);
    const int32_t nnz = A->ia[n];
    EXPECT_EQ(std::vector<int32_t>(ci2->col_start, ci2->col_start + n + 1),
              std::vector<int32_t>(ci->col_start, ci->col_start + n + 1)) << t;
    EXPECT_EQ(std::vector<int32_t>(ci2->row_ind, ci2->row_ind + nnz), std::vector<int32_t>(ci->row_ind, ci->row_ind + nnz))
        << t;
    EXPECT_EQ(std::vector<int32_t>(ci2->entry_pos, ci2->entry_pos + nnz),
              std::vector<int32_t>(ci->entry_pos, ci->entry_pos + nnz)) << t;
    v::smat_col_index_free(ci2);
  }
  v::smat_col_index_free(ci);
  // A zero diagonal under strong couplings in two chunks: the shared
  // interpolation refuses the first of them, as the one-thread one does.
  Smat Z(smat_copy(Aff.get()));
  for (uint32_t row : {40000u, 2000u})
    for (int32_t k = Z->ia[row]; k < Z->ia[row + 1]; ++k)
      if (Z->ja[k] == static_cast<int32_t>(row)) Z->a[k] = 0.0;
  vant_debug_set_level(1);
  for (velquor::Crew* c : {static_cast<velquor::Crew*>(nullptr), &crew}) {
    Threads scope(4);
    clear_log();
    out_of([&] { EXPECT_THROW(v::rs_standard_interpolation(Z.get(), Afc.get(), neg.get(), 0.25, 0.5, c), std::exception); });
    EXPECT_NE(log().find("fine point 2000 has a zero diagonal"), std::string::npos) << log();
    EXPECT_EQ(log().find("fine point 40000"), std::string::npos) << log();
  }
}

/// The 5-point operator of a K x K grid whose diagonal varies from row to
/// row (DIAG is then no multiple of the identity), with an optional
/// convection term that makes it unsymmetric.
Smat varied_poisson2d(int K, double convection) {
  std::vector<Row> rows(static_cast<std::size_t>(K) * K);
  for (int j = 0; j < K; ++j)
    for (int i = 0; i < K; ++i) {
      const int r = j * K + i;
      if (j > 0) rows[r].emplace_back(r - K, -1.0);
      if (i > 0) rows[r].emplace_back(r - 1, -1.0 - convection);
      rows[r].emplace_back(r, 4.0 + convection + 0.5 * std::sin(0.7 * r));
      if (i + 1 < K) rows[r].emplace_back(r + 1, -1.0);
      if (j + 1 < K) rows[r].emplace_back(r + K, -1.0);
    }
  return make_smat(static_cast<uint32_t>(K * K), static_cast<uint32_t>(K * K), 0, rows);
}

/// The AMG V-cycle on level l as the library's pieces compute it: five
/// steps of GMRES with the DIAG preconditioner before and after the coarse
/// correction, the residual and the correction through the level's
/// permutation, the coarsest level solved by its direct handle.
void reference_cycle(Aml* H, int l, vec* x, vec* b) {
  AmlLevel* L = H->levels[l];
  if (l == H->nlevels - 1) {
    ASSERT_EQ(direct_solve(L->direct, x, b), 0);
    return;
  }
  const auto smooth = [&] {
    PreconPtr D(precon_new_by_name("DIAG"));
    Solver* G = solver_new("GMRES");
    solver_set_maxiter(G, 5);
    ASSERT_EQ(precon_setup(D.get(), L->A), 1);
    solver_set_precon(G, D.get());
    solver_solve(G, L->A, x, b);
    solver_free(G);
  };
  smooth();
  Vec r(smat_calc_residual(nullptr, L->A, x, b));
  vec_permute(r.get(), L->perm);
  Vec rc(vec_new_zero(L->nc, 0)), xc(vec_new_zero(L->nc, 0));
  smat_gemv(L->R, r.get(), rc.get(), 1.0, 0.0);
  reference_cycle(H, l + 1, xc.get(), rc.get());
  smat_gemv(L->P, xc.get(), r.get(), 1.0, 0.0);
  vec_permute_inverse(r.get(), L->perm);
  vec_axpy(x, x, r.get(), 1.0);
  smooth();
}

TEST_F(VantParallel, AmgCycleIsTheGmresSmoothedVCycleOfItsParts) {
  // The cycle runs on storage sized by the set-up, with its passes fused and
  // the passes of large levels shared chunk by chunk among threads; it must
  // compute the V-cycle that the GMRES and DIAG objects give: the same
  // values on one thread, the same up to rounding on several (sums per
  // chunk), and the same bits whatever the number of threads that share.
  struct Case {
    const char* name;
    int K;
    double convection;
    int threads, levels;
  };
  const Case cases[] = {
      {"symmetric, one thread", 24, 0.0, 1, 3},
      {"convection, one thread", 24, 0.8, 1, 3},
      {"symmetric, levels shared by 4 threads", 130, 0.0, 4, 3},
      {"convection, levels shared by 3 threads", 130, 0.8, 3, 3},
      {"4 levels, the small third one in one piece", 130, 0.0, 4, 4},
      {"convection, 4 levels on 2 threads", 130, 0.8, 2, 4},
  };
  const velquor::test::ThreadsAsRequested honour;  // share small levels too
  for (const Case& c : cases) {
    Smat A = varied_poisson2d(c.K, c.convection);
    PreconPtr P(precon_amg_create_param(c.levels, 10, 1, 1, 1, 0.5));
    ASSERT_EQ(precon_setup(P.get(), A.get()), 1) << c.name;
    Aml* H = static_cast<Aml*>(P->M);
    ASSERT_EQ(H->nlevels, c.levels) << c.name;
    Vec b(rhs_of_ones(A.get()));
    std::vector<double> start(A->m);
    for (uint32_t i = 0; i < A->m; ++i) start[i] = std::cos(0.3 * i);
    const double tol = c.threads == 1 ? 0.0 : 1e-12;
    // From a given iterate (amg_solve_rec), and from 0 (the preconditioner).
    for (int from_zero = 0; from_zero < 2; ++from_zero) {
      const auto run = [&](int threads) {
        Threads scope(threads);
        Vec x(from_zero ? vec_new_zero(A->m, 0) : real_vec(start).release());
        if (from_zero)
          EXPECT_EQ(precon_solve(x.get(), P.get(), b.get()), x.get());
        else
          amg_solve_rec(H, 0, x.get(), b.get(), 0);
        return x;
      };
      Vec expected(from_zero ? vec_new_zero(A->m, 0) : real_vec(start).release());
      {
        Threads scope(1);
        reference_cycle(H, 0, expected.get(), b.get());
      }
      Vec x = run(c.threads);
      const double scale = vec_inf_norm(expected.get());
      for (uint32_t i = 0; i < A->m; ++i)
        ASSERT_LE(std::fabs(x->v[i] - expected->v[i]), tol * scale) << c.name << ", from zero " << from_zero << ", i " << i;
      if (c.threads > 1) {
        Vec other = run(7);
        ASSERT_EQ(std::memcmp(x->v, other->v, sizeof(double) * A->m), 0) << c.name << ", from zero " << from_zero;
      }
    }
  }
}

TEST_F(VantParallel, AmgCoarsestLevelOfASymmetricMatrixIsAnLdltFactor) {
  // The Galerkin product of a symmetric matrix is symmetric up to rounding:
  // its coarsest level is factorized as symmetric (half the factor, no
  // refinement); a convection term keeps it LU.  Either handle solves the
  // level's matrix.
  for (double convection : {0.0, 0.8}) {
    Smat A = varied_poisson2d(30, convection);
    PreconPtr P(precon_amg_create_param(3, 10, 1, 1, 1, 0.5));
    ASSERT_EQ(precon_setup(P.get(), A.get()), 1);
    Aml* H = static_cast<Aml*>(P->M);
    AmlLevel* L = H->levels[H->nlevels - 1];
    ASSERT_NE(L->direct, nullptr);
    EXPECT_EQ(L->direct->state->matrix_type, convection == 0.0 ? -2 : 11) << convection;
    Vec b(rhs_of_ones(L->A)), x(vec_new_zero(L->A->m, 0));
    ASSERT_EQ(direct_solve(L->direct, x.get(), b.get()), 0);
    EXPECT_LT(relative_residual(L->A, x.get(), b.get()), 1e-12) << convection;
  }
}

TEST_F(VantParallel, AmgHierarchyOnSeveralThreadsIsTheHierarchyOfOne) {
  // The whole set-up shared with the hierarchy's crew: every level's
  // permutation, matrix, blocks, interpolation and restriction are the
  // one-thread ones, bit for bit.
  const velquor::test::ThreadsAsRequested honour;
  Smat A = varied_poisson2d(200, 0.8);
  const auto build = [&](int threads) {
    Threads scope(threads);
    PreconPtr P(precon_amg_create_param(4, 10, 1, 1, 1, 0.5));
    EXPECT_EQ(precon_setup(P.get(), A.get()), 1);
    return P;
  };
  PreconPtr one = build(1);
  const Aml* H1 = static_cast<Aml*>(one->M);
  ASSERT_EQ(H1->nlevels, 4);
  {
    Threads scope(4);  // the second level is still cut into chunks
    ASSERT_TRUE(velquor::vant::RowChunks(velquor::vant::amg_crew(static_cast<Aml*>(one->M)), H1->levels[1]->A->ia,
                                         H1->levels[1]->A->m)
                    .shared());
  }
  for (int threads : {4, 3}) {
    PreconPtr many = build(threads);
    const Aml* H = static_cast<Aml*>(many->M);
    ASSERT_EQ(H->nlevels, H1->nlevels);
    for (int l = 0; l < H->nlevels; ++l) {
      const AmlLevel* L = H->levels[l];
      const AmlLevel* L1 = H1->levels[l];
      const std::string t = std::to_string(threads) + " threads, level " + std::to_string(l) + ": ";
      expect_same_bits(L->A, L1->A, t + "A");
      if (l + 1 == H->nlevels) break;
      EXPECT_EQ(entries(L->perm), entries(L1->perm)) << t;
      expect_same_bits(L->A_ff, L1->A_ff, t + "A_ff");
      expect_same_bits(L->A_fc, L1->A_fc, t + "A_fc");
      expect_same_bits(L->P, L1->P, t + "P");
      expect_same_bits(L->R, L1->R, t + "R");
    }
  }
}

}  // namespace
