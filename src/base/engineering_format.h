// Engineering number format: a value with p significant digits, its exponent folded into an SI prefix.
#pragma once

#include <cstdint>

namespace base {

// Builds the text in buffer (at least precision + 8 characters) and returns where it starts,
// or the constant "???" when precision <= 0.
const char* format_engineering(double value, std::int32_t precision, char* buffer);

}  // namespace base
