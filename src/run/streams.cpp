// Stream slots. Closing clears the slot, so no stream can be closed twice.
#include "run/streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace run {

bool is_standard_name(const char* name) { return std::strcmp(name, "-") == 0; }

bool StreamSlot::open(const char* name, const char* mode, std::FILE* standard_stream) {
    close();
    if (is_standard_name(name)) {
        stream_ = standard_stream;
        owned_ = false;
        return true;
    }
    stream_ = std::fopen(name, mode);
    owned_ = stream_ != nullptr;
    return stream_ != nullptr;
}

bool StreamSlot::close() {
    bool closed_cleanly = true;
    if (owned_ && stream_ != nullptr) closed_cleanly = std::fclose(stream_) == 0;
    stream_ = nullptr;
    owned_ = false;
    return closed_cleanly;
}

void open_closed_standard_descriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        // open takes the lowest free descriptor, which is this one: the lower ones are open by now.
        const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            dup2(opened, descriptor);
            close(opened);
        }
    }
}

}  // namespace run
