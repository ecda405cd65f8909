// The nested-dissection entries on top of METIS 5 (see nested_dissection.hpp).
//
// The whole graph is ordered by METIS_NodeND and returned as one leaf domain
// (1, n).  A request for more domains is answered with one: the sequential
// entry then lowers the node-count flag to 1 and the number requested to 1,
// which is how its callers detect that no domain partition was found.
#include "ordering/nested_dissection.hpp"

#include <metis.h>

#include <algorithm>
#include <cstdint>
#include <vector>

static_assert(sizeof(idx_t) == sizeof(int), "METIS must be built with 32-bit indices");

namespace velquor {

namespace {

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

void METIS41VELQUOR_NodeND_velquor(int* n, int* xadj, int* adjncy, int* numbering, int* options,
                                   int* perm, int* iperm, int* domains, int* ddist, int* count,
                                   int* error, int* node_flag) {
  *error = velquor::order_whole_graph(*n, xadj, adjncy, *numbering, options, perm, iperm);
  *count = 0;
  if (*error != 0 || *n <= 0) return;
  velquor::one_domain(*n, *numbering, ddist, count);
  // One domain found: a request for more, or a marking of separator levels,
  // is answered by the retry rule with one domain and the flag lowered.
  if (node_flag != nullptr && *node_flag > 1) {
    *node_flag = 1;
    if (domains != nullptr) *domains = 1;
  }
}

void metis41velquor_nodend_velquor_(int* n, int* xadj, int* adjncy, int* numbering,
                                    int* options, int* perm, int* iperm, int* domains,
                                    int* ddist, int* count, int* error, int* node_flag) {
  METIS41VELQUOR_NodeND_velquor(n, xadj, adjncy, numbering, options, perm, iperm, domains, ddist,
                                count, error, node_flag);
}

void METIS_NodeND_velquor(int* n, int* xadj, int* adjncy, int* numbering, int* options,
                          int* perm, int* iperm, int* threads, int* ddist, int* count,
                          int* error, int*) {
  *error = velquor::order_whole_graph(*n, xadj, adjncy, *numbering, options, perm, iperm);
  *count = 0;
  if (*error != 0 || *n <= 0) return;
  (void)threads;
  velquor::one_domain(*n, *numbering, ddist, count);
}

void metis_nodend_velquor_(int* n, int* xadj, int* adjncy, int* numbering, int* options,
                           int* perm, int* iperm, int* threads, int* ddist, int* count,
                           int* error, int* ignored) {
  METIS_NodeND_velquor(n, xadj, adjncy, numbering, options, perm, iperm, threads, ddist, count,
                       error, ignored);
}

// 64-bit front end of the two nested-dissection entries: 8-byte arguments
// copied into 4-byte arrays, numbering 1 and default options.
void i8metis_(const std::int64_t* n, const std::int64_t* nadj, const std::int64_t* xadj,
              const std::int64_t* adjncy, std::int64_t* options, std::int64_t* perm,
              std::int64_t* iperm, const std::int64_t* domains, const std::int64_t* room,
              std::int64_t* table, std::int64_t* count, std::int64_t* error,
              const std::int64_t* variant, std::int64_t* node_flag) {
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
}

}  // extern "C"
