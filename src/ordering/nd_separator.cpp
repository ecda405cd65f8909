// Vertex separators: the initial separator of the coarsest graph (region-
// grown edge bisection refined by FM, its boundary turned into a separator),
// balancing and Fiduccia-Mattheyses refinement of a separator, projection to
// the finer graphs, and the multilevel bisection that strings them together
// (see nd_graph.hpp).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "ordering/nd_graph.hpp"

namespace velquor::nd {


std::unique_ptr<Graph> share_structure(const Graph& g);

namespace {

// Separator vertex i's neighbour weights per side (nrinfo(2i), nrinfo(2i+1)).
inline void separator_neighbour_weights(const i32* xadj, const i32* adjncy, const i32* vwgt, const i32* where, i32 i,
                                        i32* nrinfo) {
  i32 ed[3] = {0, 0, 0};  // the separator's slot 2 is unused
  for (i32 e = xadj[i], e_end = xadj[i + 1]; e < e_end; ++e) {
    const i32 k = adjncy[e];
    ed[where[k]] += vwgt[k];
  }
  nrinfo[2 * i] = ed[0];
  nrinfo[2 * i + 1] = ed[1];
}

// Max-priority queue of vertices by gain: a binary heap of (gain, vertex)
// entries with the position of every queued vertex.  A vertex outside the
// queue has position -1.
class GainQueue {
 public:
  explicit GainQueue(i32 n) : heap_(2 * static_cast<i64>(n)), pos_(take_clean_ints(n, cap_)) {}
  GainQueue(const GainQueue&) = delete;
  GainQueue& operator=(const GainQueue&) = delete;
  ~GainQueue() {
    reset();
    give_clean_ints(pos_, cap_);
  }
  void reset() {
    Entry* h = entries();
    for (i32 i = 0; i < count_; ++i) pos_[h[i].val] = -1;
    count_ = 0;
  }
  bool contains(i32 v) const { return pos_[v] >= 0; }
  void insert(i32 v, i32 gain) { sift_up(count_++, v, gain); }
  void remove(i32 v) {
    const i32 i = pos_[v];
    pos_[v] = -1;
    --count_;
    if (i == count_) return;
    const Entry last = entries()[count_];
    place(i, last.val, last.key);
  }
  void update(i32 v, i32 gain) { place(pos_[v], v, gain); }
  i32 top() const { return count_ > 0 ? entries()[0].val : -1; }
  i32 pop() {
    if (count_ == 0) return -1;
    const i32 v = entries()[0].val;
    remove(v);
    return v;
  }

 private:
  struct Entry {
    i32 key;
    i32 val;
  };
  Entry* entries() const { return reinterpret_cast<Entry*>(heap_.data()); }

  // Moves (v, gain) up from the empty slot i to its place.  The heap and
  // the positions are read through restrict pointers and the count through
  // a local: the stores of the loop could otherwise alias them and force
  // every entry to be loaded again.
  void sift_up(i32 i, i32 v, i32 gain) {
    Entry* __restrict h = entries();
    i32* __restrict pos = pos_;
    while (i > 0) {
      const i32 j = (i - 1) >> 1;
      const Entry pj = h[j];
      if (pj.key >= gain) break;
      h[i] = pj;
      pos[pj.val] = i;
      i = j;
    }
    h[i] = Entry{gain, v};
    pos[v] = i;
  }

  // Puts (v, gain) at slot i and restores the heap order around it.
  void place(i32 i, i32 v, i32 gain) {
    Entry* __restrict h = entries();
    if (i > 0 && h[(i - 1) >> 1].key < gain) {
      sift_up(i, v, gain);
      return;
    }
    i32* __restrict pos = pos_;
    const i32 count = count_;
    for (;;) {
      i32 j = 2 * i + 1;
      if (j >= count) break;
      Entry c = h[j];
      if (j + 1 < count) {
        const Entry d = h[j + 1];
        if (d.key > c.key) {
          c = d;
          ++j;
        }
      }
      if (c.key <= gain) break;
      h[i] = c;
      pos[c.val] = i;
      i = j;
    }
    h[i] = Entry{gain, v};
    pos[v] = i;
  }

  IBuf heap_;
  i64 cap_ = 0;
  i32* pos_;  // -1 for every vertex outside the queue
  i32 count_ = 0;
};

// Max-priority queue of vertices by gain in bucket lists: one doubly linked
// list per gain in -span .. span, a taken or inserted vertex at the head
// of its list, so that among equal gains the most recently inserted (or
// updated) vertex comes first.  Every operation is O(1) but for lowering
// the current maximum when its list empties.  pos_ holds a queued vertex's
// list index (gain + span) and -1 for the others.
class BucketQueue {
 public:
  BucketQueue(i32 n, i32 span)
      : span_(span), links_(2 * static_cast<i64>(n)), heads_(2 * static_cast<i64>(span) + 1),
        pos_(take_clean_ints(n, cap_)) {
    heads_.fill(-1);
    max_ = -1;
    min_ = static_cast<i32>(heads_.size());
  }
  BucketQueue(const BucketQueue&) = delete;
  BucketQueue& operator=(const BucketQueue&) = delete;
  ~BucketQueue() {
    reset();
    give_clean_ints(pos_, cap_);
  }
  void reset() {
    i32* heads = heads_.data();
    i32* links = links_.data();
    for (i32 b = min_; b <= max_; ++b) {
      for (i32 v = heads[b]; v >= 0; v = links[2 * v + 1]) pos_[v] = -1;
      heads[b] = -1;
    }
    count_ = 0;
    max_ = -1;
    min_ = static_cast<i32>(heads_.size());
  }
  bool contains(i32 v) const { return pos_[v] >= 0; }
  void insert(i32 v, i32 gain) {
    i32* heads = heads_.data();
    i32* links = links_.data();  // per vertex: previous, next
    const i32 b = gain + span_;
    const i32 h = heads[b];
    links[2 * v] = -1;
    links[2 * v + 1] = h;
    if (h >= 0) links[2 * h] = v;
    heads[b] = v;
    pos_[v] = b;
    if (b > max_) max_ = b;
    if (b < min_) min_ = b;
    ++count_;
  }
  void remove(i32 v) {
    i32* heads = heads_.data();
    i32* links = links_.data();
    const i32 b = pos_[v];
    const i32 prev = links[2 * v];
    const i32 next = links[2 * v + 1];
    if (prev >= 0) {
      links[2 * prev + 1] = next;
    } else {
      heads[b] = next;
    }
    if (next >= 0) links[2 * next] = prev;
    pos_[v] = -1;
    if (--count_ == 0) {
      // Empty: the next insertion sets the range again.
      max_ = -1;
      min_ = static_cast<i32>(heads_.size());
      return;
    }
    if (b == max_) {
      while (heads[max_] < 0) --max_;
    }
  }
  void update(i32 v, i32 gain) {
    if (pos_[v] == gain + span_) return;
    remove(v);
    insert(v, gain);
  }
  i32 top() const { return count_ > 0 ? heads_[max_] : -1; }
  i32 pop() {
    if (count_ == 0) return -1;
    const i32 v = heads_[max_];
    remove(v);
    return v;
  }

 private:
  i32 span_;
  IBuf links_;
  IBuf heads_;
  i64 cap_ = 0;
  i32* pos_;
  i32 count_ = 0;
  i32 max_;  // highest list that may be non-empty (-1 when empty)
  i32 min_;  // lowest list used since the last reset
};

// The gain queue of the vertex-separator FM routines: bucket lists on a
// graph of at least 500 vertices whose gains stay within 500 in absolute
// value, otherwise the binary heap.
class NodeQueue {
 public:
  NodeQueue(i32 n, i32 maxgain) {
    if (n >= 500 && maxgain <= 500) {
      bucket_ = std::make_unique<BucketQueue>(n, std::max(maxgain, 1));
    } else {
      heap_ = std::make_unique<GainQueue>(n);
    }
  }
  void reset() { bucket_ ? bucket_->reset() : heap_->reset(); }
  bool contains(i32 v) const { return bucket_ ? bucket_->contains(v) : heap_->contains(v); }
  void insert(i32 v, i32 gain) { bucket_ ? bucket_->insert(v, gain) : heap_->insert(v, gain); }
  void remove(i32 v) { bucket_ ? bucket_->remove(v) : heap_->remove(v); }
  void update(i32 v, i32 gain) { bucket_ ? bucket_->update(v, gain) : heap_->update(v, gain); }
  i32 top() const { return bucket_ ? bucket_->top() : heap_->top(); }
  i32 pop() { return bucket_ ? bucket_->pop() : heap_->pop(); }

 private:
  std::unique_ptr<BucketQueue> bucket_;
  std::unique_ptr<GainQueue> heap_;
};

// Bound of every gain of a node FM on g: the larger of the heaviest vertex
// and the heaviest summed neighbour weight of any vertex, kept in g.maxgain.
// The largest degree times the heaviest weight bounds it from above and
// takes no pass over the lists: when that stays within the bucket range,
// it serves as the bound (the queue kind is the same, the lists longer);
// otherwise the exact value is computed.
i32 node_gain_bound(Graph& g) {
  if (g.maxgain >= 0) return g.maxgain;
  const i32* xadj_p = g.xadj.data();
  const i32* adjncy_p = g.adjncy.data();
  const i32* vwgt_p = g.vwgt.data();
  i32 maxdeg = 0;
  i32 maxw = 0;
  for (i32 v = 0; v < g.nvtxs; ++v) {
    maxdeg = std::max(maxdeg, xadj_p[v + 1] - xadj_p[v]);
    maxw = std::max(maxw, vwgt_p[v]);
  }
  const i64 cheap = std::max<i64>(static_cast<i64>(maxdeg) * maxw, maxw);
  if (cheap <= 500) {
    g.maxgain = static_cast<i32>(cheap);
    return g.maxgain;
  }
  i64 best = 0;
  for (i32 v = 0; v < g.nvtxs; ++v) {
    i64 s = 0;
    for (i32 e = xadj_p[v], e_end = xadj_p[v + 1]; e < e_end; ++e) s += vwgt_p[adjncy_p[e]];
    best = std::max(best, std::max<i64>(s, vwgt_p[v]));
  }
  g.maxgain = static_cast<i32>(std::min<i64>(best, 1 << 30));
  return g.maxgain;
}

inline void bnd_insert(Graph& g, i32 v) {
  g.bndind[g.nbnd] = v;
  g.bndptr[v] = g.nbnd++;
}
inline void bnd_delete(Graph& g, i32 v) {
  const i32 p = g.bndptr[v];
  const i32 last = g.bndind[--g.nbnd];
  g.bndind[p] = last;
  g.bndptr[last] = p;
  g.bndptr[v] = -1;
}

// The boundary (or separator) list of a graph with its count held in a
// local for the length of one move: kept in the graph record, the count
// would be stored and loaded again around every store into an int array.
// store() writes the count back.
struct BndList {
  i32* ind;
  i32* ptr;
  i32 n;
  explicit BndList(Graph& g) : ind(g.bndind.data()), ptr(g.bndptr.data()), n(g.nbnd) {}
  void insert(i32 v) {
    ind[n] = v;
    ptr[v] = n++;
  }
  void erase(i32 v) {
    const i32 p = ptr[v];
    const i32 last = ind[--n];
    ind[p] = last;
    ptr[last] = p;
    ptr[v] = -1;
  }
  void store(Graph& g) const { g.nbnd = n; }
};

// Edge bisection fields from where: part weights, internal and external
// degrees, the boundary (vertices with an external edge or without edges)
// and the cut.
void compute_edge_params(Graph& g) {
  const i32* xadj_p = g.xadj.data();
  const i32* adjncy_p = g.adjncy.data();
  const i32* vwgt_p = g.vwgt.data();
  const i32* adjwgt_p = g.adjwgt.data();
  i32* where_p = g.where.data();
  i32* bndptr_p = g.bndptr.data();
  i32* id_p = g.id.data();
  i32* ed_p = g.ed.data();

  const i32 n = g.nvtxs;
  g.pwgts[0] = g.pwgts[1] = 0;
  g.nbnd = 0;
  i64 cut = 0;
  for (i32 i = 0; i < n; ++i) {
    const i32 me = where_p[i];
    g.pwgts[me] += vwgt_p[i];
    i32 idg = 0;
    i32 edg = 0;
    for (i32 e = xadj_p[i], e_end = xadj_p[i + 1]; e < e_end; ++e) {
      if (where_p[adjncy_p[e]] == me) {
        idg += adjwgt_p[e];
      } else {
        edg += adjwgt_p[e];
      }
    }
    id_p[i] = idg;
    ed_p[i] = edg;
    bndptr_p[i] = -1;
    if (edg > 0 || xadj_p[i] == xadj_p[i + 1]) bnd_insert(g, i);
    cut += edg;
  }
  g.mincut = static_cast<i32>(cut / 2);
}

// Moves a vertex across an edge bisection and updates degrees, boundary and
// (through the callback) the queue positions of its neighbours.
template <class OnNeighbour>
void move_edge_vertex(Graph& g, i32 v, i32 to, OnNeighbour&& on_nbr) {
  const i32* xadj_p = g.xadj.data();
  const i32* adjncy_p = g.adjncy.data();
  const i32* adjwgt_p = g.adjwgt.data();
  i32* where_p = g.where.data();
  i32* bndptr_p = g.bndptr.data();
  i32* id_p = g.id.data();
  i32* ed_p = g.ed.data();

  // The callback reads the degrees and the boundary positions, never the
  // boundary count, which is written back at the end.
  BndList bnd(g);
  where_p[v] = to;
  std::swap(id_p[v], ed_p[v]);
  if (ed_p[v] == 0 && xadj_p[v] < xadj_p[v + 1] && bndptr_p[v] != -1) bnd.erase(v);
  if (ed_p[v] > 0 && bndptr_p[v] == -1) bnd.insert(v);
  for (i32 e = xadj_p[v], e_end = xadj_p[v + 1]; e < e_end; ++e) {
    const i32 k = adjncy_p[e];
    const i32 w = where_p[k] == to ? adjwgt_p[e] : -adjwgt_p[e];
    id_p[k] += w;
    const i32 edk = ed_p[k] - w;
    ed_p[k] = edk;
    const bool was = bndptr_p[k] != -1;
    if (was && edk == 0) bnd.erase(k);
    if (!was && edk > 0) bnd.insert(k);
    on_nbr(k, was);
  }
  bnd.store(g);
}

// Moves vertices from the side above its target to the other side, largest
// gain first, until the receiving side would exceed its target.
void balance_edge(const Control& ctrl, Graph& g, const i32 tpwgts[2]) {
  const i32 n = g.nvtxs;
  const i32 mindiff = std::abs(tpwgts[0] - g.pwgts[0]);
  if (mindiff < 3 * (g.pwgts[0] + g.pwgts[1]) / std::max(n, 1)) return;
  if (g.pwgts[0] > tpwgts[0] && g.pwgts[0] < static_cast<i32>(ctrl.ubfactor * tpwgts[0])) return;
  if (g.pwgts[1] > tpwgts[1] && g.pwgts[1] < static_cast<i32>(ctrl.ubfactor * tpwgts[1])) return;
  const i32 from = g.pwgts[0] < tpwgts[0] ? 1 : 0;
  const i32 to = 1 - from;
  GainQueue q(n);
  IBuf moved(n);
  moved.fill(-1);
  auto candidate = [&](i32 v) {
    return moved[v] == -1 && g.where[v] == from && g.vwgt[v] <= mindiff;
  };
  const bool boundary_only = g.nbnd > 0;
  if (boundary_only) {
    for (i32 ii = 0; ii < g.nbnd; ++ii) {
      const i32 v = g.bndind[ii];
      if (candidate(v)) q.insert(v, g.ed[v] - g.id[v]);
    }
  } else {
    for (i32 v = 0; v < n; ++v) {
      if (candidate(v)) q.insert(v, g.ed[v] - g.id[v]);
    }
  }
  i64 cut = g.mincut;
  for (i32 nswaps = 0; nswaps < n; ++nswaps) {
    const i32 v = q.pop();
    if (v < 0) break;
    if (g.pwgts[to] + g.vwgt[v] > tpwgts[to]) break;
    cut -= g.ed[v] - g.id[v];
    g.pwgts[to] += g.vwgt[v];
    g.pwgts[from] -= g.vwgt[v];
    moved[v] = nswaps;
    move_edge_vertex(g, v, to, [&](i32 k, bool) {
      if (!candidate(k)) return;
      const bool in_scope = !boundary_only || g.bndptr[k] != -1;
      if (q.contains(k)) {
        if (in_scope) {
          q.update(k, g.ed[k] - g.id[k]);
        } else {
          q.remove(k);
        }
      } else if (in_scope) {
        q.insert(k, g.ed[k] - g.id[k]);
      }
    });
  }
  g.mincut = static_cast<i32>(cut);
}

// FM refinement of an edge bisection: one queue per side, moves taken from
// the side further above its target, the best prefix of each pass kept.
void refine_edge(const Control& ctrl, Graph& g, const i32 tpwgts[2], int npasses) {
  (void)ctrl;
  const i32 n = g.nvtxs;
  const i32 total = g.pwgts[0] + g.pwgts[1];
  const i32 limit = std::max(15, std::min(100, static_cast<i32>(static_cast<double>(n) / 100.0)));
  const i32 avgvwgt = std::min(total / 20, 2 * total / std::max(n, 1));
  const i32 origdiff = std::abs(tpwgts[0] - g.pwgts[0]);
  GainQueue q0(n), q1(n);
  GainQueue* queues[2] = {&q0, &q1};
  IBuf moved(n), swaps(n);
  moved.fill(-1);
  for (int pass = 0; pass < npasses; ++pass) {
    q0.reset();
    q1.reset();
    i32 mincutorder = -1;
    const i32 initcut = g.mincut;
    i32 mincut = initcut;
    i32 newcut = initcut;
    i32 mindiff = std::abs(tpwgts[0] - g.pwgts[0]);
    for (i32 ii = 0; ii < g.nbnd; ++ii) {
      const i32 v = g.bndind[ii];
      queues[g.where[v]]->insert(v, g.ed[v] - g.id[v]);
    }
    i32 nswaps = 0;
    for (; nswaps < n; ++nswaps) {
      const i32 from = (tpwgts[0] - g.pwgts[0] < tpwgts[1] - g.pwgts[1]) ? 0 : 1;
      const i32 to = 1 - from;
      const i32 v = queues[from]->pop();
      if (v < 0) break;
      newcut -= g.ed[v] - g.id[v];
      g.pwgts[to] += g.vwgt[v];
      g.pwgts[from] -= g.vwgt[v];
      const i32 diff = std::abs(tpwgts[0] - g.pwgts[0]);
      if ((newcut < mincut && diff <= origdiff + avgvwgt) || (newcut == mincut && diff < mindiff)) {
        mincut = newcut;
        mindiff = diff;
        mincutorder = nswaps;
      } else if (nswaps - mincutorder > limit) {
        newcut += g.ed[v] - g.id[v];
        g.pwgts[from] += g.vwgt[v];
        g.pwgts[to] -= g.vwgt[v];
        break;
      }
      moved[v] = nswaps;
      swaps[nswaps] = v;
      move_edge_vertex(g, v, to, [&](i32 k, bool was) {
        if (moved[k] != -1) return;
        GainQueue& qk = *queues[g.where[k]];
        if (was && g.ed[k] == 0) {
          if (qk.contains(k)) qk.remove(k);
        } else if (was) {
          if (qk.contains(k)) qk.update(k, g.ed[k] - g.id[k]);
        } else if (g.ed[k] > 0) {
          qk.insert(k, g.ed[k] - g.id[k]);
        }
      });
    }
    for (i32 i = 0; i < nswaps; ++i) moved[swaps[i]] = -1;
    for (--nswaps; nswaps > mincutorder; --nswaps) {
      const i32 v = swaps[nswaps];
      const i32 to = 1 - g.where[v];
      g.pwgts[to] += g.vwgt[v];
      g.pwgts[1 - to] -= g.vwgt[v];
      move_edge_vertex(g, v, to, [](i32, bool) {});
    }
    g.mincut = mincut;
    if (mincutorder == -1 || mincut == initcut) break;
  }
}

// k-th vertex (0-based) not yet touched, by a Fenwick tree over the
// untouched flags built on the first restart.
class Untouched {
 public:
  explicit Untouched(const IBuf& touched, i32 n) : n_(n), tree_(static_cast<std::size_t>(n) + 1, 0) {
    for (i32 i = 0; i < n; ++i) {
      if (touched[i] == 0) add(i, 1);
    }
  }
  void touch(i32 i) { add(i, -1); }
  i32 kth(i32 k) const {
    i32 pos = 0;
    i32 step = 1;
    while (2 * step <= n_) step *= 2;
    for (; step > 0; step /= 2) {
      if (pos + step <= n_ && tree_[static_cast<std::size_t>(pos + step)] <= k) {
        pos += step;
        k -= tree_[static_cast<std::size_t>(pos)];
      }
    }
    return pos;
  }

 private:
  void add(i32 i, i32 d) {
    for (i32 x = i + 1; x <= n_; x += x & -x) tree_[static_cast<std::size_t>(x)] += d;
  }
  i32 n_;
  std::vector<i32> tree_;
};

constexpr i32 grow_seed = 154320986;
constexpr unsigned shuffled_seed = 1000;  // first shuffled matching order

// One region-growing try: breadth-first growth of side 0 from `root` until
// side 1 is light enough (a disconnected graph restarts at the k-th
// untouched vertex), then balance and FM refinement of the cut.
void grow_try(const Control& ctrl, Graph& g, const i32 tpwgts[2], i32 root, IBuf& queue, IBuf& touched) {
  const i32 n = g.nvtxs;
  g.where.fill(1);
  touched.fill(0);
  const i32 onemaxpwgt = static_cast<i32>(static_cast<float>(tpwgts[1]) * ctrl.ubfactor);
  const i32 oneminpwgt = static_cast<i32>((1.0 / ctrl.ubfactor) * tpwgts[1]);
  i32 pw0 = 0;
  i32 pw1 = tpwgts[0] + tpwgts[1];
  if (n > 0) {
    std::unique_ptr<Untouched> rest;
    i32 nleft = n - 1;
    queue[0] = root;
    touched[root] = 1;
    i32 first = 0;
    i32 last = 1;
    bool drain = false;
    for (;;) {
      if (first == last) {
        if (nleft == 0 || drain) break;
        if (!rest) rest = std::make_unique<Untouched>(touched, n);
        const i32 v = rest->kth(grow_seed % nleft);
        queue[0] = v;
        touched[v] = 1;
        rest->touch(v);
        first = 0;
        last = 1;
        --nleft;
      }
      const i32 v = queue[first++];
      if (pw0 > 0 && pw1 - g.vwgt[v] < oneminpwgt) {
        drain = true;
        continue;
      }
      g.where[v] = 0;
      pw0 += g.vwgt[v];
      pw1 -= g.vwgt[v];
      if (pw1 <= onemaxpwgt) break;
      drain = false;
      for (i32 e = g.xadj[v], e_end = g.xadj[v + 1]; e < e_end; ++e) {
        const i32 k = g.adjncy[e];
        if (touched[k] == 0) {
          queue[last++] = k;
          touched[k] = 1;
          if (rest) rest->touch(k);
          --nleft;
        }
      }
    }
  }
  compute_edge_params(g);
  balance_edge(ctrl, g, tpwgts);
  refine_edge(ctrl, g, tpwgts, 4);
}

// Initial edge bisection of the coarsest graph: the best cut of several
// region-growing tries (3 on a graph above the coarsening target, else 2),
// grown from a fixed sequence of roots (the first grow_seed mod n).
void grow_bisection(const Control& ctrl, Graph& g, const i32 tpwgts[2]) {
  const i32 n = g.nvtxs;
  g.where.alloc(n);
  g.id.alloc(n);
  g.ed.alloc(n);
  g.bndptr.alloc(n);
  g.bndind.alloc(n);
  IBuf queue(n), touched(n), bestwhere(n);
  const int grow_tries = n > ctrl.coarsen_to ? 3 : 2;
  i64 bestcut = -1;
  std::uint32_t seed = grow_seed;
  for (int t = 0; t < grow_tries && n > 0; ++t) {
    const i32 root = static_cast<i32>(seed % static_cast<std::uint32_t>(n));
    seed = seed * 1103515245u + 12345u;
    grow_try(ctrl, g, tpwgts, root, queue, touched);
    if (bestcut < 0 || g.mincut < bestcut) {
      bestcut = g.mincut;
      if (t + 1 < grow_tries) {
        for (i32 i = 0; i < n; ++i) bestwhere[i] = g.where[i];
      }
      if (bestcut == 0) break;
    }
  }
  if (n > 0 && bestcut != g.mincut) {
    for (i32 i = 0; i < n; ++i) g.where[i] = bestwhere[i];
  }
  compute_edge_params(g);
}

// Turns the edge bisection into a vertex separator: every boundary vertex
// with an edge goes into the separator, which two-sided FM then thins out.
void construct_separator(const Control& ctrl, Graph& g) {
  for (i32 ii = 0; ii < g.nbnd; ++ii) {
    const i32 v = g.bndind[ii];
    if (g.xadj[v] < g.xadj[v + 1]) g.where[v] = 2;
  }
  g.id.release();
  g.ed.release();
  g.nrinfo.alloc(2 * static_cast<i64>(g.nvtxs));
  compute_node_params(g);
  node_refine_two_sided(ctrl, g, 8);
}

// Moves separator vertex v to side `to`; neighbours on the other side are
// pulled into the separator.  Callbacks see the in-separator neighbours
// whose degree towards `other` dropped (old gain) and every pulled-in vertex.
template <class OnRaise, class OnPulled>
void move_node(Graph& g, i32 v, i32 to, OnRaise&& on_raise, OnPulled&& on_pulled) {
  const i32* xadj_p = g.xadj.data();
  const i32* adjncy_p = g.adjncy.data();
  const i32* vwgt_p = g.vwgt.data();
  i32* where_p = g.where.data();
  i32* nrinfo_p = g.nrinfo.data();

  // Separator list and side weights live in locals for the move (the
  // callbacks read neither) and are written back at its end.
  const i32 other = 1 - to;
  BndList bnd(g);
  bnd.erase(v);
  const i32 vw = vwgt_p[v];
  i32 pw_other = g.pwgts[other];
  g.pwgts[to] += vw;
  where_p[v] = to;
  for (i32 e = xadj_p[v], e_end = xadj_p[v + 1]; e < e_end; ++e) {
    const i32 k = adjncy_p[e];
    const i32 wk = where_p[k];
    if (wk == 2) {
      nrinfo_p[2 * k + to] += vw;
    } else if (wk == other) {
      bnd.insert(k);
      where_p[k] = 2;
      const i32 wkv = vwgt_p[k];
      pw_other -= wkv;
      // Neighbour weights per side (the separator's slot 2 is unused).
      i32 ed[3] = {0, 0, 0};
      for (i32 jj = xadj_p[k], jj_end = xadj_p[k + 1]; jj < jj_end; ++jj) {
        const i32 kk = adjncy_p[jj];
        const i32 wkk = where_p[kk];
        const i32 vkk = vwgt_p[kk];
        ed[wkk] += vkk;
        if (wkk == 2) {
          const i32 r = nrinfo_p[2 * kk + other];
          nrinfo_p[2 * kk + other] = r - wkv;
          on_raise(kk, vkk - r, wkv);
        }
      }
      nrinfo_p[2 * k] = ed[0];
      nrinfo_p[2 * k + 1] = ed[1];
      on_pulled(k);
    }
  }
  bnd.store(g);
  g.pwgts[other] = pw_other;
}

// Undoes the move of v to side `to` and sends the vertices it pulled in
// (pulled[b..e)) back to the other side.  v's neighbour weights per side
// come back as they were before the move (`before`, saved then): every
// later move has been undone, so its neighbours stand where they stood
// after the move, and the pulled ones return to the other side.
void undo_node_move(Graph& g, i32 v, i32 to, const i32* pulled, i32 b, i32 e, const i32* before) {
  const i32* xadj_p = g.xadj.data();
  const i32* adjncy_p = g.adjncy.data();
  const i32* vwgt_p = g.vwgt.data();
  i32* where_p = g.where.data();
  i32* nrinfo_p = g.nrinfo.data();

  const i32 other = 1 - to;
  const i32 vw = vwgt_p[v];
  i32 pw_sep = g.pwgts[2] + vw;
  g.pwgts[to] -= vw;
  where_p[v] = 2;
  BndList bnd(g);
  bnd.insert(v);
  for (i32 j = xadj_p[v], j_end = xadj_p[v + 1]; j < j_end; ++j) {
    const i32 k = adjncy_p[j];
    if (where_p[k] == 2) nrinfo_p[2 * k + to] -= vw;
  }
  i32 pw_other = g.pwgts[other];
  for (i32 j = b; j < e; ++j) {
    const i32 k = pulled[j];
    const i32 wkv = vwgt_p[k];
    where_p[k] = other;
    pw_other += wkv;
    pw_sep -= wkv;
    bnd.erase(k);
    for (i32 jj = xadj_p[k], jj_end = xadj_p[k + 1]; jj < jj_end; ++jj) {
      const i32 kk = adjncy_p[jj];
      if (where_p[kk] == 2) nrinfo_p[2 * kk + other] += wkv;
    }
  }
  bnd.store(g);
  g.pwgts[other] = pw_other;
  g.pwgts[2] = pw_sep;
  nrinfo_p[2 * v] = before[0];
  nrinfo_p[2 * v + 1] = before[1];
}

void project_node_partition(const Control& ctrl, Graph& fine) {
  Graph& coarse = *fine.coarser;
  const i32 n = fine.nvtxs;
  fine.where.alloc(n);
  const i32 nb = loop_blocks(ctrl.share, n);
  i32* where_p = fine.where.data();
  const i32* cwhere = coarse.where.data();
  const i32* cmap = fine.cmap.data();
  if (nb == 1) {
    // One pass: the sides and the separator list (in vertex order, as
    // compute_node_params lists it) come with the projection; the side
    // weights are the coarse graph's (a coarse vertex weighs what its fine
    // vertices weigh), and only the separator's neighbour weights need the
    // lists.
    fine.bndptr.alloc(n);
    fine.bndind.alloc(n);
    fine.nrinfo.alloc(2 * static_cast<i64>(n));
    i32* __restrict wp = where_p;
    i32* __restrict bndptr_p = fine.bndptr.data();
    i32* __restrict bndind_p = fine.bndind.data();
    i32 nsep = 0;
    for (i32 i = 0; i < n; ++i) {
      const i32 w = cwhere[cmap[i]];
      wp[i] = w;
      bndptr_p[i] = -1;
      if (w == 2) {
        bndind_p[nsep] = i;
        bndptr_p[i] = nsep++;
      }
    }
    for (int k = 0; k < 3; ++k) fine.pwgts[k] = coarse.pwgts[k];
    fine.coarser.reset();
    const i32* xadj_p = fine.xadj.data();
    const i32* adjncy_p = fine.adjncy.data();
    const i32* vwgt_p = fine.vwgt.data();
    i32* nrinfo_p = fine.nrinfo.data();
    for (i32 j = 0; j < nsep; ++j) separator_neighbour_weights(xadj_p, adjncy_p, vwgt_p, wp, bndind_p[j], nrinfo_p);
    fine.nbnd = nsep;
    fine.mincut = fine.pwgts[2];
    return;
  }
  run_blocks(ctrl.share, nb, [&](i32 b) {
    for (i64 i = block_begin(n, b, nb); i < block_begin(n, b + 1, nb); ++i) where_p[i] = cwhere[cmap[i]];
  });
  fine.coarser.reset();
  fine.bndptr.alloc(n);
  fine.bndind.alloc(n);
  fine.nrinfo.alloc(2 * static_cast<i64>(n));
  compute_node_params(fine, ctrl.share);
}

// Refines the separator on the way from the coarsest graph up to `finest`.
void refine_up(const Control& ctrl, Graph& finest, Graph* coarsest) {
  Graph* g = coarsest;
  for (;;) {
    switch (ctrl.rtype) {
      case 1:
        node_balance(ctrl, *g);
        node_refine_two_sided(ctrl, *g, 8);
        break;
      case 3:
        node_balance(ctrl, *g);
        node_refine_two_sided(ctrl, *g, 8);
        node_refine_one_sided(ctrl, *g, 8);
        break;
      case 4:
        node_balance(ctrl, *g);
        node_refine_one_sided(ctrl, *g, 8);
        node_refine_two_sided(ctrl, *g, 8);
        break;
      case 15:
        break;
      case 2:
      case 5:
        node_balance(ctrl, *g);
        node_refine_one_sided(ctrl, *g, 8);
        break;
      default:
        node_balance(ctrl, *g);
        break;
    }
    if (g == &finest) return;
    g = g->finer;
    project_node_partition(ctrl, *g);
  }
}

void node_bisection(Control& ctrl, Graph& g, const i32 tpwgts[2]) {
  ctrl.coarsen_to = std::clamp(g.nvtxs / 8, 40, 100);
  ctrl.maxvwgt = static_cast<i32>(1.5 * ((tpwgts[0] + tpwgts[1]) / ctrl.coarsen_to));
  Graph* cg = coarsen(ctrl, g);
  grow_bisection(ctrl, *cg, tpwgts);
  construct_separator(ctrl, *cg);
  refine_up(ctrl, g, cg);
}

}  // namespace

void compute_node_params(Graph& g, int team) {
  const i32* xadj_p = g.xadj.data();
  const i32* adjncy_p = g.adjncy.data();
  const i32* vwgt_p = g.vwgt.data();
  const i32* where_p = g.where.data();
  i32* nrinfo_p = g.nrinfo.data();
  i32* bndptr_p = g.bndptr.data();
  i32* bndind_p = g.bndind.data();

  // Per block: side weights and separator count; then the separator is
  // listed in vertex order from each block's offset.
  const i32 n = g.nvtxs;
  const i32 nb = loop_blocks(team, n);
  std::vector<i64> w(3 * static_cast<std::size_t>(nb), 0);
  std::vector<i32> start(static_cast<std::size_t>(nb) + 1, 0);
  run_blocks(team, nb, [&](i32 b) {
    i64 pw[3] = {0, 0, 0};
    i32 count = 0;
    for (i32 i = static_cast<i32>(block_begin(n, b, nb)); i < block_begin(n, b + 1, nb); ++i) {
      const i32 me = where_p[i];
      pw[me] += vwgt_p[i];
      if (me == 2) ++count;
    }
    for (int k = 0; k < 3; ++k) w[3 * static_cast<std::size_t>(b) + static_cast<std::size_t>(k)] = pw[k];
    start[static_cast<std::size_t>(b) + 1] = count;
  });
  i64 pw[3] = {0, 0, 0};
  for (i32 b = 0; b < nb; ++b) {
    for (int k = 0; k < 3; ++k) pw[k] += w[3 * static_cast<std::size_t>(b) + static_cast<std::size_t>(k)];
    start[static_cast<std::size_t>(b) + 1] += start[static_cast<std::size_t>(b)];
  }
  run_blocks(team, nb, [&](i32 b) {
    i32 next = start[static_cast<std::size_t>(b)];
    for (i32 i = static_cast<i32>(block_begin(n, b, nb)); i < block_begin(n, b + 1, nb); ++i) {
      bndptr_p[i] = -1;
      if (where_p[i] != 2) continue;
      bndind_p[next] = i;
      bndptr_p[i] = next++;
      separator_neighbour_weights(xadj_p, adjncy_p, vwgt_p, where_p, i, nrinfo_p);
    }
  });
  for (int k = 0; k < 3; ++k) g.pwgts[k] = static_cast<i32>(pw[k]);
  g.nbnd = start[static_cast<std::size_t>(nb)];
  g.mincut = g.pwgts[2];
}

void node_balance(const Control& ctrl, Graph& g) {
  const i32* vwgt_p = g.vwgt.data();
  i32* nrinfo_p = g.nrinfo.data();
  i32* bndind_p = g.bndind.data();

  const i32 n = g.nvtxs;
  const i32 d = std::abs(g.pwgts[0] - g.pwgts[1]);
  if (d < static_cast<i32>((ctrl.ubfactor - 1.0) * (g.pwgts[0] + g.pwgts[1]))) return;
  if (d < 3 * g.total_weight() / std::max(n, 1)) return;
  const i32 to = g.pwgts[0] < g.pwgts[1] ? 0 : 1;
  const i32 other = 1 - to;
  // A vertex leaves the queue for good once taken: it stays in the
  // separator or moves to `to`, and only vertices of `other` are queued.
  NodeQueue q(n, n >= 500 ? node_gain_bound(g) : 0);
  for (i32 ii = 0; ii < g.nbnd; ++ii) {
    const i32 v = bndind_p[ii];
    q.insert(v, vwgt_p[v] - nrinfo_p[2 * v + other]);
  }
  for (i32 nswaps = 0; nswaps < n; ++nswaps) {
    const i32 v = q.pop();
    if (v < 0) break;
    if (g.pwgts[other] - nrinfo_p[2 * v + other] < (g.pwgts[0] + g.pwgts[1]) / 2) continue;
    g.pwgts[2] -= vwgt_p[v] - nrinfo_p[2 * v + other];
    move_node(
        g, v, to,
        [&](i32 kk, i32 oldgain, i32 w) {
          if (q.contains(kk)) q.update(kk, oldgain + w);
        },
        [&](i32 k) { q.insert(k, vwgt_p[k] - nrinfo_p[2 * k + other]); });
    if (g.pwgts[to] > g.pwgts[other]) break;
  }
  g.mincut = g.pwgts[2];
}

namespace {

// The best separator a refinement pass has met: its weight, the move count
// that reached it (-1: the pass start) and its part-weight difference.
struct BestCut {
  i32 cut;
  i32 order;
  i32 diff;
};

// How many moves a pass may make past its best cut before it stops.
inline i32 pass_limit(const Control& ctrl, i32 nbnd) {
  return (ctrl.oflags & 1) ? std::min(5 * nbnd, 400) : std::min(2 * nbnd, 300);
}

// The bookkeeping of one move of separator vertex v to side `to` (before the
// move itself): the separator loses v's weight and gains its neighbours on
// the other side; a lighter separator, or an equal one with better balance,
// becomes the best.  False, with the separator weight restored, when the
// pass has gone `limit` moves past its best without improving.
inline bool record_move(Graph& g, const i32* vwgt_p, const i32* nrinfo_p, i32 v, i32 to, i32 nswaps, i32 limit,
                        BestCut& best) {
  const i32 other = 1 - to;
  g.pwgts[2] -= vwgt_p[v] - nrinfo_p[2 * v + other];
  const i32 newdiff = std::abs(g.pwgts[to] + vwgt_p[v] - (g.pwgts[other] - nrinfo_p[2 * v + other]));
  if (g.pwgts[2] < best.cut || (g.pwgts[2] == best.cut && newdiff < best.diff)) {
    best = BestCut{g.pwgts[2], nswaps, newdiff};
  } else if (nswaps - best.order > limit) {
    g.pwgts[2] += vwgt_p[v] - nrinfo_p[2 * v + other];
    return false;
  }
  return true;
}

}  // namespace

namespace {

// The one-sided FM passes on a queue of the kind NodeQueue would choose,
// with the kind fixed at compile time (the moves' queue updates are the
// innermost work of the refinement).
template <class Queue>
void refine_one_sided_with(const Control& ctrl, Graph& g, int npasses, Queue& q) {
  const i32* vwgt_p = g.vwgt.data();
  i32* nrinfo_p = g.nrinfo.data();
  i32* bndind_p = g.bndind.data();

  const i32 n = g.nvtxs;
  IBuf swaps(n), mptr(static_cast<i64>(n) + 1), mind(n), before(2 * static_cast<i64>(n));
  const i32 badmaxpwgt =
      static_cast<i32>(0.5f * ctrl.ubfactor * static_cast<float>(g.pwgts[0] + g.pwgts[1] + g.pwgts[2]));
  i32 to = g.pwgts[0] < g.pwgts[1] ? 1 : 0;
  for (int pass = 0; pass < npasses; ++pass) {
    const i32 other = to;
    to = 1 - to;
    q.reset();
    const i32 initcut = g.mincut;
    for (i32 ii = 0; ii < g.nbnd; ++ii) {
      const i32 v = bndind_p[ii];
      q.insert(v, vwgt_p[v] - nrinfo_p[2 * v + other]);
    }
    const i32 limit = pass_limit(ctrl, g.nbnd);
    i32 nmind = 0;
    mptr[0] = 0;
    BestCut best{initcut, -1, std::abs(g.pwgts[0] - g.pwgts[1])};
    i32 nswaps = 0;
    for (; nswaps < n; ++nswaps) {
      const i32 v = q.pop();
      if (v < 0) break;
      if (g.pwgts[to] + vwgt_p[v] > badmaxpwgt) break;
      if (!record_move(g, vwgt_p, nrinfo_p, v, to, nswaps, limit, best)) break;
      swaps[nswaps] = v;
      before[2 * static_cast<i64>(nswaps)] = nrinfo_p[2 * v];
      before[2 * static_cast<i64>(nswaps) + 1] = nrinfo_p[2 * v + 1];
      move_node(
          g, v, to,
          [&](i32 kk, i32 oldgain, i32 w) {
            if (q.contains(kk)) q.update(kk, oldgain + w);
          },
          [&](i32 k) {
            mind[nmind++] = k;
            q.insert(k, vwgt_p[k] - nrinfo_p[2 * k + other]);
          });
      mptr[nswaps + 1] = nmind;
    }
    for (--nswaps; nswaps > best.order; --nswaps) {
      undo_node_move(g, swaps[nswaps], to, mind.data(), mptr[nswaps], mptr[nswaps + 1],
                     before.data() + 2 * static_cast<i64>(nswaps));
    }
    g.mincut = best.cut;
    if (pass % 2 == 1 && (best.order == -1 || best.cut >= initcut)) break;
  }
}

}  // namespace

void node_refine_one_sided(const Control& ctrl, Graph& g, int npasses) {
  const i32 n = g.nvtxs;
  const i32 bound = n >= 500 ? node_gain_bound(g) : 0;
  if (n >= 500 && bound <= 500) {
    BucketQueue q(n, std::max(bound, 1));
    refine_one_sided_with(ctrl, g, npasses, q);
  } else {
    GainQueue q(n);
    refine_one_sided_with(ctrl, g, npasses, q);
  }
}

namespace {

// The two-sided FM passes on two queues of one kind (see
// refine_one_sided_with).
template <class Queue>
void refine_two_sided_with(const Control& ctrl, Graph& g, int npasses, Queue& q0, Queue& q1) {
  const i32* xadj_p = g.xadj.data();
  const i32* adjncy_p = g.adjncy.data();
  const i32* vwgt_p = g.vwgt.data();
  i32* where_p = g.where.data();
  i32* nrinfo_p = g.nrinfo.data();
  i32* bndind_p = g.bndind.data();

  const i32 n = g.nvtxs;
  Queue* queues[2] = {&q0, &q1};
  // A vertex is pulled in at most twice per pass (mind); before holds the
  // neighbour weights of each moved vertex (two per move).
  IBuf moved(n), swaps(n), mptr(static_cast<i64>(n) + 1), mind(2 * static_cast<i64>(n)),
      before(2 * static_cast<i64>(n));
  const i32 badmaxpwgt =
      static_cast<i32>(0.5f * ctrl.ubfactor * static_cast<float>(g.pwgts[0] + g.pwgts[1] + g.pwgts[2]));
  for (int pass = 0; pass < npasses; ++pass) {
    moved.fill(-1);
    q0.reset();
    q1.reset();
    const i32 initcut = g.mincut;
    for (i32 ii = 0; ii < g.nbnd; ++ii) {
      const i32 v = bndind_p[ii];
      q0.insert(v, vwgt_p[v] - nrinfo_p[2 * v + 1]);
      q1.insert(v, vwgt_p[v] - nrinfo_p[2 * v]);
    }
    const i32 limit = pass_limit(ctrl, g.nbnd);
    i32 nmind = 0;
    mptr[0] = 0;
    BestCut best{initcut, -1, std::abs(g.pwgts[0] - g.pwgts[1])};
    i32 to = g.pwgts[0] < g.pwgts[1] ? 0 : 1;
    i32 nswaps = 0;
    for (; nswaps < n; ++nswaps) {
      const i32 u0 = q0.top();
      const i32 u1 = q1.top();
      if (u0 != -1 && u1 != -1) {
        const i32 g0 = vwgt_p[u0] - nrinfo_p[2 * u0 + 1];
        const i32 g1 = vwgt_p[u1] - nrinfo_p[2 * u1];
        to = g0 > g1 ? 0 : (g0 < g1 ? 1 : pass % 2);
        if (g.pwgts[to] + vwgt_p[to == 0 ? u0 : u1] > badmaxpwgt) to = 1 - to;
      } else if (u0 == -1 && u1 == -1) {
        break;
      } else if (u0 != -1 && g.pwgts[0] + vwgt_p[u0] <= badmaxpwgt) {
        to = 0;
      } else if (u1 != -1 && g.pwgts[1] + vwgt_p[u1] <= badmaxpwgt) {
        to = 1;
      } else {
        break;
      }
      const i32 other = 1 - to;
      const i32 v = queues[to]->pop();
      if (queues[other]->contains(v)) queues[other]->remove(v);
      if (!record_move(g, vwgt_p, nrinfo_p, v, to, nswaps, limit, best)) break;
      moved[v] = nswaps;
      swaps[nswaps] = v;
      before[2 * static_cast<i64>(nswaps)] = nrinfo_p[2 * v];
      before[2 * static_cast<i64>(nswaps) + 1] = nrinfo_p[2 * v + 1];
      // Separator neighbours gain towards `other` when v's side grows; they
      // are queued for `other` unless moved or pulled in towards `to`.
      const i32 vw = vwgt_p[v];
      for (i32 e = xadj_p[v], e_end = xadj_p[v + 1]; e < e_end; ++e) {
        const i32 k = adjncy_p[e];
        if (where_p[k] == 2 && (moved[k] == -1 || moved[k] == -(2 + other)) &&
            queues[other]->contains(k)) {
          queues[other]->update(k, vwgt_p[k] - (nrinfo_p[2 * k + to] + vw));
        }
      }
      move_node(
          g, v, to,
          [&](i32 kk, i32 oldgain, i32 w) {
            if ((moved[kk] == -1 || moved[kk] == -(2 + to)) && queues[to]->contains(kk)) {
              queues[to]->update(kk, oldgain + w);
            }
          },
          [&](i32 k) {
            mind[nmind++] = k;
            if (moved[k] == -1) {
              queues[to]->insert(k, vwgt_p[k] - nrinfo_p[2 * k + other]);
              moved[k] = -(2 + to);
            }
          });
      mptr[nswaps + 1] = nmind;
    }
    for (--nswaps; nswaps > best.order; --nswaps) {
      const i32 v = swaps[nswaps];
      undo_node_move(g, v, where_p[v], mind.data(), mptr[nswaps], mptr[nswaps + 1],
                     before.data() + 2 * static_cast<i64>(nswaps));
    }
    g.mincut = best.cut;
    if (best.order == -1 || best.cut >= initcut) break;
  }
}

}  // namespace

void node_refine_two_sided(const Control& ctrl, Graph& g, int npasses) {
  const i32 n = g.nvtxs;
  const i32 bound = n >= 500 ? node_gain_bound(g) : 0;
  if (n >= 500 && bound <= 500) {
    BucketQueue q0(n, std::max(bound, 1)), q1(n, std::max(bound, 1));
    refine_two_sided_with(ctrl, g, npasses, q0, q1);
  } else {
    GainQueue q0(n), q1(n);
    refine_two_sided_with(ctrl, g, npasses, q0, q1);
  }
}

namespace {

// Bisects g `tries` times, the first try with the control's matching order
// and every further one with a shuffled order, and leaves the smallest
// separator (the earliest try among equals) in g.  With a team the tries
// run as tasks, each on its own graph over g's structure.
void best_of_tries(const Control& ctrl, Graph& g, const i32 tpwgts[2], int tries) {
  const i32 n = g.nvtxs;
  std::vector<IBuf> wheres(static_cast<std::size_t>(tries));
  std::vector<i32> cuts(static_cast<std::size_t>(tries), -1);
  std::vector<char> failed(static_cast<std::size_t>(tries), 0);
  // A bisection writes only g's matching (cmap), coarser graphs and
  // partition, never its structure: tries in turn all run on g itself; as
  // tasks the first runs on g and the others on graphs that share g's
  // structure (share_structure).
  const bool as_tasks = ctrl.share > 1 && n >= 2000;
  // The tries' graphs are made before any try runs: a try on g writes g's
  // cached gain bound, which making a shared graph reads.
  std::vector<std::unique_ptr<Graph>> shared(static_cast<std::size_t>(tries));
  if (as_tasks) {
    for (int t = 1; t < tries; ++t) shared[static_cast<std::size_t>(t)] = share_structure(g);
  }
  auto one_try = [&](int t) {
    try {
      Control c = ctrl;
      c.seed = ctrl.seed + static_cast<unsigned>(t);
      std::unique_ptr<Graph> copy = std::move(shared[static_cast<std::size_t>(t)]);
      Graph& h = copy ? *copy : g;
      node_bisection(c, h, tpwgts);
      cuts[static_cast<std::size_t>(t)] = h.mincut;
      wheres[static_cast<std::size_t>(t)] = std::move(h.where);
    } catch (const std::bad_alloc&) {
      failed[static_cast<std::size_t>(t)] = 1;
    }
  };
  if (as_tasks) {
    // A task group, not a taskwait: the wait is for these tries only, not
    // for the other children of the running task (a subgraph task made
    // earlier, the other hierarchy).
#pragma omp taskgroup
    {
      for (int t = 1; t < tries; ++t) {
#pragma omp task default(shared) firstprivate(t)
        one_try(t);
      }
      one_try(0);
    }
  } else {
    for (int t = 0; t < tries; ++t) one_try(t);
  }
  int best = -1;
  for (int t = 0; t < tries; ++t) {
    if (failed[static_cast<std::size_t>(t)]) throw std::bad_alloc();
    if (best < 0 || cuts[static_cast<std::size_t>(t)] < cuts[static_cast<std::size_t>(best)]) best = t;
  }
  g.where = std::move(wheres[static_cast<std::size_t>(best)]);
  g.bndptr.alloc(n);
  g.bndind.alloc(n);
  g.nrinfo.alloc(2 * static_cast<i64>(n));
  compute_node_params(g, ctrl.share);
}

}  // namespace

// A graph on the structure and weights of g (borrowed: g keeps them and
// outlives it) with a matching array of its own.  A bisection writes only
// its graph's matching, coarser graphs and partition, so bisections of g and
// of such graphs run side by side without copying the lists.
std::unique_ptr<Graph> share_structure(const Graph& g) {
  auto c = std::make_unique<Graph>();
  const i32 n = g.nvtxs;
  c->nvtxs = n;
  c->nedges = g.nedges;
  c->xadj.borrow(g.xadj.data(), static_cast<i64>(n) + 1);
  c->vwgt.borrow(g.vwgt.data(), n);
  c->adjncy.borrow(g.adjncy.data(), g.adjncy.size());
  c->adjwgt.borrow(g.adjwgt.data(), g.adjwgt.size());
  c->cmap.alloc(n);
  c->maxgain = g.maxgain;
  return c;
}

namespace {

// Coarsens g a few levels once (first level matched in the order of
// ctrl.seed), bisects the coarse graph `tries` times and refines the
// smallest separator up.
void bisect_hierarchy(Control& ctrl, Graph& g, const i32 tpwgts[2], int tries) {
  ctrl.coarsen_to = std::max(100, g.nvtxs / 30);
  ctrl.maxvwgt = static_cast<i32>(1.5 * ((tpwgts[0] + tpwgts[1]) / ctrl.coarsen_to));
  Graph* cg = coarsen(ctrl, g, 4);
  best_of_tries(ctrl, *cg, tpwgts, tries);
  refine_up(ctrl, g, cg);
}

}  // namespace

void node_bisection_multiple(Control& ctrl, Graph& g, const i32 tpwgts[2]) {
  const i32 n = g.nvtxs;
  if (g.nedges == 0) {
    // No edges, no fill: the vertices are split by weight in their order,
    // with an empty separator.
    g.where.alloc(n);
    g.bndptr.alloc(n);
    g.bndind.alloc(n);
    g.nrinfo.alloc(2 * static_cast<i64>(n));
    i64 run = 0;
    for (i32 i = 0; i < n; ++i) {
      g.where[i] = run < tpwgts[0] ? 0 : 1;
      run += g.vwgt[i];
    }
    compute_node_params(g);
    return;
  }
  if (n >= 5000 && n < 20000) {
    bisect_hierarchy(ctrl, g, tpwgts, std::max(2, ctrl.nseps));
    return;
  }
  if (n >= 20000) {
    // The first-level matching order shapes the hierarchy (vertex order
    // suits regular 3D numberings, shuffled orders 2D meshes): both are
    // tried and the smaller separator is kept (vertex order on a tie).
    const int tries = std::max(2, ctrl.nseps);
    // The two hierarchies run side by side, each on half of the threads.
    Control c0 = ctrl;
    c0.share = std::max(1, ctrl.share / 2);
    Control c1 = c0;
    c1.seed = ctrl.seed + shuffled_seed;
    if (ctrl.team > 1 && omp_in_parallel()) {
      std::unique_ptr<Graph> alt = share_structure(g);
      bool failed = false;
      bool failed0 = false;
      // The group waits for the other hierarchy only (see best_of_tries).
      // The shuffled hierarchy, the slower one, runs on this thread, which
      // has just made g and holds it in its cache.
#pragma omp taskgroup
      {
#pragma omp task default(shared)
        {
          try {
            bisect_hierarchy(c0, g, tpwgts, tries);
          } catch (const std::bad_alloc&) {
            failed0 = true;
          }
        }
        try {
          bisect_hierarchy(c1, *alt, tpwgts, tries);
        } catch (const std::bad_alloc&) {
          failed = true;
        }
      }
      if (failed || failed0) throw std::bad_alloc();
      if (alt->mincut < g.mincut) {
        g.where = std::move(alt->where);
        compute_node_params(g, ctrl.share);
      }
      return;
    }
    // In turn, both on g (a bisection leaves g's structure as it is): the
    // first hierarchy's separator is set aside while the second runs.
    bisect_hierarchy(c0, g, tpwgts, tries);
    IBuf where0 = std::move(g.where), bndptr0 = std::move(g.bndptr), bndind0 = std::move(g.bndind),
         nrinfo0 = std::move(g.nrinfo);
    const i32 nbnd0 = g.nbnd;
    const i32 mincut0 = g.mincut;
    const i32 pwgts0[3] = {g.pwgts[0], g.pwgts[1], g.pwgts[2]};
    bisect_hierarchy(c1, g, tpwgts, tries);
    if (g.mincut < mincut0) {
      compute_node_params(g, ctrl.share);
      return;
    }
    g.where = std::move(where0);
    g.bndptr = std::move(bndptr0);
    g.bndind = std::move(bndind0);
    g.nrinfo = std::move(nrinfo0);
    g.nbnd = nbnd0;
    g.mincut = mincut0;
    for (int k = 0; k < 3; ++k) g.pwgts[k] = pwgts0[k];
    return;
  }
  if (n >= 1000) {
    best_of_tries(ctrl, g, tpwgts, std::max(2, ctrl.nseps));
    return;
  }
  node_bisection(ctrl, g, tpwgts);
}

}  // namespace velquor::nd
