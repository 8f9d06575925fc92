// coilfreq's definition files for a description (see the header): the texts, then each file written whole.
#include "design/design_profile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/output_file.h"
#include "design/units.h"

namespace design {
namespace {

// A length as coilfreq reads it: the number and its unit with no blank between ("24in").
std::string length_token(double metres, Unit unit) {
    // Dividing by the unit's length in metres brings back the builder's own number: 0.6096 m in
    // inches is 24. Nine digits are enough to keep the size while dropping the last-digit noise of
    // the conversion.
    return significant(metres / metres_per(unit), 9) + unit_name(unit);
}

// One value line: the token, padded to a column, and its comment.
std::string line(const std::string& token, const std::string& comment) {
    std::string text = token;
    // "24in" has 4 characters and gets 12 blanks, so its comment starts in the same column as its
    // neighbours'. A token of 16 or more still gets one blank, without which the "#" would run
    // into the value.
    text.append(text.size() < 16 ? 16 - text.size() : 1, ' ');  // a comment is a token of its own
    return text + "# " + comment + "\n";
}

// The strokes form one continuous path that starts on the axis at `terminal_base_m`. That height
// must be the lowest load's bottom, as definition_files works it out, because the first load is
// drawn with no stroke leading up to it.
std::string terminal_text(const Description& description, const std::string& source, double terminal_base_m) {
    const Unit unit = description.unit;
    auto relative = [&](double height_m) { return length_token(height_m - terminal_base_m, unit); };
    std::vector<const TopLoad*> loads;
    for (const TopLoad& load : description.top_loads) loads.push_back(&load);
    // Pointers are sorted, so the description keeps its own order. Loads with equal bottoms stay
    // in the order they were described.
    std::stable_sort(loads.begin(), loads.end(),
                     [](const TopLoad* a, const TopLoad* b) { return a->bottom_m < b->bottom_m; });

    std::string text =
        "# The top loads of " + source +
        ", traced upward from the lowest one's bottom (written by coilfreq-design).\n"
        "# Heights are above the terminal's bottom, radii from the axis. Every stroke fills its rows from the axis,\n"
        "# so a toroid's hole is filled here; coilfreq-design keeps it open.\n";
    bool first = true;
    for (const TopLoad* load : loads) {
        if (!first) {
            // The path stands wherever the last load left it, so it returns to the axis before it
            // climbs to the next load's bottom.
            text += line("LINEH 0" + std::string(unit_name(unit)), "back to the axis (nothing drawn)");
            text += line("LINEV " + relative(load->bottom_m),
                         "a rod on the axis up to the next load, at the loads' potential");
        }
        first = false;
        const double radius = load->outer_radius_m;
        switch (load->shape) {
            case TopLoadShape::toroid: {
                // The tube's diameter is the load's height. With an outer radius of 0.30 m, a
                // bottom at 1.00 m and a top at 1.10 m, the tube is 0.10 m thick: the line runs
                // out to 0.25 m, and the half circle bulges to 0.30 m and ends above its start.
                const double tube = load->top_m - load->bottom_m;
                text += line("LINEH " + length_token(radius - tube / 2.0, unit),
                             "toroid: the bottom face out to the middle of the tube");
                text += line("ARC " + relative(load->top_m) + " 0 180", "the outer half of the tube");
                break;
            }
            // The path is already on the axis at the lower pole, so no horizontal stroke is
            // needed. The top's height alone fixes the circle, and the outer radius is not read.
            case TopLoadShape::sphere:
                text += line("ARC " + relative(load->top_m) + " 0 180", "sphere: a semicircle from pole to pole");
                break;
            // Both shapes have the same outline and differ only in the word in the comment. The
            // top face needs no stroke, since the rows are filled from the axis.
            case TopLoadShape::disc:
            case TopLoadShape::cylinder:
                text += line("LINEH " + length_token(radius, unit),
                             std::string(shape_name(load->shape)) + ": the bottom face");
                text += line("LINEV " + relative(load->top_m), "the side, up to the top face");
                break;
        }
    }
    // `first` is still true only when the loop met no load; the file then holds its heading and
    // this line.
    text += line("DONE", first ? "no top load" : "the lead on the axis joins the loads to the winding's top");
    return text;
}

}  // namespace

// The texts are built in memory and nothing is written here. Values carry no keys, only comments,
// so the order of the lines in each file is what gives them meaning. The file names inside
// fr_prof.txt must match the names given to the entries below.
std::vector<DefinitionFile> definition_files(const Description& description, double inductance_H,
                                             std::int64_t grid_points) {
    const Unit unit = description.unit;
    const Secondary& secondary = description.secondary;
    const Primary& primary = description.primary;
    const Room& room = description.room;
    // The file's name goes into comments, which end at the line's end: no control character may cut one short.
    std::string source = description.file_name;
    // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 letters, would
    // be negative and turn into question marks.
    for (char& c : source)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';

    // The winding's top serves only when there is no load. The first load replaces it outright,
    // since a load may sit higher: with the winding's top at 0.60 m and loads at 0.65 m and 0.80
    // m, the base is 0.65 m, where a plain minimum would keep 0.60 m.
    double terminal_base_m = secondary.top_m;
    for (const TopLoad& load : description.top_loads) {
        if (&load == &description.top_loads.front() || load.bottom_m < terminal_base_m) terminal_base_m = load.bottom_m;
    }
    // No primary: a ring of the room's own diameter on the floor. Its points are the floor's, and its diameter
    // is twice the wall's as written, so the coil reader's bounds hold exactly whatever the secondary's base.
    const bool has_primary = primary.shape != PrimaryShape::none;
    const double primary_height = has_primary ? primary.height.si : 0.0;
    const double primary_rise = has_primary ? primary.rise.si : 0.0;
    const double primary_inner = has_primary ? primary.inner_diameter.si : 2.0 * room.wall.si;
    // A helix has turns of one diameter, so its inner diameter is written twice. With no primary
    // and a wall at 1.5 m, both diameters are 3 m.
    const double primary_outer = !has_primary                           ? 2.0 * room.wall.si
                                 : primary.shape == PrimaryShape::helix ? primary.inner_diameter.si
                                                                        : primary.outer_diameter.si;

    std::vector<DefinitionFile> files;
    files.push_back(
        {"fr_prof.txt",
         "# Profile of " + source +
             " for coilfreq, written by coilfreq-design. coilfreq's C is the charge on the\n"
             "# room alone per volt: coilfreq-design's \"C as coilfreq counts it\", not its C total.\n" +
             line("options.txt", "option file") + line("room.txt", "room file") +
             line(length_token(primary_height, unit),
                  has_primary ? "height of the innermost primary turn" : "no primary: a ring on the floor") +
             line("primary.txt", "primary coil file") +
             line(length_token(secondary.base.si, unit), "height of the bottom of the winding") +
             line("secondary.txt", "secondary coil file") +
             line(length_token(terminal_base_m, unit), "height of the bottom of the terminal") +
             line("terminal.txt", "terminal shape file") + line("results.txt", "output file (- for the screen)") +
             line("-", "diagnostic file (- for standard error)")});
    // The limit tightens as the grid grows, because a relaxation on more points moves less in each
    // sweep and a fixed limit would stop it too early. The bounds are inclusive: 10000 points take
    // 5e-7, 10001 take 1e-7, and 50000 take 5e-8.
    files.push_back(
        {"options.txt",
         "# Run options for " + source + " (written by coilfreq-design).\n" +
             line(std::to_string(grid_points), "number of grid points") +
             line("0", "match grid to secondary (0 = no, 1 = yes)") +
             line(room.ground_lead ? "1" : "0", "ground lead on the axis below the secondary") +
             line(grid_points <= 10000 ? "5e-7"
                                       : (grid_points <= 30000 ? "1e-7" : (grid_points <= 100000 ? "5e-8" : "3e-8")),
                  "largest change in a sweep that counts as converged (C within 1%)") +
             line("1000000", "most sweeps") + line("0", "room report") + line("0", "coil report") +
             line("0", "border matrix") + line("0", "range report") + line("0", "voltage matrix") +
             line("4", "capacitance with 4 significant digits") +
             line("4", "resonant frequency with 4 significant digits")});
    files.push_back({"room.txt", "# The room of " + source + ": a grounded cylinder about the coil's axis.\n" +
                                     line(length_token(room.wall.si, unit), "distance from coil to wall") +
                                     line(length_token(room.ceiling.si, unit), "height of ceiling")});
    files.push_back({"primary.txt", "# The primary of " + source + " (" + shape_name(primary.shape) + ").\n" +
                                        line(length_token(primary_rise, unit),
                                             "height of the outermost turn above the innermost turn") +
                                        line(length_token(primary_inner, unit), "inner diameter") +
                                        line(length_token(primary_outer, unit), "outer diameter")});
    // The length is a difference because the base's height is already in fr_prof.txt: a base at
    // 0.2 m and a top at 0.8 m give 0.6 m. The description holds a radius, hence the doubling.
    files.push_back(
        {"secondary.txt", "# The secondary of " + source + ": its diameter is that of the wire centres.\n" +
                              line(length_token(secondary.top_m - secondary.base.si, unit), "winding length") +
                              line(length_token(2.0 * secondary.winding_radius_m, unit), "diameter") +
                              line(significant(inductance_H, 9), "inductance in henrys")});
    // This must be the same base that went into fr_prof.txt, since the heights in the terminal's
    // file count from it.
    files.push_back({"terminal.txt", terminal_text(description, source, terminal_base_m)});
    return files;
}

// Each file is whole or not replaced, but the set is not: a failure part way leaves the files
// before it in place and stops there.
bool write_definition_files(const std::vector<DefinitionFile>& files, const std::string& directory,
                            std::string& problem) {
    // An existing folder is fine, and its files are written over. Only the last folder of the path
    // is made, so its parents must exist. EEXIST also covers a plain file of that name, in which
    // case the first open below fails instead.
    if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
        problem = "cannot make the folder " + directory + ": " + std::strerror(errno);
        return false;
    }
    for (const DefinitionFile& file : files) {
        const std::string path = directory + "/" + file.name;
        base::OutputFile output(path);
        if (!output.open()) {
            problem = "cannot write " + path;
            return false;
        }
        const bool written = std::fwrite(file.text.data(), 1, file.text.size(), output.stream()) == file.text.size();
        if (!written || !output.commit()) {
            problem = "cannot write " + path + " whole";
            return false;
        }
    }
    return true;
}

}  // namespace design
