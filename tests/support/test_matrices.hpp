// Where the tests find their matrices.  tests/data holds one copy of every
// matrix file a test needs, under the matrix's own name (bcsstk01.mtx,
// sym8.mtx with its right-hand side sym8_b.txt), so that a clean clone tests
// without anything beside it; the shared matrices beside the source tree
// (../shared/matrices) hold the rest, which the tests of the larger matrices
// use when it is there.  Every test, fixture and test driver finds a matrix
// through test_matrix_path.
#pragma once

#include <string>
#include <vector>

#include "matrix_market.hpp"

namespace vqsupport {

/// The source tree's tests/data.
std::string test_data_dir();

/// The shared matrices beside the source tree (../shared/matrices).
std::string shared_matrices_dir();

/// The path of the file `name` (a matrix's own file name, such as
/// "west2021.mtx" or "sym8_b.txt"): tests/data first, then the shared
/// matrices; empty when neither holds a readable file of that name.
std::string test_matrix_path(const std::string& name);

/// The matrix `name` found by test_matrix_path, read by
/// read_matrix_market; throws std::runtime_error that names the file and
/// both folders when neither holds it.
Csr read_test_matrix(const std::string& name, Layout layout, bool ensure_diagonal = true);

/// The values of the text file `name` (a right-hand side, one value a line
/// or several), found by test_matrix_path; throws std::runtime_error when
/// neither folder holds it.
std::vector<double> read_test_vector(const std::string& name);

}  // namespace vqsupport
