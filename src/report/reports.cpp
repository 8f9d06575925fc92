// Diagnostic reports: the room, the coil, the held points, the free runs and the relaxed potential, as
// plain text for the user to read. They only read the records and never fail; the driver decides which
// ones are written.
//
// The matrices are printed top row first, axis column first, so the printout shows the room from the
// side. A voltage matrix of a large grid runs to a hundred megabytes, so each printed row is built in
// one reusable buffer and written with a single fwrite.
#include "report/reports.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/engineering_format.h"
#include "base/number_text.h"

namespace report {
namespace {

void write_text(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

std::string integer_text(long long value) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lld", value);
    return digits;
}

// "%7d": right-aligned in seven characters, never cut.
std::string field7(std::int32_t value) { return base::pad_left(integer_text(value), 7); }

// One length in engineering notation with its own buffer: 19 characters hold any precision up to 11;
// a larger one gets the precision + 8 characters the format needs.
class LengthText {
public:
    LengthText(float length, std::int32_t precision)
        : buffer_(precision > 11 ? static_cast<std::size_t>(precision) + 8 : 19, '\0'),
          text_(base::format_engineering(static_cast<double>(length), precision, buffer_.data())) {}
    LengthText(const LengthText&) = delete;  // the text may point into the buffer
    LengthText& operator=(const LengthText&) = delete;
    const char* text() const { return text_; }

private:
    std::vector<char> buffer_;
    const char* text_;
};

// Scale exponents of the voltage matrix: a cell holds at most `scale_exponent` digits, and 10^10 - 1
// still fits the exact integer path below.
constexpr std::int32_t lowest_scale_exponent = 1;
constexpr std::int32_t highest_scale_exponent = 10;

// Writes the whole number `value` (0 <= value < 10^width) right-aligned in `width` characters at `cell`.
void put_right_aligned(char* cell, std::int32_t width, std::uint64_t value) {
    std::int32_t at = width - 1;
    do {
        cell[at--] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && at >= 0);
    while (at >= 0) cell[at--] = ' ';
}

}  // namespace

void report_room(std::FILE* out, const base::Grid& grid, std::int32_t precision) {
    const LengthText radius(grid.room_radius, precision);
    const LengthText height(grid.ceiling_height, precision);
    const LengthText step(grid.step, precision);
    std::string text = "\n\nroom data:\n";
    text += "  radius = " + std::string(radius.text()) + "m\n";
    text += "  height = " + std::string(height.text()) + "m\n";
    text += "  step size = " + std::string(step.text()) + "m\n";
    // Numbers of columns and rows, not the indices of the wall and the ceiling.
    text += "\n  discrete radius = " + integer_text(grid.radial_points) + "\n";
    text += "  discrete height = " + integer_text(grid.height_points) + "\n";
    write_text(out, text);
}

void report_coil(std::FILE* out, const base::CoilGeometry& coil, std::int32_t precision) {
    const LengthText primary_inner_height(coil.primary_inner_height, precision);
    const LengthText primary_outer_height(coil.primary_outer_height, precision);
    const LengthText primary_inner_radius(coil.primary_inner_radius, precision);
    const LengthText primary_outer_radius(coil.primary_outer_radius, precision);
    const LengthText secondary_base_height(coil.secondary_base_height, precision);
    const LengthText secondary_top_height(coil.secondary_top_height, precision);
    const LengthText secondary_radius(coil.secondary_radius, precision);
    auto pair = [](const LengthText& first, const LengthText& second) {
        return std::string(first.text()) + "m, " + second.text() + "m\n";
    };
    auto index_pair = [](std::int32_t first, std::int32_t second) {
        return integer_text(first) + ", " + integer_text(second) + "\n";
    };
    std::string text = "\n\ncoil data\n  continuous versions:\n";
    text += "  primary height -- inner, outer ... " + pair(primary_inner_height, primary_outer_height);
    text += "  primary radius -- inner, outer ... " + pair(primary_inner_radius, primary_outer_radius);
    text += "  secondary height -- bottom, top ... " + pair(secondary_base_height, secondary_top_height);
    text += "  secondary radius .................. " + std::string(secondary_radius.text()) + "m\n";
    text += "  discretized versions:\n";
    text += "  primary height -- inner, outer ... " + index_pair(coil.primary_inner_row, coil.primary_outer_row);
    text += "  primary radius -- inner, outer ... " + index_pair(coil.primary_inner_column, coil.primary_outer_column);
    text += "  secondary height -- bottom, top ... " + index_pair(coil.secondary_base_row, coil.secondary_top_row);
    text += "  secondary radius .................. " + integer_text(coil.secondary_column) + "\n";
    text += "\n\n";
    write_text(out, text);
}

void report_border_matrix(std::FILE* out, const std::int32_t* const* guard_rows, std::int32_t rows,
                          std::int32_t columns) {
    std::fputs("\n\n\nborder matrix:\n", out);
    if (guard_rows == nullptr) return;
    const std::size_t width = columns > 0 ? static_cast<std::size_t>(columns) : 0;
    std::vector<char> line(width + 1);
    line[width] = '\n';
    for (std::int32_t row = rows - 1; row >= 0; --row) {
        const std::int32_t* guard = guard_rows[row];
        for (std::size_t column = 0; column < width; ++column) {
            const std::int32_t held = guard[column];
            // A correct grid holds only 0 and 1; anything else is shown, not hidden.
            line[column] = held == 0 ? '0' : held == 1 ? '1' : '?';
        }
        std::fwrite(line.data(), 1, line.size(), out);
    }
}

void report_ranges(std::FILE* out, const base::Grid& grid) {
    std::string text = "\n\n\nrange data:\n    row  #range       low    high        low    high ...\n";
    // Without the index tables there are no runs to show, only the frame.
    if (grid.range_counts != nullptr && grid.range_rows != nullptr) {
        for (std::int32_t row = grid.height_points - 1; row >= 0; --row) {
            const std::int32_t count = grid.range_counts[static_cast<std::size_t>(row)];
            text += "\n" + field7(row) + " " + field7(count) + "   ";
            const base::Range* runs = grid.range_rows[static_cast<std::size_t>(row)];
            for (std::int32_t k = 0; k < count && runs != nullptr; ++k) {
                text += field7(runs[k].low) + " " + field7(runs[k].high) + "    ";
            }
        }
    }
    text += "\n\n";
    write_text(out, text);
}

void report_voltages(std::FILE* out, const float* const* voltage_rows, std::int32_t rows, std::int32_t columns,
                     std::int32_t scale_exponent) {
    // Outside 1..10 a cell could not hold its digits; 0 is the option's "no voltage report".
    if (scale_exponent < lowest_scale_exponent || scale_exponent > highest_scale_exponent) return;
    const std::int32_t digits = scale_exponent;

    // S = 10^i as a float (exact up to 10^10); T = 10^i - 0.5 in double, stored as a float, so for i of 7
    // and more T is S itself.
    const float scale = static_cast<float>(std::pow(10.0, digits));
    const float full_scale = static_cast<float>(std::pow(10.0, digits) - 0.5);
    const std::string full_marker(static_cast<std::size_t>(digits), '*');
    const std::string over_marker(static_cast<std::size_t>(digits), '>');
    const std::string under_marker(static_cast<std::size_t>(digits), '<');

    std::string heading = "\n\n\nvoltage matrix:\n";
    heading += "   " + full_marker + "=" + base::format_fixed(static_cast<double>(scale), 6) + "\n";
    heading += "   " + over_marker + "= unexpectedly large number (error?)\n";
    heading += "   " + under_marker + "= unexpectedly small number (error?)\n";
    write_text(out, heading);

    const std::size_t cell_width = static_cast<std::size_t>(digits) + 1;
    const std::size_t width = columns > 0 ? static_cast<std::size_t>(columns) : 0;
    std::vector<char> line(width * cell_width + 1);
    line[width * cell_width] = '\n';
    const double scale_wide = static_cast<double>(scale);
    for (std::int32_t row = (voltage_rows != nullptr ? rows : 0) - 1; row >= 0; --row) {
        const float* voltage = voltage_rows[row];
        char* cell = line.data();
        for (std::size_t column = 0; column < width; ++column, cell += cell_width) {
            cell[0] = ' ';
            // A float times a float of 24-bit mantissas is exact in double.
            const double scaled = static_cast<double>(voltage[column]) * scale_wide;
            const std::string* marker = nullptr;
            if (scaled > scale_wide) {
                marker = &over_marker;
            } else {
                const float shown = static_cast<float>(scaled);
                if (shown >= full_scale) {
                    marker = &full_marker;
                } else if (!(shown >= 0.0f)) {
                    marker = &under_marker;  // negative, or not a number
                } else {
                    // 0 <= shown < T: at most `digits` digits after rounding a half up.
                    const double whole = base::round_half_away(static_cast<double>(shown));
                    put_right_aligned(cell + 1, digits, static_cast<std::uint64_t>(whole));
                }
            }
            if (marker != nullptr) marker->copy(cell + 1, marker->size());
        }
        std::fwrite(line.data(), 1, line.size(), out);
    }
    std::fputs("\n\n", out);
}

}  // namespace report
