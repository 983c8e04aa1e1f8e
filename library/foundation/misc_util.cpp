#include "foundation/misc_util.h"

#include <cmath>
#include <limits>

#include "foundation/libtarvex_settings.h"
#include "foundation/misc_linalg.h"
#include "foundation/misc_math.h"

namespace tarvex {

namespace {

const char* const kModule = "misc_util";
const char* const kCannotNormalize = "Cannot normalize steady state vector.";

// Entries of the computed vector in (-kCleanUp, 0) are rounding noise and
// become 0; larger negative entries stay.
const double kCleanUp = 1e-6;

}  // namespace

Matrix compute_steady_state_probability_vector(Matrix m, bool stochastic) {
    if (stochastic) m = m - Matrix(m.getNumberRows(), m.getNumberCols(), MATRIX_IDENTITY);
    m = m.transpose();
    std::vector<Matrix> svd = SingularValueDecomposition(m);
    const Matrix& V = svd[0];
    const Matrix& values = svd[1];
    const unsigned n = values.getNumberCols();

    // First index of the smallest singular value in magnitude.
    unsigned k = 0;
    for (unsigned i = 1; i < n; ++i)
        if (std::fabs(values(0u, i)) < std::fabs(values(0u, k))) k = i;

    std::vector<double> x = V.getCol(k);
    double s = 0.0, norm1 = 0.0;
    for (double xi : x) {
        s += xi;
        norm1 += std::fabs(xi);
    }
    // A sum that is 0 up to the rounding of the summation itself (entries of
    // both signs cancelling) cannot be scaled to a probability vector.
    const double roundingOfSum = x.size() * std::numeric_limits<double>::epsilon() * norm1;
    if (!std::isfinite(s) || std::fabs(s) <= roundingOfSum) throw Exception(kModule, __LINE__, kCannotNormalize);
    if (s != 1.0)
        for (double& xi : x) xi /= s;

    Matrix result(x, STRUCTURE_ROW);
    for (unsigned j = 0; j < n; ++j)
        if (result(0u, j) > -kCleanUp && result(0u, j) < 0.0) result(0u, j) = 0.0;
    return result;
}

Matrix compute_reduced_moments(Matrix m) {
    const unsigned rows = m.getNumberRows();
    const unsigned cols = m.getNumberCols();
    Matrix result(rows, cols, MATRIX_ZERO);
    for (unsigned i = 0; i < cols; ++i) result(0u, i) = m(0u, i) / fac(i);
    return result;
}

std::vector<double> compute_reduced_moments(std::vector<double> v) {
    return compute_reduced_moments(Matrix(v, STRUCTURE_ROW)).getRow(0);
}

}  // namespace tarvex
