// The column index (transpose) of a pattern shared with a crew's threads.
#include "iterative/sparse/smat_shared.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "iterative/sparse/smat_internal.hpp"

namespace velquor::vant {

bool column_index_shared(Crew* crew, std::uint32_t m, std::uint32_t cols, const std::int32_t* ia,
                         const std::int32_t* ja, const double* a, int w, std::int32_t* start, std::int32_t* row,
                         std::int32_t* pos, double* at) {
  // A share's counts take a column's worth of ints, and the offsets pass
  // reads every share's count of a column: one share per thread.
  const int most = std::max(call_threads(), 1);
  const RowChunks shares(crew, ia, m, most);
  const int S = shares.count();
  const std::size_t width = static_cast<std::size_t>(cols);
  // count[s * cols + j]: the entries of column j in share s, then the slot
  // of share s's next entry of column j less start[j].
  Buffer<std::int32_t> count = buffer<std::int32_t>(static_cast<std::size_t>(S) * width + 1);
  std::atomic<bool> outside{false};
  shares.run([&](int s, std::int64_t lo, std::int64_t hi) {
    std::int32_t* c = count.get() + static_cast<std::size_t>(s) * width;
    std::fill(c, c + width, 0);
    for (std::int32_t k = ia[lo]; k < ia[hi]; ++k) {
      const auto j = static_cast<std::uint32_t>(ja[k]);
      if (j >= cols) {
        outside.store(true, std::memory_order_relaxed);
        return;
      }
      ++c[j];
    }
  });
  if (outside.load()) return false;
  // Per column: the shares' offsets within it and its length (into
  // start[j + 1]), on column ranges; then the column starts.
  const int ranges = S;
  shares.run_items(ranges, [&](int r) {
    const std::size_t b = width * static_cast<std::size_t>(r) / ranges, e = width * (static_cast<std::size_t>(r) + 1) / ranges;
    for (std::size_t j = b; j < e; ++j) {
      std::int32_t sum = 0;
      for (int s = 0; s < S; ++s) {
        std::int32_t& c = count[static_cast<std::size_t>(s) * width + j];
        const std::int32_t n = c;
        c = sum;
        sum += n;
      }
      start[j + 1] = sum;
    }
  });
  start[0] = 0;
  for (std::size_t j = 0; j < width; ++j) start[j + 1] += start[j];
  const bool values = a != nullptr && at != nullptr;
  shares.run([&](int s, std::int64_t lo, std::int64_t hi) {
    std::int32_t* c = count.get() + static_cast<std::size_t>(s) * width;
    for (std::int64_t i = lo; i < hi; ++i)
      for (std::int32_t k = ia[i]; k < ia[i + 1]; ++k) {
        const std::int32_t j = ja[k];
        const std::int64_t d = static_cast<std::int64_t>(start[j]) + c[j]++;
        row[d] = static_cast<std::int32_t>(i);
        if (pos != nullptr) pos[d] = k;
        if (values)
          for (int q = 0; q < w; ++q) at[w * d + q] = a[w * static_cast<std::int64_t>(k) + q];
      }
  });
  return true;
}

}  // namespace velquor::vant
