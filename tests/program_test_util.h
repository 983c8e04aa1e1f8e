// Helpers of the end-to-end tests of the library programs and the C tools:
// recognising a printed error, comparing texts whose numbers come from a
// numerical search, a number in a printf format, listing the files a run
// left in a folder, checking the usage and help runs, and naming the cases
// of a parameterised test.
#ifndef TARVEX_TESTS_PROGRAM_TEST_UTIL_H
#define TARVEX_TESTS_PROGRAM_TEST_UTIL_H

#include <dirent.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "test_util.h"

namespace testutil {

// What the "-key=value" programs print after an error text, and what the
// positional ones print.
const char* const kHintTail = "\n\nUse parameter --help for usage information.\n";
const char* const kPlainTail = "\n";

// Whether `out` ends with a printed error: "Error in: MODULE, line N: MESSAGE",
// its newline and then `tail`. With `wholeOutput` nothing may stand before it.
inline ::testing::AssertionResult printedError(const std::string& out, const std::string& module,
                                               const std::string& message, const std::string& tail,
                                               bool wholeOutput = true) {
    const std::string head = "Error in: " + module + ", line ";
    const std::string end = ": " + message + "\n" + tail;
    const std::string::size_type at = out.rfind(head);
    if (at != std::string::npos && (!wholeOutput || at == 0) && out.size() >= at + head.size() + end.size() &&
        out.compare(out.size() - end.size(), end.size(), end) == 0) {
        const std::string digits = out.substr(at + head.size(), out.size() - end.size() - at - head.size());
        bool allDigits = !digits.empty();
        for (char ch : digits) allDigits = allDigits && std::isdigit(static_cast<unsigned char>(ch));
        if (allDigits) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "output was \"" << out << "\"";
}

// Whether two texts agree when every number in them may differ by `tolerance`
// (absolute): the texts with each number replaced by "#" must be equal, and
// the numbers pairwise close.
inline ::testing::AssertionResult sameTextNear(const std::string& actual, const std::string& expected,
                                               double tolerance) {
    static const std::regex number("-?[0-9]+(\\.[0-9]+)?(e[-+]?[0-9]+)?");
    const std::string skeletonA = std::regex_replace(actual, number, "#");
    const std::string skeletonE = std::regex_replace(expected, number, "#");
    if (skeletonA != skeletonE)
        return ::testing::AssertionFailure() << "layout differs:\n" << actual << "\nexpected:\n" << expected;
    std::vector<double> a, e;
    for (std::sregex_iterator it(actual.begin(), actual.end(), number), last; it != last; ++it)
        a.push_back(std::strtod(it->str().c_str(), nullptr));
    for (std::sregex_iterator it(expected.begin(), expected.end(), number), last; it != last; ++it)
        e.push_back(std::strtod(it->str().c_str(), nullptr));
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(std::fabs(a[i] - e[i]) <= tolerance))
            return ::testing::AssertionFailure() << "number " << i << " is " << a[i] << ", expected " << e[i]
                                                 << " in:\n" << actual;
    return ::testing::AssertionSuccess();
}

// v in the printf format `format`, as the C tools print their numbers.
inline std::string fmt(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// The names in a folder (without "." and ".."), sorted.
inline std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        closedir(d);
    }
    return names;
}

// Runs `prog` in an empty folder with each of the argument lists: every run
// must end with status 0, print exactly `out` (the usage text of the
// positional programs, or a help text) and write no file.
inline void expectRunsPrint(const std::string& prog, const std::vector<std::vector<std::string>>& argLists,
                            const std::string& out) {
    for (const std::vector<std::string>& args : argLists) {
        std::string words = prog;
        for (const std::string& a : args) words += " " + a;
        SCOPED_TRACE(words);
        TempDir dir;
        const RunResult r = runProgram(prog, args, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(filesIn(dir.path()), std::set<std::string>());
    }
}

// The help of `prog`: what "--help" prints in an empty folder. It must start
// with the usage line "Usage: PROG", name each of `mentions` (the options or
// files the program reads), and end with an example call of PROG after
// "Example:". Then every argument list of `asking` must print the same text,
// end with status 0 and write no file (expectRunsPrint).
inline std::string expectHelp(const std::string& prog, const std::vector<std::vector<std::string>>& asking,
                              const std::vector<std::string>& mentions) {
    TempDir dir;
    const RunResult r = runProgram(prog, {"--help"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.compare(0, 7 + prog.size(), "Usage: " + prog), 0) << r.out;
    for (const std::string& m : mentions) EXPECT_NE(r.out.find(m), std::string::npos) << m << " not in\n" << r.out;
    const std::string::size_type example = r.out.rfind("Example:\n  " + prog + " ");
    EXPECT_NE(example, std::string::npos) << r.out;
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>());
    expectRunsPrint(prog, asking, r.out);
    return r.out;
}

// The name of a case of a parameterised test: the `name` field of its
// parameter. INSTANTIATE_TEST_SUITE_P(Prefix, Suite, Values(...), CaseName()).
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

namespace detail {

// Runs the built program `prog` in folder `cwd`, standard input from
// /dev/null, standard error captured, after `prepare` has set up standard
// output (and whatever else) in the child: the result holds the exit status
// (-1 when a signal ended the program) and standard error only.
template <class Prepare>
RunResult runWithStandardError(const std::string& prog, const std::vector<std::string>& args, const std::string& cwd,
                               Prepare prepare) {
    const std::string errPath = cwd + "/.stderr.capture";
    const pid_t pid = forkFlushed();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        if (!std::freopen(errPath.c_str(), "w", stderr)) _exit(127);
        if (!std::freopen("/dev/null", "r", stdin)) _exit(127);
        prepare();
        execProgram(programPath(prog), args);
    }
    RunResult r;
    r.status = exitStatusOf(pid);
    r.err = readFile(errPath);
    std::remove(errPath.c_str());
    return r;
}

}  // namespace detail

// Runs the built program `prog` in folder `cwd` with standard output written
// to the file `stdoutPath`, standard input from /dev/null, standard error
// captured and no file allowed to grow beyond `limit` bytes, SIGXFSZ at its
// default action (as the shell's `ulimit -f` leaves a program): the result
// holds the exit status (-1 when the signal ended the program) and standard
// error only.
inline RunResult runProgramWithLimitedStdout(const std::string& prog, const std::vector<std::string>& args,
                                             const std::string& cwd, const std::string& stdoutPath,
                                             rlim_t limit) {
    return detail::runWithStandardError(prog, args, cwd, [&] {
        if (!std::freopen(stdoutPath.c_str(), "w", stdout)) _exit(127);
        detail::limitFileSize(limit, FileSizeSignal::Default);
    });
}

// Runs the built program `prog` in folder `cwd` with standard output a pipe
// whose reader has gone (as `prog ... | head -c1` once head has ended),
// SIGPIPE at its default action as a shell leaves it, standard input from
// /dev/null and standard error captured: the result holds the exit status
// (-1 when a signal ended the program) and standard error only.
inline RunResult runProgramWithClosedPipe(const std::string& prog, const std::vector<std::string>& args,
                                          const std::string& cwd) {
    return detail::runWithStandardError(prog, args, cwd, [] {
        int ends[2];
        if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0) _exit(127);
        close(ends[0]);
        close(ends[1]);
        std::signal(SIGPIPE, SIG_DFL);
    });
}

}  // namespace testutil

#endif
