// The interface through which node work hands a large dense operation to
// the tree engine: the operation is cut into pieces of rows that idle
// threads may take (help_board.hpp implements it).
#pragma once

#include "common/index_types.hpp"

namespace velquor {

/// A piece of dense work on the rows [begin, end) of its output; the pieces
/// of one operation touch disjoint data and may run on any thread.
struct RowJob {
  void (*run)(const void* self, i32 begin, i32 end) = nullptr;
  const void* self = nullptr;
};

/// Runs the pieces of a large dense operation, possibly on several threads:
/// the parallel schedules hand one to the node work so that idle threads
/// help with the large supernodes at the top of the tree.  `split` returns
/// once every piece has run.  Pieces are cut at multiples of `chunk` rows,
/// which depends only on the operation's size, so the same operations are
/// made whichever thread runs them.
class RowSplitter {
 public:
  virtual void split(i32 rows, i32 chunk, RowJob job) = 0;

 protected:
  ~RowSplitter() = default;
};

}  // namespace velquor
