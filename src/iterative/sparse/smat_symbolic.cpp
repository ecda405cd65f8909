// Pattern-only computations: the upper factor pattern of a pattern by row
// merging, the pattern of the inverse of a triangular factor and its
// one-level approximation, and the symbolic factorization of a symmetrically
// permuted matrix in three row forms (sorted columns, runs of columns, a
// dense leading block plus an unsorted tail).  Results are patterns without
// values; they grow geometrically (at least by the input's entry count) while
// rows are appended and are trimmed once at the end.
//
// The elimination lists: next[k] links the rows waiting for the same column
// (-1 ends a list), head[c] starts the list of column c.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "iterative/sparse/smat_internal.hpp"
#include "iterative/precond/approx_inverse/vant_fsai.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/sparse/smat_symbolic.cpp"

namespace velquor::vant {

namespace {

/// A pattern result: the input's dimensions and type code, room for cap
/// entries.
smat* new_pattern(const smat* A, std::uint32_t cap, int type) {
  return vant::smat_new_nnz_struct(A->m, A->n, std::max<std::uint32_t>(cap, 1), type);
}

/// Makes room for `more` entries after `count`: at least by `step`, at
/// least by half of the current room.
void reserve(smat* F, std::int64_t count, std::int64_t more, std::int64_t step) {
  const std::int64_t need = count + more;
  if (need <= static_cast<std::int64_t>(F->nnz)) return;
  std::int64_t cap = static_cast<std::int64_t>(F->nnz) + std::max<std::int64_t>(step, F->nnz / 2);
  cap = std::max(cap, need);
  VANT_REQUIRE(cap < 0x7fffffff, "nnz < 2^31");
  vant::smat_realloc(F, static_cast<std::uint32_t>(cap));
}

void require_pattern(const smat* A) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  check_nnz(A);
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  for (std::uint32_t i = 0; i < A->m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k)
      VANT_REQUIRE(A->ja[k] >= 0 && static_cast<std::uint32_t>(A->ja[k]) < A->n, "((unsigned) A->ja[k]) < A->n");
}

/// Upper triangular with every row sorted and starting with its diagonal.
void require_upper_with_diagonal(const smat* A) {
  require_pattern(A);
  for (std::uint32_t i = 0; i < A->m; ++i) {
    VANT_REQUIRE(A->ia[i] < A->ia[i + 1] && A->ja[A->ia[i]] == static_cast<std::int32_t>(i),
                 "every row of A starts with its diagonal");
    for (std::int32_t k = A->ia[i] + 1; k < A->ia[i + 1]; ++k)
      VANT_REQUIRE(A->ja[k] > A->ja[k - 1], "A upper triangular, rows sorted");
  }
}

/// Lower triangular rows (every column at most the row).
void require_lower(const smat* L) {
  require_pattern(L);
  for (std::uint32_t i = 0; i < L->m; ++i)
    for (std::int32_t k = L->ia[i]; k < L->ia[i + 1]; ++k)
      VANT_REQUIRE(static_cast<std::uint32_t>(L->ja[k]) <= i, "L lower triangular");
}

/// The permutation p (p[old] = new) of A's order and its inverse.
std::vector<std::int32_t> inverse_of(const smat* A, const perm* p) {
  VANT_REQUIRE(p != nullptr && p->n == A->m, "p->n == A->m");
  std::vector<std::int32_t> q(A->m, -1);
  for (std::uint32_t i = 0; i < A->m; ++i) {
    const std::int32_t v = p->p[i];
    VANT_REQUIRE(v >= 0 && static_cast<std::uint32_t>(v) < A->m && q[v] < 0, "p is a permutation");
    q[v] = static_cast<std::int32_t>(i);
  }
  return q;
}

/// A's full pattern (a symmetric A expanded), owned when a copy was made.
struct FullPattern {
  SmatPtr copy;
  const smat* A;
  explicit FullPattern(const smat* src) : A(src) {
    if (src->sym) {
      copy.reset(vant::smat_copy_full_structure(src, 0, nullptr));
      A = copy.get();
    }
  }
};

}  // namespace

// ------------------------------------------------------------- row merging

smat* gen_symbolic_fact(const smat* A) {
  require_upper_with_diagonal(A);
  VANT_DEBUG("Symbolic factorization ...");
  struct timeval t0;
  start_timing(&t0);
  const std::int32_t m = static_cast<std::int32_t>(A->m);
  const std::int64_t step = std::max<std::int64_t>(A->ia[m], 1);
  SmatPtr F(new_pattern(A, static_cast<std::uint32_t>(step), type_code(A)));
  std::vector<std::int32_t> head(A->n, -1), next(A->m, -1), pos(A->m, -1), buf;
  std::vector<char> mark(A->n, 0);
  buf.reserve(A->n);
  std::int64_t count = 0;
  for (std::int32_t g = 0; g < m; ++g) {
    buf.clear();
    for (std::int32_t k = A->ia[g]; k < A->ia[g + 1]; ++k) {
      buf.push_back(A->ja[k]);
      mark[A->ja[k]] = 1;
    }
    for (std::int32_t k = head[g]; k >= 0;) {
      const std::int32_t after = next[k];
      const std::int32_t end = F->ia[k + 1];
      for (std::int32_t q = pos[k]; q < end; ++q) {
        const std::int32_t c = F->ja[q];
        if (!mark[c]) {
          mark[c] = 1;
          buf.push_back(c);
        }
      }
      if (++pos[k] < end) {
        const std::int32_t c = F->ja[pos[k]];
        next[k] = head[c];
        head[c] = k;
      }
      k = after;
    }
    head[g] = -1;
    reserve(F.get(), count, static_cast<std::int64_t>(buf.size()), step);
    std::sort(buf.begin(), buf.end());
    for (std::int32_t c : buf) {
      mark[c] = 0;
      F->ja[count++] = c;
    }
    F->ia[g + 1] = static_cast<std::int32_t>(count);
    // The row's first entry is its diagonal; it waits for its second column.
    if (F->ia[g] + 1 < F->ia[g + 1]) {
      pos[g] = F->ia[g] + 1;
      const std::int32_t c = F->ja[pos[g]];
      next[g] = head[c];
      head[c] = g;
    }
  }
  shrink_to_fit(F.get());
  _vant_print_stat_msg("Symbolic factorization took %f secs.", get_time_span(&t0));
  return F.release();
}

smat* gen_symbolic_inv(const smat* L) {
  require_lower(L);
  const std::int64_t step = std::max<std::int64_t>(L->ia[L->m], 1);
  SmatPtr S(new_pattern(L, static_cast<std::uint32_t>(step), type_code(L)));
  std::vector<char> mark(L->n, 0);
  std::vector<std::int32_t> buf;
  std::int64_t count = 0;
  for (std::uint32_t i = 0; i < L->m; ++i) {
    buf.clear();
    for (std::int32_t k = L->ia[i]; k < L->ia[i + 1]; ++k) {
      const std::int32_t c = L->ja[k];
      if (!mark[c]) {
        mark[c] = 1;
        buf.push_back(c);
      }
      if (static_cast<std::uint32_t>(c) < i)
        for (std::int32_t q = S->ia[c]; q < S->ia[c + 1]; ++q)
          if (!mark[S->ja[q]]) {
            mark[S->ja[q]] = 1;
            buf.push_back(S->ja[q]);
          }
    }
    std::sort(buf.begin(), buf.end());
    reserve(S.get(), count, static_cast<std::int64_t>(buf.size()) + 2, step + 1);
    for (std::int32_t c : buf) {
      mark[c] = 0;
      S->ja[count++] = c;
    }
    S->ia[i + 1] = static_cast<std::int32_t>(count);
  }
  shrink_to_fit(S.get());
  return S.release();
}

smat* gen_symbolic_inv_approx(const smat* L) {
  require_lower(L);
  const std::int64_t step = std::max<std::int64_t>(L->ia[L->m], 1);
  SmatPtr S(new_pattern(L, static_cast<std::uint32_t>(step), type_code(L)));
  std::vector<char> mark(L->n, 0);
  std::vector<std::int32_t> buf;
  std::int64_t count = 0;
  const auto add = [&](std::int32_t c) {
    if (!mark[c]) {
      mark[c] = 1;
      buf.push_back(c);
    }
  };
  for (std::uint32_t i = 0; i < L->m; ++i) {
    buf.clear();
    for (std::int32_t k = L->ia[i]; k < L->ia[i + 1]; ++k) {
      const std::int32_t c = L->ja[k];
      add(c);
      for (std::int32_t q = L->ia[c]; q < L->ia[c + 1]; ++q) add(L->ja[q]);
    }
    std::sort(buf.begin(), buf.end());
    reserve(S.get(), count, static_cast<std::int64_t>(buf.size()) + 2, step + 1);
    for (std::int32_t c : buf) {
      mark[c] = 0;
      S->ja[count++] = c;
    }
    S->ia[i + 1] = static_cast<std::int32_t>(count);
  }
  shrink_to_fit(S.get());
  return S.release();
}

// --------------------------------------- symbolic factorization of P A P^T

namespace {

/// The shared frame of the three row forms: the permuted upper part of A's
/// rows, the child lists and the representative.  Form supplies
///   merge(i, child, copy_only)   adds a child's columns to row i,
///   add_own(i, col)              adds a column of A's permuted row,
///   close(i) -> (columns, parent, new_entries)
/// where columns counts the row's columns (for the representative rule).
template <class Form>
void eliminate(const smat* A, const perm* p, Form& form) {
  require_pattern(A);
  const std::vector<std::int32_t> q = inverse_of(A, p);
  FullPattern full(A);
  const smat* E = full.A;
  const std::int32_t m = static_cast<std::int32_t>(A->m);
  std::vector<std::int32_t> head(A->m, -1), next(A->m, -1);
  std::int32_t r = 0, prev_columns = -1;
  for (std::int32_t i = 0; i < m; ++i) {
    bool r_child = false;
    for (std::int32_t k = head[i]; k >= 0; k = next[k])
      if (k == r) r_child = true;
    if (r_child) form.merge(i, r, true);
    for (std::int32_t k = head[i]; k >= 0; k = next[k])
      if (!(r_child && k == r)) form.merge(i, k, false);
    const std::int32_t old = q[i];
    for (std::int32_t k = E->ia[old]; k < E->ia[old + 1]; ++k) form.add_own(i, p->p[E->ja[k]]);
    const auto [columns, parent, fresh] = form.close(i);
    if (!(r_child && columns == prev_columns - 1 && !fresh)) r = i;
    prev_columns = columns;
    if (parent >= 0 && parent < m) {
      next[i] = head[parent];
      head[parent] = i;
    }
  }
}

struct Closed {
  std::int32_t columns;
  std::int32_t parent;
  bool fresh;
};

/// Plain sorted rows: the diagonal first, then the columns above it.
struct PlainRows {
  SmatPtr F;
  std::int64_t step;
  std::vector<char> mark;
  std::vector<std::int32_t> buf;
  std::int64_t count = 0;
  bool fresh = false;

  PlainRows(const smat* A, std::int64_t nnz_full)
      : F(new_pattern(A, static_cast<std::uint32_t>(std::min<std::int64_t>(3 * nnz_full + 1, 0x7ffffffe)),
                      type_code(A))),
        step(std::max<std::int64_t>(nnz_full, 1)),
        mark(A->n, 0) {}

  void put(std::int32_t c, bool is_new) {
    if (mark[c]) return;
    mark[c] = 1;
    buf.push_back(c);
    if (is_new) fresh = true;
  }
  void merge(std::int32_t i, std::int32_t k, bool copy_only) {
    for (std::int32_t q = F->ia[k]; q < F->ia[k + 1]; ++q)
      if (F->ja[q] > i) put(F->ja[q], !copy_only);
  }
  void add_own(std::int32_t i, std::int32_t c) {
    if (c > i) put(c, true);
  }
  Closed close(std::int32_t i) {
    reserve(F.get(), count, static_cast<std::int64_t>(buf.size()) + 1, step);
    const std::int32_t first = static_cast<std::int32_t>(count);
    F->ja[count++] = i;
    for (std::int32_t c : buf) {
      mark[c] = 0;
      F->ja[count++] = c;
    }
    F->ia[i + 1] = static_cast<std::int32_t>(count);
    vant::sort_row_qs(F.get(), i, 0);
    const std::int32_t parent = count - first > 1 ? F->ja[first + 1] : -1;
    const Closed c{static_cast<std::int32_t>(count - first), parent, fresh};
    buf.clear();
    fresh = false;
    return c;
  }
};

}  // namespace

smat* smat_symbolic_fact(const smat* A, const perm* p) {
  require_pattern(A);
  VANT_DEBUG("Symbolic factorization ...");
  struct timeval t0;
  start_timing(&t0);
  const std::int64_t nnz_full = A->sym ? 2 * static_cast<std::int64_t>(A->ia[A->m]) : A->ia[A->m];
  PlainRows form(A, nnz_full);
  eliminate(A, p, form);
  shrink_to_fit(form.F.get());
  _vant_print_stat_msg("Symbolic factorization took %f secs.", get_time_span(&t0));
  return form.F.release();
}

namespace {

/// Rows as runs: words col*4 + tag (1 single, 0 range start followed by its
/// end with tag 2), sorted, with overlapping, nested and adjacent runs merged.
struct RunRows {
  std::vector<std::int64_t> start;  // first word of each row
  std::vector<std::uint32_t> words;
  std::vector<std::uint32_t> buf;
  BitvecPtr mark;
  bool fresh = false;
  std::int64_t total = 0;

  explicit RunRows(const smat* A) : start(static_cast<std::size_t>(A->m) + 1, 0), mark(vant::bitvec_new(A->n)) {}

  void add_run(std::uint32_t a, std::uint32_t b, bool is_new) {
    const int added = vant::bitvec_add_range(mark.get(), a, b);
    if (added == 0) return;
    if (is_new) fresh = true;
    if (a == b) {
      buf.push_back(a * 4 + 1);
    } else {
      buf.push_back(a * 4);
      buf.push_back(b * 4 + 2);
    }
  }
  void merge(std::int32_t i, std::int32_t k, bool copy_only) {
    const std::uint32_t lo = static_cast<std::uint32_t>(i);
    for (std::int64_t w = start[k]; w < start[k + 1]; ++w) {
      const std::uint32_t c = words[w] >> 2;
      if ((words[w] & 3) == 1) {
        if (c >= lo) add_run(c, c, !copy_only);
      } else {
        const std::uint32_t e = words[++w] >> 2;
        if (e >= lo) add_run(std::max(c, lo), e, !copy_only);
      }
    }
  }
  void add_own(std::int32_t i, std::int32_t c) {
    if (c >= i) add_run(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(c), true);
  }
  Closed close(std::int32_t i) {
    std::sort(buf.begin(), buf.end());
    // Sweep: depth counts the open ranges; a run opens at depth 0 and closes
    // when the depth returns to 0; a run that starts right after the
    // previous one ends continues it.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    int depth = 0;
    std::uint32_t open = 0;
    for (std::uint32_t w : buf) {
      const std::uint32_t c = w >> 2, tag = w & 3;
      if (tag == 0) {
        if (depth++ == 0) open = c;
      } else if (tag == 2) {
        VANT_REQUIRE(depth > 0, "in_range > 0");
        if (--depth == 0) runs.emplace_back(open, c);
      } else if (depth == 0) {
        runs.emplace_back(c, c);
      }
    }
    VANT_REQUIRE(depth == 0, "in_range == 0");
    std::vector<std::pair<std::uint32_t, std::uint32_t>> merged;
    for (const auto& r : runs) {
      if (!merged.empty() && r.first <= merged.back().second + 1)
        merged.back().second = std::max(merged.back().second, r.second);
      else
        merged.push_back(r);
    }
    std::int32_t columns = 0, parent = -1;
    for (const auto& [a, b] : merged) {
      vant::bitvec_unset_range_sloppily(mark.get(), a, b);
      columns += static_cast<std::int32_t>(b - a + 1);
      if (a == b) {
        words.push_back(a * 4 + 1);
      } else {
        words.push_back(a * 4);
        words.push_back(b * 4 + 2);
      }
      if (parent < 0) {
        if (static_cast<std::int32_t>(b) > i) parent = std::max<std::int32_t>(static_cast<std::int32_t>(a), i + 1);
      }
    }
    start[i + 1] = static_cast<std::int64_t>(words.size());
    total += columns;
    const Closed c{columns, parent, fresh};
    buf.clear();
    fresh = false;
    return c;
  }
};

}  // namespace

smat* smat_symbolic_fact_rc(const smat* A, const perm* p) {
  require_pattern(A);
  VANT_DEBUG("Symbolic RC factorization ...");
  struct timeval t0;
  start_timing(&t0);
  RunRows form(A);
  eliminate(A, p, form);
  VANT_REQUIRE(form.total < 0x7fffffff, "nnz < 2^31");
  SmatPtr H(vant::smat_new_nnz_struct(A->m, A->n, static_cast<std::uint32_t>(std::max<std::int64_t>(form.total, 1)), 1));
  std::int64_t d = 0;
  for (std::uint32_t i = 0; i < A->m; ++i) {
    for (std::int64_t w = form.start[i]; w < form.start[i + 1]; ++w) {
      const std::uint32_t c = form.words[w] >> 2;
      if ((form.words[w] & 3) == 1) {
        H->ja[d++] = static_cast<std::int32_t>(c);
      } else {
        VANT_REQUIRE((form.words[w + 1] & 3) == 2, "((r2) & 3) == 2");
        const std::uint32_t e = form.words[++w] >> 2;
        for (std::uint32_t x = c; x <= e; ++x) H->ja[d++] = static_cast<std::int32_t>(x);
      }
    }
    H->ia[i + 1] = static_cast<std::int32_t>(d);
  }
  shrink_to_fit(H.get());
  VANT_REQUIRE(static_cast<std::int64_t>(H->nnz) == form.total, "H->nnz == Hnnz");
  _vant_print_stat_msg("Symbolic RC factorization took %f secs.", get_time_span(&t0));
  return H.release();
}

namespace {

/// Rows in the dense-block form: the first stored entry E says that columns
/// i..E belong to the row; the further entries are the columns beyond E in
/// the order found.
struct DenseBlockRows {
  SmatPtr F;
  std::int64_t step;
  std::vector<char> mark;
  std::vector<std::int32_t> buf;
  std::int64_t count = 0;
  std::int32_t u = 0;  // the row's dense block reaches at least this column
  bool fresh = false;

  DenseBlockRows(const smat* A, std::int64_t nnz_full)
      : F(new_pattern(A, static_cast<std::uint32_t>(std::min<std::int64_t>(3 * nnz_full + 1, 0x7ffffffe)),
                      type_code(A))),
        step(std::max<std::int64_t>(nnz_full, 1)),
        mark(A->n, 0) {}

  void put(std::int32_t c, bool is_new) {
    if (c <= u || mark[c]) return;
    mark[c] = 1;
    buf.push_back(c);
    if (is_new) fresh = true;
  }
  void merge(std::int32_t, std::int32_t k, bool copy_only) {
    const std::int32_t b = F->ia[k];
    u = std::max(u, F->ja[b]);
    for (std::int32_t q = b + 1; q < F->ia[k + 1]; ++q) put(F->ja[q], !copy_only);
  }
  void add_own(std::int32_t, std::int32_t c) { put(c, true); }
  Closed close(std::int32_t i) {
    std::int32_t d = u + 1;
    while (static_cast<std::uint32_t>(d) < F->n && mark[d]) ++d;
    const std::int32_t e = d - 1;
    reserve(F.get(), count, static_cast<std::int64_t>(buf.size()) + 1, step);
    F->ja[count++] = e;
    std::int32_t stored = 0, smallest = -1;
    for (std::int32_t c : buf) {
      mark[c] = 0;
      if (c > e) {
        F->ja[count++] = c;
        ++stored;
        if (smallest < 0 || c < smallest) smallest = c;
      }
    }
    F->ia[i + 1] = static_cast<std::int32_t>(count);
    const std::int32_t parent = e > i ? i + 1 : smallest;
    const Closed closed{(e - i + 1) + stored, parent, fresh};
    buf.clear();
    fresh = false;
    u = i + 1;  // the next row starts its block at itself
    return closed;
  }
};

}  // namespace

smat* smat_symbolic_fact_dbc(const smat* A, const perm* p) {
  require_pattern(A);
  VANT_DEBUG("Symbolic factorization (DBC) ...");
  struct timeval t0;
  start_timing(&t0);
  const std::int64_t nnz_full = A->sym ? 2 * static_cast<std::int64_t>(A->ia[A->m]) : A->ia[A->m];
  DenseBlockRows form(A, nnz_full);
  form.u = 0;
  eliminate(A, p, form);
  shrink_to_fit(form.F.get());
  VANT_DEBUG("Symbolic factorization (DBC) took %f secs.", get_time_span(&t0));
  return form.F.release();
}

}  // namespace velquor::vant
