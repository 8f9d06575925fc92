// The picture of a design (see the header): the grid's rows handed to coilfreq-plot's drawing, the words and
// the unit the builder's.
#include "design/design_picture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/output_file.h"
#include "design/design_output.h"
#include "design/units.h"
#include "plot/field_drawing.h"
#include "plot/picture.h"

namespace design {
namespace {

// The legend's note on the conductors, four lines of at most 40 characters.
const std::vector<std::string> shapes_note = {"The top loads are true solids of",
                                              "revolution: a toroid keeps its hole.",
                                              "The field is the exact solution on", "the ladder's finest grid."};

}  // namespace

// Both arrays are row-major: the point at row r and column c sits at r * columns + c. Every
// failure, from a grid that does not fit to a drawing that breaks off, comes back as an empty
// string, so a caller tests for that before writing anything.
std::string picture_svg(const Description& description, const DesignGrid& built, const std::vector<double>& field,
                        const PictureFigures& figures) {
    const base::Grid& grid = built.grid;
    const std::int32_t columns = grid.radial_points;
    const std::int32_t rows = grid.height_points;
    const std::size_t points = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    // The callbacks below walk raw pointers through both arrays with no check of their own, so
    // this test is what keeps them in range.
    if (columns < 2 || rows < 2 || field.size() != points || built.conductor.size() != points) return "";

    // The window: every conductor but the room, with coilfreq-plot's margin.
    std::int32_t outermost = -1, highest = -1;
    for (std::int32_t r = 0; r < rows; ++r) {
        for (std::int32_t c = 0; c < columns; ++c) {
            const Conductor conductor =
                built.conductor[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) +
                                static_cast<std::size_t>(c)];
            // The room's points are left out because they would stretch the window to the walls.
            // The callback `held` further down does count them as conductor. With nothing but the
            // room on the grid, both maxima stay at -1 and go to window_around like that.
            if (conductor == Conductor::none || conductor == Conductor::room) continue;
            outermost = std::max(outermost, c);
            highest = std::max(highest, r);
        }
    }
    const double step = static_cast<double>(grid.step);
    const plot::RoomFacts room{step, columns, rows, ""};
    const plot::PictureLayout layout =
        plot::lay_out_picture(room, plot::window_around(outermost, highest, columns, rows),
                              {unit_name(description.unit), metres_per(description.unit)});

    // The two callbacks hold references to the arrays and counts of this function, so
    // `rows_of_field` must not outlive the call. Each hands over one row on request, column by
    // column, and returns 0 for success.
    plot::FieldRows rows_of_field;
    rows_of_field.columns = columns;
    rows_of_field.rows = rows;
    rows_of_field.full_scale = 1.0;
    rows_of_field.voltages = [&](std::int32_t row, const std::function<void(std::int32_t, double)>& take) {
        const double* values = field.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(columns);
        for (std::int32_t c = 0; c < columns; ++c) take(c, values[c]);
        return 0;
    };
    rows_of_field.held = [&](std::int32_t row, const std::function<void(std::int32_t, bool)>& take) {
        const Conductor* conductors =
            built.conductor.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(columns);
        for (std::int32_t c = 0; c < columns; ++c) take(c, conductors[c] != Conductor::none);
        return 0;
    };

    // Only the counts are compared: a layout with as many columns and rows as the grid shows all
    // of it, and the subtitle says so.
    const bool whole_room = layout.columns == columns && layout.rows == rows;
    // The file's own name, without its folders, keeps the title inside the picture.
    const std::size_t slash = description.file_name.find_last_of('/');
    // "coils/small.txt" gives "small.txt"; a name with no slash is used as it is.
    const std::string name =
        slash == std::string::npos ? description.file_name : description.file_name.substr(slash + 1);
    plot::PictureWords words;
    words.document_title = "coilfreq-design: " + description.file_name;
    words.title = name + ": tune to " +
                  value_with_bar(figures.tune_frequency_Hz, figures.tune_frequency_error_Hz, "Hz") + ", C total " +
                  value_with_bar(figures.capacitance_total_F, figures.capacitance_total_error_F, "F");
    words.subtitle = "the finest grid, " + std::to_string(columns) + " by " + std::to_string(rows) + " points, step " +
                     length_text(step, description.unit) +
                     (whole_room ? ", the whole room" : ", around the conductors");
    words.terminal_note = shapes_note;

    // open_memstream allocates the buffer and sets both variables, but they are dependable only
    // after a flush or close. Hence fclose comes before the copy, whatever draw_rows returned, and
    // the buffer is released with free afterwards.
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    if (out == nullptr) return "";
    const plot::RunTitle title{description.file_name, {}, {}};
    const int status = plot::draw_rows(rows_of_field, layout, room, title, description.file_name, words, out);
    const bool closed = std::fclose(out) == 0;
    std::string svg;
    if (status == 0 && closed && buffer != nullptr) svg.assign(buffer, size);
    std::free(buffer);
    return svg;
}

bool write_picture(const std::string& svg, const std::string& file, std::string& problem) {
    base::OutputFile output(file);
    if (!output.open()) {
        problem = "cannot write the picture " + file;
        return false;
    }
    // The order matters: a short write skips commit, so a partial picture is not put in place. An
    // empty `svg` passes the length test, 0 against 0, and goes on to commit.
    if (std::fwrite(svg.data(), 1, svg.size(), output.stream()) != svg.size() || !output.commit()) {
        problem = "cannot write the picture " + file + " whole";
        return false;
    }
    return true;
}

}  // namespace design
