// Value readers: a token becomes a length with its unit, a real or an integer, and the range tests judge
// it. Each layer that fails prints its own line and returns 4, so one bad token reads as a chain.
//
// Numbers are recognised here by hand instead of by scanf: scanf's %f and %d have undefined behaviour on
// overflow and would accept inf, nan and hex forms that no definition file should contain.
#include "input/value_readers.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/number_text.h"
#include "base/records.h"
#include "base/status.h"
#include "input/reader_observer.h"
#include "input/token_reader.h"

namespace input {

namespace reader_observer {
void (*text_ignored)(std::FILE* in, const char* prompt, const char* token, std::size_t number_length) = nullptr;
}  // namespace reader_observer

// Sorted in byte order ("cm" < "ft" < "in" < "m" < "mm"): lookup_length_unit depends on it.
const LengthUnit length_units[5] = {
    {"cm", 0.01f}, {"ft", 0.3048f}, {"in", 0.0254f}, {"m", 1.0f}, {"mm", 0.001f},
};

namespace {

constexpr std::size_t token_field_width = 200;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Finds the number at the front of text: optional sign, digits with an optional point (at least one digit),
// then an optional exponent. An 'e' right behind the digits always opens an exponent, even with no digits
// after it, so "2em" is two meters and not a bad unit. On success stores the value rounded to float and the
// count of characters taken; a value beyond the float range becomes an infinity, which the range tests
// refuse.
bool scan_real(const char* text, float& value, std::size_t& taken) {
    std::size_t at = 0;
    if (text[at] == '+' || text[at] == '-') ++at;
    std::size_t digits = 0;
    while (is_digit(text[at])) {
        ++at;
        ++digits;
    }
    if (text[at] == '.') {
        ++at;
        while (is_digit(text[at])) {
            ++at;
            ++digits;
        }
    }
    if (digits == 0) return false;
    std::size_t mantissa_end = at;
    std::size_t number_end = at;
    if (text[at] == 'e' || text[at] == 'E') {
        ++at;
        if (text[at] == '+' || text[at] == '-') ++at;
        std::size_t exponent_digits = 0;
        while (is_digit(text[at])) {
            ++at;
            ++exponent_digits;
        }
        // A dangling 'e' or sign is taken from the token but adds nothing to the value.
        number_end = exponent_digits > 0 ? at : mantissa_end;
    }
    // strtof rounds the decimal text correctly, straight to float, as a scan into a float does.
    const std::string number(text, number_end);
    value = std::strtof(number.c_str(), nullptr);
    taken = at;
    return true;
}

// Finds the integer at the front of text: optional sign, then at least one digit. A value beyond 32 bits
// saturates to the nearest 32-bit limit, which the range tests refuse.
bool scan_integer(const char* text, std::int32_t& value, std::size_t& taken) {
    std::size_t at = 0;
    bool negative = false;
    if (text[at] == '+' || text[at] == '-') {
        negative = text[at] == '-';
        ++at;
    }
    if (!is_digit(text[at])) return false;
    // Accumulated as a magnitude that stops growing just past the 32-bit range.
    constexpr long long limit = static_cast<long long>(INT32_MAX) + 1;
    long long magnitude = 0;
    while (is_digit(text[at])) {
        if (magnitude <= limit) magnitude = magnitude * 10 + (text[at] - '0');
        ++at;
    }
    if (negative) {
        value = magnitude >= limit ? INT32_MIN : static_cast<std::int32_t>(-magnitude);
    } else {
        value = magnitude > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(magnitude);
    }
    taken = at;
    return true;
}

// Tells the observer, when one is set, that the token went on after its number.
void note_ignored_text(std::FILE* in, const char* prompt, const char* token, std::size_t taken) {
    if (token[taken] != '\0' && reader_observer::text_ignored != nullptr)
        reader_observer::text_ignored(in, prompt, token, taken);
}

std::string bound_text(float bound) { return base::format_fixed(static_cast<double>(bound), 6); }

}  // namespace

int lookup_length_unit(const char* unit, float& destination) {
    std::size_t low = 0;
    std::size_t high = sizeof length_units / sizeof length_units[0];
    // Case-sensitive byte comparison: "M" and "CM" are not units.
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const int order = std::strcmp(unit, length_units[middle].name);
        if (order == 0) {
            destination = length_units[middle].meters;
            return base::status::ok;
        }
        if (order < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    base::report_error("Length unit " + base::pad_left(unit, token_field_width) + " is not defined");
    return base::status::bad_input;
}

int read_length(std::FILE* in, const char* prompt, float& destination) {
    char token[base::token_buffer_size];
    if (read_string(in, prompt, token) != base::status::ok) {
        base::report_error("Error reading string from file or echoing to terminal");
        return base::status::bad_input;
    }
    std::size_t taken = 0;
    if (!scan_real(token, destination, taken)) {
        base::report_error("Error converting input data " + base::pad_left(token, token_field_width) + " to a length");
        return base::status::bad_input;
    }
    // Every length carries its unit directly behind the number; a bare number has no meaning here.
    const char* unit = token + taken;
    if (*unit == '\0') {
        base::report_error("Error reading length unit");
        return base::status::bad_input;
    }
    float meters_per_unit = 0.0f;
    if (lookup_length_unit(unit, meters_per_unit) != base::status::ok) {
        base::report_error("Error converting input data " + base::pad_left(token, token_field_width) + " to a length");
        return base::status::bad_input;
    }
    // The product of two floats is exact in double; it is rounded to float once.
    destination = static_cast<float>(static_cast<double>(meters_per_unit) * static_cast<double>(destination));
    return base::status::ok;
}

namespace {

// The inclusive range test of lengths and reals; `ending` closes the message (lengths name their unit).
// Written as "not at least the minimum" so that a value that is not a number fails too.
int check_float_range(float value, float minimum, float maximum, const char* ending) {
    if (!(value >= minimum)) {
        base::report_error("Value is too low.  Minimum value is " + bound_text(minimum) + ending);
        return base::status::bad_input;
    }
    if (value > maximum) {
        base::report_error("Value is too high.  Maximum value is " + bound_text(maximum) + ending);
        return base::status::bad_input;
    }
    return base::status::ok;
}

}  // namespace

int check_length_range(float value, float minimum, float maximum) {
    return check_float_range(value, minimum, maximum, " (in meters).");
}

int read_length_in_range(std::FILE* in, const char* prompt, float& destination, float minimum, float maximum) {
    if (read_length(in, prompt, destination) != base::status::ok) {
        base::report_error("Error inputting length data or echoing to terminal");
        return base::status::bad_input;
    }
    if (check_length_range(destination, minimum, maximum) != base::status::ok) {
        base::report_error("Length data outside of allowable range");
        return base::status::bad_input;
    }
    return base::status::ok;
}

int read_real(std::FILE* in, const char* prompt, float& destination) {
    char token[base::token_buffer_size];
    if (read_string(in, prompt, token) != base::status::ok) {
        base::report_error("Error reading string from file or echoing to terminal");
        return base::status::bad_input;
    }
    // Whatever follows the number is ignored: "12abc" is 12.
    std::size_t taken = 0;
    if (!scan_real(token, destination, taken)) {
        base::report_error(std::string("Error converting input data ") + token + " to floating point");
        return base::status::bad_input;
    }
    note_ignored_text(in, prompt, token, taken);
    return base::status::ok;
}

int check_real_range(float value, float minimum, float maximum) {
    return check_float_range(value, minimum, maximum, ".");
}

int read_real_in_range(std::FILE* in, const char* prompt, float& destination, float minimum, float maximum) {
    if (read_real(in, prompt, destination) != base::status::ok) {
        base::report_error("Error inputting floating point data or echoing to terminal");
        return base::status::bad_input;
    }
    if (check_real_range(destination, minimum, maximum) != base::status::ok) {
        base::report_error("Error in range of floating point number");
        return base::status::bad_input;
    }
    return base::status::ok;
}

int read_integer(std::FILE* in, const char* prompt, std::int32_t& destination) {
    char token[base::token_buffer_size];
    if (read_string(in, prompt, token) != base::status::ok) {
        base::report_error("Error reading string from file or echoing to terminal");
        return base::status::bad_input;
    }
    // Whatever follows the digits is ignored: "3.7" is 3.
    std::size_t taken = 0;
    if (!scan_integer(token, destination, taken)) {
        base::report_error(std::string("Error converting input data ") + token + " to integer");
        return base::status::bad_input;
    }
    note_ignored_text(in, prompt, token, taken);
    return base::status::ok;
}

int check_integer_range(std::int32_t value, std::int32_t minimum, std::int32_t maximum) {
    if (value < minimum) {
        base::report_error("Value is too low.  Minimum value is " + std::to_string(minimum) + ".");
        return base::status::bad_input;
    }
    if (value > maximum) {
        base::report_error("Value is too high.  Maximum value is " + std::to_string(maximum) + ".");
        return base::status::bad_input;
    }
    return base::status::ok;
}

int read_integer_in_range(std::FILE* in, const char* prompt, std::int32_t& destination, std::int32_t minimum,
                          std::int32_t maximum) {
    if (read_integer(in, prompt, destination) != base::status::ok) {
        base::report_error("Error inputting integer data or echoing to terminal");
        return base::status::bad_input;
    }
    if (check_integer_range(destination, minimum, maximum) != base::status::ok) {
        base::report_error("Error in range of integer");
        return base::status::bad_input;
    }
    return base::status::ok;
}

char* to_upper_copy(char* destination, const char* source) {
    // Only 'a' to 'z' change, as the C locale's toupper would have it, whatever locale the process runs in.
    std::size_t at = 0;
    do {
        const char c = source[at];
        destination[at] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    } while (source[at++] != '\0');
    return destination;
}

}  // namespace input
