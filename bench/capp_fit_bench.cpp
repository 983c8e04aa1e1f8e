// The CAPP and CHEP fits end to end: range, inversion of every target by
// golden-section search, ARMA fits of every order and the ranking. The
// targets are the autocorrelations of a model of the same marginal with an
// AR(1) base of coefficient 0.7, so they are reachable without enlargement.
//   CAPP: a 10-phase series canonical form (10 paths) to 10 lags, orders
//         p = 1..2, q = 0..1.
//   CHEP: a two-branch hyper-Erlang to 10 lags, the same orders.
// The progress lines of the fits are sent to a null stream while timing.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "capp_bench_util.h"
#include "correlated/arima.h"
#include "correlated/capp.h"
#include "correlated/orbelt.h"
#include "process/cph.h"
#include "process/dist.h"
#include "quiet_output.h"

namespace {

using benchutil::seriesForm;

tarvex::HyperErlang* hyperErlang() { return new tarvex::HyperErlang({2, 5}, {2.0, 1.0}, {0.6, 0.4}); }

tarvex::ARIMA* ar1() { return new tarvex::ARIMA({0.7}, {}, 0.0, 0.0, 1.0, 0.0, ""); }

void BM_CappFit(benchmark::State& state) {
    const tarvex::CPH form = seriesForm();
    std::vector<double> targets;
    {
        tarvex::capp reference(new tarvex::CPH(form), ar1());
        targets = reference.getAutocorrelations(1, 10);
    }
    benchutil::QuietOutput quiet;
    for (auto _ : state) {
        std::unique_ptr<tarvex::capp> fitted(
            tarvex::orbelt::fit_capp(new tarvex::CPH(form), targets, 1, 2, 0, 1));
        benchmark::DoNotOptimize(fitted.get());
    }
}
BENCHMARK(BM_CappFit)->Unit(benchmark::kMillisecond);

void BM_ChepFit(benchmark::State& state) {
    std::vector<double> targets;
    {
        tarvex::chep reference(hyperErlang(), ar1(), tarvex::CHEP_TYPE_1);
        targets = reference.getAutocorrelations(1, 10);
    }
    benchutil::QuietOutput quiet;
    for (auto _ : state) {
        std::unique_ptr<tarvex::capp> fitted(tarvex::orbelt::fit_chep(hyperErlang(), targets, 1, 2, 0, 1));
        benchmark::DoNotOptimize(fitted.get());
    }
}
BENCHMARK(BM_ChepFit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
