// Factorization dispatchers of the real supernodal kernels.
#include "factor_real/dispatch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "factor_real/supernodal.hpp"

namespace velquor {

namespace {

constexpr double tag_bunch_kaufman = 2.0;
constexpr double tag_diagonal = 3.0;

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

// The kernel work slices: indmap and relind hold n entries per thread, so
// the sequential kernel takes the first slice of each.
SupernodeWork<double> work_view(const FactorizationCall& c) {
  const ControlBlock& ctl = *c.ctl;
  const i64 n = comi(ctl, ci::n);
  const i64 t = std::max<i32>(comi(ctl, ci::threads), 1);
  SupernodeWork<double> w;
  w.indmap = c.kernel_work;
  w.relind = c.kernel_work + n * t;
  w.link = c.kernel_work + 2 * n * t;
  w.length = c.kernel_work + 2 * n * t + n;
  w.temp = c.temp;
  w.temp_size = comi(ctl, ci::temp_length);
  return w;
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
  if (unz != nullptr) *unz = kind == PivotKind::diagonal ? tag_diagonal : tag_bunch_kaufman;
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

  // One thread or several: the sequential kernels serve both until the
  // parallel schedules exist.
  SupernodalFactor<double> f = factor_view(call);
  SupernodeWork<double> w = work_view(call);
  FactorStats st;
  if (type == 2) {
    st = blkl_velquor<double>(f, entries_view(call, false), w, opt);
  } else {
    record_pivot_kind(call.unz, opt.diagonal_pivoting ? PivotKind::diagonal : PivotKind::bunch_kaufman);
    st = blkldl_velquor<double>(f, entries_view(call, true), w, opt);
  }
  return store_results(ctl, st, true);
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
  SupernodeWork<double> w = work_view(call);
  FactorStats st;
  if (type == 1) {
    st = blklu_velquor<double>(f, entries_view(call, false), w, opt);
  } else {
    st = blklu_unsym_velquor<double>(f, entries_view(call, true), w, opt);
  }
  return store_results(ctl, st, false);
}

}  // namespace velquor
