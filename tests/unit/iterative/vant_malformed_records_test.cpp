// Matrix records that the consistency checker rejects, handed to every
// iterative method (table forms, full-parameter forms, the Solver object and
// the operator form) and to every preconditioner set-up (through the
// dispatch and through the kind's own set-up slot): each is refused before
// anything reads the record, with the documented failure value and the
// checker's message in the log, and the caller's x and arrays stay as they
// were.  The composite kinds' inner set-ups and solves on matrices the
// library makes are not checked again, and keep working.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vant_fixture.hpp"
#include "vant_matrices.hpp"

namespace {

using namespace vant_test;

struct PreconFree {
  void operator()(Precon* P) const { precon_free(P, -1); }
};
using PreconPtr = std::unique_ptr<Precon, PreconFree>;

class VantMalformedRecords : public VantTest {};

/// A caller's record over arrays the test owns (smat_new_from wraps them).
struct CallerRecord {
  std::vector<int32_t> ia, ja;
  std::vector<double> a;
  smat* A = nullptr;
  CallerRecord(uint32_t n, int type, std::vector<int32_t> ia_, std::vector<int32_t> ja_, std::vector<double> a_,
               int base = 0)
      : ia(std::move(ia_)), ja(std::move(ja_)), a(std::move(a_)) {
    a.resize(std::max<std::size_t>(a.size(), 1));
    A = smat_new_from(n, n, ia.data(), ja.data(), a.data(), type, base);
  }
  ~CallerRecord() { std::free(A); }
  CallerRecord(const CallerRecord&) = delete;
  CallerRecord& operator=(const CallerRecord&) = delete;
};

/// The 4 x 4 matrix tridiag(-1, 4, -1) in general (type 0) or upper (type 1)
/// 0-based storage, whose arrays each case bends.
struct Arrays {
  std::vector<int32_t> ia, ja;
  std::vector<double> a;
};
Arrays tridiagonal(bool upper) {
  Arrays t{{0}, {}, {}};
  for (int i = 0; i < 4; ++i) {
    if (!upper && i > 0) t.ja.push_back(i - 1), t.a.push_back(-1.0);
    t.ja.push_back(i), t.a.push_back(4.0);
    if (i < 3) t.ja.push_back(i + 1), t.a.push_back(-1.0);
    t.ia.push_back(static_cast<int32_t>(t.ja.size()));
  }
  return t;
}

/// One malformed record: its storage and how it is bent.
struct Malformed {
  const char* name;
  int type;  // 0 general, 1 symmetric
  std::function<void(Arrays&)> bend;
  std::function<void(smat*)> after_wrapping = nullptr;  // a change to the record itself
};

std::vector<Malformed> malformed() {
  return {
      {"a column index equal to n", 0, [](Arrays& t) { t.ja[4] = 4; }},
      {"a negative column index", 0, [](Arrays& t) { t.ja[2] = -1; }},
      {"1-based arrays wrapped as 0-based", 0,
       [](Arrays& t) {
         for (int32_t& v : t.ia) ++v;
         for (int32_t& v : t.ja) ++v;
       }},
      {"an unsorted row", 0, [](Arrays& t) { std::swap(t.ja[2], t.ja[3]); }},
      {"a repeated column", 0, [](Arrays& t) { t.ja[3] = t.ja[2]; }},
      {"a row without entries", 0,
       [](Arrays& t) {
         // Row 1 loses its three entries.
         t.ja.erase(t.ja.begin() + 2, t.ja.begin() + 5);
         t.a.erase(t.a.begin() + 2, t.a.begin() + 5);
         for (std::size_t i = 2; i < t.ia.size(); ++i) t.ia[i] -= 3;
       }},
      {"an entry count other than the last row start", 0, [](Arrays&) {}, [](smat* A) { A->nnz -= 1; }},
      {"decreasing row starts", 0, [](Arrays& t) { t.ia[2] = t.ia[1] - 1; }},
      {"an entry below the diagonal of symmetric storage", 1, [](Arrays& t) { t.ja[3] = 0; }},
      {"a symmetric row without its diagonal", 1,
       [](Arrays& t) {
         // Row 2 keeps only (2, 3).
         t.ja.erase(t.ja.begin() + 4);
         t.a.erase(t.a.begin() + 4);
         t.ia[3] -= 1;
         t.ia[4] -= 1;
       }},
      {"a record without values", 0, [](Arrays&) {}, [](smat* A) { A->a = nullptr; }},
  };
}

/// Wraps the bent arrays as they are (base 0), then changes the record.
std::unique_ptr<CallerRecord> record_of(const Malformed& c) {
  Arrays t = tridiagonal(c.type == 1);
  c.bend(t);
  auto r = std::make_unique<CallerRecord>(4, c.type, t.ia, t.ja, t.a);
  if (r->A != nullptr && c.after_wrapping) c.after_wrapping(r->A);
  return r;
}

using Method = std::function<int(smat*, vec*, vec*, Solver*)>;

std::vector<std::pair<const char*, Method>> methods() {
  std::vector<std::pair<const char*, Method>> m;
  for (const solver_table_entry& row : ::methods) {
    if (std::string(row.name) == "QMRPACK") continue;  // refused whatever it is given
    const solver_method_fn fn = row.solve;
    m.emplace_back(row.name, [fn](smat* A, vec* x, vec* b, Solver* s) { return fn(A, x, b, nullptr, 50, s, 1e-8); });
  }
  m.emplace_back("Solver object", [](smat* A, vec* x, vec* b, Solver* s) {
    Solver* run = solver_new("GMRES");
    const int steps = solver_solve(run, A, x, b);
    s->status = run->status;
    solver_free(run);
    return steps;
  });
  m.emplace_back("bicgstab_param", [](smat* A, vec* x, vec* b, Solver* s) {
    return solve_bicgstab_param(A, x, nullptr, b, nullptr, 50, 1e-8, 50, 0, s);
  });
  m.emplace_back("pcg_param", [](smat* A, vec* x, vec* b, Solver* s) {
    return solve_pcg_param(A, x, nullptr, b, nullptr, 50, 1e-8, 50, 0, s);
  });
  m.emplace_back("qmr_param", [](smat* A, vec* x, vec* b, Solver* s) {
    return solve_qmr_param(A, x, nullptr, b, nullptr, 50, 1e-8, 50, 0, s);
  });
  m.emplace_back("sqmr_param", [](smat* A, vec* x, vec* b, Solver* s) {
    int status = 12345;
    const int steps = solve_sqmr_param(A, x, nullptr, b, nullptr, 50, 1e-8, 25, &status, 0, s);
    EXPECT_EQ(status, VANT_SOLVER_REFUSED);
    return steps;
  });
  m.emplace_back("gmres_param", [](smat* A, vec* x, vec* b, Solver* s) {
    return solve_gmres_param(A, x, nullptr, b, nullptr, 50, 1e-8, 50, 0, 10, s);
  });
  m.emplace_back("do_gmresdr", [](smat* A, vec* x, vec* b, Solver* s) {
    return do_gmresdr(A, nullptr, b, x, nullptr, 50, 1e-8, 50, 0, 30, s);
  });
  m.emplace_back("sqmr_right_param", [](smat* A, vec* x, vec* b, Solver* s) {
    return solve_sqmr_right_param(A, x, nullptr, b, nullptr, 50, 1e-8, 50, 0, s);
  });
  m.emplace_back("sqmr_param_kaste", [](smat* A, vec* x, vec* b, Solver* s) {
    int status = 0;
    return solve_sqmr_param_kaste(A, x, nullptr, b, nullptr, 50, 1e-8, 50, &status, 0, s);
  });
  m.emplace_back("sqmr_lo_param (the matrix's operator)", [](smat* A, vec* x, vec* b, Solver* s) {
    return solve_sqmr_lo_param(&A->linop, x, nullptr, b, nullptr, 50, 1e-8, 0, 0, s);
  });
  m.emplace_back("symmlq_shift", [](smat* A, vec* x, vec* b, Solver* s) {
    return solve_symmlq_shift(A, x, b, nullptr, 50, s, 1e-8, 0.5);
  });
  return m;
}

TEST_F(VantMalformedRecords, EveryMethodRefusesARecordTheCheckerRejects) {
  for (const Malformed& c : malformed()) {
    for (const auto& [name, call] : methods()) {
      SCOPED_TRACE(std::string(c.name) + ", " + name);
      auto rec = record_of(c);
      ASSERT_NE(rec->A, nullptr);
      const std::vector<int32_t> ia = rec->ia, ja = rec->ja;
      const std::vector<double> a = rec->a;
      const std::vector<double> x0 = {0.5, -1.0, 2.0, 0.25};
      Vec x = real_vec(x0), b = real_vec({1.0, 2.0, 3.0, 4.0});
      Solver info{};
      info.status = 12345;
      clear_log();
      int steps = 0;
      out_of([&] { err_of([&] { steps = call(rec->A, x.get(), b.get(), &info); }); });
      EXPECT_EQ(steps, -1);
      EXPECT_EQ(info.status, VANT_SOLVER_REFUSED);
      EXPECT_EQ(values(x.get()), x0);
      EXPECT_EQ(rec->ia, ia);
      EXPECT_EQ(rec->ja, ja);
      EXPECT_EQ(rec->a, a);
      // Gauss-Seidel refuses symmetric storage before it looks further.
      if (!(std::string(name) == "GS" && c.type == 1))
        EXPECT_NE(log().find("Matrix not consistent!"), std::string::npos) << log();
    }
  }
}

TEST_F(VantMalformedRecords, EverySetUpRefusesARecordTheCheckerRejects) {
  for (const Malformed& c : malformed()) {
    for (const precon_table_entry& row : ::preconditioners) {
      for (bool through_slot : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", " + row.name + (through_slot ? " (its set-up slot)" : ""));
        PreconPtr P(precon_new_by_name(row.name));
        ASSERT_NE(P, nullptr);
        // DUMMY has no set-up: it reads nothing of the matrix.
        if (P->setup == nullptr) continue;
        auto rec = record_of(c);
        const std::vector<int32_t> ia = rec->ia, ja = rec->ja;
        const std::vector<double> a = rec->a;
        clear_log();
        int ok = -1;
        out_of([&] {
          err_of([&] { ok = through_slot ? P->setup(P.get(), rec->A) : precon_setup(P.get(), rec->A); });
        });
        EXPECT_EQ(ok, 0);
        EXPECT_NE(log().find("Matrix not consistent!"), std::string::npos) << log();
        EXPECT_EQ(rec->ia, ia);
        EXPECT_EQ(rec->ja, ja);
        EXPECT_EQ(rec->a, a);
        // Nothing was built: an application is refused.
        Vec in = real_vec({1.0, 1.0, 1.0, 1.0});
        vec* out = nullptr;
        out_of([&] { err_of([&] { out = precon_solve(nullptr, P.get(), in.get()); }); });
        EXPECT_EQ(out, nullptr);
        vec_release(out);
      }
    }
  }
}

TEST_F(VantMalformedRecords, TheReproductionsOfAReadPastTheVectors) {
  // A 0-based record of the 2D Laplacian with one column index equal to n:
  // GMRES and PCG read past their vectors and reported convergence; a
  // 1-based record passed with base index 0 ran 100 GMRES steps.
  vant_debug_set_level(1);
  Smat L = laplacian_2d(5);
  const uint32_t n = L->n;
  std::vector<int32_t> ia(L->ia, L->ia + n + 1), ja(L->ja, L->ja + L->ia[n]);
  std::vector<double> a(L->a, L->a + L->ia[n]);
  {
    std::vector<int32_t> bad = ja;
    bad[bad.size() - 1] = static_cast<int32_t>(n);
    CallerRecord r(n, 0, ia, bad, a);
    for (const char* method : {"GMRES", "PCG"}) {
      Solver* s = solver_new(method);
      Vec x(vec_new_zero(n, 0)), b = real_vec(std::vector<double>(n, 1.0));
      EXPECT_EQ(solver_solve(s, r.A, x.get(), b.get()), -1) << method;
      EXPECT_EQ(s->status, VANT_SOLVER_REFUSED) << method;
      solver_free(s);
    }
  }
  std::vector<int32_t> ia1 = ia, ja1 = ja;
  for (int32_t& v : ia1) ++v;
  for (int32_t& v : ja1) ++v;
  CallerRecord r(n, 0, ia1, ja1, a, 0);
  Solver* s = solver_new("GMRES");
  Vec x(vec_new_zero(n, 0)), b = real_vec(std::vector<double>(n, 1.0));
  clear_log();
  EXPECT_EQ(solver_solve(s, r.A, x.get(), b.get()), -1);
  EXPECT_EQ(s->status, VANT_SOLVER_REFUSED);
  EXPECT_NE(log().find("ia[0] != 0"), std::string::npos) << log();
  EXPECT_NE(log().find("solve_gmres_param: Matrix not consistent!"), std::string::npos) << log();
  solver_free(s);
}

TEST_F(VantMalformedRecords, InnerSetUpsOnTheLibrarysOwnMatricesAreNotCheckedAgain) {
  // A saddle-point matrix [[H, B^T], [B, C]] in general storage whose
  // constraint block C stores one entry: the caller's record is sound,
  // while the trailing diagonal block that BLOCKGS cuts from it has rows
  // without entries.  Its inner ILUT set-up on that block is the library's
  // own work and is not refused; a GMRES solve with the preconditioner
  // converges.
  vant_debug_set_level(1);
  const int s = 8, m = 3, n = s + m;
  std::vector<Row> rows(n);
  for (int i = 0; i < s; ++i) {
    if (i > 0) rows[i].emplace_back(i - 1, -1.0);
    rows[i].emplace_back(i, 4.0);
    if (i + 1 < s) rows[i].emplace_back(i + 1, -1.0);
  }
  rows[1].emplace_back(s, 1.0);
  rows[3].emplace_back(s + 2, 1.0);
  rows[5].emplace_back(s + 1, 1.0);
  rows[s] = {{1, 1.0}, {s, -0.5}};
  rows[s + 1] = {{5, 1.0}};
  rows[s + 2] = {{3, 1.0}};
  Smat A = make_smat(n, n, 0, rows);
  ASSERT_EQ(smat_is_consistent(A.get()), 1);
  const int sizes[2] = {s, m};
  PreconPtr P(precon_block_gs_create_param(2, sizes, 0, 1.0));
  ASSERT_NE(P, nullptr);
  P->ipar[2] = 7;  // ILUT on each diagonal block
  ASSERT_EQ(precon_setup(P.get(), A.get()), 1) << log();
  EXPECT_EQ(log().find("Matrix not consistent!"), std::string::npos);
  Vec x(vec_new_zero(n, 0)), b = real_vec({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  Solver info{};
  solve_gmres(A.get(), x.get(), b.get(), P.get(), 200, &info, 1e-8);
  EXPECT_EQ(info.status, VANT_SOLVER_CONVERGED);
  EXPECT_LE(relative_residual(A.get(), x.get(), b.get()), 1e-8);
}

}  // namespace
