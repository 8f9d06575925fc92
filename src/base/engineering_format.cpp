// Engineering number format: the exponent text of a value, its exponent folded into an SI prefix for a
// multiple of three ('1.235e-011' becomes '12.35 p'). The digits come from number_text alone, so the
// rounding rule (a half away from zero) lives in one place; this file only moves the point.
#include "base/engineering_format.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/number_text.h"

namespace base {
namespace {

constexpr const char* failure_text = "???";

// Letter g of each text is the prefix for 10^(3g) and 10^(-3g); index 0 is never printed.
constexpr const char positive_prefixes[] = "?kMGTPE";
constexpr const char negative_prefixes[] = "?munpfa";
constexpr int group_limit = 6;

// Magnitudes given a prefix: from 1e-18 (atto) inclusive up to 1e21 exclusive (beyond exa).
constexpr double lowest_prefixed = 1e-18;
constexpr double highest_prefixed = 1e21;

// Copies text with its terminator into the caller's buffer of `capacity` characters; the text never
// grows beyond the exponent text, which with its terminator fills precision + 8 characters at most.
const char* store(const std::string& text, char* buffer, long long capacity) {
    if (static_cast<long long>(text.size()) + 1 > capacity) return failure_text;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

}  // namespace

const char* format_engineering(double value, std::int32_t precision, char* buffer) {
    if (precision <= 0) return failure_text;
    const long long capacity = static_cast<long long>(precision) + 8;

    // A zero has no direction: a negative zero prints as '0.00 ', not '-0.00 '.
    if (value == 0.0) value = std::fabs(value);
    // Infinities and NaN have no exponent to fold; they keep the short C names.
    if (std::isnan(value)) return store("nan", buffer, capacity);
    if (std::isinf(value)) return store(value < 0 ? "-inf" : "inf", buffer, capacity);

    // d.ddde+xxx with precision significant digits; never padded, so it starts at the sign or digit.
    const int decimals = precision - 1;
    const std::string exponent_text = format_exponent(value, decimals);

    // The window looks at the value itself: 9.996e-19 at three digits rounds to '1.00e-018' and still
    // stays plain.
    const double magnitude = std::fabs(value);
    if (value != 0.0 && (magnitude < lowest_prefixed || magnitude >= highest_prefixed)) {
        return store(exponent_text, buffer, capacity);
    }

    const std::size_t e_at = exponent_text.find('e');
    const int exponent = std::atoi(exponent_text.c_str() + e_at + 1);

    // x = (mantissa * 10^shift) * 10^(exponent - shift), with shift = exponent mod 3 in 0..2.
    int group = 0;
    int shift = 0;
    char prefix = '?';
    if (exponent >= 0) {
        group = exponent / 3;
        shift = exponent % 3;
        if (group <= group_limit) prefix = positive_prefixes[group];
    } else {
        group = (2 - exponent) / 3;
        shift = (exponent + 999) % 3;
        if (group <= group_limit) prefix = negative_prefixes[group];
    }
    // Only a value just below 1e21 that rounded up to exponent 21 gets here without a letter.
    if (group > group_limit) return store(exponent_text, buffer, capacity);

    const bool negative = exponent_text[0] == '-';
    const std::size_t lead_at = negative ? 1 : 0;
    // The digits behind the point of the exponent text, decimals of them.
    const std::string fraction =
        decimals > 0 ? exponent_text.substr(lead_at + 2, static_cast<std::size_t>(decimals)) : std::string();

    std::string text;
    text.reserve(exponent_text.size());
    if (negative) text.push_back('-');
    text.push_back(exponent_text[lead_at]);
    if (shift <= decimals) {
        // The first `shift` digits move in front of the point; the point stays, even as the last
        // character ('123.'), whenever there were digits behind it.
        text.append(fraction, 0, static_cast<std::size_t>(shift));
        if (decimals > 0) {
            text.push_back('.');
            text.append(fraction, static_cast<std::size_t>(shift), std::string::npos);
        }
    } else {
        // More places to move than digits: zeros fill up and there is no point ('5.0e-001' -> '500').
        text.append(fraction);
        text.append(static_cast<std::size_t>(shift - decimals), '0');
    }
    text.push_back(' ');
    if (group > 0) text.push_back(prefix);
    return store(text, buffer, capacity);
}

std::string engineering_text(double value, std::int32_t precision, std::string_view unit, UnitStyle style) {
    std::string buffer(precision > 0 ? static_cast<std::size_t>(precision) + 8 : 1, '\0');
    std::string text = format_engineering(value, precision, buffer.data());
    if (style == UnitStyle::readable) {
        const std::size_t blank = text.find(' ');
        const std::size_t e_at = text.find('e');
        if (blank != std::string::npos) {
            // "962. M": a point with no digit behind it goes
            if (blank > 0 && text[blank - 1] == '.') text.erase(blank - 1, 1);
        } else if (e_at != std::string::npos) {
            // "1.011e+027": the exponent's sign, then its digits without their leading zeros
            std::size_t digits = e_at + 2;
            while (digits + 1 < text.size() && text[digits] == '0') ++digits;
            text = text.substr(0, e_at + 2) + text.substr(digits) + " ";
        } else {
            text.push_back(' ');  // "nan", "inf", "???"
        }
    }
    text.append(unit);
    return text;
}

}  // namespace base
