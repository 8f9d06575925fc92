// Capacitance and resonance: the charge on floor, ceiling and wall as the lumped capacitance, and the
// resonant frequency with the secondary's inductance.
#pragma once

#include <cstdint>
#include <cstdio>

#include "run/records.h"

namespace solve {

float lumped_capacitance(const run::Grid& grid);

// 0 when done, run::status::infinite_frequency when the frequency cannot be formed.
int compute_resonance(const run::Grid& grid, const run::CoilGeometry& coil, const run::RunOptions& options,
                      std::FILE* output_stream, char* number_text);

}  // namespace solve
