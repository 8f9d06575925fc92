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
inline constexpr int interrupted = 8;   // a relaxation stopped by a signal between two sweeps
inline constexpr int does_not_fit = 9;  // a job needs more memory than its budget allows
inline constexpr int failed = 10;       // a job failed in a way it did not name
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

// The end of a stopped run: `reason` (when not empty) and then "Program is stopped.", each through
// report_error; returns `exit_status`, so that a stage can `return stop_run(...)`.
int stop_run(std::string_view reason, int exit_status);

}  // namespace base
