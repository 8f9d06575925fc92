// Reader observer: told of every token handed on and of every number whose trailing text was ignored, and
// silent (the readers' output unchanged) when nothing is set.
#include "input/reader_observer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"
#include "input/reader_harness.h"
#include "input/token_reader.h"
#include "input/value_readers.h"

namespace {

using input_test::capture;
using input_test::Feed;

// Holds the arguments of one text_ignored call, so that a test can check them after the read has
// returned. The prompt and the token arrive as bare pointers and are copied into strings here; the
// stream pointer is kept for comparison and is not owned.
struct Ignored {
    std::FILE* in;
    std::string prompt;
    std::string token;
    std::size_t number_length;
};
// The hooks are set to free functions, which have no object to write into, so what they hear lands
// in these two vectors shared by the whole file.
std::vector<Ignored> ignored;
std::vector<std::string> taken;

void note_ignored(std::FILE* in, const char* prompt, const char* token, std::size_t number_length) {
    ignored.push_back({in, prompt, token, number_length});
}
void note_taken(const char* token) { taken.emplace_back(token); }

// Sets both observers for one test and clears them again, whatever the test's outcome.
struct Observing {
    // The vectors are emptied before the hooks are set, because the destructor leaves their
    // content in place and one test builds an Observing for each table row.
    Observing() {
        ignored.clear();
        taken.clear();
        input::reader_observer::text_ignored = note_ignored;
        input::reader_observer::token_taken = note_taken;
    }
    ~Observing() {
        input::reader_observer::text_ignored = nullptr;
        input::reader_observer::token_taken = nullptr;
    }
};

TEST(ReaderObserver, NamesEveryNumberWhoseTailWasIgnored) {
    enum class Kind { real, integer };
    struct Case {
        Kind kind;
        const char* token;
        std::size_t number_length;  // 0: the observer is not called
    };
    // number_length counts the characters that form the number, sign included: "+12k" gives 3,
    // "5e-7x" gives 4, and "1.5.2" stops at its second point and gives 3. An integer ends before a
    // point or an exponent, so "1e6" and "3.7" both give 1.
    const Case cases[] = {
        {Kind::real, "2mH", 1},      {Kind::real, "0.05", 0},    {Kind::real, "5e-7", 0},   {Kind::real, "5e-7x", 4},
        {Kind::real, "1.5.2", 3},    {Kind::real, "-3H", 2},     {Kind::integer, "1e6", 1}, {Kind::integer, "3.7", 1},
        {Kind::integer, "10000", 0}, {Kind::integer, "+12k", 3}, {Kind::integer, "-4", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        const Observing observing;
        Feed feed(std::string(c.token) + "\n");
        float real = 0.0f;
        std::int32_t integer = 0;
        const auto got = capture([&] {
            return c.kind == Kind::real ? input::read_real(feed.get(), "inductance", real)
                                        : input::read_integer(feed.get(), "points", integer);
        });
        EXPECT_EQ(got.status, base::status::ok);
        if (c.number_length == 0) {
            EXPECT_TRUE(ignored.empty());
            continue;
        }
        // The size must be asserted before ignored[0] is touched: with an empty vector the checks
        // below would read out of bounds.
        ASSERT_EQ(ignored.size(), 1u);
        EXPECT_EQ(ignored[0].in, feed.get());
        EXPECT_EQ(ignored[0].prompt, c.kind == Kind::real ? "inductance" : "points");
        EXPECT_EQ(ignored[0].token, c.token);
        EXPECT_EQ(ignored[0].number_length, c.number_length);
    }
}

TEST(ReaderObserver, HearsTheTokensButNotCommentsOrCancelAndChangesNoOutput) {
    // Eight tokens remain once the comment is dropped, the last being the cancel "q". The loops
    // below allow eight reads, just enough to reach it.
    const std::string bytes = "LINEH 15cm # the base\nARC 15cm 90 180\nDONE\nq\n";
    Feed plain(bytes);
    char buffer[264];
    // The baseline is read with no hook set, so this block has to finish before Observing is
    // built.
    std::string unobserved_out;
    {
        const auto got = capture([&] {
            int status = base::status::ok;
            for (int k = 0; k < 8 && status == base::status::ok; ++k)
                status = input::read_string(plain.get(), "c", buffer);
            return status;
        });
        unobserved_out = got.out + got.err;
    }
    const Observing observing;
    Feed observed(bytes);
    const auto got = capture([&] {
        int status = base::status::ok;
        for (int k = 0; k < 8 && status == base::status::ok; ++k)
            status = input::read_string(observed.get(), "c", buffer);
        return status;
    });
    EXPECT_EQ(got.status, base::status::bad_input);  // the eighth token is the cancel
    EXPECT_EQ(taken, (std::vector<std::string>{"LINEH", "15cm", "ARC", "15cm", "90", "180", "DONE"}));
    EXPECT_EQ(got.out + got.err, unobserved_out);
}

}  // namespace
