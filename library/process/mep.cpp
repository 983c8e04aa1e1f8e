/*
 * Keeps the two rate matrices D0 and D1 of a process and derives every statistic from the chain
 * embedded at arrivals: (-D0)^-1, P = (-D0)^-1 D1 and its stationary row vector pi_e. Each load
 * from INI or XML parses both matrices, checks their shapes, and only then replaces D0 and D1 and
 * increments matrixRevision, which MAP compares against to notice replaced matrices. Moments and
 * the variance go through a CPH built from (pi_e, D0), while joint moments and autocorrelations
 * advance row and column vectors one product per order or lag. The distribution, likelihood and
 * random-variate members throw here and are left to derived classes.
 */
#include "process/mep.h"

#include <cmath>
#include <sstream>
#include <utility>

#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/misc_math.h"
#include "foundation/misc_string.h"
#include "foundation/misc_util.h"
#include "process/cph.h"

namespace tarvex {

namespace {

const char* const kModule = "mep";
const char* const kUnsupportedFormat = "Unsupported format!";
const char* const kNotMepOrMap = "Not a MEP or MAP.";
const char* const kNotMapMep = "Not a MAP/MEP.";
const char* const kNotValidDescription = "Not a valid MAP/MEP description.";
const char* const kMarkedMap = "A marked MAP cannot be read as a MAP/MEP.";
const char* const kOutputFormat = "Output format not supported by MEPs.";

// The matrices read from a file must describe a process at all: D0 square
// with at least one row, D1 of the same shape.
void checkShapes(const Matrix& d0, const Matrix& d1) {
    // A 0 x 0 pair would pass the shape comparisons, so an empty D0 is refused first.
    if (d0.getNumberRows() == 0 || d0.getNumberRows() != d0.getNumberCols() ||
        d1.getNumberRows() != d0.getNumberRows() || d1.getNumberCols() != d0.getNumberCols())
        throw Exception(kModule, __LINE__, kMsgInvalidD0D1Dimensions);
}

// The quantities every statistic of the process starts from.
struct Embedded {
    Matrix inv;  // (-D0)^-1
    Matrix P;    // (-D0)^-1 D1
    Matrix pi;   // stationary 1 x n row vector of P
};

// Shapes are checked before the inverse is taken, so mismatched matrices are refused with the
// dimensions message rather than failing inside the products.
Embedded embedded(const Matrix& d0, const Matrix& d1) {
    checkShapes(d0, d1);
    Embedded e;
    e.inv = (-d0).inverse();
    e.P = e.inv * d1;
    e.pi = compute_steady_state_probability_vector(e.P, true);
    return e;
}

// out = v m for a row v of length n and an n x n matrix m; out must not be v.
void rowTimes(const std::vector<double>& v, const Matrix& m, std::vector<double>& out) {
    const std::size_t n = v.size();
    // Clearing out before reading v is why the two must not alias: v would be zeroed before use.
    out.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double vi = v[i];
        // Row i is read through a pointer to its first entry, so this relies on the entries of a
        // row lying next to each other.
        const double* row = &m(i, 0u);
        for (std::size_t j = 0; j < n; ++j) out[j] += vi * row[j];
    }
}

// out = m c for an n x n matrix m and a column c of length n.
void timesColumn(const Matrix& m, const std::vector<double>& c, std::vector<double>& out) {
    const std::size_t n = c.size();
    out.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double* row = &m(i, 0u);
        double s = 0.0;
        for (std::size_t j = 0; j < n; ++j) s += row[j] * c[j];
        out[i] = s;
    }
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

}  // namespace

// All the other constructors delegate here; keyword is the value written as "model = ..." in the
// INI form, "mep" here and "map" for MAP.
MEP::MEP(process_type kind, std::string name, std::string keyword, Matrix d0, Matrix d1)
    : Process(kind, std::move(name)), D0(std::move(d0)), D1(std::move(d1)), modelKeyword(std::move(keyword)) {}

MEP::MEP(Matrix d0, Matrix d1) : MEP(PROCESS_MEP, "MEP", "mep", std::move(d0), std::move(d1)) {}

MEP::MEP(std::string file, format f) : MEP(PROCESS_MEP, "MEP", "mep") { load(file, f); }

MEP::MEP(Config* config) : MEP(PROCESS_MEP, "MEP", "mep") { load(config); }

MEP::MEP(XMLConfig* config) : MEP(PROCESS_MEP, "MEP", "mep") { load(config); }

MEP::~MEP() {}

// For example, a process named MEP of order 3 is described as "MEP(3)".
std::string MEP::getProcessDescription() { return typeName + "(" + tarvex::toString(getOrder()) + ")"; }

void MEP::load(std::string file, format f) {
    loadModelFile(file, f, kModule, kUnsupportedFormat, [this](Config* c) { load(c); },
                  [this](XMLConfig* x) { load(x); });
}

void MEP::load(Config* config) {
    // The model key is optional, and either "mep" or "map" is accepted, so a file written by a MAP
    // can be loaded into an MEP and the other way round.
    if (config->existsKey("model")) {
        const std::string model = config->getValue("model");
        if (model != "mep" && model != "map") throw Exception(kModule, __LINE__, kNotMepOrMap);
    }
    Matrix d0 = modelMatrix(config->getValue("d0"), "D0");
    Matrix d1 = modelMatrix(config->getValue("d1"), "D1");
    checkShapes(d0, d1);
    // Both matrices are parsed and checked before either member changes, so a failed load keeps
    // the previous D0 and D1.
    D0 = std::move(d0);
    D1 = std::move(d1);
    // The new revision tells MAP to check its drawing structure again and to drop its kept grid.
    ++matrixRevision;
}

void MEP::load(XMLConfig* config) {
    XMLElement* element = xmlModelElement(config, "map");
    if (element == nullptr) throw Exception(kModule, __LINE__, kNotMapMep);
    // The order is that of d0; "states" is written for the reader's eye, and
    // d2 refuses the document below.
    warnXmlChildren(*element, {"d0", "d1"}, {"states", "d2"});
    XMLElement* d0 = element->getChildElement("d0");
    XMLElement* d1 = element->getChildElement("d1");
    if (d0 == nullptr || d1 == nullptr) throw Exception(kModule, __LINE__, kNotValidDescription);
    // A marked MAP (d0, d1, d2, ...) would be read as the improper MAP of its
    // first class only.
    if (element->getChildElement("d2") != nullptr) throw Exception(kModule, __LINE__, kMarkedMap);
    Matrix m0 = xmlSquareMatrix(*d0);
    Matrix m1 = xmlSquareMatrix(*d1);
    checkShapes(m0, m1);
    D0 = std::move(m0);
    D1 = std::move(m1);
    ++matrixRevision;
}

void MEP::save(std::string file, format f) { saveModelFile(file, f, kModule); }

std::string MEP::toString(format f) {
    std::ostringstream out;
    if (f == FORMAT_INI) {
        out << "model = " << modelKeyword << "\n";
        out << "D0 = " << D0.toString(10, DIGITS_EXACT) << "\n";
        out << "D1 = " << D1.toString(10, DIGITS_EXACT) << "\n";
    } else if (f == FORMAT_XML) {
        out << "<map>\n";
        // The states element is written for readability only; load takes the order from d0.
        out << "<states>" << getOrder() << "</states>\n";
        out << "<d0>" << D0.toString(10, DIGITS_EXACT) << "\n";
        out << "</d0>\n";
        out << "<d1>" << D1.toString(10, DIGITS_EXACT) << "\n";
        out << "</d1>\n";
        out << "</map>\n";
    } else {
        throw Exception(kModule, __LINE__, kOutputFormat);
    }
    return out.str();
}

// Defaults are 5 moments, joint order 2 and 10 lags.
std::string MEP::getSummary() { return getSummary(5, 2, 10); }

std::string MEP::getSummary(unsigned int moments, unsigned int jointOrder, unsigned int lags) {
    std::ostringstream out;
    out << "Summary:\n" << std::string(25, '=') << "\n\n";
    out << "D0 = " << D0.toString(10) << "\n";
    out << "D1 = " << D1.toString(10) << "\n";
    out << "Matrix P = " << getP().toString(10) << "\n";
    out << "Steady-state vector: " << steady_state_vector().toString(10) << "\n";
    out << "Steady-state vector of P: " << steady_state_vector_embedded_dtmc().toString(10) << "\n";

    const std::vector<double> m = getMoments(0, moments);
    for (unsigned int i = 0; i < m.size(); ++i) out << "Moment " << i << ": " << m[i] << "\n";
    out << "Variance: " << getVariance() << "\n";

    // Joint order 0 asks for no joint moment at all.
    if (jointOrder >= 1) {
        const Matrix jm = getJointMoments(1, jointOrder);
        for (unsigned int a = 0; a < jm.getNumberRows(); ++a)
            for (unsigned int b = 0; b < jm.getNumberCols(); ++b)
                out << "Joint moment " << a + 1 << ", " << b + 1 << ": " << jm(a, b) << "\n";
    }

    // One pass over the lags gives the same values as one call per lag.
    if (lags >= 1) {
        const std::vector<double> ac = getAutocorrelations(1, lags);
        for (unsigned int k = 1; k <= lags; ++k) out << "Autocorrelation at lag " << k << ": " << ac[k - 1] << "\n";
    }
    return out.str();
}

std::vector<double> MEP::getMoments(unsigned int from, unsigned int to) const {
    // An empty or reversed range gives an empty vector, not an error.
    if (from > to) return std::vector<double>();
    const Matrix pi = steady_state_vector_embedded_dtmc();
    return CPH(D0, Vector(pi.getRow(0), true)).getMoments(from, to);
}

double MEP::getVariance() const {
    const Matrix pi = steady_state_vector_embedded_dtmc();
    return CPH(D0, Vector(pi.getRow(0), true)).getVariance();
}

Matrix MEP::getJointMoments(unsigned int from, unsigned int to) const {
    // Sizing the table refuses to = 0.
    Matrix K(to, to, MATRIX_ZERO);
    if (from > to) throw Exception(kModule, __LINE__, kMsgInvalidJointMomentsRange);

    const Embedded e = embedded(D0, D1);
    const unsigned n = getOrder();

    // Rows pi_e (-D0)^-i P and columns (-D0)^-k 1, each power advanced by one
    // product per order.
    std::vector<std::vector<double> > rows(to), cols(to);
    // a starts as pi_e and c as the all-ones column; after step i, rows[i] is pi_e (-D0)^-(i+1) P
    // and cols[i] is (-D0)^-(i+1) 1.
    std::vector<double> a = e.pi.getRow(0), next;
    std::vector<double> c(n, 1.0);
    for (unsigned int i = 0; i < to; ++i) {
        rowTimes(a, e.inv, next);
        a.swap(next);
        rowTimes(a, e.P, rows[i]);
        timesColumn(e.inv, c, next);
        c.swap(next);
        cols[i] = c;
    }
    // Entry (i, k) is i! k! pi_e (-D0)^-i P (-D0)^-k 1; for to = 2 this fills a 2 x 2 table whose
    // entry (0, 0) is pi_e (-D0)^-1 P (-D0)^-1 1.
    for (unsigned int i = 1; i <= to; ++i)
        for (unsigned int k = 1; k <= to; ++k) K(i - 1, k - 1) = fac(i) * fac(k) * dot(rows[i - 1], cols[k - 1]);

    // For from = 0 the table is bordered by the ordinary moments: row 0 and column 0 both hold
    // m[0..to], and K fills the rest from (1, 1).
    if (from == 0) {
        const std::vector<double> m = getMoments(0, to);
        Matrix result(to + 1, to + 1, MATRIX_ZERO);
        for (unsigned int i = 0; i <= to; ++i) {
            result(0u, i) = m[i];
            result(i, 0u) = m[i];
        }
        result.setSubmatrix(1, 1, K);
        return result;
    }
    if (from == 1) return K;
    // The zero-based indices from-1 and to-1 stand for orders from and to.
    return K.getSubmatrix(from - 1, to - 1, from - 1, to - 1);
}

std::vector<double> MEP::getAutocorrelations(unsigned int from, unsigned int to) const {
    std::vector<double> result;
    if (from > to) return result;
    // Lag 0 is 1 by definition and is produced without touching the matrices, so from = to = 0
    // gives {1} even for an empty model.
    if (from == 0) {
        result.push_back(1.0);
        from = 1;
        if (to == 0) return result;
    }
    result.reserve(result.size() + (to - from + 1));

    const Embedded e = embedded(D0, D1);
    const unsigned n = getOrder();

    // y = (-D0)^-1 1, x0 = pi_e (-D0)^-1.
    std::vector<double> y;
    timesColumn(e.inv, std::vector<double>(n, 1.0), y);
    std::vector<double> x;
    rowTimes(e.pi.getRow(0), e.inv, x);
    // r is the reciprocal of pi_e (-D0)^-1 1, and lambda is r times pi_e (-D0)^-1 D1 1.
    const double r = 1.0 / dot(e.pi.getRow(0), y);
    const Matrix rates = D1.getRowSums();
    const double lambda = r * dot(x, rates.getCol(0));
    const double lambda2 = lambda * lambda;
    // pi_e (-D0)^-2 1 = x0 y.
    const double denominator = 2.0 * lambda2 * dot(x, y) - 1.0;

    // x = lambda^2 pi_e (-D0)^-1 P^k, advanced by one product per lag.
    for (double& xi : x) xi *= lambda2;
    std::vector<double> next;
    // The powers of P always start at lag 1, so lags below from still cost one product each but
    // give no entry; from = 3, to = 4 advances four times and returns two values.
    for (unsigned long k = 1; k <= to; ++k) {
        rowTimes(x, e.P, next);
        x.swap(next);
        if (k >= from) result.push_back((dot(x, y) - 1.0) / denominator);
    }
    return result;
}

// MAP overrides each of these seven members, so a plain MEP can give moments and correlations but
// neither distribution values, a likelihood nor variates.
Distribution MEP::computeDistribution(double, double) { throw Exception(kModule, __LINE__, kMsgNotImplementedBang); }

double MEP::evalCDF(double) { throw Exception(kModule, __LINE__, kMsgNotImplementedBang); }

double MEP::evalCCDF(double) { throw Exception(kModule, __LINE__, kMsgNotImplementedBang); }

double MEP::evalPDF(double) { throw Exception(kModule, __LINE__, kMsgNotImplementedBang); }

double MEP::computeLikelihood(Trace*) { throw Exception(kModule, __LINE__, kMsgNotImplemented); }

void MEP::initRandomNumberGeneration(unsigned int) { throw Exception(kModule, __LINE__, kMsgNotImplemented); }

double MEP::getNextRandomVariate() { throw Exception(kModule, __LINE__, kMsgNotImplemented); }

// Both getters return the matrices by value, so changing the result leaves the process unchanged.
Matrix MEP::getD0() const { return D0; }

Matrix MEP::getD1() const { return D1; }

// P is rebuilt from an inverse on every call, and so is pi_e below; the summary, for one, calls
// both several times.
Matrix MEP::getP() const { return ((-D0) ^ (-1)) * D1; }

unsigned int MEP::getOrder() const { return D0.getNumberRows(); }

Matrix MEP::steady_state_vector_embedded_dtmc() const { return compute_steady_state_probability_vector(getP(), true); }

// The stationary vector of the generator D0 + D1, as opposed to that of P at arrivals above.
Matrix MEP::steady_state_vector() const { return compute_steady_state_probability_vector(D0 + D1, false); }

}  // namespace tarvex
