// libFuzzer target for the parameter-file reader: any byte string written to a
// file and loaded (with and without overwrite) must either load or fail with the
// reader's Exception; reading the values back as numbers and matrices may only
// fail with an Exception as well.
//
// Built by CMake against the library (-DTARVEX_FUZZ=ON with clang) and run by
// scripts/fuzz.sh; by hand:
//   build-fuzz/bin/conf_file_fuzz -max_total_time=60 tests/fuzz/conf_file_corpus
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "fuzz_util.h"

namespace {

void readBack(const tarvex::Config& c) {
    // Keys the model files use, and the empty key of a line beginning with "=".
    for (const char* key : {"", "model", "t", "tau", "d0", "d1", "rate", "a"}) {
        if (!c.existsKey(key)) continue;
        c.getValue(key);
        c.getValueAsDouble(key);
        c.getValueAsInt(key);
        try {
            c.getValueAsMatrix(key);
        } catch (const tarvex::Exception&) {
            // a value that is no matrix is refused by the matrix reader
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzutil::writeInput(data, size, "params.txt");
    for (bool overwrite : {false, true}) {
        tarvex::Config c;
        try {
            c.loadConfigFromFile(path, overwrite);
        } catch (const tarvex::Exception& e) {
            if (e.message != "No value for key.") std::abort();
        }
        readBack(c);
    }
    return 0;
}
