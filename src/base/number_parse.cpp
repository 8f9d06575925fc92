// Number parse (see the header). The grammar is matched here; the rounding is left to strtod, whose
// glibc and musl versions round every decimal correctly. strtod reads the decimal point of the C locale,
// which no program of this project leaves.
#include "base/number_parse.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace base {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `word` (lower case) at `at`, in any case.
bool starts_with_word(const char* at, const char* last, std::string_view word) {
    if (static_cast<std::size_t>(last - at) < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = at[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != word[i]) return false;
    }
    return true;
}

}  // namespace

std::from_chars_result parse_double(const char* first, const char* last, double& value) {
    const char* at = first;
    const bool negative = at != last && *at == '-';
    if (negative) ++at;

    if (starts_with_word(at, last, "inf")) {
        at += starts_with_word(at, last, "infinity") ? 8 : 3;
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return {at, std::errc()};
    }
    if (starts_with_word(at, last, "nan")) {
        at += 3;
        // "nan(chars)" only when the parenthesis closes after letters, digits and '_'
        if (at != last && *at == '(') {
            const char* inside = at + 1;
            while (inside != last && (is_digit(*inside) || *inside == '_' || (*inside >= 'a' && *inside <= 'z') ||
                                      (*inside >= 'A' && *inside <= 'Z'))) {
                ++inside;
            }
            if (inside != last && *inside == ')') at = inside + 1;
        }
        value = std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
        return {at, std::errc()};
    }

    bool any_digit = false, nonzero_digit = false;
    for (; at != last && is_digit(*at); ++at) {
        any_digit = true;
        nonzero_digit = nonzero_digit || *at != '0';
    }
    if (at != last && *at == '.') {
        ++at;
        for (; at != last && is_digit(*at); ++at) {
            any_digit = true;
            nonzero_digit = nonzero_digit || *at != '0';
        }
    }
    if (!any_digit) return {first, std::errc::invalid_argument};
    if (at != last && (*at == 'e' || *at == 'E')) {
        const char* exponent = at + 1;
        if (exponent != last && (*exponent == '+' || *exponent == '-')) ++exponent;
        if (exponent != last && is_digit(*exponent)) {
            while (exponent != last && is_digit(*exponent)) ++exponent;
            at = exponent;
        }
    }

    // strtod needs its text to end with a NUL; the text matched above is all it will read of it.
    const std::string text(first, at);
    const double parsed = std::strtod(text.c_str(), nullptr);
    if (std::isinf(parsed) || (parsed == 0.0 && nonzero_digit)) return {at, std::errc::result_out_of_range};
    value = parsed;
    return {at, std::errc()};
}

}  // namespace base
