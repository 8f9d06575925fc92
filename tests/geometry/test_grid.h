// Helpers shared by the geometry tests: a grid of a given size with its storage and row tables, a picture
// of its held points, and a scope that refuses storage requests.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "geometry/grid_layout.h"
#include "geometry/storage_test_seam.h"
#include "run/records.h"
#include "run/status.h"

namespace geometry::testing {

// A grid of n columns and m rows with every block obtained and both row tables filled. The voltage
// block is filled with `fill` so that a test can see which points a stage wrote.
inline run::Grid make_grid(std::int32_t n, std::int32_t m, float step, float fill = 0.5f) {
    run::Grid grid;
    grid.radial_points = n;
    grid.height_points = m;
    grid.step = step;
    grid.room_radius = step * static_cast<float>(n - 1);
    grid.ceiling_height = step * static_cast<float>(m - 1);
    EXPECT_EQ(allocate_grid(grid), run::status::ok);
    fill_row_tables(grid);
    for (std::int32_t i = 0; i < n * m; ++i) grid.voltage[i] = fill;
    return grid;
}

// The guard as text, one line per row from the ceiling down, '1' held and '0' free.
inline std::string guard_picture(const run::Grid& grid) {
    std::string picture;
    for (std::int32_t r = grid.height_points - 1; r >= 0; --r) {
        for (std::int32_t c = 0; c < grid.radial_points; ++c)
            picture += grid.guard[r * grid.radial_points + c] != 0 ? '1' : '0';
        picture += '\n';
    }
    return picture;
}

// Grants `granted` storage requests and refuses the rest while the scope lasts.
class RefuseStorageAfter {
public:
    explicit RefuseStorageAfter(int granted) { storage_test_seam::refuse_after(granted); }
    ~RefuseStorageAfter() { storage_test_seam::grant_all(); }
    RefuseStorageAfter(const RefuseStorageAfter&) = delete;
    RefuseStorageAfter& operator=(const RefuseStorageAfter&) = delete;
};

}  // namespace geometry::testing
