// The output file: a file written whole or not at all, through links to their targets, keeping the mode
// of the file it replaces, and written in place where no temporary can be made beside it.
#include "base/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "run/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// A missing file and an empty one both give an empty string, so a test that must tell them apart
// has to ask fs::exists. Links are followed.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the caller goes on.
void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// stat follows links, so for a link this is the mode of its target. The mask drops the file type
// and keeps the permission, set-id and sticky bits; a failed stat gives 0.
mode_t mode_of(const fs::path& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Every name in the directory, in order: no temporary may be left beside the file.
std::string names_in(const fs::path& directory) {
    // A directory is iterated in no specified order; the set makes the joined names comparable
    // with a fixed string. Subdirectories are listed by name but not entered.
    std::set<std::string> sorted;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        sorted.insert(entry.path().filename().string());
    }
    std::string names;
    for (const std::string& name : sorted) names += (names.empty() ? "" : " ") + name;
    return names;
}

// Runs the full sequence of open, write and commit, and gives false at the first step that fails.
// A write may only reach the stream's buffer, so commit's result counts as much as that of fputs.
bool write_whole(const std::string& name, const std::string& text) {
    base::OutputFile file(name);
    if (!file.open()) return false;
    if (std::fputs(text.c_str(), file.stream()) < 0) return false;
    return file.commit();
}

TEST(OutputFile, ReplacesTheFileItNamesAndNothingElse) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "Emscripten's in-memory file system has no hard links, no limit on a name's length and no "
                    "/dev/full";
#endif
    const run_test::ScratchDirectory scratch;
    const fs::path dir = scratch.path();
    fs::create_directory(dir / "sub");
    // With a point and six letters added, 250 characters become 257, above the usual limit of 255
    // for one name.
    const std::string long_name(250, 'n');  // no room for the temporary's six-letter suffix
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas without captures, which is why the row for
        // the long name builds its 250 letters again.
        void (*lay_out)(const fs::path& dir);
        std::string written;   // the name given
        std::string replaced;  // the file that must hold the new text
        mode_t expected_mode;  // 0: not checked
        std::string expected_names;
    };
    // All rows share one directory, emptied before each. The expected names cover its top level,
    // where sub always shows.
    const Case cases[] = {
        {"a new file", [](const fs::path&) {}, "new.txt", "new.txt", 0, "new.txt sub"},
        {"a 0600 file stays 0600",
         [](const fs::path& d) {
             put(d / "secret.txt", "old");
             chmod((d / "secret.txt").c_str(), 0600);
         },
         "secret.txt", "secret.txt", 0600, "secret.txt sub"},
        {"a 0640 file stays 0640",
         [](const fs::path& d) {
             put(d / "shared.txt", "old");
             chmod((d / "shared.txt").c_str(), 0640);
         },
         "shared.txt", "shared.txt", 0640, "shared.txt sub"},
        {"through a relative link into another directory",
         [](const fs::path& d) {
             put(d / "sub" / "target.txt", "old");
             chmod((d / "sub" / "target.txt").c_str(), 0600);
             // A relative target counts from the directory holding the link, not from the working
             // directory of the process.
             fs::create_symlink("sub/target.txt", d / "link.txt");
         },
         "link.txt", "sub/target.txt", 0600, "link.txt sub"},
        {"through a link to a link",
         [](const fs::path& d) {
             put(d / "sub" / "end.txt", "old");
             fs::create_symlink(d / "sub" / "end.txt", d / "sub" / "middle.txt");
             fs::create_symlink("sub/middle.txt", d / "first.txt");
         },
         "first.txt", "sub/end.txt", 0, "first.txt sub"},
        {"through a link whose target does not exist yet",
         [](const fs::path& d) { fs::create_symlink("sub/later.txt", d / "dangling.txt"); }, "dangling.txt",
         "sub/later.txt", 0, "dangling.txt sub"},
        {"a file with another hard link is written in place",
         [](const fs::path& d) {
             // Renaming a temporary over second_name.txt would leave first_name.txt with the old
             // text, so the new text is looked for under the first name.
             put(d / "sub" / "first_name.txt", "old");
             fs::create_hard_link(d / "sub" / "first_name.txt", d / "second_name.txt");
         },
         "second_name.txt", "sub/first_name.txt", 0, "second_name.txt sub"},
        {"a name too long for a temporary is written in place",
         [](const fs::path& d) { put(d / std::string(250, 'n'), "old, and longer than the new text"); }, long_name,
         long_name, 0, long_name + " sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            // Removing a link leaves its target alone, so the files inside sub need the loop of
            // their own below.
            if (entry.path().filename() != "sub") fs::remove(entry.path());
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(dir / "sub")) fs::remove(entry.path());
        c.lay_out(dir);
        // Noted before the write, so that a link replaced by a regular file shows up afterwards.
        const bool was_link = fs::is_symlink(dir / c.written);
        ASSERT_TRUE(write_whole((dir / c.written).string(), "new text\n"));
        EXPECT_EQ(contents(dir / c.replaced), "new text\n");
        EXPECT_EQ(contents(dir / c.written), "new text\n");
        EXPECT_EQ(fs::is_symlink(dir / c.written), was_link);
        if (c.expected_mode != 0) {
            EXPECT_EQ(mode_of(dir / c.replaced), c.expected_mode);
        }
        EXPECT_EQ(names_in(dir), c.expected_names);
    }
}

TEST(OutputFile, ANewFileGetsTheUmasksMode) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "Emscripten's open does not apply the umask";
#endif
    const run_test::ScratchDirectory scratch;
    // The umask belongs to the whole process, so it is restored before any assertion can leave the
    // test. Mode 0666 less 027 gives 0640.
    const mode_t before = umask(027);
    const bool written = write_whole((scratch.path() / "new.txt").string(), "x");
    umask(before);
    ASSERT_TRUE(written);
    EXPECT_EQ(mode_of(scratch.path() / "new.txt"), 0640u);
}

TEST(OutputFile, WhatIsNotCommittedLeavesThePreviousFile) {
    const run_test::ScratchDirectory scratch;
    const fs::path dir = scratch.path();
    put(dir / "kept.txt", "previous\n");
    {
        base::OutputFile file((dir / "kept.txt").string());
        ASSERT_TRUE(file.open());
        std::fputs("half of the new", file.stream());
        // Without the flush the text could still sit in the stream's buffer, and an untouched
        // previous file would prove little.
        std::fflush(file.stream());
        // The six letters of the temporary's name vary, so only the length of the listing is
        // compared: 8 + 1 + 15 = 24 characters.
        EXPECT_EQ(names_in(dir).size(), std::string("kept.txt kept.txt.XXXXXX").size());
        file.discard();
    }
    EXPECT_EQ(contents(dir / "kept.txt"), "previous\n");
    EXPECT_EQ(names_in(dir), "kept.txt");
    {
        base::OutputFile file((dir / "kept.txt").string());
        ASSERT_TRUE(file.open());
        // Here nothing calls discard; the destructor alone has to drop the temporary.
        std::fputs("abandoned", file.stream());
    }  // destroyed without a commit
    EXPECT_EQ(contents(dir / "kept.txt"), "previous\n");
    EXPECT_EQ(names_in(dir), "kept.txt");
}

TEST(OutputFile, AFileWrittenInPlaceIsEmptiedOnlyOnceWritingBegins) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "Emscripten's in-memory file system has no hard links, no limit on a name's length and no "
                    "/dev/full";
#endif
    const run_test::ScratchDirectory scratch;
    const fs::path dir = scratch.path();
    // A name of this length leaves no room for a temporary, which forces the file to be written in
    // place.
    const fs::path name = dir / std::string(250, 'p');
    put(name, "previous\n");
    {
        // Opened and never written (a run that stops before its results): the file keeps what it holds.
        base::OutputFile file(name.string());
        ASSERT_TRUE(file.open());
    }
    EXPECT_EQ(contents(name), "previous\n");
    {
        base::OutputFile file(name.string());
        ASSERT_TRUE(file.open());
        std::fputs("half of the new", file.stream());
    }
    // In place the old text cannot be brought back once writing has begun; the file reads as empty
    // rather than holding half of the new text.
    EXPECT_EQ(contents(name), "");
    // With the name gone, the next block has open create the file itself, and an abandoned file of
    // that kind must disappear again.
    fs::remove(name);
    {
        base::OutputFile file(name.string());
        ASSERT_TRUE(file.open());
        std::fputs("half of the new", file.stream());
    }
    EXPECT_FALSE(fs::exists(name));
}

TEST(OutputFile, RefusesWhatCannotBeWritten) {
    const run_test::ScratchDirectory scratch;
    const fs::path dir = scratch.path();
    // The two links name each other, so following them never reaches a file.
    fs::create_symlink("loop_b", dir / "loop_a");
    fs::create_symlink("loop_a", dir / "loop_b");
    struct Case {
        const char* what;
        std::string name;
    };
    const Case cases[] = {
        {"a missing directory", (dir / "missing" / "file.txt").string()},
        {"a loop of links", (dir / "loop_a").string()},
        {"a directory", dir.string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        base::OutputFile file(c.name);
        EXPECT_FALSE(file.open());
    }
    // The refused opens must leave nothing behind, and the links themselves must survive.
    EXPECT_EQ(names_in(dir), "loop_a loop_b");
    // Without write permission the file is refused, though its directory could take a replacement (the
    // superuser may write any file, so the case means nothing there).
    if (geteuid() != 0) {
        put(dir / "read_only.txt", "previous\n");
        chmod((dir / "read_only.txt").c_str(), 0444);
        base::OutputFile file((dir / "read_only.txt").string());
        EXPECT_FALSE(file.open());
        EXPECT_EQ(contents(dir / "read_only.txt"), "previous\n");
    }
}

TEST(OutputFile, ADeviceIsWrittenAndItsFailureReported) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "Emscripten's in-memory file system has no hard links, no limit on a name's length and no "
                    "/dev/full";
#endif
    {
        base::OutputFile file("/dev/null");
        ASSERT_TRUE(file.open());
        std::fputs("gone", file.stream());
        EXPECT_TRUE(file.commit());
    }
    // A device has to be written directly: a temporary renamed over it would turn the name into a
    // regular file.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    base::OutputFile file("/dev/full");
    ASSERT_TRUE(file.open());
    // /dev/full refuses each write for lack of space, but this short text only fills the stream's
    // buffer. The error appears when the buffer is flushed, so commit has to report it.
    std::fputs("no room", file.stream());
    EXPECT_FALSE(file.commit());
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(OutputFile, OneFileOpenAtATime) {
    const run_test::ScratchDirectory scratch;
    base::OutputFile first((scratch.path() / "first.txt").string());
    base::OutputFile second((scratch.path() / "second.txt").string());
    ASSERT_TRUE(first.open());
    // The limit holds across objects, not per object. A refused open does no lasting harm: the
    // same object opens once the first has committed.
    EXPECT_FALSE(second.open());
    EXPECT_TRUE(first.commit());
    EXPECT_TRUE(second.open());
    EXPECT_TRUE(second.commit());
}

}  // namespace
