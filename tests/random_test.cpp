#include "library_test_util.h"
#include "process/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"

using tarvex::Exception;
using tarvex::Rand;
using testutil::expectError;

namespace {

// The standard library's std::mt19937 is an independent implementation of the
// same MT19937 with init_genrand seeding; it supplies the reference outputs and
// the "known uniforms" the variates are checked against.
struct ReferenceUniforms {
    explicit ReferenceUniforms(uint32_t seed) : g(seed) {}
    double next() { return double(g()) * (1.0 / 4294967295.0); }
    std::mt19937 g;
};

// Seeds found by scanning std::mt19937 (not this library): with seed
// kZeroSeed the kZeroPos-th output is 0; with kMaxSeed the kMaxPos-th is
// 2^32 - 1. The tests re-check these premises through std::mt19937.
const uint32_t kZeroSeed = 7603642;
const int kZeroPos = 142;
const uint32_t kMaxSeed = 2429903;
const int kMaxPos = 837;

uint32_t referenceOutput(uint32_t seed, int pos) {
    std::mt19937 g(seed);
    uint32_t v = 0;
    for (int i = 0; i < pos; ++i) v = g();
    return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// MTRand

TEST(MTRand, SingleSeedGivesReferenceSequence) {
    // Published MT19937 outputs for init_genrand(5489): the first three and the
    // 10000th (the check value of the C++ standard for mt19937).
    MTRand mt(5489UL);
    EXPECT_EQ(mt.randInt(), 3499211612U);
    EXPECT_EQ(mt.randInt(), 581869302U);
    EXPECT_EQ(mt.randInt(), 3890346734U);
    for (int i = 4; i < 10000; ++i) mt.randInt();
    EXPECT_EQ(mt.randInt(), 4123659995U);
}

TEST(MTRand, SingleSeedAgreesWithStandardLibraryAcrossReloads) {
    // 2000 outputs cross three state regenerations; seeds at the ends of the
    // 32-bit range included.
    const uint32_t seeds[] = {0U, 1U, 4357U, 19650218U, 0xffffffffU};
    for (uint32_t s : seeds) {
        MTRand mt(static_cast<unsigned long>(s));
        std::mt19937 ref(s);
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(mt.randInt(), ref()) << "seed " << s << " output " << i;
        }
    }
}

TEST(MTRand, SeedUsesLow32Bits) {
    // init_genrand keeps the low 32 bits of the seed (as std::mt19937 does).
    if (sizeof(unsigned long) < 8) GTEST_SKIP() << "unsigned long has 32 bits";
    MTRand wide(static_cast<unsigned long>(0x100000005ULL));
    MTRand narrow(5UL);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(wide.randInt(), narrow.randInt());
}

TEST(MTRand, ArraySeedGivesReferenceSequence) {
    // Published first outputs of init_by_array({0x123, 0x234, 0x345, 0x456}).
    unsigned long key[] = {0x123, 0x234, 0x345, 0x456};
    MTRand mt(1UL);
    mt.seed(key, 4);
    const uint32_t want[] = {1067595299U, 955945823U, 477289528U, 4107218783U, 4228976476U};
    for (uint32_t w : want) EXPECT_EQ(mt.randInt(), w);

    // Bits above the low 32 of a key word are ignored.
    if (sizeof(unsigned long) >= 8) {
        unsigned long wideKey[] = {0x123 + (1UL << 32), 0x234, 0x345 + (7UL << 40), 0x456};
        mt.seed(wideKey, 4);
        for (uint32_t w : want) EXPECT_EQ(mt.randInt(), w);
    }
}

namespace {

// A seed sequence whose generate() hands std::mt19937 exactly the given
// state words.
struct StateWords {
    using result_type = uint32_t;
    const uint32_t* w;
    template <class It>
    void generate(It b, It e) const {
        for (int t = 0; b != e; ++b, ++t) *b = w[t];
    }
};

// init_by_array as published (Matsumoto and Nishimura, mt19937ar.c), written
// out independently on uint32_t words, followed by std::mt19937's generation
// from the resulting state (std::mt19937 regenerates before its first output,
// as the reference does).
std::vector<uint32_t> referenceArraySeeded(const std::vector<uint32_t>& key, int count) {
    const int n = 624;
    uint32_t mt[n];
    mt[0] = 19650218U;
    for (int i = 1; i < n; ++i) mt[i] = 1812433253U * (mt[i - 1] ^ (mt[i - 1] >> 30)) + uint32_t(i);
    int i = 1;
    size_t j = 0;
    for (size_t k = key.size() > size_t(n) ? key.size() : size_t(n); k; --k) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525U)) + key[j] + uint32_t(j);
        ++i;
        ++j;
        if (i >= n) { mt[0] = mt[n - 1]; i = 1; }
        if (j >= key.size()) j = 0;
    }
    for (int k = n - 1; k; --k) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941U)) - uint32_t(i);
        ++i;
        if (i >= n) { mt[0] = mt[n - 1]; i = 1; }
    }
    mt[0] = 0x80000000U;
    StateWords words{mt};
    std::mt19937 g(words);
    std::vector<uint32_t> out;
    for (int c = 0; c < count; ++c) out.push_back(g());
    return out;
}

}  // namespace

TEST(MTRand, ArraySeedOfShortAndLongKeys) {
    // A key longer than the state (700 words) runs the first loop 700 times;
    // the short-key cases check the wrap of the key index.
    const unsigned lengths[] = {1, 5, 624, 700};
    for (unsigned len : lengths) {
        std::vector<uint32_t> key(len);
        std::vector<unsigned long> keyLong(len);
        for (unsigned i = 0; i < len; ++i) {
            key[i] = 2654435761U * (i + 1);
            keyLong[i] = key[i];
        }
        const std::vector<uint32_t> want = referenceArraySeeded(key, 700);
        MTRand mt(1UL);
        mt.seed(keyLong.data(), len);
        for (int c = 0; c < 700; ++c) ASSERT_EQ(mt.randInt(), want[c]) << "length " << len << " output " << c;
    }
}

TEST(MTRand, EmptyKeyIsTakenAsSingleZeroWord) {
    // The published routine would read key[0] of an empty key; here an empty
    // key seeds like the one-word key {0}.
    unsigned long zero[] = {0};
    MTRand a(1UL), b(1UL);
    a.seed(zero, 1);
    b.seed(nullptr, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.randInt(), b.randInt());
}

TEST(MTRand, ReseedingRestartsAndCopiesContinueIndependently) {
    MTRand a(42UL);
    std::vector<uint32_t> first;
    for (int i = 0; i < 700; ++i) first.push_back(a.randInt());
    a.seed(42UL);
    for (int i = 0; i < 700; ++i) ASSERT_EQ(a.randInt(), first[i]);

    // A copy taken mid-sequence continues from the same point, on its own state.
    a.seed(42UL);
    for (int i = 0; i < 300; ++i) a.randInt();
    MTRand b(a);
    MTRand c(7UL);
    c = a;
    for (int i = 300; i < 700; ++i) ASSERT_EQ(b.randInt(), first[i]);
    for (int i = 300; i < 700; ++i) ASSERT_EQ(a.randInt(), first[i]);
    for (int i = 300; i < 700; ++i) ASSERT_EQ(c.randInt(), first[i]);
}

TEST(MTRand, RandIsOutputOverTwoToThe32MinusOneWithBothEnds) {
    // The output times the double nearest 1/(2^32 - 1) (a product, not a
    // quotient, so the rounding is that of the multiplication).
    const double scale = 1.0 / 4294967295.0;
    MTRand mt(99UL), twin(99UL);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(mt.rand(), double(twin.randInt()) * scale);
    }
    // Premises checked through std::mt19937: these positions give 2^32 - 1 and 0.
    ASSERT_EQ(referenceOutput(kMaxSeed, kMaxPos), 0xffffffffU);
    ASSERT_EQ(referenceOutput(kZeroSeed, kZeroPos), 0U);
    MTRand hi(static_cast<unsigned long>(kMaxSeed)), lo(static_cast<unsigned long>(kZeroSeed));
    for (int i = 1; i < kMaxPos; ++i) hi.rand();
    for (int i = 1; i < kZeroPos; ++i) lo.rand();
    EXPECT_EQ(hi.rand(), 1.0);
    EXPECT_EQ(lo.rand(), 0.0);
}

TEST(MTRand, HashTakesBytesLeastSignificantFirstAndCounts) {
    // h(x) = ((b0 * 257 + b1) * 257 + b2) * 257 + b3, b0 the lowest byte.
    const long t = 0x01020304, c = 0x0a0b0c0d;
    const uint32_t h1 = ((4U * 257U + 3U) * 257U + 2U) * 257U + 1U;
    const uint32_t h2 = ((0x0dU * 257U + 0x0cU) * 257U + 0x0bU) * 257U + 0x0aU;
    const uint32_t a = MTRand::hash(t, 0);       // h1 + counter
    const uint32_t b = MTRand::hash(t, c);       // (h1 + counter + 1) ^ h2
    const uint32_t again = MTRand::hash(t, 0);   // h1 + counter + 2
    EXPECT_EQ(b, (a + 1U) ^ h2);
    EXPECT_EQ(again, a + 2U);
    // The counter is shared by the whole program; its value here is whatever
    // earlier fallback seedings left, but a - h1 is that count.
    EXPECT_EQ(MTRand::hash(t, 0) - h1, a - h1 + 3U);
}

TEST(MTRand, DefaultConstructedGeneratorsDiffer) {
    // Seeded from the random device (or distinct clock hashes); four equal
    // outputs in a row would mean equal seeds.
    MTRand a, b;
    bool differ = false;
    for (int i = 0; i < 4; ++i) differ = differ || a.randInt() != b.randInt();
    EXPECT_TRUE(differ);
}

// ---------------------------------------------------------------------------
// Rand: parameter checks

TEST(Rand, ParameterChecksRejectBadValuesBeforeDrawing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(Rand&)> call;
        const char* message;
    };
    const Case cases[] = {
        {"uniform(-1,1)", [](Rand& r) { r.uniform(-1, 1); }, "Invalid range for uniform distribution"},
        {"uniform(2,1)", [](Rand& r) { r.uniform(2, 1); }, "Invalid range for uniform distribution"},
        {"uniform(nan,1)", [=](Rand& r) { r.uniform(nan, 1); }, "Invalid range for uniform distribution"},
        {"uniform(0,nan)", [=](Rand& r) { r.uniform(0, nan); }, "Invalid range for uniform distribution"},
        {"exponential(0)", [](Rand& r) { r.exponential(0); }, "Invalid rate for exponential distribution"},
        {"exponential(nan)", [=](Rand& r) { r.exponential(nan); }, "Invalid rate for exponential distribution"},
        {"hypo_exponential", [](Rand& r) { r.hypo_exponential({1, 2, -1}); },
         "Invalid rate for exponential distribution"},
        {"normal(0,-1)", [](Rand& r) { r.normal(0, -1); }, "Invalid parameter for normal distribution"},
        {"normal(0,nan)", [=](Rand& r) { r.normal(0, nan); }, "Invalid parameter for normal distribution"},
        {"normal(nan,1)", [=](Rand& r) { r.normal(nan, 1); }, "Invalid parameter for normal distribution"},
        {"lognormal(0,-1)", [](Rand& r) { r.lognormal(0, -1); }, "Invalid parameter for lognormal distribution"},
        {"lognormal(0,nan)", [=](Rand& r) { r.lognormal(0, nan); },
         "Invalid parameter for lognormal distribution"},
        {"erlang(2,0)", [](Rand& r) { r.erlang(2, 0); }, "Invalid rate for erlang distribution"},
        {"erlang(2,nan)", [=](Rand& r) { r.erlang(2, nan); }, "Invalid rate for erlang distribution"},
        {"weibull(0,1)", [](Rand& r) { r.weibull(0, 1); }, "Invalid parameter for weibull distribution"},
        {"weibull(1,nan)", [=](Rand& r) { r.weibull(1, nan); }, "Invalid parameter for weibull distribution"},
        {"gamma(0,1)", [](Rand& r) { r.gamma(0, 1); }, "Invalid parameters for gamma distribution."},
        {"gamma(1,-2)", [](Rand& r) { r.gamma(1, -2); }, "Invalid parameters for gamma distribution."},
        {"gamma(nan,1)", [=](Rand& r) { r.gamma(nan, 1); }, "Invalid parameters for gamma distribution."},
        {"chi2(0)", [](Rand& r) { r.chi2(0); }, "Invalid parameters for gamma distribution."},
        {"beta(0,1)", [](Rand& r) { r.beta(0, 1); }, "Invalid parameter for beta distribution"},
        {"beta(1,nan)", [=](Rand& r) { r.beta(1, nan); }, "Invalid parameter for beta distribution"},
        {"pearsonV(1,0)", [](Rand& r) { r.pearsonV(1, 0); }, "Invalid parameters for Pearson V distribution."},
        {"pearsonV(nan,1)", [=](Rand& r) { r.pearsonV(nan, 1); }, "Invalid parameters for Pearson V distribution."},
        {"pearsonVI(1,1,0)", [](Rand& r) { r.pearsonVI(1, 1, 0); },
         "Invalid parameters for Pearson VI distribution."},
        {"pearsonVI(1,nan,1)", [=](Rand& r) { r.pearsonVI(1, nan, 1); },
         "Invalid parameters for Pearson VI distribution."},
        {"triangular(0,2,2)", [](Rand& r) { r.triangular(0, 2, 2); },
         "Invalid parameters for triangular distribution."},
        {"triangular(0,2,0)", [](Rand& r) { r.triangular(0, 2, 0); },
         "Invalid parameters for triangular distribution."},
        {"triangular(0,2,nan)", [=](Rand& r) { r.triangular(0, 2, nan); },
         "Invalid parameters for triangular distribution."},
        {"geometric(0)", [](Rand& r) { r.geometric(0); }, "Invalid parameter for geometric distribution."},
        {"geometric(-0.5)", [](Rand& r) { r.geometric(-0.5); }, "Invalid parameter for geometric distribution."},
        {"geometric(1.5)", [](Rand& r) { r.geometric(1.5); }, "Invalid parameter for geometric distribution."},
        {"geometric(nan)", [=](Rand& r) { r.geometric(nan); }, "Invalid parameter for geometric distribution."},
        {"hypogeometric", [](Rand& r) { r.hypogeometric({0.5, 0}); },
         "Invalid parameter for geometric distribution."},
        {"multivariate_normal length", [](Rand& r) {
             r.multivariate_normal({0, 0, 0}, tarvex::Matrix(2, 2, tarvex::MATRIX_IDENTITY));
         }, "Invalid parameters for multivariate normal distribution."},
        {"multivariate_normal shape", [](Rand& r) {
             r.multivariate_normal({0, 0}, tarvex::Matrix(2, 3, tarvex::MATRIX_ZERO));
         }, "Invalid parameters for multivariate normal distribution."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rand r(2024UL);
        ReferenceUniforms ref(2024U);
        expectError([&] { c.call(r); }, "random", c.message);
        // The rejected call drew nothing.
        EXPECT_EQ(r.drawRandomNumber(), ref.next());
    }
}

// ---------------------------------------------------------------------------
// Rand: variates from known uniforms

TEST(Rand, SimpleVariatesFromKnownUniforms) {
    // Each value follows from the formula of its family applied to the
    // uniforms of std::mt19937 with the same seed.
    Rand r(31UL);
    ReferenceUniforms u(31U);
    double v;

    EXPECT_EQ(r.uniform(0, 0), 0.0);
    u.next();
    v = u.next();
    EXPECT_DOUBLE_EQ(r.uniform(1.5, 4), 1.5 + 2.5 * v);
    v = u.next();
    EXPECT_DOUBLE_EQ(r.exponential(4), -std::log(v) / 4);
    v = u.next();
    EXPECT_DOUBLE_EQ(r.weibull(2, 3), 3 * std::sqrt(-std::log(v)));
    v = u.next();
    EXPECT_EQ(r.beta(1, 1), v);  // exactly the uniform, and only one drawn
    v = u.next();
    EXPECT_EQ(r.geometric(1), 1.0);

    // geometric(0.2): trials up to and including the first U <= 0.2.
    double trials = 1;
    while (u.next() > 0.2) ++trials;
    EXPECT_EQ(r.geometric(0.2), trials);

    // erlang(5, 2) = -ln(U1 ... U5) / 2, erlang(0, 1) = 0 without drawing.
    double prod = 1;
    for (int i = 0; i < 5; ++i) prod *= u.next();
    EXPECT_DOUBLE_EQ(r.erlang(5, 2), -std::log(prod) / 2);
    EXPECT_EQ(r.erlang(0, 1), 0.0);

    // hypo_exponential: exponentials in list order.
    const double e1 = -std::log(u.next()) / 1, e2 = -std::log(u.next()) / 3;
    EXPECT_DOUBLE_EQ(r.hypo_exponential({1, 3}), e1 + e2);

    // gamma with shape 1 is beta times exponential(1); chi2(2) is gamma(1, 2).
    v = u.next();
    EXPECT_DOUBLE_EQ(r.gamma(1, 0.5), -0.5 * std::log(v));
    v = u.next();
    EXPECT_DOUBLE_EQ(r.chi2(2), -2 * std::log(v));

    EXPECT_EQ(r.drawRandomNumber(), u.next());
}

TEST(Rand, TriangularInvertsBothSides) {
    // triangular(1, 5, 2): f = 1/4. U <= f gives 1 + sqrt(4 U), else
    // 5 - sqrt(12 (1 - U)). Enough draws to hit both sides.
    Rand r(5UL);
    ReferenceUniforms u(5U);
    int left = 0, right = 0;
    for (int i = 0; i < 40; ++i) {
        const double v = u.next();
        const double want = v <= 0.25 ? 1 + std::sqrt(4 * v) : 5 - std::sqrt(12 * (1 - v));
        (v <= 0.25 ? left : right)++;
        EXPECT_NEAR(r.triangular(1, 5, 2), want, 1e-14);  // a few ulps of values up to 5
    }
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
}

namespace {

// The polar method applied to the reference uniforms: the pair (x m, y m).
std::pair<double, double> polarPair(ReferenceUniforms& u) {
    for (;;) {
        const double x = 2 * u.next() - 1, y = 2 * u.next() - 1, s = x * x + y * y;
        if (s < 1) {
            const double m = std::sqrt(-2 * std::log(s) / s);
            return {x * m, y * m};
        }
    }
}

}  // namespace

TEST(Rand, NormalByPolarMethodCachesSecondValue) {
    Rand r(77UL);
    ReferenceUniforms u(77U);
    for (int i = 0; i < 20; ++i) {
        const std::pair<double, double> z = polarPair(u);
        EXPECT_DOUBLE_EQ(r.normal(1, 2), 1 + 2 * z.first);
        EXPECT_DOUBLE_EQ(r.normal(-3, 0.5), -3 + 0.5 * z.second);  // from the cache
    }
    EXPECT_EQ(r.drawRandomNumber(), u.next());  // the cached value drew nothing
    // normal(5, 0) draws a new pair (and returns 5 exactly); lognormal, e to a
    // normal, then takes the cached second value of that pair.
    EXPECT_EQ(r.normal(5, 0), 5.0);
    const std::pair<double, double> z = polarPair(u);
    EXPECT_NEAR(r.lognormal(0.5, 0.25), std::exp(0.5 + 0.25 * z.second), 1e-14);  // few ulps of ~1.8
}

TEST(Rand, SetSeedDiscardsCachedNormal) {
    Rand a(3UL);
    a.normal(0, 1);  // leaves the second value of the pair in the cache
    a.setSeed(11UL);
    Rand b(11UL);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.normal(0, 1), b.normal(0, 1));
    EXPECT_EQ(a.drawRandomNumber(), b.drawRandomNumber());
}

TEST(Rand, LogarithmVariatesDrawAgainOnUniformZero) {
    // Premise (checked through std::mt19937): output kZeroPos of kZeroSeed is
    // 0, so U = 0 there. Each variate is started so that its first uniform is
    // that zero; the value must come from the following uniforms.
    ASSERT_EQ(referenceOutput(kZeroSeed, kZeroPos), 0U);
    struct Case {
        const char* what;
        std::function<double(Rand&)> draw;
        std::function<double(const std::vector<double>&)> want;  // uniforms after the zero
    };
    const Case cases[] = {
        {"exponential", [](Rand& r) { return r.exponential(2); },
         [](const std::vector<double>& u) { return -std::log(u[0]) / 2; }},
        {"weibull", [](Rand& r) { return r.weibull(0.5, 2); },
         [](const std::vector<double>& u) { return 2 * std::pow(-std::log(u[0]), 2.0); }},
        {"erlang", [](Rand& r) { return r.erlang(3, 1); },
         [](const std::vector<double>& u) { return -std::log(u[0] * u[1] * u[2]); }},
        {"hypo_exponential", [](Rand& r) { return r.hypo_exponential({1, 4}); },
         [](const std::vector<double>& u) { return -std::log(u[0]) - std::log(u[1]) / 4; }},
        {"gamma shape 1", [](Rand& r) { return r.gamma(1, 3); },
         [](const std::vector<double>& u) { return -3 * std::log(u[0]); }},
        {"chi2(2)", [](Rand& r) { return r.chi2(2); },
         [](const std::vector<double>& u) { return -2 * std::log(u[0]); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rand r(static_cast<unsigned long>(kZeroSeed));
        ReferenceUniforms ref(kZeroSeed);
        for (int i = 1; i < kZeroPos; ++i) {
            r.drawRandomNumber();
            ref.next();
        }
        ASSERT_EQ(ref.next(), 0.0);
        std::vector<double> after;
        for (int i = 0; i < 3; ++i) after.push_back(ref.next());
        const double got = c.draw(r);
        EXPECT_TRUE(std::isfinite(got));
        EXPECT_DOUBLE_EQ(got, c.want(after));
    }
}

TEST(Rand, ErlangWithManyPhasesDoesNotUnderflow) {
    // The product of 3000 uniforms is about e^-3000, far below the smallest
    // double; the value must still be -sum(ln U) / rate. Relative tolerance:
    // summing 3000 logarithms in another grouping differs by ~3000 ulps at most.
    Rand r(8UL);
    ReferenceUniforms u(8U);
    double logSum = 0;
    for (int i = 0; i < 3000; ++i) logSum += std::log(u.next());
    const double got = r.erlang(3000, 2);
    ASSERT_TRUE(std::isfinite(got));
    EXPECT_NEAR(got, -logSum / 2, 1e-12 * (-logSum / 2));
}

namespace {

// Standard gamma variates written out from the published algorithms, on the
// reference uniforms: Ahrens and Dieter's GS for shape < 1, Cheng's GB for
// shape > 1. They fix which uniform is drawn when, so that a seed gives the
// sequence of the reference algorithms.
double referenceGS(ReferenceUniforms& u, double a) {
    const double e = std::exp(1.0), b = (a + e) / e;
    for (;;) {
        const double p = b * u.next();
        if (p <= 1) {
            const double y = std::pow(p, 1 / a);
            if (u.next() <= std::exp(-y)) return y;
        } else {
            const double y = -std::log((b - p) / a);
            if (u.next() <= std::pow(y, a - 1)) return y;
        }
    }
}

double referenceGB(ReferenceUniforms& u, double a) {
    const double aa = 1 / std::sqrt(2 * a - 1), b = a - std::log(4.0), q = a + 1 / aa;
    const double theta = 4.5, d = 1 + std::log(4.5);
    for (;;) {
        const double u1 = u.next(), u2 = u.next();
        const double v = aa * std::log(u1 / (1 - u1)), y = a * std::exp(v), z = u1 * u1 * u2;
        const double w = b + q * v - y;
        if (w + d - theta * z >= 0 || w >= std::log(z)) return y;
    }
}

}  // namespace

TEST(Rand, GammaFamiliesDrawInTheOrderOfThePublishedAlgorithms) {
    // Values within a few ulps (the constants e, ln 4 and 1 + ln 4.5 may be
    // formed differently); the uniform that follows each run must be the same
    // one, so no variate draws one uniform more or less than its algorithm.
    Rand r(2718UL);
    ReferenceUniforms u(2718U);
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(r.gamma(0.4, 2), 2 * referenceGS(u, 0.4));
        EXPECT_DOUBLE_EQ(r.gamma(2.5, 0.5), 0.5 * referenceGB(u, 2.5));
        // beta: G1 of shape a before G2 of shape b.
        const double g1 = referenceGB(u, 2), g2 = referenceGS(u, 0.7);
        EXPECT_DOUBLE_EQ(r.beta(2, 0.7), g1 / (g1 + g2));
        // Pearson V: 1 / gamma(alpha, 1 / beta).
        EXPECT_DOUBLE_EQ(r.pearsonV(3, 2), 1 / (0.5 * referenceGB(u, 3)));
        // Pearson VI: gamma(alpha1, beta) before gamma(alpha2, 1).
        const double y1 = 2 * referenceGS(u, 0.5), y2 = referenceGB(u, 4);
        EXPECT_DOUBLE_EQ(r.pearsonVI(0.5, 4, 2), y1 / y2);
        ASSERT_EQ(r.drawRandomNumber(), u.next());
    }
}

TEST(Rand, PearsonVIScalesWithBeta) {
    // Same uniforms, beta 1 and beta 3: the value triples (to rounding).
    Rand a(12UL), b(12UL);
    for (int i = 0; i < 50; ++i) {
        const double x = a.pearsonVI(2, 3, 1);
        EXPECT_NEAR(b.pearsonVI(2, 3, 3), 3 * x, 1e-13 * 3 * x);  // a few ulps of the quotient
    }
}

TEST(Rand, SameSeedSameVariates) {
    Rand a(555UL), b(555UL);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(a.gamma(0.7, 2), b.gamma(0.7, 2));
        EXPECT_EQ(a.gamma(3.5, 1), b.gamma(3.5, 1));
        EXPECT_EQ(a.normal(0, 1), b.normal(0, 1));
        EXPECT_EQ(a.beta(2, 5), b.beta(2, 5));
    }
}

// ---------------------------------------------------------------------------
// Rand: sample moments against closed forms

namespace {

struct MomentCase {
    const char* what;
    std::function<double(Rand&)> draw;
    double mean;
    double variance;
};

}  // namespace

TEST(Rand, SampleMomentsMatchClosedForms) {
    auto weibullMean = [](double k, double l) { return l * std::tgamma(1 + 1 / k); };
    auto weibullVar = [](double k, double l) {
        const double g1 = std::tgamma(1 + 1 / k);
        return l * l * (std::tgamma(1 + 2 / k) - g1 * g1);
    };
    const double ls = 0.5 * 0.5;
    // Closed forms: uniform (a+b)/2, (b-a)^2/12; exponential 1/r, 1/r^2;
    // lognormal e^(mu+s^2/2), (e^(s^2)-1) e^(2mu+s^2); Erlang k/r, k/r^2;
    // gamma a b, a b^2; beta a/(a+b), ab/((a+b)^2(a+b+1)); Pearson V (inverse
    // gamma, scale beta) b/(a-1), b^2/((a-1)^2(a-2)); Pearson VI (beta prime
    // scaled by beta) b a1/(a2-1), b^2 a1(a1+a2-1)/((a2-1)^2(a2-2));
    // triangular (a+b+c)/3, (a^2+b^2+c^2-ab-ac-bc)/18; geometric 1/p,
    // (1-p)/p^2; chi-square k, 2k.
    const MomentCase cases[] = {
        {"uniform(1,3)", [](Rand& r) { return r.uniform(1, 3); }, 2, 4.0 / 12},
        {"exponential(2)", [](Rand& r) { return r.exponential(2); }, 0.5, 0.25},
        {"normal(-1,2)", [](Rand& r) { return r.normal(-1, 2); }, -1, 4},
        {"lognormal(0.2,0.5)", [](Rand& r) { return r.lognormal(0.2, 0.5); }, std::exp(0.2 + ls / 2),
         (std::exp(ls) - 1) * std::exp(0.4 + ls)},
        {"erlang(4,3)", [](Rand& r) { return r.erlang(4, 3); }, 4.0 / 3, 4.0 / 9},
        {"hypo_exponential(1,2,4)", [](Rand& r) { return r.hypo_exponential({1, 2, 4}); }, 1.75,
         1 + 0.25 + 0.0625},
        {"weibull(2,1.5)", [](Rand& r) { return r.weibull(2, 1.5); }, weibullMean(2, 1.5), weibullVar(2, 1.5)},
        {"weibull(0.8,1)", [](Rand& r) { return r.weibull(0.8, 1); }, weibullMean(0.8, 1), weibullVar(0.8, 1)},
        {"gamma(0.5,2)", [](Rand& r) { return r.gamma(0.5, 2); }, 1, 2},
        {"gamma(0.5,1)", [](Rand& r) { return r.gamma(0.5, 1); }, 0.5, 0.5},
        {"gamma(0.99,1)", [](Rand& r) { return r.gamma(0.99, 1); }, 0.99, 0.99},
        {"gamma(1,3)", [](Rand& r) { return r.gamma(1, 3); }, 3, 9},
        {"gamma(1.01,1)", [](Rand& r) { return r.gamma(1.01, 1); }, 1.01, 1.01},
        {"gamma(2.5,0.5)", [](Rand& r) { return r.gamma(2.5, 0.5); }, 1.25, 0.625},
        {"gamma(30,1)", [](Rand& r) { return r.gamma(30, 1); }, 30, 30},
        {"beta(2,3)", [](Rand& r) { return r.beta(2, 3); }, 0.4, 6.0 / 150},
        {"beta(0.5,0.5)", [](Rand& r) { return r.beta(0.5, 0.5); }, 0.5, 0.25 / 2},
        {"beta(1,1)", [](Rand& r) { return r.beta(1, 1); }, 0.5, 1.0 / 12},
        {"pearsonV(6,2)", [](Rand& r) { return r.pearsonV(6, 2); }, 2.0 / 5, 4.0 / (25 * 4)},
        {"pearsonVI(2,7,3)", [](Rand& r) { return r.pearsonVI(2, 7, 3); }, 1, 9.0 * 2 * 8 / (36 * 5)},
        {"triangular(0,4,1)", [](Rand& r) { return r.triangular(0, 4, 1); }, 5.0 / 3, (16.0 + 1 - 4) / 18},
        {"geometric(0.3)", [](Rand& r) { return r.geometric(0.3); }, 1 / 0.3, 0.7 / 0.09},
        {"hypogeometric(0.5,0.2)", [](Rand& r) { return r.hypogeometric({0.5, 0.2}); }, 2 + 5,
         0.5 / 0.25 + 0.8 / 0.04},
        {"chi2(1)", [](Rand& r) { return r.chi2(1); }, 1, 2},
        {"chi2(2)", [](Rand& r) { return r.chi2(2); }, 2, 4},
        {"chi2(5)", [](Rand& r) { return r.chi2(5); }, 5, 10},
    };
    const int n = 100000;
    for (const MomentCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rand r(20261215UL);
        std::vector<double> x(n);
        double sum = 0;
        for (double& v : x) {
            v = c.draw(r);
            sum += v;
        }
        const double mean = sum / n;
        double m2 = 0, m4 = 0;
        for (double v : x) {
            const double d = (v - mean) * (v - mean);
            m2 += d;
            m4 += d * d;
        }
        m2 /= n;
        m4 /= n;
        // Five standard errors: the mean's is sqrt(var / n); the sample
        // variance's is sqrt((m4 - var^2) / n), m4 the sample fourth central
        // moment. Fixed seed, so the outcome is deterministic.
        EXPECT_NEAR(mean, c.mean, 5 * std::sqrt(c.variance / n));
        EXPECT_NEAR(m2, c.variance, 5 * std::sqrt((m4 - m2 * m2) / n));
    }
}

// ---------------------------------------------------------------------------
// Rand: multivariate normal

TEST(Rand, MultivariateNormalFromKnownNormals) {
    // cov [[4, 2], [2, 3]] has the Cholesky factor [[2, 0], [1, sqrt 2]]; the
    // standard normals are those of a twin generator, in index order.
    const tarvex::Matrix cov(std::vector<std::vector<double>>{{4, 2}, {2, 3}});
    Rand r(19UL), twin(19UL);
    for (int i = 0; i < 10; ++i) {
        const double z0 = twin.normal(0, 1), z1 = twin.normal(0, 1);
        const std::vector<double> v = r.multivariate_normal({1, -1}, cov);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_NEAR(v[0], 1 + 2 * z0, 1e-14);                     // rounding of a few terms
        EXPECT_NEAR(v[1], -1 + z0 + std::sqrt(2.0) * z1, 1e-14);
    }
    // Three components: the third normal comes from a new pair, whose second
    // value stays cached for the next call.
    const tarvex::Matrix id3(3, 3, tarvex::MATRIX_IDENTITY);
    const std::vector<double> v = r.multivariate_normal({0, 0, 0}, id3);
    const double z0 = twin.normal(0, 1), z1 = twin.normal(0, 1), z2 = twin.normal(0, 1);
    EXPECT_EQ(v, (std::vector<double>{z0, z1, z2}));
    EXPECT_EQ(r.normal(0, 1), twin.normal(0, 1));
    EXPECT_TRUE(r.multivariate_normal({}, tarvex::Matrix()).empty());
}

TEST(Rand, MultivariateNormalSampleCovariance) {
    const double s[3][3] = {{2, 0.6, -0.4}, {0.6, 1, 0.3}, {-0.4, 0.3, 0.5}};
    std::vector<std::vector<double>> rows(3, std::vector<double>(3));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rows[i][j] = s[i][j];
    const tarvex::Matrix cov(rows);
    const std::vector<double> mu = {1, 0, -2};
    Rand r(4242UL);
    const int n = 50000;
    double sum[3] = {0, 0, 0}, cross[3][3] = {{0}};
    for (int t = 0; t < n; ++t) {
        const std::vector<double> v = r.multivariate_normal(mu, cov);
        for (int i = 0; i < 3; ++i) {
            sum[i] += v[i];
            for (int j = 0; j < 3; ++j) cross[i][j] += (v[i] - mu[i]) * (v[j] - mu[j]);
        }
    }
    for (int i = 0; i < 3; ++i) {
        // Five standard errors: sqrt(S_ii / n) for a mean, and for a Gaussian
        // sample covariance sqrt((S_ii S_jj + S_ij^2) / n).
        EXPECT_NEAR(sum[i] / n, mu[i], 5 * std::sqrt(s[i][i] / n));
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(cross[i][j] / n, s[i][j], 5 * std::sqrt((s[i][i] * s[j][j] + s[i][j] * s[i][j]) / n));
        }
    }
}

TEST(Rand, GeometricCountsUniformsDownToOneInAMillion) {
    // For p >= 1e-6 a count is the number of uniforms up to and including
    // the first one at most p, in drawing order; the reference uniforms of
    // std::mt19937 give the same counts. p = 1e-6 itself still counts (about
    // a million uniforms per value), and a hypogeometric sum counts its
    // phases one after the other from the same stream.
    Rand r(4242UL);
    ReferenceUniforms u(4242U);
    auto count = [&u](double p) {
        double trials = 1;
        while (u.next() > p) ++trials;
        return trials;
    };
    for (double p : {0.9, 0.05, 1e-3, 1e-6, 1e-6}) EXPECT_EQ(r.geometric(p), count(p)) << p;
    const double a = count(0.5), b = count(1e-6), c = count(0.25);
    EXPECT_EQ(r.hypogeometric({0.5, 1e-6, 0.25}), a + b + c);
}

TEST(Rand, GeometricOfTinyPByInversionFollowsTheGeometricLaw) {
    // Below p = 1e-6 one uniform gives the count, max(1, ceil(ln U / ln(1 - p))),
    // so p = 1e-300 (1e300 trials on average) ends at once. Checked against the
    // geometric law itself: mean 1/p, standard deviation sqrt(1 - p)/p (about
    // the mean), and P(X > k) = (1 - p)^k, which at k = 1/p is e^-1 for tiny p
    // (to within p). 100,000 values: the tolerances are four standard errors.
    const int n = 100000;
    for (double p : {9.99e-7, 1e-9, 1e-300}) {
        SCOPED_TRACE(p);
        Rand r(77UL);
        double sum = 0;
        int beyondMean = 0;
        for (int i = 0; i < n; ++i) {
            const double x = r.geometric(p);
            ASSERT_TRUE(std::isfinite(x));
            ASSERT_GE(x, 1.0);
            ASSERT_EQ(x, std::floor(x));
            sum += x;
            beyondMean += x > 1 / p;
        }
        const double mean = 1 / p, sd = std::sqrt(1 - p) / p;
        EXPECT_NEAR(sum / n / mean, 1.0, 4 * sd / mean / std::sqrt(double(n)));
        const double tail = std::exp(-1.0);
        EXPECT_NEAR(double(beyondMean) / n, tail, 4 * std::sqrt(tail * (1 - tail) / n));
    }
    // A hypogeometric phase of tiny p draws one uniform as well; the sum of
    // the phases has the sum of their means.
    Rand r(78UL);
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += r.hypogeometric({1e-200, 0.5, 1e-200});
    EXPECT_NEAR(sum / n / 2e200, 1.0, 4 * std::sqrt(2.0) / 2 / std::sqrt(double(n)));
}

TEST(Rand, BetaOfSmallShapesNeverGivesNaN) {
    // With shapes 1e-3 both gamma values underflow to 0 in about a quarter of
    // the draws (G = P^1000 for P below about 0.49); G1 / (G1 + G2) is then
    // formed from their logarithms. Beta(a, a) is symmetric about 1/2: the
    // mean is 1/2 with variance a^2 / (4 a^2 (2a + 1)) = 1 / (4 (2a + 1)), and
    // half of the values lie below 1/2. 100,000 draws, four standard errors.
    const int n = 100000;
    Rand r(91UL);
    double sum = 0;
    int below = 0;
    for (int i = 0; i < n; ++i) {
        const double x = r.beta(1e-3, 1e-3);
        ASSERT_TRUE(x >= 0.0 && x <= 1.0) << x;
        sum += x;
        below += x < 0.5;
    }
    const double sd = std::sqrt(1.0 / (4 * (2 * 1e-3 + 1)));
    EXPECT_NEAR(sum / n, 0.5, 4 * sd / std::sqrt(double(n)));
    EXPECT_NEAR(double(below) / n, 0.5, 4 * 0.5 / std::sqrt(double(n)));
}

TEST(Rand, PearsonVIOfSmallShapesIsAValueOrTheFamilysMessage) {
    // Shapes 2e-3: each gamma value is below e^-745 (0 in double) in about a
    // fifth of the draws, so 0 / 0 happened; the quotient now comes from the
    // logarithms, and where it overflows (ln Y1 - ln Y2 is of the order of
    // 500 times a difference of exponentials) the draw says so. The median of
    // Y1 / Y2 for equal shapes is 1 (the quotient and its inverse have one law).
    Rand r(92UL);
    int values = 0, refused = 0, below = 0;
    for (int i = 0; i < 20000; ++i) {
        try {
            const double x = r.pearsonVI(2e-3, 2e-3, 1.0);
            ASSERT_TRUE(std::isfinite(x) && x >= 0.0) << x;
            ++values;
            below += x < 1.0;
        } catch (const Exception& e) {
            ASSERT_EQ(e.message, "Invalid parameters for Pearson VI distribution.");
            ++refused;
        }
    }
    EXPECT_GT(values, 0);
    EXPECT_GT(refused, 0);
    // Refusals are symmetric too (only very large quotients overflow; very
    // small ones underflow to 0), so among the values more than half are
    // below 1: the refused ones are all above it.
    EXPECT_GT(below, values / 2);
}

TEST(Rand, WeibullOfSmallShapeStaysFinite) {
    // Shape 0.002, scale 1e-300: (-ln U)^500 overflows once -ln U exceeds
    // about 4.1 (in 1.6 percent of the draws), while 1e-300 times it stays
    // in range for -ln U up to 16.4, that is for all but a fraction e^-16.4
    // (7.5e-8) of the draws. P(X <= scale) = P(-ln U <= 1) = 1 - e^-1.
    Rand r(93UL);
    const int n = 100000;
    int atMostScale = 0;
    for (int i = 0; i < n; ++i) {
        const double x = r.weibull(0.002, 1e-300);
        ASSERT_TRUE(std::isfinite(x)) << i;
        atMostScale += x <= 1e-300;
    }
    const double p = 1 - std::exp(-1.0);
    EXPECT_NEAR(double(atMostScale) / n, p, 4 * std::sqrt(p * (1 - p) / n));
    // At scale 1 a draw with -ln U above e^(709.8 / 500) = 4.1 overflows:
    // among 1,000 draws some are refused with the family's message.
    int refused = 0;
    for (int i = 0; i < 1000; ++i) {
        try {
            r.weibull(0.002, 1.0);
        } catch (const Exception& e) {
            ASSERT_EQ(e.message, "Invalid parameter for weibull distribution");
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
}
