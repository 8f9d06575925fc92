// Lengths and inductances as a builder writes them ("6in", "15.2 cm", "33.8mH") and as the summary prints them
// (four significant digits in the file's unit). Parsing knows nothing of the description file's keys.
#pragma once

#include <string>
#include <string_view>

#include "design/description.h"

namespace design {

// The unit named `name` exactly ("mm", "cm", "m", "in", "ft"); false for any other text.
bool parse_unit(std::string_view name, Unit& unit);

// What a number-with-unit text holds: the number, and the unit text after it (an empty unit when the text is
// the number alone). `number_found` is false when the text does not start with a number.
struct NumberWithUnit {
    bool number_found = false;
    double number = 0.0;
    std::string_view unit;
};

// Splits "6in", "15.2 cm", "2mH", "-3 m", "1e-3m" into number and unit; at most one blank between them, none
// before or after. A number is digits with an optional point and an optional exponent ("1e-3"); an 'e' not
// followed by a digit belongs to the unit. False when the text has no number at its start or more than one
// blank, or ends in a blank.
bool split_number_and_unit(std::string_view text, NumberWithUnit& split);

// Henrys in one inductance unit: "H", "mH", "uH" (also "µH"), "nH"; false for any other text.
bool parse_inductance_unit(std::string_view name, double& henrys);

// `value` with `digits` significant digits, the trailing zeros of a fraction and a bare point dropped:
// 24 -> "24", 0.6096 -> "0.6096", 1234.5 (4 digits) -> "1235" (a half rounded away from zero).
std::string significant(double value, int digits);

// A length in the builder's unit, four significant digits: "24.04 in".
std::string length_text(double metres, Unit unit);

}  // namespace design
