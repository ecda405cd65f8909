// The complex double-precision instances of the solve kernels: complex
// symmetric and Hermitian substitutions, and the gather and scatter.
#include <complex>

#include "solve/solve_typed.hpp"

namespace velquor {

using zcomplex_t = std::complex<double>;

// An explicit instantiation needs the template's body in view, here through solve_typed.hpp, and
// may appear only once in the program for the same arguments.
template void supernodal_solve<zcomplex_t, Sym::symmetric>(SolveKind, SolveKernelArgs<zcomplex_t>&);
// Sym is fixed at compile time, so each symmetry needs its own instance. For an entry 1+2i of L,
// the backward step in SupernodeBlocks multiplies by 1-2i here but by 1+2i in the symmetric
// instance, and a 1x1 pivot of D counts only by its real part.
template void supernodal_solve<zcomplex_t, Sym::hermitian>(SolveKind, SolveKernelArgs<zcomplex_t>&);
template void supernodal_solve_one<zcomplex_t, Sym::symmetric>(SolveKind, SolveKernelArgs<zcomplex_t>&);
template void supernodal_solve_one<zcomplex_t, Sym::hermitian>(SolveKind, SolveKernelArgs<zcomplex_t>&);
template void psol_fwgath_velquor<zcomplex_t, Sym::symmetric>(const PermuteArgs<zcomplex_t>&, zcomplex_t*,
                                                              const zcomplex_t*);
// The i32 is the flag that the real driver fills from solution_in_b; it passes the same
// PermuteArgs to gather and scatter.
template void psol_bwscat_velquor<zcomplex_t, Sym::symmetric>(const PermuteArgs<zcomplex_t>&, i32, zcomplex_t*,
                                                              zcomplex_t*, zcomplex_t*);
template void psol_fwgath_velquor<zcomplex_t, Sym::hermitian>(const PermuteArgs<zcomplex_t>&, zcomplex_t*,
                                                              const zcomplex_t*);
template void psol_bwscat_velquor<zcomplex_t, Sym::hermitian>(const PermuteArgs<zcomplex_t>&, i32, zcomplex_t*,
                                                              zcomplex_t*, zcomplex_t*);
template Status solve_typed<zcomplex_t, Sym::symmetric>(const SolveCall&);
template Status solve_typed<zcomplex_t, Sym::hermitian>(const SolveCall&);
// The parameter list must repeat the template's declaration exactly; a changed signature that is
// not copied here matches no template and stops the build.
template void solve_detail::dispatch<zcomplex_t, Sym::symmetric>(const SolveCall&, const NumericFactor<zcomplex_t>&,
                                                                 bool, i32, zcomplex_t*, zcomplex_t*, zcomplex_t*,
                                                                 i64, bool);
template void solve_detail::dispatch<zcomplex_t, Sym::hermitian>(const SolveCall&, const NumericFactor<zcomplex_t>&,
                                                                 bool, i32, zcomplex_t*, zcomplex_t*, zcomplex_t*,
                                                                 i64, bool);

}  // namespace velquor
