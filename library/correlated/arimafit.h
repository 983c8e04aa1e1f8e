// ARMA fit to autocorrelations.
//
// fit_arma_model finds the AR and MA coefficients of an ARMA(p, q) model of
// unit white-noise variance whose autocorrelations at lags 1..K come close to K
// targets: Nelder-Mead minimisation (nmmin) of the sum of relative squared
// errors, sum_k (r_k / t_k - 1)^2, plus a penalty on AR roots on or inside the
// unit circle whose weight grows tenfold with every penalised evaluation. A
// target of exactly 0 counts with the absolute error r_k^2.
//
// The goal function takes its data from the namespace-level state below, which
// fit_arma_model sets before it minimises and which keeps its values after the
// fit (the ARTA fit ranks its candidates against the targets); the fit is not
// re-entrant. Every model returned is a new object that the caller owns.
#ifndef TARVEX_ARIMAFIT_H
#define TARVEX_ARIMAFIT_H

#include <utility>
#include <vector>

namespace tarvex {

class ARIMA;

namespace ARIMAFit {

// The K target autocorrelations, lag 1 first.
extern std::vector<double> libtarvex_arimafit_desired_ac;
// (p, q) of the current fit.
extern std::pair<unsigned int, unsigned int> libtarvex_arimafit_arma_dim;
// Current weight of the stationarity penalty; 1.0 at the start of each fit.
extern double libtarvex_arimafit_arma_penalty;

// Sets the state (targets, (p, q), penalty 1.0) and minimises from the point
// whose p + q entries are all 0.8 / p (0.8 / q for p = 0). For p = q = 0 the
// white-noise model is returned without minimising. A fitted model that is
// doubtful (a coefficient beyond 1e6 in magnitude or not a number, or an
// autocorrelation that misses a target of magnitude above 0.1 by more than
// 0.1) is returned all the same, after one warning line (libtarvex_warning)
// that names the largest coefficient and the worst miss and says why: targets
// near zero outweigh the others in the relative error, or, without such
// targets, the model cannot follow them; fewer lags help either way.
ARIMA* fit_arma_model(std::vector<double> targets, unsigned int p, unsigned int q);

// ARIMA(first p entries, next q entries, d 0, mean 0, variance 1.0,
// intercept 0, "unknown"); a vector of another length than p + q throws
// "Invalid number of ARMA coefficients.".
ARIMA* construct_arma_model(std::vector<double> x, unsigned int p, unsigned int q);

// The goal function of the fit for the coefficients x under the current
// state: the squared errors of the autocorrelations at lags 1..K, plus for
// p > 0 the penalty times sum over the AR roots z of
// min(0, |z| - 1 - 2.220446049250313e-16)^2 when that sum is positive; each
// penalised evaluation then multiplies the penalty by 10, up to 1e300. A
// point whose evaluation fails (a singular autocovariance system, a zero last
// AR coefficient, roots that cannot be found) scores +infinity. A vector of
// another length than p + q throws "Invalid number of ARMA coefficients.".
double arma_sum_of_squares(std::vector<double> x);

}  // namespace ARIMAFit

}  // namespace tarvex

#endif
