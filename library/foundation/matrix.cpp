/*
 * Stores a dense matrix of doubles row after row in one vector, so that row i starts at index(i,
 * 0) and its cols_ entries are contiguous. The class offers checked element access, row views,
 * sums, triangular and subgenerator tests, slicing, resizing, text output and arithmetic.
 * detail::matrixFromText parses the text form in two passes, first the shape and then the values.
 * MatrixRow and ConstMatrixRow are views into that storage. Vector wraps a one-row or one-column
 * Matrix and keeps a flag that chooses between (0, i) and (i, 0). Each failure throws an Exception
 * through fail, carrying the module "matrix" and the source line of the check.
 */
#include "foundation/matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <string_view>
#include <utility>

#include "foundation/libtarvex_settings.h"
#include "foundation/misc_linalg.h"
#include "foundation/misc_string.h"

namespace tarvex {

namespace {

// Passed as the file of every Exception thrown here, so toString reads "Error in: matrix, line N:
// ...".
const char* const kModule = "matrix";
const char* const kBadSize = "Invalid value for number of rows or cols.";
const char* const kBadIndex = "Invalid row or col index.";
const char* const kNoIdentity = "Cannot create identity matrix.";
const char* const kNotMatrix = "Not a matrix.";
const char* const kBadDiag = "Invalid number of diagonal elements.";
const char* const kCannotAdd = "These Matrices cannot be added.";
const char* const kCannotSubtract = "These Matrices cannot be subtracted.";
const char* const kNotPermitted = "Operation not permitted.";
const char* const kBadVectorIndex = "Invalid vector index.";
const char* const kCannotAddVectors = "Cannot add vectors.";
const char* const kCannotMultiplyVectors = "Cannot multiply vectors.";

// Callers pass their own __LINE__, so the reported line is the one where the check failed. Because
// fail is [[noreturn]], callers need no return after it.
[[noreturn]] void fail(int line, const char* message) { throw Exception(kModule, line, message); }

// Cuts the text form into lines: each line after the first starts just after
// the newline that ended the previous one and ends at the first newline found
// from its second character on, so an empty line becomes leading white space
// of the next one and a final newline leaves an empty last line.
// Calls f(line) for the lines of a matrix text, in order: the text up to
// the first newline, then each further piece up to the next newline that
// stands at least two characters after the previous one (so an empty line
// joins the line after it, newline included), then the rest.
template <class F>
void forEachMatrixLine(std::string_view text, F f) {
    std::string_view::size_type end = text.find('\n');
    if (end == std::string_view::npos) {
        f(text);
        return;
    }
    f(text.substr(0, end));
    std::string_view::size_type start = end + 1;
    for (;;) {
        // For "1 2\n\n3 4\n" (size 9) the first line is "1 2" and start is 4. The search from 5
        // finds the newline at 8, giving "\n3 4". Then start is 9, the guard yields npos, and f
        // receives the empty rest "".
        end = (start + 1 <= text.size()) ? text.find('\n', start + 1) : std::string_view::npos;
        if (end == std::string_view::npos) {
            f(text.substr(start));
            return;
        }
        f(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

namespace detail {
// Throws the same kBadIndex error as checkIndex, at the line the caller gives.
void throwMatrixIndexError(int line) { fail(line, kBadIndex); }

Matrix matrixFromText(std::string_view text) {
    // Two passes over the text in place: the shape first (every line must
    // have as many entries as the first), then the values, so that neither
    // the lines nor their entries are copied and nothing is allocated before
    // the shape is known to fit the text.
    std::size_t rows = 0, cols = 0;
    // A length mismatch is only noted here and reported after the size checks. A first line with
    // no entries therefore fails as kBadSize even when later lines differ.
    bool ragged = false;
    forEachMatrixLine(text, [&](std::string_view line) {
        const std::size_t pieces = countPieces(line, ' ');
        if (rows == 0)
            cols = pieces;
        else if (pieces != cols)
            ragged = true;
        ++rows;
    });
    // The counts must fit in unsigned because that is how Matrix stores them. A cols of 0 means
    // that the first line gave no pieces.
    if (cols == 0 || rows > std::numeric_limits<unsigned>::max() || cols > std::numeric_limits<unsigned>::max())
        fail(__LINE__, kBadSize);
    if (ragged) fail(__LINE__, kNotMatrix);
    std::vector<double> data;
    // Once no line was ragged, rows * cols is exactly the number of values the second pass pushes,
    // so this reserve allocates once.
    data.reserve(rows * cols);
    forEachMatrixLine(text, [&data](std::string_view line) {
        forEachPiece(line, ' ', [&data](std::string_view p) { data.push_back(toDouble(p.data(), p.data() + p.size())); });
    });
    // The values were pushed in reading order, one line after another, which is row-wise.
    return Matrix(std::move(data), static_cast<unsigned>(rows), static_cast<unsigned>(cols), true);
}
}  // namespace detail

// ---------------------------------------------------------------- MatrixRow

MatrixRow& MatrixRow::operator=(const MatrixRow& other) { return *this = ConstMatrixRow(other); }

// Writes through the view into the matrix that the view points at; it never rebinds the view. The
// lengths must match, else kBadIndex is thrown.
MatrixRow& MatrixRow::operator=(const ConstMatrixRow& other) {
    if (other.size() != n_) fail(__LINE__, kBadIndex);
    // The rows may be the same or overlap only when they are the same row.
    if (other.data() != data_)
        for (unsigned j = 0; j < n_; ++j) data_[j] = other.data()[j];
    return *this;
}

// The vector must have exactly one value for each column of the viewed row.
MatrixRow& MatrixRow::operator=(const std::vector<double>& values) {
    if (values.size() != n_) fail(__LINE__, kBadIndex);
    for (unsigned j = 0; j < n_; ++j) data_[j] = values[j];
    return *this;
}

// ---------------------------------------------------------------- Matrix

Matrix::Matrix() = default;

// MATRIX_ONE fills every entry with 1.0. MATRIX_IDENTITY starts from zeros and then sets the
// diagonal, which needs a square shape. Any other type gives zeros. A zero count throws before
// anything is stored.
Matrix::Matrix(unsigned rows, unsigned cols, MatrixType type) {
    if (rows == 0 || cols == 0) fail(__LINE__, kBadSize);
    if (type == MATRIX_IDENTITY && rows != cols) fail(__LINE__, kNoIdentity);
    rows_ = rows;
    cols_ = cols;
    // The product is taken in size_t so that two large unsigned counts do not wrap before the
    // allocation.
    data_.assign(std::size_t(rows) * cols, type == MATRIX_ONE ? 1.0 : 0.0);
    if (type == MATRIX_IDENTITY)
        for (unsigned i = 0; i < rows; ++i) data_[index(i, i)] = 1.0;
}

// An empty list leaves the object as the default constructor made it. Rows that are all empty give
// rows_ equal to their count and cols_ equal to 0. Rows of unequal length throw kNotMatrix before
// any member is set.
Matrix::Matrix(std::vector<std::vector<double> > rows) {
    if (rows.empty()) return;
    std::size_t cols = rows[0].size();
    for (const std::vector<double>& r : rows)
        if (r.size() != cols) fail(__LINE__, kNotMatrix);
    rows_ = static_cast<unsigned>(rows.size());
    cols_ = static_cast<unsigned>(cols);
    data_.reserve(std::size_t(rows_) * cols_);
    for (const std::vector<double>& r : rows) data_.insert(data_.end(), r.begin(), r.end());
}

// Follows the same rules as the nested-vector constructor, for brace lists.
Matrix::Matrix(std::initializer_list<std::initializer_list<double> > rows) {
    if (rows.size() == 0) return;
    std::size_t cols = rows.begin()->size();
    for (const std::initializer_list<double>& r : rows)
        if (r.size() != cols) fail(__LINE__, kNotMatrix);
    rows_ = static_cast<unsigned>(rows.size());
    cols_ = static_cast<unsigned>(cols);
    data_.reserve(std::size_t(rows_) * cols_);
    for (const std::initializer_list<double>& r : rows) data_.insert(data_.end(), r.begin(), r.end());
}

// With rowwise false the values are read column by column. For example, {1, 2, 3, 4} at 2 by 2
// becomes [[1, 3], [2, 4]], stored as {1, 3, 2, 4}. The size check comes first, so a zero count is
// accepted only with an empty list.
Matrix::Matrix(std::vector<double> values, unsigned rows, unsigned cols, bool rowwise) {
    if (values.size() != std::size_t(rows) * cols) fail(__LINE__, kMsgInvalidMatrixDimensions);
    if (rows == 0 || cols == 0) {
        // An empty list: a matrix with no entries. Keep the counts consistent
        // with the row-list view (no rows means no columns).
        rows_ = rows;
        cols_ = rows == 0 ? 0 : cols;
        return;
    }
    rows_ = rows;
    cols_ = cols;
    if (rowwise) {
        data_ = std::move(values);
    } else {
        // Each slot is written exactly once by the loop below, because k walks through every value
        // in column order.
        data_.resize(values.size());
        std::size_t k = 0;
        for (unsigned j = 0; j < cols; ++j)
            for (unsigned i = 0; i < rows; ++i) data_[index(i, j)] = values[k++];
    }
}

// STRUCTURE_ROW gives 1 by n and STRUCTURE_COLUMN gives n by 1, or 0 by 0 when the list is empty.
// Any other structure gives an n by n matrix with the values on its diagonal and zeros elsewhere.
Matrix::Matrix(std::vector<double> values, MatrixStructure structure) {
    unsigned n = static_cast<unsigned>(values.size());
    if (structure == STRUCTURE_ROW) {
        rows_ = 1;
        cols_ = n;
        data_ = std::move(values);
    } else if (structure == STRUCTURE_COLUMN) {
        rows_ = n;
        cols_ = n == 0 ? 0 : 1;
        data_ = std::move(values);
    } else {
        rows_ = n;
        cols_ = n;
        data_.assign(std::size_t(n) * n, 0.0);
        for (unsigned i = 0; i < n; ++i) data_[index(i, i)] = values[i];
    }
}

// Parses through detail::matrixFromText and then takes over the parsed matrix.
Matrix::Matrix(std::string text) : Matrix(detail::matrixFromText(text)) {}

// On a matrix with no entries every index fails, including (0, 0).
void Matrix::checkIndex(unsigned i, unsigned j, int line) const {
    if (i >= rows_ || j >= cols_) fail(line, kBadIndex);
}

// checkIndex(0, 0) makes an empty matrix throw kBadIndex rather than read data_[0], which would
// not exist. The same guard opens the five getters below.
double Matrix::getLargestValue() const {
    checkIndex(0, 0, __LINE__);
    double v = data_[0];
    for (double x : data_)
        if (x > v) v = x;
    return v;
}

double Matrix::getSmallestValue() const {
    checkIndex(0, 0, __LINE__);
    double v = data_[0];
    for (double x : data_)
        if (x < v) v = x;
    return v;
}

double Matrix::getLargestValueAbs() const {
    checkIndex(0, 0, __LINE__);
    double v = std::fabs(data_[0]);
    for (double x : data_)
        if (std::fabs(x) > v) v = std::fabs(x);
    return v;
}

double Matrix::getSmallestValueAbs() const {
    checkIndex(0, 0, __LINE__);
    double v = std::fabs(data_[0]);
    for (double x : data_)
        if (std::fabs(x) < v) v = std::fabs(x);
    return v;
}

// Only the first min(rows, cols) diagonal entries are scanned. data_[0] is entry (0, 0), so the
// scan starts at i = 1.
double Matrix::getLargestValueDiag() const {
    checkIndex(0, 0, __LINE__);
    unsigned n = min(rows_, cols_);
    double v = data_[0];
    for (unsigned i = 1; i < n; ++i)
        if (data_[index(i, i)] > v) v = data_[index(i, i)];
    return v;
}

double Matrix::getLargestValueAbsDiag() const {
    checkIndex(0, 0, __LINE__);
    unsigned n = min(rows_, cols_);
    double v = std::fabs(data_[0]);
    for (unsigned i = 1; i < n; ++i)
        if (std::fabs(data_[index(i, i)]) > v) v = std::fabs(data_[index(i, i)]);
    return v;
}

// The row is read as one contiguous run of cols_ doubles.
double Matrix::getRowSum(unsigned i) const {
    if (i >= rows_) fail(__LINE__, kBadIndex);
    double s = 0.0;
    const double* r = &data_[index(i, 0)];
    for (unsigned j = 0; j < cols_; ++j) s += r[j];
    return s;
}

// The result has rows_ rows and one column. For a matrix with no rows the constructor throws
// kBadSize.
Matrix Matrix::getRowSums() const {
    Matrix result(rows_, 1u, MATRIX_ZERO);
    for (unsigned i = 0; i < rows_; ++i) result.data_[i] = getRowSum(i);
    return result;
}

// Gives 0.0 for a matrix with no entries.
double Matrix::getSum() const {
    double s = 0.0;
    for (double x : data_) s += x;
    return s;
}

// Only entries right of the diagonal are tested, each for exact zero. In a non-square matrix j
// stops at cols_.
bool Matrix::isLowerTriangular() const {
    for (unsigned i = 0; i < rows_; ++i)
        for (unsigned j = i + 1; j < cols_; ++j)
            if (data_[index(i, j)] != 0.0) return false;
    return true;
}

// Tests a transposed copy, which costs one full copy of the matrix.
bool Matrix::isUpperTriangular() const { return transpose().isLowerTriangular(); }

// True only for a non-empty square matrix in which every row sum is at most 0, every diagonal
// entry is at most 0 and every other entry is at least 0. For example, [[-2, 1], [0, -1]] passes,
// while [[-1, 2], [0, -1]] fails because its first row sums to 1.
bool Matrix::isSubgeneratorMatrix() const {
    if (rows_ != cols_ || rows_ == 0) return false;
    for (unsigned i = 0; i < rows_; ++i) {
        // Row sum as the product of the row with a column of ones: 0 + a0 + a1 ...
        double sum = 0.0;
        const double* r = &data_[index(i, 0)];
        for (unsigned j = 0; j < cols_; ++j) sum += r[j] * 1.0;
        if (sum > 0.0) return false;
        for (unsigned j = 0; j < cols_; ++j) {
            if (j == i) {
                if (r[j] > 0.0) return false;
            } else if (r[j] < 0.0) {
                return false;
            }
        }
    }
    return true;
}

double Matrix::getValue(unsigned i, unsigned j) const {
    checkIndex(i, j, __LINE__);
    return data_[index(i, j)];
}

void Matrix::setValue(unsigned i, unsigned j, double v) {
    checkIndex(i, j, __LINE__);
    data_[index(i, j)] = v;
}

void Matrix::addValue(unsigned i, unsigned j, double v) {
    checkIndex(i, j, __LINE__);
    data_[index(i, j)] += v;
}

double& Matrix::operator()(unsigned i, unsigned j) {
    checkIndex(i, j, __LINE__);
    return data_[index(i, j)];
}

// Negative indexes are rejected here with kBadIndex, before the cast to unsigned would make them
// large.
double& Matrix::operator()(int i, int j) {
    if (i < 0 || j < 0) fail(__LINE__, kBadIndex);
    return (*this)(static_cast<unsigned>(i), static_cast<unsigned>(j));
}

const double& Matrix::operator()(unsigned i, unsigned j) const {
    checkIndex(i, j, __LINE__);
    return data_[index(i, j)];
}

const double& Matrix::operator()(int i, int j) const {
    if (i < 0 || j < 0) fail(__LINE__, kBadIndex);
    return (*this)(static_cast<unsigned>(i), static_cast<unsigned>(j));
}

// The returned view points into data_. It stays valid only while data_ keeps its buffer, so resize
// or assigning another matrix invalidates it.
MatrixRow Matrix::operator[](unsigned i) {
    if (i >= rows_) fail(__LINE__, kBadIndex);
    return MatrixRow(data_.data() + index(i, 0), cols_);
}

MatrixRow Matrix::operator[](int i) {
    if (i < 0) fail(__LINE__, kBadIndex);
    return (*this)[static_cast<unsigned>(i)];
}

ConstMatrixRow Matrix::operator[](unsigned i) const {
    if (i >= rows_) fail(__LINE__, kBadIndex);
    return ConstMatrixRow(data_.data() + index(i, 0), cols_);
}

ConstMatrixRow Matrix::operator[](int i) const {
    if (i < 0) fail(__LINE__, kBadIndex);
    return (*this)[static_cast<unsigned>(i)];
}

// Returns a copy; later changes to the matrix do not reach it.
std::vector<double> Matrix::getRow(unsigned i) const {
    if (i >= rows_) fail(__LINE__, kBadIndex);
    const double* r = data_.data() + index(i, 0);
    return std::vector<double>(r, r + cols_);
}

std::vector<double> Matrix::getCol(unsigned j) const {
    if (j >= cols_) fail(__LINE__, kBadIndex);
    std::vector<double> col(rows_);
    for (unsigned i = 0; i < rows_; ++i) col[i] = data_[index(i, j)];
    return col;
}

// Has min(rows, cols) entries and is empty for a matrix with no entries.
std::vector<double> Matrix::getDiag() const {
    unsigned n = min(rows_, cols_);
    std::vector<double> d(n);
    for (unsigned i = 0; i < n; ++i) d[i] = data_[index(i, i)];
    return d;
}

void Matrix::setRow(unsigned i, const std::vector<double>& row) {
    if (i >= rows_ || row.size() != cols_) fail(__LINE__, kBadIndex);
    for (unsigned j = 0; j < cols_; ++j) data_[index(i, j)] = row[j];
}

// Copies the first row of m, whose leading cols_ entries are row 0. m needs at least one row and
// the same column count.
void Matrix::setRow(unsigned i, const Matrix& m) {
    if (i >= rows_ || m.cols_ != cols_ || m.rows_ == 0) fail(__LINE__, kBadIndex);
    for (unsigned j = 0; j < cols_; ++j) data_[index(i, j)] = m.data_[j];
}

void Matrix::setCol(unsigned j, const std::vector<double>& col) {
    if (j >= cols_ || col.size() != rows_) fail(__LINE__, kBadIndex);
    for (unsigned i = 0; i < rows_; ++i) data_[index(i, j)] = col[i];
}

// Copies column 0 of m, which needs the same row count and at least one column.
void Matrix::setCol(unsigned j, const Matrix& m) {
    if (j >= cols_ || m.rows_ != rows_ || m.cols_ == 0) fail(__LINE__, kBadIndex);
    for (unsigned i = 0; i < rows_; ++i) data_[index(i, j)] = m.data_[m.index(i, 0)];
}

// The vector must have one value for each diagonal entry, which is min(rows, cols) values, else
// kBadDiag is thrown.
void Matrix::setDiag(const std::vector<double>& d) {
    unsigned n = min(rows_, cols_);
    if (d.size() != n) fail(__LINE__, kBadDiag);
    for (unsigned i = 0; i < n; ++i) data_[index(i, i)] = d[i];
}

// Both bounds are inclusive. For example, r1 = 1, r2 = 2, c1 = c2 = 0 on a 3 by 3 matrix gives the
// 2 by 1 block of rows 1 and 2 in column 0.
Matrix Matrix::getSubmatrix(unsigned r1, unsigned r2, unsigned c1, unsigned c2) const {
    if (r1 > r2 || r2 >= rows_ || c1 > c2 || c2 >= cols_) fail(__LINE__, kBadIndex);
    Matrix result(r2 - r1 + 1, c2 - c1 + 1, MATRIX_ZERO);
    for (unsigned i = r1; i <= r2; ++i) {
        const double* src = data_.data() + index(i, c1);
        double* dst = result.data_.data() + result.index(i - r1, 0);
        for (unsigned j = 0; j < result.cols_; ++j) dst[j] = src[j];
    }
    return result;
}

// The sums are taken in size_t so that a large offset cannot wrap past the bounds check. An m with
// no rows passes the check and copies nothing.
void Matrix::setSubmatrix(unsigned r, unsigned c, const Matrix& m) {
    if (std::size_t(r) + m.rows_ > rows_ || std::size_t(c) + m.cols_ > cols_) fail(__LINE__, kBadIndex);
    for (unsigned i = 0; i < m.rows_; ++i) {
        const double* src = m.data_.data() + m.index(i, 0);
        double* dst = data_.data() + index(r + i, c);
        for (unsigned j = 0; j < m.cols_; ++j) dst[j] = src[j];
    }
}

// Keeps the overlapping top-left block and zeros the rest. For example, 2 by 2 resized to 3 by 1
// keeps (0,0) and (1,0) and adds a 0 at (2,0). The new buffer is indexed with the new column
// count, so the matrix members change only after the copy.
void Matrix::resize(unsigned rows, unsigned cols) {
    if (rows == 0 || cols == 0) fail(__LINE__, kBadSize);
    if (rows == rows_ && cols == cols_) return;
    std::vector<double> data(std::size_t(rows) * cols, 0.0);
    unsigned r = min(rows, rows_), c = min(cols, cols_);
    for (unsigned i = 0; i < r; ++i)
        for (unsigned j = 0; j < c; ++j) data[std::size_t(i) * cols + j] = data_[index(i, j)];
    data_ = std::move(data);
    rows_ = rows;
    cols_ = cols;
}

// The comparison is strict, so an entry of magnitude exactly eps is kept.
void Matrix::eliminateSmallValues(double eps) {
    for (double& x : data_)
        if (std::fabs(x) < eps) x = 0.0;
}

std::string Matrix::toString(int precision) const { return toString(precision, DIGITS_SPECIFIED); }

// Each entry is followed by a space and each row by a newline. For example, [[1, 2]] gives "1 2
// \n". DIGITS_EXACT formats each entry with toExactString; any other setting uses the stream at
// the given precision.
std::string Matrix::toString(int precision, number_digits digits) const {
    std::ostringstream out;
    out << std::setprecision(precision);
    for (unsigned i = 0; i < rows_; ++i) {
        for (unsigned j = 0; j < cols_; ++j) {
            const double x = data_[index(i, j)];
            if (digits == DIGITS_EXACT)
                out << toExactString(x, precision);
            else
                out << x;
            out << " ";
        }
        out << "\n";
    }
    return out.str();
}

// Entry (i, j) of the source becomes (j, i) of the result. A matrix with no entries throws
// kBadSize through the constructor.
Matrix Matrix::transpose() const {
    Matrix result(cols_, rows_, MATRIX_ZERO);
    for (unsigned i = 0; i < rows_; ++i) {
        const double* src = data_.data() + index(i, 0);
        for (unsigned j = 0; j < cols_; ++j) result.data_[result.index(j, i)] = src[j];
    }
    return result;
}

Matrix Matrix::inverse() const { return gauss_jordan_inv(*this); }

// Moves every row down by one, drops the last row and leaves the first row zero. For example, [[1,
// 2], [3, 4]] becomes [[0, 0], [1, 2]].
Matrix Matrix::downshift() const {
    if (rows_ == 0 || cols_ == 0) fail(__LINE__, kBadIndex);
    Matrix result(rows_, cols_, MATRIX_ZERO);
    // Copies all but the last row to an offset of one row length.
    std::copy(data_.begin(), data_.end() - cols_, result.data_.begin() + cols_);
    return result;
}

// Each scalar and element-wise operation builds its result with the sized constructor, so an empty
// operand throws kBadSize.
Matrix Matrix::operator*(double s) const {
    Matrix result(rows_, cols_, MATRIX_ZERO);
    for (std::size_t k = 0; k < data_.size(); ++k) result.data_[k] = data_[k] * s;
    return result;
}

Matrix Matrix::operator/(double s) const {
    Matrix result(rows_, cols_, MATRIX_ZERO);
    for (std::size_t k = 0; k < data_.size(); ++k) result.data_[k] = data_[k] / s;
    return result;
}

// The shapes must be equal. The entries then line up position by position in the flat storage.
Matrix Matrix::operator+(const Matrix& b) const {
    if (rows_ != b.rows_ || cols_ != b.cols_) fail(__LINE__, kCannotAdd);
    Matrix result(rows_, cols_, MATRIX_ZERO);
    for (std::size_t k = 0; k < data_.size(); ++k) result.data_[k] = data_[k] + b.data_[k];
    return result;
}

Matrix Matrix::operator-(const Matrix& b) const {
    if (rows_ != b.rows_ || cols_ != b.cols_) fail(__LINE__, kCannotSubtract);
    Matrix result(rows_, cols_, MATRIX_ZERO);
    for (std::size_t k = 0; k < data_.size(); ++k) result.data_[k] = data_[k] - b.data_[k];
    return result;
}

// cols of the left operand must equal rows of the right. The result is a.rows by b.cols.
Matrix Matrix::operator*(const Matrix& b) const {
    if (cols_ != b.rows_) fail(__LINE__, kMsgCannotMultiplyMatrices);
    Matrix result(rows_, b.cols_, MATRIX_ZERO);
    multiplyInto(*this, b, result);
    return result;
}

// out must already have the shape a.rows by b.cols. It is zeroed before any term is read, so it
// must not be a or b itself.
void Matrix::multiplyInto(const Matrix& a, const Matrix& b, Matrix& out) {
    const unsigned n = b.cols_;
    std::fill(out.data_.begin(), out.data_.end(), 0.0);
    // i-k-j order: the inner loop runs along a row of b and a row of the
    // result. Each entry still accumulates its terms in increasing k from 0.
    for (unsigned i = 0; i < a.rows_; ++i) {
        double* o = out.data_.data() + out.index(i, 0);
        const double* ai = a.data_.data() + a.index(i, 0);
        for (unsigned k = 0; k < a.cols_; ++k) {
            const double aik = ai[k];
            const double* bk = b.data_.data() + b.index(k, 0);
            for (unsigned j = 0; j < n; ++j) o[j] += aik * bk[j];
        }
    }
}

// Compares exactly, entry by entry. An entry that is NaN makes the matrices unequal, even to
// themselves.
bool Matrix::operator==(const Matrix& b) const {
    if (rows_ != b.rows_ || cols_ != b.cols_) return false;
    for (std::size_t k = 0; k < data_.size(); ++k)
        if (data_[k] != b.data_[k]) return false;
    return true;
}

// n = 0 gives the identity and a negative n raises the inverse to -n. For n = 3 the result starts
// as base and becomes base squared at k = 1 and base cubed at k = 2. A non-square matrix throws
// kNotPermitted.
Matrix Matrix::operator^(int n) const {
    if (rows_ != cols_) fail(__LINE__, kNotPermitted);
    if (n == 0) return Matrix(rows_, cols_, MATRIX_IDENTITY);
    // The magnitude in a wider type: -INT_MIN does not fit in an int.
    long long count = n;
    Matrix base;
    if (count < 0) {
        base = inverse();
        count = -count;
    } else {
        base = *this;
    }
    // Repeated multiplication on the right. Once a step leaves the result
    // bit for bit unchanged, every later step would too, so the loop ends.
    Matrix result = base;
    Matrix next(rows_, cols_, MATRIX_ZERO);
    // The shape never changes inside the loop, so the byte count is taken once.
    const std::size_t bytes = result.data_.size() * sizeof(double);
    for (long long k = 1; k < count; ++k) {
        multiplyInto(result, base, next);
        // Compares bit for bit, so 0.0 and -0.0 count as a change.
        const bool fixed = std::memcmp(next.data_.data(), result.data_.data(), bytes) == 0;
        // Swapping the buffers lets result and next reuse their storage, so no step allocates.
        std::swap(result.data_, next.data_);
        if (fixed) break;
    }
    return result;
}

// Scalar on the left is the same as on the right.
Matrix operator*(double s, const Matrix& m) { return m * s; }

// Negation is multiplication by -1.0.
Matrix operator-(const Matrix& m) { return m * -1.0; }

// ---------------------------------------------------------------- Vector

Vector::Vector() : matrix(), row_vector(false) {}

// A row vector is 1 by n and a column vector is n by 1. With n = 0 the Matrix constructor throws
// kBadSize. VECTOR_ONE fills with ones; any other type gives zeros.
Vector::Vector(unsigned n, bool isRow, VectorType type)
    : matrix(isRow ? 1u : n, isRow ? n : 1u, type == VECTOR_ONE ? MATRIX_ONE : MATRIX_ZERO), row_vector(isRow) {}

// An empty list gives a 1 by 0 matrix as a row and a 0 by 0 matrix as a column.
Vector::Vector(std::vector<double> values, bool isRow)
    : matrix(std::move(values), isRow ? STRUCTURE_ROW : STRUCTURE_COLUMN), row_vector(isRow) {}

std::string Vector::toString(int precision) const { return matrix.toString(precision); }

std::string Vector::toString(int precision, number_digits digits) const {
    return matrix.toString(precision, digits);
}

double Vector::getValue(unsigned i) const { return (*this)(i); }

void Vector::setValue(unsigned i, double v) { (*this)(i) = v; }

void Vector::addValue(unsigned i, double v) { (*this)(i) += v; }

// The flag decides whether i selects a column of row 0 or a row of column 0. The bounds check is
// left to Matrix.
double& Vector::operator()(unsigned i) { return row_vector ? matrix(0u, i) : matrix(i, 0u); }

double& Vector::operator()(int i) { return row_vector ? matrix(0, i) : matrix(i, 0); }

double& Vector::operator[](unsigned i) { return (*this)(i); }

double& Vector::operator[](int i) { return (*this)(i); }

const double& Vector::operator()(unsigned i) const { return row_vector ? matrix(0u, i) : matrix(i, 0u); }

const double& Vector::operator()(int i) const { return row_vector ? matrix(0, i) : matrix(i, 0); }

const double& Vector::operator[](unsigned i) const { return (*this)(i); }

const double& Vector::operator[](int i) const { return (*this)(i); }

double Vector::getSum() const {
    double s = 0.0;
    const unsigned n = getNumberEntries();
    for (unsigned i = 0; i < n; ++i) s += (*this)(i);
    return s;
}

// The sum is taken once before the loop, so every entry is divided by the same value. For example,
// {1, 3} becomes {0.25, 0.75}.
void Vector::normalize() {
    const double s = getSum();
    const unsigned n = getNumberEntries();
    for (unsigned i = 0; i < n; ++i) (*this)(i) /= s;
}

std::vector<double> Vector::asVector() const {
    const unsigned n = getNumberEntries();
    std::vector<double> v(n);
    for (unsigned i = 0; i < n; ++i) v[i] = (*this)(i);
    return v;
}

// Copies the values into a Vector of the other orientation.
Vector Vector::transpose() const { return Vector(asVector(), !row_vector); }

// The end is computed in size_t so that the check cannot wrap. An empty v changes nothing.
void Vector::setSubvector(unsigned i, const Vector& v) {
    const unsigned n = v.getNumberEntries();
    if (std::size_t(i) + n > getNumberEntries()) fail(__LINE__, kBadVectorIndex);
    for (unsigned k = 0; k < n; ++k) (*this)(i + k) = v(k);
}

// Adds the scalar to each entry and keeps the orientation.
Vector Vector::operator+(double s) const {
    const unsigned n = getNumberEntries();
    Vector result(n, row_vector, VECTOR_ZERO);
    for (unsigned i = 0; i < n; ++i) result(i) = s + (*this)(i);
    return result;
}

Vector Vector::operator*(double s) const {
    const unsigned n = getNumberEntries();
    Vector result(n, row_vector, VECTOR_ZERO);
    for (unsigned i = 0; i < n; ++i) result(i) = s * (*this)(i);
    return result;
}

Vector Vector::operator/(double s) const {
    const unsigned n = getNumberEntries();
    Vector result(n, row_vector, VECTOR_ZERO);
    for (unsigned i = 0; i < n; ++i) result(i) = (*this)(i) / s;
    return result;
}

// The orientation and the length must both match.
Vector Vector::operator+(const Vector& w) const {
    if (row_vector != w.row_vector) fail(__LINE__, kCannotAddVectors);
    const unsigned n = getNumberEntries();
    if (w.getNumberEntries() != n) fail(__LINE__, kBadIndex);
    Vector result(n, row_vector, VECTOR_ZERO);
    for (unsigned i = 0; i < n; ++i) result(i) = (*this)(i) + w(i);
    return result;
}

Vector Vector::operator-(const Vector& w) const {
    if (row_vector != w.row_vector) fail(__LINE__, kCannotAddVectors);
    const unsigned n = getNumberEntries();
    if (w.getNumberEntries() != n) fail(__LINE__, kBadIndex);
    Vector result(n, row_vector, VECTOR_ZERO);
    for (unsigned i = 0; i < n; ++i) result(i) = (*this)(i) - w(i);
    return result;
}

// The orientations must differ. A row times a column gives a 1 by 1 matrix: {1, 2} by {3, 4} gives
// [[11]]. A column times a row gives the outer product.
Matrix Vector::operator*(const Vector& w) const {
    if (row_vector == w.row_vector) fail(__LINE__, kCannotMultiplyVectors);
    return matrix * w.matrix;
}

// Only the first row of the product (for a row vector) or its first column (for a column vector)
// is kept.
Vector Vector::operator*(const Matrix& m) const {
    Matrix p = matrix * m;
    return row_vector ? Vector(p.getRow(0), true) : Vector(p.getCol(0), false);
}

// Equality also requires the same orientation. The Matrix overload compares the shape and the
// entries only.
bool Vector::operator==(const Vector& w) const { return row_vector == w.row_vector && matrix == w.matrix; }

bool Vector::operator==(const Matrix& m) const { return matrix == m; }

Vector operator+(double s, const Vector& v) { return v + s; }

Vector operator*(double s, const Vector& v) { return v * s; }

Vector operator-(const Vector& v) { return (-1.0) * v; }

// The product keeps v's orientation and takes the first row or the first column of m * v.matrix.
Vector operator*(const Matrix& m, const Vector& v) {
    Matrix p = m * v.matrix;
    return v.row_vector ? Vector(p.getRow(0), true) : Vector(p.getCol(0), false);
}

}  // namespace tarvex
