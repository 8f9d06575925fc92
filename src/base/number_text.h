// Number text: the one place where numbers become text. C-style fixed ("%.*f") and exponent ("%.*e")
// forms, except that a half rounds away from zero on the exact binary value (glibc rounds exact ties to
// even) and an exponent always carries a sign and three digits ('1.235e-011').
#pragma once

#include <string>
#include <string_view>

namespace base {

// As "%.*f": optional "-", integer digits, and when decimals > 0 a point and that many digits.
// A negative value keeps its sign even when it rounds to zero ("-0.00"), as C does.
std::string format_fixed(double value, int decimals);

// The whole number nearest to value, a half rounded away from zero (2.5 -> 3, -0.5 -> -1, 0.49999 -> 0).
// Exact for every double: the fraction value - trunc(value) is itself a double. Infinities and NaN pass
// through unchanged; a negative value that rounds to zero gives -0.0.
double round_half_away(double value);

// As "%.*e" with `decimals` digits behind the point: "-1.235e-011", "1e+004", "0.00e+000".
std::string format_exponent(double value, int decimals);

// Text right-aligned in a field of at least `width` characters, as "%*s" would give it; never cut.
std::string pad_left(std::string_view text, std::size_t width);

}  // namespace base
