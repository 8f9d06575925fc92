// Relaxation: the iteration loop around a sweep, with the residual test's verdict, the iteration limit and
// the timing lines. The sweeps themselves live in reference_sweep.cpp, fast_sweep.cpp and band_relaxation.cpp.
#include "solve/relaxation.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "base/number_text.h"
#include "base/status.h"
#include "solve/fast_sweep.h"
#include "solve/interruption.h"
#include "solve/progress_line.h"
#include "solve/residual_advice.h"
#include "solve/test_seams.h"
#include "solve/thread_count.h"

namespace solve {
namespace {

// 1/1000 and 1/60000 as 32-bit floats: milliseconds to seconds, and milliseconds to minutes.
constexpr float seconds_per_millisecond = 0.001f;
constexpr float minutes_per_millisecond = 0.000016666667f;

// A 32-bit millisecond count wraps after 2^32 ms; the warning line names that span in minutes.
constexpr double millisecond_count_span = 4294967296.0;

void print_timing(std::int64_t start_ms, std::int64_t end_ms) {
    const float elapsed_ms = static_cast<float>(end_ms - start_ms);
    const double seconds = static_cast<double>(elapsed_ms) * static_cast<double>(seconds_per_millisecond);
    const double wrap_minutes = millisecond_count_span * static_cast<double>(minutes_per_millisecond);
    const std::string text = "With residual testing, iterations took " + base::format_fixed(seconds, 6) +
                             " seconds CPU time.\n"
                             "Warning:  CPU times may be in error if the program has used more than\n"
                             "     " +
                             base::format_fixed(wrap_minutes, 6) + " minutes of CPU time.\n";
    std::fputs(text.c_str(), stdout);
}

struct LoopCount {
    std::int32_t sweeps = 0;
    std::int32_t converged = 0;
    int interruption = 0;  // the signal that stopped the loop, or 0
};

// Sweeps until one converges or max_iterations have run, or a signal asks the loop to stop: the request
// is looked at here, before every sweep and nowhere else, so a sweep is never cut in half and whatever
// runs one sweep (on one thread or many) stops at the same place. On a terminal, standard error shows a
// progress line meanwhile, erased before the iteration line; elsewhere nothing is written.
template <class Sweep>
LoopCount run_sweeps(const base::RunOptions& options, Sweep&& sweep) {
    std::optional<ProgressLine> progress;
    if (stream_is_terminal(stderr)) progress.emplace(stderr, options.max_iterations);
    LoopCount count;
    while (count.converged == 0 && count.sweeps < options.max_iterations) {
        count.interruption = requested_interruption();
        if (count.interruption != 0) break;
        ++count.sweeps;
        sweep(options.max_residual, count.converged);
        if (progress) progress->update(count.sweeps);
    }
    if (progress) progress->erase();
    return count;
}

// The same loop on several threads (FastRelaxation::run_threaded): the request is looked at before every
// sweep is released, on whichever worker thread releases it, with the same progress line. Empty when the
// threads could not be started.
std::optional<LoopCount> run_sweeps_threaded(const base::RunOptions& options, FastRelaxation& relaxation,
                                             std::int32_t threads) {
    std::optional<ProgressLine> progress;
    if (stream_is_terminal(stderr)) progress.emplace(stderr, options.max_iterations);
    std::function<void(std::int32_t)> sweeps_done;
    if (progress) sweeps_done = [&progress](std::int32_t sweeps) { progress->update(sweeps); };
    std::atomic<int> interruption{0};
    const std::function<bool()> may_start = [&interruption] {
        const int signal_number = requested_interruption();
        if (signal_number != 0) interruption.store(signal_number);
        return signal_number == 0;
    };
    const std::optional<SweepCount> count =
        relaxation.run_threaded(options.max_residual, options.max_iterations, threads, may_start, sweeps_done);
    if (progress) progress->erase();
    if (!count) return std::nullopt;
    return LoopCount{count->sweeps, count->converged, interruption.load()};
}

RelaxationEnd end_of(const LoopCount& count) {
    if (count.interruption != 0) return {base::status::interrupted, count.sweeps, count.interruption};
    return {base::status::ok, count.sweeps, 0};
}

void print_iteration_lines(const base::RunOptions& options, const LoopCount& count, std::int64_t start_ms,
                           std::int64_t end_ms) {
    if (count.converged != 0) {
        std::printf("The problem converged in %d iterations.\n", static_cast<int>(count.sweeps));
    } else {
        std::printf("The problem did not converge after %d iterations.\n", static_cast<int>(options.max_iterations));
    }

    // Only the last reading decides: without a clock every reading is -1.
    if (test_seams::processor_clock() == -1) {
        std::fputs("Timing facilites were not avaliable.\n", stdout);
    } else {
        print_timing(start_ms, end_ms);
    }

    // A converged run whose residual test was too loose for its grid gives a C that is too low; the hint
    // goes only to a terminal, so no transcript, file or pipe ever sees it.
    if (count.converged != 0 && stream_is_terminal(stderr)) {
        const std::string hint = residual_hint(options.max_residual, options.grid_points);
        if (!hint.empty()) {
            std::fflush(stdout);
            std::fputs(hint.c_str(), stderr);
        }
    }
}

}  // namespace

RelaxationEnd relax_field(base::Grid& grid, const base::RunOptions& options) {
    // The fast sweeps give the reference's bits and flags sweep for sweep (fast_sweep.h); the working
    // copy some of them use is built and written back inside the timed span.
    const std::int64_t start_ms = test_seams::processor_clock();
    FastRelaxation relaxation(grid, SweepPath::automatic);
    // Threads where they pay; the processor time they take is summed in the timing line.
    const std::int32_t threads = relaxation.useful_threads(relaxation_threads());
    std::optional<LoopCount> threaded;
    if (threads >= 2) threaded = run_sweeps_threaded(options, relaxation, threads);
    const LoopCount count =
        threaded ? *threaded : run_sweeps(options, [&relaxation](float max_residual, std::int32_t& converged) {
            relaxation.sweep(max_residual, converged);
        });
    relaxation.write_back();
    const std::int64_t end_ms = test_seams::processor_clock();
    if (count.interruption == 0) print_iteration_lines(options, count, start_ms, end_ms);
    return end_of(count);
}

RelaxationEnd relax_field_with(base::Grid& grid, const base::RunOptions& options, SweepFunction sweep) {
    const std::int64_t start_ms = test_seams::processor_clock();
    const LoopCount count = run_sweeps(
        options, [&grid, sweep](float max_residual, std::int32_t& converged) { sweep(grid, max_residual, converged); });
    const std::int64_t end_ms = test_seams::processor_clock();
    if (count.interruption == 0) print_iteration_lines(options, count, start_ms, end_ms);
    return end_of(count);
}

}  // namespace solve
