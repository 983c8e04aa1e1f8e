// Tests of the sparse row-wise matrix and vector files and of the tolvane
// result reader: tables of hand-written inputs with their matrices or errors,
// the exact text of the writers, and the files that the built Keldrun and
// Varnholt write, read back into the matrices the two tools print.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "library_test_util.h"
#include "models/import_export.h"
#include "process/dist.h"
#include "test_util.h"

using tarvex::Matrix;
using tarvex::Vector;
using tarvex::import::import_sparse_matrix;
using tarvex::import::import_sparse_vector;
using tarvex::import::import_tolvane;
using tarvex::io_export::export_sparse_matrices;
using tarvex::io_export::export_sparse_matrix;
using testutil::expectError;
using testutil::TempDir;
using testutil::writeFile;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

void expectMatrix(const Matrix& actual, const Matrix& expected) {
    EXPECT_TRUE(actual == expected) << "got\n" << actual.toString(17) << "expected\n" << expected.toString(17);
}

// ---------------------------------------------------------------------------
// Sparse matrix files

struct MatrixCase {
    const char* name;
    const char* text;
    bool header;
    Matrix expected;        // used when module is empty
    const char* module;     // module of the expected error, or "" for success
    const char* message;
};

TEST(ImportSparseMatrix, TableOfFiles) {
    const std::vector<MatrixCase> cases = {
        // Keldrun's layout for rates 1 and 2: header 1, empty, 0, 2, empty;
        // count 1 with the diagonal after two blanks.
        {"d0_out of a two-phase series",
         "1\n\n0\n2\n\n1  -1.000000000000e+00\n1 1.000000000000e+00\n0  -2.000000000000e+00\n", false,
         Matrix({{-1, 1}, {0, -2}}), "", ""},
        // Varnholt's layout: one more header number, two empty lines at the end.
        {"d0_vok with header flag", "1\n1\n0\n2\n1 -1.0\n1 0.5\n0 -2.0\n\n\n", true, Matrix({{-1, 0.5}, {0, -2}}), "",
         ""},
        // The same file read with the flag false takes its third header line 0 as the order.
        {"d0_vok without header flag", "1\n1\n0\n2\n1 -1.0\n1 0.5\n0 -2.0\n\n\n", false, Matrix(), "matrix",
         "Invalid value for number of rows or cols."},
        {"blank and comment lines everywhere",
         "# made by hand\n1\n\n   # indented comment\n0\n   \n2\n#row 0\n  1 -1  \n\n# entry\n1 1\n0 -2\n", false,
         Matrix({{-1, 1}, {0, -2}}), "", ""},
        // Runs of blanks separate; a word after the diagonal is ignored.
        {"count line with diagonal and a word", "1\n0\n2\n2   -3.5 word\n0 4\n1   5\n0 -1\n", false,
         Matrix({{4, 5}, {0, -1}}), "", ""},
        {"later entry overwrites the count-line diagonal", "1\n0\n2\n2 -1\n0 -7\n0 -8\n0 -2\n", false,
         Matrix({{-8, 0}, {0, -2}}), "", ""},
        {"row without diagonal keeps 0", "1\n0\n2\n1\n1 3\n0\n", false, Matrix({{0, 3}, {0, 0}}), "", ""},
        // Blanks and tabs alike separate, as the APH tools read their rows;
        // a line of only blanks and tabs is no line, and a byte-order mark
        // at the start of the file is no part of its first line.
        {"tab inside an entry line", "1\n0\n2\n1 -1\n1\t1\n0 -2\n", false, Matrix({{-1, 1}, {0, -2}}), "", ""},
        {"tabs on count and entry lines", "1\n\n0\n2\n\n1\t-9.5e-02\n\t1 \t 9.5e-02\t\n0\t\t-2\n", false,
         Matrix({{-0.095, 0.095}, {0, -2}}), "", ""},
        {"lines of tabs between the lines", "1\n\t\n0\n \t \n2\n1 -1\n\t\n1 1\n\t\t\n0 -2\n", false,
         Matrix({{-1, 1}, {0, -2}}), "", ""},
        {"tab-indented comment", "1\n0\n\t# order\n1\n0 -3\n", false, Matrix({{-3}}), "", ""},
        {"byte-order mark", "\xEF\xBB\xBF" "1\n1\n0\n2\n1 -1.0\n1 0.5\n0 -2.0\n", true,
         Matrix({{-1, 0.5}, {0, -2}}), "", ""},
        {"entry line with a third piece after a tab", "1\n0\n2\n1 -1\n1 1\t1\n0 -2\n", false, Matrix(), "import_export",
         "Parse error."},
        {"entry line with three pieces", "1\n0\n2\n1 -1\n1 1 1\n0 -2\n", false, Matrix(), "import_export",
         "Parse error."},
        {"column past the last", "1\n0\n2\n1 -1\n2 1\n0 -2\n", false, Matrix(), "matrix", "Invalid row or col index."},
        {"negative column", "1\n0\n2\n1 -1\n-1 1\n0 -2\n", false, Matrix(), "matrix", "Invalid row or col index."},
        {"order 0", "1\n0\n0\n", false, Matrix(), "matrix", "Invalid value for number of rows or cols."},
        {"negative order", "1\n0\n-3\n0 -1\n0 -1\n0 -1\n", false, Matrix(), "import_export", "Parse error."},
        {"negative entry count", "1\n0\n2\n-1 -1\n0 -2\n", false, Matrix(), "import_export", "Parse error."},
        // An order far beyond what the file can hold is refused before any allocation.
        {"order larger than the file", "1\n0\n2000000000\n0 -1\n", false, Matrix(), "import_export", "Parse error."},
        {"cut short in the header", "1\n\n0\n", false, Matrix(), "import_export", "Parse error."},
        {"cut short before a row", "1\n0\n2\n0 -1\n", false, Matrix(), "import_export", "Parse error."},
        {"cut short inside the entries", "1\n0\n2\n2 -1\n1 1\n", false, Matrix(), "import_export", "Parse error."},
        {"empty file", "", false, Matrix(), "import_export", "Parse error."},
        // A last line without a newline still counts.
        {"no newline at the end", "1\n0\n1\n0 -3", false, Matrix({{-3}}), "", ""},
    };
    TempDir dir;
    for (const MatrixCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("m");
        writeFile(file, c.text);
        if (std::string(c.module).empty()) {
            expectMatrix(import_sparse_matrix(file, c.header), c.expected);
        } else {
            expectError([&] { import_sparse_matrix(file, c.header); }, c.module, c.message);
        }
    }
    expectError([&] { import_sparse_matrix(dir.file("missing"), false); }, "import_export", "Cannot open file.");
    // A folder opens but cannot be read: no empty text read on from it.
    expectError([&] { import_sparse_matrix(dir.path(), false); }, "import_export", "Cannot open file.");
}

struct VectorCase {
    const char* name;
    const char* text;
    bool header;
    std::vector<double> expected;
    const char* message;  // "" for success; errors are of module import_export unless order 0
};

TEST(ImportSparseVector, TableOfFiles) {
    const std::vector<VectorCase> cases = {
        {"pi_out", "3\n3.750000000000e-01\n3.750000000000e-01\n2.500000000000e-01\n", false, {0.375, 0.375, 0.25}, ""},
        {"pi_vok", "1\n2\n9.500000000000e-01\n5.000000000000e-02\n", true, {0.95, 0.05}, ""},
        // Text after the first number on a value line is ignored; comments and blanks are skipped.
        {"comments and trailing text", "# acorr\n2\n\n  0.5 first lag\n# gap\n-0.25\n", false, {0.5, -0.25}, ""},
        {"count larger than the values", "3\n1\n2\n", false, {}, "Parse error."},
        {"negative count", "-2\n1\n2\n", false, {}, "Parse error."},
        {"count larger than the file", "2000000000\n1\n", false, {}, "Parse error."},
        // The flag skips the count as the header line: the first value is read as the length.
        {"header flag on a file without header", "3\n1\n2\n5\n", true, {2}, ""},
        {"missing count", "# nothing\n\n", false, {}, "Parse error."},
    };
    TempDir dir;
    for (const VectorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("v");
        writeFile(file, c.text);
        if (std::string(c.message).empty()) {
            const Vector v = import_sparse_vector(file, c.header);
            EXPECT_FALSE(v.isRowVector());
            EXPECT_EQ(v.asVector(), c.expected);
        } else {
            expectError([&] { import_sparse_vector(file, c.header); }, "import_export", c.message);
        }
    }
    writeFile(dir.file("zero"), "0\n");
    expectError([&] { import_sparse_vector(dir.file("zero"), false); }, "matrix",
                "Invalid value for number of rows or cols.");
    expectError([&] { import_sparse_vector(dir.file("missing"), false); }, "import_export", "Cannot open file.");
    // A folder opens but cannot be read: no empty text read on from it.
    expectError([&] { import_sparse_vector(dir.path(), false); }, "import_export", "Cannot open file.");
}

TEST(ImportSparseFiles, ValuesThatAreNoNumbersAreCounted) {
    struct Case {
        const char* name;
        const char* text;
        bool matrix;
        bool header;
        // count, first line, non-finite, first non-finite line, lines with
        // text after a number, the first of them, numbers beyond the range
        // of double, the first of them
        tarvex::NonNumbers expected;
    };
    const Case cases[] = {
        // Vector: line 1 the count, 3 "abc", 5 "n/a"; line 2 holds text
        // after its number ("0.5 first lag").
        {"vector", "4\n0.5 first lag\nabc\n# c\nn/a\n0.25\n", false, false, {2, 3, 0, 0, 1, 2}},
        // With a header line (which is not looked at): "x" on line 4.
        {"vector with header", "count\n2\n1\nx\n", false, true, {1, 4, 0, 0}},
        // Matrix of order 2: the order on line 4; row 0's count line "1 -x"
        // (line 6) has a diagonal that is no number, and so has its entry
        // "1 information" (line 7), a word that only begins like "inf"; row
        // 1's count line "0 -2" is fine.
        {"matrix", "1\n\n0\n2\n\n1 -x\n1 information\n0 -2\n", true, false, {2, 6, 0, 0}},
        // A column that is no number reads as column 0.
        {"matrix column", "1\n1\n0\n1\n1\nc 5\n", true, true, {1, 6, 0, 0}},
        {"clean vector", "2\n1\n2\n", false, false, {0, 0, 0, 0}},
        // Decimal commas: "1,340" (line 2) and "0,5" (line 4) are read as 1
        // and 0; a second number after the first (line 3) is text after it
        // too. A trailing tab, blank or CR (line 5) is not.
        {"vector with decimal commas", "4\n1,340\n2.5 7\n0,5\n0.25\t \r\n", false, false, {0, 0, 0, 0, 3, 2}},
        // A length written "2x" (line 1) is the length 2 with text after it.
        {"vector length with a word", "2x\n1\n2\n", false, false, {0, 0, 0, 0, 1, 1}},
        // Matrix: the order "2.0" (line 4) is an integer with text after it;
        // the count line "1 -1 word" (line 6) holds a word after its
        // diagonal, its entry "1 1,5" (line 7) a decimal comma; a count line
        // with two faults counts once: "0x -2y" (line 8).
        {"matrix with text after numbers", "1\n\n0\n2.0\n\n1 -1 word\n1 1,5\n0x -2y\n", true, false,
         {0, 0, 0, 0, 4, 4}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("f");
        writeFile(file, c.text);
        tarvex::NonNumbers got;
        got.count = 99;  // the reader starts the tally afresh
        if (c.matrix)
            import_sparse_matrix(file, c.header, &got);
        else
            import_sparse_vector(file, c.header, &got);
        EXPECT_EQ(got.count, c.expected.count);
        EXPECT_EQ(got.firstLine, c.expected.firstLine);
        EXPECT_EQ(got.nonFinite, c.expected.nonFinite);
        EXPECT_EQ(got.firstNonFiniteLine, c.expected.firstNonFiniteLine);
        EXPECT_EQ(got.textAfter, c.expected.textAfter);
        EXPECT_EQ(got.firstTextAfterLine, c.expected.firstTextAfterLine);
        EXPECT_EQ(got.beyondRange, c.expected.beyondRange);
        EXPECT_EQ(got.firstBeyondRangeLine, c.expected.firstBeyondRangeLine);
    }
    // The values stay as the reader gives them: 0 for each.
    writeFile(dir.file("m"), "1\n\n0\n2\n\n1 -x\n1 information\n0 -2\n");
    expectMatrix(import_sparse_matrix(dir.file("m"), false), Matrix({{0, 0}, {0, -2}}));
    // The leading numbers of the lines with text after them.
    writeFile(dir.file("v"), "4\n1,340\n2.5 7\n0,5\n0.25\t \r\n");
    EXPECT_EQ(import_sparse_vector(dir.file("v"), false).asVector(), (std::vector<double>{1, 2.5, 0, 0.25}));
    writeFile(dir.file("m"), "1\n\n0\n2.0\n\n1 -1 word\n1 1,5\n0x -2y\n");
    expectMatrix(import_sparse_matrix(dir.file("m"), false), Matrix({{-1, 1}, {0, -2}}));
}

TEST(ImportSparseFiles, ValuesThatAreNoFiniteNumbersAreRefused) {
    // A value spelled as one that is not finite, or written beyond the range
    // of double (about 1.8e308), stands for no matrix or vector: it is
    // refused wherever a number stands, naming the number, the line (counted
    // from 1, the header lines included) and the file.
    struct Case {
        const char* name;
        const char* text;
        bool matrix;
        bool header;
        const char* entry;
        int line;
        bool beyondRange;  // else spelled as a value that is not finite
    };
    const Case cases[] = {
        // Vector values, also with text after them (the number is named).
        {"pi_out nan", "2\n1\nnan\n", false, false, "nan", 3, false},
        {"pi_out -nan after a comment", "2\n# first\n-nan\n1\n", false, false, "-nan", 3, false},
        {"pi_vok infinity in capitals", "1\n2\n0.5\n+Infinity\n", false, true, "+Infinity", 4, false},
        {"acorr inf with text after it", "2\ninf lag 1\n0.1\n", false, false, "inf", 2, false},
        {"tab-indented -INF", "2\n0.5\n\t-INF\t\n", false, false, "-INF", 3, false},
        {"pi_out 1e999", "2\n1e999\n0\n", false, false, "1e999", 2, true},
        {"pi_vok -1e999", "1\n2\n0.5\n-1e999\n", false, true, "-1e999", 4, true},
        {"aweights 2e308 with text after it", "2\n1\n2e308x\n", false, false, "2e308x", 3, true},
        // Matrix: the diagonal on a count line, an entry value, a count, a
        // column and the order.
        {"d0_out diagonal nan", "1\n\n0\n2\n\n1  nan\n1 1\n0  -2\n", true, false, "nan", 6, false},
        {"d0_out entry inf", "1\n\n0\n2\n\n1  -1\n1 inf\n0  -2\n", true, false, "inf", 7, false},
        {"d0_vok diagonal -1e999", "1\n1\n0\n2\n0 -1\n0 -1e999\n", true, true, "-1e999", 6, true},
        {"d0_vok entry 1e400 after a tab", "1\n1\n0\n2\n1 -1\n1\t1e400\n0 -2\n", true, true, "1e400", 6, true},
        {"count nan", "1\n0\n1\nnan -3\n", true, false, "nan", 4, false},
        {"column -inf", "1\n0\n2\n1 -1\n-inf 1\n0 -2\n", true, false, "-inf", 5, false},
        {"order inf", "1\n0\ninf\n", true, false, "inf", 3, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("f");
        writeFile(file, c.text);
        const std::string message = std::string("The entry '") + c.entry + "' on line " + std::to_string(c.line) +
                                    " of " + file + " is not " +
                                    (c.beyondRange ? "within the range of numbers." : "a number.");
        tarvex::NonNumbers found;
        if (c.matrix)
            expectError([&] { import_sparse_matrix(file, c.header, &found); }, "import_export", message);
        else
            expectError([&] { import_sparse_vector(file, c.header, &found); }, "import_export", message);
    }
    // At the edges of the range: the largest double written out is within
    // it, and a number too small for a double reads as 0 (or a subnormal).
    const double max = std::numeric_limits<double>::max();
    writeFile(dir.file("v"), "3\n1.7976931348623157e308\n-1.7976931348623157e308\n1e-400\n");
    EXPECT_EQ(import_sparse_vector(dir.file("v"), false).asVector(), (std::vector<double>{max, -max, 0}));
    // A word that only begins like a value that is not finite is no number:
    // read as 0 and tallied, as any word.
    writeFile(dir.file("v"), "2\nnan(1)\ninformation\n");
    tarvex::NonNumbers found;
    EXPECT_EQ(import_sparse_vector(dir.file("v"), false, &found).asVector(), (std::vector<double>{0, 0}));
    EXPECT_EQ(found.count, 2u);
}

TEST(ImportSparseFiles, CrlfLineEndsReadAsLf) {
    // Keldrun's and Varnholt's layouts with CRLF line ends (a CR also ends
    // the last line) give the matrices and vectors of the LF files, and no
    // line counts as malformed or as holding text after its number.
    struct Case {
        const char* lf;
        bool matrix;
        bool header;
    };
    const Case cases[] = {
        {"1\n\n0\n2\n\n1  -1.000000000000e+00\n1 1.000000000000e+00\n0  -2.000000000000e+00\n", true, false},
        {"1\n1\n0\n2\n1 -1.0\n1 0.5\n0 -2.0\n\n\n", true, true},
        {"# comment\n3\n0.375\n0.375\n0.25", false, false},
        {"1\n2\n0.95\n0.05\n", false, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lf);
        std::string crlf = testutil::withCrlf(c.lf);
        if (crlf.back() != '\n') crlf += "\r";
        writeFile(dir.file("lf"), c.lf);
        writeFile(dir.file("crlf"), crlf);
        tarvex::NonNumbers found;
        if (c.matrix) {
            expectMatrix(import_sparse_matrix(dir.file("crlf"), c.header, &found),
                         import_sparse_matrix(dir.file("lf"), c.header));
        } else {
            EXPECT_EQ(import_sparse_vector(dir.file("crlf"), c.header, &found).asVector(),
                      import_sparse_vector(dir.file("lf"), c.header).asVector());
        }
        EXPECT_EQ(found.count, 0u);
        EXPECT_EQ(found.textAfter, 0u);
    }
}

// ---------------------------------------------------------------------------
// Writers

TEST(ExportSparseMatrix, IdentityInBothTypes) {
    const Matrix id(2, 2, tarvex::MATRIX_IDENTITY);
    EXPECT_EQ(export_sparse_matrix(id, true, 1), "1\n1\n0\n2\n1\n0 1\n1\n1 1\n");
    EXPECT_EQ(export_sparse_matrix(id, false, 2), "0 1\n0 1\n");
    // Any other type lists neither the diagonal nor writes it.
    EXPECT_EQ(export_sparse_matrix(id, false, 0), "0\n0\n");
}

TEST(ExportSparseMatrix, NumbersAndWhatIsListed) {
    // Six significant digits in the stream's default notation; -0 is zero and
    // not listed, NaN and infinity are non-zero; a zero diagonal is still
    // written after the count with type 2.
    const Matrix m({{0, 1.0 / 3.0, -0.0, 1e-7}, {kNaN, 0, 2.5e10, 0}, {0, 0, -kInf, 123456789}, {0, 0, 0, 0}});
    EXPECT_EQ(export_sparse_matrix(m, false, 2),
              "2 0\n1 0.333333\n3 1e-07\n"
              "2 0\n0 nan\n2 2.5e+10\n"
              "1 -inf\n3 1.23457e+08\n"
              "0 0\n");
}

TEST(ExportSparseMatrix, ReadsBackThroughTheReader) {
    // Values with at most six significant digits survive the round trip
    // exactly; both listing types read back to the same matrix.
    const Matrix m({{-3, 1.5, 0}, {0, -2.25, 2}, {0.125, 0, -1e-05}});
    TempDir dir;
    for (int type : {1, 2}) {
        writeFile(dir.file("m"), export_sparse_matrix(m, true, type));
        expectMatrix(import_sparse_matrix(dir.file("m"), true), m);
    }
}

TEST(ExportSparseMatrices, TwoMatrixFileExact) {
    // The layout of ".map_acorr": header 2, 1, 0, n; index 0 and D0 with the
    // diagonal on the count lines; index 1 and D1 with every non-zero entry.
    const Matrix d0({{-3, 1}, {0, -0.5}});
    const Matrix d1({{2, 0}, {0.25, 0.25}});
    EXPECT_EQ(export_sparse_matrices(d0, d1),
              "2\n1\n0\n2\n0\n"
              "1 -3\n1 1\n"
              "0 -0.5\n"
              "1\n"
              "1\n0 2\n"
              "2\n0 0.25\n1 0.25\n");
}

// ---------------------------------------------------------------------------
// tolvane result files

const char* const kBranches = "# number of different Erlang branches, m\n";
const char* const kPhases = "# number of phases of i-th Erlang branch, i = 1,...,m\n";
const char* const kRates = "# lambda values of i-th Erlang branch, i = 1,...,m\n";
const char* const kProbs = "# initial probabilities of i-th Erlang branch, i = 1,...,m\n";

std::unique_ptr<tarvex::Dist> tolvane(const std::string& text) {
    TempDir dir;
    writeFile(dir.file("t"), text);
    return std::unique_ptr<tarvex::Dist>(import_tolvane(dir.file("t")));
}

// The hyper-Erlang distribution with branches (1 phase, rate 2, probability
// 0.4) and (3 phases, rate 0.5, probability 0.6).
void expectTwoBranches(tarvex::Dist* d) {
    auto* h = dynamic_cast<tarvex::HyperErlang*>(d);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->getPhases(), (std::vector<unsigned int>{1, 3}));
    EXPECT_EQ(h->getRates(), (std::vector<double>{2.0, 0.5}));
    EXPECT_EQ(h->getProbabilities(), (std::vector<double>{0.4, 0.6}));
}

TEST(ImportTolvane, BlocksInAnyOrder) {
    const std::string count = std::string(kBranches) + "2\n";
    const std::string phases = std::string(kPhases) + "1\n3\n";
    const std::string rates = std::string(kRates) + "2.0\n0.5\n";
    const std::string probs = std::string(kProbs) + "0.4\n0.6\n";
    const std::string header = "# result of a hyper-Erlang fit\n# some tool header\n\n";
    expectTwoBranches(tolvane(header + count + phases + rates + probs).get());
    expectTwoBranches(tolvane(count + probs + "\n# between blocks\n" + rates + phases + "# trailer\n").get());
}

TEST(ImportTolvane, UnrecognisedMarkersAndEarlyBlocks) {
    // A list marker before the count takes no lines (m is still 0), so the
    // line "7" after it is an ignored line. Markers with a trailing blank or
    // a carriage return inside are ignored lines as well, and so are their
    // data lines; the correct blocks after them give the result.
    const std::string text = std::string(kPhases) + "7\n" + kBranches + "2\n" +
                             "# number of phases of i-th Erlang branch, i = 1,...,m \n9\n9\n" + kPhases + "1\n3\n" +
                             "# lambda values of i-th Erlang branch, i = 1,...,m\r \n8\n8\n" + kRates + "2.0\n0.5\n" +
                             kProbs + "0.4\n0.6\n";
    expectTwoBranches(tolvane(text).get());
}

TEST(ImportTolvane, CrlfLineEndsReadAsLf) {
    // The markers and data lines of a file with CRLF line ends are those of
    // the LF file: the carriage returns belong to the line ends.
    const std::string lf = std::string("# tolvane result\n") + kBranches + "2\n" + kPhases + "1\n3\n" + kRates +
                           "2.0\n0.5\n" + kProbs + "0.4\n0.6\n";
    const std::string crlf = testutil::withCrlf(lf);
    expectTwoBranches(tolvane(crlf).get());
}

TEST(ImportTolvane, TabsSeparateAndAByteOrderMarkIsSkipped) {
    // Data lines whose numbers stand between tabs, or end in one, and a file
    // that starts with a byte-order mark: the distribution of the plain
    // file. The phases "1<TAB>3" on one line count as two, as "1 3" does.
    const std::string text = std::string(kBranches) + "2\t\n" + kPhases + "1\t3\n\n" + kRates + "\t2.0\n0.5\t\n" +
                             kProbs + "0.4 \t\n\t 0.6\n";
    expectTwoBranches(tolvane(text).get());
    expectTwoBranches(tolvane("\xEF\xBB\xBF" + text).get());
}

TEST(ImportTolvane, EntriesThatAreNotNumbersAreRefused) {
    // The file describes the model: a word or a decimal comma in it gives
    // another distribution, so it is refused, naming the entry.
    const std::string count = std::string(kBranches) + "2\n";
    const std::string phases = std::string(kPhases) + "1\n3\n";
    const std::string rates = std::string(kRates) + "2.0\n0.5\n";
    const std::string probs = std::string(kProbs) + "0.4\n0.6\n";
    expectError([&] { tolvane(std::string(kBranches) + "2 branches\n" + phases + rates + probs); }, "process",
                "The entry '2 branches' of the branch count is not a whole number.");
    expectError([&] { tolvane(count + kPhases + "1\n3.5\n" + rates + probs); }, "process",
                "The entry '3.5' of phases is not a whole number.");
    expectError([&] { tolvane(count + phases + kRates + "2,0\n0.5\n" + probs); }, "process",
                "The entry '2,0' of rates is not a number.");
    expectError([&] { tolvane(count + phases + rates + kProbs + "0.4\nrest\n"); }, "process",
                "The entry 'rest' of prob is not a number.");
    // Beyond the range of double: no number of a model either.
    expectError([&] { tolvane(count + phases + kRates + "1e999\n0.5\n" + probs); }, "process",
                "The entry '1e999' of rates is not within the range of numbers.");
}

TEST(ImportTolvane, ValuesGoThroughTheKeyValueLoader) {
    // Probabilities 0.8 and 1.2 sum to 2 (off by more than 0.005) and are
    // divided by it: 0.4 and 0.6 (halving is exact in binary). Several
    // numbers on one data line all count: "1 3" on the first of two phase
    // lines and an empty second line give the phases 1 and 3.
    const std::string text = std::string(kBranches) + "2\n" + kPhases + "1 3\n\n" + kRates + "2.0\n0.5\n" + kProbs +
                             "0.8\n1.2\n";
    expectTwoBranches(tolvane(text).get());
    // A list marker that occurs twice appends again: four phase counts for two
    // branches.
    expectError([&] { tolvane(text + kPhases + "1\n3\n"); }, "dist",
                "Dimensions for Hyper-Erlang vectors do not match.");
}

TEST(ImportTolvane, EmptyProbabilityLinesAreADimensionMismatch) {
    // Two phase counts and two rates, but the probability lines are empty:
    // the lists do not match, whatever the (empty) probabilities sum to; one
    // probability of 0 for two branches is the same mismatch.
    const std::string lists = std::string(kBranches) + "2\n" + kPhases + "1\n3\n" + kRates + "2.0\n0.5\n";
    for (const char* probabilities : {"\n\n", "0\n\n", "-1\n\n"}) {
        SCOPED_TRACE(testing::PrintToString(probabilities));
        expectError([&] { tolvane(lists + kProbs + probabilities); }, "dist",
                    "Dimensions for Hyper-Erlang vectors do not match.");
    }
    // Probabilities for both branches that cannot be rescaled keep the sum's
    // message.
    expectError([&] { tolvane(lists + kProbs + "0\n0\n"); }, "dist",
                "Sum of initial probabilities for Hyper-Erlang must equal 1.");
}

TEST(ImportTolvane, Refusals) {
    expectError([&] { tolvane(std::string(kBranches) + "2\n" + kPhases + "1\n"); }, "import_export", "Parse error.");
    expectError([&] { tolvane(std::string(kBranches)); }, "import_export", "Parse error.");
    expectError([&] { tolvane(std::string(kBranches) + "-1\n" + kPhases + kRates + kProbs); }, "import_export",
                "Parse error.");
    TempDir dir;
    expectError([&] { import_tolvane(dir.file("missing")); }, "import_export", "Cannot open file.");
    // A folder opens but cannot be read: no empty text read on from it.
    expectError([&] { import_tolvane(dir.path()); }, "import_export", "Cannot open file.");
}

// ---------------------------------------------------------------------------
// The files of Keldrun and Varnholt

std::vector<std::vector<double> > printedRows(const std::string& out, const std::regex& row) {
    std::vector<std::vector<double> > rows;
    std::istringstream in(out);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, row)) {
            std::vector<double> values;
            for (std::size_t k = 1; k < m.size(); ++k) values.push_back(std::strtod(m[k].str().c_str(), nullptr));
            rows.push_back(values);
        }
    return rows;
}

// The numbers of a vector file parsed independently of the library reader:
// after `skip` header numbers, a count and that many values.
std::vector<double> fileNumbers(const std::string& path, int skip) {
    std::istringstream in(testutil::readFile(path));
    double x = 0;
    for (int k = 0; k < skip; ++k) in >> x;
    int n = 0;
    in >> n;
    std::vector<double> v(n > 0 ? n : 0);
    for (double& y : v) in >> y;
    return v;
}

// Printed "%.8e" values carry 9 significant digits: a rounding error of at
// most half a unit in the 8th decimal of the mantissa, 5e-9 relative; the
// files' 12 or 15 digits add at most 5e-13. Hence 6e-9 relative.
const double kPrinted8 = 6e-9;

TEST(ToolFiles, KeldrunAndVarnholtOutputReadsBackAsPrinted) {
    TempDir dir;
    // Moments 1, 1.5, 3 of the Erlang distribution with 2 phases of rate 2.
    writeFile(dir.file("f.moments"), "3\n1\n1.5\n3\n");
    const testutil::RunResult keldrun = testutil::runProgram("Keldrun", {"f", "3", "30"}, dir.path());
    ASSERT_EQ(keldrun.status, 0) << keldrun.out;
    const std::string number = "(-?[0-9]\\.[0-9]+e[-+][0-9]+)";

    // Keldrun prints "pi | lambda" per phase; its subgenerator is the series
    // with -lambda_i on the diagonal and lambda_i right of it.
    const auto fitted = printedRows(keldrun.out, std::regex(number + " \\| " + number));
    ASSERT_EQ(fitted.size(), 3u) << keldrun.out;
    const Matrix d0 = import_sparse_matrix(dir.file("f.d0_out"), false);
    const Vector pi = import_sparse_vector(dir.file("f.pi_out"), false);
    ASSERT_EQ(d0.getNumberRows(), 3u);
    ASSERT_EQ(d0.getNumberCols(), 3u);
    ASSERT_EQ(pi.getNumberEntries(), 3u);
    const std::vector<double> lambda = fileNumbers(dir.file("f.lambda_out"), 0);
    ASSERT_EQ(lambda.size(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_NEAR(pi(i), fitted[i][0], kPrinted8 * std::fabs(fitted[i][0]));
        EXPECT_NEAR(-d0(i, i), fitted[i][1], kPrinted8 * fitted[i][1]);
        // The matrix holds the very numbers of the rate file (both "%.12e").
        EXPECT_EQ(d0(i, i), -lambda[i]);
        for (unsigned j = 0; j < 3; ++j) {
            if (j == i + 1) {
                EXPECT_EQ(d0(i, j), lambda[i]);
            } else if (j != i) {
                EXPECT_EQ(d0(i, j), 0.0);
            }
        }
    }

    const testutil::RunResult varnholt = testutil::runProgram("Varnholt", {"f"}, dir.path());
    ASSERT_EQ(varnholt.status, 0) << varnholt.out;
    // "pp | p0 | lambda " per phase, then the matrix: "%.3e " on the
    // diagonal (4 significant digits, 5e-4 relative) and "%.4e " elsewhere
    // (5 digits, 5e-5 relative; printed zeros are exact zeros).
    const auto transformed = printedRows(varnholt.out, std::regex(number + " \\| " + number + " \\| " + number + " "));
    ASSERT_EQ(transformed.size(), 3u) << varnholt.out;
    const std::string afterTitle = varnholt.out.substr(varnholt.out.find("Upper triangular Matrix DO\n"));
    const auto printedD0 = printedRows(afterTitle, std::regex(number + " " + number + " " + number + " "));
    ASSERT_EQ(printedD0.size(), 3u) << varnholt.out;

    const Matrix vok = import_sparse_matrix(dir.file("f.d0_vok"), true);
    const Vector pvok = import_sparse_vector(dir.file("f.pi_vok"), true);
    ASSERT_EQ(vok.getNumberRows(), 3u);
    ASSERT_EQ(pvok.getNumberEntries(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_NEAR(pvok(i), transformed[i][0], kPrinted8 * std::fabs(transformed[i][0]));
        EXPECT_NEAR(-vok(i, i), transformed[i][2], kPrinted8 * transformed[i][2]);
        double rowSum = 0.0;
        for (unsigned j = 0; j < 3; ++j) {
            rowSum += vok(i, j);
            const double tol = (i == j ? 5e-4 : 5e-5) * std::fabs(printedD0[i][j]);
            EXPECT_NEAR(vok(i, j), printedD0[i][j], tol) << i << "," << j;
            if (j < i) {
                EXPECT_EQ(vok(i, j), 0.0);
            }
        }
        // The exit rate of phase i is lambda_i p0_i (the printed p0). The
        // printed p0 in [0, 1] is off by at most 5e-9 and the printed lambda_i
        // by 5e-9 lambda_i, the 15-digit entries by far less: 1e-8 lambda_i.
        EXPECT_NEAR(-rowSum, transformed[i][2] * transformed[i][1], 1e-8 * transformed[i][2]) << i;
    }
}

}  // namespace
