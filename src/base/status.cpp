// The failure frame. Kept apart so that every room writes its lines the same way.
#include "base/status.h"

#include <cstdio>

namespace base {

void report_error(std::string_view text) {
    std::fputs("   *** ", stderr);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
}

int stop_run(std::string_view reason, int exit_status) {
    if (!reason.empty()) report_error(reason);
    report_error("Program is stopped.");
    return exit_status;
}

}  // namespace base
