// The one search for the tests' matrix files: tests/data, then the shared
// matrices beside the source tree.  The build gives both folders
// (VELQUOR_TEST_DATA, VELQUOR_SHARED_MATRICES).
#include "test_matrices.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vqsupport {

std::string test_data_dir() { return VELQUOR_TEST_DATA; }

std::string shared_matrices_dir() { return VELQUOR_SHARED_MATRICES; }

// The order of the folders decides: a file in the test data hides one of the same name among the
// shared matrices.
std::string test_matrix_path(const std::string& name) {
  if (name.empty()) return {};
  for (const std::string& dir : {test_data_dir(), shared_matrices_dir()}) {
    const std::string path = dir + "/" + name;
    // With the error code, a missing folder counts as not found instead of throwing, and the
    // search goes on.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec) && access(path.c_str(), R_OK) == 0) return path;
  }
  return {};
}

Csr read_test_matrix(const std::string& name, Layout layout, bool ensure_diagonal) {
  const std::string path = test_matrix_path(name);
  // Checked before reading, so that the message can name both folders.
  if (path.empty())
    throw std::runtime_error("the test matrix " + name + " is neither in " + test_data_dir() + " nor in " +
                             shared_matrices_dir());
  return read_matrix_market(path, layout, ensure_diagonal);
}

std::vector<double> read_test_vector(const std::string& name) {
  const std::string path = test_matrix_path(name);
  std::ifstream in(path);
  if (path.empty() || !in) throw std::runtime_error("cannot read the test vector " + name);
  std::vector<double> v;
  // Any white space separates values; reading ends at the end of the file or at the first text
  // that is not a number.
  for (double d; in >> d;) v.push_back(d);
  return v;
}

}  // namespace vqsupport
