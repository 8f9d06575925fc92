// Grid layout: sizes the grid from the requested number of points, optionally matches it to the
// secondary, sets the step and the coil indices, and obtains the storage with its row tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/records.h"

namespace geometry {

void layout_grid(base::Grid& grid, base::CoilGeometry& coil, const base::RunOptions& options);

// trunc((x + half_step) / step), limited from above by bound.
std::int32_t grid_index(double x, std::int32_t bound, double half_step, float step);

// The most storage a grid of `columns` by `rows` points takes once allocate_grid and build_free_runs have
// obtained it: the voltages and the guard flags (4 bytes a point each), their row tables, the range counts
// and rows, and the runs of free points (at most one a point, in a comb-shaped grid). Planners hold it
// against their memory before anything is obtained.
std::size_t grid_storage_bytes(std::int32_t columns, std::int32_t rows);

int allocate_voltage(base::Grid& grid);
int allocate_grid(base::Grid& grid);
void fill_row_tables(base::Grid& grid);

}  // namespace geometry
