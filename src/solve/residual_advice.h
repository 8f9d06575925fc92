// Residual advice: how small max_residual must be for C to come within 1% of the grid's exact answer, as
// the accuracy table of the README measured it, and the one line that says so on a terminal. It changes
// nothing in the run and is never written where a transcript could see it.
#pragma once

#include <cstdint>
#include <string>

namespace solve {

// The largest max_residual that left C within 1% on the example coils at this many grid points: 5e-7
// at 10 000 points, ten times smaller for ten times the points, rounded down to one significant digit,
// and never below 3e-8, where the residual test meets the potentials' 32-bit rounding (3e-8 is the
// table's value at 1 000 000 points). Below 10 000 points, where the table starts, 5e-7.
double advised_residual(std::int32_t grid_points);

// The hint for a run that converged with `max_residual`: "" when it is no looser than advised, else
// one line naming the advised residual.
std::string residual_hint(float max_residual, std::int32_t grid_points);

}  // namespace solve
