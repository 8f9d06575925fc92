// coilfreq-plot's one run: the command line, the two passes over a coilfreq output file, the picture
// file and the exit status. Only a few rows of the field are held at any time.
#pragma once

#include <cstdio>
#include <string_view>

#include "base/status.h"
#include "plot/field_drawing.h"
#include "plot/picture.h"
#include "plot/report_reader.h"

namespace plot {

namespace exit_code {
inline constexpr int ok = base::exit_code::ok;
inline constexpr int bad_command_line = base::exit_code::bad_command_line;
inline constexpr int input_not_opened = base::exit_code::input_not_opened;  // the coilfreq output file
inline constexpr int picture_not_written = 3;  // the SVG file could not be opened or written
inline constexpr int reports_unusable = 4;     // a report is missing, or does not read
}  // namespace exit_code

// The three reports of one coilfreq output file, found.
struct FieldReports {
    RoomFacts room;
    VoltageScale scale;
    std::fpos_t voltage_rows{};  // where the voltage matrix's first row starts in `source`
    Window window;               // the part of the room drawn; zero sides: the whole room
};

// What the picture shows: the electrodes with a margin around them, or the whole room.
enum class Region { coil, room };

// The window around the electrodes: every held point that is not the floor, the ceiling or the wall
// (the secondary, the terminal, the primary and the ground lead), with a margin of a third of their
// larger extent on the far sides (at least three steps), cut at the wall and the ceiling. The axis and
// the floor are always in it. Reads the border matrix from `border_source`, standing at its first row,
// and leaves it there. The whole room when nothing but the room is held. Returns base::status::ok, or
// base::status::bad_input after its lines when a row does not read.
int find_electrodes_window(std::FILE* border_source, const RoomFacts& room, Window& window);

// Finds and reads the room report, the border matrix heading and the voltage matrix heading of the
// coilfreq output file `source_name`, opened twice from its start: `source` ends at the voltage matrix's
// first row, `border_source` at the border matrix's. Returns base::status::ok, or after its lines
// base::status::bad_input when a report is missing or does not read; a missing report's line says which
// option writes it.
int find_reports(std::FILE* source, std::FILE* border_source, std::string_view source_name, FieldReports& reports);

// Draws the field into `picture` in two passes over the matrices, each stepping from the ceiling row
// down: the equipotential lines, from `source` alone; then the electrodes, `source` going back to the
// voltage matrix while `border_source` keeps pace in the border matrix. Returns base::status::ok, or
// base::status::bad_input after its lines when a matrix row does not read (the picture is then cut short).
int draw_field(std::FILE* source, std::FILE* border_source, const FieldReports& reports, std::string_view source_name,
               std::FILE* picture);

// The whole program: "coilfreq-plot [--region coil|room] OUTPUT_FILE [SVG_FILE]", or "--help" or
// "--version" alone; the picture goes to standard output when SVG_FILE is missing or "-". A picture file
// that could not be finished is removed.
int run(int argc, char** argv);

}  // namespace plot
