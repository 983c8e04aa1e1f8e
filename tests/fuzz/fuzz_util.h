// Shared by the libFuzzer targets: the input written to a temporary file of
// the process, for the readers that take a file name.
#ifndef TARVEX_TESTS_FUZZ_FUZZ_UTIL_H
#define TARVEX_TESTS_FUZZ_FUZZ_UTIL_H

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzzutil {

// The folder of this process's input files, removed with them when the
// process ends normally.
inline const std::string& inputFolder() {
    static std::string folder;
    if (folder.empty()) {
        char tmpl[] = "/tmp/tarvex_fuzz_input_XXXXXX";
        if (mkdtemp(tmpl) == nullptr) std::abort();
        folder = tmpl;
        std::atexit([] {
            std::vector<std::string> files;
            if (DIR* d = opendir(folder.c_str())) {
                while (dirent* e = readdir(d))
                    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                        files.push_back(folder + "/" + e->d_name);
                closedir(d);
            }
            for (const std::string& f : files) std::remove(f.c_str());
            rmdir(folder.c_str());
        });
    }
    return folder;
}

// The name of a file of this process, `name` in a folder of its own, that
// now holds exactly the given bytes.
inline std::string writeInput(const uint8_t* data, size_t size, const char* name) {
    const std::string path = inputFolder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    if (std::fclose(f) != 0) std::abort();
    return path;
}

}  // namespace fuzzutil

#endif
