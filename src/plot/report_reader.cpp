// Report reader. The reports are read exactly as coilfreq writes them; anything else is refused with a
// line that says what was found, so a picture is never drawn from a damaged file.
#include "plot/report_reader.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/number_parse.h"
#include "base/number_text.h"

namespace plot {
namespace {

// Headings and report lines are short; a longer line (a matrix row) is read to its end but kept only
// this far, which is enough to tell it from any of them.
constexpr std::size_t kept_line_length = 128;

// Reads one line without its line end. False at end of file with nothing read.
bool read_line(std::FILE* in, std::string& line) {
    line.clear();
    int got = std::getc(in);
    if (got == EOF) return false;
    while (got != EOF && got != '\n') {
        if (line.size() < kept_line_length) line.push_back(static_cast<char>(got));
        got = std::getc(in);
    }
    return true;
}

// Reads the next line and gives what follows `prefix` in it; false when the line does not start so.
bool read_line_after(std::FILE* in, std::string_view prefix, std::string& rest) {
    std::string line;
    if (!read_line(in, line) || line.compare(0, prefix.size(), prefix) != 0) return false;
    rest = line.substr(prefix.size());
    return true;
}

// A count printed with "%d": digits only, 2 to `largest`.
bool parse_count(std::string_view text, std::int64_t largest, std::int32_t& count) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 2 || value > largest) return false;
    count = static_cast<std::int32_t>(value);
    return true;
}

// The power of ten of an SI prefix letter, as the engineering format writes them ('u' for micro).
bool prefix_exponent(char letter, int& exponent) {
    static constexpr std::string_view up = "kMGTPE";
    static constexpr std::string_view down = "munpfa";
    if (const std::size_t at = up.find(letter); at != std::string_view::npos) {
        exponent = 3 * static_cast<int>(at + 1);
        return true;
    }
    if (const std::size_t at = down.find(letter); at != std::string_view::npos) {
        exponent = -3 * static_cast<int>(at + 1);
        return true;
    }
    return false;
}

int bad_room_report(std::string_view what) {
    base::report_error("The room report " + std::string(what));
    return base::status::bad_input;
}

}  // namespace

bool skip_to_heading(std::FILE* in, std::string_view heading) {
    std::string line;
    while (read_line(in, line)) {
        if (line == heading) return true;
    }
    return false;
}

bool parse_engineering_length(std::string_view text, double& meters, int& significant_digits) {
    std::string_view mantissa = text;
    int exponent = 0;
    if (const std::size_t blank = text.find(' '); blank != std::string_view::npos) {
        mantissa = text.substr(0, blank);
        const std::string_view prefix = text.substr(blank + 1);
        if (prefix.size() > 1 || (prefix.size() == 1 && !prefix_exponent(prefix[0], exponent))) return false;
    }
    if (mantissa.empty()) return false;
    double value = 0.0;
    const auto [end, error] = base::parse_double(mantissa.data(), mantissa.data() + mantissa.size(), value);
    if (error != std::errc() || end != mantissa.data() + mantissa.size() || !std::isfinite(value)) return false;
    // Significant digits: those of the mantissa before any exponent, leading zeros not counted.
    significant_digits = 0;
    bool leading = true;
    for (const char c : mantissa.substr(0, mantissa.find_first_of("eE"))) {
        if (c < '0' || c > '9') continue;
        if (leading && c == '0') continue;
        leading = false;
        ++significant_digits;
    }
    meters = value * std::pow(10.0, exponent);
    return true;
}

int read_room_report(std::FILE* in, RoomFacts& room) {
    std::string rest;
    if (!read_line_after(in, "  radius = ", rest)) return bad_room_report("has no radius line");
    if (!read_line_after(in, "  height = ", rest)) return bad_room_report("has no height line");
    if (!read_line_after(in, "  step size = ", rest) || rest.empty() || rest.back() != 'm') {
        return bad_room_report("has no step size line");
    }
    std::string step_text = rest.substr(0, rest.size() - 1);
    double step = 0.0;
    int digits = 0;
    if (!parse_engineering_length(step_text, step, digits) || !(step > 0.0)) {
        return bad_room_report("gives the step size as \"" + rest + "\", which is not a length");
    }
    if (digits < least_step_digits) {
        return bad_room_report("gives the step size as \"" + rest +
                               "\", with fewer than 4 digits; set option 6 "
                               "(room report) to 4 or more");
    }
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    if (!read_line_after(in, "", rest) || !rest.empty()) return bad_room_report("has no empty line before its sizes");
    if (!read_line_after(in, "  discrete radius = ", rest) || !parse_count(rest, largest_side, columns)) {
        return bad_room_report("has no discrete radius of 2 to 10000001 columns");
    }
    if (!read_line_after(in, "  discrete height = ", rest) || !parse_count(rest, largest_side, rows)) {
        return bad_room_report("has no discrete height of 2 to 10000001 rows");
    }
    if (static_cast<std::int64_t>(columns) * rows > largest_points) {
        return bad_room_report("gives a grid of more points than coilfreq ever lays out");
    }
    room.step = step;
    room.radial_points = columns;
    room.height_points = rows;
    room.step_text = step_text;
    return base::status::ok;
}

int read_voltage_heading(std::FILE* in, VoltageScale& scale) {
    std::string line;
    const auto bad_heading = [] {
        base::report_error("The voltage matrix has no scale and marker lines");
        return base::status::bad_input;
    };
    if (!read_line(in, line) || line.compare(0, 3, "   ") != 0) return bad_heading();
    const std::size_t stars = line.find_first_not_of('*', 3);
    if (stars == std::string::npos) return bad_heading();
    const int digits = static_cast<int>(stars - 3);
    if (digits < 1 || digits > 10) return bad_heading();
    const double full_scale = std::pow(10.0, digits);
    // The scale line as coilfreq writes it: S with six decimals.
    if (line.substr(stars) != "=" + base::format_fixed(full_scale, 6)) return bad_heading();
    const std::string over = "   " + std::string(static_cast<std::size_t>(digits), '>');
    const std::string under = "   " + std::string(static_cast<std::size_t>(digits), '<');
    if (!read_line(in, line) || line != over + "= unexpectedly large number (error?)") return bad_heading();
    if (!read_line(in, line) || line != under + "= unexpectedly small number (error?)") return bad_heading();
    if (digits < 2) {
        base::report_error(
            "The voltage matrix has one digit per point, too coarse for lines at tenths of the "
            "terminal's potential; set option 10 (voltage matrix) to 2 or more");
        return base::status::bad_input;
    }
    scale.digits = digits;
    scale.full_scale = full_scale;
    return base::status::ok;
}

bool parse_voltage_cell(std::string_view cell, const VoltageScale& scale, double& value) {
    if (cell.size() != static_cast<std::size_t>(scale.digits) || cell.empty()) return false;
    if (cell.find_first_not_of('*') == std::string_view::npos ||
        cell.find_first_not_of('>') == std::string_view::npos) {
        value = scale.full_scale;
        return true;
    }
    if (cell.find_first_not_of('<') == std::string_view::npos) {
        value = 0.0;
        return true;
    }
    // A whole number right-aligned in the cell: blanks, then at least one digit.
    const std::size_t first_digit = cell.find_first_not_of(' ');
    if (first_digit == std::string_view::npos) return false;
    std::uint64_t whole = 0;
    for (const char c : cell.substr(first_digit)) {
        if (c < '0' || c > '9') return false;
        whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
    }
    value = static_cast<double>(whole);
    return true;
}

int report_row_error(std::string_view matrix, std::int32_t row, std::string_view what) {
    char number[16];
    std::snprintf(number, sizeof number, "%d", row);
    base::report_error(std::string(matrix) + ", grid row " + number + ": " + std::string(what));
    return base::status::bad_input;
}

}  // namespace plot
