// How much memory this process can still use: what the machine has available, less where a cgroup or the
// address-space limit (ulimit -v) allows less. The programs that lay out ladders of grids size them to it,
// so that a ladder too large for the machine stops with a line of its own instead of meeting the
// out-of-memory killer half-way through.
#pragma once

#include <cstddef>

namespace base {

// The address space the process may still take under its RLIMIT_AS: the limit less what it maps already
// (VmSize); the largest size_t when there is no limit.
std::size_t address_space_left();

// The smallest of the machine's available memory (MemAvailable), the cgroup's limit less its use, and
// address_space_left(); the largest size_t when none of them can be read (no /proc, as in a browser).
std::size_t available_memory();

}  // namespace base
