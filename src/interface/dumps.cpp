// Matrix and solution dumps: not written by this build yet.
#include "interface/services.hpp"

namespace velquor {

void write_matrix_dumps(const SolverArgs&) {}
void write_solution_dump(const SolverArgs&) {}

}  // namespace velquor
