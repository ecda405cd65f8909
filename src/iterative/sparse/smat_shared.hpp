// Passes over the rows of a sparse matrix shared with the helper threads of
// a crew (schedule/crew.hpp), for the set-up of the multilevel methods: the
// rows are cut into chunks of about the same number of entries plus rows,
// and the calling thread and the helpers that are running take chunks until
// none is left.  Every row is computed by one thread in its own order and
// written to a place fixed before the pass, so a shared pass gives the bits
// of the one-thread pass.  Passes of few chunks, a crew of one thread and a
// call inside a parallel region run on the calling thread in one piece.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include "common/threads.hpp"
#include "iterative/base/vant_parallel.hpp"
#include "schedule/crew.hpp"
#include "schedule/tree_sweeps.hpp"

namespace velquor::vant {

/// Entries plus rows of a chunk (some 20-40 us of one pass on one core).
inline constexpr std::int64_t shared_chunk_entries = 32768;
/// A pass is shared from this many chunks (from two while the tests ask
/// for the requested threads on small matrices).
inline constexpr std::int64_t shared_min_chunks = 4;

/// The number of chunks of rows 0..m-1 (row starts ia) with about
/// shared_chunk_entries entries plus rows each.
inline std::int64_t row_chunk_count(const std::int32_t* ia, std::int64_t m) {
  const std::int64_t work = m > 0 ? static_cast<std::int64_t>(ia[m]) - ia[0] + m : 0;
  return std::clamp<std::int64_t>(work / shared_chunk_entries, 1, std::max<std::int64_t>(m, 1));
}

/// The starts of `chunks` chunks of rows 0..m-1 of about the same entries
/// plus rows, ending with m.
inline std::vector<std::int64_t> row_chunk_starts(const std::int32_t* ia, std::int64_t m, std::int64_t chunks) {
  std::vector<std::int64_t> s(static_cast<std::size_t>(chunks) + 1);
  for (std::int64_t c = 0; c <= chunks; ++c)
    s[static_cast<std::size_t>(c)] = row_share_start(ia, m, static_cast<int>(c), static_cast<int>(chunks));
  return s;
}

/// Whether a pass of this many chunks is worth sharing.
inline bool chunks_worth_sharing(std::int64_t chunks) {
  return chunks >= (velquor::testing::requested_threads_honoured() ? 2 : shared_min_chunks);
}

/// The chunks of rows 0..m-1 (row starts ia) of one pass, and the team that
/// takes them: one chunk [0, m) on the calling thread unless the pass is
/// shared.  A shared pass is cut into at most `max_chunks` pieces (a pass
/// with a buffer per piece asks for fewer, larger ones).
class RowChunks {
 public:
  RowChunks(Crew* crew, const std::int32_t* ia, std::int64_t m, std::int64_t max_chunks = 1 << 30) : crew_(crew) {
    std::int64_t chunks = row_chunk_count(ia, m);
    if (crew != nullptr && chunks_worth_sharing(chunks) && !omp_in_parallel()) {
      chunks = std::min(chunks, std::max<std::int64_t>(max_chunks, 1));
      team_ = static_cast<int>(std::min<std::int64_t>({call_threads(), chunks, Crew::max_team}));
    }
    if (team_ <= 1) {
      team_ = 1;
      chunks = 1;
    }
    starts_ = row_chunk_starts(ia, m, chunks);
  }

  /// Whether the pass runs on several threads.
  bool shared() const { return team_ > 1; }
  int team() const { return team_; }
  int count() const { return static_cast<int>(starts_.size()) - 1; }
  std::int64_t begin(int c) const { return starts_[static_cast<std::size_t>(c)]; }
  std::int64_t end(int c) const { return starts_[static_cast<std::size_t>(c) + 1]; }

  /// body(c, lo, hi) for every chunk c of rows lo..hi-1; a failure is
  /// rethrown on the calling thread once the pass is over (the one of the
  /// first chunk in row order).
  template <class Body>
  void run(Body&& body) const {
    run_items(count(), [&](int c) { body(c, begin(c), end(c)); });
  }

  /// body(c) for c in 0..n-1 on the pass's team.
  template <class Body>
  void run_items(int n, Body&& body) const {
    if (team_ <= 1) {
      for (int c = 0; c < n; ++c) body(c);
      return;
    }
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(n));
    tree_for_each(crew_, team_, n, 1, [&](i32 c, i32) {
      try {
        body(static_cast<int>(c));
      } catch (...) {
        failures[static_cast<std::size_t>(c)] = std::current_exception();
      }
    });
    for (const std::exception_ptr& f : failures)
      if (f) std::rethrow_exception(f);
  }

 private:
  Crew* crew_;
  int team_ = 1;
  std::vector<std::int64_t> starts_;
};

/// The column index of rows 0..m-1 of (ia, ja) with `cols` columns on the
/// crew: start (cols + 1) and per slot, column after column and in each
/// column rows ascending, the row (`row`), the source position (`pos`,
/// optional) and w values copied from a to at (optional), the order of
/// core::transpose and core::column_index.  Each thread counts the columns
/// of its own share of the rows; the offsets of the shares in each column
/// follow in share order.  False when a column lies outside 0..cols-1 (the
/// outputs are then undefined).
bool column_index_shared(Crew* crew, std::uint32_t m, std::uint32_t cols, const std::int32_t* ia,
                         const std::int32_t* ja, const double* a, int w, std::int32_t* start, std::int32_t* row,
                         std::int32_t* pos, double* at);

}  // namespace velquor::vant
