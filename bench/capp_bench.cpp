// Autocorrelations of the correlated phase-type processes, as computed by the
// models (quantiles formed once, corner probabilities shared, type-2 branch
// quantiles and inner integrals memoised) against the plain sums of the
// definitions (every joint probability through solveIntegral; for type 2 the
// memo switched off, so that every integrand point forms its own quantiles).
// Both give the same numbers bit for bit.
//   CAPP: 20 lags of a CAPP whose marginal is a 10-phase series canonical
//         form (10 absorption paths, 55 joint probabilities per lag).
//   CHEP: 5 lags of a type-2 CHEP over a two-branch hyper-Erlang (3 double
//         integrals per lag).
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "capp_bench_util.h"
#include "correlated/arima.h"
#include "correlated/arta.h"
#include "correlated/capp.h"
#include "process/cph.h"
#include "process/dist.h"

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
    // Without the memo the integrands compute every quantile and inner
    // integral themselves.
    const tarvex::ARTAMemoSetting off(false);
    tarvex::chep model(twoBranches(), new tarvex::ARIMA({0.7}, {}, 0.0, 0.0, 1.0, 0.0, ""), tarvex::CHEP_TYPE_2);
    for (auto _ : state) {
        std::vector<double> ac = model.getAutocorrelations(1, 5);
        benchmark::DoNotOptimize(ac.data());
    }
}
BENCHMARK(BM_ChepType2AutocorrelationsUncached)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
