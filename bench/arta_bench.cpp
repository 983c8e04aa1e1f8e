// ARTA hot paths, each against the algorithm the library had before, in one
// run, so that the ratios come from the same machine state:
//
//   BM_Fit_BC30          orbelt's ARTA fit of the 30 autocorrelations of
//                        examples/BCpAug89ms.txt with an exponential marginal
//                        of rate 0.38 and an ARMA(1, 1) base: the inversion of
//                        every lag, then the ARMA fit (arg 1: the library;
//                        arg 0: golden-section searches on the map before,
//                        with the same exact-key cache, then the same ARMA fit).
//   BM_MapValue          one value of that exponential's map at the base
//                        correlation arg / 10000 (arg 1: library; the same
//                        arguments under BM_MapValueBefore: the map before).
//   BM_Autocorrelations_Gamma_10Lags, BM_FitArta20_Gamma_10Lags
//                        a gamma marginal's ten lags and the fit to them, with
//                        the memo of the marginal at the integration nodes
//                        (memo 1) and without (memo 0); both give the same bits.
//   BM_MapValue_Lognormal, BM_MapValueBefore_Lognormal, BM_Fit_BC30_HeavyAndGamma
//                        a heavy-tailed map value, library against the map
//                        before, and the 30-lag fit with lognormal(0, 2) and
//                        gamma(15, 1) marginals.
//   BM_MapValue_Geometric, BM_MapValueAlone_Geometric, BM_Fit_Geometric
//                        a geometric marginal's map value (p = arg 0 / 10000,
//                        rho = arg 1 / 10000) through the library, whose
//                        jumps and Hermite coefficients of the last law are
//                        kept from value to value, and alone (the jumps formed
//                        afresh for each value); orbelt's fit of the first 200
//                        values of examples/BCpAug89ms.txt (one lag, AR(1))
//                        with p = 1/2 and the 30-lag ARMA(1, 1) fit of the
//                        whole trace with p = 0.38 and 0.01. Before the map
//                        summed over the jumps of the quantile it was the
//                        nested Romberg integral, which never settles on a
//                        step function: one value at p = 1/2, rho = 1/2 took
//                        34 s (0.4 s at p = 0.01), and the 200-value fit more
//                        than ten minutes; too slow to be kept here.
//   BM_Fit_Shape         the ARTA fit of the first 5 of those autocorrelations
//                        (ARMA(1, 1)) with a gamma (family 0) or Weibull
//                        (family 1) marginal of shape 10^e, scale 1. Before
//                        the gamma laws of shape 1e6 and more had their limit
//                        form and the Weibull laws their affine transform,
//                        shape 1e13 took 92 s and 1e14 to 1e300 did not end;
//                        a Weibull law of shape 1e7 took 7 s. A Weibull law
//                        whose variance underflows to 0 (shape 1e300, scale
//                        1) is refused (counter refused = 1).
//   BM_Fit_EdgeShape     the same fit at the small ends: a gamma (family 0),
//                        Weibull (family 1) or Johnson SB (family 2, gamma 0,
//                        lambda 1, xi 0) marginal of shape or delta
//                        arg 1 / 10^6. Before the bounds a Weibull law of shape
//                        0.1 took 7 s and of 0.05 1000 s, an SB law of delta
//                        1e-4 68 s for 30 lags, and a gamma law of shape 1e-8
//                        gave a junk model; the laws beyond the bounds
//                        (Weibull 0.15, SB 0.01) and a gamma law whose map at
//                        rho = 1 is not 1 are now refused at once (refused = 1).
//                        Family 3 is a Johnson SB law of gamma 9 (its step far
//                        in the upper tail): at delta 0.1 its fit did not end
//                        in 400 s, and it is now refused once a value has
//                        spent its 3e7 inner evaluations.
//
// The map before: E[g(z2) g(z1) phi2(z2, z1; rho)] by the nested Romberg rule
// over [-10, 10]^2 (tolerance 1e-4 on both levels) with the bivariate normal
// density, g memoised at the nodes, and the Romberg rule without its test for
// rows of estimate 0, whose zero integrals (g = 0 below z = -8.3) ran all
// sixteen rows. It is kept here as the reference of the timings.
//
// Run by hand (the fit before takes about half a minute):
//   arta_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "correlated/arima.h"
#include "correlated/arimafit.h"
#include "correlated/arta.h"
#include "correlated/artafit.h"
#include "correlated/discrete_map.h"
#include "foundation/misc_numerical_dist.h"
#include "foundation/misc_optim.h"
#include "process/dist.h"
#include "quiet_output.h"

namespace {

// Trace::getAutocorrelations(1, 30) of examples/BCpAug89ms.txt.
const std::vector<double> kBC30 = {
    0.23835182799795596,  0.20434859570855121,  0.21481135067493681, 0.33761679176666615, 0.20529320003694879,
    0.13865086560228621,  0.24807304876725761,  0.16310457516072122, 0.19389584201046084, 0.1761835241546563,
    0.17178517618170339,  0.12959335825880289,  0.132880937899578,   0.13692658259609417, 0.15793609772093309,
    0.095727387335555844, 0.1033246936802146,   0.12460249475705873, 0.11064608259404898, 0.10208893862162732,
    0.097166798477704236, 0.10192951650467209,  0.059960975695577012, 0.093862223383865948, 0.16312921285117582,
    0.031592350227823723, 0.073868123955068837, 0.07709138147593568, 0.15150981503041483, 0.070963343095107712};
const double kRate = 0.38;

// ---------------------------------------------------------------------------
// The map before

namespace before {

// Romberg integration with the relative test only, at most sixteen rows.
double romberg(double a, double b, double (*f)(double), double eps) {
    const double h = b - a;
    double prev[16], cur[16];
    prev[0] = (f(a) + f(b)) * h / 2.0;
    double estimate = prev[0];
    double points = 1.0;
    for (unsigned k = 1; k <= 15; ++k) {
        const double hk = h / (2.0 * points);
        double sum = 0.0;
        for (unsigned long i = 0; i < static_cast<unsigned long>(points); ++i)
            sum += f(b - static_cast<double>(2 * i + 1) * hk);
        cur[0] = prev[0] / 2.0 + hk * sum;
        double r = 1.0;
        for (unsigned j = 1; j <= k; ++j) {
            r *= 4.0;
            cur[j] = (r * cur[j - 1] - prev[j - 1]) / (r - 1.0);
        }
        const double previous = prev[k - 1];
        estimate = cur[k];
        if (std::fabs((estimate - previous) / estimate) < eps) break;
        for (unsigned j = 0; j <= k; ++j) prev[j] = cur[j];
        points *= 2.0;
    }
    return estimate;
}

// g at the nodes -10 + j 20 / 2^15 of one marginal, by index.
const unsigned kIntervals = 1u << 15;
tarvex::Dist* marginal = nullptr;
std::vector<double> memo;
double rho = 0.0;
double z1 = 0.0;
double g1 = 0.0;

double g(double z) {
    const double t = (z + 10.0) / (20.0 / kIntervals);
    const std::size_t j = static_cast<std::size_t>(t);
    if (t >= 0 && static_cast<double>(j) == t && j <= kIntervals) {
        if (std::isnan(memo[j])) memo[j] = marginal->evalInverseCDF(tarvex::as::alnorm(z, false));
        return memo[j];
    }
    return marginal->evalInverseCDF(tarvex::as::alnorm(z, false));
}

double inner(double z2) { return g(z2) * g1 * tarvex::Normal::standard_bivariate_normal_pdf(z2, z1, rho); }

double outer(double z) {
    z1 = z;
    g1 = g(z);
    return romberg(-10.0, 10.0, inner, 1e-4);
}

// The memo lives for one marginal; a new one empties it.
void useMarginal(tarvex::Dist* m) {
    marginal = m;
    memo.assign(std::size_t(kIntervals) + 1, std::nan(""));
}

double correlation(double r) {
    if (std::fabs(r) <= 0.001) return 0.0;
    rho = r;
    const tarvex::DistStats st = marginal->getProperties(0);
    return (romberg(-10.0, 10.0, outer, 1e-4) - st.mean * st.mean) / st.variance;
}

std::map<double, double> cache;
double target = 0.0;

double objective(double r) {
    const auto hit = cache.find(r);
    const double c = (hit != cache.end()) ? hit->second : (cache[r] = correlation(r));
    return (target - c) * (target - c);
}

// The inversion of every lag and the ARMA fit, as the ARTA fit before did.
std::vector<double> fit(const std::vector<double>& targets) {
    cache.clear();
    std::vector<double> base;
    for (double t : targets) {
        target = t;
        base.push_back(t == 0.0 ? 0.0 : t < 0.0 ? tarvex::golden_section_search(objective, -1.0, 0.0, 1e-10)
                                                : tarvex::golden_section_search(objective, 0.0, 1.0, 1e-10));
    }
    const std::unique_ptr<tarvex::ARIMA> m(tarvex::ARIMAFit::fit_arma_model(base, 1, 1));
    return m->getARCoefficients();
}

}  // namespace before

void BM_Fit_BC30(benchmark::State& state) {
    const benchutil::QuietOutput quiet;
    for (auto _ : state) {
        if (state.range(0) == 1) {
            tarvex::ARTAFit fit(kBC30, new tarvex::Exponential(kRate), 1, 1);
            const std::unique_ptr<tarvex::ARTA> m(fit.fit_arta_model());
            benchmark::DoNotOptimize(m->getBaseProcess()->getARCoefficients());
        } else {
            tarvex::Exponential e(kRate);
            before::useMarginal(&e);
            benchmark::DoNotOptimize(before::fit(kBC30));
        }
    }
}
BENCHMARK(BM_Fit_BC30)->ArgName("library")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MapValue(benchmark::State& state) {
    tarvex::Exponential e(kRate);
    const double rho = state.range(0) / 10000.0;
    for (auto _ : state) benchmark::DoNotOptimize(tarvex::arta_process_compute_autocorrelations(&e, {rho}));
}
BENCHMARK(BM_MapValue)->ArgName("rho_e4")->Arg(1500)->Arg(1788)->Arg(5000)->Arg(9000)->Unit(benchmark::kMillisecond);

void BM_MapValueBefore(benchmark::State& state) {
    tarvex::Exponential e(kRate);
    const double rho = state.range(0) / 10000.0;
    for (auto _ : state) {
        // A fresh memo for each value, as a single call of the map had.
        before::useMarginal(&e);
        benchmark::DoNotOptimize(before::correlation(rho));
    }
}
BENCHMARK(BM_MapValueBefore)
    ->ArgName("rho_e4")
    ->Arg(1500)
    ->Arg(1788)
    ->Arg(5000)
    ->Arg(9000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A heavy-tailed marginal, lognormal(0, 2) (arg 2) or (0, 3) (arg 3), at the
// base correlation 0.9: the library (closed form) against the map before,
// whose transform F^-1(Phi(z)) is constant beyond z = 7.
void BM_MapValue_Lognormal(benchmark::State& state) {
    tarvex::Lognormal d(0.0, static_cast<double>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tarvex::arta_process_compute_autocorrelations(&d, {0.9}));
}
BENCHMARK(BM_MapValue_Lognormal)->ArgName("sigma")->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_MapValueBefore_Lognormal(benchmark::State& state) {
    tarvex::Lognormal d(0.0, static_cast<double>(state.range(0)));
    for (auto _ : state) {
        before::useMarginal(&d);
        benchmark::DoNotOptimize(before::correlation(0.9));
    }
}
BENCHMARK(BM_MapValueBefore_Lognormal)->ArgName("sigma")->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1);

// orbelt's 30-lag ARTA fit (ARMA(1, 1)) with a lognormal(0, 2) marginal and
// with a gamma(15, 1) one (whose quantile failed before).
void BM_Fit_BC30_HeavyAndGamma(benchmark::State& state) {
    const benchutil::QuietOutput quiet;
    for (auto _ : state) {
        tarvex::Dist* d = state.range(0) == 0 ? static_cast<tarvex::Dist*>(new tarvex::Lognormal(0.0, 2.0))
                                              : static_cast<tarvex::Dist*>(new tarvex::Gamma(15.0, 1.0));
        tarvex::ARTAFit fit(kBC30, d, 1, 1);
        const std::unique_ptr<tarvex::ARTA> m(fit.fit_arta_model());
        benchmark::DoNotOptimize(m->getBaseProcess()->getARCoefficients());
    }
}
BENCHMARK(BM_Fit_BC30_HeavyAndGamma)->ArgName("gamma")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// A geometric marginal of p = arg 0 / 10000 at rho = arg 1 / 10000.
void BM_MapValue_Geometric(benchmark::State& state) {
    tarvex::Geometric g(static_cast<double>(state.range(0)) / 10000.0);
    const double rho = static_cast<double>(state.range(1)) / 10000.0;
    for (auto _ : state) benchmark::DoNotOptimize(tarvex::arta_process_compute_autocorrelations(&g, {rho}));
}
BENCHMARK(BM_MapValue_Geometric)
    ->ArgNames({"p_e4", "rho_e4"})
    ->Args({5000, 5000})
    ->Args({5000, 9999})
    ->Args({100, 5000})
    ->Args({100, 9999})
    ->Args({20, 9999})
    ->Unit(benchmark::kMillisecond);

// The same value with the jumps of the law formed for it alone.
void BM_MapValueAlone_Geometric(benchmark::State& state) {
    const double p = static_cast<double>(state.range(0)) / 10000.0;
    const double rho = static_cast<double>(state.range(1)) / 10000.0;
    for (auto _ : state) {
        std::vector<double> upper, lower;
        for (double k = 1;; ++k) {
            upper.push_back(std::exp(k * std::log1p(-p)));
            lower.push_back(-std::expm1(k * std::log1p(-p)));
            if (upper.back() * (2.0 * k * p + 2.0 - p) <= 1e-9) break;
        }
        tarvex::discrete_detail::StepScoreMap m(upper, lower);
        benchmark::DoNotOptimize(m.covariance(rho) / m.variance());
    }
}
BENCHMARK(BM_MapValueAlone_Geometric)
    ->ArgNames({"p_e4", "rho_e4"})
    ->Args({5000, 5000})
    ->Args({5000, 9999})
    ->Args({100, 5000})
    ->Args({100, 9999})
    ->Args({20, 9999})
    ->Unit(benchmark::kMillisecond);

// Trace::getAutocorrelations(1, 1) of the first 200 values of
// examples/BCpAug89ms.txt.
const double kFirst200Lag1 = 0.16255798339507449;

void BM_Fit_Geometric(benchmark::State& state) {
    const benchutil::QuietOutput quiet;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            tarvex::ARTAFit fit({kFirst200Lag1}, new tarvex::Geometric(0.5), 1, 0);
            const std::unique_ptr<tarvex::ARTA> m(fit.fit_arta_model());
            benchmark::DoNotOptimize(m->getBaseProcess()->getARCoefficients());
        } else {
            tarvex::ARTAFit fit(kBC30, new tarvex::Geometric(state.range(0) == 1 ? 0.38 : 0.01), 1, 1);
            const std::unique_ptr<tarvex::ARTA> m(fit.fit_arta_model());
            benchmark::DoNotOptimize(m->getBaseProcess()->getARCoefficients());
        }
    }
}
BENCHMARK(BM_Fit_Geometric)->ArgName("case")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The ARMA(1, 1) fit of the first 5 autocorrelations of kBC30 with the
// marginal of family(state.range(0), shape) on every iteration; a fit that
// refuses its marginal counts as refused = 1.
template <class MakeMarginal>
void fitFirstFive(benchmark::State& state, double shape, const MakeMarginal& family) {
    const benchutil::QuietOutput quiet;
    const std::vector<double> targets(kBC30.begin(), kBC30.begin() + 5);
    bool refused = false;
    for (auto _ : state) {
        tarvex::Dist* d = family(state.range(0), shape);
        tarvex::ARTAFit fit(targets, d, 1, 1);
        try {
            const std::unique_ptr<tarvex::ARTA> m(fit.fit_arta_model());
            benchmark::DoNotOptimize(m->getBaseProcess()->getARCoefficients());
        } catch (const tarvex::Exception&) {
            delete d;  // a refused marginal stays the caller's
            refused = true;
        }
    }
    state.counters["refused"] = refused ? 1 : 0;
}

void BM_Fit_Shape(benchmark::State& state) {
    fitFirstFive(state, std::pow(10.0, static_cast<double>(state.range(1))), [](long family, double shape) {
        return family == 0 ? static_cast<tarvex::Dist*>(new tarvex::Gamma(shape, 1.0))
                           : static_cast<tarvex::Dist*>(new tarvex::Weibull(shape, 1.0));
    });
}
BENCHMARK(BM_Fit_Shape)
    ->ArgNames({"family", "e"})
    ->ArgsProduct({{0, 1}, {0, 1, 3, 5, 6, 7, 10, 13, 14, 30, 100, 300}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_Fit_EdgeShape(benchmark::State& state) {
    fitFirstFive(state, static_cast<double>(state.range(1)) / 1e6, [](long family, double shape) -> tarvex::Dist* {
        switch (family) {
            case 0: return new tarvex::Gamma(shape, 1.0);
            case 1: return new tarvex::Weibull(shape, 1.0);
            case 2: return new tarvex::Johnson(0.0, shape, 1.0, 0.0, tarvex::JOHNSON_SB);
            default: return new tarvex::Johnson(9.0, shape, 1.0, 0.0, tarvex::JOHNSON_SB);
        }
    });
}
BENCHMARK(BM_Fit_EdgeShape)
    ->ArgNames({"family", "shape_e6"})
    ->Args({0, 100000})
    ->Args({0, 1000})
    ->Args({0, 10})
    ->Args({0, 1})
    ->Args({1, 1000000})
    ->Args({1, 300000})
    ->Args({1, 150000})
    ->Args({1, 100000})
    ->Args({1, 50000})
    ->Args({2, 100000})
    ->Args({2, 10000})
    ->Args({2, 5000})
    ->Args({3, 100000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Gamma of shape 2 and scale 1 under the base AR(2) phi = (0.5, 0.3).
std::unique_ptr<tarvex::ARTA> model() {
    return std::unique_ptr<tarvex::ARTA>(new tarvex::ARTA(new tarvex::Gamma(2.0, 1.0), {0.5, 0.3}, 0.0, 1.0));
}

const std::vector<double>& targets10() {
    static const std::vector<double> t = model()->getAutocorrelations(1, 10);
    return t;
}

void BM_Autocorrelations_Gamma_10Lags(benchmark::State& state) {
    const tarvex::ARTAMemoSetting memo(state.range(0) != 0);
    const std::unique_ptr<tarvex::ARTA> m = model();
    for (auto _ : state) benchmark::DoNotOptimize(m->getAutocorrelations(1, 10));
}
BENCHMARK(BM_Autocorrelations_Gamma_10Lags)->ArgName("memo")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_FitArta20_Gamma_10Lags(benchmark::State& state) {
    const std::vector<double>& t = targets10();
    const tarvex::ARTAMemoSetting memo(state.range(0) != 0);
    const benchutil::QuietOutput quiet;
    for (auto _ : state) {
        tarvex::ARTAFit fit(t, new tarvex::Gamma(2.0, 1.0), 2, 0);
        const std::unique_ptr<tarvex::ARTA> m(fit.fit_arta_model());
        benchmark::DoNotOptimize(m->getBaseProcess()->getARCoefficients());
    }
}
BENCHMARK(BM_FitArta20_Gamma_10Lags)->ArgName("memo")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
