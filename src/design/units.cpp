// Lengths and inductances as text (see the header). base::parse_double reads the number (from_chars's grammar,
// also where the C++ library lacks it), so the decimal point is a point whatever the process's locale is.
#include "design/units.h"

#include <cmath>
#include <cstddef>

#include "base/number_parse.h"
#include "base/number_text.h"

namespace design {

bool parse_unit(std::string_view name, Unit& unit) {
    for (const Unit candidate : {Unit::mm, Unit::cm, Unit::m, Unit::in, Unit::ft}) {
        if (name == unit_name(candidate)) {
            unit = candidate;
            return true;
        }
    }
    return false;
}

bool split_number_and_unit(std::string_view text, NumberWithUnit& split) {
    split = {};
    // The number: [+-] digits [. digits] [e [+-] digits]; an 'e' without a digit after it starts the unit
    // ("2em" would be 2 of unit "em").
    std::size_t end = 0;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
    const std::size_t digits_start = end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    std::size_t mantissa_digits = end - digits_start;
    if (end < text.size() && text[end] == '.') {
        ++end;
        const std::size_t fraction_start = end;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        mantissa_digits += end - fraction_start;
    }
    if (mantissa_digits == 0) return false;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        if (exponent < text.size() && text[exponent] >= '0' && text[exponent] <= '9') {
            end = exponent;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        }
    }
    // The parse takes no leading '+'.
    const std::size_t parse_start = text[0] == '+' ? 1 : 0;
    double number = 0.0;
    const auto parsed = base::parse_double(text.data() + parse_start, text.data() + end, number);
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + end) return false;
    split.number_found = true;
    split.number = number;
    std::string_view rest = text.substr(end);
    if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
    if (!rest.empty() && (rest.front() == ' ' || rest.back() == ' ')) return false;
    if (rest.empty() && end < text.size()) return false;  // "6 " ends in a blank
    split.unit = rest;
    return true;
}

bool parse_inductance_unit(std::string_view name, double& henrys) {
    struct Named {
        std::string_view name;
        double henrys;
    };
    static constexpr Named units[] = {{"H", 1.0}, {"mH", 1e-3}, {"uH", 1e-6}, {"\xC2\xB5H", 1e-6}, {"nH", 1e-9}};
    for (const Named& unit : units) {
        if (name == unit.name) {
            henrys = unit.henrys;
            return true;
        }
    }
    return false;
}

std::string significant(double value, int digits) {
    if (!std::isfinite(value)) return value > 0 ? "inf" : (value < 0 ? "-inf" : "nan");
    if (value == 0.0) return "0";
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    int decimals = digits - 1 - magnitude;
    if (decimals < 0) decimals = 0;
    if (decimals > 12) decimals = 12;
    std::string text = base::format_fixed(value, decimals);
    // 9.9996 with four digits rounds to "10.000": one decimal too many, which the trimming below removes.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    if (text == "-0") text.assign(1, '0');
    return text;
}

std::string length_text(double metres, Unit unit) {
    return significant(metres / metres_per(unit), 4) + " " + unit_name(unit);
}

}  // namespace design
