// Fuzz target for coilfreq-plot: arbitrary bytes are the output file it is asked to draw. The file is
// read twice at once (the voltage matrix and the border matrix keep pace), its counts of rows and
// columns size the rows the picture holds, and every number in it is parsed, so every report reader and
// both passes over the matrices meet every kind of damage a hand-edited or cut-off file can carry.
//
// Input layout: byte 0 chooses the region (low bit: 0 the coil, 1 the whole room); the rest is the file.
// The run's status must be one of the program's own, a picture that could not be finished must be gone,
// and a finished one must be a whole SVG document.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "plot/plot_run.h"

namespace {

bool is_plot_status(int status) {
    return status == plot::exit_code::ok || status == plot::exit_code::bad_command_line ||
           status == plot::exit_code::input_not_opened || status == plot::exit_code::picture_not_written ||
           status == plot::exit_code::reports_unusable;
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct Session {
    fuzz::ScratchDirectory scratch;
    // The names the scratch directory removes: "keyboard" holds the file to draw, and the picture is
    // drawn inside "work".
    std::string report = scratch.path() + "/keyboard";
    std::string picture = scratch.path() + "/work/field.svg";

    Session() {
        if (::mkdir((scratch.path() + "/work").c_str(), 0700) != 0)
            fuzz::fail_check("scratch work directory", __FILE__, __LINE__);
        // The program's error lines are the fuzzer's noise; standard output is never written (the picture
        // goes to a file), so it is silenced too.
        fuzz::silence_standard_output();
    }
};

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
    static Session session;
    const bool whole_room = size > 0 && (data[0] & 1u) != 0;
    const std::uint8_t* file_bytes = size > 0 ? data + 1 : data;
    const std::size_t file_size = size > 0 ? size - 1 : 0;
    {
        std::FILE* file = std::fopen(session.report.c_str(), "wb");
        if (file == nullptr) fuzz::fail_check("report file", __FILE__, __LINE__);
        if (file_size != 0 && std::fwrite(file_bytes, 1, file_size, file) != file_size)
            fuzz::fail_check("report write", __FILE__, __LINE__);
        if (std::fclose(file) != 0) fuzz::fail_check("report close", __FILE__, __LINE__);
    }

    char program[] = "coilfreq-plot";
    char region_option[] = "--region";
    char region[] = "coil";
    char room_region[] = "room";
    char* argv[] = {
        program, region_option, whole_room ? room_region : region, session.report.data(), session.picture.data(),
        nullptr};
    const int status = plot::run(5, argv);

    FUZZ_CHECK(is_plot_status(status));
    if (status == plot::exit_code::ok) {
        const std::string svg = read_whole(session.picture);
        FUZZ_CHECK(svg.rfind("<?xml", 0) == 0);
        FUZZ_CHECK(ends_with(svg, "</svg>\n"));
    } else {
        // A picture that could not be finished is removed.
        FUZZ_CHECK(::access(session.picture.c_str(), F_OK) != 0);
    }
    ::unlink(session.picture.c_str());
    ::unlink(session.report.c_str());
    std::clearerr(stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzz_one(data, size); }
