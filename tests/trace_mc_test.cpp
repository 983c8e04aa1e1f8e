// Tests of the multi-class trace: the text reader and writer, the 16-byte
// binary records, the per-class moments and joint moments, and the end of the
// program when a file cannot be opened.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "process/trace_mc.h"
#include "test_util.h"

using tarvex::MCTElement;
using tarvex::MCTrace;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

MCTElement element(double v, const std::string& label) {
    MCTElement e;
    e.value = v;
    e.label = label;
    return e;
}

// One 16-byte record: operation byte 0, address kind byte 3, big-endian timestamp in bytes 12-15.
std::string record(char op, char kind, std::uint32_t stamp) {
    std::string r(16, '\0');
    r[0] = op;
    r[3] = kind;
    r[12] = static_cast<char>(stamp >> 24);
    r[13] = static_cast<char>(stamp >> 16);
    r[14] = static_cast<char>(stamp >> 8);
    r[15] = static_cast<char>(stamp);
    return r;
}

std::vector<std::pair<std::string, double> > contents(const MCTrace& t) {
    std::vector<std::pair<std::string, double> > r;
    for (unsigned i = 0; i < t.getSize(); ++i) r.emplace_back(t.getElement(i).label, t.getElement(i).value);
    return r;
}

typedef std::vector<std::pair<std::string, double> > Elements;

MCTrace abab() {
    MCTrace t;
    t.addElement(element(1, "a"));
    t.addElement(element(2, "b"));
    t.addElement(element(3, "a"));
    t.addElement(element(4, "b"));
    return t;
}

}  // namespace

TEST(MCTraceText, ReadsLabelsAndValues) {
    TempDir dir;
    // The first line is dropped even though it holds an element; comment, empty
    // line and a line of blanks are skipped; one piece gets "class1"; further
    // pieces are ignored; several blanks separate like one.
    writeFile(dir.file("t.txt"), "x 9\n# note\n\n   \nread 1.5\n2.5\nwrite  3e2 more words\n  c   4\n");
    MCTrace t(dir.file("t.txt"), false);
    EXPECT_EQ((Elements{{"read", 1.5}, {"class1", 2.5}, {"write", 300}, {"c", 4}}), contents(t));
    writeFile(dir.file("count.txt"), "5\n");
    EXPECT_EQ(0u, MCTrace(dir.file("count.txt"), false).getSize());
    writeFile(dir.file("empty.txt"), "");
    EXPECT_EQ(0u, MCTrace(dir.file("empty.txt"), false).getSize());
}

TEST(MCTraceText, ValuesThatAreNoNumbersAreCounted) {
    // Line 1 is the count line; 3 "b abc", 5 "nan" (label class1), 6 "c -inf"
    // give 0 and are counted: three, from line 3; two non-finite spellings,
    // from line 5. "d 4x" on line 4 is the number 4.
    TempDir dir;
    writeFile(dir.file("t.txt"), "x\na 1\nb abc\nd 4x\nnan\nc -inf\n");
    MCTrace t(dir.file("t.txt"), false);
    EXPECT_EQ(contents(t), (Elements{{"a", 1}, {"b", 0}, {"d", 4}, {"class1", 0}, {"c", 0}}));
    EXPECT_EQ(t.getNonNumbers().count, 3u);
    EXPECT_EQ(t.getNonNumbers().firstLine, 3u);
    EXPECT_EQ(t.getNonNumbers().nonFinite, 2u);
    EXPECT_EQ(t.getNonNumbers().firstNonFiniteLine, 5u);
    // "d 4x" holds text after its number: one line, line 4.
    EXPECT_EQ(t.getNonNumbers().textAfter, 1u);
    EXPECT_EQ(t.getNonNumbers().firstTextAfterLine, 4u);
    // A clean file read into the same trace leaves no count behind.
    writeFile(dir.file("u.txt"), "1\na 2\n");
    t.load(dir.file("u.txt"), false);
    EXPECT_EQ(t.getNonNumbers().count, 0u);
    EXPECT_EQ(t.getNonNumbers().firstLine, 0u);
}

TEST(MCTraceText, TextAfterTheValueIsCountedPerLine) {
    // After the count line: line 2 "a 1,5" (a decimal comma: 1), 3 "b 2",
    // 4 "a 3 extra" (a third piece), 5 "7 x" (label 7, value x: no number),
    // 6 "2.5 7" (label 2.5, value 7), 7 "b 4\t" (a trailing tab is white
    // space), 8 "0.5e" (one piece, an incomplete exponent: no number), 9
    // "1.5abc" (one piece), 10 "c \t 4" (blanks and a tab between label and
    // value). Text after the number: lines 2, 4 and 9.
    TempDir dir;
    writeFile(dir.file("t.txt"), "8\na 1,5\nb 2\na 3 extra\n7 x\n2.5 7\nb 4\t\n0.5e\n1.5abc\nc \t 4\n");
    MCTrace t(dir.file("t.txt"), false);
    EXPECT_EQ(contents(t), (Elements{{"a", 1}, {"b", 2}, {"a", 3}, {"7", 0}, {"2.5", 7}, {"b", 4}, {"class1", 0},
                                     {"class1", 1.5}, {"c", 4}}));
    EXPECT_EQ(t.getNonNumbers().count, 2u);
    EXPECT_EQ(t.getNonNumbers().firstLine, 5u);
    EXPECT_EQ(t.getNonNumbers().textAfter, 3u);
    EXPECT_EQ(t.getNonNumbers().firstTextAfterLine, 2u);
}

TEST(MCTraceText, LinesOfBlanksAndTabsAndNumbersBeyondDouble) {
    // After the count line (itself after a byte-order mark, dropped with it):
    // 2 "a 1", 3 a tab, 4 blanks and tabs (both skipped like empty lines),
    // 5 "b 1e999", 6 "-2e308" (class1), 7 "c 2": the numbers beyond the
    // range of double read as the largest double of their sign and are
    // counted apart, two from line 5; nothing is counted as no number.
    TempDir dir;
    writeFile(dir.file("t.txt"), "\xEF\xBB\xBF" "5\na 1\n\t\n \t  \t\nb 1e999\n-2e308\nc 2\n");
    MCTrace t(dir.file("t.txt"), false);
    const double max = std::numeric_limits<double>::max();
    EXPECT_EQ(contents(t), (Elements{{"a", 1}, {"b", max}, {"class1", -max}, {"c", 2}}));
    EXPECT_EQ(t.getNonNumbers().beyondRange, 2u);
    EXPECT_EQ(t.getNonNumbers().firstBeyondRangeLine, 5u);
    EXPECT_EQ(t.getNonNumbers().count, 0u);
    EXPECT_EQ(t.getNonNumbers().textAfter, 0u);
}

TEST(MCTraceText, TabsSeparateAsBlanks) {
    // Each line with tabs where the other has blanks gives the same element
    // and the same tally: between label and value, before the label, after
    // the value and before further words.
    struct Case {
        const char* tabs;
        const char* blanks;
    };
    const Case cases[] = {
        {"a\t1", "a 1"},
        {"\tb\t\t2.5\t", " b  2.5 "},
        {"c \t3e2\tmore\twords", "c  3e2 more words"},
        {"\t4", " 4"},
        {"d\t4x", "d 4x"},
        {"e\tabc", "e abc"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tabs);
        writeFile(dir.file("tabs.txt"), std::string("1\n") + c.tabs + "\n");
        writeFile(dir.file("blanks.txt"), std::string("1\n") + c.blanks + "\n");
        MCTrace a(dir.file("tabs.txt"), false), b(dir.file("blanks.txt"), false);
        ASSERT_EQ(b.getSize(), 1u);
        EXPECT_EQ(contents(a), contents(b));
        EXPECT_EQ(a.getNonNumbers().count, b.getNonNumbers().count);
        EXPECT_EQ(a.getNonNumbers().textAfter, b.getNonNumbers().textAfter);
    }
    // The values of a two-class trace written with tabs: the moments of
    // abab(), entry 1 of class a (1 + 3) / 3.
    writeFile(dir.file("abab.txt"), "4\na\t1\nb\t2\na\t3\nb\t4\n");
    MCTrace t(dir.file("abab.txt"), false);
    EXPECT_EQ(contents(t), contents(abab()));
    const std::map<std::string, std::vector<double> > moments = t.getMoments(1);
    ASSERT_EQ(moments.count("a"), 1u);
    EXPECT_EQ(moments.at("a")[1], 4.0 / 3.0);
}

TEST(MCTraceText, CrlfLineEndsReadAsLf) {
    // The elements of a file with CRLF line ends are those of the LF file:
    // no value ends in a carriage return, a CRLF empty line is skipped and
    // nothing is counted.
    const std::string lf = "4\na 1\n\n# note\nb 2.5\n3\nc 4 \n";
    TempDir dir;
    writeFile(dir.file("lf.txt"), lf);
    writeFile(dir.file("crlf.txt"), testutil::withCrlf(lf));
    MCTrace a(dir.file("lf.txt"), false), b(dir.file("crlf.txt"), false);
    EXPECT_EQ(contents(b), contents(a));
    EXPECT_EQ(contents(b), (Elements{{"a", 1}, {"b", 2.5}, {"class1", 3}, {"c", 4}}));
    EXPECT_EQ(b.getNonNumbers().count, 0u);
    EXPECT_EQ(b.getNonNumbers().textAfter, 0u);
}

TEST(MCTraceText, SaveWritesCountAndSixDigits) {
    TempDir dir;
    MCTrace t;
    t.addElement(element(0.1234567, "r"));
    t.addElement(element(2, "w"));
    t.save(dir.file("out.txt"));
    EXPECT_EQ("2\nr 0.123457\nw 2\n", readFile(dir.file("out.txt")));
    MCTrace back(dir.file("out.txt"), false);
    EXPECT_EQ((Elements{{"r", 0.123457}, {"w", 2}}), contents(back));
    // load replaces the elements.
    back.load(dir.file("out.txt"), false);
    EXPECT_EQ(2u, back.getSize());
}

TEST(MCTraceBinary, LabelsFromOperationAndAddressKind) {
    TempDir dir;
    // r+L, W+S, x (keeps "w") + L, R + unknown kind.
    writeFile(dir.file("b.bin"), record('r', 'L', 10) + record('W', 'S', 11) + record('x', 'L', 12) +
                                     record('R', 'Q', 13) + record('w', 'C', 14));
    MCTrace t(dir.file("b.bin"), true);
    EXPECT_EQ((Elements{{"rLBA", 0}, {"wSCSI", 1}, {"wLBA", 1}, {"r", 1}, {"wCHS", 1}}), contents(t));
}

TEST(MCTraceBinary, TimestampDifferencesWrapAndZeroIsOrdinary) {
    TempDir dir;
    // 100, 150, 0, 20: the first is 0, 150 -> 0 wraps to 2^32 - 150, 0 -> 20 is 20.
    writeFile(dir.file("b.bin"), record('r', 'L', 100) + record('r', 'L', 150) + record('r', 'L', 0) +
                                     record('r', 'L', 20) + record('r', 'L', 0xFFFFFFFFu) +
                                     std::string(10, 'r'));  // a partial record at the end
    MCTrace t(dir.file("b.bin"), true);
    ASSERT_EQ(5u, t.getSize());
    EXPECT_EQ(0.0, t.getElement(0).value);
    EXPECT_EQ(50.0, t.getElement(1).value);
    EXPECT_EQ(4294967146.0, t.getElement(2).value);  // 2^32 - 150
    EXPECT_EQ(20.0, t.getElement(3).value);
    EXPECT_EQ(4294967275.0, t.getElement(4).value);  // 0xFFFFFFFF - 20
    // A first record with timestamp 0 followed by 5.
    writeFile(dir.file("z.bin"), record('w', 'L', 0) + record('w', 'L', 5));
    MCTrace z(dir.file("z.bin"), true);
    EXPECT_EQ((Elements{{"wLBA", 0}, {"wLBA", 5}}), contents(z));
}

TEST(MCTraceBinary, ManyRecordsAcrossReadBlocks) {
    TempDir dir;
    std::string data;
    const unsigned n = 70000;  // more than one read block of records
    for (unsigned i = 0; i < n; ++i) data += record(i % 2 ? 'w' : 'r', 'L', 3u * i);
    writeFile(dir.file("m.bin"), data);
    MCTrace t(dir.file("m.bin"), true);
    ASSERT_EQ(n, t.getSize());
    EXPECT_EQ("wLBA", t.getElement(n - 1).label);
    EXPECT_EQ(3.0, t.getElement(n - 1).value);
}

TEST(MCTraceStatistics, MomentsPerClass) {
    MCTrace t = abab();
    std::map<std::string, std::vector<double> > m = t.getMoments(2);
    ASSERT_EQ(3u, m.size());
    // The last element is left out; everything is divided by N - 1 = 3.
    EXPECT_EQ((std::vector<double>{1, 2, 14.0 / 3.0}), m["ALL"]);            // (1+4+9)/3
    EXPECT_EQ((std::vector<double>{2.0 / 3.0, 4.0 / 3.0, 10.0 / 3.0}), m["a"]);  // 1 and 3
    EXPECT_EQ((std::vector<double>{1.0 / 3.0, 2.0 / 3.0, 4.0 / 3.0}), m["b"]);   // 2
}

TEST(MCTraceStatistics, JointMomentsPerClass) {
    MCTrace t = abab();
    std::map<std::string, std::vector<std::vector<double> > > j = t.getJointMoments(1);
    // Pairs (1,2) of a and (2,3) of b, divided by N - 2 = 2.
    EXPECT_EQ((std::vector<std::vector<double> >{{1, 2.5}, {1.5, 4}}), j["ALL"]);  // (2+3)/2, (1+2)/2, (2+6)/2
    EXPECT_EQ((std::vector<std::vector<double> >{{0.5, 1}, {0.5, 1}}), j["a"]);
    EXPECT_EQ((std::vector<std::vector<double> >{{0.5, 1.5}, {1, 3}}), j["b"]);
}

TEST(MCTraceStatistics, PowersAgreeWithPowOverManyMagnitudes) {
    // Values from 1e-6 to 1e6 in two classes; moments of orders 0..6 and
    // joint moments of orders 0..3 against sums of std::pow powers in the same
    // order. Running products of order p are within (p - 1) rounding errors of
    // the exact power and pow within one, and sums of positive terms keep
    // that relative bound: 1e-14 holds with margin.
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> exponent(-6.0, 6.0);
    MCTrace t;
    std::vector<double> x;
    std::vector<std::string> label;
    for (int k = 0; k < 5000; ++k) {
        x.push_back(std::pow(10.0, exponent(gen)));
        label.push_back(k % 3 == 0 ? "r" : "w");
        t.addElement(element(x.back(), label.back()));
    }
    const std::size_t n = x.size();
    std::map<std::string, std::vector<double> > m = t.getMoments(6);
    std::map<std::string, std::vector<std::vector<double> > > j = t.getJointMoments(3);
    for (const std::string cls : {"ALL", "r", "w"}) {
        for (unsigned p = 0; p <= 6; ++p) {
            double s = 0.0;
            for (std::size_t k = 0; k + 1 < n; ++k)
                if (cls == "ALL" || label[k] == cls) s += std::pow(x[k], double(p));
            s /= double(n - 1);
            EXPECT_LE(std::fabs(m[cls][p] - s), 1e-14 * s) << cls << " order " << p;
        }
        for (unsigned a = 0; a <= 3; ++a)
            for (unsigned b = 0; b <= 3; ++b) {
                double s = 0.0;
                for (std::size_t k = 0; k + 2 < n; ++k)
                    if (cls == "ALL" || label[k] == cls) s += std::pow(x[k], double(a)) * std::pow(x[k + 1], double(b));
                s /= double(n - 2);
                EXPECT_LE(std::fabs(j[cls][a][b] - s), 1e-14 * s) << cls << " orders " << a << ", " << b;
            }
    }
}

TEST(MCTraceStatistics, StatisticsInAUnitOfAPowerOfTwo) {
    // In the unit 2 the values of abab are 0.5, 1, 1.5, 2: moments over the
    // first three, (0.25 + 1 + 2.25) / 3 = 7/6 of order 2; pairs (0.5, 1) of a
    // and (1, 1.5) of b over N - 2 = 2. All binary fractions or correctly
    // rounded quotients of them: exact.
    MCTrace t = abab();
    std::map<std::string, std::vector<double> > m = t.getMoments(2, 1);
    EXPECT_EQ((std::vector<double>{1, 1, 7.0 / 6.0}), m["ALL"]);
    EXPECT_EQ((std::vector<double>{2.0 / 3.0, 2.0 / 3.0, 2.5 / 3.0}), m["a"]);  // 0.5 and 1.5
    std::map<std::string, std::vector<std::vector<double> > > j = t.getJointMoments(1, 1);
    EXPECT_EQ((std::vector<std::vector<double> >{{1, 1.25}, {0.75, 1}}), j["ALL"]);
    EXPECT_EQ((std::vector<std::vector<double> >{{0.5, 0.5}, {0.25, 0.25}}), j["a"]);
    EXPECT_EQ((std::vector<std::vector<double> >{{0.5, 0.75}, {0.5, 0.75}}), j["b"]);

    // Values near 1e300: their third powers lie beyond the range of double in
    // the unit 1, not in the unit 2^996 (about 6.7e299). The moment of order 3
    // over the first two values, (1e300^3 + 2e300^3) / 2 = 4.5e900, is
    // 4.5e900 / 2^2988 there, computed in long double (range beyond 1e4900).
    MCTrace large;
    large.addElement(element(1e300, "a"));
    large.addElement(element(2e300, "b"));
    large.addElement(element(3e300, "a"));
    EXPECT_TRUE(std::isinf(large.getMoments(3)["ALL"][3]));
    const double third = large.getMoments(3, 996)["ALL"][3];
    const long double x = 1e300L, y = 2e300L;
    const long double expected = (x * x * x + y * y * y) / 2 / std::ldexp(1.0L, 2988);
    EXPECT_NEAR(third, static_cast<double>(expected), 1e-14 * third);
    // The joint moment of orders (2, 2) of the one pair (1e300, 2e300): 4e1200
    // times 2^-3984.
    const double joint = large.getJointMoments(2, 996)["ALL"][2][2];
    const long double pair = x * x * y * y / std::ldexp(1.0L, 3984);
    EXPECT_NEAR(joint, static_cast<double>(pair), 1e-14 * joint);
}

TEST(MCTraceStatistics, ClassNamedAllIsCountedTwice) {
    MCTrace t;
    t.addElement(element(2, "ALL"));
    t.addElement(element(5, "x"));
    t.addElement(element(7, "x"));
    std::map<std::string, std::vector<double> > m = t.getMoments(1);
    ASSERT_EQ(2u, m.size());
    // Elements 0 and 1 over N - 1 = 2; element 0 is added for "ALL" and for its class:
    // orders 0 and 1 give (1 + 1 + 1) / 2 and (2 + 2 + 5) / 2.
    EXPECT_EQ((std::vector<double>{1.5, 4.5}), m["ALL"]);
    EXPECT_EQ((std::vector<double>{0.5, 2.5}), m["x"]);
}

TEST(MCTraceStatistics, ShortTracesGiveNaN) {
    MCTrace one;
    one.addElement(element(1, "a"));
    std::map<std::string, std::vector<double> > m = one.getMoments(1);
    ASSERT_EQ(2u, m.size());
    for (double v : m["a"]) EXPECT_TRUE(std::isnan(v));
    for (double v : m["ALL"]) EXPECT_TRUE(std::isnan(v));
    MCTrace two = one;
    two.addElement(element(2, "b"));
    std::map<std::string, std::vector<double> > m2 = two.getMoments(1);
    for (double v : m2["ALL"]) EXPECT_TRUE(std::isnan(v));  // two elements are too few
    std::map<std::string, std::vector<std::vector<double> > > j = two.getJointMoments(1);
    ASSERT_EQ(3u, j.size());
    for (const auto& entry : j)
        for (const auto& row : entry.second)
            for (double v : row) EXPECT_TRUE(std::isnan(v)) << entry.first;
    MCTrace none;
    EXPECT_EQ(1u, none.getJointMoments(0).size());
    EXPECT_TRUE(std::isnan(none.getMoments(0)["ALL"][0]));
}

TEST(MCTraceAccess, ElementOutOfRange) {
    MCTrace t = abab();
    EXPECT_EQ("b", t.getElement(3).label);
    try {
        t.getElement(4);
        FAIL() << "no exception";
    } catch (const tarvex::Exception& e) {
        EXPECT_EQ("Invalid trace element.", e.message);
    }
}

// The message goes to standard output; the death test checks standard error,
// so standard output is sent there first. The file name holds printf
// conversions: it must be printed as text, not used as a format. A file that
// cannot be written is named with the cause.
TEST(MCTraceDeathTest, MissingFilesEndTheProgram) {
    const std::string name = "/nonexistent/a%s%n.txt";
    EXPECT_EXIT(
        {
            dup2(2, 1);
            MCTrace t(name, false);
        },
        ::testing::ExitedWithCode(255), "error: couldn't open /nonexistent/a%s%n\\.txt\n");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            MCTrace t(name, true);
        },
        ::testing::ExitedWithCode(255), "error: couldn't open /nonexistent/a%s%n\\.txt\n");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            MCTrace t;
            t.save(name);
        },
        ::testing::ExitedWithCode(255),
        "Cannot write the file \"/nonexistent/a%s%n\\.txt\": the folder does not exist\\.\n");
}

// A directory opens for reading but cannot be read: it is reported like a file
// that cannot be opened, instead of giving an empty trace as if all were well.
TEST(MCTraceDeathTest, DirectoryEndsTheProgram) {
    TempDir dir;
    const std::string expected = "error: couldn't open " + dir.path() + "\n";
    EXPECT_EXIT(
        {
            dup2(2, 1);
            MCTrace t(dir.path(), false);
        },
        ::testing::ExitedWithCode(255), expected);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            MCTrace t(dir.path(), true);
        },
        ::testing::ExitedWithCode(255), expected);
}
