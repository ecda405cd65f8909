// Stand-in for the iterative library's handle on the direct solver, for the
// coarsest levels of the multilevel methods and the direct sub-problems of
// XFSAI until the handle itself is built.  Every function here is a weak
// definition: the handle's own definitions replace them at link time, after
// which this file is to be removed.
//
// It drives the public solver entry through phases 11, 22, 33 and -1 on a
// 1-based copy of the pattern (the caller's arrays are not shifted), matrix
// type -2 for a real symmetric smat and 11 for a real general one, with the
// thread count of OMP_NUM_THREADS (one thread when unset).
// Errors of the public entry are reported and returned, never fatal.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "VANT/corelib/vant_multilevel.hpp"
#include "common/export.hpp"

// The public solver entry and its init entry, by their Fortran spellings.
extern "C" {
void velquor_(void* handle, const int* max_fac_store, const int* matrix_number, const int* matrix_type,
              const int* phase, const int* n, double* a, int* ia, int* ja, int* perm, const int* nb, int* iparam,
              const int* message_level, double* b, double* x, int* error, double* dparam);
void velquorinit_(void* handle, const int* matrix_type, const int* solver, int* iparam, double* dparam, int* error);
}

namespace velquor::vant {
namespace {

struct InterimDirect {
  void* handle[64];
  int iparam[64];
  double dparam[64];
  int matrix_type;
  int n;
  std::vector<int> ia, ja;
  std::vector<double> a;
};

int call(InterimDirect* h, int phase, double* b, double* x, int nb = 1) {
  const int one = 1, msg = 0;
  int error = 0;
  ::velquor_(h->handle, &one, &one, &h->matrix_type, &phase, &h->n, h->a.data(), h->ia.data(), h->ja.data(), nullptr,
            &nb, h->iparam, &msg, b, x, &error, h->dparam);
  return error;
}

InterimDirect* factorize(const smat* A) {
  VANT_REQUIRE(A != nullptr, "A != ((void *)0)");
  VANT_REQUIRE(A->m == A->n && A->is_complex == 0 && A->a != nullptr, "a square real A with values");
  auto* h = new InterimDirect();
  std::unique_ptr<InterimDirect> owner(h);
  h->matrix_type = A->sym ? -2 : 11;
  h->n = static_cast<int>(A->m);
  const int solver = 0;
  int error = 0;
  ::velquorinit_(h->handle, &h->matrix_type, &solver, h->iparam, h->dparam, &error);
  const char* env = std::getenv("OMP_NUM_THREADS");
  // The iterative core runs in the caller's thread: without a count the
  // coarse factorization takes one thread too, not the runtime's default.
  h->iparam[2] = env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : 1;
  const std::int32_t nnz = A->ia[A->m];
  h->ia.resize(A->m + 1);
  for (std::uint32_t i = 0; i <= A->m; ++i) h->ia[i] = A->ia[i] + 1;
  h->ja.resize(static_cast<std::size_t>(nnz));
  for (std::int32_t k = 0; k < nnz; ++k) h->ja[k] = A->ja[k] + 1;
  h->a.assign(A->a, A->a + nnz);
  double dummy = 0.0;
  if ((error = call(h, 11, &dummy, &dummy)) != 0) refuse("VELQUOR error in analysis: %d", error);
  if ((error = call(h, 22, &dummy, &dummy)) != 0) {
    double d2 = 0.0;
    call(h, -1, &d2, &d2);
    refuse("VELQUOR error in factorization: %d", error);
  }
  return owner.release();
}

}  // namespace
}  // namespace velquor::vant

extern "C" {

__attribute__((weak)) VELQUOR_EXPORT direct_factorization* direct_factorize(smat* A) {
  return velquor::vant::guard<direct_factorization*>(
      nullptr, [&] { return reinterpret_cast<direct_factorization*>(velquor::vant::factorize(A)); });
}

__attribute__((weak)) VELQUOR_EXPORT int direct_solve(direct_factorization* h, vec* x, vec* b) {
  if (h == nullptr || x == nullptr || b == nullptr) return -1;
  auto* d = reinterpret_cast<velquor::vant::InterimDirect*>(h);
  if (x->n != static_cast<std::uint32_t>(d->n) || b->n != x->n || x->is_complex || b->is_complex) return -1;
  std::vector<double> rhs(b->v, b->v + b->n);
  const int error = velquor::vant::call(d, 33, rhs.data(), x->v);
  if (error != 0) _vant_print_error_msg("VELQUOR error in solution: %d", error);
  return error;
}

__attribute__((weak)) VELQUOR_EXPORT void direct_free(direct_factorization* h) {
  if (h == nullptr) return;
  auto* d = reinterpret_cast<velquor::vant::InterimDirect*>(h);
  double dummy = 0.0;
  velquor::vant::call(d, -1, &dummy, &dummy);
  delete d;
}

__attribute__((weak)) VELQUOR_EXPORT int direct_fact_solve(smat* A, vec* x, vec* b) {
  direct_factorization* h = direct_factorize(A);
  if (h == nullptr) return -1;
  const int result = direct_solve(h, x, b);
  direct_free(h);
  return result;
}

}  // extern "C"
