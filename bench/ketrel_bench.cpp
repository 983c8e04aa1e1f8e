// The MAP fit to autocorrelations for an order-4 acyclic phase-type
// distribution and 20 lags: the whole fit (start simplex by 16 linear
// programs, then up to 10,000 objective evaluations), and one evaluation of
// the objective, against a reference evaluation that forms every power of
// the embedded matrix from scratch. Run by hand:
//   ketrel_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/matrix.h"
#include "mapfit/ketrel.h"
#include "process/cph.h"
#include "quiet_output.h"

namespace {

const unsigned kLags = 20;

// An acyclic distribution whose every phase has an exit (exit rates 1, 2, 3,
// 5), so that the feasible D1 form a polytope of full dimension, with the
// start vector (0.4, 0.3, 0.2, 0.1).
tarvex::Matrix aphD0() {
    return tarvex::Matrix({{-2, 1, 0, 0}, {0, -3, 1, 0}, {0, 0, -4, 1}, {0, 0, 0, -5}});
}
tarvex::Vector aphPi() { return tarvex::Vector(std::vector<double>{0.4, 0.3, 0.2, 0.1}, true); }

// Geometrically decaying targets 0.2 * 0.8^k.
std::vector<double> targets() {
    std::vector<double> acs;
    for (unsigned k = 1; k <= kLags; ++k) acs.push_back(0.2 * std::pow(0.8, k));
    return acs;
}

void BM_MapFitOrder4Lags20(benchmark::State& state) {
    const tarvex::Matrix D0 = aphD0();
    const tarvex::Vector pi = aphPi();
    const std::vector<double> acs = targets();
    for (auto _ : state) {
        benchutil::QuietOutput quiet;
        benchmark::DoNotOptimize(tarvex::nordace::nordace_fit_autocorrelation(D0, pi, acs));
    }
}
BENCHMARK(BM_MapFitOrder4Lags20)->Unit(benchmark::kMillisecond);

// A feasible interior candidate: the centroid of the start simplex (the
// renewal matrix alone would make the embedded matrix idempotent, and the
// power operator stops early on a fixed point).
std::vector<double> interiorCandidate() {
    benchutil::QuietOutput quiet;
    std::unique_ptr<tarvex::Matrix> pm(tarvex::nordace::nordace_construct_matrix_nm(aphD0(), aphPi()));
    const unsigned nn = pm->getNumberRows() - 1;
    std::vector<double> x(nn, 0.0);
    for (unsigned i = 0; i < nn; ++i) {
        for (unsigned j = 0; j <= nn; ++j) x[i] += (*pm)(i, j);
        x[i] /= nn + 1;
    }
    return x;
}

void BM_GoalOrder4Lags20(benchmark::State& state) {
    tarvex::nordace_fit_autocorrelation_cph = new tarvex::CPH(aphD0(), aphPi());
    tarvex::nordace_fit_autocorrelation_autocorr_trace = targets();
    tarvex::nordace_fit_autocorrelation_weights.assign(kLags, 1.0);
    const std::vector<double> x = interiorCandidate();
    for (auto _ : state) benchmark::DoNotOptimize(tarvex::nordace_fit_autocorrelation_goal_function(x));
    delete tarvex::nordace_fit_autocorrelation_cph;
    tarvex::nordace_fit_autocorrelation_cph = nullptr;
}
BENCHMARK(BM_GoalOrder4Lags20);

// Reference: the same objective with P^j = P ^ j for every lag (about
// K^2 / 2 products of n x n matrices per evaluation).
double goalFromScratch(const std::vector<double>& x, const tarvex::Matrix& T, const tarvex::Matrix& tau,
                       const std::vector<double>& acs) {
    const unsigned n = T.getNumberRows();
    const tarvex::Matrix D1(x, n, n, true);
    const tarvex::Matrix L = (-T).inverse();
    const tarvex::Matrix ones(n, 1u, tarvex::MATRIX_ONE);
    const tarvex::Matrix tauL = tau * L;
    const double lambda = 1.0 / (tauL * ones)(0u, 0u);
    const tarvex::Matrix W = tauL * (lambda * lambda);
    const tarvex::Matrix U = L * ones;
    const double d = 2.0 * lambda * lambda * (tauL * L * ones)(0u, 0u) - 1.0;
    const tarvex::Matrix P = L * D1;
    double value = 0.0;
    for (std::size_t k = 0; k < acs.size(); ++k) {
        const double rho = ((W * (P ^ static_cast<int>(k + 1)) * U)(0u, 0u) - 1.0) / d;
        value += std::fabs(rho - acs[k]);
    }
    return value;
}

void BM_GoalFromScratchPowersOrder4Lags20(benchmark::State& state) {
    const tarvex::Matrix T = aphD0();
    const tarvex::Matrix tau = aphPi().toMatrix();
    const std::vector<double> acs = targets();
    const std::vector<double> x = interiorCandidate();
    for (auto _ : state) benchmark::DoNotOptimize(goalFromScratch(x, T, tau, acs));
}
BENCHMARK(BM_GoalFromScratchPowersOrder4Lags20);

}  // namespace

BENCHMARK_MAIN();
