// The output file. What a signal handler may need (the temporary's name, the descriptor of a file written
// in place) is published through lock-free atomics; the name itself lives in a buffer of its own that is
// never freed, so a handler that read the pointer a moment before the file was finished still reads a
// name, at worst one that no longer exists.
#include "base/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "base/signals.h"

namespace base {
namespace {

constexpr std::size_t longest_name = 4096;
char pending_name[longest_name + 8] = {};
std::atomic<const char*> pending_temporary{nullptr};
std::atomic<int> pending_in_place{-1};          // a plain file written in place, emptied by a signal
std::atomic<bool> pending_created_here{false};  // ... and removed, as this run created it
std::atomic<bool> file_open{false};
static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

extern "C" void tidy_and_end(int signal_number) {
    if (const char* temporary = pending_temporary.load(std::memory_order_acquire)) unlink(temporary);
    const int in_place = pending_in_place.load(std::memory_order_acquire);
    if (in_place >= 0 && ftruncate(in_place, 0) != 0) errno = 0;  // nothing more can be done here
    if (pending_created_here.load(std::memory_order_acquire)) unlink(pending_name);
    end_by_signal(signal_number);
}

// The file a name stands for: each symbolic link is followed to its target (relative to the link's own
// directory), so that the link survives and its target is the file replaced. False on a loop of links.
bool follow_links(std::string name, std::string& target) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            target = name;
            return true;
        }
        std::string link(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
        const ssize_t length = readlink(name.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<std::size_t>(length) >= link.size()) return false;
        link.resize(static_cast<std::size_t>(length));
        const std::size_t slash = name.rfind('/');
        name = link.front() == '/' || slash == std::string::npos ? link : name.substr(0, slash + 1) + link;
    }
    errno = ELOOP;
    return false;
}

// A temporary beside the target, "NAME.XXXXXX" with six random letters, created under a name no file has
// yet (a name that is taken is tried afresh) with `mode` less the umask, as the system applies it: 0666
// gives what fopen gives a new file, so the umask is never changed to be read. -1 when the directory
// takes none.
int create_temporary(const std::string& target, mode_t mode, std::string& name) {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(getpid())};
    std::uniform_int_distribution<std::size_t> letter(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + ".";
        for (int k = 0; k < 6; ++k) name += letters[letter(random)];
        const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    return -1;
}

// Blocks the ending signals in this thread while a temporary comes into being and is published, so that
// none lands between the two. (The programs open their output before they start any thread.)
class EndingSignalsBlocked {
public:
    EndingSignalsBlocked() {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal_number : ending_signals()) sigaddset(&ending, signal_number);
        pthread_sigmask(SIG_BLOCK, &ending, &before_);
    }
    ~EndingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
    EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

private:
    sigset_t before_{};
};

}  // namespace

OutputFile::OutputFile(std::string name) : name_(std::move(name)) {}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open() {
    if (holds_slot_ || file_open.exchange(true)) return false;
    holds_slot_ = true;
    if (!follow_links(name_, target_) || target_.size() > longest_name) {
        release();
        return false;
    }
    struct stat existing {};
    const bool exists = stat(target_.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device or a pipe: renaming onto /dev/null would replace the device.
        stream_ = std::fopen(target_.c_str(), "w");
        if (stream_ == nullptr) {
            release();
            return false;
        }
        kind_ = Kind::in_place_device;
        return true;
    }
    // A file that is there must be writable: replacing it by a rename would get round its mode.
    int descriptor = -1;
    if (exists && (descriptor = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC)) < 0) {
        release();
        return false;
    }
    handlers_ = std::make_unique<SignalHandlers>(ending_signals(), tidy_and_end, WhenIgnored::stays_ignored);
    const EndingSignalsBlocked blocked;
    std::string pattern;
    // A replacement starts readable by its owner alone and then takes the mode of the file it replaces,
    // so that nobody could open it in between who may not read that file.
    const int temporary =
        !exists || existing.st_nlink == 1 ? create_temporary(target_, exists ? 0600 : 0666, pattern) : -1;
    if (temporary >= 0) {
        if (descriptor >= 0) close(descriptor);
        kind_ = Kind::temporary;
        temporary_ = pattern;
        std::memcpy(pending_name, pattern.c_str(), pattern.size() + 1);
        pending_temporary.store(pending_name, std::memory_order_release);
        bool moded = true;
        if (exists) {
            // The owner first, as a change of owner clears the set-id bits. Only the superuser may give a
            // file away: for anyone else the replacement is their own, as the file they could write was.
            if (fchown(temporary, existing.st_uid, existing.st_gid) != 0) errno = 0;
            moded = fchmod(temporary, existing.st_mode & 0777) == 0;
        }
        if (!moded || (stream_ = fdopen(temporary, "w")) == nullptr) {
            close(temporary);
            discard();
            return false;
        }
        return true;
    }
    // In place: a file with other names, or a directory that takes no temporary.
    if (descriptor < 0) descriptor = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        release();
        return false;
    }
    // The file keeps what it holds until writing begins (stream()): a run that stops before it has
    // anything to write leaves the file as it was.
    kind_ = Kind::in_place_file;
    created_here_ = !exists;
    std::memcpy(pending_name, target_.c_str(), target_.size() + 1);
    pending_created_here.store(created_here_, std::memory_order_release);
    if ((stream_ = fdopen(descriptor, "w")) == nullptr) {
        close(descriptor);
        discard();
        return false;
    }
    return true;
}

std::FILE* OutputFile::stream() {
    if (kind_ == Kind::in_place_file && !begun_) {
        begun_ = true;
        const int descriptor = fileno(stream_);
        pending_in_place.store(descriptor, std::memory_order_release);
        // A file that cannot be emptied is not written over: its end would keep the old text.
        if (ftruncate(descriptor, 0) != 0) truncation_failed_ = true;
    }
    return stream_;
}

bool OutputFile::commit() {
    if (stream() == nullptr) return false;
    bool written = !truncation_failed_ && std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    // A file's bytes are on the disk before its name moves to them; a device has nothing to sync.
    if (written && kind_ != Kind::in_place_device) written = fsync(fileno(stream_)) == 0;
    // The descriptor is forgotten before it closes, so that a signal never empties another file that
    // takes its number; the temporary's name stays pending until it has moved.
    pending_in_place.store(-1, std::memory_order_release);
    std::FILE* stream = stream_;
    stream_ = nullptr;
    written = std::fclose(stream) == 0 && written;
    if (written && kind_ == Kind::temporary) written = std::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (!written) {
        discard();
        return false;
    }
    release();
    return true;
}

void OutputFile::discard() {
    pending_in_place.store(-1, std::memory_order_release);
    switch (kind_) {
        case Kind::temporary:
            if (stream_ != nullptr) std::fclose(stream_);
            unlink(temporary_.c_str());
            break;
        case Kind::in_place_file:
            // What was written is not left as if it were the whole file (closed first: closing writes what
            // the stream still holds).
            if (stream_ != nullptr) std::fclose(stream_);
            if (created_here_) {
                unlink(target_.c_str());
            } else if (begun_ && truncate(target_.c_str(), 0) != 0) {
                errno = 0;  // a file that cannot be emptied has already failed its writes
            }
            break;
        case Kind::in_place_device:
            if (stream_ != nullptr) std::fclose(stream_);
            break;
        case Kind::closed:
            break;
    }
    stream_ = nullptr;
    release();
}

void OutputFile::release() {
    pending_temporary.store(nullptr, std::memory_order_release);
    pending_in_place.store(-1, std::memory_order_release);
    pending_created_here.store(false, std::memory_order_release);
    handlers_.reset();
    temporary_.clear();
    kind_ = Kind::closed;
    created_here_ = false;
    begun_ = false;
    truncation_failed_ = false;
    if (holds_slot_) file_open.store(false);
    holds_slot_ = false;
}

}  // namespace base
