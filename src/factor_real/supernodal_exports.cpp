// By-reference skin of the real supernodal factorization: the dispatchers,
// the sequential kernels with their shared argument lists (LDL^T 44, LL^T
// 35, LU 45 arguments; unused positions are kept so that every schedule and
// arithmetic shares one list), and the small index helpers.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

#include "common/entry_guard.hpp"
#include "factor_real/dense_pivot_helpers.hpp"
#include "factor_real/dispatch.hpp"
#include "factor_real/supernodal.hpp"

using velquor::i32;
using velquor::i64;

namespace {

velquor::SupernodalFactor<double> factor_of(i32 nsuper, i32 n, const i64* xlindx, const i32* lindx, const i64* xlnz,
                                           double* lnz, i32* pivot, const i32* nmod, const i32* snode,
                                           const i32* xsuper) {
  velquor::SupernodalFactor<double> f;
  f.n = n;
  f.nsuper = nsuper;
  f.xsuper = xsuper;
  f.snode = snode;
  f.xlindx = xlindx;
  f.lindx = lindx;
  f.xlnz = xlnz;
  f.lnz = lnz;
  f.pivot = pivot;
  f.nmod = nmod;
  return f;
}

velquor::SupernodeWork<double> work_of(i32* indmap, i32* relind, double* temp, i32 temp_size, i32* link,
                                       i32* length) {
  velquor::SupernodeWork<double> w;
  w.indmap = indmap;
  w.relind = relind;
  w.link = link;
  w.length = length;
  w.temp = temp;
  w.temp_size = temp_size;
  return w;
}

i32 count_out(i64 v) { return static_cast<i32>(std::clamp<i64>(v, 0, velquor::int32_limit)); }

}  // namespace

extern "C" {

// ---- index helpers

VELQUOR_EXPORT void ldindx_velquor_(const i32* m, const i32* idx, i32* map) try {
  velquor::ldindx_velquor(*m, idx, map);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void igtr_velquor_(const i32* m, const i32* idx, const i32* src, i32* dst) try {
  velquor::igtr_velquor(*m, idx, src, dst);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void scatt_velquor_(const i32* m, const i32* q, double* blk, const i32* cols, const i32* rows,
                                   const i64* xcol, double* lnz, const i32* r) try {
  velquor::scatt_add_velquor<double>(*m, *q, blk, cols, rows, xcol, lnz, *r);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void scatt_32_velquor_(const i32* m, const i32* q, float* blk, const i32* cols, const i32* rows,
                                      const i64* xcol, float* lnz, const i32* r) try {
  velquor::scatt_add_velquor<float>(*m, *q, blk, cols, rows, xcol, lnz, *r);
} VELQUOR_CATCH(velquor::fail_with_message())

// Largest off-diagonal magnitude F of the pivot threshold: (n, -, ia, ja, a, F).
VELQUOR_EXPORT void maxnorm_a_(const i32* n, const i32*, const i32* ia, const i32* ja, const double* a, double* f) try {
  *f = velquor::maxnorm_a(*n, ia, ja, a);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void c_maxnorm_a_(const i32* n, const i32*, const i32* ia, const i32* ja, const double* a,
                                 double* f) try {
  double m = 0.0;
  for (i32 i = 1; i <= *n; ++i) {
    for (i32 p = ia[i - 1]; p < ia[i]; ++p) {
      if (ja[p - 1] == i) continue;
      const double v = std::hypot(a[2 * (p - 1)], a[2 * (p - 1) + 1]);
      if (!std::isnan(v) && v > m) m = v;
    }
  }
  *f = m;
} VELQUOR_CATCH(velquor::fail_with_message())

// ---- sequential kernels

VELQUOR_EXPORT void blkldl_velquor_(const i32* /*ia*/, const i32* ja, const double* a, const i32* nsuper,
                                    const i32* /*threads*/, const i32* n, const i64* /*nnzl*/, const i64* /*lindx_len*/,
                                    const i64* xlindx, const i32* lindx, const i64* xlnz, double* lnz, i32* pivot,
                                    i32* indmap, i32* relind, double* temp, const i32* temp_size, const i32* /*pnlsch*/,
                                    const i32* nmod, i32* link, const i32* snode, const i32* xsuper, i32* length,
                                    i32* error, i32* npert, const double* eps, const i32* diagpiv, i32* npos, i32* nneg,
                                    const i32* logdet_switch, double* logdet, const i32* xamap, const i64* amap,
                                    const double* scale, const i32* luperm, const i32* amap_row, const i32* perm,
                                    const i32*, const i32* scaling, i32* cleared, const i32* /*parts*/, const i32*,
                                    const i32* schur, i32* schur_count) try {
  auto f = factor_of(*nsuper, *n, xlindx, lindx, xlnz, lnz, pivot, nmod, snode, xsuper);
  velquor::MatrixEntries<double> e;
  e.a = a;
  e.ja = ja;
  e.xamap = xamap;
  e.amap = amap;
  e.luperm = luperm;
  e.amap_row = amap_row;
  e.perm = perm;
  e.scale = scale;
  e.scaled = *scaling > 0;
  auto w = work_of(indmap, relind, temp, *temp_size, link, length);
  velquor::FactorOptions o;
  o.eps = *eps;
  o.diagonal_pivoting = *diagpiv == 1;
  o.with_logdet = *logdet_switch == 1;
  o.schur = *schur;
  *cleared = 0;
  const velquor::FactorStats st = velquor::blkldl_velquor<double>(f, e, w, o);
  *error = st.error;
  *npert = st.npert;
  *npos = st.npos;
  *nneg = st.nneg;
  *logdet = st.logdet;
  *schur_count = count_out(st.schur_entries);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void blkl_velquor_(const i32* /*ia*/, const i32* /*ja*/, const double* a, const i32* nsuper,
                                  const i32* /*threads*/, const i32* n, const i64*, const i64*, const i64* xlindx,
                                  const i32* lindx, const i64* xlnz, double* lnz, i32* pivot, i32* indmap, i32* relind,
                                  double* temp, const i32* temp_size, const i32* /*pnlsch*/, const i32* nmod, i32* link,
                                  const i32* snode, const i32* xsuper, i32* length, i32* error, const i32* xamap,
                                  const i64* amap, const i32* luperm, const i32*, const i32*, const i32*, i32* cleared,
                                  const i32*, const i32*, const i32* schur, i32* schur_count) try {
  auto f = factor_of(*nsuper, *n, xlindx, lindx, xlnz, lnz, pivot, nmod, snode, xsuper);
  velquor::MatrixEntries<double> e;
  e.a = a;
  e.xamap = xamap;
  e.amap = amap;
  e.luperm = luperm;
  auto w = work_of(indmap, relind, temp, *temp_size, link, length);
  velquor::FactorOptions o;
  o.schur = *schur;
  *cleared = 0;
  const velquor::FactorStats st = velquor::blkl_velquor<double>(f, e, w, o);
  *error = st.error;
  *schur_count = count_out(st.schur_entries);
} VELQUOR_CATCH(velquor::fail_with_message())

namespace {

void lu_kernel(bool complete, const i32* ja, const double* a, const i32* nsuper, const i32* n, const i64* xlindx,
               const i32* lindx, const i64* xlnz, double* lnz, const i64* xunz, double* unz, i32* pivot,
               i32* pivot_col, i32* indmap, i32* relind, double* temp, const i32* temp_size, const i32* nmod,
               i32* link, const i32* snode, const i32* xsuper, i32* length, i32* error, i32* npert,
               const double* eps, const i32* xamap, const i32* xamap_u, const i64* amap, const i64* amap_u,
               const i32* luperm, const double* scale, const i32* amap_row, const i32* scaling, i32* cleared,
               const i32* schur, i32* schur_count) {
  auto f = factor_of(*nsuper, *n, xlindx, lindx, xlnz, lnz, pivot, nmod, snode, xsuper);
  f.xunz = xunz;
  f.unz = unz;
  f.pivot_col = pivot_col;
  velquor::MatrixEntries<double> e;
  e.a = a;
  e.ja = ja;
  e.xamap = xamap;
  e.amap = amap;
  e.xamap_u = xamap_u;
  e.amap_u = amap_u;
  e.luperm = luperm;
  e.amap_row = amap_row;
  e.scale = scale;
  e.scaled = complete && *scaling > 0;
  auto w = work_of(indmap, relind, temp, *temp_size, link, length);
  velquor::FactorOptions o;
  o.eps = complete ? *eps : 0.0;
  o.schur = *schur;
  *cleared = 0;
  const velquor::FactorStats st = complete ? velquor::blklu_unsym_velquor<double>(f, e, w, o)
                                           : velquor::blklu_velquor<double>(f, e, w, o);
  *error = st.error;
  *npert = st.npert;
  *schur_count = count_out(st.schur_entries);
}

}  // namespace

#define VELQUOR_LU_KERNEL(name, complete)                                                                              \
  VELQUOR_EXPORT void name(                                                                                            \
      const i32* /*ia*/, const i32* ja, const double* a, const i32* nsuper, const i32* /*threads*/, const i32* n,      \
      const i64*, const i64*, const i64*, const i64* xlindx, const i32* lindx, const i64* xlnz, double* lnz,           \
      const i64* xunz, double* unz, i32* pivot, i32* pivot_col, i32* indmap, i32* relind, double* temp,                \
      const i32* temp_size, const i32* /*pnlsch*/, const i32* nmod, i32* link, const i32* snode, const i32* xsuper,    \
      i32* length, i32* error, i32* npert, const double* eps, const i32* xamap, const i32* xamap_u, const i64* amap,   \
      const i64* amap_u, const i32* luperm, const double* scale, const i32* amap_row, const i32*, const i32*,          \
      const i32* scaling, i32* cleared, const i32*, const i32*, const i32* schur, i32* schur_count) try {              \
    lu_kernel(complete, ja, a, nsuper, n, xlindx, lindx, xlnz, lnz, xunz, unz, pivot, pivot_col, indmap, relind, temp, \
              temp_size, nmod, link, snode, xsuper, length, error, npert, eps, xamap, xamap_u, amap, amap_u, luperm,   \
              scale, amap_row, scaling, cleared, schur, schur_count);                                                  \
  }                                                                                                                    \
  VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_LU_KERNEL(blklu_velquor_, false)
VELQUOR_LU_KERNEL(blklu_unsym_velquor_, true)
#undef VELQUOR_LU_KERNEL

// ---- dispatchers

VELQUOR_EXPORT void sssfct_velquor_(i32* ia, i32* ja, double* a, i64* xlindx, i32* lindx, i64* xlnz, double* lnz,
                                    i64* xunz, double* unz, i32* pnlsch, i32* nmod, i32* snode, i32* xsuper, i32* pivot,
                                    i32* /*slotbeg*/, i32*, i32*, i32*, const i32* /*parts*/, i32* xpart,
                                    i32* /*slotsrc*/, i32* /*slotoff*/, i32* work, double* temp, void*, i32* comi,
                                    double* comr, i32* snstate, i32* sepnext, i32* xamap, i64* amap, double* scale,
                                    i32* luperm, i32* amap_row, i32* perm, void*) try {
  velquor::FactorizationCall c;
  c.ia = ia;
  c.ja = ja;
  c.a = a;
  c.ctl = reinterpret_cast<velquor::ControlBlock*>(comi);
  c.xlindx = xlindx;
  c.lindx = lindx;
  c.xlnz = xlnz;
  c.lnz = lnz;
  c.xunz = xunz;
  c.unz = unz;
  c.pnlsch = pnlsch;
  c.nmod = nmod;
  c.snode = snode;
  c.xsuper = xsuper;
  c.pivot = pivot;
  c.snstate = snstate;
  c.sepnext = sepnext;
  c.kernel_work = work;
  c.temp = temp;
  c.scale_factors = scale;
  c.xpart = xpart;
  c.xamap = xamap;
  c.amap = amap;
  c.luperm = luperm;
  c.amap_row = amap_row;
  c.perm = perm;
  velquor::sssfct(c);
  // A caller whose comr is not the block's own gets the log-determinant too.
  auto& ctl = *c.ctl;
  if (comr != nullptr && comr != ctl.comr && velquor::comi(ctl, velquor::ci::log_determinant) == 1) {
    comr[velquor::cr::log_determinant - 1] = velquor::comr(ctl, velquor::cr::log_determinant);
  }
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void ssnfct_velquor_(i32* ia, i32* ja, double* a, i64* xlindx, i32* lindx, i64* xlnz, double* lnz,
                                    i64* xunz, double* unz, i32* pnlsch, i32* nmod, i32* snode, i32* xsuper, i32* pivot,
                                    i32* column_pivots, i32* /*slotbeg*/, i32*, i32*, i32*, const i32* /*parts*/,
                                    i32* xpart, i32* /*slotsrc*/, i32* /*slotoff*/, i32* work, double* temp, void*,
                                    i32* comi, double* /*comr*/, i32* snstate, i32* sepnext, i32* xamap, i32* xamap_u,
                                    i64* amap, i64* amap_u, double* scale, i32* luperm, i32* amap_row, void*,
                                    void*) try {
  velquor::FactorizationCall c;
  c.ia = ia;
  c.ja = ja;
  c.a = a;
  c.ctl = reinterpret_cast<velquor::ControlBlock*>(comi);
  c.xlindx = xlindx;
  c.lindx = lindx;
  c.xlnz = xlnz;
  c.lnz = lnz;
  c.xunz = xunz;
  c.unz = unz;
  c.pnlsch = pnlsch;
  c.nmod = nmod;
  c.snode = snode;
  c.xsuper = xsuper;
  c.pivot = pivot;
  c.column_pivots = column_pivots;
  c.snstate = snstate;
  c.sepnext = sepnext;
  c.kernel_work = work;
  c.temp = temp;
  c.scale_factors = scale;
  c.xpart = xpart;
  c.xamap = xamap;
  c.xamap_u = xamap_u;
  c.amap = amap;
  c.amap_u = amap_u;
  c.luperm = luperm;
  c.amap_row = amap_row;
  velquor::ssnfct(c);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
