// Definition readers: transcripts of the profile, option, room and coil definitions, a failure line for each
// value, and the bounds that the coil takes from the room and the primary.
#include "input/definition_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/records.h"
#include "base/status.h"
#include "input/reader_harness.h"

namespace {

using input_test::capture;
using input_test::chain;
using input_test::Feed;

// The tables below hold plain int statuses and compare them with the status in a captured
// transcript, so one short name serves for each expected result.
constexpr int ok = base::status::ok;
constexpr int bad = base::status::bad_input;

// Expected error text is listed from the innermost reader outwards: the reader that meets the
// fault reports first, then its callers add their lines. This line comes twice when the input
// ends. On a cancel it comes once, after the cancel line.
const std::string end_of_input = "Error inputting string from file";
// Follows the end or cancel lines where a length or a number was wanted. A missing file name goes
// straight to the line of its own value without it.
const std::string no_string = "Error reading string from file or echoing to terminal";
// A length has no default unit, so a bare number such as "2" or "1" is refused with this line.
const std::string no_unit = "Error reading length unit";
// Room and coil lengths that cannot be read carry this line. The three profile heights fail
// without it, which is why their chains below are shorter.
const std::string length_reader = "Error inputting length data or echoing to terminal";
// Comes after a "Value is too low" or "Value is too high" line whose bound is marked "(in
// meters)". A length that was read but is out of range gets this line in place of the one above.
const std::string length_range = "Length data outside of allowable range";
// Integer bounds are printed as whole numbers in the line before this one, real bounds with six
// decimals.
const std::string integer_range = "Error in range of integer";
const std::string real_range = "Error in range of floating point number";

// Ends each token with a newline, the last one too: {"o", "r"} gives "o\nr\n". An empty list gives
// empty text, which is how the failure tests make the very first value missing.
std::string join_tokens(const std::vector<std::string>& tokens) {
    std::string text;
    for (const std::string& token : tokens) text += token + "\n";
    return text;
}

// ---- profile

const char* const profile_prompts[] = {
    "enter the name of the option file, - for keyboard",
    "enter the name of the room file, - for keyboard",
    "height of innermost primary turn above floor",
    "enter the name of the file describing the primary coil, - for keyboard",
    "height of bottom of secondary coil above floor",
    "enter the name of the file describing the secondary, - for keyboard",
    "height of bottom of terminal above floor",
    "enter the name of the file describing the terminal, - for keyboard",
    "enter the name of the output file, - for screen (stdout)",
    "enter the name of the diagnostic file, - for screen (stderr)",
};

// The profile reader fills two records: the file names go to the profile and the three heights to
// the coil, so a run has to keep both next to the captured text.
struct ProfileRun {
    base::RunProfile profile;
    base::CoilGeometry coil;
    input_test::Transcript transcript;
};

// The feed is declared before the capture because the reader pulls its text from it while the
// capture runs.
void read_profile_from(const std::string& text, ProfileRun& result) {
    Feed feed(text);
    result.transcript = capture([&] { return input::read_profile(feed.get(), result.profile, result.coil); });
}

// Covers the full path of a good profile: the prompts and echoes on the output, silence on the
// error stream, and each value in its field.
TEST(ReadProfile, ReadsTenValuesWithTranscript) {
    // The position in this list is the position in profile_prompts. Lengths stand at 2, 4 and 6
    // and file names elsewhere; a new value needs an entry at the same index in both.
    const std::vector<std::string> tokens = {"fr_opt.txt", "fr_room.txt", "12.5cm",      "fr_pri.txt", "-0.5m",
                                             "fr_sec.txt", "99ft",        "fr_term.txt", "fr_out.txt", "-"};
    // The echo is the token as typed, not the converted value: the third line ends in "12.5cm",
    // not 0.125. The comment lines fed below add nothing to this text.
    std::string expected_out;
    for (std::size_t at = 0; at < tokens.size(); ++at)
        expected_out += std::string(profile_prompts[at]) + ": " + tokens[at] + "\n";
    ProfileRun result;
    // comments may sit anywhere between the values
    read_profile_from("# profile\n" + join_tokens(tokens) + "# end\n", result);
    EXPECT_EQ(result.transcript.status, ok);
    EXPECT_EQ(result.transcript.out, expected_out);
    EXPECT_EQ(result.transcript.err, "");
    // The names are C strings, so EXPECT_STREQ compares their characters; EXPECT_EQ on them would
    // compare addresses.
    EXPECT_STREQ(result.profile.option_file, "fr_opt.txt");
    EXPECT_STREQ(result.profile.room_file, "fr_room.txt");
    EXPECT_STREQ(result.profile.primary_file, "fr_pri.txt");
    EXPECT_STREQ(result.profile.secondary_file, "fr_sec.txt");
    EXPECT_STREQ(result.profile.terminal_file, "fr_term.txt");
    EXPECT_STREQ(result.profile.output_file, "fr_out.txt");
    // The dash is stored as typed. The reader does not turn it into a stream or another name.
    EXPECT_STREQ(result.profile.diagnostic_file, "-");
    // The comparison is exact, so the order of rounding matters. As a float, 0.01 is slightly low
    // and the product is about 0.1249999972; one rounding to float lands on 0.125, as the next
    // float below is about 0.1249999925.
    EXPECT_EQ(result.coil.primary_inner_height, 0.125f);  // 0.01f * 12.5, rounded once
    // no bounds here: a negative base and a terminal above any ceiling pass unchanged
    EXPECT_EQ(result.coil.secondary_base_height, -0.5f);
    EXPECT_EQ(result.coil.terminal_base_height, 30.1752f);  // 0.3048f * 99, rounded once
}

// For a failure at index k the reader gets the first k good tokens and then the bad one, or
// nothing more. The error text must therefore come from value k alone.
TEST(ReadProfile, EachValueFailsWithItsOwnLine) {
    // One acceptable token per prompt, in prompt order. Only the entries before the failing index
    // are used, so the last one is never fed.
    const std::vector<std::string> good = {"o", "r", "1m", "p", "1m", "s", "1m", "t", "out", "-"};
    struct Case {
        std::size_t failing;  // index of the value that is missing or bad
        std::string token;    // empty: the input ends there
        // The complete error output, compared as a whole: an extra, missing or reordered line
        // fails the case.
        std::string err;
    };
    // One row for each of the ten prompts. The rows show both spellings of cancel, "Q" and "q",
    // and the two ways a height fails: no input at all (index 4) and a number without a unit (2
    // and 6).
    const Case cases[] = {
        {0, "", chain({end_of_input, end_of_input, "Error inputting the name of the option file"})},
        {1, "Q",
         chain({"Program is cancelled by user request", end_of_input, "Error inputting the name of the room file"})},
        {2, "1", chain({no_unit, "Error inputting primary inner winding"})},
        {3, "", chain({end_of_input, end_of_input, "Error inputting the file describing the primary coil"})},
        {4, "", chain({end_of_input, end_of_input, no_string, "Error inputting height of secondary base"})},
        {5, "", chain({end_of_input, end_of_input, "Error inputting the file describing the secondary coil"})},
        // the terminal height adds no line of its own
        {6, "1", chain({no_unit})},
        {7, "", chain({end_of_input, end_of_input, "Error inputting the name of the file defining the terminal"})},
        {8, "q",
         chain({"Program is cancelled by user request", end_of_input, "Error inputting the name of the output file"})},
        {9, "", chain({end_of_input, end_of_input, "Error inputting the name of the diagnostic file"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(profile_prompts[c.failing]);
        // Copies the good values before the failing one. Index 2 with token "1" feeds "o\nr\n1\n".
        // The cast gives the iterator arithmetic a signed offset.
        std::vector<std::string> tokens(good.begin(), good.begin() + static_cast<long>(c.failing));
        // An empty token must be left out, not pushed: join_tokens would turn it into a blank
        // line, and the input would then not end where the row says.
        if (!c.token.empty()) tokens.push_back(c.token);
        // A new record per row keeps values stored by one case from reaching the next.
        ProfileRun result;
        read_profile_from(join_tokens(tokens), result);
        EXPECT_EQ(result.transcript.status, bad);
        EXPECT_EQ(result.transcript.err, c.err);
    }
}

// ---- options

const char* const option_prompts[] = {
    "number of grid points",
    "match grid to secondary? (0=no, 1=yes)",
    "draw a ground from secondary? (0=no, 1=yes (normally 1))",
    "enter maximum allow residual",
    "enter maximum number of iterations",
    "print room data? (0=no, 1<i<=10=yes, with precision i)",
    "print coil data? (0=no, 1<i<=10=yes, with precision i)",
    "print guard matrix data? (0=no, 1=yes)",
    "print range data? (0=no, 1=yes)",
    "print final voltage data? (0=no, 1<i<=10=yes, scaled by 10Ei)",
    "print capacitance of coil? (0=no, 1<i<=10=yes, with precision i)",
    "print resonant frequency? (0=no, 1<i<=10=yes, with precision i)",
};

// Options need no second record, unlike the profile, so the helper below can hand the whole run
// back by value.
struct OptionsRun {
    base::RunOptions options;
    input_test::Transcript transcript;
};

// Takes tokens instead of finished text, so callers can build a list with one value replaced or
// cut off and leave the line ends to join_tokens.
OptionsRun read_options_from(const std::vector<std::string>& tokens) {
    OptionsRun result;
    Feed feed(join_tokens(tokens));
    result.transcript = capture([&] { return input::read_options(feed.get(), result.options); });
    return result;
}

TEST(ReadOptions, ReadsTwelveValuesWithTranscript) {
    // Neighbouring options hold different values, so a reader that swaps two adjacent fields fails
    // the checks below. The "10" for the coil precision is also the highest value that option
    // accepts.
    const std::vector<std::string> tokens = {"10000", "1", "0", "0.0001", "5000", "1", "10", "1", "0", "3", "4", "5"};
    std::string expected_out;
    for (std::size_t at = 0; at < tokens.size(); ++at)
        expected_out += std::string(option_prompts[at]) + ": " + tokens[at] + "\n";
    const OptionsRun result = read_options_from(tokens);
    EXPECT_EQ(result.transcript.status, ok);
    EXPECT_EQ(result.transcript.out, expected_out);
    EXPECT_EQ(result.transcript.err, "");
    const base::RunOptions& o = result.options;
    EXPECT_EQ(o.grid_points, 10000);
    EXPECT_EQ(o.match_grid, 1);
    EXPECT_EQ(o.ground_lead, 0);
    // Exact comparison: the text "0.0001" must give the same float as the literal.
    EXPECT_EQ(o.max_residual, 0.0001f);
    EXPECT_EQ(o.max_iterations, 5000);
    EXPECT_EQ(o.room_precision, 1);
    EXPECT_EQ(o.coil_precision, 10);
    EXPECT_EQ(o.print_guard, 1);
    EXPECT_EQ(o.print_ranges, 0);
    EXPECT_EQ(o.voltage_scale, 3);
    EXPECT_EQ(o.capacitance_precision, 4);
    EXPECT_EQ(o.frequency_precision, 5);
}

// Works like the profile test of the same name, but most rows give a value outside its bounds, so
// the printed bound is checked along with the option's own line.
TEST(ReadOptions, EachValueFailsWithItsOwnLine) {
    // Twelve values in prompt order, each within its bounds. Several sit right on the lower bound,
    // such as the 1 for iterations and the 0 for each precision.
    const std::vector<std::string> good = {"100", "0", "1", "0.001", "1", "0", "0", "0", "0", "0", "0", "0"};
    struct Case {
        std::size_t failing;
        // As in the profile cases, an empty token means that the input ends at this value.
        std::string token;
        std::string err;
    };
    // Some tokens test more than a bound. 10000.001 becomes a float of about 10000.00098, still
    // above 10000 because floats there are about 0.00098 apart. 99999999999 does not fit in 32
    // bits and must still be reported as too high, so it may not wrap before the range check.
    // "yes" fails in conversion and so gets no range line.
    const Case cases[] = {
        {0, "3",
         chain({"Value is too low.  Minimum value is 4.", integer_range, "Error inputting number of grid points"})},
        {0, "10000001",
         chain({"Value is too high.  Maximum value is 10000000.", integer_range,
                "Error inputting number of grid points"})},
        {1, "2",
         chain({"Value is too high.  Maximum value is 1.", integer_range,
                "Error inputting option to match grid to secondary"})},
        {2, "-1",
         chain({"Value is too low.  Minimum value is 0.", integer_range,
                "Error inputting option to draw a ground from secondary"})},
        {3, "10000.001",
         chain({"Value is too high.  Maximum value is 10000.000000.", real_range,
                "Error inputting maximum allowable residual"})},
        {3, "-0.5",
         chain({"Value is too low.  Minimum value is 0.000000.", real_range,
                "Error inputting maximum allowable residual"})},
        {4, "0",
         chain({"Value is too low.  Minimum value is 1.", integer_range,
                "Error inputting maximum number of iterations"})},
        {4, "100000001",
         chain({"Value is too high.  Maximum value is 100000000.", integer_range,
                "Error inputting maximum number of iterations"})},
        {5, "11",
         chain(
             {"Value is too high.  Maximum value is 10.", integer_range, "Error inputting option to print room data"})},
        {6, "-1",
         chain({"Value is too low.  Minimum value is 0.", integer_range, "Error inputting option to print coil data"})},
        {7, "2",
         chain({"Value is too high.  Maximum value is 1.", integer_range,
                "Error inputting option to print guard matrix data"})},
        {8, "yes",
         chain({"Error converting input data yes to integer", "Error inputting integer data or echoing to terminal",
                "Error inputting option to print range data"})},
        {9, "11",
         chain({"Value is too high.  Maximum value is 10.", integer_range,
                "Error inputting option to output final voltage data"})},
        {10, "",
         chain({end_of_input, end_of_input, no_string, "Error inputting integer data or echoing to terminal",
                "Error inputting option to output capacitance of coil"})},
        {11, "99999999999",
         chain({"Value is too high.  Maximum value is 10.", integer_range,
                "Error inputting option to output resonant frequency"})},
    };
    for (const Case& c : cases) {
        // The index alone would not name the row, since indices 0, 3 and 4 occur twice, once for
        // each bound; the token tells them apart.
        SCOPED_TRACE(std::string(option_prompts[c.failing]) + " <- " + c.token);
        std::vector<std::string> tokens(good.begin(), good.begin() + static_cast<long>(c.failing));
        if (!c.token.empty()) tokens.push_back(c.token);
        const OptionsRun result = read_options_from(tokens);
        EXPECT_EQ(result.transcript.status, bad);
        EXPECT_EQ(result.transcript.err, c.err);
    }
}

// The failure table shows 3 and 10000001 refused; this test adds that the bounds 4 and 10000000
// themselves are accepted.
TEST(ReadOptions, GridPointBoundsAreInclusive) {
    struct Case {
        const char* grid_points;
        int status;
    };
    // The row with 3 stays next to the one with 4 so that both sides of the lower bound are seen
    // with the same remaining options.
    const Case cases[] = {{"3", bad}, {"4", ok}, {"10000000", ok}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grid_points);
        // The other eleven values are held fixed and valid, so the status depends on the grid
        // points alone. The residual 0 and the iteration count 1 are lower bounds too, and the two
        // good rows show that they pass.
        const OptionsRun result =
            read_options_from({c.grid_points, "0", "0", "0", "1", "0", "0", "0", "0", "0", "0", "0"});
        EXPECT_EQ(result.transcript.status, c.status);
    }
}

// ---- room

TEST(ReadRoom, TwoLengthsInRange) {
    // Holds the expected output as well as the errors, because the rows also check how far the
    // prompts and echoes got before a failure.
    struct Case {
        const char* name;
        std::string input;
        int status;
        // The two expected lengths count only in rows with status ok. Failing rows put 0 here as a
        // filler that is not compared.
        float room_radius;
        float ceiling_height;
        std::string out;
        std::string err;
    };
    // The bound is printed in meters whatever unit was typed: 0.9mm is refused against 0.001000.
    const std::string too_low = "Value is too low.  Minimum value is 0.001000 (in meters).";
    // "1mm" and "0.001m" must both give the float 0.001f and pass the inclusive bound; a
    // conversion that landed just below it would refuse them. A token is echoed before it is
    // judged, so "0.9mm" shows in the output, while a cancel or the end of input leaves the prompt
    // without an echo. In the "yd" row the padding and the text add up to 201 characters in both
    // lines: 199 + 2 and 198 + 3.
    const Case cases[] = {
        {"normal room", "2m 3m", ok, 2.0f, 3.0f, "distance from coil to wall: 2m\nheight of ceiling: 3m\n", ""},
        {"smallest room in mm", "1mm 10000m", ok, 0.001f, 10000.0f,
         "distance from coil to wall: 1mm\nheight of ceiling: 10000m\n", ""},
        {"smallest room in m", "0.001m 0.001m", ok, 0.001f, 0.001f,
         "distance from coil to wall: 0.001m\nheight of ceiling: 0.001m\n", ""},
        {"too small", "0.9mm", bad, 0, 0, "distance from coil to wall: 0.9mm\n",
         chain({too_low, length_range, "Error inputting distance from coil to wall"})},
        {"bare number", "2", bad, 0, 0, "distance from coil to wall: 2\n",
         chain({no_unit, length_reader, "Error inputting distance from coil to wall"})},
        {"unit not defined", "3yd", bad, 0, 0, "distance from coil to wall: 3yd\n",
         "   *** Length unit" + std::string(199, ' ') + "yd is not defined\n" + "   *** Error converting input data" +
             std::string(198, ' ') + "3yd to a length\n" +
             chain({length_reader, "Error inputting distance from coil to wall"})},
        {"cancelled", "Q", bad, 0, 0, "distance from coil to wall: ",
         chain({"Program is cancelled by user request", end_of_input, no_string, length_reader,
                "Error inputting distance from coil to wall"})},
        {"ceiling too high", "2m 10001m", bad, 0, 0, "distance from coil to wall: 2m\nheight of ceiling: 10001m\n",
         chain({"Value is too high.  Maximum value is 10000.000000 (in meters).", length_range,
                "Error inputting ceiling height"})},
        {"ceiling missing", "2m", bad, 0, 0, "distance from coil to wall: 2m\nheight of ceiling: ",
         chain({end_of_input, end_of_input, no_string, length_reader, "Error inputting ceiling height"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These inputs separate the two lengths by a space, not a newline, so the rows also show
        // that values may share a line.
        Feed feed(c.input);
        base::Grid grid;
        const auto got = capture([&] { return input::read_room(feed.get(), grid); });
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.err, c.err);
        // After a failure the test checks only the status and the text and makes no statement
        // about what the grid holds.
        if (c.status == ok) {
            EXPECT_EQ(grid.room_radius, c.room_radius);
            EXPECT_EQ(grid.ceiling_height, c.ceiling_height);
        }
    }
}

// ---- coil

const char* const primary_prompts[] = {
    "height of outermost primary turn above innermost turn",
    "inner diameter of primary (parallel to floor)",
    "outer diameter of primary (parallel to floor)",
};
// The prompts ask for diameters, while the coil record holds radii, so expected radii below are
// half of the typed numbers. The inductance is typed without a unit.
const char* const secondary_prompts[] = {
    "length of secondary coil winding",
    "diameter of secondary (parallel to floor)",
    "Secondary inductance in Henrys",
};

// The grid is input here, as the room sets the upper bounds. The coil goes both ways: two heights
// are set before the call and the rest is filled by it.
struct CoilRun {
    base::Grid grid;
    base::CoilGeometry coil;
    input_test::Transcript transcript;
};

// A room 2 m to the wall and 3 m high; the profile's two coil heights as given.
void read_coil_from(const std::string& primary_text, const std::string& secondary_text, float inner_height,
                    float base_height, CoilRun& result) {
    // The room and both base heights must be in place before the call, because the reader checks
    // the heights against the room and derives its bounds from them: 3 m of height, and 4 m as the
    // widest diameter.
    result.grid.room_radius = 2.0f;
    result.grid.ceiling_height = 3.0f;
    result.coil.primary_inner_height = inner_height;
    result.coil.secondary_base_height = base_height;
    // Primary and secondary come from separate streams here, as from two files. The test with one
    // shared stream makes its own feed.
    Feed primary(primary_text);
    Feed secondary(secondary_text);
    result.transcript =
        capture([&] { return input::read_coil(primary.get(), secondary.get(), result.grid, result.coil); });
}

// Builds the output of a successful read: all primary lines, then all secondary lines. Each list
// may hold at most three tokens, one per prompt.
std::string coil_transcript(const std::vector<std::string>& primary, const std::vector<std::string>& secondary) {
    std::string text;
    for (std::size_t at = 0; at < primary.size(); ++at)
        text += std::string(primary_prompts[at]) + ": " + primary[at] + "\n";
    for (std::size_t at = 0; at < secondary.size(); ++at)
        text += std::string(secondary_prompts[at]) + ": " + secondary[at] + "\n";
    return text;
}

// The typed values are relative or are diameters; the stored ones are heights above the floor and
// radii. The numbers are sums of powers of two, so the additions and halvings are exact and can be
// compared with EXPECT_EQ.
TEST(ReadCoil, StoresAbsoluteHeightsAndRadii) {
    const std::vector<std::string> primary = {"25cm", "0.5m", "1.5m"};
    const std::vector<std::string> secondary = {"1.25m", "250mm", "0.0625"};
    CoilRun result;
    read_coil_from(join_tokens(primary), join_tokens(secondary), 0.125f, 0.5f, result);
    EXPECT_EQ(result.transcript.status, ok);
    EXPECT_EQ(result.transcript.out, coil_transcript(primary, secondary));
    EXPECT_EQ(result.transcript.err, "");
    const base::CoilGeometry& coil = result.coil;
    EXPECT_EQ(coil.primary_inner_height, 0.125f);
    EXPECT_EQ(coil.primary_outer_height, 0.375f);  // 0.125 + 0.25
    // Half of the typed inner diameter of 0.5 m. The outer radius below is likewise half of 1.5 m.
    EXPECT_EQ(coil.primary_inner_radius, 0.25f);
    EXPECT_EQ(coil.primary_outer_radius, 0.75f);
    // The base height comes from the caller and must survive the read unchanged; only the top is
    // derived from it.
    EXPECT_EQ(coil.secondary_base_height, 0.5f);
    EXPECT_EQ(coil.secondary_top_height, 1.75f);  // 0.5 + 1.25
    // 250mm is 0.25 m across, so the radius is 0.125 m. The inductance below is stored as typed,
    // with no halving.
    EXPECT_EQ(coil.secondary_radius, 0.125f);
    EXPECT_EQ(coil.secondary_inductance, 0.0625f);
}

// Passing the same stream twice works only if the reader takes all three primary values before the
// first secondary one; otherwise the tokens would land in the wrong fields.
TEST(ReadCoil, PrimaryAndSecondaryFromOneStream) {
    // A rise of 0 and an outer diameter equal to the inner one are both the lowest values allowed,
    // so this also shows that those bounds are inclusive.
    const std::vector<std::string> primary = {"0m", "1m", "1m"};
    // The inductance of 20 is the highest accepted value. The base at 0.25 m lies below the flat
    // primary at 0.5 m, so the 0.5 m diameter has to stay within the inner diameter of 1 m.
    const std::vector<std::string> secondary = {"1m", "0.5m", "20"};
    Feed both(join_tokens(primary) + join_tokens(secondary));
    base::Grid grid;
    grid.room_radius = 2.0f;
    grid.ceiling_height = 3.0f;
    base::CoilGeometry coil;
    coil.primary_inner_height = 0.5f;
    coil.secondary_base_height = 0.25f;
    const auto got = capture([&] { return input::read_coil(both.get(), both.get(), grid, coil); });
    EXPECT_EQ(got.status, ok);
    EXPECT_EQ(got.out, coil_transcript(primary, secondary));
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(coil.primary_outer_height, 0.5f);
    EXPECT_EQ(coil.primary_inner_radius, 0.5f);
    EXPECT_EQ(coil.primary_outer_radius, 0.5f);  // an outer diameter equal to the inner one is a primary of one radius
    EXPECT_EQ(coil.secondary_top_height, 1.25f);
    EXPECT_EQ(coil.secondary_radius, 0.25f);
    EXPECT_EQ(coil.secondary_inductance, 20.0f);
}

// Covers the checks on the two heights handed in by the caller as well as those on the six values
// read from the streams.
TEST(ReadCoil, EachStepFailsWithItsOwnLine) {
    // Three values each: rise, inner and outer diameter here; winding length, diameter and
    // inductance below. Rows that fail early give a shorter text, as nothing after the failing
    // value is needed.
    const std::string good_primary = "0.25m 0.5m 1.5m";
    const std::string good_secondary = "1.25m 0.25m 0.0625";
    struct Case {
        const char* name;
        float inner_height;
        float base_height;
        std::string primary;
        std::string secondary;
        std::string err;
    };
    // The bounds follow from a room of radius 2 m and height 3 m: the rise may be 3 - 0.125 =
    // 2.875 m, the winding 3 - 0.5 = 2.5 m and a diameter 2 * 2 = 4 m, while the outer diameter
    // must reach the inner one, 0.5 m. The heights set by the caller are checked as plain numbers,
    // so their messages lack "(in meters)" and the length line.
    const Case cases[] = {
        {"inner turn below the floor", -0.5f, 0.5f, good_primary, good_secondary,
         chain({"Value is too low.  Minimum value is 0.000000.", "Invalid height for primary inner winding"})},
        {"inner turn above the ceiling", 3.5f, 0.5f, good_primary, good_secondary,
         chain({"Value is too high.  Maximum value is 3.000000.", "Invalid height for primary inner winding"})},
        {"outer turn above the ceiling", 0.125f, 0.5f, "3m", good_secondary,
         chain({"Value is too high.  Maximum value is 2.875000 (in meters).", length_range,
                "Error inputting height of primary outer winding"})},
        {"outer turn below the inner", 0.125f, 0.5f, "-1mm", good_secondary,
         chain({"Value is too low.  Minimum value is 0.000000 (in meters).", length_range,
                "Error inputting height of primary outer winding"})},
        {"primary stream empty", 0.125f, 0.5f, "", good_secondary,
         chain({end_of_input, end_of_input, no_string, length_reader,
                "Error inputting height of primary outer winding"})},
        {"inner diameter wider than the room", 0.125f, 0.5f, "0.25m 4.5m", good_secondary,
         chain({"Value is too high.  Maximum value is 4.000000 (in meters).", length_range,
                "Error inputting inner radius of primary"})},
        {"outer diameter inside the inner", 0.125f, 0.5f, "0.25m 0.5m 0.25m", good_secondary,
         chain({"Value is too low.  Minimum value is 0.500000 (in meters).", length_range,
                "Error inputting outer radius of primary"})},
        {"outer diameter wider than the room", 0.125f, 0.5f, "0.25m 0.5m 4.5m", good_secondary,
         chain({"Value is too high.  Maximum value is 4.000000 (in meters).", length_range,
                "Error inputting outer radius of primary"})},
        {"secondary base below the floor", 0.125f, -0.001f, good_primary, good_secondary,
         chain({"Value is too low.  Minimum value is 0.000000.", "Invalid height for secondary base"})},
        {"secondary base above the ceiling", 0.125f, 3.25f, good_primary, good_secondary,
         chain({"Value is too high.  Maximum value is 3.000000.", "Invalid height for secondary base"})},
        {"winding through the ceiling", 0.125f, 0.5f, good_primary, "2.75m",
         chain({"Value is too high.  Maximum value is 2.500000 (in meters).", length_range,
                "Error inputting length of secondary coil winding"})},
        {"secondary wider than the room", 0.125f, 0.5f, good_primary, "1m 4.5m",
         chain({"Value is too high.  Maximum value is 4.000000 (in meters).", length_range,
                "Error inputting diameter of secondary"})},
        {"inductance above 20", 0.125f, 0.5f, good_primary, "1m 1m 20.001",
         chain(
             {"Value is too high.  Maximum value is 20.000000.", real_range, "Error inputting secondary inductance"})},
        {"inductance negative", 0.125f, 0.5f, good_primary, "1m 1m -1e-9",
         chain({"Value is too low.  Minimum value is 0.000000.", real_range, "Error inputting secondary inductance"})},
        {"inductance cancelled", 0.125f, 0.5f, good_primary, "1m 1m q",
         chain({"Program is cancelled by user request", end_of_input, no_string,
                "Error inputting floating point data or echoing to terminal", "Error inputting secondary inductance"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoilRun result;
        read_coil_from(c.primary, c.secondary, c.inner_height, c.base_height, result);
        // No row is meant to pass, so the table has no status column.
        EXPECT_EQ(result.transcript.status, bad);
        EXPECT_EQ(result.transcript.err, c.err);
    }
}

// With the innermost turn at 3 m in a 3 m room, the rise has 3 - 3 = 0 as its upper bound and 0 as
// its lower one, so 0m is the single value left.
TEST(ReadCoil, InnermostTurnAtTheCeilingAllowsOnlyAFlatPrimary) {
    struct Case {
        const char* rise;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"0m", ok, ""},
        {"1mm", bad,
         chain({"Value is too high.  Maximum value is 0.000000 (in meters).", length_range,
                "Error inputting height of primary outer winding"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rise);
        CoilRun result;
        // The secondary is at its limits too: its base is at the ceiling, so the winding can only
        // be 0m, and its 0.5 m diameter equals the inner diameter of the flat primary at the same
        // height.
        read_coil_from(std::string(c.rise) + " 0.5m 1m", "0m 0.5m 1", 3.0f, 3.0f, result);
        EXPECT_EQ(result.transcript.status, c.status);
        EXPECT_EQ(result.transcript.err, c.err);
    }
}

// The secondary must fit inside the primary at the height of its base; the limit is shown by a diameter
// that is too wide, and a diameter equal to it is accepted.
TEST(ReadCoil, SecondaryDiameterLimitFollowsThePrimary) {
    struct Case {
        const char* name;
        float inner_height;
        float base_height;
        std::string primary;  // rise, inner diameter, outer diameter
        // The same limit in two forms: this one is typed as the diameter and must be accepted, the
        // next is the six-decimal text expected in the refusal.
        const char* limit_token;
        const char* limit_text;
    };
    // Up to the inner turn the limit is the inner diameter, and above the outer turn it is the
    // room's 4 m. Between them it follows the slope: halfway up, 2 * (0.25 + 0.5 * 0.25 / 0.5) = 1
    // m. A flat primary has a rise of 0, which that division cannot take, so its rows expect the
    // inner diameter when the base is level with it.
    const Case cases[] = {
        {"flat primary, base at its height", 0.5f, 0.5f, "0m 0.5m 1.5m", "0.5m", "0.500000"},
        {"flat primary, base below it", 0.5f, 0.25f, "0m 0.5m 1.5m", "0.5m", "0.500000"},
        {"flat primary, base above it", 0.5f, 0.625f, "0m 0.5m 1.5m", "4m", "4.000000"},
        {"sloped primary, base at the inner turn", 0.25f, 0.25f, "0.5m 0.5m 1.5m", "0.5m", "0.500000"},
        {"sloped primary, base halfway up", 0.25f, 0.5f, "0.5m 0.5m 1.5m", "1m", "1.000000"},
        {"sloped primary, base at the outer turn", 0.25f, 0.75f, "0.5m 0.5m 1.5m", "1.5m", "1.500000"},
        {"sloped primary, base just above it", 0.25f, 0.75001f, "0.5m 0.5m 1.5m", "4m", "4.000000"},
        // 2 (0 + 1 * 0.5 / 3) = 1/3, rounded to the float 0.3333333432674407958984375, which "0.33333334" reads as
        {"limit rounded to float", 0.0f, 1.0f, "3m 0m 1m", "0.33333334m", "0.333333"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoilRun at_limit;
        // The 1 m winding fits under the ceiling in each row, as the highest base is 1 m, and the
        // inductance of 1 is in range, so only the diameter can decide the result. In the last row
        // the typed value is slightly above 1/3, so it passes only against a limit rounded to
        // float.
        read_coil_from(c.primary, std::string("1m ") + c.limit_token + " 1", c.inner_height, c.base_height, at_limit);
        EXPECT_EQ(at_limit.transcript.status, ok);
        EXPECT_EQ(at_limit.transcript.err, "");

        CoilRun too_wide;
        // 100 m is wider than any limit in the table, so the refusal prints the limit in force.
        // Six decimals could not show the float rounding of the last row, which is why the
        // accepted diameter above is needed as well.
        read_coil_from(c.primary, "1m 100m 1", c.inner_height, c.base_height, too_wide);
        EXPECT_EQ(too_wide.transcript.status, bad);
        EXPECT_EQ(too_wide.transcript.err,
                  chain({std::string("Value is too high.  Maximum value is ") + c.limit_text + " (in meters).",
                         length_range, "Error inputting diameter of secondary"}));
    }
}

}  // namespace
