// Electrode marking: room boundary, primary shapes, ground lead, secondary profile and their precedence.
#include "geometry/electrodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/records.h"
#include "geometry/test_grid.h"

namespace {

using geometry::testing::guard_picture;
using geometry::testing::make_grid;

// Every sine below is taken in double with this pi and narrowed to float once, so EXPECT_EQ can
// ask for the exact stored value instead of a tolerance.
constexpr double pi = 3.14159265358979323846;
constexpr float untouched = 0.5f;  // what a free point holds before marking

// Indexes the flat voltage block directly, one row of radial_points values after another, so the
// result does not depend on the row pointer table. Row 0 is the floor and column 0 the axis.
float voltage_at(const base::Grid& grid, std::int32_t row, std::int32_t column) {
    return grid.voltage[row * grid.radial_points + column];
}

TEST(MarkElectrodes, MarksTheEightByEightExample) {
    const geometry::testing::MarkedGrid marked = geometry::testing::marked_eight_by_eight(untouched);
    const base::Grid& grid = marked.grid;
    ASSERT_EQ(grid.radial_points, 8);
    ASSERT_EQ(grid.height_points, 8);
    // The primary is a cone from row 1, column 2 to row 3, column 5. It appears in the picture as
    // (1, 2), (2, 3), (3, 4) and (3, 5). The indices are checked first because the picture and the
    // potentials below hold for these values alone.
    EXPECT_EQ(marked.coil.primary_inner_row, 1);
    EXPECT_EQ(marked.coil.primary_outer_row, 3);
    EXPECT_EQ(marked.coil.primary_inner_column, 2);
    EXPECT_EQ(marked.coil.primary_outer_column, 5);
    EXPECT_EQ(marked.coil.secondary_base_row, 1);
    EXPECT_EQ(marked.coil.secondary_top_row, 5);
    EXPECT_EQ(marked.coil.secondary_column, 1);

    EXPECT_EQ(guard_picture(grid),
              "11111111\n"
              "00000001\n"
              "01000001\n"
              "01000001\n"
              "01001101\n"
              "01010001\n"
              "11100001\n"
              "11111111\n");

    // Potentials from the ceiling down; free points keep what they held.
    const float u = untouched;
    // The secondary follows a quarter of a sine wave from base row 1 to top row 5: row r holds
    // sin(pi / 2 * (r - 1) / 4). Rows 2, 3 and 4 thus give the angles pi/8, pi/4 and 3 pi/8, with
    // 0 at the base and 1 at the top.
    const float s1 = static_cast<float>(std::sin(pi / 8));
    const float s2 = static_cast<float>(std::sin(pi / 4));
    const float s3 = static_cast<float>(std::sin(3 * pi / 8));
    const float expected[8][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},  {u, u, u, u, u, u, u, 0},  {u, 1.0f, u, u, u, u, u, 0}, {u, s3, u, u, u, u, u, 0},
        {u, s2, u, u, 0, 0, u, 0}, {u, s1, u, 0, u, u, u, 0}, {0, 0, 0, u, u, u, u, 0},    {0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (std::int32_t r = 0; r < 8; ++r) {
        for (std::int32_t c = 0; c < 8; ++c) {
            SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(c));
            // The table runs from the ceiling down while r counts from the floor, hence 7 - r: r =
            // 5 reads expected[2], whose column 1 holds the 1.0f of the secondary's top.
            EXPECT_EQ(voltage_at(grid, r, c), expected[7 - r][c]);
        }
    }
}

TEST(MarkElectrodes, DrawsEachPrimaryShapeInsideTheGrid) {
    // A 9 by 9 grid with step 0.25 m, no ground lead and the secondary on the floor point (0, 0).
    struct Case {
        const char* name;
        std::int32_t inner_row, outer_row, inner_column, outer_column;
        float inner_height, outer_height, inner_radius, outer_radius;  // used by the cone only
        const char* picture;
    };
    // Equal rows give a spiral, equal columns a helix, both equal a point, otherwise a cone. In
    // the cone cut at the wall, radius grows 8 m per metre of height: row 1 at 0.25 m gives 2 m,
    // column 8, limited to 7, and row 2 gives 4 m, also limited to 7. By columns, column 4 at 1 m
    // has height 0.125 m, exactly half a step, and goes up to row 1, while column 3 at 0.375 steps
    // stays on the floor.
    const Case cases[] = {
        {"flat spiral", 3, 3, 2, 5, 0, 0, 0, 0,
         "111111111\n000000001\n000000001\n000000001\n000000001\n001111001\n000000001\n000000001\n111111111\n"},
        {"helix", 2, 5, 4, 4, 0, 0, 0, 0,
         "111111111\n000000001\n000000001\n000010001\n000010001\n000010001\n000010001\n000000001\n111111111\n"},
        {"both ends on one point", 4, 4, 3, 3, 0, 0, 0, 0,
         "111111111\n000000001\n000000001\n000000001\n000100001\n000000001\n000000001\n000000001\n111111111\n"},
        {"all dimensions 0", 0, 0, 0, 0, 0, 0, 0, 0,
         "111111111\n000000001\n000000001\n000000001\n000000001\n000000001\n000000001\n000000001\n111111111\n"},
        // Flat and wide: the row pass's first row computes column -1 (skipped).
        {"cone whose row pass starts left of the axis", 1, 2, 0, 4, 0.37f, 0.62f, 0.0f, 1.0f,
         "111111111\n000000001\n000000001\n000000001\n000000001\n000000001\n011110001\n100000001\n111111111\n"},
        // Steep: the column pass's first column computes row -1 (skipped).
        {"cone whose column pass starts below the floor", 0, 4, 1, 2, 0.0f, 1.0f, 0.37f, 0.62f,
         "111111111\n000000001\n000000001\n000000001\n001000001\n001000001\n001000001\n001000001\n111111111\n"},
        // An outer radius beyond the wall: the row pass stops at column 7.
        {"cone cut at the wall", 0, 2, 0, 7, 0.0f, 0.5f, 0.0f, 4.0f,
         "111111111\n000000001\n000000001\n000000001\n000000001\n000000001\n000000011\n000011111\n111111111\n"},
        // An outer height beyond the ceiling: the column pass stops at row 7.
        {"cone cut below the ceiling", 0, 7, 0, 2, 0.0f, 4.0f, 0.0f, 0.5f,
         "111111111\n011000001\n010000001\n010000001\n010000001\n100000001\n100000001\n100000001\n111111111\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marking writes into the grid, so each case gets a new one; marks left by an earlier case
        // would show up in the next picture.
        base::Grid grid = make_grid(9, 9, 0.25f);
        base::CoilGeometry coil;
        coil.primary_inner_row = c.inner_row;
        coil.primary_outer_row = c.outer_row;
        coil.primary_inner_column = c.inner_column;
        coil.primary_outer_column = c.outer_column;
        coil.primary_inner_height = c.inner_height;
        coil.primary_outer_height = c.outer_height;
        coil.primary_inner_radius = c.inner_radius;
        coil.primary_outer_radius = c.outer_radius;
        geometry::mark_electrodes(grid, coil, base::RunOptions{});
        EXPECT_EQ(guard_picture(grid), c.picture);
    }
}

TEST(MarkElectrodes, SecondaryOverwritesGroundedMarksAndTheLeadRunsUpTheAxis) {
    struct Probe {
        std::int32_t row, column;
        float voltage;
    };
    struct Case {
        const char* name;
        std::int32_t ground_lead;
        std::int32_t base_row, top_row, secondary_column;
        // With all three at 0 the primary shrinks to the floor point (0, 0), which the room
        // boundary holds anyway, so it adds nothing to the picture. Only the crossing case gives
        // it a length of its own.
        std::int32_t primary_row, primary_inner_column, primary_outer_column;  // a flat spiral
        const char* picture;
        std::vector<Probe> probes;
    };
    // The potential halfway up the secondary: with base row 2 and top row 6, row 4 is at half the
    // height and so at the angle pi/4.
    const float quarter = static_cast<float>(std::sin(pi / 4));
    // In the crossing case the primary puts 0 along row 4, columns 1 to 5, and the secondary then
    // replaces column 3, so its neighbours 2 and 4 stay at 0. A secondary of one row has no height
    // to divide by, so its value needs a rule of its own: 1 above the floor, 0 on it.
    const Case cases[] = {
        {"no lead: the axis is held only at floor and ceiling",
         0,
         2,
         6,
         3,
         0,
         0,
         0,
         "111111111\n000000001\n000100001\n000100001\n000100001\n000100001\n000100001\n000000001\n111111111\n",
         {{2, 3, 0.0f}, {4, 3, quarter}, {6, 3, 1.0f}, {1, 0, untouched}}},
        {"lead to a secondary based on the floor is the floor point",
         1,
         0,
         4,
         2,
         0,
         0,
         0,
         "111111111\n000000001\n000000001\n000000001\n001000001\n001000001\n001000001\n001000001\n111111111\n",
         {{0, 2, 0.0f}, {2, 2, quarter}, {4, 2, 1.0f}, {1, 0, untouched}}},
        {"secondary on the axis starts where the lead ends",
         1,
         3,
         7,
         0,
         0,
         0,
         0,
         "111111111\n100000001\n100000001\n100000001\n100000001\n100000001\n100000001\n100000001\n111111111\n",
         {{2, 0, 0.0f}, {3, 0, 0.0f}, {5, 0, quarter}, {7, 0, 1.0f}}},
        {"primary crossing the secondary takes its sine value",
         0,
         2,
         6,
         3,
         4,
         1,
         5,
         "111111111\n000000001\n000100001\n000100001\n011111001\n000100001\n000100001\n000000001\n111111111\n",
         {{4, 2, 0.0f}, {4, 3, quarter}, {4, 4, 0.0f}}},
        {"secondary of one row is held at the terminal's potential",
         0,
         3,
         3,
         2,
         0,
         0,
         0,
         "111111111\n000000001\n000000001\n000000001\n000000001\n001000001\n000000001\n000000001\n111111111\n",
         {{3, 2, 1.0f}, {2, 2, untouched}, {4, 2, untouched}}},
        {"secondary of one row on the floor stays at ground",
         0,
         0,
         0,
         4,
         0,
         0,
         0,
         "111111111\n000000001\n000000001\n000000001\n000000001\n000000001\n000000001\n000000001\n111111111\n",
         {{0, 4, 0.0f}, {0, 3, 0.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::Grid grid = make_grid(9, 9, 0.25f, untouched);
        base::CoilGeometry coil;
        coil.primary_inner_row = c.primary_row;
        coil.primary_outer_row = c.primary_row;
        coil.primary_inner_column = c.primary_inner_column;
        coil.primary_outer_column = c.primary_outer_column;
        coil.secondary_base_row = c.base_row;
        coil.secondary_top_row = c.top_row;
        coil.secondary_column = c.secondary_column;
        base::RunOptions options;
        options.ground_lead = c.ground_lead;
        geometry::mark_electrodes(grid, coil, options);
        EXPECT_EQ(guard_picture(grid), c.picture);
        // The picture shows which points are held but not at what potential, so the probes tell a
        // grounded mark from a secondary mark and a free point from one that was written.
        for (const Probe& probe : c.probes) {
            SCOPED_TRACE("row " + std::to_string(probe.row) + " column " + std::to_string(probe.column));
            EXPECT_EQ(voltage_at(grid, probe.row, probe.column), probe.voltage);
        }
    }
}

}  // namespace
