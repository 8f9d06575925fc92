// Capacitance and resonance tests: which potentials the boundary charge reads, the ring weights, and the
// frequency with its infinite-frequency status.
#include "solve/capacitance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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

TEST(ResonantFrequency, InvertsThePeriodOrFindsNoFrequency) {
    // f = 1 / (sqrt(C L) * 6.2831854820251465), in double from the 32-bit C and L. The sample grid's
    // C = 6.215193637526539e-11 F with L = 0.05000000074505806 H gives the period 1.1076236437218181e-05 s
    // and f = 90283.37429127253 Hz. A period below 9.999999682655225e-21 s has no frequency: with L = 1 H,
    // C = 2.5994086513225357e-42 F gives 1.013e-20 s, C = 2.4999164603554737e-42 F gives 9.934e-21 s.
    struct Case {
        const char* name;
        float capacitance, inductance;
        int status;
        double frequency;  // left as -1 when there is none
    };
    const Case cases[] = {
        {"the sample grid", sample_capacitance, 0.05f, base::status::ok, 90283.37429127253},
        {"period just above the shortest", 2.6e-42f, 1.0f, base::status::ok,
         1.0 / (std::sqrt(2.5994086513225357e-42) * 6.2831854820251465)},
        {"period just below the shortest", 2.5e-42f, 1.0f, base::status::infinite_frequency, -1.0},
        {"L = 0", sample_capacitance, 0.0f, base::status::infinite_frequency, -1.0},
        {"C = 0", 0.0f, 0.05f, base::status::infinite_frequency, -1.0},
        {"a negative C: the period is not a number", -sample_capacitance, 0.05f, base::status::infinite_frequency,
         -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double frequency = -1.0;
        EXPECT_EQ(solve::resonant_frequency(c.capacitance, c.inductance, frequency), c.status);
        EXPECT_EQ(frequency, c.frequency);
    }
}

}  // namespace
