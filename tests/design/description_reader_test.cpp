// The description reader: good files become the record with every value in metres, bad files one line per
// problem, each with its place and what would be right.
#include "design/description_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "design/example_coils.h"

namespace {

const std::string garage = design_test::garage_coil();

// Reads the text and returns the wording of its messages in the order they were given; the record
// and the verdict go out through the last two parameters. No file is opened: "coil.toml" is only
// the name the messages start with.
std::vector<std::string> read_messages(const std::string& text, design::Description& description, bool& ok) {
    std::vector<design::Message> messages;
    ok = design::read_description(text, "coil.toml", description, messages);
    std::vector<std::string> lines;
    for (const design::Message& message : messages) lines.push_back(message.text);
    return lines;
}

TEST(DescriptionReader, ReadsTheGarageCoil) {
    design::Description description;
    bool ok = false;
    EXPECT_EQ(read_messages(garage, description, ok), std::vector<std::string>{});
    ASSERT_TRUE(ok);
    const design::Secondary& secondary = description.secondary;
    EXPECT_EQ(description.unit, design::Unit::in);
    EXPECT_DOUBLE_EQ(secondary.diameter.si, 6 * 0.0254);
    EXPECT_EQ(secondary.diameter.source.line, 3);
    EXPECT_EQ(secondary.diameter.source.column, 12);
    EXPECT_DOUBLE_EQ(secondary.length.si, 24 * 0.0254);
    EXPECT_DOUBLE_EQ(secondary.base.si, 12 * 0.0254);
    EXPECT_EQ(secondary.gauge, 24);
    // The given flags tell what the file said from what was worked out: turns has a value here,
    // derived from the length and the wire, but is not marked as given.
    EXPECT_FALSE(secondary.turns.given);
    EXPECT_FALSE(secondary.insulated_diameter.given);
    // Close-wound: the turns fill the length at the insulated diameter, which is the pitch.
    EXPECT_GT(secondary.insulated_diameter.si, secondary.wire_diameter.si);
    EXPECT_DOUBLE_EQ(secondary.turns.si * secondary.pitch_m, secondary.length.si);
    EXPECT_DOUBLE_EQ(secondary.pitch_m, secondary.insulated_diameter.si);
    // The radius runs to the middle of the wire: the former's diameter plus one insulated wire
    // diameter, halved.
    EXPECT_DOUBLE_EQ(secondary.winding_radius_m, 0.5 * (6 * 0.0254 + secondary.insulated_diameter.si));
    EXPECT_DOUBLE_EQ(secondary.top_m, 36 * 0.0254);
    // Stops the test when the list is empty, before its first element is used.
    ASSERT_EQ(description.top_loads.size(), 1u);
    const design::TopLoad& toroid = description.top_loads[0];
    EXPECT_EQ(toroid.shape, design::TopLoadShape::toroid);
    // Heights are counted from the floor: base 12 + length 24 + gap 2 = 38 in for the bottom, and
    // the tube of 4.5 in on top of that gives 42.5 in. The radius is half the outer diameter of 18
    // in.
    EXPECT_DOUBLE_EQ(toroid.bottom_m, 38 * 0.0254);
    EXPECT_DOUBLE_EQ(toroid.top_m, 42.5 * 0.0254);
    EXPECT_DOUBLE_EQ(toroid.outer_radius_m, 9 * 0.0254);
    EXPECT_EQ(description.primary.shape, design::PrimaryShape::flat);
    EXPECT_DOUBLE_EQ(description.primary.inner_diameter.si, 10 * 0.0254);
    EXPECT_FALSE(description.room.assumed);
    // A value with its own unit overrides the file's inches: "3m" stays 3 m.
    EXPECT_DOUBLE_EQ(description.room.wall.si, 3.0);
    EXPECT_DOUBLE_EQ(description.room.ceiling.si, 2.5);
    EXPECT_TRUE(description.room.ground_lead);
}

TEST(DescriptionReader, TakesEachWayOfWritingAValue) {
    struct Case {
        const char* secondary_lines;
        double diameter_m;
        double turns;
        double inductance_H;
        design::Unit summary_unit;
    };
    // No case has a unit key, so the record's unit is the diameter's, even where other lengths use
    // another: "2 ft" beside "6in" still gives inches. Lower case, blanks before the unit, the
    // micro sign and half turns are accepted, and the wire may be left out when length and turns
    // are given. An inductance of 0 stands for none in the file.
    const Case cases[] = {
        {"diameter = \"15.2 cm\"\nturns = 1000\nwire = \"0.51mm\"\nbase = \"30cm\"\n", 0.152, 1000, 0,
         design::Unit::cm},
        {"diameter = \"6in\"\nlength = \"2 ft\"\nturns = 1000\nwire = \"awg 24\"\nbase = \"1ft\"\ninductance = "
         "\"33.8mH\"\n",
         0.1524, 1000, 33.8e-3, design::Unit::in},
        {"diameter = \"0.2m\"\nlength = \"0.68m\"\nturns = 979\nbase = \"0.5m\"\ninductance = \"2\xC2\xB5H\"\n", 0.2,
         979, 2e-6, design::Unit::m},
        {"diameter = \"200 mm\"\nturns = 50.5\nwire = \"AWG0000\"\ninsulated_diameter = \"12mm\"\nbase = \"0.5m\"\n",
         0.2, 50.5, 0, design::Unit::mm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondary_lines);
        design::Description description;
        bool ok = false;
        // The room is always written out, because a file without one gets a note and the messages
        // here must be empty.
        const std::string text =
            std::string("[secondary]\n") + c.secondary_lines + "[room]\nwall = \"3m\"\nceiling = \"3m\"\n";
        EXPECT_EQ(read_messages(text, description, ok), std::vector<std::string>{});
        ASSERT_TRUE(ok);
        EXPECT_DOUBLE_EQ(description.secondary.diameter.si, c.diameter_m);
        EXPECT_DOUBLE_EQ(description.secondary.turns.si, c.turns);
        EXPECT_DOUBLE_EQ(description.secondary.inductance.si, c.inductance_H);
        EXPECT_EQ(description.secondary.inductance.given, c.inductance_H > 0);
        EXPECT_EQ(description.unit, c.summary_unit);
    }
}

TEST(DescriptionReader, NotesAMissingRoom) {
    design::Description description;
    bool ok = false;
    const std::string text = "[secondary]\ndiameter = \"6in\"\nlength = \"24in\"\nwire = \"AWG24\"\nbase = \"12in\"\n";
    // The note has no line or column, as there is no place in the text to point at. It does not
    // make the reading fail: the room is filled in and marked as assumed.
    EXPECT_EQ(
        read_messages(text, description, ok),
        std::vector<std::string>{
            "coil.toml: note: no [room]: assumed the walls 3 m from the axis and the ceiling 3 m above the floor, "
            "with the ground lead; a bare coil's frequency moves by several percent with the room, so describe "
            "yours: [room] with wall and ceiling"});
    EXPECT_TRUE(ok);
    EXPECT_TRUE(description.room.assumed);
    EXPECT_EQ(description.room.wall.si, 3.0);
    EXPECT_EQ(description.room.ceiling.si, 3.0);
}

// A former given in half: a wall takes the typical permittivity, a permittivity without its wall leaves the former
// out; each with its note at the value given.
TEST(DescriptionReader, NotesAFormerGivenInHalf) {
    struct Case {
        const char* name;
        const char* former;
        std::vector<std::string> messages;
        bool wall;
        double permittivity;
    };
    const Case cases[] = {
        {"both", "former = { wall = \"3mm\", permittivity = 3.4 }", {}, true, 3.4},
        {"a wall alone",
         "former = { wall = \"3mm\" }",
         {"coil.toml:7:19: note: the former has no permittivity: taken as 3, as PVC and acrylic have about; give "
          "yours, as permittivity = 3.4"},
         true,
         3.0},
        {"a permittivity alone",
         "former = { permittivity = 3.4 }",
         {"coil.toml:7:27: note: the former has no wall: it is left out of the field; give its thickness, as wall = "
          "\"3mm\""},
         false,
         3.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = garage;
        const std::string base = "base = 12\n";
        // The line is put in behind base so that it falls into [secondary]; at the end of the text
        // it would belong to the room.
        text.replace(text.find(base), base.size(), base + c.former + "\n");
        design::Description description;
        bool ok = false;
        EXPECT_EQ(read_messages(text, description, ok), c.messages);
        EXPECT_TRUE(ok);
        EXPECT_EQ(description.secondary.former.wall.given, c.wall);
        EXPECT_EQ(description.secondary.former.permittivity.si, c.permittivity);
    }
}

// Each bad file: the garage coil with one line replaced (or added), and every message it must give.
TEST(DescriptionReader, RefusesBadFilesWithTheirPlaceAndTheRemedy) {
    // The messages are compared as a whole list, so a case has to name the follow-up ones too: a
    // misspelt diameter is an unknown key and also leaves the table without its diameter.
    struct Case {
        const char* name;
        const char* from;  // a line of the garage coil ("" appends `to` at the end)
        const char* to;
        std::vector<std::string> messages;
    };
    // The numbers come from the garage coil. 1100 turns x 0.0221 in = 24.31 in, more than 24; half
    // the primary's 28 in is 14, past a wall at 10; half the toroid's 18 in is 9, less than a tube
    // of 10; the former's 6 in plus one wire is 6.022 in. Messages with a place come in the order
    // of the text, those without one after them. A syntax error is the only message of its file.
    const Case cases[] = {
        {"unknown key",
         "diameter = 6",
         "diamter = 6",
         {"coil.toml:2:1: [secondary] has no diameter; give the former's outside diameter, as diameter = \"6in\"",
          "coil.toml:3:1: unknown key \"diamter\" in [secondary]; did you mean \"diameter\"?"}},
        {"unknown table",
         "[room]",
         "[rooom]",
         {"coil.toml:17:2: unknown key \"rooom\" in the file; did you mean \"room\"?",
          "coil.toml: note: no [room]: assumed the walls 3 m from the axis and the ceiling 3 m above the floor, with "
          "the ground lead; a bare coil's frequency moves by several percent with the room, so describe yours: [room] "
          "with wall and ceiling"}},
        {"length string without unit",
         "diameter = 6",
         "diameter = \"6\"",
         {"coil.toml:3:12: diameter = \"6\" has no unit; write one, as \"6in\" or \"6 cm\" (mm, cm, m, in or ft), or "
          "the bare number 6 for in"}},
        {"bare number without unit",
         "unit = \"in\"",
         "",
         {"coil.toml:2:12: diameter = 6 has no unit; write \"6in\" or \"6 cm\" (mm, cm, m, in or ft), or set unit = "
          "\"in\" at the top of the file",
          "coil.toml:3:10: length = 24 has no unit; write \"24in\" or \"24 cm\" (mm, cm, m, in or ft), or set unit = "
          "\"in\" at the top of the file",
          "coil.toml:5:8: base = 12 has no unit; write \"12in\" or \"12 cm\" (mm, cm, m, in or ft), or set unit = "
          "\"in\" at the top of the file",
          "coil.toml:8:18: outer_diameter = 18 has no unit; write \"18in\" or \"18 cm\" (mm, cm, m, in or ft), or set "
          "unit = \"in\" at the top of the file",
          "coil.toml:9:17: tube_diameter = 4.5 has no unit; write \"4.5in\" or \"4.5 cm\" (mm, cm, m, in or ft), or "
          "set unit = \"in\" at the top of the file",
          "coil.toml:10:7: gap = 2 has no unit; write \"2in\" or \"2 cm\" (mm, cm, m, in or ft), or set unit = \"in\" "
          "at the top of the file",
          "coil.toml:13:18: inner_diameter = 10 has no unit; write \"10in\" or \"10 cm\" (mm, cm, m, in or ft), or set "
          "unit = \"in\" at the top of the file",
          "coil.toml:14:18: outer_diameter = 28 has no unit; write \"28in\" or \"28 cm\" (mm, cm, m, in or ft), or set "
          "unit = \"in\" at the top of the file",
          "coil.toml:15:10: height = 12 has no unit; write \"12in\" or \"12 cm\" (mm, cm, m, in or ft), or set unit = "
          "\"in\" at the top of the file"}},
        {"unknown length unit",
         "length = 24",
         "length = \"24 inches\"",
         {"coil.toml:4:10: length = \"24 inches\": unknown unit \"inches\"; write mm, cm, m, in or ft"}},
        {"inductance without unit",
         "base = 12",
         "base = 12\ninductance = 2",
         {"coil.toml:7:14: inductance = 2 has no unit; write it with one, as \"2mH\", \"2uH\" or \"2H\""}},
        {"inductance string without unit",
         "base = 12",
         "base = 12\ninductance = \"2\"",
         {"coil.toml:7:14: inductance = \"2\" has no unit; write it with one, as \"2mH\", \"2uH\" or \"2H\""}},
        {"unknown gauge",
         "wire = \"AWG24\"",
         "wire = \"AWG 44\"",
         {"coil.toml:5:8: wire = \"AWG 44\" is not a gauge this program knows; write AWG0000 to AWG40, or the copper "
          "diameter, as \"0.51mm\""}},
        {"turns that do not fit",
         "length = 24",
         "length = 24\nturns = 1100",
         {"coil.toml:5:9: 1100 turns of 0.0221 in wire need 24.31 in of winding, more than its length of 24 in: at "
          "most 1086 turns fit, or give a longer length or a thinner wire"}},
        {"no length or turns",
         "length = 24",
         "",
         {"coil.toml:2:1: [secondary] has neither length nor turns; give the winding's length, its turns, or both"}},
        {"top load cutting the winding",
         "gap = 2",
         "height = 30",
         {"coil.toml:11:10: the toroid's bottom (30 in above the floor) is below the winding's top (36 in): it cuts "
          "the winding; give height = \"36 in\" or more, or a gap"}},
        {"top load without place",
         "gap = 2",
         "",
         {"coil.toml:7:1: the toroid has neither gap nor height; give gap (winding top to its bottom) or height (its "
          "bottom above the floor)"}},
        {"tube too thick",
         "tube_diameter = 4.5",
         "tube_diameter = 10",
         {"coil.toml:10:17: the toroid's tube (10 in) is more than half its outer diameter (18 in); the tube diameter "
          "is at most 9 in"}},
        {"key of another shape",
         "shape = \"toroid\"",
         "shape = \"sphere\"",
         {"coil.toml:10:17: tube_diameter is not a sphere's; a sphere takes diameter"}},
        {"unknown shape",
         "shape = \"toroid\"",
         "shape = \"torus\"",
         {"coil.toml:8:9: shape = \"torus\" is not a top load's shape; write toroid, sphere, disc or cylinder "
          "(\"toroid\"?)"}},
        {"primary inside the former",
         "inner_diameter = 10",
         "inner_diameter = 5",
         {"coil.toml:14:18: the primary's inner diameter (5 in) lies inside the winding (6.022 in across its wire) at "
          "the winding's height; make it larger than 6.022 in"}},
        {"coil outside the room",
         "wall = \"3m\"",
         "wall = \"10in\"",
         {"coil.toml:12:1: the primary (14 in from the axis) reaches the wall (10 in from the axis); the coil must "
          "stand inside the room"}},
        {"toroid above the ceiling",
         "ceiling = \"2.5m\"",
         "ceiling = 40",
         {"coil.toml:7:1: the toroid's top (42.5 in) reaches the ceiling (40 in above the floor); the coil must stand "
          "inside the room"}},
        {"ground lead not a flag",
         "",
         "ground_lead = \"yes\"",
         {"coil.toml:20:15: ground_lead = \"yes\" should be true or false"}},
        {"syntax error",
         "gap = 2",
         "gap = = 2",
         {"coil.toml:11:7: Error while parsing value: could not determine value type"}},
        {"a letter outside ASCII outside quotes",
         "gap = 2",
         "gap = 2 \xCF\x86",
         {"coil.toml:11:9: Error while parsing key-value pair: expected a comment or whitespace, saw '\xCF\x86'"}},
        {"letters outside ASCII in a comment and a string are fine",
         "gap = 2",
         "gap = 2 # \xC2\xB1 \xCF\x86\nx = \"\xCF\x86\"",
         {"coil.toml:12:1: unknown key \"x\" in [[topload]]; did you mean \"gap\"?"}},
        {"a letter outside ASCII in a key",
         "gap = 2",
         "g\xC3\xA4p = 2",
         {"coil.toml:11:2: Error while parsing key-value pair: expected '=', saw '\xC3\xA4'"}},
        {"negative length",
         "base = 12",
         "base = -1",
         {"coil.toml:6:8: base = -1 is out of range; a length is from 0 to 1000 m"}},
        {"not a number",
         "base = 12",
         "base = inf",
         {"coil.toml:6:8: base = inf is out of range; a length is from 0 to 1000 m"}},
        {"a former's wall as thick as its radius",
         "base = 12",
         "base = 12\nformer = { wall = \"3in\", permittivity = 3 }",
         {"coil.toml:7:19: the former's wall (3 in) is not thinner than its radius (3 in); give the wall's "
          "thickness"}},
        {"a former's wall of nothing",
         "base = 12",
         "base = 12\nformer = { wall = 0, permittivity = 3 }",
         {"coil.toml:7:19: this length must be above 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = garage;
        if (*c.from == '\0') {
            text += std::string(c.to) + "\n";
        } else {
            // With its line break, so that "gap = 2" cannot match the start of a longer value such
            // as 2.5. The first match in the text is the one replaced.
            const std::string from = std::string(c.from) + "\n";
            const std::size_t at = text.find(from);
            // A case whose line is no longer in the garage coil fails here, instead of testing an
            // unchanged file.
            ASSERT_NE(at, std::string::npos);
            text.replace(at, from.size(), *c.to == '\0' ? std::string() : std::string(c.to) + "\n");
        }
        design::Description description;
        // Starts as true, so that only the reader's verdict can make it false.
        bool ok = true;
        EXPECT_EQ(read_messages(text, description, ok), c.messages);
        EXPECT_FALSE(ok);
    }
}

TEST(DescriptionReader, NamesTheNearestKnownName) {
    struct Case {
        const char* name;
        const char* nearest;
    };
    // A name is returned even when nothing is close: "xyz" still gets "wire". That is why the
    // short key "x" in the cases above is answered with "gap".
    const Case cases[] = {{"diamter", "diameter"}, {"lenght", "length"}, {"turn", "turns"}, {"xyz", "wire"}};
    const std::vector<std::string_view> known = {"diameter", "length", "turns", "wire"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(design::nearest_name(c.name, known), c.nearest);
    }
}

}  // namespace
