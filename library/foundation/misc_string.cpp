#include "foundation/misc_string.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <sstream>
#include <system_error>
#include <utility>

namespace tarvex {

namespace {

inline bool isStreamSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// toDouble of [begin, end), with in *stop the end of the characters that
// stream extraction takes for the number and in *beyondRange whether its
// magnitude overflows a double.
double readNumber(const char* begin, const char* end, bool* isNumber, const char** stop, bool* beyondRange);

template <class T>
std::string write(T x) {
    std::ostringstream out;
    out << x;
    return out.str();
}

}  // namespace

double toDouble(std::string s) { return toDouble(s.data(), s.data() + s.size()); }

double toDouble(const char* begin, const char* end) {
    bool isNumber = false;
    return toDouble(begin, end, &isNumber);
}

double toDouble(const char* begin, const char* end, bool* isNumber) {
    const char* stop = nullptr;
    bool beyondRange = false;
    return readNumber(begin, end, isNumber, &stop, &beyondRange);
}

double toDouble(const char* begin, const char* end, bool* isNumber, bool* textAfter) {
    bool beyondRange = false;
    return toDouble(begin, end, isNumber, textAfter, &beyondRange);
}

double toDouble(const char* begin, const char* end, bool* isNumber, bool* textAfter, bool* beyondRange) {
    const char* stop = nullptr;
    const double value = readNumber(begin, end, isNumber, &stop, beyondRange);
    *textAfter = *isNumber && !isWhiteSpace(stop, end);
    return value;
}

bool isWhiteSpace(const char* begin, const char* end) {
    while (begin < end && isStreamSpace(*begin)) ++begin;
    return begin == end;
}

bool isBlanksAndTabs(const char* begin, const char* end) {
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    return begin == end;
}

const char* afterByteOrderMark(const char* begin, const char* end) {
    static const char kMark[] = "\xEF\xBB\xBF";
    return end - begin >= 3 && begin[0] == kMark[0] && begin[1] == kMark[1] && begin[2] == kMark[2] ? begin + 3
                                                                                                    : begin;
}

bool isWholeNumber(const char* begin, const char* end) {
    bool isNumber = false;
    const char* stop = nullptr;
    bool beyondRange = false;
    (void)readNumber(begin, end, &isNumber, &stop, &beyondRange);
    return isNumber && isWhiteSpace(stop, end);
}

bool isWholeInteger(const char* begin, const char* end) {
    const char* p = begin;
    while (p < end && isStreamSpace(*p)) ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* digits = p;
    while (p < end && isDigit(*p)) ++p;
    return p > digits && isWhiteSpace(p, end);
}

namespace {

double readNumber(const char* begin, const char* end, bool* isNumber, const char** stop, bool* beyondRange) {
    *beyondRange = false;
    const char* p = begin;
    while (p < end && isStreamSpace(*p)) ++p;
    const char* token = p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-')) ++p;
    // The digits of the mantissa as one integer while it has at most 19 of
    // them, and the number of digits after the point.
    std::uint64_t digits = 0;
    int count = 0;
    int fraction = 0;
    bool mantissa = false;
    while (p < end && isDigit(*p)) {
        digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
        ++count;
        ++p;
        mantissa = true;
    }
    if (p < end && *p == '.') {
        ++p;
        while (p < end && isDigit(*p)) {
            digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
            ++count;
            ++fraction;
            ++p;
            mantissa = true;
        }
    }
    long exponent = 0;
    bool exponentDigits = true;
    if (mantissa && p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p < end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
        exponentDigits = false;
        while (p < end && isDigit(*p)) {
            if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
            exponentDigits = true;
            ++p;
        }
        if (negativeExponent) exponent = -exponent;
    }
    *stop = p;
    // Exact fast path (Clinger 1990): a mantissa of at most 2^53 and a power
    // of ten up to 10^22 are both exact doubles, so one correctly rounded
    // multiplication or division gives the correctly rounded value, the same
    // that the general conversion below finds.
    // What stream extraction takes is a number when it has mantissa digits and,
    // after an "e", exponent digits; anything shorter reads as 0.
    *isNumber = mantissa && exponentDigits;
    if (mantissa && exponentDigits && count <= 19 && digits <= (std::uint64_t(1) << 53)) {
        static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const long e10 = exponent - fraction;
        if (e10 >= -22 && e10 <= 22) {
            const double m = static_cast<double>(digits);
            const double v = e10 >= 0 ? m * kPowers[e10] : m / kPowers[-e10];
            return negative ? -v : v;
        }
    }
    // The stream converts exactly the characters it took; when they do not
    // form a complete number (a lone sign or point, an exponent without
    // digits) the result is 0.
    if (!mantissa) return 0.0;
    const char* first = (*token == '+') ? token + 1 : token;
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(first, p, value, std::chars_format::general);
    if (r.ptr != p) {
        *isNumber = false;
        return 0.0;
    }
    if (r.ec == std::errc()) return value;
    if (r.ec != std::errc::result_out_of_range) {
        *isNumber = false;
        return 0.0;
    }
    // Out of range: overflow saturates at the largest finite double, an
    // underflow keeps what strtod rounds it to (a subnormal or zero).
    const std::string text(first, p);
    const double v = std::strtod(text.c_str(), nullptr);
    *beyondRange = std::isinf(v);
    if (v == std::numeric_limits<double>::infinity()) return std::numeric_limits<double>::max();
    if (v == -std::numeric_limits<double>::infinity()) return -std::numeric_limits<double>::max();
    return v;
}

}  // namespace


int toInt(std::string s) {
    bool isNumber = false;
    return toInt(std::move(s), &isNumber);
}

int toInt(std::string s, bool* isNumber) {
    std::istringstream in(s);
    int value = 0;
    in >> value;
    // A failed extraction leaves 0 for text without a number and the nearest
    // bound of int for a number out of range.
    *isNumber = !in.fail() || value != 0;
    return value;
}

bool spellsNonFinite(const char* begin, const char* end) {
    const char* p = begin;
    while (p < end && isStreamSpace(*p)) ++p;
    while (end > p && isStreamSpace(end[-1])) --end;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const std::size_t length = static_cast<std::size_t>(end - p);
    auto is = [p, length](const char* word) {
        std::size_t i = 0;
        for (; word[i] != '\0'; ++i)
            if (i >= length || std::tolower(static_cast<unsigned char>(p[i])) != word[i]) return false;
        return i == length;
    };
    return is("nan") || is("inf") || is("infinity");
}

void NonNumbers::add(std::size_t line, const char* begin, const char* end) {
    if (count++ == 0) firstLine = line;
    if (spellsNonFinite(begin, end) && nonFinite++ == 0) firstNonFiniteLine = line;
}

void NonNumbers::addTextAfter(std::size_t line) {
    if (textAfter > 0 && line == lastTextAfterLine) return;
    if (textAfter++ == 0) firstTextAfterLine = line;
    lastTextAfterLine = line;
}

void NonNumbers::addBeyondRange(std::size_t line) {
    if (beyondRange++ == 0) firstBeyondRangeLine = line;
}

bool toBool(std::string s) {
    std::string low = tolower(s);
    return low == "true" || low == "t" || s == "1";
}

std::string toString(char* s) { return std::string(s); }
std::string toString(const char* s) { return std::string(s); }
std::string toString(double x) { return write(x); }
std::string toString(unsigned int x) { return write(x); }
std::string toString(int x) { return write(x); }
std::string toString(long x) { return write(x); }
std::string toString(unsigned long x) { return write(x); }
std::string toString(long long x) { return write(x); }
std::string toString(unsigned long long x) { return write(x); }
std::string toString(bool b) { return b ? "1" : "0"; }

std::string exactNumberText(double x, const std::string& specified) {
    if (!std::isfinite(x)) return specified;
    bool isNumber = false;
    bool textAfter = false;
    bool beyondRange = false;
    const double back =
        toDouble(specified.data(), specified.data() + specified.size(), &isNumber, &textAfter, &beyondRange);
    // A text beyond the range of double (the largest double to ten digits,
    // 1.797693135e+308) reads as that double but is refused by the model
    // readers.
    if (isNumber && !textAfter && !beyondRange && std::memcmp(&back, &x, sizeof x) == 0) return specified;
    // The shortest text that reads back as x: 17 significant digits, a sign,
    // a point and an exponent fit in 32 characters.
    char text[32];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, x);
    return std::string(text, r.ptr);
}

std::string toExactString(double x, int precision) {
    std::ostringstream out;
    out << std::setprecision(precision) << x;
    return exactNumberText(x, out.str());
}

std::string toExactString(const std::vector<double>& values) {
    std::string text;
    for (double v : values) text += toExactString(v) + " ";
    return text;
}

std::string toExactFixed(double x, int decimals) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(decimals) << x;
    return exactNumberText(x, out.str());
}

std::size_t countPieces(std::string_view s, char d) {
    std::size_t n = 0;
    forEachPiece(s, d, [&n](std::string_view) { ++n; });
    return n;
}

std::vector<std::string> splitString(std::string s, char d) {
    std::vector<std::string> pieces;
    forEachPiece(s, d, [&pieces](std::string_view p) { pieces.emplace_back(p); });
    return pieces;
}

std::string trimLeft(std::string s) {
    std::string::size_type first = s.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return s.substr(first);
}

std::string trimRight(std::string s) {
    std::string::size_type last = s.find_last_not_of(' ');
    if (last == std::string::npos) return std::string();
    return s.substr(0, last + 1);
}

std::string trimString(std::string s) { return trimRight(trimLeft(s)); }

std::string tolower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string toupper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace tarvex
