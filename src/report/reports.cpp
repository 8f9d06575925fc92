// Diagnostic reports: the room, the coil, the held points, the free runs and the relaxed potential, as
// plain text for the user to read. They only read the records; the driver decides which ones are written.
//
// The matrices are printed top row first, axis column first, so the printout shows the room from the
// side. A voltage matrix of a large grid runs to a hundred megabytes and one of its rows to a hundred
// megabytes too (ten million columns), so no report ever holds more than one bounded buffer of text: it
// is obtained without exceptions before anything is written, filled row by row and written out whenever
// it is full. A report whose buffer cannot be had writes nothing and says so to the driver.
#include "report/reports.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "base/engineering_format.h"
#include "base/number_text.h"
#include "base/status.h"
#include "report/test_seams.h"

namespace report {

namespace {

// Report text on its way to the stream: one buffer of `capacity` characters, written out when full.
class ReportText {
public:
    static constexpr std::size_t capacity = 64 * 1024;

    explicit ReportText(std::FILE* out)
        : out_(out), buffer_(test_seams::refuse_text_buffers ? nullptr : new (std::nothrow) char[capacity]) {}
    ReportText(const ReportText&) = delete;
    ReportText& operator=(const ReportText&) = delete;
    ~ReportText() { write_out(); }

    bool obtained() const { return buffer_ != nullptr; }

    // Room for `count` characters (at most `capacity`) at the end of the text; commit() keeps them.
    char* room_for(std::size_t count) {
        if (used_ + count > capacity) write_out();
        return buffer_.get() + used_;
    }
    void commit(std::size_t count) { used_ += count; }

    void append(const char* text, std::size_t count) {
        while (count > 0) {
            const std::size_t piece = count < capacity ? count : capacity;
            std::memcpy(room_for(piece), text, piece);
            commit(piece);
            text += piece;
            count -= piece;
        }
    }
    void append(const char* text) { append(text, std::strlen(text)); }
    void append(char character) { append(&character, 1); }

    // "%7d": a value right-aligned in seven characters, never cut.
    void append_field7(std::int32_t value) {
        char* at = room_for(16);
        commit(static_cast<std::size_t>(std::snprintf(at, 16, "%7d", static_cast<int>(value))));
    }

private:
    void write_out() {
        if (used_ > 0) std::fwrite(buffer_.get(), 1, used_, out_);
        used_ = 0;
    }

    std::FILE* out_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

// The options allow a precision of at most 10; a larger one is written with this many digits.
constexpr std::int32_t longest_precision = 24;

// One length in engineering notation with its own buffer: precision + 8 characters hold its text.
class LengthText {
public:
    LengthText(float length, std::int32_t precision)
        : text_(base::format_engineering(static_cast<double>(length),
                                         precision < longest_precision ? precision : longest_precision, buffer_)) {}
    LengthText(const LengthText&) = delete;  // the text may point into the buffer
    LengthText& operator=(const LengthText&) = delete;
    const char* text() const { return text_; }

private:
    char buffer_[longest_precision + 8] = {};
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
    // Numbers of columns and rows, not the indices of the wall and the ceiling.
    std::fprintf(out,
                 "\n\nroom data:\n  radius = %sm\n  height = %sm\n  step size = %sm\n\n  discrete radius = %d\n"
                 "  discrete height = %d\n",
                 radius.text(), height.text(), step.text(), static_cast<int>(grid.radial_points),
                 static_cast<int>(grid.height_points));
}

void report_coil(std::FILE* out, const base::CoilGeometry& coil, std::int32_t precision) {
    const LengthText primary_inner_height(coil.primary_inner_height, precision);
    const LengthText primary_outer_height(coil.primary_outer_height, precision);
    const LengthText primary_inner_radius(coil.primary_inner_radius, precision);
    const LengthText primary_outer_radius(coil.primary_outer_radius, precision);
    const LengthText secondary_base_height(coil.secondary_base_height, precision);
    const LengthText secondary_top_height(coil.secondary_top_height, precision);
    const LengthText secondary_radius(coil.secondary_radius, precision);
    std::fprintf(out,
                 "\n\ncoil data\n  continuous versions:\n"
                 "  primary height -- inner, outer ... %sm, %sm\n"
                 "  primary radius -- inner, outer ... %sm, %sm\n"
                 "  secondary height -- bottom, top ... %sm, %sm\n"
                 "  secondary radius .................. %sm\n",
                 primary_inner_height.text(), primary_outer_height.text(), primary_inner_radius.text(),
                 primary_outer_radius.text(), secondary_base_height.text(), secondary_top_height.text(),
                 secondary_radius.text());
    std::fprintf(out,
                 "  discretized versions:\n"
                 "  primary height -- inner, outer ... %d, %d\n"
                 "  primary radius -- inner, outer ... %d, %d\n"
                 "  secondary height -- bottom, top ... %d, %d\n"
                 "  secondary radius .................. %d\n\n\n",
                 static_cast<int>(coil.primary_inner_row), static_cast<int>(coil.primary_outer_row),
                 static_cast<int>(coil.primary_inner_column), static_cast<int>(coil.primary_outer_column),
                 static_cast<int>(coil.secondary_base_row), static_cast<int>(coil.secondary_top_row),
                 static_cast<int>(coil.secondary_column));
}

int report_border_matrix(std::FILE* out, const std::int32_t* const* guard_rows, std::int32_t rows,
                         std::int32_t columns) {
    ReportText text(out);
    if (!text.obtained()) return base::status::no_storage;
    text.append("\n\n\nborder matrix:\n");
    if (guard_rows == nullptr) return base::status::ok;
    for (std::int32_t row = rows - 1; row >= 0; --row) {
        const std::int32_t* guard = guard_rows[row];
        for (std::int32_t column = 0; column < columns; ++column) {
            const std::int32_t held = guard[column];
            // A correct grid holds only 0 and 1; anything else is shown, not hidden.
            text.append(held == 0 ? '0' : held == 1 ? '1' : '?');
        }
        text.append('\n');
    }
    return base::status::ok;
}

int report_ranges(std::FILE* out, const base::Grid& grid) {
    ReportText text(out);
    if (!text.obtained()) return base::status::no_storage;
    text.append("\n\n\nrange data:\n    row  #range       low    high        low    high ...\n");
    // Without the index tables there are no runs to show, only the frame.
    if (grid.range_counts != nullptr && grid.range_rows != nullptr) {
        for (std::int32_t row = grid.height_points - 1; row >= 0; --row) {
            const std::int32_t count = grid.range_counts[static_cast<std::size_t>(row)];
            text.append('\n');
            text.append_field7(row);
            text.append(' ');
            text.append_field7(count);
            text.append("   ");
            const base::Range* runs = grid.range_rows[static_cast<std::size_t>(row)];
            for (std::int32_t k = 0; k < count && runs != nullptr; ++k) {
                text.append_field7(runs[k].low);
                text.append(' ');
                text.append_field7(runs[k].high);
                text.append("    ");
            }
        }
    }
    text.append("\n\n");
    return base::status::ok;
}

int report_voltages(std::FILE* out, const float* const* voltage_rows, std::int32_t rows, std::int32_t columns,
                    std::int32_t scale_exponent) {
    // Outside 1..10 a cell could not hold its digits; 0 is the option's "no voltage report".
    if (scale_exponent < lowest_scale_exponent || scale_exponent > highest_scale_exponent) return base::status::ok;
    const std::int32_t digits = scale_exponent;
    ReportText text(out);
    if (!text.obtained()) return base::status::no_storage;

    // S = 10^i as a float (exact up to 10^10); T = 10^i - 0.5 in double, stored as a float, so for i of 7
    // and more T is S itself.
    const float scale = static_cast<float>(std::pow(10.0, digits));
    const float full_scale = static_cast<float>(std::pow(10.0, digits) - 0.5);
    const std::size_t marker_size = static_cast<std::size_t>(digits);
    char full_marker[highest_scale_exponent];
    char over_marker[highest_scale_exponent];
    char under_marker[highest_scale_exponent];
    std::memset(full_marker, '*', marker_size);
    std::memset(over_marker, '>', marker_size);
    std::memset(under_marker, '<', marker_size);

    text.append("\n\n\nvoltage matrix:\n   ");
    text.append(full_marker, marker_size);
    text.append('=');
    const std::string scale_text = base::format_fixed(static_cast<double>(scale), 6);
    text.append(scale_text.data(), scale_text.size());
    text.append("\n   ");
    text.append(over_marker, marker_size);
    text.append("= unexpectedly large number (error?)\n   ");
    text.append(under_marker, marker_size);
    text.append("= unexpectedly small number (error?)\n");

    const std::size_t cell_width = marker_size + 1;
    const double scale_wide = static_cast<double>(scale);
    for (std::int32_t row = (voltage_rows != nullptr ? rows : 0) - 1; row >= 0; --row) {
        const float* voltage = voltage_rows[row];
        for (std::int32_t column = 0; column < columns; ++column) {
            char* cell = text.room_for(cell_width);
            cell[0] = ' ';
            // A float times a float of 24-bit mantissas is exact in double.
            const double scaled = static_cast<double>(voltage[column]) * scale_wide;
            const char* marker = nullptr;
            if (scaled > scale_wide) {
                marker = over_marker;
            } else {
                const float shown = static_cast<float>(scaled);
                if (shown >= full_scale) {
                    marker = full_marker;
                } else if (!(shown >= 0.0f)) {
                    marker = under_marker;  // negative, or not a number
                } else {
                    // 0 <= shown < T: at most `digits` digits after rounding a half up.
                    const double whole = base::round_half_away(static_cast<double>(shown));
                    put_right_aligned(cell + 1, digits, static_cast<std::uint64_t>(whole));
                }
            }
            if (marker != nullptr) std::memcpy(cell + 1, marker, marker_size);
            text.commit(cell_width);
        }
        text.append('\n');
    }
    text.append("\n\n");
    return base::status::ok;
}

}  // namespace report
