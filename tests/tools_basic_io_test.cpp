// Tests of the shared routines of the APH tools: allocation that never returns
// null, number input from commented text files, and the time readings.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/times.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "test_util.h"
#include "tools_test_util.h"

extern "C" {
#include "basic_io.h"
#include "ememory.h"
#include "mat_time.h"
}

// Let the allocator hand back null under AddressSanitizer, so that the
// allocation-failure path of ememory can be reached.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

using testutil::ChildResult;
using testutil::runInChild;
using testutil::streamOf;

namespace {

const char* const kInputError = "Error reading input file\nstop execution!!!\n\n";

TEST(Ememory, EfreeOfNullDoesNothing) {
    // The body returns (the child's status is then 99) and prints nothing: no
    // crash, and not the end that a failed allocation takes (status 156 with
    // its message).
    const ChildResult r = runInChild([] { efree(nullptr); });
    EXPECT_EQ(r.status, 99);
    EXPECT_EQ(r.out, "");
}

TEST(Ememory, EcallocIsZeroFilledAndEreallocKeepsContents) {
    double* d = static_cast<double*>(ecalloc(5, sizeof(double)));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(d[i], 0.0);
    d[4] = 2.5;
    d = static_cast<double*>(erealloc(d, 10 * sizeof(double)));
    EXPECT_EQ(d[4], 2.5);  // realloc keeps the old contents
    efree(d);
    char* c = static_cast<char*>(emalloc(3));
    c[2] = 'x';
    EXPECT_EQ(c[2], 'x');
    efree(c);
}

TEST(Ememory, AllocationFailureEndsWithStatus156) {
    // A block of SIZE_MAX / 2 bytes cannot be had; exit status -100 is 156 for the shell.
    const size_t huge = SIZE_MAX / 2;
    for (int which = 0; which < 3; ++which) {
        ChildResult r = runInChild([which] {
            if (which == 0) emalloc(huge);
            if (which == 1) ecalloc(huge, 2);
            if (which == 2) erealloc(nullptr, huge);
        });
        EXPECT_EQ(r.status, 156) << which;
        EXPECT_EQ(r.out, "Fataler Fehler : malloc\n") << which;
    }
}

TEST(BasicIo, ReadsNumbersBetweenCommentsAndBlanks) {
    FILE* f = streamOf("# a comment line\n\n   2\n1.5e0 # behind a number\n# another\n3.0\n");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_integer(f), 2);
    EXPECT_EQ(read_double(f), 1.5);
    EXPECT_EQ(read_double(f), 3.0);
    std::fclose(f);
}

TEST(BasicIo, IntegerConversionTakesOctalAndHexadecimal) {
    FILE* f = streamOf("010 0x1A -7\t\t+12");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_integer(f), 8);   // leading 0: octal
    EXPECT_EQ(read_integer(f), 26);  // leading 0x: hexadecimal
    EXPECT_EQ(read_integer(f), -7);
    EXPECT_EQ(read_integer(f), 12);
    std::fclose(f);
}

TEST(BasicIo, DoubleConversionTakesTheStrtodForms) {
    FILE* f = streamOf("-2.5E-1 0x1p3 inf");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_double(f), -0.25);
    EXPECT_EQ(read_double(f), 8.0);  // hexadecimal floating constant 1 * 2^3
    EXPECT_EQ(read_double(f), HUGE_VAL);
    std::fclose(f);
}

TEST(BasicIo, CommentLongerThanTheLineBufferIsSkippedWhole) {
    // 10000 characters after the "#" span several 4096-byte buffer fills.
    FILE* f = streamOf("#" + std::string(10000, '7') + "\n42\n");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_integer(f), 42);
    std::fclose(f);
}

TEST(BasicIo, ZeroByteInACommentDoesNotSwallowTheNextLine) {
    // The comment ends at its own newline; the value 5 on the next line is
    // read, then 6 (a string search for the newline would stop at the zero).
    FILE* f = streamOf(std::string("# a\0b\n5\n6\n", 10));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_integer(f), 5);
    EXPECT_EQ(read_integer(f), 6);
    std::fclose(f);
}

TEST(BasicIo, SentinelsAtEndOfInput) {
    FILE* f = streamOf("  # only a comment\n\n");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readc_double(f), 2.2250738585072014e-308);  // smallest normalised double
    EXPECT_EQ(readc_double(f), DBL_MIN);
    EXPECT_EQ(readc_integer(f), INT_MIN);
    std::fclose(f);
    FILE* g = streamOf("5 6.5");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(readc_integer(g), 5);
    EXPECT_EQ(readc_double(g), 6.5);
    EXPECT_EQ(readc_integer(g), INT_MIN);
    std::fclose(g);
}

TEST(BasicIo, EndOfInputOrNoNumberStopsWithStatus1) {
    struct Case {
        const char* text;
        bool integer;
    };
    const Case cases[] = {
        {"   # nothing but a comment\n", false},
        {"", true},
        {"abc", false},  // the scan matches nothing
        {"\r\n# comment\r\n", true},  // CRLF line ends and a comment, but no number
    };
    for (const Case& c : cases) {
        ChildResult r = runInChild([&c] {
            FILE* f = streamOf(c.text);
            if (f == nullptr) _exit(98);
            if (c.integer)
                read_integer(f);
            else
                read_double(f);
        });
        EXPECT_EQ(r.status, 1) << c.text;
        EXPECT_EQ(r.out, kInputError) << c.text;
    }
    ChildResult r = runInChild([] { input_error(); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kInputError);
}

// The readers that report a failure to their caller: each runs in a child
// that prints the value read and ends with 10 + the status, so that the
// status returned, the value and the messages printed are all seen.
struct StatusCase {
    const char* name;
    const char* text;
    char reader;  // 'i' bg_get_integer, 'd' bg_get_double, 'v' bg_get_checked_values, 'a' bg_get_checked_vector
    int status;
    std::string out;
};

TEST(BasicIo, StatusReadersReportInsteadOfEnding) {
    const std::string refused = "Value 2 of v.txt is -2.000e+00 but must be finite and positive\nSTOP EXECUTION\n";
    const StatusCase cases[] = {
        {"integer", " # count\n 0x1A", 'i', BG_OK, "26\n"},
        {"integer at end", "# only a comment\n", 'i', BG_INPUT_ENDED, kInputError},
        {"integer not a number", "abc", 'i', BG_INPUT_ENDED, kInputError},
        {"double", "1.5e0 # value", 'd', BG_OK, "1.5\n"},
        {"double at end", "  ", 'd', BG_INPUT_ENDED, kInputError},
        // Beyond the range of double: no number, as a word; a number too
        // small for a double is read as the conversion rounds it.
        {"double beyond the range", "1e999", 'd', BG_INPUT_ENDED, kInputError},
        {"negative double beyond the range", " -2e308 ", 'd', BG_INPUT_ENDED, kInputError},
        {"double below the range", "1e-999", 'd', BG_OK, "0\n"},
        {"largest double", "1.7976931348623157e308", 'd', BG_OK, "1.79769e+308\n"},
        {"value beyond the range", "1 1e400", 'v', BG_INPUT_ENDED, kInputError},
        // Two values checked to be positive; the sum of those read is printed.
        {"values", "1 # one\n2.5", 'v', BG_OK, "3.5\n"},
        {"values end early", "1", 'v', BG_INPUT_ENDED, kInputError},
        {"value refused", "1 -2", 'v', BG_REFUSED, refused},
        {"vector", "1 2.5", 'a', BG_OK, "3.5\n"},
        {"vector ends early", "1 # and no more", 'a', BG_INPUT_ENDED, kInputError},
        {"vector value refused", "1 -2 3", 'a', BG_REFUSED, refused + "null\n"},
    };
    for (const StatusCase& c : cases) {
        ChildResult r = runInChild([&c] {
            FILE* f = streamOf(c.text);
            int status = 99, k = 0;
            double d = 0.0, v[2] = {0.0, 0.0}, *a = &d;
            switch (c.reader) {
            case 'i':
                status = bg_get_integer(f, &k);
                if (status == BG_OK) std::printf("%d\n", k);
                break;
            case 'd':
                status = bg_get_double(f, &d);
                if (status == BG_OK) std::printf("%g\n", d);
                break;
            case 'v':
                status = bg_get_checked_values(f, v, 2, BG_POSITIVE, "v.txt");
                if (status == BG_OK) std::printf("%g\n", v[0] + v[1]);
                break;
            default:
                status = bg_get_checked_vector(f, 2, BG_POSITIVE, "v.txt", &a);
                if (status == BG_OK) std::printf("%g\n", a[0] + a[1]);
                if (status == BG_REFUSED && a == nullptr) std::printf("null\n");
                if (status == BG_OK) efree(a);
            }
            std::fflush(stdout);
            _exit(10 + status);
        });
        EXPECT_EQ(r.status, 10 + c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
    }
}

TEST(BasicIo, UsageWithoutArgumentsAndWithHelpAnywhere) {
    // What bg_usage_printed printed and returned, for the arguments after the
    // program's name: the usage alone without arguments, the usage and the
    // help for either help word in any place, nothing otherwise.
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const std::string usage = "U\n", both = "U\nH\n";
    const Case cases[] = {
        {{}, usage},           {{"--help"}, both},   {{"-h"}, both},    {{"x", "4", "-h"}, both},
        {{"x", "--help"}, both}, {{"-help"}, ""},     {{"--h"}, ""},     {{"--helpx"}, ""},
        {{"x", "-H"}, ""},     {{"x.moments"}, ""},  {{""}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"prog"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        ChildResult r = runInChild([&words] {
            testutil::ArgVector args(words);
            const int printed = bg_usage_printed(args.argc(), args.argv(), "U\n", "H\n");
            std::fflush(stdout);
            _exit(printed);
        });
        EXPECT_EQ(r.status, c.out.empty() ? 0 : 1) << c.args.size();
        EXPECT_EQ(r.out, c.out) << c.args.size();
    }
}

TEST(BasicIo, WithTheSignalIgnoredAWritePastTheFileSizeLimitFails) {
    // Standard output on a file that may hold 10 bytes, the signal of the
    // limit at its default action: with bg_ignore_file_size_signal the
    // printing of 100 bytes is not ended by the signal (-1) but fails, and
    // bg_output_failed says so (status 3); the file holds the 10 bytes that
    // fitted. Without it the signal ends the child.
    for (const bool ignored : {true, false}) {
        SCOPED_TRACE(ignored);
        ChildResult r = runInChild([ignored] {
            if (!std::freopen("/dev/null", "w", stderr)) _exit(127);
            testutil::detail::limitFileSize(10, testutil::FileSizeSignal::Default);
            if (ignored) bg_ignore_file_size_signal();
            std::printf("%s", std::string(100, 'x').c_str());
            _exit(bg_output_failed() ? 3 : 4);
        });
        EXPECT_EQ(r.status, ignored ? 3 : -1);
        EXPECT_EQ(r.out, std::string(10, 'x'));
    }
}

TEST(BasicIo, WithTheSignalIgnoredAWriteToAPipeWithoutReaderFails) {
    // Standard output on a pipe whose reader has gone, SIGPIPE at its
    // default action: with bg_ignore_pipe_signal the printing is not ended
    // by the signal (-1) but fails, and bg_output_failed says so (status 3).
    for (const bool ignored : {true, false}) {
        SCOPED_TRACE(ignored);
        ChildResult r = runInChild([ignored] {
            if (!std::freopen("/dev/null", "w", stderr)) _exit(127);
            int ends[2];
            if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0) _exit(127);
            close(ends[0]);
            close(ends[1]);
            std::signal(SIGPIPE, SIG_DFL);
            if (ignored) bg_ignore_pipe_signal();
            std::printf("%s", std::string(100, 'x').c_str());
            _exit(bg_output_failed() ? 3 : 4);
        });
        EXPECT_EQ(r.status, ignored ? 3 : -1);
    }
}

TEST(BasicIo, CheckedVectorGrowsWithTheValuesRead) {
    // 2500 values k + 0.5 (exact in binary), more than the room taken at
    // first and than its first doubling: all of them arrive in order.
    std::string text = "# values\n";
    for (int k = 0; k < 2500; ++k) text += std::to_string(k) + ".5\n";
    FILE* f = streamOf(text);
    double* v = bg_read_checked_vector(f, 2500, BG_NOT_NEGATIVE, "v.txt");
    ASSERT_NE(v, nullptr);
    for (int k = 0; k < 2500; ++k) ASSERT_EQ(v[k], k + 0.5) << k;
    efree(v);
    std::fclose(f);

    // Count 0 reads nothing and still gives an array of one entry.
    f = streamOf("7");
    v = bg_read_checked_vector(f, 0, BG_FINITE, "v.txt");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[0], 0.0);
    efree(v);
    EXPECT_EQ(readc_integer(f), 7);
    std::fclose(f);
}

TEST(BasicIo, CheckedVectorNamesTheFirstBadValueAcrossItsGrowth) {
    // Value number 2100 lies beyond two growths of the array; the message
    // counts it from 1 over the whole file, and nothing after it is read.
    std::string text;
    for (int k = 1; k <= 2200; ++k) text += (k == 2100 ? std::string("-1") : std::string("1")) + "\n";
    ChildResult r = runInChild([&text] {
        FILE* f = streamOf(text);
        std::printf("%s\n", bg_read_checked_vector(f, 2200, BG_NOT_NEGATIVE, "v.txt") == nullptr ? "null" : "array");
        std::printf("next %d\n", readc_integer(f));
        std::fflush(stdout);
        _exit(0);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Value 2100 of v.txt is -1.000e+00 but must be finite and not negative\nSTOP EXECUTION\nnull\n"
                     "next 1\n");
}

TEST(BasicIo, CheckedVectorCountBeyondTheFileEndsAsTheFileEnds) {
    // A count of 2^31 - 1 values (16 GiB) before two values: under a 256 MiB
    // address space the end of the file must end the program (status 1), not
    // an allocation for values that are not there (status 156).
    if (testutil::kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space";
    ChildResult r = runInChild([] {
        const rlimit limit{256u << 20, 256u << 20};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(97);
        FILE* f = streamOf("1 2");
        bg_read_checked_vector(f, INT_MAX, BG_FINITE, "v.txt");
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kInputError);
}

TEST(BasicIo, CarriageReturnsOfCrlfLineEndsAreWhiteSpace) {
    // A comment line after a number that ends in CRLF is skipped as after an
    // LF: the numbers of a file saved with Windows line ends are those of the
    // same file with LF ends.
    // (A carriage return used to stop the comment skipping: "\r\n# comment\n1"
    // was no number.)
    const std::string lf = "\n# moments\n2\n1.5 # first\n# between\n\n3.0\n";
    for (const std::string& text : {lf, testutil::withCrlf(lf)}) {
        FILE* f = streamOf(text);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(read_integer(f), 2);
        EXPECT_EQ(read_double(f), 1.5);
        EXPECT_EQ(read_double(f), 3.0);
        EXPECT_EQ(read_comment(f), f);
        EXPECT_EQ(std::fgetc(f), EOF);
        std::fclose(f);
    }
}

TEST(BasicIo, ByteOrderMarkAtTheStartIsSkipped) {
    // The bytes EF BB BF at the start of a file are skipped; a start that
    // only begins like them is left whole on the stream, byte for byte.
    struct Case {
        std::string text;
        std::string left;  // what the stream holds after the skip
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF" "2 1.5", "2 1.5"}, {"\xEF\xBB\xBF", ""},   {"2 1.5", "2 1.5"},
        {"\xEF\xBB" "1", "\xEF\xBB" "1"},   {"\xEF" "1", "\xEF" "1"}, {"\xEF\xBB", "\xEF\xBB"},
        {"", ""},                           {"\xBB\xBF", "\xBB\xBF"},
    };
    for (const Case& c : cases) {
        FILE* f = streamOf(c.text);
        ASSERT_NE(f, nullptr);
        bg_skip_byte_order_mark(f);
        std::string left;
        for (int ch; (ch = std::fgetc(f)) != EOF;) left += static_cast<char>(ch);
        EXPECT_EQ(left, c.left) << "text of " << c.text.size() << " bytes";
        std::fclose(f);
    }
    // Opened through bg_open_input, a file with the mark reads as without.
    testutil::TempDir dir;
    testutil::writeFile(dir.file("m.txt"), "\xEF\xBB\xBF" "# moments\n2\n1.5\n");
    FILE* f = bg_open_input(dir.file("m.txt").c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_integer(f), 2);
    EXPECT_EQ(read_double(f), 1.5);
    std::fclose(f);
    EXPECT_EQ(bg_open_input(dir.file("none.txt").c_str()), nullptr);
}

TEST(BasicIo, CopyFileCopiesEveryRemainingByte) {
    const std::string text = std::string("head\n") + "a\0b\r\n# x\n" + "tail";
    FILE* in = std::tmpfile();
    FILE* out = std::tmpfile();
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    std::fwrite(text.data(), 1, text.size(), in);
    std::rewind(in);
    std::fseek(in, 5, SEEK_SET);  // copying starts where the stream stands
    EXPECT_EQ(bg_copy_file(in, out), 0);
    std::rewind(out);
    std::string copied;
    int c;
    while ((c = std::fgetc(out)) != EOF) copied.push_back(static_cast<char>(c));
    EXPECT_EQ(copied, text.substr(5));
    std::fclose(in);
    std::fclose(out);
}

TEST(MatTime, ProcessorTimeIsTheTickSumAt100PerSecond) {
    // Burn some processor time so the reading is not trivially 0.
    volatile double s = 0.0;
    for (int i = 0; i < 2000000; ++i) s += i * 1e-9;
    (void)s;
    struct tms before, after;
    times(&before);
    const double used = mat_timeused();
    times(&after);
    EXPECT_GE(used, (before.tms_utime + before.tms_stime) * 0.01);
    EXPECT_LE(used, (after.tms_utime + after.tms_stime) * 0.01);
}

TEST(MatTime, WallClockIsWholeSecondsSinceEpoch) {
    const double before = static_cast<double>(std::time(nullptr));
    const double now = mat_user_time();
    const double after = static_cast<double>(std::time(nullptr));
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    EXPECT_EQ(now, static_cast<double>(static_cast<long long>(now)));
}

}  // namespace
