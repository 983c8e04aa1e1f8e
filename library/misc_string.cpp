/*
 * Converts between strings and numbers, splits strings and changes their blanks and case. Parsing
 * goes through formatted stream extraction and formatting through stream insertion, both with
 * default stream settings. The functions keep no state and do not depend on one another, except
 * that toBool and trimString build on tolower and the two trims.
 */
#include "misc_string.h"

#include <cctype>
#include <sstream>

namespace tarvex {

namespace {

// Formatted extraction of one value of type T with the stream's default
// settings; a failed extraction leaves the value as the stream sets it (0, or
// the nearest bound for an integer out of range).
template <class T>
T extract(const std::string& s) {
    std::istringstream in(s);
    T value = T();
    in >> value;
    return value;
}

template <class T>
std::string write(T x) {
    std::ostringstream out;
    out << x;
    return out.str();
}

}  // namespace

double toDouble(std::string s) { return extract<double>(s); }

int toInt(std::string s) { return extract<int>(s); }

bool toBool(std::string s) {
    std::string low = tolower(s);
    // Only "true" and "t" are matched without regard to case, and "1" is matched exactly; any
    // other text, such as "yes" or "0", gives false.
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
// Written as "1" or "0", which toBool reads back to the same value.
std::string toString(bool b) { return b ? "1" : "0"; }

std::vector<std::string> splitString(std::string s, char d) {
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    // Empty pieces are dropped. For example, "a,,b," split on ',' gives {"a", "b"}, and an empty
    // string gives no pieces.
    while (start <= s.size()) {
        std::string::size_type pos = s.find(d, start);
        if (pos == std::string::npos) pos = s.size();
        if (pos > start) pieces.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
    return pieces;
}

std::string trimLeft(std::string s) {
    // Only spaces are trimmed, not tabs, and a string of nothing but spaces becomes empty.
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
    // The cast to unsigned char keeps std::tolower from getting a negative value, which it does
    // not accept.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string toupper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace tarvex
