// Elimination tree, column counts of L and the fundamental supernode
// partition of the permuted matrix (end of analysis step 1).
//
// Columns are numbered in the new order 1..n (column k is the caller's
// unknown perm(k)); the graph xadj/adjncy is in the caller's numbering.
#pragma once

#include "common/index_types.hpp"

namespace velquor {

/// Elimination tree by Liu's algorithm with path compression: parent(j) > j,
/// 0 for a root.  ancestor is work (n).
void etep(i32 n, const i32* xadj, const i32* adjncy, const i32* perm, const i32* invp,
          i32* parent, i32* ancestor);

/// The least number of columns for which the column counts run on a team:
/// below it the pass's arrays stay in cache and one thread needs a few
/// milliseconds, about what waking a team costs on a busy machine (a 3D
/// elasticity graph of 47,000 columns and 3.5 million entries gained
/// nothing on 8 threads, a 3D Laplacian of 216,000 columns ran in 12 ms
/// instead of 19-25).
inline constexpr i64 count_team_columns = i64{1} << 16;

/// Column counts of L (diagonal included) over the elimination tree
/// `parent`, in time nearly linear in the entries of A; marker and rowcnt
/// are work (n), and so is `scratch` (4n; null: allocated here).  Returns
/// the number of entries of L.  With `threads` above 1 and at least
/// `team_columns` columns, independent subtrees are counted side by side on
/// a team of at most `threads`; the counts are the same for every team.
i64 lnnt(i32 n, const i32* xadj, const i32* adjncy, const i32* perm, const i32* invp, const i32* parent,
         i32* marker, i32* rowcnt, i32* colcnt, i32* scratch = nullptr, i32 threads = 1,
         i64 team_columns = count_team_columns);

/// Everything sfinit needs and returns.
struct SupernodeStep {
  i32 n = 0;
  const i32* xadj = nullptr;
  const i32* adjncy = nullptr;
  const i32* perm = nullptr;
  const i32* invp = nullptr;
  i32 max_size = 0;            // panel width: largest number of columns of a supernode
  i32 trailing = 0;            // t: a trailing block n-t+1..n starts a supernode of its own
  i32* table = nullptr;        // domain pairs: positions in, supernodes out
  i32 pairs_before_final = 1;  // pairs converted before the final pair
  i32* work = nullptr;         // 4n entries
  i32* scratch = nullptr;      // 4n entries for the column counts (null: allocated)
  i32 domains = 0;             // table pairs 1..domains are leaf domains from position 1 on (0: none)
  i32 threads = 1;             // with domains, the tree of each domain is found side by side
  // outputs
  i32* colcnt = nullptr;       // n
  i32* snode = nullptr;        // n
  i32* xsuper = nullptr;       // nsuper+1
  i32 nsuper = 0;
  i64 nnz_l = 0;               // entries of L, diagonal included
  i64 lindx_length = 0;        // sum of colcnt over the first columns of the supernodes
  i32 longest_chain = 0;       // longest run of fundamental joins, in columns
};

/// Tree, column counts, supernodes, xsuper and the domain table in supernodes.
void sfinit(SupernodeStep& s);

/// Converts one (first, last) position pair into supernodes: a supernode
/// that reaches past the end of the range is not counted in it.
void convert_pair_to_supernodes(i32 n, i32 nsuper, const i32* snode, i32& first, i32& last);

}  // namespace velquor
