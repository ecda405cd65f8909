// The exported nested-dissection entries: numbering flags, option arrays,
// separator marks, the domain retry of the sequential entry, the 64-bit front
// end, the exported return to 1-based numbering with marks, and every name
// form (see nested_dissection.hpp).
//
// The caller's xadj/adjncy are only read (1-based input is read through an
// offset instead of being shifted in place), so they come back bit for bit
// whatever happens.  A graph that is not a valid adjacency structure, or an
// ordering that runs out of memory, is reported through the error word (1)
// and leaves the identity permutation with one domain, never an undefined
// order.
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "common/c_random.hpp"
#include "common/export.hpp"
#include "ordering/nd_dissect.hpp"
#include "ordering/nested_dissection.hpp"
#include "common/entry_guard.hpp"

namespace velquor {

namespace {

using nd::Control;
using nd::InputGraph;

// Both C generators are process-wide, so this also resets any sequence the host program was
// drawing from them. The entries call it right before an ordering, and again before a retry, so
// that each run starts from the same random state.
void reseed_c_generators() {
  const std::lock_guard<std::mutex> lock(c_random_mutex());
  srand48(7654321);
  std::srand(4321);
}

// Identity order and one domain: what a failed ordering leaves behind.
void identity_result(i32 n, i32 base, i32* perm, i32* iperm, i32* ddist, i32* count) {
  // A null output array is skipped here, and a count of zero or less makes the loop write nothing.
  for (i32 k = 0; k < n; ++k) {
    if (perm != nullptr) perm[k] = k + base;
    if (iperm != nullptr) iperm[k] = k + base;
  }
  // A domain is a pair of first and last position, both inclusive: n = 5 gives (1, 5) with base 1
  // and (0, 4) with base 0. Only this first pair is written; filling later slots is left to the
  // caller.
  if (ddist != nullptr) {
    ddist[0] = base;
    ddist[1] = n - 1 + base;
  }
  if (count != nullptr) *count = n > 0 ? 1 : 0;
}

// The return of an ordering to 1-based numbering with separator marks:
// perm[p] = v + 1 for the vertex v at position p, iperm[v] one more than it
// was, both negated (-(v + 1), -(iperm[v] + 1)) for a vertex marked -1 in
// isep.  With zero_as_minus_n a marked vertex 0 takes -n in both instead.
void fortran_numbering_with_marks(i32 n, const i32* isep, i32* perm, i32* iperm, bool zero_as_minus_n) {
  // For n = 5, a marked vertex 2 at position 4 gives perm -3 and iperm -5. With zero_as_minus_n a
  // marked vertex 0 gives -5 in both arrays, whatever its position.
  auto marked_value = [&](i32 v, i32 value) { return zero_as_minus_n && v == 0 ? -n : -(value + 1); };
  // isep is indexed by vertex, not by position, so the 0-based vertex must be read out of perm
  // before its slot is overwritten. Running the conversion twice would index isep with shifted or
  // negative values.
  for (i32 p = 0; p < n; ++p) {
    const i32 v = perm[p];
    perm[p] = isep[v] == -1 ? marked_value(v, v) : v + 1;
  }
  for (i32 v = 0; v < n; ++v) iperm[v] = isep[v] == -1 ? marked_value(v, iperm[v]) : iperm[v] + 1;
}

// Smallest power of two not below x: 5 gives 8, 8 gives 8, and zero or a negative x gives 1. The
// bound of 2^30 ends the doubling before e could leave the i32 range, so a larger x gets 2^30.
i32 pow2_not_below(i32 x) {
  i32 e = 1;
  while (e < x && e < (1 << 30)) e *= 2;
  return e;
}

// One run of the sequential ordering, results in the entry's numbering.
int sequential_run(const InputGraph& in, const Control& ctrl, bool prune_only, i32 ndomains, i32 parts,
                   i32* perm, i32* iperm, i32* ddist, i32* count, std::vector<i32>& isep) {
  // isep must already hold n entries, since only its data pointer is handed on. A nonzero return
  // means that the order is unusable, and the caller then writes the identity.
  return nd::order_with_domains(in, ctrl, prune_only, ndomains, parts, perm, iperm, ddist, count,
                                isep.data());
}

}  // namespace

// Validates the graph, runs the ordering once, perhaps repeats it with fewer domains, and only
// then converts the 0-based results to the caller's numbering. ndomains and parts are read and
// written: on success ndomains holds the number of domains asked for in the last run, and parts
// becomes 1 when there was a retry.
i32 sequential_nested_dissection(i32 n, const i32* xadj, const i32* adjncy, i32 numbering,
                                 const i32* options, i32* perm, i32* iperm, i32* ndomains,
                                 i32* ddist, i32* count, i32* parts, i32* sep, i32 team) {
  *count = 0;
  // An empty graph counts as success: count is already 0, and no other output is touched.
  if (n <= 0) return 0;
  // Only the value 1 selects 1-based numbering; anything else is taken as 0-based.
  const i32 base = numbering == 1 ? 1 : 0;
  const InputGraph in{n, xadj, adjncy, base};
  const i32 requested = std::max<i32>(*ndomains, 1);
  // This check comes before any ordering work because the ordering indexes arrays with the
  // neighbour numbers it reads.
  if (!nd::input_valid(in)) {
    // ddist must have room for two entries per domain, with the domains rounded up to a power of
    // two: 5 requested means 8 slots and 16 entries. They are set to -1 first, so that after the
    // identity only the first pair holds a range.
    for (i32 k = 0; k < 2 * pow2_not_below(requested); ++k) ddist[k] = -1;
    identity_result(n, base, perm, iperm, ddist, count);
    if (sep != nullptr) std::fill(sep, sep + n, 0);
    return 1;
  }
  // The presence of sep alone chooses this mode, so passing the array changes how the ordering
  // runs and not just what is returned.
  const bool prune_only = sep != nullptr;
  Control ctrl = nd::control_from_options(options);
  ctrl.team = std::max<i32>(team, 1);
  const i32 parts_in = std::max<i32>(*parts, 1);
  try {
    // Zero means unmarked. The allocation sits inside the try block so that running out of memory
    // here also ends in the identity order.
    std::vector<i32> isep(static_cast<std::size_t>(n), 0);
    reseed_c_generators();
    i32 nd = requested;
    int rc = sequential_run(in, ctrl, prune_only, nd, parts_in, perm, iperm, ddist, count, isep);
    // The retry needs a successful first run, a domain count other than the requested one, and
    // more than one part. A caller with parts at 1 therefore keeps the first result even when the
    // counts differ.
    if (rc == 0 && *count != nd && parts_in > 1) {
      // Retry with as many domains as the graph gave per part, unmarked.
      for (i32 k = 0; k < 2 * pow2_not_below(nd); ++k) ddist[k] = -1;
      // With nd = 8, 2 parts and 6 domains found, t = min(4, 6) = 4, and d doubles from 1 to 4.
      // With 3 parts, 8 / 3 = 2 gives d = 2. A t of 0 still leaves one domain, and d stops at 64.
      // The clearing of ddist above must precede the change of nd, because it has to cover the
      // slots of the larger first run.
      const i32 t = std::min(nd / parts_in, *count);
      i32 d = 1;
      while (2 * d <= t && d < 64) d *= 2;
      nd = d;
      *parts = 1;
      // The first run has advanced the generators, so without this the second result would depend
      // on how many numbers the first one drew.
      reseed_c_generators();
      rc = sequential_run(in, ctrl, prune_only, nd, 1, perm, iperm, ddist, count, isep);
    }
    if (rc != 0) {
      // perm and iperm may hold part of an abandoned order at this point, so both are overwritten
      // completely. ndomains keeps the caller's value, since it is assigned only after success.
      identity_result(n, base, perm, iperm, ddist, count);
      if (sep != nullptr) std::fill(sep, sep + n, 0);
      return 1;
    }
    *ndomains = nd;
    // Up to here perm, iperm and ddist are 0-based even for a 1-based graph. With base 0 the marks
    // are not folded into perm and iperm, so a caller sees them only through sep.
    if (base == 1) {
      fortran_numbering_with_marks(n, isep.data(), perm, iperm, false);
      // Only the counted pairs are shifted; adding 1 to a -1 in an unused slot would turn it into
      // 0.
      for (i32 k = 0; k < 2 * *count; ++k) ddist[k] += 1;
    }
    // sep receives the marks as they are, indexed by 0-based vertex in either numbering.
    if (sep != nullptr) std::copy(isep.begin(), isep.end(), sep);
    return 0;
  } catch (const std::bad_alloc&) {
    // Only memory exhaustion is turned into the identity here; any other exception passes on to
    // the caller.
    identity_result(n, base, perm, iperm, ddist, count);
    if (sep != nullptr) std::fill(sep, sep + n, 0);
    return 1;
  }
}

// Unlike the sequential entry, this one has no retry and no separator marks: it sets up the
// control values, makes one parallel ordering and shifts the results by the base. options9 may be
// null; otherwise its ninth value is read as well.
i32 parallel_nested_dissection(i32 n, const i32* xadj, const i32* adjncy, i32 numbering,
                               const i32* options9, i32* perm, i32* iperm, i32 nthreads, i32* ddist,
                               i32* ndomains, bool mmd_leaves, i32 mmdswitch, float ubfactor,
                               i32 team) {
  *ndomains = 0;
  const i32 base = numbering == 1 ? 1 : 0;
  // The number of domain slots is a power of two derived from nthreads, and ddist needs two
  // entries for each. The failure path below clears exactly that many.
  const i32 slots = 1 << nd::parallel_levels(nthreads);
  if (n <= 0) return 0;
  const InputGraph in{n, xadj, adjncy, base};
  // Shared by the invalid graph and the failed ordering. The slots are cleared before the identity
  // is written, because the reverse order would wipe out its one domain. The identity already
  // includes the base, so this path must return before the shift at the end.
  auto fail = [&] {
    for (i32 k = 0; k < 2 * slots; ++k) ddist[k] = -1;
    identity_result(n, base, perm, iperm, ddist, ndomains);
    return 1;
  };
  if (!nd::input_valid(in)) return fail();
  Control ctrl = nd::control_from_options(options9);
  // These assignments have to follow control_from_options, which returns a whole new Control and
  // would discard them.
  ctrl.mmd_leaves = mmd_leaves;
  ctrl.mmdswitch = mmdswitch;
  ctrl.ubfactor = ubfactor;
  ctrl.team = std::max<i32>(team, 1);
  reseed_c_generators();
  // The ninth option is not part of what control_from_options reads, so it is passed separately,
  // with 1 when there is no option array.
  if (nd::order_parallel(in, ctrl, nthreads, options9 != nullptr ? options9[8] : 1, perm, iperm, ddist,
                         ndomains) != 0) {
    return fail();
  }
  if (base == 1) {
    for (i32 k = 0; k < n; ++k) {
      perm[k] += 1;
      iperm[k] += 1;
    }
    for (i32 k = 0; k < 2 * *ndomains; ++k) ddist[k] += 1;
  }
  return 0;
}

// Takes the team size from the OpenMP setting in force at the time of the call.
i32 nested_dissection(i32 variant, i32 n, i32* xadj, i32* adjncy, i32* options, i32* perm,
                      i32* iperm, i32* domains, i32* ddist, i32* count, i32* node_flag) {
  return nested_dissection_team(variant, n, xadj, adjncy, options, perm, iperm, domains, ddist, count,
                                node_flag, omp_get_max_threads());
}

// Variant 1 goes to the parallel entry, every other value to the sequential one, both with 1-based
// numbering. The parallel branch takes *domains by value as its thread count and leaves it
// unchanged, while the sequential branch may rewrite both *domains and *node_flag.
i32 nested_dissection_team(i32 variant, i32 n, i32* xadj, i32* adjncy, i32* options, i32* perm,
                           i32* iperm, i32* domains, i32* ddist, i32* count, i32* node_flag,
                           i32 team) {
  if (variant == 1) {
    i32 nine[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    // A zero in options[0] means defaults, and the remaining entries are then not read. Otherwise
    // eight values are copied, so the caller's array need not have a ninth.
    if (options != nullptr && options[0] != 0) std::copy(options, options + 8, nine);
    nine[8] = 1;
    const nd::Control defaults;
    return parallel_nested_dissection(n, xadj, adjncy, 1, nine, perm, iperm, *domains, ddist, count,
                                      true, defaults.mmdswitch, defaults.ubfactor, team);
  }
  // A null node_flag is read as one part, which also rules out the domain retry. The local must be
  // writable because the sequential entry takes parts as an output too.
  i32 one = 1;
  return sequential_nested_dissection(n, xadj, adjncy, 1, options, perm, iperm, domains, ddist, count,
                                      node_flag != nullptr ? node_flag : &one, nullptr, team);
}

}  // namespace velquor

using velquor::i32;

extern "C" {

VELQUOR_EXPORT void METIS41VELQUOR_NodeND_velquor(int* n, int* xadj, int* adjncy, int* numflag,
                                                  int* options, int* perm, int* iperm, int* ndomains,
                                                  int* ddist, int* count, int* error, int* parts) try {
  // Without a parts argument the ordering runs with one part, so the domain retry cannot happen.
  int one = 1;
  *error = velquor::sequential_nested_dissection(*n, xadj, adjncy, *numflag, options, perm, iperm,
                                                 ndomains, ddist, count, parts != nullptr ? parts : &one,
                                                 nullptr);
} VELQUOR_CATCH(velquor::fail_with_status(error, 1, 1))

VELQUOR_EXPORT void METIS41VELQUOR_NodeND_velquor_sep(int* n, int* xadj, int* adjncy, int* numflag,
                                                      int* options, int* perm, int* iperm,
                                                      int* ndomains, int* ddist, int* count, int* error,
                                                      int* parts, int* sep) try {
  // As in the form without sep, a null parts means one part. A null sep makes this call equal to
  // that form.
  int one = 1;
  *error = velquor::sequential_nested_dissection(*n, xadj, adjncy, *numflag, options, perm, iperm,
                                                 ndomains, ddist, count, parts != nullptr ? parts : &one,
                                                 sep);
} VELQUOR_CATCH(velquor::fail_with_status(error, 1, 1))

#define VELQUOR_ND_SEQ_FORM(name)                                                                  \
  VELQUOR_EXPORT void name(int* n, int* xadj, int* adjncy, int* numflag, int* options, int* perm,  \
                           int* iperm, int* ndomains, int* ddist, int* count, int* error,          \
                           int* parts) {                                                          \
    METIS41VELQUOR_NodeND_velquor(n, xadj, adjncy, numflag, options, perm, iperm, ndomains, ddist, \
                                  count, error, parts);                                           \
  }
VELQUOR_ND_SEQ_FORM(metis41velquor_nodend_velquor)
VELQUOR_ND_SEQ_FORM(metis41velquor_nodend_velquor_)
VELQUOR_ND_SEQ_FORM(metis41velquor_nodend_velquor__)
VELQUOR_ND_SEQ_FORM(METIS41VELQUOR_NODEND_velquor)
VELQUOR_ND_SEQ_FORM(METIS41VELQUOR_NODEND_VELQUOR)
VELQUOR_ND_SEQ_FORM(METIS41VELQUOR_NODEND_VELQUOR_)
VELQUOR_ND_SEQ_FORM(METIS41VELQUOR_NODEND_VELQUOR__)
#undef VELQUOR_ND_SEQ_FORM

VELQUOR_EXPORT void METIS41VELQUOR_NodeND_partinf2(int* n, int* xadj, int* adjncy, int* numflag,
                                                   int* options, int* perm, int* iperm, int* sepinfo,
                                                   int levels) try {
  const i32 nv = *n;
  const i32 base = *numflag == 1 ? 1 : 0;
  const velquor::nd::InputGraph in{nv, xadj, adjncy, base};
  // For an empty graph nothing is written, sepinfo included.
  if (nv <= 0) return;
  if (!velquor::nd::input_valid(in)) {
    // The base is added here because this path returns before the shift at the end. sepinfo is not
    // written for an invalid graph.
    for (i32 k = 0; k < nv; ++k) perm[k] = iperm[k] = k + base;
    return;
  }
  velquor::reseed_c_generators();
  if (velquor::nd::order_separator_tree(in, velquor::nd::control_from_options(options), levels, perm,
                                        iperm, sepinfo) != 0) {
    // This identity is deliberately 0-based, unlike the one above: control falls through to the
    // shift below, and adding the base here would count it twice.
    for (i32 k = 0; k < nv; ++k) perm[k] = iperm[k] = k;
  }
  if (base == 1) {
    for (i32 k = 0; k < nv; ++k) {
      perm[k] += 1;
      iperm[k] += 1;
    }
  }
} VELQUOR_CATCH(velquor::fail_with_message())

#define VELQUOR_ND_TREE_FORM(name)                                                                \
  VELQUOR_EXPORT void name(int* n, int* xadj, int* adjncy, int* numflag, int* options, int* perm, \
                           int* iperm, int* sepinfo, int levels) {                                \
    METIS41VELQUOR_NodeND_partinf2(n, xadj, adjncy, numflag, options, perm, iperm, sepinfo,       \
                                   levels);                                                       \
  }
VELQUOR_ND_TREE_FORM(METIS41VELQUOR_NODEND_PARTINF2)
VELQUOR_ND_TREE_FORM(METIS41VELQUOR_NODEND_PARTINF2_)
VELQUOR_ND_TREE_FORM(METIS41VELQUOR_NODEND_PARTINF2__)
VELQUOR_ND_TREE_FORM(metis41velquor_nodend_partinf2)
VELQUOR_ND_TREE_FORM(metis41velquor_nodend_partinf2_)
VELQUOR_ND_TREE_FORM(metis41velquor_nodend_partinf2__)
#undef VELQUOR_ND_TREE_FORM

VELQUOR_EXPORT void METIS_NodeND_velquor_ord(int* n, int* xadj, int* adjncy, int* numflag, int* options,
                                             int* perm, int* iperm, int* nthreads, int* ddist,
                                             int* ndomains, int* mmdflag, int* mmdswitch, int* error,
                                             float* ubfactor) try {
  *error = velquor::parallel_nested_dissection(*n, xadj, adjncy, *numflag, options, perm, iperm,
                                               *nthreads, ddist, ndomains, *mmdflag != 0, *mmdswitch,
                                               *ubfactor, omp_get_max_threads());
} VELQUOR_CATCH(velquor::fail_with_status(error, 1, 1))

#define VELQUOR_ND_ORD_FORM(name)                                                                \
  VELQUOR_EXPORT void name(int* n, int* xadj, int* adjncy, int* numflag, int* options, int* perm, \
                           int* iperm, int* nthreads, int* ddist, int* ndomains, int* mmdflag,   \
                           int* mmdswitch, int* error, float* ubfactor) {                        \
    METIS_NodeND_velquor_ord(n, xadj, adjncy, numflag, options, perm, iperm, nthreads, ddist,    \
                             ndomains, mmdflag, mmdswitch, error, ubfactor);                     \
  }
VELQUOR_ND_ORD_FORM(METIS_NODEND_velquor_ord)
VELQUOR_ND_ORD_FORM(metis_nodend_velquor_ord)
VELQUOR_ND_ORD_FORM(metis_nodend_velquor_ord_)
VELQUOR_ND_ORD_FORM(metis_nodend_velquor_ord__)
#undef VELQUOR_ND_ORD_FORM

VELQUOR_EXPORT void METIS_NodeND_velquor(int* n, int* xadj, int* adjncy, int* numflag, int* options,
                                         int* perm, int* iperm, int* nthreads, int* ddist, int* ndomains,
                                         int* error, int*) try {
  // The option array is rebuilt with nine entries because the entry called below reads a ninth,
  // which callers of this form need not supply. It stays 1 whatever they pass.
  int nine[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (options != nullptr && options[0] != 0) std::copy(options, options + 8, nine);
  nine[8] = 1;
  const velquor::nd::Control defaults;
  int mmdflag = 1;
  int mmdswitch = defaults.mmdswitch;
  float ubfactor = defaults.ubfactor;
  // The minimum-degree settings and ubfactor come from a default Control. Passing the addresses of
  // locals works because they are only needed until this call returns.
  METIS_NodeND_velquor_ord(n, xadj, adjncy, numflag, nine, perm, iperm, nthreads, ddist, ndomains,
                           &mmdflag, &mmdswitch, error, &ubfactor);
} VELQUOR_CATCH(velquor::fail_with_status(error, 1, 1))

#define VELQUOR_ND_PAR_FORM(name)                                                                 \
  VELQUOR_EXPORT void name(int* n, int* xadj, int* adjncy, int* numflag, int* options, int* perm,  \
                           int* iperm, int* nthreads, int* ddist, int* ndomains, int* error,       \
                           int* ignored) {                                                         \
    METIS_NodeND_velquor(n, xadj, adjncy, numflag, options, perm, iperm, nthreads, ddist, ndomains, \
                         error, ignored);                                                          \
  }
VELQUOR_ND_PAR_FORM(METIS_NODEND_VELQUOR)
VELQUOR_ND_PAR_FORM(METIS_NODEND_velquor)
VELQUOR_ND_PAR_FORM(metis_nodend_velquor)
VELQUOR_ND_PAR_FORM(metis_nodend_velquor_)
VELQUOR_ND_PAR_FORM(metis_nodend_velquor__)
#undef VELQUOR_ND_PAR_FORM

// The return to 1-based numbering of a 0-based graph and ordering, with the
// separator marks of isep (-1) as negative perm and iperm entries; a marked
// vertex 0 becomes -n instead of -1.  Nothing in the library calls it.  It
// changes nothing (one line on standard error) unless n >= 1, perm and iperm
// hold values in 0..n-1, xadj starts at 0 or above and does not decrease,
// and adjncy holds xadj[n] vertices in 0..n-1: then every value read is
// inside the arrays and every value written is in range.
VELQUOR_EXPORT void METIS41VELQUOR_METIS41VELQUOR_Change2FNumberingOrderSepC(int* n, int* xadj, int* adjncy,
                                                                             int* isep, int* perm,
                                                                             int* iperm) try {
  // Everything is checked before the first write, so a refused call leaves all arrays as they
  // were. The checks build on each other, and their order matters.
  const auto valid = [&] {
    // The null tests come first, so that *n is read only through a valid pointer.
    if (n == nullptr || xadj == nullptr || adjncy == nullptr || isep == nullptr || perm == nullptr ||
        iperm == nullptr || *n < 1) {
      return false;
    }
    const i32 nv = *n;
    const auto vertex = [nv](i32 v) { return v >= 0 && v < nv; };
    // The conversion uses each perm entry as an index into isep, so a value outside 0..n-1 would
    // read past that array.
    if (!std::all_of(perm, perm + nv, vertex) || !std::all_of(iperm, iperm + nv, vertex)) return false;
    // Every pointer is going to grow by 1, which would overflow at the largest i32. Testing the
    // last one is enough, because the loop below requires that none before it is larger.
    if (xadj[0] < 0 || xadj[nv] == std::numeric_limits<i32>::max()) return false;
    for (i32 k = 0; k < nv; ++k) {
      if (xadj[k + 1] < xadj[k]) return false;
    }
    // Reached only once xadj is known to start at 0 or above and never to decrease, so xadj[nv] is
    // a usable length.
    return std::all_of(adjncy, adjncy + xadj[nv], vertex);
  };
  if (!valid()) {
    velquor::detail::report_failure(__func__, "call refused",
                                    "not a 0-based graph and ordering of n >= 1 vertices; nothing changed");
    return;
  }
  const i32 nv = *n;
  velquor::fortran_numbering_with_marks(nv, isep, perm, iperm, true);
  // The length must be taken before xadj is shifted: with 12 entries, xadj[nv] reads 13
  // afterwards, and the loop over adjncy would go one too far.
  const i32 entries = xadj[nv];
  for (i32 k = 0; k < entries; ++k) adjncy[k] += 1;
  // xadj has n + 1 entries, hence the inclusive bound.
  for (i32 k = 0; k <= nv; ++k) xadj[k] += 1;
} VELQUOR_CATCH(velquor::fail_with_message())

// The library's own form of the whole-graph nested dissection (no domains),
// one thread; the name METIS_NodeND and its other forms stay METIS's.
VELQUOR_EXPORT void METIS_NodeND_ord(int* n, int* xadj, int* adjncy, int* numflag, int* options,
                                     int* perm, int* iperm, float ubfactor, int mmdflag, int mmdswitch) try {
  const i32 nv = *n;
  const i32 base = *numflag == 1 ? 1 : 0;
  if (nv <= 0) return;
  const velquor::nd::InputGraph in{nv, xadj, adjncy, base};
  velquor::nd::Control ctrl = velquor::nd::control_from_options(options);
  // The three arguments override what the option array gave, so they are assigned after it has
  // been read.
  ctrl.ubfactor = ubfactor;
  ctrl.mmd_leaves = mmdflag != 0;
  ctrl.mmdswitch = mmdswitch;
  velquor::reseed_c_generators();
  // The short circuit keeps an invalid graph away from order_plain. Both failures leave a 0-based
  // identity, which the shift below brings to the caller's numbering. This entry has no error
  // word.
  if (!velquor::nd::input_valid(in) || velquor::nd::order_plain(in, ctrl, perm, iperm) != 0) {
    for (i32 k = 0; k < nv; ++k) perm[k] = iperm[k] = k;
  }
  if (base == 1) {
    for (i32 k = 0; k < nv; ++k) {
      perm[k] += 1;
      iperm[k] += 1;
    }
  }
} VELQUOR_CATCH(velquor::fail_with_message())

// 64-bit front end of the two nested-dissection entries: the graph copied
// into 4-byte arrays (a count beyond 32 bits is refused with error 1),
// numbering 1 and default options; results copied back.
VELQUOR_EXPORT void i8metis_(const std::int64_t* n, const std::int64_t* nadj, const std::int64_t* xadj,
                             const std::int64_t* adjncy, std::int64_t* options, std::int64_t* perm,
                             std::int64_t* iperm, const std::int64_t* domains, const std::int64_t* room,
                             std::int64_t* table, std::int64_t* count, std::int64_t* error,
                             const std::int64_t* variant, std::int64_t* node_flag) try {
  constexpr std::int64_t limit = std::numeric_limits<i32>::max();
  *count = 0;
  *error = 1;
  // The caller's first five options are overwritten with zeros and not used afterwards; the
  // ordering gets its own array of zeros.
  for (int k = 0; k < 5; ++k) options[k] = 0;
  const std::int64_t nv = *n;
  // error is already 1, so each early return reports a refusal. nv is tested before xadj[nv] is
  // read. In 1-based form the last pointer is one more than the number of entries: 6 entries need
  // xadj[nv] = 7.
  if (nv <= 0 || nv >= limit || *nadj < 0 || *nadj > limit || xadj[nv] - 1 != *nadj) return;
  // This makes the narrowing to 4 bytes exact. Whether the pointers decrease is not tested here,
  // but by input_valid in the entry called.
  for (std::int64_t k = 0; k <= nv; ++k) {
    if (xadj[k] < 1 || xadj[k] > limit) return;
  }
  for (std::int64_t k = 0; k < *nadj; ++k) {
    if (adjncy[k] < 1 || adjncy[k] > nv) return;
  }
  try {
    std::vector<i32> x(xadj, xadj + nv + 1);
    std::vector<i32> a(adjncy, adjncy + *nadj);
    const i32 n32 = static_cast<i32>(nv);
    std::vector<i32> p(static_cast<std::size_t>(n32)), ip(static_cast<std::size_t>(n32));
    // The clamp keeps the doubling of room4 and the table size well inside the i32 range.
    i32 requested = static_cast<i32>(std::clamp<std::int64_t>(*domains, 1, 1 << 20));
    i32 room4 = 1;
    while (room4 < requested && room4 < (1 << 20)) room4 *= 2;
    // Two entries per slot, at least 256 in all: 5 domains give room4 = 8 and still 256 entries,
    // while 300 domains give 512 and 1024 entries.
    const i32 need = std::max<i32>(2 * room4, 256);
    std::vector<i32> dd(static_cast<std::size_t>(need), -1);
    i32 cnt = 0;
    i32 err = 0;
    // For the sequential branch this is the number of parts, and it may come back as 1 after a
    // retry. The parallel branch leaves it alone, but the clamped value is still returned, so a 0
    // comes back as 1.
    i32 flag = static_cast<i32>(std::clamp<std::int64_t>(*node_flag, 1, 1 << 20));
    int eight[8] = {0};
    if (*variant == 1) {
      err = velquor::nested_dissection_team(1, n32, x.data(), a.data(), eight, p.data(), ip.data(),
                                            &requested, dd.data(), &cnt, &flag, omp_get_max_threads());
    } else {
      err = velquor::sequential_nested_dissection(n32, x.data(), a.data(), 1, eight, p.data(), ip.data(),
                                                  &requested, dd.data(), &cnt, &flag, nullptr);
    }
    // Copied whatever err says, since a failed ordering leaves the identity here. Negative
    // entries, which mark separator vertices, keep their sign when widened.
    for (std::int64_t k = 0; k < nv; ++k) {
      perm[k] = p[static_cast<std::size_t>(k)];
      iperm[k] = ip[static_cast<std::size_t>(k)];
    }
    // A table shorter than dd receives only its first *room entries, and a longer one keeps its
    // old values past dd's end. A domain number lowered by the retry stays in requested, because
    // domains is read-only.
    const std::int64_t copied = std::min<std::int64_t>(*room, static_cast<std::int64_t>(dd.size()));
    for (std::int64_t k = 0; k < copied; ++k) table[k] = dd[static_cast<std::size_t>(k)];
    *count = cnt;
    *error = err;
    *node_flag = flag;
  } catch (const std::bad_alloc&) {
    *error = 1;
  }
} VELQUOR_CATCH(velquor::fail_with_status(error, std::int64_t{1}, std::int64_t{1}))

}  // extern "C"
