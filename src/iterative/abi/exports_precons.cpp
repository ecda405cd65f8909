// Exported C functions of the kinds ILU0, ICHOL, ILDLT, SOR, ILDLT_BK,
// ILDLT_PM, AUGBLOCK and SCHILDERS: each runs its core function and turns a
// failure into the function's failure value (NULL, 0, or NaN for a size;
// see velquor_vant.h).  These adapters are what the class records point to.
#include <limits>

#include "iterative/precond/vant_precons.hpp"
#include "common/export.hpp"
#include "iterative/sparse/vant_checked.hpp"
#include "velquor_vant.h"

// Gives C callers a create, setup, apply and free path for each preconditioner kind, all working
// on the same Precon record. This macro writes the last three adapters in one go, so the kinds
// keep identical signatures and can fill the same function slots. Its arguments go in the order
// apply, setup, free, although the setup adapter is emitted first; swapped names would bind a core
// function to the wrong signature. For example, precon_sor, precon_sor_setup, precon_sor_free
// makes precon_sor the apply function, which takes x, P, b and gives null on failure. The free
// adapter also takes an int phase, which it passes on unchanged.
#define VANT_PRECON_SLOTS(apply, setup, free_)                                       \
  VANT_ADAPT_SETUP(Precon, setup)                         \
  VANT_ADAPT(vec *, apply, nullptr, (vec * x, Precon * P, vec * b), (x, P, b))      \
  VANT_ADAPT_VOID(free_, (Precon * P, int phase), (P, phase))

extern "C" {

// Creation stays outside the slot macro because its parameter list differs from kind to kind. ILU0
// is the one kind here with no create_param variant; the augblock variant exists but takes no
// parameters. A null result means that creation failed, so check it before handing the pointer to
// a setup call. The two get_mem queries further down report failure as NaN, which compares unequal
// even to itself: a caller has to use isnan, since a test such as mem == NAN is false even after a
// failure.
VANT_ADAPT(Precon *, precon_ilu0_create, nullptr, (void), ())
VANT_PRECON_SLOTS(precon_ilu0, precon_ilu0_setup, precon_ilu0_free)

VANT_ADAPT(Precon *, precon_cholesky_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_cholesky_create_param, nullptr, (int drop_style, double drop_tol),
           (drop_style, drop_tol))
VANT_PRECON_SLOTS(precon_cholesky_apply, precon_cholesky_setup, precon_cholesky_free)
VANT_ADAPT_VOID(smat_fw_bw_solve_llt, (const smat *G, vec *x, const vec *b), (G, x, b))

VANT_ADAPT(Precon *, precon_ldlt_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_ldlt_create_param, nullptr, (int drop_style, double drop_tol), (drop_style, drop_tol))
VANT_PRECON_SLOTS(precon_ldlt_apply, precon_ldlt_setup, precon_ldlt_free)

VANT_ADAPT(Precon *, precon_sor_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_sor_create_param, nullptr, (int sweeps, double omega), (sweeps, omega))
VANT_PRECON_SLOTS(precon_sor, precon_sor_setup, precon_sor_free)

VANT_ADAPT(Precon *, precon_ildlt_bk_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_ildlt_bk_create_param, nullptr,
           (int drop_style, int pivoting, int max_fill_strategy, int precious, double fill_factor, double drop_tol,
            double pivot_threshold),
           (drop_style, pivoting, max_fill_strategy, precious, fill_factor, drop_tol, pivot_threshold))
VANT_PRECON_SLOTS(precon_ildlt_bk_apply, precon_ildlt_bk_setup, precon_ildlt_bk_free)
VANT_ADAPT(smat *, precon_ildlt_bk_get_D, nullptr, (Precon * P), (P))
VANT_ADAPT(smat *, precon_ildlt_bk_get_L, nullptr, (Precon * P), (P))
VANT_ADAPT(double, precon_ildlt_bk_get_mem, std::numeric_limits<double>::quiet_NaN(), (Precon * P), (P))

VANT_ADAPT(Precon *, precon_ildltpm_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_ildltpm_create_param, nullptr,
           (int drop_style, int max_fill_strategy, perm *p, double drop_tol, double fill_factor),
           (drop_style, max_fill_strategy, p, drop_tol, fill_factor))
VANT_PRECON_SLOTS(precon_ildltpm_apply, precon_ildltpm_setup, precon_ildltpm_free)
VANT_ADAPT(double, precon_ildltpm_get_mem, std::numeric_limits<double>::quiet_NaN(), (Precon * P), (P))

VANT_ADAPT(Precon *, precon_augblock_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_augblock_create_param, nullptr, (void), ())
VANT_PRECON_SLOTS(precon_augblock_apply, precon_augblock_setup, precon_augblock_free)

VANT_ADAPT(Precon *, precon_schilders_create, nullptr, (void), ())
VANT_ADAPT(Precon *, precon_schilders_create_param, nullptr, (int size), (size))
VANT_PRECON_SLOTS(precon_schilders_apply, precon_schilders_setup, precon_schilders_free)

}  // extern "C"
