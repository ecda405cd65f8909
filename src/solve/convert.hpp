// Conversions of right-hand-side blocks between double and float for the
// solves with single-precision factors: the gathered double block is
// rounded to float in place before the substitutions and widened back
// after them.  m rows per column, nb columns; rounding to nearest
// (magnitudes beyond the float range become infinities of their sign).
#pragma once

#include <algorithm>

#include "common/index_types.hpp"

namespace velquor {

// x32 := x64 rounded to float, column by column, first column first, the
// float block overlaying the start of the double block: float column k
// covers only bytes of double columns 1 .. k, all read by then.  Each
// column goes through tmp (m doubles, disjoint from the block).
inline void convert64_32_velquor(i64 m, i64 nb, const double* x64, double* tmp, float* x32) {
  if (m <= 0 || nb <= 0) return;
  for (i64 k = 0; k < nb; ++k) {
    std::copy(x64 + k * m, x64 + (k + 1) * m, tmp);
    float* out = x32 + k * m;
    for (i64 i = 0; i < m; ++i) out[i] = static_cast<float>(tmp[i]);
  }
}

// x64 := x32 widened, column by column, last column first: double column k
// covers only bytes at or beyond float column k's start, never the float
// columns still to be read.
inline void convert32_64_velquor(i64 m, i64 nb, double* x64, double* tmp, const float* x32) {
  if (m <= 0 || nb <= 0) return;
  for (i64 k = nb - 1; k >= 0; --k) {
    const float* in = x32 + k * m;
    for (i64 i = 0; i < m; ++i) tmp[i] = static_cast<double>(in[i]);
    std::copy(tmp, tmp + m, x64 + k * m);
  }
}

}  // namespace velquor
