// Replay driver: feeds every file named on the command line, or found in a directory named there, to a
// harness's fuzz_one, exactly as the fuzzer would. Built with the normal compiler, it keeps the seed
// corpora and every past finding running in the ordinary test suite. A finding aborts; an argument that
// yields no input at all is an error, so a mistyped path cannot pass unnoticed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

// Absolute paths, in a fixed order, taken before the first input runs: a harness may change directory.
// Names starting with a dot (.gitkeep) are not inputs. False when the path does not exist.
bool collect_inputs(const char* argument, std::vector<fs::path>& inputs) {
    std::error_code error;
    const fs::path path = fs::absolute(argument, error);
    if (error || !fs::exists(path, error)) return false;
    const std::size_t first = inputs.size();
    if (fs::is_directory(path, error)) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path, error))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') inputs.push_back(entry.path());
        std::sort(inputs.begin() + static_cast<std::ptrdiff_t>(first), inputs.end());
    } else {
        inputs.push_back(path);
    }
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s file-or-directory...\n", argv[0]);
        return 2;
    }
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!collect_inputs(argv[i], inputs)) {
            std::fprintf(stderr, "cannot list %s\n", argv[i]);
            return 2;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 2;
    }
    for (const fs::path& input : inputs) {
        std::ifstream file(input, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "cannot read %s\n", input.c_str());
            return 2;
        }
        const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        // Announced before the run, so that the input is named even when it aborts.
        std::fprintf(stderr, "replaying %s (%zu bytes)\n", input.c_str(), bytes.size());
        fuzz_one(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::fprintf(stderr, "replayed %zu inputs\n", inputs.size());
    return 0;
}
