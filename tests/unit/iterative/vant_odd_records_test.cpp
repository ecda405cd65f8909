// Every preconditioner kind set up on records of unusual shape: a matrix
// that is not square, one without entries, one without unknowns, one with a
// column repeated in a row.  The set-up refuses or succeeds; it never reads or writes outside its
// arrays and keeps nothing when it refuses (the sanitizer runs of this suite
// catch both), and an apply after a refused set-up fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vant_fixture.hpp"

namespace {

using namespace vant_test;

struct PreconFree {
  void operator()(Precon* P) const { precon_free(P, -1); }
};
using PreconPtr = std::unique_ptr<Precon, PreconFree>;

struct OddRecord {
  const char* what;
  uint32_t m, n;
  std::vector<Row> rows;
  int type = 0;  // 1: symmetric storage
};

std::vector<OddRecord> odd_records() {
  std::vector<OddRecord> r;
  // 4 x 6 and 6 x 4, with a full diagonal where there is one.
  {
    OddRecord w{"wide", 4, 6, {}};
    for (int i = 0; i < 4; ++i) w.rows.push_back({{i, 4.0}, {i + 1, -1.0}, {5, 0.5}});
    r.push_back(w);
    OddRecord t{"tall", 6, 4, {}};
    for (int i = 0; i < 6; ++i) t.rows.push_back({{i % 4, 4.0}, {(i + 1) % 4 == i % 4 ? 0 : (i + 1) % 4, -1.0}});
    r.push_back(t);
  }
  r.push_back({"no entries", 5, 5, std::vector<Row>(5)});
  r.push_back({"no entries, symmetric", 5, 5, std::vector<Row>(5), 1});
  r.push_back({"one unknown without its entry, symmetric", 1, 1, std::vector<Row>(1), 1});
  r.push_back({"no unknowns", 0, 0, {}});
  r.push_back({"no unknowns, symmetric", 0, 0, {}, 1});
  // Row 1 holds column 2 twice: the record is not consistent.
  r.push_back({"repeated column", 4, 4, {{{0, 4.0}, {1, -1.0}}, {{1, 4.0}, {2, -1.0}, {2, -0.5}}, {{2, 4.0}}, {{3, 4.0}}}});
  return r;
}

class VantOddRecords : public VantTest {};

TEST_F(VantOddRecords, EveryKindRefusesOrSetsUpWithoutFault) {
  for (const OddRecord& rec : odd_records()) {
    for (const precon_table_entry& e : preconditioners) {
      SCOPED_TRACE(std::string(rec.what) + ", " + e.name);
      Smat A = make_smat(rec.m, rec.n, rec.type, rec.rows);
      PreconPtr P(precon_new_by_name(e.name));
      ASSERT_NE(P, nullptr);
      const int ok = precon_setup(P.get(), A.get());
      Vec b(vec_new(rec.m));
      for (uint32_t i = 0; i < rec.m; ++i) b->v[i] = 1.0 + i;
      vec* y = precon_solve(nullptr, P.get(), b.get());
      if (ok == 0) EXPECT_EQ(y, nullptr) << "applied after a refused set-up";
      // Without unknowns there is nothing that could fail to apply.
      if (ok != 0 && rec.m == 0) EXPECT_NE(y, nullptr) << "set up but refused the empty vector";
      if (y != nullptr) vec_release(y);
    }
  }
}

}  // namespace
