// The C library's random-number generator is one for the process: METIS 5
// seeds it (srand) at the start of each ordering or partition and draws from
// it (rand) throughout, and the sequential nested dissection reseeds it at
// every call.  Whatever seeds or draws from it holds this lock, so that a
// METIS call in one thread draws exactly the sequence its seed gives, whatever
// another thread does, and orderings do not depend on the timing of threads.
#pragma once

#include <mutex>

namespace velquor {

inline std::mutex& c_random_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace velquor
