// The records of the iterative-library fuzz driver: random sparse matrices
// (general, symmetric, complex, saddle-point, rectangular) with bad values,
// bent or broken patterns, and the library's smat and vec records wrapped
// around guarded caller arrays.
#pragma once

#include <algorithm>
#include <complex>
#include <vector>

#include "fuzz_common.hpp"
#include "fuzz_dense.hpp"
#include "velquor_vant.h"

namespace fuzz {

// A matrix as the caller holds it: 0-based compressed rows, the type code
// of smat_new_from (0 real general, 1 real symmetric, 2 complex general,
// 3 complex symmetric).
struct Mat {
  int m = 0, n = 0;
  int type = 0;
  std::vector<int> ia, ja;
  std::vector<double> a;  // pairs when complex
  const char* kind = "";
  bool clean = true;      // finite values, a well-conditioned matrix
  bool sound = true;      // the record's invariants hold (sorted rows, upper triangle, in range)
  bool extreme = false;   // values near the overflow threshold

  bool sym() const { return type == 1 || type == 3; }
  bool cpx() const { return type >= 2; }
  int width() const { return cpx() ? 2 : 1; }
  int nnz() const { return static_cast<int>(ja.size()); }
  cplx value(int k) const { return cpx() ? cplx(a[2 * k], a[2 * k + 1]) : cplx(a[k], 0.0); }
};

// The pattern stays within the arrays: ia starts at 0, never decreases and
// ends at nnz, every column within 0..n-1.
inline bool in_range(const Mat& M) {
  if (static_cast<int>(M.ia.size()) != M.m + 1 || M.ia[0] != 0 || M.ia[M.m] != M.nnz()) return false;
  for (int i = 0; i < M.m; ++i)
    if (M.ia[i + 1] < M.ia[i]) return false;
  for (int c : M.ja)
    if (c < 0 || c >= M.n) return false;
  return true;
}

// What the consistency checker accepts, with values: row starts from 0 that
// increase strictly (no row without entries) and end at the entry count,
// strictly increasing columns within 0..n-1, and for symmetric records every
// row starting with its diagonal.  The iterative methods and the
// preconditioner set-ups refuse any other record.
inline bool record_usable(const Mat& M) {
  if (static_cast<int>(M.ia.size()) != M.m + 1 || M.ia[0] != 0 || M.ia[M.m] != M.nnz()) return false;
  for (int i = 0; i < M.m; ++i)
    if (M.ia[i + 1] <= M.ia[i]) return false;
  for (int i = 0; i < M.m; ++i) {
    if (M.sym() && M.ja[M.ia[i]] != i) return false;
    for (int k = M.ia[i]; k < M.ia[i + 1]; ++k) {
      if (M.ja[k] < 0 || M.ja[k] >= M.n) return false;
      if (k > M.ia[i] && M.ja[k] <= M.ja[k - 1]) return false;
    }
  }
  return true;
}

// The dense matrix the record stands for (a symmetric record mirrored,
// without conjugation).  The pattern must be in range.
inline Dense dense_of(const Mat& M) {
  Dense d(M.m, M.n);
  for (int i = 0; i < M.m; ++i)
    for (int k = M.ia[i]; k < M.ia[i + 1]; ++k) {
      const int j = M.ja[k];
      d.at(i, j) += M.value(k);
      if (M.sym() && j != i && j < M.m && i < M.n) d.at(j, i) += M.value(k);
    }
  return d;
}

// Rows of the pattern: sorted, with the diagonal; symmetric kinds keep the
// upper triangle (diagonal first).
inline Mat from_rows(std::vector<std::vector<int>>& rows, int m, int n, int type) {
  Mat M;
  M.m = m;
  M.n = n;
  M.type = type;
  M.ia.push_back(0);
  for (auto& row : rows) {
    std::sort(row.begin(), row.end());
    row.erase(std::unique(row.begin(), row.end()), row.end());
    for (int j : row) M.ja.push_back(j);
    M.ia.push_back(static_cast<int>(M.ja.size()));
  }
  M.a.assign(M.ja.size() * M.width(), 0.0);
  return M;
}

// Off-diagonal values in [-1, 1], then each diagonal made larger than its
// row's and column's off-diagonal sums by at least one (its sign random
// unless definite); saddle-point rows keep a zero diagonal.
inline void dominant_values(Rng& r, Mat& M, bool definite, int zero_diagonal_from = INT_MAX) {
  const int w = M.width();
  std::vector<double> sum(static_cast<std::size_t>(std::max(M.m, M.n)), 0.0);
  for (int i = 0; i < M.m; ++i)
    for (int k = M.ia[i]; k < M.ia[i + 1]; ++k) {
      const int j = M.ja[k];
      if (j == i) continue;
      double s = 0.0;
      for (int c = 0; c < w; ++c) {
        M.a[k * w + c] = r.sym();
        s += std::fabs(M.a[k * w + c]);
      }
      sum[i] += s;
      sum[j] += s;  // the column's sum (the mirror's row for symmetric records)
    }
  for (int i = 0; i < M.m; ++i)
    for (int k = M.ia[i]; k < M.ia[i + 1]; ++k) {
      if (M.ja[k] != i) continue;
      double d = sum[i] + 1.0 + r.unit();
      if (!definite && r.chance(40)) d = -d;
      if (i >= zero_diagonal_from) d = 0.0;
      M.a[k * w] = d;
      if (w == 2) M.a[k * w + 1] = i >= zero_diagonal_from ? 0.0 : 0.3 * r.sym();
    }
}

inline Mat make_matrix(Rng& r) {
  const int pick = r.below(100);
  int n = r.chance(3) ? 0 : r.range(1, 40);
  std::vector<std::vector<int>> rows;
  auto random_pattern = [&](int m, int cols, bool upper, int density) {
    rows.assign(static_cast<std::size_t>(m), {});
    for (int i = 0; i < m; ++i) {
      if (i < cols) rows[i].push_back(i);
      for (int j = upper ? i + 1 : 0; j < cols; ++j)
        if (j != i && r.chance(density)) rows[i].push_back(j);
      if (!upper && i + 1 < cols && r.chance(50)) rows[i].push_back(i + 1);
      if (upper && i + 1 < cols && r.chance(50)) rows[i].push_back(i + 1);
    }
  };
  Mat M;
  if (pick < 22) {  // general, diagonally dominant
    random_pattern(n, n, false, r.range(0, 30));
    M = from_rows(rows, n, n, 0);
    M.kind = "general dominant";
    dominant_values(r, M, false);
  } else if (pick < 32) {  // 2D upwind convection-diffusion
    const int k = r.range(1, 7);
    n = k * k;
    rows.assign(static_cast<std::size_t>(n), {});
    for (int i = 0; i < n; ++i) {
      rows[i].push_back(i);
      if (i % k + 1 < k) rows[i].push_back(i + 1);
      if (i % k > 0) rows[i].push_back(i - 1);
      if (i + k < n) rows[i].push_back(i + k);
      if (i >= k) rows[i].push_back(i - k);
    }
    M = from_rows(rows, n, n, 0);
    M.kind = "convection-diffusion";
    const double pe = r.pick<double>({0.0, 0.5, 2.0, 10.0});
    for (int i = 0; i < n; ++i)
      for (int q = M.ia[i]; q < M.ia[i + 1]; ++q) {
        const int j = M.ja[q];
        M.a[q] = j == i ? 4.0 + pe : (j == i - 1 || j == i - k) ? -1.0 - pe : -1.0;
      }
  } else if (pick < 52) {  // symmetric: definite or indefinite
    random_pattern(n, n, true, r.range(0, 30));
    M = from_rows(rows, n, n, 1);
    const bool definite = r.chance(50);
    M.kind = definite ? "symmetric definite" : "symmetric indefinite";
    dominant_values(r, M, definite);
  } else if (pick < 60) {  // saddle point [H B^T; B 0], upper triangle
    const int nc = std::max(1, n / 3);
    const int nh = std::max(nc + 1, n - nc);
    n = nh + nc;
    rows.assign(static_cast<std::size_t>(n), {});
    for (int i = 0; i < n; ++i) rows[i].push_back(i);
    for (int i = 0; i + 1 < nh; ++i) rows[i].push_back(i + 1);
    for (int t = 0; t < nc; ++t) {
      rows[static_cast<std::size_t>(t % nh)].push_back(nh + t);
      rows[static_cast<std::size_t>((t + 1) % nh)].push_back(nh + t);
    }
    M = from_rows(rows, n, n, 1);
    M.kind = "saddle point";
    dominant_values(r, M, true, nh);
  } else if (pick < 68) {  // symmetric values in full storage
    random_pattern(n, n, true, r.range(0, 30));
    Mat U = from_rows(rows, n, n, 1);
    dominant_values(r, U, r.chance(50));
    std::vector<std::vector<std::pair<int, double>>> full(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      for (int q = U.ia[i]; q < U.ia[i + 1]; ++q) {
        full[i].push_back({U.ja[q], U.a[q]});
        if (U.ja[q] != i) full[U.ja[q]].push_back({i, U.a[q]});
      }
    M.m = M.n = n;
    M.type = 0;
    M.ia.push_back(0);
    for (auto& row : full) {
      std::sort(row.begin(), row.end());
      for (auto& e : row) {
        M.ja.push_back(e.first);
        M.a.push_back(e.second);
      }
      M.ia.push_back(static_cast<int>(M.ja.size()));
    }
    M.kind = "symmetric in full storage";
  } else if (pick < 78) {  // complex symmetric
    random_pattern(n, n, true, r.range(0, 30));
    M = from_rows(rows, n, n, 3);
    M.kind = "complex symmetric";
    dominant_values(r, M, false);
  } else if (pick < 84) {  // complex general
    random_pattern(n, n, false, r.range(0, 30));
    M = from_rows(rows, n, n, 2);
    M.kind = "complex general";
    dominant_values(r, M, false);
  } else if (pick < 94) {  // general without dominance (maybe singular)
    random_pattern(n, n, false, r.range(5, 50));
    M = from_rows(rows, n, n, 0);
    M.kind = "general random";
    for (double& v : M.a) v = r.sym();
    M.clean = false;
  } else {  // rectangular
    const int m = std::max(1, n + r.pick({-3, -1, 1, 4}));
    random_pattern(m, n, false, r.range(5, 40));
    M = from_rows(rows, m, n, 0);
    M.kind = "rectangular";
    for (double& v : M.a) v = r.sym() + 0.5;
    M.clean = false;
  }
  return M;
}

// Bad values that keep the record sound.
inline void spoil_values(Rng& r, Mat& M) {
  if (M.nnz() == 0) return;
  const int w = M.width();
  switch (r.below(5)) {
    case 0: {  // a non-finite or extreme value
      const int k = r.below(M.nnz());
      M.a[k * w] = r.pick<double>({NAN, INFINITY, -INFINITY, 1e300, -1e300, 1e-300});
      M.extreme = std::fabs(M.a[k * w]) == 1e300;
      break;
    }
    case 1: {  // a zero diagonal
      for (int i = 0; i < M.m; ++i)
        for (int k = M.ia[i]; k < M.ia[i + 1]; ++k)
          if (M.ja[k] == i && r.chance(30)) {
            M.a[k * w] = 0.0;
            if (w == 2) M.a[k * w + 1] = 0.0;
          }
      break;
    }
    case 2: {  // an empty row
      if (M.m == 0) return;
      const int i = r.below(M.m);
      const int len = M.ia[i + 1] - M.ia[i];
      M.ja.erase(M.ja.begin() + M.ia[i], M.ja.begin() + M.ia[i + 1]);
      M.a.erase(M.a.begin() + static_cast<long>(M.ia[i]) * w, M.a.begin() + static_cast<long>(M.ia[i + 1]) * w);
      for (int k = i + 1; k <= M.m; ++k) M.ia[k] -= len;
      break;
    }
    case 3: {  // a missing diagonal
      for (int i = 0; i < M.m; ++i)
        for (int k = M.ia[i]; k < M.ia[i + 1]; ++k)
          if (M.ja[k] == i && r.chance(20)) {
            M.ja.erase(M.ja.begin() + k);
            M.a.erase(M.a.begin() + static_cast<long>(k) * w, M.a.begin() + static_cast<long>(k + 1) * w);
            for (int q = i + 1; q <= M.m; ++q) M.ia[q] -= 1;
            break;
          }
      break;
    }
    default:  // a huge scale
      for (double& v : M.a) v *= 1e150;
      M.extreme = true;
      break;
  }
  M.clean = false;
}

// A bent pattern within the arrays (the record's invariants no longer hold).
inline void bend_pattern(Rng& r, Mat& M) {
  if (M.nnz() < 2 || M.m == 0) return;
  const int w = M.width();
  switch (r.below(3)) {
    case 0: {  // two entries of a row exchanged
      for (int i = 0; i < M.m; ++i)
        if (M.ia[i + 1] - M.ia[i] >= 2) {
          const int k = M.ia[i];
          std::swap(M.ja[k], M.ja[k + 1]);
          for (int c = 0; c < w; ++c) std::swap(M.a[k * w + c], M.a[(k + 1) * w + c]);
          break;
        }
      break;
    }
    case 1: {  // a repeated column
      const int k = r.below(M.nnz() - 1);
      M.ja[k + 1] = M.ja[k];
      break;
    }
    default: {  // an entry below the diagonal (of a symmetric record: not allowed)
      const int k = r.below(M.nnz());
      M.ja[k] = r.below(std::max(M.n, 1));
      break;
    }
  }
  M.sound = false;
  M.clean = false;
}

// A pattern outside its arrays.
inline void break_pattern(Rng& r, Mat& M) {
  switch (r.below(4)) {
    case 0:
      if (M.nnz() > 0) M.ja[r.below(M.nnz())] = r.pick({-1, M.n, M.n + 7, 1000000, INT_MIN, INT_MAX});
      break;
    case 1:
      if (M.m >= 1) M.ia[r.range(1, M.m)] = r.pick({-1, 0, M.nnz() + 1, 1 << 30});
      break;
    case 2:
      M.ia[0] = r.pick({1, -1, 5});
      break;
    default:
      if (M.m >= 2) std::swap(M.ia[1], M.ia[M.m]);
      break;
  }
  M.sound = false;
  M.clean = false;
}

// ---------------------------------------------------------------- the caller's record

// The matrix wrapped by smat_new_from over guarded caller arrays (0- or
// 1-based).
class Record {
 public:
  Record(Rng& r, const Mat& M) : M_(M) {
    base_ = r.chance(30) ? 1 : 0;
    std::vector<int> ia = M.ia, ja = M.ja;
    if (base_ == 1) {
      for (int& v : ia) v += 1;
      for (int& v : ja) v += 1;
    }
    ia_.assign(ia);
    ja_.assign(ja);
    a_.assign(M.a.empty() ? std::vector<double>{0.0} : M.a);
    ia0_ = ia_.copy();
    ja0_ = ja_.copy();
    a0_ = a_.copy();
    const bool by_cpx = M.cpx() && r.chance(50);
    log_line("  smat_new_from%s m %d n %d type %d base %d (%s, nnz %d, clean %d, sound %d)\n", by_cpx ? "_cpx" : "",
             M.m, M.n, M.type, base_, M.kind, M.nnz(), M.clean ? 1 : 0, M.sound ? 1 : 0);
    if (verbose) {
      report("    ia:%s\n    ja:%s\n    a:%s\n", listed(ia.data(), ia.size(), 60).c_str(),
             listed(ja.data(), ja.size(), 60).c_str(), listed(M.a.data(), M.a.size(), 60).c_str());
    }
    A_ = by_cpx ? smat_new_from_cpx(M.m, M.n, ia_.data(), ja_.data(), a_.data(), M.sym() ? 1 : 0, base_)
                : smat_new_from(M.m, M.n, ia_.data(), ja_.data(), a_.data(), M.type, base_);
    check_guards("smat_new_from");
    if (A_ != nullptr) {
      if (A_->m != static_cast<uint32_t>(M.m) || A_->n != static_cast<uint32_t>(M.n) ||
          A_->sym != (M.sym() ? 1 : 0) || A_->is_complex != (M.cpx() ? 1 : 0))
        fail("smat_new_from made a record of other sizes or kind");
      if (A_->ia != ia_.data() || A_->ja != ja_.data() || A_->a != a_.data())
        fail("smat_new_from does not wrap the caller's arrays");
      // The wrapped arrays as the record holds them (0-based).
      ia0_ = ia_.copy();
      ja0_ = ja_.copy();
    }
  }
  ~Record() {
    if (A_ == nullptr) return;
    if (base_ == 1) {
      smat_to_fortran_indexing(A_);
      check_guards("smat_to_fortran_indexing");
      std::vector<int> ia = M_.ia, ja = M_.ja;
      for (int& v : ia) v += 1;
      for (int& v : ja) v += 1;
      const std::vector<int> ja_now = ja_.copy();
      if (ia_.copy() != ia || !std::equal(ja.begin(), ja.end(), ja_now.begin()))
        fail("smat_to_fortran_indexing did not restore the caller's arrays");
    }
    std::free(A_);
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  smat* get() { return A_; }
  const Mat& mat() const { return M_; }

  void check_guards(const char* after) {
    if (!ia_.guards_intact() || !ja_.guards_intact() || !a_.guards_intact())
      fail("%s wrote outside the caller's matrix arrays", after);
  }
  // The record and its arrays as they were after wrapping.
  void check_unchanged(const char* after) {
    check_guards(after);
    if (A_ == nullptr) return;
    if (ia_.copy() != ia0_ || ja_.copy() != ja0_) fail("%s changed the caller's ia or ja", after);
    if (!a_.same_bits(a0_)) fail("%s changed the caller's matrix values", after);
    if (A_->ia != ia_.data() || A_->ja != ja_.data() || A_->a != a_.data() ||
        A_->m != static_cast<uint32_t>(M_.m) || A_->n != static_cast<uint32_t>(M_.n))
      fail("%s changed the caller's matrix record", after);
  }

 private:
  Mat M_;
  int base_ = 0;
  Guarded<int> ia_, ja_;
  Guarded<double> a_;
  std::vector<int> ia0_, ja0_;
  std::vector<double> a0_;
  smat* A_ = nullptr;
};

// A vector wrapped over a guarded caller array.
class Vector {
 public:
  Vector(int n, bool cpx, const std::vector<double>& values) : n_(n), cpx_(cpx) {
    std::vector<double> v = values;
    v.resize(static_cast<std::size_t>(std::max(n, 0)) * (cpx ? 2 : 1), 0.0);
    data_.assign(v.empty() ? std::vector<double>{0.0} : v);
    rec_ = cpx ? vec_new_from_cpx(static_cast<uint32_t>(n), data_.data())
               : vec_new_from(static_cast<uint32_t>(n), data_.data());
    if (rec_ == nullptr) fail("vec_new_from of %d entries failed", n);
  }
  ~Vector() {
    if (rec_ != nullptr) std::free(rec_);
  }
  Vector(const Vector&) = delete;
  Vector& operator=(const Vector&) = delete;
  vec* get() { return rec_; }
  std::vector<double> values() const { return data_.copy(); }
  bool same(const std::vector<double>& v) const { return data_.same_bits(v); }
  void check(const char* after, const char* name) {
    if (!data_.guards_intact()) fail("%s wrote outside the caller's vector %s", after, name);
    if (rec_->v != data_.data() || rec_->n != static_cast<uint32_t>(n_) || rec_->is_complex != (cpx_ ? 1 : 0))
      fail("%s changed the caller's vector record %s (n %u, complex %d)", after, name, rec_->n, rec_->is_complex);
  }
  cplx at(int i) const {
    return cpx_ ? cplx(data_[2 * static_cast<std::size_t>(i)], data_[2 * static_cast<std::size_t>(i) + 1])
                : cplx(data_[static_cast<std::size_t>(i)], 0.0);
  }
  int n() const { return n_; }

 private:
  int n_;
  bool cpx_;
  Guarded<double> data_;
  vec* rec_ = nullptr;
};

inline std::vector<double> random_values(Rng& r, int n, bool cpx, int kind) {
  std::vector<double> v(static_cast<std::size_t>(std::max(n, 0)) * (cpx ? 2 : 1), 0.0);
  for (double& x : v) {
    switch (kind) {
      case 0: x = 0.0; break;
      case 1: x = r.sym(); break;
      case 2: x = r.chance(10) ? r.pick<double>({NAN, INFINITY, 1e300}) : r.sym(); break;
      default: x = 1e200 * r.sym(); break;
    }
  }
  return v;
}

// ||v||_2 of a dense vector.
inline double norm2(const std::vector<cplx>& v) {
  double s = 0.0;
  for (const cplx& z : v) s += std::norm(z);
  return std::sqrt(s);
}

}  // namespace fuzz
