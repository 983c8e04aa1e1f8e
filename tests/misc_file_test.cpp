// Output files are replaced as a whole or not at all: the helper behind every
// writer of the library, the check of output names before a run's work, and
// each writer under a file-size limit that makes its write fail part way, as
// a full disk does.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "foundation/matrix.h"
#include "foundation/misc_file.h"
#include "library_test_util.h"
#include "plot/plotter.h"
#include "process/cph.h"
#include "process/mep_structs.h"
#include "process/mmep.h"
#include "process/trace.h"
#include "process/trace_mc.h"
#include "program_test_util.h"
#include "test_util.h"

namespace {

using testutil::filesIn;
using testutil::readFile;
using testutil::runWithFileSizeLimit;
using testutil::TempDir;
using testutil::writeFile;

mode_t permissionsOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

TEST(WriteFileAtomic, WritesAndReplacesTheWholeText) {
    TempDir dir;
    const std::string file = dir.file("out.txt");
    const std::string text("first\0line\n", 11);  // a zero byte gets through unchanged
    ASSERT_TRUE(tarvex::writeFileAtomic(file, text));
    EXPECT_EQ(readFile(file), text);
    ASSERT_TRUE(tarvex::writeFileAtomic(file, "second"));
    EXPECT_EQ(readFile(file), "second");
    ASSERT_TRUE(tarvex::writeFileAtomic(file, ""));
    EXPECT_EQ(readFile(file), "");
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"out.txt"}));
}

TEST(WriteFileAtomic, NewFilesFollowTheMaskAndReplacedFilesKeepTheirPermissions) {
    TempDir dir;
    const mode_t mask = umask(022);
    ASSERT_TRUE(tarvex::writeFileAtomic(dir.file("new.txt"), "x"));
    EXPECT_EQ(permissionsOf(dir.file("new.txt")), 0644u);  // 0666 without the mask's 022
    writeFile(dir.file("old.txt"), "old");
    ASSERT_EQ(chmod(dir.file("old.txt").c_str(), 0600), 0);
    ASSERT_TRUE(tarvex::writeFileAtomic(dir.file("old.txt"), "new"));
    EXPECT_EQ(permissionsOf(dir.file("old.txt")), 0600u);
    umask(mask);
}

TEST(WriteFileAtomic, RefusesFoldersAndMissingFolders) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    EXPECT_FALSE(tarvex::writeFileAtomic(dir.file("sub"), "x"));
    EXPECT_FALSE(tarvex::writeFileAtomic(dir.file("missing/out.txt"), "x"));
    EXPECT_FALSE(tarvex::writeFileAtomic("", "x"));
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"sub"}));
    EXPECT_TRUE(filesIn(dir.file("sub")).empty());
}

TEST(WriteFileAtomic, ALinkIsKeptAndItsFileReplaced) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0700), 0);
    writeFile(dir.file("real/data.txt"), "old");
    ASSERT_EQ(symlink("real/data.txt", dir.file("link.txt").c_str()), 0);
    ASSERT_TRUE(tarvex::writeFileAtomic(dir.file("link.txt"), "new"));
    char target[64] = {0};
    ASSERT_GT(readlink(dir.file("link.txt").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), "real/data.txt");
    EXPECT_EQ(readFile(dir.file("real/data.txt")), "new");
    EXPECT_EQ(filesIn(dir.file("real")), (std::set<std::string>{"data.txt"}));
}

TEST(WriteFileAtomic, ADeviceIsWrittenInPlace) {
    EXPECT_TRUE(tarvex::writeFileAtomic("/dev/null", "discarded"));
}

// The inode of a file, 0 when it does not exist.
ino_t inodeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(WriteFileAtomic, TheFileBehindStandardOutputIsWrittenInPlaceAfterWhatWasPrinted) {
    // Standard output on a file (as "> all.txt", and as ">> all.txt" after
    // an earlier line): every name of that file is written through standard
    // output itself, after what cout and printf hold in their buffers and
    // before what follows; nothing is renamed over the file, so it keeps its
    // inode and no temporary file is left.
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
                std::cout << "printed by cout\n";
                std::printf("printed by printf\n");
                const bool written = tarvex::writeFileAtomic(target, "the text\n");
                std::cout << (written ? "written\n" : "refused\n");
            });
            EXPECT_EQ(r.status, 99);
            EXPECT_EQ(readFile(file), std::string(append ? "earlier\n" : "") +
                                          "printed by cout\nprinted by printf\nthe text\nwritten\n");
            EXPECT_EQ(inodeOf(file), inode);
            EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"all.txt", "link.txt"}));
        }
    }
}

TEST(WriteFileAtomic, TheFilesBehindStandardErrorAndInputAndAPipeAreWrittenInPlace) {
    TempDir dir;
    // Standard error: after what was written to it.
    const std::string errors = dir.file("errors.txt");
    testutil::ChildResult r = testutil::runInChild([&] {
        if (!std::freopen(errors.c_str(), "w", stderr)) _exit(127);
        std::cerr << "warned\n";
        _exit(tarvex::writeFileAtomic("/dev/stderr", "the text\n") ? 3 : 4);
    });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(readFile(errors), "warned\nthe text\n");
    // Standard input: the file is replaced whole, as any other (the
    // programs do not read standard input, and a write in place that failed
    // would cut the old file short).
    const std::string input = dir.file("input.txt");
    writeFile(input, "a longer input text\n");
    const ino_t inode = inodeOf(input);
    r = testutil::runInChild([&] {
        if (!std::freopen(input.c_str(), "r", stdin)) _exit(127);
        _exit(tarvex::writeFileAtomic("/dev/stdin", "new\n") ? 3 : 4);
    });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(readFile(input), "new\n");
    EXPECT_NE(inodeOf(input), inode);
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"errors.txt", "input.txt"}));
    // Past a file-size limit the write fails and the file behind standard
    // input keeps its old text whole.
    const testutil::LimitedRun limited = runWithFileSizeLimit(100, [&] {
        if (!std::freopen(input.c_str(), "r", stdin)) return std::string("no input");
        return std::string(tarvex::writeFileAtomic("/dev/stdin", std::string(1000, 'x')) ? "written" : "refused");
    });
    EXPECT_EQ(limited.out, "refused");
    EXPECT_EQ(readFile(input), "new\n");
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"errors.txt", "input.txt"}));
    // Standard output on a pipe: the text comes after what was printed.
    const testutil::LimitedRun piped = runWithFileSizeLimit(1000, [] {
        std::printf("printed\n");
        return std::string(tarvex::writeFileAtomic("/dev/stdout", "the text\n") ? "written" : "refused");
    });
    EXPECT_EQ(piped.out, "printed\nthe text\nwritten");
}

// The action of SIGXFSZ in this process: "ignored", "default" or "other".
std::string fileSizeSignalAction() {
    struct sigaction now = {};
    if (sigaction(SIGXFSZ, nullptr, &now) != 0) return "unknown";
    return now.sa_handler == SIG_IGN ? "ignored" : now.sa_handler == SIG_DFL ? "default" : "other";
}

TEST(WriteFileAtomic, AFailedWriteKeepsThePreviousFile) {
    // With the signal of the limit ignored (as a full disk fails a write) and
    // with its default action (under `ulimit -f`, where it would end the
    // program in the middle of the write): the write is refused, the previous
    // file stays, no temporary file is left, and the signal's action is what
    // it was before.
    for (const testutil::FileSizeSignal signal : {testutil::FileSizeSignal::Ignored, testutil::FileSizeSignal::Default}) {
        const std::string action = signal == testutil::FileSizeSignal::Ignored ? "ignored" : "default";
        SCOPED_TRACE(action);
        TempDir dir;
        const std::string file = dir.file("out.txt");
        writeFile(file, "previous\n");
        // 100 bytes under a limit of 10: the first write call stores 10 bytes
        // of the temporary file, the next one fails.
        const testutil::LimitedRun run = runWithFileSizeLimit(
            10,
            [&] {
                return std::string(tarvex::writeFileAtomic(file, std::string(100, 'x')) ? "written" : "refused") +
                       " " + fileSizeSignalAction();
            },
            signal);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "refused " + action);
        EXPECT_EQ(readFile(file), "previous\n");
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"out.txt"}));
        // A text within the limit still gets through.
        const testutil::LimitedRun small = runWithFileSizeLimit(
            10, [&] { return std::string(tarvex::writeFileAtomic(file, "0123456789") ? "written" : "refused"); },
            signal);
        EXPECT_EQ(small.out, "written");
        EXPECT_EQ(readFile(file), "0123456789");
    }
}

// A producer that hands the sink each of `pieces` in turn, stops at the
// first refusal, and notes in `answers` what the sink said ('1' written,
// '0' refused).
std::function<bool(const tarvex::TextSink&)> handing(const std::vector<std::string>& pieces, std::string& answers) {
    return [&pieces, &answers](const tarvex::TextSink& sink) {
        for (const std::string& p : pieces) {
            const bool ok = sink(p);
            answers += ok ? '1' : '0';
            if (!ok) return false;
        }
        return true;
    };
}

TEST(WriteFileAtomicInPieces, TheFileHoldsThePiecesJoinedInOrder) {
    const std::vector<std::vector<std::string>> cases = {
        {"first ", "", std::string("li\0ne\n", 6), "last"},  // an empty piece and a zero byte pass unchanged
        {std::string(100000, 'a'), "b", std::string(70000, 'c')},
        {""},
        {},
    };
    TempDir dir;
    const std::string file = dir.file("out.txt");
    writeFile(file, "previous\n");
    for (const std::vector<std::string>& pieces : cases) {
        std::string joined;
        for (const std::string& p : pieces) joined += p;
        SCOPED_TRACE(joined.substr(0, 20));
        std::string answers;
        ASSERT_TRUE(tarvex::writeFileAtomicInPieces(file, handing(pieces, answers)));
        EXPECT_EQ(answers, std::string(pieces.size(), '1'));
        EXPECT_EQ(readFile(file), joined);
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"out.txt"}));
    }
    // Standard output on a file: the pieces follow what was printed.
    const std::string all = dir.file("all.txt");
    const testutil::ChildResult r = testutil::runInChild([&] {
        if (!std::freopen(all.c_str(), "w", stdout)) _exit(127);
        std::cout << "printed\n";
        std::string answers;
        const std::vector<std::string> pieces = {"one\n", "two\n"};
        const bool written = tarvex::writeFileAtomicInPieces("/dev/stdout", handing(pieces, answers));
        std::cout << (written ? "written " : "refused ") << answers << "\n";
    });
    EXPECT_EQ(r.status, 99);
    EXPECT_EQ(readFile(all), "printed\none\ntwo\nwritten 11\n");
}

TEST(WriteFileAtomicInPieces, AProducerThatGivesUpOrThrowsKeepsThePreviousFile) {
    TempDir dir;
    const std::string file = dir.file("out.txt");
    writeFile(file, "previous\n");
    // Some pieces written, then the producer reports that it could not
    // form the rest.
    EXPECT_FALSE(tarvex::writeFileAtomicInPieces(file, [](const tarvex::TextSink& sink) {
        (void)sink("written ");
        (void)sink("pieces ");
        return false;
    }));
    EXPECT_EQ(readFile(file), "previous\n");
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"out.txt"}));
    // An exception after a piece is passed on.
    bool thrown = false;
    try {
        (void)tarvex::writeFileAtomicInPieces(file, [](const tarvex::TextSink& sink) -> bool {
            (void)sink("a piece\n");
            throw tarvex::Exception("test", 1, "stopped");
        });
    } catch (const tarvex::Exception& e) {
        thrown = e.message == "stopped";
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(readFile(file), "previous\n");
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"out.txt"}));
}

TEST(WriteFileAtomicInPieces, AWriteThatFailsPartWayRefusesEveryLaterPiece) {
    // Pieces of 8 bytes under a limit of 20: two pass, the third fails part
    // way, and the sink refuses from then on; a producer that goes on
    // regardless still gets a refused write. The previous file stays.
    TempDir dir;
    const std::string file = dir.file("out.txt");
    writeFile(file, "previous\n");
    const testutil::LimitedRun run = runWithFileSizeLimit(20, [&] {
        std::string answers;
        const bool written = tarvex::writeFileAtomicInPieces(file, [&](const tarvex::TextSink& sink) {
            for (int k = 0; k < 5; ++k) answers += sink("01234567") ? '1' : '0';
            return true;
        });
        return answers + (written ? " written" : " refused");
    });
    EXPECT_EQ(run.out, "11000 refused");
    EXPECT_EQ(readFile(file), "previous\n");
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"out.txt"}));
}

// ---------------------------------------------------------------------------
// Hidden files for a writer's own use

TEST(HiddenFiles, AreCreatedEmptyBesideTheFileUnderOneHiddenStem) {
    TempDir dir;
    const std::vector<std::string> extensions = {"", ".tex", ".eps"};
    const std::string stem = tarvex::createHiddenFiles(dir.file("plot"), extensions);
    const std::string head = dir.path() + "/.plot.";
    ASSERT_EQ(stem.compare(0, head.size(), head), 0) << stem;
    EXPECT_TRUE(std::regex_match(stem.substr(head.size()), std::regex("[A-Za-z0-9]{6}"))) << stem;
    std::set<std::string> names;
    for (const std::string& extension : extensions) {
        EXPECT_EQ(readFile(stem + extension), "") << extension;
        names.insert(stem.substr(dir.path().size() + 1) + extension);
    }
    EXPECT_EQ(filesIn(dir.path()), names);

    // Written in place, a shorter text replaces a longer one.
    ASSERT_TRUE(tarvex::writeHiddenFile(stem, "a longer text"));
    ASSERT_TRUE(tarvex::writeHiddenFile(stem, "short"));
    EXPECT_EQ(readFile(stem), "short");

    // Another call takes other names and leaves the first files alone.
    const std::string other = tarvex::createHiddenFiles(dir.file("plot"), {".pdf"});
    ASSERT_FALSE(other.empty());
    EXPECT_NE(other, stem);
    EXPECT_EQ(filesIn(dir.path()).size(), 4u);
    EXPECT_EQ(readFile(stem), "short");

    // A relative name keeps its folder part; a long last part is cut to the
    // 200 bytes that a temporary name of writeFileAtomic keeps.
    const std::string longName(250, 'n');
    const std::string cut = tarvex::createHiddenFiles(dir.file(longName), {""});
    EXPECT_EQ(cut.size(), dir.path().size() + 1 + 1 + 200 + 1 + 6);
    EXPECT_EQ(cut.compare(dir.path().size() + 1, 202, "." + std::string(200, 'n') + "."), 0) << cut;
}

TEST(HiddenFiles, LeaveNothingWhenNotAllCanBeCreated) {
    TempDir dir;
    EXPECT_EQ(tarvex::createHiddenFiles(dir.file("missing/plot"), {""}), "");
    EXPECT_EQ(tarvex::createHiddenFiles("", {""}), "");
    EXPECT_EQ(tarvex::createHiddenFiles(dir.file("plot"), {}), "");
    // The first file is made, the second cannot be (its folder would be the
    // first file): the first is removed again.
    EXPECT_EQ(tarvex::createHiddenFiles(dir.file("plot"), {"", "/x"}), "");
    EXPECT_TRUE(filesIn(dir.path()).empty());
    EXPECT_FALSE(tarvex::writeHiddenFile(dir.file("absent"), "x"));
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST(HiddenFiles, AWriteThatPassesTheFileSizeLimitFails) {
    // With the limit's signal at its default action the write still ends
    // with false, not with the end of the process.
    TempDir dir;
    const std::string stem = tarvex::createHiddenFiles(dir.file("plot"), {""});
    ASSERT_FALSE(stem.empty());
    const testutil::LimitedRun run = runWithFileSizeLimit(
        10, [&] { return std::string(tarvex::writeHiddenFile(stem, std::string(100, 'x')) ? "written" : "refused"); },
        testutil::FileSizeSignal::Default);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "refused");
}

// ---------------------------------------------------------------------------
// Output names checked before a run's work

// A name of `length` bytes spelled by testutil::spelledLong has hidden files
// 8 bytes longer (".f.XXXXXX"), and 4 more with an extension such as ".pdf".
using testutil::spelledLong;

const char* const kNotUsable = "Cannot write the file \"";

// In the working folder of every case stand the file "file", the folder
// "folder" and the links "dangling" (to a missing file) and "loop" (to
// itself).
struct NameCheckCase {
    const char* name;
    std::string file;                 // relative to the working folder
    std::vector<std::string> hidden;  // the hidden extensions of a drawn script
    const char* reason;               // null: the name is usable
};

TEST(OutputNames, AreProbedAsTheirWritesWouldGoAndLeaveNothing) {
    const std::string name255(255, 'n');
    const NameCheckCase cases[] = {
        {"new file", "new.txt", {}, nullptr},
        {"existing file", "file", {}, nullptr},
        {"new script with its hidden pictures", "plot", {"", ".pdf"}, nullptr},
        {"255 bytes, a hidden name cut to 200", name255, {"", ".pdf"}, nullptr},
        {"256 bytes", name255 + "n", {}, "the name is too long"},
        {"a path with room for the hidden name", spelledLong(4087), {}, nullptr},
        {"a path without room for the hidden name", spelledLong(4088), {}, "the name is too long"},
        {"a path without room for the hidden picture", spelledLong(4084), {"", ".pdf"}, "the name is too long"},
        {"empty", "", {}, "the name is empty"},
        {"missing folder", "missing/x", {}, "the folder does not exist"},
        {"through a file", "file/x", {}, "a part of its path is not a folder"},
        {"a folder", "folder", {}, "it is a folder"},
        {"a device, written in place", "/dev/null", {}, nullptr},
        {"a dangling link, replaced itself", "dangling", {}, nullptr},
        {"a link in a loop, replaced itself", "loop", {}, nullptr},
        {"a folder through a link in a loop", "loop/x", {}, "too many levels of symbolic links"},
    };
    for (const NameCheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(testutil::makeOutputNameFolder(dir));
        const std::string file = c.file.empty() || c.file[0] == '/' ? c.file : dir.path() + "/" + c.file;
        // The relative spellings stay as long as given: run from the folder.
        const std::string given = c.file.compare(0, 2, "./") == 0 ? c.file : file;
        const auto before = testutil::treeOf(dir.path());
        const testutil::ChildResult r = testutil::runInChild([&] {
            if (chdir(dir.path().c_str()) != 0) _exit(98);
            try {
                tarvex::requireOutputNamesUsable({tarvex::PlannedOutput(given, c.hidden)});
                std::printf("usable");
            } catch (const tarvex::Exception& e) {
                std::printf("%s: %s", e.file.c_str(), e.message.c_str());
            }
            std::fflush(stdout);
            _exit(0);
        });
        EXPECT_EQ(r.status, 0);
        const std::string expected =
            c.reason == nullptr ? "usable" : "misc_file: " + std::string(kNotUsable) + given + "\": " + c.reason + ".";
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(testutil::treeOf(dir.path()), before);
    }
}

TEST(OutputNames, AFolderWithoutTheRightToWriteIsRefusedAlsoBehindALink) {
    // The check runs as a user without the right to write in "ro" (root, who
    // may write anyway, checks as the user nobody). A link in a folder open
    // to all is refused when its file lies in "ro", where the write puts its
    // temporary file; the first refusal names its file.
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("ro").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("rw").c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.file("rw").c_str(), 0777), 0);
    writeFile(dir.file("ro/data.txt"), "kept\n");
    ASSERT_EQ(symlink("../ro/data.txt", dir.file("rw/link.txt").c_str()), 0);
    ASSERT_EQ(chmod(dir.file("ro").c_str(), 0555), 0);
    const bool root = geteuid() == 0;
    if (!root && access(dir.file("ro").c_str(), W_OK) == 0) GTEST_SKIP() << "this user may write in any folder";
    const auto before = testutil::treeOf(dir.path());
    const auto check = [&](const std::vector<tarvex::PlannedOutput>& outputs) {
        return testutil::runInChild([&] {
            if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(98);
            try {
                tarvex::requireOutputNamesUsable(outputs);
                std::printf("usable");
            } catch (const tarvex::Exception& e) {
                std::printf("%s", e.message.c_str());
            }
            std::fflush(stdout);
            _exit(0);
        });
    };
    testutil::ChildResult r = check({dir.file("rw/new.txt")});
    ASSERT_EQ(r.status, 0) << "the check could not run as nobody";
    EXPECT_EQ(r.out, "usable");
    for (const std::string& refused : {dir.file("ro/new.txt"), dir.file("ro/data.txt"), dir.file("rw/link.txt")}) {
        r = check({dir.file("rw/new.txt"), refused, dir.file("missing/x")});
        EXPECT_EQ(r.out, kNotUsable + refused + "\": no right to write in its folder.");
    }
    EXPECT_EQ(testutil::treeOf(dir.path()), before);
    ASSERT_EQ(chmod(dir.file("ro").c_str(), 0755), 0);
}

TEST(OutputNames, TwoNamesOfOneFileAreTold) {
    TempDir dir;
    ASSERT_TRUE(testutil::makeOneFileFolder(dir));
    const auto before = testutil::treeOf(dir.path());
    for (const testutil::OneFileCase& c : testutil::oneFileCases()) {
        SCOPED_TRACE(std::string(c.a) + " and " + c.b);
        EXPECT_EQ(tarvex::oneFile(dir.file(c.a), dir.file(c.b)), c.same);
        EXPECT_EQ(tarvex::oneFile(dir.file(c.b), dir.file(c.a)), c.same);
    }
    // A relative name and an absolute one, from the folder.
    const testutil::ChildResult r = testutil::runInChild([&] {
        if (chdir(dir.path().c_str()) != 0) _exit(98);
        std::printf("%d%d%d", tarvex::oneFile("new", dir.file("new")), tarvex::oneFile("dotdot", dir.file("d/../new")),
                    tarvex::oneFile("a", dir.file("d/a")));
        std::fflush(stdout);
        _exit(0);
    });
    EXPECT_EQ(r.out, "110");
    EXPECT_EQ(testutil::treeOf(dir.path()), before);
}

TEST(OutputNames, TwoOutputsThatAreOneFileAreRefusedNamingBoth) {
    // Each list is refused at the first output that is an earlier one
    // again, naming that earlier one first; the names are all usable.
    struct Case {
        const char* name;
        std::vector<std::string> outputs;  // relative to the folder of makeOneFileFolder
        const char* earlier;               // null: the outputs are apart
        const char* later;
    };
    const Case cases[] = {
        {"apart", {"a", "new", "d/new", "other"}, nullptr, nullptr},
        {"a new name and a link to it", {"new", "x", "dangling"}, "new", "dangling"},
        {"the link first", {"dangling", "new"}, "dangling", "new"},
        {"a file and its hard link", {"hard", "other", "a"}, "hard", "a"},
        {"two links to one new name", {"x", "dotdot", "dangling"}, "dotdot", "dangling"},
        {"a new name by two paths", {"d/../new", "new"}, "d/../new", "new"},
        {"the first pair of three", {"sym", "dangling", "new", "a"}, "dangling", "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(testutil::makeOneFileFolder(dir));
        const auto before = testutil::treeOf(dir.path());
        std::vector<tarvex::PlannedOutput> outputs;
        for (const std::string& o : c.outputs) outputs.emplace_back(dir.file(o));
        std::string message = "usable";
        try {
            tarvex::requireOutputNamesUsable(outputs);
        } catch (const tarvex::Exception& e) {
            message = e.file + ": " + e.message;
        }
        EXPECT_EQ(message, c.earlier == nullptr ? std::string("usable")
                                                : "misc_file: The outputs \"" + dir.file(c.earlier) + "\" and \"" +
                                                      dir.file(c.later) + "\" are one file.");
        EXPECT_EQ(testutil::treeOf(dir.path()), before);
    }
}

TEST(OutputNames, ANameThatCannotBeUsedIsToldBeforeTwoThatAreOneFile) {
    TempDir dir;
    ASSERT_TRUE(testutil::makeOneFileFolder(dir));
    try {
        tarvex::requireOutputNamesUsable({dir.file("new"), dir.file("dangling"), dir.file("missing/x")});
        ADD_FAILURE() << "no exception";
    } catch (const tarvex::Exception& e) {
        EXPECT_EQ(e.message, kNotUsable + dir.file("missing/x") + "\": the folder does not exist.");
    }
}

// ---------------------------------------------------------------------------
// What a write that fails says

TEST(WriteFileOrThrow, NamesTheFileAndTheSystemsCause) {
    // The reasons of the name check, and the system's own text with its first
    // letter in lower case for any other cause.
    const std::pair<int, const char*> reasons[] = {
        {ENAMETOOLONG, "the name is too long"},
        {ENOENT, "the folder does not exist"},
        {ENOTDIR, "a part of its path is not a folder"},
        {EACCES, "no right to write in its folder"},
        {EROFS, "no right to write in its folder"},
        {EISDIR, "it is a folder"},
        {ENOSPC, "no space left on device"},
        {EFBIG, "file too large"},
        {EIO, "input/output error"},
    };
    for (const auto& r : reasons)
        EXPECT_EQ(tarvex::cannotWriteMessage("o.out", r.first), std::string(kNotUsable) + "o.out\": " + r.second + ".");
    EXPECT_EQ(tarvex::cannotWriteMessage("", ENOENT), std::string(kNotUsable) + "\": the name is empty.");

    // Each way the write can fail, thrown with the caller's module and line.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this machine";
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(symlink("/dev/full", dir.file("full.txt").c_str()), 0);
    const std::pair<std::string, const char*> failures[] = {
        {dir.file("full.txt"), "no space left on device"},  // a device written in place
        {"/dev/full", "no space left on device"},
        {dir.file("folder"), "it is a folder"},
        {dir.file("missing/x.txt"), "the folder does not exist"},
        {"", "the name is empty"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.first);
        try {
            tarvex::writeFileOrThrow(f.first, "text\n", "caller", 17);
            ADD_FAILURE() << "no exception";
        } catch (const tarvex::Exception& e) {
            EXPECT_EQ(e.file, "caller");
            EXPECT_EQ(e.line, 17);
            EXPECT_EQ(e.message, std::string(kNotUsable) + f.first + "\": " + f.second + ".");
        }
    }
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"folder", "full.txt"}));
    tarvex::writeFileOrThrow(dir.file("new.txt"), "text\n", "caller", 17);
    EXPECT_EQ(readFile(dir.file("new.txt")), "text\n");
}

// ---------------------------------------------------------------------------
// Every writer of the library, under a file-size limit.

struct WriterCase {
    const char* name;
    std::vector<std::string> files;  // the files the writer replaces, previous content set by the test
    rlim_t limit;
    // Runs the writer on the files (full paths, in the order above).
    std::function<void(const std::vector<std::string>&)> write;
    std::string reported;                 // what the child reports
    int status;                           // its exit status
    std::vector<bool> replaced;           // which files hold new content afterwards
};

tarvex::Trace oneToFour() { return tarvex::Trace(std::vector<double>{1, 2, 3, 4}); }

// What a write past the file-size limit reports (EFBIG, "File too large"),
// for the first or the second file of a case.
const std::string kTooLarge0 = "Cannot write the file \"@0\": file too large.";
const std::string kTooLarge1 = "Cannot write the file \"@1\": file too large.";

TEST(OutputFiles, AFailedWriteKeepsThePreviousFileAndLeavesNoTemporaryFile) {
    const std::string previous = "previous content\n";
    const WriterCase cases[] = {
        {"model file", {"m.xml"}, 8,
         [](const std::vector<std::string>& f) {
             tarvex::CPH ph(tarvex::Matrix("-1"), tarvex::Vector(std::vector<double>{1.0}, true));
             ph.save(f[0], tarvex::FORMAT_XML);
         },
         "exception ph: " + kTooLarge0, 0, {false}},
        {"trace", {"t.txt"}, 8,  // "1\n2\n3\n4\n" is 8 bytes, the header line makes 10
         [](const std::vector<std::string>& f) { oneToFour().save(f[0], true); },
         "exception trace: " + kTooLarge0, 0, {false}},
        // 20000 lines "1" (40000 bytes), written a few thousand lines at a
        // time: the limit lets the first pieces through and fails a later one.
        {"long trace", {"long.txt"}, 30000,
         [](const std::vector<std::string>& f) { tarvex::Trace(std::vector<double>(20000, 1.0)).save(f[0], false); },
         "exception trace: " + kTooLarge0, 0, {false}},
        // Moments 2.5 and 7.5 (10 bytes) fit under 12, their weights 0.4 and
        // 0.133333 (15 bytes) do not: the main file is new, the weights stay.
        {"moments and weights", {"x.moments", "x.weights"}, 12,
         [](const std::vector<std::string>& f) { oneToFour().saveMoments(f[0], 2, f[1]); },
         "exception trace: " + kTooLarge1, 0, {true, false}},
        {"moments", {"y.moments", "y.weights"}, 4,
         [](const std::vector<std::string>& f) { oneToFour().saveMoments(f[0], 2, f[1]); },
         "exception trace: " + kTooLarge0, 0, {false, false}},
        {"joint moments", {"x.jmoments", "x.jweights"}, 4,
         [](const std::vector<std::string>& f) { oneToFour().saveJointMoments(f[0], 1, f[1]); },
         "exception trace: " + kTooLarge0, 0, {false, false}},
        {"autocorrelations", {"x.acorr", "x.aweights"}, 4,
         [](const std::vector<std::string>& f) { oneToFour().saveAutocorrelations(f[0], 2, f[1]); },
         "exception trace: " + kTooLarge0, 0, {false, false}},
        {"MMAP", {"mmap.xml"}, 8,
         [](const std::vector<std::string>& f) {
             tarvex::MMAP({tarvex::Matrix("-2"), tarvex::Matrix("2")}).save(f[0], tarvex::FORMAT_XML);
         },
         "exception mmep: " + kTooLarge0, 0, {false}},
        {"MAP record", {"x.map_model"}, 8,
         [](const std::vector<std::string>& f) {
             tarvex::save_map_markovian_rep(
                 tarvex::create_map_markovian_rep(tarvex::Matrix("-1"), tarvex::Matrix("1")), f[0]);
         },
         "exception mep_structs: " + kTooLarge0, 0, {false}},
        {"plot table", {"mo.txt"}, 8,
         [](const std::vector<std::string>& f) {
             tarvex::Plotter p({{new tarvex::Trace(std::vector<double>{1, 2, 3, 4}), "t"}});
             p.setOption("format", "txt");
             p.plot_moments(1, 2, f[0].substr(0, f[0].size() - 4));
         },
         "exception plotter: " + kTooLarge0, 0, {false}},
        // The multi-class writer ends the program, as for a file it cannot
        // open, naming the file and the cause.
        {"multi-class trace", {"mc.txt"}, 8,
         [](const std::vector<std::string>& f) {
             tarvex::MCTrace t;
             t.addElement(tarvex::MCTElement{1.5, "a"});
             t.addElement(tarvex::MCTElement{2.5, "b"});
             t.save(f[0]);
         },
         kTooLarge0 + "\n", 255, {false}},
    };
    // Under the limit's signal ignored (a full disk) and with its default
    // action (`ulimit -f`), which would end the program in the middle of the
    // write and leave the temporary file.
    for (const testutil::FileSizeSignal signal : {testutil::FileSizeSignal::Ignored, testutil::FileSizeSignal::Default})
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (signal == testutil::FileSizeSignal::Ignored ? "" : ", default signal"));
        TempDir dir;
        std::vector<std::string> paths;
        std::set<std::string> names;
        for (const std::string& f : c.files) {
            paths.push_back(dir.file(f));
            names.insert(f);
            writeFile(dir.file(f), previous);
        }
        const testutil::LimitedRun run = runWithFileSizeLimit(
            c.limit,
            [&] {
                c.write(paths);
                return std::string("written");
            },
            signal);
        // "@0" stands for the first file, "@1" for the second.
        std::string reported = c.reported;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const std::string mark = "@" + std::to_string(i);
            const std::string::size_type at = reported.find(mark);
            if (at != std::string::npos) reported.replace(at, mark.size(), paths[i]);
        }
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, reported);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (c.replaced[i])
                EXPECT_NE(readFile(paths[i]), previous) << c.files[i];
            else
                EXPECT_EQ(readFile(paths[i]), previous) << c.files[i];
        }
        EXPECT_EQ(filesIn(dir.path()), names);
    }
}

}  // namespace
