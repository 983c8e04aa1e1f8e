// The APH tools' whole-or-nothing output files (atomic_file.c): an output
// replaces its file only when every write succeeded; a write that fails, also
// past a file-size limit whose signal would end the tool, or a discarded
// output, leaves the previous file and no temporary file; the signal's action
// is ignored only while outputs are open; the file behind a standard stream
// is written in place, after what was printed there; a tool interrupted
// while outputs are open removes their temporary files and ends by the
// signal; an output name is checked as its write would go, leaving nothing
// behind; a name or a write that fails is named with the system's cause;
// and two names of one file are told apart from two files, so that no
// output of a run is another of its outputs or inputs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

namespace {

// What atomic_file_print_failure prints for `name` and the errno `error`.
std::string failureText(const char* name, int error) {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (out == nullptr) return "no stream";
    atomic_file_print_failure(out, name, error);
    std::fclose(out);
    const std::string result(text, size);
    std::free(text);
    return result;
}

// What atomic_file_report_one_file prints for the outputs and inputs, with
// its result after a bar: "1|The outputs ..." or "0|".
std::string oneFileReport(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs) {
    std::vector<const char*> out, in;
    for (const std::string& o : outputs) out.push_back(o.c_str());
    for (const std::string& i : inputs) in.push_back(i.c_str());
    char* text = nullptr;
    std::size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    if (stream == nullptr) return "no stream";
    const int found = atomic_file_report_one_file(stream, out.data(), static_cast<int>(out.size()), in.data(),
                                                  static_cast<int>(in.size()));
    std::fclose(stream);
    const std::string result = std::to_string(found) + "|" + std::string(text, size);
    std::free(text);
    return result;
}

}  // namespace

TEST(AtomicFile, AFileThatCannotBeWrittenIsNamedWithItsCause) {
    // The words of the model library's programs: the reasons of a name that
    // cannot be used, and the system's own text, its first letter in lower
    // case, for any other cause.
    const std::pair<int, const char*> reasons[] = {
        {ENAMETOOLONG, "the name is too long"},
        {ENOENT, "the folder does not exist"},
        {ENOTDIR, "a part of its path is not a folder"},
        {EACCES, "no right to write in its folder"},
        {EPERM, "no right to write in its folder"},
        {EROFS, "no right to write in its folder"},
        {EISDIR, "it is a folder"},
        {ENOSPC, "no space left on device"},
        {EFBIG, "file too large"},
    };
    for (const auto& r : reasons)
        EXPECT_EQ(failureText("u.d0_out", r.first),
                  std::string("Cannot write the file \"u.d0_out\": ") + r.second + ".\n");
    EXPECT_EQ(failureText("", ENOENT), "Cannot write the file \"\": the name is empty.\n");

    // atomic_file_usable leaves the cause of a name it refuses in errno.
    struct Case {
        std::string file;  // in the folder of makeOutputNameFolder
        int error;
    };
    const Case cases[] = {
        {"folder", EISDIR},
        {"missing/x", ENOENT},
        {"file/x", ENOTDIR},
        {std::string(256, 'n'), ENAMETOOLONG},
        {testutil::spelledLong(4088), ENAMETOOLONG},
        {"loop/x", ELOOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.substr(0, 40));
        TempDir dir;
        ASSERT_TRUE(testutil::makeOutputNameFolder(dir));
        const testutil::ChildResult r = testutil::runInChild([&] {
            if (chdir(dir.path().c_str()) != 0) _exit(98);
            errno = 0;
            if (atomic_file_usable(c.file.c_str())) _exit(97);
            _exit(errno == c.error ? 0 : 1);
        });
        EXPECT_EQ(r.status, 0);
    }
}

TEST(AtomicFile, AWriteThatFailsLeavesItsCauseInErrno) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    errno = 0;
    EXPECT_EQ(atomic_file_open(dir.file("missing/x").c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(atomic_file_open(dir.file("folder").c_str()), nullptr);
    EXPECT_EQ(errno, EISDIR);

    // A full device, written in place through a link named like the output:
    // the close reports the write that found no room.
    const bool full = access("/dev/full", W_OK) == 0;
    if (full) {
        ASSERT_EQ(symlink("/dev/full", dir.file("u.d0_out").c_str()), 0);
        Atomic_file* f = atomic_file_open(dir.file("u.d0_out").c_str());
        ASSERT_NE(f, nullptr);
        std::fputs("1\n\n0\n1\n\n0  -1.0e+00\n", f->fp);
        errno = 0;
        EXPECT_EQ(atomic_file_close(f), -1);
        EXPECT_EQ(errno, ENOSPC);
    }

    // Past a file-size limit, under both actions of its signal: EFBIG.
    for (const testutil::FileSizeSignal signal :
         {testutil::FileSizeSignal::Ignored, testutil::FileSizeSignal::Default}) {
        const std::string out = dir.file("limited.txt");
        const pid_t pid = testutil::detail::forkFlushed();
        if (pid == 0) {
            testutil::detail::limitFileSize(10, signal);
            Atomic_file* f = atomic_file_open(out.c_str());
            if (f == nullptr) _exit(2);
            std::fputs(std::string(100, 'x').c_str(), f->fp);
            errno = 0;
            const int closed = atomic_file_close(f);
            _exit(closed == -1 && errno == EFBIG ? 0 : 1);
        }
        EXPECT_EQ(testutil::detail::exitStatusOf(pid), 0);
    }
    std::set<std::string> left = {"folder"};
    if (full) left.insert("u.d0_out");
    EXPECT_EQ(filesIn(dir.path()), left);
}

TEST(AtomicFile, TwoNamesOfOneFileAreTold) {
    // The cases of the model library's check, for the tools' own.
    TempDir dir;
    ASSERT_TRUE(testutil::makeOneFileFolder(dir));
    const auto before = testutil::treeOf(dir.path());
    for (const testutil::OneFileCase& c : testutil::oneFileCases()) {
        SCOPED_TRACE(std::string(c.a) + " and " + c.b);
        EXPECT_EQ(atomic_file_one_file(dir.file(c.a).c_str(), dir.file(c.b).c_str()) != 0, c.same);
        EXPECT_EQ(atomic_file_one_file(dir.file(c.b).c_str(), dir.file(c.a).c_str()) != 0, c.same);
    }
    EXPECT_EQ(testutil::treeOf(dir.path()), before);
}

TEST(AtomicFile, TheFirstOutputThatIsAnotherFileOfTheRunIsReported) {
    // Each output in turn, against the outputs before it, then the inputs;
    // two inputs may be one file.
    TempDir dir;
    ASSERT_TRUE(testutil::makeOneFileFolder(dir));
    const auto f = [&](const char* name) { return dir.file(name); };
    struct Case {
        const char* name;
        std::vector<std::string> outputs;
        std::vector<std::string> inputs;
        std::string report;
    };
    const Case cases[] = {
        {"apart", {f("new"), f("other")}, {f("a"), f("hard")}, "0|"},
        {"two outputs", {f("x"), f("new"), f("dotdot")}, {f("a")},
         "1|The outputs \"" + f("new") + "\" and \"" + f("dotdot") + "\" are one file.\n"},
        {"an output and an input", {f("new"), f("sym")}, {f("other"), f("a")},
         "1|The output file " + f("sym") + " would overwrite the input file " + f("a") + ".\n"},
        {"the earlier output first", {f("new"), f("hard"), f("dangling")}, {f("a")},
         "1|The output file " + f("hard") + " would overwrite the input file " + f("a") + ".\n"},
        {"no inputs", {f("a"), f("hard")}, {},
         "1|The outputs \"" + f("a") + "\" and \"" + f("hard") + "\" are one file.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(oneFileReport(c.outputs, c.inputs), c.report);
    }
}
