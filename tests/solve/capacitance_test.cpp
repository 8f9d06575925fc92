// Capacitance and resonance tests: which potentials the boundary charge reads, the ring weights, and the
// result lines with their streams and the infinite-frequency status.
#include "solve/capacitance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/status.h"
#include "solve/test_grid.h"

namespace {

using solve_test::make_grid;

// 4 columns x 5 rows, step 0.5. Every point the capacitance must not read holds 1000.
//   S_wall = V(1,2) + V(2,2) + V(3,2) = 0.0625 + 0.5 + 0.03125 = 0.59375
//   S_fc   = 0.25 (1 + 0.5) + 2 (0.25 + 0.125) + 4 (0.0625 + 0.03125) = 0.375 + 0.75 + 0.375 = 1.5
//   C      = 2.781625277337163e-11 * 0.5 * (1.5 + 2 (4 - 1.5) 0.59375) = 2.781625277337163e-11 * 0.5 * 4.46875
//          = 6.2151936...e-11 -> 6.21519364e-11f
const std::vector<float> sample_voltage = {
    1000, 1000,   1000,     1000,  // floor
    1,    0.25f,  0.0625f,  1000,  //
    1000, 1000,   0.5f,     1000,  //
    0.5f, 0.125f, 0.03125f, 1000,  //
    1000, 1000,   1000,     1000,  // ceiling
};
constexpr float sample_capacitance = 6.21519364e-11f;

TEST(LumpedCapacitance, ReadsTheRowsAndColumnNextToTheBoundary) {
    struct Case {
        const char* name;
        std::int32_t n, m;
        std::vector<float> voltage;
        float step;
        float capacitance;
    };
    const std::vector<Case> cases = {
        {"4 x 5 grid", 4, 5, sample_voltage, 0.5f, sample_capacitance},
        {"zero next to every boundary", 4, 5, std::vector<float>(20, 0.0f), 0.5f, 0.0f},
        // Rows 1 and m-2 are the ceiling and floor rows, held at 0, and no row lies between them.
        {"two rows", 3, 2, {0, 0, 0, 0, 0, 0}, 0.5f, 0.0f},
        // With a single column there is no column inside the wall to read; no charge is found.
        {"one column", 1, 3, {1, 1, 1}, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const base::Grid grid = make_grid(c.n, c.m, c.voltage, {}, c.step);
        EXPECT_EQ(solve::lumped_capacitance(grid), c.capacitance);
    }
}

TEST(LumpedCapacitance, RingWeightsCarryTheInnerSquareAsFloat) {
    // 2052 columns x 4 rows, step 0.5, potential 1 at one point of row 1, 0 elsewhere:
    // C = 2.781625277337163e-11 * 0.5 * (w_j + wall part), rounded to float.
    // w_j = (j + 1/2)^2 - float((j - 1/2)^2): the squares are exact floats up to 2047.5^2 = 4192256.25;
    // 2048.5^2 = 4196352.25 lies on a half of the float spacing 0.5 and rounds to even, 4196352, so
    // w_2049 = 4200450.25 - 4196352 = 4098.25; 2049.5^2 rounds to 4200450, so w_2050 = 4100.25.
    // Column 2050 is next to the wall: it counts in S_wall too, with weight 2 (2052 - 1.5) = 4101.
    struct Case {
        std::int32_t column;
        double weighted_sum;
    };
    const Case cases[] = {
        {0, 0.25}, {1, 2.0}, {2, 4.0}, {2047, 4094.0}, {2048, 4096.0}, {2049, 4098.25}, {2050, 4100.25 + 4101.0},
    };
    constexpr std::int32_t n = 2052;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        std::vector<float> voltage(static_cast<std::size_t>(n) * 4, 0.0f);
        voltage[static_cast<std::size_t>(n + c.column)] = 1.0f;
        const base::Grid grid = make_grid(n, 4, voltage, {}, 0.5f);
        const float expected = static_cast<float>(2.781625277337163e-11 * 0.5 * c.weighted_sum);
        EXPECT_EQ(solve::lumped_capacitance(grid), expected);
    }
}

std::string read_back(std::FILE* stream) {
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    for (int ch = std::fgetc(stream); ch != EOF; ch = std::fgetc(stream)) text.push_back(static_cast<char>(ch));
    return text;
}

TEST(ComputeResonance, ResultLinesAndStatus) {
    // The sample grid: C = 6.21519364e-11 F, printed with 4 digits as 62.15 p.
    // With L = 0.05 H: x = sqrt(6.2152e-11 * 0.05) * 6.2831854820251465 = 1.10762e-05 s,
    // f = 1/x = 90283.37 Hz, printed with 4 digits as 90.28 k.
    const std::string c_line = "Secondary lumped C= 62.15 pF\n";
    const std::string f_line = "Resonant frequency= 90.28 kHz\n";
    struct Case {
        const char* name;
        std::vector<float> voltage;
        float inductance;
        std::int32_t capacitance_precision, frequency_precision;
        bool to_file;
        int status;
        std::string lines;
    };
    const std::vector<float> zero_field(20, 0.0f);
    std::vector<float> negative_field = sample_voltage;
    for (float& v : negative_field) v = -v;
    const std::vector<Case> cases = {
        {"both lines to a file and the screen", sample_voltage, 0.05f, 4, 4, true, base::status::ok, c_line + f_line},
        {"both lines once on the screen", sample_voltage, 0.05f, 4, 4, false, base::status::ok, c_line + f_line},
        {"frequency only", sample_voltage, 0.05f, 0, 4, true, base::status::ok, f_line},
        {"capacitance only", sample_voltage, 0.05f, 4, 0, true, base::status::ok, c_line},
        {"capacitance only, L = 0 is not looked at", sample_voltage, 0.0f, 4, 0, false, base::status::ok, c_line},
        {"L = 0: C printed, then no frequency", sample_voltage, 0.0f, 4, 4, true, base::status::infinite_frequency,
         c_line},
        {"C = 0: no frequency", zero_field, 0.05f, 4, 4, true, base::status::infinite_frequency,
         "Secondary lumped C= 0.000 F\n"},
        {"C = 0, not printed: nothing at all", zero_field, 0.05f, 0, 4, false, base::status::infinite_frequency, ""},
        {"a negative C has no frequency", negative_field, 0.05f, 4, 4, false, base::status::infinite_frequency,
         "Secondary lumped C= -62.15 pF\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const base::Grid grid = make_grid(4, 5, c.voltage, {}, 0.5f);
        base::CoilGeometry coil;
        coil.secondary_inductance = c.inductance;
        base::RunOptions options;
        options.capacitance_precision = c.capacitance_precision;
        options.frequency_precision = c.frequency_precision;
        char number_text[20];

        std::FILE* output = c.to_file ? std::tmpfile() : stdout;
        ASSERT_NE(output, nullptr);
        testing::internal::CaptureStdout();
        const int status = solve::compute_resonance(grid, coil, options, output, number_text);
        const std::string screen = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(screen, c.lines);
        if (c.to_file) {
            EXPECT_EQ(read_back(output), c.lines);
            std::fclose(output);
        }
    }
}

}  // namespace
