// Number text. Every double has a finite decimal expansion (at most 767 significant digits), which glibc
// prints exactly when asked for enough digits; the rounding is then done here on those exact digits, so a
// digit 5 in the first dropped place always rounds up in magnitude.
#include "base/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace base {
namespace {

// The value as sign, significant digits and decimal point position: |value| = 0.digits × 10^point.
struct ExactDecimal {
    bool negative = false;
    std::string digits;  // no leading zero; empty for zero
    int point = 0;
};

// 780 digits behind the point are more than any double needs, so glibc never rounds here.
constexpr int exact_digits = 780;

ExactDecimal exact_decimal(double value) {
    ExactDecimal exact;
    exact.negative = std::signbit(value);
    if (value == 0.0) return exact;
    char text[exact_digits + 16];
    std::snprintf(text, sizeof text, "%.*e", exact_digits, std::fabs(value));
    // text: d.dddd...e[+-]x
    std::string_view view(text);
    std::size_t e_at = view.find('e');
    exact.digits.reserve(exact_digits + 1);
    exact.digits.push_back(view[0]);
    exact.digits.append(view.substr(2, e_at - 2));
    while (!exact.digits.empty() && exact.digits.back() == '0') exact.digits.pop_back();
    exact.point = std::atoi(text + e_at + 1) + 1;
    return exact;
}

// Keeps `keep` leading digits, rounding a half away from zero; a carry out of the front moves the point.
void round_to_digits(ExactDecimal& exact, int keep) {
    if (keep >= static_cast<int>(exact.digits.size())) return;
    if (keep < 0) {
        exact.digits.clear();  // every digit lies beyond the first dropped place: rounds to zero
        return;
    }
    const bool round_up = exact.digits[static_cast<std::size_t>(keep)] >= '5';
    exact.digits.resize(static_cast<std::size_t>(keep));
    if (!round_up) return;
    int at = keep - 1;
    while (at >= 0 && exact.digits[static_cast<std::size_t>(at)] == '9') {
        exact.digits[static_cast<std::size_t>(at)] = '0';
        --at;
    }
    if (at >= 0) {
        ++exact.digits[static_cast<std::size_t>(at)];
    } else {
        exact.digits.insert(exact.digits.begin(), '1');
        ++exact.point;
    }
}

char digit_at(const ExactDecimal& exact, int index) {
    if (index < 0 || index >= static_cast<int>(exact.digits.size())) return '0';
    return exact.digits[static_cast<std::size_t>(index)];
}

std::string non_finite_text(double value) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    return value < 0 ? "-inf" : "inf";
}

}  // namespace

double round_half_away(double value) {
    const double whole = std::trunc(value);
    if (std::fabs(value - whole) >= 0.5) return whole + std::copysign(1.0, value);
    return whole;
}

std::string format_fixed(double value, int decimals) {
    if (!std::isfinite(value)) return non_finite_text(value);
    if (decimals < 0) decimals = 6;
    std::string text;
    if (decimals == 0 && std::fabs(value) < 9007199254740992.0) {
        // Fast path for whole numbers: the rounding is exact, and a whole number below 2^53 prints exactly.
        const double rounded = std::fabs(round_half_away(value));
        char digits[24];
        std::snprintf(digits, sizeof digits, "%.0f", rounded);
        if (std::signbit(value)) text.push_back('-');
        text.append(digits);
        return text;
    }
    ExactDecimal exact = exact_decimal(value);
    round_to_digits(exact, exact.point + decimals);
    if (exact.negative) text.push_back('-');
    if (exact.point <= 0 || exact.digits.empty()) {
        text.push_back('0');
    } else {
        for (int i = 0; i < exact.point; ++i) text.push_back(digit_at(exact, i));
    }
    if (decimals > 0) {
        text.push_back('.');
        const int first = exact.digits.empty() ? 0 : exact.point;
        for (int i = 0; i < decimals; ++i) text.push_back(exact.digits.empty() ? '0' : digit_at(exact, first + i));
    }
    return text;
}

std::string format_exponent(double value, int decimals) {
    if (!std::isfinite(value)) return non_finite_text(value);
    if (decimals < 0) decimals = 6;
    ExactDecimal exact = exact_decimal(value);
    int exponent = 0;
    if (!exact.digits.empty()) {
        round_to_digits(exact, decimals + 1);
        exponent = exact.point - 1;
    }
    std::string text;
    if (exact.negative) text.push_back('-');
    text.push_back(digit_at(exact, 0));
    if (decimals > 0) {
        text.push_back('.');
        for (int i = 1; i <= decimals; ++i) text.push_back(digit_at(exact, i));
    }
    char exponent_text[16];
    std::snprintf(exponent_text, sizeof exponent_text, "e%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
    text.append(exponent_text);
    return text;
}

std::string pad_left(std::string_view text, std::size_t width) {
    std::string padded;
    if (text.size() < width) padded.assign(width - text.size(), ' ');
    padded.append(text);
    return padded;
}

}  // namespace base
