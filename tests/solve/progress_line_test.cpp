// Progress line tests: when the line appears, how often it is redrawn, how it is erased, how rarely the
// clock is read, and its text; all on a fake clock and a temporary file standing in for the terminal.
#include "solve/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<double> readings;
std::size_t readings_taken = 0;
double read_fake_seconds() { return readings.at(readings_taken++); }

std::string contents_of(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text.push_back(static_cast<char>(c));
    return text;
}

TEST(ProgressLine, DrawsAfterTheDelayAtMostEveryInterval) {
    struct Step {
        std::int32_t sweeps;
        double now;
    };
    struct Case {
        const char* name;
        std::int32_t sweep_limit;
        std::vector<Step> steps;
        std::string expected;
    };
    const std::string line_2 = "Relaxing: 2 of 100 sweeps, 3.3 sweeps/s, 0.6 s elapsed";
    const std::string line_4 = "Relaxing: 4 of 100 sweeps, 4.4 sweeps/s, 0.9 s elapsed";
    const std::string line_100 = "Relaxing: 100 of 1000 sweeps, 100.0 sweeps/s, 1.0 s elapsed";
    const std::string line_101 = "Relaxing: 101 of 1000 sweeps, 50.5 sweeps/s, 2.0 s elapsed";
    const Case cases[] = {
        {"short run: never drawn, nothing to erase", 100, {{1, 0.1}, {2, 0.3}}, ""},
        {"drawn after 0.5 s, redraw held back within 0.25 s",
         100,
         {{1, 0.3}, {2, 0.6}, {3, 0.7}, {4, 0.9}},
         "\r" + line_2 + "\r" + line_4 + "\r" + std::string(line_4.size(), ' ') + "\r"},
        {"a shorter line blanks the rest of the longer one",
         1000,
         {{100, 1.0}, {101, 2.0}},
         "\r" + line_100 + "\r" + line_101 + " " + "\r" + std::string(line_100.size(), ' ') + "\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readings = {0.0};
        for (const Step& step : c.steps) readings.push_back(step.now);
        readings_taken = 0;
        std::FILE* terminal = std::tmpfile();
        ASSERT_NE(terminal, nullptr);
        {
            solve::ProgressLine progress(terminal, c.sweep_limit, read_fake_seconds);
            for (const Step& step : c.steps) progress.update(step.sweeps);
            progress.erase();
        }
        EXPECT_EQ(contents_of(terminal), c.expected);
        EXPECT_EQ(readings_taken, readings.size());
        std::fclose(terminal);
    }
}

// Sweeps of a tiny grid take far less than the 20 ms between looks at the clock: the stride doubles at
// each look, so 1000 sweeps read it at sweeps 1, 3, 7, ..., 511 only (and once at the start).
TEST(ProgressLine, LooksAtTheClockOnlyEveryFewSweeps) {
    readings.clear();
    for (int k = 0; k < 1000; ++k) readings.push_back(0.001 * k);
    readings_taken = 0;
    std::FILE* terminal = std::tmpfile();
    ASSERT_NE(terminal, nullptr);
    solve::ProgressLine progress(terminal, 1000, read_fake_seconds);
    for (std::int32_t sweeps = 1; sweeps <= 1000; ++sweeps) progress.update(sweeps);
    EXPECT_EQ(readings_taken, 10u);
    EXPECT_EQ(contents_of(terminal), "");
    std::fclose(terminal);
}

TEST(ProgressLine, Text) {
    struct Case {
        std::int32_t sweeps;
        std::int32_t limit;
        double elapsed;
        const char* expected;
    };
    const Case cases[] = {
        {1234, 100000000, 2.5, "Relaxing: 1234 of 100000000 sweeps, 493.6 sweeps/s, 2.5 s elapsed"},
        {3, 10, 0.0, "Relaxing: 3 of 10 sweeps, 0.0 sweeps/s, 0.0 s elapsed"},
        {1, 1, 0.25, "Relaxing: 1 of 1 sweeps, 4.0 sweeps/s, 0.3 s elapsed"},  // a half rounds up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(solve::ProgressLine::text(c.sweeps, c.limit, c.elapsed), c.expected);
    }
}

}  // namespace
