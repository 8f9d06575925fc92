// Interruption: a request, made from a signal handler, that the relaxation stop between two sweeps. The
// relaxation loop looks at it before every sweep; it installs no handler itself (the driver does, for
// the span of the relaxation only).
#pragma once

namespace solve {

// Records the signal that asks the relaxation to stop. Safe to call from a signal handler.
void request_interruption(int signal_number) noexcept;

// The signal that asked the relaxation to stop, or 0 when none has.
int requested_interruption() noexcept;

// Forgets any request (before a relaxation starts, and in tests).
void clear_interruption() noexcept;

}  // namespace solve
