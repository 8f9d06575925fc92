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
#include "base/standard_descriptors.h"
#include "plot/field_drawing.h"
#include "plot/picture.h"

namespace plot {
namespace {

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Names the report that was not found and the option that makes coilfreq write it, then gives back
// bad_input so that a caller can report and return in one statement.
int missing_report(std::string_view report, std::string_view source_name, std::string_view option) {
    base::report_error("No " + std::string(report) + " in " + std::string(source_name) + "; set " +
                       std::string(option) + " and run coilfreq again");
    return base::status::bad_input;
}

// Failures of run() from the opening of the input onward leave through here with their exit code;
// command line mistakes found before that go through refuse_command_line instead.
int stop(int code) { return base::stop_run({}, code); }

}  // namespace

// Looks for the room report, the border matrix and the voltage matrix in that order. On success
// both streams are left ready for the row readers: source just past the voltage heading, with that
// place kept in reports.voltage_rows, and border_source just past the border heading. Code that
// moves either stream before draw_field must put it back.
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
        // The first stream has already found these same headings, so a failure here means the name
        // does not give the same bytes twice. A pipe does this: what one stream has read is gone
        // for the other, and a position in it cannot be kept.
        base::report_error("File " + std::string(source_name) + " cannot be read twice over; give a file, not a pipe");
        return base::status::bad_input;
    }
    return base::status::ok;
}

// Reads the whole border matrix once, keeping only two maxima, and then returns border_source to
// its first row, since draw_field reads the same rows again. The window is set only when every row
// was read and the position was restored.
int find_electrodes_window(std::FILE* border_source, const RoomFacts& room, Window& window) {
    std::fpos_t first_row{};
    if (std::fgetpos(border_source, &first_row) != 0) return base::status::bad_input;
    const std::int32_t columns = room.radial_points;
    const std::int32_t rows = room.height_points;
    std::int32_t outermost = -1;  // column
    std::int32_t highest = -1;    // row
    for (std::int32_t row = rows - 1; row >= 0; --row) {
        // The floor, the ceiling and the wall column are part of the room; counting their held
        // points would stretch the window to the whole room. Their rows are still read, because
        // the stream has to pass over them. Column 0 does count, so a conductor on the axis is
        // seen.
        const bool room_row = row == 0 || row == rows - 1;
        const int status = read_border_row(border_source, columns, row, [&](std::int32_t column, bool held) {
            if (!held || room_row || column == columns - 1) return;
            // The two maxima are independent: held points at column 30, row 5 and at column 12,
            // row 40 give outermost 30 and highest 40, though that corner itself may be free. If
            // no point qualifies both stay at -1, which window_around turns into the whole room.
            outermost = std::max(outermost, column);
            highest = std::max(highest, row);
        });
        if (status != base::status::ok) return status;
    }
    if (std::fsetpos(border_source, &first_row) != 0) return base::status::bad_input;
    window = window_around(outermost, highest, columns, rows);
    return base::status::ok;
}

namespace {

// The results coilfreq writes after the voltage matrix, "Secondary lumped C= 12.35 pF" and "Resonant
// frequency= 159.2 kHz": their values, read from where the matrix ends to the end of the file.
void read_results(std::FILE* source, RunTitle& title) {
    constexpr std::string_view capacitance_lead = "Secondary lumped C= ";
    constexpr std::string_view frequency_lead = "Resonant frequency= ";
    // Bounds the memory a long line can take: characters past the 64th are dropped up to the
    // newline. Both leads are 20 characters long, so 44 remain for a value.
    constexpr std::size_t longest_kept = 64;
    std::string line;
    for (int got = std::getc(source); got != EOF; got = std::getc(source)) {
        if (got != '\n') {
            if (line.size() < longest_kept) line.push_back(static_cast<char>(got));
            continue;
        }
        // The first matching line wins, as a field already filled is not overwritten. The unit
        // stays in the text: "Secondary lumped C= 12.35 pF" gives "12.35 pF".
        if (title.capacitance.empty() && line.starts_with(capacitance_lead)) {
            title.capacitance = line.substr(capacitance_lead.size());
        } else if (title.frequency.empty() && line.starts_with(frequency_lead)) {
            title.frequency = line.substr(frequency_lead.size());
        }
        line.clear();
    }
}

}  // namespace

// Expects the streams where find_reports, or find_electrodes_window after it, left them. Only
// source is moved back between the tracing and the painting; border_source is never repositioned
// here, so its rows can be read through just once. On failure the picture is left unfinished, and
// the caller must not commit it.
int draw_field(std::FILE* source, std::FILE* border_source, const FieldReports& reports, std::string_view source_name,
               std::FILE* picture) {
    const PictureLayout layout = lay_out_picture(reports.room, reports.window);
    // The rows are read from the ceiling down as the passes ask for them: the voltage matrix from `source`,
    // the border matrix in step from `border_source`.
    FieldRows field;
    // These are the sides of the full grid, not of the window: the readers need the true row width
    // and row count to keep their place in the file.
    field.columns = reports.room.radial_points;
    field.rows = reports.room.height_points;
    field.full_scale = reports.scale.full_scale;
    // Both readers capture local variables by reference, so field must not be kept beyond this
    // call.
    field.voltages = [&](std::int32_t row, const std::function<void(std::int32_t, double)>& take) {
        return read_voltage_row(source, reports.scale, field.columns, row, take);
    };
    field.held = [&](std::int32_t row, const std::function<void(std::int32_t, bool)>& take) {
        return read_border_row(border_source, field.columns, row, take);
    };
    write_picture_start(picture, layout, source_name);
    std::vector<std::vector<std::pair<double, double>>> label_places;
    if (trace_equipotentials(field, layout, picture, label_places) != base::status::ok) {
        return base::status::bad_input;
    }
    RunTitle title{std::string(source_name), {}, {}};
    // Has to stand between the two passes: it starts where the tracing left source, after the
    // voltage rows, and the repositioning below gives that place up.
    read_results(source, title);
    // Reading the results ran source to its end; a successful fsetpos also clears the end-of-file
    // mark, so the painting can read the voltage rows again.
    if (std::fsetpos(source, &reports.voltage_rows) != 0) {
        base::report_error("File " + std::string(source_name) + " cannot be read twice over; give a file, not a pipe");
        return base::status::bad_input;
    }
    std::vector<Box> painted;
    if (paint_electrodes(field, layout, picture, painted) != base::status::ok) {
        return base::status::bad_input;
    }
    // Compared by size rather than by the region asked for, since the window around the electrodes
    // can itself come out as the whole room.
    const bool whole_room = layout.columns == reports.room.radial_points && layout.rows == reports.room.height_points;
    // The labels can be placed only now, because they must keep clear of the boxes that the
    // painting has just collected.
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
    // Before any file is opened: a closed standard descriptor would otherwise be the first one opened.
    base::hold_closed_standard_descriptors();
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs(help_text, stdout);
        return exit_code::ok;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        // The literals are joined at compile time, so COILFREQ_VERSION must be defined as a quoted
        // string.
        std::fputs("coilfreq-plot " COILFREQ_VERSION "\n", stdout);
        return exit_code::ok;
    }
    // "--region coil|room" (or "--region=coil|room") may come before the file names.
    Region region = Region::coil;
    // Index of the output file's name in argv: 1 without the option, 2 after "--region=room", 3
    // after "--region room".
    int first_name = 1;
    // Matches on the prefix alone, so that a bare "--region" or a misspelling such as "--regions"
    // leaves value empty and is refused instead of being opened as a file.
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
    // For "coilfreq-plot --region room run.txt out.svg" argc is 5 and first_name 3, which leaves 2
    // names.
    const int names = argc - first_name;
    if (names < 1 || names > 2) return refuse_command_line();
    const std::string source_name = argv[first_name];
    // The order of the test matters: with one name, argv[first_name + 1] is the null pointer that
    // ends argv, and must not become a string_view.
    const bool to_screen = names < 2 || std::string_view(argv[first_name + 1]) == "-";
    const std::string picture_name = to_screen ? "-" : argv[first_name + 1];

    // Two streams on one file, each with its own position, let the border and voltage matrices be
    // read row by row in step without holding either in memory.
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
    // Compares the files themselves, not their names, so "./run.txt" or a link to the input is
    // caught too. When the picture does not exist yet the result is false, and same_error takes
    // the error instead of an exception.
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
    // For standard output both tests are needed: fflush reports the last buffered bytes, while
    // ferror still shows a write that failed earlier in the drawing.
    const bool written = to_screen ? std::fflush(stdout) == 0 && std::ferror(stdout) == 0 : picture_file.commit();
    if (!written) {
        base::report_error("The picture could not be written to " +
                           (to_screen ? std::string("standard output") : picture_name));
        return stop(exit_code::picture_not_written);
    }
    return exit_code::ok;
}

}  // namespace plot
