// Test seams of the solver, used only by tests; the program never sets them.
#pragma once

#include <cstdint>

namespace solve::test_seams {

// While true, every block the diagonal working copy asks for is refused, so that the fall-back to the
// in-place sweep can be driven without exhausting the machine's memory.
extern bool refuse_working_copy;

// While true, every diagonal working copy built is swept with the prefetches of a copy too large for the
// caches, so that the tests' small grids take that path too.
extern bool stream_every_copy;

// The clock the relaxation reads for its timing lines: solve::read_platform_processor_clock, unless a
// test points it at fixed readings (or at -1, no clock) and puts it back afterwards.
using ProcessorClock = std::int64_t (*)();
extern ProcessorClock processor_clock;

}  // namespace solve::test_seams
