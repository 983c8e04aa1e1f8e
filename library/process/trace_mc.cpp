#include "process/trace_mc.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include "foundation/libtarvex_settings.h"
#include "foundation/misc_file.h"
#include "foundation/misc_string.h"
#include "process/trace.h"

namespace tarvex {

namespace {

const char* const kDefaultLabel = "class1";
// What separates the pieces of a text line.
const char* const kBlanks = " \t";
const std::size_t kRecordSize = 16;
const std::size_t kRecordsPerRead = 65536;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The reader and writer end the program when a file cannot be opened. The
// file name is an argument of the message, never part of its format.
[[noreturn]] void couldNotOpen(const std::string& file) {
    std::printf("error: couldn't open %s\n", file.c_str());
    std::fflush(stdout);
    std::exit(-1);
}

const char* addressKind(unsigned char c) {
    switch (c) {
        case 'L': return "LBA";
        case 'C': return "CHS";
        case 'S': return "SCSI";
        default: return "";
    }
}

// x in the unit 2^u: a change of the exponent only, exact unless the result
// leaves the range of normal doubles.
double inUnit(double x, int u) { return u == 0 ? x : std::ldexp(x, -u); }

}  // namespace

MCTrace::MCTrace() {}

MCTrace::MCTrace(std::string file, bool binary) { load(file, binary); }

void MCTrace::load(std::string file, bool binary) {
    elements.clear();
    nonNumbers = NonNumbers();
    if (binary)
        loadBinary(file);
    else
        loadText(file);
}

void MCTrace::loadText(const std::string& file) {
    std::ifstream in(file.c_str());
    if (!in) couldNotOpen(file);
    std::string line;
    if (!std::getline(in, line)) {  // the count line, dropped unread
        if (in.bad()) couldNotOpen(file);  // opens but cannot be read (a directory)
        return;
    }
    std::size_t lineNumber = 1;
    while (std::getline(in, line)) {
        ++lineNumber;
        // The carriage return of a CRLF line end is no part of the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // An empty line, a comment and a line of only blanks and tabs hold
        // no element.
        if (line.empty() || line[0] == '#' || isBlanksAndTabs(line.data(), line.data() + line.size())) continue;
        // The first two pieces between runs of blanks and tabs (empty pieces
        // dropped): a tab separates label and value as a blank does.
        const std::size_t n = line.size();
        std::size_t b0 = line.find_first_not_of(kBlanks);
        std::size_t e0 = line.find_first_of(kBlanks, b0);
        if (e0 == std::string::npos) e0 = n;
        std::size_t b1 = (e0 < n) ? line.find_first_not_of(kBlanks, e0) : std::string::npos;
        MCTElement e;
        const char* value = line.data() + b0;
        const char* valueEnd = line.data() + e0;
        if (b1 == std::string::npos) {
            e.label = kDefaultLabel;
        } else {
            std::size_t e1 = line.find_first_of(kBlanks, b1);
            if (e1 == std::string::npos) e1 = n;
            e.label.assign(line, b0, e0 - b0);
            value = line.data() + b1;
            valueEnd = line.data() + e1;
        }
        // The value is read from its piece alone (a piece of white space is no
        // number, whatever follows it); text after the number is the rest of
        // the piece or any further piece on the line.
        bool isNumber = true;
        bool textAfter = false;
        bool beyondRange = false;
        e.value = toDouble(value, valueEnd, &isNumber, &textAfter, &beyondRange);
        if (!isNumber) nonNumbers.add(lineNumber, value, valueEnd);
        if (isNumber && !textAfter) textAfter = !isWhiteSpace(valueEnd, line.data() + n);
        if (textAfter) nonNumbers.addTextAfter(lineNumber);
        if (beyondRange) nonNumbers.addBeyondRange(lineNumber);
        elements.push_back(std::move(e));
    }
    if (in.bad()) couldNotOpen(file);
}

void MCTrace::loadBinary(const std::string& file) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) couldNotOpen(file);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> guard(in, &std::fclose);
    // Room for the whole file when it is small, else for kRecordsPerRead
    // records at a time.
    std::size_t records = kRecordsPerRead;
    struct stat st;
    if (fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0)
        records = std::min<std::size_t>(records, static_cast<std::size_t>(st.st_size) / kRecordSize + 1);
    std::vector<unsigned char> buf(kRecordSize * records);
    std::string operation;  // "r", "w" or empty before the first r/w record
    std::uint32_t previous = 0;
    bool first = true;
    std::size_t kept = 0;  // bytes of an incomplete record carried to the next read
    for (;;) {
        const std::size_t got = std::fread(buf.data() + kept, 1, buf.size() - kept, in);
        if (got == 0) {
            // A file that opens but cannot be read (a directory) is not read as empty.
            if (std::ferror(in)) couldNotOpen(file);
            break;
        }
        const std::size_t avail = kept + got;
        const std::size_t whole = avail / kRecordSize;
        for (std::size_t r = 0; r < whole; ++r) {
            const unsigned char* rec = buf.data() + r * kRecordSize;
            if (rec[0] == 'r' || rec[0] == 'R')
                operation = "r";
            else if (rec[0] == 'w' || rec[0] == 'W')
                operation = "w";
            const std::uint32_t stamp = (std::uint32_t(rec[12]) << 24) | (std::uint32_t(rec[13]) << 16) |
                                        (std::uint32_t(rec[14]) << 8) | std::uint32_t(rec[15]);
            MCTElement e;
            e.label = operation;
            e.label += addressKind(rec[3]);
            e.value = first ? 0.0 : static_cast<double>(static_cast<std::uint32_t>(stamp - previous));
            first = false;
            previous = stamp;
            elements.push_back(std::move(e));
        }
        kept = avail - whole * kRecordSize;
        for (std::size_t i = 0; i < kept; ++i) buf[i] = buf[whole * kRecordSize + i];
    }
    // A trailing partial record (kept > 0) holds no complete timestamp and is ignored.
}

void MCTrace::save(std::string file) {
    std::ostringstream text;
    text << elements.size() << "\n";
    for (const MCTElement& e : elements) text << e.label << " " << e.value << "\n";
    // A file that cannot be written completely ends the program as one that
    // cannot be opened does, naming the file and the cause; the previous file
    // then stays as it was.
    if (!writeFileAtomic(file, text.str())) {
        const std::string message = cannotWriteMessage(file, errno);
        std::printf("%s\n", message.c_str());
        std::fflush(stdout);
        std::exit(-1);
    }
}

unsigned int MCTrace::getSize() const { return static_cast<unsigned int>(elements.size()); }

MCTElement MCTrace::getElement(unsigned int i) const {
    if (i >= elements.size()) throw Exception("trace_mc", __LINE__, kMsgInvalidTraceElement);
    return elements[i];
}

void MCTrace::addElement(MCTElement e) { elements.push_back(std::move(e)); }

std::map<std::string, std::vector<double> > MCTrace::getMoments(unsigned int n, int unitExponent) {
    const std::size_t width = static_cast<std::size_t>(n) + 1;
    std::map<std::string, std::vector<double> > result;
    result[kMCTraceAllLabel].assign(width, 0.0);
    for (const MCTElement& e : elements) result[e.label].assign(width, 0.0);
    const std::size_t count = elements.size();
    // Per-class statistics of a trace of 0, 1 or 2 elements are not estimated.
    if (count < 3) {
        for (auto& entry : result) entry.second.assign(width, kNaN);
        return result;
    }
    double* all = result[kMCTraceAllLabel].data();
    std::vector<double> pw(width);
    for (std::size_t k = 0; k + 1 < count; ++k) {
        detail::runningPowers(inUnit(elements[k].value, unitExponent), 0, width, pw.data());
        double* cls = result.find(elements[k].label)->second.data();
        for (std::size_t p = 0; p < width; ++p) {
            all[p] += pw[p];
            cls[p] += pw[p];  // the same entry as all[p] for a class named "ALL"
        }
    }
    const double divisor = static_cast<double>(count) - 1.0;
    for (auto& entry : result)
        for (double& v : entry.second) v /= divisor;
    return result;
}

std::map<std::string, std::vector<std::vector<double> > > MCTrace::getJointMoments(unsigned int n, int unitExponent) {
    const std::size_t width = static_cast<std::size_t>(n) + 1;
    const std::vector<std::vector<double> > zeros(width, std::vector<double>(width, 0.0));
    std::map<std::string, std::vector<std::vector<double> > > result;
    result[kMCTraceAllLabel] = zeros;
    for (const MCTElement& e : elements) result[e.label] = zeros;
    const std::size_t count = elements.size();
    if (count < 3) {
        for (auto& entry : result)
            for (auto& row : entry.second) row.assign(width, kNaN);
        return result;
    }
    std::vector<std::vector<double> >& all = result[kMCTraceAllLabel];
    std::vector<double> a(width), b(width);
    for (std::size_t k = 0; k + 2 < count; ++k) {
        detail::runningPowers(inUnit(elements[k].value, unitExponent), 0, width, a.data());
        detail::runningPowers(inUnit(elements[k + 1].value, unitExponent), 0, width, b.data());
        std::vector<std::vector<double> >& cls = result.find(elements[k].label)->second;
        for (std::size_t i = 0; i < width; ++i)
            for (std::size_t j = 0; j < width; ++j) {
                const double v = a[i] * b[j];
                all[i][j] += v;
                cls[i][j] += v;
            }
    }
    const double divisor = static_cast<double>(count) - 2.0;
    for (auto& entry : result)
        for (auto& row : entry.second)
            for (double& v : row) v /= divisor;
    return result;
}

}  // namespace tarvex
