// Residual advice. The advised values are whole digits times powers of ten, so they are written from
// their digit and exponent, the way the README's table writes them ('5e-7'), with no rounding at all.
#include "solve/residual_advice.h"

#include <algorithm>
#include <cmath>

namespace solve {
namespace {

constexpr double table_points = 10000.0;
constexpr double table_residual = 5e-7;
constexpr double floor_residual = 3e-8;

struct DigitAndExponent {
    int digit = 0;
    int exponent = 0;
};

// The value's leading digit and its power of ten, the digit rounded down; the small allowance keeps
// 5e-8 (a hair below itself in binary) from becoming 4e-8.
DigitAndExponent leading_digit(double value) {
    int exponent = static_cast<int>(std::floor(std::log10(value)));
    double digit = std::floor(value / std::pow(10.0, exponent) * (1.0 + 1e-9));
    if (digit >= 10.0) {
        digit /= 10.0;
        ++exponent;
    } else if (digit < 1.0) {
        digit *= 10.0;
        --exponent;
    }
    return {static_cast<int>(digit), exponent};
}

DigitAndExponent advised(std::int32_t grid_points) {
    if (grid_points <= table_points) return leading_digit(table_residual);
    const DigitAndExponent scaled = leading_digit(table_residual * table_points / static_cast<double>(grid_points));
    const double value = scaled.digit * std::pow(10.0, scaled.exponent);
    return value < floor_residual ? leading_digit(floor_residual) : scaled;
}

}  // namespace

double advised_residual(std::int32_t grid_points) {
    const DigitAndExponent value = advised(grid_points);
    return value.digit * std::pow(10.0, value.exponent);
}

std::string residual_hint(float max_residual, std::int32_t grid_points) {
    const DigitAndExponent value = advised(grid_points);
    // The advised value as the float the options would hold, so that typing it exactly gives no hint.
    const float advised_float = static_cast<float>(value.digit * std::pow(10.0, value.exponent));
    if (!(max_residual > advised_float)) return "";
    const std::string residual = std::to_string(value.digit) + "e" + std::to_string(value.exponent);
    return "Note: this max_residual is looser than " + residual + ", the largest that gave C within 1% at " +
           std::to_string(grid_points) + " grid points (README, Accuracy); C may be low and f high.\n";
}

}  // namespace solve
