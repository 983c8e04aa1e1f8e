// ARTA hot paths: the autocorrelations at lags 1..10 of an ARTA with a gamma
// marginal (ten nested Romberg integrals), and the fit of an ARTA(2,0) with a
// gamma marginal to ten lags (the inversion's golden-section searches, some
// fifty integrals per lag, then the ARMA fit). Each runs with the memo of the
// marginal at the integration nodes (argument 1) and without it (argument 0);
// both give the same bits. Run by hand:
//   arta_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "arima.h"
#include "arta.h"
#include "artafit.h"
#include "dist.h"

namespace {

// Gamma of shape 2 and scale 1 under the base AR(2) phi = (0.5, 0.3).
std::unique_ptr<tarvex::ARTA> model() {
    return std::unique_ptr<tarvex::ARTA>(new tarvex::ARTA(new tarvex::Gamma(2.0, 1.0), {0.5, 0.3}, 0.0, 1.0));
}

const std::vector<double>& targets10() {
    static const std::vector<double> t = model()->getAutocorrelations(1, 10);
    return t;
}

struct MemoSetting {
    explicit MemoSetting(bool on) : saved(tarvex::arta_marginal_memo_enabled) {
        tarvex::arta_marginal_memo_enabled = on;
    }
    ~MemoSetting() { tarvex::arta_marginal_memo_enabled = saved; }
    bool saved;
};

void BM_Autocorrelations_Gamma_10Lags(benchmark::State& state) {
    const MemoSetting memo(state.range(0) != 0);
    const std::unique_ptr<tarvex::ARTA> m = model();
    for (auto _ : state) benchmark::DoNotOptimize(m->getAutocorrelations(1, 10));
}
BENCHMARK(BM_Autocorrelations_Gamma_10Lags)->ArgName("memo")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_FitArta20_Gamma_10Lags(benchmark::State& state) {
    const std::vector<double>& t = targets10();
    const MemoSetting memo(state.range(0) != 0);
    for (auto _ : state) {
        tarvex::ARTAFit fit(t, new tarvex::Gamma(2.0, 1.0), 2, 0);
        const std::unique_ptr<tarvex::ARTA> m(fit.fit_arta_model());
        benchmark::DoNotOptimize(m->getBaseProcess()->getARCoefficients());
    }
}
BENCHMARK(BM_FitArta20_Gamma_10Lags)->ArgName("memo")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
