// Signal handlers. The dispositions replaced are kept in a table indexed by the signal's number, written
// before the new handler is installed and read by end_by_signal inside a handler: nothing in a handler
// waits for a lock or allocates.
#include "base/signals.h"

#include <signal.h>

#include <algorithm>
#include <array>

namespace base {
namespace {

constexpr std::array ending = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM,   SIGTERM,
                               SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

// Linux numbers its signals below 65 (NSIG is a glibc extension, so a fixed bound is used).
constexpr int signal_table_size = 65;
struct sigaction previous[signal_table_size];

bool in_table(int signal_number) { return signal_number > 0 && signal_number < signal_table_size; }

}  // namespace

std::span<const int> ending_signals() noexcept { return ending; }

SignalHandlers::SignalHandlers(std::span<const int> signals, SignalHandler handler, WhenIgnored when_ignored) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : signals) {
        if (in_table(signal_number)) sigaddset(&action.sa_mask, signal_number);
    }
    for (const int signal_number : signals) {
        if (count_ == most_signals || !in_table(signal_number)) continue;
        const int k = count_++;
        signals_[k] = signal_number;
        struct sigaction before {};
        if (sigaction(signal_number, nullptr, &before) != 0) continue;
        if (before.sa_handler == SIG_IGN && when_ignored == WhenIgnored::stays_ignored) continue;
        previous[signal_number] = before;
        installed_[k] = sigaction(signal_number, &action, nullptr) == 0;
    }
}

SignalHandlers::~SignalHandlers() {
    for (int k = count_ - 1; k >= 0; --k) {
        if (installed_[k]) sigaction(signals_[k], &previous[signals_[k]], nullptr);
    }
}

void end_by_signal(int signal_number) noexcept {
    if (in_table(signal_number)) {
        sigaction(signal_number, &previous[signal_number], nullptr);
    } else {
        signal(signal_number, SIG_DFL);
    }
    raise(signal_number);
}

}  // namespace base
