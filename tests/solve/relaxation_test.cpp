// Relaxation tests: one sweep against hand-computed potentials, the residual test, the points a sweep
// may and may not touch, and the iteration and timing lines of relax_field.
#include "solve/relaxation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/status.h"
#include "solve/interruption.h"
#include "solve/processor_clock.h"
#include "solve/reference_sweep.h"
#include "solve/residual_advice.h"
#include "solve/test_grid.h"
#include "solve/test_seams.h"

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

// A fake processor clock that hands out the given readings in turn.
std::vector<std::int64_t> clock_readings;
std::size_t next_reading = 0;
std::int64_t read_fake_clock() { return next_reading < clock_readings.size() ? clock_readings[next_reading++] : -1; }

class FakeClock {
public:
    explicit FakeClock(std::vector<std::int64_t> readings) : saved_(solve::test_seams::processor_clock) {
        clock_readings = std::move(readings);
        next_reading = 0;
        solve::test_seams::processor_clock = read_fake_clock;
    }
    ~FakeClock() { solve::test_seams::processor_clock = saved_; }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

private:
    solve::test_seams::ProcessorClock saved_;
};

const std::string no_timing = "Timing facilites were not avaliable.\n";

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

// A stand-in sweep that changes nothing and reports convergence on a chosen sweep (0: never).
std::int32_t fake_sweeps_run = 0;
std::int32_t fake_converging_sweep = 0;
void fake_sweep(base::Grid&, float, std::int32_t& converged) {
    ++fake_sweeps_run;
    converged = fake_sweeps_run == fake_converging_sweep ? 1 : 0;
}

TEST(RelaxField, IterationLineCountsTheSweeps) {
    struct Case {
        const char* name;
        std::int32_t max_iterations;
        std::int32_t converging_sweep;
        std::int32_t sweeps_run;
        std::string line;
    };
    const Case cases[] = {
        {"converges on sweep 137 of 500", 500, 137, 137, "The problem converged in 137 iterations.\n"},
        {"converges on the last allowed sweep", 500, 500, 500, "The problem converged in 500 iterations.\n"},
        {"never converges", 500, 0, 500, "The problem did not converge after 500 iterations.\n"},
        {"one sweep allowed, converges", 1, 1, 1, "The problem converged in 1 iterations.\n"},
        {"one sweep allowed, does not converge", 1, 0, 1, "The problem did not converge after 1 iterations.\n"},
        {"would converge one sweep too late", 7, 8, 7, "The problem did not converge after 7 iterations.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock({-1, -1, -1});
        base::Grid grid = make_grid(3, 2, {0, 0, 0, 0, 0, 0}, {});
        base::RunOptions options;
        options.max_iterations = c.max_iterations;
        fake_sweeps_run = 0;
        fake_converging_sweep = c.converging_sweep;
        testing::internal::CaptureStdout();
        solve::relax_field_with(grid, options, fake_sweep);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line + no_timing);
        EXPECT_EQ(fake_sweeps_run, c.sweeps_run);
    }
}

// A sweep that, like a signal arriving meanwhile, asks the loop to stop during sweep fake_interrupting_sweep.
std::int32_t fake_interrupting_sweep = 0;
void interrupted_sweep(base::Grid& grid, float max_residual, std::int32_t& converged) {
    fake_sweep(grid, max_residual, converged);
    if (fake_sweeps_run == fake_interrupting_sweep) solve::request_interruption(15);
}

// The request is looked at before every sweep: the sweep during which it came is finished, no further one
// begins, and nothing is printed; the end gives the sweeps done and the signal.
TEST(RelaxField, StopsBeforeTheSweepAfterAnInterruption) {
    struct Case {
        const char* name;
        std::int32_t interrupting_sweep;
        std::int32_t converging_sweep;
        int status;
        std::int32_t sweeps;
        int signal_number;
        std::string out;
    };
    const Case cases[] = {
        {"during sweep 3 of 10", 3, 0, base::status::interrupted, 3, 15, ""},
        {"during the first sweep", 1, 0, base::status::interrupted, 1, 15, ""},
        // Converged on the sweep the request came in: that sweep ended the loop first.
        {"during the converging sweep", 4, 4, base::status::ok, 4, 0, "The problem converged in 4 iterations.\n"},
        {"during the last allowed sweep", 10, 0, base::status::ok, 10, 0,
         "The problem did not converge after 10 iterations.\n"},
        {"no request", 0, 6, base::status::ok, 6, 0, "The problem converged in 6 iterations.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock({-1, -1, -1});
        base::Grid grid = make_grid(3, 2, {0, 0, 0, 0, 0, 0}, {});
        base::RunOptions options;
        options.max_iterations = 10;
        fake_sweeps_run = 0;
        fake_converging_sweep = c.converging_sweep;
        fake_interrupting_sweep = c.interrupting_sweep;
        solve::clear_interruption();
        testing::internal::CaptureStdout();
        const solve::RelaxationEnd end = solve::relax_field_with(grid, options, interrupted_sweep);
        const std::string out = testing::internal::GetCapturedStdout();
        solve::clear_interruption();
        EXPECT_EQ(end.status, c.status);
        EXPECT_EQ(end.sweeps, c.sweeps);
        EXPECT_EQ(end.signal_number, c.signal_number);
        EXPECT_EQ(fake_sweeps_run, c.sweeps);
        EXPECT_EQ(out, c.out.empty() ? "" : c.out + no_timing);
    }
}

// A request made before the relaxation starts stops it before its first sweep, on the fast path too.
TEST(RelaxField, FastPathStopsBeforeItsFirstSweepWhenAsked) {
    base::Grid grid = make_grid(3, 3, {0, 1, 0, 0, 0, 0, 0, 1, 0}, {1, 1, 1, 1, 0, 1, 1, 1, 1});
    base::RunOptions options;
    options.max_iterations = 10;
    solve::request_interruption(2);
    testing::internal::CaptureStdout();
    const solve::RelaxationEnd end = solve::relax_field(grid, options);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    solve::clear_interruption();
    EXPECT_EQ(end.status, base::status::interrupted);
    EXPECT_EQ(end.sweeps, 0);
    EXPECT_EQ(end.signal_number, 2);
    EXPECT_EQ(voltages_of(grid)[4], 0.0f);
}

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

TEST(RelaxField, RealFieldsEndWithTheirLine) {
    // 3 x 3 grid, one free point between 0, wall 0, floor 1 and ceiling 1: sweep 1 moves it from 0 to
    // 0.5, sweep 2 leaves it there.
    const std::vector<std::int32_t> one_free = {1, 1, 1, 1, 0, 1, 1, 1, 1};
    struct Case {
        const char* name;
        base::Grid grid;
        float max_residual;
        std::int32_t max_iterations;
        std::string line;
    };
    Case cases[] = {
        {"two rows converge on sweep 1", make_grid(3, 2, {0, 0.5f, 0, 1, 0.25f, 0}, {0, 0, 1, 0, 0, 1}), 0.0f, 10,
         "The problem converged in 1 iterations.\n"},
        {"settles on sweep 2", make_grid(3, 3, {0, 1, 0, 0, 0, 0, 0, 1, 0}, one_free), 0.0f, 10,
         "The problem converged in 2 iterations.\n"},
        {"settles on the last allowed sweep", make_grid(3, 3, {0, 1, 0, 0, 0, 0, 0, 1, 0}, one_free), 0.0f, 2,
         "The problem converged in 2 iterations.\n"},
        {"stopped before it settles", make_grid(3, 3, {0, 1, 0, 0, 0, 0, 0, 1, 0}, one_free), 0.0f, 1,
         "The problem did not converge after 1 iterations.\n"},
        {"a NaN neighbour never converges", make_grid(3, 3, {0, 1, 0, 0, 0, 0, 0, not_a_number, 0}, one_free), 10000.0f,
         4, "The problem did not converge after 4 iterations.\n"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock({-1, -1, -1});
        base::RunOptions options;
        options.max_residual = c.max_residual;
        options.max_iterations = c.max_iterations;
        testing::internal::CaptureStdout();
        solve::relax_field(c.grid, options);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line + no_timing);
    }
}

TEST(RelaxField, TimingLines) {
    const std::string converged = "The problem converged in 1 iterations.\n";
    const auto timing = [](const std::string& seconds) {
        return "With residual testing, iterations took " + seconds +
               " seconds CPU time.\n"
               "Warning:  CPU times may be in error if the program has used more than\n"
               "     71582.789063 minutes of CPU time.\n";
    };
    struct Case {
        const char* name;
        std::vector<std::int64_t> readings;
        std::string timing_text;
    };
    const Case cases[] = {
        // 12345.0f * 0.0010000000474974513 = 12.345000586...
        {"12345 ms", {0, 12345, 12400}, timing("12.345001")},
        // 60000.0f * 0.0010000000474974513 = 60.0000028...
        {"60000 ms", {1000, 61000, 61001}, timing("60.000003")},
        {"no time at all", {7, 7, 7}, timing("0.000000")},
        {"no clock", {-1, -1, -1}, no_timing},
        {"the third reading decides", {5, 10, -1}, no_timing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock(c.readings);
        base::Grid grid = make_grid(3, 2, {0, 0, 0, 0, 0, 0}, {});
        base::RunOptions options;
        options.max_iterations = 3;
        testing::internal::CaptureStdout();
        solve::relax_field(grid, options);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), converged + c.timing_text);
        EXPECT_EQ(next_reading, 3u);
    }
}

TEST(ProcessorClock, SeamStartsAtThePlatformClock) {
    EXPECT_EQ(solve::test_seams::processor_clock, &solve::read_platform_processor_clock);
    EXPECT_GE(solve::read_platform_processor_clock(), 0);
}

}  // namespace
