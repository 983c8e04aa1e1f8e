// Autocorrelations of the correlated phase-type processes, as computed by the
// models (quantiles formed once, corner probabilities shared, type-2 branch
// quantiles memoised) against the plain sums of the definitions (every joint
// probability through solveIntegral, every integrand point with its own
// quantiles). Both give the same numbers bit for bit.
//   CAPP: 20 lags of a CAPP whose marginal is a 10-phase series canonical
//         form (10 absorption paths, 55 joint probabilities per lag).
//   CHEP: 5 lags of a type-2 CHEP over a two-branch hyper-Erlang (3 double
//         integrals per lag).
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "arima.h"
#include "capp.h"
#include "capp_bench_util.h"
#include "cph.h"
#include "dist.h"
#include "misc_numerical.h"

namespace {

using benchutil::seriesForm;

tarvex::ARIMA* base() { return new tarvex::ARIMA({0.8, -0.1}, {0.3}, 0.0, 0.0, 1.0, 0.0, ""); }

void BM_CappAutocorrelations(benchmark::State& state) {
    tarvex::capp model(new tarvex::CPH(seriesForm()), base());
    for (auto _ : state) {
        std::vector<double> ac = model.getAutocorrelations(1, 20);
        benchmark::DoNotOptimize(ac.data());
    }
}
BENCHMARK(BM_CappAutocorrelations)->Unit(benchmark::kMicrosecond);

void BM_CappAutocorrelationsUncached(benchmark::State& state) {
    const tarvex::CPH marginal = seriesForm();
    std::vector<std::pair<double, tarvex::HypoExponential*> > paths = marginal.generatePaths();
    std::vector<double> means;
    for (const auto& p : paths) means.push_back(p.second->getProperties(0).mean);
    const double mean = marginal.getMoments(1, 1)[0];
    const double variance = marginal.getVariance();
    tarvex::ARIMA* b = base();
    b->setVariance(b->getVariance() / b->getAutocovariance(0));
    const unsigned n = static_cast<unsigned>(paths.size());
    for (auto _ : state) {
        const std::vector<double> rhos = b->getAutocorrelations(1, 20);
        std::vector<double> ac;
        for (double rho : rhos) {
            double E = 0.0;
            for (unsigned i = 0; i < n; ++i) {
                for (unsigned j = i + 1; j < n; ++j)
                    E = E + 2 * tarvex::capp::solveIntegral(paths, rho, i, j) * means[i] * means[j];
                E = E + means[i] * tarvex::capp::solveIntegral(paths, rho, i, i) * means[i];
            }
            ac.push_back((E - mean * mean) / variance);
        }
        benchmark::DoNotOptimize(ac.data());
    }
    delete b;
    for (auto& p : paths) delete p.second;
}
BENCHMARK(BM_CappAutocorrelationsUncached)->Unit(benchmark::kMicrosecond);

tarvex::HyperErlang* twoBranches() { return new tarvex::HyperErlang({2, 5}, {4.0, 1.5}, {0.6, 0.4}); }

void BM_ChepType2Autocorrelations(benchmark::State& state) {
    tarvex::chep model(twoBranches(), new tarvex::ARIMA({0.7}, {}, 0.0, 0.0, 1.0, 0.0, ""), tarvex::CHEP_TYPE_2);
    for (auto _ : state) {
        std::vector<double> ac = model.getAutocorrelations(1, 5);
        benchmark::DoNotOptimize(ac.data());
    }
}
BENCHMARK(BM_ChepType2Autocorrelations)->Unit(benchmark::kMillisecond);

void BM_ChepType2AutocorrelationsUncached(benchmark::State& state) {
    tarvex::HyperErlang* dist = twoBranches();
    dist->sortBranches();
    const tarvex::DistStats stats = dist->getProperties(0);
    const std::vector<double> p = dist->getProbabilities();
    tarvex::ARIMA b({0.7}, {}, 0.0, 0.0, 1.0, 0.0, "");
    auto integral = [](unsigned i, unsigned j) {
        tarvex::chep_compute_autocorrelation_double_integral_branch1 = i;
        tarvex::chep_compute_autocorrelation_double_integral_branch2 = j;
        return tarvex::RombergIteration(-10, 10, tarvex::chep_compute_autocorrelation_outer_integral, {}, 0.0001);
    };
    for (auto _ : state) {
        // Without a memo the integrand computes every quantile itself.
        tarvex::chep_compute_autocorrelation_double_integral_dist = dist;
        std::vector<double> ac;
        for (double rho : b.getAutocorrelations(1, 5)) {
            tarvex::chep_compute_autocorrelation_double_integral_acorr = rho;
            double E = 0.0;
            E = E + 2 * p[0] * p[1] * integral(0, 1);
            E = E + p[0] * p[0] * integral(0, 0);
            E = E + p[1] * p[1] * integral(1, 1);
            ac.push_back((E - stats.mean * stats.mean) / stats.variance);
        }
        benchmark::DoNotOptimize(ac.data());
    }
    delete dist;
}
BENCHMARK(BM_ChepType2AutocorrelationsUncached)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
