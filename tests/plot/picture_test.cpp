// The picture's geometry, colours and text: where points land, which points lines run through, and
// that nothing from a file name can break the XML.
#include "plot/picture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(Picture, RoundLengths) {
    struct Case {
        double at_most;
        double length;
        int decimals;
    };
    const std::vector<Case> cases = {
        {0.75, 0.5, 1},  {3.0, 2.0, 0},  {0.175, 0.1, 1},     {1.0, 1.0, 0},   {0.5, 0.5, 1},
        {10.0, 10.0, 0}, {9.99, 5.0, 0}, {2500.0, 2000.0, 0}, {0.03, 0.02, 2}, {2.5e-4, 2e-4, 4},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.at_most);
        int decimals = -1;
        EXPECT_DOUBLE_EQ(plot::round_length(test.at_most, decimals), test.length);
        EXPECT_EQ(decimals, test.decimals);
    }
}

TEST(Picture, LaysOutTheRoomAxisLeftFloorDown) {
    struct Case {
        const char* name;
        double step;
        std::int32_t columns;
        std::int32_t rows;
        double cell;
        std::int32_t block;
        double width;
        double height;
        double tick_meters;
    };
    const std::vector<Case> cases = {
        // The room fills a box of 800 by 750 px; the legend's column (30 px from the wall, 270 wide and 20
        // from the edge) adds 320 px, so the width is 80 + the room + 320. The height is 64 + the room + 80,
        // or 64 + the legend's 216 px (12 lines of 16 px, two breaks of 8 and 8 below) beside a flat room.
        // 122 steps up make the 750 px side; 81 steps across.
        {"the typical example", 0.02469, 82, 123, 750.0 / 122, 1, 400 + 81 * (750.0 / 122), 894, 0.5},
        {"eight by eight", 0.1, 8, 8, 750.0 / 7, 1, 1150, 894, 0.1},
        {"800 steps, one node each", 0.01, 801, 2, 1.0, 1, 1200, 280, 2.0},
        {"801 steps, every second point", 0.01, 802, 2, 800.0 / 801, 2, 1200, 280, 2.0},
        {"the tallest grid", 1e-7, 2, 10000001, 7.5e-5, 12500, 640, 894, 0.2},
        {"the widest grid", 1e-3, 6180341, 2, 800.0 / 6180340, 7726, 1200, 280, 1000.0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const plot::RoomFacts room{test.step, test.columns, test.rows, ""};
        const plot::PictureLayout layout = plot::lay_out_picture(room);
        EXPECT_DOUBLE_EQ(layout.cell, test.cell);
        EXPECT_EQ(layout.block, test.block);
        EXPECT_DOUBLE_EQ(layout.width, test.width);
        EXPECT_DOUBLE_EQ(layout.height, test.height);
        EXPECT_DOUBLE_EQ(layout.tick_meters, test.tick_meters);
        // The axis at the left margin, the floor row at the bottom of the room, the ceiling row at its top.
        EXPECT_DOUBLE_EQ(layout.x_of(0), 80.0);
        EXPECT_DOUBLE_EQ(layout.y_of(test.rows - 1), 64.0);
        EXPECT_DOUBLE_EQ(layout.y_of(0), 64.0 + test.cell * (test.rows - 1));
        // Whole in a browser window of 1200 by 900.
        EXPECT_LE(layout.width, 1200.0);
        EXPECT_LE(layout.height, 900.0);
    }
}

// The legend, from the document's end: every line of it inside the picture, and the note that the terminal
// is filled from the axis (so that a toroid drawn solid is not taken for a mistake). A line's width is taken as
// 0.6 of its font size a character, more than a sans-serif font's average letter (about 0.5 em), so a
// line that passes here does not run past the edge in any browser.
TEST(Picture, TheLegendFitsThePictureAndSaysHowTheTerminalIsFilled) {
    struct Case {
        const char* name;
        std::int32_t columns;
        std::int32_t rows;
    };
    const Case cases[] = {{"tall, like the typical coil", 82, 123}, {"square", 8, 8}, {"flat", 801, 3}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const plot::RoomFacts room{0.1, test.columns, test.rows, "100.0 m"};
        const plot::PictureLayout layout = plot::lay_out_picture(room);
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&buffer, &size);
        ASSERT_NE(out, nullptr);
        plot::write_picture_end(out, layout, room, {"results.txt", "17.44 pF", "170.4 kHz"}, {}, true);
        std::fclose(out);
        const std::string svg(buffer, size);
        std::free(buffer);
        const std::size_t start = svg.find("<g id=\"legend\">");
        ASSERT_NE(start, std::string::npos);
        const std::string legend = svg.substr(start, svg.find("</g>", start) - start);
        EXPECT_NE(legend.find(">The terminal is filled from the axis</text>"), std::string::npos);
        int lines = 0;
        for (std::size_t at = legend.find("<text "); at != std::string::npos; at = legend.find("<text ", at + 1)) {
            const double x = std::strtod(legend.c_str() + legend.find("x=\"", at) + 3, nullptr);
            const std::size_t font = legend.find("font-size=\"", at);
            const std::size_t open = legend.find('>', at) + 1;
            const double font_size =
                font != std::string::npos && font < open ? std::strtod(legend.c_str() + font + 11, nullptr) : 12.0;
            std::string content = legend.substr(open, legend.find("</text>", open) - open);
            for (std::size_t amp = content.find('&'); amp != std::string::npos; amp = content.find('&', amp + 1)) {
                content.replace(amp, content.find(';', amp) - amp + 1, "'");  // an entity is one letter
            }
            SCOPED_TRACE(content);
            EXPECT_LE(x + 0.6 * font_size * static_cast<double>(content.size()), layout.width);
            EXPECT_LE(std::strtod(legend.c_str() + legend.find("y=\"", at) + 3, nullptr), layout.height);
            ++lines;
        }
        EXPECT_GE(lines, 10);
    }
}

TEST(Picture, NodesEveryBlockAndAtTheWall) {
    struct Case {
        std::int32_t count;
        std::int32_t block;
        std::vector<std::int32_t> points;  // of the nodes, in order
    };
    const std::vector<Case> cases = {
        {4, 1, {0, 1, 2, 3}},
        {10, 4, {0, 4, 8, 9}},
        {9, 4, {0, 4, 8}},
        {2, 7, {0, 1}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.count) + " points in blocks of " + std::to_string(test.block));
        const std::int32_t nodes = plot::node_count(test.count, test.block);
        ASSERT_EQ(nodes, static_cast<std::int32_t>(test.points.size()));
        std::vector<std::int32_t> node_of(static_cast<std::size_t>(test.count), -1);
        for (std::int32_t node = 0; node < nodes; ++node) {
            const std::int32_t point = plot::node_point(node, test.count, test.block);
            EXPECT_EQ(point, test.points[static_cast<std::size_t>(node)]);
            node_of[static_cast<std::size_t>(point)] = node;
        }
        for (std::int32_t point = 0; point < test.count; ++point) {
            EXPECT_EQ(plot::node_of_point(point, test.count, test.block), node_of[static_cast<std::size_t>(point)])
                << "point " << point;
        }
    }
}

TEST(Picture, PaintsByPotential) {
    struct Case {
        double fraction;
        const char* colour;
        const char* kind;
    };
    const std::vector<Case> cases = {
        {0.0, "#707070", "ground"},    {-0.01, "#707070", "ground"},   {0.01, "#2d6baf", "secondary"},
        {0.5, "#784e70", "secondary"}, {0.75, "#9f3f50", "secondary"}, {1.0, "#c53030", "terminal"},
        {1.5, "#c53030", "terminal"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.fraction);
        const plot::Paint paint = plot::electrode_paint(test.fraction);
        EXPECT_EQ(plot::colour_text(paint.rgb), test.colour);
        EXPECT_STREQ(paint.kind, test.kind);
    }
}

TEST(Picture, TextIsSafeForXml) {
    struct Case {
        const char* name;
        std::string text;
        std::string safe;
    };
    const std::vector<Case> cases = {
        {"markup", "a<b & 'c' \"d\" >", "a&lt;b &amp; &apos;c&apos; &quot;d&quot; &gt;"},
        {"UTF-8 kept", "r\xc3\xa9sum\xc3\xa9 \xf0\x9f\x98\x80.txt", "r\xc3\xa9sum\xc3\xa9 \xf0\x9f\x98\x80.txt"},
        {"a byte that is not UTF-8", "\xff.txt", "?.txt"},
        {"control characters", std::string("tab\there\x01\x7f"), "tab?here??"},
        {"an encoded surrogate", "\xed\xa0\x80", "???"},
        {"U+FFFE", "\xef\xbf\xbe", "???"},
        {"cut short", "a\xe2\x82", "a??"},
        {"overlong", "\xc0\xaf", "??"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(plot::xml_text(test.text), test.safe);
    }
}

// The ticks reach the last grid line, and one more where its round length lies within half a step
// beyond it: the typical room's wall, 81 steps of 24.69 mm = 1.99989 m, still gets its 2 m tick.
TEST(Picture, TicksReachTheWallAndTheCeiling) {
    struct Case {
        const char* name;
        double extent;
        double tick;
        double step;
        std::int32_t count;
    };
    const std::vector<Case> cases = {
        {"wall a hair inside 2 m", 81 * 0.02469, 0.5, 0.02469, 5},
        {"wall on 2 m", 2.0, 0.5, 0.025, 5},
        {"wall more than half a step inside 2 m", 2.0 - 0.015, 0.5, 0.025, 4},
        {"ceiling between ticks", 1.1, 0.2, 0.1, 6},
        {"one tick", 0.05, 0.1, 0.05, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(plot::tick_count(test.extent, test.tick, test.step), test.count);
    }
}

// One label per level, on the outermost point of its line that lies inside the room's picture and clear
// of the labels already placed and of the electrodes, the highest level first.
TEST(Picture, PlacesLineLabelsClearOfEachOther) {
    const plot::RoomFacts room{0.1, 11, 11, ""};
    const plot::PictureLayout layout = plot::lay_out_picture(room);  // 80 px apart: x 80 to 880, y 64 to 864
    std::vector<std::vector<std::pair<double, double>>> candidates(9);
    candidates[8] = {{300.0, 400.0}, {200.0, 500.0}};  // 0.9: its outermost point
    candidates[7] = {{310.0, 405.0}, {250.0, 600.0}};  // 0.8: the outermost touches 0.9's label
    candidates[0] = {{890.0, 400.0}, {870.0, 300.0}};  // 0.1: beyond the wall, then too near it
    candidates[1] = {{500.0, 60.0}, {400.0, 70.0}};    // 0.2: above the ceiling, then too near it
    candidates[4] = {{700.0, 700.0}, {600.0, 200.0}};  // 0.5: on an electrode, then clear of it
    const std::vector<plot::Box> electrodes = {{690.0, 690.0, 40.0, 40.0}};
    const std::vector<plot::LineLabel> labels = plot::place_line_labels(candidates, layout, electrodes);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].tenth, 9);
    EXPECT_DOUBLE_EQ(labels[0].x, 300.0);
    EXPECT_DOUBLE_EQ(labels[0].y, 400.0);
    EXPECT_EQ(labels[1].tenth, 8);
    EXPECT_DOUBLE_EQ(labels[1].x, 250.0);
    EXPECT_DOUBLE_EQ(labels[1].y, 600.0);
    EXPECT_EQ(labels[2].tenth, 5);
    EXPECT_DOUBLE_EQ(labels[2].x, 600.0);
    EXPECT_DOUBLE_EQ(labels[2].y, 200.0);
}

}  // namespace

namespace {

// Another program's picture: ticks, axis names and scale bar in its unit, its own title, subtitle and note.
TEST(Picture, InAnotherUnitWithAnotherProgramsWords) {
    struct Case {
        const char* unit;
        double metres;
        double step;  // 81 steps to the wall
        const char* bar;
        const char* last_radius_tick;
    };
    const Case cases[] = {{"m", 1.0, 2.0 / 81, ">0.5 m</text>", ">2.0</text>"},
                          {"in", 0.0254, 3.0 / 81, ">20 in</text>", ">100</text>"},
                          {"cm", 0.01, 1.5 / 81, ">50 cm</text>", ">150</text>"}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.unit);
        const plot::RoomFacts room{test.step, 82, 123, ""};
        const plot::PictureLayout layout = plot::lay_out_picture(room, {}, {test.unit, test.metres});
        plot::PictureWords words;
        words.title = "coil.toml: tune to 163.9 kHz";
        words.subtitle = "the finest grid";
        words.terminal_note = {"Shapes as described."};
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&buffer, &size);
        ASSERT_NE(out, nullptr);
        plot::write_picture_end(out, layout, room, {"results.txt", "17.44 pF", "170.4 kHz"}, {}, true, words);
        std::fclose(out);
        const std::string svg(buffer, size);
        std::free(buffer);
        EXPECT_NE(svg.find(test.bar), std::string::npos);
        EXPECT_NE(svg.find(test.last_radius_tick), std::string::npos);
        EXPECT_NE(svg.find(std::string(">radius (") + test.unit + ")</text>"), std::string::npos);
        EXPECT_NE(svg.find(std::string(">height (") + test.unit + ")</text>"), std::string::npos);
        EXPECT_NE(svg.find(">coil.toml: tune to 163.9 kHz</text>"), std::string::npos);
        EXPECT_NE(svg.find(">the finest grid</text>"), std::string::npos);
        EXPECT_NE(svg.find(">Shapes as described.</text>"), std::string::npos);
        EXPECT_EQ(svg.find("The terminal is filled"), std::string::npos);
    }
}

TEST(Picture, WindowAroundTheElectrodes) {
    struct Case {
        std::int32_t outermost, highest, columns, rows;
        plot::Window window;
    };
    const Case cases[] = {
        {-1, -1, 100, 200, {0, 0}},      // nothing but the room: the whole room
        {10, 40, 100, 200, {27, 54}},    // margin 13; at least half as wide as high
        {30, 9, 100, 200, {41, 20}},     // margin 10 beyond
        {90, 190, 100, 200, {100, 200}}  // cut at the wall and the ceiling
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.outermost);
        const plot::Window window = plot::window_around(test.outermost, test.highest, test.columns, test.rows);
        EXPECT_EQ(window.columns, test.window.columns);
        EXPECT_EQ(window.rows, test.window.rows);
    }
}

}  // namespace
