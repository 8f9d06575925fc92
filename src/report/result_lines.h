// Result lines: the lumped capacitance and the resonant frequency as the user reads them, on the output
// stream and, when that is a file, on the screen as well. They format the values solve computed.
#pragma once

#include <cstdint>
#include <cstdio>

namespace report {

// "Secondary lumped C= <C>F", C in engineering notation with `precision` significant digits.
void report_capacitance(std::FILE* out, float capacitance, std::int32_t precision);

// "Resonant frequency= <f>Hz", f in engineering notation with `precision` significant digits.
void report_frequency(std::FILE* out, double frequency, std::int32_t precision);

}  // namespace report
