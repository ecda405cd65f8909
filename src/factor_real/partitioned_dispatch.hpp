// The partitioned rows of the factorization and solve dispatchers: the
// partitioned LDL^T kernels run when the analysis built the partition for
// them (control word 90 nonzero, the partitioned tables), no Schur block is
// asked for, and the work arrays hold what the kernels need.  Otherwise the
// ordinary kernels run (return false).
#pragma once

#include "common/factor_records.hpp"
#include "common/status.hpp"
#include "common/solve_records.hpp"

namespace velquor {

/// Factorization (type -2, double precision) on a team of `team` threads:
/// true when the partitioned kernel ran; its outcome is in st and info.
bool sssfct_partitioned(const SymbolicFactor& sf, const NumericFactor<double>& f, const MatrixValues<double>& a,
                        FactorWork& work, const FactorOptions& opt, i32 team, FactorInfo& info, Status& st);

/// One right-hand side of type -2 in factor order (k.x), with `allocated`
/// doubles of WORK_R0 behind k.temp: true when the partitioned solve ran.
bool sssslv_partitioned(const SymbolicFactor& sf, i64 allocated, SolveKernelArgs<double>& k);

}  // namespace velquor
