// Checks of the preconditioner kinds' parameters (the ipar/dpar entries of
// a Precon and the fields of the multilevel records): a value that a kind
// cannot honour is refused with an error message in the log before its
// set-up (or apply) touches anything, so that it never becomes a crash, a
// run of minutes or a factor of infinities.
#pragma once

#include <cstdint>

#include "velquor_vant_types.h"

namespace velquor::vant::params {

/// Each kind keeps its parameters in a struct of named fields and lists
/// once, in a member template `template <class S> void slots(const S& s)`, where
/// each field lives in a Precon's arrays: `s.ipar(fill, 2); s.dpar(droptol,
/// 1);`.  read<Params>(P) fills the struct from P, write(P, p) stores it
/// back, so that no position is spelled twice.
class SlotReader {
 public:
  explicit SlotReader(const Precon& P) : P_(P) {}
  void ipar(int& field, int at) const { field = P_.ipar[at]; }
  void dpar(double& field, int at) const { field = P_.dpar[at]; }

 private:
  const Precon& P_;
};

class SlotWriter {
 public:
  explicit SlotWriter(Precon& P) : P_(P) {}
  void ipar(const int& field, int at) const { P_.ipar[at] = field; }
  void dpar(const double& field, int at) const { P_.dpar[at] = field; }

 private:
  Precon& P_;
};

/// The named parameters (or results) of a kind, read from P's arrays.
template <class Params>
Params read(const Precon& P) {
  Params p{};
  const SlotReader s(P);
  p.slots(s);
  return p;
}

/// Stores the named parameters (or results) p into P's arrays.
template <class Params>
void write(Precon& P, Params p) {
  const SlotWriter s(P);
  p.slots(s);
}

/// The most sweeps (relaxation or smoothing steps) one application may ask
/// for: far beyond any use, and small enough that an apply stays bounded.
constexpr int max_sweeps = 1000;

/// Refuses a real parameter that is NaN ("KIND: NAME = nan refused (not a
/// number).").
void number(const char* kind, const char* name, double v);
/// Refuses a real parameter that is NaN or infinite.
void finite(const char* kind, const char* name, double v);
/// Refuses a pivot threshold that is NaN or +inf (every pivot would be
/// replaced by it); 0 and negative values mean that no pivot is replaced.
void pivot_threshold(const char* kind, const char* name, double v);
/// Refuses a real parameter that is not a finite number of at least 0.
void non_negative(const char* kind, const char* name, double v);
/// Refuses a real parameter that is not a finite number above 0.
void positive(const char* kind, const char* name, double v);
/// Refuses an integer parameter outside lo .. hi.
void range(const char* kind, const char* name, long long v, long long lo, long long hi);

/// trunc(v) for a size computed in doubles (a fill cap, a pattern limit),
/// bounded by 0 .. bound: a value beyond the bound (+inf included) gives the
/// bound and one below 1 (NaN included) gives 0, so that no double is ever
/// converted to an integer it does not fit.
std::int64_t capped(double v, std::int64_t bound);

}  // namespace velquor::vant::params
