#include "interface/check_input.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/matrix_kind.hpp"
#include "common/csr_check.hpp"
#include "common/threads.hpp"
#include "common/vector_helpers.hpp"
#include "interface/params.hpp"

namespace velquor {

namespace {

bool is_analysis_phase(std::int32_t p) { return p == 11 || p == 12 || p == 13; }
bool is_known_phase(std::int32_t p) {
  return is_analysis_phase(p) || p == 22 || p == 23 || p == 33;
}

}  // namespace

PartitionedOff partitioned_mode_off(std::int32_t iparam51, std::int32_t matrix_type, std::int32_t schur_size,
                                    std::int32_t partial_solve) {
  if (iparam51 == 0) return PartitionedOff::not_asked;
  if (iparam51 != 1 && iparam51 != 2) return PartitionedOff::unknown_value;
  if (matrix_type != -2) return PartitionedOff::matrix_type;
  if (schur_size > 0) return PartitionedOff::schur_block;
  // The partitioned solves run over every supernode in the full layout:
  // they have no partial sweep and no compact b and x.
  if (partial_solve != 0) return PartitionedOff::partial_solve;
  return PartitionedOff::no;
}

CsrCheck check_csr(std::int32_t n, const std::int32_t* ia, const std::int32_t* ja,
                   bool symmetric_storage) {
  const CsrFacts f = scan_csr(n, ia, ja);
  if (f.ia1 != 1) return {check::row_starts, 1, f.ia1};
  if (f.start_decreasing != 0) return {check::row_starts, f.start_decreasing, ia[f.start_decreasing - 1]};
  // The first failing row, its columns checked before its diagonal.
  const std::int32_t diagonal_row = symmetric_storage ? f.row_not_diagonal_first : 0;
  if (f.row_bad_column != 0 && (diagonal_row == 0 || f.row_bad_column <= diagonal_row))
    return {check::column_indices, f.row_bad_column, f.row_bad_column_value};
  if (diagonal_row != 0) return {check::symmetric_structure, diagonal_row, f.row_not_diagonal_first_value};
  return {};
}

namespace {

// The call's clock and the timers of a first call.
void start_call_clock(Handle h, ControlBlock& c, CallState& st) {
  comr(c, cr::call_start) = wall_time();
  for (auto& f : st.step_flags) f = 0;

  h.counter() += 1;
  if (h.counter() == 1)
    for (int k = cr::time_adjacency; k <= cr::call_time; ++k) comr(c, k) = 0.0;
  comr(c, cr::time_outside_steps) = 0.0;
  comr(c, cr::call_time) = comr(c, cr::call_start);
}

// The switches of the call: with iparam(1) = 1 the caller's values, else
// the ones the analysis start (or the last call with the caller's values)
// settled.  Returns the CG/CGS selector.
std::int32_t read_switches(ControlBlock& c, std::int32_t* iparam, const CheckArgs& a) {
  std::int32_t cgs_selector;
  if (par(iparam, ipm::use_caller_values) == 1) {
    comi(c, ci::sequential_request) = 0;
    comi(c, ci::schedule) = par(iparam, ipm::schedule);
    comi(c, ci::subtree_solve) = par(iparam, ipm::subtree_solve);
    comi(c, ci::transposed) = par(iparam, ipm::transposed);
    if (par(iparam, ipm::partial_solve) != 0) {
      comi(c, ci::schedule) = 0;
      comi(c, ci::subtree_solve) = 0;
    }
    comi(c, ci::parallel_ordering) = par(iparam, ipm::parallel_ordering);
    // The Schur size is the analysis's: its ordering put the block last and
    // its factorizations leave the block unfactored, so a later call's
    // iparam(38) cannot change it (a solve that took 0 from it used the
    // unfactored block as a factor and returned a wrong x with 0).
    if (is_analysis_phase(a.phase)) {
      const std::int32_t s = par(iparam, ipm::schur_size);
      comi(c, ci::schur_size) = (s >= 1 && s <= a.n) ? s : 0;
    }

    if (par(iparam, ipm::threads) == 1 && par(iparam, ipm::partitioned_parts) == 1)
      par(iparam, ipm::partitioned) = 0;
    const std::int32_t pm = par(iparam, ipm::partitioned);
    if (pm == 1) par(iparam, ipm::partitioned) = 2;
    // The partitioned kernels are the real symmetric indefinite LDL^T of
    // type -2, for the switch values 1 and 2.  Any other value, any other
    // type, a Schur block (the partitioned kernels factor every supernode)
    // and a partial solve (their solves sweep every supernode in the full
    // layout) leave the ordinary mode in force: iparam(51) keeps the
    // request, and the statistics say why it was not honoured.
    const bool partitioned_on = partitioned_mode_off(pm, a.matrix_type, comi(c, ci::schur_size),
                                                     par(iparam, ipm::partial_solve)) == PartitionedOff::no;
    if (partitioned_on) {
      comi(c, ci::partitioned) = 2;
      comi(c, ci::partitioned_parts) = par(iparam, ipm::partitioned_parts);
      comi(c, ci::schedule) = 1;
      comi(c, ci::subtree_solve) = 1;
      comi(c, ci::parallel_ordering) = 0;
    } else {
      if (pm == 0) par(iparam, ipm::partitioned_parts) = 1;
      comi(c, ci::partitioned) = 0;
      comi(c, ci::partitioned_parts) = 1;
    }
    // Mixed precision serves the real types with a single-precision kernel
    // family (-2, 1, 11; not the definite type 2).
    const MatrixKind kind = decode_matrix_type(a.matrix_type);
    const bool mixed_possible = kind.is_real() && kind.factor_kind() != FactorKind::cholesky;
    comi(c, ci::single_precision) =
        (!partitioned_on && mixed_possible) ? par(iparam, ipm::single_precision) : 0;
    comi(c, ci::partial_solve) = partitioned_on ? 0 : par(iparam, ipm::partial_solve);
    if (par(iparam, ipm::ordering) >= 2 && par(iparam, ipm::schedule) == 1 &&
        par(iparam, ipm::subtree_solve) == 1)
      comi(c, ci::exact_order) = par(iparam, ipm::exact_order);
    comi(c, ci::log_determinant) = par(iparam, ipm::log_determinant);

    const std::int32_t v = par(iparam, ipm::cgs);
    const std::int32_t sign = v < 0 ? -1 : 1;
    const std::int64_t mag = v < 0 ? -static_cast<std::int64_t>(v) : v;  // also for INT_MIN
    const std::int32_t L = static_cast<std::int32_t>(mag / 10), K = static_cast<std::int32_t>(mag % 10);
    cgs_selector = sign * K;
    if (L != 0) comr(c, cr::cgs_tolerance) = std::exp(-(static_cast<double>(L) * 2.302585092994046));
    comi(c, ci::perturbation_exponent) = par(iparam, ipm::perturbation);
  } else {
    if (is_analysis_phase(a.phase)) comi(c, ci::schur_size) = 0;  // the default: no Schur block
    comi(c, ci::perturbation_exponent) = par(iparam, ipm::perturbation);
    comi(c, ci::transposed) = par(iparam, ipm::transposed);
    if (par(iparam, ipm::partitioned) == 0) par(iparam, ipm::partitioned_parts) = 1;
    // The mode is the one the analysis start (or the last call with the
    // caller's values) settled; its part count counts only while it is on.
    comi(c, ci::partitioned_parts) = comi(c, ci::partitioned) != 0 ? par(iparam, ipm::partitioned_parts) : 1;
    cgs_selector = par(iparam, ipm::cgs);
  }

  return cgs_selector;
}

// The classic checks, in their fixed order; 0 when all pass.
std::int32_t classic_checks(const CheckArgs& a, std::int32_t* iparam, const MatrixKind& kind,
                            std::int32_t stored_max_fac_store, std::int32_t stored_type, bool scaled_analysis,
                            CallState& st) {
  if (a.max_fac_store > stored_max_fac_store && stored_max_fac_store > 0)
    return check::max_fac_store_grew;
  if (a.matrix_number > a.max_fac_store) return check::matrix_number_too_large;
  if (a.matrix_number <= 0 && a.phase >= 12) return check::matrix_number_not_positive;
  if (!kind.valid) return check::matrix_type_invalid;
  // A factorization may change the type only within the class its analysis
  // was made for.
  if (stored_type != 0 && !same_analysis_class(kind, decode_matrix_type(stored_type)))
    return check::matrix_type_changed;
  // An analysis that matched or scaled a symmetric indefinite matrix put
  // its 1x1/2x2 pairs and its scaling into the permutation the factors
  // use; the definite factorizations read the values unscaled, so their
  // solve through that scaling is wrong.  A definite type needs an
  // analysis of its own.
  if (stored_type != 0 && kind.definite && scaled_analysis) {
    st.detail[0] = check::detail_matched_analysis;
    return check::matrix_type_changed;
  }
  if (a.n <= 0) return check::n_not_positive;
  if (a.n > a.nnz) return check::nnz_below_n;
  if (a.nb <= 0 && (a.phase == 13 || a.phase == 23 || a.phase == 33)) return check::nb_not_positive;
  const std::int32_t sib = par(iparam, ipm::solution_in_b);
  if (sib != 0 && sib != 1) return check::solution_in_b_range;
  const std::int32_t ord = par(iparam, ipm::ordering);
  if (par(iparam, ipm::panel_width) == 0 && (ord < 0 || ord > 2)) return check::ordering_range;

  return 0;
}

// The ranges of max_fac_store, iparam(3), iparam(26) and of the part count
// of the partitioned mode in force (`parts`); 0 when all pass.
std::int32_t range_checks(const CheckArgs& a, std::int32_t* iparam, std::int32_t parts, CallState& st) {
  if (a.max_fac_store < 1) return check::max_fac_store_range;
  if (par(iparam, ipm::threads) > max_team_threads) return check::threads_range;
  const std::int32_t sp = par(iparam, ipm::solve_parts);
  if (sp < 0 || sp > 2) {
    st.detail[0] = sp;
    return check::solve_parts_range;
  }
  if (parts < 1) return check::parts_range;
  return 0;
}

// The part count of the partitioned mode that the call's switches leave in
// force (1 with the mode off), as read_switches settles it, without
// storing anything.
std::int32_t parts_in_force(const ControlBlock* c, std::int32_t* iparam, std::int32_t matrix_type) {
  const bool on = par(iparam, ipm::use_caller_values) == 1
                      ? partitioned_mode_off(par(iparam, ipm::partitioned), matrix_type,
                                             c != nullptr ? comi(*c, ci::schur_size) : 0,
                                             par(iparam, ipm::partial_solve)) == PartitionedOff::no
                      : c != nullptr && comi(*c, ci::partitioned) != 0;
  return on ? par(iparam, ipm::partitioned_parts) : 1;
}

// Checks that protect the later steps from inconsistent input; 0 when all
// pass, with the figures of a failure in st.detail.
std::int32_t consistency_checks(Handle h, const ControlBlock& c, const CheckArgs& a, std::int32_t* iparam,
                                const MatrixKind& kind, CallState& st) {
  if (const std::int32_t code = range_checks(a, iparam, comi(c, ci::partitioned_parts), st)) return code;
  if (is_analysis_phase(a.phase)) {
    const CsrCheck s = check_csr(a.n, a.ia, a.ja, kind.upper_triangle());
    if (s.code != 0) {
      st.detail[0] = s.row;
      st.detail[1] = s.value;
      return s.code;
    }
  } else if (h[slot::struc_fi] != nullptr && is_known_phase(a.phase)) {
    if (a.n != comi(c, ci::analysed_n)) {
      st.detail[0] = a.n;
      st.detail[1] = comi(c, ci::analysed_n);
      return check::n_changed;
    }
    // Phase 33 keeps the stored entry count, but may factorize (as phase
    // 23) and refines with the caller's matrix: its ia must give the
    // analysed count as well.
    const std::int64_t given = a.phase == 33 ? static_cast<std::int64_t>(a.ia[a.n]) - 1 : a.nnz;
    if (given != comi(c, ci::analysed_nnz)) {
      st.detail[0] = static_cast<std::int32_t>(given);
      st.detail[1] = comi(c, ci::analysed_nnz);
      return check::nnz_changed;
    }
  }
  return 0;
}

// The call's figures once every check passed.
void store_call(ControlBlock& c, const CheckArgs& a, const MatrixKind& kind, CallState& st) {
  st.max_fac_store = a.max_fac_store;
  st.matrix_type = a.matrix_type;
  st.phase = a.phase;
  st.n = a.n;
  st.nnz = a.nnz;
  st.nb = a.nb;
  st.matrix_number = a.matrix_number;
  comi(c, ci::n) = a.n;
  comi(c, ci::n_plus_1) = a.n + 1;

  if (is_analysis_phase(a.phase)) {
    if (kind.upper_triangle()) {
      comi(c, ci::transposed) = 0;
      comi(c, ci::symmetric_storage) = 1;
      comi(c, ci::offdiag_count) = static_cast<std::int32_t>(a.nnz - a.n);
      comi(c, ci::adjacency_length) = 2 * comi(c, ci::offdiag_count);
    } else {
      comi(c, ci::offdiag_count) = static_cast<std::int32_t>((a.nnz - a.n) / 2);
      comi(c, ci::adjacency_length) = kind.unsymmetric()
                                          ? static_cast<std::int32_t>(3 * a.nnz + a.n)
                                          : 2 * comi(c, ci::offdiag_count);
    }
    comi(c, ci::analysed_n) = a.n;
    comi(c, ci::analysed_nnz) = static_cast<std::int32_t>(a.nnz);
  }
}

// The settings the analysis and the numerical phases read: panel width,
// ordering, threads, CG/CGS and the solve's parts.
void store_settings(ControlBlock& c, const CheckArgs& a, std::int32_t* iparam, const MatrixKind& kind,
                    std::int32_t cgs_selector, const CallState& st) {
  const std::int32_t sib = par(iparam, ipm::solution_in_b);
  const std::int32_t ord = par(iparam, ipm::ordering);
  const std::int32_t sp = par(iparam, ipm::solve_parts);
  const std::int32_t threads = par(iparam, ipm::threads);
  const bool lu = !kind.upper_triangle();
  std::int32_t panel = lu ? (threads <= 4 ? 128 : 112) : (threads <= 4 ? 80 : 64);
  // A single-precision product costs about half a double one while the
  // work around it (index maps, scatter, packing, one call per update)
  // stays: the symmetric float factorization takes wider panels (above four
  // threads 80, where the per-thread update buffers grow with the width and
  // 96 gains no more time).
  if (!lu && comi(c, ci::single_precision) != 0) panel = threads <= 4 ? 96 : 80;
  const std::int32_t pw = par(iparam, ipm::panel_width);
  if (pw >= 2) panel = pw;
  std::int32_t ordering = ord;
  if (pw == 1 && (ord < 0 || ord > 2)) ordering = 2;

  comi(c, ci::matrix_type) = a.matrix_type;
  comi(c, ci::solution_in_b) = sib;
  comi(c, ci::message_level) = st.message_level;
  comi(c, ci::panel_width) = panel;
  comi(c, ci::threads) = threads;
  // A partial solve, a solve of only one part or one that leaves a Schur
  // block out gives no solution of A x = b for CG/CGS to improve (and the
  // compact layout has no room for its vectors): they solve once.
  const bool part_only = comi(c, ci::partial_solve) != 0 || sp != 0 || comi(c, ci::schur_size) > 0;
  comi(c, ci::cgs_selector) = part_only ? 0 : cgs_selector;
  comi(c, ci::user_perm) = par(iparam, ipm::user_perm);
  comi(c, ci::ordering) = ordering;
  comi(c, ci::max_fac_store) = a.max_fac_store;
  comi(c, ci::input_check_clears_a) = 0;
  comi(c, ci::input_check_clears_b) = 0;
  comi(c, ci::pivoting) = par(iparam, ipm::pivoting);
  if (comi(c, ci::symmetric_storage) == 1) comi(c, ci::transposed) = 0;
  comi(c, ci::sequential_request) = 0;
  comi(c, ci::solve_parts) = sp;
  comi(c, ci::sequential_kernels) = (threads == 1 && comi(c, ci::partitioned_parts) == 1) ? 1 : 0;
}

}  // namespace

std::int32_t argument_checks(const ControlBlock* stored, const CheckArgs& a, CallState& st) {
  const MatrixKind kind = decode_matrix_type(a.matrix_type);
  const std::int32_t stored_max_fac_store = stored != nullptr ? comi(*stored, ci::max_fac_store) : 0;
  const std::int32_t stored_type = stored != nullptr ? comi(*stored, ci::matrix_type) : 0;
  const bool scaled_analysis =
      stored != nullptr && (comi(*stored, ci::matching_kind) >= 1 || comi(*stored, ci::scaling) > 0);
  if (const std::int32_t code =
          classic_checks(a, a.iparam, kind, stored_max_fac_store, stored_type, scaled_analysis, st))
    return code;
  return range_checks(a, a.iparam, parts_in_force(stored, a.iparam, a.matrix_type), st);
}

std::int32_t check_input(Handle h, const CheckArgs& a, CallState& st) {
  ControlBlock& c = *h.control();
  std::int32_t* iparam = a.iparam;
  start_call_clock(h, c, st);
  st.message_level = (a.message_level != 0 ? 1 : 0);
  const std::int32_t stored_max_fac_store = comi(c, ci::max_fac_store);
  const std::int32_t stored_type = comi(c, ci::matrix_type);
  const std::int32_t cgs_selector = read_switches(c, iparam, a);

  if (a.phase < -1 || a.phase > 33) return check::phase_out_of_range;

  // The team a parallel region of this process would get, asked of the
  // runtime (as the call's scope found it, before its cap by the CPUs): no
  // region is opened just to count its threads.
  if (par(iparam, ipm::threads) < 1) par(iparam, ipm::threads) = std::max(requested_threads(), 1);

  const MatrixKind kind = decode_matrix_type(a.matrix_type);
  const bool scaled_analysis = comi(c, ci::matching_kind) >= 1 || comi(c, ci::scaling) > 0;
  if (const std::int32_t code =
          classic_checks(a, iparam, kind, stored_max_fac_store, stored_type, scaled_analysis, st))
    return code;
  if (const std::int32_t code = consistency_checks(h, c, a, iparam, kind, st)) return code;
  // An unknown phase is refused before anything of the call is stored.
  if (!is_known_phase(a.phase)) return check::wrong_phase;

  store_call(c, a, kind, st);
  store_settings(c, a, iparam, kind, cgs_selector, st);
  return 0;
}

}  // namespace velquor
