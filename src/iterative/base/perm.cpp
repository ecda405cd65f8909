// Permutation perm (also a plain owned int array), grouping by labels and
// the application of a permutation to a vec.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sparse/containers_core.hpp"
#include "iterative/vant.hpp"

namespace velquor::vant {

namespace {

// Builds, copies, inverts, combines and checks integer arrays used as permutations, derives one
// from group labels, and applies them to vectors. Entries are range-checked before they serve as
// indices, because the moving loops do no checks of their own. Duplicates are a separate matter:
// perm_is_consistent looks for them, while the vector functions test the range alone. The vector
// entry points choose a direction and an entry width and end in move_entries, which needs separate
// source and destination storage; the in-place variants get it from a temporary copy. Copying
// functions allocate the result when dst is null.
perm* make(std::uint32_t n) {
  Buffer<perm> rec(alloc<perm>(1));
  rec[0].n = n;
  rec[0].p = alloc<std::int32_t>(n);
  return rec.release();
}

/// The first entry outside 0..n-1 (as an unsigned compare), or -1.
std::int64_t first_outside(const perm* p, std::uint32_t n) {
  // The unsigned compare catches negatives too, since -1 becomes 4294967295. The 64-bit result
  // keeps the -1 answer apart from every 32-bit index.
  for (std::uint32_t i = 0; i < p->n; ++i)
    if (static_cast<std::uint32_t>(p->p[i]) >= n) return i;
  return -1;
}

}  // namespace

void PermDeleter::operator()(perm* p) const noexcept {
  if (p == nullptr) return;
  std::free(p->p);
  std::free(p);
}

perm* perm_new(std::uint32_t n) { return make(n); }

// Takes over `p` without copying: the deleter later passes it to free(), so it must come from
// malloc and must not be freed by the caller as well. If the record cannot be allocated, the array
// stays with the caller.
perm* perm_new_from(std::uint32_t n, std::int32_t* p) {
  perm* rec = alloc<perm>(1);
  rec->n = n;
  rec->p = p;
  return rec;
}

perm* perm_new_copy_from(std::uint32_t n, const std::int32_t* p) {
  VANT_REQUIRE(n == 0 || p != nullptr, "p != ((void *)0)");
  perm* rec = make(n);
  if (n > 0) std::memcpy(rec->p, p, sizeof(std::int32_t) * n);
  return rec;
}

void perm_free(perm* p) { PermDeleter{}(p); }

void perm_set(perm* p, std::int32_t value) {
  VANT_REQUIRE(p != nullptr, "perm");
  for (std::uint32_t i = 0; i < p->n; ++i) p->p[i] = value;
}

void perm_clear(perm* p) { vant::perm_set(p, 0); }

void perm_ident(perm* p) {
  VANT_REQUIRE(p != nullptr, "perm");
  core::perm_ident(p->p, p->n);
}

int perm_is_ident(const perm* p) {
  VANT_REQUIRE(p != nullptr, "perm");
  for (std::uint32_t i = 0; i < p->n; ++i)
    if (p->p[i] != static_cast<std::int32_t>(i)) return 0;
  return 1;
}

perm* perm_copy(perm* dst, const perm* src) {
  VANT_REQUIRE(src != nullptr, "src != ((void *)0)");
  DstPerm d(dst);
  if (dst == nullptr) d.adopt(make(src->n));
  // A longer dst is allowed; its entries from src->n on and its own n keep their values.
  VANT_REQUIRE(d.ptr->n >= src->n, "dst->n >= src->n");
  // Uses memmove because the two arrays may partly overlap.
  if (src->n > 0 && d.ptr->p != src->p) std::memmove(d.ptr->p, src->p, sizeof(std::int32_t) * src->n);
  return d.release();
}

perm* perm_copy_invert(perm* dst, const perm* src) {
  VANT_REQUIRE(src != nullptr, "src != ((void *)0)");
  // Entries become positions in the output, so the range is checked before a destination is
  // allocated or written.
  const std::int64_t bad = first_outside(src, src->n);
  if (bad >= 0) {
    std::printf("%d >= %d ", src->p[bad], static_cast<int>(src->n));
    // Flushes standard output so that the offending values are not left in its buffer when the
    // failure is reported on standard error.
    std::fflush(stdout);
    precondition_failed(__func__, "((unsigned) src->p[i]) < (src->n)");
  }
  DstPerm d(dst);
  if (dst == nullptr) d.adopt(make(src->n));
  VANT_REQUIRE(d.ptr->n >= src->n, "dst->n >= src->n");
  // Writing the inverse over its own source would destroy entries that are still to be read.
  VANT_REQUIRE(d.ptr->p != src->p || src->n == 0, "dst != src");
  core::perm_invert_into(src->p, src->n, d.ptr->p);
  return d.release();
}

void perm_invert(perm* p) {
  VANT_REQUIRE(p != nullptr, "perm");
  const std::int64_t bad = first_outside(p, p->n);
  if (bad >= 0) {
    std::printf("%d >= %d ", p->p[bad], static_cast<int>(p->n));
    std::fflush(stdout);
    precondition_failed(__func__, "((unsigned int) tmp_perm->p[i]) < (perm->n)");
  }
  // The inverse goes back into p, so it has to be computed from a copy; PermPtr frees that copy at
  // the end.
  PermPtr tmp(vant::perm_copy(nullptr, p));
  core::perm_invert_into(tmp->p, p->n, p->p);
}

void perm_permute(perm* p1, const perm* p2) {
  VANT_REQUIRE(p1 != nullptr && p2 != nullptr, "p1 != ((void *)0) && p2 != ((void *)0)");
  VANT_REQUIRE(p1->n == p2->n, "p1->n == p2->n");
  // The entries of p1 must be valid positions in p2 before the two are combined into p1.
  VANT_REQUIRE(first_outside(p1, p2->n) < 0, "((unsigned) p1->p[i]) < (p2->n)");
  core::perm_compose(p1->p, p2->p, p1->n);
}

void perm_mirror(perm* p) {
  VANT_REQUIRE(p != nullptr, "perm");
  core::perm_mirror(p->p, p->n);
}

int perm_equal(const perm* perm1, const perm* perm2) {
  VANT_REQUIRE(perm1 != nullptr && perm2 != nullptr, "perm1 != ((void *)0) && perm2 != ((void *)0)");
  VANT_REQUIRE(perm1->n == perm2->n, "perm1->n == perm2->n");
  return core::perm_equal(perm1->p, perm2->p, perm1->n) ? 1 : 0;
}

// An empty permutation gives INT_MAX as minimum and INT_MIN as maximum, so min > max marks that
// case.
void perm_range(const perm* p, std::int32_t* min, std::int32_t* max) {
  VANT_REQUIRE(p != nullptr, "perm");
  VANT_REQUIRE(min != nullptr && max != nullptr, "min != ((void *)0) && max != ((void *)0)");
  std::int32_t lo = INT_MAX, hi = INT_MIN;
  for (std::uint32_t i = 0; i < p->n; ++i) {
    if (p->p[i] < lo) lo = p->p[i];
    if (p->p[i] > hi) hi = p->p[i];
  }
  *min = lo;
  *max = hi;
}

// Reports defects through the log and returns 0 instead of throwing, so a caller can decide what
// to do. The bit vector is scratch space for the scan, sized to one bit per entry.
int perm_is_consistent(const perm* p) {
  VANT_REQUIRE(p != nullptr, "perm");
  BitvecPtr marks(vant::bitvec_new(p->n));
  const core::PermReport r = core::scan_perm(p->p, p->n, marks->bits);
  marks.reset();
  if (r.out_of_range > 0)
    _vant_print_error_msg("Permutation contains %d out-of-range elements (first:  %d -> %d)", r.out_of_range,
                          static_cast<int>(r.first_out), p->p[r.first_out]);
  if (r.repeated > 0)
    _vant_print_error_msg("Permutation contains %d multiple element pairs (first: %d -> %d)", r.repeated,
                          static_cast<int>(r.first_repeat), r.first_repeat_value);
  if (!r.consistent()) {
    _vant_print_error_msg("Permutation is inconsistent!");
    return 0;
  }
  return 1;
}

void perm_print(const perm* p) {
  VANT_REQUIRE(p != nullptr, "perm");
  core::print_perm(p->p, p->n);
}

// Reduces a permutation of single entries to one of blocks of length bs. With bs = 2,
// {4,5,0,1,2,3} has nb = 3, and the leading entries 4, 0 and 2 divided by 2 give {2,0,1}.
perm* perm_copy_condense(const perm* pi, int bs) {
  VANT_REQUIRE(pi != nullptr, "pi != ((void *)0)");
  VANT_REQUIRE(bs > 0, "bs > 0");
  const std::uint32_t nb = pi->n / static_cast<std::uint32_t>(bs);
  // Fails when n is not a multiple of bs, because the division above dropped a remainder.
  VANT_REQUIRE(static_cast<std::uint64_t>(nb) * static_cast<std::uint32_t>(bs) == pi->n, "po->n * bs == pi->n");
  // Within a block, each entry must be its predecessor plus one. The result is allocated after
  // this loop, so a refusal leaves nothing to free.
  for (std::uint32_t i = 0; i < nb; ++i)
    for (int k = 1; k < bs; ++k)
      if (pi->p[static_cast<std::size_t>(bs) * i + k] != pi->p[static_cast<std::size_t>(bs) * i + k - 1] + 1)
        refuse("perm is not really blocked.");
  perm* po = make(nb);
  for (std::uint32_t i = 0; i < nb; ++i) po->p[i] = pi->p[static_cast<std::size_t>(bs) * i] / bs;
  return po;
}

// A stable counting sort that replaces the labels by the item numbers in group order. For ng = 2
// and labels {1,0,1}, labels becomes {1,0,2} and starts {0,1,3}: group g occupies positions
// starts[g] to starts[g+1]-1. The caller receives starts as a block to free; on a failure after
// the pointer checks, it is null.
void build_permutation(int ng, perm* labels, std::int32_t** starts) {
  VANT_REQUIRE(labels != nullptr, "perm");
  VANT_REQUIRE(starts != nullptr, "starts != ((void *)0)");
  *starts = nullptr;
  VANT_REQUIRE(ng >= 0, "ng >= 0");
  // Labels index the counters below, so all of them are checked before anything is counted or
  // overwritten.
  for (std::uint32_t i = 0; i < labels->n; ++i)
    if (labels->p[i] < 0 || labels->p[i] >= ng)
      refuse("Label %d of item %u is outside 0..%d in build_permutation.", labels->p[i], i, ng - 1);
  Buffer<std::int32_t> st = buffer_zero<std::int32_t>(static_cast<std::size_t>(ng) + 1);
  // Counts are stored one place higher, so that the running sum turns st[g] into the start of
  // group g. In the example, {0,1,2} becomes {0,1,3}.
  for (std::uint32_t i = 0; i < labels->n; ++i) ++st[labels->p[i] + 1];
  for (int g = 0; g < ng; ++g) st[g + 1] += st[g];
  // The fill positions advance in a separate array because st must keep the group starts for the
  // caller.
  Buffer<std::int32_t> cursor = buffer<std::int32_t>(static_cast<std::size_t>(ng));
  if (ng > 0) std::memcpy(cursor.get(), st.get(), sizeof(std::int32_t) * static_cast<std::size_t>(ng));
  // The loop below writes into labels in group order, so the labels still to be read must come
  // from a copy.
  PermPtr copy(vant::perm_copy(nullptr, labels));
  for (std::uint32_t i = 0; i < labels->n; ++i) labels->p[cursor[copy->p[i]]++] = static_cast<std::int32_t>(i);
  if (!vant::perm_is_consistent(labels)) refuse("perm is not consistent in build_permutation.");
  *starts = st.release();
}

// --------------------------------------------------- permutations of a vec

namespace {

void require_perm_of(const vec* src, const perm* p, std::uint32_t n_entries) {
  VANT_REQUIRE(p != nullptr, "perm");
  VANT_REQUIRE(src->n == n_entries, "src->n == perm->n");
  VANT_REQUIRE(first_outside(p, p->n) < 0, "((unsigned) perm->p[i]) < (perm->n)");
}

/// Moves `width` doubles per entry: inverse = false: dst[p[i]] = src[i];
/// true: dst[i] = src[p[i]].
void move_entries(double* dst, const double* src, const perm* p, std::size_t width, bool inverse) {
  // For p = {2,0,1} and src = {a,b,c}, the forward direction gives {b,c,a} and the inverse one
  // {c,a,b}. Applying one after the other restores the source if p has no duplicates.
  for (std::uint32_t i = 0; i < p->n; ++i) {
    const std::size_t to = inverse ? i : static_cast<std::size_t>(p->p[i]);
    const std::size_t from = inverse ? static_cast<std::size_t>(p->p[i]) : i;
    std::memcpy(dst + width * to, src + width * from, sizeof(double) * width);
  }
}

vec* copy_permute(vec* dst, const vec* src, const perm* p, bool inverse) {
  VANT_REQUIRE(src != nullptr, "src != ((void *)0)");
  // The argument is evaluated before the callee tests p, hence the null test here.
  require_perm_of(src, p, p != nullptr ? p->n : 0);
  DstVec d(dst);
  if (dst == nullptr) d.adopt(src->is_complex ? vant::vec_new_cpx(src->n) : vant::vec_new(src->n));
  VANT_REQUIRE(d.ptr->n == src->n, "dst->n == src->n");
  VANT_REQUIRE(d.ptr->is_complex == src->is_complex, "dst->is_complex == src->is_complex");
  VANT_REQUIRE(d.ptr->v != src->v || src->n == 0, "dst != src");
  // A complex entry takes two adjacent doubles, which must move together.
  move_entries(d.ptr->v, src->v, p, src->is_complex ? 2 : 1, inverse);
  return d.release();
}

void permute_in_place(vec* v, const perm* p, bool inverse) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  require_perm_of(v, p, p != nullptr ? p->n : 0);
  const std::size_t width = v->is_complex ? 2 : 1;
  // Entries would be overwritten before they are read if they moved within v, so the source is a
  // full copy.
  Buffer<double> tmp = buffer<double>(width * v->n);
  if (v->n > 0) std::memcpy(tmp.get(), v->v, sizeof(double) * width * v->n);
  move_entries(v->v, tmp.get(), p, width, inverse);
}

// p numbers blocks, not single entries: block i covers the doubles from bs*i to bs*i+bs-1, and bs
// serves as the entry width of move_entries.
vec* copy_block_permute(vec* dst, const vec* src, const perm* p, int bs, bool inverse) {
  VANT_REQUIRE(src != nullptr, "src != ((void *)0)");
  VANT_REQUIRE(src->is_complex == 0, "src->is_complex == 0");
  VANT_REQUIRE(p != nullptr, "perm");
  VANT_REQUIRE(bs > 0, "bs > 0");
  // The product is formed in 64 bits so that a wrapped value cannot match src->n.
  VANT_REQUIRE(static_cast<std::uint64_t>(p->n) * static_cast<std::uint32_t>(bs) == src->n, "src->n == perm->n * bs");
  VANT_REQUIRE(first_outside(p, p->n) < 0, "((unsigned) perm->p[i]) < (perm->n)");
  DstVec d(dst);
  if (dst == nullptr) d.adopt(vant::vec_new(src->n));
  VANT_REQUIRE(d.ptr->n == src->n, "dst->n == src->n");
  VANT_REQUIRE(d.ptr->v != src->v || src->n == 0, "dst != src");
  move_entries(d.ptr->v, src->v, p, static_cast<std::size_t>(bs), inverse);
  return d.release();
}

}  // namespace

vec* vec_copy_permute(vec* dst, const vec* src, const perm* p) { return copy_permute(dst, src, p, false); }
vec* vec_copy_permute_inverse(vec* dst, const vec* src, const perm* p) { return copy_permute(dst, src, p, true); }
void vec_permute(vec* v, const perm* p) { permute_in_place(v, p, false); }
void vec_permute_inverse(vec* v, const perm* p) { permute_in_place(v, p, true); }
vec* vec_copy_block_permute(vec* dst, const vec* src, const perm* p, int bs) {
  return copy_block_permute(dst, src, p, bs, false);
}
vec* vec_copy_block_permute_inverse(vec* dst, const vec* src, const perm* p, int bs) {
  return copy_block_permute(dst, src, p, bs, true);
}

}  // namespace velquor::vant
