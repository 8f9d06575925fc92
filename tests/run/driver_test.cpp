// Whole runs through the driver, in process: storage that cannot be obtained at each block the run asks
// for, where a transcript fixture cannot reach, each definition or output file that cannot be opened, and
// a signal at the moments a real one cannot be aimed at.
#include "run/driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "geometry/test_seams.h"
#include "report/test_seams.h"
#include "run/scratch_directory.h"
#include "run/test_seams.h"
#include "solve/interruption.h"
#include "solve/test_seams.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* default_options = "64 0 1 1e-5 100 0 0 0 0 0 4 4\n";
constexpr const char* default_profile =
    "options.txt room.txt 12cm primary.txt 8cm secondary.txt 50cm terminal.txt out.txt -\n";

// A small complete run in a scratch directory of its own; the current directory is restored afterwards.
class ScratchRun {
public:
    // The profile names every file; `profile` may name others, to make one of them unavailable.
    explicit ScratchRun(const char* options = default_options, const char* profile = default_profile)
        : previous_(fs::current_path()), directory_(scratch_.path()) {
        write("fr_prof.txt", profile);
        write("options.txt", options);
        write("room.txt", "70cm 70cm\n");
        write("primary.txt", "22cm 42cm 104cm\n");
        write("secondary.txt", "39cm 18cm 0.05\n");
        write("terminal.txt", "DONE\n");
        fs::current_path(directory_);
    }
    ~ScratchRun() { fs::current_path(previous_); }

    // Runs the program with no argument; returns the exit status and keeps standard error.
    int run(std::string& standard_error) {
        char name[] = "coilfreq";
        char* argv[] = {name, nullptr};
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = run::run(1, argv);
        standard_error = ::testing::internal::GetCapturedStderr();
        ::testing::internal::GetCapturedStdout();
        return status;
    }

    // A file the run wrote, as text.
    std::string file(const char* name) const {
        std::ifstream in(directory_ / name);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    void write(const char* name, const char* text) { std::ofstream(directory_ / name) << text; }
    run_test::ScratchDirectory scratch_;
    fs::path previous_;
    fs::path directory_;
};

TEST(Driver, StorageRefusedAtEachBlockStopsWithItsLinesAndStatus) {
    struct Case {
        int granted;  // blocks obtained before the refused one
        std::string standard_error;
        int status;
    };
    const std::string grid_stop = "   *** Error allocating grid memory\n   *** Program is stopped.\n";
    const std::string voltage_pair = "   *** Memory for voltage array or its row pointers could not be allocated\n";
    const Case cases[] = {
        {0, "   *** Memory for voltage array could not be allocated\n" + voltage_pair + grid_stop, 6},
        {1, "   *** Memory for voltage array location storage could not be allocated\n" + voltage_pair + grid_stop, 6},
        {2, "   *** memory for guard storage could not be allocated\n" + grid_stop, 6},
        {3, "   *** memory for guard-row storage could not be allocated\n" + grid_stop, 6},
        {4, "   *** memory for horizontal range count storage could not be allocated\n" + grid_stop, 6},
        {5, "   *** memory for horizontal range row storage could not be allocated\n" + grid_stop, 6},
        {6, "   *** memory for horizontal range storage could not be allocated\n   *** Program is stopped.\n", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.granted);
        ScratchRun scratch;
        geometry::test_seams::refuse_storage_after(c.granted);
        std::string standard_error;
        const int status = scratch.run(standard_error);
        geometry::test_seams::grant_all_storage();
        EXPECT_EQ(standard_error, c.standard_error);
        EXPECT_EQ(status, c.status);
    }
}

TEST(Driver, EachFileThatCannotBeOpenedStopsWithItsLineAndStatus) {
    struct Case {
        const char* profile;
        const char* line;
        int status;
    };
    const Case cases[] = {
        {"missing.txt room.txt 12cm primary.txt 8cm secondary.txt 50cm terminal.txt out.txt -\n",
         "Option file could not be opened", 2},
        {"options.txt missing.txt 12cm primary.txt 8cm secondary.txt 50cm terminal.txt out.txt -\n",
         "Room file could not be opened", 2},
        {"options.txt room.txt 12cm missing.txt 8cm secondary.txt 50cm terminal.txt out.txt -\n",
         "Primary coil file could not be opened", 2},
        {"options.txt room.txt 12cm primary.txt 8cm missing.txt 50cm terminal.txt out.txt -\n",
         "Secondary coil file could not be opened", 2},
        {"options.txt room.txt 12cm primary.txt 8cm secondary.txt 50cm missing.txt out.txt -\n",
         "Terminal data file could not be opened", 2},
        {"options.txt room.txt 12cm primary.txt 8cm secondary.txt 50cm terminal.txt missing/out.txt -\n",
         "Output file could not be opened", 3},
        {"options.txt room.txt 12cm primary.txt 8cm secondary.txt 50cm terminal.txt out.txt missing/diagnostics.txt\n",
         "diagnistic file could not be opened", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ScratchRun scratch(default_options, c.profile);
        std::string standard_error;
        EXPECT_EQ(scratch.run(standard_error), c.status);
        EXPECT_EQ(standard_error, std::string("   *** ") + c.line + "\n   *** Program is stopped.\n");
    }
}

TEST(Driver, EveryBlockGrantedRunsToTheEnd) {
    ScratchRun scratch;
    std::string standard_error;
    EXPECT_EQ(scratch.run(standard_error), 0);
    EXPECT_EQ(standard_error, "");
}

// A report whose text buffer cannot be had stops the run with a line naming it and status 6; the output file
// keeps the date line and the reports written before it, and nothing of the failed report.
TEST(Driver, ReportWithoutItsBufferStopsAndKeepsWhatWasWritten) {
    struct Case {
        const char* name;
        const char* options;  // the room report, then the one report whose buffer is refused
        std::string standard_error;
    };
    const std::string stopped = "   *** Program is stopped.\n";
    const Case cases[] = {
        {"border matrix", "64 0 1 1e-5 100 4 0 1 0 0 4 4\n",
         "   *** Memory for the border matrix report could not be allocated\n" + stopped},
        {"range report", "64 0 1 1e-5 100 4 0 0 1 0 4 4\n",
         "   *** Memory for the range report could not be allocated\n" + stopped},
        {"voltage matrix", "64 0 1 1e-5 100 4 0 0 0 3 4 4\n",
         "   *** Memory for the voltage matrix report could not be allocated\n" + stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchRun scratch(c.options);
        report::test_seams::refuse_text_buffers = true;
        std::string standard_error;
        const int status = scratch.run(standard_error);
        report::test_seams::refuse_text_buffers = false;
        EXPECT_EQ(standard_error, c.standard_error);
        EXPECT_EQ(status, 6);
        const std::string written = scratch.file("out.txt");
        const std::string room_report = "\n\nroom data:\n";
        ASSERT_GE(written.size(), 25u);
        EXPECT_EQ(written[24], '\n');  // the date line
        EXPECT_EQ(written.substr(25, room_report.size()), room_report);
        EXPECT_EQ(written.rfind("  discrete height = "), written.find("  discrete height = "));
        EXPECT_EQ(written.substr(written.size() - 1), "\n");
        EXPECT_EQ(written.find("matrix"), std::string::npos);
        EXPECT_EQ(written.find("range"), std::string::npos);
        EXPECT_EQ(written.find("Secondary lumped C"), std::string::npos);
    }
}

// Should a small text of the run not be had, the run stops in the usual frame with status 6 instead of
// aborting, and the output file keeps its date line.
TEST(Driver, StorageExhaustedAnywhereStopsInsteadOfAborting) {
    ScratchRun scratch;
    run::test_seams::after_options = [](base::RunOptions&) { throw std::bad_alloc(); };
    std::string standard_error;
    const int status = scratch.run(standard_error);
    run::test_seams::after_options = nullptr;
    EXPECT_EQ(standard_error, "   *** Memory could not be allocated\n   *** Program is stopped.\n");
    EXPECT_EQ(status, 6);
    const std::string written = scratch.file("out.txt");
    EXPECT_EQ(written.size(), 25u);
}

// A processor clock that, at one of its readings, acts as a signal arriving then: relax_field reads the
// clock before its first sweep (reading 1), right after its last (2) and once more for the timing line
// (3), so readings 2 and 3 come while the last sweep's request would go unseen by the loop, which looks
// only before each sweep.
int signalling_reading = 0;
int clock_readings_taken = 0;
std::int64_t clock_that_signals() {
    if (++clock_readings_taken == signalling_reading) solve::request_interruption(15);
    return 0;
}

// A signal that arrives during the last sweep (the one that converges, or the last one allowed) still
// stops the run: the same stop as between two sweeps, with the sweeps done, status 128 + 15 and an output
// file without results. The sweeps are known by hand: max_residual 2 passes every change of potentials
// between 0 and 1, so the first sweep converges; max_residual 0 never passes a changing field, so 3 sweeps
// of 3 run.
TEST(Driver, SignalDuringTheLastSweepStopsTheRun) {
    struct Case {
        const char* name;
        const char* options;
        int reading;  // the clock reading at which the signal comes; 0: none
        int status;
        std::string standard_error;
    };
    const std::string stopped = "   *** Program is stopped.\n";
    const Case cases[] = {
        {"after the converging first sweep", "64 0 1 2 100 0 0 0 0 0 4 4\n", 2, 143,
         "   *** Relaxation interrupted after 1 iterations.\n" + stopped},
        {"after the last allowed sweep", "64 0 1 0 3 0 0 0 0 0 4 4\n", 2, 143,
         "   *** Relaxation interrupted after 3 iterations.\n" + stopped},
        {"while the timing line is written", "64 0 1 0 3 0 0 0 0 0 4 4\n", 3, 143,
         "   *** Relaxation interrupted after 3 iterations.\n" + stopped},
        {"before the first sweep", "64 0 1 0 3 0 0 0 0 0 4 4\n", 1, 143,
         "   *** Relaxation interrupted after 0 iterations.\n" + stopped},
        {"no signal", "64 0 1 0 3 0 0 0 0 0 4 4\n", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchRun scratch(c.options);
        signalling_reading = c.reading;
        clock_readings_taken = 0;
        const solve::test_seams::ProcessorClock saved = solve::test_seams::processor_clock;
        solve::test_seams::processor_clock = clock_that_signals;
        std::string standard_error;
        const int status = scratch.run(standard_error);
        solve::test_seams::processor_clock = saved;
        solve::clear_interruption();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(standard_error, c.standard_error);
        const bool results = scratch.file("out.txt").find("Secondary lumped C= ") != std::string::npos;
        EXPECT_EQ(results, c.status == 0);
    }
}

}  // namespace
