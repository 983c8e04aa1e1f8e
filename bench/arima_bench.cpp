// ARMA hot paths: the ARMA(2,1) fit to 20 autocorrelation lags (Nelder-Mead
// over the goal function), one evaluation of that goal function against the
// same evaluation through a freshly built model (the form that allocates the
// model, its lists and its work matrices on every call), and one million
// variates of an ARMA(2,2). Run by hand:
//   arima_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "correlated/arima.h"
#include "correlated/arimafit.h"
#include "foundation/misc_numerical.h"

namespace {

// Autocorrelations at lags 1..20 of the ARMA(2,1) phi = (0.6, 0.2), theta = 0.3.
const std::vector<double>& targets20() {
    static const std::vector<double> t = tarvex::ARIMA({0.6, 0.2}, {0.3}, 0, 0, 1.0, 0, "").getAutocorrelations(1, 20);
    return t;
}

void setState() {
    tarvex::ARIMAFit::libtarvex_arimafit_desired_ac = targets20();
    tarvex::ARIMAFit::libtarvex_arimafit_arma_dim = std::make_pair(2u, 1u);
    tarvex::ARIMAFit::libtarvex_arimafit_arma_penalty = 1.0;
}

void BM_FitArma21_20Lags(benchmark::State& state) {
    const std::vector<double>& t = targets20();
    for (auto _ : state) {
        std::unique_ptr<tarvex::ARIMA> m(tarvex::ARIMAFit::fit_arma_model(t, 2, 1));
        benchmark::DoNotOptimize(m->getARCoefficients());
    }
}
BENCHMARK(BM_FitArma21_20Lags)->Unit(benchmark::kMicrosecond);

void BM_GoalEvaluation_Arma21_20Lags(benchmark::State& state) {
    setState();
    const std::vector<double> x = {0.55, 0.25, 0.35};
    for (auto _ : state) benchmark::DoNotOptimize(tarvex::ARIMAFit::arma_sum_of_squares(x));
}
BENCHMARK(BM_GoalEvaluation_Arma21_20Lags);

// The same value through a new model per call: construct, autocorrelations,
// roots of the AR polynomial.
void BM_GoalEvaluationThroughNewModel_Arma21_20Lags(benchmark::State& state) {
    setState();
    const std::vector<double>& t = targets20();
    const std::vector<double> x = {0.55, 0.25, 0.35};
    for (auto _ : state) {
        std::unique_ptr<tarvex::ARIMA> m(tarvex::ARIMAFit::construct_arma_model(x, 2, 1));
        const std::vector<double> r = m->getAutocorrelations(1, 20);
        double s = 0.0;
        for (std::size_t k = 0; k < r.size(); ++k) {
            const double e = r[k] / t[k] - 1.0;
            s += e * e;
        }
        std::vector<double> re = {-x[1], -x[0], 1.0}, im(3, 0.0), rr, ri;
        tarvex::cpoly(re, im, &rr, &ri);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(rr);
    }
}
BENCHMARK(BM_GoalEvaluationThroughNewModel_Arma21_20Lags);

void BM_MillionVariates_Arma22(benchmark::State& state) {
    tarvex::ARIMA m({0.5, -0.3}, {0.4, 0.2}, 0, 1.0, 1.0, 0, "");
    for (auto _ : state) {
        m.initRandomNumberGeneration(7);
        double sum = 0.0;
        for (int i = 0; i < 1000000; ++i) sum += m.getNextRandomVariate();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_MillionVariates_Arma22)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
