// The readers of the model files on long lines and deep nesting: time per
// byte should stay the same as the input grows (linear time). Run by hand:
//   conf_bench
//
//   XmlLongLine/N       an XML model file whose d0 element holds N numbers on
//                       one line, read into an XMLConfig (file and parse)
//   XmlLongLineCph/N    the same file loaded as a CPH (whose 2 x 2 matrix it
//                       is not: the loader reads all numbers, then refuses)
//   XmlDeepNesting/N    a document of N nested elements, refused at the
//                       nesting cap after one pass over it
//   ParamLongLine/N     a parameter file with a matrix line of N numbers,
//                       read and its matrix built
//   MatrixText/N        Matrix(text) of one line of N numbers
// The files go to a folder of their own under $TMPDIR (default /tmp), removed
// at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "bench_temp.h"
#include "foundation/conf.h"
#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "process/cph.h"

namespace {

std::string numbers(long n) {
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::string s;
    s.reserve(static_cast<std::size_t>(n) * 9);
    char buf[32];
    for (long i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%.6f ", u(gen));
        s += buf;
    }
    return s;
}

// A file of the given content, written once per run under the given key.
const std::string& file(const std::string& key, const std::string& content) {
    static benchtemp::TempFolder folder("tarvex_conf_bench");
    static std::map<std::string, std::string> names;
    auto it = names.find(key);
    if (it != names.end()) return it->second;
    const std::string name = folder.file(key);
    benchtemp::writeFile(name, content);
    return names[key] = name;
}

std::string longLineDocument(long n) {
    return "<?xml version=\"1.0\"?>\n<tarvex>\n<ph>\n<states>2</states>\n<d0>" + numbers(n) +
           "</d0>\n<pi>0.5 0.5</pi>\n</ph>\n</tarvex>\n";
}

// Bytes per second of the input: constant over the sizes for linear time.
void setBytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void XmlLongLine(benchmark::State& state) {
    const std::string content = longLineDocument(state.range(0));
    const std::string& name = file("xml" + std::to_string(state.range(0)), content);
    for (auto _ : state) {
        tarvex::XMLConfig doc(name);
        benchmark::DoNotOptimize(doc.getDocumentRoot());
    }
    setBytes(state, content.size());
}

void XmlLongLineCph(benchmark::State& state) {
    const std::string content = longLineDocument(state.range(0));
    const std::string& name = file("xml" + std::to_string(state.range(0)), content);
    for (auto _ : state) {
        try {
            tarvex::CPH ph(name, tarvex::FORMAT_XML);
        } catch (const tarvex::Exception&) {
        }
    }
    setBytes(state, content.size());
}

void XmlDeepNesting(benchmark::State& state) {
    std::string doc;
    for (long i = 0; i < state.range(0); ++i) doc += "<a>";
    doc += "x";
    for (long i = 0; i < state.range(0); ++i) doc += "</a>";
    for (auto _ : state) {
        try {
            delete tarvex::XMLConfig::parseXML(doc, nullptr);
        } catch (const tarvex::Exception&) {
        }
    }
    setBytes(state, doc.size());
}

void ParamLongLine(benchmark::State& state) {
    const std::string content = "model = cph\nt = " + numbers(state.range(0)) + "\n";
    const std::string& name = file("param" + std::to_string(state.range(0)), content);
    for (auto _ : state) {
        tarvex::Config c(name);
        tarvex::Matrix m = c.getValueAsMatrix("t");
        benchmark::DoNotOptimize(m.getNumberCols());
    }
    setBytes(state, content.size());
}

void MatrixText(benchmark::State& state) {
    const std::string text = numbers(state.range(0));
    for (auto _ : state) {
        tarvex::Matrix m(text);
        benchmark::DoNotOptimize(m.getNumberCols());
    }
    setBytes(state, text.size());
}

BENCHMARK(XmlLongLine)->RangeMultiplier(4)->Range(1 << 16, 1 << 22)->Unit(benchmark::kMillisecond);
BENCHMARK(XmlLongLineCph)->RangeMultiplier(4)->Range(1 << 16, 1 << 22)->Unit(benchmark::kMillisecond);
BENCHMARK(XmlDeepNesting)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(ParamLongLine)->RangeMultiplier(4)->Range(1 << 16, 1 << 22)->Unit(benchmark::kMillisecond);
BENCHMARK(MatrixText)->RangeMultiplier(4)->Range(1 << 16, 1 << 22)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
