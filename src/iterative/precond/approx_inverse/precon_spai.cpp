// Sparse approximate inverses M with A M close to the identity, built one
// column at a time from a small least-squares problem and applied as x = M b:
// SPAIONE (column k of M on the pattern of column k of A; the problem solved
// sparsely by LSQR, or densely by the second set-up) and SPAINDIAG (column k
// on a band of 2 n_diag + 1 rows, solved densely).
//
// Column k's problem, min ||A(:, J) m - e_k||, only involves the rows I that
// the columns J touch (and row k): the sparse and dense forms both solve it
// on those rows alone, so a column costs in proportion to its own entries,
// never to the order of A.  A symmetric A (upper triangle stored) is read
// as the full matrix.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "iterative/precond/precon_params.hpp"
#include "iterative/sparse/smat_internal.hpp"
#include "iterative/precond/block/vant_blockprec.hpp"
#include "iterative/dense/vant_dense.hpp"
#include "iterative/precond/approx_inverse/vant_fsai.hpp"
#include "iterative/krylov/vant_krylov.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/precond/approx_inverse/precon_spai.cpp"

extern "C" {

const Precon spaione_class = {"SPAIONE",
                              ::precon_spaione_apply,
                              ::precon_spaione_apply_trans,
                              ::precon_spaione_create,
                              ::precon_spaione_setup_sparse,
                              ::precon_spaione_free,
                              nullptr,
                              nullptr,
                              {0.0},
                              {0},
                              0,
                              0,
                              nullptr};

const Precon spaindiag_class = {"SPAINDIAG",
                                ::precon_spaindiag,
                                nullptr,
                                ::precon_spaindiag_create,
                                ::precon_spaindiag_setup,
                                ::precon_spaindiag_free,
                                nullptr,
                                nullptr,
                                {0.0},
                                {1},
                                0,
                                0,
                                nullptr};

}  // extern "C"

namespace velquor::vant {

namespace {

struct ColIndexDeleter {
  void operator()(smat_col_index* ci) const noexcept { vant::smat_col_index_free(ci); }
};

/// The matrix the columns are read from: A itself, or its full form for
/// symmetric storage (a copy also when A has spare room, which the column
/// index does not accept).
struct Source {
  SmatPtr owned;
  smat* F;
  std::unique_ptr<smat_col_index, ColIndexDeleter> ci;

  explicit Source(smat* A) : F(A) {
    VANT_REQUIRE(A != nullptr, "A");
    VANT_REQUIRE(A->m == A->n, "A->m == A->n");
    VANT_REQUIRE(A->is_complex == 0 && (A->a != nullptr || A->ia[A->m] == 0), "real A with values");
    check_nnz(A);
    if (A->sym) {
      owned.reset(vant::smat_copy_full_structure(A, 1, nullptr));
      owned->sym = 0;
    } else if (A->nnz != static_cast<std::uint32_t>(A->ia[A->m])) {
      owned.reset(vant::smat_copy(A));
    }
    if (owned) F = owned.get();
    ci.reset(vant::smat_col_index_new(F));
  }
  std::int32_t col_begin(std::uint32_t c) const { return ci->col_start[c]; }
  std::int32_t col_end(std::uint32_t c) const { return ci->col_start[c + 1]; }
  std::int32_t col_len(std::uint32_t c) const { return col_end(c) - col_begin(c); }
  std::int32_t row(std::int32_t t) const { return ci->row_ind[t]; }
  double value(std::int32_t t) const { return F->a[ci->entry_pos[t]]; }
};

/// The rows I touched by the columns J and row k, ascending, with each
/// row's place in I (valid while stamp holds the column k).
struct RowSet {
  std::vector<std::int32_t> rows, place;
  std::vector<std::uint32_t> stamp;
  explicit RowSet(std::uint32_t n) : place(n, 0), stamp(n, 0xffffffffu) {}

  void collect(const Source& S, const std::int32_t* J, std::size_t nJ, std::uint32_t k) {
    rows.clear();
    const auto add = [&](std::int32_t r) {
      if (stamp[r] == k) return;
      stamp[r] = k;
      rows.push_back(r);
    };
    add(static_cast<std::int32_t>(k));
    for (std::size_t j = 0; j < nJ; ++j)
      for (std::int32_t t = S.col_begin(static_cast<std::uint32_t>(J[j])); t < S.col_end(static_cast<std::uint32_t>(J[j])); ++t)
        add(S.row(t));
    std::sort(rows.begin(), rows.end());
    for (std::size_t i = 0; i < rows.size(); ++i) place[rows[i]] = static_cast<std::int32_t>(i);
  }
};

/// Bounds for the work of all columns: the largest |J| and the largest
/// number of entries in the columns of one J.
struct ColumnBounds {
  std::size_t max_cols = 0, max_entries = 0;
};

template <class PatternOf>
ColumnBounds bounds(const Source& S, std::uint32_t n, PatternOf&& pattern_of) {
  ColumnBounds b;
  std::vector<std::int32_t> J;
  for (std::uint32_t k = 0; k < n; ++k) {
    pattern_of(k, J);
    std::size_t entries = 0;
    for (const std::int32_t c : J) entries += static_cast<std::size_t>(S.col_len(static_cast<std::uint32_t>(c)));
    b.max_cols = std::max(b.max_cols, J.size());
    b.max_entries = std::max(b.max_entries, entries);
  }
  return b;
}

/// Accumulated seconds of one kind of work.
struct Stopwatch {
  double total = 0.0;
  struct timeval t0 {};
  void start() { gettimeofday(&t0, nullptr); }
  void stop() { total += seconds_since(t0); }
};

/// M built by rows (row k: the pattern J of column k with its values),
/// trimmed, checked and transposed so that column k of M is the solution
/// of column k's problem.
smat* finish_by_rows(SmatPtr Mrows, std::int32_t count) {
  Mrows->ia[Mrows->m] = count;
  shrink_to_fit(Mrows.get());
  // Rows may be empty (a column whose values were all dropped); the
  // columns of every row must be in range and ascending (a refused inverse
  // is released with its owner).
  if (!vant::smat_check_ja(Mrows.get())) refuse("SPAI: the approximate inverse is inconsistent.");
  vant::smat_trans(Mrows.get());
  return Mrows.release();
}

/// Column k's problem by dense least squares on the rows I (rows of the
/// block that are all zero dropped, except k's): the solution goes into
/// m[0 .. |J|-1]; false when LAPACK reports a rank-deficient block.
class DenseColumns {
 public:
  DenseColumns(const Source& S, std::uint32_t n, const ColumnBounds& b)
      : S_(S), rows_(n),
        block_(buffer<double>(std::max<std::size_t>(1, std::min<std::size_t>(n, b.max_entries + 1) * b.max_cols))),
        rhs_(vant::vec_new_zero(static_cast<std::uint32_t>(std::max<std::size_t>(
                                    1, std::max(std::min<std::size_t>(n, b.max_entries + 1), b.max_cols))),
                                0)),
        lwork_(static_cast<int>(std::max<std::size_t>(1, 64 * (b.max_cols + 1)))),
        work_(buffer<double>(static_cast<std::size_t>(lwork_))) {}

  bool solve(const std::int32_t* J, std::size_t nJ, std::uint32_t k) {
    rows_.collect(S_, J, nJ, k);
    const std::size_t nI = rows_.rows.size();
    double* D = block_.get();
    std::memset(D, 0, sizeof(double) * nI * nJ);
    for (std::size_t j = 0; j < nJ; ++j)
      for (std::int32_t t = S_.col_begin(static_cast<std::uint32_t>(J[j])); t < S_.col_end(static_cast<std::uint32_t>(J[j])); ++t)
        D[static_cast<std::size_t>(rows_.place[S_.row(t)]) * nJ + j] = S_.value(t);
    // Drop the rows that are all zero (explicit zeros), keeping k's.
    std::size_t kept = 0, k_row = 0;
    for (std::size_t r = 0; r < nI; ++r) {
      const double* row = D + r * nJ;
      const bool is_k = rows_.rows[r] == static_cast<std::int32_t>(k);
      if (!is_k && std::all_of(row, row + nJ, [](double v) { return v == 0.0; })) continue;
      if (is_k) k_row = kept;
      if (kept != r) std::memmove(D + kept * nJ, row, sizeof(double) * nJ);
      ++kept;
    }
    const std::size_t len = std::max(kept, nJ);
    vec e{static_cast<std::uint32_t>(len), rhs_->v, 0, 0};
    std::memset(e.v, 0, sizeof(double) * len);
    e.v[k_row] = 1.0;
    dmat Dm{static_cast<int>(kept), static_cast<int>(nJ), D, nullptr};
    return vant::dmat_solve_least_squares(&Dm, &e, work_.get(), lwork_) == 0;
  }
  const double* solution() const { return rhs_->v; }

 private:
  const Source& S_;
  RowSet rows_;
  Buffer<double> block_;
  VecPtr rhs_;
  int lwork_;
  Buffer<double> work_;
};

void stats_lines(const Stopwatch& building, const Stopwatch& solving) {
  _vant_print_stat_msg("matrix building and condensation time: %e secs.", building.total);
  _vant_print_stat_msg("least sqares solution time:            %e secs.", solving.total);
}

void keep_inverse(Precon* P, smat* A, smat* M) {
  P->M = M;
  P->A = A;
}

/// Drops the inverse of an earlier set-up, so that a refused set-up leaves
/// nothing an apply could use.
void drop_inverse(Precon* P) {
  SmatDeleter{}(static_cast<smat*>(P->M));
  P->M = nullptr;
  P->A = nullptr;
}

/// SPAIONE's pattern of column k: the rows of the stored entries of column
/// k of A.
std::size_t column_pattern(const Source& S, std::uint32_t k, std::vector<std::int32_t>& J) {
  J.clear();
  for (std::int32_t t = S.col_begin(k); t < S.col_end(k); ++t) J.push_back(S.row(t));
  return J.size();
}

}  // namespace

// ------------------------------------------------------------------ SPAIONE

Precon* precon_spaione_create() { return precon_from_class(::spaione_class); }

int precon_spaione_setup_sparse(Precon* P, smat* A) {
  VANT_REQUIRE(P != nullptr, "precon");
  drop_inverse(P);
  VANT_DEBUG("Setting up SPAIONE preconditioner...");
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  Source S(A);
  if (!A->sym) _vant_print_warn_msg("Use spaione with really symmetric matrices only.");
  const std::uint32_t n = A->n;
  std::int32_t d = 0;
  for (std::uint32_t k = 0; k < n; ++k) d = std::max(d, S.col_len(k));
  _vant_print_stat_msg("Max. dim J: %d", static_cast<int>(d));
  const ColumnBounds b = bounds(S, n, [&](std::uint32_t k, std::vector<std::int32_t>& J) { column_pattern(S, k, J); });

  // LSQR records of this set-up's own: half the longest column as the
  // step limit (at least one step), loose tolerances, silent.
  lsqr_param_record* param = nullptr;
  lsqr_output_record* output = nullptr;
  vant::lsqr_init(&param, &output);
  struct LsqrOwner {
    lsqr_param_record* p;
    lsqr_output_record* o;
    ~LsqrOwner() { vant::lsqr_free(p, o); }
  } lsqr_owner{param, output};
  param->itnlim = std::max(1, static_cast<int>(d / 2));
  param->atol = 0.001;
  param->btol = 0.001;
  param->print = 0;

  const std::uint32_t total = static_cast<std::uint32_t>(S.F->ia[n]);
  SmatPtr M(new_with_capacity(n, n, total, 0, 0, true));
  // One least-squares operator T (|J| x |I|: row j holds column J_j of A on
  // the rows I) and its vectors, sized once for the largest column.
  const std::size_t max_rows = std::min<std::size_t>(n, b.max_entries + 1);
  Buffer<std::int32_t> t_ia = buffer<std::int32_t>(b.max_cols + 1), t_ja = buffer<std::int32_t>(b.max_entries + 1);
  Buffer<double> t_a = buffer<double>(b.max_entries + 1);
  VecPtr e(vant::vec_new_zero(static_cast<std::uint32_t>(std::max<std::size_t>(1, max_rows)), 0));
  VecPtr m(vant::vec_new_zero(static_cast<std::uint32_t>(std::max<std::size_t>(1, b.max_cols)), 0));
  RowSet rows(n);
  std::vector<std::int32_t> J;
  Stopwatch building, solving;
  std::int32_t count = 0;
  for (std::uint32_t k = 0; k < n; ++k) {
    building.start();
    const std::size_t nJ = column_pattern(S, k, J);
    rows.collect(S, J.data(), nJ, k);
    smat T{};
    T.m = static_cast<std::uint32_t>(nJ);
    T.n = static_cast<std::uint32_t>(rows.rows.size());
    T.nnz = static_cast<std::uint32_t>(b.max_entries + 1);
    T.ia = t_ia.get();
    T.ja = t_ja.get();
    T.a = t_a.get();
    init_operator(&T);
    std::int32_t q = 0;
    T.ia[0] = 0;
    for (std::size_t j = 0; j < nJ; ++j) {
      for (std::int32_t t = S.col_begin(static_cast<std::uint32_t>(J[j])); t < S.col_end(static_cast<std::uint32_t>(J[j])); ++t) {
        T.ja[q] = rows.place[S.row(t)];
        T.a[q++] = S.value(t);
      }
      T.ia[j + 1] = q;
    }
    building.stop();
    M->ia[k] = count;
    if (nJ == 0) continue;  // an empty column of A: an empty column of M
    solving.start();
    vec ev{T.n, e->v, 0, 0}, mv{T.m, m->v, 0, 0};
    std::memset(ev.v, 0, sizeof(double) * ev.n);
    ev.v[rows.place[k]] = 1.0;
    vant::lsqr(&T, 1, &mv, &ev, param, output);
    solving.stop();
    for (std::size_t j = 0; j < nJ; ++j) {
      VANT_REQUIRE(static_cast<std::uint32_t>(count) < M->nnz, "Mnnz < M->nnz");
      M->ja[count] = J[j];
      M->a[count++] = mv.v[j];
    }
  }
  keep_inverse(P, A, finish_by_rows(std::move(M), count));
  stats_lines(building, solving);
  _vant_print_stat_msg("SPAIONE took %f secs.", seconds_since(t0));
  return 1;
}

int precon_spaione_setup_dense(Precon* P, smat* A) {
  VANT_REQUIRE(P != nullptr, "precon");
  drop_inverse(P);
  VANT_DEBUG("Setting up SPAIONE preconditioner...");
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  Source S(A);
  if (!A->sym) _vant_print_warn_msg("Use spaione with really symmetric matrices only.");
  const std::uint32_t n = A->n;
  std::int32_t d = 0;
  for (std::uint32_t k = 0; k < n; ++k) d = std::max(d, S.col_len(k));
  _vant_print_stat_msg("Max. dim J: %d", static_cast<int>(d));
  const ColumnBounds b = bounds(S, n, [&](std::uint32_t k, std::vector<std::int32_t>& J) { column_pattern(S, k, J); });
  DenseColumns dense(S, n, b);
  SmatPtr M(new_with_capacity(n, n, static_cast<std::uint32_t>(S.F->ia[n]), 0, 0, true));
  std::vector<std::int32_t> J;
  Stopwatch solving;
  std::int32_t count = 0;
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::size_t nJ = column_pattern(S, k, J);
    M->ia[k] = count;
    solving.start();
    const bool ok = dense.solve(J.data(), nJ, k);
    solving.stop();
    if (!ok) {
      _vant_print_warn_msg("SPAIONE: the least-squares problem of column %u is rank deficient; column left empty.", k);
      continue;
    }
    for (std::size_t j = 0; j < nJ; ++j) {
      VANT_REQUIRE(static_cast<std::uint32_t>(count) < M->nnz, "Mnnz < M->nnz");
      M->ja[count] = J[j];
      M->a[count++] = dense.solution()[j];
    }
  }
  keep_inverse(P, A, finish_by_rows(std::move(M), count));
  stats_lines(Stopwatch{}, solving);
  _vant_print_stat_msg("SPAIONE took %f secs.", seconds_since(t0));
  return 1;
}

vec* precon_spaione_apply(vec* x, Precon* P, vec* b) {
  VANT_REQUIRE(P != nullptr, "M");
  if (P->M == nullptr) refuse("SPAIONE preconditioner applied before its set-up.");
  return vant::smat_vecmul(x, static_cast<const smat*>(P->M), b);
}

vec* precon_spaione_apply_trans(vec* x, Precon* P, vec* b) {
  VANT_REQUIRE(P != nullptr, "M");
  if (P->M == nullptr) refuse("SPAIONE preconditioner applied before its set-up.");
  return vant::smat_vecmul_trans(x, static_cast<const smat*>(P->M), b);
}

void precon_spaione_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon");
  vant::smat_free(static_cast<smat*>(P->M));
  std::free(P);
}

// ---------------------------------------------------------------- SPAINDIAG

namespace {

/// SPAINDIAG's parameter.
struct SpaindiagParams {
  int half_band;  // the band of row k: k - half_band .. k + half_band
  template <class S>
  void slots(const S& s) {
    s.ipar(half_band, 0);
  }
};

}  // namespace

Precon* precon_spaindiag_create() { return vant::precon_spaindiag_create_param(1); }

Precon* precon_spaindiag_create_param(int n_diag) {
  Precon* P = precon_from_class(::spaindiag_class);
  params::write(*P, SpaindiagParams{n_diag});
  return P;
}

int precon_spaindiag_setup(Precon* P, smat* A) {
  VANT_REQUIRE(P != nullptr, "precon");
  drop_inverse(P);
  VANT_REQUIRE(A != nullptr, "A");
  const int n_diag = params::read<SpaindiagParams>(*P).half_band;
  // The band of 2 n_diag + 1 rows must fit the order (n >= 2 n_diag + 1).
  params::range("SPAINDIAG", "ipar[0] (half band width)", n_diag, 0,
                A->n > 0 ? static_cast<long long>((A->n - 1) / 2) : -1);
  VANT_DEBUG("Setting up SPAINDIAG (%d) preconditioner...", n_diag);
  struct timeval t0;
  gettimeofday(&t0, nullptr);
  Source S(A);
  const std::uint32_t n = A->n;
  const auto band = [&](std::uint32_t k, std::vector<std::int32_t>& J) {
    J.clear();
    const std::int64_t lo = std::max<std::int64_t>(0, static_cast<std::int64_t>(k) - n_diag);
    const std::int64_t hi = std::min<std::int64_t>(n - 1, static_cast<std::int64_t>(k) + n_diag);
    for (std::int64_t c = lo; c <= hi; ++c) J.push_back(static_cast<std::int32_t>(c));
  };
  const ColumnBounds b = bounds(S, n, band);
  DenseColumns dense(S, n, b);
  const std::uint64_t room = (2 * static_cast<std::uint64_t>(n_diag) + 1) * n;
  VANT_REQUIRE(room < 0x7fffffffu, "(2 n_diag + 1) n < 2^31");
  SmatPtr M(new_with_capacity(n, n, static_cast<std::uint32_t>(room), 0, 0, true));
  std::vector<std::int32_t> J;
  std::int32_t count = 0;
  for (std::uint32_t k = 0; k < n; ++k) {
    band(k, J);
    M->ia[k] = count;
    if (!dense.solve(J.data(), J.size(), k)) {
      _vant_print_warn_msg("SPAINDIAG: the least-squares problem of column %u is rank deficient; column left empty.", k);
      continue;
    }
    // Only values above 1e-16 are kept (the value, not its magnitude).
    for (std::size_t j = 0; j < J.size(); ++j) {
      const double v = dense.solution()[j];
      if (!(v > 1e-16)) continue;
      M->ja[count] = J[j];
      M->a[count++] = v;
    }
  }
  keep_inverse(P, A, finish_by_rows(std::move(M), count));
  _vant_print_stat_msg("SPAINDIAG took %f secs.", seconds_since(t0));
  return 1;
}

vec* precon_spaindiag(vec* x, Precon* P, vec* b) {
  VANT_REQUIRE(P != nullptr, "M");
  if (P->M == nullptr) refuse("SPAINDIAG preconditioner applied before its set-up.");
  return vant::smat_vecmul(x, static_cast<const smat*>(P->M), b);
}

void precon_spaindiag_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon");
  vant::smat_free(static_cast<smat*>(P->M));
  std::free(P);
}

}  // namespace velquor::vant
