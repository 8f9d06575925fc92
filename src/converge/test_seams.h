// Test seams of coilfreq-converge's room, used only by fuzz targets and tests; the program never sets them.
#pragma once

#include "base/records.h"

namespace converge::test_seams {

// Called, when set, right after the profile has been read: lets a fuzz target turn every file name into
// "-", so that a fuzzed profile can never open a file.
extern void (*after_profile)(base::RunProfile& profile);

}  // namespace converge::test_seams
