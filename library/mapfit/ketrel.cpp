#include "mapfit/ketrel.h"

#include <cmath>
#include <memory>
#include <utility>

#include "foundation/libtarvex_settings.h"
#include "foundation/misc_optim.h"
#include "foundation/misc_optim_simplex.h"
#include "process/maps.h"

namespace tarvex {

CPH* nordace_fit_autocorrelation_cph = nullptr;
std::vector<double> nordace_fit_autocorrelation_weights;
std::vector<double> nordace_fit_autocorrelation_autocorr_trace;

namespace {

const char* const kModule = "ketrel";
const char* const kDimensions = "Different dimensions for weights and lags.";
const char* const kNoData = "No distribution given for the autocorrelation fit.";
const char* const kNotValid = "The fitted matrices are no valid MAP.";

// Factor of the penalties on infeasible candidates: far above any change of
// the weighted deviations that an infeasible step could buy, so the penalties
// are exact and the minimum lies in the feasible set.
const double kPenalty = 1e6;
// Negative entries of the fitted D1 down to this size are rounding of the
// search at a face of the feasible set and become 0.
const double kRoundingNegative = 1e-9;

// Frees the objective's distribution and clears its lists, also when an
// exception leaves the fit.
void clearGoalData() {
    delete nordace_fit_autocorrelation_cph;
    nordace_fit_autocorrelation_cph = nullptr;
    nordace_fit_autocorrelation_weights.clear();
    nordace_fit_autocorrelation_autocorr_trace.clear();
}

struct GoalDataScope {
    GoalDataScope(const Matrix& D0, const Vector& pi, const std::vector<double>& weights,
                  const std::vector<double>& acs) {
        clearGoalData();
        nordace_fit_autocorrelation_cph = new CPH(D0, pi);
        nordace_fit_autocorrelation_weights = weights;
        nordace_fit_autocorrelation_autocorr_trace = acs;
    }
    ~GoalDataScope() { clearGoalData(); }
    GoalDataScope(const GoalDataScope&) = delete;
    GoalDataScope& operator=(const GoalDataScope&) = delete;
};

// out = a b for row-major m x m blocks, in the order of the matrix product:
// out(i, j) accumulates a(i, k) b(k, j) over k = 0 .. m-1 from 0.
void multiplySquare(const double* a, const double* b, double* out, unsigned m) {
    for (unsigned i = 0; i < m; ++i) {
        double* o = out + static_cast<std::size_t>(i) * m;
        for (unsigned j = 0; j < m; ++j) o[j] = 0.0;
        const double* ai = a + static_cast<std::size_t>(i) * m;
        for (unsigned k = 0; k < m; ++k) {
            const double aik = ai[k];
            const double* bk = b + static_cast<std::size_t>(k) * m;
            for (unsigned j = 0; j < m; ++j) o[j] += aik * bk[j];
        }
    }
}

}  // namespace

double nordace_fit_autocorrelation_goal_function(std::vector<double> x) {
    if (nordace_fit_autocorrelation_cph == nullptr) throw Exception(kModule, __LINE__, kNoData);
    const std::vector<double>& weights = nordace_fit_autocorrelation_weights;
    const std::vector<double>& acs = nordace_fit_autocorrelation_autocorr_trace;
    // One weight per target is needed; further weights are not read.
    if (weights.size() < acs.size()) throw Exception(kModule, __LINE__, kDimensions);

    // D1 is the n x n matrix of the first n^2 entries, n = floor(sqrt(size)).
    unsigned n = static_cast<unsigned>(std::sqrt(static_cast<double>(x.size())));
    while (n > 0 && std::size_t(n) * n > x.size()) --n;
    while ((std::size_t(n) + 1) * (n + 1) <= x.size()) ++n;
    x.resize(std::size_t(n) * n);
    const Matrix D1(std::move(x), n, n, true);

    const Matrix T = nordace_fit_autocorrelation_cph->getT();
    const Matrix tau = nordace_fit_autocorrelation_cph->getTau().toMatrix();
    const Matrix L = (-T).inverse();
    const Matrix ones(T.getNumberRows(), 1u, MATRIX_ONE);

    const Matrix tauL = tau * L;
    const double lambda = 1.0 / (tauL * ones)(0u, 0u);
    const Matrix W = tauL * (lambda * lambda);
    const Matrix U = L * ones;
    const double d = 2.0 * lambda * lambda * (tauL * L * ones)(0u, 0u) - 1.0;

    // rho_j = (W P^j U - 1) / d. P^j = P^(j-1) P, one product per lag into
    // reused storage; every entry sums its terms in the same order as the
    // matrix product, so P^j is bit for bit the power P ^ j.
    const Matrix P = L * D1;
    const unsigned m = P.getNumberRows();
    const double* p = &P(0u, 0u);
    const double* w = &W(0u, 0u);
    const double* u = &U(0u, 0u);
    std::vector<double> power(p, p + static_cast<std::size_t>(m) * m);
    std::vector<double> next(power.size());
    std::vector<double> wp(m);
    double value = 0.0;
    for (std::size_t k = 0; k < acs.size(); ++k) {
        if (k > 0) {
            multiplySquare(power.data(), p, next.data(), m);
            power.swap(next);
        }
        // (W P^j) U, each product summed over increasing indexes from 0.
        for (unsigned j = 0; j < m; ++j) wp[j] = 0.0;
        for (unsigned i = 0; i < m; ++i) {
            const double wi = w[i];
            const double* row = power.data() + static_cast<std::size_t>(i) * m;
            for (unsigned j = 0; j < m; ++j) wp[j] += wi * row[j];
        }
        double wpu = 0.0;
        for (unsigned i = 0; i < m; ++i) wpu += wp[i] * u[i];
        const double rho = (wpu - 1.0) / d;
        value += weights[k] * std::fabs(rho - acs[k]);
    }

    double negative = 0.0;
    for (unsigned a = 0; a < D1.getNumberRows(); ++a)
        for (unsigned b = 0; b < D1.getNumberCols(); ++b)
            if (D1(a, b) < 0) negative += std::fabs(D1(a, b));

    const Matrix generator = T + D1;
    double rowSums = 0.0;
    for (unsigned a = 0; a < generator.getNumberRows(); ++a) rowSums += std::fabs(generator.getRowSum(a));

    const Matrix stationary = tauL * D1;
    double deviation = 0.0;
    for (unsigned b = 0; b < stationary.getNumberCols(); ++b)
        deviation += std::fabs(stationary(0u, b) - tau(0u, b));

    return value + kPenalty * negative + kPenalty * rowSums + kPenalty * deviation;
}

namespace nordace {

map_markovian_rep nordace_fit_autocorrelation(Matrix D0, Vector pi, std::vector<double> acs) {
    std::vector<double> weights(acs.size(), 1.0);
    return nordace_fit_autocorrelation(std::move(D0), std::move(pi), std::move(acs), std::move(weights));
}

map_markovian_rep nordace_fit_autocorrelation(Matrix D0, Vector pi, std::vector<double> acs,
                                              std::vector<double> weights) {
    if (weights.size() != acs.size()) throw Exception(kModule, __LINE__, kDimensions);

    std::unique_ptr<Matrix> pm(nordace_construct_matrix_nm(D0, pi));
    libtarvex_debugmsg(kModule, __LINE__, "Matrix pm:");
    libtarvex_debugmsg(kModule, __LINE__, pm->toString(10));

    const unsigned n = D0.getNumberRows();
    std::vector<double> x(static_cast<std::size_t>(n) * n, 0.0);
    {
        GoalDataScope data(D0, pi, weights, acs);
        double fmin = 0.0;
        int fail = 0;
        int fncount = 0;
        nmmin(*pm, &x, &fmin, nordace_fit_autocorrelation_goal_function, &fail, &fncount, kFitSearchSettings);
    }
    pm.reset();

    Matrix D1(std::move(x), n, n, true);
    for (unsigned a = 0; a < n; ++a)
        for (unsigned b = 0; b < n; ++b)
            if (D1(a, b) < 0 && D1(a, b) > -kRoundingNegative) D1(a, b) = 0.0;
    if (!MAP::valid_map(D0, D1)) libtarvex_warning(kModule, __LINE__, kNotValid);
    return create_map_markovian_rep(std::move(D0), std::move(D1));
}

renewal_only_reason nordace_renewal_only(const Matrix& D0, const Vector& pi) {
    const unsigned n = D0.getNumberRows();
    renewal_only_reason reason;
    if (n == 0 || D0.getNumberCols() != n || pi.getNumberEntries() != n) return reason;

    // The phases entered: the starts, then along the rates of D0 from them.
    std::vector<char> entered(n, 0);
    std::vector<unsigned> pending;
    std::vector<unsigned> starts;
    for (unsigned b = 0; b < n; ++b)
        if (pi[b] > kRenewalShare) {
            starts.push_back(b);
            entered[b] = 1;
            pending.push_back(b);
        }
    while (!pending.empty()) {
        const unsigned a = pending.back();
        pending.pop_back();
        const double out = std::fabs(D0(a, a));
        for (unsigned b = 0; b < n; ++b)
            if (b != a && !entered[b] && D0(a, b) > kRenewalShare * out) {
                entered[b] = 1;
                pending.push_back(b);
            }
    }
    std::vector<unsigned> ends;
    for (unsigned a = 0; a < n; ++a)
        if (entered[a] && -D0.getRowSum(a) > kRenewalShare * std::fabs(D0(a, a))) ends.push_back(a);

    if (ends.size() == 1) {
        reason.side = renewal_only_reason::ONE_END;
        reason.phase = ends[0];
    } else if (starts.size() == 1 && !ends.empty()) {
        reason.side = renewal_only_reason::ONE_START;
        reason.phase = starts[0];
    }
    return reason;
}

Matrix* nordace_construct_matrix_nm(Matrix D0, Vector pi) {
    // The renewal process of the distribution: every arrival restarts the
    // chain from pi, so D1 = e pi with the exit rates e.
    const Matrix e = -D0.getRowSums();
    const Matrix M0 = e * pi.toMatrix();
    return nordace_construct_matrix_nm(std::move(D0), std::move(pi), M0);
}

Matrix* nordace_construct_matrix_nm(Matrix D0, Vector pi, Matrix M0) {
    const unsigned n = D0.getNumberRows();
    const unsigned nn = n * n;
    std::unique_ptr<Matrix> pm(new Matrix(nn + 1, nn + 2, MATRIX_ZERO));
    for (unsigned a = 0; a < n; ++a)
        for (unsigned b = 0; b < n; ++b) (*pm)(a * n + b, 0u) = M0(a, b);

    const Matrix minusD0 = -D0;
    const Matrix e = minusD0 * Matrix(n, 1u, MATRIX_ONE);
    const Matrix v = pi.toMatrix() * minusD0.inverse();

    // The feasible set: D1 >= 0 with row sums e (the rows of D0 + D1 sum to
    // 0), and v D1 = pi (pi stays stationary at arrivals).
    std::vector<simplex_constraint> constraints;
    constraints.reserve(2 * n);
    for (unsigned a = 0; a < n; ++a) {
        simplex_constraint row{0, std::vector<double>(nn, 0.0), e(a, 0u)};
        for (unsigned b = 0; b < n; ++b) row.coefficients[a * n + b] = 1.0;
        constraints.push_back(std::move(row));
    }
    for (unsigned b = 0; b < n; ++b) {
        simplex_constraint col{0, std::vector<double>(nn, 0.0), pi[b]};
        for (unsigned a = 0; a < n; ++a) col.coefficients[a * n + b] = v(0u, a);
        constraints.push_back(std::move(col));
    }

    // One vertex per entry of D1: the feasible point where that entry is largest.
    for (unsigned j = 0; j < n; ++j) {
        for (unsigned k = 0; k < n; ++k) {
            const unsigned c = 1 + j * n + k;
            std::vector<double> objective(nn, 0.0);
            objective[j * n + k] = 1.0;
            const std::pair<std::vector<double>, double> solution = simplex_solve(constraints, objective, false);
            for (unsigned i = 0; i < nn; ++i) (*pm)(i, c) = solution.first[i];
        }
    }
    return pm.release();
}

}  // namespace nordace
}  // namespace tarvex
