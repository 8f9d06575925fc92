// coilfreq-converge's command line and ladder: every option and its one-line refusal, the sizes of the
// ladder, the memory guard's arithmetic.
#include "converge/converge_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "converge/converge_definitions.h"
#include "numerics/ladder_schedule.h"
#include "numerics/test_seams.h"

namespace {

// What one call of the parser left: its verdict, the options it filled in and the text it wrote to
// standard error.
struct Parsed {
    bool ok = false;
    converge::CommandLine line;
    std::string err;
};

// Runs the parser on these words as main would receive them, with the program's name put in front
// as the first argument. The words are taken by value because argv needs writable characters and
// the parser's pointers lead into this copy.
Parsed parse(std::vector<std::string> words) {
    words.insert(words.begin(), "coilfreq-converge");
    std::vector<char*> argv;
    // By reference, so that each pointer leads into the vector's own string and not into a loop
    // copy that is gone after its turn. The vector must not grow after this loop, or the pointers
    // would dangle.
    for (std::string& word : words) argv.push_back(word.data());
    Parsed parsed;
    testing::internal::CaptureStderr();
    parsed.ok = converge::parse_command_line(static_cast<int>(argv.size()), argv.data(), parsed.line);
    parsed.err = testing::internal::GetCapturedStderr();
    return parsed;
}

// The captured text is compared whole with the prefix, one line and its line break, so a second
// message or a usage text after the refusal would fail here.
TEST(ParseCommandLine, RefusesEveryBadOptionInOneLine) {
    struct Case {
        std::vector<std::string> words;
        const char* line;
    };
    // Most cases are a single bad word. The last three have options that are valid one by one and
    // are refused for the ladder they make together with the defaults: 4000000 x 4 = 16000000 and
    // 10000000 x 1.000001 = 10000010 are above the limit, and 10 / 4 = 2.5 is below 4 points. The
    // case of -5 shows that a word after an option is its value even when it starts with a dash.
    const Case cases[] = {
        {{"--points", "x"}, "--points needs a whole number of grid points from 4 to 10000000, not \"x\""},
        {{"--points", "3"}, "--points needs a whole number of grid points from 4 to 10000000, not \"3\""},
        {{"--points", "10000001"}, "--points needs a whole number of grid points from 4 to 10000000, not \"10000001\""},
        {{"--points", "1e6"}, "--points needs a whole number of grid points from 4 to 10000000, not \"1e6\""},
        {{"--points", "-5"}, "--points needs a whole number of grid points from 4 to 10000000, not \"-5\""},
        {{"--points"}, "--points needs a value (see --help)"},
        {{"--sizes", "2"}, "--sizes needs a whole number of grid sizes from 3 to 64, not \"2\""},
        {{"--sizes=65"}, "--sizes needs a whole number of grid sizes from 3 to 64, not \"65\""},
        {{"--span", "1"}, "--span needs a number above 1 and at most 1000, not \"1\""},
        {{"--span", "nan"}, "--span needs a number above 1 and at most 1000, not \"nan\""},
        {{"--span", "4x"}, "--span needs a number above 1 and at most 1000, not \"4x\""},
        {{"--span", "1001"}, "--span needs a number above 1 and at most 1000, not \"1001\""},
        // the same plain digits as the whole-number options: no hexadecimal, no blanks, no '+'
        {{"--span", "0x2"}, "--span needs a number above 1 and at most 1000, not \"0x2\""},
        {{"--span", " 2"}, "--span needs a number above 1 and at most 1000, not \" 2\""},
        {{"--span", "+2"}, "--span needs a number above 1 and at most 1000, not \"+2\""},
        {{"--span", "inf"}, "--span needs a number above 1 and at most 1000, not \"inf\""},
        {{"--points", "0x100000"}, "--points needs a whole number of grid points from 4 to 10000000, not \"0x100000\""},
        {{"-x"}, "Unknown option \"-x\" (see --help)"},
        {{"--", "a", "b"}, "Only one profile may be given, not also \"b\""},
        {{"--threads", "0"}, "--threads needs a whole number from 1 to 1024, not \"0\""},
        {{"--memory", "2T"}, "--memory needs a size such as 2G, 500M or a number of bytes, not \"2T\""},
        {{"--format", "xml"}, "--format needs table, csv or json, not \"xml\""},
        {{"--output", ""}, "--output needs a file name"},
        {{"--bogus"}, "Unknown option \"--bogus\" (see --help)"},
        {{"--pointsx", "5"}, "Unknown option \"--pointsx\" (see --help)"},
        {{"--modes", "0"}, "--modes needs a whole number of modes from 1 to 20, not \"0\""},
        {{"--modes=21"}, "--modes needs a whole number of modes from 1 to 20, not \"21\""},
        {{"--sections", "1"}, "--sections needs a whole number of sections from 2 to 200, not \"1\""},
        {{"--former", "0.003"},
         "--former needs a wall in metres (above 0, at most 1) and a relative permittivity (1 to 100), as "
         "0.003,3.4, not \"0.003\""},
        {{"--former", "0,3"},
         "--former needs a wall in metres (above 0, at most 1) and a relative permittivity (1 to 100), as "
         "0.003,3.4, not \"0,3\""},
        {{"--former=0.003,0.5"},
         "--former needs a wall in metres (above 0, at most 1) and a relative permittivity (1 to 100), as "
         "0.003,3.4, not \"0.003,0.5\""},
        {{"a", "b"}, "Only one profile may be given, not also \"b\""},
        {{"--points", "4000000"},
         "The finest grid of the ladder would have 16000000 points; the limit is 10000000 points (lower --points or "
         "--span)"},
        {{"--points", "10000000", "--span", "1.000001"},
         "The finest grid of the ladder would have 10000010 points; the limit is 10000000 points (lower --points or "
         "--span)"},
        {{"--points", "10", "--span", "4"},
         "The coarsest grid of the ladder would have fewer than 4 points (raise --points or lower --span)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Parsed parsed = parse(c.words);
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.err, std::string("   *** ") + c.line + "\n");
    }
}

TEST(ParseCommandLine, ReadsEveryOption) {
    // No words at all is a valid command line. These defaults also decide other cases of this
    // file: the span of 4 sets which --points are refused when no --span is given.
    const Parsed defaults = parse({});
    ASSERT_TRUE(defaults.ok);
    EXPECT_EQ(defaults.err, "");
    EXPECT_EQ(defaults.line.center_points, 1000000);
    EXPECT_EQ(defaults.line.sizes, 8);
    EXPECT_EQ(defaults.line.span, 4.0);
    EXPECT_EQ(defaults.line.threads, 0);
    EXPECT_EQ(defaults.line.memory_bytes, 0u);
    EXPECT_EQ(defaults.line.format, converge::Format::table);
    EXPECT_EQ(defaults.line.output_file, "");
    EXPECT_EQ(defaults.line.profile, "fr_prof.txt");
    EXPECT_EQ(defaults.line.modes, 0);
    EXPECT_EQ(defaults.line.sections, 0);
    EXPECT_EQ(defaults.line.former_wall_m, 0.0);

    // Mixes the two ways of giving a value, as the next word and after an equals sign, and puts
    // the profile last.
    const Parsed given =
        parse({"--points", "2500000", "--sizes=5", "--span", "2.5", "--threads", "3", "--memory", "3G", "--format=json",
               "--output", "out.json", "--modes", "5", "--sections=30", "--former", "0.003,3.4", "coil.txt"});
    ASSERT_TRUE(given.ok);
    EXPECT_EQ(given.err, "");
    EXPECT_EQ(given.line.center_points, 2500000);
    EXPECT_EQ(given.line.sizes, 5);
    EXPECT_EQ(given.line.span, 2.5);
    EXPECT_EQ(given.line.threads, 3);
    // The suffix is binary: 3G is 3 x 2^30 = 3221225472 bytes.
    EXPECT_EQ(given.line.memory_bytes, 3ull << 30);
    EXPECT_EQ(given.line.format, converge::Format::json);
    EXPECT_EQ(given.line.output_file, "out.json");
    EXPECT_EQ(given.line.profile, "coil.txt");
    EXPECT_EQ(given.line.modes, 5);
    EXPECT_EQ(given.line.sections, 30);
    EXPECT_EQ(given.line.former_wall_m, 0.003);
    EXPECT_EQ(given.line.former_permittivity, 3.4);

    // "--" ends the options: a profile may then be named "-x" or "--points".
    struct Named {
        std::vector<std::string> words;
        const char* profile;
        std::int32_t points;
    };
    // Without "--" a name such as "./-x" is a profile too, since it does not begin with a dash.
    // The last case shows that --span takes an exponent, "2e0", while --points refuses "1e6".
    const Named named[] = {
        {{"--", "-x"}, "-x", 1000000},
        {{"./-x"}, "./-x", 1000000},
        {{"--points", "2000", "--", "--points"}, "--points", 2000},
        {{"--", "--"}, "--", 1000000},
        {{"--span", "2e0", "coil.txt"}, "coil.txt", 1000000},
    };
    for (const Named& n : named) {
        SCOPED_TRACE(n.profile);
        const Parsed parsed = parse(n.words);
        ASSERT_TRUE(parsed.ok) << parsed.err;
        EXPECT_EQ(parsed.line.profile, n.profile);
        EXPECT_EQ(parsed.line.center_points, n.points);
    }

    // "-" is the keyboard, as a profile; as an output it is standard output.
    const Parsed keyboard = parse({"--output", "-", "-"});
    ASSERT_TRUE(keyboard.ok);
    EXPECT_EQ(keyboard.line.profile, "-");
    EXPECT_EQ(keyboard.line.output_file, "");
    // The finest grid may be exactly the limit; --help needs no valid ladder.
    EXPECT_TRUE(parse({"--points", "2500000"}).ok);
    EXPECT_TRUE(parse({"--points", "4000000", "--help"}).line.help);
}

// Size k of n has center / span * span^(2k / (n - 1)) points, rounded to the nearest whole number,
// so neighbouring sizes have the same ratio.
TEST(LadderPoints, LogSpacedFromCenterOverSpanToCenterTimesSpan) {
    struct Case {
        std::int32_t center;
        std::int32_t sizes;
        double span;
        std::vector<std::int32_t> points;
    };
    // With 1000000, 8 and 4, the second size is 250000 x 16^(1/7) = 371498.6, so 371499. An odd
    // number of sizes has the center itself in the middle, as 1000 in the second case; an even
    // number passes it by, here between 820335 and 1219014. The ends come out exact, which the
    // limits checked on the command line rely on.
    const Case cases[] = {
        // 250000 * 16^(k/7)
        {1000000, 8, 4.0, {250000, 371499, 552045, 820335, 1219014, 1811447, 2691800, 4000000}},
        {1000, 3, 4.0, {250, 1000, 4000}},
        {1000000, 5, 2.0, {500000, 707107, 1000000, 1414214, 2000000}},
        {2500000, 3, 4.0, {625000, 2500000, 10000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.center) + " points, " + std::to_string(c.sizes) + " sizes");
        EXPECT_EQ(converge::ladder_points(c.center, c.sizes, c.span), c.points);
    }
}

TEST(ParseMemorySize, BinaryMultiplesOrBytes) {
    struct Case {
        const char* text;
        bool ok;
        std::size_t bytes;
    };
    // A suffix multiplies by 2^30, 2^20 or 2^10: 500M is 524288000 bytes and 64k is 65536. What is
    // refused is zero, an empty text, a suffix alone, a fraction, a second letter, a sign and a
    // count as large as 1000000000001.
    const Case cases[] = {
        {"2G", true, 2ull << 30},
        {"500M", true, 500ull << 20},
        {"64k", true, 64ull << 10},
        {"1000", true, 1000},
        {"0", false, 0},
        {"", false, 0},
        {"G", false, 0},
        {"1.5G", false, 0},
        {"2GB", false, 0},
        {"-1", false, 0},
        {"1000000000001", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::size_t bytes = 0;
        EXPECT_EQ(converge::parse_memory_size(c.text, bytes), c.ok);
        // After a refusal only the verdict counts; what the call leaves in bytes is not part of
        // what is checked.
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes);
        }
    }
}

// A scratch directory holding a plain coil's definition files, made the working directory while it lives:
// a 40 cm by 30 cm winding in a room 1 m by 1 m, no primary, and the terminal `terminal` draws (none).
class ScratchCoil {
public:
    // Makes the directory, fills it and then moves into it. The definitions name each other
    // without a path and the tests open fr_prof.txt the same way, so both depend on the working
    // directory. A test has to check ready() before going on.
    explicit ScratchCoil(const char* terminal = "DONE\n") {
        // A writable array, not a pointer to a literal, because mkdtemp puts the directory's final
        // name over the X characters.
        char pattern[] = "/tmp/coilfreq-converge-run.XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        // Set before the first write, which builds its paths from it. It stays empty when no
        // directory could be made, and that is what ready() and the destructor go by.
        directory_ = pattern;
        // Names the other definition files, five of which are written below, and out.txt, which is
        // not. With this one that makes the six files expect_only_the_definitions() counts.
        write("fr_prof.txt", "options.txt room.txt 0m primary.txt 20cm secondary.txt 50cm terminal.txt out.txt -\n");
        write("options.txt", "1000 0 1 1e-7 100 0 0 0 0 0 4 4\n");
        write("room.txt", "1m 1m\n");
        write("primary.txt", "0m 0m 0m\n");
        write("secondary.txt", "30cm 40cm 0.01\n");
        write("terminal.txt", terminal);
        // Remembered before the move, so that the destructor can go back. The working directory
        // belongs to the whole process, so two of these must not live at once in different
        // threads.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(directory_);
    }
    // Goes back first and removes second; the other way round the process would stand in a
    // directory that no longer exists. With no directory made there is nothing to undo.
    ~ScratchCoil() {
        if (directory_.empty()) return;
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(directory_);
    }
    // A copy would have its own destructor, which would remove the directory while the first
    // object still uses it.
    ScratchCoil(const ScratchCoil&) = delete;
    ScratchCoil& operator=(const ScratchCoil&) = delete;
    bool ready() const { return !directory_.empty(); }

private:
    // A file that cannot be opened is passed over without a word, since a constructor has no test
    // result to return.
    void write(const char* name, const char* text) {
        std::FILE* file = std::fopen((directory_ / name).c_str(), "w");
        if (file == nullptr) return;
        std::fputs(text, file);
        std::fclose(file);
    }
    std::filesystem::path directory_;
    std::filesystem::path previous_;
};

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the whole program inside the test and gathers its exit status and both streams. The
// arguments are built as in parse(), with the same need to keep the words in place.
Ran run(std::vector<std::string> words) {
    words.insert(words.begin(), "coilfreq-converge");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    Ran ran;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ran.status = converge::run(static_cast<int>(argv.size()), argv.data());
    // Results may still sit in the buffer of stdout; the flush brings them into the capture before
    // it is read.
    std::fflush(stdout);
    ran.err = testing::internal::GetCapturedStderr();
    ran.out = testing::internal::GetCapturedStdout();
    return ran;
}

// The scratch directory holds the six definition files and nothing else.
void expect_only_the_definitions() {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(entry.path().extension() == ".txt");
        ++files;
    }
    EXPECT_EQ(files, 6u);
}

TEST(Run, ASolveWithoutStorageStopsTheLadderWithItsLinesAndWritesNothing) {
    const ScratchCoil coil;
    ASSERT_TRUE(coil.ready());
    // The count is of requests still granted, so 0 refuses from the first one. The setting
    // outlives the test, which is why it is lifted right after the run and before the checks.
    numerics::test_seams::refuse_storage_after(0);
    // With 2000 points and the default span the finest grid has 2000 x 4 = 8000 points. That is
    // the size named in the expected message, so on one thread the failure is met at the finest
    // grid.
    const Ran ran = run({"--points", "2000", "--threads", "1", "--output", "results.csv"});
    numerics::test_seams::grant_all_storage();
    EXPECT_EQ(ran.status, converge::exit_code::no_grid_storage);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err,
              "   *** Storage for the exact solve could not be obtained\n"
              "   *** The grid of 8000 requested points was not solved\n"
              "   *** Program is stopped.\n");
    // Neither the results nor their temporary file are left behind.
    expect_only_the_definitions();
}

TEST(Run, AWorkerThreadNotStartedStopsTheLadderAsStorageDoesAndWritesNothing) {
    const ScratchCoil coil;
    ASSERT_TRUE(coil.ready());
    // Stands before the refusal is set, because the skip leaves the test at once and would
    // otherwise leave the setting on for later tests.
    if (!numerics::ladder_has_threads) GTEST_SKIP() << "a build without threads starts no worker";
    numerics::test_seams::refuse_worker_threads_after(0);
    // Two threads, so that the ladder needs a worker to be started. The exit status is the one for
    // missing storage, but no line names a grid, as the failure belongs to none.
    const Ran ran = run({"--points", "2000", "--threads", "2", "--output", "results.csv"});
    // A negative count ends the refusal; like the storage setting it would otherwise reach the
    // tests that follow.
    numerics::test_seams::refuse_worker_threads_after(-1);
    EXPECT_EQ(ran.status, converge::exit_code::no_grid_storage);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err,
              "   *** A worker thread for the ladder could not be started (no memory for it)\n"
              "   *** Program is stopped.\n");
    expect_only_the_definitions();
}

// A large grid's passes over every point run in row bands on the job's threads: any number of them builds the
// grid of one thread bit for bit, its free runs and the terminal's findings too (the terminal overlaps the
// winding's top and spans many bands).
TEST(BuildGrid, AnyThreadCountBuildsTheSameGrid) {
    // Strokes rather than a bare coil, so that the passes that draw the terminal are compared too.
    // Lengths carry their unit in the file.
    const ScratchCoil coil("LINEH 12cm\nLINEV 30cm\nARC 42cm 90 180\nDONE\n");
    ASSERT_TRUE(coil.ready());
    converge::Definitions definitions;
    converge::Stop stop;
    ASSERT_TRUE(converge::read_definitions("fr_prof.txt", definitions, stop));
    constexpr std::int32_t points = 400000;  // banded from 250,000 points
    converge::BuiltGrid expected;
    // The grid of one thread is the reference; it is built once and the others are held against
    // it.
    ASSERT_TRUE(converge::build_grid(definitions, points, expected, stop, 1));
    // Without a stroke on the grid the terminal comparisons below would agree on nothing and prove
    // nothing.
    ASSERT_GT(expected.terminal.stroke_points, 0);
    const base::Grid& want = expected.grid;
    const std::size_t count =
        static_cast<std::size_t>(want.radial_points) * static_cast<std::size_t>(want.height_points);
    for (const std::int32_t threads : {2, 3, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        converge::BuiltGrid built;
        ASSERT_TRUE(converge::build_grid(definitions, points, built, stop, threads));
        const base::Grid& grid = built.grid;
        // These two stop the test on a mismatch, because the comparisons below read count values
        // from both grids and would run past the end of a smaller one.
        ASSERT_EQ(grid.radial_points, want.radial_points);
        ASSERT_EQ(grid.height_points, want.height_points);
        // Compared for exact equality, with no tolerance: a result that depended on where the
        // bands are cut would show here even in the last bit.
        EXPECT_TRUE(std::equal(grid.voltage.get(), grid.voltage.get() + count, want.voltage.get()));
        EXPECT_TRUE(std::equal(grid.guard.get(), grid.guard.get() + count, want.guard.get()));
        const std::size_t rows = static_cast<std::size_t>(want.height_points);
        EXPECT_TRUE(std::equal(grid.range_counts.get(), grid.range_counts.get() + rows, want.range_counts.get()));
        // range_counts holds the number of free runs of each row and range_store holds the runs of
        // all rows one after another, so the sum of the counts is the length to compare.
        const std::size_t runs =
            static_cast<std::size_t>(std::accumulate(want.range_counts.get(), want.range_counts.get() + rows, 0));
        EXPECT_TRUE(
            std::equal(grid.range_store.get(), grid.range_store.get() + runs, want.range_store.get(),
                       [](const base::Range& a, const base::Range& b) { return a.low == b.low && a.high == b.high; }));
        EXPECT_EQ(built.terminal.stroke_points, expected.terminal.stroke_points);
        EXPECT_EQ(built.terminal.lowest_stroke_row, expected.terminal.lowest_stroke_row);
        EXPECT_EQ(built.terminal.overlaps_winding, expected.terminal.overlaps_winding);
    }
}

}  // namespace
