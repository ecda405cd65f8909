// SCHILDERS: the constraint preconditioner of the implicit (Schilders)
// factorization for a saddle-point matrix
//
//     K = [ H   B^T ]    H: s x s (the leading unknowns),
//         [ B    0  ]    B: m x s (the constraints), m <= s.
//
// The set-up matches every constraint row to a leading column by a
// maximum-product matching of B, which splits B = [B1 B2] with B1 square
// (the matched columns, in the order of their rows) and nonsingular
// structurally, and factorizes B1 with the library's direct solver.  The
// preconditioner, in the order (u1, u2, v) of matched columns, the other
// leading columns and the constraints, is
//
//     P = [ 0    0    B1^T ]
//         [ 0    G2   B2^T ]     G2 = diag(|h_jj|) over the unmatched
//         [ B1   B2   0    ]     columns (1 where h_jj is 0),
//
// which keeps the constraints exact; P^-1 K has the eigenvalue 1 with
// multiplicity 2m and the others are those of the reduced Hessian
// Z^T H Z scaled by G2 (Z a basis of the null space of B).  Applying it
// takes one solve with B1^T and one with B1:
//     v = B1^-T f1,  u2 = G2^-1 (f2 - B2^T v),  u1 = B1^-1 (g - B2 u2).
// P is symmetric (and indefinite), so the same operation serves the
// transposed solve; it suits SQMR, GMRES and BiCGStab.
//
// The split size s is the object's parameter; 0 (the value of the plain
// creator) takes s = n - k with k the guessed constraint size.  Refused with
// an error message and set-up result 0: no constraints, more constraints
// than leading unknowns, a constraint block without a complete matching,
// and an error of the direct solver.
//
// The direct solver runs through the library's public entry in this file
// (matrix type 11, phases 11 and 22 at the set-up, 33 at every apply with
// iparam(12) choosing B1 or B1^T, -1 at the release).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "VANT/corelib/vant_precons.hpp"
#include "VANT/corelib/vant_reorder.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

#define VELQUOR_ABI_NAMESPACE velquor_abi
#include "velquor.h"

#define VANT_SOURCE "src/VANT/corelib/precon_schilders.cpp"

extern "C" {

const Precon schilders_class = {"SCHILDERS",
                                ::precon_schilders_apply,
                                ::precon_schilders_apply,
                                ::precon_schilders_create,
                                ::precon_schilders_setup,
                                ::precon_schilders_free,
                                nullptr,
                                nullptr,
                                {0.0},
                                {0},
                                0,
                                0,
                                nullptr};

}  // extern "C"

namespace velquor::vant {

namespace {

/// One unsymmetric factorization of the direct solver on its own handle,
/// over a 1-based copy of the matrix.
class DirectLU {
 public:
  explicit DirectLU(const smat* B) : n_(static_cast<int>(B->m)) {
    const std::size_t nnz = static_cast<std::size_t>(B->ia[B->m]);
    ia_ = buffer<int>(static_cast<std::size_t>(n_) + 1);
    ja_ = buffer<int>(nnz + 1);
    a_ = buffer<double>(nnz + 1);
    for (int i = 0; i <= n_; ++i) ia_[i] = B->ia[i] + 1;
    for (std::size_t k = 0; k < nnz; ++k) {
      ja_[k] = B->ja[k] + 1;
      a_[k] = B->a[k];
    }
    x_ = buffer<double>(static_cast<std::size_t>(n_) + 1);
    b_ = buffer<double>(static_cast<std::size_t>(n_) + 1);
    std::memset(handle_, 0, sizeof handle_);
    std::memset(iparam_, 0, sizeof iparam_);
    std::memset(dparam_, 0, sizeof dparam_);
    const int type = 11, solver = 0;
    int error = 0;
    velquor_abi::velquorinit(handle_, &type, &solver, iparam_, dparam_, &error);
    if (error != 0) refuse("SCHILDERS: direct solver init error %d.", error);
    iparam_[2] = 0;  // the default thread team
    live_ = true;
  }
  /// Analysis and factorization (the destructor releases the solver's
  /// memory also after a failure here).
  void factorize() {
    call(11, "analysis");
    call(22, "factorization");
  }
  ~DirectLU() {
    if (!live_) return;
    const int phase = -1, one = 1, type = 11, level = 0;
    int error = 0;
    velquor_abi::velquor(handle_, &one, &one, &type, &phase, &n_, nullptr, nullptr, nullptr, nullptr, &one, iparam_,
                         &level, nullptr, nullptr, &error, dparam_);
  }
  DirectLU(const DirectLU&) = delete;
  DirectLU& operator=(const DirectLU&) = delete;

  /// y := op(B)^-1 y (transposed: B^T).
  void solve(double* y, bool transposed) {
    if (n_ == 0) return;
    std::memcpy(b_.get(), y, sizeof(double) * static_cast<std::size_t>(n_));
    iparam_[11] = transposed ? 1 : 0;
    call(33, "solution");
    std::memcpy(y, x_.get(), sizeof(double) * static_cast<std::size_t>(n_));
  }

 private:
  void call(int phase, const char* what) {
    const int one = 1, type = 11, level = 0;
    int error = 0;
    velquor_abi::velquor(handle_, &one, &one, &type, &phase, &n_, a_.get(), ia_.get(), ja_.get(), nullptr, &one,
                         iparam_, &level, b_.get(), x_.get(), &error, dparam_);
    if (error != 0) refuse("SCHILDERS: direct solver error in %s: %d", what, error);
  }

  int n_;
  void* handle_[64];
  int iparam_[64];
  double dparam_[64];
  Buffer<int> ia_, ja_;
  Buffer<double> a_, x_, b_;
  bool live_ = false;
};

/// The private data (the object's M): the first three fields are B1, its
/// factorization and the split size; the rest serve the apply.
struct schilders_data {
  smat* B1;
  DirectLU* factor;
  int size;
  int m;          // constraints
  perm* columns;  // new position of each leading column (matched first)
  smat* B2;       // m x (s - m), the unmatched columns
  vec* g2inv;     // 1 / G2
};

void release_data(schilders_data* d) noexcept {
  SmatDeleter{}(d->B1);
  if (d->factor != nullptr) incomplete::drop_record(d->factor);
  PermDeleter{}(d->columns);
  SmatDeleter{}(d->B2);
  VecDeleter{}(d->g2inv);
  d->B1 = nullptr;
  d->factor = nullptr;
  d->columns = nullptr;
  d->B2 = nullptr;
  d->g2inv = nullptr;
}

/// The constraint block B (m x s) of A: the rows after s in general storage,
/// the transposed upper-right block in symmetric storage.
smat* constraint_block(const smat* A, int s) {
  smat *A11 = nullptr, *A12 = nullptr, *A21 = nullptr, *A22 = nullptr;
  vant::smat_fc_split(A, s, &A11, &A12, &A21, &A22);
  SmatPtr h11(A11), h12(A12), h21(A21), h22(A22);
  if (A->sym) return vant::smat_copy_trans(A12);
  return h21.release();
}

}  // namespace

Precon* precon_schilders_create() {
  std::unique_ptr<Precon, FreeDeleter> P(precon_from_class(::schilders_class));
  P->M = vcalloc(1, sizeof(schilders_data));
  return P.release();
}

Precon* precon_schilders_create_param(int size) {
  Precon* P = vant::precon_schilders_create();
  static_cast<schilders_data*>(P->M)->size = size;
  return P;
}

int precon_schilders_setup(Precon* P, smat* A) {
  VANT_REQUIRE(P != nullptr && P->M != nullptr, "precon != ((void *)0)");
  schilders_data* M = static_cast<schilders_data*>(P->M);
  // A refused set-up leaves no factorization behind.
  release_data(M);
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(A->is_complex == 0 && A->a != nullptr && A->m == A->n, "square real A");
  const int n = static_cast<int>(A->m);
  int s = M->size;
  if (s <= 0) s = n - (n > 0 ? vant::smat_guess_constraint_size(A) : 0);
  const int m = n - s;
  if (s < 0 || s > n || m < 1) refuse("SCHILDERS: no constraint block (split size %d of %d).", s, n);
  if (m > s) refuse("SCHILDERS: %d constraints but only %d leading unknowns.", m, s);
  _vant_print_stat_msg("Setting up SCHILDERS (%d leading unknowns, %d constraints) ...", s, m);

  SmatPtr C(constraint_block(A, s));  // m x s
  // Maximum-product matching of the constraint rows to leading columns:
  // weights log|c_ij| over the nonzero entries.
  SmatPtr W(vant::smat_copy(C.get()));
  {
    std::int32_t kept = 0;
    for (int i = 0; i < m; ++i) {
      const std::int32_t b = W->ia[i], e = W->ia[i + 1];
      W->ia[i] = kept;
      for (std::int32_t p = b; p < e; ++p)
        if (W->a[p] != 0.0) {
          W->ja[kept] = W->ja[p];
          W->a[kept++] = std::log(std::fabs(W->a[p]));
        }
    }
    W->ia[m] = kept;
  }
  PermPtr match(vant::perm_new(static_cast<std::uint32_t>(s)));
  VecPtr u(vant::vec_new_zero(static_cast<std::uint32_t>(m), 0)), v(vant::vec_new_zero(static_cast<std::uint32_t>(s), 0));
  vant::smat_maxmatching(W.get(), match.get(), u.get(), v.get(), 0);
  // Column order: the column matched to row i goes to position i, the
  // others follow in their order.
  PermPtr columns(vant::perm_new(static_cast<std::uint32_t>(s)));
  vant::perm_set(columns.get(), -1);
  int matched = 0;
  for (int j = 0; j < s; ++j) {
    const std::int32_t i = match->p[j];
    if (i < 0 || i >= m) continue;
    bool has = false;
    for (std::int32_t p = W->ia[i]; p < W->ia[i + 1]; ++p) has = has || W->ja[p] == j;
    if (!has || columns->p[j] >= 0) continue;
    columns->p[j] = i;
    ++matched;
  }
  if (matched != m) refuse("SCHILDERS: the constraint block has no complete matching (%d of %d rows).", matched, m);
  int next = m;
  for (int j = 0; j < s; ++j)
    if (columns->p[j] < 0) columns->p[j] = next++;
  // B1 (m x m) and B2 (m x (s - m)) from the permuted columns.
  vant::smat_permute_columns(C.get(), columns.get());
  smat *B1 = nullptr, *B2 = nullptr;
  vant::smat_horiz_split(C.get(), m, &B1, &B2);
  SmatPtr hB1(B1), hB2(B2);
  // G2: |h_jj| of the unmatched columns (1 where 0 or not stored).
  VecPtr g2inv(vant::vec_new_zero(static_cast<std::uint32_t>(s - m), 0));
  for (int j = 0; j < s; ++j) {
    const int pos = columns->p[j];
    if (pos < m) continue;
    double re = 0.0, im = 0.0;
    vant::smat_get_ij_elem(A, j, j, &re, &im);
    g2inv->v[pos - m] = re != 0.0 ? 1.0 / std::fabs(re) : 1.0;
  }
  incomplete::RecordPtr<DirectLU> factor(incomplete::make_record<DirectLU>(hB1.get()));
  factor->factorize();
  M->B1 = hB1.release();
  M->factor = factor.release();
  M->m = m;
  M->columns = columns.release();
  M->B2 = hB2.release();
  M->g2inv = g2inv.release();
  P->A = A;
  _vant_print_stat_msg("SCHILDERS set up: B1 %d x %d, B2 %d x %d.", m, m, m, s - m);
  return 1;
}

vec* precon_schilders_apply(vec* x, Precon* P, vec* b) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  VANT_REQUIRE(b != nullptr, "b != ((void *)0)");
  schilders_data* d = static_cast<schilders_data*>(P->M);
  if (d == nullptr || d->factor == nullptr) refuse("SCHILDERS preconditioner applied before its set-up.");
  const std::uint32_t m = static_cast<std::uint32_t>(d->m), s = d->columns->n, n = s + m;
  VANT_REQUIRE(b->n == n && b->is_complex == 0, "b->n == A->m");
  DstVec o(x);
  if (x == nullptr) o.adopt(vant::vec_new_zero(n, 0));
  VANT_REQUIRE(o.ptr->n == n && o.ptr->is_complex == 0, "x->n == b->n");
  // f in the column order: f1 = f[0..m), f2 = f[m..s).
  Buffer<double> f = buffer<double>(static_cast<std::size_t>(s) + 1);
  Buffer<double> vv = buffer<double>(static_cast<std::size_t>(m) + 1);
  for (std::uint32_t j = 0; j < s; ++j) f[d->columns->p[j]] = b->v[j];
  // v = B1^-T f1.
  std::memcpy(vv.get(), f.get(), sizeof(double) * m);
  d->factor->solve(vv.get(), true);
  // u2 = G2^-1 (f2 - B2^T v).
  vec vview{}, f2{}, u1{};
  vview.n = m;
  vview.v = vv.get();
  f2.n = s - m;
  f2.v = f.get() + m;
  vant::smat_gemv_trans(d->B2, &vview, &f2, -1.0, 1.0);
  for (std::uint32_t t = 0; t < s - m; ++t) f2.v[t] *= d->g2inv->v[t];
  // u1 = B1^-1 (g - B2 u2).
  Buffer<double> r = buffer<double>(static_cast<std::size_t>(m) + 1);
  std::memcpy(r.get(), b->v + s, sizeof(double) * m);
  u1.n = m;
  u1.v = r.get();
  vant::smat_gemv(d->B2, &f2, &u1, -1.0, 1.0);
  d->factor->solve(r.get(), false);
  std::memcpy(f.get(), r.get(), sizeof(double) * m);
  // Back to the caller's order.
  double* out = o.ptr->v;
  for (std::uint32_t j = 0; j < s; ++j) out[j] = f[d->columns->p[j]];
  std::memcpy(out + s, vv.get(), sizeof(double) * m);
  return o.release();
}

void precon_schilders_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  if (P->M != nullptr) release_data(static_cast<schilders_data*>(P->M));
  std::free(P->M);
  std::free(P);
}

}  // namespace velquor::vant
