// Stream slots: a slot is empty, a standard stream, or a stream opened from a file and still open.
// "-" names the standard stream; a file stream is closed exactly once, a standard stream never.
#pragma once

#include <cstdio>

namespace run {

class StreamSlot {
public:
    StreamSlot() = default;
    StreamSlot(const StreamSlot&) = delete;
    StreamSlot& operator=(const StreamSlot&) = delete;
    ~StreamSlot() { close(); }

    // A name of exactly "-" selects the standard stream; anything else is opened with the mode.
    // Returns false when the file could not be opened.
    bool open(const char* name, const char* mode, std::FILE* standard_stream);

    // Closes a file stream once; does nothing for an empty slot or a standard stream.
    // Returns false when the close reported an error.
    bool close();

    std::FILE* get() const { return stream_; }
    bool is_file() const { return owned_; }

private:
    std::FILE* stream_ = nullptr;
    bool owned_ = false;
};

// True when the name stands for a standard stream.
bool is_standard_name(const char* name);

}  // namespace run
