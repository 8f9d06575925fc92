// The picture's geometry, colours and text: where points land, which points lines run through, and
// that nothing from a file name can break the XML.
#include "plot/picture.h"

#include <gtest/gtest.h>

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
        // 122 steps up make the 800 px side; 81 steps across.
        {"the typical example", 0.02469, 82, 123, 800.0 / 122, 1, 80 + 81 * (800.0 / 122) + 40, 1014, 0.5},
        {"eight by eight", 0.1, 8, 8, 800.0 / 7, 1, 920, 1014, 0.1},
        {"800 steps, one node each", 0.01, 801, 2, 1.0, 1, 920, 215, 2.0},
        {"801 steps, every second point", 0.01, 802, 2, 800.0 / 801, 2, 920, 64 + 800.0 / 801 + 150, 2.0},
        {"the tallest grid", 1e-7, 2, 10000001, 8e-5, 12500, 640, 1014, 0.2},
        {"the widest grid", 1e-3, 6180341, 2, 800.0 / 6180340, 7726, 920, 64 + 800.0 / 6180340 + 150, 1000.0},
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
