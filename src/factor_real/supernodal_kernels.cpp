// Left-looking supernodal factorization: one frame for LL^T, LDL^T and the
// two LU kinds, templated on the scalar type.
//
// For every supernode J in ascending order: zero J's block, assemble the
// entries of A, apply the nmod(J) pending updates (each a level-3 product,
// written straight into the factor when the source's rows are J's rows or a
// contiguous run of them, otherwise formed in `temp` and scatter-added
// through relative indices), factor the diagonal block with the dense kernel
// of the kind, solve the rows below it, and let J wait for the supernode of
// its first off-diagonal row.  Nothing is allocated here: the caller hands
// in every work array.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>

#include "common/blas_lapack.hpp"
#include "common/scalar_traits.hpp"
#include "factor_real/dense_bunch_kaufman.hpp"
#include "factor_real/dense_lu.hpp"
#include "factor_real/dense_pivot_helpers.hpp"
#include "factor_real/supernodal.hpp"

namespace velquor {

// The map counts from the bottom of the list: with idx = {3, 4, 7, 9}, rows 3, 4, 7, 9 get 3, 2,
// 1, 0. Rows outside the list keep whatever an earlier call left, so a lookup is valid only for
// rows of the list mapped last. Indices are 1-based, and map must reach up to the largest of them.
void ldindx_velquor(i32 m, const i32* idx, i32* map) {
  for (i32 i = 0; i < m; ++i) map[idx[i] - 1] = m - 1 - i;
}

// Gathers src through 1-based indices. With src being the map built by ldindx_velquor, dst becomes
// each row's distance from the bottom of the target's row list.
void igtr_velquor(i32 m, const i32* idx, const i32* src, i32* dst) {
  for (i32 i = 0; i < m; ++i) dst[i] = src[idx[i] - 1];
}

namespace {

// Holds one factorization in progress: references to the caller's arrays plus the running pivot
// statistics. The kind K is a compile-time choice, so the `if constexpr` branches keep the U
// arrays untouched for the symmetric kinds. Supernodes, columns and rows are numbered from 1 and
// the stored pointers are 1-based too, hence the -1 at each array access.
template <class T, FactorKind K>
class LeftLooking {
 public:
  static constexpr bool is_lu = K == FactorKind::lu_partial || K == FactorKind::lu_complete;

  // With n = 10 and schur = 3 the last factored column is 7. A negative schur counts as 0, which
  // leaves every column to be factored.
  LeftLooking(SupernodalFactor<T>& f, const MatrixEntries<T>& e, SupernodeWork<T>& w, const FactorOptions& o)
      : f_(f), e_(e), w_(w), o_(o), last_factored_(f.n - std::max(o.schur, 0)) {}

  // The first nonzero error ends the loop. The statistics gathered up to that point are still
  // returned, while the factor is left partly overwritten.
  FactorStats run() {
    FactorStats st;
    if (f_.nsuper < 1) return st;
    // A zero link means an empty list or the end of one, so every list must start at zero.
    std::fill(w_.link, w_.link + f_.n, 0);
    // Update products are added into temp with a factor of 1 on the old contents, so temp must be
    // zero before each of them. Every path that uses temp therefore clears its part again before
    // going on.
    std::fill(w_.temp, w_.temp + std::max<i64>(w_.temp_size, 0), T(0));
    for (i32 J = 1; J <= f_.nsuper && st.error == 0; ++J) {
      zero_block(J);
      assemble(J, st);
      // The map describes J only and is rebuilt for each target. It must be ready before the
      // updates, which use it to place the source rows.
      ldindx_velquor(rows(J), rowlist(J), w_.indmap);
      const i32 fj = first(J);
      for (i32 u = 0; u < f_.nmod[J - 1]; ++u) {
        const i32 fk = w_.link[fj - 1];
        if (fk <= 0) break;  // an analysis whose counts disagree with the lists
        // K is unlinked before its update runs, because update() may push K onto a later
        // supernode's list and so overwrite the link that leads to the next source here.
        w_.link[fj - 1] = w_.link[fk - 1];
        st.error = update(J, f_.snode[fk - 1]);
        if (st.error != 0) break;
      }
      if (st.error != 0) break;
      // A supernode of the Schur part is assembled and receives its updates but is not factored,
      // so its block holds the Schur complement entries.
      if (!in_schur(J)) {
        st.error = factor_block(J);
        if (st.error != 0) break;
      }
      const i32 rj = rows(J);
      const i32 wj = width(J);
      if (rj > wj) {
        // length counts the rows at the end of J's row list that have not yet served as an update.
        // It starts with all rows below the diagonal block, and update() shortens it target by
        // target.
        w_.length[J - 1] = rj - wj;
        push(J, rowlist(J)[wj]);
      } else {
        w_.length[J - 1] = 0;
      }
    }
    st.npert = pstats_.npert;
    st.npos = pstats_.npos;
    st.nneg = pstats_.nneg;
    st.logdet = pstats_.logdet + scale_logdet_;
    st.schur_entries = schur_entries();
    return st;
  }

 private:
  // ---- structure of supernode J (1-based numbering)
  i32 first(i32 J) const { return f_.xsuper[J - 1]; }
  // xsuper needs nsuper + 1 entries: with {1, 4, 6}, supernode 1 covers columns 1 to 3 and
  // supernode 2 columns 4 and 5.
  i32 last(i32 J) const { return f_.xsuper[J] - 1; }
  i32 width(i32 J) const { return f_.xsuper[J] - f_.xsuper[J - 1]; }
  i64 xlnz(i32 c) const { return f_.xlnz[c - 1]; }
  i64 xunz(i32 c) const { return f_.xunz[c - 1]; }
  // Every column of a supernode is stored at the full height, so the first column's length gives
  // the row count and also the leading dimension of the block. The upper triangle of the diagonal
  // block has storage as well.
  i32 rows(i32 J) const { return static_cast<i32>(xlnz(first(J) + 1) - xlnz(first(J))); }
  const i32* rowlist(i32 J) const { return f_.lindx + (f_.xlindx[J - 1] - 1); }
  T* block(i32 J) const { return f_.lnz + (xlnz(first(J)) - 1); }
  // The U part is stored transposed, as a block of rows(J) - width(J) rows by width(J) columns.
  // The diagonal block of U lives in the L block.
  T* ublock(i32 J) const { return f_.unz + (xunz(first(J)) - 1); }
  // A supernode belongs to the Schur part as soon as its last column does.
  bool in_schur(i32 J) const { return last(J) > last_factored_; }

  // Source S waits at the head of the list of the supernode holding `row`.
  void push(i32 S, i32 row) {
    // One array serves two purposes: at a target's first column it holds the list head, at a
    // waiting source's first column the next source. The two do not collide, since a source waits
    // only after its own updates were taken. Pushing the sources starting at columns 1 and then 3
    // onto the head at 7 gives link(7) = 3, link(3) = 1, link(1) = 0.
    const i32 target = f_.snode[row - 1];
    const i32 head = first(target);
    const i32 fk = first(S);
    w_.link[fk - 1] = w_.link[head - 1];
    w_.link[head - 1] = fk;
  }

  void zero_block(i32 J) {
    const i32 fj = first(J);
    const i32 lj = last(J);
    std::fill(f_.lnz + (xlnz(fj) - 1), f_.lnz + (xlnz(lj + 1) - 1), T(0));
    if constexpr (is_lu) {
      std::fill(f_.unz + (xunz(fj) - 1), f_.unz + (xunz(lj + 1) - 1), T(0));
    }
  }

  // Value of list position k (1-based), scaled when the kind asks for it.
  T entry_value(i64 k, i32 column) const {
    // luperm leads from the list position to the entry's place in the caller's value array.
    const i32 v = e_.luperm[k - 1];
    const T a = e_.a[v - 1];
    if (!e_.scaled) return a;
    const double* s = e_.scale;
    if constexpr (K == FactorKind::ldlt) {
      // The sign of amap tells which index of the entry belongs to the factor's column: positive
      // takes the entry's own ja, otherwise the column is mapped through perm. The scale factors
      // are looked up in that numbering.
      const i32 col_unknown = e_.amap[k - 1] > 0 ? e_.ja[v - 1] : e_.perm[column - 1];
      return a * s[col_unknown - 1] * s[e_.amap_row[k - 1] - 1];
    } else if constexpr (K == FactorKind::lu_complete) {
      // The scale array holds n column factors followed by n row factors, so the row lookup is
      // shifted by n.
      return a * s[e_.ja[v - 1] - 1] * s[f_.n + e_.amap_row[k - 1] - 1];
    } else {
      return a;
    }
  }

  void assemble(i32 J, FactorStats&) {
    for (i32 j = first(J); j <= last(J); ++j) {
      if constexpr (K == FactorKind::ldlt) {
        if (e_.scaled && o_.with_logdet) {
          const double s = e_.scale[j - 1];
          // The scaled matrix has the determinant of A times the product of all s squared, so each
          // column's log(s * s) is taken off again. For s = 0.5 this adds 1.386. Squaring makes
          // the sign of s irrelevant.
          scale_logdet_ -= std::log(s * s);
        }
      }
      for (i64 k = e_.xamap[j - 1]; k < e_.xamap[j]; ++k) {
        // The sign of amap is only a flag, so the position is its magnitude. Entries are assigned,
        // not added: of two entries with the same position the later one stays. This must come
        // before the updates, which subtract from these values.
        f_.lnz[std::llabs(e_.amap[k - 1]) - 1] = entry_value(k, j);
      }
      if constexpr (is_lu) {
        // In luperm the U entries follow all the L entries. With xamap(n + 1) = 8 there are 7 L
        // entries, so the first U entry is list position 8.
        const i64 base = static_cast<i64>(e_.xamap[f_.n]) - 1;
        for (i64 k = e_.xamap_u[j - 1]; k < e_.xamap_u[j]; ++k) {
          f_.unz[e_.amap_u[k - 1] - 1] = entry_value(base + k, j);
        }
      }
    }
  }

  // q x wk copy of the first q rows of L_K multiplied by K's D (ld q).
  void scaled_copy(i32 Ks, const T* LK, i32 rk, i32 q, i32 wk, T* out) const {
    const i32 fk = first(Ks);
    const T* D = block(Ks);
    i32 i = 0;
    while (i < wk) {
      const T* li = LK + static_cast<i64>(i) * rk;
      T* ti = out + static_cast<i64>(i) * q;
      // A negative pivot marks a 2 x 2 block of D that covers columns i and i + 1, and both output
      // columns are formed together. The bound on i + 1 keeps the read inside the supernode. With
      // diagonal pivoting D has only 1 x 1 blocks, and the signs are not consulted.
      if (!o_.diagonal_pivoting && f_.pivot[fk - 1 + i] < 0 && i + 1 < wk) {
        const T d11 = D[i + static_cast<i64>(i) * rk];
        const T d21 = D[i + 1 + static_cast<i64>(i) * rk];
        const T d22 = D[i + 1 + static_cast<i64>(i + 1) * rk];
        const T* lj = li + rk;
        T* tj = ti + q;
        for (i32 r = 0; r < q; ++r) {
          ti[r] = d11 * li[r] + d21 * lj[r];
          tj[r] = d21 * li[r] + d22 * lj[r];
        }
        i += 2;
      } else {
        const T d = D[i + static_cast<i64>(i) * rk];
        for (i32 r = 0; r < q; ++r) ti[r] = d * li[r];
        i += 1;
      }
    }
  }

  // Sizes are counted in elements of T, not in bytes, and in 64 bits because the products of two
  // i32 dimensions may not fit in 32.
  bool temp_fits(i64 need) const { return need <= w_.temp_size; }
  void clear_temp(i64 count, i64 from = 0) { std::fill(w_.temp + from, w_.temp + from + count, T(0)); }

  // C(m x q, ldc) -= L_K(m rows) * L_K(first q rows)^T for the Cholesky kind:
  // the top q x q part is symmetric, so only its lower triangle is formed.
  static void symmetric_product(i32 m, i32 q, i32 wk, const T* LK, i32 rk, T* C, i32 ldc) {
    blas::syrk('L', 'N', q, wk, T(-1), LK, rk, T(1), C, ldc);
    // The rows below the square have no symmetric counterpart in C and need the full product.
    if (m > q) blas::gemm('N', 'T', m - q, q, wk, T(-1), LK + q, rk, LK, rk, T(1), C + q, ldc);
  }

  // One update of target J by source K.
  i32 update(i32 J, i32 Ks) {
    const i32 fj = first(J);
    const i32 lj = last(J);
    const i32 rj = rows(J);
    const i32 wj = width(J);
    const i32 fk = first(Ks);
    const i32 rk = rows(Ks);
    const i32 wk = width(Ks);
    // Only the last m rows of K are still unused, so the row list, L_K and U_K are all addressed
    // backwards from their ends. If K has rows {1, 2, 5, 8} and width 2, m = 2 gives rows {5, 8};
    // once a target has consumed row 5, m = 1 gives {8}.
    const i32 m = w_.length[Ks - 1];
    const i32* krows = f_.lindx + (f_.xlindx[Ks] - m - 1);
    const T* LK = f_.lnz + (xlnz(fk + 1) - m - 1);
    const T* UK = nullptr;
    const i32 ldu = rk - wk;
    if constexpr (is_lu) UK = f_.unz + (xunz(fk + 1) - m - 1);
    T* LJ = block(J);

    i32 q = 0;
    // The remaining rows of K all occur in J's row list, so equal counts mean equal lists and no
    // index mapping is needed. K then updates every column of J, hence q = width(J).
    if (m == rj) {
      q = wj;
      if (!in_schur(Ks)) {
        if constexpr (K == FactorKind::cholesky) {
          symmetric_product(rj, wj, wk, LK, rk, LJ, rj);
        } else if constexpr (K == FactorKind::ldlt) {
          if (!temp_fits(static_cast<i64>(wk) * q)) return factor_error::temp_small;
          scaled_copy(Ks, LK, rk, q, wk, w_.temp);
          blas::gemm('N', 'T', rj, wj, wk, T(-1), LK, rk, w_.temp, wj, T(1), LJ, rj);
          // The scaled copy would otherwise be added to a later product formed in temp.
          clear_temp(static_cast<i64>(wk) * q);
        } else {
          blas::gemm('N', 'T', rj, wj, wk, T(-1), LK, rk, UK, ldu, T(1), LJ, rj);
          if (rj > wj) {
            // U_K is stored transposed, so this is the mirror image of the L update: the rows of
            // U_K below J's columns times the first rows of L_K.
            blas::gemm('N', 'T', rj - wj, wj, wk, T(-1), UK + wj, ldu, LK, rk, T(1), ublock(J), rj - wj);
          }
        }
      }
    } else {
      while (q < m && krows[q] <= lj) ++q;
      // Schur sources hold no factor and change nothing numerically, yet the code after this
      // branch still moves them on to their next target.
      if (!in_schur(Ks)) {
        // The test for a contiguous run compares distances in J's list. If J has rows {3, 4, 7,
        // 9}, the source rows {4, 7} map to 2 and 1, a difference of 1 < 2, so they form a run.
        // Rows {4, 9} map to 2 and 0, a difference of 2, so they are scattered.
        const i32 i_first = krows[0];
        const i32 i_last = krows[m - 1];
        if (wk == 1) {
          if constexpr (K == FactorKind::ldlt) {
            if (!temp_fits(m)) return factor_error::temp_small;
            // The source has one column, so its D is a single number, stored first in the column.
            // Only this kind needs temp here, for d times L_K.
            const T d = f_.lnz[xlnz(fk) - 1];
            for (i32 i = 0; i < m; ++i) w_.temp[i] = d * LK[i];
            mmpyi_velquor<T, Sym::symmetric>(m, q, krows, krows, LK, w_.temp, f_.xlnz, f_.lnz, w_.indmap);
            clear_temp(m);
          } else if constexpr (K == FactorKind::cholesky) {
            mmpyi_velquor<T, Sym::symmetric>(m, q, krows, krows, LK, LK, f_.xlnz, f_.lnz, w_.indmap);
          } else {
            mmpyi_velquor<T, Sym::symmetric>(m, q, krows, krows, LK, UK, f_.xlnz, f_.lnz, w_.indmap);
            if (m > q) {
              mmpyi_velquor<T, Sym::symmetric>(m - q, q, krows + q, krows, UK + q, LK, f_.xunz, f_.unz,
                                               w_.indmap);
            }
          }
        } else if (w_.indmap[i_first - 1] - w_.indmap[i_last - 1] < m) {
          // Contiguous rows: the product goes straight into J from the
          // diagonal entry of column i_first downwards.
          T* dest = f_.lnz + (xlnz(i_first) + (i_first - fj) - 1);
          if constexpr (K == FactorKind::cholesky) {
            symmetric_product(m, q, wk, LK, rk, dest, rj);
          } else if constexpr (K == FactorKind::ldlt) {
            if (!temp_fits(static_cast<i64>(q) * wk)) return factor_error::temp_small;
            scaled_copy(Ks, LK, rk, q, wk, w_.temp);
            blas::gemm('N', 'T', m, q, wk, T(-1), LK, rk, w_.temp, q, T(1), dest, rj);
            clear_temp(static_cast<i64>(q) * wk);
          } else {
            blas::gemm('N', 'T', m, q, wk, T(-1), LK, rk, UK, ldu, T(1), dest, rj);
            // When m > q the run passes from J's columns into the rows below them, so its row q is
            // the first row under J's diagonal block. The U update can therefore start at the top
            // of column i_first of the U block.
            if (m > q) {
              blas::gemm('N', 'T', m - q, q, wk, T(-1), UK + q, ldu, LK, rk, T(1),
                         f_.unz + (xunz(i_first) - 1), rj - wj);
            }
          }
        } else {
          // Scattered rows: form the product in temp, then scatter-add it
          // through the relative indices (which also clears temp).
          const i64 mq = static_cast<i64>(m) * q;
          // LDL^T keeps the scaled copy of L_K behind the product: m = 5, q = 2, wk = 3 needs 10 +
          // 6 = 16 elements.
          const i64 need = K == FactorKind::ldlt ? mq + static_cast<i64>(q) * wk : mq;
          if (!temp_fits(need)) return factor_error::temp_small;
          igtr_velquor(m, krows, w_.indmap, w_.relind);
          const i64* xcol = f_.xlnz + (fj - 1);
          if constexpr (K == FactorKind::cholesky) {
            symmetric_product(m, q, wk, LK, rk, w_.temp, m);
          } else if constexpr (K == FactorKind::ldlt) {
            T* t = w_.temp + mq;
            scaled_copy(Ks, LK, rk, q, wk, t);
            blas::gemm('N', 'T', m, q, wk, T(-1), LK, rk, t, q, T(1), w_.temp, m);
            // Only the scaled copy is cleared here, as the scatter below takes care of the first m
            // * q elements.
            clear_temp(static_cast<i64>(q) * wk, mq);
          } else {
            blas::gemm('N', 'T', m, q, wk, T(-1), LK, rk, UK, ldu, T(1), w_.temp, m);
          }
          scatt_add_velquor<T>(m, q, w_.temp, w_.relind, w_.relind, xcol, f_.lnz, rj);
          if constexpr (is_lu) {
            if (m > q) {
              // This reuses the start of temp, which is zero again after the first scatter. The
              // rows are the last m - q ones, so their relative indices start at relind + q.
              blas::gemm('N', 'T', m - q, q, wk, T(-1), UK + q, ldu, LK, rk, T(1), w_.temp, m - q);
              scatt_add_velquor<T>(m - q, q, w_.temp, w_.relind, w_.relind + q, f_.xunz + (fj - 1), f_.unz, rj);
            }
          }
        }
      }
    }
    // The q rows inside J are used up. K now waits for the supernode of its next row, or leaves
    // the lists when none remains.
    w_.length[Ks - 1] = m - q;
    if (m - q > 0) push(Ks, krows[q]);
    return 0;
  }

  // Factors J's diagonal block and solves the rows below it.
  i32 factor_block(i32 J) {
    // Expects all updates of J to be applied. Afterwards the diagonal block, the pivots and the
    // rows below are final, and later supernodes read them as a source.
    const i32 fj = first(J);
    const i32 rj = rows(J);
    const i32 wj = width(J);
    const i32 mb = rj - wj;
    T* LJ = block(J);
    T* B = LJ + wj;
    i32* piv = f_.pivot + (fj - 1);
    if constexpr (K == FactorKind::cholesky) {
      blas_int info = 0;
      // A nonzero info, such as a pivot that is not positive, ends the factorization; there is no
      // perturbation for this kind.
      blas::potrf('L', wj, LJ, rj, info);
      if (info != 0) return factor_error::block_failed;
      if (mb > 0) blas::trsm('R', 'L', 'T', 'N', mb, wj, T(1), LJ, rj, B, rj);
    } else if constexpr (K == FactorKind::ldlt) {
      if (!o_.diagonal_pivoting) {
        if (sytf2_velquor<T, Sym::symmetric>(wj, LJ, rj, piv, o_.eps, o_.with_logdet, pstats_) != 0) {
          return factor_error::block_failed;
        }
        if (mb > 0) {
          if (!temp_fits(static_cast<i64>(wj) * mb)) return factor_error::temp_small;
          // B := B P L11^-T D^-1, solved as D^-1 L11^-1 P^T B^T in temp.
          T* t = w_.temp;
          // The solver works on columns of right-hand sides, so the rows of B are turned into
          // columns of length wj and turned back afterwards.
          for (i32 c = 0; c < wj; ++c) {
            const T* bc = B + static_cast<i64>(c) * rj;
            for (i32 r = 0; r < mb; ++r) t[c + static_cast<i64>(r) * wj] = bc[r];
          }
          const i32 info = sytrs_bk_velquor<T, Sym::symmetric>(BkPhase::forward_with_d, wj, mb, LJ, rj, piv, t, wj);
          if (info != 0) return info;
          for (i32 c = 0; c < wj; ++c) {
            T* bc = B + static_cast<i64>(c) * rj;
            for (i32 r = 0; r < mb; ++r) bc[r] = t[c + static_cast<i64>(r) * wj];
          }
          clear_temp(static_cast<i64>(wj) * mb);
        }
      } else {
        // The LU kernel reads the full square, while assembly and updates only guarantee the lower
        // triangle. The copy also replaces whatever the update products left above the diagonal.
        for (i32 c = 0; c < wj; ++c) {
          for (i32 r = c + 1; r < wj; ++r) LJ[c + static_cast<i64>(r) * rj] = LJ[r + static_cast<i64>(c) * rj];
        }
        if (getf2_velquor<T>(wj, wj, LJ, rj, piv, o_.eps, o_.with_logdet, pstats_) != 0) {
          return factor_error::block_failed;
        }
        if (mb > 0) {
          // The pivot exchanges must reach the columns of B before the solve, because the
          // triangular factor belongs to the permuted block.
          swap_pivot_columns<T>(SwapOrder::ascending, PivotEntry::absolute, mb, wj, B, rj, piv);
          blas::trsm('R', 'U', 'N', 'N', mb, wj, T(1), LJ, rj, B, rj);
        }
      }
    } else {
      if constexpr (K == FactorKind::lu_partial) {
        blas_int info = 0;
        blas::getrf(wj, wj, LJ, rj, piv, info);
        if (info != 0) return factor_error::block_failed;
      } else {
        i32* pcol = f_.pivot_col + (fj - 1);
        if (getc2_velquor<T>(wj, LJ, rj, piv, pcol, o_.eps, pstats_) != 0) return factor_error::block_failed;
        // Complete pivoting also exchanges columns. These affect the rows below the block, whereas
        // the row exchanges in piv affect the U part.
        if (mb > 0) swap_pivot_columns<T>(SwapOrder::ascending, PivotEntry::absolute, mb, wj, B, rj, pcol);
      }
      if (mb > 0) {
        T* UJ = ublock(J);
        blas::trsm('R', 'U', 'N', 'N', mb, wj, T(1), LJ, rj, B, rj);
        // U is stored transposed, so exchanging rows of U means exchanging columns here. It comes
        // before the solve with the unit lower factor, whose rows are already in pivoted order.
        swap_pivot_columns<T>(SwapOrder::ascending, PivotEntry::absolute, mb, wj, UJ, mb, piv);
        blas::trsm('R', 'L', 'T', 'U', mb, wj, T(1), LJ, rj, UJ, mb);
      }
    }
    return 0;
  }

  i64 schur_entries() const {
    i64 count = 0;
    if (o_.schur <= 0) return 0;
    // The Schur supernodes are the trailing ones, so the walk from the end can stop at the first
    // that is not.
    for (i32 J = f_.nsuper; J >= 1 && in_schur(J); --J) {
      const i64 w = width(J);
      const i64 r = rows(J);
      if constexpr (is_lu) {
        // LU counts the full L block and the U block below it: w = 3, r = 5 gives 15 + 6 = 21. The
        // symmetric kinds count the lower trapezoid only, 15 - 3 = 12.
        count += w * r + w * (r - w);
      } else {
        count += r * w - w * (w - 1) / 2;
      }
    }
    return count;
  }

  SupernodalFactor<T>& f_;
  const MatrixEntries<T>& e_;
  SupernodeWork<T>& w_;
  const FactorOptions& o_;
  const i32 last_factored_;
  // Collects the perturbation count, the signs and the log-determinant over all diagonal blocks,
  // as passed to the dense kernels that report them.
  PivotStats pstats_;
  double scale_logdet_ = 0.0;
};

}  // namespace

template <class T, FactorKind K>
FactorStats factor_supernodal(SupernodalFactor<T>& f, const MatrixEntries<T>& entries, SupernodeWork<T>& work,
                              const FactorOptions& opt) {
  LeftLooking<T, K> kernel(f, entries, work, opt);
  return kernel.run();
}

// The template body is visible only in this source, so each combination of scalar type and kind
// used elsewhere needs an explicit instantiation.
template FactorStats factor_supernodal<double, FactorKind::cholesky>(SupernodalFactor<double>&,
                                                                     const MatrixEntries<double>&,
                                                                     SupernodeWork<double>&, const FactorOptions&);
template FactorStats factor_supernodal<double, FactorKind::ldlt>(SupernodalFactor<double>&,
                                                                 const MatrixEntries<double>&,
                                                                 SupernodeWork<double>&, const FactorOptions&);
template FactorStats factor_supernodal<double, FactorKind::lu_partial>(SupernodalFactor<double>&,
                                                                       const MatrixEntries<double>&,
                                                                       SupernodeWork<double>&,
                                                                       const FactorOptions&);
template FactorStats factor_supernodal<double, FactorKind::lu_complete>(SupernodalFactor<double>&,
                                                                        const MatrixEntries<double>&,
                                                                        SupernodeWork<double>&,
                                                                        const FactorOptions&);

}  // namespace velquor
