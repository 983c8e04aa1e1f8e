// libFuzzer target for the multi-class trace readers: any byte string is read
// as a text file and as a file of 16-byte records, and each must give exactly
// the elements of a plain reading of the format (below), values bit for bit;
// the per-class statistics of what was read are computed without a fault.
//
// Text: lines end with LF or CRLF; the first line is dropped; an empty line,
// a line starting with "#" and a line of only blanks and tabs are skipped;
// otherwise the pieces between blanks and tabs give the label (piece 0) and
// the value (piece 1), or with one piece the label "class1" and its value;
// values as stream extraction reads them. Records:
// byte 0 "r"/"R" or "w"/"W" sets the operation, byte 3 "L", "C" or "S" adds
// "LBA", "CHS" or "SCSI"; the value is the distance of the big-endian
// timestamp in bytes 12 to 15 from the one before (0 for the first record).
//
// Built by CMake against the library (-DTARVEX_FUZZ=ON with clang) and run by
// scripts/fuzz.sh; by hand:
//   build-fuzz/bin/trace_mc_fuzz -max_total_time=60 tests/fuzz/trace_mc_corpus
#include <algorithm>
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
#include "process/trace_mc.h"

namespace {

double streamValue(const std::string& s) {
    std::istringstream in(s);
    double x = 0.0;
    in >> x;
    return x;
}

std::vector<tarvex::MCTElement> plainText(const std::string& text) {
    std::vector<tarvex::MCTElement> out;
    std::istringstream in(text);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool skip = first;
        first = false;
        if (skip || line.empty() || line[0] == '#' || line.find_first_not_of(" \t") == std::string::npos) continue;
        // Blanks and tabs separate alike.
        std::replace(line.begin(), line.end(), '\t', ' ');
        const std::vector<std::string> pieces = tarvex::splitString(line, ' ');
        tarvex::MCTElement e;
        e.label = pieces.size() >= 2 ? pieces[0] : "class1";
        e.value = streamValue(pieces.size() >= 2 ? pieces[1] : pieces[0]);
        out.push_back(e);
    }
    return out;
}

std::vector<tarvex::MCTElement> plainRecords(const uint8_t* data, size_t size) {
    std::vector<tarvex::MCTElement> out;
    std::string operation;
    std::uint32_t previous = 0;
    for (size_t at = 0; at + 16 <= size; at += 16) {
        const uint8_t* r = data + at;
        if (r[0] == 'r' || r[0] == 'R') operation = "r";
        if (r[0] == 'w' || r[0] == 'W') operation = "w";
        tarvex::MCTElement e;
        e.label = operation + (r[3] == 'L' ? "LBA" : r[3] == 'C' ? "CHS" : r[3] == 'S' ? "SCSI" : "");
        const std::uint32_t stamp = std::uint32_t(r[12]) << 24 | std::uint32_t(r[13]) << 16 |
                                    std::uint32_t(r[14]) << 8 | std::uint32_t(r[15]);
        e.value = at == 0 ? 0.0 : static_cast<double>(static_cast<std::uint32_t>(stamp - previous));
        previous = stamp;
        out.push_back(e);
    }
    return out;
}

void expectElements(const tarvex::MCTrace& t, const std::vector<tarvex::MCTElement>& want) {
    if (t.getSize() != want.size()) std::abort();
    for (unsigned i = 0; i < t.getSize(); ++i) {
        const tarvex::MCTElement e = t.getElement(i);
        if (e.label != want[i].label || std::memcmp(&e.value, &want[i].value, sizeof(double)) != 0) std::abort();
    }
}

void statistics(tarvex::MCTrace& t) {
    for (const auto& entry : t.getMoments(2))
        if (entry.second.size() != 3) std::abort();
    for (const auto& entry : t.getJointMoments(2))
        if (entry.second.size() != 3) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzzutil::writeInput(data, size, "trace.mc");
    tarvex::MCTrace t;
    t.load(path, false);
    expectElements(t, plainText(text));
    statistics(t);
    t.load(path, true);
    expectElements(t, plainRecords(data, size));
    statistics(t);
    return 0;
}
