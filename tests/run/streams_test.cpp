// Stream slots: "-" selects the standard stream, which is never closed; a file is closed exactly once.
#include "run/streams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "run/scratch_directory.h"

namespace {

TEST(StreamSlot, DashSelectsTheStandardStreamAndOnlyExactlyDash) {
    struct Case {
        const char* name;
        bool standard;
    };
    // Only the whole name "-" matches: "--" and "-x" would expose a test of the first character
    // alone, "a-" one of the last, and the empty name counts as a file name.
    const Case cases[] = {{"-", true}, {"--", false}, {"-x", false}, {"", false}, {"a-", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run::is_standard_name(c.name), c.standard);
    }
    run::StreamSlot slot;
    ASSERT_TRUE(slot.open("-", "r", stdin));
    EXPECT_EQ(slot.get(), stdin);
    EXPECT_FALSE(slot.is_file());
    // Closing a standard stream reports success and still empties the slot.
    EXPECT_TRUE(slot.close());
    EXPECT_EQ(slot.get(), nullptr);
}

TEST(StreamSlot, FileIsOpenedAndClosedOnce) {
    // Declared before the slot, so the directory outlives it: locals are destroyed in reverse
    // order.
    const run_test::ScratchDirectory scratch;
    const std::string path = (scratch.path() / "slot.txt").string();
    run::StreamSlot slot;
    ASSERT_TRUE(slot.open(path.c_str(), "w", stdout));
    EXPECT_TRUE(slot.is_file());
    // The standard stream passed to open is used only for a dash, not for a real path.
    EXPECT_NE(slot.get(), stdout);
    EXPECT_TRUE(slot.close());
    EXPECT_FALSE(slot.is_file());
    EXPECT_TRUE(slot.close());  // a second close does nothing
}

TEST(StreamSlot, MissingFileFailsToOpenAndLeavesTheSlotEmpty) {
    run::StreamSlot slot;
    // A failed open must not fall back to the stdin passed here, hence the null check that
    // follows.
    EXPECT_FALSE(slot.open("/nonexistent-dir/none.txt", "r", stdin));
    EXPECT_EQ(slot.get(), nullptr);
    EXPECT_FALSE(slot.is_file());
}

}  // namespace
