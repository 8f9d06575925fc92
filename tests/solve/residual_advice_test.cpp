// Residual advice: the accuracy table as a rule, and the hint for a looser max_residual.
#include "solve/residual_advice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The README's accuracy table: 5e-7 at 10 000 points, ten times smaller per ten times the points, rounded
// down to a digit, never below 3e-8; and the hint only for a residual looser than that.
TEST(ResidualAdvice, FollowsTheAccuracyTable) {
    struct Case {
        std::int32_t grid_points;
        double advised;
        float max_residual;
        std::string hint;
    };
    const std::string tail = " grid points (README, Accuracy); C may be low and f high.\n";
    const Case cases[] = {
        {4, 5e-7, 5e-7f, ""},
        {10000, 5e-7, 5e-7f, ""},
        {10000, 5e-7, 1e-6f,
         "Note: this max_residual is looser than 5e-7, the largest that gave C within 1% at 10000" + tail},
        {20000, 2e-7, 2.5e-7f,
         "Note: this max_residual is looser than 2e-7, the largest that gave C within 1% at 20000" + tail},
        {100000, 5e-8, 5e-8f, ""},
        {100000, 5e-8, 1e-7f,
         "Note: this max_residual is looser than 5e-8, the largest that gave C within 1% at 100000" + tail},
        {1000000, 3e-8, 3e-8f, ""},
        {1000000, 3e-8, 5e-8f,
         "Note: this max_residual is looser than 3e-8, the largest that gave C within 1% at 1000000" + tail},
        {10000000, 3e-8, 1e-8f, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grid_points);
        SCOPED_TRACE(c.max_residual);
        EXPECT_DOUBLE_EQ(solve::advised_residual(c.grid_points), c.advised);
        EXPECT_EQ(solve::residual_hint(c.max_residual, c.grid_points), c.hint);
    }
}

}  // namespace
