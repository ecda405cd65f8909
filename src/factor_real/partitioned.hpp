// Partitioned LDL^T factorization and solve of a real symmetric indefinite
// matrix (type -2, iparam(51) on, iparam(52) = P parts).
//
// The nested dissection of the analysis splits the supernodes into P parts
// of T subtrees and a set of local separators each, followed by the global
// separators (the top of the tree that all parts share):
//
//     xpart: for part p, pairs k = 1..T (subtrees) and T+1 (its local
//            separators), then the pair (Lg, Ng) of the global separators;
//            pair k of part p is xpart(2((T+1)(p-1)+k)-1 .. 2((T+1)(p-1)+k)).
//
// The factorization works part by part, each part with the whole team:
// the subtrees are factored by one thread each with the left-looking
// algorithm, the local separators first receive their subtree updates
// (in subtree order, from the precomputed source lists) and are then
// factored in ascending order.  After all parts, each part's contributions
// to the global separators are formed in an update slice of its own, the P
// slices are combined by a pairwise sum (slice b += slice b+s for s = 1, 2,
// 4, ...), added once to the global separators, and these are factored.
// Every sum is formed in an order fixed by the tables, never by timing, so
// two runs with the same thread count give the same factor bit for bit.
//
// The source lists (`septab` with `targ` and `targoff`, M = the largest
// separator set in supernodes, B = T+1):
//     local target J of part p, sources in pair k:   B((p-1)M + J - first_p) + k
//     global target J, sources of part p, pair k:    PBM + B((p-1)M + J - Lg) + k
//     global target J, global sources:               2PBM + (J - Lg) + 1
//
// The factor is the ordinary LDL^T factor (supernodal.hpp), so every solve
// applies to it; the partitioned one-right-hand-side solve follows the same
// partition.  The per-supernode work is NodeWork<T, Sym::symmetric, ldlt>;
// this file's engine only orders it.
#pragma once

#include "common/factor_records.hpp"
#include "common/status.hpp"
#include "factor_real/supernodal.hpp"
#include "common/solve_records.hpp"

namespace velquor {

/// The partition, the tables and the work arrays of one partitioned call
/// (1-based contents).
template <class T>
struct PartitionedWork {
  i32 team = 1;                  ///< threads of every parallel region (control word 15)
  i32 layout_threads = 1;        ///< T of the xpart layout (subtrees per part)
  i32 parts = 1;                 ///< P
  i32 nsepmax = 0;               ///< M, control word 88
  const i32* xpart = nullptr;    ///< 2(T+1)P + 2
  i32* pnlsch = nullptr;         ///< first T+1 entries: subtree done flags
  i32* snstate = nullptr;        ///< nsuper: 0 free, -1 taken, 1 done
  i32* sepnext = nullptr;        ///< (2(T+1)P+1)M + 1: running list positions
  const i32* septab = nullptr;   ///< (2(T+1)P+1)M + 1 list pointers
  const i32* targ = nullptr;     ///< sources
  const i32* targoff = nullptr;  ///< rows of each source from the target on
  i32* link = nullptr;           ///< n
  i32* length = nullptr;         ///< nsuper
  i32* indmap = nullptr;         ///< team slices of n
  i32* relind = nullptr;         ///< team slices of relind_stride
  i64 relind_stride = 0;         ///< 0: n
  T* temp = nullptr;             ///< team slices of temp_size values
  i64 temp_size = 0;
  i64 nnz_l = 0;                 ///< entries of lnz
  T* slices = nullptr;           ///< P update slices of S values (S: entries of the global separators)
  i64 slices_capacity = -1;      ///< values behind `slices`; below 0: not checked
};

/// Positions in xpart of the partition (all 1-based supernode numbers).
struct PartitionMap {
  i32 T = 1;
  i32 P = 1;
  const i32* xpart = nullptr;
  i32 pair_first(i32 p, i32 k) const { return xpart[2 * ((T + 1) * (p - 1) + k) - 2]; }
  i32 pair_last(i32 p, i32 k) const { return xpart[2 * ((T + 1) * (p - 1) + k) - 1]; }
  i32 first_local(i32 p) const { return pair_first(p, T + 1); }
  i32 last_of_part(i32 p) const { return pair_last(p, T + 1); }
  i32 first_global() const { return xpart[2 * (T + 1) * P]; }
  i32 last_global() const { return xpart[2 * (T + 1) * P + 1]; }
};

/// True when xpart describes P parts of T subtrees and local separators
/// in ascending, disjoint ranges followed by the global separators up to
/// nsuper.
bool partition_valid(const PartitionMap& m, i32 nsuper);

/// slice b += slice b+s for s = 1, 2, 4, ... while s < P, over `len`
/// values per slice (slice i at base + i*len), each pair in its own region
/// of `team` threads with a static split; afterwards slice 0 holds the sum.
template <class T>
void pairwise_slice_sum(T* base, i64 len, i32 P, i32 team);

/// The driver: every part by the local factorization, then the global
/// separators.  The status is set once and kept across the calls.
template <class T>
Status blkldl_risc_mpptest_velquor(const SymbolicFactor& sf, const NumericFactor<T>& f, const MatrixValues<T>& a,
                                   const PartitionedWork<T>& w, const FactorOptions& o, FactorInfo& info);
/// Local factorization of part p (subtrees, then local separators).  err is
/// read on entry (nothing is done while it is not ok) and keeps a failure;
/// the statistics of this call are returned in info.
template <class T>
void blkldl_risc_mpptest_velquorl(const SymbolicFactor& sf, const NumericFactor<T>& f, const MatrixValues<T>& a,
                                  const PartitionedWork<T>& w, const FactorOptions& o, i32 p, Status& err,
                                  FactorInfo& info);
/// The global separators: update slices, pairwise sum, factorization.
template <class T>
void blkldl_risc_mpptest_velquorg(const SymbolicFactor& sf, const NumericFactor<T>& f, const MatrixValues<T>& a,
                                  const PartitionedWork<T>& w, const FactorOptions& o, Status& err,
                                  FactorInfo& info);

/// What the partitioned one-right-hand-side solve reads besides the
/// ordinary kernel arguments (args.threads is the team).
struct PartitionedSolve {
  i32 layout_threads = 1;              ///< T of the xpart layout
  i32 parts = 1;                       ///< P
  const i32* subtree_split = nullptr;  ///< per subtree supernode: lindx position of its first row outside its subtree
  const i32* global_split = nullptr;   ///< per supernode: lindx position of its first global separator row
};

/// Values of temp the partitioned solve needs: n T for the subtree slices
/// and P n_g for the part buffers.
i64 partitioned_solve_temp(i32 n, const PartitionMap& m, const i32* xsuper);

/// The partitioned solve for one right-hand side (args.x in factor order;
/// args.solve_parts = iparam(26)); args.temp must hold
/// partitioned_solve_temp values.
template <class T>
void blkldlslvs1_mpptest_velquor(SolveKernelArgs<T>& args, const PartitionedSolve& ps);
/// Part p: job 1 forward (global rows into `buffer`, indexed from the first
/// global column), job 2 diagonal and backward.
template <class T>
void blkldlslvs1_mppl(SolveKernelArgs<T>& args, const PartitionedSolve& ps, i32 job, i32 p, T* buffer);
/// Forward (unless iparam(26) = 2), diagonal and backward steps of the
/// global separators Lg .. nsuper on the calling thread; forward only with
/// iparam(26) = 1.
template <class T>
void blkldlslvs1_mppg(SolveKernelArgs<T>& args, i32 Lg);

}  // namespace velquor
