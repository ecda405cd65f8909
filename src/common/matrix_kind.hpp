// What a matrix type means, decoded once.
//
// Every place that asks "is this matrix complex, stored as an upper
// triangle, Hermitian, positive definite?" asks a MatrixKind decoded from
// the caller's matrix_type, never the number itself.  The public type
// numbers are the VELQUOR_* names of velquor.h:
//
//   type  name                        values   storage          structure   definite  factor
//      1  VELQUOR_REAL_STRUCT_SYM     real     full, sym. pat.  general     no        LU (row interchanges)
//      2  VELQUOR_REAL_SPD            real     upper triangle   symmetric   yes       LL^T
//     -2  VELQUOR_REAL_SYM_INDEF      real     upper triangle   symmetric   no        LDL^T
//      3  VELQUOR_COMPLEX_STRUCT_SYM  complex  full, sym. pat.  general     no        LU (row interchanges)
//      4  VELQUOR_COMPLEX_HPD         complex  upper triangle   hermitian   yes       LL^H
//     -4  VELQUOR_COMPLEX_HERM_INDEF  complex  upper triangle   hermitian   no        LDL^H
//      6  VELQUOR_COMPLEX_SYM         complex  upper triangle   symmetric   no        LDL^T
//     11  VELQUOR_REAL_UNSYM          real     full             general     no        LU (complete pivoting)
//     13  VELQUOR_COMPLEX_UNSYM       complex  full             general     no        LU (complete pivoting)
#pragma once

#include <cstdint>

#ifndef VELQUOR_ABI_NAMESPACE
#define VELQUOR_ABI_NAMESPACE velquor_abi
#endif
#include "velquor.h"

namespace velquor {

using VELQUOR_ABI_NAMESPACE::VELQUOR_COMPLEX_HERM_INDEF;
using VELQUOR_ABI_NAMESPACE::VELQUOR_COMPLEX_HPD;
using VELQUOR_ABI_NAMESPACE::VELQUOR_COMPLEX_STRUCT_SYM;
using VELQUOR_ABI_NAMESPACE::VELQUOR_COMPLEX_SYM;
using VELQUOR_ABI_NAMESPACE::VELQUOR_COMPLEX_UNSYM;
using VELQUOR_ABI_NAMESPACE::VELQUOR_REAL_SPD;
using VELQUOR_ABI_NAMESPACE::VELQUOR_REAL_STRUCT_SYM;
using VELQUOR_ABI_NAMESPACE::VELQUOR_REAL_SYM_INDEF;
using VELQUOR_ABI_NAMESPACE::VELQUOR_REAL_UNSYM;

using VELQUOR_ABI_NAMESPACE::VELQUOR_ERR_ANALYSIS;
using VELQUOR_ABI_NAMESPACE::VELQUOR_ERR_INPUT;
using VELQUOR_ABI_NAMESPACE::VELQUOR_ERR_MATCHING;
using VELQUOR_ABI_NAMESPACE::VELQUOR_ERR_MEMORY;
using VELQUOR_ABI_NAMESPACE::VELQUOR_ERR_NUMERICAL;
using VELQUOR_ABI_NAMESPACE::VELQUOR_ERR_OVERFLOW;
using VELQUOR_ABI_NAMESPACE::VELQUOR_ERR_SILENT;
using VELQUOR_ABI_NAMESPACE::VELQUOR_OK;

enum class Arithmetic : std::uint8_t { real, complex };

/// How the caller stores the matrix: the upper triangle with the diagonal
/// (symmetric and Hermitian types), or every entry.
enum class Storage : std::uint8_t { upper_triangle, full };

/// The symmetry of the values (for real values symmetric and Hermitian
/// coincide; the real types say symmetric).
enum class Structure : std::uint8_t { general, symmetric, hermitian };

/// The factorization a matrix kind gets.
enum class FactorKind : std::uint8_t {
  cholesky,     ///< P A P^T = L L^T (L L^H): the definite types
  ldlt,         ///< P A P^T = L D L^T (L D L^H), Bunch-Kaufman or diagonal pivoting
  lu_partial,   ///< P A Q = L U, row interchanges per block: structurally symmetric types
  lu_complete,  ///< complete pivoting per block with perturbation: unsymmetric types
};

/// The working precision of the numerical phases (iparam(29)).
enum class Precision : std::uint8_t { double_precision, single_precision };

struct MatrixKind {
  std::int32_t type = 0;  ///< the caller's matrix_type
  bool valid = false;     ///< one of the nine types
  Arithmetic arithmetic = Arithmetic::real;
  Storage storage = Storage::full;
  Structure structure = Structure::general;
  bool definite = false;
  bool pattern_symmetric = false;  ///< full storage whose pattern the caller keeps symmetric (types 1, 3)

  constexpr bool is_complex() const { return arithmetic == Arithmetic::complex; }
  constexpr bool is_real() const { return arithmetic == Arithmetic::real; }
  constexpr bool upper_triangle() const { return storage == Storage::upper_triangle; }
  constexpr bool hermitian() const { return structure == Structure::hermitian; }
  /// Full storage with an unsymmetric pattern: rows go through the matching.
  constexpr bool unsymmetric() const { return valid && storage == Storage::full && !pattern_symmetric; }
  /// Doubles per value: 1 real, 2 complex.
  constexpr std::int32_t values_per_entry() const { return is_complex() ? 2 : 1; }
  /// Symmetric indefinite types with the symmetric 1x1/2x2 matching (-2, -4, 6).
  constexpr bool symmetric_indefinite() const { return upper_triangle() && !definite; }

  constexpr FactorKind factor_kind() const {
    if (upper_triangle()) return definite ? FactorKind::cholesky : FactorKind::ldlt;
    return pattern_symmetric ? FactorKind::lu_partial : FactorKind::lu_complete;
  }
};

/// The kind of a matrix type; `valid` is false for a number that names none.
constexpr MatrixKind decode_matrix_type(std::int32_t type) {
  MatrixKind k;
  k.type = type;
  k.valid = true;
  switch (type) {
    case VELQUOR_REAL_STRUCT_SYM:
      k.pattern_symmetric = true;
      break;
    case VELQUOR_REAL_SPD:
      k.storage = Storage::upper_triangle;
      k.structure = Structure::symmetric;
      k.definite = true;
      break;
    case VELQUOR_REAL_SYM_INDEF:
      k.storage = Storage::upper_triangle;
      k.structure = Structure::symmetric;
      break;
    case VELQUOR_COMPLEX_STRUCT_SYM:
      k.arithmetic = Arithmetic::complex;
      k.pattern_symmetric = true;
      break;
    case VELQUOR_COMPLEX_HPD:
      k.arithmetic = Arithmetic::complex;
      k.storage = Storage::upper_triangle;
      k.structure = Structure::hermitian;
      k.definite = true;
      break;
    case VELQUOR_COMPLEX_HERM_INDEF:
      k.arithmetic = Arithmetic::complex;
      k.storage = Storage::upper_triangle;
      k.structure = Structure::hermitian;
      break;
    case VELQUOR_COMPLEX_SYM:
      k.arithmetic = Arithmetic::complex;
      k.storage = Storage::upper_triangle;
      k.structure = Structure::symmetric;
      break;
    case VELQUOR_REAL_UNSYM:
      break;
    case VELQUOR_COMPLEX_UNSYM:
      k.arithmetic = Arithmetic::complex;
      break;
    default:
      k = MatrixKind{};
      k.type = type;
      break;
  }
  return k;
}

/// Two matrix types whose analyses are interchangeable: same arithmetic,
/// storage and pattern rule (a factorization may change the type only
/// within this class, e.g. 2 and -2).
constexpr bool same_analysis_class(const MatrixKind& a, const MatrixKind& b) {
  return a.valid && b.valid && a.arithmetic == b.arithmetic && a.storage == b.storage &&
         a.pattern_symmetric == b.pattern_symmetric;
}

}  // namespace velquor
