// The ladder fit: weighted straight lines through hand-computed cases.
#include "numerics/ladder_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(LadderFit, ExtrapolatesToZeroStepWithItsErrorBar) {
    struct Case {
        const char* name;
        std::vector<double> steps;
        std::vector<double> values;
        double value, slope, standard_error, error;
    };
    const Case cases[] = {
        // Sw = 21/16, Sh = 7/4, Shh = 3, Sy = 13/8, Shy = 5/2, det = 7/8: v = 4/7, a = 1/2; weighted residual
        // sum 1/14 over one degree of freedom, var v = (1/14) 3 / (7/8) = 12/49; mean 5/3, |v - mean| = 23/21,
        // below three standard errors (1.48), above two (0.99).
        {"three scattered sizes",
         {1.0, 2.0, 4.0},
         {1.0, 2.0, 2.0},
         4.0 / 7.0,
         0.5,
         std::sqrt(12.0) / 7.0,
         3.0 * std::sqrt(12.0) / 7.0},
        // an exact line 3 + 2h: no scatter, the bar is the distance from the mean 16/3
        {"exact line", {0.5, 1.0, 2.0}, {4.0, 5.0, 7.0}, 3.0, 2.0, 0.0, 7.0 / 3.0},
        {"two sizes", {1.0, 2.0}, {3.0, 5.0}, 1.0, 2.0, 0.0, 3.0},
        {"a step that is not positive is left out", {0.0, 1.0, -1.0, 2.0}, {100.0, 3.0, 50.0, 5.0}, 1.0, 2.0, 0.0, 3.0},
        {"one size", {2.0}, {7.0}, 7.0, 0.0, 0.0, 0.0},
        // one shared step: the mean 3, residuals -1 and 1 over one degree of freedom, s.e. sqrt(2 / 2), bar 3 s.e.
        {"one shared step", {1.0, 1.0}, {2.0, 4.0}, 3.0, 0.0, 1.0, 3.0},
        {"no sizes", {}, {}, 0.0, 0.0, 0.0, 0.0},
        // the line through (0.1, 1) and (1, 2), the second point twice: v = 8/9, a = 10/9, mean 5/3
        {"a repeated size on the line adds no scatter",
         {0.1, 1.0, 1.0},
         {1.0, 2.0, 2.0},
         0.88888888888888884,
         1.1111111111111112,
         0.0,
         1.0 - 0.88888888888888884 + 2.0 / 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const numerics::ConvergedValue fit = numerics::fit_to_zero_step(c.steps, c.values);
        EXPECT_NEAR(fit.value, c.value, 1e-14);
        EXPECT_NEAR(fit.slope, c.slope, 1e-14);
        EXPECT_NEAR(fit.standard_error, c.standard_error, 1e-14);
        EXPECT_NEAR(fit.error, c.error, 1e-14);
    }
}

TEST(LadderFit, ScalesToTheReferenceByTheMeanRatio) {
    struct Case {
        const char* name;
        std::vector<double> values, references;
        numerics::ConvergedValue reference;
        double value, error;
    };
    const Case cases[] = {
        // ratios 2 everywhere: twice the reference, the reference's relative error alone (1%)
        {"a constant ratio", {4.0, 6.0, 10.0}, {2.0, 3.0, 5.0}, {5.5, 0.055, 0.0, 1.0}, 11.0, 0.11},
        // ratios 1, 2, 3: mean 2, s.e. of the mean sqrt(1/3), bar 3 sqrt(1/3) = 1.73 beside the farthest 1;
        // relative 0.866 plus the reference's 0
        {"scattered ratios",
         {1.0, 2.0, 3.0},
         {1.0, 1.0, 1.0},
         {10.0, 0.0, 0.0, 0.0},
         20.0,
         20.0 * 1.5 * std::sqrt(1.0 / 3.0)},
        // a reference that is not positive leaves its size out: the ratios 3 and 5, bar max(3, 1) / 4
        {"a size without a reference", {3.0, 7.0, 5.0}, {1.0, 0.0, 1.0}, {2.0, 0.0, 0.0, 0.0}, 8.0, 6.0},
        {"no sizes", {}, {}, {2.0, 0.1, 0.0, 0.0}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const numerics::ConvergedValue scaled = numerics::scale_to_reference(c.values, c.references, c.reference);
        EXPECT_NEAR(scaled.value, c.value, 1e-12);
        EXPECT_NEAR(scaled.error, c.error, 1e-12);
    }
}

}  // namespace
