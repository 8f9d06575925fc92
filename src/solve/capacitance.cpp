// Capacitance and resonance: Gauss's law on floor, ceiling and wall turns the relaxed potentials one step
// inside them into the charge per unit terminal potential, the lumped C; with the secondary's L that gives
// the resonant frequency. It does not relax the field, it reads the potentials as they were left; and it
// prints nothing.
#include "solve/capacitance.h"

#include <cmath>

#include "base/status.h"

namespace solve {
namespace {

// pi * epsilon0 in farads per meter as a 32-bit float (2.781625277337163e-11): the pi of the ring areas
// is folded into it.
constexpr float pi_epsilon0 = 2.7816253e-11f;

// 2 pi as a 32-bit float (6.2831854820251465).
constexpr float two_pi = 6.2831855f;

// Below this period (a 32-bit float, 9.999999682655225e-21 s) the frequency is taken as infinite.
constexpr float shortest_period = 1e-20f;

}  // namespace

float lumped_capacitance(const base::Grid& grid) {
    const std::int32_t n = grid.radial_points;
    const std::int32_t m = grid.height_points;
    // Rows 1 and m-2 and column n-2 must exist; a smaller grid holds no charge this rule can see.
    if (n < 2 || m < 2) return 0.0f;

    // The wall: the potentials one column inside it, from the row above the floor to the row below the
    // ceiling row. Each stands for a strip of area 2 pi (n - 1.5) s * s.
    double wall_sum = 0.0;
    for (std::int32_t i = 1; i <= m - 2; ++i)
        wall_sum += static_cast<double>(grid.voltage_rows[static_cast<std::size_t>(i)][n - 2]);

    // Floor and ceiling: column j stands for the ring between radii (j - 1/2) s and (j + 1/2) s, of area
    // pi s^2 ((j + 1/2)^2 - (j - 1/2)^2) = 2j pi s^2, and column 0 for the disc of radius s/2 (0.25 pi s^2).
    // The inner square is the outer square of the column before, carried as a 32-bit float, so from
    // j = 2049 on the weights drift from 2j by that rounding (w_2049 = 4098.25).
    const float* const above_floor = grid.voltage_rows[1];
    const float* const below_ceiling = grid.voltage_rows[static_cast<std::size_t>(m - 2)];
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
        floor_ceiling_sum +=
            (static_cast<double>(above_floor[j]) + static_cast<double>(below_ceiling[j])) * ring_weight;
    }

    // Gauss: each boundary point carries epsilon0 (V / s) * area; in units of pi s^2 the wall strip weighs
    // 2 (n - 1.5), so C = pi epsilon0 * s * (S_fc + 2 (n - 1.5) S_wall).
    const double wall_weight = 2.0 * (static_cast<double>(n) - 1.5);
    return static_cast<float>(static_cast<double>(pi_epsilon0) * static_cast<double>(grid.step) *
                              (floor_ceiling_sum + wall_weight * wall_sum));
}

int resonant_frequency(float capacitance, float inductance, double& frequency) {
    // A period too short to invert, zero (L = 0 or C = 0) or not a number (a negative L C) has no
    // frequency.
    const double period =
        std::sqrt(static_cast<double>(capacitance) * static_cast<double>(inductance)) * static_cast<double>(two_pi);
    if (!(period >= static_cast<double>(shortest_period))) return base::status::infinite_frequency;
    frequency = 1.0 / period;
    return base::status::ok;
}

}  // namespace solve
