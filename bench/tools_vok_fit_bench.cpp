// The hot path of Keldrun: the moment objective of a series APH (evaluated by
// the fit loop and, in its guarded forms, by the GSL Nelder-Mead minimiser), one
// nonnegative least-squares solve of the probability step, single improvement
// steps and a whole short fit. The routines and the program's entry point
// keldrun_main are Keldrun's objects (vok_fit.c, compiled as C).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_vector.h>

#include "bench_temp.h"
#include "nnleast_squares.h"
#include "vok_fit.h"

namespace {

// Targets of the fit: the raw moments k! of Exp(1) with the unit weights that
// Keldrun divides by their moments.
struct Targets {
    std::vector<double> moments, weights;
    explicit Targets(int m) : moments(m), weights(m) {
        double f = 1.0;
        for (int k = 1; k <= m; ++k) {
            f *= k;
            moments[k - 1] = f;
            weights[k - 1] = 1.0 / f;
        }
    }
};

// A series APH of order n with ascending rates and mean near 1, uniform start.
struct StartAph {
    std::vector<double> lambda, pi;
    explicit StartAph(int n) : lambda(n), pi(n, 1.0 / n) {
        for (int i = 0; i < n; ++i) lambda[i] = n * (0.5 + 0.5 * (i + 1) / n);
    }
};

void argsOrderMoments(benchmark::internal::Benchmark* b) {
    for (int n : {10, 50})
        for (int m : {5, 10}) b->Args({n, m});
    b->ArgNames({"n", "m"});
}

// One evaluation of the moment objective.
void BM_VokEvalFunc(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), m = static_cast<int>(state.range(1));
    Targets t(m);
    StartAph aph(n);
    std::vector<double> work(m);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vok_eval_func(aph.pi.data(), aph.lambda.data(), n,
                                               t.weights.data(), t.moments.data(), work.data(), m));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VokEvalFunc)->Apply(argsOrderMoments);

// One evaluation of the rates-only objective of the Nelder-Mead search.
void BM_VokCallMdimFunc(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), m = static_cast<int>(state.range(1));
    Targets t(m);
    StartAph aph(n);
    std::vector<double> work(n);
    gsl_vector* x = gsl_vector_alloc(n);
    for (int i = 0; i < n; ++i) gsl_vector_set(x, i, aph.lambda[i]);
    Vok_params p{t.weights.data(), t.moments.data(), aph.pi.data(), work.data(), m, n};
    for (auto _ : state) {
        benchmark::DoNotOptimize(vok_call_mdim_func(x, &p));
        benchmark::ClobberMemory();
    }
    gsl_vector_free(x);
}
BENCHMARK(BM_VokCallMdimFunc)->Apply(argsOrderMoments);

// One evaluation of the combined objective (rates, then pi_0 ... pi_{n-2}).
void BM_VokCallCompleteFunc(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), m = static_cast<int>(state.range(1));
    Targets t(m);
    StartAph aph(n);
    std::vector<double> work(2 * n), pi(n);
    gsl_vector* x = gsl_vector_alloc(2 * n - 1);
    for (int i = 0; i < n; ++i) gsl_vector_set(x, i, aph.lambda[i]);
    for (int i = 0; i < n - 1; ++i) gsl_vector_set(x, n + i, aph.pi[i]);
    Vok_params p{t.weights.data(), t.moments.data(), pi.data(), work.data(), m, n};
    for (auto _ : state) {
        benchmark::DoNotOptimize(vok_call_complete_func(x, &p));
        benchmark::ClobberMemory();
    }
    gsl_vector_free(x);
}
BENCHMARK(BM_VokCallCompleteFunc)->Apply(argsOrderMoments);

// One nnls solve of the probability step: m + 1 rows (the weighted moment rows
// and the sum-to-one row) by n columns. nnls overwrites A and b, so each solve
// starts from a fresh copy (a few hundred doubles, small against the solve).
void BM_Nnls(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), m = static_cast<int>(state.range(1));
    const int rows = m + 1;
    Targets t(m);
    StartAph aph(n);
    std::vector<double> a0(static_cast<size_t>(rows) * n), b0(rows);
    std::vector<double> u(n), ak(n);
    double big = 0.0;
    for (int i = 0; i < n; ++i) u[i] = 1.0 / aph.lambda[i];
    for (int i = n - 1; i >= 0; --i) ak[i] = u[i] + (i < n - 1 ? ak[i + 1] : 0.0);
    for (int k = 1; k <= m; ++k) {
        if (k > 1)
            for (int i = 0; i < n; ++i) {
                double s = 0.0;
                for (int j = i; j < n; ++j) s += ak[j] * u[j];
                ak[i] = k * s;
            }
        for (int i = 0; i < n; ++i) {
            a0[(k - 1) + i * rows] = ak[i] * t.weights[k - 1];
            big = std::max(big, a0[(k - 1) + i * rows]);
        }
        b0[k - 1] = t.moments[k - 1] * t.weights[k - 1];
    }
    for (int i = 0; i < n; ++i) a0[m + i * rows] = 1e5 * big;
    b0[m] = 1e5 * big;

    std::vector<double> a(a0.size()), b(rows), x(n), w(n), zz(rows);
    std::vector<int> index(n);
    double rnorm = 0.0;
    int mode = 0;
    for (auto _ : state) {
        std::memcpy(a.data(), a0.data(), a0.size() * sizeof(double));
        std::memcpy(b.data(), b0.data(), b0.size() * sizeof(double));
        nnls(a.data(), rows, rows, n, b.data(), x.data(), &rnorm, w.data(), zz.data(),
             index.data(), &mode);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    if (mode != 1) state.SkipWithError("nnls did not report a solution");
}
BENCHMARK(BM_Nnls)->Args({10, 5})->Args({50, 10})->ArgNames({"n", "m"});

// The three improvement steps, each from the same start point.
enum class Step { LambdaPi, AllLambda, Pi };

template <Step S>
void BM_VokImproveStep(benchmark::State& state) {
    gsl_set_error_handler_off();
    const int n = static_cast<int>(state.range(0)), m = static_cast<int>(state.range(1));
    Targets t(m);
    const StartAph start(n);
    StartAph aph(n);
    for (auto _ : state) {
        aph.lambda = start.lambda;
        aph.pi = start.pi;
        switch (S) {
        case Step::LambdaPi:
            vok_improve_lambda_pi(aph.pi.data(), aph.lambda.data(), n, t.weights.data(),
                                  t.moments.data(), m);
            break;
        case Step::AllLambda:
            vok_improve_all_lambda(aph.pi.data(), aph.lambda.data(), n, t.weights.data(),
                                   t.moments.data(), m);
            break;
        case Step::Pi:
            vok_improve_pi(aph.pi.data(), aph.lambda.data(), n, t.weights.data(),
                           t.moments.data(), m);
            break;
        }
        benchmark::DoNotOptimize(aph.lambda.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK_TEMPLATE(BM_VokImproveStep, Step::LambdaPi)
    ->Args({10, 5})->Args({50, 10})->ArgNames({"n", "m"})->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_VokImproveStep, Step::AllLambda)
    ->Args({10, 5})->Args({50, 10})->ArgNames({"n", "m"})->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_VokImproveStep, Step::Pi)
    ->Args({10, 5})->Args({50, 10})->ArgNames({"n", "m"})->Unit(benchmark::kMicrosecond);

// Standard output of the program sent to /dev/null while it runs, so that its
// tables do not mix with the benchmark report.
class SilencedStdout {
public:
    SilencedStdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && null >= 0) dup2(null, STDOUT_FILENO);
        if (null >= 0) close(null);
    }
    ~SilencedStdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    SilencedStdout(const SilencedStdout&) = delete;
    SilencedStdout& operator=(const SilencedStdout&) = delete;

private:
    int saved_ = -1;
};

// A whole short fit by the program itself: 10 phases, 5 moments of Exp(1),
// random start (seed 7), 300 iterations (100 cycles of the three steps).
// eps 0 keeps the fit from stopping early, so every run does the same work;
// the time limit is out of reach. Includes reading the moment file and
// writing the three result files.
void BM_KeldrunFit(benchmark::State& state) {
    const benchtemp::TempFolder folder("tools_vok_fit_bench");
    const std::string prefix = folder.file("e");
    benchtemp::writeFile(prefix + ".moments", "5\n1\n2\n6\n24\n120\n");
    std::string a0 = "Keldrun", a2 = "10", a3 = "300", a4 = "0", a5 = "1e9", a6 = "7";
    std::string a1 = prefix;
    char* argv[] = {&a0[0], &a1[0], &a2[0], &a3[0], &a4[0], &a5[0], &a6[0], nullptr};
    int status = 0;
    for (auto _ : state) {
        SilencedStdout quiet;
        status = keldrun_main(7, argv);
    }
    if (status != 0) state.SkipWithError("Keldrun did not finish with status 0");
}
BENCHMARK(BM_KeldrunFit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
