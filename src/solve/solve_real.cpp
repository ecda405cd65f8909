// The real double-precision instances of the solve kernels, and the one
// runtime switch of the solves from (MatrixKind, precision) to an instance.
#include <complex>

#include "solve/solve_typed.hpp"

namespace velquor {

// An explicit instantiation definition emits its code in this translation unit, and the program
// may hold only one for each set of arguments. Real types need Sym::symmetric alone, since
// conjugation changes nothing for them.
template void supernodal_solve<double, Sym::symmetric>(SolveKind, SolveKernelArgs<double>&);
template void supernodal_solve_one<double, Sym::symmetric>(SolveKind, SolveKernelArgs<double>&);
template void psol_fwgath_velquor<double, Sym::symmetric>(const PermuteArgs<double>&, double*, const double*);
template void psol_bwscat_velquor<double, Sym::symmetric>(const PermuteArgs<double>&, i32, double*, double*,
                                                          double*);
template Status solve_typed<double, Sym::symmetric>(const SolveCall&);

// The complex and float instances live in solve_complex.cpp and
// solve_single.cpp; the switches below only call them.
using zcomplex_t = std::complex<double>;
// The extern declarations stop the calls below from instantiating these templates again here. Each
// needs its matching definition in another translation unit, or the link fails.
extern template Status solve_typed<zcomplex_t, Sym::symmetric>(const SolveCall&);
extern template Status solve_typed<zcomplex_t, Sym::hermitian>(const SolveCall&);
extern template Status solve_typed<float, Sym::symmetric>(const SolveCall&);
// The declaration spells out all nine parameters. The calls in solve_dispatch pass seven, so the
// last two take their default arguments.
extern template void solve_detail::dispatch<zcomplex_t, Sym::symmetric>(const SolveCall&,
                                                                        const NumericFactor<zcomplex_t>&, bool, i32,
                                                                        zcomplex_t*, zcomplex_t*, zcomplex_t*, i64,
                                                                        bool);
extern template void solve_detail::dispatch<zcomplex_t, Sym::hermitian>(const SolveCall&,
                                                                        const NumericFactor<zcomplex_t>&, bool, i32,
                                                                        zcomplex_t*, zcomplex_t*, zcomplex_t*, i64,
                                                                        bool);
// The float instance takes a float factor but double vectors, so x, b and temp go to it without a
// cast.
extern template void solve_detail::dispatch<float, Sym::symmetric>(const SolveCall&, const NumericFactor<float>&, bool,
                                                                   i32, double*, double*, double*, i64, bool);

Status solve_velquor(const SolveCall& call) {
  // The validity test comes before any use of kind, so the branches below may rely on it.
  if (call.symbolic == nullptr || !call.kind.valid) return Status::kernel_unavailable;
  if (call.kind.is_complex()) {
    // Complex factors are double only.
    if (call.precision != Precision::double_precision) return Status::kernel_unavailable;
    return call.kind.hermitian() ? solve_typed<std::complex<double>, Sym::hermitian>(call)
                                 : solve_typed<std::complex<double>, Sym::symmetric>(call);
  }
  // Complex kinds have already returned, so single precision here means a real float factor. Any
  // other precision value falls through to the double instance.
  if (call.precision == Precision::single_precision) return solve_typed<float, Sym::symmetric>(call);
  return solve_typed<double, Sym::symmetric>(call);
}

// Makes the same choice of instance as solve_velquor, but calls the kernel dispatch directly with
// the caller's work array temp.
Status solve_dispatch(const SolveCall& call, bool multi, double* temp) {
  if (call.symbolic == nullptr || !call.kind.valid) return Status::kernel_unavailable;
  if (call.kind.is_complex()) {
    if (call.precision != Precision::double_precision) return Status::kernel_unavailable;
    using Z = zcomplex_t;
    const NumericFactor<Z> f = typed<Z>(call.factor);
    // std::complex<double> is laid out as two adjacent doubles, real part first, so the double
    // arrays are viewed in place without a copy. An array of m complex values therefore spans 2m
    // doubles, and this holds for temp too.
    Z* x = reinterpret_cast<Z*>(call.x);
    Z* b = reinterpret_cast<Z*>(call.b);
    Z* t = reinterpret_cast<Z*>(temp);
    if (call.kind.hermitian()) {
      solve_detail::dispatch<Z, Sym::hermitian>(call, f, multi, call.nrhs, x, b, t);
    } else {
      solve_detail::dispatch<Z, Sym::symmetric>(call, f, multi, call.nrhs, x, b, t);
    }
    // The dispatch returns nothing, so ok says only that an instance was found and called.
    return Status::ok;
  }
  if (call.precision == Precision::single_precision) {
    solve_detail::dispatch<float, Sym::symmetric>(call, typed<float>(call.factor), multi, call.nrhs, call.x, call.b,
                                                  temp);
    return Status::ok;
  }
  const NumericFactor<double> f = typed<double>(call.factor);
  solve_detail::dispatch<double, Sym::symmetric>(call, f, multi, call.nrhs, call.x, call.b, temp);
  return Status::ok;
}

}  // namespace velquor
