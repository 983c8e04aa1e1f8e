// Helpers shared by the tests of the C tools: C streams that hold given text,
// what was written to a stream, reference moments of series APHs, running a
// tool with little memory, with its standard output closed, argument vectors,
// and the contents of a folder. (Running code in a child process, which the
// tools end on errors, is runInChild of test_util.h.)
#ifndef TARVEX_TESTS_TOOLS_TEST_UTIL_H
#define TARVEX_TESTS_TOOLS_TEST_UTIL_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "program_test_util.h"
#include "test_util.h"

namespace testutil {

// A temporary stream holding `text`, positioned at its start. The text is
// written with fwrite, so zero bytes in it get through.
inline FILE* streamOf(const std::string& text) {
    FILE* fp = std::tmpfile();
    if (fp == nullptr) throw std::runtime_error("tmpfile failed");
    if (std::fwrite(text.data(), 1, text.size(), fp) != text.size()) {
        std::fclose(fp);
        throw std::runtime_error("writing the temporary stream failed");
    }
    std::rewind(fp);
    return fp;
}

// Everything written to fp, from its start.
inline std::string contentOf(FILE* fp) {
    std::fflush(fp);
    std::rewind(fp);
    std::string s;
    int c;
    while ((c = std::fgetc(fp)) != EOF) s.push_back(static_cast<char>(c));
    return s;
}

// Moments M_1..M_m of a series APH (initial vector pi, rates lambda) by the
// recursion a_k(i) = k sum_{j>=i} a_{k-1}(j) / lambda_j, M_k = sum_i pi_i a_k(i),
// written independently of the code under test.
inline std::vector<double> seriesMoments(const std::vector<double>& pi, const std::vector<double>& lambda, int m) {
    const std::size_t n = lambda.size();
    std::vector<double> prev(n, 1.0), cur(n), out;
    for (int k = 1; k <= m; ++k) {
        for (std::size_t i = 0; i < n; ++i) {
            double s = 0.0;
            for (std::size_t j = i; j < n; ++j) s += prev[j] / lambda[j];
            cur[i] = k * s;
        }
        double mk = 0.0;
        for (std::size_t i = 0; i < n; ++i) mk += pi[i] * cur[i];
        out.push_back(mk);
        prev = cur;
    }
    return out;
}

// True in a build with the address sanitizer, whose shadow memory takes far
// more address space than runProgramWithAddressLimit leaves.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Runs the built program `prog` as runProgram does, with its address space
// limited to `megabytes` MiB (the shell's ulimit -v), so that an allocation
// beyond that fails as on a machine without the memory.
inline RunResult runProgramWithAddressLimit(const std::string& prog, const std::vector<std::string>& args,
                                            const std::string& cwd, long megabytes) {
    std::vector<std::string> shell = {"-c", "ulimit -v " + std::to_string(megabytes * 1024) + " && exec \"$@\"",
                                      "sh", std::string(TARVEX_BIN_DIR) + "/" + prog};
    shell.insert(shell.end(), args.begin(), args.end());
    return runProgram("/bin/sh", shell, cwd);
}

// Runs the built program `prog` in folder `cwd` with standard output closed
// (the shell's >&-), standard input from /dev/null and standard error
// captured: the result holds the exit status and standard error only.
inline RunResult runProgramWithClosedStdout(const std::string& prog, const std::vector<std::string>& args,
                                            const std::string& cwd) {
    return detail::runWithStandardError(prog, args, cwd, [] { close(STDOUT_FILENO); });
}

// A C argument vector over copies of `words`: argc and argv with its closing
// null pointer, as main receives them.
class ArgVector {
public:
    explicit ArgVector(std::vector<std::string> words) : words_(std::move(words)) {
        for (std::string& w : words_) pointers_.push_back(&w[0]);
        pointers_.push_back(nullptr);
    }
    ArgVector(const ArgVector&) = delete;
    ArgVector& operator=(const ArgVector&) = delete;
    int argc() const { return static_cast<int>(words_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

// The files of a folder with their contents, to show that a run left the
// folder as it was.
inline std::map<std::string, std::string> folderSnapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const std::string& name : filesIn(folder)) files[name] = readFile(folder + "/" + name);
    return files;
}

}  // namespace testutil

#endif
