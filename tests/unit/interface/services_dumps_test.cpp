// Matrix and solution dumps: file names, counters and byte-exact contents
// against the golden files tests/data/dump_*.  Every test runs in a fresh
// temporary directory with the dump variables set only for its duration.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "interface/services.hpp"
#include "solver_fixture.hpp"
#include "../support/iparam_index.hpp"

namespace {

namespace fs = std::filesystem;
using velquor::test::SolverCall;

// Compares the files written by write_matrix_dumps and write_solution_dump, called directly or
// through the solver, with golden files byte for byte. A Call owns the arrays and lends them out
// through args(); the Dumps fixture clears these variables and moves into an empty temporary
// directory, where files without a prefix land. Tests look files up with only_file(), which
// matches the name around the counter, so they rely on counter differences and not on absolute
// numbers.
const char* const kVariables[] = {"VELQUOR_WRITE_MAT", "VELQUOR_WRITE_MTX", "VELQUOR_WRITE_SOL",
                                  "VELQUOR_WRITE_PREFIX"};

// Opened in binary mode so that line ends are compared as they stand. A file that cannot be opened
// reads as an empty string, which is why golden() checks for existence separately.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string golden(const std::string& name) {
  const fs::path p = fs::path(VELQUOR_TEST_DATA) / name;
  EXPECT_TRUE(fs::exists(p)) << p;
  return read_file(p);
}

/// A call's arguments as the driver hands them to the dumps.
struct Call {
  Call(int matrix_type, int call_phase, int order) : type(matrix_type), phase(call_phase), n(order) {}
  int type, phase, n, nb = 1;
  std::vector<int> ia, ja;
  std::vector<double> a, b, x;
  std::vector<int> iparam = std::vector<int>(64, 0);
  int max_fac_store = 1, matrix_number = 1, message_level = 0, error = 0;

  // The result points into this Call, so the Call must outlive its use, and its vectors must be in
  // their final state before args() is taken. Empty a, b or x become null pointers; that is how a
  // test passes a call without values.
  velquor::SolverArgs args() {
    return {nullptr, &max_fac_store, &matrix_number, &type, &phase, &n,
            a.empty() ? nullptr : a.data(), ia.data(), ja.data(), nullptr, &nb, iparam.data(),
            &message_level, b.empty() ? nullptr : b.data(), x.empty() ? nullptr : x.data(), &error,
            nullptr, nullptr};
  }
};

/// 3x3 upper triangle with entries (1,1), (1,2), (2,2), (3,3); two
/// right-hand sides.
Call symmetric_call(int phase) {
  // Row starts 1, 3, 4, 5 give row 1 two entries and the other rows one each. The second columns
  // of b and x are all 9 and all 8, which makes them easy to tell from the first. Values such as
  // -1/3 and 1/7 have no finite decimal form, so the golden files also fix the printed digits.
  Call c(-2, phase, 3);
  c.nb = 2;
  c.ia = {1, 3, 4, 5};
  c.ja = {1, 2, 2, 3};
  c.a = {4.0, -1.0 / 3.0, 2.5e-7, 12345.678};
  c.b = {1.0, -0.1, 3e-300, 9.0, 9.0, 9.0};
  c.x = {0.25, 1.0 / 7.0, -2e5, 8.0, 8.0, 8.0};
  return c;
}

/// 2x2 complex matrix: Hermitian upper triangle, or general with all entries.
Call complex_call(int type, int phase) {
  // Only type 13 gets all four entries. Any other type gets the three of the upper triangle, with
  // real diagonal entries as a Hermitian matrix needs.
  Call c(type, phase, 2);
  if (type == 13) {
    c.ia = {1, 3, 5};
    c.ja = {1, 2, 1, 2};
    c.a = {2.0, 0.0, 1.0, -0.5, 0.75, 1e-20, 3.0, -2.0};
  } else {
    c.ia = {1, 3, 4};
    c.ja = {1, 2, 2};
    c.a = {2.0, 0.0, 1.0, -0.5, 3.0, 0.0};
  }
  c.b = {1.0, 2.0, -3.5, 0.125};
  c.x = {0.5, -0.25, 1.0 / 3.0, 6.0};
  return c;
}

class Dumps : public ::testing::Test {
 protected:
  // The variables are cleared before anything else, since the shell that starts the tests may have
  // set them.
  void SetUp() override {
    for (const char* v : kVariables) unsetenv(v);
    saved_ = fs::current_path();
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/velquor-dumps-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
  }
  void TearDown() override {
    for (const char* v : kVariables) unsetenv(v);
    // The directory is left before it is removed; otherwise the next SetUp would ask for a working
    // directory that no longer exists.
    fs::current_path(saved_);
    fs::remove_all(dir_);
  }

  /// Removes the files written so far (the directory stays the working one).
  void clear() const {
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
  }

  /// Names of the files written so far, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order; sorting keeps failure messages stable.
    std::sort(out.begin(), out.end());
    return out;
  }

  /// The one file whose name is prefix_NNN-phase-PP.ext; its counter in *counter.
  std::string only_file(const std::string& prefix, int phase, const std::string& ext,
                        int* counter = nullptr) {
    // The dots and dashes of the prefix are escaped, then the counter is captured as three or more
    // digits and the phase is padded to two. Prefix mat-velquor, phase 11 and extension iajaa
    // match mat-velquor_007-phase-11.iajaa and yield counter 7.
    const std::regex re(std::regex_replace(prefix, std::regex(R"([.\-])"), R"(\$&)") +
                        R"(_(\d{3,})-phase-)" + (phase < 10 ? "0" : "") + std::to_string(phase) +
                        R"(\.)" + ext);
    std::string found;
    for (const std::string& f : files()) {
      std::smatch m;
      // The whole name has to match, so a search for run7 does not pick up run7-sol files.
      if (std::regex_match(f, m, re)) {
        EXPECT_TRUE(found.empty()) << "two files match: " << found << " and " << f;
        found = f;
        if (counter != nullptr) *counter = std::stoi(m[1]);
      }
    }
    EXPECT_FALSE(found.empty()) << "no " << prefix << " file for phase " << phase << " among "
                                << ::testing::PrintToString(files());
    return found.empty() ? std::string() : read_file(dir_ / found);
  }

  fs::path saved_, dir_;
};

TEST_F(Dumps, MatrixDumpsWrittenByTheDriverMatchTheGoldenFiles) {
  setenv("VELQUOR_WRITE_MAT", "", 1);  // presence alone switches a dump on
  Call c = symmetric_call(11);
  {
    SolverCall s(-2);
    s.call(11, c.n, c.a, c.ia, c.ja, &c.b, &c.x);
  }
  int first = -1, second = -1;
  EXPECT_EQ(only_file("mat-velquor", 11, "iajaa", &first), golden("dump_sym_phase11.iajaa"));
  {
    SolverCall s(-2);
    s.nb = 2;
    s.call(23, c.n, c.a, c.ia, c.ja, &c.b, &c.x);  // no analysis: fails after the dump
  }
  EXPECT_EQ(only_file("mat-velquor", 23, "iajaa", &second), golden("dump_sym_phase23.iajaa"));
  // Two separate solver objects still draw consecutive numbers, so the counter does not belong to
  // a SolverCall.
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(files().size(), 2u);
}

TEST_F(Dumps, CoordinateDumpsMirrorOnlySymmetricStorage) {
  setenv("VELQUOR_WRITE_MTX", "1", 1);
  struct Case {
    Call call;
    const char* golden;
  };
  // Same arrays as the symmetric case with only the type changed, so the two golden files differ
  // through the type alone.
  Call general = symmetric_call(12);
  general.type = 11;
  std::vector<Case> cases = {
      {symmetric_call(12), "dump_sym_phase12.mtx"},
      {symmetric_call(11), "dump_sym_phase11.mtx"},
      {general, "dump_general_phase12.mtx"},
      {complex_call(-4, 22), "dump_hermitian_phase22.mtx"},
      {complex_call(13, 33), "dump_complex_phase33.mtx"},
  };
  for (Case& c : cases) {
    // Two of the cases use phase 12, and without this only_file would find two matching names.
    clear();
    velquor::write_matrix_dumps(c.call.args());
    EXPECT_EQ(only_file("mat-velquor", c.call.phase, "mtx"), golden(c.golden)) << c.golden;
  }
}

TEST_F(Dumps, ComplexMatrixDumpWithItsRightHandSide) {
  setenv("VELQUOR_WRITE_MAT", "1", 1);
  Call c = complex_call(13, 13);
  velquor::write_matrix_dumps(c.args());
  EXPECT_EQ(only_file("mat-velquor", 13, "iajaa"), golden("dump_complex_phase13.iajaa"));
}

TEST_F(Dumps, SolutionDumpWritesTheArrayThatHoldsTheSolution) {
  setenv("VELQUOR_WRITE_SOL", "1", 1);
  for (int in_b : {0, 1}) {
    clear();
    Call c = symmetric_call(33);
    c.iparam[ip::solution_in_b] = in_b;  // iparam(6)
    // After the swap the solution values sit in b, so both rounds must produce the same golden
    // file.
    if (in_b == 1) std::swap(c.b, c.x);  // the solution is in b, x holds other values
    velquor::write_solution_dump(c.args());
    EXPECT_EQ(only_file("sol-velquor", 33, "iajaa"), golden("dump_solution_real.iajaa"))
        << "iparam(6) = " << in_b;
  }
  clear();
  Call z = complex_call(6, 23);
  velquor::write_solution_dump(z.args());
  EXPECT_EQ(only_file("sol-velquor", 23, "iajaa"), golden("dump_solution_complex.iajaa"));
}

TEST_F(Dumps, APrefixNeverLetsTheSolutionReplaceTheMatrixDump) {
  setenv("VELQUOR_WRITE_PREFIX", "run7", 1);
  setenv("VELQUOR_WRITE_MAT", "1", 1);
  setenv("VELQUOR_WRITE_SOL", "1", 1);
  Call c = symmetric_call(13);
  velquor::write_matrix_dumps(c.args());
  velquor::write_solution_dump(c.args());
  // Both dumps have phase 13 and extension iajaa, so the -sol part of the name keeps them apart.
  EXPECT_EQ(files().size(), 2u) << ::testing::PrintToString(files());
  EXPECT_EQ(only_file("run7", 13, "iajaa"), golden("dump_sym_phase13.iajaa"));
  EXPECT_EQ(only_file("run7-sol", 13, "iajaa"), golden("dump_solution_real.iajaa"));
}

TEST_F(Dumps, AnyPrefixLengthWorks) {
  // With a suffix such as _001-phase-12.mtx the name has 217 characters, still below the usual
  // limit of 255 for one file name.
  const std::string prefix(200, 'p');
  setenv("VELQUOR_WRITE_PREFIX", prefix.c_str(), 1);
  setenv("VELQUOR_WRITE_MTX", "1", 1);
  Call c = symmetric_call(12);
  velquor::write_matrix_dumps(c.args());
  EXPECT_EQ(only_file(prefix, 12, "mtx"), golden("dump_sym_phase12.mtx"));
}

TEST_F(Dumps, ABadPatternOrAnUncreatableFileWritesNothingAndKeepsTheCounter) {
  setenv("VELQUOR_WRITE_MAT", "1", 1);
  setenv("VELQUOR_WRITE_MTX", "1", 1);
  Call good = symmetric_call(12);
  velquor::write_matrix_dumps(good.args());
  int before = -1;
  only_file("mat-velquor", 12, "iajaa", &before);
  clear();

  // Five copies of a good call, each then spoiled in one way.
  std::vector<Call> bad(5, symmetric_call(13));
  bad[0].ja = {1, 2, 2, 99};  // column beyond n
  bad[1].ia = {1, 3, 2, 5};   // row starts fall
  bad[2].ja = {2, 1, 2, 3};   // symmetric row not starting at its diagonal
  bad[3].n = 0;
  bad[4].a.clear();           // no values for a phase that dumps them
  for (Call& c : bad) velquor::write_matrix_dumps(c.args());
  EXPECT_TRUE(files().empty()) << ::testing::PrintToString(files());

  // The call itself is valid here; only opening the file fails.
  setenv("VELQUOR_WRITE_PREFIX", "no-such-directory/run", 1);
  velquor::write_matrix_dumps(good.args());
  EXPECT_TRUE(files().empty());
  unsetenv("VELQUOR_WRITE_PREFIX");

  velquor::write_matrix_dumps(good.args());
  int after = -1;
  only_file("mat-velquor", 12, "iajaa", &after);
  // Five refused calls and one failed open lie between the two good calls, and none may use up a
  // number. Each good call writes an iajaa and an mtx file, yet the iajaa number moves by one.
  EXPECT_EQ(after, before + 1);
}

TEST_F(Dumps, PhaseThirtyThreeTakesTheEntryCountFromTheGivenRowStarts) {
  setenv("VELQUOR_WRITE_MAT", "1", 1);
  Call c = symmetric_call(33);
  c.n = 2;  // the leading 2x2 block: three entries
  // The last row start gives 4 - 1 = 3 entries, although a and ja still hold four.
  c.ia = {1, 3, 4};
  velquor::write_matrix_dumps(c.args());
  const std::string text = only_file("mat-velquor", 33, "iajaa");
  EXPECT_EQ(text.substr(0, 4), "2\n3\n");
  // Two lines for n and the entry count, n + 1 = 3 row starts, 3 columns, 3 values, and 2 lines
  // matching the rows of the right-hand side.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 3 + 3 + 3 + 2);
}

TEST_F(Dumps, CallsAnsweredByTheSolverBodyWriteNothing) {
  // All three dumps are switched on, so the empty directory at the end cannot be due to a missing
  // variable.
  for (const char* v : {"VELQUOR_WRITE_MAT", "VELQUOR_WRITE_MTX", "VELQUOR_WRITE_SOL"})
    setenv(v, "1", 1);
  SolverCall s(11);
  std::vector<double> a{2.0, 4.0}, b{1.0, 1.0}, x{0.0, 0.0};
  std::vector<int> ia{1, 2, 3}, ja{1, 2};
  EXPECT_EQ(s.call(13, 2, a, ia, ja, &b, &x), 0);  // the diagonal shortcut
  EXPECT_EQ(x, (std::vector<double>{0.5, 0.25}));
  EXPECT_EQ(s.call(-2), 18);
  EXPECT_TRUE(files().empty()) << ::testing::PrintToString(files());
}

}  // namespace
