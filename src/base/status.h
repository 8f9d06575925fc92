// Named statuses and exit codes, and the one function that writes the failure frame to standard error.
// Every failing layer calls report_error with its own finished text, innermost cause first.
#pragma once

#include <string_view>

namespace base {

namespace status {
// results of reading, checking and allocating operations
inline constexpr int ok = 0;
inline constexpr int bad_input = 4;
inline constexpr int no_storage = 5;
inline constexpr int infinite_frequency = 7;
inline constexpr int interrupted = 8;  // a relaxation stopped by a signal between two sweeps
}  // namespace status

namespace exit_code {
inline constexpr int ok = 0;
inline constexpr int bad_command_line = 1;
inline constexpr int input_not_opened = 2;
inline constexpr int output_not_opened = 3;
inline constexpr int bad_definition = 4;
inline constexpr int bad_terminal = 5;  // also: range storage not obtained
inline constexpr int no_grid_storage = 6;
inline constexpr int no_report_storage = 6;  // a report's text buffer not obtained
inline constexpr int infinite_frequency = 7;
}  // namespace exit_code

// Writes "   *** <text>\n" to standard error. The text is printed as it stands, never used as a format.
void report_error(std::string_view text);

}  // namespace base
