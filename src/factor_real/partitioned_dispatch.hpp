// The partitioned rows of the factorization and solve dispatchers: the
// partitioned LDL^T kernels run when the analysis built the partition for
// them (control word 90 nonzero, the partitioned tables), no Schur block is
// asked for, and the work arrays hold what the kernels need.  Otherwise the
// ordinary kernels run (return false).
#pragma once

#include "factor_real/supernodal.hpp"
#include "interface/factor_top.hpp"
#include "solve/solve.hpp"

namespace velquor {

/// Factorization (type -2, double precision): true when the partitioned
/// kernel ran; its status and statistics are in st.
bool sssfct_partitioned(const FactorizationCall& call, SupernodalFactor<double>& f, const MatrixEntries<double>& e,
                        const FactorOptions& opt, const SupernodeWork<double>& sw, i32 team, FactorStats& st);

/// One right-hand side of type -2 in factor order (k.x): true when the
/// partitioned solve ran.
bool sssslv_partitioned(const SolveCall& call, SolveKernelArgs<double>& k);

}  // namespace velquor
