// Number text: exact ties rounded away from zero, carries, signs, the whole exponent range, very large
// and subnormal values. glibc serves as the oracle only where no tie is involved.
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

std::string glibc_text(const char* pattern, int decimals, double value) {
    char text[1024];
    std::snprintf(text, sizeof text, pattern, decimals, value);
    return text;
}

std::string three_digit_exponent(int exponent) {
    char text[16];
    std::snprintf(text, sizeof text, "e%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return text;
}

// Ties are exact binary values whose first dropped digit is a 5 followed by nothing: glibc rounds them
// to even, the program away from zero.
TEST(NumberText, TiesRoundAwayFromZero) {
    struct Case {
        double value;
        int decimals;
        bool exponent_form;
        const char* expected;
    };
    const Case cases[] = {
        {2.5078125, 6, false, "2.507813"},  // 2 + 65/128
        {-2.5078125, 6, false, "-2.507813"},
        {71582.7890625, 6, false, "71582.789063"},  // 71582 + 101/128
        {0.5, 0, false, "1"},
        {-0.5, 0, false, "-1"},
        {1.5, 0, false, "2"},
        {2.5, 0, false, "3"},
        {-2.5, 0, false, "-3"},
        {0.125, 2, false, "0.13"},
        {0.125, 1, true, "1.3e-001"},
        {2.5, 0, true, "3e+000"},
        {-2.5, 0, true, "-3e+000"},
        {0.375, 1, true, "3.8e-001"},
        {1.0e16 + 2.0, 0, false, "10000000000000002"},  // beyond 2^53: no fraction left to round
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const std::string text =
            c.exponent_form ? base::format_exponent(c.value, c.decimals) : base::format_fixed(c.value, c.decimals);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(NumberText, CarriesAndSignsNearZero) {
    struct Case {
        double value;
        int decimals;
        bool exponent_form;
        const char* expected;
    };
    const Case cases[] = {
        {9.9999996, 6, false, "10.000000"},  {999.96, 3, true, "1.000e+003"}, {999.96, 1, false, "1000.0"},
        {-9.96, 0, true, "-1e+001"},         {0.96, 1, false, "1.0"},         {0.06, 1, false, "0.1"},
        {-0.0000001, 6, false, "-0.000000"}, {-0.4, 0, false, "-0"},          {-0.0, 2, false, "-0.00"},
        {0.0, 2, true, "0.00e+000"},         {0.0, 0, true, "0e+000"},        {0.0004, 3, false, "0.000"},
        {0.0123, 3, false, "0.012"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const std::string text =
            c.exponent_form ? base::format_exponent(c.value, c.decimals) : base::format_fixed(c.value, c.decimals);
        EXPECT_EQ(text, c.expected);
    }
}

// Every exponent from -20 to 22: 1.23456789 x 10^k is nowhere near a tie at three decimals, so the digits
// are known by hand whatever the binary error of the value; a value rounding up to 10^(k+1) moves the
// exponent. The fixed form is compared with glibc, which rounds exactly when there is no tie.
TEST(NumberText, ExponentSweep) {
    for (int k = -20; k <= 22; ++k) {
        SCOPED_TRACE(k);
        const std::string power = "e" + std::to_string(k);
        const double value = std::strtod(("1.23456789" + power).c_str(), nullptr);
        EXPECT_EQ(base::format_exponent(value, 3), "1.235" + three_digit_exponent(k));
        EXPECT_EQ(base::format_exponent(-value, 0), "-1" + three_digit_exponent(k));
        const double carried = std::strtod(("9.99987" + power).c_str(), nullptr);
        EXPECT_EQ(base::format_exponent(carried, 3), "1.000" + three_digit_exponent(k + 1));
        EXPECT_EQ(base::format_fixed(value, 6), glibc_text("%.*f", 6, value));
        EXPECT_EQ(base::format_fixed(-value, 3), glibc_text("%.*f", 3, -value));
    }
}

TEST(NumberText, LargeAndSubnormalValues) {
    const double smallest = std::numeric_limits<double>::denorm_min();
    const double largest_subnormal = std::numeric_limits<double>::min() - smallest;
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"1e300 fixed, exact digits", base::format_fixed(1e300, 6), glibc_text("%.*f", 6, 1e300)},
        {"largest double, exponent", base::format_exponent(std::numeric_limits<double>::max(), 5), "1.79769e+308"},
        {"smallest subnormal", base::format_exponent(smallest, 3), "4.941e-324"},
        {"smallest subnormal, 16 decimals", base::format_exponent(smallest, 16), "4.9406564584124654e-324"},
        {"negative smallest subnormal", base::format_exponent(-smallest, 0), "-5e-324"},
        {"largest subnormal", base::format_exponent(largest_subnormal, 3), "2.225e-308"},
        {"subnormal fixed rounds to zero", base::format_fixed(smallest, 6), "0.000000"},
        {"negative subnormal fixed", base::format_fixed(-smallest, 6), "-0.000000"},
        {"infinity", base::format_fixed(std::numeric_limits<double>::infinity(), 2), "inf"},
        {"negative infinity", base::format_exponent(-std::numeric_limits<double>::infinity(), 2), "-inf"},
        {"not a number", base::format_fixed(std::numeric_limits<double>::quiet_NaN(), 2), "nan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.expected);
    }
    const std::string huge = base::format_fixed(1e300, 6);
    EXPECT_EQ(huge.size(), 301u + 7u);
    EXPECT_EQ(huge.substr(0, 17), "10000000000000000");
}

TEST(NumberText, RoundHalfAway) {
    struct Case {
        double value;
        double expected;
    };
    const Case cases[] = {
        {0.5, 1.0},
        {-0.5, -1.0},
        {1.5, 2.0},
        {2.5, 3.0},
        {-2.5, -3.0},
        {0.49999999999999994, 0.0},
        {99.49999, 99.0},
        {99.5, 100.0},
        {4503599627370497.0, 4503599627370497.0},
        {9999999999.4, 9999999999.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(base::round_half_away(c.value), c.expected);
    }
    EXPECT_TRUE(std::signbit(base::round_half_away(-0.25)));
}

TEST(NumberText, PadLeft) {
    EXPECT_EQ(base::pad_left("ab", 5), "   ab");
    EXPECT_EQ(base::pad_left("abcdef", 3), "abcdef");
    EXPECT_EQ(base::pad_left("", 2), "  ");
}

}  // namespace
