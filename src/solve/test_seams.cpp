// Test seams of the solver, in the state the program runs in: the working copy granted, the platform's
// own processor clock.
#include "solve/test_seams.h"

#include "solve/processor_clock.h"

namespace solve::test_seams {

bool refuse_working_copy = false;

bool stream_every_copy = false;

ProcessorClock processor_clock = read_platform_processor_clock;

}  // namespace solve::test_seams
