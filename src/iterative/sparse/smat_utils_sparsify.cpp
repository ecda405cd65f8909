// Matrix utilities around the factorizations: dropping small entries
// (relative to the diagonal, with or without compensation on the diagonal,
// or by an absolute threshold), diagonal and infinity-norm scalings, the
// condensation into block maxima, the size of a saddle point's zero block,
// a profile of magnitudes, and small dense operations on a symmetric
// block-diagonal matrix (5 x 5 blocks, block inverses, inverse square
// roots).
//
// The in-place operations compact ja and a from the front while they read
// them (a kept entry never moves past its read position), rewrite each row
// end, and shrink the arrays to the new count at the end; the row order and
// the diagonal-first order are kept.  Diagonal values are saved before any
// entry moves.
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

#include "iterative/sparse/smat_internal.hpp"
#include "sparse/sort_core.hpp"
#include "iterative/dense/vant_dense.hpp"
#include "iterative/order/vant_reorder.hpp"

#define VANT_SOURCE "src/iterative/sparse/smat_utils_sparsify.cpp"

namespace velquor::vant {

namespace {

using cplx = std::complex<double>;

void require_real(const smat* A) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  check_nnz(A);
  VANT_REQUIRE(A->is_complex == 0, "A->is_complex == 0");
  VANT_REQUIRE(A->a != nullptr || A->nnz == 0, "A->a != ((void *)0)");
}

void require_any(const smat* A) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  check_nnz(A);
  VANT_REQUIRE(A->a != nullptr || A->nnz == 0, "A->a != ((void *)0)");
}

/// Position of every row's diagonal; a row without one is refused.
std::vector<std::int32_t> diagonal_positions(const smat* A) {
  std::vector<std::int32_t> d(A->m);
  for (std::uint32_t i = 0; i < A->m; ++i) {
    d[i] = find_diagonal(A, static_cast<std::int32_t>(i));
    if (d[i] < 0) refuse("Row %d has no diagonal entry.", static_cast<int>(i));
  }
  return d;
}

double mag(const smat* A, std::int32_t k) {
  return A->is_complex ? std::hypot(A->a[2 * static_cast<std::size_t>(k)], A->a[2 * static_cast<std::size_t>(k) + 1])
                       : std::fabs(A->a[k]);
}

/// Moves entry k to position at (values of the matrix's width).
void move_entry(smat* A, std::int32_t at, std::int32_t k) {
  A->ja[at] = A->ja[k];
  if (A->is_complex) {
    A->a[2 * static_cast<std::size_t>(at)] = A->a[2 * static_cast<std::size_t>(k)];
    A->a[2 * static_cast<std::size_t>(at) + 1] = A->a[2 * static_cast<std::size_t>(k) + 1];
  } else {
    A->a[at] = A->a[k];
  }
}

/// The compaction loop: keep(i, k) decides; row_done(i, first, end) runs
/// after row i is compacted into [first, end).
template <class Keep, class RowDone>
void compact(smat* A, Keep keep, RowDone row_done) {
  std::int32_t at = 0, row_start = 0;
  for (std::uint32_t i = 0; i < A->m; ++i) {
    const std::int32_t end = A->ia[i + 1];
    const std::int32_t first = at;
    for (std::int32_t k = row_start; k < end; ++k)
      if (keep(static_cast<std::int32_t>(i), k)) move_entry(A, at++, k);
    row_start = end;
    A->ia[i + 1] = at;
    row_done(static_cast<std::int32_t>(i), first, at);
  }
  vant::smat_realloc(A, static_cast<std::uint32_t>(at));
}

/// The packed diagonal blocks of a symmetric block-diagonal matrix: each
/// block [s, e] ends at the first row whose last stored column is the row
/// itself, and its rows store the full upper triangle of the block.
struct Block {
  std::int32_t s, e;
};
std::vector<Block> diagonal_blocks(const smat* BD) {
  std::vector<Block> blocks;
  const std::int32_t m = static_cast<std::int32_t>(BD->m);
  std::int32_t s = 0;
  while (s < m) {
    std::int32_t e = s;
    for (;; ++e) {
      VANT_REQUIRE(e < m && BD->ia[e] < BD->ia[e + 1], "every row of a block stores entries");
      if (BD->ja[BD->ia[e + 1] - 1] == e) break;
    }
    for (std::int32_t r = s; r <= e; ++r) {
      VANT_REQUIRE(BD->ia[r + 1] - BD->ia[r] == e - r + 1, "block rows store the block's upper triangle");
      for (std::int32_t k = BD->ia[r]; k < BD->ia[r + 1]; ++k)
        VANT_REQUIRE(BD->ja[k] == r + (k - BD->ia[r]), "block rows store the block's upper triangle");
    }
    blocks.push_back({s, e});
    s = e + 1;
  }
  return blocks;
}

/// Applies f (full symmetric dense block in, full block out) to every
/// diagonal block of a copy of BD.
template <class F>
smat* map_blocks(const smat* BD, F f) {
  require_real(BD);
  VANT_REQUIRE(BD->m == BD->n, "BD->m == BD->n");
  const std::vector<Block> blocks = diagonal_blocks(BD);
  SmatPtr R(vant::smat_copy(BD));
  for (const Block& b : blocks) {
    const int size = b.e - b.s + 1;
    dmat packed;
    vant::dmat_init_from(&packed, size, size, R->a + R->ia[b.s]);
    DmatPtr full(vant::dmat_new(size, size));
    vant::dmat_copy_to_full_from_sym(full.get(), &packed);
    f(full.get(), b.s);
    vant::dmat_copy_to_sym_from_full(&packed, full.get());
  }
  return R.release();
}

}  // namespace

// ------------------------------------------------------------- sparsification

void smat_sparsify_thresh_diag(smat* A, int compensate, double thresh) {
  require_real(A);
  const std::vector<std::int32_t> dpos = diagonal_positions(A);
  std::vector<double> d(A->m);
  for (std::uint32_t i = 0; i < A->m; ++i) d[i] = A->a[dpos[i]];
  double dropped = 0.0;
  compact(
      A,
      [&](std::int32_t i, std::int32_t k) {
        const std::int32_t j = A->ja[k];
        const double a = A->a[k];
        if (a * a >= std::fabs(d[j]) * (std::fabs(d[i]) * thresh) || j == i) return true;
        dropped += a;
        return false;
      },
      [&](std::int32_t i, std::int32_t first, std::int32_t end) {
        if (compensate)
          for (std::int32_t k = first; k < end; ++k)
            if (A->ja[k] == i) A->a[k] += dropped;
        dropped = 0.0;
      });
}

void smat_sparsify_compens_sym(smat* A, const vec* compens_target, double thresh) {
  require_any(A);
  VANT_REQUIRE(A->sym, "A->sym");
  const vec* t = compens_target;
  VANT_REQUIRE(t != nullptr && t->n == A->n && t->is_complex == A->is_complex, "compens_target of A's size and kind");
  // Every row's first entry is its diagonal (dropped couplings go there).
  for (std::uint32_t i = 0; i < A->m; ++i)
    VANT_REQUIRE(A->ia[i] < A->ia[i + 1] && A->ja[A->ia[i]] == static_cast<std::int32_t>(i), "A->ja[A->ia[i]] == i");
  // A zero target would divide by zero; it is refused before anything moves.
  for (std::uint32_t i = 0; i < t->n; ++i) {
    if (A->is_complex)
      VANT_REQUIRE(t->v[2 * i] != 0.0 || t->v[2 * i + 1] != 0.0, "((double*) &compens_target->v[ 2*i ])[1] != 0");
    else
      VANT_REQUIRE(t->v[i] != 0.0, "compens_target->v[i] != 0");
  }
  std::vector<double> d(A->m);
  for (std::uint32_t i = 0; i < A->m; ++i) d[i] = mag(A, A->ia[i]);
  const bool cpx = A->is_complex != 0;
  const auto tv = [&](std::int32_t i) { return cpx ? cplx(t->v[2 * i], t->v[2 * i + 1]) : cplx(t->v[i], 0.0); };
  const auto value = [&](std::int32_t k) { return cpx ? cplx(A->a[2 * k], A->a[2 * k + 1]) : cplx(A->a[k], 0.0); };
  const auto add = [&](std::int32_t k, cplx x) {
    if (cpx) {
      A->a[2 * k] += x.real();
      A->a[2 * k + 1] += x.imag();
    } else {
      A->a[k] += x.real();
    }
  };
  cplx acc = 0.0;
  std::int32_t row = -1;
  double f = 0.0;
  compact(
      A,
      [&](std::int32_t j, std::int32_t k) {
        if (j != row) {
          row = j;
          f = thresh * d[j];
        }
        const std::int32_t c = A->ja[k];
        if (c == j) return true;
        const double m = mag(A, k);
        const bool keep = cpx ? m >= d[c] * f : m * m >= d[c] * f;
        if (keep) return true;
        // (j, c) and (c, j) move onto the diagonals so that A t keeps its rows.
        const cplx fact = tv(c) / tv(j);
        acc += value(k) * fact;
        add(A->ia[c], value(k) / fact);  // row c has not moved yet
        return false;
      },
      [&](std::int32_t j, std::int32_t first, std::int32_t) {
        add(first, acc);
        acc = 0.0;
      });
}

void smat_filter(smat* A, double tol) {
  require_any(A);
  VANT_DEBUG("Filtering values <= %.2e from matrix...", tol);
  const std::uint32_t before = A->nnz;
  compact(
      A, [&](std::int32_t i, std::int32_t k) { return tol < mag(A, k) || A->ja[k] == i; },
      [](std::int32_t, std::int32_t, std::int32_t) {});
  _vant_print_stat_msg("Matrix has %d from %d non-zero values left (%5.1f%%).", static_cast<int>(A->nnz),
                       static_cast<int>(before), 100.0 * A->nnz / (before > 0 ? before : 1));
}

void smat_simplify(smat* A) {
  require_real(A);
  for (std::uint32_t i = 0; i < A->m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k)
      A->a[k] = A->ja[k] == static_cast<std::int32_t>(i) ? 100.0 : -1.0;
}

void smat_simplify_ident(smat* A, int rows, double value) {
  require_real(A);
  VANT_REQUIRE(rows >= 0 && static_cast<std::uint32_t>(rows) <= A->m, "0 <= rows <= A->m");
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) A->a[k] = A->ja[k] == i ? value : 0.0;
}

// ------------------------------------------------------------------ scalings

vec* smat_get_inf_norm_scaling(const smat* A) {
  VANT_DEBUG("Get matrix scaling according to infinity-norm ...");
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(A->m == A->n, "mat->m == mat->n");
  vec* s = vant::smat_row_inf_norms(A);
  for (std::uint32_t i = 0; i < s->n; ++i) s->v[i] = 1.0 / std::sqrt(s->v[i]);
  return s;
}

vec* smat_get_diag_scaling(const smat* A) {
  VANT_DEBUG("Get diagonal^(-1/2) scaling ...");
  require_real(A);
  VANT_REQUIRE(A->m == A->n, "mat->m == mat->n");
  vec* s = vant::smat_get_diag(A);
  for (std::uint32_t i = 0; i < s->n; ++i) s->v[i] = 1.0 / std::sqrt(s->v[i]);
  return s;
}

// ------------------------------------------------- block condensation, sizes

smat* smat_block_condense_max(const smat* A, unsigned block_size) {
  require_real(A);
  VANT_REQUIRE(block_size >= 1, "block_size >= 1");
  VANT_DEBUG("Condensing matrix...");
  VANT_REQUIRE(A->n % block_size == 0, "A->n % block_size == 0");
  const std::uint32_t M = A->m / block_size, N = A->n / block_size;
  const std::uint32_t grow = std::max<std::uint32_t>(1, A->nnz / block_size);
  SmatPtr C(vant::smat_new_nnz(M, M, grow, A->sym ? 1 : 0));
  std::vector<double> w(std::max(M, N), 0.0);
  std::int32_t cnt = 0;
  for (std::uint32_t J = 0; J < M; ++J) {
    C->ia[J] = cnt;
    for (std::uint32_t r = J * block_size; r < (J + 1) * block_size; ++r)
      for (std::int32_t k = A->ia[r]; k < A->ia[r + 1]; ++k) {
        VANT_REQUIRE(static_cast<std::uint32_t>(A->ja[k]) < A->n, "((unsigned) A->ja[k]) < A->n");
        const std::uint32_t I = static_cast<std::uint32_t>(A->ja[k]) / block_size;
        VANT_REQUIRE(I < M, "block column within the condensed matrix");
        const double v = A->a[k];
        const double nv = std::fabs(v) >= std::fabs(w[I]) ? v : w[I];
        if (w[I] == 0.0 && nv != 0.0) {
          if (static_cast<std::uint32_t>(cnt) >= C->nnz) vant::smat_realloc(C.get(), C->nnz + grow);
          C->ja[cnt++] = static_cast<std::int32_t>(I);
        }
        w[I] = nv;
      }
    C->ia[J + 1] = cnt;
    core::sort_keys(C->ja + C->ia[J], nullptr, 0, cnt - C->ia[J]);
    for (std::int32_t k = C->ia[J]; k < cnt; ++k) {
      C->a[k] = w[C->ja[k]];
      w[C->ja[k]] = 0.0;
    }
  }
  vant::smat_realloc(C.get(), static_cast<std::uint32_t>(cnt));
  return C.release();
}

double smat_maxval(const smat* A) {
  require_any(A);
  double best = 0.0;
  for (std::uint32_t k = 0; k < A->nnz; ++k) best = std::max(best, mag(A, static_cast<std::int32_t>(k)));
  return best;
}

int smat_guess_constraint_size(const smat* A) {
  require_any(A);
  VANT_REQUIRE(A->m >= 1, "A->m >= 1");
  int result = 0;
  for (std::uint32_t i = 0; i + 1 < A->m && result == 0; ++i) {
    std::int32_t k = A->ia[i];
    while (k < A->ia[i + 1] && A->ja[k] < static_cast<std::int32_t>(i)) ++k;
    if (k == A->ia[i + 1] - 1 && mag(A, k) <= 1e-8) result = static_cast<int>(A->m - i);
  }
  _vant_print_stat_msg("Constraint size:  %d", result);
  return result;
}

smat* smat_diagonalize_11(const smat* A, unsigned size) {
  require_any(A);
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  VANT_REQUIRE(size <= A->m, "size <= A->m");
  const std::int32_t k0 = static_cast<std::int32_t>(A->m - size);
  SmatPtr C(vant::smat_copy(A));
  compact(
      C.get(), [&](std::int32_t i, std::int32_t k) { return i >= k0 || C->ja[k] == i || C->ja[k] >= k0; },
      [](std::int32_t, std::int32_t, std::int32_t) {});
  _vant_print_stat_msg("Matrix has %d non-zero values left.", static_cast<int>(C->nnz));
  return C.release();
}

void smat_profile_matrix(const smat* A) {
  require_real(A);
  double max_diag = 2.2250738585072014e-308, min_diag = std::numeric_limits<double>::max();
  double max_mat = 2.2250738585072014e-308, min_mat = std::numeric_limits<double>::max();
  std::int64_t off = 0;
  for (std::uint32_t i = 0; i < A->m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const double a = std::fabs(A->a[k]);
      if (A->ja[k] == static_cast<std::int32_t>(i)) {
        max_diag = std::max(max_diag, a);
        min_diag = std::min(min_diag, a);
      } else {
        max_mat = std::max(max_mat, a);
        min_mat = std::min(min_mat, a);
        ++off;
      }
    }
  _vant_print_stat_msg("max_diag: %e,  min_diag: %e", max_diag, min_diag);
  _vant_print_stat_msg("max_mat:  %e,  min_mat:  %e", max_mat, min_mat);
  // Histogram of the off-diagonal magnitudes in 100 buckets; without a
  // spread of magnitudes (no off-diagonal entry, or all equal) everything
  // falls into bucket 0.
  std::int64_t hist[100] = {0};
  const double range = max_mat - min_mat;
  for (std::uint32_t i = 0; i < A->m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      if (A->ja[k] == static_cast<std::int32_t>(i)) continue;
      const double a = std::fabs(A->a[k]);
      int bucket = 0;
      if (range > 0.0 && std::isfinite(range) && a == a) bucket = static_cast<int>(std::floor((a - min_mat) / range * 99));
      VANT_REQUIRE(bucket >= 0 && bucket < 100, "bucket < 100");
      ++hist[bucket];
    }
  const double h = static_cast<double>(A->nnz) * 0.5;
  int number = 1;
  if (h > 0) {
    number = 101;
    double sum = 0.0;
    for (int f = 99; f >= 0; --f) {
      sum += static_cast<double>(hist[f]);
      if (sum >= h) {
        number = 101 - f;
        break;
      }
    }
  }
  VANT_DEBUG("Need %d buckets", number);
  VANT_DEBUG("Dropping threshold might be: %e", max_diag - number / (max_mat + 100));
  (void)off;
}

bitvec* smat_get_precious_rows(const smat* A, int max_lower, double tol) {
  require_any(A);
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  std::vector<std::int32_t> diag(A->m);
  for (std::uint32_t i = 0; i < A->m; ++i) {
    std::int32_t j = A->ia[i];
    while (j < A->ia[i + 1] && A->ja[j] < static_cast<std::int32_t>(i)) ++j;
    VANT_REQUIRE(j < A->ia[i + 1] && A->ja[j] == static_cast<std::int32_t>(i), "A->ja[j] == i");
    diag[i] = j;
  }
  PermPtr L(vant::smat_get_row_nnzs_L(A));
  BitvecPtr bits(vant::bitvec_new(A->m));
  int count = 0;
  for (std::uint32_t i = 0; i < A->m; ++i)
    if (mag(A, diag[i]) <= tol && L->p[i] > 0 && L->p[i] <= max_lower) {
      vant::bitvec_set(bits.get(), i);
      ++count;
    }
  _vant_print_stat_msg("Number of potentially precious rows:  %d", count);
  return bits.release();
}

// ------------------------------------------------------------ block diagonals

smat* smat_get_sym_block_diag(const smat* A) {
  require_any(A);
  VANT_REQUIRE(A->sym, "A->sym");
  SmatPtr B(vant::smat_new_nnz(A->m, A->n, 15 * std::max<std::uint32_t>(A->m, 1), 1));
  std::int32_t cnt = 0;
  for (std::uint32_t s = 0; s < A->m; s += 5) {
    const std::int32_t end = static_cast<std::int32_t>(std::min(s + 5, A->m));
    for (std::int32_t i = static_cast<std::int32_t>(s); i < end; ++i) {
      B->ia[i] = cnt;
      for (std::int32_t k = A->ia[i]; k < A->ia[i + 1] && A->ja[k] < end; ++k) {
        if (A->ja[k] < i) continue;
        B->ja[cnt] = A->ja[k];
        B->a[cnt++] = A->is_complex ? A->a[2 * static_cast<std::size_t>(k)] : A->a[k];
      }
    }
  }
  B->ia[A->m] = cnt;
  vant::smat_realloc(B.get(), static_cast<std::uint32_t>(cnt));
  return B.release();
}

smat* smat_inv_sym_block_diag(const smat* BD) {
  return map_blocks(BD, [](dmat* D, std::int32_t s) {
    if (vant::dmat_invert_sym(D) != 0) refuse("Singular diagonal block at row %d.", s);
  });
}

smat* smat_invroot_sym_block_diag(const smat* BD) {
  VANT_REQUIRE(BD != nullptr, "BD != ((void *)0)");
  VANT_REQUIRE(BD->sym, "BD->sym");
  return map_blocks(BD, [](dmat* D, std::int32_t s) {
    if (vant::dmat_invert_sym(D) != 0) refuse("Singular diagonal block at row %d.", s);
    const int n = D->n;
    VecPtr lambda(vant::vec_new(static_cast<std::uint32_t>(n)));
    DmatPtr Z(vant::dmat_new(n, n));
    if (vant::dmat_sym_eigenvalues(D, lambda.get(), Z.get()) != 0) refuse("Eigenvalues of the block at row %d failed.", s);
    vant::vec_sqrt(lambda.get());  // a negative eigenvalue gives NaN
    // V diag(sqrt(lambda)) V^T with V = Z^T (the rows of Z are eigenvectors).
    DmatPtr V(vant::dmat_new(n, n));
    vant::dmat_copy_trans_to(V.get(), Z.get());
    vant::dmat_scale_left(V.get(), lambda.get());
    vant::dmat_matmul(V.get(), Z.get(), D);
  });
}

}  // namespace velquor::vant
