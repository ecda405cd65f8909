// Ruge-Stueben splitting of a level into coarse (C) and fine (F) points,
// driven by a priority queue of the points' connection counts, and the
// operations that turn its marks into fine-first permutations and sets.
// Marks: -1 undecided, -2 fine, -3 coarse.
#include <vector>

#include "iterative/sparse/smat_internal.hpp"
#include "iterative/precond/multilevel/vant_multilevel.hpp"
#include "velquor_vant.h"

// Splits the points of a square sparse matrix into coarse and fine ones greedily: the undecided
// point with the highest count becomes coarse, the undecided rows that refer to it become fine,
// and the counts of points still open are adjusted. The splitting returns one mark per point,
// which the permutation builders turn into fine-first positions and the set builder into a list of
// coarse indices. Each result is a new perm that the caller owns.
#define VANT_SOURCE "src/iterative/precond/multilevel/aml_coarsen.cpp"

namespace velquor::vant {

namespace {

constexpr std::int32_t undecided = -1, fine = -2, coarse = -3;

struct PrioqFree {
  // The operator is noexcept, so an exception that left it would terminate the program; pq_free is
  // therefore called through guard_void.
  void operator()(prioq* q) const noexcept {
    if (q != nullptr) guard_void([&] { vant::pq_free(q); });
  }
};
struct ColIndexFree {
  void operator()(smat_col_index* ci) const noexcept { vant::smat_col_index_free(ci); }
};

void require_marks(const perm* marks) {
  VANT_REQUIRE(marks != nullptr, "marks != ((void *)0)");
  VANT_REQUIRE(marks->n == 0 || marks->p != nullptr, "marks->p != ((void *)0)");
}

/// Fine-first positions of the points (each standing for bs unknowns); a
/// mark that is neither C nor F refuses the whole permutation.
perm* fine_first(const perm* marks, int* nc, int bs) {
  require_marks(marks);
  VANT_REQUIRE(nc != nullptr, "nc != ((void *)0)");
  VANT_REQUIRE(bs >= 1, "bs >= 1");
  const std::int64_t m = marks->n;
  VANT_REQUIRE(m * bs < 0x7fffffff, "m bs < 2^31");
  std::int64_t nf = 0;
  for (std::int64_t i = 0; i < m; ++i) {
    if (marks->p[i] == fine)
      ++nf;
    else if (marks->p[i] != coarse)
      refuse("Encountered something neither a C- nor a F-point!");
  }
  // Entry i * bs + j holds the new position of that unknown, not the old index found there. For
  // marks F, C, F and bs = 2, nf is 2 and next_c starts at 4, so the points get positions 0 1, 4 5
  // and 2 3, and *nc becomes 2, counted in unknowns.
  PermPtr p(vant::perm_new(static_cast<std::uint32_t>(m * bs)));
  std::int64_t next_f = 0, next_c = nf * bs;
  for (std::int64_t i = 0; i < m; ++i) {
    std::int64_t& next = marks->p[i] == fine ? next_f : next_c;
    for (int j = 0; j < bs; ++j) p->p[i * bs + j] = static_cast<std::int32_t>(next++);
  }
  *nc = static_cast<int>((m - nf) * bs);
  return p.release();
}

}  // namespace

perm* aml_coarsen_rs(const smat* S, double theta) { return vant::aml_coarsen_rs(S, theta, nullptr); }

perm* aml_coarsen_rs(const smat* S, double theta, Crew* crew) {
  VANT_REQUIRE(S != nullptr, "S != ((void *)0)");
  check_nnz(S);
  VANT_REQUIRE(S->m == S->n, "S->m == S->n");
  VANT_DEBUG("Ruge-Stueben coarsening (%.2e) ...", theta);
  struct timeval t0;
  start_timing(&t0);
  const std::int32_t m = static_cast<std::int32_t>(S->m);
  VANT_REQUIRE(m < 0x7fffffff, "m < 2^31");
  // Priority: the connections of a point (its stored entries but one).
  std::vector<double> prio(static_cast<std::size_t>(m));
  // A chain of three points with stored diagonals has row lengths 2, 3, 2 and priorities 1, 2, 1:
  // the middle point is taken first and both ends become fine.
  for (std::int32_t i = 0; i < m; ++i) prio[i] = static_cast<double>(S->ia[i + 1] - S->ia[i]) - 1.0;
  std::unique_ptr<prioq, PrioqFree> pq(vant::pq_new_from_array(prio.data(), m));
  PermPtr marks(vant::perm_new(S->m));
  vant::perm_set(marks.get(), undecided);
  std::int32_t* mk = marks->p;
  std::unique_ptr<smat_col_index, ColIndexFree> ci(vant::smat_col_index_new(const_cast<smat*>(S), crew));
  const std::int32_t* ia = S->ia;
  const std::int32_t* ja = S->ja;
  // A point leaves the queue either already fine or to become coarse, so an undecided point is
  // still queued and its priority may be changed. Running until the queue is empty leaves no
  // undecided mark, which fine_first relies on.
  while (pq->size > 0) {
    const std::int32_t e = vant::pq_remove_max(pq.get());
    if (mk[e] == coarse) {
      _vant_print_error_msg("Point %d is already a C-point!", e);
      continue;
    }
    if (mk[e] == fine) continue;
    mk[e] = coarse;
    for (std::int32_t k = ia[e]; k < ia[e + 1]; ++k)
      if (mk[ja[k]] == undecided) vant::pq_dec1(pq.get(), static_cast<std::uint32_t>(ja[k]));
    // The pattern need not be symmetric, so the rows that store column e come from the column
    // index, not from row e.
    for (std::int32_t t = ci->col_start[e]; t < ci->col_start[e + 1]; ++t) {
      const std::int32_t j = ci->row_ind[t];
      if (mk[j] == undecided) mk[j] = fine;
      for (std::int32_t k = ia[j]; k < ia[j + 1]; ++k)
        if (mk[ja[k]] == undecided) vant::pq_inc1(pq.get(), static_cast<std::uint32_t>(ja[k]));
    }
  }
  _vant_print_stat_msg("Ruge-Stueben coarsening took %f secs.", get_time_span(&t0));
  return marks.release();
}

perm* aml_get_coarsening_permutation(const perm* marks, int* nc) { return fine_first(marks, nc, 1); }

perm* aml_get_block_coarsening_permutation(const perm* marks, int* nc, int bs) { return fine_first(marks, nc, bs); }

// Lists the coarse points in ascending order; other marks are skipped, not refused as in
// fine_first.
perm* aml_get_coarse_set(const perm* marks) {
  require_marks(marks);
  std::uint32_t count = 0;
  for (std::uint32_t i = 0; i < marks->n; ++i)
    if (marks->p[i] == coarse) ++count;
  perm* set = vant::perm_new(count);
  std::uint32_t d = 0;
  for (std::uint32_t i = 0; i < marks->n; ++i)
    if (marks->p[i] == coarse) set->p[d++] = static_cast<std::int32_t>(i);
  return set;
}

}  // namespace velquor::vant
