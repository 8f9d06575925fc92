// Terminal shape language: a pen traces the terminal's outline in the (radius, height) half-plane and every
// stroke fills the grid rows it crosses solid from the axis out to the stroke. It only ever sets points to
// the terminal's potential; it never clears one and never writes outside the grid, whatever the input.
#include "geometry/terminal_shape.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>

#include "base/number_text.h"
#include "base/status.h"
#include "input/token_reader.h"
#include "input/value_readers.h"

namespace geometry {
namespace {

constexpr const char* command_prompt = "terminal data (ARC/DONE/HELP/LINE/LINEH/LINEV/Q)";

constexpr const char* help_text =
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

constexpr float degrees_to_radians = 0.017453292f;
// Angles closer than this give a circle of (nearly) infinite radius: the arc would be a straight line.
constexpr double least_angle_difference = 0.00001;
constexpr double meters_per_inch = 0.0254;

// The pen, in absolute heights above the floor and distances from the axis.
struct Pen {
    float radius = 0.0f;
    float height = 0.0f;
};

struct Drawing {
    base::Grid& grid;
    const float base_height;  // heights the user types are relative to this one
    Pen pen;
};

// Inclusive run of row or column indices; empty when first > last.
struct Span {
    int first = 0;
    int last = -1;
};

// The grid line nearest to a length, trunc((x + step/2) / step), kept in double: the length may be far
// outside the grid (the terminal base height is unbounded), so it is only turned into an int once it has
// been limited to the grid by clamp_span.
double grid_line(double length, float step) {
    const double s = static_cast<double>(step);
    return std::trunc((length + s / 2.0) / s);
}

// The indices first..last that lie within lowest..highest. A NaN end gives an empty span.
Span clamp_span(double first, double last, int lowest, int highest) {
    if (!(first <= last)) return {};
    if (first < lowest) first = lowest;
    if (last > highest) last = highest;
    if (!(first <= last)) return {};
    return {static_cast<int>(first), static_cast<int>(last)};
}

// Holds columns of one row at the terminal's potential. The span lies inside the grid.
void set_points(base::Grid& grid, int row, Span columns) {
    float* voltage_row = grid.voltage_rows[static_cast<std::size_t>(row)];
    std::int32_t* guard_row = grid.guard_rows[static_cast<std::size_t>(row)];
    for (int c = columns.first; c <= columns.last; ++c) {
        voltage_row[c] = 1.0f;
        guard_row[c] = 1;
    }
}

// Columns 0..last_column of a row, limited to the last column inside the wall.
Span axis_to(const base::Grid& grid, double last_column) {
    return clamp_span(0.0, last_column, 0, grid.radial_points - 2);
}

// The heights a final height may take, relative to the base: from the pen up to the ceiling.
struct HeightBounds {
    float minimum;
    float maximum;
};

HeightBounds height_bounds(const Drawing& drawing) {
    const double base = static_cast<double>(drawing.base_height);
    const double pen_height = static_cast<double>(drawing.pen.height);
    const double ceiling_height = static_cast<double>(drawing.grid.ceiling_height);
    return {static_cast<float>(pen_height - base), static_cast<float>(ceiling_height - base)};
}

float absolute_height(const Drawing& drawing, float relative_height) {
    return static_cast<float>(static_cast<double>(relative_height) + static_cast<double>(drawing.base_height));
}

int fail(const char* message) {
    base::report_error(message);
    return base::status::bad_input;
}

// linev -> LINEV final_height
int draw_vertical_line(std::FILE* in, Drawing& drawing) {
    const HeightBounds bounds = height_bounds(drawing);
    float relative_height = 0.0f;
    if (input::read_length_in_range(in, "  final height", relative_height, bounds.minimum, bounds.maximum) !=
        base::status::ok)
        return fail("Error inputting final height for vertical line");
    const float final_height = absolute_height(drawing, relative_height);
    base::Grid& grid = drawing.grid;
    const Pen pen = drawing.pen;

    // The pen's own row was filled by whatever brought the pen there; the stroke fills the rows above it,
    // but never the ceiling row, which the room holds at 0.
    const Span columns = axis_to(grid, grid_line(static_cast<double>(pen.radius), grid.step));
    const Span rows = clamp_span(grid_line(static_cast<double>(pen.height), grid.step) + 1.0,
                                 grid_line(static_cast<double>(final_height), grid.step), 0, grid.height_points - 2);
    for (int i = rows.first; i <= rows.last; ++i) set_points(grid, i, columns);

    drawing.pen.height = final_height;
    return base::status::ok;
}

// lineh -> LINEH final_radius
int draw_horizontal_line(std::FILE* in, Drawing& drawing) {
    float final_radius = 0.0f;
    if (input::read_length_in_range(in, "  final radius", final_radius, 0.0f, drawing.grid.room_radius) !=
        base::status::ok)
        return fail("Error inputting final radius for horizontal line");
    base::Grid& grid = drawing.grid;
    const Pen pen = drawing.pen;

    // Only the pen's row, outward from the column beyond the pen's. The row and the start column are
    // limited to the grid: a base height outside the room, or a pen that an arc left beyond the axis,
    // would otherwise point outside the grid or into the neighbouring row.
    const Span row = clamp_span(grid_line(static_cast<double>(pen.height), grid.step),
                                grid_line(static_cast<double>(pen.height), grid.step), 0, grid.height_points - 1);
    const Span columns = clamp_span(grid_line(static_cast<double>(pen.radius), grid.step) + 1.0,
                                    grid_line(static_cast<double>(final_radius), grid.step), 0, grid.radial_points - 2);
    for (int i = row.first; i <= row.last; ++i) set_points(grid, i, columns);

    drawing.pen.radius = final_radius;
    return base::status::ok;
}

// line -> LINE final_height final_radius
int draw_line(std::FILE* in, Drawing& drawing) {
    const HeightBounds bounds = height_bounds(drawing);
    float relative_height = 0.0f;
    if (input::read_length_in_range(in, "  final height", relative_height, bounds.minimum, bounds.maximum) !=
        base::status::ok)
        return fail("Error inputting final height for line");
    float final_radius = 0.0f;
    if (input::read_length_in_range(in, "  final radius", final_radius, 0.0f, drawing.grid.room_radius) !=
        base::status::ok)
        return fail("Error inputting final radial distance for line");
    const float final_height = absolute_height(drawing, relative_height);
    base::Grid& grid = drawing.grid;
    const double s = static_cast<double>(grid.step);
    const double r0 = static_cast<double>(drawing.pen.radius);
    const double z0 = static_cast<double>(drawing.pen.height);
    const double r1 = static_cast<double>(final_radius);
    const double h = static_cast<double>(final_height);

    // r(i) = r0 + (r1 - r0) (i s - z0) / (h - z0). A row above the pen's exists only when h > z0, so the
    // divisor is never zero; a line to the pen's own height sets nothing at all.
    const Span rows = clamp_span(grid_line(z0, grid.step) + 1.0, grid_line(h, grid.step), 0, grid.height_points - 1);
    for (int i = rows.first; i <= rows.last; ++i) {
        const double stroke_radius = r0 + (r1 - r0) * (i * s - z0) / (h - z0);
        set_points(grid, i, axis_to(grid, grid_line(stroke_radius, grid.step)));
    }

    drawing.pen = {final_radius, final_height};
    return base::status::ok;
}

// The row's height above the floor as the arc-fit messages give it, in inches. The row may lie far
// below the floor, so it comes as a double.
std::string row_height_inches(double row, float step) {
    return base::format_fixed(row * static_cast<double>(step) / meters_per_inch, 6);
}

// How an arc's row relates to the room: its last column fits, passes the wall's neighbour (or is no
// number at all), or passes the axis.
enum class ArcRowFit { fits, beyond_wall, past_axis };

ArcRowFit arc_row_fit(double column, std::int32_t radial_points) {
    if (!std::isfinite(column) || column > radial_points - 2) return ArcRowFit::beyond_wall;
    if (column < 0.0) return ArcRowFit::past_axis;
    return ArcRowFit::fits;
}

// The first row of first..last (whole numbers held in doubles, so that a pen 1e30 m below the floor
// still has its rows) on which `holds` is false, given that it is false on a suffix of the rows only;
// none when it holds on all of them. Halving the interval between a row known to hold and one known not
// to hold takes at most about two thousand steps for any two doubles, so no row is walked one by one.
template <class Predicate>
std::optional<double> first_row_failing(double first, double last, Predicate holds) {
    if (!(first <= last)) return std::nullopt;
    if (!holds(first)) return first;
    if (holds(last)) return std::nullopt;
    double holding = first;
    double failing = last;
    for (;;) {
        const double middle = std::floor(std::midpoint(holding, failing));
        if (!(middle > holding && middle < failing)) return failing;
        (holds(middle) ? holding : failing) = middle;
    }
}

// The row below `row`. Beyond 2^53 consecutive rows are no longer apart by one in a double; the next
// double down is then the row below.
double row_below(double row) {
    const double below = row - 1.0;
    return below < row ? below : std::nextafter(row, -std::numeric_limits<double>::infinity());
}

// arc -> ARC final_height departure_degrees arrival_degrees
int draw_arc(std::FILE* in, Drawing& drawing) {
    const HeightBounds bounds = height_bounds(drawing);
    float relative_height = 0.0f;
    if (input::read_length_in_range(in, "  final height", relative_height, bounds.minimum, bounds.maximum) !=
        base::status::ok)
        return fail("Error inputting final height for arc\n");
    const float final_height = absolute_height(drawing, relative_height);
    float departure_degrees = 0.0f;
    if (input::read_real_in_range(in, "  angle of arc leaving current point", departure_degrees, 0.0f, 180.0f) !=
        base::status::ok)
        return fail("Error inputting departure angle for arc");
    float arrival_degrees = 0.0f;
    if (input::read_real_in_range(in, "  angle of arc arriving at destination point", arrival_degrees, 0.0f, 180.0f) !=
        base::status::ok)
        return fail("Error inputting arrival angle for arc");
    if (std::fabs(static_cast<double>(arrival_degrees) - static_cast<double>(departure_degrees)) <
        least_angle_difference) {
        base::report_error("Departure and arrival angles must differ by more than " +
                           base::format_fixed(least_angle_difference, 6) + " degrees");
        return base::status::bad_input;
    }

    base::Grid& grid = drawing.grid;
    const double s = static_cast<double>(grid.step);
    const double r0 = static_cast<double>(drawing.pen.radius);
    const double z0 = static_cast<double>(drawing.pen.height);
    const double h = static_cast<double>(final_height);

    // Headings are measured from the outward horizontal toward straight up. The cosines are taken of the
    // exact products; the radian values themselves are kept as 32-bit floats.
    const double radians_per_degree = static_cast<double>(degrees_to_radians);
    const double departure_product = static_cast<double>(departure_degrees) * radians_per_degree;
    const double arrival_product = static_cast<double>(arrival_degrees) * radians_per_degree;
    const double cd = std::cos(departure_product);
    const double ca = std::cos(arrival_product);
    const double d = static_cast<double>(static_cast<float>(departure_product));
    const double a = static_cast<double>(static_cast<float>(arrival_product));

    // A circle through the pen with heading d that reaches height h with heading a rises
    // R (cos d - cos a) between the two, so R = dz / (cd - ca); the centre lies e_z = k dz above the end
    // point, k = ca / (cd - ca). R is formed with the cosine farther from zero, the better conditioned one.
    const double k = ca / (cd - ca);
    const double rise = static_cast<double>(static_cast<float>(h - z0));
    const double centre_above_end = static_cast<double>(static_cast<float>(k * rise));
    const double half_pi = std::numbers::pi / 2.0;
    const double radius =
        std::fabs(half_pi - a) < std::fabs(half_pi - d) ? (centre_above_end + rise) / cd : centre_above_end / ca;
    const double centre_height = centre_above_end + rise + z0;
    const double centre_radius = static_cast<double>(static_cast<float>(r0 - radius * std::sin(d)));
    // An arc turning toward the wall (d > a) lies on the axis side of its centre.
    const bool toward_wall = d > a;

    // Distance of the circle from its centre's radius at a height; the clamp at 0 keeps rounding at the
    // circle's top or bottom from taking the root of a negative number.
    auto half_chord = [&](double height) {
        double q = radius * radius - (centre_height - height) * (centre_height - height);
        if (q < 0.0) q = 0.0;
        const double w = std::sqrt(q);
        return toward_wall ? -w : w;
    };

    // Every row from the one above the pen's to the last is tested; only rows inside the grid are set.
    // The last column at a row's height, trunc((w + s/2 + rc) / s), is monotone in the row below the
    // centre's height and monotone above it (each operation of it rounds monotonically), and so is
    // whether it still fits: rows below the floor, however many, are therefore searched, not walked.
    auto last_column = [&](double row) { return std::trunc((half_chord(row * s) + s / 2.0 + centre_radius) / s); };
    auto fits = [&](double row) { return arc_row_fit(last_column(row), grid.radial_points) == ArcRowFit::fits; };
    auto fail_at = [&](double row) {
        const std::string height = row_height_inches(row, grid.step);
        if (arc_row_fit(last_column(row), grid.radial_points) == ArcRowFit::beyond_wall) {
            base::report_error("The arc defined does not fit within the room at height " + height +
                               " inches from the ground\n");
        } else {
            base::report_error("The arc defined goes past the centerline at height " + height +
                               " inches from the ground\n");
        }
        return base::status::bad_input;
    };

    const double first_row = grid_line(z0, grid.step) + 1.0;
    const double last_row = std::min(static_cast<double>(grid.height_points - 1), grid_line(h, grid.step));
    const double last_below_floor = std::min(last_row, -1.0);
    if (first_row <= last_below_floor) {
        // The rows at or below the centre's height, then those above it: the two monotone pieces.
        const std::optional<double> above_centre =
            first_row_failing(first_row, last_below_floor, [&](double row) { return centre_height - row * s >= 0.0; });
        std::optional<double> failing;
        if (above_centre && *above_centre > first_row) {
            failing = first_row_failing(first_row, row_below(*above_centre), fits);
            if (!failing) failing = first_row_failing(*above_centre, last_below_floor, fits);
        } else {
            failing = first_row_failing(first_row, last_below_floor, fits);
        }
        if (failing) return fail_at(*failing);
    }
    const Span rows = clamp_span(first_row, last_row, 0, grid.height_points - 1);
    for (int i = rows.first; i <= rows.last; ++i) {
        const double column = last_column(i);
        if (arc_row_fit(column, grid.radial_points) != ArcRowFit::fits) return fail_at(i);
        set_points(grid, i, {0, static_cast<int>(column)});
    }

    drawing.pen = {static_cast<float>(centre_radius + half_chord(h)), final_height};
    return base::status::ok;
}

// done -> DONE
// Carries the terminal's potential down the axis to the top of the winding, from the two heights
// themselves; rows outside the grid are skipped.
void draw_axis_lead(base::Grid& grid, const base::CoilGeometry& coil) {
    const Span rows =
        clamp_span(grid_line(static_cast<double>(coil.secondary_top_height), grid.step),
                   grid_line(static_cast<double>(coil.terminal_base_height), grid.step), 0, grid.height_points - 1);
    for (int i = rows.first; i <= rows.last; ++i) set_points(grid, i, {0, 0});
}

}  // namespace

int read_terminal(std::FILE* in, base::Grid& grid, const base::CoilGeometry& coil) {
    Drawing drawing{grid, coil.terminal_base_height, {0.0f, coil.terminal_base_height}};
    bool drawn = false;
    char command[base::token_buffer_size];
    char command_upper[base::token_buffer_size];

    for (;;) {
        // End of input and the cancel token both end here: a terminal needs its DONE.
        if (input::read_string(in, command_prompt, command) != base::status::ok)
            return fail("Error inputting terminal shape data");
        const std::string_view word = input::to_upper_copy(command_upper, command);

        int result = base::status::ok;
        if (word == "DONE") {
            if (drawn) draw_axis_lead(grid, coil);
            std::fputs("Terminal input completed.\n", stdout);
            return base::status::ok;
        } else if (word == "ARC") {
            result = draw_arc(in, drawing);
        } else if (word == "LINEH") {
            result = draw_horizontal_line(in, drawing);
        } else if (word == "LINEV") {
            result = draw_vertical_line(in, drawing);
        } else if (word == "LINE") {
            result = draw_line(in, drawing);
        } else if (word == "HELP") {
            std::fputs(help_text, stdout);
            continue;
        } else {
            return fail("Invalid terminal definiton command was input");
        }
        if (result != base::status::ok) return result;
        drawn = true;
    }
}

}  // namespace geometry
