// k-way domain decomposition with the interface ordered last.
//
// The pattern is symmetrised (row and column of every vertex, diagonal left
// out), partitioned into k parts by METIS's k-way partitioner, and the cut
// edges are turned into a vertex separator: vertices are visited in a
// reproducible pseudo-random order, and a boundary vertex leaves the
// interface unless it still has an interface-free neighbour in another
// part or more neighbours in other parts still in the interface than the
// graph's average degree (at least 8).  The order is the interior of part
// 0, ..., of part k-1, then the interface grouped by part, each group in
// increasing vertex number.
#include <metis.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <random>
#include <vector>

#include "common/index_types.hpp"
#include "common/c_random.hpp"
#include "common/export.hpp"
#include "ordering/nested_dissection.hpp"
#include "common/entry_guard.hpp"

static_assert(sizeof(idx_t) == sizeof(int), "METIS must be built with 32-bit indices");

namespace velquor {

namespace {

// Union of the row and the column of every vertex, without the vertex.
void make_symmetric(i32 n, const i32* xadj, const i32* adjncy, i32 base, std::vector<i32>& sxadj,
                    std::vector<i32>& sadjncy) {
  const i64 nnz = static_cast<i64>(xadj[n]) - base;
  std::vector<i32> tptr(static_cast<std::size_t>(n) + 1, 0);
  auto ok = [&](i32 j) { return j >= 0 && j < n; };
  for (i64 e = 0; e < nnz; ++e) {
    if (ok(adjncy[e] - base)) ++tptr[static_cast<std::size_t>(adjncy[e] - base) + 1];
  }
  for (i32 i = 0; i < n; ++i) tptr[static_cast<std::size_t>(i) + 1] += tptr[static_cast<std::size_t>(i)];
  std::vector<i32> tcol(static_cast<std::size_t>(nnz));
  {
    std::vector<i32> next(tptr.begin(), tptr.end() - 1);
    for (i32 i = 0; i < n; ++i) {
      for (i64 e = xadj[i] - base; e < xadj[i + 1] - base; ++e) {
        if (ok(adjncy[e] - base)) tcol[static_cast<std::size_t>(next[static_cast<std::size_t>(adjncy[e] - base)]++)] = i;
      }
    }
  }
  sxadj.assign(static_cast<std::size_t>(n) + 1, 0);
  sadjncy.clear();
  sadjncy.reserve(static_cast<std::size_t>(2 * nnz));
  std::vector<i32> mark(static_cast<std::size_t>(n), -1);
  for (i32 k = 0; k < n; ++k) {
    const std::size_t first = sadjncy.size();
    auto add = [&](i32 j) {
      if (!ok(j) || j == k || mark[static_cast<std::size_t>(j)] == k) return;
      mark[static_cast<std::size_t>(j)] = k;
      sadjncy.push_back(j);
    };
    for (i64 e = xadj[k] - base; e < xadj[k + 1] - base; ++e) add(adjncy[e] - base);
    for (i32 e = tptr[static_cast<std::size_t>(k)]; e < tptr[static_cast<std::size_t>(k) + 1]; ++e) {
      add(tcol[static_cast<std::size_t>(e)]);
    }
    std::sort(sadjncy.begin() + static_cast<std::ptrdiff_t>(first), sadjncy.end());
    sxadj[static_cast<std::size_t>(k) + 1] = static_cast<i32>(sadjncy.size());
  }
}

// Parts of the symmetric graph.  One part, more parts than vertices and an
// edgeless graph are answered here (METIS is not asked for them).
void partition(i32 n, std::vector<i32>& sxadj, std::vector<i32>& sadjncy, i32 nparts,
               std::vector<i32>& part) {
  part.assign(static_cast<std::size_t>(n), 0);
  if (nparts <= 1 || n == 0) return;
  if (nparts >= n) {
    for (i32 v = 0; v < n; ++v) part[static_cast<std::size_t>(v)] = v;
    return;
  }
  auto blocks = [&] {
    for (i32 v = 0; v < n; ++v) {
      part[static_cast<std::size_t>(v)] = static_cast<i32>(static_cast<i64>(v) * nparts / n);
    }
  };
  if (sxadj[static_cast<std::size_t>(n)] == 0) {
    blocks();
    return;
  }
  idx_t options[METIS_NOPTIONS];
  METIS_SetDefaultOptions(options);
  options[METIS_OPTION_NUMBERING] = 0;
  idx_t nv = n;
  idx_t ncon = 1;
  idx_t np = nparts;
  idx_t cut = 0;
  int status = METIS_OK;
  {
    const std::lock_guard<std::mutex> lock(c_random_mutex());
    status = METIS_PartGraphKway(&nv, &ncon, sxadj.data(), sadjncy.data(), nullptr, nullptr, nullptr, &np, nullptr,
                                 nullptr, options, &cut, part.data());
  }
  if (status != METIS_OK) {
    blocks();
  }
  for (i32 v = 0; v < n; ++v) {
    if (part[static_cast<std::size_t>(v)] < 0 || part[static_cast<std::size_t>(v)] >= nparts) {
      blocks();
      return;
    }
  }
}

}  // namespace

i32 domain_decomposition(i32 n, const i32* xadj, const i32* adjncy, i32 base, i32 nparts, i32* perm,
                         i32* iperm, i32* dptr, i32* edgecut) {
  if (nparts < 1) nparts = 1;
  for (i32 d = 0; d <= nparts; ++d) dptr[d] = 0;
  *edgecut = 0;
  if (n <= 0) return 0;
  std::vector<i32> sxadj, sadjncy, part;
  make_symmetric(n, xadj, adjncy, base, sxadj, sadjncy);
  partition(n, sxadj, sadjncy, nparts, part);
  i64 cut = 0;
  // perm serves as the interface mark.
  for (i32 v = 0; v < n; ++v) {
    perm[v] = 0;
    const i32 pv = part[static_cast<std::size_t>(v)];
    for (i32 e = sxadj[static_cast<std::size_t>(v)]; e < sxadj[static_cast<std::size_t>(v) + 1]; ++e) {
      if (part[static_cast<std::size_t>(sadjncy[static_cast<std::size_t>(e)])] != pv) {
        perm[v] = 1;
        ++cut;
      }
    }
  }
  *edgecut = static_cast<i32>(cut / 2);
  // Reproducible pseudo-random visiting order: blocks of four swapped.
  for (i32 v = 0; v < n; ++v) iperm[v] = v;
  if (n >= 5) {
    std::minstd_rand gen(4321);
    const i32 rounds = (n + 15) / 16;
    for (i32 r = 0; r < rounds; ++r) {
      const i32 u = static_cast<i32>((gen() / 8) % static_cast<std::uint32_t>(n - 4));
      const i32 w = static_cast<i32>((gen() / 8) % static_cast<std::uint32_t>(n - 4));
      for (i32 i = 0; i < 4; ++i) std::swap(iperm[u + i], iperm[w + i]);
    }
  }
  std::vector<i64> interior(static_cast<std::size_t>(nparts), 0), interface(static_cast<std::size_t>(nparts), 0);
  // A vertex that would leave the interface while more of its neighbours in
  // other parts than `crowd` are still in it stays instead: taking it out
  // would keep all of them in the interface (each then has an interior
  // neighbour in another part), and its elimination inside its domain would
  // join them into one dense block (a dense row and column made the factor
  // of an arrow matrix quadratic in n).  The bound is the graph's average
  // degree, at least 8, so that vertices of ordinary degree follow the
  // plain rule and graphs without a dense vertex keep their decomposition.
  const i64 crowd = std::max<i64>(8, static_cast<i64>(sxadj[static_cast<std::size_t>(n)]) / n);
  for (i32 k = 0; k < n; ++k) {
    const i32 v = iperm[k];
    const i32 pv = part[static_cast<std::size_t>(v)];
    if (perm[v] == 1) {
      bool stays = false;
      i64 marked = 0;
      for (i32 e = sxadj[static_cast<std::size_t>(v)]; e < sxadj[static_cast<std::size_t>(v) + 1]; ++e) {
        const i32 u = sadjncy[static_cast<std::size_t>(e)];
        if (part[static_cast<std::size_t>(u)] == pv) continue;
        if (perm[u] == 0 || ++marked > crowd) {
          stays = true;
          break;
        }
      }
      if (stays) {
        ++interface[static_cast<std::size_t>(pv)];
        continue;
      }
      perm[v] = 0;
    }
    ++interior[static_cast<std::size_t>(pv)];
  }
  std::vector<i64> next_in(static_cast<std::size_t>(nparts)), next_if(static_cast<std::size_t>(nparts));
  i64 run = 0;
  for (i32 d = 0; d < nparts; ++d) {
    dptr[d] = static_cast<i32>(run);
    next_in[static_cast<std::size_t>(d)] = run;
    run += interior[static_cast<std::size_t>(d)];
  }
  dptr[nparts] = static_cast<i32>(run);
  for (i32 d = 0; d < nparts; ++d) {
    next_if[static_cast<std::size_t>(d)] = run;
    run += interface[static_cast<std::size_t>(d)];
  }
  for (i32 v = 0; v < n; ++v) {
    const std::size_t pv = static_cast<std::size_t>(part[static_cast<std::size_t>(v)]);
    iperm[v] = static_cast<i32>(perm[v] == 1 ? next_if[pv]++ : next_in[pv]++);
  }
  for (i32 v = 0; v < n; ++v) perm[iperm[v]] = v;
  return 0;
}

}  // namespace velquor

using velquor::i32;

extern "C" {

VELQUOR_EXPORT void METIS41VELQUOR_ddecomp_(int* n, int* xadj, int* adjncy, int* nparts, int* perm,
                                            int* iperm, int* dptr, int* edgecut) try {
  try {
    velquor::domain_decomposition(*n, xadj, adjncy, 0, *nparts, perm, iperm, dptr, edgecut);
  } catch (const std::bad_alloc&) {
    for (i32 v = 0; v < *n; ++v) perm[v] = iperm[v] = v;
    for (i32 d = 0; d <= std::max(*nparts, 1); ++d) dptr[d] = 0;
    dptr[std::max(*nparts, 1)] = *n;
    *edgecut = 0;
  }
} VELQUOR_CATCH(velquor::fail_with_message())

// The analysis's front end: 1-based graph, 1-based results, and the number
// of constrained unknowns (the interface plus two, at most n) in c; fewer
// than two parts constrain nothing and leave perm and invp alone.
VELQUOR_EXPORT void ixddecomp_(const int* nparts, const int* n, int* c, int* xadj, int* adjncy,
                               int* perm, int* invp, int*, int* edgecut) try {
  *c = 0;
  const i32 k = *nparts;
  const i32 nv = *n;
  if (k < 2 || nv <= 0) return;
  try {
    std::vector<i32> dptr(static_cast<std::size_t>(k) + 1, 0);
    velquor::domain_decomposition(nv, xadj, adjncy, 1, k, perm, invp, dptr.data(), edgecut);
    for (i32 v = 0; v < nv; ++v) {
      perm[v] += 1;
      invp[v] += 1;
    }
    *c = std::min<i32>(nv, nv - dptr[static_cast<std::size_t>(k)] + 2);
  } catch (const std::bad_alloc&) {
    *c = 0;
    for (i32 v = 0; v < nv; ++v) perm[v] = invp[v] = v + 1;
  }
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
