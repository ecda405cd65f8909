// The public names of the iparam and dparam positions (include/velquor.h)
// against the library's own names (interface/params.hpp) and the parameter
// table of docs/user-guide.md, the table's defaults against what
// velquorinit and an analysis write, and the tests that docs/differences.md
// cites against the test sources.  The texts are read from the source tree,
// so a name or a default changed in one place and not in the others fails
// here.
#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interface/params.hpp"
#include "velquor.h"

namespace {

// VELQUOR_TEST_DATA has to name a directory two levels below the source root. The readers of this
// file build their paths from here, so moving that directory to another depth breaks them
// together.
const std::filesystem::path source_root = std::filesystem::path(VELQUOR_TEST_DATA) / ".." / "..";

// A file that cannot be read is a non-fatal failure and gives an empty string, so the caller goes
// on and its own comparison or ASSERT fails as well.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  EXPECT_TRUE(in.good()) << "cannot read " << p;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Both values are compiled in, unlike the maps parsed from text below; the name string is what
// ties a compiled entry to a parsed one.
struct Position {
  const char* name;
  int header;   // the public macro's value
  int library;  // the library's own constant
};

// IPOS(CGS, cgs) becomes {"VELQUOR_IPARAM_CGS", VELQUOR_IPARAM_CGS, velquor::ipm::cgs}: # keeps
// the name as text while the pasted macro still expands to its number. A name missing from either
// header stops the build.
#define IPOS(UPPER, lower) {"VELQUOR_IPARAM_" #UPPER, VELQUOR_IPARAM_##UPPER, velquor::ipm::lower}
#define DPOS(UPPER, lower) {"VELQUOR_DPARAM_" #UPPER, VELQUOR_DPARAM_##UPPER, velquor::dpm::lower}

// A new parameter needs an entry here too, or the comparison with the parsed headers fails. The
// two spellings of an entry must differ in case only, because library_names() finds the public
// name by upper-casing the library's.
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
  // The value must be written as plain decimal digits. A definition in parentheses does not match,
  // so its name would be absent from the map and the comparisons would report it.
  const std::regex def(R"(#define\s+(VELQUOR_[ID]PARAM_\w+)\s+(\d+))");
  std::map<std::string, int> names;
  // emplace keeps the first value and returns false for a name already present, so a repeated
  // definition is reported by name. The iterator points into text and def, which is why both are
  // named locals.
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
    const std::size_t begin = text.find("namespace " + ns + " {");
    // The end of the block is recognised by the comment after its closing brace, so that comment
    // in params.hpp is part of the format read here.
    const std::size_t end = text.find("}  // namespace " + ns, begin);
    EXPECT_NE(begin, std::string::npos) << ns;
    EXPECT_NE(end, std::string::npos) << ns;
    // The EXPECTs above do not leave the function, and substr would throw std::out_of_range if
    // begin were npos.
    if (begin == std::string::npos || end == std::string::npos) continue;
    const std::string body = text.substr(begin, end - begin);
    // The spelling must match to the single space. A constant declared in another form is skipped
    // here and then shows up as missing when the maps are compared.
    const std::regex def(R"(inline constexpr int (\w+) = (\d+);)");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), def); it != std::sregex_iterator(); ++it) {
      std::string name = (*it)[1].str();
      if (name == "count") continue;
      // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
      // With the prefix, drop_tolerance of dpm becomes VELQUOR_DPARAM_DROP_TOLERANCE, and the
      // log_determinant of each namespace keeps its own key.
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
  // Map equality works in both directions: a name that only one side has fails just as a differing
  // number does.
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
    // A row whose name cell is malformed is passed over like ordinary prose; it surfaces in the
    // final comparison as a public name without a row.
    if (!std::regex_search(line, m, row)) continue;
    EXPECT_TRUE(documented.emplace(m[2].str(), std::stoi(m[1].str())).second) << m[2] << " has two rows";
  }
  EXPECT_EQ(documented, header_names());
}

// ------------------------------------------------------------ the defaults

/// One row of the parameter table: position, iparam or dparam, direction
/// and the defaults cell "INIT; ANALYSIS".
struct TableRow {
  int position;
  bool is_iparam;
  // Only rows that say exactly "in" take part in the analysis test.
  std::string direction;
  std::string init;
  // Either clauses like those of init, "the same" for a repeat of the init text, or "-" for no
  // analysis default. The callers resolve "the same" before they call expected().
  std::string analysis;
};

// Strips blanks only, not tabs. A string of nothing but blanks has no first character to keep and
// gives an empty string.
std::string trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(' ');
  const std::size_t e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::vector<TableRow> table_rows() {
  const std::string text = read_text(source_root / "docs" / "user-guide.md");
  const std::regex row(R"(^\|\s*(\d+)\s*\|\s*`VELQUOR_([ID])PARAM_\w+`\s*\|([^|]*)\|([^|]*)\|)");
  std::vector<TableRow> rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    const std::string cell = m[4].str();
    const std::size_t semi = cell.find(';');
    EXPECT_NE(semi, std::string::npos) << "no 'init; analysis' in: " << line;
    if (semi == std::string::npos) continue;
    // The first semicolon divides the cell: "0 (11, 13), 1 otherwise; the same" gives init "0 (11,
    // 13), 1 otherwise" and analysis "the same".
    rows.push_back({std::stoi(m[1].str()), m[2].str() == "I", trim(m[3].str()), trim(cell.substr(0, semi)),
                    trim(cell.substr(semi + 1))});
  }
  return rows;
}

/// What one side of a defaults cell says for a matrix type and solver:
/// nullopt for "not written", otherwise the value.  The side is a list of
/// clauses "V", "V (t, ...)", "V (solver 1: t, ...)" or "V otherwise"
/// (V a number or "-"); the first clause that applies counts.
std::optional<double> expected(const std::string& side, int type, int solver, const std::string& where) {
  std::vector<std::string> clauses;
  // The depth tells commas between clauses from commas between types: "1 (11, 13), 0 otherwise"
  // splits into "1 (11, 13)" and "0 otherwise".
  int depth = 0;
  std::string cur;
  for (char ch : side) {
    if (ch == '(') ++depth;
    if (ch == ')') --depth;
    if (ch == ',' && depth == 0) {
      clauses.push_back(trim(cur));
      cur.clear();
    } else {
      cur += ch;
    }
  }
  // The last clause has no comma after it. An empty side also arrives here, as one empty clause
  // that the pattern below rejects with a failure.
  clauses.push_back(trim(cur));
  // Group 1 is the value or "-", group 2 the solver condition, group 3 the type list and group 4
  // "otherwise". regex_match must consume the whole clause, so stray words are reported and not
  // ignored.
  const std::regex clause(R"(^(-|[-+0-9.eE]+)(?:\s+\((solver 1: )?([-0-9, ]+)\)|\s+(otherwise))?$)");
  for (const std::string& c : clauses) {
    std::smatch m;
    if (!std::regex_match(c, m, clause)) {
      ADD_FAILURE() << where << ": cannot read the clause '" << c << "'";
      return std::nullopt;
    }
    // A bare value and "V otherwise" have no type list and apply at once, so clauses written after
    // one of them are not reached.
    bool applies = true;
    if (m[3].matched) {
      // With "2 (solver 1: 11), 0 otherwise", type 11 gives 2 for solver 1 and falls through to 0
      // for solver 0.
      applies = !m[2].matched || solver == 1;
      bool listed = false;
      std::istringstream types(m[3].str());
      std::string t;
      while (std::getline(types, t, ','))
        if (std::stoi(trim(t)) == type) listed = true;
      applies = applies && listed;
    }
    if (!applies) continue;
    if (m[1].str() == "-") return std::nullopt;
    return std::stod(m[1].str());
  }
  // The nullopt returned below would read as "not written", so a table that leaves a combination
  // open has to be recorded as a failure first.
  ADD_FAILURE() << where << ": no clause for type " << type << " and solver " << solver;
  return std::nullopt;
}

// A type added here must also be placed in the storage lists of small_matrix(), which otherwise
// treats it as real with both triangles stored.
constexpr std::array<int, 9> all_types = {1, 2, -2, 3, 4, -4, 6, 11, 13};

TEST(ParamDefaults, InitWritesWhatTheTableSays) {
  const std::vector<TableRow> rows = table_rows();
  // Without rows the loops below would check nothing and the test would pass.
  ASSERT_FALSE(rows.empty());
  std::set<int> listed;
  for (const TableRow& r : rows)
    if (r.is_iparam) listed.insert(r.position);
  for (int solver : {0, 1}) {
    for (int type : all_types) {
      std::array<void*, 64> handle{};
      std::array<int, 64> iparam;
      // The fill values 77 and 3.5 mark positions left untouched, so "not written" can be told
      // from a written 0. They work only while no default in the table equals them.
      iparam.fill(77);
      std::array<double, 64> dparam;
      dparam.fill(3.5);
      int error = 99;
      velquor_abi::velquorinit(handle.data(), &type, &solver, iparam.data(), dparam.data(), &error);
      EXPECT_EQ(error, 0);
      for (const TableRow& r : rows) {
        const std::string where = std::string(r.is_iparam ? "iparam(" : "dparam(") + std::to_string(r.position) +
                                  ") init, type " + std::to_string(type) + " solver " + std::to_string(solver);
        const std::optional<double> want = expected(r.init, type, solver, where);
        // Table positions count from 1 and the arrays from 0. An int converts to double exactly,
        // so both kinds can be compared without a tolerance.
        const double got = r.is_iparam ? iparam[r.position - 1] : dparam[r.position - 1];
        EXPECT_EQ(got, want.value_or(r.is_iparam ? 77.0 : 3.5)) << where;
      }
      // A position the table does not list is cleared and never read.
      for (int k = 4; k <= 64; ++k)
        if (listed.count(k) == 0) EXPECT_EQ(iparam[k - 1], 0) << "unlisted iparam(" << k << ")";
    }
  }
}

/// A 3 x 3 matrix of the type, upper triangle for the symmetric storage
/// kinds: 4 on the diagonal, 1 beside it (positive definite).
struct SmallMatrix {
  // Indices count from 1, and ia has one entry more than there are rows. Full storage gives ia =
  // 1, 3, 6, 8 and the upper triangle ia = 1, 3, 5, 6 with ja = 1, 2, 2, 3, 3.
  std::vector<int> ia, ja;
  std::vector<double> a;  // complex types: (real, imaginary) pairs
};

SmallMatrix small_matrix(int type) {
  const bool upper = type == 2 || type == -2 || type == 4 || type == -4 || type == 6;
  const bool complex = type == 3 || type == 4 || type == -4 || type == 6 || type == 13;
  SmallMatrix m;
  m.ia.push_back(1);
  for (int i = 0; i < 3; ++i) {
    for (int j = upper ? i : 0; j < 3; ++j) {
      if (j < i - 1 || j > i + 1) continue;
      m.ja.push_back(j + 1);
      m.a.push_back(i == j ? 4.0 : 1.0);
      // The zero imaginary part directly follows its real part, so a holds twice as many doubles
      // as ja has indices.
      if (complex) m.a.push_back(0.0);
    }
    m.ia.push_back(static_cast<int>(m.ja.size()) + 1);
  }
  return m;
}

TEST(ParamDefaults, AnalysisWithLibraryDefaultsWritesWhatTheTableSays) {
  const std::vector<TableRow> rows = table_rows();
  ASSERT_FALSE(rows.empty());
  for (int type : all_types) {
    SmallMatrix m = small_matrix(type);
    std::array<void*, 64> handle{};
    std::array<int, 64> iparam{};
    std::array<double, 64> dparam{};
    const int solver = 0;
    int error = 0;
    velquor_abi::velquorinit(handle.data(), &type, &solver, iparam.data(), dparam.data(), &error);
    iparam[0] = 0;  // library defaults
    // Position 3 is set by hand, which is why both loops over the rows leave it out.
    iparam[2] = 1;  // one thread
    // Every input with an analysis default gets another value, which the
    // analysis must replace (values the input check accepts).
    for (const TableRow& r : rows)
      if (r.is_iparam && r.direction == "in" && r.analysis != "-" && r.position != 3) {
        // The planted value must differ from the expected one: an expected 0 is replaced by 1, and
        // anything else, say 2, by 0. A type for which the clause says "-" keeps what velquorinit
        // left.
        const std::optional<double> want =
            expected(r.analysis == "the same" ? r.init : r.analysis, type, solver, "setup");
        if (want) iparam[r.position - 1] = *want == 0 ? 1 : 0;
      }
    const int max_fac_store = 1, matrix_number = 1, phase = 11, n = 3, nrhs = 1, message_level = 0;
    std::array<int, 3> perm = {1, 2, 3};
    // Six doubles hold three right-hand side values for the complex types too.
    std::array<double, 6> b{}, x{};
    velquor_abi::velquor(handle.data(), &max_fac_store, &matrix_number, &type, &phase, &n, m.a.data(), m.ia.data(),
                         m.ja.data(), perm.data(), &nrhs, iparam.data(), &message_level, b.data(), x.data(), &error,
                         dparam.data());
    EXPECT_EQ(error, 0) << "type " << type;
    for (const TableRow& r : rows) {
      // This filter has to stay the same as that of the planting loop, or positions would be
      // checked that were not given a wrong value first.
      if (!r.is_iparam || r.direction != "in" || r.analysis == "-" || r.position == 3) continue;
      const std::string where = "iparam(" + std::to_string(r.position) + ") analysis, type " + std::to_string(type);
      const std::optional<double> want = expected(r.analysis == "the same" ? r.init : r.analysis, type, solver, where);
      if (want) EXPECT_EQ(iparam[r.position - 1], *want) << where;
    }
    // The handle is local to this pass of the loop, so the release has to come before it goes out
    // of scope.
    const int release = -1;
    velquor_abi::velquor(handle.data(), &max_fac_store, &matrix_number, &type, &release, &n, m.a.data(),
                         m.ia.data(), m.ja.data(), perm.data(), &nrhs, iparam.data(), &message_level, b.data(),
                         x.data(), &error, dparam.data());
    EXPECT_EQ(error, 0);
  }
}

TEST(DocsCitations, EveryTestNamedInTheDifferencesExists) {
  std::set<std::string> defined;
  // Covers TEST, TEST_F and TEST_P, and the whitespace classes let the two names stand on separate
  // lines.
  const std::regex test_macro(R"(TEST(?:_F|_P)?\(\s*(\w+),\s*(\w+))");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(source_root / "tests" / "unit")) {
    if (entry.path().extension() != ".cpp") continue;
    const std::string text = read_text(entry.path());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), test_macro); it != std::sregex_iterator(); ++it)
      defined.insert((*it)[1].str() + "." + (*it)[2].str());
  }
  ASSERT_FALSE(defined.empty());
  // The last cell of every table row names tests as `Suite.Case`.
  const std::string text = read_text(source_root / "docs" / "differences.md");
  // Both parts must begin with a capital letter, so a file name in backquotes such as `velquor.h`
  // is not taken for a citation.
  const std::regex cited(R"(`([A-Z]\w*)\.([A-Z]\w*)`)");
  std::istringstream lines(text);
  std::string line;
  int citations = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("|", 0) != 0) continue;
    while (!line.empty() && (line.back() == ' ' || line.back() == '|')) line.pop_back();
    // With trailing bars and blanks gone, the last bar left opens the last cell: "| a | `S.C` |"
    // yields " `S.C`". A row of one cell, or of bars alone, is skipped below.
    const std::size_t last = line.find_last_of('|');
    if (last == 0 || last == std::string::npos) continue;
    const std::string cell = line.substr(last + 1);
    for (auto it = std::sregex_iterator(cell.begin(), cell.end(), cited); it != std::sregex_iterator(); ++it) {
      ++citations;
      const std::string name = (*it)[1].str() + "." + (*it)[2].str();
      EXPECT_TRUE(defined.count(name) == 1) << name << " is cited in docs/differences.md but defined nowhere";
    }
  }
  // Guards against a changed table layout in which no citation is recognised and the loop would
  // pass without checking one.
  EXPECT_GT(citations, 0);
}

}  // namespace
