// Processor clock: the processor time this program has used, in milliseconds, for the relaxation's timing
// lines. It does not time anything itself; relax_field reads it through the seam below.
#pragma once

#include <cstdint>

namespace solve {

// Milliseconds of processor time used so far, or -1 when the platform keeps no processor clock.
std::int64_t read_platform_processor_clock();

// Test seam: the clock that the relaxation reads. It points at read_platform_processor_clock; tests point
// it at fixed readings (or at -1) and put it back afterwards.
using ProcessorClock = std::int64_t (*)();
extern ProcessorClock processor_clock_seam;

}  // namespace solve
