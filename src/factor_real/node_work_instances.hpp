// The instances of the supernodal kernel family that one arithmetic's
// instantiation file asks for: the node work of a (scalar, symmetry, kind),
// its sequential loop, its parallel schedules and the entry that picks
// between them.
#pragma once

#include "factor_real/node_work.hpp"
#include "factor_real/tree_engine.hpp"

#define VELQUOR_INSTANTIATE_NODE_WORK(T, S, K)                                                                  \
  template class NodeWork<T, S, K>;                                                                             \
  template Status factor_supernodal<T, S, K>(const SymbolicFactor&, const NumericFactor<T>&,                    \
                                             const MatrixValues<caller_value_t<T>>&, FactorWork&,               \
                                             const FactorOptions&, FactorInfo&);                                 \
  template Status factor_parallel<T, S, K>(const SymbolicFactor&, const NumericFactor<T>&,                      \
                                           const MatrixValues<caller_value_t<T>>&, FactorWork&,                 \
                                           const FactorOptions&, ScheduleKind, i32, FactorInfo&);               \
  template Status factor_tree<T, S, K>(const SymbolicFactor&, const NumericFactor<T>&,                          \
                                       const MatrixValues<caller_value_t<T>>&, FactorWork&, const FactorOptions&, \
                                       i32, FactorInfo&);
