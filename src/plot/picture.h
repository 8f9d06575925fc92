// The picture: where every grid point lands in the SVG, the colours of the electrodes and the lines, and
// the fixed parts of the document (frame, axis, scale in meters, legend). It reads no file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plot/report_reader.h"

namespace plot {

// The room is drawn as large as fits a box this many pixels wide and high, in its true proportions.
inline constexpr double room_box_width = 800.0;
inline constexpr double room_box_height = 750.0;
// A grid with more steps on a side than this is drawn in square blocks of points, and its lines are
// traced through every block-th point: about one block or node per pixel at most, since finer detail
// would not show and would only swell the file.
inline constexpr std::int64_t most_nodes_per_side = 800;

// The unit of the ticks, the axes' names and the scale bar: metres for coilfreq-plot, the description's
// unit for coilfreq-design.
struct PictureUnit {
    std::string name = "m";
    double metres = 1.0;  // metres in one unit
};

struct PictureLayout {
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    double cell = 0.0;  // pixels from one grid point to the next
    double pixels_per_meter = 0.0;
    std::int32_t block = 1;  // grid points per side of a drawn block
    double left = 0.0;       // x of the axis (column 0)
    double top = 0.0;        // y of the ceiling row
    double width = 0.0;      // of the whole picture, in pixels
    double height = 0.0;
    double tick_meters = 0.0;  // metres between ticks and along the scale bar: a round length of the unit
    int tick_decimals = 0;     // decimals that write a multiple of it, in the unit, exactly
    PictureUnit unit;

    double x_of(std::int32_t column) const { return left + cell * column; }
    // Row 0 is the floor, at the bottom.
    double y_of(std::int32_t row) const { return top + cell * (rows - 1 - row); }
};

// The part of the grid a picture shows: columns 0 .. columns − 1 from the axis out, rows 0 .. rows − 1
// from the floor up. Zero sides mean the whole room.
struct Window {
    std::int32_t columns = 0;
    std::int32_t rows = 0;
};

// Lays out the window of the room: axis on the left, floor at the bottom, as large as fits the room's box;
// the legend in a column to its right; ticks at a round length of `unit`.
PictureLayout lay_out_picture(const RoomFacts& room, Window window = {}, const PictureUnit& unit = {});

// The window around the electrodes of a grid of `columns` by `rows`, from the outermost column and the highest
// row holding any (-1: none besides the room): a margin of a third of their larger extent on the far sides (at
// least three steps), at least half as wide as high, cut at the wall and the ceiling. The whole room (zero
// sides) when nothing but the room is held.
Window window_around(std::int32_t outermost_column, std::int32_t highest_row, std::int32_t columns, std::int32_t rows);

// Held points are painted at least this many pixels wide and high, so that a secondary, a terminal or the
// ground lead on the axis one point thin still shows on a grid of a million points.
inline constexpr double least_electrode_pixels = 2.0;

// The ticks along a side `extent` meters long (the last grid line): every round length from 0, and one
// more where the round length lies less than half a step beyond the last grid line (a wall at 2 m whose
// last line, 81 steps of 24.69 mm, falls at 1.99989 m); that tick is drawn on the last line.
std::int32_t tick_count(double extent, double tick_meters, double step);

// The largest of 1, 2 and 5 times a power of ten that is at most `at_most` (> 0), and the decimals that
// write its multiples: 0.75 gives 0.5 and 1 decimal; 3 gives 2 and none.
double round_length(double at_most, int& decimals);

// The grid points of a side of `count` that lines are traced through: every block-th one from 0, and
// always the last (the wall or the ceiling). Node n is grid point n·block, or count − 1 for the last.
std::int32_t node_count(std::int32_t count, std::int32_t block);
std::int32_t node_point(std::int32_t node, std::int32_t count, std::int32_t block);
// The node of grid point `point`, or −1 when lines are not traced through it.
std::int32_t node_of_point(std::int32_t point, std::int32_t count, std::int32_t block);

// How a held point is painted, from its potential as a fraction of the terminal's: grounded parts grey,
// the terminal red, the secondary's rising potential on the ramp from blue to red that the lines use too.
struct Paint {
    std::uint32_t rgb = 0;
    const char* kind = "";  // "ground", "secondary" or "terminal"
    bool operator==(const Paint& other) const { return rgb == other.rgb && std::string_view(kind) == other.kind; }
};
Paint electrode_paint(double fraction);
std::uint32_t ramp_colour(double fraction);
std::string colour_text(std::uint32_t rgb);  // "#rrggbb"

// Text made safe for XML character data and attribute values: markup characters escaped, control
// characters and bytes that are not UTF-8 replaced by '?'.
std::string xml_text(std::string_view text);

// A coordinate or length in pixels, as written into the SVG: two decimals.
std::string pixels(double value);

// What the title says of the run: its output file, and C and f as the file gives them ("12.35 pF",
// "159.2 kHz"; empty when the file holds none).
struct RunTitle {
    std::string source_name;
    std::string capacitance;
    std::string frequency;
};

// The title's first line: "results.txt: C = 12.35 pF, f = 159.2 kHz", or the file name alone.
std::string title_text(const RunTitle& title);

// A label on an equipotential line: its level (a tenth of the terminal's potential) where it is written.
struct LineLabel {
    int tenth = 0;
    double x = 0.0;
    double y = 0.0;
};

// A painted rectangle, in pixels.
struct Box {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// From the points where each level's line passes (candidates[k − 1] for the tenth k, in any order),
// one label per level that has a point inside the room's picture, each clear of the labels placed before
// it and of the painted electrodes: the outermost point that is clear, the highest level first.
std::vector<LineLabel> place_line_labels(const std::vector<std::vector<std::pair<double, double>>>& candidates,
                                         const PictureLayout& layout, const std::vector<Box>& electrodes = {});

// What another program puts in place of coilfreq-plot's words: the document's <title> ("coilfreq-plot: FILE"),
// the visible title and subtitle, and the legend's note on the terminal (at most four lines of 40
// characters). Empty fields keep coilfreq-plot's.
struct PictureWords {
    std::string document_title;
    std::string title;
    std::string subtitle;
    std::vector<std::string> terminal_note;
};

// The document's start (header, the title element, gradient, the room's background) and its end (the
// line labels, frame, axis, ticks and labels in the layout's unit, scale bar, legend, the visible title).
// Between them go the lines and the electrodes.
void write_picture_start(std::FILE* out, const PictureLayout& layout, std::string_view source_name,
                         const PictureWords& words = {});
void write_picture_end(std::FILE* out, const PictureLayout& layout, const RoomFacts& room, const RunTitle& title,
                       const std::vector<LineLabel>& labels, bool whole_room, const PictureWords& words = {});

}  // namespace plot
