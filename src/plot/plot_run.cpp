// coilfreq-plot: reads a finished coilfreq output file rather than solving the field again, so the
// picture shows exactly the field that gave the printed capacitance, costs no second relaxation, and
// holds two rows of nodes and one row of held flags instead of the grid's whole storage.
#include "plot/plot_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/number_text.h"
#include "base/output_file.h"
#include "plot/contours.h"
#include "plot/picture.h"

namespace plot {
namespace {

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

void put(std::FILE* out, std::string_view text) { std::fwrite(text.data(), 1, text.size(), out); }

int missing_report(std::string_view report, std::string_view source_name, std::string_view option) {
    base::report_error("No " + std::string(report) + " in " + std::string(source_name) + "; set " +
                       std::string(option) + " and run coilfreq again");
    return base::status::bad_input;
}

int stop(int code) {
    base::report_error("Program is stopped.");
    return code;
}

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
int trace_equipotentials(std::FILE* source, const FieldReports& reports, const PictureLayout& layout,
                         std::FILE* picture, std::vector<std::vector<std::pair<double, double>>>& label_places) {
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
    const double tenth = reports.scale.full_scale / 10.0;
    label_places.assign(last_tenth - first_tenth + 1, {});

    put(picture,
        "<g id=\"equipotentials\" fill=\"none\" stroke-width=\"1.2\" stroke-linejoin=\"round\" "
        "stroke-linecap=\"round\">\n");
    bool have_upper = false;
    std::int32_t upper_row = 0;
    std::string path;
    // Rows above the window are read past; columns beyond it are not kept.
    for (std::int32_t row = reports.room.height_points - 1; row >= 0; --row) {
        const bool traced = row < rows && node_of_point(row, rows, block) >= 0;
        const int status = read_voltage_row(source, reports.scale, reports.room.radial_points, row,
                                            [&](std::int32_t column, double value) {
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
int paint_electrodes(std::FILE* source, std::FILE* border_source, const FieldReports& reports,
                     const PictureLayout& layout, std::FILE* picture, std::vector<Box>& painted) {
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
    const std::int32_t room_columns = reports.room.radial_points;
    for (std::int32_t row = reports.room.height_points - 1; row >= 0; --row) {
        const bool shown = row < rows;
        int status = read_border_row(border_source, room_columns, row, [&](std::int32_t column, bool is_held) {
            if (shown && column < columns) held[static_cast<std::size_t>(column)] = is_held;
        });
        if (status != base::status::ok) return status;
        status = read_voltage_row(source, reports.scale, room_columns, row, [&](std::int32_t column, double value) {
            if (!shown || column >= columns || !held[static_cast<std::size_t>(column)]) return;
            double& block_highest = highest[static_cast<std::size_t>(column / block)];
            block_highest = std::max(block_highest, value);
        });
        if (status != base::status::ok) return status;
        if (!shown) continue;
        // Blocks start at rows 0, block, 2·block, ...: a row of them is complete at its lowest row.
        if (row % block == 0) {
            paint_block_row(picture, layout, highest, reports.scale.full_scale, row, block_top, painted);
            std::fill(highest.begin(), highest.end(), nothing_held);
            block_top = row - 1;
        }
    }
    put(picture, "</g>\n");
    return base::status::ok;
}

}  // namespace

int find_reports(std::FILE* source, std::FILE* border_source, std::string_view source_name, FieldReports& reports) {
    if (!skip_to_heading(source, room_heading)) {
        return missing_report("room report", source_name, "option 6 (room report) to 4 or more");
    }
    if (read_room_report(source, reports.room) != base::status::ok) return base::status::bad_input;
    if (!skip_to_heading(source, border_heading)) {
        return missing_report("border matrix", source_name, "option 8 (border matrix) to 1");
    }
    if (!skip_to_heading(source, voltage_heading)) {
        return missing_report("voltage matrix", source_name, "option 10 (voltage matrix) to 2 or more");
    }
    if (read_voltage_heading(source, reports.scale) != base::status::ok) return base::status::bad_input;
    // The second read position goes the same way to the same border matrix.
    if (std::fgetpos(source, &reports.voltage_rows) != 0 || !skip_to_heading(border_source, room_heading) ||
        !skip_to_heading(border_source, border_heading)) {
        base::report_error("File " + std::string(source_name) + " cannot be read twice over; give a file, not a pipe");
        return base::status::bad_input;
    }
    return base::status::ok;
}

int find_electrodes_window(std::FILE* border_source, const RoomFacts& room, Window& window) {
    std::fpos_t first_row{};
    if (std::fgetpos(border_source, &first_row) != 0) return base::status::bad_input;
    const std::int32_t columns = room.radial_points;
    const std::int32_t rows = room.height_points;
    std::int32_t outermost = -1;  // column
    std::int32_t highest = -1;    // row
    for (std::int32_t row = rows - 1; row >= 0; --row) {
        const bool room_row = row == 0 || row == rows - 1;
        const int status = read_border_row(border_source, columns, row, [&](std::int32_t column, bool held) {
            if (!held || room_row || column == columns - 1) return;
            outermost = std::max(outermost, column);
            highest = std::max(highest, row);
        });
        if (status != base::status::ok) return status;
    }
    if (std::fsetpos(border_source, &first_row) != 0) return base::status::bad_input;
    window = {};
    if (outermost < 0) return base::status::ok;
    // The field of a terminal reaches out about as far as the terminal stands high: the window keeps
    // a margin beyond the electrodes, and at least half as wide as it is high.
    const std::int32_t extent = std::max(outermost, highest);
    const std::int32_t margin = std::max<std::int32_t>(3, extent / 3);
    const std::int64_t window_rows = std::min<std::int64_t>(rows, std::int64_t{highest} + margin + 1);
    const std::int64_t window_columns =
        std::min<std::int64_t>(columns, std::max<std::int64_t>(std::int64_t{outermost} + margin + 1, window_rows / 2));
    window = {static_cast<std::int32_t>(window_columns), static_cast<std::int32_t>(window_rows)};
    return base::status::ok;
}

namespace {

// The results coilfreq writes after the voltage matrix, "Secondary lumped C= 12.35 pF" and "Resonant
// frequency= 159.2 kHz": their values, read from where the matrix ends to the end of the file.
void read_results(std::FILE* source, RunTitle& title) {
    constexpr std::string_view capacitance_lead = "Secondary lumped C= ";
    constexpr std::string_view frequency_lead = "Resonant frequency= ";
    constexpr std::size_t longest_kept = 64;
    std::string line;
    for (int got = std::getc(source); got != EOF; got = std::getc(source)) {
        if (got != '\n') {
            if (line.size() < longest_kept) line.push_back(static_cast<char>(got));
            continue;
        }
        if (title.capacitance.empty() && line.starts_with(capacitance_lead)) {
            title.capacitance = line.substr(capacitance_lead.size());
        } else if (title.frequency.empty() && line.starts_with(frequency_lead)) {
            title.frequency = line.substr(frequency_lead.size());
        }
        line.clear();
    }
}

}  // namespace

int draw_field(std::FILE* source, std::FILE* border_source, const FieldReports& reports, std::string_view source_name,
               std::FILE* picture) {
    const PictureLayout layout = lay_out_picture(reports.room, reports.window);
    write_picture_start(picture, layout, source_name);
    std::vector<std::vector<std::pair<double, double>>> label_places;
    if (trace_equipotentials(source, reports, layout, picture, label_places) != base::status::ok) {
        return base::status::bad_input;
    }
    RunTitle title{std::string(source_name), {}, {}};
    read_results(source, title);
    if (std::fsetpos(source, &reports.voltage_rows) != 0) {
        base::report_error("File " + std::string(source_name) + " cannot be read twice over; give a file, not a pipe");
        return base::status::bad_input;
    }
    std::vector<Box> painted;
    if (paint_electrodes(source, border_source, reports, layout, picture, painted) != base::status::ok) {
        return base::status::bad_input;
    }
    const bool whole_room = layout.columns == reports.room.radial_points && layout.rows == reports.room.height_points;
    write_picture_end(picture, layout, reports.room, title, place_line_labels(label_places, layout, painted),
                      whole_room);
    return base::status::ok;
}

namespace {

constexpr const char* usage_text =
    "Format:  coilfreq-plot [--region coil|room] output_filename [svg_filename]\n"
    "svg_filename defaults to the screen (stdout), as does -\n";

constexpr const char* help_text =
    "Usage: coilfreq-plot [--region coil|room] OUTPUT_FILE [SVG_FILE]\n"
    "       coilfreq-plot --help | --version\n"
    "Draws the field of a finished coilfreq run as an SVG picture: the equipotentials at every tenth of the\n"
    "terminal's potential, each labelled, over the electrodes, with the run's C and f in the title.\n"
    "OUTPUT_FILE is the run's output file; it must hold the room report (4 or more digits), the border\n"
    "matrix and the voltage matrix (scale exponent 2 or more). SVG_FILE defaults to standard output, as\n"
    "does -.\n"
    "  --region coil   the electrodes with a margin around them (the default)\n"
    "  --region room   the whole room, out to the wall and up to the ceiling\n"
    "  --help          this text\n"
    "  --version       the version\n"
    "See coilfreq-plot(1).\n";

int refuse_command_line() {
    base::report_error("Command line was not specified properly");
    base::report_error("Program is stopped.");
    std::fputs(usage_text, stdout);
    return exit_code::bad_command_line;
}

}  // namespace

int run(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs(help_text, stdout);
        return exit_code::ok;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::fputs("coilfreq-plot " COILFREQ_VERSION "\n", stdout);
        return exit_code::ok;
    }
    // "--region coil|room" (or "--region=coil|room") may come before the file names.
    Region region = Region::coil;
    int first_name = 1;
    if (argc > 1 && std::string_view(argv[1]).starts_with("--region")) {
        const std::string_view option = argv[1];
        std::string_view value;
        if (option == "--region" && argc > 2) {
            value = argv[2];
            first_name = 3;
        } else if (option.starts_with("--region=")) {
            value = option.substr(std::string_view("--region=").size());
            first_name = 2;
        }
        if (value == "coil") {
            region = Region::coil;
        } else if (value == "room") {
            region = Region::room;
        } else {
            return refuse_command_line();
        }
    }
    const int names = argc - first_name;
    if (names < 1 || names > 2) return refuse_command_line();
    const std::string source_name = argv[first_name];
    const bool to_screen = names < 2 || std::string_view(argv[first_name + 1]) == "-";
    const std::string picture_name = to_screen ? "-" : argv[first_name + 1];

    FileHandle source(std::fopen(source_name.c_str(), "r"), &std::fclose);
    FileHandle border_source(std::fopen(source_name.c_str(), "r"), &std::fclose);
    if (source == nullptr || border_source == nullptr) {
        base::report_error("File " + source_name + " could not be opened");
        return stop(exit_code::input_not_opened);
    }
    FieldReports reports;
    if (find_reports(source.get(), border_source.get(), source_name, reports) != base::status::ok) {
        return stop(exit_code::reports_unusable);
    }
    if (region == Region::coil &&
        find_electrodes_window(border_source.get(), reports.room, reports.window) != base::status::ok) {
        return stop(exit_code::reports_unusable);
    }
    // Opening the picture file empties it: never the file being read.
    std::error_code same_error;
    if (!to_screen && std::filesystem::equivalent(source_name, picture_name, same_error)) {
        base::report_error("Picture file " + picture_name + " is the output file itself");
        return stop(exit_code::bad_command_line);
    }
    // The picture is written under a temporary name and renamed into place once whole: a run stopped by a
    // bad row, a full disk or a signal leaves the previous picture as it was.
    base::OutputFile picture_file(picture_name);
    if (!to_screen && !picture_file.open()) {
        base::report_error("Picture file " + picture_name + " could not be opened");
        return stop(exit_code::picture_not_written);
    }
    std::FILE* picture = to_screen ? stdout : picture_file.stream();

    const int status = draw_field(source.get(), border_source.get(), reports, source_name, picture);
    if (status != base::status::ok) return stop(exit_code::reports_unusable);
    const bool written = to_screen ? std::fflush(stdout) == 0 && std::ferror(stdout) == 0 : picture_file.commit();
    if (!written) {
        base::report_error("The picture could not be written to " +
                           (to_screen ? std::string("standard output") : picture_name));
        return stop(exit_code::picture_not_written);
    }
    return exit_code::ok;
}

}  // namespace plot
