// ketrel: fits a marked Markovian arrival process to a multi-class trace by
// moment matching.
//
//   ketrel <trace> <order> <output>
//
// The trace is a multi-class trace in text form (a first line that is
// dropped, then one "label value" per line). The MMAP of the given order
// matches the first 2 order - 1 moments of all intervals and the per-class
// lag-1 joint moments; it is written to the output file as an XML document,
// the file's content replaced. A successful run prints nothing; arguments
// after the third are ignored.
//
// The order must be a whole number of at least 1; anything else is refused
// before the trace is read. A caught error (a trace of fewer than three
// elements, a fit that fails, an output file that cannot be written) prints
// its text and an empty line and ends with status 1, writing no output. A
// trace file that cannot be opened ends the program in the trace reader with
// its message and status 255. The usage text ends with status 0.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "frontend.h"
#include "libtarvex_settings.h"
#include "mketrel.h"
#include "mmep.h"
#include "process.h"
#include "trace_mc.h"

namespace {

const char* const kModule = "main_ketrel";
const char* const kUsage = "./ketrel.exe <trace> <order> <output>";
const char* const kBadOrder = "The order must be a whole number of at least 1.";

// The order argument: decimal digits with an optional sign (leading white
// space allowed, as for atoi), nothing after them, at least 1 and within the
// range of int. A text that is no number would read as 0.
unsigned int orderOf(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || value < 1 || value > INT_MAX)
        throw tarvex::Exception(kModule, __LINE__, kBadOrder);
    return static_cast<unsigned int>(value);
}

}  // namespace

int main(int argc, char** argv) {
    if (frontend::usageWanted(argc, 3)) return frontend::printUsage(kUsage);
    return frontend::run(frontend::kErrorTail, [&] {
        const unsigned int order = orderOf(argv[2]);
        tarvex::MCTrace trace(std::string(argv[1]), false);
        std::unique_ptr<tarvex::MMAP> mmap(tarvex::mnordace::moments_matching(&trace, order));
        mmap->save(std::string(argv[3]), tarvex::FORMAT_XML);
    });
}
