// The picture of a design: a small hand-made grid and field drawn through coilfreq-plot's code, with the
// builder's unit on the ticks, the frequency to tune to and C total in the title, and the true shapes' note.
#include "design/design_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// A room of 41 by 61 points, 5 cm apart: floor, ceiling and wall grounded; a winding in column 4 from row 5 to
// 30; a top load (a block) in rows 33 to 36, columns 0 to 8; the field falling off as 1 / distance from it.
struct Scene {
    design::Description description;
    design::DesignGrid grid;
    std::vector<double> field;
};

Scene scene() {
    Scene s;
    s.description.file_name = "/home/builder/coils/coil.toml";
    s.description.unit = design::Unit::cm;
    const std::int32_t n = 41, m = 61;
    s.grid.grid.radial_points = n;
    s.grid.grid.height_points = m;
    s.grid.grid.step = 0.05f;
    s.grid.conductor.assign(static_cast<std::size_t>(n * m), design::Conductor::none);
    s.field.assign(static_cast<std::size_t>(n * m), 0.0);
    for (std::int32_t r = 0; r < m; ++r) {
        for (std::int32_t c = 0; c < n; ++c) {
            const std::size_t p = static_cast<std::size_t>(r * n + c);
            design::Conductor& k = s.grid.conductor[p];
            if (r == 0 || r == m - 1 || c == n - 1) {
                k = design::Conductor::room;
            } else if (c == 4 && r >= 5 && r <= 30) {
                k = design::Conductor::winding;
                s.field[p] = (r - 5) / 25.0;
            } else if (r >= 33 && r <= 36 && c <= 8) {
                k = design::Conductor::top_load;
                s.field[p] = 1.0;
            } else {
                const double dr = r - 34.5, dc = c > 8 ? c - 8.0 : 0.0;
                s.field[p] = std::min(1.0, 3.0 / (1.0 + std::sqrt(dr * dr + dc * dc))) * (r * (m - 1 - r)) /
                             (30.0 * 30.0) * (n - 1 - c) / (n - 1.0);
            }
        }
    }
    return s;
}

TEST(DesignPicture, TitleTicksAndShapes) {
    const Scene s = scene();
    const std::string svg =
        design::picture_svg(s.description, s.grid, s.field, {163.9e3, 0.457e3, 27.37e-12, 0.13e-12});
    ASSERT_FALSE(svg.empty());
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"document title", "<title>coilfreq-design: /home/builder/coils/coil.toml</title>"},
        {"title without folders", ">coil.toml: tune to 163.9 \xC2\xB1 0.5 kHz, C total 27.37 \xC2\xB1 0.13 pF</text>"},
        {"subtitle", ">the finest grid, 41 by 61 points, step 5 cm, around the conductors</text>"},
        {"ticks in cm", ">radius (cm)</text>"},
        {"scale bar in cm", " cm</text>"},
        {"the shapes' note", ">revolution: a toroid keeps its hole.</text>"},
        {"lines", "class=\"equipotential\""},
        {"the top load painted", "class=\"terminal\""},
        {"the winding painted", "class=\"secondary\""},
        {"the end", "</svg>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(svg.find(c.text), std::string::npos);
    }
    EXPECT_EQ(svg.find("The terminal is filled"), std::string::npos);
}

TEST(DesignPicture, AFieldThatDoesNotFitTheGridDrawsNothing) {
    Scene s = scene();
    s.field.pop_back();
    EXPECT_EQ(design::picture_svg(s.description, s.grid, s.field, {}), "");
}

}  // namespace
