// Factorization dispatchers of the real supernodal kernels.
#include "factor_real/dispatch.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "analysis/analysis_layout.hpp"
#include "analysis/update_tables.hpp"
#include "factor_real/partitioned_dispatch.hpp"
#include "factor_real/schedule.hpp"
#include "factor_real/supernodal.hpp"

namespace velquor {

namespace {

constexpr double tag_bunch_kaufman = 2.0;
constexpr double tag_diagonal = 3.0;
constexpr double tag_cholesky = 4.0;

i32 clamp_count(i64 v) { return static_cast<i32>(std::clamp<i64>(v, 0, int32_limit)); }

// The arrays every kernel needs; a call that lacks one cannot be factored.
bool complete(const FactorizationCall& c, bool lu) {
  const bool base = c.ctl != nullptr && c.a != nullptr && c.xlindx != nullptr && c.lindx != nullptr &&
                    c.xlnz != nullptr && c.lnz != nullptr && c.nmod != nullptr && c.snode != nullptr &&
                    c.xsuper != nullptr && c.pivot != nullptr && c.kernel_work != nullptr &&
                    c.temp != nullptr && c.xamap != nullptr && c.amap != nullptr && c.luperm != nullptr;
  if (!base) return false;
  return !lu || (c.xunz != nullptr && c.unz != nullptr && c.xamap_u != nullptr && c.amap_u != nullptr);
}

SupernodalFactor<double> factor_view(const FactorizationCall& c) {
  const ControlBlock& ctl = *c.ctl;
  SupernodalFactor<double> f;
  f.n = comi(ctl, ci::n);
  f.nsuper = comi(ctl, ci::nsuper);
  f.xsuper = c.xsuper;
  f.snode = c.snode;
  f.xlindx = c.xlindx;
  f.lindx = c.lindx;
  f.xlnz = c.xlnz;
  f.lnz = c.lnz;
  f.xunz = c.xunz;
  f.unz = c.unz;
  f.pivot = c.pivot;
  f.pivot_col = c.column_pivots;
  f.nmod = c.nmod;
  return f;
}

MatrixEntries<double> entries_view(const FactorizationCall& c, bool scaling_possible) {
  const ControlBlock& ctl = *c.ctl;
  MatrixEntries<double> e;
  e.a = c.a;
  e.ja = c.ja;
  e.xamap = c.xamap;
  e.amap = c.amap;
  e.luperm = c.luperm;
  e.amap_row = c.amap_row;
  e.perm = c.perm;
  e.xamap_u = c.xamap_u;
  e.amap_u = c.amap_u;
  e.scale = c.scale_factors;
  e.scaled = scaling_possible && comi(ctl, ci::scaling) > 0 && c.scale_factors != nullptr &&
             c.amap_row != nullptr && c.ja != nullptr && c.perm != nullptr;
  return e;
}

// The number of per-thread slices the work arrays of this factorization
// hold: the thread count of control word 15, lowered to what the integer
// work (the last array of STRUC_FI: indmap and relind n per thread, link n,
// length nsuper+1) and WORK_R0 (control word 37 values per thread) were
// sized for at analysis, so that a call with more threads than the
// analysis had never works past its slices.
i32 kernel_threads(const FactorizationCall& c) {
  ControlBlock& ctl = *c.ctl;
  i64 t = std::max<i32>(comi(ctl, ci::threads), 1);
  const i64 n = comi(ctl, ci::n);
  const i64 nsuper = std::max<i32>(comi(ctl, ci::nsuper), 0);
  const i64 pos = position(ctl, Arr::kernel_work);
  const i64 end = offset(ctl, wo::struc_fi_end);
  if (n > 0 && pos != unallocated_mark && end != unallocated_mark && end > pos && pos >= 1) {
    const i64 entries = (end - pos) * 2;
    t = std::min(t, (entries - n - nsuper - 1) / (2 * n));
  }
  const i64 per_thread = comi(ctl, ci::temp_length);
  const i64 allocated = comi(ctl, ci_ext::work_r0_length);
  if (per_thread > 0 && allocated > 0) t = std::min(t, allocated / per_thread);
  return static_cast<i32>(std::max<i64>(t, 1));
}

// The kernel work slices for `threads` threads: indmap and relind hold n
// entries per thread, link and length follow; the sequential kernel takes
// the first slice of each.
SupernodeWork<double> work_view(const FactorizationCall& c, i32 threads) {
  const ControlBlock& ctl = *c.ctl;
  const i64 n = comi(ctl, ci::n);
  const i64 t = std::max(threads, 1);
  SupernodeWork<double> w;
  w.indmap = c.kernel_work;
  w.relind = c.kernel_work + n * t;
  w.link = c.kernel_work + 2 * n * t;
  w.length = c.kernel_work + 2 * n * t + n;
  w.temp = c.temp;
  w.temp_size = comi(ctl, ci::temp_length);
  return w;
}

// The tables of the schedule the analysis built (control word
// ci_ext::update_schedule, never the iparam(24) copy of this call) and the
// parallel work arrays; false when the call cannot run a parallel schedule
// (no tables for the real kernels, or arrays missing), in which case the
// sequential kernel runs.
bool schedule_work(const FactorizationCall& c, const SupernodeWork<double>& sw, i32 threads, FactorKind kind,
                   ScheduleWork<double>& w, ScheduleKind& schedule) {
  ControlBlock& ctl = *c.ctl;
  const i32 nsuper = comi(ctl, ci::nsuper);
  const i32 parts = std::max<i32>(comi(ctl, ci::parts), 1);
  const auto built = static_cast<UpdateSchedule>(comi(ctl, ci_ext::update_schedule));
  i32* const* up = c.up_tables;  // targ, targoff, slotsrc, slotoff, slotbeg, pointers
  if (nsuper < 1 || c.pnlsch == nullptr || up[0] == nullptr || up[1] == nullptr || up[5] == nullptr) return false;
  w.threads = threads;
  w.pnlsch = c.pnlsch;
  w.pointers = up[5];
  w.entries = up[0];
  w.offsets = up[1];
  w.link = sw.link;
  w.length = sw.length;
  w.indmap = sw.indmap;
  w.relind = sw.relind;
  w.temp = sw.temp;
  w.temp_size = sw.temp_size;
  if (built == UpdateSchedule::dynamic) {
    if (up[2] == nullptr || up[3] == nullptr || up[4] == nullptr) return false;
    w.slotbeg = up[4];
    w.slotsrc = up[2];
    w.slotoff = up[3];
    // Ready slots start empty, so that a new factorization can reuse the
    // tables of the analysis.
    std::fill(w.slotsrc, w.slotsrc + std::max(w.slotbeg[nsuper] - 1, 0), 0);
    schedule = ScheduleKind::dynamic;
    return true;
  }
  if (built == UpdateSchedule::subtree) {
    if (parts < 2 || c.xpart == nullptr || c.snstate == nullptr || c.sepnext == nullptr || parts + 1 > nsuper + 1) {
      return false;
    }
    const i32 last_part = c.xpart[2 * parts - 1];
    if (last_part < 0 || last_part > nsuper) return false;
    w.parts = parts;
    w.xpart = c.xpart;
    w.snstate = c.snstate;
    w.sepnext = c.sepnext;
    schedule = schedule_of(parts, true, comi(ctl, ci::exact_order) != 0, kind);
    return true;
  }
  return false;
}

i32 store_results(ControlBlock& ctl, const FactorStats& st, bool symmetric) {
  comi(ctl, ci::step_error) = st.error;
  if (st.error != 0) comi(ctl, ci::factor_error) = -1;
  comi(ctl, ci::perturbed_pivots) = st.npert;
  if (symmetric) {
    comi(ctl, ci::positive_pivots) = st.npos;
    comi(ctl, ci::negative_pivots) = st.nneg;
    if (comi(ctl, ci::log_determinant) == 1) comr(ctl, cr::log_determinant) = st.logdet;
  }
  comi(ctl, ci::schur_entries) = clamp_count(st.schur_entries);
  return st.error;
}

// The kernels are the first to write the factor: where the system gives
// transparent huge pages on request, asking for them over the factor's
// whole 2 MB pages cuts the page faults of that first touch and the TLB
// misses of the products.  A hint only; nothing depends on it.
void advise_huge_pages(void* p, i64 bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  if (p == nullptr || bytes < static_cast<i64>(2 * huge)) return;
  const std::uintptr_t b = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) & ~(huge - 1);
  const std::uintptr_t e = (reinterpret_cast<std::uintptr_t>(p) + static_cast<std::uintptr_t>(bytes)) & ~(huge - 1);
  if (e > b) (void)madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

// The kernel of `kind`: the parallel form when the sequential-kernels word
// is 0 and the call can run a schedule, the sequential form otherwise.
FactorStats run_kernel(const FactorizationCall& call, FactorKind kind, SupernodalFactor<double>& f,
                       const MatrixEntries<double>& e, const FactorOptions& opt) {
  const i32 threads = kernel_threads(call);
  advise_huge_pages(f.lnz, get_j8(*call.ctl, ci::count_l) * static_cast<i64>(sizeof(double)));
  if (f.unz != nullptr && (kind == FactorKind::lu_partial || kind == FactorKind::lu_complete)) {
    advise_huge_pages(f.unz, get_j8(*call.ctl, ci::count_u) * static_cast<i64>(sizeof(double)));
  }
  SupernodeWork<double> sw = work_view(call, threads);
  if (kind == FactorKind::ldlt && comi(*call.ctl, ci::sequential_kernels) == 0) {
    FactorStats partitioned;
    if (sssfct_partitioned(call, f, e, opt, sw, threads, partitioned)) return partitioned;
  }
  ScheduleWork<double> pw;
  ScheduleKind schedule = ScheduleKind::dynamic;
  if (comi(*call.ctl, ci::sequential_kernels) == 0 && threads > 1 &&
      schedule_work(call, sw, threads, kind, pw, schedule)) {
    switch (kind) {
      case FactorKind::cholesky:
        return blkl_risc_velquor<double>(f, e, pw, opt, schedule);
      case FactorKind::ldlt:
        return blkldl_risc_velquor<double>(f, e, pw, opt, schedule);
      case FactorKind::lu_partial:
        return blklu_risc_velquor<double>(f, e, pw, opt, schedule);
      case FactorKind::lu_complete:
        return blklu_unsym_risc_velquor<double>(f, e, pw, opt, schedule);
    }
  }
  switch (kind) {
    case FactorKind::cholesky:
      return blkl_velquor<double>(f, e, sw, opt);
    case FactorKind::ldlt:
      return blkldl_velquor<double>(f, e, sw, opt);
    case FactorKind::lu_partial:
      return blklu_velquor<double>(f, e, sw, opt);
    case FactorKind::lu_complete:
      break;
  }
  return blklu_unsym_velquor<double>(f, e, sw, opt);
}

i32 no_kernel(ControlBlock& ctl) {
  FactorStats st;
  st.error = step_code::numeric_unavailable;
  st.npert = comi(ctl, ci::perturbed_pivots);
  return store_results(ctl, st, false);
}

}  // namespace

double pivot_threshold(i32 iparam10) {
  if (iparam10 == 0) return 0.0;
  const double k = std::fabs(static_cast<double>(iparam10));
  return std::exp(-k * 2.302585092994046);
}

double maxnorm_a(i32 n, const i32* ia, const i32* ja, const double* a) {
  double f = 0.0;
  for (i32 i = 1; i <= n; ++i) {
    for (i32 p = ia[i - 1]; p < ia[i]; ++p) {
      if (ja[p - 1] == i) continue;
      const double v = std::fabs(a[p - 1]);
      if (!std::isnan(v) && v > f) f = v;
    }
  }
  return f;
}

double scaled_threshold(double eps, double offdiag_max) {
  if (eps == 0.0 || !(offdiag_max > 0.0)) return eps;
  if (offdiag_max >= 1.0) return eps / std::sqrt(offdiag_max);
  return eps * std::sqrt(offdiag_max);
}

void record_pivot_kind(double* unz, PivotKind kind) {
  if (unz == nullptr) return;
  *unz = kind == PivotKind::cholesky ? tag_cholesky : (kind == PivotKind::diagonal ? tag_diagonal : tag_bunch_kaufman);
}

bool recorded_pivot_kind(const double* unz, PivotKind& kind) {
  if (unz == nullptr) return false;
  if (*unz == tag_diagonal) {
    kind = PivotKind::diagonal;
    return true;
  }
  if (*unz == tag_bunch_kaufman) {
    kind = PivotKind::bunch_kaufman;
    return true;
  }
  if (*unz == tag_cholesky) {
    kind = PivotKind::cholesky;
    return true;
  }
  return false;
}

i32 sssfct(FactorizationCall& call) {
  ControlBlock& ctl = *call.ctl;
  const i32 type = comi(ctl, ci::matrix_type);
  if (type != 2 && type != -2) return no_kernel(ctl);
  // Mixed precision has no kernel in this library yet.
  if (type == -2 && comi(ctl, ci::single_precision) != 0) return no_kernel(ctl);
  if (!complete(call, false)) return no_kernel(ctl);

  FactorOptions opt;
  opt.eps = pivot_threshold(comi(ctl, ci::perturbation_exponent));
  if (type == -2 && opt.eps != 0.0 && call.ia != nullptr && call.ja != nullptr) {
    opt.eps = scaled_threshold(opt.eps, maxnorm_a(comi(ctl, ci::n), call.ia, call.ja, call.a));
  }
  opt.diagonal_pivoting = comi(ctl, ci::pivoting) == 0;
  opt.with_logdet = comi(ctl, ci::log_determinant) == 1;
  opt.schur = comi(ctl, ci::schur_size);

  SupernodalFactor<double> f = factor_view(call);
  const FactorKind kind = type == 2 ? FactorKind::cholesky : FactorKind::ldlt;
  const MatrixEntries<double> e = entries_view(call, type == -2);
  record_pivot_kind(call.unz, type == 2 ? PivotKind::cholesky
                                        : (opt.diagonal_pivoting ? PivotKind::diagonal : PivotKind::bunch_kaufman));
  return store_results(ctl, run_kernel(call, kind, f, e, opt), true);
}

i32 ssnfct(FactorizationCall& call) {
  ControlBlock& ctl = *call.ctl;
  const i32 type = comi(ctl, ci::matrix_type);
  if (type != 1 && type != 11) return no_kernel(ctl);
  if (comi(ctl, ci::single_precision) != 0) return no_kernel(ctl);
  if (!complete(call, true)) return no_kernel(ctl);
  if (type == 11 && call.column_pivots == nullptr) return no_kernel(ctl);

  FactorOptions opt;
  opt.eps = pivot_threshold(comi(ctl, ci::perturbation_exponent));
  opt.schur = comi(ctl, ci::schur_size);
  SupernodalFactor<double> f = factor_view(call);
  const FactorKind kind = type == 1 ? FactorKind::lu_partial : FactorKind::lu_complete;
  return store_results(ctl, run_kernel(call, kind, f, entries_view(call, type == 11), opt), false);
}

}  // namespace velquor
