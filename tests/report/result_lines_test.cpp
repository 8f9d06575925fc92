// Result lines: their text, and where they go (the output stream, and the screen too when that is a file).
#include "report/result_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "report/written_by.h"

namespace {

using report_test::written_by;

TEST(ResultLines, TextOnTheOutputAndTheScreen) {
    // C = 6.215193637526539e-11 F with 4 digits is 62.15 p; f = 90283.37429127253 Hz is 90.28 k.
    struct Case {
        const char* name;
        std::function<void(std::FILE*)> write;
        std::string line;
    };
    const Case cases[] = {
        {"capacitance", [](std::FILE* out) { report::report_capacitance(out, 6.21519364e-11f, 4); },
         "Secondary lumped C= 62.15 pF\n"},
        {"capacitance, 10 digits", [](std::FILE* out) { report::report_capacitance(out, 6.21519364e-11f, 10); },
         "Secondary lumped C= 62.15193638 pF\n"},
        {"zero capacitance", [](std::FILE* out) { report::report_capacitance(out, 0.0f, 4); },
         "Secondary lumped C= 0.000 F\n"},
        {"negative capacitance", [](std::FILE* out) { report::report_capacitance(out, -6.21519364e-11f, 4); },
         "Secondary lumped C= -62.15 pF\n"},
        {"frequency", [](std::FILE* out) { report::report_frequency(out, 90283.37429127253, 4); },
         "Resonant frequency= 90.28 kHz\n"},
        {"frequency, 1 digit", [](std::FILE* out) { report::report_frequency(out, 90283.37429127253, 1); },
         "Resonant frequency= 90 kHz\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // To a file: the line is in the file and on the screen.
        testing::internal::CaptureStdout();
        const std::string in_file = written_by(c.write);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(in_file, c.line);
        // To the screen itself: once.
        testing::internal::CaptureStdout();
        c.write(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
}

}  // namespace
