// coilfreq-converge's definitions: the profile, option, room and coil files read once through coilfreq's own
// readers, and the grid of any size built from them through coilfreq's own geometry stages. The readers'
// transcript is not shown; prompts are, on standard error, while a definition comes from the keyboard.
// Nothing here solves a field.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/records.h"

namespace converge {

// What the definition files said, before any grid was laid out.
struct Definitions {
    base::RunProfile profile;
    base::RunOptions options;
    float room_radius = 0.0f;  // as read: matching the grid shrinks a copy of it, per size
    float ceiling_height = 0.0f;
    base::CoilGeometry coil;      // continuous values only; the layout sets the indices of a copy
    std::string terminal_text;    // the terminal's tokens as first read, one a line, replayed for every size
    bool terminal_drawn = false;  // the terminal file drew at least one stroke
};

// Where a run stops: coilfreq's message and exit status for the stage that failed.
struct Stop {
    const char* message = nullptr;
    int exit_status = 0;
};

// Reads the profile `profile_name` ("-": the keyboard) and the option, room and coil files it names, in
// coilfreq's order. On a failure the readers' own lines are on standard error and `stop` holds the
// driver's line and exit status; the return is false.
bool read_definitions(const char* profile_name, Definitions& definitions, Stop& stop);

// What the terminal stage did to one grid, for the warnings coilfreq's transcript cannot carry.
struct TerminalFindings {
    std::int64_t stroke_points = 0;       // points the strokes held at the terminal's potential
    std::int32_t lowest_stroke_row = -1;  // -1 when there were none
    bool overlaps_winding = false;        // a stroke point lies in a row of the winding below its top
};

// One grid of the ladder, built as coilfreq builds it with `grid_points` in place of the option file's.
struct BuiltGrid {
    base::Grid grid;
    base::CoilGeometry coil;
    TerminalFindings terminal;
};

// Builds the grid of `grid_points` points. The first build of a run reads the terminal file the profile
// names (and records its tokens in `definitions`); every later one replays them. Not safe to call from two
// threads at once: the stages write standard output, which the caller sends to /dev/null. A large grid's
// passes over every point (its storage's first touch, the free runs, the terminal's findings) run in row
// bands on `threads` threads; the grid and its findings are the same bits for any count.
bool build_grid(Definitions& definitions, std::int32_t grid_points, BuiltGrid& built, Stop& stop,
                std::int32_t threads = 1);

// The grid layout alone (no storage), for sizing the ladder before anything is built.
void lay_out(const Definitions& definitions, std::int32_t grid_points, base::Grid& grid, base::CoilGeometry& coil);

// Sends standard output to /dev/null, or to standard error while a definition comes from the keyboard (so
// that its prompts are seen while the results' standard output stays clean), and restores it when it goes.
class TranscriptRedirect {
public:
    explicit TranscriptRedirect(bool keyboard);
    ~TranscriptRedirect();
    TranscriptRedirect(const TranscriptRedirect&) = delete;
    TranscriptRedirect& operator=(const TranscriptRedirect&) = delete;

private:
    int saved_ = -1;
};

// The files (stream and name) the warnings about ignored number text name; set around each reader.
void set_reading_files(std::FILE* first = nullptr, const char* first_name = nullptr, std::FILE* second = nullptr,
                       const char* second_name = nullptr);

// Installs the reader observer that warns, one line on standard error, of every number token whose
// trailing text the readers ignored.
void warn_of_ignored_text();

}  // namespace converge
