// PARILDLT: incomplete L D L^T with 1x1 pivots of a real symmetric matrix
// ordered by a nested-dissection partition into a binary tree of parts
// (leaf domains and separators, heap-numbered: children of node i are 2i+1
// and 2i+2).  In the new order every subtree's rows precede its separator's
// (left subtree, right subtree, separator).  The parts are factored one
// after another, leaves first, then the separators level by level up to
// the root; a part's columns are updated only by the columns of its own
// subtree, so the leaves of one level are independent of each other.
//
// The caller gives the ordering p (p[i] = new position of row i) and the
// part list ddist (see velquor_vant.h for its layout).  A coupling between
// rows of two parts of which neither lies on the other's path to the root
// (none for a partition that really separates the parts) is left out of the
// factor, like any other dropped entry.
//
// Factorization: left-looking, one column at a time, each column gathered
// from A and the updates of the earlier columns that reach its row (found
// through per-row lists of those columns, each column listed at the row of
// its next unused entry), dropped relative to the pivot (or, inverse-based,
// to the estimated norm of L^-1), capped at max_fill entries, scaled by the
// pivot and stored with its part.
#include <sys/time.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "iterative/precond/precon_params.hpp"
#include "iterative/sparse/smat_internal.hpp"
#include "iterative/dense/vant_condest.hpp"
#include "iterative/krylov/vant_krylov.hpp"
#include "iterative/precond/vant_precons.hpp"
#include "iterative/order/vant_reorder.hpp"
#include "iterative/precond/ildlt/vant_stpiv.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/precond/ildlt/precon_parildlt.cpp"

extern "C" {

const Precon parildlt_class = {"PARILDLT",
                               ::precon_parildlt_apply,
                               ::precon_parildlt_apply,
                               ::precon_parildlt_create,
                               ::precon_parildlt_setup,
                               ::precon_parildlt_free,
                               nullptr,
                               nullptr,
                               {0.001, 10.0, 1e-8, 0.1},
                               {0, 1, 2, 1, 0},
                               0,
                               0,
                               nullptr};

}  // extern "C"

namespace velquor::vant {

namespace {

/// One part: its rows [first, last) in the new order, its columns of L
/// (row t lists (j, l_j,first+t) with j > first+t, ascending) and pivots.
struct ParNode {
  std::int32_t first = 0, last = 0;
  std::vector<std::int32_t> ia{0}, ja;
  std::vector<double> a, D;
  std::int64_t dropped = 0, clipped_rows = 0, clipped = 0, perturbed = 0;
  std::int32_t first_perturbed = -1;
};

/// The private record of the kind (the object's M).
struct ParInfo {
  ::perm* ddist = nullptr;  // caller-owned part list
  ::perm* perm = nullptr;   // caller-owned ordering
  int nparts = 0;
  std::vector<std::int32_t> invperm;  // position -> row
  std::vector<ParNode> tree;
  bool factored = false;
  std::int64_t nnzL = 0;
};

using incomplete::drop_record;
using incomplete::make_record;

ParInfo* info_of(Precon* P) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  VANT_REQUIRE(P->M != nullptr, "precon->M != ((void *)0)");
  return static_cast<ParInfo*>(P->M);
}

/// Is `anc` the node itself or one of its ancestors?
bool on_path(int node, int anc) {
  while (node > anc) node = (node - 1) / 2;
  return node == anc;
}

/// Reads the part list into the node ranges and checks that they describe
/// a partition tree of the n rows.
void build_tree(ParInfo& info, std::int32_t n) {
  const perm* dd = info.ddist;
  if (dd->n < 4 || dd->n % 4 != 0) refuse("The part list must hold nparts quadruples (%u entries given).", dd->n);
  const int nparts = static_cast<int>(dd->n / 4);
  if ((nparts & (nparts - 1)) != 0) refuse("The number of parts (%d) must be a power of two.", nparts);
  info.nparts = nparts;
  info.tree.assign(static_cast<std::size_t>(2 * nparts - 1), ParNode{});
  if (nparts == 1) {
    info.tree[0].first = 0;
    info.tree[0].last = n;
    return;
  }
  const std::int32_t* q = dd->p;
  // span[i]: the rows of node i's whole subtree, as its parent gives them.
  std::vector<std::pair<std::int32_t, std::int32_t>> span(info.tree.size(), {0, n});
  bool ok = true;
  for (int i = 0; i < nparts - 1; ++i) {
    const std::int32_t q0 = q[4 * i], q1 = q[4 * i + 1], q2 = q[4 * i + 2], q3 = q[4 * i + 3] + 1;
    ok = ok && 0 <= q0 && q0 <= q1 && q1 <= q2 && q2 <= q3 && q3 <= n;
    ok = ok && span[i].first == q0 && span[i].second == q3;
    info.tree[i].first = q2;
    info.tree[i].last = q3;
    span[2 * i + 1] = {q0, q1};
    span[2 * i + 2] = {q1, q2};
  }
  for (int i = nparts - 1; i < 2 * nparts - 1; ++i) {
    info.tree[i].first = span[i].first;
    info.tree[i].last = span[i].second;
  }
  if (!ok) refuse("The part list does not describe a partition tree of the %d rows.", n);
}

/// The nodes of one tree level, in turn (leaves: level trunc(log2 nparts)).
template <class F>
void for_level(int nodes, int level, F&& f) {
  const int lo = (1 << level) - 1, hi = std::min(nodes, (2 << level) - 1);
  for (int i = lo; i < hi; ++i) f(i);
}

/// PARILDLT's parameters.
struct ParildltParams {
  int drop_style;          // 0 diagonal-based, 1 inverse-based
  int max_fill_strategy;   // only 1
  int small_pivot_option;  // 0 ignore, 1 perturb, 2 delay
  int kept_i3;             // stored for the caller, not read by the set-up
  int estimator_strategy;  // row of vant_condest_strat_names
  int kept_i5;             // stored for the caller, not read by the set-up
  double drop_tol;
  double fill_factor;  // <= 0: no limit
  double pivot_1x1;
  double kept_d3;  // stored for the caller, not read by the set-up

  template <class S>
  void slots(const S& s) {
    s.ipar(drop_style, 0);
    s.ipar(max_fill_strategy, 1);
    s.ipar(small_pivot_option, 2);
    s.ipar(kept_i3, 3);
    s.ipar(estimator_strategy, 4);
    s.ipar(kept_i5, 5);
    s.dpar(drop_tol, 0);
    s.dpar(fill_factor, 1);
    s.dpar(pivot_1x1, 2);
    s.dpar(kept_d3, 3);
  }
};

/// The factorization of every node (run by precon_parildlt_factorize).
class TreeFactorization {
 public:
  TreeFactorization(ParInfo& info, const smat* A, const ParildltParams& par) : info_(info), A_(A), par_(par) {}
  void run();

 private:
  void factor_cols(int node);

  ParInfo& info_;
  const smat* A_;
  const ParildltParams par_;
  std::int32_t n_ = 0;
  int max_fill_ = 0;
  std::vector<std::int32_t> fs_, fc_;  // full pattern of A: row starts, columns
  std::vector<double> fa_;             // and values
  std::vector<int> node_of_;           // position -> node
  std::vector<std::int32_t> head_, next_, pend_;  // column lists by position
  std::vector<double> w_;
  std::vector<char> mark_;
  std::vector<std::uint32_t> pos_;
  VecPtr p_;
  PermPtr touch_;
  double est_max_ = 0.0;
};

void TreeFactorization::run() {
  const smat* A = A_;
  n_ = static_cast<std::int32_t>(A->m);
  const std::int32_t n = n_;
  const std::size_t un = static_cast<std::size_t>(n);
  // The full pattern (both triangles) of A by rows.
  fs_.assign(un + 1, 0);
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t t = A->ia[i]; t < A->ia[i + 1]; ++t) {
      const std::int32_t j = A->ja[t];
      if (j < 0 || j >= n) refuse("Column index %d out of range in row %d.", j, i);
      ++fs_[i + 1];
      if (A->sym && j != i) ++fs_[j + 1];
    }
  for (std::int32_t i = 0; i < n; ++i) fs_[i + 1] += fs_[i];
  fc_.resize(static_cast<std::size_t>(fs_[un]) + 1);
  fa_.resize(static_cast<std::size_t>(fs_[un]) + 1);
  {
    std::vector<std::int32_t> at(fs_.begin(), fs_.end() - 1);
    for (std::int32_t i = 0; i < n; ++i)
      for (std::int32_t t = A->ia[i]; t < A->ia[i + 1]; ++t) {
        const std::int32_t j = A->ja[t];
        fc_[at[i]] = j;
        fa_[at[i]++] = A->a[t];
        if (A->sym && j != i) {
          fc_[at[j]] = i;
          fa_[at[j]++] = A->a[t];
        }
      }
  }
  node_of_.assign(un, -1);
  const int nodes = static_cast<int>(info_.tree.size());
  for (int v = 0; v < nodes; ++v)
    for (std::int32_t k = info_.tree[v].first; k < info_.tree[v].last; ++k) node_of_[k] = v;
  head_.assign(un, -1);
  next_.assign(un, -1);
  pend_.assign(un, 0);
  w_.assign(un, 0.0);
  mark_.assign(un, 0);
  pos_.assign(un, 0);
  p_.reset(vant::vec_new_zero(static_cast<std::uint32_t>(2 * un + 2), 0));
  touch_.reset(vant::perm_new(static_cast<std::uint32_t>(2 * un + 2)));
  vant::perm_clear(touch_.get());

  const std::int64_t nnzA = A->ia[n];
  const std::int64_t nnz_full = A->sym ? 2 * nnzA - n : nnzA;
  const double fill = par_.fill_factor > 0.0 ? par_.fill_factor : static_cast<double>(n);  // <= 0: no limit
  max_fill_ = static_cast<int>(incomplete::average_fill_cap(
      static_cast<std::uint64_t>(std::max<std::int64_t>(nnz_full, 0)), fill, static_cast<std::uint32_t>(n)));
  VANT_DEBUG(" - Determine max_fill on avg. row length (max: %d).", max_fill_);
  VANT_DEBUG(" - Use %s dropping.", ::vant_drop_style_names[par_.drop_style]);
  if (par_.small_pivot_option == 1) VANT_DEBUG(" - Perturb scalar pivots smaller than %.2e ", par_.pivot_1x1);
  if (par_.small_pivot_option == 0) VANT_DEBUG(" - Ignore small scalar pivots");
  if (par_.small_pivot_option == 2) VANT_DEBUG(" - Delay scalar pivots smaller than %.2e", par_.pivot_1x1);

  const int h = info_.nparts > 1 ? static_cast<int>(std::log2(static_cast<double>(info_.nparts))) + 1 : 1;
  // Leaves.
  for_level(nodes, h - 1, [&](int v) {
    const ParNode& nd = info_.tree[v];
    std::printf("fact part %2d (%5d - %5d)\n", v, nd.first, nd.last - 1);
    _vant_print_stat_msg("::  fact part (%5d - %5d)", nd.first, nd.last - 1);
    factor_cols(v);
  });
  // Separators, level by level up to the root.
  for (int level = h - 2; level >= 0; --level) {
    for_level(nodes, level, [&](int v) {
      const ParNode& nd = info_.tree[v];
      const int l = 2 * v + 1, r = 2 * v + 2;
      std::printf("unit prts %2d, %2d \n", l, r);
      std::printf("fact sepr %2d (%5d - %5d) (%.2f%%)\n\n", v, nd.first, nd.last - 1,
                  100.0 * (nd.last - nd.first) / (n > 0 ? n : 1));
      _vant_print_stat_msg("::  unit prts (%5d - %5d)", l, r);
      std::vector<int> order(static_cast<std::size_t>(nodes));
      int cnt = 0;
      vant::parildlt_subtree_preorder(v, nodes, order.data(), &cnt);
      for (int t = 1; t < cnt; ++t) std::printf("%d ", order[static_cast<std::size_t>(t)]);
      std::printf("\n");
      std::fflush(stdout);
      // The span of the subtree below the separator.
      std::int32_t lo = nd.first;
      for (int t = 1; t < cnt; ++t) lo = std::min(lo, info_.tree[order[static_cast<std::size_t>(t)]].first);
      _vant_print_stat_msg(":: setup sepr (%5d - %5d) from (%5d - %5d)", nd.first, nd.last - 1, lo, nd.first - 1);
      _vant_print_stat_msg("::  fact part (%5d - %5d)", nd.first, nd.last - 1);
      factor_cols(v);
    });
  }
  std::fflush(stdout);
}

void TreeFactorization::factor_cols(int node) {
  ParNode& nd = info_.tree[node];
  const std::int32_t* pp = info_.perm->p;
  const double tau = par_.pivot_1x1, drop_tol = par_.drop_tol;
  const int drop_style = par_.drop_style, small = par_.small_pivot_option;
  nd.ia.assign(1, 0);
  nd.ja.clear();
  nd.a.clear();
  nd.D.assign(static_cast<std::size_t>(nd.last - nd.first), 0.0);
  for (std::int32_t k = nd.first; k < nd.last; ++k) {
    const std::int32_t r = info_.invperm[static_cast<std::size_t>(k)];
    // Gather row r of A at positions >= k of this part and its ancestors.
    std::int32_t cnt = 0;
    w_[k] = 0.0;
    mark_[k] = 1;
    for (std::int32_t t = fs_[r]; t < fs_[r + 1]; ++t) {
      const std::int32_t j = pp[fc_[t]];
      if (j < k) continue;
      if (j == k) {
        w_[k] += fa_[t];
        continue;
      }
      if (!on_path(node, node_of_[j])) {
        ++nd.dropped;  // a coupling across the tree
        continue;
      }
      if (!mark_[j]) {
        mark_[j] = 1;
        w_[j] = 0.0;
        pos_[cnt++] = static_cast<std::uint32_t>(j);
      }
      w_[j] += fa_[t];
    }
    // Updates by the earlier columns with an entry in row k (all of them in
    // this part's subtree).
    for (std::int32_t c = head_[k]; c >= 0;) {
      const std::int32_t nc = next_[c];
      const ParNode& cn = info_.tree[node_of_[c]];
      const std::int32_t row = c - cn.first;
      const std::int32_t end = cn.ia[row + 1];
      std::int32_t s = pend_[c];
      const double g = -cn.a[s] * cn.D[row];
      for (; s < end; ++s) {
        const std::int32_t j = cn.ja[s];
        if (!mark_[j]) {
          mark_[j] = 1;
          w_[j] = 0.0;
          pos_[cnt++] = static_cast<std::uint32_t>(j);
        }
        w_[j] += cn.a[s] * g;
      }
      // The column moves on to the row of its next entry.
      if (++pend_[c] < end) {
        const std::int32_t j = cn.ja[pend_[c]];
        next_[c] = head_[j];
        head_[j] = c;
      }
      c = nc;
    }
    head_[k] = -1;
    // Pivot.
    double d = w_[k];
    if (std::fabs(d) < tau && (small == 1 || small == 2)) {
      // No part has room for a postponed row: a small pivot is perturbed.
      d = d > 0.0 ? tau : -tau;
      ++nd.perturbed;
      if (nd.first_perturbed < 0) nd.first_perturbed = k;
    }
    if (d == 0.0) {  // no inverse: the 1x1 threshold (or 1) instead
      d = tau > 0.0 ? tau : 1.0;
      ++nd.perturbed;
      if (nd.first_perturbed < 0) nd.first_perturbed = k;
    }
    nd.D[static_cast<std::size_t>(k - nd.first)] = d;
    w_[k] = d;
    double est = 0.0, x = 0.0;
    vant::cond_Lk11_delayed_est(pos_.data(), w_.data(), static_cast<unsigned>(cnt), par_.estimator_strategy, p_.get(),
                                touch_.get(), 1e32, static_cast<unsigned>(k), &x, 0, &est, 0);
    vant::cond_Lk11_delayed_commit(pos_.data(), w_.data(), static_cast<unsigned>(cnt), p_.get(), touch_.get(),
                                   static_cast<unsigned>(k), &x, 0, 0);
    est_max_ = std::max(est_max_, est);
    // Dropping.
    double v = std::fabs(d);
    if (drop_style == 1) {
      double colmax = 0.0;
      for (std::int32_t t = 0; t < cnt; ++t) colmax = std::max(colmax, std::fabs(w_[pos_[t]]));
      const double den = colmax * est_max_;
      v = den > 0.0 ? v / den : HUGE_VAL;
    }
    const double thr = drop_tol == 0.0 ? 0.0 : drop_tol * v;  // 0 keeps every nonzero, also against v = inf
    std::int32_t kept = 0;
    for (std::int32_t t = 0; t < cnt; ++t) {
      const std::uint32_t j = pos_[t];
      mark_[j] = 0;
      if (std::fabs(w_[j]) > thr)
        pos_[kept++] = j;
      else
        ++nd.dropped;
    }
    mark_[k] = 0;
    if (kept > max_fill_) {
      std::nth_element(pos_.begin(), pos_.begin() + max_fill_, pos_.begin() + kept,
                       [this](std::uint32_t a, std::uint32_t b) { return std::fabs(w_[a]) > std::fabs(w_[b]); });
      ++nd.clipped_rows;
      nd.clipped += kept - max_fill_;
      kept = max_fill_;
    }
    std::sort(pos_.begin(), pos_.begin() + kept);
    for (std::int32_t t = 0; t < kept; ++t) {
      nd.ja.push_back(static_cast<std::int32_t>(pos_[t]));
      nd.a.push_back(w_[pos_[t]] / d);
    }
    nd.ia.push_back(static_cast<std::int32_t>(nd.ja.size()));
    info_.nnzL += kept;
    // The new column waits at the row of its first entry.
    const std::int32_t row = k - nd.first;
    pend_[k] = nd.ia[row];
    if (nd.ia[row] < nd.ia[row + 1]) {
      const std::int32_t j = nd.ja[nd.ia[row]];
      next_[k] = head_[j];
      head_[j] = k;
    }
  }
  _vant_print_stat_msg("Delayed scalar pivots:       %8d    (first: %d)", 0, -1);
}

}  // namespace

Precon* precon_parildlt_create() {
  Precon* P = precon_from_class(::parildlt_class);
  try {
    P->M = make_record<ParInfo>();
  } catch (...) {
    std::free(P);
    throw;
  }
  return P;
}

Precon* precon_parildlt_create_param(perm* ddist, int ipar5, int drop_style, int small_pivot_option, int ipar3,
                                     int estimator_strategy, double drop_tol, double pivot_1x1, double dpar3,
                                     double fill_factor, int max_fill_strategy, perm* p) {
  Precon* P = vant::precon_parildlt_create();
  ParInfo* info = static_cast<ParInfo*>(P->M);
  info->ddist = ddist;
  ParildltParams par = params::read<ParildltParams>(*P);
  par.kept_i5 = ipar5;
  par.drop_style = drop_style;
  par.small_pivot_option = small_pivot_option;
  par.kept_i3 = ipar3;
  par.estimator_strategy = estimator_strategy;
  par.drop_tol = drop_tol;
  par.pivot_1x1 = pivot_1x1;
  par.kept_d3 = dpar3;
  par.fill_factor = fill_factor;
  par.max_fill_strategy = max_fill_strategy;
  params::write(*P, par);
  info->perm = p;
  return P;
}

int precon_parildlt_setup(Precon* P, smat* A) {
  ParInfo* info = info_of(P);
  VANT_REQUIRE(info->ddist != nullptr, "ddist");
  const perm* dd = info->ddist;
  for (std::uint32_t t = 0; t + 3 < dd->n; t += 4)
    std::printf(" %5d %5d %5d %5d \n", dd->p[t], dd->p[t + 1], dd->p[t + 2], dd->p[t + 3]);
  std::fflush(stdout);
  return vant::precon_parildlt_factorize(P, A, info->ddist);
}

int precon_parildlt_factorize(Precon* P, smat* A, perm* ddist) {
  ParInfo* info = info_of(P);
  // A refused set-up leaves no factor behind.
  info->tree.clear();
  info->factored = false;
  info->nnzL = 0;
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(ddist != nullptr, "ddist");
  VANT_REQUIRE(A->m == A->n, "A->m == A->n");
  VANT_REQUIRE(A->a != nullptr && A->is_complex == 0, "is_complex == 0");
  const ParildltParams par = params::read<ParildltParams>(*P);
  _vant_print_stat_msg("Setting up incomplete LDL^T PARILDLT (drop: %4.1e, %4.1e;  1x1: %4.1e;) ...", par.drop_tol,
                       par.fill_factor, par.pivot_1x1);
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  if (par.max_fill_strategy != 1) refuse("Max fill strategy %d unknown.", par.max_fill_strategy);
  if (!A->sym) _vant_print_warn_msg("Use ILDL^T only with really symmetric matrices!");
  if (par.drop_style == 2) refuse("Dropping style `%d' not supported.", par.drop_style);
  if (par.drop_style != 0 && par.drop_style != 1) refuse("Unknown dropping style.");
  params::range("PARILDLT", "ipar[4] (estimator strategy)", par.estimator_strategy, 0, 5);
  params::finite("PARILDLT", "dpar[0] (drop tolerance)", par.drop_tol);
  params::number("PARILDLT", "dpar[1] (fill factor)", par.fill_factor);
  params::pivot_threshold("PARILDLT", "dpar[2] (1x1 pivot threshold)", par.pivot_1x1);
  if (info->perm == nullptr) refuse("Need a `metis_partinf2' reordering and partitioning!");
  const std::int32_t n = static_cast<std::int32_t>(A->m);
  VANT_REQUIRE(info->perm->n == A->m, "perm->n == A->m");
  require_permutation(info->perm, "perm_is_consistent (perm)");
  info->ddist = ddist;
  info->invperm.assign(static_cast<std::size_t>(n), 0);
  for (std::int32_t i = 0; i < n; ++i) info->invperm[static_cast<std::size_t>(info->perm->p[i])] = i;
  try {
    build_tree(*info, n);
    TreeFactorization f(*info, A, par);
    f.run();
  } catch (...) {
    info->tree.clear();
    throw;
  }
  info->factored = true;
  P->A = A;
  _vant_print_stat_msg("%s", "");
  const std::int64_t nnzA = A->ia[n];
  _vant_print_stat_msg("[PARILDLT finished.  nnz(L): xxx,  mat: %d  (%7.2f%%).]", static_cast<int>(nnzA),
                       incomplete::percent(static_cast<double>(info->nnzL), static_cast<double>(nnzA)));
  _vant_print_stat_msg("PARILDLT took %f secs.", seconds_since(t0));
  return 1;
}

void parildlt_subtree_preorder(int root, int count, int* out, int* counter) {
  VANT_REQUIRE(out != nullptr && counter != nullptr, "out and counter");
  if (root < 0 || root >= count) return;
  out[(*counter)++] = root;
  vant::parildlt_subtree_preorder(2 * root + 1, count, out, counter);
  vant::parildlt_subtree_preorder(2 * root + 2, count, out, counter);
}

void parildlt_subtree_postorder(int root, int count, int* out, int* counter) {
  VANT_REQUIRE(out != nullptr && counter != nullptr, "out and counter");
  if (root < 0 || root >= count) return;
  vant::parildlt_subtree_postorder(2 * root + 1, count, out, counter);
  vant::parildlt_subtree_postorder(2 * root + 2, count, out, counter);
  out[(*counter)++] = root;
}

vec* parildlt_fw_bw_solve_ldlt(void* record, vec* out, const vec* in, const perm* p) {
  VANT_REQUIRE(record != nullptr, "info != ((void *)0)");
  const ParInfo& info = *static_cast<const ParInfo*>(record);
  VANT_REQUIRE(info.factored, "a set-up factor");
  const std::uint32_t n = static_cast<std::uint32_t>(info.invperm.size());
  VANT_REQUIRE(in != nullptr && out != nullptr && in->n == n && out->n == n && in->is_complex == 0 &&
                   out->is_complex == 0,
               "x->n == n");
  VANT_REQUIRE(p == nullptr || p->n == n, "perm->n == x->n");
  std::vector<double> y(n);
  for (std::uint32_t i = 0; i < n; ++i) y[p != nullptr ? static_cast<std::uint32_t>(p->p[i]) : i] = in->v[i];
  const int nodes = static_cast<int>(info.tree.size());
  const int leaves = info.nparts > 1 ? static_cast<int>(std::log2(static_cast<double>(info.nparts))) : 0;
  // Forward: the levels from the leaves up to the root.
  for (int level = leaves; level >= 0; --level)
    for_level(nodes, level, [&](int v) {
      const ParNode& nd = info.tree[v];
      for (std::int32_t k = nd.first; k < nd.last; ++k) {
        const std::int32_t row = k - nd.first;
        const double yk = y[k];
        for (std::int32_t s = nd.ia[row]; s < nd.ia[row + 1]; ++s) y[nd.ja[s]] -= nd.a[s] * yk;
      }
    });
  // Backward: from the root down to the leaves.
  for (int level = 0; level <= leaves; ++level)
    for_level(nodes, level, [&](int v) {
      const ParNode& nd = info.tree[v];
      for (std::int32_t k = nd.last - 1; k >= nd.first; --k) {
        const std::int32_t row = k - nd.first;
        double yk = y[k] / nd.D[static_cast<std::size_t>(row)];
        for (std::int32_t s = nd.ia[row]; s < nd.ia[row + 1]; ++s) yk -= nd.a[s] * y[nd.ja[s]];
        y[k] = yk;
      }
    });
  for (std::uint32_t i = 0; i < n; ++i) out->v[i] = y[p != nullptr ? static_cast<std::uint32_t>(p->p[i]) : i];
  return out;
}

vec* precon_parildlt_apply(vec* out, Precon* P, vec* in) {
  ParInfo* info = info_of(P);
  VANT_REQUIRE(info->factored, "a set-up factor");
  VANT_REQUIRE(in != nullptr, "x != ((void *)0)");
  DstVec o(out);
  if (out == nullptr) o.adopt(vant::vec_new_zero(in->n, 0));
  vant::parildlt_fw_bw_solve_ldlt(info, o.ptr, in, info->perm);
  return o.release();
}

smat* precon_parildlt_get_L(Precon* P) {
  const ParInfo* info = info_of(P);
  VANT_REQUIRE(info->factored, "a set-up factor");
  const std::uint32_t n = static_cast<std::uint32_t>(info->invperm.size());
  const int nodes = static_cast<int>(info->tree.size());
  std::vector<int> order(static_cast<std::size_t>(nodes));
  int cnt = 0;
  vant::parildlt_subtree_postorder(0, nodes, order.data(), &cnt);
  SmatPtr L(vant::smat_new_nnz(n, n, static_cast<std::uint32_t>(n + info->nnzL), 0));
  std::int64_t d = 0;
  std::uint32_t row = 0;
  for (int t = 0; t < cnt; ++t) {
    const ParNode& nd = info->tree[static_cast<std::size_t>(order[static_cast<std::size_t>(t)])];
    for (std::int32_t k = nd.first; k < nd.last; ++k, ++row) {
      L->ja[d] = k;
      L->a[d++] = 0.0;
      const std::int32_t r = k - nd.first;
      for (std::int32_t s = nd.ia[r]; s < nd.ia[r + 1]; ++s) {
        L->ja[d] = nd.ja[s];
        L->a[d++] = nd.a[s];
      }
      L->ia[row + 1] = static_cast<std::int32_t>(d);
    }
  }
  return L.release();
}

smat* precon_parildlt_get_D(Precon* P) {
  const ParInfo* info = info_of(P);
  VANT_REQUIRE(info->factored, "a set-up factor");
  const std::uint32_t n = static_cast<std::uint32_t>(info->invperm.size());
  SmatPtr D(vant::smat_new_nnz(n, n, n, 1));
  for (std::uint32_t k = 0; k < n; ++k) {
    D->ia[k + 1] = static_cast<std::int32_t>(k + 1);
    D->ja[k] = static_cast<std::int32_t>(k);
  }
  for (const ParNode& nd : info->tree)
    for (std::int32_t k = nd.first; k < nd.last; ++k) D->a[k] = nd.D[static_cast<std::size_t>(k - nd.first)];
  return D.release();
}

perm* precon_parildlt_get_perm(Precon* P) { return info_of(P)->perm; }

double precon_parildlt_get_mem(Precon*) { return -1.0; }

void precon_parildlt_fact_free(void* record) {
  VANT_REQUIRE(record != nullptr, "info != ((void *)0)");
  drop_record(static_cast<ParInfo*>(record));
}

void precon_parildlt_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon != ((void *)0)");
  if (P->M != nullptr) vant::precon_parildlt_fact_free(P->M);
  std::free(P);
}

}  // namespace velquor::vant
