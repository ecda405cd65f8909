// By-reference skin of the single-precision supernodal solve kernels of the
// mixed-precision mode: the lists of the double kernels (LDL^T 28, LU 30
// and 31 arguments) with float factor values, right-hand sides and work.
// Each adapter decodes its list into SolveKernelArgs<float> and calls the
// float instance of the solve kernels; a kernel sets info to 0 and nothing
// else.
#include <cstdint>

#include "common/entry_guard.hpp"
#include "common/export.hpp"
#include "solve/solve.hpp"
#include "solve/solve_abi.hpp"
#include "solve/solve_kernel_lists.hpp"

using velquor::i32;
using velquor::i64;
using velquor::SolveKind;

namespace abi = velquor::solve_abi;

extern "C" {

VELQUOR_SOLVE_LDL_SEVERAL(blkldlslvs_32_velquor_, float, velquor::Sym::symmetric, float)
VELQUOR_SOLVE_LDL_ONE(blkldlslvs1_32_velquor_, float, velquor::Sym::symmetric, float)
VELQUOR_SOLVE_LU_SEVERAL(blkslv_32_velquor_, float, SolveKind::lu_partial, float)
VELQUOR_SOLVE_LU_SEVERAL(blkslv_32_unsym_velquor_, float, SolveKind::lu_complete, float)
VELQUOR_SOLVE_LU_ONE(blkslv1_32_velquor_, float, SolveKind::lu_partial, float)
VELQUOR_SOLVE_LU_ONE(blkslv1_32_unsym_velquor_, float, SolveKind::lu_complete, float)

}  // extern "C"
