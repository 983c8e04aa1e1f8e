// Helpers shared by the tests that link the library: checking the errors it
// raises, comparing matrices, capturing standard output, running code under a
// file-size limit, and the sample statistics of drawn values.
#ifndef TARVEX_TESTS_LIBRARY_TEST_UTIL_H
#define TARVEX_TESTS_LIBRARY_TEST_UTIL_H

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "test_util.h"

namespace testutil {

// Fails unless f throws a tarvex::Exception raised in module `file` with
// exactly `message`; fails as well when f throws nothing. Failures are reported
// at the line of the call (the last two parameters default to it).
inline void expectError(const std::function<void()>& f, const std::string& file, const std::string& message,
                        const char* callerFile = __builtin_FILE(), int callerLine = __builtin_LINE()) {
    ::testing::ScopedTrace trace(callerFile, callerLine, "expectError called here");
    try {
        f();
        ADD_FAILURE_AT(callerFile, callerLine) << "no exception, expected \"" << message << "\"";
    } catch (const tarvex::Exception& e) {
        EXPECT_EQ(e.file, file);
        EXPECT_EQ(e.message, message);
    }
}

// Equal dimensions and every entry within tol.
inline void expectNear(const tarvex::Matrix& actual, const tarvex::Matrix& expected, double tol) {
    ASSERT_EQ(actual.getNumberRows(), expected.getNumberRows());
    ASSERT_EQ(actual.getNumberCols(), expected.getNumberCols());
    for (unsigned i = 0; i < actual.getNumberRows(); ++i)
        for (unsigned j = 0; j < actual.getNumberCols(); ++j)
            EXPECT_NEAR(actual(i, j), expected(i, j), tol) << "entry (" << i << ", " << j << ")";
}

// Runs f with standard output captured into *out, also when f throws.
template <class F>
void capturing(std::string* out, F f) {
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (...) {
        *out = testing::internal::GetCapturedStdout();
        throw;
    }
    *out = testing::internal::GetCapturedStdout();
}

struct LimitedRun {
    int status = -1;  // exit status 0..255, -1 when the child did not exit normally
    std::string out;  // what the child wrote on standard output, then what body returned
};

// Runs body in a child process in which no file may grow beyond `limit`
// bytes (detail::limitFileSize: with the signal ignored, a write past the
// limit fails as a write on a full disk fails, instead of ending the
// process; with its default action it is as under `ulimit -f`). The child's
// standard output goes to a pipe (which the limit does not touch). A body
// that returns ends the child with status 0; one that ends the program
// itself leaves its own status.
inline LimitedRun runWithFileSizeLimit(rlim_t limit, const std::function<std::string()>& body,
                                       FileSizeSignal signal = FileSizeSignal::Ignored) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = detail::forkFlushed();
    if (pid == 0) {
        close(fds[0]);
        if (dup2(fds[1], STDOUT_FILENO) < 0) _exit(127);
        detail::limitFileSize(limit, signal);
        std::string result;
        try {
            result = body();
        } catch (const tarvex::Exception& e) {
            result = "exception " + e.file + ": " + e.message;
        } catch (...) {
            result = "other exception";
        }
        std::fputs(result.c_str(), stdout);
        std::fflush(stdout);
        _exit(0);
    }
    close(fds[1]);
    LimitedRun run;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    run.status = detail::exitStatusOf(pid);
    return run;
}

// Sample mean and lag-1 autocorrelation (the usual estimator: lag-1
// autocovariance over the variance, both about the sample mean).
inline std::pair<double, double> meanAndLag1(const std::vector<double>& x) {
    double mean = 0;
    for (double v : x) mean += v;
    mean /= x.size();
    double c0 = 0, c1 = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        c0 += (x[i] - mean) * (x[i] - mean);
        if (i + 1 < x.size()) c1 += (x[i] - mean) * (x[i + 1] - mean);
    }
    return std::make_pair(mean, c1 / c0);
}

}  // namespace testutil

#endif
