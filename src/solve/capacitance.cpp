// Capacitance and resonance: Gauss's law on floor, ceiling and wall turns the relaxed potentials one step
// inside them into the charge per unit terminal potential, the lumped C; with the secondary's L that gives
// the resonant frequency. It does not relax the field, it reads the potentials as they were left; and it
// prints nothing.
#include "solve/capacitance.h"

#include <cmath>

#include "base/status.h"
#include "solve/room_charge.h"

namespace solve {
namespace {

// 2 pi as a 32-bit float (6.2831854820251465).
constexpr float two_pi = 6.2831855f;

// Below this period (a 32-bit float, 9.999999682655225e-21 s) the frequency is taken as infinite.
constexpr float shortest_period = 1e-20f;

}  // namespace

float lumped_capacitance(const base::Grid& grid) {
    const float* const* const rows = grid.voltage_rows.get();
    return static_cast<float>(room_charge_capacitance(
        grid.radial_points, grid.height_points, grid.step, [rows](std::int32_t row, std::int32_t column) {
            return static_cast<double>(rows[static_cast<std::size_t>(row)][column]);
        }));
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
