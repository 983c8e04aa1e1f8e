// Correlated acyclic phase-type processes (CAPP) and correlated hyper-Erlang
// processes (CHEP).
//
// A CAPP is a stationary sequence X_1, X_2, ... whose marginal is an acyclic
// phase-type distribution and whose correlation comes from a Gaussian ARMA
// base process Z_t of unit variance. The marginal is a mixture of
// hypo-exponential laws, one per absorption path, the paths sorted by
// ascending mean with probabilities p_0, p_1, ... Path i owns the interval
// [a_i, b_i) of cumulative probabilities (a_i = p_0 + ... + p_(i-1),
// b_i = a_i + p_i). A value is drawn in two steps: U_t = Phi(Z_t) selects the
// path whose interval holds it, and the value is drawn from that path's
// hypo-exponential law. Neighbouring Z_t are correlated, so are the paths.
//
// With the base autocorrelation rho at lag k, path means m_i, the marginal's
// mean mu and variance s^2, the autocorrelation at lag k is
//   (sum_(i,j) P_ij(rho) m_i m_j - mu^2) / s^2,
// P_ij(rho) the probability that a standard bivariate normal pair of
// correlation rho lies in [Phi^-1(a_i), Phi^-1(b_i)] x [Phi^-1(a_j), Phi^-1(b_j)]
// (Genz's bivariate normal probabilities; the cumulative bounds are clamped
// into [1e-10, 1 - 1e-10] so that the quantiles stay finite). rho = 1 and
// rho = -1 are taken exactly: U_(t+k) = U_t and U_(t+k) = 1 - U_t, whose P_ij
// are interval intersections.
//
// A CHEP is a CAPP over a hyper-Erlang marginal with one path per Erlang
// branch (branches sorted by ascending mean). Type 1 selects the branch
// through U_t as above. Type 2 draws the branch by an independent uniform and
// takes the value as the branch's Erlang quantile of U_t, so the correlation
// acts inside the branches; its autocorrelation needs the double integrals
//   I(b, c, rho) = E[F_b^-1(Phi(X)) F_c^-1(Phi(Y))], (X, Y) normal scores of
// correlation rho, by nested Romberg integration (below).
//
// Text form (key/value):                 XML form:
//   model = capp                           <capp>
//   T = <rows of T>                        <ph>...</ph>        the marginal
//   tau = <tau>                            <arima>...</arima>  the base
//   order = p, q      (not read back)      </capp>
//   ar = phi_1 ... phi_p                  A CHEP writes <chep>, its <dist>
//   ma = theta_1 ... theta_q              element, the <arima> element and,
//   arma_mean = ...                       for type 2, <type>2</type>, then
//   arma_variance = ...                   </chep>; a type-1 CHEP adds a
// A CHEP writes "model = chep", the       complete <capp> element of the same
// hyper-Erlang's text (distribution =      process after it.
// hypererlang ...) in place of T and tau,
// and "type = type2" for type 2.
//
// Whenever a model is built or loaded, the white-noise variance of the base
// is divided by the base's lag-0 autocovariance, so that the base has unit
// variance (a second rescaling changes nothing).
#ifndef TARVEX_CAPP_H
#define TARVEX_CAPP_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "correlated/arima.h"
#include "foundation/matrix.h"
#include "process/process.h"
#include "process/random.h"

namespace tarvex {

class Config;
class CPH;
class HyperErlang;
class HypoExponential;
class Trace;
class XMLConfig;
class XMLElement;

class capp : public Process {
public:
    // Takes ownership of both objects and builds the paths. A marginal that is
    // not acyclic is refused with "CAPP requires acyclic phase-type
    // distribution." and both objects stay with the caller; once taken over
    // they are released by a later failure of the construction as well.
    capp(CPH* marginal, ARIMA* base);
    // A default base, then load(file, f).
    capp(std::string file, format f);
    explicit capp(Config* config);
    explicit capp(XMLConfig* config);
    ~capp() override;

    // Owns its base, marginal, generator and path distributions: not copied.
    capp(const capp&) = delete;
    capp& operator=(const capp&) = delete;

    // The type name, "(", the marginal's order, ",", p, ",", q, ")", e.g. CAPP(3,2,1).
    std::string getProcessDescription() override;
    // Format 0: a parameter file through load(Config*); format 1: an XML
    // model file through load(XMLConfig*); else "Unsupported file format.".
    void load(std::string file, format f) override;
    // toString(f), in the XML envelope for format 1; the text is complete
    // before the file is opened, so a refused format leaves the file alone.
    void save(std::string file, format f) override;
    // The text form (0) or the capp element (1); else "Output format not
    // supported for CAPPs.".
    std::string toString(format f) override;
    // getSummary(5, 3, 10).
    std::string getSummary() override;
    // The marginal, the base's summary, the autocorrelations of lags 0 ..
    // lags and the joint moments of orders 0 .. jointOrder.
    std::string getSummary(unsigned int moments, unsigned int jointOrder, unsigned int lags) override;
    // The marginal's raw moments.
    std::vector<double> getMoments(unsigned int from, unsigned int to) const override;
    // Lag-1 joint moments E[X_t^i X_(t+1)^j], i, j = from .. to (entry
    // (i - from, j - from)); an empty matrix when from > to; "Invalid base
    // correlation." as for the autocorrelations.
    Matrix getJointMoments(unsigned int from, unsigned int to) const override;
    // Lags from .. to (1.0 at lag 0); empty when from > to.
    std::vector<double> getAutocorrelations(unsigned int from, unsigned int to) const override;
    // The points x_i = lo + i (hi - lo) / 100, i = 0 .. 100, up to hi; a point
    // that repeats the one before is left out (lo = hi gives the single point
    // lo). lo > hi: "Invalid range for distribution.".
    Distribution computeDistribution(double lo, double hi) override;
    double evalCDF(double x) override;
    double evalCCDF(double x) override;
    double evalPDF(double x) override;
    // Always "Not implemented.".
    double computeLikelihood(Trace* t) override;
    // Seeds the base with the same seed and replaces the generator of the
    // path values by a new Rand(seed).
    void initRandomNumberGeneration(unsigned int seed) override;
    // One value: a path through computePathNextRandomVariate(), then a draw
    // of its hypo-exponential law. Consumes one base value.
    double getNextRandomVariate() override;

    // Text form; sets "model" to "cph" in the caller's parameter set, whose
    // keys "T" and "tau" are the marginal. "Not a CAPP model." (model left
    // unchanged) when "model" is present and not "capp".
    virtual void load(Config* config);
    // Root "tarvex" with a child "capp" ("Not a CAPP."), read by
    // load(XMLElement*); a "chep" beside it is the CHEP that the capp element
    // was written with.
    virtual void load(XMLConfig* config);
    // A "capp" element ("Not a CAPP.") with "arima" and "ph" children
    // ("Invalid CAPP."); any other child is named in a warning
    // (warnXmlChildren of process.h).
    virtual void load(XMLElement* element);
    // (number of phases of the marginal, p, q).
    virtual std::vector<double> getOrder() const;
    // Rescales the base to unit variance and rebuilds the paths and their means.
    virtual void init();
    // The index of the next selected path: U = Phi(Z) of the next base value
    // (accurate normal distribution function), the first path whose
    // cumulative probability reaches U, the last path when rounding leaves
    // every cumulative probability below U.
    virtual unsigned int computePathNextRandomVariate();

    // One autocorrelation per base autocorrelation: (sum_(i,j) P_ij m_i m_j -
    // mean^2) / variance with the exact cases rho = 1 and rho = -1; a base
    // autocorrelation outside [-1, 1] or not a number (a base that is not
    // stationary, or of white-noise variance 0) throws "Invalid base
    // correlation.". The path
    // quantiles are formed once for all entries; the values are bit for bit
    // those of the sum over solveIntegral. Also used by the CAPP and CHEP fit.
    static std::vector<double> compute_autocorrelation(double mean, double variance,
                                                       const std::vector<double>& baseAutocorrelations,
                                                       const std::vector<std::pair<double, HypoExponential*> >& paths,
                                                       const std::vector<double>& pathMeans);
    // P(path i at time t, path j at time t + k) for base autocorrelation rho
    // at lag k, through the clamped bounds.
    static double solveIntegral(const std::vector<std::pair<double, HypoExponential*> >& paths, double rho,
                                unsigned int i, unsigned int j);
    // The cumulative probability interval of path i: *lower = p_0 + ... +
    // p_(i-1) (accumulated from path 0), *upper = *lower + p_i.
    static void computeIntegrationBounds(const std::vector<std::pair<double, HypoExponential*> >& paths,
                                         unsigned int i, double* lower, double* upper);

protected:
    // The bare object for a derived class: no marginal, no base, no paths.
    capp();

    // Deletes the path distributions and empties paths and pathMeans.
    void releasePaths();
    // Divides the base's white-noise variance by its lag-0 autocovariance,
    // as the base's unitVarianceNoise (which a second rescaling leaves as it
    // is, to the last bit).
    void rescaleBase();
    // The keys "ar", "ma", "arma_mean" (default 0) and "arma_variance"
    // (default 1) into the base.
    void loadBaseKeys(Config* config);
    // "order = p, q" and the ar, ma, arma_mean and arma_variance lines, ending
    // with an empty line.
    std::string baseText() const;
    // The joint moments over the paths with base autocorrelation rho.
    Matrix pathJointMoments(unsigned int from, unsigned int to, double rho) const;
    // The distribution grid through the virtual evalCDF, evalCCDF, evalPDF.
    Distribution distributionGrid(double lo, double hi);

    std::unique_ptr<ARIMA> baseProcess;
    std::unique_ptr<CPH> marginal;
    std::unique_ptr<Rand> rng;
    // (probability, owned distribution) of every absorption path.
    std::vector<std::pair<double, HypoExponential*> > paths;
    std::vector<double> pathMeans;
    // The rates of every path, kept for the variates.
    std::vector<std::vector<double> > pathRates;
};

enum chep_type { CHEP_TYPE_1 = 0, CHEP_TYPE_2 = 1 };

class chep : public capp {
public:
    // Sorts the branches by ascending mean, takes ownership of both objects
    // (released by a failure of the construction as well), builds the paths.
    chep(HyperErlang* marginal, ARIMA* base, chep_type type);
    chep(std::string file, format f);
    explicit chep(Config* config);
    explicit chep(XMLConfig* config);
    ~chep() override;

    chep_type getType() const { return chepType; }
    // Takes effect with the next variate, autocorrelation or text.
    void setType(chep_type newType) { chepType = newType; }

    // The text form (0) or the chep element (1; for type 1 followed by a capp
    // element of the same process); else "Output format not supported for CHEPs.".
    std::string toString(format f) override;
    // getSummary() is the CAPP's: getSummary(5, 3, 10). A type-2 CHEP shows
    // its joint moments of orders 0 and 1 and, for a joint order above 1, the
    // line "JM(i, j) of orders above 1: not available for a type-2 CHEP.".
    using capp::getSummary;
    std::string getSummary(unsigned int moments, unsigned int jointOrder, unsigned int lags) override;
    // Type 1: those of the CAPP over the Erlang paths. Type 2: orders 0 and 1,
    // the marginal's mean in row and column 0 and E[X_t X_(t+1)] = rho(1)
    // variance + mean^2 from the lag-1 autocorrelation; for orders above 1
    // "Joint moments of orders above 1 are not available for a type-2 CHEP.".
    Matrix getJointMoments(unsigned int from, unsigned int to) const override;
    // Type 1 as for a CAPP; type 2 through the double integrals I(b, c, rho),
    // each value kept within [its value at rho = -1, 1], for base
    // correlations in [-1, 1] ("Invalid base correlation." otherwise, for
    // example for a base of white-noise variance 0, whose correlations are
    // 0 / 0).
    std::vector<double> getAutocorrelations(unsigned int from, unsigned int to) const override;
    Distribution computeDistribution(double lo, double hi) override;
    double evalCDF(double x) override;
    double evalCCDF(double x) override;
    double evalPDF(double x) override;
    double getNextRandomVariate() override;

    // The hyper-Erlang's keys ("CHEP requires Hyper-Erlang distribution."),
    // "model" ("Not an CHEP model." unless "chep"), the base keys and "type";
    // the parameter set is not changed.
    using capp::load;
    void load(Config* config) override;
    // Root "tarvex" with a child "chep" ("Not a CHEP."), read by
    // load(XMLElement*); a "capp" beside a type-1 CHEP is its CAPP form,
    // beside a type-2 CHEP it is named in a warning as not read.
    void load(XMLConfig* config) override;
    // A "chep" element ("Not a CHEP.") with "arima" and hyper-Erlang "dist"
    // children ("Invalid CHEP."), and "type" 2 for type 2; any other child is
    // named in a warning (warnXmlChildren of process.h).
    void load(XMLElement* element) override;
    // The marginal as the hyper-Erlang's phase-type form, the base rescaled,
    // one Erlang path per branch in branch order (the branches are not sorted here).
    void init() override;

private:
    // Deletes the marginal and the hyper-Erlang and gives the base a fresh ARIMA().
    void resetModel();
    // Takes over a loaded distribution as the hyper-Erlang, branches sorted.
    void adoptHyperErlang(HyperErlang* dist);
    // The type-2 joint moments of orders from .. to (to at most 1), with
    // E[X_t X_(t+1)] from the lag-1 autocorrelation given.
    Matrix type2JointMoments(unsigned int from, unsigned int to, double lagOneCorrelation) const;

    std::unique_ptr<HyperErlang> hyperErlang;
    chep_type chepType;
    // Phases and rates of the branches, in branch order.
    std::vector<unsigned int> branchPhases;
    std::vector<double> branchRates;
};

// ---- the type-2 CHEP correlation integral ----
//
// I(b, c, rho) = E[F_b^-1(Phi(X)) F_c^-1(Phi(Y))] for a standard normal pair
// (X, Y) of correlation rho in [-1, 1], in the conditional form
// X = rho Y + s W, s = sqrt(1 - rho^2), W standard normal:
//   I = int phi(y) F_c^-1(Phi(y)) [ int phi(w) F_b^-1(Phi(rho y + s w)) dw ] dy,
// by nested Romberg integration (relative tolerance 1e-4 on each level);
// rho = 1 and -1 give E[F_b^-1(Phi(Y)) F_c^-1(Phi(Y))] and
// E[F_b^-1(Phi(-Y)) F_c^-1(Phi(Y))]. Each level runs over t in [-10, 10],
// the normal score being y = S(t) with phi(y) dy = W(t) dt (the beta changes
// of variable of copula_integral.h). The autocorrelation forms every I(b, c)
// under two changes of variable, with m_c subtracted from F_c^-1 (the
// covariance form), and takes their mean when they agree (else the median of
// three); outside it the integrands below give the plain I(b, c) under the
// first change of variable.
//
// RombergIteration takes a plain function, so the integrands read their data
// from these variables, which the caller sets before it integrates
// chep_compute_autocorrelation_outer_integral over t in [-10, 10]: the
// hyper-Erlang, rho and the two branches (branch1 with the inner variable,
// branch2 with y). The outer integrand keeps its y in
// chep_compute_autocorrelation_double_integral_val. Not re-entrant.
extern HyperErlang* chep_compute_autocorrelation_double_integral_dist;
extern double chep_compute_autocorrelation_double_integral_acorr;
extern unsigned int chep_compute_autocorrelation_double_integral_branch1;
extern unsigned int chep_compute_autocorrelation_double_integral_branch2;
extern double chep_compute_autocorrelation_double_integral_val;

// W(t) F_b2^-1(Phi(y)) at y = S(t), stored first, times the inner integral
// over t' in [-10, 10] at y, with the branches and rho read from the
// variables above; 0 without an integral where that factor is 0.
double chep_compute_autocorrelation_outer_integral(double t, std::vector<double> params);
// chep_compute_autocorrelation_double_integral(t, stored y).
double chep_compute_autocorrelation_inner_integral(double t, std::vector<double> params);
// W(t) F_b1^-1(Phi(rho y + s S(t))), Phi the lower normal tail (AS 66), F^-1
// the Erlang quantile of the branch, for the branches and rho that the last
// call of the outer integrand read.
double chep_compute_autocorrelation_double_integral(double t, double y);

}  // namespace tarvex

#endif
