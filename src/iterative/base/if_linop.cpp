// The linear-operator interface: products and the residual through an
// operator's gemv slots, whatever matrix type embeds it.
#include "iterative/vant.hpp"

namespace velquor::vant {

namespace {

// Forms products and residuals by calling function pointers stored in the operator, so no matrix
// type is named here. The four product functions differ only in the slot and in beta, and share
// one path: check, provide a destination, call the slot. A null destination means that the result
// is newly allocated and passed to the caller.
void require_op(const linop* op, bool transposed) {
  VANT_REQUIRE(op != nullptr, "linop != ((void *)0)");
  VANT_REQUIRE(op->m >= 0 && op->n >= 0, "linop->m >= 0 && linop->n >= 0");
  if (transposed)
    VANT_REQUIRE(op->gemv_trans != nullptr, "linop->gemv_trans != ((void *)0)");
  else
    VANT_REQUIRE(op->gemv != nullptr, "linop->gemv != ((void *)0)");
}

/// Calls a slot; a slot that reports failure (NULL) has written its message.
vec* call(linop_gemv_fn slot, linop* op, vec* x, vec* y, double alpha, double beta) {
  vec* r = slot(op->data, x, y, alpha, beta);
  if (r == nullptr) throw PreconditionError();
  return r;
}

vec* product(vec* y, linop* op, vec* x, bool transposed, double beta) {
  require_op(op, transposed);
  VANT_REQUIRE(x != nullptr, "x != ((void *)0)");
  DstVec d(y);
  if (y == nullptr) {
    const auto rows = static_cast<std::uint32_t>(transposed ? op->n : op->m);
    // With a nonzero beta the slot reads the destination, so a new one must start at zero;
    // otherwise it is overwritten and may stay uninitialised.
    d.adopt(beta != 0.0 ? vant::vec_new_zero(rows, 0) : vant::vec_new(rows));
  }
  call(transposed ? op->gemv_trans : op->gemv, op, x, d.ptr, 1.0, beta);
  return d.release();
}

}  // namespace

vec* linop_vecmul(vec* y, linop* op, vec* x) { return product(y, op, x, false, 0.0); }
vec* linop_vecmul_trans(vec* y, linop* op, vec* x) { return product(y, op, x, true, 0.0); }
vec* linop_vecaddmul(vec* y, linop* op, vec* x) { return product(y, op, x, false, 1.0); }
vec* linop_vecaddmul_trans(vec* y, linop* op, vec* x) { return product(y, op, x, true, 1.0); }

vec* linop_calc_residual(vec* r, linop* op, vec* x, vec* b) {
  require_op(op, false);
  VANT_REQUIRE(x != nullptr, "x != ((void *)0)");
  VANT_REQUIRE(b != nullptr, "b != ((void *)0)");
  VANT_REQUIRE(static_cast<std::uint32_t>(op->m) == x->n, "linop->m == x->n");
  VANT_REQUIRE(static_cast<std::uint32_t>(op->m) == b->n, "linop->m == b->n");
  VecPtr created;
  // Starting from b, the call with alpha -1 and beta 1 yields b - A*x.
  vec* out = vant::vec_copy(r, b);
  // Only a vector created here is freed if the slot fails; the caller's r is left to the caller.
  if (r == nullptr) created.reset(out);
  call(op->gemv, op, x, out, -1.0, 1.0);
  created.release();
  return out;
}

}  // namespace velquor::vant
