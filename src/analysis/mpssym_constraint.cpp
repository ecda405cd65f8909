// Constraint-block matching: for a saddle-point matrix whose trailing rows
// hold nothing but a (near-)zero diagonal, each constraint is matched to one
// of the other unknowns by a maximum-weight matching of the log-magnitudes
// of the coupling block, warm-started from the diagonal of the leading block.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "analysis/matching_stage.hpp"
#include "analysis/mpssym.hpp"
#include "sparse/smat.hpp"
#include "common/entry_guard.hpp"

namespace velquor {

namespace {

// Largest magnitude at which a stored diagonal still counts as zero when the constraint rows are
// looked for.
constexpr double zero_diagonal = 1e-8;
// Bound on a log-scaling. Below it each factor stays under 2^512, so the product of a row and a
// column factor stays under 2^1024, where doubles overflow.
constexpr double dual_limit = 354.891356446692;  // 512 ln 2
using SmatPtr = std::unique_ptr<VANTVELQ_smat, SmatDeleter>;

/// Copy of the block of rows [r0, r1) and columns [c0, c1) of A, columns
/// shifted by c0, with its values when A has them.
VANTVELQ_smat* block_copy(const VANTVELQ_smat* A, std::int32_t r0, std::int32_t r1, std::int32_t c0, std::int32_t c1,
                          int sym) {
  // The first pass counts with the same column test as the fill below, so the arrays are allocated
  // once at their exact size.
  std::uint32_t count = 0;
  for (std::int32_t i = r0; i < r1; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k)
      if (A->ja[k] >= c0 && A->ja[k] < c1) ++count;
  VANTVELQ_smat* B = A->a != nullptr ? VANTVELQ_smat_new_nnz(r1 - r0, c1 - c0, count, sym)
                                     : VANTVELQ_smat_new_nnz_struct(r1 - r0, c1 - c0, count, sym);
  if (B == nullptr) return nullptr;
  std::int32_t d = 0;
  for (std::int32_t i = r0; i < r1; ++i) {
    B->ia[i - r0] = d;
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      if (A->ja[k] < c0 || A->ja[k] >= c1) continue;
      B->ja[d] = A->ja[k] - c0;
      if (A->a != nullptr) B->a[d] = A->a[k];
      ++d;
    }
  }
  B->ia[r1 - r0] = d;
  return B;
}

}  // namespace

// Returns 0, or -1 on failure. perm becomes an involution: matched pairs swap and everything else
// is a fixed point.
int constraint_block_matching(std::int32_t n, std::int32_t* ia, std::int32_t* ja, double* a, std::int32_t* perm,
                              double* col_log, double* row_log) {
  // A view on the caller's arrays, which stay the caller's; only the blocks split from it are
  // owned here.
  VANTVELQ_smat Aw{n, n, static_cast<std::uint32_t>(ia[n]), 1, 0, ia, ja, a, nullptr};
  const std::int32_t c = VANTVELQ_smat_guess_constraint_size(&Aw);
  const std::int32_t k = n - c;
  VANTVELQ_smat *a11 = nullptr, *a12 = nullptr, *a21 = nullptr;
  VANTVELQ_smat_fc_split(&Aw, k, &a11, &a12, &a21, nullptr);
  // The split leaves either all requested blocks or none, and the owners free them on every return
  // path.
  SmatPtr A11(a11), A12(a12), A21(a21);
  if (!A11 || !A12 || !A21) return -1;
  try {
    std::vector<double> d(static_cast<std::size_t>(k), 0.0);
    if (A11->a != nullptr) VANTVELQ_smat_get_diag(A11.get(), d.data());
    std::vector<double> v(static_cast<std::size_t>(k), 0.0);
    for (std::int32_t j = 0; j < k; ++j) {
      const double dj = std::fabs(d[static_cast<std::size_t>(j)]);
      // Half the log, because the scaling acts on both sides: a diagonal of 100 gives 2.303, and
      // the negated value scales by 0.1 twice, back to 1. A zero diagonal starts at 0 instead of
      // minus infinity.
      v[static_cast<std::size_t>(j)] = dj > 0.0 ? 0.5 * std::log(dj) : 0.0;
    }
    std::vector<int> q(static_cast<std::size_t>(k) + 1, -1);
    std::vector<double> u(static_cast<std::size_t>(c) + 1, 0.0);
    if (VANTVELQ_smat_unsym_reordering_mps(A21.get(), q.data(), u.data(), v.data(), 1) != 0) return -1;

    // The last allocation comes before the first write to perm, so running out of memory leaves
    // perm and both log arrays as they were.
    std::vector<char> matched(static_cast<std::size_t>(c), 0);
    for (std::int32_t i = 0; i < n; ++i) perm[i] = -1;
    for (std::int32_t j = 0; j < k; ++j) {
      const int r = q[static_cast<std::size_t>(j)];
      if (r < 0) continue;
      // Both directions are stored, giving a 2-cycle. With k = 3, c = 2 and q = {1, -1, 0}, perm
      // becomes {4, 1, 3, 2, 0}.
      perm[j] = k + r;
      perm[k + r] = j;
      matched[static_cast<std::size_t>(r)] = 1;
    }
    for (std::int32_t i = 0; i < n; ++i)
      if (perm[i] == -1) perm[i] = i;
    // Rows and columns get equal scalings, which keeps the scaled matrix symmetric.
    for (std::int32_t j = 0; j < k; ++j) col_log[j] = row_log[j] = v[static_cast<std::size_t>(j)];
    for (std::int32_t t = 0; t < c; ++t)
      col_log[k + t] = row_log[k + t] = matched[static_cast<std::size_t>(t)] ? u[static_cast<std::size_t>(t)] : 1.0;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

}  // namespace velquor

extern "C" {

// Needs ascending columns within a row. The first qualifying row i decides and gives n - i: row 3
// of 5 gives 2. The last row is not tested, so a count is at least 2, and 0 means none was found.
VELQUOR_EXPORT int VANTVELQ_smat_guess_constraint_size(const VANTVELQ_smat* A) try {
  const std::int32_t n = A->m;
  for (std::int32_t i = 0; i + 1 < n; ++i) {
    const std::int32_t e = A->ia[i + 1];
    std::int32_t p = A->ia[i];
    while (p < e && A->ja[p] < i) ++p;
    // The row must hold exactly one entry from column i onward; without values the pattern alone
    // decides.
    if (p < e && p == e - 1 && (A->a == nullptr || std::fabs(A->a[p]) <= velquor::zero_diagonal)) return n - i;
  }
  return 0;
} VELQUOR_CATCH(velquor::fail_returning(-1))

VELQUOR_EXPORT void VANTVELQ_smat_fc_split(const VANTVELQ_smat* A, int k, VANTVELQ_smat** A11, VANTVELQ_smat** A12,
                                           VANTVELQ_smat** A21, VANTVELQ_smat** A22) try {
  using velquor::block_copy;
  *A11 = block_copy(A, 0, k, 0, k, A->sym);
  *A12 = block_copy(A, 0, k, k, A->n, 0);
  // The lower coupling is the transpose of A12, so A12 has to be built first.
  if (A21 != nullptr) *A21 = *A12 != nullptr ? VANTVELQ_smat_copy_trans(*A12) : nullptr;
  if (A22 != nullptr) *A22 = block_copy(A, k, A->m, k, A->n, A->sym);
  const bool failed = *A11 == nullptr || *A12 == nullptr || (A21 != nullptr && *A21 == nullptr) ||
                      (A22 != nullptr && *A22 == nullptr);
  if (!failed) return;
  for (VANTVELQ_smat** out : {A11, A12, A21, A22}) {
    if (out != nullptr && *out != nullptr) {
      VANTVELQ_smat_free(*out);
      *out = nullptr;
    }
  }
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT int VANTVELQ_smat_unsym_reordering_mps(const VANTVELQ_smat* A, int* q, double* u, double* v,
                                                      int warm) try {
  VANTVELQ_smat* W = VANTVELQ_smat_copy_log_to_full(A);
  if (W == nullptr) return -1;
  // Shift that makes every weight positive for the matching.
  double sum = 0.0;
  for (std::int32_t i = 0; i < W->m; ++i) {
    // Starting from 0 keeps rows with only negative weights from lowering the shift: row maxima
    // 1.2 and -3 give a sum of 1.2 and b = 2.
    double row_max = 0.0;
    for (std::int32_t k = W->ia[i]; k < W->ia[i + 1]; ++k) {
      const double w = W->a[k] + (warm ? v[W->ja[k]] : 0.0);
      if (w > row_max) row_max = w;
    }
    sum += row_max;
  }
  const double b = std::ceil(sum);
  // Matchings of equal size all gain the same multiple of b, so their ranking is unchanged, while
  // each further matched entry adds another b.
  for (std::uint32_t k = 0; k < W->nnz; ++k) W->a[k] += b;
  const int rc = VANTVELQ_smat_maxmatching(W, q, u, v, warm);
  const std::int32_t m = W->m, n = W->n;
  VANTVELQ_smat_free(W);
  if (rc != 0) return -1;
  // Takes the shift out again and flips the signs. Where u + v = log|a| + b, say 3 + 0.2 = 1.2 +
  // 2, the new values -1 and -0.2 sum to -1.2 and cancel the entry's log.
  for (std::int32_t i = 0; i < m; ++i) u[i] = b - u[i];
  for (std::int32_t j = 0; j < n; ++j) v[j] = -v[j];
  // Row and column scalings belong together, so one value out of range resets both to 0, a factor
  // of 1. The matching in q is kept and the call still succeeds.
  if (VANTVELQ_vec_inf_norm(u, m) >= velquor::dual_limit || VANTVELQ_vec_inf_norm(v, n) >= velquor::dual_limit) {
    for (std::int32_t i = 0; i < m; ++i) u[i] = 0.0;
    for (std::int32_t j = 0; j < n; ++j) v[j] = 0.0;
  }
  return 0;
} VELQUOR_CATCH(velquor::fail_returning(-1))

}  // extern "C"
