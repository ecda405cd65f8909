// Exported by-reference entries of the complex dense pivoting kernels and
// helpers (complex symmetric and Hermitian) and the complex vector
// routines: the Z rows of the table in factor_real/dense_exports.hpp.
// Complex values are two doubles, real part first (std::complex<double>).
#include "factor_real/dense_exports.hpp"

VELQUOR_DENSE_ROUTINES(VELQUOR_DENSE_SKIP, VELQUOR_DENSE_SKIP, VELQUOR_DENSE_DEFINE, )
