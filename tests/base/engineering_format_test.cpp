// Engineering number format: worked results, the edges of the prefix window, signs and the buffer bound.
#include "base/engineering_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/number_text.h"

namespace {

// Formats into a buffer of exactly precision + 8 characters followed by guard bytes, and checks that
// nothing was written behind the bound.
std::string engineering(double value, std::int32_t precision) {
    // The sign is tested before the cast, as a negative precision turned into size_t would ask for
    // a huge buffer. Precision 4 gives 12 characters, terminator included.
    const std::size_t bound = precision > 0 ? static_cast<std::size_t>(precision) + 8 : 8;
    std::vector<char> buffer(bound + 16, '#');
    const char* text = base::format_engineering(value, precision, buffer.data());
    for (std::size_t at = bound; at < buffer.size(); ++at) EXPECT_EQ(buffer[at], '#') << "written at " << at;
    // The return copies the text into a string before the buffer it may point into is destroyed.
    return text;
}

// Each value passes through two steps: rounding to precision digits, then folding the exponent
// into a group of three. 1.2346e-11 at 4 digits rounds to 1.235e-011; -11 is -12 + 1, so the
// prefix is p and the point moves one place right, giving 12.35 p.
TEST(FormatEngineering, WorkedResults) {
    struct Case {
        double value;
        std::int32_t precision;
        const char* exponent_text;
        const char* expected;
    };
    // Where the point moves past the last digit, zeros fill the gap: 12345.0 at one digit is
    // 1e+004, shift 1, hence 10 k. Where it lands right behind the last of several digits it stays
    // bare, as in 47. m. Exponents 0 to 2 have no prefix letter but keep the blank.
    const Case cases[] = {
        {1.2346e-11, 4, "1.235e-011", "12.35 p"},
        {4.73e-11, 5, "4.7300e-011", "47.300 p"},
        {123456.0, 3, "1.23e+005", "123. k"},
        {159154.9431, 6, "1.59155e+005", "159.155 k"},
        {0.5, 2, "5.0e-001", "500 m"},
        {0.047, 2, "4.7e-002", "47. m"},
        {0.02, 4, "2.000e-002", "20.00 m"},
        {2.5e-7, 2, "2.5e-007", "250 n"},
        {12345.0, 1, "1e+004", "10 k"},
        {47.0, 1, "5e+001", "50 "},
        {1.0, 1, "1e+000", "1 "},
        {25.0, 2, "2.5e+001", "25. "},
        {2.0, 4, "2.000e+000", "2.000 "},
        {123.0, 10, "1.230000000e+002", "123.0000000 "},
        {999.96, 4, "1.000e+003", "1.000 k"},
        {0.0, 3, "0.00e+000", "0.00 "},
        {-4.7e-9, 3, "-4.70e-009", "-4.70 n"},
        {-0.001234, 3, "-1.23e-003", "-1.23 m"},
        {1e-18, 3, "1.00e-018", "1.00 a"},
        {9.9e-19, 3, "9.90e-019", "9.90e-019"},
        {9.99999e20, 3, "1.00e+021", "1.00e+021"},
        {1e25, 3, "1.00e+025", "1.00e+025"},
        {6.02e23, 4, "6.020e+023", "6.020e+023"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exponent_text) + " at " + std::to_string(c.precision));
        // One digit stands before the point, so the decimals are precision - 1. Checking this text
        // as well tells a rounding failure from a folding one.
        EXPECT_EQ(base::format_exponent(c.value, c.precision - 1), c.exponent_text);
        EXPECT_EQ(engineering(c.value, c.precision), c.expected);
    }
}

TEST(FormatEngineering, NoPrecisionGivesFailureText) {
    // The last entry is the lowest 32-bit value, where subtracting 1 or changing the sign would
    // overflow.
    const std::int32_t precisions[] = {0, -1, -2147483647 - 1};
    for (std::int32_t precision : precisions) {
        SCOPED_TRACE(precision);
        char buffer[8] = {};
        EXPECT_STREQ(base::format_engineering(12.5, precision, buffer), "???");
        EXPECT_EQ(buffer[0], '\0');  // the failure text is a constant, not the caller's buffer
    }
}

TEST(FormatEngineering, WindowLooksAtTheValueNotTheRoundedText) {
    struct Case {
        const char* name;
        double value;
        std::int32_t precision;
        const char* expected;
    };
    // The lower edge goes by the unrounded magnitude: 9.996e-19 reads 1.00e-018 yet gets no
    // prefix, while 1e-18 does. Inside the window the rounded exponent picks the group: 0.00099996
    // becomes 1.00e-003 and takes m, not u.
    const Case cases[] = {
        {"just below 1e-18 rounds to 1.00e-018, stays plain", 9.996e-19, 3, "1.00e-018"},
        {"negative just below 1e-18", -9.996e-19, 3, "-1.00e-018"},
        {"negative 1e-18 takes atto", -1e-18, 3, "-1.00 a"},
        {"largest exa", 9.99e20, 3, "999. E"},
        {"1e21 is outside", 1e21, 3, "1.00e+021"},
        {"smallest subnormal", 4.9406564584124654e-324, 2, "4.9e-324"},
        {"largest double", 1.7976931348623157e308, 4, "1.798e+308"},
        {"one digit, shift 1, negative", -0.047, 1, "-50 m"},
        {"one digit, shift 0, no point", 3e-6, 1, "3 u"},
        {"two digits, shift 2 fills one zero", -0.5, 2, "-500 m"},
        {"carry into the next group", 0.00099996, 3, "1.00 m"},
        {"negative value, positive group", -159154.9431, 6, "-159.155 k"},
        {"femto", 4.7e-15, 3, "4.70 f"},
        {"mega", 2.2e6, 2, "2.2 M"},
        {"giga", 3.3e10, 2, "33. G"},
        {"tera", 4.4e14, 2, "440 T"},
        {"peta", 5.5e15, 2, "5.5 P"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engineering(c.value, c.precision), c.expected);
    }
}

// A zero has no direction, and infinities and NaN have no exponent to fold.
TEST(FormatEngineering, SignedZeroInfinityAndNan) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double value;
        std::int32_t precision;
        const char* expected;
    };
    // The minus is dropped for zero and NaN but kept for infinity. Zero keeps the trailing blank
    // of an unprefixed number; the other texts have none.
    const Case cases[] = {
        {"negative zero loses its sign", -0.0, 3, "0.00 "},
        {"negative zero, one digit", -0.0, 1, "0 "},
        {"infinity", infinity, 4, "inf"},
        {"negative infinity", -infinity, 1, "-inf"},
        {"not a number", nan, 1, "nan"},
        {"negative not a number", -nan, 3, "nan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engineering(c.value, c.precision), c.expected);
    }
}

// The longest texts: a negative value in plain notation and a negative prefixed one, for every precision
// the options allow, stay within precision + 7 characters and never start with a blank.
TEST(FormatEngineering, StaysWithinTheCallersBuffer) {
    // -9.99999999999e20 lies inside the window but rounds up to 1e21 at each precision tried here,
    // so it takes the plain form.
    const double values[] = {
        -1.2345678901e-19, -9.87654321e20, -9.99999999999e20, -0.012345678901, -123.456789, -1e300, 5e-324};
    for (std::int32_t precision = 1; precision <= 10; ++precision) {
        for (double value : values) {
            SCOPED_TRACE(std::to_string(value) + " at " + std::to_string(precision));
            const std::string text = engineering(value, precision);
            // A minus, the digits, a point and an exponent such as e-019 make 1 + precision + 1 +
            // 5 characters; the terminator takes the last place.
            EXPECT_LE(text.size(), static_cast<std::size_t>(precision) + 7);
            // An empty text would pass the blank check below, since text[0] is then the
            // terminator.
            ASSERT_FALSE(text.empty());
            EXPECT_NE(text[0], ' ');
        }
    }
    EXPECT_EQ(engineering(-1.2345678901e-19, 10), "-1.234567890e-019");
}

TEST(EngineeringText, TheUnitBesideTheNumberInBothStyles) {
    struct Case {
        double value;
        std::int32_t precision;
        const char* unit;
        const char* transcript;  // coilfreq's result lines: the format's text, then the unit
        const char* readable;    // for people: no bare point, a blank before the unit, short exponents
    };
    // The transcript style only appends the unit, so a plain exponent runs into it, as in
    // 1.011e+027Hz. The readable style also cuts the exponent's leading zero, but e+100 keeps its
    // three digits.
    const Case cases[] = {
        {1.2345e-11, 4, "F", "12.35 pF", "12.35 pF"},
        {2.0, 4, "Hz", "2.000 Hz", "2.000 Hz"},
        {962.0e6, 3, "B", "962. MB", "962 MB"},
        {123.0, 3, "m", "123. m", "123 m"},
        {5.0e-1, 1, "V", "500 mV", "500 mV"},
        {1.0113e27, 4, "Hz", "1.011e+027Hz", "1.011e+27 Hz"},
        {-2.5e-20, 2, "C", "-2.5e-020C", "-2.5e-20 C"},
        {1.0e100, 2, "Hz", "1.0e+100Hz", "1.0e+100 Hz"},
        {std::numeric_limits<double>::quiet_NaN(), 4, "Hz", "nanHz", "nan Hz"},
        {1.0, 0, "F", "???F", "??? F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transcript);
        EXPECT_EQ(base::engineering_text(c.value, c.precision, c.unit), c.transcript);
        EXPECT_EQ(base::engineering_text(c.value, c.precision, c.unit, base::UnitStyle::readable), c.readable);
    }
}

}  // namespace
