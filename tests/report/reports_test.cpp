// Diagnostic reports, compared byte for byte with their trailing blanks and empty lines.
#include "report/reports.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/records.h"
#include "base/status.h"
#include "report/test_seams.h"
#include "report/written_by.h"

namespace {

using report_test::written_by;

// A voltage grid given top row first, as the matrix prints it.
struct VoltageGrid {
    std::vector<float> values;
    // Points into values, floor row first. A copy of the grid would still point into the
    // original's values, so the grid is handed on by reference.
    std::vector<const float*> rows;
    std::int32_t height = 0;
    std::int32_t width = 0;

    // Turns the printed order into the stored one: the last row given becomes rows[0]. All rows
    // must be as long as the first, since the width is taken from that one alone.
    VoltageGrid(std::vector<std::vector<float>> top_first) {
        height = static_cast<std::int32_t>(top_first.size());
        // The test on height keeps an empty grid from reading a first row that does not exist.
        width = height > 0 ? static_cast<std::int32_t>(top_first[0].size()) : 0;
        for (auto row = top_first.rbegin(); row != top_first.rend(); ++row) {
            values.insert(values.end(), row->begin(), row->end());
        }
        // Done once all values are in, because an insert may move the storage and leave earlier
        // pointers dangling.
        for (std::int32_t r = 0; r < height; ++r) rows.push_back(values.data() + r * width);
    }
};

std::string voltage_report(const VoltageGrid& grid, std::int32_t scale_exponent) {
    return written_by([&](std::FILE* out) {
        report::report_voltages(out, grid.rows.data(), grid.height, grid.width, scale_exponent);
    });
}

// Builds the expected heading. The > and < markers take their width from the stars, so "**" gives
// ">>" and "<<"; the scale is passed as text, so that its decimals are compared as well.
std::string voltage_heading(const std::string& stars, const std::string& scale) {
    const std::string over(stars.size(), '>');
    const std::string under(stars.size(), '<');
    return "\n\n\nvoltage matrix:\n   " + stars + "=" + scale + "\n   " + over +
           "= unexpectedly large number (error?)\n   " + under + "= unexpectedly small number (error?)\n";
}

TEST(ReportVoltages, Matrices) {
    // NaN is neither above nor below any number; the report is expected to print it as the mark
    // for too small.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<std::vector<float>> top_first;
        std::int32_t scale_exponent;
        std::string expected;
    };
    // A cell is a blank and i characters. At i = 2, 0.996 scales to 99.6 and rounds up to the full
    // scale, printed as stars, 0.994 gives 99, and 1.0000001 lies above the scale and gets >>.
    // Negative values get <, even -1e-30, while -0.0 prints as 0. At i = 10, half of the scale is
    // 5000000000, more than 32 bits can hold.
    const Case cases[] = {
        {"three rows by four columns at i = 2",
         {{1.0000001f, 0.996f, 0.994f, 0.0f}, {1.0f, 0.5f, 0.2349f, 0.0f}, {0.0f, 0.004f, -0.01f, 0.0f}},
         2,
         voltage_heading("**", "100.000000") + " >> ** 99  0\n ** 50 23  0\n  0  0 <<  0\n\n\n"},
        // 0.95f x 10 = 9.49999988..., which becomes 9.5 as a float and so reaches the full scale.
        {"i = 1: two-character cells",
         {{0.96f, 0.94f, 0.95f, 0.05f, 0.04f, -0.0f, nan}},
         1,
         voltage_heading("*", "10.000000") + " * 9 * 1 0 0 <\n\n\n"},
        {"i = 10: eleven-character cells",
         {{1.0f, 0.5f, 0.0f, 1.0000001f, -1e-30f}},
         10,
         voltage_heading("**********", "10000000000.000000") +
             " ********** 5000000000          0 >>>>>>>>>> <<<<<<<<<<\n\n\n"},
        // 0.99999994f is the float just below 1: scaled by 10^6 it becomes the float 999999.9375, above
        // T = 999999.5; scaled by 10^7 it becomes 9999999, below T, which for i = 7 is 10^7 itself.
        {"i = 6: just below 1 reaches the full scale",
         {{0.99999994f, 0.9999994f}},
         6,
         voltage_heading("******", "1000000.000000") + " ****** 999999\n\n\n"},
        {"i = 7: the full-scale threshold is the scale itself",
         {{0.99999994f, 1.0f}},
         7,
         voltage_heading("*******", "10000000.000000") + " 9999999 *******\n\n\n"},
        {"no rows", {}, 3, voltage_heading("***", "1000.000000") + "\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary grid lives until the whole expression is done, so its row pointers stay
        // valid while the report is written.
        EXPECT_EQ(voltage_report(VoltageGrid(c.top_first), c.scale_exponent), c.expected);
    }
}

TEST(ReportVoltages, ScaleOutsideOneToTenWritesNothing) {
    const VoltageGrid grid({{0.5f, 1.0f}});
    // 0 and 11 lie just outside the accepted range. Ten to the power 39 is more than a float can
    // hold.
    const std::int32_t exponents[] = {0, -1, 11, 39};
    for (std::int32_t exponent : exponents) {
        SCOPED_TRACE(exponent);
        // Not even the heading may appear.
        EXPECT_EQ(voltage_report(grid, exponent), "");
    }
}

TEST(ReportRoom, Layout) {
    struct Case {
        const char* name;
        float room_radius;
        float ceiling_height;
        float step;
        std::int32_t radial_points;
        std::int32_t height_points;
        std::int32_t precision;
        std::string expected;
    };
    // The precision counts significant digits, not decimals. With four, 3/141 = 0.0212766 prints
    // as 21.28 mm; with ten, 10000 m becomes 10.00000000 km. With one digit 0.025 prints as 30 mm,
    // where the zero merely fills the place.
    const Case cases[] = {
        {"four digits", 3.0f, 2.5f, static_cast<float>(3.0 / 141.0), 142, 118, 4,
         "\n\nroom data:\n  radius = 3.000 m\n  height = 2.500 m\n  step size = 21.28 mm\n\n"
         "  discrete radius = 142\n  discrete height = 118\n"},
        // 2.5 with one digit: the half rounds up; the float 0.025 lies just above 0.025.
        {"one digit", 2.5f, 2.5f, 0.025f, 101, 101, 1,
         "\n\nroom data:\n  radius = 3 m\n  height = 3 m\n  step size = 30 mm\n\n"
         "  discrete radius = 101\n  discrete height = 101\n"},
        {"ten digits", 3.0f, 10000.0f, 0.5f, 7, 20001, 10,
         "\n\nroom data:\n  radius = 3.000000000 m\n  height = 10.00000000 km\n  step size = 500.0000000 mm\n\n"
         "  discrete radius = 7\n  discrete height = 20001\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::Grid grid;
        grid.room_radius = c.room_radius;
        grid.ceiling_height = c.ceiling_height;
        grid.step = c.step;
        grid.radial_points = c.radial_points;
        grid.height_points = c.height_points;
        EXPECT_EQ(written_by([&](std::FILE* out) { report::report_room(out, grid, c.precision); }), c.expected);
    }
}

TEST(ReportCoil, Layout) {
    base::CoilGeometry coil;
    coil.primary_inner_height = 0.1f;
    coil.primary_outer_height = 0.2f;
    coil.primary_inner_radius = 0.15f;
    coil.primary_outer_radius = 0.5f;
    coil.secondary_base_height = 0.3f;
    coil.secondary_top_height = 1.3f;
    coil.secondary_radius = 0.05f;
    coil.secondary_inductance = 0.025f;  // not reported
    coil.terminal_base_height = 1.35f;   // not reported
    // All seven grid indices differ from each other, as do the seven lengths reported above, so a
    // field printed in another's place changes the text.
    coil.primary_inner_row = 4;
    coil.primary_outer_row = 8;
    coil.primary_inner_column = 6;
    coil.primary_outer_column = 20;
    coil.secondary_base_row = 12;
    coil.secondary_top_row = 52;
    coil.secondary_column = 2;
    // With three digits a length of 100 mm keeps its decimal point and prints as "100.", while 1.3
    // m is filled up to "1.30". The grid indices are printed as plain whole numbers.
    const std::string expected =
        "\n\ncoil data\n  continuous versions:\n"
        "  primary height -- inner, outer ... 100. mm, 200. mm\n"
        "  primary radius -- inner, outer ... 150. mm, 500. mm\n"
        "  secondary height -- bottom, top ... 300. mm, 1.30 m\n"
        "  secondary radius .................. 50.0 mm\n"
        "  discretized versions:\n"
        "  primary height -- inner, outer ... 4, 8\n"
        "  primary radius -- inner, outer ... 6, 20\n"
        "  secondary height -- bottom, top ... 12, 52\n"
        "  secondary radius .................. 2\n"
        "\n\n";
    EXPECT_EQ(written_by([&](std::FILE* out) { report::report_coil(out, coil, 3); }), expected);
}

TEST(ReportBorderMatrix, Layout) {
    // Rows given floor first, as stored.
    std::vector<std::int32_t> floor = {1, 1, 1, 1};
    // The 2 is neither of the two valid marks and is printed as a question mark. It still takes
    // one character, so the columns behind it stay in place.
    std::vector<std::int32_t> middle = {0, 0, 2, 1};
    std::vector<std::int32_t> ceiling = {1, 1, 1, 1};
    const std::int32_t* rows[] = {floor.data(), middle.data(), ceiling.data()};
    struct Case {
        const char* name;
        const std::int32_t* const* guard_rows;
        std::int32_t rows;
        std::int32_t columns;
        std::string expected;
    };
    // A row count of zero or less prints the heading alone, and the table is then not needed, so
    // it may be null. Two rows of no columns still print their two line ends.
    const Case cases[] = {
        {"three rows, a value other than 0 or 1", rows, 3, 4, "\n\n\nborder matrix:\n1111\n00?1\n1111\n"},
        {"no rows", rows, 0, 4, "\n\n\nborder matrix:\n"},
        {"negative rows", rows, -3, 4, "\n\n\nborder matrix:\n"},
        {"no rows and no table", nullptr, 0, 0, "\n\n\nborder matrix:\n"},
        {"no columns", rows, 2, 0, "\n\n\nborder matrix:\n\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            written_by([&](std::FILE* out) { report::report_border_matrix(out, c.guard_rows, c.rows, c.columns); }),
            c.expected);
    }
}

TEST(ReportRanges, Layout) {
    const std::string heading = "\n\n\nrange data:\n    row  #range       low    high        low    high ...\n";
    struct Case {
        const char* name;
        // One list of runs per grid row, floor first; an empty list is a row without runs.
        std::vector<std::vector<base::Range>> floor_first;
        std::string expected;
    };
    // Rows are printed from the top down but numbered from the floor, so the first of four is row
    // 3. Row 1 holds the runs 1 to 1 and 3 to 3: its line gives the number 1, the count 2 and then
    // both pairs. A row without runs is still listed, with a count of 0.
    const Case cases[] = {
        {"rows with and without runs",
         {{}, {{1, 1}, {3, 3}}, {{1, 3}}, {}},
         heading + "\n      3       0   \n      2       1         1       3    \n      1       2         1       1"
                   "          3       3    \n      0       0   \n\n"},
        {"wide numbers",
         {{}, {{1, 9999998}}, {}},
         heading + "\n      2       0   \n      1       1         1 9999998    \n      0       0   \n\n"},
        {"no rows", {}, heading + "\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::Grid grid;
        grid.height_points = static_cast<std::int32_t>(c.floor_first.size());
        std::size_t total = 0;
        for (const auto& runs : c.floor_first) total += runs.size();
        // The runs of all rows lie in one array. The spare element here and in the two tables
        // below means that none of them is empty, even for a grid without rows.
        grid.range_store = std::make_unique<base::Range[]>(total + 1);
        grid.range_rows = std::make_unique<base::Range*[]>(c.floor_first.size() + 1);
        grid.range_counts = std::make_unique<std::int32_t[]>(c.floor_first.size() + 1);
        base::Range* next = grid.range_store.get();
        for (std::size_t r = 0; r < c.floor_first.size(); ++r) {
            // A row starts where the one before it ended. In the first case rows 0 and 1 both
            // start at element 0, as row 0 has no runs, row 2 starts at 2 and row 3 at 3, which is
            // the spare element.
            grid.range_rows[r] = next;
            grid.range_counts[r] = static_cast<std::int32_t>(c.floor_first[r].size());
            // Copies the row's runs and leaves next at the start of the following row.
            for (const base::Range& run : c.floor_first[r]) *next++ = run;
        }
        EXPECT_EQ(written_by([&](std::FILE* out) { report::report_ranges(out, grid); }), c.expected);
    }
}

TEST(ReportRanges, WithoutIndexTablesOnlyTheFrame) {
    base::Grid grid;
    // The height promises three rows, but the grid has no tables to take them from, so the text
    // between heading and end stays empty.
    grid.height_points = 3;
    EXPECT_EQ(written_by([&](std::FILE* out) { report::report_ranges(out, grid); }),
              "\n\n\nrange data:\n    row  #range       low    high        low    high ...\n\n\n");
}

// A row far longer than the report's text buffer is written whole, in pieces: a border matrix row of
// 200 000 columns and a voltage matrix row of 20 000 eleven-character cells.
TEST(Reports, RowsLongerThanTheBufferArriveWhole) {
    const std::int32_t wide = 200000;
    std::vector<std::int32_t> guard(static_cast<std::size_t>(wide));
    // Every third point is a 1, starting with the first, and the expected row below repeats the
    // pattern, so a character lost or doubled where two pieces meet changes the text.
    for (std::size_t c = 0; c < guard.size(); ++c) guard[c] = c % 3 == 0 ? 1 : 0;
    // Both grid rows share one array, which is enough because the report only reads it.
    const std::int32_t* guard_rows[] = {guard.data(), guard.data()};
    std::string guard_row;
    for (std::size_t c = 0; c < guard.size(); ++c) guard_row += c % 3 == 0 ? '1' : '0';
    EXPECT_EQ(written_by([&](std::FILE* out) { report::report_border_matrix(out, guard_rows, 2, wide); }),
              "\n\n\nborder matrix:\n" + guard_row + "\n" + guard_row + "\n");

    std::vector<float> half(20000, 0.5f);
    // The last cell alone is at full scale, so its stars mark the true end of a row of 20000 times
    // 11 characters.
    half.back() = 1.0f;
    const VoltageGrid grid({half, half});
    std::string voltage_row;
    // Adds the 19999 cells at half scale; the stars of the last cell and the line end follow
    // below.
    for (std::size_t c = 0; c + 1 < half.size(); ++c) voltage_row += " 5000000000";
    voltage_row += " **********\n";
    EXPECT_EQ(voltage_report(grid, 10),
              voltage_heading("**********", "10000000000.000000") + voltage_row + voltage_row + "\n\n");
}

// Without its text buffer a report writes nothing at all and says so; the room and coil reports need none.
TEST(Reports, WithoutTheirBufferWriteNothingAndSaySo) {
    const std::int32_t guard[] = {1, 0, 1};
    const std::int32_t* guard_rows[] = {guard};
    const VoltageGrid voltages({{0.5f, 1.0f}});
    base::Grid grid;
    grid.height_points = 1;
    // make_unique sets the count to 0 and the row pointer below to null: one row without runs. The
    // tables must exist, as a grid without them is a different case.
    grid.range_counts = std::make_unique<std::int32_t[]>(1);
    grid.range_rows = std::make_unique<base::Range*[]>(1);
    struct Case {
        const char* name;
        // The lambdas stored here capture by reference, so the grids and rows above must outlive
        // the table of cases.
        std::function<int(std::FILE*)> write;
    };
    const Case cases[] = {
        {"border matrix", [&](std::FILE* out) { return report::report_border_matrix(out, guard_rows, 1, 3); }},
        {"range report", [&](std::FILE* out) { return report::report_ranges(out, grid); }},
        {"voltage matrix", [&](std::FILE* out) { return report::report_voltages(out, voltages.rows.data(), 1, 2, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int status = -1;
        // The switch is shared by the whole program. It is turned off again right after the write,
        // so that later reports get their buffers.
        report::test_seams::refuse_text_buffers = true;
        const std::string text = written_by([&](std::FILE* out) { status = c.write(out); });
        report::test_seams::refuse_text_buffers = false;
        EXPECT_EQ(status, base::status::no_storage);
        // The report must ask for its buffer before it writes the heading, or part of the text
        // would be left behind.
        EXPECT_EQ(text, "");
        // The same call with the switch off must write something and succeed, which shows that the
        // refusal alone caused the failure and that it does not last.
        EXPECT_EQ(written_by([&](std::FILE* out) { status = c.write(out); }).empty(), false);
        EXPECT_EQ(status, base::status::ok);
    }
}

}  // namespace
