// Building blocks of the library's nested-dissection orderings: the graph
// record, compression and pruning, multilevel coarsening, the vertex
// separator (initial separator, balancing, Fiduccia-Mattheyses refinement),
// the split of a bisected graph and the leaf orderings.
//
// Every choice is deterministic (identity or sorted visiting orders, a fixed
// region-growing root), so a graph gives the same separator whatever thread
// runs it; the sequential and the parallel orderings share these routines.
// Graphs own their arrays (heap memory taken per graph and released with
// it); an allocation failure throws std::bad_alloc, which the entries turn
// into their error word.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace velquor::nd {

using i32 = std::int32_t;
using i64 = std::int64_t;

/// Memory of the int arrays.  Blocks come in size classes (four per power
/// of two) and a freed block of up to 1 MiB goes to a cache of the freeing
/// thread, from which the next array of its class is served: an ordering
/// makes and drops thousands of arrays of recurring sizes (graph levels,
/// partitions, queues), and going to the system allocator for each made its
/// heap shrink and grow again, with a page fault for every fresh page.
/// Larger blocks go back to the system at once.  Inside a parallel region
/// a worker thread (not the team's first, the caller's thread) takes no
/// block from the C library, so that the worker threads' heaps do not keep
/// the ordering's memory resident after it: blocks from 512 KiB on are
/// private mappings of their own, pooled for reuse until the ordering
/// returns, and smaller ones are carved from 2 MiB slabs of the thread's,
/// which a freed block keeps until its cache is released (the ordering's
/// end); the last block of a slab gone, the slab goes back to the system
/// too.  From 4 MiB on, blocks are
/// aligned to 2 MiB and offered to the kernel for transparent huge pages, so
/// that filling a fresh graph level takes one page fault per 2 MiB instead
/// of one per 4 KiB.  Throws std::bad_alloc when memory runs out.
i32* alloc_ints(i64 n);
/// Returns a block of alloc_ints(n) (to the calling thread's cache).
void free_ints(i32* p, i64 n) noexcept;
/// An array of at least n entries, every one -1, from the calling thread's
/// cache of such arrays (made and filled when none is free).  The holder
/// gives it back with every entry -1 again, so that a queue over n vertices
/// of which it touches few costs no pass over all n.
i32* take_clean_ints(i64 n, i64& capacity);
void give_clean_ints(i32* p, i64 capacity) noexcept;
/// Hands the calling thread's cached blocks back to the system; every
/// ordering entry does so before it returns (and every thread of its team).
void release_cached_ints() noexcept;

namespace testing {
/// Slabs that worker threads carve blocks from, in use or pooled (none once
/// every ordering has returned).
std::size_t slab_count() noexcept;
}  // namespace testing

/// Releases the calling thread's cached blocks when it goes out of scope.
struct CachedIntsScope {
  CachedIntsScope() = default;
  CachedIntsScope(const CachedIntsScope&) = delete;
  CachedIntsScope& operator=(const CachedIntsScope&) = delete;
  ~CachedIntsScope() { release_cached_ints(); }
};

/// An uninitialised int array owned by its holder.
class IBuf {
 public:
  IBuf() = default;
  explicit IBuf(i64 n) { alloc(n); }
  IBuf(IBuf&& o) noexcept : p_(o.p_), n_(o.n_), borrowed_(o.borrowed_) {
    o.p_ = nullptr;
    o.n_ = 0;
    o.borrowed_ = false;
  }
  IBuf& operator=(IBuf&& o) noexcept {
    if (this != &o) {
      release();
      p_ = o.p_;
      n_ = o.n_;
      borrowed_ = o.borrowed_;
      o.p_ = nullptr;
      o.n_ = 0;
      o.borrowed_ = false;
    }
    return *this;
  }
  IBuf(const IBuf&) = delete;
  IBuf& operator=(const IBuf&) = delete;
  ~IBuf() { release(); }
  void alloc(i64 n) {
    release();
    if (n > 0) {
      p_ = alloc_ints(n);
      n_ = n;
    }
  }
  void fill(i32 v) {
    for (i64 i = 0; i < n_; ++i) p_[i] = v;
  }
  /// Refers to the n entries at p, owned by another holder that keeps them
  /// while this one lives; release() only lets go of them.
  void borrow(i32* p, i64 n) {
    release();
    p_ = p;
    n_ = n;
    borrowed_ = true;
  }
  void release() {
    if (p_ != nullptr && !borrowed_) free_ints(p_, n_);
    p_ = nullptr;
    n_ = 0;
    borrowed_ = false;
  }
  i32* data() const { return p_; }
  i32& operator[](i64 i) const { return p_[i]; }
  i64 size() const { return n_; }

 private:
  i32* p_ = nullptr;
  i64 n_ = 0;
  bool borrowed_ = false;
};

/// Settings of one ordering run (the eight ordering options decoded) and the
/// per-bisection values the building blocks pass among themselves.
struct Control {
  int ctype = 3;          // matching: 1 identity-order everywhere, 3 identity then sorted heavy edge
  int itype = 1;          // initial separator: region-grown edge bisection
  int rtype = 2;          // refinement per level: balance, one-sided FM
  int dbglvl = 0;
  int oflags = 1;         // 1 compress, 2 order components separately
  int pfactor = -1;       // prune factor (sequential orderings)
  int nseps = 1;          // separator tries
  int coarsen_to = 100;
  int maxvwgt = 0;
  float ubfactor = 1.2f;  // imbalance allowed to a bisection
  int mmdswitch = 120;    // graphs of at most this many vertices are leaves
  bool mmd_leaves = true; // false: reverse Cuthill-McKee leaves
  int team = 1;           // threads of the ordering (subgraphs run as tasks of this team)
  int share = 1;          // threads the current subgraph's own loops and tries may use: the
                          // team at the root, halved at every dissection level
  unsigned seed = 0;      // visiting order of the matchings: 0 identity, else a fixed shuffle
};

/// Graphs from this many vertices on run their loops (contraction,
/// projection, separator bookkeeping, split) in blocks on the team.
inline constexpr i32 block_parallel_min = 20000;

/// Number of blocks for a loop over n items on a team: one below
/// block_parallel_min or for one thread, else up to 4 per thread with at
/// least 2500 items each.
inline i32 loop_blocks(int team, i64 n) {
  if (team <= 1 || n < block_parallel_min) return 1;
  const i64 b = std::min<i64>(4 * static_cast<i64>(team), n / 2500);
  return static_cast<i32>(b < 1 ? 1 : b);
}

/// First item of block b of nb over n items (chunk rule floor(b n / nb)).
inline i64 block_begin(i64 n, i32 b, i32 nb) { return b * n / nb; }

/// Runs body(b) for b = 0 .. nb-1.  Inside the ordering's parallel region
/// the blocks become tasks that the idle threads of the team take (the call
/// returns when all are done); outside a region with a team of more than one
/// they run as a loop of a region of `team` threads; otherwise in order on
/// the calling thread.  The bodies must not throw and must write disjoint
/// data, so the result never depends on which thread ran a block.
template <class Body>
inline void run_blocks(int team, i32 nb, Body&& body) {
  if (nb <= 1 || team <= 1) {
    for (i32 b = 0; b < nb; ++b) body(b);
    return;
  }
  if (omp_in_parallel()) {
#pragma omp taskloop grainsize(1) default(shared)
    for (i32 b = 0; b < nb; ++b) body(b);
    return;
  }
#pragma omp parallel for num_threads(team) schedule(dynamic, 1)
  for (i32 b = 0; b < nb; ++b) body(b);
}

/// Reads the ordering options (first entry 0: defaults; otherwise entries 1..7).
Control control_from_options(const int* options);

/// A graph of the ordering, 0-based.  `label` maps its vertices to the
/// vertices of the graph the ordering was given (after compression and
/// pruning).
struct Graph {
  i32 nvtxs = 0;
  i32 nedges = 0;
  IBuf xadj, adjncy, vwgt, adjwgt, label, cmap;
  // Partition: edge bisection (where 0/1, id, ed) or node bisection
  // (where 0/1/2, nrinfo = per vertex the summed weights of its neighbours
  // on side 0 and side 1).  bndind/bndptr list the boundary (edge) or the
  // separator (node) vertices.
  IBuf where, bndptr, bndind, id, ed, nrinfo;
  i32 pwgts[3] = {0, 0, 0};
  i32 nbnd = 0;
  i32 mincut = 0;
  i32 maxgain = -1;  // bound of the node-FM gains, computed on first need (-1: not yet)
  std::unique_ptr<Graph> coarser;
  Graph* finer = nullptr;

  void alloc(i32 n, i32 m);  // xadj, adjncy, vwgt, adjwgt, cmap (label separately)
  i32 total_weight() const;
  void free_partition();
};

/// The caller's graph: 0-based view of arrays numbered from `base`.
struct InputGraph {
  i32 n = 0;
  const i32* xadj = nullptr;
  const i32* adjncy = nullptr;
  i32 base = 0;
  i32 start(i32 v) const { return xadj[v] - base; }
  i32 end(i32 v) const { return xadj[v + 1] - base; }
  i32 nbr(i64 e) const { return adjncy[e] - base; }
  i32 nedges() const { return xadj[n] - base; }
};

/// True when the input is a graph the orderings can take: starts ascending
/// from `base`, neighbours in range and no self loops.
bool input_valid(const InputGraph& in);

/// The whole input as a graph with unit weights and the identity label, on
/// the calling thread (as parallel loops, forming a team and faulting in the
/// arrays on its threads took longer than the copy itself).
void setup_graph(const InputGraph& in, Graph& g);

/// Groups of vertices with identical closed neighbourhoods.  Fills cptr
/// (cn+1) and cind (n) and returns cn; the caller keeps the compressed graph
/// only when cn < 0.85 n.
i32 find_groups(const InputGraph& in, IBuf& cptr, IBuf& cind, IBuf& map);
/// The compressed graph of the groups (group sizes as vertex weights).
void compressed_graph(const InputGraph& in, i32 cn, const IBuf& cptr, const IBuf& cind,
                      const IBuf& map, Graph& g);

/// Pruning of dense vertices: the kept vertices (degree below the threshold)
/// first in piperm, the dropped ones from the back.  Returns the kept count;
/// when nothing would be kept or nothing is dropped, returns n and keeps
/// every vertex.
i32 prune_vertices(const InputGraph& in, float factor, IBuf& piperm);
/// The graph induced by the first pn vertices of piperm (unit weights).
void pruned_graph(const InputGraph& in, i32 pn, const IBuf& piperm, Graph& g);

/// Multilevel coarsening: returns the coarsest graph of the chain below g
/// (at most max_levels levels).
Graph* coarsen(Control& ctrl, Graph& g, int max_levels = 1 << 30);

/// One node bisection of g: g.where holds 0, 1 or 2 (the separator, listed
/// in bndind) on return.  The smallest of several multilevel bisections is
/// kept: from 5000 vertices on the graph is coarsened a few levels and the
/// coarse graph bisected twice, from 20000 on on two such hierarchies
/// (first-level matching in vertex order and shuffled, two bisections
/// each); from 1000 vertices on, two bisections (the second with a shuffled
/// matching); smaller graphs get one.  Shuffled matchings renumber their
/// coarse graphs in vertex order.  With ctrl.share above 1 the hierarchies
/// and tries run as tasks and the loops of large graphs in blocks; the
/// result is the same.
void node_bisection_multiple(Control& ctrl, Graph& g, const i32 tpwgts[2]);

// Pieces of the bisection, exposed for the tests.
void compute_node_params(Graph& g, int team = 1);
void node_balance(const Control& ctrl, Graph& g);
void node_refine_one_sided(const Control& ctrl, Graph& g, int npasses);
void node_refine_two_sided(const Control& ctrl, Graph& g, int npasses);

/// Splits a node-bisected graph into the subgraphs of side 0 and side 1.
void split_graph(const Graph& g, Graph& left, Graph& right, int team);

/// Leaf orderings: the n vertices of g take positions last-n .. last-1 of
/// iperm (indexed through g.label).  The minimum-degree leaf consumes g.
void mmd_leaf(Graph& g, i32* iperm, i32 last);
void rcm_leaf(const Graph& g, i32* iperm, i32 last);
/// Reverse Cuthill-McKee of a 0-based graph: perm[k] = vertex at position k.
void rcm_order(i32 n, const i32* xadj, const i32* adjncy, i32* perm);

}  // namespace velquor::nd
