/*
 * Tests the error value and the message helpers: the text an Exception renders with and without a
 * module, that it copies and throws by value, the exact lines each helper writes to standard
 * output, and the form of the full library name.
 */
#include "foundation/libtarvex_settings.h"

#include <gtest/gtest.h>

#include <regex>

using tarvex::Exception;

TEST(Exception, ToStringWithAndWithoutFile) {
    struct Case { std::string file; int line; std::string msg; std::string want; };
    // An empty file gives the short "Error:" form without the line; a message's own trailing
    // newline is kept, so that text ends in two.
    const Case cases[] = {
        {"matrix", 12, "Singular matrix.", "Error in: matrix, line 12: Singular matrix.\n"},
        {"", 12, "Singular matrix.", "Error: Singular matrix.\n"},
        {"conf", 0, "x", "Error in: conf, line 0: x\n"},
        {"conf", -3, "x", "Error in: conf, line -3: x\n"},
        {"trace", 5, "ends in newline\n", "Error in: trace, line 5: ends in newline\n\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Exception(c.file, c.line, c.msg).toString(), c.want);
    }
}

TEST(Exception, IsACopyableValue) {
    Exception a("dist", 3, "m");
    // b is a separate copy, so changing its message leaves a's unchanged.
    Exception b = a;
    b.message = "other";
    EXPECT_EQ(a.message, "m");
    try {
        throw a;
    } catch (Exception e) {
        EXPECT_EQ(e.file, "dist");
        EXPECT_EQ(e.line, 3);
    }
}

TEST(Messages, WriteToStandardOutput) {
    // Capture starts before the first helper writes, so all five lines are caught.
    testing::internal::CaptureStdout();
    tarvex::libtarvex_warning("w");
    tarvex::libtarvex_warning("f", 9, "w");
    tarvex::libtarvex_infomsg("info");
    tarvex::libtarvex_debugmsg("m", 7, "x");
    tarvex::libtarvex_debugmsg("d");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: w\nWarning in f, line 9: w\ninfo\nDEBUG (m, line 7): x\nDEBUG: d\n");
}

TEST(Messages, NameAndVersion) {
    // The name must be followed by exactly four dot-separated numbers.
    EXPECT_TRUE(std::regex_match(tarvex::libTarvex_name_full(),
                                 std::regex("libTarvex [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+")));
}
