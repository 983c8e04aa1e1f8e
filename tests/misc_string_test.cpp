#include "foundation/misc_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace tarvex;

// Expected values follow from the rules of formatted stream extraction:
// leading white space skipped, the longest numeric prefix taken, the rest
// ignored, 0 when nothing numeric starts the text.
TEST(ToDouble, StreamExtractionGrammar) {
    struct Case { std::string text; double want; };
    const Case cases[] = {
        {"  2.5e-3abc", 0.0025},
        {"abc", 0.0},
        {"", 0.0},
        {"   ", 0.0},
        {"\t\n\r -3.5", -3.5},
        {"+4", 4.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1.5.2", 1.5},
        {"12 34", 12.0},
        {"0x1A", 0.0},  // hexadecimal is not read: "0" then a stop
        {"inf", 0.0},
        {"nan", 0.0},
        {"-1e2x", -100.0},
    };
    for (const Case& c : cases) EXPECT_EQ(toDouble(c.text), c.want) << "text: \"" << c.text << "\"";
}

TEST(ToDouble, IncompleteExponentIsNoNumber) {
    // The stream takes "1e" as the start of a number that never completes and
    // fails, unlike strtod, which would read 1.
    EXPECT_EQ(toDouble("1e"), 0.0);
    EXPECT_EQ(toDouble("1e+"), 0.0);
}

TEST(ToDouble, SignsSeparatorsAndExponentLetters) {
    // Every reader of the system's files converts its pieces with toDouble, so
    // these rows fix what a number in those files is. Expected values from the
    // grammar: one optional sign, digits with a decimal point, an exponent
    // with "e" or "E"; the comma is no decimal point; the text stops at the
    // first character that cannot continue the number.
    struct Case { std::string text; double want; };
    const Case cases[] = {
        {"2.5E3", 2500.0},
        {"1e+2", 100.0},
        {"-.5", -0.5},
        {"00.5e+01", 5.0},
        {"1,5", 1.0},    // stops at the comma
        {"+-1", 0.0},    // a second sign: no number after the first
        {"- 5", 0.0},    // a blank between sign and digits: no number
        {"3\r", 3.0},    // a carriage return after the number is ignored
        {"\n\n7 8", 7.0},  // newlines before it are skipped
    };
    for (const Case& c : cases) EXPECT_EQ(toDouble(c.text), c.want) << "text: \"" << c.text << "\"";
}

TEST(ToDouble, EqualsStreamExtractionOnRandomTexts) {
    // The reference is formatted extraction itself, from a string stream; the
    // two must agree bit for bit (also for -0 and for the saturated bound of
    // a magnitude beyond double), and the in-place form on any range.
    const std::string alphabet = "0123456789..++--eeEE \t\nx#";
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> len(0, 26), pick(0, static_cast<int>(alphabet.size()) - 1);
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        for (int i = len(gen); i > 0; --i) text += alphabet[pick(gen)];
        if (n % 10 == 0) text += "e400";  // overflow and underflow
        std::istringstream in(text);
        double want = 0.0;
        in >> want;
        const double got = toDouble(text);
        ASSERT_EQ(std::memcmp(&want, &got, sizeof got), 0) << "text \"" << text << "\": " << want << " " << got;
        const double inPlace = toDouble(text.data(), text.data() + text.size());
        ASSERT_EQ(std::memcmp(&want, &inPlace, sizeof got), 0) << "text \"" << text << "\"";
    }
}

TEST(ToInt, StreamExtractionGrammar) {
    struct Case { std::string text; int want; };
    const Case cases[] = {
        {"42.9", 42},
        {"-7", -7},
        {"1e3", 1},
        {"  12abc", 12},
        {"+5", 5},
        {"abc", 0},
        {"", 0},
        {"99999999999", INT_MAX},   // out of range: nearest bound
        {"-99999999999", INT_MIN},
        {"2147483647", INT_MAX},   // the bound itself still fits
        {"2147483648", INT_MAX},   // one past it
        {"007", 7},                // decimal digits: no octal reading
        {"0x10", 0},               // no hexadecimal reading: "0", then a stop
        {"\t-3", -3},              // leading white space skipped
        {"- 5", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(toInt(c.text), c.want) << "text: \"" << c.text << "\"";
}

TEST(ToDouble, TellsWhetherTheTextHoldsANumber) {
    // A number is what stream extraction takes without failing: mantissa
    // digits and, after an "e", exponent digits. A magnitude beyond double
    // is still a number (it saturates); the stream fails on it with the
    // bound, not with 0. The oracle is the stream itself: it failed and left
    // 0, for every text that holds no number.
    const char* texts[] = {"1.5",   "  2.5e-3abc", "abc", "",     "   ",  "+",    "-",    ".",   "-.5", "5.",
                           "1e",    "1e+",         "1E+2x", "nan", "-inf", "0x1A", "1e999", "-1e999", "1e-400",
                           "0",     "-0.0",        "#1",  "\t7", "e5",   "1 2"};
    for (const char* t : texts) {
        const std::string text(t);
        std::istringstream in(text);
        double v = 0.0;
        in >> v;
        const bool streamNumber = !(in.fail() && v == 0.0);
        bool isNumber = !streamNumber;  // must be overwritten
        const double got = toDouble(text.data(), text.data() + text.size(), &isNumber);
        EXPECT_EQ(isNumber, streamNumber) << "text: \"" << text << "\"";
        EXPECT_EQ(got, toDouble(text)) << "text: \"" << text << "\"";
    }
}

TEST(ToInt, TellsWhetherTheTextHoldsANumber) {
    struct Case { std::string text; int want; bool number; };
    const Case cases[] = {
        {"42.9", 42, true},       {"-7", -7, true},   {"1e3", 1, true},  {"abc", 0, false}, {"", 0, false},
        {"- 5", 0, false},        {"-", 0, false},    {"0", 0, true},    {"  0x", 0, true},
        // Out of range: clamped, and still a number.
        {"99999999999", INT_MAX, true}, {"-99999999999", INT_MIN, true},
    };
    for (const Case& c : cases) {
        bool isNumber = !c.number;
        EXPECT_EQ(toInt(c.text, &isNumber), c.want) << "text: \"" << c.text << "\"";
        EXPECT_EQ(isNumber, c.number) << "text: \"" << c.text << "\"";
        EXPECT_EQ(toInt(c.text), c.want) << "text: \"" << c.text << "\"";
    }
}

TEST(ToDouble, TellsWhetherTextFollowsTheNumber) {
    // Text after the number is anything but white space after what stream
    // extraction takes; the oracle is the stream: what is left after the
    // number and its white space. Text without a number has none.
    const char* texts[] = {"1.5",  "1,340", "3 x",     "2.5 7",  "2.5\t",  "4\r",   " 4 \t\r", "1e3abc", "1e",
                           "abc",  "",      "1.5.3",   "0x1A",   "1e999x", "-.5;",  "7 #c",    "+1",     "1e+2 ",
                           "nan",  "1 2"};
    for (const char* t : texts) {
        const std::string text(t);
        std::istringstream in(text);
        double v = 0.0;
        in >> v;
        const bool number = !(in.fail() && v == 0.0);
        in.clear();
        in >> std::ws;
        const bool after = number && in.peek() != std::char_traits<char>::eof();
        bool isNumber = false, textAfter = !after;
        const double got = toDouble(text.data(), text.data() + text.size(), &isNumber, &textAfter);
        EXPECT_EQ(isNumber, number) << "text: \"" << text << "\"";
        EXPECT_EQ(textAfter, after) << "text: \"" << text << "\"";
        EXPECT_EQ(got, toDouble(text)) << "text: \"" << text << "\"";
        EXPECT_EQ(isWholeNumber(text.data(), text.data() + text.size()), number && !after) << "text: \"" << text << "\"";
    }
}

TEST(ToDouble, TellsWhetherTheNumberIsBeyondTheRangeOfDouble) {
    // Beyond the range: a magnitude above the largest double,
    // 1.7976931348623157e308 (it and what rounds to it are within). A number
    // too small for a double rounds to 0 or a subnormal and is within.
    struct Case {
        const char* text;
        bool beyond;
        bool textAfter;
    };
    const Case cases[] = {
        {"1e999", true, false},     {"-1e999", true, false},  {"2e308", true, false},   {"  -2E308\t", true, false},
        {"1e999x", true, true},     {"1e999 7", true, true},  {"1.8e308", true, false}, {"1.7976931348623157e308", false, false},
        {"-1.7976931348623157e308", false, false},            {"1e308", false, false},  {"1e-999", false, false},
        {"4.9e-324", false, false}, {"abc", false, false},    {"inf", false, false},    {"", false, false},
        {"1e", false, false},       {"1,5", false, true},
    };
    for (const Case& c : cases) {
        const std::string text(c.text);
        bool isNumber = false, textAfter = false, beyond = !c.beyond;
        const double got = toDouble(text.data(), text.data() + text.size(), &isNumber, &textAfter, &beyond);
        EXPECT_EQ(beyond, c.beyond) << "text: \"" << text << "\"";
        EXPECT_EQ(textAfter, c.textAfter) << "text: \"" << text << "\"";
        // The value stays the stream's: the largest double of the sign.
        EXPECT_EQ(got, toDouble(text)) << "text: \"" << text << "\"";
        if (c.beyond) {
            EXPECT_EQ(std::fabs(got), std::numeric_limits<double>::max()) << "text: \"" << text << "\"";
        }
    }
    // The tally counts them with the first line.
    NonNumbers tally;
    for (std::size_t line : {5, 9}) tally.addBeyondRange(line);
    EXPECT_EQ(tally.beyondRange, 2u);
    EXPECT_EQ(tally.firstBeyondRangeLine, 5u);
    EXPECT_EQ(tally.count, 0u);
}

TEST(TextStart, ByteOrderMarkAndLinesOfBlanksAndTabs) {
    struct MarkCase {
        std::string text;
        std::size_t skipped;
    };
    const MarkCase marks[] = {{"\xEF\xBB\xBF" "1.5", 3}, {"\xEF\xBB\xBF", 3}, {"\xEF\xBB" "1", 0}, {"\xEF\xBB", 0},
                              {"1.5", 0},                 {"", 0},             {" \xEF\xBB\xBF", 0}, {"\xBB\xBF\xEF", 0}};
    for (const MarkCase& c : marks)
        EXPECT_EQ(afterByteOrderMark(c.text.data(), c.text.data() + c.text.size()) - c.text.data(),
                  static_cast<std::ptrdiff_t>(c.skipped))
            << "text of " << c.text.size() << " bytes";
    struct BlankCase {
        const char* text;
        bool blank;
    };
    const BlankCase blanks[] = {{"", true},     {" ", true},     {"\t", true},  {" \t \t", true},
                                {" 1", false},  {"\t#", false}, {"\r", false}, {" \v", false}};
    for (const BlankCase& c : blanks) {
        const std::string text(c.text);
        EXPECT_EQ(isBlanksAndTabs(text.data(), text.data() + text.size()), c.blank) << "text: \"" << text << "\"";
    }
}

TEST(WholeNumbers, IntegersAreASignAndDigits) {
    struct Case { const char* text; bool whole; };
    const Case cases[] = {
        {"3", true},    {"-12", true},  {"+7", true},   {" 42\t", true}, {"0\r", true}, {"99999999999", true},
        {"3.0", false}, {"1e3", false}, {"2x", false},  {"2 3", false},  {"", false},   {"-", false},
        {"+-1", false}, {"0x1A", false}, {"nan", false}, {"1,5", false},
    };
    for (const Case& c : cases) {
        const std::string text(c.text);
        EXPECT_EQ(isWholeInteger(text.data(), text.data() + text.size()), c.whole) << "text: \"" << text << "\"";
    }
}

TEST(NonNumbers, CountsAndFirstLines) {
    struct Case { std::string text; bool nonFinite; };
    const Case cases[] = {
        {"nan", true}, {"-nan", true}, {"+NaN", true}, {"inf", true}, {"  +INF", true}, {"-inf\r", true},
        {"Infinity", true}, {"-INFINITY ", true}, {"+infinity", true}, {"\tnan\t", true},
        // Only the whole text counts: words that begin with a spelling do not.
        {"information", false}, {"\tNaN(1)", false}, {"inf 2", false}, {"nanny", false}, {"infinit", false},
        {"infinityy", false}, {"abc", false}, {"in", false}, {"n a n", false}, {"--inf", false}, {"", false},
        {"-", false}, {"x nan", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spellsNonFinite(c.text.data(), c.text.data() + c.text.size()), c.nonFinite)
            << "text: \"" << c.text << "\"";

    // Lines 4 (abc), 7 (nan), 9 (inf) and 12 (x): four values, the first on
    // line 4; two spell non-finite values, the first on line 7.
    NonNumbers tally;
    const std::pair<std::size_t, std::string> found[] = {{4, "abc"}, {7, "nan"}, {9, "inf"}, {12, "x"}};
    for (const auto& f : found) tally.add(f.first, f.second.data(), f.second.data() + f.second.size());
    EXPECT_EQ(tally.count, 4u);
    EXPECT_EQ(tally.firstLine, 4u);
    EXPECT_EQ(tally.nonFinite, 2u);
    EXPECT_EQ(tally.firstNonFiniteLine, 7u);
    EXPECT_EQ(tally.textAfter, 0u);

    // Lines with text after a number count once each, however many of their
    // numbers have some: lines 3, 3, 5, 8, 8 are three lines from line 3.
    for (std::size_t line : {3, 3, 5, 8, 8}) tally.addTextAfter(line);
    EXPECT_EQ(tally.textAfter, 3u);
    EXPECT_EQ(tally.firstTextAfterLine, 3u);
    EXPECT_EQ(tally.count, 4u);
}

TEST(ToBool, AcceptsTrueTAndOneOnly) {
    for (const char* t : {"true", "TRUE", "True", "t", "T", "1"}) EXPECT_TRUE(toBool(t)) << t;
    for (const char* f : {"false", "0", "yes", " true", "true ", "", "11", "tr"}) EXPECT_FALSE(toBool(f)) << f;
}

TEST(ToString, DefaultStreamNotation) {
    EXPECT_EQ(toString(0.1234567), "0.123457");  // 6 significant digits
    EXPECT_EQ(toString(1e-7), "1e-07");
    EXPECT_EQ(toString(2.0), "2");
    EXPECT_EQ(toString(1234567.0), "1.23457e+06");
    EXPECT_EQ(toString(-0.5), "-0.5");
    EXPECT_EQ(toString(-5), "-5");
    EXPECT_EQ(toString(4000000000u), "4000000000");
    EXPECT_EQ(toString(std::size_t(17)), "17");
    EXPECT_EQ(toString(true), "1");
    EXPECT_EQ(toString(false), "0");
    char buf[] = "abc";
    EXPECT_EQ(toString(buf), "abc");
    EXPECT_EQ(toString("lit"), "lit");
}

// The %g text of x with the fewest significant digits that strtod reads back
// as x: an independent bound on the length of the shortest exact text.
std::string fewestDigitsText(double x) {
    char text[40];
    for (int p = 1; p <= 17; ++p) {
        std::snprintf(text, sizeof text, "%.*g", p, x);
        if (std::strtod(text, nullptr) == x) break;
    }
    return text;
}

TEST(ExactNumberText, KeepsTheSpecifiedTextThatReadsBack) {
    struct Case {
        double x;
        std::string specified;
        std::string want;
    };
    const Case cases[] = {
        {0.5, "0.5", "0.5"},
        {1.0, "1.000000", "1.000000"},
        {2.0, "2.000000", "2.000000"},
        {1e-7, "1e-07", "1e-07"},
        {-0.0, "-0", "-0"},
        {0.0, "0.000000", "0.000000"},
        {-1234567.0, "-1234567", "-1234567"},
        // Texts that do not read back as x: its shortest exact text.
        {1.0 / 3.0, "0.333333", "0.3333333333333333"},
        {0.1 + 0.2, "0.3", "0.30000000000000004"},
        {1e-7, "0.000000", "1e-07"},
        {-1e-9, "-0.000000", "-1e-09"},
        {0.0, "-0.000000", "0"},   // -0 is not 0
        {-0.0, "0", "-0"},
        {2.5, "2.5x", "2.5"},      // text after the number
        {2.5, "", "2.5"},
        // The largest double to ten digits reads back as it, but lies beyond
        // the range of double, which the model readers refuse.
        {std::numeric_limits<double>::max(), "1.797693135e+308", "1.7976931348623157e+308"},
        {-std::numeric_limits<double>::max(), "-1.797693135e+308", "-1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "4.940656458e-324", "4.940656458e-324"},  // within range
        // A value that is not finite keeps its text.
        {std::numeric_limits<double>::infinity(), "inf", "inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(exactNumberText(c.x, c.specified), c.want) << c.specified;
}

TEST(ExactNumberText, NotationsOfTheModelFiles) {
    // Six significant digits, six decimals, ten significant digits.
    EXPECT_EQ(toExactString(0.5), "0.5");
    EXPECT_EQ(toExactString(1234567.0), "1234567");  // "1.23457e+06" would not read back
    // The AR coefficient that six digits put on the unit root ("1").
    const double nearOne = 0.99999967777885079;
    EXPECT_EQ(toString(nearOne), "1");
    EXPECT_EQ(toDouble(toExactString(nearOne)), nearOne);
    EXPECT_EQ(toExactFixed(1.0, 6), "1.000000");
    EXPECT_EQ(toExactFixed(0.25, 6), "0.250000");
    EXPECT_EQ(toExactFixed(1e-7, 6), "1e-07");
    EXPECT_EQ(toExactString(1.0 / 3.0, 10), "0.3333333333333333");
    EXPECT_EQ(toExactString(-0.09528594863629, 10), "-0.09528594863629");
    EXPECT_EQ(toExactString(std::vector<double>{0.5, 1.0 / 3.0}), "0.5 0.3333333333333333 ");
    EXPECT_EQ(toExactString(std::vector<double>{}), "");
}

TEST(ExactNumberText, ReadsBackAndIsShortestOnRandomValues) {
    // Values over the whole range of magnitudes, as bit patterns of finite
    // doubles: every text reads back through toDouble as the same double, and
    // a text that is not the specified one is no longer than the %g text of
    // the fewest significant digits that read back.
    std::mt19937_64 bits(43);
    for (int i = 0; i < 20000; ++i) {
        double x;
        const std::uint64_t b = bits();
        std::memcpy(&x, &b, sizeof x);
        if (!std::isfinite(x)) continue;
        const std::string texts[] = {toExactString(x), toExactString(x, 10), toExactFixed(x, 6)};
        const std::string specified[] = {toString(x), [&] {
                                             std::ostringstream o;
                                             o << std::setprecision(10) << x;
                                             return o.str();
                                         }(),
                                         [&] {
                                             std::ostringstream o;
                                             o << std::fixed << std::setprecision(6) << x;
                                             return o.str();
                                         }()};
        for (int k = 0; k < 3; ++k) {
            const std::string& t = texts[k];
            const double back = toDouble(t);
            ASSERT_EQ(std::memcmp(&back, &x, sizeof x), 0) << t;
            if (t != specified[k]) {
                EXPECT_LE(t.size(), fewestDigitsText(x).size()) << t;
            }
        }
    }
}

TEST(SplitString, DropsEmptyPieces) {
    using V = std::vector<std::string>;
    EXPECT_EQ(splitString(",a,,b,", ','), (V{"a", "b"}));
    EXPECT_EQ(splitString("a  b ", ' '), (V{"a", "b"}));
    EXPECT_EQ(splitString("", ' '), V{});
    EXPECT_EQ(splitString("   ", ' '), V{});
    EXPECT_EQ(splitString("abc", ' '), V{"abc"});
    EXPECT_EQ(splitString("a\tb c", ' '), (V{"a\tb", "c"}));  // only the delimiter splits
}

TEST(SplitString, PiecesInPlaceAreTheSplitPieces) {
    for (const std::string s : {"", "   ", "abc", " a  b ", "a\tb c", "x y z  "}) {
        std::vector<std::string> pieces;
        forEachPiece(s, ' ', [&](std::string_view p) { pieces.emplace_back(p); });
        EXPECT_EQ(pieces, splitString(s, ' ')) << "\"" << s << "\"";
        EXPECT_EQ(countPieces(s, ' '), splitString(s, ' ').size());
    }
}

TEST(TrimString, BlanksOnly) {
    EXPECT_EQ(trimString("  a b  "), "a b");
    EXPECT_EQ(trimString("a\t"), "a\t");
    EXPECT_EQ(trimString("\t a \r"), "\t a \r");
    EXPECT_EQ(trimString("    "), "");
    EXPECT_EQ(trimString(""), "");
    EXPECT_EQ(trimLeft("  a  "), "a  ");
    EXPECT_EQ(trimRight("  a  "), "  a");
}

TEST(CaseMapping, AsciiLettersOnly) {
    EXPECT_EQ(tolower("MiXeD 123_Z"), "mixed 123_z");
    EXPECT_EQ(toupper("MiXeD 123_z"), "MIXED 123_Z");
    EXPECT_EQ(tolower("\xC3\x89"), "\xC3\x89");  // bytes outside ASCII stay
}
