#include "process/random.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "foundation/libtarvex_settings.h"
#include "foundation/matrix.h"
#include "foundation/misc_linalg.h"
#include "process/dist.h"
#include "process/dist_internal.h"

namespace {

// Shared by every MTRand: makes two clock seeds taken within one tick differ.
uint32_t hashCounter = 0;

}  // namespace

// ---------------------------------------------------------------------------
// MTRand

MTRand::MTRand(const unsigned long& oneSeed) { seed(oneSeed); }

MTRand::MTRand() { seed(); }

MTRand::MTRand(const MTRand& other) : left(other.left) {
    for (int i = 0; i < N; ++i) state[i] = other.state[i];
    pNext = state + (other.pNext - other.state);
}

MTRand& MTRand::operator=(const MTRand& other) {
    if (this != &other) {
        for (int i = 0; i < N; ++i) state[i] = other.state[i];
        pNext = state + (other.pNext - other.state);
        left = other.left;
    }
    return *this;
}

void MTRand::initialize(unsigned long s) {
    state[0] = uint32_t(s & 0xffffffffUL);
    for (uint32_t i = 1; i < uint32_t(N); ++i) {
        state[i] = 1812433253U * (state[i - 1] ^ (state[i - 1] >> 30)) + i;
    }
}

void MTRand::reload() {
    uint32_t* p = state;
    for (int i = N - M; i--; ++p) *p = twist(p[M], p[0], p[1]);
    for (int i = M; --i; ++p) *p = twist(p[M - N], p[0], p[1]);
    *p = twist(p[M - N], p[0], state[0]);
    left = N;
    pNext = state;
}

void MTRand::seed(unsigned long s) {
    initialize(s);
    reload();
}

void MTRand::seed(unsigned long* key, unsigned long length) {
    // The reference init_by_array reads key[0] even for an empty key; an empty
    // (or absent) key is taken as the one word 0 instead of reading past it.
    static unsigned long zeroKey[1] = {0};
    if (length == 0 || key == nullptr) {
        key = zeroKey;
        length = 1;
    }
    initialize(19650218UL);
    uint32_t i = 1;
    unsigned long j = 0;
    for (unsigned long k = (unsigned long)N > length ? (unsigned long)N : length; k; --k) {
        state[i] = (state[i] ^ ((state[i - 1] ^ (state[i - 1] >> 30)) * 1664525U)) +
                   uint32_t(key[j] & 0xffffffffUL) + uint32_t(j);
        ++i;
        ++j;
        if (i >= uint32_t(N)) {
            state[0] = state[N - 1];
            i = 1;
        }
        if (j >= length) j = 0;
    }
    for (uint32_t k = N - 1; k; --k) {
        state[i] = (state[i] ^ ((state[i - 1] ^ (state[i - 1] >> 30)) * 1566083941U)) - i;
        ++i;
        if (i >= uint32_t(N)) {
            state[0] = state[N - 1];
            i = 1;
        }
    }
    state[0] = 0x80000000U;  // most significant bit set: the state is never all zero
    reload();
}

void MTRand::seed() {
    std::FILE* urandom = std::fopen("/dev/urandom", "rb");
    if (urandom != nullptr) {
        uint32_t words[N];
        int got = 0;
        while (got < N && std::fread(&words[got], sizeof(uint32_t), 1, urandom) == 1) ++got;
        std::fclose(urandom);
        if (got == N) {
            unsigned long key[N];
            for (int i = 0; i < N; ++i) key[i] = words[i];
            seed(key, N);
            return;
        }
    }
    seed(hash(long(std::time(nullptr)), long(std::clock())));
}

uint32_t MTRand::hash(long t, long c) {
    // Bytes of the 32-bit values, least significant first (memory order on the
    // little-endian machines the library runs on, made explicit here).
    const uint32_t tt = uint32_t(t), cc = uint32_t(c);
    uint32_t h1 = 0, h2 = 0;
    for (int b = 0; b < 4; ++b) {
        h1 = h1 * 257U + ((tt >> (8 * b)) & 0xffU);
        h2 = h2 * 257U + ((cc >> (8 * b)) & 0xffU);
    }
    return (h1 + hashCounter++) ^ h2;
}

// ---------------------------------------------------------------------------
// Rand

namespace tarvex {

namespace {

const char* const kModule = "random";
// The parameter messages of the families (dist_internal.h), given here from
// module random.
using dist_detail::kBetaMsg;
using dist_detail::kErlangMsg;
using dist_detail::kExponentialMsg;
using dist_detail::kGammaMsg;
using dist_detail::kHyperErlangMsg;
using dist_detail::kLognormalMsg;
using dist_detail::kNormalMsg;
using dist_detail::kPearsonVIMsg;
using dist_detail::kPearsonVMsg;
using dist_detail::kTriangularMsg;
using dist_detail::kUniformMsg;
using dist_detail::kWeibullMsg;
const char* const kMultiNormalMsg = "Invalid parameters for multivariate normal distribution.";
// Written with a small g, unlike the family's own message.
const char* const kGeometricMsg = "Invalid parameter for geometric distribution.";

const double kE = 2.718281828459045;

// Erlang: below this running product the product is folded into a sum of
// logarithms. One more factor (>= 2^-32) keeps it far above the smallest
// normal double, so no precision is lost; ordinary phase counts never get
// here and keep the plain product.
const double kErlangFold = 1e-280;

// Below this success probability a geometric count is drawn by inversion
// from one uniform: counting uniforms until one is at most p would take 1/p
// draws on average, more than a million here.
const double kGeometricLoopMinP = 1e-6;

// ln y of a standard gamma value y of shape alpha; powerBase is what
// Rand::standardGamma left there: p >= 0 where y = p^(1 / alpha), which
// underflows for small shapes while ln p / alpha does not, else negative.
// Taken only where a quotient of gamma values failed, so that the draws
// themselves compute no logarithm for it.
double logStandardGamma(double y, double powerBase, double alpha) {
    return powerBase >= 0.0 ? std::log(powerBase) / alpha : std::log(y);
}

// The checks are written so that a NaN parameter fails them.
bool validRate(double rate) { return rate > 0; }
bool validGeometric(double p) { return p > 0 && p <= 1; }

}  // namespace

Rand::Rand() : generator(new MTRand()), cachedNormal(0), hasCachedNormal(false) {}

Rand::Rand(unsigned long seed) : generator(new MTRand(seed)), cachedNormal(0), hasCachedNormal(false) {}

Rand::~Rand() = default;

void Rand::setSeed(unsigned long seed) {
    generator->seed(seed);
    cachedNormal = 0;
    hasCachedNormal = false;
}

double Rand::drawPositive() {
    double u;
    do {
        u = drawRandomNumber();
    } while (u == 0.0);
    return u;
}

double Rand::uniform(double a, double b) {
    if (!(a >= 0 && a <= b)) throw Exception(kModule, __LINE__, kUniformMsg);
    return a + (b - a) * drawRandomNumber();
}

double Rand::exponentialUnchecked(double rate) { return (-1.0 / rate) * std::log(drawPositive()); }

double Rand::exponential(double rate) {
    if (!validRate(rate)) throw Exception(kModule, __LINE__, kExponentialMsg);
    return exponentialUnchecked(rate);
}

double Rand::standardNormal() {
    // Marsaglia's polar method; the second value of each pair is kept.
    if (hasCachedNormal) {
        hasCachedNormal = false;
        return cachedNormal;
    }
    double x, y, s;
    do {
        const double u1 = drawRandomNumber();
        const double u2 = drawRandomNumber();
        x = 2.0 * u1 - 1.0;
        y = 2.0 * u2 - 1.0;
        s = x * x + y * y;
    } while (s >= 1.0);
    // s > 0: 2U - 1 is never exactly 0 for U = k / (2^32 - 1).
    const double m = std::sqrt(-2.0 * std::log(s) / s);
    cachedNormal = y * m;
    hasCachedNormal = true;
    return x * m;
}

double Rand::normal(double mean, double sd) {
    if (!(sd >= 0) || std::isnan(mean)) throw Exception(kModule, __LINE__, kNormalMsg);
    return mean + sd * standardNormal();
}

std::vector<double> Rand::multivariate_normal(const std::vector<double>& mean, const Matrix& cov) {
    const unsigned n = cov.getNumberRows();
    if (cov.getNumberCols() != n || mean.size() != n) throw Exception(kModule, __LINE__, kMultiNormalMsg);
    std::vector<double> result;
    if (n == 0) return result;
    Matrix L = CholeskyDecomposition(cov);
    std::vector<double> z(n);
    for (unsigned i = 0; i < n; ++i) z[i] = standardNormal();
    result.resize(n);
    for (unsigned p = 0; p < n; ++p) {
        double v = mean[p];
        for (unsigned k = 0; k <= p; ++k) v += L.getValue(p, k) * z[k];
        result[p] = v;
    }
    return result;
}

double Rand::lognormal(double mu, double sigma) {
    if (!(sigma >= 0) || std::isnan(mu)) throw Exception(kModule, __LINE__, kLognormalMsg);
    return std::pow(kE, mu + sigma * standardNormal());
}

double Rand::johnson(dist_johnson_family family, double p1, double p2, double p3, double p4) {
    return Johnson::johnson_inverse_cdf(drawRandomNumber(), family, p1, p2, p3, p4);
}

double Rand::erlang(unsigned int k, double rate) {
    if (!validRate(rate)) throw Exception(kModule, __LINE__, kErlangMsg);
    double product = 1.0;
    double logSum = 0.0;
    for (unsigned int i = 0; i < k; ++i) {
        product *= drawPositive();
        if (product < kErlangFold) {
            logSum += std::log(product);
            product = 1.0;
        }
    }
    return (-1.0 / rate) * (logSum + std::log(product));
}

double Rand::hypo_exponential(const std::vector<double>& rates) {
    for (double r : rates) {
        if (!validRate(r)) throw Exception(kModule, __LINE__, kExponentialMsg);
    }
    double sum = 0.0;
    for (double r : rates) sum += exponentialUnchecked(r);
    return sum;
}

double Rand::hyper_erlang(const std::vector<unsigned int>& phases, const std::vector<double>& rates,
                          const std::vector<double>& probs) {
    if (!HyperErlang::hyper_erlang_check_params(phases, rates, probs)) {
        throw Exception(kModule, __LINE__, kHyperErlangMsg);
    }
    const double u = uniform(0.0, 1.0);
    std::size_t branch = 0;
    double cumulative = 0.0;
    for (std::size_t i = 0; i < probs.size(); ++i) {
        cumulative += probs[i];
        if (cumulative >= u) {
            branch = i;
            break;
        }
    }
    return erlang(phases[branch], rates[branch]);
}

double Rand::weibull(double shape, double scale) {
    if (!(shape > 0 && scale > 0)) throw Exception(kModule, __LINE__, kWeibullMsg);
    const double e = -std::log(drawPositive());
    const double x = scale * std::pow(e, 1.0 / shape);
    if (std::isfinite(x)) return x;
    // The power overflows for small shapes; the scale may still bring the
    // value into range. A value that overflows even so is reported.
    const double fromLogs = std::exp(std::log(scale) + std::log(e) / shape);
    if (!std::isfinite(fromLogs)) throw Exception(kModule, __LINE__, kWeibullMsg);
    return fromLogs;
}

double Rand::standardGamma(double alpha, double* powerBase) {
    if (alpha < 1.0) {
        // Ahrens and Dieter (1974), algorithm GS.
        const double b = (alpha + kE) / kE;
        for (;;) {
            const double p = b * drawRandomNumber();
            if (p <= 1.0) {
                const double y = std::pow(p, 1.0 / alpha);
                if (drawRandomNumber() <= std::exp(-y)) {
                    // For small shapes y underflows to 0; ln p / alpha does not.
                    if (powerBase != nullptr) *powerBase = p;
                    return y;
                }
            } else {
                const double y = -std::log((b - p) / alpha);
                // y is infinite only for p = b (a uniform of exactly 1); such a
                // candidate is rejected instead of returning infinity.
                if (drawRandomNumber() <= std::pow(y, alpha - 1.0) && std::isfinite(y)) return y;
            }
        }
    }
    if (alpha == 1.0) return exponentialUnchecked(1.0);
    // Cheng (1977), algorithm GB.
    const double a = 1.0 / std::sqrt(2.0 * alpha - 1.0);
    const double b = alpha - 1.3862943611198906;  // alpha - ln 4
    const double q = alpha + 1.0 / a;
    const double theta = 4.5;
    const double d = 2.504077396776274;  // 1 + ln 4.5
    for (;;) {
        const double u1 = drawRandomNumber();
        const double u2 = drawRandomNumber();
        const double v = a * std::log(u1 / (1.0 - u1));
        const double y = alpha * std::exp(v);
        const double z = u1 * u1 * u2;
        const double w = b + q * v - y;
        if (w + d - theta * z >= 0.0) return y;
        if (w >= std::log(z)) return y;
    }
}

double Rand::gamma(double alpha, double beta) {
    if (!(alpha > 0 && beta > 0)) throw Exception(kModule, __LINE__, kGammaMsg);
    return beta * standardGamma(alpha);
}

double Rand::beta(double a, double b) {
    if (!(a > 0 && b > 0)) throw Exception(kModule, __LINE__, kBetaMsg);
    if (a == 1.0 && b == 1.0) return drawRandomNumber();
    double p1 = -1.0, p2 = -1.0;
    const double g1 = standardGamma(a, &p1);
    const double g2 = standardGamma(b, &p2);
    const double sum = g1 + g2;
    if (sum > 0 && std::isfinite(sum)) return g1 / sum;
    // Both gamma values underflowed to 0 (small shapes) or their sum
    // overflows (huge shapes): G1 / (G1 + G2) = 1 / (1 + e^(ln G2 - ln G1)).
    const double x = 1.0 / (1.0 + std::exp(logStandardGamma(g2, p2, b) - logStandardGamma(g1, p1, a)));
    if (std::isnan(x)) throw Exception(kModule, __LINE__, kBetaMsg);
    return x;
}

double Rand::pearsonV(double alpha, double beta) {
    if (!(alpha > 0 && beta > 0)) throw Exception(kModule, __LINE__, kPearsonVMsg);
    return 1.0 / ((1.0 / beta) * standardGamma(alpha));
}

double Rand::pearsonVI(double alpha1, double alpha2, double beta) {
    if (!(alpha1 > 0 && alpha2 > 0 && beta > 0)) throw Exception(kModule, __LINE__, kPearsonVIMsg);
    double p1 = -1.0, p2 = -1.0;
    const double g1 = standardGamma(alpha1, &p1);
    const double y2 = standardGamma(alpha2, &p2);
    const double x = beta * g1 / y2;
    if (std::isfinite(x)) return x;
    // A gamma value underflowed to 0 (small shapes: 0 / 0, or a finite value
    // over 0) or overflowed: the quotient from logarithms. A value that
    // overflows even so is reported.
    const double fromLogs =
        std::exp(std::log(beta) + logStandardGamma(g1, p1, alpha1) - logStandardGamma(y2, p2, alpha2));
    if (!std::isfinite(fromLogs)) throw Exception(kModule, __LINE__, kPearsonVIMsg);
    return fromLogs;
}

double Rand::triangular(double min, double max, double mode) {
    if (!(min < mode && mode < max)) throw Exception(kModule, __LINE__, kTriangularMsg);
    const double f = (mode - min) / (max - min);
    const double u = drawRandomNumber();
    if (f >= u) return min + std::sqrt(u * (max - min) * (mode - min));
    return max - std::sqrt((1.0 - u) * (max - min) * (max - mode));
}

double Rand::geometricTrials(double p) {
    if (p < kGeometricLoopMinP) {
        // Inversion: P(ceil(ln U / ln(1 - p)) > n) = P(U < (1 - p)^n) = (1 - p)^n.
        // U = 0 would give an infinite count; it is drawn again.
        const double trials = std::ceil(std::log(drawPositive()) / std::log1p(-p));
        return std::max(1.0, trials);
    }
    double trials = 1.0;
    while (drawRandomNumber() > p) trials += 1.0;
    return trials;
}

double Rand::geometric(double p) {
    if (!validGeometric(p)) throw Exception(kModule, __LINE__, kGeometricMsg);
    return geometricTrials(p);
}

double Rand::hypogeometric(const std::vector<double>& ps) {
    for (double p : ps) {
        if (!validGeometric(p)) throw Exception(kModule, __LINE__, kGeometricMsg);
    }
    double sum = 0.0;
    for (double p : ps) sum += geometricTrials(p);
    return sum;
}

double Rand::chi2(unsigned int k) { return gamma(k / 2.0, 2.0); }

}  // namespace tarvex
