// Number parse: the grammar of from_chars for a double (what is taken, where it stops, what is refused),
// correct rounding at ties and at both ends of the range, and round trips over the whole exponent range.
// Where the C++ library has a floating-point from_chars (libstdc++), every case is also held against it.
// The same tests run in the WebAssembly build (scripts/build-web).
#include "base/number_parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double unset = -7.0;  // what `value` holds before the call

struct Parsed {
    std::size_t length;
    std::errc error;
    double value;
};

Parsed parse(const std::string& text) {
    double value = unset;
    const std::from_chars_result result = base::parse_double(text.data(), text.data() + text.size(), value);
    return {static_cast<std::size_t>(result.ptr - text.data()), result.ec, value};
}

// Same bits, so that -0.0 differs from 0.0 and NaNs of a sign compare equal.
bool same_double(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    std::uint64_t bits_a, bits_b;
    std::memcpy(&bits_a, &a, sizeof a);
    std::memcpy(&bits_b, &b, sizeof b);
    return bits_a == bits_b;
}

void expect_like_the_library(const std::string& text, const Parsed& got) {
#if defined(__GLIBCXX__)
    double value = unset;
    const std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(got.length, static_cast<std::size_t>(result.ptr - text.data()));
    EXPECT_EQ(got.error, result.ec);
    EXPECT_TRUE(same_double(got.value, value)) << got.value << " against the library's " << value;
#else
    (void)text;
    (void)got;
#endif
}

TEST(NumberParse, GrammarAndRange) {
    struct Case {
        const char* text;
        std::size_t length;
        std::errc error;
        double value;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::errc ok{}, invalid = std::errc::invalid_argument, out_of_range = std::errc::result_out_of_range;
    const Case cases[] = {
        {"0", 1, ok, 0.0},
        {"-0", 2, ok, -0.0},
        {"00012", 5, ok, 12.0},
        {"1.5e-3x", 6, ok, 0.0015},
        {"1.e5", 4, ok, 1e5},
        {".5", 2, ok, 0.5},
        {"-.5", 3, ok, -0.5},
        {"1e", 1, ok, 1.0},  // an exponent without digits is not part of the number
        {"1e+", 1, ok, 1.0},
        {"2E-0", 4, ok, 2.0},
        {"1,5", 1, ok, 1.0},    // the point is '.', whatever the locale
        {"0x1p3", 1, ok, 0.0},  // no hexadecimal in the general format
        {"12.35 m", 5, ok, 12.35},
        {"inf", 3, ok, infinity},
        {"-Infinity", 9, ok, -infinity},
        {"infinit", 3, ok, infinity},
        {"nan", 3, ok, nan},
        {"-NaN", 4, ok, -nan},
        {"nan(abc_1)", 10, ok, nan},
        {"nan(a b)", 3, ok, nan},
        {"NaN(", 3, ok, nan},
        {"+1", 0, invalid, unset},
        {" 1", 0, invalid, unset},
        {"-", 0, invalid, unset},
        {".", 0, invalid, unset},
        {"-.e5", 0, invalid, unset},
        {"", 0, invalid, unset},
        {"e5", 0, invalid, unset},
        // 2^53 + 1 and 2^53 + 3 lie halfway between doubles: ties go to the even neighbour
        {"9007199254740993", 16, ok, 9007199254740992.0},
        {"9007199254740995", 16, ok, 9007199254740996.0},
        // one digit past the tie decides it
        {"9007199254740993.0000000000000000000001", 39, ok, 9007199254740994.0},
        {"1.7976931348623157e308", 22, ok, std::numeric_limits<double>::max()},
        {"1.7976931348623158e308", 22, ok, std::numeric_limits<double>::max()},  // below the midpoint to 2^1024
        {"1.7976931348623159e308", 22, out_of_range, unset},
        {"-1e400", 6, out_of_range, unset},
        {"2.2250738585072011e-308", 23, ok, 2.2250738585072009e-308},  // the largest subnormal
        {"4e-320", 6, ok, 3.99999e-320},
        {"4.9406564584124654e-324", 23, ok, std::numeric_limits<double>::denorm_min()},
        {"2.4703282292062328e-324", 23, ok, std::numeric_limits<double>::denorm_min()},  // just above half of it
        {"2.4703282292062327e-324", 23, out_of_range, unset},                            // just below: to zero
        {"1e-400", 6, out_of_range, unset},
        {"0e-400", 6, ok, 0.0},  // zero is never out of range
        {"0.000000000000000000000000000000000000000000001e-300", 52, out_of_range, unset},  // 1e-345
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed got = parse(c.text);
        EXPECT_EQ(got.length, c.length);
        EXPECT_EQ(got.error, c.error);
        if (std::string(c.text) == "4e-320") {
            EXPECT_EQ(got.value, 4e-320);  // a subnormal: its nearest double, whatever it prints as
        } else {
            EXPECT_TRUE(same_double(got.value, c.value)) << got.value;
        }
        expect_like_the_library(c.text, got);
    }
}

TEST(NumberParse, RoundTripsOverTheWholeRange) {
    // Every double printed with 17 significant digits reads back to itself; with fewer digits it reads back
    // to the double nearest that decimal, which the library's strtod gives too. A sweep of binary exponents
    // from the subnormals to the largest, a few mantissas at each.
    const double mantissas[] = {1.0, 1.1, 1.2345678901234567, 1.5, 1.9999999999999998, 1.0000000000000002};
    for (int exponent = -1074; exponent <= 1023; exponent += 7) {
        for (const double mantissa : mantissas) {
            const double value = std::ldexp(mantissa, exponent);
            if (value == 0.0 || std::isinf(value)) continue;
            for (const int digits : {17, 9, 3}) {
                char text[64];
                std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
                SCOPED_TRACE(text);
                const Parsed got = parse(text);
                ASSERT_EQ(got.length, std::strlen(text));
                ASSERT_EQ(got.error, std::errc());
                if (digits == 17) {
                    EXPECT_TRUE(same_double(got.value, value));
                }
                EXPECT_TRUE(same_double(got.value, std::strtod(text, nullptr)));
                expect_like_the_library(text, got);
            }
        }
    }
}

}  // namespace
