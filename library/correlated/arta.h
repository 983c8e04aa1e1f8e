// ARTA processes (autoregressive to anything): a marginal distribution driven
// by a Gaussian ARMA base process of unit variance.
//
// Each value is X_t = F^-1(Phi(Z_t)), Z_t the next value of the base process,
// Phi the standard normal distribution function (AS 66, as::alnorm) and F^-1
// the marginal's quantile. The base process is an ARIMA with d = 0 whose
// white-noise variance is divided by its lag-0 autocovariance whenever the
// model is built or loaded, so that Z_t has variance 1.
//
// Autocorrelations of X follow from those of the base process rho, for every
// rho in [-1, 1]:
//   normal marginal    the identity;
//   uniform marginal   (6 / pi) asin(rho / 2);
//   any other family   (E[X_1 X_2] - m^2) / v with m, v the marginal's mean and
//                      variance, kept within [c(-1), 1]; a base correlation
//                      with |rho| <= 0.001 gives 0. For the laws built on a
//                      normal score (lognormal, Johnson SL and SU) it is in
//                      closed form; for a geometric law, whose quantile is a
//                      step function, a sum over the jumps of the quantile
//                      (discrete_map.h); for the rest the integral below.
// Three families whose quantile varies only in its last digits once the shape
// is large, where the integrals would not settle (a gamma law of shape 1e13
// took 92 s, and from 1e14 on they did not end), have a form of their own:
//   gamma, Erlang, chi-square of shape a >= 1e6 (k / 2 for k degrees): the
//                      law is all but normal, and its map is
//                      rho + (2 / (9 a)) (rho^2 - rho) within 0.1 / a^2 (at
//                      most 1e-13): with b_k the Hermite coefficients of the
//                      standardised quantile h(z) = z + (z^2 - 1) / (3 sqrt(a))
//                      + O(1 / a), the map is sum b_k^2 rho^k with
//                      b_2^2 = 2 / (9 a) + O(1 / a^2) and b_k^2 = O(1 / a^2)
//                      for k >= 3;
//   Weibull of shape a >= 1e6: the integral below of a (E^(1/a) - 1), E the
//                      unit exponential score, an affine function of the
//                      Weibull value beta E^(1/a) that keeps its digits for
//                      every shape, so that it has the same map (it tends to
//                      the map of ln E), with its mean and variance integrated
//                      alike. A Weibull law whose variance rounds to 0 is
//                      refused by the fit as every law without variance;
//   Johnson SB of delta >= 1e4: likewise through the affine function
//                      (s(w) - s(w0)) delta / s'(w0) of the SB value, s the
//                      logistic function, w0 = -gamma / delta (its map tends
//                      to the identity; the SB value varies in its last digits
//                      only, and the map was off by 1e-2 at delta = 1e8).
// So no map integrates a transform that stalls in rounding: the Romberg rows
// settle within a few rows, and stop at row 15 (2^15 + 1 nodes a level) at
// the latest. At the other end the rows run to their last one at both levels
// for a tail too heavy or a law too close to two points, and the map refuses
// (with a message naming the bound) a Weibull marginal of shape below 0.15
// (the fit took 7 s at 0.1, 1000 s at 0.05) and a Johnson SB marginal of
// delta below 0.01 (68 s for 30 lags at 1e-4); at the bounds a fit of 30
// lags takes about a second (the SB law of gamma 0: a step off the middle of
// the line settles more slowly, and one far in a tail, gamma 9 at delta 0.1,
// did not end in 400 s). Whatever the law, one value of the map or one
// joint moment spends at most 3e7 evaluations of the inner integrand (the
// laws at the bounds spend at most 2.1e7, the ordinary ones 1e4 to 1e5; a
// value whose rows all run to the last would spend 3.2e9): beyond that the
// marginal is refused ("... its integrals do not settle within 30000000
// evaluations."), so that a value takes at most about a second (four for
// the gamma quantile) and a fit at most the values of the 129 nodes of its
// table. Every integrated map is checked once at
// rho = 1, where it is 1 for every law with a variance: a value that misses
// 1 by more than 1e-3 (ten times the tolerance) means the integrals missed
// where the law's mass lies (a gamma law of shape 1e-6 holds it beyond the
// normal score 4.7, where the first rows see only zeros and stop), and the
// marginal is refused with that value. The map does not change when the law
// is moved: the triangular law is integrated as g - a and the Johnson SB law
// as g - xi, whose covariance keeps its digits however far the law lies from
// 0 (the mean of g - a from b - a and c - a).
// E[X_1^k X_2^l] is the nested Romberg integral (tolerance 1e-4 on each
// level) in the conditional form of the pair: with Z_2 = rho Z_1 + s W,
// s = sqrt(1 - rho^2) and W standard normal,
//   E = int phi(z1) g(z1)^l [ int phi(w) g(rho z1 + s w)^k dw ] dz1,
// g = F^-1(Phi(.)). Unlike the bivariate density, whose ridge along z1 = z2
// narrows below every Romberg row as |rho| nears 1, this form has the same
// width for every rho, and rho = 1 and -1 give the limits E[g(Z)^(k+l)] and
// E[g(Z)^l g(-Z)^k]. Each level runs over t in [-10, 10], the normal score
// being z = Phi^-1 of a beta distribution function of t, so that the first
// Romberg rows already see the whole normal law; every integral is formed
// under two such changes of variable and taken when they agree (see
// copula_integral.h). The correlation map integrates the covariance
// E[(X_1 - m) X_2] rather than E[X_1 X_2], so that the relative test applies
// to the quantity that is divided by v.
//
// The outer integrand evaluates g at the nodes of the Romberg rows, the same
// points for every integral. The integrals of one call, and those of an ARTA
// fit's whole inversion, keep g per node, so that each node costs one
// quantile of the marginal however many integrals use it; the values, and so
// every result, are those computed without it.
//
// Text form (key/value, format 0)        XML form (format 1)
//   model = arta                            <arta>
//   class = ARTA                            <arima>...</arima>  (base process)
//   distribution = ... (marginal keys)      <dist>...</dist>    (marginal)
//   order = p, q                            </arta>
//   ar = phi_1 ... phi_p      (p > 0 only)
//   ma = theta_1 ... theta_q  (q > 0 only)
//   ar_mean = ...
//   ar_variance = ...
// "class" and "order" are informative and not read back. In the text form a
// single "ar" or "ma" value 0 is one coefficient 0.
//
// A text model without the key "distribution" has no marginal; every use that
// needs one then throws "No marginal distribution.".
//
// The integrands take their data from the namespace-level state below; the
// computation is not re-entrant.
#ifndef TARVEX_ARTA_H
#define TARVEX_ARTA_H

#include <memory>
#include <string>
#include <vector>

#include "foundation/matrix.h"
#include "process/process.h"

namespace tarvex {

class ARIMA;
class ARTAFit;
class Config;
class Dist;
class Trace;
class XMLConfig;
class XMLElement;

// State of the correlation integral, set before each integration.
extern Dist* arta_process_compute_autocorrelation_double_integral_dist;   // the marginal
extern double arta_process_compute_autocorrelation_double_integral_acorr; // base correlation rho
extern double arta_process_compute_autocorrelation_double_integral_val;   // current outer z1
extern unsigned int arta_process_compute_joint_moments_k;                 // power of g(z2)
extern unsigned int arta_process_compute_joint_moments_l;                 // power of g(z1)

// Whether the ARTA and type-2 CHEP integrals keep their transforms (and the
// CHEP its inner integrals) at the nodes (default true). Results are the same
// either way; the switch exists to measure what the memo saves. Set it
// through an ARTAMemoSetting.
extern bool arta_marginal_memo_enabled;

// Sets arta_marginal_memo_enabled for the life of the object and restores the
// setting before it when it ends, also by an exception.
class ARTAMemoSetting {
public:
    explicit ARTAMemoSetting(bool enabled);
    ~ARTAMemoSetting();
    ARTAMemoSetting(const ARTAMemoSetting&) = delete;
    ARTAMemoSetting& operator=(const ARTAMemoSetting&) = delete;

private:
    bool previous;
};

// The ARTA autocorrelations for the base autocorrelations rhos (see above).
// A null marginal throws "No marginal distribution."; for a marginal other
// than normal and uniform a rho that is not a number or lies outside [-1, 1]
// throws "Invalid base correlation."; a marginal beyond the bounds above, or
// whose integrated map misses 1 at rho = 1, throws the message that says so;
// the marginal's own failures propagate.
std::vector<double> arta_process_compute_autocorrelations(Dist* marginal, std::vector<double> rhos);

// E[X_1^k X_2^l] of two values whose base values have correlation rho: the
// nested integral above, rho in [-1, 1] ("Invalid base correlation." for any
// other rho or one that is not a number); a null marginal throws "No marginal
// distribution.".
double arta_process_compute_autocorrelation_joint_moments(Dist* marginal, double rho, unsigned int k,
                                                          unsigned int l);

class ARTA : public Process {
public:
    // Default base process and no marginal, then load(file, f).
    ARTA(std::string file, format f);
    explicit ARTA(Config* config);
    explicit ARTA(XMLConfig* config);
    // Base process ARIMA(ar, no MA terms, 0, mean, sd^2, 0, "unknown"),
    // rescaled to unit variance (so sd has no effect on the model). The ARTA
    // owns the marginal once the constructor has returned; when it throws
    // (a failure of the base process), the caller keeps the marginal.
    ARTA(Dist* marginal, std::vector<double> ar, double mean, double sd);
    // The same with MA coefficients.
    ARTA(Dist* marginal, std::vector<double> ar, std::vector<double> ma, double mean, double sd);
    ~ARTA() override;

    ARTA(const ARTA&) = delete;
    ARTA& operator=(const ARTA&) = delete;

    // The owned marginal (null when none was loaded) and base process.
    Dist* getDistribution() const { return marginal.get(); }
    ARIMA* getBaseProcess() const { return baseProcess.get(); }
    // (p, q) of the base process.
    std::vector<unsigned int> getOrder() const;
    // "ARTA(p)" for q = 0, else "ARTA(p,q)".
    std::string getProcessDescription() override;

    // Format 0 through Config, 1 through XMLConfig; else "Format not supported!".
    void load(std::string file, format f) override;
    // Marginal through loadDistribution, then "model" (must be "arta" when
    // present), "ar", "ma", "ar_mean", "ar_variance", each optional.
    void load(Config* config);
    // Root "tarvex" with a child "arta", read by load(XMLElement*).
    void load(XMLConfig* config);
    // An "arta" element with the children "arima" and "dist" (any other child
    // is named in a warning, warnXmlChildren of process.h).
    void load(XMLElement* element);
    void save(std::string file, format f) override;
    // Else "Output format not supported for ARTA models.".
    std::string toString(format f) override;

    // getSummary(0, 0, 5).
    std::string getSummary() override;
    // The marginal, its mean and variance, the base process's summary and
    // the ARTA autocorrelations at lags 0..lags.
    std::string getSummary(unsigned int moments, unsigned int jointOrder, unsigned int lags) override;

    // Raw moments of the marginal (1.0 first for from = 0).
    std::vector<double> getMoments(unsigned int from, unsigned int to) const override;
    // E[X_t^i X_(t+1)^k] for i, k = from..to (entry (i - from, k - from));
    // from > to throws "Invalid range for joint moments.".
    Matrix getJointMoments(unsigned int from, unsigned int to) const override;
    // 1.0 first for from = 0, then the mapped base autocorrelations.
    std::vector<double> getAutocorrelations(unsigned int from, unsigned int to) const override;
    // 101 grid points x = lo + i (hi - lo) / 100 up to hi (lo <= 0 raised to
    // 0.0001 for an exponential marginal); repeated points are left out, so
    // lo = hi gives one point.
    Distribution computeDistribution(double lo, double hi) override;
    double evalCDF(double x) override;
    double evalCCDF(double x) override;
    double evalPDF(double x) override;
    // Always "Not implemented.".
    double computeLikelihood(Trace* t) override;
    // Seeds the base process.
    void initRandomNumberGeneration(unsigned int seed) override;
    // F^-1(Phi(z)) of the base process's next value z.
    double getNextRandomVariate() override;

private:
    friend class ARTAFit;

    // The marginal is released (not deleted): the ARTA fit's candidates share
    // one marginal.
    Dist* releaseDistribution() { return marginal.release(); }
    void resetModel();
    // variance := variance / gamma(0), as the base's unitVarianceNoise
    // (which a second rescaling leaves as it is, to the last bit).
    void rescaleBaseProcess();
    // rescaleBaseProcess for a loaded model: a base process whose gamma(0) is
    // 0 or not a number cannot have unit variance ("Invalid ARTA model.").
    void rescaleLoadedBaseProcess();
    Dist* requireMarginal(int line) const;

    std::unique_ptr<ARIMA> baseProcess;
    std::unique_ptr<Dist> marginal;
};

}  // namespace tarvex

#endif
