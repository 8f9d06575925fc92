// An output file that is either written whole or not left behind: written under a temporary name beside
// it and renamed into place once every byte reached it, so that a failure or a signal keeps the previous
// file as it was.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace base {

class SignalHandlers;

// The file `name` as the user sees it: through a symbolic link the file written is the link's target (the
// link stays); the replacement keeps the mode (and, where the system lets it, the owner) of the file it
// replaces; a new file gets 0666 less the umask, as fopen gives. Written in place instead, where a
// temporary cannot be used: a name that is not a plain file (a device such as /dev/null, a pipe), a file
// with other hard links (they keep seeing it), or a directory that cannot take a temporary file (no write
// permission, a name too long for a suffix); there every write is checked the same way, the file is
// emptied only when writing begins, and a file that was not finished is emptied (or removed, if this run
// created it).
// While a file is open, the ending signals (base::ending_signals) remove the temporary, or empty a file
// written in place, and then end the program as the signal would have. One file open at a time in a
// program: the signal handler knows of one.
class OutputFile {
public:
    explicit OutputFile(std::string name);
    ~OutputFile();  // a file not committed is discarded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the file's place and opens the stream. False when the file cannot be written (a file without
    // write permission, a missing directory, a loop of links), with nothing changed on disk.
    bool open();
    // The stream to write to, once open() succeeded. Writing begins here: a file written in place is
    // emptied at the first call, so one that is opened early and never written keeps what it holds.
    std::FILE* stream();
    // Flushes, syncs and closes the stream and moves the file into place. False when any byte may not
    // have reached the file; then, as after discard(), nothing of it is left.
    bool commit();
    // Removes the temporary file (a file written in place is emptied, or removed if this run created it).
    void discard();

private:
    enum class Kind { closed, temporary, in_place_file, in_place_device };
    void release();

    std::string name_;
    std::string target_;     // name_ with its links followed
    std::string temporary_;  // the temporary's name, Kind::temporary only
    std::FILE* stream_ = nullptr;
    Kind kind_ = Kind::closed;
    bool created_here_ = false;  // in place: the file did not exist before
    bool begun_ = false;         // in place: the file was emptied for writing
    bool truncation_failed_ = false;
    bool holds_slot_ = false;  // this is the program's one open output file
    std::unique_ptr<SignalHandlers> handlers_;
};

}  // namespace base
