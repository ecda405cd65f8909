// Maximum-weight matching on a matrix record (the constraint-block matching
// of the symmetric pairing): greedy start, then one shortest augmenting path
// search per unmatched row with the indexed max-heap keyed by minus the
// tentative distance.
#include <cfloat>
#include <cmath>
#include <new>
#include <vector>

#include "sparse/prioq.hpp"
#include "sparse/smat.hpp"
#include "common/entry_guard.hpp"

namespace {

constexpr double tight = 0x1p-52;  // 2^-52

struct Search {
  std::vector<std::int32_t> rowmatch;
  std::vector<std::int32_t> pred;
  std::vector<char> settled;
  std::vector<std::int32_t> scan;
  std::vector<std::int32_t> settled_cols;
};

}  // namespace

extern "C" VELQUOR_EXPORT int VANTVELQ_smat_maxmatching(const VANTVELQ_smat* A, int* perm, double* u, double* v,
                                                        int warm) try {
  const std::int32_t m = A->m, n = A->n;
  const std::int32_t* ia = A->ia;
  const std::int32_t* ja = A->ja;
  const double* a = A->a;
  VANTVELQ_prioq* q = VANTVELQ_prioq_new(static_cast<unsigned>(n > 0 ? n : 0));
  if (q == nullptr) return -1;
  try {
    Search s;
    s.rowmatch.assign(static_cast<std::size_t>(m), -1);
    s.pred.assign(static_cast<std::size_t>(n), -1);
    s.settled.assign(static_cast<std::size_t>(n), 0);
    for (std::int32_t j = 0; j < n; ++j) perm[j] = -1;
    if (!warm)
      for (std::int32_t j = 0; j < n; ++j) v[j] = 0.0;

    // Greedy: u_i = max_j (a_ij - v_j), the first entry attaining it is the
    // start; from there the first free tight column is taken.
    for (std::int32_t i = 0; i < m; ++i) {
      if (ia[i] == ia[i + 1]) {
        u[i] = -DBL_MAX;
        continue;
      }
      std::int32_t start = ia[i];
      double best = a[start] - v[ja[start]];
      for (std::int32_t k = ia[i] + 1; k < ia[i + 1]; ++k) {
        const double val = a[k] - v[ja[k]];
        if (val > best) {
          best = val;
          start = k;
        }
      }
      u[i] = best;
      for (std::int32_t k = start; k < ia[i + 1]; ++k) {
        const std::int32_t j = ja[k];
        if (perm[j] == -1 && std::fabs(a[k] - v[j] - u[i]) < tight) {
          perm[j] = i;
          s.rowmatch[static_cast<std::size_t>(i)] = j;
          break;
        }
      }
    }

    for (std::int32_t i = 0; i < m; ++i) {
      if (s.rowmatch[static_cast<std::size_t>(i)] != -1) continue;
      double D = 0.0;
      double e = DBL_MAX;
      std::int32_t found = -1;
      bool dead = false;
      s.scan.assign(1, i);
      s.settled_cols.clear();
      std::size_t head = 0;
      const auto settle = [&](std::int32_t j) {
        s.settled[static_cast<std::size_t>(j)] = 1;
        s.settled_cols.push_back(j);
        v[j] -= D;
        s.scan.push_back(perm[j]);
      };
      while (found < 0 && !dead) {
        while (head < s.scan.size() && found < 0) {
          const std::int32_t g = s.scan[head++];
          for (std::int32_t k = ia[g]; k < ia[g + 1]; ++k) {
            const std::int32_t j = ja[k];
            if (s.settled[static_cast<std::size_t>(j)]) continue;
            const double t = v[j] + u[g] - a[k] + D;
            if (t > e) continue;
            if (perm[j] == -1) {
              if (t <= tight) {
                s.pred[static_cast<std::size_t>(j)] = g;
                found = j;
                break;
              }
              e = t;
            } else if (t <= tight) {
              s.pred[static_cast<std::size_t>(j)] = g;
              settle(j);
              continue;
            }
            if (VANTVELQ_prioq_insert_replace_larger(q, j, -t)) s.pred[static_cast<std::size_t>(j)] = g;
          }
          u[g] += D;
        }
        if (found >= 0) break;
        // Scan list exhausted: settle the nearest column(s).
        std::int32_t j = -1;
        while (q->size > 0) {
          j = VANTVELQ_pq_remove_max(q);
          if (!s.settled[static_cast<std::size_t>(j)]) break;
          j = -1;
        }
        if (j < 0 || std::isinf(q->prio[j])) {
          dead = true;
          break;
        }
        const double key = q->prio[j];
        D += -key - D;
        if (perm[j] == -1) {
          found = j;
          break;
        }
        settle(j);
        while (q->size > 0 && q->prio[q->oind[0]] == key) {
          const std::int32_t j2 = VANTVELQ_pq_remove_max(q);
          if (s.settled[static_cast<std::size_t>(j2)]) continue;
          if (perm[j2] == -1) {
            found = j2;
            break;
          }
          settle(j2);
        }
      }

      // Undo the lazy offsets: rows scanned at D_i end at u_i - (D - D_i),
      // columns settled at D_j at v_j + (D - D_j).
      if (D > 0.0) {
        for (std::size_t r = 0; r < head; ++r) u[s.scan[r]] -= D;
        for (std::int32_t c : s.settled_cols) v[c] += D;
      }
      for (std::int32_t c : s.settled_cols) s.settled[static_cast<std::size_t>(c)] = 0;
      VANTVELQ_prioq_clear(q);

      if (found >= 0) {
        std::int32_t j = found;
        for (;;) {
          const std::int32_t r = s.pred[static_cast<std::size_t>(j)];
          const std::int32_t next = s.rowmatch[static_cast<std::size_t>(r)];
          perm[j] = r;
          s.rowmatch[static_cast<std::size_t>(r)] = j;
          if (r == i) break;
          j = next;
        }
      } else if (i < n) {
        // No augmenting path: the row takes the column of its own index.
        const std::int32_t old = perm[i];
        if (old >= 0) s.rowmatch[static_cast<std::size_t>(old)] = -1;
        perm[i] = i;
        s.rowmatch[static_cast<std::size_t>(i)] = i;
      }
    }

    // Square matrix with rows left over: close each free column onto the
    // end of the row -> column chain that starts at its own index.
    if (m == n) {
      for (std::int32_t j = 0; j < n; ++j) {
        if (perm[j] != -1) continue;
        std::int32_t r = j;
        for (std::int32_t steps = 0; s.rowmatch[static_cast<std::size_t>(r)] != -1 && steps <= m; ++steps)
          r = s.rowmatch[static_cast<std::size_t>(r)];
        if (s.rowmatch[static_cast<std::size_t>(r)] != -1) continue;
        perm[j] = r;
        s.rowmatch[static_cast<std::size_t>(r)] = j;
      }
    }
  } catch (const std::bad_alloc&) {
    VANTVELQ_pq_free(q);
    return -1;
  }
  VANTVELQ_pq_free(q);
  return 0;
} VELQUOR_CATCH(velquor::fail_returning(-1))
