// Relaxation tests: the iteration loop of relax_field (its stop rules, the interruption, the iteration and
// timing lines) and the processor clock it reads.
#include "solve/relaxation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/status.h"
#include "solve/interruption.h"
#include "solve/processor_clock.h"
#include "solve/test_grid.h"
#include "solve/test_seams.h"

namespace {

using solve_test::make_grid;
using solve_test::voltages_of;

// Held in a cell beside the free point, it turns that point's sum into NaN too, so even a limit of
// 10000 is not met.
constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();

// A fake processor clock that hands out the given readings in turn.
std::vector<std::int64_t> clock_readings;
std::size_t next_reading = 0;
// After the last reading it returns -1, which the tests use for a missing clock, and next_reading
// stays at the size, so the index does not run past the vector.
std::int64_t read_fake_clock() { return next_reading < clock_readings.size() ? clock_readings[next_reading++] : -1; }

// Puts the given readings behind the clock seam for one scope. The seam is a plain function
// pointer and carries no state, so the readings and their index live in the globals above, and two
// live fakes would share them.
class FakeClock {
public:
    // saved_ takes the old clock in the initialiser list, before the body overwrites the seam.
    explicit FakeClock(std::vector<std::int64_t> readings) : saved_(solve::test_seams::processor_clock) {
        clock_readings = std::move(readings);
        next_reading = 0;
        solve::test_seams::processor_clock = read_fake_clock;
    }
    // Runs on an early return from a test as well, so later tests get back the clock that was in
    // force before.
    ~FakeClock() { solve::test_seams::processor_clock = saved_; }
    // A copy would put the saved clock back a second time, perhaps while another fake is in use.
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

private:
    solve::test_seams::ProcessorClock saved_;
};

// Compared byte for byte with the captured output, so it can change only together with the printed
// text.
const std::string no_timing = "Timing facilites were not avaliable.\n";

// A stand-in sweep that changes nothing and reports convergence on a chosen sweep (0: never).
std::int32_t fake_sweeps_run = 0;
std::int32_t fake_converging_sweep = 0;
// Counts before it compares, so the first sweep is number 1 and a chosen sweep of 0 matches none.
// The counter is global: a test must reset it before each run.
void fake_sweep(base::Grid&, float, std::int32_t& converged) {
    ++fake_sweeps_run;
    converged = fake_sweeps_run == fake_converging_sweep ? 1 : 0;
}

TEST(RelaxField, IterationLineCountsTheSweeps) {
    struct Case {
        const char* name;
        std::int32_t max_iterations;
        std::int32_t converging_sweep;
        // The smaller of converging_sweep and max_iterations, or max_iterations when
        // converging_sweep is 0.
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
        // Readings of -1 lead to the fixed no_timing text, so the expected output does not depend
        // on the machine's speed.
        FakeClock clock({-1, -1, -1});
        base::Grid grid = make_grid(3, 2, {0, 0, 0, 0, 0, 0}, {});
        base::RunOptions options;
        options.max_iterations = c.max_iterations;
        fake_sweeps_run = 0;
        fake_converging_sweep = c.converging_sweep;
        testing::internal::CaptureStdout();
        solve::relax_field_with(grid, options, fake_sweep);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line + no_timing);
        // Checked apart from the text, since a correct line alone would not show how often the
        // sweep was called.
        EXPECT_EQ(fake_sweeps_run, c.sweeps_run);
    }
}

// A sweep that, like a signal arriving meanwhile, asks the loop to stop during sweep fake_interrupting_sweep.
std::int32_t fake_interrupting_sweep = 0;
// The request follows fake_sweep, so the counter is current and converged is already set. In sweep
// 4 of a case converging there, the loop therefore sees convergence and request together.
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
        // Empty means that nothing at all is printed, the timing text included.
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
        // The request outlives the call that made it; one left pending would stop this case before
        // its first sweep.
        solve::clear_interruption();
        testing::internal::CaptureStdout();
        const solve::RelaxationEnd end = solve::relax_field_with(grid, options, interrupted_sweep);
        const std::string out = testing::internal::GetCapturedStdout();
        // Cleared again before the checks, because a request that came in the last sweep may not
        // have stopped anything and must not reach the next test.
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
    // Guard 0 stands only at index 4, the centre; the points above and below it hold 1.
    base::Grid grid = make_grid(3, 3, {0, 1, 0, 0, 0, 0, 0, 1, 0}, {1, 1, 1, 1, 0, 1, 1, 1, 1});
    base::RunOptions options;
    options.max_iterations = 10;
    // A different number from the 15 used above, so the check on signal_number shows that it comes
    // from this request.
    solve::request_interruption(2);
    testing::internal::CaptureStdout();
    const solve::RelaxationEnd end = solve::relax_field(grid, options);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    solve::clear_interruption();
    EXPECT_EQ(end.status, base::status::interrupted);
    EXPECT_EQ(end.sweeps, 0);
    EXPECT_EQ(end.signal_number, 2);
    // Index 4 is row 1, column 1 (1 * 3 + 1). A single sweep would have stored (0 + 0 + 0 + 1 + 1)
    // / 4 = 0.5 there.
    EXPECT_EQ(voltages_of(grid)[4], 0.0f);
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
    // Not const, because relax_field writes into the grid. Each case builds its own: a grid
    // already settled at 0.5 would converge on sweep 1 instead of 2.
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
        // A limit of 0 accepts only a sweep that changes nothing, which is why the free point
        // needs a second sweep to converge.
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
        // The time is the second reading less the first, as 61000 - 1000 = 60000 ms. The third
        // only decides whether a time is printed: 5, 10, -1 gives no_timing despite two good
        // readings.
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
        // Two rows leave no interior row, so the real sweep changes nothing and converges at once,
        // which keeps the iteration line the same in each case.
        base::Grid grid = make_grid(3, 2, {0, 0, 0, 0, 0, 0}, {});
        base::RunOptions options;
        options.max_iterations = 3;
        testing::internal::CaptureStdout();
        solve::relax_field(grid, options);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), converged + c.timing_text);
        // All three readings are taken even when the first is already -1.
        EXPECT_EQ(next_reading, 3u);
    }
}

// Holds after the other tests too, because each FakeClock has put the platform clock back by then.
TEST(ProcessorClock, SeamStartsAtThePlatformClock) {
    EXPECT_EQ(solve::test_seams::processor_clock, &solve::read_platform_processor_clock);
    EXPECT_GE(solve::read_platform_processor_clock(), 0);
}

}  // namespace
