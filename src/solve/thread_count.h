// How many threads the relaxation may use: the processors this process may run on, or what the
// COILFREQ_THREADS environment variable asks for. It starts no thread itself.
#pragma once

#include <cstdint>

namespace solve {

// The most threads COILFREQ_THREADS may ask for.
constexpr std::int32_t most_threads = 256;

// COILFREQ_THREADS when it holds a whole number from 1 to most_threads; otherwise (and when it is not
// set) the number of processors in this process's CPU affinity, at least 1. A value that is set but not
// such a number is told on standard error, in one line, and the default is used.
std::int32_t relaxation_threads();

// The value of COILFREQ_THREADS read: a number from 1 to most_threads, or 0 when the text is not one
// (decimal digits only, no sign, no space).
std::int32_t parse_thread_count(const char* text);

// The processors this process may run on (sched_getaffinity), at least 1.
std::int32_t affinity_processors();

// Lowers the calling thread's priority as far as it goes (nice 19), for work that should have only the processors
// nothing else of ours, or of anyone's, is using; the threads it starts afterwards inherit it. False where a
// thread's own priority cannot be set (then nothing changed).
bool lower_thread_priority();

}  // namespace solve
