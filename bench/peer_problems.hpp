// Problems of the peer benchmark: the generated matrices of generators.hpp,
// two more grids (the 27-point Laplacian of a K^3 grid and the 5-point
// Laplacian of a K x K grid) and real Matrix Market files, each with the
// matrix type it is solved as, in the storage this library takes (1-based
// rows; the upper triangle with the diagonal for the symmetric types).
#pragma once

#include <string>

#include "matrix_market.hpp"

namespace vqbench {

/// 27-point Laplacian of a k^3 grid: 26 on the diagonal, -1 to each of the
/// 26 neighbours (SPD: 27 I minus a Kronecker cube of tridiag(1, 1, 1),
/// whose eigenvalues lie in (-27, 27)).
vqsupport::Csr laplace27(int k, vqsupport::Layout layout);

/// 5-point Laplacian of a k x k grid (4 on the diagonal), SPD.
vqsupport::Csr laplace2d(int k, vqsupport::Layout layout);

struct PeerProblem {
  std::string name;
  vqsupport::Csr A;
  /// 2 SPD, -2 symmetric indefinite, 11 unsymmetric.
  int type = 0;
};

/// Builds NAME:K for the generators of generators.hpp (laplace3d, elasticity,
/// kkt, convdiff) and laplace27, laplace2d; otherwise reads a real Matrix
/// Market file, solved as -2 when the file is symmetric and 11 otherwise. A
/// suffix @T (T in 2, -2, 11) sets the type (FILE.mtx@2 for an SPD file).
/// Throws std::exception on a bad name, size, file or type.
PeerProblem load_peer_problem(const std::string& source);

/// The symmetric types keep the upper triangle only.
inline bool is_symmetric_type(int type) { return type == 2 || type == -2; }

}  // namespace vqbench
