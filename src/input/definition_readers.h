// Definition readers: turn the profile, option, room and coil streams into the problem records.
// They know nothing of the grid.
#pragma once

#include <cstdio>

#include "base/records.h"

namespace input {

// The profile names the other definitions and gives three heights, which go straight into the coil.
int read_profile(std::FILE* in, base::RunProfile& profile, base::CoilGeometry& coil);
int read_options(std::FILE* in, base::RunOptions& options);
int read_room(std::FILE* in, base::Grid& grid);
int read_coil(std::FILE* primary, std::FILE* secondary, const base::Grid& grid, base::CoilGeometry& coil);

}  // namespace input
