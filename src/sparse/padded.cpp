// Padded 2x2 matrix (pattern of the pairs completed with explicit zeros),
// its strict-upper transpose, its value map, and the symmetric
// equilibration routines of the same family.
#include "sparse/padded.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "sparse/csr_core.hpp"
#include "sparse/idxlist.hpp"
#include "sparse/smat_contract.hpp"
#include "common/entry_guard.hpp"
#include "common/memory.hpp"

namespace velquor {

namespace {

// This is only the starting size of each row's list; jdxlist_append enlarges a list that fills up.
constexpr unsigned padding_capacity = 5;
using SmatPtr = std::unique_ptr<VANTVELQ_smat, SmatDeleter>;

/// One padding list per row, released together.
class PaddingLists {
 public:
  // All slots start as null, so if creation stops midway the destructor releases just the lists
  // that were made. Callers must test ok() before indexing, because the remaining slots stay null.
  explicit PaddingLists(std::int32_t n) : lists_(static_cast<std::size_t>(n), nullptr) {
    for (auto& l : lists_) {
      l = VANTVELQ_jdxlist_new(padding_capacity);
      if (l == nullptr) {
        ok_ = false;
        return;
      }
    }
  }
  ~PaddingLists() {
    for (auto* l : lists_)
      if (l != nullptr) VANTVELQ_jdxlist_free(l);
  }
  // A copy would hold the same raw pointers and free each list twice.
  PaddingLists(const PaddingLists&) = delete;
  PaddingLists& operator=(const PaddingLists&) = delete;
  bool ok() const { return ok_; }
  VANTVELQ_jdxlist* operator[](std::int32_t i) const { return lists_[static_cast<std::size_t>(i)]; }

 private:
  std::vector<VANTVELQ_jdxlist*> lists_;
  bool ok_ = true;
};

/// Every column adjacent to unknown x in either triangle: row x of AT, row
/// x of A and x's padding list, sorted and without repeats.
void neighbours(const VANTVELQ_smat* A, const VANTVELQ_smat* AT, const VANTVELQ_jdxlist* pad, std::int32_t x,
                std::vector<std::int32_t>& out) {
  out.clear();
  out.insert(out.end(), AT->ja + AT->ia[x], AT->ja + AT->ia[x + 1]);
  out.insert(out.end(), A->ja + A->ia[x], A->ja + A->ia[x + 1]);
  // Zeros added for earlier pairs count as neighbours too, so a later pair is matched against the
  // pattern as padded so far.
  out.insert(out.end(), pad->entries, pad->entries + pad->count);
  // std::unique drops only adjacent repeats, so the sort has to come first.
  sort_keys_with_values<1>(out.data(), nullptr, static_cast<std::int64_t>(out.size()));
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

/// Row j of P: the entries of row j of A merged with j's sorted padding
/// list, columns from j on, each once.  Writes the columns (and the map of
/// A's entries) when ja is given; returns the row length.
std::int32_t assemble_row(const VANTVELQ_smat* A, const VANTVELQ_jdxlist* pad, std::int32_t j, std::int32_t* ja,
                          std::int32_t at, std::int32_t* map) {
  // The merge expects the columns of A's row in ascending order. With j = 2, at = 10, A's columns
  // 2, 5 and padding 3, 5, the row becomes 2, 3, 5; A's entries map to 10 and 12, and the length
  // is 3.
  std::int32_t pa = A->ia[j];
  const std::int32_t ea = A->ia[j + 1];
  std::int32_t pp = 0;
  const std::int32_t ep = pad->count;
  std::int32_t len = 0, last = -1;
  while (pp < ep && pad->entries[pp] < j) ++pp;
  while (pa < ea || pp < ep) {
    // On equal columns A goes first, so its entry creates the slot and is mapped to it; the
    // padding copy is then dropped as a repeat.
    const bool from_a = pp >= ep || (pa < ea && A->ja[pa] <= pad->entries[pp]);
    const std::int32_t col = from_a ? A->ja[pa] : pad->entries[pp];
    if (from_a) {
      if (col >= j) {
        if (col != last) {
          if (ja != nullptr) ja[at + len] = col;
          ++len;
          last = col;
        }
        // The slot last written is at + len - 1. An entry left of the diagonal never gets here and
        // keeps its -1 in map.
        if (map != nullptr) map[pa] = at + len - 1;
      }
      ++pa;
    } else {
      if (col != last) {
        if (ja != nullptr) ja[at + len] = col;
        ++len;
        last = col;
      }
      ++pp;
    }
  }
  return len;
}

/// The padded pattern; see VANTVELQ_build_padded_2x2_mat.
VANTVELQ_smat* build_padded(const VANTVELQ_smat* A, const VANTVELQ_perm* order, VANTVELQ_bitvec* bits,
                            VANTVELQ_perm* map_o2f) {
  const std::int32_t n = A->m;
  // Only the pattern of the transpose is needed here, so no position map is requested.
  SmatPtr AT(VANTVELQ_smat_sym_trans_pta(A, nullptr));
  if (!AT) return nullptr;
  sort_rows(AT.get(), false);
  VQ_REQUIRE(map_o2f->n == A->nnz, "map_o2f->n == A->nnz");
  PaddingLists pad(n);
  if (!pad.ok()) return nullptr;

  std::vector<std::int32_t> lx, ly;
  std::int64_t zero_cnt = 0;
  // Throwing unwinds through the owners of AT and the padding lists, which release them;
  // VANTVELQ_build_padded_2x2_mat turns the exception into a null result.
  const auto add = [&](std::int32_t row, std::int32_t col) {
    if (!jdxlist_append(pad[row], col)) throw std::bad_alloc();
    ++zero_cnt;
  };
  for (std::int32_t p = 0; p < n; ++p) {
    // The bits are indexed by position in the order, not by unknown. A set bit means a single or a
    // position already handled, and an unset one opens a pair with the next position. The caller's
    // vector is changed: after the loop each of the n bits is set.
    if (VANTVELQ_bitvec_is_set(bits, static_cast<unsigned>(p))) continue;
    if (p + 1 >= n) {  // a lone member has no partner to pad against
      VANTVELQ_bitvec_set(bits, static_cast<unsigned>(p));
      continue;
    }
    const std::int32_t x = order->p[p], y = order->p[p + 1];
    neighbours(A, AT.get(), pad[x], x, lx);
    neighbours(A, AT.get(), pad[y], y, ly);
    std::size_t i = 0, j = 0;
    while (i < lx.size() || j < ly.size()) {
      if (j >= ly.size() || (i < lx.size() && lx[i] < ly[j])) {
        // Both orientations are recorded: assemble_row keeps the one on or right of the diagonal,
        // and neighbours must find the entry from either side. For x = 1, y = 4 with neighbours 0,
        // 1, 4 and 1, 4, column 0 is missing from y; row 0 gains column 4, and row 4 later skips
        // its column 0.
        add(lx[i], y);  // column missing from y
        add(y, lx[i]);
        ++i;
      } else if (i >= lx.size() || ly[j] < lx[i]) {
        add(ly[j], x);  // column missing from x
        add(x, ly[j]);
        ++j;
      } else {
        ++i;
        ++j;
      }
    }
    VANTVELQ_bitvec_set(bits, static_cast<unsigned>(p));
    VANTVELQ_bitvec_set(bits, static_cast<unsigned>(p + 1));
  }
  // The transpose is no longer needed, so its memory is released before P is allocated.
  AT.reset();

  std::int64_t total = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    sort_keys_with_values<1>(pad[j]->entries, nullptr, pad[j]->count);
    // This pass only counts, to size P; the second pass runs the same merge with output arrays.
    // The padding list must be sorted before either.
    total += assemble_row(A, pad[j], j, nullptr, 0, nullptr);
  }
  // Each append can contribute at most one new column, which bounds the total.
  VQ_REQUIRE(total <= static_cast<std::int64_t>(A->nnz) + zero_cnt, "Af_nnz <= A->nnz + zero_cnt");
  VANTVELQ_smat* P = VANTVELQ_smat_new_nnz_struct(n, A->n, static_cast<unsigned>(total), A->sym);
  if (P == nullptr) return nullptr;
  // The marker -1 lets the count below detect an entry of A that received no place in P.
  for (std::uint32_t k = 0; k < A->nnz; ++k) map_o2f->p[k] = -1;
  std::int32_t at = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    P->ia[j] = at;
    at += assemble_row(A, pad[j], j, P->ja, at, map_o2f->p);
  }
  P->ia[n] = at;
  std::uint32_t o2f_cnt = 0;
  for (std::uint32_t k = 0; k < A->nnz; ++k) o2f_cnt += map_o2f->p[k] >= 0 ? 1 : 0;
  VQ_REQUIRE(o2f_cnt == A->nnz, "o2f_cnt == A->nnz");
  return P;
}

}  // namespace

PaddedView padded_view(const VANTVELQ_smat* P) {
  if (P == nullptr) return {};
  return {P->ia, P->ja, P->a, static_cast<std::int64_t>(P->nnz)};
}

void load_padded_values(VANTVELQ_smat* P, const double* a) {
  const VANTVELQ_perm* map = P->perm;
  // Values are scattered through the map, and a must hold map->n of them in A's entry order. Slots
  // without a source entry are not written, so the padding zeros must already be in P->a.
  for (std::uint32_t k = 0; k < map->n; ++k) P->a[map->p[k]] = a[k];
}

void destroy_padded_matrix(void* matrix) {
  auto* P = static_cast<VANTVELQ_smat*>(matrix);
  if (P == nullptr) return;
  VANTVELQ_perm_free(P->perm);
  // The map is released separately, and the field is cleared so that VANTVELQ_smat_free does not
  // meet a dangling pointer.
  P->perm = nullptr;
  VANTVELQ_smat_free(P);
}

// Weak only while a placeholder of the same name is still linked in; the
// padded matrix is released here once that is gone.
void release_padded_matrix(void* matrix) { destroy_padded_matrix(matrix); }

std::int64_t padded_matrix_kb(const VANTVELQ_smat* P) {
  const std::int64_t nnz = P->nnz;
  // Adds up the row starts, columns and values, at 4, 4 and 8 bytes each; the map is added when
  // present. The sizes are widened to 64 bits before multiplying.
  std::int64_t kb = kb_of((static_cast<std::int64_t>(P->m) + 1) * 4) + kb_of(nnz * 4) + kb_of(nnz * 8);
  if (P->perm != nullptr) kb += kb_of(static_cast<std::int64_t>(P->perm->n) * 4);
  return kb;
}

}  // namespace velquor

extern "C" {

VELQUOR_EXPORT VANTVELQ_smat* VANTVELQ_smat_sym_trans_pta(const VANTVELQ_smat* A, int* map) try {
  VQ_REQUIRE(A != nullptr, "A != ((void *)0)");
  VQ_REQUIRE(A->sym, "A->sym");
  const auto n = static_cast<std::uint32_t>(A->m);
  // The record can be allocated only once its entry count is known, so the row starts are built in
  // a temporary array and copied over.
  auto* t_ia = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t) * (static_cast<std::size_t>(n) + 1)));
  if (t_ia == nullptr) return nullptr;
  // The strict-upper transposition kernel of the iterative core.
  const std::int64_t count = velquor::vant::core::strict_upper_row_starts(n, A->ia, A->ja, t_ia);
  VANTVELQ_smat* AT = count < 0 ? nullptr : VANTVELQ_smat_new_nnz_struct(A->m, A->m, static_cast<std::uint32_t>(count), 0);
  if (AT == nullptr) {
    std::free(t_ia);
    return nullptr;
  }
  std::memcpy(AT->ia, t_ia, sizeof(std::int32_t) * (static_cast<std::size_t>(n) + 1));
  std::free(t_ia);
  VQ_REQUIRE(static_cast<int>(AT->nnz) == AT->ia[AT->m], "(int) AT->nnz == AT->ia[AT->m]");
  velquor::vant::core::strict_upper_transpose(n, A->ia, A->ja, AT->ia, AT->ja, map);
  return AT;
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_smat*>(nullptr))

VELQUOR_EXPORT VANTVELQ_smat* VANTVELQ_build_padded_2x2_mat(const VANTVELQ_smat* A, const VANTVELQ_perm* order,
                                                            VANTVELQ_bitvec* sym_perm_1x1_pivots,
                                                            VANTVELQ_perm* map_o2f) try {
  // Running out of memory becomes a plain null result here, before the outer handler sees the
  // exception.
  try {
    return velquor::build_padded(A, order, sym_perm_1x1_pivots, map_o2f);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
} VELQUOR_CATCH(velquor::fail_returning<VANTVELQ_smat*>(nullptr))

VELQUOR_EXPORT int VANTVELQ_smat_equilibrate_ts(const VANTVELQ_smat* A, double* d) try {
  // The scaling is worked out on a copy, so A keeps its values.
  VANTVELQ_smat* S = VANTVELQ_smat_copy(A);
  if (S == nullptr) return -1;
  VANTVELQ_smat_ci* ci = VANTVELQ_smat_col_index_new(S);
  if (ci == nullptr) {
    VANTVELQ_smat_free(S);
    return -1;
  }
  for (std::int32_t i = 0; i < S->m; ++i) {
    const std::int32_t diag_ind = S->ia[i];
    // The code below takes the first entry of each row as its diagonal, so the diagonal must be
    // stored and come first.
    VQ_REQUIRE(diag_ind < S->ia[i + 1] && S->ja[diag_ind] == i, "A->ja[diag_ind] == i");
    // Rows are handled in order, and each factor sees values already divided by earlier ones. For
    // a00 = 4, a01 = 6, a11 = 9, row 0 gives 2 and leaves a01 = 3; row 1 gives max(3, 3) = 3, and
    // all three entries end at 1.
    double di = std::sqrt(std::fabs(S->a[diag_ind]));
    for (std::int32_t t = ci->col_start[i]; t < ci->col_start[i + 1]; ++t)
      if (ci->row[t] < i) di = std::max(di, std::fabs(S->a[ci->pos[t]]));
    if (di == 0.0) {
      // Nothing on or above the diagonal: the largest entry to the right.
      di = 1.0;
      double right = 0.0;
      for (std::int32_t k = diag_ind + 1; k < S->ia[i + 1]; ++k) right = std::max(right, std::fabs(S->a[k]));
      if (right > 0.0) di = right;
    }
    // The diagonal lies in both row i and column i, so it is divided twice, while the other
    // entries are divided once per side.
    S->a[diag_ind] /= di * di;
    for (std::int32_t k = diag_ind + 1; k < S->ia[i + 1]; ++k) S->a[k] /= di;
    for (std::int32_t t = ci->col_start[i]; t < ci->col_start[i + 1]; ++t)
      if (ci->row[t] < i) S->a[ci->pos[t]] /= di;
    d[i] = di;
  }
  // Until here d held divisors; callers receive the factors to multiply by. No divisor is zero,
  // because a row with nothing to measure uses 1.
  for (std::int32_t i = 0; i < S->m; ++i) d[i] = 1.0 / d[i];
  VANTVELQ_smat_col_index_free(ci);
  VANTVELQ_smat_free(S);
  return 0;
} VELQUOR_CATCH(velquor::fail_returning(-1))

}  // extern "C"

namespace {

/// Breadth-first walk over the rows reached through pair partners.  For
/// each queued row, `visit` is called, then every stored column c of the
/// row not yet marked whose scaled entry first[row] |a| second[c] exceeds 1
/// is marked, passed to `on_mark` and its partner is queued.
template <class Visit, class OnMark>
void walk_partners(const VANTVELQ_smat* A, const double* first, const double* second, const int* partner, int offset,
                   int root, std::vector<char>& marked, Visit visit, OnMark on_mark) {
  const std::int32_t n = A->m;
  // Each row enters the queue at most once, so its factor is applied once and the walk ends even
  // when partners form a loop.
  std::vector<char> queued(static_cast<std::size_t>(n), 0);
  std::vector<std::int32_t> queue;
  if (root < 0 || root >= n) return;
  queue.push_back(root);
  queued[static_cast<std::size_t>(root)] = 1;
  // The loop uses an index because push_back may move the queue's storage while it is being read.
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::int32_t r = queue[head];
    // The row is visited before its entries are tested, so a change that visit makes to the
    // factors already counts in the test below.
    visit(r);
    for (std::int32_t k = A->ia[r]; k < A->ia[r + 1]; ++k) {
      const std::int32_t c = A->ja[k];
      if (marked[static_cast<std::size_t>(c)]) continue;
      if (std::fabs(first[r] * A->a[k] * second[c]) <= 1.0) continue;
      marked[static_cast<std::size_t>(c)] = 1;
      on_mark(c);
      // Partner numbers start at offset: with offset 1, partner 1 is row 0. A number outside the
      // matrix after the shift means no partner, and the walk does not continue there.
      const int q = partner[c] - offset;
      if (q >= 0 && q < n && !queued[static_cast<std::size_t>(q)]) {
        queued[static_cast<std::size_t>(q)] = 1;
        queue.push_back(q);
      }
    }
  }
}

}  // namespace

extern "C" {

VELQUOR_EXPORT void VANTVELQ_adapt_symscaling_greater(const VANTVELQ_smat* A, double* first, double* second,
                                                      const int* partner, int offset, int start, double x) try {
  if (start < 0 || start >= A->m) return;
  const double s = std::sqrt(x);
  try {
    std::vector<char> marked(static_cast<std::size_t>(A->m), 0);
    second[start] /= s;
    // The start column has just been divided, so it is marked to keep the walk from dividing it
    // again.
    marked[static_cast<std::size_t>(start)] = 1;
    // With x = 4, s is 2: a visited row doubles and a marked column halves. An entry scaled to 0.8
    // rises to 1.6 with its row, exceeds 1, and returns to 0.8 once its column is divided.
    walk_partners(A, first, second, partner, offset, partner[start] - offset, marked,
                  [&](std::int32_t r) { first[r] *= s; }, [&](std::int32_t c) { second[c] /= s; });
  } catch (const std::bad_alloc&) {
  }
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void adapt_symscaling_smaller(const VANTVELQ_smat* A, double* first, double* second, const int* partner,
                                             int offset, int start, double x) try {
  const double s = std::sqrt(1.0 / x);
  try {
    std::vector<char> marked(static_cast<std::size_t>(A->m), 0);
    // For x = 0.25, s is 2 and the second factor of each visited row doubles. A start outside the
    // matrix makes the walk return at once with nothing marked, so the loop below changes nothing
    // either.
    walk_partners(A, first, second, partner, offset, start, marked, [&](std::int32_t r) { second[r] *= s; },
                  [](std::int32_t) {});
    // The first factors are lowered only after the walk, because its test reads first[r] and would
    // otherwise depend on which columns were marked earlier.
    const double back = std::sqrt(x);
    for (std::int32_t c = 0; c < A->m; ++c)
      if (marked[static_cast<std::size_t>(c)]) first[c] *= back;
  } catch (const std::bad_alloc&) {
  }
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
