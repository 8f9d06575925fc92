// Interruption. A volatile sig_atomic_t is the one object a signal handler may write and the interrupted
// program read; it is only read by the thread that runs the iteration loop.
#include "solve/interruption.h"

#include <csignal>

namespace solve {
namespace {
volatile std::sig_atomic_t requested_signal = 0;
}  // namespace

void request_interruption(int signal_number) noexcept { requested_signal = signal_number; }

int requested_interruption() noexcept { return static_cast<int>(requested_signal); }

void clear_interruption() noexcept { requested_signal = 0; }

}  // namespace solve
