// CG and CGS preconditioned by the stored factor (CG on real values, CGS on
// real and complex ones; the driver's clears, copies, updates and norms work
// on doubles, two per complex value).
//
// Work array, X = n m values per vector set:
//   CG   [0, X) r   [X, 2X) z, then A p   [2X, 3X) p
//        [3X, 3X+m) |x0_i|^2   [3X+m, 3X+2m) step scalars
//        [3X+7m, 3X+8m) rho of the previous half step
//        [3X+8m, ...) scratch of the matrix-vector product (T m values),
//        kept behind rho so that no thread count makes the two meet
//   CGS  [0, X) preconditioned residual   [X, 2X) input of the solves
//        [2X, 3X) r0, then p   [3X, 4X) q   [4X, 5X) v, dx, M^-1 A dx
//        [5X, 6X) shadow residual   [6X, 6X+7m) seven scalars per column
//        [6X+7m, 6X+8m) |x0_i|^2   [6X+8m, L) product scratch
#include "solve/cgs.hpp"

#include <algorithm>
#include <cmath>

#include "common/vector_helpers.hpp"
#include "solve/matvec.hpp"

namespace velquor {

namespace {

using zcomplex = std::complex<double>;
constexpr i32 complex_cg_request = -999990;  // the status of a CG request on a complex type


double dot(i64 n, const double* x, const double* y) {
  return par_sum<i64>(n, [&](i64 b, i64 e) {
    double s = 0.0;
    for (i64 i = b; i < e; ++i) s += x[i] * y[i];
    return s;
  });
}

void axpy(i64 n, double alpha, const double* x, double* y) {
  par_static<i64>(n, [&](i64 b, i64 e) {
    for (i64 i = b; i < e; ++i) y[i] += alpha * x[i];
  });
}

class Iteration {
 public:
  explicit Iteration(CgsCall& c)
      : c_(c),
        n_(c.n),
        m_(c.m),
        X_(static_cast<i64>(c.n) * c.m),
        w_(c.kind.values_per_entry()),
        Xd_(X_ * w_),
        nw_(static_cast<i64>(c.n) * w_),
        tol_(c.tolerance),
        limit_(c.divergence_limit),
        max_count_(c.budget),
        stagnation_at_(c.stagnation_start) {
    const i32 t = std::max(c.threads, 1);
    gate_.threads = t;
    gate_.threshold = 100 * t;
    A_ = csr_ref<double>(c.kind.type, n_, c.ia, c.ja, c.a);
    Az_ = csr_ref<zcomplex>(c.kind.type, n_, c.ia, c.ja, reinterpret_cast<const zcomplex*>(c.a));
    trans_ = c.kind.upper_triangle() ? 0 : c.transposed;
  }

  void run() {
    eps_ = 1.0;
    for (int i = 0; i < 52; ++i) eps_ *= 0.5;
    const i32 k = c_.selector;
    if (w_ == 2 && (k == 2 || k == -2)) {
      // CG has no complex form: the request is answered at once.
      c_.status = complex_cg_request;
      c_.refactor = true;
      return;
    }
    if (k == 2 || k == -2) {
      cg();
    } else {
      cgs();
    }
  }

 private:
  // ---- shared pieces
  void product(const double* in, double* out, double* scratch) {
    if (w_ == 2) {
      amuxy<zcomplex>(trans_, m_, gate_, Az_, reinterpret_cast<const zcomplex*>(in), reinterpret_cast<zcomplex*>(out),
                      reinterpret_cast<zcomplex*>(scratch));
    } else {
      amuxy<double>(trans_, m_, gate_, A_, in, out, scratch);
    }
  }

  // out := M^-1 in for all columns; false when the solve reported a failure.
  bool precondition(const double* in, double* out) {
    SolveCall s = c_.solve;
    s.nrhs = m_;
    s.x = out;
    s.b = const_cast<double*>(in);
    return solve_velquor(s) == Status::ok;
  }

  void column_norms(const double* v, double* out) {
    for (i32 i = 0; i < m_; ++i) out[i] = dot(nw_, v + static_cast<i64>(i) * nw_, v + static_cast<i64>(i) * nw_);
  }

  // sqrt(max_i |d_i|^2 / |x0_i|^2); ratios that are not numbers are skipped.
  double error_measure(const double* d, const double* x0norm) {
    double worst = 0.0;
    for (i32 i = 0; i < m_; ++i) {
      const double* di = d + static_cast<i64>(i) * nw_;
      const double ratio = dot(nw_, di, di) / x0norm[i];
      if (!std::isnan(ratio) && ratio > worst) worst = ratio;
    }
    return std::sqrt(worst);
  }

  // Stopping tests after a pass; returns true when the call ends.
  bool stop(double err, i32 count, bool exact_stagnation_test) {
    if (err < tol_) {
      c_.status = cgs_status::converged;
      return true;
    }
    if (err > static_cast<double>(limit_)) {
      c_.status = cgs_status::diverged;
      return true;
    }
    if (!std::isnan(err)) smallest_ = std::min(smallest_, err);
    const bool at_test = exact_stagnation_test ? count == stagnation_at_ : count >= stagnation_at_;
    if (at_test && smallest_ > std::sqrt(tol_)) {
      c_.status = cgs_status::stagnated;
      return true;
    }
    if (count >= max_count_) {
      c_.status = cgs_status::iteration_limit;
      return true;
    }
    return false;
  }

  void finish_converged() {
    if (c_.copy_flag != 0) std::copy(c_.x, c_.x + Xd_, c_.b);
  }
  void finish_failed() { c_.refactor = true; }
  void finish_solve_failure() {
    c_.error = Status::cgs_failed;
    c_.refactor = true;
  }

  // ---- CG
  void cg() {
    const i64 needed = 3 * X_ + 8 * static_cast<i64>(m_) + static_cast<i64>(gate_.threads) * m_;
    if (c_.work == nullptr || c_.work_len < needed) {
      c_.status = cgs_status::bad_work_length;
      c_.error = Status::work_too_small;
      c_.refactor = true;
      return;
    }
    double* w = c_.work;
    double* r = w;
    double* z = w + X_;
    double* p = w + 2 * X_;
    double* x0norm = w + 3 * X_;
    double* rho_prev = w + 3 * X_ + 7 * m_;
    double* scratch = w + 3 * X_ + 8 * m_;
    double* x = c_.x;

    std::copy(x, x + X_, z);
    product(z, r, scratch);
    for (i64 i = 0; i < X_; ++i) r[i] = c_.b[i] - r[i];
    std::fill(p, p + X_, 0.0);
    std::fill(rho_prev, rho_prev + m_, 0.0);
    i32 count = 1;
    column_norms(x, x0norm);

    for (;;) {
      if (!precondition(r, z)) {
        finish_solve_failure();
        c_.iterations = count;
        return;
      }
      const double err = error_measure(z, x0norm);
      // p := z + beta p, beta = rho / rho_prev.
      for (i32 i = 0; i < m_; ++i) {
        const i64 o = static_cast<i64>(i) * n_;
        const double rho = dot(n_, z + o, r + o);
        const double beta = rho_prev[i] != 0.0 || std::isnan(rho_prev[i]) ? rho / rho_prev[i] : 1.0;
        rho_prev[i] = rho;
        par_static<i64>(n_, [&](i64 b, i64 e) {
          for (i64 j = b; j < e; ++j) p[o + j] = beta * p[o + j] + z[o + j];
        });
      }
      double* ap = z;
      product(p, ap, scratch);
      bool breakdown = false;
      for (i32 i = 0; i < m_ && !breakdown; ++i) {
        const i64 o = static_cast<i64>(i) * n_;
        const double rho = rho_prev[i];
        const double pi = dot(n_, p + o, ap + o);
        if (100.0 * eps_ * std::fabs(rho) >= std::fabs(pi)) {
          breakdown = true;
          break;
        }
        const double alpha = rho / pi;
        axpy(n_, alpha, p + o, x + o);
        axpy(n_, -alpha, ap + o, r + o);
      }
      count += 1;
      if (breakdown) {
        // A vanishing p^T A p ends the iteration; it is convergence only when
        // the residual of this pass already met the tolerance, and then the
        // count restarts at 0 (a zero right-hand side converges with count 0).
        c_.iterations = count;
        if (err < tol_) {
          c_.iterations = 0;
          c_.status = cgs_status::converged;
          finish_converged();
        } else {
          c_.status = cgs_status::cg_breakdown;
          finish_failed();
        }
        return;
      }
      if (stop(err, count, false)) break;
    }
    c_.iterations = count;
    if (c_.status == cgs_status::converged) {
      finish_converged();
    } else {
      finish_failed();
    }
  }

  // ---- CGS
  void cgs() {
    const i64 L = w_ * cgs_work_length(n_, m_, std::max(c_.threads, 1));  // doubles
    if (c_.work == nullptr || c_.work_len != L) {
      c_.status = cgs_status::bad_work_length;
      c_.error = Status::work_too_small;
      c_.refactor = true;
      return;
    }
    double* w = c_.work;
    double* rt = w;
    double* in = w + Xd_;
    double* p = w + 2 * Xd_;
    double* q = w + 3 * Xd_;
    double* v = w + 4 * Xd_;
    double* shadow = w + 5 * Xd_;
    double* scal = w + 6 * Xd_;
    double* x0norm = w + 6 * Xd_ + 7 * w_ * m_;
    double* scratch = w + 6 * Xd_ + 8 * w_ * m_;
    double* x = c_.x;
    c_.status = 0;
    std::fill(w + Xd_, w + L, 0.0);

    column_norms(x, x0norm);
    product(x, p, scratch);
    for (i64 i = 0; i < Xd_; ++i) p[i] = c_.b[i] - p[i];
    if (!precondition(p, rt)) {
      finish_solve_failure();
      return;
    }
    const double err0 = error_measure(rt, x0norm);
    if (err0 < tol_) {
      axpy(Xd_, 1.0, rt, x);
      c_.iterations = 1;
      finish_converged();
      return;
    }
    std::copy(rt, rt + Xd_, shadow);
    CgsKernel kern;
    kern.m = m_;
    kern.n = n_;
    kern.rt = rt;
    kern.x = x;
    kern.q = q;
    kern.p = p;
    kern.v = v;
    kern.shadow = shadow;
    kern.scal = scal;
    kern.complex_values = w_ == 2;
    i32 count = 0;
    i32 status = 0;
    cgs_i(kern, status, count);

    for (;;) {
      cgs_a(kern, status, count);
      c_.iterations = count;
      if (status != 0) return breakdown(status);
      product(p, in, scratch);
      if (!precondition(in, v)) {
        finish_solve_failure();
        return;
      }
      cgs_b(kern, status, count);
      if (status != 0) return breakdown(status);
      const double err = error_measure(v, x0norm);
      if (err < tol_) {
        c_.status = cgs_status::converged;
        finish_converged();
        return;
      }
      product(v, in, scratch);
      if (!precondition(in, v)) {
        finish_solve_failure();
        return;
      }
      axpy(Xd_, -1.0, v, rt);
      if (stop(err, count, true)) break;
    }
    if (c_.status == cgs_status::converged) {
      finish_converged();
    } else {
      finish_failed();
    }
  }

  void breakdown(i32 status) {
    c_.status = status;
    finish_failed();
  }

  CgsCall& c_;
  const i32 n_;
  const i32 m_;
  const i64 X_;   // values of a vector set
  const i32 w_;   // doubles per value: 1 real, 2 complex
  const i64 Xd_;  // doubles of a vector set
  const i64 nw_;  // doubles of one column
  const double tol_;
  const i32 limit_;
  const i32 max_count_;
  const i32 stagnation_at_;
  double eps_ = 0.0;
  double smallest_ = 1e30;
  ParGate gate_;
  CsrRef<double> A_;
  CsrRef<zcomplex> Az_;
  i32 trans_ = 0;
};

}  // namespace

i64 cgs_work_length(i32 n, i32 m, i32 threads) {
  const i64 X = static_cast<i64>(n) * m;
  return 6 * X + 9 * static_cast<i64>(m) + 2 * static_cast<i64>(threads) * m;
}

void pre_cgs_velquor(CgsCall& call) {
  call.iterations = 0;
  call.error = Status::ok;
  call.refactor = false;
  Iteration it(call);
  it.run();
}

}  // namespace velquor
