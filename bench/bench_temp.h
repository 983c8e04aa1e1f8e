// Temporary files of the benchmarks: a folder of their own under $TMPDIR
// (/tmp when it is unset or empty), made by mkdtemp and removed with
// everything in it when the object goes, and files written into it with
// every step checked. A benchmark that cannot make its folder or write its
// file says so on standard error and ends with status 1: it never measures
// on a file that is missing or cut short, and never writes into, or
// removes, a folder it did not make.
#ifndef TARVEX_BENCH_BENCH_TEMP_H
#define TARVEX_BENCH_BENCH_TEMP_H

#include <errno.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace benchtemp {

// Prints "PROGRAM: message" on standard error and ends with status 1.
[[noreturn]] inline void fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
    std::exit(1);
}

// fail() with the system's reason for error number `error` after `what`.
[[noreturn]] inline void fail(const std::string& what, int error) { fail(what + ": " + std::strerror(error)); }

// The folder for temporary files: $TMPDIR, or /tmp when it is unset or empty.
inline std::string tempRoot() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

class TempFolder {
public:
    // A new folder stem_XXXXXX under tempRoot().
    explicit TempFolder(const std::string& stem) {
        const std::string pattern = tempRoot() + "/" + stem + "_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) fail("cannot make a folder " + pattern, errno);
        path_ = name.data();
    }
    ~TempFolder() {
        std::error_code ignored;  // a folder that cannot be removed is left behind
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes `content` as the whole file `path`; a file that cannot be opened,
// written or closed ends the benchmark (fail).
inline void writeFile(const std::string& path, const std::string& content) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) fail("cannot open " + path, errno);
    const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    const int writeError = errno;
    if (std::fclose(f) != 0) fail("cannot write " + path, errno);
    if (!written) fail("cannot write " + path, writeError);
}

}  // namespace benchtemp

#endif
