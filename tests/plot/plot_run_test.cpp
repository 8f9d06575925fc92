// coilfreq-plot as a whole: a hand-made output file of a five by three grid drawn into an SVG whose
// lines and electrodes sit where hand calculation puts them, and every way the program refuses.
#include "plot/plot_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The room report of a grid of 5 columns and 3 rows, 100 mm apart.
const std::string room_report =
    "\n\nroom data:\n  radius = 400.0 mm\n  height = 200.0 mm\n  step size = 100.0 mm\n\n"
    "  discrete radius = 5\n  discrete height = 3\n";
// Floor, ceiling and wall held at 0; on the middle row the terminal on the axis and a point of the
// secondary at 0.75 of its potential, then free points at 0.45 and 0.15.
const std::string border_matrix = "\n\n\nborder matrix:\n11111\n11001\n11111\n";
const std::string voltage_heading =
    "\n\n\nvoltage matrix:\n   **=100.000000\n   >>= unexpectedly large number (error?)\n"
    "   <<= unexpectedly small number (error?)\n";
const std::string voltage_rows = "  0  0  0  0  0\n ** 75 45 15  0\n  0  0  0  0  0\n\n\n";
const std::string date_line = "Mon Dec 22 14:00:00 2025\n";
const std::string results = "Secondary lumped C= 1.000 pF\nResonant frequency= 1.000 MHz\n";
const std::string whole_file = date_line + room_report + border_matrix + voltage_heading + voltage_rows + results;

const std::string stop_line = "   *** Program is stopped.\n";

class PlotRun : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "coilfreq-plot-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern + "/";
    }
    void TearDown() override {
        for (const auto& name : {"out.txt", "field.svg"}) std::remove((directory_ + name).c_str());
        rmdir(directory_.c_str());
    }
    std::string path(const std::string& name) const { return directory_ + name; }

    static void write_file(const std::string& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string read_file(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static bool exists(const std::string& file) { return std::ifstream(file).good(); }

    struct Result {
        int status;
        std::string out;
        std::string err;
    };
    static Result run_plot(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "coilfreq-plot");
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = plot::run(static_cast<int>(arguments.size()), argv.data());
        std::fflush(stdout);
        Result result{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
        return result;
    }

    std::string directory_;
};

// The text of the group that opens with `opening` up to its closing tag.
std::string group_text(const std::string& svg, const std::string& opening) {
    const std::size_t start = svg.find(opening);
    if (start == std::string::npos) return "(no group)";
    const std::size_t body = start + opening.size();
    return svg.substr(body, svg.find("</g>", body) - body);
}

TEST_F(PlotRun, DrawsLinesAndElectrodesWhereTheyBelong) {
    write_file(path("out.txt"), whole_file);
    const Result result = run_plot({path("out.txt"), path("field.svg")});
    EXPECT_EQ(result.status, plot::exit_code::ok);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
    const std::string svg = read_file(path("field.svg"));

    // Four steps across fill the room's box, 800 px wide: points 200 px apart, the axis at x 80, the
    // ceiling row at y 64, the floor row at y 464. The legend's column adds 320 px to the width (80 + 800 +
    // 320) and 80 px lie below the floor. Held points fill their cells, cut at the room's edges.
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200.00\" height=\"544.00\" "
                       "viewBox=\"0 0 1200.00 544.00\""),
              std::string::npos);
    EXPECT_EQ(
        group_text(svg, "<g id=\"electrodes\" stroke=\"none\" shape-rendering=\"crispEdges\">\n"),
        "<rect class=\"ground\" x=\"80.00\" y=\"64.00\" width=\"800.00\" height=\"100.00\" fill=\"#707070\"/>\n"
        "<rect class=\"terminal\" x=\"80.00\" y=\"164.00\" width=\"100.00\" height=\"200.00\" fill=\"#c53030\"/>\n"
        "<rect class=\"secondary\" x=\"180.00\" y=\"164.00\" width=\"200.00\" height=\"200.00\" fill=\"#9f3f50\"/>\n"
        "<rect class=\"ground\" x=\"780.00\" y=\"164.00\" width=\"100.00\" height=\"200.00\" fill=\"#707070\"/>\n"
        "<rect class=\"ground\" x=\"80.00\" y=\"364.00\" width=\"800.00\" height=\"100.00\" fill=\"#707070\"/>\n");

    // Every tenth crosses both strips once: 18 lines.
    const std::string lines = group_text(svg, "stroke-linecap=\"round\">\n");
    std::size_t paths = 0;
    for (std::size_t at = lines.find("<path"); at != std::string::npos; at = lines.find("<path", at + 1)) ++paths;
    EXPECT_EQ(paths, 18u);
    struct Case {
        const char* name;
        const char* path;
    };
    const std::vector<Case> cases = {
        // Half the terminal's potential: halfway down the axis, 50/75 of the way down at the secondary,
        // out to 25/30 of the way from 75 to 45 on the middle row; mirrored below it.
        {"0.5 above the middle row",
         "<path class=\"equipotential\" data-level=\"0.5\" stroke=\"#784e70\" "
         "d=\"M80.00 164.00L280.00 197.33L446.67 264.00\"/>\n"},
        {"0.5 below the middle row",
         "<path class=\"equipotential\" data-level=\"0.5\" stroke=\"#784e70\" "
         "d=\"M80.00 364.00L280.00 330.67L446.67 264.00\"/>\n"},
        // 0.9: nine tenths of the way down the axis, 10/25 of the way from the terminal to the secondary.
        {"0.9 above the middle row",
         "<path class=\"equipotential\" data-level=\"0.9\" stroke=\"#b6363d\" d=\"M80.00 244.00L160.00 264.00\"/>\n"},
        // 0.1 from the axis to 2/3 of the way from 0.15 to the wall.
        {"0.1 above the middle row",
         "<path class=\"equipotential\" data-level=\"0.1\" stroke=\"#3a66a3\" "
         "d=\"M80.00 84.00L280.00 90.67L480.00 108.44L680.00 197.33L746.67 264.00\"/>\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_NE(lines.find(test.path), std::string::npos) << lines;
    }

    // A round length of 0.1 m (a quarter of the room's 0.4 m is 0.1), 200 px long, below the floor.
    EXPECT_NE(svg.find("<rect x=\"80.00\" y=\"520.00\" width=\"200.00\" height=\"6.00\" class=\"scale-bar\""),
              std::string::npos);
    EXPECT_NE(svg.find(">0.1 m</text>"), std::string::npos);
    EXPECT_NE(svg.find(">0.4</text>"), std::string::npos);
    EXPECT_NE(svg.find(">5 by 3 points, step 100.0 mm, the whole room</text>"), std::string::npos);
    // The title names the run and gives its results; the lines carry their levels.
    EXPECT_NE(svg.find(">" + path("out.txt") + ": C = 1.000 pF, f = 1.000 MHz</text>"), std::string::npos);
    // Each level's label sits on the outermost point of its line inside the room, clear of the others and
    // of the electrodes: 0.5 and 0.1 where they meet the middle row; 0.9 to 0.6 run only over the painted
    // cells of the terminal and the secondary point, and get none.
    const std::string labels = group_text(svg, "paint-order=\"stroke\">\n");
    EXPECT_EQ(labels,
              "<text class=\"line-label\" x=\"446.67\" y=\"267.50\" fill=\"#784e70\">0.5</text>\n"
              "<text class=\"line-label\" x=\"513.33\" y=\"267.50\" fill=\"#69547d\">0.4</text>\n"
              "<text class=\"line-label\" x=\"580.00\" y=\"267.50\" fill=\"#595a8a\">0.3</text>\n"
              "<text class=\"line-label\" x=\"646.67\" y=\"267.50\" fill=\"#4a6096\">0.2</text>\n"
              "<text class=\"line-label\" x=\"746.67\" y=\"267.50\" fill=\"#3a66a3\">0.1</text>\n");
}

TEST_F(PlotRun, WritesToTheScreenWhenAsked) {
    write_file(path("out.txt"), whole_file);
    const Result to_file = run_plot({path("out.txt"), path("field.svg")});
    ASSERT_EQ(to_file.status, plot::exit_code::ok);
    const std::string svg = read_file(path("field.svg"));
    for (const auto& arguments : {std::vector<std::string>{path("out.txt")}, {path("out.txt"), "-"}}) {
        SCOPED_TRACE(arguments.size());
        const Result result = run_plot(arguments);
        EXPECT_EQ(result.status, plot::exit_code::ok);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, svg);
    }
}

TEST_F(PlotRun, RefusesWhatItCannotDraw) {
    struct Case {
        const char* name;
        std::string file;  // out.txt; none when empty
        std::vector<std::string> arguments;
        int status;
        std::string errors;
        std::string out;
    };
    const std::string out = path("out.txt");
    const std::string svg = path("field.svg");
    const std::string usage =
        "Format:  coilfreq-plot [--region coil|room] output_filename [svg_filename]\nsvg_filename defaults to the "
        "screen (stdout), as does -\n";
    const std::string command_line = "   *** Command line was not specified properly\n" + stop_line;
    const std::vector<Case> cases = {
        {"no arguments", "", {}, plot::exit_code::bad_command_line, command_line, usage},
        {"three arguments", "", {out, svg, svg}, plot::exit_code::bad_command_line, command_line, usage},
        {"region of no kind", "", {"--region", "wall", out}, plot::exit_code::bad_command_line, command_line, usage},
        {"region without its kind", "", {"--region"}, plot::exit_code::bad_command_line, command_line, usage},
        {"region and three names",
         "",
         {"--region=room", out, svg, svg},
         plot::exit_code::bad_command_line,
         command_line,
         usage},
        // Not alone, --help is a file name like any other.
        {"help beside a name",
         "",
         {"--help", svg},
         plot::exit_code::input_not_opened,
         "   *** File --help could not be opened\n" + stop_line,
         ""},
        {"no output file",
         "",
         {out, svg},
         plot::exit_code::input_not_opened,
         "   *** File " + out + " could not be opened\n" + stop_line,
         ""},
        {"no room report",
         date_line + border_matrix + voltage_heading + voltage_rows,
         {out, svg},
         plot::exit_code::reports_unusable,
         "   *** No room report in " + out + "; set option 6 (room report) to 4 or more and run coilfreq again\n" +
             stop_line,
         ""},
        {"no border matrix",
         date_line + room_report + voltage_heading + voltage_rows,
         {out, svg},
         plot::exit_code::reports_unusable,
         "   *** No border matrix in " + out + "; set option 8 (border matrix) to 1 and run coilfreq again\n" +
             stop_line,
         ""},
        {"no voltage matrix",
         date_line + room_report + border_matrix + results,
         {out, svg},
         plot::exit_code::reports_unusable,
         "   *** No voltage matrix in " + out +
             "; set option 10 (voltage matrix) to 2 or more and run coilfreq again\n" + stop_line,
         ""},
        {"room report of three digits",
         date_line +
             "\n\nroom data:\n  radius = 400. mm\n  height = 200. mm\n"
             "  step size = 100. mm\n\n  discrete radius = 5\n  discrete height = 3\n" +
             border_matrix + voltage_heading + voltage_rows,
         {out, svg},
         plot::exit_code::reports_unusable,
         "   *** The room report gives the step size as \"100. mm\", with fewer than 4 digits; set option 6 (room "
         "report) to 4 or more\n" +
             stop_line,
         ""},
        {"voltage matrix of one digit",
         date_line + room_report + border_matrix +
             "\n\n\nvoltage matrix:\n   *=10.000000\n   >= unexpectedly large number (error?)\n"
             "   <= unexpectedly small number (error?)\n 0 0 0 0 0\n * 7 4 1 0\n 0 0 0 0 0\n",
         {out, svg},
         plot::exit_code::reports_unusable,
         "   *** The voltage matrix has one digit per point, too coarse for lines at tenths of the terminal's "
         "potential; set option 10 (voltage matrix) to 2 or more\n" +
             stop_line,
         ""},
        // Found while the electrodes' window is sought, before any picture is begun; drawing the whole room,
        // only while the electrodes are painted.
        {"border matrix cut short",
         date_line + room_report + "\n\n\nborder matrix:\n11111\n11001\n" + voltage_heading + voltage_rows,
         {out, svg},
         plot::exit_code::reports_unusable,
         "   *** Border matrix, grid row 0: cut short\n" + stop_line,
         ""},
        {"border matrix cut short, whole room",
         date_line + room_report + "\n\n\nborder matrix:\n11111\n11001\n" + voltage_heading + voltage_rows,
         {"--region", "room", out, svg},
         plot::exit_code::reports_unusable,
         "   *** Border matrix, grid row 0: cut short\n" + stop_line,
         ""},
        {"voltage row cut short",
         date_line + room_report + border_matrix + voltage_heading + "  0  0  0  0  0\n ** 75 45 15  0\n  0  0  0  0\n",
         {out, svg},
         plot::exit_code::reports_unusable,
         "   *** Voltage matrix, grid row 0: cut short\n" + stop_line,
         ""},
        {"picture file not opened",
         whole_file,
         {out, path("no-such-folder/field.svg")},
         plot::exit_code::picture_not_written,
         "   *** Picture file " + path("no-such-folder/field.svg") + " could not be opened\n" + stop_line,
         ""},
        {"picture file is the output file",
         whole_file,
         {out, directory_ + "./out.txt"},
         plot::exit_code::bad_command_line,
         "   *** Picture file " + directory_ + "./out.txt is the output file itself\n" + stop_line,
         ""},
        {"picture not written",
         whole_file,
         {out, "/dev/full"},
         plot::exit_code::picture_not_written,
         "   *** The picture could not be written to /dev/full\n" + stop_line,
         ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::remove(out.c_str());
        if (!test.file.empty()) write_file(out, test.file);
        // A picture left from before is kept unless a new one is begun.
        write_file(svg, "an older picture");
        const Result result = run_plot(test.arguments);
        EXPECT_EQ(result.status, test.status);
        EXPECT_EQ(result.err, test.errors);
        EXPECT_EQ(result.out, test.out);
        if (!test.file.empty()) {
            EXPECT_EQ(read_file(out), test.file);
        }
        // Refused before drawing or cut short while drawing: the older picture stands, and no temporary
        // file is left beside it.
        EXPECT_EQ(read_file(svg), "an older picture");
        std::string left;
        for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
            const std::string name = entry.path().filename().string();
            if (name != "out.txt" && name != "field.svg") left += name + " ";
        }
        EXPECT_EQ(left, "");
    }
    EXPECT_TRUE(exists("/dev/full"));
}

TEST_F(PlotRun, HelpAndVersionAloneOnStandardOutput) {
    const Result help = run_plot({"--help"});
    EXPECT_EQ(help.status, plot::exit_code::ok);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: coilfreq-plot [--region coil|room] OUTPUT_FILE [SVG_FILE]\n", 0), 0u);
    EXPECT_NE(help.out.find("  --region room   the whole room, out to the wall and up to the ceiling\n"),
              std::string::npos);
    const Result version = run_plot({"--version"});
    EXPECT_EQ(version.status, plot::exit_code::ok);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out, "coilfreq-plot " COILFREQ_VERSION "\n");
}

// A room of 12 by 10 points, 100 mm apart, with a terminal on the axis in rows 1 and 2: around the
// electrodes the picture shows rows 0 to 5 (two rows and a margin of three) and columns 0 to 3 (the
// axis column and three), 150 px apart (five steps up fill the box's 750 px); the whole room shows every
// point, 800/11 px apart (eleven steps across fill its 800 px).
TEST_F(PlotRun, RegionCropsToTheElectrodesOrShowsTheRoom) {
    std::string border = "\n\n\nborder matrix:\n" + std::string(12, '1') + "\n";
    std::string voltages = voltage_heading;
    auto voltage_row = [](const std::string& first) {
        std::string row = first;
        for (int c = 1; c < 12; ++c) row += "  0";
        return row + "\n";
    };
    voltages += voltage_row("  0");
    for (int row = 8; row >= 3; --row) {
        border += std::string(11, '0') + "1\n";
        voltages += voltage_row(" 20");
    }
    for (int row = 2; row >= 1; --row) {
        border += "1" + std::string(10, '0') + "1\n";
        voltages += voltage_row(" **");
    }
    border += std::string(12, '1') + "\n";
    voltages += voltage_row("  0") + "\n\n";
    const std::string room =
        "\n\nroom data:\n  radius = 1.100 m\n  height = 900.0 mm\n  step size = 100.0 mm\n\n"
        "  discrete radius = 12\n  discrete height = 10\n";
    write_file(path("out.txt"), date_line + room + border + voltages);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string header;
        std::string subtitle;
        std::string wall_tick;  // the last radius tick
    };
    const std::vector<Case> cases = {
        {"around the electrodes (the default)",
         {path("out.txt"), path("field.svg")},
         "width=\"850.00\" height=\"894.00\"",
         ">12 by 10 points, step 100.0 mm, around the electrodes</text>",
         ">0.3</text>"},
        {"around the electrodes, asked for",
         {"--region", "coil", path("out.txt"), path("field.svg")},
         "width=\"850.00\" height=\"894.00\"",
         ">12 by 10 points, step 100.0 mm, around the electrodes</text>",
         ">0.3</text>"},
        {"the whole room",
         {"--region=room", path("out.txt"), path("field.svg")},
         "width=\"1200.00\" height=\"798.55\"",
         ">12 by 10 points, step 100.0 mm, the whole room</text>",
         ">1.0</text>"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Result result = run_plot(test.arguments);
        EXPECT_EQ(result.status, plot::exit_code::ok);
        EXPECT_EQ(result.err, "");
        const std::string svg = read_file(path("field.svg"));
        EXPECT_NE(svg.find(test.header), std::string::npos);
        EXPECT_NE(svg.find(test.subtitle), std::string::npos);
        EXPECT_NE(svg.find(test.wall_tick), std::string::npos);
    }
}

// On a grid of 801 columns the points are 1 px apart: the floor and ceiling rows, the wall and one held
// point of the secondary still show 2 px wide, where their half or whole cell would be 0.5 or 1 px.
TEST_F(PlotRun, ThinElectrodesKeepALeastWidth) {
    const int columns = 801;
    const std::string room =
        "\n\nroom data:\n  radius = 8.000 m\n  height = 20.00 mm\n  step size = 10.00 mm\n\n"
        "  discrete radius = 801\n  discrete height = 3\n";
    const std::string full(static_cast<std::size_t>(columns), '1');
    std::string middle = std::string(static_cast<std::size_t>(columns - 1), '0') + "1";
    middle[400] = '1';
    std::string zeros;
    std::string field;
    for (int c = 0; c < columns; ++c) {
        zeros += "  0";
        field += c == 400 ? " 50" : c == columns - 1 ? "  0" : " 25";
    }
    write_file(path("out.txt"), date_line + room + "\n\n\nborder matrix:\n" + full + "\n" + middle + "\n" + full +
                                    "\n" + voltage_heading + zeros + "\n" + field + "\n" + zeros + "\n\n\n");
    const Result result = run_plot({"--region", "room", path("out.txt"), path("field.svg")});
    ASSERT_EQ(result.status, plot::exit_code::ok);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(group_text(read_file(path("field.svg")),
                         "<g id=\"electrodes\" stroke=\"none\" shape-rendering=\"crispEdges\">\n"),
              "<rect class=\"ground\" x=\"80.00\" y=\"64.00\" width=\"800.00\" height=\"2.00\" fill=\"#707070\"/>\n"
              "<rect class=\"secondary\" x=\"479.50\" y=\"64.50\" width=\"2.00\" height=\"2.00\" fill=\"#784e70\"/>\n"
              "<rect class=\"ground\" x=\"878.00\" y=\"64.50\" width=\"2.00\" height=\"2.00\" fill=\"#707070\"/>\n"
              "<rect class=\"ground\" x=\"80.00\" y=\"64.00\" width=\"800.00\" height=\"2.00\" fill=\"#707070\"/>\n");
}

}  // namespace
