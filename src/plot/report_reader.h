// Report reader: finds the room report, the border matrix and the voltage matrix in a finished coilfreq
// output file and reads them back a cell at a time, so that a picture never holds a whole grid. It knows
// nothing of pictures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/status.h"

namespace plot {

inline constexpr std::string_view room_heading = "room data:";
inline constexpr std::string_view border_heading = "border matrix:";
inline constexpr std::string_view voltage_heading = "voltage matrix:";

// The room report's step is the scale of the whole picture; fewer digits would put the scale off by more
// than a tenth of a percent.
inline constexpr int least_step_digits = 4;

// Sides beyond any grid that coilfreq lays out (10,000,001 rows at most, on a tall narrow room), and
// points beyond two of its largest requests: a file that claims more is not one of its output files.
inline constexpr std::int64_t largest_side = 10'000'001;
inline constexpr std::int64_t largest_points = 20'000'002;

// What the room report says about the grid.
struct RoomFacts {
    double step = 0.0;               // meters between neighbouring points, the same in both directions
    std::int32_t radial_points = 0;  // columns, from the axis (column 0) to the wall
    std::int32_t height_points = 0;  // rows, from the floor (row 0) to the ceiling row
    std::string step_text;           // the step as printed, with its prefix letter: "24.69 m" (of "mm")
};

// How the voltage matrix writes a potential: a cell of a blank and `digits` characters.
struct VoltageScale {
    std::int32_t digits = 0;  // the scale exponent i
    double full_scale = 0.0;  // S = 10^i, the terminal's potential in matrix units
};

// Reads lines until one reads exactly `heading`; the stream then stands at the start of the next line.
// False when the file ends first.
bool skip_to_heading(std::FILE* in, std::string_view heading);

// An engineering length as the reports print it before the unit: a mantissa, a blank and an optional SI
// prefix letter ("24.69 m", "2.000 ", "120. k"), or plain exponent notation ("1.00e-019"). Gives the
// length in meters and the count of significant digits of the mantissa; false when the text is not one.
bool parse_engineering_length(std::string_view text, double& meters, int& significant_digits);

// Reads the six lines behind the room heading. Returns base::status::bad_input after printing its line
// when they are not a room report, or when the step has fewer than least_step_digits digits.
int read_room_report(std::FILE* in, RoomFacts& room);

// Reads the three marker lines behind the voltage heading. Returns base::status::bad_input after printing
// its line when they are not the matrix heading, or when the scale has one digit (the tenths of the
// terminal's potential would then be the matrix's own steps, and every line would sit on grid points).
int read_voltage_heading(std::FILE* in, VoltageScale& scale);

// The potential of one voltage cell (the `digits` characters behind its blank) in matrix units: the full-
// scale marker and the over-range marker both mean S (a value at most rounding above the terminal's), the
// under-range marker 0 (a value at most rounding below ground). False when the text is not a cell.
bool parse_voltage_cell(std::string_view cell, const VoltageScale& scale, double& value);

// Line for a matrix row that does not read: "<matrix>, grid row <row>: <what>" (with base::report_error).
int report_row_error(std::string_view matrix, std::int32_t row, std::string_view what);

// Reads the next printed line of the border matrix, grid row `row` of `columns`, and hands take(column,
// held) every point in axis-to-wall order. Returns base::status::bad_input after its line when the line
// is missing, short, long, or holds anything but "0" and "1".
template <class Take>
int read_border_row(std::FILE* in, std::int32_t columns, std::int32_t row, Take&& take) {
    for (std::int32_t column = 0; column < columns; ++column) {
        const int mark = std::getc(in);
        if (mark == '0' || mark == '1') {
            take(column, mark == '1');
            continue;
        }
        if (mark == EOF && column == 0) return report_row_error("Border matrix", row, "missing");
        if (mark == EOF || mark == '\n') return report_row_error("Border matrix", row, "cut short");
        return report_row_error("Border matrix", row, "holds a point that is neither 0 nor 1");
    }
    if (std::getc(in) != '\n') return report_row_error("Border matrix", row, "longer than the room report says");
    return base::status::ok;
}

// Reads the next printed line of the voltage matrix, grid row `row` of `columns`, and hands
// take(column, value) every potential in matrix units. Returns base::status::bad_input after its line
// when the line is missing, short, long, or holds a cell that is not one of the matrix's.
template <class Take>
int read_voltage_row(std::FILE* in, const VoltageScale& scale, std::int32_t columns, std::int32_t row, Take&& take) {
    char cell[16];  // a blank and at most ten characters
    const std::size_t width = static_cast<std::size_t>(scale.digits) + 1;
    for (std::int32_t column = 0; column < columns; ++column) {
        for (std::size_t at = 0; at < width; ++at) {
            const int got = std::getc(in);
            if (got == EOF && column == 0 && at == 0) return report_row_error("Voltage matrix", row, "missing");
            if (got == EOF || got == '\n') return report_row_error("Voltage matrix", row, "cut short");
            cell[at] = static_cast<char>(got);
        }
        double value = 0.0;
        if (cell[0] != ' ' || !parse_voltage_cell(std::string_view(cell + 1, width - 1), scale, value)) {
            return report_row_error("Voltage matrix", row, "holds a cell that is not a potential");
        }
        take(column, value);
    }
    if (std::getc(in) != '\n') return report_row_error("Voltage matrix", row, "longer than the room report says");
    return base::status::ok;
}

}  // namespace plot
