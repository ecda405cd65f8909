// The dense accuracy judge (see accuracy_judge.hpp).
#include "accuracy_judge.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>

extern "C" {
// Fortran takes its arguments by address, and the trailing jobz_len is the hidden length of the
// character argument, passed by value after the visible ones.
void dgesdd_(const char* jobz, const int* m, const int* n, double* a, const int* lda, double* s, double* u,
             const int* ldu, double* vt, const int* ldvt, double* work, const int* lwork, int* iwork, int* info,
             std::size_t jobz_len);
void zgesdd_(const char* jobz, const int* m, const int* n, std::complex<double>* a, const int* lda, double* s,
             std::complex<double>* u, const int* ldu, std::complex<double>* vt, const int* ldvt,
             std::complex<double>* work, const int* lwork, double* rwork, int* iwork, int* info,
             std::size_t jobz_len);
}

namespace vqsupport {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// OpenBLAS's vector kernels may read a few elements past the last one they
// use: every array handed to LAPACK carries this many more.
constexpr std::size_t slack = 64;

using zcomplex = std::complex<double>;
using wide = std::complex<long double>;

// The range constructor turns each double into a complex number with a zero imaginary part, so the
// real overloads can run through the complex code.
std::vector<zcomplex> widened(std::size_t count, const double* v) { return std::vector<zcomplex>(v, v + count); }

// The worst verdict of nb columns, each judged by `one`; the comparisons
// are written so that a NaN counts as the worst.
template <class T, class One>
Verdict worst_column(int n, int nb, const T* x, const T* b, One&& one) {
  Verdict worst;
  // The flag starts true and is and-ed with each column's, so one wrong column makes the whole
  // block wrong, while nb = 0 leaves it right.
  worst.right = true;
  for (int c = 0; c < nb; ++c) {
    // Columns lie n entries apart with no padding between them: for n = 3, column 2 starts at
    // element 6 of both x and b.
    const std::size_t at = static_cast<std::size_t>(c) * static_cast<std::size_t>(n);
    const Verdict v = one(x + at, b + at);
    if (!(v.omega <= worst.omega)) worst.omega = v.omega;
    if (!(v.normwise <= worst.normwise)) worst.normwise = v.normwise;
    if (!(v.residual <= worst.residual)) worst.residual = v.residual;
    worst.right = worst.right && v.right;
  }
  return worst;
}

// Returns n * n. A longer array is accepted and its tail ignored; a size below one or a short
// array throws.
std::size_t checked_square(int n, std::size_t size) {
  const std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  if (n < 1 || size < nn) throw std::invalid_argument("AccuracyJudge: an n x n matrix is needed");
  return nn;
}

// Checks the size before the meter gets the raw pointer. The check has to sit here because the
// meter is built in the constructor's initializer list, before the constructor body can run its
// own.
BackwardErrorMeter meter_of(int n, const std::vector<zcomplex>& A, bool transposed) {
  (void)checked_square(n, A.size());
  return BackwardErrorMeter::dense(n, A.data(), transposed);
}

}  // namespace

// Prepares everything the judgements share. The order matters: equilibrate() sets the scales that
// decompose() applies, and rank_ must be known before decompose(true) cuts the singular vectors
// down to that many columns.
AccuracyJudge::AccuracyJudge(int n, const std::vector<zcomplex>& A, bool transposed)
    : n_(n), meter_(meter_of(n, A, transposed)) {
  const std::size_t nn = checked_square(n, A.size());
  a_.assign(A.begin(), A.begin() + static_cast<std::ptrdiff_t>(nn));
  // A single nonzero or NaN imaginary part selects the complex decomposition.
  for (const zcomplex& v : a_) real_ = real_ && v.imag() == 0.0;
  // Transposes in place without conjugating, so everything below reads a_ as the matrix of the
  // system being judged, stored by columns.
  if (transposed)
    for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
      for (std::size_t i = 0; i < j; ++i) std::swap(a_[i + j * n], a_[j + i * n]);
  equilibrate();
  sv_ = decompose(false);
  // The singular values come in descending order, so counting stops at the first one that is zero
  // or below the floor. The test against zero keeps a zero matrix, whose floor is also zero, at
  // rank 0.
  const double floor = sv_[0] / singular_condition;
  while (rank_ < n && sv_[rank_] > 0.0 && sv_[rank_] >= floor) ++rank_;
}

// Copies no more than the array holds, so a short one reaches the size check of the other
// constructor instead of being read past its end.
AccuracyJudge::AccuracyJudge(int n, const std::vector<double>& A, bool transposed)
    : AccuracyJudge(n, widened(std::min(A.size(), static_cast<std::size_t>(n) * static_cast<std::size_t>(n)),
                                       A.data()),
                    transposed) {}

// Alternately divides rows and columns by the square root of their largest magnitude, which drives
// those maxima towards 1. A lone entry 4 becomes 2 after the row pass and about 1.41 after the
// column pass of the first sweep. The products of all factors stay in row_scale_ and col_scale_;
// a_ itself is not changed.
void AccuracyJudge::equilibrate() {
  // The sweeps scale magnitudes only (|r_i a_ij c_j| = r_i |a_ij| c_j); A~
  // is formed where the decomposition takes its copy.
  const int n = n_;
  const std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  std::vector<double> m(nn);
  for (std::size_t k = 0; k < nn; ++k) m[k] = std::abs(a_[k]);
  const auto at = [&](int i, int j) -> double& { return m[i + static_cast<std::size_t>(j) * n]; };
  row_scale_.assign(static_cast<std::size_t>(n), 1.0);
  col_scale_.assign(static_cast<std::size_t>(n), 1.0);
  std::vector<double> largest(static_cast<std::size_t>(n));
  for (int sweep = 0; sweep < 10; ++sweep) {
    std::fill(largest.begin(), largest.end(), 0.0);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) largest[i] = std::max(largest[i], at(i, j));
    // The row maxima turn into factors in the same array. A zero row gets factor 1, which avoids a
    // division by zero.
    for (int i = 0; i < n; ++i) largest[i] = largest[i] > 0.0 ? 1.0 / std::sqrt(largest[i]) : 1.0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) at(i, j) *= largest[i];
    for (int i = 0; i < n; ++i) row_scale_[i] *= largest[i];
    for (int j = 0; j < n; ++j) {
      double c = 0.0;
      for (int i = 0; i < n; ++i) c = std::max(c, at(i, j));
      if (c > 0.0) {
        const double f = 1.0 / std::sqrt(c);
        for (int i = 0; i < n; ++i) at(i, j) *= f;
        col_scale_[j] *= f;
      }
    }
  }
}

// Returns the n singular values of the scaled matrix. With vectors set it also stores the first
// rank_ left singular vectors in u_. LAPACK overwrites its input, hence the local copy with both
// scales applied.
std::vector<double> AccuracyJudge::decompose(bool vectors) const {
  const int n = n_;
  const std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  const char* job = vectors ? "S" : "N";
  std::vector<double> s(static_cast<std::size_t>(n) + slack);
  std::vector<int> iwork(8 * static_cast<std::size_t>(n) + slack);
  int info = 0, lwork = -1;
  if (real_) {
    std::vector<double> a(nn + slack), u(vectors ? nn + slack : slack), vt(vectors ? nn + slack : slack);
    for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
      for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
        a[i + j * n] = a_[i + j * n].real() * row_scale_[i] * col_scale_[j];
    double query = 0.0;
    // With lwork = -1 this call only reports the best workspace size in query; the second call
    // does the work.
    dgesdd_(job, &n, &n, a.data(), &n, s.data(), u.data(), &n, vt.data(), &n, &query, &lwork, iwork.data(), &info,
            1);
    lwork = static_cast<int>(query);
    std::vector<double> work(static_cast<std::size_t>(lwork) + slack);
    dgesdd_(job, &n, &n, a.data(), &n, s.data(), u.data(), &n, vt.data(), &n, work.data(), &lwork, iwork.data(),
            &info, 1);
    if (vectors) u_.assign(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(rank_) * n));
  } else {
    std::vector<zcomplex> a(nn + slack), u(vectors ? nn + slack : slack), vt(vectors ? nn + slack : slack);
    for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
      for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
        a[i + j * n] = a_[i + j * n] * (row_scale_[i] * col_scale_[j]);
    const std::size_t nz = static_cast<std::size_t>(n);
    // The workspace query does not cover rwork, so its size is set by hand and depends on whether
    // vectors are wanted.
    std::vector<double> rwork((vectors ? 5 * nz * nz + 7 * nz : 7 * nz) + slack);
    zcomplex query = 0.0;
    zgesdd_(job, &n, &n, a.data(), &n, s.data(), u.data(), &n, vt.data(), &n, &query, &lwork, rwork.data(),
            iwork.data(), &info, 1);
    lwork = static_cast<int>(query.real());
    std::vector<zcomplex> work(static_cast<std::size_t>(lwork) + slack);
    zgesdd_(job, &n, &n, a.data(), &n, s.data(), u.data(), &n, vt.data(), &n, work.data(), &lwork, rwork.data(),
            iwork.data(), &info, 1);
    if (vectors) u_.assign(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(rank_) * n));
  }
  if (info != 0) throw std::runtime_error("AccuracyJudge: the singular value decomposition failed");
  // Drops the slack, so that the last element is the smallest singular value.
  s.resize(static_cast<std::size_t>(n));
  return s;
}

double AccuracyJudge::condition() const { return sv_[n_ - 1] > 0.0 ? sv_[0] / sv_[n_ - 1] : infinity; }

// True when the condition number is within a factor of ten of singular_condition on either side,
// where the rank decision is a close call.
bool AccuracyJudge::gray_zone() const {
  const double c = condition(), edge = singular_condition;
  return c >= 0.1 * edge && c <= 10.0 * edge;
}

// The smallest relative residual that any solution can reach in the row-scaled system: the part of
// b outside the span of the leading rank_ left singular vectors, over the norm of b. With scaled b
// = (3, 4) and the single vector (1, 0), the remainder is (0, 4) and the result 4/5 = 0.8.
double AccuracyJudge::least_residual(const zcomplex* b) const {
  const int n = n_;
  std::vector<wide> bt(static_cast<std::size_t>(n));
  long double bn = 0.0L;
  for (int i = 0; i < n; ++i) {
    bt[i] = wide(b[i].real(), b[i].imag()) * static_cast<long double>(row_scale_[i]);
    bn += std::norm(bt[i]);
  }
  if (!std::isfinite(static_cast<double>(bn))) return infinity;
  // A zero b is solved by x = 0, and at full rank every b can be reached, so neither needs the
  // vectors.
  if (bn == 0.0L || full_rank()) return 0.0;
  // The vectors are computed at the first call that needs them and then kept in u_.
  if (u_.empty()) (void)decompose(true);
  std::vector<wide> r(bt);
  for (int k = 0; k < rank_; ++k) {
    const zcomplex* uk = u_.data() + static_cast<std::size_t>(k) * n;
    wide c = 0.0L;
    for (int i = 0; i < n; ++i) c += std::conj(wide(uk[i].real(), uk[i].imag())) * bt[i];
    for (int i = 0; i < n; ++i) r[i] -= wide(uk[i].real(), uk[i].imag()) * c;
  }
  long double rn = 0.0L;
  for (const wide& v : r) rn += std::norm(v);
  return static_cast<double>(std::sqrt(rn / bn));
}

double AccuracyJudge::least_residual(const double* b) const {
  return least_residual(widened(static_cast<std::size_t>(n_), b).data());
}

Verdict AccuracyJudge::measure(const zcomplex* x, const zcomplex* b) const {
  const int n = n_;
  Verdict v;
  const BackwardError e = meter_.measure(x, b);
  v.omega = e.plain, v.normwise = e.normwise;
  // No residual is formed once the backward error is not finite; all three measures become
  // infinite together.
  if (!std::isfinite(v.omega)) {
    v.omega = v.normwise = v.residual = infinity;
    return v;
  }
  // r~ = b~ - A~ y~ with y~ = C~^-1 x, in long double.
  std::vector<wide> r(static_cast<std::size_t>(n));
  long double bn = 0.0L;
  for (int i = 0; i < n; ++i) {
    r[i] = wide(b[i].real(), b[i].imag());
    bn += std::norm(r[i] * static_cast<long double>(row_scale_[i]));
  }
  // Works with the unscaled a_ and x: the column scales cancel between A~ and y~, so only the row
  // scales remain, applied when the norms are summed.
  for (int j = 0; j < n; ++j) {
    const zcomplex* col = a_.data() + static_cast<std::size_t>(j) * n;
    const wide xj(x[j].real(), x[j].imag());
    for (int i = 0; i < n; ++i) r[i] -= wide(col[i].real(), col[i].imag()) * xj;
  }
  long double rn = 0.0L;
  for (int i = 0; i < n; ++i) rn += std::norm(r[i] * static_cast<long double>(row_scale_[i]));
  // A zero b leaves nothing to divide by: the residual is then 0 if r vanishes and infinite
  // otherwise.
  v.residual = bn > 0.0L ? static_cast<double>(std::sqrt(rn / bn)) : (rn > 0.0L ? infinity : 0.0);
  return v;
}

// At full rank the backward error alone decides. A rank-deficient matrix must also meet
// singular_residual_limit, and a NaN residual fails that comparison.
Verdict AccuracyJudge::settle(Verdict v, bool within) const {
  v.right = within && (full_rank() || v.residual <= singular_residual_limit);
  return v;
}

Verdict AccuracyJudge::judge(const zcomplex* x, const zcomplex* b, double bound) const {
  const Verdict v = measure(x, b);
  return settle(v, v.omega <= bound);
}

// The widened temporaries live until the end of the full expression, so their pointers stay valid
// throughout the call.
Verdict AccuracyJudge::judge(const double* x, const double* b, double bound) const {
  return judge(widened(static_cast<std::size_t>(n_), x).data(), widened(static_cast<std::size_t>(n_), b).data(),
               bound);
}

// Judges by the normwise error instead of omega, against a limit that grows with n, unit and
// growth: n = 100 with unit 1e-16 and growth 1 allows substitution_factor * 1e-14.
Verdict AccuracyJudge::judge_once(const zcomplex* x, const zcomplex* b, double unit, double growth) const {
  const Verdict v = measure(x, b);
  return settle(v, v.normwise <= substitution_factor * n_ * unit * growth);
}

Verdict AccuracyJudge::judge_once(const double* x, const double* b, double unit, double growth) const {
  return judge_once(widened(static_cast<std::size_t>(n_), x).data(), widened(static_cast<std::size_t>(n_), b).data(),
                    unit, growth);
}

Verdict AccuracyJudge::judge_columns(const zcomplex* x, const zcomplex* b, int nb, double bound) const {
  return worst_column(n_, nb, x, b, [&](const zcomplex* xc, const zcomplex* bc) { return judge(xc, bc, bound); });
}

Verdict AccuracyJudge::judge_columns(const double* x, const double* b, int nb, double bound) const {
  return worst_column(n_, nb, x, b, [&](const double* xc, const double* bc) { return judge(xc, bc, bound); });
}

Verdict AccuracyJudge::judge_columns_once(const zcomplex* x, const zcomplex* b, int nb, double unit) const {
  return worst_column(n_, nb, x, b, [&](const zcomplex* xc, const zcomplex* bc) { return judge_once(xc, bc, unit); });
}

Verdict AccuracyJudge::judge_columns_once(const double* x, const double* b, int nb, double unit) const {
  return worst_column(n_, nb, x, b, [&](const double* xc, const double* bc) { return judge_once(xc, bc, unit); });
}

}  // namespace vqsupport
