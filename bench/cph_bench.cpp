// Distribution functions of acyclic phase-type distributions by
// uniformisation: computeDistribution(0, 10), 10,001 grid steps of 0.001.
#include <benchmark/benchmark.h>

#include "cph.h"

namespace {

// Upper-triangular n-phase CPH: phase i leaves at rate 1 + 9 i / (n - 1),
// 80 % of it spread evenly over the later phases, the rest (all of it in the
// last phase) to absorption; uniform start.
tarvex::CPH acyclic(unsigned n) {
    tarvex::Matrix T(n, n, tarvex::MATRIX_ZERO);
    for (unsigned i = 0; i < n; ++i) {
        const double rate = 1.0 + 9.0 * i / (n - 1);
        T(i, i) = -rate;
        for (unsigned j = i + 1; j < n; ++j) T(i, j) = 0.8 * rate / (n - 1 - i);
    }
    return tarvex::CPH(T, tarvex::Vector(n, true, tarvex::VECTOR_ONE) / double(n));
}

// Bidiagonal (series) n-phase CPH with ascending rates 1 .. 10.
tarvex::CPH series(unsigned n) {
    tarvex::Matrix T(n, n, tarvex::MATRIX_ZERO);
    for (unsigned i = 0; i < n; ++i) {
        const double rate = 1.0 + 9.0 * i / (n - 1);
        T(i, i) = -rate;
        if (i + 1 < n) T(i, i + 1) = rate;
    }
    tarvex::Vector tau(n, true, tarvex::VECTOR_ZERO);
    tau[0u] = 1.0;
    return tarvex::CPH(T, tau);
}

void BM_AcyclicDistribution(benchmark::State& state) {
    tarvex::CPH ph = acyclic(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        tarvex::Distribution d = ph.computeDistribution(0, 10);
        benchmark::DoNotOptimize(d.cdf.back().second);
    }
}
BENCHMARK(BM_AcyclicDistribution)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_SeriesDistribution(benchmark::State& state) {
    tarvex::CPH ph = series(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        tarvex::Distribution d = ph.computeDistribution(0, 10);
        benchmark::DoNotOptimize(d.cdf.back().second);
    }
}
BENCHMARK(BM_SeriesDistribution)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
