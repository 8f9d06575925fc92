// Engineering number format: a value with p significant digits, its exponent folded into an SI prefix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// Builds the text in buffer (at least precision + 8 characters) and returns where it starts,
// or the constant "???" when precision <= 0.
const char* format_engineering(double value, std::int32_t precision, char* buffer);

// How a number meets its unit. `transcript`: the engineering format as it stands, the unit straight after
// it ("12.35 pF", "962. M" + "B", "1.011e+027" + "Hz"), as coilfreq's result lines print it. `readable`: the
// same digits for people: no point left bare before the prefix ("962 MB"), and a value outside the
// prefixes in exponent form without the exponent's leading zeros and with a blank before the unit
// ("1.011e+27 Hz").
enum class UnitStyle { transcript, readable };

// The engineering text of `value` with `precision` significant digits, followed by `unit` ("???" + unit
// when precision <= 0). The one place a number and its unit are put together.
std::string engineering_text(double value, std::int32_t precision, std::string_view unit,
                             UnitStyle style = UnitStyle::transcript);

}  // namespace base
