// Token reader: whitespace-separated tokens with "#" comments and the cancel token, and the prompted,
// echoed string reader built on it. Standard input counts as the keyboard and is never echoed.
#pragma once

#include <cstdio>

namespace input {

// Reads the next token (at most 260 characters; a longer run is split) into a buffer of 264 characters.
int read_token(std::FILE* in, char* buffer);

// Prints "prompt: ", reads one token, echoes it as "token\n" when `in` is not standard input.
int read_string(std::FILE* in, const char* prompt, char* buffer);

}  // namespace input
