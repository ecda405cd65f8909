// The iterative core's public records: standard layout, fields in their
// documented order and widths (C callers read and write them directly).
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "velquor_vant_types.h"

namespace {

// Standard layout is what lets C code share these records and makes the offsetof checks below well
// defined. A broken rule stops the build, not a test run.
static_assert(std::is_standard_layout_v<vec> && std::is_standard_layout_v<smat> && std::is_standard_layout_v<linop>);
static_assert(std::is_standard_layout_v<perm> && std::is_standard_layout_v<permcycle> &&
              std::is_standard_layout_v<bitvec> && std::is_standard_layout_v<jdxlist> &&
              std::is_standard_layout_v<prioq> && std::is_standard_layout_v<ldu> &&
              std::is_standard_layout_v<smat_col_index>);

// The numbers assume 8-byte pointers. n takes 4 bytes and 4 bytes of padding follow, so that v
// starts at 8; the two 4-byte fields at 16 and 20 then fill the record to 24.
static_assert(offsetof(vec, n) == 0 && offsetof(vec, v) == 8 && offsetof(vec, capacity) == 16 &&
              offsetof(vec, is_complex) == 20 && sizeof(vec) == 24);
static_assert(offsetof(perm, n) == 0 && offsetof(perm, p) == 8 && sizeof(perm) == 16);
static_assert(offsetof(permcycle, ncycles) == 4 && offsetof(permcycle, elems) == 8 && offsetof(permcycle, start) == 16);
static_assert(offsetof(bitvec, words) == 4 && offsetof(bitvec, owns) == 8 && offsetof(bitvec, bits) == 16);
static_assert(offsetof(jdxlist, n) == 4 && offsetof(jdxlist, idx) == 8);
// Three 8-byte fields come first, then 4-byte ones at 24, 28 and 32. A new field in the middle
// would shift all that follow.
static_assert(offsetof(prioq, oind) == 0 && offsetof(prioq, prio) == 8 && offsetof(prioq, invperm) == 16 &&
              offsetof(prioq, elems_prealloc) == 24 && offsetof(prioq, owns) == 28 && offsetof(prioq, size) == 32);
// tag, m and n end at 12, and 4 bytes of padding bring data to 16. Four 8-byte fields from there
// give 16 + 32 = 48.
static_assert(offsetof(linop, tag) == 0 && offsetof(linop, m) == 4 && offsetof(linop, n) == 8 &&
              offsetof(linop, data) == 16 && offsetof(linop, name) == 24 && offsetof(linop, gemv) == 32 &&
              offsetof(linop, gemv_trans) == 40 && sizeof(linop) == 48);
// Eight 4-byte fields fill bytes 0 to 31, so the pointers start at 32 without a gap. Widening one
// of the counters would move ia, ja, a and linop.
static_assert(offsetof(smat, m) == 0 && offsetof(smat, n) == 4 && offsetof(smat, pos_eig) == 8 &&
              offsetof(smat, neg_eig) == 12 && offsetof(smat, perturbed_pivots) == 16 && offsetof(smat, nnz) == 20 &&
              offsetof(smat, sym) == 24 && offsetof(smat, is_complex) == 28 && offsetof(smat, ia) == 32 &&
              offsetof(smat, ja) == 40 && offsetof(smat, a) == 48 && offsetof(smat, linop) == 56);
static_assert(offsetof(ldu, L) == 0 && offsetof(ldu, U) == 8 && offsetof(ldu, D) == 16);
static_assert(offsetof(smat_col_index, col_start) == 8 && offsetof(smat_col_index, row_ind) == 16 &&
              offsetof(smat_col_index, entry_pos) == 24);

static_assert(std::is_standard_layout_v<dmat> && std::is_standard_layout_v<Precon> &&
              std::is_standard_layout_v<Solver>);
static_assert(offsetof(dmat, n) == 4 && offsetof(dmat, a) == 8 && offsetof(dmat, perm) == 16 && sizeof(dmat) == 24);
// The array lengths are fixed by the distances: dpar spans 600 - 88 = 512 bytes, room for 64
// doubles, and ipar spans 856 - 600 = 256 bytes, room for 64 four-byte integers. Changing either
// length moves the fields behind it.
static_assert(offsetof(Precon, apply) == 32 && offsetof(Precon, apply_trans) == 40 && offsetof(Precon, create) == 48 &&
              offsetof(Precon, setup) == 56 && offsetof(Precon, free) == 64 && offsetof(Precon, A) == 72 &&
              offsetof(Precon, M) == 80 && offsetof(Precon, dpar) == 88 && offsetof(Precon, ipar) == 600 &&
              offsetof(Precon, kind_flag) == 856 && offsetof(Precon, phase) == 860 &&
              offsetof(Precon, scaling_record) == 864 && sizeof(Precon) == 872);
// maxiter ends at 44, and padding brings rel_residual to 48. status ends at 76, and the record is
// rounded up to 80, a multiple of its 8-byte alignment.
static_assert(offsetof(Solver, param) == 8 && offsetof(Solver, name) == 16 && offsetof(Solver, precon) == 24 &&
              offsetof(Solver, epsilon) == 32 && offsetof(Solver, maxiter) == 40 &&
              offsetof(Solver, rel_residual) == 48 && offsetof(Solver, iterations) == 56 &&
              offsetof(Solver, residual_history) == 64 && offsetof(Solver, status) == 72 && sizeof(Solver) == 80);

static_assert(std::is_standard_layout_v<dm>);
// Four 4-byte fields at 8 to 20 lead up to ipiv at 24 without padding. The tail after is_factored
// rounds the size to 40.
static_assert(offsetof(dm, a) == 0 && offsetof(dm, m) == 8 && offsetof(dm, n) == 12 && offsetof(dm, lda) == 16 &&
              offsetof(dm, size) == 20 && offsetof(dm, ipiv) == 24 && offsetof(dm, is_factored) == 32 &&
              sizeof(dm) == 40);

// The work is done once the file compiles. This case only gives the test run a visible entry for
// it.
TEST(VantLayout, RecordsAreStandardLayoutInTheirFieldOrder) { SUCCEED(); }

}  // namespace
