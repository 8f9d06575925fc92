// Result lines: each goes to the output stream and is repeated on the screen when the output is a file,
// so a run with its results in a file still shows them.
#include "report/result_lines.h"

#include <algorithm>

#include "base/engineering_format.h"

namespace report {
namespace {

void write_result(std::FILE* out, const char* label, double value, std::int32_t precision, const char* unit) {
    // The engineering format needs precision + 8 characters. The options allow at most 10 digits; the
    // buffer holds far more, and a larger request is cut to what it holds rather than written past it.
    char buffer[64];
    const std::int32_t digits = std::min<std::int32_t>(precision, sizeof buffer - 8);
    const char* text = base::format_engineering(value, digits, buffer);
    std::fprintf(out, "%s%s%s\n", label, text, unit);
    if (out != stdout) std::fprintf(stdout, "%s%s%s\n", label, text, unit);
}

}  // namespace

void report_capacitance(std::FILE* out, float capacitance, std::int32_t precision) {
    write_result(out, "Secondary lumped C= ", static_cast<double>(capacitance), precision, "F");
}

void report_frequency(std::FILE* out, double frequency, std::int32_t precision) {
    write_result(out, "Resonant frequency= ", frequency, precision, "Hz");
}

}  // namespace report
