// DUMMY: the identity preconditioner (both solves copy their input).
#include <cstdlib>

#include "iterative/krylov/vant_krylov.hpp"
#include "common/export.hpp"
#include "velquor_vant.h"

#define VANT_SOURCE "src/iterative/precond/precon_dummy.cpp"

extern "C" {

/// Class record: the two parameters are kept for callers; the kind reads
/// neither.
const Precon dummy_class = {
    "DUMMY", ::precon_dummy, ::precon_dummy, ::precon_dummy_create, nullptr, ::precon_dummy_free, nullptr, nullptr,
    {0.001}, {20}, 0, 0, nullptr};

}  // extern "C"

namespace velquor::vant {

Precon* precon_dummy_create() { return precon_from_class(::dummy_class); }

vec* precon_dummy(vec* out, Precon* P, vec* in) {
  VANT_REQUIRE(P != nullptr, "M");
  return vant::vec_copy(out, in);
}

void precon_dummy_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon");
  std::free(P);
}

}  // namespace velquor::vant
