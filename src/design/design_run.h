// coilfreq-design's one run: the command line (CLI11), the description file, the answer, and the summary or
// JSON on standard output or in the --output file, with an exit status for each way a run can end.
#pragma once

namespace design {

namespace exit_code {
inline constexpr int ok = 0;
inline constexpr int usage = 1;            // a mistake on the command line
inline constexpr int not_opened = 2;       // the description file could not be read
inline constexpr int not_written = 3;      // the output could not be written
inline constexpr int bad_description = 4;  // the description has an error (its lines say which)
inline constexpr int no_storage = 6;       // a grid or a solve's storage could not be had
inline constexpr int does_not_fit = 8;     // the finest grid's solve needs more memory than there is
}  // namespace exit_code

// The whole program.
int run(int argc, char** argv);

}  // namespace design
