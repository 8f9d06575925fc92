// Terminal shape language: reads ARC, LINE, LINEH, LINEV, HELP and DONE commands and fills the
// terminal's outline with potential 1.
#pragma once

#include <cstdio>

#include "base/records.h"

namespace geometry {

int read_terminal(std::FILE* in, base::Grid& grid, const base::CoilGeometry& coil);

}  // namespace geometry
