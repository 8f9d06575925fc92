// Relaxation: Gauss-Seidel sweeps of the axisymmetric Laplace equation over the free points, with the
// residual test, the iteration limit and the timing lines.
#pragma once

#include <cstdint>

#include "run/records.h"

namespace solve {

void relax_sweep(run::Grid& grid, float max_residual, std::int32_t& converged);
void relax_field(run::Grid& grid, const run::RunOptions& options);

}  // namespace solve
