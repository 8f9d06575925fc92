// Relaxation: Gauss-Seidel sweeps of the axisymmetric Laplace equation over the free points, with the
// residual test, the iteration limit and the timing lines.
#pragma once

#include <cstdint>

#include "base/records.h"

namespace solve {

// How a relaxation ended: with status::ok after it converged or ran max_iterations sweeps (its lines
// printed), or with status::interrupted when a signal asked it to stop (interruption.h) before sweep
// `sweeps` + 1, and nothing printed but the progress line erased.
struct RelaxationEnd {
    int status = 0;
    std::int32_t sweeps = 0;
    int signal_number = 0;
};

// Sweeps until one converges or max_iterations have run, then prints the iteration and timing lines.
// It sweeps with the fastest exact path (fast_sweep.h), whose potentials and flags equal relax_sweep's
// (reference_sweep.h).
RelaxationEnd relax_field(base::Grid& grid, const base::RunOptions& options);

// The same iteration loop and lines with the sweep given (relax_sweep as the reference, or a test's).
using SweepFunction = void (*)(base::Grid& grid, float max_residual, std::int32_t& converged);
RelaxationEnd relax_field_with(base::Grid& grid, const base::RunOptions& options, SweepFunction sweep);

}  // namespace solve
