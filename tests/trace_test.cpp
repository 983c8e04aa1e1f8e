// Tests of the single-class trace: reading and writing trace files, the number
// parser behind the reader, the statistics, the histogram estimate, the
// summary, replay and the statistic files read by the fitting programs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/misc_string.h"
#include "library_test_util.h"
#include "process/trace.h"
#include "test_util.h"

using tarvex::Distribution;
using tarvex::Exception;
using tarvex::Matrix;
using tarvex::Trace;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;
using testutil::expectError;

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What `std::istream >> double` stores, starting from 0 (a line of white space
// leaves the variable untouched, hence 0).
double streamValue(const std::string& s) {
    std::istringstream in(s);
    double v = 0.0;
    in >> v;
    return v;
}

// The value the trace reader takes from the text [begin, end) of a line: it
// reads every line in place with tarvex::toDouble, which must read as the
// stream does.
double readerValue(const char* begin, const char* end) {
    bool isNumber = false;
    return tarvex::toDouble(begin, end, &isNumber);
}

Trace oneToFour() { return Trace(std::vector<double>{1, 2, 3, 4}); }

// The mean and the variance (divisor N - 1) by plain double loops in index
// order, as the trace sums them.
void directMeanAndVariance(const std::vector<double>& v, double* mean, double* var) {
    const double n = static_cast<double>(v.size());
    double m = 0;
    for (double x : v) m += x;
    m /= n;
    double ss = 0;
    for (double x : v) ss += (x - m) * (x - m);
    *mean = m;
    *var = ss / (n - 1);
}

// A line that holds no value: empty, a comment, or only blanks and tabs.
bool skippedLine(const std::string& line) {
    return line.empty() || line[0] == '#' || line.find_first_not_of(" \t") == std::string::npos;
}

// Where the lines of a trace text begin: after a UTF-8 byte-order mark.
std::size_t textStart(const std::string& text) { return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; }

// The values of a trace text as the file rules give them, each line read by
// stream extraction: lines are split at newlines (a last line without one
// counts, a CR before the newline is part of the line end, a byte-order mark
// at the start of the text is part of no line), the header line is dropped,
// empty and "#" lines and lines of only blanks and tabs are skipped.
std::vector<double> streamValues(const std::string& text, bool header) {
    std::vector<double> out;
    std::size_t start = textStart(text);
    bool first = true;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = nl + 1;
        if (first && header) {
            first = false;
            continue;
        }
        first = false;
        if (skippedLine(line)) continue;
        out.push_back(streamValue(line));
    }
    return out;
}

bool sameValues(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!sameBits(a[i], b[i])) return false;
    return true;
}

// Values spread over twelve orders of magnitude (1e-6 to 1e6), positive as
// inter-event times are.
std::vector<double> wideValues(std::size_t n, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> exponent(-6.0, 6.0);
    std::vector<double> v(n);
    for (double& x : v) x = std::pow(10.0, exponent(gen));
    return v;
}

// |a - b| <= tol |b|, element-wise.
void expectRelativelyNear(const std::vector<double>& expected, const std::vector<double>& got, double tol) {
    ASSERT_EQ(expected.size(), got.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_LE(std::fabs(got[i] - expected[i]), tol * std::fabs(expected[i])) << "entry " << i;
}

}  // namespace

// ---------------------------------------------------------------- parsing

TEST(TraceParser, MatchesStreamExtractionOnTrickyLines) {
    const char* lines[] = {
        "1.5", "  2.5e-3abc", "\t\v\f\r 7", "1e3abc", "x", "", "   ", "\t", "+", "-", ".", "+.", "-.5", "+.5",
        "5.", "5.e2", ".e5", "1e", "1e+", "1e-", "1E+2", "1e+2x", "1.2.3", "1e2.5", "1e2e3", "--1", "+-1",
        "-+1", "inf", "-inf", "nan", "infinity", "0x1A", "0X1p3", "00012", "-0", "-0.0", "000.000", "1,5",
        "1 2", "3\r", "\r", "#1", "1#", "12345678901234567890123456789", "0.1000000000000000055511151231257827",
        "1e308", "1.7976931348623157e308", "1.7976931348623159e308", "1e309", "-1e400", "1e-300", "4.9e-324",
        "2e-324", "1e-400", "-1e-400", "2.2250738585072011e-308", "9007199254740993", "1e0000000000000000000003",
        "1e-99999999999999999999", "0e999999999", "-  5", "1E5E5", "0.0e0", "1e-5000", ".5e-2.", "e5", "E", "1d5", "1f", "٣", "\xff\x31", "1\xff",
    };
    for (const char* s : lines) {
        const std::string line(s);
        const double expected = streamValue(line);
        const double got = readerValue(line.data(), line.data() + line.size());
        EXPECT_TRUE(sameBits(expected, got)) << "line \"" << line << "\": stream " << expected << ", parser " << got;
    }
}

TEST(TraceParser, MatchesStreamExtractionOnRandomLines) {
    // Short random lines over the characters that matter to the number grammar.
    const std::string alphabet = "0123456789..++--eeEE x\t#";
    std::mt19937 gen(12345);
    std::uniform_int_distribution<int> len(0, 12), pick(0, static_cast<int>(alphabet.size()) - 1);
    for (int n = 0; n < 20000; ++n) {
        std::string line;
        for (int i = len(gen); i > 0; --i) line += alphabet[pick(gen)];
        const double expected = streamValue(line);
        const double got = readerValue(line.data(), line.data() + line.size());
        ASSERT_TRUE(sameBits(expected, got)) << "line \"" << line << "\"";
    }
}

TEST(TraceParser, StopsAtTheEndOfTheRange) {
    // The range ends after "12"; the digits behind it must not be read.
    const std::string text = "12345";
    EXPECT_EQ(12.0, readerValue(text.data(), text.data() + 2));
    const std::string exp = "1e5";
    EXPECT_EQ(0.0, readerValue(exp.data(), exp.data() + 2));  // "1e" is incomplete
}

// ---------------------------------------------------------------- files

TEST(TraceFile, ReadsOneValuePerDataLine) {
    TempDir dir;
    // Comment, empty line, 1.5, two numbers (first counts), a letter (0), a
    // line " #" that is no comment (0), blanks and a tab only (skipped), a
    // vertical tab (0: white space, but no blank or tab), CRLF ending, and a
    // last line without newline.
    writeFile(dir.file("t.txt"), "# comment\n\n1.5\n2 3\nx\n #5\n  \t\n\v\n4.25\r\n-7");
    Trace t(dir.file("t.txt"), false);
    EXPECT_EQ((std::vector<double>{1.5, 2, 0, 0, 0, 4.25, -7}), t.getValues());
}

TEST(TraceFile, HeaderLineIsDroppedUnread) {
    TempDir dir;
    writeFile(dir.file("count.txt"), "3\n1\n2\n3\n");
    EXPECT_EQ((std::vector<double>{1, 2, 3}), Trace(dir.file("count.txt"), true).getValues());
    // Read without header the count is the first value.
    EXPECT_EQ((std::vector<double>{3, 1, 2, 3}), Trace(dir.file("count.txt"), false).getValues());
    // Also a comment as first line is dropped as header (not skipped as comment
    // with the next line taken instead).
    writeFile(dir.file("comment.txt"), "#x\n8\n9\n");
    EXPECT_EQ((std::vector<double>{8, 9}), Trace(dir.file("comment.txt"), true).getValues());
}

TEST(TraceFile, LongLinesAcrossReadBlocks) {
    TempDir dir;
    // A line of 3 MB (longer than one read block) and many short lines around it.
    std::string text = "0.5\n";
    text += std::string(3 << 20, ' ') + "6\n";
    for (int i = 0; i < 200000; ++i) text += std::to_string(i % 10) + "\n";
    writeFile(dir.file("long.txt"), text);
    Trace t(dir.file("long.txt"), false);
    ASSERT_EQ(200002u, t.getSize());
    EXPECT_EQ(0.5, t.getElement(0));
    EXPECT_EQ(6.0, t.getElement(1));
    EXPECT_EQ(9.0, t.getElement(200001));  // 199999 % 10
}

TEST(TraceFile, SequentialAndParallelReadersMatchStreamExtraction) {
    // Random lines over the characters of the number grammar, with comments,
    // empty lines, CR, blanks and long lines, so that range and block
    // boundaries fall anywhere: inside numbers, on newlines, inside skipped
    // lines. Every reader (one thread, several threads, tiny and large blocks)
    // must give the values stream extraction gives line by line, bit for bit.
    const std::string alphabet = "0123456789..+-eE x\t#\r";
    std::mt19937 gen(2024);
    std::uniform_int_distribution<int> len(0, 14), pick(0, static_cast<int>(alphabet.size()) - 1), kind(0, 9);
    std::string text;
    for (int n = 0; n < 3000; ++n) {
        const int k = kind(gen);
        if (k == 0) {
            text += "\n";  // empty line
        } else if (k == 1) {
            text += std::string(static_cast<std::size_t>(len(gen)) * 20, ' ') + "3.25e-2\n";  // long line
        } else {
            for (int i = len(gen); i > 0; --i) text += alphabet[pick(gen)];
            text += "\n";
        }
    }
    text += "0.125";  // last line without a newline
    TempDir dir;
    writeFile(dir.file("r.txt"), text);
    for (bool header : {false, true}) {
        const std::vector<double> expected = streamValues(text, header);
        for (unsigned threads : {1u, 2u, 3u, 5u, 8u})
            for (std::size_t block : {std::size_t(1), std::size_t(7), std::size_t(64), std::size_t(1) << 20}) {
                const std::vector<double> got = tarvex::detail::readTraceValues(dir.file("r.txt"), header, threads, block);
                EXPECT_TRUE(sameValues(expected, got))
                    << "threads " << threads << ", block " << block << ", header " << header << ": " << got.size()
                    << " values, expected " << expected.size();
                // The same ranges read one after the other in this thread.
                const std::vector<double> inTurn =
                    tarvex::detail::readTraceValues(dir.file("r.txt"), header, threads, block, nullptr, false);
                EXPECT_TRUE(sameValues(expected, inTurn))
                    << "in turn: threads " << threads << ", block " << block << ", header " << header;
            }
    }
    // Lines of equal width, 840 of them (a multiple of 2, 3, 5 and 8): every
    // range then starts exactly at the start of a line, which belongs to it
    // and not to the range before.
    for (int width : {4, 5}) {
        std::string fixed;
        char buf[16];
        for (int i = 0; i < 840; ++i) {
            std::snprintf(buf, sizeof buf, "%*d\n", width - 1, i % 100);
            fixed += buf;
        }
        writeFile(dir.file("fixed.txt"), fixed);
        const std::vector<double> expected = streamValues(fixed, false);
        ASSERT_EQ(840u, expected.size());
        for (unsigned threads : {2u, 3u, 5u, 8u})
            for (std::size_t block : {std::size_t(1), std::size_t(6), std::size_t(4096)})
                EXPECT_TRUE(sameValues(expected, tarvex::detail::readTraceValues(dir.file("fixed.txt"), false, threads, block)))
                    << "width " << width << ", threads " << threads << ", block " << block;
    }
    // More threads than lines, and a file of one line: ranges without a line
    // start give no values.
    writeFile(dir.file("one.txt"), "  42.5 x\n");
    EXPECT_EQ((std::vector<double>{42.5}), tarvex::detail::readTraceValues(dir.file("one.txt"), false, 8, 2));
    EXPECT_TRUE(tarvex::detail::readTraceValues(dir.file("one.txt"), true, 8, 2).empty());
    writeFile(dir.file("empty.txt"), "");
    EXPECT_TRUE(tarvex::detail::readTraceValues(dir.file("empty.txt"), false, 4, 16).empty());
}

// The tally of a trace text by the file rules, each data line judged by
// stream extraction: no number when the extraction failed and left 0, text
// after the number when anything but white space is left after it. A CR
// before the LF ends the line with it. The trace reader does not look for
// non-finite spellings among them: those fields stay 0. Lines count from 1,
// the header line included.
tarvex::NonNumbers streamNonNumbers(const std::string& text, bool header) {
    tarvex::NonNumbers t;
    std::size_t start = textStart(text), line = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string s = text.substr(start, nl - start);
        if (!s.empty() && s.back() == '\r') s.pop_back();
        start = nl + 1;
        ++line;
        if ((line == 1 && header) || skippedLine(s)) continue;
        std::istringstream in(s);
        double v = 0.0;
        in >> v;
        if (in.fail() && v == 0.0) {
            if (t.count++ == 0) t.firstLine = line;
            continue;
        }
        // Beyond the range of double the stream fails and stores the largest
        // double of the sign.
        if (in.fail() && std::fabs(v) == std::numeric_limits<double>::max() && t.beyondRange++ == 0)
            t.firstBeyondRangeLine = line;
        in.clear();
        in >> std::ws;
        if (in.peek() != std::char_traits<char>::eof() && t.textAfter++ == 0) t.firstTextAfterLine = line;
    }
    return t;
}

::testing::AssertionResult sameTally(const tarvex::NonNumbers& a, const tarvex::NonNumbers& b) {
    if (a.count == b.count && a.firstLine == b.firstLine && a.nonFinite == b.nonFinite &&
        a.firstNonFiniteLine == b.firstNonFiniteLine && a.textAfter == b.textAfter &&
        a.firstTextAfterLine == b.firstTextAfterLine && a.beyondRange == b.beyondRange &&
        a.firstBeyondRangeLine == b.firstBeyondRangeLine)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "tally " << a.count << " from line " << a.firstLine << ", " << a.nonFinite
                                         << " non-finite from line " << a.firstNonFiniteLine << ", " << a.textAfter
                                         << " with text after from line " << a.firstTextAfterLine << ", "
                                         << a.beyondRange << " beyond range from line " << a.firstBeyondRangeLine
                                         << "; expected " << b.count << " from line " << b.firstLine << ", "
                                         << b.nonFinite << " non-finite from line " << b.firstNonFiniteLine << ", "
                                         << b.textAfter << " with text after from line " << b.firstTextAfterLine
                                         << ", " << b.beyondRange << " beyond range from line "
                                         << b.firstBeyondRangeLine;
}

TEST(TraceFile, ValuesThatAreNoNumbersAreCountedWithTheFirstLine) {
    // By hand: line 1 "n" (the header when there is one), 2 "# c", 3 empty,
    // 4 "1.5", 5 "abc", 6 "2 3", 7 "-nan", 8 blanks and a tab (skipped as an
    // empty line), 9 "1e", 10 "INF", 11 "-2e308", 12 "1e999 x".
    // Without header: n, abc, -nan, 1e, INF are no numbers: five, the first
    // on line 1 (-nan and INF, which spell non-finite values, are counted
    // among them and not apart: the non-finite fields stay 0). With header
    // line 1 is dropped: four, the first on line 5. Lines 6 "2 3" and 12
    // hold text after their number, lines 11 and 12 numbers beyond the range
    // of double, with and without header.
    const std::string text = "n\n# c\n\n1.5\nabc\n2 3\n-nan\n \t \n1e\nINF\n-2e308\n1e999 x";
    TempDir dir;
    writeFile(dir.file("t.txt"), text);
    struct Case {
        bool header;
        tarvex::NonNumbers expected;
    };
    const Case cases[] = {{false, {5, 1, 0, 0, 2, 6, 2, 11}}, {true, {4, 5, 0, 0, 2, 6, 2, 11}}};
    for (const Case& c : cases) {
        EXPECT_TRUE(sameTally(streamNonNumbers(text, c.header), c.expected)) << "oracle, header " << c.header;
        for (unsigned threads : {1u, 2u, 3u, 5u})
            for (std::size_t block : {std::size_t(1), std::size_t(4), std::size_t(1) << 20}) {
                tarvex::NonNumbers got;
                tarvex::detail::readTraceValues(dir.file("t.txt"), c.header, threads, block, &got);
                EXPECT_TRUE(sameTally(got, c.expected))
                    << "threads " << threads << ", block " << block << ", header " << c.header;
            }
    }

    // Random texts with letters of "nan" and "inf" among the characters of
    // the number grammar: every reader tallies what the oracle finds, also
    // where the first value that is no number lies in a later range than the
    // first line.
    const std::string alphabet = "0123456789.+-eE x\t\r,#nafiNI";
    std::mt19937 gen(77);
    std::uniform_int_distribution<int> len(0, 8), pick(0, static_cast<int>(alphabet.size()) - 1), kind(0, 30);
    for (int round = 0; round < 20; ++round) {
        // A byte-order mark at the start of every other text.
        std::string random = round % 2 == 0 ? "\xEF\xBB\xBF" : "";
        // Mostly plain numbers, so that the first value that is no number
        // falls anywhere in the file; now and then one beyond the range of
        // double.
        for (int n = 0; n < 400; ++n) {
            const int k = kind(gen);
            if (k == 0) {
                for (int i = len(gen); i > 0; --i) random += alphabet[pick(gen)];
            } else if (k == 1) {
                random += "-3e" + std::to_string(308 + n % 3);
            } else {
                random += std::to_string(n);
            }
            random += "\n";
        }
        writeFile(dir.file("r.txt"), random);
        for (bool header : {false, true}) {
            const tarvex::NonNumbers expected = streamNonNumbers(random, header);
            for (unsigned threads : {1u, 3u, 8u}) {
                tarvex::NonNumbers got;
                tarvex::detail::readTraceValues(dir.file("r.txt"), header, threads, 16, &got);
                EXPECT_TRUE(sameTally(got, expected))
                    << "round " << round << ", threads " << threads << ", header " << header;
            }
        }
    }
}

TEST(TraceFile, ByteOrderMarkAndLinesOfBlanksAreNoValues) {
    // A UTF-8 byte-order mark before the first value, and lines of only
    // blanks and tabs between the values: the trace 2.5, 3, -1 with nothing
    // counted, in every reader. With a header line the mark goes with it.
    struct Case {
        std::string text;
        bool header;
        std::vector<double> values;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF" "2.5\n \t\n\t\n3\n   \n-1\n", false, {2.5, 3, -1}},
        {"\xEF\xBB\xBF" "2.5\r\n\t\r\n3\r\n-1", false, {2.5, 3, -1}},
        {"\xEF\xBB\xBF" "# comment\n2.5\n3\n-1\n", false, {2.5, 3, -1}},
        {"\xEF\xBB\xBF" "3\n2.5\n \n3\n-1\n", true, {2.5, 3, -1}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        writeFile(dir.file("t.txt"), c.text);
        EXPECT_TRUE(sameValues(streamValues(c.text, c.header), c.values)) << "oracle: " << c.text;
        for (unsigned threads : {1u, 2u, 3u})
            for (std::size_t block : {std::size_t(1), std::size_t(5), std::size_t(1) << 20}) {
                tarvex::NonNumbers got;
                EXPECT_TRUE(sameValues(tarvex::detail::readTraceValues(dir.file("t.txt"), c.header, threads, block,
                                                                       &got, threads % 2 == 0),
                                       c.values))
                    << c.text << ": threads " << threads << ", block " << block;
                EXPECT_TRUE(sameTally(got, tarvex::NonNumbers())) << c.text;
            }
    }
}

TEST(TraceFile, LoadKeepsTheTallyOfItsFile) {
    TempDir dir;
    writeFile(dir.file("bad.txt"), "1\nx\n3\n");
    writeFile(dir.file("good.txt"), "1\n2\n");
    Trace t(dir.file("bad.txt"), false);
    EXPECT_EQ((std::vector<double>{1, 0, 3}), t.getValues());  // the values stay as read
    EXPECT_TRUE(sameTally(t.getNonNumbers(), {1, 2, 0, 0}));
    t.load(dir.file("good.txt"), false);
    EXPECT_TRUE(sameTally(t.getNonNumbers(), {0, 0, 0, 0}));
    EXPECT_TRUE(sameTally(Trace(std::vector<double>{1}).getNonNumbers(), {0, 0, 0, 0}));
}

TEST(TraceFile, LargeFileIsReadOnSeveralThreads) {
    // Above 4 MiB the reader splits the file between threads (where the
    // machine has more than one); the values stay those of stream extraction.
    // 17 significant digits and exponents across the range of double make
    // every value exercise the conversion, not only short decimals.
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> exponent(-300.0, 300.0);
    std::string text = "# measured\n";
    char buf[64];
    while (text.size() < (std::size_t(5) << 20)) {
        std::snprintf(buf, sizeof buf, "%.17g\n", std::pow(10.0, exponent(gen)));
        text += buf;
        text += "1.5\n\n-0.25 s\n";
    }
    TempDir dir;
    writeFile(dir.file("big.txt"), text);
    for (bool header : {false, true}) {
        const Trace t(dir.file("big.txt"), header);
        EXPECT_TRUE(sameValues(streamValues(text, header), t.getValues())) << "header " << header;
    }
}

TEST(TraceFile, MissingFileLeavesAnEmptyTrace) {
    TempDir dir;
    Trace t(std::vector<double>{1, 2});
    expectError([&] { t.load(dir.file("none.txt"), false); }, "trace", "Cannot open file.");
    EXPECT_EQ(0u, t.getSize());
}

TEST(TraceFile, DirectoryIsReportedAsUnreadable) {
    // A directory opens for reading but reports an end offset of 2^63 - 1 and
    // fails on read: the reader must neither try to reserve memory for that
    // size (std::bad_alloc escaped) nor return an empty trace as success.
    TempDir dir;
    Trace t(std::vector<double>{1, 2});
    expectError([&] { t.load(dir.path(), false); }, "trace", "Cannot open file.");
    EXPECT_EQ(0u, t.getSize());
}

TEST(TraceFile, SaveWritesSixDigitsWithOptionalCount) {
    TempDir dir;
    Trace t(std::vector<double>{1, 0.1234567, 1e-7, 2.5});
    t.save(dir.file("h.txt"), true);
    EXPECT_EQ("4\n1\n0.123457\n1e-07\n2.5\n", readFile(dir.file("h.txt")));
    t.save(dir.file("n.txt"), tarvex::FORMAT_XML);  // the format is ignored, no header
    EXPECT_EQ("1\n0.123457\n1e-07\n2.5\n", readFile(dir.file("n.txt")));
    EXPECT_EQ("1;0.123457;1e-07;2.5;", t.toString(std::string(";")));
    expectError([&] { t.save(dir.file("no/such/dir.txt"), false); }, "trace",
                "Cannot write the file \"" + dir.file("no/such/dir.txt") + "\": the folder does not exist.");
}

TEST(TraceFile, SaveOfALongTraceWritesEveryValueOnceInOrder) {
    // A long trace is written a few thousand lines at a time: whatever the
    // count, around and across those pieces, the file is the whole text as
    // the stream writes it (formed here value by value), and reads back.
    // The values (k + 1) / 7 are all different, so that a line lost,
    // repeated or swapped at a joint shows.
    TempDir dir;
    for (const std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(8191), std::size_t(8192),
                                std::size_t(8193), std::size_t(16384), std::size_t(3 * 8192 + 5)}) {
        SCOPED_TRACE(n);
        std::vector<double> v(n);
        for (std::size_t k = 0; k < n; ++k) v[k] = static_cast<double>(k + 1) / 7.0;
        std::ostringstream expected;
        for (double x : v) expected << x << "\n";
        Trace t(v);
        t.save(dir.file("n.txt"), false);
        EXPECT_EQ(expected.str(), readFile(dir.file("n.txt")));
        t.save(dir.file("h.txt"), true);
        EXPECT_EQ(std::to_string(n) + "\n" + expected.str(), readFile(dir.file("h.txt")));
        const Trace back(dir.file("h.txt"), true);
        ASSERT_EQ(n, back.getSize());
        for (std::size_t k = 0; k < n; ++k)
            ASSERT_NEAR(v[k], back.getElement(static_cast<unsigned>(k)), 1e-5 * v[k]) << k;
    }
}

TEST(TraceFile, ReadsTheExampleTrace) {
    Trace t(std::string(TARVEX_EXAMPLES) + "/BCpAug89.txt", false);
    ASSERT_EQ(1000u, t.getSize());
    EXPECT_EQ(0.00134, t.getElement(0));  // the first line of the file
    // The mean computed here independently: the file has one plain number per
    // line, read with the stream operator and summed in long double. The trace
    // sums 1000 doubles of about 3e-3, each addition off by half an ulp, so the
    // two sums agree to a relative 1e-13.
    std::ifstream in(std::string(TARVEX_EXAMPLES) + "/BCpAug89.txt");
    long double sum = 0.0L;
    unsigned count = 0;
    for (double v; in >> v; ++count) sum += v;
    ASSERT_EQ(1000u, count);
    const double mean = static_cast<double>(sum / count);
    EXPECT_NEAR(mean, t.getMoments(1)[1], 1e-13 * mean);
}

TEST(TraceFile, LoadFromParameterStore) {
    TempDir dir;
    writeFile(dir.file("t.txt"), "2\n5\n6\n");
    tarvex::Config c;
    c.setValue("trace", dir.file("t.txt"), true);
    EXPECT_EQ((std::vector<double>{2, 5, 6}), Trace(&c).getValues());
    c.setValue("traceformat", "1", true);
    EXPECT_EQ((std::vector<double>{5, 6}), Trace(&c).getValues());
    c.setValue("traceformat", "1 ", true);  // not exactly "1": no header
    EXPECT_EQ(3u, Trace(&c).getSize());
    c.setValue("model", "trace", true);
    EXPECT_EQ(3u, Trace(&c).getSize());

    tarvex::Config other;
    other.setValue("model", "ARIMA", true);
    other.setValue("trace", dir.file("t.txt"), true);
    expectError([&] { Trace t(&other); }, "trace", "Not a Trace.");
    tarvex::Config none;
    expectError([&] { Trace t(&none); }, "trace", "No trace data given.");
}

// ---------------------------------------------------------------- access

TEST(TraceAccess, ElementsAndScans) {
    Trace t(std::vector<double>{-3, 2, -0.5});
    EXPECT_EQ(5u, static_cast<unsigned>(t.getProcessType()));
    EXPECT_EQ("Trace", t.getProcessTypeString());
    EXPECT_EQ("Trace", t.getProcessDescription());
    EXPECT_EQ(-3.0, t.getSmallestValue());
    EXPECT_EQ(2.0, t.getLargestValue());
    EXPECT_EQ(0.5, t.getSmallestValueAbs());
    EXPECT_EQ(3.0, t.getLargestValueAbs());
    expectError([&] { t.getElement(3); }, "trace", "Invalid trace element.");
    Trace empty;
    expectError([&] { empty.getSmallestValue(); }, "trace", "Invalid trace element.");
    expectError([&] { empty.getLargestValueAbs(); }, "trace", "Invalid trace element.");
    expectError([&] { t.computeLikelihood(&t); }, "trace", "Not implemented.");
}

TEST(TraceReplay, ReplaysFromTheFirstValue) {
    Trace t(std::vector<double>{4, 7});
    expectError([&] { t.getNextRandomVariate(); }, "trace", "Initialize Random Number Generation first.");
    t.initRandomNumberGeneration(99);
    EXPECT_EQ(4.0, t.getNextRandomVariate());
    EXPECT_EQ(7.0, t.getNextRandomVariate());
    expectError([&] { t.getNextRandomVariate(); }, "trace", "End of trace reached.");
    t.initRandomNumberGeneration(1);
    EXPECT_EQ(4.0, t.getNextRandomVariate());
}

// ---------------------------------------------------------------- statistics

TEST(TraceStatistics, MomentsOfOneToFour) {
    const Trace t = oneToFour();
    // (1 + 2 + 3 + 4) / 4 = 2.5, (1 + 4 + 9 + 16) / 4 = 7.5, (1 + 8 + 27 + 64) / 4 = 25:
    // all exact in double.
    EXPECT_EQ((std::vector<double>{1, 2.5, 7.5, 25}), t.getMoments(3));
    EXPECT_EQ((std::vector<double>{7.5, 25}), t.getMoments(2, 3));
    EXPECT_TRUE(t.getMoments(3, 2).empty());
    EXPECT_EQ((std::vector<double>{1}), t.getMoments(0));
    // Sum of squared deviations 2.25 + 0.25 + 0.25 + 2.25 = 5, over N - 1 = 3.
    EXPECT_EQ(5.0 / 3.0, t.getVariance());
}

TEST(TraceStatistics, MomentsOfNegativeValuesUsePow) {
    // Over N = 3: (-1 + 2 + 0), (1 + 4 + 0), (-1 + 8 + 0), (1 + 16 + 0); 0^0 = 1.
    const Trace t(std::vector<double>{-1, 2, 0});
    EXPECT_EQ((std::vector<double>{1, 1.0 / 3.0, 5.0 / 3.0, 7.0 / 3.0, 17.0 / 3.0}), t.getMoments(4));
}

TEST(TraceStatistics, MomentsAgreeWithPowOverManyMagnitudes) {
    // The powers are formed by running products; the reference here takes
    // each power with std::pow and sums in the same order. Every running
    // product of order p is within (p - 1) rounding errors (about p 1.1e-16
    // relative) of the exact power, pow within one; the sums of positive terms
    // keep these relative bounds, so 1e-14 holds up to order 12 with margin.
    // Orders up to 8 and beyond take different code paths; both are covered.
    const Trace t(wideValues(20000, 11));
    for (unsigned int n : {5u, 8u, 12u}) {
        std::vector<double> expected(n + 1, 0.0);
        for (double x : t.getValues())
            for (unsigned int p = 0; p <= n; ++p) expected[p] += std::pow(x, static_cast<double>(p));
        for (double& v : expected) v /= static_cast<double>(t.getSize());
        expectRelativelyNear(expected, t.getMoments(n), 1e-14);
    }
}

TEST(TraceStatistics, JointMomentsAgreeWithPowOverManyMagnitudes) {
    // Lag-1 products x_k^i x_(k+1)^j of powers from std::pow, orders 1..4 and
    // 0..3; the same error argument as for the moments gives 1e-14.
    const Trace t(wideValues(20000, 12));
    const std::vector<double>& x = t.getValues();
    for (unsigned int lo : {0u, 1u}) {
        const unsigned int hi = lo + 3;
        const Matrix m = t.getJointMoments(lo, hi);
        for (unsigned int i = lo; i <= hi; ++i)
            for (unsigned int j = lo; j <= hi; ++j) {
                double s = 0.0;
                for (std::size_t k = 0; k + 1 < x.size(); ++k) s += std::pow(x[k], double(i)) * std::pow(x[k + 1], double(j));
                s /= static_cast<double>(x.size() - 1);
                EXPECT_LE(std::fabs(m(i - lo, j - lo) - s), 1e-14 * s) << i << ", " << j;
            }
    }
}

TEST(TraceStatisticFiles, ExampleTraceMomentsAgreeWithLongDoubleSums) {
    // The moments file of the example trace against sums of powl in long
    // double, written with the same 6 significant digits: the double sums of
    // 1000 positive terms are within about 1e-13 relative of these, far from
    // changing a sixth digit.
    const std::string file = std::string(TARVEX_EXAMPLES) + "/BCpAug89.txt";
    std::ifstream in(file);
    std::vector<long double> sums(6, 0.0L);
    unsigned count = 0;
    for (double v; in >> v; ++count)
        for (int p = 1; p <= 5; ++p) sums[p] += std::pow(static_cast<long double>(v), p);
    std::ostringstream expected;
    expected << 5 << "\n";
    for (int p = 1; p <= 5; ++p) expected << static_cast<double>(sums[p] / count) << "\n";
    TempDir dir;
    Trace(file, false).saveMoments(dir.file("t.moments"), 5, "");
    EXPECT_EQ(expected.str(), readFile(dir.file("t.moments")));
}

TEST(TraceStatistics, JointMomentsOfOneToFour) {
    const Trace t = oneToFour();
    // Entry (i, j) = sum over the pairs (1,2), (2,3), (3,4) of x^i y^j, over 3.
    const Matrix m = t.getJointMoments(0, 2);
    const double expected[3][3] = {{1, 3, 29.0 / 3.0},          // 9/3; (4 + 9 + 16)/3
                                   {2, 20.0 / 3.0, 70.0 / 3.0},  // 6/3; (2 + 6 + 12)/3; (4 + 18 + 48)/3
                                   {14.0 / 3.0, 50.0 / 3.0, 184.0 / 3.0}};  // (2 + 12 + 36)/3; (4 + 36 + 144)/3
    ASSERT_EQ(3u, m.getNumberRows());
    ASSERT_EQ(3u, m.getNumberCols());
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c) EXPECT_EQ(expected[r][c], m(r, c)) << r << ", " << c;

    const Matrix block = t.getJointMoments(1, 2, 0, 1);  // orders i = 1..2, j = 0..1
    ASSERT_EQ(2u, block.getNumberRows());
    EXPECT_EQ(2.0, block(0u, 0u));
    EXPECT_EQ(20.0 / 3.0, block(0u, 1u));
    EXPECT_EQ(14.0 / 3.0, block(1u, 0u));
    EXPECT_EQ(50.0 / 3.0, block(1u, 1u));
    EXPECT_TRUE(t.getJointMoments(3) == t.getJointMoments(0, 2));
}

TEST(TraceStatistics, JointMomentRangeErrors) {
    const Trace t = oneToFour();
    expectError([&] { t.getJointMoments(2, 1, 0, 0); }, "trace", "Invalid range for joint moments.");
    expectError([&] { t.getJointMoments(0, 0, 1, 0); }, "trace", "Invalid range for joint moments.");
    expectError([&] { t.getJointMoments(0u); }, "trace", "Invalid range for joint moments.");
}

TEST(TraceStatistics, AutocovariancesAndAutocorrelationsOfOneToFour) {
    const Trace t = oneToFour();
    // Deviations -1.5, -0.5, 0.5, 1.5. Lag sums: 5, 1.25, -1.5, -2.25.
    const std::vector<double> acov = t.getAutocovariances(0, 4);
    ASSERT_EQ(5u, acov.size());
    EXPECT_EQ(1.25, acov[0]);      // 5 / 4
    EXPECT_EQ(0.3125, acov[1]);    // 1.25 / 4
    EXPECT_EQ(-0.375, acov[2]);    // -1.5 / 4
    EXPECT_EQ(-0.5625, acov[3]);   // -2.25 / 4
    EXPECT_TRUE(std::isnan(acov[4]));  // lag N
    const std::vector<double> r = t.getAutocorrelations(0, 5);
    ASSERT_EQ(6u, r.size());
    // Lag 0: 5 / (3 * 5/3); lag 1: 1.25 / (2 * 5/3) = 0.375; lag 2: -1.5 / (5/3) = -0.9.
    // Each is one division of exact operands: one rounding, so within 1 ulp.
    EXPECT_DOUBLE_EQ(1.0, r[0]);
    EXPECT_DOUBLE_EQ(0.375, r[1]);
    EXPECT_DOUBLE_EQ(-0.9, r[2]);
    EXPECT_TRUE(std::isnan(r[3]));  // lag N - 1: divisor 0
    EXPECT_TRUE(std::isnan(r[4]));
    EXPECT_TRUE(std::isnan(r[5]));
    EXPECT_TRUE(t.getAutocorrelations(2, 1).empty());
}

TEST(TraceStatistics, AutocorrelationsAgreeWithDirectSumsForEveryLag) {
    // A pseudo-random trace; the direct double loop below sums in the same order
    // (index upward), so the results must agree bit for bit, for lag ranges that
    // start anywhere and reach past the end of the trace.
    std::mt19937 gen(7);
    std::exponential_distribution<double> expo(2.0);
    std::vector<double> v(37);
    for (double& x : v) x = expo(gen);
    const Trace t(v);
    const double n = static_cast<double>(v.size());
    double mean = 0, var = 0;
    directMeanAndVariance(v, &mean, &var);
    const unsigned ranges[][2] = {{0, 40}, {3, 11}, {5, 5}, {30, 38}, {1, 36}};
    for (const auto& range : ranges) {
        const std::vector<double> acov = t.getAutocovariances(range[0], range[1]);
        const std::vector<double> acorr = t.getAutocorrelations(range[0], range[1]);
        for (unsigned lag = range[0]; lag <= range[1]; ++lag) {
            double s = 0;
            for (std::size_t j = 0; j + lag < v.size(); ++j) s += (v[j] - mean) * (v[j + lag] - mean);
            const double c = acov[lag - range[0]], r = acorr[lag - range[0]];
            if (lag < v.size())
                EXPECT_TRUE(sameBits(s / n, c)) << "lag " << lag;
            else
                EXPECT_TRUE(std::isnan(c)) << "lag " << lag;
            if (lag + 1 < v.size())
                EXPECT_TRUE(sameBits(s / ((n - lag - 1) * var), r)) << "lag " << lag;
            else
                EXPECT_TRUE(std::isnan(r)) << "lag " << lag;
        }
    }
}

TEST(TraceStatistics, OneWalkOfLagSumsGivesBothListsBitForBit) {
    // The two lists from one walk of the lag sums against the two-pass values:
    // a direct double loop per list, summing in the order of j as the walk
    // does, and the separate calls. Same arithmetic, so the same bits; lag
    // ranges from 0, inside, and past the end of the trace, ranges of more
    // than one block of lags, and one output at a time.
    std::mt19937 gen(11);
    std::lognormal_distribution<double> law(0.0, 1.0);
    std::vector<double> v(53);
    for (double& x : v) x = law(gen);
    const Trace t(v);
    const double n = static_cast<double>(v.size());
    double mean = 0, var = 0;
    directMeanAndVariance(v, &mean, &var);
    ASSERT_TRUE(sameBits(var, t.getVariance()));
    const unsigned ranges[][2] = {{0, 60}, {0, 0}, {7, 40}, {50, 55}, {17, 17}};
    for (const auto& range : ranges) {
        std::vector<double> acov, acorr, covOnly, corrOnly;
        tarvex::detail::lagStatistics(v, mean, var, range[0], range[1], &acov, &acorr);
        tarvex::detail::lagStatistics(v, mean, var, range[0], range[1], &covOnly, nullptr);
        tarvex::detail::lagStatistics(v, mean, var, range[0], range[1], nullptr, &corrOnly);
        const std::size_t count = range[1] - range[0] + 1;
        ASSERT_EQ(count, acov.size());
        ASSERT_EQ(count, acorr.size());
        const std::vector<double> cov2 = t.getAutocovariances(range[0], range[1]);
        const std::vector<double> corr2 = t.getAutocorrelations(range[0], range[1]);
        for (unsigned lag = range[0]; lag <= range[1]; ++lag) {
            const std::size_t q = lag - range[0];
            double sum = 0;
            for (std::size_t j = 0; j + lag < v.size(); ++j) sum += (v[j] - mean) * (v[j + lag] - mean);
            if (lag < v.size())
                EXPECT_TRUE(sameBits(sum / n, acov[q])) << "lag " << lag;
            else
                EXPECT_TRUE(std::isnan(acov[q])) << "lag " << lag;
            if (lag + 1 < v.size())
                EXPECT_TRUE(sameBits(sum / ((n - lag - 1) * var), acorr[q])) << "lag " << lag;
            else
                EXPECT_TRUE(std::isnan(acorr[q])) << "lag " << lag;
            EXPECT_TRUE(sameBits(acov[q], covOnly[q]) && sameBits(acov[q], cov2[q])) << "lag " << lag;
            EXPECT_TRUE(sameBits(acorr[q], corrOnly[q]) && sameBits(acorr[q], corr2[q])) << "lag " << lag;
        }
    }
    std::vector<double> untouched{1.0};
    tarvex::detail::lagStatistics(v, mean, var, 3, 2, &untouched, nullptr);
    EXPECT_EQ(std::vector<double>{1.0}, untouched);
}

TEST(TraceStatistics, TooShortTracesGiveNaN) {
    const Trace empty, single(std::vector<double>{3});
    EXPECT_TRUE(std::isnan(empty.getMoments(1)[0]));
    EXPECT_TRUE(std::isnan(empty.getVariance()));
    EXPECT_TRUE(std::isnan(single.getVariance()));
    EXPECT_EQ((std::vector<double>{1, 3, 9}), single.getMoments(2));
    const Matrix j = single.getJointMoments(0, 1);
    for (unsigned r = 0; r < 2; ++r)
        for (unsigned c = 0; c < 2; ++c) EXPECT_TRUE(std::isnan(j(r, c)));
    EXPECT_TRUE(std::isnan(empty.getJointMoments(1, 1)(0u, 0u)));
    EXPECT_TRUE(std::isnan(empty.getAutocovariances(0, 0)[0]));
    EXPECT_TRUE(std::isnan(single.getAutocorrelations(0, 0)[0]));
}

// ---------------------------------------------------------------- histogram

TEST(TraceHistogram, BinsOfQuarterWidth) {
    Trace t(std::vector<double>{0.1, 0.3, 0.3, 2});
    const Distribution d = t.computeDistribution(0, 1, 0.25);
    // s = 4; counts: [0,0.25) 1, [0.25,0.5) 2, the rest 0, 2 above hi.
    const std::vector<std::pair<double, double> > cdf = {{0, 0}, {0.25, 0.25}, {0.5, 0.75}, {0.75, 0.75}, {1, 0.75}};
    EXPECT_EQ(cdf, d.cdf);
    const std::vector<std::pair<double, double> > ccdf = {{0, 1}, {0.25, 0.75}, {0.5, 0.25}, {0.75, 0.25}, {1, 0.25}};
    EXPECT_EQ(ccdf, d.ccdf);
    // Densities count / (N step): 1/1, 2/1, 0, 0; closing point with the last bin's density.
    const std::vector<std::pair<double, double> > pdf = {{0, 1},    {0.25, 1}, {0.25, 2}, {0.5, 2}, {0.5, 0},
                                                         {0.75, 0}, {0.75, 0}, {1, 0},    {1, 0}};
    EXPECT_EQ(pdf, d.pdf);
}

TEST(TraceHistogram, ValueAtTheUpperBoundCountsAbove) {
    Trace t(std::vector<double>{-1, 0, 1});
    const Distribution d = t.computeDistribution(0, 1, 0.5);
    // -1 below lo (1/3 at the start), 0 in bin 0, 1 = hi lands in entry s + 1.
    ASSERT_EQ(3u, d.cdf.size());
    EXPECT_EQ(1.0 / 3.0, d.cdf[0].second);
    EXPECT_EQ(1.0 / 3.0 + 1.0 / 3.0, d.cdf[2].second);
    // A NaN compares with no bound: it is counted above hi, never in a bin.
    Trace withNaN(std::vector<double>{0.25, std::nan("")});
    EXPECT_EQ(0.5, withNaN.computeDistribution(0, 1, 0.5).cdf.back().second);
}

TEST(TraceHistogram, UnusableStepGivesOnePoint) {
    Trace t(std::vector<double>{1, 2, 2});
    const double steps[] = {0.0, -0.5, std::nan(""), HUGE_VAL};
    for (double step : steps) {
        const Distribution d = t.computeDistribution(2, 2, step);
        // One point at lo: the share strictly below lo (1/3), density 0.
        ASSERT_EQ(1u, d.cdf.size()) << step;
        ASSERT_EQ(1u, d.pdf.size()) << step;
        EXPECT_EQ(std::make_pair(2.0, 1.0 / 3.0), d.cdf[0]);
        EXPECT_EQ(std::make_pair(2.0, 1.0 - 1.0 / 3.0), d.ccdf[0]);
        EXPECT_EQ(std::make_pair(2.0, 0.0), d.pdf[0]);
    }
    expectError([&] { t.computeDistribution(0, 1e9, 1e-9); }, "trace", "Too many histogram bins.");
}

TEST(TraceHistogram, PointEvaluations) {
    Trace t(std::vector<double>{1, 2, 2.2, 3});
    EXPECT_EQ(0.75, t.evalCDF(2.5));   // 1, 2, 2.2 lie below 2.5
    EXPECT_EQ(0.25, t.evalCCDF(2.5));
    EXPECT_EQ(0.0, t.evalCDF(-1));
    EXPECT_EQ(0.5, t.evalPDF(2.5));    // 2 and 2.2 lie in [1.5, 2.5): 2 / (4 * 1)
    EXPECT_EQ(0.0, t.evalPDF(-0.5));
    EXPECT_EQ(0.25, t.evalCDF(2));     // strictly below: only 1
    // Default step 0.04: 1 / 0.04 rounds to 25 in double, so 26 cdf points.
    EXPECT_EQ(26u, t.computeDistribution(0, 1).cdf.size());
}

// ---------------------------------------------------------------- summary

TEST(TraceSummary, FullTextOfTwoValues) {
    Trace t(std::vector<double>{0, 1000});
    std::string expected =
        "Trace statistics: \n===========================\n"
        "Number of elements: 2\n"
        "Smallest value: 0\nLargest value: 1000\n"
        "Moment 0: 1\nMoment 1: 500\nMoment 2: 500000\n"  // (0 + 1e6) / 2
        "Variance: 500000\n"                                  // (250000 + 250000) / 1
        // One pair (0, 1000): 0^i 1000^j.
        "Joint moment 0, 0: 1\nJoint moment 0, 1: 1000\nJoint moment 1, 0: 0\nJoint moment 1, 1: 0\n"
        "Autocovariance at lag 0: 250000\nAutocovariance at lag 1: -125000\n"  // 500000 / 2, -250000 / 2
        "Autocorrelation at lag 0: 1\nAutocorrelation at lag 1: nan\n"       // lag N - 1 has no divisor
        "\nt\t\tpdf\t\tcdf\n=\t\t===\t\t===\n";
    // Step (1000 - 0) / 1000 = 1: 1000 bins; 0 in bin 0 (density 1/2), 1000 = hi above.
    for (int r = 0; r <= 1000; ++r) {
        std::ostringstream row;
        row.setf(std::ios::fixed);
        row.precision(5);
        row << double(r) << "\t\t" << (r == 0 ? 0.5 : 0.0) << "\t\t" << (r == 0 ? 0.0 : 0.5) << "\n";
        expected += row.str();
    }
    EXPECT_EQ(expected, t.getSummary(2, 1, 1));
}

TEST(TraceSummary, LagLinesAreTheValuesOfTheSeparateCalls) {
    // The summary's autocovariance and autocorrelation lines against the
    // values of getAutocovariances and getAutocorrelations written the same
    // way, on a trace long enough for several blocks of lags and with lags
    // up to and past its end (N = 40, lags 0 to 45).
    std::mt19937 gen(5);
    std::exponential_distribution<double> law(0.5);
    std::vector<double> v(40);
    for (double& x : v) x = law(gen);
    Trace t(v);
    const unsigned l = 45;
    std::ostringstream lines;
    const std::vector<double> acov = t.getAutocovariances(0, l), acorr = t.getAutocorrelations(0, l);
    for (unsigned k = 0; k <= l; ++k) lines << "Autocovariance at lag " << k << ": " << acov[k] << "\n";
    for (unsigned k = 0; k <= l; ++k) lines << "Autocorrelation at lag " << k << ": " << acorr[k] << "\n";
    const std::string s = t.getSummary(2, 1, l);
    const std::size_t at = s.find("Autocovariance at lag 0: ");
    ASSERT_NE(std::string::npos, at);
    EXPECT_EQ(lines.str(), s.substr(at, lines.str().size()));
    EXPECT_EQ("\nt\t\tpdf", s.substr(at + lines.str().size(), 7));
    // Lag 1 by hand from the definition, to six digits.
    double mean = 0, ss = 0, s1 = 0;
    for (double x : v) mean += x;
    mean /= 40;
    for (double x : v) ss += (x - mean) * (x - mean);
    for (std::size_t j = 0; j + 1 < v.size(); ++j) s1 += (v[j] - mean) * (v[j + 1] - mean);
    std::ostringstream lag1;
    lag1 << "Autocorrelation at lag 1: " << s1 / (38 * ss / 39) << "\n";
    EXPECT_NE(std::string::npos, s.find(lag1.str()));
}

TEST(TraceSummary, EqualValuesGiveOneHistogramRow) {
    Trace t(std::vector<double>{2, 2, 2});
    const std::string s = t.getSummary();
    const std::string tail = "\nt\t\tpdf\t\tcdf\n=\t\t===\t\t===\n2.00000\t\t0.00000\t\t0.00000\n";
    ASSERT_GE(s.size(), tail.size());
    EXPECT_EQ(tail, s.substr(s.size() - tail.size()));
    EXPECT_NE(std::string::npos, s.find("Moment 5: 32\n"));
    EXPECT_NE(std::string::npos, s.find("Joint moment 3, 3: 64\n"));
    EXPECT_NE(std::string::npos, s.find("Autocovariance at lag 5: nan\n"));  // lag beyond N - 1
}

// ---------------------------------------------------------------- statistic files

TEST(TraceStatisticFiles, MomentsAndWeights) {
    TempDir dir;
    Trace t = oneToFour();
    t.saveMoments(dir.file("a.moments"), 2, dir.file("a.weights"));
    EXPECT_EQ("2\n2.5\n7.5\n", readFile(dir.file("a.moments")));
    EXPECT_EQ("2\n0.4\n0.133333\n", readFile(dir.file("a.weights")));  // 1/2.5, 1/7.5
    t.saveMoments(dir.file("b.moments"), 3, "");
    EXPECT_EQ("3\n2.5\n7.5\n25\n", readFile(dir.file("b.moments")));
    // A zero moment has an infinite weight.
    Trace zeros(std::vector<double>{0, 0});
    zeros.saveMoments(dir.file("z.moments"), 1, dir.file("z.weights"));
    EXPECT_EQ("1\n0\n", readFile(dir.file("z.moments")));
    EXPECT_EQ("1\ninf\n", readFile(dir.file("z.weights")));
}

TEST(TraceStatisticFiles, JointMomentsAndWeights) {
    TempDir dir;
    Trace t = oneToFour();
    t.saveJointMoments(dir.file("a.jmoments"), 1, dir.file("a.jweights"));
    EXPECT_EQ("1\n1\n6.666666667 \n", readFile(dir.file("a.jmoments")));  // 20/3
    EXPECT_EQ("1\n1\n0.15 \n", readFile(dir.file("a.jweights")));         // 3/20
    // Orders 1..2: 20/3, 70/3 / 50/3, 184/3; weights 3/20, 3/70, 3/50, 3/184.
    t.saveJointMoments(dir.file("b.jmoments"), 2, dir.file("b.jweights"));
    EXPECT_EQ("2\n2\n6.666666667 23.33333333 \n16.66666667 61.33333333 \n", readFile(dir.file("b.jmoments")));
    EXPECT_EQ("2\n2\n0.15 0.0428571 \n0.06 0.0163043 \n", readFile(dir.file("b.jweights")));
    expectError([&] { t.saveJointMoments(dir.file("c.jmoments"), 0, dir.file("c.jweights")); },
                "trace", "Invalid range for joint moments.");
    EXPECT_FALSE(testutil::fileExists(dir.file("c.jmoments")));
}

TEST(TraceStatisticFiles, AutocorrelationsAndWeights) {
    TempDir dir;
    Trace t = oneToFour();
    t.saveAutocorrelations(dir.file("a.acorr"), 2, dir.file("a.aweights"));
    EXPECT_EQ("2\n0.375\n-0.9\n", readFile(dir.file("a.acorr")));
    EXPECT_EQ("2\n1\n1\n", readFile(dir.file("a.aweights")));
    t.saveAutocorrelations(dir.file("b.acorr"), 3, dir.file("b.aweights"));
    EXPECT_EQ("3\n0.375\n-0.9\nnan\n", readFile(dir.file("b.acorr")));  // lag 3 = N - 1
    EXPECT_EQ("3\n1\n1\n1\n", readFile(dir.file("b.aweights")));
}

TEST(TraceStatisticFiles, FromStatisticsAlreadyComputed) {
    // The same bytes from the values given: oneToFour's moments 1, 2.5, 7.5
    // (orders 0 to 2), joint moments 20/3, 70/3 / 50/3, 184/3 and
    // autocorrelations 0.375, -0.9, nan (as the tests above find them).
    TempDir dir;
    Trace::saveMoments(std::vector<double>{1, 2.5, 7.5}, dir.file("a.moments"), dir.file("a.weights"));
    EXPECT_EQ("2\n2.5\n7.5\n", readFile(dir.file("a.moments")));
    EXPECT_EQ("2\n0.4\n0.133333\n", readFile(dir.file("a.weights")));
    Trace::saveJointMoments(Matrix({{20.0 / 3, 70.0 / 3}, {50.0 / 3, 184.0 / 3}}), dir.file("a.jmoments"),
                            dir.file("a.jweights"));
    EXPECT_EQ("2\n2\n6.666666667 23.33333333 \n16.66666667 61.33333333 \n", readFile(dir.file("a.jmoments")));
    EXPECT_EQ("2\n2\n0.15 0.0428571 \n0.06 0.0163043 \n", readFile(dir.file("a.jweights")));
    Trace::saveAutocorrelations(std::vector<double>{0.375, -0.9, std::nan("")}, dir.file("a.acorr"),
                                dir.file("a.aweights"));
    EXPECT_EQ("3\n0.375\n-0.9\nnan\n", readFile(dir.file("a.acorr")));
    EXPECT_EQ("3\n1\n1\n1\n", readFile(dir.file("a.aweights")));
    // No statistics: the count 0 alone, as for n = 0; an empty joint matrix
    // is refused before any file, as n = 0 is.
    Trace::saveMoments(std::vector<double>{1}, dir.file("z.moments"), dir.file("z.weights"));
    EXPECT_EQ("0\n", readFile(dir.file("z.moments")));
    EXPECT_EQ("0\n", readFile(dir.file("z.weights")));
    Trace::saveAutocorrelations(std::vector<double>(), dir.file("z.acorr"), "");
    EXPECT_EQ("0\n", readFile(dir.file("z.acorr")));
    expectError([&] { Trace::saveJointMoments(Matrix(), dir.file("z.jmoments"), dir.file("z.jweights")); }, "trace",
                "Invalid range for joint moments.");
    EXPECT_FALSE(testutil::fileExists(dir.file("z.jmoments")));

    // For a trace of varied values, the files from its statistics are those
    // that the member functions write.
    std::mt19937 gen(5);
    std::lognormal_distribution<double> draw(0.0, 1.0);
    std::vector<double> values(500);
    for (double& v : values) v = draw(gen);
    Trace t(values);
    t.saveMoments(dir.file("m1"), 6, dir.file("w1"));
    Trace::saveMoments(t.getMoments(6), dir.file("m2"), dir.file("w2"));
    t.saveJointMoments(dir.file("j1"), 4, dir.file("jw1"));
    Trace::saveJointMoments(t.getJointMoments(1, 4, 1, 4), dir.file("j2"), dir.file("jw2"));
    t.saveAutocorrelations(dir.file("r1"), 20, dir.file("rw1"));
    Trace::saveAutocorrelations(t.getAutocorrelations(1, 20), dir.file("r2"), dir.file("rw2"));
    for (const auto& pair : {std::make_pair("m1", "m2"), std::make_pair("w1", "w2"), std::make_pair("j1", "j2"),
                             std::make_pair("jw1", "jw2"), std::make_pair("r1", "r2"), std::make_pair("rw1", "rw2")})
        EXPECT_EQ(readFile(dir.file(pair.first)), readFile(dir.file(pair.second))) << pair.first;
}

TEST(TraceStatisticFiles, UnopenableFiles) {
    TempDir dir;
    Trace t = oneToFour();
    expectError([&] { t.saveMoments(dir.file("no/x.moments"), 1, ""); }, "trace",
                "Cannot write the file \"" + dir.file("no/x.moments") + "\": the folder does not exist.");
    // The main file is complete when the weights file fails.
    expectError([&] { t.saveAutocorrelations(dir.file("x.acorr"), 1, dir.file("no/x.aweights")); },
                "trace", "Cannot write the file \"" + dir.file("no/x.aweights") + "\": the folder does not exist.");
    EXPECT_EQ("1\n0.375\n", readFile(dir.file("x.acorr")));
}
