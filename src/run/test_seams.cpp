// Test seams of the driver, in the state the program runs in: none set.
#include "run/test_seams.h"

namespace run::test_seams {

void (*after_profile)(base::RunProfile& profile) = nullptr;
void (*after_options)(base::RunOptions& options) = nullptr;

}  // namespace run::test_seams
