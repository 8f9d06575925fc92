// Terminal shape language: which points each command sequence holds at the terminal's potential, the
// transcript it writes, and the failure chains. The grids are built by hand, each block exactly as large as
// the grid, so that a write outside it shows up under the address sanitizer.
#include "geometry/terminal_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "base/records.h"
#include "base/status.h"

namespace {

// The grid of the cylinder-with-rounded-top example: 1 m by 2 m, 51 x 101 points, 2 cm apart; the
// terminal's base at 1.00 m (row 50) and the winding's top at 0.90 m (row 45).
struct Room {
    std::int32_t radial_points = 51;
    std::int32_t height_points = 101;
    float step = 0.02f;
    float room_radius = 1.0f;
    float ceiling_height = 2.0f;
    float terminal_base_height = 1.0f;
    float secondary_top_height = 0.9f;
};

// Free points start at a potential no stroke writes, so a point the terminal sets is seen by both arrays.
constexpr float untouched = 0.25f;

base::Grid make_grid(const Room& room) {
    base::Grid grid;
    grid.room_radius = room.room_radius;
    grid.ceiling_height = room.ceiling_height;
    grid.radial_points = room.radial_points;
    grid.height_points = room.height_points;
    grid.step = room.step;
    const auto n = static_cast<std::size_t>(room.radial_points);
    const auto m = static_cast<std::size_t>(room.height_points);
    grid.voltage = std::make_unique<float[]>(n * m);
    grid.guard = std::make_unique<std::int32_t[]>(n * m);
    grid.voltage_rows = std::make_unique<float*[]>(m);
    grid.guard_rows = std::make_unique<std::int32_t*[]>(m);
    for (std::size_t i = 0; i < n * m; ++i) grid.voltage[i] = untouched;
    for (std::size_t r = 0; r < m; ++r) {
        grid.voltage_rows[r] = grid.voltage.get() + r * n;
        grid.guard_rows[r] = grid.guard.get() + r * n;
    }
    return grid;
}

// Held points of one row, first to last column inclusive.
struct Held {
    int row;
    int first;
    int last;
};

// The held points as text, one "row: first-last" line per run, rising from the floor. A point whose two
// arrays disagree (held but not at 1, or free but written) is listed as such.
std::string held_points(const base::Grid& grid) {
    std::string text;
    for (int r = 0; r < grid.height_points; ++r) {
        for (int c = 0; c < grid.radial_points; ++c) {
            const std::size_t at = static_cast<std::size_t>(r * grid.radial_points + c);
            const bool held = grid.guard[at] == 1;
            if (held != (grid.voltage[at] == 1.0f) || (!held && grid.voltage[at] != untouched) ||
                (grid.guard[at] != 0 && !held))
                text += "inconsistent point " + std::to_string(r) + "," + std::to_string(c) + "\n";
            if (!held || (c > 0 && grid.guard[at - 1] == 1)) continue;
            int last = c;
            while (last + 1 < grid.radial_points && grid.guard[at + static_cast<std::size_t>(last + 1 - c)] == 1)
                ++last;
            text += std::to_string(r) + ": " + std::to_string(c) + "-" + std::to_string(last) + "\n";
        }
    }
    return text;
}

std::string runs(const std::vector<Held>& expected) {
    std::string text;
    for (const Held& run : expected)
        text += std::to_string(run.row) + ": " + std::to_string(run.first) + "-" + std::to_string(run.last) + "\n";
    return text;
}

// Rows first..last, each held from `first_column` to `last_column`.
std::vector<Held> block(int first_row, int last_row, int first_column, int last_column) {
    std::vector<Held> rows;
    for (int r = first_row; r <= last_row; ++r) rows.push_back({r, first_column, last_column});
    return rows;
}

std::vector<Held> operator+(std::vector<Held> low, const std::vector<Held>& high) {
    low.insert(low.end(), high.begin(), high.end());
    return low;
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    std::string points;
};

// Runs the reader on a terminal file holding `text`.
Outcome run_terminal(const Room& room, const std::string& text) {
    base::Grid grid = make_grid(room);
    base::CoilGeometry coil;
    coil.terminal_base_height = room.terminal_base_height;
    coil.secondary_top_height = room.secondary_top_height;
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return {};
    std::fputs(text.c_str(), file);
    std::rewind(file);

    Outcome outcome;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    outcome.status = geometry::read_terminal(file, grid, coil);
    std::fflush(stdout);
    std::fflush(stderr);
    outcome.err = testing::internal::GetCapturedStderr();
    outcome.out = testing::internal::GetCapturedStdout();
    std::fclose(file);
    outcome.points = held_points(grid);
    return outcome;
}

// The command prompt with the echoed word, and an operand prompt with its echoed value.
std::string command(const std::string& word) {
    return "terminal data (ARC/DONE/HELP/LINE/LINEH/LINEV/Q): " + word + "\n";
}
std::string operand(const std::string& prompt, const std::string& value) { return "  " + prompt + ": " + value + "\n"; }
const std::string command_prompt_only = "terminal data (ARC/DONE/HELP/LINE/LINEH/LINEV/Q): ";
const std::string completed = "Terminal input completed.\n";

std::string chain(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) text += "   *** " + line + "\n";
    return text;
}

const std::string help_text =
    "Terminal input commands:\n"
    "ARC final_ht initial_degrees final_degrees -- creates arc\n"
    "   ARC x 0 180 makes semicircle\n"
    "DONE -- no more terminal input\n"
    "HELP -- this help message\n"
    "LINE r h -- line from cur pt to radius r, height h\n"
    "LINEH r -- horizontal line from cur pt to radius r\n"
    "LINEV r -- vertical line from cur pt to height h\n"
    "Q -- quit program\n"
    "\n"
    "All measumements are relative to bottom of the terminal\n"
    "\n";

// The axis lead of the example: column 0 from the winding's top (row 45) up to the terminal's base row.
const std::vector<Held> lead_below_base = block(45, 49, 0, 0);
// The rounded top's cap: a quarter circle of 0.10 m about the axis at 1.10 m.
const std::vector<Held> quarter_cap = {{56, 0, 5}, {57, 0, 5}, {58, 0, 4}, {59, 0, 3}, {60, 0, 0}};
// 'ARC 20cm 0 180' from (0.10 m, 1.00 m): a semicircular outer edge.
const std::vector<Held> semicircle_edge = {{51, 0, 8},  {52, 0, 9},  {53, 0, 10}, {54, 0, 10}, {55, 0, 10},
                                           {56, 0, 10}, {57, 0, 10}, {58, 0, 9},  {59, 0, 8},  {60, 0, 5}};

TEST(ReadTerminal, DrawsTheWorkedExamples) {
    struct Case {
        const char* name;
        std::string input;
        std::string out;
        std::vector<Held> points;
    };
    const Case cases[] = {
        {"cylinder with rounded top", "LINEH 10cm\nLINEV 10cm\nARC 20cm 90 180\nDONE\n",
         command("LINEH") + operand("final radius", "10cm") + command("LINEV") + operand("final height", "10cm") +
             command("ARC") + operand("final height", "20cm") + operand("angle of arc leaving current point", "90") +
             operand("angle of arc arriving at destination point", "180") + command("DONE") + completed,
         lead_below_base + block(50, 55, 0, 5) + quarter_cap},
        {"semicircular edge", "LINEH 10cm\nARC 20cm 0 180\nDONE\n",
         command("LINEH") + operand("final radius", "10cm") + command("ARC") + operand("final height", "20cm") +
             operand("angle of arc leaving current point", "0") +
             operand("angle of arc arriving at destination point", "180") + command("DONE") + completed,
         lead_below_base + block(50, 50, 0, 5) + semicircle_edge},
        {"command words in any case", "lineh 10cm Linev 10cm aRc 20cm 90 180 done",
         command("lineh") + operand("final radius", "10cm") + command("Linev") + operand("final height", "10cm") +
             command("aRc") + operand("final height", "20cm") + operand("angle of arc leaving current point", "90") +
             operand("angle of arc arriving at destination point", "180") + command("done") + completed,
         lead_below_base + block(50, 55, 0, 5) + quarter_cap},
        {"a notch toward the axis", "LINEH 10cm\nARC 20cm 180 0\nDONE\n",
         command("LINEH") + operand("final radius", "10cm") + command("ARC") + operand("final height", "20cm") +
             operand("angle of arc leaving current point", "180") +
             operand("angle of arc arriving at destination point", "0") + command("DONE") + completed,
         lead_below_base + std::vector<Held>{{50, 0, 5},
                                             {51, 0, 2},
                                             {52, 0, 1},
                                             {53, 0, 0},
                                             {54, 0, 0},
                                             {55, 0, 0},
                                             {56, 0, 0},
                                             {57, 0, 0},
                                             {58, 0, 1},
                                             {59, 0, 2},
                                             {60, 0, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run_terminal(Room{}, c.input);
        EXPECT_EQ(outcome.status, base::status::ok);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.points, runs(c.points));
    }
}

// Where the pen stands after an arc is seen through the next stroke: a LINEV to 0.22 m fills row 61 out to
// the pen's column, and a LINEV below the pen is refused with the pen's relative height as the minimum.
TEST(ReadTerminal, LeavesThePenAtTheArcsEnd) {
    struct Case {
        const char* name;
        std::string input;
        int status;
        std::string err;
        std::vector<Held> points;
    };
    const std::string too_low = "Value is too low.  Minimum value is 0.200000 (in meters).";
    const Case cases[] = {
        {"quarter cap ends on the axis", "LINEH 10cm LINEV 10cm ARC 20cm 90 180 LINEV 22cm DONE", base::status::ok, "",
         lead_below_base + block(50, 55, 0, 5) + quarter_cap + block(61, 61, 0, 0)},
        {"semicircle ends above its start", "LINEH 10cm ARC 20cm 0 180 LINEV 22cm DONE", base::status::ok, "",
         lead_below_base + block(50, 50, 0, 5) + semicircle_edge + block(61, 61, 0, 5)},
        {"quarter cap ends 0.20 m above the base", "LINEH 10cm LINEV 10cm ARC 20cm 90 180 LINEV 19cm",
         base::status::bad_input,
         chain({too_low, "Length data outside of allowable range", "Error inputting final height for vertical line"}),
         block(50, 50, 1, 5) + block(51, 55, 0, 5) + quarter_cap},
        {"semicircle ends 0.20 m above the base", "LINEH 10cm ARC 20cm 0 180 LINE 19cm 0m", base::status::bad_input,
         chain({too_low, "Length data outside of allowable range", "Error inputting final height for line"}),
         block(50, 50, 1, 5) + semicircle_edge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run_terminal(Room{}, c.input);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.points, runs(c.points));
    }
}

TEST(ReadTerminal, SetsTheAxisLeadOnlyAfterAStroke) {
    struct Case {
        const char* name;
        std::string input;
        std::string out;
        std::vector<Held> points;
    };
    const Case cases[] = {
        {"DONE first sets nothing", "DONE\n", command("DONE") + completed, {}},
        {"HELP any number of times, no stroke",
         "HELP\nhelp\nDONE\n",
         command("HELP") + help_text + command("help") + help_text + command("DONE") + completed,
         {}},
        {"HELP between strokes changes nothing", "LINEH 10cm HELP DONE",
         command("LINEH") + operand("final radius", "10cm") + command("HELP") + help_text + command("DONE") + completed,
         lead_below_base + block(50, 50, 0, 5)},
        // A stroke that sets no point still counts as drawn.
        {"LINEH at the pen's own column", "LINEH 0m DONE",
         command("LINEH") + operand("final radius", "0m") + command("DONE") + completed,
         lead_below_base + block(50, 50, 0, 0)},
        {"LINEV within the pen's row", "LINEV 0m DONE",
         command("LINEV") + operand("final height", "0m") + command("DONE") + completed,
         lead_below_base + block(50, 50, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run_terminal(Room{}, c.input);
        EXPECT_EQ(outcome.status, base::status::ok);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.points, runs(c.points));
    }
}

TEST(ReadTerminal, MovesThePenWithoutFillingWhenTheStrokeCrossesNoRow) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<Held> points;
    };
    const Case cases[] = {
        // The LINEH back to 4 cm sets nothing but leaves the pen in column 2.
        {"LINEH inside the pen's column", "LINEH 10cm LINEH 4cm LINEV 4cm DONE",
         lead_below_base + block(50, 50, 0, 5) + block(51, 52, 0, 2)},
        // Not even the pen's row: the following LINEH starts beyond column 15 (0.30 m).
        {"LINE to the pen's own height", "LINE 0m 30cm LINEH 40cm DONE",
         lead_below_base + std::vector<Held>{{50, 0, 0}, {50, 16, 20}}},
        {"ARC within the pen's row", "ARC 0.5cm 0 90 DONE", lead_below_base + block(50, 50, 0, 0)},
        {"LINE rising through five rows", "LINE 10cm 10cm DONE",
         lead_below_base + std::vector<Held>{{50, 0, 0}, {51, 0, 1}, {52, 0, 2}, {53, 0, 3}, {54, 0, 4}, {55, 0, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run_terminal(Room{}, c.input);
        EXPECT_EQ(outcome.status, base::status::ok);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.points, runs(c.points));
    }
}

// ARC and LINE may fill the ceiling row; LINEV stops one row below it. The base sits at 1.90 m (row 95),
// 0.10 m under the ceiling row, and the winding's top at the same height, so the lead is row 95 alone.
TEST(ReadTerminal, ReachesTheCeilingRowOnlyWithArcAndLine) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<Held> points;
    };
    const Case cases[] = {
        {"LINEV stops below the ceiling row", "LINEH 10cm LINEV 10cm DONE", block(95, 99, 0, 5)},
        {"LINE reaches the ceiling row", "LINEH 10cm LINE 10cm 10cm DONE", block(95, 100, 0, 5)},
        {"ARC reaches the ceiling row", "LINEH 10cm ARC 10cm 0 180 DONE",
         block(95, 95, 0, 5) + block(96, 99, 0, 7) + block(100, 100, 0, 5)},
    };
    Room high_base;
    high_base.terminal_base_height = 1.9f;
    high_base.secondary_top_height = 1.9f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run_terminal(high_base, c.input);
        EXPECT_EQ(outcome.status, base::status::ok);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.points, runs(c.points));
    }
}

TEST(ReadTerminal, CutsStraightStrokesAtTheLastColumnInsideTheWall) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<Held> points;
    };
    const Case cases[] = {
        {"LINEH to the wall", "LINEH 1m DONE", lead_below_base + block(50, 50, 0, 49)},
        {"LINEV at the wall", "LINEH 1m LINEV 4cm DONE", lead_below_base + block(50, 52, 0, 49)},
        {"LINE out to the wall", "LINE 10cm 1m DONE",
         lead_below_base +
             std::vector<Held>{{50, 0, 0}, {51, 0, 10}, {52, 0, 20}, {53, 0, 30}, {54, 0, 40}, {55, 0, 49}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run_terminal(Room{}, c.input);
        EXPECT_EQ(outcome.status, base::status::ok);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.points, runs(c.points));
    }
}

TEST(ReadTerminal, ReportsEachFailureWithItsChain) {
    struct Case {
        const char* name;
        std::string input;
        std::string out;
        std::string err;
    };
    const std::string cancel_at_operand = "Program is cancelled by user request";
    const Case cases[] = {
        {"end of input without DONE", "LINEH 10cm\n",
         command("LINEH") + operand("final radius", "10cm") + command_prompt_only,
         chain({"Error inputting string from file", "Error inputting string from file",
                "Error inputting terminal shape data"})},
        {"QUIT is not a command", "QUIT\n", command("QUIT"), chain({"Invalid terminal definiton command was input"})},
        {"a near miss is not a command", "LINES 10cm", command("LINES"),
         chain({"Invalid terminal definiton command was input"})},
        {"Q cancels at the command prompt", "Q\n", command_prompt_only,
         chain({"Program is cancelled by user request", "Error inputting string from file",
                "Error inputting terminal shape data"})},
        {"q cancels at an arc's height", "ARC q\n", command("ARC") + "  final height: ",
         chain({cancel_at_operand, "Error inputting string from file",
                "Error reading string from file or echoing to terminal",
                "Error inputting length data or echoing to terminal", "Error inputting final height for arc\n"})},
        {"arc height above the ceiling", "ARC 1.5m 0 180", command("ARC") + operand("final height", "1.5m"),
         chain({"Value is too high.  Maximum value is 1.000000 (in meters).", "Length data outside of allowable range",
                "Error inputting final height for arc\n"})},
        {"departure angle above 180", "ARC 20cm 181 0",
         command("ARC") + operand("final height", "20cm") + operand("angle of arc leaving current point", "181"),
         chain({"Value is too high.  Maximum value is 180.000000.", "Error in range of floating point number",
                "Error inputting departure angle for arc"})},
        {"arrival angle below 0", "ARC 20cm 0 -1",
         command("ARC") + operand("final height", "20cm") + operand("angle of arc leaving current point", "0") +
             operand("angle of arc arriving at destination point", "-1"),
         chain({"Value is too low.  Minimum value is 0.000000.", "Error in range of floating point number",
                "Error inputting arrival angle for arc"})},
        {"equal angles", "ARC 20cm 45 45",
         command("ARC") + operand("final height", "20cm") + operand("angle of arc leaving current point", "45") +
             operand("angle of arc arriving at destination point", "45"),
         chain({"Departure and arrival angles must differ by more than 0.000010 degrees"})},
        {"line height below the pen", "LINEV 10cm LINE 5cm 0m",
         command("LINEV") + operand("final height", "10cm") + command("LINE") + operand("final height", "5cm"),
         chain({"Value is too low.  Minimum value is 0.100000 (in meters).", "Length data outside of allowable range",
                "Error inputting final height for line"})},
        {"line radius beyond the wall", "LINE 10cm 2m",
         command("LINE") + operand("final height", "10cm") + operand("final radius", "2m"),
         chain({"Value is too high.  Maximum value is 1.000000 (in meters).", "Length data outside of allowable range",
                "Error inputting final radial distance for line"})},
        {"negative horizontal radius", "LINEH -1cm", command("LINEH") + operand("final radius", "-1cm"),
         chain({"Value is too low.  Minimum value is 0.000000 (in meters).", "Length data outside of allowable range",
                "Error inputting final radius for horizontal line"})},
        {"vertical height without a unit", "LINEV 0.1", command("LINEV") + operand("final height", "0.1"),
         chain({"Error reading length unit", "Error inputting length data or echoing to terminal",
                "Error inputting final height for vertical line"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run_terminal(Room{}, c.input);
        EXPECT_EQ(outcome.status, base::status::bad_input);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.err);
    }
}

// Every bound of every operand, each met exactly (the command is accepted and the terminal completes) and
// passed by the least typed step (the operand is refused with its whole chain), so that a bound that moves
// either way fails a row. The example room: base 1.00 m, ceiling 2.00 m, wall 1.00 m, so a final height
// runs from the pen's height above the base (0 at the start) to 1.00 m, a radius from 0 to 1.00 m, and an
// angle from 0 to 180 degrees. "1.0000001m" is the float just above 1, "-0.0001mm" is -1e-7 m,
// "180.00002" the float 180.0000153, and two angles must differ by at least 0.00001 degree: near 90 the
// floats are 7.6e-6 apart, so "90.00001" is 90.0000076 (too close) and "90.00002" is 90.0000229. The
// raised pens stand at binary fractions (1.50 m, 1.25 m), so their bound is exactly the typed height; a pen
// at 1.2 m would be the float above it, and 20cm would fall short of it.
TEST(ReadTerminal, AcceptsEachOperandAtItsBoundAndRefusesItJustBeyond) {
    struct Case {
        const char* name;
        std::string input;
        std::string err;  // empty: accepted, and the terminal completes
    };
    const auto length_refused = [](const std::string& limit, const char* line) {
        return chain({limit + " (in meters).", "Length data outside of allowable range", line});
    };
    const auto angle_refused = [](const std::string& limit, const char* line) {
        return chain({limit + ".", "Error in range of floating point number", line});
    };
    const std::string below_zero = "Value is too low.  Minimum value is 0.000000";
    const std::string above_one = "Value is too high.  Maximum value is 1.000000";
    const std::string above_180 = "Value is too high.  Maximum value is 180.000000";
    const char* vertical_height = "Error inputting final height for vertical line";
    const char* horizontal_radius = "Error inputting final radius for horizontal line";
    const char* line_height = "Error inputting final height for line";
    const char* line_radius = "Error inputting final radial distance for line";
    const char* arc_height = "Error inputting final height for arc\n";
    const char* departure = "Error inputting departure angle for arc";
    const char* arrival = "Error inputting arrival angle for arc";
    const Case cases[] = {
        {"LINEV height at the ceiling", "LINEV 1m DONE", ""},
        {"LINEV height past the ceiling", "LINEV 1.0000001m", length_refused(above_one, vertical_height)},
        {"LINEV height at the pen", "LINEV 0m DONE", ""},
        {"LINEV height below the pen", "LINEV -0.0001mm", length_refused(below_zero, vertical_height)},
        {"LINEV height at a raised pen", "LINEV 50cm LINEV 50cm DONE", ""},
        {"LINEV height below a raised pen", "LINEV 50cm LINEV 49.9999cm",
         length_refused("Value is too low.  Minimum value is 0.500000", vertical_height)},
        {"LINEH radius at the wall", "LINEH 1m DONE", ""},
        {"LINEH radius past the wall", "LINEH 1.0000001m", length_refused(above_one, horizontal_radius)},
        {"LINEH radius on the axis", "LINEH 0m DONE", ""},
        {"LINEH radius past the axis", "LINEH -0.0001mm", length_refused(below_zero, horizontal_radius)},
        {"LINE height at the ceiling", "LINE 1m 0m DONE", ""},
        {"LINE height past the ceiling", "LINE 1.0000001m", length_refused(above_one, line_height)},
        {"LINE height at the pen", "LINE 0m 0m DONE", ""},
        {"LINE height below the pen", "LINE -0.0001mm", length_refused(below_zero, line_height)},
        {"LINE radius at the wall", "LINE 10cm 1m DONE", ""},
        {"LINE radius past the wall", "LINE 10cm 1.0000001m", length_refused(above_one, line_radius)},
        {"LINE radius on the axis", "LINE 10cm 0m DONE", ""},
        {"LINE radius past the axis", "LINE 10cm -0.0001mm", length_refused(below_zero, line_radius)},
        {"ARC height at the ceiling", "ARC 1m 0 180 DONE", ""},
        {"ARC height past the ceiling", "ARC 1.0000001m", length_refused(above_one, arc_height)},
        {"ARC height at a raised pen", "LINEH 50cm ARC 25cm 0 180 ARC 25cm 0 180 DONE", ""},
        {"ARC height below a raised pen", "LINEH 50cm ARC 25cm 0 180 ARC 24.9999cm",
         length_refused("Value is too low.  Minimum value is 0.250000", arc_height)},
        {"ARC departure at 0", "ARC 10cm 0 180 DONE", ""},
        {"ARC departure below 0", "ARC 10cm -0.00001", angle_refused(below_zero, departure)},
        {"ARC departure at 180", "LINEH 50cm ARC 10cm 180 0 DONE", ""},
        {"ARC departure above 180", "ARC 10cm 180.00002", angle_refused(above_180, departure)},
        {"ARC arrival at 0", "LINEH 50cm ARC 10cm 180 0 DONE", ""},
        {"ARC arrival below 0", "ARC 10cm 180 -0.00001", angle_refused(below_zero, arrival)},
        {"ARC arrival at 180", "ARC 10cm 0 180 DONE", ""},
        {"ARC arrival above 180", "ARC 10cm 0 180.00002", angle_refused(above_180, arrival)},
        {"ARC angles just far enough apart", "LINEH 50cm ARC 10cm 90 90.00002 DONE", ""},
        {"ARC angles too close", "LINEH 50cm ARC 10cm 90 90.00001",
         chain({"Departure and arrival angles must differ by more than 0.000010 degrees"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run_terminal(Room{}, c.input);
        EXPECT_EQ(outcome.status, c.err.empty() ? base::status::ok : base::status::bad_input);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.out.ends_with(completed), c.err.empty());
    }
}

// An arc row whose last column lies beyond the wall's neighbour, or left of the axis, stops the arc with
// the height of that row above the floor in inches; the rows before it stay set.
TEST(ReadTerminal, RefusesAnArcThatLeavesTheRoom) {
    struct Case {
        const char* name;
        std::string input;
        std::string err;
        std::vector<Held> points;
        Room room = Room{};
    };
    const auto base_at = [](float height) {
        Room room;
        room.terminal_base_height = height;
        return room;
    };
    const Case cases[] = {
        // From 0.90 m the bulge passes column 49 in row 53, at 1.06 m = 41.732283 in.
        {"bulge past the wall",
         "LINEH 90cm ARC 20cm 0 180",
         chain({"The arc defined does not fit within the room at height 41.732283 inches from the ground\n"}),
         {{50, 1, 45}, {51, 0, 48}, {52, 0, 49}}},
        // From 0.05 m the notch passes the axis in row 52, at 1.04 m = 40.944881 in.
        {"notch past the axis",
         "LINEH 5cm ARC 20cm 180 0",
         chain({"The arc defined goes past the centerline at height 40.944881 inches from the ground\n"}),
         {{50, 1, 2}, {51, 0, 0}}},
        // Rows below the floor are tested as well. From 0.20 m below the floor (the pen's row is -9, the
        // index truncating toward zero) the arc heads for the axis at once and passes it in row -8, 0.16 m
        // below the floor = -6.299212 in; its last row, -4, is still below the floor.
        {"arc below the floor past the axis",
         "ARC 10cm 180 90",
         chain({"The arc defined goes past the centerline at height -6.299212 inches from the ground\n"}),
         {},
         base_at(-0.2f)},
        // From 1.20 m below the floor a semicircle of radius 1.20 m about the floor's centre passes column 49
        // first in row -33, 0.66 m below the floor = -25.984251 in, long before it reaches row 0.
        {"arc below the floor past the wall",
         "ARC 2.4m 0 180",
         chain({"The arc defined does not fit within the room at height -25.984251 inches from the ground\n"}),
         {},
         base_at(-1.2f)},
        // Below the floor nothing fails and nothing is set; the rows inside the grid are set as usual.
        {"arc from below the floor into the room",
         "ARC 40cm 0 180 DONE",
         "",
         {{0, 0, 10},
          {1, 0, 10},
          {2, 0, 10},
          {3, 0, 10},
          {4, 0, 9},
          {5, 0, 9},
          {6, 0, 8},
          {7, 0, 7},
          {8, 0, 6},
          {9, 0, 4},
          {10, 0, 0}},
         base_at(-0.2f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run_terminal(c.room, c.input);
        EXPECT_EQ(outcome.status, c.err.empty() ? base::status::ok : base::status::bad_input);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.points, runs(c.points));
    }
}

// Whatever the heights and the pen, no point outside the grid is written: rows outside it are skipped and
// columns are kept between the axis and the wall's neighbour.
TEST(ReadTerminal, NeverWritesOutsideTheGrid) {
    struct Case {
        const char* name;
        Room room;
        std::string input;
        int status;
        std::string err;
        std::vector<Held> points;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    Room below_floor;
    below_floor.terminal_base_height = -1.0f;  // row -49
    Room above_ceiling;
    above_ceiling.terminal_base_height = 2.5f;  // row 125
    Room far_above;
    far_above.terminal_base_height = 1e30f;
    Room infinitely_high;
    infinitely_high.terminal_base_height = infinity;
    Room infinitely_low;
    infinitely_low.terminal_base_height = -infinity;
    Room far_below;
    far_below.terminal_base_height = -1e30f;
    // A matched grid: 81 rows put the ceiling row at 1.60 m, under the 2.0 m ceiling height as read.
    Room short_grid;
    short_grid.height_points = 81;
    Room short_grid_high_base = short_grid;
    short_grid_high_base.terminal_base_height = 1.95f;  // row 98
    short_grid_high_base.secondary_top_height = 1.5f;   // row 75

    const Case cases[] = {
        {"base below the floor", below_floor, "LINEH 10cm LINEV 1.5m DONE", base::status::ok, "", block(0, 25, 0, 5)},
        {"base above the ceiling row", above_ceiling, "LINEH 10cm DONE", base::status::ok, "", block(45, 100, 0, 0)},
        {"base far above the room", far_above, "LINEH 10cm DONE", base::status::ok, "", block(45, 100, 0, 0)},
        {"infinite base height", infinitely_high, "LINEH 10cm DONE", base::status::ok, "", block(45, 100, 0, 0)},
        {"infinitely low base height", infinitely_low, "LINEH 10cm DONE", base::status::ok, "", {}},
        // The arc starts 1e30 m below the floor and its circle is too large for a float: the column it gives
        // for the first row above the pen is not a number, which fits nowhere in the room.
        {"arc of unbounded radius",
         far_below,
         "ARC 1e30m 0 0.0001",
         base::status::bad_input,
         chain({"The arc defined does not fit within the room at height -39370079332577417713724138979328.000000 "
                "inches from the ground\n"}),
         {}},
        // The arc crosses no row and leaves the pen at -0.057 m, left of the axis; the LINEH starts at the axis.
        {"LINEH after an arc left the pen beyond the axis", Room{}, "ARC 0.5cm 170 180 LINEH 10cm DONE",
         base::status::ok, "", lead_below_base + block(50, 50, 0, 5)},
        {"LINE stops at the short grid's ceiling row", short_grid, "LINEH 10cm LINE 1m 10cm DONE", base::status::ok, "",
         lead_below_base + block(50, 80, 0, 5)},
        {"LINEV stops below the short grid's ceiling row", short_grid, "LINEH 10cm LINEV 1m DONE", base::status::ok, "",
         lead_below_base + block(50, 79, 0, 5)},
        {"strokes above the short grid", short_grid_high_base,
         "LINEH 10cm LINE 0m 20cm LINEV 4cm ARC 4.5cm 0 180 LINEH 30cm DONE", base::status::ok, "",
         block(75, 80, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run_terminal(c.room, c.input);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.points, runs(c.points));
    }
}

}  // namespace

namespace {

// An arc's rows walked one by one, as the arc is defined, for a pen at (r0, z0): the failure line of the
// first row from index(z0) + 1 to the last row whose column leaves the room, or "" when every row fits.
std::string walked_arc_failure(const Room& room, double r0, double z0, float rise, float departure, float arrival) {
    const double s = static_cast<double>(room.step);
    const auto index = [&](double x) { return std::trunc((x + s / 2.0) / s); };
    const double h = static_cast<float>(static_cast<double>(rise) + static_cast<double>(room.terminal_base_height));
    const double cd = std::cos(static_cast<double>(departure) * static_cast<double>(0.017453292f));
    const double ca = std::cos(static_cast<double>(arrival) * static_cast<double>(0.017453292f));
    const double d = static_cast<float>(static_cast<double>(departure) * static_cast<double>(0.017453292f));
    const double a = static_cast<float>(static_cast<double>(arrival) * static_cast<double>(0.017453292f));
    const double k = ca / (cd - ca);
    const double dz = static_cast<float>(h - z0);
    const double ez = static_cast<float>(k * dz);
    const double half_pi = 1.57079632679489661923;
    const double radius = std::fabs(half_pi - a) < std::fabs(half_pi - d) ? (ez + dz) / cd : ez / ca;
    const double zc = ez + dz + z0;
    const double rc = static_cast<float>(r0 - radius * std::sin(d));
    const long long last = static_cast<long long>(std::min<double>(room.height_points - 1, index(h)));
    for (long long i = static_cast<long long>(index(z0)) + 1; i <= last; ++i) {
        double q = radius * radius - (zc - static_cast<double>(i) * s) * (zc - static_cast<double>(i) * s);
        if (q < 0) q = 0;
        const double w = d > a ? -std::sqrt(q) : std::sqrt(q);
        const double c = std::trunc((w + s / 2.0 + rc) / s);
        char height[64];
        std::snprintf(height, sizeof height, "%f", static_cast<double>(i) * s / 0.0254);
        if (c > room.radial_points - 2)
            return "   *** The arc defined does not fit within the room at height " + std::string(height) +
                   " inches from the ground\n\n";
        if (c < 0)
            return "   *** The arc defined goes past the centerline at height " + std::string(height) +
                   " inches from the ground\n\n";
    }
    return "";
}

}  // namespace

// Thousands of rows below the floor are searched, not walked; the row the search names is the first one a
// walk from the pen's row upward finds, in both turning senses and on either side of the circle's centre.
TEST(ReadTerminal, FindsTheFirstFailingRowFarBelowTheFloor) {
    struct Case {
        const char* name;
        float base;
        float pen_radius;
        float rise;
        float departure;
        float arrival;
    };
    const Case cases[] = {
        {"outward bulge failing near its start", -1e4f, 0.0f, 1e4f, 0.0f, 180.0f},
        {"steep arc drifting past the axis", -1e4f, 0.5f, 1e4f, 90.0f, 91.0f},
        {"steep arc drifting past the wall", -1e4f, 0.5f, 1e4f, 90.0f, 89.0f},
        {"arc failing above its centre", -10.0f, 0.98f, 1.985f, 170.0f, 0.0f},
        {"bulge past the wall between two ends inside", -10.0f, 0.5f, 1.0f, 0.0f, 180.0f},
        {"notch past the axis between two ends inside", -10.0f, 0.3f, 1.0f, 180.0f, 0.0f},
        {"arc fitting all the way", -10.0f, 0.5f, 0.9f, 0.0f, 180.0f},
        {"arc reaching into the room", -1.0f, 0.4f, 1.5f, 60.0f, 120.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Room room;
        room.terminal_base_height = c.base;
        char text[160];
        std::snprintf(text, sizeof text, "LINEH %.9gm ARC %.9gm %.9g %.9g DONE", static_cast<double>(c.pen_radius),
                      static_cast<double>(c.rise), static_cast<double>(c.departure), static_cast<double>(c.arrival));
        const Outcome outcome = run_terminal(room, text);
        const std::string expected = walked_arc_failure(room, c.pen_radius, c.base, c.rise, c.departure, c.arrival);
        EXPECT_EQ(outcome.err, expected);
        EXPECT_EQ(outcome.status, expected.empty() ? base::status::ok : base::status::bad_input);
    }
}
