// Thread count of the relaxation: CPU affinity by default, COILFREQ_THREADS to override it.
#include "solve/thread_count.h"

#include <sched.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace solve {

std::int32_t parse_thread_count(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    std::int32_t count = 0;
    for (const char* digit = text; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9') return 0;
        count = count * 10 + (*digit - '0');
        if (count > most_threads) return 0;
    }
    return count;
}

std::int32_t affinity_processors() {
    // A set large enough for any machine this runs on; when the call fails, ask the library instead.
    cpu_set_t* const set = CPU_ALLOC(4096);
    if (set != nullptr) {
        const std::size_t size = CPU_ALLOC_SIZE(4096);
        CPU_ZERO_S(size, set);
        const bool known = sched_getaffinity(0, size, set) == 0;
        const int count = known ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (count >= 1) return static_cast<std::int32_t>(count);
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware >= 1 ? static_cast<std::int32_t>(hardware) : 1;
}

bool lower_thread_priority() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    // On Linux the nice value is the thread's own: PRIO_PROCESS with the thread's id sets this thread's alone.
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, thread, 19) == 0;
#else
    return false;
#endif
}

std::int32_t relaxation_threads() {
    const char* const asked = std::getenv("COILFREQ_THREADS");
    const std::int32_t default_count = affinity_processors();
    if (asked == nullptr) return default_count;
    const std::int32_t count = parse_thread_count(asked);
    if (count >= 1) return count;
    // The user's text is data, written as it is; a long one is cut.
    std::string shown(asked);
    if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
    const std::string line = "COILFREQ_THREADS=\"" + shown + "\" is not a whole number from 1 to " +
                             std::to_string(most_threads) + "; the relaxation uses " + std::to_string(default_count) +
                             (default_count == 1 ? " thread" : " threads") + ", one per processor it may run on.\n";
    std::fputs(line.c_str(), stderr);
    return default_count;
}

}  // namespace solve
