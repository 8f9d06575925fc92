// Test seam for the input readers: feeds a reader from a temporary file (or from standard input, the
// keyboard) and collects what it writes to standard output and standard error.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace input_test {

// A temporary stream holding exactly the given bytes (NUL bytes included), positioned at its start.
class Feed {
public:
    explicit Feed(const std::string& bytes) : stream_(std::tmpfile()) {
        if (stream_ == nullptr) return;
        std::fwrite(bytes.data(), 1, bytes.size(), stream_);
        std::rewind(stream_);
    }
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;
    ~Feed() {
        if (stream_ != nullptr) std::fclose(stream_);
    }
    std::FILE* get() const { return stream_; }

private:
    std::FILE* stream_;
};

// Points standard input at a temporary file with the given bytes, so that a reader handed `stdin` sees
// typed input. Standard input is left on /dev/null afterwards.
class Keyboard {
public:
    explicit Keyboard(const std::string& bytes) {
        char path[] = "/tmp/coilfreq_keyboard_XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0) return;
        path_ = path;
        std::FILE* file = ::fdopen(fd, "w");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        ready_ = std::freopen(path_.c_str(), "r", stdin) != nullptr;
    }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;
    ~Keyboard() {
        if (std::freopen("/dev/null", "r", stdin) == nullptr) std::clearerr(stdin);
        if (!path_.empty()) std::remove(path_.c_str());
    }
    bool ready() const { return ready_; }

private:
    std::string path_;
    bool ready_ = false;
};

struct Transcript {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the reader call with standard output and standard error captured.
template <class Call>
Transcript capture(Call call) {
    Transcript transcript;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    transcript.status = call();
    std::fflush(stdout);
    std::fflush(stderr);
    transcript.err = testing::internal::GetCapturedStderr();
    transcript.out = testing::internal::GetCapturedStdout();
    return transcript;
}

// "   *** text\n" for every line given, in order: the failure frame as it reaches standard error.
inline std::string chain(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) text += "   *** " + line + "\n";
    return text;
}

}  // namespace input_test
