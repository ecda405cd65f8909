// The single-precision instances of the solve kernels (the mixed-precision
// mode of the real types).
#include "solve/solve_typed.hpp"

namespace velquor {

template void supernodal_solve<float, Sym::symmetric>(SolveKind, SolveKernelArgs<float>&);
template void supernodal_solve_one<float, Sym::symmetric>(SolveKind, SolveKernelArgs<float>&);
template Status solve_typed<float, Sym::symmetric>(const SolveCall&);
template void solve_detail::dispatch<float, Sym::symmetric>(const SolveCall&, const NumericFactor<float>&, bool, i32,
                                                            double*, double*, double*, i64, bool);
template void psol_fwgath_velquor<float, Sym::symmetric>(const PermuteArgs<float>&, float*, const float*);
template void psol_bwscat_velquor<float, Sym::symmetric>(const PermuteArgs<float>&, i32, float*, float*, float*);

}  // namespace velquor
