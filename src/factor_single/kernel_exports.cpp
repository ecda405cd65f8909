// By-reference skin of the single-precision supernodal factorizations of
// the mixed-precision mode: the sequential LDL^T (44 arguments) and LU
// kernels (45), the parallel LDL^T (54) with its exact-order form (52) and
// the parallel LU kernels (55).  The lists are those of the double kernels
// with float factor values and update buffers; the matrix values, eps and
// the log-determinant stay double.  The lists and bodies are the double
// kernels' own (factor_real/kernel_adapters.hpp) for the float instance of
// the kernel family; the parallel ones run the schedule engine with the
// thread count of their argument 5, the number of slices their work arrays
// hold.
#include <cstdint>

#include "common/entry_guard.hpp"
#include "common/export.hpp"
#include "factor_real/kernel_adapters.hpp"

using velquor::i32;
using velquor::i64;
using velquor::Sym;

extern "C" {

VELQUOR_LDL_KERNEL(blkldl_32_velquor_, float, Sym::symmetric)
VELQUOR_LDL_RISC(blkldl_32_risc_velquor_, float, Sym::symmetric)
// Arguments 1 to 51 of blkldl_32_risc_velquor_, then the Schur size; the
// Schur entry count is the caller's to compute.
VELQUOR_LDL_EXACT(blkldl_32_exact_velquor_, float, Sym::symmetric)

VELQUOR_LU_KERNEL(blklu_32_velquor_, float, false)
VELQUOR_LU_KERNEL(blklu_32_unsym_velquor_, float, true)
VELQUOR_LU_RISC(blklu_32_risc_velquor_, float, false)
VELQUOR_LU_RISC(blklu_32_unsym_risc_velquor_, float, true)

}  // extern "C"
