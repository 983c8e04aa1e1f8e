// Temporary files that an interrupt removes: a child process watches files
// (and a child of its own) and is sent SIGINT, SIGTERM or SIGHUP once it is
// ready; it must end by that very signal, its watched files gone, and
// nothing else removed: not a file renamed into place, not a file of the
// same name that it no longer watches. A signal that the program ignores
// stays ignored.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "foundation/interrupt_cleanup.h"
#include "foundation/misc_file.h"
#include "program_test_util.h"
#include "test_util.h"

using tarvex::createTemporaryFile;
using tarvex::removeTemporaryFile;
using tarvex::renameTemporaryFile;
using testutil::fileExists;
using testutil::filesIn;
using testutil::interruptWhenReady;
using testutil::InterruptedEnd;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

struct Interrupt {
    const char* name;
    int signal;
};

const Interrupt kInterrupts[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

// In the child: says it is ready and waits for the signal.
[[noreturn]] void readyAndWait(int ready, const std::string& line = "ready") {
    const std::string text = line + "\n";
    if (write(ready, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(97);
    for (;;) pause();
}

// In the child: a watched file with some text in it, or the end of the
// child with status 96.
void watchedFileWithText(const std::string& name) {
    const int fd = createTemporaryFile(name);
    if (fd < 0 || write(fd, "part", 4) != 4) _exit(96);
    close(fd);
}

}  // namespace

TEST(InterruptCleanup, AnInterruptRemovesTheWatchedFilesAndEndsTheProgramByItsSignal) {
    for (const Interrupt& interrupt : kInterrupts) {
        SCOPED_TRACE(interrupt.name);
        TempDir dir;
        writeFile(dir.file("kept"), "old\n");
        const InterruptedEnd end = interruptWhenReady(
            [&](int ready) {
                // Two files watched; one renamed over "kept"; one removed and
                // then made again by someone else, whom it belongs to now.
                watchedFileWithText(dir.file(".a.XXXXXX"));
                watchedFileWithText(dir.file(".b.XXXXXX"));
                watchedFileWithText(dir.file(".kept.XXXXXX"));
                if (!renameTemporaryFile(dir.file(".kept.XXXXXX"), dir.file("kept"))) _exit(95);
                watchedFileWithText(dir.file(".c.XXXXXX"));
                removeTemporaryFile(dir.file(".c.XXXXXX"));
                writeFile(dir.file(".c.XXXXXX"), "not a temporary file any more\n");
                readyAndWait(ready);
            },
            {interrupt.signal});
        EXPECT_EQ(end.ready, "ready");
        EXPECT_EQ(end.signal, interrupt.signal) << "status " << end.status;
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{".c.XXXXXX", "kept"}));
        EXPECT_EQ(readFile(dir.file("kept")), "part");
        EXPECT_EQ(readFile(dir.file(".c.XXXXXX")), "not a temporary file any more\n");
    }
}

TEST(InterruptCleanup, WithoutAWatchedFileTheSignalEndsTheProgramAsBefore) {
    // Files watched and done with: the handler stays and removes nothing.
    for (const Interrupt& interrupt : kInterrupts) {
        SCOPED_TRACE(interrupt.name);
        TempDir dir;
        const InterruptedEnd end = interruptWhenReady(
            [&](int ready) {
                watchedFileWithText(dir.file(".a.XXXXXX"));
                if (!renameTemporaryFile(dir.file(".a.XXXXXX"), dir.file("a"))) _exit(95);
                readyAndWait(ready);
            },
            {interrupt.signal});
        EXPECT_EQ(end.signal, interrupt.signal) << "status " << end.status;
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"a"}));
    }
}

TEST(InterruptCleanup, AnIgnoredSignalStaysIgnored) {
    // As under nohup: SIGHUP ignored from the start. The child gets SIGHUP
    // and then SIGTERM; had SIGHUP got the handler, it would have ended the
    // child first (a lower signal number is delivered first). SIGTERM ends
    // it and removes the file.
    TempDir dir;
    const InterruptedEnd end = interruptWhenReady(
        [&](int ready) {
            std::signal(SIGHUP, SIG_IGN);
            watchedFileWithText(dir.file(".a.XXXXXX"));
            readyAndWait(ready);
        },
        {SIGHUP, SIGTERM});
    EXPECT_EQ(end.signal, SIGTERM) << "status " << end.status;
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST(InterruptCleanup, AWatchedChildEndsBeforeTheFilesAreRemoved) {
    // The child starts a process of its own that would run on (as gnuplot
    // would go on drawing) and watches it: the interrupt ends and reaps it,
    // so that it is gone when the child has ended.
    for (const Interrupt& interrupt : kInterrupts) {
        SCOPED_TRACE(interrupt.name);
        TempDir dir;
        const InterruptedEnd end = interruptWhenReady(
            [&](int ready) {
                const pid_t drawer = fork();
                if (drawer < 0) _exit(93);
                if (drawer == 0) {
                    close(ready);
                    for (;;) pause();
                }
                tarvex::watchChild(drawer);
                watchedFileWithText(dir.file(".a.XXXXXX"));
                readyAndWait(ready, std::to_string(drawer));
            },
            {interrupt.signal});
        EXPECT_EQ(end.signal, interrupt.signal) << "status " << end.status;
        EXPECT_TRUE(filesIn(dir.path()).empty());
        const pid_t drawer = static_cast<pid_t>(std::stol(end.ready));
        ASSERT_GT(drawer, 0);
        const bool running = testutil::stillRunning(drawer);
        EXPECT_FALSE(running) << "the watched child still runs";
        if (running) kill(drawer, SIGKILL);
    }
}

TEST(InterruptCleanup, TheHiddenFilesOfAPictureAreRemovedByAnInterrupt) {
    // createHiddenFiles watches what it creates until removeHiddenFiles.
    for (const Interrupt& interrupt : kInterrupts) {
        SCOPED_TRACE(interrupt.name);
        TempDir dir;
        const InterruptedEnd end = interruptWhenReady(
            [&](int ready) {
                const std::vector<std::string> extensions = {"", ".eps", ".tex"};
                const std::string done = tarvex::createHiddenFiles(dir.file("done"), extensions);
                if (done.empty()) _exit(92);
                tarvex::removeHiddenFiles(done, extensions);
                writeFile(done + ".tex", "no hidden file of the program any more\n");
                if (tarvex::createHiddenFiles(dir.file("plot"), extensions).empty()) _exit(92);
                readyAndWait(ready, done.substr(dir.path().size() + 1) + ".tex");
            },
            {interrupt.signal});
        EXPECT_EQ(end.signal, interrupt.signal) << "status " << end.status;
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{end.ready}));
    }
}

TEST(InterruptCleanup, NameChecksLeaveTheTableWithRoomForTheWrites) {
    // A run checks its output names first (requireOutputNamesUsable creates
    // and removes the hidden files of each): more checks than the table
    // holds, then the hidden files of a picture, and an interrupt still
    // removes them.
    TempDir dir;
    const InterruptedEnd end = interruptWhenReady(
        [&](int ready) {
            std::vector<tarvex::PlannedOutput> outputs;
            for (int i = 0; i < 2 * tarvex::kWatchedFiles; ++i)
                outputs.emplace_back(dir.file("checked" + std::to_string(i)), std::vector<std::string>{"", ".pdf"});
            tarvex::requireOutputNamesUsable(outputs);
            if (tarvex::createHiddenFiles(dir.file("plot"), {"", ".pdf"}).empty()) _exit(92);
            readyAndWait(ready);
        },
        {SIGTERM});
    EXPECT_EQ(end.signal, SIGTERM) << "status " << end.status;
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{});
}

TEST(InterruptCleanup, AFileBeyondTheTableIsCreatedUnwatched) {
    // More files than the table holds: the last ones are still created,
    // and stay after the interrupt; those in the table are removed.
    TempDir dir;
    const InterruptedEnd end = interruptWhenReady(
        [&](int ready) {
            for (int i = 0; i < tarvex::kWatchedFiles + 2; ++i)
                watchedFileWithText(dir.file(".f" + std::to_string(100 + i)));
            readyAndWait(ready);
        },
        {SIGTERM});
    EXPECT_EQ(end.signal, SIGTERM) << "status " << end.status;
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{".f" + std::to_string(100 + tarvex::kWatchedFiles),
                                                          ".f" + std::to_string(101 + tarvex::kWatchedFiles)}));
}

TEST(InterruptCleanup, CreatingAFileThatIsThereFails) {
    // Exclusive creation: a file that is there is neither taken over nor
    // watched, so an interrupt leaves it.
    TempDir dir;
    writeFile(dir.file(".a.XXXXXX"), "someone else's\n");
    const InterruptedEnd end = interruptWhenReady(
        [&](int ready) {
            errno = 0;
            if (createTemporaryFile(dir.file(".a.XXXXXX")) >= 0 || errno != EEXIST) _exit(91);
            readyAndWait(ready);
        },
        {SIGINT});
    EXPECT_EQ(end.signal, SIGINT) << "status " << end.status;
    EXPECT_EQ(readFile(dir.file(".a.XXXXXX")), "someone else's\n");
}
