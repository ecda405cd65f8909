// The real double-precision instances of the supernodal kernel family, and
// the index helpers every instance shares.
#include "factor_real/node_work_instances.hpp"

namespace velquor {

void ldindx_velquor(i32 m, const i32* idx, i32* map) {
  for (i32 i = 0; i < m; ++i) map[idx[i] - 1] = m - 1 - i;
}

void igtr_velquor(i32 m, const i32* idx, const i32* src, i32* dst) {
  for (i32 i = 0; i < m; ++i) dst[i] = src[idx[i] - 1];
}

VELQUOR_INSTANTIATE_NODE_WORK(double, Sym::symmetric, FactorKind::cholesky)
VELQUOR_INSTANTIATE_NODE_WORK(double, Sym::symmetric, FactorKind::ldlt)
VELQUOR_INSTANTIATE_NODE_WORK(double, Sym::symmetric, FactorKind::lu_partial)
VELQUOR_INSTANTIATE_NODE_WORK(double, Sym::symmetric, FactorKind::lu_complete)

}  // namespace velquor
