// Element access, arithmetic on two matrices, scalings, diagonal updates and
// norms of an smat.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "iterative/sparse/smat_internal.hpp"
#include "iterative/sparse/smat_shared.hpp"
#include "sparse/sort_core.hpp"
#include "iterative/base/vant_parallel.hpp"
#include "schedule/crew.hpp"
#include "schedule/tree_sweeps.hpp"

#define VANT_SOURCE "src/iterative/sparse/smat_ops.cpp"

namespace velquor::vant {

namespace {

void require_matrix(const smat* A) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  check_nnz(A);
}

void require_values(const smat* A) {
  require_matrix(A);
  VANT_REQUIRE(A->a != nullptr, "A->a != ((void *)0)");
}

/// |value k| (modulus of a complex value).
double mag(const smat* A, std::int64_t k) {
  if (A->is_complex) {
    const double re = A->a[2 * k], im = A->a[2 * k + 1];
    return std::sqrt(re * re + im * im);
  }
  return std::fabs(A->a[k]);
}

int get_elem(const smat* A, int i, int j, double* re, double* im, double absent) {
  require_matrix(A);
  VANT_REQUIRE(re != nullptr && im != nullptr, "re != ((void *)0) && im != ((void *)0)");
  VANT_REQUIRE(i >= 0 && static_cast<std::uint32_t>(i) < A->m, "i < A->m");
  VANT_REQUIRE(j >= 0 && static_cast<std::uint32_t>(j) < A->n, "j < A->n");
  if (A->sym && i > j) std::swap(i, j);
  const std::int32_t k = find_entry(A, i, j);
  if (k < 0) {
    *re = absent;
    *im = absent;
  } else if (A->a == nullptr) {  // a pattern: a stored entry reads as 1
    *re = 1.0;
    *im = 0.0;
  } else if (A->is_complex) {
    *re = A->a[2 * static_cast<std::size_t>(k)];
    *im = A->a[2 * static_cast<std::size_t>(k) + 1];
  } else {
    *re = A->a[k];
    *im = 0.0;
  }
  return 1;
}

/// A working copy of A in full structure (general), or A itself.
struct FullView {
  SmatPtr copy;
  const smat* A;
  explicit FullView(const smat* src) : A(src) {
    if (src->sym) {
      copy.reset(vant::smat_copy_full_structure(src, 1, nullptr));
      A = copy.get();
    }
  }
};

/// C = A + sign B for two matrices of one kind and one storage (both
/// symmetric or both general): rows merged column by column.
smat* merge(const smat* A, const smat* B, double sign, int sym) {
  const int w = value_width(A);
  const std::uint64_t capacity = static_cast<std::uint64_t>(A->ia[A->m]) + static_cast<std::uint64_t>(B->ia[B->m]);
  VANT_REQUIRE(capacity < 0x7fffffffu, "nnz(A) + nnz(B) < 2^31");
  SmatPtr C(new_with_capacity(A->m, A->n, static_cast<std::uint32_t>(capacity), sym, A->is_complex, true));
  std::int32_t d = 0;
  const auto put = [&](std::int32_t col, const double* va, const double* vb) {
    C->ja[d] = col;
    for (int s = 0; s < w; ++s)
      C->a[static_cast<std::size_t>(w) * d + s] = (va != nullptr ? va[s] : 0.0) + (vb != nullptr ? sign * vb[s] : 0.0);
    ++d;
  };
  for (std::uint32_t i = 0; i < A->m; ++i) {
    std::int32_t ka = A->ia[i], kb = B->ia[i];
    const std::int32_t ea = A->ia[i + 1], eb = B->ia[i + 1];
    while (ka < ea || kb < eb) {
      const double* va = A->a + static_cast<std::size_t>(w) * ka;
      const double* vb = B->a + static_cast<std::size_t>(w) * kb;
      if (kb >= eb || (ka < ea && A->ja[ka] < B->ja[kb])) {
        put(A->ja[ka++], va, nullptr);
      } else if (ka >= ea || B->ja[kb] < A->ja[ka]) {
        put(B->ja[kb++], nullptr, vb);
      } else {
        put(A->ja[ka], va, vb);
        ++ka;
        ++kb;
      }
    }
    C->ia[i + 1] = d;
  }
  shrink_to_fit(C.get());
  return C.release();
}

void require_same_shape(const smat* A, const smat* B) {
  VANT_REQUIRE(A->m == B->m, "A->m == B->m");
  VANT_REQUIRE(A->n == B->n, "A->n == B->n");
  VANT_REQUIRE(A->is_complex == B->is_complex, "A->is_complex == B->is_complex");
}

}  // namespace

// ------------------------------------------------------------ element access

int smat_get_ij_elem(const smat* A, int i, int j, double* re, double* im) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(A->is_complex == 0 || A->is_complex == 1, "A->is_complex == 0 || A->is_complex == 1");
  return get_elem(A, i, j, re, im, 0.0);
}

int smat_get_ij_elem_ex(const smat* A, int i, int j, double* re, double* im) {
  return get_elem(A, i, j, re, im, DBL_MIN);
}

vec* smat_get_diag(const smat* A) {
  require_values(A);
  vec* d = vant::vec_new_zero(A->m, A->is_complex);
  const int w = value_width(A);
  for (std::uint32_t i = 0; i < A->m; ++i) {
    const std::int32_t k = find_diagonal(A, static_cast<std::int32_t>(i));
    if (k >= 0)
      for (int s = 0; s < w; ++s) d->v[static_cast<std::size_t>(w) * i + s] = A->a[static_cast<std::size_t>(w) * k + s];
  }
  return d;
}

// ------------------------------------------------ arithmetic on two matrices

smat* smat_add(const smat* A, const smat* B) {
  require_values(A);
  VANT_REQUIRE(B != nullptr, "B != ((void *)0)");
  require_values(B);
  require_same_shape(A, B);
  if (A->sym == B->sym) return merge(A, B, 1.0, A->sym);
  FullView fa(A), fb(B);
  return merge(fa.A, fb.A, 1.0, 0);
}

smat* smat_sub(const smat* A, const smat* B) {
  require_values(A);
  VANT_REQUIRE(B != nullptr, "B != ((void *)0)");
  require_values(B);
  VANT_REQUIRE(A->m == B->m, "A_src->m == B_src->m");
  VANT_REQUIRE(A->n == B->n, "A_src->n == B_src->n");
  VANT_REQUIRE(A->is_complex == B->is_complex, "A_src->is_complex == B_src->is_complex");
  FullView fa(A), fb(B);
  return merge(fa.A, fb.A, -1.0, 0);
}

int smat_equal_structure(const smat* A, const smat* B) {
  require_matrix(A);
  VANT_REQUIRE(B != nullptr, "B != ((void *)0)");
  require_matrix(B);
  if (A->m != B->m || A->n != B->n) return 0;
  // Position sets of the full patterns, compared row by row with a marker
  // per column (the same answer as looking up every grid position).
  SmatPtr fa, fb;
  const smat* pa = A;
  const smat* pb = B;
  if (A->sym) {
    fa.reset(vant::smat_copy_full_structure(A, 0, nullptr));
    pa = fa.get();
  }
  if (B->sym) {
    fb.reset(vant::smat_copy_full_structure(B, 0, nullptr));
    pb = fb.get();
  }
  std::vector<std::int64_t> mark(A->n, -1);
  for (std::uint32_t i = 0; i < A->m; ++i) {
    std::int64_t distinct_a = 0, distinct_b = 0;
    for (std::int32_t k = pa->ia[i]; k < pa->ia[i + 1]; ++k) {
      const auto j = static_cast<std::uint32_t>(pa->ja[k]);
      VANT_REQUIRE(j < A->n, "((unsigned) A->ja[k]) < A->n");
      if (mark[j] < static_cast<std::int64_t>(2 * i)) {
        mark[j] = 2 * static_cast<std::int64_t>(i);
        ++distinct_a;
      }
    }
    for (std::int32_t k = pb->ia[i]; k < pb->ia[i + 1]; ++k) {
      const auto j = static_cast<std::uint32_t>(pb->ja[k]);
      VANT_REQUIRE(j < B->n, "((unsigned) B->ja[k]) < B->n");
      if (mark[j] < static_cast<std::int64_t>(2 * i)) return 0;  // in B only
      if (mark[j] == static_cast<std::int64_t>(2 * i)) {
        mark[j] = 2 * static_cast<std::int64_t>(i) + 1;
        ++distinct_b;
      }
    }
    if (distinct_a != distinct_b) return 0;
  }
  return 1;
}

namespace {

/// Rows [b, e) of C = A B, appended to (cja, ca) through `grow`: each row's
/// products are summed in the order of A's and B's entries, then sorted by
/// column.  rowlen[i] receives the entry count of row i.  marker: n(B) ints,
/// all -1 on entry and on return.
template <class Grow>
void multiply_rows(const smat* A, const smat* B, std::int64_t b, std::int64_t e, std::int32_t* marker,
                   std::int32_t*& cja, double*& ca, std::int64_t& count, std::int64_t& capacity, Grow&& grow,
                   std::int32_t* rowlen) {
  const int w = value_width(A);
  for (std::int64_t i = b; i < e; ++i) {
    const std::int64_t row_start = count;
    for (std::int32_t ka = A->ia[i]; ka < A->ia[i + 1]; ++ka) {
      const std::int32_t k = A->ja[ka];
      VANT_REQUIRE(static_cast<std::uint32_t>(k) < B->m, "((unsigned) A->ja[k]) < B->m");
      for (std::int32_t kb = B->ia[k]; kb < B->ia[k + 1]; ++kb) {
        const std::int32_t j = B->ja[kb];
        VANT_REQUIRE(static_cast<std::uint32_t>(j) < B->n, "((unsigned) B->ja[k]) < B->n");
        double pr = 0.0, pi = 0.0;
        if (w == 2) {
          const double ar = A->a[2 * static_cast<std::size_t>(ka)], ai = A->a[2 * static_cast<std::size_t>(ka) + 1];
          const double br = B->a[2 * static_cast<std::size_t>(kb)], bi = B->a[2 * static_cast<std::size_t>(kb) + 1];
          pr = ar * br - ai * bi;
          pi = ar * bi + ai * br;
        } else {
          pr = A->a[ka] * B->a[kb];
        }
        std::int64_t pos = marker[j];
        if (pos < 0) {
          if (count >= capacity) grow();
          pos = count++;
          marker[j] = static_cast<std::int32_t>(pos - row_start);
          cja[pos] = j;
          ca[w * pos] = 0.0;
          if (w == 2) ca[w * pos + 1] = 0.0;
        } else {
          pos += row_start;
        }
        ca[w * pos] += pr;
        if (w == 2) ca[w * pos + 1] += pi;
      }
    }
    for (std::int64_t p = row_start; p < count; ++p) marker[cja[p]] = -1;
    core::sort_keys(cja + row_start, ca + w * row_start, w, count - row_start);
    rowlen[i] = static_cast<std::int32_t>(count - row_start);
  }
}

/// Products worth splitting among threads: at least this many entries of A.
constexpr std::int64_t matmul_parallel_entries = 1 << 16;
/// A product's inner step (marker test, multiply-add, gather) costs about
/// this many passes over a stored value.
constexpr double matmul_passes_per_product = 4.0;
/// On a crew, products of this many entries of A make a chunk of rows, and
/// a product is shared from this many products (some milliseconds of work
/// on one core: a crew job costs a few microseconds and waits for no thread
/// that is not running).
constexpr std::int64_t matmul_chunk_entries = 1 << 14;
constexpr double matmul_crew_products = 1 << 20;

/// C = A B with the rows cut into `shares` pieces of about equal entry
/// counts of A, in two passes: the first counts the entries of each row of
/// C, the second multiplies each row straight into its place in C (formed
/// exactly as the one-pass product forms it).  C is allocated once at its
/// final size, each piece is first touched by the thread that fills it, and
/// no thread has buffers of its own to grow and copy.  The pieces are taken
/// in turn by a team of at most `team` threads: the crew's when one is
/// given, else an OpenMP team.
smat* multiply_shared(const smat* A, const smat* B, Crew* crew, int team, int shares) {
  // f(t, s) for every piece s, on the team's thread t (0-based).
  const auto each = [&](auto&& f) { tree_for_each(crew, team, shares, 1, [&](i32 s, i32 t) { f(t - 1, s); }); };
  const int w = value_width(A);
  const std::int64_t m = A->m;
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(shares));
  Buffer<std::int32_t> rowlen = buffer_zero<std::int32_t>(static_cast<std::size_t>(m) + 1);
  const std::vector<std::int64_t> bounds = row_chunk_starts(A->ia, m, shares);
  // Marker of thread t: -1, or (in the counting pass) the last row that met
  // the column.
  std::vector<Buffer<std::int32_t>> markers(static_cast<std::size_t>(team));
  for (Buffer<std::int32_t>& mk : markers) {
    mk = buffer<std::int32_t>(B->n);
    for (std::uint32_t j = 0; j < B->n; ++j) mk[j] = -1;
  }
  each([&](int t, int share) {
    try {
      std::int32_t* mk = markers[static_cast<std::size_t>(t)].get();
      const std::int64_t b = bounds[static_cast<std::size_t>(share)], e = bounds[static_cast<std::size_t>(share) + 1];
      for (std::int64_t i = b; i < e; ++i) {
        std::int32_t len = 0;
        for (std::int32_t ka = A->ia[i]; ka < A->ia[i + 1]; ++ka) {
          const std::int32_t k = A->ja[ka];
          VANT_REQUIRE(static_cast<std::uint32_t>(k) < B->m, "((unsigned) A->ja[k]) < B->m");
          for (std::int32_t kb = B->ia[k]; kb < B->ia[k + 1]; ++kb) {
            const std::int32_t j = B->ja[kb];
            VANT_REQUIRE(static_cast<std::uint32_t>(j) < B->n, "((unsigned) B->ja[k]) < B->n");
            if (mk[j] != static_cast<std::int32_t>(i)) {
              mk[j] = static_cast<std::int32_t>(i);
              ++len;
            }
          }
        }
        rowlen[i + 1] = len;
      }
    } catch (...) {
      failures[static_cast<std::size_t>(share)] = std::current_exception();
    }
  });
  for (const std::exception_ptr& f : failures)
    if (f) std::rethrow_exception(f);
  std::int64_t total = 0;
  for (std::int64_t i = 1; i <= m; ++i) {
    total += rowlen[i];
    VANT_REQUIRE(total < 0x7fffffff, "nnz(C) < 2^31");
    rowlen[i] = static_cast<std::int32_t>(total);
  }
  SmatPtr C(new_with_capacity(A->m, B->n, static_cast<std::uint32_t>(total), 0, A->is_complex, true));
  std::memcpy(C->ia, rowlen.get(), sizeof(std::int32_t) * (static_cast<std::size_t>(m) + 1));
  // The counting pass left row indices in the markers; the product wants
  // them all -1.
  for (Buffer<std::int32_t>& mk : markers)
    for (std::uint32_t j = 0; j < B->n; ++j) mk[j] = -1;
  each([&](int t, int share) {
    try {
      std::int32_t* mk = markers[static_cast<std::size_t>(t)].get();
      const std::int64_t b = bounds[static_cast<std::size_t>(share)], e = bounds[static_cast<std::size_t>(share) + 1];
      const std::int64_t at = C->ia[b], room = static_cast<std::int64_t>(C->ia[e]) - at;
      std::int32_t* cja = C->ja + at;
      double* ca = C->a + w * at;
      std::int64_t count = 0, capacity = room;
      // The counts are exact: the product never needs more room.
      const auto grow = [] { VANT_REQUIRE(false, "nnz(C row share) == counted"); };
      // (rowlen, already copied into C->ia, takes the row lengths again.)
      multiply_rows(A, B, b, e, mk, cja, ca, count, capacity, grow, rowlen.get() + 1);
      VANT_REQUIRE(count == room, "nnz(C row share) == counted");
    } catch (...) {
      failures[static_cast<std::size_t>(share)] = std::current_exception();
    }
  });
  for (const std::exception_ptr& f : failures)
    if (f) std::rethrow_exception(f);
  return C.release();
}

/// The checks of a product; returns nnz(A).
std::uint32_t check_product(const smat* A, const smat* B) {
  require_values(A);
  VANT_REQUIRE(B != nullptr, "B != ((void *)0)");
  require_values(B);
  VANT_REQUIRE(A->sym == 0, "A->sym == 0");
  VANT_REQUIRE(B->sym == 0, "B->sym == 0");
  VANT_REQUIRE(A->is_complex == B->is_complex, "A->is_complex == B->is_complex");
  VANT_REQUIRE(A->n == B->m, "A->n == B->m");
  const std::uint32_t nnz_a = static_cast<std::uint32_t>(A->ia[A->m]);
  VANT_REQUIRE(2 * static_cast<std::uint64_t>(nnz_a) < 0x7fffffffu, "2 nnz(A) < 2^31");
  return nnz_a;
}

/// About nnz(A) times B's mean row length products.
double product_count(const smat* A, const smat* B) {
  return static_cast<double>(A->ia[A->m]) * static_cast<double>(B->ia[B->m]) /
         static_cast<double>(std::max<std::uint32_t>(B->m, 1));
}

}  // namespace

smat* smat_matmul(const smat* A, const smat* B) {
  const std::uint32_t nnz_a = check_product(A, B);
  const std::int64_t m = A->m;
  // Like every region of the library, a product shares its rows only when
  // its work (each entry of A meets a row of B) is long enough on one core
  // to pay for a team.
  const int team = nnz_a >= matmul_parallel_entries && !omp_in_parallel()
                       ? std::min({call_threads(), static_cast<int>(nnz_a / (matmul_parallel_entries / 4)),
                                   team_for_work(pass_ns(matmul_passes_per_product * product_count(A, B)),
                                                 call_threads())})
                       : 1;
  if (team <= 1) {
    // One pass into C, grown by nnz(A) entries whenever it is full.
    const std::uint64_t start = 2 * static_cast<std::uint64_t>(nnz_a);
    SmatPtr C(new_with_capacity(A->m, B->n, static_cast<std::uint32_t>(start), 0, A->is_complex, true));
    Buffer<std::int32_t> marker = buffer<std::int32_t>(B->n);
    for (std::uint32_t j = 0; j < B->n; ++j) marker[j] = -1;
    std::int64_t count = 0, capacity = C->nnz;
    std::int32_t* cja = C->ja;
    double* ca = C->a;
    const auto grow = [&] {
      VANT_REQUIRE(static_cast<std::uint64_t>(C->nnz) + nnz_a < 0x7fffffffu, "nnz(C) < 2^31");
      vant::smat_realloc(C.get(), C->nnz + (nnz_a > 0 ? nnz_a : 1));
      cja = C->ja;
      ca = C->a;
      capacity = C->nnz;
    };
    multiply_rows(A, B, 0, m, marker.get(), cja, ca, count, capacity, grow, C->ia + 1);
    for (std::int64_t i = 0; i < m; ++i) C->ia[i + 1] += C->ia[i];
    shrink_to_fit(C.get());
    return C.release();
  }
  // One share per thread of an OpenMP team.
  return multiply_shared(A, B, nullptr, team, team);
}

smat* smat_matmul(const smat* A, const smat* B, Crew* crew) {
  if (crew == nullptr || omp_in_parallel()) return vant::smat_matmul(A, B);
  const std::uint32_t nnz_a = check_product(A, B);
  const int chunks = static_cast<int>(std::min<std::int64_t>(nnz_a / matmul_chunk_entries, A->m));
  const int team = std::min({call_threads(), chunks, static_cast<int>(Crew::max_team)});
  if (team <= 1 || !(product_count(A, B) >= matmul_crew_products)) return vant::smat_matmul(A, B);
  // Chunks of rows taken in turn by the calling thread and the helpers that
  // are running.
  return multiply_shared(A, B, crew, team, chunks);
}

smat* smat_matmul3(const smat* A, const smat* B, const smat* C) {
  SmatPtr BC(vant::smat_matmul(B, C));
  return vant::smat_matmul(A, BC.get());
}

smat* smat_matmul3(const smat* A, const smat* B, const smat* C, Crew* crew) {
  SmatPtr BC(vant::smat_matmul(B, C, crew));
  return vant::smat_matmul(A, BC.get(), crew);
}

smat* smat_matmul3_ABCt(const smat* A, const smat* B, const smat* C) {
  SmatPtr Ct(vant::smat_copy_trans(C));
  SmatPtr BCt(vant::smat_matmul(B, Ct.get()));
  return vant::smat_matmul(A, BCt.get());
}

int smat_equal(const smat* A, const smat* B) {
  require_values(A);
  VANT_REQUIRE(B != nullptr, "B != ((void *)0)");
  require_values(B);
  SmatPtr expanded;
  if (A->sym != B->sym) {
    expanded.reset(vant::smat_copy(A->sym ? A : B));
    vant::smat_to_full_structure(expanded.get(), 1, nullptr);
    if (A->sym)
      A = expanded.get();
    else
      B = expanded.get();
  }
  if (A->m != B->m || A->n != B->n) return 0;
  constexpr double tol = 1e-32;
  for (std::uint32_t i = 0; i < A->m; ++i) {
    std::int32_t ka = A->ia[i], kb = B->ia[i];
    const std::int32_t ea = A->ia[i + 1], eb = B->ia[i + 1];
    while (ka < ea || kb < eb) {
      if (kb >= eb || (ka < ea && A->ja[ka] < B->ja[kb])) {
        if (std::fabs(A->a[ka++]) > tol) return 0;
      } else if (ka >= ea || B->ja[kb] < A->ja[ka]) {
        if (std::fabs(B->a[kb++]) > tol) return 0;
      } else {
        if (std::fabs(A->a[ka++] - B->a[kb++]) > tol) return 0;
      }
    }
  }
  return 1;
}

// ---------------------------------------------------- scalings and diagonals

void smat_scale_scalar(smat* A, double alpha) {
  VANT_REQUIRE(A != nullptr, "A");
  require_values(A);
  const std::size_t count = static_cast<std::size_t>(A->ia[A->m]) * value_width(A);
  for (std::size_t k = 0; k < count; ++k) A->a[k] *= alpha;
}

void smat_scale(smat* A, const vec* u, const vec* v) {
  require_values(A);
  VANT_REQUIRE(u != nullptr && v != nullptr, "u != ((void *)0) && v != ((void *)0)");
  VANT_REQUIRE(A->m == u->n, "mat->m == u->n");
  VANT_REQUIRE(A->n == v->n, "mat->n == v->n");
  VANT_REQUIRE(v->is_complex == 0, "v->is_complex == 0");
  VANT_REQUIRE(u->is_complex == 0, "u->is_complex == 0");
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  VANT_DEBUG("Scaling matrix ...");
  const int w = value_width(A);
  for (std::uint32_t i = 0; i < A->m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const double f = u->v[i] * v->v[A->ja[k]];
      for (int s = 0; s < w; ++s) A->a[static_cast<std::size_t>(w) * k + s] *= f;
    }
  VANT_DEBUG("Scaling matrix took %f secs.", seconds_since(t0));
}

void smat_scale_exp(smat* A, const vec* u, const vec* v) {
  require_values(A);
  VANT_REQUIRE(u != nullptr && v != nullptr, "u != ((void *)0) && v != ((void *)0)");
  VANT_REQUIRE(A->m == u->n, "mat->m == u->n");
  VANT_REQUIRE(A->n == v->n, "mat->n == v->n");
  VANT_REQUIRE(A->is_complex == 0, "mat->is_complex == 0");
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  VANT_DEBUG("Scaling matrix by exp (u + v) ...");
  for (std::uint32_t i = 0; i < A->m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) A->a[k] = std::exp(u->v[i] + v->v[A->ja[k]]) * A->a[k];
  VANT_DEBUG("Scaling matrix took %f secs.", seconds_since(t0));
}

void smat_scale_left(smat* A, const vec* u) {
  require_values(A);
  VANT_REQUIRE(u != nullptr, "u != ((void *)0)");
  VANT_REQUIRE(A->m == u->n, "mat->m == u->n");
  VANT_REQUIRE(A->is_complex == 0, "mat->is_complex == 0");
  VANT_DEBUG("Row scaling matrix ...");
  for (std::uint32_t i = 0; i < A->m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) A->a[k] = A->a[k] * u->v[i];
}

void smat_add_r2(smat* A, const vec* u, const vec* v) {
  require_values(A);
  VANT_REQUIRE(u != nullptr && v != nullptr, "u != ((void *)0) && v != ((void *)0)");
  VANT_REQUIRE(A->m == u->n, "mat->m == u->n");
  VANT_REQUIRE(A->n == v->n, "mat->n == v->n");
  VANT_REQUIRE(A->is_complex == 0, "mat->is_complex == 0");
  VANT_DEBUG("Adding u_i + v_j ...");
  for (std::uint32_t i = 0; i < A->m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) A->a[k] = A->a[k] + u->v[i] + v->v[A->ja[k]];
}

void smat_scale_diag(smat* A, double alpha) {
  require_values(A);
  VANT_REQUIRE(A->is_complex == 0, "A->is_complex == 0");
  for (std::uint32_t i = 0; i < A->m; ++i) {
    const std::int32_t k = find_diagonal(A, static_cast<std::int32_t>(i));
    if (k >= 0) A->a[k] *= alpha;
  }
}

void smat_add_diag(smat* A, double alpha) {
  require_values(A);
  VANT_REQUIRE(A->is_complex == 0, "A->is_complex == 0");
  for (std::uint32_t i = 0; i < A->m; ++i) {
    const std::int32_t k = find_diagonal(A, static_cast<std::int32_t>(i));
    if (k >= 0) A->a[k] += alpha;
  }
}

void smat_add_diag_vec(smat* A, const vec* v, int ind, double alpha) {
  require_values(A);
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  VANT_REQUIRE(ind >= 0, "ind >= 0");
  VANT_REQUIRE(static_cast<std::uint64_t>(v->n) + static_cast<std::uint64_t>(ind) <= A->m, "v->n + ind <= A->m");
  VANT_REQUIRE(A->is_complex == 0, "A->is_complex == 0");
  for (std::uint32_t k = 0; k < v->n; ++k) {
    const std::int32_t row = ind + static_cast<std::int32_t>(k);
    const std::int32_t p = find_diagonal(A, row);
    if (p >= 0) A->a[p] += alpha * v->v[k];
  }
}

void smat_scale_diag_matrix(smat* A, const smat* D) {
  require_values(A);
  VANT_REQUIRE(D != nullptr, "D != ((void *)0)");
  require_values(D);
  VANT_REQUIRE(static_cast<std::uint32_t>(D->ia[D->m]) >= A->m, "D stores one value per row of A");
  VANT_REQUIRE(A->is_complex == 0 && D->is_complex == 0, "!A->is_complex && !D->is_complex");
  for (std::uint32_t i = 0; i < A->m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) A->a[k] = A->a[k] * D->a[i];
}

smat* smat_invert_diag(const smat* D) {
  require_values(D);
  VANT_REQUIRE(D->is_complex == 0, "D->is_complex == 0");
  for (std::uint32_t i = 0; i < D->m; ++i)
    if (find_diagonal(D, static_cast<std::int32_t>(i)) < 0)
      refuse("smat_invert_diag: row %u of the diagonal matrix stores no diagonal entry.", i);
  smat* I = vant::smat_copy(D);
  for (std::uint32_t i = 0; i < D->m; ++i) I->a[i] = 1.0 / I->a[i];
  return I;
}

// ------------------------------------------------------------------- norms

double smat_frobenius_norm(const smat* A) {
  require_values(A);
  FullView f(A);
  double s = 0.0;
  const std::int32_t nnz = f.A->ia[f.A->m];
  for (std::int32_t k = 0; k < nnz; ++k) {
    const double t = mag(f.A, k);
    s += t * t;
  }
  return std::sqrt(s);
}

vec* smat_col_1_norms(const smat* A) {
  require_values(A);
  VecPtr c(vant::vec_new_zero(A->n, 0));
  for (std::uint32_t i = 0; i < A->m; ++i) {
    if (A->sym) {
      VANT_REQUIRE(A->ia[i + 1] > A->ia[i], "A->ia[i+1] > A->ia[i]");
      VANT_REQUIRE(A->ja[A->ia[i]] == static_cast<std::int32_t>(i), "A->ja[j] == i");
    }
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const std::uint32_t j = static_cast<std::uint32_t>(A->ja[k]);
      VANT_REQUIRE(j < A->n, "((unsigned) A->ja[k]) < A->n");
      const double v = mag(A, k);
      c->v[j] += v;
      if (A->sym && j != i) c->v[i] += v;
    }
  }
  return c.release();
}

double smat_1_norm(const smat* A) {
  VecPtr c(vant::smat_col_1_norms(A));
  return vant::vec_inf_norm(c.get());
}

vec* smat_col_inf_norms(const smat* A) {
  require_values(A);
  VecPtr c(vant::vec_new_zero(A->n, 0));
  for (std::uint32_t i = 0; i < A->m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const std::uint32_t j = static_cast<std::uint32_t>(A->ja[k]);
      VANT_REQUIRE(j < A->n, "((unsigned) A->ja[k]) < A->n");
      const double v = mag(A, k);
      if (v > c->v[j]) c->v[j] = v;
      if (A->sym && j != i && v > c->v[i]) c->v[i] = v;
    }
  return c.release();
}

double smat_inf_norm(const smat* A) {
  require_values(A);
  double best = 0.0;
  if (!A->sym) {
    for (std::uint32_t i = 0; i < A->m; ++i) {
      double s = 0.0;
      for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) s += mag(A, k);
      if (s > best) best = s;
    }
    return best;
  }
  std::vector<double> sums(A->m, 0.0);
  for (std::uint32_t i = 0; i < A->m; ++i)
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) {
      const std::uint32_t j = static_cast<std::uint32_t>(A->ja[k]);
      VANT_REQUIRE(j < A->m, "((unsigned) A->ja[k]) < A->m");
      const double v = mag(A, k);
      sums[i] += v;
      if (j != i) sums[j] += v;
    }
  for (double s : sums)
    if (s > best) best = s;
  return best;
}

vec* smat_row_1_norms(const smat* A) {
  require_values(A);
  VANT_REQUIRE(A->sym == 0, "A->sym == 0");
  vec* r = vant::vec_new_zero(A->m, A->is_complex);
  for (std::uint32_t i = 0; i < A->m; ++i) {
    double s = 0.0;
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) s += mag(A, k);
    r->v[i] = s;
  }
  return r;
}

vec* smat_row_inf_norms(const smat* A) {
  require_values(A);
  FullView f(A);
  vec* r = vant::vec_new_zero(A->m, 0);
  for (std::uint32_t i = 0; i < A->m; ++i) {
    double best = 0.0;
    for (std::int32_t k = f.A->ia[i]; k < f.A->ia[i + 1]; ++k) {
      const double v = mag(f.A, k);
      if (v > best) best = v;
    }
    r->v[i] = best;
  }
  return r;
}

double smat_row_sum_norm(const smat* A) {
  require_values(A);
  VANT_REQUIRE(A->sym == 0, "A->sym == 0");
  VANT_REQUIRE(A->is_complex == 0, "A->is_complex == 0");
  double total = 0.0;
  for (std::uint32_t i = 0; i < A->m; ++i) {
    double s = 0.0;
    for (std::int32_t k = A->ia[i]; k < A->ia[i + 1]; ++k) s += A->a[k];
    total += std::fabs(s);
  }
  return total;
}

}  // namespace velquor::vant
