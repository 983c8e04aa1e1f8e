// Uniform random numbers and random variates.
//
// MTRand is the MT19937 Mersenne Twister of Matsumoto and Nishimura (1998):
// a 624-word state of unsigned 32-bit words, the reference initialisations
// init_genrand (one seed) and init_by_array (an array of seeds), and the
// tempered 32-bit output. A seed gives the same sequence on every machine.
// rand() scales the output by 1/(2^32 - 1), so it lies in the closed interval
// [0, 1] with both ends reachable. The default constructor seeds from
// "/dev/urandom" and falls back to a hash of the calendar time and the
// processor clock when the device cannot be read.
//
// tarvex::Rand owns one MTRand and turns its uniforms into variates of the
// library's distribution families. Every variate checks its parameters before
// it draws a uniform, so a rejected call leaves the generator untouched.
// Families and their parameterisation:
//   uniform(a, b)            on [a, b], 0 <= a <= b
//   exponential(rate)        mean 1/rate, rate > 0
//   normal(mean, sd)         Marsaglia's polar method; the second value of a
//                            pair is cached and returned by the next call
//   multivariate_normal      mean + L z, L the Cholesky factor of cov
//   lognormal(mu, sigma)     e raised to normal(mu, sigma)
//   erlang(k, rate)          sum of k exponential phases of rate rate
//   hypo_exponential(rates)  sum of exponentials of the given rates
//   hyper_erlang(k, r, p)    Erlang branch i chosen with probability p_i
//   weibull(shape, scale)    scale (-ln U)^(1/shape)
//   gamma(alpha, beta)       shape alpha, scale beta (mean alpha beta);
//                            Ahrens-Dieter GS for alpha < 1, exponential for
//                            alpha = 1, Cheng's GB for alpha > 1
//   beta(a, b)               G1 / (G1 + G2), Gi standard gamma
//   pearsonV(alpha, beta)    1 / gamma(alpha, 1/beta) (inverse gamma)
//   pearsonVI(a1, a2, beta)  gamma(a1, beta) / gamma(a2, 1) (beta prime)
//   triangular(min, max, mode)  by inversion, min < mode < max
//   geometric(p)             trials up to the first success, 0 < p <= 1;
//                            by inversion of one uniform for p < 1e-6
//   hypogeometric(ps)        sum of geometrics
//   chi2(k)                  gamma(k/2, 2)
// The logarithm-based variates (exponential, Erlang, Weibull and those built
// on them) draw again when the uniform is exactly 0, so they never return an
// infinite value.
#ifndef TARVEX_RANDOM_H
#define TARVEX_RANDOM_H

#include <cstdint>
#include <memory>
#include <vector>

class MTRand {
public:
    enum { N = 624 };  // number of state words

    explicit MTRand(const unsigned long& oneSeed);
    MTRand();
    // Copies carry the position in the sequence with them.
    MTRand(const MTRand& other);
    MTRand& operator=(const MTRand& other);

    // init_genrand with the low 32 bits of s, then reload().
    void seed(unsigned long s);
    // init_by_array with the low 32 bits of key[0 .. length-1], then reload().
    // An empty key is taken as the single key word 0.
    void seed(unsigned long* key, unsigned long length);
    // From "/dev/urandom" (624 words as an array seed), else hash(time, clock).
    void seed();

    // Next tempered 32-bit output.
    uint32_t randInt() {
        if (left == 0) reload();
        --left;
        uint32_t s1 = *pNext++;
        s1 ^= (s1 >> 11);
        s1 ^= (s1 << 7) & 0x9d2c5680U;
        s1 ^= (s1 << 15) & 0xefc60000U;
        return s1 ^ (s1 >> 18);
    }
    // randInt() / (2^32 - 1), in [0, 1] with both ends possible.
    double rand() { return double(randInt()) * 2.3283064370807974e-10; }

    // The state recurrence of init_genrand.
    void initialize(unsigned long s);
    // Regenerates all 624 words and restarts at word 0.
    void reload();
    // 32-bit seed from a time and a clock value (their low 32 bits), made
    // distinct from the previous call's result by a shared counter.
    static uint32_t hash(long t, long c);

private:
    enum { M = 397 };  // middle word of the recurrence

    static uint32_t hiBit(uint32_t u) { return u & 0x80000000U; }
    static uint32_t loBit(uint32_t u) { return u & 0x00000001U; }
    static uint32_t loBits(uint32_t u) { return u & 0x7fffffffU; }
    static uint32_t mixBits(uint32_t u, uint32_t v) { return hiBit(u) | loBits(v); }
    static uint32_t twist(uint32_t m, uint32_t s0, uint32_t s1) {
        return m ^ (mixBits(s0, s1) >> 1) ^ (loBit(s1) ? 0x9908b0dfU : 0U);
    }

    uint32_t state[N];
    uint32_t* pNext;
    int32_t left;
};

namespace tarvex {

class Matrix;
// Defined with the Johnson family in dist.h.
enum dist_johnson_family : int;

class Rand {
public:
    // Seeded from the system (random device, else time and clock).
    Rand();
    // Seeded with init_genrand(seed).
    explicit Rand(unsigned long seed);
    ~Rand();
    Rand(const Rand&) = delete;
    Rand& operator=(const Rand&) = delete;

    // Re-seeds the generator and discards a cached normal value, so the
    // variates start afresh from the seed.
    void setSeed(unsigned long seed);

    // Next uniform in [0, 1], both ends possible.
    double drawRandomNumber() { return generator->rand(); }

    double uniform(double a, double b);
    double exponential(double rate);
    double normal(double mean, double sd);
    std::vector<double> multivariate_normal(const std::vector<double>& mean, const Matrix& cov);
    double lognormal(double mu, double sigma);
    // Johnson quantile (p1..p4 = gamma, delta, lambda, xi) of one uniform;
    // fails as Johnson::johnson_inverse_cdf.
    double johnson(dist_johnson_family family, double p1, double p2, double p3, double p4);
    double erlang(unsigned int k, double rate);
    double hypo_exponential(const std::vector<double>& rates);
    // Branch i with probability probs[i] (first cumulative sum >= U, else
    // branch 0), then erlang(phases[i], rates[i]); the lists are tested with
    // HyperErlang::hyper_erlang_check_params before any draw.
    double hyper_erlang(const std::vector<unsigned int>& phases, const std::vector<double>& rates,
                        const std::vector<double>& probs);
    double weibull(double shape, double scale);
    double gamma(double alpha, double beta);
    double beta(double a, double b);
    double pearsonV(double alpha, double beta);
    double pearsonVI(double alpha1, double alpha2, double beta);
    double triangular(double min, double max, double mode);
    double geometric(double p);
    double hypogeometric(const std::vector<double>& ps);
    double chi2(unsigned int k);

private:
    // A uniform in (0, 1]: draws again on exactly 0 (for logarithms).
    double drawPositive();
    double standardNormal();
    // A standard gamma variate. With powerBase, a draw of the form
    // p^(1 / alpha) (shapes below 1, where the value may underflow to 0)
    // stores p there, so that its logarithm ln p / alpha can still be
    // formed; other draws leave powerBase as it was. Both forms draw the same
    // uniforms and return the same value.
    double standardGamma(double alpha, double* powerBase = nullptr);
    double exponentialUnchecked(double rate);
    // Trials up to the first success: uniforms counted until one is at most
    // p, or for p below 1e-6 (over a million uniforms on average) the
    // inversion max(1, ceil(ln U / ln(1 - p))) of one uniform U in (0, 1].
    double geometricTrials(double p);

    std::unique_ptr<MTRand> generator;
    double cachedNormal;
    bool hasCachedNormal;
};

}  // namespace tarvex

#endif
