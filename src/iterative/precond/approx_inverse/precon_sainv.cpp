// SAINV and BAINV: selectable kinds whose computation is not part of the
// library.  Their set-up fails and their apply is refused, each with the
// message "SAINV is not available!" or "BAINV is not available!", so that a
// caller never takes an unchanged vector for a preconditioned one.
#include <cstdio>
#include <cstdlib>

#include "iterative/precond/block/vant_blockprec.hpp"
#include "iterative/krylov/vant_krylov.hpp"
#include "iterative/precond/precon_params.hpp"
#include "velquor_vant.h"

extern "C" {

const Precon sainv_class = {"SAINV",   ::precon_sainv, nullptr, ::precon_sainv_create, ::precon_sainv_setup,
                            ::precon_sainv_free, nullptr, nullptr, {0.0}, {0}, 0, 0, nullptr};

const Precon bainv_class = {"BAINV",   ::precon_bainv, nullptr, ::precon_bainv_create, ::precon_bainv_setup,
                            ::precon_bainv_free, nullptr, nullptr, {0.0}, {0}, 0, 0, nullptr};

}  // extern "C"

namespace velquor::vant {

Precon* precon_sainv_create() { return precon_from_class(::sainv_class); }

int precon_sainv_setup(Precon* P, smat*) {
  VANT_REQUIRE(P != nullptr, "precon");
  _vant_print_error_msg("SAINV is not available!");
  return 0;
}

vec* precon_sainv(vec*, Precon* P, vec* b) {
  VANT_REQUIRE(P != nullptr, "M");
  VANT_REQUIRE(b != nullptr, "b");
  refuse("SAINV is not available!");
}

void precon_sainv_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon");
  std::free(P);
}

namespace {

/// BAINV's parameters, only reported (the kind is not available).
struct BainvParams {
  int block_count;
  int matrix_format;
  int precon_format;
  template <class S>
  void slots(const S& s) {
    s.ipar(block_count, 0);
    s.ipar(matrix_format, 1);
    s.ipar(precon_format, 2);
  }
};

}  // namespace

Precon* precon_bainv_create() { return precon_from_class(::bainv_class); }

int precon_bainv_setup(Precon* P, smat*) {
  VANT_REQUIRE(P != nullptr, "precon");
  _vant_print_error_msg("BAINV is not available!");
  return 0;
}

vec* precon_bainv(vec*, Precon* P, vec* b) {
  VANT_REQUIRE(P != nullptr, "M");
  VANT_REQUIRE(b != nullptr, "b");
  const BainvParams par = params::read<BainvParams>(*P);
  std::printf("n: %d, nbl: %d, mformat: %d, prtyp: %d, pformat: %d \n", static_cast<int>(b->n), par.block_count,
              par.matrix_format, 290, par.precon_format);
  std::fflush(stdout);
  refuse("BAINV is not available!");
}

void precon_bainv_free(Precon* P, int) {
  VANT_REQUIRE(P != nullptr, "precon");
  std::free(P);
}

}  // namespace velquor::vant
