// Definition readers: turn the profile, option, room and coil streams into the problem records.
// They know nothing of the grid.
#pragma once

#include <cstdio>

#include "run/records.h"

namespace input {

int read_profile(std::FILE* in, run::RunProfile& profile);
int read_options(std::FILE* in, run::RunOptions& options);
int read_room(std::FILE* in, run::Grid& grid);
int read_coil(std::FILE* primary, std::FILE* secondary, const run::Grid& grid, run::CoilGeometry& coil);

}  // namespace input
