// Dense vector vec: creation, copies, element-wise operations, linear
// combinations, reductions and printing.  Every reduction accumulates in
// index order in one double, so results match a plain loop bit for bit.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "iterative/vant.hpp"

namespace velquor::vant {

namespace {

// Requires exactly 0 or 1, because some functions test is_complex for truth while others compare
// it with 1 or with another vector's flag. The caller checks v for null first.
void require_kind(const vec* v) {
  VANT_REQUIRE(v->is_complex == 0 || v->is_complex == 1, "v->is_complex == 0 || v->is_complex == 1");
}

// Creates a vector of n entries; a complex entry takes two neighbouring doubles, real part first.
// Without zero the values are not set here, so callers must write every entry before reading.
vec* make(std::uint32_t n, int is_complex, bool zero) {
  // The header has an owner from the start, so it is released if allocating the array throws.
  VecPtr v(alloc<vec>(1));
  v->n = n;
  v->capacity = n;
  v->is_complex = is_complex;
  // Null until the array exists, so that a release in between passes null to free rather than an
  // unset pointer.
  v->v = nullptr;
  // Widened before doubling, so a large complex n does not wrap in 32 bits; 3 complex entries need
  // 6 doubles.
  const std::size_t count = static_cast<std::size_t>(n) * (is_complex ? 2 : 1);
  v->v = zero ? alloc_zero<double>(count) : alloc<double>(count);
  return v.release();
}

// Takes over the caller's array without copying it. vec_release later passes it to free, so it
// must come from the malloc family and hold n doubles, or 2n for a complex vector. If allocating
// the header throws, the array still belongs to the caller.
vec* wrap(std::uint32_t n, double* values, int is_complex) {
  vec* v = alloc<vec>(1);
  v->n = n;
  v->v = values;
  v->capacity = n;
  v->is_complex = is_complex;
  return v;
}

double modulus(double re, double im) { return std::sqrt(re * re + im * im); }

/// |entry i| of a vector (modulus of a complex entry).
double magnitude(const vec* v, std::size_t i) {
  // Complex entry i lies at 2i and 2i + 1; a pair 3, 4 gives 5.
  return v->is_complex ? modulus(v->v[2 * i], v->v[2 * i + 1]) : std::fabs(v->v[i]);
}

}  // namespace

// Frees the same two blocks as vec_release but leaves out the kind check, which could throw from
// this noexcept function.
void VecDeleter::operator()(vec* v) const noexcept {
  if (v == nullptr) return;
  std::free(v->v);
  std::free(v);
}

// ------------------------------------------------------- creation and release

vec* vec_new(std::uint32_t n) { return make(n, 0, false); }
vec* vec_new_cpx(std::uint32_t n) { return make(n, 1, false); }
vec* vec_new_zero(std::uint32_t n, int is_complex) { return make(n, is_complex != 0 ? 1 : 0, true); }
vec* vec_new_zero_cpx(std::uint32_t n) { return make(n, 1, true); }
vec* vec_new_from(std::uint32_t n, double* values) { return wrap(n, values, 0); }
vec* vec_new_from_cpx(std::uint32_t n, double* values) { return wrap(n, values, 1); }

// Sets up a header that the caller already holds, with a length but no array. Capacity 0 makes the
// first vec_resize to a nonzero length obtain storage; entries must not be touched before that. An
// array already attached is not freed, its pointer is just overwritten.
void vec_init(vec* v, std::uint32_t n) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  v->n = n;
  v->v = nullptr;
  v->capacity = 0;
  v->is_complex = 0;
}

// Frees the header as well as the array, so it is meant for vectors whose header is a heap block
// of its own. Null is accepted.
void vec_release(vec* v) {
  if (v == nullptr) return;
  require_kind(v);
  std::free(v->v);
  std::free(v);
}

void vec_resize(vec* v, std::uint32_t n) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  require_kind(v);
  // Capacity counts entries, not doubles. Shrinking keeps the array and its capacity, so growing
  // back within it needs no allocation.
  if (n <= v->capacity) {
    v->n = n;
    return;
  }
  // Length and capacity change only after this succeeds, so a throw leaves the vector as it was.
  // Growing a complex vector to 6 entries asks for 12 doubles; entries past the old length are not
  // set here.
  v->v = realloc_array(v->v, static_cast<std::size_t>(n) * (v->is_complex ? 2 : 1));
  v->n = n;
  v->capacity = n;
}

// -------------------------------------------------------------- copies, fills

vec* vec_copy(vec* dst, const vec* src) {
  VANT_REQUIRE(src != nullptr, "src != ((void *)0)");
  require_kind(src);
  // A null dst asks for a new vector of the source's length and kind, which the caller then owns.
  if (dst == nullptr) {
    DstVec d(nullptr);
    d.adopt(make(src->n, src->is_complex, false));
    std::memcpy(d.ptr->v, src->v, sizeof(double) * scalars(src));
    return d.release();
  }
  require_kind(dst);
  // Real into complex is allowed, but complex into real is refused because the imaginary parts
  // would have no place.
  if (dst->n != src->n || (src->is_complex && !dst->is_complex))
    refuse("vec_copy: a vector of %u %s entries cannot be copied into one of %u %s entries.", src->n,
           src->is_complex ? "complex" : "real", dst->n, dst->is_complex ? "complex" : "real");
  if (src->is_complex == dst->is_complex) {
    // memmove allows overlapping arrays; an identical array needs no copy at all.
    if (dst->v != src->v) std::memmove(dst->v, src->v, sizeof(double) * scalars(src));
  } else {
    // Real into complex: imaginary parts 0 (backwards, so that a vector
    // sharing storage with its source is still read before it is written).
    for (std::size_t i = src->n; i-- > 0;) {
      // With shared storage holding 5, 6, 7, the steps write slots 4 and 5, then 2 and 3, then 0
      // and 1, ending as 5, 0, 6, 0, 7, 0. Each slot is read before a write reaches it.
      const double re = src->v[i];
      dst->v[2 * i] = re;
      dst->v[2 * i + 1] = 0.0;
    }
  }
  return dst;
}

// The length comes from dst alone, so values must hold n doubles, or 2n when dst is complex. A
// null pointer is accepted only for an empty vector, and the two arrays may overlap.
void vec_copy_from(vec* dst, const double* values) {
  VANT_REQUIRE(dst != nullptr, "dst != ((void *)0)");
  require_kind(dst);
  const std::size_t count = scalars(dst);
  if (count > 0) {
    VANT_REQUIRE(values != nullptr, "values != ((void *)0)");
    std::memmove(dst->v, values, sizeof(double) * count);
  }
}

vec* vec_copy_scaled(vec* dst, const vec* src, double alpha) {
  VANT_REQUIRE(src != nullptr, "src != ((void *)0)");
  require_kind(src);
  DstVec d(dst);
  if (dst == nullptr) d.adopt(make(src->n, src->is_complex, false));
  // Stricter than vec_copy: real values are not widened into a complex dst here.
  VANT_REQUIRE(src->is_complex == d.ptr->is_complex, "src->is_complex == dst->is_complex");
  VANT_REQUIRE(src->n == d.ptr->n, "src->n == dst->n");
  const std::size_t count = scalars(src);
  // A real factor scales both parts alike, so a complex vector is handled as a flat run of 2n
  // doubles. dst may be src itself.
  for (std::size_t i = 0; i < count; ++i) d.ptr->v[i] = alpha * src->v[i];
  return d.release();
}

vec* vec_copy_scaled_cpx(vec* dst, const vec* src, double ar, double ai) {
  VANT_REQUIRE(src != nullptr, "src != ((void *)0)");
  VANT_REQUIRE(src->is_complex == 1, "src->is_complex");
  DstVec d(dst);
  if (dst == nullptr) d.adopt(make(src->n, 1, false));
  VANT_REQUIRE(d.ptr->is_complex == 1, "dst->is_complex");
  VANT_REQUIRE(src->n == d.ptr->n, "src->n == dst->n");
  for (std::size_t i = 0; i < src->n; ++i) {
    // Both parts are read before either is written, so dst may be src. With the factor 3 + 4i, the
    // entry 1 + 2i becomes 3 - 8 = -5 and 6 + 4 = 10.
    const double re = src->v[2 * i], im = src->v[2 * i + 1];
    d.ptr->v[2 * i] = ar * re - ai * im;
    d.ptr->v[2 * i + 1] = ar * im + ai * re;
  }
  return d.release();
}

vec* vec_concat(vec* dst, const vec* v1, const vec* v2) {
  VANT_REQUIRE(v1 != nullptr && v2 != nullptr, "v1 != ((void *)0) && v2 != ((void *)0)");
  const std::uint32_t n = v1->n + v2->n;
  // An unsigned sum that wraps is smaller than either operand: 4294967295 + 2 gives 1 and is
  // refused here, before anything is allocated or copied.
  VANT_REQUIRE(n >= v1->n, "v1->n + v2->n fits 32 bits");
  DstVec d(dst);
  if (dst == nullptr) d.adopt(make(n, 0, false));
  VANT_REQUIRE(d.ptr->n == n, "dst->n == v1->n + v2->n");
  std::memmove(d.ptr->v, v1->v, sizeof(double) * v1->n);
  std::memmove(d.ptr->v + v1->n, v2->v, sizeof(double) * v2->n);
  return d.release();
}

// On a complex vector the value becomes the real part and the imaginary part is set to 0.
void vec_set(vec* v, double value) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  require_kind(v);
  if (v->is_complex) {
    for (std::size_t i = 0; i < v->n; ++i) {
      v->v[2 * i] = value;
      v->v[2 * i + 1] = 0.0;
    }
  } else {
    for (std::size_t i = 0; i < v->n; ++i) v->v[i] = value;
  }
}

// Takes complex vectors only, since a real one has no room for im.
void vec_set_cpx(vec* v, double re, double im) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  VANT_REQUIRE(v->is_complex == 1, "v->is_complex");
  for (std::size_t i = 0; i < v->n; ++i) {
    v->v[2 * i] = re;
    v->v[2 * i + 1] = im;
  }
}

void vec_clear(vec* v) { vant::vec_set(v, 0.0); }

// Draws from the process-wide rand sequence, so the values repeat for the same srand seed and the
// same earlier calls.
void vec_rand(vec* v) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  require_kind(v);
  constexpr float scale = 1.0f / 2147483648.0f;  // 2^-31
  for (std::size_t i = 0; i < v->n; ++i) {
    // One draw per entry in either kind, so real and complex vectors of equal length use up the
    // sequence alike. Where RAND_MAX is 2147483647, the conversion to float rounds the largest
    // draw up to 2^31, so the result can be exactly 1.0 as well as 0.0.
    const double r = static_cast<double>(static_cast<float>(std::rand()) * scale);
    if (v->is_complex) {
      v->v[2 * i] = r;
      v->v[2 * i + 1] = 0.0;
    } else {
      v->v[i] = r;
    }
  }
}

// ---------------------------------------------------- in-place element-wise

void vec_scale(vec* v, double alpha) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  const std::size_t count = scalars(v);
  for (std::size_t i = 0; i < count; ++i) v->v[i] *= alpha;
}

// Multiplies v by s entry by entry. A real v with a complex s is refused, because the product
// would need imaginary parts that v cannot hold.
void vec_scale_vec(vec* v, const vec* s) {
  VANT_REQUIRE(v != nullptr && s != nullptr, "v != ((void *)0) && s != ((void *)0)");
  VANT_REQUIRE(v->n == s->n, "v->n == s->n");
  VANT_REQUIRE(v->is_complex || !s->is_complex, "v->is_complex || !s->is_complex");
  if (v->is_complex && s->is_complex) {
    for (std::size_t i = 0; i < v->n; ++i) {
      // All four parts are copied first, as the write to the real part would otherwise spoil the
      // imaginary one, also when s is v. For 2 + i times 1 + 3i the results are 2 - 3 = -1 and 6 +
      // 1 = 7.
      const double vr = v->v[2 * i], vi = v->v[2 * i + 1], sr = s->v[2 * i], si = s->v[2 * i + 1];
      v->v[2 * i] = vr * sr - vi * si;
      v->v[2 * i + 1] = vr * si + vi * sr;
    }
  } else if (v->is_complex) {
    for (std::size_t i = 0; i < v->n; ++i) {
      v->v[2 * i] *= s->v[i];
      v->v[2 * i + 1] *= s->v[i];
    }
  } else {
    for (std::size_t i = 0; i < v->n; ++i) v->v[i] *= s->v[i];
  }
}

void vec_scale_vec_squared(vec* v, const vec* s) {
  VANT_REQUIRE(v != nullptr && s != nullptr, "v != ((void *)0) && s != ((void *)0)");
  VANT_REQUIRE(v->n == s->n, "v->n == s->n");
  VANT_REQUIRE(s->is_complex == 0, "s->is_complex == 0");
  // Doubles per entry. With w = 2, entry 3 occupies slots 6 and 7, and both are multiplied by the
  // square of s[3].
  const int w = v->is_complex ? 2 : 1;
  for (std::size_t i = 0; i < v->n; ++i)
    for (int p = 0; p < w; ++p) v->v[w * i + p] *= s->v[i] * s->v[i];
}

void vec_scale_vec_recip(vec* v, const vec* s) {
  // A null s means no scaling; the call returns before v is even checked.
  if (s == nullptr) return;
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  VANT_REQUIRE(s->is_complex == 0, "s->is_complex == 0");
  VANT_REQUIRE(v->n == s->n, "v->n == s->n");
  // Both parts of a complex entry are divided by the same real s[i]. Zeros in s are not screened,
  // so they give infinities or NaN under IEEE arithmetic.
  const int w = v->is_complex ? 2 : 1;
  for (std::size_t i = 0; i < v->n; ++i)
    for (int p = 0; p < w; ++p) v->v[w * i + p] /= s->v[i];
}

void vec_recip(vec* v) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  // A zero entry becomes an infinity with its sign kept; no error is raised.
  for (std::size_t i = 0; i < v->n; ++i) v->v[i] = 1.0 / v->v[i];
}

void vec_sqrt(vec* v) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  // Negative entries become NaN, and the call still returns normally.
  for (std::size_t i = 0; i < v->n; ++i) v->v[i] = std::sqrt(v->v[i]);
}

// Calls f in index order and stores each result before the next call, so an f that keeps state
// sees a fixed sequence.
void vec_apply_func(vec* v, double (*f)(double)) {
  VANT_REQUIRE(v != nullptr && f != nullptr, "v != ((void *)0) && f != ((void *)0)");
  for (std::size_t i = 0; i < v->n; ++i) v->v[i] = f(v->v[i]);
}

// ---------------------------------------- element-wise products into a dst

namespace {

/// dst_i = v_i s_i^power (power 1 or 2) with the kind rules of both copies.
vec* copy_scale(vec* dst, const vec* v, const vec* s, int power) {
  VANT_REQUIRE(v != nullptr && s != nullptr, "v != ((void *)0) && s != ((void *)0)");
  require_kind(v);
  require_kind(s);
  VANT_REQUIRE(v->n == s->n, "v->n == s->n");
  DstVec d(dst);
  // A new dst is complex when either operand is. That does not admit a real v with a complex s,
  // which the kind checks below still refuse.
  if (dst == nullptr) d.adopt(make(v->n, (v->is_complex || s->is_complex) ? 1 : 0, false));
  vec* out = d.ptr;
  VANT_REQUIRE(out->n == v->n, "dst->n == v->n");
  // Every operand read as pairs must hold pairs.
  if (s->is_complex)
    VANT_REQUIRE(v->is_complex && out->is_complex, "v->is_complex && dst->is_complex");
  else if (out->is_complex)
    VANT_REQUIRE(v->is_complex, "v->is_complex");
  else
    VANT_REQUIRE(!v->is_complex, "!v->is_complex");
  // Past the checks two cases remain: all three vectors are complex, or s is real and v and dst
  // share one kind. Each entry is fully read before it is written, so dst may be one of the
  // operands.
  for (std::size_t i = 0; i < v->n; ++i) {
    if (s->is_complex) {
      double re = v->v[2 * i], im = v->v[2 * i + 1];
      // Multiplies by s once per power without conjugating. For v = 1, s = 1 + i and power 2, the
      // first pass gives 1 + i and the second 0 + 2i.
      for (int p = 0; p < power; ++p) {
        const double sr = s->v[2 * i], si = s->v[2 * i + 1];
        // Both new parts are computed from the old re and im before either is replaced.
        const double nr = re * sr - im * si, ni = re * si + im * sr;
        re = nr;
        im = ni;
      }
      out->v[2 * i] = re;
      out->v[2 * i + 1] = im;
    } else {
      // For a real s the power is folded into one factor, which then applies to each part of the
      // entry.
      const double f = power == 1 ? s->v[i] : s->v[i] * s->v[i];
      if (out->is_complex) {
        out->v[2 * i] = v->v[2 * i] * f;
        out->v[2 * i + 1] = v->v[2 * i + 1] * f;
      } else {
        out->v[i] = v->v[i] * f;
      }
    }
  }
  return d.release();
}

}  // namespace

vec* vec_copy_scale_vec(vec* dst, const vec* v, const vec* s) { return copy_scale(dst, v, s, 1); }
vec* vec_copy_scale_vec_squared(vec* dst, const vec* v, const vec* s) { return copy_scale(dst, v, s, 2); }

vec* vec_mul(vec* dst, const vec* v1, const vec* v2) {
  VANT_REQUIRE(v1 != nullptr && v2 != nullptr, "v1 != ((void *)0) && v2 != ((void *)0)");
  VANT_REQUIRE(v1->n == v2->n, "v1->n == v2->n");
  DstVec d(dst);
  if (dst == nullptr) d.adopt(make(v1->n, 0, false));
  VANT_REQUIRE(d.ptr->n == v2->n, "dst->n == v2->n");
  // Each product is stored after both factors are read, so dst may be v1 or v2.
  for (std::size_t i = 0; i < v1->n; ++i) d.ptr->v[i] = v1->v[i] * v2->v[i];
  return d.release();
}

// ----------------------------------------------------- linear combinations

namespace {

// Shared by vec_add and vec_sub. Multiplying by 1.0 or -1.0 is exact, so the sign introduces no
// rounding of its own.
vec* add_sub(vec* dst, const vec* v1, const vec* v2, double sign) {
  VANT_REQUIRE(v1 != nullptr && v2 != nullptr, "v1 != ((void *)0) && v2 != ((void *)0)");
  VANT_REQUIRE(v1->n == v2->n, "v1->n == v2->n");
  VANT_REQUIRE(v1->is_complex == v2->is_complex, "v1->is_complex == v2->is_complex");
  // Checking v1 is enough, since v2 was just found to have the same flag.
  require_kind(v1);
  DstVec d(dst);
  if (dst == nullptr) d.adopt(make(v1->n, v1->is_complex, false));
  VANT_REQUIRE(d.ptr->n == v2->n, "dst->n == v2->n");
  VANT_REQUIRE(d.ptr->is_complex == v1->is_complex, "dst->is_complex == v1->is_complex");
  const std::size_t count = scalars(v1);
  for (std::size_t i = 0; i < count; ++i) d.ptr->v[i] = v1->v[i] + sign * v2->v[i];
  return d.release();
}

}  // namespace

vec* vec_add(vec* dst, const vec* v1, const vec* v2) { return add_sub(dst, v1, v2, 1.0); }

vec* vec_sub(vec* dst, const vec* v1, const vec* v2) { return add_sub(dst, v1, v2, -1.0); }

vec* vec_axpy(vec* dst, const vec* x, const vec* y, double alpha) {
  VANT_REQUIRE(x != nullptr, "x != ((void *)0)");
  VANT_REQUIRE(y != nullptr, "y != ((void *)0)");
  VANT_REQUIRE(x->is_complex == y->is_complex, "x->is_complex == y->is_complex");
  // The complex form makes its own length and dst checks, so nothing more is needed before handing
  // over.
  if (x->is_complex) return vant::vec_axpy_cpx(dst, x, y, alpha);
  DstVec d(dst);
  if (dst == nullptr) d.adopt(make(x->n, 0, false));
  VANT_REQUIRE(y->n == x->n, "y->n == x->n");
  VANT_REQUIRE(y->n == d.ptr->n, "y->n == dst->n");
  VANT_REQUIRE(d.ptr->is_complex == 0, "dst->is_complex == 0");
  // Only alpha scales, and it scales x; y is added as it is. dst may be x or y, which gives an
  // in-place update.
  for (std::size_t i = 0; i < x->n; ++i) d.ptr->v[i] = alpha * x->v[i] + y->v[i];
  return d.release();
}

vec* vec_axpby(vec* dst, const vec* x, const vec* y, double a, double b) {
  VANT_REQUIRE(x != nullptr, "x != ((void *)0)");
  VANT_REQUIRE(y != nullptr, "y != ((void *)0)");
  require_kind(x);
  require_kind(y);
  DstVec d(dst);
  if (dst == nullptr) d.adopt(make(x->n, (x->is_complex || y->is_complex) ? 1 : 0, false));
  require_kind(d.ptr);
  VANT_REQUIRE(y->n == x->n, "y->n == x->n");
  VANT_REQUIRE(y->n == d.ptr->n, "y->n == dst->n");
  // All three kinds must agree. With a null dst the new vector is complex if either operand is, so
  // a mixed x and y still ends here.
  if (x->is_complex != y->is_complex || x->is_complex != d.ptr->is_complex)
    refuse("vec_axpby: the vectors x (%s), y (%s) and dst (%s) are not of one kind.",
           x->is_complex ? "complex" : "real", y->is_complex ? "complex" : "real",
           d.ptr->is_complex ? "complex" : "real");
  const std::size_t count = scalars(x);
  // A zero coefficient does not skip its vector: 0 times a NaN or an infinity is NaN and reaches
  // dst.
  for (std::size_t i = 0; i < count; ++i) d.ptr->v[i] = a * x->v[i] + b * y->v[i];
  return d.release();
}

// The factor of x is complex, ar + i ai, while beta is real and scales both parts of y alike.
vec* vec_axpby_cpx(vec* dst, const vec* x, const vec* y, double ar, double ai, double beta) {
  VANT_REQUIRE(x != nullptr, "x != ((void *)0)");
  VANT_REQUIRE(y != nullptr, "y != ((void *)0)");
  VANT_REQUIRE(x->is_complex || y->is_complex, "x->is_complex || y->is_complex");
  // Two real vectors have already failed the requirement above; this catches the mixed case and
  // names the kind of each operand.
  if (!(x->is_complex && y->is_complex))
    refuse("vec_axpby_cpx: x (%s) and y (%s) must both be complex.", x->is_complex ? "complex" : "real",
           y->is_complex ? "complex" : "real");
  DstVec d(dst);
  if (dst == nullptr) d.adopt(make(x->n, 1, false));
  require_kind(d.ptr);
  VANT_REQUIRE(y->n == x->n, "y->n == x->n");
  VANT_REQUIRE(y->n == d.ptr->n, "y->n == dst->n");
  VANT_REQUIRE(d.ptr->is_complex == 1, "dst->is_complex");
  for (std::size_t i = 0; i < x->n; ++i) {
    // Operands are read into locals so that dst may be x or y. With x = 1 + 2i, factor 3 + 4i, y =
    // 1 + i and beta = 2, the entry is -5 + 2 = -3 and 10 + 2 = 12.
    const double xr = x->v[2 * i], xi = x->v[2 * i + 1];
    const double yr = y->v[2 * i], yi = y->v[2 * i + 1];
    d.ptr->v[2 * i] = ar * xr - ai * xi + beta * yr;
    d.ptr->v[2 * i + 1] = ar * xi + ai * xr + beta * yi;
  }
  return d.release();
}

vec* vec_axpy_cpx(vec* z, const vec* x, const vec* y, double alpha) {
  VANT_REQUIRE(x != nullptr, "x != ((void *)0)");
  VANT_REQUIRE(y != nullptr, "y != ((void *)0)");
  VANT_REQUIRE(y->n == x->n, "y->n == x->n");
  VANT_REQUIRE(x->is_complex == 1 && y->is_complex == 1, "x->is_complex && y->is_complex");
  DstVec d(z);
  if (z == nullptr) d.adopt(make(x->n, 1, false));
  VANT_REQUIRE(y->n == d.ptr->n, "y->n == z->n");
  VANT_REQUIRE(d.ptr->is_complex == 1, "z->is_complex");
  // alpha is real, so real and imaginary parts follow the same formula and the pairs run as one
  // flat loop.
  const std::size_t count = 2 * static_cast<std::size_t>(x->n);
  for (std::size_t i = 0; i < count; ++i) d.ptr->v[i] = alpha * x->v[i] + y->v[i];
  return d.release();
}

// -------------------------------------------------------------- reductions

double vec_dot(const vec* v1, const vec* v2) {
  VANT_REQUIRE(v1 != nullptr && v2 != nullptr, "v1 != ((void *)0) && v2 != ((void *)0)");
  VANT_REQUIRE(v1->n == v2->n, "v1->n == v2->n");
  VANT_REQUIRE(v1->is_complex == 0 && v2->is_complex == 0, "!v1->is_complex && !v2->is_complex");
  // An empty pair of vectors gives 0.
  double s = 0.0;
  for (std::size_t i = 0; i < v1->n; ++i) s += v1->v[i] * v2->v[i];
  return s;
}

// The product is not conjugated: a single entry i with itself gives -1, not 1, so this cannot
// stand in for a squared norm. The results are stored after the loop, so a failed requirement
// leaves re and im untouched.
void vec_dot_cpx(const vec* v1, const vec* v2, double* re, double* im) {
  VANT_REQUIRE(v1 != nullptr && v2 != nullptr, "v1 != ((void *)0) && v2 != ((void *)0)");
  VANT_REQUIRE(re != nullptr && im != nullptr, "re != ((void *)0) && im != ((void *)0)");
  VANT_REQUIRE(v1->n == v2->n, "v1->n == v2->n");
  VANT_REQUIRE(v1->is_complex == 1 && v2->is_complex == 1, "v1->is_complex && v2->is_complex");
  double sr = 0.0, si = 0.0;
  for (std::size_t i = 0; i < v1->n; ++i) {
    const double ar = v1->v[2 * i], ai = v1->v[2 * i + 1], br = v2->v[2 * i], bi = v2->v[2 * i + 1];
    sr += ar * br - ai * bi;
    si += ar * bi + ai * br;
  }
  *re = sr;
  *im = si;
}

// Sums moduli for complex vectors: the entry 3 + 4i adds 5, not 3 + 4 = 7.
double vec_1_norm(const vec* v) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  double s = 0.0;
  for (std::size_t i = 0; i < v->n; ++i) s += magnitude(v, i);
  return s;
}

// The root of the sum of squares over all parts, so the single complex entry 3 + 4i gives the root
// of 25, which is 5. The squares are summed without rescaling.
double vec_euclid_norm(const vec* v) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  double s = 0.0;
  if (v->is_complex) {
    for (std::size_t i = 0; i < v->n; ++i) s += v->v[2 * i] * v->v[2 * i] + v->v[2 * i + 1] * v->v[2 * i + 1];
  } else {
    for (std::size_t i = 0; i < v->n; ++i) s += v->v[i] * v->v[i];
  }
  return std::sqrt(s);
}

double vec_inf_norm(const vec* v) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  // The result for an empty vector. A NaN entry fails the comparison below and leaves the maximum
  // as it was.
  double m = 0.0;
  for (std::size_t i = 0; i < v->n; ++i) {
    const double a = magnitude(v, i);
    if (a > m) m = a;
  }
  return m;
}

double vec_min_norm(const vec* v) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  // Starts above any finite magnitude, so the first finite entry replaces it; an empty vector
  // returns DBL_MAX.
  double m = DBL_MAX;
  for (std::size_t i = 0; i < v->n; ++i) {
    const double a = magnitude(v, i);
    if (a < m) m = a;
  }
  return m;
}

// Sums the unconjugated squares of the entries and returns the modulus of that sum, with no square
// root of the sum itself. The entry 3 + 4i contributes -7 + 24i, giving 25. Entries can cancel: 1
// and i give 0 although neither is zero.
double vec_euclid_norm_cpx(const vec* v) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  double sr = 0.0, si = 0.0;
  for (std::size_t i = 0; i < v->n; ++i) {
    const double re = v->is_complex ? v->v[2 * i] : v->v[i];
    // A real vector counts as complex with zero imaginary parts, so the result is then its plain
    // sum of squares.
    const double im = v->is_complex ? v->v[2 * i + 1] : 0.0;
    sr += re * re - im * im;
    si += 2.0 * re * im;
  }
  return modulus(sr, si);
}

// ------------------------------------------------------ comparisons, checks

int vec_equal_up_to(const vec* v1, const vec* v2, double tol) {
  VANT_REQUIRE(v1 != nullptr && v2 != nullptr, "v1 != ((void *)0) && v2 != ((void *)0)");
  VANT_REQUIRE(v1->n == v2->n, "v1->n == v2->n");
  // The tolerance is absolute, not relative to the size of the entries, and a difference equal to
  // tol still passes. The scan stops at the first larger one.
  for (std::size_t i = 0; i < v1->n; ++i)
    if (std::fabs(v1->v[i] - v2->v[i]) > tol) return 0;
  return 1;
}

// Near 1.0 neighbouring doubles lie further apart than 1e-16, so entries of that size must match
// exactly, while 0 and 1e-17 count as equal.
int vec_equal(const vec* v1, const vec* v2) { return vant::vec_equal_up_to(v1, v2, 1e-16); }

int vec_check_positive(const vec* v) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  // Only values below zero fail, so zeros pass and an empty vector returns 1.
  for (std::size_t i = 0; i < v->n; ++i)
    if (v->v[i] < 0.0) return 0;
  return 1;
}

// The bound is inclusive and applies to absolute values: with bound 2, an entry of -2 passes and
// -2.5 fails.
int vec_check_bound(const vec* v, double bound) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  for (std::size_t i = 0; i < v->n; ++i)
    if (std::fabs(v->v[i]) > bound) return 0;
  return 1;
}

// ---------------------------------------------------------------- printing

void vec_print(const vec* v) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  // Each call writes a separate prefixed line to the log, so the brackets and the values stand on
  // lines of their own. At level 0 or below nothing is written, though the norm is still computed.
  _vant_print_stat_msg("Inf_Norm of Vector %e", vant::vec_inf_norm(v));
  _vant_print_stat_msg("(");
  const std::size_t n = v->n;
  // Longer vectors show 13 values from each end: for n = 30 these are entries 0 to 12 and 17 to
  // 29. The test also keeps n - 13 from wrapping below zero.
  if (n > 26) {
    for (std::size_t i = 0; i < 13; ++i) _vant_print_stat_msg("%15.8f ", v->v[i]);
    _vant_print_stat_msg(" ... ");
    for (std::size_t i = n - 13; i < n; ++i) _vant_print_stat_msg("%15.8f ", v->v[i]);
  } else {
    for (std::size_t i = 0; i < n; ++i) _vant_print_stat_msg("%15.8f ", v->v[i]);
  }
  _vant_print_stat_msg(")");
  _vant_print_stat_msg(" ");
}

// The name goes straight to stdout at any log level, while the values follow the log, so the two
// normally end up in different places. A null name prints as empty.
void vec_print_named(const vec* v, const char* name) {
  std::printf("%s: ", name != nullptr ? name : "");
  std::fflush(stdout);
  vant::vec_print(v);
}

void vec_print_full(const vec* v) {
  VANT_REQUIRE(v != nullptr, "v != ((void *)0)");
  _vant_print_stat_msg("Inf_Norm of Vector %e", vant::vec_inf_norm(v));
  _vant_print_stat_msg("(");
  _vant_print_stat_msg("All components in vector");
  // Writes one log line per index without shortening, so a long vector opens and closes the log
  // file that many times. The index is cast because %d expects an int.
  for (std::size_t i = 0; i < v->n; ++i) _vant_print_stat_msg(" %d-index: %e ", static_cast<int>(i), v->v[i]);
  _vant_print_stat_msg(")");
  _vant_print_stat_msg(" ");
}

}  // namespace velquor::vant
