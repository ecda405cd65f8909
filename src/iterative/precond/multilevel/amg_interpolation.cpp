// Interpolation of the fine points of a Ruge-Stueben level from their coarse
// neighbours, in the fine-first numbering (rows: fine points, columns:
// coarse points): Ruge-Stueben direct interpolation for point matrices, an
// interpolation that reproduces constants, and a block interpolation for
// matrices of dense bs x bs point blocks; and the measures of negative
// couplings that scale their strength tests.
#include <cmath>
#include <cstring>
#include <vector>

#include "iterative/sparse/smat_internal.hpp"
#include "iterative/sparse/smat_shared.hpp"
#include "iterative/precond/block/vant_block.hpp"
#include "velquor_vant.h"
#include "iterative/dense/vant_dense.hpp"
#include "iterative/precond/multilevel/vant_multilevel.hpp"

#define VANT_SOURCE "src/iterative/precond/multilevel/amg_interpolation.cpp"

namespace velquor::vant {

namespace {

void require_real(const smat* A, const char* name) {
  VANT_REQUIRE(A != nullptr, name);
  check_nnz(A);
  VANT_REQUIRE(A->is_complex == 0 && (A->a != nullptr || A->ia[A->m] == 0), "real matrix with values");
  VANT_REQUIRE(A->sym == 0, "A->sym == 0");
}

void require_measure(const vec* v, std::uint32_t rows) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  VANT_REQUIRE(v->is_complex == 0 && v->n >= rows, "v covers the rows");
}

}  // namespace

vec* neg_row_inf_norms(const smat* A) { return vant::neg_row_inf_norms(A, nullptr); }

vec* neg_row_inf_norms(const smat* A, Crew* crew) {
  require_real(A, "A != ((void *)0)");
  VecPtr v(vant::vec_new_zero(A->m, 0));
  RowChunks(crew, A->ia, A->m).run([&](int, std::int64_t lo, std::int64_t hi) {
    for (std::int64_t i = lo; i < hi; ++i) {
      double best = 0.0;
      for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k)
        if (A->a[k] < 0.0 && -A->a[k] > best) best = -A->a[k];
      v->v[i] = best;
    }
  });
  return v.release();
}

vec* neg_col_inf_norms(const smat* A) {
  require_real(A, "A != ((void *)0)");
  vec* v = vant::vec_new_zero(A->n, 0);
  for (std::uint32_t i = 0; i < A->m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const std::uint32_t j = static_cast<std::uint32_t>(A->ja[k]);
      VANT_REQUIRE(j < A->n, "((unsigned) A->ja[k]) < A->n");
      if (A->a[k] < 0.0 && -A->a[k] > v->v[j]) v->v[j] = -A->a[k];
    }
  return v;
}

namespace {

/// Whether the coupling x of a fine point of measure vj is strong.
inline bool strong_coupling(double x, double vj, double theta_neg, double theta_pos) {
  return -x > theta_neg * vj || x > theta_pos * vj;
}

/// Row j of the direct interpolation written at (pja, pa); returns its
/// length, or -1 when a strong coupling meets a zero diagonal.
std::int32_t interpolation_row(const smat* A_ff, const smat* A_fc, double vj, std::uint32_t j, double theta_neg,
                               double theta_pos, std::int32_t* pja, double* pa) {
  double neg_all = 0.0, neg_strong = 0.0, pos_all = 0.0, pos_strong = 0.0, diag = 0.0;
  for (std::int32_t k = A_fc->ia[j]; k < A_fc->ia[j + 1]; ++k) {
    const double x = A_fc->a[k];
    if (x < 0.0) {
      neg_all += x;
      if (-x > theta_neg * vj) neg_strong += x;
    } else {
      pos_all += x;
      if (x > theta_pos * vj) pos_strong += x;
    }
  }
  for (std::int32_t k = A_ff->ia[j]; k < A_ff->ia[j + 1]; ++k) {
    const double x = A_ff->a[k];
    if (static_cast<std::uint32_t>(A_ff->ja[k]) == j)
      diag += x;
    else if (x < 0.0)
      neg_all += x;
    else
      pos_all += x;
  }
  if (!(pos_strong > 0.0)) diag += pos_all;
  const double alpha = neg_strong < 0.0 ? neg_all / neg_strong : 1.0;
  std::int32_t d = 0;
  for (std::int32_t k = A_fc->ia[j]; k < A_fc->ia[j + 1]; ++k) {
    const double x = A_fc->a[k];
    // The weights divide by the diagonal: a zero one gives no weight at
    // all, and a coarse matrix of infinities would follow.
    if (strong_coupling(x, vj, theta_neg, theta_pos) && diag == 0.0) return -1;
    if (-x > theta_neg * vj) {
      pja[d] = A_fc->ja[k];
      pa[d++] = -alpha * x / diag;
    } else if (x > theta_pos * vj) {
      pja[d] = A_fc->ja[k];
      pa[d++] = 0.0 * x / diag;
    }
  }
  return d;
}

[[noreturn]] void refuse_zero_diagonal(std::uint32_t j) {
  refuse("AMG: fine point %u has a zero diagonal; its interpolation weights would divide by 0.", j);
}

}  // namespace

smat* rs_standard_interpolation(const smat* A_ff, const smat* A_fc, const vec* v, double theta_neg, double theta_pos) {
  return vant::rs_standard_interpolation(A_ff, A_fc, v, theta_neg, theta_pos, nullptr);
}

smat* rs_standard_interpolation(const smat* A_ff, const smat* A_fc, const vec* v, double theta_neg, double theta_pos,
                                Crew* crew) {
  require_real(A_ff, "A_ff != ((void *)0)");
  require_real(A_fc, "A_fc != ((void *)0)");
  VANT_REQUIRE(A_ff->m == A_fc->m, "A_ff->m == A_fc->m");
  require_measure(v, A_ff->m);
  VANT_DEBUG("Ruge/Stueben Standard Interpolation ...");
  const std::uint32_t nf = A_fc->m;
  const RowChunks chunks(crew, A_fc->ia, nf);
  if (!chunks.shared()) {
    SmatPtr P(new_with_capacity(nf, A_fc->n, std::max<std::uint32_t>(static_cast<std::uint32_t>(A_fc->ia[nf]), 1),
                                0, 0, true));
    std::int32_t d = 0;
    for (std::uint32_t j = 0; j < nf; ++j) {
      const std::int32_t len = interpolation_row(A_ff, A_fc, v->v[j], j, theta_neg, theta_pos, P->ja + d, P->a + d);
      if (len < 0) refuse_zero_diagonal(j);
      d += len;
      P->ia[j + 1] = d;
    }
    shrink_to_fit(P.get());
    return P.release();
  }
  // Shared: the row lengths (the strong couplings), then each row formed
  // in its place; the first row refused in row order is reported.
  SmatPtr P(new_record(nf, A_fc->n, 0, 0));
  chunks.run([&](int, std::int64_t lo, std::int64_t hi) {
    for (std::int64_t j = lo; j < hi; ++j) {
      const double vj = v->v[j];
      std::int32_t len = 0;
      for (std::int32_t k = A_fc->ia[j]; k < A_fc->ia[j + 1]; ++k)
        if (strong_coupling(A_fc->a[k], vj, theta_neg, theta_pos)) ++len;
      P->ia[j + 1] = len;
    }
  });
  for (std::uint32_t j = 0; j < nf; ++j) P->ia[j + 1] += P->ia[j];
  P->nnz = static_cast<std::uint32_t>(P->ia[nf]);
  P->ja = alloc<std::int32_t>(static_cast<std::size_t>(P->nnz) + 1);
  P->a = alloc<double>(static_cast<std::size_t>(P->nnz) + 1);
  std::vector<std::int64_t> refused(static_cast<std::size_t>(chunks.count()), -1);
  chunks.run([&](int c, std::int64_t lo, std::int64_t hi) {
    for (std::int64_t j = lo; j < hi; ++j) {
      const std::int32_t at = P->ia[j];
      if (interpolation_row(A_ff, A_fc, v->v[j], static_cast<std::uint32_t>(j), theta_neg, theta_pos, P->ja + at,
                            P->a + at) < 0) {
        refused[static_cast<std::size_t>(c)] = j;
        return;
      }
    }
  });
  for (std::int64_t j : refused)
    if (j >= 0) refuse_zero_diagonal(static_cast<std::uint32_t>(j));
  return P.release();
}

smat* exact_constant_interpolation(int* count, const smat* A_fc, const vec* v, void*, void*, void*, double theta) {
  VANT_REQUIRE(count != nullptr, "count != ((void *)0)");
  require_real(A_fc, "A_fc != ((void *)0)");
  VANT_REQUIRE(*count >= 0 && static_cast<std::uint32_t>(*count) <= A_fc->m, "0 <= *count <= A_fc->m");
  require_measure(v, static_cast<std::uint32_t>(*count));
  VANT_DEBUG("Interpolation for exact constants ...");
  const std::uint32_t rows = static_cast<std::uint32_t>(*count);
  SmatPtr P(new_with_capacity(rows, A_fc->n, std::max<std::uint32_t>(static_cast<std::uint32_t>(A_fc->ia[rows]), 1), 0,
                              0, true));
  std::int32_t d = 0;
  for (std::uint32_t j = 0; j < rows; ++j) {
    const double t = v->v[j] * theta;
    double s = 0.0;
    for (std::int32_t k = A_fc->ia[j]; k < A_fc->ia[j + 1]; ++k)
      if (A_fc->a[k] < -t) s += A_fc->a[k];
    for (std::int32_t k = A_fc->ia[j]; k < A_fc->ia[j + 1]; ++k)
      if (A_fc->a[k] < -t) {
        P->ja[d] = A_fc->ja[k];
        P->a[d++] = A_fc->a[k] / s;
      }
    P->ia[j + 1] = d;
  }
  shrink_to_fit(P.get());
  return P.release();
}

// Block interpolation.  The weight of the coupling block A_IK of a strong
// coarse neighbour K of the fine block row I is the block form of the
// direct interpolation weight -alpha a_ik / a_ii:
//
//     W_IK = -D Lambda A_IK,      D = A_II^-1,
//
// where Lambda = diag(lambda_1 .. lambda_bs) scales the strong coarse
// couplings so that they stand for all off-diagonal couplings of the row:
// lambda_r = (O 1)_r / (C 1)_r, with O the sum of all off-diagonal blocks of
// the block row (the strong and weak sums less A_II) and C the sum of its
// strong coarse blocks (lambda_r = 1 when (C 1)_r is 0 or of the other sign).
// Then sum_K W_IK 1 = -D O 1, so a block row whose blocks sum to zero
// interpolates the constant vector exactly, and for bs = 1 on an M-matrix
// the weight is the point weight.  A weak coarse coupling gets a zero block
// (dropped in the conversion to the point matrix).
smat* amg_block_interpolation(const smat* A_ff, const smat* A_fc, const vec* v, int bs, double theta) {
  require_real(A_ff, "A_ff != ((void *)0)");
  require_real(A_fc, "A_fc != ((void *)0)");
  VANT_REQUIRE(bs >= 1, "bs >= 1");
  VANT_REQUIRE(A_ff->m == A_fc->m && A_ff->m == A_ff->n, "A_ff square, A_fc of its rows");
  VANT_DEBUG("AMG Block Interpolation ...");
  BmatPtr Bff(vant::bmat_new_from_smat(A_ff, bs));
  BmatPtr Bfc(vant::bmat_new_from_smat(A_fc, bs));
  const int nbr = Bff->m, nbc = Bfc->n, bn2 = bs * bs;
  require_measure(v, static_cast<std::uint32_t>(nbr));
  // Room for every block of A_fc plus a zero block per empty block row.
  std::int64_t room = Bfc->ia[nbr];
  for (int I = 0; I < nbr; ++I)
    if (Bfc->ia[I] == Bfc->ia[I + 1]) ++room;
  VANT_REQUIRE(room < 0x7fffffff, "blocks < 2^31");
  BmatPtr W(vant::bmat_new_nzb(nbr, nbc, bs, static_cast<int>(std::max<std::int64_t>(room, 1)), 0));
  std::vector<double> dinv(static_cast<std::size_t>(bn2)), strong(static_cast<std::size_t>(bn2)),
      weak(static_cast<std::size_t>(bn2)), csum(static_cast<std::size_t>(bn2)), lambda(static_cast<std::size_t>(bs));
  dmat D{bs, bs, dinv.data(), nullptr};
  const auto norm_inf = [&](const double* blk) {
    double best = 0.0;
    for (int r = 0; r < bs; ++r) {
      double s = 0.0;
      for (int c = 0; c < bs; ++c) s += std::fabs(blk[r * bs + c]);
      best = std::max(best, s);
    }
    return best;
  };
  const auto add = [&](std::vector<double>& sum, const double* blk) {
    for (int q = 0; q < bn2; ++q) sum[q] += blk[q];
  };
  std::int32_t d = 0;
  for (int I = 0; I < nbr; ++I) {
    const double* aii = vant::bmat_get_ij_block(Bff.get(), I, I);
    if (aii == nullptr) refuse("AMG block interpolation: fine block row %d has no diagonal block.", I);
    std::memcpy(dinv.data(), aii, sizeof(double) * bn2);
    int info = 0;
    {
      struct PivotsFree {  // the LU pivots dmat_invert makes
        dmat& D;
        ~PivotsFree() {
          std::free(D.perm);
          D.perm = nullptr;
        }
      } pivots{D};
      info = vant::dmat_invert(&D);
    }
    if (info != 0) refuse("AMG block interpolation: the diagonal block of fine block row %d is singular.", I);
    std::fill(strong.begin(), strong.end(), 0.0);
    std::fill(weak.begin(), weak.end(), 0.0);
    std::fill(csum.begin(), csum.end(), 0.0);
    const double limit = theta * v->v[I];
    for (std::int32_t k = Bff->ia[I]; k < Bff->ia[I + 1]; ++k) {
      const double* blk = Bff->a + static_cast<std::size_t>(k) * bn2;
      add(norm_inf(blk) >= limit ? strong : weak, blk);
    }
    for (std::int32_t k = Bfc->ia[I]; k < Bfc->ia[I + 1]; ++k) {
      const double* blk = Bfc->a + static_cast<std::size_t>(k) * bn2;
      const bool is_strong = norm_inf(blk) >= limit;
      add(is_strong ? strong : weak, blk);
      if (is_strong) add(csum, blk);
    }
    // lambda_r = (O 1)_r / (C 1)_r with O = strong + weak - A_II.
    for (int r = 0; r < bs; ++r) {
      double o = 0.0, c = 0.0;
      for (int q = 0; q < bs; ++q) {
        o += strong[r * bs + q] + weak[r * bs + q] - aii[r * bs + q];
        c += csum[r * bs + q];
      }
      const double ratio = c != 0.0 ? o / c : 0.0;
      lambda[r] = ratio > 0.0 && std::isfinite(ratio) ? ratio : 1.0;
    }
    if (Bfc->ia[I] == Bfc->ia[I + 1]) {
      _vant_print_warn_msg("No interpolation block in row %3d.", I);
      if (nbc > 0) {
        W->ja[d] = 0;
        std::memset(W->a + static_cast<std::size_t>(d) * bn2, 0, sizeof(double) * bn2);
        ++d;
      }
    }
    for (std::int32_t k = Bfc->ia[I]; k < Bfc->ia[I + 1]; ++k) {
      const double* blk = Bfc->a + static_cast<std::size_t>(k) * bn2;
      double* w = W->a + static_cast<std::size_t>(d) * bn2;
      W->ja[d++] = Bfc->ja[k];
      if (norm_inf(blk) < limit) {
        std::memset(w, 0, sizeof(double) * bn2);
        continue;
      }
      // w = -D (Lambda blk)
      for (int r = 0; r < bs; ++r)
        for (int c = 0; c < bs; ++c) {
          double s = 0.0;
          for (int q = 0; q < bs; ++q) s += dinv[r * bs + q] * lambda[q] * blk[q * bs + c];
          w[r * bs + c] = -s;
        }
    }
    W->ia[I + 1] = d;
  }
  vant::bmat_realloc(W.get(), std::max(d, 1));
  W->nzb = d;
  if (!vant::bmat_check_ia(W.get()) || !vant::bmat_check_ja(W.get()))
    refuse("AMG block interpolation: inconsistent block matrix.");
  // Exact zeros (weak couplings, empty rows) are left out of the point matrix.
  // A fine point whose couplings are all weak (common on coarse levels, where
  // the diagonal blocks dominate the row measure) keeps an empty row: it
  // takes no coarse correction, which is a valid interpolation, so only a
  // broken structure (decreasing row starts, columns out of order or range)
  // is refused, not an empty row.
  SmatPtr P(vant::bmat_to_smat(W.get(), 1e-300));
  bool rows_ok = P->ia[0] == 0 && static_cast<std::int64_t>(P->nnz) == P->ia[P->m];
  for (std::uint32_t i = 0; i < P->m && rows_ok; ++i) rows_ok = P->ia[i] <= P->ia[i + 1];
  if (!rows_ok || !vant::smat_check_ja(P.get())) refuse("AMG block interpolation: inconsistent interpolation matrix.");
  return P.release();
}

}  // namespace velquor::vant
