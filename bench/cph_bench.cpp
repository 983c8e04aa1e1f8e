// Distribution functions of acyclic phase-type distributions by
// uniformisation: computeDistribution(0, 10), 10,001 grid steps of 0.001;
// evalCDF and evalPDF at 1,000 points of (0, 10] in a scattered order on a
// new model each time (which walks the same grid once); and the series
// canonical form of dense upper-triangular APHs.
#include <benchmark/benchmark.h>

#include <vector>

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

// The 1,000 points 0.01, 0.02, .., 10 in the order k * 617 mod 1000: every
// part of the range early, then the points between.
std::vector<double> scatteredPoints() {
    std::vector<double> xs;
    for (unsigned k = 1; k <= 1000; ++k) xs.push_back(0.01 * ((k * 617) % 1000 + 1));
    return xs;
}

void BM_EvalCDF1000(benchmark::State& state) {
    const std::vector<double> xs = scatteredPoints();
    for (auto _ : state) {
        tarvex::CPH ph = acyclic(static_cast<unsigned>(state.range(0)));
        double sum = 0.0;
        for (double x : xs) sum += ph.evalCDF(x);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_EvalCDF1000)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_EvalPDF1000(benchmark::State& state) {
    const std::vector<double> xs = scatteredPoints();
    for (auto _ : state) {
        tarvex::CPH ph = acyclic(static_cast<unsigned>(state.range(0)));
        double sum = 0.0;
        for (double x : xs) sum += ph.evalPDF(x);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_EvalPDF1000)->Arg(50)->Unit(benchmark::kMillisecond);

// Dense upper-triangular APH of order n: every phase leads to every later
// one (2^n - 1 absorption paths), as acyclic().
void BM_CanonicalFormDense(benchmark::State& state) {
    const tarvex::CPH ph = acyclic(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        tarvex::CPH c = ph.seriesCanonicalForm();
        benchmark::DoNotOptimize(c.getOrder());
    }
}
BENCHMARK(BM_CanonicalFormDense)->Arg(12)->Arg(14)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
