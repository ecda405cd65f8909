// Exported by-reference entries of the double-precision dense pivoting
// kernels and helpers: the D rows of the table in dense_exports.hpp.  The
// kernels implement the lower triangle whatever uplo says.
#include "factor_real/dense_exports.hpp"

VELQUOR_DENSE_ROUTINES(VELQUOR_DENSE_DEFINE, VELQUOR_DENSE_SKIP, VELQUOR_DENSE_SKIP, )
