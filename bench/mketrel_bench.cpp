// The MMAP fit by moment matching of orders 2 and 3 to a 100,000-element
// two-class trace: the trace statistics, the moment realisation and the
// Nelder-Mead searches over the transformation. Run by hand:
//   mketrel_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "mapfit/mketrel.h"
#include "process/mmep.h"
#include "process/trace_mc.h"
#include "quiet_output.h"

namespace {

// A marked process with two states: rate 1 and class "a" in state 0, rate 3
// and class "b" in state 1, the state changing with probability 0.3 after
// each interval (splitmix64 draws, so the trace is the same everywhere).
tarvex::MCTrace& twoClassTrace() {
    static std::unique_ptr<tarvex::MCTrace> trace;
    if (trace) return *trace;
    trace.reset(new tarvex::MCTrace());
    std::uint64_t s = 2024;
    auto uniform = [&s]() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z = z ^ (z >> 31);
        return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
    };
    int state = 0;
    for (unsigned k = 0; k < 100000; ++k) {
        tarvex::MCTElement e;
        e.value = -std::log(uniform()) / (state == 0 ? 1.0 : 3.0);
        e.label = state == 0 ? "a" : "b";
        trace->addElement(e);
        if (uniform() < 0.3) state = 1 - state;
    }
    return *trace;
}

void BM_MomentsMatching(benchmark::State& state) {
    tarvex::MCTrace& trace = twoClassTrace();
    const unsigned n = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        benchutil::QuietOutput quiet;
        std::unique_ptr<tarvex::MMAP> fit(tarvex::mnordace::moments_matching(&trace, n));
        benchmark::DoNotOptimize(fit.get());
    }
}
BENCHMARK(BM_MomentsMatching)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The statistics alone, for comparison.
void BM_TraceStatistics(benchmark::State& state) {
    tarvex::MCTrace& trace = twoClassTrace();
    const unsigned n = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(trace.getMoments(2 * n - 1));
        benchmark::DoNotOptimize(trace.getJointMoments(n - 1));
    }
}
BENCHMARK(BM_TraceStatistics)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
