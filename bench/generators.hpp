// Test matrices of a chosen size for the benchmark, all on a k x k x k grid
// (node (x, y, z) numbered x + k (y + k z), from 1):
//   laplace3d   7-point Laplacian, SPD;
//   laplace2d   the same on a k x k x 1 grid (k^2 unknowns);
//   elasticity  3 unknowns per node, each node coupled to its 26 neighbours
//               by dense 3 x 3 blocks (27-point stencil), SPD;
//   kkt         [H B^T; B 0]: H the 7-point Laplacian, B one constraint per
//               2 x 2 x 2 cell summing its nodes, a zero (2,2) block:
//               symmetric indefinite;
//   convdiff    7-point convection-diffusion with upwinded convection:
//               structurally symmetric, numerically unsymmetric.
// Every row lists its columns in increasing order; with Layout::upper only
// the upper triangle with the diagonal is kept (explicit zeros included, so
// every row stores its diagonal).
#pragma once

#include <string>

#include "matrix_market.hpp"

namespace vqbench {

vqsupport::Csr laplace3d(int k, vqsupport::Layout layout);
vqsupport::Csr elasticity3d(int k, vqsupport::Layout layout);
vqsupport::Csr kkt3d(int k, vqsupport::Layout layout);
/// `peclet` scales the velocity field (1, 1/2, 1/4); 0 gives the Laplacian.
vqsupport::Csr convdiff3d(int k, double peclet, vqsupport::Layout layout);

/// The generator names the benchmark accepts ("laplace3d", ...).
bool is_generator(const std::string& name);

/// Builds the named matrix; throws std::invalid_argument for an unknown
/// name or k < 1.
vqsupport::Csr generate(const std::string& name, int k, vqsupport::Layout layout);

/// The matrix type a generated matrix is solved as by default.
int default_type(const std::string& name);

}  // namespace vqbench
