// Cost of the normal and bivariate normal probabilities on the paths that call
// them inside integrals and fits (CAPP/CHEP path probabilities, ARTA integrands).
#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/misc_numerical.h"
#include "foundation/misc_numerical_dist.h"

namespace {

void BM_Mvbvn(benchmark::State& state) {
    const double r = static_cast<double>(state.range(0)) / 100.0;
    const std::vector<double> lower = {-0.4, -1.0};
    const std::vector<double> upper = {0.9, 0.3};
    const std::vector<int> codes = {2, 2};
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarvex::mvbvn(lower, upper, codes, r));
    }
}
// One correlation per quadrature rule and for the expansion around |r| = 1.
BENCHMARK(BM_Mvbvn)->Arg(20)->Arg(50)->Arg(90)->Arg(97);

void BM_Alnorm(benchmark::State& state) {
    double x = -3.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarvex::as::alnorm(x, false));
        x = x > 3.0 ? -3.0 : x + 0.01;
    }
}
BENCHMARK(BM_Alnorm);

void BM_Ppnd16(benchmark::State& state) {
    double p = 0.001;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarvex::as::ppnd16(p));
        p = p > 0.998 ? 0.001 : p + 0.001;
    }
}
BENCHMARK(BM_Ppnd16);

void BM_Cpoly(benchmark::State& state) {
    // Characteristic polynomial of an AR(4) part, as the stationarity test passes it.
    const std::vector<double> re = {-0.1, 0.2, -0.3, 0.5, 1.0};
    const std::vector<double> im(5, 0.0);
    std::vector<double> rr, ri;
    for (auto _ : state) {
        tarvex::cpoly(re, im, &rr, &ri);
        benchmark::DoNotOptimize(rr.data());
    }
}
BENCHMARK(BM_Cpoly);

}  // namespace

BENCHMARK_MAIN();
