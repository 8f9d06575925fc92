// The lumped capacitance by Gauss's law on floor, ceiling and wall, for any field that can be read point by
// point: the relaxed 32-bit field of a run, or an exact field in double. One formula, so that every program
// takes C from a field the same way, term for term.
#pragma once

#include <cstdint>

namespace solve {

// pi * epsilon0 in farads per meter as a 32-bit float (2.781625277337163e-11): the pi of the ring areas
// is folded into it.
inline constexpr float pi_epsilon0 = 2.7816253e-11f;

// C in farads (double, before any rounding to float) from the potentials one step inside floor, ceiling
// and wall of an n-column, m-row grid of step `step`; `potential(row, column)` returns a double. Rows 1 and
// m-2 and column n-2 must exist; a smaller grid holds no charge this rule can see, and gives 0.
template <class Potential>
double room_charge_capacitance(std::int32_t n, std::int32_t m, float step, Potential potential) {
    if (n < 2 || m < 2) return 0.0;

    // The wall: the potentials one column inside it, from the row above the floor to the row below the
    // ceiling row. Each stands for a strip of area 2 pi (n - 1.5) s * s.
    double wall_sum = 0.0;
    for (std::int32_t i = 1; i <= m - 2; ++i) wall_sum += potential(i, n - 2);

    // Floor and ceiling: column j stands for the ring between radii (j - 1/2) s and (j + 1/2) s, of area
    // pi s^2 ((j + 1/2)^2 - (j - 1/2)^2) = 2j pi s^2, and column 0 for the disc of radius s/2 (0.25 pi s^2).
    // The inner square is the outer square of the column before, carried as a 32-bit float, so from
    // j = 2049 on the weights drift from 2j by that rounding (w_2049 = 4098.25).
    double floor_ceiling_sum = 0.0;
    float inner_square = 0.25f;
    for (std::int32_t j = 0; j <= n - 2; ++j) {
        double ring_weight = 0.25;
        if (j > 0) {
            const double outer_radius = static_cast<double>(j) + 0.5;
            const double outer_square = outer_radius * outer_radius;
            ring_weight = outer_square - static_cast<double>(inner_square);
            inner_square = static_cast<float>(outer_square);
        }
        floor_ceiling_sum += (potential(1, j) + potential(m - 2, j)) * ring_weight;
    }

    // Gauss: each boundary point carries epsilon0 (V / s) * area; in units of pi s^2 the wall strip weighs
    // 2 (n - 1.5), so C = pi epsilon0 * s * (S_fc + 2 (n - 1.5) S_wall).
    const double wall_weight = 2.0 * (static_cast<double>(n) - 1.5);
    return static_cast<double>(pi_epsilon0) * static_cast<double>(step) * (floor_ceiling_sum + wall_weight * wall_sum);
}

}  // namespace solve
