// Example: solve A x = b for a matrix read from a Matrix Market file.
//
//   velquor_example FILE [TYPE]
//
// TYPE is the matrix type (default: 2 for symmetric files, 11 otherwise).
// The program runs analysis (11), factorization (22) and solve (33) with
// message level 1 and prints the scaled residual
// ||A x - b|| / (||A|| ||x|| + ||b||) for b = A * ones.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "matrix_market.hpp"
#include "velquor.h"

using vqsupport::Csr;
using vqsupport::Layout;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.mtx [matrix_type]\n", argv[0]);
    return 2;
  }
  Csr probe = vqsupport::read_matrix_market(argv[1], Layout::full);
  int type = argc > 2 ? std::atoi(argv[2]) : (probe.symmetric ? 2 : 11);
  const bool upper = type == 2 || type == -2 || type == 4 || type == -4 || type == 6;
  Csr A = upper ? vqsupport::read_matrix_market(argv[1], Layout::upper) : probe;
  const int n = A.n;
  std::printf("matrix %s: n = %d, stored entries = %lld, type %d\n", argv[1], n,
              static_cast<long long>(A.nnz()), type);

  std::array<void*, 64> handle{};
  std::array<int, 64> iparam{};
  std::array<double, 64> dparam{};
  int solver = 0, error = 0;
  velquorinit(handle.data(), &type, &solver, iparam.data(), dparam.data(), &error);

  // b = A * ones, so the exact solution is known.
  std::vector<double> ones(static_cast<std::size_t>(n), 1.0), b(static_cast<std::size_t>(n)),
      x(static_cast<std::size_t>(n), 0.0), y(static_cast<std::size_t>(n));
  double nb_norm = 0, nr = 0;
  int rtype = type == 1 ? 11 : type;
  velquor_residual(&rtype, &n, A.a.data(), A.ia.data(), A.ja.data(), ones.data(), ones.data(),
                   b.data(), &nb_norm, &nr);

  int mfs = 1, mnum = 1, nb = 1, level = 1, idummy = 0;
  std::vector<int> perm(static_cast<std::size_t>(n), 0);
  int status = 0;
  for (int phase : {11, 22, 33}) {
    velquor(handle.data(), &mfs, &mnum, &type, &phase, &n, A.a.data(), A.ia.data(), A.ja.data(),
            perm.data(), &nb, iparam.data(), &level, b.data(), x.data(), &error, dparam.data());
    std::printf("phase %d: error %d\n", phase, error);
    if (error != 0) {
      status = 1;
      break;
    }
  }
  if (status == 0) {
    // Scaled residual with the infinity-norm of A (largest row sum).
    double anorm = 0, xnorm = 0, bnorm = 0, rnorm = 0;
    velquor_residual(&rtype, &n, A.a.data(), A.ia.data(), A.ja.data(), b.data(), x.data(), y.data(),
                     &bnorm, &rnorm);
    std::vector<double> rowsum(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i)
      for (int k = A.ia[i] - 1; k < A.ia[i + 1] - 1; ++k) {
        rowsum[i] += std::fabs(A.a[k]);
        if (upper && A.ja[k] - 1 != i) rowsum[A.ja[k] - 1] += std::fabs(A.a[k]);
      }
    for (double r : rowsum) anorm = std::fmax(anorm, r);
    for (int i = 0; i < n; ++i) xnorm += x[i] * x[i];
    xnorm = std::sqrt(xnorm);
    std::printf("scaled residual ||Ax-b|| / (||A|| ||x|| + ||b||) = %.3e\n",
                rnorm / (anorm * xnorm + bnorm));
  }
  int phase = -1;
  velquor(handle.data(), &mfs, &mnum, &type, &phase, &n, A.a.data(), A.ia.data(), A.ja.data(), &idummy,
          &nb, iparam.data(), &level, b.data(), x.data(), &error, dparam.data());
  return status;
}
