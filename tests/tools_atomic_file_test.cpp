// The APH tools' whole-or-nothing output files (atomic_file.c): an output
// replaces its file only when every write succeeded; a write that fails, also
// past a file-size limit whose signal would end the tool, or a discarded
// output, leaves the previous file and no temporary file; the signal's action
// is ignored only while outputs are open; the file behind a standard stream
// is written in place, after what was printed there; a tool interrupted
// while outputs are open removes their temporary files and ends by the
// signal; an output name is checked as its write would go, leaving nothing
// behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "atomic_file.h"
#include "program_test_util.h"
#include "test_util.h"

using testutil::filesIn;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

// The action of SIGXFSZ in this process.
bool fileSizeSignalIgnored() {
    struct sigaction now = {};
    sigaction(SIGXFSZ, nullptr, &now);
    return now.sa_handler == SIG_IGN;
}

// Writes `text` to the output `name` through an Atomic_file: 0 when the
// output now holds it, 1 when the open failed, 2 when the close reported
// the failure.
int writeOutput(const std::string& name, const std::string& text) {
    Atomic_file* f = atomic_file_open(name.c_str());
    if (f == nullptr) return 1;
    std::fputs(text.c_str(), f->fp);
    return atomic_file_close(f) == 0 ? 0 : 2;
}

}  // namespace

TEST(AtomicFile, AnOutputNameIsCheckedAsItsWriteWouldGoAndNothingIsLeft) {
    struct Case {
        const char* name;
        // In the folder, which holds "file", "folder" and the links
        // "dangling" (to a missing file) and "loop" (to itself).
        std::string file;
        int usable;
    };
    // The temporary name keeps 200 bytes of the name: a name of 255 bytes
    // fits, one of 256 does not; "./" repeated makes a path of 4087 bytes,
    // whose temporary name (8 bytes more) just fits, or of 4088.
    const Case cases[] = {
        {"new file", "new.txt", 1},
        {"existing file", "file", 1},
        {"a dangling link, replaced itself", "dangling", 1},
        {"a link in a loop, replaced itself", "loop", 1},
        {"a folder through a link in a loop", "loop/x", 0},
        {"255 bytes", std::string(255, 'n'), 1},
        {"256 bytes", std::string(256, 'n'), 0},
        {"a path with room for the temporary name", testutil::spelledLong(4087), 1},
        {"a path without room for the temporary name", testutil::spelledLong(4088), 0},
        {"a device, written in place", "/dev/null", 1},
        {"empty", "", 0},
        {"a folder", "folder", 0},
        {"missing folder", "missing/x", 0},
        {"through a file", "file/x", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(testutil::makeOutputNameFolder(dir));
        const std::set<std::string> before = filesIn(dir.path());
        const bool relative = !c.file.empty() && c.file[0] != '/';
        const testutil::ChildResult r = testutil::runInChild([&] {
            if (relative && chdir(dir.path().c_str()) != 0) _exit(98);
            _exit(atomic_file_usable(c.file.c_str()));
        });
        EXPECT_EQ(r.status, c.usable);
        EXPECT_EQ(filesIn(dir.path()), before);
        EXPECT_EQ(readFile(dir.file("file")), "kept\n");
    }
}

TEST(AtomicFile, ReplacesTheOutputOnlyWhenClosedWell) {
    TempDir dir;
    const std::string out = dir.file("out.txt");
    writeFile(out, "previous\n");
    EXPECT_EQ(writeOutput(out, "new text\n"), 0);
    EXPECT_EQ(readFile(out), "new text\n");

    // A discarded output keeps the file and removes the temporary one.
    Atomic_file* f = atomic_file_open(out.c_str());
    ASSERT_NE(f, nullptr);
    std::fputs("never seen\n", f->fp);
    EXPECT_EQ(filesIn(dir.path()).size(), 2u);  // the output and the temporary file
    atomic_file_discard(f);
    EXPECT_EQ(readFile(out), "new text\n");
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"out.txt"}));
}

TEST(AtomicFile, TheFileSizeSignalIsIgnoredOnlyWhileOutputsAreOpen) {
    // Two outputs open at once: the action comes back with the last close.
    TempDir dir;
    ASSERT_FALSE(fileSizeSignalIgnored());
    Atomic_file* a = atomic_file_open(dir.file("a").c_str());
    Atomic_file* b = atomic_file_open(dir.file("b").c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(fileSizeSignalIgnored());
    EXPECT_EQ(atomic_file_close(a), 0);
    EXPECT_TRUE(fileSizeSignalIgnored());
    atomic_file_discard(b);
    EXPECT_FALSE(fileSizeSignalIgnored());
    // A failed open changes nothing.
    EXPECT_EQ(atomic_file_open(dir.path().c_str()), nullptr);
    EXPECT_FALSE(fileSizeSignalIgnored());
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"a"}));
}

TEST(AtomicFile, AWritePastAFileSizeLimitFailsAndLeavesNoTemporaryFile) {
    // In a child with a limit of 10 bytes, under both actions of the limit's
    // signal: 100 bytes cannot be written (the close reports it, status 2),
    // 10 bytes can (status 0). A child ended by the signal would give -1.
    for (const testutil::FileSizeSignal signal : {testutil::FileSizeSignal::Ignored, testutil::FileSizeSignal::Default}) {
        SCOPED_TRACE(signal == testutil::FileSizeSignal::Ignored ? "ignored" : "default");
        for (const std::size_t size : {std::size_t(100), std::size_t(10)}) {
            SCOPED_TRACE(size);
            TempDir dir;
            const std::string out = dir.file("out.txt");
            writeFile(out, "previous\n");
            const pid_t pid = testutil::detail::forkFlushed();
            if (pid == 0) {
                testutil::detail::limitFileSize(10, signal);
                _exit(writeOutput(out, std::string(size, 'x')));
            }
            const int status = testutil::detail::exitStatusOf(pid);
            EXPECT_EQ(status, size > 10 ? 2 : 0);
            EXPECT_EQ(readFile(out), size > 10 ? std::string("previous\n") : std::string(size, 'x'));
            EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"out.txt"}));
        }
    }
}

TEST(AtomicFile, AnInterruptWhileOutputsAreOpenRemovesTheirTemporaryFiles) {
    // Two outputs open, one of them over an old file, one closed before:
    // SIGINT, SIGTERM or SIGHUP ends the tool by that signal, the closed
    // output is there, the old file is as it was and no temporary file is
    // left.
    const std::pair<const char*, int> interrupts[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    for (const auto& interrupt : interrupts) {
        SCOPED_TRACE(interrupt.first);
        TempDir dir;
        writeFile(dir.file("old.txt"), "previous\n");
        const testutil::InterruptedEnd end = testutil::interruptWhenReady(
            [&](int ready) {
                if (writeOutput(dir.file("done.txt"), "done\n") != 0) _exit(95);
                Atomic_file* a = atomic_file_open(dir.file("old.txt").c_str());
                Atomic_file* b = atomic_file_open(dir.file("new.txt").c_str());
                if (a == nullptr || b == nullptr) _exit(96);
                std::fputs("never whole\n", a->fp);
                std::fflush(a->fp);
                if (write(ready, "ready\n", 6) != 6) _exit(97);
                for (;;) pause();
            },
            {interrupt.second});
        EXPECT_EQ(end.ready, "ready");
        EXPECT_EQ(end.signal, interrupt.second) << "status " << end.status;
        EXPECT_EQ(readFile(dir.file("old.txt")), "previous\n");
        EXPECT_EQ(readFile(dir.file("done.txt")), "done\n");
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"done.txt", "old.txt"}));
    }
}

TEST(AtomicFile, NameChecksLeaveTheInterruptWatchWithRoomForTheOutputs) {
    // A tool checks its output names first (atomic_file_usable creates and
    // removes a temporary file for each): more checks than the watch holds
    // names, then an open output, and an interrupt still removes the
    // output's temporary file.
    TempDir dir;
    const testutil::InterruptedEnd end = testutil::interruptWhenReady(
        [&](int ready) {
            for (int i = 0; i < 20; ++i)
                if (!atomic_file_usable(dir.file("checked" + std::to_string(i) + ".txt").c_str())) _exit(95);
            Atomic_file* a = atomic_file_open(dir.file("new.txt").c_str());
            if (a == nullptr) _exit(96);
            std::fputs("never whole\n", a->fp);
            std::fflush(a->fp);
            if (write(ready, "ready\n", 6) != 6) _exit(97);
            for (;;) pause();
        },
        {SIGTERM});
    EXPECT_EQ(end.ready, "ready");
    EXPECT_EQ(end.signal, SIGTERM) << "status " << end.status;
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{});
}

namespace {

// The inode of a file, 0 when it does not exist.
ino_t inodeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

TEST(AtomicFile, TheFileBehindStandardOutputIsWrittenInPlaceAfterWhatWasPrinted) {
    // Standard output on a file (written, and appended to after an earlier
    // line): every name of that file is written through standard output,
    // after what printf holds in its buffer and before what follows; the
    // file keeps its inode and no temporary file is left.
    const std::vector<std::string> names = {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "all.txt", "link.txt"};
    for (const bool append : {false, true}) {
        for (const std::string& name : names) {
            SCOPED_TRACE(name + (append ? " appended" : ""));
            TempDir dir;
            const std::string file = dir.file("all.txt");
            writeFile(file, "earlier\n");
            ASSERT_EQ(symlink("all.txt", dir.file("link.txt").c_str()), 0);
            const ino_t inode = inodeOf(file);
            const std::string target = name[0] == '/' ? name : dir.file(name);
            const testutil::ChildResult r = testutil::runInChild([&] {
                if (!std::freopen(file.c_str(), append ? "a" : "w", stdout)) _exit(127);
                std::printf("printed\n");
                const int result = writeOutput(target, "the output\n");
                std::printf("result %d\n", result);
            });
            EXPECT_EQ(r.status, 99);
            EXPECT_EQ(readFile(file), std::string(append ? "earlier\n" : "") + "printed\nthe output\nresult 0\n");
            EXPECT_EQ(inodeOf(file), inode);
            EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"all.txt", "link.txt"}));
        }
    }
}

TEST(AtomicFile, TheFilesBehindStandardErrorAndInputAreWrittenInPlace) {
    TempDir dir;
    const std::string errors = dir.file("errors.txt");
    testutil::ChildResult r = testutil::runInChild([&] {
        if (!std::freopen(errors.c_str(), "w", stderr)) _exit(127);
        std::fputs("warned\n", stderr);
        _exit(writeOutput("/dev/stderr", "the output\n"));
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(errors), "warned\nthe output\n");
    // Standard input: the file is replaced whole, as any other (the
    // programs do not read standard input, and a write in place that failed
    // would cut the old file short).
    const std::string input = dir.file("input.txt");
    writeFile(input, "a longer input text\n");
    const ino_t inode = inodeOf(input);
    r = testutil::runInChild([&] {
        if (!std::freopen(input.c_str(), "r", stdin)) _exit(127);
        _exit(writeOutput("/dev/stdin", "new\n"));
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(input), "new\n");
    EXPECT_NE(inodeOf(input), inode);
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"errors.txt", "input.txt"}));
}
