// Benchmark of selected inversion (phase -22) against the dense inverse of
// the same matrix (LAPACK dgetrf + dgetri, zgetrf + zgetri) and against a
// refactorization (phase 22), in one run: per problem, the factorization
// once, then --reps timed rounds of phase 22, phase -22 (iparam(36) = 1) and
// the dense inverse, each after a warm-up round; one key=value line per
// problem with the median times, their ratios and the largest difference
// between phase -22 and the dense inverse on A's pattern, relative to the
// largest entry of the inverse there.  The dense inverse's time excludes
// the allocation of its n x n array (its copy is made before the clock
// starts), as a caller who keeps such an array would see it.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/blas_lapack.hpp"
#include "generators.hpp"
#include "interface/inverse_way_probe.hpp"
#include "matrix_market.hpp"
#include "selinv/inverse_paths.hpp"
#include "selinv/inverse_pattern.hpp"
// Has to come before the include of velquor.h: the calls below reach the interface as
// velquor_abi::velquorinit and velquor_abi::velquor.
#define VELQUOR_ABI_NAMESPACE velquor_abi
#include "velquor.h"

// Declared by hand; main gives it the same count as OpenMP, so that the dense inverse and the
// library's phases run on equal terms.
extern "C" void openblas_set_num_threads(int threads);

namespace {

using vqsupport::Csr;
using vqsupport::Layout;
using zc = std::complex<double>;

const char* const kHelp =
    "usage: velquor_inverse_bench [options] PROBLEM...\n"
    "\n"
    "Times phase -22 (selected inversion, iparam(36) = 1) against the dense\n"
    "inverse of the same matrix (getrf + getri) and against phase 22 on each\n"
    "PROBLEM, and checks phase -22 against the dense inverse on A's pattern.\n"
    "\n"
    "PROBLEM is a Matrix Market coordinate file, or a generated matrix:\n"
    "  matched:N      N rows: a weak diagonal, neighbours at distances 1, 7\n"
    "                 and 9, and one large entry per row on a random\n"
    "                 permutation, so that the row matching moves most rows\n"
    "                 and most entries of A^-1 lie outside the factor's\n"
    "                 pattern (unsymmetric, type 11)\n"
    "  flowsheet:N    N rows coupled like a process flowsheet: each unknown to\n"
    "                 a parent a few rows before it and to some of its\n"
    "                 ancestors (about 6.1 entries per row), the rows in random\n"
    "                 order; the factor has many narrow supernodes (N = 1258:\n"
    "                 892) and A^-1 lies mostly outside its pattern\n"
    "                 (unsymmetric, type 11)\n"
    "  shifted2d:K:S  the 5-point Laplacian of a K x K grid minus S I (S\n"
    "                 default 2.5): symmetric indefinite (type -2)\n"
    "  NAME:K         a generator of the main benchmark on a K^3 grid\n"
    "                 (laplace3d, kkt, convdiff, ...), of its default type\n"
    "Files are inverted as type 11, or -2 when they are symmetric.\n"
    "\n"
    "options:\n"
    "  --type T         matrix type for every problem (-2, 6, 11 or 13)\n"
    "  --threads P      iparam(3), also the BLAS thread count (default 1)\n"
    "  --reps R         timed rounds (default 3), after one warm-up round\n"
    "  --zero-diagonal  store every missing diagonal entry as an explicit zero\n"
    "  --no-dense       skip the dense inverse (large n)\n"
    "  --storage S      iparam(36) of the timed phase -22 (default 1; 0\n"
    "                   spends the factor, which phase 22 makes again before\n"
    "                   every call)\n"
    "  --way W          form the inverse by W (recurrences, solves or dense)\n"
    "                   wherever the call allows it, not by the cost model\n"
    "  --ways           time phase -22 as the cost model chooses and forced\n"
    "                   to each way, in turns within every round (the dense\n"
    "                   way only where its n^2 values fit the library's\n"
    "                   bound, the recurrences only without perturbed\n"
    "                   pivots), and print the default over the best way\n";

// Seconds on the steady clock, which never steps back; the starting point is arbitrary, so only
// differences between two calls mean anything.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. An even count gives the upper of
// the two middle values (4 samples: the third smallest), and no samples give 0, which bench relies
// on when the dense inverse is skipped.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// The generator has a fixed seed, so repeated runs with the same n build the same matrix. The
// order of the draws matters: the permutation comes first, then for each row its neighbours'
// values followed by its large entry.
Csr matched_problem(int n) {
  std::mt19937 rng(7);
  std::vector<int> perm(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) perm[i] = i;
  std::shuffle(perm.begin(), perm.end(), rng);
  std::uniform_int_distribution<int> small(0, 4), big(0, 6);
  std::vector<int> rows, cols;
  std::vector<double> vals;
  // Indices come in from 0 and are stored from 1, the numbering that the readers of ia and ja
  // below undo.
  auto add = [&](int i, int j, double v) {
    rows.push_back(i + 1), cols.push_back(j + 1), vals.push_back(v);
  };
  for (int i = 0; i < n; ++i) {
    add(i, i, 1.0);
    // Values run from -1 to 0 in steps of 0.25 (a draw of 3 gives -0.25). The range test drops
    // neighbours outside the matrix, so the first and last rows are shorter.
    for (int j : {i - 1, i + 1, i - 7, i + 9})
      if (j >= 0 && j < n) add(i, j, -1.0 + 0.25 * small(rng));
    // Values 20 to 26, far above the diagonal's 1, which is what draws the row matching to this
    // entry. perm[i] can equal i or one of the neighbours; that position then occurs twice in the
    // triplets and from_triplets has to combine the two.
    add(i, perm[i], 20.0 + big(rng));
  }
  return vqsupport::from_triplets(n, rows, cols, vals, Layout::full, true);
}

// One problem ready to run. The type and the layout of `a` belong together: load stores only the
// upper triangle for types -2 and 6 and the full pattern otherwise, and dense_of repeats that test
// to know whether to mirror.
struct Run {
  std::string name;
  int type = 11;
  Csr a;
};

// Turns a PROBLEM argument into a matrix by the word before its first colon; a spec without a
// colon, or with an unknown word before it, is read as a file. A type_override of 0 means that
// none was given; matched and flowsheet stay at type 11 whatever it says.
Run load(const std::string& spec, int type_override, bool zero_diagonal) {
  Run r;
  r.name = spec;
  const auto colon = spec.find(':');
  if (colon != std::string::npos && spec.compare(0, colon, "matched") == 0) {
    r.type = 11;
    r.a = matched_problem(std::stoi(spec.substr(colon + 1)));
  } else if (colon != std::string::npos && spec.compare(0, colon, "flowsheet") == 0) {
    r.type = 11;
    r.a = vqbench::flowsheet(std::stoi(spec.substr(colon + 1)));
  } else if (colon != std::string::npos && spec.compare(0, colon, "shifted2d") == 0) {
    // stoi stops at the second colon, so "30:1.5" gives k = 30 and shift 1.5, and "30" alone takes
    // the shift 2.5.
    const auto second = spec.find(':', colon + 1);
    const int k = std::stoi(spec.substr(colon + 1));
    const double shift = second == std::string::npos ? 2.5 : std::stod(spec.substr(second + 1));
    r.type = type_override != 0 ? type_override : -2;
    const bool upper = r.type == -2 || r.type == 6;
    r.a = vqbench::shifted_grid(k, shift, upper ? Layout::upper : Layout::full, r.type == 6 || r.type == 13);
  } else if (colon != std::string::npos && vqbench::is_generator(spec.substr(0, colon))) {
    const std::string g = spec.substr(0, colon);
    r.type = type_override != 0 ? type_override : vqbench::default_type(g);
    // Type 2 is run as -2, and 4 or -4 as 6, be it the generator's default or the override, so the
    // test for upper storage below needs to know two types only.
    if (r.type == 2) r.type = -2;
    if (r.type == 4 || r.type == -4) r.type = 6;
    const bool upper = r.type == -2 || r.type == 6;
    r.a = vqbench::generate(g, std::stoi(spec.substr(colon + 1)), upper ? Layout::upper : Layout::full);
  } else {
    // A first read just to learn whether the file is symmetric or complex: the layout of the
    // second read depends on the type, and the type depends on these flags.
    const Csr probe = vqsupport::read_matrix_market(spec, Layout::full, false);
    r.type = type_override != 0 ? type_override : (probe.symmetric ? -2 : 11);
    // Complex files replace the choice made above: 6 when symmetric, 13 when not. A type given by
    // the user is kept.
    if (probe.is_complex && type_override == 0) r.type = probe.symmetric ? 6 : 13;
    const bool upper = r.type == -2 || r.type == 6;
    // With upper storage the diagonal is asked for whatever --zero-diagonal says; for full storage
    // the option decides.
    r.a = vqsupport::read_matrix_market(spec, upper ? Layout::upper : Layout::full, zero_diagonal || upper);
    const auto slash = spec.find_last_of('/');
    r.name = slash == std::string::npos ? spec : spec.substr(slash + 1);
  }
  return r;
}

// Expands the matrix into an n x n array in LAPACK's column-major order: entry (i, j), from 0,
// sits at i + j n, so for n = 3 the entry (0, 2) goes to index 6. The index is computed in size_t
// because n * n passes the range of int from n = 46341 on.
template <class T>
std::vector<T> dense_of(const Run& r) {
  const int n = r.a.n;
  const bool upper = r.type == -2 || r.type == 6;
  // The values are kept as doubles; for a complex type each entry is a pair (real, imaginary),
  // which is the layout of std::complex<double>, so the index p counts entries in both cases.
  const T* v = reinterpret_cast<const T*>(r.a.a.data());
  std::vector<T> d(static_cast<std::size_t>(n) * n, T(0));
  for (int i = 0; i < n; ++i)
    for (int p = r.a.ia[i] - 1; p < r.a.ia[i + 1] - 1; ++p) {
      const int j = r.a.ja[p] - 1;
      d[i + static_cast<std::size_t>(j) * n] = v[p];
      // Mirrored without conjugation: type 6 is complex symmetric, not Hermitian. On the diagonal
      // this writes the same value again.
      if (upper) d[j + static_cast<std::size_t>(i) * n] = v[p];
    }
  return d;
}

// Two overloads, so that the template below can call the real or the complex LAPACK routine by one
// name. With lw = -1 the routine only writes its preferred workspace size to w[0].
inline void getri(int n, double* a, const int* ipiv, double* w, int lw, int& info) {
  dgetri_(&n, a, &n, ipiv, w, &lw, &info);
}
inline void getri(int n, zc* a, const int* ipiv, zc* w, int lw, int& info) {
  zgetri_(&n, a, &n, ipiv, w, &lw, &info);
}

// T is the type of one matrix entry and must agree with r.type: std::complex<double> for 6 and 13,
// double otherwise. One handle goes through phase 12, the timed rounds and phase -1; the dense
// inverse is timed afterwards on its own array, then both results are compared entry by entry.
template <class T>
void bench(const Run& r, int threads, int reps, bool with_dense, int storage) {
  const int n = r.a.n;
  // The handle must start as all null pointers and then stay the same array for each phase, since
  // it carries the analysis and the factor from call to call.
  void* handle[64] = {};
  int iparam[64] = {}, error = 0, solver = 0, type = r.type, mfs = 1, mnum = 1, nb = 1, msg = 0, idum = 0;
  double dparam[64] = {}, ddum = 0.0;
  velquor_abi::velquorinit(handle, &type, &solver, iparam, dparam, &error);
  // The parameters are numbered from 1 in the documentation and from 0 here: iparam(3) is
  // iparam[2]. They are set after velquorinit, which receives the same array and could otherwise
  // overwrite them.
  iparam[2] = threads;
  iparam[35] = storage;  // iparam(36); phase 22 makes the factor again before every round
  std::vector<int> ia = r.a.ia, ja = r.a.ja;
  std::vector<double> a = r.a.a;
  // Runs one phase on the shared handle. `values` is input for phases 12 and 22, but phase -22
  // writes the inverse over it, which is why the inversions below get a copy.
  auto call = [&](int phase, std::vector<double>& values) {
    velquor_abi::velquor(handle, &mfs, &mnum, &type, &phase, const_cast<int*>(&n), values.data(), ia.data(),
                         ja.data(), &idum, &nb, iparam, &msg, &ddum, &ddum, &error, dparam);
    return error;
  };
  double t0 = now();
  if (call(12, a) != 0) {
    std::printf("problem=%s n=%d error_phase12=%d\n", r.name.c_str(), n, error);
    return;
  }
  const double t12 = now() - t0;
  // Read straight after phase 12, so the printed count is that of the first factorization;
  // iparam[17] is read only when the line is printed.
  const int perturbed = iparam[13];
  std::vector<double> t22, tinv, tdense;
  std::vector<double> inv;
  int inv_error = 0;
  // Round 0 is the warm-up and goes unrecorded: reps = 3 makes four rounds and three samples.
  for (int rep = 0; rep <= reps; ++rep) {
    t0 = now();
    // Not only a measurement: with --storage 0 the previous inversion has used up the factor, and
    // the next phase -22 needs a new one.
    call(22, a);
    if (rep > 0) t22.push_back(now() - t0);
    // A fresh copy of A's values, made before the clock starts. After the loop `inv` holds the
    // last round's inverse, which is the one compared with the dense result.
    inv = r.a.a;
    t0 = now();
    inv_error = call(-22, inv);
    if (rep > 0) tinv.push_back(now() - t0);
  }
  std::vector<T> dinv;
  if (with_dense) {
    const std::vector<T> d0 = dense_of<T>(r);
    std::vector<T> d(d0.size());
    std::vector<int> ipiv(static_cast<std::size_t>(n));
    int lw = -1, info = 0;
    T q(0);
    // Workspace query: lw = -1 leaves the matrix and the pivots alone and returns the best size in
    // q. The size is then kept at n or more, the least getri accepts.
    getri(n, d.data(), ipiv.data(), &q, lw, info);
    lw = std::max(static_cast<int>(std::real(q)), n);
    std::vector<T> w(static_cast<std::size_t>(lw));
    for (int rep = 0; rep <= reps; ++rep) {
      // getrf and getri work in place, so each round has to restore the matrix first.
      std::copy(d0.begin(), d0.end(), d.begin());
      t0 = now();
      velquor::blas::getrf(n, n, d.data(), n, ipiv.data(), info);
      if (info == 0) getri(n, d.data(), ipiv.data(), w.data(), lw, info);
      if (rep > 0) tdense.push_back(now() - t0);
    }
    // dinv stays empty when LAPACK reports a failure such as an exactly zero pivot; the comparison
    // and its output are then skipped.
    if (info == 0) dinv = d;
  }
  double diff = 0.0, big = 0.0;
  if (!dinv.empty() && inv_error == 0) {
    const T* got = reinterpret_cast<const T*>(inv.data());
    for (int i = 0; i < n; ++i)
      for (int p = r.a.ia[i] - 1; p < r.a.ia[i + 1] - 1; ++p) {
        // Both sides name the same entry: got[p] follows A's row order, while dinv is stored by
        // columns. For types with upper storage only the upper triangle is compared.
        const T z = dinv[i + static_cast<std::size_t>(r.a.ja[p] - 1) * n];
        diff = std::max(diff, static_cast<double>(std::abs(got[p] - z)));
        big = std::max(big, static_cast<double>(std::abs(z)));
      }
  }
  const double m22 = median(t22), minv = median(tinv), mdense = median(tdense);
  std::printf("problem=%s n=%d nnz=%lld type=%d threads=%d perturbed=%d factor_entries=%d t12=%.4f t22=%.6f "
              "t_inverse=%.6f error_inverse=%d",
              r.name.c_str(), n, static_cast<long long>(r.a.nnz()), r.type, threads, perturbed, iparam[17], t12, m22,
              minv, inv_error);
  if (with_dense) {
    std::printf(" t_dense=%.4f inverse_over_dense=%.3f", mdense, mdense > 0 ? minv / mdense : 0.0);
    // Relative to the largest compared entry: a difference of 1e-12 with a largest entry of 0.05
    // prints 2e-11. If all those entries are zero, the absolute difference is printed.
    if (!dinv.empty() && inv_error == 0) std::printf(" error_vs_dense=%.3e", big > 0 ? diff / big : diff);
  }
  std::printf(" inverse_over_phase22=%.2f\n", m22 > 0 ? minv / m22 : 0.0);
  std::fflush(stdout);
  // Last call on this handle. It has to run before the return, because the handle is a local array
  // and nothing else refers to what it holds.
  int phase = -1;
  velquor_abi::velquor(handle, &mfs, &mnum, &type, &phase, const_cast<int*>(&n), a.data(), ia.data(), ja.data(),
                       &idum, &nb, iparam, &msg, &ddum, &ddum, &error, dparam);
}

/// Phase -22 as the cost model chooses and forced to each way, in turns
/// within every round (the order rotates from round to round), on one
/// factorization.
void bench_ways(const Run& r, int threads, int reps) {
  // No template is needed, as in bench: the values are only copied and passed on as doubles, never
  // read as entries, so real and complex types take the same path.
  const int n = r.a.n;
  void* handle[64] = {};
  int iparam[64] = {}, error = 0, solver = 0, type = r.type, mfs = 1, mnum = 1, nb = 1, msg = 0, idum = 0;
  double dparam[64] = {}, ddum = 0.0;
  velquor_abi::velquorinit(handle, &type, &solver, iparam, dparam, &error);
  iparam[2] = threads;
  iparam[35] = 1;  // iparam(36): invert a copy, keep the factor
  std::vector<int> ia = r.a.ia, ja = r.a.ja;
  std::vector<double> a = r.a.a;
  auto call = [&](int phase, std::vector<double>& values) {
    velquor_abi::velquor(handle, &mfs, &mnum, &type, &phase, const_cast<int*>(&n), values.data(), ia.data(),
                         ja.data(), &idum, &nb, iparam, &msg, &ddum, &ddum, &error, dparam);
    return error;
  };
  if (call(12, a) != 0) {
    std::printf("problem=%s n=%d error_phase12=%d\n", r.name.c_str(), n, error);
    return;
  }
  // The way the cost model chooses, from the handle's analysis as phase -22
  // reads it (a diagonal matrix has none: the diagonal shortcut inverts it).
  const char* chosen = "diagonal";
  // Filled in by the probe; its fields are read below only when the probe returns Status::ok.
  velquor::InverseChoice choice;
  const velquor::Status probe =
      velquor::testing::inverse_way_by_cost(handle, n, ia.data(), ja.data(), a.data(), r.type, mnum, choice);
  if (probe == velquor::Status::ok) {
    chosen = choice.too_costly ? "refused"
             : choice.way == velquor::InverseWay::recurrences ? "recurrences"
             : choice.way == velquor::InverseWay::solves      ? "solves"
                                                              : "dense";
  } else if (probe != velquor::Status::bad_structure) {
    chosen = "-";
  }
  // The dense way where the library would allow it: n^2 values within the
  // larger of its floor and a multiple of the factor's entries.
  const double factor_entries = iparam[17] > 0 ? iparam[17] : 0.0;
  // The product is formed in double because n * n could overflow an int. With no factor count
  // reported the floor alone decides.
  const bool dense_fits = static_cast<double>(n) * n <=
                          std::max(velquor::dense_floor_values, velquor::dense_factor_multiple * factor_entries);
  // After perturbed pivots the recurrences never run: forced, the call
  // chooses between the other two.
  const bool perturbed = iparam[13] > 0;
  // The index w means the same in names, ways, times, errors and calls. ways[0] only fills the
  // place of the default, which is run with a null pointer instead. The other names must match the
  // strings given to `chosen`, as they are compared further down.
  const char* names[] = {"default", "recurrences", "solves", "dense"};
  const velquor::InverseWay ways[] = {velquor::InverseWay::recurrences, velquor::InverseWay::recurrences,
                                      velquor::InverseWay::solves, velquor::InverseWay::dense};
  std::vector<double> times[4];
  int errors[4] = {0, 0, 0, 0};
  // A sample of a way is the mean of as many calls as take about 20 ms
  // (from the warm-up round, at most 200), so that the clock and the
  // scheduler's noise do not decide between ways of a few microseconds;
  // within a round the ways take turns call by call, so that each meets
  // the heap and the caches as the others left them.
  int calls[4] = {1, 1, 1, 1};
  std::vector<double> inv;
  for (int rep = 0; rep <= reps; ++rep) {
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    const int most = *std::max_element(calls, calls + 4);
    for (int c = 0; c < most; ++c) {
      for (int k = 0; k < 4; ++k) {
        // Rotates the starting way by round and by call: in round 1 the first pass runs 1, 2, 3, 0
        // and the second 2, 3, 0, 1, so no way always follows the same one.
        const int w = (k + rep + c) % 4;
        // A way that has made its share of calls drops out of the later passes, while
        // slower-to-fill ones go on up to `most`.
        if ((w == 3 && !dense_fits) || (w == 1 && perturbed) || c >= calls[w]) continue;
        velquor::testing::force_inverse_way(w == 0 ? nullptr : &ways[w]);
        inv = r.a.a;
        // Only the call itself is timed; choosing the way and copying the values come before.
        const double t0 = now();
        errors[w] = call(-22, inv);
        sum[w] += now() - t0;
      }
    }
    for (int w = 0; w < 4; ++w) {
      if ((w == 3 && !dense_fits) || (w == 1 && perturbed)) continue;
      if (rep > 0) {
        times[w].push_back(sum[w] / calls[w]);
      } else {
        // The warm-up made one call per way, so sum[w] is the time of a single call: 0.5 ms gives
        // 40 calls, 30 ms gives 1, and 20 microseconds would give 1000 and is cut to 200. The
        // floor of 1e-7 avoids a division by zero.
        calls[w] = static_cast<int>(std::clamp(std::ceil(0.02 / std::max(sum[w], 1e-7)), 1.0, 200.0));
      }
    }
  }
  // Hands the choice back to the cost model for whatever runs next; this also clears a way forced
  // by --way.
  velquor::testing::force_inverse_way(nullptr);
  std::printf("problem=%s n=%d nnz=%lld type=%d threads=%d perturbed=%d factor_entries=%d", r.name.c_str(), n,
              static_cast<long long>(r.a.nnz()), r.type, threads, iparam[13], iparam[17]);
  int best = -1;
  for (int w = 0; w < 4; ++w) {
    if (times[w].empty()) {
      std::printf(" t_%s=-", names[w]);
      continue;
    }
    std::printf(" t_%s=%.6f", names[w], median(times[w]));
    if (errors[w] != 0) std::printf(" error_%s=%d", names[w], errors[w]);
    // Only the forced ways compete; the default is measured against the winner. A way that was
    // skipped or returned an error cannot win, so best stays -1 if none is left.
    if (w > 0 && errors[w] == 0 && (best < 0 || median(times[w]) < median(times[best]))) best = w;
  }
  std::printf(" chosen=%s", chosen);
  // The factor 1e-9 puts the model's estimates in seconds, like the measured times beside them.
  if (probe == velquor::Status::ok)
    std::printf(" est_recurrences=%.6f est_solves=%.6f est_dense=%.6f", choice.costs.recurrences * 1e-9,
                choice.costs.solves * 1e-9, choice.costs.dense * 1e-9);
  if (best > 0 && errors[0] == 0) {
    // A default of 0.0012 s against a best way of 0.0010 s prints 1.20. Noise can push this below
    // 1, unlike chosen_over_best, whose numerator is itself one of the candidates for the minimum.
    std::printf(" best=%s default_over_best=%.2f", names[best], median(times[0]) / median(times[best]));
    // The chosen way's own forced time against the best: the same work
    // measured in the same rounds, free of the noise between the default's
    // calls and the forced ones.
    for (int w = 1; w < 4; ++w) {
      // When `chosen` is "diagonal", "refused" or "-" no name matches and nothing is printed.
      if (std::strcmp(names[w], chosen) == 0 && !times[w].empty() && errors[w] == 0) {
        std::printf(" chosen_over_best=%.2f", median(times[w]) / median(times[best]));
      }
    }
  }
  std::printf("\n");
  std::fflush(stdout);
  int phase = -1;
  velquor_abi::velquor(handle, &mfs, &mnum, &type, &phase, const_cast<int*>(&n), a.data(), ia.data(), ja.data(),
                       &idum, &nb, iparam, &msg, &ddum, &ddum, &error, dparam);
}

}  // namespace

// Reads all options before the first problem runs, so an option applies to every problem wherever
// it stands on the command line. A type of 0 leaves the choice to load.
int main(int argc, char** argv) {
  int type = 0, threads = 1, reps = 3, storage = 1;
  bool zero_diagonal = false, with_dense = true, all_ways = false;
  velquor::InverseWay way{};
  std::vector<std::string> problems;
  for (int k = 1; k < argc; ++k) {
    const std::string s = argv[k];
    // Advances k past the value, so the loop does not take it for a problem name.
    auto value = [&]() -> std::string {
      if (k + 1 >= argc) throw std::invalid_argument(s + " needs a value");
      return argv[++k];
    };
    if (s == "--help" || s == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (s == "--type") {
      type = std::stoi(value());
    } else if (s == "--threads") {
      threads = std::stoi(value());
    } else if (s == "--reps") {
      // At least one timed round, so the medians of the phases have a sample to work on.
      reps = std::max(1, std::stoi(value()));
    } else if (s == "--zero-diagonal") {
      zero_diagonal = true;
    } else if (s == "--no-dense") {
      with_dense = false;
    } else if (s == "--storage") {
      storage = std::stoi(value());
    } else if (s == "--ways") {
      all_ways = true;
    } else if (s == "--way") {
      const std::string w = value();
      if (w == "recurrences") {
        way = velquor::InverseWay::recurrences;
      } else if (w == "solves") {
        way = velquor::InverseWay::solves;
      } else if (w == "dense") {
        way = velquor::InverseWay::dense;
      } else {
        throw std::invalid_argument("--way: recurrences, solves or dense");
      }
      // `way` is declared outside the loop, so the pointer stays valid through all the benchmarks.
      velquor::testing::force_inverse_way(&way);
    } else {
      problems.push_back(s);
    }
  }
  if (problems.empty()) {
    std::fputs(kHelp, stderr);
    return 2;
  }
  // Set once before any problem is loaded, with the same count that goes into iparam(3).
  openblas_set_num_threads(threads);
  omp_set_num_threads(threads);
  for (const std::string& p : problems) {
    try {
      const Run r = load(p, type, zero_diagonal);
      // --ways takes precedence and runs with its own settings: bench_ways is given neither the
      // storage mode nor the dense switch.
      if (all_ways) {
        bench_ways(r, threads, reps);
      } else if (r.type == 6 || r.type == 13) {
        bench<zc>(r, threads, reps, with_dense, storage);
      } else {
        bench<double>(r, threads, reps, with_dense, storage);
      }
    } catch (const std::exception& e) {
      // An exception, for example from an unknown generator size or a malformed number in the
      // spec, ends the whole run with status 1. An error code returned by the library is only
      // printed, and the next problem still runs.
      std::fprintf(stderr, "%s: %s\n", p.c_str(), e.what());
      return 1;
    }
  }
  return 0;
}
