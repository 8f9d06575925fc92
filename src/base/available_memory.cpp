// The available memory, from /proc and the cgroup files (see available_memory.h).
#include "base/available_memory.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>

namespace base {
namespace {

// The first number on the line of /proc/meminfo or of a cgroup file that starts with `key`.
bool read_number_after(const char* path, std::string_view key, unsigned long long& value) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        const std::string rest = line.substr(key.size());
        const std::size_t digit = rest.find_first_of("0123456789");
        if (digit == std::string::npos) return false;
        value = std::strtoull(rest.c_str() + digit, nullptr, 10);
        return true;
    }
    return false;
}

}  // namespace

std::size_t address_space_left() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::size_t>::max();
    unsigned long long mapped_kilobytes = 0;
    read_number_after("/proc/self/status", "VmSize:", mapped_kilobytes);
    const unsigned long long mapped = mapped_kilobytes * 1024ull;
    const unsigned long long cap = static_cast<unsigned long long>(limit.rlim_cur);
    return cap > mapped ? static_cast<std::size_t>(cap - mapped) : 0;
}

std::size_t available_memory() {
    unsigned long long available = std::numeric_limits<std::size_t>::max();
    unsigned long long kilobytes = 0;
    if (read_number_after("/proc/meminfo", "MemAvailable:", kilobytes)) available = kilobytes * 1024ull;
    unsigned long long limit = 0;
    unsigned long long used = 0;
    // memory.max reads "max" when the cgroup sets no limit: no number, and nothing lowers the figure.
    if (read_number_after("/sys/fs/cgroup/memory.max", "", limit) &&
        read_number_after("/sys/fs/cgroup/memory.current", "", used) && limit > used)
        available = std::min(available, limit - used);
    return std::min(static_cast<std::size_t>(available), address_space_left());
}

}  // namespace base
