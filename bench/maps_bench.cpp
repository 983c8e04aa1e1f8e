// Arrival-process hot paths for a 10-state MAP: the autocorrelations at lags
// 1 to 1,000 (one vector-matrix product per lag) and the log-likelihood of a
// 1-million-value trace (one uniformisation per value). Run by hand:
//   maps_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "foundation/matrix.h"
#include "process/maps.h"
#include "process/trace.h"

namespace {

// A proper 10-state MAP with random rates: off-diagonal D0 rates in [0, 1),
// D1 rates in [0, 2), the diagonal closing every row of D0 + D1.
tarvex::MAP& tenStateMap() {
    static std::unique_ptr<tarvex::MAP> map;
    if (map) return *map;
    const unsigned n = 10;
    std::mt19937_64 gen(2024);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    tarvex::Matrix d0(n, n, tarvex::MATRIX_ZERO), d1(n, n, tarvex::MATRIX_ZERO);
    for (unsigned i = 0; i < n; ++i) {
        double out = 0.0;
        for (unsigned j = 0; j < n; ++j) {
            if (j != i) {
                d0(i, j) = u(gen);
                out += d0(i, j);
            }
            d1(i, j) = 2.0 * u(gen);
            out += d1(i, j);
        }
        d0(i, i) = -out;
    }
    map.reset(new tarvex::MAP(d0, d1));
    return *map;
}

// A trace of one million inter-arrival times drawn from the MAP itself.
tarvex::Trace& millionValues() {
    static std::unique_ptr<tarvex::Trace> trace;
    if (!trace) trace.reset(tenStateMap().simulate(1, 1000000, 0, 7));
    return *trace;
}

void BM_Autocorrelations1000(benchmark::State& state) {
    tarvex::MAP& map = tenStateMap();
    for (auto _ : state) {
        std::vector<double> ac = map.getAutocorrelations(1, 1000);
        benchmark::DoNotOptimize(ac.data());
    }
    state.counters["lags"] = 1000;
}
BENCHMARK(BM_Autocorrelations1000)->Unit(benchmark::kMicrosecond);

void BM_LikelihoodMillionValues(benchmark::State& state) {
    tarvex::MAP& map = tenStateMap();
    tarvex::Trace& trace = millionValues();
    for (auto _ : state) {
        double ll = map.computeLikelihood(&trace);
        benchmark::DoNotOptimize(ll);
    }
    state.counters["values/s"] =
        benchmark::Counter(static_cast<double>(trace.getSize()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LikelihoodMillionValues)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
