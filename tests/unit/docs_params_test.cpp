// The public names of the iparam and dparam positions (include/velquor.h)
// against the library's own names (interface/params.hpp) and the parameter
// table of docs/user-guide.md, and the tests that docs/differences.md cites
// against the test sources.  The texts are read from the source tree, so a
// name added to one place and not to the others fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "interface/params.hpp"
#include "velquor.h"

namespace {

// The checks rest on comparing whole maps from public name to position, so a name absent on one
// side fails just as a wrong number does. One map comes from the compiled table below, one from
// the header's text, one from the internal constants' text, and the user guide's table gives a
// fourth, held against the header's. The citation test works on sets of names instead: it gathers
// Suite.Case pairs from the .cpp files directly in tests/unit and looks up those the differences
// table cites. All the texts come in through read_text, under this root two levels above the test
// data directory.
const std::filesystem::path source_root = std::filesystem::path(VELQUOR_TEST_DATA) / ".." / "..";

// An unreadable file records a failure but does not stop the caller: EXPECT goes on, and the
// function returns an empty string, which then yields an empty map or set in the parsers.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  EXPECT_TRUE(in.good()) << "cannot read " << p;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One row ties the two compiled values of a parameter to its public name, which is also the key
// under which the parsed texts are compared.
struct Position {
  const char* name;
  int header;   // the public macro's value
  int library;  // the library's own constant
};

// The name is stringized and pasted from the same argument, so text and value cannot drift apart:
// IPOS(THREADS, threads) gives {"VELQUOR_IPARAM_THREADS", VELQUOR_IPARAM_THREADS,
// velquor::ipm::threads}. A name that either side lacks does not compile.
#define IPOS(UPPER, lower) {"VELQUOR_IPARAM_" #UPPER, VELQUOR_IPARAM_##UPPER, velquor::ipm::lower}
#define DPOS(UPPER, lower) {"VELQUOR_DPARAM_" #UPPER, VELQUOR_DPARAM_##UPPER, velquor::dpm::lower}

// The table is kept by hand. A parameter added to the header or to the library needs a row here,
// or the map comparisons in PublicNamesAreTheLibrarysPositions fail.
const Position positions[] = {
    IPOS(USE_CALLER_VALUES, use_caller_values),
    IPOS(ORDERING, ordering),
    IPOS(THREADS, threads),
    IPOS(CGS, cgs),
    IPOS(USER_PERM, user_perm),
    IPOS(SOLUTION_IN_B, solution_in_b),
    IPOS(REFINEMENT_STEPS, refinement_steps),
    IPOS(MAX_REFINEMENT, max_refinement),
    IPOS(MEMORY_EXCLUDE, memory_exclude),
    IPOS(PERTURBATION, perturbation),
    IPOS(SCALING, scaling),
    IPOS(TRANSPOSED, transposed),
    IPOS(MATCHING, matching),
    IPOS(PERTURBED_PIVOTS, perturbed_pivots),
    IPOS(MEMORY_ANALYSIS, memory_analysis),
    IPOS(MEMORY_KEPT, memory_kept),
    IPOS(MEMORY_NUMERIC, memory_numeric),
    IPOS(FACTOR_ENTRIES, factor_entries),
    IPOS(GFLOP_COUNT, gflop_count),
    IPOS(CGS_ITERATIONS, cgs_iterations),
    IPOS(PIVOTING, pivoting),
    IPOS(POSITIVE_PIVOTS, positive_pivots),
    IPOS(NEGATIVE_PIVOTS, negative_pivots),
    IPOS(SCHEDULE, schedule),
    IPOS(SUBTREE_SOLVE, subtree_solve),
    IPOS(SOLVE_PARTS, solve_parts),
    IPOS(PARALLEL_ORDERING, parallel_ordering),
    IPOS(SINGLE_PRECISION, single_precision),
    IPOS(PANEL_WIDTH, panel_width),
    IPOS(PARTIAL_SOLVE, partial_solve),
    IPOS(ITERATIVE, iterative),
    IPOS(LOG_DETERMINANT, log_determinant),
    IPOS(EXACT_ORDER, exact_order),
    IPOS(INVERSE_STORAGE, inverse_storage),
    IPOS(INVERSE_FULL, inverse_full),
    IPOS(SCHUR_SIZE, schur_size),
    IPOS(SCHUR_ENTRIES, schur_entries),
    IPOS(EIGENVALUE_COUNT, eigenvalue_count),
    IPOS(SEQUENTIAL_REQUEST, sequential_request),
    IPOS(PARTITIONED, partitioned),
    IPOS(PARTITIONED_PARTS, partitioned_parts),
    DPOS(MAX_ITERATIONS, max_iterations),
    DPOS(TOLERANCE, tolerance),
    DPOS(MIN_LEVEL_SIZE, min_level_size),
    DPOS(MAX_LEVELS, max_levels),
    DPOS(DROP_TOLERANCE, drop_tolerance),
    DPOS(SCHUR_DROP_TOLERANCE, schur_drop_tolerance),
    DPOS(FILL_FACTOR, fill_factor),
    DPOS(INVERSE_NORM_BOUND, inverse_norm_bound),
    DPOS(STALL_ITERATIONS, stall_iterations),
    DPOS(LOG_DETERMINANT, log_determinant),
    DPOS(RELATIVE_RESIDUAL, relative_residual),
    DPOS(ITERATIONS, iterations),
};

#undef IPOS
#undef DPOS

/// The VELQUOR_IPARAM_* and VELQUOR_DPARAM_* definitions as the header's text
/// states them.
std::map<std::string, int> header_names() {
  const std::string text = read_text(source_root / "include" / "velquor.h");
  // Only a plain decimal value directly after the name matches. A definition written in another
  // form, such as with parentheses, would be left out of the map and show up as a difference.
  const std::regex def(R"(#define\s+(VELQUOR_[ID]PARAM_\w+)\s+(\d+))");
  std::map<std::string, int> names;
  // The emplace reports false for a name already in the map, which turns a second definition into
  // a failure; the first value stays.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), def); it != std::sregex_iterator(); ++it)
    EXPECT_TRUE(names.emplace((*it)[1].str(), std::stoi((*it)[2].str())).second) << (*it)[1] << " defined twice";
  return names;
}

/// The positions interface/params.hpp names, under their public names (the
/// array lengths `count` are not positions).
std::map<std::string, int> library_names() {
  const std::string text = read_text(source_root / "src" / "interface" / "params.hpp");
  std::map<std::string, int> names;
  for (const auto& [ns, prefix] : {std::pair{std::string("ipm"), std::string("VELQUOR_IPARAM_")},
                                   std::pair{std::string("dpm"), std::string("VELQUOR_DPARAM_")}}) {
    // The section is found by its literal opening line and its closing comment, two blanks before
    // the slashes included, so reformatting either in params.hpp makes this lookup fail.
    const std::size_t begin = text.find("namespace " + ns + " {");
    const std::size_t end = text.find("}  // namespace " + ns, begin);
    EXPECT_NE(begin, std::string::npos) << ns;
    EXPECT_NE(end, std::string::npos) << ns;
    // EXPECT_NE lets the loop go on, and substr from npos would throw, so a namespace that was not
    // found is left out here.
    if (begin == std::string::npos || end == std::string::npos) continue;
    const std::string body = text.substr(begin, end - begin);
    const std::regex def(R"(inline constexpr int (\w+) = (\d+);)");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), def); it != std::sregex_iterator(); ++it) {
      std::string name = (*it)[1].str();
      if (name == "count") continue;
      // toupper is undefined for negative values other than EOF, hence the cast through unsigned
      // char. With the prefix, max_refinement becomes VELQUOR_IPARAM_MAX_REFINEMENT.
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      names.emplace(prefix + name, std::stoi((*it)[2].str()));
    }
  }
  return names;
}

TEST(ParamNames, PublicNamesAreTheLibrarysPositions) {
  std::map<std::string, int> compiled;
  for (const Position& p : positions) {
    EXPECT_EQ(p.header, p.library) << p.name;
    compiled.emplace(p.name, p.header);
  }
  // Every name of the header and of the library is in the table above, and
  // with the same value.
  EXPECT_EQ(header_names(), compiled);
  EXPECT_EQ(library_names(), compiled);
}

TEST(ParamNames, UserGuideTableHasOneRowPerPublicName) {
  const std::string text = read_text(source_root / "docs" / "user-guide.md");
  // A table row: "| position | `NAME` | ...".
  const std::regex row(R"(^\|\s*(\d+)\s*\|\s*`(VELQUOR_[ID]PARAM_\w+)`\s*\|)");
  std::map<std::string, int> documented;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch m;
    // Heading, separator and prose lines do not have a number followed by a backquoted public
    // name, so they drop out here.
    if (!std::regex_search(line, m, row)) continue;
    EXPECT_TRUE(documented.emplace(m[2].str(), std::stoi(m[1].str())).second) << m[2] << " has two rows";
  }
  EXPECT_EQ(documented, header_names());
}

TEST(DocsCitations, EveryTestNamedInTheDifferencesExists) {
  std::set<std::string> defined;
  // The \s* after the bracket and the comma also crosses line breaks, so a TEST whose arguments
  // are wrapped is still found.
  const std::regex test_macro(R"(TEST(?:_F|_P)?\(\s*(\w+),\s*(\w+))");
  for (const auto& entry : std::filesystem::directory_iterator(source_root / "tests" / "unit")) {
    if (entry.path().extension() != ".cpp") continue;
    const std::string text = read_text(entry.path());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), test_macro); it != std::sregex_iterator(); ++it)
      defined.insert((*it)[1].str() + "." + (*it)[2].str());
  }
  // With no test collected every citation would be reported one by one; stopping here names the
  // real cause.
  ASSERT_FALSE(defined.empty());
  // The last cell of every table row names tests as `Suite.Case`.
  const std::string text = read_text(source_root / "docs" / "differences.md");
  // Both halves must begin with a capital, which keeps backquoted file names such as `params.hpp`
  // from counting as citations.
  const std::regex cited(R"(`([A-Z]\w*)\.([A-Z]\w*)`)");
  std::istringstream lines(text);
  std::string line;
  int citations = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("|", 0) != 0) continue;
    while (!line.empty() && (line.back() == ' ' || line.back() == '|')) line.pop_back();
    // After the trimming, "| a | `X.Y` |" has become "| a | `X.Y`", and the last bar is the one
    // before the final cell. A bar at position 0 means a single cell, and npos a line that held
    // nothing but bars and blanks; neither has a last cell to read.
    const std::size_t last = line.find_last_of('|');
    if (last == 0 || last == std::string::npos) continue;
    const std::string cell = line.substr(last + 1);
    for (auto it = std::sregex_iterator(cell.begin(), cell.end(), cited); it != std::sregex_iterator(); ++it) {
      ++citations;
      const std::string name = (*it)[1].str() + "." + (*it)[2].str();
      EXPECT_TRUE(defined.count(name) == 1) << name << " is cited in docs/differences.md but defined nowhere";
    }
  }
  // A change of the table's format that hides all citations from the pattern would otherwise pass
  // with nothing checked.
  EXPECT_GT(citations, 0);
}

}  // namespace
