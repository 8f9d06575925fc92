// Signal handlers: installed for a span and the previous dispositions put back, ignored signals left
// ignored unless asked, and end_by_signal ending the process by the signal itself.
#include "base/signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<int> seen{0};
extern "C" void note(int signal_number) { seen.store(signal_number); }
extern "C" void earlier(int) {}

void (*disposition(int signal_number))(int) {
    struct sigaction now {};
    sigaction(signal_number, nullptr, &now);
    return now.sa_handler;
}

TEST(SignalHandlers, InstalledForTheirSpanThenThePreviousPutBack) {
    struct Case {
        const char* what;
        void (*before)(int);
        base::WhenIgnored when_ignored;
        void (*during)(int);
    };
    const Case cases[] = {
        {"default", SIG_DFL, base::WhenIgnored::stays_ignored, note},
        {"another handler", earlier, base::WhenIgnored::stays_ignored, note},
        {"ignored stays ignored", SIG_IGN, base::WhenIgnored::stays_ignored, SIG_IGN},
        {"ignored but caught", SIG_IGN, base::WhenIgnored::caught, note},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        signal(SIGUSR1, c.before);
        {
            const base::SignalHandlers handlers({SIGUSR1}, note, c.when_ignored);
            EXPECT_EQ(disposition(SIGUSR1), c.during);
            seen = 0;
            raise(SIGUSR1);
            EXPECT_EQ(seen.load(), c.during == note ? SIGUSR1 : 0);
        }
        EXPECT_EQ(disposition(SIGUSR1), c.before);
    }
    signal(SIGUSR1, SIG_DFL);
}

TEST(SignalHandlers, TheEndingSetIsTheSignalsThatEndAProgramFromOutside) {
    const auto ending = base::ending_signals();
    for (const int expected :
         {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF}) {
        SCOPED_TRACE(expected);
        EXPECT_NE(std::find(ending.begin(), ending.end(), expected), ending.end());
    }
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGKILL, SIGSTOP, SIGCHLD}) {
        SCOPED_TRACE(fault);
        EXPECT_EQ(std::find(ending.begin(), ending.end(), fault), ending.end());
    }
}

// Where processes can be forked (not in a WebAssembly build): the signal raised again ends the process.
#if GTEST_HAS_DEATH_TEST
extern "C" void note_and_end(int signal_number) {
    seen.store(signal_number);
    base::end_by_signal(signal_number);
}

TEST(SignalHandlersDeathTest, EndBySignalEndsTheProcessAsTheSignalWould) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const base::SignalHandlers handlers({SIGUSR2}, note_and_end, base::WhenIgnored::stays_ignored);
            raise(SIGUSR2);
            _exit(seen.load() == SIGUSR2 ? 0 : 1);  // not reached: the signal ends the process
        },
        ::testing::KilledBySignal(SIGUSR2), "");
}
#endif

}  // namespace
