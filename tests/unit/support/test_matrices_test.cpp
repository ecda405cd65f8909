// Where the tests find their matrices: tests/data before the shared
// matrices, nothing for a name neither holds, and one copy of each matrix
// in tests/data (the same matrix stored under two names was read by two
// suites that were meant to share it).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "test_matrices.hpp"

namespace {

namespace fs = std::filesystem;
using vqsupport::shared_matrices_dir;
using vqsupport::test_data_dir;
using vqsupport::test_matrix_path;

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TestMatrices, TestDataComeFirstThenTheSharedMatrices) {
  // In both folders: the copy of tests/data, which a clean clone has.
  EXPECT_EQ(test_matrix_path("west2021.mtx"), test_data_dir() + "/west2021.mtx");
  EXPECT_EQ(test_matrix_path("sym8_b.txt"), test_data_dir() + "/sym8_b.txt");
  // Only in the shared folder (when it is there): its path.
  std::error_code ec;
  int shared_only = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(shared_matrices_dir(), ec)) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() != ".mtx" || fs::exists(fs::path(test_data_dir()) / name)) continue;
    EXPECT_EQ(test_matrix_path(name), shared_matrices_dir() + "/" + name);
    ++shared_only;
  }
  if (fs::is_directory(shared_matrices_dir())) EXPECT_GT(shared_only, 0) << "every shared matrix is in tests/data";
  // Neither: nothing, also for a folder of that name.
  for (const char* name : {"no_such_matrix.mtx", "", ".", ".."}) EXPECT_EQ(test_matrix_path(name), "") << name;
}

TEST(TestMatrices, AMissingMatrixIsAnErrorThatNamesIt) {
  try {
    vqsupport::read_test_matrix("no_such_matrix.mtx", vqsupport::Layout::full);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no_such_matrix.mtx"), std::string::npos) << e.what();
  }
  const vqsupport::Csr A = vqsupport::read_test_matrix("bcsstk01.mtx", vqsupport::Layout::upper);
  EXPECT_EQ(A.n, 48);
}

TEST(TestMatrices, TestDataHoldOneCopyOfEachMatrix) {
  // The dumps and golden files are outputs of the library, not matrices
  // (two phases may write the same dump).
  std::map<std::string, std::string> seen;  // contents -> file name
  int matrices = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(test_data_dir())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("dump_", 0) == 0 || name.rfind("golden_", 0) == 0) continue;
    ++matrices;
    const auto [it, fresh] = seen.emplace(contents(e.path()), name);
    EXPECT_TRUE(fresh) << name << " and " << it->second << " are the same file";
  }
  EXPECT_GT(matrices, 0);
}

}  // namespace
