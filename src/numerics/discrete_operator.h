// The relaxation's discrete operator as a symmetric positive definite system over the free points: the one
// definition of its couplings, its unknowns and its charge formula, shared by the exact solvers and the
// developer tools. It relaxes nothing in 32-bit floats and never writes the grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/records.h"
#include "solve/room_charge.h"
#include "solve/stencil.h"

namespace numerics {

// The relaxation's axis factor, 1/6 as a 32-bit float: its fixed point is V = w (D + 4 R + U), which is
// what the sweeps converge to (the difference from 1/6 moves C by a few parts in 10^8).
inline constexpr float axis_weight = solve::stencil::axis_weight;

// pi * epsilon0 in farads per meter as the program holds it (a 32-bit float), so that a capacitance
// formed here differs from the program's only through the field.
inline constexpr float pi_epsilon0 = solve::pi_epsilon0;

// One row of the operator, a function of the column alone. Multiplying the update of column j by j (and
// the axis update by 1/(8 w)) makes the couplings symmetric: between columns j-1 and j they are j - 1/2,
// between rows at column j they are j (1/8 on the axis), the flux through each cell face of the ring the
// point stands for.
//   Axis:      V / (8 w) - D / 8 - R / 2 - U / 8 = 0
//   Column j:  4 j V - (j - 1/2) L - (j + 1/2) R - j D - j U = 0
struct ColumnCouplings {
    double diagonal = 0.0;
    double left = 0.0;  // 0 on the axis, which has no left neighbour
    double right = 0.0;
    double vertical = 0.0;  // to the rows above and below
};

inline ColumnCouplings column_couplings(std::int32_t column) {
    if (column == 0) return {1.0 / (8.0 * static_cast<double>(axis_weight)), 0.0, 0.5, 0.125};
    const double j = static_cast<double>(column);
    return {4.0 * j, j - 0.5, j + 0.5, j};
}

// Whether the relaxation updates (row, column): rows 1 .. m-2, columns 0 .. n-2, guard 0. The sweep writes
// nothing at all on a grid without column 1 or without an interior row; a point it never writes keeps its
// starting value, so it counts as held.
inline bool is_unknown(const base::Grid& grid, std::int32_t row, std::int32_t column) {
    const std::int32_t n = grid.radial_points;
    const std::int32_t m = grid.height_points;
    if (n < 2 || m < 3) return false;
    if (row < 1 || row > m - 2 || column < 0 || column > n - 2) return false;
    return grid.guard_rows[row][column] == 0;
}

// The fixed point of the relaxation as A x = b over the free points, with explicit neighbour indices: the
// plain form, for the direct factorisations of the tools and for checking the fast solver.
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

// The order dot (below) sums its products in, for the passes of the exact solve that make a product as they
// go: term(k) for k = 0 .. count - 1 (called in that order) into four partial sums, point k into sum k mod 4
// and the last count mod 4 points into the first, then the pairs, (s0 + s1) + (s2 + s3). One order in one
// place, so a product fused into another pass is the same double as the plain one. A term may also be a
// vector of several right-hand sides' values (the exact solve's lanes): each lane is then summed so.
template <class Term>
auto sum_in_dot_order(std::size_t count, Term&& term) {
    using Sum = decltype(term(std::size_t{0}));
    Sum s0{}, s1{}, s2{}, s3{};
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        s0 += term(k);
        s1 += term(k + 1);
        s2 += term(k + 2);
        s3 += term(k + 3);
    }
    for (; k < count; ++k) s0 += term(k);
    return (s0 + s1) + (s2 + s3);
}

// The inner product of `count` values in four partial sums, (s0 + s1) + (s2 + s3), so that four products are
// in flight at once: the exact solve's vectors and the banded factorisation's rows.
double dot(const double* a, const double* b, std::size_t count);

// y = A x
void multiply(const DiscreteSystem& system, const std::vector<double>& x, std::vector<double>& y);

// Largest change that one relaxation update, made in double with the current values of all neighbours,
// would give any free point: the sweep's residual test applied to the solution (|r_k| / a_kk).
double largest_update_change(const DiscreteSystem& system, const std::vector<double>& x);

// The field of the whole grid in double: held points as the grid holds them, free points from x.
std::vector<double> full_field(const base::Grid& grid, const DiscreteSystem& system, const std::vector<double>& x);

// The program's lumped capacitance (solve::room_charge_capacitance, as the relaxation's C) on a field in double
// (every grid point, index row * radial_points + column), kept in double at the end.
double lumped_capacitance(const base::Grid& grid, const double* field);
double lumped_capacitance(const base::Grid& grid, const std::vector<double>& field);

}  // namespace numerics
