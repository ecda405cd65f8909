// The nested-dissection entries on top of METIS 5 (see nested_dissection.hpp).
//
// A request for D > 1 leaf domains (D a power of two) orders the graph with
// METIS_NodeNDP, whose first log2(D) levels of bisection give the domains:
// the order is [domains and separators of the left half][... of the right
// half][top separator], recursively, and METIS reports the size of every
// domain and separator.  The ranges of the D domains are laid out from
// those sizes and checked against the graph (no edge may join two domains);
// a result that fails the check, a graph of fewer than 256 D unknowns (the
// domains would cost fill without paying for it), or a D that is not a
// power of two is ordered by METIS_NodeND as one domain (1, n).  The partitioned mode's node groups are not produced here: such a
// request (node-count flag above 1) is answered with one domain, the flag
// and the number requested lowered to 1, which is how the callers detect
// that no node partition was found.
#include <metis.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/entry_guard.hpp"
#include "ordering/nested_dissection.hpp"

static_assert(sizeof(idx_t) == sizeof(int), "METIS must be built with 32-bit indices");

namespace velquor {

namespace {

void one_domain(int n, int numbering, int* ddist, int* count);

// Maps the eight ordering options (first entry 0: all defaults) onto METIS 5:
// the compression flag, the pruning factor and the number of separators.
void metis_options(const int* eight, idx_t* options) {
  METIS_SetDefaultOptions(options);
  options[METIS_OPTION_NUMBERING] = 0;
  if (eight == nullptr || eight[0] == 0) return;
  options[METIS_OPTION_COMPRESS] = (eight[5] & 1) ? 1 : 0;
  options[METIS_OPTION_CCORDER] = (eight[5] & 2) ? 1 : 0;
  if (eight[6] > 0) options[METIS_OPTION_PFACTOR] = eight[6];
  if (eight[7] > 0) options[METIS_OPTION_NSEPS] = eight[7];
}

// Orders the graph (numbering as given) into perm/iperm; returns 0 on
// success and 1 when METIS fails or returns no permutation.
int order_whole_graph(int n, int* xadj, int* adjncy, int numbering, const int* eight, int* perm,
                      int* iperm) {
  if (n <= 0) return 0;
  const int shift = numbering == 1 ? 1 : 0;
  const long long len = static_cast<long long>(xadj[n]) - shift;
  if (shift) {
    for (int i = 0; i <= n; ++i) xadj[i] -= 1;
    for (long long k = 0; k < len; ++k) adjncy[k] -= 1;
  }
  int status = METIS_OK;
  if (len == 0) {
    for (int i = 0; i < n; ++i) perm[i] = iperm[i] = i;
  } else {
    idx_t options[METIS_NOPTIONS];
    metis_options(eight, options);
    idx_t nv = n;
    status = METIS_NodeND(&nv, xadj, adjncy, nullptr, options, perm, iperm);
  }
  if (shift) {
    for (int i = 0; i <= n; ++i) xadj[i] += 1;
    for (long long k = 0; k < len; ++k) adjncy[k] += 1;
  }
  if (status != METIS_OK) return 1;
  // Accept the result only as a permutation with its inverse.
  for (int k = 0; k < n; ++k) {
    if (perm[k] < 0 || perm[k] >= n || iperm[perm[k]] != k) return 1;
  }
  if (shift) {
    for (int k = 0; k < n; ++k) {
      perm[k] += 1;
      iperm[k] += 1;
    }
  }
  return 0;
}

// Size of the subtree of node c of the bisection tree (heap numbering, node
// 0 the top separator, leaves D-1 .. 2D-2), METIS reporting the size of
// node c at sizes[2D-2-c].
long long subtree_size(int c, int D, const std::vector<idx_t>& sizes) {
  const long long own = sizes[static_cast<std::size_t>(2 * D - 2 - c)];
  if (c >= D - 1) return own;
  return own + subtree_size(2 * c + 1, D, sizes) + subtree_size(2 * c + 2, D, sizes);
}

// Positions [first, first + size) of every leaf domain, left to right: a
// subtree occupies [child 2c+2][child 2c+1][separator c].
void lay_out_domains(int c, int D, long long start, const std::vector<idx_t>& sizes,
                     std::vector<long long>& first) {
  if (c >= D - 1) {
    first[static_cast<std::size_t>(2 * D - 2 - c)] = start;
    return;
  }
  lay_out_domains(2 * c + 2, D, start, sizes, first);
  lay_out_domains(2 * c + 1, D, start + subtree_size(2 * c + 2, D, sizes), sizes, first);
}

// Orders the graph (0-based) with D leaf domains; true with ranges[2k],
// ranges[2k+1] the first and last position (0-based) of domain k when the
// layout is consistent with the graph.
bool order_with_domains(int n, const int* xadj, const int* adjncy, int D, int* perm, int* iperm,
                        std::vector<int>& ranges) {
  std::vector<idx_t> sizes(static_cast<std::size_t>(2 * D), 0);
  idx_t options[METIS_NOPTIONS];
  METIS_SetDefaultOptions(options);
  options[METIS_OPTION_NUMBERING] = 0;
  const int status = METIS_NodeNDP(n, const_cast<idx_t*>(xadj), const_cast<idx_t*>(adjncy), nullptr, D,
                                   options, perm, iperm, sizes.data());
  if (status != METIS_OK) return false;
  for (int k = 0; k < n; ++k) {
    if (perm[k] < 0 || perm[k] >= n || iperm[perm[k]] != k) return false;
  }
  long long total = 0;
  for (int c = 0; c < 2 * D - 1; ++c) {
    if (sizes[static_cast<std::size_t>(c)] < 0) return false;
    total += sizes[static_cast<std::size_t>(c)];
  }
  if (total != n) return false;
  std::vector<long long> first(static_cast<std::size_t>(D), 0);
  lay_out_domains(0, D, 0, sizes, first);
  // Domain of every position (-1: separator); no edge may join two domains.
  std::vector<int> domain(static_cast<std::size_t>(n), -1);
  ranges.assign(static_cast<std::size_t>(2 * D), 0);
  for (int k = 0; k < D; ++k) {
    const long long b = first[static_cast<std::size_t>(k)];
    const long long e = b + sizes[static_cast<std::size_t>(k)];
    for (long long p = b; p < e; ++p) domain[static_cast<std::size_t>(p)] = k;
    ranges[static_cast<std::size_t>(2 * k)] = static_cast<int>(b);
    ranges[static_cast<std::size_t>(2 * k + 1)] = static_cast<int>(e - 1);
  }
  for (int p = 0; p < n; ++p) {
    const int d = domain[static_cast<std::size_t>(p)];
    if (d < 0) continue;
    const int v = perm[p];
    for (int e = xadj[v]; e < xadj[v + 1]; ++e) {
      const int q = iperm[adjncy[e]];
      if (domain[static_cast<std::size_t>(q)] >= 0 && domain[static_cast<std::size_t>(q)] != d) return false;
    }
  }
  return true;
}

// Unknowns per leaf domain below which the graph is ordered as one domain.
constexpr int min_domain_size = 256;

bool power_of_two(int v) { return v > 1 && (v & (v - 1)) == 0; }

// The orderings of both entries: D leaf domains when asked for and found,
// else the whole graph as one domain.  Returns the error flag (0 or 1).
int order_graph(int n, int* xadj, int* adjncy, int numbering, const int* eight, int requested, int* perm,
                int* iperm, int* ddist, int* count) {
  *count = 0;
  if (n <= 0) return 0;
  const int shift = numbering == 1 ? 1 : 0;
  // Domains pay off only when each holds a few hundred unknowns; smaller
  // graphs are ordered whole, which keeps their fill lowest.
  if (power_of_two(requested) && n >= min_domain_size * requested && xadj[n] - shift > 0) {
    const long long len = static_cast<long long>(xadj[n]) - shift;
    if (shift) {
      for (int i = 0; i <= n; ++i) xadj[i] -= 1;
      for (long long k = 0; k < len; ++k) adjncy[k] -= 1;
    }
    std::vector<int> ranges;
    const bool found = order_with_domains(n, xadj, adjncy, requested, perm, iperm, ranges);
    if (shift) {
      for (int i = 0; i <= n; ++i) xadj[i] += 1;
      for (long long k = 0; k < len; ++k) adjncy[k] += 1;
    }
    if (found) {
      if (shift) {
        for (int k = 0; k < n; ++k) {
          perm[k] += 1;
          iperm[k] += 1;
        }
      }
      for (int k = 0; k < 2 * requested; ++k) ddist[k] = ranges[static_cast<std::size_t>(k)] + shift;
      *count = requested;
      return 0;
    }
  }
  const int error = order_whole_graph(n, xadj, adjncy, numbering, eight, perm, iperm);
  if (error != 0) return error;
  one_domain(n, numbering, ddist, count);
  return 0;
}

void one_domain(int n, int numbering, int* ddist, int* count) {
  const int shift = numbering == 1 ? 1 : 0;
  ddist[0] = shift;
  ddist[1] = n - 1 + shift;
  *count = 1;
}

}  // namespace

i32 nested_dissection(i32 variant, i32 n, i32* xadj, i32* adjncy, i32* options, i32* perm,
                      i32* iperm, i32* domains, i32* ddist, i32* count, i32* node_flag) {
  i32 numbering = 1;
  i32 error = 0;
  if (variant == 1) {
    i32 threads = *domains;
    METIS_NodeND_velquor(&n, xadj, adjncy, &numbering, options, perm, iperm, &threads, ddist,
                         count, &error, nullptr);
  } else {
    METIS41VELQUOR_NodeND_velquor(&n, xadj, adjncy, &numbering, options, perm, iperm, domains,
                                  ddist, count, &error, node_flag);
  }
  return error;
}

}  // namespace velquor

extern "C" {

VELQUOR_EXPORT void METIS41VELQUOR_NodeND_velquor(int* n, int* xadj, int* adjncy, int* numbering, int* options,
                                                  int* perm, int* iperm, int* domains, int* ddist, int* count,
                                                  int* error, int* node_flag) try {
  // Node groups of the partitioned mode are not produced: such a request is
  // answered by the retry rule with one domain and the flag lowered.
  const bool node_groups = node_flag != nullptr && *node_flag > 1;
  const int requested = (domains != nullptr && !node_groups) ? *domains : 1;
  *error = velquor::order_graph(*n, xadj, adjncy, *numbering, options, requested, perm, iperm, ddist, count);
  if (*error != 0 || *n <= 0) return;
  if (node_groups) {
    *node_flag = 1;
    if (domains != nullptr) *domains = 1;
  }
} VELQUOR_CATCH(velquor::fail_with_status(error, 1, 1))

VELQUOR_EXPORT void metis41velquor_nodend_velquor_(int* n, int* xadj, int* adjncy, int* numbering, int* options,
                                                   int* perm, int* iperm, int* domains, int* ddist, int* count,
                                                   int* error, int* node_flag) try {
  METIS41VELQUOR_NodeND_velquor(n, xadj, adjncy, numbering, options, perm, iperm, domains, ddist,
                                count, error, node_flag);
} VELQUOR_CATCH(velquor::fail_with_status(error, 1, 1))

VELQUOR_EXPORT void METIS_NodeND_velquor(int* n, int* xadj, int* adjncy, int* numbering, int* options, int* perm,
                                         int* iperm, int* threads, int* ddist, int* count, int* error, int*) try {
  const int requested = threads != nullptr ? *threads : 1;
  *error = velquor::order_graph(*n, xadj, adjncy, *numbering, options, requested, perm, iperm, ddist, count);
} VELQUOR_CATCH(velquor::fail_with_status(error, 1, 1))

VELQUOR_EXPORT void metis_nodend_velquor_(int* n, int* xadj, int* adjncy, int* numbering, int* options, int* perm,
                                          int* iperm, int* threads, int* ddist, int* count, int* error,
                                          int* ignored) try {
  METIS_NodeND_velquor(n, xadj, adjncy, numbering, options, perm, iperm, threads, ddist, count,
                       error, ignored);
} VELQUOR_CATCH(velquor::fail_with_status(error, 1, 1))

// 64-bit front end of the two nested-dissection entries: 8-byte arguments
// copied into 4-byte arrays, numbering 1 and default options.
VELQUOR_EXPORT void i8metis_(const std::int64_t* n, const std::int64_t* nadj, const std::int64_t* xadj,
                             const std::int64_t* adjncy, std::int64_t* options, std::int64_t* perm, std::int64_t* iperm,
                             const std::int64_t* domains, const std::int64_t* room, std::int64_t* table,
                             std::int64_t* count, std::int64_t* error, const std::int64_t* variant,
                             std::int64_t* node_flag) try {
  int nv = static_cast<int>(*n);
  *count = 0;
  *error = 1;
  for (int k = 0; k < 5; ++k) options[k] = 0;
  if (nv <= 0 || *nadj < 0) return;
  std::vector<int> x(xadj, xadj + nv + 1);
  std::vector<int> a(adjncy, adjncy + *nadj);
  std::vector<int> p(nv), ip(nv);
  int requested = static_cast<int>(std::max<std::int64_t>(*domains, 1));
  int pow2 = 1;
  while (pow2 < requested && pow2 < 128) pow2 *= 2;
  std::vector<int> dd(2 * static_cast<size_t>(std::max(pow2, 1)) + 2, 0);
  int eight[8] = {0};
  int numbering = 1;
  int cnt = 0;
  int err = 0;
  int flag = static_cast<int>(*node_flag);
  if (*variant == 1) {
    METIS_NodeND_velquor(&nv, x.data(), a.data(), &numbering, eight, p.data(),
                         ip.data(), &requested, dd.data(), &cnt, &err, nullptr);
  } else {
    METIS41VELQUOR_NodeND_velquor(&nv, x.data(), a.data(), &numbering, eight,
                                  p.data(), ip.data(), &requested, dd.data(), &cnt, &err, &flag);
  }
  for (int k = 0; k < nv; ++k) {
    perm[k] = p[k];
    iperm[k] = ip[k];
  }
  const std::int64_t copied = std::min<std::int64_t>(*room, static_cast<std::int64_t>(dd.size()));
  for (std::int64_t k = 0; k < copied; ++k) table[k] = dd[k];
  *count = cnt;
  *error = err;
  *node_flag = flag;
} VELQUOR_CATCH(velquor::fail_with_status(error, std::int64_t{1}, std::int64_t{1}))

}  // extern "C"
