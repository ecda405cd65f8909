// Helpers of the by-reference skin of the real supernodal kernels
// (supernodal_exports.cpp, parallel_exports.cpp): each adapter decodes its
// positional list into the typed records of common/factor_records.hpp with
// these and calls the instance of the kernel family for its scalar.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "common/factor_records.hpp"
#include "common/status.hpp"

namespace velquor::kernel_abi {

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

/// The entry map of the symmetric kinds.
inline void entry_map(SymbolicFactor& s, const i32* xamap, const i64* amap, const i32* luperm, const i32* amap_row,
                      const i32* perm) {
  s.xamap = xamap;
  s.amap = amap;
  s.luperm = luperm;
  s.amap_row = amap_row;
  s.perm = perm;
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

/// The caller's values; complex values arrive as (re, im) pairs of doubles.
template <class T = double>
inline MatrixValues<T> values(const double* a, const i32* ja, const double* scale, bool scaled) {
  MatrixValues<T> v;
  v.a = reinterpret_cast<const T*>(a);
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

inline i32 count_out(i64 v) { return static_cast<i32>(std::clamp<i64>(v, 0, int32_limit)); }

}  // namespace velquor::kernel_abi
