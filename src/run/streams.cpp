// Stream slots. Closing clears the slot, so no stream can be closed twice.
#include "run/streams.h"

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

}  // namespace run
