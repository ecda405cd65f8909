// Orderings that reach outside the iterative library: nested dissection and
// k-way partitions (METIS 5 through its public API, nested dissection with
// leaf-domain ranges through the library's own entry METIS_NodeND_velquor),
// reverse Cuthill-McKee and minimum degree (the analysis' own orderings),
// the adjacency graph they all take, and the unsymmetric maximum-product
// matchings (the analysis' mps_velquor, or the own shortest-augmenting-path
// matching of maxmatching.cpp).  Every ordering writes p[old] = new.
#include <metis.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "VANT/corelib/smat_internal.hpp"
#include "VANT/corelib/vant_reorder.hpp"
#include "analysis/mmd.hpp"
#include "analysis/mps.hpp"
#include "analysis/rcm.hpp"
#include "common/c_random.hpp"

#define VANT_SOURCE "src/VANT/corelib/smat_reorder_ext.cpp"

static_assert(sizeof(idx_t) == sizeof(std::int32_t), "METIS must be built with 32-bit indices");

extern "C" {
// The library's nested dissection with leaf-domain ranges (all arguments by
// pointer; numbering 0 or 1; options: the eight METIS 4 ordering options).
void METIS_NodeND_velquor(int* n, int* xadj, int* adjncy, int* numbering, int* options, int* perm, int* iperm,
                          int* threads, int* ddist, int* count, int* error, int* ignored);
}

namespace velquor::vant {

namespace {

/// A magnitude of a log-scaling at which the scaling is dropped (2^512).
constexpr double scaling_limit = 354.891356446692;

/// The adjacency graph of a square matrix, owned.
struct Graph {
  std::int32_t n = 0;
  std::int64_t len = 0;
  int max_degree = 0;
  Buffer<std::int32_t> xadj, adjncy;
};

void require_ordering(const smat* A, const perm* p) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(p != nullptr, "perm != ((void *)0)");
  VANT_REQUIRE(p->n == A->m, "perm->n == A->m");
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
}

Graph graph_of(const smat* A) {
  Graph g;
  g.n = static_cast<std::int32_t>(A->m);
  std::int32_t* x = nullptr;
  std::int32_t* adj = nullptr;
  g.max_degree = vant::smat_build_adjacency(A, &x, &adj);
  g.xadj.reset(x);
  g.adjncy.reset(adj);
  g.len = g.xadj[g.n];
  return g;
}

/// p[old] = new from METIS's iperm, checked to be a permutation.
void require_permutation_result(const std::int32_t* p, std::int32_t n, const char* what) {
  Buffer<char> seen = buffer_zero<char>(static_cast<std::size_t>(n) + 1);
  for (std::int32_t i = 0; i < n; ++i) {
    if (p[i] < 0 || p[i] >= n || seen[p[i]]) refuse("%s did not return a permutation.", what);
    seen[p[i]] = 1;
  }
}

/// Every column index within the matrix (the matching reads them unchecked).
void require_columns(const smat* A) {
  for (std::uint32_t i = 0; i < A->m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k)
      VANT_REQUIRE(A->ja[k] >= 0 && static_cast<std::uint32_t>(A->ja[k]) < A->n, "((unsigned) A->ja[k]) < A->n");
}

void zero_scalings(vec* r, vec* c) {
  vant::vec_clear(r);
  vant::vec_clear(c);
}

void require_scalings(const smat* A, const perm* p, const vec* r, const vec* c) {
  VANT_REQUIRE(p != nullptr && p->n == A->n, "perm->n == A->n");
  VANT_REQUIRE(r != nullptr && r->n == A->m && r->is_complex == 0, "r->n == A->m");
  VANT_REQUIRE(c != nullptr && c->n == A->n && c->is_complex == 0, "c->n == A->n");
}

}  // namespace

// ------------------------------------------------------------ adjacency graph

int smat_build_adjacency(const smat* A, std::int32_t** xadj, std::int32_t** adjncy) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(xadj != nullptr && adjncy != nullptr, "xadj and adjncy");
  VANT_DEBUG("Building adjacency structure ...");
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  SmatPtr C(vant::smat_copy_structure(A));
  vant::smat_symmetrize_structure(C.get());
  const std::uint32_t m = C->m;
  std::int64_t count = 0;
  std::uint32_t missing = 0;
  for (std::uint32_t i = 0; i < m; ++i) {
    bool diag = false;
    for (std::int32_t k = C->ia[i]; k < C->ia[i + 1]; ++k) {
      if (C->ja[k] == static_cast<std::int32_t>(i))
        diag = true;
      else
        ++count;
    }
    if (!diag) ++missing;
  }
  Buffer<std::int32_t> own_x, own_adj;
  if (*xadj == nullptr) own_x = buffer<std::int32_t>(static_cast<std::size_t>(m) + 1);
  if (*adjncy == nullptr) own_adj = buffer<std::int32_t>(static_cast<std::size_t>(count) + 1);
  std::int32_t* x = *xadj != nullptr ? *xadj : own_x.get();
  std::int32_t* adj = *adjncy != nullptr ? *adjncy : own_adj.get();
  std::int32_t at = 0;
  int max_degree = 0;
  for (std::uint32_t i = 0; i < m; ++i) {
    x[i] = at;
    for (std::int32_t k = C->ia[i]; k < C->ia[i + 1]; ++k)
      if (C->ja[k] != static_cast<std::int32_t>(i)) adj[at++] = C->ja[k];
    max_degree = std::max(max_degree, at - x[i]);
  }
  x[m] = at;
  if (missing > 0) _vant_print_warn_msg("Matrix has %d missing diagonal elements.", static_cast<int>(missing));
  VANT_DEBUG("Building adjacency structure took %f secs.", seconds_since(t0));
  if (own_x) *xadj = own_x.release();
  if (own_adj) *adjncy = own_adj.release();
  return max_degree;
}

// ----------------------------------------------------------- nested dissection

int smat_reordering_metis(const smat* A, perm* p) {
  VANT_DEBUG("METIS Nested Dissection reordering ...");
  require_ordering(A, p);
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  Graph g = graph_of(A);
  // Vertices of degree above 20 times the average are ordered last when
  // some vertex is adjacent to more than a tenth of the graph.
  const int prune = static_cast<double>(g.max_degree) > 0.1 * static_cast<double>(A->n) ? 200 : 0;
  VANT_DEBUG("Calling METIS (libvelquor, %.1f*afg) ...", prune * 0.1);
  if (g.n > 0 && g.len == 0) {
    vant::perm_ident(p);
  } else if (g.n > 0) {
    // The ordering options {1, 3, 1, 2, 0, 1, prune, 1} of the METIS 4
    // interface, in METIS 5's names:
    //   [1] 3 sorted heavy-edge matching        -> CTYPE   = METIS_CTYPE_SHEM
    //   [2] 1 edge-based region growing         -> IPTYPE  = METIS_IPTYPE_EDGE
    //   [3] 2 one-sided node FM refinement      -> RTYPE   = METIS_RTYPE_SEP1SIDED
    //   [4] 0 no debug output                   -> DBGLVL  = 0
    //   [5] 1 graph compression, no CC ordering -> COMPRESS = 1, CCORDER = 0
    //   [6] prune factor (vertices of degree above 0.1 x factor x the average
    //       degree ordered last; same meaning) -> PFACTOR = prune
    //   [7] 1 separator per bisection           -> NSEPS   = 1
    // and 0-based numbering.
    idx_t options[METIS_NOPTIONS];
    METIS_SetDefaultOptions(options);
    options[METIS_OPTION_CTYPE] = METIS_CTYPE_SHEM;
    options[METIS_OPTION_IPTYPE] = METIS_IPTYPE_EDGE;
    options[METIS_OPTION_RTYPE] = METIS_RTYPE_SEP1SIDED;
    options[METIS_OPTION_DBGLVL] = 0;
    options[METIS_OPTION_COMPRESS] = 1;
    options[METIS_OPTION_CCORDER] = 0;
    options[METIS_OPTION_PFACTOR] = prune;
    options[METIS_OPTION_NSEPS] = 1;
    options[METIS_OPTION_NUMBERING] = 0;
    idx_t nv = g.n;
    Buffer<idx_t> work = buffer<idx_t>(static_cast<std::size_t>(g.n));
    int status = METIS_OK;
    {
      const std::lock_guard<std::mutex> lock(c_random_mutex());
      status = METIS_NodeND(&nv, g.xadj.get(), g.adjncy.get(), nullptr, options, work.get(), p->p);
    }
    if (status != METIS_OK) refuse("METIS nested dissection failed (status %d).", status);
    require_permutation_result(p->p, g.n, "METIS");
  }
  _vant_print_stat_msg("METIS reordering took %f secs.", seconds_since(t0));
  return 1;
}

int smat_reordering_metis_ddist(const smat* A, perm* p, perm* ddist) {
  VANT_DEBUG("METIS Nested Dissection reordering ...");
  require_ordering(A, p);
  VANT_REQUIRE(ddist != nullptr, "ddist != ((void *)0)");
  VANT_REQUIRE((ddist->n & 1) == 0, "(ddist->n & 1) == 0");
  VANT_REQUIRE(ddist->n >= 2, "ddist->n >= 2");
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  // The entry orders into 2^ceil(log2 threads) leaf domains; a thread count
  // that is not a power of two is rounded down to one, so that the ranges
  // always fit the caller's list.
  int threads = 1;
  while (threads * 2 <= static_cast<int>(ddist->n / 2) && threads < 128) threads *= 2;
  Graph g = graph_of(A);
  VANT_DEBUG("Calling METIS (ddist) ...");
  int count = 0;
  if (g.n > 0) {
    int options[8] = {1, 3, 1, 2, 0, 1, 0, 1};
    int n = g.n, numbering = 0, error = 0;
    Buffer<int> work = buffer<int>(static_cast<std::size_t>(g.n));
    METIS_NodeND_velquor(&n, g.xadj.get(), g.adjncy.get(), &numbering, options, work.get(), p->p, &threads, ddist->p,
                         &count, &error, nullptr);
    if (error != 0) refuse("Nested dissection with domains failed (error %d).", error);
    require_permutation_result(p->p, g.n, "Nested dissection with domains");
    VANT_REQUIRE(count >= 0 && 2 * count <= static_cast<int>(ddist->n), "domain count fits ddist");
  }
  ddist->n = static_cast<std::uint32_t>(2 * count);
  _vant_print_stat_msg("METIS (ddist) reordering took %f secs.", seconds_since(t0));
  return 1;
}

int smat_reordering_metis_PartGraphKway(const smat* A, perm* p, int nparts, std::int32_t* part_start) {
  VANT_DEBUG("METIS PartGraphKway reordering ...");
  require_ordering(A, p);
  VANT_REQUIRE(nparts >= 1, "nparts >= 1");
  VANT_REQUIRE(part_start != nullptr, "part_start != ((void *)0)");
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  Graph g = graph_of(A);
  VANT_DEBUG("Calling METIS PartGraphKway (libvelquor, %.1f*afg) ...", 0.0);
  const std::int32_t n = g.n;
  Buffer<idx_t> part = buffer_zero<idx_t>(static_cast<std::size_t>(n) + 1);
  idx_t cut = 0;
  if (n > 0 && nparts > 1) {
    if (g.len == 0) {
      // No edges: contiguous parts of equal size, cut 0.
      for (std::int32_t v = 0; v < n; ++v)
        part[v] = static_cast<idx_t>((static_cast<std::int64_t>(v) * nparts) / n);
    } else {
      idx_t nv = n, ncon = 1, np = nparts;
      idx_t options[METIS_NOPTIONS];
      METIS_SetDefaultOptions(options);
      options[METIS_OPTION_NUMBERING] = 0;
      int status = METIS_OK;
      {
        const std::lock_guard<std::mutex> lock(c_random_mutex());
        status = METIS_PartGraphKway(&nv, &ncon, g.xadj.get(), g.adjncy.get(), nullptr, nullptr, nullptr, &np,
                                     nullptr, nullptr, options, &cut, part.get());
      }
      if (status != METIS_OK) refuse("METIS PartGraphKway failed (status %d).", status);
      for (std::int32_t v = 0; v < n; ++v)
        if (part[v] < 0 || part[v] >= nparts) refuse("METIS PartGraphKway returned part %d.", static_cast<int>(part[v]));
    }
  }
  _vant_print_stat_msg("METIS PartGraphKway edge cut %d edgecut", static_cast<int>(cut));
  // Vertices listed part by part, ascending within a part.
  Buffer<std::int32_t> start = buffer_zero<std::int32_t>(static_cast<std::size_t>(nparts) + 1);
  for (std::int32_t v = 0; v < n; ++v) ++start[part[v] + 1];
  for (int j = 0; j < nparts; ++j) start[j + 1] += start[j];
  for (int j = 0; j <= nparts; ++j) part_start[j] = start[j];
  for (std::int32_t v = 0; v < n; ++v) p->p[start[part[v]]++] = v;
  _vant_print_stat_msg("METIS PartGraphKway reordering took %f secs.", seconds_since(t0));
  return 1;
}

// ------------------------------------------------- RCM and minimum degree

int smat_reordering_rcm(const smat* A, perm* p) {
  VANT_DEBUG("Reverse Cuthill-Mckee reordering ...");
  require_ordering(A, p);
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  Graph g = graph_of(A);
  const std::int32_t n = g.n;
  if (n > 0) {
    for (std::int32_t i = 0; i <= n; ++i) ++g.xadj[i];
    for (std::int64_t k = 0; k < g.len; ++k) ++g.adjncy[k];
    Buffer<std::int32_t> mask = buffer<std::int32_t>(static_cast<std::size_t>(n));
    Buffer<std::int32_t> xls = buffer<std::int32_t>(static_cast<std::size_t>(n) + 1);
    Buffer<std::int32_t> seq = buffer<std::int32_t>(static_cast<std::size_t>(n));
    velquor::genrcm(n, g.xadj.get(), g.adjncy.get(), seq.get(), mask.get(), xls.get());
    // seq[k] = 1-based node at position k; p[node] = position.
    for (std::int32_t k = 0; k < n; ++k) seq[k] -= 1;
    require_permutation_result(seq.get(), n, "RCM");
    for (std::int32_t k = 0; k < n; ++k) p->p[seq[k]] = k;
  }
  _vant_print_stat_msg("RCM reordering took %f secs.", seconds_since(t0));
  return 1;
}

// The fill-reducing minimum-degree ordering of the preordering styles 2 and
// 4: the library's multiple minimum degree.
int smat_reordering_amd(const smat* A, perm* p) {
  VANT_DEBUG("Minimum degree reordering ...");
  require_ordering(A, p);
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  Graph g = graph_of(A);
  const std::int32_t n = g.n;
  if (n > 0) {
    for (std::int32_t i = 0; i <= n; ++i) ++g.xadj[i];
    for (std::int64_t k = 0; k < g.len; ++k) ++g.adjncy[k];
    const std::size_t room = static_cast<std::size_t>(n) + 2;
    Buffer<std::int32_t> invp = buffer<std::int32_t>(room), order = buffer<std::int32_t>(room);
    Buffer<std::int32_t> work = buffer<std::int32_t>(4 * room);
    const velquor::MinimumDegreeWork w{work.get(), work.get() + room, work.get() + 2 * room, work.get() + 3 * room};
    velquor::genmmd(n, g.xadj.get(), g.adjncy.get(), invp.get(), order.get(), 0, INT_MAX, w);
    for (std::int32_t i = 0; i < n; ++i) p->p[i] = invp[i] - 1;
    require_permutation_result(p->p, n, "Minimum degree");
  }
  _vant_print_stat_msg("Minimum degree reordering took %f secs.", seconds_since(t0));
  return 1;
}

// ---------------------------------------------------- orderings not provided

int smat_reordering_mc13(const smat*, perm*) {
  _vant_print_error_msg("MC13 reordering not available!");
  return 0;
}

void smat_unsym_reordering_mc64(const smat*, perm*, vec*, vec*) {
  _vant_print_error_msg("MC64 reordering not available!");
}

int smat_reordering_metis_partinf(const smat*, perm*) {
  _vant_print_error_msg("metis_partinf not available.");
  return 0;
}

int smat_reordering_metis_partinf2(const smat*, perm*) {
  _vant_print_error_msg("metis_partinf2 not available.");
  return 0;
}

// ---------------------------------------------- maximum-product matchings

void smat_unsym_reordering_mps_sr(const smat* A, perm* p, vec* r, vec* c) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  _vant_print_stat_msg("MPS_SR reordering ...");
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  VANT_REQUIRE(A->m == A->n, "mat->m == mat->n");
  VANT_REQUIRE(A->is_complex == 0 && (A->a != nullptr || A->nnz == 0), "real matrix with values");
  require_scalings(A, p, r, c);
  require_columns(A);
  SmatPtr full;
  const smat* M = A;
  if (A->sym) {
    full.reset(vant::smat_copy(A));
    vant::smat_to_full_structure(full.get(), 1, nullptr);
    M = full.get();
  }
  const int n = static_cast<int>(M->n);
  const int result = n > 0 ? mps_velquor(0, 0, 0, n, M->ia, M->ja, M->a, p->p, r->v, c->v, 0) : 0;
  if (result < 0) {
    _vant_print_stat_msg("Error in MPS_SR: %d", result);
    vant::perm_ident(p);
    zero_scalings(r, c);
  } else if (vant::vec_inf_norm(r) >= scaling_limit || vant::vec_inf_norm(c) >= scaling_limit) {
    _vant_print_stat_msg("Large scaling factors from MPS_SR: Don't scale.");
    zero_scalings(r, c);
  }
  _vant_print_stat_msg("MPS_SR reordering took %f secs.", seconds_since(t0));
}

void smat_unsym_reordering_mps(const smat* A, perm* p, vec* r, vec* c) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_DEBUG("Maximum weighted matching...");
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  VANT_REQUIRE(A->a != nullptr || A->nnz == 0, "A->a != ((void *)0)");
  require_scalings(A, p, r, c);
  require_columns(A);
  SmatPtr M(A->is_complex ? vant::smat_copy_abs(A) : vant::smat_copy(A));
  vant::smat_to_full_structure(M.get(), 1, nullptr);
  const int n = static_cast<int>(A->n);
  const int result = n > 0 ? mps_velquor(0, 0, 0, n, M->ia, M->ja, M->a, p->p, r->v, c->v, 0) : 0;
  if (result < 0) {
    // No complete assignment (or no work memory): the identity without
    // scaling, so that callers always receive a permutation.
    _vant_print_warn_msg("Maximum matching failed (%d): identity, no scaling.", result);
    vant::perm_ident(p);
    zero_scalings(r, c);
  }
  _vant_print_stat_msg("Maximum matching took %f secs.", seconds_since(t0));
}

void smat_unsym_reordering_mps_ps(const smat* A, perm* p, vec* r, vec* c, int warm) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_DEBUG("Maximum weighted matching...");
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  require_scalings(A, p, r, c);
  SmatPtr W(vant::smat_copy_log_to_full(A));
  // Shift every weight by b so that they stay away from large negative values;
  // the optimal matching does not change.
  double total = 0.0;
  for (std::uint32_t i = 0; i < W->m; ++i) {
    double best = 0.0;
    for (std::int32_t k = W->ia[i]; k < W->ia[i + 1]; ++k) {
      const double w = W->a[k] + (warm ? c->v[W->ja[k]] : 0.0);
      best = std::max(best, w);
    }
    total += best;
  }
  const double b = std::ceil(total);
  for (std::uint32_t k = 0; k < W->nnz; ++k) W->a[k] += b;
  vant::smat_maxmatching(W.get(), p, r, c, warm);
  for (std::uint32_t i = 0; i < r->n; ++i) r->v[i] = b - r->v[i];
  for (std::uint32_t j = 0; j < c->n; ++j) c->v[j] = -c->v[j];
  if (vant::vec_inf_norm(r) >= scaling_limit || vant::vec_inf_norm(c) >= scaling_limit) {
    _vant_print_warn_msg("Large scaling factors from MPS: Don't scale.");
    zero_scalings(r, c);
  }
  _vant_print_stat_msg("Maximum matching took %f secs.", seconds_since(t0));
}

}  // namespace velquor::vant
