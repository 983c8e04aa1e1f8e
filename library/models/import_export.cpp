#include "models/import_export.h"

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <utility>
#include <vector>

#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/misc_file.h"
#include "foundation/misc_string.h"
#include "process/dist.h"
#include "process/process.h"

namespace tarvex {

namespace {

const char* const kModule = "import_export";
const char* const kParseError = "Parse error.";

// The exact marker lines of a tolvane result file.
const char* const kTolvaneBranches = "# number of different Erlang branches, m";
const char* const kTolvanePhases = "# number of phases of i-th Erlang branch, i = 1,...,m";
const char* const kTolvaneRates = "# lambda values of i-th Erlang branch, i = 1,...,m";
const char* const kTolvaneProbabilities = "# initial probabilities of i-th Erlang branch, i = 1,...,m";

// The whole text of a file, CRLF line ends read as LF (readTextFileWhole).
// The files of these formats are small; holding the
// text lets the readers compare a count with what is left of the file before
// they allocate for it.
std::string readText(const std::string& file) {
    std::string text;
    if (!readTextFileWhole(file, text)) throw Exception(kModule, __LINE__, kMsgCannotOpenFile);
    return text;
}

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// The text without leading and trailing blanks and tabs.
std::string trimBlanksAndTabs(const std::string& s) {
    std::string::size_type b = 0, e = s.size();
    while (b < e && isBlankOrTab(s[b])) ++b;
    while (e > b && isBlankOrTab(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// The pieces of a line between runs of blanks and tabs, as the APH tools
// read the rows of their files.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> pieces;
    std::string::size_type i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlankOrTab(line[i])) ++i;
        const std::string::size_type start = i;
        while (i < line.size() && !isBlankOrTab(line[i])) ++i;
        if (i > start) pieces.push_back(line.substr(start, i - start));
    }
    return pieces;
}

// The lines of a text one after the other, the newline not included; a last
// line without a newline counts as well.
class LineReader {
public:
    explicit LineReader(const std::string& text) : text_(text), pos_(0), line_(0) {}

    bool atEnd() const { return pos_ >= text_.size(); }

    // The number of the line read last, counted from 1 (0 before the first).
    std::size_t lineNumber() const { return line_; }

    // Bytes not read yet.
    std::size_t remaining() const { return text_.size() - pos_; }

    // The next raw line; "Parse error." when the text has ended.
    std::string nextLine() {
        if (atEnd()) throw Exception(kModule, __LINE__, kParseError);
        std::size_t end = text_.find('\n', pos_);
        if (end == std::string::npos) end = text_.size();
        std::string line = text_.substr(pos_, end - pos_);
        pos_ = end < text_.size() ? end + 1 : end;
        ++line_;
        return line;
    }

    // The next significant line, trimmed of blanks and tabs: neither empty
    // nor starting with "#". "Parse error." when the text ends before one.
    std::string nextSignificant() {
        for (;;) {
            std::string line = trimBlanksAndTabs(nextLine());
            if (!line.empty() && line[0] != '#') return line;
        }
    }

private:
    const std::string& text_;
    std::size_t pos_;
    std::size_t line_;
};

// The first piece of a text between blanks and tabs: the number of a vector
// line, whatever follows it on the line.
std::string firstField(const std::string& text) {
    std::string::size_type b = 0;
    while (b < text.size() && isBlankOrTab(text[b])) ++b;
    std::string::size_type e = b;
    while (e < text.size() && !isBlankOrTab(text[e])) ++e;
    return text.substr(b, e - b);
}

// A number of a piece of the line last read. A value that is no finite
// number stands for no matrix or vector at all, so one spelled as such
// ("nan", "-inf", "Infinity") and one beyond the range of double ("1e999")
// are refused, naming the file and the line: "The entry 'nan' on line 3 of
// m.pi_out is not a number.", "... is not within the range of numbers.". Any
// other piece that is no number gives 0 and is noted in `nonNumbers` when
// that is given, and so is a line with text after a number (its value stays
// the leading number).
class NumberReader {
public:
    NumberReader(const std::string& file, const LineReader& lines, NonNumbers* nonNumbers)
        : file_(file), lines_(lines), nonNumbers_(nonNumbers) {}

    double real(const std::string& piece) const {
        bool isNumber = true;
        bool after = false;
        bool beyondRange = false;
        const double value = toDouble(piece.data(), piece.data() + piece.size(), &isNumber, &after, &beyondRange);
        if (!isNumber) noNumber(piece);
        if (beyondRange) refuse(piece, "within the range of numbers");
        if (after) textAfter();
        return value;
    }

    int integer(const std::string& piece) const {
        bool isNumber = true;
        const int value = toInt(piece, &isNumber);
        if (!isNumber) noNumber(piece);
        else if (!isWholeInteger(piece.data(), piece.data() + piece.size())) textAfter();
        return value;
    }

    // Notes the line last read as one with text after its numbers (pieces
    // beyond those read).
    void textAfter() const {
        if (nonNumbers_ != nullptr) nonNumbers_->addTextAfter(lines_.lineNumber());
    }

private:
    // A piece that does not begin with a number: refused when its number
    // spells a value that is not finite, else noted.
    void noNumber(const std::string& piece) const {
        const std::string number = firstField(piece);
        if (spellsNonFinite(number.data(), number.data() + number.size())) refuse(piece, "a number");
        if (nonNumbers_ != nullptr) nonNumbers_->add(lines_.lineNumber(), piece.data(), piece.data() + piece.size());
    }

    [[noreturn]] void refuse(const std::string& piece, const char* kind) const {
        throw Exception(kModule, __LINE__,
                        entryRefusal(firstField(piece), "on line " + std::to_string(lines_.lineNumber()) + " of " + file_,
                                     kind));
    }

    const std::string& file_;
    const LineReader& lines_;
    NonNumbers* nonNumbers_;
};

// A count read from a line that sizes what follows: a negative count, or one
// larger than the bytes left (each counted item needs a line of its own, so
// such a file ends before them), is a parse error instead of an allocation
// for it.
unsigned int sizeFrom(const std::string& line, const LineReader& lines, const NumberReader& numbers) {
    const int n = numbers.integer(line);
    if (n < 0 || static_cast<std::size_t>(n) > lines.remaining()) throw Exception(kModule, __LINE__, kParseError);
    return static_cast<unsigned int>(n);
}

void appendSparseRow(std::ostringstream& out, const Matrix& m, unsigned int i, int type) {
    const unsigned int cols = m.getNumberCols();
    const ConstMatrixRow row = m[i];
    unsigned int listed = 0;
    for (unsigned int j = 0; j < cols; ++j)
        if ((j != i || type == 1) && row[j] != 0.0) ++listed;
    out << listed;
    if (type == 2) out << " " << m(i, i);
    out << "\n";
    for (unsigned int j = 0; j < cols; ++j)
        if ((j != i || type == 1) && row[j] != 0.0) out << j << " " << row[j] << "\n";
}

}  // namespace

namespace import {

Matrix import_sparse_matrix(std::string file, bool header, NonNumbers* nonNumbers) {
    if (nonNumbers != nullptr) *nonNumbers = NonNumbers();
    const std::string text = readText(file);
    LineReader lines(text);
    const NumberReader numbers(file, lines, nonNumbers);
    const int headerLines = header ? 3 : 2;
    for (int h = 0; h < headerLines; ++h) lines.nextSignificant();

    const unsigned int n = sizeFrom(lines.nextSignificant(), lines, numbers);
    Matrix result(n, n);  // an order of 0 is refused here

    for (unsigned int i = 0; i < n; ++i) {
        const std::vector<std::string> count = fields(lines.nextSignificant());
        const int k = numbers.integer(count[0]);
        if (k < 0) throw Exception(kModule, __LINE__, kParseError);
        if (count.size() >= 2) result(i, i) = numbers.real(count[1]);
        if (count.size() > 2) numbers.textAfter();
        for (int e = 0; e < k; ++e) {
            const std::vector<std::string> entry = fields(lines.nextSignificant());
            if (entry.size() != 2) throw Exception(kModule, __LINE__, kParseError);
            const int column = numbers.integer(entry[0]);
            result(static_cast<int>(i), column) = numbers.real(entry[1]);
        }
    }
    return result;
}

Vector import_sparse_vector(std::string file, bool header, NonNumbers* nonNumbers) {
    if (nonNumbers != nullptr) *nonNumbers = NonNumbers();
    const std::string text = readText(file);
    LineReader lines(text);
    const NumberReader numbers(file, lines, nonNumbers);
    if (header) lines.nextSignificant();

    const unsigned int n = sizeFrom(lines.nextSignificant(), lines, numbers);
    Vector result(n, false);  // a length of 0 is refused here
    for (unsigned int i = 0; i < n; ++i) result(i) = numbers.real(lines.nextSignificant());
    return result;
}

Dist* import_tolvane(std::string file) {
    const std::string text = readText(file);
    LineReader lines(text);

    std::vector<std::string> phases, rates, probabilities;
    int branches = 0;
    while (!lines.atEnd()) {
        const std::string line = lines.nextLine();
        std::vector<std::string>* list = nullptr;
        if (line == kTolvaneBranches) {
            // The count sizes the model: it must be wholly a whole number.
            branches = modelInteger(lines.nextLine(), "the branch count");
            if (branches < 0) throw Exception(kModule, __LINE__, kParseError);
        } else if (line == kTolvanePhases) {
            list = &phases;
        } else if (line == kTolvaneRates) {
            list = &rates;
        } else if (line == kTolvaneProbabilities) {
            list = &probabilities;
        }
        // A block cut short by the end of the file ends in "Parse error." here.
        // The lists are read as numbers between blanks: a tab separates the
        // numbers of a data line as a blank does.
        if (list != nullptr)
            for (int b = 0; b < branches; ++b) {
                std::string data = lines.nextLine();
                std::replace(data.begin(), data.end(), '\t', ' ');
                list->push_back(std::move(data));
            }
    }

    Config config;
    config.setValue("model", "distribution", true);
    config.setValue("distribution", "hypererlang", true);
    config.setValue("phases", toString(phases), true);
    config.setValue("prob", toString(probabilities), true);
    config.setValue("rates", toString(rates), true);
    return loadDistribution(&config);
}

}  // namespace import

namespace io_export {

std::string export_sparse_matrix(Matrix m, bool header, int type) {
    std::ostringstream out;
    const unsigned int rows = m.getNumberRows();
    if (header) out << "1\n1\n0\n" << rows << "\n";
    for (unsigned int i = 0; i < rows; ++i) appendSparseRow(out, m, i, type);
    return out.str();
}

std::string export_sparse_matrices(Matrix d0, Matrix d1) {
    std::ostringstream out;
    out << "2\n1\n0\n" << d0.getNumberRows() << "\n0\n";
    for (unsigned int i = 0; i < d0.getNumberRows(); ++i) appendSparseRow(out, d0, i, 2);
    out << "1\n";
    for (unsigned int i = 0; i < d1.getNumberRows(); ++i) appendSparseRow(out, d1, i, 1);
    return out.str();
}

}  // namespace io_export

}  // namespace tarvex
