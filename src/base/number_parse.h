// Number parse: decimal text to double, correctly rounded, as std::from_chars does it for double in its
// general format. Written out because the WebAssembly build's C++ library has no floating-point from_chars.
#pragma once

#include <charconv>

namespace base {

// What std::from_chars(first, last, value) accepts and gives for a double (chars_format::general):
// an optional '-' (never '+', never blanks), then "inf", "infinity" or "nan" in any case ("nan(chars)" with
// letters, digits and '_' inside), or digits with at most one '.' and at least one digit, followed when
// complete by an exponent 'e' or 'E', an optional sign and digits ("1e+" stops before the 'e'). The value
// is the double nearest the decimal (ties to even). The result points past the longest such text; no text
// gives std::errc::invalid_argument at `first`; a decimal that rounds to infinity, or to zero from a
// non-zero digit, gives std::errc::result_out_of_range. On an error `value` is left as it was.
std::from_chars_result parse_double(const char* first, const char* last, double& value);

}  // namespace base
