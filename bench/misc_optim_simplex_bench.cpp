// Linear programs of the shape the MAP fit solves: the n x n entries of a
// matrix with given row sums and column sums (2n equality rows, n^2 variables),
// maximising one entry.
#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/misc_optim_simplex.h"

namespace {

std::vector<tarvex::simplex_constraint> transportRows(int n) {
    std::vector<tarvex::simplex_constraint> cons;
    for (int a = 0; a < n; ++a) {
        std::vector<double> row(n * n, 0.0), col(n * n, 0.0);
        for (int b = 0; b < n; ++b) {
            row[a * n + b] = 1.0;
            col[b * n + a] = 1.0;
        }
        cons.push_back({0, row, 1.0 + a});
        cons.push_back({0, col, 1.0 + (n - 1 - a)});
    }
    return cons;
}

void BM_SimplexTransport(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<tarvex::simplex_constraint> cons = transportRows(n);
    int entry = 0;
    for (auto _ : state) {
        std::vector<double> obj(n * n, 0.0);
        obj[entry] = 1.0;
        entry = (entry + 1) % (n * n);
        benchmark::DoNotOptimize(tarvex::simplex_solve(cons, obj, false));
    }
}
BENCHMARK(BM_SimplexTransport)->Arg(2)->Arg(4)->Arg(8)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
