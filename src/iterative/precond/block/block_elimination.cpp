// Block elimination for the symmetric 3x3 block system of order n = 2h + k
//
//     [ D    .    B^T ] [x1]   [b1]      D  h x h diagonal, nonzero
//     [ .    H    C^T ] [x2] = [b2]      H  k x k dense
//     [ B    C    .   ] [x3]   [b3]      B  h x h sparse, C h x k dense
//
// (blocks marked "." are discarded; the (3,3) block is taken as zero):
// with Y = B^-1 C and the Schur complement S = H + Y^T D Y,
//     x2 = S^-1 (b2 - Y^T (b1 - D B^-1 b3)),
//     x1 = B^-1 b3 - Y x2,
//     x3 = B^-T (b1 - D x1).
// B and B^T are factorized by the library's direct solver (the k columns of
// Y in one multiple-right-hand-side solve), S by dense LU.  The bounds
// entry takes the same system with the dense block moved up to rows nD ..
// nD + k - 1 and permutes it into the plain layout.
//
// Each entry keeps one set of factors between its calls (not reentrant).
// The caller's ia, ja, a and b are read through copies and never written;
// a call that fails prints why, keeps no factors and returns 0.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "iterative/sparse/smat_internal.hpp"
#include "iterative/precond/block/vant_blockprec.hpp"
#include "iterative/dense/vant_dense.hpp"
#include "iterative/mode/vant_direct.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/precond/block/block_elimination.cpp"

namespace velquor::vant {

namespace {

/// The factors one entry keeps between its calls.
struct Kept {
  int n = 0, k = 0, h = 0;
  std::vector<double> d;  // the diagonal of D
  smat* B = nullptr;
  smat* BT = nullptr;
  direct_factorization* fB = nullptr;
  direct_factorization* fBT = nullptr;
  dmat* Y = nullptr;   // h x k
  dmat* YT = nullptr;  // k x h
  dmat* S = nullptr;   // k x k, LU-factorized
  perm* p = nullptr;   // bounds entry: bounds layout -> plain layout
  bool ready = false;

  void release() {
    vant::direct_free(fB);
    vant::direct_free(fBT);
    fB = fBT = nullptr;
    vant::smat_free(B);
    vant::smat_free(BT);
    B = BT = nullptr;
    for (dmat** D : {&Y, &YT, &S}) {
      if (*D != nullptr) vant::dmat_free(*D);
      *D = nullptr;
    }
    vant::perm_free(p);
    p = nullptr;
    d.clear();
    d.shrink_to_fit();
    ready = false;
    n = k = h = 0;
  }
};

Kept plain_kept, bounds_kept;

/// Refuses the call (the message already written).
[[noreturn]] void fail() { throw PreconditionError(); }

void say(const char* format, const char* text) {
  std::printf(format, text);
  std::fflush(stdout);
}

/// A 0-based symmetric copy of the caller's 1-based upper triangle, after a
/// structural check (ascending columns at or right of the diagonal).
smat* copy_upper(std::int32_t n, const std::int32_t* ia, const std::int32_t* ja, const double* a) {
  VANT_REQUIRE(ia != nullptr, "ia");
  if (ia[0] != 1) refuse("HYPERDRANEL: ia[0] = %d, expected 1.", ia[0]);
  for (std::int32_t i = 0; i < n; ++i) {
    if (ia[i + 1] < ia[i]) refuse("HYPERDRANEL: row starts decrease at row %d.", i + 1);
    for (std::int32_t t = ia[i] - 1; t < ia[i + 1] - 1; ++t) {
      if (ja[t] < i + 1 || ja[t] > n) refuse("HYPERDRANEL: row %d holds column %d outside its upper triangle.", i + 1, ja[t]);
      if (t > ia[i] - 1 && ja[t] <= ja[t - 1]) refuse("HYPERDRANEL: columns of row %d not ascending.", i + 1);
    }
  }
  const std::int32_t nnz = ia[n] - 1;
  VANT_REQUIRE(nnz == 0 || (ja != nullptr && a != nullptr), "ja && a");
  const auto un = static_cast<std::uint32_t>(n);
  SmatPtr A(new_with_capacity(un, un, static_cast<std::uint32_t>(nnz), 1, 0, true));
  for (std::int32_t i = 0; i <= n; ++i) A->ia[i] = ia[i] - 1;
  for (std::int32_t t = 0; t < nnz; ++t) {
    A->ja[t] = ja[t] - 1;
    A->a[t] = a[t];
  }
  return A.release();
}

std::int64_t count_of(const smat* X) { return X != nullptr ? X->ia[X->m] : 0; }

/// The rows x cols dense form of a block (NULL: zero), by its column indices.
dmat* dense_of(const smat* X, int rows, int cols) {
  DmatPtr D(vant::dmat_new(rows, cols));
  if (rows > 0 && cols > 0) std::memset(D->a, 0, sizeof(double) * static_cast<std::size_t>(rows) * cols);
  if (X != nullptr)
    for (std::uint32_t i = 0; i < X->m; ++i)
      for (std::int32_t t = X->ia[i]; t < X->ia[i + 1]; ++t) D->a[static_cast<std::size_t>(i) * cols + X->ja[t]] = X->a[t];
  return D.release();
}

/// The nD of the bounds layout: the first row with an off-diagonal entry in
/// a column below K = h + k (the first row of H); a matrix without one is
/// taken in the plain layout (nD = h).
int locate_dense_block(const smat* A, int h, int k) {
  const std::int32_t K = h + k;
  for (std::uint32_t r = 0; r < A->m; ++r)
    for (std::int32_t t = A->ia[r]; t < A->ia[r + 1]; ++t)
      if (A->ja[t] != static_cast<std::int32_t>(r) && A->ja[t] < K) {
        _vant_print_stat_msg("Entry of first dense block is row %d and col %d", static_cast<int>(r), A->ja[t]);
        return static_cast<int>(r);
      }
  return h;
}

/// The permutation from the bounds layout (dense block at nD) to the plain
/// one (dense block at h).
perm* bounds_permutation(int n, int h, int k, int nD) {
  PermPtr p(vant::perm_new(static_cast<std::uint32_t>(n)));
  for (int i = 0; i < n; ++i) {
    if (i >= nD && i < h)
      p->p[i] = i + k;
    else if (i >= h && i < h + k)
      p->p[i] = nD + (i - h);
    else
      p->p[i] = i;
  }
  vant::perm_invert(p.get());
  VANT_REQUIRE(vant::perm_is_consistent(p.get()), "perm_is_consistent (perm)");
  return p.release();
}

void setup(Kept& K, const smat* A, int n, int k, int h, bool bounds) {
  K.release();
  SmatPtr copy(vant::smat_copy(A));
  if (bounds) {
    const int nD = locate_dense_block(copy.get(), h, k);
    _vant_print_stat_msg("Size of submatrices is nD %d, n1 %d ", nD, h);
    K.p = bounds_permutation(n, h, k, nD);
    vant::smat_permute(copy.get(), K.p);
  }
  vant::smat_to_full_structure(copy.get(), 1, nullptr);
  copy->sym = 0;
  // All blocks in one pass: [h, k, h].
  const std::int32_t sizes[3] = {h, k, h};
  smat* raw[9] = {};
  vant::smat_split(copy.get(), 3, sizes, raw);
  SmatPtr blk[9];
  for (int q = 0; q < 9; ++q) blk[q].reset(raw[q]);
  copy.reset();
  const smat* D = blk[0].get();
  const smat* H = blk[4].get();
  const smat* CT = blk[5].get();
  const smat* C = blk[7].get();

  // D: diagonal with nonzero entries.
  K.d.assign(static_cast<std::size_t>(h), 0.0);
  bool off_diagonal = false;
  double smallest = std::numeric_limits<double>::max();
  for (int i = 0; i < h; ++i) {
    if (D != nullptr)
      for (std::int32_t t = D->ia[i]; t < D->ia[i + 1]; ++t) {
        if (D->ja[t] == i) {
          K.d[i] = D->a[t];
          continue;
        }
        std::printf("Matrix D is not diagonal in row %d and col %d\n", i, D->ja[t]);
        off_diagonal = true;
      }
    if (K.d[i] == 0.0) {
      std::printf("Matrix element in D is zero row %d \n", i);
      std::fflush(stdout);
      fail();
    }
    smallest = std::min(smallest, std::fabs(K.d[i]));
  }
  std::fflush(stdout);
  _vant_print_stat_msg("Minimal absolute matrix value of Diagonal matrix D is %e", smallest);
  if (off_diagonal) fail();

  // H dense; C and C^T dense in the plain layout (the bounds entry reads
  // C^T whatever its pattern).
  if (count_of(H) != static_cast<std::int64_t>(k) * k) say("%s", "Matrix H is not a dense matrix ... \n"), fail();
  if (!bounds) {
    if (count_of(C) != static_cast<std::int64_t>(h) * k) say("%s", "Matrix C is not a dense matrix ... \n"), fail();
    if (count_of(CT) != static_cast<std::int64_t>(h) * k) say("%s", "Matrix CT is not a dense matrix ... \n"), fail();
  }
  DmatPtr Hd(dense_of(H, k, k));
  DmatPtr CTd(dense_of(CT, k, h));

  // B and B^T.
  if (h > 0) {
    SmatPtr BT(std::move(blk[2])), B(std::move(blk[6]));
    if (!BT || !vant::smat_is_consistent(BT.get())) {
      _vant_print_stat_msg("Smat consistency failed for BT ...");
      fail();
    }
    if (!B || !vant::smat_is_consistent(B.get())) {
      _vant_print_stat_msg("Smat consistency failed for B ...");
      fail();
    }
    K.B = B.release();
    K.BT = BT.release();
    _vant_print_stat_msg("%s", "");
    _vant_print_stat_msg("Factorizing of Matrix B with VELQUOR ...");
    K.fB = vant::direct_factorize(K.B);
    vant::direct_serve_as_preconditioner(K.fB);
    _vant_print_stat_msg("Factorizing of Matrix BT with VELQUOR ...");
    K.fBT = vant::direct_factorize(K.BT);
    vant::direct_serve_as_preconditioner(K.fBT);
  }

  // Y^T: row j is B^-1 c_j (the columns of C are the rows of C^T).
  K.YT = vant::dmat_new(k, h);
  K.Y = vant::dmat_new(h, k);
  if (h > 0 && k > 0) {
    if (vant::direct_solve_multiple_rhs(K.fB, k, K.YT->a, CTd->a) != 0) fail();
    vant::dmat_copy_trans_to(K.Y, K.YT);
  }
  // S = H + (Y^T D) Y, then LU of S (transposed first: dmat_lu factorizes
  // the column-major view).
  K.S = Hd.release();
  if (h > 0 && k > 0) {
    DmatPtr T(vant::dmat_copy(K.YT));
    for (int j = 0; j < k; ++j)
      for (int i = 0; i < h; ++i) T->a[static_cast<std::size_t>(j) * h + i] *= K.d[i];
    vant::dmat_dgemm('N', 'T', T.get(), K.YT, K.S, 1.0, 1.0);
  }
  vant::dmat_trans(K.S);
  if (vant::dmat_lu(K.S) != 0) fail();
  K.n = n;
  K.k = k;
  K.h = h;
  K.ready = true;
}

void solve(Kept& K, const smat* A, const double* b_in, double* x_out) {
  if (!K.ready) refuse("HYPERDRANEL: solve without a set-up (phases 12, 13, 22 or 23 set up).");
  const int n = K.n, k = K.k, h = K.h;
  VANT_REQUIRE(b_in != nullptr && x_out != nullptr, "b && x");
  VecPtr b(vant::vec_new(static_cast<std::uint32_t>(n)));
  if (n > 0) std::memcpy(b->v, b_in, sizeof(double) * n);
  if (K.p != nullptr) vant::vec_permute(b.get(), K.p);
  _vant_print_stat_msg("Norm of RHS before starting hyperspike:  %e", vant::vec_euclid_norm(b.get()));
  VecPtr x(vant::vec_new_zero(static_cast<std::uint32_t>(n), 0));
  const auto part = [](vec* v, int offset, int count) {
    return vec{static_cast<std::uint32_t>(count), v->v + offset, 0, 0};
  };
  vec b1 = part(b.get(), 0, h), b2 = part(b.get(), h, k), b3 = part(b.get(), h + k, h);
  vec x1 = part(x.get(), 0, h), x2 = part(x.get(), h, k), x3 = part(x.get(), h + k, h);
  VecPtr y(vant::vec_new_zero(static_cast<std::uint32_t>(h), 0)), t(vant::vec_new_zero(static_cast<std::uint32_t>(h), 0));
  // y = B^-1 b3; t = b1 - D y; x2 = S^-1 (b2 - Y^T t).
  if (h > 0 && vant::direct_solve(K.fB, y.get(), &b3) != 0) fail();
  for (int i = 0; i < h; ++i) t->v[i] = b1.v[i] - K.d[i] * y->v[i];
  if (k > 0) {
    if (h > 0) vant::dmat_gemv(0, K.YT, t.get(), &x2, 1.0, 0.0);
    for (int j = 0; j < k; ++j) x2.v[j] = b2.v[j] - x2.v[j];
    if (vant::dmat_lu_solve(K.S, &x2) != 0) fail();
  }
  // x1 = y - Y x2; x3 = B^-T (b1 - D x1).
  if (h > 0) {
    if (k > 0) vant::dmat_gemv(0, K.Y, &x2, t.get(), 1.0, 0.0);
    else std::memset(t->v, 0, sizeof(double) * h);
    for (int i = 0; i < h; ++i) x1.v[i] = y->v[i] - t->v[i];
    for (int i = 0; i < h; ++i) t->v[i] = b1.v[i] - K.d[i] * x1.v[i];
    if (vant::direct_solve(K.fBT, &x3, t.get()) != 0) fail();
  }
  if (K.p != nullptr) {
    vant::vec_permute_inverse(x.get(), K.p);
    vant::vec_permute_inverse(b.get(), K.p);
  }
  VecPtr r(vant::smat_calc_residual(nullptr, A, x.get(), b.get()));
  const double nb = vant::vec_euclid_norm(b.get());
  _vant_print_stat_msg("%s", "");
  _vant_print_stat_msg("Norm of RHS after solution process in hyperspike:  %e", nb);
  _vant_print_stat_msg("Residual against original matrix:  %e", vant::vec_euclid_norm(r.get()) / (nb != 0.0 ? nb : 1.0));
  _vant_print_stat_msg("%s", "");
  if (n > 0) std::memcpy(x_out, x->v, sizeof(double) * n);
}

int run(Kept& K, bool bounds, const std::int32_t* phase_ptr, const std::int32_t* n_ptr, const std::int32_t* k_ptr,
        const std::int32_t* ia, const std::int32_t* ja, const double* a, const double* b, double* x) {
  VANT_REQUIRE(phase_ptr != nullptr, "phase");
  const int phase = *phase_ptr;
  _vant_print_stat_msg("%s", "");
  _vant_print_stat_msg("Initialize HYPERDRANEL || phase = %d ", phase);
  _vant_print_stat_msg("...");
  // The release reads no other argument.
  if (n_ptr != nullptr && k_ptr != nullptr)
    _vant_print_stat_msg("Size of submatrices is n %d, k %d, and small n %d", *n_ptr, *k_ptr, (*n_ptr - *k_ptr) / 2);
  if (phase == -1) {
    K.release();
    return 1;
  }
  VANT_REQUIRE(n_ptr != nullptr && k_ptr != nullptr, "n && k");
  const int n = *n_ptr, k = *k_ptr;
  const int h = (n - k) / 2;
  const bool set_up = phase == 12 || phase == 13 || phase == 22 || phase == 23;
  const bool solves = phase == 13 || phase == 23 || phase == 33;
  if (!set_up && !solves) return 1;
  if (n < 0 || k < 0 || k > n) refuse("HYPERDRANEL: sizes n %d and k %d do not fit.", n, k);
  if ((n - k) % 2 != 0)
    refuse("HYPERDRANEL: n - k = %d is odd: D and B cannot be square blocks of one order.", n - k);
  SmatPtr A(copy_upper(n, ia, ja, a));
  if (set_up) {
    try {
      setup(K, A.get(), n, k, h, bounds);
    } catch (...) {
      K.release();
      throw;
    }
  }
  if (solves) {
    if (K.ready && K.n != n) refuse("HYPERDRANEL: the set-up was made for order %d, not %d.", K.n, n);
    solve(K, A.get(), b, x);
  }
  return 1;
}

}  // namespace

int xxbremxxhyperdranel_(std::int32_t* phase, std::int32_t* n, std::int32_t* k, std::int32_t* ia, std::int32_t* ja,
                         double* a, double* b, double* x) {
  return run(plain_kept, false, phase, n, k, ia, ja, a, b, x);
}

int xxbremxxhyperdranelbounds_(std::int32_t* phase, std::int32_t* n, std::int32_t* k, std::int32_t* ia,
                               std::int32_t* ja, double* a, double* b, double* x) {
  return run(bounds_kept, true, phase, n, k, ia, ja, a, b, x);
}

}  // namespace velquor::vant

extern "C" {

VANT_ADAPT(int, xxbremxxhyperdranel_, 0,
           (int32_t * phase, int32_t *n, int32_t *k, int32_t *ia, int32_t *ja, double *a, double *b, double *x),
           (phase, n, k, ia, ja, a, b, x))
VANT_ADAPT(int, xxbremxxhyperdranelbounds_, 0,
           (int32_t * phase, int32_t *n, int32_t *k, int32_t *ia, int32_t *ja, double *a, double *b, double *x),
           (phase, n, k, ia, ja, a, b, x))

}  // extern "C"
