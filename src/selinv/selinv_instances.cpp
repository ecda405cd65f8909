// The real and complex instances of selected inversion.
#include <complex>

#include "selinv/selinv_core.hpp"

namespace velquor {

// Emits explicit instantiation definitions for one scalar type T: the LDLT and LU selected
// inversions, the writers of their results, and the recurrence loss and factor growth estimates.
// The file expands it for double and std::complex<double>, then instantiates a single extra
// template by hand for dd. Each signature has to agree with its template's declaration in type and
// order of parameters, or the instantiation does not compile.
#define VELQUOR_SELINV_INSTANCES(T)                                                                            \
  template Status selected_inverse_ldlt<T>(const SymbolicFactor&, const NumericFactor<T>&, bool, i32,          \
                                           InverseInfo&, Crew*);                                               \
  template Status selected_inverse_lu<T>(const SymbolicFactor&, const NumericFactor<T>&, i32, InverseInfo&,   \
                                         Crew*);                                                               \
  template void write_inverse_ldlt<T>(const SymbolicFactor&, const T*, const i32*, const double*, bool, T*,   \
                                      i32, Crew*);                                                             \
  template i64 write_inverse_lu<T>(const SymbolicFactor&, const T*, const T*, const i32*, const i32*,          \
                                   const std::vector<i32>&, const double*, bool, T*, i32, Crew*);       \
  template double recurrence_loss_bound_ldlt<T>(const SymbolicFactor&, const NumericFactor<T>&, bool, double,  \
                                                i32, Crew*);                                                   \
  template double factor_growth_ldlt<T>(const SymbolicFactor&, const NumericFactor<T>&, bool);            \
  template double recurrence_loss_bound_lu<T>(const SymbolicFactor&, const NumericFactor<T>&, double, i32,     \
                                              Crew*);

// No semicolon follows these calls, since the macro's last instantiation ends with its own. The dd
// line below stands outside the macro, so only the LDLT inversion is produced for dd here, without
// its writer or estimates.
VELQUOR_SELINV_INSTANCES(double)
VELQUOR_SELINV_INSTANCES(std::complex<double>)
template Status selected_inverse_ldlt<dd>(const SymbolicFactor&, const NumericFactor<dd>&, bool, i32, InverseInfo&, Crew*);

}  // namespace velquor
