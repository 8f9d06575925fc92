// Electrode marking: holds floor, ceiling, wall, primary, ground lead and secondary at their potentials.
// It does not touch free points' potentials; the free-run index gives them their start value.
#pragma once

#include "base/records.h"

namespace geometry {

void mark_electrodes(base::Grid& grid, const base::CoilGeometry& coil, const base::RunOptions& options);

}  // namespace geometry
