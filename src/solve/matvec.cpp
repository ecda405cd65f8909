// Sparse matrix-vector products and residuals, and the refinement copies.
//
// Only the conflict-free plain product of general storage is spread over
// rows; the kernels whose updates scatter (mirrored storage, transposed
// general storage) run their sweep in the calling thread and parallelize only
// the fill or copy of the output.  Every output entry is formed by one thread
// in a fixed order, so y and r do not depend on the team size; the sums of
// |r| are added per thread and then atomically, so they may differ in the
// last bits between runs.
//
// Robustness on the caller's arrays: a stored column outside 1..n is skipped
// (never used to index x or y), and an inverted row range is read as empty.
// Mirrored storage takes an entry as the diagonal by its column, not by its
// place in the row, so an empty row or a row without its diagonal reads
// nothing of the next row.
#include "solve/matvec.hpp"

#include <omp.h>

#include <algorithm>
#include <cmath>

#include "common/scalar_traits.hpp"
#include "common/vector_helpers.hpp"

namespace velquor {

namespace {

using i32 = std::int32_t;
using i64 = std::int64_t;

template <class T>
inline bool column_ok(const CsrRef<T>& A, i32 c) {
  return static_cast<std::uint32_t>(c) < static_cast<std::uint32_t>(A.n);
}

/// The value an off-diagonal entry stands for below the diagonal.
template <class T>
inline T mirror(const CsrRef<T>& A, const T& v) {
  if constexpr (is_complex_v<T>) {
    return A.conjugate_mirror ? std::conj(v) : v;
  } else {
    return v;
  }
}

template <class T>
inline i64 row_begin(const CsrRef<T>& A, i32 i) {
  return static_cast<i64>(A.ia[i]) - 1;
}
template <class T>
inline i64 row_end(const CsrRef<T>& A, i32 i) {
  return static_cast<i64>(A.ia[i + 1]) - 1;
}

/// Team size of the regions that give each thread its own slice of `work`:
/// the caller reserved `work` for gate.threads threads.
inline int work_team(ParGate g) { return std::max(1, std::min<int>(g.threads, call_threads())); }

inline void atomic_add(double& s, double v) {
#pragma omp atomic
  s += v;
}

template <class T>
void fill_zero(i64 count, T* v, bool parallel) {
  if (parallel) {
    par_fill<T, i64>(count, v, T{});
  } else {
    std::fill_n(v, count, T{});
  }
}

template <class T>
void copy_values(i64 count, const T* src, T* dst, bool parallel) {
  if (parallel) {
    par_copy<T, i64>(count, src, dst);
  } else {
    std::copy_n(src, count, dst);
  }
}

/// Sum of |v(p)| over count values: ascending on one thread, or per thread
/// over its static share and then atomically.
template <class T>
double sum_magnitudes(i64 count, const T* v, bool parallel) {
  double s = 0.0;
  if (!parallel) {
    for (i64 p = 0; p < count; ++p) s += magnitude(v[p]);
    return s;
  }
  const int team = call_threads();
#pragma omp parallel num_threads(team) if (team > 1)
  {
    i64 b, e;
    static_share<i64>(count, omp_get_thread_num(), omp_get_num_threads(), b, e);
    double part = 0.0;
    for (i64 p = b; p < e; ++p) part += magnitude(v[p]);
    atomic_add(s, part);
  }
  return s;
}

/// dst = src with the sum of |src(p)| formed in the same pass.
template <class T>
double copy_and_sum(i64 count, const T* src, T* dst, bool parallel) {
  double s = 0.0;
  if (!parallel) {
    for (i64 p = 0; p < count; ++p) {
      dst[p] = src[p];
      s += magnitude(src[p]);
    }
    return s;
  }
  const int team = call_threads();
#pragma omp parallel num_threads(team) if (team > 1)
  {
    i64 b, e;
    static_share<i64>(count, omp_get_thread_num(), omp_get_num_threads(), b, e);
    double part = 0.0;
    for (i64 p = b; p < e; ++p) {
      dst[p] = src[p];
      part += magnitude(src[p]);
    }
    atomic_add(s, part);
  }
  return s;
}

// ---------------------------------------------------------------- general storage, plain

template <class T>
inline T row_dot(const CsrRef<T>& A, i32 i, const T* x) {
  T s{};
  for (i64 j = row_begin(A, i), e = row_end(A, i); j < e; ++j) {
    const i32 c = A.ja[j] - 1;
    if (column_ok(A, c)) s += A.a[j] * x[c];
  }
  return s;
}

/// acc(k) = sum over row i of a(j) x(c, k), for the nb vectors at once.
template <class T>
inline void row_dot_several(const CsrRef<T>& A, i32 i, i32 nb, const T* x, T* acc) {
  const i64 n = A.n;
  std::fill_n(acc, nb, T{});
  for (i64 j = row_begin(A, i), e = row_end(A, i); j < e; ++j) {
    const i32 c = A.ja[j] - 1;
    if (!column_ok(A, c)) continue;
    const T v = A.a[j];
    const T* xc = x + c;
    for (i32 k = 0; k < nb; ++k) acc[k] += v * xc[k * n];
  }
}

/// y = A x (b == nullptr) or r = b - A x with the sum of |r| returned.
template <class T>
double general_plain_one(const CsrRef<T>& A, bool parallel, const T* x, T* out, const T* b) {
  const i32 n = A.n;
  if (!parallel) {
    if (b == nullptr) {
      for (i32 i = 0; i < n; ++i) out[i] = row_dot(A, i, x);
      return 0.0;
    }
    // The residual starts from b(i) and subtracts the products one by one.
    double s = 0.0;
    for (i32 i = 0; i < n; ++i) {
      T ri = b[i];
      for (i64 j = row_begin(A, i), e = row_end(A, i); j < e; ++j) {
        const i32 c = A.ja[j] - 1;
        if (column_ok(A, c)) ri -= A.a[j] * x[c];
      }
      out[i] = ri;
      s += magnitude(ri);
    }
    return s;
  }
  double s = 0.0;
  const int team = call_threads();
#pragma omp parallel num_threads(team) if (team > 1)
  {
    i32 rb, re;
    static_share<i32>(n, omp_get_thread_num(), omp_get_num_threads(), rb, re);
    double part = 0.0;
    for (i32 i = rb; i < re; ++i) {
      const T d = row_dot(A, i, x);
      if (b == nullptr) {
        out[i] = d;
      } else {
        out[i] = b[i] - d;
        part += magnitude(out[i]);
      }
    }
    if (b != nullptr) atomic_add(s, part);
  }
  return s;
}

template <class T>
double general_plain_several(const CsrRef<T>& A, i32 nb, ParGate gate, bool parallel, const T* x, T* out,
                             T* work, const T* b) {
  const i32 n = A.n;
  const i64 ln = n;
  if (!parallel) {
    for (i32 i = 0; i < n; ++i) {
      row_dot_several(A, i, nb, x, work);
      for (i32 k = 0; k < nb; ++k) {
        const i64 p = i + k * ln;
        out[p] = (b == nullptr) ? work[k] : b[p] - work[k];
      }
    }
    return (b == nullptr) ? 0.0 : sum_magnitudes(ln * nb, out, false);
  }
  double s = 0.0;
  const int team = work_team(gate);
#pragma omp parallel num_threads(team) if (team > 1)
  {
    const int t = omp_get_thread_num();
    T* acc = work + static_cast<i64>(t) * nb;
    i32 rb, re;
    static_share<i32>(n, t, omp_get_num_threads(), rb, re);
    double part = 0.0;
    for (i32 i = rb; i < re; ++i) {
      row_dot_several(A, i, nb, x, acc);
      for (i32 k = 0; k < nb; ++k) {
        const i64 p = i + k * ln;
        if (b == nullptr) {
          out[p] = acc[k];
        } else {
          out[p] = b[p] - acc[k];
          part += magnitude(out[p]);
        }
      }
    }
    if (b != nullptr) atomic_add(s, part);
  }
  return s;
}

// ---------------------------------------------------------------- scatter sweeps

/// General storage, transposed: out(c, k) +-= a(j) x(i, k) for every entry,
/// rows ascending, in the calling thread (several vectors go through the
/// gathered row x(i, 1..nb) in work).
template <class T, bool Subtract>
void transposed_sweep(const CsrRef<T>& A, i32 nb, const T* x, T* out, T* work) {
  const i32 n = A.n;
  const i64 ln = n;
  if (nb == 1) {
    for (i32 i = 0; i < n; ++i) {
      const T xi = x[i];
      for (i64 j = row_begin(A, i), e = row_end(A, i); j < e; ++j) {
        const i32 c = A.ja[j] - 1;
        if (!column_ok(A, c)) continue;
        if constexpr (Subtract) {
          out[c] -= A.a[j] * xi;
        } else {
          out[c] += A.a[j] * xi;
        }
      }
    }
    return;
  }
  for (i32 i = 0; i < n; ++i) {
    for (i32 k = 0; k < nb; ++k) work[k] = x[i + k * ln];
    for (i64 j = row_begin(A, i), e = row_end(A, i); j < e; ++j) {
      const i32 c = A.ja[j] - 1;
      if (!column_ok(A, c)) continue;
      const T v = A.a[j];
      T* oc = out + c;
      for (i32 k = 0; k < nb; ++k) {
        if constexpr (Subtract) {
          oc[k * ln] -= v * work[k];
        } else {
          oc[k * ln] += v * work[k];
        }
      }
    }
  }
}

/// Mirrored storage: per row, acc(k) collects a(j) x(c, k) over the row
/// (the diagonal entry included) while out(c, k) +-= v' x(i, k) for every
/// off-diagonal entry; after the row out(i, k) +-= acc(k).  An entry is the
/// diagonal when its column is i.
template <class T, bool Subtract>
void mirrored_sweep(const CsrRef<T>& A, i32 nb, const T* x, T* out, T* work) {
  const i32 n = A.n;
  const i64 ln = n;
  if (nb == 1) {
    for (i32 i = 0; i < n; ++i) {
      const T xi = x[i];
      T acc{};
      for (i64 j = row_begin(A, i), e = row_end(A, i); j < e; ++j) {
        const i32 c = A.ja[j] - 1;
        if (!column_ok(A, c)) continue;
        const T v = A.a[j];
        acc += v * x[c];
        if (c == i) continue;
        if constexpr (Subtract) {
          out[c] -= mirror(A, v) * xi;
        } else {
          out[c] += mirror(A, v) * xi;
        }
      }
      if constexpr (Subtract) {
        out[i] -= acc;
      } else {
        out[i] += acc;
      }
    }
    return;
  }
  for (i32 i = 0; i < n; ++i) {
    std::fill_n(work, nb, T{});
    const T* xi = x + i;
    for (i64 j = row_begin(A, i), e = row_end(A, i); j < e; ++j) {
      const i32 c = A.ja[j] - 1;
      if (!column_ok(A, c)) continue;
      const T v = A.a[j];
      const T* xc = x + c;
      for (i32 k = 0; k < nb; ++k) work[k] += v * xc[k * ln];
      if (c == i) continue;
      const T m = mirror(A, v);
      T* oc = out + c;
      for (i32 k = 0; k < nb; ++k) {
        if constexpr (Subtract) {
          oc[k * ln] -= m * xi[k * ln];
        } else {
          oc[k * ln] += m * xi[k * ln];
        }
      }
    }
    T* oi = out + i;
    for (i32 k = 0; k < nb; ++k) {
      if constexpr (Subtract) {
        oi[k * ln] -= work[k];
      } else {
        oi[k * ln] += work[k];
      }
    }
  }
}

bool is_parallel(MatvecPath p) { return p == MatvecPath::parallel_one || p == MatvecPath::parallel_several; }

}  // namespace

MatvecPath matvec_path(std::int32_t n, std::int32_t nb, ParGate gate) {
  if (static_cast<i64>(nb) * gate.threads == 1) return MatvecPath::sequential_one;
  if (nb == 1) return n > gate.threshold ? MatvecPath::parallel_one : MatvecPath::sequential_one;
  return static_cast<i64>(n) * nb >= gate.threshold ? MatvecPath::parallel_several
                                                     : MatvecPath::sequential_several;
}

template <class T>
void amuxy(std::int32_t trans, std::int32_t nb, ParGate gate, const CsrRef<T>& A, const T* x, T* y, T* work) {
  if (A.n <= 0 || nb <= 0) return;
  const bool parallel = is_parallel(matvec_path(A.n, nb, gate));
  const i64 count = static_cast<i64>(A.n) * nb;
  if (A.storage == MatvecStorage::mirrored) {
    fill_zero(count, y, parallel);
    mirrored_sweep<T, false>(A, nb, x, y, work);
  } else if (trans != 0) {
    fill_zero(count, y, parallel);
    transposed_sweep<T, false>(A, nb, x, y, work);
  } else if (nb == 1) {
    general_plain_one(A, parallel, x, y, static_cast<const T*>(nullptr));
  } else {
    general_plain_several(A, nb, gate, parallel, x, y, work, static_cast<const T*>(nullptr));
  }
}

template <class T>
double amuxy_res(std::int32_t trans, std::int32_t nb, ParGate gate, const CsrRef<T>& A, const T* x, T* r,
                 T* work, const T* b, T* rwork) {
  if (A.n <= 0 || nb <= 0) return 0.0;
  const bool parallel = is_parallel(matvec_path(A.n, nb, gate));
  const i64 count = static_cast<i64>(A.n) * nb;
  if (A.storage == MatvecStorage::mirrored) {
    copy_values(count, b, rwork, parallel);
    mirrored_sweep<T, true>(A, nb, x, rwork, work);
    return copy_and_sum(count, rwork, r, parallel);
  }
  if (trans != 0) {
    copy_values(count, b, r, parallel);
    transposed_sweep<T, true>(A, nb, x, r, work);
    return sum_magnitudes(count, r, parallel);
  }
  if (nb == 1) return general_plain_one(A, parallel, x, r, b);
  return general_plain_several(A, nb, gate, parallel, x, r, work, b);
}

template <class T>
void refinement_copy(std::int64_t n, const T* src, T* dst) {
  par_copy<T, i64>(n, src, dst);
}

template <class T>
double add_correction(std::int64_t n, const T* dx, T* x) {
  double s = 0.0;
  if (n <= 0) return s;
  const int team = call_threads();
#pragma omp parallel num_threads(team) if (team > 1)
  {
    i64 b, e;
    static_share<i64>(n, omp_get_thread_num(), omp_get_num_threads(), b, e);
    double part = 0.0;
    for (i64 p = b; p < e; ++p) {
      x[p] += dx[p];
      part += magnitude(dx[p]);
    }
    atomic_add(s, part);
  }
  return s;
}

template void amuxy<double>(std::int32_t, std::int32_t, ParGate, const CsrRef<double>&, const double*, double*,
                            double*);
template void amuxy<std::complex<double>>(std::int32_t, std::int32_t, ParGate, const CsrRef<std::complex<double>>&,
                                          const std::complex<double>*, std::complex<double>*,
                                          std::complex<double>*);
template double amuxy_res<double>(std::int32_t, std::int32_t, ParGate, const CsrRef<double>&, const double*,
                                  double*, double*, const double*, double*);
template double amuxy_res<std::complex<double>>(std::int32_t, std::int32_t, ParGate,
                                                const CsrRef<std::complex<double>>&, const std::complex<double>*,
                                                std::complex<double>*, std::complex<double>*,
                                                const std::complex<double>*, std::complex<double>*);
template void refinement_copy<double>(std::int64_t, const double*, double*);
template void refinement_copy<std::complex<double>>(std::int64_t, const std::complex<double>*,
                                                    std::complex<double>*);
template double add_correction<double>(std::int64_t, const double*, double*);
template double add_correction<std::complex<double>>(std::int64_t, const std::complex<double>*,
                                                     std::complex<double>*);

}  // namespace velquor
