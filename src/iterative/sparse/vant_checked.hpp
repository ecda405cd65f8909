// The check of the matrix record that a caller hands to an iterative method
// or to a preconditioner set-up: a record the consistency checker rejects is
// refused before anything reads it, once per call.
#pragma once

#include "iterative/vant.hpp"

namespace velquor::vant {

/// smat_is_consistent's verdict without its messages, plus values: true when
/// the row starts begin at 0, increase strictly (a row without entries counts
/// as not increasing) and end at nnz, every row's column indices increase
/// strictly within 0..n-1, a symmetric record holds only its upper triangle
/// with every row's diagonal, and the record carries values when it has
/// entries.  One pass over ia and ja, O(m + nnz); it reads ja only within the
/// entries the checked row starts give.
bool smat_usable(const smat* A) noexcept;

/// Refuses (the checker's own messages, then "<who>: Matrix not consistent!"
/// in the log, and a PreconditionError) a record smat_usable rejects.
void require_usable(const smat* A, const char* who);

/// The matrix whose embedded operator op is (an smat's own, or one copied
/// with the matrix), or NULL for any other operator.
const smat* operator_matrix(const linop* op) noexcept;

/// Marks the calling thread as inside an iterative method, a preconditioner
/// set-up or an application of a preconditioner while it lives.  The
/// outermost such scope of a thread checks the matrix it is given (none for
/// an application) with require_usable; the scopes inside it, the inner
/// set-ups and solves of the composite kinds on matrices the library made,
/// check nothing.  So a call checks its caller's record once.  A refused
/// check leaves the thread as it was.
class CallerMatrix {
 public:
  CallerMatrix(const smat* A, const char* who);
  ~CallerMatrix();
  CallerMatrix(const CallerMatrix&) = delete;
  CallerMatrix& operator=(const CallerMatrix&) = delete;
};

}  // namespace velquor::vant

// The exported adapter of a set-up (first argument of type T, the matrix
// second): the caller's matrix is checked once, then the core set-up runs;
// a refusal or a failure returns 0.
#define VANT_ADAPT_SETUP(T, name)                                                          \
  VELQUOR_EXPORT int name(T *P, smat *A) {                                                 \
    return ::velquor::vant::guard<int>(0, [&]() -> int {                                   \
      const ::velquor::vant::CallerMatrix checked(A, #name);                               \
      return ::velquor::vant::name(P, A);                                                  \
    });                                                                                    \
  }
