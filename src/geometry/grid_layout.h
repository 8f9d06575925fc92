// Grid layout: sizes the grid from the requested number of points, optionally matches it to the
// secondary, sets the step and the coil indices, and obtains the storage with its row tables.
#pragma once

#include <cstdint>

#include "run/records.h"

namespace geometry {

void layout_grid(run::Grid& grid, run::CoilGeometry& coil, const run::RunOptions& options);

// trunc((x + half_step) / step), limited from above by bound.
std::int32_t grid_index(double x, std::int32_t bound, double half_step, float step);

int allocate_voltage(run::Grid& grid);
int allocate_grid(run::Grid& grid);
void fill_row_tables(run::Grid& grid);

}  // namespace geometry
