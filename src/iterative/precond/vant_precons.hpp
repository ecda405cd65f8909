// Internal declarations of the incomplete-factorization, relaxation and
// saddle-point preconditioner kinds ILU0, ICHOL, ILDLT, SOR, ILDLT_BK,
// ILDLT_PM, AUGBLOCK and SCHILDERS (see velquor_vant.h for the contracts),
// and the pieces their set-ups share.  These throw on failure; the exported
// adapters (exports_precons.cpp) are what the class records point to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "iterative/krylov/vant_krylov.hpp"

namespace velquor::vant {

Precon* precon_ilu0_create();
int precon_ilu0_setup(Precon* P, smat* A);
vec* precon_ilu0(vec* x, Precon* P, vec* b);
void precon_ilu0_free(Precon* P, int phase);

Precon* precon_cholesky_create();
Precon* precon_cholesky_create_param(int drop_style, double drop_tol);
int precon_cholesky_setup(Precon* P, smat* A);
vec* precon_cholesky_apply(vec* x, Precon* P, vec* b);
void precon_cholesky_free(Precon* P, int phase);
void smat_fw_bw_solve_llt(const smat* G, vec* x, const vec* b);

Precon* precon_ldlt_create();
Precon* precon_ldlt_create_param(int drop_style, double drop_tol);
int precon_ldlt_setup(Precon* P, smat* A);
vec* precon_ldlt_apply(vec* x, Precon* P, vec* b);
void precon_ldlt_free(Precon* P, int phase);

Precon* precon_sor_create();
Precon* precon_sor_create_param(int sweeps, double omega);
int precon_sor_setup(Precon* P, smat* A);
vec* precon_sor(vec* x, Precon* P, vec* b);
void precon_sor_free(Precon* P, int phase);

/// ILDLT_BK's parameters (only drop style 0 is carried out).
struct IldltBkParams {
  int drop_style;
  int max_fill_strategy;  // 1 average row length, 2 per row
  int precious;           // precious-marker option
  int pivoting;           // 0 no 2x2 pivots, 1 tridiagonal 2x2 pivots
  double drop_tol;
  double pivot_threshold;
  double fill_factor;  // <= 0: no limit

  template <class S>
  void slots(const S& s) {
    s.ipar(drop_style, 0);
    s.ipar(max_fill_strategy, 2);
    s.ipar(precious, 3);
    s.ipar(pivoting, 4);
    s.dpar(drop_tol, 0);
    s.dpar(pivot_threshold, 1);
    s.dpar(fill_factor, 2);
  }
};

Precon* precon_ildlt_bk_create();
Precon* precon_ildlt_bk_create_param(int drop_style, int pivoting, int max_fill_strategy, int precious,
                                     double fill_factor, double drop_tol, double pivot_threshold);
int precon_ildlt_bk_setup(Precon* P, smat* A);
vec* precon_ildlt_bk_apply(vec* x, Precon* P, vec* b);
void precon_ildlt_bk_free(Precon* P, int phase);
smat* precon_ildlt_bk_get_D(Precon* P);
smat* precon_ildlt_bk_get_L(Precon* P);
double precon_ildlt_bk_get_mem(Precon* P);

/// ILDLT_PM's parameters.
struct IldltPmParams {
  int drop_style;
  int max_fill_strategy;  // 1 average row length, 2 per row
  double drop_tol;
  double fill_factor;  // <= 0: no limit

  template <class S>
  void slots(const S& s) {
    s.ipar(drop_style, 0);
    s.ipar(max_fill_strategy, 1);
    s.dpar(drop_tol, 0);
    s.dpar(fill_factor, 1);
  }
};

/// What an ILDLT_PM set-up reports.
struct IldltPmResults {
  int nnz_L;

  template <class S>
  void slots(const S& s) {
    s.ipar(nnz_L, 7);
  }
};

Precon* precon_ildltpm_create();
Precon* precon_ildltpm_create_param(int drop_style, int max_fill_strategy, perm* p, double drop_tol,
                                    double fill_factor);
int precon_ildltpm_setup(Precon* P, smat* A);
vec* precon_ildltpm_apply(vec* x, Precon* P, vec* b);
void precon_ildltpm_free(Precon* P, int phase);
double precon_ildltpm_get_mem(Precon* P);

Precon* precon_augblock_create();
Precon* precon_augblock_create_param();
int precon_augblock_setup(Precon* P, smat* A);
vec* precon_augblock_apply(vec* x, Precon* P, vec* b);
void precon_augblock_free(Precon* P, int phase);

Precon* precon_schilders_create();
Precon* precon_schilders_create_param(int size);
int precon_schilders_setup(Precon* P, smat* A);
vec* precon_schilders_apply(vec* x, Precon* P, vec* b);
void precon_schilders_free(Precon* P, int phase);

namespace incomplete {

inline constexpr std::int32_t none = 2147483647;

/// Linked stacks keyed by column: the factor rows whose next unprocessed
/// entry lies in that column.  A row is on at most one stack.
struct ColumnStacks {
  Buffer<std::int32_t> head, next;
  explicit ColumnStacks(std::size_t n)
      : head(buffer<std::int32_t>(n > 0 ? n : 1)), next(buffer<std::int32_t>(n > 0 ? n : 1)) {
    std::fill(head.get(), head.get() + n, -1);
  }
  void push(std::int32_t column, std::int32_t row) {
    next[row] = head[column];
    head[column] = row;
  }
  /// The top row of a column's stack (removed), or -1.
  std::int32_t pop(std::int32_t column) {
    const std::int32_t r = head[column];
    if (r >= 0) head[column] = next[r];
    return r;
  }
};

/// Makes room for `need` more entries after the first `used` of L: the room
/// grows to used + max(step, need) (so a step of 0, or a row longer than the
/// step, still fits).
inline void ensure_room(smat* L, std::uint32_t used, std::uint32_t need, std::uint32_t step) {
  const std::uint64_t want = static_cast<std::uint64_t>(used) + need;
  if (want < L->nnz) return;
  const std::uint64_t grown = static_cast<std::uint64_t>(used) + std::max<std::uint64_t>(step, need) + 1;
  if (grown >= 0x7fffffffu) refuse("Incomplete factor exceeds 2^31 entries.");
  vant::smat_realloc(L, static_cast<std::uint32_t>(grown));
}

/// 100 part / total, with a divisor of 1 when the total is 0.
inline double percent(double part, double total) { return 100.0 * part / (total != 0.0 ? total : 1.0); }

/// A private record with C++ members, allocated through the library's
/// allocation service (released by drop_record).
template <class T, class... Args>
T* make_record(Args&&... args) {
  void* mem = vmalloc(1, sizeof(T));
  try {
    return new (mem) T(std::forward<Args>(args)...);
  } catch (...) {
    std::free(mem);
    throw;
  }
}
template <class T>
void drop_record(T* r) noexcept {
  if (r == nullptr) return;
  r->~T();
  std::free(r);
}
template <class T>
struct RecordDeleter {
  void operator()(T* r) const noexcept { drop_record(r); }
};
template <class T>
using RecordPtr = std::unique_ptr<T, RecordDeleter<T>>;

/// An empty status line.
inline void empty_line() { _vant_print_stat_msg("%s", ""); }

/// Name of a drop style for the banners ("unknown" outside 0 to 2).
const char* drop_style_name(int style);

/// The fill cap of max-fill strategy 1: trunc(nnz_eff fill / n), at most
/// nnz_eff (and at least 0).
std::uint32_t average_fill_cap(std::uint64_t nnz_eff, double fill, std::uint32_t n);

/// Requires a real matrix with values whose every row has an entry at or
/// right of its diagonal (checked before a factorization touches anything).
void require_upper_rows(const smat* A, const char* kind);

}  // namespace incomplete

}  // namespace velquor::vant
