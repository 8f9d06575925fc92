// Capacitance and resonance: the charge on floor, ceiling and wall as the lumped capacitance, and the
// resonant frequency with the secondary's inductance.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/records.h"

namespace solve {

float lumped_capacitance(const base::Grid& grid);

// 0 when done, base::status::infinite_frequency when the frequency cannot be formed.
int compute_resonance(const base::Grid& grid, const base::CoilGeometry& coil, const base::RunOptions& options,
                      std::FILE* output_stream, char* number_text);

}  // namespace solve
