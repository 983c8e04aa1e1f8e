#include "process/trace.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <typeinfo>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/misc_file.h"
#include "foundation/misc_string.h"

namespace tarvex {

namespace {

const char* const kModule = "trace";

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Histograms beyond this many bins are refused instead of allocating without bound.
const double kMaxHistogramBins = 1e8;

// Lines of a trace file formed and written at a time (about 100 KB).
const std::size_t kSaveValuesPerPiece = 8192;

// Size of the blocks in which trace files are read.
const std::size_t kReadBlock = 1 << 20;
// Regular files from this size on are read by several threads, each taking at
// least kMinPartBytes of the file; smaller files are read sequentially.
const std::uint64_t kParallelReadBytes = 4u << 20;
const std::uint64_t kMinPartBytes = 1u << 20;
const unsigned int kMaxReadThreads = 16;
// End of the last part: the reading goes on to the end of the file.
const std::uint64_t kToEnd = std::numeric_limits<std::uint64_t>::max();

// s[p] = x_0^p + ... + x_(n-1)^p for p = 1 .. K, each sum in the order of the
// values, the powers of a value formed by running products. K is fixed so
// that the K sums stay in registers.
template <unsigned int K>
void powerSumsFixed(const double* x, std::size_t n, double* s) {
    double acc[K];
    for (unsigned int p = 0; p < K; ++p) acc[p] = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double v = x[k];
        double pw = v;
        acc[0] += pw;
        for (unsigned int p = 1; p < K; ++p) {
            pw *= v;
            acc[p] += pw;
        }
    }
    for (unsigned int p = 0; p < K; ++p) s[p + 1] = acc[p];
}

// The same for any order: s[p] for p = 1 .. order.
void powerSums(const double* x, std::size_t n, unsigned int order, double* s) {
    switch (order) {
        case 0: return;
        case 1: powerSumsFixed<1>(x, n, s); return;
        case 2: powerSumsFixed<2>(x, n, s); return;
        case 3: powerSumsFixed<3>(x, n, s); return;
        case 4: powerSumsFixed<4>(x, n, s); return;
        case 5: powerSumsFixed<5>(x, n, s); return;
        case 6: powerSumsFixed<6>(x, n, s); return;
        case 7: powerSumsFixed<7>(x, n, s); return;
        case 8: powerSumsFixed<8>(x, n, s); return;
        default: break;
    }
    for (unsigned int p = 1; p <= order; ++p) s[p] = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double v = x[k];
        double pw = v;
        s[1] += pw;
        for (unsigned int p = 2; p <= order; ++p) {
            pw *= v;
            s[p] += pw;
        }
    }
}

// Sum over j = 0 .. N - i - 1 of (x_j - m)(x_(j+i) - m) for every lag i in
// [from, to], written to out[i - from]; lags >= N give NaN. Each sum runs
// strictly in the order of j; several lags are summed side by side in one pass
// so that a long trace is walked once per block of lags, never copied.
void lagSums(const std::vector<double>& v, double m, unsigned int from, unsigned int to, double* out) {
    const std::size_t n = v.size();
    const double* x = v.data();
    constexpr unsigned int kBlock = 16;
    for (unsigned long long a = from; a <= to; a += kBlock) {
        const unsigned long long b = std::min<unsigned long long>(a + kBlock - 1, to);
        double* o = out + (a - from);
        const unsigned int lanes = static_cast<unsigned int>(b - a + 1);
        if (a >= n) {
            for (unsigned int q = 0; q < lanes; ++q) o[q] = kNaN;
            continue;
        }
        const std::size_t bb = static_cast<std::size_t>(std::min<unsigned long long>(b, n - 1));
        const unsigned int valid = static_cast<unsigned int>(bb - a + 1);
        double acc[kBlock] = {};
        // j from 0 to n - 1 - bb serves every lag of the block.
        const std::size_t common = n - bb;
        const double* xa = x + a;
        if (valid == kBlock) {
            for (std::size_t j = 0; j < common; ++j) {
                const double dj = x[j] - m;
                const double* y = xa + j;
                for (unsigned int q = 0; q < kBlock; ++q) acc[q] += dj * (y[q] - m);
            }
        } else {
            for (std::size_t j = 0; j < common; ++j) {
                const double dj = x[j] - m;
                const double* y = xa + j;
                for (unsigned int q = 0; q < valid; ++q) acc[q] += dj * (y[q] - m);
            }
        }
        // The remaining terms of the shorter lags, still in the order of j.
        for (unsigned int q = 0; q < valid; ++q) {
            const std::size_t lag = static_cast<std::size_t>(a) + q;
            double s = acc[q];
            for (std::size_t j = common; j + lag < n; ++j) s += (x[j] - m) * (x[j + lag] - m);
            o[q] = s;
        }
        for (unsigned int q = valid; q < lanes; ++q) o[q] = kNaN;
    }
}

// The bin table of a histogram: counts[0] below lo, counts[1..s] the bins,
// counts[s + 1] above hi (and values that compare with nothing, NaN).
struct Histogram {
    bool degenerate = false;  // no usable bins: step 0, negative or not finite
    std::size_t s = 0;
    std::vector<double> counts;
};

Histogram countBins(const std::vector<double>& values, double lo, double hi, double step) {
    Histogram h;
    const double q = std::fabs(hi - lo) / step;
    if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(lo) || !std::isfinite(hi) || !(q >= 0.0)) {
        h.degenerate = true;
        h.counts.assign(1, 0.0);
        for (double x : values)
            if (x < lo) h.counts[0] += 1.0;
        return h;
    }
    if (q > kMaxHistogramBins) throw Exception(kModule, __LINE__, "Too many histogram bins.");
    h.s = static_cast<std::size_t>(q);  // truncation toward zero
    h.counts.assign(h.s + 2, 0.0);
    const double sd = static_cast<double>(h.s);
    for (double x : values) {
        if (x < lo) {
            h.counts[0] += 1.0;
        } else if (x > hi) {
            h.counts[h.s + 1] += 1.0;
        } else {
            const double t = std::trunc((x - lo) / step);
            if (t < sd)
                h.counts[static_cast<std::size_t>(t) + 1] += 1.0;
            else
                h.counts[h.s + 1] += 1.0;
        }
    }
    return h;
}

void throwCannotOpen(int line) { throw Exception(kModule, line, kMsgCannotOpenFile); }

// Replaces the file by text; "Cannot write the file "NAME": REASON." when
// it cannot be written completely (the previous file then stays as it was).
void writeTextFile(const std::string& file, const std::string& text) {
    writeFileOrThrow(file, text, kModule, __LINE__);
}

// Asks the kernel to back a large buffer (not yet touched) by huge pages. On
// some machines the first touch of every 4 KiB page costs more than parsing
// the numbers it receives; the advice is only a hint and may be ignored.
void preferHugePages(const void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    if (bytes < (std::size_t(4) << 20)) return;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(pageSize);
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Asks the kernel to map the pages of an untouched buffer now (zeroed and
// writable), so that several threads can share the cost of first touching a
// large buffer; only a hint, which older kernels ignore.
void populatePages(const void* data, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(pageSize);
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Reserves room for n values, preferring huge pages for a large buffer.
void reserveValues(std::vector<double>& v, std::size_t n) {
    if (n <= v.capacity()) return;
    v.reserve(n);
    preferHugePages(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(double));
}

// Notes in the tally a value that is no number on `line` (0 for a line not
// known yet). The reader of a trace tallies these values and the line of the
// first only: nothing reads which of them spell values that are not finite.
void noteNonNumber(NonNumbers& tally, std::size_t line) {
    if (tally.count++ == 0) tally.firstLine = line;
}

// The end of a line without the carriage return of a CRLF line end, so that
// a file with Windows line ends reads as the same file with LF ends (an
// empty line stays empty and is skipped).
inline const char* withoutCarriageReturn(const char* b, const char* e) { return (e > b && e[-1] == '\r') ? e - 1 : e; }

// Whether a line holds no value: an empty line, a comment (its first
// character "#") and a line of only blanks and tabs are skipped.
inline bool skippedLine(const char* b, const char* e) {
    return b == e || *b == '#' || ((*b == ' ' || *b == '\t') && isBlanksAndTabs(b, e));
}

// The values of the lines of a trace text: a line that holds no value
// (skippedLine) is skipped, with header the first line is dropped unread,
// every other line gives its leading number. A line without one is noted in
// `nonNumbers` (when given) with its line number, and so is a line that
// holds text after its number (a decimal comma, a word, a second number):
// its value stays the leading number; and so is a number beyond the range
// of double, which stays the largest double of its sign.
class LineReader {
public:
    LineReader(std::vector<double>& out_, bool header, NonNumbers* nonNumbers_)
        : out(out_), skipFirst(header), nonNumbers(nonNumbers_) {}
    // A sequential read goes on to the end of the text.
    bool done() const { return false; }
    void line(const char* b, const char* e) {
        ++lineNumber;
        if (skipFirst) {
            skipFirst = false;
            return;
        }
        if (skippedLine(b, e)) return;
        if (out.size() == out.capacity()) reserveValues(out, std::max<std::size_t>(1024, 2 * out.capacity()));
        bool isNumber = true;
        bool textAfter = false;
        bool beyondRange = false;
        out.push_back(toDouble(b, e, &isNumber, &textAfter, &beyondRange));
        if (nonNumbers != nullptr) {
            if (!isNumber) noteNonNumber(*nonNumbers, lineNumber);
            if (textAfter) nonNumbers->addTextAfter(lineNumber);
            if (beyondRange) nonNumbers->addBeyondRange(lineNumber);
        }
    }

private:
    std::vector<double>& out;
    bool skipFirst;
    NonNumbers* nonNumbers;
    std::size_t lineNumber = 0;
};

// Finds the line of the first value that is no number, of the first line
// with text after its number and of the first number beyond the range of
// double, for a tally whose counts are known but whose lines are not (that
// of a parallel read): the data lines (the rules of LineReader) are read
// from the start of the text until all that are counted are found, and no
// further.
class NonNumberLocator {
public:
    NonNumberLocator(bool header, NonNumbers& tally_) : skipFirst(header), tally(tally_) {
        tally_.firstLine = 0;
        tally_.firstTextAfterLine = 0;
        tally_.firstBeyondRangeLine = 0;
    }
    bool done() const {
        return (tally.count == 0 || tally.firstLine != 0) && (tally.textAfter == 0 || tally.firstTextAfterLine != 0) &&
               (tally.beyondRange == 0 || tally.firstBeyondRangeLine != 0);
    }
    void line(const char* b, const char* e) {
        ++lineNumber;
        if (skipFirst) {
            skipFirst = false;
            return;
        }
        if (skippedLine(b, e)) return;
        bool isNumber = true;
        bool textAfter = false;
        bool beyondRange = false;
        (void)toDouble(b, e, &isNumber, &textAfter, &beyondRange);
        if (!isNumber && tally.firstLine == 0) tally.firstLine = lineNumber;
        if (textAfter && tally.firstTextAfterLine == 0) tally.firstTextAfterLine = lineNumber;
        if (beyondRange && tally.firstBeyondRangeLine == 0) tally.firstBeyondRangeLine = lineNumber;
    }

private:
    bool skipFirst;
    NonNumbers& tally;
    std::size_t lineNumber = 0;
};

// Reserves room for a part of `bytes` bytes: most trace lines hold at least 8
// bytes. A size that cannot be reserved only skips the reservation.
void reserveFor(std::vector<double>& v, std::uint64_t bytes) {
    if (bytes == 0 || bytes == kToEnd) return;
    try {
        reserveValues(v, static_cast<std::size_t>(bytes / 8));
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
}

// Hands the lines of a stream to lines.line(begin, end), the newline not
// included (nor a byte-order mark that starts the first line), in blocks of
// `block` bytes through the C stream, for any kind of file (also pipes),
// until the stream ends or lines.done() holds after a line. "Cannot open
// file." when a read fails.
template <class Lines>
void readLines(std::FILE* in, std::size_t block, Lines& lines) {
    std::vector<char> buf(std::max<std::size_t>(block, 1));
    std::size_t kept = 0;  // bytes of an unfinished line at the start of buf
    bool first = true;     // no line handed on yet
    auto hand = [&](const char* b, const char* e) {
        e = withoutCarriageReturn(b, e);
        if (first) b = afterByteOrderMark(b, e);
        first = false;
        lines.line(b, e);
        return !lines.done();
    };
    for (;;) {
        if (kept == buf.size()) buf.resize(buf.size() * 2);  // a line longer than the buffer
        const std::size_t got = std::fread(buf.data() + kept, 1, buf.size() - kept, in);
        if (got == 0) {
            if (std::ferror(in)) throwCannotOpen(__LINE__);
            break;
        }
        const char* p = buf.data();
        const char* end = buf.data() + kept + got;
        const char* nl;
        while ((nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
            if (!hand(p, nl)) return;
            p = nl + 1;
        }
        kept = static_cast<std::size_t>(end - p);
        if (kept > 0 && p != buf.data()) std::memmove(buf.data(), p, kept);
    }
    if (kept > 0) (void)hand(buf.data(), buf.data() + kept);  // last line without a newline
}

// The sequential reader of the values.
std::vector<double> readSequential(std::FILE* in, std::uint64_t sizeHint, bool header, std::size_t block,
                                   NonNumbers* nonNumbers) {
    std::vector<double> values;
    reserveFor(values, sizeHint);
    LineReader lines(values, header, nonNumbers);
    readLines(in, block, lines);
    return values;
}

// pread that retries when interrupted; -1 on failure.
long readAt(int fd, char* buf, std::size_t n, std::uint64_t offset) {
    for (;;) {
        const ssize_t got = ::pread(fd, buf, n, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<long>(got);
        if (errno != EINTR) return -1;
    }
}

// Hands the data lines (none that skippedLine skips, nor the dropped header
// line; the byte-order mark of the file's first line left out) that start at
// a file offset in [from, to) to sink.line(begin, end), in order. A line that
// starts in the range is read to its end even beyond `to`; a line that
// started before `from` belongs to the range before. The file is read in
// blocks of `block` bytes at explicit offsets, so that several ranges can be
// scanned at once. Returns false when a read fails.
template <class Sink>
bool scanRange(int fd, std::uint64_t from, std::uint64_t to, bool header, std::size_t block, Sink& sink) {
    if (from >= to) return true;
    bool skipFirst = header && from == 0;
    bool first = from == 0;  // the next line is the file's first
    bool skipping = false;   // inside a line that started before `from`
    if (from > 0) {
        char c = 0;
        const long got = readAt(fd, &c, 1, from - 1);
        if (got < 0) return false;
        if (got == 0) return true;  // the file ends before this range
        skipping = c != '\n';
    }
    auto line = [&](const char* b, const char* e) {
        e = withoutCarriageReturn(b, e);
        if (first) b = afterByteOrderMark(b, e);
        first = false;
        if (skipFirst) {
            skipFirst = false;
            return;
        }
        if (skippedLine(b, e)) return;
        sink.line(b, e);
    };
    std::vector<char> buf(std::max<std::size_t>(block, 1));
    std::uint64_t pos = from;   // offset of the next read
    std::uint64_t base = from;  // offset of buf[0]
    std::size_t kept = 0;       // bytes of an unfinished line at the start of buf
    for (;;) {
        if (kept == buf.size()) buf.resize(buf.size() * 2);  // a line longer than the buffer
        const long got = readAt(fd, buf.data() + kept, buf.size() - kept, pos);
        if (got < 0) return false;
        if (got == 0) break;
        pos += static_cast<std::uint64_t>(got);
        const char* p = buf.data();
        const char* end = buf.data() + kept + static_cast<std::size_t>(got);
        if (skipping) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (nl == nullptr) {
                kept = 0;
                base = pos;
                continue;
            }
            p = nl + 1;
            skipping = false;
        }
        for (;;) {
            if (base + static_cast<std::uint64_t>(p - buf.data()) >= to) return true;  // the next range's lines
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (nl == nullptr) break;
            line(p, nl);
            p = nl + 1;
        }
        kept = static_cast<std::size_t>(end - p);
        base += static_cast<std::uint64_t>(p - buf.data());
        if (kept > 0 && p != buf.data()) std::memmove(buf.data(), p, kept);
    }
    if (kept > 0 && !skipping && base < to) line(buf.data(), buf.data() + kept);  // last line without a newline
    return true;
}

// Counts the values of a range.
struct CountSink {
    std::size_t count = 0;
    void line(const char*, const char*) { ++count; }
};

// Parses the values of a range into out[0 .. room); more values than that
// (the file grew between counting and reading) are only counted. Values that
// are no numbers, lines with text after their number and numbers beyond the
// range of double are counted without their lines, which a range does not
// know.
struct WriteSink {
    double* out = nullptr;
    std::size_t room = 0;
    std::size_t count = 0;
    std::size_t nonNumbers = 0;
    std::size_t textAfter = 0;
    std::size_t beyondRange = 0;
    void line(const char* b, const char* e) {
        if (count < room) {
            bool isNumber = true;
            bool after = false;
            bool beyond = false;
            out[count] = toDouble(b, e, &isNumber, &after, &beyond);
            if (!isNumber) ++nonNumbers;
            if (after) ++textAfter;
            if (beyond) ++beyondRange;
        }
        ++count;
    }
};

// One range of a parallel read and its outcome.
struct ReadPart {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::size_t count = 0;        // values counted in the first pass
    std::size_t offset = 0;       // index of its first value in the trace
    bool failed = false;          // a read of the file failed
    bool mismatch = false;        // the second pass found another number of values
    std::size_t nonNumbers = 0;   // values of the range that are no numbers
    std::size_t textAfter = 0;    // lines of the range with text after their number
    std::size_t beyondRange = 0;  // numbers of the range beyond the range of double
    std::exception_ptr error;     // anything else
};

// Runs task(t) for t = 0 .. n - 1, t = 0 and every t whose thread cannot be
// started in the calling thread, the others on threads of their own (all in
// the calling thread, one after the other, without sideBySide); returns when
// all are done.
template <class Task>
void runParts(unsigned int n, const Task& task, bool sideBySide) {
    std::vector<std::thread> pool;
    pool.reserve(sideBySide ? n : 0);
    unsigned int started = 1;
    try {
        for (; sideBySide && started < n; ++started) pool.emplace_back(task, started);
    } catch (const std::system_error&) {
    }
    task(0u);
    for (unsigned int t = started; t < n; ++t) task(t);
    for (std::thread& th : pool) th.join();
}

// The parallel reader of a regular file of `size` bytes, in two passes over
// `threads` ranges of equal size (the last one open to the end of the file):
// each range counts its values, the trace is sized once, and each range
// parses its values into its own slice of it. Values are exactly those of the
// sequential reader. When the file changes between the passes (a range
// finds another number of values), it is read again sequentially.
std::vector<double> readParallel(std::FILE* in, std::uint64_t size, bool header, unsigned int threads,
                                 std::size_t block, NonNumbers* nonNumbers, bool sideBySide) {
    const int fd = fileno(in);
    std::vector<ReadPart> parts(threads);
    const std::uint64_t share = size / threads;
    for (unsigned int t = 0; t < threads; ++t) {
        parts[t].from = share * t;
        parts[t].to = (t + 1 == threads) ? kToEnd : share * (t + 1);
    }
    auto check = [&parts]() {
        for (const ReadPart& part : parts) {
            if (part.error) std::rethrow_exception(part.error);
            if (part.failed) throwCannotOpen(__LINE__);
        }
    };

    runParts(
        threads,
        [&](unsigned int t) {
            ReadPart& part = parts[t];
            try {
                CountSink sink;
                part.failed = !scanRange(fd, part.from, part.to, header, block, sink);
                part.count = sink.count;
            } catch (...) {
                part.error = std::current_exception();
            }
        },
        sideBySide);
    check();
    std::size_t total = 0;
    for (ReadPart& part : parts) {
        part.offset = total;
        total += part.count;
    }
    std::vector<double> values;
    reserveValues(values, total);
    // The pages of the trace are mapped by the ranges side by side before the
    // vector is sized (which then only writes zeros over mapped pages).
    const double* storage = values.data();
    runParts(
        threads, [&](unsigned int t) { populatePages(storage + parts[t].offset, parts[t].count * sizeof(double)); },
        sideBySide);
    values.resize(total);

    double* out = values.data();
    runParts(
        threads,
        [&](unsigned int t) {
            ReadPart& part = parts[t];
            try {
                WriteSink sink;
                sink.out = out + part.offset;
                sink.room = part.count;
                part.failed = !scanRange(fd, part.from, part.to, header, block, sink);
                part.mismatch = sink.count != part.count;
                part.nonNumbers = sink.nonNumbers;
                part.textAfter = sink.textAfter;
                part.beyondRange = sink.beyondRange;
            } catch (...) {
                part.error = std::current_exception();
            }
        },
        sideBySide);
    check();
    for (const ReadPart& part : parts) {
        if (part.mismatch) {
            std::vector<double>().swap(values);
            std::rewind(in);
            return readSequential(in, size, header, block, nonNumbers);
        }
    }
    if (nonNumbers != nullptr) {
        for (const ReadPart& part : parts) {
            nonNumbers->count += part.nonNumbers;
            nonNumbers->textAfter += part.textAfter;
            nonNumbers->beyondRange += part.beyondRange;
        }
        if (nonNumbers->count > 0 || nonNumbers->textAfter > 0 || nonNumbers->beyondRange > 0) {
            std::rewind(in);
            NonNumberLocator locator(header, *nonNumbers);
            readLines(in, block, locator);
        }
    }
    return values;
}

// Threads for reading a regular file of `size` bytes.
unsigned int readThreadsFor(std::uint64_t size) {
    if (size < kParallelReadBytes) return 1;
    const unsigned int hardware = std::max(1u, std::thread::hardware_concurrency());
    const std::uint64_t bySize = size / kMinPartBytes;
    return static_cast<unsigned int>(std::min<std::uint64_t>(std::min(hardware, kMaxReadThreads), bySize));
}


}  // namespace

namespace detail {

std::vector<double> readTraceValues(const std::string& file, bool header, unsigned int threads, std::size_t block,
                                    NonNumbers* nonNumbers, bool sideBySide) {
    if (nonNumbers != nullptr) *nonNumbers = NonNumbers();
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) throwCannotOpen(__LINE__);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> guard(in, &std::fclose);
    // Only a regular file has a meaningful size (a directory reports an end
    // offset of 2^63 - 1) and can be read at several offsets at once.
    struct stat info;
    const bool regular = fstat(fileno(in), &info) == 0 && S_ISREG(info.st_mode);
    const std::uint64_t size = regular && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    if (threads == 0) threads = regular ? readThreadsFor(size) : 1;
    if (regular && threads > 1) return readParallel(in, size, header, threads, block, nonNumbers, sideBySide);
    return readSequential(in, size, header, block, nonNumbers);
}

}  // namespace detail

Trace::Trace() : Process(PROCESS_TRACE, "Trace"), position(0) {}

Trace::Trace(std::vector<double> v) : Process(PROCESS_TRACE, "Trace"), values(std::move(v)), position(0) {}

Trace::Trace(std::string file, bool header) : Trace() { load(file, header); }

Trace::Trace(Config* config) : Trace() { load(config); }

Trace::~Trace() {}

unsigned int Trace::getSize() const { return static_cast<unsigned int>(values.size()); }

double Trace::getElement(unsigned int i) const {
    if (i >= values.size()) throw Exception(kModule, __LINE__, kMsgInvalidTraceElement);
    return values[i];
}

void Trace::appendElement(double x) { values.push_back(x); }

double Trace::getSmallestValue() const {
    double r = getElement(0);
    for (double x : values)
        if (x < r) r = x;
    return r;
}

double Trace::getLargestValue() const {
    double r = getElement(0);
    for (double x : values)
        if (x > r) r = x;
    return r;
}

double Trace::getSmallestValueAbs() const {
    double r = std::fabs(getElement(0));
    for (double x : values)
        if (std::fabs(x) < r) r = std::fabs(x);
    return r;
}

double Trace::getLargestValueAbs() const {
    double r = std::fabs(getElement(0));
    for (double x : values)
        if (std::fabs(x) > r) r = std::fabs(x);
    return r;
}

void Trace::load(std::string file, bool header) {
    values.clear();  // a trace whose load fails is empty
    nonNumbers = NonNumbers();
    values = detail::readTraceValues(file, header, 0, kReadBlock, &nonNumbers);
}

void Trace::load(std::string file, format) { load(file, false); }

void Trace::load(Config* config) {
    if (config->existsKey("model") && config->getValue("model") != "trace")
        throw Exception(kModule, __LINE__, "Not a Trace.");
    if (!config->existsKey("trace")) throw Exception(kModule, __LINE__, kMsgNoTraceData);
    const bool header = config->existsKey("traceFormat") && config->getValue("traceFormat") == "1";
    load(config->getValue("trace"), header);
}

void Trace::save(std::string file, bool header) {
    // The text is formed and written a piece of kSaveValuesPerPiece lines at
    // a time: a long trace is never held in memory a second time as text.
    const bool written = writeFileAtomicInPieces(file, [&](const TextSink& sink) {
        std::ostringstream piece;
        if (header) piece << std::to_string(values.size()) << "\n";
        const std::size_t n = values.size();
        std::size_t k = 0;
        for (;;) {
            const std::size_t end = std::min(n, k + kSaveValuesPerPiece);
            for (; k < end; ++k) piece << values[k] << '\n';
            if (!sink(piece.str())) return false;
            if (k == n) return true;
            piece.str(std::string());
        }
    });
    if (!written) throw Exception(kModule, __LINE__, cannotWriteMessage(file, errno));
}

void Trace::save(std::string file, format) { save(file, false); }

std::string Trace::toString(std::string separator) {
    std::ostringstream out;
    for (double x : values) out << x << separator;
    return out.str();
}

std::string Trace::toString(format) { return toString(std::string("\n")); }

std::string Trace::getProcessDescription() { return typeName; }

std::vector<double> Trace::getMoments(unsigned int n) const {
    std::vector<double> sums(static_cast<std::size_t>(n) + 1, 0.0);
    const double count = static_cast<double>(values.size());
    sums[0] = count;  // x^0 = 1 for every value
    powerSums(values.data(), values.size(), n, sums.data());
    for (double& v : sums) v /= count;
    return sums;
}

std::vector<double> Trace::getMoments(unsigned int from, unsigned int to) const {
    if (from > to) return std::vector<double>();
    std::vector<double> all = getMoments(to);
    return std::vector<double>(all.begin() + from, all.end());
}

double Trace::getVariance() const {
    const std::size_t n = values.size();
    if (n < 2) return kNaN;
    const double m = getMoments(1)[1];
    double s = 0.0;
    for (double x : values) s += (x - m) * (x - m);
    return s / (static_cast<double>(n) - 1.0);
}

Matrix Trace::getJointMoments(unsigned int i1, unsigned int i2, unsigned int j1, unsigned int j2) const {
    if (i2 < i1 || j2 < j1) throw Exception(kModule, __LINE__, kMsgInvalidJointMomentsRange);
    const unsigned int rows = i2 - i1 + 1, cols = j2 - j1 + 1;
    Matrix result(rows, cols, MATRIX_ZERO);
    const std::size_t n = values.size();
    if (n < 2) {
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned int c = 0; c < cols; ++c) result(r, c) = kNaN;
        return result;
    }
    // Powers of x_k (orders i1..i2) and of x_(k+1) (orders j1..j2), rolled on
    // from one k to the next through the powers of one value over both ranges.
    const unsigned int lo = std::min(i1, j1), hi = std::max(i2, j2);
    const std::size_t width = static_cast<std::size_t>(hi - lo) + 1;
    std::vector<double> cur(width), next(width), sums(static_cast<std::size_t>(rows) * cols, 0.0);
    detail::runningPowers(values[0], lo, width, cur.data());
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const double y = values[k + 1];
        detail::runningPowers(y, lo, width, next.data());
        const double* a = cur.data() + (i1 - lo);
        const double* b = next.data() + (j1 - lo);
        double* s = sums.data();
        for (unsigned int r = 0; r < rows; ++r, s += cols)
            for (unsigned int c = 0; c < cols; ++c) s[c] += a[r] * b[c];
        cur.swap(next);
    }
    const double divisor = static_cast<double>(n) - 1.0;
    for (unsigned int r = 0; r < rows; ++r)
        for (unsigned int c = 0; c < cols; ++c) result(r, c) = sums[static_cast<std::size_t>(r) * cols + c] / divisor;
    return result;
}

Matrix Trace::getJointMoments(unsigned int from, unsigned int to) const { return getJointMoments(from, to, from, to); }

Matrix Trace::getJointMoments(unsigned int n) const {
    if (n == 0) throw Exception(kModule, __LINE__, kMsgInvalidJointMomentsRange);
    return getJointMoments(0, n - 1, 0, n - 1);
}

std::vector<double> Trace::getAutocovariances(unsigned int from, unsigned int to) const {
    std::vector<double> r;
    if (from > to) return r;
    detail::lagStatistics(values, getMoments(1)[1], 0.0, from, to, &r, nullptr);
    return r;
}

std::vector<double> Trace::getAutocorrelations(unsigned int from, unsigned int to) const {
    std::vector<double> r;
    if (from > to) return r;
    const double m = getMoments(1)[1];
    detail::lagStatistics(values, m, getVariance(), from, to, nullptr, &r);
    return r;
}

Distribution Trace::computeDistribution(double lo, double hi, double step) {
    const Histogram h = countBins(values, lo, hi, step);
    const double n = static_cast<double>(values.size());
    Distribution d;
    double F = h.counts[0] / n;
    d.cdf.emplace_back(lo, F);
    d.ccdf.emplace_back(lo, 1.0 - F);
    if (h.degenerate) {
        d.pdf.emplace_back(lo, 0.0);
        return d;
    }
    d.pdf.reserve(2 * h.s + 1);
    d.cdf.reserve(h.s + 1);
    d.ccdf.reserve(h.s + 1);
    for (std::size_t t = 0; t < h.s; ++t) {
        const double c = h.counts[t + 1];
        F += c / n;
        const double density = c / (n * step);
        const double x0 = static_cast<double>(t) * step + lo;
        const double x1 = static_cast<double>(t + 1) * step + lo;
        d.pdf.emplace_back(x0, density);
        d.pdf.emplace_back(x1, density);
        d.cdf.emplace_back(x1, F);
        d.ccdf.emplace_back(x1, 1.0 - F);
    }
    d.pdf.emplace_back(static_cast<double>(h.s) * step + lo, h.counts[h.s] / (n * step));
    return d;
}

Distribution Trace::computeDistribution(double lo, double hi) { return computeDistribution(lo, hi, 0.04); }

double Trace::evalCDF(double x) {
    if (x < 0) return 0.0;
    return computeDistribution(x - 1, x, 1.0).cdf.back().second;
}

double Trace::evalCCDF(double x) { return 1.0 - evalCDF(x); }

double Trace::evalPDF(double x) {
    if (x < 0) return 0.0;
    return computeDistribution(x - 1, x, 1.0).pdf.back().second;
}

double Trace::computeLikelihood(Trace*) { throw Exception(kModule, __LINE__, kMsgNotImplemented); }

std::string Trace::getSummary() { return getSummary(5, 3, 5); }

std::string Trace::getSummary(unsigned int m, unsigned int j, unsigned int l) {
    std::ostringstream out;
    out << "Trace statistics: \n" << std::string(27, '=') << "\n";
    out << "Number of elements: " << values.size() << "\n";
    const double smallest = getSmallestValue(), largest = getLargestValue();
    out << "Smallest value: " << smallest << "\n";
    out << "Largest value: " << largest << "\n";
    const std::vector<double> moments = getMoments(m);
    for (unsigned int i = 0; i <= m; ++i) out << "Moment " << i << ": " << moments[i] << "\n";
    const double variance = getVariance();
    out << "Variance: " << variance << "\n";
    const Matrix joint = getJointMoments(0, j);
    for (unsigned int r = 0; r < joint.getNumberRows(); ++r)
        for (unsigned int c = 0; c < joint.getNumberCols(); ++c)
            out << "Joint moment " << r << ", " << c << ": " << joint(r, c) << "\n";
    // Both lists from one walk of the lag sums, the walk that dominates the
    // summary of a long trace; a derived class's own autocorrelations are
    // asked for as such.
    std::vector<double> acov, acorr;
    if (typeid(*this) == typeid(Trace)) {
        detail::lagStatistics(values, getMoments(1)[1], variance, 0, l, &acov, &acorr);
    } else {
        acov = getAutocovariances(0, l);
        acorr = getAutocorrelations(0, l);
    }
    for (unsigned int k = 0; k <= l; ++k) out << "Autocovariance at lag " << k << ": " << acov[k] << "\n";
    for (unsigned int k = 0; k <= l; ++k) out << "Autocorrelation at lag " << k << ": " << acorr[k] << "\n";

    out << std::fixed;
    out.precision(5);
    const Distribution d = computeDistribution(smallest, largest, (largest - smallest) / 1000);
    out << "\n" << "t\t\tpdf\t\tcdf\n" << "=\t\t===\t\t===\n";
    for (std::size_t r = 0; r < d.cdf.size(); ++r)
        out << d.cdf[r].first << "\t\t" << d.pdf[2 * r].second << "\t\t" << d.cdf[r].second << "\n";
    return out.str();
}

namespace detail {

void lagStatistics(const std::vector<double>& values, double mean, double variance, unsigned int from,
                   unsigned int to, std::vector<double>* autocovariances, std::vector<double>* autocorrelations) {
    if (from > to) return;
    const std::size_t count = static_cast<std::size_t>(to - from) + 1;
    std::vector<double> sums(count);
    lagSums(values, mean, from, to, sums.data());
    const std::size_t n = values.size();
    if (autocovariances != nullptr) {
        autocovariances->resize(count);
        const double divisor = static_cast<double>(n);
        for (std::size_t q = 0; q < count; ++q) (*autocovariances)[q] = sums[q] / divisor;
    }
    if (autocorrelations != nullptr) {
        autocorrelations->resize(count);
        for (std::size_t q = 0; q < count; ++q) {
            const std::size_t lag = from + q;
            // The divisor N - i - 1 is 0 at lag N - 1 and negative beyond.
            (*autocorrelations)[q] =
                lag + 1 >= n ? kNaN : sums[q] / (static_cast<double>(n - lag - 1) * variance);
        }
    }
}

}  // namespace detail

void Trace::initRandomNumberGeneration(unsigned int) {
    randomInitialised = true;
    position = 0;
}

double Trace::getNextRandomVariate() {
    requireRandomInitialised(kModule, __LINE__);
    if (position >= values.size()) throw Exception(kModule, __LINE__, "End of trace reached.");
    return values[position++];
}

void Trace::saveMoments(std::string file, unsigned int n, std::string weightsFile) {
    saveMoments(getMoments(n), file, weightsFile);
}

void Trace::saveMoments(const std::vector<double>& m, std::string file, std::string weightsFile) {
    const std::size_t n = m.empty() ? 0 : m.size() - 1;
    std::ostringstream main, weights;
    main << n << "\n";
    weights << n << "\n";
    for (std::size_t k = 1; k <= n; ++k) {
        main << m[k] << "\n";
        weights << 1.0 / m[k] << "\n";
    }
    writeTextFile(file, main.str());
    if (!weightsFile.empty()) writeTextFile(weightsFile, weights.str());
}

void Trace::saveJointMoments(std::string file, unsigned int n, std::string weightsFile) {
    if (n == 0) throw Exception(kModule, __LINE__, kMsgInvalidJointMomentsRange);
    saveJointMoments(getJointMoments(1, n, 1, n), file, weightsFile);
}

void Trace::saveJointMoments(const Matrix& j, std::string file, std::string weightsFile) {
    const unsigned int n = j.getNumberRows();
    if (n == 0 || j.getNumberCols() != n) throw Exception(kModule, __LINE__, kMsgInvalidJointMomentsRange);
    std::ostringstream main, weights;
    main << n << "\n" << n << "\n" << j.toString(10);
    weights << n << "\n" << n << "\n";
    for (unsigned int r = 0; r < n; ++r) {
        for (unsigned int c = 0; c < n; ++c) weights << 1.0 / j(r, c) << " ";
        weights << "\n";
    }
    writeTextFile(file, main.str());
    if (!weightsFile.empty()) writeTextFile(weightsFile, weights.str());
}

void Trace::saveAutocorrelations(std::string file, unsigned int n, std::string weightsFile) {
    saveAutocorrelations(n > 0 ? getAutocorrelations(1, n) : std::vector<double>(), file, weightsFile);
}

void Trace::saveAutocorrelations(const std::vector<double>& r, std::string file, std::string weightsFile) {
    std::ostringstream main, weights;
    main << r.size() << "\n";
    weights << r.size() << "\n";
    for (double v : r) main << v << "\n";
    for (std::size_t k = 0; k < r.size(); ++k) weights << 1 << "\n";
    writeTextFile(file, main.str());
    if (!weightsFile.empty()) writeTextFile(weightsFile, weights.str());
}

}  // namespace tarvex
