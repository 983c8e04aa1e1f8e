// Reading and summarising long traces: the trace file reader (MB/s), also on
// the same trace with a decimal comma on every 1000th line (the reader then
// looks for the line of the first one, which it must find without reading
// the rest of the file again), raw moments of orders 1 to 5, joint moments
// of orders 0 to 3, the autocorrelations at lags 1 to 100, and the whole
// summary that quillon prints for 5 moments, joint order 3 and 100 lags. Run
// by hand:
//   trace_bench --benchmark_counters_tabular=true
// The trace files trace_N.txt (exponential values, seed 42, written with 6
// significant digits) and comma_N.txt (the same lines, the point of every
// 1000th line written as a comma: "0,731") go to a folder of their own under
// $TMPDIR (default /tmp), removed at the end; with TARVEX_BENCH_DIR set they
// are written there and kept, so that other programs (bench/compare_numpy.py)
// can work on the same files.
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
#include "foundation/misc_file.h"
#include "process/trace.h"

namespace {

// The folder given by TARVEX_BENCH_DIR, or empty.
std::string benchDir() {
    const char* dir = std::getenv("TARVEX_BENCH_DIR");
    return dir != nullptr ? std::string(dir) : std::string();
}

std::string benchFileName(const std::string& name) {
    const std::string dir = benchDir();
    if (!dir.empty()) return dir + "/" + name;
    static benchtemp::TempFolder folder("tarvex_trace_bench");
    return folder.file(name);
}

// One trace file of n exponential values per size, written once per run.
const std::string& traceFile(long n) {
    static std::map<long, std::string> files;
    auto it = files.find(n);
    if (it != files.end()) return it->second;
    const std::string name = benchFileName("trace_" + std::to_string(n) + ".txt");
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

// trace_N.txt with the decimal point of lines 1000, 2000, ... written as a
// comma (a line without a point gets ",5" after its number), written once per
// run.
const std::string& commaTraceFile(long n) {
    static std::map<long, std::string> files;
    auto it = files.find(n);
    if (it != files.end()) return it->second;
    std::string text;
    if (!tarvex::readFileWhole(traceFile(n), text)) benchtemp::fail("cannot read " + traceFile(n));
    std::size_t line = 1;
    for (std::size_t start = 0; start < text.size(); ++line) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (line % 1000 == 0) {
            const std::size_t point = text.find('.', start);
            if (point < end) {
                text[point] = ',';
            } else {
                text.insert(end, ",5");
                end += 2;
            }
        }
        start = end + 1;
    }
    const std::string name = benchFileName("comma_" + std::to_string(n) + ".txt");
    benchtemp::writeFile(name, text);
    return files.emplace(n, name).first->second;
}

tarvex::Trace& loadedTrace(long n) {
    static std::map<long, std::unique_ptr<tarvex::Trace> > traces;
    auto it = traces.find(n);
    if (it != traces.end()) return *it->second;
    return *traces.emplace(n, std::unique_ptr<tarvex::Trace>(new tarvex::Trace(traceFile(n), false))).first->second;
}

void readTrace(benchmark::State& state, const std::string& file) {
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(file, error);
    if (error) benchtemp::fail("cannot read the size of " + file + ": " + error.message());
    for (auto _ : state) {
        tarvex::Trace t(file, false);
        benchmark::DoNotOptimize(t.getSize());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * static_cast<int64_t>(state.iterations()));
}

void BM_ReadTrace(benchmark::State& state) { readTrace(state, traceFile(state.range(0))); }

// The same values with a decimal comma on every 1000th line: each such line
// is read as its leading number and counted, and the reader names the first.
void BM_ReadTraceDecimalCommas(benchmark::State& state) {
    const std::string& file = commaTraceFile(state.range(0));
    readTrace(state, file);
    tarvex::Trace t(file, false);
    if (t.getNonNumbers().textAfter == 0 || t.getNonNumbers().firstTextAfterLine != 1000)
        benchtemp::fail("the decimal commas of " + file + " are not found from line 1000");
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
BENCHMARK(BM_ReadTraceDecimalCommas)->Arg(10000000)->Unit(benchmark::kMillisecond);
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
