// Report reader: each report read back from small hand-written pieces of an output file.
#include "plot/report_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Stream = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A read stream over `text` (kept alive by the caller).
Stream stream_of(std::string& text) {
    // fmemopen may refuse a buffer of size zero, so an empty text becomes /dev/null, which is at
    // its end from the first read.
    if (text.empty()) return Stream(std::fopen("/dev/null", "r"), &std::fclose);
    // The size leaves out the string's closing null, so the stream ends right after the last
    // character of the text. A failed open gives a null pointer, for which unique_ptr does not
    // call fclose; the tests check for it before reading.
    return Stream(fmemopen(text.data(), text.size(), "r"), &std::fclose);
}

// Reads on from the stream's present position, so the result shows exactly how far an earlier call
// went.
std::string rest_of(std::FILE* in) {
    std::string rest;
    // The character stays an int until it has been compared with EOF; cut down to a char, a byte
    // of 0xFF could pass for the end.
    for (int c = std::getc(in); c != EOF; c = std::getc(in)) rest.push_back(static_cast<char>(c));
    return rest;
}

TEST(ReportReader, SkipsToTheExactHeadingLine) {
    struct Case {
        const char* name;
        std::string text;
        bool found;
        // What is still to be read once the heading line and its line end are gone.
        std::string after;
    };
    // Begins with the whole heading and then runs on for 200 characters, so a comparison of the
    // front alone would stop here, one line too early.
    const std::string long_line = "border matrix:" + std::string(200, 'x') + "\n";
    const std::vector<Case> cases = {
        {"heading after other lines", "Mon Jan  1\n\n\nborder matrix:\n0110\n", true, "0110\n"},
        {"first of two", "border matrix:\n1\nborder matrix:\n2\n", true, "1\nborder matrix:\n2\n"},
        {"a longer line is not the heading", "border matrix: \n" + long_line + "border matrix:\nend", true, "end"},
        {"heading as the last line without its line end", "x\nborder matrix:", true, ""},
        {"missing", "room data:\nvoltage matrix:\n", false, ""},
        {"empty file", "", false, ""},
    };
    // Each case is copied because stream_of takes a string that is not const, while the table is
    // const. The copy is made before the stream and so outlives it.
    for (auto test : cases) {
        SCOPED_TRACE(test.name);
        Stream in = stream_of(test.text);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(plot::skip_to_heading(in.get(), plot::border_heading), test.found);
        // For a missing heading the return value alone is compared, not where the search leaves
        // the stream.
        if (test.found) {
            EXPECT_EQ(rest_of(in.get()), test.after);
        }
    }
}

TEST(ReportReader, ParsesEngineeringLengths) {
    struct Case {
        const char* text;
        bool parsed;
        double meters;
        // Digits of the number as written, closing zeros included and the exponent left out: 2.000
        // has 4 and 9.90e-019 has 3.
        int digits;
    };
    // These texts come without their unit, so a letter behind the blank is a prefix: "24.69 m" is
    // 24.69 thousandths, 0.02469, and "2.000 " with nothing behind the blank is 2 meters. An
    // unknown prefix, a second letter, a missing number or a decimal comma makes the text
    // unreadable.
    const std::vector<Case> cases = {
        {"24.69 m", true, 0.02469, 4},
        {"100.0 m", true, 0.1, 4},
        {"2.000 ", true, 2.0, 4},
        {"1.000 k", true, 1000.0, 4},
        {"123.0000000 k", true, 123000.0, 10},
        {"161.8 p", true, 161.8e-12, 4},
        {"9.90e-019", true, 9.9e-19, 3},
        {"120. m", true, 0.12, 3},
        {"500 m", true, 0.5, 3},  // one or two digits with filling zeros: never taken for four
        {"12.35 u", true, 12.35e-6, 4},
        {"12.35 x", false, 0.0, 0},
        {"12.35 mm", false, 0.0, 0},
        {" m", false, 0.0, 0},
        {"", false, 0.0, 0},
        {"1,5 m", false, 0.0, 0},
        {"abc", false, 0.0, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        double meters = 0.0;
        int digits = 0;
        EXPECT_EQ(plot::parse_engineering_length(test.text, meters, digits), test.parsed);
        // The outputs of a refused text are not compared, so the zeros in those cases are fillers.
        if (!test.parsed) continue;
        // Applying a prefix can round in the last bits, so the length is compared within a few
        // units in the last place, the digit count exactly.
        EXPECT_DOUBLE_EQ(meters, test.meters);
        EXPECT_EQ(digits, test.digits);
    }
}

TEST(ReportReader, ReadsTheRoomReport) {
    struct Case {
        const char* name;
        std::string lines;  // behind the heading
        int status;
        // The step in meters. It and the two sizes below are fillers in the failing cases.
        double step;
        std::int32_t columns;
        std::int32_t rows;
        std::string errors;
    };
    // Two valid opening lines, so a case built on them fails, if at all, at a later line.
    const std::string radius_height = "  radius = 700.0 mm\n  height = 700.0 mm\n";
    // Here the unit is still attached: "100.0 m" is a step of 100 meters, though the bare length
    // parser reads the same text as 0.1. A step in inches counts as no step line, while "100.0 xm"
    // is found and then refused. Besides the limits on each size there is one on the number of
    // points: 2 by 10000001 makes 20000002 and passes, 3 by 10000000 makes 30000000 and is refused
    // although both sizes are in range.
    const std::vector<Case> cases = {
        {"eight by eight", radius_height + "  step size = 100.0 mm\n\n  discrete radius = 8\n  discrete height = 8\n",
         base::status::ok, 0.1, 8, 8, ""},
        {"the largest rows",
         radius_height + "  step size = 1.000 um\n\n  discrete radius = 2\n"
                         "  discrete height = 10000001\n",
         base::status::ok, 1e-6, 2, 10000001, ""},
        {"three digits", radius_height + "  step size = 120. mm\n\n  discrete radius = 8\n  discrete height = 8\n",
         base::status::bad_input, 0, 0, 0,
         "   *** The room report gives the step size as \"120. mm\", with fewer than 4 digits; set option 6 "
         "(room report) to 4 or more\n"},
        {"no height line", "  radius = 700.0 mm\n  step size = 100.0 mm\n", base::status::bad_input, 0, 0, 0,
         "   *** The room report has no height line\n"},
        {"step of an unknown prefix", radius_height + "  step size = 100.0 xm\n", base::status::bad_input, 0, 0, 0,
         "   *** The room report gives the step size as \"100.0 xm\", which is not a length\n"},
        {"step in inches", radius_height + "  step size = 4.000 in\n", base::status::bad_input, 0, 0, 0,
         "   *** The room report has no step size line\n"},
        {"step of a hundred meters",
         radius_height + "  step size = 100.0 m\n\n  discrete radius = 101\n"
                         "  discrete height = 3\n",
         base::status::ok, 100.0, 101, 3, ""},
        {"zero step", radius_height + "  step size = 0.000 m\n", base::status::bad_input, 0, 0, 0,
         "   *** The room report gives the step size as \"0.000 m\", which is not a length\n"},
        {"one column", radius_height + "  step size = 100.0 mm\n\n  discrete radius = 1\n  discrete height = 8\n",
         base::status::bad_input, 0, 0, 0, "   *** The room report has no discrete radius of 2 to 10000001 columns\n"},
        {"rows beyond any grid",
         radius_height + "  step size = 100.0 mm\n\n  discrete radius = 2\n"
                         "  discrete height = 10000002\n",
         base::status::bad_input, 0, 0, 0, "   *** The room report has no discrete height of 2 to 10000001 rows\n"},
        {"points beyond any grid",
         radius_height + "  step size = 100.0 mm\n\n  discrete radius = 3\n"
                         "  discrete height = 10000000\n",
         base::status::bad_input, 0, 0, 0,
         "   *** The room report gives a grid of more points than coilfreq ever lays out\n"},
        {"count with a sign", radius_height + "  step size = 100.0 mm\n\n  discrete radius = +8\n",
         base::status::bad_input, 0, 0, 0, "   *** The room report has no discrete radius of 2 to 10000001 columns\n"},
        {"cut short", radius_height + "  step size = 100.0 mm\n", base::status::bad_input, 0, 0, 0,
         "   *** The room report has no empty line before its sizes\n"},
    };
    for (auto test : cases) {
        SCOPED_TRACE(test.name);
        Stream in = stream_of(test.lines);
        ASSERT_NE(in, nullptr);
        // Made anew for each case, so no value of an earlier report can pass for one read now.
        plot::RoomFacts room;
        // Googletest allows one stderr capture at a time. Each one must be ended by
        // GetCapturedStderr before the next case starts its own, so that call stands ahead of the
        // continue below.
        testing::internal::CaptureStderr();
        const int status = plot::read_room_report(in.get(), room);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), test.errors);
        EXPECT_EQ(status, test.status);
        if (status != base::status::ok) continue;
        EXPECT_DOUBLE_EQ(room.step, test.step);
        EXPECT_EQ(room.radial_points, test.columns);
        EXPECT_EQ(room.height_points, test.rows);
    }
}

TEST(ReportReader, ReadsTheVoltageHeading) {
    struct Case {
        const char* name;
        std::string lines;
        int status;
        std::int32_t digits;
        // Ten to the power of the digit count: two stars go with 100, ten stars with 1e10.
        double full_scale;
        std::string errors;
    };
    const std::string bad = "   *** The voltage matrix has no scale and marker lines\n";
    // The count of stars sets the digits, and both the scale and the two marker lines must agree
    // with it. Two stars with a scale of 1000, or with three > signs, are refused by the common
    // message. One star with a scale of 10 agrees in itself and is still refused, with a message
    // of its own that names the option to change.
    const std::vector<Case> cases = {
        {"two digits",
         "   **=100.000000\n   >>= unexpectedly large number (error?)\n   <<= unexpectedly small number (error?)\n",
         base::status::ok, 2, 100.0, ""},
        {"ten digits",
         "   **********=10000000000.000000\n   >>>>>>>>>>= unexpectedly large number (error?)\n"
         "   <<<<<<<<<<= unexpectedly small number (error?)\n",
         base::status::ok, 10, 1e10, ""},
        {"one digit",
         "   *=10.000000\n   >= unexpectedly large number (error?)\n   <= unexpectedly small number (error?)\n",
         base::status::bad_input, 0, 0.0,
         "   *** The voltage matrix has one digit per point, too coarse for lines at tenths of the terminal's "
         "potential; set option 10 (voltage matrix) to 2 or more\n"},
        {"scale that does not match the markers",
         "   **=1000.000000\n   >>= unexpectedly large number (error?)\n   <<= unexpectedly small number (error?)\n",
         base::status::bad_input, 0, 0.0, bad},
        {"markers of another width",
         "   **=100.000000\n   >>>= unexpectedly large number (error?)\n   <<= unexpectedly small number (error?)\n",
         base::status::bad_input, 0, 0.0, bad},
        {"cut short", "   **=100.000000\n", base::status::bad_input, 0, 0.0, bad},
    };
    for (auto test : cases) {
        SCOPED_TRACE(test.name);
        Stream in = stream_of(test.lines);
        ASSERT_NE(in, nullptr);
        plot::VoltageScale scale;
        testing::internal::CaptureStderr();
        const int status = plot::read_voltage_heading(in.get(), scale);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), test.errors);
        EXPECT_EQ(status, test.status);
        if (status != base::status::ok) continue;
        EXPECT_EQ(scale.digits, test.digits);
        // Compared exactly, which is sound for powers of ten up to 1e10, as a double holds them
        // without rounding.
        EXPECT_EQ(scale.full_scale, test.full_scale);
    }
}

TEST(ReportReader, ReadsVoltageCells) {
    struct Case {
        const char* cell;
        bool parsed;
        double value;
    };
    // Three digits per point, so each cell is three characters wide and a cell full of stars
    // stands for 1000.
    const plot::VoltageScale scale{3, 1000.0};
    // A number must fill its cell from the right: "  7" is read, "5  " is not. Out-of-range marks
    // are read as the nearer end of the scale, > as 1000 and < as 0, but only when one mark fills
    // the whole cell, so "**>" is refused. " 5" and "  05" fail because they are two and four
    // characters wide.
    const std::vector<Case> cases = {
        {"  0", true, 0.0},    {"  7", true, 7.0},  {" 50", true, 50.0}, {"999", true, 999.0}, {"***", true, 1000.0},
        {">>>", true, 1000.0}, {"<<<", true, 0.0},  {"   ", false, 0.0}, {"5  ", false, 0.0},  {" -1", false, 0.0},
        {"**>", false, 0.0},   {"  +", false, 0.0}, {" 5", false, 0.0},  {"  05", false, 0.0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.cell);
        // Starts at a value that no case expects, so a call that reports success without storing a
        // result is noticed.
        double value = -1.0;
        EXPECT_EQ(plot::parse_voltage_cell(test.cell, scale, value), test.parsed);
        if (test.parsed) {
            EXPECT_EQ(value, test.value);
        }
    }
}

TEST(ReportReader, ReadsBorderRows) {
    struct Case {
        const char* name;
        std::string text;
        int status;
        // The points in column order, true for a 1 in the text.
        std::vector<bool> held;
        std::string errors;
    };
    // With four columns, a line end at the fourth point means cut short, and anything but a line
    // end behind the fourth means longer. The end of the file counts as the latter too, so "0110"
    // without its line end is refused although its points are complete.
    const std::vector<Case> cases = {
        {"a row", "0110\n", base::status::ok, {false, true, true, false}, ""},
        {"cut short", "011\n", base::status::bad_input, {}, "   *** Border matrix, grid row 6: cut short\n"},
        {"longer",
         "01101\n",
         base::status::bad_input,
         {},
         "   *** Border matrix, grid row 6: longer than the room report says\n"},
        {"a point of another value",
         "01?0\n",
         base::status::bad_input,
         {},
         "   *** Border matrix, grid row 6: holds a point that is neither 0 nor 1\n"},
        {"missing", "", base::status::bad_input, {}, "   *** Border matrix, grid row 6: missing\n"},
        {"no line end at the end of the file",
         "0110",
         base::status::bad_input,
         {},
         "   *** Border matrix, grid row 6: longer than the room report says\n"},
    };
    for (auto test : cases) {
        SCOPED_TRACE(test.name);
        Stream in = stream_of(test.text);
        ASSERT_NE(in, nullptr);
        std::vector<bool> held;
        testing::internal::CaptureStderr();
        // Four columns are asked for; the 6 is the grid row, which the expected messages repeat.
        const int status = plot::read_border_row(in.get(), 4, 6, [&](std::int32_t column, bool is_held) {
            // The points kept so far give the next column expected, so this fails if the reader
            // skips a column, repeats one or hands them over out of order.
            EXPECT_EQ(column, static_cast<std::int32_t>(held.size()));
            held.push_back(is_held);
        });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), test.errors);
        EXPECT_EQ(status, test.status);
        // Points may already have been handed over before a fault is met, so after a failure what
        // was collected is not compared.
        if (status == base::status::ok) {
            EXPECT_EQ(held, test.held);
        }
    }
}

TEST(ReportReader, ReadsVoltageRows) {
    struct Case {
        const char* name;
        std::string text;
        int status;
        std::vector<double> values;
        std::string errors;
    };
    // Two digits per point: a cell in a row is a blank and two characters, and four cells make 12
    // characters before the line end.
    const plot::VoltageScale scale{2, 100.0};
    // In the first row " >>" and " **" both become 100, " 99" becomes 99 and "  0" becomes 0. The
    // row cut inside a cell has 11 characters, so its line end stands where the last digit
    // belongs. The row without its blank has the full 12, but each cell starts one character late.
    const std::vector<Case> cases = {
        {"the worked example's first row", " >> ** 99  0\n", base::status::ok, {100.0, 100.0, 99.0, 0.0}, ""},
        {"under range", "  0  0 <<  0\n", base::status::ok, {0.0, 0.0, 0.0, 0.0}, ""},
        {"cut short", " 50 23  0\n", base::status::bad_input, {}, "   *** Voltage matrix, grid row 1: cut short\n"},
        {"cut inside a cell",
         " 50 23  0  \n",
         base::status::bad_input,
         {},
         "   *** Voltage matrix, grid row 1: cut short\n"},
        {"longer",
         " 50 23  0  0  0\n",
         base::status::bad_input,
         {},
         "   *** Voltage matrix, grid row 1: longer than the room report says\n"},
        {"cells without their blank",
         "50 23  0  0 \n",
         base::status::bad_input,
         {},
         "   *** Voltage matrix, grid row 1: holds a cell that is not a potential\n"},
        {"missing", "", base::status::bad_input, {}, "   *** Voltage matrix, grid row 1: missing\n"},
    };
    for (auto test : cases) {
        SCOPED_TRACE(test.name);
        Stream in = stream_of(test.text);
        ASSERT_NE(in, nullptr);
        std::vector<double> values;
        testing::internal::CaptureStderr();
        // Checks the column order as the border rows do, while collecting potentials in place of
        // flags.
        const int status = plot::read_voltage_row(in.get(), scale, 4, 1, [&](std::int32_t column, double value) {
            EXPECT_EQ(column, static_cast<std::int32_t>(values.size()));
            values.push_back(value);
        });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), test.errors);
        EXPECT_EQ(status, test.status);
        if (status == base::status::ok) {
            EXPECT_EQ(values, test.values);
        }
    }
}

}  // namespace
