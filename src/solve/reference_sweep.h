// The reference Gauss-Seidel sweep: plain, row by row, in the exact operation order of the stencil, kept
// as the oracle that every faster sweep is checked against bit for bit. It does not decide when to stop.
#pragma once

#include <cstdint>

#include "base/records.h"

namespace solve {

// One sweep over rows 1 .. height_points - 2; converged becomes 1 when no point changed by more than
// max_residual, else 0.
void relax_sweep(base::Grid& grid, float max_residual, std::int32_t& converged);

}  // namespace solve
