// The complex factors read back and the complex exported kernels called by
// hand: the complex symmetric LDL^T and the Hermitian LDL^H, with either
// pivoting, rebuild P A P^T from their L, D and interchanges; the parallel
// and exact-order factorizations, the sequential LL^H and LU kernels, the
// factorization top and its two dispatchers, the solve kernels (through the
// complex gather and scatter) and the CGS step kernels and driver, called
// through their positional lists with the arrays of an analysis, give what
// the public entry gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "../support/numerics.hpp"
#include "kernel_exports_fixture.hpp"

using i32 = std::int32_t;
using i64 = std::int64_t;

extern "C" {
// Sequential LDL^T / LDL^H (44 arguments).
#define VQ_LDL_SEQ                                                                                               \
  const i32 *ia, const i32 *ja, const double *a, const i32 *nsuper, const i32 *threads, const i32 *n,           \
      const i64 *nnzl, const i64 *lindx_len, const i64 *xlindx, const i32 *lindx, const i64 *xlnz, double *lnz, \
      i32 *pivot, i32 *indmap, i32 *relind, double *temp, const i32 *temp_size, const i32 *pnlsch,             \
      const i32 *nmod, i32 *link, const i32 *snode, const i32 *xsuper, i32 *length, i32 *error, i32 *npert,    \
      const double *eps, const i32 *diagpiv, i32 *npos, i32 *nneg, const i32 *logdet_switch, double *logdet,   \
      const i32 *xamap, const i64 *amap, const double *scale, const i32 *luperm, const i32 *amap_row,          \
      const i32 *perm, const i32 *spare38, const i32 *scaling, i32 *cleared, const i32 *parts,                 \
      const i32 *spare42, const i32 *schur, i32 *schur_count
// With C linkage the linker matches the name alone, so a list that drifts from the kernel's
// definition still links and the kernel then reads the wrong arrays. The order of the arguments
// and the split between i32 and i64 have to be kept by hand. One macro serves both kernels, which
// also gives them one function type, so the tests can choose between them with a conditional
// expression.
void c_blkldl_velquor_(VQ_LDL_SEQ);
void ch_blkldl_velquor_(VQ_LDL_SEQ);
#undef VQ_LDL_SEQ
// Arguments 1 to 51 of the parallel LDL^T / LDL^H.
#define VQ_LDL_PAR                                                                                               \
  const i32 *ia, const i32 *ja, const double *a, const i32 *nsuper, const i32 *threads, const i32 *n,           \
      const i64 *nnzl, const i64 *lindx_len, const i64 *xlindx, const i32 *lindx, const i64 *xlnz, double *lnz, \
      i32 *pivot, i32 *indmap, i32 *relind, double *temp, const i32 *temp_size, i32 *pnlsch, const i32 *nmod,  \
      i32 *link, const i32 *snode, const i32 *xsuper, i32 *length, i32 *error, i32 *npert, const double *eps,  \
      const i32 *diagpiv, i32 *npos, i32 *nneg, const i32 *logdet_switch, double *logdet, i32 *slotbeg,        \
      const i32 *slot_count, const i32 *parts, i32 *xpart, i32 *snstate, i32 *sepnext, i32 *pointers,          \
      i32 *entries, i32 *offsets, i32 *slotsrc, i32 *slotoff, const i32 *xamap, const i64 *amap,               \
      const double *scale, const i32 *luperm, const i32 *amap_row, const i32 *perm, const i32 *spare49,        \
      const i32 *scaling, const i32 *iparam24
// These two take 54 arguments: the 51 shared ones, then the exact-order flag, the Schur size and
// the returned Schur count.
void c_blkldl_risc_velquor_(VQ_LDL_PAR, const i32* exact, const i32* schur, i32* schur_count);
void ch_blkldl_risc_velquor_(VQ_LDL_PAR, const i32* exact, const i32* schur, i32* schur_count);
// The exact-order pair ends after the Schur size, 52 arguments in all. It has no exact flag and
// returns no count, which is why the caller below fills in schur_count itself.
void c_blkldl_exact_velquor_(VQ_LDL_PAR, const i32* schur);
void ch_blkldl_exact_velquor_(VQ_LDL_PAR, const i32* schur);
#undef VQ_LDL_PAR
// Parallel LL^H (44 arguments).
void ch_blkl_risc_velquor_(const i32* ia, const i32* ja, const double* a, const i32* nsuper, const i32* threads,
                           const i32* n, const i64* nnzl, const i64* lindx_len, const i64* xlindx, const i32* lindx,
                           const i64* xlnz, double* lnz, i32* pivot, i32* indmap, i32* relind, double* temp,
                           const i32* temp_size, i32* pnlsch, const i32* nmod, i32* link, const i32* snode,
                           const i32* xsuper, i32* length, i32* error, i32* slotbeg, const i32* slot_count,
                           i32* pointers, i32* entries, i32* offsets, i32* slotsrc, i32* slotoff, const i32* parts,
                           i32* xpart, i32* snstate, i32* sepnext, const i32* xamap, const i64* amap,
                           const i32* luperm, const i32*, const i32*, const i32*, const i32* iparam24,
                           const i32* schur, i32* schur_count);
// Parallel LU (55 arguments).
#define VQ_LU_PAR                                                                                                \
  const i32 *ia, const i32 *ja, const double *a, const i32 *nsuper, const i32 *threads, const i32 *n,           \
      const i64 *nnzl, const i64 *lindx_len, const i64 *nnzu, const i64 *xlindx, const i32 *lindx,             \
      const i64 *xlnz, double *lnz, const i64 *xunz, double *unz, i32 *pivot, i32 *pivot_col, i32 *indmap,     \
      i32 *relind, double *temp, const i32 *temp_size, i32 *pnlsch, const i32 *nmod, i32 *link,                \
      const i32 *snode, const i32 *xsuper, i32 *length, i32 *error, i32 *npert, const double *eps,             \
      i32 *slotbeg, const i32 *slot_count, i32 *pointers, i32 *entries, i32 *offsets, i32 *slotsrc,            \
      i32 *slotoff, const i32 *parts, i32 *xpart, i32 *snstate, i32 *sepnext, const i32 *xamap,                \
      const i32 *xamap_u, const i64 *amap, const i64 *amap_u, const i32 *luperm, const double *scale,          \
      const i32 *amap_row, const i32 *, const i32 *, const i32 *scaling, const i32 *iparam24,                  \
      const i32 *exact, const i32 *schur, i32 *schur_count
// The order differs from the LDL list in places the compiler cannot check: here parts, xpart,
// snstate and sepnext follow the slot arrays, while there they stand directly behind slot_count.
// The matching permutation luperm also comes before scale here and after it there.
void c_blklu_risc_velquor_(VQ_LU_PAR);
void c_blklu_unsym_risc_velquor_(VQ_LU_PAR);
#undef VQ_LU_PAR
// Sequential LL^H (35 arguments) and LU (45).
void ch_blkl_velquor_(const i32* ia, const i32* ja, const double* a, const i32* nsuper, const i32* threads,
                      const i32* n, const i64* nnzl, const i64* lindx_len, const i64* xlindx, const i32* lindx,
                      const i64* xlnz, double* lnz, i32* pivot, i32* indmap, i32* relind, double* temp,
                      const i32* temp_size, const i32* pnlsch, const i32* nmod, i32* link, const i32* snode,
                      const i32* xsuper, i32* length, i32* error, const i32* xamap, const i64* amap,
                      const i32* luperm, const i32* spare28, const i32* perm, const i32* spare30, i32* cleared,
                      const i32* parts, const i32* spare33, const i32* schur, i32* schur_count);
#define VQ_LU_SEQ                                                                                                \
  const i32 *ia, const i32 *ja, const double *a, const i32 *nsuper, const i32 *threads, const i32 *n,           \
      const i64 *nnzl, const i64 *lindx_len, const i64 *nnzu, const i64 *xlindx, const i32 *lindx,             \
      const i64 *xlnz, double *lnz, const i64 *xunz, double *unz, i32 *pivot, i32 *pivot_col, i32 *indmap,     \
      i32 *relind, double *temp, const i32 *temp_size, const i32 *pnlsch, const i32 *nmod, i32 *link,          \
      const i32 *snode, const i32 *xsuper, i32 *length, i32 *error, i32 *npert, const double *eps,             \
      const i32 *xamap, const i32 *xamap_u, const i64 *amap, const i64 *amap_u, const i32 *luperm,             \
      const double *scale, const i32 *amap_row, const i32 *spare38, const i32 *spare39, const i32 *scaling,    \
      i32 *cleared, const i32 *parts, const i32 *spare43, const i32 *schur, i32 *schur_count
// The sequential lists drop the slot arrays, the part arrays and the schedule of the parallel ones
// and gain the output `cleared`, which the tests expect to come back as 0.
void c_blklu_velquor_(VQ_LU_SEQ);
void c_blklu_unsym_velquor_(VQ_LU_SEQ);
#undef VQ_LU_SEQ
// The factorization top and the dispatchers of the two storage schemes.
void factorize_velquor_(const i32* nnz, i32* luperm, i32* ia, i32* ja, double* a, i32* comi, double* comr,
                        i64* xlindx, i32* lindx, i64* xlnz, double* lnz, i64* xunz, double* unz, i32* pnlsch,
                        i32* nmod, i32* snode, i32* xsuper, i32* pivot, i32* snstate, i32* sepnext, i32* up1,
                        i32* up2, i32* up3, i32* up4, i32* kernel_work, double* temp, void* slot16,
                        i32* column_pivots, double* scale_factors, i32* xpart, i32* up5, i32* up6, i32* xamap,
                        i32* xamap_u, i64* amap, i64* amap_u, i32* amap_row, i32* perm, i32* invp);
// The dispatchers take one shared work array and the control words (comi, comr) in place of
// separate indmap, relind, link, length and error arguments. Their pointers are not const, even
// for the analysis arrays, so the calls below cast.
void sssfct_velquor_(i32* ia, i32* ja, double* a, i64* xlindx, i32* lindx, i64* xlnz, double* lnz, i64* xunz,
                     double* unz, i32* pnlsch, i32* nmod, i32* snode, i32* xsuper, i32* pivot, i32* slotbeg,
                     i32* spare16, i32* spare17, i32* spare18, const i32* parts, i32* xpart, i32* slotsrc,
                     i32* slotoff, i32* work, double* temp, void* spare25, i32* comi, double* comr, i32* snstate,
                     i32* sepnext, i32* xamap, i64* amap, double* scale, i32* luperm, i32* amap_row, i32* perm,
                     void* spare36);
// Compared with sssfct_velquor_, a column_pivots argument is inserted after pivot, which shifts
// all that follows by one, and the U twins xamap_u and amap_u join the assembly maps.
void ssnfct_velquor_(i32* ia, i32* ja, double* a, i64* xlindx, i32* lindx, i64* xlnz, double* lnz, i64* xunz,
                     double* unz, i32* pnlsch, i32* nmod, i32* snode, i32* xsuper, i32* pivot, i32* column_pivots,
                     i32* slotbeg, i32* spare17, i32* spare18, i32* spare19, const i32* parts, i32* xpart,
                     i32* slotsrc, i32* slotoff, i32* work, double* temp, void* spare26, i32* comi, double* comr,
                     i32* snstate, i32* sepnext, i32* xamap, i32* xamap_u, i64* amap, i64* amap_u, double* scale,
                     i32* luperm, i32* amap_row, void* spare39, void* spare40);

// Solve kernels (the lists of their real twins), gather and scatter.
#define VQ_LDLT_SOLVE                                                                                           \
  const i32 *n, const i32 *nthreads, const i32 *nrhs, const i32 *ldtemp, const i32 *nsuper, const i32 *cw22,   \
      const i32 *xsuper, const i64 *xlindx, const i32 *lindx, const i64 *xlnz, const double *lnz,             \
      const i32 *pivot, double *x, double *temp, const i32 *partial_offset, const void *spare16,              \
      const i32 *sepcnt, const void *spare20, const i32 *diagpiv, const i32 *nparts, const i32 *xpart,        \
      const i32 *subtree, const i32 *solve_parts, i32 *info, i32 *fw_tail, i32 *bw_tail, const i32 *partial,   \
      const i32 *nschur
// The kernels with a 1 in their name are called here for one right-hand side, the others for
// several. Both share one argument list in the LDL case, unlike the Cholesky and LU solves below.
void c_blkldlslvs_velquor_(VQ_LDLT_SOLVE);
void c_blkldlslvs1_velquor_(VQ_LDLT_SOLVE);
void ch_blkldlslvs_velquor_(VQ_LDLT_SOLVE);
void ch_blkldlslvs1_velquor_(VQ_LDLT_SOLVE);
#undef VQ_LDLT_SOLVE
// The count arguments run n, nrhs, ldtemp, nthreads here but n, nthreads, nrhs, ldtemp in the
// single-column kernel that follows. All are const i32*, so a swapped call compiles without a
// word. This list also has no subtree argument.
void ch_blkslvs_velquor_(const i32* n, const i32* nrhs, const i32* ldtemp, const i32* nthreads, const i32* nsuper,
                         const i32* cw22, const i32* xsuper, const i64* xlindx, const i32* lindx, const i64* xlnz,
                         const double* lnz, const i32* pivot, double* x, double* temp, const i32* partial_offset,
                         const void* spare16, const i32* sepcnt, const void* spare20, const i32* nparts,
                         const i32* xpart, const i32* solve_parts, i32* info, i32* fw_tail, i32* bw_tail,
                         const i32* partial, const i32* nschur);
void ch_blkslvs1_velquor_(const i32* n, const i32* nthreads, const i32* nrhs, const i32* ldtemp, const i32* nsuper,
                          const i32* cw22, const i32* xsuper, const i64* xlindx, const i32* lindx, const i64* xlnz,
                          const double* lnz, const i32* pivot, double* x, double* temp, const i32* partial_offset,
                          const void* spare16, const i32* sepcnt, const void* spare20, const i32* nparts,
                          const i32* xpart, const i32* subtree, const i32* solve_parts, i32* info, i32* fw_tail,
                          i32* bw_tail, const i32* partial, const i32* nschur);
// The two LU lists differ as the two Cholesky ones do: the order of nrhs, ldtemp and nthreads
// changes, and the single-column list alone carries subtree, placed between trans and solve_parts.
#define VQ_LU_SEVERAL                                                                                          \
  const i32 *n, const i32 *nrhs, const i32 *ldtemp, const i32 *nthreads, const i32 *nsuper, const i32 *cw22,   \
      const i32 *xsuper, const i64 *xlindx, const i32 *lindx, const i64 *xlnz, const double *lnz,             \
      const i64 *xunz, const double *unz, const i32 *pivot, const i32 *colpivot, double *x, double *temp,     \
      const i32 *partial_offset, const void *spare16, const i32 *sepcnt, const void *spare20,                 \
      const i32 *nparts, const i32 *xpart, const i32 *trans, const i32 *solve_parts, i32 *info, i32 *fw_tail,  \
      i32 *bw_tail, const i32 *partial, const i32 *nschur
#define VQ_LU_ONE                                                                                              \
  const i32 *n, const i32 *nthreads, const i32 *nrhs, const i32 *ldtemp, const i32 *nsuper, const i32 *cw22,   \
      const i32 *xsuper, const i64 *xlindx, const i32 *lindx, const i64 *xlnz, const double *lnz,             \
      const i64 *xunz, const double *unz, const i32 *pivot, const i32 *colpivot, double *x, double *temp,     \
      const i32 *partial_offset, const void *spare16, const i32 *sepcnt, const void *spare20,                 \
      const i32 *nparts, const i32 *xpart, const i32 *trans, const i32 *subtree, const i32 *solve_parts,       \
      i32 *info, i32 *fw_tail, i32 *bw_tail, const i32 *partial, const i32 *nschur
void c_blkslv_velquor_(VQ_LU_SEVERAL);
void c_blkslv_unsym_velquor_(VQ_LU_SEVERAL);
void c_blkslv1_velquor_(VQ_LU_ONE);
void c_blkslv1_unsym_velquor_(VQ_LU_ONE);
#undef VQ_LU_SEVERAL
#undef VQ_LU_ONE
// Gather takes match_perm before scale and scatter takes scale before match_perm. Gather reads b
// through a const pointer, while scatter may write it, depending on solution_in_b.
void c_psol_fwgath_velquor_(const i32* trans, const i32* nthreads, const i32* n, const i32* matrix_type,
                            const i32* nrhs, double* x, const double* b, const i32* perm, const i32* match_perm,
                            const double* scale, const i32* matching, const i32* solve_parts, const i32* k,
                            const i32* partial_offset, const i32* partial);
void c_psol_bwscat_velquor_(const i32* trans, const i32* solution_in_b, const i32* nthreads, const i32* n,
                            const i32* matrix_type, const i32* nrhs, double* x, double* b, double* temp,
                            const i32* perm, const double* scale, const i32* match_perm, const i32* ncolpass,
                            const i32* matching, const i32* solve_parts, const i32* k, const i32* partial_offset,
                            const void* spare16, const i32* partial);

// CGS.
#define VQ_CGS_STEP                                                                                             \
  const i32 *m, const i32 *n, double *rt, double *x, double *q, double *p, double *v, const double *sh,         \
      i32 *status, i32 *count, double *scal
// All three step kernels work in place on the same vectors and on seven complex scalars per
// column. They have to run as i once, then a and b in turn, because each reads scalars that the
// one before it left in scal.
void c_cgs_i_(VQ_CGS_STEP);
void c_cgs_a_(VQ_CGS_STEP);
void c_cgs_b_(VQ_CGS_STEP);
#undef VQ_CGS_STEP
// The sizes come as n, m here, whereas the step kernels take m, n; both are const i32*, so a
// mix-up is not caught at compile time.
void c_pre_cgs_velquor_(const i32* n, const i32* m, const double* a, const i32* ia, const i32* ja, double* b,
                        double* x, const i32* perm, const i32* invp, const i32* xsuper, const i64* xlindx,
                        const i32* lindx, const i64* xlnz, const double* lnz, const i64* xunz, const double* unz,
                        const i32* pivot, const i32* colpivot, const i32* partial_offset, const i32* spare16,
                        const i32* sepcnt, i32* status, i32* comi, double* comr, const void* spare20, double* temp,
                        const void* spare22, double* work, const i32* work_len, i32* iterations,
                        const i32* copy_flag, const i32* match_perm, const double* scale, const i32* xpart,
                        const void* spare);
}

namespace {

using cplx = std::complex<double>;
using velquor::test::KernelArrays;
using velquor::test::SolverCall;
using velquor::test::ThreadsAsRequested;

// The kernels take even their flags by address, so the constants need storage that can be pointed
// to.
const i32 zero = 0, one = 1;

// These types store the upper triangle only; the remaining ones used here, 3 and 13, store full
// rows.
bool upper_type(int type) { return type == 4 || type == -4 || type == 6; }
bool hermitian_type(int type) { return type == 4 || type == -4; }

// The row offsets and columns are 1-based, and `a` holds two doubles for each entry of `ja`, so
// entry k has its real part at a[2k] and its imaginary part at a[2k + 1].
struct ComplexMatrix {
  int n = 0;
  int type = 0;
  std::vector<int> ia, ja;
  std::vector<double> a;  // (re, im) pairs

  // The view borrows the vectors, so it must not outlive the matrix or a change to them. The cast
  // is sound because std::complex<double> is laid out as a pair of doubles, real part first.
  vqsupport::CsrView<cplx> view() const {
    // The mirror tells the dense and residual helpers how to fill in the half that is not stored:
    // conjugated for the Hermitian types, unchanged for type 6, nothing for full storage.
    const auto mirror = hermitian_type(type) ? vqsupport::Mirror::hermitian
                        : type == 6          ? vqsupport::Mirror::symmetric
                                             : vqsupport::Mirror::none;
    return {n, ia.data(), ja.data(), reinterpret_cast<const cplx*>(a.data()), mirror};
  }
};

// The 7-point pattern of an nx x ny x nz grid: diagonal diag(i), entries
// above it upper(i, j); below it the mirror for the symmetric and
// Hermitian types and a different value for the LU types.
ComplexMatrix grid(int nx, int ny, int nz, int type, const std::function<cplx(int)>& diag,
                   const std::function<cplx(int, int)>& upper) {
  ComplexMatrix m;
  m.n = nx * ny * nz;
  m.type = type;
  m.ia.push_back(1);
  // x runs fastest, so the neighbours of unknown i lie at distances 1, nx and nx * ny. On the 6 x
  // 5 x 4 grid these are 1, 6 and 30.
  const auto id = [&](int x, int y, int z) { return x + nx * (y + ny * z); };
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) {
        const int i = id(x, y, z);
        std::vector<int> cols;
        // The neighbours are pushed in the order z - 1, y - 1, x - 1, diagonal, x + 1, y + 1, z +
        // 1, which is ascending column order, so the row needs no sort.
        if (z > 0) cols.push_back(id(x, y, z - 1));
        if (y > 0) cols.push_back(id(x, y - 1, z));
        if (x > 0) cols.push_back(id(x - 1, y, z));
        cols.push_back(i);
        if (x + 1 < nx) cols.push_back(id(x + 1, y, z));
        if (y + 1 < ny) cols.push_back(id(x, y + 1, z));
        if (z + 1 < nz) cols.push_back(id(x, y, z + 1));
        for (int j : cols) {
          // Dropping the columns left of the diagonal leaves the diagonal as the first entry of
          // each row in the upper-triangle types.
          if (upper_type(type) && j < i) continue;
          // The value below the diagonal is reached for the LU types alone. It varies with the row
          // and differs from the upper values, so a kernel or solve that confused A with its
          // transpose would give another result.
          const cplx v = j == i ? diag(i) : j > i ? upper(i, j) : cplx(-0.7, -0.2 + 0.01 * (i % 5));
          m.ja.push_back(j + 1);
          m.a.push_back(v.real());
          m.a.push_back(v.imag());
        }
        // The offset is the 1-based start of the next row. With the leading 1 pushed above, ia
        // ends up with n + 1 entries and ia[n] - 1 is the number of stored entries.
        m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
      }
  return m;
}

// A shifted Laplacian every kernel factors without perturbation: complex
// shift for 6, 3 and 13, a real one inside the spectrum for -4 and outside
// it for 4.
ComplexMatrix shifted(int type, int nx = 6, int ny = 5, int nz = 4) {
  // For type 4 the diagonal becomes 6.5 to 6.52, while at most six neighbours of modulus |-1 +
  // 0.3i| = 1.044 add up to 6.27. The Hermitian matrix is thus diagonally dominant with a positive
  // diagonal, hence positive definite. For type -4 the diagonal drops to about 2.9 and that
  // dominance is gone.
  const cplx shift = type == 4 ? cplx(0.5, 0.0) : type == -4 ? cplx(-3.1, 0.0) : cplx(-2.5, 0.4);
  const cplx off = type == 3 || type == 13 ? cplx(-0.8, 0.3) : cplx(-1.0, 0.3);
  return grid(
      nx, ny, nz, type, [&](int i) { return cplx(6.0 + 0.01 * (i % 3), 0.0) + shift; },
      [&](int, int) { return off; });
}

// One column follows the other, each of n (re, im) pairs. The sine runs on across the columns, so
// several right-hand sides are not copies of one another.
std::vector<double> some_rhs(int n, int nrhs) {
  std::vector<double> b(2 * static_cast<size_t>(n) * nrhs);
  for (size_t i = 0; i < b.size(); ++i) b[i] = std::sin(0.37 * static_cast<double>(i)) + 0.5;
  return b;
}

// Stricter than comparing the values: +0 and -0 count as different, and equal NaN patterns as
// equal. The length comes from u alone, so v must hold at least as many doubles.
bool same_bits(const std::vector<double>& u, const double* v) {
  return std::memcmp(u.data(), v, u.size() * sizeof(double)) == 0;
}

// The raw array carries no length, so as many values as u has are copied from it before the shared
// helper compares the two.
double relative_difference(const std::vector<double>& u, const double* v) {
  return vqsupport::relative_difference(u, std::vector<double>(v, v + u.size()));
}

// ---------------------------------------------------------------- the factor read back

// The factor of an LDL^T / LDL^H kernel as dense matrices in the pivoted
// order: L unit lower triangular (n x n, row-major), D block diagonal, and
// for each pivoted position the original unknown it holds.
//
// Supernode J keeps a rows(J) x w block: the diagonal block in the form of
// its pivoting and the rows below, L21.  Bunch-Kaufman leaves the block as
// LAPACK's xSYTF2 / xHETF2 ('L') leaves it, L11 = P(1) L(1) P(2) L(2) ...;
// diagonal pivoting leaves P A11 P^T = L U with U = D L^T (L^H), so L11 =
// P^T L.  Either way A(J's rows, J) = [L11; L21] D L11^T(^H) ... with the
// earlier supernodes' updates, and L11 = M Lt with M the product of the
// interchanges in ascending order and Lt unit lower triangular: the rows of
// J are renumbered by M^T, which makes every column block of L triangular.
struct DenseFactor {
  int n = 0;
  std::vector<cplx> L, D;
  std::vector<int> original;  // pivoted position -> original unknown (0-based)
  // The counts let the test show that the factorization really interchanged and took 2x2 pivots;
  // without them a factor with trivial pivoting would pass just as well.
  int interchanges = 0, two_by_two = 0;
};

// The supernodes are read one after the other. For each, the diagonal block is turned into T = L11
// and the permutation M, D gets its block, and the rows of L go into C under their factor
// position. The final loop then moves the rows to their pivoted positions. The block is expected
// in the form that `diagonal_pivoting` names; the wrong flag would read pivots and multipliers in
// the wrong way.
DenseFactor read_factor(const KernelArrays& w, const cplx* lnz, const i32* pivot, bool diagonal_pivoting,
                        bool hermitian) {
  const int n = w.n;
  DenseFactor f;
  f.n = n;
  // The rows stay in factor order until the end, because the rows below a diagonal block belong to
  // later supernodes, whose interchanges have not been read at that point.
  std::vector<cplx> C(static_cast<size_t>(n) * n, cplx(0.0));  // rows in factor order
  f.D.assign(static_cast<size_t>(n) * n, cplx(0.0));
  std::vector<int> pivoted(static_cast<size_t>(n));
  // A Hermitian D has a real diagonal, so an imaginary part stored there is left out of the
  // product.
  auto herm_diag = [&](cplx d) { return hermitian ? cplx(d.real(), 0.0) : d; };
  for (int J = 1; J <= w.nsuper; ++J) {
    // xsuper is 1-based: with xsuper = {1, 4, ...} the first supernode has fj = 0 and wj = 3. fj
    // and the local indices below count from 0.
    const int fj = w.xsuper[J - 1] - 1, wj = w.xsuper[J] - w.xsuper[J - 1];
    // The length of the supernode's first column serves as the leading dimension of the whole
    // block, with all its columns stored at that same stride, diagonal block first.
    const int rj = static_cast<int>(w.xlnz[fj + 1] - w.xlnz[fj]);
    const cplx* B = lnz + (w.xlnz[fj] - 1);
    const i32* rows = w.lindx + (w.xlindx[J - 1] - 1);
    const i32* piv = pivot + fj;
    auto b = [&](int r, int c) { return B[r + static_cast<i64>(c) * rj]; };
    std::vector<cplx> T(static_cast<size_t>(wj) * wj, cplx(0.0));  // column-major
    auto t = [&](int r, int c) -> cplx& { return T[r + static_cast<size_t>(c) * wj]; };
    std::vector<int> col_of_row(static_cast<size_t>(wj));  // M(i, col_of_row(i)) = 1
    std::iota(col_of_row.begin(), col_of_row.end(), 0);
    // The labels are exchanged wherever they occur, not the entries at positions p and q. This
    // multiplies M by the new interchange from the right: from {0, 1, 2}, the swaps (0, 2) and (1,
    // 2) give {2, 1, 0} and then {1, 2, 0}. Exchanging positions would give {2, 0, 1}, the product
    // in the opposite order.
    auto swap_m = [&](int p, int q) {
      for (int& c : col_of_row) c = c == p ? q : c == q ? p : c;
    };
    auto d = [&](int r, int c) -> cplx& { return f.D[static_cast<size_t>(fj + r) * n + fj + c]; };
    if (!diagonal_pivoting) {
      // T starts as the identity and is multiplied from the right by P(k) L(k) in ascending order,
      // which reproduces the product the unblocked LAPACK form leaves implicit.
      for (int k = 0; k < wj; ++k) t(k, k) = 1.0;
      int k = 0;
      while (k < wj) {
        // A positive entry marks a 1x1 pivot, a negative one a 2x2 pivot that covers columns k and
        // k + 1.
        const int s = piv[k] > 0 ? 1 : 2;
        // With the lower-triangle convention a 2x2 pivot interchanges its second row, k + 1, with
        // row p, while its first row stays. Taking k here would rebuild a different permutation.
        const int from = s == 1 ? k : k + 1;
        // The pivot rows are 1-based and local to the supernode, so an entry of -5 names local row
        // 4.
        const int p = std::abs(piv[k]) - 1;
        if (s == 2) {
          // A 2x2 pivot stores the same negative number in both of its positions. A mismatch would
          // mean that the loop has lost step with the blocks.
          EXPECT_EQ(piv[k + 1], piv[k]) << "supernode " << J;
        }
        if (p != from) ++f.interchanges;
        // T := T P(k) L(k).
        for (int r = 0; r < wj; ++r) std::swap(t(r, from), t(r, p));
        swap_m(from, p);
        // The pivot columns of T gain the later columns times the multipliers. Only columns from k
        // + s on are read and only columns below k + s are written, so the update can be done in
        // place. For a 2x2 pivot the multipliers begin at row k + 2, because b(k + 1, k) belongs
        // to D.
        for (int c = k; c < k + s; ++c)
          for (int i = k + s; i < wj; ++i)
            for (int r = 0; r < wj; ++r) t(r, c) += t(r, i) * b(i, c);
        if (s == 1) {
          d(k, k) = herm_diag(b(k, k));
        } else {
          ++f.two_by_two;
          d(k, k) = herm_diag(b(k, k));
          // The off-diagonal value of the 2x2 block is stored once, below the diagonal. Its mirror
          // is conjugated for the Hermitian factor and copied for the complex symmetric one.
          d(k + 1, k) = b(k + 1, k);
          d(k, k + 1) = hermitian ? std::conj(b(k + 1, k)) : b(k + 1, k);
          d(k + 1, k + 1) = herm_diag(b(k + 1, k + 1));
        }
        k += s;
      }
    } else {
      // The strict lower triangle of the block is L and its diagonal is D. The upper triangle is
      // not read, since it is D times the transpose of L and adds nothing new.
      for (int c = 0; c < wj; ++c) {
        t(c, c) = 1.0;
        for (int r = c + 1; r < wj; ++r) t(r, c) = b(r, c);
        d(c, c) = herm_diag(b(c, c));
      }
      // T := P^T L = P_1 (P_2 (... (P_w L))).
      for (int k = wj - 1; k >= 0; --k) {
        // These pivots are plain 1-based local rows without a sign. The loop runs downwards
        // because the last interchange is the innermost factor and has to act on L first.
        const int p = piv[k] - 1;
        for (int c = 0; c < wj; ++c) std::swap(t(k, c), t(p, c));
      }
      // M takes the same interchanges in ascending order, since swap_m multiplies from the right.
      // Both loops therefore build the product P_1 P_2 ... P_w, once applied to L and once on its
      // own.
      for (int k = 0; k < wj; ++k) {
        const int p = piv[k] - 1;
        if (p != k) ++f.interchanges;
        swap_m(k, p);
      }
    }
    for (int i = 0; i < wj; ++i) {
      // The row list of a supernode has to begin with its own columns, otherwise the first wj rows
      // of the block would not be the diagonal block.
      EXPECT_EQ(rows[i], fj + i + 1);
      // Interchanges stay within the supernode, so the pivoted position of a row is fj plus its
      // label in M.
      pivoted[fj + i] = fj + col_of_row[i];
      for (int c = 0; c < wj; ++c) C[static_cast<size_t>(fj + i) * n + fj + c] = t(i, c);
    }
    for (int r = wj; r < rj; ++r)
      for (int c = 0; c < wj; ++c) C[static_cast<size_t>(rows[r] - 1) * n + fj + c] = b(r, c);
  }
  f.L.assign(C.size(), cplx(0.0));
  // The -1 stays wherever no row lands, so a permutation with a gap is caught when the caller
  // sorts the list and compares it with 0 to n - 1.
  f.original.assign(static_cast<size_t>(n), -1);
  // Row r of C moves to pivoted[r], and the unknown it stands for follows: perm gives the 1-based
  // original unknown at factor position r.
  for (int r = 0; r < n; ++r) {
    std::copy(C.begin() + static_cast<i64>(r) * n, C.begin() + static_cast<i64>(r + 1) * n,
              f.L.begin() + static_cast<i64>(pivoted[r]) * n);
    f.original[pivoted[r]] = w.perm[r] - 1;
  }
  return f;
}

struct PivotingCase {
  const char* label;
  int type;
  int pivoting;  // iparam(21): 0 diagonal pivoting, 1 Bunch-Kaufman
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label in failure
// messages in place of the raw bytes of the struct. The other case types have one for the same
// reason.
void PrintTo(const PivotingCase& c, std::ostream* os) { *os << c.label; }

class ComplexFactorReadBack : public ::testing::TestWithParam<PivotingCase> {};

// The values are chosen once the analysis has placed the unknowns: every
// other column of the wide supernodes gets a diagonal far below its row,
// the others and the one-column supernodes a dominant one, so that the
// factorization interchanges (and, with Bunch-Kaufman, takes 2x2 pivots)
// where it can and perturbs nothing.  The kernel called with the
// analysis's arrays writes the public factor; read back, it gives
// P A P^T = L D L^T (complex symmetric, no conjugation) or L D L^H
// (Hermitian) with L unit lower triangular.
TEST_P(ComplexFactorReadBack, PermutedMatrixIsLdlOfTheFactor) {
  const PivotingCase c = GetParam();
  const bool herm = hermitian_type(c.type);
  // Both matrices of the test share this function, so they differ in the diagonal alone and the
  // analysis of the first fits the second.
  const auto upper = [](int i, int j) { return cplx(-1.0 + 0.05 * (i % 4), 0.4 - 0.03 * (j % 5)); };
  ComplexMatrix m = grid(4, 4, 3, c.type, [](int) { return cplx(8.0, 0.0); }, upper);
  SolverCall s(c.type);
  s.iparam[ip::use_caller_values] = 1;
  s.iparam[ip::perturbation] = 8;
  s.iparam[ip::pivoting] = c.pivoting;
  // The direct kernel call below passes no scale array and a zero scaling flag, so the public
  // factorization must work on unscaled, unmatched values too for the factors to agree.
  s.iparam[ip::scaling] = 0;
  s.iparam[ip::matching] = 0;
  ASSERT_EQ(s.call(11, m.n, m.a, m.ia, m.ja), 0);
  // Taken between analysis and factorization: perm and xsuper are needed now to place the diagonal
  // values, while the factor the public call writes is picked up later through `stored`.
  KernelArrays w(s, 1, 2);
  // leaf is a one-column supernode, where there is no other column to interchange with; small and
  // wide alternate over the columns of the larger ones.
  enum Role : char { leaf, small, wide };
  std::vector<char> role(static_cast<size_t>(m.n), leaf);
  for (int J = 1; J <= w.nsuper; ++J) {
    const int fj = w.xsuper[J - 1] - 1, wj = w.xsuper[J] - w.xsuper[J - 1];
    if (wj < 2) continue;
    // perm leads from the factor position to the original unknown, the numbering in which grid
    // asks for its diagonal. In a supernode of three columns the roles are small, wide, small.
    for (int k = 0; k < wj; ++k) role[w.perm[fj + k] - 1] = k % 2 == 0 ? small : wide;
  }
  // If the analysis made no supernode of two or more columns, no interchange could be provoked and
  // the test would say nothing about pivoting.
  ASSERT_GT(std::count(role.begin(), role.end(), small), 0);
  // The grid and type are the same as before, so ia and ja come out identical and the analysis
  // stays valid; only the diagonal values change.
  m = grid(
      4, 4, 3, c.type,
      [&](int i) {
        switch (role[i]) {
          case small:
            // The Hermitian diagonals are real and of both signs, which makes the matrix
            // indefinite. Small ones of 0.03 to 0.05 face off-diagonal entries of modulus near 1,
            // so they make poor 1x1 pivots.
            return herm ? cplx(i % 2 ? 0.05 : -0.04, 0.0) : cplx(0.03, 0.04);
          case wide:
            return herm ? cplx(i % 2 ? 2.5 : -2.2, 0.0) : cplx(2.0 + 0.1 * (i % 5), -0.3);
          default:
            return herm ? cplx(i % 2 ? 8.0 : -7.5, 0.0) : cplx(8.0, -0.5);
        }
      },
      upper);
  ASSERT_EQ(s.call(22, m.n, m.a, m.ia, m.ja), 0);
  // A perturbed pivot changes the matrix that is factored, and the product of the factors could
  // then no longer give back A.
  ASSERT_EQ(s.iparam[ip::perturbed_pivots], 0);
  KernelArrays stored(s, 1, 2);
  // This compares addresses: the pointers taken before the factorization must still be those of
  // the solver, as w goes into the kernel call below.
  ASSERT_EQ(w.xsuper, stored.xsuper);

  // The outputs start at values a successful call does not return, so a kernel that left them
  // untouched would fail the checks on error and npert.
  i32 error = -9, npert = -1, npos = -1, nneg = -1, cleared = 7, schur_count = -1;
  // The kernel's flag is the reverse of iparam(21): 1 asks for diagonal pivoting, which the public
  // parameter calls 0.
  const i32 diagpiv = c.pivoting == 0 ? 1 : 0;
  // This matches the perturbation setting of 8 given to the public call. The two have to agree for
  // the factors to be comparable.
  const double eps = 1e-8;
  double logdet = 5.0;
  (c.type == 6 ? c_blkldl_velquor_ : ch_blkldl_velquor_)(
      m.ia.data(), m.ja.data(), m.a.data(), &w.nsuper, &one, &w.n, &w.nnzl, &w.lindx_len, w.xlindx, w.lindx, w.xlnz,
      w.lnz.data(), w.pivot.data(), w.indmap.data(), w.relind.data(), w.temp.data(), &w.temp_size, w.pnlsch.data(),
      w.nmod, w.link.data(), w.snode, w.xsuper, w.length.data(), &error, &npert, &eps, &diagpiv, &npos, &nneg, &one,
      &logdet, w.xamap, w.amap, nullptr, w.luperm, nullptr, w.perm, nullptr, &zero, &cleared, &w.parts, nullptr,
      &zero, &schur_count);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(npert, 0);
  // With equal bits, what is proved below about the kernel's factor holds for the public one as
  // well.
  EXPECT_TRUE(same_bits(w.lnz, stored.public_lnz));
  EXPECT_TRUE(std::equal(w.pivot.begin(), w.pivot.end(), stored.public_pivot));

  const DenseFactor f =
      read_factor(w, reinterpret_cast<const cplx*>(w.lnz.data()), w.pivot.data(), c.pivoting == 0, herm);
  const int n = f.n;
  // The pivoting was exercised.
  EXPECT_GT(f.interchanges, 0);
  if (c.pivoting == 1) {
    EXPECT_GT(f.two_by_two, 0);
  }
  // L is unit lower triangular: its upper triangle holds exact zeros.
  for (int i = 0; i < n; ++i) {
    // Exact comparison is right here: these entries come from set ones and zeros, from swaps and
    // from products with zero, so no rounding enters them.
    ASSERT_EQ(f.L[static_cast<size_t>(i) * n + i], cplx(1.0)) << i;
    for (int j = i + 1; j < n; ++j) ASSERT_EQ(f.L[static_cast<size_t>(i) * n + j], cplx(0.0)) << i << " " << j;
  }
  // Sorted, the original unknowns must be 0 to n - 1. This excludes an unknown taken twice or left
  // at -1 before the list is used as an index into A.
  std::vector<int> seen = f.original;
  std::sort(seen.begin(), seen.end());
  for (int i = 0; i < n; ++i) ASSERT_EQ(seen[i], i);
  // L D L^T (L D L^H) against A(original, original).
  const std::vector<cplx> A = vqsupport::dense(m.view());  // column-major
  // The product is formed in two steps, L D first and then times the transpose, which keeps the
  // cost at n^3. D is treated as a full matrix, so 1x1 and 2x2 blocks need no separate handling.
  std::vector<cplx> LD(static_cast<size_t>(n) * n, cplx(0.0));
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) {
      const cplx l = f.L[static_cast<size_t>(i) * n + k];
      if (l == cplx(0.0)) continue;
      for (int j = 0; j < n; ++j) LD[static_cast<size_t>(i) * n + j] += l * f.D[static_cast<size_t>(k) * n + j];
    }
  double worst = 0.0, amax = 0.0;
  for (const cplx& v : A) amax = std::max(amax, std::abs(v));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      cplx r = 0.0;
      for (int k = 0; k < n; ++k) {
        const cplx l = f.L[static_cast<size_t>(j) * n + k];
        // The second factor is the transpose of L, conjugated for the Hermitian case alone.
        // Conjugating in the complex symmetric case would rebuild a different matrix.
        r += LD[static_cast<size_t>(i) * n + k] * (herm ? std::conj(l) : l);
      }
      // A is column-major, unlike L, D and LD, so the row index stands alone and the column index
      // is multiplied by n.
      const cplx want = A[f.original[i] + static_cast<size_t>(f.original[j]) * n];
      worst = std::max(worst, std::abs(r - want));
    }
  // The largest deviation is measured against the largest entry of A, which makes the bound
  // independent of the matrix's scale.
  EXPECT_LT(worst / amax, 1e-12);
}

// The labels become part of the test names, so they have to be unique and made of letters, digits
// and underscores. The four cases cross the two symmetries with the two kinds of pivoting.
INSTANTIATE_TEST_SUITE_P(Pivotings, ComplexFactorReadBack,
                         ::testing::Values(PivotingCase{"symmetric_bunch_kaufman", 6, 1},
                                           PivotingCase{"symmetric_diagonal", 6, 0},
                                           PivotingCase{"hermitian_bunch_kaufman", -4, 1},
                                           PivotingCase{"hermitian_diagonal", -4, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- parallel factor kernels

// The parallel kernels, and the sequential LL^H and LU kernels (one thread).
enum class FactorKernel { ldl_risc, ldl_exact, llh_risc, lu_risc, lu_unsym_risc, llh_seq, lu_seq, lu_unsym_seq };

// The case fixes the kernel together with the type it can factor: 6 or -4 for LDL, 4 for LL^H, 3
// for LU and 13 for the unsym LU. Nothing checks the pair, so a new case must keep to it.
struct FactorCase {
  const char* label;
  FactorKernel kernel;
  int type;
  int pivoting;
  int schedule;  // iparam(24)
  int threads;
};

void PrintTo(const FactorCase& c, std::ostream* os) { *os << c.label; }

class ComplexFactorExports : public ::testing::TestWithParam<FactorCase> {};

// Each kernel, called with the arrays of the analysis, writes the factor the
// public factorization writes on the same threads with the same schedule:
// bit for bit in exact order and on one thread, to rounding otherwise (the
// dynamic and subtree schedules add the updates in the order they arrive).
TEST_P(ComplexFactorExports, KernelWritesThePublicFactor) {
  ThreadsAsRequested all_threads;
  const FactorCase c = GetParam();
  const bool exact = c.kernel == FactorKernel::ldl_exact;
  const bool sequential = c.kernel == FactorKernel::llh_seq || c.kernel == FactorKernel::lu_seq ||
                          c.kernel == FactorKernel::lu_unsym_seq;
  const bool lu = c.kernel == FactorKernel::lu_risc || c.kernel == FactorKernel::lu_unsym_risc ||
                  c.kernel == FactorKernel::lu_seq || c.kernel == FactorKernel::lu_unsym_seq;
  // The unsym LU kernels return column interchanges as well, so their second pivot array is
  // compared at the end too.
  const bool complete = c.kernel == FactorKernel::lu_unsym_risc || c.kernel == FactorKernel::lu_unsym_seq;
  ComplexMatrix m = shifted(c.type, 7, 6, 5);
  SolverCall s(c.type);
  s.iparam[ip::use_caller_values] = 1;
  s.iparam[ip::ordering] = 2;
  s.iparam[ip::threads] = c.threads;
  s.iparam[ip::schedule] = c.schedule;
  s.iparam[ip::scaling] = 0;
  s.iparam[ip::matching] = 0;
  // Type 13 uses 13 and the other types 8. The kernel's eps below is 1e-13 or 1e-8 to go with it,
  // and the two choices have to be changed together.
  s.iparam[ip::perturbation] = c.type == 13 ? 13 : 8;
  s.iparam[ip::pivoting] = c.pivoting;
  if (exact) {
    s.iparam[ip::subtree_solve] = 1;
    s.iparam[ip::exact_order] = 1;
  }
  ASSERT_EQ(s.call(11, m.n, m.a, m.ia, m.ja), 0);
  // These arrays are taken right after the analysis, and the kernel gets its own factor storage in
  // them. The public factorization then runs, and `stored` gives access to its result for the
  // comparison.
  KernelArrays w(s, c.threads, 2);
  ASSERT_EQ(s.call(22, m.n, m.a, m.ia, m.ja), 0);
  ASSERT_EQ(s.iparam[ip::perturbed_pivots], 0);
  KernelArrays stored(s, c.threads, 2);
  ASSERT_EQ(w.xsuper, stored.xsuper);  // the analysis arrays stayed where they were

  // The start values are ones a correct run does not leave, so the zeros expected below show that
  // the kernel wrote its outputs.
  i32 error = -9, npert = -1, npos = -1, nneg = -1, schur_count = -1;
  double logdet = 5.0;
  // The kernel gets the schedule the public call ran with. diagpiv reaches the LDL kernels alone,
  // so the pivoting of an LL^H or LU case affects just the public call.
  const i32 diagpiv = c.pivoting == 0 ? 1 : 0, iparam24 = c.schedule, exact_flag = exact ? 1 : 0;
  const double eps = c.type == 13 ? 1e-13 : 1e-8;
  const double* a = m.a.data();
  switch (c.kernel) {
    case FactorKernel::ldl_risc:
    case FactorKernel::ldl_exact: {
      const bool herm = hermitian_type(c.type);
      if (exact) {
        (herm ? ch_blkldl_exact_velquor_ : c_blkldl_exact_velquor_)(
            m.ia.data(), m.ja.data(), a, &w.nsuper, &w.threads, &w.n, &w.nnzl, &w.lindx_len, w.xlindx, w.lindx,
            w.xlnz, w.lnz.data(), w.pivot.data(), w.indmap.data(), w.relind.data(), w.temp.data(), &w.temp_size,
            w.pnlsch.data(), w.nmod, w.link.data(), w.snode, w.xsuper, w.length.data(), &error, &npert, &eps,
            &diagpiv, &npos, &nneg, &one, &logdet, w.slotbeg.data(), &w.slot_count, &w.parts, w.xpart.data(),
            w.snstate.data(), w.sepnext.data(), w.pointers.data(), w.entries.data(), w.offsets.data(),
            w.slotsrc.data(), w.slotoff.data(), w.xamap, w.amap, nullptr, w.luperm, nullptr, w.perm, nullptr, &zero,
            &iparam24, &zero);
        // The exact-order list has no Schur count to return. Setting it here lets the common check
        // after the switch hold for this kernel too.
        schur_count = 0;
      } else {
        (herm ? ch_blkldl_risc_velquor_ : c_blkldl_risc_velquor_)(
            m.ia.data(), m.ja.data(), a, &w.nsuper, &w.threads, &w.n, &w.nnzl, &w.lindx_len, w.xlindx, w.lindx,
            w.xlnz, w.lnz.data(), w.pivot.data(), w.indmap.data(), w.relind.data(), w.temp.data(), &w.temp_size,
            w.pnlsch.data(), w.nmod, w.link.data(), w.snode, w.xsuper, w.length.data(), &error, &npert, &eps,
            &diagpiv, &npos, &nneg, &one, &logdet, w.slotbeg.data(), &w.slot_count, &w.parts, w.xpart.data(),
            w.snstate.data(), w.sepnext.data(), w.pointers.data(), w.entries.data(), w.offsets.data(),
            w.slotsrc.data(), w.slotoff.data(), w.xamap, w.amap, nullptr, w.luperm, nullptr, w.perm, nullptr, &zero,
            &iparam24, &exact_flag, &zero, &schur_count);
      }
      // A complex kernel counts no inertia and forms no log-determinant.
      EXPECT_EQ(npos, 0);
      // npos and nneg started at -1 and logdet at 5.0, so these zeros were written by the kernel
      // although the log-determinant switch was passed as 1.
      EXPECT_EQ(nneg, 0);
      EXPECT_EQ(logdet, 0.0);
      EXPECT_EQ(npert, 0);
      break;
    }
    case FactorKernel::llh_risc:
      // The Cholesky list has neither eps nor a perturbation count, which is why no npert check
      // follows, in contrast to the LDL and LU branches.
      ch_blkl_risc_velquor_(m.ia.data(), m.ja.data(), a, &w.nsuper, &w.threads, &w.n, &w.nnzl, &w.lindx_len,
                            w.xlindx, w.lindx, w.xlnz, w.lnz.data(), w.pivot.data(), w.indmap.data(), w.relind.data(),
                            w.temp.data(), &w.temp_size, w.pnlsch.data(), w.nmod, w.link.data(), w.snode, w.xsuper,
                            w.length.data(), &error, w.slotbeg.data(), &w.slot_count, w.pointers.data(),
                            w.entries.data(), w.offsets.data(), w.slotsrc.data(), w.slotoff.data(), &w.parts,
                            w.xpart.data(), w.snstate.data(), w.sepnext.data(), w.xamap, w.amap, w.luperm, nullptr,
                            w.perm, nullptr, &iparam24, &zero, &schur_count);
      break;
    case FactorKernel::lu_risc:
    case FactorKernel::lu_unsym_risc:
      (c.kernel == FactorKernel::lu_risc ? c_blklu_risc_velquor_ : c_blklu_unsym_risc_velquor_)(
          m.ia.data(), m.ja.data(), a, &w.nsuper, &w.threads, &w.n, &w.nnzl, &w.lindx_len, &w.nnzu, w.xlindx,
          w.lindx, w.xlnz, w.lnz.data(), w.xunz, w.unz.data(), w.pivot.data(), w.pivot_col.data(), w.indmap.data(),
          w.relind.data(), w.temp.data(), &w.temp_size, w.pnlsch.data(), w.nmod, w.link.data(), w.snode, w.xsuper,
          w.length.data(), &error, &npert, &eps, w.slotbeg.data(), &w.slot_count, w.pointers.data(),
          w.entries.data(), w.offsets.data(), w.slotsrc.data(), w.slotoff.data(), &w.parts, w.xpart.data(),
          w.snstate.data(), w.sepnext.data(), w.xamap, w.xamap_u, w.amap, w.amap_u, w.luperm, nullptr, nullptr,
          nullptr, nullptr, &zero, &iparam24, &zero, &zero, &schur_count);
      // A perturbation in the kernel but not in the public run would already explain a different
      // factor, so it is checked before the factors are.
      EXPECT_EQ(npert, 0);
      break;
    case FactorKernel::llh_seq: {
      i32 cleared = 7;
      // The sequential kernels take no slot or part arrays; w.threads is 1 in these cases, as the
      // last three entries of the case list set it.
      ch_blkl_velquor_(m.ia.data(), m.ja.data(), a, &w.nsuper, &w.threads, &w.n, &w.nnzl, &w.lindx_len, w.xlindx,
                       w.lindx, w.xlnz, w.lnz.data(), w.pivot.data(), w.indmap.data(), w.relind.data(), w.temp.data(),
                       &w.temp_size, w.pnlsch.data(), w.nmod, w.link.data(), w.snode, w.xsuper, w.length.data(),
                       &error, w.xamap, w.amap, w.luperm, nullptr, w.perm, nullptr, &cleared, &w.parts, nullptr,
                       &zero, &schur_count);
      // The flag went in as 7, so a 0 means that the kernel reset it.
      EXPECT_EQ(cleared, 0);
      break;
    }
    case FactorKernel::lu_seq:
    case FactorKernel::lu_unsym_seq: {
      i32 cleared = 7;
      (complete ? c_blklu_unsym_velquor_ : c_blklu_velquor_)(
          m.ia.data(), m.ja.data(), a, &w.nsuper, &w.threads, &w.n, &w.nnzl, &w.lindx_len, &w.nnzu, w.xlindx,
          w.lindx, w.xlnz, w.lnz.data(), w.xunz, w.unz.data(), w.pivot.data(), w.pivot_col.data(), w.indmap.data(),
          w.relind.data(), w.temp.data(), &w.temp_size, w.pnlsch.data(), w.nmod, w.link.data(), w.snode, w.xsuper,
          w.length.data(), &error, &npert, &eps, w.xamap, w.xamap_u, w.amap, w.amap_u, w.luperm, nullptr, nullptr,
          nullptr, nullptr, &zero, &cleared, nullptr, nullptr, &zero, &schur_count);
      EXPECT_EQ(npert, 0);
      EXPECT_EQ(cleared, 0);
      break;
    }
  }
  // After an error the arrays hold no finished factor, so the comparisons below would only add
  // noise.
  ASSERT_EQ(error, 0);
  EXPECT_EQ(schur_count, 0);
  // A sequential kernel and the exact order add updates in a fixed order, which makes the sums
  // reproducible to the last bit. Floating-point addition is not associative, so the other
  // schedules can be held to a tolerance only.
  if (exact || sequential) {
    EXPECT_TRUE(same_bits(w.lnz, stored.public_lnz));
  } else {
    EXPECT_LT(relative_difference(w.lnz, stored.public_lnz), 1e-12);
  }
  if (lu) {
    // U is held to the rounding bound for each LU kernel, the sequential ones included.
    EXPECT_LT(relative_difference(w.unz, stored.public_unz), 1e-12);
  }
  // Cholesky makes no interchanges, so its pivot array is left out of the comparison. For the
  // others the pivots must be identical even where the values agree to rounding alone.
  if (c.kernel != FactorKernel::llh_risc && c.kernel != FactorKernel::llh_seq) {
    EXPECT_TRUE(std::equal(w.pivot.begin(), w.pivot.end(), stored.public_pivot));
  }
  if (complete) {
    EXPECT_TRUE(std::equal(w.pivot_col.begin(), w.pivot_col.end(), stored.public_colpivot));
  }
}

// A label names the kernel, the schedule where it matters (subtree is iparam(24) = 1, dynamic is
// 0) and the thread count, such as 4t for four threads. The thread count of the sequential kernels
// has to stay 1.
INSTANTIATE_TEST_SUITE_P(
    Kernels, ComplexFactorExports,
    ::testing::Values(FactorCase{"c_blkldl_risc_subtree_4t", FactorKernel::ldl_risc, 6, 1, 1, 4},
                      FactorCase{"c_blkldl_risc_dynamic_diagonal_3t", FactorKernel::ldl_risc, 6, 0, 0, 3},
                      FactorCase{"ch_blkldl_risc_dynamic_2t", FactorKernel::ldl_risc, -4, 1, 0, 2},
                      FactorCase{"c_blkldl_exact_3t", FactorKernel::ldl_exact, 6, 1, 1, 3},
                      FactorCase{"ch_blkldl_exact_diagonal_4t", FactorKernel::ldl_exact, -4, 0, 1, 4},
                      FactorCase{"ch_blkl_risc_subtree_4t", FactorKernel::llh_risc, 4, 1, 1, 4},
                      FactorCase{"c_blklu_risc_dynamic_4t", FactorKernel::lu_risc, 3, 1, 0, 4},
                      FactorCase{"c_blklu_unsym_risc_subtree_3t", FactorKernel::lu_unsym_risc, 13, 1, 1, 3},
                      FactorCase{"ch_blkl_1t", FactorKernel::llh_seq, 4, 1, 0, 1},
                      FactorCase{"c_blklu_1t", FactorKernel::lu_seq, 3, 1, 0, 1},
                      FactorCase{"c_blklu_unsym_1t", FactorKernel::lu_unsym_seq, 13, 1, 0, 1}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- factorization top and dispatchers

enum class Dispatcher { factorize, symmetric, lu };

// The entry must suit the type: `symmetric` takes 6, 4 and -4, `lu` takes 3 and 13, and
// `factorize` is run with one type of each storage scheme.
struct DispatcherCase {
  const char* label;
  Dispatcher entry;
  int type;
};

void PrintTo(const DispatcherCase& c, std::ostream* os) { *os << c.label; }

class ComplexDispatcherExports : public ::testing::TestWithParam<DispatcherCase> {};

// The factorization top and the dispatcher of each storage scheme, called on
// one thread with the arrays of an analysis and fresh work and factor
// storage, write the public factor bit for bit.
TEST_P(ComplexDispatcherExports, WritesThePublicFactor) {
  const DispatcherCase c = GetParam();
  ComplexMatrix m = shifted(c.type, 7, 6, 5);
  SolverCall s(c.type);
  s.iparam[ip::use_caller_values] = 1;
  s.iparam[ip::ordering] = 2;
  s.iparam[ip::threads] = 1;
  s.iparam[ip::scaling] = 0;
  s.iparam[ip::matching] = 0;
  s.iparam[ip::perturbation] = c.type == 13 ? 13 : 8;
  s.iparam[ip::pivoting] = 1;
  // Phase 12 analyses and factors in one call, so one KernelArrays object offers both the public
  // factor and separate storage for the dispatcher to write.
  ASSERT_EQ(s.call(12, m.n, m.a, m.ia, m.ja), 0);
  KernelArrays w(s, 1, 2);
  ASSERT_NE(w.public_lnz, nullptr);
  // indmap, relind, link and length of one thread, one behind the other.
  std::vector<i32> kernel_work(static_cast<size_t>(3 * w.n + w.nsuper + 1), 0);
  auto* ctl = reinterpret_cast<i32*>(w.ctl);
  // The entries declare their analysis arrays without const, while KernelArrays hands them out as
  // const; these two helpers bridge that for i32 and i64.
  auto i4 = [](const i32* p) { return const_cast<i32*>(p); };
  auto i8 = [](const i64* p) { return const_cast<i64*>(p); };
  // ia is 1-based with n + 1 entries, so its last one less 1 is the number of stored entries.
  i32 nnz = m.ia[m.n] - 1;
  // The dispatchers report through the control block and have no error argument. Here it is the
  // solver's own block and not a copy, so the word is set to -9 first to make the 0 checked below
  // a fresh result.
  velquor::comi(*w.ctl, velquor::ci::step_error) = -9;
  switch (c.entry) {
    case Dispatcher::factorize:
      // The order of the arguments is unlike that of the two dispatchers: luperm and the control
      // words stand near the front, and the work and pivot arrays come late. The slots passed as
      // null include the scale factors, in line with scaling being off.
      factorize_velquor_(&nnz, i4(w.luperm), m.ia.data(), m.ja.data(), m.a.data(), ctl, nullptr, i8(w.xlindx),
                         i4(w.lindx), i8(w.xlnz), w.lnz.data(), i8(w.xunz), w.unz.data(), w.pnlsch.data(), i4(w.nmod),
                         i4(w.snode), i4(w.xsuper), w.pivot.data(), w.snstate.data(), w.sepnext.data(), nullptr,
                         nullptr, nullptr, nullptr, kernel_work.data(), w.temp.data(), nullptr, w.pivot_col.data(),
                         nullptr, w.xpart.data(), nullptr, nullptr, i4(w.xamap), i4(w.xamap_u), i8(w.amap),
                         i8(w.amap_u), nullptr, i4(w.perm), nullptr);
      break;
    case Dispatcher::symmetric:
      // On one thread the slot arrays go in as null, while the part arrays are still supplied.
      sssfct_velquor_(m.ia.data(), m.ja.data(), m.a.data(), i8(w.xlindx), i4(w.lindx), i8(w.xlnz), w.lnz.data(),
                      i8(w.xunz), w.unz.data(), w.pnlsch.data(), i4(w.nmod), i4(w.snode), i4(w.xsuper),
                      w.pivot.data(), nullptr, nullptr, nullptr, nullptr, &w.parts, w.xpart.data(), nullptr, nullptr,
                      kernel_work.data(), w.temp.data(), nullptr, ctl, nullptr, w.snstate.data(), w.sepnext.data(),
                      i4(w.xamap), i8(w.amap), nullptr, i4(w.luperm), nullptr, i4(w.perm), nullptr);
      break;
    case Dispatcher::lu:
      // The LU entry gets the column pivots for both of its types, but they are compared for type
      // 13 alone.
      ssnfct_velquor_(m.ia.data(), m.ja.data(), m.a.data(), i8(w.xlindx), i4(w.lindx), i8(w.xlnz), w.lnz.data(),
                      i8(w.xunz), w.unz.data(), w.pnlsch.data(), i4(w.nmod), i4(w.snode), i4(w.xsuper),
                      w.pivot.data(), w.pivot_col.data(), nullptr, nullptr, nullptr, nullptr, &w.parts,
                      w.xpart.data(), nullptr, nullptr, kernel_work.data(), w.temp.data(), nullptr, ctl, nullptr,
                      w.snstate.data(), w.sepnext.data(), i4(w.xamap), i4(w.xamap_u), i8(w.amap), i8(w.amap_u),
                      nullptr, i4(w.luperm), nullptr, nullptr, nullptr);
      break;
  }
  EXPECT_EQ(velquor::comi(*w.ctl, velquor::ci::step_error), 0);
  EXPECT_TRUE(same_bits(w.lnz, w.public_lnz));
  if (c.type != 4) {  // a Cholesky factor has no interchanges
    EXPECT_TRUE(std::equal(w.pivot.begin(), w.pivot.end(), w.public_pivot));
  }
  // Without a separate U there is nothing to compare, and public_unz is not read.
  if (w.nnzu > 0) {
    EXPECT_TRUE(same_bits(w.unz, w.public_unz));
  }
  if (c.type == 13) {
    EXPECT_TRUE(std::equal(w.pivot_col.begin(), w.pivot_col.end(), w.public_colpivot));
  }
}

// factorize is run once for each storage scheme. The direct dispatcher cases then cover the
// remaining types, with 13 reached by both roads.
INSTANTIATE_TEST_SUITE_P(Entries, ComplexDispatcherExports,
                         ::testing::Values(DispatcherCase{"factorize_symmetric", Dispatcher::factorize, 6},
                                           DispatcherCase{"factorize_lu", Dispatcher::factorize, 13},
                                           DispatcherCase{"sssfct_hermitian", Dispatcher::symmetric, -4},
                                           DispatcherCase{"sssfct_definite", Dispatcher::symmetric, 4},
                                           DispatcherCase{"ssnfct_rows", Dispatcher::lu, 3},
                                           DispatcherCase{"ssnfct_complete", Dispatcher::lu, 13}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- solve kernels

struct SolveCase {
  const char* label;
  int type;
  int pivoting;
  // The count also chooses the kernel: 1 takes the single-column one, more than 1 the one for
  // several columns.
  int nrhs;
  int trans;  // iparam(12): 0 A, nonzero (1 or 2) A^T
  // The default lets the single-threaded cases leave the field out; the last five cases set it.
  int threads = 1;  // above 1: the subtree schedule and the subtree solve
};

void PrintTo(const SolveCase& c, std::ostream* os) { *os << c.label; }

class ComplexSolveExports : public ::testing::TestWithParam<SolveCase> {};

// The road of a solve spelled out (complex gather, the kernel of the
// factor's kind, complex scatter; every nonzero iparam(12) the plain
// transposed solve) gives phase 33's solution: bit for bit for one
// right-hand side, where the public solve runs the same kernels on the same
// arrays (also along the parts of the subtree solve), to roundoff for
// several.
TEST_P(ComplexSolveExports, GatherKernelScatterGivePhase33) {
  ThreadsAsRequested all_threads;
  const SolveCase c = GetParam();
  ComplexMatrix m = shifted(c.type);
  SolverCall s(c.type);
  s.iparam[ip::threads] = c.threads;
  // Without these three settings a threaded case would not be sure to get the subtree parts that
  // the assertions further down demand.
  if (c.threads > 1) {
    s.iparam[ip::ordering] = 2;
    s.iparam[ip::schedule] = 1;
    s.iparam[ip::subtree_solve] = 1;
  }
  s.iparam[ip::use_caller_values] = 1;
  s.iparam[ip::scaling] = 0;
  s.iparam[ip::matching] = 0;
  s.iparam[ip::perturbation] = c.type == 13 ? 13 : 8;
  s.iparam[ip::pivoting] = c.pivoting;
  // Refinement would correct the public solution after the substitution, and a single gather,
  // kernel and scatter could then not match it bit for bit.
  s.iparam[ip::max_refinement] = 0;
  ASSERT_EQ(s.call(12, m.n, m.a, m.ia, m.ja), 0);
  const int n = m.n;
  const std::vector<double> b = some_rhs(n, c.nrhs);
  // The number of right-hand sides and the transposition are set after phase 12, since they
  // concern the solve and not the factor.
  s.nb = c.nrhs;
  s.iparam[ip::transposed] = c.trans;
  // The call takes its right-hand side through a non-const pointer, so it gets a copy; b itself is
  // needed again for the residual and for the gather.
  std::vector<double> bb = b, ref(b.size(), 0.0);
  ASSERT_EQ(s.call(33, n, m.a, m.ia, m.ja, &bb, &ref), 0);
  const bool plain = c.trans == 0;
  {
    // The reference solves op(A) X = B.
    const std::vector<cplx> A = vqsupport::dense(m.view());
    // The reference is checked against the matrix itself first, because agreement between the two
    // roads would not show that either solves the system.
    const cplx* xr = reinterpret_cast<const cplx*>(ref.data());
    const cplx* br = reinterpret_cast<const cplx*>(b.data());
    double worst = 0.0;
    for (int col = 0; col < c.nrhs; ++col)
      for (int i = 0; i < n; ++i) {
        cplx r = -br[static_cast<size_t>(col) * n + i];
        for (int j = 0; j < n; ++j) {
          // The dense matrix is column-major, so swapping the roles of i and j gives the
          // transpose. Nothing is conjugated, which matches the plain transposed solve.
          const cplx aij = plain ? A[i + static_cast<size_t>(j) * n] : A[j + static_cast<size_t>(i) * n];
          r += aij * xr[static_cast<size_t>(col) * n + j];
        }
        worst = std::max(worst, std::abs(r));
      }
    EXPECT_LT(worst, 1e-11);
  }

  KernelArrays w(s, c.threads, 2);
  if (c.threads > 1) {
    // Otherwise a threaded case could fall back to one part and pass without having run along the
    // subtrees at all.
    ASSERT_GT(w.parts, 1);
    ASSERT_EQ(w.subtree_solve, 1);
  }
  // The public parameter may be 1 or 2, but the kernels are given 1 for either, which is how the
  // flag_two cases expect the public entry to treat them.
  const i32 threads = c.threads, nrhs = c.nrhs, type = c.type, trans = c.trans != 0 ? 1 : 0;
  const i32 matching = velquor::comi(*w.ctl, velquor::ci::matching_kind);
  const i32 diagpiv = c.pivoting == 0 ? 1 : 0;
  // The upper-triangle types have no row matching to apply here and get the address of a single
  // integer, while types 3 and 13 pass the solver's array. The same pointer goes to gather and
  // scatter.
  const i32* mp = upper_type(c.type) ? &one : w.match_perm;
  std::vector<double> rhs = b;
  // The work space holds n complex values for each right-hand side and each part, and two doubles
  // more. With n = 120, three columns and one part this is 2 * 120 * 4 + 2 = 962 doubles.
  std::vector<double> x(b.size(), 0.0), temp(2 * static_cast<size_t>(n) * (nrhs + w.parts) + 2, 0.0);
  // Gather fills x from the right-hand side in factor order. The kernel then solves in x in place,
  // and scatter brings x back to the original order, so the three calls must run in this sequence.
  c_psol_fwgath_velquor_(&trans, &threads, &w.n, &type, &nrhs, x.data(), rhs.data(), w.perm, mp, w.scale, &matching,
                         &zero, &zero, w.partial_offset, &zero);
  i32 info = -7, fw = 0, bw = 0;
  const i32 nparts = w.parts, subtree = w.subtree_solve, ldtemp = w.longest_column, nschur = w.schur;
  const double* lnz = w.public_lnz;
  const double* unz = w.public_unz;
  // Type 13 has its own column interchanges. For type 3 the row pivots are passed again in that
  // position, since its list still has the argument.
  const i32* col = c.type == 13 ? w.public_colpivot : w.public_pivot;
  switch (c.type) {
    case 6:
    case -4: {
      const bool several = nrhs > 1;
      // The four LDL kernels have one function type, so the choice by type and by column count can
      // be made once and the call written once.
      auto kernel = c.type == 6 ? (several ? c_blkldlslvs_velquor_ : c_blkldlslvs1_velquor_)
                                : (several ? ch_blkldlslvs_velquor_ : ch_blkldlslvs1_velquor_);
      kernel(&w.n, &threads, &nrhs, &ldtemp, &w.nsuper, &zero, w.xsuper, w.xlindx, w.lindx, w.xlnz, lnz, w.public_pivot,
             x.data(), temp.data(), w.partial_offset, nullptr, w.sepcnt, nullptr, &diagpiv, &nparts, w.xpart.data(),
             &subtree, &zero, &info, &fw, &bw, &zero, &nschur);
      break;
    }
    case 4:
      if (nrhs == 1) {
        ch_blkslvs1_velquor_(&w.n, &threads, &nrhs, &ldtemp, &w.nsuper, &zero, w.xsuper, w.xlindx, w.lindx, w.xlnz, lnz,
                             w.public_pivot, x.data(), temp.data(), w.partial_offset, nullptr, w.sepcnt, nullptr,
                             &nparts, w.xpart.data(), &subtree, &zero, &info, &fw, &bw, &zero, &nschur);
      } else {
        // Here nrhs and ldtemp come before the thread count, and no subtree flag is passed. The
        // thread count is a constant 1, and the cases with several columns are all
        // single-threaded.
        ch_blkslvs_velquor_(&w.n, &nrhs, &ldtemp, &one, &w.nsuper, &zero, w.xsuper, w.xlindx, w.lindx, w.xlnz, lnz,
                            w.public_pivot, x.data(), temp.data(), w.partial_offset, nullptr, w.sepcnt, nullptr,
                            &nparts, w.xpart.data(), &zero, &info, &fw, &bw, &zero, &nschur);
      }
      break;
    // What remains is LU, types 3 and 13. Both get the U factor and the transposition flag, which
    // the symmetric branches have no argument for.
    default:
      if (nrhs == 1) {
        (c.type == 13 ? c_blkslv1_unsym_velquor_ : c_blkslv1_velquor_)(
            &w.n, &threads, &nrhs, &ldtemp, &w.nsuper, &zero, w.xsuper, w.xlindx, w.lindx, w.xlnz, lnz, w.xunz, unz,
            w.public_pivot, col, x.data(), temp.data(), w.partial_offset, nullptr, w.sepcnt, nullptr, &nparts,
            w.xpart.data(), &trans, &subtree, &zero, &info, &fw, &bw, &zero, &nschur);
      } else {
        (c.type == 13 ? c_blkslv_unsym_velquor_ : c_blkslv_velquor_)(
            &w.n, &nrhs, &ldtemp, &one, &w.nsuper, &zero, w.xsuper, w.xlindx, w.lindx, w.xlnz, lnz, w.xunz, unz,
            w.public_pivot, col, x.data(), temp.data(), w.partial_offset, nullptr, w.sepcnt, nullptr, &nparts,
            w.xpart.data(), &trans, &zero, &info, &fw, &bw, &zero, &nschur);
      }
  }
  // info started at -7, so the 0 comes from the kernel; the two tail outputs began at 0 and must
  // still be so.
  EXPECT_EQ(info, 0);
  EXPECT_EQ(fw, 0);
  EXPECT_EQ(bw, 0);
  std::vector<double> out(b.size(), 0.0), scatter(2 * static_cast<size_t>(n) * nrhs, 0.0);
  // With solution_in_b zero the answer is read from x, and `out` merely fills the position of b.
  // trans, matching and the permutations must be those the gather was given, or the two would not
  // undo each other.
  c_psol_bwscat_velquor_(&trans, &zero, &threads, &w.n, &type, &nrhs, x.data(), out.data(), scatter.data(), w.perm,
                         w.scale, mp, &nrhs, &matching, &zero, &zero, w.partial_offset, nullptr, &zero);
  if (nrhs == 1) {
    EXPECT_TRUE(same_bits(ref, x.data())) << "largest difference " << relative_difference(ref, x.data());
  } else {
    // Phase 33 solves several columns in the row layout of a block
    // (solve_row_blocks.hpp), the same substitutions in another order.
    EXPECT_LT(relative_difference(ref, x.data()), 1e-13);
  }
}

// The label carries the kernel's name and the variant. In the flag_two cases iparam(12) is 2, in
// the transposed ones 1; the subtree cases are all for one right-hand side, where bit equality is
// demanded.
INSTANTIATE_TEST_SUITE_P(
    Kernels, ComplexSolveExports,
    ::testing::Values(SolveCase{"c_blkldlslvs1_bunch_kaufman", 6, 1, 1, 0},
                      SolveCase{"c_blkldlslvs_bunch_kaufman", 6, 1, 3, 0},
                      SolveCase{"c_blkldlslvs1_diagonal", 6, 0, 1, 0},
                      SolveCase{"c_blkldlslvs_diagonal", 6, 0, 3, 0},
                      SolveCase{"ch_blkldlslvs1", -4, 1, 1, 0}, SolveCase{"ch_blkldlslvs", -4, 1, 3, 0},
                      SolveCase{"ch_blkslvs1", 4, 1, 1, 0}, SolveCase{"ch_blkslvs", 4, 1, 3, 0},
                      SolveCase{"c_blkslv1", 3, 1, 1, 0}, SolveCase{"c_blkslv", 3, 1, 3, 0},
                      SolveCase{"c_blkslv1_transposed", 3, 1, 1, 1}, SolveCase{"c_blkslv_flag_two", 3, 1, 3, 2},
                      SolveCase{"c_blkslv1_unsym", 13, 1, 1, 0}, SolveCase{"c_blkslv_unsym", 13, 1, 3, 0},
                      SolveCase{"c_blkslv_unsym_transposed", 13, 1, 3, 1},
                      SolveCase{"c_blkslv1_unsym_flag_two", 13, 1, 1, 2},
                      SolveCase{"c_blkldlslvs1_subtree_4t", 6, 1, 1, 0, 4},
                      SolveCase{"ch_blkldlslvs1_subtree_3t", -4, 0, 1, 0, 3},
                      SolveCase{"ch_blkslvs1_subtree_4t", 4, 1, 1, 0, 4},
                      SolveCase{"c_blkslv1_subtree_4t", 3, 1, 1, 1, 4},
                      SolveCase{"c_blkslv1_unsym_subtree_3t", 13, 1, 1, 0, 3}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- CGS

// Complex vectors of m columns of n values and seven complex scalars per
// column.
struct ComplexCgsState {
  int m, n;
  // Each vector holds the columns one behind the other, column i starting at i * n. scal has its
  // own stride of 7 per column.
  std::vector<cplx> rt, x, q, p, v, sh, scal;
  // The start values lie outside what the kernels are expected to return, so the first check shows
  // that c_cgs_i_ sets both.
  i32 status = -99, count = -99;

  ComplexCgsState(int m_, int n_) : m(m_), n(n_) {
    const size_t X = static_cast<size_t>(m) * n;
    // Each vector gets its own frequency and phase. The data are thus reproducible, not
    // proportional to one another, and nonzero in q and p, so the clearing done by c_cgs_i_ is
    // visible.
    auto fill = [](std::vector<cplx>& w, size_t len, double a, double b) {
      w.resize(len);
      for (size_t i = 0; i < len; ++i)
        w[i] = cplx(std::sin(a * static_cast<double>(i) + b), std::cos(0.6 * a * static_cast<double>(i) - b));
    };
    fill(rt, X, 0.7, 0.1);
    fill(x, X, 0.3, 0.2);
    fill(q, X, 1.1, 0.3);
    fill(p, X, 0.5, 0.4);
    fill(v, X, 0.9, 0.5);
    fill(sh, X, 0.4, 0.6);
    fill(scal, static_cast<size_t>(7) * m, 1.3, 0.7);
  }
  static double* d(std::vector<cplx>& w) { return reinterpret_cast<double*>(w.data()); }
  // The column i counts from 0 and the scalar k from 1. s(1, 2) is therefore scal[7 + 2 - 1] =
  // scal[8], the second scalar of the second column.
  cplx& s(int i, int k) { return scal[static_cast<size_t>(7) * i + k - 1]; }
  // A product conjugated in the first vector, the usual complex inner product, would give other
  // values and fail the comparison with the kernels.
  cplx dot(const std::vector<cplx>& a, const std::vector<cplx>& b, int i) const {
    cplx t = 0.0;  // unconjugated
    for (int j = 0; j < n; ++j) t += a[static_cast<size_t>(i) * n + j] * b[static_cast<size_t>(i) * n + j];
    return t;
  }
  template <class F>
  void run(F kernel) {
    kernel(&m, &n, d(rt), d(x), d(q), d(p), d(v), reinterpret_cast<const double*>(sh.data()), &status, &count,
           d(scal));
  }
};

// The bound is absolute near zero and relative for large values: an entry of 0 allows 1e-13 and
// one of 99 allows 1e-11. An unequal size ends this helper but not the test that called it.
void expect_near(const std::vector<cplx>& u, const std::vector<cplx>& w, const std::string& what) {
  ASSERT_EQ(u.size(), w.size());
  for (size_t k = 0; k < u.size(); ++k) EXPECT_LT(std::abs(u[k] - w[k]), 1e-13 * (1.0 + std::abs(w[k]))) << what << k;
}

// The complex step kernels follow the CGS recurrences with unconjugated
// inner products and complex scalars, column by column.
TEST(ComplexCgsKernels, TwoPassesFollowTheRecurrences) {
  // Two columns check that each one uses its own scalars; nine values per column leave an odd
  // length.
  ComplexCgsState st(2, 9);
  st.run(c_cgs_i_);
  EXPECT_EQ(st.status, 0);
  EXPECT_EQ(st.count, 0);
  for (const cplx& w : st.q) EXPECT_EQ(w, cplx(0.0));
  for (const cplx& w : st.p) EXPECT_EQ(w, cplx(0.0));
  // Scalar 2 is the rho of the previous pass. Starting it at 1 makes the first beta equal to the
  // first rho.
  for (int i = 0; i < st.m; ++i) EXPECT_EQ(st.s(i, 2), cplx(1.0));
  // The first pass starts from cleared q and p, so the terms with beta vanish. The second pass is
  // the one that shows the full recurrence and the scalars carried over.
  for (int pass = 1; pass <= 2; ++pass) {
    // The expected values are worked out before the kernel runs, because it overwrites p and the
    // scalars in place.
    std::vector<cplx> p = st.p, rho(2), beta(2);
    for (int i = 0; i < st.m; ++i) {
      rho[i] = st.dot(st.rt, st.sh, i);
      beta[i] = pass == 1 ? rho[i] : rho[i] / st.s(i, 2);
      for (int j = 0; j < st.n; ++j) {
        const size_t k = static_cast<size_t>(i) * st.n + j;
        // This is u + beta (q + beta p) with u = r + beta q, written out. In the first pass q and
        // p are zero, so r alone remains.
        p[k] = pass == 1 ? st.rt[k] : st.rt[k] + beta[i] * (2.0 * st.q[k] + beta[i] * st.p[k]);
      }
    }
    st.run(c_cgs_a_);
    ASSERT_EQ(st.status, 0);
    EXPECT_EQ(st.count, pass);
    expect_near(st.p, p, "p");
    for (int i = 0; i < st.m; ++i) {
      EXPECT_LT(std::abs(st.s(i, 1) - rho[i]), 1e-14 * std::abs(rho[i]));
      EXPECT_LT(std::abs(st.s(i, 3) - beta[i]), 1e-14 * std::abs(beta[i]));
    }
    // The step kernels do not multiply by a matrix; between a and b the caller supplies the
    // product in v. Any values serve to test the recurrence, so a made-up vector changing with the
    // pass is used.
    for (size_t k = 0; k < st.v.size(); ++k)
      st.v[k] = cplx(std::cos(0.8 * static_cast<double>(k) + pass), std::sin(0.3 * static_cast<double>(k)));
    std::vector<cplx> q = st.q, v = st.v, x = st.x, alpha(2), sigma(2);
    for (int i = 0; i < st.m; ++i) {
      sigma[i] = st.dot(st.v, st.sh, i);
      alpha[i] = rho[i] / sigma[i];
      for (int j = 0; j < st.n; ++j) {
        const size_t k = static_cast<size_t>(i) * st.n + j;
        // u needs q as it was before this step, so it is read from st.q and not from the copy
        // being updated.
        const cplx u = st.rt[k] + beta[i] * st.q[k];
        q[k] = u - alpha[i] * st.v[k];
        // The new q enters here, so q[k] has to be set first. v then holds the whole step of the
        // solution, alpha (u + q), which is added to x.
        v[k] = alpha[i] * (u + q[k]);
        x[k] += v[k];
      }
    }
    st.run(c_cgs_b_);
    ASSERT_EQ(st.status, 0);
    expect_near(st.q, q, "q");
    expect_near(st.v, v, "v");
    expect_near(st.x, x, "x");
    for (int i = 0; i < st.m; ++i) {
      EXPECT_LT(std::abs(st.s(i, 4) - alpha[i]), 1e-14 * std::abs(alpha[i]));
      // Step b moves the current rho, beta and alpha to scalars 2, 5 and 6. The next pass depends
      // on scalar 2 when it divides the new rho by the old one.
      EXPECT_EQ(st.s(i, 2), st.s(i, 1));
      EXPECT_EQ(st.s(i, 5), st.s(i, 3));
      EXPECT_EQ(st.s(i, 6), st.s(i, 4));
      EXPECT_LT(std::abs(st.s(i, 7) - sigma[i]), 1e-14 * std::abs(sigma[i]));
    }
    // This takes the place of the caller's residual update. With rt unchanged the second pass
    // would find the same rho and a beta of 1, which tests little; the factor varies with k, so
    // the new rt is not a multiple of the old.
    for (size_t k = 0; k < st.rt.size(); ++k) st.rt[k] *= cplx(0.5, 0.01 * static_cast<double>(k % 3));
  }
}

// The complex CG/CGS driver on the stored factor, from the preconditioned
// solution and with the settings a phase-33 call left in the control
// words, gives that call's solution and iteration count bit for bit.
TEST(ComplexCgsDriver, ByReferenceListGivesThePublicSolution) {
  // One type with L alone and one with a separate U and column interchanges, so the driver is run
  // on both kinds of factor.
  for (int type : {6, 13}) {
    ComplexMatrix m = shifted(type);
    SolverCall s(type);
    s.iparam[ip::use_caller_values] = 1;
    s.iparam[ip::scaling] = 0;
    s.iparam[ip::matching] = 0;
    s.iparam[ip::perturbation] = 8;
    s.iparam[ip::pivoting] = 1;
    s.iparam[ip::max_refinement] = 0;
    ASSERT_EQ(s.call(12, m.n, m.a, m.ia, m.ja), 0);
    const std::vector<double> b = some_rhs(m.n, 1);
    // The preconditioned solution, where the iteration starts.
    std::vector<double> bb = b, x0(b.size(), 0.0), ref(b.size(), 0.0);
    // CGS has not been asked for yet, so this solve gives the plain preconditioned solution, which
    // the driver called by hand takes as its starting x.
    ASSERT_EQ(s.call(33, m.n, m.a, m.ia, m.ja, &bb, &x0), 0);
    // CGS with tolerance 1e-12 and the fixed budget (negative iparam(4)).
    s.iparam[ip::cgs] = -121;
    ASSERT_EQ(s.call(33, m.n, m.a, m.ia, m.ja, &bb, &ref), 0) << type;
    const int iterations = s.iparam[ip::cgs_iterations];
    // With no iteration done the solution would be the start vector, and the comparison would not
    // test the driver.
    ASSERT_GT(iterations, 0) << type;
    EXPECT_LT(vqsupport::scaled_residual(m.view(), reinterpret_cast<const cplx*>(ref.data()),
                                         reinterpret_cast<const cplx*>(b.data())),
              1e-12);

    KernelArrays w(s, 1, 2);
    // The driver gets a copy of the control block, so what it writes there does not reach the
    // solver's own. The copy is taken after the CGS solve because it has to carry that call's
    // settings.
    velquor::ControlBlock ctl = *w.ctl;
    velquor::comi(ctl, velquor::ci::refactor_flag) = 0;
    // The length comes from the control words as the public solve left them, so the work array has
    // the size that solve used.
    const i32 work_len = velquor::comi(ctl, velquor::ci::cgs_work_length);
    std::vector<double> work(static_cast<size_t>(work_len), 0.0), x = x0, rhs = b;
    i32 status = -9, its = -1;
    const i32 m_rhs = 1, copy = 0;
    // Vectors, scalars and the stored factor go in by position: x enters as the preconditioned
    // solution and leaves as the result. The column pivots are passed for type 13 and are null for
    // type 6, which has none.
    c_pre_cgs_velquor_(&w.n, &m_rhs, m.a.data(), m.ia.data(), m.ja.data(), rhs.data(), x.data(), w.perm, nullptr,
                       w.xsuper, w.xlindx, w.lindx, w.xlnz, w.public_lnz, w.xunz, w.public_unz, w.public_pivot,
                       type == 13 ? w.public_colpivot : nullptr, w.partial_offset, nullptr, w.sepcnt, &status,
                       ctl.comi, ctl.comr, nullptr, w.work_r0, nullptr, work.data(), &work_len, &its, &copy,
                       w.match_perm, w.scale, w.xpart.data(), nullptr);
    EXPECT_EQ(status, 0) << type;
    // An equal iteration count shows that both roads stopped by the same test; the solution alone
    // could agree closely after a different number of steps.
    EXPECT_EQ(its, iterations) << type;
    EXPECT_EQ(velquor::comi(ctl, velquor::ci::refactor_flag), 0);
    // The right-hand side must come back unchanged.
    EXPECT_EQ(rhs, b);
    EXPECT_TRUE(same_bits(ref, x.data())) << type << ": largest difference " << relative_difference(ref, x.data());
  }
}

}  // namespace
