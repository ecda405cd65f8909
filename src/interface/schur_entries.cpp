// The Schur complement a factorization with iparam(38) = S left in its
// trailing supernodes: extraction as compressed sparse rows in local
// numbering (velquor_get_schur) and addition of a section into a dense
// caller matrix (velquor_add_schur).  The values are those of the factor
// storage: the factor's order and scaling, nothing permuted back.
//
// Storage of a Schur supernode J (first column f, width w, height h, first
// local column f' = f - (n - S)): column c of J holds its h rows in lnz
// (the w x w diagonal block, then the rows below); the LU types keep the
// rows of J's columns beyond the block in the transposed U block.  The
// symmetric types keep the lower triangle (types 4, -4: the upper is its
// conjugate transpose, type 6 and the real types: its transpose).
#include "interface/schur_entries.hpp"

#include <algorithm>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "analysis/analysis_layout.hpp"
#include "common/lines.hpp"
#include "common/matrix_kind.hpp"
#include "interface/analysis_steps.hpp"
#include "interface/factor_top.hpp"
#include "interface/factor_views.hpp"
#include "interface/handle.hpp"
#include "interface/params.hpp"

namespace velquor {

namespace {

/// What both entries read of one factorization's Schur block.
struct SchurView {
  const ControlBlock* ctl = nullptr;
  MatrixKind kind;           ///< the type stored at analysis
  bool single = false;       ///< float values (mixed-precision factorization)
  i32 n = 0;
  i32 S = 0;
  i64 stored = 0;            ///< entries the factorization counted (control word 101)
  i32 first = 0;             ///< first Schur supernode
  i32 nsuper = 0;
  bool perturbed = false;    ///< the factorization perturbed pivots
  const i32* xsuper = nullptr;
  const i64* xlindx = nullptr;
  const i32* lindx = nullptr;
  const i64* xlnz = nullptr;
  const i64* xunz = nullptr;
  void* lnz = nullptr;
  void* unz = nullptr;
};

/// Why a block after perturbed pivots is refused.
constexpr const char* perturbed_block =
    "pivots were perturbed (iparam(14)): the block is not A's Schur complement; use the matching and "
    "scaling (iparam(11) = iparam(13) = 1) or another perturbation (iparam(10))";

void refuse(const char* routine, const char* why) {
  std::string line = "*** error ";
  line += routine;
  line += ": ";
  line += why;
  write_line(stderr, line.c_str());
}

/// The Schur block of matrix_number, or a reason why there is none usable.
const char* schur_view(void* handle, std::int32_t max_fac_store, std::int32_t matrix_number,
                       std::int32_t matrix_type, SchurView& v) {
  if (handle == nullptr) return "no handle";
  Handle h(handle);
  if (h.fresh() || h.control() == nullptr || h[slot::struc_fi] == nullptr) return "the handle holds no analysis";
  const ControlBlock& ctl = *h.control();
  const StoredAnalysis stored = stored_analysis(ctl);
  if (matrix_number < 1 || matrix_number > max_fac_store || !h.has_record(matrix_number) ||
      matrix_number > stored.max_fac_store) {
    return "matrix_number outside 1..max_fac_store";
  }
  const std::int64_t* rec = h.fact_record(matrix_number);
  if (!fact_use::holds_factor(rec)) return "matrix_number holds no factorization";
  // A perturbed pivot changed the leading block: the stored block is the
  // Schur complement of the perturbed matrix, not A's.
  v.perturbed = fact_use::made_perturbed_factor(rec);
  v.ctl = &ctl;
  // The type of the factorization: the stored one, but for the definite
  // and indefinite types of one kind (2 and -2, 4 and -4), which a later
  // call may switch between: the factor's pivots say which it was made
  // for (a Cholesky factor for 2 and 4).
  std::int32_t factor_type = stored.kind.type;
  if (stored.kind.valid && (std::abs(factor_type) == 2 || std::abs(factor_type) == 4)) {
    const bool cholesky = (rec[fact_use::made_with] & fact_use::made_kind_mask) ==
                          static_cast<std::int64_t>(PivotKind::cholesky);
    factor_type = cholesky ? std::abs(factor_type) : -std::abs(factor_type);
  }
  v.kind = decode_matrix_type(factor_type);
  if (!v.kind.valid || matrix_type != v.kind.type) return "matrix_type differs from the factorization's";
  // The precision the factor was made in, whatever iparam(29) said last.
  v.single = fact_use::made_in(rec) == Precision::single_precision;
  if (v.single && v.kind.is_complex()) return "32bit complex not done yet";
  v.n = stored.n;
  v.S = stored.schur_size;
  v.stored = stored.schur_entries;
  StepAreas areas;
  areas.struc_fi = h.area<std::int64_t>(slot::struc_fi);
  const SymbolicFactor sf = symbolic_factor(ctl, areas);
  v.nsuper = stored.nsuper;
  v.xsuper = sf.xsuper;
  v.xlindx = sf.xlindx;
  v.lindx = sf.lindx;
  v.xlnz = sf.xlnz;
  v.xunz = sf.xunz;
  if (v.xsuper == nullptr || v.xlindx == nullptr || v.lindx == nullptr || v.xlnz == nullptr) {
    return "the handle holds no analysis";
  }
  double* values = reinterpret_cast<double*>(rec[fact::values]);
  const FactorRecord fr = factor_record(ctl, rec, values, nullptr, nullptr);
  v.lnz = values;
  const bool lu = !v.kind.upper_triangle();
  if (lu) {
    if (v.xunz == nullptr) return "the handle holds no analysis";
    v.unz = v.single ? static_cast<void*>(reinterpret_cast<float*>(values) + fr.u_offset)
                     : (v.kind.is_complex()
                            ? static_cast<void*>(reinterpret_cast<std::complex<double>*>(values) + fr.u_offset)
                            : static_cast<void*>(values + fr.u_offset));
  }
  if (v.S < 1) return nullptr;
  // The Schur supernodes: the first one begins at column n - S + 1.
  const i32 boundary = v.n - v.S;
  i32 J = v.nsuper;
  while (J > 1 && v.xsuper[J - 2] > boundary) --J;
  if (v.xsuper[J - 1] != boundary + 1) return "the Schur block does not start a supernode";
  v.first = J;
  return nullptr;
}

/// Entries of the Schur block by the storage of its supernodes.
i64 counted_entries(const SchurView& v) {
  i64 total = 0;
  const bool lu = !v.kind.upper_triangle();
  for (i32 J = v.first; J <= v.nsuper; ++J) {
    const i64 w = v.xsuper[J] - v.xsuper[J - 1];
    const i64 h = v.xlindx[J] - v.xlindx[J - 1];
    total += lu ? w * (2 * h - w) : h * w - w * (w - 1) / 2;
  }
  return total;
}

template <class T>
T stored_value(const SchurView& v, bool conjugate, const T& x) {
  if constexpr (std::is_same_v<T, std::complex<double>>) {
    return conjugate ? std::conj(x) : x;
  } else {
    (void)v;
    (void)conjugate;
    return x;
  }
}

template <class T>
void extract(const SchurView& v, T* values, i32* iS, i32* jS) {
  const i32 S = v.S, off = v.n - v.S;
  const T* lnz = static_cast<const T*>(v.lnz);
  const T* unz = static_cast<const T*>(v.unz);
  if (!v.kind.upper_triangle()) {
    // Row counts, then starts, then the fill with iS as insertion points.
    std::fill(iS, iS + S + 1, 0);
    for (i32 J = v.first; J <= v.nsuper; ++J) {
      const i32 f = v.xsuper[J - 1], w = v.xsuper[J] - f;
      const i32 h = static_cast<i32>(v.xlindx[J] - v.xlindx[J - 1]);
      const i32* rows = v.lindx + (v.xlindx[J - 1] - 1);
      for (i32 c = 0; c < w; ++c) iS[f - off + c] += h;
      for (i32 q = w; q < h; ++q) iS[rows[q] - off] += w;
    }
    i32 acc = 1;
    for (i32 k = 1; k <= S; ++k) {
      const i32 len = iS[k];
      iS[k - 1] = acc;
      acc += len;
    }
    iS[S] = acc;
    for (i32 J = v.first; J <= v.nsuper; ++J) {
      const i32 f = v.xsuper[J - 1], w = v.xsuper[J] - f;
      const i32 h = static_cast<i32>(v.xlindx[J] - v.xlindx[J - 1]);
      const i32* rows = v.lindx + (v.xlindx[J - 1] - 1);
      for (i32 c = 0; c < w; ++c) {
        const T* col = lnz + (v.xlnz[f + c - 1] - 1);
        for (i32 q = 0; q < h; ++q) {
          const i32 at = iS[rows[q] - off - 1]++;
          jS[at - 1] = f - off + c;
          values[at - 1] = col[q];
        }
      }
      for (i32 c = 0; c < w; ++c) {
        const T* urow = unz + (v.xunz[f + c - 1] - 1);
        for (i32 q = w; q < h; ++q) {
          const i32 at = iS[f - off + c - 1]++;
          jS[at - 1] = rows[q] - off;
          values[at - 1] = urow[q - w];
        }
      }
    }
    for (i32 k = S; k >= 1; --k) iS[k] = iS[k - 1];
    iS[0] = 1;
    return;
  }
  const bool conjugate = v.kind.hermitian();
  i32 p = 1, k = 1;
  iS[0] = 1;
  for (i32 J = v.first; J <= v.nsuper; ++J) {
    const i32 f = v.xsuper[J - 1], w = v.xsuper[J] - f;
    const i32* rows = v.lindx + (v.xlindx[J - 1] - 1);
    for (i32 t = 0; t < w; ++t) {
      const i32 c = f + t;
      const i64 b = v.xlnz[c - 1] + t, e = v.xlnz[c];
      for (i64 q = b; q < e; ++q) {
        values[p - 1] = stored_value(v, conjugate, lnz[q - 1]);
        jS[p - 1] = rows[t + (q - b)] - off;
        ++p;
      }
      iS[k] = p;
      ++k;
    }
  }
}

template <class T, class R>
void add_section(const SchurView& v, i32 i1, i32 j1, i32 i2, i32 j2, R alpha, R beta, T* C, i32 ldc) {
  const i32 off = v.n - v.S;
  const bool lu = !v.kind.upper_triangle();
  const T* lnz = static_cast<const T*>(v.lnz);
  const T* unz = static_cast<const T*>(v.unz);
  auto update = [&](i32 i, i32 j, const T& sc) {
    T& c = C[(i - i1) + static_cast<i64>(j - j1) * ldc];
    c = T(alpha) * c + T(beta) * sc;
  };
  for (i32 J = v.first; J <= v.nsuper; ++J) {
    const i32 f = v.xsuper[J - 1], w = v.xsuper[J] - f;
    const i32 h = static_cast<i32>(v.xlindx[J] - v.xlindx[J - 1]);
    const i32 fl = f - off;  // first local column
    if (fl > std::max(i2, j2)) return;
    if (fl + w < std::min(i1, j1)) continue;
    for (i32 c = 0; c < w; ++c) {
      const i32 j = fl + c;
      if (j < j1 || j > j2) continue;
      const T* col = lnz + (v.xlnz[f + c - 1] - 1);
      for (i32 i = std::max(lu ? fl : j, i1); i <= std::min(fl + h - 1, i2); ++i) update(i, j, col[i - fl]);
    }
    if (lu && h > w) {
      for (i32 c = 0; c < w; ++c) {
        const i32 i = fl + c;
        if (i < i1 || i > i2) continue;
        const T* urow = unz + (v.xunz[f + c - 1] - 1);
        for (i32 j = std::max(fl + w, j1); j <= std::min(fl + h - 1, j2); ++j) update(i, j, urow[j - fl - w]);
      }
    }
  }
}

}  // namespace

void get_schur(void* handle, std::int32_t max_fac_store, std::int32_t matrix_number, std::int32_t matrix_type,
               void* values, std::int32_t* iS, std::int32_t* jS) {
  SchurView v;
  const char* why = schur_view(handle, max_fac_store, matrix_number, matrix_type, v);
  if (why != nullptr) {
    refuse("velquor_get_schur", why);
    return;
  }
  if (v.S < 1) return;
  if (v.perturbed) {
    refuse("velquor_get_schur", perturbed_block);
    return;
  }
  const i64 count = counted_entries(v);
  if (count != v.stored || count > std::numeric_limits<std::int32_t>::max() - 1) {
    refuse("velquor_get_schur", "the stored Schur block disagrees with its entry count");
    return;
  }
  if (v.single) {
    extract<float>(v, static_cast<float*>(values), iS, jS);
  } else if (v.kind.is_complex()) {
    extract<std::complex<double>>(v, static_cast<std::complex<double>*>(values), iS, jS);
  } else {
    extract<double>(v, static_cast<double*>(values), iS, jS);
  }
}

std::int32_t add_schur(std::int32_t i1, std::int32_t j1, std::int32_t i2, std::int32_t j2, const void* alpha,
                       const void* beta, void* C, std::int32_t ldc, void* handle, std::int32_t max_fac_store,
                       std::int32_t matrix_number, std::int32_t matrix_type) {
  SchurView v;
  const char* why = schur_view(handle, max_fac_store, matrix_number, matrix_type, v);
  if (why != nullptr) {
    refuse("velquor_add_schur", why);
    return VELQUOR_ERR_INPUT;
  }
  if (v.S < 1) return 0;
  if (v.perturbed) {
    refuse("velquor_add_schur", perturbed_block);
    return VELQUOR_ERR_NUMERICAL;
  }
  // Only a block stored dense can be added: S^2 entries for the LU types,
  // S(S+1)/2 for the symmetric ones (counted in 64 bits).
  const i64 S = v.S;
  const i64 dense = v.kind.upper_triangle() ? S * (S + 1) / 2 : S * S;
  if (v.stored != dense || counted_entries(v) != dense) {
    char line[160];
    std::printf(" *** error: SC not full, use velquor_get_schurcomp\n");
    std::snprintf(line, sizeof line, " nnz_schur= %11lld nr**2= %11lld nr*(nr+1)/2= %11lld",
                  static_cast<long long>(v.stored), static_cast<long long>(S * S),
                  static_cast<long long>(S * (S + 1) / 2));
    std::printf("%s\n", line);
    std::fflush(stdout);
    return 1;
  }
  if (i2 < i1 || j2 < j1) return 0;
  if (i1 < 1 || j1 < 1 || i2 > v.S || j2 > v.S || ldc < i2 - i1 + 1) {
    refuse("velquor_add_schur", "the range lies outside the Schur block or ldc is too small");
    return VELQUOR_ERR_INPUT;
  }
  if (v.single) {
    add_section<float, float>(v, i1, j1, i2, j2, *static_cast<const float*>(alpha),
                              *static_cast<const float*>(beta), static_cast<float*>(C), ldc);
  } else if (v.kind.is_complex()) {
    add_section<std::complex<double>, double>(v, i1, j1, i2, j2, *static_cast<const double*>(alpha),
                                              *static_cast<const double*>(beta),
                                              static_cast<std::complex<double>*>(C), ldc);
  } else {
    add_section<double, double>(v, i1, j1, i2, j2, *static_cast<const double*>(alpha),
                                *static_cast<const double*>(beta), static_cast<double*>(C), ldc);
  }
  return 0;
}

}  // namespace velquor
