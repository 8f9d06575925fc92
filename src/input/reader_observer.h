// Reader observer: lets a program that reads the definitions without printing their transcript learn what
// the transcript would have shown (every token taken, every number whose trailing text was ignored), and
// choose which streams' prompts and echoes are printed at all. coilfreq never sets it, so nothing it prints
// depends on it. The callbacks run on the reading thread.
#pragma once

#include <cstddef>
#include <cstdio>

namespace input::reader_observer {

// Called, when set, with every token the token reader hands on (comments and the cancel token are not).
extern void (*token_taken)(const char* token);

// Called, when set, when a real or an integer token went on after its number and the reader ignored the
// rest: "2mH" read as 2, "3.7" as the integer 3. `number_length` characters of `token` were the number;
// `in` is the stream it came from.
extern void (*text_ignored)(std::FILE* in, const char* prompt, const char* token, std::size_t number_length);

// Asked, when set, before each prompt: whether the prompt and the echo of the token then read from `in`
// are printed. Unset, every one is, as a transcript needs. Two definitions are read side by side (the
// primary and the secondary), so a program that shows only the questions typed at the keyboard must
// decide per stream, not per definition.
extern bool (*transcript_shown)(std::FILE* in);

}  // namespace input::reader_observer
