// Capacitance and resonance: the charge on floor, ceiling and wall as the lumped capacitance, and the
// resonant frequency with the secondary's inductance. It computes them; the report room writes them.
#pragma once

#include "base/records.h"

namespace solve {

// The lumped capacitance in farads, from the potentials one step inside floor, ceiling and wall.
float lumped_capacitance(const base::Grid& grid);

// f = 1 / (2 pi sqrt(L C)) in hertz into `frequency`: base::status::ok, or base::status::infinite_frequency
// (and `frequency` untouched) when the period is too short to invert, zero or not a number.
int resonant_frequency(float capacitance, float inductance, double& frequency);

}  // namespace solve
