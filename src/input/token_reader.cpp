// Token reader: splits a definition stream into whitespace-separated tokens of at most 260 characters,
// drops "#" comments and turns a lone "Q" or "q" into a cancel. It knows nothing of what a token means.
//
// Characters are taken one at a time with getc/ungetc rather than with a scanf pattern: the behaviour is
// the same (skip white space, take at most 260 characters, leave the rest in the stream), but nothing in
// the stream can make the scan itself misbehave. A read error of the stream counts as its end.
#include "input/token_reader.h"

#include <cstdio>

#include "base/records.h"
#include "base/status.h"
#include "input/reader_observer.h"

namespace input {

namespace reader_observer {
void (*token_taken)(const char* token) = nullptr;
bool (*transcript_shown)(std::FILE* in) = nullptr;
}  // namespace reader_observer

namespace {

// The C locale's white space, whatever locale the process runs in.
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Skips white space; returns the first other character (already consumed) or EOF.
int skip_space(std::FILE* in) {
    int c = std::getc(in);
    while (c != EOF && is_space(c)) c = std::getc(in);
    return c;
}

// Reads the next run of non-blank characters, at most token_width of them, into buffer and terminates it.
// The blank that ends a shorter run goes back to the stream; a longer run keeps its remainder there.
// Returns false when the input ends before the first character of a token.
bool scan_token(std::FILE* in, char* buffer) {
    int c = skip_space(in);
    if (c == EOF) return false;
    int length = 0;
    while (true) {
        // A NUL byte is kept like any other character; the C string simply ends there.
        buffer[length++] = static_cast<char>(c);
        if (length == base::token_width) break;
        c = std::getc(in);
        if (c == EOF) break;
        if (is_space(c)) {
            std::ungetc(c, in);
            break;
        }
    }
    buffer[length] = '\0';
    return true;
}

// Skips what follows a comment token: the rest of its line, the line end and the white space behind it.
// Fails only when nothing at all follows the comment token; a line that runs to the end of input is a
// complete comment, and the missing token after it is the next read's business.
bool skip_comment(std::FILE* in) {
    int c = std::getc(in);
    if (c == EOF) return false;
    while (c != '\n' && c != EOF) c = std::getc(in);
    if (c == '\n') {
        c = skip_space(in);
        if (c != EOF) std::ungetc(c, in);
    }
    return true;
}

bool is_cancel(const char* token) { return (token[0] == 'Q' || token[0] == 'q') && token[1] == '\0'; }

}  // namespace

int read_token(std::FILE* in, char* buffer) {
    while (true) {
        if (!scan_token(in, buffer)) {
            base::report_error("Error inputting string from file");
            return base::status::bad_input;
        }
        if (buffer[0] != '#') break;
        if (!skip_comment(in)) {
            base::report_error("Error while skipping a comment in file");
            return base::status::bad_input;
        }
    }
    // Only the lone letter cancels; "Qx" or "quit" are ordinary tokens, so a file may still be called "Q1".
    if (is_cancel(buffer)) {
        base::report_error("Program is cancelled by user request");
        return base::status::bad_input;
    }
    if (reader_observer::token_taken != nullptr) reader_observer::token_taken(buffer);
    return base::status::ok;
}

int read_string(std::FILE* in, const char* prompt, char* buffer) {
    const bool shown = reader_observer::transcript_shown == nullptr || reader_observer::transcript_shown(in);
    if (shown) {
        std::fputs(prompt, stdout);
        std::fputs(": ", stdout);
    }
    const bool keyboard = in == stdin;
    // The user must see the question before the program waits for the answer.
    if (keyboard) std::fflush(stdout);
    if (read_token(in, buffer) != base::status::ok) {
        base::report_error("Error inputting string from file");
        return base::status::bad_input;
    }
    // A file's tokens are echoed so that standard output reads as a transcript; typed input is already
    // on the screen. Comments are never echoed.
    if (shown && !keyboard) {
        std::fputs(buffer, stdout);
        std::fputc('\n', stdout);
    }
    return base::status::ok;
}

}  // namespace input
