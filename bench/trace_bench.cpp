// Reading and summarising long traces: the trace file reader (MB/s), raw
// moments of orders 1 to 5, joint moments of orders 0 to 3, the
// autocorrelations at lags 1 to 100, and the whole summary that quillon prints
// for 5 moments, joint order 3 and 100 lags. Run by hand:
//   trace_bench --benchmark_counters_tabular=true
// The trace files trace_N.txt (exponential values, seed 42, written with 6
// significant digits) go to a folder of their own under $TMPDIR (default
// /tmp), removed at the end; with TARVEX_BENCH_DIR set they are written there
// and kept, so that other programs (bench/compare_numpy.py) can work on the
// same files.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "bench_temp.h"
#include "foundation/libtarvex_settings.h"
#include "process/trace.h"

namespace {

// The folder given by TARVEX_BENCH_DIR, or empty.
std::string benchDir() {
    const char* dir = std::getenv("TARVEX_BENCH_DIR");
    return dir != nullptr ? std::string(dir) : std::string();
}

std::string traceFileName(long n) {
    const std::string dir = benchDir();
    const std::string name = "trace_" + std::to_string(n) + ".txt";
    if (!dir.empty()) return dir + "/" + name;
    static benchtemp::TempFolder folder("tarvex_trace_bench");
    return folder.file(name);
}

// One trace file of n exponential values per size, written once per run.
const std::string& traceFile(long n) {
    static std::map<long, std::string> files;
    auto it = files.find(n);
    if (it != files.end()) return it->second;
    const std::string name = traceFileName(n);
    std::mt19937_64 gen(42);
    std::exponential_distribution<double> expo(1.0);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = expo(gen);
    try {
        tarvex::Trace(v).save(name, false);
    } catch (const tarvex::Exception& e) {
        benchtemp::fail("cannot write " + name + ": " + e.message);
    }
    return files.emplace(n, name).first->second;
}

tarvex::Trace& loadedTrace(long n) {
    static std::map<long, std::unique_ptr<tarvex::Trace> > traces;
    auto it = traces.find(n);
    if (it != traces.end()) return *it->second;
    return *traces.emplace(n, std::unique_ptr<tarvex::Trace>(new tarvex::Trace(traceFile(n), false))).first->second;
}

void BM_ReadTrace(benchmark::State& state) {
    const std::string& file = traceFile(state.range(0));
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(file, error);
    if (error) benchtemp::fail("cannot read the size of " + file + ": " + error.message());
    for (auto _ : state) {
        tarvex::Trace t(file, false);
        benchmark::DoNotOptimize(t.getSize());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * static_cast<int64_t>(state.iterations()));
}

void BM_Moments1to5(benchmark::State& state) {
    const tarvex::Trace& t = loadedTrace(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(t.getMoments(1, 5));
}

void BM_JointMoments0to3(benchmark::State& state) {
    const tarvex::Trace& t = loadedTrace(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(t.getJointMoments(0, 3));
}

void BM_Autocorrelations1to100(benchmark::State& state) {
    const tarvex::Trace& t = loadedTrace(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(t.getAutocorrelations(1, 100));
}

void BM_Summary(benchmark::State& state) {
    tarvex::Trace& t = loadedTrace(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(t.getSummary(5, 3, 100));
}

}  // namespace

BENCHMARK(BM_ReadTrace)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Moments1to5)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JointMoments0to3)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Autocorrelations1to100)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Summary)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
