// The by-reference skin of the dense pivoting kernels: every exported name
// resolves in the built library, and every invalid argument is reported
// through xerbla_ with the LAPACK-style routine name and minus its position,
// leaving the caller's arrays and counters as they were.
//
// This file defines a recording xerbla_ in the test executable; the
// library's calls resolve to it (the executable comes first in the dynamic
// symbol search), so an argument error neither prints nor ends the process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cctype>
#include <complex>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "factor_real/dense_exports.hpp"

namespace {

struct XerblaRecord {
  std::string routine;
  int position = 0;
  int calls = 0;
};
XerblaRecord g_xerbla;

}  // namespace

// Weak, so that a recorder of another suite in the same executable does not
// clash at link time.
extern "C" __attribute__((weak)) void xerbla_(const char* srname, const int* info, std::size_t len) {
  std::string name(srname, strnlen(srname, len));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  g_xerbla.routine = name;
  g_xerbla.position = *info;
  ++g_xerbla.calls;
}

namespace {

using zc = std::complex<double>;

TEST(DenseAbi, EveryExportedNameResolves) {
  void* lib = dlopen(VELQUOR_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) lib = dlopen(VELQUOR_LIBRARY_PATH, RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
#define VELQUOR_CHECK_SYMBOL(name) EXPECT_NE(dlsym(lib, #name), nullptr) << #name;
  VELQUOR_DENSE_EXPORTED_NAMES(VELQUOR_CHECK_SYMBOL)
#undef VELQUOR_CHECK_SYMBOL
  dlclose(lib);
}

// Caller data with recognisable contents; a call that reports an argument
// error must leave every byte of it as it was.
struct CallerData {
  std::vector<double> d = std::vector<double>(16, 3.5);
  std::vector<float> f = std::vector<float>(16, 3.5f);
  std::vector<zc> z = std::vector<zc>(16, zc(3.5, -3.5));
  std::vector<double> bd = std::vector<double>(16, -1.25);
  std::vector<zc> bz = std::vector<zc>(16, zc(-1.25, 2));
  std::vector<float> bf = std::vector<float>(16, -1.25f);
  std::vector<int> ipiv = std::vector<int>(16, 1);
  std::vector<int> jpiv = std::vector<int>(16, -77);
  int npert = 5, npos = 6, nneg = 7;
  double logdet = 8.5;

  bool operator==(const CallerData& o) const {
    return d == o.d && f == o.f && z == o.z && bd == o.bd && bz == o.bz && bf == o.bf && ipiv == o.ipiv &&
           jpiv == o.jpiv && npert == o.npert && npos == o.npos && nneg == o.nneg && logdet == o.logdet;
  }
};

struct ArgCase {
  const char* label;
  std::function<int(CallerData&)> call;  // returns info
  const char* routine;                   // nullptr: a valid call, no report
  int info;
};

// Bunch-Kaufman factorizations: (n, lda) -> info.
int dsytf2_call(CallerData& c, int n, int lda, bool det) {
  int info = 99;
  const double eps = 0;
  (det ? dsytf2det_velquor_ : dsytf2_velquor_)("L", &n, c.d.data(), &lda, c.ipiv.data(), &c.npert, &c.npos,
                                               &c.nneg, &c.logdet, &eps, &info, 1);
  return info;
}
int ssytf2_call(CallerData& c, int n, int lda, bool det) {
  int info = 99;
  const double eps = 0;
  (det ? ssytf2det_velquor_ : ssytf2_velquor_)("L", &n, c.f.data(), &lda, c.ipiv.data(), &c.npert, &c.npos,
                                               &c.nneg, &c.logdet, &eps, &info, 1);
  return info;
}
int zsytf2_call(CallerData& c, int n, int lda, bool hermitian) {
  int info = 99;
  const double eps = 0;
  (hermitian ? zhetf2_velquor_ : zsytf2_velquor_)("L", &n, c.z.data(), &lda, c.ipiv.data(), &c.npert, &eps, &info,
                                                  1);
  return info;
}

// Block-solve phases: (n, nrhs, lda, ldb) with the pivot record in c.ipiv.
using RealPhase = decltype(&dsytrs_bklfw_velquor_);
using FloatPhase = decltype(&ssytrs_bklfw_velquor_);
using ComplexPhase = decltype(&zsytrs_bklfw_velquor_);
std::function<int(CallerData&)> phase_call(RealPhase p, int n, int nrhs, int lda, int ldb) {
  return [=](CallerData& c) {
    int info = 99;
    p("L", &n, &nrhs, c.d.data(), &lda, c.ipiv.data(), c.bd.data(), &ldb, &info, 1);
    return info;
  };
}
std::function<int(CallerData&)> phase_call(FloatPhase p, int n, int nrhs, int lda, int ldb) {
  return [=](CallerData& c) {
    int info = 99;
    p("L", &n, &nrhs, c.f.data(), &lda, c.ipiv.data(), c.bf.data(), &ldb, &info, 1);
    return info;
  };
}
std::function<int(CallerData&)> phase_call(ComplexPhase p, int n, int nrhs, int lda, int ldb) {
  return [=](CallerData& c) {
    int info = 99;
    p("L", &n, &nrhs, c.z.data(), &lda, c.ipiv.data(), c.bz.data(), &ldb, &info, 1);
    return info;
  };
}
// A phase call with a pivot record of its own.
std::function<int(CallerData&)> with_record(std::vector<int> record, std::function<int(CallerData&)> call) {
  return [=](CallerData& c) {
    std::copy(record.begin(), record.end(), c.ipiv.begin());
    const int info = call(c);
    std::fill(c.ipiv.begin(), c.ipiv.begin() + static_cast<long>(record.size()), 1);  // restore for comparison
    return info;
  };
}

// Diagonal pivoting: (m, n, lda).
int getf2_call(CallerData& c, char kind, int m, int n, int lda, bool det) {
  int info = 99;
  const double eps = 0;
  if (kind == 'd') {
    (det ? dgetf2det_velquor_ : dgetf2_velquor_)(&m, &n, c.d.data(), &lda, c.ipiv.data(), &c.npert, &c.npos,
                                                 &c.nneg, &c.logdet, &eps, &info);
  } else if (kind == 's') {
    (det ? sgetf2det_velquor_ : sgetf2_velquor_)(&m, &n, c.f.data(), &lda, c.ipiv.data(), &c.npert, &c.npos,
                                                 &c.nneg, &c.logdet, &eps, &info);
  } else {
    zgetf2_velquor_(&m, &n, c.z.data(), &lda, c.ipiv.data(), &c.npert, &eps, &info);
  }
  return info;
}

// Complete pivoting: (n, lda).
int getc2_call(CallerData& c, char kind, int n, int lda) {
  int info = 99;
  const double eps = 0;
  if (kind == 'd') {
    dgetc2_velquor_(&n, c.d.data(), &lda, c.ipiv.data(), c.jpiv.data(), &c.npert, &eps, &info);
  } else if (kind == 's') {
    sgetc2_velquor_(&n, c.f.data(), &lda, c.ipiv.data(), c.jpiv.data(), &c.npert, &eps, &info);
  } else {
    zgetc2_velquor_(&n, c.z.data(), &lda, c.ipiv.data(), c.jpiv.data(), &c.npert, &eps, &info);
  }
  return info;
}

const ArgCase kArgCases[] = {
    // Bunch-Kaufman factorizations: n (2), then lda >= max(1, n) (4).
    {"dsytf2 n<0", [](CallerData& c) { return dsytf2_call(c, -1, 1, false); }, "DSYTF2", -2},
    {"dsytf2 lda<n", [](CallerData& c) { return dsytf2_call(c, 3, 2, false); }, "DSYTF2", -4},
    {"dsytf2 n=0 lda=0", [](CallerData& c) { return dsytf2_call(c, 0, 0, false); }, "DSYTF2", -4},
    {"dsytf2 n=0", [](CallerData& c) { return dsytf2_call(c, 0, 1, false); }, nullptr, 0},
    {"dsytf2det n<0", [](CallerData& c) { return dsytf2_call(c, -1, 1, true); }, "DSYTF2", -2},
    {"ssytf2 lda<n", [](CallerData& c) { return ssytf2_call(c, 2, 1, false); }, "SSYTF2", -4},
    {"ssytf2det n<0", [](CallerData& c) { return ssytf2_call(c, -3, 1, true); }, "SSYTF2", -2},
    {"zsytf2 n<0", [](CallerData& c) { return zsytf2_call(c, -1, 1, false); }, "ZSYTF2", -2},
    {"zhetf2 lda<n", [](CallerData& c) { return zsytf2_call(c, 4, 3, true); }, "ZHETF2", -4},
    // Block-solve phases: n (2), nrhs (3), lda (5), ldb (8), then the record (6).
    {"dsytrs fw n<0", phase_call(dsytrs_bklfw_velquor_, -1, 1, 1, 1), "DSYTRS", -2},
    {"dsytrs fw nrhs<0", phase_call(dsytrs_bklfw_velquor_, 2, -1, 2, 2), "DSYTRS", -3},
    {"dsytrs noscal lda<n", phase_call(dsytrs_bklfw_noscal_velquor_, 2, 1, 1, 2), "DSYTRS", -5},
    {"dsytrs scal ldb<n", phase_call(dsytrs_bkl_scal_velquor_, 2, 1, 2, 1), "DSYTRS", -8},
    {"dsytrs bw ldb<n nrhs=0", phase_call(dsytrs_bklbw_velquor_, 2, 0, 2, 1), "DSYTRS", -8},
    {"dsytrs n=0", phase_call(dsytrs_bklbw_velquor_, 0, 3, 1, 1), nullptr, 0},
    {"dsytrs nrhs=0", phase_call(dsytrs_bklfw_velquor_, 2, 0, 2, 2), nullptr, 0},
    {"dsytrs record out of range", with_record({3, 1}, phase_call(dsytrs_bklbw_velquor_, 2, 1, 2, 2)), "DSYTRS",
     -6},
    {"dsytrs record unpaired 2x2", with_record({1, -2}, phase_call(dsytrs_bklfw_velquor_, 2, 1, 2, 2)), "DSYTRS",
     -6},
    {"dsytrs record zero entry", with_record({0, 0}, phase_call(dsytrs_bkl_scal_velquor_, 2, 1, 2, 2)), "DSYTRS",
     -6},
    {"ssytrs fw nrhs<0", phase_call(ssytrs_bklfw_velquor_, 1, -2, 1, 1), "SSYTRS", -3},
    {"ssytrs bw lda<n", phase_call(ssytrs_bklbw_velquor_, 3, 1, 2, 3), "SSYTRS", -5},
    {"zsytrs scal n<0", phase_call(zsytrs_bkl_scal_velquor_, -1, 1, 1, 1), "ZSYTRS", -2},
    {"zsytrs noscal ldb<n", phase_call(zsytrs_bklfw_noscal_velquor_, 3, 2, 3, 2), "ZSYTRS", -8},
    {"zhetrs fw lda<n", phase_call(zhetrs_bklfw_velquor_, 2, 1, 1, 2), "ZHETRS", -5},
    {"zhetrs bw record", with_record({-1}, phase_call(zhetrs_bklbw_velquor_, 1, 1, 1, 1)), "ZHETRS", -6},
    // Diagonal pivoting: m (1), n (2), lda >= max(1, m) (4).
    {"dgetf2 m<0", [](CallerData& c) { return getf2_call(c, 'd', -1, 2, 1, false); }, "DGETF2", -1},
    {"dgetf2 n<0", [](CallerData& c) { return getf2_call(c, 'd', 2, -1, 2, false); }, "DGETF2", -2},
    {"dgetf2 m=0 lda=0", [](CallerData& c) { return getf2_call(c, 'd', 0, 2, 0, false); }, "DGETF2", -4},
    {"dgetf2det lda<m", [](CallerData& c) { return getf2_call(c, 'd', 3, 3, 2, true); }, "DGETF2", -4},
    {"dgetf2 m=0", [](CallerData& c) { return getf2_call(c, 'd', 0, 2, 1, false); }, nullptr, 0},
    {"sgetf2 m<0", [](CallerData& c) { return getf2_call(c, 's', -1, 1, 1, false); }, "SGETF2", -1},
    {"sgetf2det n<0", [](CallerData& c) { return getf2_call(c, 's', 1, -1, 1, true); }, "SGETF2", -2},
    {"sgetf2 m=0", [](CallerData& c) { return getf2_call(c, 's', 0, 0, 1, false); }, nullptr, 0},
    {"zgetf2 lda<m", [](CallerData& c) { return getf2_call(c, 'z', 2, 2, 1, false); }, "ZGETF2", -4},
    // Complete pivoting: n < 1 returns at once; a leading dimension below n
    // cannot address the block and is refused.
    {"dgetc2 n=0", [](CallerData& c) { return getc2_call(c, 'd', 0, 0); }, nullptr, 0},
    {"dgetc2 lda<n", [](CallerData& c) { return getc2_call(c, 'd', 3, 2); }, "DGETC2", -3},
    {"sgetc2 lda<n", [](CallerData& c) { return getc2_call(c, 's', 2, 1); }, "SGETC2", -3},
    {"zgetc2 lda<n", [](CallerData& c) { return getc2_call(c, 'z', 4, 3); }, "ZGETC2", -3},
};

void PrintTo(const ArgCase& ac, std::ostream* os) { *os << ac.label; }

class DenseArgumentErrors : public ::testing::TestWithParam<ArgCase> {};

TEST_P(DenseArgumentErrors, ReportedAndNothingTouched) {
  const ArgCase& ac = GetParam();
  CallerData data;
  const CallerData before;
  g_xerbla = XerblaRecord{};
  const int info = ac.call(data);
  EXPECT_EQ(info, ac.info);
  if (ac.routine != nullptr) {
    EXPECT_EQ(g_xerbla.calls, 1);
    EXPECT_EQ(g_xerbla.routine, ac.routine);
    EXPECT_EQ(g_xerbla.position, -ac.info);
  } else {
    EXPECT_EQ(g_xerbla.calls, 0);
  }
  EXPECT_TRUE(data == before) << "caller data changed";
}

INSTANTIATE_TEST_SUITE_P(Cases, DenseArgumentErrors, ::testing::ValuesIn(kArgCases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.label; *p != 0; ++p) {
    if (*p == '<') {
      name += "Below";
    } else if (*p == '=') {
      name += "Is";
    } else {
      name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
  }
  return name;
});

}  // namespace
