// Multiple minimum degree (see mmd.hpp).  The steps follow the published
// GENMMD routines statement for statement; the quotient graph lives in the
// adjacency copy: a positive entry is a neighbour (node or element), -k
// continues the list in the storage of node k, 0 ends a list.
#include "ordering/mmd.hpp"

#include <algorithm>

#include "common/entry_guard.hpp"

namespace velquor {

namespace {

// Orders the nodes of a symmetric graph by repeatedly eliminating nodes of low degree in a
// quotient graph kept inside the caller's adjacency array. The arrays are set up first as degree
// buckets; then each round eliminates a batch of nodes and afterwards updates the degrees of the
// nodes they reach. A final pass turns the merge links into a permutation and its inverse. The
// arrays gathered here are the shared state, and the sign of an entry tells live, merged and
// numbered nodes apart. In the constrained variant chosen nodes are held back, then released to
// compete with the rest.
struct Mmd {
  One<const i32> xadj;
  One<i32> adj;
  One<i32> dhead;
  // For a live node this is the next node in its bucket or, after mmdelm has purged its list, the
  // length of that list. A negative value means the node is numbered (-number) or merged (-node it
  // merged into).
  One<i32> dforw;  // invp during the ordering
  // Positive: the previous node in the bucket. -degree: first in that bucket. 0: in no bucket,
  // waiting. -maxint: merged, or outmatched and skipped until a later elimination reaches it.
  One<i32> dbakw;  // perm during the ordering
  // Number of original nodes this one stands for; 0 once it has been merged into another.
  One<i32> qsize;
  // Links for several short-lived lists: absorbed elements in mmdelm, the elements of a round, and
  // the two update queues in mmdupd.
  One<i32> llist;
  One<i32> marker;
  i32 n;
  i32 maxint;
  One<i32> constraint;  // constrained minimum degree: > 0 keeps a node back (p null: none)
  bool constrained(i32 node) const { return constraint.p != nullptr && constraint(node) > 0; }
};

// Starts the tags afresh when they near maxint. Markers equal to maxint are kept, because they
// take dead nodes out of later scans for good.
void reset_markers(const Mmd& g) {
  for (i64 i = 1; i <= g.n; ++i) {
    if (g.marker(i) < g.maxint) g.marker(i) = 0;
  }
}

// Eliminates mdnode: forms its reachable set in its storage (borrowing the
// storage of absorbed elements when full), then purges the lists of the
// reachable nodes, merging those left without other neighbours.
void mmdelm(const Mmd& g, i32 mdnode, i32 tag) {
  auto& adj = g.adj;
  g.marker(mdnode) = tag;
  const i64 istrt = g.xadj(mdnode);
  const i64 istop = g.xadj(mdnode + 1) - 1;
  i32 elmnt = 0;
  i64 rloc = istrt;
  i64 rlmt = istop;
  for (i64 i = istrt; i <= istop; ++i) {
    const i32 nabor = adj(i);
    if (nabor == 0) break;
    // Merged nodes carry maxint, so this test drops them as well as nodes already seen.
    if (g.marker(nabor) >= tag) continue;
    g.marker(nabor) = tag;
    // A numbered neighbour is an element. It is queued for absorption, while live neighbours are
    // packed to the front; rloc never passes i, so no unread entry is overwritten.
    if (g.dforw(nabor) < 0) {
      g.llist(nabor) = elmnt;
      elmnt = nabor;
    } else {
      adj(rloc++) = nabor;
    }
  }
  while (elmnt > 0) {
    // The last free slot links to the element's storage, where the list may continue. With the
    // list 5, 7, 6 and 7 an element, 5 and 6 fill the first two slots, -7 goes into the third, and
    // the first new node found through 7 is written at the start of 7's storage.
    adj(rlmt) = -elmnt;
    i32 link = elmnt;
    bool more = true;
    while (more) {
      more = false;
      const i64 jstrt = g.xadj(link);
      const i64 jstop = g.xadj(link + 1) - 1;
      for (i64 j = jstrt; j <= jstop; ++j) {
        const i32 node = adj(j);
        if (node < 0) {
          link = -node;
          more = true;
          break;
        }
        if (node == 0) break;
        if (g.marker(node) >= tag || g.dforw(node) < 0) continue;
        g.marker(node) = tag;
        // Only the link slot is left, so writing moves on to the storage it names. This is a loop
        // because the borrowed storage may itself have room for nothing but its link.
        while (rloc >= rlmt) {
          const i32 borrowed = -adj(rlmt);
          rloc = g.xadj(borrowed);
          rlmt = g.xadj(borrowed + 1) - 1;
        }
        adj(rloc++) = node;
      }
    }
    elmnt = g.llist(elmnt);
  }
  // Ends the list early when storage is left over; a list that fills its storage exactly ends at
  // the storage bound.
  if (rloc <= rlmt) adj(rloc) = 0;

  i32 link = mdnode;
  bool more = true;
  while (more) {
    more = false;
    const i64 istart = g.xadj(link);
    const i64 iend = g.xadj(link + 1) - 1;
    for (i64 i = istart; i <= iend; ++i) {
      const i32 rnode = adj(i);
      if (rnode < 0) {
        link = -rnode;
        more = true;
        break;
      }
      if (rnode == 0) return;
      const i32 pvnode = g.dbakw(rnode);
      // Only a node that sits in a bucket is unlinked: 0 and -maxint mean it is in none, and its
      // dforw is then no bucket link.
      if (pvnode != 0 && pvnode != -g.maxint) {
        const i32 nxnode = g.dforw(rnode);
        if (nxnode > 0) g.dbakw(nxnode) = pvnode;
        if (pvnode > 0) g.dforw(pvnode) = nxnode;
        if (pvnode < 0) g.dhead(-pvnode) = nxnode;
      }
      const i64 jstrt = g.xadj(rnode);
      const i64 jstop = g.xadj(rnode + 1) - 1;
      i64 xqnbr = jstrt;
      for (i64 j = jstrt; j <= jstop; ++j) {
        const i32 nabor = adj(j);
        if (nabor == 0) break;
        // Drops mdnode, the absorbed elements and fellow reachable nodes, all marked with tag or
        // higher. The new element mdnode now stands for those connections.
        if (g.marker(nabor) >= tag) continue;
        adj(xqnbr++) = nabor;
      }
      const i64 nqnbrs = xqnbr - jstrt;
      // With nothing left besides mdnode, the node can be numbered right behind it. A constrained
      // node is excluded, as merging would number it too early.
      if (nqnbrs <= 0 && !g.constrained(rnode)) {
        g.qsize(mdnode) += g.qsize(rnode);
        g.qsize(rnode) = 0;
        g.marker(rnode) = g.maxint;
        g.dforw(rnode) = -mdnode;
        g.dbakw(rnode) = -g.maxint;
      } else {
        // Counts the kept neighbours plus mdnode, so 2 means exactly one other neighbour; mmdupd
        // picks its queue by this value.
        g.dforw(rnode) = static_cast<i32>(nqnbrs + 1);
        g.dbakw(rnode) = 0;
        // There is room for this entry, since at least the link through which rnode was reached
        // has just been dropped.
        adj(xqnbr++) = mdnode;
        if (xqnbr <= jstop) adj(xqnbr) = 0;
      }
    }
  }
}

// Inserts enode into the bucket of external degree deg - qsize + ... as GENMMD.
void insert_degree(const Mmd& g, i32 enode, i64 deg_total, i32& mdeg) {
  // deg_total includes enode itself, and bucket d holds external degree d - 1. A total of 9 with
  // qsize 2 gives 9 - 2 + 1 = 8, that is external degree 7.
  i32 deg = static_cast<i32>(deg_total - g.qsize(enode) + 1);
  deg = std::clamp<i32>(deg, 1, g.n);
  const i32 fnode = g.dhead(deg);
  g.dforw(enode) = fnode;
  g.dbakw(enode) = -deg;
  if (fnode > 0) g.dbakw(fnode) = enode;
  g.dhead(deg) = enode;
  // The search for the next minimum only moves upward from mdeg, so a lower bucket has to pull it
  // back.
  if (deg < mdeg) mdeg = deg;
}

// Degree update of the nodes reachable from the elements of this step.
void mmdupd(const Mmd& g, i32 ehead, i32 delta, i32& mdeg, i64& tag) {
  auto& adj = g.adj;
  const i64 mdeg0 = static_cast<i64>(mdeg) + delta;
  i32 elmnt = ehead;
  while (elmnt > 0) {
    // Nodes of this element get mtag, which stays above the per-node tags counted up from tag.
    // They therefore look already visited in the scans below, and their weight enters once,
    // through deg0.
    i64 mtag = tag + mdeg0;
    if (mtag >= g.maxint) {
      tag = 1;
      reset_markers(g);
      mtag = tag + mdeg0;
    }
    i32 q2head = 0;
    i32 qxhead = 0;
    i64 deg0 = 0;
    i32 link = elmnt;
    bool more = true;
    while (more) {
      more = false;
      const i64 istrt = g.xadj(link);
      const i64 istop = g.xadj(link + 1) - 1;
      for (i64 i = istrt; i <= istop; ++i) {
        const i32 enode = adj(i);
        if (enode < 0) {
          link = -enode;
          more = true;
          break;
        }
        if (enode == 0) break;
        if (g.qsize(enode) == 0) continue;
        deg0 += g.qsize(enode);
        g.marker(enode) = static_cast<i32>(mtag);
        // Such a node counts towards deg0 but needs no new degree here: an earlier element of this
        // round has already dealt with it, or it is held back.
        if (g.dbakw(enode) != 0 || g.constrained(enode)) continue;
        if (g.dforw(enode) == 2) {
          g.llist(enode) = q2head;
          q2head = enode;
        } else {
          g.llist(enode) = qxhead;
          qxhead = enode;
        }
      }
    }

    // Nodes with exactly one other neighbour besides this element.
    for (i32 enode = q2head; enode > 0; enode = g.llist(enode)) {
      // An earlier node of this queue may have merged or outmatched this one since it was queued.
      if (g.dbakw(enode) != 0) continue;
      ++tag;
      i64 deg = deg0;
      const i64 istrt = g.xadj(enode);
      i32 nabor = adj(istrt);
      if (nabor == elmnt) nabor = adj(istrt + 1);
      // A live neighbour just adds its weight; otherwise the neighbour is a second element, whose
      // nodes must be scanned.
      if (g.dforw(nabor) >= 0) {
        deg += g.qsize(nabor);
      } else {
        link = nabor;
        more = true;
        while (more) {
          more = false;
          const i64 jstrt = g.xadj(link);
          const i64 jstop = g.xadj(link + 1) - 1;
          for (i64 i = jstrt; i <= jstop; ++i) {
            const i32 node = adj(i);
            if (node == enode) continue;
            if (node < 0) {
              link = -node;
              more = true;
              break;
            }
            if (node == 0) break;
            if (g.qsize(node) == 0) continue;
            // A marker below tag means the node lies outside the first element and is not yet
            // counted. Otherwise it may belong to both elements, which makes it a candidate for
            // merging.
            if (g.marker(node) < tag) {
              g.marker(node) = static_cast<i32>(tag);
              deg += g.qsize(node);
              continue;
            }
            if (g.dbakw(node) != 0 || g.constrained(node)) continue;
            if (g.dforw(node) == 2) {
              // Indistinguishable from enode: merge.
              g.qsize(enode) += g.qsize(node);
              // Its weight stays in deg and moves into qsize(enode), which insert_degree
              // subtracts. With deg0 = 6, two merged nodes of size 1 and 3 more from the second
              // element, the bucket is 9 - 2 + 1 = 8.
              g.qsize(node) = 0;
              g.marker(node) = g.maxint;
              g.dforw(node) = -enode;
              g.dbakw(node) = -g.maxint;
            } else {
              // Outmatched by enode: no update in this pass.
              g.dbakw(node) = -g.maxint;
            }
          }
        }
      }
      insert_degree(g, enode, deg, mdeg);
    }

    // The other nodes waiting for an update.
    for (i32 enode = qxhead; enode > 0; enode = g.llist(enode)) {
      // The first queue may have merged or outmatched nodes waiting here, so those are passed
      // over.
      if (g.dbakw(enode) != 0) continue;
      ++tag;
      i64 deg = deg0;
      const i64 istrt = g.xadj(enode);
      const i64 istop = g.xadj(enode + 1) - 1;
      for (i64 i = istrt; i <= istop; ++i) {
        const i32 nabor = adj(i);
        if (nabor == 0) break;
        if (g.marker(nabor) >= tag) continue;
        g.marker(nabor) = static_cast<i32>(tag);
        if (g.dforw(nabor) >= 0) {
          deg += g.qsize(nabor);
          continue;
        }
        link = nabor;
        more = true;
        while (more) {
          more = false;
          const i64 jstrt = g.xadj(link);
          const i64 jstop = g.xadj(link + 1) - 1;
          for (i64 j = jstrt; j <= jstop; ++j) {
            const i32 node = adj(j);
            if (node < 0) {
              link = -node;
              more = true;
              break;
            }
            if (node == 0) break;
            // Also skips the nodes of the current element, marked mtag and already in deg0.
            if (g.marker(node) >= tag) continue;
            g.marker(node) = static_cast<i32>(tag);
            deg += g.qsize(node);
          }
        }
      }
      insert_degree(g, enode, deg, mdeg);
    }
    // Moves past the tags used for this element, so its marks read as old for the next one.
    tag = mtag;
    elmnt = g.llist(elmnt);
  }
}

}  // namespace

// Builds the starting state: every node has size 1 and is pushed onto the front of the bucket for
// its degree plus one.
void mmdint(i32 n, const i32* xadj_, i32* dhead_, i32* dforw_, i32* dbakw_, i32* qsize_,
            i32* llist_, i32* marker_) {
  auto xadj = one(xadj_);
  auto dhead = one(dhead_);
  auto dforw = one(dforw_);
  auto dbakw = one(dbakw_);
  for (i64 node = 1; node <= n; ++node) {
    dhead(node) = 0;
    qsize_[node - 1] = 1;
    marker_[node - 1] = 0;
    llist_[node - 1] = 0;
  }
  for (i32 node = 1; node <= n; ++node) {
    // A node with 3 neighbours goes to bucket 4, and one without any to bucket 1. The cap at n
    // keeps the index inside dhead.
    const i32 ndeg = std::min<i32>(xadj(node + 1) - xadj(node) + 1, n);
    const i32 fnode = dhead(ndeg);
    dforw(node) = fnode;
    dhead(ndeg) = node;
    if (fnode > 0) dbakw(fnode) = node;
    dbakw(node) = -ndeg;
  }
}

// Expects invp to hold -number for eliminated nodes and -parent for merged ones, with qsize 0
// marking the merged. The old content of perm is not used.
void mmdnum(i32 n, i32* perm_, i32* invp_, const i32* qsize_) {
  auto perm = one(perm_);
  auto invp = one(invp_);
  auto qsize = one(qsize_);
  for (i64 node = 1; node <= n; ++node) {
    perm(node) = qsize(node) <= 0 ? invp(node) : -invp(node);
  }
  for (i64 node = 1; node <= n; ++node) {
    if (perm(node) > 0) continue;
    i32 father = static_cast<i32>(node);
    while (perm(father) <= 0) father = -perm(father);
    const i32 root = father;
    // Merged nodes take the numbers following their root's, which the main loop left free by
    // advancing num by qsize. A root numbered 5 with size 3 gives 6 and 7 to its two merged nodes.
    const i32 num = perm(root) + 1;
    invp(node) = -num;
    perm(root) = num;
    father = static_cast<i32>(node);
    // Points the nodes on the path straight at the root, so later climbs are short.
    for (;;) {
      const i32 nextf = -perm(father);
      if (nextf <= 0) break;
      perm(father) = -root;
      father = nextf;
    }
  }
  for (i32 node = 1; node <= n; ++node) {
    const i32 num = -invp(node);
    invp(node) = num;
    perm(num) = node;
  }
}

namespace {

// Puts every node still to be numbered into the bucket of its exact external
// degree (increasing node order): the constrained nodes, kept out of the
// buckets and the degree updates so far, then compete with the rest.
void release_constraints(const Mmd& g, i64& tag, i32& mdeg) {
  // First empties the buckets of live nodes, whose stored degrees may be out of date; the second
  // loop computes them anew.
  for (i32 node = 1; node <= g.n; ++node) {
    if (g.qsize(node) <= 0 || g.dforw(node) < 0) continue;
    const i32 pvnode = g.dbakw(node);
    if (pvnode != 0 && pvnode != -g.maxint) {
      const i32 nxnode = g.dforw(node);
      if (nxnode > 0) g.dbakw(nxnode) = pvnode;
      if (pvnode > 0) g.dforw(pvnode) = nxnode;
      if (pvnode < 0) g.dhead(-pvnode) = nxnode;
    }
    g.dbakw(node) = 0;
  }
  for (i32 node = 1; node <= g.n; ++node) {
    if (g.qsize(node) <= 0 || g.dforw(node) < 0) continue;
    if (++tag >= g.maxint) {
      tag = 1;
      reset_markers(g);
    }
    g.marker(node) = static_cast<i32>(tag);
    i64 deg = 0;
    for (i64 i = g.xadj(node); i < g.xadj(node + 1); ++i) {
      const i32 nabor = g.adj(i);
      // The list of a live node stays within its own storage, so only 0 ends it early; links to
      // other storage occur in element lists.
      if (nabor <= 0) break;
      if (g.marker(nabor) >= tag) continue;
      g.marker(nabor) = static_cast<i32>(tag);
      if (g.dforw(nabor) >= 0) {
        deg += g.qsize(nabor);
        continue;
      }
      i32 link = nabor;
      bool more = true;
      while (more) {
        more = false;
        for (i64 j = g.xadj(link); j < g.xadj(link + 1); ++j) {
          const i32 x = g.adj(j);
          if (x < 0) {
            link = -x;
            more = true;
            break;
          }
          if (x == 0) break;
          if (g.marker(x) >= tag) continue;
          g.marker(x) = static_cast<i32>(tag);
          deg += g.qsize(x);
        }
      }
    }
    // Adds the node's own size because insert_degree takes it off again.
    insert_degree(g, node, deg + g.qsize(node), mdeg);
  }
}

// Minimum degree, with the nodes of positive constraint held back until only
// they are left (constraint null or c 0: plain multiple minimum degree).
i64 order_min_degree(i32 n, const i32* xadj, i32* adjncy, i32* invp, i32* perm, i32 delta,
                     i32 maxint, const MinimumDegreeWork& w, i32* constraint, i32 c) {
  if (n <= 0) return 0;
  // invp and perm serve as the forward and backward bucket links until mmdnum rewrites them. With
  // c at 0 the constraint pointer is null, which turns every constraint test off.
  Mmd g{one(xadj), one(adjncy), one(w.dhead), one(invp), one(perm),
        one(w.qsize), one(w.llist), one(w.marker), n, maxint > 0 ? maxint : 2147483647,
        One<i32>{c > 0 ? constraint : nullptr}};
  i64 nofsub = 0;
  mmdint(n, xadj, w.dhead, invp, perm, w.qsize, w.llist, w.marker);
  i32 num = 1;
  // Isolated nodes first, in bucket order (constrained or not).
  i32 nextmd = g.dhead(1);
  while (nextmd > 0) {
    const i32 mdnode = nextmd;
    nextmd = g.dforw(mdnode);
    // Keeps numbered isolated nodes out of the scans, even across a marker reset.
    g.marker(mdnode) = g.maxint;
    g.dforw(mdnode) = -num;
    ++num;
  }
  if (num <= n) {
    i64 tag = 1;
    g.dhead(1) = 0;
    i32 mdeg = 2;
    bool done = false;
    while (!done) {
      while (mdeg <= n && g.dhead(mdeg) <= 0) ++mdeg;
      if (mdeg > n && g.constraint.p != nullptr) {
        // Only held-back nodes are left.
        g.constraint.p = nullptr;
        // Starts above every bucket so that the insertions can lower mdeg to the true minimum.
        mdeg = n + 1;
        release_constraints(g, tag, mdeg);
        continue;
      }
      if (mdeg > n) {
        // Not reached for a consistent graph; number whatever is left so
        // that the result stays a permutation.
        for (i32 node = 1; node <= n; ++node) {
          if (g.qsize(node) > 0 && g.dforw(node) >= 0) {
            g.dforw(node) = -num;
            num += g.qsize(node);
          }
        }
        break;
      }
      // One round takes nodes from buckets up to this limit before degrees are updated. Nodes
      // reached by an elimination leave the buckets, so those eliminated in one round are not
      // adjacent to each other.
      const i32 mdlmt = mdeg + delta;
      i32 ehead = 0;
      for (;;) {
        const i32 mdnode = g.dhead(mdeg);
        if (mdnode <= 0) {
          ++mdeg;
          if (mdeg > mdlmt || mdeg > n) break;
          continue;
        }
        nextmd = g.dforw(mdnode);
        g.dhead(mdeg) = nextmd;
        if (nextmd > 0) g.dbakw(nextmd) = -mdeg;
        if (g.constrained(mdnode)) {
          g.dbakw(mdnode) = 0;  // out of the buckets, waiting
          continue;
        }
        g.dforw(mdnode) = -num;
        // Adds the external degree, mdeg - 1, and the node's qsize - 1 companions. Bucket 4 with
        // size 2 adds 3 + 1 = 4.
        nofsub += mdeg + g.qsize(mdnode) - 2;
        // This node and its merged companions use up the remaining numbers, so no elimination is
        // needed: with n = 10, num = 8 and size 3, 11 > 10.
        if (num + g.qsize(mdnode) > n) {
          done = true;
          break;
        }
        ++tag;
        if (tag >= g.maxint) {
          tag = 1;
          reset_markers(g);
        }
        mmdelm(g, mdnode, static_cast<i32>(tag));
        // Has to follow mmdelm, which may have merged more nodes into mdnode and raised its size.
        num += g.qsize(mdnode);
        g.llist(mdnode) = ehead;
        ehead = mdnode;
        // A negative delta means a degree update after every single elimination.
        if (delta < 0) break;
      }
      if (done || num > n) break;
      mmdupd(g, ehead, delta, mdeg, tag);
      // Once n - c nodes are numbered, only held-back ones can remain. With n = 10 and c = 3 this
      // happens at num = 8. If fewer than c distinct nodes were marked, the empty-bucket case
      // above may release them instead.
      if (g.constraint.p != nullptr && num - 1 >= n - c) {
        g.constraint.p = nullptr;
        release_constraints(g, tag, mdeg);
      }
    }
  }
  if (constraint != nullptr && c > 0) {
    for (i32 k = 0; k < n; ++k) constraint[k] = 0;
  }
  // Must come last, as it overwrites the bucket links and merge links held in perm and invp.
  mmdnum(n, perm, invp, w.qsize);
  return nofsub;
}

}  // namespace

// adjncy is used as workspace and does not survive the call. The return value is the sum of the
// subscript counts, 0 for n <= 0.
i64 genmmd(i32 n, const i32* xadj, i32* adjncy, i32* invp, i32* perm, i32 delta, i32 maxint,
           const MinimumDegreeWork& w) {
  return order_min_degree(n, xadj, adjncy, invp, perm, delta, maxint, w, nullptr, 0);
}

i64 cmd(i32 n, const i32* xadj, i32* adjncy, i32* invp, i32* perm, i32 delta, i32 maxint,
        const MinimumDegreeWork& w, i32 c, i32* constraint) {
  c = std::clamp<i32>(c, 0, std::max<i32>(n, 0));
  // Reads the incoming order from perm before the ordering reuses that array as backward links.
  cmdint(n, c, perm, constraint);
  return order_min_degree(n, xadj, adjncy, invp, perm, delta, maxint, w, constraint, c);
}

// Marks the nodes in the last c positions of perm: for n = 10 and c = 3, those at positions 8, 9
// and 10. The stored value is the position, but the ordering tests only whether it is positive.
void cmdint(i32 n, i32 c, const i32* perm, i32* constraint) {
  for (i32 k = 0; k < n; ++k) constraint[k] = 0;
  c = std::clamp<i32>(c, 0, std::max<i32>(n, 0));
  for (i32 k = n - c + 1; k <= n; ++k) {
    const i32 node = perm[k - 1];
    // Entries outside 1..n are ignored, so fewer than c nodes may end up marked.
    if (node >= 1 && node <= n) constraint[node - 1] = k;
  }
}

}  // namespace velquor

using velquor::i32;

extern "C" {

VELQUOR_EXPORT void pmmd_velquor_(const i32* n, const i32*, const i32*, const i32* xadj, i32* adjncy, i32* invp,
                                  i32* perm, const i32* delta, i32* dhead, i32* qsize, i32* llist, i32* marker,
                                  const i32* maxint, i32* nofsub) try {
  // The count is summed in 64 bits and capped when stored in the 32-bit result.
  const velquor::i64 s = velquor::genmmd(*n, xadj, adjncy, invp, perm, *delta, *maxint,
                                         velquor::MinimumDegreeWork{dhead, qsize, llist, marker});
  *nofsub = static_cast<i32>(std::min<velquor::i64>(s, velquor::int32_limit));
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void gepmmd_velquor_(const i32* n, const i32*, const i32*, const i32*, const i32* xadj, const i32*,
                                    const i32* maxint, const i32* delta, i32* invp, i32* perm, const i32*, i32* dhead,
                                    i32* qsize, i32* llist, i32* marker, const i32*, i32* adjncy, const i32*,
                                    const i32*, const i32*) try {
  // This entry discards the subscript count; results come back only through invp and perm.
  velquor::genmmd(*n, xadj, adjncy, invp, perm, *delta, *maxint,
                  velquor::MinimumDegreeWork{dhead, qsize, llist, marker});
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void mmdint_velquor_(const i32* n, const i32* xadj, const i32*, i32* dhead, i32* dforw, i32* dbakw,
                                    i32* qsize, i32* llist, i32* marker) try {
  velquor::mmdint(*n, xadj, dhead, dforw, dbakw, qsize, llist, marker);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void mmdnum_velquor_(const i32* n, i32* perm, i32* invp, const i32* qsize) try {
  velquor::mmdnum(*n, perm, invp, qsize);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
