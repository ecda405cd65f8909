// Elimination-tree tools (see etree_tools.hpp).
//
// Why a rotation keeps the fill: let P be the path from x up to an ancestor
// a, S = struct(x), and let the positions 1..a be renumbered: those off P
// in order, then P without x in order, then x; positions above a stay.
// A position v off P below a: an F-neighbour of v on P at a smaller
// position would make v an ancestor of it, so on P; hence v's higher
// neighbours are the same set as before, still a clique.  An ancestor k on
// P keeps its higher neighbours and gains x when k is in S; that set is a
// clique exactly when x is adjacent to every higher neighbour of k, that is
// struct(k) lies inside S.  Since S is a clique of F, struct(k) already
// holds every element of S above k, so the test reduces to colcnt(k) - 1 =
// the number of elements of S above k.  x's higher neighbours are the part
// of S above a, a clique.  Positions above a are untouched.  Every
// position then has a clique of higher neighbours in F: the new ordering
// is a perfect elimination ordering of F, and the filled graph of the
// matrix under it lies inside F.
#include "analysis/etree_tools.hpp"
#include "common/threads.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "analysis/supernodes.hpp"
#include "common/export.hpp"
#include "common/entry_guard.hpp"

namespace velquor {

i32 treeht(i32 n, const i32* parent_, i32* depth_) {
  auto parent = one(parent_);
  auto depth = one(depth_);
  for (i32 j = 1; j <= n; ++j)
    if (parent(j) != 0 && (parent(j) <= j || parent(j) > n)) return -1;
  // Parents have larger numbers: from the top down every parent's depth is
  // known before its children's.
  i32 height = 0;
  for (i32 j = n; j >= 1; --j) {
    depth(j) = parent(j) == 0 ? 1 : depth(parent(j)) + 1;
    height = std::max(height, depth(j));
  }
  return height;
}

i32 etst(i32 n, i32 root, const i32* fson_, i32* brothr_, i32* invpos_, i32* parent_, i32* stack_) {
  auto fson = one(fson_);
  auto brothr = one(brothr_);
  auto invpos = one(invpos_);
  auto parent = one(parent_);
  auto stack = one(stack_);
  if (n <= 0 || root < 1 || root > n) return 0;
  for (i32 j = 1; j <= n; ++j) invpos(j) = 0;
  auto valid = [&](i32 v) { return v >= 1 && v <= n && invpos(v) == 0; };
  i32 num = 0;
  i32 top = 0;
  i32 node = root;
  bool more = true;
  while (more) {
    // Down the first sons, stacking the nodes passed (a node met twice, or
    // a son outside 1..n, ends the descent: lists that are not a forest).
    while (valid(node) && top < n) {
      stack(++top) = node;
      node = fson(node);
    }
    // Number the node on top, then continue with its next brother.
    more = false;
    while (top > 0) {
      node = stack(top--);
      if (invpos(node) == 0) invpos(node) = ++num;
      node = brothr(node);
      if (valid(node)) {
        more = true;
        break;
      }
    }
  }
  // Nodes the walk did not reach are numbered after the others; brothr
  // becomes the renumbered parent vector, then replaces parent.
  for (i32 j = 1; j <= n; ++j)
    if (invpos(j) == 0) invpos(j) = ++num;
  for (i32 j = 1; j <= n; ++j) {
    const i32 p = parent(j);
    brothr(invpos(j)) = (p >= 1 && p <= n) ? invpos(p) : 0;
  }
  for (i32 j = 1; j <= n; ++j) parent(j) = brothr(j);
  return n;
}

void etree_by_domains(i32 n, i32 parts, const i32* table_, const i32* xadj_, const i32* adjncy_,
                      const i32* perm_, const i32* invp_, i32* parent_, i32* ancestor_, i32 threads) {
  auto table = one(table_);
  auto full = [&] {
    for (i32 i = 1; i <= n; ++i) liu_step(i, 1, false, xadj_, adjncy_, perm_, invp_, parent_, ancestor_);
  };
  // The ranges in increasing order of their first position (a short table:
  // insertion sort), each inside 1..n and none overlapping the next.
  if (parts < 0) {
    full();
    return;
  }
  std::vector<i32> order(static_cast<std::size_t>(parts));
  for (i32 d = 1; d <= parts; ++d) {
    const i32 f = table(2 * d - 1), l = table(2 * d);
    if (f < 1 || l > n || f > l + 1) {
      full();
      return;
    }
    i32 at = d - 1;
    while (at > 0 && table(2 * order[at - 1] - 1) > f) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = d;
  }
  i32 covered = 0;  // last position of the ranges so far
  for (const i32 d : order) {
    if (table(2 * d) < table(2 * d - 1)) continue;  // empty
    if (table(2 * d - 1) <= covered) {
      full();
      return;
    }
    covered = table(2 * d);
  }
  // Each domain needs only its own rows: side by side.  A neighbour below
  // the domain's range means the table was no partition (the tree is then
  // found over all positions; it is the same tree).
  bool partition = true;
  const i32 team = within_call(std::max<i32>(1, std::min(threads, parts)));
  auto domain = [&](i32 d) {
    const i32 f = table(2 * d - 1);
    bool ok = true;
    for (i32 i = f; i <= table(2 * d) && ok; ++i) {
      ok = liu_step(i, f, true, xadj_, adjncy_, perm_, invp_, parent_, ancestor_);
    }
    return ok;
  };
  if (team > 1) {
#pragma omp parallel for num_threads(team) schedule(dynamic, 1) reduction(&& : partition)
    for (i32 d = 1; d <= parts; ++d) {
      if (partition) partition = domain(d);
    }
  } else {
    for (i32 d = 1; d <= parts && partition; ++d) partition = domain(d);
  }
  if (!partition) {
    full();
    return;
  }
  // The positions outside every domain, in increasing order with all their
  // neighbours: a row climbs from a domain node only through links inside
  // that domain, whose range lies wholly below it.
  i32 next = 1;
  for (const i32 d : order) {
    const i32 f = table(2 * d - 1), l = table(2 * d);
    if (l < f) continue;
    for (i32 i = next; i < f; ++i) liu_step(i, 1, false, xadj_, adjncy_, perm_, invp_, parent_, ancestor_);
    next = l + 1;
  }
  for (i32 i = next; i <= n; ++i) liu_step(i, 1, false, xadj_, adjncy_, perm_, invp_, parent_, ancestor_);
}

void etee2(i32 n, i32 parts, const i32* table, const i32* xadj, const i32* adjncy, const i32* perm,
           const i32* invp, i32* parent, i32* ancestor) {
  etree_by_domains(n, parts, table, xadj, adjncy, perm, invp, parent, ancestor, 1);
}

i32 prtee(i32 n, i32 parts, i32* table_, i32* perm_, i32* invp_, i32* work_) {
  auto table = one(table_);
  auto group = one(work_);
  if (parts < 0) return -1;
  for (i32 i = 1; i <= n; ++i) group(i) = 0;
  for (i32 d = 1; d <= parts; ++d) {
    const i32 f = table(2 * d - 1), l = table(2 * d);
    if (f < 1 || l > n || f > l + 1) return -1;
    for (i32 i = f; i <= l; ++i) {
      if (group(i) != 0) return -1;
      group(i) = d;
    }
  }
  // New position of every old position, group after group; the old
  // positions in no group come last.  invp(node) := new position of its old
  // position, then perm is its inverse.
  std::vector<i32> newpos(static_cast<std::size_t>(n) + 1, 0);
  i32 next = 0;
  for (i32 d = 1; d <= parts; ++d) {
    const i32 f = table(2 * d - 1), l = table(2 * d);
    table(2 * d - 1) = next + 1;
    for (i32 i = f; i <= l; ++i) newpos[i] = ++next;
    table(2 * d) = next;
  }
  for (i32 i = 1; i <= n; ++i)
    if (group(i) == 0) newpos[i] = ++next;
  for (i32 i = 1; i <= n; ++i) group(i) = newpos[i];
  invinv(n, invp_, work_, perm_);
  return 0;
}

void reachp(i32 x, const i32* xadj_, const i32* adjncy_, const i32* perm_, const i32* invp_, i32* marker_,
            i32& nreach, i32* rchset_, i32* stack_) {
  auto xadj = one(xadj_);
  auto adj = one(adjncy_);
  auto perm = one(perm_);
  auto invp = one(invp_);
  auto marker = one(marker_);
  auto rchset = one(rchset_);
  auto stack = one(stack_);
  nreach = 0;
  i32 top = 0;
  stack(++top) = x;
  marker(x) = 1;
  // stack(1..top) collects the positions below x that were entered; they
  // are all expanded, in the order they were found.
  for (i32 s = 1; s <= top; ++s) {
    const i32 node = perm(stack(s));
    for (i64 k = xadj(node); k < xadj(node + 1); ++k) {
      const i32 p = invp(adj(k));
      if (marker(p) != 0) continue;
      marker(p) = 1;
      if (p > x) {
        rchset(++nreach) = p;
      } else {
        stack(++top) = p;
      }
    }
  }
  for (i32 s = 1; s <= top; ++s) marker(stack(s)) = 0;
  for (i32 r = 1; r <= nreach; ++r) marker(rchset(r)) = 0;
  std::sort(rchset_, rchset_ + nreach);
}

void invinv(i32 n, i32* invp_, const i32* invp2_, i32* perm_) {
  auto invp = one(invp_);
  auto invp2 = one(invp2_);
  auto perm = one(perm_);
  for (i32 i = 1; i <= n; ++i) invp(i) = invp2(invp(i));
  for (i32 i = 1; i <= n; ++i) perm(invp(i)) = i;
}

bool etrotn(i32 n, i32 x, const i32* xadj, const i32* adjncy, i32* perm, i32* invp, const i32* parent_,
            const i32* colcnt_, i32* work) {
  auto parent = one(parent_);
  auto colcnt = one(colcnt_);
  if (x < 1 || x > n || parent(x) == 0) return false;
  i32* marker = work;
  i32* rchset = work + n;
  i32* stack = work + 2 * static_cast<i64>(n);
  i32* invp2_ = work + 3 * static_cast<i64>(n);
  for (i32 i = 0; i < n; ++i) marker[i] = 0;
  i32 m = 0;
  reachp(x, xadj, adjncy, perm, invp, marker, m, rchset, stack);
  // The highest ancestor a up to which every element of struct(x) passes
  // the test (the root when all do).
  i32 fail = 0;
  for (i32 r = 0; r < m && fail == 0; ++r)
    if (colcnt(rchset[r]) - 1 != m - 1 - r) fail = rchset[r];
  i32 a = x;
  while (parent(a) != 0 && parent(a) != fail) a = parent(a);
  if (a == x) return false;
  // New positions up to a: off the path in order, then the ancestors up to
  // a in order, then x; positions above a keep theirs.
  auto on_path = one(marker);
  for (i32 k = x; k != a; k = parent(k)) on_path(k) = 1;
  on_path(a) = 1;
  auto invp2 = one(invp2_);
  i32 next = 0;
  for (i32 i = 1; i <= a; ++i)
    if (on_path(i) == 0) invp2(i) = ++next;
  for (i32 k = parent(x); k != parent(a); k = parent(k)) invp2(k) = ++next;
  invp2(x) = ++next;
  for (i32 i = a + 1; i <= n; ++i) invp2(i) = i;
  for (i32 i = 1; i <= n; ++i) on_path(i) = 0;
  invinv(n, invp, invp2_, perm);
  return true;
}

namespace {

// Tree and height of an ordering.
i32 tree_height(i32 n, const i32* xadj, const i32* adjncy, const i32* perm, const i32* invp, i32* parent,
                i32* ancestor, i32* depth) {
  etep(n, xadj, adjncy, perm, invp, parent, ancestor);
  return treeht(n, parent, depth);
}

}  // namespace

i32 petrot(i32 n, const i32* xadj, const i32* adjncy, i32* perm, i32* invp, i32* work) {
  if (n <= 1) return n;
  const i64 N = n;
  i32* parent = work;
  i32* depth = work + N;
  i32* colcnt = work + 2 * N;
  i32* scratch = work + 3 * N;       // 2n: ancestor, then marker and rowcnt of the counts
  i32* rot = work + 3 * N;           // 4n: work of etrotn, after the counts
  const i32 height = tree_height(n, xadj, adjncy, perm, invp, parent, scratch, depth);
  lnnt(n, xadj, adjncy, perm, invp, parent, scratch, scratch + N, colcnt);
  // The deepest position and its path to the root, candidates taken by
  // their distance from the middle of the path.
  i32 deepest = 1;
  for (i32 j = 1; j <= n; ++j)
    if (depth[j - 1] > depth[deepest - 1]) deepest = j;
  std::vector<i32> path;
  for (i32 k = deepest; k != 0; k = parent[k - 1]) path.push_back(k);
  const i32 middle = static_cast<i32>(path.size()) / 2;
  std::vector<i32> order(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) order[i] = static_cast<i32>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](i32 a, i32 b) { return std::abs(a - middle) < std::abs(b - middle); });
  // Each candidate is rotated on copies; the first one that lowers the
  // height is kept.
  std::vector<i32> p2(perm, perm + n), q2(invp, invp + n), parent2(N), anc2(N), depth2(N);
  constexpr int max_tries = 16;
  int tries = 0;
  for (const i32 idx : order) {
    const i32 x = path[static_cast<std::size_t>(idx)];
    std::copy(perm, perm + n, p2.begin());
    std::copy(invp, invp + n, q2.begin());
    if (!etrotn(n, x, xadj, adjncy, p2.data(), q2.data(), parent, colcnt, rot)) continue;
    const i32 h = tree_height(n, xadj, adjncy, p2.data(), q2.data(), parent2.data(), anc2.data(), depth2.data());
    if (h < height) {
      std::copy(p2.begin(), p2.end(), perm);
      std::copy(q2.begin(), q2.end(), invp);
      return h;
    }
    if (++tries >= max_tries) break;
  }
  return height;
}

i32 genhtd(i32 n, const i32* xadj, const i32* adjncy, i32* perm, i32* invp, i32* work) {
  if (n <= 1) return n;
  i32 height = tree_height(n, xadj, adjncy, perm, invp, work, work + n, work + 2 * static_cast<i64>(n));
  // Every pass that continues lowers the height by at least one.
  for (;;) {
    const i32 h = petrot(n, xadj, adjncy, perm, invp, work);
    if (h >= height) return height;
    height = h;
  }
}

}  // namespace velquor

using velquor::i32;

extern "C" {

// (n, parent, depth work (n), height out)
VELQUOR_EXPORT void treeht_velquor_(const i32* n, const i32* parent, i32* depth, i32* height) try {
  *height = velquor::treeht(*n, parent, depth);
} VELQUOR_CATCH(velquor::fail_with_message())

// (n, root, fson, brothr, invpos, parent, stack)
VELQUOR_EXPORT void etst_velquor_(const i32* n, const i32* root, const i32* fson, i32* brothr, i32* invpos,
                                  i32* parent, i32* stack) try {
  velquor::etst(*n, *root, fson, brothr, invpos, parent, stack);
} VELQUOR_CATCH(velquor::fail_with_message())

// (n, parts, table, xadj, adjncy, perm, invp, parent, ancestor)
VELQUOR_EXPORT void etee2_velquor_(const i32* n, const i32* parts, const i32* table, const i32* xadj,
                                   const i32* adjncy, const i32* perm, const i32* invp, i32* parent, i32* ancestor) try {
  velquor::etee2(*n, *parts, table, xadj, adjncy, perm, invp, parent, ancestor);
} VELQUOR_CATCH(velquor::fail_with_message())

// (n, parts, table, perm, invp, work (n), error: 0, or -1 for a bad table)
VELQUOR_EXPORT void prtee_velquor_(const i32* n, const i32* parts, i32* table, i32* perm, i32* invp, i32* work,
                                   i32* error) try {
  *error = velquor::prtee(*n, *parts, table, perm, invp, work);
} VELQUOR_CATCH(velquor::fail_with_status(error, -1, -1))

// (x, xadj, adjncy, perm, invp, marker (n, zero), nreach out, rchset out, stack (n))
VELQUOR_EXPORT void reachp_velquor_(const i32* x, const i32* xadj, const i32* adjncy, const i32* perm,
                                    const i32* invp, i32* marker, i32* nreach, i32* rchset, i32* stack) try {
  velquor::reachp(*x, xadj, adjncy, perm, invp, marker, *nreach, rchset, stack);
} VELQUOR_CATCH(velquor::fail_with_message())

// (n, invp, invp2, perm)
VELQUOR_EXPORT void invinv_velquor_(const i32* n, i32* invp, const i32* invp2, i32* perm) try {
  velquor::invinv(*n, invp, invp2, perm);
} VELQUOR_CATCH(velquor::fail_with_message())

// (n, x, xadj, adjncy, perm, invp, parent, colcnt, rotated out (1/0), work (4n))
VELQUOR_EXPORT void etrotn_velquor_(const i32* n, const i32* x, const i32* xadj, const i32* adjncy, i32* perm,
                                    i32* invp, const i32* parent, const i32* colcnt, i32* rotated, i32* work) try {
  *rotated = velquor::etrotn(*n, *x, xadj, adjncy, perm, invp, parent, colcnt, work) ? 1 : 0;
} VELQUOR_CATCH(velquor::fail_with_message())

// (n, xadj, adjncy, perm, invp, height out, work (8n))
VELQUOR_EXPORT void petrot_velquor_(const i32* n, const i32* xadj, const i32* adjncy, i32* perm, i32* invp,
                                    i32* height, i32* work) try {
  *height = velquor::petrot(*n, xadj, adjncy, perm, invp, work);
} VELQUOR_CATCH(velquor::fail_with_message())

// (n, xadj, adjncy, perm, invp, height out, work (8n))
VELQUOR_EXPORT void genhtd_velquor_(const i32* n, const i32* xadj, const i32* adjncy, i32* perm, i32* invp,
                                    i32* height, i32* work) try {
  *height = velquor::genhtd(*n, xadj, adjncy, perm, invp, work);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
