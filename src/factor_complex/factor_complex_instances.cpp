// The complex double-precision instances of the supernodal kernel family:
// L L^H and L D L^H for the Hermitian types (4, -4), L D L^T for the complex
// symmetric type (6), and the two LU kinds (3, 13).
#include <complex>

#include "factor_real/node_work_instances.hpp"

namespace velquor {

using zcomplex_t = std::complex<double>;

VELQUOR_INSTANTIATE_NODE_WORK(zcomplex_t, Sym::hermitian, FactorKind::cholesky)
VELQUOR_INSTANTIATE_NODE_WORK(zcomplex_t, Sym::hermitian, FactorKind::ldlt)
VELQUOR_INSTANTIATE_NODE_WORK(zcomplex_t, Sym::symmetric, FactorKind::ldlt)
VELQUOR_INSTANTIATE_NODE_WORK(zcomplex_t, Sym::symmetric, FactorKind::lu_partial)
VELQUOR_INSTANTIATE_NODE_WORK(zcomplex_t, Sym::symmetric, FactorKind::lu_complete)

}  // namespace velquor
