// The front ends at work: quillon writing the six statistic files of a long
// trace, and sarnet drawing 10^6 values from a 10-state MAP, each run as the
// built program (found beside this benchmark in the build's bin folder), with
// the library calls behind them timed alone for comparison (the programs in
// wall-clock time, as their work is done in a child process). Run by hand:
//   frontends_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_temp.h"
#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "models/load_process.h"
#include "process/process.h"
#include "process/trace.h"

namespace {

// The files of a run in a folder of their own under $TMPDIR, removed with it
// at the end. Without such a folder the benchmark does not run: it never
// writes into, or removes, a folder it did not make.
benchtemp::TempFolder& scratch() {
    static benchtemp::TempFolder s("tarvex_frontends_bench");
    return s;
}

std::string binFolder() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return ".";
    std::string path(buf, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

// Runs a program of the bin folder in the scratch folder, its output
// discarded; returns its exit status (-1 when it did not exit).
int runQuiet(const std::string& prog, const std::vector<std::string>& args) {
    const std::string exe = binFolder() + "/" + prog;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (chdir(scratch().path().c_str()) != 0) _exit(127);
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A trace file of n exponential values, written once per size.
const std::string& traceFile(long n) {
    static std::map<long, std::string> files;
    auto it = files.find(n);
    if (it != files.end()) return it->second;
    const std::string name = "trace" + std::to_string(n) + ".txt";
    std::mt19937_64 gen(42);
    std::exponential_distribution<double> expo(1.0);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = expo(gen);
    try {
        tarvex::Trace(v).save(scratch().file(name), false);
    } catch (const tarvex::Exception& e) {
        benchtemp::fail("cannot write " + scratch().file(name) + ": " + e.message);
    }
    return files.emplace(n, name).first->second;
}

// A 10-state MAP: state i has the rate 1 + i, leaves for state i + 1 without
// an arrival with probability 0.3 and with an arrival to any state with
// probability 0.07 each.
const std::string& mapFile() {
    static std::string name;
    if (!name.empty()) return name;
    const unsigned n = 10;
    std::ostringstream d0, d1;
    for (unsigned i = 0; i < n; ++i) {
        const double r = 1.0 + i;
        for (unsigned j = 0; j < n; ++j) {
            d0 << (j == i ? -r : (j == (i + 1) % n ? 0.3 * r : 0.0)) << " ";
            d1 << 0.7 * r / n << " ";
        }
    }
    name = "map10.xml";
    benchtemp::writeFile(scratch().file(name), "<?xml version=\"1.0\"?>\n<tarvex>\n<map>\n<states>10</states>\n<d0>" +
                                                   d0.str() + "</d0>\n<d1>" + d1.str() + "</d1>\n</map>\n</tarvex>\n");
    return name;
}

void BM_QuillonStatisticFiles(benchmark::State& state) {
    const std::string trace = traceFile(state.range(0));
    for (auto _ : state) {
        if (runQuiet("quillon", {"-trace=" + trace, "-output=1"}) != 0) state.SkipWithError("quillon failed");
    }
    state.counters["values/s"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_QuillonStatisticFiles)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The statistics behind quillon's files on a trace already in memory.
void BM_TraceStatisticFilesOnly(benchmark::State& state) {
    tarvex::Trace t(scratch().file(traceFile(state.range(0))), false);
    const std::string base = scratch().file("lib");
    for (auto _ : state) {
        t.saveMoments(base + ".moments", 10, base + ".weights");
        t.saveJointMoments(base + ".jmoments", 10, base + ".jweights");
        t.saveAutocorrelations(base + ".acorr", 10, base + ".aweights");
    }
}
BENCHMARK(BM_TraceStatisticFilesOnly)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TraceReadOnly(benchmark::State& state) {
    const std::string file = scratch().file(traceFile(state.range(0)));
    for (auto _ : state) {
        tarvex::Trace t(file, false);
        benchmark::DoNotOptimize(t.getSize());
    }
}
BENCHMARK(BM_TraceReadOnly)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SarnetMap10(benchmark::State& state) {
    const std::string model = mapFile();
    const std::string count = std::to_string(state.range(0));
    for (auto _ : state) {
        if (runQuiet("sarnet", {"-paramfile=" + model, "-trace=drawn.txt", "-observations=" + count}) != 0)
            state.SkipWithError("sarnet failed");
    }
    state.counters["values/s"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SarnetMap10)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The drawing alone, without writing and summarising the trace.
void BM_Map10SimulateOnly(benchmark::State& state) {
    tarvex::XMLConfig document(scratch().file(mapFile()));
    std::unique_ptr<tarvex::Process> map(tarvex::load_process(&document));
    for (auto _ : state) {
        std::unique_ptr<tarvex::Trace> t(map->simulate(1, static_cast<unsigned>(state.range(0)), 0, 13));
        benchmark::DoNotOptimize(t->getSize());
    }
    state.counters["values/s"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Map10SimulateOnly)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
