// Token reader: splitting, comments, the cancel token, prompts and echoes.
#include "input/token_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/records.h"
#include "base/status.h"
#include "input/reader_harness.h"

namespace {

using input_test::capture;
using input_test::chain;
using input_test::Feed;
using input_test::Keyboard;

// These are the bare message texts; chain() adds the leading "   *** " and the line end when a
// test compares them with standard error.
const std::string end_of_input = "Error inputting string from file";
const std::string comment_at_end = "Error while skipping a comment in file";
const std::string cancelled = "Program is cancelled by user request";

// Reads tokens until the reader fails; returns them (as C strings) and the failure transcript.
struct Reading {
    // Built from char pointers, so a token with a NUL inside is kept only up to that NUL.
    std::vector<std::string> tokens;
    // The transcript of the latest call, which is the failing one when the loop ends by its break.
    input_test::Transcript last;
};

Reading read_all(std::FILE* in) {
    Reading reading;
    // The bound keeps a reader that never fails from looping forever. The longest run in this file
    // yields 386 tokens, well below it.
    while (reading.tokens.size() < 1000) {
        // The guard bytes behind the 264-character buffer show any write past its end.
        char buffer[base::token_buffer_size + 8];
        // The buffer is refilled for each token, so the guard bytes start out known and nothing
        // from an earlier token remains.
        std::memset(buffer, '@', sizeof buffer);
        reading.last = capture([&] { return input::read_token(in, buffer); });
        // The guard is checked before the status, so the call that fails is covered as well.
        for (std::size_t at = base::token_buffer_size; at < sizeof buffer; ++at) EXPECT_EQ(buffer[at], '@');
        if (reading.last.status != base::status::ok) break;
        EXPECT_EQ(reading.last.err, "");
        reading.tokens.emplace_back(buffer);
    }
    return reading;
}

TEST(ReadToken, SplitsSkipsCommentsAndCancels) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> tokens;
        std::string last_error;
    };
    const std::string run300(300, 'x');
    // A token ends at white space or after 260 characters, so 300 x's come back as 260 and 40. A
    // "#" starts a comment only at the start of a token. "#end" cut off by the end of input fails
    // as a comment, while "# end" has white space behind its "#" and ends as ordinary end of
    // input. 300 NULs also split as 260 and 40, and both pieces read as empty C strings.
    const Case cases[] = {
        {"empty input", "", {}, end_of_input},
        {"only white space", " \t\r\n\v\f ", {}, end_of_input},
        {"blanks tabs and line ends separate", "  abc\tdef\r\nghi\n", {"abc", "def", "ghi"}, end_of_input},
        {"300 characters split 260 and 40", run300, {std::string(260, 'x'), std::string(40, 'x')}, end_of_input},
        {"exactly 260 characters", std::string(260, 'y') + "\nz", {std::string(260, 'y'), "z"}, end_of_input},
        {"comment line skipped whole", "# any words\nabc", {"abc"}, end_of_input},
        {"comment behind a token", "abc # more words\n  \n def", {"abc", "def"}, end_of_input},
        {"lone # skips its line end only", "#\nabc", {"abc"}, end_of_input},
        {"comments in a row", "#one\n#two\n\n  # three\nabc", {"abc"}, end_of_input},
        {"# inside a token is ordinary", "5m#note", {"5m#note"}, end_of_input},
        {"#end at end of input", "abc\n#end", {"abc"}, comment_at_end},
        {"lone # at end of input", "#", {}, comment_at_end},
        {"# end runs to end of input", "abc\n# end", {"abc"}, end_of_input},
        {"#end with its line end", "#end\n", {}, end_of_input},
        {"long comment token skips its remainder", "#" + run300 + " tail\nabc", {"abc"}, end_of_input},
        {"Q cancels", "abc Q def", {"abc"}, cancelled},
        {"q cancels", "q", {}, cancelled},
        {"Qx QQ quit are ordinary", "Qx QQ quit", {"Qx", "QQ", "quit"}, end_of_input},
        {"binary bytes are characters", "\x01\xff\x80 \x7f", {"\x01\xff\x80", "\x7f"}, end_of_input},
        {"NUL inside a token ends its C string", std::string("ab\0cd ef", 8), {"ab", "ef"}, end_of_input},
        {"NUL run counts toward 260", std::string(300, '\0'), {"", ""}, end_of_input},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Feed feed(c.input);
        // A null stream means the temporary file could not be created; the test stops here before
        // the reader is handed it.
        ASSERT_NE(feed.get(), nullptr);
        const Reading reading = read_all(feed.get());
        EXPECT_EQ(reading.tokens, c.tokens);
        EXPECT_EQ(reading.last.status, base::status::bad_input);
        // read_token reports a failure with a single line; the second line seen in the ReadString
        // tests is added by read_string.
        EXPECT_EQ(reading.last.err, chain({c.last_error}));
        EXPECT_EQ(reading.last.out, "");
    }
}

TEST(ReadToken, SplitsAHundredThousandCharacterRun) {
    Feed feed(std::string(100000, 'k') + "\nnext");
    const Reading reading = read_all(feed.get());
    // 100000 = 384 * 260 + 160
    ASSERT_EQ(reading.tokens.size(), 386u);
    // The pieces are compared one by one, so a character lost or doubled at a split would show up
    // as a wrong length.
    for (std::size_t at = 0; at < 384; ++at) EXPECT_EQ(reading.tokens[at], std::string(260, 'k'));
    EXPECT_EQ(reading.tokens[384], std::string(160, 'k'));
    EXPECT_EQ(reading.tokens[385], "next");
    EXPECT_EQ(reading.last.err, chain({end_of_input}));
}

TEST(ReadString, PromptsAndEchoesFileInput) {
    struct Case {
        const char* name;
        std::string input;
        int status;
        std::string token;
        std::string out;
        std::string err;
    };
    // On success the output is the prompt, ": ", the token and a line end. On failure it stops
    // after "name: ", since there is no token to echo. The error chain runs from the cause
    // outward, and read_string's own line has the same text as end_of_input, so an empty input
    // shows that text twice.
    const Case cases[] = {
        {"token echoed behind the prompt", "fr_opt.txt\n", base::status::ok, "fr_opt.txt", "name: fr_opt.txt\n", ""},
        {"comment not echoed", "# options\nopt.txt", base::status::ok, "opt.txt", "name: opt.txt\n", ""},
        {"end of input", "", base::status::bad_input, "", "name: ", chain({end_of_input, end_of_input})},
        {"comment at end of input", "#end", base::status::bad_input, "",
         "name: ", chain({comment_at_end, end_of_input})},
        {"cancel", "Q", base::status::bad_input, "", "name: ", chain({cancelled, end_of_input})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Feed feed(c.input);
        char buffer[base::token_buffer_size] = {};
        const auto got = capture([&] { return input::read_string(feed.get(), "name", buffer); });
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.err, c.err);
        // The buffer is compared only after success; this test makes no demand on its content
        // after a failure.
        if (c.status == base::status::ok) {
            EXPECT_EQ(std::string(buffer), c.token);
        }
    }
}

TEST(ReadString, DoesNotEchoTheKeyboard) {
    struct Case {
        const char* name;
        std::string typed;
        int status;
        std::string token;
        std::string err;
    };
    const Case cases[] = {
        {"typed token", "  fr_room.txt\n", base::status::ok, "fr_room.txt", ""},
        {"comment then token", "# later\n\n   room\n", base::status::ok, "room", ""},
        {"cancel from the keyboard", "q\n", base::status::bad_input, "", chain({cancelled, end_of_input})},
        {"end of typed input", "", base::status::bad_input, "", chain({end_of_input, end_of_input})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, because its destructor leaves standard input on /dev/null.
        Keyboard keyboard(c.typed);
        ASSERT_TRUE(keyboard.ready());
        char buffer[base::token_buffer_size] = {};
        const auto got = capture([&] { return input::read_string(stdin, "distance from coil to wall", buffer); });
        EXPECT_EQ(got.status, c.status);
        // The expected output is the same for success and failure: the prompt with nothing behind
        // it, not even a line end, as the typed token is not echoed.
        EXPECT_EQ(got.out, "distance from coil to wall: ");
        EXPECT_EQ(got.err, c.err);
        if (c.status == base::status::ok) {
            EXPECT_EQ(std::string(buffer), c.token);
        }
    }
}

}  // namespace
