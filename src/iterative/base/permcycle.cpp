// Permutation cycles: decomposition, splitting into 1- and 2-cycles, the
// pivot map of a split, printing.
#include <cstdlib>
#include <cstring>

#include "sparse/containers_core.hpp"
#include "iterative/vant.hpp"

namespace velquor::vant {

namespace {

// Stores the cycles of a permutation as one concatenated array, with cycle c occupying
// elems[start[c]] up to but not including elems[start[c+1]]. A permutation can be decomposed into
// this form, split into cycles of at most two elements, and turned back into a permutation or into
// a partner map. New objects stay in a PermcyclePtr until they are complete, so a throw on the way
// frees both arrays and the record.
struct PermcycleDeleter {
  void operator()(permcycle* pc) const noexcept {
    if (pc == nullptr) return;
    std::free(pc->elems);
    std::free(pc->start);
    std::free(pc);
  }
};
using PermcyclePtr = std::unique_ptr<permcycle, PermcycleDeleter>;

void require_valid(const permcycle* pc) {
  VANT_REQUIRE(pc != nullptr, "pc");
  // Must come before the next check: start has n+1 entries, so start[ncycles] is readable only
  // when ncycles <= n.
  VANT_REQUIRE(pc->ncycles <= pc->n, "pc->ncycles <= pc->n");
  VANT_REQUIRE(pc->start[pc->ncycles] >= 0 && static_cast<std::uint32_t>(pc->start[pc->ncycles]) <= pc->n,
               "pc->start[pc->ncycles] <= pc->n");
}

}  // namespace

permcycle* permcycle_new(std::uint32_t n) {
  // Zeroed, so that elems and start are null for the deleter if one of the next allocations
  // throws.
  PermcyclePtr pc(alloc_zero<permcycle>(1));
  pc->n = n;
  pc->ncycles = 0;
  pc->elems = alloc_zero<std::int32_t>(n);
  // There can be n cycles of length 1, plus the closing end position.
  pc->start = alloc_zero<std::int32_t>(static_cast<std::size_t>(n) + 1);
  return pc.release();
}

permcycle* permcycle_new_copy_from(std::uint32_t n, std::uint32_t ncycles, const std::int32_t* elems,
                                   const std::int32_t* start) {
  VANT_REQUIRE(ncycles <= n, "ncycles <= n");
  VANT_REQUIRE(start != nullptr && (n == 0 || elems != nullptr), "elems && start");
  PermcyclePtr pc(vant::permcycle_new(n));
  pc->ncycles = ncycles;
  if (n > 0) std::memcpy(pc->elems, elems, sizeof(std::int32_t) * n);
  // Copies n+1 starts even when ncycles is smaller, so the caller's array must have that length.
  std::memcpy(pc->start, start, sizeof(std::int32_t) * (static_cast<std::size_t>(n) + 1));
  return pc.release();
}

permcycle* permcycle_new_from(const perm* p) {
  VANT_REQUIRE(p != nullptr, "perm");
  PermcyclePtr pc(vant::permcycle_new(p->n));
  BitvecPtr marks(vant::bitvec_new(p->n));
  if (!core::decompose_cycles(p->p, p->n, marks->bits, pc->elems, pc->start, pc->ncycles))
    refuse("permcycle_new_from: the permutation is inconsistent (a cycle does not close).");
  return pc.release();
}

perm* permcycle_to_new_perm(const permcycle* pc) {
  require_valid(pc);
  PermPtr p(vant::perm_new(pc->n));
  vant::perm_ident(p.get());  // positions no cycle covers stay where they are
  // Elements are used as positions in p, so all used ones are checked before the conversion.
  for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(pc->start[pc->ncycles]); ++k)
    VANT_REQUIRE(static_cast<std::uint32_t>(pc->elems[k]) < pc->n, "((unsigned) pc->elems[k]) < pc->n");
  core::cycles_to_perm(pc->elems, pc->start, pc->ncycles, p->p);
  return p.release();
}

permcycle* permcycle_split_2(const permcycle* pc) {
  require_valid(pc);
  PermcyclePtr out(vant::permcycle_new(pc->n));
  core::split_cycles_2(pc->elems, pc->start, pc->ncycles, out->elems, out->start, out->ncycles);
  return out.release();
}

// Meant for the result of permcycle_split_2, since no more than two elements of a cycle are used.
// Cycles {3} and {1,4} set bit 3 and store map[1] = 4 and map[4] = 1. Other map entries and marks
// keep their values, so the caller initialises both.
void permcycle_map_2_cycles(const permcycle* pc, perm* map, bitvec* mark_1x1) {
  VANT_REQUIRE(pc != nullptr, "pc");
  VANT_REQUIRE(map != nullptr, "map");
  VANT_REQUIRE(mark_1x1 != nullptr, "mark_1x1");
  require_valid(pc);
  // Checking everything first means a failure leaves map and mark_1x1 unchanged.
  for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(pc->start[pc->ncycles]); ++k) {
    const auto e = static_cast<std::uint32_t>(pc->elems[k]);
    VANT_REQUIRE(e < map->n && e < mark_1x1->size, "elem < map->n && elem < mark_1x1->size");
  }
  for (std::uint32_t c = 0; c < pc->ncycles; ++c) {
    const std::int32_t b = pc->start[c], len = pc->start[c + 1] - b;
    if (len == 1) {
      core::bit_set(mark_1x1->bits, static_cast<std::uint32_t>(pc->elems[b]));
    } else if (len >= 2) {
      const std::int32_t e0 = pc->elems[b], e1 = pc->elems[b + 1];
      map->p[e0] = e1;
      map->p[e1] = e0;
    }
  }
}

void permcycle_print(const permcycle* pc) {
  require_valid(pc);
  core::print_cycles(pc->elems, pc->start, pc->ncycles);
}

void permcycle_print_hist(const permcycle* pc) {
  require_valid(pc);
  const std::string line = core::cycle_histogram(pc->start, pc->ncycles, pc->n);
  // The text is passed as an argument, so a percent sign in it is not read as a format.
  _vant_print_stat_msg("%s", line.c_str());
}

void permcycle_free(permcycle* pc) { PermcycleDeleter{}(pc); }

}  // namespace velquor::vant
