// Test seams of the driver, used only by fuzz targets and tests; the program never sets them.
#pragma once

#include "base/records.h"

namespace run::test_seams {

// Called, when set, right after the profile has been read: lets a whole-run fuzz target turn every file
// name into "-", so that a fuzzed profile can never open or create a file.
extern void (*after_profile)(base::RunProfile& profile);

// Called, when set, right after the options have been read: lets a whole-run fuzz target keep the grid
// small and the sweeps few whatever its input asks for.
extern void (*after_options)(base::RunOptions& options);

}  // namespace run::test_seams
