#include "run/driver.h"

namespace run {

int run(int, char**) { return 0; }

}  // namespace run
