// Test harness for the reports: what a report writes, read back from a fresh temporary stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace report_test {

// Everything the report writes to a fresh temporary stream.
inline std::string written_by(const std::function<void(std::FILE*)>& write) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return {};
    write(file.get());
    std::fflush(file.get());
    std::rewind(file.get());
    std::string text;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) text.append(chunk, got);
    return text;
}

}  // namespace report_test
