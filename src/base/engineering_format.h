// Engineering number format: a value with p significant digits, its exponent folded into an SI prefix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// Builds the text in buffer (at least precision + 8 characters) and returns where it starts,
// or the constant "???" when precision <= 0.
const char* format_engineering(double value, std::int32_t precision, char* buffer);

// The engineering text of `value` followed by `unit`: "12.35 pF", "2.000 Hz" ("???" + unit when
// precision <= 0). The one place a number and its unit are put together.
std::string engineering_text(double value, std::int32_t precision, std::string_view unit);

}  // namespace base
