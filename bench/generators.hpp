// Test matrices of a chosen size for the benchmark, all on a k x k x k grid
// (node (x, y, z) numbered x + k (y + k z), from 1):
//   laplace3d   7-point Laplacian, SPD;
//   laplace2d   the same on a k x k x 1 grid (k^2 unknowns);
//   laplace27   27-point Laplacian (each node coupled to its 26 neighbours
//               by -1, diagonal 26), SPD;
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
vqsupport::Csr laplace3d_27(int k, vqsupport::Layout layout);
vqsupport::Csr kkt3d(int k, vqsupport::Layout layout);
/// `peclet` scales the velocity field (1, 1/2, 1/4); 0 gives the Laplacian.
vqsupport::Csr convdiff3d(int k, double peclet, vqsupport::Layout layout);

/// An unsymmetric matrix of n rows coupled like a process flowsheet, not on
/// a grid: unknown i hangs below a parent among the 4 unknowns before it
/// and is coupled, in one direction, to some of its ancestors up to 24
/// levels above (about 6.1 entries per row in all), with a strong diagonal;
/// then the rows are put in random order (a fixed seed).  Its elimination
/// tree is the parent tree with little fill, so the factor has many narrow
/// supernodes (n = 1258: about 900), and the row matching, which undoes
/// the order, puts most entries of A^-1 on A's pattern outside the
/// factor's.  Solved as type 11.
vqsupport::Csr flowsheet(int n);

/// The 5-point Laplacian of a k x k grid minus shift I (diagonal 4 -
/// shift, neighbours -1; node (x, y) numbered x + k y, from 1): symmetric
/// indefinite for shifts inside the spectrum.  Complex values carry
/// `diagonal_imag` on the diagonal and real couplings.
vqsupport::Csr shifted_grid(int k, double shift, vqsupport::Layout layout, bool complex_values = false,
                            double diagonal_imag = 0.0);

/// The generator names the benchmark accepts ("laplace3d", ...).
bool is_generator(const std::string& name);

/// Builds the named matrix; throws std::invalid_argument for an unknown
/// name or k < 1.
vqsupport::Csr generate(const std::string& name, int k, vqsupport::Layout layout);

/// The matrix type a generated matrix is solved as by default.
int default_type(const std::string& name);

}  // namespace vqbench
