// The mixed-precision mode (iparam(29) = 1) beside the double path: the
// partial solves (iparam(31), both layouts) give the double path's marked
// entries to float accuracy; the single-precision kernels called through
// their positional lists with the arrays of an analysis give the public
// float factor and, between the double gather and scatter and the in-place
// conversions, the public float solve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "../support/numerics.hpp"
#include "kernel_exports_fixture.hpp"

using i32 = std::int32_t;
using i64 = std::int64_t;

extern "C" {
// C linkage carries no parameter types, so the linker accepts any argument list under these names.
// The declarations here are the only check the compiler has, and a list in the wrong order still
// links and then hands a kernel the wrong arrays. Every argument, scalars included, goes by
// address. The matrix values, eps and scale stay double, while the factor lnz and the work array
// temp are float.
void blkldl_32_velquor_(const i32* ia, const i32* ja, const double* a, const i32* nsuper, const i32* threads,
                        const i32* n, const i64* nnzl, const i64* lindx_len, const i64* xlindx, const i32* lindx,
                        const i64* xlnz, float* lnz, i32* pivot, i32* indmap, i32* relind, float* temp,
                        const i32* temp_size, const i32* pnlsch, const i32* nmod, i32* link, const i32* snode,
                        const i32* xsuper, i32* length, i32* error, i32* npert, const double* eps, const i32* diagpiv,
                        i32* npos, i32* nneg, const i32* logdet_switch, double* logdet, const i32* xamap,
                        const i64* amap, const double* scale, const i32* luperm, const i32* amap_row, const i32* perm,
                        const i32*, const i32* scaling, i32* cleared, const i32* parts, const i32*, const i32* schur,
                        i32* schur_count);
// The list shared by the two parallel LDL^T kernels. Unlike the sequential declaration it takes
// pnlsch as writable, and it inserts the slot and separator arrays between logdet and xamap.
#define VQ_LDL_32_PAR                                                                                            \
  const i32 *ia, const i32 *ja, const double *a, const i32 *nsuper, const i32 *threads, const i32 *n,           \
      const i64 *nnzl, const i64 *lindx_len, const i64 *xlindx, const i32 *lindx, const i64 *xlnz, float *lnz,  \
      i32 *pivot, i32 *indmap, i32 *relind, float *temp, const i32 *temp_size, i32 *pnlsch, const i32 *nmod,   \
      i32 *link, const i32 *snode, const i32 *xsuper, i32 *length, i32 *error, i32 *npert, const double *eps,  \
      const i32 *diagpiv, i32 *npos, i32 *nneg, const i32 *logdet_switch, double *logdet, i32 *slotbeg,        \
      const i32 *slot_count, const i32 *parts, i32 *xpart, i32 *snstate, i32 *sepnext, i32 *pointers,          \
      i32 *entries, i32 *offsets, i32 *slotsrc, i32 *slotoff, const i32 *xamap, const i64 *amap,               \
      const double *scale, const i32 *luperm, const i32 *amap_row, const i32 *perm, const i32 *spare49,        \
      const i32 *scaling, const i32 *iparam24
// The tails differ: this kernel takes the exact switch and returns a Schur count, while the exact
// kernel below ends at schur and returns no count. A caller of the latter has to supply the count
// itself.
void blkldl_32_risc_velquor_(VQ_LDL_32_PAR, const i32* exact, const i32* schur, i32* schur_count);
void blkldl_32_exact_velquor_(VQ_LDL_32_PAR, const i32* schur);
#undef VQ_LDL_32_PAR
// The sequential LU list carries a second set of arrays for U (nnzu, xunz, unz, xamap_u, amap_u)
// and a separate pivot_col. Sharing one list gives both kernels the same function type, which lets
// the test pick one of them with a conditional expression.
#define VQ_LU_32_SEQ                                                                                             \
  const i32 *ia, const i32 *ja, const double *a, const i32 *nsuper, const i32 *threads, const i32 *n,           \
      const i64 *nnzl, const i64 *lindx_len, const i64 *nnzu, const i64 *xlindx, const i32 *lindx,             \
      const i64 *xlnz, float *lnz, const i64 *xunz, float *unz, i32 *pivot, i32 *pivot_col, i32 *indmap,       \
      i32 *relind, float *temp, const i32 *temp_size, const i32 *pnlsch, const i32 *nmod, i32 *link,           \
      const i32 *snode, const i32 *xsuper, i32 *length, i32 *error, i32 *npert, const double *eps,             \
      const i32 *xamap, const i32 *xamap_u, const i64 *amap, const i64 *amap_u, const i32 *luperm,            \
      const double *scale, const i32 *amap_row, const i32 *, const i32 *, const i32 *scaling, i32 *cleared,    \
      const i32 *, const i32 *, const i32 *schur, i32 *schur_count
void blklu_32_velquor_(VQ_LU_32_SEQ);
void blklu_32_unsym_velquor_(VQ_LU_32_SEQ);
#undef VQ_LU_32_SEQ
// The order of the scheduling arrays is not that of the LDL^T list: here pointers, entries,
// offsets, slotsrc and slotoff come before parts, xpart, snstate and sepnext, there they come
// after. Nearly all of them are i32 pointers, so a call copied from one family to the other would
// compile.
#define VQ_LU_32_PAR                                                                                             \
  const i32 *ia, const i32 *ja, const double *a, const i32 *nsuper, const i32 *threads, const i32 *n,           \
      const i64 *nnzl, const i64 *lindx_len, const i64 *nnzu, const i64 *xlindx, const i32 *lindx,             \
      const i64 *xlnz, float *lnz, const i64 *xunz, float *unz, i32 *pivot, i32 *pivot_col, i32 *indmap,       \
      i32 *relind, float *temp, const i32 *temp_size, i32 *pnlsch, const i32 *nmod, i32 *link,                 \
      const i32 *snode, const i32 *xsuper, i32 *length, i32 *error, i32 *npert, const double *eps,             \
      i32 *slotbeg, const i32 *slot_count, i32 *pointers, i32 *entries, i32 *offsets, i32 *slotsrc,            \
      i32 *slotoff, const i32 *parts, i32 *xpart, i32 *snstate, i32 *sepnext, const i32 *xamap,                \
      const i32 *xamap_u, const i64 *amap, const i64 *amap_u, const i32 *luperm, const double *scale,          \
      const i32 *amap_row, const i32 *, const i32 *, const i32 *scaling, const i32 *iparam24,                  \
      const i32 *exact, const i32 *schur, i32 *schur_count
void blklu_32_risc_velquor_(VQ_LU_32_PAR);
void blklu_32_unsym_risc_velquor_(VQ_LU_32_PAR);
#undef VQ_LU_32_PAR

// The order starts n, nthreads, nrhs, ldtemp, and the one-column and the several-column LDL^T
// solve share it, so a single call expression serves both. The factor is read only, and x is
// overwritten in place.
#define VQ_LDLT_32_SOLVE                                                                                        \
  const i32 *n, const i32 *nthreads, const i32 *nrhs, const i32 *ldtemp, const i32 *nsuper, const i32 *cw22,   \
      const i32 *xsuper, const i64 *xlindx, const i32 *lindx, const i64 *xlnz, const float *lnz,              \
      const i32 *pivot, float *x, float *temp, const i32 *partial_offset, const void *spare16,                \
      const i32 *sepcnt, const void *spare20, const i32 *diagpiv, const i32 *nparts, const i32 *xpart,        \
      const i32 *subtree, const i32 *solve_parts, i32 *info, i32 *fw_tail, i32 *bw_tail, const i32 *partial,   \
      const i32 *nschur
void blkldlslvs_32_velquor_(VQ_LDLT_32_SOLVE);
void blkldlslvs1_32_velquor_(VQ_LDLT_32_SOLVE);
#undef VQ_LDLT_32_SOLVE
// The several-column LU solves start n, nrhs, ldtemp, nthreads, with the thread count last of the
// four, and have no subtree argument.
#define VQ_LU_32_SEVERAL                                                                                       \
  const i32 *n, const i32 *nrhs, const i32 *ldtemp, const i32 *nthreads, const i32 *nsuper, const i32 *cw22,   \
      const i32 *xsuper, const i64 *xlindx, const i32 *lindx, const i64 *xlnz, const float *lnz,              \
      const i64 *xunz, const float *unz, const i32 *pivot, const i32 *colpivot, float *x, float *temp,        \
      const i32 *partial_offset, const void *spare16, const i32 *sepcnt, const void *spare20,                 \
      const i32 *nparts, const i32 *xpart, const i32 *trans, const i32 *solve_parts, i32 *info, i32 *fw_tail,  \
      i32 *bw_tail, const i32 *partial, const i32 *nschur
// The one-column LU solves start n, nthreads, nrhs, ldtemp and take subtree after trans. The first
// arguments are all const i32 pointers, so mixing up this list and the previous one at the front
// gives no compile error by itself.
#define VQ_LU_32_ONE                                                                                           \
  const i32 *n, const i32 *nthreads, const i32 *nrhs, const i32 *ldtemp, const i32 *nsuper, const i32 *cw22,   \
      const i32 *xsuper, const i64 *xlindx, const i32 *lindx, const i64 *xlnz, const float *lnz,              \
      const i64 *xunz, const float *unz, const i32 *pivot, const i32 *colpivot, float *x, float *temp,        \
      const i32 *partial_offset, const void *spare16, const i32 *sepcnt, const void *spare20,                 \
      const i32 *nparts, const i32 *xpart, const i32 *trans, const i32 *subtree, const i32 *solve_parts,       \
      i32 *info, i32 *fw_tail, i32 *bw_tail, const i32 *partial, const i32 *nschur
void blkslv_32_velquor_(VQ_LU_32_SEVERAL);
void blkslv_32_unsym_velquor_(VQ_LU_32_SEVERAL);
void blkslv1_32_velquor_(VQ_LU_32_ONE);
void blkslv1_32_unsym_velquor_(VQ_LU_32_ONE);
#undef VQ_LU_32_SEVERAL
#undef VQ_LU_32_ONE
// The gather reads b and writes x, both in double. It runs before the rounding to float, so
// permutation and scaling see the full right-hand side.
void psol_fwgath_velquor_(const i32* trans, const i32* nthreads, const i32* n, const i32* matrix_type,
                          const i32* nrhs, double* x, const double* b, const i32* perm, const i32* match_perm,
                          const double* scale, const i32* matching, const i32* solve_parts, const i32* k,
                          const i32* partial_offset, const i32* partial);
// The scatter can write b as well as x, depending on solution_in_b, so both are non-const here,
// and it needs a double work array of its own.
void psol_bwscat_velquor_(const i32* trans, const i32* solution_in_b, const i32* nthreads, const i32* n,
                          const i32* matrix_type, const i32* nrhs, double* x, double* b, double* temp,
                          const i32* perm, const double* scale, const i32* match_perm, const i32* ncolpass,
                          const i32* matching, const i32* solve_parts, const i32* k, const i32* partial_offset,
                          const void* spare16, const i32* partial);
// Callers pass x64 and x32 as two views of one buffer: the conversion happens in place, and tmp is
// the only separate storage. Between the two calls the buffer holds floats and must not be read as
// double.
void convert64_32_velquor_(const int* n, const int* nb, double* x64, double* tmp, float* x32);
void convert32_64_velquor_(const int* n, const int* nb, double* x64, double* tmp, float* x32);
}

namespace {

using velquor::test::KernelArrays;
using velquor::test::SolverCall;
using velquor::test::ThreadsAsRequested;

// Named objects, because the kernels take even constant switches by address and a literal has
// none.
const i32 zero = 0, one = 1;

// Decides three things that have to agree: whether only the upper triangle is stored, how the view
// mirrors it, and which perturbation exponent is set. The cases of this file use types -2, 1 and
// 11.
bool symmetric_type(int type) { return type == -2; }

// A matrix in compressed rows with one-based ia and ja. For type -2 only the diagonal and the
// entries right of it are stored.
struct Problem {
  int n = 0;
  int type = 0;
  std::vector<int> ia, ja;
  std::vector<double> a;

  // The view borrows the vectors of this object, so it is valid only while the Problem lives and
  // its arrays are not resized. For type -2 the mirror flag makes products and residuals count
  // each stored off-diagonal entry on both sides.
  vqsupport::CsrView<double> view() const {
    return {n, ia.data(), ja.data(), a.data(),
            symmetric_type(type) ? vqsupport::Mirror::symmetric : vqsupport::Mirror::none};
  }
};

// 7-point operator on a k^3 grid: indefinite (a shift inside the spectrum)
// for type -2, with an unsymmetric convection term for the LU types.
Problem grid3d(int k, int type) {
  Problem p;
  p.n = k * k * k;
  p.type = type;
  const bool upper = symmetric_type(type);
  // The convection term makes the two couplings along i differ: -1.3 to the previous plane and
  // -0.7 to the next. It has to be zero for type -2, where one stored entry stands for both.
  const double c = upper ? 0.0 : 0.3;
  // For type -2 the diagonal is about 4.7. The smallest eigenvalue of the unshifted operator is 6
  // - 6 cos(pi / (k + 1)), about 0.29 for k = 9, so the shift of 1.3 makes it negative. For the LU
  // types the diagonal is at least 6.4 against off-diagonal magnitudes of at most 6 in a row, so
  // those matrices are strictly diagonally dominant.
  const double shift = type == -2 ? 1.3 : -0.4;
  // One-based row number with l running fastest: for k = 7 the point (1, 2, 3) is (1 * 7 + 2) * 7
  // + 3 + 1 = 67.
  auto id = [k](int i, int j, int l) { return (i * k + j) * k + l + 1; };
  p.ia.push_back(1);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j)
      for (int l = 0; l < k; ++l) {
        const int row = id(i, j, l);
        auto add = [&](int col, double v) {
          // For type -2 the neighbours before the diagonal are dropped here, so the calls below
          // can list all seven points for every type.
          if (upper && col < row) return;
          p.ja.push_back(col);
          p.a.push_back(v);
        };
        // The calls go in ascending column order, row - k*k, row - k, row - 1, row, row + 1, row +
        // k, row + k*k, which leaves the columns of a row sorted without a separate sort. Keep
        // this order when adding a coupling.
        if (i > 0) add(id(i - 1, j, l), -1.0 - c);
        if (j > 0) add(id(i, j - 1, l), -1.0);
        if (l > 0) add(id(i, j, l - 1), -1.0);
        // The small term that depends on the row gives neighbouring diagonal entries different
        // values, so an entry taken from a neighbouring row does not go unnoticed.
        add(row, 6.0 - shift + 0.01 * (row % 5));
        if (l + 1 < k) add(id(i, j, l + 1), -1.0);
        if (j + 1 < k) add(id(i, j + 1, l), -1.0);
        if (i + 1 < k) add(id(i + 1, j, l), -1.0 + c);
        // Closes the row with the one-based start of the next one. Row 1 for k = 7 holds columns
        // 1, 2, 8 and 50, so the second entry of ia is 5.
        p.ia.push_back(static_cast<int>(p.ja.size()) + 1);
      }
  return p;
}

void set_common(SolverCall& s, int type, int single, int pivoting) {
  s.iparam[ip::use_caller_values] = 1;
  s.iparam[ip::single_precision] = single;
  // The exponents 8 and 13 correspond to the eps of 1e-8 and 1e-13 that the factor test passes to
  // the kernels directly. Changing one side alone would compare factors made under different pivot
  // thresholds.
  s.iparam[ip::perturbation] = symmetric_type(type) ? 8 : 13;
  s.iparam[ip::pivoting] = pivoting;
  // With scaling and matching off, the direct kernel calls can pass null for the scale array and
  // zero for the scaling switch and still describe the factorization the public entry makes.
  s.iparam[ip::scaling] = 0;
  s.iparam[ip::matching] = 0;
}

// ---------------------------------------------------------------- partial solves

struct PartialCase {
  // The label becomes part of the test name, so it has to be unique within its suite and made of
  // letters, digits and underscores.
  const char* label;
  int type;
  int mode;  // iparam(31): 1 the full layout, 2 the compact one
  int nb;
  int threads;
};

// Makes a failure report show the label; without it the framework would print the bytes of the
// struct.
void PrintTo(const PartialCase& c, std::ostream* os) { *os << c.label; }

class MixedPrecisionPartial : public ::testing::TestWithParam<PartialCase> {};

// Every fifth unknown marked, b nonzero only there: the float factor's
// partial solve gives the marked entries of the double partial solve (and
// of the full double solve) to float accuracy, in the layout asked for; a
// partial solve is not refined, so the refinement asked for changes
// nothing.
TEST_P(MixedPrecisionPartial, MarkedEntriesMatchTheDoublePath) {
  // Declared before the first solver call and held to the end of the test, so it covers every
  // factorization and solve below.
  ThreadsAsRequested all_threads;
  const PartialCase c = GetParam();
  Problem p = grid3d(7, c.type);
  const int n = p.n, nb = c.nb;
  std::vector<int> marks(static_cast<size_t>(n), 0), marked;
  // Zero-based rows 2, 7, ..., 342 of the 343 unknowns, 69 in all. The list marked keeps them in
  // ascending order, and position j in it is row j of the compact layout.
  for (int i = 2; i < n; i += 5) {
    marks[i] = 1;
    marked.push_back(i);
  }
  const int k = static_cast<int>(marked.size());
  std::vector<double> full_b(static_cast<size_t>(n) * nb, 0.0);
  // The values are nonzero and change with the column (1 to 4 in the first, 2 to 5 in the second),
  // so a dropped entry or a swapped column changes the solution.
  for (int col = 0; col < nb; ++col)
    for (int j = 0; j < k; ++j) full_b[static_cast<size_t>(col) * n + marked[j]] = 1.0 + j % 4 + col;

  // The full double solve.
  SolverCall full(c.type);
  set_common(full, c.type, 0, 1);
  full.nb = nb;
  std::vector<double> fb = full_b, fx(fb.size(), 0.0);
  ASSERT_EQ(full.call(13, n, p.a, p.ia, p.ja, &fb, &fx), 0);

  // The leading dimension of b and x: 343 in the full layout, 69 in the compact one. With three
  // right-hand sides the compact x therefore holds 207 values, not 1029.
  const int ld = c.mode == 1 ? n : k;
  std::vector<double> results[2];
  // The loop value is both the setting of iparam(29) and the index into results, so results[0] is
  // the double run and results[1] the float one.
  for (int single : {0, 1}) {
    SolverCall s(c.type);
    set_common(s, c.type, single, 1);
    s.iparam[ip::threads] = c.threads;
    s.iparam[ip::partial_solve] = c.mode;
    // Refinement is requested on purpose: the check for zero steps after the call would prove
    // nothing if none had been asked for.
    s.iparam[ip::max_refinement] = 3;
    s.nb = nb;
    // The marks travel in the permutation argument. Each run gets a fresh copy because the call
    // receives a pointer to non-const data.
    std::vector<int> perm = marks;
    std::vector<double> b;
    if (c.mode == 1) {
      b = full_b;
    } else {
      // Packs the marked rows of each column together: entry 1 of the compact column is row 7 of
      // the full one.
      for (int col = 0; col < nb; ++col)
        for (int j = 0; j < k; ++j) b.push_back(full_b[static_cast<size_t>(col) * n + marked[j]]);
    }
    const std::vector<double> b0 = b;
    // The filler of -7 makes a marked entry the solve failed to write stand out in the comparison.
    std::vector<double> x(b.size(), -7.0);
    ASSERT_EQ(s.call(13, n, p.a, p.ia, p.ja, &b, &x, &perm), 0) << "single " << single;
    EXPECT_EQ(b, b0);
    EXPECT_EQ(s.iparam[ip::refinement_steps], 0);
    std::vector<double>& r = results[single];
    // Brings both layouts to the compact order before comparing, so the checks below do not depend
    // on the mode.
    for (int col = 0; col < nb; ++col)
      for (int j = 0; j < k; ++j) r.push_back(x[static_cast<size_t>(col) * ld + (c.mode == 1 ? marked[j] : j)]);
  }
  std::vector<double> want;
  for (int col = 0; col < nb; ++col)
    for (int j = 0; j < k; ++j) want.push_back(fx[static_cast<size_t>(col) * n + marked[j]]);
  // Ties the double partial solve to the full solve first. Without this, the float comparison
  // could pass with both partial solves wrong in the same way.
  EXPECT_LT(vqsupport::relative_difference(want, results[0]), 1e-12);
  const double d = vqsupport::relative_difference(results[0], results[1]);
  EXPECT_LT(d, 2e-5);
  EXPECT_GT(d, 0.0);  // the float factor did the work
}

// The digit ending a label, or standing before _threads, is the number of right-hand sides, not of
// threads: lu_compact_3 has three columns and runs on two threads.
INSTANTIATE_TEST_SUITE_P(
    Layouts, MixedPrecisionPartial,
    ::testing::Values(PartialCase{"ldlt_compact_1", -2, 2, 1, 1}, PartialCase{"ldlt_compact_3_threads", -2, 2, 3, 3},
                      PartialCase{"ldlt_full_3", -2, 1, 3, 1}, PartialCase{"lu_compact_1", 1, 2, 1, 1},
                      PartialCase{"lu_compact_3", 1, 2, 3, 2}, PartialCase{"lu_complete_compact_1", 11, 2, 1, 1},
                      PartialCase{"lu_complete_compact_3", 11, 2, 3, 1},
                      PartialCase{"lu_complete_full_1", 11, 1, 1, 1}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- factor kernels

enum class Kernel { ldl_seq, ldl_risc, ldl_exact, lu_seq, lu_unsym_seq, lu_risc, lu_unsym_risc };

// The kernel and the type have to fit each other: the ldl kernels go with -2, lu with 1 and
// lu_unsym with 11. The test does not check this pairing. The schedule is used twice, in the
// public call and as the iparam24 argument of the parallel kernels.
struct FactorCase {
  const char* label;
  Kernel kernel;
  int type;
  int pivoting;
  int schedule;
  int threads;
};

void PrintTo(const FactorCase& c, std::ostream* os) { *os << c.label; }

class MixedPrecisionFactorExports : public ::testing::TestWithParam<FactorCase> {};

// Float factors lie packed in storage declared as double, two to an element. The count is in
// floats, so 5 entries occupy 3 doubles, and the storage has to hold at least that many.
std::vector<float> floats(const double* storage, i64 count) {
  const float* f = reinterpret_cast<const float*>(storage);
  return std::vector<float>(f, f + count);
}

// Each float kernel, called with the arrays of the analysis, writes the
// public float factor: bit for bit for the sequential kernels and in exact
// order, to float rounding in the dynamic and subtree schedules; the
// LDL^T kernels give the public inertia.
TEST_P(MixedPrecisionFactorExports, KernelWritesThePublicFloatFactor) {
  ThreadsAsRequested all_threads;
  const FactorCase c = GetParam();
  const bool exact = c.kernel == Kernel::ldl_exact;
  const bool ldl = c.kernel == Kernel::ldl_seq || c.kernel == Kernel::ldl_risc || exact;
  // Separates the kernels compared bit for bit from those whose updates may arrive in varying
  // order. The exact kernel is not in this set but is held to the same bits below.
  const bool sequential = c.kernel == Kernel::ldl_seq || c.kernel == Kernel::lu_seq || c.kernel == Kernel::lu_unsym_seq;
  Problem p = grid3d(9, c.type);
  SolverCall s(c.type);
  set_common(s, c.type, 1, c.pivoting);
  s.iparam[ip::ordering] = 2;
  s.iparam[ip::threads] = c.threads;
  s.iparam[ip::schedule] = c.schedule;
  // Both switches are set before phase 11, because the kernel works from the arrays that analysis
  // produces.
  if (exact) {
    s.iparam[ip::subtree_solve] = 1;
    s.iparam[ip::exact_order] = 1;
  }
  ASSERT_EQ(s.call(11, p.n, p.a, p.ia, p.ja), 0);
  // Taken after the analysis and before the public factorization: w supplies the structure and the
  // output buffers for the direct call, while stored, taken after phase 22, gives access to the
  // public factor.
  KernelArrays w(s, c.threads, 1);
  ASSERT_EQ(s.call(22, p.n, p.a, p.ia, p.ja), 0);
  // A replaced pivot would make the comparison depend on the perturbation as well. The direct
  // kernel call is held to the same count of zero below.
  ASSERT_EQ(s.iparam[ip::perturbed_pivots], 0);
  KernelArrays stored(s, c.threads, 1);
  // Compares addresses, not contents: phase 22 must have left the analysis arrays in place, since
  // w still points into them.
  ASSERT_EQ(w.xsuper, stored.xsuper);

  // The work buffers are allocated as double and used as float, so the kernel writes the same
  // packed form that the public factor is stored in.
  auto* lnz = reinterpret_cast<float*>(w.lnz.data());
  auto* unz = reinterpret_cast<float*>(w.unz.data());
  auto* temp = reinterpret_cast<float*>(w.temp.data());
  // The starting values are ones a successful run does not leave behind: an error of -9 or a
  // cleared of 7 after the call means the kernel never set it.
  i32 error = -9, npert = -1, npos = -1, nneg = -1, cleared = 7, schur_count = -1;
  double logdet = 5.0;
  // The kernel's switch is the inverse of the public one: pivoting 0 gives diagpiv 1, pivoting 1
  // gives diagpiv 0.
  const i32 diagpiv = c.pivoting == 0 ? 1 : 0, iparam24 = c.schedule, exact_flag = exact ? 1 : 0;
  const double eps = symmetric_type(c.type) ? 1e-8 : 1e-13;
  switch (c.kernel) {
    case Kernel::ldl_seq:
      // The sequential kernel gets a thread count of one regardless of the case. The null
      // arguments are the scale and row map, unused with scaling off, and the two unnamed
      // parameters.
      blkldl_32_velquor_(p.ia.data(), p.ja.data(), p.a.data(), &w.nsuper, &one, &w.n, &w.nnzl, &w.lindx_len,
                         w.xlindx, w.lindx, w.xlnz, lnz, w.pivot.data(), w.indmap.data(), w.relind.data(), temp,
                         &w.temp_size, w.pnlsch.data(), w.nmod, w.link.data(), w.snode, w.xsuper, w.length.data(),
                         &error, &npert, &eps, &diagpiv, &npos, &nneg, &zero, &logdet, w.xamap, w.amap, nullptr,
                         w.luperm, nullptr, w.perm, nullptr, &zero, &cleared, &w.parts, nullptr, &zero, &schur_count);
      EXPECT_EQ(cleared, 0);
      break;
    case Kernel::ldl_risc:
      // The parallel kernel takes the thread count the arrays were built for, together with the
      // slot, queue and separator arrays sized by w. In this branch exact_flag is 0, as it is set
      // only for the exact kernel.
      blkldl_32_risc_velquor_(p.ia.data(), p.ja.data(), p.a.data(), &w.nsuper, &w.threads, &w.n, &w.nnzl,
                              &w.lindx_len, w.xlindx, w.lindx, w.xlnz, lnz, w.pivot.data(), w.indmap.data(),
                              w.relind.data(), temp, &w.temp_size, w.pnlsch.data(), w.nmod, w.link.data(), w.snode,
                              w.xsuper, w.length.data(), &error, &npert, &eps, &diagpiv, &npos, &nneg, &zero, &logdet,
                              w.slotbeg.data(), &w.slot_count, &w.parts, w.xpart.data(), w.snstate.data(),
                              w.sepnext.data(), w.pointers.data(), w.entries.data(), w.offsets.data(),
                              w.slotsrc.data(), w.slotoff.data(), w.xamap, w.amap, nullptr, w.luperm, nullptr, w.perm,
                              nullptr, &zero, &iparam24, &exact_flag, &zero, &schur_count);
      break;
    case Kernel::ldl_exact:
      blkldl_32_exact_velquor_(p.ia.data(), p.ja.data(), p.a.data(), &w.nsuper, &w.threads, &w.n, &w.nnzl,
                               &w.lindx_len, w.xlindx, w.lindx, w.xlnz, lnz, w.pivot.data(), w.indmap.data(),
                               w.relind.data(), temp, &w.temp_size, w.pnlsch.data(), w.nmod, w.link.data(), w.snode,
                               w.xsuper, w.length.data(), &error, &npert, &eps, &diagpiv, &npos, &nneg, &zero,
                               &logdet, w.slotbeg.data(), &w.slot_count, &w.parts, w.xpart.data(), w.snstate.data(),
                               w.sepnext.data(), w.pointers.data(), w.entries.data(), w.offsets.data(),
                               w.slotsrc.data(), w.slotoff.data(), w.xamap, w.amap, nullptr, w.luperm, nullptr,
                               w.perm, nullptr, &zero, &iparam24, &zero);
      // This kernel has no Schur count in its list, so the value is set here to let the common
      // check after the switch hold for every branch.
      schur_count = 0;
      break;
    // The conditional picks the function and the one argument list serves both. The column pivots
    // are passed to either kernel but compared only for the unsym ones.
    case Kernel::lu_seq:
    case Kernel::lu_unsym_seq:
      (c.kernel == Kernel::lu_seq ? blklu_32_velquor_ : blklu_32_unsym_velquor_)(
          p.ia.data(), p.ja.data(), p.a.data(), &w.nsuper, &one, &w.n, &w.nnzl, &w.lindx_len, &w.nnzu, w.xlindx,
          w.lindx, w.xlnz, lnz, w.xunz, unz, w.pivot.data(), w.pivot_col.data(), w.indmap.data(), w.relind.data(),
          temp, &w.temp_size, w.pnlsch.data(), w.nmod, w.link.data(), w.snode, w.xsuper, w.length.data(), &error,
          &npert, &eps, w.xamap, w.xamap_u, w.amap, w.amap_u, w.luperm, nullptr, nullptr, nullptr, nullptr, &zero,
          &cleared, nullptr, nullptr, &zero, &schur_count);
      EXPECT_EQ(cleared, 0);
      break;
    // Note the changed order against the LDL^T call: the queue and slot arrays come first, then
    // parts, xpart, snstate and sepnext.
    case Kernel::lu_risc:
    case Kernel::lu_unsym_risc:
      (c.kernel == Kernel::lu_risc ? blklu_32_risc_velquor_ : blklu_32_unsym_risc_velquor_)(
          p.ia.data(), p.ja.data(), p.a.data(), &w.nsuper, &w.threads, &w.n, &w.nnzl, &w.lindx_len, &w.nnzu,
          w.xlindx, w.lindx, w.xlnz, lnz, w.xunz, unz, w.pivot.data(), w.pivot_col.data(), w.indmap.data(),
          w.relind.data(), temp, &w.temp_size, w.pnlsch.data(), w.nmod, w.link.data(), w.snode, w.xsuper,
          w.length.data(), &error, &npert, &eps, w.slotbeg.data(), &w.slot_count, w.pointers.data(),
          w.entries.data(), w.offsets.data(), w.slotsrc.data(), w.slotoff.data(), &w.parts, w.xpart.data(),
          w.snstate.data(), w.sepnext.data(), w.xamap, w.xamap_u, w.amap, w.amap_u, w.luperm, nullptr, nullptr,
          nullptr, nullptr, &zero, &iparam24, &zero, &zero, &schur_count);
      break;
  }
  // Stops here on failure, since the contents of an unfinished factor would only add misleading
  // mismatches.
  ASSERT_EQ(error, 0);
  EXPECT_EQ(npert, 0);
  EXPECT_EQ(schur_count, 0);
  if (ldl) {
    EXPECT_EQ(npos, s.iparam[ip::positive_pivots]);
    EXPECT_EQ(nneg, s.iparam[ip::negative_pivots]);
    // Guards the test itself: with a definite matrix the inertia comparison would say little about
    // the handling of negative pivots.
    EXPECT_GT(nneg, 0);
  }
  const std::vector<float> mine = floats(w.lnz.data(), w.nnzl), public_l = floats(stored.public_lnz, w.nnzl);
  // The other schedules apply the updates in an order that depends on the
  // timing (and on which helper threads joined): the two float factors then
  // differ by rounding, some hundreds of float epsilons on these matrices
  // (1.1e-5 seen); a wrong update differs by far more.
  constexpr double timing_rounding = 1e-4;
  if (sequential || exact) {
    // A byte comparison is stricter than ==: it tells +0 from -0. The exact kernel has to pass it
    // even though it runs on three threads.
    EXPECT_EQ(std::memcmp(mine.data(), public_l.data(), mine.size() * sizeof(float)), 0);
  } else {
    EXPECT_LT(vqsupport::relative_difference(public_l, mine), timing_rounding);
  }
  if (!ldl) {
    const std::vector<float> mu = floats(w.unz.data(), w.nnzu), pu = floats(stored.public_unz, w.nnzu);
    if (sequential) {
      EXPECT_EQ(std::memcmp(mu.data(), pu.data(), mu.size() * sizeof(float)), 0);
    } else {
      EXPECT_LT(vqsupport::relative_difference(pu, mu), timing_rounding);
    }
  }
  // Pivots are integers and get no tolerance, also under the schedules where the factor entries
  // may differ by rounding: the timing must not change a pivot choice on these matrices.
  EXPECT_TRUE(std::equal(w.pivot.begin(), w.pivot.end(), stored.public_pivot));
  if (c.kernel == Kernel::lu_unsym_seq || c.kernel == Kernel::lu_unsym_risc) {
    EXPECT_TRUE(std::equal(w.pivot_col.begin(), w.pivot_col.end(), stored.public_colpivot));
  }
}

// In the labels, dynamic means schedule 0 and subtree schedule 1, and the final digit before t is
// the thread count. The diagonal case is the one with pivoting 0.
INSTANTIATE_TEST_SUITE_P(
    Kernels, MixedPrecisionFactorExports,
    ::testing::Values(FactorCase{"blkldl_32", Kernel::ldl_seq, -2, 1, 0, 1},
                      FactorCase{"blkldl_32_diagonal", Kernel::ldl_seq, -2, 0, 0, 1},
                      FactorCase{"blkldl_32_risc_subtree_4t", Kernel::ldl_risc, -2, 1, 1, 4},
                      FactorCase{"blkldl_32_risc_dynamic_3t", Kernel::ldl_risc, -2, 1, 0, 3},
                      FactorCase{"blkldl_32_exact_3t", Kernel::ldl_exact, -2, 1, 1, 3},
                      FactorCase{"blklu_32", Kernel::lu_seq, 1, 1, 0, 1},
                      FactorCase{"blklu_32_unsym", Kernel::lu_unsym_seq, 11, 1, 0, 1},
                      FactorCase{"blklu_32_risc_dynamic_4t", Kernel::lu_risc, 1, 1, 0, 4},
                      FactorCase{"blklu_32_unsym_risc_subtree_3t", Kernel::lu_unsym_risc, 11, 1, 1, 3}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- solve kernels

struct SolveCase {
  // The label does not select anything: the kernel that runs follows from type and nrhs, so a
  // label has to be kept in step with them by hand.
  const char* label;
  int type;
  int pivoting;
  int nrhs;
  int trans;
};

void PrintTo(const SolveCase& c, std::ostream* os) { *os << c.label; }

class MixedPrecisionSolveExports : public ::testing::TestWithParam<SolveCase> {};

// The road of a float solve spelled out: the double gather, the in-place
// rounding to float, the float kernel, the widening and the double scatter
// give phase 33's unrefined solution, bit for bit for one right-hand side.
TEST_P(MixedPrecisionSolveExports, GatherKernelScatterGivePhase33) {
  const SolveCase c = GetParam();
  Problem p = grid3d(6, c.type);
  SolverCall s(c.type);
  set_common(s, c.type, 1, c.pivoting);
  // Without this the public solve could add refinement steps, and its result would no longer equal
  // one pass through the kernels.
  s.iparam[ip::max_refinement] = 0;
  ASSERT_EQ(s.call(12, p.n, p.a, p.ia, p.ja), 0);
  const int n = p.n;
  std::vector<double> b(static_cast<size_t>(n) * c.nrhs);
  for (size_t i = 0; i < b.size(); ++i) b[i] = std::sin(0.37 * static_cast<double>(i)) + 0.5;
  // The number of right-hand sides and the transposition are set after phase 12, since they
  // concern the solve and the same factor serves them.
  s.nb = c.nrhs;
  s.iparam[ip::transposed] = c.trans;
  // The solver works on a copy so that b stays as given for the residuals and for the hand-made
  // solve that follows.
  std::vector<double> bb = b, ref(b.size(), 0.0);
  ASSERT_EQ(s.call(33, n, p.a, p.ia, p.ja, &bb, &ref), 0);
  for (int col = 0; col < c.nrhs; ++col) {
    const double r = vqsupport::scaled_residual(p.view(), ref.data() + static_cast<size_t>(col) * n,
                                                b.data() + static_cast<size_t>(col) * n, c.trans != 0);
    EXPECT_LT(r, 1e-6);
    EXPECT_GT(r, 1e-12);  // no refinement: the accuracy of the float factor
  }

  KernelArrays w(s, 1, 1);
  const i32 nrhs = c.nrhs, type = c.type, trans = c.trans;
  const i32 matching = velquor::comi(*w.ctl, velquor::ci::matching_kind);
  const i32 diagpiv = c.pivoting == 0 ? 1 : 0;
  // For type -2 the argument points at a single 1 instead of an array, so code reached with that
  // type must not index beyond its first element.
  const i32* mp = symmetric_type(c.type) ? &one : w.match_perm;
  std::vector<double> x(b.size(), 0.0), rhs = b, tmp(static_cast<size_t>(n) * nrhs, 0.0);
  // Room for n floats per right-hand side and per part, plus two. With n = 216, three columns and
  // one part that is 216 * 4 + 2 = 866.
  std::vector<float> temp(static_cast<size_t>(n) * (nrhs + w.parts) + 2, 0.0f);
  psol_fwgath_velquor_(&trans, &one, &w.n, &type, &nrhs, x.data(), rhs.data(), w.perm, mp, w.scale, &matching,
                       &zero, &zero, w.partial_offset, &zero);
  // The same memory as x seen as float. After the rounding the n * nrhs values fill its first
  // half: 648 floats in the space of the first 324 doubles for three columns.
  auto* x32 = reinterpret_cast<float*>(x.data());
  convert64_32_velquor_(&w.n, &nrhs, x.data(), tmp.data(), x32);
  i32 info = -7, fw = 0, bw = 0;
  // Local copies with the integer type the kernels expect, so that their addresses can be passed.
  const i32 nparts = w.parts, subtree = w.subtree_solve, ldtemp = w.longest_column, nschur = w.schur;
  const auto* lnz = reinterpret_cast<const float*>(w.public_lnz);
  const auto* unz = reinterpret_cast<const float*>(w.public_unz);
  // Only type 11 has column pivots of its own. Type 1 passes the row pivots in both places, and
  // the LDL^T branch does not use this pointer.
  const i32* col = c.type == 11 ? w.public_colpivot : w.public_pivot;
  // Three call shapes for six kernels. The last branch is the one to watch: there nrhs and ldtemp
  // come before the thread count and subtree is absent, unlike in the two above.
  if (c.type == -2) {
    (nrhs == 1 ? blkldlslvs1_32_velquor_ : blkldlslvs_32_velquor_)(
        &w.n, &one, &nrhs, &ldtemp, &w.nsuper, &zero, w.xsuper, w.xlindx, w.lindx, w.xlnz, lnz, w.public_pivot, x32,
        temp.data(), w.partial_offset, nullptr, w.sepcnt, nullptr, &diagpiv, &nparts, w.xpart.data(), &subtree,
        &zero, &info, &fw, &bw, &zero, &nschur);
  } else if (nrhs == 1) {
    (c.type == 11 ? blkslv1_32_unsym_velquor_ : blkslv1_32_velquor_)(
        &w.n, &one, &nrhs, &ldtemp, &w.nsuper, &zero, w.xsuper, w.xlindx, w.lindx, w.xlnz, lnz, w.xunz, unz,
        w.public_pivot, col, x32, temp.data(), w.partial_offset, nullptr, w.sepcnt, nullptr, &nparts, w.xpart.data(),
        &trans, &subtree, &zero, &info, &fw, &bw, &zero, &nschur);
  } else {
    (c.type == 11 ? blkslv_32_unsym_velquor_ : blkslv_32_velquor_)(
        &w.n, &nrhs, &ldtemp, &one, &w.nsuper, &zero, w.xsuper, w.xlindx, w.lindx, w.xlnz, lnz, w.xunz, unz,
        w.public_pivot, col, x32, temp.data(), w.partial_offset, nullptr, w.sepcnt, nullptr, &nparts, w.xpart.data(),
        &trans, &zero, &info, &fw, &bw, &zero, &nschur);
  }
  EXPECT_EQ(info, 0);
  // Widening is exact, since every float is also a double, so the only rounding on this road
  // outside the kernel is the one before it. It has to precede the scatter, which reads x as
  // double.
  convert32_64_velquor_(&w.n, &nrhs, x.data(), tmp.data(), x32);
  std::vector<double> out(b.size(), 0.0), scatter(static_cast<size_t>(n) * nrhs, 0.0);
  // With solution_in_b zero the solution stays in x, which is what the checks below read; out only
  // fills the place of b.
  psol_bwscat_velquor_(&trans, &zero, &one, &w.n, &type, &nrhs, x.data(), out.data(), scatter.data(), w.perm,
                       w.scale, mp, &nrhs, &matching, &zero, &zero, w.partial_offset, nullptr, &zero);
  if (nrhs == 1) {
    EXPECT_EQ(std::memcmp(ref.data(), x.data(), ref.size() * sizeof(double)), 0)
        << "largest difference " << vqsupport::relative_difference(ref, x);
  } else {
    // Phase 33 solves several columns in the row layout of a block
    // (solve_row_blocks.hpp), the same float substitutions in another order.
    EXPECT_LT(vqsupport::relative_difference(ref, x), 1e-5);
  }
}

// Each of the six solve kernels is reached at least once. The transposed runs cover type 1 with
// three columns and type 11 with one, and the diagonal case checks that diagpiv reaches the LDL^T
// solve.
INSTANTIATE_TEST_SUITE_P(
    Kernels, MixedPrecisionSolveExports,
    ::testing::Values(SolveCase{"blkldlslvs1_32", -2, 1, 1, 0}, SolveCase{"blkldlslvs_32", -2, 1, 3, 0},
                      SolveCase{"blkldlslvs1_32_diagonal", -2, 0, 1, 0}, SolveCase{"blkslv1_32", 1, 1, 1, 0},
                      SolveCase{"blkslv_32_transposed", 1, 1, 3, 1}, SolveCase{"blkslv1_32_unsym_transposed", 11, 1, 1, 1},
                      SolveCase{"blkslv_32_unsym", 11, 1, 3, 0}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
