// Progress line: while a long relaxation runs, one line on a terminal tells how far it has got (sweeps
// done of the limit, sweeps per second, elapsed time). It is only ever drawn on a terminal, so files and
// pipes receive nothing and transcripts stay as they are; it decides nothing about the relaxation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace solve {

// True when the stream is a terminal.
bool stream_is_terminal(std::FILE* stream);

// Seconds on a monotonic clock (the wall clock of the progress line; the timing lines use the processor
// clock). Tests pass a fake one.
using SecondsClock = double (*)();
double read_steady_seconds();

class ProgressLine {
public:
    // The line appears after `first_draw_delay` seconds and is redrawn at most every `redraw_interval`.
    ProgressLine(std::FILE* stream, std::int32_t sweep_limit, SecondsClock clock = read_steady_seconds,
                 double first_draw_delay = 0.5, double redraw_interval = 0.25);

    // Called after every sweep with the number of sweeps done. Looks at the clock only every few sweeps,
    // as many as fit in about 20 ms, so that tiny grids do not pay for the clock.
    void update(std::int32_t sweeps) {
        if (sweeps >= next_check_) check_clock(sweeps);
    }

    // Clears the line if one is shown; the next output starts at the left margin.
    void erase();

    // The text of the line (without the carriage return), for the given state.
    static std::string text(std::int32_t sweeps, std::int32_t sweep_limit, double elapsed_seconds);

private:
    void check_clock(std::int32_t sweeps);

    std::FILE* stream_;
    std::int32_t sweep_limit_;
    SecondsClock clock_;
    double first_draw_delay_;
    double redraw_interval_;
    double start_ = 0.0;
    double last_check_ = 0.0;
    double last_draw_ = 0.0;
    bool drawn_ = false;
    std::size_t shown_length_ = 0;
    std::int64_t stride_ = 1;
    std::int64_t next_check_ = 1;
};

}  // namespace solve
