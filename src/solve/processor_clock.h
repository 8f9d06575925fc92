// Processor clock: the processor time this program has used, in milliseconds, for the relaxation's timing
// lines. It does not time anything itself; relax_field reads it through solve::test_seams::processor_clock.
#pragma once

#include <cstdint>

namespace solve {

// Milliseconds of processor time used so far, or -1 when the platform keeps no processor clock.
std::int64_t read_platform_processor_clock();

}  // namespace solve
