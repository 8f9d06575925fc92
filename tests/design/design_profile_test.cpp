// coilfreq's definition files for a description: the values in the file's unit, the top loads in the terminal
// language (toroid, sphere, disc and cylinder, stacked), the missing primary as a ring on the floor, and the
// files written whole into a folder.
#include "design/design_profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr double inch = 0.0254;

// The garage coil as the reader resolves it: 6 in former, 24 in of heavy-build AWG 24 from 12 in up, an 18 by
// 4.5 in toroid 2 in above it, a flat primary, a room 3 m by 2.5 m.
design::Description garage() {
    design::Description d;
    d.file_name = "coil.toml";
    d.unit = design::Unit::in;
    // The heights build on each other: a base at 12 in and 24 in of winding put the top at 36 in,
    // and the gap of 2 in puts the toroid's bottom at 38 in. Changing one means changing those
    // above it and the expected texts below.
    d.secondary.base.si = 12 * inch;
    d.secondary.top_m = 36 * inch;
    // The radius runs to the wire's centre, so half the insulated diameter is added to the
    // former's 3 in.
    d.secondary.winding_radius_m = 3 * inch + 0.5612773045322769e-3 / 2;
    design::TopLoad toroid;
    toroid.shape = design::TopLoadShape::toroid;
    toroid.bottom_m = 38 * inch;
    // No tube diameter is set here, so the writer has to get it from the two heights: 42.5 - 38 =
    // 4.5 in.
    toroid.top_m = 42.5 * inch;
    toroid.outer_radius_m = 9 * inch;
    d.top_loads.push_back(toroid);
    d.primary.shape = design::PrimaryShape::flat;
    d.primary.height.si = 12 * inch;
    d.primary.inner_diameter.si = 10 * inch;
    d.primary.outer_diameter.si = 28 * inch;
    d.room.wall.si = 3.0;
    d.room.ceiling.si = 2.5;
    return d;
}

// The first file of that name wins. A name that is not there gives a marker instead of an empty
// text, so the comparison that fails shows that the file was absent.
std::string text_of(const std::vector<design::DefinitionFile>& files, const std::string& name) {
    for (const design::DefinitionFile& file : files)
        if (file.name == name) return file.text;
    return "(missing)";
}

TEST(DefinitionFiles, TheGarageCoil) {
    // The second argument is the inductance in henrys. It reaches secondary.txt as 0.0401910746,
    // rounded to nine significant digits.
    const auto files = design::definition_files(garage(), 0.040191074581558094);
    // This stops the test on a wrong count, because the loop below indexes six entries. The order
    // is checked too: the profile comes first, ahead of the files it names.
    ASSERT_EQ(files.size(), 6u);
    const char* names[] = {"fr_prof.txt", "options.txt", "room.txt", "primary.txt", "secondary.txt", "terminal.txt"};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(files[i].name, names[i]);
    // The whole text is compared, so the spacing counts as well: each value is padded to 16
    // characters before its comment.
    EXPECT_EQ(text_of(files, "fr_prof.txt"),
              "# Profile of coil.toml for coilfreq, written by coilfreq-design. coilfreq's C is the charge on the\n"
              "# room alone per volt: coilfreq-design's \"C as coilfreq counts it\", not its C total.\n"
              "options.txt     # option file\n"
              "room.txt        # room file\n"
              "12in            # height of the innermost primary turn\n"
              "primary.txt     # primary coil file\n"
              "12in            # height of the bottom of the winding\n"
              "secondary.txt   # secondary coil file\n"
              "38in            # height of the bottom of the terminal\n"
              "terminal.txt    # terminal shape file\n"
              "results.txt     # output file (- for the screen)\n"
              "-               # diagnostic file (- for standard error)\n");
    // The room is given in metres but written in the description's unit: 3 / 0.0254 = 118.110236
    // and 2.5 / 0.0254 = 98.4251969, to nine significant digits. Round values such as 12in carry
    // no trailing zeros.
    EXPECT_EQ(text_of(files, "room.txt"),
              "# The room of coil.toml: a grounded cylinder about the coil's axis.\n"
              "118.110236in    # distance from coil to wall\n"
              "98.4251969in    # height of ceiling\n");
    EXPECT_EQ(text_of(files, "primary.txt"),
              "# The primary of coil.toml (flat).\n"
              "0in             # height of the outermost turn above the innermost turn\n"
              "10in            # inner diameter\n"
              "28in            # outer diameter\n");
    // 2 (3 in + 0.28064 mm) = 6.0220975 in
    EXPECT_EQ(text_of(files, "secondary.txt"),
              "# The secondary of coil.toml: its diameter is that of the wire centres.\n"
              "24in            # winding length\n"
              "6.02209753in    # diameter\n"
              "0.0401910746    # inductance in henrys\n");
    // The tube is 4.5 in across and reaches out to 9 in, so its middle lies at 9 - 4.5 / 2 = 6.75
    // in. The bottom stroke ends there, and the arc from 0 to 180 degrees climbs the outer half to
    // the tube's top.
    EXPECT_EQ(text_of(files, "terminal.txt"),
              "# The top loads of coil.toml, traced upward from the lowest one's bottom (written by coilfreq-design).\n"
              "# Heights are above the terminal's bottom, radii from the axis. Every stroke fills its rows from the "
              "axis,\n"
              "# so a toroid's hole is filled here; coilfreq-design keeps it open.\n"
              "LINEH 6.75in    # toroid: the bottom face out to the middle of the tube\n"
              "ARC 4.5in 0 180 # the outer half of the tube\n"
              "DONE            # the lead on the axis joins the loads to the winding's top\n");
    // Only three lines of the options are looked for, so the other settings can change without
    // touching this test.
    const std::string options = text_of(files, "options.txt");
    EXPECT_NE(options.find("20000           # number of grid points\n"), std::string::npos);
    EXPECT_NE(options.find("1               # ground lead"), std::string::npos);
    EXPECT_NE(options.find("1e-7            # largest change"), std::string::npos);
}

TEST(DefinitionFiles, TopLoadsInTheTerminalLanguage) {
    struct Case {
        const char* name;
        std::vector<design::TopLoad> loads;
        std::string strokes;  // the terminal file's lines after its three comment lines
    };
    // Heights and radius are in metres, in the order bottom, top, outer radius; the cases multiply
    // by inch to get there.
    auto load = [](design::TopLoadShape shape, double bottom, double top, double radius) {
        design::TopLoad l;
        l.shape = shape;
        l.bottom_m = bottom;
        l.top_m = top;
        l.outer_radius_m = radius;
        return l;
    };
    using S = design::TopLoadShape;
    // LINEH takes a radius and LINEV a height above the terminal's bottom, both as positions to
    // reach, not distances to go. In the stacked case the disc's bottom at 38 in is zero, so the
    // cylinder from 44 to 50 in gives LINEV 6in and LINEV 12in. The cylinder is listed first but
    // drawn second, so the writer has to order the loads by height. The sphere needs no LINEH
    // because its arc starts on the axis, and its diameter is 48 - 40 = 8 in.
    const Case cases[] = {
        {"none", {}, "DONE            # no top load\n"},
        {"sphere",
         {load(S::sphere, 40 * inch, 48 * inch, 4 * inch)},
         "ARC 8in 0 180   # sphere: a semicircle from pole to pole\n"
         "DONE            # the lead on the axis joins the loads to the winding's top\n"},
        {"stacked, listed top first",
         {load(S::cylinder, 44 * inch, 50 * inch, 3 * inch), load(S::disc, 38 * inch, 38.5 * inch, 10 * inch)},
         "LINEH 10in      # disc: the bottom face\n"
         "LINEV 0.5in     # the side, up to the top face\n"
         "LINEH 0in       # back to the axis (nothing drawn)\n"
         "LINEV 6in       # a rod on the axis up to the next load, at the loads' potential\n"
         "LINEH 3in       # cylinder: the bottom face\n"
         "LINEV 12in      # the side, up to the top face\n"
         "DONE            # the lead on the axis joins the loads to the winding's top\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        design::Description d = garage();
        d.top_loads = c.loads;
        const auto files = design::definition_files(d, 0.04);
        const std::string terminal = text_of(files, "terminal.txt");
        std::size_t after_comments = 0;
        // Each pass moves to the start of the next line. If a newline is lacking, npos + 1 wraps
        // to 0, so the position stays within the text and substr does not throw.
        for (int i = 0; i < 3; ++i) after_comments = terminal.find('\n', after_comments) + 1;
        EXPECT_EQ(terminal.substr(after_comments), c.strokes);
        // The terminal's bottom is the lowest load's, or the winding's top when there is none.
        const std::string profile = text_of(files, "fr_prof.txt");
        // The expected height is picked by the number of loads, which works only while the
        // one-load case starts at 40 in and the two-load case at 38 in. A new case needs its own
        // height here. The newline before and the space after make the match a whole value at the
        // start of a line.
        const char* bottom = c.loads.empty() ? "36in " : (c.loads.size() == 1 ? "40in " : "38in ");
        EXPECT_NE(profile.find(std::string("\n") + bottom), std::string::npos) << profile;
    }
}

TEST(DefinitionFiles, NoPrimaryIsARingOnTheFloor) {
    design::Description d = garage();
    // An empty primary is still written, since the profile names its file. The ring has no width
    // and its diameter is twice the wall's distance: 2 x 3 m / 0.0254 = 236.220472 in, so it sits
    // at the wall.
    d.primary = {};
    EXPECT_EQ(text_of(design::definition_files(d, 0.04), "primary.txt"),
              "# The primary of coil.toml (none).\n"
              "0in             # height of the outermost turn above the innermost turn\n"
              "236.220472in    # inner diameter\n"
              "236.220472in    # outer diameter\n");
}

TEST(DefinitionFiles, WrittenIntoAFolder) {
    // This is a writable array because mkdtemp replaces the X's in place with the name it made.
    char folder_template[] = "/tmp/design-profile-XXXXXX";
    ASSERT_NE(::mkdtemp(folder_template), nullptr);
    // This folder does not exist yet, so the writer has to create it.
    const std::string folder = std::string(folder_template) + "/profile";
    const auto files = design::definition_files(garage(), 0.04);
    std::string problem;
    ASSERT_TRUE(design::write_definition_files(files, folder, problem)) << problem;
    for (const design::DefinitionFile& file : files) {
        std::ifstream in(folder + "/" + file.name);
        std::stringstream read;
        read << in.rdbuf();
        EXPECT_EQ(read.str(), file.text) << file.name;
        // Each file is removed once compared, since rmdir takes only empty folders.
        std::remove((folder + "/" + file.name).c_str());
    }
    ::rmdir(folder.c_str());
    // A folder that cannot be made.
    EXPECT_FALSE(design::write_definition_files(files, std::string(folder_template) + "/a/b", problem));
    // The parent folder a does not exist, and the writer makes only the last folder of a path. The
    // message ends in the system's own text for that error.
    EXPECT_EQ(problem, "cannot make the folder " + std::string(folder_template) + "/a/b: No such file or directory");
    ::rmdir(folder_template);
}

}  // namespace

namespace {

TEST(DefinitionFiles, AFileNameCannotEndAComment) {
    design::Description d = garage();
    // A raw newline would end the comment line, and the rest of the name would stand as an entry
    // of the profile, shifting those after it. The writer puts a question mark in its place.
    d.file_name = "my\ncoil.toml";
    const std::string profile = design::definition_files(d, 0.04).front().text;
    // The 30 characters are the 13 of the opening words, the 12 of the changed name and the 5 of
    // the word after it with its spaces.
    EXPECT_EQ(profile.substr(0, 30), "# Profile of my?coil.toml for ");
}

}  // namespace
