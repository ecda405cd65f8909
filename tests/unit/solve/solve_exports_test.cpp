// The exported solve routines called by hand on a factor left by phase 22:
// the dispatchers sssslv_velquor_ / ssnslv_velquor_, and the road they take
// spelled out (gather, one of the eight real kernels, scatter), reproduce
// the solutions of phase 33 on the same factor, for one and several
// right-hand sides, the forward and backward parts apart (iparam(26)), and
// the transposed LU solves (iparam(12)).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/analysis_layout.hpp"
#include "common/control_words.hpp"
#include "interface/handle.hpp"
#include "numerics.hpp"
#include "solver_fixture.hpp"
#include "../support/iparam_index.hpp"

using velquor::i32;
using velquor::i64;

extern "C" {
// With C linkage the symbol carries no parameter types, so the linker accepts a declaration whose
// arguments are in the wrong order. These lists have to be kept in step with the definitions by
// hand. The dispatcher for symmetric types takes neither colpivot nor match_perm.
void sssslv_velquor_(const i32* multi, const i32* nrhs, double* x, double* b, const i32* perm, const void*,
                     const i32* xsuper, const i64* xlindx, const i32* lindx, const i64* xlnz, const double* lnz,
                     const i64* xunz, const double* unz, const i32* pivot, const i32* partial_offset, const void*,
                     const i32* sepcnt, const void*, i32* comi, const void*, double* temp, const void*,
                     const double* scale, const i32* xpart);
// The LU dispatcher has two arguments more than the symmetric one: colpivot after pivot, and
// match_perm just before scale. Since nearly everything is a const i32 pointer, a call copied from
// the other dispatcher and shifted by one place can still compile.
void ssnslv_velquor_(const i32* multi, const i32* nrhs, double* x, double* b, const i32* perm, const void*,
                     const i32* xsuper, const i64* xlindx, const i32* lindx, const i64* xlnz, const double* lnz,
                     const i64* xunz, const double* unz, const i32* pivot, const i32* colpivot,
                     const i32* partial_offset, const void*, const i32* sepcnt, const void*, i32* comi, const void*,
                     double* temp, const void*, const i32* match_perm, const double* scale, const i32* xpart);
void psol_fwgath_velquor_(const i32* trans, const i32* nthreads, const i32* n, const i32* matrix_type,
                          const i32* nrhs, double* x, const double* b, const i32* perm, const i32* match_perm,
                          const double* scale, const i32* matching, const i32* solve_parts, const i32* k,
                          const i32* partial_offset, const i32* partial);
// solution_in_b picks the destination. With 0 the solution comes back in x, as by_kernel uses it,
// and with 1 it is written to b, as the complex test uses it.
void psol_bwscat_velquor_(const i32* trans, const i32* solution_in_b, const i32* nthreads, const i32* n,
                          const i32* matrix_type, const i32* nrhs, double* x, double* b, double* temp,
                          const i32* perm, const double* scale, const i32* match_perm, const i32* ncolpass,
                          const i32* matching, const i32* solve_parts, const i32* k, const i32* partial_offset,
                          const void* spare16, const i32* partial);
// Complex vectors travel as plain double arrays with real and imaginary part side by side, so
// entry i sits at 2*i and 2*i+1 and a vector of n entries needs 2*n doubles. The scale factors
// stay real, one double each.
void c_psol_fwgath_velquor_(const i32* trans, const i32* nthreads, const i32* n, const i32* matrix_type,
                            const i32* nrhs, double* x, const double* b, const i32* perm, const i32* match_perm,
                            const double* scale, const i32* matching, const i32* solve_parts, const i32* k,
                            const i32* partial_offset, const i32* partial);
void c_psol_bwscat_velquor_(const i32* trans, const i32* solution_in_b, const i32* nthreads, const i32* n,
                            const i32* matrix_type, const i32* nrhs, double* x, double* b, double* temp,
                            const i32* perm, const double* scale, const i32* match_perm, const i32* ncolpass,
                            const i32* matching, const i32* solve_parts, const i32* k, const i32* partial_offset,
                            const void* spare16, const i32* partial);

// Both LDL^T kernels share this one list, subtree included, which lets by_kernel choose between
// them with a conditional expression inside a single call.
#define LDLT_LIST                                                                                              \
  const i32 *n, const i32 *nthreads, const i32 *nrhs, const i32 *ldtemp, const i32 *nsuper, const i32 *cw22,   \
      const i32 *xsuper, const i64 *xlindx, const i32 *lindx, const i64 *xlnz, const double *lnz,             \
      const i32 *pivot, double *x, double *temp, const i32 *partial_offset, const void *spare16,              \
      const i32 *sepcnt, const void *spare20, const i32 *diagpiv, const i32 *nparts, const i32 *xpart,        \
      const i32 *subtree, const i32 *solve_parts, i32 *info, i32 *fw_tail, i32 *bw_tail, const i32 *partial,   \
      const i32 *nschur
void blkldlslvs_velquor_(LDLT_LIST);
void blkldlslvs1_velquor_(LDLT_LIST);
#undef LDLT_LIST
// The leading counts here run nrhs, ldtemp, nthreads, while blkslvs1_velquor_ has nthreads, nrhs,
// ldtemp and an extra subtree after xpart. All are const i32 pointers, so three right-hand sides
// on four threads would silently become four on three if the order were mixed up.
void blkslvs_velquor_(const i32* n, const i32* nrhs, const i32* ldtemp, const i32* nthreads, const i32* nsuper,
                      const i32* cw22, const i32* xsuper, const i64* xlindx, const i32* lindx, const i64* xlnz,
                      const double* lnz, const i32* pivot, double* x, double* temp, const i32* partial_offset,
                      const void* spare16, const i32* sepcnt, const void* spare20, const i32* nparts,
                      const i32* xpart, const i32* solve_parts, i32* info, i32* fw_tail, i32* bw_tail,
                      const i32* partial, const i32* nschur);
void blkslvs1_velquor_(const i32* n, const i32* nthreads, const i32* nrhs, const i32* ldtemp, const i32* nsuper,
                       const i32* cw22, const i32* xsuper, const i64* xlindx, const i32* lindx, const i64* xlnz,
                       const double* lnz, const i32* pivot, double* x, double* temp, const i32* partial_offset,
                       const void* spare16, const i32* sepcnt, const void* spare20, const i32* nparts,
                       const i32* xpart, const i32* subtree, const i32* solve_parts, i32* info, i32* fw_tail,
                       i32* bw_tail, const i32* partial, const i32* nschur);
// The LU kernels for several right-hand sides take nrhs, ldtemp, nthreads in that order and have
// no subtree argument.
#define LU_SEVERAL_LIST                                                                                        \
  const i32 *n, const i32 *nrhs, const i32 *ldtemp, const i32 *nthreads, const i32 *nsuper, const i32 *cw22,   \
      const i32 *xsuper, const i64 *xlindx, const i32 *lindx, const i64 *xlnz, const double *lnz,             \
      const i64 *xunz, const double *unz, const i32 *pivot, const i32 *colpivot, double *x, double *temp,     \
      const i32 *partial_offset, const void *spare16, const i32 *sepcnt, const void *spare20,                 \
      const i32 *nparts, const i32 *xpart, const i32 *trans, const i32 *solve_parts, i32 *info, i32 *fw_tail,  \
      i32 *bw_tail, const i32 *partial, const i32 *nschur
// The one-right-hand-side LU kernels put nthreads before nrhs and ldtemp and take subtree between
// trans and solve_parts. The two lists therefore cannot be merged, and by_kernel needs a separate
// call for each.
#define LU_ONE_LIST                                                                                            \
  const i32 *n, const i32 *nthreads, const i32 *nrhs, const i32 *ldtemp, const i32 *nsuper, const i32 *cw22,   \
      const i32 *xsuper, const i64 *xlindx, const i32 *lindx, const i64 *xlnz, const double *lnz,             \
      const i64 *xunz, const double *unz, const i32 *pivot, const i32 *colpivot, double *x, double *temp,     \
      const i32 *partial_offset, const void *spare16, const i32 *sepcnt, const void *spare20,                 \
      const i32 *nparts, const i32 *xpart, const i32 *trans, const i32 *subtree, const i32 *solve_parts,       \
      i32 *info, i32 *fw_tail, i32 *bw_tail, const i32 *partial, const i32 *nschur
void blkslv_velquor_(LU_SEVERAL_LIST);
void blkslv_unsym_velquor_(LU_SEVERAL_LIST);
void blkslv1_velquor_(LU_ONE_LIST);
void blkslv1_unsym_velquor_(LU_ONE_LIST);
#undef LU_SEVERAL_LIST
#undef LU_ONE_LIST
}

namespace {

using velquor::Arr;
namespace ci = velquor::ci;
using velquor::comi;
using velquor::test::SolverCall;

// Knows the real types only: 2 and -2 are symmetric, and whatever else is passed, here 1 and 11,
// is handled as LU. The complex test does not go through it for its type 6.
bool symmetric_type(int type) { return type == 2 || type == -2; }

// Compressed sparse rows with one-based indices: the entries of row r are at positions ia[r-1] to
// ia[r]-1, counted from 1, and ia has n+1 elements.
struct Problem {
  int n = 0;
  std::vector<int> ia, ja;
  std::vector<double> a;
};

// 7-point operator on a k^3 grid, shifted to be indefinite for type -2,
// with an unsymmetric convection term for the LU types.
Problem grid3d(int k, int type) {
  Problem p;
  p.n = k * k * k;
  const bool upper = symmetric_type(type);
  // The convection term turns the two couplings along i into -1.45 and -0.55, so the matrix
  // differs from its transpose and a transposed solve cannot pass by returning the plain solution.
  // For symmetric types c is 0 and both couplings are -1.
  const double c = upper ? 0.0 : 0.45;
  // On the 8^3 grid the smallest eigenvalue of the unshifted operator is 6 - 6 cos(pi/9), about
  // 0.36. Taking 0.5 off the diagonal moves it to about -0.14, and the extra diagonal term of at
  // most 0.04 cannot lift it back above zero. Type 2 keeps shift 0 and stays positive definite.
  const double shift = type == -2 ? 0.5 : 0.0;
  // One-based row number with l running fastest. For k = 8 a step in l, j or i moves the number by
  // 1, 8 or 64, so (1, 0, 0) is row 65.
  auto id = [k](int i, int j, int l) { return (i * k + j) * k + l + 1; };
  p.ia.push_back(1);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j)
      for (int l = 0; l < k; ++l) {
        const int row = id(i, j, l);
        auto add = [&](int col, double v) {
          // Symmetric types store the upper triangle only. The diagonal has col equal to row and
          // is kept.
          if (upper && col < row) return;
          p.ja.push_back(col);
          p.a.push_back(v);
        };
        // The seven candidates are added in ascending column order, row-64 up to row+64 for k = 8,
        // so ja is sorted within each row without a sort. Reordering these lines would lose that.
        if (i > 0) add(id(i - 1, j, l), -1.0 - c);
        if (j > 0) add(id(i, j - 1, l), -1.0);
        if (l > 0) add(id(i, j, l - 1), -1.0);
        // The small term depending on row % 5 makes the diagonal vary from row to row, between
        // 6.00 and 6.04 before the shift, so it is not one constant repeated.
        add(row, 6.0 - shift + 0.01 * (row % 5));
        if (l + 1 < k) add(id(i, j, l + 1), -1.0);
        if (j + 1 < k) add(id(i, j + 1, l), -1.0);
        if (i + 1 < k) add(id(i + 1, j, l), -1.0 + c);
        // Closes the row by recording where the next one starts. Row 1 for k = 8 holds columns 1,
        // 2, 9 and 65, so ia begins 1, 5.
        p.ia.push_back(static_cast<int>(p.ja.size()) + 1);
      }
  return p;
}

using vqsupport::relative_difference;

// The view points into p and copies nothing, so p has to outlive it. For symmetric types the
// mirror setting makes the stored upper triangle count for both halves when the residual is
// formed.
vqsupport::CsrView<double> view(const Problem& p, int type) {
  return {p.n, p.ia.data(), p.ja.data(), p.a.data(),
          symmetric_type(type) ? vqsupport::Mirror::symmetric : vqsupport::Mirror::none};
}

// ||op(A) x - b|| / (||op(A)|| ||x|| + ||b||), infinity norms, per column, largest.
double scaled_residual(const Problem& p, int type, const std::vector<double>& x, const std::vector<double>& b,
                       bool transposed) {
  // The number of columns is derived from the length of x, so x and b must hold whole columns of
  // p.n entries.
  return vqsupport::worst_scaled_residual(view(p, type), x.data(), b.data(), static_cast<int>(x.size()) / p.n,
                                          transposed);
}

// Fixed values, the same in each run. The index runs on across columns, so the columns of a block
// differ from one another, and the first column of a three-column block equals the single
// right-hand side of the same n.
std::vector<double> some_rhs(int n, int nrhs) {
  std::vector<double> b(static_cast<size_t>(n) * nrhs);
  for (size_t i = 0; i < b.size(); ++i) b[i] = std::sin(0.37 * static_cast<double>(i)) + 0.5;
  return b;
}

// The arrays a solve of the stored factor reads, found in the handle as the
// step driver finds them.
struct FactorView {
  velquor::ControlBlock* ctl = nullptr;
  const i32 *perm, *xsuper, *lindx, *pivot, *colpivot, *partial_offset, *sepcnt, *xpart, *match_perm;
  const i64 *xlindx, *xlnz, *xunz;
  const double *lnz, *unz, *scale;
  double* temp = nullptr;

  // Borrows pointers from the handle and owns nothing. dispatcher and by_kernel each build a fresh
  // view as a local, so no pointer is carried over a later solver call on the same handle.
  explicit FactorView(SolverCall& s) {
    velquor::Handle h(s.handle.data());
    ctl = h.control();
    std::int64_t* F = h.area<std::int64_t>(velquor::slot::struc_fi);
    // An array the analysis did not allocate has a mark in place of its position. It becomes a
    // null pointer here instead of an address computed from the mark.
    auto fi4 = [&](Arr a) -> const i32* {
      return velquor::position(*ctl, a) == velquor::unallocated_mark ? nullptr
                                                                     : velquor::area_array<i32>(*ctl, F, a);
    };
    auto fi8 = [&](Arr a) -> const i64* {
      return velquor::position(*ctl, a) == velquor::unallocated_mark ? nullptr
                                                                     : velquor::area_array<i64>(*ctl, F, a);
    };
    perm = fi4(Arr::perm);
    xsuper = fi4(Arr::xsuper);
    xlindx = fi8(Arr::xlindx);
    lindx = fi4(Arr::lindx);
    xlnz = fi8(Arr::xlnz);
    xunz = fi8(Arr::xunz);
    pivot = fi4(Arr::pivot);
    partial_offset = fi4(Arr::sepsplit_node);
    sepcnt = fi4(Arr::sepsplit);
    xpart = fi4(Arr::xpart);
    // The factor record keeps the address of the values as an integer, hence the cast. L and U
    // share one block: L comes first and U begins count_l entries later.
    const double* values = reinterpret_cast<const double*>(h.fact_record(1)[velquor::fact::values]);
    lnz = values;
    unz = values + velquor::get_j8(*ctl, ci::count_l);
    match_perm = h.area<i32>(velquor::slot::match_perm);
    // The column pivots follow the matching permutation in the same area, n entries further on.
    // The null test avoids doing pointer arithmetic on a missing area.
    colpivot = match_perm != nullptr ? match_perm + comi(*ctl, ci::n) : nullptr;
    scale = h.area<double>(velquor::slot::scale_factors);
    temp = h.area<double>(velquor::slot::work_r0);
  }

  int word(int k) const { return comi(*ctl, k); }
  // Writes straight into the handle's control block, so the value remains for later calls on that
  // handle until it is overwritten.
  void set_word(int k, int v) { comi(*ctl, k) = v; }
};

// One factor of phase 22, on `threads` threads, and its phase-33 solves.
struct Factored {
  Problem p;
  int type;
  SolverCall s;

  // Runs the analysis (phase 11) and then the factorisation (phase 22) once. The solves that
  // follow, by whichever road, read this one factor. The vectors passed here are placeholders of
  // the right length.
  Factored(int type_, int threads, int pivoting) : p(grid3d(8, type_)), type(type_), s(type_) {
    s.iparam[ip::use_caller_values] = 1;
    s.iparam[ip::ordering] = 2;
    s.iparam[ip::threads] = threads;
    s.iparam[ip::max_refinement] = 0;  // no refinement: the solves themselves are compared
    s.iparam[ip::perturbation] = symmetric_type(type) ? 8 : 13;
    s.iparam[ip::pivoting] = pivoting;
    std::vector<double> dummy(static_cast<size_t>(p.n), 0.0), x = dummy;
    EXPECT_EQ(s.call(11, p.n, p.a, p.ia, p.ja, &dummy, &x), 0);
    EXPECT_EQ(s.call(22, p.n, p.a, p.ia, p.ja, &dummy, &x), 0);
    // A perturbed pivot would mean the factor belongs to a slightly different matrix. With
    // refinement off nothing would correct that, and the residual bounds of 1e-14 in the tests
    // would lose their basis.
    EXPECT_EQ(s.iparam[ip::perturbed_pivots], 0);  // nothing perturbed
  }

  // Phase 33 with iparam(26) = parts and iparam(12) = transposed.
  std::vector<double> phase33(const std::vector<double>& b, int nrhs, int parts, int transposed) {
    s.nb = nrhs;
    s.iparam[ip::solve_parts] = parts;
    s.iparam[ip::transposed] = transposed;
    std::vector<double> bb = b, x(b.size(), 0.0);
    EXPECT_EQ(s.call(33, p.n, p.a, p.ia, p.ja, &bb, &x), 0);
    // Puts the settings back to one right-hand side and a complete, untransposed solve, so the
    // next call on s does not inherit those of this one.
    s.nb = 1;
    s.iparam[ip::solve_parts] = 0;
    s.iparam[ip::transposed] = 0;
    return x;
  }

  // The dispatcher of the factor's storage, with control words 73 and 68
  // set as a phase-33 call with iparam(26) = parts and iparam(12) =
  // transposed sets them.
  std::vector<double> dispatcher(const std::vector<double>& b, int nrhs, int parts, int transposed) {
    FactorView f(s);
    f.set_word(ci::solve_parts, parts);
    // Symmetric types have one solve for A and its transpose, so the transposed word is held at 0
    // for them whatever the caller asks.
    f.set_word(ci::transposed, symmetric_type(type) ? 0 : transposed);
    f.set_word(ci::solution_in_b, 0);
    const int n = p.n;
    std::vector<double> bb = b, x(b.size(), 0.0);
    // A flag, not a count: 0 for one right-hand side and 1 for more, so nrhs = 3 gives 1. The real
    // number goes in nrhs.
    const i32 multi = nrhs > 1 ? 1 : 0;
    std::vector<double> block_temp(static_cast<size_t>(n) * nrhs, 0.0);
    // A single right-hand side uses the work array already in the handle. Several need n * nrhs
    // entries, which are supplied locally.
    double* temp = multi ? block_temp.data() : f.temp;
    i32* comi_words = f.ctl->comi;
    if (symmetric_type(type)) {
      sssslv_velquor_(&multi, &nrhs, x.data(), bb.data(), f.perm, nullptr, f.xsuper, f.xlindx, f.lindx, f.xlnz,
                      f.lnz, f.xunz, f.unz, f.pivot, f.partial_offset, nullptr, f.sepcnt, nullptr, comi_words,
                      nullptr, temp, nullptr, f.scale, f.xpart);
    } else {
      ssnslv_velquor_(&multi, &nrhs, x.data(), bb.data(), f.perm, nullptr, f.xsuper, f.xlindx, f.lindx, f.xlnz,
                      f.lnz, f.xunz, f.unz, f.pivot, f.colpivot, f.partial_offset, nullptr, f.sepcnt, nullptr,
                      comi_words, nullptr, temp, nullptr, f.match_perm, f.scale, f.xpart);
    }
    // The words live in the handle that the phase-33 calls also use, so they are cleared again
    // once the dispatcher is done.
    f.set_word(ci::solve_parts, 0);
    f.set_word(ci::transposed, 0);
    EXPECT_EQ(bb, b);  // iparam(6) = 0: b is left alone
    return x;
  }

  // Gather, kernel and scatter called one by one (the road of a dispatcher),
  // the one-right-hand-side kernel for nrhs = 1 and the several-right-hand-
  // side kernel otherwise.
  std::vector<double> by_kernel(const std::vector<double>& b, int nrhs, int transposed, int pivoting) {
    FactorView f(s);
    const i32 n = p.n, zero = 0, one = 1, mt = type;
    const i32 trans = symmetric_type(type) ? 0 : transposed;
    const i32 matching = f.word(ci::matching_kind);
    const i32 threads = f.word(ci::threads), nsuper = f.word(ci::nsuper);
    // Both this and nparts are raised to at least 1, so a control word of 0 never reaches a kernel
    // as a zero leading dimension or a zero number of parts.
    const i32 ldtemp = std::max(f.word(ci::longest_column), 1);
    const i32 nparts = std::max(f.word(ci::parts), 1);
    const i32 subtree = f.word(ci::subtree_solve);
    // iparam(21) = 0 asks for diagonal pivoting only, and the LDL^T kernels take that as diagpiv =
    // 1, the opposite sense. Only the ldlt_diag_4t case sets it.
    const i32 diagpiv = pivoting == 0 ? 1 : 0;
    const i32 nschur = f.word(ci::schur_size);
    // info starts at a value no check accepts, so a kernel that returns without writing it fails
    // the test. fw and bw start at 0 and only reveal a kernel that changes them.
    i32 info = -7, fw = 0, bw = 0;
    std::vector<double> bb = b, x(b.size(), 0.0), temp(static_cast<size_t>(n) * nrhs, 0.0);
    double* t = nrhs == 1 ? f.temp : temp.data();
    // Symmetric types get a single word in place of the matching permutation, which is enough only
    // as long as gather and scatter do not index it for types 2 and -2.
    const i32* mp = symmetric_type(type) ? &one : f.match_perm;
    // Fills x with b permuted and scaled into factor order. The kernel then solves in place in x,
    // and the scatter at the end brings x back to the caller's order, so the three calls cannot be
    // swapped.
    psol_fwgath_velquor_(&trans, &threads, &n, &mt, &nrhs, x.data(), bb.data(), f.perm, mp, f.scale, &matching,
                         &zero, &zero, f.partial_offset, &zero);
    // Type 11 has separate column pivots, whereas type 1 passes the row pivot array in both
    // places. The symmetric branches do not use col.
    const i32* col = type == 11 ? f.colpivot : f.pivot;
    switch (type) {
      case 2:
        if (nrhs == 1) {
          blkslvs1_velquor_(&n, &threads, &nrhs, &ldtemp, &nsuper, &zero, f.xsuper, f.xlindx, f.lindx, f.xlnz,
                            f.lnz, f.pivot, x.data(), t, f.partial_offset, nullptr, f.sepcnt, nullptr, &nparts,
                            f.xpart, &subtree, &zero, &info, &fw, &bw, &zero, &nschur);
        } else {
          blkslvs_velquor_(&n, &nrhs, &ldtemp, &threads, &nsuper, &zero, f.xsuper, f.xlindx, f.lindx, f.xlnz,
                           f.lnz, f.pivot, x.data(), t, f.partial_offset, nullptr, f.sepcnt, nullptr, &nparts,
                           f.xpart, &zero, &info, &fw, &bw, &zero, &nschur);
        }
        break;
      case -2:
        (nrhs == 1 ? blkldlslvs1_velquor_ : blkldlslvs_velquor_)(
            &n, &threads, &nrhs, &ldtemp, &nsuper, &zero, f.xsuper, f.xlindx, f.lindx, f.xlnz, f.lnz, f.pivot,
            x.data(), t, f.partial_offset, nullptr, f.sepcnt, nullptr, &diagpiv, &nparts, f.xpart, &subtree, &zero,
            &info, &fw, &bw, &zero, &nschur);
        break;
      // Types 1 and 11 both end up here and differ in the kernel chosen and in col. trans is
      // passed to the kernel as well as to gather and scatter, and all three must agree on it.
      default:
        if (nrhs == 1) {
          (type == 11 ? blkslv1_unsym_velquor_ : blkslv1_velquor_)(
              &n, &threads, &nrhs, &ldtemp, &nsuper, &zero, f.xsuper, f.xlindx, f.lindx, f.xlnz, f.lnz, f.xunz,
              f.unz, f.pivot, col, x.data(), t, f.partial_offset, nullptr, f.sepcnt, nullptr, &nparts, f.xpart,
              &trans, &subtree, &zero, &info, &fw, &bw, &zero, &nschur);
        } else {
          (type == 11 ? blkslv_unsym_velquor_ : blkslv_velquor_)(
              &n, &nrhs, &ldtemp, &threads, &nsuper, &zero, f.xsuper, f.xlindx, f.lindx, f.xlnz, f.lnz, f.xunz,
              f.unz, f.pivot, col, x.data(), t, f.partial_offset, nullptr, f.sepcnt, nullptr, &nparts, f.xpart,
              &trans, &zero, &info, &fw, &bw, &zero, &nschur);
        }
    }
    EXPECT_EQ(info, 0);
    EXPECT_EQ(fw, 0);
    EXPECT_EQ(bw, 0);
    // The scatter gets scratch of its own instead of t, and n entries are passed even for several
    // right-hand sides. With solution_in_b at 0 the result stays in x.
    std::vector<double> scatter_temp(static_cast<size_t>(n), 0.0);
    psol_bwscat_velquor_(&trans, &zero, &threads, &n, &mt, &nrhs, x.data(), bb.data(), scatter_temp.data(), f.perm,
                         f.scale, mp, &nrhs, &matching, &zero, &zero, f.partial_offset, nullptr, &zero);
    return x;
  }
};

struct KindCase {
  const char* label;
  int type;
  int pivoting;  // iparam(21)
  int threads;
};

// GoogleTest finds this through argument-dependent lookup and prints the label. Without it a
// failing case would be shown as raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.label; }

// Each test instance builds its own Factored from the parameter, so the tests share no handle and
// can run in any order.
class SolveExports : public testing::TestWithParam<KindCase> {};

TEST_P(SolveExports, DispatcherAndKernelsReproducePhase33) {
  const KindCase c = GetParam();
  Factored f(c.type, c.threads, c.pivoting);
  const bool lu = !symmetric_type(c.type);
  // The LU kinds run both values of the transposed flag and the symmetric ones only 0, which with
  // one and three right-hand sides makes four solves or two per factor.
  for (int transposed : lu ? std::vector<int>{0, 1} : std::vector<int>{0}) {
    for (int nrhs : {1, 3}) {
      const std::vector<double> b = some_rhs(f.p.n, nrhs);
      const std::vector<double> ref = f.phase33(b, nrhs, 0, transposed);
      // The reference is measured against the matrix itself first. Otherwise the two comparisons
      // below could agree on a common wrong answer.
      EXPECT_LT(scaled_residual(f.p, c.type, ref, b, transposed != 0), 1e-14);
      const std::vector<double> via_dispatcher = f.dispatcher(b, nrhs, 0, transposed);
      // The pivoting setting is handed over separately because by_kernel derives diagpiv from it
      // and Factored does not store it.
      const std::vector<double> via_kernel = f.by_kernel(b, nrhs, transposed, c.pivoting);
      EXPECT_LT(relative_difference(ref, via_dispatcher), 1e-13) << "nrhs " << nrhs << " trans " << transposed;
      EXPECT_LT(relative_difference(ref, via_kernel), 1e-13) << "nrhs " << nrhs << " trans " << transposed;
      EXPECT_LT(scaled_residual(f.p, c.type, via_kernel, b, transposed != 0), 1e-14);
    }
  }
}

TEST_P(SolveExports, ForwardPartThenBackwardPartGiveTheSolution) {
  const KindCase c = GetParam();
  Factored f(c.type, c.threads, c.pivoting);
  const bool lu = !symmetric_type(c.type);
  for (int transposed : lu ? std::vector<int>{0, 1} : std::vector<int>{0}) {
    // The split solve is tried with one right-hand side only.
    const std::vector<double> b = some_rhs(f.p.n, 1);
    // iparam(26) = 1 leaves the forward result L^-1 P^T b in factor order...
    const std::vector<double> forward = f.dispatcher(b, 1, 1, transposed);
    EXPECT_LT(relative_difference(f.phase33(b, 1, 1, transposed), forward), 1e-13);
    // ... and iparam(26) = 2 on it finishes the solve.
    const std::vector<double> x = f.dispatcher(forward, 1, 2, transposed);
    // The second dispatcher call sees nothing of b except through the forward vector, so matching
    // the complete solve shows that this vector carries all the backward part needs.
    EXPECT_LT(relative_difference(f.phase33(b, 1, 0, transposed), x), 1e-13);
    EXPECT_LT(scaled_residual(f.p, c.type, x, b, transposed != 0), 1e-14) << "trans " << transposed;
  }
}

// The last argument names each instance by its label. GoogleTest requires these names to be unique
// and to consist of letters, digits and underscores, so a label with a hyphen or a space would be
// rejected.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SolveExports,
    testing::Values(KindCase{"cholesky_1t", 2, 1, 1}, KindCase{"cholesky_4t", 2, 1, 4},
                    KindCase{"ldlt_bk_1t", -2, 1, 1}, KindCase{"ldlt_bk_4t", -2, 1, 4},
                    KindCase{"ldlt_diag_4t", -2, 0, 4}, KindCase{"lu_1t", 1, 1, 1}, KindCase{"lu_4t", 1, 1, 4},
                    KindCase{"lu_complete_1t", 11, 1, 1}, KindCase{"lu_complete_4t", 11, 1, 4}),
    [](const testing::TestParamInfo<KindCase>& i) { return std::string(i.param.label); });

// The complex gather and scatter: scaling multiplies both parts and never
// conjugates; the transposed LU solve enters through the column factors and
// leaves through the matching and the row factors.
TEST(SolveExportsComplex, GatherAndScatterPermuteAndScaleComplexValues) {
  const i32 n = 3, nrhs = 1, zero = 0, one = 1, threads = 1;
  // Both permutations are one-based and move all three entries, so a skipped or inverted
  // permutation changes the result. scale holds n column factors (2, 3, 4) followed by n row
  // factors (5, 6, 7), all different.
  const std::vector<i32> perm{3, 1, 2}, match{2, 3, 1};
  const std::vector<double> scale{2.0, 3.0, 4.0, 5.0, 6.0, 7.0};
  const std::vector<double> b{1.0, -1.0, 2.0, -2.0, 3.0, -3.0};  // (1-i, 2-2i, 3-3i)
  for (i32 type : {6, 13}) {
    for (i32 trans : {0, 1}) {
      // Type 6 is symmetric, so there is no separate transposed solve to check.
      if (type == 6 && trans == 1) continue;
      std::vector<double> x(6, 0.0);
      c_psol_fwgath_velquor_(&trans, &threads, &n, &type, &nrhs, x.data(), b.data(), perm.data(), match.data(),
                             scale.data(), &one, &zero, &zero, nullptr, &zero);
      for (int i = 0; i < n; ++i) {
        // The plain LU solve gathers by rows: for i = 0, perm gives 3, match[2] gives 1 and the
        // factor is 5, so x starts with 5 - 5i. In the other cases r stays 3 with column factor 4,
        // and x starts with 12 - 12i.
        const bool rows = type == 13 && trans == 0;
        const int r = rows ? match[perm[i] - 1] : perm[i];
        const double s = scale[(rows ? n : 0) + r - 1];
        // The message prints the three numbers without separators, so 1310 means type 13, trans 1,
        // i 0.
        EXPECT_DOUBLE_EQ(x[2 * i], b[2 * (r - 1)] * s) << type << trans << i;
        EXPECT_DOUBLE_EQ(x[2 * i + 1], b[2 * (r - 1) + 1] * s) << type << trans << i;
      }
      // The scatter back into b (iparam(6) = 1).
      std::vector<double> out(6, 0.0), temp(6, 0.0);
      c_psol_bwscat_velquor_(&trans, &one, &threads, &n, &type, &nrhs, x.data(), out.data(), temp.data(),
                             perm.data(), scale.data(), match.data(), &nrhs, &one, &zero, &zero, nullptr, nullptr,
                             &zero);
      for (int i = 0; i < n; ++i) {
        // The condition on trans is the reverse of the gather's. For type 13 with trans 1 and i =
        // 0, x holds 12 - 12i, r is 1 and the row factor is 5, so the first entry of out is 60 -
        // 60i. With trans 0, 5 - 5i goes to entry 3 as 20 - 20i.
        const bool rows = type == 13 && trans != 0;
        const int r = rows ? match[perm[i] - 1] : perm[i];
        const double s = scale[(rows ? n : 0) + r - 1];
        // The target index is permuted here, where the gather permuted the source. x is read after
        // the call, so the check also relies on the scatter leaving x unchanged when it writes to
        // b.
        EXPECT_DOUBLE_EQ(out[2 * (r - 1)], x[2 * i] * s) << type << trans << i;
        EXPECT_DOUBLE_EQ(out[2 * (r - 1) + 1], x[2 * i + 1] * s) << type << trans << i;
      }
    }
  }
}

}  // namespace
