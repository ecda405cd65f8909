// The exported parallel kernels with their by-reference argument lists
// (LL^T 44, LDL^T 54, exact-order LDL^T 52, LU 55): run on the structure
// and tables an analysis left in the handle, each must produce the factor
// that the exported sequential kernel of its kind produces from the same
// arrays, in every schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/analysis_layout.hpp"
#include "analysis/update_tables.hpp"
#include "common/control_words.hpp"
#include "interface/analysis_steps.hpp"
#include "interface/handle.hpp"
#include "numerics.hpp"
#include "solver_fixture.hpp"
#include "../support/iparam_index.hpp"

using i32 = std::int32_t;
using i64 = std::int64_t;

extern "C" {
// These prototypes are written by hand, and C linkage puts no parameter types into the symbol
// name. A pointer left out or swapped here therefore still links and shows up as wrong data at run
// time. Keep each list in step with its kernel and with the calls in ldlt, cholesky and lu below.
void blkldl_velquor_(const i32*, const i32*, const double*, const i32*, const i32*, const i32*, const i64*,
                     const i64*, const i64*, const i32*, const i64*, double*, i32*, i32*, i32*, double*, const i32*,
                     const i32*, const i32*, i32*, const i32*, const i32*, i32*, i32*, i32*, const double*,
                     const i32*, i32*, i32*, const i32*, double*, const i32*, const i64*, const double*, const i32*,
                     const i32*, const i32*, const i32*, const i32*, i32*, const i32*, const i32*, const i32*, i32*);
// Compared with the sequential list, the panel schedule is writable here, and the update tables
// (slot begins, partition, pointers, entries, offsets) with their work arrays come in after the
// log-determinant. Near the end come the schedule and the exact-order flag.
void blkldl_risc_velquor_(const i32*, const i32*, const double*, const i32*, const i32*, const i32*, const i64*,
                          const i64*, const i64*, const i32*, const i64*, double*, i32*, i32*, i32*, double*,
                          const i32*, i32*, const i32*, i32*, const i32*, const i32*, i32*, i32*, i32*,
                          const double*, const i32*, i32*, i32*, const i32*, double*, i32*, const i32*, const i32*,
                          i32*, i32*, i32*, i32*, i32*, i32*, i32*, i32*, const i32*, const i64*, const double*,
                          const i32*, const i32*, const i32*, const i32*, const i32*, const i32*, const i32*,
                          const i32*, i32*);
// Same list as the entry above up to the schedule, but with no exact-order flag and no trailing
// output argument, so a caller gets no Schur value back from it.
void blkldl_exact_velquor_(const i32*, const i32*, const double*, const i32*, const i32*, const i32*, const i64*,
                           const i64*, const i64*, const i32*, const i64*, double*, i32*, i32*, i32*, double*,
                           const i32*, i32*, const i32*, i32*, const i32*, const i32*, i32*, i32*, i32*,
                           const double*, const i32*, i32*, i32*, const i32*, double*, i32*, const i32*, const i32*,
                           i32*, i32*, i32*, i32*, i32*, i32*, i32*, i32*, const i32*, const i64*, const double*,
                           const i32*, const i32*, const i32*, const i32*, const i32*, const i32*, const i32*);
// The LL^T pair has no arguments for perturbed pivots, threshold, inertia or log-determinant, so a
// Result filled from it keeps its initial values in those fields.
void blkl_velquor_(const i32*, const i32*, const double*, const i32*, const i32*, const i32*, const i64*, const i64*,
                   const i64*, const i32*, const i64*, double*, i32*, i32*, i32*, double*, const i32*, const i32*,
                   const i32*, i32*, const i32*, const i32*, i32*, i32*, const i32*, const i64*, const i32*,
                   const i32*, const i32*, const i32*, i32*, const i32*, const i32*, const i32*, i32*);
void blkl_risc_velquor_(const i32*, const i32*, const double*, const i32*, const i32*, const i32*, const i64*,
                        const i64*, const i64*, const i32*, const i64*, double*, i32*, i32*, i32*, double*, const i32*,
                        i32*, const i32*, i32*, const i32*, const i32*, i32*, i32*, i32*, const i32*, i32*, i32*,
                        i32*, i32*, i32*, const i32*, i32*, i32*, i32*, const i32*, const i64*, const i32*,
                        const i32*, const i32*, const i32*, const i32*, const i32*, i32*);
// Both sequential LU kernels are declared from one list and both parallel ones from another. lu()
// relies on this: it picks a kernel with a conditional expression, which needs the two function
// types to be identical.
#define VELQUOR_LU_SEQ_ARGS                                                                                       \
  const i32*, const i32*, const double*, const i32*, const i32*, const i32*, const i64*, const i64*, const i64*,    \
      const i64*, const i32*, const i64*, double*, const i64*, double*, i32*, i32*, i32*, i32*, double*,            \
      const i32*, const i32*, const i32*, i32*, const i32*, const i32*, i32*, i32*, i32*, const double*,            \
      const i32*, const i32*, const i64*, const i64*, const i32*, const double*, const i32*, const i32*,            \
      const i32*, const i32*, i32*, const i32*, const i32*, const i32*, i32*
#define VELQUOR_LU_PAR_ARGS                                                                                       \
  const i32*, const i32*, const double*, const i32*, const i32*, const i32*, const i64*, const i64*, const i64*,    \
      const i64*, const i32*, const i64*, double*, const i64*, double*, i32*, i32*, i32*, i32*, double*,            \
      const i32*, i32*, const i32*, i32*, const i32*, const i32*, i32*, i32*, i32*, const double*, i32*,            \
      const i32*, i32*, i32*, i32*, i32*, i32*, const i32*, i32*, i32*, i32*, const i32*, const i32*, const i64*,   \
      const i64*, const i32*, const double*, const i32*, const i32*, const i32*, const i32*, const i32*,            \
      const i32*, const i32*, i32*
void blklu_velquor_(VELQUOR_LU_SEQ_ARGS);
void blklu_unsym_velquor_(VELQUOR_LU_SEQ_ARGS);
void blklu_risc_velquor_(VELQUOR_LU_PAR_ARGS);
void blklu_unsym_risc_velquor_(VELQUOR_LU_PAR_ARGS);
#undef VELQUOR_LU_SEQ_ARGS
#undef VELQUOR_LU_PAR_ARGS
}

namespace {

using velquor::Arr;
using velquor::ControlBlock;
using velquor::test::SolverCall;
namespace ci = velquor::ci;

// Compressed sparse rows with 1-based indices: the entries of row r (counted from 1) are at
// positions ia[r-1] to ia[r]-1, also counted from 1, and ia has n + 1 elements.
struct Problem {
  int n = 0;
  std::vector<int> ia, ja;
  std::vector<double> a;
};

// 7-point operator on a k^3 grid; the LU types get an unsymmetric
// convection term, type -2 a shift that makes it indefinite.
Problem grid3d(int k, int type) {
  Problem p;
  p.n = k * k * k;
  // The symmetric types store the diagonal and the upper triangle; every other type stores full
  // rows. Types 1 and 11 therefore get the same matrix.
  const bool upper = type == 2 || type == -2;
  // With c = 0.35 the two neighbours along i get -1.35 and -0.65, so values differ across the
  // diagonal while the pattern stays symmetric.
  const double c = upper ? 0.0 : 0.35;
  // The smallest eigenvalue of the plain operator is 6 - 6 cos(pi / (k + 1)), about 0.17 for k =
  // 12 and 0.10 for k = 16. A shift of 1.1 pushes it below zero even with the up to 0.02 added on
  // the diagonal, while the large eigenvalues, close to 12, stay positive.
  const double shift = type == -2 ? 1.1 : 0.0;
  // Numbers the grid points from 1 with l running fastest. For k = 12, (0,0,0) is 1, (1,0,0) is
  // 145 and (11,11,11) is 1728, which equals n.
  auto id = [k](int i, int j, int l) { return (i * k + j) * k + l + 1; };
  p.ia.push_back(1);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j)
      for (int l = 0; l < k; ++l) {
        const int row = id(i, j, l);
        auto add = [&](int col, double v) {
          // Drops the lower triangle for the symmetric types, so the calls below can list all
          // seven neighbours without caring about the storage.
          if (upper && col < row) return;
          p.ja.push_back(col);
          p.a.push_back(v);
        };
        // The order of the seven calls matters: the columns come out as row - k*k, row - k, row -
        // 1, row, row + 1, row + k, row + k*k, so each row is sorted ascending without a sort.
        if (i > 0) add(id(i - 1, j, l), -1.0 - c);
        if (j > 0) add(id(i, j - 1, l), -1.0);
        if (l > 0) add(id(i, j, l - 1), -1.0);
        // The small term depends on row % 3, so the diagonal is not constant: row 1 gets 6.01, or
        // 4.91 with the shift of type -2.
        add(row, 6.0 - shift + 0.01 * (row % 3));
        if (l + 1 < k) add(id(i, j, l + 1), -1.0);
        if (j + 1 < k) add(id(i, j + 1, l), -1.0);
        if (i + 1 < k) add(id(i + 1, j, l), -1.0 + c);
        // Closes the row with the 1-based start of the next one. The first corner point has four
        // entries (itself and three later neighbours), so ia[1] becomes 5 in either storage.
        p.ia.push_back(static_cast<int>(p.ja.size()) + 1);
      }
  return p;
}

// The arrays an analysis left in the handle, and fresh work arrays for T
// threads.
struct Arrays {
  i32 n = 0, nsuper = 0, threads = 0, parts = 1, temp_size = 0, schedule_word = 0;
  i64 nnzl = 0, nnzu = 0, lindx_len = 0;
  // These point into the handle rather than own anything, so the SolverCall passed to the
  // constructor has to outlive this object.
  const i32 *xsuper = nullptr, *lindx = nullptr, *nmod = nullptr, *snode = nullptr, *xamap = nullptr,
            *xamap_u = nullptr, *luperm = nullptr, *perm = nullptr;
  const i64 *xlindx = nullptr, *xlnz = nullptr, *xunz = nullptr, *amap = nullptr, *amap_u = nullptr;
  // Private copies of the analysis tables, because the parallel kernels take them through
  // non-const pointers. Whatever a kernel writes here stays out of the handle, and the next run on
  // the same analysis starts from the same tables.
  std::vector<i32> pnlsch, xpart, slotbeg, pointers, entries, offsets;
  // Work.
  std::vector<i32> indmap, relind, link, length, slotsrc, slotoff, snstate, sepnext, pivot, pivot_col;
  std::vector<double> temp, lnz, unz;

  // Reads sizes first, then the structure, then the update tables, and last allocates work space
  // from those sizes. T is the team size of the coming run and may differ from the thread count of
  // the analysis.
  Arrays(SolverCall& s, int T) : threads(T) {
    ControlBlock& ctl = *static_cast<ControlBlock*>(s.handle[velquor::slot::basic]);
    auto* F = static_cast<std::int64_t*>(s.handle[velquor::slot::struc_fi]);
    auto* U = static_cast<std::int64_t*>(s.handle[velquor::slot::up_uplen]);
    n = velquor::comi(ctl, ci::n);
    nsuper = velquor::comi(ctl, ci::nsuper);
    parts = std::max(velquor::comi(ctl, ci::parts), 1);
    temp_size = velquor::comi(ctl, ci::temp_length);
    schedule_word = velquor::comi(ctl, velquor::ci::update_schedule);
    nnzl = velquor::get_j8(ctl, ci::count_l);
    nnzu = velquor::get_j8(ctl, ci::count_u);
    lindx_len = velquor::get_j8(ctl, ci::lindx_length);
    auto i4 = [&](Arr a) { return velquor::area_array<i32>(ctl, F, a); };
    auto i8 = [&](Arr a) { return velquor::area_array<i64>(ctl, F, a); };
    xsuper = i4(Arr::xsuper);
    lindx = i4(Arr::lindx);
    nmod = i4(Arr::nmod);
    snode = i4(Arr::snode);
    xamap = i4(Arr::xamap);
    xamap_u = i4(Arr::xamap_u);
    luperm = i4(Arr::luperm);
    perm = i4(Arr::perm);
    xlindx = i8(Arr::xlindx);
    xlnz = i8(Arr::xlnz);
    xunz = i8(Arr::xunz);
    amap = i8(Arr::amap);
    amap_u = i8(Arr::amap_u);
    pnlsch.assign(i4(Arr::pnlsch), i4(Arr::pnlsch) + nsuper + 1);
    // Two elements per part plus two more, for example 10 for four parts. The clamp of parts to at
    // least 1 above keeps the range valid.
    xpart.assign(i4(Arr::xpart), i4(Arr::xpart) + 2 * parts + 2);
    const i64 entry_count = velquor::comi(ctl, ci::update_list_length);
    const i64 slots = velquor::comi(ctl, ci::update_list2_length);
    auto up = [&](Arr a, i64 count) {
      const i32* p = velquor::area_array<i32>(ctl, U, a);
      return std::vector<i32>(p, p + count);
    };
    slotbeg = up(Arr::up_slotbeg, nsuper + 1);
    pointers = up(Arr::up_last, velquor::update_pointer_count(ctl));
    entries = up(Arr::up_list1, entry_count);
    offsets = up(Arr::up_list2, entry_count);
    // At least one element, so that data() gives a real address to pass even when the update list
    // has no slots.
    slotsrc.assign(static_cast<size_t>(std::max<i64>(slots, 1)), 0);
    slotoff = slotsrc;
    // n elements per thread: 12^3 unknowns on 4 threads give 6912. The cast comes before the
    // multiplication so that the product is formed in size_t and not in 32 bits.
    indmap.assign(static_cast<size_t>(n) * T, 0);
    relind = indmap;
    link.assign(static_cast<size_t>(n), 0);
    length.assign(static_cast<size_t>(nsuper) + 1, 0);
    snstate = length;
    // Sized from the pointer table, so this has to come after pointers has been filled.
    sepnext.assign(pointers.size() + 2, 0);
    pivot.assign(static_cast<size_t>(n), 0);
    pivot_col = pivot;
    temp.assign(static_cast<size_t>(temp_size) * T, 0.0);
    lnz.assign(static_cast<size_t>(nnzl), 0.0);
    // nnzu may be zero; one element keeps the address valid. The factor arrays start at zero for
    // every run, so no run sees values of an earlier one.
    unz.assign(static_cast<size_t>(std::max<i64>(nnzu, 1)), 0.0);
  }
};

using vqsupport::relative_difference;

// Analysis on 4 threads with the subtree (schedule 1) or the dynamic tables.
struct Analysed {
  // Owns the handle whose arrays the kernels borrow. Keep it alive, and do not analyse again,
  // while an Arrays object built from it is in use.
  SolverCall s;
  Problem p;
  /// `panel` 0 keeps the default panel width.
  Analysed(int type, int schedule, int k = 12, int panel = 0) : s(type), p(grid3d(k, type)) {
    if (panel > 0) s.iparam[ip::panel_width] = panel;
    s.iparam[ip::use_caller_values] = 1;
    s.iparam[ip::ordering] = 2;
    s.iparam[ip::threads] = 4;
    // With scaling and matching off, the runs below can hand the kernels the problem's own values
    // unchanged.
    s.iparam[ip::scaling] = 0;
    s.iparam[ip::matching] = 0;
    s.iparam[ip::schedule] = schedule;
    // Phase 11 stops after the analysis, so the handle holds structure and tables while the
    // numerical factorization is left to the kernels under test.
    EXPECT_EQ(s.call(11, p.n, p.a, p.ia, p.ja), 0);
    const ControlBlock& ctl = *static_cast<ControlBlock*>(s.handle[velquor::slot::basic]);
    const auto built = schedule == 1 ? velquor::UpdateSchedule::subtree : velquor::UpdateSchedule::dynamic;
    // Checks that the tables in the handle are of the requested kind. Otherwise the runs could
    // pass while testing a different schedule from the one the caller named.
    EXPECT_EQ(velquor::comi(ctl, velquor::ci::update_schedule), static_cast<i32>(built));
  }
};

// The kernels take every argument by address, so even constants need an object. The LDL^T calls
// pass eps8, the LU calls eps13, and LL^T takes no threshold.
const i32 zero = 0, one = 1;
const double eps8 = 1e-8, eps13 = 1e-13;

// The factors are copies that outlive the work arrays of the run. The initial -99 is no success
// code, so a kernel that leaves error unwritten fails the checks for 0.
struct Result {
  i32 error = -99, npert = -1, npos = -1, nneg = -1, schur = -1;
  double logdet = 0.0;
  std::vector<double> lnz, unz;
  std::vector<i32> pivot;
};

// Runs one of three LDL^T entries on fresh work arrays. The sequential one ignores iparam24,
// exact, through_exact_entry and threads; the exact entry ignores exact, since its list has no
// such flag.
Result ldlt(Analysed& an, bool parallel, int iparam24, bool exact, bool through_exact_entry, int threads = 4) {
  Arrays w(an.s, parallel ? threads : 1);
  Result r;
  // Starts non-zero so that the check for 0 after the sequential call shows that the kernel really
  // wrote it.
  i32 cleared = 7;
  // The last slot begin doubles as the slot count that the parallel lists ask for.
  const i32 slot_count = w.slotbeg.back();
  const i32 exact_flag = exact ? 1 : 0;
  const i32 schedule = iparam24;
  if (!parallel) {
    // Receives none of the update tables, so its factor is a reference that does not depend on the
    // schedule the analysis prepared.
    blkldl_velquor_(an.p.ia.data(), an.p.ja.data(), an.p.a.data(), &w.nsuper, &w.threads, &w.n, &w.nnzl,
                    &w.lindx_len, w.xlindx, w.lindx, w.xlnz, w.lnz.data(), w.pivot.data(), w.indmap.data(),
                    w.relind.data(), w.temp.data(), &w.temp_size, w.pnlsch.data(), w.nmod, w.link.data(), w.snode,
                    w.xsuper, w.length.data(), &r.error, &r.npert, &eps8, &zero, &r.npos, &r.nneg, &one, &r.logdet,
                    w.xamap, w.amap, nullptr, w.luperm, nullptr, w.perm, nullptr, &zero, &cleared, &w.parts,
                    nullptr, &zero, &r.schur);
    EXPECT_EQ(cleared, 0);
  } else if (through_exact_entry) {
    blkldl_exact_velquor_(an.p.ia.data(), an.p.ja.data(), an.p.a.data(), &w.nsuper, &w.threads, &w.n, &w.nnzl,
                          &w.lindx_len, w.xlindx, w.lindx, w.xlnz, w.lnz.data(), w.pivot.data(), w.indmap.data(),
                          w.relind.data(), w.temp.data(), &w.temp_size, w.pnlsch.data(), w.nmod, w.link.data(),
                          w.snode, w.xsuper, w.length.data(), &r.error, &r.npert, &eps8, &zero, &r.npos, &r.nneg,
                          &one, &r.logdet, w.slotbeg.data(), &slot_count, &w.parts, w.xpart.data(),
                          w.snstate.data(), w.sepnext.data(), w.pointers.data(), w.entries.data(),
                          w.offsets.data(), w.slotsrc.data(), w.slotoff.data(), w.xamap, w.amap, nullptr, w.luperm,
                          nullptr, w.perm, nullptr, &zero, &schedule, &zero);
    // Filled in here because this entry has no such output; the value says nothing about the
    // kernel.
    r.schur = 0;
  } else {
    blkldl_risc_velquor_(an.p.ia.data(), an.p.ja.data(), an.p.a.data(), &w.nsuper, &w.threads, &w.n, &w.nnzl,
                         &w.lindx_len, w.xlindx, w.lindx, w.xlnz, w.lnz.data(), w.pivot.data(), w.indmap.data(),
                         w.relind.data(), w.temp.data(), &w.temp_size, w.pnlsch.data(), w.nmod, w.link.data(),
                         w.snode, w.xsuper, w.length.data(), &r.error, &r.npert, &eps8, &zero, &r.npos, &r.nneg,
                         &one, &r.logdet, w.slotbeg.data(), &slot_count, &w.parts, w.xpart.data(), w.snstate.data(),
                         w.sepnext.data(), w.pointers.data(), w.entries.data(), w.offsets.data(), w.slotsrc.data(),
                         w.slotoff.data(), w.xamap, w.amap, nullptr, w.luperm, nullptr, w.perm, nullptr, &zero,
                         &schedule, &exact_flag, &zero, &r.schur);
  }
  r.lnz = w.lnz;
  r.pivot = w.pivot;
  return r;
}

// LL^T needs no pivot comparison, so just the error, the Schur value and the factor L travel back
// to the test.
Result cholesky(Analysed& an, bool parallel, int iparam24) {
  Arrays w(an.s, parallel ? 4 : 1);
  Result r;
  i32 cleared = 7;
  const i32 slot_count = w.slotbeg.back();
  if (!parallel) {
    blkl_velquor_(an.p.ia.data(), an.p.ja.data(), an.p.a.data(), &w.nsuper, &w.threads, &w.n, &w.nnzl,
                  &w.lindx_len, w.xlindx, w.lindx, w.xlnz, w.lnz.data(), w.pivot.data(), w.indmap.data(),
                  w.relind.data(), w.temp.data(), &w.temp_size, w.pnlsch.data(), w.nmod, w.link.data(), w.snode,
                  w.xsuper, w.length.data(), &r.error, w.xamap, w.amap, w.luperm, nullptr, w.perm, nullptr, &cleared,
                  &w.parts, nullptr, &zero, &r.schur);
  } else {
    blkl_risc_velquor_(an.p.ia.data(), an.p.ja.data(), an.p.a.data(), &w.nsuper, &w.threads, &w.n, &w.nnzl,
                       &w.lindx_len, w.xlindx, w.lindx, w.xlnz, w.lnz.data(), w.pivot.data(), w.indmap.data(),
                       w.relind.data(), w.temp.data(), &w.temp_size, w.pnlsch.data(), w.nmod, w.link.data(), w.snode,
                       w.xsuper, w.length.data(), &r.error, w.slotbeg.data(), &slot_count, w.pointers.data(),
                       w.entries.data(), w.offsets.data(), w.slotsrc.data(), w.slotoff.data(), &w.parts,
                       w.xpart.data(), w.snstate.data(), w.sepnext.data(), w.xamap, w.amap, w.luperm, nullptr,
                       w.perm, nullptr, &iparam24, &zero, &r.schur);
  }
  r.lnz = w.lnz;
  return r;
}

Result lu(Analysed& an, bool complete, bool parallel, int iparam24) {
  Arrays w(an.s, parallel ? 4 : 1);
  Result r;
  i32 cleared = 7;
  const i32 slot_count = w.slotbeg.back();
  // complete selects the kernels for type 11, otherwise those for type 1. Both choices must stay
  // paired, or the comparison would set two different kinds of factorization against each other.
  auto seq = complete ? blklu_unsym_velquor_ : blklu_velquor_;
  auto par = complete ? blklu_unsym_risc_velquor_ : blklu_risc_velquor_;
  if (!parallel) {
    seq(an.p.ia.data(), an.p.ja.data(), an.p.a.data(), &w.nsuper, &w.threads, &w.n, &w.nnzl, &w.lindx_len,
        &w.nnzu, w.xlindx, w.lindx, w.xlnz, w.lnz.data(), w.xunz, w.unz.data(), w.pivot.data(), w.pivot_col.data(),
        w.indmap.data(), w.relind.data(), w.temp.data(), &w.temp_size, w.pnlsch.data(), w.nmod, w.link.data(),
        w.snode, w.xsuper, w.length.data(), &r.error, &r.npert, &eps13, w.xamap, w.xamap_u, w.amap, w.amap_u,
        w.luperm, nullptr, nullptr, nullptr, nullptr, &zero, &cleared, nullptr, nullptr, &zero, &r.schur);
  } else {
    par(an.p.ia.data(), an.p.ja.data(), an.p.a.data(), &w.nsuper, &w.threads, &w.n, &w.nnzl, &w.lindx_len,
        &w.nnzu, w.xlindx, w.lindx, w.xlnz, w.lnz.data(), w.xunz, w.unz.data(), w.pivot.data(), w.pivot_col.data(),
        w.indmap.data(), w.relind.data(), w.temp.data(), &w.temp_size, w.pnlsch.data(), w.nmod, w.link.data(),
        w.snode, w.xsuper, w.length.data(), &r.error, &r.npert, &eps13, w.slotbeg.data(), &slot_count,
        w.pointers.data(), w.entries.data(), w.offsets.data(), w.slotsrc.data(), w.slotoff.data(), &w.parts,
        w.xpart.data(), w.snstate.data(), w.sepnext.data(), w.xamap, w.xamap_u, w.amap, w.amap_u, w.luperm,
        nullptr, nullptr, nullptr, nullptr, &zero, &iparam24, &one, &zero, &r.schur);
  }
  r.lnz = w.lnz;
  // LU has two factors in separate arrays with their own pointers, xlnz and xunz, so both have to
  // be returned and compared.
  r.unz = w.unz;
  r.pivot = w.pivot;
  return r;
}

TEST(ParallelExports, EveryKernelMatchesTheSequentialKernelInEverySchedule) {
  for (int schedule : {0, 1}) {
    SCOPED_TRACE(schedule == 0 ? "dynamic tables" : "subtree tables");
    {
      Analysed an(2, schedule);
      // Reference and parallel run share one analysis, hence the same ordering, supernodes and
      // storage layout, and so the factors can be compared element by element.
      const Result ref = cholesky(an, false, schedule);
      const Result par = cholesky(an, true, schedule);
      // A failed reference ends the test at once, as there would be nothing meaningful to compare
      // with.
      ASSERT_EQ(ref.error, 0);
      EXPECT_EQ(par.error, 0);
      EXPECT_EQ(par.schur, ref.schur);
      // A tolerance instead of equality, since threads may add the updates in another order and
      // round differently.
      EXPECT_LT(relative_difference(ref.lnz, par.lnz), 1e-12);
    }
    {
      Analysed an(-2, schedule);
      const Result ref = ldlt(an, false, schedule, false, false);
      ASSERT_EQ(ref.error, 0);
      // Makes sure the shifted matrix really has negative pivots; without them the inertia checks
      // below would not exercise the indefinite case.
      ASSERT_GT(ref.nneg, 0);
      // Variant 0 is the general entry without the exact flag, 1 the same entry with it, and 2 the
      // separate exact entry. The last two run on the subtree tables, so the dynamic schedule gets
      // variant 0 alone.
      for (int variant = 0; variant < (schedule == 1 ? 3 : 1); ++variant) {
        const Result par = ldlt(an, true, schedule, variant >= 1, variant == 2);
        EXPECT_EQ(par.error, 0) << variant;
        EXPECT_EQ(par.npos, ref.npos) << variant;
        EXPECT_EQ(par.nneg, ref.nneg) << variant;
        EXPECT_EQ(par.npert, ref.npert) << variant;
        EXPECT_NEAR(par.logdet, ref.logdet, 1e-9 * std::fabs(ref.logdet)) << variant;
        EXPECT_EQ(par.pivot, ref.pivot) << variant;
        EXPECT_LT(relative_difference(ref.lnz, par.lnz), 1e-11) << variant;
      }
    }
    if (schedule == 1) {
      // The exact order: the same factor, bit for bit, on 2 to 4 threads.
      // (A team of one thread is no active parallel region, so the library
      // BLAS may then run threaded, with its own order of additions.)
      Analysed an(-2, schedule);
      // The analysis was made for 4 threads, and the smaller teams here work from those same
      // tables; just the team size and the per-thread work space change.
      const Result first = ldlt(an, true, schedule, true, true, 2);
      // The closing 2 repeats the team size of the first run, so this also checks that two runs
      // with equal settings agree.
      for (int threads : {3, 4, 2}) {
        const Result again = ldlt(an, true, schedule, true, true, threads);
        // Vector equality compares the doubles exactly, with no tolerance, which is the point of
        // the exact order.
        EXPECT_EQ(again.lnz, first.lnz) << threads << " threads";
        EXPECT_EQ(again.pivot, first.pivot) << threads << " threads";
      }
    }
    for (bool complete : {false, true}) {
      Analysed an(complete ? 11 : 1, schedule);
      const Result ref = lu(an, complete, false, schedule);
      const Result par = lu(an, complete, true, schedule);
      ASSERT_EQ(ref.error, 0);
      EXPECT_EQ(par.error, 0);
      EXPECT_EQ(par.npert, ref.npert);
      // Pivot sequences must be identical and not merely close: with a different row choice the
      // factors would belong to differently permuted matrices.
      EXPECT_EQ(par.pivot, ref.pivot);
      EXPECT_LT(relative_difference(ref.lnz, par.lnz), 1e-11);
      EXPECT_LT(relative_difference(ref.unz, par.unz), 1e-11);
    }
  }
}

TEST(ParallelExports, GroupedPanelUpdatesMatchTheSingleUpdatesOfTheDynamicSchedule) {
  // Narrow panels on a 16^3 grid: the one-thread loop applies the panels
  // of a chain that share their remaining rows as one group, also where
  // long runs of their rows go straight into the target and the rest is
  // scattered; the dynamic schedule applies every source alone.
  {
    // Grid size 16 gives 4096 unknowns, and the last argument sets the panel width to 16 in place
    // of the default. Schedule 0 asks for the dynamic tables, which the constructor verifies.
    Analysed an(2, 0, 16, 16);
    const Result ref = cholesky(an, false, 0);
    const Result par = cholesky(an, true, 0);
    ASSERT_EQ(ref.error, 0);
    EXPECT_EQ(par.error, 0);
    EXPECT_LT(relative_difference(ref.lnz, par.lnz), 1e-12);
  }
  {
    // The same comparison for the indefinite matrix, where the grouped updates also have to carry
    // the pivots of D, so pivots and negative count are checked beside the factor.
    Analysed an(-2, 0, 16, 16);
    const Result ref = ldlt(an, false, 0, false, false);
    const Result par = ldlt(an, true, 0, false, false);
    ASSERT_EQ(ref.error, 0);
    EXPECT_EQ(par.error, 0);
    EXPECT_EQ(par.pivot, ref.pivot);
    EXPECT_EQ(par.nneg, ref.nneg);
    EXPECT_LT(relative_difference(ref.lnz, par.lnz), 1e-11);
  }
}

}  // namespace
