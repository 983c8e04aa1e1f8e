#include "foundation/matrix.h"
#include "library_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/libtarvex_settings.h"

using namespace tarvex;
using testutil::expectError;

namespace {

const std::string kIndex = "Invalid row or col index.";
const std::string kSize = "Invalid value for number of rows or cols.";

Matrix m23() { return Matrix({{1, 2, 3}, {4, 5, 6}}); }
Matrix m33() { return Matrix({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}); }

}  // namespace

TEST(MatrixConstruction, SizedFills) {
    Matrix z(2, 3, MATRIX_ZERO), o(2, 3, MATRIX_ONE), id(3, 3, MATRIX_IDENTITY), other(2, 2, 7);
    EXPECT_EQ(z, Matrix({{0, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(o, Matrix({{1, 1, 1}, {1, 1, 1}}));
    EXPECT_EQ(id, Matrix({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    EXPECT_EQ(other, Matrix({{0, 0}, {0, 0}}));  // unknown fill: zeros
    EXPECT_EQ(Matrix(2, 2, 2), Matrix(2, 2, MATRIX_IDENTITY));
    expectError([] { Matrix(0, 3, MATRIX_ZERO); }, "matrix", kSize);
    expectError([] { Matrix(3, 0, MATRIX_ONE); }, "matrix", kSize);
    expectError([] { Matrix(2, 3, MATRIX_IDENTITY); }, "matrix", "Cannot create identity matrix.");
}

TEST(MatrixConstruction, FromRowsAndValues) {
    Matrix empty(std::vector<std::vector<double> >{});
    EXPECT_EQ(empty.getNumberRows(), 0u);
    EXPECT_EQ(empty.getNumberCols(), 0u);
    expectError([] { Matrix({{1, 2}, {3}}); }, "matrix", "Not a matrix.");

    Matrix byCol({1, 2, 3, 4, 5, 6}, 2, 3, false);
    EXPECT_EQ(byCol, Matrix({{1, 3, 5}, {2, 4, 6}}));
    EXPECT_EQ(Matrix({1, 2, 3, 4, 5, 6}, 2, 3, true), m23());
    expectError([] { Matrix({1, 2, 3}, 2, 2, true); }, "matrix", "Invalid matrix dimensions.");

    EXPECT_EQ(Matrix({1, 2}, STRUCTURE_ROW), Matrix({{1, 2}}));
    EXPECT_EQ(Matrix({1, 2}, STRUCTURE_COLUMN), Matrix({{1}, {2}}));
    EXPECT_EQ(Matrix({1, 2}, STRUCTURE_DIAGONAL), Matrix({{1, 0}, {0, 2}}));
    EXPECT_EQ(Matrix({1, 2}, static_cast<MatrixStructure>(7)), Matrix({{1, 0}, {0, 2}}));  // unknown structure: diagonal
}

TEST(MatrixText, ParsesLinesAndBlanks) {
    EXPECT_EQ(Matrix(std::string("1 2\n3 4")), Matrix({{1, 2}, {3, 4}}));
    EXPECT_EQ(Matrix(std::string("1  2\n 3 4")), Matrix({{1, 2}, {3, 4}}));
    // An empty line between rows becomes leading white space of the next row.
    EXPECT_EQ(Matrix(std::string("1 2\n\n3 4")), Matrix({{1, 2}, {3, 4}}));
    // Trailing garbage in a piece is ignored; a piece without a number is 0.
    EXPECT_EQ(Matrix(std::string("1.5x abc")), Matrix({{1.5, 0}}));
    // A tab is no separator: "1\t2" is one piece, read as 1.
    EXPECT_EQ(Matrix(std::string("1\t2 3")), Matrix({{1, 3}}));
}

TEST(MatrixText, RejectsMalformedText) {
    expectError([] { Matrix(std::string("1 2\n")); }, "matrix", "Not a matrix.");  // empty last line
    expectError([] { Matrix(std::string("1 2\n3")); }, "matrix", "Not a matrix.");
    expectError([] { Matrix(std::string("")); }, "matrix", kSize);
    expectError([] { Matrix(std::string("   \n1")); }, "matrix", kSize);
}

TEST(MatrixText, LineCuttingRule) {
    // Only the newline ends a line and only the blank separates entries; a
    // carriage return stays in the last piece of its line, which toDouble
    // ignores after the number, so text with CR LF line ends reads the same.
    EXPECT_EQ(Matrix(std::string("1 2\r\n3 4\r")), Matrix({{1, 2}, {3, 4}}));
    EXPECT_EQ(Matrix(std::string("1\n2\n3")), Matrix({{1}, {2}, {3}}));
    // One empty line becomes leading white space of the next line, but of two
    // empty lines the second is a line of its own (a lone newline, no piece).
    expectError([] { Matrix(std::string("1 2\n\n\n3 4")); }, "matrix", "Not a matrix.");
    // The first line is cut at the first newline, so a leading newline leaves
    // it empty: no columns.
    expectError([] { Matrix(std::string("\n1 2")); }, "matrix", kSize);
    // A first line with a trailing blank still has two pieces; a later line
    // with three is refused.
    expectError([] { Matrix(std::string("1 2 \n3 4 5")); }, "matrix", "Not a matrix.");
}

// The text rules written out plainly, with copies: the lines (the text up to
// the first newline, then pieces up to the next newline at least two
// characters on, then the rest), their blank-separated pieces, toDouble.
std::string plainReading(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type end = text.find('\n');
    if (end == std::string::npos) {
        lines.push_back(text);
    } else {
        lines.push_back(text.substr(0, end));
        std::string::size_type start = end + 1;
        for (;;) {
            end = start + 1 <= text.size() ? text.find('\n', start + 1) : std::string::npos;
            if (end == std::string::npos) {
                lines.push_back(text.substr(start));
                break;
            }
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    const std::size_t cols = splitString(lines[0], ' ').size();
    if (cols == 0) return "size";
    std::string out;
    for (const std::string& line : lines) {
        const std::vector<std::string> pieces = splitString(line, ' ');
        if (pieces.size() != cols) return "not a matrix";
        for (const std::string& p : pieces) out += toString(toDouble(p)) + " ";
        out += "\n";
    }
    return out;
}

TEST(MatrixText, AgreesWithThePlainReadingOnRandomTexts) {
    const std::string alphabet = "0123456789 .-e\n\n  x\r\t";
    std::mt19937 gen(99);
    std::uniform_int_distribution<int> len(0, 30), pick(0, static_cast<int>(alphabet.size()) - 1);
    int matrices = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        for (int i = len(gen); i > 0; --i) text += alphabet[pick(gen)];
        const std::string want = plainReading(text);
        std::string got;
        try {
            got = Matrix(text).toString(6);
        } catch (const tarvex::Exception& e) {
            got = e.message == kSize ? "size" : e.message == "Not a matrix." ? "not a matrix" : e.message;
        }
        ASSERT_EQ(got, want) << "text \"" << text << "\"";
        matrices += want != "size" && want != "not a matrix";
    }
    EXPECT_GT(matrices, 2000);
}

TEST(MatrixText, GeneralNotationAtModelFilePrecision) {
    // Expected texts from the rules of the general (%g) notation with 10
    // significant digits: trailing zeros dropped, fixed form for decimal
    // exponents from -4 to 9, exponent form with at least two digits outside.
    Matrix m({{0.1, 2.5, -1e-12}, {123456789012.0, 0.0001, 0.00001}, {2.0 / 3.0, 1234567890.0, -0.0}});
    EXPECT_EQ(m.toString(10),
              "0.1 2.5 -1e-12 \n"
              "1.23456789e+11 0.0001 1e-05 \n"
              "0.6666666667 1234567890 -0 \n");
    // Values with at most 10 significant digits read back from the text
    // without its final newline (the form the parameter-file reader passes).
    Matrix exact({{0.1, 2.5, -1e-12}, {1234567890.0, 0.0001, 0.00001}});
    std::string text = exact.toString(10);
    text.erase(text.size() - 1);
    EXPECT_EQ(Matrix(text), exact);
}

TEST(MatrixText, ToStringFormat) {
    Matrix m({{1, 0.5}, {-2, 3}});
    EXPECT_EQ(m.toString(6), "1 0.5 \n-2 3 \n");
    EXPECT_EQ(Matrix({{1.0 / 3.0}}).toString(10), "0.3333333333 \n");
    EXPECT_EQ(Matrix({{1e-7, 123456789.0}}).toString(3), "1e-07 1.23e+08 \n");
    EXPECT_EQ(Matrix().toString(10), "");
    // The text of the model files: ten digits where they read back, the
    // shortest exact text elsewhere; every entry reads back.
    const Matrix model({{1.0 / 3.0, 0.25}, {-1e-12, 2.0 / 3.0}});
    EXPECT_EQ(model.toString(10, DIGITS_EXACT), "0.3333333333333333 0.25 \n-1e-12 0.6666666666666666 \n");
    EXPECT_EQ(model.toString(10, DIGITS_SPECIFIED), model.toString(10));
    std::string exactText = model.toString(10, DIGITS_EXACT);
    exactText.erase(exactText.size() - 1);
    EXPECT_EQ(Matrix(exactText), model);
    EXPECT_EQ(Vector({1.0 / 3.0, 0.5}, true).toString(10, DIGITS_EXACT), "0.3333333333333333 0.5 \n");
    // The parameter-file form (rows joined by newlines, no final one) reads back.
    Matrix back(std::string("1 0.5 \n-2 3 "));
    EXPECT_EQ(back, m);
}

TEST(MatrixAccess, BoundsChecked) {
    Matrix m = m23();
    EXPECT_EQ(m.getValue(1, 2), 6.0);
    EXPECT_EQ(m(1, 0), 4.0);
    EXPECT_EQ(m(std::size_t(1), 1u), 5.0);
    m.setValue(0, 0, 9);
    m.addValue(0, 0, 1);
    m(1u, 1u) = -5;
    EXPECT_EQ(m, Matrix({{10, 2, 3}, {4, -5, 6}}));
    expectError([&] { m.getValue(2, 0); }, "matrix", kIndex);
    expectError([&] { m.getValue(0, 3); }, "matrix", kIndex);
    expectError([&] { m.setValue(2, 0, 1); }, "matrix", kIndex);
    expectError([&] { m.addValue(0, 3, 1); }, "matrix", kIndex);
    expectError([&] { m(-1, 0); }, "matrix", kIndex);
    expectError([&] { m(0, -1); }, "matrix", kIndex);
    expectError([&] { m(2u, 0u); }, "matrix", kIndex);
    expectError([&] { m(long(-1), 0); }, "matrix", kIndex);
    const Matrix& c = m;
    expectError([&] { c(0, 3); }, "matrix", kIndex);
}

TEST(MatrixAccess, RowsBehaveLikeLists) {
    Matrix m = m23();
    EXPECT_EQ(m[1][2], 6.0);
    m[1][2] = 7;
    EXPECT_EQ(m.getValue(1, 2), 7.0);
    EXPECT_EQ(m[0].size(), 3u);
    std::vector<double> row = m[0];
    EXPECT_EQ(row, (std::vector<double>{1, 2, 3}));
    m[0] = std::vector<double>{9, 8, 7};
    EXPECT_EQ(m.getRow(0), (std::vector<double>{9, 8, 7}));
    m[1] = m[0];
    EXPECT_EQ(m, Matrix({{9, 8, 7}, {9, 8, 7}}));
    double sum = 0;
    for (double x : m[1]) sum += x;
    EXPECT_EQ(sum, 24.0);
    expectError([&] { m[2]; }, "matrix", kIndex);
    expectError([&] { m[-1]; }, "matrix", kIndex);
    expectError([&] { m[0][3]; }, "matrix", kIndex);
    expectError([&] { m[0] = std::vector<double>{1, 2}; }, "matrix", kIndex);
    EXPECT_EQ(m.getRow(0), (std::vector<double>{9, 8, 7}));  // unchanged after the failure
}

TEST(MatrixAccess, RowsColumnsDiagonal) {
    Matrix m = m23();
    EXPECT_EQ(m.getCol(1), (std::vector<double>{2, 5}));
    EXPECT_EQ(m.getDiag(), (std::vector<double>{1, 5}));
    expectError([&] { m.getRow(2); }, "matrix", kIndex);
    expectError([&] { m.getCol(3); }, "matrix", kIndex);

    m.setRow(1, std::vector<double>{7, 8, 9});
    m.setCol(0, std::vector<double>{-1, -2});
    EXPECT_EQ(m, Matrix({{-1, 2, 3}, {-2, 8, 9}}));
    m.setRow(0, Matrix({{0, 0, 0}, {5, 5, 5}}));  // row 0 of the argument
    m.setCol(2, Matrix({{4, 1}, {6, 1}}));       // column 0 of the argument
    EXPECT_EQ(m, Matrix({{0, 0, 4}, {-2, 8, 6}}));
    m.setDiag({11, 12});
    EXPECT_EQ(m.getDiag(), (std::vector<double>{11, 12}));

    const Matrix before = m;
    // Wrong index, shorter or longer list, wrong matrix shape.
    expectError([&] { m.setRow(2, std::vector<double>{1, 2, 3}); }, "matrix", kIndex);
    expectError([&] { m.setRow(0, std::vector<double>{1, 2}); }, "matrix", kIndex);
    expectError([&] { m.setRow(0, std::vector<double>{1, 2, 3, 4}); }, "matrix", kIndex);
    expectError([&] { m.setRow(0, Matrix({{1, 2}})); }, "matrix", kIndex);
    expectError([&] { m.setRow(0, Matrix()); }, "matrix", kIndex);
    expectError([&] { m.setCol(3, std::vector<double>{1, 2}); }, "matrix", kIndex);
    expectError([&] { m.setCol(0, std::vector<double>{1}); }, "matrix", kIndex);
    expectError([&] { m.setCol(0, Matrix({{1}, {2}, {3}})); }, "matrix", kIndex);
    expectError([&] { m.setDiag({1}); }, "matrix", "Invalid number of diagonal elements.");
    EXPECT_EQ(m, before);
}

TEST(MatrixAccess, BracedListsSetRowsAndColumns) {
    // A braced list of values is the list form, not a matrix to take row 0 of.
    Matrix m(2, 3);
    m.setRow(1, {7, 8, 9});
    m.setCol(0, {-1, -2});
    EXPECT_EQ(m, Matrix({{-1, 0, 0}, {-2, 8, 9}}));
    expectError([&] { m.setRow(0, {1, 2}); }, "matrix", kIndex);
    expectError([&] { m.setCol(0, {1, 2, 3}); }, "matrix", kIndex);
}

TEST(MatrixAccess, Submatrices) {
    Matrix m = m33();
    EXPECT_EQ(m.getSubmatrix(1, 1, 0, 2), Matrix({{4, 5, 6}}));
    EXPECT_EQ(m.getSubmatrix(1, 2, 1, 2), Matrix({{5, 6}, {8, 10}}));
    expectError([&] { m.getSubmatrix(2, 1, 0, 0); }, "matrix", kIndex);
    expectError([&] { m.getSubmatrix(0, 3, 0, 0); }, "matrix", kIndex);
    expectError([&] { m.getSubmatrix(0, 0, 1, 0); }, "matrix", kIndex);
    expectError([&] { m.getSubmatrix(0, 0, 0, 3); }, "matrix", kIndex);

    m.setSubmatrix(1, 1, Matrix({{0, 0}, {0, 0}}));
    EXPECT_EQ(m, Matrix({{1, 2, 3}, {4, 0, 0}, {7, 0, 0}}));
    expectError([&] { m.setSubmatrix(2, 1, Matrix({{0, 0}, {0, 0}})); }, "matrix", kIndex);
    expectError([&] { m.setSubmatrix(1, 2, Matrix({{0, 0}, {0, 0}})); }, "matrix", kIndex);
    expectError([&] { m.setSubmatrix(UINT_MAX, 0, Matrix({{0}})); }, "matrix", kIndex);  // no wrap-around
}

TEST(MatrixAccess, ResizeKeepsTopLeft) {
    Matrix m = m23();
    m.resize(3, 2);
    EXPECT_EQ(m, Matrix({{1, 2}, {4, 5}, {0, 0}}));
    Matrix e;
    e.resize(1, 2);
    EXPECT_EQ(e, Matrix({{0, 0}}));
    expectError([&] { m.resize(0, 2); }, "matrix", kSize);
    EXPECT_EQ(m.getNumberRows(), 3u);
}

TEST(MatrixContent, ScansAndSums) {
    Matrix m({{-1, 2, 3}, {4, -5, 0.5}});
    EXPECT_EQ(m.getLargestValue(), 4.0);
    EXPECT_EQ(m.getSmallestValue(), -5.0);
    EXPECT_EQ(m.getLargestValueAbs(), 5.0);
    EXPECT_EQ(m.getSmallestValueAbs(), 0.5);
    EXPECT_EQ(m.getLargestValueDiag(), -1.0);  // diagonal: -1, -5
    EXPECT_EQ(m.getLargestValueAbsDiag(), 5.0);
    EXPECT_EQ(m.getRowSum(1), -0.5);
    EXPECT_EQ(m.getRowSums(), Matrix({{4}, {-0.5}}));
    EXPECT_EQ(m.getSum(), 3.5);
    EXPECT_EQ(m.getNumberEntries(), 6u);
    expectError([&] { m.getRowSum(2); }, "matrix", kIndex);
    Matrix e;
    expectError([&] { e.getLargestValue(); }, "matrix", kIndex);
    expectError([&] { e.getSmallestValueAbs(); }, "matrix", kIndex);
    expectError([&] { e.getLargestValueDiag(); }, "matrix", kIndex);
    expectError([&] { e.getRowSums(); }, "matrix", kSize);
    EXPECT_EQ(e.getSum(), 0.0);
}

TEST(MatrixContent, StructuralTests) {
    EXPECT_TRUE(Matrix({{1, 0, 0}, {2, 3, 0}}).isLowerTriangular());
    EXPECT_FALSE(Matrix({{1, 1e-300}, {2, 3}}).isLowerTriangular());
    EXPECT_TRUE(Matrix({{1, 2}, {0, 3}, {0, 0}}).isUpperTriangular());
    EXPECT_FALSE(Matrix({{1, 2}, {-0.1, 3}}).isUpperTriangular());
    expectError([] { Matrix().isUpperTriangular(); }, "matrix", kSize);

    EXPECT_TRUE(Matrix({{-1, 1}, {2, -2}}).isSubgeneratorMatrix());
    EXPECT_TRUE(Matrix({{-3, 1}, {0, -2}}).isSubgeneratorMatrix());
    EXPECT_TRUE(Matrix({{-0.0}}).isSubgeneratorMatrix());
    EXPECT_FALSE(Matrix({{1e-300}}).isSubgeneratorMatrix());
    EXPECT_FALSE(Matrix({{-1, 2}, {0, -1}}).isSubgeneratorMatrix());   // row sum > 0
    EXPECT_FALSE(Matrix({{-1, -0.5}, {0, -1}}).isSubgeneratorMatrix()); // negative off-diagonal
    EXPECT_FALSE(Matrix({{-1, 0, 0}, {0, -1, 0}}).isSubgeneratorMatrix());
    EXPECT_FALSE(Matrix().isSubgeneratorMatrix());
}

TEST(MatrixContent, EliminateSmallValues) {
    Matrix m({{1e-16, -1e-16, 1e-15, -2}});
    m.eliminateSmallValues(1e-15);
    EXPECT_EQ(m, Matrix({{0, 0, 1e-15, -2}}));
}

TEST(MatrixArithmetic, EntryWiseOperations) {
    Matrix a = m23();
    Matrix b({{1, 1, 1}, {2, 2, 2}});
    EXPECT_EQ(a + b, Matrix({{2, 3, 4}, {6, 7, 8}}));
    EXPECT_EQ(a - b, Matrix({{0, 1, 2}, {2, 3, 4}}));
    EXPECT_EQ(a * 2.0, Matrix({{2, 4, 6}, {8, 10, 12}}));
    EXPECT_EQ(2.0 * a, a * 2.0);
    EXPECT_EQ(a / 2.0, Matrix({{0.5, 1, 1.5}, {2, 2.5, 3}}));
    EXPECT_EQ(-a, Matrix({{-1, -2, -3}, {-4, -5, -6}}));
    EXPECT_EQ(a.transpose(), Matrix({{1, 4}, {2, 5}, {3, 6}}));
    expectError([&] { a + a.transpose(); }, "matrix", "These Matrices cannot be added.");
    expectError([&] { a - a.transpose(); }, "matrix", "These Matrices cannot be subtracted.");
    expectError([] { Matrix().transpose(); }, "matrix", kSize);
    expectError([] { Matrix() * 2.0; }, "matrix", kSize);
    expectError([] { -Matrix(); }, "matrix", kSize);
    expectError([] { Matrix() + Matrix(); }, "matrix", kSize);
}

TEST(MatrixArithmetic, Product) {
    // Worked by hand: (1 2 3; 4 5 6) (1 0; 0 1; 1 1) = (4 5; 10 11).
    Matrix a = m23();
    Matrix b({{1, 0}, {0, 1}, {1, 1}});
    EXPECT_EQ(a * b, Matrix({{4, 5}, {10, 11}}));
    EXPECT_EQ(b * a, Matrix({{1, 2, 3}, {4, 5, 6}, {5, 7, 9}}));
    expectError([&] { a * a; }, "matrix", "These Matrices cannot be multiplied.");
    expectError([] { Matrix() * Matrix(); }, "matrix", kSize);

    // Against the textbook triple loop on a non-trivial rectangular case;
    // small integers make every sum exact.
    Matrix p(7, 5), q(5, 9);
    for (unsigned i = 0; i < 7; ++i)
        for (unsigned j = 0; j < 5; ++j) p(i, j) = double((3 * i + 5 * j) % 7) - 3;
    for (unsigned i = 0; i < 5; ++i)
        for (unsigned j = 0; j < 9; ++j) q(i, j) = double((2 * i + 7 * j) % 5) - 2;
    Matrix pq = p * q;
    for (unsigned i = 0; i < 7; ++i)
        for (unsigned j = 0; j < 9; ++j) {
            double s = 0;
            for (unsigned k = 0; k < 5; ++k) s += p(i, k) * q(k, j);
            EXPECT_EQ(pq(i, j), s);
        }
}

TEST(MatrixArithmetic, Equality) {
    EXPECT_FALSE(Matrix(2, 3) == Matrix(3, 2));
    EXPECT_TRUE(Matrix({{-0.0}}) == Matrix({{0.0}}));
    EXPECT_FALSE(Matrix({{NAN}}) == Matrix({{NAN}}));
    EXPECT_TRUE(Matrix() == Matrix());
}

TEST(MatrixArithmetic, Powers) {
    Matrix a({{2, 1, 0}, {0, 1, 1}, {1, 0, 1}});
    EXPECT_EQ(a ^ 0, Matrix(3, 3, MATRIX_IDENTITY));
    EXPECT_EQ(a ^ 1, a);
    EXPECT_EQ(a ^ 3, a * a * a);
    // A = (2 1; 1 1) has the exact inverse (1 -1; -1 2).
    Matrix b({{2, 1}, {1, 1}});
    Matrix inv({{1, -1}, {-1, 2}});
    Matrix bm2 = b ^ -2;
    Matrix want = inv * inv;
    for (unsigned i = 0; i < 2; ++i)
        for (unsigned j = 0; j < 2; ++j) EXPECT_NEAR(bm2(i, j), want(i, j), 1e-14);  // rounding of the elimination
    expectError([] { Matrix(2, 3) ^ 2; }, "matrix", "Operation not permitted.");
    expectError([] { Matrix() ^ 0; }, "matrix", kSize);
}

TEST(MatrixArithmetic, MostNegativePowerDoesNotOverflow) {
    // The magnitude of INT_MIN does not fit in an int. (1/2)^(-2^31) = 2^(2^31)
    // overflows to infinity; a wrapped exponent would give the inverse, 2.
    EXPECT_EQ(Matrix({{0.5}}) ^ INT_MIN, Matrix({{INFINITY}}));
    // The identity is its own inverse, so every power of it is the identity.
    Matrix id(3, 3, MATRIX_IDENTITY);
    EXPECT_EQ(id ^ INT_MIN, id);
    EXPECT_EQ(id ^ INT_MAX, id);
    // Powers of a matrix that reach a floating-point fixed point stay there:
    // 0.5^n underflows to 0 long before n = 2^31 - 1.
    EXPECT_EQ(Matrix({{0.5, 0}, {0, 0.25}}) ^ INT_MAX, Matrix(2, 2, MATRIX_ZERO));
    // A permutation of order 2 is its own inverse: P^-3 = P.
    Matrix p({{0, 1}, {1, 0}});
    EXPECT_EQ(p ^ -3, p);
}

TEST(MatrixArithmetic, DownshiftAndInverse) {
    EXPECT_EQ(m33().downshift(), Matrix({{0, 0, 0}, {1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(Matrix({{1, 2, 3}}).downshift(), Matrix({{0, 0, 0}}));
    expectError([] { Matrix().downshift(); }, "matrix", kIndex);
    EXPECT_EQ(Matrix({{4}}).inverse(), Matrix({{0.25}}));
    expectError([] { Matrix(2, 3).inverse(); }, "misc_linalg", "Matrix cannot be inverted.");
}

TEST(MatrixTemplates, MaxMinToString) {
    EXPECT_EQ(tarvex::max(2u, 3u), 3u);
    EXPECT_EQ(tarvex::min(2.5, -1.0), -1.0);
    EXPECT_EQ(tarvex::toString(std::vector<std::string>{"a", "b"}), "a b ");
    EXPECT_EQ(tarvex::toString(std::vector<std::string>{}), "");
}

// ------------------------------------------------------------------ Vector

TEST(VectorBasics, ConstructionAndAccess) {
    Vector r({1, 2, 3}, true);
    EXPECT_TRUE(r.isRowVector());
    EXPECT_EQ(r.toMatrix(), Matrix({{1, 2, 3}}));
    EXPECT_EQ(r.getNumberEntries(), 3u);
    expectError([&] { r.getValue(3); }, "matrix", kIndex);
    expectError([&] { r(-1); }, "matrix", kIndex);
    expectError([&] { r[std::size_t(3)]; }, "matrix", kIndex);
    r.setValue(0, 5);
    r.addValue(1, 1);
    r[2] = 7;
    EXPECT_EQ(r.asVector(), (std::vector<double>{5, 3, 7}));

    Vector c(3, false, VECTOR_ONE);
    EXPECT_EQ(c.toMatrix(), Matrix({{1}, {1}, {1}}));
    EXPECT_EQ(Vector(2, true, 0).toMatrix(), Matrix({{0, 0}}));
    EXPECT_EQ(Vector(2, true, 5).toMatrix(), Matrix({{0, 0}}));  // unknown fill: zeros
    expectError([] { Vector(0, true, VECTOR_ZERO); }, "matrix", kSize);
    Vector e;
    EXPECT_FALSE(e.isRowVector());
    EXPECT_EQ(e.getNumberEntries(), 0u);
    expectError([&] { e.getLargestValue(); }, "matrix", kIndex);

    EXPECT_EQ(Vector({1, 0.5}, true).toString(6), "1 0.5 \n");
    EXPECT_EQ(Vector({1, 0.5}, false).toString(6), "1 \n0.5 \n");
}

TEST(VectorBasics, WholeVectorOperations) {
    Vector v({1, 3}, true);
    v.normalize();
    EXPECT_EQ(v.asVector(), (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ(v.getSum(), 1.0);
    Vector c({1, -4, 2}, false);
    EXPECT_EQ(c.getLargestValue(), 2.0);
    EXPECT_EQ(c.getSmallestValue(), -4.0);
    EXPECT_EQ(c.getLargestValueAbs(), 4.0);
    EXPECT_EQ(c.getSmallestValueAbs(), 1.0);
    Vector t = c.transpose();
    EXPECT_TRUE(t.isRowVector());
    EXPECT_EQ(t.asVector(), c.asVector());

    Vector four(4, true, VECTOR_ZERO), three(3, true, VECTOR_ZERO);
    Vector w({8, 9}, true);
    four.setSubvector(2, w);
    EXPECT_EQ(four.asVector(), (std::vector<double>{0, 0, 8, 9}));
    expectError([&] { three.setSubvector(2, w); }, "matrix", "Invalid vector index.");

    Vector small({1e-16, 0.5}, true);
    small.eliminateSmallValues(1e-15);
    EXPECT_EQ(small.asVector(), (std::vector<double>{0, 0.5}));
}

TEST(VectorArithmetic, ScalarsAndSums) {
    Vector v({1, 2}, true), w({10, 20}, true), col({1, 2}, false);
    EXPECT_EQ((v + 1.0).asVector(), (std::vector<double>{2, 3}));
    EXPECT_EQ((1.0 + v).asVector(), (std::vector<double>{2, 3}));
    EXPECT_EQ((v * 3.0).asVector(), (std::vector<double>{3, 6}));
    EXPECT_EQ((3.0 * v), v * 3.0);
    EXPECT_EQ((v / 2.0).asVector(), (std::vector<double>{0.5, 1}));
    EXPECT_EQ((-v).asVector(), (std::vector<double>{-1, -2}));
    EXPECT_EQ((v + w).asVector(), (std::vector<double>{11, 22}));
    EXPECT_EQ((w - v).asVector(), (std::vector<double>{9, 18}));
    EXPECT_TRUE((col + col).isRowVector() == false);
    expectError([&] { v - col; }, "matrix", "Cannot add vectors.");
    expectError([&] { v + col; }, "matrix", "Cannot add vectors.");
    // Different lengths are refused both ways, not silently cut.
    Vector three({1, 2, 3}, true);
    expectError([&] { v + three; }, "matrix", kIndex);
    expectError([&] { three + v; }, "matrix", kIndex);
    expectError([&] { three - v; }, "matrix", kIndex);
    expectError([] { Vector() * 2.0; }, "matrix", kSize);
}

TEST(VectorArithmetic, Products) {
    Vector r({1, 2}, true), c({3, 4}, false);
    EXPECT_EQ(r * c, Matrix({{11}}));
    EXPECT_EQ(Vector({1, 2}, false) * Vector({3, 4}, true), Matrix({{3, 4}, {6, 8}}));
    expectError([&] { r * r; }, "matrix", "Cannot multiply vectors.");
    expectError([&] { r * Vector({1, 2, 3}, false); }, "matrix", "These Matrices cannot be multiplied.");

    Matrix a({{1, 2}, {3, 4}});
    Vector ra = r * a;  // (1 2) A = (7 10)
    EXPECT_TRUE(ra.isRowVector());
    EXPECT_EQ(ra.asVector(), (std::vector<double>{7, 10}));
    Vector ac = a * c;  // A (3 4)^T = (11 25)^T
    EXPECT_FALSE(ac.isRowVector());
    EXPECT_EQ(ac.asVector(), (std::vector<double>{11, 25}));
    // A column vector times a 1 x n matrix, and a n x 1 matrix times a row.
    Vector outer = Vector({1, 2}, false) * Matrix({{5, 6}});
    EXPECT_EQ(outer.asVector(), (std::vector<double>{5, 10}));
    Vector left = Matrix({{5}, {6}}) * Vector({2, 3}, true);
    EXPECT_EQ(left.asVector(), (std::vector<double>{10, 15}));
    expectError([&] { Vector({1, 2, 3}, true) * a; }, "matrix", "These Matrices cannot be multiplied.");
}

TEST(VectorArithmetic, Equality) {
    EXPECT_TRUE(Vector({1, 2}, true) == Vector({1, 2}, true));
    EXPECT_FALSE(Vector({1, 2}, true) == Vector({1, 2}, false));
    EXPECT_FALSE(Vector({1, 2}, true) == Vector({1, 2, 3}, true));
    EXPECT_FALSE(Vector({1, 2}, true) == Vector({1, 3}, true));
    EXPECT_TRUE(Vector({1, 2}, false) == Matrix({{1}, {2}}));
    EXPECT_FALSE(Vector({1, 2}, false) == Matrix({{1, 2}}));
}
