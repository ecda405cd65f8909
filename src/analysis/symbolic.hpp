// Analysis step 2: the index structure of the supernodal factor.
//
// From the ordering and supernode partition of step 1 it computes the row
// structure of every supernode (xlindx, lindx), the column starts of L and U
// (xlnz, xunz: every column of a supernode holds the supernode's whole row
// list, so a supernode is one dense column-major block), the supernodal tree,
// the processing order of the dynamic schedule (pnlsch), the update counts
// (nmod), the size of the update buffer temp, and the separator split points
// and partial-solve tables.
#pragma once

#include "analysis/analysis_records.hpp"
#include "common/index_types.hpp"
#include "common/status.hpp"
#include "common/vector_helpers.hpp"

namespace velquor {

struct SymbolicArrays {
  i32 n = 0;
  i32 nsuper = 0;
  // inputs of step 1
  const i32* perm = nullptr;
  const i32* invp = nullptr;
  const i32* xadj = nullptr;
  const i32* adjncy = nullptr;
  const i32* colcnt = nullptr;
  const i32* xsuper = nullptr;
  const i32* snode = nullptr;
  const i32* xpart = nullptr;
  const i32* partial_numbering = nullptr;
  // outputs
  i32* sparent = nullptr;         // nsuper
  i64* xlindx = nullptr;          // nsuper+1
  i32* lindx = nullptr;           // lindx length
  i64* xlnz = nullptr;            // n+1
  i64* xunz = nullptr;            // n+1
  i32* nmod = nullptr;            // nsuper
  i32* pnlsch = nullptr;          // nsuper+1
  i32* sepsplit_node = nullptr;   // n
  i32* psolve_list = nullptr;     // max(nsuper, partial count)
  i32* sepsplit = nullptr;        // nsuper
  i32* work = nullptr;            // 3n+5 entries at least
  i64 work_len = 0;
};

/// Runs analysis step 2 with the options `o` on the partition plan and the
/// counts of step 1 in `r`; adds the counts of L and U, the part maxima,
/// the update buffer size, the longest column and the step's time.
Status reorder2(const AnalysisOptions& o, const SymbolicArrays& a, AnalysisResult& r);

/// Supernodal elimination tree from the column tree.
void stree(i32 n, i32 nsuper, const i32* xsuper, const i32* snode, const i32* parent,
           i32* first_child, i32* sibling, i32* sparent);

/// Processing order: leaves first (negated, increasing), then every parent
/// right after its last child has been scanned.
void sched(i32 nsuper, const i32* sparent, i32* pnlsch, i32* child_count);

/// Number of distinct supernodes that update each supernode.  With
/// threads > 1 and row lists of at least team_rows entries the count runs
/// on a team, given (threads - 1) * nsuper entries of work (fewer: a
/// smaller team).
void fnpmod(i32 nsuper, const i32* xsuper, const i32* snode, const i64* xlindx, const i32* lindx,
            i32* nmod, i32 threads = 1, i32* work = nullptr, i64 work_len = 0,
            i64 team_rows = scan_team_threshold);

/// Size of the update buffer temp (64-bit).
i64 fntz(i32 nsuper, const i32* xsuper, const i32* snode, const i64* xlindx, const i32* lindx);

/// How the row structure is built: the xpart segments whose part maxima
/// are reported (none when `plain`), and the threads of the side-by-side
/// build of the leaf domains.
struct SymfctPlan {
  i32 parts = 1;       ///< pairs of xpart in front of the final one
  bool plain = false;  ///< part maxima 1, whatever xpart holds
  i32 threads = 1;
};

/// The work of the row structure: the merge links (nsuper), the link row
/// (n+1, 0-based with a head cell) and the marker (n); with threads, each
/// further thread takes 2n + 2 entries of `extra` (`extra_len` in all).
struct SymfctWork {
  i32* mrglnk = nullptr;
  i32* rchlnk = nullptr;
  i32* marker = nullptr;
  i32* extra = nullptr;
  i64 extra_len = 0;
};

/// Column starts and row structure into a.xlindx, a.lindx, a.xlnz and
/// a.xunz (null: none) from the ordering, column counts and supernode
/// partition of step 1, with the largest L and U counts of the xpart
/// segments in `out`.  Status::count_overflow when a position passes its
/// limit, Status::symbolic_failed when a row list disagrees with its column
/// count.  With `plan.threads` above 1 and xpart pairs 1..parts that are
/// leaf domains one behind the other, the domains' row lists are built
/// side by side; the result is the same.
struct SymfctMaxima {
  i64 max_l = 1;
  i64 max_u = 1;
};
Status symfct(const SymbolicArrays& a, const SymfctPlan& plan, const SymfctWork& w, SymfctMaxima& out);

}  // namespace velquor
