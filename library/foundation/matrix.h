// Dense real matrix and oriented vector, the value types behind every model of
// the library (generators, subgenerators, D0/D1 of arrival processes, joint
// moment tables, ARMA work matrices).
//
// Matrix: r x c doubles, indexes from 0. The entries are kept in one contiguous
// row-major block; operator[] gives a row view (MatrixRow) that behaves like a
// list of doubles of fixed length. Every index or shape error throws
// Exception("matrix", ...) with "Invalid row or col index." or the message of
// the operation; a failed operation leaves the matrix unchanged. Entries are
// compared exactly (no tolerance). A 0 x 0 matrix exists (default constructor),
// but results built with the sized constructor never have a zero dimension.
//
// Vector: a row (1 x n) or column (n x 1) vector held as a Matrix and an
// orientation flag; entry i is (0, i) of a row and (i, 0) of a column.
#ifndef TARVEX_MATRIX_H
#define TARVEX_MATRIX_H

#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/misc_string.h"

namespace tarvex {

// Fill of a sized matrix; any other value gives zeros.
enum MatrixType { MATRIX_ZERO = 0, MATRIX_ONE = 1, MATRIX_IDENTITY = 2 };

// Shape of a matrix built from one list of n values; any value other than
// row and column gives the diagonal form.
enum MatrixStructure { STRUCTURE_ROW = 0, STRUCTURE_COLUMN = 1, STRUCTURE_DIAGONAL = 2 };

// Fill of a sized vector; any other value gives zeros.
enum VectorType { VECTOR_ZERO = 0, VECTOR_ONE = 1 };

template <class T>
T max(T a, T b) {
    return (b > a) ? b : a;
}

template <class T>
T min(T a, T b) {
    return (b > a) ? a : b;
}

// Every element followed by one blank; an empty list gives "".
template <class T>
std::string toString(std::vector<T> list) {
    std::stringstream ss;
    for (const T& x : list) ss << x << " ";
    return ss.str();
}

namespace detail {
[[noreturn]] void throwMatrixIndexError(int line);
// Checks a signed or unsigned index against a bound (throws for negatives).
template <class I>
inline unsigned checkedIndex(I i, unsigned bound, int line) {
    static_assert(std::is_integral<I>::value, "index must be an integer");
    if (std::is_signed<I>::value && i < I(0)) throwMatrixIndexError(line);
    if (static_cast<unsigned long long>(i) >= bound) throwMatrixIndexError(line);
    return static_cast<unsigned>(i);
}
}  // namespace detail

class ConstMatrixRow;

// Writable view of one row of a Matrix: a fixed-length list of doubles.
// Valid while the matrix is alive and not resized. Assigning a list (or
// another row) copies its values; the length must match.
class MatrixRow {
public:
    MatrixRow(double* data, unsigned n) : data_(data), n_(n) {}
    MatrixRow(const MatrixRow&) = default;
    MatrixRow& operator=(const MatrixRow& other);
    MatrixRow& operator=(const ConstMatrixRow& other);
    MatrixRow& operator=(const std::vector<double>& values);

    template <class I>
    double& operator[](I j) const {
        return data_[detail::checkedIndex(j, n_, __LINE__)];
    }
    template <class I>
    double& at(I j) const {
        return data_[detail::checkedIndex(j, n_, __LINE__)];
    }
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    double* data() const { return data_; }
    double* begin() const { return data_; }
    double* end() const { return data_ + n_; }
    operator std::vector<double>() const { return std::vector<double>(data_, data_ + n_); }

private:
    double* data_;
    unsigned n_;
};

// Read-only view of one row of a Matrix.
class ConstMatrixRow {
public:
    ConstMatrixRow(const double* data, unsigned n) : data_(data), n_(n) {}
    ConstMatrixRow(const MatrixRow& r) : data_(r.data()), n_(static_cast<unsigned>(r.size())) {}

    template <class I>
    const double& operator[](I j) const {
        return data_[detail::checkedIndex(j, n_, __LINE__)];
    }
    template <class I>
    const double& at(I j) const {
        return data_[detail::checkedIndex(j, n_, __LINE__)];
    }
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    const double* data() const { return data_; }
    const double* begin() const { return data_; }
    const double* end() const { return data_ + n_; }
    operator std::vector<double>() const { return std::vector<double>(data_, data_ + n_); }

private:
    const double* data_;
    unsigned n_;
};

class Matrix {
public:
    // 0 x 0.
    Matrix();
    // rows x cols filled as type says; zero dimension: "Invalid value for
    // number of rows or cols."; identity of a non-square shape: "Cannot create
    // identity matrix.".
    // Explicit, so that a braced list of numbers (Matrix m = {1, 2}) never
    // builds a zero matrix of that size by accident.
    explicit Matrix(unsigned rows, unsigned cols, MatrixType type = MATRIX_ZERO);
    // The fill given as a plain integer (Matrix(k, k, 0)). A template, so that
    // braced lists of rows never pick it.
    template <class T, typename std::enable_if<std::is_integral<T>::value, int>::type = 0>
    explicit Matrix(unsigned rows, unsigned cols, T type)
        : Matrix(rows, cols, static_cast<MatrixType>(static_cast<int>(type))) {}
    // The rows as given; rows of unequal length: "Not a matrix."; {} is 0 x 0.
    Matrix(std::vector<std::vector<double> > rows);
    // The same from a braced list of rows: Matrix({{1, 2}, {3, 4}}).
    Matrix(std::initializer_list<std::initializer_list<double> > rows);
    // values.size() must be rows * cols ("Invalid matrix dimensions."); rowwise
    // fills row by row, otherwise column by column.
    Matrix(std::vector<double> values, unsigned rows, unsigned cols, bool rowwise);
    // One row, one column, or the values on the diagonal.
    Matrix(std::vector<double> values, MatrixStructure structure);
    // Text form: lines separated by newlines, entries by blanks.
    explicit Matrix(std::string text);

    Matrix(const Matrix&) = default;
    Matrix(Matrix&&) noexcept = default;
    Matrix& operator=(const Matrix&) = default;
    Matrix& operator=(Matrix&&) noexcept = default;

    // Size, content and tests.
    unsigned getNumberRows() const { return rows_; }
    unsigned getNumberCols() const { return cols_; }
    unsigned getNumberEntries() const { return rows_ * cols_; }
    double getLargestValue() const;
    double getSmallestValue() const;
    double getLargestValueAbs() const;
    double getSmallestValueAbs() const;
    double getLargestValueDiag() const;
    double getLargestValueAbsDiag() const;
    double getRowSum(unsigned i) const;
    Matrix getRowSums() const;
    double getSum() const;
    bool isLowerTriangular() const;
    bool isUpperTriangular() const;
    bool isSubgeneratorMatrix() const;

    // Element and block access.
    double getValue(unsigned i, unsigned j) const;
    void setValue(unsigned i, unsigned j, double v);
    void addValue(unsigned i, unsigned j, double v);
    double& operator()(unsigned i, unsigned j);
    double& operator()(int i, int j);
    const double& operator()(unsigned i, unsigned j) const;
    const double& operator()(int i, int j) const;
    // Any other pair of integer index types (size_t, long, mixed).
    template <class I, class J>
    double& operator()(I i, J j) {
        return data_[index(detail::checkedIndex(i, rows_, __LINE__), detail::checkedIndex(j, cols_, __LINE__))];
    }
    template <class I, class J>
    const double& operator()(I i, J j) const {
        return data_[index(detail::checkedIndex(i, rows_, __LINE__), detail::checkedIndex(j, cols_, __LINE__))];
    }
    MatrixRow operator[](unsigned i);
    MatrixRow operator[](int i);
    ConstMatrixRow operator[](unsigned i) const;
    ConstMatrixRow operator[](int i) const;
    template <class I>
    MatrixRow operator[](I i) {
        return MatrixRow(&data_[std::size_t(detail::checkedIndex(i, rows_, __LINE__)) * cols_], cols_);
    }
    template <class I>
    ConstMatrixRow operator[](I i) const {
        return ConstMatrixRow(&data_[std::size_t(detail::checkedIndex(i, rows_, __LINE__)) * cols_], cols_);
    }
    std::vector<double> getRow(unsigned i) const;
    std::vector<double> getCol(unsigned j) const;
    std::vector<double> getDiag() const;
    void setRow(unsigned i, const std::vector<double>& row);
    void setRow(unsigned i, const Matrix& m);
    // A braced list of values: setRow(0, {1, 2}) is the vector form.
    void setRow(unsigned i, std::initializer_list<double> row) { setRow(i, std::vector<double>(row)); }
    void setCol(unsigned j, const std::vector<double>& col);
    void setCol(unsigned j, const Matrix& m);
    void setCol(unsigned j, std::initializer_list<double> col) { setCol(j, std::vector<double>(col)); }
    void setDiag(const std::vector<double>& d);
    // Rows r1..r2 and columns c1..c2, bounds included.
    Matrix getSubmatrix(unsigned r1, unsigned r2, unsigned c1, unsigned c2) const;
    // Copies m with its top-left corner at (r, c).
    void setSubmatrix(unsigned r, unsigned c, const Matrix& m);
    // The overlapping top-left block keeps its values, new entries are 0.
    void resize(unsigned rows, unsigned cols);
    // Entries with |x| < eps become 0.
    void eliminateSmallValues(double eps);

    // Whole-matrix operations.
    // Each row: entries in general notation with `precision` significant
    // digits, each followed by a blank, then a newline.
    std::string toString(int precision = 6) const;
    // The same with DIGITS_EXACT: each entry in that notation where it reads
    // back as the entry, else in the shortest text that does
    // (exactNumberText), the text of a matrix in a model file.
    std::string toString(int precision, number_digits digits) const;
    Matrix transpose() const;
    // Gauss-Jordan inverse with partial pivoting: "Matrix cannot be inverted."
    // (not square) or "Singular matrix." from module misc_linalg.
    Matrix inverse() const;
    // Rows move down by one, row 0 becomes zeros, the last row is dropped.
    Matrix downshift() const;
    Matrix operator*(double s) const;
    Matrix operator/(double s) const;
    Matrix operator+(const Matrix& b) const;
    Matrix operator-(const Matrix& b) const;
    Matrix operator*(const Matrix& b) const;
    bool operator==(const Matrix& b) const;
    // Integer power of a square matrix by repeated multiplication; negative
    // powers use the inverse; non-square: "Operation not permitted.".
    Matrix operator^(int n) const;

private:
    std::size_t index(unsigned i, unsigned j) const { return std::size_t(i) * cols_ + j; }
    void checkIndex(unsigned i, unsigned j, int line) const;
    // out = a * b for operands of matching shapes and out sized rows(a) x cols(b).
    static void multiplyInto(const Matrix& a, const Matrix& b, Matrix& out);

    unsigned rows_ = 0;
    unsigned cols_ = 0;
    std::vector<double> data_;  // row-major, rows_ * cols_ entries
};

namespace detail {
// What Matrix(text) builds, read from a view of the text (no copy of it).
Matrix matrixFromText(std::string_view text);
}  // namespace detail

Matrix operator*(double s, const Matrix& m);
Matrix operator-(const Matrix& m);

class Vector {
public:
    // A column vector with no entries.
    Vector();
    // n zeros or ones as a row or a column; n = 0 throws "Invalid value for
    // number of rows or cols.".
    explicit Vector(unsigned n, bool isRow, VectorType type = VECTOR_ZERO);
    // The fill given as a plain integer (Vector(k, true, 0)).
    template <class T, typename std::enable_if<std::is_integral<T>::value, int>::type = 0>
    explicit Vector(unsigned n, bool isRow, T type)
        : Vector(n, isRow, static_cast<VectorType>(static_cast<int>(type))) {}
    Vector(std::vector<double> values, bool isRow);

    Vector(const Vector&) = default;
    Vector(Vector&&) noexcept = default;
    Vector& operator=(const Vector&) = default;
    Vector& operator=(Vector&&) noexcept = default;

    std::string toString(int precision = 6) const;
    std::string toString(int precision, number_digits digits) const;
    unsigned getNumberEntries() const { return matrix.getNumberEntries(); }
    bool isRowVector() const { return row_vector; }
    Matrix toMatrix() const { return matrix; }
    double getLargestValue() const { return matrix.getLargestValue(); }
    double getLargestValueAbs() const { return matrix.getLargestValueAbs(); }
    double getSmallestValue() const { return matrix.getSmallestValue(); }
    double getSmallestValueAbs() const { return matrix.getSmallestValueAbs(); }
    double getValue(unsigned i) const;
    void setValue(unsigned i, double v);
    void addValue(unsigned i, double v);
    double& operator()(unsigned i);
    double& operator()(int i);
    double& operator[](unsigned i);
    double& operator[](int i);
    const double& operator()(unsigned i) const;
    const double& operator()(int i) const;
    const double& operator[](unsigned i) const;
    const double& operator[](int i) const;
    // Any other integer index type (size_t, long, ...).
    template <class I>
    double& operator()(I i) {
        return row_vector ? matrix(0u, i) : matrix(i, 0u);
    }
    template <class I>
    const double& operator()(I i) const {
        return row_vector ? matrix(0u, i) : matrix(i, 0u);
    }
    template <class I>
    double& operator[](I i) {
        return (*this)(i);
    }
    template <class I>
    const double& operator[](I i) const {
        return (*this)(i);
    }
    void eliminateSmallValues(double eps) { matrix.eliminateSmallValues(eps); }
    double getSum() const;
    // Divides every entry by the sum (taken once); a zero sum is not refused.
    void normalize();
    std::vector<double> asVector() const;
    Vector transpose() const;
    // Writes v to entries i, i+1, ...; past the end: "Invalid vector index.".
    void setSubvector(unsigned i, const Vector& v);

    Vector operator+(double s) const;
    Vector operator*(double s) const;
    Vector operator/(double s) const;
    // Same orientation ("Cannot add vectors.") and same length ("Invalid row
    // or col index.") required.
    Vector operator+(const Vector& w) const;
    Vector operator-(const Vector& w) const;
    // Row times column (1 x 1) or column times row (outer product); the same
    // orientation twice throws "Cannot multiply vectors.".
    Matrix operator*(const Vector& w) const;
    // Vector times matrix, keeping the orientation of this vector.
    Vector operator*(const Matrix& m) const;
    bool operator==(const Vector& w) const;
    bool operator==(const Matrix& m) const;

private:
    friend Vector operator*(const Matrix& m, const Vector& v);

    Matrix matrix;
    bool row_vector;
};

Vector operator+(double s, const Vector& v);
Vector operator*(double s, const Vector& v);
Vector operator-(const Vector& v);
// Matrix times vector, keeping the orientation of v.
Vector operator*(const Matrix& m, const Vector& v);

}  // namespace tarvex

#endif
