// Shared pieces of the fuzz harnesses: the one entry every harness offers (so that the libFuzzer driver and
// the replay driver call the same code), a stream over the fuzz bytes, a keyboard made of them, and the
// check that stops a run when an invariant fails. Nothing here knows what the bytes mean.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Runs one input through the harness; always returns 0 (a finding aborts instead).
int fuzz_one(const std::uint8_t* data, std::size_t size);

namespace fuzz {

// A property the code promises broke: say which one and abort, so both drivers report the input.
[[noreturn]] inline void fail_check(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(condition) ((condition) ? static_cast<void>(0) : ::fuzz::fail_check(#condition, __FILE__, __LINE__))

// A read-only stream over the bytes, NUL bytes included; closed when the scope ends.
class MemoryStream {
public:
    MemoryStream(const std::uint8_t* data, std::size_t size)
        : stream_(::fmemopen(const_cast<std::uint8_t*>(size != 0 ? data : empty_), size, "r")) {
        if (stream_ == nullptr) fail_check("fmemopen", __FILE__, __LINE__);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    ~MemoryStream() { std::fclose(stream_); }
    std::FILE* get() const { return stream_; }

private:
    static inline std::uint8_t empty_[1] = {0};
    std::FILE* stream_;
};

// A private scratch directory for the life of the process, removed at exit.
class ScratchDirectory {
public:
    ScratchDirectory() {
        char pattern[] = "/tmp/coilfreq_fuzz_XXXXXX";
        if (::mkdtemp(pattern) == nullptr) fail_check("mkdtemp", __FILE__, __LINE__);
        path_ = pattern;
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory() {
        // Only the names this harness made itself are removed; a file the program should never have
        // created stays, so that it can be looked at.
        ::unlink((path_ + "/keyboard").c_str());
        ::rmdir((path_ + "/work").c_str());
        ::rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Standard input, the keyboard, made to hold exactly the bytes: they go to a file in the scratch directory
// and standard input is reopened on it. Standard input stays on that file until the next call.
inline void type_on_keyboard(const ScratchDirectory& scratch, const std::uint8_t* data, std::size_t size) {
    const std::string path = scratch.path() + "/keyboard";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) fail_check("keyboard file", __FILE__, __LINE__);
    if (size != 0 && std::fwrite(data, 1, size, file) != size) fail_check("keyboard write", __FILE__, __LINE__);
    if (std::fclose(file) != 0) fail_check("keyboard close", __FILE__, __LINE__);
    if (std::freopen(path.c_str(), "rb", stdin) == nullptr) fail_check("keyboard reopen", __FILE__, __LINE__);
}

// The transcript of prompts and echoes is not wanted; it goes to /dev/null for the life of the process.
inline void silence_standard_output() {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) fail_check("stdout to /dev/null", __FILE__, __LINE__);
}

}  // namespace fuzz
