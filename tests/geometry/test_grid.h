// Helpers shared by the geometry tests: a grid of a given size with its storage and row tables, a picture
// of its held points, and a scope that refuses storage requests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/records.h"
#include "base/status.h"
#include "geometry/electrodes.h"
#include "geometry/grid_layout.h"
#include "geometry/test_seams.h"

namespace geometry::testing {

// A grid of n columns and m rows with every block obtained and both row tables filled. The voltage
// block is filled with `fill` so that a test can see which points a stage wrote.
inline base::Grid make_grid(std::int32_t n, std::int32_t m, float step, float fill = 0.5f) {
    base::Grid grid;
    grid.radial_points = n;
    grid.height_points = m;
    grid.step = step;
    grid.room_radius = step * static_cast<float>(n - 1);
    grid.ceiling_height = step * static_cast<float>(m - 1);
    EXPECT_EQ(allocate_grid(grid), base::status::ok);
    fill_row_tables(grid);
    for (std::int32_t i = 0; i < n * m; ++i) grid.voltage[i] = fill;
    return grid;
}

// The guard as text, one line per row from the ceiling down, '1' held and '0' free.
inline std::string guard_picture(const base::Grid& grid) {
    std::string picture;
    for (std::int32_t r = grid.height_points - 1; r >= 0; --r) {
        for (std::int32_t c = 0; c < grid.radial_points; ++c)
            picture += grid.guard[r * grid.radial_points + c] != 0 ? '1' : '0';
        picture += '\n';
    }
    return picture;
}

// The 0.7 m square room of 64 points (8 by 8 lines, step 0.1 m) with a conical primary from
// (0.21 m, 0.12 m) to (0.52 m, 0.34 m), a secondary of radius 0.09 m from 0.08 m to 0.47 m and the ground
// lead, laid out and marked. Free points hold `fill`.
struct MarkedGrid {
    base::Grid grid;
    base::CoilGeometry coil;
};

inline MarkedGrid marked_eight_by_eight(float fill = 0.5f) {
    MarkedGrid marked;
    base::Grid& grid = marked.grid;
    base::CoilGeometry& coil = marked.coil;
    grid.room_radius = 0.7f;
    grid.ceiling_height = 0.7f;
    coil.primary_inner_height = 0.12f;
    coil.primary_outer_height = 0.34f;
    coil.primary_inner_radius = 0.21f;
    coil.primary_outer_radius = 0.52f;
    coil.secondary_base_height = 0.08f;
    coil.secondary_top_height = 0.47f;
    coil.secondary_radius = 0.09f;
    base::RunOptions options;
    options.grid_points = 64;
    options.ground_lead = 1;
    layout_grid(grid, coil, options);
    EXPECT_EQ(allocate_grid(grid), base::status::ok);
    fill_row_tables(grid);
    const std::int32_t points = grid.radial_points * grid.height_points;
    for (std::int32_t i = 0; i < points; ++i) {
        grid.voltage[i] = fill;
        grid.guard[i] = 1;  // marking must clear it first
    }
    mark_electrodes(grid, coil, options);
    return marked;
}

// Grants `granted` storage requests and refuses the rest while the scope lasts.
class RefuseStorageAfter {
public:
    explicit RefuseStorageAfter(int granted) { test_seams::refuse_storage_after(granted); }
    ~RefuseStorageAfter() { test_seams::grant_all_storage(); }
    RefuseStorageAfter(const RefuseStorageAfter&) = delete;
    RefuseStorageAfter& operator=(const RefuseStorageAfter&) = delete;
};

}  // namespace geometry::testing
