// Exported C functions of the block preconditioners BLOCKLU and BLOCKGS and
// of the approximate-inverse kinds SPAIONE, SPAINDIAG, SAINV and BAINV: each
// runs its core function and turns a failure into the function's failure
// value (NULL or 0; see velquor_vant.h).  These adapters are what the class
// records point to.
#include "iterative/precond/block/vant_blockprec.hpp"
#include "common/export.hpp"
#include "iterative/sparse/vant_checked.hpp"
#include "velquor_vant.h"

#define VANT_PRECON_SLOTS(apply, setup, free_)                                  \
  VANT_ADAPT_SETUP(Precon, setup)                    \
  VANT_ADAPT(vec *, apply, nullptr, (vec * x, Precon * P, vec * b), (x, P, b)) \
  VANT_ADAPT_VOID(free_, (Precon * P, int phase), (P, phase))

extern "C" {

VANT_ADAPT(Precon *, precon_blocklu_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_blocklu_create_param, nullptr, (int num_blocks, const int *sizes), (num_blocks, sizes))
VANT_PRECON_SLOTS(precon_blocklu, precon_blocklu_setup, precon_blocklu_free)

VANT_ADAPT(Precon *, precon_block_gs_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_block_gs_create_param, nullptr, (int num_blocks, const int *sizes, int method, double omega),
           (num_blocks, sizes, method, omega))
VANT_PRECON_SLOTS(precon_block_gs, precon_block_gs_setup, precon_block_gs_free)

VANT_ADAPT(Precon *, precon_spaione_create, nullptr, (void), ())
VANT_PRECON_SLOTS(precon_spaione_apply, precon_spaione_setup_sparse, precon_spaione_free)
VANT_ADAPT_SETUP(Precon, precon_spaione_setup_dense)
VANT_ADAPT(vec *, precon_spaione_apply_trans, nullptr, (vec * x, Precon *P, vec *b), (x, P, b))

VANT_ADAPT(Precon *, precon_spaindiag_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_spaindiag_create_param, nullptr, (int n_diag), (n_diag))
VANT_PRECON_SLOTS(precon_spaindiag, precon_spaindiag_setup, precon_spaindiag_free)

VANT_ADAPT(Precon *, precon_sainv_create, nullptr, (void), ())
VANT_PRECON_SLOTS(precon_sainv, precon_sainv_setup, precon_sainv_free)
VANT_ADAPT(Precon *, precon_bainv_create, nullptr, (void), ())
VANT_PRECON_SLOTS(precon_bainv, precon_bainv_setup, precon_bainv_free)

}  // extern "C"
