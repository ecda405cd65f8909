// The typed records a numerical call works on, built once per call by the
// interface layer from the control block, the analysis areas and the
// factor record (interface/factor_views.hpp), and by each exported kernel
// adapter from its positional list.  Kernels, schedules and solves read and
// write only these; none of them sees a control word.
//
//   SymbolicFactor   what the analysis decided: supernodes, row lists,
//                    column starts, entry map, permutation, the update
//                    tables of the parallel schedule, thread slices and
//                    work sizes (read only)
//   FactorWork       the work arrays sized at analysis: per-thread index
//                    maps and update buffers, the pending lists, the state
//                    words of the schedules
//   NumericFactor<T> the values of one factorization, its pivots, the
//                    pivot kind it was made with and whether it is usable
//   MatrixValues<T>  the caller's values and scale factors
//
// Arrays keep the 1-based contents of the analysis; pointers address their
// first element.  Supernode J (1-based) owns columns xsuper(J) ..
// xsuper(J+1)-1; see factor_real/supernodal.hpp for the storage of a
// supernode's block.
#pragma once

#include <cstdint>

#include "common/index_types.hpp"
#include "common/matrix_kind.hpp"

namespace velquor {

class Crew;

/// Which parallel update tables the analysis built.
enum class UpdateSchedule : i32 {
  none = 0,         // one thread and one part: no tables, sequential kernels
  dynamic = 1,      // slotbeg, xtarg, targ, targoff
  subtree = 2,      // septab, sepsrc, sepoff over the separator supernodes
  partitioned = 3,  // septab, sepsrc, sepoff in the three families of the nodes
};

/// How a factor of the symmetric storage was made: the pivoting of the
/// diagonal blocks of an indefinite factor, or a Cholesky factor.  The
/// solves follow the kind the factor was made with, never the current
/// iparam(21), and a solve called with the other type of the pair 2 / -2
/// still solves with the kind of factor it has.
enum class PivotKind : std::int32_t { bunch_kaufman = 0, diagonal = 1, cholesky = 2 };

/// The parallel update tables of the analysis (UP_UPLEN) and the part table.
struct UpdateTablesView {
  UpdateSchedule built = UpdateSchedule::none;
  i32 parts = 1;                 ///< P: independent subtrees (leaf domains)
  const i32* xpart = nullptr;    ///< 2P+2: part ranges in supernodes, then the separator range
  bool exact_order = false;      ///< iparam(34): the exact-order schedule (every kind)
  const i32* slotbeg = nullptr;  ///< dynamic: nsuper+1, first ready slot of each supernode
  const i32* pointers = nullptr; ///< xtarg (dynamic) or septab (subtree)
  const i32* entries = nullptr;  ///< targ or sepsrc
  const i32* offsets = nullptr;  ///< targoff or sepoff
  i64 slot_count = 0;            ///< dynamic: ready slots (slotbeg(nsuper+1) - 1)
};

/// The partition of the partitioned LDL^T mode (iparam(51) on): P parts of
/// T subtrees each, whose xpart layout and source lists the analysis built
/// (factor_real/partitioned.hpp).
struct PartitionView {
  bool built = false;            ///< the analysis built the partitioned tables, no Schur block, double precision
  bool sequential = false;       ///< the call asked for the sequential kernels (one thread, one part)
  i32 parts = 0;                 ///< P (iparam(52) of the analysis)
  i32 domains = 0;               ///< P T: the leaf domains of the analysis
  i32 largest_separator = 0;     ///< M: the largest separator set, in supernodes
  i64 slice_start = -1;          ///< first value of WORK_R0 behind the thread slices: the P update slices
  i64 work_allocated = 0;        ///< doubles of the allocated WORK_R0
};

/// The analysis of one matrix, as every numerical call reads it.
struct SymbolicFactor {
  i32 n = 0;
  i32 nsuper = 0;
  // Supernodes, row lists and column starts.
  const i32* xsuper = nullptr;  ///< nsuper+1
  const i32* snode = nullptr;   ///< n: supernode of each column
  const i64* xlindx = nullptr;  ///< nsuper+1
  const i32* lindx = nullptr;
  const i64* xlnz = nullptr;    ///< n+1
  const i64* xunz = nullptr;    ///< n+1 (LU kinds)
  const i32* nmod = nullptr;    ///< nsuper: number of sources of each supernode
  i64 count_l = 0;              ///< entries of L
  i64 count_u = 0;              ///< entries of U (LU kinds)
  // Permutation (factor position -> caller's unknown) and its inverse.
  const i32* perm = nullptr;
  const i32* invp = nullptr;
  // Entry map: where every stored entry of A lands in the factor.
  const i32* xamap = nullptr;    ///< n+1: list of each factor column (L part)
  const i64* amap = nullptr;     ///< |amap(k)|: position in lnz; negative: the stored entry lands transposed
  const i32* luperm = nullptr;   ///< position of the entry in a (L entries, then U entries)
  const i32* amap_row = nullptr; ///< with scaling: the caller's row of the entry
  const i32* xamap_u = nullptr;  ///< LU kinds: list of each factor row (U part)
  const i64* amap_u = nullptr;   ///< LU kinds: positions in unz
  // Tree schedule.
  const i32* pnlsch = nullptr;   ///< processing order of the dynamic schedule
  UpdateTablesView tables;
  PartitionView partition;
  // Solve tables.
  const i32* partial_offset = nullptr;  ///< compact partial solve: position = r - offset(r)
  const i32* sepcnt = nullptr;
  i32 partial_solve = 0;   ///< iparam(31) of the analysis
  i32 partial_count = 0;   ///< unknowns of the forward partial sweep (0: none)
  i32 partial_count_bw = 0;
  i32 schur = 0;           ///< trailing unknowns left unfactored (Schur block)
  // Threads and work sizes.
  i32 threads = 1;         ///< slices the per-thread work arrays hold
  i64 temp_size = 0;       ///< values of one thread's update buffer
  i32 longest_column = 0;  ///< rows of the longest factor column
  i64 work_values = 0;     ///< values of WORK_R0 (the factorization and solve work)
  double operations = 0;   ///< operations of the factorization, in 10^9

  i32 first(i32 J) const { return xsuper[J - 1]; }
  i32 last(i32 J) const { return xsuper[J] - 1; }
  i32 width(i32 J) const { return xsuper[J] - xsuper[J - 1]; }
  i32 rows(i32 J) const { return static_cast<i32>(xlnz[first(J)] - xlnz[first(J) - 1]); }
};

/// Work arrays of a factorization, sized at analysis for
/// SymbolicFactor::threads slices.  The update buffers are scratch: every
/// use overwrites what it reads.
struct FactorWork {
  i32* indmap = nullptr;   ///< threads slices of n
  i32* relind = nullptr;   ///< threads slices of relind_stride
  /// Entries from one thread's relind slice to the next: 0 means n (the
  /// exported kernels' layout); the analysis sizes them by the longest
  /// factor column, the most rows a source can have.
  i64 relind_stride = 0;
  i32* link = nullptr;     ///< n: pending lists, or the ready-slot fill counters
  i32* length = nullptr;   ///< nsuper (+1)
  void* temp = nullptr;    ///< threads slices of temp_size values of the factor's scalar
  // Schedule state.
  i32* progress = nullptr; ///< subtree schedule: words 1..P+1 (the processing order's space)
  i32* slotsrc = nullptr;  ///< dynamic: ready slots, first column of the source (0: empty)
  i32* slotoff = nullptr;  ///< dynamic: ready slots, rows of the source that remain
  i32* snstate = nullptr;  ///< nsuper: separator states 0 free, -1 taken, 1 done
  i32* sepnext = nullptr;  ///< progress copy of the separator list pointers

  i64 relind_step(i64 n) const { return relind_stride > 0 ? relind_stride : n; }
};

/// The storage of one factorization of one matrix number, untyped: the
/// values start with L, the U values follow at u_offset (both in units of
/// the factor's scalar).
struct FactorRecord {
  void* values = nullptr;
  i64 u_offset = 0;
  i32* pivot = nullptr;      ///< n: interchanges of each diagonal block, local to it
  i32* pivot_col = nullptr;  ///< n: column interchanges (complete pivoting)
  PivotKind pivot_kind = PivotKind::bunch_kaufman;
  /// The precision the values were made in: float values (two to a double
  /// of the storage) for a single-precision factor.
  Precision precision = Precision::double_precision;
  bool valid = false;        ///< set only by a factorization that finished without error
};

/// One factorization's values, typed.
template <class T>
struct NumericFactor {
  T* lnz = nullptr;
  T* unz = nullptr;          ///< LU kinds
  i32* pivot = nullptr;
  i32* pivot_col = nullptr;
  PivotKind pivot_kind = PivotKind::bunch_kaufman;
  bool valid = false;
};

template <class T>
inline NumericFactor<T> typed(const FactorRecord& r) {
  NumericFactor<T> f;
  f.lnz = static_cast<T*>(r.values);
  f.unz = f.lnz == nullptr ? nullptr : f.lnz + r.u_offset;
  f.pivot = r.pivot;
  f.pivot_col = r.pivot_col;
  f.pivot_kind = r.pivot_kind;
  f.valid = r.valid;
  return f;
}

/// The caller's values.  V is the caller's scalar: the factor's own, or
/// double for a single-precision factor of a real matrix.
template <class V>
struct MatrixValues {
  const V* a = nullptr;
  const i32* ja = nullptr;
  const double* scale = nullptr;  ///< column factors 1..n, row factors n+1..2n
  bool scaled = false;            ///< assemble through the scale factors
};

struct FactorOptions {
  double eps = 0.0;                ///< perturbation threshold and replacement (0: exact zeros only)
  /// A float factor's threshold and replacement when the top of the
  /// factorization fixes them; a negative threshold leaves them to the float
  /// kernels' own rule on eps.
  float float_threshold = -1.0f;
  float float_replacement = 0.0f;
  bool diagonal_pivoting = false;  ///< LDL^T: 1x1 diagonal pivoting instead of Bunch-Kaufman
  bool with_logdet = false;        ///< real kinds: sum log|det| of the blocks (and the scaling's share)
  i32 schur = 0;                   ///< trailing columns left unfactored (Schur block)
  Crew* crew = nullptr;            ///< the handle's helper threads (null: OpenMP regions)
};

/// What a factorization reports besides its Status.
struct FactorInfo {
  i32 npert = 0;   ///< perturbed pivots
  i32 npos = 0;    ///< positive eigenvalues of D (real symmetric kinds)
  i32 nneg = 0;    ///< negative eigenvalues of D
  double logdet = 0.0;
  i64 schur_entries = 0;
};

}  // namespace velquor
