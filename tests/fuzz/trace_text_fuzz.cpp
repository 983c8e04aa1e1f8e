// libFuzzer target for the text trace reader: any byte string, read as a
// trace file with and without a header line, must give exactly the values of
// a plain line-by-line reading (each significant line's leading number as
// stream extraction reads it), bit for bit, and the reader that splits a file
// into parts must give the same values, and the same tally of values that
// are no numbers, lines with text after their number and numbers beyond the
// range of double, as the sequential one, wherever the parts begin.
//
// Built by CMake against the library (-DTARVEX_FUZZ=ON with clang) and run by
// scripts/fuzz.sh; by hand:
//   build-fuzz/bin/trace_text_fuzz -max_total_time=60 tests/fuzz/trace_text_corpus
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "foundation/misc_string.h"
#include "fuzz_util.h"
#include "process/trace.h"

namespace {

// The rules of the trace text file, read with a string stream per line (a CR
// before the newline belongs to the line end, a byte-order mark at the start
// of the file to no line; empty lines, comments and lines of only blanks and
// tabs are skipped).
std::vector<double> plainReading(const std::string& text, bool header) {
    std::vector<double> values;
    std::istringstream in(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool skip = header && first;
        first = false;
        if (skip || line.empty() || line[0] == '#' || line.find_first_not_of(" \t") == std::string::npos) continue;
        std::istringstream number(line);
        double x = 0.0;
        number >> x;
        values.push_back(x);
    }
    return values;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

bool sameTally(const tarvex::NonNumbers& a, const tarvex::NonNumbers& b) {
    return a.count == b.count && a.firstLine == b.firstLine && a.nonFinite == b.nonFinite &&
           a.firstNonFiniteLine == b.firstNonFiniteLine && a.textAfter == b.textAfter &&
           a.firstTextAfterLine == b.firstTextAfterLine && a.beyondRange == b.beyondRange &&
           a.firstBeyondRangeLine == b.firstBeyondRangeLine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzzutil::writeInput(data, size, "trace.txt");
    for (bool header : {false, true}) {
        const std::vector<double> want = plainReading(text, header);
        // The reader as Trace::load calls it (the choice of parts left to the
        // reader; a block smaller than the 1 MiB of Trace::load, which would
        // cost most of the time of a run), the sequential reader with small
        // blocks, and the reader that splits the file into parts, so that
        // blocks and parts begin and end anywhere in the lines. The parts are
        // read one after the other in this thread: the same ranges and
        // passes, while starting their threads (several per read, and dear
        // under the sanitizers) would take nearly all the time of a run. The
        // threads themselves are the unit tests' part.
        // Every reading tallies the values that are no numbers alike.
        tarvex::NonNumbers sequential, inParts;
        const std::vector<double> values = tarvex::detail::readTraceValues(path, header, 0, 4096);
        if (!sameBits(values, want)) std::abort();
        if (!sameBits(tarvex::detail::readTraceValues(path, header, 1, 5, &sequential), want)) std::abort();
        if (!sameBits(tarvex::detail::readTraceValues(path, header, 3, 7, &inParts, false), want)) std::abort();
        if (!sameTally(sequential, inParts)) std::abort();
        if (!sameBits(tarvex::detail::readTraceValues(path, header, 5, 3, &inParts, false), want)) std::abort();
        if (!sameTally(sequential, inParts)) std::abort();
        tarvex::Trace t(values);
        // The statistics of any trace are computed without a fault.
        if (t.getSize() > 0) {
            t.getMoments(3);
            t.getAutocorrelations(1, 3);
            if (t.getSize() > 1) t.getJointMoments(1, 2);
        }
    }
    return 0;
}
