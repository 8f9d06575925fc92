// Electrode marking: holds floor, ceiling, wall, primary, ground lead and secondary at their potentials.
// It does not touch free points' potentials; the free-run index gives them their start value.
#pragma once

#include "run/records.h"

namespace geometry {

void mark_electrodes(run::Grid& grid, const run::CoilGeometry& coil, const run::RunOptions& options);

}  // namespace geometry
