// Interchange, indexed-update and scatter-add helpers of the supernodal
// kernels, one template per operation over double, float and complex<double>.
#include "factor_real/dense_pivot_helpers.hpp"

#include <complex>
#include <cstdlib>

#include "common/blas_lapack.hpp"

namespace velquor {
namespace {

// The interchange partner of step k, or 0 when the entry names no position
// of 1..m (computed in 64 bits so that the absolute value cannot overflow).
inline std::int64_t pivot_partner(PivotEntry entry, std::int32_t stored, std::int32_t m) {
  // An out-of-range entry becomes 0, which both callers skip. With m = 4, a stored -3 gives 3 when
  // read as absolute but 0 when read as stored, and a stored 7 gives 0 either way.
  std::int64_t p = stored;
  if (entry == PivotEntry::absolute) p = std::llabs(p);
  return (p >= 1 && p <= m) ? p : 0;
}

// Each interchange is its own inverse, so running the same steps backwards restores the original
// order. With m = 3 and ipiv = (3, 3, 3), ascending swaps 1-3 then 2-3, and descending swaps 2-3
// then 1-3.
template <class Step>
inline void for_each_step(SwapOrder order, std::int32_t m, Step&& step) {
  if (order == SwapOrder::ascending) {
    for (std::int32_t k = 1; k <= m - 1; ++k) step(k);
  } else {
    for (std::int32_t k = m - 1; k >= 1; --k) step(k);
  }
}

}  // namespace

template <class T>
void swap_pivot_columns(SwapOrder order, PivotEntry entry, std::int32_t nrow, std::int32_t m, T* a,
                        std::int32_t lda, const std::int32_t* ipiv) {
  if (m < 2 || nrow <= 0) return;
  // Widened so that the column offsets below are formed in pointer width, not in 32 bits.
  const std::ptrdiff_t ld = lda;
  for_each_step(order, m, [&](std::int32_t k) {
    const std::int64_t p = pivot_partner(entry, ipiv[k - 1], m);
    // The test for 0 must come before the address is formed: p = 0 would point one column ahead of
    // the block.
    if (p != 0 && p != k) blas::swap(nrow, a + (k - 1) * ld, 1, a + (p - 1) * ld, 1);
  });
}

// The runs start one entry apart, so cnt = 1 interchanges single entries of a vector. For larger
// cnt, x may be touched up to entry m + cnt - 1.
template <class T>
void swap_pivot_entries(SwapOrder order, PivotEntry entry, std::int32_t cnt, std::int32_t m, T* x,
                        const std::int32_t* ipiv) {
  if (m < 2 || cnt <= 0) return;
  for_each_step(order, m, [&](std::int32_t k) {
    const std::int64_t p = pivot_partner(entry, ipiv[k - 1], m);
    if (p != 0 && p != k) blas::swap(cnt, x + (k - 1), 1, x + (p - 1), 1);
  });
}

template <class T, Sym S>
void mmpyi_velquor(std::int32_t m, std::int32_t q, const std::int32_t* rowidx, const std::int32_t* colidx,
                   const T* x, const T* y, const std::int64_t* xlnz, T* lnz, const std::int32_t* indmap) {
  if (m <= 0 || q <= 0) return;
  for (std::int32_t k = 0; k < q; ++k) {
    // Last entry (1-based) of target column colidx(k).
    const std::int64_t last = std::llabs(xlnz[colidx[k]]) - 1;
    // Only the y factor is conjugated, once per target column; x enters as it is.
    const T mult = conj_if<S>(y[k]);
    for (std::int32_t i = 0; i < m; ++i) {
      // indmap is looked up by 1-based row number and must already describe this target. With last
      // = 3, relative index 0 reaches lnz[2] and 2 reaches lnz[0].
      T& target = lnz[last - indmap[rowidx[i] - 1] - 1];
      target -= mult * x[i];
    }
  }
}

template <class T>
void scatt_add_velquor(std::int32_t m, std::int32_t q, T* y, const std::int32_t* relcol,
                       const std::int32_t* relrow, const std::int64_t* xlnz_target, T* lnz, std::int32_t top) {
  if (q <= 0 || m <= 0) return;
  for (std::int32_t i = 0; i < q; ++i) {
    // With top = 3, relcol = 2 reads xlnz_target[1], the start of the second column, so the block
    // column lands in the first.
    const std::int64_t last = std::llabs(xlnz_target[top - relcol[i]]) - 1;
    T* block_col = y + static_cast<std::ptrdiff_t>(i) * m;
    for (std::int32_t j = 0; j < m; ++j) {
      // Contributions are added, so y must already carry their sign, unlike mmpyi_velquor, which
      // subtracts.
      lnz[last - relrow[j] - 1] += block_col[j];
      // Clearing while scattering leaves the buffer zero for the next accumulation.
      block_col[j] = T(0);
    }
  }
}

// The template bodies are visible only in this source file, so a further scalar type needs its own
// instantiation here to link.
#define VELQUOR_INSTANTIATE_SWAPS(T)                                                                     \
  template void swap_pivot_columns<T>(SwapOrder, PivotEntry, std::int32_t, std::int32_t, T*,             \
                                      std::int32_t, const std::int32_t*);                                \
  template void swap_pivot_entries<T>(SwapOrder, PivotEntry, std::int32_t, std::int32_t, T*,             \
                                      const std::int32_t*);                                              \
  template void scatt_add_velquor<T>(std::int32_t, std::int32_t, T*, const std::int32_t*,                \
                                     const std::int32_t*, const std::int64_t*, T*, std::int32_t);
VELQUOR_INSTANTIATE_SWAPS(double)
VELQUOR_INSTANTIATE_SWAPS(float)
VELQUOR_INSTANTIATE_SWAPS(std::complex<double>)
#undef VELQUOR_INSTANTIATE_SWAPS
// The recurrences of selected inversion in double-double undo the column
// interchanges of their blocks.
template void swap_pivot_columns<dd>(SwapOrder, PivotEntry, std::int32_t, std::int32_t, dd*, std::int32_t,
                                     const std::int32_t*);

#define VELQUOR_INSTANTIATE_MMPYI(T, S)                                                                  \
  template void mmpyi_velquor<T, S>(std::int32_t, std::int32_t, const std::int32_t*, const std::int32_t*, \
                                    const T*, const T*, const std::int64_t*, T*, const std::int32_t*);
VELQUOR_INSTANTIATE_MMPYI(double, Sym::symmetric)
VELQUOR_INSTANTIATE_MMPYI(float, Sym::symmetric)
VELQUOR_INSTANTIATE_MMPYI(std::complex<double>, Sym::symmetric)
VELQUOR_INSTANTIATE_MMPYI(std::complex<double>, Sym::hermitian)
#undef VELQUOR_INSTANTIATE_MMPYI

}  // namespace velquor
