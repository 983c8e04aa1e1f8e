// What every library program does alike, run end to end: an output file that
// is one of the program's inputs (by its name or through a link) is refused
// before any work, leaving every file as it was; a usage line or help that
// cannot be written ends with status 1, as a run does; and a standard output
// on a pipe whose reader has gone is a failed write in every program, not
// the end of the program by SIGPIPE; and an output name that cannot be used
// ends the run before any work, writing no file at all. In every program,
// the APH tools too: two outputs of a run that are one file, or an output
// that is an input, are refused before the work, naming both; and an output
// whose write fails (a link to a full device) is named with the cause.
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
        KeptCase{"ketrel", "ketrel", {"t.txt", "2", "t.txt"},
                 "The output file t.txt would overwrite the trace file t.txt.",
                 kPlainTail, ""},
        KeptCase{"ketrel_other_spelling", "ketrel", {"t.txt", "2", "./t.txt"},
                 "The output file ./t.txt would overwrite the trace file t.txt.", kPlainTail, ""},
        KeptCase{"pallow", "pallow", {"ph.xml", "ph.xml"},
                 "The output file ph.xml would overwrite the input file ph.xml.",
                 kPlainTail, ""},
        KeptCase{"pallow_link", "pallow", {"ph.xml", "link.xml"},
                 "The output file link.xml would overwrite the input file ph.xml.", kPlainTail, ""},
        KeptCase{"sarnet", "sarnet", {"-paramfile=ph.xml", "-trace=ph.xml"},
                 "The trace file ph.xml would overwrite the model file ph.xml.", kHintTail, ""},
        KeptCase{"sarnet_model_key_link", "sarnet", {"-model=ph.xml", "-trace=link.xml", "-observations=5"},
                 "The trace file link.xml would overwrite the model file ph.xml.", kHintTail, ""}),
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
        // The same words on standard error, for each output that cannot be used.
        EXPECT_EQ(r.status, 255);
        std::string lines;
        for (const std::string& suffix : c.named)
            lines += "Cannot write the file \"" + name + suffix + "\": " + c.reason + ".\n";
        EXPECT_EQ(r.err, lines);
        EXPECT_EQ(r.out.find("Initial evaluation"), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "Cannot write the file \"" + name + c.named.front() + "\": " + c.reason +
                             ".\nSTOP EXECUTION\n");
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
        NameCase{"Keldrun_too_long", "Keldrun", Place::TooLong, 245, {".lambda_out"}, kTooLong},
        NameCase{"Keldrun_hidden_too_long", "Keldrun", Place::PathTooLong, 4084, {".lambda_out", ".pi_out", ".d0_out"},
                 kTooLong},
        NameCase{"Keldrun_folder", "Keldrun", Place::FolderInPlace, 0, {".d0_out"}, kIsAFolder},
        NameCase{"Keldrun_no_right", "Keldrun", Place::NoRight, 0, {".lambda_out", ".pi_out", ".d0_out"}, kNoRight},
        NameCase{"Varnholt_plain", "Varnholt", Place::Plain, 0, {}, ""},
        NameCase{"Varnholt_hidden_too_long", "Varnholt", Place::PathTooLong, 4088, {".d0_vok"}, kTooLong},
        NameCase{"Varnholt_folder", "Varnholt", Place::FolderInPlace, 0, {".pi_vok"}, kIsAFolder},
        NameCase{"Varnholt_no_right", "Varnholt", Place::NoRight, 0, {".d0_vok"}, kNoRight}),
    testutil::CaseName());

// ---- outputs that are one file, with each other or with an input ----

// How a case makes a name lead to another file before the run.
enum class Made {
    Symbolic,  // a symbolic link whose text is `target` (which need not exist)
    Hard,      // a hard link of `target`, written first as a previous result when not there
};

struct Link {
    Made made;
    std::string name;
    std::string target;
};

struct OneFileCase {
    const char* name;
    const char* program;             // a key of kNamedRuns, run with NAME "o.out"
    std::vector<Link> links;         // "@" stands for NAME
    std::vector<std::string> args;   // the run's own (kNamedRuns) when empty; "@" for NAME
    const char* module;              // of a library program's error (null for the C tools)
    const char* message;             // "@" for NAME
};

class OneFile : public ::testing::TestWithParam<OneFileCase> {};

// A run whose outputs include two names of one file (a link from one to the
// other, a hard link, two paths to one name not there yet), or an output that
// is one of its inputs, is refused before the work, naming both, and writes
// nothing: every file, link and folder stays as it was.
TEST_P(OneFile, TwoFilesOfARunThatAreOneAreRefusedBeforeAnyWork) {
    const OneFileCase& c = GetParam();
    const NamedRun& run = kNamedRuns.at(c.program);
    const std::string name = "o.out";
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
    for (const auto& input : run.inputs) writeFile(dir.file(replaced(input.first, name)), input.second);
    for (const Link& l : c.links) {
        const std::string linkName = dir.file(replaced(l.name, name)), target = replaced(l.target, name);
        if (l.made == Made::Symbolic) {
            ASSERT_EQ(symlink(target.c_str(), linkName.c_str()), 0) << linkName;
        } else {
            if (!testutil::fileExists(dir.file(target))) writeFile(dir.file(target), "previous result\n");
            ASSERT_EQ(link(dir.file(target).c_str(), linkName.c_str()), 0) << linkName;
        }
    }
    std::vector<std::string> args;
    for (const std::string& a : c.args.empty() ? run.args : c.args) args.push_back(replaced(a, name));
    const auto before = testutil::treeOf(dir.path());
    const testutil::RunResult r = runProgram(run.prog, args, dir.path());
    const std::string message = replaced(c.message, name);
    if (c.module != nullptr) {
        EXPECT_EQ(r.status, 1);
        const std::string printedBefore = c.args.empty() ? replaced(run.before, name) : std::string();
        ASSERT_EQ(r.out.compare(0, printedBefore.size(), printedBefore), 0) << r.out;
        EXPECT_TRUE(printedError(r.out.substr(printedBefore.size()), c.module, message, run.tail));
    } else if (std::string(run.prog) == "Keldrun") {
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, message + "\n");
        EXPECT_EQ(r.out.find("Initial evaluation"), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, message + "\nSTOP EXECUTION\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(testutil::treeOf(dir.path()), before);
}

// Two outputs that lead to one device (links to /dev/null) are written in
// place one after the other and undo nothing of each other: the run goes
// on, and writes the outputs that are files.
TEST(OneFile, OutputsThatLeadToOneDeviceAreWrittenInPlace) {
    struct Case {
        const char* program;
        std::vector<std::string> discarded;  // linked to /dev/null; "@" for NAME
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {"quillon", {"@.jmoments", "@.jweights"}, {"@.moments", "@.weights", "@.acorr", "@.aweights"}},
        {"dunmere", {"@.map_acorr", "@.map_model"}, {}},
        {"Keldrun", {"@.lambda_out", "@.d0_out"}, {"@.pi_out"}},
        {"Varnholt", {"@.d0_vok", "@.pi_vok"}, {}},
    };
    const std::string name = "o.out";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const NamedRun& run = kNamedRuns.at(c.program);
        TempDir dir;
        for (const auto& input : run.inputs) writeFile(dir.file(replaced(input.first, name)), input.second);
        for (const std::string& link : c.discarded)
            ASSERT_EQ(symlink("/dev/null", dir.file(replaced(link, name)).c_str()), 0);
        std::vector<std::string> args;
        for (const std::string& a : run.args) args.push_back(replaced(a, name));
        const testutil::RunResult r = runProgram(run.prog, args, dir.path());
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        for (const std::string& file : c.written) EXPECT_TRUE(testutil::fileExists(dir.file(replaced(file, name)))) << file;
    }
}

const char* const kOutputs = "misc_file";
const char* const kInput = "frontend";

INSTANTIATE_TEST_SUITE_P(
    Programs, OneFile,
    ::testing::Values(
        OneFileCase{"orbelt_symbolic", "orbelt", {{Made::Symbolic, "@.plot.ac", "@"}}, {}, kOutputs,
                    "The outputs \"@\" and \"@.plot.ac\" are one file."},
        OneFileCase{"orbelt_hard", "orbelt", {{Made::Hard, "@.plot.cdf", "@"}}, {}, kOutputs,
                    "The outputs \"@\" and \"@.plot.cdf\" are one file."},
        // The autocorrelations' data file is checked after the scripts and
        // pictures: it is named second.
        OneFileCase{"orbelt_two_paths", "orbelt", {{Made::Symbolic, "@.plot.ac.dat", "d/../@.plot.pdf.pdf"}}, {},
                    kOutputs, "The outputs \"@.plot.pdf.pdf\" and \"@.plot.ac.dat\" are one file."},
        OneFileCase{"orbelt_data_file_a_hard_link_of_the_trace", "orbelt",
                    {{Made::Hard, "@.plot.pdf_Trace_0.dat", "t.txt"}}, {}, kInput,
                    "The plot file @.plot.pdf_Trace_0.dat would overwrite the trace file t.txt."},
        OneFileCase{"quillon_symbolic", "quillon", {{Made::Symbolic, "@.weights", "@.moments"}}, {}, kOutputs,
                    "The outputs \"@.moments\" and \"@.weights\" are one file."},
        OneFileCase{"quillon_hard", "quillon", {{Made::Hard, "@.aweights", "@.acorr"}}, {}, kOutputs,
                    "The outputs \"@.acorr\" and \"@.aweights\" are one file."},
        OneFileCase{"quillon_two_paths", "quillon", {{Made::Symbolic, "@.jmoments", "d/../@.jweights"}}, {},
                    kOutputs, "The outputs \"@.jmoments\" and \"@.jweights\" are one file."},
        OneFileCase{"sarnet_symbolic", "sarnet", {{Made::Symbolic, "@", "ph.xml"}}, {}, kInput,
                    "The trace file @ would overwrite the model file ph.xml."},
        OneFileCase{"sarnet_hard", "sarnet", {{Made::Hard, "@", "ph.xml"}}, {}, kInput,
                    "The trace file @ would overwrite the model file ph.xml."},
        // A model file that is not there, named by another path than the
        // trace: refused as one file before it is read.
        OneFileCase{"sarnet_two_paths", "sarnet", {}, {"-paramfile=d/../@", "-trace=@"}, kInput,
                    "The trace file @ would overwrite the model file d/../@."},
        OneFileCase{"pallow_symbolic", "pallow", {{Made::Symbolic, "@", "ph.xml"}}, {}, kInput,
                    "The output file @ would overwrite the input file ph.xml."},
        OneFileCase{"pallow_hard", "pallow", {{Made::Hard, "@", "ph.xml"}}, {}, kInput,
                    "The output file @ would overwrite the input file ph.xml."},
        OneFileCase{"pallow_two_paths", "pallow", {}, {"d/../@", "@"}, kInput,
                    "The output file @ would overwrite the input file d/../@."},
        OneFileCase{"ketrel_symbolic", "ketrel", {{Made::Symbolic, "@", "t.txt"}}, {}, kInput,
                    "The output file @ would overwrite the trace file t.txt."},
        OneFileCase{"ketrel_hard", "ketrel", {{Made::Hard, "@", "t.txt"}}, {}, kInput,
                    "The output file @ would overwrite the trace file t.txt."},
        OneFileCase{"ketrel_two_paths", "ketrel", {}, {"d/../@", "1", "@"}, kInput,
                    "The output file @ would overwrite the trace file d/../@."},
        OneFileCase{"dunmere_symbolic", "dunmere", {{Made::Symbolic, "@.map_model", "@.map_acorr"}}, {}, kOutputs,
                    "The outputs \"@.map_acorr\" and \"@.map_model\" are one file."},
        OneFileCase{"dunmere_hard", "dunmere", {{Made::Hard, "@.map_model", "@.map_acorr"}}, {}, kOutputs,
                    "The outputs \"@.map_acorr\" and \"@.map_model\" are one file."},
        OneFileCase{"dunmere_two_paths", "dunmere", {{Made::Symbolic, "@.map_acorr", "d/../@.map_model"}}, {},
                    kOutputs, "The outputs \"@.map_acorr\" and \"@.map_model\" are one file."},
        // The weights are not there: the link would make them of the MAP.
        OneFileCase{"dunmere_link_to_the_missing_weights", "dunmere",
                    {{Made::Symbolic, "@.map_acorr", "@.aweights"}}, {}, kInput,
                    "The output file @.map_acorr would overwrite the input file @.aweights."},
        OneFileCase{"Keldrun_symbolic", "Keldrun", {{Made::Symbolic, "@.lambda_out", "@.pi_out"}}, {}, nullptr,
                    "The outputs \"@.lambda_out\" and \"@.pi_out\" are one file."},
        OneFileCase{"Keldrun_hard", "Keldrun", {{Made::Hard, "@.d0_out", "@.pi_out"}}, {}, nullptr,
                    "The outputs \"@.pi_out\" and \"@.d0_out\" are one file."},
        OneFileCase{"Keldrun_two_paths", "Keldrun", {{Made::Symbolic, "@.d0_out", "d/../@.lambda_out"}}, {},
                    nullptr, "The outputs \"@.lambda_out\" and \"@.d0_out\" are one file."},
        OneFileCase{"Keldrun_input_symbolic", "Keldrun", {{Made::Symbolic, "@.d0_out", "@.moments"}}, {}, nullptr,
                    "The output file @.d0_out would overwrite the input file @.moments."},
        OneFileCase{"Keldrun_input_hard", "Keldrun", {{Made::Hard, "@.pi_out", "@.pi_in"}}, {}, nullptr,
                    "The output file @.pi_out would overwrite the input file @.pi_in."},
        OneFileCase{"Varnholt_symbolic", "Varnholt", {{Made::Symbolic, "@.pi_vok", "@.d0_vok"}}, {}, nullptr,
                    "The outputs \"@.d0_vok\" and \"@.pi_vok\" are one file."},
        OneFileCase{"Varnholt_hard", "Varnholt", {{Made::Hard, "@.pi_vok", "@.d0_vok"}}, {}, nullptr,
                    "The outputs \"@.d0_vok\" and \"@.pi_vok\" are one file."},
        OneFileCase{"Varnholt_two_paths", "Varnholt", {{Made::Symbolic, "@.d0_vok", "d/../@.pi_vok"}}, {}, nullptr,
                    "The outputs \"@.d0_vok\" and \"@.pi_vok\" are one file."},
        OneFileCase{"Varnholt_input_symbolic", "Varnholt", {{Made::Symbolic, "@.pi_vok", "@.pi_out"}}, {}, nullptr,
                    "The output file @.pi_vok would overwrite the input file @.pi_out."},
        OneFileCase{"Varnholt_input_hard", "Varnholt", {{Made::Hard, "@.d0_vok", "@.d0_out"}}, {}, nullptr,
                    "The output file @.d0_vok would overwrite the input file @.d0_out."}),
    testutil::CaseName());

// ---- a write that fails ----

// A gnuplot stand-in (shell built-ins only) that draws a whole pdf picture
// into the file its script's output line names.
const char* const kDrawingGnuplot =
    "#!/bin/sh\n"
    "while IFS= read -r line; do\n"
    "  case \"$line\" in 'set output \"'*) out=${line#set output \\\"}; out=${out%\\\"};; esac\n"
    "done < \"$1\"\n"
    "printf '%%PDF-1.4\\nxref\\n0 1\\n0000000000 65535 f \\ntrailer\\n<< /Size 1 >>\\nstartxref\\n9\\n%%%%EOF\\n' "
    "> \"$out\"\n";

struct FullCase {
    const char* name;
    const char* program;  // a key of kNamedRuns, run with NAME "o.out"
    const char* full;     // the output ("@" for NAME) made a link to /dev/full
    const char* module;   // of a library program's error (null for the C tools)
};

class FullDevice : public ::testing::TestWithParam<FullCase> {};

// An output that is a link to a full device: its write fails with ENOSPC
// and the run ends naming the file and the cause, "Cannot write the file
// "NAME": no space left on device.", with status 1 (a library program, on
// standard output) or 255 (Keldrun on standard error, Varnholt there with
// "STOP EXECUTION"). The link stays and no hidden file is left.
TEST_P(FullDevice, AWriteThatFailsNamesTheFileAndTheCause) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this machine";
    const FullCase& c = GetParam();
    const NamedRun& run = kNamedRuns.at(c.program);
    const std::string name = "o.out";
    TempDir dir;
    TempDir bin;
    writeFile(bin.file("gnuplot"), kDrawingGnuplot);
    ASSERT_EQ(chmod(bin.file("gnuplot").c_str(), 0755), 0);
    for (const auto& input : run.inputs) writeFile(dir.file(replaced(input.first, name)), input.second);
    const std::string full = replaced(c.full, name);
    ASSERT_EQ(symlink("/dev/full", dir.file(full).c_str()), 0);
    std::vector<std::string> args;
    for (const std::string& a : run.args) args.push_back(replaced(a, name));
    const testutil::RunResult r = runProgram(run.prog, args, dir.path(), {"PATH=" + bin.path()});
    const std::string message = "Cannot write the file \"" + full + "\": no space left on device.";
    if (c.module != nullptr) {
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(printedError(r.out, c.module, message, run.tail, false));
    } else if (std::string(run.prog) == "Keldrun") {
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, message + "\n");
    } else {
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, message + "\nSTOP EXECUTION\n");
    }
    char target[32] = {0};
    ASSERT_GT(readlink(dir.file(full).c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), "/dev/full");
    for (const auto& file : testutil::treeOf(dir.path())) EXPECT_NE(file.first[0], '.') << file.first;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, FullDevice,
    ::testing::Values(
        // orbelt's fitted model is an ARTA on the uniform marginal.
        FullCase{"orbelt_model", "orbelt", "@", "arta"},
        FullCase{"orbelt_script", "orbelt", "@.plot.ac", "plotter"},
        FullCase{"orbelt_data_file", "orbelt", "@.plot.pdf_ARTA_1.dat", "plotter"},
        FullCase{"orbelt_picture", "orbelt", "@.plot.cdf.pdf", "plotter"},
        FullCase{"quillon_moments", "quillon", "@.moments", "trace"},
        FullCase{"quillon_last_weights", "quillon", "@.aweights", "trace"},
        FullCase{"sarnet", "sarnet", "@", "trace"},
        FullCase{"pallow", "pallow", "@", "ph"},
        FullCase{"ketrel", "ketrel", "@", "mmep"},
        FullCase{"dunmere_matrices", "dunmere", "@.map_acorr", "main_dunmere"},
        FullCase{"dunmere_model", "dunmere", "@.map_model", "mep_structs"},
        FullCase{"Keldrun_first", "Keldrun", "@.lambda_out", nullptr},
        FullCase{"Keldrun_matrix", "Keldrun", "@.d0_out", nullptr},
        FullCase{"Varnholt_matrix", "Varnholt", "@.d0_vok", nullptr},
        FullCase{"Varnholt_vector", "Varnholt", "@.pi_vok", nullptr}),
    testutil::CaseName());

}  // namespace
