// Signal handlers for the programs, installed with sigaction for a span of the program and taken down
// again, and the one set of signals after which a program tidies up before it ends.
#pragma once

#include <csignal>
#include <initializer_list>
#include <span>

namespace base {

// The signals that end a program by default and come from outside it: a closed terminal (HUP), Ctrl-C and
// Ctrl-\ (INT, QUIT), a reader that went away (PIPE), kill(1) and timers (TERM, ALRM, VTALRM, PROF), the
// user's own (USR1, USR2) and the processor-time and file-size limits (XCPU, XFSZ). Faults of the program
// itself (SEGV, BUS, FPE, ILL, ABRT, TRAP, SYS) are left to their default, so that a core dump shows the
// state at the fault; KILL and STOP cannot be caught.
std::span<const int> ending_signals() noexcept;

// What a signal that was ignored when the handlers are installed becomes.
enum class WhenIgnored {
    stays_ignored,  // the usual rule (nohup, a background job): it is left ignored
    caught,         // it gets the handler all the same
};

using SignalHandler = void (*)(int signal_number);

// While it lives, each of the signals runs `handler`, which may touch only lock-free atomics, volatile
// sig_atomic_t objects and async-signal-safe calls. The handler runs with every signal of the set blocked.
// On destruction each signal gets back the disposition it had before. One set of handlers per signal at a
// time: the dispositions replaced are kept in one table for the whole program, which end_by_signal reads.
class SignalHandlers {
public:
    SignalHandlers(std::span<const int> signals, SignalHandler handler, WhenIgnored when_ignored);
    SignalHandlers(std::initializer_list<int> signals, SignalHandler handler, WhenIgnored when_ignored)
        : SignalHandlers(std::span<const int>(signals.begin(), signals.size()), handler, when_ignored) {}
    ~SignalHandlers();
    SignalHandlers(const SignalHandlers&) = delete;
    SignalHandlers& operator=(const SignalHandlers&) = delete;

private:
    static constexpr int most_signals = 16;
    int signals_[most_signals] = {};
    bool installed_[most_signals] = {};
    int count_ = 0;
};

// For a handler that has tidied up and now ends the program as the signal would have: the disposition
// the signal had before its SignalHandlers is put back and the signal raised again. It is delivered as soon
// as the handler returns (the signal is blocked while its handler runs), so with the default disposition
// the process ends by the signal and its parent sees it so (a shell: status 128 + the number).
// Async-signal-safe.
void end_by_signal(int signal_number) noexcept;

}  // namespace base
