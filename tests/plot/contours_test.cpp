// Marching squares: lines of small hand-made fields sit where hand calculation puts them.
#include "plot/contours.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Field {
    std::vector<double> upper;
    std::vector<double> lower;
    std::vector<double> x;
};

std::string traced(const Field& field, double y_upper, double y_lower, double level) {
    const plot::Strip strip{field.upper.data(), field.lower.data(), field.x.data(), field.x.size(), y_upper, y_lower};
    std::string path;
    plot::trace_strip(strip, level, path);
    return path;
}

TEST(Contours, RampAcrossColumnsGivesVerticalLines) {
    // Potentials 5, 15, ..., 95 across nodes 10 px apart: the level L crosses at x = L - 5 px, straight
    // down from the upper row (y 0) to the lower one (y 10).
    Field ramp;
    for (int node = 0; node < 10; ++node) {
        ramp.upper.push_back(5.0 + 10.0 * node);
        ramp.lower.push_back(5.0 + 10.0 * node);
        ramp.x.push_back(10.0 * node);
    }
    struct Case {
        double level;
        const char* path;
    };
    const std::vector<Case> cases = {
        {10.0, "M5.00 0.00L5.00 10.00"},
        {50.0, "M45.00 0.00L45.00 10.00"},
        {90.0, "M85.00 0.00L85.00 10.00"},
        {12.5, "M7.50 0.00L7.50 10.00"},
        {4.0, ""},   // below every node
        {96.0, ""},  // above every node
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.level);
        EXPECT_EQ(traced(ramp, 0.0, 10.0, test.level), test.path);
    }
}

TEST(Contours, RampAcrossRowsGivesOneJoinedHorizontalLine) {
    // 80 above, 20 below, 10 px apart: 50 lies halfway down; 35 three quarters down.
    const Field ramp{{80.0, 80.0, 80.0}, {20.0, 20.0, 20.0}, {0.0, 10.0, 20.0}};
    struct Case {
        double level;
        const char* path;
    };
    const std::vector<Case> cases = {
        {50.0, "M0.00 105.00L10.00 105.00L20.00 105.00"},
        {35.0, "M0.00 107.50L10.00 107.50L20.00 107.50"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.level);
        EXPECT_EQ(traced(ramp, 100.0, 110.0, test.level), test.path);
    }
}

TEST(Contours, CurvedLineAndUnevenNodes) {
    struct Case {
        const char* name;
        Field field;
        double level;
        const char* path;
    };
    const std::vector<Case> cases = {
        // The terminal at the axis (100) falling off outward; rows 200 px apart, nodes 200 px apart. The
        // line 50 enters on the axis halfway down, crosses the next node's edge at 50/75 of the way and
        // leaves through the bottom 25/30 of the way from 75 to 45.
        {"falling off a terminal",
         {{0.0, 0.0, 0.0, 0.0, 0.0}, {100.0, 75.0, 45.0, 15.0, 0.0}, {80.0, 280.0, 480.0, 680.0, 880.0}},
         50.0,
         "M80.00 150.00L280.00 183.33L446.67 250.00"},
        // The wall closer than a full step: nodes at 0, 10 and 13 px, 0 to 30 over the last 3 px.
        {"wall node closer",
         {{0.0, 0.0, 30.0}, {0.0, 0.0, 30.0}, {0.0, 10.0, 13.0}},
         15.0,
         "M11.50 50.00L11.50 250.00"},
        // A node exactly on the level is above it; the line through it has no piece of zero length.
        {"node on the level",
         {{0.0, 50.0, 100.0}, {0.0, 50.0, 100.0}, {0.0, 10.0, 20.0}},
         50.0,
         "M10.00 50.00L10.00 250.00"},
        {"flat on the level", {{50.0, 50.0}, {50.0, 50.0}, {0.0, 10.0}}, 50.0, ""},
        {"one node", {{0.0}, {100.0}, {0.0}}, 50.0, ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(traced(test.field, 50.0, 250.0, test.level), test.path);
    }
}

TEST(Contours, SaddlesFollowTheCellMean) {
    // Corners 100 (upper left), 0 (upper right), 100 (lower right), 0 (lower left), mean 50, in a 10 px cell.
    const Field saddle{{100.0, 0.0}, {0.0, 100.0}, {0.0, 10.0}};
    struct Case {
        double level;
        const char* path;
    };
    const std::vector<Case> cases = {
        // At the mean the high corners join through the centre: the lines cut off the low corners.
        {50.0, "M0.00 5.00L5.00 10.00M5.00 0.00L10.00 5.00"},
        // Above the mean the high corners stand apart: the lines cut them off.
        {60.0, "M0.00 4.00L4.00 0.00M6.00 10.00L10.00 6.00"},
        {40.0, "M0.00 6.00L4.00 10.00M6.00 0.00L10.00 4.00"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.level);
        EXPECT_EQ(traced(saddle, 0.0, 10.0, test.level), test.path);
    }
}

}  // namespace
