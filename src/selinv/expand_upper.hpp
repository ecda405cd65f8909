// Expansion of a symmetric matrix stored as its upper triangle (every row's
// diagonal entry first, columns increasing) to both triangles: row i
// becomes the mirrored entries (i, c), c < i, in increasing c, then its own
// entries in their order; a mirrored value is copied unchanged (no
// conjugation: complex symmetric).
//
// Example: the entries (1,1) (1,3) (2,2) (2,3) (3,3), ia = 1 3 5 6, become
// (1,1) (1,3) | (2,2) (2,3) | (3,1) (3,2) (3,3), ia = 1 3 5 8.
#pragma once

#include <cstdint>

namespace velquor {

/// Room for the expansion of an upper triangle of order n with nnz entries:
/// its row starts, columns and values (2 nnz - n entries, one double per
/// value or two when complex) and the work of the expansion, in one
/// temporary of the call (allocate_temporary) released with the object.  Made before the work whose
/// result it expands, so that the expansion itself cannot fail for want of
/// memory.
class FullPattern {
 public:
  FullPattern() = default;
  ~FullPattern();
  FullPattern(const FullPattern&) = delete;
  FullPattern& operator=(const FullPattern&) = delete;

  /// False when the room cannot be allocated or the expansion would hold
  /// more than 2^31 - 2 entries.
  bool make(std::int32_t n, std::int64_t nnz, bool complex_values);
  bool made() const { return area_ != nullptr; }

  std::int32_t n() const { return n_; }
  std::int64_t entries() const { return entries_; }
  int values_per_entry() const { return values_per_entry_; }
  std::int32_t* ia() const;    ///< n+1 row starts, 1-based
  std::int32_t* ja() const;    ///< entries() columns
  double* a() const;           ///< entries() values
  std::int32_t* work() const;  ///< n+2 positions

 private:
  void* area_ = nullptr;
  std::int32_t n_ = 0;
  std::int64_t entries_ = 0;
  int values_per_entry_ = 1;
};

/// True when ia/ja have the layout the expansion needs: increasing row
/// starts from 1, each row's diagonal entry first, then increasing columns
/// up to n.
bool expandable_upper(std::int32_t n, const std::int32_t* ia, const std::int32_t* ja);

/// Expands (ia, ja, a) into `out`, reading the caller's arrays only; `out`
/// is made here unless it was made for this n, nnz and arithmetic.
/// Returns 0; -1 when the layout is not the one expandable_upper accepts,
/// -2 when `out` cannot be made.
std::int32_t expand_upper(std::int32_t n, const std::int32_t* ia, const std::int32_t* ja, const double* a,
                          bool complex_values, FullPattern& out);

/// The same in place of the caller's arrays (ja and a with room for
/// 2 nnz - n entries); on failure they are unchanged.
std::int32_t expand_upper_to_full(std::int32_t n, std::int32_t* ia, std::int32_t* ja, double* a,
                                  bool complex_values);

}  // namespace velquor
