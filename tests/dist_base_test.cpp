// Tests of the distribution base: the family registry, the log-likelihood of a
// trace, re-seeding and failed construction.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "library_test_util.h"
#include "process/dist.h"
#include "process/random.h"
#include "process/trace.h"

using namespace tarvex;
using testutil::expectError;

namespace {

// The family table: value, keyword.
struct Family {
    dist_type value;
    const char* keyword;
};

const Family kFamilies[] = {
    {DIST_DETERMINISTIC, "deterministic"}, {DIST_UNIFORM, "uniform"},
    {DIST_EXPONENTIAL, "exponential"},     {DIST_NORMAL, "normal"},
    {DIST_LOGNORMAL, "lognormal"},         {DIST_JOHNSON, "johnson"},
    {DIST_ERLANG, "erlang"},               {DIST_HYPEREXPONENTIAL, "hyperexponential"},
    {DIST_HYPOEXPONENTIAL, "hypoexponential"}, {DIST_HYPERERLANG, "hypererlang"},
    {DIST_WEIBULL, "weibull"},             {DIST_GAMMA, "gamma"},
    {DIST_BETA, "beta"},                   {DIST_PEARSONV, "pearsonV"},
    {DIST_PEARSONVI, "pearsonVI"},         {DIST_GEOMETRIC, "geometric"},
    {DIST_HYPOGEOMETRIC, "hypogeometric"}, {DIST_TRIANGULAR, "triangular"},
    {DIST_CHISQUARE, "chisquare"}};

}  // namespace

TEST(DistRegistry, KeywordsAndValuesMapBothWays) {
    int expectedValue = 0;
    for (const Family& f : kFamilies) {
        // The enumerators are numbered 0 to 18 in table order.
        EXPECT_EQ(static_cast<int>(f.value), expectedValue++);
        EXPECT_EQ(Dist::getDistType(std::string(f.keyword)), f.value) << f.keyword;
        EXPECT_EQ(Dist::getDistType(f.value), f.keyword);
        EXPECT_EQ(Dist::getDistType(Dist::getDistType(f.value)), f.value);
    }
    // "pearsonV" is a prefix of "pearsonVI": the whole keyword decides.
    EXPECT_EQ(Dist::getDistType(std::string("pearsonVI")), DIST_PEARSONVI);
    EXPECT_EQ(Dist::getDistType(std::string("pearsonV")), DIST_PEARSONV);
}

TEST(DistRegistry, UnknownKeywordsAndValuesAreRefused) {
    for (const char* keyword : {"Normal", "normal ", " normal", "", "pearsonv", "chi-square"}) {
        expectError([&] { Dist::getDistType(std::string(keyword)); }, "dist", "Unknown distribution");
    }
    for (int v : {-1, 19, 1000}) {
        expectError([&] { Dist::getDistType(static_cast<dist_type>(v)); }, "dist", "Unknown distribution");
    }
}

TEST(DistLoglikelihood, SumsLogDensities) {
    Exponential e(2.0);
    Trace empty;
    EXPECT_EQ(e.compute_loglikelihood(&empty), 0.0);

    // ln(2 e^(-2x)) = ln 2 - 2x summed over x = 0, 0.5, 1.5: 3 ln 2 - 4.
    Trace t(std::vector<double>{0.0, 0.5, 1.5});
    EXPECT_NEAR(e.compute_loglikelihood(&t), 3.0 * std::log(2.0) - 4.0, 1e-14);  // a few ulps of the sum

    // A value of density 0 makes the sum -inf; nothing is clipped.
    Trace outside(std::vector<double>{0.5, -1.0, 1.0});
    const double ll = e.compute_loglikelihood(&outside);
    EXPECT_TRUE(std::isinf(ll) && ll < 0.0);
}

TEST(DistSeed, SameSeedSameSequenceOwnGeneratorsDiffer) {
    Exponential a(1.5), b(1.5);
    a.setSeed(20261215u);
    b.setSeed(20261215u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(a.generateVariate(), b.generateVariate());

    // Two distributions seeded from the random device: their first ten draws
    // coincide only if the two 19937-bit seeds do (probability about 2^-320).
    Uniform c(0.0, 1.0), d(0.0, 1.0);
    bool differ = false;
    for (int i = 0; i < 10; ++i) differ = differ || (c.generateVariate() != d.generateVariate());
    EXPECT_TRUE(differ);

    // Re-seeding restarts the sequence.
    a.setSeed(7u);
    const double first = a.generateVariate();
    a.generateVariate();
    a.setSeed(7u);
    EXPECT_EQ(a.generateVariate(), first);
}

TEST(DistConstruction, FailedCheckProducesNoObject) {
    // The partly built object (and its generator) is destroyed; the sanitizer
    // build reports a leak if it is not.
    expectError([] { Exponential e(0.0); }, "dist", "Invalid rate for exponential distribution");
    expectError([] { Dist* d = new Uniform(2.0, 1.0); delete d; }, "dist", "Invalid range for uniform distribution");
    expectError([] { Normal n(0.0, -1.0); }, "dist", "Invalid parameter for normal distribution");
}

TEST(DistConstruction, FamilyCodeIsSet) {
    Deterministic d(1.0);
    Uniform u(0.0, 1.0);
    Exponential e(1.0);
    Normal n(0.0, 1.0);
    Lognormal l(0.0, 1.0);
    Johnson j(0.0, 1.0, 1.0, 0.0, JOHNSON_SB);
    const Dist* all[] = {&d, &u, &e, &n, &l, &j};
    for (int v = 0; v < 6; ++v) EXPECT_EQ(all[v]->getType(), static_cast<dist_type>(v));
}

// Each family draws through its own Rand operation with its parameters in the
// operation's order: a distribution re-seeded with s gives exactly the values
// of a Rand built with s calling that operation. Asymmetric parameters make a
// swapped order visible (gamma(2, 3) and gamma(3, 2) share their mean, so a
// sampled mean would not show it).
TEST(DistVariates, EachFamilyDrawsThroughItsRandOperation) {
    struct Case {
        const char* name;
        std::function<Dist*()> make;
        std::function<double(Rand&)> draw;
    };
    const std::vector<double> hypo = {0.5, 0.2, 0.9};
    const Case cases[] = {
        {"uniform", [] { return new Uniform(1.0, 4.0); }, [](Rand& r) { return r.uniform(1.0, 4.0); }},
        {"exponential", [] { return new Exponential(0.5); }, [](Rand& r) { return r.exponential(0.5); }},
        {"normal", [] { return new Normal(-1.0, 2.0); }, [](Rand& r) { return r.normal(-1.0, 2.0); }},
        {"lognormal", [] { return new Lognormal(0.2, 0.5); }, [](Rand& r) { return r.lognormal(0.2, 0.5); }},
        {"johnson", [] { return new Johnson(0.5, 2.0, 1.5, 1.0, JOHNSON_SU); },
         [](Rand& r) { return r.johnson(JOHNSON_SU, 0.5, 2.0, 1.5, 1.0); }},
        {"weibull", [] { return new Weibull(2.0, 3.0); }, [](Rand& r) { return r.weibull(2.0, 3.0); }},
        {"gamma", [] { return new Gamma(2.0, 3.0); }, [](Rand& r) { return r.gamma(2.0, 3.0); }},
        {"gamma small shape", [] { return new Gamma(0.4, 3.0); }, [](Rand& r) { return r.gamma(0.4, 3.0); }},
        {"chisquare", [] { return new ChiSquare(5); }, [](Rand& r) { return r.chi2(5); }},
        {"beta", [] { return new Beta(2.0, 3.0); }, [](Rand& r) { return r.beta(2.0, 3.0); }},
        {"pearsonV", [] { return new PearsonV(3.0, 2.0); }, [](Rand& r) { return r.pearsonV(3.0, 2.0); }},
        {"pearsonVI", [] { return new PearsonVI(3.0, 5.0, 2.0); },
         [](Rand& r) { return r.pearsonVI(3.0, 5.0, 2.0); }},
        {"geometric", [] { return new Geometric(0.3); }, [](Rand& r) { return r.geometric(0.3); }},
        {"hypogeometric", [&] { return new HypoGeometric(hypo); }, [&](Rand& r) { return r.hypogeometric(hypo); }},
        {"triangular", [] { return new Triangular(0.0, 3.0, 1.0); },
         [](Rand& r) { return r.triangular(0.0, 3.0, 1.0); }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Dist> d(c.make());
        d->setSeed(987654u);
        Rand reference(987654ul);
        for (int i = 0; i < 25; ++i) EXPECT_EQ(d->generateVariate(), c.draw(reference)) << c.name << " draw " << i;
    }
    // The point mass does not use its generator.
    Deterministic point(-2.5);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(point.generateVariate(), -2.5);
}
