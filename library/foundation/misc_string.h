// Conversions between text and numbers, splitting, trimming and case mapping.
//
// These functions define the number grammar of every text format the library
// reads: a number is whatever formatted stream extraction takes from the start
// of the text (leading white space skipped, the longest numeric prefix taken,
// the rest ignored; the readers that must tell whether anything followed ask
// for it). Text that holds no number gives 0; nothing here throws.
#ifndef TARVEX_MISC_STRING_H
#define TARVEX_MISC_STRING_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// The double read from s by stream extraction; 0 when s does not start with a
// number ("inf", "nan" and hexadecimal forms are no numbers here). A
// magnitude beyond the range of double gives the largest finite double of
// its sign, as the stream gives it.
double toDouble(std::string s);

// toDouble of the text [begin, end), read in place (no string, no stream);
// never reads past end.
double toDouble(const char* begin, const char* end);

// The same, also telling in *isNumber whether the text begins with a number
// (false when the 0 returned stands for text without one).
double toDouble(const char* begin, const char* end, bool* isNumber);

// The same, also telling in *textAfter whether the number is followed by
// anything but white space ("1,340", "3 x", "2.5 7"); false for text without
// a number and for a number with only blanks, tabs or a carriage return
// after it.
double toDouble(const char* begin, const char* end, bool* isNumber, bool* textAfter);

// The same, also telling in *beyondRange whether the number's magnitude lies
// beyond the range of double ("1e999", "-2e308"), which gives the largest
// finite double of its sign; false for every other text (a number too small
// for a double, "1e-999", is within the range: it gives 0 or a subnormal).
double toDouble(const char* begin, const char* end, bool* isNumber, bool* textAfter, bool* beyondRange);

// Whether the text [begin, end) holds nothing but white space (blanks, tabs,
// line ends, vertical tabs, form feeds), as stream extraction skips it; true
// for an empty text.
bool isWhiteSpace(const char* begin, const char* end);

// Whether the text [begin, end) holds nothing but blanks and tabs; true for
// an empty text.
bool isBlanksAndTabs(const char* begin, const char* end);

// The start of the text [begin, end) after a UTF-8 byte-order mark (the
// bytes EF BB BF, which editors on Windows put at the start of a text file);
// begin when the text does not start with one.
const char* afterByteOrderMark(const char* begin, const char* end);

// Whether the text [begin, end) is wholly one number as toDouble reads it:
// white space may stand before and after it, nothing else.
bool isWholeNumber(const char* begin, const char* end);

// Whether the text [begin, end) is wholly one integer: an optional sign and
// decimal digits, white space around them aside ("3.0" and "1e3" are not).
bool isWholeInteger(const char* begin, const char* end);

// The int read from s by stream extraction ("3.7" gives 3, "1e3" gives 1);
// 0 when s does not start with a number; out-of-range values give the nearest
// bound of int.
int toInt(std::string s);

// The same, also telling in *isNumber whether s begins with a number (an
// out-of-range one, clamped to a bound of int, counts as one).
int toInt(std::string s, bool* isNumber);

// What a reader of numbers in text met that was no number: `count` values
// whose text does not begin with a number (each read as 0), the first of
// them on line `firstLine`; `nonFinite` of these spell a value that is not
// finite, the whole text being such a spelling (spellsNonFinite), the first
// on line `firstNonFiniteLine`. Also `textAfter` lines whose number is
// followed by other text (a decimal comma, a word, a second number), which
// the reader ignores, the first on line `firstTextAfterLine`, and
// `beyondRange` values written as numbers beyond the range of double (each
// read as the largest double of its sign), the first on line
// `firstBeyondRangeLine`. Lines count from 1; 0 stands for no line.
struct NonNumbers {
    std::size_t count = 0;
    std::size_t firstLine = 0;
    std::size_t nonFinite = 0;
    std::size_t firstNonFiniteLine = 0;
    std::size_t textAfter = 0;
    std::size_t firstTextAfterLine = 0;
    std::size_t beyondRange = 0;
    std::size_t firstBeyondRangeLine = 0;
    // The line recorded last by addTextAfter (0 before the first).
    std::size_t lastTextAfterLine = 0;

    // Records the text [begin, end) on `line` as a value that is no number.
    void add(std::size_t line, const char* begin, const char* end);
    // Records that `line` holds text after a number it was read from; a line
    // is counted once however many of its numbers have text after them
    // (lines are recorded in increasing order).
    void addTextAfter(std::size_t line);
    // Records a value on `line` beyond the range of double.
    void addBeyondRange(std::size_t line);
};

// Whether the text [begin, end), white space around it left aside, is one of
// nan, -nan, +nan, inf, -inf, +inf, infinity, -infinity, +infinity in any
// case ("NaN", "-INF", "Infinity"); text that only begins with one
// ("information", "nan(1)", "inf 2") is not.
bool spellsNonFinite(const char* begin, const char* end);

// True for "true" and "t" in any case, and for "1"; false for everything else
// (no trimming).
bool toBool(std::string s);

std::string toString(char* s);
std::string toString(const char* s);
// Default stream notation: general format, 6 significant digits.
std::string toString(double x);
std::string toString(unsigned int x);
std::string toString(int x);
// Further integer widths, so that sizes and counts convert without ambiguity.
std::string toString(long x);
std::string toString(unsigned long x);
std::string toString(long long x);
std::string toString(unsigned long long x);
// "1" or "0".
std::string toString(bool b);

// Numbers in model files. A model file must read back as the model that was
// written, so each of its real numbers keeps the text its format gives it
// (six significant digits, six decimals, a matrix's precision) only where
// that text reads back through toDouble as the same double; elsewhere it is
// the shortest text that does (std::to_chars), so 0.5 stays "0.5", 1 stays
// "1.000000" in six decimals and 0.99999967777885079 keeps its digits.
// Summaries keep the specified texts.
enum number_digits {
    DIGITS_SPECIFIED = 0,  // the text the format specifies (summaries)
    DIGITS_EXACT = 1       // that text where it reads back exactly, else the shortest exact text
};

// `specified` (the text of x in its format) when toDouble reads it back as x
// itself (the same bits, so -0 and 0 differ), else the shortest text that
// toDouble reads back as x. A value that is not finite keeps `specified`.
std::string exactNumberText(double x, const std::string& specified);

// x in general notation with `precision` significant digits (the stream's
// default notation for 6, toString(double)), as exactNumberText checks it.
std::string toExactString(double x, int precision = 6);
// x in fixed notation with `decimals` decimals, as exactNumberText checks it.
std::string toExactFixed(double x, int decimals);
// Every value as toExactString(value) writes it, each followed by one blank
// (the coefficient lists of the model files).
std::string toExactString(const std::vector<double>& values);

// The non-empty pieces of s between occurrences of d, in order.
std::vector<std::string> splitString(std::string s, char d);

// Calls f(piece) for each non-empty piece of s between occurrences of d, in
// order, with a view into s instead of a copy.
template <class F>
void forEachPiece(std::string_view s, char d, F f) {
    std::string_view::size_type start = 0;
    while (start < s.size()) {
        std::string_view::size_type pos = s.find(d, start);
        if (pos == std::string_view::npos) pos = s.size();
        if (pos > start) f(s.substr(start, pos - start));
        start = pos + 1;
    }
}

// The number of pieces that splitString(s, d) gives.
std::size_t countPieces(std::string_view s, char d);

// Blanks (character 32) only; tabs, carriage returns and newlines stay.
std::string trimString(std::string s);
std::string trimLeft(std::string s);
std::string trimRight(std::string s);

// Character-wise mapping in the "C" locale (ASCII letters only).
std::string tolower(std::string s);
std::string toupper(std::string s);

}  // namespace tarvex

#endif
