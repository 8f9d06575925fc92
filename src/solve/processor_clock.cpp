// Processor clock through the C library's clock(); (clock_t)-1 is its way of saying there is none.
#include "solve/processor_clock.h"

#include <ctime>

namespace solve {

std::int64_t read_platform_processor_clock() {
    const std::clock_t ticks = std::clock();
    if (ticks == static_cast<std::clock_t>(-1)) return -1;
    return static_cast<std::int64_t>(ticks) * 1000 / static_cast<std::int64_t>(CLOCKS_PER_SEC);
}

}  // namespace solve
