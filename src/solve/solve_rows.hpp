// Row kernels of the one-right-hand-side substitutions: the rows below a
// supernode's diagonal block, addressed through its row list, updated from
// the block's solved entries (forward) or folded into them (backward).
// Columns are taken in groups, so that each entry of x is read and written
// once per group.
#pragma once

#include "common/scalar_traits.hpp"
#include "solve/solve.hpp"

namespace velquor {

namespace solve_detail {

// xs[idx[i]] -= sum_j B(i, j) v(j) for the rows i in [b, e) (xs addressed
// by 1-based row numbers).
template <class T>
void subtract_product(i32 b, i32 e, i32 w, const T* B, i64 ldb, const T* v, const i32* idx, T* xs) {
  i32 j = 0;
  for (; j + 8 <= w; j += 8) {
    const T* c = B + static_cast<i64>(j) * ldb;
    const T v0 = v[j], v1 = v[j + 1], v2 = v[j + 2], v3 = v[j + 3];
    const T v4 = v[j + 4], v5 = v[j + 5], v6 = v[j + 6], v7 = v[j + 7];
    for (i32 i = b; i < e; ++i) {
      const T s = c[i] * v0 + c[i + ldb] * v1 + c[i + 2 * ldb] * v2 + c[i + 3 * ldb] * v3 + c[i + 4 * ldb] * v4 +
                  c[i + 5 * ldb] * v5 + c[i + 6 * ldb] * v6 + c[i + 7 * ldb] * v7;
      xs[idx[i]] -= s;
    }
  }
  for (; j + 2 <= w; j += 2) {
    const T* c = B + static_cast<i64>(j) * ldb;
    const T v0 = v[j], v1 = v[j + 1];
    for (i32 i = b; i < e; ++i) xs[idx[i]] -= c[i] * v0 + c[i + ldb] * v1;
  }
  if (j < w) {
    const T* c = B + static_cast<i64>(j) * ldb;
    const T v0 = v[j];
    for (i32 i = b; i < e; ++i) xs[idx[i]] -= c[i] * v0;
  }
}

// s(j) = sum over the rows i in [b, e) of op(B(i, j)) xs[idx[i]], j < w,
// or, with Subtract, s(j) -= that sum (op: conjugation for Hermitian
// factors).
template <bool Subtract, Sym S, class T>
void transposed_product(i32 b, i32 e, i32 w, const T* B, i64 ldb, const T* xs, const i32* idx, T* s) {
  auto put = [s](i32 j, T v) {
    if constexpr (Subtract) {
      s[j] -= v;
    } else {
      s[j] = v;
    }
  };
  i32 j = 0;
  for (; j + 4 <= w; j += 4) {
    const T* c = B + static_cast<i64>(j) * ldb;
    T a0 = T(0), a1 = T(0), a2 = T(0), a3 = T(0);
    for (i32 i = b; i < e; ++i) {
      const T xi = xs[idx[i]];
      a0 += conj_if<S>(c[i]) * xi;
      a1 += conj_if<S>(c[i + ldb]) * xi;
      a2 += conj_if<S>(c[i + 2 * ldb]) * xi;
      a3 += conj_if<S>(c[i + 3 * ldb]) * xi;
    }
    put(j, a0);
    put(j + 1, a1);
    put(j + 2, a2);
    put(j + 3, a3);
  }
  for (; j < w; ++j) {
    const T* c = B + static_cast<i64>(j) * ldb;
    T a = T(0);
    for (i32 i = b; i < e; ++i) a += conj_if<S>(c[i]) * xs[idx[i]];
    put(j, a);
  }
}

}  // namespace solve_detail

}  // namespace velquor
