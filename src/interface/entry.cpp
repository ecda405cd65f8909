// Public entry points: the bodies and every exported spelling.
#include <cstdint>

#include "common/control_words.hpp"
#include "common/entry_guard.hpp"
#include "common/name_forms.hpp"
#include "common/threads.hpp"
#include "interface/diagonal.hpp"
#include "interface/driver.hpp"
#include "interface/handle.hpp"
#include "interface/init.hpp"
#include "interface/params.hpp"
#include "interface/schur_entries.hpp"

namespace {
/// The one constant the driver hands on to every routine that releases or
/// tests slots.
const std::int64_t unallocated_mark_value = velquor::unallocated_mark;

}  // namespace

// The spelling `velquor` cannot live beside the namespace `velquor` at global
// scope in C++; C linkage keeps every symbol name as it is.
namespace velquor_abi {
extern "C" {

// Entry that takes the unallocated mark from its caller, where velquor_f_ supplies its own. It
// goes straight to the driver: no answer to phases -2 and -3, no diagonal shortcut, and no zeroing
// of error first, so a caller must not count on those steps here. The function try block covers
// the whole body, because an exception must not unwind into a C or Fortran caller; the handler
// gets the error pointer to leave a status there instead.
VELQUOR_EXPORT void velquor_ccc_(void* handle, const std::int32_t* max_fac_store, const std::int32_t* matrix_number,
                                 const std::int32_t* matrix_type, const std::int32_t* phase, const std::int32_t* n,
                                 double* a, std::int32_t* ia, std::int32_t* ja, std::int32_t* perm,
                                 const std::int32_t* nb, std::int32_t* iparam, const std::int32_t* message_level,
                                 double* b, double* x, std::int32_t* error, const std::int64_t* unallocated,
                                 double* dparam) try {
  // The scope object needs a name: an unnamed temporary would end at the semicolon, before the
  // driver runs. It is declared first so that it outlives everything built after it in this body.
  const velquor::ThreadScope threads(velquor::par(iparam, velquor::ipm::threads));
  // The values are matched by position only. Neighbours such as matrix_number, matrix_type, phase
  // and n share one pointer type, so swapping two of them would still compile. Keep this order the
  // same as in velquor_f_.
  const velquor::SolverArgs args{handle, max_fac_store, matrix_number, matrix_type, phase, n, a, ia,
                                 ja, perm, nb, iparam, message_level, b, x, error, unallocated,
                                 dparam};
  velquor::velquor_ccc(args);
} VELQUOR_CATCH(velquor::fail_with_status(error, velquor::memory_error, velquor::internal_error))

VELQUOR_EXPORT void velquor_f_(void* handle, const std::int32_t* max_fac_store, const std::int32_t* matrix_number,
                               const std::int32_t* matrix_type, const std::int32_t* phase, const std::int32_t* n,
                               double* a, std::int32_t* ia, std::int32_t* ja, std::int32_t* perm,
                               const std::int32_t* nb, std::int32_t* iparam, const std::int32_t* message_level,
                               double* b, double* x, std::int32_t* error, double* dparam) try {
  *error = 0;
  // Phase -2 is answered without the driver: 18 goes into error and 23 into the iparam entry. The
  // entry is overwritten in the caller's own array, so a caller that reuses iparam for a later
  // phase must set it again. A nonzero error after this phase is the answer, not a failed solve.
  if (*phase == -2) {
    *error = 18;
    // This write is why iparam must be a valid array even for this phase; phase -3 below touches
    // only error.
    velquor::par(iparam, velquor::ipm::use_caller_values) = 23;
    return;
  }
  // Phase -3 likewise answers through error alone, with 500000, and returns before the thread
  // count is read from iparam.
  if (*phase == -3) {
    *error = 500000;
    return;
  }
  // Every parallel region and BLAS call of this call runs on iparam(3) threads.
  const velquor::ThreadScope threads(velquor::par(iparam, velquor::ipm::threads));
  // This signature has no mark argument, so the address of the file's constant takes its place.
  // That constant has static storage, so the pointer stays valid after the call returns.
  const velquor::SolverArgs args{handle, max_fac_store, matrix_number, matrix_type, phase, n, a, ia,
                                 ja, perm, nb, iparam, message_level, b, x, error, &unallocated_mark_value,
                                 dparam};
  // A true result means the call is finished, so neither the later test nor the driver runs. If
  // the shortcut writes no status, the 0 stored at the top is what the caller sees.
  if (velquor::try_diagonal_shortcut(args)) return;
  // Phase 33 returns the driver's error like every other phase, also in
  // direct mode without CG/CGS.  The driver runs here (not through
  // velquor_ccc_): a phase reaches the kernels in few calls.
  if (velquor::handled_before_direct_path(args)) return;
  // Reached only when both tests above returned false. The driver object is destroyed before the
  // thread scope, since locals go in reverse order of declaration. Nothing returned by run() is
  // read here; the caller learns the outcome through the pointers in args.
  velquor::DriverCall call(args);
  call.run();
} VELQUOR_CATCH(velquor::fail_with_status(error, velquor::memory_error, velquor::internal_error))

VELQUOR_EXPORT void velquorinit_f_(void* handle, const std::int32_t* matrix_type, const std::int32_t* solver,
                                   std::int32_t* iparam, double* dparam, std::int32_t* error) try {
  // matrix_type, solver and error are dereferenced before the call, so all three must point to
  // valid integers; handle, iparam and dparam are passed on as pointers.
  velquor::velquorinit(handle, *matrix_type, *solver, iparam, dparam, *error);
} VELQUOR_CATCH(velquor::fail_with_status(error, velquor::memory_error, velquor::internal_error))

// Schur-complement entries (interface/schur_entries.hpp).
VELQUOR_EXPORT void velquor_get_schurcomp_(void* handle, const std::int32_t* max_fac_store,
                                           const std::int32_t* matrix_number, const std::int32_t* matrix_type,
                                           double* values, std::int32_t* iS, std::int32_t* jS) try {
  // This signature has no error argument, so the handler can only report a message. A caller gets
  // no status that tells filled arrays from a failed call, unlike velquor_add_schurcomp_, which
  // returns one in error.
  velquor::get_schur(handle, *max_fac_store, *matrix_number, *matrix_type, values, iS, jS);
} VELQUOR_CATCH(velquor::fail_with_message())

VELQUOR_EXPORT void velquor_add_schurcomp_(const std::int32_t* i1, const std::int32_t* j1, const std::int32_t* i2,
                                           const std::int32_t* j2, const double* alpha, const double* beta,
                                           double* C, const std::int32_t* ldc, void* handle,
                                           const std::int32_t* max_fac_store, const std::int32_t* matrix_number,
                                           const std::int32_t* matrix_type, std::int32_t* error) try {
  *error = velquor::add_schur(*i1, *j1, *i2, *j2, alpha, beta, C, *ldc, handle, *max_fac_store, *matrix_number,
                              *matrix_type);
} VELQUOR_CATCH(velquor::fail_with_status(error, velquor::memory_error, velquor::internal_error))

VELQUOR_EXPORT void velquor_exist_parallel_f_(void) try {
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void velquor_ipopt_newinterface_f_(void) try {
} VELQUOR_CATCH(velquor::fail_with_message())

void velquor_residual_f_(const std::int32_t* type, const std::int32_t* n, double* a, std::int32_t* ia,
                         std::int32_t* ja, double* b, double* x, double* y, double* norm_b,
                         double* norm_res);

// Every other spelling forwards to its body.
// The solver spellings are other names of velquor_f_ itself (no call in
// between).
#define VQ_SOLVER(name)                                                                                           \
  VELQUOR_EXPORT void name(void* h, const std::int32_t* mfs, const std::int32_t* mnum, const std::int32_t* mtype, \
                           const std::int32_t* phase, const std::int32_t* n, double* a, std::int32_t* ia,         \
                           std::int32_t* ja, std::int32_t* perm, const std::int32_t* nb, std::int32_t* iparam,    \
                           const std::int32_t* msglvl, double* b, double* x, std::int32_t* error,                 \
                           double* dparam) __attribute__((alias("velquor_f_")));
// Unlike the solver spellings, these are real functions that call the body. They need no try block
// of their own, because velquorinit_f_ has one.
#define VQ_INIT(name)                                                                                            \
  VELQUOR_EXPORT void name(void* h, const std::int32_t* mtype, const std::int32_t* solver, std::int32_t* iparam, \
                           double* dparam, std::int32_t* error) {                                                \
    velquorinit_f_(h, mtype, solver, iparam, dparam, error);                                                     \
  }
// An alias needs its target defined in the same translation unit, and velquor_residual_f_ is only
// declared here, so these spellings must call it. In this macro nb and nr are the two norm
// outputs, not a count of right-hand sides.
#define VQ_RESIDUAL(name)                                                                               \
  VELQUOR_EXPORT void name(const std::int32_t* t, const std::int32_t* n, double* a, std::int32_t* ia,   \
                           std::int32_t* ja, double* b, double* x, double* y, double* nb, double* nr) { \
    velquor_residual_f_(t, n, a, ia, ja, b, x, y, nb, nr);                                              \
  }
// Forwards the seven arguments in the body's order, with the handle first.
#define VQ_GET_SCHUR(name)                                                                                        \
  VELQUOR_EXPORT void name(void* h, const std::int32_t* mfs, const std::int32_t* mnum, const std::int32_t* mtype, \
                           double* values, std::int32_t* iS, std::int32_t* jS) {                                  \
    velquor_get_schurcomp_(h, mfs, mnum, mtype, values, iS, jS);                                                  \
  }
// Here the handle comes ninth, after ldc, not first as in the other entries. The four index
// pointers i1, j1, i2, j2 share a type, so only their order keeps them apart.
#define VQ_ADD_SCHUR(name)                                                                                      \
  VELQUOR_EXPORT void name(const std::int32_t* i1, const std::int32_t* j1, const std::int32_t* i2,              \
                           const std::int32_t* j2, const double* alpha, const double* beta, double* C,          \
                           const std::int32_t* ldc, void* h, const std::int32_t* mfs, const std::int32_t* mnum, \
                           const std::int32_t* mtype, std::int32_t* error) {                                    \
    velquor_add_schurcomp_(i1, j1, i2, j2, alpha, beta, C, ldc, h, mfs, mnum, mtype, error);                    \
  }
// The body it calls is empty, so each of these spellings can be linked and called but has no
// effect.
#define VQ_EXIST_PARALLEL(name) \
  VELQUOR_EXPORT void name(void) { velquor_exist_parallel_f_(); }
// Same as above: the call reaches an empty body and returns.
#define VQ_IPOPT(name) \
  VELQUOR_EXPORT void name(void) { velquor_ipopt_newinterface_f_(); }

// Each list applies its macro once per spelling. The macros bring their own semicolon or function
// body, so the lists need no separators. A body's own name must stay out of its list, or it would
// be defined twice. The alias string "velquor_f_" matches the symbol only because C linkage leaves
// the name unmangled.
VELQUOR_SOLVER_NAMES(VQ_SOLVER)
VELQUOR_INIT_NAMES(VQ_INIT)
VELQUOR_RESIDUAL_NAMES(VQ_RESIDUAL)
VELQUOR_GET_SCHUR_NAMES(VQ_GET_SCHUR)
VELQUOR_ADD_SCHUR_NAMES(VQ_ADD_SCHUR)
VELQUOR_EXIST_PARALLEL_NAMES(VQ_EXIST_PARALLEL)
VELQUOR_IPOPT_NAMES(VQ_IPOPT)

// Handle and control-block services.
VELQUOR_EXPORT void getj8_comi_(std::int64_t* out, const std::int32_t* slot) try {
  *out = velquor::get_j8(slot, 1);
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void setj8_comi_(const std::int64_t* value, std::int32_t* slot) try {
  // A 64-bit value spans two 32-bit words, so slot must have room for both. It uses the same
  // position 1 that getj8_comi_ reads, so the two must change together.
  velquor::set_j8(slot, 1, *value);
} VELQUOR_CATCH(velquor::fail_with_message())
VELQUOR_EXPORT void clean_fact_fc_(std::int64_t* record, const std::int64_t* /*mark*/) try {
  // The second argument keeps its place in the signature for callers that pass it, but its value
  // does not affect the release.
  velquor::clean_fact(record);
} VELQUOR_CATCH(velquor::fail_with_message())

}  // extern "C"
}  // namespace velquor_abi
