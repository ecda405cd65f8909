// The matching stage of an analysis phase (see matching_stage.hpp).
#include "analysis/matching_stage.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <memory>
#include <new>

#include "sparse/bitvec.hpp"
#include "ordering/mps.hpp"
#include "analysis/mpssym.hpp"
#include "sparse/padded.hpp"
#include "sparse/smat.hpp"
#include "common/check_codes.hpp"
#include "common/matrix_kind.hpp"
#include "common/memory.hpp"
#include "common/vector_helpers.hpp"

namespace velquor {

namespace {

/// A temporary storage area, released on every way out of the stage.
struct TempArea {
  void* p = nullptr;
  TempArea() = default;
  TempArea(const TempArea&) = delete;
  TempArea& operator=(const TempArea&) = delete;
  ~TempArea() { release_area(p); }
};

/// The leading (n-S) x (n-S) block of a 0-based pattern, or the pattern
/// itself when S = 0.
struct Block {
  std::int32_t n = 0;
  std::int32_t* ia = nullptr;
  std::int32_t* ja = nullptr;
  double* a = nullptr;
  std::vector<std::int32_t> ia_store, ja_store;
  std::vector<double> a_store;

  Block(std::int32_t n_full, std::int32_t lead, std::int32_t* ia0, std::int32_t* ja0, const double* a0) : n(lead) {
    if (lead == n_full) {
      ia = ia0;
      ja = ja0;
      a = const_cast<double*>(a0);  // read only: the records that wrap it never write values
      return;
    }
    ia_store.assign(static_cast<std::size_t>(lead) + 1, 0);
    for (std::int32_t i = 0; i < lead; ++i) {
      for (std::int32_t k = ia0[i]; k < ia0[i + 1]; ++k) {
        if (ja0[k] >= lead) continue;
        ja_store.push_back(ja0[k]);
        a_store.push_back(a0[k]);
      }
      ia_store[static_cast<std::size_t>(i) + 1] = static_cast<std::int32_t>(ja_store.size());
    }
    ja_store.push_back(0);  // keeps data() valid for an empty block
    a_store.push_back(0.0);
    ia = ia_store.data();
    ja = ja_store.data();
    a = a_store.data();
  }
};

class Stage {
 public:
  Stage(const AnalysisOptions& o, AnalysisResult& r, const MatchingStageArgs& args, const MatchingArrays& arrays,
        MatchingReport& report)
      : args_(args), arrays_(arrays), report_(report), o_(o), r_(r) {}

  std::int32_t run(MatchingStageResult& out);

 private:
  std::int32_t fail(std::int32_t step_code, std::int32_t error) {
    report_.step_code = step_code;
    report_.error = error;
    return error;
  }
  void count_kb(std::int64_t kb, bool kept) {
    report_.memory_kb += kb;
    report_.analysis_kb += kb;
    if (kept) report_.kept_kb += kb;
  }
  void* allocate(std::int64_t bytes) {
    report_.request_bytes = bytes;
    void* p = allocate_area(bytes);
    if (p != nullptr) count_kb(kb_of(bytes), false);
    return p;
  }
  std::int32_t matched(std::int32_t* perm, double* log_scaling, MatchingStageResult& out);
  /// The outcome of mps_velquor: a cost graph it could not allocate is a
  /// memory failure, a matching it could not complete a failed matching.
  std::int32_t matching_outcome(int r) {
    if (r == 0) return 0;
    if (r == -2) return fail(static_cast<std::int32_t>(Area::match_int_temp), -2);
    return fail(matching_code::no_permutation, -6);
  }
  std::int32_t build_padded(std::int32_t* order, const VANTVELQ_bitvec* lead_bits, MatchingStageResult& out);

  const MatchingStageArgs& args_;
  const MatchingArrays& arrays_;
  MatchingReport& report_;
  const AnalysisOptions& o_;
  AnalysisResult& r_;
  std::int32_t* ia0_ = nullptr;  // 0-based copy of the caller's pattern
  std::int32_t* ja0_ = nullptr;
};

std::int32_t Stage::build_padded(std::int32_t* order, const VANTVELQ_bitvec* lead_bits, MatchingStageResult& out) {
  const std::int32_t n = args_.n;
  const std::int32_t lead = static_cast<std::int32_t>(lead_bits->size);
  VANTVELQ_smat A{n, n, static_cast<std::uint32_t>(args_.nnz), 1, 0, ia0_, ja0_, nullptr, nullptr};
  VANTVELQ_perm order_rec{static_cast<std::uint32_t>(n), order};
  std::unique_ptr<VANTVELQ_perm, void (*)(VANTVELQ_perm*)> map(VANTVELQ_perm_new(static_cast<unsigned>(args_.nnz)),
                                                                 VANTVELQ_perm_free);
  std::unique_ptr<VANTVELQ_bitvec, void (*)(VANTVELQ_bitvec*)> bits(VANTVELQ_bitvec_new(static_cast<unsigned>(n)),
                                                                    VANTVELQ_bitvec_free);
  if (!map || !bits) return fail(static_cast<std::int32_t>(Area::match_int_temp), -2);
  for (std::int32_t k = 0; k < lead; ++k)
    if (VANTVELQ_bitvec_is_set(lead_bits, static_cast<unsigned>(k))) VANTVELQ_bitvec_set(bits.get(), static_cast<unsigned>(k));
  for (std::int32_t k = lead; k < n; ++k) VANTVELQ_bitvec_set(bits.get(), static_cast<unsigned>(k));  // never paired

  VANTVELQ_smat* P = VANTVELQ_build_padded_2x2_mat(&A, &order_rec, bits.get(), map.get());
  if (P == nullptr) return fail(static_cast<std::int32_t>(Area::match_int_temp), -2);
  P->a = static_cast<double*>(std::calloc(P->nnz > 0 ? P->nnz : 1, sizeof(double)));
  if (P->a == nullptr) {
    report_.request_bytes = static_cast<std::int64_t>(P->nnz) * 8;
    VANTVELQ_smat_free(P);
    return fail(static_cast<std::int32_t>(Area::match_val_temp), -2);
  }
  P->perm = map.release();
  (void)VANTVELQ_smat_is_consistent(P);
  VANTVELQ_smat_to_fortran_indexing(P);
  if (out.padded != nullptr) destroy_padded_matrix(out.padded);
  out.padded = P;
  count_kb(padded_matrix_kb(P), true);
  return 0;
}

std::int32_t Stage::run(MatchingStageResult& out) {
  out.domain_bounds.clear();
  const std::int32_t n = args_.n;
  const std::int32_t t = args_.matrix_type;
  const MatrixKind mk = decode_matrix_type(t);
  const std::int32_t kind = o_.matching_kind;
  const bool unsym = mk.unsymmetric();
  const bool sym = mk.symmetric_indefinite();

  if (kind < 1 || !(unsym || sym)) {
    if (!unsym) {
      // No scaling factors exist for these types without matching, so the
      // factorization must not assemble with scaling.
      r_.scaling = 0;
      return 0;
    }
    const int code = -1, zero = 0;
    rr33adcopy_(&code, &n, nullptr, nullptr, arrays_.match_perm, arrays_.scale_factors, &t, &zero);
    return 0;
  }

  const std::int64_t nnz = args_.nnz;
  const std::int32_t room = std::max(domain_list_room(r_.partition.parts), r_.partition.list_length);
  const std::int64_t int_count =
      std::max<std::int64_t>(6 * static_cast<std::int64_t>(n) + 20, 2 * static_cast<std::int64_t>(n) + 2 + room);
  TempArea iwork, dwork;
  iwork.p = allocate(int_count * 4);
  if (iwork.p == nullptr) return fail(static_cast<std::int32_t>(Area::match_int_temp), -2);
  const std::int64_t doubles = 3 * static_cast<std::int64_t>(n) + nnz + (mk.is_complex() ? nnz : 0);
  dwork.p = allocate(doubles * 8);
  if (dwork.p == nullptr) return fail(static_cast<std::int32_t>(Area::match_val_temp), -2);

  try {
    // The stage works 0-based on a copy: the caller's ia and ja are never
    // written, not even for the duration of the call.
    ZeroBasedCopy pattern(n, args_.ia, args_.ja);
    ia0_ = pattern.ia();
    ja0_ = pattern.ja();
    return matched(static_cast<std::int32_t*>(iwork.p), static_cast<double*>(dwork.p), out);
  } catch (const std::bad_alloc&) {
    return fail(static_cast<std::int32_t>(Area::match_int_temp), -2);
  }
}

std::int32_t Stage::matched(std::int32_t* iwork, double* dwork, MatchingStageResult& out) {
  const std::int32_t n = args_.n;
  const std::int64_t nnz = args_.nnz;
  const std::int32_t t = args_.matrix_type;
  const MatrixKind mk = decode_matrix_type(t);
  const std::int32_t kind = o_.matching_kind;
  const bool sym = mk.symmetric_indefinite();
  std::int32_t S = o_.schur_block(n);
  const std::int32_t lead = n - S;

  std::int32_t* perm = iwork;                 // n: the matching, then the ordering
  std::int32_t* marks = iwork + n;            // n + 2: separator marks
  std::int32_t* ddist = iwork + 2 * n + 2;    // leaf-domain list
  double* L = dwork;                          // 2n: [column | row] log-scalings
  const double* values = args_.a;
  if (mk.is_complex()) {
    double* mag = dwork + 3 * static_cast<std::int64_t>(n);
    const int count = static_cast<int>(nnz);
    convert2abs_(&count, args_.a, mag);
    values = mag;
  }
  for (std::int64_t k = 0; k < 2 * static_cast<std::int64_t>(n); ++k) L[k] = 0.0;

  Block B(n, lead, ia0_, ja0_, values);
  if (sym) {
    // The expansion to both triangles needs every diagonal stored first in
    // its row; the input check guarantees it, and nothing else gets here.
    for (std::int32_t i = 0; i < lead; ++i)
      if (B.ia[i] >= B.ia[i + 1] || B.ja[B.ia[i]] != i) return fail(check::symmetric_structure, -1);
  }

  // The constraint-block matching and the padded 2x2 matrix serve the real
  // matching types (11, -2).
  const bool constraint_kind = matches_constraint_block(kind);
  const bool real_matching = mk.is_real();
  if (real_matching && constraint_kind) {
    if (constraint_block_matching(lead, B.ia, B.ja, B.a, perm, L, L + n) != 0)
      return fail(static_cast<std::int32_t>(Area::match_int_temp), -2);
  } else if (!sym) {
    const int r = mps_velquor(0, 0, 0, lead, B.ia, B.ja, B.a, perm, L + n, L, 0);
    if (const std::int32_t e = matching_outcome(r)) return e;
  } else {
    VANTVELQ_smat upper{lead, lead, static_cast<std::uint32_t>(B.ia[lead]), 1, 0, B.ia, B.ja, B.a, nullptr};
    std::unique_ptr<VANTVELQ_smat, SmatDeleter> full(VANTVELQ_smat_copy(&upper));
    if (!full || VANTVELQ_smat_to_full_structure(full.get(), 1, nullptr) != 1)
      return fail(static_cast<std::int32_t>(Area::match_int_temp), -2);
    const int r = mps_velquor(0, 0, 0, lead, full->ia, full->ja, full->a, perm, L + n, L, 0);
    if (const std::int32_t e = matching_outcome(r)) return e;
  }
  for (std::int32_t k = lead; k < n; ++k) perm[k] = k;

  if (sym) {
    std::unique_ptr<VANTVELQ_bitvec, void (*)(VANTVELQ_bitvec*)> bits(VANTVELQ_bitvec_new(static_cast<unsigned>(lead)),
                                                                      VANTVELQ_bitvec_free);
    if (!bits) return fail(static_cast<std::int32_t>(Area::match_int_temp), -2);
    std::int32_t ordering = o_.ordering;
    if (ordering < 0 || ordering > 2) ordering = 2;
    PartitionPlan& plan = r_.partition;
    const std::int32_t requested = plan.nodes_requested;
    int domain_count = 1;
    const int rc = VANTVELQ_mps_sym_velquor(lead, B.ia, B.ja, B.a, ordering, &plan.parts, perm, bits.get(), &domain_count,
                                            ddist, &plan.parallel_ordering, &plan.nodes_requested, marks);
    if (rc != 1) return fail(static_cast<std::int32_t>(Area::match_int_temp), -2);
    for (std::int32_t k = lead; k < n + 2; ++k) marks[k] = 0;

    if (mk.type == VELQUOR_REAL_SYM_INDEF && keeps_padded_matrix(kind)) {
      const std::int32_t e = build_padded(perm, bits.get(), out);
      if (e != 0) return e;
    }

    // 1-based ordering, separator unknowns negated; 1-based domain list
    // closed by (last + 1, n).
    const std::int32_t parts_formed = plan.nodes_requested;
    for (std::int32_t k = 0; k < n; ++k) {
      perm[k] += 1;
      if (parts_formed > 1 && marks[k] == -1) perm[k] = -perm[k];
    }
    out.domain_bounds.assign(ddist, ddist + 2 * domain_count);
    for (auto& b : out.domain_bounds) b += 1;
    out.domain_bounds.push_back(out.domain_bounds.back() + 1);
    out.domain_bounds.push_back(n);
    plan.parts = domain_count;
    if (mk.type == VELQUOR_REAL_SYM_INDEF) {
      if (parts_formed < requested) {
        plan.nodes = 1;
        plan.partitioned = 0;
        plan.mode = 0;
      } else {
        plan.nodes = requested;
        plan.mode = plan.partitioned;
      }
    }
  } else {
    for (std::int32_t k = 0; k < n; ++k) perm[k] += 1;
  }

  rr33adcopy_(&r_.scaling, &n, perm, L, arrays_.match_perm, arrays_.scale_factors, &t, &S);
  return 0;
}

}  // namespace

bool matching_arrays_needed(const MatrixKind& kind, std::int32_t matching_kind) {
  return kind.unsymmetric() || (matching_kind >= 1 && kind.symmetric_indefinite());
}

bool matching_runs(const MatrixKind& kind, std::int32_t matching_kind) {
  return matching_kind >= 1 && (kind.unsymmetric() || kind.symmetric_indefinite());
}

std::int32_t matching_input_refusal(const AnalysisOptions& o, const MatchingStageArgs& args, MatchingReport& report) {
  const MatrixKind mk = decode_matrix_type(args.matrix_type);
  if (!matching_runs(mk, o.matching_kind)) return 0;
  const auto refuse = [&report](std::int32_t code) {
    report.step_code = code;
    report.error = -6;
    return report.error;
  };
  // The weights and scalings come from log |a_ij|: the interface refuses
  // values that are not finite, but the modulus of a finite complex value
  // may still overflow, and an infinite weight would make the scaling
  // factors of every later factorization infinite or NaN.
  if (mk.is_complex() && args.a != nullptr && args.ia != nullptr && args.ja != nullptr) {
    const std::int32_t lead = args.n - o.schur_block(args.n);
    for (std::int32_t i = 0; i < lead; ++i) {
      for (std::int64_t k = static_cast<std::int64_t>(args.ia[i]) - 1; k < static_cast<std::int64_t>(args.ia[i + 1]) - 1;
           ++k) {
        if (args.ja[k] > lead) continue;
        if (!std::isfinite(std::abs(std::complex<double>(args.a[2 * k], args.a[2 * k + 1]))))
          return refuse(matching_code::modulus_overflow);
      }
    }
  }
  // The real types have the matching kinds 1 to 4 (the constraint block
  // and the padded 2x2 matrix are theirs); the complex ones take any kind
  // from 1 on as the plain matching.
  if (mk.is_real() && o.matching_kind > 4) return refuse(matching_code::unknown_kind);
  return 0;
}

std::int32_t run_matching_stage(const AnalysisOptions& o, AnalysisResult& r, const MatchingStageArgs& args,
                                const MatchingArrays& arrays, MatchingReport& report, MatchingStageResult& out) {
  Stage stage(o, r, args, arrays, report);
  return stage.run(out);
}

}  // namespace velquor
