// The exact discrete field of a grid: the relaxation's own equations (converge/discrete_operator.h) solved
// in double by conjugate gradients preconditioned with a geometric multigrid V-cycle, so that the program's
// capacitance formula on it is the number the relaxation tends to. It never writes the grid and relaxes
// nothing in 32-bit floats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/records.h"

namespace converge {

struct ExactField {
    std::vector<double>
        field;  // every grid point, index row * radial_points + column; held points as the grid holds them
    std::int32_t iterations = 0;     // conjugate-gradient iterations
    double relative_residual = 0.0;  // |b - A x| / |b| over the free points, recomputed from the field
    bool reached_target = true;  // false only when the iteration limit came first (the field is then the last iterate)
    double capacitance_F = 0.0;  // the program's lumped C on the field (lumped_capacitance)
};

// How far to drive the solve: until C changes by no more than `capacitance_tolerance` of itself from one
// iteration to the next and the relative residual is at most `residual_tolerance`. The defaults put C
// within 1e-9 of the exact value (conjugate gradients here gain a factor of ten or more per iteration).
struct SolveTarget {
    double capacitance_tolerance = 1e-10;
    double residual_tolerance = 1e-10;
    std::int32_t max_iterations = 20000;
};

// Solves the grid's discrete equations exactly in double (multigrid-preconditioned CG) until C is within 1e-9
// relative of the exact value. Returns base::status::ok, or base::status::no_storage when memory cannot be had
// (no exception escapes).
int solve_exact_field(const base::Grid& grid, ExactField& result);
int solve_exact_field(const base::Grid& grid, ExactField& result, const SolveTarget& target);

// An upper bound of the bytes solve_exact_field needs for a grid of `points` points (the caller's memory guard),
// the result's field included, for any grid shape.
std::size_t exact_solve_bytes(std::int64_t points);

}  // namespace converge
