// Lengths and inductances as a builder writes them, and the summary's numbers.
#include "design/units.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Units, SplitsNumberAndUnit) {
    struct Case {
        const char* text;
        bool accepted;
        double number;
        const char* unit;
    };
    // One space may stand between number and unit, but two, or a space at the end, refuse the
    // text. A missing unit is accepted as empty. In 2em the e has no digits after it, so it
    // belongs to the unit and not to an exponent; the split does not ask whether that unit exists.
    const Case cases[] = {
        {"6in", true, 6.0, "in"},     {"15.2 cm", true, 15.2, "cm"},
        {"0.51mm", true, 0.51, "mm"}, {"2mH", true, 2.0, "mH"},
        {"6", true, 6.0, ""},         {"-3 m", true, -3.0, "m"},
        {"+.5ft", true, 0.5, "ft"},   {"1e-3m", true, 1e-3, "m"},
        {"2em", true, 2.0, "em"},     {"2E+2 mm", true, 200.0, "mm"},
        {"6  in", false, 0, ""},      {"6 ", false, 0, ""},
        {"in", false, 0, ""},         {"", false, 0, ""},
        {".", false, 0, ""},          {"6in ", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        design::NumberWithUnit split;
        ASSERT_EQ(design::split_number_and_unit(c.text, split), c.accepted);
        // A refused text promises nothing about the result, so its fields are not read.
        if (!c.accepted) continue;
        EXPECT_DOUBLE_EQ(split.number, c.number);
        EXPECT_EQ(std::string(split.unit), c.unit);
    }
}

TEST(Units, KnowsLengthAndInductanceUnits) {
    struct Case {
        const char* name;
        bool length;
        double metres;
        bool inductance;
        double henrys;
    };
    // Case matters, so IN and mh are refused, and no name is both a length and an inductance. The
    // micro sign is given as its two UTF-8 bytes.
    const Case cases[] = {
        {"mm", true, 0.001, false, 0},  {"cm", true, 0.01, false, 0},   {"m", true, 1.0, false, 0},
        {"in", true, 0.0254, false, 0}, {"ft", true, 0.3048, false, 0}, {"H", false, 0, true, 1.0},
        {"mH", false, 0, true, 1e-3},   {"uH", false, 0, true, 1e-6},   {"\xC2\xB5H", false, 0, true, 1e-6},
        {"nH", false, 0, true, 1e-9},   {"IN", false, 0, false, 0},     {"inch", false, 0, false, 0},
        {"mh", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        design::Unit unit = design::Unit::m;
        ASSERT_EQ(design::parse_unit(c.name, unit), c.length);
        if (c.length) {
            // The comparison is exact: the factor must be the same double as the literal in the
            // table.
            EXPECT_EQ(design::metres_per(unit), c.metres);
        }
        double henrys = 0.0;
        ASSERT_EQ(design::parse_inductance_unit(c.name, henrys), c.inductance);
        if (c.inductance) {
            EXPECT_EQ(henrys, c.henrys);
        }
    }
}

TEST(Units, PrintsFourSignificantDigits) {
    struct Case {
        double metres;
        design::Unit unit;
        const char* text;
    };
    // Rounding can carry into a new digit, as 0.099996 becomes 0.1, and trailing zeros are
    // dropped. 1234.5 is an exact tie in binary and must go up to 1235, where a printf that rounds
    // ties to even would give 1234. Zero, which has no leading digit to count from, and negative
    // lengths have cases of their own.
    const Case cases[] = {
        {0.6096, design::Unit::in, "24 in"},
        {0.15240001, design::Unit::in, "6 in"},
        {0.000561, design::Unit::mm, "0.561 mm"},
        {0.61066, design::Unit::mm, "610.7 mm"},
        {3.0, design::Unit::m, "3 m"},
        {12.34567, design::Unit::m, "12.35 m"},
        {0.0, design::Unit::cm, "0 cm"},
        {1234.5, design::Unit::m, "1235 m"},
        {0.099996, design::Unit::m, "0.1 m"},
        {-0.05, design::Unit::m, "-0.05 m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(design::length_text(c.metres, c.unit), c.text);
    }
}

}  // namespace
