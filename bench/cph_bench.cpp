// Distribution functions of acyclic phase-type distributions by
// uniformisation: computeDistribution(0, 10), 10,001 grid steps of 0.001;
// evalCDF and evalPDF at 1,000 points of (0, 10] in a scattered order on a
// new model each time (which walks the same grid once); the series canonical
// form of dense upper-triangular APHs; and the moments of orders 1 to 5 of a
// dense APH and of a dense cyclic PH, beside the same moments through the
// explicit inverse of -T (bench/compare_numpy.py sets them beside scipy).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "foundation/misc_math.h"
#include "process/cph.h"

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

// Dense n-phase PH with a cycle through every pair of phases: phase i leaves
// at rate 1 + 4 sin^2(1 + i), 90 % of it spread evenly over the other phases.
tarvex::CPH cyclic(unsigned n) {
    tarvex::Matrix T(n, n, tarvex::MATRIX_ZERO);
    for (unsigned i = 0; i < n; ++i) {
        const double rate = 1.0 + 4.0 * std::sin(1.0 + i) * std::sin(1.0 + i);
        T(i, i) = -rate;
        for (unsigned j = 0; j < n; ++j)
            if (j != i) T(i, j) = 0.9 * rate / (n - 1);
    }
    return tarvex::CPH(T, tarvex::Vector(n, true, tarvex::VECTOR_ONE) / double(n));
}

void BM_Moments1to5(benchmark::State& state) {
    const tarvex::CPH ph = acyclic(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ph.getMoments(1, 5));
}
BENCHMARK(BM_Moments1to5)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_Moments1to5Cyclic(benchmark::State& state) {
    const tarvex::CPH ph = cyclic(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ph.getMoments(1, 5));
}
BENCHMARK(BM_Moments1to5Cyclic)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

// The same moments as the library computed them before it solved with LU
// factors: the inverse of -T by Gauss-Jordan, then one row product per order.
std::vector<double> momentsByInverse(const tarvex::CPH& ph, unsigned to) {
    const tarvex::Matrix inv = (-ph.getT()).inverse();
    const tarvex::Matrix ones(ph.getOrder(), 1u, tarvex::MATRIX_ONE);
    tarvex::Matrix r = ph.getTau().toMatrix();
    std::vector<double> m;
    for (unsigned k = 1; k <= to; ++k) {
        r = r * inv;
        m.push_back(tarvex::fac(k) * (r * ones)(0u, 0u));
    }
    return m;
}

void BM_Moments1to5ByInverse(benchmark::State& state) {
    const tarvex::CPH ph = acyclic(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(momentsByInverse(ph, 5));
}
BENCHMARK(BM_Moments1to5ByInverse)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_Moments1to5CyclicByInverse(benchmark::State& state) {
    const tarvex::CPH ph = cyclic(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(momentsByInverse(ph, 5));
}
BENCHMARK(BM_Moments1to5CyclicByInverse)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
