// coilfreq-design's one run (see the header). The description is read whole and checked before anything is
// solved; the answer is held until it is complete and then written in one piece, so a run that stops leaves no
// half-written output behind.
#include "design/design_run.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/available_memory.h"
#include "base/number_text.h"
#include "base/output_file.h"
#include "base/standard_descriptors.h"
#include "base/status.h"
#include "design/description_reader.h"
#include "design/design_answer.h"
#include "design/design_output.h"
#include "design/design_picture.h"
#include "design/design_profile.h"
#include "design/winding.h"

namespace design {
namespace {

constexpr const char* program_version = "coilfreq-design " COILFREQ_VERSION "\n";

struct CommandLine {
    std::string description_file;
    std::string format = "text";
    std::string output_file;  // empty: standard output
    std::int32_t threads = 0;
    std::int64_t points = 0;
    std::int32_t modes = default_mode_count;
    std::string profile_folder;  // --write-profile: coilfreq's definition files go there
    std::string picture_file;    // --picture: the SVG of the finest grid's field
};

void write_error(const std::string& text) { std::fputs(("coilfreq-design: " + text + "\n").c_str(), stderr); }

// The progress line on a terminal, drawn only once a run has taken a second; nothing on a pipe.
class Progress {
public:
    Progress() : shown_on_terminal_(isatty(STDERR_FILENO) != 0), start_(std::chrono::steady_clock::now()) {}
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(std::size_t done, std::size_t total) {
        if (!shown_on_terminal_) return;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        if (elapsed < 1.0) return;
        const std::string line = "coilfreq-design: " + std::to_string(done) + " of " + std::to_string(total) +
                                 " grids solved, " + base::format_fixed(elapsed, 1) + " s";
        std::fputs(("\r" + line).c_str(), stderr);
        width_ = line.size();
    }
    void clear() {
        if (width_ == 0) return;
        std::fputs(("\r" + std::string(width_, ' ') + "\r").c_str(), stderr);
        width_ = 0;
    }

private:
    bool shown_on_terminal_;
    std::chrono::steady_clock::time_point start_;
    std::size_t width_ = 0;
};

// The whole file, or false when it cannot be read.
bool read_file(const std::string& name, std::string& text) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad()) return false;
    text = contents.str();
    return true;
}

// The answer on standard output, or into the output file opened before the solves (base::OutputFile: written
// whole under a temporary name and moved into place, or not left behind at all).
bool write_output(base::OutputFile* file, const std::string& text) {
    if (file == nullptr) {
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 &&
               std::ferror(stdout) == 0;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file->stream()) == text.size();
    if (!written) {
        file->discard();
        return false;
    }
    return file->commit();
}

int parse(int argc, char** argv, CommandLine& line, bool& finished, int& status) {
    CLI::App app{
        "The capacitances of a Tesla coil a builder describes in a TOML file, and the frequency to tune to, "
        "each with its error bar from exact solves of the field at several grid sizes.",
        "coilfreq-design"};
    app.add_option("description", line.description_file, "the coil's description file (TOML)")->required();
    app.add_option("--format", line.format, "text (default) or json")->check(CLI::IsMember({"text", "json"}));
    app.add_option("--output", line.output_file, "write the answer to FILE instead of standard output")
        ->option_text("FILE");
    app.add_option("--threads", line.threads,
                   "threads the grids are solved on (default: the processors this process may use)")
        ->check(CLI::Range(1, 1024));
    app.add_option("--points", line.points,
                   "points of the finest grid of the ladder (default: chosen from the smallest feature)")
        ->check(CLI::Range(static_cast<std::int64_t>(64), most_grid_points));
    app.add_option("--modes", line.modes,
                   "the winding's K lowest resonances, 0 to 20 (default 5: the fundamental, which is the "
                   "frequency to tune to, and four overtones); 0 skips them and tunes to the distributed frequency")
        ->option_text("K")
        ->check(CLI::Range(0, most_modes));
    app.add_option("--write-profile", line.profile_folder,
                   "write coilfreq's six definition files for the same coil into DIR (made when missing)")
        ->option_text("DIR");
    app.add_option("--picture", line.picture_file,
                   "draw the field of the finest grid into FILE.svg, with the frequency to tune to and C total")
        ->option_text("FILE.svg");
    app.set_version_flag("--version", std::string(program_version).substr(0, std::string(program_version).size() - 1));
    app.footer(
        "Exit status: 0 done, 1 usage error, 2 the description not read, 3 the output not written, 4 a bad "
        "description, 6 storage not obtained, 8 the grids do not fit in memory. See coilfreq-design(1).");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        std::fputs(app.help().c_str(), stdout);
        finished = true;
        status = std::fflush(stdout) == 0 ? exit_code::ok : exit_code::not_written;
        return status;
    } catch (const CLI::CallForVersion&) {
        std::fputs(program_version, stdout);
        finished = true;
        status = std::fflush(stdout) == 0 ? exit_code::ok : exit_code::not_written;
        return status;
    } catch (const CLI::ParseError& failure) {
        write_error(std::string(failure.what()) + " (see --help)");
        finished = true;
        status = exit_code::usage;
        return status;
    }
    return exit_code::ok;
}

}  // namespace

int run(int argc, char** argv) {
    // Before any file is opened: a closed standard descriptor would otherwise be the first one opened.
    base::hold_closed_standard_descriptors();
    CommandLine line;
    bool finished = false;
    int status = exit_code::ok;
    parse(argc, argv, line, finished, status);
    if (finished) return status;

    // The output file's place is taken now, so that a file that cannot be written stops the run before the
    // solves rather than after them; it never replaces the description.
    std::unique_ptr<base::OutputFile> output;
    if (!line.output_file.empty()) {
        std::error_code same_error;
        if (std::filesystem::equivalent(line.output_file, line.description_file, same_error)) {
            write_error("the output file " + line.output_file + " is the description file");
            return exit_code::usage;
        }
        output = std::make_unique<base::OutputFile>(line.output_file);
        if (!output->open()) {
            write_error("the answer could not be written to " + line.output_file);
            return exit_code::not_written;
        }
    }

    std::string text;
    if (!read_file(line.description_file, text)) {
        write_error(line.description_file + " could not be read");
        return exit_code::not_opened;
    }
    Description description;
    std::vector<Message> messages;
    const bool read = read_description(text, line.description_file, description, messages);
    for (const Message& message : messages) std::fputs((message.text + "\n").c_str(), stderr);
    if (!read) return exit_code::bad_description;

    // coilfreq's files need no solve: the description and the inductance the answer will use.
    if (!line.profile_folder.empty()) {
        bool measured = false;
        const double inductance = answer_inductance(description, winding_figures(description.secondary), measured);
        std::string problem;
        if (!write_definition_files(definition_files(description, inductance), line.profile_folder, problem)) {
            write_error(problem);
            return exit_code::not_written;
        }
    }

    Answer answer;
    AnswerOptions options;
    options.threads = line.threads;
    options.finest_points = line.points;
    // The sizes in flight share what the machine has: a ladder whose finest solve alone does not fit stops
    // before solving, with its line, instead of meeting the out-of-memory killer.
    options.memory_bytes = std::max<std::size_t>(1, base::available_memory());
    options.modes = line.modes;
    int outcome = answer_status::ok;
    {
        Progress progress;
        options.progress = [&progress](std::size_t done, std::size_t total) { progress.update(done, total); };
        outcome = work_out_answer(description, options, answer);
    }
    if (outcome == answer_status::no_storage) {
        write_error("the storage for a grid or its solve could not be had (lower --points)");
        return exit_code::no_storage;
    }
    if (outcome == answer_status::does_not_fit) {
        write_error("the finest grid's solve does not fit in memory (lower --points)");
        return exit_code::does_not_fit;
    }
    if (outcome == answer_status::no_modes) {
        write_error(
            "the winding's modes could not be formed: the coarsest grids hold too little of the winding "
            "(raise --points, or --modes 0)");
        return exit_code::bad_description;
    }
    if (outcome != answer_status::ok) {
        write_error("the ladder of grids could not be formed: the room is too small for a grid (raise --points)");
        return exit_code::bad_description;
    }
    const std::vector<Message> notes = grid_notes(description, answer);
    for (const Message& note : notes) std::fputs((note.text + "\n").c_str(), stderr);
    std::vector<Message> all_notes = messages;
    all_notes.insert(all_notes.end(), notes.begin(), notes.end());
    // The picture: the finest size with its top loads solved once more, keeping its grid and field (the ladder
    // keeps none, so that the sizes in flight hold only what their solves need).
    if (!line.picture_file.empty()) {
        SizeAnswer finest;
        DesignGrid grid;
        std::vector<double> field;
        std::string problem = "the finest grid could not be solved again for the picture (lower --points)";
        const bool solved =
            !answer.plan.sizes.empty() && solve_size(description, answer.plan.sizes.back(), true, answer.inductance_H,
                                                     finest, &grid, &field) == base::status::ok;
        const PictureFigures figures{answer.frequency_tune.value, answer.frequency_tune.error,
                                     answer.capacitance_total.value, answer.capacitance_total.error};
        const std::string svg = solved ? picture_svg(description, grid, field, figures) : "";
        if (svg.empty() || !write_picture(svg, line.picture_file, problem)) {
            write_error(problem);
            return exit_code::not_written;
        }
    }
    const std::string result = line.format == "json" ? answer_json_text(description, answer, all_notes)
                                                     : summary_text(description, answer, all_notes);
    if (!write_output(output.get(), result)) {
        write_error("the answer could not be written to " +
                    (line.output_file.empty() ? std::string("standard output") : line.output_file));
        return exit_code::not_written;
    }
    return exit_code::ok;
}

}  // namespace design
