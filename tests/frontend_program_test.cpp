// What every library program does alike, run end to end: an output file that
// is one of the program's inputs (by its name or through a link) is refused
// before any work, leaving every file as it was; a usage line or help that
// cannot be written ends with status 1, as a run does; and a standard output
// on a pipe whose reader has gone is a failed write in every program, not
// the end of the program by SIGPIPE; and an output name that cannot be used
// ends the run before any work, writing no file at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "program_test_util.h"
#include "test_util.h"
#include "tools_test_util.h"

using testutil::kHintTail;
using testutil::kPlainTail;
using testutil::printedError;
using testutil::runProgram;
using testutil::TempDir;
using testutil::writeFile;

namespace {

const char* const kPh =
    "<?xml version=\"1.0\"?>\n<tarvex>\n<ph>\n<states>2</states>\n<d0>-1 1\n0 -2\n</d0>\n<pi>1 0</pi>\n</ph>\n"
    "</tarvex>\n";

struct KeptCase {
    const char* name;
    const char* prog;
    std::vector<std::string> args;
    const char* message;
    const char* tail;
    const char* printedBefore;  // what the program prints before the error
};

class InputKept : public ::testing::TestWithParam<KeptCase> {};

TEST_P(InputKept, AnOutputThatIsAnInputIsRefused) {
    const KeptCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("t.txt"), "5\na 1\nb 2\na 3\nb 4\na 5\n");
    writeFile(dir.file("ph.xml"), kPh);
    ASSERT_EQ(symlink("ph.xml", dir.file("link.xml").c_str()), 0);
    const std::map<std::string, std::string> before = testutil::folderSnapshot(dir.path());
    const testutil::RunResult r = runProgram(c.prog, c.args, dir.path());
    EXPECT_EQ(r.status, 1);
    const std::string head = c.printedBefore;
    ASSERT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
    EXPECT_TRUE(printedError(r.out.substr(head.size()), "frontend", c.message, c.tail));
    EXPECT_EQ(testutil::folderSnapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, InputKept,
    ::testing::Values(
        KeptCase{"ketrel", "ketrel", {"t.txt", "2", "t.txt"}, "The output file t.txt would overwrite the trace file.",
                 kPlainTail, ""},
        KeptCase{"ketrel_other_spelling", "ketrel", {"t.txt", "2", "./t.txt"},
                 "The output file ./t.txt would overwrite the trace file.", kPlainTail, ""},
        KeptCase{"pallow", "pallow", {"ph.xml", "ph.xml"}, "The output file ph.xml would overwrite the input file.",
                 kPlainTail, ""},
        KeptCase{"pallow_link", "pallow", {"ph.xml", "link.xml"},
                 "The output file link.xml would overwrite the input file.", kPlainTail, ""},
        KeptCase{"sarnet", "sarnet", {"-paramfile=ph.xml", "-trace=ph.xml"},
                 "The trace file ph.xml would overwrite the model file.", kHintTail, ""},
        KeptCase{"sarnet_model_key_link", "sarnet", {"-model=ph.xml", "-trace=link.xml", "-observations=5"},
                 "The trace file link.xml would overwrite the model file.", kHintTail, ""}),
    testutil::CaseName());

TEST(OutputFailure, UsageAndHelpThatCannotBeWrittenEndWithStatusOne) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this machine";
    TempDir dir;
    struct Case {
        const char* prog;
        std::vector<std::string> args;
    };
    // The help of each program, the help of the "-key=value" programs asked
    // for by no argument, and the usage line of the positional ones.
    const std::vector<Case> cases = {
        {"quillon", {"--help"}}, {"orbelt", {"-h"}},   {"sarnet", {"--help"}}, {"dunmere", {"--help"}},
        {"ketrel", {"--help"}},  {"pallow", {"-h"}},   {"quillon", {}},        {"sarnet", {}},
        {"dunmere", {}},         {"ketrel", {"t.txt"}}, {"pallow", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prog) + (c.args.empty() ? "" : " " + c.args[0]));
        const testutil::RunResult r = testutil::runProgramWithStdout(c.prog, c.args, dir.path(), "/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error writing to standard output.\n");
        EXPECT_EQ(runProgram(c.prog, c.args, dir.path()).status, 0);
    }
    EXPECT_EQ(testutil::filesIn(dir.path()), std::set<std::string>());
}

TEST(OutputFailure, APipeWhoseReaderHasGoneIsAFailedWriteInEveryProgram) {
    // Each run prints and ends with status 0 on a file; on a pipe without a
    // reader (`prog ... | head -c1` once head has ended) the first write
    // fails, and the program says so on standard error and ends with status
    // 1 instead of dying by the signal (status 141 in a shell). ketrel and
    // pallow print nothing on success: their help and usage line are used.
    struct Case {
        const char* name;
        const char* prog;
        std::map<std::string, std::string> inputs;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"quillon", "quillon", {{"t.txt", "1\n2\n4\n3\n"}}, {"-trace=t.txt", "-autocorrelation=1"}},
        {"orbelt", "orbelt",
         {{"t.txt", "1\n2\n4\n3\n"},
          {"u.xml", "<?xml version=\"1.0\"?>\n<tarvex>\n<dist>\n<uniformdist>\n<a>0</a>\n<b>1</b>\n"
                    "</uniformdist>\n</dist>\n</tarvex>\n"}},
         {"-trace=t.txt", "-traceFormat=0", "-dist=u.xml", "-ac=1", "-p=1", "-q=0", "-plot=0"}},
        {"sarnet", "sarnet", {{"ph.xml", kPh}}, {"-paramfile=ph.xml", "-trace=out.txt", "-observations=5"}},
        {"dunmere", "dunmere",
         {{"m.d0_vok", "1\n1\n0\n2\n0 -1.0e+00\n0 -2.0e+00\n\n\n"},
          {"m.pi_vok", "1\n2\n0.5\n0.5\n"},
          {"m.acorr", "1\n0.045454545454545456\n"}},
         {"m"}},
        {"ketrel help", "ketrel", {}, {"--help"}},
        {"ketrel usage", "ketrel", {}, {"t.txt"}},
        {"pallow help", "pallow", {}, {"-h"}},
        {"pallow usage", "pallow", {}, {}},
        {"Keldrun", "Keldrun", {{"u.moments", "1 1"}, {"u.pi_in", "1 1"}, {"u.lambda_in", "1 1"}}, {"u", "1", "0"}},
        {"Varnholt", "Varnholt",
         {{"aph.pi_out", "2\n5.000000000000e-01\n5.000000000000e-01\n"},
          {"aph.d0_out", "1\n\n0\n2\n\n1  -1.000000000000e+00\n1 1.000000000000e+00\n0  -2.000000000000e+00\n"}},
         {"aph"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& input : c.inputs) writeFile(dir.file(input.first), input.second);
        const testutil::RunResult printed = runProgram(c.prog, c.args, dir.path());
        EXPECT_EQ(printed.status, 0) << printed.out;
        EXPECT_FALSE(printed.out.empty());
        const testutil::RunResult r = testutil::runProgramWithClosedPipe(c.prog, c.args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error writing to standard output.\n");
    }
}

// ---- output names that cannot be used ----

// Where a case puts the outputs of a run, named by NAME (an output file or
// a prefix).
enum class Place {
    Plain,          // NAME "out" in the working folder: the run ends well
    TooLong,        // NAME of `length` bytes in the working folder
    PathTooLong,    // "./" repeated before a short name, `length` bytes in all
    MissingFolder,  // "missing/out"
    ThroughFile,    // "file/out", where "file" is a regular file
    FolderInPlace,  // "out", with a folder in place of the first output named
    NoRight,        // "ro/out", "ro" a folder without the right to write in it
};

// A run of a program whose outputs are named by NAME: in the inputs (name,
// text) and the arguments "@" stands for NAME; the inputs that hold it lie
// beside the outputs. `before` is what a library program prints before the
// error (with "@" for NAME too); `tail` what follows it, null for the C
// tools, which report on standard error.
struct NamedRun {
    const char* prog;
    std::vector<std::pair<std::string, std::string>> inputs;
    std::vector<std::string> args;
    const char* before;
    const char* tail;
};

const char* const kTrace = "4\n1\n2\n4\n3\n";
const char* const kUniform =
    "<?xml version=\"1.0\"?>\n<tarvex>\n<dist>\n<uniformdist>\n<a>0</a>\n<b>1</b>\n</uniformdist>\n</dist>\n"
    "</tarvex>\n";

const std::map<std::string, NamedRun> kNamedRuns = {
    {"orbelt",
     {"orbelt", {{"t.txt", kTrace}, {"u.xml", kUniform}},
      {"-trace=t.txt", "-dist=u.xml", "-ac=1", "-p=1", "-q=0", "-output=@"}, "", kHintTail}},
    // The word in the trace would be named on a warning line once the trace
    // is read: the error alone shows that the names come first.
    {"quillon", {"quillon", {{"@.txt", "1\n2\nword\n4\n3\n"}}, {"-trace=@.txt", "-output=1", "-autocorrelation=2"},
                 "", kHintTail}},
    {"sarnet", {"sarnet", {{"ph.xml", kPh}}, {"-paramfile=ph.xml", "-trace=@", "-observations=5"}, "", kHintTail}},
    {"pallow", {"pallow", {{"ph.xml", kPh}}, {"ph.xml", "@"}, "", kPlainTail}},
    {"ketrel", {"ketrel", {{"t.txt", "5\na 1\nb 2\na 3\nb 4\na 5\n"}}, {"t.txt", "1", "@"}, "", kPlainTail}},
    {"dunmere",
     {"dunmere",
      {{"@.d0_vok", "1\n1\n0\n2\n0 -1.0e+00\n0 -2.0e+00\n\n\n"},
       {"@.pi_vok", "1\n2\n0.5\n0.5\n"},
       {"@.acorr", "1\n0.045454545454545456\n"}},
      {"@"}, "D0: @.d0_vok\npi: @.pi_vok\nautocorr: @.acorr\nweights: @.aweights\noutput: @.map_acorr\n",
      kPlainTail}},
    {"Keldrun", {"Keldrun", {{"@.moments", "1 1"}, {"@.pi_in", "1 1"}, {"@.lambda_in", "1 1"}}, {"@", "1", "0"}, "",
                 nullptr}},
    {"Varnholt",
     {"Varnholt",
      {{"@.pi_out", "2\n5.000000000000e-01\n5.000000000000e-01\n"},
       {"@.d0_out", "1\n\n0\n2\n\n1  -1.000000000000e+00\n1 1.000000000000e+00\n0  -2.000000000000e+00\n"}},
      {"@"}, "", nullptr}},
};

std::string replaced(std::string text, const std::string& name) {
    for (std::string::size_type at = text.find('@'); at != std::string::npos; at = text.find('@', at + name.size()))
        text.replace(at, 1, name);
    return text;
}

struct NameCase {
    const char* name;
    const char* program;  // a key of kNamedRuns
    Place place;
    std::size_t length;  // the length of NAME for TooLong and PathTooLong
    // The files named in the report, as suffixes of NAME: the first output
    // that cannot be used (Keldrun names every one).
    std::vector<std::string> named;
    const char* reason;
};

class OutputNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(OutputNames, AnUnusableNameEndsTheRunBeforeAnyWorkAndNothingIsWritten) {
    const NameCase& c = GetParam();
    const NamedRun& run = kNamedRuns.at(c.program);
    TempDir dir;
    // NAME as the program gets it, and as this test reaches the same files.
    std::string name = "out";
    std::string reached = name;
    switch (c.place) {
        case Place::Plain:
            break;
        case Place::TooLong:
            name = reached = std::string(c.length, 'n');
            break;
        case Place::PathTooLong: {
            // The system limits a path to 4095 bytes however it is spelled:
            // "./" repeated before the name makes it that long. The files
            // themselves fit, but not the hidden files of their writes
            // (".NAME.XXXXXX", 8 bytes more).
            reached = c.length % 2 == 1 ? "out" : "outs";
            name = testutil::spelledLong(c.length, "out", "outs");
            ASSERT_EQ(name.size(), c.length);
            break;
        }
        case Place::MissingFolder:
            name = reached = "missing/out";
            break;
        case Place::ThroughFile:
            writeFile(dir.file("file"), "a file\n");
            name = reached = "file/out";
            break;
        case Place::FolderInPlace:
            ASSERT_EQ(mkdir(dir.file(name + c.named.front()).c_str(), 0755), 0);
            break;
        case Place::NoRight:
            ASSERT_EQ(mkdir(dir.file("ro").c_str(), 0755), 0);
            name = reached = "ro/out";
            break;
    }
    for (const auto& input : run.inputs) writeFile(dir.file(replaced(input.first, reached)), input.second);
    std::vector<std::string> args;
    for (const std::string& a : run.args) args.push_back(replaced(a, name));

    testutil::RunResult r;
    if (c.place == Place::NoRight) {
        ASSERT_EQ(chmod(dir.file("ro").c_str(), 0555), 0);
        // Root may write anyway: it runs the program as the user nobody.
        const bool root = geteuid() == 0;
        if (!root && access(dir.file("ro").c_str(), W_OK) == 0) GTEST_SKIP() << "this user may write in any folder";
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        const auto before = testutil::treeOf(dir.path());
        r = root ? testutil::runProgramAsUser(run.prog, args, dir.path(), 65534, 65534)
                 : runProgram(run.prog, args, dir.path());
        EXPECT_EQ(testutil::treeOf(dir.path()), before);
        ASSERT_EQ(chmod(dir.file("ro").c_str(), 0755), 0);
        if (root && (r.status == 126 || r.status == 127)) GTEST_SKIP() << "cannot run the program as nobody";
    } else {
        const auto before = testutil::treeOf(dir.path());
        r = runProgram(run.prog, args, dir.path());
        if (c.place == Place::Plain) {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_NE(testutil::treeOf(dir.path()), before);
            for (const auto& file : testutil::treeOf(dir.path())) EXPECT_NE(file.first[0], '.') << file.first;
            return;
        }
        EXPECT_EQ(testutil::treeOf(dir.path()), before);
    }

    if (run.tail != nullptr) {
        EXPECT_EQ(r.status, 1);
        const std::string printedBefore = replaced(run.before, name);
        ASSERT_EQ(r.out.compare(0, printedBefore.size(), printedBefore), 0) << r.out;
        EXPECT_TRUE(printedError(r.out.substr(printedBefore.size()), "misc_file",
                                 "Cannot write the file \"" + name + c.named.front() + "\": " + c.reason + ".",
                                 run.tail));
    } else if (std::string(run.prog) == "Keldrun") {
        EXPECT_EQ(r.status, 255);
        std::string lines;
        for (const std::string& suffix : c.named) lines += "Can not open output file " + name + suffix + "\n";
        EXPECT_EQ(r.err, lines);
        EXPECT_EQ(r.out.find("Initial evaluation"), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, " Can't open output file " + name + c.named.front() + "\nSTOP EXECUTION\n");
        EXPECT_EQ(r.out, "");
    }
}

const char* const kTooLong = "the name is too long";
const char* const kNoFolder = "the folder does not exist";
const char* const kNotAFolder = "a part of its path is not a folder";
const char* const kIsAFolder = "it is a folder";
const char* const kNoRight = "no right to write in its folder";

// The lengths: a name or prefix as long as its inputs' names allow (255
// bytes at most) makes the first output named too long; a path as long as
// the longest output allows (4095 bytes) leaves no room for the hidden
// file of the first output named. orbelt's 240-byte name fits the model and
// the scripts but not the data files of the distribution plots.
INSTANTIATE_TEST_SUITE_P(
    Programs, OutputNames,
    ::testing::Values(
        NameCase{"orbelt_plain", "orbelt", Place::Plain, 0, {}, ""},
        NameCase{"orbelt_too_long", "orbelt", Place::TooLong, 256, {""}, kTooLong},
        NameCase{"orbelt_plot_data_too_long", "orbelt", Place::TooLong, 240, {".plot.pdf_Trace_0.dat"}, kTooLong},
        NameCase{"orbelt_hidden_too_long", "orbelt", Place::PathTooLong, 4074, {".plot.pdf_Trace_0.dat"}, kTooLong},
        NameCase{"orbelt_missing_folder", "orbelt", Place::MissingFolder, 0, {""}, kNoFolder},
        NameCase{"orbelt_through_file", "orbelt", Place::ThroughFile, 0, {""}, kNotAFolder},
        NameCase{"orbelt_folder", "orbelt", Place::FolderInPlace, 0, {""}, kIsAFolder},
        NameCase{"orbelt_no_right", "orbelt", Place::NoRight, 0, {""}, kNoRight},
        NameCase{"quillon_plain", "quillon", Place::Plain, 0, {}, ""},
        NameCase{"quillon_too_long", "quillon", Place::TooLong, 251, {".moments"}, kTooLong},
        NameCase{"quillon_hidden_too_long", "quillon", Place::PathTooLong, 4086, {".moments"}, kTooLong},
        NameCase{"quillon_folder", "quillon", Place::FolderInPlace, 0, {".jweights"}, kIsAFolder},
        NameCase{"quillon_no_right", "quillon", Place::NoRight, 0, {".moments"}, kNoRight},
        NameCase{"sarnet_plain", "sarnet", Place::Plain, 0, {}, ""},
        NameCase{"sarnet_too_long", "sarnet", Place::TooLong, 256, {""}, kTooLong},
        NameCase{"sarnet_hidden_too_long", "sarnet", Place::PathTooLong, 4095, {""}, kTooLong},
        NameCase{"sarnet_missing_folder", "sarnet", Place::MissingFolder, 0, {""}, kNoFolder},
        NameCase{"sarnet_through_file", "sarnet", Place::ThroughFile, 0, {""}, kNotAFolder},
        NameCase{"sarnet_folder", "sarnet", Place::FolderInPlace, 0, {""}, kIsAFolder},
        NameCase{"sarnet_no_right", "sarnet", Place::NoRight, 0, {""}, kNoRight},
        NameCase{"pallow_plain", "pallow", Place::Plain, 0, {}, ""},
        NameCase{"pallow_too_long", "pallow", Place::TooLong, 256, {""}, kTooLong},
        NameCase{"pallow_hidden_too_long", "pallow", Place::PathTooLong, 4094, {""}, kTooLong},
        NameCase{"pallow_missing_folder", "pallow", Place::MissingFolder, 0, {""}, kNoFolder},
        NameCase{"pallow_through_file", "pallow", Place::ThroughFile, 0, {""}, kNotAFolder},
        NameCase{"pallow_folder", "pallow", Place::FolderInPlace, 0, {""}, kIsAFolder},
        NameCase{"pallow_no_right", "pallow", Place::NoRight, 0, {""}, kNoRight},
        NameCase{"ketrel_plain", "ketrel", Place::Plain, 0, {}, ""},
        NameCase{"ketrel_too_long", "ketrel", Place::TooLong, 256, {""}, kTooLong},
        NameCase{"ketrel_hidden_too_long", "ketrel", Place::PathTooLong, 4088, {""}, kTooLong},
        NameCase{"ketrel_missing_folder", "ketrel", Place::MissingFolder, 0, {""}, kNoFolder},
        NameCase{"ketrel_through_file", "ketrel", Place::ThroughFile, 0, {""}, kNotAFolder},
        NameCase{"ketrel_folder", "ketrel", Place::FolderInPlace, 0, {""}, kIsAFolder},
        NameCase{"ketrel_no_right", "ketrel", Place::NoRight, 0, {""}, kNoRight},
        NameCase{"dunmere_plain", "dunmere", Place::Plain, 0, {}, ""},
        NameCase{"dunmere_too_long", "dunmere", Place::TooLong, 248, {".map_acorr"}, kTooLong},
        NameCase{"dunmere_hidden_too_long", "dunmere", Place::PathTooLong, 4085, {".map_acorr"}, kTooLong},
        NameCase{"dunmere_folder", "dunmere", Place::FolderInPlace, 0, {".map_model"}, kIsAFolder},
        NameCase{"dunmere_no_right", "dunmere", Place::NoRight, 0, {".map_acorr"}, kNoRight},
        NameCase{"Keldrun_plain", "Keldrun", Place::Plain, 0, {}, ""},
        NameCase{"Keldrun_too_long", "Keldrun", Place::TooLong, 245, {".lambda_out"}, ""},
        NameCase{"Keldrun_hidden_too_long", "Keldrun", Place::PathTooLong, 4084, {".lambda_out", ".pi_out", ".d0_out"},
                 ""},
        NameCase{"Keldrun_folder", "Keldrun", Place::FolderInPlace, 0, {".d0_out"}, ""},
        NameCase{"Keldrun_no_right", "Keldrun", Place::NoRight, 0, {".lambda_out", ".pi_out", ".d0_out"}, ""},
        NameCase{"Varnholt_plain", "Varnholt", Place::Plain, 0, {}, ""},
        NameCase{"Varnholt_hidden_too_long", "Varnholt", Place::PathTooLong, 4088, {".d0_vok"}, ""},
        NameCase{"Varnholt_folder", "Varnholt", Place::FolderInPlace, 0, {".pi_vok"}, ""},
        NameCase{"Varnholt_no_right", "Varnholt", Place::NoRight, 0, {".d0_vok"}, ""}),
    testutil::CaseName());

}  // namespace
