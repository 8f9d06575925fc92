// The grid of a design: each conductor marked where it stands, as a true solid of revolution, and the ladder
// chosen from the coil's smallest feature.
#include "design/design_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/status.h"

namespace {

// A bare winding in a 1 m room, step 1 cm: 101 columns, 101 rows. Winding radius 10 cm, 20 cm to 60 cm.
design::Description bare_winding() {
    // The derived fields are filled in by hand and must follow the primary ones: radius (0.199 +
    // 0.001) / 2 = 0.1 m, top 0.2 + 0.4 = 0.6 m, pitch 0.4 / 400 = 0.001 m. Change a diameter,
    // base, length or turn count here and these have to change with it, or the grid is built from
    // a winding that contradicts itself.
    design::Description description;
    description.file_name = "coil.toml";
    design::Secondary& secondary = description.secondary;
    secondary.diameter = {0.199, true, {}};
    secondary.insulated_diameter = {0.001, true, {}};
    secondary.base = {0.2, true, {}};
    secondary.length = {0.4, true, {}};
    secondary.turns = {400, true, {}};
    secondary.winding_radius_m = 0.1;
    secondary.top_m = 0.6;
    secondary.pitch_m = 0.001;
    description.room.wall = {1.0, true, {}};
    description.room.ceiling = {1.0, true, {}};
    return description;
}

// Lengths are in metres. `extent` is the load's vertical size: the tube diameter of a toroid, the
// height of the other shapes, so the top is `bottom + extent` for all of them. A toroid of 0.6 and
// 0.2 from 0.65 reaches radius 0.3 and height 0.85, which puts its tube's centre at radius 0.2 and
// height 0.75.
design::TopLoad load(design::TopLoadShape shape, double outer_diameter, double extent, double bottom) {
    design::TopLoad made;
    made.shape = shape;
    made.outer_diameter = {outer_diameter, true, {}};
    made.outer_radius_m = 0.5 * outer_diameter;
    if (shape == design::TopLoadShape::toroid) made.tube_diameter = {extent, true, {}};
    made.thickness = {extent, true, {}};
    made.bottom_m = bottom;
    made.top_m = bottom + extent;
    return made;
}

// 100 steps of 1 cm and both ends make 101 points each way, so a row reads as the height in
// centimetres and a column as the radius. The points listed in the tests rely on this; another
// step would move them all.
const design::GridLayout centimetre_grid{101, 101, 0.01f};

// The conductors lie row after row, `radial_points` to a row: row 20, column 10 is element 20 *
// 101 + 10 = 2030. The indices are not checked, so they must lie in the grid.
design::Conductor at(const design::DesignGrid& built, int row, int column) {
    return built.conductor[static_cast<std::size_t>(row) * static_cast<std::size_t>(built.grid.radial_points) +
                           static_cast<std::size_t>(column)];
}

// Voltages are reached through row pointers, row first, the same order of arguments as `at`.
float potential(const design::DesignGrid& built, int row, int column) { return built.grid.voltage_rows[row][column]; }

// Checks the column and rows the winding lands on, then single points on both sides of each
// conductor's end, then the axis with the lead turned off.
TEST(DesignGrid, MarksTheRoomLeadAndWindingAsCoilfreqDoes) {
    design::DesignGrid built;
    ASSERT_EQ(design::build_grid(bare_winding(), centimetre_grid, true, built), base::status::ok);
    EXPECT_EQ(built.coil.secondary_column, 10);
    EXPECT_EQ(built.coil.secondary_base_row, 20);
    EXPECT_EQ(built.coil.secondary_top_row, 60);
    struct Case {
        int row, column;
        design::Conductor conductor;
        float potential;
    };
    // The lead fills the axis from row 1 up to the winding's base at row 20, and row 0 belongs to
    // the room. Up the winding the potential is a quarter sine: row 40 is (40 - 20) / 40 = 0.5 of
    // the way, so sin(0.5 * pi / 2), about 0.707. Ground, the lead and free points all hold 0,
    // hence the conductor is compared as well as the potential.
    const Case cases[] = {
        {0, 50, design::Conductor::room, 0.0f},
        {100, 0, design::Conductor::room, 0.0f},
        {50, 100, design::Conductor::room, 0.0f},
        {1, 0, design::Conductor::ground_lead, 0.0f},
        {20, 0, design::Conductor::ground_lead, 0.0f},
        {21, 0, design::Conductor::none, 0.0f},
        {20, 10, design::Conductor::winding, 0.0f},
        {60, 10, design::Conductor::winding, 1.0f},
        {40, 10, design::Conductor::winding, static_cast<float>(std::sin(0.25 * 3.141592653589793))},
        {61, 10, design::Conductor::none, 0.0f},
        {61, 0, design::Conductor::none, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
        EXPECT_EQ(at(built, c.row, c.column), c.conductor);
        EXPECT_EQ(potential(built, c.row, c.column), c.potential);
        // The guard is 1 wherever a conductor holds the point, the winding included, and 0 where
        // the point is free.
        EXPECT_EQ(built.grid.guard_rows[c.row][c.column], c.conductor == design::Conductor::none ? 0 : 1);
    }
    // Row 10 on the axis is inside the lead's rows 1 to 20, so it is free only if the flag is
    // obeyed.
    design::Description without_lead = bare_winding();
    without_lead.room.ground_lead = false;
    design::DesignGrid unled;
    ASSERT_EQ(design::build_grid(without_lead, centimetre_grid, true, unled), base::status::ok);
    EXPECT_EQ(at(unled, 10, 0), design::Conductor::none);
}

// Each top load on the winding's top, with the points that must be held at 1 and those that must stay free.
TEST(DesignGrid, MarksTopLoadsAsTrueSolids) {
    // Rows and columns are centimetres of height and radius; `held` means at potential 1, on a top
    // load or on the winding's top.
    struct Point {
        int row, column;
        bool held;
    };
    struct Case {
        const char* name;
        std::vector<design::TopLoad> loads;
        std::vector<Point> points;
    };
    // The axis is held below a load and across gaps between loads: row 62 under the toroid, and
    // row 73 between the cylinder's top at 70 and the sphere's bottom at 75, while column 5 of
    // that row is free. It ends inside the toroid's hole at the tube's centre, row 75. For the
    // single sphere, column 10 is inside within sqrt(15 * 15 - 10 * 10) = 11.2 rows of row 80, so
    // row 69 is held and row 67 is not.
    const Case cases[] = {
        // Toroid 60 cm across, tube 20 cm, bottom at 65 cm: tube centre at radius 20 cm, height 75 cm.
        {"toroid keeps its hole",
         {load(design::TopLoadShape::toroid, 0.6, 0.2, 0.65)},
         {{75, 20, true},
          {75, 29, true},
          {75, 31, false},
          {75, 5, false},
          {75, 11, true},
          {75, 9, false},
          {65, 20, true},
          {64, 20, false},
          {85, 20, true},
          {86, 20, false},
          {75, 0, true},
          {76, 0, false},
          {62, 0, true}}},
        // Sphere 30 cm across from 65 cm: centre at 80 cm.
        {"sphere",
         {load(design::TopLoadShape::sphere, 0.3, 0.3, 0.65)},
         {{80, 0, true},
          {80, 15, true},
          {80, 16, false},
          {65, 0, true},
          {96, 0, false},
          {69, 10, true},
          {67, 10, false}}},
        // A disc thinner than a step still has its row.
        {"thin disc",
         {load(design::TopLoadShape::disc, 0.4, 0.002, 0.7)},
         {{70, 0, true}, {70, 20, true}, {70, 21, false}, {71, 5, false}, {69, 5, false}}},
        // A cylinder on the winding's top and a sphere above it, stacked.
        {"stacked cylinder and sphere",
         {load(design::TopLoadShape::cylinder, 0.2, 0.1, 0.6), load(design::TopLoadShape::sphere, 0.2, 0.2, 0.75)},
         {{60, 10, true},
          {70, 10, true},
          {71, 5, false},
          {85, 10, true},
          {85, 11, false},
          {73, 0, true},
          {73, 5, false},
          {86, 0, true},
          {96, 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        design::Description description = bare_winding();
        description.top_loads = c.loads;
        design::DesignGrid built;
        ASSERT_EQ(design::build_grid(description, centimetre_grid, true, built), base::status::ok);
        for (const Point& point : c.points) {
            SCOPED_TRACE(std::to_string(point.row) + "," + std::to_string(point.column));
            // The cylinder starts at the winding's top, and point (60, 10) belongs to both. Either
            // mark is accepted there, since both conductors are at 1.
            const bool winding = at(built, point.row, point.column) == design::Conductor::winding;
            EXPECT_EQ(at(built, point.row, point.column) == design::Conductor::top_load || winding, point.held);
            if (point.held) {
                EXPECT_EQ(potential(built, point.row, point.column), 1.0f);
            }
        }
        // Without its top loads the same grid holds nothing above the winding.
        design::DesignGrid bare;
        // The description still has its loads; the `false` alone must leave them out.
        ASSERT_EQ(design::build_grid(description, centimetre_grid, false, bare), base::status::ok);
        for (std::size_t k = 0; k < bare.conductor.size(); ++k)
            EXPECT_NE(bare.conductor[k], design::Conductor::top_load);
    }
}

// The primary stands outside the winding's column 10, so its points cannot be confused with the
// winding's, and a free point must be marked `none` exactly.
TEST(DesignGrid, MarksEachPrimaryShape) {
    struct Case {
        design::PrimaryShape shape;
        double inner_diameter, outer_diameter, height, rise;
        std::vector<std::pair<int, int>> held;  // (row, column)
        std::vector<std::pair<int, int>> free;
    };
    // Diameters of 0.4 and 0.8 m are columns 20 and 40, a height of 0.2 m is row 20. The flat
    // shape runs along one row, the helix up one column to row 30, and the cone one row up per
    // column to (40, 40). The cone's free corners (20, 40) and (40, 20) catch a filled box or a
    // slope turned round. The last case keeps its dimensions, yet must mark nothing.
    const Case cases[] = {
        {design::PrimaryShape::flat,
         0.4,
         0.8,
         0.2,
         0.0,
         {{20, 20}, {20, 30}, {20, 40}},
         {{20, 19}, {20, 41}, {21, 30}}},
        {design::PrimaryShape::helix,
         0.4,
         0.4,
         0.2,
         0.1,
         {{20, 20}, {25, 20}, {30, 20}},
         {{19, 20}, {31, 20}, {25, 21}}},
        {design::PrimaryShape::cone,
         0.4,
         0.8,
         0.2,
         0.2,
         {{20, 20}, {30, 30}, {40, 40}},
         {{20, 40}, {40, 20}, {31, 30}}},
        {design::PrimaryShape::none, 0.4, 0.8, 0.2, 0.0, {}, {{20, 20}, {20, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(design::shape_name(c.shape));
        design::Description description = bare_winding();
        description.primary.shape = c.shape;
        description.primary.inner_diameter = {c.inner_diameter, true, {}};
        description.primary.outer_diameter = {c.outer_diameter, true, {}};
        description.primary.height = {c.height, true, {}};
        description.primary.rise = {c.rise, true, {}};
        design::DesignGrid built;
        ASSERT_EQ(design::build_grid(description, centimetre_grid, true, built), base::status::ok);
        for (const auto& [row, column] : c.held) EXPECT_EQ(at(built, row, column), design::Conductor::primary);
        for (const auto& [row, column] : c.free) EXPECT_EQ(at(built, row, column), design::Conductor::none);
    }
}

// Runs the planner alone, without building a grid: which feature sets the step, how fine the
// ladder ends, and whether the limit on points cut it short.
TEST(DesignGrid, ChoosesTheLadderFromTheSmallestFeature) {
    struct Case {
        const char* name;
        double tube_diameter;  // 0: no top load
        std::int64_t finest_points;
        const char* feature;
        std::int64_t finest_at_least;
        bool limited;
    };
    // The lower bounds leave room for whole rows and columns: in this square room 316 by 316
    // points are 99856, short of the 100000 asked for, and the next size, 317 by 317, is already
    // 100489.
    const Case cases[] = {
        {"bare winding: the default ladder", 0.0, 0, "the winding's radius", design::default_finest_points, false},
        // A 4 mm tube: 16 steps of 0.125 mm need 64 M points in a 1 m room, over the limit.
        {"thin tube: limited", 0.008, 0, "the toroid's tube radius", design::most_grid_points - 20000, true},
        {"asked for", 0.0, 100000, "the winding's radius", 99000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        design::Description description = bare_winding();
        if (c.tube_diameter > 0)
            description.top_loads = {load(design::TopLoadShape::toroid, 0.4, c.tube_diameter, 0.7)};
        const design::LadderPlan plan = design::plan_ladder(description, c.finest_points);
        EXPECT_EQ(plan.feature.name, c.feature);
        // Fatal on a mismatch, because `front()` and `back()` below need a ladder that is not
        // empty.
        ASSERT_EQ(plan.sizes.size(), static_cast<std::size_t>(design::ladder_sizes));
        EXPECT_GE(plan.sizes.back().points(), c.finest_at_least);
        EXPECT_LE(plan.sizes.back().points(), design::most_grid_points);
        EXPECT_EQ(plan.limited, c.limited);
        // Coarsest first, about 16 times fewer points than the finest.
        const double span =
            static_cast<double>(plan.sizes.back().points()) / static_cast<double>(plan.sizes.front().points());
        // Each grid is rounded to whole points, so the ratio only comes near the nominal span.
        EXPECT_NEAR(span, design::ladder_point_span, 0.5);
        // The steps must shrink strictly; two equal neighbours would be the same grid twice.
        for (std::size_t k = 1; k < plan.sizes.size(); ++k) EXPECT_LT(plan.sizes[k].step, plan.sizes[k - 1].step);
    }
}

// A room twice as high as wide at the limit: 2237 columns by 4473 rows come out 6101 points over it, and a
// request 0.1% lower rounds to the same layout; the ladder must step below the limit and end.
TEST(DesignGrid, TheFinestStepsBelowTheLimitInATallRoom) {
    design::Description description = bare_winding();
    description.room.ceiling = {2.0, true, {}};
    // Asks for exactly the limit, the request that rounds to a layout just above it.
    const design::LadderPlan plan = design::plan_ladder(description, design::most_grid_points);
    ASSERT_FALSE(plan.sizes.empty());
    EXPECT_LE(plan.sizes.back().points(), design::most_grid_points);
    // One column fewer gives 2236 by 4471 = 9997156 points, so the margin of 40000 allows a few
    // such steps down but not a much coarser grid.
    EXPECT_GE(plan.sizes.back().points(), design::most_grid_points - 40000);
}

}  // namespace
