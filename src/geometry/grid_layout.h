// Grid layout: sizes the grid from the requested number of points, optionally matches it to the
// secondary, sets the step and the coil indices, and obtains the storage with its row tables.
#pragma once

#include <cstdint>

#include "base/records.h"

namespace geometry {

void layout_grid(base::Grid& grid, base::CoilGeometry& coil, const base::RunOptions& options);

// trunc((x + half_step) / step), limited from above by bound.
std::int32_t grid_index(double x, std::int32_t bound, double half_step, float step);

int allocate_voltage(base::Grid& grid);
int allocate_grid(base::Grid& grid);
void fill_row_tables(base::Grid& grid);

}  // namespace geometry
