// Value readers: lengths with units, reals, integers, the range tests and their failure chains.
#include "input/value_readers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "base/status.h"
#include "input/reader_harness.h"

namespace {

using input_test::capture;
using input_test::chain;
using input_test::Feed;

// Short names that keep the case tables below readable.
constexpr int ok = base::status::ok;
constexpr int bad = base::status::bad_input;
const float infinity = std::numeric_limits<float>::infinity();
// NaN compares false with any bound, so it shows which way a range test is written.
const float not_a_number = std::numeric_limits<float>::quiet_NaN();

// The line a typed reader adds when read_string fails. It comes third, behind the cause from
// read_token and the line from read_string.
const std::string no_string = "Error reading string from file or echoing to terminal";

// "%200s" by hand: blanks in front of the text up to 200 characters.
std::string blanks_before(const std::string& text) {
    // The size is unsigned, so the subtraction is made only for texts shorter than 200; for 259
    // characters it would wrap to a huge count. "yd" gets 198 blanks.
    return std::string(text.size() < 200 ? 200 - text.size() : 0, ' ') + text;
}
// The blank before the padding belongs to the message itself, so "3yd" has 1 + 197 = 198 blanks in
// front of it, as the literal row in the ReadLength table spells out.
std::string not_a_length(const std::string& token) {
    return "Error converting input data " + blanks_before(token) + " to a length";
}
// In a read_length failure this line comes first, since the unit lookup fails before read_length
// adds its not_a_length line.
std::string unknown_unit(const std::string& unit) { return "Length unit " + blanks_before(unit) + " is not defined"; }

TEST(LookupLengthUnit, FindsOnlyTheFiveCaseSensitiveNames) {
    struct Case {
        const char* unit;
        int status;
        float meters;
    };
    // The failing names probe near misses: wrong case, the empty string, a prefix of a real name
    // ("c"), a real name with one letter too many ("mmm"), and names that sort before and after
    // all five ("a", "z").
    const Case cases[] = {
        {"cm", ok, 0.01f}, {"ft", ok, 0.3048f}, {"in", ok, 0.0254f}, {"m", ok, 1.0f}, {"mm", ok, 0.001f},
        {"CM", bad, 0},    {"Ft", bad, 0},      {"M", bad, 0},       {"", bad, 0},    {"a", bad, 0},
        {"mmm", bad, 0},   {"z", bad, 0},       {"c", bad, 0},       {"yd", bad, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        // No unit has the factor -1, so a lookup that reports success without setting its result
        // is noticed.
        float meters = -1.0f;
        const auto got = capture([&] { return input::lookup_length_unit(c.unit, meters); });
        EXPECT_EQ(got.status, c.status);
        if (c.status == ok) {
            EXPECT_EQ(meters, c.meters);
            EXPECT_EQ(got.err, "");
        } else {
            // Called directly, the lookup reports one line; read_length puts a second behind it.
            EXPECT_EQ(got.err, chain({unknown_unit(c.unit)}));
        }
    }
}

TEST(ReadLength, NumberAndUnitInOneToken) {
    struct Case {
        std::string token;
        int status;
        float meters;  // exact when tolerance is 0
        float tolerance;
        std::string err;
    };
    // With the digit in front this makes 260 characters, the longest token that is not split.
    const std::string unit259(259, 'u');
    // The number is read as far as it goes and the rest is the unit. An exponent sign without
    // digits is swallowed with the number: "2em" is 2 with unit "m", and "2E-mm" is 2 with unit
    // "mm", hence 0.002. "2e" then has no unit left. "0x10m" stops after the 0 and looks up
    // "x10m". Words such as "nan" and "inf" are not numbers. 1e39 exceeds the float range and
    // becomes infinity, while 1e-50 becomes 0; neither fails here.
    const Case cases[] = {
        {"2.5m", ok, 2.5f, 0, ""},
        // 0.01f * 250 and 0.001f * 2500 both lie within half a float step of 2.5
        {"250cm", ok, 2.5f, 0, ""},
        {"2500mm", ok, 2.5f, 0, ""},
        {"98.4252in", ok, 2.5f, 1e-5f, ""},
        {"8.2021ft", ok, 2.5f, 1e-5f, ""},
        {"1.5e-2m", ok, 0.015f, 0, ""},
        {"+.5m", ok, 0.5f, 0, ""},
        {"7.m", ok, 7.0f, 0, ""},
        {"-3m", ok, -3.0f, 0, ""},
        {"2em", ok, 2.0f, 0, ""},
        {"2e+m", ok, 2.0f, 0, ""},
        {"2E-mm", ok, 0.002f, 0, ""},
        {"1e39m", ok, infinity, 0, ""},
        {"-1e39m", ok, -infinity, 0, ""},
        {"-0m", ok, 0.0f, 0, ""},
        {"1e-50m", ok, 0.0f, 0, ""},
        {"1e", bad, 0, 0, chain({"Error reading length unit"})},
        {"-", bad, 0, 0, chain({not_a_length("-")})},
        {"+", bad, 0, 0, chain({not_a_length("+")})},
        {".", bad, 0, 0, chain({not_a_length(".")})},
        {"e5m", bad, 0, 0, chain({not_a_length("e5m")})},
        {"nan", bad, 0, 0, chain({not_a_length("nan")})},
        {"2.5", bad, 0, 0, chain({"Error reading length unit"})},
        {"2e", bad, 0, 0, chain({"Error reading length unit"})},
        {"2.5M", bad, 0, 0, chain({unknown_unit("M"), not_a_length("2.5M")})},
        {"5m#note", bad, 0, 0, chain({unknown_unit("m#note"), not_a_length("5m#note")})},
        {"3yd", bad, 0, 0,
         "   *** Length unit" + std::string(199, ' ') + "yd is not defined\n" + "   *** Error converting input data" +
             std::string(198, ' ') + "3yd to a length\n"},
        {"Qx", bad, 0, 0, chain({not_a_length("Qx")})},
        {"m", bad, 0, 0, chain({not_a_length("m")})},
        {"-.m", bad, 0, 0, chain({not_a_length("-.m")})},
        {"inf", bad, 0, 0, chain({not_a_length("inf")})},
        {"0x10m", bad, 0, 0, chain({unknown_unit("x10m"), not_a_length("0x10m")})},
        // a message is never cut, however long the token
        {"1" + unit259, bad, 0, 0,
         chain({"Length unit " + unit259 + " is not defined",
                "Error converting input data 1" + unit259 + " to a length"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        Feed feed(c.token + "\n");
        // A value that no row expects, so a success that leaves the result unset cannot pass.
        float meters = -99.0f;
        const auto got = capture([&] { return input::read_length(feed.get(), "length", meters); });
        EXPECT_EQ(got.status, c.status);
        // The token is echoed before it is converted, so the output is the same for the rows that
        // fail.
        EXPECT_EQ(got.out, "length: " + c.token + "\n");
        EXPECT_EQ(got.err, c.err);
        if (c.status != ok) continue;
        // Rows with tolerance 0 demand equality, the infinities included; "-0m" passes because -0
        // equals 0. The inch and foot rows need room because their decimal inputs are rounded:
        // 98.4252 * 0.0254 is 2.50000008, not 2.5.
        if (c.tolerance == 0) {
            EXPECT_EQ(meters, c.meters);
        } else {
            EXPECT_NEAR(meters, c.meters, c.tolerance);
        }
    }
}

TEST(ReadLength, TwoTokensAreNoLength) {
    // '2.5 m' is two tokens: the first is a bare number and the unit is left for the next read
    Feed feed("2.5 m");
    float meters = 0;
    const auto got = capture([&] { return input::read_length(feed.get(), "length", meters); });
    EXPECT_EQ(got.status, bad);
    // Only the first token is echoed, which shows that the "m" was not taken from the stream.
    EXPECT_EQ(got.out, "length: 2.5\n");
    EXPECT_EQ(got.err, chain({"Error reading length unit"}));
}

// Runs the length check and the real check over the same rows, as they differ only in the "(in
// meters)" of their messages.
TEST(CheckRanges, BoundsAreInclusiveAndNaNFailsLow) {
    struct Case {
        const char* name;
        float value;
        float minimum;
        float maximum;
        int status;
        std::string length_err;
        std::string real_err;
    };
    // 10000.001f is stored as about 10000.00098, the next float above the maximum, so it must
    // fail. The bound 2.5078125 lies exactly between two six-digit decimals and must print as
    // 2.507813. NaN has to be reported as too low, which a plain value < minimum would miss, being
    // false for NaN. In the last row 5 is both below 10 and above 1, and the low message must win.
    const Case cases[] = {
        {"at the minimum", 0.001f, 0.001f, 10000.0f, ok, "", ""},
        {"at the maximum", 10000.0f, 0.001f, 10000.0f, ok, "", ""},
        {"inside", 3.0f, 0.001f, 10000.0f, ok, "", ""},
        {"below", 0.0009f, 0.001f, 10000.0f, bad, "Value is too low.  Minimum value is 0.001000 (in meters).",
         "Value is too low.  Minimum value is 0.001000."},
        {"above", 10000.001f, 0.001f, 10000.0f, bad, "Value is too high.  Maximum value is 10000.000000 (in meters).",
         "Value is too high.  Maximum value is 10000.000000."},
        {"bound printed rounding a half up", 3.0f, 0.0f, 2.5078125f, bad,
         "Value is too high.  Maximum value is 2.507813 (in meters).",
         "Value is too high.  Maximum value is 2.507813."},
        {"negative bound", -3.0f, -2.0f, 2.0f, bad, "Value is too low.  Minimum value is -2.000000 (in meters).",
         "Value is too low.  Minimum value is -2.000000."},
        {"not a number", not_a_number, 0.0f, 20.0f, bad, "Value is too low.  Minimum value is 0.000000 (in meters).",
         "Value is too low.  Minimum value is 0.000000."},
        {"infinity", infinity, 0.0f, 20.0f, bad, "Value is too high.  Maximum value is 20.000000 (in meters).",
         "Value is too high.  Maximum value is 20.000000."},
        {"minus infinity", -infinity, 0.0f, 20.0f, bad, "Value is too low.  Minimum value is 0.000000 (in meters).",
         "Value is too low.  Minimum value is 0.000000."},
        {"low test first", 5.0f, 10.0f, 1.0f, bad, "Value is too low.  Minimum value is 10.000000 (in meters).",
         "Value is too low.  Minimum value is 10.000000."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto length = capture([&] { return input::check_length_range(c.value, c.minimum, c.maximum); });
        EXPECT_EQ(length.status, c.status);
        // Empty text stands for no output at all; chain() on it would still produce a framed blank
        // line.
        EXPECT_EQ(length.err, c.length_err.empty() ? "" : chain({c.length_err}));
        const auto real = capture([&] { return input::check_real_range(c.value, c.minimum, c.maximum); });
        EXPECT_EQ(real.status, c.status);
        EXPECT_EQ(real.err, c.real_err.empty() ? "" : chain({c.real_err}));
        // The range checks report on standard error alone, so both captured outputs must be empty.
        EXPECT_EQ(length.out + real.out, "");
    }
}

TEST(CheckIntegerRange, BoundsAreInclusive) {
    struct Case {
        std::int32_t value;
        std::int32_t minimum;
        std::int32_t maximum;
        int status;
        std::string err;
    };
    // Both bounds are allowed values, and one step beyond either fails. The rows with INT32_MIN
    // and INT32_MAX need a direct comparison: a check by difference could overflow, as INT32_MIN -
    // 5 does.
    const Case cases[] = {
        {4, 4, 10000000, ok, ""},
        {10000000, 4, 10000000, ok, ""},
        {3, 4, 10000000, bad, "Value is too low.  Minimum value is 4."},
        {10000001, 4, 10000000, bad, "Value is too high.  Maximum value is 10000000."},
        {INT32_MIN, -5, 5, bad, "Value is too low.  Minimum value is -5."},
        {INT32_MAX, 0, 1, bad, "Value is too high.  Maximum value is 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto got = capture([&] { return input::check_integer_range(c.value, c.minimum, c.maximum); });
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.err, c.err.empty() ? "" : chain({c.err}));
    }
}

TEST(ReadReal, LeadingNumberIgnoresTheRest) {
    struct Case {
        std::string token;
        int status;
        float value;
        std::string err;
    };
    // Text behind the number is dropped without a failure: "1e-3x" gives 0.001, and "3e" gives 3
    // because its exponent has no digits. A token with no number at its start fails. Unlike the
    // length message, this one prints the token without padding.
    const Case cases[] = {
        {"12abc", ok, 12.0f, ""},
        {"0.0001", ok, 0.0001f, ""},
        {"-.5", ok, -0.5f, ""},
        {"1e-3x", ok, 0.001f, ""},
        {"3e", ok, 3.0f, ""},
        {"1e39", ok, infinity, ""},
        {"abc", bad, 0, chain({"Error converting input data abc to floating point"})},
        {"nan", bad, 0, chain({"Error converting input data nan to floating point"})},
        {"+", bad, 0, chain({"Error converting input data + to floating point"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        // No line end is added here, so the token is ended by the end of input and must still be
        // delivered.
        Feed feed(c.token);
        float value = -99.0f;
        const auto got = capture([&] { return input::read_real(feed.get(), "real", value); });
        EXPECT_EQ(got.status, c.status);
        // The echo is the token as it was read, not the converted value: "12abc" is printed whole
        // though the result is 12.
        EXPECT_EQ(got.out, "real: " + c.token + "\n");
        EXPECT_EQ(got.err, c.err);
        if (c.status == ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// Checks that reading stops at the first character that is no digit and that too large a number
// sticks at the nearest 32-bit limit instead of wrapping.
TEST(ReadInteger, LeadingDigitsSaturatingAt32Bits) {
    struct Case {
        std::string token;
        int status;
        std::int32_t value;
        std::string err;
    };
    // "3.7" gives 3 because reading stops at the point, not through rounding. For the same reason
    // ".5" has no leading digit and fails, although read_real accepts "-.5". The two limits
    // themselves are read exactly; twenty nines give INT32_MAX, or INT32_MIN with a minus sign.
    const Case cases[] = {
        {"3.7", ok, 3, ""},
        {"+7", ok, 7, ""},
        {"-12x", ok, -12, ""},
        {"007", ok, 7, ""},
        {"2147483647", ok, INT32_MAX, ""},
        {"-2147483648", ok, INT32_MIN, ""},
        {"99999999999999999999", ok, INT32_MAX, ""},
        {"-99999999999999999999", ok, INT32_MIN, ""},
        {"abc", bad, 0, chain({"Error converting input data abc to integer"})},
        {".5", bad, 0, chain({"Error converting input data .5 to integer"})},
        {"-", bad, 0, chain({"Error converting input data - to integer"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        Feed feed(c.token);
        std::int32_t value = -99;
        const auto got = capture([&] { return input::read_integer(feed.get(), "count", value); });
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.out, "count: " + c.token + "\n");
        EXPECT_EQ(got.err, c.err);
        if (c.status == ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// A failure below the conversion must look the same from all three typed readers, so one expected
// chain serves them all.
TEST(TypedReaders, TokenFailuresAddTheirLine) {
    struct Case {
        const char* input;
        std::string cause;
    };
    const Case cases[] = {
        {"", "Error inputting string from file"},
        {"#end", "Error while skipping a comment in file"},
        {"Q", "Program is cancelled by user request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Three lines, from the inside out: the cause from read_token, the line from read_string,
        // the line from the typed reader. For empty input the first two have the same text.
        const std::string expected = chain({c.cause, "Error inputting string from file", no_string});
        // Each reader gets its own stream, since a read uses up the input.
        Feed length_feed(c.input);
        float length = 0;
        EXPECT_EQ(capture([&] { return input::read_length(length_feed.get(), "p", length); }).err, expected);
        Feed real_feed(c.input);
        float real = 0;
        EXPECT_EQ(capture([&] { return input::read_real(real_feed.get(), "p", real); }).err, expected);
        Feed integer_feed(c.input);
        std::int32_t integer = 0;
        const auto got = capture([&] { return input::read_integer(integer_feed.get(), "p", integer); });
        EXPECT_EQ(got.err, expected);
        EXPECT_EQ(got.status, bad);
        // The prompt is written before the token is read, so it appears even though nothing
        // follows it.
        EXPECT_EQ(got.out, "p: ");
    }
}

TEST(ReadLengthInRange, ReaderAndRangeFailures) {
    struct Case {
        const char* input;
        int status;
        float value;
        std::string err;
    };
    // The last line tells which step failed: "outside of allowable range" follows a range failure,
    // "Error inputting length data" a failed read. "1mm" and "0.001m" both land exactly on the
    // minimum and pass. "1e39m" is read without complaint as infinity and is then stopped by the
    // maximum.
    const Case cases[] = {
        {"1mm", ok, 0.001f, ""},
        {"0.001m", ok, 0.001f, ""},
        {"10000m", ok, 10000.0f, ""},
        {"0.9mm", bad, 0,
         chain(
             {"Value is too low.  Minimum value is 0.001000 (in meters).", "Length data outside of allowable range"})},
        {"-3m", bad, 0,
         chain(
             {"Value is too low.  Minimum value is 0.001000 (in meters).", "Length data outside of allowable range"})},
        {"1e39m", bad, 0,
         chain({"Value is too high.  Maximum value is 10000.000000 (in meters).",
                "Length data outside of allowable range"})},
        {"2.5", bad, 0, chain({"Error reading length unit", "Error inputting length data or echoing to terminal"})},
        // a cancel at a length prompt prints exactly four lines
        {"Q", bad, 0,
         chain({"Program is cancelled by user request", "Error inputting string from file", no_string,
                "Error inputting length data or echoing to terminal"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Feed feed(c.input);
        float value = 0;
        const auto got =
            capture([&] { return input::read_length_in_range(feed.get(), "wall", value, 0.001f, 10000.0f); });
        EXPECT_EQ(got.status, c.status);
        // A cancel is never echoed, so its output ends at the prompt; the other rows show their
        // token even when they fail.
        EXPECT_EQ(got.out, std::string("wall: ") + (c.input[0] == 'Q' ? "" : std::string(c.input) + "\n"));
        EXPECT_EQ(got.err, c.err);
        if (c.status == ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(ReadRealInRange, ReaderAndRangeFailures) {
    struct Case {
        const char* input;
        int status;
        std::string err;
    };
    // "-1e-30" is a valid float just below 0, so it fails although the printed minimum of 0.000000
    // looks equal to it. Empty input builds the longest chain, four lines: read_token,
    // read_string, read_real and the range reader.
    const Case cases[] = {
        {"20", ok, ""},
        {"0", ok, ""},
        {"20.001", bad,
         chain({"Value is too high.  Maximum value is 20.000000.", "Error in range of floating point number"})},
        {"-1e-30", bad,
         chain({"Value is too low.  Minimum value is 0.000000.", "Error in range of floating point number"})},
        {"1e39", bad,
         chain({"Value is too high.  Maximum value is 20.000000.", "Error in range of floating point number"})},
        {"henry", bad,
         chain({"Error converting input data henry to floating point",
                "Error inputting floating point data or echoing to terminal"})},
        {"", bad,
         chain({"Error inputting string from file", "Error inputting string from file", no_string,
                "Error inputting floating point data or echoing to terminal"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Feed feed(c.input);
        float value = 0;
        const auto got = capture([&] { return input::read_real_in_range(feed.get(), "L", value, 0.0f, 20.0f); });
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.err, c.err);
    }
}

TEST(ReadIntegerInRange, ReaderAndRangeFailures) {
    struct Case {
        const char* input;
        int status;
        std::string err;
    };
    // "99999999999" does not fail as a conversion: read_integer holds it at 2147483647, and the
    // range test then reports it as too high. "x4" has no leading digit, so it gets the conversion
    // chain and no range line.
    const Case cases[] = {
        {"4", ok, ""},
        {"10000000", ok, ""},
        {"3", bad, chain({"Value is too low.  Minimum value is 4.", "Error in range of integer"})},
        {"10000001", bad, chain({"Value is too high.  Maximum value is 10000000.", "Error in range of integer"})},
        {"99999999999", bad, chain({"Value is too high.  Maximum value is 10000000.", "Error in range of integer"})},
        {"x4", bad,
         chain({"Error converting input data x4 to integer", "Error inputting integer data or echoing to terminal"})},
        {"q", bad,
         chain({"Program is cancelled by user request", "Error inputting string from file", no_string,
                "Error inputting integer data or echoing to terminal"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Feed feed(c.input);
        std::int32_t value = 0;
        const auto got = capture([&] { return input::read_integer_in_range(feed.get(), "n", value, 4, 10000000); });
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.err, c.err);
    }
}

TEST(ToUpperCopy, RaisesOnlyAsciiLetters) {
    struct Case {
        std::string source;
        std::string expected;
    };
    // The mixed row holds the neighbours of the letter ranges, "`" and "{" around a to z and "@"
    // and "[" around A to Z, which must stay as they are. Bytes above 127, such as 0xe9, are not
    // ASCII letters and pass through unchanged.
    const Case cases[] = {
        {"arc", "ARC"}, {"LineH", "LINEH"}, {"", ""}, {"a-z{`@[09", "A-Z{`@[09"}, {"\xe9t\xe9", "\xe9T\xe9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        char destination[32];
        // The fill makes the last check possible: "arc" takes bytes 0 to 3 with its NUL, so byte 4
        // must still be "@".
        std::memset(destination, '@', sizeof destination);
        // The function returns the destination; this compares the two addresses, and the text is
        // compared on the next line.
        EXPECT_EQ(input::to_upper_copy(destination, c.source.c_str()), destination);
        EXPECT_EQ(std::string(destination), c.expected);
        EXPECT_EQ(destination[c.source.size() + 1], '@');
    }
}

}  // namespace
