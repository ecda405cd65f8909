// Exported by-reference entries of the single-precision dense pivoting
// kernels and helpers of the mixed-precision mode: the S rows of the table
// in factor_real/dense_exports.hpp.  eps and logdet stay double; the work
// is done in float with the float perturbation literals.
#include "factor_real/dense_exports.hpp"

VELQUOR_DENSE_ROUTINES(VELQUOR_DENSE_SKIP, VELQUOR_DENSE_DEFINE, VELQUOR_DENSE_SKIP, )
