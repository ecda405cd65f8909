// The by-reference reordering entries: symmetric weighted matching with
// 2x2 blocks and scaling combined with nested dissection or reverse
// Cuthill-McKee, the matching ordering and scaling alone, and reverse
// Cuthill-McKee of a pattern, for callers that pass every argument by
// reference.  Matrices come 1-based (the symmetric entries take the upper
// triangle, diagonal first); orderings go back 0-based, p[old] = new.
//
// The caller's arrays are read through a 0-based copy, so ia and ja are
// never written (they may be read-only) and a refused call leaves every
// output untouched: results are written only once they are complete.
#include <cstdio>
#include <cstring>

#include "iterative/sparse/smat_internal.hpp"
#include "iterative/order/vant_reorder.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/order/smat_reorder_byref.cpp"

namespace velquor::vant {

namespace {

/// A 0-based copy of the caller's 1-based matrix of order n (type 0 general,
/// 1 symmetric), after a structural check of ia and ja.
smat* copy_caller_matrix(const std::int32_t* n_ptr, const std::int32_t* ia, const std::int32_t* ja, const double* a,
                         int type) {
  VANT_REQUIRE(n_ptr != nullptr && ia != nullptr, "n && ia");
  const std::int32_t n = *n_ptr;
  if (n < 0) refuse("Reordering entry: order %d is negative.", n);
  if (ia[0] != 1) refuse("Reordering entry: ia[0] = %d, expected 1.", ia[0]);
  for (std::int32_t i = 0; i < n; ++i)
    if (ia[i + 1] < ia[i]) refuse("Reordering entry: row starts decrease at row %d.", i + 1);
  const std::int32_t nnz = ia[n] - 1;
  VANT_REQUIRE(nnz == 0 || (ja != nullptr && a != nullptr), "ja && a");
  for (std::int32_t k = 0; k < nnz; ++k)
    if (ja[k] < 1 || ja[k] > n) refuse("Reordering entry: column index %d outside 1..%d.", ja[k], n);
  const auto un = static_cast<std::uint32_t>(n);
  SmatPtr A(new_with_capacity(un, un, static_cast<std::uint32_t>(nnz), type, 0, true));
  for (std::int32_t i = 0; i <= n; ++i) A->ia[i] = ia[i] - 1;
  for (std::int32_t k = 0; k < nnz; ++k) {
    A->ja[k] = ja[k] - 1;
    A->a[k] = a[k];
  }
  return A.release();
}

/// Block numbers of the positions from the 1x1 marks: a marked position
/// takes the next number, an unmarked one shares it with the next position.
void blocks_from_marks(const bitvec* marks, std::int32_t* blocks, std::uint32_t n) {
  std::int32_t number = 0;
  for (std::uint32_t t = 0; t < n; ++number) {
    blocks[t] = number;
    if (vant::bitvec_is_set(marks, t) || t + 1 == n) {
      ++t;
      continue;
    }
    blocks[t + 1] = number;
    t += 2;
  }
}

/// The ordering, scaling and 1x1 marks of the symmetric matching pipeline
/// with the fill-reducing ordering g.
void matching_pipeline(const smat* A, perm* p, vec* s, bitvec* marks, reordering_fn g) {
  VANT_REQUIRE(p != nullptr, "perm");
  VANT_REQUIRE(A->m == p->n, "A->m == perm->n");
  vant::smat_symmetrize_combine_2x2_frr(A, p, s, ::smat_unsym_reordering_mps, g, marks, nullptr);
}

/// P (S C S) P^T of a copy of A, written 1-based into the output arrays.
void write_scaled_permuted(const smat* A, const perm* p, const vec* s, std::int32_t* ia_out, std::int32_t* ja_out,
                           double* a_out) {
  VANT_REQUIRE(ia_out != nullptr, "ia_out");
  SmatPtr C(vant::smat_copy(A));
  vant::smat_scale(C.get(), s, s);
  vant::smat_permute(C.get(), p);
  const std::int32_t nnz = C->ia[C->m];
  VANT_REQUIRE(nnz == 0 || (ja_out != nullptr && a_out != nullptr), "ja_out && a_out");
  for (std::uint32_t i = 0; i <= C->m; ++i) ia_out[i] = C->ia[i] + 1;
  for (std::int32_t k = 0; k < nnz; ++k) {
    ja_out[k] = C->ja[k] + 1;
    a_out[k] = C->a[k];
  }
}

void copy_out(const perm* p, std::int32_t* out) {
  if (p->n > 0) std::memcpy(out, p->p, sizeof(std::int32_t) * p->n);
}

void copy_out(const vec* s, double* out) {
  if (s->n > 0) std::memcpy(out, s->v, sizeof(double) * s->n);
}

}  // namespace

int smat_reordering_velquor_wsmp_(std::int32_t* n, std::int32_t* ia, std::int32_t* ja, double* a,
                                  std::int32_t* ia_out, std::int32_t* ja_out, double* a_out, std::int32_t* perm_io,
                                  double* scaling, std::int32_t* blocks, int given) {
  SmatPtr A(copy_caller_matrix(n, ia, ja, a, 1));
  const std::uint32_t un = A->m;
  VANT_REQUIRE(perm_io != nullptr || un == 0, "perm");
  VANT_REQUIRE(scaling != nullptr || un == 0, "scaling");
  PermPtr p(vant::perm_new(un));
  VecPtr s(vant::vec_new(un));
  BitvecPtr marks;
  if (given == 0) {
    VANT_REQUIRE(blocks != nullptr || un == 0, "blocks");
    marks.reset(vant::bitvec_new(un));
    matching_pipeline(A.get(), p.get(), s.get(), marks.get(), ::smat_reordering_metis);
  } else {
    // The caller's ordering and scaling as given (the ordering must be a
    // permutation: it places rows).
    if (un > 0) std::memcpy(p->p, perm_io, sizeof(std::int32_t) * un);
    require_permutation(p.get(), "perm_is_consistent (perm)");
    if (un > 0) std::memcpy(s->v, scaling, sizeof(double) * un);
  }
  write_scaled_permuted(A.get(), p.get(), s.get(), ia_out, ja_out, a_out);
  if (given == 0) {
    copy_out(p.get(), perm_io);
    copy_out(s.get(), scaling);
    blocks_from_marks(marks.get(), blocks, un);
  }
  return 1;
}

int smat_reordering_match_rcm_(std::int32_t* n, std::int32_t* ia, std::int32_t* ja, double* a, std::int32_t* ia_out,
                               std::int32_t* ja_out, double* a_out, std::int32_t* perm_io, double* scaling,
                               std::int32_t* blocks) {
  VANT_REQUIRE(n != nullptr && ia != nullptr, "n && ia");
  const char* head = "Returning Symmetric Weighted Matching Ordering + Reverse Cuthill-McKee + Scaling reordering ...";
  std::printf("%s %d\n", head, *n);
  std::printf("%s %d\n", head, ia[0]);
  // The first stored entry, when there is one.
  if (*n > 0 && ia[*n] > ia[0] && ja != nullptr && a != nullptr) {
    std::printf("%s %d\n", head, ja[0]);
    std::printf("%s %e\n", head, a[0]);
  }
  std::fflush(stdout);
  SmatPtr A(copy_caller_matrix(n, ia, ja, a, 1));
  const std::uint32_t un = A->m;
  VANT_REQUIRE((perm_io != nullptr && scaling != nullptr && blocks != nullptr) || un == 0, "perm");
  PermPtr p(vant::perm_new(un));
  VecPtr s(vant::vec_new(un));
  BitvecPtr marks(vant::bitvec_new(un));
  matching_pipeline(A.get(), p.get(), s.get(), marks.get(), ::smat_reordering_rcm);
  // The caller receives the block numbering of the computed ordering, and
  // the identity with unit scaling, under which its matrix is unchanged.
  std::printf("Set scaling to one e\n");
  std::fflush(stdout);
  vant::vec_set(s.get(), 1.0);
  vant::perm_ident(p.get());
  write_scaled_permuted(A.get(), p.get(), s.get(), ia_out, ja_out, a_out);
  copy_out(p.get(), perm_io);
  copy_out(s.get(), scaling);
  blocks_from_marks(marks.get(), blocks, un);
  return 1;
}

int smat_reordering_scaling_(std::int32_t* n, std::int32_t* ia, std::int32_t* ja, double* a, std::int32_t* perm_io,
                             double* scaling) {
  SmatPtr A(copy_caller_matrix(n, ia, ja, a, 1));
  const std::uint32_t un = A->m;
  VANT_REQUIRE(perm_io != nullptr || un == 0, "perm");
  VANT_REQUIRE(scaling != nullptr || un == 0, "scaling");
  PermPtr p(vant::perm_new(un));
  VecPtr s(vant::vec_new(un));
  BitvecPtr marks(vant::bitvec_new(un));
  vant::smat_symmetrize_scaling_frr(A.get(), p.get(), s.get(), ::smat_unsym_reordering_mps, ::smat_reordering_rcm,
                                     marks.get());
  copy_out(p.get(), perm_io);
  copy_out(s.get(), scaling);
  // a_ij s_i s_j in the caller's values (same entry order as the copy).
  for (std::uint32_t i = 0; i < un; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) a[k] *= s->v[i] * s->v[A->ja[k]];
  return 1;
}

int smat_reordering_spikercm_(std::int32_t* n, std::int32_t* ia, std::int32_t* ja, double* a, std::int32_t* perm_io) {
  SmatPtr A(copy_caller_matrix(n, ia, ja, a, 0));
  VANT_REQUIRE(perm_io != nullptr || A->m == 0, "perm");
  PermPtr p(vant::perm_new(A->m));
  vant::smat_reordering_rcm(A.get(), p.get());
  copy_out(p.get(), perm_io);
  return 1;
}

}  // namespace velquor::vant
