// Tests of the APH moment-fitting routines of Keldrun on problems solved by
// hand. The routines are Keldrun's objects (vok_fit.c, compiled as C).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_vector.h>

#include "test_util.h"
#include "tools_test_util.h"

#include "vok_fit.h"

using testutil::runInChild;
using testutil::seriesMoments;

namespace {

TEST(VokEvalFunc, OnePhaseWithRateOneOverMeanHitsTheFirstMoment) {
    // Exponential with rate 1/2: moments k! 2^k = 2, 8, 48. Targets 2, 6, 24
    // (Erlang-2 of rate 1) with weights 1/mu: error (0)^2 + (2/6)^2 + (24/24)^2.
    double pi[1] = {1.0}, lambda[1] = {0.5};
    double moments[3] = {2, 6, 24}, weights[3] = {1.0 / 2, 1.0 / 6, 1.0 / 24}, work[3];
    const double f = vok_eval_func(pi, lambda, 1, weights, moments, work, 3);
    EXPECT_EQ(work[0], 2.0);
    EXPECT_EQ(work[1], 8.0);
    EXPECT_EQ(work[2], 48.0);
    EXPECT_NEAR(f, 1.0 / 9 + 1.0, 1e-15);  // a few roundings of order 1
}

TEST(VokEvalFunc, GrowsItsWorkAreasForLargerOrders) {
    // Erlang-3 of rate 1 (moments 3, 12, 60), after a call of smaller order.
    double pi1[1] = {1.0}, l1[1] = {1.0}, w[3] = {1, 1, 1}, mu[3] = {3, 12, 60}, work[3];
    vok_eval_func(pi1, l1, 1, w, mu, work, 3);
    double pi3[3] = {1, 0, 0}, l3[3] = {1, 1, 1};
    EXPECT_EQ(vok_eval_func(pi3, l3, 3, w, mu, work, 3), 0.0);  // exact in binary
    EXPECT_EQ(work[1], 12.0);
}

TEST(VokTransformCanonical, SortsRatesAndKeepsTheDistribution) {
    std::vector<double> lambda = {2, 3, 1}, pi = {0.2, 0.5, 0.3};
    const std::vector<double> before = seriesMoments(pi, lambda, 5);
    vok_transform_canonical(lambda.data(), pi.data(), 3);
    EXPECT_EQ(lambda, (std::vector<double>{1, 2, 3}));
    const std::vector<double> after = seriesMoments(pi, lambda, 5);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(after[k], before[k], 1e-12 * before[k]) << k;
    EXPECT_NEAR(pi[0] + pi[1] + pi[2], 1.0, 1e-15);
}

TEST(VokTransformCanonical, EqualRatesStayPut) {
    double lambda[3] = {1, 1, 1}, pi[3] = {0.5, 0.25, 0.25};
    vok_transform_canonical(lambda, pi, 3);
    EXPECT_EQ(pi[0], 0.5);
    EXPECT_EQ(pi[1], 0.25);
}

TEST(VokAddLambdaN, ExponentialAsThreePhases) {
    // Exp(1) = 0.375 (1,2,4) + 0.375 (2,4) + 0.25 (4) in series form: each
    // added phase doubles the last rate; all values are exact in binary.
    double lambda[3] = {1, 0, 0}, pi[3] = {1, 0, 0};
    vok_add_lambda_n(lambda, pi, 1);
    EXPECT_EQ(lambda[1], 2.0);
    EXPECT_EQ(pi[0], 0.5);
    EXPECT_EQ(pi[1], 0.5);
    vok_add_lambda_n(lambda, pi, 2);
    EXPECT_EQ(lambda[2], 4.0);
    EXPECT_EQ(pi[0], 0.375);
    EXPECT_EQ(pi[1], 0.375);
    EXPECT_EQ(pi[2], 0.25);
    const std::vector<double> mom = seriesMoments({pi[0], pi[1], pi[2]}, {1, 2, 4}, 4);
    EXPECT_EQ(mom, (std::vector<double>{1, 2, 6, 24}));  // k! for Exp(1)
}

TEST(VokAddLambdaN, EmptyAphStopsWithStatus255) {
    auto r = runInChild([] {
        double lambda[1] = {0}, pi[1] = {0};
        vok_add_lambda_n(lambda, pi, 0);
    });
    EXPECT_EQ(r.status, 255);  // exit status -1
    EXPECT_EQ(r.out, "Error can not add a phase to an APH of length 0\nSTOP EXECUTION\n");
}

TEST(VokImprovePi, RecoversTheProbabilitiesOfAnExactRepresentation) {
    // Rates 1, 2, 4 and the moments 1, 2, 6 of Exp(1): the unique solution is
    // (0.375, 0.375, 0.25) (see ExponentialAsThreePhases).
    double lambda[3] = {1, 2, 4}, pi[3] = {1.0 / 3, 1.0 / 3, 1.0 / 3};
    double moments[3] = {1, 2, 6}, weights[3] = {1, 0.5, 1.0 / 6};
    vok_improve_pi(pi, lambda, 3, weights, moments, 3);
    // Conditioning of the 4 x 3 system with the 1e5-weighted row costs a few digits.
    EXPECT_NEAR(pi[0], 0.375, 1e-9);
    EXPECT_NEAR(pi[1], 0.375, 1e-9);
    EXPECT_NEAR(pi[2], 0.25, 1e-9);
    // A second call with other sizes rebuilds the work areas.
    double l1[1] = {0.5}, p1[1] = {0.25}, mu1[1] = {2}, w1[1] = {0.5};
    vok_improve_pi(p1, l1, 1, w1, mu1, 1);
    EXPECT_NEAR(p1[0], 1.0, 1e-12);
}

TEST(VokImprovePi, ZeroWeightsKeepTheOldVector) {
    // All weights 0: every entry, and so the sum-to-one row, is 0; the
    // least-squares solution is x = 0, which cannot be scaled to sum 1.
    auto r = runInChild([] {
        double lambda[2] = {1, 2}, pi[2] = {0.7, 0.3}, mu[2] = {1, 2}, w[2] = {0, 0};
        vok_improve_pi(pi, lambda, 2, w, mu, 2);
        if (pi[0] != 0.7 || pi[1] != 0.3) _exit(3);
        std::fflush(stdout);
        _exit(0);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Singular matrix in vok_improve_pi keep old vector\n");
}

TEST(VokObjectives, GuardsAgainstVanishingRates) {
    // One phase, target mean 1, weight 1. A rate of 0 counts as holding time
    // (|0| + 1) 1e9 in the rates-only objective.
    double pi[1] = {1}, work[2] = {0, 0}, mu[1] = {1}, w[1] = {1};
    Vok_params p = {w, mu, pi, work, 1, 1};
    gsl_vector* x = gsl_vector_alloc(1);
    gsl_vector_set(x, 0, 0.0);
    EXPECT_EQ(vok_call_mdim_func(x, &p), std::pow(1e9 - 1.0, 2.0));
    gsl_vector_set(x, 0, 0.5);  // mean 2: error (2 - 1)^2
    EXPECT_EQ(vok_call_mdim_func(x, &p), 1.0);
    // The combined objective of one phase sets pi_0 = 1.
    pi[0] = 0.25;
    EXPECT_EQ(vok_call_complete_func(x, &p), 1.0);
    EXPECT_EQ(pi[0], 1.0);
    gsl_vector_free(x);
}

TEST(VokObjectives, CombinedObjectivePenalisesInfeasibleProbabilities) {
    // Two phases: x = (1, 1, -0.5). pi_0 = -0.5 is clipped to 0 and costs
    // 1e9 * 0.5; pi_1 = 1 - (-0.5) = 1.5 is feasible. Value: 0.5e9 + 1e9.
    double pi[2] = {0, 0}, work[4] = {0, 0, 0, 0}, mu[1] = {1}, w[1] = {1};
    Vok_params p = {w, mu, pi, work, 1, 2};
    gsl_vector* x = gsl_vector_alloc(3);
    gsl_vector_set(x, 0, 1.0);
    gsl_vector_set(x, 1, 1.0);
    gsl_vector_set(x, 2, -0.5);
    EXPECT_EQ(vok_call_complete_func(x, &p), 1.5e9);
    EXPECT_EQ(pi[0], 0.0);
    EXPECT_EQ(pi[1], 1.5);
    gsl_vector_free(x);
}

TEST(VokSearches, OnePhaseCombinedSearchKeepsPiOneAndFindsTheRate) {
    gsl_set_error_handler_off();
    // Exp(1/2) has mean 2; starting from rate 1 the search must approach 0.5.
    double pi[1] = {0.3}, lambda[1] = {1.0}, mu[1] = {2}, w[1] = {0.5};
    vok_improve_lambda_pi(pi, lambda, 1, w, mu, 1);
    EXPECT_EQ(pi[0], 1.0);
    // The simplex stops at size 0.01, so the rate is only that close.
    EXPECT_NEAR(lambda[0], 0.5, 0.02);
    lambda[0] = 1.0;
    vok_improve_all_lambda(pi, lambda, 1, w, mu, 1);
    EXPECT_NEAR(lambda[0], 0.5, 0.02);
}

TEST(VokSearches, RatesOnlySearchReturnsCanonicalForm) {
    gsl_set_error_handler_off();
    // Erlang-2 of rate 1 (moments 2, 6) from the rates (3, 0.5): afterwards the
    // rates ascend and the error has not grown.
    double pi[2] = {1, 0}, lambda[2] = {3, 0.5}, mu[2] = {2, 6}, w[2] = {0.5, 1.0 / 6}, work[2];
    const double before = vok_eval_func(pi, lambda, 2, w, mu, work, 2);
    vok_improve_all_lambda(pi, lambda, 2, w, mu, 2);
    EXPECT_LE(lambda[0], lambda[1]);
    EXPECT_LE(vok_eval_func(pi, lambda, 2, w, mu, work, 2), before);
    EXPECT_NEAR(pi[0] + pi[1], 1.0, 1e-12);
}

TEST(VokLineSearch, MatrixHelpers) {
    // vok_mult_m: out_j += x sum_{i>=j} b_i a_i with a = (1,2,3), b = (1,1,2), x = 2:
    // sums 1+2+6 = 9, 2+6 = 8, 6 -> out = (18, 16, 12) + 1.
    double a[3] = {1, 2, 3}, b[3] = {1, 1, 2}, out[3] = {1, 1, 1};
    vok_mult_m(a, out, b, 3, 2.0);
    EXPECT_EQ(out[0], 19.0);
    EXPECT_EQ(out[1], 17.0);
    EXPECT_EQ(out[2], 13.0);
    // vok_mult_ur: out_q += x v_index for q <= index.
    double v[3] = {5, 7, 9}, o[3] = {0, 0, 0};
    vok_mult_ur(v, o, 1, 3.0);
    EXPECT_EQ(o[0], 21.0);
    EXPECT_EQ(o[1], 21.0);
    EXPECT_EQ(o[2], 0.0);
}

TEST(VokLineSearch, BracketOfAParabola) {
    // Two rows of stride m + 1 = 3; row i is a polynomial of degree i, so
    // only c[0] of row 0 and c[3], c[4] of row 1 count (the 100s are never
    // read). Row 0 = 5 meets its target 5; row 1 = 1 + x with target 2:
    // f(x) = (1 - x)^2 has its minimum at x = 1, inside (-1, 10).
    double w[2] = {1, 1}, mu[2] = {5, 2}, c[6] = {5, 100, 100, 1, 1, 100};
    Vok_line_params p = {w, mu, c, 2};
    EXPECT_EQ(vok_call_func(3.0, &p), 4.0);
    EXPECT_EQ(vok_call_func(1.0, &p), 0.0);
    double lo = -1, x = 0, hi = 10;
    EXPECT_EQ(vok_find_initial_interval(&lo, &x, &hi, &p), 1);
    EXPECT_LT(lo, x);
    EXPECT_LT(x, hi);
    // A minimum outside the interval gives no bracket; x becomes the better end.
    double lo2 = 2, x2 = 3, hi2 = 4;
    EXPECT_EQ(vok_find_initial_interval(&lo2, &x2, &hi2, &p), 2);
    EXPECT_EQ(x2, lo2);
    double lo3 = 0, x3 = 0, hi3 = 5e-5;  // narrower than 1e-4
    EXPECT_EQ(vok_find_initial_interval(&lo3, &x3, &hi3, &p), 2);
}

TEST(VokLineSearch, OnePhaseRateMovesToTheTargetMean) {
    gsl_set_error_handler_off();
    // The coefficient table holds M_k in row k (degree k), k = 0 ... m, and
    // vok_call_func compares row i with target i, so the targets given here
    // begin with the 0th moment 1 (M_0 = sum of pi = 1).
    // Rate 1 (mean 1), target mean 2: adding x = 1 to the holding time gives
    // the exact fit, so the rate becomes 1 / (1 + 1) = 0.5.
    double pi[1] = {1}, lambda[1] = {1}, mu[2] = {1, 2}, w[2] = {1, 0.5};
    vok_improve_lambda_r(pi, lambda, 1, w, mu, 2, 0);
    // Brent stops on an interval of absolute width 1e-5 in x.
    EXPECT_NEAR(lambda[0], 0.5, 1e-5);
    // Two phases, the moments 2 and 6 of Erlang-2 of rate 1, from rates
    // (1, 2): the second phase's holding time must grow by 0.5 (rates 1, 1
    // fit exactly); M_2(x) is of degree 2 and its x^2 term counts.
    double pi2[2] = {1, 0}, l2[2] = {1, 2}, mu2[3] = {1, 2, 6}, w2[3] = {1, 0.5, 1.0 / 6};
    vok_improve_lambda_r(pi2, l2, 2, w2, mu2, 3, 1);
    EXPECT_NEAR(l2[0], 1.0, 1e-4);
    EXPECT_NEAR(l2[1], 1.0, 1e-4);
}

}  // namespace
