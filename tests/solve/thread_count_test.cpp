// Thread count tests: what COILFREQ_THREADS may hold, and the line a bad value gets.
#include "solve/thread_count.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Zero can stand for a refusal because valid counts start at 1. Only plain digits pass: signs,
// blanks, fractions and exponents are refused, "015" is decimal 15, and twenty nines must give 0,
// not a wrapped number.
TEST(ThreadCount, ParsesWholeNumbersInRange) {
    struct Case {
        const char* text;
        std::int32_t expected;  // 0: not a thread count
    };
    const Case cases[] = {
        {"1", 1},
        {"2", 2},
        {"8", 8},
        {"015", 15},
        {"256", 256},
        {"257", 0},
        {"0", 0},
        {"", 0},
        {"-3", 0},
        {"+3", 0},
        {" 4", 0},
        {"4 ", 0},
        {"4x", 0},
        {"2.5", 0},
        {"1e3", 0},
        {"abc", 0},
        {"99999999999999999999", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(solve::parse_thread_count(c.text), c.expected);
    }
    // Kept out of the table, since the trace there builds a std::string from the text, which a
    // null pointer does not allow.
    EXPECT_EQ(solve::parse_thread_count(nullptr), 0);
}

TEST(ThreadCount, EnvironmentOverridesTheAffinity) {
    // Asked at run time, as the fallback count and its wording depend on the machine.
    const std::int32_t processors = solve::affinity_processors();
    ASSERT_GE(processors, 1);
    const std::string default_threads = std::to_string(processors) + (processors == 1 ? " thread" : " threads");
    struct Case {
        const char* value;  // nullptr: not set
        std::int32_t expected;
        std::string error_line;
    };
    // A refused value falls back to the processor count and is quoted in the error line; the one
    // of 50 digits is cut to its first 40 and "...".
    const Case cases[] = {
        {nullptr, processors, ""},
        {"1", 1, ""},
        {"6", 6, ""},
        {"0", processors,
         "COILFREQ_THREADS=\"0\" is not a whole number from 1 to 256; the relaxation uses " + default_threads +
             ", one per processor it may run on.\n"},
        {"many", processors,
         "COILFREQ_THREADS=\"many\" is not a whole number from 1 to 256; the relaxation uses " + default_threads +
             ", one per processor it may run on.\n"},
        {"12345678901234567890123456789012345678901234567890", processors,
         "COILFREQ_THREADS=\"1234567890123456789012345678901234567890...\" is not a whole number from 1 to 256; the "
         "relaxation uses " +
             default_threads + ", one per processor it may run on.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
        if (c.value == nullptr) {
            // Removes what an earlier case or the caller's environment set. The cases share one
            // process, so relaxation_threads has to read the variable on each call.
            unsetenv("COILFREQ_THREADS");
        } else {
            setenv("COILFREQ_THREADS", c.value, 1);
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(solve::relaxation_threads(), c.expected);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error_line);
    }
    // Later tests in this process start without the last bad value.
    unsetenv("COILFREQ_THREADS");
}

}  // namespace
