// Result lines: each goes to the output stream and is repeated on the screen when the output is a file,
// so a run with its results in a file still shows them.
#include "report/result_lines.h"

#include <algorithm>
#include <string>

#include "base/engineering_format.h"

namespace report {
namespace {

void write_result(std::FILE* out, const char* label, double value, std::int32_t precision, const char* unit) {
    // The options allow at most 10 digits; a larger request is cut to 56, as it always was.
    const std::string text = base::engineering_text(value, std::min<std::int32_t>(precision, 56), unit);
    std::fprintf(out, "%s%s\n", label, text.c_str());
    if (out != stdout) std::fprintf(stdout, "%s%s\n", label, text.c_str());
}

}  // namespace

void report_capacitance(std::FILE* out, float capacitance, std::int32_t precision) {
    write_result(out, "Secondary lumped C= ", static_cast<double>(capacitance), precision, "F");
}

void report_frequency(std::FILE* out, double frequency, std::int32_t precision) {
    write_result(out, "Resonant frequency= ", frequency, precision, "Hz");
}

}  // namespace report
