// Reference sweep tests: one sweep against hand-computed potentials, the residual test, the points a sweep
// may and may not touch, and the rest of a failed sweep.
#include "solve/reference_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "solve/test_grid.h"

namespace {

using solve_test::make_grid;
using solve_test::voltages_of;

constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();

// Bit patterns, so that NaN compares equal to itself and -0 differs from 0.
std::vector<std::uint32_t> bits_of(const std::vector<float>& values) {
    std::vector<std::uint32_t> bits(values.size());
    std::memcpy(bits.data(), values.data(), values.size() * sizeof(float));
    return bits;
}

// 5 columns x 4 rows. Row 1: axis and columns 1-3 free (one run 1..3). Row 2: axis held at 1, free
// columns 1 and 3 around a held 1 in column 2 (two runs). Ceiling 0.5 above column 3, wall 0.
const std::vector<float> sample_voltage = {
    0, 0, 0, 0,    0,  // floor
    0, 0, 0, 0,    0,  //
    1, 0, 1, 0,    0,  //
    0, 0, 0, 0.5f, 0,  // ceiling
};
const std::vector<std::int32_t> sample_guard = {
    1, 1, 1, 1, 1,  //
    0, 0, 0, 0, 1,  //
    1, 0, 1, 0, 1,  //
    1, 1, 1, 1, 1,  //
};

// One sweep of the sample grid by hand, in double, each result rounded to float before it is used:
//   (1,0) = (0 + 4*0 + 1) * 0.1666666716337204             = 0.1666666716337204   -> 0.166666672f
//   (1,1) = (L + 0 + (0 - L)/2 + 0 + 0) * 0.25, L = (1,0)  = 0.02083333395421505  -> 0.020833334f (exact)
//   (1,2) = (L + 0 + (0 - L)/4 + 0 + 1) * 0.25, L = (1,1)  = 0.2539062501164153   -> 0.25390625f
//   (1,3) = (L + 0 + (0 - L)/6 + 0 + 0) * 0.25, L = (1,2)  = 0.052897135416666664 -> 0.0528971367f
//   (2,1) = (1 + 1 + (1 - 1)/2 + D + 0) * 0.25, D = (1,1)  = 0.5052083334885538   -> 0.505208313f
//   (2,3) = (1 + 0 + (0 - 1)/6 + D + 0.5) * 0.25, D = (1,3) = 0.3465576174979409  -> 0.346557617f
// The largest change is 0.505208333..., at (2,1).
const std::vector<float> sample_after_one_sweep = {
    0,
    0,
    0,
    0,
    0,  //
    0.166666672f,
    0.020833334f,
    0.25390625f,
    0.0528971367f,
    0,  //
    1,
    0.505208313f,
    1,
    0.346557617f,
    0,  //
    0,
    0,
    0,
    0.5f,
    0,  //
};

TEST(RelaxSweep, OneSweepGivesTheHandComputedPotentials) {
    struct Case {
        const char* name;
        float max_residual;
        std::int32_t converged;
    };
    const Case cases[] = {
        {"every change within a huge residual", 10000.0f, 1},
        {"every change within 0.6", 0.6f, 1},
        {"test fails at (1,2), the rest untested", 0.2f, 0},
        {"the change of (1,2) is taken before rounding to 0.25390625f", 0.25390625f, 0},
        {"test fails at the first point", 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::Grid grid = make_grid(5, 4, sample_voltage, sample_guard);
        std::int32_t converged = -1;
        solve::relax_sweep(grid, c.max_residual, converged);
        EXPECT_EQ(converged, c.converged);
        EXPECT_EQ(bits_of(voltages_of(grid)), bits_of(sample_after_one_sweep));
    }
}

TEST(RelaxSweep, ResidualTestOnOneFreePoint) {
    // 3 x 3 grid with the one free point (1,1); L = (1,0), R = (1,2) the wall, D = (0,1), U = (2,1).
    struct Case {
        const char* name;
        float left, right, below, above, stored;
        float max_residual;
        std::int32_t converged;
        float updated;
    };
    const Case cases[] = {
        // (0 + 0 + 0/2 + 1 + 1) * 0.25 = 0.5
        {"a change equal to the residual passes", 0, 0, 1, 1, 0, 0.5f, 1, 0.5f},
        {"a change just above the residual fails", 0, 0, 1, 1, 0, 0.49999997f, 0, 0.5f},
        {"an unchanged point passes a zero residual", 0, 0, 1, 1, 0.5f, 0.0f, 1, 0.5f},
        // (0 + 1 + (1 - 0)/2 + 0 + 0) * 0.25 = 0.375: the radial term pulls toward the larger radius
        {"the 1/r term weighs the outer neighbour", 0, 1, 0, 0, 0, 10000.0f, 1, 0.375f},
        {"a stored NaN never passes", 0, 0, 1, 1, not_a_number, 10000.0f, 0, 0.5f},
        {"a NaN neighbour never passes", 0, 0, 1, not_a_number, 0, 10000.0f, 0, not_a_number},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::Grid grid =
            make_grid(3, 3, {0, c.below, 0, c.left, c.stored, c.right, 0, c.above, 0}, {1, 1, 1, 1, 0, 1, 1, 1, 1});
        std::int32_t converged = -1;
        solve::relax_sweep(grid, c.max_residual, converged);
        EXPECT_EQ(converged, c.converged);
        EXPECT_EQ(bits_of({grid.voltage_rows[1][1]}), bits_of({c.updated}));
    }
}

TEST(RelaxSweep, AxisPointsOfRowsWithoutRuns) {
    // 3 x 4 grid whose column 1 is held: no row has a run. Row 1's axis point is free, row 2's held.
    //   (1,0) = (0 + 4*0.0625 + 1) * 0.1666666716337204 = 0.2083333395421505 -> 0.208333343f
    //   (a division by 6 would give 0.208333328f); (2,0) keeps its 1.
    struct Case {
        const char* name;
        float max_residual;
        std::int32_t converged;
    };
    const Case cases[] = {
        {"tested sweep", 10000.0f, 1},
        {"untested sweep", 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::Grid grid =
            make_grid(3, 4, {0, 0, 0, 0, 0.0625f, 0, 1, 0.5f, 0, 0.25f, 0, 0}, {1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1});
        std::int32_t converged = -1;
        solve::relax_sweep(grid, c.max_residual, converged);
        EXPECT_EQ(converged, c.converged);
        const std::vector<float> expected = {0, 0, 0, 0.208333343f, 0.0625f, 0, 1, 0.5f, 0, 0.25f, 0, 0};
        EXPECT_EQ(voltages_of(grid), expected);
    }
}

TEST(RelaxSweep, GridsWithNothingToUpdate) {
    struct Case {
        const char* name;
        std::int32_t n, m;
        std::vector<float> voltage;
        std::vector<std::int32_t> guard;
    };
    const std::vector<Case> cases = {
        {"two rows: no interior row", 3, 2, {0, 0.5f, 0, 1, 0.25f, 0}, {0, 0, 1, 0, 0, 1}},
        // The axis rule needs column 1; a single column is left alone rather than read past its end.
        {"one column: no neighbour beside the axis", 1, 3, {0, 0.5f, 1}, {1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::Grid grid = make_grid(c.n, c.m, c.voltage, c.guard);
        std::int32_t converged = -1;
        solve::relax_sweep(grid, 0.0f, converged);
        EXPECT_EQ(converged, 1);
        EXPECT_EQ(voltages_of(grid), c.voltage);
    }
}

TEST(RelaxSweep, RestOfAFailedSweepEqualsAnUntestedSweep) {
    // 7 x 6 grid with held points inside, a free and a held axis point, and assorted starting values.
    const std::vector<float> voltage = {
        0,    0,    0,    0,    0,    0,    0,  //
        0.3f, 0.1f, 0.7f, 0.2f, 0.9f, 0.4f, 0,  //
        1,    0.2f, 1,    0.5f, 0.6f, 1,    0,  //
        0.8f, 0.3f, 0.1f, 1,    0.1f, 0.2f, 0,  //
        0.5f, 0.6f, 0.4f, 0.3f, 0.2f, 0.1f, 0,  //
        0,    0,    0,    0,    0,    0,    0,  //
    };
    const std::vector<std::int32_t> guard = {
        1, 1, 1, 1, 1, 1, 1,  //
        0, 0, 0, 0, 0, 0, 1,  //
        1, 0, 1, 0, 0, 1, 1,  //
        0, 0, 0, 1, 0, 0, 1,  //
        0, 0, 0, 0, 0, 0, 1,  //
        1, 1, 1, 1, 1, 1, 1,  //
    };
    // With 0.1 the first sweep passes the axis point (1,0), 0.3 -> 0.2333, and fails at (1,1), 0.1 -> 0.3417.
    struct Case {
        const char* name;
        float max_residual;
        int sweeps;
    };
    const Case cases[] = {
        {"testing ends at the first point, five sweeps", 0.0f, 5},
        {"testing ends at the second point", 0.1f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::Grid tested = make_grid(7, 6, voltage, guard);
        base::Grid untested = make_grid(7, 6, voltage, guard);
        for (int sweep = 1; sweep <= c.sweeps; ++sweep) {
            SCOPED_TRACE(sweep);
            std::int32_t tested_converged = -1;
            std::int32_t untested_converged = -1;
            solve::relax_sweep(tested, 10000.0f, tested_converged);
            solve::relax_sweep(untested, c.max_residual, untested_converged);
            EXPECT_EQ(tested_converged, 1);
            EXPECT_EQ(untested_converged, 0);
            EXPECT_EQ(bits_of(voltages_of(untested)), bits_of(voltages_of(tested)));
        }
    }
}

}  // namespace
