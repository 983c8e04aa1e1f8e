// Densities of the phase-type families as the likelihood of a trace and the
// distribution plots evaluate them: once per point.
#include <benchmark/benchmark.h>

#include <vector>

#include "process/dist.h"

namespace {

// Three branches of 1, 5 and 40 phases.
void BM_HyperErlangPdf(benchmark::State& state) {
    const std::vector<unsigned> k = {1, 5, 40};
    const std::vector<double> r = {0.5, 3.0, 20.0}, p = {0.2, 0.5, 0.3};
    double x = 0.0;
    for (auto _ : state) {
        x = x > 5.0 ? 0.01 : x + 0.01;
        benchmark::DoNotOptimize(tarvex::HyperErlang::hyper_erlang_pdf(x, k, r, p));
    }
}

// n distinct rates: the partial fractions, O(n^2) per point.
void BM_HypoPdfDistinct(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<double> rates;
    for (int i = 0; i < n; ++i) rates.push_back(1.0 + i);
    double x = 0.0;
    for (auto _ : state) {
        x = x > 5.0 ? 0.05 : x + 0.05;
        benchmark::DoNotOptimize(tarvex::HypoExponential::hypo_exponential_pdf(x, rates));
    }
}

// n equal rates of 2 at about the mean: the uniformisation sum, O(n q x).
void BM_HypoPdfEqual(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> rates(n, 2.0);
    const double x = n / 2.0;
    for (auto _ : state) benchmark::DoNotOptimize(tarvex::HypoExponential::hypo_exponential_pdf(x, rates));
}

}  // namespace

BENCHMARK(BM_HyperErlangPdf);
BENCHMARK(BM_HypoPdfDistinct)->Arg(3)->Arg(20);
BENCHMARK(BM_HypoPdfEqual)->Arg(3)->Arg(20)->Arg(100);
BENCHMARK_MAIN();
