// Gaussian ARMA(p, q) processes, optionally fractionally integrated.
//
// The process is X_t = mu + Y_t with
//   Y_t = phi_1 Y_(t-1) + ... + phi_p Y_(t-p) + Z_t + theta_1 Z_(t-1) + ... + theta_q Z_(t-q),
// Z_t independent N(0, sigma^2), and the process mean
//   mu = mean + intercept / (1 - (phi_1 + ... + phi_p))
// (the intercept term only when the AR sum is not exactly 1). A degree of
// differencing d other than 0 marks a fractionally integrated model; of such a
// model only the autocorrelations without AR and MA terms (fractional noise)
// are computed, every other statistic and the variates need d = 0.
//
// Autocovariances come from the linear system of the ARMA recursion
// (Brockwell and Davis, "Time Series: Theory and Methods", 3.3): with the
// psi weights psi_0 = 1, psi_s = theta_s + sum_(j=1..min(s,p)) phi_j psi_(s-j),
//   gamma(j) - sum_(m=1..p) phi_m gamma(|j - m|) = sigma^2 sum_(i=j..q) theta_i psi_(i-j)
// for j = 0..p, solved by Gauss-Jordan reduction; later lags follow the
// recursion. Stationarity: every root of 1 - phi_1 z - ... - phi_p z^p lies
// strictly outside the unit circle. The marginal is N(mu, gamma(0)).
//
// Variates start in the stationary law: the last p centred values are one draw
// of the p-variate normal law with covariance gamma(|i - j|), the last q noise
// values q independent N(0, sigma^2) draws; every variate then takes one more
// normal draw. Both histories are held newest first.
//
// Text form (key/value, format 0)       XML form (format 1)
//   model = f-arima                        <arima>
//   class = arma                           <arcount>p</arcount>
//   order = p d q                          <ar>phi_1 ... phi_p </ar>
//   ar = phi_1 ... phi_p                   <macount>q</macount>
//   ma = theta_1 ... theta_q               <ma>theta_1 ... theta_q </ma>
//   mean = ...                             <d>d</d>
//   intercept = ...                        <mean>mu</mean>
//   method = ...                           <variance>sigma^2</variance>
//   variance = ...                         </arima>
// "class" and the p and q of "order" are informative and not read back; the
// XML form holds the process mean (intercept folded in) and no method. Lines
// whose value would be empty are not written, so every written model reads
// back. A list value of one token that reads as 0 means no coefficients.
#ifndef TARVEX_ARIMA_H
#define TARVEX_ARIMA_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/matrix.h"
#include "process/process.h"
#include "process/random.h"

namespace tarvex {

class Config;
class XMLConfig;
class XMLElement;
class Trace;

// Work areas of the autocovariance system. A caller that evaluates many models
// of one order keeps one of these, so that repeated evaluations reuse the
// storage instead of allocating it again.
struct arma_autocovariance_work {
    std::vector<double> psi;  // psi_0 .. psi_q
    Matrix system;            // (p + 1) x (p + 2): the system and its right side
};

// gamma(0) .. gamma(n) of the ARMA model with the given coefficients and
// white-noise variance into *gamma (resized to n + 1). A singular system
// throws "Singular matrix." (misc_linalg).
void arma_autocovariances(const std::vector<double>& ar, const std::vector<double>& ma, double variance,
                          unsigned int n, arma_autocovariance_work* work, std::vector<double>* gamma);

class ARIMA : public Process {
public:
    // p = q = 0, d = 0, mean and intercept 0, variance 1, empty method.
    ARIMA();
    // Note the order: variance before intercept.
    ARIMA(std::vector<double> ar, std::vector<double> ma, double d, double mean, double variance,
          double intercept, std::string method);
    // load(file, f).
    ARIMA(std::string file, format f);
    explicit ARIMA(Config* config);
    explicit ARIMA(XMLConfig* config);
    ~ARIMA() override;

    // The generator is owned; a model is not copied.
    ARIMA(const ARIMA&) = delete;
    ARIMA& operator=(const ARIMA&) = delete;

    std::vector<double> getARCoefficients() const { return arCoefficients; }
    std::vector<double> getMACoefficients() const { return maCoefficients; }
    // Setters change their field only; the histories are rebuilt by
    // initRandomNumberGeneration.
    void setARCoefficients(std::vector<double> ar) { arCoefficients = std::move(ar); }
    void setMACoefficients(std::vector<double> ma) { maCoefficients = std::move(ma); }
    double getDegreeOfDifferencing() const { return degreeOfDifferencing; }
    void setDegreeOfDifferencing(double d) { degreeOfDifferencing = d; }
    double getMean() const { return mean; }
    void setMean(double m) { mean = m; }
    double getIntercept() const { return intercept; }
    void setIntercept(double c) { intercept = c; }
    double getVariance() const { return variance; }
    void setVariance(double v) { variance = v; }

    // (p, d, q).
    std::vector<double> getOrder() const;
    // "ARIMA(p,d,q)".
    std::string getProcessDescription() override;
    // d > 0: "Arima" for a whole d, else "fArima"; d <= 0: "ar" if p > 0
    // followed by "ma" if q > 0.
    std::string getClass() const;

    // Format 0 through Config, 1 through XMLConfig; else "Format not supported!".
    void load(std::string file, format f) override;
    // Resets every field, then reads "model", "order", "ar", "ma", "mean",
    // "variance", "intercept" and "method", each optional.
    void load(Config* config);
    // Root "tarvex" with a child "arima", read by load(XMLElement*).
    void load(XMLConfig* config);
    // Resets every field, then reads the children d, ar, ma, mean, variance
    // (arcount and macount are passed over; any other child is named in a
    // warning, warnXmlChildren of process.h).
    void load(XMLElement* element);
    // toString(f), in the XML envelope for format 1; the file is opened only
    // after the text is complete.
    void save(std::string file, format f) override;
    // The text form (0) or the arima element (1); else "Output format is not
    // supported for ARMA models.".
    std::string toString(format f) override;

    std::string getSummary() override;
    // The first two arguments are ignored; lags autocovariances and
    // autocorrelations from lag 0. A model that is not stationary has no
    // summary (the refusal of computeAutocovariances).
    std::string getSummary(unsigned int moments, unsigned int jointOrder, unsigned int lags) override;

    // gamma(0) .. gamma(n); needs d = 0 and a stationary model (isStationary):
    // a model that is not stationary has no statistics, and every one of them
    // (autocovariances, autocorrelations, moments, distribution functions,
    // the summary) is refused with "Statistics only supported for stationary
    // ARMA models: the AR part is not stationary.".
    std::vector<double> computeAutocovariances(unsigned int n) const;
    // rho(0) .. rho(n): fractional (or white) noise for d >= 0 without AR and
    // MA terms, else the ARMA autocovariances over gamma(0) (needs d = 0).
    std::vector<double> computeAutocorrelations(unsigned int n) const;
    // gamma(0) as the autocovariance system gives it (needs d = 0), also for
    // a model that is not stationary, where it is no variance: the base
    // processes of ARTA, CAPP and CHEP are rescaled by it when they are built
    // or loaded, so that the fits' candidates and stored models that are not
    // stationary are built as before and refused where statistics or
    // variates are asked of them. A model with an AR root on the unit circle
    // (AR 1, -1, 0.5 0.5, 2 -1, 0 -1), whose system is singular, is refused
    // before any solve with the refusal of statistics, and so is one whose
    // roots inside the circle make the system singular (AR 2.5 -1).
    double systemGamma0() const;
    // The white-noise variance under which the model has the process variance
    // 1: 1 / gamma(0) of its coefficients under white-noise variance 1 (as
    // systemGamma0, also for a model that is not stationary, and refused as
    // there), for a current white-noise variance that is finite and not 0;
    // for 0 or one that is not finite, which set no scale, NaN (what
    // variance / gamma(0) gives them).
    // It depends on the coefficients alone, so a base process read back from
    // the file that a rescaled model was written to keeps its variance to the
    // last bit, where variance / gamma(0) would move it by the rounding of
    // the system (by 2e-11 for an AR coefficient of 0.9999997).
    double unitVarianceNoise() const;
    double getAutocovariance(unsigned int k) const;
    double getAutocorrelation(unsigned int k) const;
    // Lags from .. to; empty when from > to.
    std::vector<double> getAutocovariances(unsigned int from, unsigned int to) const;
    std::vector<double> getAutocorrelations(unsigned int from, unsigned int to) const override;
    // (mu, gamma(0)); needs d = 0.
    std::pair<double, double> compute_mean_and_variance() const;
    // Whether all roots of the AR polynomial lie strictly outside the unit
    // circle; trailing zero AR coefficients are left out, and a model without
    // non-zero AR coefficients is stationary. A root on the circle is found
    // within rounding, whatever the accuracy of the root finder (poor at
    // multiple roots): the polynomial is evaluated at 1, at -1 and at every
    // computed root moved onto the circle, and a value within the rounding
    // bound of the evaluation means a root there (0.999, whose root is
    // 1.001, and 1 / (1 + 1e-9) are stationary).
    bool isStationary() const;

    // Raw moments of the normal marginal (1.0 first for from = 0); the normal
    // statistics hold at most eight orders.
    std::vector<double> getMoments(unsigned int from, unsigned int to) const override;
    // Always "Computation of Joint Moments not supported for ARIMA.".
    Matrix getJointMoments(unsigned int from, unsigned int to) const override;
    // 101 grid points x = lo + i (hi - lo) / 100 up to hi; points that would
    // repeat the previous one (lo = hi, or steps below the resolution of lo)
    // are left out.
    Distribution computeDistribution(double lo, double hi) override;
    double evalCDF(double x) override;
    double evalCCDF(double x) override;
    double evalPDF(double x) override;
    // Always "Not implemented.".
    double computeLikelihood(Trace* t) override;
    // New generator Rand(seed), then the AR and the MA history in this order.
    // Needs d = 0 and a stationary model; a failure leaves the model
    // uninitialised.
    void initRandomNumberGeneration(unsigned int seed) override;
    // The next value X_t.
    double getNextRandomVariate() override;

    // The last p centred values, one draw of the stationary p-variate law.
    std::vector<double> initAR(Rand* r) const;
    // The last q noise values.
    std::vector<double> initMA(Rand* r) const;
    // p x p, entry (i, j) = gamma(|i - j|); 0 x 0 for p = 0.
    Matrix constructCovarianceMatrix() const;

private:
    void resetFields();
    // mean + intercept / (1 - AR sum), or mean when the sum is exactly 1.
    double processMean() const;
    void requireArma(int line, const char* message) const;
    // Throws the refusal of statistics unless isStationary().
    void requireStationary(int line) const;
    // gamma(0) .. gamma(n) of the autocovariance system, stationary or not.
    std::vector<double> systemAutocovariances(unsigned int n) const;
    // gamma(0) of the system under the given white-noise variance, stationary
    // or not; a root on the unit circle is refused before the solve, and a
    // singular system of a model that is not stationary is refused, both with
    // the refusal of statistics (from the given line).
    double solvableSystemGamma0(double noiseVariance, int line) const;

    std::vector<double> arCoefficients;
    std::vector<double> maCoefficients;
    double degreeOfDifferencing;
    double mean;
    double intercept;
    double variance;
    std::string method;
    std::unique_ptr<Rand> rng;
    std::vector<double> arHistory;
    std::vector<double> maHistory;
};

}  // namespace tarvex

#endif
