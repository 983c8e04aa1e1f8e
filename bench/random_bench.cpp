// Throughput of the uniform generator and of the common variates: each
// iteration draws 10 million values from one seeded generator.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "process/random.h"

namespace {

const int kDraws = 10000000;

void BM_MTRandRandInt(benchmark::State& state) {
    // A fixed seed means every run draws the same sequence, so timings compare like with like.
    MTRand mt(5489UL);
    for (auto _ : state) {
        uint32_t acc = 0;
        // Folding each draw into acc, which DoNotOptimize keeps, stops the compiler from dropping
        // the loop as unused.
        for (int i = 0; i < kDraws; ++i) acc ^= mt.randInt();
        benchmark::DoNotOptimize(acc);
    }
    // Items count single draws: 3 iterations report 3 × 10,000,000 = 30,000,000 items.
    state.SetItemsProcessed(state.iterations() * kDraws);
}

void BM_MTRandRand(benchmark::State& state) {
    MTRand mt(5489UL);
    for (auto _ : state) {
        double acc = 0;
        for (int i = 0; i < kDraws; ++i) acc += mt.rand();
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

// The generator is built once, outside the timed loop, so its construction is not timed and its
// state carries over from one iteration to the next.
template <class Draw>
void runVariate(benchmark::State& state, Draw draw) {
    tarvex::Rand r(5489UL);
    for (auto _ : state) {
        double acc = 0;
        for (int i = 0; i < kDraws; ++i) acc += draw(r);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

void BM_RandUniform(benchmark::State& state) {
    runVariate(state, [](tarvex::Rand& r) { return r.uniform(0, 1); });
}
void BM_RandExponential(benchmark::State& state) {
    runVariate(state, [](tarvex::Rand& r) { return r.exponential(2); });
}
void BM_RandNormal(benchmark::State& state) {
    runVariate(state, [](tarvex::Rand& r) { return r.normal(0, 1); });
}
void BM_RandGammaBelowOne(benchmark::State& state) {
    // Shapes 0.5 and 2.5 lie on either side of 1 and are timed as separate cases.
    runVariate(state, [](tarvex::Rand& r) { return r.gamma(0.5, 1); });
}
void BM_RandGammaAboveOne(benchmark::State& state) {
    runVariate(state, [](tarvex::Rand& r) { return r.gamma(2.5, 1); });
}

}  // namespace

// Milliseconds suit iterations of 10 million draws each.
BENCHMARK(BM_MTRandRandInt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MTRandRand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandUniform)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandExponential)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandNormal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandGammaBelowOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandGammaAboveOne)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
