// Product and inverse of dense matrices, the two operations every model
// evaluation leans on.
#include <benchmark/benchmark.h>

#include <cmath>

#include "foundation/matrix.h"

namespace {

// Diagonally dominant, so the inverse exists and is well conditioned.
tarvex::Matrix testMatrix(unsigned n) {
    tarvex::Matrix a(n, n, tarvex::MATRIX_ZERO);
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j) a(i, j) = (i == j) ? n + 1.0 : std::sin(1.0 + 7.0 * i + 3.0 * j);
    return a;
}

void BM_Product(benchmark::State& state) {
    const unsigned n = static_cast<unsigned>(state.range(0));
    tarvex::Matrix a = testMatrix(n), b = testMatrix(n).transpose();
    for (auto _ : state) {
        tarvex::Matrix c = a * b;
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n) * n * n);
}

void BM_Inverse(benchmark::State& state) {
    const unsigned n = static_cast<unsigned>(state.range(0));
    tarvex::Matrix a = testMatrix(n);
    for (auto _ : state) {
        tarvex::Matrix inv = a.inverse();
        benchmark::DoNotOptimize(inv);
    }
}

}  // namespace

BENCHMARK(BM_Product)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Inverse)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
