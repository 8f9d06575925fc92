// Discrete Laplace problem of a relaxed grid, solved to round-off in double precision: the same unknowns
// (the free points), the same five-point axisymmetric equations and the same axis rule as the relaxation
// sweep, so its answer is the one the sweeps approach as they are driven on. It does not relax anything
// in 32-bit floats and never writes the grid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/records.h"

namespace tools {

// The fixed point of the relaxation as a symmetric positive definite system A x = b over the free points.
// Multiplying the update of column j by j (and the axis update by 1/(8 w), w the sweep's 32-bit 1/6)
// makes the couplings symmetric: between columns j-1 and j they are j - 1/2, between rows at column j
// they are j (1/8 on the axis), which is the flux through each cell face of the ring the point stands for.
struct DiscreteSystem {
    std::int32_t radial_points = 0;
    std::int32_t height_points = 0;
    std::vector<std::int64_t> unknown_of_point;  // grid point -> unknown, -1 for a held point
    std::vector<std::int64_t> point_of_unknown;  // unknown -> grid point
    std::vector<double> diagonal;
    std::vector<double> left_coupling;  // to the unknown on the left (column - 1), 0 when held or absent
    std::vector<double> down_coupling;  // to the unknown below (row - 1), 0 when held or absent
    std::vector<std::int64_t> left_unknown;
    std::vector<std::int64_t> down_unknown;
    std::vector<std::int64_t> right_unknown;
    std::vector<std::int64_t> up_unknown;
    std::vector<double> rhs;  // the held neighbours' potentials times their couplings
};

DiscreteSystem build_system(const base::Grid& grid);

// y = A x
void multiply(const DiscreteSystem& system, const std::vector<double>& x, std::vector<double>& y);

// Largest change that one relaxation update, made in double with the current values of all neighbours,
// would give any free point: the sweep's residual test applied to the solution (|r_k| / a_kk).
double largest_update_change(const DiscreteSystem& system, const std::vector<double>& x);

struct SolveReport {
    std::string method;
    std::int64_t iterations = 0;     // 0 for the direct solve
    double relative_residual = 0.0;  // |b - A x| / |b|, Euclidean norms, recomputed from x
    double largest_change = 0.0;
    bool reached_round_off = true;
};

// Banded Cholesky factorisation in the grid's row order (bandwidth: one grid row). Exact up to round-off.
// Returns false, solving nothing, when the band would need more than `memory_limit_bytes`.
bool solve_banded_cholesky(const DiscreteSystem& system, std::vector<double>& x, SolveReport& report,
                           double memory_limit_bytes);

// Conjugate gradients preconditioned by the incomplete Cholesky factor of the five-point matrix, driven until
// the residual stops falling (round-off) or `max_iterations` have run.
void solve_conjugate_gradients(const DiscreteSystem& system, std::vector<double>& x, SolveReport& report,
                               std::int64_t max_iterations);

// The field of the whole grid in double: held points as the grid holds them, free points from x.
std::vector<double> full_field(const base::Grid& grid, const DiscreteSystem& system, const std::vector<double>& x);

// The lumped capacitance of solve::lumped_capacitance, term for term, kept in double at the end.
double lumped_capacitance(const base::Grid& grid, const std::vector<double>& field);

}  // namespace tools
