// Grid layout: grid sizes, matching, step, coil indices, storage and row tables.
#include "geometry/grid_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "base/records.h"
#include "base/status.h"
#include "geometry/test_grid.h"

namespace {

struct LaidOut {
    base::Grid grid;
    base::CoilGeometry coil;
};

// Runs the layout on a grid that has only its room dimensions set and returns grid and coil
// together, since matching can change the room and both get derived values. The coil is taken by
// value, so the caller's copy keeps its lengths.
LaidOut lay_out(float room_radius, float ceiling_height, std::int32_t grid_points, std::int32_t match_grid = 0,
                base::CoilGeometry coil = {}) {
    LaidOut result;
    result.grid.room_radius = room_radius;
    result.grid.ceiling_height = ceiling_height;
    result.coil = coil;
    base::RunOptions options;
    options.grid_points = grid_points;
    options.match_grid = match_grid;
    geometry::layout_grid(result.grid, result.coil, options);
    return result;
}

// The requested number of points is a target and not a limit: 10000 points in a 2 m by 3 m room
// give 82 by 123, which is 10086.
TEST(LayoutGrid, SizesTheGridFromThePointsAndTheRoomsProportions) {
    struct Case {
        const char* name;
        float room_radius;
        float ceiling_height;
        std::int32_t grid_points;
        std::int32_t radial_points;  // 0: not asserted
        std::int32_t height_points;
    };
    // Neither direction goes below two lines, which are its two boundaries. In the tall narrow
    // room two columns make the step the whole radius of 0.001 m, and 10000 m then takes 10000000
    // steps, so 10000001 rows, whatever number of points was asked for.
    const Case cases[] = {
        {"2 m by 3 m, 10000 points", 2.0f, 3.0f, 10000, 82, 123},
        {"square room, 4 points", 1.0f, 1.0f, 4, 2, 2},
        {"aspect 1.5, 4 points", 2.0f, 3.0f, 4, 2, 3},
        {"square room, 64 points", 0.7f, 0.7f, 64, 8, 8},
        {"low wide room, 4 points", 10000.0f, 0.001f, 4, 4, 2},
        {"low wide room, 10000 points", 10000.0f, 0.001f, 10000, 0, 2},
        {"low wide room, 10000000 points", 10000.0f, 0.001f, 10000000, 6180341, 2},
        {"tall narrow room, 4 points", 0.001f, 10000.0f, 4, 2, 10000001},
        {"tall narrow room, 10000 points", 0.001f, 10000.0f, 10000, 2, 10000001},
        {"tall narrow room, 10000000 points", 0.001f, 10000.0f, 10000000, 2, 10000001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LaidOut laid = lay_out(c.room_radius, c.ceiling_height, c.grid_points);
        if (c.radial_points != 0) {
            EXPECT_EQ(laid.grid.radial_points, c.radial_points);
        }
        EXPECT_EQ(laid.grid.height_points, c.height_points);
        // Without matching, the room dimensions come back exactly as they were read.
        EXPECT_EQ(laid.grid.room_radius, c.room_radius);
        EXPECT_EQ(laid.grid.ceiling_height, c.ceiling_height);
    }
}

TEST(LayoutGrid, SetsTheStepAndRoundsTheCoilToGridLines) {
    base::CoilGeometry coil;
    coil.primary_inner_height = 0.10f;
    coil.primary_outer_height = 0.10f;
    coil.primary_inner_radius = 0.30f;
    coil.primary_outer_radius = 0.50f;
    coil.secondary_base_height = 0.20f;
    coil.secondary_top_height = 1.20f;
    coil.secondary_radius = 0.15f;
    const LaidOut laid = lay_out(2.0f, 3.0f, 10000, 0, coil);

    // The step is the room radius over the number of intervals, one fewer than the 82 columns.
    // Dividing in double and narrowing once gives the exact float expected here.
    EXPECT_EQ(laid.grid.step, static_cast<float>(2.0 / 81.0));
    EXPECT_EQ(laid.grid.room_radius, 2.0f);
    EXPECT_EQ(laid.coil.primary_inner_row, 4);  // 4.05 steps
    EXPECT_EQ(laid.coil.primary_outer_row, 4);
    EXPECT_EQ(laid.coil.primary_inner_column, 12);  // 12.15 steps
    EXPECT_EQ(laid.coil.primary_outer_column, 20);  // 20.25 steps
    EXPECT_EQ(laid.coil.secondary_base_row, 8);     // 8.1 steps
    EXPECT_EQ(laid.coil.secondary_top_row, 49);     // 48.6 steps
    EXPECT_EQ(laid.coil.secondary_column, 6);       // 6.075 steps
}

TEST(LayoutGrid, IndicesRoundHalfUpAndStayOffTheCeilingAndWall) {
    // 2 m by 2 m with 81 points: 9 by 9 lines, step exactly 0.25 m, half step exactly 0.125 m.
    struct Case {
        const char* name;
        float length;
        std::int32_t row;     // as a height
        std::int32_t column;  // as a radius
    };
    const Case cases[] = {
        {"on the floor", 0.0f, 0, 0},
        {"just below halfway", 0.124f, 0, 0},
        {"exactly halfway goes up", 0.125f, 1, 1},
        {"second halfway goes up", 0.375f, 2, 2},
        {"below half a step under the top", 1.6f, 6, 6},
        {"halfway to the last inner line", 1.625f, 7, 7},
        {"exactly 7.5 steps", 1.875f, 7, 7},
        {"on the ceiling and wall", 2.0f, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::CoilGeometry coil;
        // One length goes into all seven dimensions, so a single case shows that heights and radii
        // share the same rounding and the same kind of limit.
        coil.primary_inner_height = c.length;
        coil.primary_outer_height = c.length;
        coil.secondary_base_height = c.length;
        coil.secondary_top_height = c.length;
        coil.primary_inner_radius = c.length;
        coil.primary_outer_radius = c.length;
        coil.secondary_radius = c.length;
        const LaidOut laid = lay_out(2.0f, 2.0f, 81, 0, coil);
        // The expected indices hold for this grid and step alone, so a different size stops the
        // test here instead of failing every index below.
        ASSERT_EQ(laid.grid.radial_points, 9);
        ASSERT_EQ(laid.grid.height_points, 9);
        ASSERT_EQ(laid.grid.step, 0.25f);
        EXPECT_EQ(laid.coil.primary_inner_row, c.row);
        EXPECT_EQ(laid.coil.primary_outer_row, c.row);
        EXPECT_EQ(laid.coil.secondary_base_row, c.row);
        EXPECT_EQ(laid.coil.secondary_top_row, c.row);
        EXPECT_EQ(laid.coil.primary_inner_column, c.column);
        EXPECT_EQ(laid.coil.primary_outer_column, c.column);
        EXPECT_EQ(laid.coil.secondary_column, c.column);
    }
}

// Two lines each way leave 0 as the highest index allowed, the line count less 2. Even the outer
// radius of 1.0 m, a full step, ends on the axis.
TEST(LayoutGrid, FourPointSquareRoomPutsEveryIndexAtZero) {
    base::CoilGeometry coil;
    coil.primary_inner_height = 0.3f;
    coil.primary_outer_height = 0.9f;
    coil.primary_inner_radius = 0.2f;
    coil.primary_outer_radius = 1.0f;
    coil.secondary_base_height = 0.5f;
    coil.secondary_top_height = 1.0f;
    coil.secondary_radius = 0.6f;
    const LaidOut laid = lay_out(1.0f, 1.0f, 4, 0, coil);
    EXPECT_EQ(laid.grid.step, 1.0f);
    EXPECT_EQ(laid.coil.primary_inner_row, 0);
    EXPECT_EQ(laid.coil.primary_outer_row, 0);
    EXPECT_EQ(laid.coil.primary_inner_column, 0);
    EXPECT_EQ(laid.coil.primary_outer_column, 0);
    EXPECT_EQ(laid.coil.secondary_base_row, 0);
    EXPECT_EQ(laid.coil.secondary_top_row, 0);
    EXPECT_EQ(laid.coil.secondary_column, 0);
}

// Matching changes the step so that the secondary radius is a whole number of steps, and moves the
// wall to suit. Unmatched, 0.15 m is 6.075 steps of 2/81 m; matched it becomes 7, so the step is
// 0.15 / 7 m and the 81 intervals reach 1.7357143 m instead of 2 m.
TEST(LayoutGrid, MatchingPutsTheSecondaryOnAColumn) {
    struct Case {
        const char* name;
        float secondary_radius;
        float room_radius;
        float step;
        std::int32_t secondary_column;
    };
    // The first two radii differ by about one float step, and the room radius and step differ with
    // them in the last digits, while the column stays 7. A radius of 0 would make the matched step
    // 0, so that case keeps the unmatched step of 2/81 m.
    const Case cases[] = {
        // a diameter typed as 30cm: 30 * 0.01 in float, halved
        {"radius 0.14999999", 0.14999999f, 1.7357142f, 0.021428570f, 7},
        {"radius 0.15", 0.15f, 1.7357143f, 0.021428572f, 7},
        // nothing to match: the room stays as read and the step stays finite
        {"radius 0", 0.0f, 2.0f, static_cast<float>(2.0 / 81.0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::CoilGeometry coil;
        coil.secondary_radius = c.secondary_radius;
        coil.primary_outer_radius = 1.9f;  // inside the room as read, beyond the matched wall
        const LaidOut laid = lay_out(2.0f, 3.0f, 10000, 1, coil);
        EXPECT_EQ(laid.grid.room_radius, c.room_radius);
        EXPECT_EQ(laid.grid.step, c.step);
        EXPECT_EQ(laid.coil.secondary_column, c.secondary_column);
        // The line counts and the ceiling height are those of the unmatched room; matching alters
        // the radius and the step alone.
        EXPECT_EQ(laid.grid.radial_points, 82);
        EXPECT_EQ(laid.grid.height_points, 123);
        EXPECT_EQ(laid.grid.ceiling_height, 3.0f);
        // At the matched step 1.9 m is about 88.7 steps, beyond the wall in column 81, so it is
        // limited to 80. With radius 0 the step is unchanged and 1.9 m lies inside the room at
        // about 77 steps, so 80 does not apply.
        if (c.secondary_radius > 0.0f) {
            EXPECT_EQ(laid.coil.primary_outer_column, 80);
        }
    }
}

TEST(LayoutGrid, MatchingKeepsASecondaryBelowHalfAStepOnItsLine) {
    // 0.01 m is 0.405 steps of the unmatched 2 m grid: matched to one whole step, the secondary lies on
    // column 1; unmatched it falls on the axis.
    base::CoilGeometry coil;
    coil.secondary_radius = 0.01f;
    EXPECT_EQ(lay_out(2.0f, 3.0f, 10000, 0, coil).coil.secondary_column, 0);
    // The count of 0.405 steps goes up to 1 where plain rounding would give 0. The step is then
    // 0.01 m and the wall lies at about 0.81 m.
    const LaidOut matched = lay_out(2.0f, 3.0f, 10000, 1, coil);
    EXPECT_EQ(matched.coil.secondary_column, 1);
    EXPECT_GT(matched.grid.step, 0.0f);
}

// The index is the length plus half a step, divided by the step and cut off toward zero, then held
// to the bound from above. The callers pass the half step and the step separately, here 0.125 and
// 0.25.
TEST(GridIndex, RoundsToTheNearestLineAndLimitsFromAbove) {
    struct Case {
        const char* name;
        double length;
        std::int32_t bound;
        std::int32_t index;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Cutting toward zero matters below zero: -0.2 gives -0.075 / 0.25 = -0.3 and so 0, while -0.5
    // gives -1.5 and so -1. A length that is not a number ends at the bound, as do lengths too
    // large for the index type.
    const Case cases[] = {
        {"zero", 0.0, 7, 0},
        {"halfway goes up", 0.125, 7, 1},
        {"just below halfway", 0.12499, 7, 0},
        {"at the bound", 1.75, 7, 7},
        {"beyond the bound", 100.0, 7, 7},
        {"far beyond int range", 1e300, 7, 7},
        {"not a number", nan, 7, 7},
        {"less than half a step below zero truncates to 0", -0.2, 7, 0},
        {"no lower limit", -0.5, 7, -1},
        {"far below int range", -1e300, 7, std::numeric_limits<std::int32_t>::min()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(geometry::grid_index(c.length, c.bound, 0.125, 0.25f), c.index);
    }
}

// Both line counts must be set beforehand, since they determine the block sizes.
TEST(AllocateGrid, ObtainsEveryBlockAndFillsTheRowTables) {
    base::Grid grid;
    grid.radial_points = 5;
    grid.height_points = 3;
    ASSERT_EQ(geometry::allocate_grid(grid), base::status::ok);
    EXPECT_NE(grid.voltage, nullptr);
    EXPECT_NE(grid.voltage_rows, nullptr);
    EXPECT_NE(grid.guard, nullptr);
    EXPECT_NE(grid.guard_rows, nullptr);
    EXPECT_NE(grid.range_counts, nullptr);
    EXPECT_NE(grid.range_rows, nullptr);
    EXPECT_EQ(grid.range_store, nullptr);  // obtained by the free-run index
    // Allocation obtains the two row tables, and this separate call points their entries into the
    // voltage and guard blocks. Rows are radial_points apart: with 5 columns, row 2 starts at
    // element 10.
    geometry::fill_row_tables(grid);
    for (std::int32_t r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(grid.voltage_rows[r], grid.voltage.get() + 5 * r);
        EXPECT_EQ(grid.guard_rows[r], grid.guard.get() + 5 * r);
    }
}

TEST(AllocateGrid, ReportsTheBlockThatCannotBeObtained) {
    struct Case {
        const char* name;
        // The number of requests that succeed before one is refused, which is also the position of
        // the failing block in the order voltage, voltage rows, guard, guard rows, range counts,
        // range rows.
        int granted;
        std::string messages;
    };
    // Printed in addition to the first message when either voltage block fails: the voltage step
    // reports its own block and the grid allocation then adds this line. The other four blocks
    // have one message each.
    const std::string voltage_chain = "   *** Memory for voltage array or its row pointers could not be allocated\n";
    const Case cases[] = {
        {"voltage", 0, "   *** Memory for voltage array could not be allocated\n" + voltage_chain},
        {"voltage rows", 1,
         "   *** Memory for voltage array location storage could not be allocated\n" + voltage_chain},
        {"guard", 2, "   *** memory for guard storage could not be allocated\n"},
        {"guard rows", 3, "   *** memory for guard-row storage could not be allocated\n"},
        {"range counts", 4, "   *** memory for horizontal range count storage could not be allocated\n"},
        {"range rows", 5, "   *** memory for horizontal range row storage could not be allocated\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::Grid grid;
        grid.radial_points = 4;
        grid.height_points = 6;
        int status = base::status::ok;
        {
            // The refusal is confined to the inner block, so it covers the allocation and is gone
            // before the checks.
            const geometry::testing::RefuseStorageAfter refusal(c.granted);
            ::testing::internal::CaptureStderr();
            status = geometry::allocate_grid(grid);
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.messages);
        EXPECT_EQ(status, base::status::no_storage);
        // The blocks obtained before the failure stay in the grid; none after it is tried.
        const bool obtained[] = {grid.voltage != nullptr,    grid.voltage_rows != nullptr, grid.guard != nullptr,
                                 grid.guard_rows != nullptr, grid.range_counts != nullptr, grid.range_rows != nullptr};
        // With 2 granted, blocks 0 and 1 are present and 2 to 5 are null. A caller that gets
        // no_storage therefore has a partly filled grid and cannot take any one block as proof of
        // the rest.
        for (int block = 0; block < 6; ++block) EXPECT_EQ(obtained[block], block < c.granted) << "block " << block;
    }
}

// Called on its own, the voltage step prints the message for the failing block without the second
// line that the full grid allocation adds.
TEST(AllocateVoltage, ReportsOnlyItsOwnBlock) {
    struct Case {
        const char* name;
        int granted;
        int status;
        std::string messages;
    };
    // Granting 2 requests is enough for success, so this step needs the voltage block and its row
    // table and nothing else.
    const Case cases[] = {
        {"both blocks", 2, base::status::ok, ""},
        {"voltage", 0, base::status::no_storage, "   *** Memory for voltage array could not be allocated\n"},
        {"voltage rows", 1, base::status::no_storage,
         "   *** Memory for voltage array location storage could not be allocated\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::Grid grid;
        grid.radial_points = 3;
        grid.height_points = 3;
        int status = base::status::ok;
        {
            const geometry::testing::RefuseStorageAfter refusal(c.granted);
            ::testing::internal::CaptureStderr();
            status = geometry::allocate_voltage(grid);
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.messages);
        EXPECT_EQ(status, c.status);
        // The guard stays null even on success, so a caller that needs one has to obtain it
        // separately.
        EXPECT_EQ(grid.guard, nullptr);
    }
}

}  // namespace
