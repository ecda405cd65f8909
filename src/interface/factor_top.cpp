// Top of the numerical factorization and sizing of the factor storage.
#include "interface/factor_top.hpp"
#include "common/threads.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "analysis/analysis_layout.hpp"
#include "common/entry_guard.hpp"
#include "common/matrix_kind.hpp"
#include "common/vector_helpers.hpp"
#include "factor_real/dispatch.hpp"
#include "interface/factor_views.hpp"
#include "interface/params.hpp"
#include "interface/step_driver.hpp"

namespace velquor {

namespace {

i32 values_per_entry(i32 matrix_type) { return decode_matrix_type(matrix_type).values_per_entry(); }

}  // namespace

FlopsResult flops(const FlopsInput& in) {
  FlopsResult r;
  const i32 nsuper = in.nsuper;
  if (nsuper <= 0) return r;
  auto xlindx = one(in.xlindx);
  auto lindx = one(in.lindx);
  auto snode = one(in.snode);
  auto xsuper = one(in.xsuper);
  const bool unsym = !in.symmetric_storage;
  const i64 last_factored = static_cast<i64>(in.n) - std::max(in.schur, 0);

  // The work of supernode k: its own factorization and its off-diagonal
  // block, and one update of every later supernode t its rows below the
  // diagonal block reach (the rows in t's columns, times the rows from there
  // to the end).  Each supernode is counted on its own, so the count runs in
  // fixed blocks of supernodes whose sums are added in block order: the
  // same count for every team.
  auto count_block = [&](i32 k_first, i32 k_last, i64& largest_block, i64& largest_demand) {
    double count = 0.0;
    for (i32 k = k_first; k <= k_last; ++k) {
      if (xsuper(k + 1) - 1 > last_factored) continue;
      const i64 g = xsuper(k + 1) - xsuper(k);
      const i64 h = xlindx(k + 1) - xlindx(k);
      const double wd = static_cast<double>(g);
      if (unsym) {
        count += 2.0 * wd * wd * wd / 3.0 - static_cast<double>(g * g / 2) +
                 static_cast<double>(5 * g / 6);
      } else {
        count += wd * wd * wd / 3.0 - static_cast<double>(g * g / 4) +
                 static_cast<double>(5 * g / 12);
      }
      if (g < h) {
        count += (unsym ? 2.0 : 1.0) * static_cast<double>(h - g) * wd * wd;
        largest_demand = std::max(largest_demand, (h - g) * g);
      }
      const i64 end = xlindx(k + 1);
      for (i64 first = xlindx(k) + g; first < end;) {
        const i32 t = snode(lindx(first));
        const i32 t_last = xsuper(t + 1) - 1;
        const i64 l = end - first;
        i64 nrows = 1;
        while (nrows < l && lindx(first + nrows) <= t_last) ++nrows;
        count += 2.0 * l * nrows * g;
        if (unsym) count += 2.0 * (l - nrows) * nrows * g;
        // Contiguous: the l rows fill l consecutive places of t's list.  The
        // first lies in t's diagonal block; t's list holds every row of k
        // from there on, so its (l-1)-th row on is k's last exactly then.
        const i64 at_last = xlindx(t) + (lindx(first) - xsuper(t)) + l - 1;
        const bool contiguous = at_last < xlindx(t + 1) && lindx(at_last) == lindx(end - 1);
        const i64 block = g == 1 ? l : g * nrows;
        largest_block = std::max(largest_block, block);
        largest_demand = std::max(largest_demand, block + (contiguous ? 0 : l * nrows));
        first += nrows;
      }
    }
    return count;
  };
  constexpr i32 block_size = 128;
  const i32 blocks = (nsuper + block_size - 1) / block_size;
  std::vector<double> sums(static_cast<std::size_t>(blocks), 0.0);
  i64 largest_block = 0;
  i64 largest_demand = 0;
  const i64 rows = xlindx(nsuper + 1) - xlindx(1);
  // The analysis runs the count inside its stage: a stage that shares has
  // its team awake, one that does not runs the count on this thread.
  const i32 team = rows >= in.team_rows ? within_call(std::min(std::max(in.threads, 1), blocks)) : 1;
  if (team == 1) {
    for (i32 b = 0; b < blocks; ++b) {
      sums[static_cast<std::size_t>(b)] =
          count_block(b * block_size + 1, std::min(nsuper, (b + 1) * block_size), largest_block, largest_demand);
    }
  } else {
#pragma omp parallel for num_threads(team) schedule(dynamic, 1) reduction(max : largest_block, largest_demand)
    for (i32 b = 0; b < blocks; ++b) {
      sums[static_cast<std::size_t>(b)] =
          count_block(b * block_size + 1, std::min(nsuper, (b + 1) * block_size), largest_block, largest_demand);
    }
  }
  double count = 0.0;
  for (const double s : sums) count += s;
  r.largest_block = largest_block;
  r.temp_size = largest_demand;
  r.operations = count / 1.0e9;
  // A complex multiply-add costs four real ones.
  if (decode_matrix_type(in.matrix_type).is_complex()) r.operations *= 4.0;
  return r;
}

namespace {

i32 clamp_count(i64 v) { return static_cast<i32>(std::clamp<i64>(v, 0, int32_limit)); }

// The outcome of a kernel into the control words: the step error (and
// word 48 on an error), the pivot counts (inertia for the symmetric kinds),
// the log-determinant of the real types and the Schur entries.  A call no
// kernel serves leaves the counts as they were.
i32 store_results(ControlBlock& ctl, Status st, const FactorInfo& info, bool symmetric) {
  // The stored entries of the Schur block are counted in 64 bits; a count
  // that iparam(39) cannot hold fails the factorization instead of
  // reporting a wrapped or clamped number.
  if (st == Status::ok && info.schur_entries > int32_limit) st = Status::count_overflow;
  const i32 error = step_code_of(st);
  comi(ctl, ci::step_error) = error;
  if (error != 0) comi(ctl, ci::factor_error) = -1;
  if (st != Status::kernel_unavailable) {
    comi(ctl, ci::perturbed_pivots) = info.npert;
    if (symmetric) {
      comi(ctl, ci::positive_pivots) = info.npos;
      comi(ctl, ci::negative_pivots) = info.nneg;
    }
    // A complex factorization forms no log-determinant and stores none.
    if (comi(ctl, ci::log_determinant) == 1 && decode_matrix_type(comi(ctl, ci::matrix_type)).is_real())
      comr(ctl, cr::log_determinant) = info.logdet;
  }
  comi(ctl, ci::schur_entries) = clamp_count(info.schur_entries);
  return error;
}

}  // namespace

void prepare_factorization(ControlBlock& ctl, bool symmetric_storage, const SymbolicFactor& symbolic,
                           const FactorWork& work, const FactorRecord& storage, const MatrixArrays& matrix,
                           PreparedFactorization& p) {
  const MatrixKind kind = decode_matrix_type(comi(ctl, ci::matrix_type));
  p.symmetric = symmetric_storage;
  p.served = symmetric_storage ? kind.upper_triangle() : (kind.valid && !kind.upper_triangle());
  if (!p.served) return;
  p.symbolic = symbolic;
  p.work = work;
  p.factor = storage;
  FactorRequest& r = p.request;
  r.kind = kind;
  r.precision = precision_of(ctl);
  r.symbolic = &p.symbolic;
  r.work = &p.work;
  r.factor = &p.factor;
  r.values = matrix.a;
  r.ja = matrix.ja;
  r.scale = matrix.scale_factors;
  r.threads = within_call(comi(ctl, ci::threads));
  FactorOptions& o = r.options;
  const double eps = pivot_threshold(comi(ctl, ci::perturbation_exponent));
  o.eps = eps;
  o.with_logdet = comi(ctl, ci::log_determinant) == 1;
  o.schur = comi(ctl, ci::schur_size);
  const bool scaled_inputs =
      comi(ctl, ci::scaling) > 0 && matrix.scale_factors != nullptr && symbolic.amap_row != nullptr &&
      matrix.ja != nullptr && symbolic.perm != nullptr;
  double offdiag_max = 0.0;  // F of the threshold's scaling; 0: not scaled
  if (symmetric_storage) {
    const bool ldlt = kind.factor_kind() == FactorKind::ldlt;
    // The indefinite types (-2, -4, 6) scale the threshold by the size of
    // the off-diagonal entries (their modulus for complex values) of the
    // matrix they factor: A, or A with the scaling of its matching applied,
    // so that a factor of a matrix it equilibrates itself is the same
    // whatever the units of A's rows and columns.
    if (ldlt && eps != 0.0 && matrix.ia != nullptr && matrix.ja != nullptr && matrix.a != nullptr) {
      const i32 n = comi(ctl, ci::n);
      if (scaled_inputs) {
        offdiag_max = maxnorm_scaled(n, matrix.ia, matrix.ja, matrix.a, !kind.is_real(), matrix.scale_factors);
      } else {
        offdiag_max = kind.is_real() ? maxnorm_a(n, matrix.ia, matrix.ja, matrix.a)
                                     : maxnorm_a_complex(n, matrix.ia, matrix.ja, matrix.a);
      }
      o.eps = scaled_threshold(eps, offdiag_max);
    }
    o.diagonal_pivoting = ldlt && comi(ctl, ci::pivoting) == 0;
    r.scaled = ldlt && scaled_inputs;
    p.pivot_kind = !ldlt ? PivotKind::cholesky
                         : (o.diagonal_pivoting ? PivotKind::diagonal : PivotKind::bunch_kaufman);
  } else {
    const bool complete_pivoting = kind.factor_kind() == FactorKind::lu_complete;
    if (!complete_pivoting) o.eps = 0.0;
    r.scaled = complete_pivoting && scaled_inputs;
  }
  // A float factor decides by the caller's eps whether it counts as 0 and
  // scales what its kernels use like the double threshold.
  if (r.precision == Precision::single_precision) {
    float_factor_threshold(o.eps == 0.0 ? 0.0 : eps, offdiag_max, o.float_threshold, o.float_replacement);
  }
}

i32 store_factorization(ControlBlock& ctl, const PreparedFactorization& p, Status st, const FactorInfo& info) {
  return store_results(ctl, st, info, p.symmetric && st != Status::kernel_unavailable);
}

namespace {

// The prepared request through the dispatcher, its outcome into the
// control words.
i32 factorize_prepared(ControlBlock& ctl, const SymbolicFactor& symbolic, const FactorWork& work,
                       const FactorRecord& storage, const MatrixArrays& matrix, bool symmetric_storage,
                       PivotKind* pivot_kind) {
  PreparedFactorization p;
  prepare_factorization(ctl, symmetric_storage, symbolic, work, storage, matrix, p);
  if (pivot_kind != nullptr) *pivot_kind = p.pivot_kind;
  FactorInfo info;
  const Status st = p.served ? factorize(p.request, info) : Status::kernel_unavailable;
  return store_factorization(ctl, p, st, info);
}

}  // namespace

i32 sssfct(ControlBlock& ctl, const SymbolicFactor& symbolic, const FactorWork& work, const FactorRecord& storage,
           const MatrixArrays& matrix, PivotKind* pivot_kind) {
  return factorize_prepared(ctl, symbolic, work, storage, matrix, true, pivot_kind);
}

i32 ssnfct(ControlBlock& ctl, const SymbolicFactor& symbolic, const FactorWork& work, const FactorRecord& storage,
           const MatrixArrays& matrix) {
  return factorize_prepared(ctl, symbolic, work, storage, matrix, false, nullptr);
}

i32 factorize_velquor(ControlBlock& ctl, const SymbolicFactor& symbolic, const FactorWork& work,
                      const FactorRecord& storage, const MatrixArrays& matrix) {
  const double t0 = wall_time();
  comr(ctl, cr::time_assembly) = wall_time() - t0;
  // The dispatcher of the storage scheme; on success comr(6) gets the
  // kernel time.
  const i32 error = comi(ctl, ci::symmetric_storage) == 1 ? sssfct(ctl, symbolic, work, storage, matrix)
                                                           : ssnfct(ctl, symbolic, work, storage, matrix);
  comi(ctl, ci::step_error) = error;
  if (error == 0) comr(ctl, cr::time_factorization) = wall_time() - t0;
  return error;
}

std::int64_t single_precision_work(const ControlBlock& ctl, std::int32_t nb) {
  const i64 n = std::max<i32>(comi(ctl, ci::n), 0);
  const i64 threads = std::max<i32>(comi(ctl, ci::threads), 1);
  const i64 q = std::max<i64>(comi(ctl, ci::parts), threads);
  const i64 nodes = std::max<i32>(comi(ctl, ci::partitioned_parts), 1);
  const i64 t = std::max<i32>(comi(ctl, ci::temp_length), 0);
  const i64 solve_block = std::max<i64>(n, static_cast<i64>(comi(ctl, ci::longest_column)) * std::max(nb, 1));
  // Floats, two to a double; a double column of n for the conversions of
  // the right-hand sides and the scatter.
  const i64 floats = std::max(t * q, solve_block * q * nodes);
  return std::max((floats + 1) / 2, n) + 1024;
}

void fact_cgs_alloc_fc(std::int32_t analysis_flag, std::int32_t& phase, std::int32_t nb,
                       std::int64_t& factor_len, std::int64_t& cgs_len,
                       std::int64_t& work_r0_len, ControlBlock& ctl,
                       std::int64_t* fact_record) {
  const i32 v = values_per_entry(comi(ctl, ci::matrix_type));
  i64 nnz_l = get_j8(ctl, ci::count_l);
  i64 nnz_u = get_j8(ctl, ci::count_u);
  if (comi(ctl, ci::partition_mode) == 1) nnz_l = nnz_u = 1;
  // The analysis-time estimate sizes the factor by the same rule as the
  // numerical phase: the figure it returns is the storage that phase will
  // take (the largest part of L and U alone is a small fraction of it).
  i64 size = nnz_l + nnz_u;
  if (comi(ctl, ci::single_precision) != 0) size = (nnz_l + nnz_u + 4) / 2;

  // Factor storage.  A record whose values are gone (a failed reallocation)
  // is treated like one never factorized.
  bool fresh = true;
  if (analysis_flag != 1 && fact_record != nullptr) {
    std::int64_t* rec = fact_record;
    fresh = rec[fact::mark] == unallocated_mark || rec[fact::values] == 0;
    if (fresh) {
      if (phase == 33) phase = 23;
      factor_len = size;
      rec[fact_use::allocated_length] = size;
    } else if (rec[fact::width] != v ||
               rec[fact_use::allocated_length] < size) {
      factor_len = -size;
      rec[fact_use::allocated_length] = size;
    } else {
      factor_len = 0;
    }
  } else {
    factor_len = size;
  }

  // Real work of factorization and solve (in floats for a float factor).
  const i64 u = comi(ctl, ci::single_precision) != 0 ? single_precision_work(ctl, nb)
                                                     : static_cast<i64>(v) * comi(ctl, ci::real_work_length);
  if (offset(ctl, wo::work_r0_allocated) == unallocated_mark) {
    work_r0_len = u;
    comi(ctl, ci::work_r0_length) = static_cast<i32>(std::min(u, int32_limit));
  } else if (comi(ctl, ci::work_r0_length) < u) {
    work_r0_len = -u;
    offset(ctl, wo::work_r0_allocated) = unallocated_mark;
    comi(ctl, ci::work_r0_length) = static_cast<i32>(std::min(u, int32_limit));
  } else {
    work_r0_len = 0;
  }

  // CG/CGS vectors for the solve phases.
  const i32 k = comi(ctl, ci::cgs_selector);
  if (k != 0 && phase % 10 == 3) {
    const i64 n = comi(ctl, ci::n);
    const i64 t = std::max<i32>(comi(ctl, ci::threads), 1);
    cgs_len = v * (static_cast<i64>(nb) * (6 * n + 9) + 2 * static_cast<i64>(nb) * t);
    comi(ctl, ci::cgs_work_length) = static_cast<i32>(std::min(cgs_len, int32_limit));
  } else {
    cgs_len = 0;
  }

  comi(ctl, ci::values_per_entry) = v;
  // The refactor flag is raised here; a flag raised by a failed CG/CGS solve
  // stays until the next factorization clears it.
  if (fresh || ((phase == 22 || phase == 23) && k == 0)) comi(ctl, ci::refactor_flag) = 1;
}

}  // namespace velquor

using velquor::i32;
using velquor::i64;

namespace {

// The records of a factorization list.
struct DispatcherRecords {
  velquor::SymbolicFactor symbolic;
  velquor::FactorWork work;
  velquor::FactorRecord storage;
  velquor::MatrixArrays matrix;
};

// The records of the arrays every factorization list passes (in the order
// of the dispatchers' lists); each adapter adds those only its list has.
DispatcherRecords dispatcher_records(const velquor::ControlBlock& ctl, i32* ia, i32* ja, double* a, i64* xlindx,
                                     i32* lindx, i64* xlnz, double* lnz, i64* xunz, double* unz, i32* pnlsch,
                                     i32* nmod, i32* snode, i32* xsuper, i32* pivot, i32* xpart, i32* kernel_work,
                                     double* temp, i32* snstate, i32* sepnext, i32* xamap, i64* amap,
                                     double* scale_factors, i32* luperm, i32* amap_row) {
  DispatcherRecords r;
  velquor::SymbolicFactor& s = r.symbolic;
  s = velquor::symbolic_factor(ctl);
  s.xsuper = xsuper;
  s.snode = snode;
  s.xlindx = xlindx;
  s.lindx = lindx;
  s.xlnz = xlnz;
  s.xunz = xunz;
  s.nmod = nmod;
  s.xamap = xamap;
  s.amap = amap;
  s.luperm = luperm;
  s.amap_row = amap_row;
  s.pnlsch = pnlsch;
  s.tables.xpart = xpart;
  r.work = velquor::factor_work(ctl, kernel_work, temp);
  r.work.progress = pnlsch;
  r.work.snstate = snstate;
  r.work.sepnext = sepnext;
  r.storage = velquor::factor_storage(ctl, lnz, unz, pivot, nullptr);
  r.matrix = {ia, ja, a, scale_factors};
  return r;
}

}  // namespace

extern "C" {

VELQUOR_EXPORT void flops_velquor_(const i32* nsuper, const i32* n, const i64*, i32* largest_block, i32* temp_size,
                                   const i64* xlindx, const i32* lindx, const i64*, const i64*, i32* relind, const i32*,
                                   i32* link, const i32* snode, const i32* xsuper, i32* length,
                                   const i32* symmetric_storage, const i32* matrix_type, double* operations,
                                   const i32* schur) try {
  velquor::FlopsInput in;
  in.nsuper = *nsuper;
  in.n = *n;
  in.xlindx = xlindx;
  in.lindx = lindx;
  in.snode = snode;
  in.xsuper = xsuper;
  in.symmetric_storage = *symmetric_storage == 1;
  in.matrix_type = *matrix_type;
  in.schur = *schur;
  const velquor::FlopsResult r = velquor::flops(in);
  *largest_block = static_cast<i32>(std::min(r.largest_block, velquor::int32_limit));
  *temp_size = static_cast<i32>(std::min(r.temp_size, velquor::int32_limit));
  *operations = r.operations;
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void fact_cgs_alloc_fc_(const i32* analysis_flag, i32* phase, const i32* nb, i64* factor_len,
                                       i32* cgs_len, i32* work_r0_len, i32* comi_, std::int64_t*,
                                       std::int64_t* fact_record) try {
  auto& ctl = *reinterpret_cast<velquor::ControlBlock*>(comi_);
  i64 cgs = 0;
  i64 work = 0;
  velquor::fact_cgs_alloc_fc(*analysis_flag, *phase, *nb, *factor_len, cgs, work, ctl,
                             fact_record);
  *cgs_len = static_cast<i32>(std::clamp(cgs, -velquor::int32_limit, velquor::int32_limit));
  *work_r0_len = static_cast<i32>(std::clamp(work, -velquor::int32_limit, velquor::int32_limit));
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void factorize_velquor_(const i32* nnz, i32* luperm, i32* ia, i32* ja, double* a, i32* comi_, double*,
                                       i64* xlindx, i32* lindx, i64* xlnz, double* lnz, i64* xunz, double* unz,
                                       i32* pnlsch, i32* nmod, i32* snode, i32* xsuper, i32* pivot, i32* snstate,
                                       i32* sepnext, i32* up1, i32* up2, i32* up3, i32* up4, i32* kernel_work,
                                       double* temp, void* /*slot16*/, i32* column_pivots, double* scale_factors,
                                       i32* xpart, i32* up5, i32* up6, i32* xamap, i32* xamap_u, i64* amap, i64* amap_u,
                                       i32* amap_row, i32* perm, i32* invp) try {
  velquor::ControlBlock& ctl = *reinterpret_cast<velquor::ControlBlock*>(comi_);
  DispatcherRecords r =
      dispatcher_records(ctl, ia, ja, a, xlindx, lindx, xlnz, lnz, xunz, unz, pnlsch, nmod, snode, xsuper, pivot,
                         xpart, kernel_work, temp, snstate, sepnext, xamap, amap, scale_factors, luperm, amap_row);
  r.symbolic.perm = perm;
  r.symbolic.invp = invp;
  r.symbolic.xamap_u = xamap_u;
  r.symbolic.amap_u = amap_u;
  // The update tables: targ/sepsrc, targoff/sepoff, the ready slots,
  // slotbeg, xtarg/septab.
  r.symbolic.tables.entries = up1;
  r.symbolic.tables.offsets = up2;
  r.work.slotsrc = up3;
  r.work.slotoff = up4;
  r.symbolic.tables.slotbeg = up5;
  r.symbolic.tables.pointers = up6;
  r.storage.pivot_col = column_pivots;
  velquor::factorize_velquor(ctl, r.symbolic, r.work, r.storage, r.matrix);
} VELQUOR_CATCH(velquor::fail_with_message())

// The dispatchers of the two storage schemes.

VELQUOR_EXPORT void sssfct_velquor_(i32* ia, i32* ja, double* a, i64* xlindx, i32* lindx, i64* xlnz, double* lnz, i64* xunz,
                     double* unz, i32* pnlsch, i32* nmod, i32* snode, i32* xsuper, i32* pivot, i32* /*slotbeg*/,
                     i32*, i32*, i32*, const i32* /*parts*/, i32* xpart, i32* /*slotsrc*/, i32* /*slotoff*/,
                     i32* work, double* temp, void*, i32* comi, double* comr, i32* snstate, i32* sepnext,
                     i32* xamap, i64* amap, double* scale, i32* luperm, i32* amap_row, i32* perm, void*) try {
  velquor::ControlBlock& ctl = *reinterpret_cast<velquor::ControlBlock*>(comi);
  DispatcherRecords r = dispatcher_records(ctl, ia, ja, a, xlindx, lindx, xlnz, lnz, xunz, unz, pnlsch, nmod, snode,
                                           xsuper, pivot, xpart, work, temp, snstate, sepnext, xamap, amap, scale,
                                           luperm, amap_row);
  r.symbolic.perm = perm;
  velquor::sssfct(ctl, r.symbolic, r.work, r.storage, r.matrix);
  // A caller whose comr is not the block's own gets the log-determinant too.
  if (comr != nullptr && comr != ctl.comr && velquor::comi(ctl, velquor::ci::log_determinant) == 1) {
    comr[velquor::cr::log_determinant - 1] = velquor::comr(ctl, velquor::cr::log_determinant);
  }
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void ssnfct_velquor_(i32* ia, i32* ja, double* a, i64* xlindx, i32* lindx, i64* xlnz, double* lnz, i64* xunz,
                     double* unz, i32* pnlsch, i32* nmod, i32* snode, i32* xsuper, i32* pivot, i32* column_pivots,
                     i32* /*slotbeg*/, i32*, i32*, i32*, const i32* /*parts*/, i32* xpart, i32* /*slotsrc*/,
                     i32* /*slotoff*/, i32* work, double* temp, void*, i32* comi, double* comr, i32* snstate,
                     i32* sepnext, i32* xamap, i32* xamap_u, i64* amap, i64* amap_u, double* scale, i32* luperm,
                     i32* amap_row, void*, void*) try {
  velquor::ControlBlock& ctl = *reinterpret_cast<velquor::ControlBlock*>(comi);
  DispatcherRecords r = dispatcher_records(ctl, ia, ja, a, xlindx, lindx, xlnz, lnz, xunz, unz, pnlsch, nmod, snode,
                                           xsuper, pivot, xpart, work, temp, snstate, sepnext, xamap, amap, scale,
                                           luperm, amap_row);
  r.symbolic.xamap_u = xamap_u;
  r.symbolic.amap_u = amap_u;
  r.storage.pivot_col = column_pivots;
  velquor::ssnfct(ctl, r.symbolic, r.work, r.storage, r.matrix);
  if (comr != nullptr && comr != ctl.comr && velquor::comi(ctl, velquor::ci::log_determinant) == 1) {
    comr[velquor::cr::log_determinant - 1] = velquor::comr(ctl, velquor::cr::log_determinant);
  }
} VELQUOR_CATCH(velquor::fail_with_message())

// Debug-dump hooks of integer, 8-byte integer, real and complex vectors:
// kept for callers that link against them; they print nothing.
VELQUOR_EXPORT void prtivs_velquor_(const char*, const i32*, const i32*, const i32*, int) try {
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void prtivl_velquor_(const char*, const i32*, const i64*, const i32*, int) try {
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void prtrvs_velquor_(const char*, const i32*, const double*, const i32*, int) try {
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void prtcvs_velquor_(const char*, const i32*, const double*, const i32*, int) try {
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
