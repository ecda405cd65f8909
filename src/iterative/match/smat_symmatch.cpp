// Symmetric matchings of matrices stored as their upper triangle: every
// vertex is matched to itself (a 1x1 pivot) or to one neighbour (a 2x2
// pivot), with a symmetric scaling; symmetric equilibration by dual values of
// the logarithms and by Bunch-style sweeps; the 2x2-blocked ordering of a
// symmetric matching and its padded pattern; the removal of variables; and
// the driver of the 2x2 matching orderings (unsymmetric matching, cycles to
// blocks, symmetric scaling, fill-reducing ordering of the condensed graph).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "iterative/sparse/smat_internal.hpp"
#include "iterative/order/vant_reorder.hpp"
#include "sparse/bitvec.hpp"
#include "sparse/padded.hpp"
#include "sparse/smat.hpp"

// Turns a symmetric matrix into a pairing of its vertices, scale factors and block orderings. The
// matchings share one form of result: p is an involution over the vertices, pairs has a bit for
// each vertex with a partner, and a vector holds one scale factor or dual per vertex. The
// maximum-product matching passes logarithms to the dual-based matching and exponentiates what
// comes back. The 2x2 ordering driver runs the caller's matching function first, permutes and
// condenses a copy of the matrix, orders that and expands the result to single vertices, so those
// steps cannot be swapped.
#define VANT_SOURCE "src/iterative/match/smat_symmatch.cpp"

namespace velquor::vant {

namespace {

// Lets a unique_ptr own a column index, so the index is released on each exit path, including a
// throw from a later check.
struct ColIndexDeleter {
  void operator()(smat_col_index* ci) const noexcept { vant::smat_col_index_free(ci); }
};

// Shared preconditions of the matchings. The pair bits may be longer than n, but p and s must have
// length n exactly, and s must be real even when A is complex.
void require_matching_outputs(const smat* A, const perm* p, const bitvec* pairs, const vec* s) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  VANT_REQUIRE(A->a != nullptr || A->nnz == 0, "A->a != ((void *)0)");
  VANT_REQUIRE(p != nullptr && p->n == A->n, "perm->n == A->n");
  VANT_REQUIRE(pairs != nullptr && pairs->size >= A->n, "pairs->size >= A->n");
  VANT_REQUIRE(s != nullptr && s->n == A->n && s->is_complex == 0, "s->n == A->n");
}

// k counts entries, not doubles: complex values lie as (re, im) pairs, so entry 3 is read from
// a[6] and a[7]. The cast comes before the doubling so that a large k cannot overflow 32 bits.
double magnitude(const smat* A, std::int32_t k) {
  if (A->is_complex) return std::hypot(A->a[2 * static_cast<std::size_t>(k)], A->a[2 * static_cast<std::size_t>(k) + 1]);
  return std::fabs(A->a[k]);
}

void report_cycles(std::uint32_t n, std::uint32_t ones) {
  _vant_print_stat_msg("Cycle lengths:  (len 1: %d) (len 2: %d)", static_cast<int>(ones), static_cast<int>((n - ones) / 2));
}

/// Greedy matching: the common end (permutation check, messages).
void finish_greedy(const perm* p, int bad, const struct timeval& t0, std::uint32_t ones) {
  if (!vant::perm_is_consistent(p)) precondition_failed("smat_symmatch_greedy", "perm_is_consistent (perm)");
  if (bad > 0) VANT_DEBUG("Bad matched diagonals:  %8d", bad);
  _vant_print_stat_msg("Greedy symmetric matching took %f secs.", seconds_since(t0));
  report_cycles(p->n, ones);
}

}  // namespace

// ------------------------------------------------------------ greedy matchings

int smat_symmatch_greedy(const smat* A, perm* p, bitvec* pairs, vec* s) {
  require_matching_outputs(A, p, pairs, s);
  VANT_DEBUG("Greedy symmetric matching ...");
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  vant::bitvec_clear(pairs);
  if (!A->sym) _vant_print_warn_msg("Match only really symmetric matrices!");
  const std::int32_t n = static_cast<std::int32_t>(A->n);
  // marked[i] means that the vertex is settled, either alone or in a pair. A settled vertex is
  // neither visited again nor offered as a partner, which keeps p an involution.
  std::vector<char> marked(static_cast<std::size_t>(n), 0);
  int bad = 0;
  std::uint32_t ones = 0;
  // Counts every unusable diagonal but warns only for the first; finish_greedy reports the total.
  // The scale 1 leaves such a vertex as it is instead of dividing by a value near zero.
  const auto bad_diagonal = [&](std::int32_t i) {
    if (bad++ == 0) _vant_print_warn_msg("Bad diagonal matched in %d.", i);
    s->v[i] = 1.0;
  };
  for (std::int32_t i = 0; i < n; ++i) {
    if (marked[i]) continue;
    marked[i] = 1;
    if (A->ia[i] == A->ia[i + 1]) {
      p->p[i] = i;
      ++ones;
      bad_diagonal(i);
      continue;
    }
    // From the last entry back to the first: later-scanned (leftmost)
    // candidates win ties, and any free neighbour beats nothing.
    double diag = 0.0, best = 0.0;
    std::int32_t winner = -1;
    // The comparison with >= makes the last scanned of equal candidates win. With free columns 1,
    // 4 and 6 of magnitudes 0.5, 0.5 and 0.2, the scan meets 6, 4, then 1, and column 1 is taken.
    for (std::int32_t k = A->ia[i + 1] - 1; k >= A->ia[i]; --k) {
      const std::int32_t c = A->ja[k];
      VANT_REQUIRE(c >= 0 && c < n, "((unsigned) A->ja[k]) < A->n");
      const double a = magnitude(A, k);
      if (c == i) {
        diag = a;
      } else if (!marked[c] && a >= best) {
        best = a;
        winner = c;
      }
    }
    // The diagonal does not compete with the neighbours: however large it is, the vertex stays
    // alone only when it has no free neighbour.
    if (winner >= 0) {
      VANT_REQUIRE(winner != i, "match_col != (int) i");
      marked[winner] = 1;
      p->p[i] = winner;
      p->p[winner] = i;
      vant::bitvec_set(pairs, static_cast<std::uint32_t>(i));
      vant::bitvec_set(pairs, static_cast<std::uint32_t>(winner));
      // An explicit zero as the partner's entry scales by 1.
      s->v[i] = s->v[winner] = best > 0.0 ? 1.0 / best : 1.0;
    } else {
      // Scaling by 1/sqrt(diag) on both sides brings the diagonal to magnitude 1: for diag = 4 the
      // factor is 0.5, and 0.5 * 4 * 0.5 = 1. Below 1e-8 the diagonal counts as bad.
      p->p[i] = i;
      ++ones;
      if (diag >= 1e-8)
        s->v[i] = 1.0 / std::sqrt(diag);
      else
        bad_diagonal(i);
    }
  }
  finish_greedy(p, bad, t0, ones);
  return 1;
}

int smat_symmatch_greedy2(const smat* A, perm* p, bitvec* pairs, vec* s) {
  require_matching_outputs(A, p, pairs, s);
  VANT_DEBUG("Greedy symmetric matching ...");
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  vant::bitvec_clear(pairs);
  if (!A->sym) _vant_print_warn_msg("Match only really symmetric matrices!");
  const std::int32_t n = static_cast<std::int32_t>(A->n);
  std::vector<char> marked(static_cast<std::size_t>(n), 0);
  int bad = 0;
  std::uint32_t ones = 0;
  // Walks from the last row up and pairs a row with its first free column instead of the largest
  // entry. In upper storage the higher-numbered neighbours of row i have therefore been visited
  // already, and the free ones are those left alone so far.
  for (std::int32_t i = n - 1; i >= 0; --i) {
    if (marked[i]) continue;
    // q becomes the first entry at or right of the diagonal. Stopping at the first column not
    // below i relies on ascending columns in the row.
    std::int32_t q = A->ia[i];
    while (q < A->ia[i + 1] && A->ja[q] < i) ++q;
    std::int32_t partner = -1, at = -1;
    // Starts one past q because entry q stands for the diagonal, so the row is expected to store
    // its diagonal.
    for (std::int32_t k = q + 1; k < A->ia[i + 1]; ++k) {
      const std::int32_t c = A->ja[k];
      VANT_REQUIRE(c >= 0 && c < n, "((unsigned) A->ja[k]) < A->n");
      if (!marked[c] && c != i) {
        partner = c;
        at = k;
        break;
      }
    }
    if (partner >= 0) {
      // The partner may have been set up as a 1x1 vertex earlier; its p and s entries are
      // overwritten below, so the pair replaces that choice.
      marked[i] = marked[partner] = 1;
      p->p[i] = partner;
      p->p[partner] = i;
      vant::bitvec_set(pairs, static_cast<std::uint32_t>(i));
      vant::bitvec_set(pairs, static_cast<std::uint32_t>(partner));
      const double a = magnitude(A, at);
      // Pairs are only ever scaled down: an entry of 4 gives both vertices 0.25, while one of 0.5
      // leaves them at 1.
      s->v[i] = s->v[partner] = a > 1.0 ? 1.0 / a : 1.0;
      continue;
    }
    // A 1x1 vertex stays unmarked: a lower row may still take it.
    p->p[i] = i;
    ++ones;
    // q can lie at the row's end when nothing is stored at or right of the diagonal; the magnitude
    // is then taken as 0 and the vertex goes to the bad-diagonal branch.
    const double a = q < A->ia[i + 1] ? magnitude(A, q) : 0.0;
    if (a >= 1e-16) {
      s->v[i] = 1.0 / std::sqrt(a);
    } else {
      if (bad++ == 0) _vant_print_warn_msg("Bad diagonal matched in %d.", i);
      s->v[i] = 1.0;
    }
  }
  finish_greedy(p, bad, t0, ones);
  return 1;
}

// ------------------------------------------------ dual values, equilibration

void smat_sym_dual(const smat* G, vec* d) {
  VANT_REQUIRE(G != nullptr, "G != ((void *)0)");
  VANT_REQUIRE(G->m == G->n, "G->m == G->n");
  VANT_REQUIRE(G->is_complex == 0 && (G->a != nullptr || G->nnz == 0), "real G with values");
  VANT_REQUIRE(d != nullptr && d->n == G->n && d->is_complex == 0, "d->n == G->n");
  const std::int32_t n = static_cast<std::int32_t>(G->n);
  // Columns are checked for the whole matrix first, because the sweeps below use them as indices
  // into d without a further test.
  for (std::uint32_t k = 0; k < G->nnz; ++k)
    VANT_REQUIRE(G->ja[k] >= 0 && G->ja[k] < n, "((unsigned) G->ja[k]) < G->n");
  int empty = 0;
  // Going upwards means that d_j is final for each j > i when row i needs it. d_i becomes the
  // largest of g_ii/2 and g_ij - d_j, which gives 2 d_i >= g_ii and d_i + d_j >= g_ij on these
  // entries. With g_00 = 2, g_01 = 5 and g_11 = 4: d_1 = 2, then d_0 = max(1, 5 - 2) = 3.
  for (std::int32_t i = n - 1; i >= 0; --i) {
    d->v[i] = 0.0;
    std::int32_t k = G->ia[i];
    while (k < G->ia[i + 1] && G->ja[k] < i) ++k;
    if (k == G->ia[i + 1]) {
      ++empty;
      continue;
    }
    // run mirrors d_i. A stored diagonal replaces the start value, even by a negative one; without
    // a diagonal the maximum starts at 0, so d_i cannot fall below 0.
    double run = 0.0;
    if (G->ja[k] == i) {
      d->v[i] = run = G->a[k] / 2.0;
      ++k;
    }
    for (; k < G->ia[i + 1]; ++k) {
      const double w = G->a[k] - d->v[G->ja[k]];
      if (w > run) d->v[i] = run = w;
    }
  }
  // The column index is built only when some row needs it.
  if (empty == 0) return;
  // Rows with nothing right of the diagonal take their value from their
  // column above the diagonal.
  std::unique_ptr<smat_col_index, ColIndexDeleter> ci(vant::smat_col_index_new(const_cast<smat*>(G)));
  int zero = 0;
  // Zero doubles as the mark for "no value yet", so a row whose dual came out as exactly 0 is
  // looked at again. That does no harm: values are only raised here, and raising a dual keeps the
  // inequalities of the first sweep. Ascending k lets a column use the values already raised above
  // it.
  for (std::int32_t k = 0; k < n; ++k) {
    if (d->v[k] != 0.0) continue;
    for (std::int32_t t = ci->col_start[k]; t < ci->col_start[k + 1]; ++t) {
      const std::int32_t i = ci->row_ind[t];
      if (i >= k) continue;
      const double w = G->a[ci->entry_pos[t]] - d->v[i];
      if (w > d->v[k]) d->v[k] = w;
    }
    if (d->v[k] == 0.0) ++zero;
  }
  if (zero > 0) _vant_print_warn_msg("%d zero rows.", zero);
}

// Exponentiating turns the dual inequality into a bound on the scaled entries: d_i + d_j >= g_ij
// becomes s_i * exp(g_ij) * s_j <= 1. With d = (3, 2) and g_01 = 5 the product is exactly 1. The
// caller owns the returned vector.
vec* smat_equilibrate(const smat* A) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  SmatPtr G(vant::smat_copy_log(A));
  _vant_print_stat_msg("Equilibration of symmetric matrix.");
  if (!A->sym) _vant_print_warn_msg("Use only for really symmetric matrices.");
  VecPtr s(vant::vec_new(A->n));
  vant::smat_sym_dual(G.get(), s.get());
  for (std::uint32_t i = 0; i < s->n; ++i) s->v[i] = std::exp(-s->v[i]);
  return s.release();
}

// ---------------------------------------- symmetric maximum-product matching

int smat_symmatch_mps(const smat* A, perm* p, bitvec* pairs, vec* s) {
  require_matching_outputs(A, p, pairs, s);
  // smat_symmatch_msd refuses symmetric storage, since its bipartite matching needs both
  // triangles; hence the expanded copy. A itself is not changed.
  SmatPtr G(vant::smat_copy_log_to_full(A));
  VecPtr E(vant::vec_new(A->n));
  VANT_DEBUG("Symmetric MPS matching ...");
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  vant::smat_symmatch_msd(G.get(), p, pairs, s, E.get());
  // s comes back holding the symmetric duals, still logarithms; negating before exp makes them
  // factors that multiply rows and columns.
  for (std::uint32_t i = 0; i < s->n; ++i) s->v[i] = std::exp(-s->v[i]);
  _vant_print_stat_msg("Symmetric MPS matching took %f secs.", seconds_since(t0));
  return 1;
}

// The symmetric matching is taken from the maximum-weight (bipartite)
// matching of G, whose duals u, v satisfy u_i + v_j >= g_ij with equality on
// the matched entries.  Its cycles become 1x1 vertices and pairs: a 2-cycle
// is a pair, a longer cycle is cut into consecutive pairs (its entries are
// stored, since consecutive members are matched to each other), choosing
// among the ways to cut it the one of largest total weight (an odd cycle
// leaves the member with the best diagonal as a 1x1).  The symmetric duals
// D_i = (u_i + v_i)/2 satisfy D_i + D_j >= g_ij and 2 D_i >= g_ii for a
// symmetric G.
int smat_symmatch_msd(const smat* G, perm* p, bitvec* pairs, vec* D, vec* E) {
  VANT_REQUIRE(G != nullptr, "G != ((void *)0)");
  VANT_REQUIRE(!G->sym, "! G->sym");
  require_matching_outputs(G, p, pairs, D);
  VANT_REQUIRE(E != nullptr && E->n == G->n && E->is_complex == 0, "E->n == G->n");
  const std::int32_t n = static_cast<std::int32_t>(G->n);
  vant::smat_sym_dual(G, D);
  vant::vec_copy(E, D);
  PermPtr bp(vant::perm_new(G->n));
  VecPtr u(vant::vec_new(G->n)), v(vant::vec_new(G->n));
  vant::smat_maxmatching(G, bp.get(), u.get(), v.get(), 0);
  CyclesPtr cycles(vant::permcycle_new_from(bp.get()));
  const double none = -std::numeric_limits<double>::infinity();
  // Finds an entry by scanning row a. A missing one weighs minus infinity, so a cut that needs it
  // loses to any cut made of stored entries.
  const auto weight = [&](std::int32_t a, std::int32_t b) {
    for (std::int32_t k = G->ia[a]; k < G->ia[a + 1]; ++k)
      if (G->ja[k] == b) return G->a[k];
    return none;
  };
  // Starting from the identity settles the cycles of length 1, which the loop can then skip.
  for (std::int32_t i = 0; i < n; ++i) p->p[i] = i;
  std::vector<double> link;  // weight of (e_t, e_{t+1}), cyclically
  for (std::uint32_t c = 0; c < cycles->ncycles; ++c) {
    const std::int32_t* e = cycles->elems + cycles->start[c];
    const int L = cycles->start[c + 1] - cycles->start[c];
    if (L == 1) continue;
    if (L == 2) {
      p->p[e[0]] = e[1];
      p->p[e[1]] = e[0];
      continue;
    }
    link.assign(static_cast<std::size_t>(L), 0.0);
    // The link weights are looked up once, so that each cut tried below costs additions and at
    // most one more row scan, for the diagonal of the member left alone.
    for (int t = 0; t < L; ++t) link[t] = weight(e[t], e[(t + 1) % L]);
    // Cut starting at member r: pairs (e_r, e_r+1), (e_r+2, e_r+3), ...; for
    // an odd cycle the last member (e_r-1) stays alone.
    const int tries = L % 2 == 0 ? 2 : std::min(L, 101);
    int best_r = 0;
    double best = none;
    // An even cycle has two cuts, since r = 2 gives the pairs of r = 0 again; an odd one has L, of
    // which at most the first 101 are tried. For L = 5 and r = 1 the pairs are (e_1, e_2) and
    // (e_3, e_4), and member (1 + 5 - 1) % 5 = 0 is left alone.
    for (int r = 0; r < tries; ++r) {
      double total = 0.0;
      for (int t = 0; t + 1 < L; t += 2) total += link[(r + t) % L];
      if (L % 2 == 1) total += weight(e[(r + L - 1) % L], e[(r + L - 1) % L]);
      // Accepting r = 0 unconditionally gives best a real total to compare with, even if that
      // total is minus infinity.
      if (r == 0 || total > best) {
        best = total;
        best_r = r;
      }
    }
    for (int t = 0; t + 1 < L; t += 2) {
      const std::int32_t a = e[(best_r + t) % L], b = e[(best_r + t + 1) % L];
      p->p[a] = b;
      p->p[b] = a;
    }
  }
  if (!vant::perm_is_consistent(p)) precondition_failed(__func__, "perm_is_consistent (matching_inv)");
  std::uint32_t ones = 0;
  vant::bitvec_clear(pairs);
  for (std::int32_t i = 0; i < n; ++i) {
    // Averaging keeps the equality on a 2-cycle: u = (3, 1) and v = (4, 2) give u_0 + v_1 = u_1 +
    // v_0 = 5, and D = (3.5, 1.5) again sums to 5. D and E receive the same values.
    D->v[i] = (u->v[i] + v->v[i]) / 2.0;
    E->v[i] = D->v[i];
    if (p->p[i] != i)
      vant::bitvec_set(pairs, static_cast<std::uint32_t>(i));
    else
      ++ones;
  }
  report_cycles(G->n, ones);
  return 1;
}

// ---------------------------------------------- 2x2 orderings and scalings

int smat_symmetrize_scaling_frr(const smat* A, perm* p, vec* s, unsym_matching_fn f, reordering_fn, bitvec* marks) {
  VANT_REQUIRE(A != nullptr && p != nullptr && s != nullptr && f != nullptr, "A, perm, s and f");
  VANT_REQUIRE(s->n == A->n && s->is_complex == 0, "s->n == A->n");
  PermPtr t(vant::perm_new(A->n));
  VecPtr c(vant::vec_new(A->n));
  // f leaves the matching in t and the logarithms of the row and column scalings in s and c. s is
  // thus a work array until the last loop turns it into factors.
  f(A, t.get(), s, c.get());
  require_permutation(t.get(), "perm_is_consistent (matching)");
  if (vant::perm_is_ident(t.get())) _vant_print_warn_msg("Permutation is the identical permutation!");
  vant::smat_reordering_matching_sym2(A, t.get(), p, marks);
  // Half the sum of the logarithms is the geometric mean of the row and column factors: factors 1
  // and 4 give the single symmetric factor 2.
  for (std::uint32_t i = 0; i < s->n; ++i) s->v[i] = std::exp((s->v[i] + c->v[i]) / 2.0);
  return 1;
}

int smat_symmetrize_combine_2x2_frr(const smat* A, perm* p, vec* s, unsym_matching_fn f, reordering_fn g,
                                    bitvec* marks, void*) {
  VANT_REQUIRE(A != nullptr && p != nullptr && s != nullptr && f != nullptr && g != nullptr, "A, perm, s, f and g");
  VANT_REQUIRE(marks != nullptr && marks->size >= A->n, "marks->size >= A->n");
  vant::smat_symmetrize_scaling_frr(A, p, s, f, g, marks);
  // The ordering in p is applied to a copy, which the compression may then alter while A stays
  // intact.
  SmatPtr C(vant::smat_copy_permute(A, p));
  PermPtr first(vant::perm_new(A->n));
  vant::compress_2x2_blocks(C.get(), marks, first.get());
  // q is sized from C->m after the compression, because it orders the condensed matrix and not the
  // single vertices.
  PermPtr q(vant::perm_new(C->m));
  g(C.get(), q.get());
  require_permutation(q.get(), "perm_is_consistent (condensed ordering)");
  PermPtr e(vant::expand_cond_perm(marks, first.get(), q.get()));
  // e moves positions under the first ordering to final positions, so p has to be composed with it
  // and not replaced by it.
  vant::perm_permute(p, e.get());
  // The marks follow their positions.
  BitvecPtr moved(vant::bitvec_new(marks->size));
  // A mark at old position 2 with e[2] = 5 goes to bit 5. The bits are gathered in a fresh vector,
  // since moving them in place could overwrite marks not yet read.
  for (std::uint32_t t = 0; t < A->n; ++t)
    if (vant::bitvec_is_set(marks, t)) vant::bitvec_set(moved.get(), static_cast<std::uint32_t>(e->p[t]));
  vant::bitvec_copy_to(marks, moved.get());
  return 1;
}

// Gives the two members of a pair adjacent positions, taking vertices in ascending order, and
// marks the positions of the single ones. For n = 4 with the pair (0, 3) the vertices are placed
// as 0, 3, 1, 2, so p = (0, 2, 3, 1) and bits 2 and 3 are set.
void build_diag22_reordering(const perm* sm, const bitvec* pairs, perm* p, bitvec* one_by_one) {
  VANT_REQUIRE(sm != nullptr && pairs != nullptr && p != nullptr && one_by_one != nullptr, "sm, pairs, perm, one_by_one");
  const std::uint32_t n = sm->n;
  VANT_REQUIRE(pairs->size >= n && p->n == n && one_by_one->size >= n, "sizes agree with sm->n");
  vant::bitvec_clear(one_by_one);
  std::vector<char> placed(n, 0);
  std::vector<std::int32_t> at;
  at.reserve(n);
  for (std::uint32_t j = 0; j < n; ++j) {
    if (placed[j]) continue;
    if (vant::bitvec_is_set(pairs, j)) {
      const std::int32_t k = sm->p[j];
      // A partner that is out of range, already placed or the vertex itself shows that sm is not
      // an involution matching the pair bits; going on would place a vertex twice.
      VANT_REQUIRE(k >= 0 && static_cast<std::uint32_t>(k) < n && !placed[k] && static_cast<std::uint32_t>(k) != j,
                   "perm_is_consistent (s22p)");
      at.push_back(static_cast<std::int32_t>(j));
      at.push_back(k);
      placed[j] = placed[k] = 1;
    } else {
      // The bit is the position, not the vertex number, so it must be taken before the push
      // changes at.size().
      vant::bitvec_set(one_by_one, static_cast<std::uint32_t>(at.size()));
      at.push_back(static_cast<std::int32_t>(j));
      placed[j] = 1;
    }
  }
  VANT_REQUIRE(at.size() == n, "cnt == sm->n");
  // at lists the vertex at each position; p is its inverse and gives the position of each vertex.
  for (std::uint32_t t = 0; t < n; ++t) p->p[at[t]] = static_cast<std::int32_t>(t);
}

// The padded pattern is the analysis' (the direct solver pads its 2x2 pairs
// the same way); it reads the vertex at each position, the inverse of p.
smat* build_padded_2x2_mat(const smat* A, const perm* p, bitvec* one_by_one, perm* map_o2f) {
  VANT_REQUIRE(A != nullptr && p != nullptr && one_by_one != nullptr && map_o2f != nullptr, "A, perm, marks, map");
  VANT_REQUIRE(map_o2f->n == A->nnz, "map_o2f->n == A->nnz");
  VANT_REQUIRE(A->sym, "A->sym");
  VANT_REQUIRE(p->n == A->n && one_by_one->size >= A->n && A->m == A->n, "sizes agree with A->n");
  require_permutation(p, "perm_is_consistent (perm)");
  for (std::uint32_t i = 0; i < A->m; ++i)
    VANT_REQUIRE(A->ia[i] < A->ia[i + 1] && A->ja[A->ia[i]] == static_cast<std::int32_t>(i), "A->ja[A->ia[i]] == i");
  require_upper_sorted(A);
  VANT_REQUIRE(static_cast<std::uint32_t>(A->ia[A->m]) == A->nnz, "A->ia[A->m] == A->nnz");
  std::vector<std::int32_t> vertex(A->n);
  for (std::uint32_t v = 0; v < A->n; ++v) vertex[p->p[v]] = static_cast<std::int32_t>(v);
  // The view carries the pattern only, no values. The records around it share the caller's arrays,
  // so whatever the builder writes to the marks or the map lands in one_by_one and map_o2f
  // directly.
  const VANTVELQ_smat view{static_cast<std::int32_t>(A->m), static_cast<std::int32_t>(A->n), A->nnz, 1, 0,
                           A->ia, A->ja, nullptr, nullptr};
  VANTVELQ_perm order{A->n, vertex.data()};
  VANTVELQ_bitvec bits{one_by_one->size, one_by_one->words, 0, one_by_one->bits};
  VANTVELQ_perm map{map_o2f->n, map_o2f->p};
  VANTVELQ_smat* F = VANTVELQ_build_padded_2x2_mat(&view, &order, &bits, &map);
  if (F == nullptr) throw MemoryError();
  // F has its own release function; the guard calls it even when an allocation for the result
  // below throws.
  struct Release {
    VANTVELQ_smat* s;
    ~Release() { VANTVELQ_smat_free(s); }
  } release{F};
  const std::uint32_t nnz = static_cast<std::uint32_t>(F->ia[F->m]);
  SmatPtr R(new_record(A->m, A->n, 1, A->is_complex));
  R->ja = alloc<std::int32_t>(static_cast<std::size_t>(nnz) + 1);
  std::copy(F->ia, F->ia + F->m + 1, R->ia);
  std::copy(F->ja, F->ja + nnz, R->ja);
  R->nnz = nnz;
  return R.release();
}

// ------------------------------------------------- Bunch-style equilibration

vec* smat_equilibrate_ts(const smat* A, perm* p) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(A->m == A->n && A->is_complex == 0 && (A->a != nullptr || A->nnz == 0), "square real A");
  VANT_REQUIRE(p == nullptr || p->n == A->n, "perm->n == A->n");
  _vant_print_stat_msg("Equilibration of symmetric matrix ...");
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  if (!A->sym) _vant_print_warn_msg("Use only for really symmetric matrices.");
  const std::int32_t n = static_cast<std::int32_t>(A->n);
  // Every row must begin (from its first column at or right of the
  // diagonal) with its diagonal; checked before anything is scaled.
  std::vector<std::int32_t> diag(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t j = A->ia[i];
    while (j < A->ia[i + 1] && A->ja[j] < i) ++j;
    VANT_REQUIRE(j < A->ia[i + 1] && A->ja[j] == i, "A->ja[j] == i");
    diag[i] = j;
  }
  // The sweeps scale this copy. The column index is built from it too, so that entry_pos addresses
  // the values being scaled.
  SmatPtr C(vant::smat_copy(A));
  std::unique_ptr<smat_col_index, ColIndexDeleter> ci(vant::smat_col_index_new(C.get()));
  VecPtr s(vant::vec_new(A->n));
  std::vector<double> w(static_cast<std::size_t>(n));
  std::vector<std::int32_t> partner(static_cast<std::size_t>(n));
  // Each s_i is the larger of sqrt|a_ii| and the largest entry above it in column i, as already
  // scaled by earlier steps. With a_00 = 4, a_01 = 6 and a_11 = 1: s_0 = 2 turns a_01 into 3, then
  // s_1 = max(1, 3) = 3 turns it into 1 and makes vertex 0 the partner of 1.
  for (std::int32_t i = 0; i < n; ++i) {
    w[i] = C->a[diag[i]];
    double si = std::sqrt(std::fabs(C->a[diag[i]]));
    partner[i] = i;
    for (std::int32_t t = ci->col_start[i]; t < ci->col_start[i + 1]; ++t) {
      if (ci->row_ind[t] >= i) continue;
      const double a = std::fabs(C->a[ci->entry_pos[t]]);
      if (a > si) {
        si = a;
        partner[i] = ci->row_ind[t];
      }
    }
    s->v[i] = si;
    if (si == 0.0) continue;
    // This loop and the next both include the diagonal, which is thus divided by si twice, as a
    // symmetric scaling needs.
    for (std::int32_t k = diag[i]; k < C->ia[i + 1]; ++k) C->a[k] /= si;
    for (std::int32_t t = ci->col_start[i]; t < ci->col_start[i + 1]; ++t)
      if (ci->row_ind[t] <= i) C->a[ci->entry_pos[t]] /= si;
  }
  // Vertices left at zero have a zero diagonal and nothing but zeros above it, so their scale
  // comes from the row to the right. A row that is zero there as well gets 1, which also keeps the
  // reciprocals below finite.
  for (std::int32_t i = 0; i < n; ++i) {
    if (s->v[i] != 0.0) continue;
    double best = 0.0;
    for (std::int32_t k = diag[i] + 1; k < C->ia[i + 1]; ++k)
      if (std::fabs(C->a[k]) > best) {
        best = std::fabs(C->a[k]);
        partner[i] = C->ja[k];
      }
    if (best > 0.0) {
      for (std::int32_t k = diag[i] + 1; k < C->ia[i + 1]; ++k) C->a[k] /= best;
      s->v[i] = best;
    } else {
      _vant_print_error_msg("matrix has null row (%d).", i);
      s->v[i] = 1.0;
    }
  }
  // Until here s holds divisors; the caller receives factors to multiply by.
  for (std::int32_t i = 0; i < n; ++i) s->v[i] = 1.0 / s->v[i];
  if (p != nullptr) {
    // Pairs from the partners, highest index first; a vertex already paired
    // is not taken again, so p stays an involution.
    for (std::int32_t i = 0; i < n; ++i) p->p[i] = -1;
    int couples = 0;
    // If vertices 3 and 2 both have partner 1, vertex 3 comes first and takes it, and 2 ends up
    // alone.
    for (std::int32_t i = n - 1; i >= 0; --i) {
      const std::int32_t k = partner[i];
      if (k == i || p->p[i] != -1 || p->p[k] != -1) continue;
      p->p[i] = k;
      p->p[k] = i;
      ++couples;
    }
    for (std::int32_t i = 0; i < n; ++i)
      if (p->p[i] == -1) p->p[i] = i;
    _vant_print_stat_msg("Cycles (len 1: %d) (len 2: %d).", n - 2 * couples, couples);
  }
  _vant_print_stat_msg("Equilibration took %f secs.", seconds_since(t0));
  return s.release();
}

// Works on the lower triangle with indices 1 to n - 1, so n is one more than the order and row and
// column 0 are not touched. Unlike smat_equilibrate_ts, it scales a in place and returns divisors
// in s.
void symequil(double** a, int n, double* s) {
  if (n < 2) return;
  VANT_REQUIRE(a != nullptr && s != nullptr, "a != ((void *)0) && s != ((void *)0)");
  for (int i = 1; i < n; ++i) {
    double si = std::sqrt(std::fabs(a[i][i]));
    // These entries were already divided by the scales of their columns in earlier steps, so the
    // rows must be taken in ascending order.
    for (int j = 1; j < i; ++j) si = std::max(si, std::fabs(a[i][j]));
    // A null row keeps s[i] = 0 and its column is left unscaled; a caller that divides by s has to
    // allow for that.
    s[i] = si;
    if (si == 0.0) {
      _vant_print_warn_msg("matrix has a null row");
      continue;
    }
    for (int j = 1; j <= i; ++j) a[i][j] /= si;  // the diagonal twice: a_ii / s_i^2
    for (int r = i; r < n; ++r) a[r][i] /= si;
  }
}

// ----------------------------------------------------- removal of variables

void smat_remove_vars(smat* A, vec* v, int k, const jdxlist* removed, smat** R) {
  VANT_REQUIRE(A != nullptr && v != nullptr && removed != nullptr, "A, v and removed");
  VANT_REQUIRE(!A->sym && A->is_complex == 0 && (A->a != nullptr || A->nnz == 0), "general real A");
  VANT_REQUIRE(A->m == A->n && v->n == A->m && v->is_complex == 0, "v->n == A->m");
  const std::int32_t m = static_cast<std::int32_t>(A->m);
  const std::int32_t c = removed->n;
  VANT_REQUIRE(c >= 0 && k >= 0 && k <= m, "0 <= k <= A->m");
  // Checked before anything changes: ascending, in range, and none of the
  // first k rows (each of them becomes a row of R).
  for (std::int32_t r = 0; r < c; ++r) {
    const std::int32_t x = removed->idx[r];
    VANT_REQUIRE(x >= 0 && x < m && (r == 0 || x > removed->idx[r - 1]), "removed: ascending indices of A");
    VANT_REQUIRE(x >= k, "R_row == R->m");
  }
  // map: kept variables -> new index, removed ones -> ~rank.
  PermPtr map(vant::perm_new(A->m));
  std::int32_t kept = 0, rank = 0;
  // One array encodes both cases by sign; ~ is used because rank 0 must come out negative too. For
  // m = 5 with variables 2 and 4 removed, map = (0, 1, -1, 2, -2).
  for (std::int32_t i = 0; i < m; ++i) {
    if (rank < c && removed->idx[rank] == i)
      map->p[i] = ~rank++;
    else
      map->p[i] = kept++;
  }
  vant::perm_print(map.get());
  // The first capacity guesses that R is half full; the product is formed in 64 bits and kept at 1
  // or more.
  SmatPtr Rm(vant::smat_new_nnz(static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(c),
                                static_cast<std::uint32_t>(std::max<std::int64_t>(1, static_cast<std::int64_t>(k) * c / 2)),
                                0));
  // A is compacted in place. row_start carries the old start of the next row, because A->ia[i] may
  // already hold a new value by then; at never passes e, so no entry is overwritten before it is
  // read.
  std::int32_t r_nnz = 0, at = 0, row_start = 0;
  for (std::int32_t i = 0; i < m; ++i) {
    const std::int32_t end = A->ia[i + 1];
    const std::int32_t to = map->p[i];
    if (to < 0) {
      row_start = end;
      continue;
    }
    for (std::int32_t e = row_start; e < end; ++e) {
      const std::int32_t col = A->ja[e];
      VANT_REQUIRE(col >= 0 && col < m, "((unsigned) A->ja[k]) < A->m");
      const std::int32_t target = map->p[col];
      // An entry in a removed column moves to R if its row is among the first k and is dropped
      // otherwise. ~target recovers the rank, which is the column in R.
      if (target < 0) {
        if (i < k) {
          if (static_cast<std::uint32_t>(r_nnz) >= Rm->nnz) vant::smat_realloc(Rm.get(), 2 * Rm->nnz + 1);
          Rm->ja[r_nnz] = ~target;
          Rm->a[r_nnz++] = A->a[e];
        }
        continue;
      }
      A->ja[at] = target;
      A->a[at++] = A->a[e];
    }
    row_start = end;
    A->ia[to + 1] = at;
    // to never exceeds i, so v can be compacted in the same pass.
    v->v[to] = v->v[i];
    if (i < k) Rm->ia[i + 1] = r_nnz;
  }
  A->ia[0] = 0;
  A->m = A->n = static_cast<std::uint32_t>(kept);
  vant::smat_realloc(A, static_cast<std::uint32_t>(at));
  init_operator(A);
  v->n = static_cast<std::uint32_t>(kept);
  vant::smat_realloc(Rm.get(), static_cast<std::uint32_t>(r_nnz));
  // R is optional: if given, the caller takes ownership, otherwise the removed part is freed on
  // return.
  if (R != nullptr)
    *R = Rm.release();
}

}  // namespace velquor::vant
