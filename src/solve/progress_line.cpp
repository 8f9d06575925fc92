// Progress line: drawn with a carriage return and blanks only, so any terminal shows it; numbers go
// through the program's number text.
#include "solve/progress_line.h"

#include <unistd.h>

#include <chrono>

#include "base/number_text.h"

namespace solve {
namespace {

// The clock is looked at about every check_interval seconds: often enough to redraw on time, rarely
// enough to cost nothing next to the sweeps.
constexpr double check_interval = 0.02;
constexpr std::int64_t longest_stride = std::int64_t{1} << 20;

}  // namespace

bool stream_is_terminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

double read_steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ProgressLine::ProgressLine(std::FILE* stream, std::int32_t sweep_limit, SecondsClock clock, double first_draw_delay,
                           double redraw_interval)
    : stream_(stream),
      sweep_limit_(sweep_limit),
      clock_(clock),
      first_draw_delay_(first_draw_delay),
      redraw_interval_(redraw_interval) {
    start_ = clock_();
    last_check_ = start_;
}

std::string ProgressLine::text(std::int32_t sweeps, std::int32_t sweep_limit, double elapsed_seconds) {
    char counts[64];
    std::snprintf(counts, sizeof counts, "Relaxing: %d of %d sweeps, ", static_cast<int>(sweeps),
                  static_cast<int>(sweep_limit));
    const double rate = elapsed_seconds > 0.0 ? sweeps / elapsed_seconds : 0.0;
    return std::string(counts) + base::format_fixed(rate, 1) + " sweeps/s, " + base::format_fixed(elapsed_seconds, 1) +
           " s elapsed";
}

void ProgressLine::check_clock(std::int32_t sweeps) {
    const double now = clock_();
    // Keep the checks about check_interval apart, whatever a sweep costs.
    const double since_check = now - last_check_;
    if (since_check < check_interval / 2 && stride_ < longest_stride) {
        stride_ *= 2;
    } else if (since_check > check_interval * 2 && stride_ > 1) {
        stride_ /= 2;
    }
    last_check_ = now;
    next_check_ = static_cast<std::int64_t>(sweeps) + stride_;

    const double elapsed = now - start_;
    if (elapsed < first_draw_delay_) return;
    if (drawn_ && now - last_draw_ < redraw_interval_) return;
    const std::string line = text(sweeps, sweep_limit_, elapsed);
    // Blanks over whatever the previous, longer line left behind.
    const std::size_t blanks = shown_length_ > line.size() ? shown_length_ - line.size() : 0;
    std::fprintf(stream_, "\r%s%s", line.c_str(), std::string(blanks, ' ').c_str());
    std::fflush(stream_);
    shown_length_ = line.size() + blanks;
    drawn_ = true;
    last_draw_ = now;
}

void ProgressLine::erase() {
    if (!drawn_) return;
    std::fprintf(stream_, "\r%s\r", std::string(shown_length_, ' ').c_str());
    std::fflush(stream_);
    drawn_ = false;
    shown_length_ = 0;
}

}  // namespace solve
