// The typed records of the by-reference kernel lists.  Every exported
// factorization kernel (sequential, parallel and partitioned; real,
// complex and single precision) decodes its positional list with these
// builders, so that where a list's arrays land in SymbolicFactor,
// FactorWork, NumericFactor, MatrixValues and FactorOptions is written
// once; the shared argument lists and adapter bodies are in
// kernel_adapters.hpp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "common/factor_records.hpp"
#include "common/scalar_traits.hpp"
#include "common/status.hpp"

namespace velquor::kernel_abi {

/// The type of the factor values and update buffers in a list: float for
/// the single-precision kernels, double otherwise (complex values arrive as
/// (re, im) pairs of doubles).
template <class T>
using list_value_t = std::conditional_t<std::is_same_v<T, float>, float, double>;

/// The supernodal structure every kernel list carries.
inline SymbolicFactor structure(i32 nsuper, i32 n, const i64* xlindx, const i32* lindx, const i64* xlnz,
                                const i32* nmod, const i32* snode, const i32* xsuper, i32 temp_size) {
  SymbolicFactor s;
  s.n = n;
  s.nsuper = nsuper;
  s.xsuper = xsuper;
  s.snode = snode;
  s.xlindx = xlindx;
  s.lindx = lindx;
  s.xlnz = xlnz;
  s.nmod = nmod;
  s.temp_size = temp_size;
  return s;
}

/// The entry map of the L part (and, with scaling, the caller's rows and
/// the permutation).
inline void entry_map(SymbolicFactor& s, const i32* xamap, const i64* amap, const i32* luperm, const i32* amap_row,
                      const i32* perm) {
  s.xamap = xamap;
  s.amap = amap;
  s.luperm = luperm;
  s.amap_row = amap_row;
  s.perm = perm;
}

/// The U part of the LU kinds: its column starts and its entry map.
inline void u_part(SymbolicFactor& s, const i64* xunz, const i32* xamap_u, const i64* amap_u) {
  s.xunz = xunz;
  s.xamap_u = xamap_u;
  s.amap_u = amap_u;
}

/// The analysis a list of the symmetric storage carries: structure and
/// entry map (an LL^T list has no scaled rows and no permutation).
inline SymbolicFactor sym_structure(const i32* nsuper, const i32* n, const i64* xlindx, const i32* lindx,
                                    const i64* xlnz, const i32* nmod, const i32* snode, const i32* xsuper,
                                    const i32* temp_size, const i32* xamap, const i64* amap, const i32* luperm,
                                    const i32* amap_row, const i32* perm) {
  SymbolicFactor sf = structure(*nsuper, *n, xlindx, lindx, xlnz, nmod, snode, xsuper, *temp_size);
  entry_map(sf, xamap, amap, luperm, amap_row, perm);
  return sf;
}

/// The analysis an LU list carries: structure, both entry maps, U starts.
inline SymbolicFactor lu_structure(const i32* nsuper, const i32* n, const i64* xlindx, const i32* lindx,
                                   const i64* xlnz, const i64* xunz, const i32* nmod, const i32* snode,
                                   const i32* xsuper, const i32* temp_size, const i32* xamap, const i32* xamap_u,
                                   const i64* amap, const i64* amap_u, const i32* luperm, const i32* amap_row) {
  SymbolicFactor sf = structure(*nsuper, *n, xlindx, lindx, xlnz, nmod, snode, xsuper, *temp_size);
  entry_map(sf, xamap, amap, luperm, amap_row, nullptr);
  u_part(sf, xunz, xamap_u, amap_u);
  return sf;
}

/// The work arrays of one thread, or of `threads` slices.
inline FactorWork work(i32* indmap, i32* relind, void* temp, i32* link, i32* length) {
  FactorWork w;
  w.indmap = indmap;
  w.relind = relind;
  w.temp = temp;
  w.link = link;
  w.length = length;
  return w;
}

/// The schedule tables and state arrays of a parallel list.
struct Tables {
  i32* slotbeg;
  i32* pointers;  ///< xtarg or septab
  i32* entries;   ///< targ or sepsrc
  i32* offsets;   ///< targoff or sepoff
  i32* slotsrc;
  i32* slotoff;
  const i32* parts;
  i32* xpart;
  i32* snstate;
  i32* sepnext;
};

/// The tables of a parallel list into the records: the analysis side into
/// sf, the state arrays into w (pnlsch doubles as the part progress of the
/// subtree schedule); `threads` is the number of work slices.
inline void schedule_records(SymbolicFactor& sf, FactorWork& w, const i32* threads, i32* pnlsch, const Tables& t,
                             bool exact) {
  sf.threads = std::max(*threads, 1);
  sf.pnlsch = pnlsch;
  UpdateTablesView& v = sf.tables;
  v.parts = std::max(*t.parts, 1);
  v.xpart = t.xpart;
  v.exact_order = exact;
  v.slotbeg = t.slotbeg;
  v.pointers = t.pointers;
  v.entries = t.entries;
  v.offsets = t.offsets;
  w.progress = pnlsch;
  w.slotsrc = t.slotsrc;
  w.slotoff = t.slotoff;
  w.snstate = t.snstate;
  w.sepnext = t.sepnext;
}

/// The caller's values; complex values arrive as (re, im) pairs of doubles.
/// V is the caller's scalar (double for the single-precision kernels).
template <class V = double>
inline MatrixValues<V> values(const double* a, const i32* ja, const double* scale, bool scaled) {
  MatrixValues<V> v;
  v.a = reinterpret_cast<const V*>(a);
  v.ja = ja;
  v.scale = scale;
  v.scaled = scaled;
  return v;
}

/// The factor of scalar T: double, or float for the single-precision
/// kernels (whose values stay double).
template <class T>
inline NumericFactor<T> factor(T* lnz, std::type_identity_t<T>* unz, i32* pivot, i32* pivot_col) {
  NumericFactor<T> f;
  f.lnz = lnz;
  f.unz = unz;
  f.pivot = pivot;
  f.pivot_col = pivot_col;
  return f;
}

/// The complex factor, which the by-reference lists carry as (re, im) pairs
/// of doubles.
template <class T>
  requires(!std::is_same_v<T, double> && !std::is_same_v<T, float>)
inline NumericFactor<T> factor(double* lnz, double* unz, i32* pivot, i32* pivot_col) {
  NumericFactor<T> f;
  f.lnz = reinterpret_cast<T*>(lnz);
  f.unz = reinterpret_cast<T*>(unz);
  f.pivot = pivot;
  f.pivot_col = pivot_col;
  return f;
}

/// The options of an LDL^T list: perturbation, 1x1 diagonal pivoting for
/// diagpiv 1, the log-determinant for logdet_switch 1 (never for a complex
/// factor) and the Schur size (null: none).
template <class T>
inline FactorOptions ldlt_options(const double* eps, const i32* diagpiv, const i32* logdet_switch, const i32* schur) {
  FactorOptions o;
  o.eps = *eps;
  o.diagonal_pivoting = *diagpiv == 1;
  o.with_logdet = !is_complex_v<T> && *logdet_switch == 1;
  o.schur = schur == nullptr ? 0 : *schur;
  return o;
}

/// The options of an LL^T list: the Schur size only.
inline FactorOptions cholesky_options(const i32* schur) {
  FactorOptions o;
  o.schur = *schur;
  return o;
}

/// The options of an LU list: only complete pivoting perturbs.
inline FactorOptions lu_options(bool complete, const double* eps, const i32* schur) {
  FactorOptions o;
  o.eps = complete ? *eps : 0.0;
  o.schur = *schur;
  return o;
}

inline i32 count_out(i64 v) { return static_cast<i32>(std::clamp<i64>(v, 0, int32_limit)); }

/// The pivot counts of an LDL^T list; a complex factorization reports no
/// inertia and no log-determinant.
template <class T>
inline void ldlt_counts(const FactorInfo& info, i32* npert, i32* npos, i32* nneg, double* logdet) {
  *npert = info.npert;
  *npos = is_complex_v<T> ? 0 : info.npos;
  *nneg = is_complex_v<T> ? 0 : info.nneg;
  *logdet = is_complex_v<T> ? 0.0 : info.logdet;
}

}  // namespace velquor::kernel_abi
