// Example: solve A x = b for a matrix read from a Matrix Market file.
//
//   velquor_example FILE [TYPE]
//
// TYPE is the matrix type.  Without it the file's header decides: real
// symmetric 2 (and -2 when the factorization finds A not positive definite),
// complex Hermitian 4 (and -4 likewise), complex symmetric 6, any other real
// matrix 11 and any other complex one 13.  The symmetric and Hermitian types
// take the upper triangle of the matrix, also from a file stored in general
// form.  The program runs analysis (11), factorization (22) and solve (33)
// with message level 1 for b = A * ones and prints the normwise backward
// error ||b - A x|| / (||A|| ||x|| + ||b||) (infinity norms) of x against the
// whole matrix of the file, and the largest |x_i - 1|.
//
// It exits with 0 when every phase returned 0, 1 when a phase failed and 2
// when the file or the type cannot be used.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <type_traits>
#include <vector>

#include "matrix_market.hpp"
#include "numerics.hpp"
#include "velquor.h"

using vqsupport::Csr;
using vqsupport::Layout;

namespace {

bool is_complex_type(int t) { return t == 3 || t == 4 || t == -4 || t == 6 || t == 13; }
bool is_upper_type(int t) { return t == 2 || t == -2 || t == 4 || t == -4 || t == 6; }
bool is_known_type(int t) {
  return t == 1 || t == 2 || t == -2 || t == 11 || is_complex_type(t);
}

template <typename T>
using Sparse = vqsupport::TypedCsr<T>;

// The solver takes complex values as (re, im) pairs of doubles, which is how
// std::complex<double> lays them out.
template <typename T>
double* values(std::vector<T>& v) {
  return reinterpret_cast<double*>(v.data());
}

template <typename T>
int solve(const Csr& file, int type, bool fall_back_to_indefinite) {
  const Sparse<T> full = vqsupport::typed_csr<T>(file, false);
  const vqsupport::CsrView<T> whole{full.n, full.ia.data(), full.ja.data(), full.a.data()};
  const int n = full.n;
  const std::vector<T> ones(static_cast<std::size_t>(n), T(1));
  std::vector<T> b = vqsupport::multiply(whole, ones.data()), x(static_cast<std::size_t>(n), T(0));

  for (;;) {
    Sparse<T> A = is_upper_type(type) ? vqsupport::typed_csr<T>(file, true) : full;
    std::printf("matrix type %d, %lld entries given to the solver\n", type,
                static_cast<long long>(A.ja.size()));
    std::array<void*, 64> handle{};
    std::array<int, 64> iparam{};
    std::array<double, 64> dparam{};
    int solver = 0, error = 0;
    velquorinit(handle.data(), &type, &solver, iparam.data(), dparam.data(), &error);

    int mfs = 1, mnum = 1, nb = 1, level = 1, idummy = 0;
    std::vector<int> perm(static_cast<std::size_t>(n), 0);
    int failed_phase = 0;
    for (int phase : {11, 22, 33}) {
      velquor(handle.data(), &mfs, &mnum, &type, &phase, &n, values(A.a), A.ia.data(), A.ja.data(),
              perm.data(), &nb, iparam.data(), &level, values(b), values(x), &error, dparam.data());
      std::printf("phase %d: error %d\n", phase, error);
      if (error != 0) {
        failed_phase = phase;
        break;
      }
    }
    const int failure = error;
    int phase = -1;
    velquor(handle.data(), &mfs, &mnum, &type, &phase, &n, values(A.a), A.ia.data(), A.ja.data(),
            &idummy, &nb, iparam.data(), &level, values(b), values(x), &error, dparam.data());

    if (failed_phase == 22 && failure == VELQUOR_ERR_NUMERICAL && fall_back_to_indefinite &&
        (type == 2 || type == 4)) {
      std::printf("A is not positive definite: solving it as type %d instead\n", -type);
      type = -type;
      fall_back_to_indefinite = false;
      continue;
    }
    if (failed_phase != 0) return 1;

    // The backward error against the whole matrix of the file: for a
    // symmetric type given a general file it also shows whether the file's
    // matrix was symmetric.
    const double berr = vqsupport::scaled_residual(whole, x.data(), b.data());
    double xerr = 0;
    for (const T& xi : x) xerr = std::max(xerr, vqsupport::magnitude(xi - T(1)));
    std::printf("backward error ||b - A x|| / (||A|| ||x|| + ||b||) = %.3e\n", berr);
    std::printf("largest |x_i - 1| = %.3e (the exact solution is all ones)\n", xerr);
    if (berr > 1e-14 && iparam[VELQUOR_IPARAM_REFINEMENT_STEPS - 1] == 0)
      std::printf("no refinement step ran: iparam(8) > 0 refines every solve\n");
    return 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s FILE.mtx [matrix_type]\n", argv[0]);
    return 2;
  }
  Csr file;
  try {
    file = vqsupport::read_matrix_market(argv[1], Layout::full);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 2;
  }
  if (file.m != file.n) {
    std::fprintf(stderr, "%s: the matrix is %d x %d; the solver takes square matrices\n", argv[0],
                 file.m, file.n);
    return 2;
  }
  int type;
  bool fall_back = false;
  if (argc > 2) {
    char* end = nullptr;
    const long t = std::strtol(argv[2], &end, 10);
    type = static_cast<int>(t);
    if (*argv[2] == '\0' || *end != '\0' || !is_known_type(type)) {
      std::fprintf(stderr, "%s: %s is not a matrix type (1, 2, -2, 11, 3, 4, -4, 6, 13)\n",
                   argv[0], argv[2]);
      return 2;
    }
    if (is_complex_type(type) != file.is_complex) {
      std::fprintf(stderr, "%s: type %d is for %s matrices, and %s holds a %s one\n", argv[0], type,
                   is_complex_type(type) ? "complex" : "real", argv[1],
                   file.is_complex ? "complex" : "real");
      return 2;
    }
  } else if (file.is_complex) {
    type = file.hermitian ? 4 : file.symmetric && !file.skew ? 6 : 13;
    fall_back = type == 4;
  } else {
    type = file.symmetric && !file.skew ? 2 : 11;
    fall_back = type == 2;
  }
  std::printf("matrix %s: n = %d, %s, %lld entries in the whole matrix\n", argv[1], file.n,
              file.is_complex ? "complex" : "real", static_cast<long long>(file.nnz()));
  return file.is_complex ? solve<std::complex<double>>(file, type, fall_back)
                         : solve<double>(file, type, fall_back);
}
