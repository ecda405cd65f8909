// The single-precision instances of the supernodal kernel family (the
// mixed-precision mode of the real types): float factors of double values.
#include "factor_real/node_work_instances.hpp"

namespace velquor {

VELQUOR_INSTANTIATE_NODE_WORK(float, Sym::symmetric, FactorKind::cholesky)
VELQUOR_INSTANTIATE_NODE_WORK(float, Sym::symmetric, FactorKind::ldlt)
VELQUOR_INSTANTIATE_NODE_WORK(float, Sym::symmetric, FactorKind::lu_partial)
VELQUOR_INSTANTIATE_NODE_WORK(float, Sym::symmetric, FactorKind::lu_complete)

}  // namespace velquor
