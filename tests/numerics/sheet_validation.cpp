// Validation of the current-sheet kernel against closed forms for the inductance of a single-layer winding.
// Wheeler's formula L = mu0 pi a^2 N^2 / (h + 0.9 a) is quoted as within about 1% for h > 0.8 a; measured
// against the sheet it is closer (0.3% at worst over h/d 0.5 .. 5), so 0.5% leaves room without hiding a
// kernel off by a factor: a wrong elliptic modulus (k for k^2) moves the ratio by tens of percent. Nagaoka's
// coefficients (tabulated to four digits) check the sheet exactly, to their last digit.
#include <gtest/gtest.h>

#include <cmath>

#include "numerics/energy_balance.h"

namespace {

constexpr double pi = 3.141592653589793;
constexpr double mu0 = 4e-7 * pi;

TEST(SheetInductance, WithinHalfAPercentOfWheeler) {
    const double radius = 0.1;
    for (double length_over_diameter = 0.5; length_over_diameter <= 5.0001; length_over_diameter += 0.25) {
        SCOPED_TRACE(length_over_diameter);
        const double length = 2.0 * radius * length_over_diameter;
        const double wheeler = mu0 * pi * radius * radius / (length + 0.9 * radius);
        EXPECT_NEAR(numerics::sheet_inductance_per_turn_squared(radius, length) / wheeler, 1.0, 0.005);
    }
}

TEST(SheetInductance, NagaokaCoefficients) {
    struct Case {
        double diameter_over_length, coefficient;
    };
    // L = K mu0 pi a^2 N^2 / h
    const Case cases[] = {{0.5, 0.8181}, {1.0, 0.6884}, {2.0, 0.5255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diameter_over_length);
        const double radius = 0.25;
        const double length = 2.0 * radius / c.diameter_over_length;
        const double long_solenoid = mu0 * pi * radius * radius / length;
        EXPECT_NEAR(numerics::sheet_inductance_per_turn_squared(radius, length) / long_solenoid, c.coefficient, 1e-4);
    }
}

}  // namespace
