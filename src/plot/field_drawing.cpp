// The field drawn from its rows (see the header): marching squares strip by strip for the lines, runs of
// blocks of one paint for the electrodes.
#include "plot/field_drawing.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/number_text.h"
#include "base/status.h"
#include "plot/contours.h"

namespace plot {
namespace {

void put(std::FILE* out, std::string_view text) { std::fwrite(text.data(), 1, text.size(), out); }

// One row of drawn blocks, grid rows low_row to high_row: runs of neighbouring blocks of one paint
// become one rectangle, clipped to the room so that the floor, ceiling and wall are half a step thick.
void paint_block_row(std::FILE* picture, const PictureLayout& layout, const std::vector<double>& highest,
                     double full_scale, std::int32_t low_row, std::int32_t high_row, std::vector<Box>& painted) {
    const double half = layout.cell / 2.0;
    double y_top = std::max(layout.y_of(high_row) - half, layout.y_of(layout.rows - 1));
    double y_bottom = std::min(layout.y_of(low_row) + half, layout.y_of(0));
    if (y_bottom - y_top < least_electrode_pixels) {
        // The floor row grows upward, every other row downward.
        if (low_row == 0) {
            y_top = y_bottom - least_electrode_pixels;
        } else {
            y_bottom = y_top + least_electrode_pixels;
        }
    }
    const std::size_t blocks = highest.size();
    std::string text;
    for (std::size_t first = 0; first < blocks;) {
        if (highest[first] < 0.0) {
            ++first;
            continue;
        }
        const Paint paint = electrode_paint(highest[first] / full_scale);
        std::size_t end = first + 1;
        while (end < blocks && highest[end] >= 0.0 && electrode_paint(highest[end] / full_scale) == paint) ++end;
        const std::int64_t block = layout.block;
        const auto first_column = static_cast<std::int32_t>(static_cast<std::int64_t>(first) * block);
        const auto last_column = static_cast<std::int32_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(end) * block, layout.columns) - 1);
        const double x_left = std::max(layout.x_of(first_column) - half, layout.x_of(0));
        double x_right = std::min(layout.x_of(last_column) + half, layout.x_of(layout.columns - 1));
        // Thin parts are widened toward the wall (at the wall, toward the axis) rather than lost.
        double x_from = x_left;
        if (x_right - x_from < least_electrode_pixels) {
            x_right = x_from + least_electrode_pixels;
            if (x_right > layout.x_of(layout.columns - 1)) {
                x_right = layout.x_of(layout.columns - 1);
                x_from = x_right - least_electrode_pixels;
            }
        }
        painted.push_back({x_from, y_top, x_right - x_from, y_bottom - y_top});
        text += "<rect class=\"";
        text += paint.kind;
        text += "\" x=\"" + pixels(x_from) + "\" y=\"" + pixels(y_top) + "\" width=\"" + pixels(x_right - x_from) +
                "\" height=\"" + pixels(y_bottom - y_top) + "\" fill=\"" + colour_text(paint.rgb) + "\"/>\n";
        first = end;
    }
    put(picture, text);
}

// Every point of a path ("M x y L x y ..."), added to `points`.
void add_path_points(const std::string& path, std::vector<std::pair<double, double>>& points) {
    const char* at = path.c_str();
    while (*at == 'M' || *at == 'L') {
        char* end = nullptr;
        const double x = std::strtod(at + 1, &end);
        const double y = std::strtod(end, &end);
        points.emplace_back(x, y);
        at = end;
    }
}

// First pass: the lines at every tenth of the terminal's potential, one path per level and strip; each
// point of its paths is a place where its level's label may go.
}  // namespace

int trace_equipotentials(const FieldRows& field, const PictureLayout& layout, std::FILE* picture,
                         std::vector<std::vector<std::pair<double, double>>>& label_places) {
    const std::int32_t columns = layout.columns;
    const std::int32_t rows = layout.rows;
    const std::int32_t block = layout.block;
    const auto nodes = static_cast<std::size_t>(node_count(columns, block));
    std::vector<double> x(nodes);
    for (std::size_t node = 0; node < nodes; ++node) {
        x[node] = layout.x_of(node_point(static_cast<std::int32_t>(node), columns, block));
    }
    std::vector<double> upper(nodes);
    std::vector<double> lower(nodes);
    // The tenths in matrix units: k · 10^(i−1), exact in double.
    const double tenth = field.full_scale / 10.0;
    label_places.assign(last_tenth - first_tenth + 1, {});

    put(picture,
        "<g id=\"equipotentials\" fill=\"none\" stroke-width=\"1.2\" stroke-linejoin=\"round\" "
        "stroke-linecap=\"round\">\n");
    bool have_upper = false;
    std::int32_t upper_row = 0;
    std::string path;
    // Rows above the window are read past; columns beyond it are not kept.
    for (std::int32_t row = field.rows - 1; row >= 0; --row) {
        const bool traced = row < rows && node_of_point(row, rows, block) >= 0;
        const int status = field.voltages(row, [&](std::int32_t column, double value) {
            if (!traced || column >= columns) return;
            const std::int32_t node = node_of_point(column, columns, block);
            if (node >= 0) lower[static_cast<std::size_t>(node)] = value;
        });
        if (status != base::status::ok) return status;
        if (!traced) continue;
        if (have_upper) {
            const Strip strip{upper.data(), lower.data(), x.data(), nodes, layout.y_of(upper_row), layout.y_of(row)};
            for (int k = first_tenth; k <= last_tenth; ++k) {
                path.clear();
                trace_strip(strip, k * tenth, path);
                if (path.empty()) continue;
                add_path_points(path, label_places[static_cast<std::size_t>(k - first_tenth)]);
                const double fraction = k / 10.0;
                put(picture, "<path class=\"equipotential\" data-level=\"" + base::format_fixed(fraction, 1) +
                                 "\" stroke=\"" + colour_text(ramp_colour(fraction)) + "\" d=\"" + path + "\"/>\n");
            }
        }
        std::swap(upper, lower);
        upper_row = row;
        have_upper = true;
    }
    put(picture, "</g>\n");
    return base::status::ok;
}

// Second pass: the held points, block by block, each painted by the highest potential held in it so
// that a secondary or a terminal one point thin still shows beside the grounded parts.
int paint_electrodes(const FieldRows& field, const PictureLayout& layout, std::FILE* picture,
                     std::vector<Box>& painted) {
    const std::int32_t columns = layout.columns;
    const std::int32_t rows = layout.rows;
    const std::int32_t block = layout.block;
    const auto blocks = static_cast<std::size_t>((static_cast<std::int64_t>(columns) + block - 1) / block);
    constexpr double nothing_held = -1.0;
    std::vector<double> highest(blocks, nothing_held);
    std::vector<bool> held(static_cast<std::size_t>(columns));

    // Crisp edges: rows of cells meet without the pale seams of antialiasing.
    put(picture, "<g id=\"electrodes\" stroke=\"none\" shape-rendering=\"crispEdges\">\n");
    std::int32_t block_top = rows - 1;
    for (std::int32_t row = field.rows - 1; row >= 0; --row) {
        const bool shown = row < rows;
        int status = field.held(row, [&](std::int32_t column, bool is_held) {
            if (shown && column < columns) held[static_cast<std::size_t>(column)] = is_held;
        });
        if (status != base::status::ok) return status;
        status = field.voltages(row, [&](std::int32_t column, double value) {
            if (!shown || column >= columns || !held[static_cast<std::size_t>(column)]) return;
            double& block_highest = highest[static_cast<std::size_t>(column / block)];
            block_highest = std::max(block_highest, value);
        });
        if (status != base::status::ok) return status;
        if (!shown) continue;
        // Blocks start at rows 0, block, 2·block, ...: a row of them is complete at its lowest row.
        if (row % block == 0) {
            paint_block_row(picture, layout, highest, field.full_scale, row, block_top, painted);
            std::fill(highest.begin(), highest.end(), nothing_held);
            block_top = row - 1;
        }
    }
    put(picture, "</g>\n");
    return base::status::ok;
}

int draw_rows(const FieldRows& field, const PictureLayout& layout, const RoomFacts& room, const RunTitle& title,
              std::string_view source_name, const PictureWords& words, std::FILE* picture) {
    write_picture_start(picture, layout, source_name, words);
    std::vector<std::vector<std::pair<double, double>>> label_places;
    int status = trace_equipotentials(field, layout, picture, label_places);
    if (status != base::status::ok) return status;
    std::vector<Box> painted;
    status = paint_electrodes(field, layout, picture, painted);
    if (status != base::status::ok) return status;
    const bool whole_room = layout.columns == field.columns && layout.rows == field.rows;
    write_picture_end(picture, layout, room, title, place_line_labels(label_places, layout, painted), whole_room,
                      words);
    return base::status::ok;
}

}  // namespace plot
