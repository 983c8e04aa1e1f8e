// Helpers of the tests that read the programs' printed summaries and written
// files: the lines of a text, the numbers in it, the text of an XML element,
// and a labelled number of a summary.
#ifndef TARVEX_TESTS_OUTPUT_TEXT_UTIL_H
#define TARVEX_TESTS_OUTPUT_TEXT_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace testutil {

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The numbers of a text separated by white space, up to the first word that
// is not one.
inline std::vector<double> numbersIn(const std::string& text) {
    std::vector<double> v;
    std::istringstream in(text);
    for (double x; in >> x;) v.push_back(x);
    return v;
}

// The text between <tag> and </tag> (the first such element); a failure of
// the test when there is none.
inline std::string elementText(const std::string& doc, const std::string& tag) {
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    const std::string::size_type a = doc.find(open);
    const std::string::size_type b = doc.find(close, a);
    if (a == std::string::npos || b == std::string::npos) {
        ADD_FAILURE() << "no element " << tag << " in\n" << doc;
        return "";
    }
    return doc.substr(a + open.size(), b - a - open.size());
}

// The number after "LABEL: " on the first line of a summary text that starts
// with it, looked for after the line `section` when one is given; a failure
// of the test and not a number when there is none.
inline double labelledValue(const std::string& text, const std::string& label, const std::string& section = "") {
    const std::vector<std::string> lines = linesOf(text);
    std::size_t from = 0;
    if (!section.empty()) from = std::find(lines.begin(), lines.end(), section) - lines.begin();
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].compare(0, label.size() + 2, label + ": ") == 0)
            return std::strtod(lines[i].c_str() + label.size() + 2, nullptr);
    ADD_FAILURE() << "no \"" << label << ": \" after \"" << section << "\" in\n" << text;
    return std::nan("");
}

}  // namespace testutil

#endif
