// Every preconditioner kind of the `preconditioners` table given parameters
// it cannot honour (NaN, infinities, negative counts and sizes, INT_MAX
// counts, zeros that would divide): the set-up refuses with a message, or
// accepts a value that means the same as the largest meaningful one; an
// apply after a refused set-up fails; and the caller's matrix arrays are
// bitwise unchanged after every set-up, also with singular input.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "numerics.hpp"
#include "vant_fixture.hpp"

namespace {

using namespace vant_test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = INT_MAX;

struct PreconFree {
  void operator()(Precon* P) const { precon_free(P, -1); }
};
using PreconPtr = std::unique_ptr<Precon, PreconFree>;

/// A matrix in the caller's own arrays, wrapped (not copied) by an smat
/// record, with a copy of the arrays to compare them with bit by bit.
class CallerMatrix {
 public:
  CallerMatrix(uint32_t n, int type, const std::vector<Row>& rows) : n_(n) {
    ia_.push_back(0);
    for (const Row& r : rows) {
      for (const auto& [j, v] : r) {
        ja_.push_back(j);
        a_.push_back(v);
      }
      ia_.push_back(static_cast<int32_t>(ja_.size()));
    }
    ia0_ = ia_;
    ja0_ = ja_;
    a0_ = a_;
    A_ = smat_new_from(n, n, ia_.data(), ja_.data(), a_.data(), type, 0);
  }
  ~CallerMatrix() { std::free(A_); }  // the record only: the arrays are ours
  CallerMatrix(const CallerMatrix&) = delete;
  CallerMatrix& operator=(const CallerMatrix&) = delete;

  smat* get() const { return A_; }
  uint32_t n() const { return n_; }
  /// ||A x - b|| / (||A|| ||x|| + ||b||) in the infinity norm.
  double scaled_residual(const vec* x, const vec* b) const {
    std::vector<int> ia1(ia0_.begin(), ia0_.end()), ja1(ja0_.begin(), ja0_.end());
    for (int& v : ia1) ++v;
    for (int& v : ja1) ++v;
    vqsupport::CsrView<double> view{static_cast<int>(n_), ia1.data(), ja1.data(), a0_.data(),
                                    A_->sym ? vqsupport::Mirror::symmetric : vqsupport::Mirror::none};
    return vqsupport::scaled_residual(view, x->v, b->v);
  }
  bool unchanged() const {
    return ia_ == ia0_ && ja_ == ja0_ && std::memcmp(a_.data(), a0_.data(), a_.size() * sizeof(double)) == 0;
  }

 private:
  uint32_t n_;
  std::vector<int32_t> ia_, ja_, ia0_, ja0_;
  std::vector<double> a_, a0_;
  smat* A_ = nullptr;
};

enum class Fixture { general, upper, kkt, singular };

/// The matrices: an SPD matrix of order 10 (tridiagonal 4, -1 with couplings
/// -0.5 three apart) in general storage or as its upper triangle; a saddle
/// point matrix [[H, B^T], [B, 0]] (H of order 7, three constraints, zero
/// diagonal stored); a diagonal matrix of order 10 with a zero at row 3.
std::unique_ptr<CallerMatrix> make(Fixture f) {
  const int n = 10;
  std::vector<std::vector<double>> d(n, std::vector<double>(n, 0.0));
  if (f == Fixture::singular) {
    std::vector<Row> rows(n);
    for (int i = 0; i < n; ++i) rows[i].emplace_back(i, i == 3 ? 0.0 : 2.0 + i);
    return std::make_unique<CallerMatrix>(n, 0, rows);
  }
  if (f == Fixture::kkt) {
    const int s = 7;
    for (int j = 0; j < s; ++j) {
      d[j][j] = 4.0;
      if (j + 1 < s) d[j][j + 1] = d[j + 1][j] = -1.0;
    }
    for (int i = 0; i < n - s; ++i) {
      d[s + i][2 * i] = d[2 * i][s + i] = 1.0 + 0.1 * i;
      d[s + i][2 * i + 1] = d[2 * i + 1][s + i] = 0.5;
    }
  } else {
    for (int i = 0; i < n; ++i) {
      d[i][i] = 4.0;
      if (i + 1 < n) d[i][i + 1] = d[i + 1][i] = -1.0;
      if (i + 3 < n) d[i][i + 3] = d[i + 3][i] = -0.5;
    }
  }
  std::vector<Row> rows(n);
  for (int i = 0; i < n; ++i)
    for (int j = f == Fixture::upper ? i : 0; j < n; ++j)
      if (d[i][j] != 0.0 || i == j) rows[i].emplace_back(j, d[i][j]);
  return std::make_unique<CallerMatrix>(n, f == Fixture::upper ? 1 : 0, rows);
}

Fixture fixture_of(const std::string& kind) {
  for (const char* k : {"ICHOL", "ILDLT", "ILDLT_BK", "ILDLT_SP", "ILDLT_CP", "ILDLT_WS", "MILDLT", "PARILDLT"})
    if (kind == k) return Fixture::upper;
  for (const char* k : {"CP_DIRECT", "AUGBLOCK", "SCHILDERS"})
    if (kind == k) return Fixture::kkt;
  return Fixture::general;
}

/// Where a parameter lives: an ipar or dpar entry, or a field of the
/// multilevel records of AML, AMG and SMAGGR.
enum class Slot { none, ipar, dpar, max_levels, min_size, pre_smooth, pst_smooth, sparsify_fact, sparsify_base, omega,
                  strong_pos, strong_neg, smoothing };

struct Setting {
  Slot slot;
  int index;
  double value;
};

Aml* hierarchy(Precon* P) {
  if (std::strcmp(P->name, "SMAGGR") == 0) return static_cast<smaggr_data*>(P->M)->hierarchy;
  return static_cast<Aml*>(P->M);
}

void apply(Precon* P, const Setting& s) {
  const auto as_int = [&] { return static_cast<int>(s.value); };
  switch (s.slot) {
    case Slot::none: break;
    case Slot::ipar: P->ipar[s.index] = as_int(); break;
    case Slot::dpar: P->dpar[s.index] = s.value; break;
    case Slot::max_levels: hierarchy(P)->max_levels = as_int(); break;
    case Slot::min_size: hierarchy(P)->min_size = as_int(); break;
    case Slot::pre_smooth: hierarchy(P)->param->pre_smooth = as_int(); break;
    case Slot::pst_smooth: hierarchy(P)->param->pst_smooth = as_int(); break;
    case Slot::sparsify_fact: hierarchy(P)->param->sparsify_fact = s.value; break;
    case Slot::sparsify_base: hierarchy(P)->param->sparsify_base = s.value; break;
    case Slot::omega: hierarchy(P)->param->omega = s.value; break;
    case Slot::strong_pos: hierarchy(P)->param->strong_pos = s.value; break;
    case Slot::strong_neg: hierarchy(P)->param->strong_neg = s.value; break;
    case Slot::smoothing: hierarchy(P)->param->smoothing_method = as_int(); break;
  }
}

/// The settings under which a kind reads the parameters of the table (the
/// multilevel kinds build levels, MILDLT an incomplete level with a pivoting
/// option it knows, BLOCKGS relaxes by SOR, BLOCKLU's blocks cover the
/// order).
std::vector<Setting> base_of(const std::string& kind) {
  if (kind == "AML")
    return {{Slot::max_levels, 0, 3}, {Slot::min_size, 0, 2}, {Slot::smoothing, 0, SMOOTHING_GS}};
  if (kind == "SMAGGR") return {{Slot::ipar, 0, 1}, {Slot::max_levels, 0, 3}, {Slot::min_size, 0, 2}};
  if (kind == "MILDLT") return {{Slot::ipar, 5, 2}, {Slot::ipar, 6, 0}, {Slot::ipar, 3, 1}};
  if (kind == "BLOCKGS") return {{Slot::ipar, 1, 3}};
  if (kind == "BLOCKLU") return {{Slot::ipar, 1, 4}, {Slot::ipar, 2, 6}};  // 4 + 6 + 0: the order 10
  return {};
}

/// The records a kind's object refers to (PARILDLT's part list and
/// ordering) live as long as the object.
struct Object {
  Perm ddist, order;
  PreconPtr P;
};

Object create(const std::string& kind, uint32_t n) {
  Object o;
  if (kind == "PARILDLT") {
    o.ddist = make_perm({0, 0, 0, 0});  // one part holding every row
    o.order.reset(perm_new(n));
    perm_ident(o.order.get());
    o.P.reset(precon_parildlt_create_param(o.ddist.get(), 0, 0, 1, 0, 0, 0.001, 1e-8, 0.0, 10.0, 1, o.order.get()));
  } else if (kind == "SCHILDERS") {
    o.P.reset(precon_schilders_create_param(7));
  } else {
    o.P.reset(precon_new_by_name(kind.c_str()));
  }
  return o;
}

/// The kinds whose set-up fails whatever it is given (not built in).
bool never_built(const std::string& kind) { return kind == "SAINV" || kind == "BAINV"; }

Vec ones(uint32_t n) { return real_vec(std::vector<double>(n, 1.0)); }

bool finite(const vec* x) {
  for (uint32_t i = 0; i < x->n; ++i)
    if (!std::isfinite(x->v[i])) return false;
  return true;
}

class VantPreconParams : public VantTest {
 protected:
  void SetUp() override {
    VantTest::SetUp();
    vant_debug_set_level(1);
  }
  ScopedOmpThreads one_thread_{"1"};
};

enum class Want { refused, accepted };

struct Case {
  const char* kind;
  std::vector<Setting> settings;  // written after a good set-up
  Want want;
};

/// Runs one case: a good set-up and apply, the settings, a second set-up
/// that refuses (message, result 0, apply fails) or accepts (result
/// nonzero, finite apply); the caller's arrays never change.
void run(const Case& c, const std::function<std::string()>& log, const std::function<void()>& clear_log) {
  const std::string kind = c.kind;
  std::string where = kind;
  for (const Setting& s : c.settings) where += " [" + std::to_string(static_cast<int>(s.slot)) + "," +
                                               std::to_string(s.index) + "]=" + std::to_string(s.value);
  SCOPED_TRACE(where);
  std::unique_ptr<CallerMatrix> M = make(fixture_of(kind));
  Object o = create(kind, M->n());
  ASSERT_NE(o.P, nullptr);
  Precon* P = o.P.get();
  for (const Setting& s : base_of(kind)) apply(P, s);
  Vec b = ones(M->n());
  int ok = 0;
  const auto quiet = [](const std::function<void()>& f) { out_of([&] { err_of(f); }); };
  quiet([&] { ok = precon_setup(P, M->get()); });
  EXPECT_TRUE(M->unchanged()) << "first set-up";
  if (never_built(kind)) {
    EXPECT_EQ(ok, 0);
  } else {
    ASSERT_NE(ok, 0) << log();
    Vec x;
    quiet([&] { x.reset(precon_solve(nullptr, P, b.get())); });
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(finite(x.get()));
  }
  for (const Setting& s : c.settings) apply(P, s);
  clear_log();
  quiet([&] { ok = precon_setup(P, M->get()); });
  EXPECT_TRUE(M->unchanged()) << "second set-up";
  Vec x;
  quiet([&] { x.reset(precon_solve(nullptr, P, b.get())); });
  if (c.want == Want::refused || never_built(kind)) {
    EXPECT_EQ(ok, 0);
    EXPECT_NE(log().find("ERROR"), std::string::npos) << log();
    EXPECT_EQ(x, nullptr) << "an apply after a refused set-up";
  } else {
    EXPECT_NE(ok, 0) << log();
    ASSERT_NE(x, nullptr) << log();
    EXPECT_TRUE(finite(x.get()));
  }
  EXPECT_TRUE(M->unchanged()) << "apply";
}

constexpr Want R = Want::refused;
constexpr Want A = Want::accepted;

Setting ip(int i, double v) { return {Slot::ipar, i, v}; }
Setting dp(int i, double v) { return {Slot::dpar, i, v}; }
Setting field(Slot s, double v) { return {s, 0, v}; }

TEST_F(VantPreconParams, EveryKindRefusesOrClampsWhatItCannotHonour) {
  std::vector<Case> cases = {
      // Kinds without parameters: a second set-up of the same object.
      {"DUMMY", {}, A}, {"AUGBLOCK", {}, A}, {"SPAIONE", {}, A}, {"ILU0", {}, A}, {"LU", {}, A}, {"DIAG", {}, A},
      {"MPS_DIAG", {}, A}, {"SCHILDERS", {}, A}, {"SAINV", {}, R}, {"BAINV", {ip(0, kMax)}, R},
      // XFSAI: levels, solution and pattern kinds, pattern tolerance, size
      // factor and power, pivot threshold (a divisor).
      {"XFSAI", {ip(2, -1)}, R}, {"XFSAI", {ip(2, kMax)}, R}, {"XFSAI", {ip(3, -1)}, R},
      {"XFSAI", {ip(3, kMax)}, R}, {"XFSAI", {ip(3, 3)}, R}, {"XFSAI", {ip(4, -1)}, R}, {"XFSAI", {ip(4, kMax)}, R},
      {"XFSAI", {dp(0, kNaN)}, R}, {"XFSAI", {dp(0, kInf)}, R}, {"XFSAI", {dp(0, -1.0)}, A},
      {"XFSAI", {dp(1, kNaN)}, R}, {"XFSAI", {dp(1, kInf)}, A}, {"XFSAI", {dp(1, -1.0)}, R},
      {"XFSAI", {dp(1, 1e300), dp(2, 1e300)}, A}, {"XFSAI", {dp(2, kNaN)}, R}, {"XFSAI", {dp(2, kInf)}, A},
      {"XFSAI", {dp(2, -kInf)}, A}, {"XFSAI", {dp(3, kNaN)}, R}, {"XFSAI", {dp(3, kInf)}, R},
      {"XFSAI", {dp(3, 0.0)}, R}, {"XFSAI", {dp(3, -1.0)}, R},
      // MFSAI: the same through its own positions.
      {"MFSAI", {ip(0, -1)}, R}, {"MFSAI", {ip(0, kMax)}, R}, {"MFSAI", {ip(1, 1)}, R}, {"MFSAI", {ip(2, kMax)}, R},
      {"MFSAI", {ip(3, -1)}, R}, {"MFSAI", {ip(3, kMax)}, R}, {"MFSAI", {dp(0, kNaN)}, R},
      {"MFSAI", {dp(1, kNaN)}, R}, {"MFSAI", {dp(1, kInf)}, A}, {"MFSAI", {dp(2, kNaN)}, R},
      {"MFSAI", {dp(3, 0.0)}, R}, {"MFSAI", {dp(3, kNaN)}, R}, {"MFSAI", {dp(3, kInf)}, R},
      // CP_DIRECT: the constraint size (negative: guessed).
      {"CP_DIRECT", {ip(0, kMax)}, R}, {"CP_DIRECT", {ip(0, 11)}, R}, {"CP_DIRECT", {ip(0, -kMax)}, A},
      {"CP_DIRECT", {ip(0, 0)}, A},
      // SPAINDIAG: the half band width.
      {"SPAINDIAG", {ip(0, -1)}, R}, {"SPAINDIAG", {ip(0, kMax)}, R}, {"SPAINDIAG", {ip(0, 4)}, A},
      // ILUT: lfil (below 1 taken as 1), drop tolerance.
      {"ILUT", {ip(0, kMax)}, A}, {"ILUT", {ip(0, -kMax)}, A}, {"ILUT", {ip(0, 0), dp(0, 0.0)}, A},
      {"ILUT", {dp(0, kNaN)}, R}, {"ILUT", {dp(0, kInf)}, R}, {"ILUT", {dp(0, -1e-4)}, R},
      // ILUC: drop style, max-fill strategy, tolerance, fill factor, pivot
      // threshold.
      {"ILUC", {ip(0, -1)}, A}, {"ILUC", {ip(0, kMax)}, A}, {"ILUC", {ip(1, kMax)}, R}, {"ILUC", {ip(1, -1)}, R},
      {"ILUC", {dp(0, kNaN)}, R}, {"ILUC", {dp(0, kInf)}, R}, {"ILUC", {dp(1, kNaN)}, R}, {"ILUC", {dp(1, kInf)}, A},
      {"ILUC", {dp(1, -kInf)}, A}, {"ILUC", {dp(1, 1e300)}, A}, {"ILUC", {dp(2, kNaN)}, R},
      {"ILUC", {dp(2, kInf)}, R}, {"ILUC", {dp(2, 0.0)}, A},
      // SOR: sweeps (<= 0 none), relaxation factor.
      {"SOR", {ip(0, kMax)}, R}, {"SOR", {ip(0, -kMax)}, A}, {"SOR", {dp(0, kNaN)}, R}, {"SOR", {dp(0, kInf)}, R},
      {"SOR", {dp(0, -kInf)}, R}, {"SOR", {dp(0, 0.0)}, A},
      // AML: levels, sizes, smoothing counts, sparsification factor.
      {"AML", {field(Slot::max_levels, 0)}, R}, {"AML", {field(Slot::max_levels, -1)}, R},
      {"AML", {field(Slot::max_levels, kMax)}, A}, {"AML", {field(Slot::min_size, -1)}, R},
      {"AML", {field(Slot::min_size, kMax)}, A}, {"AML", {field(Slot::pre_smooth, kMax)}, R},
      {"AML", {field(Slot::pst_smooth, kMax)}, R}, {"AML", {field(Slot::pre_smooth, -1)}, R},
      {"AML", {field(Slot::sparsify_fact, kNaN)}, R}, {"AML", {field(Slot::sparsify_fact, kInf)}, R},
      // AMG: block size (a divisor), levels, sizes, strength factors.
      {"AMG", {ip(0, 0)}, R}, {"AMG", {ip(0, -1)}, R}, {"AMG", {ip(0, kMax)}, R}, {"AMG", {ip(0, 3)}, R},
      {"AMG", {ip(0, 2)}, A}, {"AMG", {field(Slot::max_levels, 0)}, R}, {"AMG", {field(Slot::max_levels, kMax)}, A},
      {"AMG", {field(Slot::min_size, -1)}, R}, {"AMG", {field(Slot::min_size, kMax)}, A},
      {"AMG", {field(Slot::strong_pos, kNaN)}, R}, {"AMG", {field(Slot::strong_neg, kInf)}, R},
      // SMAGGR: block size, levels, sizes, smoothing counts, thresholds,
      // damping.
      {"SMAGGR", {ip(0, 0)}, R}, {"SMAGGR", {ip(0, kMax)}, R}, {"SMAGGR", {ip(0, 5)}, A},
      {"SMAGGR", {field(Slot::max_levels, -1)}, R}, {"SMAGGR", {field(Slot::max_levels, kMax)}, A},
      {"SMAGGR", {field(Slot::min_size, -1)}, R}, {"SMAGGR", {field(Slot::pre_smooth, kMax)}, R},
      {"SMAGGR", {field(Slot::pst_smooth, -1)}, R}, {"SMAGGR", {field(Slot::sparsify_fact, kNaN)}, R},
      {"SMAGGR", {field(Slot::sparsify_base, kInf)}, R}, {"SMAGGR", {field(Slot::omega, kNaN)}, R},
      {"SMAGGR", {field(Slot::omega, kInf)}, R},
      // BLOCKLU: block count (at most 4) and sizes.
      {"BLOCKLU", {ip(0, -1)}, R}, {"BLOCKLU", {ip(0, 5)}, R}, {"BLOCKLU", {ip(0, kMax)}, R},
      {"BLOCKLU", {ip(1, -1)}, R}, {"BLOCKLU", {ip(1, kMax), ip(2, kMax)}, R}, {"BLOCKLU", {ip(2, 5)}, R},
      {"BLOCKLU", {ip(1, 4), ip(2, 6)}, A},
      // BLOCKGS: block count, method, inner kind, relaxation factor.
      {"BLOCKGS", {ip(0, 0)}, R}, {"BLOCKGS", {ip(0, -1)}, R}, {"BLOCKGS", {ip(0, kMax)}, R},
      {"BLOCKGS", {ip(0, 10)}, A}, {"BLOCKGS", {ip(1, -1)}, R}, {"BLOCKGS", {ip(1, kMax)}, R},
      {"BLOCKGS", {ip(2, kMax)}, A}, {"BLOCKGS", {dp(0, kNaN)}, R}, {"BLOCKGS", {dp(0, kInf)}, R},
      {"BLOCKGS", {ip(1, 0), dp(0, kNaN)}, A},
      // ICHOL and ILDLT: drop style (unknown ones drop only zeros),
      // tolerance.
      {"ICHOL", {ip(0, kMax)}, A}, {"ICHOL", {dp(0, kNaN)}, R}, {"ICHOL", {dp(0, kInf)}, R},
      {"ILDLT", {ip(0, -1)}, A}, {"ILDLT", {dp(0, kNaN)}, R}, {"ILDLT", {dp(0, -kInf)}, R},
      // ILDLT_BK: drop style, max-fill strategy, precious option, 2x2
      // strategy, tolerance, pivot threshold, fill factor (both strategies).
      {"ILDLT_BK", {ip(0, kMax)}, A}, {"ILDLT_BK", {ip(2, kMax)}, R}, {"ILDLT_BK", {ip(2, -1)}, R},
      {"ILDLT_BK", {ip(3, kMax)}, A}, {"ILDLT_BK", {ip(4, -1)}, R}, {"ILDLT_BK", {ip(4, kMax)}, R},
      {"ILDLT_BK", {dp(0, kNaN)}, R}, {"ILDLT_BK", {dp(0, kInf)}, R}, {"ILDLT_BK", {dp(1, kNaN)}, R},
      {"ILDLT_BK", {dp(1, kInf)}, R}, {"ILDLT_BK", {dp(1, 0.0)}, A}, {"ILDLT_BK", {dp(2, kNaN)}, R},
      {"ILDLT_BK", {dp(2, kInf)}, A}, {"ILDLT_BK", {dp(2, -kInf)}, A}, {"ILDLT_BK", {ip(2, 2), dp(2, kInf)}, A},
      {"ILDLT_BK", {ip(2, 2), dp(2, 1e300)}, A}, {"ILDLT_BK", {ip(2, 2), dp(2, kNaN)}, R},
      // PARILDLT: drop style, max-fill strategy, small-pivot option,
      // estimator strategy, tolerance, fill factor, pivot threshold.
      {"PARILDLT", {ip(0, -1)}, R}, {"PARILDLT", {ip(0, 2)}, R}, {"PARILDLT", {ip(1, kMax)}, R},
      {"PARILDLT", {ip(2, kMax)}, A}, {"PARILDLT", {ip(4, -1)}, R}, {"PARILDLT", {ip(4, kMax)}, R},
      {"PARILDLT", {dp(0, kNaN)}, R}, {"PARILDLT", {dp(1, kNaN)}, R}, {"PARILDLT", {dp(1, kInf)}, A},
      {"PARILDLT", {dp(2, kNaN)}, R}, {"PARILDLT", {dp(2, kInf)}, R},
      // MILDLT: levels (clamped to 32; below 2 the direct solver alone),
      // sizes, preordering, the STPIV options of its levels, Schur threshold,
      // kappa, estimator strategy (stored as a double).
      {"MILDLT", {ip(5, kMax)}, A}, {"MILDLT", {ip(5, -kMax)}, A}, {"MILDLT", {ip(6, -1)}, A},
      {"MILDLT", {ip(6, kMax)}, A}, {"MILDLT", {ip(4, -1)}, R}, {"MILDLT", {ip(4, kMax)}, R},
      {"MILDLT", {ip(0, kMax)}, R}, {"MILDLT", {ip(1, kMax)}, A}, {"MILDLT", {ip(2, kMax)}, R},
      {"MILDLT", {ip(3, kMax)}, R}, {"MILDLT", {ip(7, kMax)}, A},
      {"MILDLT", {dp(0, kNaN)}, R}, {"MILDLT", {dp(1, kNaN)}, R}, {"MILDLT", {dp(2, kNaN)}, R},
      {"MILDLT", {dp(2, kInf)}, A}, {"MILDLT", {dp(3, kNaN)}, R}, {"MILDLT", {dp(3, kInf)}, A},
      {"MILDLT", {dp(4, kNaN)}, R}, {"MILDLT", {dp(4, kInf)}, R}, {"MILDLT", {dp(5, kNaN)}, R},
      {"MILDLT", {dp(7, kNaN)}, R}, {"MILDLT", {dp(7, kInf)}, R}, {"MILDLT", {dp(7, -1.0)}, R},
      {"MILDLT", {dp(7, 6.0)}, R},
  };
  // The three kinds on the pivoted engine share their parameters.
  for (const char* kind : {"ILDLT_SP", "ILDLT_CP", "ILDLT_WS"}) {
    const std::vector<Case> shared = {
        {kind, {ip(0, -1)}, R},  {kind, {ip(0, kMax)}, R}, {kind, {ip(1, kMax)}, R},  {kind, {ip(2, kMax)}, A},
        {kind, {ip(3, -1)}, R},  {kind, {ip(3, kMax)}, R}, {kind, {ip(4, kMax)}, A},  {kind, {dp(0, kNaN)}, R},
        {kind, {dp(0, kInf)}, R}, {kind, {dp(1, kNaN)}, R}, {kind, {dp(1, kInf)}, A}, {kind, {dp(1, -kInf)}, A},
        {kind, {dp(1, 1e300)}, A}, {kind, {dp(2, kNaN)}, R}, {kind, {dp(2, kInf)}, R}, {kind, {dp(2, 0.0)}, A},
        {kind, {dp(3, kNaN)}, R}, {kind, {dp(3, kInf)}, R}};
    cases.insert(cases.end(), shared.begin(), shared.end());
  }
  // Every row of the table is met.
  for (const precon_table_entry& row : preconditioners) {
    bool met = false;
    for (const Case& c : cases) met = met || std::strcmp(c.kind, row.name) == 0;
    EXPECT_TRUE(met) << row.name;
  }
  for (const Case& c : cases) run(c, [] { return log(); }, [] { clear_log(); });
}

/// LU, AML, AMG and SMAGGR factorize a singular diagonal matrix through the
/// direct solver, which replaces the zero pivot: on its own copy, never in
/// the caller's values.
TEST_F(VantPreconParams, SingularDiagonalLeavesTheCallersValuesAlone) {
  for (const char* kind : {"LU", "AML", "AMG", "SMAGGR"}) {
    SCOPED_TRACE(kind);
    std::unique_ptr<CallerMatrix> M = make(Fixture::singular);
    Object o = create(kind, M->n());
    if (std::strcmp(kind, "SMAGGR") == 0) o.P->ipar[0] = 1;
    int ok = 0;
    out_of([&] { ok = precon_setup(o.P.get(), M->get()); });
    ASSERT_NE(ok, 0) << log();
    EXPECT_TRUE(M->unchanged());
    Vec b = ones(M->n());
    Vec x(precon_solve(nullptr, o.P.get(), b.get()));
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(M->unchanged());
    for (uint32_t i = 0; i < M->n(); ++i)
      if (i != 3) EXPECT_DOUBLE_EQ(x->v[i], 1.0 / (2.0 + i)) << i;
    EXPECT_GT(x->v[3], 1e6);  // the zero pivot replaced by a tiny one
    EXPECT_NE(log().find("apply perturbation"), std::string::npos);
  }
}

/// A tolerance of 0 keeps every nonzero entry: ILUT never divides a kept
/// multiplier by a weight unorm + droptol of 0 (a row whose pivot was 0 and
/// whose U part is empty), and PARILDLT's inverse-based rule never turns
/// 0 x inf into a threshold that drops everything.
TEST_F(VantPreconParams, ZeroDropToleranceKeepsEveryEntryAndStaysFinite) {
  // Rows 0 and 1 equal: the complete LU meets the pivot 0 at row 1, which
  // ILUT replaces by 1e-4; row 2's multiplier in column 1 then has weight 0.
  CallerMatrix M(4, 0, {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{1, 1.0}, {2, 1.0}}, {{2, 1.0}, {3, 1.0}}});
  PreconPtr P(precon_ilut_create_param(30, 0.0));
  ASSERT_EQ(precon_setup(P.get(), M.get()), 1);
  Vec b(real_vec({1.0, 2.0, 3.0, 4.0}));
  Vec x(precon_solve(nullptr, P.get(), b.get()));
  ASSERT_NE(x, nullptr);
  ASSERT_TRUE(finite(x.get()));
  // M = A + 1e-4 e_k e_k^T for the replaced pivot k: A x = b but in one row.
  Vec r(smat_calc_residual(nullptr, M.get(), x.get(), b.get()));
  int off = 0;
  for (uint32_t i = 0; i < 4; ++i) off += std::fabs(r->v[i]) > 1e-12 * vec_euclid_norm(x.get());
  EXPECT_LE(off, 1);
  EXPECT_TRUE(M.unchanged());

  // PARILDLT with one part, inverse-based dropping and tolerance 0: the
  // complete factor of an SPD matrix.
  std::vector<Row> rows(6);
  for (int i = 0; i < 6; ++i) {
    rows[i].emplace_back(i, 4.0);
    if (i + 1 < 6) rows[i].emplace_back(i + 1, -1.0);
    if (i + 2 < 6) rows[i].emplace_back(i + 2, -0.5);
  }
  CallerMatrix S(6, 1, rows);
  Object o = create("PARILDLT", 6);
  o.P->ipar[0] = 1;
  o.P->dpar[0] = 0.0;
  int ok = 0;
  out_of([&] { ok = precon_setup(o.P.get(), S.get()); });
  ASSERT_NE(ok, 0) << log();
  Vec c(real_vec({1, 2, 3, 4, 5, 6}));
  Vec y(precon_solve(nullptr, o.P.get(), c.get()));
  ASSERT_NE(y, nullptr);
  EXPECT_LT(S.scaled_residual(y.get(), c.get()), 1e-14);
}

/// AML eliminates its fine unknowns through the inverse of their diagonal,
/// AMG divides its interpolation weights by it: a zero there is refused by
/// the set-up, not turned into infinities (AMG's set-up succeeded and every
/// apply failed).
TEST_F(VantPreconParams, MultilevelKindsRefuseAZeroDiagonalTheyDivideBy) {
  std::vector<Row> path(6);  // tridiagonal -1, 0, -1
  for (int i = 0; i < 6; ++i) {
    if (i > 0) path[i].emplace_back(i - 1, -1.0);
    path[i].emplace_back(i, 0.0);
    if (i + 1 < 6) path[i].emplace_back(i + 1, -1.0);
  }
  struct Case {
    const char* kind;
    uint32_t n;
    std::vector<Row> rows;
    const char* message;
  };
  const Case cases[] = {
      {"AML", 3, {{{0, 0.0}, {1, 1.0}}, {{0, 1.0}, {1, 4.0}, {2, 1.0}}, {{1, 1.0}, {2, 4.0}}},
       "diagonal entry of fine unknown 0 is 0"},
      {"AMG", 6, path, "has a zero diagonal; its interpolation weights would divide by 0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    CallerMatrix M(c.n, 0, c.rows);
    PreconPtr P(std::strcmp(c.kind, "AML") == 0 ? precon_aml_create_param(2, 1, 0, 0, 0.0)
                                                : precon_new_by_name(c.kind));
    clear_log();
    int ok = 1;
    out_of([&] { ok = precon_setup(P.get(), M.get()); });
    EXPECT_EQ(ok, 0);
    EXPECT_NE(log().find(c.message), std::string::npos) << log();
    Vec b = ones(c.n);
    err_of([&] { EXPECT_EQ(precon_solve(nullptr, P.get(), b.get()), nullptr); });
    EXPECT_TRUE(M.unchanged());
  }
}

/// A pivot threshold of 0 replaces no pivot: a pivot that is then exactly 0
/// refuses the set-up instead of becoming a factor of infinities.
TEST_F(VantPreconParams, PivotThresholdZeroRefusesAZeroPivot) {
  struct Case {
    const char* kind;
    uint32_t n;
    int type;
    std::vector<Row> rows;
    int threshold;  // the dpar entry of the pivot threshold
  };
  const Case cases[] = {
      // Rows 0 and 1 equal: the second pivot is 0 in any order.
      {"ILUC", 4, 0, {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{1, 1.0}, {2, 1.0}}, {{2, 1.0}, {3, 1.0}}}, 2},
      {"ILDLT_BK", 2, 1, {{{0, 0.0}, {1, 1.0}}, {{1, 4.0}}}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    CallerMatrix M(c.n, c.type, c.rows);
    PreconPtr P(precon_new_by_name(c.kind));
    P->dpar[0] = 0.0;
    P->dpar[c.threshold] = 0.0;
    clear_log();
    int ok = 1;
    out_of([&] { ok = precon_setup(P.get(), M.get()); });
    EXPECT_EQ(ok, 0);
    EXPECT_NE(log().find("is 0 (pivot threshold 0)"), std::string::npos) << log();
    Vec b = ones(c.n);
    err_of([&] { EXPECT_EQ(precon_solve(nullptr, P.get(), b.get()), nullptr); });
    // With the default threshold the pivot is replaced and the set-up works.
    P->dpar[c.threshold] = 1e-8;
    out_of([&] { ok = precon_setup(P.get(), M.get()); });
    EXPECT_NE(ok, 0) << log();
    Vec x(precon_solve(nullptr, P.get(), b.get()));
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(finite(x.get()));
    EXPECT_TRUE(M.unchanged());
  }
}


// Each create-with-parameters call stores every argument at the ipar/dpar
// position its kind documents (distinct values, so that two arguments
// swapped or stored at one position show), and leaves the class defaults
// it is not given.
TEST_F(VantPreconParams, CreateWithParametersStoresEachArgumentAtItsPosition) {
  struct Case {
    const char* kind;
    std::function<Precon*()> make;
    std::vector<std::pair<int, int>> ipar;
    std::vector<std::pair<int, double>> dpar;
  };
  static int two_sizes[] = {5, 6};
  const std::vector<Case> cases = {
      {"ICHOL", [] { return precon_cholesky_create_param(2, 0.25); }, {{0, 2}}, {{0, 0.25}}},
      {"ILDLT", [] { return precon_ldlt_create_param(1, 0.5); }, {{0, 1}}, {{0, 0.5}}},
      {"SOR", [] { return precon_sor_create_param(3, 1.25); }, {{0, 3}}, {{0, 1.25}}},
      {"ILDLT_BK",
       [] { return precon_ildlt_bk_create_param(11, 12, 13, 14, 1.5, 2.5, 3.5); },
       {{0, 11}, {4, 12}, {2, 13}, {3, 14}},
       {{2, 1.5}, {0, 2.5}, {1, 3.5}}},
      {"ILDLT_PM",
       [] { return precon_ildltpm_create_param(21, 22, nullptr, 4.5, 5.5); },
       {{0, 21}, {1, 22}},
       {{0, 4.5}, {1, 5.5}}},
      {"XFSAI",
       [] { return precon_xfsai_create_param(nullptr, nullptr, 31, 32, 33, 6.5, 7.5, 8.5, 9.5); },
       {{2, 31}, {4, 32}, {3, 33}},
       {{0, 6.5}, {1, 7.5}, {2, 8.5}, {3, 9.5}}},
      {"MFSAI",
       [] { return precon_mfsai_create_param(41, nullptr, nullptr, 42, 43, 44, 10.5, 11.5, 12.5, 13.5); },
       {{0, 41}, {3, 42}, {2, 43}, {1, 44}},
       {{0, 10.5}, {1, 11.5}, {2, 12.5}, {3, 13.5}}},
      {"AMG", [] { return precon_amg_create_param(3, 3, 1, 1, 51, 0.5); }, {{0, 51}}, {}},
      {"SMAGGR", [] { return precon_smaggr_create_param(52, 3, 3, 1, 1, 0.5, 0.5, 1.0); }, {{0, 52}}, {}},
      {"ILUC",
       [] { return precon_iluc_create_param(61, 62, 14.5, 15.5, 16.5); },
       {{0, 61}, {1, 62}},
       {{0, 14.5}, {1, 15.5}, {2, 16.5}}},
      {"ILUT", [] { return precon_ilut_create_param(63, 17.5); }, {{0, 63}}, {{0, 17.5}}},
      {"CP_DIRECT", [] { return precon_cp_direct_create_param(64); }, {{0, 64}}, {}},
      {"BLOCKLU", [] { return precon_blocklu_create_param(2, two_sizes); }, {{0, 2}, {1, 5}, {2, 6}, {3, 0}}, {}},
      {"BLOCKGS",
       [] { return precon_block_gs_create_param(3, nullptr, 2, 0.75); },
       {{0, 3}, {1, 2}, {2, 10}},
       {{0, 0.75}}},
      {"SPAINDIAG", [] { return precon_spaindiag_create_param(65); }, {{0, 65}}, {}},
      {"ILDLT_STPIV",
       [] {
         return precon_ildlt_stpiv_create_param(71, 72, 73, 74, 75, nullptr, 18.5, 19.5, 20.5, 21.5, nullptr, 0);
       },
       {{0, 71}, {2, 72}, {3, 73}, {1, 74}, {4, 75}},
       {{0, 18.5}, {2, 19.5}, {3, 20.5}, {1, 21.5}}},
      {"ILDLT_COLPIV",
       [] { return precon_ildlt_colpiv_create_param(71, 72, 73, 74, 75, nullptr, 18.5, 19.5, 20.5, 21.5, nullptr); },
       {{0, 71}, {2, 72}, {3, 73}, {1, 74}, {4, 75}},
       {{0, 18.5}, {2, 19.5}, {3, 20.5}, {1, 21.5}}},
      {"ILDLT_WSPIV",
       [] { return precon_ildlt_wspiv_create_param(71, 72, 73, 74, 75, nullptr, 18.5, 19.5, 20.5, 21.5, nullptr); },
       {{0, 71}, {2, 72}, {3, 73}, {1, 74}, {4, 75}},
       {{0, 18.5}, {2, 19.5}, {3, 20.5}, {1, 21.5}}},
      {"MILDLT",
       [] {
         return precon_mildlt_create_param(81, 82, 83, 84, 85, 86, 22.5, 23.5, 24.5, 25.5, 26.5, 27.5, nullptr, 3u,
                                           87, 88, 0);
       },
       {{0, 81}, {4, 82}, {5, 83}, {6, 84}, {2, 85}, {7, 86}, {1, 87}, {3, 88}},
       {{3, 22.5}, {2, 23.5}, {0, 24.5}, {4, 25.5}, {1, 26.5}, {5, 27.5}, {7, 3.0}, {6, 0.0}}},
      {"PARILDLT",
       [] { return precon_parildlt_create_param(nullptr, 91, 92, 93, 94, 95, 28.5, 29.5, 30.5, 31.5, 96, nullptr); },
       {{5, 91}, {0, 92}, {2, 93}, {3, 94}, {4, 95}, {1, 96}},
       {{0, 28.5}, {2, 29.5}, {3, 30.5}, {1, 31.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    PreconPtr P;
    out_of([&] { P.reset(c.make()); });
    ASSERT_NE(P, nullptr);
    for (const auto& [at, v] : c.ipar) EXPECT_EQ(P->ipar[at], v) << "ipar[" << at << "]";
    for (const auto& [at, v] : c.dpar) EXPECT_EQ(P->dpar[at], v) << "dpar[" << at << "]";
  }
}

}  // namespace
